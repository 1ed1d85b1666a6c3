#pragma once
// Errors of the RL and RDFS roads: BridgeRunError is what one bridge run
// (export, materialiser, merge, post-passes) fails with; BridgeError is what
// the entry points hand to the front door.
#include <cstdint>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace kavrendil::rl {

// What a run stopped by its cancel token (Ctrl-C) fails with.
inline constexpr const char* kRulesCancelledText = "rule materialisation cancelled";

class BridgeRunError {
 public:
  enum class Kind : std::uint8_t { Core, Message };

  static BridgeRunError core(core::CoreError error) {
    BridgeRunError e;
    e.kind_ = Kind::Core;
    e.core_ = std::move(error);
    return e;
  }
  static BridgeRunError message(std::string text) {
    BridgeRunError e;
    e.kind_ = Kind::Message;
    e.text_ = std::move(text);
    return e;
  }

  Kind kind() const { return kind_; }
  const core::CoreError& core_error() const { return core_; }
  const std::string& text() const { return text_; }
  // Core: the CoreError's text; Message: "bridge: {}".
  std::string display() const { return kind_ == Kind::Core ? core_.display() : "bridge: " + text_; }

 private:
  Kind kind_ = Kind::Message;
  std::string text_;
  core::CoreError core_;
};

class BridgeError {
 public:
  enum class Kind : std::uint8_t { Core, Run };

  static BridgeError core(core::CoreError error) {
    BridgeError e;
    e.kind_ = Kind::Core;
    e.core_ = std::move(error);
    return e;
  }
  static BridgeError run(BridgeRunError error) {
    BridgeError e;
    e.kind_ = Kind::Run;
    e.run_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  const core::CoreError& core_error() const { return core_; }
  std::string display() const { return kind_ == Kind::Core ? core_.display() : run_.display(); }

 private:
  Kind kind_ = Kind::Run;
  core::CoreError core_;
  BridgeRunError run_;
};

}  // namespace kavrendil::rl
