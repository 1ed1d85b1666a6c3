#pragma once
// The tableau reasoner: a decision procedure for SROIQ(D) knowledge bases
// over the ontology model (told axioms plus the DL store). It decides KB
// consistency, class-expression satisfiability and named-class subsumption,
// and classifies the named classes. Every answer is entailed by OWL 2 Direct
// Semantics; when a budget runs out, or a construct lies beyond what the
// engine decides completely, the answer is TableauError::Budget, never a
// guess.
//
// Thread safety: every entry point works on its own state; a PreparedOntology
// is read only, so separate threads may use separate copies (or one copy).
// Runs poll the calling thread's CancelToken and report cancellation as
// TableauError::Budget.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dl_store.hpp"
#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/tagged.hpp"
#include "core/taxonomy.hpp"
#include "core/types.hpp"

namespace kavrendil::tableau {

using core::CeId;
using core::EntityId;
using core::PropExpr;

struct TableauError {
  enum class Kind : std::uint8_t {
    Message = 0, Budget,
  };

  Kind kind = Kind::Message;
  std::string text;                               // Message text, Budget: a cap other than expansions
  std::uint32_t limit = 0;                        // Budget: the expansion limit in force

  static TableauError message(std::string text);
  static TableauError budget(std::uint32_t limit);
  // A Budget error for the memory the saved search states may hold (`limit`
  // is still the expansion limit in force); `text` says which cap it was.
  static TableauError memory_cap(std::uint32_t limit, std::uint64_t cap_bytes);

  // "tableau expansion budget exhausted (4096 expansions)", ...
  std::string display() const;
  bool operator==(const TableauError&) const = default;
};

// Ok(true): open / consistent / satisfiable / subsumed, as the entry point says.
using TableauOutcome = std::expected<bool, TableauError>;
template <class T>
using TableauResult = std::expected<T, TableauError>;

// A role inclusion: chain ⊑ super_property (one link: a plain inclusion).
struct RoleChain {
  std::vector<PropExpr> chain;
  PropExpr super_property;
  bool operator==(const RoleChain&) const = default;
};

// One entry of the tableau TBox, translated from the told and DL axioms.
struct TboxEntry {
  enum class Kind : std::uint8_t {
    SubClass = 0, Domain, Range, Disjoint, SubRole, DisjointRoles, RoleChain, Nominal, HasKey,
  };
  // Class inclusions, both directions of equivalences, class assertions
  // (individual's nominal below the class), existential inclusions.
  struct SubClass { CeId sub = 0; CeId sup = 0; bool operator==(const SubClass&) const = default; };
  // Property domains as (property, Top, domain); object property assertions
  // as (property, nominal of the object, nominal of the subject).
  struct Domain { PropExpr role; CeId filler = 0; CeId cls = 0; bool operator==(const Domain&) const = default; };
  // Property ranges as (property, Top, range).
  struct Range { PropExpr role; CeId filler = 0; CeId cls = 0; bool operator==(const Range&) const = default; };
  struct Disjoint { CeId first = 0; CeId second = 0; bool operator==(const Disjoint&) const = default; };
  struct SubRole { EntityId sub = 0; EntityId sup = 0; bool operator==(const SubRole&) const = default; };
  struct DisjointRoles { PropExpr first; PropExpr second; bool operator==(const DisjointRoles&) const = default; };
  struct RoleChain { std::vector<PropExpr> chain; PropExpr sup; bool operator==(const RoleChain&) const = default; };
  struct Nominal { CeId nominal = 0; EntityId individual = 0; bool operator==(const Nominal&) const = default; };
  struct HasKey {
    std::vector<PropExpr> object_properties;
    std::vector<EntityId> data_properties;
    CeId cls = 0;
    bool operator==(const HasKey&) const = default;
  };
  // Names the DL reasoner's saturation uses for the same kinds.
  using Subsumption = SubClass;
  using RoleLink = Domain;

  using Variant = std::variant<SubClass, Domain, Range, Disjoint, SubRole, DisjointRoles, RoleChain,
                               Nominal, HasKey>;
  KAVRENDIL_TAGGED_UNION(TboxEntry)
};

// (role, first, second) of a role link of the saturation.
struct RoleLinkRecord {
  PropExpr role;
  CeId first = 0;
  CeId second = 0;
  bool operator==(const RoleLinkRecord&) const = default;
};

// The DL reasoner's saturation (or its seed form, where atomic_subsumptions
// holds CeId pairs). Seed pairs must be entailed: the classification takes
// them as known subsumers (no test for them); every other verdict it
// derives from the ontology itself.
struct SaturationResult {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> atomic_subsumptions;
  std::vector<RoleLinkRecord> role_links;
  std::vector<std::pair<EntityId, EntityId>> role_inclusions;
  std::vector<RoleChain> role_chains;
  bool operator==(const SaturationResult&) const = default;
};

namespace detail {
struct Kb;  // the compiled knowledge base (internal)
struct AboxPart;
struct ExtraAssertion;
}

// An ontology copy with its tableau TBox. `compiled` is the immutable
// compiled form shared by copies (built by prepare_alc; when absent the entry
// points compile on the fly).
struct PreparedOntology {
  core::CoreOntology ontology;
  std::vector<TboxEntry> tbox;
  std::shared_ptr<const detail::Kb> compiled;
  // A complete consistency verdict already found for this very ontology, if
  // any: a classification then does not search for it again.
  std::optional<bool> known_consistent;
};

// ---- preparation --------------------------------------------------------
TableauResult<PreparedOntology> prepare_alc(const core::CoreOntology& ontology);
// Translates told and DL axioms into entries; interns into the DL store only.
TableauResult<std::vector<TboxEntry>> build_tableau_tbox(core::CoreOntology& ontology);
std::vector<TboxEntry> clone_tbox_entries(const std::vector<TboxEntry>& entries);

// ---- KB consistency -------------------------------------------------------
// Ok(true) consistent, Ok(false) inconsistent.
TableauOutcome kb_consistent(const core::CoreOntology& ontology, const SaturationResult& saturation);
TableauOutcome kb_consistent_unseeded(const core::CoreOntology& ontology);

// ---- one model of the ABox ---------------------------------------------------
// An individual with the named classes it belongs to in one model (sorted;
// owl:Thing among them when the ontology names it).
using IndividualTypes = std::pair<EntityId, std::vector<EntityId>>;
// The knowledge-base check, read off its complete clash-free completion
// graph: each individual of the ABox (or of a nominal) with the named
// classes of its world, sorted by individual. An individual outside a class
// there is no instance of it; one inside may be there by a choice. Nothing
// when the check finds no such model: inconsistent, out of budget,
// cancelled, a construct decided incompletely or a model withheld.
std::optional<std::vector<IndividualTypes>> abox_model_types(const core::CoreOntology& ontology);

// ---- instance checks ----------------------------------------------------------
// Instance checks of many individuals against one ontology, compiled once:
// each check is the knowledge-base check with the individual asserted into
// the class's complement, which clashes exactly when the individual is an
// instance. Ok(true) entailed, Ok(false) not; a Budget error also for an
// individual outside the ABox, owl:Thing or owl:Nothing (ask elsewhere).
// Where the ABox falls apart into unconnected parts (and nothing reaches
// across them), a check loads only the individual's own part, once the
// whole knowledge base is known consistent: told by the caller, or checked
// once by the first check that needs it.
class InstanceChecker {
 public:
  explicit InstanceChecker(const core::CoreOntology& ontology);
  // The caller found a model of the whole knowledge base.
  void known_consistent();
  TableauOutcome entails(EntityId individual, EntityId cls) const;
  // Pair questions, each the knowledge-base check with the pair's negation,
  // loading the parts of both individuals where one part would do for
  // either: `property`(subject, object) for a named object property (the
  // negative assertion clashes), and whether two individuals are different
  // (their sameness clashes). A Budget error also where the question lies
  // outside what the compiled form holds (an individual outside the ABox,
  // the top property).
  TableauOutcome entails_pair(EntityId subject, EntityId property, EntityId object) const;
  TableauOutcome entails_different(EntityId first, EntityId second) const;
  // property(individual, value) for a data property: its negative assertion
  // clashes, on the individual's part.
  TableauOutcome entails_value(EntityId individual, EntityId property, const core::DataLiteral& value) const;

 private:
  struct Split;
  struct Marked;
  // The part of the ABox a check about `individual` may load alone.
  struct Choice {
    const detail::AboxPart* part = nullptr;  // none: the whole ABox
    bool inconsistent = false;               // the whole knowledge base has no model
  };
  Choice choose_part(EntityId individual) const;
  TableauOutcome refute(const detail::Kb& kb, const detail::ExtraAssertion& extra) const;
  std::shared_ptr<const detail::Kb> kb_;
  std::shared_ptr<Split> split_;
  std::shared_ptr<Marked> marked_;
};

// ---- satisfiability (w.r.t. the prepared ontology's axioms and ABox) -------
TableauOutcome sat_class_expr(const PreparedOntology& prepared, CeId ce, const SaturationResult& seed);
TableauOutcome sat_atomic_class(const PreparedOntology& prepared, EntityId cls, const SaturationResult& seed);
// Satisfiability of And(a, b); the prepared ontology is not changed.
TableauOutcome sat_conjunction(const PreparedOntology& prepared, CeId a, CeId b, const SaturationResult& seed);
// Ok(true) when sub ⊑ sup is entailed.
TableauOutcome subsumes_named(const PreparedOntology& prepared, EntityId sub, EntityId sup,
                              const SaturationResult& seed);

// ---- classification -------------------------------------------------------
// Taxonomy of the entities of kind Class: every entailed (sub, super) pair
// between two satisfiable classes, sorted (mutual pairs stand for
// equivalences; equivalences list left empty), and the unsatisfiable classes.
// The tableau always classifies completely; `pairwise` is accepted for
// callers that switch off brute-force pair tests (none are run either way).
TableauResult<core::Taxonomy> classify_worker(const PreparedOntology& prepared,
                                              const SaturationResult& seed, bool pairwise);
// The same on up to `threads` threads (1..64; the configured parallelism):
// independent satisfiability and subsumption tests, each on its own engine
// state over the shared read-only compiled form. The answer does not depend
// on the thread count.
TableauResult<core::Taxonomy> classify_worker(const PreparedOntology& prepared,
                                              const SaturationResult& seed, bool pairwise, unsigned threads);

// ---- budgets and switches ---------------------------------------------------
// The variable as a decimal u32 (one leading "+"); unset, non-Unicode, empty,
// malformed or overflowing values give `fallback`. Read at every call.
std::uint32_t env_u32(const char* name, std::uint32_t fallback);
inline constexpr std::uint32_t kDefaultMaxExpansions = 4096;
inline constexpr std::uint32_t kDefaultMaxStallSteps = 256;
inline constexpr std::uint32_t kDefaultMaxWorlds = 256;
// Unset budgets never go below these, whatever the input's size: a small
// ontology can need as long a search as a large one (an established
// reasoner decides such ones in seconds). Memory has its own cap.
inline constexpr std::uint32_t kFloorExpansions = 1u << 22;
inline constexpr std::uint32_t kFloorWorlds = 1u << 15;
inline constexpr std::uint32_t kFloorStallSteps = 1u << 12;
// Budgets in force for an input of `input_size` (axioms + expressions +
// entities): an explicit variable is used exactly; unset or invalid gives a
// default that grows with the input, never below the floors above.
std::uint32_t max_expansions(std::size_t input_size = 0);
std::uint32_t max_stall_steps(std::size_t input_size = 0);
std::uint32_t max_worlds(std::size_t input_size = 0);
// Size measure of an ontology used for the scaled defaults.
std::size_t input_size_of(const core::CoreOntology& ontology);
// KAVRENDIL_TABLEAU_PERF is "1" or "true" (any case).
bool tableau_perf_enabled();
// {"class_sat_s":…,"pairwise_entail_s":…,"total_s":…} appended to `out`.
void write_tableau_perf_json(std::string& out, double class_sat_s, double pairwise_entail_s, double total_s);

// Refusal reason (followed by the facet's IRI) for a data range restricted
// by a facet no OWL 2 datatype has.
inline constexpr std::string_view kUnknownFacetReason = "unsupported facet outside the OWL 2 datatype map: ";
bool refused_for_unknown_facet(std::string_view reason);

// Counting, self restrictions or disjointness over a property that others
// compose into (a transitive one, one above a chain, or above either) lie
// outside OWL 2 DL, and the engine counts and compares only the edges it
// built, not the pairs the composition adds. A clash it finds still stands
// (inconsistent, unsatisfiable, subsumed); an answer that rests on a model
// it found is withheld as a Budget error with one of these reasons.
inline constexpr std::string_view kNonSimpleCountReason = "number or self restriction on a non-simple property";
inline constexpr std::string_view kNonSimpleDisjointReason = "disjointness of a non-simple property";
// True for the two reasons above.
bool withheld_for_non_simple(std::string_view reason);

// Why the last Budget error of the calling thread was raised ("expansion
// budget", "world cap", "data values not decided", ...), for diagnostics.
std::string last_refusal_reason();

// Exactly these IRIs (local names such as ex:Thing are ordinary classes).
inline constexpr std::string_view kOwlThingIri = "http://www.w3.org/2002/07/owl#Thing";
inline constexpr std::string_view kOwlNothingIri = "http://www.w3.org/2002/07/owl#Nothing";

}  // namespace kavrendil::tableau
