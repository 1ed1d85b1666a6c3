// Class and data range expressions of the ontology's store into concepts of
// the compiled form (negation normal form, each with its complement), with
// the checks on constructs the engine cannot decide.
#include "tableau/compiler.hpp"

#include <algorithm>

#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::tableau::detail::compiling {

// Packs the range into one number: twice the id, with the low bit set for the complement. Id 5
// becomes 10, or 11 when complemented. data_concept undoes this with a shift and a test of the low
// bit, so the two must change together.
std::uint32_t Compiler::data_range(core::DeId d, bool complemented) {
  if (!kb.has_data) {
    // Any datatype a range names may be defined by one of these.
    for (const auto& axiom : kb.onto.dl_store().axioms)
      if (const auto* def = axiom.get_if<core::DlAxiom::DatatypeDefinition>()) check_facets(def->range);
  }
  kb.has_data = true;
  check_facets(d);
  return d * 2 + (complemented ? 1u : 0u);
}

// Walks the range with an explicit stack instead of recursion, so deep nesting cannot exhaust the
// call stack. Problems are only noted through note_unsupported, and the walk goes on, so one call
// can report several of them.
void Compiler::check_facets(core::DeId d) {
  const auto& exprs = kb.onto.dl_store().data_exprs;
  std::vector<core::DeId> todo{d};
  while (!todo.empty()) {
    const core::DeId id = todo.back();
    todo.pop_back();
    // The bounds test comes first, so an id outside the store never enters facets_checked. That
    // set outlives the call: a subrange shared by many expressions is inspected and reported once,
    // and a range that reached itself would still end the loop.
    if (id >= exprs.size() || !facets_checked.insert(id).second) continue;
    const core::DataExpr& e = exprs[id];
    if (const auto* f = e.get_if<core::DataExpr::Facet>()) {
      if (!core::is_owl_facet(f->facet_iri)) note_unsupported(std::string(kUnknownFacetReason) + f->facet_iri);
      // A facet can be a known one and still not apply to the datatype beneath it, so this second
      // check runs independently of the first. It is skipped when no base datatype can be
      // determined.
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

// Translates operands first and combines their concepts, remembering each result in ce_map so that
// a shared subexpression is compiled once. Input it cannot handle is noted as unsupported and
// stands as kTop, which lets the caller carry on with a valid concept. These early exits leave
// ce_map untouched for the id itself.
Concept Compiler::translate(CeId ce, int depth) {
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
    // Negation is a lookup, since each concept is interned with its complement. No separate pass
    // has to push the negation inwards.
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
      // An enumeration becomes the union of its nominals, and nominal_of also records each
      // individual as one the knowledge base mentions.
      for (EntityId i : expr.as<core::ClassExpr::OneOf>().individuals) cs.push_back(nominal_of(i));
      out = kb.make_or(std::move(cs));
      break;
    }
    case K::HasValue: {
      const auto& e = expr.as<core::ClassExpr::HasValue>();
      const Role r = role_of(e.property);
      check_role(r);
      // Having a given value is the same as having some r-successor in the nominal of that
      // individual.
      out = make_some(r, nominal_of(e.individual));
      break;
    }
    case K::HasSelf: {
      // The expression holds a bare property id rather than a property expression, so the role is
      // formed directly: property 3 gives role 6.
      const Role r = 2 * expr.as<core::ClassExpr::HasSelf>().property;
      check_role(r);
      // Nothing is related to itself by an empty role. The comparison with role_count guards the
      // indexing of both tables.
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
      // At most one of these three matches, because they test the same expression for different
      // kinds. The rest of the case can then work from n, p and f alone.
      if (const auto* e = expr.get_if<core::ClassExpr::MinCardinality>()) { n = e->n; p = e->property; f = e->filler; }
      if (const auto* e = expr.get_if<core::ClassExpr::MaxCardinality>()) { n = e->n; p = e->property; f = e->filler; }
      if (const auto* e = expr.get_if<core::ClassExpr::ExactCardinality>()) { n = e->n; p = e->property; f = e->filler; }
      const Role r = role_of(p);
      check_role(r);
      // A cardinality without a filler counts all successors, which is the same as the filler
      // kTop.
      const Concept filler = f ? translate(*f, depth + 1) : kTop;
      const bool empty = r < kb.role_count && kb.empty_role[r];
      auto at_least = [&]() -> Concept {
        // Zero must be tested before the empty role: "at least 0" holds everywhere, even for a
        // role without successors.
        if (n == 0) return kTop;
        if (empty) return kBottom;
        return kb.intern(mk(CK::AtLeast, r, filler, n));
      };
      auto at_most = [&]() -> Concept {
        if (empty) return kTop;
        // "At most 0 r-successors in C" is rewritten as "all r-successors are in not C", so an
        // AtMost concept is interned only with n of 1 or more.
        if (n == 0) return make_all(r, kb.neg[filler]);
        return kb.intern(mk(CK::AtMost, r, filler, n));
      };
      // An exact cardinality is the conjunction of both bounds. Exactly 2 becomes at least 2 and
      // at most 2; exactly 0 becomes kTop and the universal restriction from at_most.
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
      // The value is itself a data range expression, a literal, so this is an existential over a
      // range of at most one value. An ill-typed literal counts as zero values and makes the
      // restriction kBottom.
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
      // The zero case has to be settled here, because data_concept answers kBottom for any DataMin
      // on the bottom data property without looking at n.
      const Concept lo = n == 0 ? kTop : data_concept(CK::DataMin, p, range, n);
      const Concept hi = data_concept(CK::DataMax, p, range, n);
      if (expr.kind() == K::DataMinCardinality) out = lo;
      else if (expr.kind() == K::DataMaxCardinality) out = hi;
      else out = kb.make_and({lo, hi});
      break;
    }
  }
  // The size is tested after the operands are translated, since those calls may have grown the map
  // themselves. New slots hold kNone, meaning not yet translated: storing id 7 in a map of size 5
  // leaves 5 and 6 marked so.
  if (kb.ce_map.size() <= ce) kb.ce_map.resize(ce + 1, kNone);
  kb.ce_map[ce] = out;
  return out;
}

Concept Compiler::data_concept(CK kind, EntityId p, std::uint32_t range, std::uint32_t n) {
  kb.has_data = true;
  // The bottom data property has no values, so restrictions that demand one fail, while universal
  // and upper-bound restrictions hold trivially.
  if (kb.bottom_data_property && p == *kb.bottom_data_property) {
    if (kind == CK::DataSome || kind == CK::DataMin) return kBottom;
    return kTop;
  }
  if (kind == CK::DataAll && range == kDataTop) return kTop;
  // A range with few values decides some restrictions over it, whatever the
  // property: no element has more distinct values in R than R holds. The
  // count is an upper bound (exact where the library can count), so "too
  // few" and "at most n" are certain; an uncounted range is left alone.
  if (range < kDataTop && (range & 1u) == 0) {
    const std::uint32_t have = range_values(range >> 1);
    if (have != datatype::kUnboundedCount) {
      // With a range of 2 values, "at least 3" is kBottom and "at most 2" is kTop, while "at least
      // 2" and "at most 1" still depend on the element and are interned.
      if ((kind == CK::DataSome && have == 0) || (kind == CK::DataMin && have < n)) return kBottom;
      if (kind == CK::DataMax && have <= n) return kTop;
      // ∀d.∅: no value at all.
      if (kind == CK::DataAll && have == 0) return data_concept(CK::DataMax, p, kDataTop, 0);
    }
  }
  return kb.intern(mk(kind, p, range, n));
}

// Counts are kept per range id in range_counts, and the datatype context is built only when the
// first count is needed.
std::uint32_t Compiler::range_values(core::DeId d) {
  if (auto it = range_counts.find(d); it != range_counts.end()) return it->second;
  if (!values_) values_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
  std::uint32_t have = 0;
  const auto& exprs = kb.onto.dl_store().data_exprs;
  if (const auto* lit = d < exprs.size() ? exprs[d].get_if<core::DataExpr::Literal>() : nullptr) {
    // A literal names one value, or none when ill-typed (cheap, and asserted values are many).
    have = values_->ill_typed(datatype::literal_value_of(*lit)) ? 0 : 1;
  } else {
    const core::DeId ranges[] = {d};
    have = values_->count(ranges);
  }
  range_counts.emplace(d, have);
  return have;
}

Concept Compiler::atom_of(EntityId cls) {
  if (kb.owl_thing && cls == *kb.owl_thing) return kTop;
  if (kb.owl_nothing && cls == *kb.owl_nothing) return kBottom;
  // A class already marked empty collapses to kBottom before an atom is made for it. The table may
  // be shorter than the class ids, and a class beyond its end is treated as unmarked.
  if (cls < told_empty.size() && told_empty[cls]) return kBottom;
  return kb.atom(cls);
}

Concept Compiler::nominal_of(EntityId individual) {
  note_individual(individual);
  return kb.nominal(individual);
}

void Compiler::note_individual(EntityId i) {
  // The set filters duplicates and the vector keeps the order of first mention, so both must be
  // updated together.
  if (kb.individual_set.insert(i).second) kb.individuals.push_back(i);
}

}  // namespace kavrendil::tableau::detail::compiling
