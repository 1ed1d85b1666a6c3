/*
 * Builds the Python dicts and lists that the reasoner returns: taxonomies, materialisation
 * reports, explanations, load reports, consistency answers and query rows. Entity ids are turned
 * into IRI strs through an `IriStringCache`, so an IRI that occurs many times is one shared str.
 * The taxonomy path goes further and takes unchanged pair lists over from an earlier result that
 * the caller has let go. Errors travel as values: the first failure ends a build and drops what
 * was made so far. Everything here creates or releases Python objects and so needs the interpreter
 * lock.
 */
#include "python/reports.hpp"

#include <algorithm>
#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "python/errors.hpp"

namespace kavrendil::python {
namespace {

// Declares `var_r` and `var` in the current scope, so it must stand in a block; inside a loop body
// the names are fresh on each pass.
#define KV_TRY(var, expr)                                           \
  auto var##_r = (expr);                                            \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// The counterpart for results without a value. The `do`/`while (0)` makes it one statement, so
// unlike `KV_TRY` it can follow an `if` or `for` without braces, as the loop over the rules does.
#define KV_CHECK(expr)                                       \
  do {                                                       \
    auto kv_st_ = (expr);                                    \
    if (!kv_st_) return std::unexpected(std::move(kv_st_.error())); \
  } while (0)

// One Python str per entity for the whole dict being built (or longer, with
// a reasoner's cache).
class IriStrings {
 public:
  // `cache_` points into this very object, so an `IriStrings` must not be copied or moved; it is
  // used as a local and passed by reference.
  explicit IriStrings(const core::CoreOntology& o) : o_(o), cache_(&own_) {}
  // Binds before the first lookup, so that marks left from another ontology are gone by the time
  // `get` consults them.
  IriStrings(const core::CoreOntology& o, IriStringCache& kept) : o_(o), cache_(&kept) { kept.bind(o); }
  PyResult<Ref> get(core::EntityId id) { return cache_->get(o_, id); }
  // A class position of an explanation step (see concept_text).
  PyResult<Ref> class_concept(std::uint32_t id);
  // The engine's concepts that stand for individuals, written as {a}.
  void name_nominals(const std::vector<std::pair<std::uint32_t, core::EntityId>>* nominals) { nominals_ = nominals; }

 private:
  // Held by reference: the ontology must outlive this object.
  const core::CoreOntology& o_;
  // Borrowed, and must be sorted by concept id, because `class_concept` searches it by halves.
  // Null means that no nominals were named.
  const std::vector<std::pair<std::uint32_t, core::EntityId>>* nominals_ = nullptr;
  IriStringCache own_;
  IriStringCache* cache_;
};

// Python's cycle collector paused while a large result is built: the many
// new lists would start collections that walk every tracked object and find
// nothing to free. Restored as it was on leaving.
class GcPause {
 public:
  // `PyGC_Disable` returns whether the collector was on. That lets pauses nest: an inner one finds
  // it off and leaves it off, and the outermost one turns it back on.
  GcPause() : was_enabled_(PyGC_Disable() != 0) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  // A copy would switch the collector on again while the first pause still runs.
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool was_enabled_;
};

// The slots start out null, so each index must be filled before the list is handed to Python code.
// Dropping a partly filled list after an error is fine, as its deallocation skips null slots.
PyResult<Ref> new_list(std::size_t n) {
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(n));
  if (l == nullptr) return fetched();
  return Ref::steal(l);
}

PyResult<Ref> new_dict() {
  PyObject* d = PyDict_New();
  if (d == nullptr) return fetched();
  return Ref::steal(d);
}

// The reference passes to the list even when the call fails, so nothing leaks. The index must lie
// within the size given to `new_list`, since the return value is not looked at.
void list_put(PyObject* list, std::size_t i, Ref item) {
  PyList_SetItem(list, static_cast<Py_ssize_t>(i), item.release());  // steals
}

PyResult<Ref> str_list(const std::vector<std::string>& texts) {
  KV_TRY(l, new_list(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    KV_TRY(s, py_str(texts[i]));
    list_put(l.get(), i, std::move(s));
  }
  return l;
}

// Keeps the order of `ids`; an id that occurs twice puts the same str object in both slots.
PyResult<Ref> id_list(IriStrings& iris, const std::vector<core::EntityId>& ids) {
  KV_TRY(l, new_list(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    KV_TRY(s, iris.get(ids[i]));
    list_put(l.get(), i, std::move(s));
  }
  return l;
}

// The dict takes its own reference to the number, and `i` gives up the local one on return.
PyStatus set_int(PyObject* d, const char* key, std::uint64_t v) {
  KV_TRY(i, py_int(v));
  return dict_set(d, key, i.get());
}

// The mapped and logical counts do not matter here: a load that skipped nothing and warned of
// nothing adds no `parse_meta` key to the report.
bool worth_reporting(const core::ParseMetaSummary& s) { return !s.warnings.empty() || s.skipped_axiom_count != 0; }

// The load report with its keys in ascending byte order (report dicts).
PyResult<Ref> parse_meta_sorted_dict(const core::ParseMetaSummary& s) {
  // Python dicts keep insertion order, so the order of these statements is the order the caller
  // sees. `parse_meta_dict` writes the same keys in another order.
  KV_TRY(d, new_dict());
  KV_CHECK(set_int(d.get(), "logical_axiom_count", s.logical_axiom_count));
  KV_CHECK(set_int(d.get(), "mapped_axiom_count", s.mapped_axiom_count));
  KV_CHECK(set_int(d.get(), "skipped_axiom_count", s.skipped_axiom_count));
  KV_TRY(w, str_list(s.warnings));
  KV_CHECK(dict_set(d.get(), "warnings", w.get()));
  return d;
}

// Gives nothing both when the ontology has no load report and when the report holds nothing worth
// showing.
std::optional<core::ParseMetaSummary> report_summary(const core::CoreOntology& o) {
  if (!o.parse_meta()) return std::nullopt;
  auto s = core::parse_meta_summary(*o.parse_meta());
  if (!worth_reporting(s)) return std::nullopt;
  return s;
}

// Class positions of EL explanation steps may name more than named classes:
// the EL engine marks class expressions of the DL store with bit 31 and its
// own helper concepts with bits 31 and 30, and has two ids for owl:Thing and
// owl:Nothing. Such concepts are shown as text instead of failing the lookup.
constexpr std::uint32_t kExprBit = 0x80000000u;
// Both bits must be set for an engine-made concept; bit 31 alone marks an expression of the store.
// Tests therefore compare the masked value with the whole mask, not with zero.
constexpr std::uint32_t kEngineMadeBits = 0xC0000000u;
// This and the next value also have bits 31 and 30 set, so they have to be recognised before the
// bit tests.
constexpr std::uint32_t kTopConcept = 0xFFFFFFFEu;
constexpr std::uint32_t kBottomConcept = 0xFFFFFFFFu;
constexpr const char* kOwlThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr const char* kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
// Deeper expressions are cut short rather than walked without bound.
constexpr int kMaxRenderDepth = 64;

// Declared ahead because the list and cardinality helpers call it and it calls them.
void render_expr(const core::CoreOntology& o, core::CeId id, int depth, std::string& out);

// Rendering has no way to report an error, so an id that cannot be resolved is shown in its debug
// form instead of failing the whole explanation.
void render_entity(const core::CoreOntology& o, core::EntityId id, std::string& out) {
  auto iri = entity_iri(o, id);
  out += '<';
  out += iri ? *iri : core::entity_id_debug(id);
  out += '>';
}

void render_property(const core::CoreOntology& o, const core::PropExpr& p, std::string& out) {
  if (p.is_inverse()) {
    out += "ObjectInverseOf(";
    render_entity(o, p.id, out);
    out += ')';
  } else {
    render_entity(o, p.id, out);
  }
}

// Spells out named datatypes only. Other data ranges, and ids outside the store, appear as their
// debug id.
void render_data_range(const core::CoreOntology& o, core::DeId id, std::string& out) {
  const auto& exprs = o.dl_store().data_exprs;
  if (id < exprs.size()) {
    if (const auto* dt = exprs[id].get_if<core::DataExpr::Datatype>()) {
      render_entity(o, dt->datatype, out);
      return;
    }
  }
  out += core::de_id_debug(id);
}

// Two named operands give `ObjectIntersectionOf(<a> <b>)`; an empty list gives just the name and
// `()`. Operands are rendered one level deeper, which is what makes the depth limit take effect.
void render_list(const core::CoreOntology& o, const char* name, const std::vector<core::CeId>& ids, int depth,
                 std::string& out) {
  out += name;
  out += '(';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ' ';
    render_expr(o, ids[i], depth + 1, out);
  }
  out += ')';
}

// The filler is optional: with n = 2, an unqualified restriction reads `ObjectMinCardinality(2
// <p>)` and a qualified one `ObjectMinCardinality(2 <p> <C>)`. The three cardinality kinds share
// this because they have the same fields.
template <class Card>
void render_card(const core::CoreOntology& o, const char* name, const Card& c, int depth, std::string& out) {
  out += fmt::format("{}({} ", name, c.n);
  render_property(o, c.property, out);
  if (c.filler) {
    out += ' ';
    render_expr(o, *c.filler, depth + 1, out);
  }
  out += ')';
}

void render_expr(const core::CoreOntology& o, core::CeId id, int depth, std::string& out) {
  const auto& exprs = o.dl_store().expressions;
  // An id beyond the store is printed in debug form; this test must come before the indexing
  // below.
  if (id >= exprs.size()) {
    out += core::ce_id_debug(id);
    return;
  }
  // The root has depth 0, so levels 0 to 64 are written out and anything at level 65 becomes
  // `...`. This also ends the recursion if an expression should refer back to itself.
  if (depth > kMaxRenderDepth) {
    out += "...";
    return;
  }
  using E = core::ClassExpr;
  const E& e = exprs[id];
  if (e.is<E::Top>()) {
    out += fmt::format("<{}>", kOwlThing);
  } else if (e.is<E::Bottom>()) {
    out += fmt::format("<{}>", kOwlNothing);
  } else if (const auto* a = e.get_if<E::Atomic>()) {
    render_entity(o, a->cls, out);
  } else if (const auto* n = e.get_if<E::Not>()) {
    out += "ObjectComplementOf(";
    render_expr(o, n->operand, depth + 1, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::And>()) {
    render_list(o, "ObjectIntersectionOf", x->operands, depth, out);
  } else if (const auto* x = e.get_if<E::Or>()) {
    render_list(o, "ObjectUnionOf", x->operands, depth, out);
  } else if (const auto* x = e.get_if<E::Some>()) {
    out += "ObjectSomeValuesFrom(";
    render_property(o, x->property, out);
    out += ' ';
    render_expr(o, x->filler, depth + 1, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::All>()) {
    out += "ObjectAllValuesFrom(";
    render_property(o, x->property, out);
    out += ' ';
    render_expr(o, x->filler, depth + 1, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::OneOf>()) {
    out += "ObjectOneOf(";
    for (std::size_t i = 0; i < x->individuals.size(); ++i) {
      if (i > 0) out += ' ';
      render_entity(o, x->individuals[i], out);
    }
    out += ')';
  } else if (const auto* x = e.get_if<E::HasValue>()) {
    out += "ObjectHasValue(";
    render_property(o, x->property, out);
    out += ' ';
    render_entity(o, x->individual, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::HasSelf>()) {
    out += "ObjectHasSelf(";
    render_entity(o, x->property, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::MinCardinality>()) {
    render_card(o, "ObjectMinCardinality", *x, depth, out);
  } else if (const auto* x = e.get_if<E::MaxCardinality>()) {
    render_card(o, "ObjectMaxCardinality", *x, depth, out);
  } else if (const auto* x = e.get_if<E::ExactCardinality>()) {
    render_card(o, "ObjectExactCardinality", *x, depth, out);
  } else if (const auto* x = e.get_if<E::DataSome>()) {
    out += "DataSomeValuesFrom(";
    render_entity(o, x->property, out);
    out += ' ';
    render_data_range(o, x->range, out);
    out += ')';
  } else if (const auto* x = e.get_if<E::DataAll>()) {
    out += "DataAllValuesFrom(";
    render_entity(o, x->property, out);
    out += ' ';
    render_data_range(o, x->range, out);
    out += ')';
  } else {
    // Expression kinds that the chain does not name still give some text, so a new kind in the
    // store shows up as an id until it gets a branch.
    out += core::ce_id_debug(id);
  }
}

// Text of a concept id from an explanation step's class position.
PyResult<std::string> concept_text(const core::CoreOntology& o, std::uint32_t id) {
  // Top and bottom come first because the mask test below would also match them.
  if (id == kTopConcept) return std::string(kOwlThing);
  if (id == kBottomConcept) return std::string(kOwlNothing);
  // 0xC0000005 becomes `_:concept5`: such helpers have no name in the ontology, so they are
  // written like blank nodes.
  if ((id & kEngineMadeBits) == kEngineMadeBits) return fmt::format("_:concept{}", id & ~kEngineMadeBits);
  // Bit 31 without bit 30 is an index into the expression store once the bit is cleared:
  // 0x80000005 renders expression 5.
  if ((id & kExprBit) != 0) {
    std::string out;
    render_expr(o, id & ~kExprBit, 0, out);
    return out;
  }
  // With bit 31 clear this is an ordinary entity id, and here a failed lookup does fail the call.
  return entity_iri(o, id);
}

}  // namespace

// Goes from id to entity record to IRI text. The text is copied, so the result does not depend on
// the ontology's pool.
PyResult<std::string> entity_iri(const core::CoreOntology& ontology, core::EntityId id) {
  auto rec = core::entity_at(ontology, id);
  if (!rec) return core_runtime_fail(rec.error());
  auto text = core::iri_text(ontology, rec->iri);
  if (!text) return core_runtime_fail(text.error());
  return std::string(*text);
}

// Prepares the cache for one ontology. When it is already bound to the same registry and pool, the
// marks in `checked_` stay valid and nothing changes.
void IriStringCache::bind(const core::CoreOntology& ontology) {
  auto registry = registry_.lock();
  auto pool = pool_.lock();
  // Comparing addresses alone would not do: a freed registry's address can be used again by a new
  // one, and old marks would then vouch for the wrong strs. A handle that still locks proves that
  // the object is the one seen before.
  if (registry && pool && registry.get() == &ontology.entity_registry() && pool.get() == &ontology.iri_pool() &&
      bound_registry_ == registry.get() && bound_pool_ == pool.get())
    return;
  registry_ = ontology.entity_registry_handle();
  pool_ = ontology.iri_pool_handle();
  bound_registry_ = &ontology.entity_registry();
  bound_pool_ = &ontology.iri_pool();
  // Just the marks are cleared. The strs stay, and `get` reuses each one whose text still matches,
  // so changing to a similar ontology does not rebuild them all.
  checked_.assign(checked_.size(), 0);
}

// Works in three stages: a marked entry is returned at once, an unmarked one is compared with the
// ontology's text, and a missing or different one is made anew.
PyResult<Ref> IriStringCache::get(const core::CoreOntology& ontology, core::EntityId id) {
  // The bound on `checked_` also covers `strs_`, since the two are resized together. The address
  // tests keep a caller that passes an ontology other than the bound one from being served by its
  // marks.
  if (id < checked_.size() && checked_[id] && &ontology.entity_registry() == bound_registry_ &&
      &ontology.iri_pool() == bound_pool_ && strs_[id])
    return strs_[id];
  auto rec = core::entity_at(ontology, id);
  if (!rec) return core_runtime_fail(rec.error());
  auto text = core::iri_text(ontology, rec->iri);
  if (!text) return core_runtime_fail(text.error());
  // An unmarked str may stem from an earlier binding in which the id meant another IRI, so its
  // bytes are compared before it is reused.
  if (id < strs_.size() && strs_[id]) {
    Py_ssize_t n = 0;
    const char* kept = PyUnicode_AsUTF8AndSize(strs_[id].get(), &n);
    if (kept == nullptr) {
      PyErr_Clear();  // not usable: made afresh below
    } else if (static_cast<std::size_t>(n) == text->size() && std::memcmp(kept, text->data(), text->size()) == 0) {
      // Marked only for the bound ontology. A mark set on behalf of another one would later be
      // trusted without a comparison.
      if (&ontology.entity_registry() == bound_registry_ && &ontology.iri_pool() == bound_pool_) checked_[id] = 1;
      return strs_[id];
    }
  }
  KV_TRY(s, py_str(*text));
  if (id >= strs_.size()) {
    // At least doubles, so that ids arriving in ascending order do not cause a resize each time:
    // size 100 and id 100 give 200, while size 4 and id 9 give 10.
    strs_.resize(std::max<std::size_t>(std::size_t{id} + 1, strs_.size() * 2));
    checked_.resize(strs_.size(), 0);
  }
  // Replaces a str whose text no longer fits. Results that already hold the old one keep it
  // through their own references.
  strs_[id] = s;
  if (&ontology.entity_registry() == bound_registry_ && &ontology.iri_pool() == bound_pool_) checked_[id] = 1;
  return s;
}

// Picks an earlier result list whose pairs may be taken over. A reference count of 1 means that
// the recycler alone holds it, so no caller can still see it. The size must equal the recorded
// pairs because a caller may have edited the list before letting it go, and slots and pairs would
// then no longer line up.
std::optional<PairListRecycler::Kept> PairListRecycler::take_donor() {
  // In a loop that reassigns its result, the third call finds the second list still held and the
  // first one free, so it is `before_` that serves.
  for (std::optional<Kept>* slot : {&last_, &before_}) {
    if (*slot && Py_REFCNT((*slot)->list.get()) == 1 && PyList_CheckExact((*slot)->list.get()) &&
        PyList_Size((*slot)->list.get()) == static_cast<Py_ssize_t>((*slot)->pairs.size())) {
      std::optional<Kept> out = std::move(*slot);
      // A moved-from optional still counts as filled, so it has to be emptied explicitly or the
      // slot would look usable next time.
      slot->reset();
      return out;
    }
  }
  return std::nullopt;
}

void PairListRecycler::keep(Ref list, const std::vector<std::pair<core::EntityId, core::EntityId>>& pairs) {
  // The last list, unless it was the donor, is most likely still held by the
  // caller (a loop that reassigns its result): the donor for when it is let go.
  before_ = std::move(last_);
  // The pairs are copied because the next build compares its own against them, when this taxonomy
  // may be gone.
  last_ = Kept{std::move(list), pairs};
}

namespace {

// The donor's list at `slot` when it is an exact two-element list held only
// by the donor and holding exactly `a` and `b`, with a new reference; else null.
PyObject* reusable_pair(PyObject* donor, std::size_t slot, PyObject* a, PyObject* b) {
  // A borrowed reference, so the count tested below is that of the donor's own hold. A failed
  // access means no more than that the slot is not reusable, hence the cleared error.
  PyObject* pair = PyList_GetItem(donor, static_cast<Py_ssize_t>(slot));
  if (pair == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  // A count above 1 means that some caller kept this inner list; sharing it would let changes to
  // an old result appear in the new one.
  if (!PyList_CheckExact(pair) || Py_REFCNT(pair) != 1 || PyList_Size(pair) != 2) return nullptr;
  // Compares object identity, not text, which works because both builds take their strs from the
  // same cache. It also rejects a pair that the caller had edited.
  if (PyList_GetItem(pair, 0) != a || PyList_GetItem(pair, 1) != b) return nullptr;
  // Donor and new list both hold the pair for now. When `taxonomy_dict` drops the donor, the count
  // falls back to 1 and the pair can be reused again.
  Py_INCREF(pair);
  return pair;
}

}  // namespace

PyResult<Ref> taxonomy_dict(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
                            IriStringCache& strings, PairListRecycler* recycler) {
  GcPause no_collections;
  // Checked entries then serve without comparing parts again: one flag and
  // one pointer per IRI, the pairs' two lists per pair the rest of the work.
  strings.bind(ontology);
  // Subsumptions, then equivalences, then unsatisfiable classes: the first
  // failing lookup ends the build.
  const std::size_t n = taxonomy.subsumptions.size();
  KV_TRY(subs, new_list(n));
  PyObject* const out = subs.get();
  std::optional<PairListRecycler::Kept> donor;
  // Taking the donor removes it from the recycler, so if the build fails later the old list is
  // simply freed.
  if (recycler != nullptr) donor = recycler->take_donor();
  // Both lists are normally in (sub, sup) order: a merge finds the donor's
  // slot of each pair. Out of order, fewer are found; each is checked anyway.
  std::size_t at = 0;
  // Zero without a donor, which switches off both the search and the match below.
  const std::size_t dn = donor ? donor->pairs.size() : 0;
  constexpr std::size_t kAhead = 16;
  // For donor pairs (1,2), (1,5), (3,4) and new pairs (1,2), (3,4): the first matches slot 0, then
  // (1,5) is passed over and (3,4) matches slot 2. `at` never moves back, so the search as a whole
  // is linear.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [sub, sup] = taxonomy.subsumptions[i];
    // The cache owns these strs; `a` and `b` carry no reference of their own, which is why they
    // are counted up before being stored in a new pair.
    KV_TRY(a, strings.borrowed(ontology, sub));
    KV_TRY(b, strings.borrowed(ontology, sup));
    while (at < dn && donor->pairs[at] < taxonomy.subsumptions[i]) ++at;
    if (at < dn && donor->pairs[at] == taxonomy.subsumptions[i]) {
      // `at` moves on even when the pair is rejected; the code below then builds a new one.
      PyObject* kept = reusable_pair(donor->list.get(), at++, a, b);
      if (kept != nullptr) {
        PyList_SetItem(out, static_cast<Py_ssize_t>(i), kept);  // steals
        continue;
      }
    }
    // Merely a hint that brings a later entry's data near in advance, with no effect on the
    // result. The test keeps the index within the list.
    if (i + kAhead < n) strings.prefetch(taxonomy.subsumptions[i + kAhead].second);
    // Held by a raw pointer, which is acceptable because nothing between here and its storing in
    // `out` returns early.
    PyObject* pair = PyList_New(2);
    if (pair == nullptr) return fetched();
    Py_INCREF(a);
    PyList_SetItem(pair, 0, a);  // steals
    Py_INCREF(b);
    PyList_SetItem(pair, 1, b);
    PyList_SetItem(out, static_cast<Py_ssize_t>(i), pair);
  }
  // Uses the same cache, so the groups below share their strs with the pairs above. The binding is
  // repeated but finds nothing to change.
  IriStrings iris(ontology, strings);
  KV_TRY(eqs, new_list(taxonomy.equivalences.size()));
  for (std::size_t i = 0; i < taxonomy.equivalences.size(); ++i) {
    KV_TRY(g, id_list(iris, taxonomy.equivalences[i]));
    list_put(eqs.get(), i, std::move(g));
  }
  KV_TRY(unsat, id_list(iris, taxonomy.unsatisfiable));

  // The keys go in by ascending byte order. `subsumption_count` precedes `subsumptions` because an
  // underscore sorts before `s`.
  KV_TRY(d, new_dict());
  KV_CHECK(dict_set(d.get(), "equivalences", eqs.get()));
  if (auto s = report_summary(ontology)) {
    KV_TRY(pm, parse_meta_sorted_dict(*s));
    KV_CHECK(dict_set(d.get(), "parse_meta", pm.get()));
  }
  KV_TRY(status, py_str("classified"));
  KV_CHECK(dict_set(d.get(), "status", status.get()));
  KV_CHECK(set_int(d.get(), "subsumption_count", taxonomy.subsumptions.size()));
  KV_CHECK(dict_set(d.get(), "subsumptions", subs.get()));
  KV_CHECK(dict_set(d.get(), "unsatisfiable", unsat.get()));
  // Comes last, when nothing can fail any more, so the recycler never gets a list from a build
  // that ended in an error.
  if (recycler != nullptr) recycler->keep(subs, taxonomy.subsumptions);
  return d;
}

PyResult<Ref> materialization_dict(const core::CoreOntology& ontology, const bridge::Materialization& m) {
  // The taxonomy's keys among the report's, all in ascending order.
  std::optional<Ref> t;
  // Built as a complete dict first, from which single keys are copied later. The cache can be
  // local: the lists hold their own references to the strs.
  if (m.taxonomy) {
    IriStringCache strings;
    KV_TRY(td, taxonomy_dict(ontology, *m.taxonomy, strings, nullptr));
    t = std::move(td);
  }
  PyObject* d_of_report = nullptr;
  // Copies a key when there is a taxonomy and does nothing otherwise, so those keys are absent
  // from a report without one. It captures `d_of_report` by reference because the dict it writes
  // to is created after it.
  auto from_taxonomy = [&](const char* key) -> PyStatus {
    if (!t) return {};
    PyObject* v = PyDict_GetItemString(t->get(), key);  // borrowed
    if (v == nullptr) return {};
    return dict_set(d_of_report, key, v);
  };
  KV_TRY(d, new_dict());
  d_of_report = d.get();
  KV_CHECK(set_int(d.get(), "clash_count", m.clashes.size()));
  // `clash_count` is always present, the texts just when there are any.
  if (!m.clashes.empty()) {
    KV_TRY(c, str_list(m.clashes));
    KV_CHECK(dict_set(d.get(), "clashes", c.get()));
  }
  KV_CHECK(from_taxonomy("equivalences"));
  KV_CHECK(set_int(d.get(), "final_axiom_count", m.final_axiom_count));
  // The counts are unsigned, so a plain subtraction would wrap when the final count is the
  // smaller: 120 against 100 gives 20, 90 against 100 gives 0.
  std::uint64_t inferred =
      m.final_axiom_count >= m.initial_axiom_count ? m.final_axiom_count - m.initial_axiom_count : 0;
  KV_CHECK(set_int(d.get(), "inferred_axioms", inferred));
  // Sorted in a copy, as the materialisation is const; the rule names then come out in a fixed
  // order.
  auto rules = m.inferred_by_rule;
  std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  KV_TRY(by_rule, new_dict());
  for (const auto& [key, count] : rules) KV_CHECK(set_int(by_rule.get(), key.c_str(), count));
  KV_CHECK(dict_set(d.get(), "inferred_by_rule", by_rule.get()));
  KV_CHECK(set_int(d.get(), "initial_axiom_count", m.initial_axiom_count));
  if (auto s = report_summary(ontology)) {
    KV_TRY(pm, parse_meta_sorted_dict(*s));
    KV_CHECK(dict_set(d.get(), "parse_meta", pm.get()));
  }
  KV_TRY(status, py_str("classified"));
  KV_CHECK(dict_set(d.get(), "status", status.get()));
  KV_CHECK(from_taxonomy("subsumptions"));
  KV_CHECK(from_taxonomy("unsatisfiable"));
  return d;
}

// Puts the warnings first, unlike the sorted variant, and does not judge whether the summary is
// worth reporting; that is up to the caller.
PyResult<Ref> parse_meta_dict(const core::ParseMetaSummary& s) {
  KV_TRY(d, new_dict());
  KV_TRY(w, str_list(s.warnings));
  KV_CHECK(dict_set(d.get(), "warnings", w.get()));
  KV_CHECK(set_int(d.get(), "mapped_axiom_count", s.mapped_axiom_count));
  KV_CHECK(set_int(d.get(), "skipped_axiom_count", s.skipped_axiom_count));
  KV_CHECK(set_int(d.get(), "logical_axiom_count", s.logical_axiom_count));
  return d;
}

namespace {

PyResult<Ref> IriStrings::class_concept(std::uint32_t id) {
  // Named classes take the cached path and share one str.
  if ((id & kExprBit) == 0) return get(id);
  if (nominals_ != nullptr && (id & kEngineMadeBits) == kEngineMadeBits) {
    // The search needs the nominals in ascending id order. If 0xC0000007 is listed for an
    // individual `a`, the text is `ObjectOneOf(<a>)`; if it is not listed, `concept_text` gives
    // `_:concept7`.
    const auto it = std::ranges::lower_bound(*nominals_, id, {}, &std::pair<std::uint32_t, core::EntityId>::first);
    if (it != nominals_->end() && it->first == id) {
      std::string text = "ObjectOneOf(";
      render_entity(o_, it->second, text);
      text += ')';
      return py_str(text);
    }
  }
  // Made anew on each call, because the cache is indexed by entity ids and an expression id has no
  // place in it.
  KV_TRY(text, concept_text(o_, id));
  return py_str(text);
}

// `classes` marks the positions that hold concepts rather than entities.
PyResult<Ref> iri_tuple(IriStrings& iris, std::initializer_list<core::EntityId> ids,
                        std::initializer_list<bool> classes) {
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(ids.size()));
  if (t == nullptr) return fetched();
  Ref tuple = Ref::steal(t);
  Py_ssize_t i = 0;
  // Advances in step with `ids` and is not checked against its end, so both lists must have the
  // same length.
  auto is_class = classes.begin();
  for (core::EntityId id : ids) {
    KV_TRY(s, *is_class++ ? iris.class_concept(id) : iris.get(id));
    // Takes over the reference. Setting an item works while the tuple has a single owner, so it
    // must not be shared before the loop ends.
    PyTuple_SetItem(tuple.get(), i++, s.release());
  }
  return tuple;
}

}  // namespace

// Writes one dict per step, in the order of the steps, so a node's position in the list is its
// step index.
PyResult<Ref> explanation_dict(const core::CoreOntology& ontology, const bridge::Explanation& explanation) {
  GcPause no_collections;
  const std::vector<bridge::ExplanationStep>& steps = explanation.steps;
  IriStrings iris(ontology);
  // Keeps a pointer into `explanation`, which outlives `iris` here.
  iris.name_nominals(&explanation.nominals);
  KV_TRY(nodes, new_list(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& st = steps[i];
    KV_TRY(node, new_dict());
    KV_TRY(rule, py_str(st.rule));
    KV_CHECK(dict_set(node.get(), "rule", rule.get()));
    KV_TRY(prem, new_list(st.premises.size()));
    for (std::size_t j = 0; j < st.premises.size(); ++j) {
      KV_TRY(p, py_int(st.premises[j]));
      list_put(prem.get(), j, std::move(p));
    }
    KV_CHECK(dict_set(node.get(), "premises", prem.get()));
    // Each conclusion key appears just when the step has that kind of conclusion. The test is for
    // presence, so an axiom index of 0 is still written.
    if (st.conclusion_axiom) KV_CHECK(set_int(node.get(), "conclusion_axiom", *st.conclusion_axiom));
    if (st.conclusion_sub) {
      KV_TRY(t, iri_tuple(iris, {st.conclusion_sub->first, st.conclusion_sub->second}, {true, true}));
      KV_CHECK(dict_set(node.get(), "conclusion_sub", t.get()));
    }
    if (st.conclusion_existential) {
      const auto& [c, p, f] = *st.conclusion_existential;
      // The middle position is a property and goes through the plain entity lookup; reading it as
      // a concept would misinterpret its id.
      KV_TRY(t, iri_tuple(iris, {c, p, f}, {true, false, true}));
      KV_CHECK(dict_set(node.get(), "conclusion_existential", t.get()));
    }
    if (st.conclusion_subproperty) {
      KV_TRY(t, iri_tuple(iris, {st.conclusion_subproperty->first, st.conclusion_subproperty->second}, {false, false}));
      KV_CHECK(dict_set(node.get(), "conclusion_subproperty", t.get()));
    }
    if (st.conclusion_dl_axiom) KV_CHECK(set_int(node.get(), "conclusion_dl_axiom", *st.conclusion_dl_axiom));
    list_put(nodes.get(), i, std::move(node));
  }
  KV_TRY(d, new_dict());
  KV_CHECK(set_int(d.get(), "node_count", steps.size()));
  KV_CHECK(dict_set(d.get(), "nodes", nodes.get()));
  // Added whenever the ontology has a load report, even one without warnings or skipped axioms,
  // unlike in the taxonomy and materialisation reports.
  if (ontology.parse_meta()) {
    KV_TRY(pm, parse_meta_dict(core::parse_meta_summary(*ontology.parse_meta())));
    KV_CHECK(dict_set(d.get(), "parse_meta", pm.get()));
  }
  return d;
}

PyResult<Ref> consistency_dict(bool consistent, bool complete) {
  KV_TRY(d, new_dict());
  KV_CHECK(dict_set(d.get(), "consistent", py_bool(consistent).get()));
  KV_CHECK(dict_set(d.get(), "complete", py_bool(complete).get()));
  return d;
}

// Gives one dict per row, from variable name to IRI. No rows give an empty list, and an individual
// that occurs in several rows shares one str.
PyResult<Ref> query_rows(const core::CoreOntology& ontology, const bridge::QueryRows& rows) {
  GcPause no_collections;
  IriStrings iris(ontology);
  KV_TRY(list, new_list(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    KV_TRY(d, new_dict());
    for (const auto& [var, id] : rows[i]) {
      KV_TRY(iri, iris.get(id));
      KV_TRY(key, py_str(var));
      // Uses the call for object keys because the variable name is a `std::string` turned into a
      // str. If a row named a variable twice, the later value would stay.
      if (PyDict_SetItem(d.get(), key.get(), iri.get()) < 0) return fetched();
    }
    list_put(list.get(), i, std::move(d));
  }
  return list;
}

}  // namespace kavrendil::python
