/*
 * Reads an RDF/XML text into a triple graph and infers, from the places in which IRIs occur, which
 * undeclared names serve as classes, properties or datatypes. Evidence is gathered as bits per
 * term: first the document's own declarations, then schema triples, then plain facts, then kinds
 * shared between linked properties. The order matters, since each pass reads what earlier ones
 * left behind. Only at the end are the bits weighed and turned into an ontology that holds nothing
 * but declarations.
 */
#include "parser/usage_declarations.hpp"

#include <vector>

#include <absl/container/flat_hash_set.h>

#include "owl/rdf/graph.hpp"
#include "owl/rdf/triples.hpp"
#include "owl/rdf/vocab.hpp"

namespace kavrendil::parser {

namespace {

namespace r = owl::rdf;
namespace v = owl::rdf::v;
using r::TermId;

// A term can carry several of these flags at once; conflicts are settled only in run. The eight
// values fill a std::uint8_t, so a ninth flag needs a wider type here and in bits_.
constexpr std::uint8_t kClass = 1;
constexpr std::uint8_t kObject = 2;
constexpr std::uint8_t kData = 4;
constexpr std::uint8_t kProperty = 8;  // a property of either kind
constexpr std::uint8_t kDeclared = 16;
constexpr std::uint8_t kSchema = 32;      // names a class, property or datatype
constexpr std::uint8_t kAnnotating = 64;  // used with a class or property as subject
constexpr std::uint8_t kDatatype = 128;

// Longest RDF list walked; a longer or cyclic list contributes what was read.
constexpr std::size_t kMaxListLength = 1u << 20;

class UsageReader {
public:
  explicit UsageReader(const r::TripleGraph& g) : g_(g), t_(g.terms()), bits_(t_.size(), 0) {}

  // Takes two full passes because read_fact asks whether a subject is used as a class or property,
  // and the triple that shows it may come after the fact.
  owl::Ontology run() {
    mark_declared();
    for (r::TripleIndex i = 0; i < g_.size(); ++i) read_triple(g_.triple(i));
    for (r::TripleIndex i = 0; i < g_.size(); ++i) read_fact(g_.triple(i));
    share_property_kinds();
    owl::Ontology out;
    // Starts at 1 because id 0 stands for no term.
    for (TermId t = 1; t < t_.size(); ++t) {
      if (!t_.is_iri(t) || (bits_[t] & kDeclared) || is_vocabulary(t)) continue;
      const std::uint8_t b = bits_[t];
      if (b & kDatatype) {
        // A name used as a literal's datatype is a datatype, and nothing else.
        if (!(b & (kClass | kObject | kData | kProperty))) declare(out, owl::NodeKind::Datatype, t);
        // Skips the class and property rules too, so a name used both as a datatype and as a class
        // gets no declaration.
        continue;
      }
      if (b & kClass) declare(out, owl::NodeKind::Class, t);
      const bool object = b & kObject, data = b & kData;
      if (object && data) continue;  // contradictory use: leave it unmapped
      // A property said of classes or properties is most likely an
      // annotation; it is left as the document wrote it.
      if (b & kAnnotating) continue;
      if (data) {
        declare(out, owl::NodeKind::DataProperty, t);
      } else if (object || (b & kProperty)) {
        // Generic evidence alone ends here: a property known only from an rdfs:domain has
        // kProperty without kData and becomes an object property.
        declare(out, owl::NodeKind::ObjectProperty, t);
      }
    }
    return out;
  }

private:
  bool is_vocabulary(TermId t) const {
    if (t < v::kVocabEnd) return true;
    std::string_view text = t_[t].text;
    return text.starts_with(r::kRdfNs) || text.starts_with(r::kRdfsNs) || text.starts_with(r::kOwlNs) ||
           text.starts_with(r::kXsdNs);
  }
  // Depends on datatypes_, so it knows the document's own datatypes only after mark_declared has
  // run.
  bool is_datatype(TermId t) const {
    if (!t_.is_iri(t)) return false;
    std::string_view text = t_[t].text;
    return text.starts_with(r::kXsdNs) || t == v::rdfs_Literal || t == v::rdf_PlainLiteral ||
           t == v::rdf_langString || t == v::owl_real || t == v::owl_rational ||
           text == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral" || datatypes_.contains(t);
  }
  // Drops blank nodes and literals, so callers can pass an operand such as an anonymous class
  // without testing it.
  void mark(TermId t, std::uint8_t bit) {
    if (t_.is_iri(t)) bits_[t] |= bit;
  }
  void declare(owl::Ontology& out, owl::NodeKind kind, TermId t) {
    out.add_component(owl::ComponentKind::Declaration, {out.name(kind, t_[t].text)});
  }

  // Typing a name as rdfs:Class is no declaration here: read_triple counts it as class use, so the
  // name still gets a Class declaration.
  void mark_declared() {
    for (r::TripleIndex i = 0; i < g_.size(); ++i) {
      const r::Triple& x = g_.triple(i);
      if (x.p != v::rdf_type || !t_.is_iri(x.s)) continue;
      switch (x.o) {
        case v::rdfs_Datatype:
          datatypes_.insert(x.s);
          // A declared datatype needs the same marks as a declared class: kDeclared keeps both out
          // of the output, and kSchema makes read_fact recognise them as subjects.
          [[fallthrough]];
        case v::owl_Class:
          bits_[x.s] |= kDeclared | kSchema;
          break;
        // Declared kinds pass on to the properties linked to them.
        case v::owl_ObjectProperty:
          bits_[x.s] |= kDeclared | kSchema | kObject;
          break;
        case v::owl_DatatypeProperty:
          bits_[x.s] |= kDeclared | kSchema | kData;
          break;
        case v::owl_AnnotationProperty:
          bits_[x.s] |= kDeclared | kSchema | kAnnotating;
          break;
        case v::owl_Ontology:
        case v::owl_Axiom:
        case v::owl_Annotation:
          not_facts_.insert(x.s);
          break;
        default:
          break;
      }
    }
  }

  // Calls f on the members in order and steps over a node without rdf:first. A cyclic list repeats
  // members until the length bound, which is harmless as long as f only sets flags.
  template <class F>
  void each_member(TermId list, F&& f) const {
    std::size_t n = 0;
    while (list != 0 && list != v::rdf_nil && n++ < kMaxListLength) {
      TermId first = g_.object(list, v::rdf_first);
      if (first != 0) f(first);
      list = g_.object(list, v::rdf_rest);
    }
  }

  // The restriction's filler says what kind of property it restricts.
  void read_restriction_filler(TermId restriction, TermId filler, bool filler_is_class) {
    TermId property = g_.object(restriction, v::owl_onProperty);
    if (property == 0) return;
    if (t_.is_literal(filler) || is_datatype(filler)) {
      mark(property, kData);
      return;
    }
    // With owl:someValuesFrom ex:Person the property becomes an object property and ex:Person a
    // class; with owl:hasValue ex:anna the filler is an individual and stays unmarked.
    mark(property, kObject);
    if (filler_is_class) mark(filler, kClass);
  }

  void read_triple(const r::Triple& x) {
    const TermId s = x.s, p = x.p, o = x.o;
    switch (p) {
      case v::rdf_type:
        if (o == v::rdfs_Class) mark(s, kClass);
        // Inverse-functional data properties exist outside OWL 2 DL: the
        // values decide, and a property with no values is an object property.
        else if (o == v::owl_FunctionalProperty || o == v::owl_InverseFunctionalProperty || o == v::rdf_Property) {
          mark(s, kProperty);
        }
        else if (o == v::owl_AllDisjointClasses) each_member(g_.object(s, v::owl_members), [&](TermId m) { mark(m, kClass); });
        else if (o == v::owl_AllDisjointProperties) each_member(g_.object(s, v::owl_members), [&](TermId m) { mark(m, kProperty); });
        else if (o == v::owl_NegativePropertyAssertion) {
          TermId property = g_.object(s, v::owl_assertionProperty);
          if (g_.object(s, v::owl_targetValue) != 0) mark(property, kData);
          else if (g_.object(s, v::owl_targetIndividual) != 0) mark(property, kObject);
        } else if (t_.is_iri(o) && !is_vocabulary(o) && !is_datatype(o)) {
          // Only the object is marked: the subject is an individual, and a mark on it would make
          // read_fact take its facts for annotations.
          mark(o, kClass);
        }
        return;
      case v::rdfs_subClassOf:
      case v::owl_equivalentClass:
      case v::owl_disjointWith:
      case v::owl_complementOf:
        mark(s, kClass);
        mark(o, kClass);
        return;
      case v::owl_unionOf:
      case v::owl_intersectionOf:
      case v::owl_disjointUnionOf: {
        // One datatype member makes the whole expression a data range, so the list is read once to
        // decide and again to mark; marking at once could turn earlier members into classes.
        bool datatypes = is_datatype(s);
        each_member(o, [&](TermId m) { datatypes = datatypes || is_datatype(m); });
        if (datatypes) return;
        mark(s, kClass);
        each_member(o, [&](TermId m) { mark(m, kClass); });
        return;
      }
      case v::owl_oneOf: {
        bool literals = false;
        each_member(o, [&](TermId m) { literals = literals || t_.is_literal(m); });
        if (!literals) mark(s, kClass);
        return;
      }
      case v::owl_onClass:
        mark(o, kClass);
        mark(g_.object(s, v::owl_onProperty), kObject);
        return;
      case v::owl_onDataRange:
        mark(g_.object(s, v::owl_onProperty), kData);
        return;
      case v::owl_someValuesFrom:
      case v::owl_allValuesFrom:
        read_restriction_filler(s, o, true);
        return;
      case v::owl_hasValue:
        read_restriction_filler(s, o, false);
        return;
      case v::owl_hasSelf:
        mark(g_.object(s, v::owl_onProperty), kObject);
        return;
      case v::owl_onProperty:
        // Shows a property but not its kind, which the restriction's other triples may give; a
        // bare cardinality leaves only kProperty.
        mark(o, kProperty);
        return;
      case v::rdfs_domain:
        mark(s, kProperty);
        mark(o, kClass);
        return;
      case v::rdfs_range:
        mark(s, kProperty);
        if (is_datatype(o)) mark(s, kData);
        else if (t_.is_iri(o) || t_.is_blank(o)) {
          mark(s, kObject);
          mark(o, kClass);
        }
        return;
      case v::rdfs_subPropertyOf:
      case v::owl_equivalentProperty:
      case v::owl_propertyDisjointWith:
        mark(s, kProperty);
        mark(o, kProperty);
        linked_.emplace_back(s, o);
        return;
      case v::owl_inverseOf:
        mark(s, kObject);
        mark(o, kObject);
        return;
      case v::owl_propertyChainAxiom:
        mark(s, kObject);
        each_member(o, [&](TermId m) { mark(m, kObject); });
        return;
      case v::owl_hasKey:
        mark(s, kClass);
        each_member(o, [&](TermId m) { mark(m, kProperty); });
        return;
      default:
        break;
    }
  }

  // A fact with a property outside the vocabulary: the value's kind gives
  // the property's kind. Ontology headers and annotations state no facts.
  void read_fact(const r::Triple& x) {
    const TermId s = x.s, p = x.p, o = x.o;
    if (p < v::kVocabEnd || !t_.is_iri(p) || is_vocabulary(p) || not_facts_.contains(s)) return;
    if (t_.is_iri(s) && (bits_[s] & (kSchema | kClass | kObject | kData | kProperty))) {
      // One use on a schema name is enough: after ex:Person ex:note "x", run gives ex:note no
      // property declaration, whatever its other facts say.
      bits_[p] |= kAnnotating;
      return;
    }
    if (t_.is_literal(o)) {
      const TermId datatype = t_[o].datatype;
      if (datatype != 0 && !is_datatype(datatype)) mark(datatype, kDatatype);
    }
    // A property with both literal and resource values collects both kinds, which run treats as
    // contradictory.
    mark(p, t_.is_literal(o) ? kData : kObject);
  }

  // Properties linked by sub-property, equivalence or disjointness share a kind.
  void share_property_kinds() {
    // A kind crosses at least one link per round. With the links listed as (b, c), (a, b) and only
    // a known, b learns the kind in round one and c in round two; the bound limits how far a kind
    // travels against list order.
    for (int round = 0; round < 4; ++round) {
      bool changed = false;
      for (auto [a, b] : linked_) {
        // The kAnnotating bit is shared as well, so doubt about one property also holds back the
        // properties linked to it.
        const std::uint8_t kinds = (bits_[a] | bits_[b]) & (kObject | kData | kAnnotating);
        for (TermId t : {a, b}) {
          if ((bits_[t] & kinds) != kinds) {
            bits_[t] |= kinds;
            changed = true;
          }
        }
      }
      if (!changed) break;
    }
  }

  const r::TripleGraph& g_;
  const r::TermTable& t_;
  std::vector<std::uint8_t> bits_;
  absl::flat_hash_set<TermId> datatypes_;
  absl::flat_hash_set<TermId> not_facts_;
  std::vector<std::pair<TermId, TermId>> linked_;
};

}  // namespace

std::expected<owl::Ontology, owl::ReadError> usage_declarations(std::string_view rdf_xml, std::string_view base_iri) {
  auto graph = r::parse_triples(rdf_xml, base_iri, r::RdfSyntax::RdfXml);
  if (!graph) return std::unexpected(graph.error());
  return UsageReader(*graph).run();
}

}  // namespace kavrendil::parser
