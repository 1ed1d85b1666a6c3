/*
 * Answers the rule engine's questions about literals by handing them to the datatype library. Each
 * question turns its rule term into a library value, which needs an entity id for the datatype,
 * and then maps the library's result back. What cannot be decided, such as a term that is no
 * literal, comes back as Unknown or as no key, so the engine can tell it apart from a definite No.
 */
#include "facade/rl_literals.hpp"

#include <absl/container/flat_hash_map.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "datatype/datatype.hpp"

namespace kavrendil::facade {
namespace {

using rules::Verdict;

constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
constexpr std::string_view kLangString = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";

Verdict verdict(datatype::Membership m) {
  switch (m) {
    case datatype::Membership::Yes: return Verdict::Yes;
    case datatype::Membership::No: return Verdict::No;
    default: return Verdict::Unknown;
  }
}

// The datatype library over the rule engine's literals. Its questions are
// asked of datatype entities, which live in a private scratch ontology
// declared on demand (one lock: engines may ask from several threads).
class DatatypeOracle final : public rules::LiteralOracle {
 public:
  // The library's "not ill typed" counts as a No only for a datatype it supports; for others it
  // becomes Unknown.
  Verdict ill_typed(const rules::Term& literal) const override {
    std::lock_guard lock(mutex_);
    auto value = value_of(literal);
    if (!value) return Verdict::Unknown;
    if (datatype::literal_is_ill_typed(scratch_, *value)) return Verdict::Yes;
    return datatype::is_supported_datatype(datatype_of(literal)) ? Verdict::No : Verdict::Unknown;
  }

  Verdict member(const rules::Term& literal, const std::string& iri) const override {
    if (!datatype::is_supported_datatype(iri)) return Verdict::Unknown;
    std::lock_guard lock(mutex_);
    auto value = value_of(literal);
    auto target = id_of(iri);
    if (!value || !target) return Verdict::Unknown;
    return verdict(datatype::literal_datatype_membership(scratch_, *value, *target));
  }

  Verdict equal(const rules::Term& a, const rules::Term& b) const override {
    std::lock_guard lock(mutex_);
    auto x = value_of(a);
    auto y = value_of(b);
    if (!x || !y) return Verdict::Unknown;
    return verdict(datatype::literal_equality(scratch_, *x, *y));
  }

  // Ill-typed literals get no key, so they cannot be matched by value with anything.
  std::optional<std::string> value_key(const rules::Term& literal) const override {
    if (!datatype::is_supported_datatype(datatype_of(literal))) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto value = value_of(literal);
    if (!value || datatype::literal_is_ill_typed(scratch_, *value)) return std::nullopt;
    return datatype::canonical_literal_key(scratch_, *value);
  }

 private:
  static std::string datatype_of(const rules::Term& literal) {
    if (!literal.language.empty()) return std::string(kLangString);
    return literal.datatype.empty() ? std::string(kXsdString) : literal.datatype;
  }

  // The caller must hold mutex_, since id_of may change the scratch ontology. A language tag is
  // folded into the lexical form: value "chat" with language "fr" becomes "chat@fr" with datatype
  // rdf:langString.
  std::optional<datatype::LiteralValue> value_of(const rules::Term& literal) const {
    if (!literal.is_literal()) return std::nullopt;
    auto id = id_of(datatype_of(literal));
    if (!id) return std::nullopt;
    std::string lexical = literal.value;
    if (!literal.language.empty()) lexical += "@" + literal.language;
    return datatype::LiteralValue{std::move(lexical), *id};
  }

  // Call with mutex_ held; locking it here again would deadlock, as std::mutex is not recursive.
  // Only successful declarations are remembered, so a refused IRI is tried again next time. The
  // ids mean something only within scratch_.
  std::optional<core::EntityId> id_of(const std::string& iri) const {
    if (auto it = ids_.find(iri); it != ids_.end()) return it->second;
    auto declared = core::declare_entity(scratch_, iri, core::EntityKind::Datatype);
    if (!declared) return std::nullopt;
    ids_.emplace(iri, *declared);
    return *declared;
  }

  mutable std::mutex mutex_;
  mutable core::CoreOntology scratch_;
  mutable absl::flat_hash_map<std::string, core::EntityId> ids_;
};

}  // namespace

std::shared_ptr<const rules::LiteralOracle> make_literal_oracle() { return std::make_shared<DatatypeOracle>(); }

}  // namespace kavrendil::facade
