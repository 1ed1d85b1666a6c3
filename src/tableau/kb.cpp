// The compiled knowledge base: the passes over the compiled form once every
// axiom is read (interchangeable individuals, properties counted that others
// compose into, conditions for neighbours, which counting blocking may
// ignore), compiling an ontology through the Compiler's stages
// (compiler.hpp), splitting the ABox into independent parts, and translating
// single expressions on private copies. Interning the nodes is kb_nodes.cpp's.
#include "tableau/compiler.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "datatype/datatype.hpp"
#include "tableau/engine.hpp"

namespace kavrendil::tableau::detail {

namespace {

constexpr std::string_view kTopObjectProperty = "http://www.w3.org/2002/07/owl#topObjectProperty";
constexpr std::string_view kBottomObjectProperty = "http://www.w3.org/2002/07/owl#bottomObjectProperty";
constexpr std::string_view kTopDataProperty = "http://www.w3.org/2002/07/owl#topDataProperty";
constexpr std::string_view kBottomDataProperty = "http://www.w3.org/2002/07/owl#bottomDataProperty";

}  // namespace

using compiling::Compiler;
using compiling::mk;

namespace {

// True when a TBox concept (not only the ABox) mentions an individual.
bool tbox_uses_nominals(const Kb& kb) {
  std::vector<Concept> stack;
  for (const auto& t : kb.told) stack.insert(stack.end(), t.begin(), t.end());
  for (std::size_t c = 0; c < kb.told.size(); ++c) {
    if (kb.triggers_on(c) && kb.nodes[c].kind == CK::Nominal) return true;
  }
  for (const auto& t : kb.triggers) stack.push_back(t.then);
  stack.insert(stack.end(), kb.global.begin(), kb.global.end());
  stack.insert(stack.end(), kb.named_only.begin(), kb.named_only.end());
  for (const auto& [p, cs] : kb.data_domain) stack.insert(stack.end(), cs.begin(), cs.end());
  std::vector<char> seen(kb.nodes.size(), 0);
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (c >= seen.size() || seen[c]) continue;
    seen[c] = 1;
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::Nominal || n.kind == CK::NotNominal) return true;
    push_parts(n, stack);
    for (Concept t : kb.told[c]) stack.push_back(t);
  }
  return false;
}

}  // namespace

void find_interchangeable_individuals(Kb& kb) {
  kb.interchangeable.clear();
  if (!kb.uses_nominals) return;
  absl::flat_hash_set<EntityId> excluded;
  absl::flat_hash_map<EntityId, std::vector<std::uint64_t>> occurs;
  auto individual_of = [&](Concept c) -> std::optional<EntityId> {
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::Nominal || n.kind == CK::NotNominal) return n.a;
    return std::nullopt;
  };
  auto exclude_if_nominal = [&](Concept c) {
    if (auto i = individual_of(c)) excluded.insert(*i);
  };
  for (Concept c = 0; c < kb.nodes.size(); ++c) {
    const CNode& n = kb.nodes[c];
    switch (n.kind) {
      case CK::And:
      case CK::Or:
        for (Concept op : n.ops)
          if (auto i = individual_of(op)) occurs[*i].push_back(std::uint64_t{c} << 1 | (kb.nodes[op].kind == CK::NotNominal));
        break;
      case CK::Some:
      case CK::All:
      case CK::AtLeast:
      case CK::AtMost:
      case CK::AllAuto: exclude_if_nominal(n.b); break;
      default: break;
    }
    if (c < kb.told.size() && !kb.told[c].empty()) {
      exclude_if_nominal(c);
      for (Concept t : kb.told[c]) exclude_if_nominal(t);
    }
  }
  for (const auto& t : kb.triggers) {
    for (Concept c : t.conds) exclude_if_nominal(c);
    exclude_if_nominal(t.then);
  }
  for (Concept c : kb.global) exclude_if_nominal(c);
  for (const auto& alls : kb.edge_alls)
    for (Concept c : alls) exclude_if_nominal(c);
  for (Concept c : kb.named_only) exclude_if_nominal(c);
  for (const auto& [p, cs] : kb.data_domain)
    for (Concept c : cs) exclude_if_nominal(c);
  for (const auto& key : kb.keys) exclude_if_nominal(key.cls);
  for (const auto& [a, c] : kb.class_assertions) {
    excluded.insert(a);
    exclude_if_nominal(c);
  }
  for (const auto& ra : kb.role_assertions) {
    excluded.insert(ra.a);
    excluded.insert(ra.b);
  }
  for (const auto& [a, b] : kb.same) excluded.insert({a, b});
  for (const auto& [a, groups] : kb.different.groups_of) excluded.insert(a);
  std::map<std::vector<std::uint64_t>, std::vector<EntityId>> groups;
  for (auto& [i, occ] : occurs) {
    if (excluded.contains(i)) continue;
    std::sort(occ.begin(), occ.end());
    groups[occ].push_back(i);
  }
  std::uint32_t next = 0;
  for (const auto& [occ, members] : groups) {
    if (members.size() < 2) continue;
    for (EntityId i : members) kb.interchangeable[i] = next;
    ++next;
  }
}

namespace {

// Marks the compiled form whose models may miss what a composition of
// properties adds to a count or a disjointness.
void note_non_simple_properties(Kb& kb) {
  if (!kb.model_withheld.empty()) return;
  auto complex = [&](Role r) { return r < kb.role_count && kb.has_complex[r] && !kb.universal[r]; };
  for (const CNode& n : kb.nodes) {
    // (Self restrictions are noted where they are read: reflexivity makes
    // the same nodes and is fine on any property.)
    if ((n.kind == CK::AtLeast || n.kind == CK::AtMost) && complex(n.a)) {
      kb.model_withheld = kNonSimpleCountReason;
      return;
    }
  }
  for (auto [a, b] : kb.disjoint_roles) {
    if (complex(a) || complex(b)) {
      kb.model_withheld = kNonSimpleDisjointReason;
      return;
    }
  }
}

}  // namespace

namespace {

// A world that asks for an R-neighbour (∃R.X, ≥n R.X) is a D at once when
// the neighbour holds ∀S.D with R ⊑ S⁻ whatever else it holds: a global ∀,
// or one X brings with no choice (its conjuncts and told consequences). Told
// to the ∃, the D shows before the neighbour is built, after every choice
// pending elsewhere; and the world's label is whole when blocking compares
// it with others.
void tell_neighbour_conditions(Kb& kb) {
  constexpr std::size_t kMaxReach = 64;  // concepts followed from one filler
  std::vector<Concept> global_alls;
  for (Concept g : kb.global)
    if (kb.nodes[g].kind == CK::All) global_alls.push_back(g);
  absl::flat_hash_map<Concept, std::vector<Concept>> alls_of;  // filler -> the ∀ it brings
  auto alls_from = [&](Concept filler) -> const std::vector<Concept>& {
    auto [it, fresh] = alls_of.try_emplace(filler);
    if (!fresh) return it->second;
    std::vector<Concept> out = global_alls, stack{filler};
    absl::flat_hash_set<Concept> seen;
    std::vector<std::uint32_t> fired;
    while (!stack.empty() && seen.size() < kMaxReach) {
      while (!stack.empty() && seen.size() < kMaxReach) {
        const Concept c = stack.back();
        stack.pop_back();
        if (!seen.insert(c).second) continue;
        const CNode& n = kb.nodes[c];
        if (n.kind == CK::All) out.push_back(c);
        else if (n.kind == CK::And) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
        stack.insert(stack.end(), kb.told[c].begin(), kb.told[c].end());
      }
      // Triggers whose conditions all hold by now; their consequences may fire more.
      for (Concept c : seen) {
        for (std::uint32_t t : kb.triggers_of[c]) {
          const Kb::Trigger& tr = kb.triggers[t];
          if (seen.contains(tr.then) || std::find(fired.begin(), fired.end(), t) != fired.end()) continue;
          if (std::all_of(tr.conds.begin(), tr.conds.end(), [&](Concept d) { return seen.contains(d); })) {
            fired.push_back(t);
            stack.push_back(tr.then);
          }
        }
      }
    }
    it->second = std::move(out);
    return it->second;
  };
  const std::size_t count = kb.nodes.size();
  for (Concept c = 0; c < count; ++c) {
    if (core::cancelled_at(c)) return;  // compile_with marks the form cut short
    const CNode k = kb.nodes[c];
    if (k.kind != CK::Some && !(k.kind == CK::AtLeast && k.n > 0)) continue;
    if (k.a >= kb.role_count || k.a >= kb.supers.size() || kb.universal[k.a]) continue;
    const std::vector<Concept> alls = alls_from(k.b);
    for (Concept a : alls) {
      const CNode& all = kb.nodes[a];
      if (all.a >= kb.role_count || kb.universal[all.a] || !std::binary_search(kb.supers[k.a].begin(), kb.supers[k.a].end(), inv(all.a)))
        continue;
      if (std::find(kb.told[c].begin(), kb.told[c].end(), all.b) == kb.told[c].end()) kb.told[c].push_back(all.b);
    }
  }
}

// The complement of every data range the concepts from `first` on name gets
// its own store node: the datatype checks read negated ranges from it, and the
// value search splits the values into the parts the ranges cut out.
void note_data_ranges(Kb& kb, std::size_t first) {
  for (std::size_t i = first; i < kb.nodes.size(); ++i) {
    const CNode& n = kb.nodes[i];
    if (n.kind != CK::DataSome && n.kind != CK::DataAll && n.kind != CK::DataMin && n.kind != CK::DataMax) continue;
    if (n.b >= kDataTop || kb.negated_range.contains(n.b | 1u)) continue;
    const core::DeId id = core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Not{n.b >> 1});
    kb.negated_range.emplace(n.b | 1u, id);
  }
}

void note_any_value(Kb& kb) {
  if (!kb.has_data || kb.any_value_range) return;
  // Values are spelled in the datatypes the ontology knows: the value search
  // needs a spelling for numbers, truth values and times even where the
  // ontology names none (the values outside xsd:string, say).
  for (const char* iri : {"http://www.w3.org/2001/XMLSchema#decimal", "http://www.w3.org/2002/07/owl#rational",
                          "http://www.w3.org/2001/XMLSchema#double", "http://www.w3.org/2001/XMLSchema#float",
                          "http://www.w3.org/2001/XMLSchema#boolean", "http://www.w3.org/2001/XMLSchema#dateTime",
                          "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString",
                          "http://www.w3.org/2001/XMLSchema#hexBinary", "http://www.w3.org/2001/XMLSchema#anyURI"})
    if (!core::find_entity(kb.onto, iri)) (void)core::declare_entity(kb.onto, iri, core::EntityKind::Datatype);
  auto dt = core::find_entity(kb.onto, "http://www.w3.org/2001/XMLSchema#string");
  if (!dt) {
    auto declared = core::declare_entity(kb.onto, "http://www.w3.org/2001/XMLSchema#string", core::EntityKind::Datatype);
    if (declared) dt = *declared;
  }
  if (dt) kb.any_value_range = core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Datatype{*dt});
}

// Concepts a label can gain next to c: its told consequences, its parts,
// the complement of each disjunct (semantic branching) and of a count's
// filler (the choose rule). Triggers' consequences are roots of their own.
template <class Visit>
void walk_label_concepts(const Kb& kb, std::vector<Concept> stack, Visit&& visit) {
  std::vector<Concept> parts;
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (!visit(c)) continue;
    const CNode& n = kb.nodes[c];
    if (c < kb.told.size()) stack.insert(stack.end(), kb.told[c].begin(), kb.told[c].end());
    parts.clear();
    push_parts(n, parts);
    stack.insert(stack.end(), parts.begin(), parts.end());
    if (n.kind == CK::Or)
      for (Concept o : n.ops) stack.push_back(kb.neg[o]);
    if (n.kind == CK::AtLeast || n.kind == CK::AtMost) stack.push_back(kb.neg[n.b]);
  }
}

// A successor made for ∃R⁻ or ≥n R⁻ has its parent as an R-neighbour.
bool counts_parent(const Kb& kb, const CNode& n) {
  if ((n.kind != CK::Some && n.kind != CK::AtLeast) || n.a % 2 == 0 || n.a >= kb.supers.size()) return false;
  for (Role s : kb.supers[inv(n.a)])
    if (s < kb.counted_roles.size() && kb.counted_roles[s]) return true;
  return false;
}

bool only_successors_counted(Kb& kb) {
  kb.counted_roles.assign(kb.role_count, 0);
  bool ok = true;
  for (const CNode& n : kb.nodes) {
    switch (n.kind) {
      case CK::AtLeast:
      case CK::AtMost:
        if (n.a % 2 != 0) ok = false;
        if (n.a < kb.counted_roles.size()) kb.counted_roles[n.a] = 1;
        break;
      case CK::Self:
      case CK::NotSelf: ok = false; break;
      default: break;
    }
  }
  for (Role r = 0; r < kb.supers.size(); ++r)
    for (Role s : kb.supers[r])
      if ((s % 2) != (r % 2)) ok = false;
  // What labels can hold, from the axioms, the ABox and any named class or
  // its complement as a test's start.
  kb.label_reach.assign(kb.nodes.size(), 0);
  std::vector<Concept> roots = kb.global;
  for (const auto& alls : kb.edge_alls) roots.insert(roots.end(), alls.begin(), alls.end());
  roots.insert(roots.end(), kb.named_only.begin(), kb.named_only.end());
  for (const auto& [a, c] : kb.class_assertions) roots.push_back(c);
  for (const auto& [p, cs] : kb.data_domain) roots.insert(roots.end(), cs.begin(), cs.end());
  for (const Kb::Key& k : kb.keys) roots.push_back(k.cls);
  for (const Kb::Trigger& t : kb.triggers) roots.push_back(t.then);
  for (Concept c = 0; c < kb.nodes.size(); ++c) {
    const CK k = kb.nodes[c].kind;
    if (k == CK::Atom || k == CK::NotAtom || k == CK::Nominal || k == CK::NotNominal) roots.push_back(c);
  }
  walk_label_concepts(kb, std::move(roots), [&](Concept c) {
    if (kb.label_reach[c]) return false;
    kb.label_reach[c] = 1;
    if (counts_parent(kb, kb.nodes[c])) ok = false;
    return true;
  });
  return ok;
}

// Global ∀S.C over a property S with no automaton go to `edge_alls` (last:
// the passes before read them as globals). Equivalent: C reaches exactly the
// worlds an S-edge leads into, from whichever world, as the ∀ in every label
// would send it.
//
// A global ∀ through an automaton (a transitive property, say) goes there
// too when every word the automaton accepts ends in a sub-property of its
// property S: then each pair in S, a path of edges spelling such a word,
// ends with an edge that itself carries S (edges hold their properties
// closed upwards), and that edge's source holds the ∀ like every world.
// So C reaches exactly the worlds an S-edge leads into, as before; the
// automaton's states no longer sit in every label (DOLCE: ~300 of a
// world's ~320 concepts).
bool every_word_ends_below(const Kb& kb, const CNode& n) {
  if (n.a >= kb.automata.size() || n.a >= kb.aut_role.size()) return false;
  const Automaton& aut = kb.automata[n.a];
  const Role s = kb.aut_role[n.a];
  if (n.n != aut.initial || s >= kb.role_count || kb.universal[s]) return false;
  // States from which a final one is reached by ε-moves alone.
  std::vector<char> ends(aut.states, 0);
  for (std::uint32_t q = 0; q < aut.states; ++q) ends[q] = aut.final_state[q];
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t q = 0; q < aut.states; ++q)
      for (const auto& [r, q2] : aut.moves[q])
        if (r == kNone && ends[q2] && !ends[q]) ends[q] = grew = true;
  }
  for (std::uint32_t q = 0; q < aut.states; ++q)
    for (const auto& [r, q2] : aut.moves[q])
      if (r != kNone && ends[q2] && !kb.role_below(r, s)) return false;
  return true;
}

// What every world holds with no choice: the global concepts that are not
// disjunctions, and what they tell, closed; `counts` the restrictions on
// neighbours among them.
struct Held {
  std::vector<char> is;
  std::vector<Concept> counts;
  bool operator[](Concept c) const { return c < is.size() && is[c]; }
};

Held held_everywhere(const Kb& kb) {
  Held held;
  held.is.assign(kb.nodes.size(), 0);
  std::vector<Concept> stack;
  for (Concept g : kb.global)
    if (kb.nodes[g].kind != CK::Or) stack.push_back(g);
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (c >= held.is.size() || held.is[c]) continue;
    held.is[c] = 1;
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::And) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
    if ((n.kind == CK::Some || n.kind == CK::All || n.kind == CK::AtLeast || n.kind == CK::AtMost) &&
        n.a < kb.role_count && !kb.universal[n.a])
      held.counts.push_back(c);
    if (c < kb.told.size()) stack.insert(stack.end(), kb.told[c].begin(), kb.told[c].end());
  }
  return held;
}

// A restriction as "at least lo r-neighbours in `in`" or "at most hi".
struct Count {
  bool at_least;
  std::uint32_t bound;
  Concept in;
};

Count count_of(const Kb& kb, const CNode& n) {
  switch (n.kind) {
    case CK::Some: return {true, 1, n.b};
    case CK::AtLeast: return {true, n.n, n.b};
    case CK::All: return {false, 0, kb.neg[n.b]};
    default: return {false, n.n, n.b};
  }
}

// Whether an option of a disjunction can hold at no world, given what every
// world holds: its complement, or a count every world's neighbours break.
bool ruled_out(const Kb& kb, const Held& held, Concept o) {
  if (o == kBottom || held[kb.neg[o]]) return true;
  const CNode& n = kb.nodes[o];
  if (n.kind != CK::Some && n.kind != CK::All && n.kind != CK::AtLeast && n.kind != CK::AtMost) return false;
  if (n.a >= kb.role_count || kb.universal[n.a]) return false;
  const Count x = count_of(kb, n);
  if (x.at_least && x.bound == 0) return false;
  for (Concept h : held.counts) {
    const CNode& m = kb.nodes[h];
    const Count y = count_of(kb, m);
    if (x.at_least == y.at_least || (y.at_least && y.bound == 0)) continue;
    // A minimum against a maximum each world sees when it opens the choice
    // (both in its label); a universal it does not.
    if (n.kind != CK::All && m.kind != CK::All) continue;
    // At least lo r-neighbours in C against at most hi s-neighbours in D,
    // r below s: too many when C lies in D, plainly so for D = ⊤ or C = D.
    const Count& lo = x.at_least ? x : y;
    const Count& hi = x.at_least ? y : x;
    const Role lo_role = x.at_least ? n.a : m.a, hi_role = x.at_least ? m.a : n.a;
    if (hi.bound < lo.bound && kb.role_below(lo_role, hi_role) && (hi.in == kTop || hi.in == lo.in)) return true;
  }
  return false;
}

// Whether every world holds an option already through a held count: at
// least m s-neighbours in D give at least n r-neighbours in C for s ⊑ r,
// n <= m and C = ⊤ or D; at most m s-neighbours in D give at most n
// r-neighbours in C for r ⊑ s, m <= n and D = ⊤ or C.
bool implied(const Kb& kb, const Held& held, Concept o) {
  const CNode& n = kb.nodes[o];
  if (n.kind != CK::Some && n.kind != CK::All && n.kind != CK::AtLeast && n.kind != CK::AtMost) return false;
  if (n.a >= kb.role_count || kb.universal[n.a]) return false;
  const Count x = count_of(kb, n);
  for (Concept h : held.counts) {
    const CNode& m = kb.nodes[h];
    const Count y = count_of(kb, m);
    if (x.at_least != y.at_least) continue;
    if (x.at_least && y.bound >= x.bound && kb.role_below(m.a, n.a) && (x.in == kTop || x.in == y.in)) return true;
    if (!x.at_least && y.bound <= x.bound && kb.role_below(n.a, m.a) && (y.in == kTop || y.in == x.in)) return true;
  }
  return false;
}

// A disjunction's option that no world can hold is dropped, and a
// disjunction one of whose options every world holds (or a held count
// implies) is met already. Left in, each would open a choice at every world
// it reaches, refuted there a step later (∀r.⊥ where a class every world is
// in needs r-neighbours), or a choice of an option not needed. Models stay
// the same. A minimum against a held maximum stays: the engine drops it
// when it opens the choice, and dropping it here as well was measured to
// change which searches end, for the worse as often as for the better.
void drop_options_ruled_out(Kb& kb) {
  for (int round = 0; round < 8; ++round) {
    const Held held = held_everywhere(kb);
    bool changed = false;
    auto prune = [&](Concept c) -> Concept {
      if (kb.nodes[c].kind != CK::Or) return c;
      const std::vector<Concept> ops = kb.nodes[c].ops;
      std::vector<Concept> keep;
      for (Concept o : ops) {
        if (held[o] || implied(kb, held, o)) return kTop;
        if (!ruled_out(kb, held, o)) keep.push_back(o);
      }
      if (keep.size() == ops.size()) return c;
      return kb.make_or(std::move(keep));
    };
    std::vector<Concept> global;
    for (Concept g : kb.global) {
      const Concept p = prune(g);
      changed |= p != g;
      if (p != kTop) global.push_back(p);
    }
    kb.global = std::move(global);
    for (std::size_t c = 0; c < kb.told.size(); ++c) {
      bool met = false;
      for (std::size_t i = 0; i < kb.told[c].size(); ++i) {
        const Concept t = kb.told[c][i];
        const Concept p = prune(t);
        if (p == t) continue;
        kb.told[c][i] = p;
        met |= p == kTop;
        changed |= held[static_cast<Concept>(c)];
      }
      if (met) std::erase(kb.told[c], kTop);
    }
    if (!changed) return;
  }
}

void move_global_alls_to_edges(Kb& kb) {
  kb.edge_alls.assign(kb.role_count, {});
  std::vector<Concept> rest;
  for (Concept g : kb.global) {
    const CNode& n = kb.nodes[g];
    const bool simple = n.kind == CK::All && n.a < kb.role_count && !kb.universal[n.a] && kb.is_simple_all(n.a);
    if (simple || (n.kind == CK::AllAuto && every_word_ends_below(kb, n))) {
      auto& alls = kb.edge_alls[simple ? n.a : kb.aut_role[n.a]];
      if (std::find(alls.begin(), alls.end(), g) == alls.end()) alls.push_back(g);
    } else {
      rest.push_back(g);
    }
  }
  kb.global = std::move(rest);
}

std::shared_ptr<Kb> compile_with(const core::CoreOntology& ontology, bool unfold_definitions,
                                 bool existential_triggers, bool* used_existential_triggers,
                                 bool existential_markers = false) {
  auto kb = std::make_shared<Kb>();
  kb->abox_memo = std::make_shared<AboxMemo>();
  kb->label_memo = std::make_shared<LabelMemo>();
  kb->order_memo = std::make_shared<OrderMemo>();
  kb->onto = ontology;
  kb->nodes.reserve(1024);
  // Top and Bottom take ids 0 and 1.
  kb->intern(mk(CK::Top));
  kb->top_property = core::find_entity(ontology, kTopObjectProperty);
  kb->bottom_property = core::find_entity(ontology, kBottomObjectProperty);
  kb->top_data_property = core::find_entity(ontology, kTopDataProperty);
  kb->bottom_data_property = core::find_entity(ontology, kBottomDataProperty);
  kb->owl_thing = core::find_entity(ontology, kOwlThingIri);
  kb->owl_nothing = core::find_entity(ontology, kOwlNothingIri);
  kb->role_count = static_cast<std::uint32_t>(2 * ontology.entity_count() + 2);
  Compiler c(*kb, ontology);
  c.collect_roles();
  if (kb->top_property) kb->uses_universal_role = true;
  c.unfold_definitions = unfold_definitions;
  c.existential_triggers = existential_triggers;
  c.existential_markers = existential_markers;
  kb->first_marker = static_cast<EntityId>(ontology.entity_count());
  // Compiling a large ontology takes its time: a cancelled one stops at the
  // next look and is marked, so that no run (or later reader of a kept
  // copy) takes part of the axioms for the whole.
  auto cut = [&] {
    if (!core::is_cancelled()) return false;
    kb->cut_short = true;
    kb->unsupported = true;
    kb->unsupported_reason = "cancelled";
    return true;
  };
  c.told_empty = compiling::told_empty_classes(ontology, kb->owl_nothing, kb.get(), std::size_t{1} << 22);
  for (EntityId e = 0; e < c.told_empty.size(); ++e)
    if (c.told_empty[e] && !(kb->owl_nothing && e == *kb->owl_nothing)) c.tell(kb->atom(e), kBottom);
  c.compile_axioms();
  if (cut()) return kb;
  c.settle_definitions();
  *used_existential_triggers = c.used_existential_triggers;
  c.close_data_properties();
  if (cut()) return kb;
  drop_options_ruled_out(*kb);
  const auto& records = ontology.entity_registry().records;
  for (EntityId e = 0; e < records.size(); ++e) {
    const auto k = records[e].kind;
    if (k != core::EntityKind::Class && k != core::EntityKind::ClassIndividual &&
        k != core::EntityKind::ClassObjectProperty)
      continue;
    if ((kb->owl_thing && e == *kb->owl_thing) || (kb->owl_nothing && e == *kb->owl_nothing)) continue;
    kb->classes.push_back(e);
    kb->atom(e);
    kb->intern(mk(CK::NotAtom, e));
  }
  for (EntityId i : kb->individuals) kb->nominal(i);
  if (cut()) return kb;
  tell_neighbour_conditions(*kb);
  if (cut()) return kb;
  note_data_ranges(*kb, 0);
  kb->uses_nominals = tbox_uses_nominals(*kb);
  find_interchangeable_individuals(*kb);
  note_any_value(*kb);
  kb->input_size = input_size_of(ontology);
  note_non_simple_properties(*kb);
  kb->counts_successors_only = only_successors_counted(*kb);
  move_global_alls_to_edges(*kb);
  kb->maxima_over.assign(kb->role_count, {});
  for (Concept c = 0; c < kb->nodes.size(); ++c)
    if (kb->nodes[c].kind == CK::AtMost && kb->nodes[c].a < kb->role_count) kb->maxima_over[kb->nodes[c].a].push_back(c);
  kb->maxima_upto = static_cast<Concept>(kb->nodes.size());
  kb->counts_filler.assign(kb->nodes.size(), 0);
  for (Concept c = 0; c < kb->nodes.size(); ++c) {
    const CNode& n = kb->nodes[c];
    kb->counts_filler[c] = (n.kind == CK::Some || n.kind == CK::AtLeast || n.kind == CK::AtMost) && n.b != kTop &&
                           n.a < kb->role_count && !kb->universal[n.a];
  }
  return kb;
}

bool counts_neighbours(const Kb& kb) {
  return std::any_of(kb.nodes.begin(), kb.nodes.end(), [](const CNode& n) {
    return n.kind == CK::AtMost || (n.kind == CK::AtLeast && n.n > 1);
  });
}

}  // namespace

// A ⊓ ∃R.B ⊑ D as a trigger puts ∃R.B into the labels of B's predecessors:
// more concepts and more worlds whose labels differ, which costs little
// with equality blocking but under pairwise blocking (counting that may
// see a parent) has been measured to keep searches from ending. There each
// existential of such a conjunction becomes a marker atom instead (absorb.cpp;
// either way gives the same answers). Where counts
// see successors only, blocking stays by equality and the triggers spare
// a choice per definition at every world of its named conjunct.
std::shared_ptr<Kb> compile_kb(const core::CoreOntology& ontology, bool unfold_definitions) {
  bool used = false;
  auto kb = compile_with(ontology, unfold_definitions, true, &used);
  if (!kb->cut_short && used && counts_neighbours(*kb) && !kb->counts_successors_only)
    kb = compile_with(ontology, unfold_definitions, false, &used, true);
  return kb;
}

AboxParts split_abox(const Kb& kb) {
  AboxParts out;
  // Without these, no concept of the TBox tells one individual from
  // another or reaches across an unconnected gap, so concepts keep their
  // extension in a disjoint union of models. Keys compare named
  // individuals wherever they live; a withheld model proves nothing.
  if (kb.unsupported || !kb.model_withheld.empty() || kb.uses_nominals || kb.uses_universal_role ||
      !kb.keys.empty() || !kb.named_only.empty() || kb.individuals.size() < 2)
    return out;
  const std::size_t n = kb.individuals.size();
  absl::flat_hash_map<EntityId, std::uint32_t> dense;
  dense.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) dense.emplace(kb.individuals[k], k);
  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t k = 0; k < n; ++k) parent[k] = k;
  auto root = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  auto link = [&](EntityId a, EntityId b) {
    const std::uint32_t x = root(dense.at(a)), y = root(dense.at(b));
    if (x != y) parent[std::max(x, y)] = std::min(x, y);
  };
  // A class assertion names every individual of its nominals (a negative
  // property assertion, a value restriction, an enumeration).
  absl::flat_hash_map<Concept, std::vector<EntityId>> named;
  auto nominals_in = [&](Concept c) -> const std::vector<EntityId>& {
    if (auto it = named.find(c); it != named.end()) return it->second;
    std::vector<EntityId> found;
    std::vector<Concept> stack{c};
    absl::flat_hash_set<Concept> seen;
    while (!stack.empty()) {
      const Concept d = stack.back();
      stack.pop_back();
      if (!seen.insert(d).second) continue;
      const CNode& node = kb.nodes[d];
      if (node.kind == CK::Nominal || node.kind == CK::NotNominal) found.push_back(node.a);
      push_parts(node, stack);
    }
    return named.emplace(c, std::move(found)).first->second;
  };
  for (const auto& [a, c] : kb.class_assertions)
    for (EntityId b : nominals_in(c)) link(a, b);
  for (const auto& ra : kb.role_assertions) link(ra.a, ra.b);
  for (const auto& [a, b] : kb.same) link(a, b);
  for (const auto& group : kb.different.groups)
    for (std::size_t k = 1; k < group.size(); ++k) link(group[0], group[k]);
  std::vector<std::uint32_t> part_of_root(n, kNone);
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint32_t& p = part_of_root[root(k)];
    if (p == kNone) {
      p = static_cast<std::uint32_t>(out.parts.size());
      out.parts.emplace_back();
    }
    out.parts[p].individuals.push_back(kb.individuals[k]);
    out.part_of.emplace(kb.individuals[k], p);
  }
  if (out.parts.size() < 2) return AboxParts{};
  auto part = [&](EntityId a) -> AboxPart& { return out.parts[out.part_of.at(a)]; };
  for (std::uint32_t k = 0; k < kb.class_assertions.size(); ++k)
    part(kb.class_assertions[k].first).class_assertions.push_back(k);
  for (std::uint32_t k = 0; k < kb.role_assertions.size(); ++k)
    part(kb.role_assertions[k].a).role_assertions.push_back(k);
  for (std::uint32_t k = 0; k < kb.same.size(); ++k) part(kb.same[k].first).same.push_back(k);
  for (std::uint32_t k = 0; k < kb.different.groups.size(); ++k)
    if (!kb.different.groups[k].empty()) part(kb.different.groups[k][0]).different_groups.push_back(k);
  return out;
}

Concept translate_value(Kb& kb, EntityId property, const core::DataLiteral& value) {
  const std::size_t first = kb.nodes.size();
  Compiler c(kb, kb.onto);
  const Concept out = c.negative_data_value_assertion(property, c.literal(value));
  note_data_ranges(kb, first);
  note_any_value(kb);
  kb.label_memo = std::make_shared<LabelMemo>();
  return out;
}

Concept translate_all(Kb& kb, Role r, Concept filler) {
  Compiler c(kb, kb.onto);
  const Concept out = c.make_all(r, filler);
  kb.label_memo = std::make_shared<LabelMemo>();
  return out;
}

Concept translate(Kb& kb, CeId ce) {
  // A one-off translation on a private copy of the compiled form.
  Compiler c(kb, kb.onto);
  const std::size_t individuals = kb.individuals.size();
  const Concept out = c.translate(ce, 0);
  kb.label_memo = std::make_shared<LabelMemo>();
  // A nominal of a new individual changes the ABox: its memo no longer holds.
  if (kb.individuals.size() != individuals) kb.abox_memo = std::make_shared<AboxMemo>();
  // The new expression may name a grouped individual on its own.
  if (!kb.interchangeable.empty()) find_interchangeable_individuals(kb);
  // The new expression may count over a non-simple property, or an inverse.
  note_non_simple_properties(kb);
  kb.counts_successors_only = kb.counts_successors_only && only_successors_counted(kb);
  return out;
}

SeedReach reach_of_seeds(const Kb& kb, const std::vector<Concept>& seeds) {
  SeedReach out;
  std::vector<Concept> outside;
  for (Concept c : seeds)
    if (c >= kb.label_reach.size() || !kb.label_reach[c]) outside.push_back(c);
  if (outside.empty()) return out;
  out.outside = true;
  absl::flat_hash_set<Concept> seen;
  walk_label_concepts(kb, std::move(outside), [&](Concept c) {
    if ((c < kb.label_reach.size() && kb.label_reach[c]) || !seen.insert(c).second) return false;
    if (counts_parent(kb, kb.nodes[c])) out.counts_parent = true;
    return true;
  });
  return out;
}

bool reaches_nominal(const Kb& kb, const std::vector<Concept>& seeds, std::vector<char>& free) {
  free.resize(kb.nodes.size(), 0);
  std::vector<Concept> stack(seeds.begin(), seeds.end());
  stack.insert(stack.end(), kb.global.begin(), kb.global.end());
  std::vector<Concept> seen;
  bool found = false;
  auto edge_roles = [&](Role a) {
    if (a >= kb.supers.size()) return;
    for (Role s : kb.supers[a])
      for (Role t : {s, inv(s)})
        if (t < kb.edge_alls.size()) stack.insert(stack.end(), kb.edge_alls[t].begin(), kb.edge_alls[t].end());
  };
  while (!stack.empty() && !found) {
    const Concept c = stack.back();
    stack.pop_back();
    if (c >= free.size() || free[c]) continue;
    // Marked while walking; unmarked again below when a nominal turns up.
    free[c] = 1;
    seen.push_back(c);
    const CNode& n = kb.nodes[c];
    switch (n.kind) {
      case CK::Nominal:
      case CK::NotNominal: found = true; continue;
      case CK::Or:
        for (Concept o : n.ops) stack.push_back(kb.neg[o]);
        break;
      case CK::Some:
      case CK::Self: edge_roles(n.a); break;
      case CK::AtLeast:
        edge_roles(n.a);
        stack.push_back(kb.neg[n.b]);
        break;
      case CK::AtMost: stack.push_back(kb.neg[n.b]); break;
      case CK::DataSome:
      case CK::DataMin:
        if (n.a < kb.data_supers.size())
          for (EntityId p : kb.data_supers[n.a])
            if (auto it = kb.data_domain.find(p); it != kb.data_domain.end())
              stack.insert(stack.end(), it->second.begin(), it->second.end());
        break;
      default: break;
    }
    push_parts(n, stack);
    if (c < kb.told.size()) stack.insert(stack.end(), kb.told[c].begin(), kb.told[c].end());
    if (c < kb.triggers_of.size())
      for (std::uint32_t t : kb.triggers_of[c]) stack.push_back(kb.triggers[t].then);
  }
  if (found)
    for (Concept c : seen) free[c] = 0;
  return found;
}

std::uint64_t kb_fingerprint(const Kb& kb) {
  // Read off the ontology's classes and individuals, not the compiled
  // concepts: the check, its probes and a classification compile the same
  // ontology differently (definitions unfolded or not, the expressions and
  // entities a classification adds).
  std::uint64_t h = 0x6B76726E64696C31ull;
  auto mix = [&](std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
  };
  if (kb.individuals.empty()) return 0;  // nothing to search
  mix(kb.onto.axiom_store().live_count());
  mix(kb.onto.dl_store().axioms.size());
  mix(kb.classes.size());
  for (EntityId c : kb.classes) mix(c);
  mix(kb.individuals.size());
  for (EntityId i : kb.individuals) mix(i);
  for (const auto& r : kb.role_assertions) mix((std::uint64_t{r.a} << 32) | r.b);
  for (const auto& [a, b] : kb.same) mix((std::uint64_t{a} << 32) | b);
  return h == 0 || h == OrderMemo::kNoFingerprint ? 1 : h;
}

}  // namespace kavrendil::tableau::detail
