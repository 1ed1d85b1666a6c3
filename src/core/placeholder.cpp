namespace kavrendil::core {
int placeholder() { return 0; }
}  // namespace kavrendil::core
