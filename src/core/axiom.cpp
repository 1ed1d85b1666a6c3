/*
 * Checks, normalizes, hashes and names axioms, mostly by dispatching on the axiom's variant with
 * std::visit. Validation reads the entity registry and the resource limits and stops at the first
 * failure. Canonicalizing has to come before hashing, because the hash follows the stored order of
 * the ids. For hashing and for listing entities, records made only of entity ids share one generic
 * path that reads them as an array, while member lists and literals are handled apart. Only the
 * inverse check needs an ontology, whose index holds each inverse pair in both directions.
 */
#include "core/axiom.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

#include "core/axiom_index.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "core/siphash.hpp"

namespace kavrendil::core {

namespace {
// Indexed by the numeric value of AxiomKind, so the order must match the enumerators: entry 8 is
// SubClassOfExistential, whose value is 8. Leaving one out still compiles, shifts the later names
// and leaves an empty name at the end.
constexpr std::array<std::string_view, kAxiomKindCount> kKindNames = {
    "SubClassOf",
    "EquivalentClasses",
    "DisjointClasses",
    "ObjectPropertyDomain",
    "ObjectPropertyRange",
    "SubObjectPropertyOf",
    "InverseObjectProperties",
    "TransitiveObjectProperty",
    "SubClassOfExistential",
    "SymmetricObjectProperty",
    "ReflexiveObjectProperty",
    "FunctionalObjectProperty",
    "InverseFunctionalObjectProperty",
    "IrreflexiveObjectProperty",
    "AsymmetricObjectProperty",
    "EquivalentObjectProperties",
    "ClassAssertion",
    "ObjectPropertyAssertion",
    "DataPropertyAssertion",
    "NegativeObjectPropertyAssertion",
    "NegativeDataPropertyAssertion",
    "SameIndividual",
    "DifferentIndividuals",
};

// Joins several lambdas into one visitor. Overload resolution prefers a lambda that names the
// record type over a `const auto&` one, so the generic lambda in a visit receives just the kinds
// not named beside it.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using A = CoreAxiom;
}  // namespace

std::string_view axiom_kind_name(AxiomKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the enumerators, such as 23, must not index the table.
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("Unknown");
}

// Exact, case-sensitive scan of the name table; the position found is the enum value. The fallback
// name "Unknown" is not in the table, so it gives nullopt.
std::optional<AxiomKind> axiom_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<AxiomKind>(i);
  }
  return std::nullopt;
}

// Must list the same kinds whose records have a `members` field. The other functions here detect
// that field at compile time, but this switch has to be extended by hand when such a kind is
// added.
bool is_member_list_kind(AxiomKind kind) {
  switch (kind) {
    case AxiomKind::EquivalentClasses:
    case AxiomKind::DisjointClasses:
    case AxiomKind::EquivalentObjectProperties:
    case AxiomKind::SameIndividual:
    case AxiomKind::DifferentIndividuals: return true;
    default: return false;
  }
}

void canonicalize_axiom(CoreAxiom& axiom) {
  std::visit(
      [](auto& a) {
        // Operand order carries no meaning in these kinds, so [5, 2, 5] and [2, 5, 5] must end up
        // identical to compare and hash alike.
        if constexpr (requires { a.members; }) {
          std::sort(a.members.begin(), a.members.end());
        } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(a)>, A::InverseObjectProperties>) {
          // An inverse pair reads the same both ways, so {9, 4} becomes {4, 9}. The other
          // two-field kinds are directional, and swapping them would change their meaning.
          if (a.right < a.left) std::swap(a.left, a.right);
        }
      },
      axiom.value);
}

std::uint64_t axiom_content_hash(const CoreAxiom& axiom) {
  SipHasher13 h;
  // The kind goes in first because different kinds can hold the same ids: SubClassOf {3, 7} and
  // ClassAssertion {3, 7} would otherwise feed identical bytes.
  h.write_u64_le(static_cast<std::uint64_t>(axiom.kind()));
  std::visit(Overloaded{
                 [&](const A::DataPropertyAssertion& a) {
                   // Literal records contain strings, whose object bytes are not their text, so
                   // they can't take the bit_cast path below and are written field by field.
                   h.write_u32_le(a.individual);
                   h.write_u32_le(a.property);
                   h.write_text(a.value.lexical);
                   h.write_text(a.value.datatype);
                 },
                 [&](const A::NegativeDataPropertyAssertion& a) {
                   h.write_u32_le(a.individual);
                   h.write_u32_le(a.property);
                   h.write_text(a.value.lexical);
                   h.write_text(a.value.datatype);
                 },
                 [&](const auto& a) {
                   if constexpr (requires { a.members; }) {
                     // The count precedes the ids: [2, 5] is written as a 64-bit 2, then 32-bit 2
                     // and 5.
                     h.write_u64_le(a.members.size());
                     for (EntityId m : a.members) h.write_u32_le(m);
                   } else {
                     // Every remaining kind is a plain record of EntityId fields.
                     const auto fields = std::bit_cast<std::array<EntityId, sizeof(a) / sizeof(EntityId)>>(a);
                     // Fields are hashed in declaration order, so reordering them in the record
                     // changes the hash. The cast needs a trivially copyable record whose size is
                     // a whole number of ids.
                     for (EntityId f : fields) h.write_u32_le(f);
                   }
                 },
             },
             axiom.value);
  return h.finish();
}

namespace {

// Ids are positions in the registry's records, so the bound is tested before the lookup: with 10
// records, id 10 is reported as an unknown entity. A known entity of the wrong kind is an invalid
// axiom instead.
CoreStatus check_position(const EntityRegistry& reg, std::string_view role, EntityId id, EntityKind expected) {
  if (id >= reg.records.size()) return std::unexpected(CoreError::unknown_entity(id));
  const EntityKind k = reg.records[id].kind;
  if (!kind_satisfies(k, expected))
    return std::unexpected(CoreError::invalid_axiom(fmt::format("{} entity {} must be {}, found {}", role,
                                                                entity_id_debug(id), entity_kind_name(expected),
                                                                entity_kind_name(k))));
  return {};
}

// Cheap checks on the list run before the registry lookups. `individuals` changes only the wording
// of the errors; the kind demanded of each member comes from `expected`.
CoreStatus check_operands(const EntityRegistry& reg, const std::vector<EntityId>& members, bool individuals,
                          std::string_view role, EntityKind expected, const ResourceLimits& limits) {
  const std::string_view what = individuals ? "same/different individuals" : "equivalent/disjoint operands";
  if (members.size() < 2)
    return std::unexpected(CoreError::invalid_axiom(individuals
                                                        ? "same/different individuals require at least two operands"
                                                        : "equivalent/disjoint operands require at least two members"));
  // The limit counts repeats too, as it applies to the list as given.
  if (members.size() > limits.max_operands)
    return std::unexpected(CoreError::invalid_axiom(
        fmt::format("{} exceed maximum operand count of {}", what, limits.max_operands)));
  // Comparing with the first member is enough, for if none differs from it they are all equal: [4,
  // 4] fails and [4, 4, 7] passes. The size check above makes members[0] exist.
  const bool distinct = std::any_of(members.begin(), members.end(), [&](EntityId m) { return m != members[0]; });
  if (!distinct)
    return std::unexpected(CoreError::invalid_axiom(
        individuals ? "same/different individuals require at least two distinct operands"
                    : "equivalent/disjoint operands require at least two distinct members"));
  for (EntityId m : members) {
    if (auto ok = check_position(reg, role, m, expected); !ok) return ok;
  }
  return {};
}

// `positive` selects only the error wording; both signs of assertion obey the same rules.
CoreStatus check_literal(const DataLiteral& v, bool positive, const ResourceLimits& limits) {
  if (v.lexical.size() > limits.max_literal_bytes)
    return std::unexpected(CoreError::invalid_axiom(
        fmt::format("data literal exceeds maximum size of {} bytes", limits.max_literal_bytes)));
  // An empty lexical form is a literal like any other: the empty string,
  // the empty octet sequence.
  if (v.datatype.empty())
    return std::unexpected(CoreError::invalid_axiom(positive ? "data property assertion requires datatype IRI"
                                                             : "negative data property assertion requires literal and datatype"));
  // The IRI limit is clamped to SIZE_MAX before the cast, so a large 64-bit limit can't wrap to a
  // small one where size_t is narrower.
  return validate_iri(v.datatype, static_cast<std::size_t>(std::min<std::uint64_t>(limits.max_iri_len, SIZE_MAX)),
                      datatype_iri_schemes());
}

}  // namespace

// Reports the first failure, checking positions in the order written. The last, generic overload
// accepts any record with a `property` field and checks that field alone, so a new kind with
// further fields needs an overload of its own.
CoreStatus validate_axiom(const CoreAxiom& axiom, const EntityRegistry& reg, const ResourceLimits& limits) {
  using K = EntityKind;
  auto pos = [&](std::string_view role, EntityId id, K k) { return check_position(reg, role, id, k); };
// The return leaves the enclosing lambda, whose result std::visit then hands back. The do/while
// wrapper makes each use a single statement.
#define KV_TRY(expr)                   \
  do {                                 \
    if (auto _ok = (expr); !_ok) return _ok; \
  } while (0)
  return std::visit(
      Overloaded{
          [&](const A::SubClassOf& a) -> CoreStatus {
            KV_TRY(pos("subclass", a.subclass, K::Class));
            return pos("superclass", a.superclass, K::Class);
          },
          [&](const A::EquivalentClasses& a) -> CoreStatus {
            return check_operands(reg, a.members, false, "class operand", K::Class, limits);
          },
          [&](const A::DisjointClasses& a) -> CoreStatus {
            return check_operands(reg, a.members, false, "class operand", K::Class, limits);
          },
          [&](const A::ObjectPropertyDomain& a) -> CoreStatus {
            KV_TRY(pos("property", a.property, K::ObjectProperty));
            return pos("domain", a.domain, K::Class);
          },
          [&](const A::ObjectPropertyRange& a) -> CoreStatus {
            KV_TRY(pos("property", a.property, K::ObjectProperty));
            return pos("range", a.range, K::Class);
          },
          [&](const A::SubObjectPropertyOf& a) -> CoreStatus {
            KV_TRY(pos("sub_property", a.sub_property, K::ObjectProperty));
            return pos("super_property", a.super_property, K::ObjectProperty);
          },
          [&](const A::InverseObjectProperties& a) -> CoreStatus {
            // Tested before the registry lookups, so {4, 4} gets this error even when entity 4
            // doesn't exist.
            if (a.left == a.right)
              return std::unexpected(CoreError::invalid_axiom("property cannot be inverse of itself"));
            KV_TRY(pos("left property", a.left, K::ObjectProperty));
            return pos("right property", a.right, K::ObjectProperty);
          },
          [&](const A::SubClassOfExistential& a) -> CoreStatus {
            KV_TRY(pos("subclass", a.subclass, K::Class));
            KV_TRY(pos("property", a.property, K::ObjectProperty));
            return pos("filler", a.filler, K::Class);
          },
          [&](const A::EquivalentObjectProperties& a) -> CoreStatus {
            return check_operands(reg, a.members, false, "property operand", K::ObjectProperty, limits);
          },
          [&](const A::ClassAssertion& a) -> CoreStatus {
            KV_TRY(pos("individual", a.individual, K::Individual));
            return pos("class", a.cls, K::Class);
          },
          [&](const A::ObjectPropertyAssertion& a) -> CoreStatus {
            KV_TRY(pos("subject", a.subject, K::Individual));
            KV_TRY(pos("property", a.property, K::ObjectProperty));
            return pos("object", a.object, K::Individual);
          },
          [&](const A::NegativeObjectPropertyAssertion& a) -> CoreStatus {
            KV_TRY(pos("subject", a.subject, K::Individual));
            KV_TRY(pos("property", a.property, K::ObjectProperty));
            return pos("object", a.object, K::Individual);
          },
          [&](const A::DataPropertyAssertion& a) -> CoreStatus {
            KV_TRY(pos("individual", a.individual, K::Individual));
            // Literal-valued assertions demand a data property here, where those between
            // individuals demand an object property.
            KV_TRY(pos("property", a.property, K::DataProperty));
            return check_literal(a.value, true, limits);
          },
          [&](const A::NegativeDataPropertyAssertion& a) -> CoreStatus {
            KV_TRY(pos("individual", a.individual, K::Individual));
            KV_TRY(pos("property", a.property, K::DataProperty));
            return check_literal(a.value, false, limits);
          },
          [&](const A::SameIndividual& a) -> CoreStatus {
            return check_operands(reg, a.members, true, "individual operand", K::Individual, limits);
          },
          [&](const A::DifferentIndividuals& a) -> CoreStatus {
            return check_operands(reg, a.members, true, "individual operand", K::Individual, limits);
          },
          // The seven characteristics.
          [&](const auto& a) -> CoreStatus { return pos("property", a.property, K::ObjectProperty); },
      },
      axiom.value);
#undef KV_TRY
}

// Literal kinds contribute their individual and property only; the datatype is text, not an entity
// id.
std::vector<EntityId> axiom_entity_ids(const CoreAxiom& axiom) {
  std::vector<EntityId> ids;
  std::visit(Overloaded{
                 [&](const A::DataPropertyAssertion& a) { ids = {a.individual, a.property}; },
                 [&](const A::NegativeDataPropertyAssertion& a) { ids = {a.individual, a.property}; },
                 [&](const auto& a) {
                   if constexpr (requires { a.members; }) {
                     ids = a.members;
                   } else {
                     // Reads an id-only record as an array, as the content hash does, so a new
                     // kind of that shape needs no code here.
                     const auto fields = std::bit_cast<std::array<EntityId, sizeof(a) / sizeof(EntityId)>>(a);
                     ids.assign(fields.begin(), fields.end());
                   }
                 },
             },
             axiom.value);
  // Sorting brings repeats together, which std::unique needs since it drops only adjacent equals:
  // an assertion with ids 5, 2, 5 gives [2, 5].
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Only reads the index, so it has to run before the axiom is indexed: indexing overwrites the
// entries of both sides, after which the earlier partner is gone.
CoreStatus check_inverse_conflict(const CoreOntology& ontology, const CoreAxiom& axiom) {
  const auto* inv = axiom.get_if<A::InverseObjectProperties>();
  if (!inv) return {};
  const auto& inverses = ontology.axiom_index().inverses;
  auto conflict = [&](EntityId a, EntityId b) -> CoreStatus {
    auto it = inverses.find(a);
    // Finding the same partner again is no conflict, so repeating a recorded pair passes.
    if (it != inverses.end() && it->second != b)
      return std::unexpected(CoreError::invalid_axiom(
          fmt::format("property {} already has inverse {}, cannot add inverse {}", entity_id_debug(a),
                      entity_id_debug(it->second), entity_id_debug(b))));
    return {};
  };
  if (auto ok = conflict(inv->left, inv->right); !ok) return ok;
  // Both sides need the test. With 3 and 8 recorded as inverses, adding {2, 8} passes for 2, which
  // has no entry, and fails here because 8 already maps to 3.
  return conflict(inv->right, inv->left);
}

}  // namespace kavrendil::core
