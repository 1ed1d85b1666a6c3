// The data-value consistency pass. Every rejection rests on a certain fact:
// a value certainly outside a range, two values certainly different where at
// most one may exist, a range certainly too small for the values required of
// it. Whatever is undecided passes on to the tableau.
#include "datatype/consistency.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/axiom_index.hpp"
#include "core/entity.hpp"
#include "datatype/internal/context.hpp"

namespace kavrendil::datatype {

using core::ClassExpr;
using core::CeId;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::EntityId;
using detail::ParseStatus;
using detail::Tri;

namespace {

constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kBottomDataProperty = "http://www.w3.org/2002/07/owl#bottomDataProperty";
constexpr std::string_view kTopDataProperty = "http://www.w3.org/2002/07/owl#topDataProperty";

// Flattens one class expression: its data restrictions (through And) and the
// named classes it says the individual belongs to.
void flatten(const core::DlStore& store, CeId ce, std::vector<DataConstraint>& out, std::vector<EntityId>* named,
             int depth) {
  // Past kMaxDepth, or for an id outside the store, the expression adds nothing. A dropped
  // restriction can only hide a clash, never invent one, so stopping early keeps rejections
  // certain.
  if (depth > kMaxDepth || ce >= store.expressions.size()) return;
  const ClassExpr& e = store.expressions[ce];
  switch (e.kind()) {
    case ClassExpr::Kind::Atomic:
      if (named) named->push_back(e.as<ClassExpr::Atomic>().cls);
      return;
    case ClassExpr::Kind::And:
      // A member of a conjunction is a member of each operand, so the operands' restrictions pile
      // up in the one list and their classes in the other.
      for (CeId op : e.as<ClassExpr::And>().operands) flatten(store, op, out, named, depth + 1);
      return;
    case ClassExpr::Kind::DataAll: {
      const auto& x = e.as<ClassExpr::DataAll>();
      // The meaning of the third field depends on the kind: a range id for DataAll and DataSome, a
      // literal id for DataHasValue, a plain number for the three cardinalities, whose range goes
      // into the fourth field. Readers must look at the kind before using it as an id.
      out.push_back({x.property, DataConstraintKind::DataAll, x.range, std::nullopt});
      return;
    }
    case ClassExpr::Kind::DataSome: {
      const auto& x = e.as<ClassExpr::DataSome>();
      out.push_back({x.property, DataConstraintKind::DataSome, x.range, std::nullopt});
      return;
    }
    case ClassExpr::Kind::DataHasValue: {
      const auto& x = e.as<ClassExpr::DataHasValue>();
      out.push_back({x.property, DataConstraintKind::DataHasValue, x.value, std::nullopt});
      return;
    }
    case ClassExpr::Kind::DataMinCardinality: {
      const auto& x = e.as<ClassExpr::DataMinCardinality>();
      out.push_back({x.property, DataConstraintKind::DataMin, x.n, x.range});
      return;
    }
    case ClassExpr::Kind::DataMaxCardinality: {
      const auto& x = e.as<ClassExpr::DataMaxCardinality>();
      out.push_back({x.property, DataConstraintKind::DataMax, x.n, x.range});
      return;
    }
    case ClassExpr::Kind::DataExactCardinality: {
      const auto& x = e.as<ClassExpr::DataExactCardinality>();
      out.push_back({x.property, DataConstraintKind::DataExact, x.n, x.range});
      return;
    }
    default:
      // Other kinds, a negation for instance, give no record here; run() looks at negated named
      // classes by itself.
      return;
  }
}

}  // namespace

// Expands each axiom into its unordered member pairs: members p, q, r give (p,q), (p,r), (q,r). A
// property listed twice in one axiom gives the pair (p,p), which the checks read as "p can have no
// value".
DisjointPairs disjoint_data_property_pairs(const std::vector<DlAxiom>& axioms) {
  DisjointPairs out;
  for (const auto& ax : axioms) {
    const auto* d = ax.get_if<DlAxiom::DisjointDataProperties>();
    if (!d) continue;
    const auto& m = d->members;
    for (std::size_t i = 0; i < m.size(); ++i) {
      for (std::size_t j = i + 1; j < m.size(); ++j) out.emplace_back(m[i], m[j]);
    }
  }
  return out;
}

// Reduces a cardinality's filler to nullopt when it excludes nothing, so that "at most 2 of any
// literal" is handled like a plain "at most 2". check_individual relies on this: its stronger
// maximum tests run only for a maximum without a filler.
std::optional<DeId> restricting_filler(const core::CoreOntology& ontology, std::optional<DeId> filler) {
  if (!filler) return std::nullopt;
  const auto& store = ontology.dl_store();
  // An id outside the store cannot be inspected, so it is kept as a filler and not mistaken for
  // "no restriction".
  if (*filler >= store.data_exprs.size()) return filler;
  const DataExpr& e = store.data_exprs[*filler];
  if (e.is<DataExpr::Top>()) return std::nullopt;
  if (const auto* d = e.get_if<DataExpr::Datatype>()) {
    Ctx ctx(ontology);
    auto iri = ctx.iri_of(d->datatype);
    if (iri && (*iri == kOwlThing || *iri == "http://www.w3.org/2000/01/rdf-schema#Literal" ||
                *iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#Literal")) {
      return std::nullopt;
    }
  }
  return filler;
}

namespace {

// Tables of one pass over one ontology.
class Pass {
 public:
  // The tables are filled once, here. store_ is a reference into the ontology, which therefore has
  // to outlive the Pass and stay unchanged while it is in use.
  explicit Pass(const core::CoreOntology& o) : ctx_(o), store_(o.dl_store()) { build(); }

  // Why the ontology's data values clash, or empty.
  std::string run();
  // Per-individual checks on a given record list; empty when it passes.
  std::string check_individual(EntityId a, const std::vector<DataConstraint>& records);
  // The entry point run() uses for each individual: it tests the disjoint pairs first and then
  // hands the same records to check_individual.
  std::string check_disjoint(EntityId a, const std::vector<DataConstraint>& records);

  FunctionalSet functional;
  DisjointPairs pairs;

 private:
  Ctx ctx_;
  const core::DlStore& store_;
  // Reflexive-transitive super-properties of each data property.
  absl::flat_hash_map<EntityId, std::vector<EntityId>> supers_;
  // Edges exactly as the axioms state them, cycles included; supers() computes the closure on
  // demand.
  absl::flat_hash_map<EntityId, std::vector<EntityId>> direct_supers_;
  absl::flat_hash_map<EntityId, std::vector<DeId>> ranges_;
  // Stored in both directions, so a lookup from either property of a pair finds the other.
  absl::flat_hash_map<EntityId, std::vector<EntityId>> disjoint_with_;
  // (individual, property) -> negated literal ids
  absl::flat_hash_map<std::pair<EntityId, EntityId>, std::vector<DeId>> negatives_;
  // (individual, property) -> asserted literal ids (own property only)
  absl::flat_hash_map<std::pair<EntityId, EntityId>, std::vector<DeId>> asserted_;
  absl::flat_hash_map<EntityId, std::vector<EntityId>> asserted_props_;  // individual -> properties
  // Restrictions a named class passes on to its members, inherited ones included, computed once
  // per class.
  absl::flat_hash_map<EntityId, std::vector<DataConstraint>> class_memo_;
  absl::flat_hash_map<EntityId, std::vector<CeId>> class_sups_;
  bool sups_built_ = false;
  absl::flat_hash_map<std::string, std::uint32_t> count_memo_;
  absl::flat_hash_map<std::pair<DeId, DeId>, Tri> member_memo_;
  // Empty when the ontology has no entity with that IRI; the tests that need it are then skipped.
  std::optional<EntityId> bottom_;
  std::optional<EntityId> top_;

  void build();
  const std::vector<EntityId>& supers(EntityId p);
  const std::vector<DataConstraint>& class_constraints(EntityId cls);
  void add_class_expr(CeId ce, std::vector<DataConstraint>& out);
  Tri member(DeId lit, DeId range);
  Tri equal(DeId a, DeId b);
  bool is_literal(DeId id) const { return id < store_.data_exprs.size() && store_.data_exprs[id].is<DataExpr::Literal>(); }
  LiteralValue literal(DeId id) const { return literal_value_of(store_.data_exprs[id].as<DataExpr::Literal>()); }
  std::uint32_t count(std::vector<DeId> ranges, const std::vector<DeId>& excluded);
  std::string describe(EntityId e) const { return ctx_.iri_of(e).value_or(fmt::format("EntityId({})", e)); }
  // Asserted values of property q on a, including those of its sub-properties.
  std::vector<DeId> values_of(EntityId a, EntityId q, const std::vector<DataConstraint>& records);
  // The one literal a range admits when it is a literal or a one-of of equal literals.
  std::optional<DeId> single_literal(DeId range);
};

void Pass::build() {
  bottom_ = core::find_entity(ctx_.ontology, kBottomDataProperty);
  top_ = core::find_entity(ctx_.ontology, kTopDataProperty);
  for (const auto& ax : store_.axioms) {
    if (const auto* s = ax.get_if<DlAxiom::SubDataPropertyOf>()) {
      direct_supers_[s->sub].push_back(s->sup);
    } else if (const auto* e = ax.get_if<DlAxiom::EquivalentDataProperties>()) {
      for (EntityId x : e->members) {
        for (EntityId y : e->members) {
          // Equivalent properties become super-properties of each other. This puts cycles into the
          // graph, which supers() has to survive.
          if (x != y) direct_supers_[x].push_back(y);
        }
      }
    } else if (const auto* r = ax.get_if<DlAxiom::DataPropertyRange>()) {
      ranges_[r->property].push_back(r->range);
    } else if (const auto* f = ax.get_if<DlAxiom::FunctionalDataProperty>()) {
      functional.insert(f->property);
    } else if (const auto* n = ax.get_if<DlAxiom::NegativeDataPropertyAssertion>()) {
      negatives_[{n->subject, n->property}].push_back(n->value);
    } else if (const auto* d = ax.get_if<DlAxiom::DataPropertyAssertion>()) {
      auto& list = asserted_[{d->subject, d->property}];
      if (list.empty()) asserted_props_[d->subject].push_back(d->property);
      list.push_back(d->value);
    }
  }
  pairs = disjoint_data_property_pairs(store_.axioms);
  for (auto [x, y] : pairs) {
    disjoint_with_[x].push_back(y);
    // A self-disjoint property is entered once only, since both directions are the same entry.
    if (x != y) disjoint_with_[y].push_back(x);
  }
}

// Breadth-first closure over direct_supers_, starting with p itself and memoised. The returned
// reference points into a flat_hash_map, which moves its values when it grows, so it holds only
// until a call for a property not yet memoised.
const std::vector<EntityId>& Pass::supers(EntityId p) {
  if (auto it = supers_.find(p); it != supers_.end()) return it->second;
  std::vector<EntityId> out{p};
  absl::flat_hash_set<EntityId> seen{p};
  // The list is its own work queue and grows inside the loop, hence the index: push_back could
  // invalidate an iterator. The seen set ends cycles: with p and q equivalent, p yields {p, q} and
  // stops.
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto it = direct_supers_.find(out[i]);
    if (it == direct_supers_.end()) continue;
    for (EntityId s : it->second) {
      if (seen.insert(s).second) out.push_back(s);
    }
  }
  // Every data property lies below owl:topDataProperty.
  if (top_ && seen.insert(*top_).second) out.push_back(*top_);
  return supers_.emplace(p, std::move(out)).first->second;
}

// Walks upward from cls with a work list, collecting the data restrictions of each superclass
// expression reached. Cycles such as A equivalent to B end because a class enters the list once.
// Like supers(), it returns a reference into a flat_hash_map, so callers copy the contents before
// asking for another class.
const std::vector<DataConstraint>& Pass::class_constraints(EntityId cls) {
  if (auto it = class_memo_.find(cls); it != class_memo_.end()) return it->second;
  // Named superclasses through SubClassOf and EquivalentClasses, each once.
  std::vector<DataConstraint> out;
  absl::flat_hash_set<EntityId> seen{cls};
  std::vector<EntityId> work{cls};
  // The index from a named class to its superclass expressions is built on the first request, so
  // an ontology without class assertions to expand does not pay for it early.
  if (!sups_built_) {
    for (const auto& ax : store_.axioms) {
      if (const auto* s = ax.get_if<DlAxiom::SubClassOf>()) {
        if (s->sub < store_.expressions.size()) {
          // Only axioms with a named class on the left are indexed. A complex left side says
          // nothing about a class by name.
          if (const auto* a = store_.expressions[s->sub].get_if<ClassExpr::Atomic>()) class_sups_[a->cls].push_back(s->sup);
        }
      } else if (const auto* e = ax.get_if<DlAxiom::EquivalentClasses>()) {
        for (CeId x : e->members) {
          if (x >= store_.expressions.size()) continue;
          const auto* a = store_.expressions[x].get_if<ClassExpr::Atomic>();
          if (!a) continue;
          for (CeId y : e->members) {
            // Each named member gets the other members as superclasses: for A equivalent to (B and
            // some p R), A inherits B and the restriction on p.
            if (y != x) class_sups_[a->cls].push_back(y);
          }
        }
      }
    }
    sups_built_ = true;
  }
  while (!work.empty()) {
    EntityId c = work.back();
    work.pop_back();
    // Named superclasses of the told axioms (SubClassOf and EquivalentClasses).
    for (EntityId n : core::told_superclasses(ctx_.ontology, c)) {
      if (seen.insert(n).second) work.push_back(n);
    }
    if (const auto* eq = core::equivalent_classes_of(ctx_.ontology, c)) {
      for (EntityId n : *eq) {
        if (seen.insert(n).second) work.push_back(n);
      }
    }
    auto it = class_sups_.find(c);
    if (it == class_sups_.end()) continue;
    for (CeId sup : it->second) {
      std::vector<EntityId> named;
      // The restrictions go straight to the result, while named classes found inside the
      // expression are queued, so their own superclasses are followed as well.
      flatten(store_, sup, out, &named, 0);
      for (EntityId n : named) {
        if (seen.insert(n).second) work.push_back(n);
      }
    }
  }
  return class_memo_.emplace(cls, std::move(out)).first->second;
}

// Adds the expression's own restrictions and then those inherited through each named class in it.
// The list passed in is appended to, not replaced.
void Pass::add_class_expr(CeId ce, std::vector<DataConstraint>& out) {
  std::vector<EntityId> named;
  flatten(store_, ce, out, &named, 0);
  for (EntityId n : named) {
    const auto& cc = class_constraints(n);
    out.insert(out.end(), cc.begin(), cc.end());
  }
}

// Whether a literal lies in a range, remembered per pair because the same test recurs across
// individuals. lit must be the id of a literal: literal() reads the node as one without checking.
Tri Pass::member(DeId lit, DeId range) {
  auto key = std::make_pair(lit, range);
  if (auto it = member_memo_.find(key); it != member_memo_.end()) return it->second;
  Tri t = ctx_.member(ctx_.parse_node(lit), literal(lit), range, 0);
  member_memo_.emplace(key, t);
  return t;
}

Tri Pass::equal(DeId a, DeId b) {
  // The same id is the same literal, so no parsing is needed. For different ids the answer may
  // stay undecided, and callers must choose which side of Yes or No they need.
  if (a == b) return Tri::Yes;
  return ctx_.equal(ctx_.parse_node(a), literal(a), ctx_.parse_node(b), literal(b));
}

// Upper limit on the number of values lying in all the ranges at once, with the excluded literals
// left out. Callers reject when it falls below what is required.
std::uint32_t Pass::count(std::vector<DeId> ranges, const std::vector<DeId>& excluded) {
  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  std::vector<DeId> ex = excluded;
  std::sort(ex.begin(), ex.end());
  ex.erase(std::unique(ex.begin(), ex.end()), ex.end());
  // Sorting and removing duplicates first gives equal questions one key: ranges 7, 3, 7 with 5
  // excluded become "3,7,|5,". The bar separates the two lists, so range 3 without 7 ("3,|7,")
  // differs from ranges 3 and 7 ("3,7,|").
  std::string key;
  for (DeId r : ranges) key += fmt::format("{},", r);
  key += '|';
  for (DeId e : ex) key += fmt::format("{},", e);
  if (auto it = count_memo_.find(key); it != count_memo_.end()) return it->second;
  std::vector<LiteralValue> lits;
  for (DeId e : ex) lits.push_back(literal(e));
  if (ranges.empty()) {
    // No range: every data value qualifies.
    count_memo_.emplace(key, kUnboundedCount);
    return kUnboundedCount;
  }
  std::uint32_t c = ctx_.count(ranges, lits);
  count_memo_.emplace(key, c);
  return c;
}

std::optional<DeId> Pass::single_literal(DeId range) {
  DeId r = ctx_.resolve(range);
  if (is_literal(r)) return r;
  const DataExpr* n = ctx_.node(r);
  const auto* any = n ? n->get_if<DataExpr::Or>() : nullptr;
  // An empty one-of has no first operand to compare with or return, so it must be turned away
  // before the loop.
  if (!any || any->operands.empty()) return std::nullopt;
  for (DeId op : any->operands) {
    // The operands must be certainly equal. An undecided comparison could mean two admissible
    // values, and then none of them is known to be held.
    if (!is_literal(op) || equal(op, any->operands[0]) != Tri::Yes) return std::nullopt;
  }
  return any->operands[0];
}

// Literals the individual certainly has for q. Each id returned is that of a literal, which
// member() and equal() depend on. The same value may appear more than once, so use distinct_values
// before counting.
std::vector<DeId> Pass::values_of(EntityId a, EntityId q, const std::vector<DataConstraint>& records) {
  std::vector<DeId> out;
  for (const auto& r : records) {
    // A value is held when asserted, or when required from a range of one value.
    std::optional<DeId> v;
    if (r.kind == DataConstraintKind::DataHasValue && is_literal(r.arg)) {
      v = r.arg;
    } else if (r.kind == DataConstraintKind::DataSome) {
      v = single_literal(r.arg);
    } else if ((r.kind == DataConstraintKind::DataMin || r.kind == DataConstraintKind::DataExact) && r.arg > 0 &&
               r.filler) {
      v = single_literal(*r.filler);
    }
    if (!v) continue;
    const auto& s = supers(r.property);
    // A value of a property is a value of its super-properties too: with p below q, the record "p
    // has value 5" gives 5 for q, but a record on q gives nothing for p.
    if (std::find(s.begin(), s.end(), q) != s.end()) out.push_back(*v);
  }
  (void)a;
  return out;
}

// A greedy set of pairwise certainly-different values: its size is a lower
// bound of the number of distinct values.
std::vector<DeId> distinct_values(const std::vector<DeId>& values, auto&& equal) {
  std::vector<DeId> picked;
  for (DeId v : values) {
    bool distinct = true;
    for (DeId w : picked) {
      // An undecided comparison counts as "maybe the same" and leaves the value out. For 1, 2 and
      // a value u that might equal 2, the result is {1, 2}: two values are certain, three are not.
      if (equal(v, w) != Tri::No) {
        distinct = false;
        break;
      }
    }
    if (distinct) picked.push_back(v);
  }
  return picked;
}

// Takes each property in turn, gathers its ranges, requirements, maxima, known values and excluded
// values, then tests them against each other. The first clash found is returned as its message.
std::string Pass::check_individual(EntityId a, const std::vector<DataConstraint>& records) {
  // Properties mentioned, with every super-property of a property that holds
  // or needs a value (its values are values of the super-properties too).
  std::vector<EntityId> props;
  absl::flat_hash_set<EntityId> seen;
  for (const auto& r : records) {
    for (EntityId s : supers(r.property)) {
      if (seen.insert(s).second) props.push_back(s);
    }
  }
  for (EntityId q : props) {
    // This reference stays valid because the loop above has already memoised supers() for the
    // property of each record, and values_of below asks for no others. Asking here for a further
    // property could grow supers_ and leave qs dangling.
    const auto& qs = supers(q);
    // Ranges every value of q lies in: DataAll on q or a super-property, and
    // their declared ranges.
    std::vector<DeId> all;
    for (EntityId s : qs) {
      if (auto it = ranges_.find(s); it != ranges_.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    }
    std::vector<DeId> some;
    std::vector<std::pair<std::uint32_t, std::optional<DeId>>> mins, maxes;
    for (const auto& r : records) {
      bool on_q = r.property == q;
      bool on_super = std::find(qs.begin(), qs.end(), r.property) != qs.end();
      // Restrictions on a sub-property are skipped here; what is certain about its values arrives
      // through values_of.
      if (!on_super) continue;
      switch (r.kind) {
        case DataConstraintKind::DataAll: all.push_back(r.arg); break;
        // Requirements and maxima are taken only from records on q itself. A maximum on a
        // super-property is not lost, since that property has its own turn: with p below s, "at
        // most 1 s" and two different p values clash when q is s.
        case DataConstraintKind::DataSome: if (on_q) some.push_back(r.arg); break;
        case DataConstraintKind::DataMin: if (on_q) mins.emplace_back(r.arg, restricting_filler(ctx_.ontology, r.filler)); break;
        case DataConstraintKind::DataMax: if (on_q) maxes.emplace_back(r.arg, restricting_filler(ctx_.ontology, r.filler)); break;
        case DataConstraintKind::DataExact:
          if (on_q) {
            auto f = restricting_filler(ctx_.ontology, r.filler);
            // "Exactly n" is tested as "at least n" together with "at most n", both with the same
            // filler.
            mins.emplace_back(r.arg, f);
            maxes.emplace_back(r.arg, f);
          }
          break;
        default: break;
      }
    }
    // A functional property is one with an unqualified maximum of 1, so the maximum tests below
    // cover it.
    if (functional.contains(q)) maxes.emplace_back(1, std::nullopt);
    std::vector<DeId> values = values_of(a, q, records);
    bool needs_value = !values.empty() || !some.empty() ||
                       std::any_of(mins.begin(), mins.end(), [](const auto& m) { return m.first > 0; });

    // Bottom data property: no individual has a value for it.
    if (bottom_ && q == *bottom_ && needs_value) {
      return fmt::format("{} needs a value of owl:bottomDataProperty", describe(a));
    }
    // Values excluded for q: negated assertions on q or a super-property,
    // and values held by a property disjoint with q or with a super-property.
    std::vector<DeId> excluded;
    for (EntityId s : qs) {
      // Negations are inherited downward: if 5 is denied for a super-property, q cannot hold 5
      // either. A negation on a sub-property says nothing about q and is not looked up.
      if (auto it = negatives_.find({a, s}); it != negatives_.end()) {
        for (DeId v : it->second) {
          if (is_literal(v)) excluded.push_back(v);
        }
      }
      if (auto it = disjoint_with_.find(s); it != disjoint_with_.end()) {
        for (EntityId y : it->second) {
          if (y == s) {
            if (needs_value) return fmt::format("{} needs a value of {}, declared disjoint with itself", describe(a), describe(s));
            // With no value needed, self-disjointness is harmless, and there is no other property
            // whose values could be excluded.
            continue;
          }
          for (DeId v : values_of(a, y, records)) excluded.push_back(v);
        }
      }
    }
    // Asserted values: inside every range, and none excluded.
    for (DeId v : values) {
      for (DeId r : all) {
        // Only a certain No rejects; an undecided membership lets the value through.
        if (member(v, r) == Tri::No) {
          return fmt::format("{}: value \"{}\" of {} lies outside a range of the property", describe(a),
                             literal(v).lexical, describe(q));
        }
      }
      for (DeId e : excluded) {
        if (equal(v, e) == Tri::Yes) {
          return fmt::format("{}: value \"{}\" of {} is negated or held by a disjoint property", describe(a),
                             literal(v).lexical, describe(q));
        }
      }
    }
    // Each required value must exist.
    for (DeId r : some) {
      auto ranges = all;
      ranges.push_back(r);
      // The required range is combined with the ranges of the property. Integers from 5 up, a
      // required range up to 5 and the value 5 excluded leave nothing, although each range alone
      // has values.
      if (count(ranges, excluded) == 0) {
        return fmt::format("{}: no value of {} can lie in the required range", describe(a), describe(q));
      }
    }
    for (const auto& [n, filler] : mins) {
      if (n == 0) continue;
      auto ranges = all;
      if (filler) ranges.push_back(*filler);
      std::uint32_t c = ranges.empty() ? kUnboundedCount : count(ranges, excluded);
      // If the ranges allow only 1, 2 and 3, and 2 is excluded, the count is 2 and a minimum of 3
      // fails.
      if (c < n) {
        return fmt::format("{}: {} needs {} values, at most {} exist", describe(a), describe(q), n, c);
      }
    }
    // Maximum counts against the values held and required.
    auto eq = [&](DeId x, DeId y) { return equal(x, y); };
    for (const auto& [m, filler] : maxes) {
      std::vector<DeId> in_filler;
      for (DeId v : values) {
        // For a qualified maximum, only values certainly in the filler count towards it; counting
        // an undecided one could produce a false clash.
        if (!filler || member(v, *filler) == Tri::Yes) in_filler.push_back(v);
      }
      auto distinct = distinct_values(in_filler, eq);
      if (distinct.size() > m) {
        return fmt::format("{}: {} holds {} different values, at most {} allowed", describe(a), describe(q),
                           distinct.size(), m);
      }
      // The remaining tests hold only for a maximum over all values of q. Under a qualified one, a
      // required value may lie outside the filler and use up none of the allowance.
      if (filler) continue;
      // Unqualified maximum: every q value counts.
      for (const auto& [n, f] : mins) {
        // Whatever its filler, a minimum asks for n values of q, so "at least 3" and "at most 2"
        // clash without any value being known.
        if (n > m) {
          return fmt::format("{}: {} needs {} values, at most {} allowed", describe(a), describe(q), n, m);
        }
      }
      if (m == 0 && needs_value) {
        return fmt::format("{}: {} may have no value but needs one", describe(a), describe(q));
      }
      // With m certainly different values already held, there is no room for another: any further
      // value must equal one of these.
      if (!distinct.empty() && distinct.size() == m) {
        // The values of q are exactly these: each requirement must be met by them.
        auto fits = [&](DeId v, const std::optional<DeId>& r) {
          // Undecided answers count as fitting, so a requirement is called unmet only when no held
          // value can possibly meet it.
          if (r && member(v, *r) == Tri::No) return false;
          for (DeId e : excluded) {
            if (equal(v, e) == Tri::Yes) return false;
          }
          return true;
        };
        for (DeId r : some) {
          if (std::none_of(distinct.begin(), distinct.end(), [&](DeId v) { return fits(v, r); })) {
            return fmt::format("{}: the values of {} leave a required range unmet", describe(a), describe(q));
          }
        }
        for (const auto& [n, f] : mins) {
          auto k = static_cast<std::uint32_t>(
              std::count_if(distinct.begin(), distinct.end(), [&](DeId v) { return fits(v, f); }));
          // With at most 2 allowed, values 3 and 20 held and "at least 2 from 10 up" required,
          // only 20 fits: k is 1, below 2.
          if (k < n) {
            return fmt::format("{}: the values of {} leave a minimum unmet", describe(a), describe(q));
          }
        }
      }
      if (m == 1 && values.empty() && some.size() + mins.size() > 1) {
        // One value must meet every requirement at once.
        auto ranges = all;
        // Each required range passed on its own above, but a single value has to lie in their
        // intersection: "some below 5" and "some above 10" both have values, yet together they
        // have none.
        ranges.insert(ranges.end(), some.begin(), some.end());
        for (const auto& [n, f] : mins) {
          if (n > 0 && f) ranges.push_back(*f);
        }
        if (count(ranges, excluded) == 0) {
          return fmt::format("{}: the single value of {} cannot meet every required range", describe(a), describe(q));
        }
      }
    }
  }
  return {};
}

// Catches requirements whose value is not known, which the excluded values in check_individual
// cannot see. With p below x and y, and x disjoint with y, "some integer for p" clashes whichever
// integer is chosen. The pair (p,p) is caught in the same way.
std::string Pass::check_disjoint(EntityId a, const std::vector<DataConstraint>& records) {
  // A property below two disjoint properties cannot hold a value.
  for (const auto& r : records) {
    bool requires_value = r.kind == DataConstraintKind::DataHasValue || r.kind == DataConstraintKind::DataSome ||
                          ((r.kind == DataConstraintKind::DataMin || r.kind == DataConstraintKind::DataExact) && r.arg > 0);
    if (!requires_value) continue;
    const auto& s = supers(r.property);
    absl::flat_hash_set<EntityId> up(s.begin(), s.end());
    for (auto [x, y] : pairs) {
      if (up.contains(x) && up.contains(y)) {
        return fmt::format("{}: a value of {} would be a value of disjoint properties {} and {}", describe(a),
                           describe(r.property), describe(x), describe(y));
      }
    }
  }
  return check_individual(a, records);
}

std::string Pass::run() {
  // Restrictions and data assertions come only from these axioms, so there is nothing to compare
  // without them.
  if (store_.axioms.empty() && store_.data_exprs.empty()) return {};
  // Ill-typed asserted literals denote no value.
  for (const auto& ax : store_.axioms) {
    if (const auto* d = ax.get_if<DlAxiom::DataPropertyAssertion>()) {
      // Example: "abc" typed as xsd:integer. This runs before any record is built, since such an
      // assertion is a clash whatever else is said of the individual.
      if (is_literal(d->value) && ctx_.parse_node(d->value).status == ParseStatus::IllTyped) {
        return fmt::format("{}: literal \"{}\" is not a value of its datatype", describe(d->subject),
                           literal(d->value).lexical);
      }
    }
  }
  // Records per individual, in first-seen order of individuals.
  absl::flat_hash_map<EntityId, std::vector<DataConstraint>> records;
  // Hash map iteration has no fixed order; this list makes the checks visit individuals, and so
  // report the first clash, in axiom order.
  std::vector<EntityId> order;
  // The reference is good only until a new individual is added, because records may then move its
  // lists. Use it at once or fetch it again.
  auto list_of = [&](EntityId a) -> std::vector<DataConstraint>& {
    auto [it, fresh] = records.try_emplace(a);
    if (fresh) order.push_back(a);
    return it->second;
  };
  absl::flat_hash_map<EntityId, absl::flat_hash_set<EntityId>> not_classes;
  // Shared by the two loops below, so a class asserted in both stores adds its restrictions only
  // once per individual.
  absl::flat_hash_set<std::pair<EntityId, EntityId>> typed;
  for (const auto& ax : store_.axioms) {
    if (const auto* d = ax.get_if<DlAxiom::DataPropertyAssertion>()) {
      list_of(d->subject).push_back({d->property, DataConstraintKind::DataHasValue, d->value, std::nullopt});
    } else if (const auto* c = ax.get_if<DlAxiom::ClassAssertion>()) {
      if (c->cls < store_.expressions.size()) {
        const ClassExpr& e = store_.expressions[c->cls];
        if (const auto* at = e.get_if<ClassExpr::Atomic>()) {
          if (!typed.insert({c->individual, at->cls}).second) continue;
        } else if (const auto* n = e.get_if<ClassExpr::Not>()) {
          if (n->operand < store_.expressions.size()) {
            if (const auto* at = store_.expressions[n->operand].get_if<ClassExpr::Atomic>()) {
              not_classes[c->individual].insert(at->cls);
            }
          }
        }
      }
      // The individual is entered even if the expression yields no record, so the owl:Thing
      // restrictions added later still reach it.
      add_class_expr(c->cls, list_of(c->individual));
    } else if (const auto* n = ax.get_if<DlAxiom::NegativeDataPropertyAssertion>()) {
      (void)list_of(n->subject);
    }
  }
  const auto& told = ctx_.ontology.axiom_store();
  for (std::size_t id = 0; id < told.size(); ++id) {
    // Ids are positions and a removed axiom keeps its place, so liveness has to be checked before
    // an assertion is used.
    if (!told.is_live(static_cast<core::AxiomId>(id))) continue;
    const auto* c = told.axioms()[id].get_if<core::CoreAxiom::ClassAssertion>();
    if (!c || !typed.insert({c->individual, c->cls}).second) continue;
    auto& list = list_of(c->individual);
    const auto& cc = class_constraints(c->cls);
    list.insert(list.end(), cc.begin(), cc.end());
  }
  // owl:Thing's restrictions hold for every individual.
  std::vector<EntityId> things;
  if (auto t = core::find_entity(ctx_.ontology, kOwlThing)) things.push_back(*t);
  if (auto t = core::find_entity(ctx_.ontology, "owl:Thing")) things.push_back(*t);
  for (EntityId t : things) {
    const auto& cc = class_constraints(t);
    if (cc.empty()) continue;
    // This has to follow both assertion loops: order must be complete by now, and the lists must
    // be extended before the checks below read them.
    for (EntityId a : order) {
      auto& list = records[a];
      list.insert(list.end(), cc.begin(), cc.end());
    }
  }
  for (EntityId a : order) {
    const auto& list = records[a];
    if (auto why = check_disjoint(a, list); !why.empty()) return why;
  }
  // Values that imply a class the individual is asserted not to be in.
  std::vector<std::pair<ClassExpr, EntityId>> implying;
  for (const auto& ax : store_.axioms) {
    const auto* s = ax.get_if<DlAxiom::SubClassOf>();
    if (!s || s->sub >= store_.expressions.size() || s->sup >= store_.expressions.size()) continue;
    const auto* at = store_.expressions[s->sup].get_if<ClassExpr::Atomic>();
    const ClassExpr& sub = store_.expressions[s->sub];
    // Keeps axioms such as "some age from 18 up is below Adult", where a single data value is
    // enough to put an individual in a named class.
    if (at && (sub.is<ClassExpr::DataSome>() || sub.is<ClassExpr::DataHasValue>())) implying.emplace_back(sub, at->cls);
  }
  if (!implying.empty() && !not_classes.empty()) {
    for (const auto& [a, classes] : not_classes) {
      auto it = records.find(a);
      if (it == records.end()) continue;
      for (const auto& [sub, cls] : implying) {
        if (!classes.contains(cls)) continue;
        EntityId p = sub.is<ClassExpr::DataSome>() ? sub.as<ClassExpr::DataSome>().property
                                                   : sub.as<ClassExpr::DataHasValue>().property;
        // Values of sub-properties are included. An individual with age 20 that is asserted not to
        // be an Adult clashes under the axiom above.
        for (DeId v : values_of(a, p, it->second)) {
          // Here the certain answer needed is Yes: a value that only might match does not prove
          // membership.
          bool implies = sub.is<ClassExpr::DataSome>() ? member(v, sub.as<ClassExpr::DataSome>().range) == Tri::Yes
                                                       : (is_literal(sub.as<ClassExpr::DataHasValue>().value) &&
                                                          equal(v, sub.as<ClassExpr::DataHasValue>().value) == Tri::Yes);
          if (implies) {
            return fmt::format("{}: value \"{}\" of {} puts it in {}, which it is asserted not to be in",
                               describe(a), literal(v).lexical, describe(p), describe(cls));
          }
        }
      }
    }
  }
  return {};
}

}  // namespace

// Builds fresh tables for each call and drops them afterwards, so nothing goes stale when the
// ontology changes between calls. The result is empty when no clash was found.
std::string data_value_clash(const core::CoreOntology& ontology) { return Pass(ontology).run(); }

// True means that no certain clash was found, not that the ontology is consistent. It runs the
// full pass, so a caller that also wants the reason should call data_value_clash once and test its
// result.
bool check_data_values(const core::CoreOntology& ontology) { return data_value_clash(ontology).empty(); }

}  // namespace kavrendil::datatype
