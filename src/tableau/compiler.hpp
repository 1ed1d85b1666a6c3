#pragma once
// The compiler from the ontology to the engine's compiled form, private to
// the tableau: one Compiler works through its stages on one Kb, each stage
// in a file of its own:
//   kb_nodes.cpp     interning concepts with their complements (Kb::intern,
//                    atom, make_and, ...), which every stage calls
//   roles.cpp        the property hierarchy, chains, regularity, automata
//   expressions.cpp  class and data range expressions into concepts (NNF)
//   absorb.cpp       absorption of TBox axioms into told consequences,
//                    triggers and definitions unfolded lazily
//   axioms.cpp       reading every axiom and assertion, data values
//   kb.cpp           the Kb itself, the passes after compiling, entry points
// Later stages call earlier ones, never the other way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "datatype/datatype.hpp"
#include "tableau/kb.hpp"

namespace kavrendil::tableau::detail::compiling {

// Per entity id: whether the told class hierarchy alone (inclusions between
// named classes and into conjunctions, ⊥ and complements of named classes,
// disjointness, existentials with a named filler, ∀ and ≤0 on the class's
// own successors) makes the class empty. `roles` (its closed property
// hierarchy) may be null: then only equal properties meet. Stops looking
// after about work_cap visits.
std::vector<char> told_empty_classes(const core::CoreOntology& onto, std::optional<EntityId> nothing,
                                     const Kb* roles, std::size_t work_cap);

inline CNode mk(CK kind, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t n = 0) {
  CNode c;
  c.kind = kind;
  c.a = a;
  c.b = b;
  c.n = n;
  return c;
}

struct Compiler {
  Compiler(Kb& k, const core::CoreOntology& s) : kb(k), source(s) {}
  Kb& kb;
  const core::CoreOntology& source;
  std::vector<std::pair<Role, Role>> inclusions;
  std::vector<std::vector<Role>> empty_paths;  // links of chains into an empty property

  // A self restriction (not reflexivity, which needs no simple property)
  // over a property others compose into: the engine sees only the loops it
  // built, so a model it finds need not be one.
  void note_self(Role r) {
    if (r < kb.role_count && kb.has_complex[r] && !kb.universal[r] && kb.model_withheld.empty())
      kb.model_withheld = kNonSimpleCountReason;
  }

  void note_unsupported(std::string reason) {
    if (!kb.unsupported) kb.unsupported_reason = std::move(reason);
    kb.unsupported = true;
  }

  // ---- roles
  void add_inclusion(Role sub, Role sup) {
    inclusions.push_back({sub, sup});
    inclusions.push_back({inv(sub), inv(sup)});
  }
  void add_chain(std::vector<Role> links, Role sup) {
    if (links.empty()) return;
    if (links.size() == 1) {
      add_inclusion(links[0], sup);
      return;
    }
    std::vector<Role> mirrored;
    for (auto it = links.rbegin(); it != links.rend(); ++it) mirrored.push_back(inv(*it));
    kb.chains.push_back({std::move(links), sup});
    kb.chains.push_back({std::move(mirrored), inv(sup)});
  }

  void collect_roles();

  // ---- automata for ∀ over roles with complex inclusions
  struct AutBuild {
    Kb& kb;
    Automaton aut;
    std::vector<std::pair<Role, std::pair<std::uint32_t, std::uint32_t>>> stack;
    bool bad = false;

    std::uint32_t state() {
      aut.moves.emplace_back();
      aut.final_state.push_back(0);
      return aut.states++;
    }
    void eps(std::uint32_t a, std::uint32_t b) { aut.moves[a].push_back({kNone, b}); }
    // The innermost entry for r or a property equivalent to it (a symmetric
    // property is equivalent to its inverse): an outer one may match too,
    // and taking it would read a regular hierarchy as a cycle.
    const std::pair<std::uint32_t, std::uint32_t>* on_stack(Role r) const {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Role role = it->first;
        if (role == r || (kb.role_below(role, r) && kb.role_below(r, role))) return &it->second;
      }
      return nullptr;
    }
    void build(Role s, std::uint32_t start, std::uint32_t end, int depth) {
      if (depth > 32 || aut.states > 4096) {
        bad = true;
        return;
      }
      stack.push_back({s, {start, end}});
      aut.moves[start].push_back({s, end});
      for (const auto& ch : kb.chains) {
        if (bad) break;
        if (ch.sup >= kb.role_count || !kb.role_below(ch.sup, s)) continue;
        std::uint32_t p = start;
        const std::size_t n = ch.links.size();
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t next = i + 1 == n ? end : state();
          const Role r = ch.links[i];
          if (const auto* hit = on_stack(r)) {
            // Regular hierarchies recurse only at the ends of a chain, and
            // only into the property being unfolded: one met further down
            // the stack is a cycle the order of a regular hierarchy forbids.
            if ((i != 0 && i + 1 != n) || hit != &stack.back().second) bad = true;
            eps(p, hit->first);
            eps(hit->second, next);
          } else if (r < kb.role_count && kb.has_complex[r]) {
            const std::uint32_t s2 = state();
            const std::uint32_t e2 = state();
            eps(p, s2);
            eps(e2, next);
            build(r, s2, e2, depth + 1);
          } else {
            aut.moves[p].push_back({r, next});
          }
          p = next;
        }
      }
      stack.pop_back();
    }
  };

  std::uint32_t automaton_for(Role r);

  Concept make_all(Role r, Concept filler);

  Concept make_some(Role r, Concept filler);

  void check_role(Role r) {
    if (r >= kb.role_count) note_unsupported("unknown property id");
  }

  std::uint32_t data_range(core::DeId d, bool complemented);

  // A facet outside the datatype map leaves the values of its range open:
  // no answer over them could be trusted, so the run is refused by name.
  absl::flat_hash_set<core::DeId> facets_checked;
  void check_facets(core::DeId d);

  // ---- class expressions
  Concept translate(CeId ce, int depth);

  Concept data_concept(CK kind, EntityId p, std::uint32_t range, std::uint32_t n);
  // Upper bound of the distinct values of a data range (kUnboundedCount
  // where not counted), once per range.
  absl::flat_hash_map<core::DeId, std::uint32_t> range_counts;
  std::uint32_t range_values(core::DeId d);

  // Named classes the told hierarchy makes empty (told_empty.cpp): ⊥
  // wherever they occur.
  std::vector<char> told_empty;
  Concept atom_of(EntityId cls);
  Concept nominal_of(EntityId individual);
  bool in_abox = false;
  void note_individual(EntityId i);

  // ---- absorption of C ⊑ D
  // Whether absorb(c, ·) ends in a told consequence rather than in a
  // disjunction every world carries.
  bool absorbable(Concept c, int depth = 0) const;
  void absorb(Concept c, Concept d, int depth = 0);

  // Every told consequence goes through here, so that the names an
  // absorption makes triggers are known (told_log) while definitions settle.
  std::vector<Concept> told_log;
  bool existential_triggers = true;
  bool used_existential_triggers = false;
  // Under counting: ∃R.B in a conjunction on the left becomes a fresh
  // marker atom M with B ⊑ ∀R⁻.M (ids from kb.first_marker up).
  bool existential_markers = false;
  absl::flat_hash_map<Concept, Concept> marker_of;  // ∃R.B -> its marker
  Concept marker_for(Concept some);
  void tell(Concept c, Concept d);
  void trigger(std::vector<Concept> conds, Concept d);

  // ---- definitions A ≡ D unfolded both ways
  // Where nothing but its definition triggers on A (no other axiom absorbed
  // into A, no cycle back to A through other such definitions), A brings D
  // and ¬A brings ¬D: a model then reads A as D, worlds carry no ¬D ⊔ A,
  // and a world meeting neither stays free of both. Any other told
  // consequence of A (or of ¬A) would hold only where A was added, so such
  // a definition is absorbed as usual instead, which may make the names of
  // D triggers in turn.
  struct Definition {
    Concept name;
    Concept body;
    bool name_first;  // member order of the axiom, for the usual absorption
  };
  bool unfold_definitions = false;
  std::vector<Definition> definitions;

  // An equivalence of one named class with one other expression, held back
  // until every other axiom is compiled.
  bool defer_definition(const std::vector<Concept>& m);

  void settle_definitions();

  // Whether `body` and every part of it have a stored complement (inner
  // automaton states have none), so that ¬A can bring ¬D.
  bool negates_cleanly(Concept body) const;

  // Whether `body` names many individuals: unfolded, its complement would
  // put one negated nominal per member into every world that is not in the
  // class, where absorbed the members' worlds simply get the name.
  bool many_nominals(Concept body) const;

  // The named classes an expression mentions (positively or negatively).
  std::vector<Concept> names_in(Concept root) const;

  void subsume(Concept c, Concept d) { absorb(c, d); }
  void equivalent(const std::vector<Concept>& members);
  void disjoint(const std::vector<Concept>& members);

  EntityId datatype_entity(const std::string& iri);
  core::DeId literal(const core::DataLiteral& lit);
  // An asserted value outside its datatype ("abc"^^xsd:integer) names no data
  // value: the individual told to have it, or not to have it, cannot exist
  // (as on the rule road, where such a literal refutes the whole graph).
  bool ill_typed_value(core::DeId value);
  Concept data_value_assertion(EntityId property, core::DeId value);
  Concept negative_data_value_assertion(EntityId property, core::DeId value);
  std::unique_ptr<datatype::DatatypeContext> values_;

  void compile_axioms();

  std::vector<std::pair<EntityId, EntityId>> data_inclusions;

  void abox_class(EntityId a, Concept c);
  void abox_role(EntityId a, Role r, EntityId b);
  void negative_role(EntityId a, Role r, EntityId b);
  void abox_same(EntityId a, EntityId b);
  void abox_different(const std::vector<EntityId>& m);

  void close_data_properties();
};

}  // namespace kavrendil::tableau::detail::compiling
