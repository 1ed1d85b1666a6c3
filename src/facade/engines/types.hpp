#pragma once
// Records exchanged with the RDFS/RL bridge and the DL reasoner. The bridge's
// own types are used as they stand; the DL reasoner's shapes are kept here
// until its own types take their place (same names, same display texts).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "rl/bridge.hpp"

namespace kavrendil::facade {

// Error and records of the RDFS/RL materialisation entries.
using rl::BridgeError;
using rl::BridgeOptions;
using rl::BridgeRunError;
using rl::Materialization;
using rl::RdfsMaterialization;
using rl::RdfsRuleKind;
using rl::RlMaterialization;
using rl::RlRuleKind;

// Error of the DL reasoner (the cases the front door builds or reads).
class DlError {
 public:
  enum class Kind : std::uint8_t { Core, Message, Incomplete };

  static DlError core(core::CoreError error) {
    DlError e;
    e.kind_ = Kind::Core;
    e.core_ = std::move(error);
    return e;
  }
  static DlError message(std::string text) {
    DlError e;
    e.kind_ = Kind::Message;
    e.text_ = std::move(text);
    return e;
  }
  static DlError incomplete(std::string text) {
    DlError e;
    e.kind_ = Kind::Incomplete;
    e.text_ = std::move(text);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const core::CoreError& core_error() const { return core_; }
  std::string display() const {
    switch (kind_) {
      case Kind::Core:
        return core_.display();
      case Kind::Message:
        return text_;
      case Kind::Incomplete:
        return "consistency check incomplete: " + text_;
    }
    return {};
  }

 private:
  Kind kind_ = Kind::Message;
  std::string text_;
  core::CoreError core_;
};

}  // namespace kavrendil::facade
