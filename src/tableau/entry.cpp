#include <algorithm>
#include <array>
#include <span>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <tuple>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/env.hpp"
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"
#include "tableau/known.hpp"
#include "tableau/orders.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {

using detail::Concept;
using detail::Kb;
using detail::decided;
using detail::first_cap;
using detail::individuals_alone;
using detail::reset_info;
using detail::Runs;
using detail::Sequence;
using detail::kCheckLooks;
using detail::kPrimeLooks;
using detail::kTestLooks;

namespace {

std::shared_ptr<const Kb> kb_of(const PreparedOntology& prepared) {
  if (prepared.compiled) return prepared.compiled;
  return detail::compile_kb(prepared.ontology);
}

// The compiled form with `ce` translated (a private copy when it was not yet).
std::pair<std::shared_ptr<const Kb>, Concept> with_concept(const PreparedOntology& prepared, CeId ce) {
  auto kb = kb_of(prepared);
  if (ce < kb->ce_map.size() && kb->ce_map[ce] != detail::kNone) return {kb, kb->ce_map[ce]};
  auto copy = std::make_shared<Kb>(*kb);
  if (ce >= copy->onto.dl_store().expressions.size()) copy->onto = prepared.ontology;
  const Concept c = detail::translate(*copy, ce);
  return {copy, c};
}

bool mentions_nominal(const Kb& kb, const std::vector<Concept>& roots) {
  std::vector<Concept> stack(roots.begin(), roots.end());
  absl::flat_hash_set<Concept> seen;
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    const auto& n = kb.nodes[c];
    if (n.kind == detail::CK::Nominal || n.kind == detail::CK::NotNominal) return true;
    detail::push_parts(n, stack);
    for (Concept t : kb.told[c]) stack.push_back(t);
    for (std::uint32_t t : kb.triggers_of[c]) stack.push_back(kb.triggers[t].then);
  }
  return false;
}

// With nominals in the axioms every named individual exists in every model
// and may meet the tested world through them, so all are present from the
// start (assertions or not); without nominals the ABox can only make the
// whole knowledge base inconsistent, unless the top property links it.
bool needs_abox(const Kb& kb) { return kb.uses_nominals || (kb.has_abox && kb.uses_universal_role); }

// A knowledge-base check in the orders above. An extra assertion, when
// given, joins the ABox for the check. `standalone`: the compiled form
// serves this check alone (see Runs::read_individuals_hint).
TableauOutcome consistent_either_order(const Kb& kb, detail::Limits lim, detail::ModelInfo* info,
                                       const detail::ExtraAssertion* extra = nullptr, bool standalone = false) {
  Runs runs(kb, Sequence::Check, lim, kCheckLooks, std::nullopt, info);
  if (standalone) runs.read_individuals_hint();
  if (extra != nullptr) {
    runs.with_extra_assertions();
    return runs([&](const detail::Limits& l) { return detail::run_engine_with(kb, *extra, l, info); });
  }
  return runs([&](const detail::Limits& l) {
    return individuals_alone(kb, l, [&](const detail::Limits& m) { return detail::run_engine(kb, {}, true, m, info); });
  });
}

// The individuals expanded once for the tests that start from them.
detail::PrimeStatus prime_individuals(const Kb& kb, const detail::Limits& lim,
                                      std::shared_ptr<const detail::PrimedAbox>& out) {
  return detail::prime_abox(kb, lim, out, [&](const detail::PrimeRun& run) {
    return Runs(kb, Sequence::Prime, lim, kPrimeLooks, std::nullopt, nullptr)(
        [&](const detail::Limits& l) { return individuals_alone(kb, l, run); });
  });
}

TableauOutcome abox_consistent(const Kb& kb, const detail::Limits& lim) {
  return consistent_either_order(kb, lim, nullptr);
}

// A test over the individuals that ran out of budget may have done so only
// because they clash among themselves, which a run without the tested world
// finds sooner: then nothing is satisfiable. The refusal keeps its reason
// otherwise.
bool empty_by_inconsistency(const Kb& kb, const detail::Limits& lim, const TableauOutcome& r) {
  if (r || r.error().kind != TableauError::Kind::Budget || core::is_cancelled()) return false;
  const std::string reason = detail::refusal_reason();
  auto consistent = abox_consistent(kb, lim);
  if (consistent && !*consistent) return true;
  detail::set_refusal_reason(reason);
  return false;
}

// Satisfiability of a conjunction with respect to the whole knowledge base.
// The ABox's own verdict and its choice-free expansion are worked out once
// per compiled knowledge base and reused by every later test.
TableauOutcome satisfiable(const Kb& kb, const std::vector<Concept>& roots, detail::ModelInfo* info) {
  const auto lim = detail::limits_for(kb);
  const bool with_abox = needs_abox(kb) || (kb.has_abox && mentions_nominal(kb, roots));
  detail::AboxMemo* memo = kb.abox_memo.get();
  if (kb.has_abox && !with_abox) {
    // Without nominals the ABox constrains a class only by being inconsistent.
    if (memo == nullptr) {
      auto consistent = abox_consistent(kb, lim);
      if (!consistent || !*consistent) return consistent;
    } else {
      std::lock_guard lock(memo->mu);
      if (!memo->consistent) {
        auto consistent = abox_consistent(kb, lim);
        if (!consistent) return consistent;
        memo->consistent = *consistent;
      }
      if (!*memo->consistent) return false;
    }
  }
  if (with_abox && memo != nullptr) {
    std::shared_ptr<const detail::PrimedAbox> primed;
    {
      std::lock_guard lock(memo->mu);
      if (!memo->primed_tried) {
        memo->prime_status = prime_individuals(kb, lim, memo->primed);
        memo->primed_tried = true;
      }
      if (memo->prime_status == detail::PrimeStatus::Inconsistent) return false;
      primed = memo->primed;
    }
    if (primed) {
      auto run = [&](const detail::Limits& l) { return detail::run_engine_primed(kb, *primed, roots, l, info); };
      return Runs(kb, Sequence::Single, lim, kTestLooks, first_cap(kb, true), info)(run);
    }
  }
  auto run = [&](const detail::Limits& l) { return detail::run_engine(kb, roots, with_abox, l, info); };
  auto r = Runs(kb, Sequence::Single, lim, kTestLooks, first_cap(kb, with_abox), info)(run);
  if (with_abox && empty_by_inconsistency(kb, lim, r)) return false;
  return r;
}

// An answer resting on a model the engine found, where that model need not
// be one (counting over a non-simple property): withheld as a refusal. A
// clash (Ok(false)) and every error pass through.
TableauOutcome model_answer(const Kb& kb, TableauOutcome r) {
  if (!r || !*r || kb.model_withheld.empty()) return r;
  detail::set_refusal_reason(kb.model_withheld);
  return std::unexpected(TableauError::budget(detail::limits_for(kb).expansions));
}

// The knowledge-base check's stage names (KAVRENDIL_KB_TRACE) for where the
// engine found the clash that closed it. A search whose every branch closed
// is a closed expansion run, rejected at the first check after it.
const char* kb_stage(detail::ClashSite site) {
  using detail::ClashSite;
  switch (site) {
    case ClashSite::Seeding: return "after_forall_has_self";
    case ClashSite::Identity: return "after_different_individuals";
    case ClashSite::Bottom: return "existential_bottom";
    case ClashSite::Cardinality:
    case ClashSite::Search: return "recheck_cardinality_post_expand_saturate";
    case ClashSite::None:
    case ClashSite::Label: break;
  }
  return "after_detect_clash_pre_expand";
}

// The satisfiability trace (KAVRENDIL_CE_TRACE) of a test found
// unsatisfiable: a clash before the first choice, a maximum that could not
// be met at a world, or a search whose every branch closed (a closed run:
// the check after it sees the clash at once, at its first world).
void trace_unsatisfiable(const detail::ModelInfo& info) {
  std::string line;
  switch (info.clash_site) {
    case detail::ClashSite::Cardinality: line = fmt::format("ce_sat: clash at recheck world {}\n", info.clash_world); break;
    case detail::ClashSite::Search: line = "ce_sat: post expand clash=true ok=false\nce_sat: clash at recheck world 0\n"; break;
    default: line = "ce_sat: clash after detect_clash\n"; break;
  }
  std::fputs(line.c_str(), stderr);
}

// A satisfiability test with its trace line when the switch is on.
TableauOutcome traced_satisfiable(const Kb& kb, const std::vector<Concept>& roots) {
  if (!core::env_trace("KAVRENDIL_CE_TRACE")) return satisfiable(kb, roots, nullptr);
  detail::ModelInfo info;
  auto r = satisfiable(kb, roots, &info);
  if (r && !*r) trace_unsatisfiable(info);
  return r;
}

}  // namespace

std::string last_refusal_reason() { return detail::refusal_reason(); }

bool refused_for_unknown_facet(std::string_view reason) { return reason.starts_with(kUnknownFacetReason); }

bool withheld_for_non_simple(std::string_view reason) {
  return reason == kNonSimpleCountReason || reason == kNonSimpleDisjointReason;
}

TableauOutcome kb_consistent(const core::CoreOntology& ontology, const SaturationResult&) {
  const bool trace = core::env_trace("KAVRENDIL_KB_TRACE");
  // Only the verdict is read, never a model's labels: definitions unfold.
  const auto kb = detail::compile_kb(ontology, true);
  const auto lim = detail::limits_for(*kb);
  detail::ModelInfo info;
  auto r = consistent_either_order(*kb, lim, &info, nullptr, true);
  // No line for an error (a budget), as for a check that never ended.
  if (trace && r) {
    if (!*r) std::fprintf(stderr, "kb_consistent: reject at %s\n", kb_stage(info.clash_site));
    else std::fputs("kb_consistent: ok=true clash=false\n", stderr);
  }
  return model_answer(*kb, std::move(r));
}

TableauOutcome kb_consistent_unseeded(const core::CoreOntology& ontology) { return kb_consistent(ontology, {}); }

std::optional<std::vector<IndividualTypes>> abox_model_types(const core::CoreOntology& ontology) {
  // Labels are read, so definitions stay absorbed: a world is in A exactly
  // when its label holds A.
  const auto kb = detail::compile_kb(ontology, false);
  if (kb->unsupported || !kb->model_withheld.empty()) return std::nullopt;
  detail::ModelInfo info;
  info.want_individuals = true;
  auto r = consistent_either_order(*kb, detail::limits_for(*kb), &info);
  if (!r || !*r) return std::nullopt;
  std::vector<IndividualTypes> out;
  out.reserve(info.individual_labels.size());
  for (const auto& [individual, label] : info.individual_labels) {
    std::vector<EntityId> classes;
    if (kb->owl_thing) classes.push_back(*kb->owl_thing);
    for (Concept c : label)
      if (kb->nodes[c].kind == detail::CK::Atom && !kb->is_marker(kb->nodes[c].a)) classes.push_back(kb->nodes[c].a);
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    out.push_back({individual, std::move(classes)});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Why one part of the ABox decides: split_abox only splits where the TBox
// names no individual, nothing uses the top property and there is no key.
// Then a concept's extension in a disjoint union of interpretations is the
// union of its extensions in each, so the disjoint union of models of the
// TBox with each part (nothing ties two parts: every assertion naming two
// individuals lies in one part) is a model of the whole knowledge base. With
// the whole known consistent, each other part has a model, so the whole
// with a ∈ ¬C is consistent exactly when a's part with a ∈ ¬C is. A pair
// question's extra assertions tie at most two parts together (a ∈ {b}, or
// a ∈ ∀P.¬X and b ∈ X with X named nowhere else, which any model may take
// as empty): the union of those parts then plays the one part's role.
struct InstanceChecker::Split {
  detail::AboxParts parts;
  std::mutex mu;
  bool checked = false;
  std::optional<bool> consistent;  // the whole knowledge base's verdict, when found
};

// P(s, o) holds in every model exactly when no model has s ∈ ∀P.¬X and
// o ∈ X for a class X nothing else names: from a model of the negative
// assertion, X = {o} gives one of these, and back. One copy of the compiled
// form holds X and ∀P.¬X for each property asked so far, so that pair
// questions share it as instance checks share the compiled form; and, for
// each data value asked, the concept of its negative assertion.
struct InstanceChecker::Marked {
  std::mutex mu;
  std::shared_ptr<const Kb> kb;  // the copy, extended as questions need
  Concept marker = detail::kNone;
  absl::flat_hash_map<detail::Role, Concept> all_not_marker;
  absl::flat_hash_map<std::tuple<EntityId, std::string, std::string>, Concept> not_value;

  // The copy with what `add` puts into it (a fresh copy of the copy: runs
  // under way keep the one they hold).
  template <class Add>
  std::shared_ptr<const Kb> extended(const Kb& original, Add add) {
    auto copy = std::make_shared<Kb>(kb ? *kb : original);
    if (!kb) {
      copy->label_memo = std::make_shared<detail::LabelMemo>();
      // An id no entity has (a value question may declare a datatype on the
      // copy, so not the next free one): the class no axiom names.
      marker = copy->atom(detail::kNone - 1);
    }
    add(*copy);
    kb = std::move(copy);
    return kb;
  }
};

// Definitions unfold as in kb_consistent: only the verdict is read.
InstanceChecker::InstanceChecker(const core::CoreOntology& ontology)
    : kb_(detail::compile_kb(ontology, true)), split_(std::make_shared<Split>()), marked_(std::make_shared<Marked>()) {
  split_->parts = detail::split_abox(*kb_);
}

void InstanceChecker::known_consistent() {
  std::lock_guard lock(split_->mu);
  split_->checked = true;
  split_->consistent = true;
}

InstanceChecker::Choice InstanceChecker::choose_part(EntityId individual) const {
  auto at = split_->parts.part_of.find(individual);
  if (at == split_->parts.part_of.end()) return {};
  std::lock_guard lock(split_->mu);
  if (!split_->checked) {
    split_->checked = true;
    const std::string reason = detail::refusal_reason();
    auto whole = consistent_either_order(*kb_, detail::limits_for(*kb_), nullptr);
    if (whole) split_->consistent = *whole;
    detail::set_refusal_reason(reason);
  }
  // An inconsistent knowledge base entails every assertion; one of
  // unknown verdict is checked whole.
  if (split_->consistent == false) return {nullptr, true};
  if (split_->consistent) return {&split_->parts.parts[at->second], false};
  return {};
}

// Entailed exactly when the extra assertions leave no model.
TableauOutcome InstanceChecker::refute(const Kb& kb, const detail::ExtraAssertion& extra) const {
  auto r = model_answer(kb, consistent_either_order(kb, detail::limits_for(kb), nullptr, &extra));
  if (!r) return r;
  return !*r;
}

TableauOutcome InstanceChecker::entails(EntityId individual, EntityId cls) const {
  auto it = kb_->index.find(detail::CNode{detail::CK::Atom, cls, 0, 0, {}});
  if (it == kb_->index.end()) {
    detail::set_refusal_reason("class outside the compiled form");
    return std::unexpected(TableauError::budget(detail::limits_for(*kb_).expansions));
  }
  if (!kb_->individual_set.contains(individual) && !kb_->unsupported) {
    // Nothing is said of it (no assertion, no nominal): it may be any
    // element of any model, so it is in the class exactly when every
    // element is, i.e. when the class's complement has no instance (or the
    // whole knowledge base none at all).
    auto r = model_answer(*kb_, satisfiable(*kb_, {kb_->neg[it->second]}, nullptr));
    if (!r) return r;
    return !*r;
  }
  const Choice choice = choose_part(individual);
  if (choice.inconsistent) return true;
  return refute(*kb_, detail::ExtraAssertion{individual, kb_->neg[it->second], choice.part});
}

TableauOutcome InstanceChecker::entails_pair(EntityId subject, EntityId property, EntityId object) const {
  const detail::Role r = 2 * property;
  auto refuse = [&](const char* reason) -> TableauOutcome {
    detail::set_refusal_reason(reason);
    return std::unexpected(TableauError::budget(detail::limits_for(*kb_).expansions));
  };
  if (r >= kb_->role_count || kb_->universal[r]) return refuse("property outside the compiled form");
  std::shared_ptr<const Kb> kb;
  Concept marker = detail::kNone, all_not = detail::kNone;
  {
    std::lock_guard lock(marked_->mu);
    if (auto it = marked_->all_not_marker.find(r); it != marked_->all_not_marker.end()) {
      all_not = it->second;
      kb = marked_->kb;
    } else {
      kb = marked_->extended(*kb_, [&](Kb& copy) {
        all_not = detail::translate_all(copy, r, copy.neg[marked_->marker]);
      });
      marked_->all_not_marker.emplace(r, all_not);
    }
    marker = marked_->marker;
  }
  const Choice s = choose_part(subject);
  const Choice o = choose_part(object);
  if (s.inconsistent || o.inconsistent) return true;
  // Either individual without a part of its own: the whole ABox.
  detail::ExtraAssertion extra{subject, all_not, s.part, std::pair{object, marker}, o.part};
  if (s.part == nullptr || o.part == nullptr) extra.part = extra.other_part = nullptr;
  return refute(*kb, extra);
}

TableauOutcome InstanceChecker::entails_value(EntityId individual, EntityId property,
                                              const core::DataLiteral& value) const {
  if (kb_->top_data_property && property == *kb_->top_data_property) {
    detail::set_refusal_reason("property outside the compiled form");
    return std::unexpected(TableauError::budget(detail::limits_for(*kb_).expansions));
  }
  std::shared_ptr<const Kb> kb;
  Concept negation = detail::kNone;
  {
    std::lock_guard lock(marked_->mu);
    const auto key = std::tuple{property, value.lexical, value.datatype};
    if (auto it = marked_->not_value.find(key); it != marked_->not_value.end()) {
      negation = it->second;
      kb = marked_->kb;
    } else {
      kb = marked_->extended(*kb_, [&](Kb& copy) { negation = detail::translate_value(copy, property, value); });
      marked_->not_value.emplace(key, negation);
    }
  }
  const Choice choice = choose_part(individual);
  if (choice.inconsistent) return true;
  return refute(*kb, detail::ExtraAssertion{individual, negation, choice.part});
}

TableauOutcome InstanceChecker::entails_different(EntityId first, EntityId second) const {
  auto it = kb_->index.find(detail::CNode{detail::CK::Nominal, second, 0, 0, {}});
  if (it == kb_->index.end() || !kb_->individual_set.contains(first) || !kb_->individual_set.contains(second)) {
    detail::set_refusal_reason("individual outside the ABox");
    return std::unexpected(TableauError::budget(detail::limits_for(*kb_).expansions));
  }
  const Choice a = choose_part(first);
  const Choice b = choose_part(second);
  if (a.inconsistent || b.inconsistent) return true;
  // The second individual gets nothing of its own (⊤), but is named by the
  // first's label: it is alike no other individual either.
  detail::ExtraAssertion extra{first, it->second, a.part, std::pair{second, detail::kTop}, b.part};
  if (a.part == nullptr || b.part == nullptr) extra.part = extra.other_part = nullptr;
  return refute(*kb_, extra);
}

TableauOutcome sat_class_expr(const PreparedOntology& prepared, CeId ce, const SaturationResult&) {
  auto [kb, c] = with_concept(prepared, ce);
  return model_answer(*kb, traced_satisfiable(*kb, {c}));
}

namespace {
// A named class as the engine reads it: owl:Thing and owl:Nothing are the
// top and bottom concepts; a class the axioms never mention gets an atom on
// a private copy of the compiled form.
std::pair<std::shared_ptr<const Kb>, Concept> named_concept(std::shared_ptr<const Kb> kb, EntityId cls) {
  if (kb->owl_thing && cls == *kb->owl_thing) return {kb, detail::kTop};
  if (kb->owl_nothing && cls == *kb->owl_nothing) return {kb, detail::kBottom};
  auto it = kb->index.find(detail::CNode{detail::CK::Atom, cls, 0, 0, {}});
  if (it != kb->index.end()) return {kb, it->second};
  auto copy = std::make_shared<Kb>(*kb);
  copy->label_memo = std::make_shared<detail::LabelMemo>();
  const Concept c = copy->atom(cls);
  return {copy, c};
}
}  // namespace

TableauOutcome sat_atomic_class(const PreparedOntology& prepared, EntityId cls, const SaturationResult&) {
  auto [kb, c] = named_concept(kb_of(prepared), cls);
  if (c == detail::kBottom) return false;
  return model_answer(*kb, traced_satisfiable(*kb, {c}));
}

TableauOutcome sat_conjunction(const PreparedOntology& prepared, CeId a, CeId b, const SaturationResult&) {
  auto [kb, ca] = with_concept(prepared, a);
  PreparedOntology tmp{prepared.ontology, {}, kb, prepared.known_consistent};
  auto [kb2, cb] = with_concept(tmp, b);
  return model_answer(*kb2, traced_satisfiable(*kb2, {ca, cb}));
}

TableauOutcome subsumes_named(const PreparedOntology& prepared, EntityId sub, EntityId sup, const SaturationResult&) {
  if (sub == sup) return true;
  auto [kb_a, ca] = named_concept(kb_of(prepared), sub);
  auto [kb, cb] = named_concept(kb_a, sup);
  if (ca == detail::kBottom || cb == detail::kTop) return true;
  std::vector<Concept> roots{kb->neg[cb]};
  if (ca != detail::kTop) roots.push_back(ca);
  auto r = model_answer(*kb, traced_satisfiable(*kb, roots));
  if (!r) return r;
  return !*r;
}

TableauResult<core::Taxonomy> classify_worker(const PreparedOntology& prepared, const SaturationResult& seed,
                                              bool pairwise) {
  return classify_worker(prepared, seed, pairwise, 1);
}

namespace {

// Candidate subsumers refuted together by one test, at most.
constexpr std::size_t kMaxGroupedRefutations = 32;
// Label entries read off the elements of models, per classification.
constexpr std::int64_t kElementReadingWork = std::int64_t{1} << 18;

// Runs job(i) for i in [0, n) on up to `threads` threads (the caller is one
// of them); workers inherit the caller's cancellation token.
void run_parallel(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) job(i);
  };
  const unsigned extra = static_cast<unsigned>(std::min<std::size_t>(threads, n)) - (n > 0 && threads > 0 ? 1u : 0u);
  std::vector<std::thread> pool;
  const auto token = core::current_cancel();
  for (unsigned t = 0; t < extra; ++t) {
    pool.emplace_back([&, token] {
      core::set_current_cancel(token);
      loop();
      core::set_current_cancel(std::nullopt);
    });
  }
  loop();
  for (auto& t : pool) t.join();
}

}  // namespace

namespace {

// An inconsistent ontology entails that every class is empty, owl:Thing
// included (it is no class the tests visit).
core::Taxonomy every_class_empty(const Kb& kb) {
  std::vector<EntityId> unsat = kb.classes;
  if (kb.owl_thing) unsat.push_back(*kb.owl_thing);
  return core::new_taxonomy({}, {}, std::move(unsat));
}

}  // namespace

TableauResult<core::Taxonomy> classify_worker(const PreparedOntology& prepared, const SaturationResult& seed, bool,
                                              unsigned threads) {
  using Clock = std::chrono::steady_clock;
  threads = std::clamp(threads, 1u, 64u);
  const bool perf = tableau_perf_enabled();
  const bool ce_trace = core::env_trace("KAVRENDIL_CE_TRACE");
  const auto t0 = Clock::now();
  // Definitions unfold both ways (lazy unfolding): a world meeting neither
  // A nor D carries no ¬D ⊔ A, which on ontologies with many definitions
  // turns every world into a choice point. Labels then show only the
  // classes without such a definition (see `visible`).
  std::shared_ptr<const Kb> kb = detail::compile_kb(prepared.ontology, true);
  auto lim = detail::limits_for(*kb);
  if (kb->cut_short) {
    detail::set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(lim.expansions));
  }
  const auto whole_lim = lim;
  // The threads' searches share one memory cap, each keeping a useful share.
  lim.saved_bytes = std::max(lim.saved_bytes / threads, detail::Limits::kMinSavedBytes);
  const std::vector<EntityId>& classes = kb->classes;
  std::vector<std::pair<EntityId, EntityId>> pairs;
  std::vector<EntityId> unsat;

  // An inconsistent ontology leaves every class empty: as the individuals'
  // own clash reports it, or, without individuals, as every test would.
  if (prepared.known_consistent == false)
    return kb->has_abox ? every_class_empty(*kb) : core::new_taxonomy({}, {}, std::vector<EntityId>(classes));
  const bool known_consistent = prepared.known_consistent == true;
  bool with_abox = needs_abox(*kb);
  if (kb->has_abox && !with_abox && !known_consistent) {
    auto consistent = abox_consistent(*kb, lim);
    if (!consistent) return std::unexpected(consistent.error());
    if (!*consistent) return every_class_empty(*kb);
  }
  // With the ABox in every test, expand it once when that needs no choice.
  std::shared_ptr<const detail::PrimedAbox> primed;
  if (with_abox && prime_individuals(*kb, lim, primed) == detail::PrimeStatus::Inconsistent)
    return every_class_empty(*kb);
  // A classification rests on models (a class absent from one is no
  // subsumer): where they need not be models it is withheld as a whole.
  if (!kb->model_withheld.empty()) {
    detail::set_refusal_reason(kb->model_withheld);
    return std::unexpected(TableauError::budget(lim.expansions));
  }
  // A test whose labels can hold no nominal starts from an empty graph, not
  // from the individuals' model. Why the answer is the same, once the ABox
  // is known consistent (a model J of the whole knowledge base exists):
  // - a model of the test found without individuals is a completion graph
  //   whose labels hold only concepts of the seeds' reach (`reaches_nominal`
  //   walks everything the rules can add: parts, complements a choice or a
  //   count adds, told consequences, triggers, the ∀ of domains and ranges
  //   along the edges an existential can make, data domains), none of them
  //   a nominal. It stands for an interpretation I whose elements meet
  //   every axiom: the rules enforce each at every world, and an axiom that
  //   names an individual acts only at worlds whose labels would reach the
  //   name (there are none: a visible class missing from a label is absent,
  //   a trigger lacking a condition does not apply, a domain or range with
  //   no edge of its property holds vacuously).
  // - the disjoint union of J and I, individuals named as in J, is a model
  //   of the knowledge base: J's elements keep their neighbours (no edge
  //   crosses), and a concept without nominals holds at an element of I
  //   exactly as it does in I, since its truth reads only neighbours; keys
  //   speak of named individuals only (all in J); the universal property
  //   would link the two sides, so none may occur. A nominal {o} at an
  //   element of I is false in the union (o is in J), which is also how the
  //   model reading answers for a world that is not o's.
  // - conversely a model of the knowledge base with the test's element is
  //   a model of the TBox, which the run without individuals decides.
  // So satisfiability, and every subsumer the model shows, is the same.
  std::vector<char> alone;
  if (primed && !kb->uses_universal_role) {
    alone.assign(kb->nodes.size(), 0);
    std::vector<char> free;
    for (EntityId c : classes) {
      const Concept a = kb->index.at(detail::CNode{detail::CK::Atom, c, 0, 0, {}});
      for (Concept x : {a, kb->neg[a]})
        if (!detail::reaches_nominal(*kb, {x}, free)) alone[x] = 1;
    }
  }
  auto without_individuals = [&](const std::vector<Concept>& roots) {
    return !alone.empty() && std::all_of(roots.begin(), roots.end(), [&](Concept c) { return alone[c] != 0; });
  };
  auto run_with = [&](const detail::Limits& l, const std::vector<Concept>& roots, detail::ModelInfo* info) {
    if (without_individuals(roots)) return detail::run_engine(*kb, roots, false, l, info);
    if (primed) return detail::run_engine_primed(*kb, *primed, roots, l, info);
    return detail::run_engine(*kb, roots, with_abox, l, info);
  };
  // Without a choice-free expansion, the individuals' consistency is asked
  // once, when a first test runs out of budget.
  std::once_flag abox_checked;
  std::atomic<bool> abox_clashes{false};
  // Named disjuncts last keeps models small (fewer possible subsumers to
  // test); a test that the order makes search long runs again as it comes.
  auto run_test_within = [&](const detail::Limits& lim, const std::vector<Concept>& roots,
                             detail::ModelInfo* info) -> TableauOutcome {
    // Tests are often too short for the engine's own look at the token:
    // a cancelled classification fails each at once instead.
    if (core::is_cancelled()) {
      detail::set_refusal_reason("cancelled");
      return std::unexpected(TableauError::budget(lim.expansions));
    }
    // The individuals' own choices come on top of the first cap (every test expands them).
    auto r = Runs(*kb, Sequence::Classify, lim, {}, first_cap(*kb, with_abox && !without_individuals(roots)), info)(
        [&](const detail::Limits& l) { return run_with(l, roots, info); });
    if (with_abox && !primed && !r && !known_consistent) {
      std::call_once(abox_checked, [&] { abox_clashes = empty_by_inconsistency(*kb, lim, r); });
      if (abox_clashes) return false;
    }
    return r;
  };
  auto run_test = [&](const std::vector<Concept>& roots, detail::ModelInfo* info) {
    return run_test_within(lim, roots, info);
  };
  // The satisfiability tests run in rounds: the first gives each thread a
  // small share of the memory cap, and a test that outgrows it waits for
  // the next round, with four times the share on as many threads as the cap
  // allows, up to one thread with the whole cap. On several threads the
  // first tests start with no earlier models to stop at and may build the
  // whole terminology, each with its own choices; by the next round the
  // others have published theirs and it mostly takes none of that memory.
  auto outgrew_share = [&](const TableauError& e) {
    return e.kind == TableauError::Kind::Budget && !e.text.empty() && !core::is_cancelled();
  };
  std::mutex deferred_mu;
  std::vector<std::size_t> deferred;

  absl::flat_hash_set<EntityId> class_set(classes.begin(), classes.end());
  std::vector<char> is_unsat(kb->onto.entity_count(), 0);
  // Class id -> its entry in `classes` (kNone for other ids).
  std::vector<std::uint32_t> index_of(kb->onto.entity_count(), detail::kNone);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i] >= index_of.size()) index_of.resize(std::size_t{classes[i]} + 1, detail::kNone);
    index_of[classes[i]] = static_cast<std::uint32_t>(i);
  }
  // Plain children take satisfiability and subsumers from their parent:
  // no test of their own.
  const std::vector<EntityId> plain_parent = detail::plain_child_parents(*kb);
  // Known subsumers: the seed pairs (entailed), by class.
  std::vector<std::vector<EntityId>> known(classes.size());
  {
    const auto& exprs = prepared.ontology.dl_store().expressions;
    auto class_of = [&](std::uint32_t ce) -> std::optional<EntityId> {
      if (ce >= exprs.size() || !exprs[ce].is<core::ClassExpr::Atomic>()) return std::nullopt;
      const EntityId c = exprs[ce].as<core::ClassExpr::Atomic>().cls;
      if (c >= index_of.size() || index_of[c] == detail::kNone) return std::nullopt;
      return c;
    };
    for (const auto& [x, y] : seed.atomic_subsumptions) {
      auto a = class_of(x);
      auto b = class_of(y);
      if (a && b && *a != *b) known[index_of[*a]].push_back(*b);
    }
  }
  struct Candidates {
    std::vector<EntityId> definite;
    std::vector<EntityId> possible;
    std::vector<EntityId> seen;  // the classes the model's label shows, sorted
    std::vector<EntityId> absent;  // unfolded classes the model shows failing, sorted
  };
  std::vector<EntityId> unfolded_classes;
  for (EntityId c : classes)
    if (kb->unfolded.contains(c)) unfolded_classes.push_back(c);
  // Read at the test world of each class's model: an unfolded class whose
  // definition fails there is no subsumer, though no label shows it.
  std::vector<Concept> unfolded_atoms;
  for (EntityId c : unfolded_classes)
    unfolded_atoms.push_back(kb->index.at(detail::CNode{detail::CK::Atom, c, 0, 0, {}}));
  std::vector<Candidates> cand(classes.size());
  auto atom = [&](EntityId c) { return kb->index.at(detail::CNode{detail::CK::Atom, c, 0, 0, {}}); };
  // First failure by class order, so that the error does not depend on timing.
  std::mutex failure_mu;
  // The refusal reason lives per thread: carried back to the caller's.
  struct Failure {
    std::size_t at;
    TableauError error;
    std::string reason;
  };
  std::optional<Failure> failure;
  // Once a test failed the classification fails: the other threads take no
  // new test (the error reported is still the first by class order among
  // those run).
  std::atomic<bool> any_failure{false};
  auto record_failure = [&](std::size_t i, TableauError e) {
    std::string reason = detail::refusal_reason();
    std::lock_guard lock(failure_mu);
    if (!failure || i < failure->at) failure = Failure{i, std::move(e), std::move(reason)};
    any_failure.store(true, std::memory_order_relaxed);
  };
  auto failed = [&] {
    detail::set_refusal_reason(failure->reason);
    return std::unexpected(failure->error);
  };
  // A class outside `unfolded` is in a model exactly at the worlds whose
  // labels hold it; an unfolded class A ≡ D is wherever D holds, label or
  // not. Only a visible class missing from a label is known absent there.
  auto visible = [&](EntityId c) { return !kb->unfolded.contains(c); };
  std::vector<char> class_unsat(classes.size(), 0);
  // Every element of every model found shows classes apart: one whose
  // label holds a but lacks a visible b shows that a is no subsumer of b,
  // whatever test built the model. Per class, the classes held by every
  // element seen in it (`held_with`); a visible class outside is no
  // subsumer. Each distinct set of classes is taken in once.
  std::vector<std::uint32_t> slot_of(kb->nodes.size(), detail::kNone);
  for (std::size_t i = 0; i < classes.size(); ++i) slot_of[atom(classes[i])] = static_cast<std::uint32_t>(i);
  std::mutex elements_mu;
  absl::flat_hash_set<std::uint64_t> elements_taken;
  std::vector<std::vector<std::uint32_t>> held_with(classes.size());
  std::vector<char> element_seen(classes.size(), 0);
  // The reading costs a look at each label entry: bounded per
  // classification, so that one with thousands of tests pays little for it.
  std::atomic<std::int64_t> elements_room{kElementReadingWork};
  auto ask_elements = [&](detail::ModelInfo& info) {
    if (elements_room.load(std::memory_order_relaxed) > 0) info.element_probe = &slot_of;
  };
  auto note_elements = [&](const detail::ModelInfo& info) {
    if (info.element_probe == nullptr) return;
    elements_room.fetch_sub(static_cast<std::int64_t>(info.elements_work), std::memory_order_relaxed);
    std::lock_guard lock(elements_mu);
    std::vector<std::uint32_t> both;
    for (const auto& e : info.elements) {
      if (!elements_taken.insert(e.hash).second) continue;
      for (std::uint32_t a : e.held) {
        auto& with = held_with[a];
        if (!element_seen[a]) {
          element_seen[a] = 1;
          with = e.held;
          continue;
        }
        both.clear();
        std::set_intersection(with.begin(), with.end(), e.held.begin(), e.held.end(), std::back_inserter(both));
        with.swap(both);
      }
    }
  };
  auto shown_apart = [&](EntityId a, EntityId b) {
    if (!visible(b)) return false;
    const std::uint32_t i = index_of[a], j = index_of[b];
    std::lock_guard lock(elements_mu);
    return element_seen[i] && !std::binary_search(held_with[i].begin(), held_with[i].end(), j);
  };
  auto sat_test = [&](std::size_t i, const detail::Limits& within, bool last) {
    if (any_failure.load(std::memory_order_relaxed)) return;
    detail::ModelInfo info;
    info.probes = unfolded_atoms;
    ask_elements(info);
    auto r = run_test_within(within, {atom(classes[i])}, &info);
    if (!r && !last && outgrew_share(r.error())) {
      std::lock_guard lock(deferred_mu);
      deferred.push_back(i);
      return;
    }
    if (!r) {
      record_failure(i, r.error());
      return;
    }
    if (!*r) {
      if (ce_trace) trace_unsatisfiable(info);
      class_unsat[i] = 1;
      return;
    }
    note_elements(info);
    for (std::size_t j = 0; j < info.root_label.size(); ++j) {
      const auto& n = kb->nodes[info.root_label[j]];
      if (n.kind == detail::CK::Atom && class_set.contains(n.a))
        (info.definite[j] ? cand[i].definite : cand[i].possible).push_back(n.a);
    }
    for (std::size_t j = 0; j < info.probe_false.size(); ++j)
      if (info.probe_false[j]) cand[i].absent.push_back(unfolded_classes[j]);
    // An unfolded class whose definition holds by choice-free facts at the
    // test world is a subsumer like a choice-free label entry.
    for (std::size_t j = 0; j < info.probe_true.size(); ++j)
      if (info.probe_true[j] && unfolded_classes[j] != classes[i]) cand[i].definite.push_back(unfolded_classes[j]);
    std::sort(cand[i].absent.begin(), cand[i].absent.end());
    cand[i].seen = cand[i].definite;
    cand[i].seen.insert(cand[i].seen.end(), cand[i].possible.begin(), cand[i].possible.end());
    std::sort(cand[i].seen.begin(), cand[i].seen.end());
  };
  {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < classes.size(); ++i)
      if (plain_parent[i] == detail::kNone) todo.push_back(i);
    constexpr std::uint64_t kFirstShareFloor = 4ull << 20;
    detail::Limits round = whole_lim;
    if (threads > 1) round.saved_bytes = std::max(whole_lim.saved_bytes / threads / 16, kFirstShareFloor);
    while (!todo.empty() && !failure) {
      const bool last = round.saved_bytes >= whole_lim.saved_bytes;
      const auto on = static_cast<unsigned>(
          std::clamp<std::uint64_t>(whole_lim.saved_bytes / std::max<std::uint64_t>(round.saved_bytes, 1), 1, threads));
      deferred.clear();
      run_parallel(todo.size(), on, [&](std::size_t k) { sat_test(todo[k], round, last); });
      todo = std::move(deferred);
      deferred = {};
      std::sort(todo.begin(), todo.end());
      round.saved_bytes = std::min(whole_lim.saved_bytes, round.saved_bytes * 4);
    }
  }
  if (failure) return failed();
  if (abox_clashes) return every_class_empty(*kb);
  // Known subsumers join the choice-free ones (they hold in every model).
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (plain_parent[i] != detail::kNone || class_unsat[i] || known[i].empty()) continue;
    auto& d = cand[i].definite;
    absl::flat_hash_set<EntityId> have(d.begin(), d.end());
    for (EntityId b : known[i])
      if (have.insert(b).second) d.push_back(b);
  }
  // Plain children, parents first: a child is empty with its parent, and
  // its choice-free subsumers are its parent and the parent's.
  std::vector<std::size_t> plain_order;
  {
    std::vector<char> placed(classes.size(), 0);
    std::vector<std::size_t> walk;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      walk.clear();
      for (std::size_t j = i; plain_parent[j] != detail::kNone && !placed[j]; j = index_of[plain_parent[j]]) {
        placed[j] = 1;
        walk.push_back(j);
      }
      plain_order.insert(plain_order.end(), walk.rbegin(), walk.rend());
    }
  }
  for (std::size_t i : plain_order) {
    const std::size_t p = index_of[plain_parent[i]];
    class_unsat[i] = class_unsat[p];
  }
  // Depth in the hierarchy as the choice-free subsumers show it; a plain
  // child sits one below its parent.
  std::vector<std::size_t> rank_of(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) rank_of[i] = cand[i].definite.size();
  for (std::size_t i : plain_order) rank_of[i] = rank_of[index_of[plain_parent[i]]] + 1;
  // Whether some choice-free subsumer of b passes `pred`: a plain child's
  // are its parents up to the first tested class, and that class's.
  auto above_any = [&](EntityId b, auto&& pred) {
    std::size_t x = index_of[b];
    for (; plain_parent[x] != detail::kNone; x = index_of[plain_parent[x]])
      if (pred(plain_parent[x])) return true;
    return std::any_of(cand[x].definite.begin(), cand[x].definite.end(), pred);
  };
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (!class_unsat[i]) continue;
    is_unsat[classes[i]] = 1;
    unsat.push_back(classes[i]);
  }
  const auto t1 = Clock::now();
  // The subsumer tests run on the same knowledge base: classes found empty
  // clash wherever they appear.
  lim.unsat_classes = &is_unsat;
  // Subsumers of each class: the choice-free ones of its own model, every
  // subsumer of a finished subsumer (transitivity), and the remaining classes
  // of its model, each confirmed by a refutation test. Classes absent from
  // a model of the class are never subsumers. Classes with fewer choice-free
  // subsumers (higher in the hierarchy) are started first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (!is_unsat[classes[i]] && plain_parent[i] == detail::kNone) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank_of[a] < rank_of[b]; });
  // An unfolded class may hold where no label shows it. It is a candidate
  // for the classes whose models show its most specific visible choice-free
  // subsumer (any model without that one lies outside it), or for all when
  // it has none.
  absl::flat_hash_map<EntityId, std::vector<EntityId>> unfolded_under;
  std::vector<EntityId> unfolded_anywhere;
  for (EntityId u : unfolded_classes) {
    const std::size_t j = index_of[u];
    if (class_unsat[j]) continue;
    std::optional<EntityId> witness;
    for (EntityId d : cand[j].definite) {
      if (d == u || is_unsat[d] || !visible(d)) continue;
      if (!witness || rank_of[index_of[d]] > rank_of[index_of[*witness]]) witness = d;
    }
    if (witness) unfolded_under[*witness].push_back(u);
    else unfolded_anywhere.push_back(u);
  }
  auto rank = [&](EntityId c) { return rank_of[index_of[c]]; };
  run_parallel(order.size(), threads, [&](std::size_t k) {
    auto& c = cand[order[k]];
    const EntityId a = classes[order[k]];
    if (!unfolded_classes.empty()) {
      auto add = [&](EntityId u) {
        if (u != a && !std::binary_search(c.seen.begin(), c.seen.end(), u) &&
            !std::binary_search(c.absent.begin(), c.absent.end(), u))
          c.possible.push_back(u);
      };
      for (EntityId u : unfolded_anywhere) add(u);
      for (EntityId w : c.seen)
        if (auto it = unfolded_under.find(w); it != unfolded_under.end())
          for (EntityId u : it->second) add(u);
    }
    // Possible subsumers are tried from the top of the hierarchy down, so
    // that a refuted one rules out the classes below it without a test.
    std::stable_sort(c.possible.begin(), c.possible.end(), [&](EntityId x, EntityId y) { return rank(x) < rank(y); });
  });
  // 0 to do, 1 claimed by a thread, 2 done. A thread that needs a subsumer's
  // set and finds it unclaimed computes it first (depth first, as one
  // thread would); one claimed elsewhere is skipped, which only costs tests.
  std::unique_ptr<std::atomic<std::uint8_t>[]> stage(new std::atomic<std::uint8_t>[classes.size()]);
  // Plain children wait for their own pass (3): their sets come whole from
  // their parents'.
  for (std::size_t i = 0; i < classes.size(); ++i)
    stage[i].store(plain_parent[i] == detail::kNone ? 0 : 3, std::memory_order_relaxed);
  std::vector<absl::flat_hash_set<EntityId>> subsumers(classes.size());
  auto claim = [&](std::size_t i) {
    std::uint8_t expected = 0;
    return stage[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
  };
  std::function<void(std::size_t, int)> compute = [&](std::size_t i, int depth) {
    const EntityId a = classes[i];
    auto& mine = subsumers[i];
    auto inherit = [&](EntityId b) {
      const std::size_t j = index_of[b];
      if (j == i) return;
      if (depth < 512 && claim(j)) compute(j, depth + 1);
      if (stage[j].load(std::memory_order_acquire) == 2) mine.insert(subsumers[j].begin(), subsumers[j].end());
    };
    for (EntityId b : cand[i].definite) {
      if (b == a || is_unsat[b] || !mine.insert(b).second) continue;
      inherit(b);
    }
    // Every class of a's model: a subsumer of a lies in every model of a.
    const auto& in_model = cand[i].seen;
    absl::flat_hash_set<EntityId> excluded;
    auto open = [&](EntityId b) {
      if (b == a || is_unsat[b] || mine.contains(b) || excluded.contains(b)) return false;
      if (!shown_apart(a, b)) return true;
      excluded.insert(b);
      return false;
    };
    // b's choice-free subsumers are entailed by b: a visible one missing
    // from a model of a shows that a model of a lies outside b.
    auto outside = [&](EntityId b) {
      return above_any(b, [&](EntityId d) {
        return d != b && !is_unsat[d] && visible(d) && !std::binary_search(in_model.begin(), in_model.end(), d);
      });
    };
    // What a model of a that lies outside the `refuted` candidates shows:
    // the unfolded classes `probed` read off it, the visible classes absent
    // from it, the classes below a refuted one.
    auto exclude_by = [&](const detail::ModelInfo& info, const std::vector<EntityId>& probed,
                          const std::vector<EntityId>& refuted) {
      for (std::size_t j = 0; j < info.probe_false.size(); ++j)
        if (info.probe_false[j]) excluded.insert(probed[j]);
      absl::flat_hash_set<Concept> model(info.root_label.begin(), info.root_label.end());
      for (EntityId c : cand[i].possible) {
        if (excluded.contains(c)) continue;
        if ((visible(c) && !model.contains(atom(c))) ||
            above_any(c, [&](EntityId d) { return std::find(refuted.begin(), refuted.end(), d) != refuted.end(); }))
          excluded.insert(c);
      }
    };
    // One refutation for several candidates: a model of a ⊓ ¬b1 ⊓ … ⊓ ¬bk
    // shows that none is a subsumer. Most candidates a choice put into the
    // model are none (what its choice-free facts show is a subsumer
    // already); when some bi is one after all, the candidates are tested
    // one by one as before.
    {
      std::vector<EntityId> group;
      for (EntityId b : cand[i].possible) {
        if (!open(b)) continue;
        if (outside(b)) excluded.insert(b);
        else if (group.size() < kMaxGroupedRefutations) group.push_back(b);
      }
      if (group.size() >= 2) {
        std::vector<Concept> roots{atom(a)};
        for (EntityId b : group) roots.push_back(kb->neg[atom(b)]);
        detail::ModelInfo info;
        std::vector<EntityId> probed;
        for (EntityId c : cand[i].possible)
          if (!visible(c) && open(c) && std::find(group.begin(), group.end(), c) == group.end()) probed.push_back(c);
        for (EntityId c : probed) info.probes.push_back(atom(c));
        // A refusal here only leaves the tests below to do.
        ask_elements(info);
        if (auto r = run_test(roots, &info); r && *r) {
          note_elements(info);
          excluded.insert(group.begin(), group.end());
          exclude_by(info, probed, group);
        }
      }
    }
    // Tests whether the open candidate b is a subsumer of a (none after a
    // failure) and settles every candidate the answer settles.
    auto test = [&](EntityId b) -> std::optional<bool> {
      if (outside(b)) {
        excluded.insert(b);
        return false;
      }
      detail::ModelInfo info;
      // The unfolded candidates still open are read off this model too.
      std::vector<EntityId> probed;
      for (EntityId c : cand[i].possible)
        if (c != b && !visible(c) && !mine.contains(c) && !excluded.contains(c)) probed.push_back(c);
      for (EntityId c : probed) info.probes.push_back(atom(c));
      ask_elements(info);
      auto r = run_test({atom(a), kb->neg[atom(b)]}, &info);
      if (!r) {
        record_failure(i, r.error());
        return std::nullopt;
      }
      if (!*r) {
        if (ce_trace) trace_unsatisfiable(info);
        mine.insert(b);
        inherit(b);
        // b's choice-free subsumers are a's too.
        absl::flat_hash_set<EntityId> above;
        above_any(b, [&](EntityId d) {
          above.insert(d);
          return false;
        });
        for (EntityId c : cand[i].possible)
          if (above.contains(c) && open(c)) {
            mine.insert(c);
            inherit(c);
          }
        return true;
      }
      note_elements(info);
      exclude_by(info, probed, {b});
      return false;
    };
    // Top down, a refuted candidate rules out the ones below it; but where a
    // lies deep in a long chain of candidates every test down the chain
    // succeeds. After a few successes the open candidates below the last one
    // are bisected by depth instead: a success settles the ones above it, a
    // refutation the ones below, so a chain costs a logarithm of tests.
    constexpr std::size_t kBisectAfter = 4;
    constexpr std::size_t kBisectBelow = 8;
    std::size_t successes = 0;
    std::vector<EntityId> below;
    bool failed_test = false;
    for (EntityId b : cand[i].possible) {
      if (failed_test) break;
      if (!open(b)) continue;
      auto r = test(b);
      if (!r) break;
      if (!*r || ++successes < kBisectAfter) continue;
      below.clear();
      for (EntityId c : cand[i].possible)
        if (open(c) && above_any(c, [&](EntityId d) { return d == b; })) below.push_back(c);
      if (below.size() < kBisectBelow) continue;
      // `possible` runs top down, and so does `below`.
      while (true) {
        std::erase_if(below, [&](EntityId c) { return !open(c); });
        if (below.empty()) break;
        if (!test(below[below.size() / 2])) {
          failed_test = true;
          break;
        }
      }
    }
    stage[i].store(2, std::memory_order_release);
  };
  run_parallel(order.size(), threads, [&](std::size_t k) {
    if (any_failure.load(std::memory_order_relaxed)) return;
    if (claim(order[k])) compute(order[k], 0);
  });
  if (failure) return failed();
  if (core::is_cancelled()) {
    detail::set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(lim.expansions));
  }
  // The list holds every entailed pair, as callers read it: on a deep
  // hierarchy that is quadratic, so it is written class by class in order
  // (no sort of the whole) and the cancel token is looked at as it grows.
  // A plain child's subsumers are its parents up to the first tested class
  // and that class's.
  std::vector<EntityId> row;
  std::size_t next_look = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (class_unsat[i]) continue;
    row.clear();
    std::size_t x = i;
    for (; plain_parent[x] != detail::kNone; x = index_of[plain_parent[x]]) row.push_back(plain_parent[x]);
    row.insert(row.end(), subsumers[x].begin(), subsumers[x].end());
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    for (EntityId b : row)
      if (b != classes[i] && !is_unsat[b]) pairs.push_back({classes[i], b});
    if (pairs.size() >= next_look) {
      next_look = pairs.size() + (std::size_t{1} << 16);
      if (core::is_cancelled()) {
        detail::set_refusal_reason("cancelled");
        return std::unexpected(TableauError::budget(lim.expansions));
      }
    }
  }
  const std::size_t written = pairs.size();
  // owl:Thing is not among the classes tested: a class above owl:Thing is
  // above every satisfiable class, and one test of its complement decides.
  if (kb->owl_thing) {
    std::optional<absl::flat_hash_set<EntityId>> common;
    // A plain child lies below its tested ancestor, whose set counts.
    for (std::size_t i = 0; i < classes.size(); ++i) {
      if (is_unsat[classes[i]] || plain_parent[i] != detail::kNone) continue;
      absl::flat_hash_set<EntityId> mine(subsumers[i].begin(), subsumers[i].end());
      mine.insert(classes[i]);
      if (!common) {
        common = std::move(mine);
      } else {
        absl::erase_if(*common, [&](EntityId b) { return !mine.contains(b); });
      }
      if (common->empty()) break;
    }
    std::vector<EntityId> candidates;
    if (common) candidates.assign(common->begin(), common->end());
    std::sort(candidates.begin(), candidates.end());
    for (EntityId b : candidates) {
      auto r = run_test({kb->neg[atom(b)]}, nullptr);
      if (!r) return std::unexpected(r.error());
      if (!*r) {
        pairs.push_back({*kb->owl_thing, b});
        pairs.push_back({b, *kb->owl_thing});
      }
    }
  }
  if (!std::is_sorted(pairs.begin(), pairs.begin() + written)) std::sort(pairs.begin(), pairs.begin() + written);
  std::sort(pairs.begin() + written, pairs.end());
  std::inplace_merge(pairs.begin(), pairs.begin() + written, pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (perf) {
    const auto t2 = Clock::now();
    std::string line;
    write_tableau_perf_json(line, std::chrono::duration<double>(t1 - t0).count(),
                            std::chrono::duration<double>(t2 - t1).count(),
                            std::chrono::duration<double>(t2 - t0).count());
    line += "\n";
    std::fputs(line.c_str(), stderr);
  }
  return core::new_taxonomy(std::move(pairs), {}, std::move(unsat));
}

}  // namespace kavrendil::tableau
