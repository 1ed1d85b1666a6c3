#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/error.hpp"

namespace kavrendil::parser {

// The error of loading. Display texts are what the Python layer shows.
class LoadError {
public:
  enum class Kind : std::uint8_t { UnsupportedFormat, Parse, Io, Core };

  static LoadError unsupported_format(std::string text) {
    return LoadError(Kind::UnsupportedFormat, std::move(text), 0);
  }
  static LoadError parse(std::string text) { return LoadError(Kind::Parse, std::move(text), 0); }
  // An operating-system error met while resolving or opening a path.
  static LoadError io(int os_error);
  static LoadError core(core::CoreError error);
  // An operating-system error met after the file was opened: Parse with the I/O text.
  static LoadError parse_io(int os_error);

  Kind kind() const { return kind_; }
  // The payload text (UnsupportedFormat, Parse, Io); empty for Core.
  const std::string& text() const { return text_; }
  int os_error() const { return os_error_; }
  const core::CoreError* core_error() const { return core_ ? &*core_ : nullptr; }

  std::string display() const;

private:
  LoadError(Kind kind, std::string text, int os_error)
      : kind_(kind), text_(std::move(text)), os_error_(os_error) {}

  Kind kind_;
  std::string text_;
  int os_error_;
  std::optional<core::CoreError> core_;
};

// Display text of an operating-system error, as every I/O failure reports it.
std::string io_error_text(int os_error);

}  // namespace kavrendil::parser
