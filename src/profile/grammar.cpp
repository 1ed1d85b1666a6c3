// The OWL 2 RL and QL grammars applied to the axioms as stored: which class
// expressions may stand on the left of SubClassOf, on the right, or in an
// equivalence, and which axioms and datatypes each profile admits.
#include <absl/container/flat_hash_set.h>

#include <string>
#include <string_view>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "profile/profile.hpp"

namespace kavrendil::profile {
namespace {

using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;
using core::EntityId;

// find_entity looks the entity up by this full IRI, and filler_is_thing also recognises a Top
// expression, so owl:Thing can reach the checks in two stored forms.
constexpr std::string_view kThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
// Names the loader gives anonymous individuals, and the fragment the RDF/XML
// preprocessing gives the blank nodes it names ("...#_:tn1", "...#_:3").
constexpr std::string_view kAnonymousPrefix = "file:/c/test.owl#_";
// Searched for anywhere in an IRI, unlike kAnonymousPrefix, which has to stand at its start,
// because the base before the fragment differs from document to document.
constexpr std::string_view kGeneratedFragment = "#_:";

// The place an expression stands in: left of an inclusion, right of it, or in an equivalence. Only
// the RL checks are ever asked about Equiv; for QL the axiom methods pass Sub instead.
enum class Side : std::uint8_t { Sub, Super, Equiv };

// Checks one ontology against one profile, RL or QL as rl_ says. run() goes over the entities, the
// core axioms, the DL axioms and the rules in turn; the two axiom methods put each class
// expression through ce_ok, which hands composite ones to rl_ce or ql_ce, and these call ce_ok
// again for the operands. Whatever does not fit goes through fail() into out_. That list is never
// cleared, so one instance serves one run.
class Grammar {
 public:
  // Keeps references to the ontology and its DL store, so both must outlive the object. With
  // rules_aside set, SWRL rules are not counted as violations.
  Grammar(const core::CoreOntology& ontology, bool rl, bool rules_aside = false)
      : o_(ontology), store_(ontology.dl_store()), rl_(rl), rules_aside_(rules_aside) {
    // When the ontology has no owl:Thing entity, thing_ stays unset and is_thing answers false for
    // every class.
    if (auto thing = core::find_entity(ontology, kThing)) thing_ = *thing;
  }

  // An empty result means the ontology fits the profile. Otherwise the list explains the first
  // obstacle found, not all of them: the search stops once an axiom or entity has failed.
  std::vector<ProfileViolation> run() {
    // The top and bottom properties belong to neither profile.
    for (std::string_view p : {"topObjectProperty", "bottomObjectProperty", "topDataProperty", "bottomDataProperty"}) {
      // Being present as an entity is enough to fail here; no axiom needs to use the property.
      if (core::find_entity(o_, "http://www.w3.org/2002/07/owl#" + std::string(p))) {
        fail("owl:" + std::string(p), "top and bottom properties");
        return out_;
      }
    }
    // QL has no anonymous individuals (the loader names them under a fixed
    // prefix).
    if (!rl_) {
      // Individuals are looked for in the entity registry, not in the axioms, so a single pass
      // covers them wherever they are used.
      const auto& records = o_.entity_registry().records;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const core::EntityKind k = records[i].kind;
        if (k != core::EntityKind::Individual && k != core::EntityKind::ClassIndividual &&
            k != core::EntityKind::ObjectPropertyIndividual) {
          continue;
        }
        auto text = core::iri_text(o_, records[i].iri);
        if (text && (text->starts_with(kAnonymousPrefix) || text->find(kGeneratedFragment) != std::string_view::npos)) {
          fail("AnonymousIndividual", "anonymous individuals");
          return out_;
        }
      }
    }
    const auto& store = o_.axiom_store();
    // The id is also the position in axioms(). Removed axioms keep their position, so each one has
    // to be tested for being live before it is judged.
    for (std::size_t id = 0; id < store.size() && out_.empty(); ++id) {
      if (store.is_live(static_cast<core::AxiomId>(id))) core_axiom(store.axioms()[id]);
    }
    for (const DlAxiom& axiom : store_.axioms) {
      // out_ is tested before each axiom, so a failure among the core axioms means no DL axiom is
      // looked at.
      if (!out_.empty()) break;
      dl_axiom(axiom);
    }
    if (out_.empty() && !rules_aside_ && !o_.swrl_rules().empty()) fail("SwrlRule", "rules are outside every profile");
    return out_;
  }

 private:
  // The profile goes in front of the reason: an RL run with reason "rules" gives "outside OWL 2
  // RL: rules".
  void fail(std::string construct, std::string reason) {
    out_.push_back({std::move(construct), std::string(rl_ ? "outside OWL 2 RL: " : "outside OWL 2 QL: ") + reason});
  }

  bool is_thing(EntityId c) const { return thing_ && *thing_ == c; }

  // A named class in a place of the given side.
  bool named_ok(EntityId c, Side side) const {
    // Any class other than owl:Thing may stand on every side in both profiles.
    if (!is_thing(c)) return true;
    // QL admits owl:Thing as a plain class; RL only inside the forms below.
    return !rl_ && side != Side::Equiv;
  }

  // An id without a record, or a record without text, gives an empty string. The QL list of
  // admitted datatypes then refuses it, while the RL test, which only excludes two names, lets it
  // pass.
  std::string iri(EntityId id) const {
    auto record = core::entity_at(o_, id);
    if (!record) return {};
    auto text = core::iri_text(o_, record->iri);
    return text ? std::string(*text) : std::string();
  }

  bool datatype_ok(EntityId id) const {
    const std::string text = iri(id);
    if (rl_) return text != "http://www.w3.org/2002/07/owl#real" && text != "http://www.w3.org/2002/07/owl#rational";
    return literal_datatype_ok(text);
  }

  // RL works by exclusion and refuses only owl:real and owl:rational. QL works by admission: a
  // datatype must be in one of the two lists below, so any other datatype, a user-defined one
  // included, is refused.
  bool literal_datatype_ok(std::string_view text) const {
    if (rl_) return text != "http://www.w3.org/2002/07/owl#real" && text != "http://www.w3.org/2002/07/owl#rational";
    static const std::string_view kQl[] = {
        "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral", "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral",
        "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString", "http://www.w3.org/2000/01/rdf-schema#Literal",
        "http://www.w3.org/2002/07/owl#real", "http://www.w3.org/2002/07/owl#rational"};
    for (std::string_view s : kQl) {
      if (text == s) return true;
    }
    // The prefix is tested first so that the cut below leaves just the local name. The XSD prefix
    // followed by "integer" leaves "integer" and passes; followed by "double" it leaves "double",
    // which is not listed, and fails.
    if (!text.starts_with(kXsd)) return false;
    const std::string_view local = text.substr(kXsd.size());
    for (std::string_view s : {"decimal", "integer", "nonNegativeInteger", "string", "normalizedString", "token", "Name",
                               "NCName", "NMTOKEN", "hexBinary", "base64Binary", "anyURI", "dateTime", "dateTimeStamp"}) {
      if (local == s) return true;
    }
    return false;
  }

  // Accepts a named datatype or an intersection of accepted ranges; other forms, such as a bare
  // literal, fail. The depth limit ends the recursion for an expression that contains itself, and
  // also refuses ranges nested more than 64 levels below the root.
  bool data_range_ok(core::DeId id, int depth = 0) const {
    if (id >= store_.data_exprs.size() || depth > 64) return false;
    const core::DataExpr& d = store_.data_exprs[id];
    if (const auto* dt = d.get_if<core::DataExpr::Datatype>()) return datatype_ok(dt->datatype);
    if (const auto* a = d.get_if<core::DataExpr::And>()) {
      for (core::DeId op : a->operands) {
        if (!data_range_ok(op, depth + 1)) return false;
      }
      return true;
    }
    return false;
  }

  // The id has to lead to a literal node; a datatype node under the same id space is refused.
  bool literal_ok(core::DeId id) const {
    if (id >= store_.data_exprs.size()) return false;
    const auto* l = store_.data_exprs[id].get_if<core::DataExpr::Literal>();
    return l != nullptr && literal_datatype_ok(iri(l->datatype));
  }

  // RL admits a maximum cardinality of 0 or 1 only.
  bool max_one(std::uint32_t n) const { return n <= 1; }

  // Whether class expression `id` may stand on `side`.
  bool ce_ok(core::CeId id, Side side, int depth = 0) const {
    // An id outside the store is refused, not read. rl_ce and ql_ce pass depth + 1 back in, so
    // this limit also ends the walk of an expression that contains itself.
    if (id >= store_.expressions.size() || depth > 64) return false;
    const ClassExpr& e = store_.expressions[id];
    using K = ClassExpr::Kind;
    // The three leaf kinds are settled here for both profiles; composite kinds go to the grammar
    // of the profile.
    switch (e.kind()) {
      case K::Atomic: return named_ok(e.as<ClassExpr::Atomic>().cls, side);
      // Same answer as named_ok gives for owl:Thing, so the verdict does not depend on which of
      // the two forms was stored.
      case K::Top: return !rl_ && side != Side::Equiv;
      case K::Bottom: return true;
      default: break;
    }
    return rl_ ? rl_ce(e, side, depth) : ql_ce(e, side, depth);
  }

  // Needed because ce_ok refuses owl:Thing everywhere in RL, although it is a legal filler of some
  // restrictions. Those forms ask here before they fall back on ce_ok.
  bool filler_is_thing(core::CeId id) const {
    if (id >= store_.expressions.size()) return false;
    const ClassExpr& e = store_.expressions[id];
    if (e.is<ClassExpr::Top>()) return true;
    const auto* a = e.get_if<ClassExpr::Atomic>();
    return a != nullptr && is_thing(a->cls);
  }

  // On the Equiv side only intersections and the two has-value forms can pass, besides the leaves
  // ce_ok has settled. Everything else is bound to one side, and negation swaps it: Not(Or(A, B))
  // passes on the right, since the union is then checked as a left-hand expression, but fails on
  // the left.
  bool rl_ce(const ClassExpr& e, Side side, int depth) const {
    using K = ClassExpr::Kind;
    switch (e.kind()) {
      case K::And:
        // Operands inherit the side of the intersection, so a union inside it passes on the left
        // and fails on the right or in an equivalence.
        for (core::CeId op : e.as<ClassExpr::And>().operands) {
          if (!ce_ok(op, side, depth + 1)) return false;
        }
        return true;
      case K::Or:
        if (side != Side::Sub) return false;
        for (core::CeId op : e.as<ClassExpr::Or>().operands) {
          if (!ce_ok(op, Side::Sub, depth + 1)) return false;
        }
        return true;
      case K::OneOf: return side == Side::Sub;
      case K::Some: {
        if (side != Side::Sub) return false;
        const core::CeId f = e.as<ClassExpr::Some>().filler;
        // The filler is itself a left-hand expression, so unions, enumerations and further
        // existentials may be nested in it.
        return filler_is_thing(f) || ce_ok(f, Side::Sub, depth + 1);
      }
      case K::HasValue: return true;
      case K::DataHasValue: return literal_ok(e.as<ClassExpr::DataHasValue>().value);
      case K::DataSome: return side == Side::Sub && data_range_ok(e.as<ClassExpr::DataSome>().range);
      case K::Not: return side == Side::Super && ce_ok(e.as<ClassExpr::Not>().operand, Side::Sub, depth + 1);
      // A universal keeps its filler on the right, unlike the negation above and the cardinality
      // below, whose operands are checked as left-hand expressions.
      case K::All: return side == Side::Super && ce_ok(e.as<ClassExpr::All>().filler, Side::Super, depth + 1);
      case K::DataAll: return side == Side::Super && data_range_ok(e.as<ClassExpr::DataAll>().range);
      case K::MaxCardinality: {
        const auto& m = e.as<ClassExpr::MaxCardinality>();
        if (side != Side::Super || !max_one(m.n)) return false;
        // No filler means the unqualified form, which passes on its number alone.
        return !m.filler || filler_is_thing(*m.filler) || ce_ok(*m.filler, Side::Sub, depth + 1);
      }
      case K::DataMaxCardinality: {
        const auto& m = e.as<ClassExpr::DataMaxCardinality>();
        return side == Side::Super && max_one(m.n) && (!m.range || data_range_ok(*m.range));
      }
      default: return false;
    }
  }

  // The left side is the narrower one here: an existential over owl:Thing or an admitted data
  // range. The right side adds intersections, negations and existentials with a named filler.
  bool ql_ce(const ClassExpr& e, Side side, int depth) const {
    using K = ClassExpr::Kind;
    switch (e.kind()) {
      case K::Some: {
        const core::CeId f = e.as<ClassExpr::Some>().filler;
        // Some(p, owl:Thing) passes on either side. Some(p, A) passes only on the right, and
        // Some(p, Some(q, A)) fails on both because its filler is not a named class.
        if (filler_is_thing(f)) return true;
        if (side != Side::Super || f >= store_.expressions.size()) return false;
        const auto* a = store_.expressions[f].get_if<ClassExpr::Atomic>();
        return a != nullptr;
      }
      case K::DataSome: return data_range_ok(e.as<ClassExpr::DataSome>().range);
      case K::And:
        if (side != Side::Super) return false;
        for (core::CeId op : e.as<ClassExpr::And>().operands) {
          if (!ce_ok(op, Side::Super, depth + 1)) return false;
        }
        return true;
      // The operand is held to the left-hand rules, so Not(Some(p, owl:Thing)) passes while
      // Not(Some(p, A)) does not.
      case K::Not: return side == Side::Super && ce_ok(e.as<ClassExpr::Not>().operand, Side::Sub, depth + 1);
      default: return false;
    }
  }

  // Core axioms refer to classes by entity, so the only class that can be out of place is
  // owl:Thing. The remaining cases depend on the axiom kind and the profile, and kinds without a
  // case are admitted by both.
  void core_axiom(const CoreAxiom& axiom) {
    using K = core::AxiomKind;
    auto named = [&](EntityId c, Side side, std::string_view what) {
      if (!named_ok(c, side)) fail(std::string(what), "owl:Thing is not allowed there");
    };
    switch (axiom.kind()) {
      case K::SubClassOf: {
        const auto& a = axiom.as<CoreAxiom::SubClassOf>();
        named(a.subclass, Side::Sub, "SubClassOfNamed");
        named(a.superclass, Side::Super, "SubClassOfNamed");
        break;
      }
      case K::EquivalentClasses:
        // An equivalence is inclusion both ways, so members have to fit both sides. RL has the
        // Equiv side for this; in QL whatever passes on the left also passes on the right, so Sub
        // is enough.
        for (EntityId c : axiom.as<CoreAxiom::EquivalentClasses>().members) named(c, rl_ ? Side::Equiv : Side::Sub, "EquivalentClasses");
        break;
      case K::DisjointClasses:
        for (EntityId c : axiom.as<CoreAxiom::DisjointClasses>().members) named(c, Side::Sub, "DisjointClasses");
        break;
      case K::ObjectPropertyDomain: named(axiom.as<CoreAxiom::ObjectPropertyDomain>().domain, Side::Super, "ObjectPropertyDomain"); break;
      case K::ObjectPropertyRange: named(axiom.as<CoreAxiom::ObjectPropertyRange>().range, Side::Super, "ObjectPropertyRange"); break;
      case K::ClassAssertion: named(axiom.as<CoreAxiom::ClassAssertion>().cls, rl_ ? Side::Super : Side::Sub, "ClassAssertion"); break;
      case K::SubClassOfExistential:
        // RL refuses the whole axiom kind, so only QL goes on to look at the subclass.
        if (rl_) fail("SubClassOfExistential", "an existential on the right of SubClassOf");
        else named(axiom.as<CoreAxiom::SubClassOfExistential>().subclass, Side::Sub, "SubClassOfExistential");
        break;
      case K::ReflexiveObjectProperty:
        if (rl_) fail("ReflexiveObjectProperty", "reflexive properties");
        break;
      case K::TransitiveObjectProperty:
      case K::FunctionalObjectProperty:
      case K::InverseFunctionalObjectProperty:
        if (!rl_) fail(std::string(axiom.kind_name()), "property characteristic");
        break;
      case K::SameIndividual:
      case K::NegativeObjectPropertyAssertion:
      case K::NegativeDataPropertyAssertion:
        if (!rl_) fail(std::string(axiom.kind_name()), "assertion kind");
        break;
      case K::DataPropertyAssertion:
        // The value carries its datatype as text here, while the DL form of this axiom reaches it
        // through a data expression id in literal_ok.
        if (!literal_datatype_ok(axiom.as<CoreAxiom::DataPropertyAssertion>().value.datatype)) {
          fail("DataPropertyAssertion", "datatype");
        }
        break;
      default: break;
    }
  }

  // Each failed need() adds its own entry, so one axiom can give several: a SubClassOf with both
  // sides out of place gives two.
  void dl_axiom(const DlAxiom& axiom) {
    using K = DlAxiom::Kind;
    auto need = [&](bool ok, std::string_view what, std::string_view why) {
      if (!ok) fail(std::string(what), std::string(why));
    };
    const std::string name(core::dl_axiom_kind_name(axiom.kind()));
    switch (axiom.kind()) {
      case K::SubClassOf: {
        const auto& a = axiom.as<DlAxiom::SubClassOf>();
        need(ce_ok(a.sub, Side::Sub), name, "class expression on the left of SubClassOf");
        need(ce_ok(a.sup, Side::Super), name, "class expression on the right of SubClassOf");
        break;
      }
      case K::EquivalentClasses:
        for (core::CeId c : axiom.as<DlAxiom::EquivalentClasses>().members) {
          need(ce_ok(c, rl_ ? Side::Equiv : Side::Sub), name, "class expression in EquivalentClasses");
        }
        break;
      case K::DisjointClasses:
        for (core::CeId c : axiom.as<DlAxiom::DisjointClasses>().members) need(ce_ok(c, Side::Sub), name, "class expression in DisjointClasses");
        break;
      case K::ObjectPropertyDomain: need(ce_ok(axiom.as<DlAxiom::ObjectPropertyDomain>().domain, Side::Super), name, "domain"); break;
      case K::ObjectPropertyRange: need(ce_ok(axiom.as<DlAxiom::ObjectPropertyRange>().range, Side::Super), name, "range"); break;
      case K::DataPropertyDomain: need(ce_ok(axiom.as<DlAxiom::DataPropertyDomain>().domain, Side::Super), name, "domain"); break;
      case K::DataPropertyRange: need(data_range_ok(axiom.as<DlAxiom::DataPropertyRange>().range), name, "data range"); break;
      // ce_ok has to come first in the condition: it refuses ids outside the store, and && then
      // skips the direct reads of store_.expressions.
      case K::ClassAssertion:
        // QL asserts named classes only; owl:Nothing is one (the loader keeps
        // it as the bottom expression).
        need(ce_ok(axiom.as<DlAxiom::ClassAssertion>().cls, rl_ ? Side::Super : Side::Sub) &&
                 (rl_ || store_.expressions[axiom.as<DlAxiom::ClassAssertion>().cls].is<ClassExpr::Atomic>() ||
                  store_.expressions[axiom.as<DlAxiom::ClassAssertion>().cls].is<ClassExpr::Bottom>()),
             name, "class expression of a class assertion");
        break;
      // In QL any key fails at once; in RL the keyed class is checked as a left-hand expression.
      case K::HasKey: need(rl_ && ce_ok(axiom.as<DlAxiom::HasKey>().cls, Side::Sub), name, "keys"); break;
      case K::SubObjectPropertyChain: need(rl_, name, "property chains"); break;
      case K::DatatypeDefinition: need(!rl_, name, "datatype definitions"); break;
      case K::FunctionalDataProperty: need(rl_, name, "functional data properties"); break;
      case K::TransitiveObjectProperty: need(rl_, name, "transitive properties"); break;
      case K::InverseFunctionalObjectProperty: need(rl_, name, "inverse-functional properties"); break;
      case K::SameIndividual:
      case K::NegativeObjectPropertyAssertion:
      case K::NegativeDataPropertyAssertion:
        need(rl_, name, "assertion kind");
        break;
      case K::DataPropertyAssertion: need(literal_ok(axiom.as<DlAxiom::DataPropertyAssertion>().value), name, "datatype of a literal"); break;
      // Rules held as DL axioms follow the same switch as the separate rule list tested at the end
      // of run().
      case K::SwrlRule: need(rules_aside_, name, "rules"); break;
      // Kinds not named above are admitted by both profiles.
      default: break;
    }
  }

  const core::CoreOntology& o_;
  const core::DlStore& store_;
  // True for RL, false for QL.
  bool rl_;
  bool rules_aside_;
  // Set once by the constructor; unset when the ontology does not mention owl:Thing.
  std::optional<EntityId> thing_;
  std::vector<ProfileViolation> out_;
};

}  // namespace

std::vector<ProfileViolation> rl_grammar_violations(const core::CoreOntology& ontology, bool rules_aside) {
  return Grammar(ontology, true, rules_aside).run();
}

// There is no switch for rules here, so any SWRL rule puts an ontology outside QL.
std::vector<ProfileViolation> ql_grammar_violations(const core::CoreOntology& ontology) {
  return Grammar(ontology, false).run();
}

}  // namespace kavrendil::profile
