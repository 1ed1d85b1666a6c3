#pragma once
// Records exchanged with the RDFS/RL bridge and the DL reasoner.
//
// Those engines are not built yet; these are the shapes the front door relies
// on. When an engine lands, its own types take the place of the matching
// record here (same names, same display texts) and engines.cpp binds its entry
// points.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "dl/error.hpp"

namespace kavrendil::facade {

// Error of the RDFS/RL materialisation entries.
class BridgeError {
 public:
  enum class Kind : std::uint8_t { Core, Run };

  static BridgeError core(core::CoreError error) {
    BridgeError e;
    e.kind_ = Kind::Core;
    e.core_ = std::move(error);
    return e;
  }
  static BridgeError run(std::string message) {
    BridgeError e;
    e.kind_ = Kind::Run;
    e.message_ = std::move(message);
    return e;
  }

  Kind kind() const { return kind_; }
  const core::CoreError& core_error() const { return core_; }
  std::string display() const { return kind_ == Kind::Core ? core_.display() : message_; }

 private:
  Kind kind_ = Kind::Run;
  std::string message_;
  core::CoreError core_;
};

// Error of the DL reasoner.
using DlError = dl::DlError;

enum class RlRuleKind : std::uint8_t {
  eq_class_sub, eq_prop_sub, char_propagate, existential_sub_prop, existential_subsumption,
  type_domain, type_range, type_subclass, type_equivalent, prop_sub, prop_inverse,
  prop_symmetric, prop_transitive, same_as_class, same_as_prop, prop_reflexive,
};

enum class RdfsRuleKind : std::uint8_t { sc_trans, sp_trans, dom_inherit, rng_inherit };

template <typename RuleKind>
struct Materialization {
  std::vector<std::string> clashes;
  std::uint64_t initial_axiom_count = 0;
  std::uint64_t final_axiom_count = 0;
  std::map<RuleKind, std::uint64_t> inferred_by_rule;
};

using RdfsMaterialization = Materialization<RdfsRuleKind>;
using RlMaterialization = Materialization<RlRuleKind>;

struct BridgeOptions {
  std::uint64_t axiom_limit = 10000000;
  std::uint64_t entity_limit = 1000000;
  bool record_traces = false;
};

}  // namespace kavrendil::facade
