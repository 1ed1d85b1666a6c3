/*
 * Answers classification, consistency and entailment for ontologies with SWRL rules by running the
 * rules forward on a clone and handing the enriched clone to the DL engine, so the session's own
 * ontology stays as it was. Chaining reads facts that hold in every model, so two syntactic tests
 * over the session's ontology judge whether its result can be trusted as complete. Classification
 * turns a failed test into a warning, consistency and entailment into a flag. Entailment wraps the
 * enriched clone in a second session, which can be kept with the session's revision facts for
 * later questions.
 */
#include "facade/facade.hpp"

#include <algorithm>
#include <memory>

#include "core/env.hpp"
#include "facade/route.hpp"

namespace kavrendil::facade {
namespace {

// The census can report a rule construct while swrl_rules() is empty, so either sign counts. That
// is how swrl_classify can reach a rule count of zero.
bool swrl_in_play(const core::CoreOntology& ontology) {
  if (construct_census(ontology).contains(core::OwlConstruct::SwrlRule)) return true;
  return !ontology.swrl_rules().empty();
}

// Whether a class expression keeps the ontology Horn where it stands
// (`positive`: on the right of a subclass axiom; else on the left): a union
// to satisfy, or a universal or at-most restriction to refute, leaves models
// that differ in which facts hold.
bool horn_expression(const core::DlStore& dl, core::CeId root, bool positive) {
  using E = core::ClassExpr;
  // A worklist instead of recursion, so deep nesting costs no call stack. Order does not matter:
  // one failing expression settles the answer.
  std::vector<std::pair<core::CeId, bool>> todo{{root, positive}};
  while (!todo.empty()) {
    const auto [id, pos] = todo.back();
    todo.pop_back();
    // An id outside the store is skipped and does not count against the ontology.
    if (id >= dl.expressions.size()) continue;
    const E& e = dl.expressions[id];
    auto filler = [&](const std::optional<core::CeId>& f, bool at) {
      if (f) todo.emplace_back(*f, at);
    };
    switch (e.kind()) {
      case E::Kind::Not:
        // On the left a complement is a union with the right side.
        if (!pos) return false;
        // To satisfy not C is to refute C, so the operand is judged as if it stood on the left.
        todo.emplace_back(e.get_if<E::Not>()->operand, false);
        break;
      case E::Kind::And:
        for (core::CeId op : e.get_if<E::And>()->operands) todo.emplace_back(op, pos);
        break;
      case E::Kind::Or:
        // On the left a union splits: (A or B) below C is A below C and B below C. On the right a
        // union of one operand leaves no choice.
        if (pos && e.get_if<E::Or>()->operands.size() > 1) return false;
        for (core::CeId op : e.get_if<E::Or>()->operands) todo.emplace_back(op, pos);
        break;
      case E::Kind::OneOf:
        // Membership in {a, b} leaves open which of the two it is; {a} alone does not.
        if (pos && e.get_if<E::OneOf>()->individuals.size() > 1) return false;
        break;
      case E::Kind::Some: todo.emplace_back(e.get_if<E::Some>()->filler, pos); break;
      case E::Kind::All:
        if (!pos) return false;
        todo.emplace_back(e.get_if<E::All>()->filler, pos);
        break;
      case E::Kind::MinCardinality: {
        const auto* m = e.get_if<E::MinCardinality>();
        // At least 1 on the left reads like Some. At least 2 would also turn on whether two
        // successors are distinct, which a model may settle either way.
        if (!pos && m->n > 1) return false;
        filler(m->filler, pos);
        break;
      }
      case E::Kind::MaxCardinality: {
        // At most one successor in C merges them: no choice is left.
        const auto* m = e.get_if<E::MaxCardinality>();
        if (!pos || m->n > 1) return false;
        // The filler decides which successors count towards the limit, so it acts as a condition
        // and changes side.
        filler(m->filler, false);
        break;
      }
      case E::Kind::ExactCardinality: {
        const auto* m = e.get_if<E::ExactCardinality>();
        if (!pos || m->n > 1) return false;
        // Exactly n is at least n together with at most n, so the filler stands on both sides.
        filler(m->filler, true);
        filler(m->filler, false);
        break;
      }
      case E::Kind::DataAll:
      case E::Kind::DataMaxCardinality:
      case E::Kind::DataExactCardinality:
        if (!pos) return false;
        break;
      case E::Kind::DataMinCardinality:
        if (!pos && e.get_if<E::DataMinCardinality>()->n > 1) return false;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace

// True when no listed axiom leaves a choice; axiom kinds not listed pass. Example: with A below (B
// or C) and the rules B(x) -> D(x) and C(x) -> D(x), an instance of A is in D in every model, yet
// neither B nor C is a shared fact, so no rule fires. The union on the right makes this false.
bool swrl_chaining_complete(const core::CoreOntology& ontology) {
  if (ontology.swrl_rules().empty()) return true;
  using A = core::DlAxiom;
  const core::DlStore& dl = ontology.dl_store();
  auto horn = [&](core::CeId id, bool positive) { return horn_expression(dl, id, positive); };
  for (const A& axiom : dl.axioms) {
    bool ok = true;
    if (const auto* a = axiom.get_if<A::SubClassOf>()) {
      ok = horn(a->sub, false) && horn(a->sup, true);
    } else if (const auto* a = axiom.get_if<A::EquivalentClasses>()) {
      // Equivalence is subclassing both ways, so each member must pass on both sides.
      for (core::CeId m : a->members) ok = ok && horn(m, false) && horn(m, true);
    } else if (const auto* a = axiom.get_if<A::DisjointClasses>()) {
      // Disjointness says that two members together imply nothing, so members stand on the left
      // only.
      for (core::CeId m : a->members) ok = ok && horn(m, false);
    } else if (const auto* a = axiom.get_if<A::ObjectPropertyDomain>()) {
      ok = horn(a->domain, true);
    } else if (const auto* a = axiom.get_if<A::ObjectPropertyRange>()) {
      ok = horn(a->range, true);
    } else if (const auto* a = axiom.get_if<A::DataPropertyDomain>()) {
      ok = horn(a->domain, true);
    } else if (const auto* a = axiom.get_if<A::ClassAssertion>()) {
      ok = horn(a->cls, true);
    } else if (const auto* a = axiom.get_if<A::HasKey>()) {
      ok = horn(a->cls, false);
    }
    if (!ok) return false;
  }
  return true;
}

// Looks at every stored expression, whichever side of an axiom it stands on, so a single nominal
// is enough for false.
bool swrl_taxonomy_complete(const core::CoreOntology& ontology) {
  if (ontology.swrl_rules().empty()) return true;
  return std::none_of(ontology.dl_store().expressions.begin(), ontology.dl_store().expressions.end(),
                      [](const core::ClassExpr& e) {
                        return e.kind() == core::ClassExpr::Kind::OneOf || e.kind() == core::ClassExpr::Kind::HasValue;
                      });
}

// A route that cannot be resolved counts as unchained too.
bool rules_left_unchained(const core::ReasoningSession& session) {
  if (session.ontology.swrl_rules().empty()) return false;
  auto route = resolve_route(session.profile, session);
  return !route || route->engine != Engine::Swrl;
}

std::expected<ClassifyOutcome, SwrlPreviewError> swrl_classify(const core::ReasoningSession& session,
                                                               const Engines& engines) {
  // Without rules the DL engine the rules are chained over answers alone (the
  // EL engine would pass over what lies outside EL without a word).
  if (!swrl_in_play(session.ontology)) {
    core::CoreOntology copy = core::clone_core_ontology(session.ontology);
    auto taxonomy = classify_dl_in_session(session, copy, false, engines);
    if (!taxonomy) return std::unexpected(SwrlPreviewError(std::move(taxonomy.error())));
    return ClassifyOutcome{std::move(*taxonomy)};
  }
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(SwrlPreviewError(std::move(chained.error())));
  // The census saw a rule but none was chained. An error is returned because a taxonomy here would
  // silently leave the rule out.
  if (chained->rule_count == 0) {
    return std::unexpected(
        SwrlPreviewError::preview("SWRL rules detected in profile scan but not mapped for execution"));
  }
  auto taxonomy = classify_dl_in_session(session, working, false, engines);
  if (!taxonomy) return std::unexpected(SwrlPreviewError(std::move(taxonomy.error())));
  ClassifyOutcome out{std::move(*taxonomy)};
  // One warning at most: the nominal test is reached only when no choice was left.
  if (chained->choice_left || !swrl_chaining_complete(session.ontology)) {
    out.warnings.emplace_back(
        "SWRL classification may be incomplete: the ontology leaves a choice between facts on which the rules may "
        "fire in every case (and make it inconsistent), and chaining sees only the facts every model shares");
  } else if (!swrl_taxonomy_complete(session.ontology)) {
    out.warnings.emplace_back(
        "SWRL classification may be incomplete: a class names individuals (ObjectOneOf, ObjectHasValue) about which "
        "the rules may conclude from an instance of the class, and chaining sees only the facts of the ontology");
  }
  return out;
}

std::expected<ConsistencyOutcome, SwrlPreviewError> swrl_consistency(const core::ReasoningSession& session,
                                                                     const Engines& engines) {
  // Without rules to chain, the DL engine's verdict.
  auto dl_verdict = [&]() -> std::expected<ConsistencyOutcome, SwrlPreviewError> {
    auto verdict = engines.dl_consistent(session.ontology);
    if (!verdict) return std::unexpected(SwrlPreviewError(std::move(verdict.error())));
    return ConsistencyOutcome{*verdict, true};
  };
  if (!swrl_in_play(session.ontology)) return dl_verdict();
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(SwrlPreviewError(std::move(chained.error())));
  if (chained->rule_count != 0 || !session.ontology.swrl_rules().empty()) {
    auto verdict = engines.dl_consistent(working);
    if (!verdict) return std::unexpected(SwrlPreviewError(std::move(verdict.error())));
    // Consistent after chaining is a verdict only where chaining sees every
    // rule's conclusion.
    const bool complete = !chained->choice_left && swrl_chaining_complete(session.ontology);
    // Inconsistency stands even when chaining was incomplete, since further conclusions cannot
    // remove a contradiction. With a choice left, a consistent result is returned as {true,
    // false}.
    return ConsistencyOutcome{*verdict, !*verdict || complete};
  }
  return dl_verdict();
}

std::expected<std::optional<SwrlChained>, FacadeError> swrl_entailment_session(const core::ReasoningSession& session,
                                                                               const Engines& engines) {
  if (session.ontology.swrl_rules().empty()) return std::nullopt;
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(FacadeError(SwrlPreviewError(std::move(chained.error()))));
  core::ReasonerConfig config = core::session_reasoner_config(session);
  config.profile = core::Profile::Dl;
  // The copy holds what the rules concluded; its DL road asks nothing more of them.
  core::set_swrl_rules(working, {});
  auto enriched = core::new_reasoning_session(config, std::move(working));
  if (!enriched) return std::unexpected(FacadeError(SwrlPreviewError(std::move(enriched.error()))));
  // The test must read the session's ontology: the clone's rules were cleared above, and an
  // ontology without rules passes at once.
  return SwrlChained{std::move(*enriched), !chained->choice_left && swrl_chaining_complete(session.ontology),
                     std::move(chained->undecided_different)};
}

std::expected<std::shared_ptr<SwrlChained>, FacadeError> kept_swrl_entailment_session(
    const core::ReasoningSession& session, const Engines& engines) {
  // KAVRENDIL_NO_REUSE: every question chains afresh.
  const bool keep = &engines == &default_engines() && !core::env_flag("KAVRENDIL_NO_REUSE");
  // Reuse is limited to the default engines, compared by address, so a result chained by
  // substituted engines is neither stored nor returned to others.
  if (keep)
    if (const auto& kept = revision_facts(session).swrl_chained) return kept;
  auto chained = swrl_entailment_session(session, engines);
  if (!chained) return std::unexpected(std::move(chained.error()));
  // No rules gives a null pointer, which is a success and not an error; callers must check for it.
  // It is not stored.
  if (!*chained) return nullptr;
  // Shared ownership lets a caller go on using the chained session after the kept slot lets go of
  // it.
  auto out = std::make_shared<SwrlChained>(std::move(**chained));
  if (keep) revision_facts(session).swrl_chained = out;
  return out;
}

}  // namespace kavrendil::facade
