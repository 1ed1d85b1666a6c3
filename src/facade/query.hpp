#pragma once
// One-atom conjunctive queries over the last classification result.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/taxonomy.hpp"

namespace kavrendil::facade {

inline constexpr std::size_t kMaxQueryBytes = 4096;
inline constexpr std::size_t kMaxQueryAtoms = 1;

enum class QueryAtomKind : std::uint8_t { Type = 0, SubClassOf = 1 };

struct QueryAtom {
  QueryAtomKind kind = QueryAtomKind::Type;
  std::string variable;   // without surrounding question marks
  std::string class_iri;  // as written, trimmed

  bool operator==(const QueryAtom&) const = default;
};

struct QueryBinding {
  std::string variable;
  core::EntityId entity{};
};

struct QueryRow {
  std::vector<QueryBinding> bindings;
};

class QueryError {
 public:
  enum class Kind : std::uint8_t { Core, UnknownClass, Parse, NotAClass };

  static QueryError core(core::CoreError error);
  static QueryError unknown_class(std::string text);
  static QueryError parse(std::string message);
  // An IRI the ontology names, but not as a class.
  static QueryError not_a_class(std::string iri);

  Kind kind() const { return kind_; }
  // Payload text of UnknownClass, Parse and NotAClass.
  const std::string& text() const { return text_; }
  const core::CoreError& core_error() const { return core_; }

  std::string display() const;

 private:
  Kind kind_ = Kind::Parse;
  std::string text_;
  core::CoreError core_;
};

// Unicode white space at both ends.
std::string_view trim_whitespace(std::string_view text);
// Every occurrence of `c` at both ends.
std::string_view trim_char(std::string_view text, char c);

// Text between an atom's parentheses -> (variable, class IRI text) or a parse message.
std::expected<std::pair<std::string, std::string>, std::string> parse_query_atom(
    std::string_view args);

std::expected<std::vector<QueryAtom>, QueryError> parse_query(std::string_view text);

// Checks every atom's class against the ontology (an unknown IRI is an
// error); the atoms come back as they are.
std::expected<std::vector<QueryAtom>, QueryError> answer_query(
    const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms);

// The individuals entailed to be instances of a class.
using InstanceOracle = std::function<std::vector<core::EntityId>(core::EntityId cls)>;

// SubClassOf(?x, C) binds the direct subclasses of C in the taxonomy (for an
// unsatisfiable C, or owl:Nothing, the other unsatisfiable classes); Type(?x,
// C) binds the individuals that `instances` gives, by default those whose
// told types the taxonomy places below C.
std::expected<std::vector<QueryRow>, QueryError> run_query(
    const core::CoreOntology& ontology, core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms);
std::expected<std::vector<QueryRow>, QueryError> run_query(
    const core::CoreOntology& ontology, core::Taxonomy& taxonomy,
    const std::vector<QueryAtom>& atoms, const InstanceOracle& instances);

// Individuals whose told types (across sameAs) are the class or below it in
// the taxonomy, read as OWL semantics (the default oracle).
std::vector<core::EntityId> taxonomy_instances(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
                                               core::EntityId cls);

}  // namespace kavrendil::facade
