// What the mapping did not take: counted, with examples, and the logical
// content among it (typings, axioms, rules) recorded apart from annotations
// and metadata, so a load can refuse or warn about what it loses.
#include "owl/rdf/internal/mapper.hpp"

#include <fmt/format.h>

namespace kavrendil::owl::rdf {

std::string UnmappedReport::summary() const {
  std::string out = fmt::format("{} unmapped triples, {} unmapped structures", unmapped_triples, unmapped_structures);
  if (!examples.empty()) {
    out += " (e.g. ";
    for (std::size_t i = 0; i < examples.size(); ++i) {
      if (i) out += "; ";
      out += examples[i];
    }
    out += ")";
  }
  return out;
}

}  // namespace kavrendil::owl::rdf

namespace kavrendil::owl::rdf::mapping {

bool Mapper::carries_meaning(const Triple& x) const {
  if (x.p == v::rdf_type) {
    switch (x.o) {
      // Declarations state what a name is; they are no axioms.
      case v::owl_Class:
      case v::rdfs_Class:
      case v::rdf_Property:
      case v::owl_ObjectProperty:
      case v::owl_DatatypeProperty:
      case v::owl_NamedIndividual:
      case v::owl_Thing:
      case v::rdfs_Datatype:
      case v::owl_DataRange:
      case v::rdf_List:
      case v::owl_Ontology:
      case v::owl_OntologyProperty:
      case v::owl_AnnotationProperty:
      case v::owl_DeprecatedClass:
      case v::owl_DeprecatedProperty:
      case v::owl_Axiom:
      case v::owl_Annotation:
        return false;
      case v::swrl_Imp:
        return true;
      default:
        break;
    }
    if (!is_iri(x.o)) return false;
    std::string_view o = t_[x.o].text;
    // Types from the SWRL and XSD vocabularies belong to structures
    // counted through their owners; every other one types something.
    return !o.starts_with(kSwrlNs) && !o.starts_with(kXsdNs) && o != "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement";
  }
  switch (x.p) {
    case v::rdf_first:
    case v::rdf_rest:
    case v::rdfs_label:
    case v::rdfs_comment:
    case v::rdfs_seeAlso:
    case v::rdfs_isDefinedBy:
    case v::owl_imports:
    case v::owl_versionIRI:
    case v::owl_deprecated:
    case v::owl_versionInfo:
    case v::owl_priorVersion:
    case v::owl_backwardCompatibleWith:
    case v::owl_incompatibleWith:
    case v::owl_annotatedSource:
    case v::owl_annotatedProperty:
    case v::owl_annotatedTarget:
      return false;
    default:
      break;
  }
  if (!is_iri(x.p)) return false;
  std::string_view p = t_[x.p].text;
  if (p.starts_with(kOwlNs) || p.starts_with(kRdfsNs)) return true;
  // rdf:subject, rdf:value, rdf:_1 and the like carry no OWL meaning.
  return false;
}

bool Mapper::builds_expression(const Triple& x) {
  switch (x.p) {
    case v::rdf_type:
      return x.o == v::owl_Restriction || x.o == v::owl_Class || x.o == v::rdfs_Datatype ||
             x.o == v::owl_DataRange;
    case v::owl_intersectionOf: case v::owl_unionOf: case v::owl_complementOf: case v::owl_oneOf:
    case v::owl_onProperty: case v::owl_onProperties: case v::owl_someValuesFrom: case v::owl_allValuesFrom:
    case v::owl_hasValue: case v::owl_hasSelf: case v::owl_minCardinality: case v::owl_maxCardinality:
    case v::owl_cardinality: case v::owl_minQualifiedCardinality: case v::owl_maxQualifiedCardinality:
    case v::owl_qualifiedCardinality: case v::owl_onClass: case v::owl_onDataRange:
    case v::owl_datatypeComplementOf: case v::owl_onDatatype: case v::owl_withRestrictions:
    case v::owl_inverseOf:
      return true;
    default:
      return false;
  }
}

std::string Mapper::clipped(std::string text) {
  if (text.size() > kMaxExampleBytes) {
    std::size_t cut = kMaxExampleBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    text.resize(cut);
    text += "...";
  }
  return text;
}

UnmappedReport Mapper::report() {
  UnmappedReport r;
  // A structure is counted once, at its outermost node: nodes reached from
  // another unmapped structure (its lists, atoms, sub-expressions) are part
  // of that one.
  std::vector<std::uint8_t> inside(t_.size(), 0);
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    if (!consumed_[i] && is_blank(x.s) && role_[x.s] != Role::Plain && is_blank(x.o)) inside[x.o] = 1;
  }
  std::vector<std::uint8_t> counted(t_.size(), 0);
  // A structure that a lost axiom of a named subject points at is part of
  // that loss, not one more.
  std::vector<std::uint8_t> logical_seen(t_.size(), 0);
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    if (!consumed_[i] && is_iri(x.s) && is_blank(x.o) && carries_meaning(x)) logical_seen[x.o] = 1;
  }
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    if (consumed_[i]) continue;
    ++r.unmapped_triples;
    if (r.examples.size() < UnmappedReport::kMaxExamples) {
      std::string text = clipped(triple_text(g_, i));
      if (g_.line(i) != 0) text += fmt::format(" (line {})", g_.line(i));
      r.examples.push_back(std::move(text));
    }
    const Triple& x = tr(i);
    const bool logical = carries_meaning(x) && !(is_blank(x.s) && builds_expression(x));
    if (logical) ++r.logical_triples;
    TermId s = x.s;
    // A blank subject is one record for its whole outermost structure; a
    // named subject one per triple.
    bool record = logical && (!is_blank(s) || (!inside[s] && !logical_seen[s]));
    if (is_blank(s) && logical) logical_seen[s] = 1;
    if (record) {
      ++r.logical_count;
      if (r.logical.size() < UnmappedReport::kMaxLogicalRecords) {
        r.logical.push_back({clipped(term_text(t_, x.s)), clipped(term_text(t_, x.p)), clipped(term_text(t_, x.o)),
                             g_.line(i)});
      }
    }
    if (!is_blank(s) || counted[s] || role_[s] == Role::Plain || inside[s]) continue;
    counted[s] = 1;
    ++r.unmapped_structures;
  }
  return r;
}

}  // namespace kavrendil::owl::rdf::mapping
