// Result dicts as Python sees them.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "core/taxonomy.hpp"
#include "python/bridge.hpp"
#include "python/pyutil.hpp"

namespace kavrendil::python {

// IRI text of an entity id; lookup failures as RuntimeError with the core text.
PyResult<std::string> entity_iri(const core::CoreOntology& ontology, core::EntityId id);

// Python strs of entity IRIs, indexed by entity id, kept across the result
// dicts of one reasoner so that each IRI is made into a str once. An entry
// serves only while its text equals the IRI the ontology gives that entity
// now, so a changed or replaced ontology never gets another entity's text.
// Used with the interpreter lock held.
class IriStringCache {
 public:
  // Before a run of gets on `ontology`: entries checked against the same
  // registry and pool (still alive, so still this ontology's, grown at most)
  // are trusted without comparing their text again.
  void bind(const core::CoreOntology& ontology);
  PyResult<Ref> get(const core::CoreOntology& ontology, core::EntityId id);
  // The str of `id` without a new reference, once bound to `ontology`: the
  // kept entry when its text was checked under the bound parts, else made
  // (and kept) by get. Lives as long as the cache keeps it (until the next
  // bind to other parts).
  PyResult<PyObject*> borrowed(const core::CoreOntology& ontology, core::EntityId id) {
    if (id < checked_.size() && checked_[id]) return strs_[id].get();
    auto made = get(ontology, id);
    if (!made) return std::unexpected(std::move(made.error()));
    return made->get();
  }
  // Brings a checked entry's str into the cache ahead of its use (its
  // reference count is written then): a class's parents lie anywhere among
  // the strs, one cache miss each otherwise.
  void prefetch(core::EntityId id) const {
    if (id < checked_.size() && checked_[id]) __builtin_prefetch(strs_[id].get(), 1);
  }

 private:
  std::vector<Ref> strs_;
  std::vector<std::uint8_t> checked_;  // per id: text compared under the bound parts
  std::weak_ptr<const core::EntityRegistry> registry_;
  std::weak_ptr<const core::IriPool> pool_;
  const void* bound_registry_ = nullptr;
  const void* bound_pool_ = nullptr;
};

// The subsumption lists of a reasoner's last two taxonomy dicts, kept so that
// the next dict can take over their [sub, sup] lists once nobody else holds
// them: an incremental run changes few pairs, and making and freeing several
// hundred thousand small lists (each touching two strs) is then most of a
// step's cost. A list is taken over only while this keeps its only reference
// and its contents are checked to be what the new dict puts in that place, so
// no caller ever sees a list change. Used with the interpreter lock held.
class PairListRecycler {
 public:
  struct Kept {
    Ref list;
    std::vector<std::pair<core::EntityId, core::EntityId>> pairs;  // what `list` held when made
  };
  // The kept list nobody else holds (newest first), taken out; else none.
  std::optional<Kept> take_donor();
  // After a dict is made from `pairs`: keeps its list, and the last one
  // unless that was the donor.
  void keep(Ref list, const std::vector<std::pair<core::EntityId, core::EntityId>>& pairs);

 private:
  std::optional<Kept> last_;
  std::optional<Kept> before_;
};

// Keys in ascending byte order, pairs as two-element lists. With a recycler,
// pair lists only it holds are reused where they already hold the right strs.
PyResult<Ref> taxonomy_dict(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
                            IriStringCache& strings, PairListRecycler* recycler = nullptr);
PyResult<Ref> materialization_dict(const core::CoreOntology& ontology, const bridge::Materialization& m);
// Keys in declaration order.
PyResult<Ref> parse_meta_dict(const core::ParseMetaSummary& summary);
PyResult<Ref> explanation_dict(const core::CoreOntology& ontology, const bridge::Explanation& explanation);
PyResult<Ref> consistency_dict(bool consistent, bool complete);
PyResult<Ref> query_rows(const core::CoreOntology& ontology, const bridge::QueryRows& rows);

}  // namespace kavrendil::python
