// Entity registration and resolution, shared by every axiom family: a name
// in the parsed model becomes an entity of the core model once, with the
// kind its uses allow (puns joined, conflicts warned about), and the caches
// that spare the text lookups on the many repeated uses of one name.
#include "parser/internal/mapper.hpp"

#include <set>
#include <string>

#include <fmt/format.h>

#include "core/parse_meta.hpp"

namespace kavrendil::parser {

using core::EntityKind;
using mapper::part_of;

// Keeps at most kMaxParseWarnings texts; later ones are dropped without a trace in meta.
void push_warning(core::ParseMeta& meta, std::string text) {
  if (meta.warnings.size() < core::kMaxParseWarnings) meta.warnings.push_back(std::move(text));
}

// Cuts after the last '#' or '/', whichever comes later: "a/b#C" gives "C". A name without either
// is returned whole, and one ending in a separator gives an empty string.
std::string iri_local_name(std::string_view iri) {
  std::size_t cut = iri.find_last_of("#/");
  if (cut == std::string_view::npos) return std::string(iri);
  return std::string(iri.substr(cut + 1));
}

// The order of the arguments does not matter. Class and Individual join to ClassIndividual, and
// joining that with Class again changes nothing. No kind stands for three uses, so ClassIndividual
// with ObjectProperty gives nullopt, as does a data property with any other kind.
std::optional<EntityKind> join_entity_kinds(EntityKind a, EntityKind b) {
  if (a == b) return a;
  auto pair = [&](EntityKind x, EntityKind y) { return (a == x && b == y) || (a == y && b == x); };
  if (pair(EntityKind::Class, EntityKind::Individual)) return EntityKind::ClassIndividual;
  if (pair(EntityKind::Class, EntityKind::ObjectProperty)) return EntityKind::ClassObjectProperty;
  if (pair(EntityKind::Individual, EntityKind::ObjectProperty)) return EntityKind::ObjectPropertyIndividual;
  if (pair(EntityKind::ClassIndividual, EntityKind::Class) || pair(EntityKind::ClassIndividual, EntityKind::Individual)) {
    return EntityKind::ClassIndividual;
  }
  if (pair(EntityKind::ClassObjectProperty, EntityKind::Class) ||
      pair(EntityKind::ClassObjectProperty, EntityKind::ObjectProperty)) {
    return EntityKind::ClassObjectProperty;
  }
  if (pair(EntityKind::ObjectPropertyIndividual, EntityKind::Individual) ||
      pair(EntityKind::ObjectPropertyIndividual, EntityKind::ObjectProperty)) {
    return EntityKind::ObjectPropertyIndividual;
  }
  return std::nullopt;
}

// Folds the set into one joined kind, then checks that each member is part of it. Class,
// Individual and ObjectProperty fail in any order, because the first two join to a pun that cannot
// take the third.
bool kinds_compatible(const std::set<EntityKind>& kinds) {
  if (kinds.size() < 2) return true;
  auto it = kinds.begin();
  EntityKind acc = *it;
  for (++it; it != kinds.end(); ++it) {
    auto joined = join_entity_kinds(acc, *it);
    if (!joined) return false;
    acc = *joined;
  }
  return std::all_of(kinds.begin(), kinds.end(), [&](EntityKind k) { return part_of(k, acc); });
}

std::string kind_set_text(const std::set<EntityKind>& kinds) {
  std::string out = "{";
  bool first = true;
  for (EntityKind k : kinds) {
    if (!first) out += ", ";
    first = false;
    out += core::entity_kind_name(k);
  }
  out += "}";
  return out;
}

}  // namespace kavrendil::parser

namespace kavrendil::parser::mapper {

// Each text is warned about once, however many axioms use the failing name. The insert works on a
// copy, so the text can still be moved afterwards.
void ComponentMapper::warn_registration(std::string text) {
  if (registration_failures.insert(text).second) warn(std::move(text));
}

// Runs at the first lookup by text. Until then entities with a model IRI are kept only in
// by_model_iri, which spares hashing their texts; this catches up on them, and register_entity
// adds later ones itself.
void ComponentMapper::fill_text_cache() {
  text_cache_filled = true;
  for (owl::IriId k = 0; k < by_model_iri.size(); ++k) {
    if (by_model_iri[k] != kNoEntity) entity_cache.emplace(src.iri(k), by_model_iri[k]);
  }
}

// While cache_complete holds, a miss in the cache means that no such entity exists. Once it is
// false, or when the text contains "%23", the registry has to be asked, and a hit there is cached.
std::optional<EntityId> ComponentMapper::find_cached(std::string_view x) {
  if (!text_cache_filled) fill_text_cache();
  if (auto it = entity_cache.find(x); it != entity_cache.end()) return it->second;
  if (cache_complete && x.find("%23") == std::string_view::npos) return std::nullopt;
  auto found = core::find_entity(ontology, x);
  if (found) entity_cache.emplace(x, *found);
  return found;
}

// Finds an existing entity by model id first and by text second, then settles its kind. An
// existing entity keeps its id when its kind widens, so axioms already pushed stay valid. The key
// may be kNone for names that have no model IRI.
std::expected<EntityId, LoadError> ComponentMapper::register_entity(std::string_view x, EntityKind k, owl::IriId key) {
  std::optional<EntityId> existing;
  if (key != owl::kNone && key < by_model_iri.size() && by_model_iri[key] != kNoEntity) {
    existing = by_model_iri[key];
  } else if (key != owl::kNone && !text_cache_filled && cache_complete &&
             x.find("%23") == std::string_view::npos) {
    // Every entity so far came from a model IRI, each text has one id
    // there, and this one has none yet: no entity has this text.
  } else {
    existing = find_cached(x);
    if (existing) remember(key, *existing);
  }
  // Only a new entity can exceed the limit; known IRIs are lookups.
  auto check_limit = [&]() -> std::expected<void, LoadError> {
    // With a limit of 5 and five entities present, a sixth name is refused while the five can
    // still be used.
    if (ontology.entity_count() >= options.max_entities) {
      return std::unexpected(LoadError::parse(fmt::format("entity limit {} exceeded", options.max_entities)));
    }
    return {};
  };
  auto declare = [&](EntityKind kind) -> std::expected<EntityId, LoadError> {
    if (!existing) {
      if (auto r = check_limit(); !r) return std::unexpected(r.error());
    }
    auto id = core::declare_entity(ontology, x, kind);
    if (!id) return std::unexpected(LoadError::parse(id.error().display()));
    if (x.find("%23") != std::string_view::npos) cache_complete = false;
    // Before the cache is filled, an entity with a key can be left out, as fill_text_cache will
    // find it through by_model_iri. One without a key has no other way in and must be entered now.
    if (text_cache_filled || key == owl::kNone) entity_cache.emplace(x, *id);
    remember(key, *id);
    return *id;
  };
  // Names in this set get the joined kind at their first declaration, so it does not matter
  // whether the class use or the individual use comes first.
  if (!class_individual_iris.empty() && (k == EntityKind::Class || k == EntityKind::Individual) &&
      class_individual_iris.contains(x)) {
    if (existing) return *existing;
    return declare(EntityKind::ClassIndividual);
  }
  if (existing) {
    const auto& records = ontology.entity_registry().records;
    if (*existing < records.size()) {
      EntityKind h = records[*existing].kind;
      // No change is needed when the kind is the same or already a pun that includes k. Otherwise
      // a Class now used as an Individual becomes ClassIndividual under the same id.
      if (h == k || (core::is_punned_kind(h) && part_of(k, h))) return *existing;
      auto j = join_entity_kinds(h, k);
      if (j) {
        if (*j != h) (void)core::set_entity_kind(ontology, *existing, *j);
        return *existing;
      }
    }
  }
  // Reached by new names and by existing ones whose kinds do not join, such as Class with
  // DataProperty. For the latter the limit check is passed over and declare_entity decides.
  return declare(k);
}

std::optional<EntityId> ComponentMapper::register_class(std::string_view x, owl::IriId key) {
  auto id = register_entity(x, EntityKind::Class, key);
  if (!id) {
    warn_registration(fmt::format("failed to register class {}: {}", x, id.error().display()));
    return std::nullopt;
  }
  return *id;
}

std::optional<EntityId> ComponentMapper::register_object_property(std::string_view x, owl::IriId key) {
  auto id = register_entity(x, EntityKind::ObjectProperty, key);
  if (!id) {
    warn_registration(fmt::format("failed to register object property {}: {}", x, id.error().display()));
    return std::nullopt;
  }
  return *id;
}

std::optional<EntityId> ComponentMapper::register_entity_of_kind(std::string_view x, EntityKind k, owl::IriId key) {
  auto id = register_entity(x, k, key);
  if (!id) {
    // Counted on each failing use, while the warning below is given once per text.
    if (options.strict) meta.skipped_axiom_count += 1;
    warn_registration(fmt::format("failed to register entity {}: {}", x, id.error().display()));
    return std::nullopt;
  }
  return *id;
}

// Only looks up and never registers, so it can serve as a fallback after a failed registration.
std::optional<EntityId> ComponentMapper::existing_of_kind(std::string_view x, EntityKind expected) {
  auto found = find_cached(x);
  if (!found) return std::nullopt;
  const auto& records = ontology.entity_registry().records;
  if (*found < records.size() && core::kind_satisfies(records[*found].kind, expected)) return found;
  return std::nullopt;
}

std::optional<EntityId> ComponentMapper::resolve_named_property(NodeId n) {
  if (auto id = register_object_property_node(n)) return id;
  return existing_of_kind(iri(n), EntityKind::ObjectProperty);
}

std::optional<PropExpr> ComponentMapper::resolve_ope(NodeId n) {
  if (kind(n) == NodeKind::ObjectProperty) {
    if (auto id = resolve_named_property(n)) return PropExpr::atomic(*id);
    return std::nullopt;
  }
  if (kind(n) == NodeKind::ObjectInverseOf && !args(n).empty() && kind(args(n)[0]) == NodeKind::ObjectProperty) {
    if (auto id = resolve_named_property(args(n)[0])) return PropExpr::inverse(*id);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<EntityId> ComponentMapper::resolve_data_property(NodeId n) {
  if (kind(n) != NodeKind::DataProperty) return std::nullopt;
  if (auto id = register_entity_of_kind_node(n, EntityKind::DataProperty)) return id;
  return existing_of_kind(iri(n), EntityKind::DataProperty);
}

// Gives 0 for a registered class, 1 for a class that failed to register and 2 for a node of
// another kind. The id may be null; on 2 it is left untouched.
int ComponentMapper::class_status(NodeId n, std::optional<EntityId>* id) {
  if (kind(n) != NodeKind::Class) return 2;
  auto r = register_class_node(n);
  if (id) *id = r;
  return r ? 0 : 1;
}

int ComponentMapper::property_status(NodeId n, std::optional<EntityId>* id) {
  if (kind(n) != NodeKind::ObjectProperty) return 2;
  auto r = register_object_property_node(n);
  if (id) *id = r;
  return r ? 0 : 1;
}

// Returns the inner property for a plain property and for its inverse alike, so the caller has to
// keep the original node to know the direction.
std::optional<NodeId> ComponentMapper::named_property_node(NodeId n) const {
  if (kind(n) == NodeKind::ObjectProperty) return n;
  if (kind(n) == NodeKind::ObjectInverseOf && args(n).size() == 1 && kind(args(n)[0]) == NodeKind::ObjectProperty) {
    return args(n)[0];
  }
  return std::nullopt;
}

std::optional<PropExpr> ComponentMapper::named_or_inverse(NodeId op, NodeId named) {
  auto id = register_object_property_node(named);
  if (!id) return std::nullopt;
  return kind(op) == NodeKind::ObjectInverseOf ? PropExpr::inverse(*id) : PropExpr::atomic(*id);
}

// Same codes as class_status, but the id is written without a test and must not be null.
int ComponentMapper::data_property_status(NodeId n, std::optional<EntityId>* id) {
  if (kind(n) != NodeKind::DataProperty) return 2;
  *id = register_entity_of_kind_node(n, EntityKind::DataProperty);
  return *id ? 0 : 1;
}

}  // namespace kavrendil::parser::mapper
