/*
 * Turns the ontology into RDF triples for the rule engine. The full export writes entity typings,
 * then told axioms, then the DL store; the incremental one writes given axioms, DL class
 * assertions from a given position, and typings of the entities these mention. Both rely on
 * axiom_to_triples for core axioms, while DlWriter handles nested DL expressions. Entities become
 * IRIs that pass check_iri and are cached, and structures without a name become blank nodes whose
 * labels derive from ids or store positions. A failed lookup or check ends the export with an
 * error, and the partial list is dropped.
 */
#include "rl/export.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::rl {
namespace {

using core::CoreAxiom;
using core::EntityId;
using core::EntityKind;

template <class T>
using Result = std::expected<T, BridgeRunError>;

// Shortens the construction of text errors, which display with the bridge prefix, unlike wrapped
// core errors.
BridgeRunError message(std::string text) { return BridgeRunError::message(std::move(text)); }

// Turns a failed IRI check into a run error that quotes the IRI and the reason.
Result<void> checked(std::string_view iri) {
  if (auto ok = check_iri(iri); !ok) return std::unexpected(message(fmt::format("invalid IRI {}: {}", iri, ok.error())));
  return {};
}

// Gives the class an entity is typed with, or an empty view for kinds that get no typing triple;
// callers test for empty and skip. Data properties are typed when full is set, which the full
// export does and the incremental one does not.
std::string_view typing_object(EntityKind kind, bool full) {
  switch (kind) {
    case EntityKind::Class: return vocab::kClass;
    case EntityKind::Individual: return vocab::kNamedIndividual;
    case EntityKind::ObjectProperty: return vocab::kObjectProperty;
    case EntityKind::DataProperty: return full ? vocab::kDatatypeProperty : std::string_view{};
    default: return {};
  }
}

// IRI text of an entity through the cache, validated once per export.
Result<std::string> cached_iri(EntityIriCache& cache, const core::CoreOntology& ontology, EntityId id) {
  // A cached entry has already passed the check, so a hit skips both the lookup and the scan of
  // the text.
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  auto text = entity_iri_text(ontology, id);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto ok = checked(*text); !ok) return std::unexpected(std::move(ok.error()));
  // Stored after validation, so a bad IRI never enters the cache. The cache gets its own copy
  // because the local text is moved out to the caller.
  cache.emplace(id, *text);
  return std::move(*text);
}

// The predicate is taken from the vocabulary constants and therefore skips the IRI check; subject
// and object must already be valid terms.
Triple vocab_triple(Term s, std::string_view p, Term o) { return Triple{std::move(s), Term::iri(std::string(p)), std::move(o)}; }

// An RDF list of the items on blank nodes named after `prefix`; its head.
Term rdf_list(TripleList& out, const std::string& prefix, const std::vector<Term>& items) {
  // An empty list has no cells and is rdf:nil itself. For prefix ce_7 and items a, b, the cells
  // are ce_7_l0 (first a, rest ce_7_l1) and ce_7_l1 (first b, rest nil), and ce_7_l0 is returned.
  // Two lists must not share a prefix, or their cells would become the same nodes.
  if (items.empty()) return Term::iri(std::string(vocab::kRdfNil));
  for (std::size_t i = 0; i < items.size(); ++i) {
    Term node = Term::blank(fmt::format("{}_l{}", prefix, i));
    out.push_back(vocab_triple(node, vocab::kRdfFirst, items[i]));
    out.push_back(vocab_triple(node, vocab::kRdfRest,
                               i + 1 < items.size() ? Term::blank(fmt::format("{}_l{}", prefix, i + 1))
                                                    : Term::iri(std::string(vocab::kRdfNil))));
  }
  return Term::blank(fmt::format("{}_l0", prefix));
}

// Items told pairwise different (or disjoint): the pair's triple for two, a
// list typed `list_class` for more, which the materialiser keeps as a list
// rather than as every pair.
void pairwise_members(TripleList& out, const std::string& label, const std::vector<Term>& items,
                      std::string_view predicate, std::string_view list_class) {
  // Both relations used here are symmetric in OWL, so one direction of the pair is enough.
  if (items.size() == 2) {
    out.push_back(vocab_triple(items[0], predicate, items[1]));
    return;
  }
  // A single item or none states nothing about a pair, so no node is written.
  if (items.size() < 2) return;
  Term node = Term::blank(label);
  // The label names the typed node, and the list cells extend it with _l0, _l1 and so on, so the
  // two cannot collide.
  out.push_back(vocab_triple(node, vocab::kRdfType, Term::iri(std::string(list_class))));
  out.push_back(vocab_triple(node, vocab::kMembers, rdf_list(out, label, items)));
}

// Builds the triples of DL-store content; blank nodes are named after the
// store positions, so one expression always gets one node.
class DlWriter {
 public:
  // The constructor keeps references to the ontology, its DL store, the cache and the output list.
  // They must outlive the writer, and the DL store must not change while it writes.
  DlWriter(const core::CoreOntology& ontology, EntityIriCache& cache, TripleList& out)
      : ontology_(ontology), store_(ontology.dl_store()), cache_(cache), out_(out) {}

  // Gives a validated IRI term for an entity, or the lookup or check error. It writes no triple;
  // typings come from the export functions.
  Result<Term> entity(EntityId id) {
    auto text = cached_iri(cache_, ontology_, id);
    if (!text) return std::unexpected(std::move(text.error()));
    return Term::iri(std::move(*text));
  }

  // A named property is its own IRI. The inverse of property 5 is the blank node inv_5, tied to
  // the name by one owl:inverseOf triple however often the expression occurs.
  Result<Term> property(const core::PropExpr& p) {
    auto named = entity(p.id);
    if (!named || p.is_atomic()) return named;
    Term node = Term::blank(fmt::format("inv_{}", p.id));
    // Without the set, the same inverseOf triple would be added at each use of the inverse.
    if (written_inverse_.insert(p.id).second) out_.push_back(vocab_triple(node, vocab::kInverseOf, *named));
    return node;
  }

  // Builds a literal term from its lexical form and its datatype's IRI; it adds no triple of its
  // own.
  Term literal(const core::DataExpr::Literal& l) {
    std::string datatype;
    if (auto text = entity_iri_text(ontology_, l.datatype)) datatype = std::move(*text);
    // A literal without a datatype is an xsd:string in RDF. Dropping the name gives both spellings
    // one form, as axiom_to_triples does for core literals.
    if (datatype == vocab::kXsdString) datatype.clear();
    return Term::literal(l.lexical, std::move(datatype));
  }

  // Maps a datatype to its IRI and the top range to rdfs:Literal. An id outside the store also
  // gets an opaque node rather than an error.
  Result<Term> data_range(core::DeId id) {
    if (id >= store_.data_exprs.size()) return Term::blank(fmt::format("de_{}", id));
    const core::DataExpr& d = store_.data_exprs[id];
    if (const auto* dt = d.get_if<core::DataExpr::Datatype>()) return entity(dt->datatype);
    if (d.is<core::DataExpr::Top>()) return Term::iri("http://www.w3.org/2000/01/rdf-schema#Literal");
    // Other data ranges stay opaque: the rules draw nothing from them.
    return Term::blank(fmt::format("de_{}", id));
  }

  Result<Term> list(const std::string& prefix, const std::vector<Term>& items) { return rdf_list(out_, prefix, items); }

  // Returns the term that stands for an expression and writes the triples that describe it,
  // recursing into operands. Named classes, Top and Bottom are plain IRIs and write nothing.
  // Others get the node ce_ plus their id, so axioms that share an expression also share its node.
  Result<Term> class_expr(core::CeId id, int depth = 0) {
    // Stops on an id outside the store and on nesting deeper than 200, which bounds the recursion.
    // The node is then returned without a description. It is not marked as written, so a later,
    // shallower reference can still describe it.
    if (id >= store_.expressions.size() || depth > 200) return Term::blank(fmt::format("ce_{}", id));
    const core::ClassExpr& ce = store_.expressions[id];
    if (const auto* a = ce.get_if<core::ClassExpr::Atomic>()) return entity(a->cls);
    if (ce.is<core::ClassExpr::Top>()) return Term::iri(std::string(vocab::kThing));
    if (ce.is<core::ClassExpr::Bottom>()) return Term::iri(std::string(vocab::kNothing));
    const std::string label = fmt::format("ce_{}", id);
    Term node = Term::blank(label);
    // Marked before the operands are visited. A repeated expression is described once, and an
    // expression that leads back to itself ends here instead of recursing.
    if (!written_ce_.insert(id).second) return node;
    // Writes the two triples that make the node a restriction on a property. The property is
    // resolved first, so an error leaves no half-typed node behind.
    auto restriction = [&](const core::PropExpr& p) -> Result<void> {
      auto prop = property(p);
      if (!prop) return std::unexpected(std::move(prop.error()));
      out_.push_back(vocab_triple(node, vocab::kRdfType, Term::iri(std::string(vocab::kRestriction))));
      out_.push_back(vocab_triple(node, vocab::kOnProperty, *prop));
      return {};
    };
    // Cardinalities are typed xsd:nonNegativeInteger, as the OWL mapping to RDF has it, so 1
    // becomes the literal "1" with that datatype.
    auto card = [](std::uint32_t n) { return Term::literal(std::to_string(n), std::string(vocab::kXsdNonNegativeInteger)); };
    Result<void> ok{};
    switch (ce.kind()) {
      case core::ClassExpr::Kind::Not: {
        // The operand is written first and its term then linked, which is the pattern the other
        // nested cases follow too.
        auto op = class_expr(ce.as<core::ClassExpr::Not>().operand, depth + 1);
        if (!op) return op;
        out_.push_back(vocab_triple(node, vocab::kComplementOf, *op));
        break;
      }
      case core::ClassExpr::Kind::And:
      case core::ClassExpr::Kind::Or: {
        // And and Or differ just in the linking predicate, so they share the code that collects
        // operands and builds the list.
        const auto& ops = ce.is<core::ClassExpr::And>() ? ce.as<core::ClassExpr::And>().operands
                                                         : ce.as<core::ClassExpr::Or>().operands;
        std::vector<Term> items;
        for (core::CeId op : ops) {
          auto t = class_expr(op, depth + 1);
          if (!t) return t;
          items.push_back(std::move(*t));
        }
        // The list takes the node's own label as prefix. That is unique, since an expression id is
        // described at most once and is one kind of expression.
        auto head = list(label, items);
        if (!head) return head;
        out_.push_back(vocab_triple(node, ce.is<core::ClassExpr::And>() ? vocab::kIntersectionOf : vocab::kUnionOf, *head));
        break;
      }
      case core::ClassExpr::Kind::Some:
      case core::ClassExpr::Kind::All: {
        const bool some = ce.is<core::ClassExpr::Some>();
        const core::PropExpr p = some ? ce.as<core::ClassExpr::Some>().property : ce.as<core::ClassExpr::All>().property;
        const core::CeId f = some ? ce.as<core::ClassExpr::Some>().filler : ce.as<core::ClassExpr::All>().filler;
        // The filler is resolved before the restriction triples are written, so a failing filler
        // leaves this node without a description.
        auto filler = class_expr(f, depth + 1);
        if (!filler) return filler;
        if (ok = restriction(p); !ok) return std::unexpected(std::move(ok.error()));
        out_.push_back(vocab_triple(node, some ? vocab::kSomeValuesFrom : vocab::kAllValuesFrom, *filler));
        break;
      }
      case core::ClassExpr::Kind::OneOf: {
        std::vector<Term> items;
        // Members are individuals rather than expressions, so they are resolved by name and need
        // no recursion or depth.
        for (EntityId i : ce.as<core::ClassExpr::OneOf>().individuals) {
          auto t = entity(i);
          if (!t) return t;
          items.push_back(std::move(*t));
        }
        auto head = list(label, items);
        if (!head) return head;
        out_.push_back(vocab_triple(node, vocab::kOneOf, *head));
        break;
      }
      case core::ClassExpr::Kind::HasValue: {
        const auto& hv = ce.as<core::ClassExpr::HasValue>();
        // The value is an individual's IRI here; DataHasValue below writes a literal with the same
        // predicate.
        auto value = entity(hv.individual);
        if (!value) return value;
        if (ok = restriction(hv.property); !ok) return std::unexpected(std::move(ok.error()));
        out_.push_back(vocab_triple(node, vocab::kHasValue, *value));
        break;
      }
      case core::ClassExpr::Kind::HasSelf: {
        // HasSelf stores a bare property id, which is wrapped as an atomic expression so that the
        // shared restriction helper can take it.
        if (ok = restriction(core::PropExpr::atomic(ce.as<core::ClassExpr::HasSelf>().property)); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        out_.push_back(vocab_triple(node, vocab::kHasSelf, Term::literal("true", std::string(vocab::kXsdBoolean))));
        break;
      }
      case core::ClassExpr::Kind::MaxCardinality: {
        const auto& m = ce.as<core::ClassExpr::MaxCardinality>();
        if (ok = restriction(m.property); !ok) return std::unexpected(std::move(ok.error()));
        // With a filler, the qualified cardinality and owl:onClass are written together; without
        // one, the plain cardinality. For n = 1 without a filler the node carries
        // owl:maxCardinality "1".
        if (m.filler) {
          auto filler = class_expr(*m.filler, depth + 1);
          if (!filler) return filler;
          out_.push_back(vocab_triple(node, vocab::kMaxQualifiedCardinality, card(m.n)));
          out_.push_back(vocab_triple(node, vocab::kOnClass, *filler));
        } else {
          out_.push_back(vocab_triple(node, vocab::kMaxCardinality, card(m.n)));
        }
        break;
      }
      case core::ClassExpr::Kind::DataSome:
      case core::ClassExpr::Kind::DataAll: {
        const bool some = ce.is<core::ClassExpr::DataSome>();
        const EntityId p = some ? ce.as<core::ClassExpr::DataSome>().property : ce.as<core::ClassExpr::DataAll>().property;
        const core::DeId r = some ? ce.as<core::ClassExpr::DataSome>().range : ce.as<core::ClassExpr::DataAll>().range;
        // Ranges other than a datatype or Top come back as an opaque node, so the restriction is
        // written but points at something without a description.
        auto range = data_range(r);
        if (!range) return range;
        if (ok = restriction(core::PropExpr::atomic(p)); !ok) return std::unexpected(std::move(ok.error()));
        out_.push_back(vocab_triple(node, some ? vocab::kSomeValuesFrom : vocab::kAllValuesFrom, *range));
        break;
      }
      case core::ClassExpr::Kind::DataHasValue: {
        const auto& hv = ce.as<core::ClassExpr::DataHasValue>();
        if (ok = restriction(core::PropExpr::atomic(hv.property)); !ok) return std::unexpected(std::move(ok.error()));
        // The id must lie in the store and name a literal. Otherwise the node stays a restriction
        // on the property with no value attached.
        if (hv.value < store_.data_exprs.size()) {
          if (const auto* l = store_.data_exprs[hv.value].get_if<core::DataExpr::Literal>()) {
            out_.push_back(vocab_triple(node, vocab::kHasValue, literal(*l)));
          }
        }
        break;
      }
      default:
        // Min and exact cardinalities and the other data restrictions: an
        // opaque node, from which the rules conclude nothing.
        break;
    }
    return node;
  }

  // Writes one triple per unordered pair: three items give (0,1), (0,2) and (1,2), and four give
  // six. One direction is enough as the relations passed in are symmetric. It cannot fail; the
  // Result type lets callers return it directly.
  Result<void> pairwise(const std::vector<Term>& items, std::string_view predicate) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) out_.push_back(vocab_triple(items[i], predicate, items[j]));
    }
    return {};
  }

  // Writes the triples of one DL axiom. The index is the axiom's position in the store and names
  // the blank nodes of lists and negative assertions, so it must be unique per axiom. Operands are
  // resolved before the axiom's own triple is added. Kinds without a case write nothing and count
  // as success.
  Result<void> axiom(const core::DlAxiom& axiom, std::size_t index) {
    using A = core::DlAxiom;
    // Resolves the members in order and stops at the first error. Descriptions of nested
    // expressions land in the output as a side effect.
    auto classes = [&](const std::vector<core::CeId>& ids) -> Result<std::vector<Term>> {
      std::vector<Term> items;
      for (core::CeId id : ids) {
        auto t = class_expr(id);
        if (!t) return std::unexpected(std::move(t.error()));
        items.push_back(std::move(*t));
      }
      return items;
    };
    // Names, or property expressions (an inverse is its blank node).
    auto entities = [&](const auto& ids) -> Result<std::vector<Term>> {
      std::vector<Term> items;
      for (const auto& id : ids) {
        auto t = [&] {
          if constexpr (std::is_same_v<std::decay_t<decltype(id)>, core::PropExpr>) return property(id);
          else return entity(id);
        }();
        if (!t) return std::unexpected(std::move(t.error()));
        items.push_back(std::move(*t));
      }
      return items;
    };
// Expands to a declaration and a check that returns the error from the enclosing function. As
// these are two statements, it needs a braced block around it, and the variable must be
// dereferenced to get at the value.
#define KV_TRY(var, expr)                                      \
  auto var = (expr);                                           \
  if (!var) return std::unexpected(std::move(var.error()));
    switch (axiom.kind()) {
      case A::Kind::SubClassOf: {
        const auto& a = axiom.as<A::SubClassOf>();
        KV_TRY(sub, class_expr(a.sub));
        KV_TRY(sup, class_expr(a.sup));
        out_.push_back(vocab_triple(*sub, vocab::kSubClassOf, *sup));
        return {};
      }
      case A::Kind::EquivalentClasses: {
        KV_TRY(items, classes(axiom.as<A::EquivalentClasses>().members));
        // Equivalence is written pair by pair, whereas disjointness below uses one list node for
        // three or more members.
        return pairwise(*items, vocab::kEquivalentClass);
      }
      case A::Kind::DisjointClasses: {
        KV_TRY(items, classes(axiom.as<A::DisjointClasses>().members));
        // The _d in the label keeps these nodes apart from the core axioms' adc_a labels, as both
        // stores number their axioms from zero.
        pairwise_members(out_, fmt::format("adc_d{}", index), *items, vocab::kDisjointWith, vocab::kAllDisjointClasses);
        return {};
      }
      case A::Kind::ObjectPropertyDomain:
      case A::Kind::ObjectPropertyRange:
      case A::Kind::DataPropertyDomain: {
        // The case labels let exactly one of the three get_if tests succeed, so the zeros are
        // always replaced. The predicate starts as domain, and the range branch alone changes it.
        EntityId p = 0;
        core::CeId c = 0;
        std::string_view predicate = vocab::kDomain;
        if (const auto* d = axiom.get_if<A::ObjectPropertyDomain>()) p = d->property, c = d->domain;
        if (const auto* r = axiom.get_if<A::ObjectPropertyRange>()) p = r->property, c = r->range, predicate = vocab::kRange;
        if (const auto* d = axiom.get_if<A::DataPropertyDomain>()) p = d->property, c = d->domain;
        KV_TRY(prop, entity(p));
        KV_TRY(cls, class_expr(c));
        out_.push_back(vocab_triple(*prop, predicate, *cls));
        return {};
      }
      case A::Kind::DataPropertyRange: {
        const auto& a = axiom.as<A::DataPropertyRange>();
        KV_TRY(prop, entity(a.property));
        KV_TRY(range, data_range(a.range));
        out_.push_back(vocab_triple(*prop, vocab::kRange, *range));
        return {};
      }
      case A::Kind::SubObjectPropertyChain: {
        const auto& a = axiom.as<A::SubObjectPropertyChain>();
        std::vector<Term> steps;
        for (const core::PropExpr& p : a.chain) {
          KV_TRY(t, property(p));
          steps.push_back(std::move(*t));
        }
        KV_TRY(sup, property(a.super_property));
        // A chain of one step is a plain subproperty statement and needs no list. With two steps
        // in the axiom at index 3, the super property points to the list that starts at
        // chain_3_l0.
        if (steps.size() == 1) {
          out_.push_back(vocab_triple(steps.front(), vocab::kSubPropertyOf, *sup));
          return {};
        }
        KV_TRY(head, list(fmt::format("chain_{}", index), steps));
        out_.push_back(vocab_triple(*sup, vocab::kPropertyChainAxiom, *head));
        return {};
      }
      case A::Kind::SubObjectPropertyOf: {
        const auto& a = axiom.as<A::SubObjectPropertyOf>();
        KV_TRY(sub, property(a.sub));
        KV_TRY(sup, property(a.sup));
        out_.push_back(vocab_triple(*sub, vocab::kSubPropertyOf, *sup));
        return {};
      }
      case A::Kind::HasKey: {
        const auto& a = axiom.as<A::HasKey>();
        KV_TRY(cls, class_expr(a.cls));
        KV_TRY(items, entities(a.object_properties));
        KV_TRY(data, entities(a.data_properties));
        // A key is one RDF list, so the data properties are appended behind the object properties
        // before the list is built.
        items->insert(items->end(), data->begin(), data->end());
        KV_TRY(head, list(fmt::format("key_{}", index), *items));
        out_.push_back(vocab_triple(*cls, vocab::kHasKey, *head));
        return {};
      }
      case A::Kind::ClassAssertion: {
        const auto& a = axiom.as<A::ClassAssertion>();
        KV_TRY(ind, entity(a.individual));
        KV_TRY(cls, class_expr(a.cls));
        // The class may be a complex expression, in which case the individual is typed with that
        // expression's blank node.
        out_.push_back(vocab_triple(*ind, vocab::kRdfType, *cls));
        return {};
      }
      case A::Kind::SubDataPropertyOf: {
        const auto& a = axiom.as<A::SubDataPropertyOf>();
        KV_TRY(sub, entity(a.sub));
        KV_TRY(sup, entity(a.sup));
        out_.push_back(vocab_triple(*sub, vocab::kSubPropertyOf, *sup));
        return {};
      }
      case A::Kind::DataPropertyAssertion: {
        const auto& a = axiom.as<A::DataPropertyAssertion>();
        // A value id outside the store, or one that is not a literal, makes the axiom write
        // nothing and is not reported as an error.
        if (a.value >= store_.data_exprs.size()) return {};
        const auto* l = store_.data_exprs[a.value].get_if<core::DataExpr::Literal>();
        if (l == nullptr) return {};
        KV_TRY(s, entity(a.subject));
        KV_TRY(p, entity(a.property));
        out_.push_back(Triple{*s, *p, literal(*l)});
        return {};
      }
      case A::Kind::NegativeObjectPropertyAssertion:
      case A::Kind::NegativeDataPropertyAssertion: {
        // Each DL negative assertion has its own node, such as npa_12. Those from core axioms have
        // two numbers, as in npa_4_9, so the labels cannot meet.
        Term node = Term::blank(fmt::format("npa_{}", index));
        Term target;
        EntityId s = 0, p = 0;
        std::string_view target_predicate = vocab::kTargetIndividual;
        if (const auto* a = axiom.get_if<A::NegativeObjectPropertyAssertion>()) {
          s = a->subject, p = a->property;
          KV_TRY(o, entity(a->object));
          target = *o;
        } else {
          const auto& nd = axiom.as<A::NegativeDataPropertyAssertion>();
          s = nd.subject, p = nd.property;
          // Returns before a triple is written, so a value that cannot be expressed does not leave
          // a negative assertion without its target.
          if (nd.value >= store_.data_exprs.size()) return {};
          const auto* l = store_.data_exprs[nd.value].get_if<core::DataExpr::Literal>();
          if (l == nullptr) return {};
          target = literal(*l);
          target_predicate = vocab::kTargetValue;
        }
        // Subject and property are resolved before the four triples go out, so the node is written
        // completely or not at all.
        KV_TRY(st, entity(s));
        KV_TRY(pt, entity(p));
        out_.push_back(vocab_triple(node, vocab::kRdfType, Term::iri(std::string(vocab::kNegativePropertyAssertion))));
        out_.push_back(vocab_triple(node, vocab::kSourceIndividual, *st));
        out_.push_back(vocab_triple(node, vocab::kAssertionProperty, *pt));
        out_.push_back(vocab_triple(node, target_predicate, target));
        return {};
      }
      case A::Kind::ObjectPropertyAssertion: {
        const auto& a = axiom.as<A::ObjectPropertyAssertion>();
        KV_TRY(s, entity(a.subject));
        KV_TRY(p, entity(a.property.id));
        KV_TRY(o, entity(a.object));
        // An assertion over an inverse is stated with the named property and the ends swapped:
        // inverse of p from s to o becomes p from o to s. This needs no inverse node.
        if (a.property.is_inverse()) out_.push_back(Triple{*o, *p, *s});
        else out_.push_back(Triple{*s, *p, *o});
        return {};
      }
      case A::Kind::FunctionalDataProperty:
      case A::Kind::InverseFunctionalObjectProperty:
      case A::Kind::IrreflexiveObjectProperty: {
        // Three kinds share one rdf:type triple. The object starts as the functional class, which
        // suits the data property, and the other two replace it.
        EntityId p = 0;
        std::string_view object = vocab::kFunctionalProperty;
        if (const auto* a = axiom.get_if<A::FunctionalDataProperty>()) p = a->property;
        if (const auto* a = axiom.get_if<A::InverseFunctionalObjectProperty>()) p = a->property, object = vocab::kInverseFunctionalProperty;
        if (const auto* a = axiom.get_if<A::IrreflexiveObjectProperty>()) p = a->property, object = vocab::kIrreflexiveProperty;
        KV_TRY(prop, entity(p));
        out_.push_back(vocab_triple(*prop, vocab::kRdfType, Term::iri(std::string(object))));
        return {};
      }
      case A::Kind::TransitiveObjectProperty:
      case A::Kind::SymmetricObjectProperty: {
        const bool transitive = axiom.is<A::TransitiveObjectProperty>();
        const core::PropExpr p = transitive ? axiom.as<A::TransitiveObjectProperty>().property
                                            : axiom.as<A::SymmetricObjectProperty>().property;
        // A property is transitive or symmetric exactly when its inverse is, so the type is put on
        // the named property even if the axiom was given over the inverse.
        KV_TRY(prop, entity(p.id));
        out_.push_back(vocab_triple(*prop, vocab::kRdfType,
                                    Term::iri(std::string(transitive ? vocab::kTransitiveProperty : vocab::kSymmetricProperty))));
        return {};
      }
      case A::Kind::EquivalentDataProperties: {
        KV_TRY(items, entities(axiom.as<A::EquivalentDataProperties>().members));
        return pairwise(*items, vocab::kEquivalentProperty);
      }
      case A::Kind::DisjointDataProperties: {
        KV_TRY(items, entities(axiom.as<A::DisjointDataProperties>().members));
        return pairwise(*items, vocab::kPropertyDisjointWith);
      }
      case A::Kind::DisjointObjectProperties: {
        // Members may be inverse expressions here; those appear in the pairs as their inv_ nodes.
        KV_TRY(items, entities(axiom.as<A::DisjointObjectProperties>().members));
        return pairwise(*items, vocab::kPropertyDisjointWith);
      }
      case A::Kind::SameIndividual: {
        KV_TRY(items, entities(axiom.as<A::SameIndividual>().members));
        // One direction per pair is enough, since owl:sameAs is symmetric and the full closure is
        // the engine's work.
        return pairwise(*items, vocab::kSameAs);
      }
      case A::Kind::DifferentIndividuals: {
        KV_TRY(items, entities(axiom.as<A::DifferentIndividuals>().members));
        // The dif_d prefix plays the same part as adc_d: it keeps these lists apart from those of
        // core axioms.
        pairwise_members(out_, fmt::format("dif_d{}", index), *items, vocab::kDifferentFrom, vocab::kAllDifferent);
        return {};
      }
      default:
        return {};
    }
#undef KV_TRY
  }

 private:
  const core::CoreOntology& ontology_;
  const core::DlStore& store_;
  EntityIriCache& cache_;
  TripleList& out_;
  // Expressions already described by this writer. Two writers do not share it, so each output list
  // carries its own descriptions.
  absl::flat_hash_set<core::CeId> written_ce_;
  // Properties whose inverse node has already been tied to its name.
  absl::flat_hash_set<EntityId> written_inverse_;
};

}  // namespace

// Checks that the text has a well-formed scheme and contains no forbidden byte; it does not
// resolve or normalise. The scheme is tested first, so a text with both problems reports the
// scheme. Positions in messages count bytes from zero, not characters.
std::expected<void, std::string> check_iri(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("IRI must not be empty"));
  std::size_t colon = text.find(':');
  // A colon at position 0 would mean an empty scheme, which counts as having none. This also makes
  // the loop below start inside the scheme.
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(std::string("IRI has no scheme"));
  // The cast matters: std::isalpha and std::isalnum are undefined for negative values, which bytes
  // of non-ASCII text have where char is signed.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (!std::isalpha(first)) return std::unexpected(std::string("scheme must start with a letter"));
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Beyond letters and digits, plus, minus and dot are accepted. "a_b:c" fails at byte 1.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
      return std::unexpected(fmt::format("invalid character in scheme at byte {}", i));
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f || core::is_excluded_iri_char(c)) {
      return std::unexpected(fmt::format("invalid character at byte {}", i));
    }
  }
  return {};
}

// Goes from entity to record to text and passes on the core error of the step that failed. The
// text is copied and not validated, so callers that build IRIs from it check it themselves or go
// through cached_iri.
std::expected<std::string, BridgeRunError> entity_iri_text(const core::CoreOntology& ontology, EntityId entity) {
  auto record = core::entity_at(ontology, entity);
  if (!record) return std::unexpected(BridgeRunError::core(std::move(record.error())));
  auto text = core::iri_text(ontology, record->iri);
  if (!text) return std::unexpected(BridgeRunError::core(std::move(text.error())));
  return std::string(*text);
}

// Builds a triple from three texts and checks them in the order subject, predicate, object; the
// first bad one gives the error.
std::expected<Triple, BridgeRunError> iri_triple(std::string_view s, std::string_view p, std::string_view o) {
  for (std::string_view iri : {s, p, o}) {
    if (auto ok = checked(iri); !ok) return std::unexpected(std::move(ok.error()));
  }
  return Triple{Term::iri(std::string(s)), Term::iri(std::string(p)), Term::iri(std::string(o))};
}

// Maps one core axiom to its triples. The id serves only to name list nodes, so it has to be the
// axiom's own id where a list may be written. The cache is shared between calls, and an error
// discards the triples collected so far.
std::expected<TripleList, BridgeRunError> axiom_to_triples(const core::CoreOntology& ontology,
                                                          const CoreAxiom& axiom, EntityIriCache& cache,
                                                          core::AxiomId id) {
  TripleList out;
  // The parameter is an entity id and hides the axiom id of the enclosing function.
  auto iri = [&](EntityId id) { return cached_iri(cache, ontology, id); };
  // States one relation between two entities. Both names are resolved before the triple is added.
  auto two = [&](EntityId a, std::string_view p, EntityId b) -> Result<void> {
    auto sa = iri(a);
    if (!sa) return std::unexpected(std::move(sa.error()));
    auto sb = iri(b);
    if (!sb) return std::unexpected(std::move(sb.error()));
    out.push_back(Triple{Term::iri(std::move(*sa)), Term::iri(std::string(p)), Term::iri(std::move(*sb))});
    return {};
  };
  auto typed = [&](EntityId a, std::string_view cls) -> Result<void> {
    auto sa = iri(a);
    if (!sa) return std::unexpected(std::move(sa.error()));
    out.push_back(Triple{Term::iri(std::move(*sa)), Term::iri(std::string(vocab::kRdfType)), Term::iri(std::string(cls))});
    return {};
  };
  // As in DlWriter's pairwise, one triple per unordered pair. Fewer than two members write
  // nothing, and their IRIs are then not looked up.
  auto pairs = [&](const std::vector<EntityId>& members, std::string_view p) -> Result<void> {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        if (auto ok = two(members[i], p, members[j]); !ok) return ok;
      }
    }
    return {};
  };
  // Resolves the members first, so a bad IRI is reported even if the list is too short to be
  // written. Axiom 17 with three disjoint classes gives the node adc_a17 with cells adc_a17_l0 to
  // adc_a17_l2.
  auto listed = [&](const std::vector<EntityId>& members, std::string_view prefix, std::string_view p,
                    std::string_view list_class) -> Result<void> {
    std::vector<Term> items;
    for (EntityId m : members) {
      auto text = iri(m);
      if (!text) return std::unexpected(std::move(text.error()));
      items.push_back(Term::iri(std::move(*text)));
    }
    pairwise_members(out, fmt::format("{}_a{}", prefix, id), items, p, list_class);
    return {};
  };
  // Cases that use the helpers leave their outcome here for the check after the switch; the longer
  // cases return their errors directly.
  Result<void> ok{};
  using K = core::AxiomKind;
  switch (axiom.kind()) {
    case K::SubClassOf: {
      const auto& a = axiom.as<CoreAxiom::SubClassOf>();
      ok = two(a.subclass, vocab::kSubClassOf, a.superclass);
      break;
    }
    case K::EquivalentClasses: ok = pairs(axiom.as<CoreAxiom::EquivalentClasses>().members, vocab::kEquivalentClass); break;
    case K::DisjointClasses:
      ok = listed(axiom.as<CoreAxiom::DisjointClasses>().members, "adc", vocab::kDisjointWith, vocab::kAllDisjointClasses);
      break;
    case K::ObjectPropertyDomain: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyDomain>();
      ok = two(a.property, vocab::kDomain, a.domain);
      break;
    }
    case K::ObjectPropertyRange: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyRange>();
      ok = two(a.property, vocab::kRange, a.range);
      break;
    }
    case K::SubObjectPropertyOf: {
      const auto& a = axiom.as<CoreAxiom::SubObjectPropertyOf>();
      ok = two(a.sub_property, vocab::kSubPropertyOf, a.super_property);
      break;
    }
    case K::InverseObjectProperties: {
      const auto& a = axiom.as<CoreAxiom::InverseObjectProperties>();
      ok = two(a.left, vocab::kInverseOf, a.right);
      break;
    }
    case K::TransitiveObjectProperty: ok = typed(axiom.as<CoreAxiom::TransitiveObjectProperty>().property, vocab::kTransitiveProperty); break;
    case K::SymmetricObjectProperty: ok = typed(axiom.as<CoreAxiom::SymmetricObjectProperty>().property, vocab::kSymmetricProperty); break;
    case K::ReflexiveObjectProperty: ok = typed(axiom.as<CoreAxiom::ReflexiveObjectProperty>().property, vocab::kReflexiveProperty); break;
    case K::FunctionalObjectProperty: ok = typed(axiom.as<CoreAxiom::FunctionalObjectProperty>().property, vocab::kFunctionalProperty); break;
    case K::InverseFunctionalObjectProperty:
      ok = typed(axiom.as<CoreAxiom::InverseFunctionalObjectProperty>().property, vocab::kInverseFunctionalProperty);
      break;
    case K::IrreflexiveObjectProperty: ok = typed(axiom.as<CoreAxiom::IrreflexiveObjectProperty>().property, vocab::kIrreflexiveProperty); break;
    case K::AsymmetricObjectProperty: ok = typed(axiom.as<CoreAxiom::AsymmetricObjectProperty>().property, vocab::kAsymmetricProperty); break;
    case K::SubClassOfExistential: {
      // The restriction node is named after the three ids, for example rest_3_8_5, so the same
      // existential told twice describes one node instead of two.
      const auto& a = axiom.as<CoreAxiom::SubClassOfExistential>();
      auto c = entity_iri_text(ontology, a.subclass);
      if (!c) return std::unexpected(std::move(c.error()));
      auto p = entity_iri_text(ontology, a.property);
      if (!p) return std::unexpected(std::move(p.error()));
      auto f = entity_iri_text(ontology, a.filler);
      if (!f) return std::unexpected(std::move(f.error()));
      // Labels are "rest_" and decimal numbers: always valid blank-node labels.
      Term node = Term::blank(fmt::format("rest_{}_{}_{}", a.subclass, a.property, a.filler));
      // This case reads the names without the cache and so has to check each one itself. The
      // node's triples may already be in the list when a later name fails, but the list is dropped
      // with the error.
      if (auto v = checked(*c); !v) return std::unexpected(std::move(v.error()));
      out.push_back(Triple{Term::iri(std::move(*c)), Term::iri(std::string(vocab::kSubClassOf)), node});
      out.push_back(vocab_triple(node, vocab::kRdfType, Term::iri(std::string(vocab::kRestriction))));
      if (auto v = checked(*p); !v) return std::unexpected(std::move(v.error()));
      out.push_back(vocab_triple(node, vocab::kOnProperty, Term::iri(std::move(*p))));
      if (auto v = checked(*f); !v) return std::unexpected(std::move(v.error()));
      out.push_back(vocab_triple(node, vocab::kSomeValuesFrom, Term::iri(std::move(*f))));
      break;
    }
    case K::EquivalentObjectProperties:
      ok = pairs(axiom.as<CoreAxiom::EquivalentObjectProperties>().members, vocab::kEquivalentProperty);
      break;
    case K::ClassAssertion: {
      const auto& a = axiom.as<CoreAxiom::ClassAssertion>();
      ok = two(a.individual, vocab::kRdfType, a.cls);
      break;
    }
    case K::ObjectPropertyAssertion: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyAssertion>();
      auto s = iri(a.subject);
      if (!s) return std::unexpected(std::move(s.error()));
      auto p = iri(a.property);
      if (!p) return std::unexpected(std::move(p.error()));
      auto o = iri(a.object);
      if (!o) return std::unexpected(std::move(o.error()));
      out.push_back(Triple{Term::iri(std::move(*s)), Term::iri(std::move(*p)), Term::iri(std::move(*o))});
      break;
    }
    case K::DataPropertyAssertion: {
      const auto& a = axiom.as<CoreAxiom::DataPropertyAssertion>();
      // The datatype of a core literal is stored as text and not as an entity, so it gets its own
      // check here.
      if (auto v = checked(a.value.datatype); !v) return std::unexpected(std::move(v.error()));
      auto s = iri(a.individual);
      if (!s) return std::unexpected(std::move(s.error()));
      auto p = iri(a.property);
      if (!p) return std::unexpected(std::move(p.error()));
      // xsd:string is left out, so that a string literal has the same form whichever store it came
      // from.
      Term object = a.value.datatype == vocab::kXsdString ? Term::literal(a.value.lexical)
                                                          : Term::literal(a.value.lexical, a.value.datatype);
      out.push_back(Triple{Term::iri(std::move(*s)), Term::iri(std::move(*p)), std::move(object)});
      break;
    }
    case K::NegativeObjectPropertyAssertion:
    case K::NegativeDataPropertyAssertion: {
      // The RDF mapping of a negative assertion, so prp-npa1/2 see it. All
      // negative assertions of one subject and property share one node: its
      // source and property are single, so every target it lists is exactly
      // one of those assertions.
      const bool object = axiom.is<CoreAxiom::NegativeObjectPropertyAssertion>();
      // Object and data variants hold their subject under different member names; picking them
      // here lets the rest of the case be shared.
      const EntityId subject = object ? axiom.as<CoreAxiom::NegativeObjectPropertyAssertion>().subject
                                      : axiom.as<CoreAxiom::NegativeDataPropertyAssertion>().individual;
      const EntityId property = object ? axiom.as<CoreAxiom::NegativeObjectPropertyAssertion>().property
                                       : axiom.as<CoreAxiom::NegativeDataPropertyAssertion>().property;
      auto s = iri(subject);
      if (!s) return std::unexpected(std::move(s.error()));
      auto p = iri(property);
      if (!p) return std::unexpected(std::move(p.error()));
      Term target;
      if (object) {
        auto o = iri(axiom.as<CoreAxiom::NegativeObjectPropertyAssertion>().object);
        if (!o) return std::unexpected(std::move(o.error()));
        target = Term::iri(std::move(*o));
      } else {
        const core::DataLiteral& value = axiom.as<CoreAxiom::NegativeDataPropertyAssertion>().value;
        if (auto v = checked(value.datatype); !v) return std::unexpected(std::move(v.error()));
        target = value.datatype == vocab::kXsdString ? Term::literal(value.lexical)
                                                     : Term::literal(value.lexical, value.datatype);
      }
      // Subject 4 and property 9 give npa_4_9. A second assertion with the same two repeats the
      // first three triples and adds another target.
      Term node = Term::blank(fmt::format("npa_{}_{}", subject, property));
      out.push_back(vocab_triple(node, vocab::kRdfType, Term::iri(std::string(vocab::kNegativePropertyAssertion))));
      out.push_back(vocab_triple(node, vocab::kSourceIndividual, Term::iri(std::move(*s))));
      out.push_back(vocab_triple(node, vocab::kAssertionProperty, Term::iri(std::move(*p))));
      out.push_back(vocab_triple(node, object ? vocab::kTargetIndividual : vocab::kTargetValue, std::move(target)));
      break;
    }
    case K::SameIndividual: ok = pairs(axiom.as<CoreAxiom::SameIndividual>().members, vocab::kSameAs); break;
    case K::DifferentIndividuals:
      ok = listed(axiom.as<CoreAxiom::DifferentIndividuals>().members, "dif", vocab::kDifferentFrom, vocab::kAllDifferent);
      break;
  }
  // The cases that set the outcome and break meet here, so a failed helper never leads to a
  // partial list being returned.
  if (!ok) return std::unexpected(std::move(ok.error()));
  return out;
}

// Writes the DL axioms from a given position to the end of the store; a start at or beyond the end
// gives an empty list. One writer serves the whole call, so expressions shared by several axioms
// are described once.
std::expected<TripleList, BridgeRunError> export_dl_store_triples(const core::CoreOntology& ontology,
                                                                  std::size_t from) {
  TripleList out;
  EntityIriCache cache;
  DlWriter writer(ontology, cache, out);
  const auto& axioms = ontology.dl_store().axioms;
  for (std::size_t i = from; i < axioms.size(); ++i) {
    // The position passed on is the one in the store, not one relative to the start, so an axiom's
    // blank nodes keep their labels wherever the export begins.
    if (auto ok = writer.axiom(axioms[i], i); !ok) return std::unexpected(std::move(ok.error()));
  }
  return out;
}

// Writes what a fresh engine needs: typings of the declared entities, the told axioms and the DL
// store. Inferences are left for the engine to derive again.
std::expected<TripleList, BridgeRunError> export_triples(const core::CoreOntology& ontology) {
  TripleList out;
  const auto& records = ontology.entity_registry().records;
  // Room for about one triple per entity and per axiom. This is just a starting size, as lists and
  // restrictions need more.
  out.reserve(records.size() + ontology.axiom_store().size());
  EntityIriCache cache;
  for (std::size_t id = 0; id < records.size(); ++id) {
    // The text is fetched before the kind is looked at, so a record without readable text fails
    // the export even if it would get no typing triple.
    auto text = core::iri_text(ontology, records[id].iri);
    if (!text) return std::unexpected(BridgeRunError::core(std::move(text.error())));
    std::string_view object = typing_object(records[id].kind, true);
    if (object.empty()) continue;
    if (auto ok = checked(*text); !ok) return std::unexpected(std::move(ok.error()));
    // The text has just been checked, so it meets the cache's rule, and the axioms below find the
    // typed entities ready.
    cache.emplace(static_cast<EntityId>(id), std::string(*text));
    out.push_back(Triple{Term::iri(std::string(*text)), Term::iri(std::string(vocab::kRdfType)), Term::iri(std::string(object))});
  }
  const core::AxiomStore& store = ontology.axiom_store();
  for (std::size_t id = 0; id < store.size(); ++id) {
    const auto aid = static_cast<core::AxiomId>(id);
    // Skips entries that are removed or not told. Exporting an earlier inference as a fact would
    // keep it alive after its premises are gone.
    if (!store.is_told_live(aid)) continue;
    auto triples = axiom_to_triples(ontology, store.axioms()[id], cache, aid);
    if (!triples) return std::unexpected(std::move(triples.error()));
    for (Triple& t : *triples) out.push_back(std::move(t));
  }
  // From position 0, as a fresh engine has seen nothing of the DL store.
  auto dl = export_dl_store_triples(ontology, 0);
  if (!dl) return std::unexpected(std::move(dl.error()));
  for (Triple& t : *dl) out.push_back(std::move(t));
  return out;
}

// Recasts a DL class assertion as a core axiom if its class is a plain name, and gives nothing for
// other axioms, complex classes or positions outside the store. The bridge uses it to decide
// whether DL growth may go in incrementally, and the incremental export uses it to do so.
std::optional<core::CoreAxiom> named_class_assertion(const core::DlStore& store, std::size_t index) {
  if (index >= store.axioms.size()) return std::nullopt;
  const auto* a = store.axioms[index].get_if<core::DlAxiom::ClassAssertion>();
  // The class id is tested against the expression store before it is used as an index.
  if (a == nullptr || a->cls >= store.expressions.size()) return std::nullopt;
  const auto* atomic = store.expressions[a->cls].get_if<core::ClassExpr::Atomic>();
  if (atomic == nullptr) return std::nullopt;
  return core::CoreAxiom{core::CoreAxiom::ClassAssertion{a->individual, atomic->cls}};
}

// Writes the added core axioms, then the DL assertions from dl_from on, then typings of the
// entities they mention. Those entities may be new since the last run, so the engine may not have
// their typings yet.
std::expected<TripleList, BridgeRunError> export_incremental_triples(const core::CoreOntology& ontology,
                                                                     const std::vector<core::AxiomId>& added,
                                                                     std::size_t dl_from) {
  TripleList out;
  EntityIriCache cache;
  std::vector<EntityId> touched;
  absl::flat_hash_set<EntityId> seen;
  // Notes the axiom's entities and writes its triples. The set filters repeats while the vector
  // keeps the order of first mention, so the output does not depend on hashing.
  auto add = [&](const core::CoreAxiom& axiom, core::AxiomId id) -> std::expected<void, BridgeRunError> {
    for (EntityId e : core::axiom_entity_ids(axiom)) {
      if (seen.insert(e).second) touched.push_back(e);
    }
    auto triples = axiom_to_triples(ontology, axiom, cache, id);
    if (!triples) return std::unexpected(std::move(triples.error()));
    for (Triple& t : *triples) out.push_back(std::move(t));
    return {};
  };
  for (core::AxiomId id : added) {
    // An id that the store cannot resolve ends the export, since leaving it out would let the
    // engine fall behind the ontology unnoticed.
    auto axiom = core::axiom_by_id_in_store(ontology.axiom_store(), id);
    if (!axiom) return std::unexpected(BridgeRunError::core(std::move(axiom.error())));
    if (auto ok = add(**axiom, id); !ok) return std::unexpected(std::move(ok.error()));
  }
  const core::DlStore& dl = ontology.dl_store();
  for (std::size_t i = dl_from; i < dl.axioms.size(); ++i) {
    auto axiom = named_class_assertion(dl, i);
    // The bridge tests this before choosing the incremental path; the check here holds the same
    // rule for other callers.
    if (!axiom) {
      return std::unexpected(BridgeRunError::core(core::CoreError::other("only class assertions can be added to the DL store incrementally")));
    }
    // A class assertion names no list, so its axiom id names no blank node.
    if (auto ok = add(*axiom, 0); !ok) return std::unexpected(std::move(ok.error()));
  }
  // Typings come last, when the set of mentioned entities is complete, and each entity gets at
  // most one.
  for (EntityId e : touched) {
    auto record = core::entity_at(ontology, e);
    if (!record) return std::unexpected(BridgeRunError::core(std::move(record.error())));
    auto text = core::iri_text(ontology, record->iri);
    if (!text) return std::unexpected(BridgeRunError::core(std::move(text.error())));
    // Not full, so a data property gets no typing triple here, and neither do kinds that have no
    // typing class.
    std::string_view object = typing_object(record->kind, false);
    if (object.empty()) continue;
    auto t = iri_triple(*text, vocab::kRdfType, object);
    if (!t) return std::unexpected(std::move(t.error()));
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace kavrendil::rl
