#pragma once
// The compiled knowledge base the engine runs on: class expressions in
// negation normal form (hash-consed, each with its complement), internal
// roles (2p for a property p, 2p+1 for its inverse) with the closed role
// hierarchy, automata for roles with complex inclusions, the absorbed TBox
// and the ABox. Immutable once built; shared by concurrent runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/ontology.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau::detail {

using Concept = std::uint32_t;
using Role = std::uint32_t;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
inline constexpr Concept kTop = 0;
inline constexpr Concept kBottom = 1;

inline Role role_of(PropExpr p) { return p.id * 2 + (p.is_inverse() ? 1u : 0u); }
inline Role inv(Role r) { return r ^ 1u; }

enum class CK : std::uint8_t {
  Top, Bottom, Atom, NotAtom, And, Or, Some, All, AtLeast, AtMost, Nominal, NotNominal, Self, NotSelf,
  AllAuto,   // a = automaton, n = state, b = filler
  DataSome,  // a = data property, b = range ref; n unused
  DataAll,
  DataMin,   // n, a, b
  DataMax,
};

// Data range reference: DeId * 2 + complemented flag; kDataTop for no filler.
inline constexpr std::uint32_t kDataTop = 0xFFFFFFFEu;

struct CNode {
  CK kind = CK::Top;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t n = 0;
  std::vector<Concept> ops;  // And / Or, sorted, no duplicates
  bool operator==(const CNode&) const = default;
};

struct CNodeHash {
  std::size_t operator()(const CNode& c) const {
    std::size_t h = static_cast<std::size_t>(c.kind) * 0x9E3779B97F4A7C15ull;
    auto mix = [&](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(c.a);
    mix(c.b);
    mix(c.n);
    for (auto o : c.ops) mix(o);
    return h;
  }
};

// Pushes the direct parts of a concept onto `out`: the operands of a
// conjunction or disjunction, the filler of an object restriction.
inline void push_parts(const CNode& n, std::vector<std::uint32_t>& out) {
  switch (n.kind) {
    case CK::And:
    case CK::Or: out.insert(out.end(), n.ops.begin(), n.ops.end()); break;
    case CK::Some:
    case CK::All:
    case CK::AtLeast:
    case CK::AtMost:
    case CK::AllAuto: out.push_back(n.b); break;
    default: break;
  }
}

// Nondeterministic finite automaton over roles for ∀ under complex role inclusions.
struct Automaton {
  std::uint32_t states = 0;
  std::uint32_t initial = 0;
  std::vector<char> final_state;
  // per state: (role or kNone for ε, target)
  std::vector<std::vector<std::pair<Role, std::uint32_t>>> moves;
};

struct Kb {
  // ---- concepts
  std::vector<CNode> nodes;
  std::vector<Concept> neg;  // complement of each concept
  absl::flat_hash_map<CNode, Concept, CNodeHash> index;

  Concept intern(CNode node);
  Concept append(CNode node);  // no normalising, no lookup, no complement
  std::uint32_t nominal_count(Concept c) const;
  Concept make_and(std::vector<Concept> ops);
  Concept make_or(std::vector<Concept> ops);
  Concept make_choice(Concept c);
  Concept atom(EntityId cls);
  Concept nominal(EntityId individual);
  const CNode& at(Concept c) const { return nodes[c]; }

  // ---- ontology reading
  core::CoreOntology onto;
  std::vector<Concept> ce_map;  // CeId -> concept (positive), kNone until translated
  std::optional<EntityId> top_property, bottom_property, top_data_property, bottom_data_property;
  std::optional<EntityId> owl_thing, owl_nothing;
  bool unsupported = false;  // a construct the engine cannot decide completely
  std::string unsupported_reason;
  // Compiling stopped at the cancel token: the form holds part of the
  // axioms only, and is unsupported (every run on it is refused).
  bool cut_short = false;
  // Not empty when a model the engine finds need not be a model (counting
  // over a non-simple property): the reason the model's answer is withheld.
  std::string_view model_withheld;

  // ---- roles
  std::uint32_t role_count = 0;                 // 2 * entity count
  std::vector<std::vector<Role>> supers;        // closure incl. itself (sorted)
  std::vector<char> universal;                  // role equals the top property
  std::vector<char> empty_role;                 // role lies below the bottom property
  std::vector<std::uint32_t> automaton_of;      // per role: automaton index or kNone
  std::vector<Automaton> automata;
  std::vector<Role> aut_role;                   // per automaton: the role it reads ∀ over
  std::vector<std::pair<Role, Role>> disjoint_roles;
  // The maxima by property, for the nodes compiled with the ontology (ids
  // below maxima_upto); a copy translating one more expression may add
  // maxima above it.
  std::vector<std::vector<Concept>> maxima_over;
  Concept maxima_upto = 0;
  // Per node below maxima_upto: an ∃, ≥ or ≤ with a filler other than ⊤
  // over a property other than the universal one (what pairwise blocking
  // reads of a parent).
  std::vector<char> counts_filler;
  std::vector<std::vector<Role>> disjoint_with;  // per role
  std::vector<char> has_complex;                 // role has complex sub-roles (needs an automaton)
  struct Chain { std::vector<Role> links; Role sup; };
  std::vector<Chain> chains;                     // normalised, both directions

  // ---- data properties
  std::vector<std::vector<EntityId>> data_supers;  // per entity: closure incl. itself
  std::vector<std::pair<EntityId, EntityId>> disjoint_data;
  bool has_data = false;
  // Range ref with the complement bit -> DeId of its Not node in `onto`'s store.
  absl::flat_hash_map<std::uint32_t, core::DeId> negated_range;
  // xsd:string as a range: where nothing restricts a value, values come from here.
  std::optional<core::DeId> any_value_range;

  // ---- TBox
  std::vector<std::vector<Concept>> told;      // per concept: consequences when it enters a label
  // A conjunction of named classes (or nominals) on the left of an axiom: a
  // world whose label holds every condition gets `then`, with no choice.
  struct Trigger { std::vector<Concept> conds; Concept then; };
  std::vector<Trigger> triggers;
  std::vector<std::vector<std::uint32_t>> triggers_of;  // per concept: the triggers it is a condition of
  // Whether a label holding c may bring anything of the TBox's own.
  bool triggers_on(Concept c) const { return !told[c].empty() || !triggers_of[c].empty(); }
  // Per concept: the disjunctions it is an operand of. A world gaining the
  // complement of one of them may leave such a disjunction with a single
  // open option, which then needs no choice.
  std::vector<std::vector<Concept>> ors_of;
  std::vector<Concept> global;                 // added to every node
  // Global ∀S.C over a simple property S (domains and ranges, mostly), by S:
  // kept out of `global`, the engine adds C to a world when an edge into it
  // gains S. Labels then hold only what sets worlds apart (hundreds of
  // domains and ranges on every world cost a copy per world at every
  // choice), and an edge passes only the ∀ of its own properties.
  // (A ∀ through an automaton whose every word ends in a sub-property of S
  // goes there as well, as its CK::AllAuto initial state.)
  std::vector<std::vector<Concept>> edge_alls;  // per role: the CK::All / CK::AllAuto concepts (filler b)
  std::vector<Concept> named_only;             // added to every named individual's node
  absl::flat_hash_map<EntityId, std::vector<Concept>> data_domain;  // data property -> classes
  struct Key { Concept cls; std::vector<Role> object_props; std::vector<EntityId> data_props; };
  std::vector<Key> keys;
  bool uses_nominals = false;
  bool uses_universal_role = false;
  // No maximum or minimum counts over an inverse, no property lies below
  // another's inverse, no successor made over the inverse of a counted
  // property in what labels can hold (`label_reach`: its parent would be
  // counted; a run checks its own seeds), and no self restriction: a
  // world's neighbours that a count sees are its own successors, so a world
  // can stand for any world of the same label (equality blocking, earlier
  // models) even with counting: unravelling the graph gives each successor
  // a copy of its own.
  bool counts_successors_only = false;
  // Per role: some count (minimum or maximum) is over it.
  std::vector<char> counted_roles;
  // Per concept: a label may hold it in a run started from a named class,
  // its complement or the ABox (over-approximated: every told consequence,
  // part, complement of a disjunct or of a count's filler).
  std::vector<char> label_reach;
  // Individuals that occur only as operands of the same conjunctions and
  // disjunctions (no assertion, no axiom of their own), by group: swapping
  // two of a group maps the knowledge base onto itself.
  absl::flat_hash_map<EntityId, std::uint32_t> interchangeable;

  // ---- ABox
  std::vector<EntityId> individuals;           // every individual of the ABox or a nominal
  absl::flat_hash_set<EntityId> individual_set;
  std::vector<std::pair<EntityId, Concept>> class_assertions;
  struct RoleAssertion { EntityId a; Role r; EntityId b; };
  std::vector<RoleAssertion> role_assertions;
  std::vector<std::pair<EntityId, EntityId>> same;
  // Told differences as member lists: all the pairs of a list of n would be
  // n * n / 2 entries.
  core::PairwiseGroups different;
  bool has_abox = false;

  // ---- classification
  std::vector<EntityId> classes;               // entities of kind Class, EntityId order
  // Classes whose definition A ≡ D unfolds both ways: a world may be in A
  // without A in its label, so a label missing A says nothing about A.
  // Every other class is in a model exactly where labels hold it.
  absl::flat_hash_set<EntityId> unfolded;
  absl::flat_hash_map<Concept, Concept> unfolded_body;  // the atom of each unfolded class -> D
  // Atoms from this id on name no class of the ontology: each marks the
  // worlds with an R-neighbour in B for one ∃R.B of a conjunction on the
  // left of an axiom (absorb.cpp). Readings of classes skip them.
  EntityId first_marker = kNone;
  bool is_marker(EntityId a) const { return a >= first_marker; }
  std::size_t input_size = 0;

  // What the ABox alone gives (its consistency, its choice-free expansion),
  // worked out once and shared by the copies that keep the same ABox.
  std::shared_ptr<struct AboxMemo> abox_memo;
  // What earlier runs found about the knowledge base alone (engine.hpp).
  // A copy that adds concepts needs its own: concept ids differ between copies.
  std::shared_ptr<struct LabelMemo> label_memo;
  // Which orders of the search decided earlier tests (engine.hpp). Copies
  // share it: it only orders runs, never changes an answer.
  std::shared_ptr<struct OrderMemo> order_memo;

  bool is_simple_all(Role r) const { return automaton_of[r] == kNone; }
  bool role_below(Role sub, Role sup) const;   // sub ⊑* sup
};

// One connected part of the ABox: its individuals and the indexes of its
// entries in the compiled form's lists (class and role assertions, same
// pairs, groups of different individuals).
struct AboxPart {
  std::vector<EntityId> individuals;
  std::vector<std::uint32_t> class_assertions;
  std::vector<std::uint32_t> role_assertions;
  std::vector<std::uint32_t> same;
  std::vector<std::uint32_t> different_groups;
};
struct AboxParts {
  std::vector<AboxPart> parts;
  absl::flat_hash_map<EntityId, std::uint32_t> part_of;  // individual -> its part
};
// The ABox split into the parts no assertion ties together, where a model
// of the whole knowledge base is the disjoint union of models of its parts:
// no nominal outside the ABox, no top property, no key, every model a model.
// Nothing (no parts) otherwise. Linear in the ABox.
AboxParts split_abox(const Kb& kb);

// What a run started from `seeds` may add to labels beyond `label_reach`:
// `outside` when some seed lies outside it, `counts_parent` when what they
// bring makes a successor over the inverse of a counted property (then
// worlds of one label may differ in what their counts see, as without
// counts_successors_only).
struct SeedReach {
  bool outside = false;
  bool counts_parent = false;
};
SeedReach reach_of_seeds(const Kb& kb, const std::vector<Concept>& seeds);

// Whether a run started from `seeds` with no individual may put a nominal
// (or its complement) into some label: walks what labels can come to hold
// from the seeds and the global concepts (parts, complements a choice or a
// count adds, told consequences, triggers, ∀ passed along the edges an
// existential makes, data domains). `free` marks concepts known to reach
// none (the caller keeps it per knowledge base; grown by each walk that
// finds no nominal). Never false when a label could hold one.
bool reaches_nominal(const Kb& kb, const std::vector<Concept>& seeds, std::vector<char>& free);

// Compiles the ontology (told and DL axioms). Never fails; constructs it
// cannot decide set `unsupported`. With `unfold_definitions`, a named class
// defined once (A ≡ D, acyclic, no other axiom triggering on A) is unfolded
// both ways: its models read A as D, so a class may hold at a world whose
// label lacks it, and labels no longer list every class a world is in (fit
// for yes/no tests, not for reading subsumers off a model).
std::shared_ptr<Kb> compile_kb(const core::CoreOntology& ontology, bool unfold_definitions = false);
// Fills `interchangeable` from the compiled form (again after a translation).
void find_interchangeable_individuals(Kb& kb);
// Translation of a store expression (positive) into the compiled form.
Concept translate(Kb& kb, CeId ce);
// ∀r.filler on a private copy of the compiled form (through r's automaton
// where properties compose into r); the copy gets its own label memo.
Concept translate_all(Kb& kb, Role r, Concept filler);
// The negative assertion's concept, ∀property.¬{value}, on a private copy.
Concept translate_value(Kb& kb, EntityId property, const core::DataLiteral& value);

}  // namespace kavrendil::tableau::detail
