/*
 * Builds load errors from system error numbers or core errors, and renders them by kind, prefixing
 * only unsupported-format and parse errors.
 */
#include "parser/error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace kavrendil::parser {

std::string io_error_text(int os_error) {
  return fmt::format("{} (os error {})", std::strerror(os_error), os_error);
}

LoadError LoadError::io(int os_error) { return LoadError(Kind::Io, io_error_text(os_error), os_error); }

// On Linux error 2 displays as "parse error: No such file or directory (os error 2)"; io() gives
// the same text unprefixed.
LoadError LoadError::parse_io(int os_error) { return LoadError(Kind::Parse, io_error_text(os_error), os_error); }

LoadError LoadError::core(core::CoreError error) {
  LoadError out(Kind::Core, std::string(), 0);
  out.core_.emplace(std::move(error));
  return out;
}

std::string LoadError::display() const {
  switch (kind_) {
    case Kind::UnsupportedFormat: return fmt::format("unsupported format: {}", text_);
    case Kind::Parse: return fmt::format("parse error: {}", text_);
    case Kind::Io: return text_;
    case Kind::Core: return core_ ? core_->display() : std::string();
  }
  // Reached only if kind_ holds no named enumerator, since each case returns.
  return text_;
}

}  // namespace kavrendil::parser
