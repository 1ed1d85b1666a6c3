/*
 * Turns a live ontology into snapshot records and then into one JSON text. Entities are taken in
 * registry order and axioms in id order, with entity ids replaced by their IRI text, so the
 * records no longer depend on the ontology's numbering. The first id or IRI that can't be resolved
 * ends the export with that error, and no partial document is returned. The DL store, the rules
 * and the load report are handed to the document writer as pointers, null when there is nothing to
 * write.
 */
#include <string>

#include "core/events.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "snapshot/document.hpp"
#include "snapshot/snapshot.hpp"

namespace kavrendil::snapshot {

using core::CoreError;
using core::CoreResult;
using core::EntityId;

namespace {

// The id is checked against the registry before it is used as an index, so a dangling id comes
// back as an unknown_entity error.
CoreResult<std::string> export_entity_iri(const core::CoreOntology& ontology, EntityId id) {
  const auto& registry = ontology.entity_registry();
  if (id >= registry.records.size()) return std::unexpected(CoreError::unknown_entity(id));
  auto text = core::iri_text_in_pool(ontology.iri_pool(), registry.records[id].iri);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

}  // namespace

// Keeps one record per registry entry, in the same order, without merging duplicates.
CoreResult<std::vector<SnapshotEntity>> collect_snapshot_entities(const core::CoreOntology& ontology) {
  const auto& records = ontology.entity_registry().records;
  std::vector<SnapshotEntity> out;
  out.reserve(records.size());
  for (const auto& rec : records) {
    auto text = core::iri_text_in_pool(ontology.iri_pool(), rec.iri);
    if (!text) return std::unexpected(text.error());
    out.push_back(SnapshotEntity{std::string(*text), rec.kind});
  }
  return out;
}

// The order of the pushes is a contract: write_snapshot_axiom pairs the IRIs with field names by
// position. ClassAssertion, for example, pushes the individual first and the class second, as its
// table entry lists them.
CoreResult<SnapshotAxiom> snapshot_axiom_from_core(const core::CoreAxiom& axiom, const core::CoreOntology& ontology) {
  SnapshotAxiom out;
  out.kind = axiom.kind();
  auto push = [&](EntityId id) -> core::CoreStatus {
    auto text = export_entity_iri(ontology, id);
    if (!text) return std::unexpected(text.error());
    out.iris.push_back(std::move(*text));
    return {};
  };
  // Starts as success. The visitor returns nothing, so a failed push is carried out through this
  // variable and checked after the visit.
  core::CoreStatus st;
  axiom.visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    using C = core::CoreAxiom;
    // Matches by shape, so all axiom types with a members list share this branch and keep their
    // member order.
    if constexpr (requires { x.members; }) {
      out.iris.reserve(x.members.size());
      for (EntityId id : x.members) {
        if (st = push(id); !st) return;
      }
    } else if constexpr (std::is_same_v<T, C::DataPropertyAssertion> ||
                         std::is_same_v<T, C::NegativeDataPropertyAssertion>) {
      if (st = push(x.individual); !st) return;
      if (st = push(x.property); !st) return;
      // The literal travels outside the IRI list, so these axioms hold two IRIs for three written
      // fields.
      out.value = x.value;
    } else if constexpr (std::is_same_v<T, C::SubClassOf>) {
      if (st = push(x.subclass); !st) return;
      st = push(x.superclass);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyDomain>) {
      if (st = push(x.property); !st) return;
      st = push(x.domain);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyRange>) {
      if (st = push(x.property); !st) return;
      st = push(x.range);
    } else if constexpr (std::is_same_v<T, C::SubObjectPropertyOf>) {
      if (st = push(x.sub_property); !st) return;
      st = push(x.super_property);
    } else if constexpr (std::is_same_v<T, C::InverseObjectProperties>) {
      if (st = push(x.left); !st) return;
      st = push(x.right);
    } else if constexpr (std::is_same_v<T, C::SubClassOfExistential>) {
      if (st = push(x.subclass); !st) return;
      if (st = push(x.property); !st) return;
      st = push(x.filler);
    } else if constexpr (std::is_same_v<T, C::ClassAssertion>) {
      if (st = push(x.individual); !st) return;
      st = push(x.cls);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyAssertion> ||
                         std::is_same_v<T, C::NegativeObjectPropertyAssertion>) {
      if (st = push(x.subject); !st) return;
      if (st = push(x.property); !st) return;
      st = push(x.object);
    } else {
      // Takes the axiom types that are left, which must have a property member to compile. A new
      // type with further operands needs its own branch, or only its property is exported.
      st = push(x.property);
    }
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

CoreResult<std::vector<SnapshotAxiom>> collect_snapshot_axioms(const core::CoreOntology& ontology) {
  const core::AxiomStore& store = ontology.axiom_store();
  std::vector<SnapshotAxiom> out;
  out.reserve(store.live_count());
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    // Ids are positions in the store, so removed axioms still occupy one and must be skipped here.
    if (store.is_removed(id) || store.is_inferred(id)) continue;
    auto rec = snapshot_axiom_from_core(axioms[id], ontology);
    if (!rec) return std::unexpected(rec.error());
    out.push_back(std::move(*rec));
  }
  return out;
}

CoreResult<std::string> export_snapshot_json(const core::CoreOntology& ontology) {
  const core::AxiomStore& store = ontology.axiom_store();
  std::uint64_t inferred_live = 0;
  // Removed inferred axioms are not counted, since they would be no loss to the reader of the
  // warning.
  for (core::AxiomId id : store.inferred()) {
    if (store.is_live(id)) ++inferred_live;
  }
  if (inferred_live > 0) {
    KAVRENDIL_EVENT("kavrendil_core::serialize", Warn,
                    "JSON export omits inferred axioms; round-trip will not preserve materialized axioms",
                    {"inferred_axiom_count", inferred_live});
  }
  auto entities = collect_snapshot_entities(ontology);
  if (!entities) return std::unexpected(entities.error());
  auto axioms = collect_snapshot_axioms(ontology);
  if (!axioms) return std::unexpected(axioms.error());
  const core::DlStore& dl = ontology.dl_store();
  // One non-empty list is enough, so expressions are kept even if no DL axiom uses them.
  bool has_dl = !dl.expressions.empty() || !dl.data_exprs.empty() || !dl.axioms.empty();
  const auto& rules = ontology.swrl_rules();
  // Declared at function level because write_document receives a pointer to its content.
  std::optional<core::ParseMetaSummary> meta;
  if (const auto& pm = ontology.parse_meta(); pm && (!pm->warnings.empty() || pm->skipped_axiom_count != 0)) {
    meta = core::parse_meta_summary(*pm);
  }
  return detail::write_document(kFormatVersion, *entities, *axioms, has_dl ? &dl : nullptr,
                                rules.empty() ? nullptr : &rules, meta ? &*meta : nullptr);
}

}  // namespace kavrendil::snapshot
