#include "tableau/kb.hpp"

#include <algorithm>
#include <map>
#include <deque>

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

CNode mk(CK kind, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t n = 0) {
  CNode c;
  c.kind = kind;
  c.a = a;
  c.b = b;
  c.n = n;
  return c;
}

}  // namespace

bool Kb::role_below(Role sub, Role sup) const {
  if (sub == sup) return true;
  if (sub >= supers.size()) return false;
  const auto& s = supers[sub];
  return std::binary_search(s.begin(), s.end(), sup);
}

Concept Kb::atom(EntityId cls) { return intern(mk(CK::Atom, cls)); }
Concept Kb::nominal(EntityId individual) { return intern(mk(CK::Nominal, individual)); }

Concept Kb::make_and(std::vector<Concept> ops) {
  CNode c = mk(CK::And);
  c.ops = std::move(ops);
  return intern(std::move(c));
}
Concept Kb::make_or(std::vector<Concept> ops) {
  CNode c = mk(CK::Or);
  c.ops = std::move(ops);
  return intern(std::move(c));
}

// Normalises, then looks up or appends; every new concept gets its complement.
Concept Kb::intern(CNode node) {
  switch (node.kind) {
    case CK::And:
    case CK::Or: {
      const bool is_and = node.kind == CK::And;
      const Concept unit = is_and ? kTop : kBottom;
      const Concept zero = is_and ? kBottom : kTop;
      std::vector<Concept> flat;
      for (Concept op : node.ops) {
        if (op == unit) continue;
        if (op == zero) return zero;
        if (nodes[op].kind == node.kind) {
          flat.insert(flat.end(), nodes[op].ops.begin(), nodes[op].ops.end());
        } else {
          flat.push_back(op);
        }
      }
      std::sort(flat.begin(), flat.end());
      flat.erase(std::unique(flat.begin(), flat.end()), flat.end());
      for (Concept op : flat) {
        if (neg[op] != op && std::binary_search(flat.begin(), flat.end(), neg[op])) return zero;
      }
      if (flat.empty()) return unit;
      if (flat.size() == 1) return flat[0];
      node.ops = std::move(flat);
      break;
    }
    case CK::AtLeast:
      if (node.n == 0) return kTop;
      if (node.b == kBottom) return kBottom;
      break;
    case CK::AtMost:
      if (node.b == kBottom) return kTop;
      break;
    case CK::Some:
      if (node.b == kBottom) return kBottom;
      break;
    case CK::All:
      if (node.b == kTop) return kTop;
      break;
    case CK::DataMin:
      if (node.n == 0) return kTop;
      break;
    default: break;
  }
  if (auto it = index.find(node); it != index.end()) return it->second;
  const Concept id = static_cast<Concept>(nodes.size());
  nodes.push_back(node);
  neg.push_back(id);  // placeholder until the complement exists
  index.emplace(node, id);
  told.emplace_back();
  triggers_of.emplace_back();
  ors_of.emplace_back();
  if (node.kind == CK::Or)
    for (Concept op : node.ops) ors_of[op].push_back(id);

  CNode comp;
  bool has_comp = true;
  switch (node.kind) {
    case CK::Top: comp = mk(CK::Bottom); break;
    case CK::Bottom: comp = mk(CK::Top); break;
    case CK::Atom: comp = mk(CK::NotAtom, node.a); break;
    case CK::NotAtom: comp = mk(CK::Atom, node.a); break;
    case CK::Nominal: comp = mk(CK::NotNominal, node.a); break;
    case CK::NotNominal: comp = mk(CK::Nominal, node.a); break;
    case CK::Self: comp = mk(CK::NotSelf, node.a); break;
    case CK::NotSelf: comp = mk(CK::Self, node.a); break;
    case CK::And:
    case CK::Or: {
      comp = mk(node.kind == CK::And ? CK::Or : CK::And);
      for (Concept op : node.ops) comp.ops.push_back(neg[op]);
      break;
    }
    case CK::Some: comp = mk(CK::All, node.a, neg[node.b]); break;
    case CK::All: comp = mk(CK::Some, node.a, neg[node.b]); break;
    case CK::AtLeast: comp = mk(CK::AtMost, node.a, node.b, node.n - 1); break;
    case CK::AtMost: comp = mk(CK::AtLeast, node.a, node.b, node.n + 1); break;
    case CK::AllAuto: {
      // Only the initial state stands for a user-level ∀; its complement is
      // the existential over the automaton's role. Inner states are never
      // negated (they are derived, not written).
      const Automaton& aut = automata[node.a];
      if (node.n == aut.initial) {
        comp = mk(CK::Some, aut_role[node.a], neg[node.b]);
      } else {
        has_comp = false;
      }
      break;
    }
    case CK::DataSome: comp = mk(CK::DataAll, node.a, node.b ^ 1u); break;
    case CK::DataAll: comp = mk(CK::DataSome, node.a, node.b ^ 1u); break;
    case CK::DataMin: comp = mk(CK::DataMax, node.a, node.b, node.n - 1); break;
    case CK::DataMax: comp = mk(CK::DataMin, node.a, node.b, node.n + 1); break;
  }
  if (has_comp) {
    const Concept c = intern(std::move(comp));
    neg[id] = c;
    neg[c] = id;
  }
  return id;
}

namespace {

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

  void collect_roles() {
    const auto& store = source.axiom_store();
    for (core::AxiomId id = 0; id < store.size(); ++id) {
      if (!store.is_live(id)) continue;
      const core::CoreAxiom& ax = store.axioms()[id];
      using K = core::AxiomKind;
      switch (ax.kind()) {
        case K::SubObjectPropertyOf: {
          const auto& a = ax.as<core::CoreAxiom::SubObjectPropertyOf>();
          add_inclusion(2 * a.sub_property, 2 * a.super_property);
          break;
        }
        case K::InverseObjectProperties: {
          const auto& a = ax.as<core::CoreAxiom::InverseObjectProperties>();
          add_inclusion(2 * a.left, 2 * a.right + 1);
          add_inclusion(2 * a.right + 1, 2 * a.left);
          break;
        }
        case K::TransitiveObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::TransitiveObjectProperty>().property;
          add_chain({r, r}, r);
          break;
        }
        case K::SymmetricObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::SymmetricObjectProperty>().property;
          add_inclusion(r, inv(r));
          break;
        }
        case K::EquivalentObjectProperties: {
          const auto& m = ax.as<core::CoreAxiom::EquivalentObjectProperties>().members;
          for (std::size_t i = 0; i + 1 < m.size(); ++i) {
            add_inclusion(2 * m[i], 2 * m[i + 1]);
            add_inclusion(2 * m[i + 1], 2 * m[i]);
          }
          break;
        }
        case K::AsymmetricObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::AsymmetricObjectProperty>().property;
          kb.disjoint_roles.push_back({r, inv(r)});
          break;
        }
        default: break;
      }
    }
    for (const core::DlAxiom& ax : source.dl_store().axioms) {
      using K = core::DlAxiom::Kind;
      switch (ax.kind()) {
        case K::SubObjectPropertyOf: {
          const auto& a = ax.as<core::DlAxiom::SubObjectPropertyOf>();
          add_inclusion(role_of(a.sub), role_of(a.sup));
          break;
        }
        case K::SubObjectPropertyChain: {
          const auto& a = ax.as<core::DlAxiom::SubObjectPropertyChain>();
          std::vector<Role> links;
          for (const auto& p : a.chain) links.push_back(role_of(p));
          add_chain(std::move(links), role_of(a.super_property));
          break;
        }
        case K::TransitiveObjectProperty: {
          const Role r = role_of(ax.as<core::DlAxiom::TransitiveObjectProperty>().property);
          add_chain({r, r}, r);
          break;
        }
        case K::SymmetricObjectProperty: {
          const Role r = role_of(ax.as<core::DlAxiom::SymmetricObjectProperty>().property);
          add_inclusion(r, inv(r));
          break;
        }
        case K::DisjointObjectProperties: {
          const auto& m = ax.as<core::DlAxiom::DisjointObjectProperties>().members;
          for (std::size_t i = 0; i < m.size(); ++i)
            for (std::size_t j = i + 1; j < m.size(); ++j) {
              if (m[i] == m[j]) {
                // A property disjoint with itself is empty.
                add_inclusion(2 * m[i].id, 2 * kb.bottom_property.value_or(m[i].id));
                if (!kb.bottom_property) note_unsupported("property disjoint with itself");
                continue;
              }
              kb.disjoint_roles.push_back({role_of(m[i]), role_of(m[j])});
            }
          break;
        }
        default: break;
      }
    }
    // Hierarchy closure by breadth-first search over the inclusion graph.
    std::vector<std::vector<Role>> up(kb.role_count);
    for (auto [a, b] : inclusions) {
      if (a < kb.role_count && b < kb.role_count) up[a].push_back(b);
    }
    kb.supers.assign(kb.role_count, {});
    std::vector<std::uint32_t> seen(kb.role_count, kNone);
    for (Role r = 0; r < kb.role_count; ++r) {
      if (up[r].empty()) {
        kb.supers[r] = {r};
        continue;
      }
      std::vector<Role> out{r};
      seen[r] = r;
      for (std::size_t i = 0; i < out.size(); ++i) {
        for (Role s : up[out[i]]) {
          if (seen[s] != r) {
            seen[s] = r;
            out.push_back(s);
          }
        }
      }
      std::sort(out.begin(), out.end());
      kb.supers[r] = std::move(out);
    }
    kb.universal.assign(kb.role_count, 0);
    kb.empty_role.assign(kb.role_count, 0);
    if (kb.top_property) {
      for (Role r : kb.supers[2 * *kb.top_property]) kb.universal[r] = 1;
      for (Role r : kb.supers[2 * *kb.top_property + 1]) kb.universal[r] = 1;
    }
    if (kb.bottom_property) {
      const Role b = 2 * *kb.bottom_property;
      for (Role r = 0; r < kb.role_count; ++r) {
        if (kb.role_below(r, b) || kb.role_below(r, b + 1)) kb.empty_role[r] = 1;
      }
    }
    // A chain into an empty property says no path follows its links: every
    // node gets ∀l1.∀l2…∀ln.⊥ with the TBox (the ∀ of a composed link follows
    // its automaton). A chain through an empty link composes nothing.
    std::erase_if(kb.chains, [&](const Kb::Chain& ch) {
      const auto empty = [&](Role r) { return r < kb.role_count && kb.empty_role[r]; };
      if (std::any_of(ch.links.begin(), ch.links.end(), empty)) return true;
      if (!empty(ch.sup)) return false;
      empty_paths.push_back(ch.links);
      return true;
    });
    kb.disjoint_with.assign(kb.role_count, {});
    std::vector<std::pair<Role, Role>> both;
    for (auto [a, b] : kb.disjoint_roles) {
      both.push_back({a, b});
      both.push_back({inv(a), inv(b)});
    }
    kb.disjoint_roles = both;
    for (auto [a, b] : both) {
      if (a >= kb.role_count || b >= kb.role_count) continue;
      kb.disjoint_with[a].push_back(b);
      kb.disjoint_with[b].push_back(a);
    }
    kb.has_complex.assign(kb.role_count, 0);
    for (const auto& ch : kb.chains) {
      if (ch.sup >= kb.role_count) continue;
      for (Role r = 0; r < kb.role_count; ++r) {
        if (!kb.has_complex[r] && kb.role_below(ch.sup, r)) kb.has_complex[r] = 1;
      }
      for (Role l : ch.links) {
        if (l < kb.role_count && (kb.universal[l] || kb.empty_role[l])) {
          note_unsupported("property chain through the top or bottom property");
        }
      }
    }
    kb.automaton_of.assign(kb.role_count, kNone);
  }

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

  std::uint32_t automaton_for(Role r) {
    if (kb.automaton_of[r] != kNone) return kb.automaton_of[r];
    AutBuild b{kb, {}, {}, false};
    const std::uint32_t start = b.state();
    const std::uint32_t end = b.state();
    b.aut.initial = start;
    b.aut.final_state[end] = 1;
    b.build(r, start, end, 0);
    if (b.bad) note_unsupported("role inclusions that are not regular");
    kb.automaton_of[r] = static_cast<std::uint32_t>(kb.automata.size());
    kb.automata.push_back(std::move(b.aut));
    kb.aut_role.push_back(r);
    return kb.automaton_of[r];
  }

  Concept make_all(Role r, Concept filler) {
    if (r < kb.role_count && kb.empty_role[r]) return kTop;
    if (filler == kTop) return kTop;
    if (r < kb.role_count && kb.has_complex[r] && !kb.universal[r]) {
      const std::uint32_t a = automaton_for(r);
      // Every state's concept exists before any run (the compiled form is read only then).
      Concept init = kNone;
      for (std::uint32_t q = 0; q < kb.automata[a].states; ++q) {
        const Concept c = kb.intern(mk(CK::AllAuto, a, filler, q));
        if (q == kb.automata[a].initial) init = c;
      }
      return init;
    }
    return kb.intern(mk(CK::All, r, filler));
  }

  Concept make_some(Role r, Concept filler) {
    if (r < kb.role_count && kb.empty_role[r]) return kBottom;
    // Over a property others compose into, the complement (a disjunction's
    // ¬C, a failed branch's negation) must be the ∀ that follows composed
    // edges too: built first, it is the one stored as the complement.
    if (r < kb.role_count && kb.has_complex[r] && !kb.universal[r]) return kb.neg[make_all(r, kb.neg[filler])];
    return kb.intern(mk(CK::Some, r, filler));
  }

  void check_role(Role r) {
    if (r >= kb.role_count) note_unsupported("unknown property id");
  }

  std::uint32_t data_range(core::DeId d, bool complemented) {
    if (!kb.has_data) {
      // Any datatype a range names may be defined by one of these.
      for (const auto& axiom : kb.onto.dl_store().axioms)
        if (const auto* def = axiom.get_if<core::DlAxiom::DatatypeDefinition>()) check_facets(def->range);
    }
    kb.has_data = true;
    check_facets(d);
    return d * 2 + (complemented ? 1u : 0u);
  }

  // A facet outside the datatype map leaves the values of its range open:
  // no answer over them could be trusted, so the run is refused by name.
  absl::flat_hash_set<core::DeId> facets_checked;
  void check_facets(core::DeId d) {
    const auto& exprs = kb.onto.dl_store().data_exprs;
    std::vector<core::DeId> todo{d};
    while (!todo.empty()) {
      const core::DeId id = todo.back();
      todo.pop_back();
      if (id >= exprs.size() || !facets_checked.insert(id).second) continue;
      const core::DataExpr& e = exprs[id];
      if (const auto* f = e.get_if<core::DataExpr::Facet>()) {
        if (!core::is_owl_facet(f->facet_iri)) note_unsupported(std::string(kUnknownFacetReason) + f->facet_iri);
        auto datatype = core::facet_base_datatype_iri(kb.onto, id);
        if (datatype && core::facet_misfits_datatype(f->facet_iri, *datatype))
          note_unsupported(std::string(kUnknownFacetReason) + f->facet_iri + " on " + std::string(*datatype));
        todo.push_back(f->base);
      } else if (const auto* n = e.get_if<core::DataExpr::Not>()) {
        todo.push_back(n->operand);
      } else if (const auto* a = e.get_if<core::DataExpr::And>()) {
        todo.insert(todo.end(), a->operands.begin(), a->operands.end());
      } else if (const auto* o = e.get_if<core::DataExpr::Or>()) {
        todo.insert(todo.end(), o->operands.begin(), o->operands.end());
      }
    }
  }

  // ---- class expressions
  Concept translate(CeId ce, int depth) {
    const auto& exprs = kb.onto.dl_store().expressions;
    if (ce >= exprs.size()) {
      note_unsupported("class expression id outside the store");
      return kTop;
    }
    if (ce < kb.ce_map.size() && kb.ce_map[ce] != kNone) return kb.ce_map[ce];
    if (depth > 2000) {
      note_unsupported("class expression nested too deeply");
      return kTop;
    }
    const core::ClassExpr expr = exprs[ce];  // copy: interning below may grow the store
    using K = core::ClassExpr::Kind;
    Concept out = kTop;
    switch (expr.kind()) {
      case K::Top: out = kTop; break;
      case K::Bottom: out = kBottom; break;
      case K::Atomic: out = atom_of(expr.as<core::ClassExpr::Atomic>().cls); break;
      case K::Not: out = kb.neg[translate(expr.as<core::ClassExpr::Not>().operand, depth + 1)]; break;
      case K::And:
      case K::Or: {
        const auto& ops = expr.kind() == K::And ? expr.as<core::ClassExpr::And>().operands
                                                : expr.as<core::ClassExpr::Or>().operands;
        std::vector<Concept> cs;
        for (CeId op : ops) cs.push_back(translate(op, depth + 1));
        out = expr.kind() == K::And ? kb.make_and(std::move(cs)) : kb.make_or(std::move(cs));
        break;
      }
      case K::Some: {
        const auto& e = expr.as<core::ClassExpr::Some>();
        const Role r = role_of(e.property);
        check_role(r);
        out = make_some(r, translate(e.filler, depth + 1));
        break;
      }
      case K::All: {
        const auto& e = expr.as<core::ClassExpr::All>();
        const Role r = role_of(e.property);
        check_role(r);
        out = make_all(r, translate(e.filler, depth + 1));
        break;
      }
      case K::OneOf: {
        std::vector<Concept> cs;
        for (EntityId i : expr.as<core::ClassExpr::OneOf>().individuals) cs.push_back(nominal_of(i));
        out = kb.make_or(std::move(cs));
        break;
      }
      case K::HasValue: {
        const auto& e = expr.as<core::ClassExpr::HasValue>();
        const Role r = role_of(e.property);
        check_role(r);
        out = make_some(r, nominal_of(e.individual));
        break;
      }
      case K::HasSelf: {
        const Role r = 2 * expr.as<core::ClassExpr::HasSelf>().property;
        check_role(r);
        if (r < kb.role_count && kb.empty_role[r]) {
          out = kBottom;
        } else if (r < kb.role_count && kb.universal[r]) {
          out = kTop;  // every element is related to itself by the top property
        } else {
          note_self(r);
          out = kb.intern(mk(CK::Self, r));
        }
        break;
      }
      case K::MinCardinality:
      case K::MaxCardinality:
      case K::ExactCardinality: {
        std::uint32_t n = 0;
        PropExpr p;
        std::optional<CeId> f;
        if (const auto* e = expr.get_if<core::ClassExpr::MinCardinality>()) { n = e->n; p = e->property; f = e->filler; }
        if (const auto* e = expr.get_if<core::ClassExpr::MaxCardinality>()) { n = e->n; p = e->property; f = e->filler; }
        if (const auto* e = expr.get_if<core::ClassExpr::ExactCardinality>()) { n = e->n; p = e->property; f = e->filler; }
        const Role r = role_of(p);
        check_role(r);
        const Concept filler = f ? translate(*f, depth + 1) : kTop;
        const bool empty = r < kb.role_count && kb.empty_role[r];
        auto at_least = [&]() -> Concept {
          if (n == 0) return kTop;
          if (empty) return kBottom;
          return kb.intern(mk(CK::AtLeast, r, filler, n));
        };
        auto at_most = [&]() -> Concept {
          if (empty) return kTop;
          if (n == 0) return make_all(r, kb.neg[filler]);
          return kb.intern(mk(CK::AtMost, r, filler, n));
        };
        if (expr.kind() == K::MinCardinality) out = at_least();
        else if (expr.kind() == K::MaxCardinality) out = at_most();
        else out = kb.make_and({at_least(), at_most()});
        break;
      }
      case K::DataAll: {
        const auto& e = expr.as<core::ClassExpr::DataAll>();
        out = data_concept(CK::DataAll, e.property, data_range(e.range, false), 0);
        break;
      }
      case K::DataSome: {
        const auto& e = expr.as<core::ClassExpr::DataSome>();
        out = data_concept(CK::DataSome, e.property, data_range(e.range, false), 0);
        break;
      }
      case K::DataHasValue: {
        const auto& e = expr.as<core::ClassExpr::DataHasValue>();
        out = data_concept(CK::DataSome, e.property, data_range(e.value, false), 0);
        break;
      }
      case K::DataMinCardinality:
      case K::DataMaxCardinality:
      case K::DataExactCardinality: {
        std::uint32_t n = 0;
        EntityId p = 0;
        std::optional<core::DeId> f;
        if (const auto* e = expr.get_if<core::ClassExpr::DataMinCardinality>()) { n = e->n; p = e->property; f = e->range; }
        if (const auto* e = expr.get_if<core::ClassExpr::DataMaxCardinality>()) { n = e->n; p = e->property; f = e->range; }
        if (const auto* e = expr.get_if<core::ClassExpr::DataExactCardinality>()) { n = e->n; p = e->property; f = e->range; }
        kb.has_data = true;
        const std::uint32_t range = f ? data_range(*f, false) : kDataTop;
        const Concept lo = n == 0 ? kTop : data_concept(CK::DataMin, p, range, n);
        const Concept hi = data_concept(CK::DataMax, p, range, n);
        if (expr.kind() == K::DataMinCardinality) out = lo;
        else if (expr.kind() == K::DataMaxCardinality) out = hi;
        else out = kb.make_and({lo, hi});
        break;
      }
    }
    if (kb.ce_map.size() <= ce) kb.ce_map.resize(ce + 1, kNone);
    kb.ce_map[ce] = out;
    return out;
  }

  Concept data_concept(CK kind, EntityId p, std::uint32_t range, std::uint32_t n) {
    kb.has_data = true;
    if (kb.bottom_data_property && p == *kb.bottom_data_property) {
      if (kind == CK::DataSome || kind == CK::DataMin) return kBottom;
      return kTop;
    }
    if (kind == CK::DataAll && range == kDataTop) return kTop;
    return kb.intern(mk(kind, p, range, n));
  }

  Concept atom_of(EntityId cls) {
    if (kb.owl_thing && cls == *kb.owl_thing) return kTop;
    if (kb.owl_nothing && cls == *kb.owl_nothing) return kBottom;
    return kb.atom(cls);
  }
  Concept nominal_of(EntityId individual) {
    note_individual(individual);
    return kb.nominal(individual);
  }
  bool in_abox = false;
  void note_individual(EntityId i) {
    if (kb.individual_set.insert(i).second) kb.individuals.push_back(i);
  }

  // ---- absorption of C ⊑ D
  // Whether absorb(c, ·) ends in a told consequence rather than in a
  // disjunction every world carries.
  bool absorbable(Concept c, int depth = 0) const {
    if (depth > 64) return false;
    const CNode& node = kb.nodes[c];
    switch (node.kind) {
      case CK::Atom:
      case CK::Nominal: return true;
      case CK::Or:
        return std::all_of(node.ops.begin(), node.ops.end(), [&](Concept o) { return absorbable(o, depth + 1); });
      case CK::And:
        for (Concept op : node.ops) {
          const CK k = kb.nodes[op].kind;
          if (k == CK::Atom || k == CK::Nominal) return true;
        }
        for (Concept op : node.ops)
          if (kb.nodes[op].kind == CK::Some) return absorbable(kb.nodes[op].b, depth + 1);
        for (Concept op : node.ops)
          if (kb.nodes[op].kind == CK::AtLeast && kb.nodes[op].n > 0) return absorbable(kb.nodes[op].b, depth + 1);
        return false;
      case CK::Some: return absorbable(node.b, depth + 1);
      case CK::AtLeast: return node.n > 0 && absorbable(node.b, depth + 1);
      default: return false;
    }
  }
  void absorb(Concept c, Concept d, int depth = 0) {
    if (d == kTop || c == kBottom) return;
    const CNode node = kb.nodes[c];
    if (depth > 64) {
      kb.global.push_back(kb.make_or({kb.neg[c], d}));
      return;
    }
    switch (node.kind) {
      case CK::Top: kb.global.push_back(d); return;
      case CK::Atom:
      case CK::Nominal: tell(c, d); return;
      case CK::Or:
        for (Concept op : node.ops) absorb(op, d, depth + 1);
        return;
      case CK::And: {
        // Two or more named conjuncts: a world holding them all gets the
        // rest's test with no choice, instead of a disjunction on every
        // world holding one of them.
        std::vector<Concept> names, rest;
        for (Concept op : node.ops) {
          const CK k = kb.nodes[op].kind;
          (k == CK::Atom || k == CK::Nominal ? names : rest).push_back(op);
        }
        if (!names.empty() && existential_triggers) {
          // A ⊓ ∃R.B ⊑ D: an R-neighbour in B tells its predecessor ∃R.B
          // (B ⊑ ∀R⁻.∃R.B holds in every model), and A with ∃R.B brings
          // D with no choice, where A ⊑ ¬∃R.B ⊔ D would branch at every A.
          for (std::size_t i = 0; i < rest.size(); ++i) {
            const CNode s = kb.nodes[rest[i]];
            if (s.kind != CK::Some || !absorbable(s.b, depth + 1)) continue;
            names.push_back(rest[i]);
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            absorb(s.b, make_all(inv(s.a), names.back()), depth + 1);
            used_existential_triggers = true;
            break;
          }
        }
        if (names.size() > 1) {
          const Concept r = kb.make_and(std::move(rest));
          trigger(std::move(names), kb.make_or({kb.neg[r], d}));
          return;
        }
        // A named conjunct takes the rest as a disjunction (lazy unfolding).
        for (Concept op : node.ops) {
          const CK k = kb.nodes[op].kind;
          if (k == CK::Atom || k == CK::Nominal) {
            std::vector<Concept> rest;
            for (Concept o : node.ops) {
              if (o != op) rest.push_back(o);
            }
            const Concept r = kb.make_and(std::move(rest));
            const Concept consequence = kb.make_or({kb.neg[r], d});
            tell(op, consequence);
            return;
          }
        }
        for (Concept op : node.ops) {
          if (kb.nodes[op].kind == CK::Some) {
            std::vector<Concept> rest;
            for (Concept o : node.ops) {
              if (o != op) rest.push_back(o);
            }
            const Concept r = kb.make_and(std::move(rest));
            const CNode s = kb.nodes[op];
            const Concept rest_or_d = kb.make_or({kb.neg[r], d});
            absorb(s.b, make_all(inv(s.a), rest_or_d), depth + 1);
            return;
          }
        }
        // A minimum needs a successor in its filler too; that successor
        // carries the test back (the minimum itself stays in the condition
        // when it asks for more than one), so the disjunction reaches only
        // worlds with such a neighbour instead of every world.
        for (Concept op : node.ops) {
          const CNode s = kb.nodes[op];
          if (s.kind != CK::AtLeast || s.n == 0) continue;
          std::vector<Concept> rest;
          for (Concept o : node.ops) {
            if (o != op || s.n > 1) rest.push_back(o);
          }
          const Concept r = kb.make_and(std::move(rest));
          absorb(s.b, make_all(inv(s.a), kb.make_or({kb.neg[r], d})), depth + 1);
          return;
        }
        break;
      }
      case CK::Some:
        // ∃R.X ⊑ D  ⇔  X ⊑ ∀R⁻.D
        if (!absorbable(node.b)) break;
        absorb(node.b, make_all(inv(node.a), d), depth + 1);
        return;
      case CK::DataSome:
      case CK::DataMin:
        // A world with a value of p is in d: p's domain, which the engine
        // adds where a data concept gives the world its values.
        if (node.b == kDataTop && (node.kind == CK::DataSome || node.n == 1) &&
            !(kb.top_data_property && node.a == *kb.top_data_property)) {
          kb.data_domain[node.a].push_back(d);
          return;
        }
        break;
      case CK::AtLeast:
        if (node.n == 1) {
          absorb(node.b, make_all(inv(node.a), d), depth + 1);
          return;
        }
        // ≥n R.X ⊑ D: an R-neighbour in X asks ¬(≥n R.X) ⊔ D back.
        if (node.n > 1) {
          absorb(node.b, make_all(inv(node.a), kb.make_or({kb.neg[c], d})), depth + 1);
          return;
        }
        break;
      default: break;
    }
    kb.global.push_back(kb.make_or({kb.neg[c], d}));
  }

  // Every told consequence goes through here, so that the names an
  // absorption makes triggers are known (told_log) while definitions settle.
  std::vector<Concept> told_log;
  bool existential_triggers = true;
  bool used_existential_triggers = false;
  void tell(Concept c, Concept d) {
    kb.told[c].push_back(d);
    told_log.push_back(c);
  }
  void trigger(std::vector<Concept> conds, Concept d) {
    const auto id = static_cast<std::uint32_t>(kb.triggers.size());
    for (Concept c : conds) {
      kb.triggers_of[c].push_back(id);
      told_log.push_back(c);
    }
    kb.triggers.push_back({std::move(conds), d});
  }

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
  bool defer_definition(const std::vector<Concept>& m) {
    if (!unfold_definitions || m.size() != 2) return false;
    const bool a0 = kb.nodes[m[0]].kind == CK::Atom, a1 = kb.nodes[m[1]].kind == CK::Atom;
    if (a0 == a1 || !negates_cleanly(m[a0 ? 1 : 0]) || many_nominals(m[a0 ? 1 : 0])) return false;
    definitions.push_back(a0 ? Definition{m[0], m[1], true} : Definition{m[1], m[0], false});
    return true;
  }

  void settle_definitions() {
    if (definitions.empty()) return;
    // name -> its first definition; a further one A ≡ Dk then reads
    // D1 ⊑ Dk and Dk ⊑ A (together with A ≡ D1 the same as A ≡ Dk).
    absl::flat_hash_map<Concept, std::size_t> of_name;
    std::vector<std::vector<std::size_t>> more(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      auto [it, fresh] = of_name.try_emplace(definitions[i].name, i);
      if (!fresh) more[it->second].push_back(i);
    }
    std::vector<char> rejected(definitions.size(), 0);
    std::vector<std::size_t> queue;
    auto reject = [&](std::size_t i) {
      if (!rejected[i]) {
        rejected[i] = 1;
        queue.push_back(i);
      }
    };
    // Absorbing makes names triggers: their definitions go.
    auto absorbed = [&](Concept own) {
      for (Concept c : told_log)
        if (auto it = of_name.find(c); it != of_name.end() && c != own) reject(it->second);
      told_log.clear();
    };
    auto first = [&](std::size_t i) { return of_name.at(definitions[i].name) == i; };
    told_log.clear();
    for (std::size_t i = 0; i < definitions.size(); ++i)
      if (first(i) && kb.triggers_on(definitions[i].name)) reject(i);
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      if (!first(i) || rejected[i]) continue;
      for (std::size_t k : more[i]) {
        subsume(definitions[i].body, definitions[k].body);
        subsume(definitions[k].body, definitions[i].name);
      }
    }
    absorbed(kNone);
    // A rejected definition is absorbed as usual, each of its axioms as it
    // came (rewritten further ones, already absorbed, are entailed anyway).
    auto drain = [&] {
      while (!queue.empty()) {
        const std::size_t i = queue.back();
        queue.pop_back();
        const Definition d = definitions[i];
        for (std::size_t k : more[i]) {
          const Definition& e = definitions[k];
          equivalent(e.name_first ? std::vector<Concept>{e.name, e.body} : std::vector<Concept>{e.body, e.name});
        }
        equivalent(d.name_first ? std::vector<Concept>{d.name, d.body} : std::vector<Concept>{d.body, d.name});
        absorbed(d.name);
      }
    };
    drain();
    // Names whose definitions lead back to themselves: peel the acyclic part
    // from the names that use no other kept name; what is left is rejected.
    std::vector<std::vector<std::size_t>> users(definitions.size());
    std::vector<std::uint32_t> uses(definitions.size(), 0);
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      if (!first(i) || rejected[i]) continue;
      for (Concept a : names_in(definitions[i].body)) {
        auto it = of_name.find(a);
        if (it == of_name.end() || rejected[it->second]) continue;
        users[it->second].push_back(i);
        ++uses[i];
      }
    }
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < definitions.size(); ++i)
      if (first(i) && !rejected[i] && uses[i] == 0) ready.push_back(i);
    std::vector<char> acyclic(definitions.size(), 0);
    while (!ready.empty()) {
      const std::size_t i = ready.back();
      ready.pop_back();
      acyclic[i] = 1;
      for (std::size_t u : users[i])
        if (--uses[u] == 0) ready.push_back(u);
    }
    for (std::size_t i = 0; i < definitions.size(); ++i)
      if (first(i) && !acyclic[i]) reject(i);
    drain();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      if (!first(i) || rejected[i]) continue;
      const Definition& d = definitions[i];
      tell(d.name, d.body);
      tell(kb.neg[d.name], kb.neg[d.body]);
      kb.unfolded.insert(kb.nodes[d.name].a);
    }
  }

  // Whether `body` and every part of it have a stored complement (inner
  // automaton states have none), so that ¬A can bring ¬D.
  bool negates_cleanly(Concept body) const {
    std::vector<Concept> stack{body};
    absl::flat_hash_set<Concept> seen;
    while (!stack.empty()) {
      const Concept c = stack.back();
      stack.pop_back();
      if (!seen.insert(c).second) continue;
      if (kb.neg[c] == c) return false;
      const CNode& n = kb.nodes[c];
      if (n.kind == CK::And || n.kind == CK::Or) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
    }
    return true;
  }

  // Whether `body` names many individuals: unfolded, its complement would
  // put one negated nominal per member into every world that is not in the
  // class, where absorbed the members' worlds simply get the name.
  bool many_nominals(Concept body) const {
    constexpr std::size_t kMany = 64;
    std::vector<Concept> stack{body};
    absl::flat_hash_set<Concept> seen;
    std::size_t count = 0;
    while (!stack.empty()) {
      const Concept c = stack.back();
      stack.pop_back();
      if (!seen.insert(c).second) continue;
      const CNode& n = kb.nodes[c];
      if (n.kind == CK::Nominal && ++count > kMany) return true;
      if (n.kind == CK::And || n.kind == CK::Or) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
    }
    return false;
  }

  // The named classes an expression mentions (positively or negatively).
  std::vector<Concept> names_in(Concept root) const {
    std::vector<Concept> out, stack{root};
    absl::flat_hash_set<Concept> seen;
    while (!stack.empty()) {
      const Concept c = stack.back();
      stack.pop_back();
      if (!seen.insert(c).second) continue;
      const CNode& n = kb.nodes[c];
      if (n.kind == CK::Atom) out.push_back(c);
      else if (n.kind == CK::NotAtom) out.push_back(kb.neg[c]);
      else push_parts(n, stack);
    }
    return out;
  }

  void subsume(Concept c, Concept d) { absorb(c, d); }
  void equivalent(const std::vector<Concept>& members) {
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = 0; j < members.size(); ++j)
        if (i != j && (j == i + 1 || (i + 1 == members.size() && j == 0))) subsume(members[i], members[j]);
  }
  void disjoint(const std::vector<Concept>& members) {
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j) subsume(members[i], kb.neg[members[j]]);
  }

  EntityId datatype_entity(const std::string& iri) {
    if (auto e = core::find_entity(kb.onto, iri)) return *e;
    auto declared = core::declare_entity(kb.onto, iri, core::EntityKind::Datatype);
    if (!declared) {
      note_unsupported("literal datatype cannot be registered");
      return 0;
    }
    return *declared;
  }
  core::DeId literal(const core::DataLiteral& lit) {
    const EntityId dt = datatype_entity(lit.datatype);
    return core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Literal{lit.lexical, dt});
  }
  // An asserted value outside its datatype ("abc"^^xsd:integer) names no data
  // value: the individual told to have it, or not to have it, cannot exist
  // (as on the rule road, where such a literal refutes the whole graph).
  bool ill_typed_value(core::DeId value) {
    const auto& exprs = kb.onto.dl_store().data_exprs;
    if (value < exprs.size()) {
      if (const auto* lit = exprs[value].get_if<core::DataExpr::Literal>()) {
        if (!values_) values_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
        return values_->ill_typed(datatype::literal_value_of(*lit));
      }
    }
    return false;
  }
  Concept data_value_assertion(EntityId property, core::DeId value) {
    if (ill_typed_value(value)) return kBottom;
    return data_concept(CK::DataSome, property, data_range(value, false), 0);
  }
  Concept negative_data_value_assertion(EntityId property, core::DeId value) {
    if (ill_typed_value(value)) return kBottom;
    return data_concept(CK::DataAll, property, data_range(value, true), 0);
  }
  std::unique_ptr<datatype::DatatypeContext> values_;

  void compile_axioms() {
    for (const auto& links : empty_paths) {
      Concept c = kBottom;
      for (auto it = links.rbegin(); it != links.rend(); ++it) c = make_all(*it, c);
      kb.global.push_back(c);
    }
    const auto& store = source.axiom_store();
    using K = core::AxiomKind;
    for (core::AxiomId id = 0; id < store.size(); ++id) {
      if (!store.is_live(id)) continue;
      const core::CoreAxiom& ax = store.axioms()[id];
      switch (ax.kind()) {
        case K::SubClassOf: {
          const auto& a = ax.as<core::CoreAxiom::SubClassOf>();
          subsume(atom_of(a.subclass), atom_of(a.superclass));
          break;
        }
        case K::EquivalentClasses: {
          std::vector<Concept> m;
          for (EntityId e : ax.as<core::CoreAxiom::EquivalentClasses>().members) m.push_back(atom_of(e));
          equivalent(m);
          break;
        }
        case K::DisjointClasses: {
          std::vector<Concept> m;
          for (EntityId e : ax.as<core::CoreAxiom::DisjointClasses>().members) m.push_back(atom_of(e));
          disjoint(m);
          break;
        }
        case K::ObjectPropertyDomain: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyDomain>();
          kb.global.push_back(make_all(2 * a.property + 1, atom_of(a.domain)));
          break;
        }
        case K::ObjectPropertyRange: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyRange>();
          kb.global.push_back(make_all(2 * a.property, atom_of(a.range)));
          break;
        }
        case K::SubClassOfExistential: {
          const auto& a = ax.as<core::CoreAxiom::SubClassOfExistential>();
          subsume(atom_of(a.subclass), make_some(2 * a.property, atom_of(a.filler)));
          break;
        }
        case K::ReflexiveObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::ReflexiveObjectProperty>().property;
          if (!kb.universal[r]) kb.global.push_back(kb.empty_role[r] ? kBottom : kb.intern(mk(CK::Self, r)));
          break;
        }
        case K::FunctionalObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::FunctionalObjectProperty>().property;
          if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
          break;
        }
        case K::InverseFunctionalObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::InverseFunctionalObjectProperty>().property + 1;
          if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
          break;
        }
        case K::IrreflexiveObjectProperty: {
          const Role r = 2 * ax.as<core::CoreAxiom::IrreflexiveObjectProperty>().property;
          if (kb.universal[r]) kb.global.push_back(kBottom);
          else if (!kb.empty_role[r]) {
            note_self(r);
            kb.global.push_back(kb.intern(mk(CK::NotSelf, r)));
          }
          break;
        }
        case K::AsymmetricObjectProperty:
          if (kb.universal[2 * ax.as<core::CoreAxiom::AsymmetricObjectProperty>().property]) kb.global.push_back(kBottom);
          break;
        case K::ClassAssertion: {
          const auto& a = ax.as<core::CoreAxiom::ClassAssertion>();
          abox_class(a.individual, atom_of(a.cls));
          break;
        }
        case K::ObjectPropertyAssertion: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyAssertion>();
          abox_role(a.subject, 2 * a.property, a.object);
          break;
        }
        case K::NegativeObjectPropertyAssertion: {
          const auto& a = ax.as<core::CoreAxiom::NegativeObjectPropertyAssertion>();
          negative_role(a.subject, 2 * a.property, a.object);
          break;
        }
        case K::DataPropertyAssertion: {
          const auto& a = ax.as<core::CoreAxiom::DataPropertyAssertion>();
          abox_class(a.individual, data_value_assertion(a.property, literal(a.value)));
          break;
        }
        case K::NegativeDataPropertyAssertion: {
          const auto& a = ax.as<core::CoreAxiom::NegativeDataPropertyAssertion>();
          abox_class(a.individual, negative_data_value_assertion(a.property, literal(a.value)));
          break;
        }
        case K::SameIndividual: {
          const auto& m = ax.as<core::CoreAxiom::SameIndividual>().members;
          for (std::size_t i = 1; i < m.size(); ++i) abox_same(m[0], m[i]);
          break;
        }
        case K::DifferentIndividuals: {
          const auto& m = ax.as<core::CoreAxiom::DifferentIndividuals>().members;
          abox_different(m);
          break;
        }
        default: break;  // role axioms were read with the hierarchy
      }
    }
    const std::size_t dl_count = source.dl_store().axioms.size();
    for (std::size_t i = 0; i < dl_count; ++i) {
      const core::DlAxiom ax = source.dl_store().axioms[i];
      using D = core::DlAxiom::Kind;
      switch (ax.kind()) {
        case D::SubClassOf: {
          const auto& a = ax.as<core::DlAxiom::SubClassOf>();
          subsume(translate(a.sub, 0), translate(a.sup, 0));
          break;
        }
        case D::EquivalentClasses: {
          std::vector<Concept> m;
          for (CeId c : ax.as<core::DlAxiom::EquivalentClasses>().members) m.push_back(translate(c, 0));
          if (!defer_definition(m)) equivalent(m);
          break;
        }
        case D::DisjointClasses: {
          std::vector<Concept> m;
          for (CeId c : ax.as<core::DlAxiom::DisjointClasses>().members) m.push_back(translate(c, 0));
          disjoint(m);
          break;
        }
        case D::ObjectPropertyDomain: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyDomain>();
          kb.global.push_back(make_all(2 * a.property + 1, translate(a.domain, 0)));
          break;
        }
        case D::ObjectPropertyRange: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyRange>();
          kb.global.push_back(make_all(2 * a.property, translate(a.range, 0)));
          break;
        }
        case D::HasKey: {
          const auto& a = ax.as<core::DlAxiom::HasKey>();
          Kb::Key key;
          key.cls = translate(a.cls, 0);
          for (const PropExpr& pe : a.object_properties) {
            const Role p = role_of(pe);
            key.object_props.push_back(p);
            // A non-simple key property is read along its automaton's paths.
            if (p < kb.role_count && kb.has_complex[p] && !kb.universal[p]) automaton_for(p);
          }
          key.data_props = a.data_properties;
          if (!key.data_props.empty()) kb.has_data = true;
          // Key membership is decided for every named individual.
          kb.named_only.push_back(kb.make_or({key.cls, kb.neg[key.cls]}));
          kb.keys.push_back(std::move(key));
          break;
        }
        case D::ClassAssertion: {
          const auto& a = ax.as<core::DlAxiom::ClassAssertion>();
          in_abox = true;
          const Concept c = translate(a.cls, 0);
          in_abox = false;
          abox_class(a.individual, c);
          break;
        }
        case D::DataPropertyDomain: {
          const auto& a = ax.as<core::DlAxiom::DataPropertyDomain>();
          kb.has_data = true;
          kb.data_domain[a.property].push_back(translate(a.domain, 0));
          break;
        }
        case D::DataPropertyRange: {
          const auto& a = ax.as<core::DlAxiom::DataPropertyRange>();
          kb.global.push_back(data_concept(CK::DataAll, a.property, data_range(a.range, false), 0));
          break;
        }
        case D::SubDataPropertyOf: {
          const auto& a = ax.as<core::DlAxiom::SubDataPropertyOf>();
          data_inclusions.push_back({a.sub, a.sup});
          break;
        }
        case D::EquivalentDataProperties: {
          const auto& m = ax.as<core::DlAxiom::EquivalentDataProperties>().members;
          for (std::size_t k = 0; k + 1 < m.size(); ++k) {
            data_inclusions.push_back({m[k], m[k + 1]});
            data_inclusions.push_back({m[k + 1], m[k]});
          }
          break;
        }
        case D::DisjointDataProperties: {
          const auto& m = ax.as<core::DlAxiom::DisjointDataProperties>().members;
          kb.has_data = true;
          for (std::size_t x = 0; x < m.size(); ++x)
            for (std::size_t y = x + 1; y < m.size(); ++y) kb.disjoint_data.push_back({m[x], m[y]});
          break;
        }
        case D::FunctionalDataProperty: {
          kb.global.push_back(
              data_concept(CK::DataMax, ax.as<core::DlAxiom::FunctionalDataProperty>().property, kDataTop, 1));
          break;
        }
        case D::DataPropertyAssertion: {
          const auto& a = ax.as<core::DlAxiom::DataPropertyAssertion>();
          abox_class(a.subject, data_value_assertion(a.property, a.value));
          break;
        }
        case D::NegativeDataPropertyAssertion: {
          const auto& a = ax.as<core::DlAxiom::NegativeDataPropertyAssertion>();
          abox_class(a.subject, negative_data_value_assertion(a.property, a.value));
          break;
        }
        case D::NegativeObjectPropertyAssertion: {
          const auto& a = ax.as<core::DlAxiom::NegativeObjectPropertyAssertion>();
          negative_role(a.subject, 2 * a.property, a.object);
          break;
        }
        case D::ObjectPropertyAssertion: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyAssertion>();
          abox_role(a.subject, role_of(a.property), a.object);
          break;
        }
        case D::DatatypeDefinition: kb.has_data = true; break;
        case D::SameIndividual: {
          const auto& m = ax.as<core::DlAxiom::SameIndividual>().members;
          for (std::size_t k = 1; k < m.size(); ++k) abox_same(m[0], m[k]);
          break;
        }
        case D::DifferentIndividuals: abox_different(ax.as<core::DlAxiom::DifferentIndividuals>().members); break;
        case D::InverseFunctionalObjectProperty: {
          const Role r = 2 * ax.as<core::DlAxiom::InverseFunctionalObjectProperty>().property + 1;
          if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
          break;
        }
        case D::IrreflexiveObjectProperty: {
          const Role r = 2 * ax.as<core::DlAxiom::IrreflexiveObjectProperty>().property;
          if (kb.universal[r]) kb.global.push_back(kBottom);
          else if (!kb.empty_role[r]) {
            note_self(r);
            kb.global.push_back(kb.intern(mk(CK::NotSelf, r)));
          }
          break;
        }
        default: break;  // role axioms were read with the hierarchy; SWRL rules are not DL axioms
      }
    }
  }

  std::vector<std::pair<EntityId, EntityId>> data_inclusions;

  void abox_class(EntityId a, Concept c) {
    note_individual(a);
    kb.has_abox = true;
    kb.class_assertions.push_back({a, c});
  }
  void abox_role(EntityId a, Role r, EntityId b) {
    note_individual(a);
    note_individual(b);
    kb.has_abox = true;
    if (r < kb.role_count && kb.universal[r]) return;  // always holds
    kb.role_assertions.push_back({a, r, b});
  }
  void negative_role(EntityId a, Role r, EntityId b) {
    note_individual(b);
    in_abox = true;
    const Concept c = make_all(r, kb.neg[nominal_of(b)]);
    in_abox = false;
    abox_class(a, c);
  }
  void abox_same(EntityId a, EntityId b) {
    note_individual(a);
    note_individual(b);
    kb.has_abox = true;
    kb.same.push_back({a, b});
  }
  void abox_different(const std::vector<EntityId>& m) {
    for (EntityId e : m) note_individual(e);
    kb.has_abox = true;
    core::add_pairwise_group(kb.different, m);
  }

  void close_data_properties() {
    const std::size_t n = kb.onto.entity_count();
    std::vector<std::vector<EntityId>> up(n);
    for (auto [a, b] : data_inclusions) {
      if (a < n && b < n) up[a].push_back(b);
    }
    kb.data_supers.assign(n, {});
    for (EntityId p = 0; p < n; ++p) {
      std::vector<EntityId> out{p};
      for (std::size_t i = 0; i < out.size(); ++i) {
        for (EntityId s : up[out[i]]) {
          if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        }
      }
      kb.data_supers[p] = std::move(out);
    }
    if (kb.top_data_property) {
      // Every data property lies below the top data property.
      for (EntityId p = 0; p < n; ++p) {
        if (std::find(kb.data_supers[p].begin(), kb.data_supers[p].end(), *kb.top_data_property) ==
            kb.data_supers[p].end()) {
          kb.data_supers[p].push_back(*kb.top_data_property);
        }
      }
    }
  }
};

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

// Negated data ranges of the concepts from `first` on get their own store
// node for the datatype checks.
void note_data_ranges(Kb& kb, std::size_t first) {
  for (std::size_t i = first; i < kb.nodes.size(); ++i) {
    const CNode& n = kb.nodes[i];
    if (n.kind != CK::DataSome && n.kind != CK::DataAll && n.kind != CK::DataMin && n.kind != CK::DataMax) continue;
    if (n.b >= kDataTop || (n.b & 1u) == 0 || kb.negated_range.contains(n.b)) continue;
    const core::DeId id = core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Not{n.b >> 1});
    kb.negated_range.emplace(n.b, id);
  }
}

void note_any_value(Kb& kb) {
  if (!kb.has_data || kb.any_value_range) return;
  auto dt = core::find_entity(kb.onto, "http://www.w3.org/2001/XMLSchema#string");
  if (!dt) {
    auto declared = core::declare_entity(kb.onto, "http://www.w3.org/2001/XMLSchema#string", core::EntityKind::Datatype);
    if (declared) dt = *declared;
  }
  if (dt) kb.any_value_range = core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Datatype{*dt});
}

bool only_successors_counted(const Kb& kb) {
  for (const CNode& n : kb.nodes) {
    switch (n.kind) {
      case CK::AtLeast:
      case CK::AtMost:
        if (n.a % 2 != 0) return false;
        break;
      case CK::Self:
      case CK::NotSelf: return false;
      default: break;
    }
  }
  for (Role r = 0; r < kb.supers.size(); ++r)
    for (Role s : kb.supers[r])
      if ((s % 2) != (r % 2)) return false;
  return true;
}

std::shared_ptr<Kb> compile_with(const core::CoreOntology& ontology, bool unfold_definitions,
                                 bool existential_triggers, bool* used_existential_triggers) {
  auto kb = std::make_shared<Kb>();
  kb->abox_memo = std::make_shared<AboxMemo>();
  kb->label_memo = std::make_shared<LabelMemo>();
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
  c.compile_axioms();
  c.settle_definitions();
  *used_existential_triggers = c.used_existential_triggers;
  c.close_data_properties();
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
  tell_neighbour_conditions(*kb);
  note_data_ranges(*kb, 0);
  kb->uses_nominals = tbox_uses_nominals(*kb);
  find_interchangeable_individuals(*kb);
  note_any_value(*kb);
  kb->input_size = input_size_of(ontology);
  note_non_simple_properties(*kb);
  kb->counts_successors_only = only_successors_counted(*kb);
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
// with equality blocking but under counting (pairwise blocking, merges)
// has been measured to keep searches from ending. There it is absorbed as
// before (either way gives the same answers).
std::shared_ptr<Kb> compile_kb(const core::CoreOntology& ontology, bool unfold_definitions) {
  bool used = false;
  auto kb = compile_with(ontology, unfold_definitions, true, &used);
  if (used && counts_neighbours(*kb)) kb = compile_with(ontology, unfold_definitions, false, &used);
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

}  // namespace kavrendil::tableau::detail
