#pragma once
// Construct census and OWL 2 profile detection, shared by the EL gate and the
// front door. The census is a set of construct codes, never a full syntactic
// check of the axioms.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "core/session.hpp"

namespace kavrendil::profile {

using core::OwlConstruct;
using ConstructCensus = std::set<OwlConstruct>;

enum class DetectedProfile : std::uint8_t { El = 0, Rl = 1, Ql = 2, Dl = 3 };
// "El", "Rl", "Ql", "Dl".
std::string_view detected_profile_name(DetectedProfile profile);

// Engines a request can be routed to (the front door chooses; explanations
// name them in their error text).
enum class Engine : std::uint8_t { El = 0, Rdfs = 1, Rl = 2, Alc = 3, Dl = 4, Swrl = 5, Hybrid = 6 };
// "El", "Rdfs", "Rl", "Alc", "Dl", "Swrl", "Hybrid".
std::string_view engine_name(Engine engine);

// Failure of profile detection: "profile detection failed: {}".
struct ProfileError {
  std::string message;
  std::string display() const;
  bool operator==(const ProfileError&) const = default;
};

// One violation record of a detection (two texts: construct name, reason).
struct ProfileViolation {
  std::string construct;
  std::string reason;
  bool operator==(const ProfileViolation&) const = default;
};

struct DetectedProfileResult {
  DetectedProfile profile = DetectedProfile::Ql;
  std::vector<ProfileViolation> violations;
};

// Bit c set for each member code c (codes above 36 belong to no set).
inline constexpr std::uint64_t kOutsideQlMask = 0x13E7FE8FBEull;
inline constexpr std::uint64_t kOutsideElMask = 0x13E7EECF70ull;
inline constexpr std::uint64_t kOutsideRlMask = 0x1E20008FFEull;
// Codes the EL engine refuses (its gate): what lies outside OWL 2 EL among
// class constructors, DisjointUnion and rules. ObjectOneOf is refused by the
// gate only with more than one individual (a nominal is EL).
inline constexpr std::uint64_t kElEngineRefusedMask =
    (1ull << 4) | (1ull << 5) | (1ull << 6) | (1ull << 9) | (1ull << 15) | (1ull << 36);

// Whether `code` belongs to the set of `mask`.
bool in_mask(std::uint64_t mask, OwlConstruct code);

// The stores of an ontology as a walk over them saw them. A later walk of an
// ontology holding the same stores (still alive), changed since only by core
// axioms appended at the end, needs to read just those: the stores only grow
// in place (removals count, the DL store's lists are compared by size and
// place), and the revision never goes back.
class StoresSeen {
 public:
  StoresSeen() = default;
  explicit StoresSeen(const core::CoreOntology& ontology);
  // The first axiom id appended since, or none when `ontology`'s stores are
  // others or changed otherwise (a removal, the DL store, an earlier or
  // overflowed revision).
  std::optional<std::size_t> appended_since(const core::CoreOntology& ontology) const;
  // Whether `store` is the very DL store seen (alive), unchanged since.
  bool same_dl_store(const core::DlStore& store) const;

 private:
  std::weak_ptr<const core::AxiomStore> axioms_;
  std::weak_ptr<const core::DlStore> dl_;
  bool seen_ = false;
  std::uint64_t revision_ = 0;
  std::size_t axiom_count_ = 0, removed_ = 0, dl_axioms_ = 0, dl_exprs_ = 0, dl_data_exprs_ = 0;
  const void* dl_axioms_data_ = nullptr;
  const void* dl_exprs_data_ = nullptr;
};

// Codes of the live axioms and the DL store (the walk of the stores). The
// last walk on a thread is remembered: the same stores again read only the
// axioms appended since (and census_of_dl_store of the same DL store walks
// nothing).
ConstructCensus census_of_stores(const core::CoreOntology& ontology);
// The census: the walk joined with the load report's mapped codes once the
// change log holds anything; else the report's mapped codes when not empty;
// else the walk.
ConstructCensus construct_census(const core::CoreOntology& ontology);

// The codes only the DL engine handles (the EL gate refuses them).
inline constexpr std::uint64_t kDlOnlyConstructsMask =
    (1ull << 4) | (1ull << 5) | (1ull << 6) | (1ull << 8) | (1ull << 9) | (1ull << 10) |
    (1ull << 11) | (1ull << 15) | (1ull << 17) | (1ull << 29) | (1ull << 36);
// Census codes that the EL engine refuses.
ConstructCensus constructs_outside_el(const ConstructCensus& census);
// The same operation under the name hybrid decomposition uses.
ConstructCensus dl_only_codes(const ConstructCensus& census);
// The codes one axiom adds in the walk of the stores.
void core_axiom_constructs(const core::CoreAxiom& axiom, ConstructCensus& out);
void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructCensus& out);
// The codes of every axiom of a DL store (its part of the walk of the stores).
ConstructCensus census_of_dl_store(const core::DlStore& store);

// Places where the stored axioms leave the OWL 2 RL (QL) grammar; empty when
// the ontology is inside the profile. Sides of axioms count: an existential
// is RL on the left of SubClassOf and not on the right. `rules_aside`: the
// SWRL rules are left out (for a caller that applies them itself).
std::vector<ProfileViolation> rl_grammar_violations(const core::CoreOntology& ontology, bool rules_aside = false);
std::vector<ProfileViolation> ql_grammar_violations(const core::CoreOntology& ontology);
// Whether the stored axioms show the whole ontology (nothing was skipped when
// it was loaded), so the grammar checks speak for it.
bool stores_are_complete(const core::CoreOntology& ontology);

// Verdict from the census (and the load report's counts). Never fails in
// practice; the error case is part of the contract of the gate.
std::expected<DetectedProfileResult, ProfileError> detect_profile(const core::CoreOntology& ontology);
std::expected<DetectedProfileResult, ProfileError> detect_profile(const core::ReasoningSession& session);
// The verdict rules on a given census and optional load report.
DetectedProfileResult detect_profile_from(const ConstructCensus& census,
                                          const std::optional<core::ParseMeta>& meta);

}  // namespace kavrendil::profile
