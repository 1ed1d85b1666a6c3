#pragma once
// SWRL forward chaining under DL-safe semantics: rule variables range over
// named individuals and literals written in the ontology, and a rule fires
// only on facts the ontology entails. Conclusions become told axioms of the
// ontology being chained (a working copy).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/swrl.hpp"
#include "core/taxonomy.hpp"
#include "facade/engines/engines.hpp"

namespace kavrendil::facade {

inline constexpr std::uint64_t kSwrlMaxIterations = 10000;
inline constexpr std::uint64_t kSwrlMaxRuleBindings = 10000;
inline constexpr std::uint64_t kSwrlMaxInferences = 100000;
// Entailment questions to the oracle in one iteration (types and pairs of
// named individuals): beyond it matching stops with an error, not a long wait.
inline constexpr std::uint64_t kSwrlMaxEntailmentChecks = 10000;
// Memory guard on the partial bindings while a body is joined, tested as each
// list grows, so that a cross product of unbound atoms stops early.
inline constexpr std::uint64_t kSwrlMaxIntermediateBindings = 100000;

struct SwrlDataValue {
  std::string lexical;
  std::optional<core::EntityId> datatype;
  bool operator==(const SwrlDataValue&) const = default;
};

struct SwrlBinding {
  std::map<std::string, core::EntityId> individuals;
  std::map<std::string, SwrlDataValue> data;
  bool operator==(const SwrlBinding&) const = default;
};

// Adds to a scratch copy of the ontology the facts it entails (types,
// property values, sameAs), so that matching reads entailed facts and not
// only told ones. Failed when it could not; matching then reads told facts.
// Clash: the facts contradict each other, which proves the ontology
// inconsistent. Chaining calls it once per round. `fresh`: the copy is a new
// one; else it is the copy of the call before, which since then only gained
// axioms (that round's conclusions), and the materialiser may go on from
// where it stood.
enum class SwrlMaterialised : std::uint8_t { Failed, Done, Clash };
using SwrlMaterialiser = std::function<SwrlMaterialised(core::CoreOntology& scratch, bool fresh)>;

// Where the materialised facts need not be all the ontology entails (it is
// outside what the rules decide completely), matching asks these about the
// rest: whether the ontology entails x in cls, the pair (s, o) of p, and
// whether it is consistent at all. Whether two individuals are different it
// asks always: the materialisation derives no difference (from disjoint
// types, say). A value of a data property it asks for each value the
// ontology writes. nullopt: the engine could not tell.
struct SwrlEntailmentOracle {
  std::function<std::optional<bool>(const core::CoreOntology&, core::EntityId x, core::EntityId y)> different;
  std::function<std::optional<bool>(const core::CoreOntology&)> consistent;
  std::function<std::optional<bool>(const core::CoreOntology&, core::EntityId x, core::EntityId cls)> type;
  std::function<std::optional<bool>(const core::CoreOntology&, core::EntityId s, core::EntityId p, core::EntityId o)>
      pair;
  std::function<std::optional<bool>(const core::CoreOntology&, core::EntityId x, core::EntityId p,
                                    const core::DataLiteral& value)>
      value;
};

// Chains the ontology's rules to a fixpoint. Failures (caps, EL taxonomy,
// refused axioms, an oracle that could not tell) are CoreErrors with fixed texts.
std::expected<SwrlChainSummary, core::CoreError> swrl_forward_chain(core::CoreOntology& ontology,
                                                                    const SwrlMaterialiser& materialise = {},
                                                                    const SwrlEntailmentOracle* oracle = nullptr);

}  // namespace kavrendil::facade
