#pragma once
// The front door's error and the SWRL engine's error. Both display exactly the
// text of the error they wrap.

#include <cstdint>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "facade/el_adapter.hpp"
#include "facade/engines/types.hpp"

namespace kavrendil::facade {

class SwrlPreviewError {
 public:
  enum class Kind : std::uint8_t { Dl, El, Core, Preview };

  struct PreviewText {
    std::string text;
  };
  using Variant = std::variant<DlError, ElError, core::CoreError, PreviewText>;

  SwrlPreviewError(DlError e) : value_(std::move(e)) {}
  SwrlPreviewError(ElError e) : value_(std::move(e)) {}
  SwrlPreviewError(core::CoreError e) : value_(std::move(e)) {}
  static SwrlPreviewError preview(std::string text) {
    return SwrlPreviewError(PreviewText{std::move(text)});
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Variant& value() const { return value_; }
  std::string display() const;

 private:
  explicit SwrlPreviewError(PreviewText p) : value_(std::move(p)) {}
  Variant value_;
};

class FacadeError {
 public:
  enum class Kind : std::uint8_t { El, Dl, Rl, SwrlPreview, Core };
  using Variant = std::variant<ElError, DlError, BridgeError, SwrlPreviewError, core::CoreError>;

  FacadeError(ElError e) : value_(std::move(e)) {}
  FacadeError(DlError e) : value_(std::move(e)) {}
  FacadeError(BridgeError e) : value_(std::move(e)) {}
  FacadeError(SwrlPreviewError e) : value_(std::move(e)) {}
  FacadeError(core::CoreError e) : value_(std::move(e)) {}

  // A routing failure: the El case holding the ElError profile case.
  static FacadeError routing(ProfileError e) { return FacadeError(ElError::profile(std::move(e))); }
  // A front-door text carried by the ElError message case.
  static FacadeError el_message(std::string text) {
    return FacadeError(ElError::message(std::move(text)));
  }
  // A text carried by the CoreError other case.
  static FacadeError core_other(std::string text) {
    return FacadeError(core::CoreError::other(std::move(text)));
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  std::string display() const;

 private:
  Variant value_;
};

}  // namespace kavrendil::facade
