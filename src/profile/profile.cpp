/*
 * Decides which OWL 2 profile an ontology falls into. Walks over the core axioms and the DL store
 * collect construct codes as bits of one 64-bit mask, which becomes a census and is joined with
 * the codes recorded at load. The result of the last walk is kept per thread, and StoresSeen tells
 * whether it still holds, so appended axioms cost only their own walk. detect_profile then weighs
 * the census against fixed masks and the RL and QL grammar checks and picks a profile with the
 * reasons; detect_profile_from does so from codes alone.
 */
#include "profile/profile.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

namespace kavrendil::profile {

using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;

// A value outside the enumerators falls through the switch and is named "Dl".
std::string_view detected_profile_name(DetectedProfile profile) {
  switch (profile) {
    case DetectedProfile::El: return "El";
    case DetectedProfile::Rl: return "Rl";
    case DetectedProfile::Ql: return "Ql";
    case DetectedProfile::Dl: return "Dl";
  }
  return "Dl";
}

// Here the name for a value outside the enumerators is "El".
std::string_view engine_name(Engine engine) {
  switch (engine) {
    case Engine::El: return "El";
    case Engine::Rdfs: return "Rdfs";
    case Engine::Rl: return "Rl";
    case Engine::Alc: return "Alc";
    case Engine::Dl: return "Dl";
    case Engine::Swrl: return "Swrl";
    case Engine::Hybrid: return "Hybrid";
  }
  return "El";
}

std::string ProfileError::display() const { return fmt::format("profile detection failed: {}", message); }

bool in_mask(std::uint64_t mask, OwlConstruct code) {
  // The range test must come before the shift, since shifting a 64-bit value by 64 or more is
  // undefined. For code 3 and mask 0b1010 the shift leaves 1, so the code is in the set; for code
  // 2 it leaves 0b10, whose lowest bit is 0.
  auto c = static_cast<unsigned>(code);
  // The masks cover the codes up to SwrlRule; later codes belong to no set.
  return c <= static_cast<unsigned>(OwlConstruct::SwrlRule) && ((mask >> c) & 1u) != 0;
}

namespace {

// Codes as bits: the walks touch every axiom, and a bit costs less than a
// set insertion.
using CodeMask = std::uint64_t;
// bit() shifts by the code, so with more than 64 constructs the highest codes would no longer fit
// in a CodeMask.
static_assert(core::kOwlConstructCount <= 64);

constexpr CodeMask bit(OwlConstruct c) { return CodeMask{1} << static_cast<unsigned>(c); }

// Adds to what the census already holds and clears nothing. A mask of 0b101 inserts the codes 0
// and 2.
void insert_codes(CodeMask mask, ConstructCensus& out) {
  for (unsigned c = 0; c < core::kOwlConstructCount; ++c)
    if ((mask >> c) & 1u) out.insert(static_cast<OwlConstruct>(c));
}

// Collects the codes of DL axioms into out. axiom() adds the code of the axiom kind and sends its
// class expressions to visit(), which adds one code per composite expression. The marks of visited
// expressions last as long as the Walker, so use one for a single census and read out when all
// axioms are done.
struct Walker {
  const core::DlStore& store;
  CodeMask out = 0;

  void add(OwlConstruct c) { out |= bit(c); }
  // An inverse inside an expression or axiom is a construct of its own, and no other code would
  // show it.
  void inverse_if(const core::PropExpr& p) {
    if (p.is_inverse()) add(OwlConstruct::InverseObjectProperties);
  }

  // Expressions already walked: an expression adds the same codes under any
  // root, so shared operands are walked once per census, and a malformed
  // store whose expressions contain themselves still ends.
  absl::flat_hash_set<core::CeId> seen{};
  // A walk of the whole store marks expressions here instead (one byte per
  // expression beats a set that grows to most of them).
  std::vector<std::uint8_t> seen_all{};
  // A member, not a local, so its memory is reused from one visit to the next. It is empty again
  // whenever visit() returns.
  std::vector<core::CeId> stack{};

  // Tests and marks in one step. A non-empty seen_all switches to the byte marks, which are
  // indexed without a bounds check, so the id must already be known to lie inside the store.
  bool first_visit(core::CeId id) {
    if (!seen_all.empty()) return seen_all[id] == 0 ? (seen_all[id] = 1, true) : false;
    return seen.insert(id).second;
  }

  // Iterative, so deeply nested input cannot exhaust the stack.
  void visit(core::CeId root) {
    stack.push_back(root);
    while (!stack.empty()) {
      core::CeId id = stack.back();
      stack.pop_back();
      // Has to stand before first_visit, which would otherwise index seen_all with an id outside
      // the store.
      if (id >= store.expressions.size()) continue;
      // Duplicates are dropped here, not when pushed. For Not(And(A, A)) the complement code is
      // added, then the intersection code, and A is pushed twice; the second A is popped and
      // skipped.
      if (!first_visit(id)) continue;
      const ClassExpr& e = store.expressions[id];
      switch (e.kind()) {
        // Leaves have no operands and add no code, so a plain named class leaves only the code of
        // its axiom.
        case ClassExpr::Kind::Top:
        case ClassExpr::Kind::Bottom:
        case ClassExpr::Kind::Atomic:
          break;
        case ClassExpr::Kind::Not:
          add(OwlConstruct::ObjectComplementOf);
          stack.push_back(e.as<ClassExpr::Not>().operand);
          break;
        case ClassExpr::Kind::And:
          add(OwlConstruct::ObjectIntersectionOf);
          for (auto op : e.as<ClassExpr::And>().operands) stack.push_back(op);
          break;
        case ClassExpr::Kind::Or:
          add(OwlConstruct::ObjectUnionOf);
          for (auto op : e.as<ClassExpr::Or>().operands) stack.push_back(op);
          break;
        case ClassExpr::Kind::Some: {
          const auto& s = e.as<ClassExpr::Some>();
          add(OwlConstruct::ObjectSomeValuesFrom);
          inverse_if(s.property);
          stack.push_back(s.filler);
          break;
        }
        case ClassExpr::Kind::All: {
          const auto& s = e.as<ClassExpr::All>();
          add(OwlConstruct::ObjectAllValuesFrom);
          inverse_if(s.property);
          stack.push_back(s.filler);
          break;
        }
        case ClassExpr::Kind::OneOf:
          add(OwlConstruct::ObjectOneOf);
          break;
        case ClassExpr::Kind::HasValue:
          add(OwlConstruct::ObjectHasValue);
          inverse_if(e.as<ClassExpr::HasValue>().property);
          break;
        case ClassExpr::Kind::HasSelf:
          add(OwlConstruct::ObjectHasSelf);
          break;
        case ClassExpr::Kind::MinCardinality:
        case ClassExpr::Kind::MaxCardinality:
        case ClassExpr::Kind::ExactCardinality:
          add(OwlConstruct::ObjectCardinality);
          break;
        default:  // the six data restrictions
          add(OwlConstruct::Datatype);
          break;
      }
    }
  }

  // Kinds of axiom without a case add nothing to the census.
  void axiom(const DlAxiom& ax) {
    using K = DlAxiom::Kind;
    switch (ax.kind()) {
      case K::SubClassOf: {
        const auto& a = ax.as<DlAxiom::SubClassOf>();
        // The same code as for an inclusion between two named classes; what makes this one complex
        // shows in the codes its two expressions add.
        add(OwlConstruct::SubClassOfNamed);
        visit(a.sub);
        visit(a.sup);
        break;
      }
      case K::EquivalentClasses:
        add(OwlConstruct::EquivalentClasses);
        for (auto m : ax.as<DlAxiom::EquivalentClasses>().members) visit(m);
        break;
      case K::DisjointClasses:
        add(OwlConstruct::DisjointClasses);
        for (auto m : ax.as<DlAxiom::DisjointClasses>().members) visit(m);
        break;
      case K::ObjectPropertyDomain:
        add(OwlConstruct::ObjectPropertyDomain);
        visit(ax.as<DlAxiom::ObjectPropertyDomain>().domain);
        break;
      case K::ObjectPropertyRange:
        add(OwlConstruct::ObjectPropertyRange);
        visit(ax.as<DlAxiom::ObjectPropertyRange>().range);
        break;
      case K::SubObjectPropertyChain:
        add(OwlConstruct::SubObjectPropertyChain);
        break;
      case K::SubObjectPropertyOf: {
        const auto& a = ax.as<DlAxiom::SubObjectPropertyOf>();
        add(OwlConstruct::SubObjectPropertyOf);
        inverse_if(a.sub);
        inverse_if(a.sup);
        break;
      }
      case K::HasKey:
        add(OwlConstruct::HasKey);
        visit(ax.as<DlAxiom::HasKey>().cls);
        for (const auto& p : ax.as<DlAxiom::HasKey>().object_properties) inverse_if(p);
        break;
      case K::ClassAssertion:
        add(OwlConstruct::ClassAssertion);
        visit(ax.as<DlAxiom::ClassAssertion>().cls);
        break;
      case K::DataPropertyDomain:
        add(OwlConstruct::Datatype);
        visit(ax.as<DlAxiom::DataPropertyDomain>().domain);
        break;
      case K::DataPropertyRange:
      case K::DatatypeDefinition:
        add(OwlConstruct::Datatype);
        break;
      case K::SubDataPropertyOf:
      case K::FunctionalDataProperty:
      case K::EquivalentDataProperties:
      case K::DisjointDataProperties:
        add(OwlConstruct::DataPropertyAxiom);
        break;
      case K::DataPropertyAssertion:
        add(OwlConstruct::DataPropertyAssertion);
        break;
      // No code is added, so the census alone cannot show these. In detect_profile it is the QL
      // grammar check, which reads the axioms themselves, that refuses them.
      case K::NegativeObjectPropertyAssertion:
      case K::NegativeDataPropertyAssertion:
        break;
      case K::ObjectPropertyAssertion:
        add(OwlConstruct::ObjectPropertyAssertion);
        inverse_if(ax.as<DlAxiom::ObjectPropertyAssertion>().property);
        break;
      case K::DisjointObjectProperties:
        add(OwlConstruct::DisjointObjectProperties);
        for (const auto& p : ax.as<DlAxiom::DisjointObjectProperties>().members) inverse_if(p);
        break;
      // Equality and difference share a code, although QL refuses only the first; the grammar
      // check is what tells them apart.
      case K::SameIndividual:
      case K::DifferentIndividuals:
        add(OwlConstruct::IndividualEquality);
        break;
      case K::TransitiveObjectProperty:
        add(OwlConstruct::TransitiveObjectProperty);
        inverse_if(ax.as<DlAxiom::TransitiveObjectProperty>().property);
        break;
      case K::SymmetricObjectProperty:
        add(OwlConstruct::SymmetricObjectProperty);
        inverse_if(ax.as<DlAxiom::SymmetricObjectProperty>().property);
        break;
      case K::SwrlRule:
        add(OwlConstruct::SwrlRule);
        break;
      case K::InverseFunctionalObjectProperty:
        add(OwlConstruct::InverseFunctionalObjectProperty);
        break;
      case K::IrreflexiveObjectProperty:
        add(OwlConstruct::IrreflexiveObjectProperty);
        break;
    }
  }
};

}  // namespace

namespace {

// Core axioms hold no nested expressions to walk, so the kind alone gives the codes.
CodeMask core_axiom_mask(const CoreAxiom& ax) {
  CodeMask out = 0;
  auto add = [&](OwlConstruct c) { out |= bit(c); };
  using K = CoreAxiom::Kind;
  switch (ax.kind()) {
    case K::SubClassOf: add(OwlConstruct::SubClassOfNamed); break;
    case K::EquivalentClasses: add(OwlConstruct::EquivalentClasses); break;
    case K::DisjointClasses: add(OwlConstruct::DisjointClasses); break;
    case K::ObjectPropertyDomain: add(OwlConstruct::ObjectPropertyDomain); break;
    case K::ObjectPropertyRange: add(OwlConstruct::ObjectPropertyRange); break;
    case K::SubObjectPropertyOf: add(OwlConstruct::SubObjectPropertyOf); break;
    case K::InverseObjectProperties: add(OwlConstruct::InverseObjectProperties); break;
    case K::TransitiveObjectProperty: add(OwlConstruct::TransitiveObjectProperty); break;
    case K::SubClassOfExistential:
      // Two codes: the axiom stands for an inclusion with an existential on its right, and the
      // existential counts as a construct too.
      add(OwlConstruct::SubClassOfExistential);
      add(OwlConstruct::ObjectSomeValuesFrom);
      break;
    case K::SymmetricObjectProperty: add(OwlConstruct::SymmetricObjectProperty); break;
    case K::ReflexiveObjectProperty: add(OwlConstruct::ReflexiveObjectProperty); break;
    case K::FunctionalObjectProperty: add(OwlConstruct::FunctionalObjectProperty); break;
    case K::InverseFunctionalObjectProperty: add(OwlConstruct::InverseFunctionalObjectProperty); break;
    case K::IrreflexiveObjectProperty: add(OwlConstruct::IrreflexiveObjectProperty); break;
    case K::AsymmetricObjectProperty: add(OwlConstruct::AsymmetricObjectProperty); break;
    case K::EquivalentObjectProperties: add(OwlConstruct::EquivalentObjectProperties); break;
    case K::ClassAssertion: add(OwlConstruct::ClassAssertion); break;
    case K::ObjectPropertyAssertion: add(OwlConstruct::ObjectPropertyAssertion); break;
    case K::DataPropertyAssertion: add(OwlConstruct::DataPropertyAssertion); break;
    case K::NegativeObjectPropertyAssertion:
    case K::NegativeDataPropertyAssertion:
      break;
    case K::SameIndividual:
    case K::DifferentIndividuals:
      add(OwlConstruct::IndividualEquality);
      break;
  }
  return out;
}

}  // namespace

void core_axiom_constructs(const CoreAxiom& ax, ConstructCensus& out) { insert_codes(core_axiom_mask(ax), out); }

void dl_axiom_constructs(const core::DlStore& store, const DlAxiom& axiom, ConstructCensus& out) {
  // A new Walker marks visited expressions in the hash set, so the cost follows the expressions
  // this axiom reaches and not the size of the store.
  Walker w{store};
  w.axiom(axiom);
  insert_codes(w.out, out);
}

// Records what the stores look like at this moment: weak handles to the objects, their sizes, the
// removal count and the addresses of two DL arrays. The stores are not kept alive by it. After a
// revision overflow seen_ is false, and both comparisons below then refuse.
StoresSeen::StoresSeen(const core::CoreOntology& ontology)
    : axioms_(ontology.axiom_store_handle()),
      dl_(ontology.dl_store_handle()),
      seen_(!ontology.revision().overflowed),
      revision_(ontology.revision().counter),
      axiom_count_(ontology.axiom_store().size()),
      removed_(ontology.axiom_store().removed_count()),
      dl_axioms_(ontology.dl_store().axioms.size()),
      dl_exprs_(ontology.dl_store().expressions.size()),
      dl_data_exprs_(ontology.dl_store().data_exprs.size()),
      dl_axioms_data_(ontology.dl_store().axioms.data()),
      dl_exprs_data_(ontology.dl_store().expressions.data()) {}

// Gives the id from which axioms were appended when nothing else changed, or none when a full walk
// is needed. With 10 axioms recorded and 13 present the answer is 10, so the caller walks ids 10
// to 12; with no new axioms it is the current size and there is nothing to walk.
std::optional<std::size_t> StoresSeen::appended_since(const core::CoreOntology& ontology) const {
  // A counter lower than the recorded one cannot come from later changes to the same state, so the
  // record does not apply.
  if (!seen_ || ontology.revision().overflowed || ontology.revision().counter < revision_) return std::nullopt;
  const auto& store = ontology.axiom_store();
  const auto& dl = ontology.dl_store();
  // Alive and the very objects: no other store can have taken their place.
  const auto axioms = axioms_.lock();
  // If the store has been destroyed, lock() gives null, which never equals the address of a live
  // store. The DL store has to be unchanged as well, because its codes are reused whole and not
  // extended.
  if (axioms.get() != &store || !same_dl_store(dl)) return std::nullopt;
  // A removal cannot be taken out of a mask, since another axiom may carry the same code. Any
  // change in the removal count therefore forces a new walk.
  if (store.size() < axiom_count_ || store.removed_count() != removed_) return std::nullopt;
  return axiom_count_;
}

// Compares identity, sizes and array addresses, not contents. The addresses catch arrays that were
// replaced by others of equal length.
bool StoresSeen::same_dl_store(const core::DlStore& dl) const {
  if (!seen_) return false;
  const auto kept = dl_.lock();
  return kept.get() == &dl && dl.axioms.size() == dl_axioms_ && dl.expressions.size() == dl_exprs_ &&
         dl.data_exprs.size() == dl_data_exprs_ && dl.axioms.data() == dl_axioms_data_ &&
         dl.expressions.data() == dl_exprs_data_;
}

namespace {

// The last walk of the stores on this thread: where it stopped and the codes
// of its two parts.
struct StoresCensus {
  // The two masks are apart because they age differently: core can be extended by the codes of
  // appended axioms, while dl is either reused as it is or computed anew.
  StoresSeen seen;
  CodeMask core = 0;
  CodeMask dl = 0;
};
// One per thread, so no lock is needed. There is room for one ontology only: calls that alternate
// between two ontologies walk the stores in full each time.
thread_local std::optional<StoresCensus> last_census;

// Covers the live axioms from the id `from` to the end. If `from` equals the size, the mask is
// empty and the caller's codes stay as they are.
CodeMask core_axioms_mask(const core::AxiomStore& store, std::size_t from) {
  CodeMask mask = 0;
  const auto& axioms = store.axioms();
  for (auto id = static_cast<core::AxiomId>(from); id < axioms.size(); ++id) {
    if (!store.is_live(id)) continue;
    mask |= core_axiom_mask(axioms[id]);
  }
  return mask;
}

CodeMask dl_store_mask(const core::DlStore& store) {
  Walker w{store};
  // The extra entry keeps the vector non-empty even when the store has no expressions, since an
  // empty seen_all makes first_visit use the hash set.
  w.seen_all.assign(store.expressions.size() + 1, 0);
  for (const auto& ax : store.axioms) w.axiom(ax);
  return w.out;
}

}  // namespace

ConstructCensus census_of_dl_store(const core::DlStore& store) {
  ConstructCensus out;
  // Reads the kept census when it still matches this store but never updates it, because a DL
  // store alone is not enough to build a StoresSeen.
  insert_codes(last_census && last_census->seen.same_dl_store(store) ? last_census->dl : dl_store_mask(store), out);
  return out;
}

ConstructCensus census_of_stores(const core::CoreOntology& ontology) {
  ConstructCensus out;
  // With an overflowed counter, changes can no longer be told from the revision, so both stores
  // are walked in full and the kept census is neither used nor replaced.
  if (ontology.revision().overflowed) {
    insert_codes(core_axioms_mask(ontology.axiom_store(), 0) | dl_store_mask(ontology.dl_store()), out);
    return out;
  }
  std::optional<std::size_t> from = last_census ? last_census->seen.appended_since(ontology) : std::nullopt;
  if (!from) {
    // The core mask starts at zero and `from` at 0, so the code below fills it by the same path
    // that handles appended axioms. The empty StoresSeen is only a placeholder until that walk is
    // done.
    last_census = StoresCensus{StoresSeen(), 0, dl_store_mask(ontology.dl_store())};
    from = 0;
  }
  last_census->core |= core_axioms_mask(ontology.axiom_store(), *from);
  // Taken after the walk, so that the next call starts where this one stopped. If the last call
  // saw 10 axioms and this one 13, ids 10 to 12 were added above and 13 becomes the next start.
  last_census->seen = StoresSeen(ontology);
  insert_codes(last_census->core | last_census->dl, out);
  return out;
}

// Joins the codes of the stores with those the load report mapped. The result can therefore hold
// codes that no stored axiom shows, a difference detect_profile works out again later.
ConstructCensus construct_census(const core::CoreOntology& ontology) {
  const auto& meta = ontology.parse_meta();
  if (!ontology.change_log().empty()) {
    ConstructCensus out = census_of_stores(ontology);
    if (meta) out.insert(meta->mapped_constructs.begin(), meta->mapped_constructs.end());
    return out;
  }
  // The stores are what the engines read (and all a snapshot keeps); the
  // load report adds what the reader noticed beyond them, but does not
  // record every construct it mapped.
  ConstructCensus out = census_of_stores(ontology);
  if (meta) out.insert(meta->mapped_constructs.begin(), meta->mapped_constructs.end());
  return out;
}

// Keeps the codes in kElEngineRefusedMask; an empty result means that none of the census codes is
// in that set. Codes above SwrlRule are dropped, as in_mask answers false for them.
ConstructCensus constructs_outside_el(const ConstructCensus& census) {
  ConstructCensus out;
  for (auto c : census)
    if (in_mask(kElEngineRefusedMask, c)) out.insert(c);
  return out;
}

ConstructCensus dl_only_codes(const ConstructCensus& census) {
  ConstructCensus out;
  for (auto c : census)
    if (in_mask(kDlOnlyConstructsMask, c)) out.insert(c);
  return out;
}

// Judges by codes alone, without the side of an axiom a construct stands on. Two early exits to Dl
// come first, then the masks decide. The violations explain why a neighbouring profile was not
// chosen.
DetectedProfileResult detect_profile_from(const ConstructCensus& census,
                                          const std::optional<core::ParseMeta>& meta) {
  DetectedProfileResult result;
  auto violations = [&](std::uint64_t mask, std::string_view reason) {
    for (auto c : census)
      if (in_mask(mask, c))
        result.violations.push_back({std::string(core::owl_construct_name(c)), std::string(reason)});
  };
  // All three conditions are needed: constructs were observed, none was mapped, and axioms were
  // skipped. The census then says nothing about the content, and an empty one would otherwise pass
  // as QL below.
  if (meta && !meta->observed_constructs.empty() && meta->mapped_constructs.empty() &&
      meta->skipped_axiom_count != 0) {
    result.profile = DetectedProfile::Dl;
    result.violations.push_back({"Unknown", "constructs were seen but none was mapped"});
    return result;
  }
  // Tested before the masks, so one data range settles the result whatever the other codes are.
  if (census.contains(OwlConstruct::Datatype)) {
    result.profile = DetectedProfile::Dl;
    result.violations.push_back({"Datatype", "data ranges are reasoned over by the DL engine"});
    return result;
  }
  bool out_ql = false, out_el = false, out_rl = false;
  for (auto c : census) {
    out_ql = out_ql || in_mask(kOutsideQlMask, c);
    out_el = out_el || in_mask(kOutsideElMask, c);
    out_rl = out_rl || in_mask(kOutsideRlMask, c);
  }
  // QL wins whenever no code lies outside it, even if some lie outside EL or RL, and no violations
  // are listed then. Otherwise a code outside QL and EL but not RL gives Rl with the EL reasons,
  // and one outside all three gives Dl.
  if (!out_ql) {
    result.profile = DetectedProfile::Ql;
  } else if (out_rl && out_el) {
    result.profile = DetectedProfile::Dl;
    // A code in both masks is listed twice, once with each reason.
    violations(kOutsideElMask, "outside OWL 2 EL");
    violations(kOutsideRlMask, "outside OWL 2 RL");
  } else if (out_rl) {
    result.profile = DetectedProfile::El;
    violations(kOutsideRlMask, "outside OWL 2 RL");
  } else if (out_el) {
    result.profile = DetectedProfile::Rl;
    violations(kOutsideElMask, "outside OWL 2 EL");
  } else {
    // Only QL is broken, so both EL and RL would fit; RL is taken and the reasons name QL.
    result.profile = DetectedProfile::Rl;
    violations(kOutsideQlMask, "outside OWL 2 QL");
  }
  return result;
}

// An ontology without a load report counts as complete.
bool stores_are_complete(const core::CoreOntology& ontology) {
  const auto& meta = ontology.parse_meta();
  return !meta || meta->skipped_axiom_count == 0;
}

// Combines the census with the grammar checks, which know the side each expression stands on. From
// here on an empty rl or ql list means that the profile fits, and later steps may fill an empty
// list to rule the profile out.
std::expected<DetectedProfileResult, ProfileError> detect_profile(const core::CoreOntology& ontology) {
  const ConstructCensus census = construct_census(ontology);
  DetectedProfileResult by_codes = detect_profile_from(census, ontology.parse_meta());
  // Nothing mapped, or axioms skipped at load: the stores do not show the
  // ontology, so no grammar verdict can be given for it.
  if (!stores_are_complete(ontology)) {
    // Rl and Ql are lowered to Dl because a skipped axiom could break either of them. El and Dl
    // results are returned as the codes gave them.
    if (by_codes.profile == DetectedProfile::Rl || by_codes.profile == DetectedProfile::Ql) {
      by_codes.profile = DetectedProfile::Dl;
      by_codes.violations.push_back({"Unknown", "axioms were skipped at load"});
    }
    return by_codes;
  }
  auto rl = rl_grammar_violations(ontology);
  auto ql = ql_grammar_violations(ontology);
  // Codes the load report recorded that no axiom of the profile can carry
  // (the report may know what the stores no longer show).
  for (auto c : census) {
    using C = OwlConstruct;
    const std::string name(core::owl_construct_name(c));
    if (c == C::SubClassOfExistential || c == C::ReflexiveObjectProperty || c == C::ObjectHasSelf ||
        c == C::DisjointUnion || c == C::SwrlRule) {
      // Added only to an empty list, so reasons from the grammar check are kept and at most one
      // entry comes from the codes: the first that matches in census order.
      if (rl.empty()) rl.push_back({name, "outside OWL 2 RL"});
    }
    if (c == C::SubObjectPropertyChain || c == C::TransitiveObjectProperty || c == C::FunctionalObjectProperty ||
        c == C::InverseFunctionalObjectProperty || c == C::HasKey || c == C::ObjectOneOf || c == C::ObjectHasValue ||
        c == C::ObjectUnionOf || c == C::ObjectCardinality || c == C::ObjectHasSelf || c == C::DisjointUnion ||
        c == C::ObjectAllValuesFrom || c == C::SwrlRule) {
      // As for RL above, one entry is enough to rule QL out.
      if (ql.empty()) ql.push_back({name, "outside OWL 2 QL"});
    }
  }
  // Codes the load report records but the stored axioms do not show: their
  // side in an axiom is unknown, so they count wherever they could stand.
  const ConstructCensus stored = census_of_stores(ontology);
  // Codes the stored axioms show are skipped, since the grammar checks have judged them in their
  // actual place. An existential found in a stored axiom is left to the grammar, while one known
  // only from the load report is tested against the masks, and if it lies in the RL mask it rules
  // RL out.
  for (auto c : census) {
    using C = OwlConstruct;
    if (stored.contains(c) || c == C::SubClassOfIntersection || c == C::Annotation || c == C::Import ||
        c == C::Unknown) {
      continue;
    }
    const std::string name(core::owl_construct_name(c));
    if (in_mask(kOutsideRlMask, c) && rl.empty()) rl.push_back({name, "recorded at load, outside OWL 2 RL"});
    if (in_mask(kOutsideQlMask, c) && ql.empty()) ql.push_back({name, "recorded at load, outside OWL 2 QL"});
  }
  DetectedProfileResult result;
  if (census.contains(OwlConstruct::Datatype)) {
    // Data ranges: the EL engine leaves them to others; an RL ontology goes
    // to the RL engine, anything else to the DL engine.
    result.profile = rl.empty() ? DetectedProfile::Rl : DetectedProfile::Dl;
    // When RL fits, the reasons say why QL does not and may be empty; otherwise they say why RL
    // does not.
    result.violations = rl.empty() ? ql : rl;
    return result;
  }
  // out_el is set by any code outside EL, out_el_tbox only by those that are not assertions or
  // individual equality. If assertion codes are the only ones outside EL, the first is true and
  // the second stays false, and QL can still be chosen below.
  bool out_el = false, out_el_tbox = false;
  for (auto c : census) {
    using C = OwlConstruct;
    if (!in_mask(kOutsideElMask, c)) continue;
    out_el = true;
    const bool assertion = c == C::ClassAssertion || c == C::ObjectPropertyAssertion ||
                           c == C::DataPropertyAssertion || c == C::IndividualEquality;
    out_el_tbox = out_el_tbox || !assertion;
  }
  // QL first when the EL engine reads all of its axioms (assertions
  // included); then RL, so characteristics and inverses the EL engine leaves
  // out go to the rules; then QL and EL; then DL.
  if (ql.empty() && !out_el_tbox) {
    // The RL reasons are reported, and the list is empty when RL fits as well.
    result.profile = DetectedProfile::Ql;
    result.violations = rl;
    return result;
  }
  // Reached when QL does not fit, or when it fits but some code other than an assertion lies
  // outside EL. In the second case RL is preferred, and ql is empty.
  if (rl.empty()) {
    result.profile = DetectedProfile::Rl;
    result.violations = ql;
    return result;
  }
  // Here RL has failed, so an ontology that fits QL ends up there even though the EL engine does
  // not read all of it.
  if (ql.empty()) {
    result.profile = DetectedProfile::Ql;
    result.violations = rl;
    return result;
  }
  // Neither grammar fits. EL has no grammar check in this function, so the masks decide: no code
  // outside EL gives El, any such code gives Dl.
  result.profile = out_el ? DetectedProfile::Dl : DetectedProfile::El;
  result.violations = rl;
  // For Dl the reasons against RL come first, followed by each code outside EL; those against QL
  // are not listed.
  if (out_el) {
    for (auto c : census) {
      if (in_mask(kOutsideElMask, c)) result.violations.push_back({std::string(core::owl_construct_name(c)), "outside OWL 2 EL"});
    }
  }
  return result;
}

std::expected<DetectedProfileResult, ProfileError> detect_profile(const core::ReasoningSession& session) {
  // Only the ontology of the session counts; nothing else in it affects the result.
  return detect_profile(session.ontology);
}

}  // namespace kavrendil::profile
