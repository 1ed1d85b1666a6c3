#include "facade/query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include <absl/container/flat_hash_set.h>

#include "core/tagged_error.hpp"

namespace kavrendil::facade {
namespace {

constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";

// Splits at the separator "AND" only outside parentheses: an IRI inside an atom
// may well contain those letters (urn:ex:BRAND) and must stay whole.
std::vector<std::string_view> split_atoms(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && text.compare(i, 3, "AND") == 0) {
      pieces.push_back(text.substr(start, i - start));
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The classes X with a pair (X, cls). Pairs in subclass order (as the EL
// engine gives them) are scanned in place, in that order: one question then
// builds no parent map over every pair. Otherwise children_of, in its map's
// order (which differs between runs anyway).
std::vector<core::EntityId> children(const core::Taxonomy& taxonomy, core::EntityId cls) {
  if (!taxonomy.subclass_ordered()) return core::children_of(taxonomy, cls);
  std::vector<core::EntityId> out;
  for (const auto& [sub, sup] : taxonomy.subsumptions)
    if (sup == cls && (out.empty() || out.back() != sub)) out.push_back(sub);
  return out;
}

bool list_contains(const std::vector<core::EntityId>& ids, core::EntityId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The taxonomy keeps no pair (X, owl:Thing): its direct subclasses are the
// satisfiable classes without a parent, with any pairs a named owl:Thing has.
std::vector<core::EntityId> thing_answers(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
                                          QueryAtomKind kind, std::optional<core::EntityId> id,
                                          const InstanceOracle& instances) {
  const auto& records = ontology.entity_registry().records;
  if (kind == QueryAtomKind::Type && id) return instances(*id);
  std::vector<core::EntityId> out;
  if (kind == QueryAtomKind::Type) {
    for (core::EntityId e = 0; e < records.size(); ++e)
      if (core::is_individual_kind(records[e].kind)) out.push_back(e);
    return out;
  }
  const auto nothing = core::find_entity(ontology, kOwlNothing);
  // Classes equivalent to owl:Thing are no subclasses of it.
  const auto top = core::find_entity(ontology, kOwlThing);
  const std::vector<core::EntityId>* top_group = top ? core::equivalence_group_of(taxonomy, *top) : nullptr;
  const core::GraphCacheRef cache = core::graph_cache(taxonomy);
  const absl::flat_hash_set<core::EntityId> unsat(taxonomy.unsatisfiable.begin(), taxonomy.unsatisfiable.end());
  for (core::EntityId e = 0; e < records.size(); ++e) {
    if (!core::is_class_kind(records[e].kind) || (id && e == *id) || (nothing && e == *nothing) || unsat.contains(e) ||
        (top_group && list_contains(*top_group, e)))
      continue;
    auto it = cache->parents.find(e);
    const bool root = it == cache->parents.end() || std::all_of(it->second.begin(), it->second.end(), [&](core::EntityId p) {
                        return (id && p == *id) || (top_group && list_contains(*top_group, p));
                      });
    if (root) out.push_back(e);
  }
  return out;
}

}  // namespace

QueryError QueryError::core(core::CoreError error) {
  return core::make_tagged<QueryError>(&QueryError::kind_, Kind::Core, &QueryError::core_, std::move(error));
}

QueryError QueryError::unknown_class(std::string text) {
  return core::make_tagged<QueryError>(&QueryError::kind_, Kind::UnknownClass, &QueryError::text_, std::move(text));
}

QueryError QueryError::parse(std::string message) {
  return core::make_tagged<QueryError>(&QueryError::kind_, Kind::Parse, &QueryError::text_, std::move(message));
}

QueryError QueryError::not_a_class(std::string iri) {
  return core::make_tagged<QueryError>(&QueryError::kind_, Kind::NotAClass, &QueryError::text_, std::move(iri));
}

std::string QueryError::display() const {
  switch (kind_) {
    case Kind::Core:
      return core_.display();
    case Kind::UnknownClass:
      return fmt::format("unknown class in query: {}", text_);
    case Kind::Parse:
      return fmt::format("query parse error: {}", text_);
    case Kind::NotAClass:
      return fmt::format("expected class IRI: {}", text_);
  }
  return {};
}

std::expected<std::pair<std::string, std::string>, std::string> parse_query_atom(
    std::string_view args) {
  const std::size_t comma = args.find(',');
  const std::string_view first = args.substr(0, comma);
  std::string variable(trim_char(trim_whitespace(first), '?'));
  if (comma == std::string_view::npos) {
    return std::unexpected(std::string("missing second argument"));
  }
  std::string_view class_text = trim_whitespace(args.substr(comma + 1));
  // An IRI in angle brackets, as SPARQL and the functional syntax write it:
  // no IRI holds a bracket itself, so the bare form is the same class.
  if (class_text.size() >= 2 && class_text.front() == '<' && class_text.back() == '>')
    class_text = class_text.substr(1, class_text.size() - 2);
  return std::pair{std::move(variable), std::string(class_text)};
}

std::expected<std::vector<QueryAtom>, QueryError> parse_query(std::string_view text) {
  if (text.size() > kMaxQueryBytes) {
    return std::unexpected(
        QueryError::parse(fmt::format("query length exceeds maximum of {}", kMaxQueryBytes)));
  }
  std::vector<QueryAtom> atoms;
  for (std::string_view raw : split_atoms(text)) {
    const std::string_view piece = trim_whitespace(raw);
    if (piece.empty()) continue;
    auto unsupported = [&] {
      return QueryError::parse(fmt::format("unsupported query atom: {}", piece));
    };
    if (piece.size() < 5) return std::unexpected(unsupported());
    QueryAtomKind kind;
    std::string_view args;
    if (piece.starts_with("Type(") && piece.size() > 5 && piece.ends_with(")")) {
      kind = QueryAtomKind::Type;
      args = piece.substr(5, piece.size() - 6);
    } else if (piece.starts_with("SubClassOf(") && piece.size() > 11 && piece.ends_with(")")) {
      kind = QueryAtomKind::SubClassOf;
      args = piece.substr(11, piece.size() - 12);
    } else {
      return std::unexpected(unsupported());
    }
    auto parsed = parse_query_atom(args);
    if (!parsed) return std::unexpected(QueryError::parse(std::move(parsed.error())));
    atoms.push_back(QueryAtom{kind, std::move(parsed->first), std::move(parsed->second)});
  }
  if (atoms.empty()) {
    return std::unexpected(QueryError::parse("query must contain at least one atom"));
  }
  if (atoms.size() > kMaxQueryAtoms) {
    return std::unexpected(
        QueryError::parse(fmt::format("query atom count exceeds maximum of {}", kMaxQueryAtoms)));
  }
  return atoms;
}

std::expected<std::vector<QueryAtom>, QueryError> answer_query(
    const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms) {
  for (const QueryAtom& atom : atoms) {
    auto id = core::find_entity(ontology, atom.class_iri);
    if (!id && atom.class_iri != kOwlNothing && atom.class_iri != kOwlThing)
      return std::unexpected(QueryError::unknown_class(atom.class_iri));
  }
  (void)taxonomy;
  return atoms;
}

std::expected<std::vector<QueryRow>, QueryError> run_query(
    const core::CoreOntology& ontology, core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms) {
  return run_query(ontology, taxonomy, atoms,
                   [&](core::EntityId cls) { return taxonomy_instances(ontology, taxonomy, cls); });
}

std::expected<std::vector<QueryRow>, QueryError> run_query(
    const core::CoreOntology& ontology, core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms, const InstanceOracle& instances) {
  if (atoms.size() > 1) {
    return std::unexpected(
        QueryError::parse("conjunctive queries with more than one atom are not supported yet"));
  }
  std::vector<QueryRow> rows;
  if (atoms.empty()) return rows;
  const QueryAtom& atom = atoms.front();
  auto bind = [&](core::EntityId e) {
    QueryRow row;
    row.bindings.push_back(QueryBinding{atom.variable, e});
    rows.push_back(std::move(row));
  };
  auto id = core::find_entity(ontology, atom.class_iri);
  // owl:Nothing and owl:Thing need not be named: one is the class of the
  // unsatisfiable ones, the other holds everything.
  const bool nothing = atom.class_iri == kOwlNothing;
  // A class equivalent to owl:Thing has its subclasses: the taxonomy keeps no
  // pair (X, C) for such a C either.
  const auto top = core::find_entity(ontology, kOwlThing);
  const std::vector<core::EntityId>* top_group = top ? core::equivalence_group_of(taxonomy, *top) : nullptr;
  const bool thing = atom.class_iri == kOwlThing || (id && top_group && list_contains(*top_group, *id));
  if (!id && !nothing && !thing) return std::unexpected(QueryError::unknown_class(atom.class_iri));
  if (id) {
    auto record = core::entity_at(ontology, *id);
    if (!record) return std::unexpected(QueryError::core(std::move(record.error())));
    if (!core::is_class_kind(record->kind)) {
      return std::unexpected(QueryError::not_a_class(atom.class_iri));
    }
  }
  const bool unsatisfiable = nothing || (id && list_contains(taxonomy.unsatisfiable, *id));
  if (thing && !unsatisfiable) {
    for (core::EntityId e : thing_answers(ontology, taxonomy, atom.kind, id, instances)) bind(e);
    return rows;
  }
  if (atom.kind == QueryAtomKind::Type) {
    if (id) for (core::EntityId e : instances(*id)) bind(e);
    return rows;
  }
  if (unsatisfiable) {
    for (core::EntityId u : taxonomy.unsatisfiable)
      if (!id || u != *id) bind(u);
    return rows;
  }
  // An unsatisfiable class is below every class, a direct subclass of none
  // but owl:Nothing's.
  for (core::EntityId child : children(taxonomy, *id))
    if (!list_contains(taxonomy.unsatisfiable, child)) bind(child);
  return rows;
}

}  // namespace kavrendil::facade
