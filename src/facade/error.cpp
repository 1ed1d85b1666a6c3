/*
 * Turns both error types into text by visiting the alternative held, whose own display() supplies
 * the message; a preview text gets a prefix instead.
 */
#include "facade/error.hpp"

namespace kavrendil::facade {
namespace {

// One callable made of several lambdas; std::visit does not compile if an alternative matches none
// of them.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::string SwrlPreviewError::display() const {
  return std::visit(Overloaded{
                        [](const DlError& e) { return e.display(); },
                        [](const ElError& e) { return e.display(); },
                        [](const core::CoreError& e) { return e.display(); },
                        [](const PreviewText& p) { return "SWRL preview: " + p.text; },
                    },
                    value_);
}

std::string FacadeError::display() const {
  return std::visit([](const auto& e) { return e.display(); }, value_);
}

}  // namespace kavrendil::facade
