// How mapped axioms reach the stores: the axiom limit, skipped components
// and their warnings, the construct report, and the common told axioms of
// large documents worked out ahead on many threads and stored in batches
// (the same ids, counts and report as one by one).
#include "parser/internal/mapper.hpp"

#include <fmt/format.h>

namespace kavrendil::parser::mapper {

// Turns the two 64-bit masks into report entries: bit c stands for the OwlConstruct with value c,
// so a mask of 0b101 reports constructs 0 and 2. However often a construct was met, one call
// passes it on once. The count of constructs must stay at 64 or below, as a wider shift is
// undefined. The masks are not cleared here.
void ComponentMapper::flush_constructs() {
  for (unsigned c = 0; c < core::kOwlConstructCount; ++c) {
    auto code = static_cast<OwlConstruct>(c);
    if (mapped_bits & (std::uint64_t{1} << c)) core::record_mapped_construct(meta, code);
    if (observed_bits & (std::uint64_t{1} << c)) core::record_observed_construct(meta, code);
  }
}

// Marks the constructs a told axiom stands for in the report. Several kinds share an entry: the
// negative assertions count as their positive forms, and same and different individuals both count
// as IndividualEquality. There is no default branch, so a kind without a case leaves no trace in
// the report.
void ComponentMapper::record_axiom_constructs(const CoreAxiom& axiom) {
  auto rec = [&](OwlConstruct c) { record_mapped(c); };
  using K = core::AxiomKind;
  switch (axiom.kind()) {
    case K::SubClassOf: rec(OwlConstruct::SubClassOfNamed); break;
    case K::EquivalentClasses: rec(OwlConstruct::EquivalentClasses); break;
    case K::DisjointClasses: rec(OwlConstruct::DisjointClasses); break;
    case K::ObjectPropertyDomain: rec(OwlConstruct::ObjectPropertyDomain); break;
    case K::ObjectPropertyRange: rec(OwlConstruct::ObjectPropertyRange); break;
    case K::SubObjectPropertyOf: rec(OwlConstruct::SubObjectPropertyOf); break;
    case K::InverseObjectProperties: rec(OwlConstruct::InverseObjectProperties); break;
    case K::TransitiveObjectProperty: rec(OwlConstruct::TransitiveObjectProperty); break;
    // An existential superclass is two constructs at once, the subclass axiom and the restriction
    // inside it.
    case K::SubClassOfExistential:
      rec(OwlConstruct::SubClassOfExistential);
      rec(OwlConstruct::ObjectSomeValuesFrom);
      break;
    case K::SymmetricObjectProperty: rec(OwlConstruct::SymmetricObjectProperty); break;
    case K::ReflexiveObjectProperty: rec(OwlConstruct::ReflexiveObjectProperty); break;
    case K::FunctionalObjectProperty: rec(OwlConstruct::FunctionalObjectProperty); break;
    case K::InverseFunctionalObjectProperty: rec(OwlConstruct::InverseFunctionalObjectProperty); break;
    case K::IrreflexiveObjectProperty: rec(OwlConstruct::IrreflexiveObjectProperty); break;
    case K::AsymmetricObjectProperty: rec(OwlConstruct::AsymmetricObjectProperty); break;
    case K::EquivalentObjectProperties: rec(OwlConstruct::EquivalentObjectProperties); break;
    case K::ClassAssertion: rec(OwlConstruct::ClassAssertion); break;
    case K::ObjectPropertyAssertion: rec(OwlConstruct::ObjectPropertyAssertion); break;
    case K::DataPropertyAssertion: rec(OwlConstruct::DataPropertyAssertion); break;
    case K::NegativeObjectPropertyAssertion: rec(OwlConstruct::ObjectPropertyAssertion); break;
    case K::NegativeDataPropertyAssertion: rec(OwlConstruct::DataPropertyAssertion); break;
    case K::SameIndividual: rec(OwlConstruct::IndividualEquality); break;
    case K::DifferentIndividuals: rec(OwlConstruct::IndividualEquality); break;
  }
}

// Stores one told axiom at once. The flush comes first so that axioms queued earlier get their ids
// before this one and are in the store when the limit is tested. With max_axioms at 10, an axiom
// arriving at a count of 9 is stored and the next is skipped with a warning. A non-null hash must
// be the content hash of this same axiom.
void ComponentMapper::push_axiom(CoreAxiom axiom, const std::uint64_t* hash) {
  flush();
  if (axiom_count() >= options.max_axioms) {
    warn(fmt::format("axiom limit {} reached; skipping further axioms", options.max_axioms));
    meta.skipped_axiom_count += 1;
    return;
  }
  record_axiom_constructs(axiom);
  add_pushed(hash ? core::add_loaded_axiom_unindexed(ontology, std::move(axiom), *hash)
                  : core::add_loaded_axiom_unindexed(ontology, std::move(axiom)));
}

// Books the result of a single store call. The mapped count only rises while it is below the
// number of live told axioms, so a duplicate that adds nothing is not counted: at 5 mapped and 5
// live it stays 5. settle_pending repeats this rule for batches, so the two must change together.
void ComponentMapper::add_pushed(const core::CoreResult<core::AxiomId>& added) {
  if (added) {
    if (meta.mapped_axiom_count < live_told_count()) meta.mapped_axiom_count += 1;
  } else {
    meta.skipped_axiom_count += 1;
    warn(fmt::format("failed to store axiom: {}", added.error().display()));
  }
}

// Unlike push_axiom, this leaves queued told axioms waiting unless the limit is near; only then
// are they stored first, so that the test below sees them.
void ComponentMapper::push_dl_axiom(DlAxiom axiom) {
  if (pending_limit_near()) flush();
  if (axiom_count() >= options.max_axioms) {
    warn(fmt::format("axiom limit {} reached; skipping further DL axioms", options.max_axioms));
    meta.skipped_axiom_count += 1;
    return;
  }
  core::dl_store_push_axiom(core::dl_store_mut(ontology), std::move(axiom));
}

// Picks the warning from the first non-zero status: 1 gives the registration text, another value
// keeps own_text. So {0, 1, 2} warns about registration, while {0, 2, 1} and an all-zero list use
// own_text. Either way one component is counted as skipped.
void ComponentMapper::skip(std::span<const int> statuses, std::string_view own_text) {
  std::string_view text = own_text;
  for (int s : statuses) {
    if (s == 0) continue;
    if (s == 1) text = kRegistrationSkip;
    break;
  }
  meta.skipped_axiom_count += 1;
  warn(std::string(text));
}

void ComponentMapper::skip(std::string_view text) {
  meta.skipped_axiom_count += 1;
  warn(std::string(text));
}

// Encodes one operand of a class definition as a flat run of words for push_definition to decode.
// A class is kWordClass and its id; an intersection is kWordIntersection, its part count, then
// each part as a class or as kWordSome, property, filler. Class 7 and (property 3 some class 9)
// gives seven words: kWordIntersection 2 kWordClass 7 kWordSome 3 9. On false, words may hold a
// half-written operand, which the caller must cut off.
bool ComponentMapper::premap_definition_operand(NodeId op, std::span<const EntityKind> kinds,
                                                std::vector<EntityId>& words, bool& intersection) const {
  auto named_class = [&](NodeId n) {
    if (kind(n) != NodeKind::Class || is_owl_nothing(n)) return false;
    auto e = known_as(key(n), EntityKind::Class, kinds);
    if (!e) return false;
    words.push_back(kWordClass);
    words.push_back(*e);
    return true;
  };
  if (kind(op) == NodeKind::Class) return named_class(op);
  if (kind(op) != NodeKind::ObjectIntersectionOf) return false;
  intersection = true;
  auto xs = args(op);
  words.push_back(kWordIntersection);
  words.push_back(static_cast<EntityId>(xs.size()));
  for (NodeId x : xs) {
    if (kind(x) == NodeKind::Class) {
      if (!named_class(x)) return false;
      continue;
    }
    // Parts are limited to named classes and existentials over a plain property and a named class;
    // a nested intersection or another filler rejects the whole operand.
    if (kind(x) != NodeKind::ObjectSomeValuesFrom) return false;
    auto some = args(x);
    if (some.size() != 2 || kind(some[0]) != NodeKind::ObjectProperty || kind(some[1]) != NodeKind::Class ||
        is_owl_nothing(some[1]))
      return false;
    auto p = known_as(key(some[0]), EntityKind::ObjectProperty, kinds);
    auto f = known_as(key(some[1]), EntityKind::Class, kinds);
    if (!p || !f) return false;
    words.push_back(kWordSome);
    words.push_back(*p);
    words.push_back(*f);
  }
  return true;
}

// Works out a component ahead of storing it, without changing the mapper: its only output besides
// the return value is appended to words. A default Premapped comes back when the component has
// another form or names an entity that known_as does not find.
ComponentMapper::Premapped ComponentMapper::premap(const owl::Component& c, std::span<const EntityKind> kinds,
                                                   std::uint32_t chunk, std::vector<EntityId>& words) const {
  Premapped out{};
  if (c.kind == ComponentKind::EquivalentClasses) {
    const std::size_t start = words.size();
    bool intersection = false;
    for (NodeId op : src.args(c)) {
      if (!premap_definition_operand(op, kinds, words, intersection)) {
        // Drops the words of operands already written, so an abandoned definition leaves nothing
        // behind: with start at 12 and five words added, the size returns to 12.
        words.resize(start);
        return out;
      }
    }
    // Equivalences between named classes alone are not encoded as definitions.
    if (!intersection) {
      words.resize(start);
      return out;
    }
    // For a definition the entity fields are reused as a locator: sub is the index into
    // premapped_words, second the first word and filler the number of words. They must not be read
    // as entity ids, and hash is not set here.
    out.sub = chunk;
    out.second = static_cast<EntityId>(start);
    out.filler = static_cast<EntityId>(words.size() - start);
    out.shape = kDefinition;
    return out;
  }
  if (c.kind != ComponentKind::SubClassOf || c.count != 2) return out;
  auto a = src.args(c);
  if (kind(a[0]) != NodeKind::Class) return out;
  auto sub = known_as(key(a[0]), EntityKind::Class, kinds);
  if (!sub) return out;
  if (kind(a[1]) == NodeKind::Class) {
    auto sup = known_as(key(a[1]), EntityKind::Class, kinds);
    if (!sup) return out;
    // The hash travels with the ids to the store, so it must be taken from the same axiom that
    // premapped_axiom later builds from them.
    out.hash = core::axiom_content_hash(CoreAxiom::SubClassOf{*sub, *sup});
    out.sub = *sub;
    out.second = *sup;
    out.shape = kNamedSuperclass;
    return out;
  }
  if (kind(a[1]) != NodeKind::ObjectSomeValuesFrom) return out;
  auto some = args(a[1]);
  if (some.size() != 2 || kind(some[0]) != NodeKind::ObjectProperty || kind(some[1]) != NodeKind::Class) return out;
  auto p = known_as(key(some[0]), EntityKind::ObjectProperty, kinds);
  auto f = known_as(key(some[1]), EntityKind::Class, kinds);
  if (!p || !f) return out;
  out.hash = core::axiom_content_hash(CoreAxiom::SubClassOfExistential{*sub, *p, *f});
  out.sub = *sub;
  out.second = *p;
  out.filler = *f;
  out.shape = kExistentialSuperclass;
  return out;
}

// Walks the encoded words only to warm the atomic_ids slots that push_definition will look up. It
// must step over the words exactly as they were laid out: an intersection skips its count, and
// kWordSome jumps two words to the filler, passing the property.
void ComponentMapper::prefetch_premapped(const Premapped& p) const {
  if (p.shape != kDefinition) return;
  const std::span<const EntityId> words(premapped_words[p.sub].data() + p.second, p.filler);
  for (std::size_t i = 0; i < words.size(); ++i) {
    EntityId cls = kNoEntity;
    if (words[i] == kWordClass) cls = words[++i];
    else if (words[i] == kWordIntersection) ++i;
    else cls = words[i += 2];
    if (cls < atomic_ids.size()) __builtin_prefetch(&atomic_ids[cls]);
  }
}

// Decodes the words of a definition, interns its expressions and pushes the equivalence. Interning
// changes the store, which is why it happens here and not in the const premap. The words must
// still be in premapped_words, and their layout must match premap_definition_operand.
void ComponentMapper::push_definition(const Premapped& p) {
  const EntityId* w = premapped_words[p.sub].data() + p.second;
  const EntityId* end = w + p.filler;
  observe(OwlConstruct::EquivalentClasses);
  absl::InlinedVector<CeId, 4> ces;
  while (w != end) {
    if (*w++ == kWordClass) {
      ces.push_back(intern_atomic(*w++));
      continue;
    }
    observe(OwlConstruct::ObjectIntersectionOf);
    const EntityId n = *w++;
    std::vector<CeId> ops;
    ops.reserve(n);
    for (EntityId k = 0; k < n; ++k) {
      if (*w++ == kWordClass) {
        ops.push_back(intern_atomic(*w++));
        continue;
      }
      observe(OwlConstruct::ObjectSomeValuesFrom);
      const EntityId property = *w++;
      const CeId filler = intern_atomic(*w++);
      ops.push_back(intern(ClassExpr::Some{PropExpr::atomic(property), filler}));
    }
    ces.push_back(intern(ClassExpr::And{std::move(ops)}));
  }
  // Operands are compared after interning, on a sorted copy, so ces keeps the written order. {4,
  // 4} has one distinct id and states nothing, so no axiom is pushed; {4, 7, 4} has two and is
  // pushed with all three operands.
  absl::InlinedVector<CeId, 4> distinct = ces;
  std::sort(distinct.begin(), distinct.end());
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 2) return;
  push_dl_axiom(DlAxiom::EquivalentClasses{std::vector<CeId>(ces.begin(), ces.end())});
}

// Queues a told axiom for batch storing, or stores it at once when batching is off or the limit is
// near, so that push_axiom can apply the limit axiom by axiom. The queue holds pointers, so p must
// stay in place until the next flush.
void ComponentMapper::push_premapped(const Premapped& p, bool batch) {
  observe_premapped(p);
  if (!batch || pending_limit_near()) {
    flush();
    return push_axiom(premapped_axiom(p), &p.hash);
  }
  // Recorded on queueing, since settle_pending does not record constructs. pending and
  // pending_hashes must grow together, as they are matched by index.
  record_axiom_constructs(premapped_axiom(p));
  pending.push_back(&p);
  pending_hashes.push_back(p.hash);
}

// Reports told shapes from a mask with one bit per shape value, without storing axioms. The axiom
// built from the otherwise default Premapped serves only to carry its kind to the report.
void ComponentMapper::note_told_shapes(unsigned shapes) {
  for (std::uint8_t shape : {kNamedSuperclass, kExistentialSuperclass}) {
    if (!(shapes & (1u << shape))) continue;
    Premapped p{};
    p.shape = shape;
    observe_premapped(p);
    record_axiom_constructs(premapped_axiom(p));
  }
}

// The amounts are added to the present sizes, since reserve takes a total: 100 held and 40
// expected asks for 140.
void ComponentMapper::reserve_definitions(std::size_t definitions, std::size_t expressions) {
  if (definitions == 0) return;
  core::DlStore& dl = core::dl_store_mut(ontology);
  dl.expressions.reserve(dl.expressions.size() + expressions);
  dl.class_expr_index.reserve(dl.class_expr_index.size() + expressions);
  dl.axioms.reserve(dl.axioms.size() + definitions);
}

// The starting size and live count must be taken before store_pending, because settle_pending
// replays the counting from them.
void ComponentMapper::flush() {
  if (pending.empty()) return;
  const PendingStart start = pending_start();
  settle_pending(store_pending(), start);
}

// Returns the ids in queue order, or nullopt when the queue is shorter than kBatchAxioms and
// nothing has been stored; settle_pending then stores the axioms singly.
std::optional<std::vector<core::AxiomId>> ComponentMapper::store_pending(bool and_index) {
  if (pending.size() < kBatchAxioms) return std::nullopt;
  const core::AxiomMaker axiom_at = [&](std::size_t i) { return premapped_axiom(*pending[i]); };
  return and_index ? core::add_and_index_loaded_axioms(ontology, axiom_at, pending_hashes)
                   : core::add_loaded_axioms_unindexed(ontology, axiom_at, pending_hashes);
}

// Brings the counts to what single pushes would have given. With size 10, live 9, mapped 9 and ids
// {10, 3, 11}, id 10 is new and lifts live and mapped to 10, id 3 is already held and changes
// nothing, and id 11 lifts both to 11.
void ComponentMapper::settle_pending(const std::optional<std::vector<core::AxiomId>>& ids, PendingStart start) {
  const std::size_t size = start.size;
  std::uint64_t live = start.live;
  if (ids) {
    // push_axiom's count, step by step: a new axiom has the next id.
    std::size_t next = size;
    for (core::AxiomId id : *ids) {
      if (id == next) {
        ++next;
        ++live;
      }
      if (meta.mapped_axiom_count < live) meta.mapped_axiom_count += 1;
    }
  } else {
    for (std::size_t i = 0; i < pending.size(); ++i) {
      // Their constructs were recorded when they were met.
      add_pushed(core::add_loaded_axiom_unindexed(ontology, premapped_axiom(*pending[i]), pending_hashes[i]));
    }
  }
  // Both lists are emptied together, so later entries pair up again from index 0.
  pending.clear();
  pending_hashes.clear();
}

}  // namespace kavrendil::parser::mapper
