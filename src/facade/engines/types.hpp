#pragma once
// Records exchanged with the RDFS/RL bridge and the DL reasoner. The bridge's
// own types are used as they stand; the DL reasoner's shapes are kept here
// until its own types take their place (same names, same display texts).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "dl/error.hpp"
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

// Error of the DL reasoner.
using DlError = dl::DlError;

}  // namespace kavrendil::facade
