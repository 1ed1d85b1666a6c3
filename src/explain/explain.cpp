/*
 * Turns the traces of an EL classification into a flat list of proof steps in which premises are
 * positions in that same list. explain_el settles the engine, runs the classification and hands
 * its traces to build_explanation. That first writes the asserted steps, then takes the traces in
 * order and looks each premise up in the maps of State, so a trace has to come after whatever
 * concludes its premises. Facts over engine-made properties are kept aside and replaced by the
 * steps behind them, and SameIndividual axioms are added where a step switches between members of
 * a group. A cycle check ends the run.
 */
#include "explain/explain.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "core/tagged_error.hpp"

namespace kavrendil::explain {

using el::ElFact;

ExplainError ExplainError::not_implemented() { return ExplainError(); }
ExplainError ExplainError::profile(profile::ProfileError error) {
  return core::make_tagged<ExplainError>(&ExplainError::kind_, Kind::Profile, &ExplainError::profile_,
                                         std::move(error));
}
ExplainError ExplainError::unsupported_engine(profile::Engine engine) {
  return core::make_tagged<ExplainError>(&ExplainError::kind_, Kind::UnsupportedEngine, &ExplainError::engine_, engine);
}
ExplainError ExplainError::core(core::CoreError error) {
  return core::make_tagged<ExplainError>(&ExplainError::kind_, Kind::Core, &ExplainError::core_, std::move(error));
}
ExplainError ExplainError::el(el::ElError error) {
  return core::make_tagged<ExplainError>(&ExplainError::kind_, Kind::El, &ExplainError::el_, std::move(error));
}

// Each case dereferences the payload that belongs to kind_ without testing it, so a factory that
// sets a kind has to fill the matching optional as well.
std::string ExplainError::display() const {
  switch (kind_) {
    case Kind::NotImplemented: return "explanation generation not yet implemented";
    case Kind::Profile: return profile_->display();
    case Kind::UnsupportedEngine:
      return fmt::format("explanation is only supported for OWL EL classification (got {})",
                         profile::engine_name(engine_));
    case Kind::Core: return core_->display();
    case Kind::El: return el_->display();
  }
  return {};
}

std::expected<profile::Engine, profile::ProfileError> default_route_engine(const core::ReasoningSession& session) {
  using core::Profile;
  switch (session.profile) {
    case Profile::El: return profile::Engine::El;
    case Profile::Rdfs: return profile::Engine::Rdfs;
    case Profile::Rl: return profile::Engine::Rl;
    case Profile::Swrl: return profile::Engine::Swrl;
    case Profile::Alc:
    case Profile::Dl:
    case Profile::DlPreview: return profile::Engine::Dl;
    case Profile::Auto: break;
  }
  // Of the listed profiles Auto alone gets this far, so an explicit profile is answered without
  // looking at the ontology and cannot fail here.
  auto detected = profile::detect_profile(session);
  if (!detected) return std::unexpected(detected.error());
  return detected->profile == profile::DetectedProfile::Rl ? profile::Engine::Rl : profile::Engine::El;
}

namespace {

// The steps written so far and the index from a fact to its step. Premises and map values are
// positions in `steps`, so the list may only grow at its end: removing or reordering a step would
// leave them pointing at the wrong conclusions.
struct State {
  std::vector<ExplanationStep> steps;
  // One map for each kind of fact, because the same number means different things in each: axiom 3
  // and DL axiom 3 are two facts with two steps.
  absl::flat_hash_map<core::AxiomId, std::uint32_t> axiom_map;
  absl::flat_hash_map<std::uint32_t, std::uint32_t> dl_map;
  absl::flat_hash_map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> sub_map;
  absl::flat_hash_map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> ex_map;
  absl::flat_hash_map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> subprop_map;
  // Facts over the engine's own properties are no steps: each stands for the
  // steps of the user's facts it was derived from.
  absl::flat_hash_map<ElFact, std::vector<std::uint32_t>> hidden_map;

  std::uint32_t next() const { return static_cast<std::uint32_t>(steps.size()); }

  // Appends a fact as a step and maps it (a later step replaces an earlier
  // mapping of the same fact).
  void push_fact(std::string rule, std::vector<std::uint32_t> premises, const ElFact& f) {
    ExplanationStep s;
    s.rule = std::move(rule);
    s.premises = std::move(premises);
    // Read before the push at the end, so it is the position this step will get: with 7 steps
    // listed the new one is 7. The caller has resolved the premises by now, so a fact derived
    // again from itself cites its earlier step, not this one.
    const std::uint32_t i = next();
    switch (f.kind) {
      case ElFact::Kind::Axiom:
        s.conclusion_axiom = f.a;
        axiom_map[f.a] = i;
        break;
      case ElFact::Kind::DlAxiom:
        s.conclusion_dl_axiom = f.a;
        dl_map[f.a] = i;
        break;
      case ElFact::Kind::Subsumption:
        s.conclusion_sub = std::pair{f.a, f.b};
        sub_map[{f.a, f.b}] = i;
        break;
      case ElFact::Kind::Existential:
        s.conclusion_existential = std::tuple{f.a, f.b, f.c};
        ex_map[{f.a, f.b, f.c}] = i;
        break;
      case ElFact::Kind::SubProperty:
        s.conclusion_subproperty = std::pair{f.a, f.b};
        subprop_map[{f.a, f.b}] = i;
        break;
    }
    steps.push_back(std::move(s));
  }

  // The step that concludes `f`, if any.
  std::optional<std::uint32_t> step_of(const ElFact& f) const {
    auto look = [](const auto& map, const auto& key) -> std::optional<std::uint32_t> {
      auto it = map.find(key);
      if (it == map.end()) return std::nullopt;
      return it->second;
    };
    switch (f.kind) {
      case ElFact::Kind::Axiom: return look(axiom_map, f.a);
      case ElFact::Kind::DlAxiom: return look(dl_map, f.a);
      case ElFact::Kind::Subsumption: return look(sub_map, std::pair{f.a, f.b});
      case ElFact::Kind::Existential: return look(ex_map, std::tuple{f.a, f.b, f.c});
      case ElFact::Kind::SubProperty: return look(subprop_map, std::pair{f.a, f.b});
    }
    return std::nullopt;
  }

  bool known(const ElFact& f) const { return step_of(f).has_value(); }

  // The first teller wins: if two axioms both say 3 below 5, each has its own axiom step but they
  // share one subsumption step. Derived facts go through push_fact directly and do replace the
  // mapping.
  void asserted(const ElFact& f) {
    if (!known(f)) push_fact("asserted", {}, f);
  }
};

// Told facts of an axiom as the asserted steps list them (self pairs of
// SubClassOf and SubObjectPropertyOf included; they are never premises).
std::vector<ElFact> told_fact_steps(const core::CoreAxiom& axiom, const el::IndividualConcepts& individuals) {
  using core::CoreAxiom;
  if (const auto* a = axiom.get_if<CoreAxiom::SubClassOf>())
    return {ElFact::subsumption(a->subclass, a->superclass)};
  if (const auto* a = axiom.get_if<CoreAxiom::SubObjectPropertyOf>())
    return {ElFact::sub_property(a->sub_property, a->super_property)};
  return el::seed_facts_of_axiom(axiom, individuals);
}

// Decides which DL axioms get asserted steps, for themselves and for their told facts. A kind left
// out here has neither, so a trace that cites such an axiom ends in a missing justification; a
// kind the EL rules start to cite must be added.
bool el_relevant_dl_axiom(const core::DlAxiom& ax) {
  using K = core::DlAxiom::Kind;
  switch (ax.kind()) {
    case K::SubClassOf:
    case K::EquivalentClasses:
    case K::DisjointClasses:
    case K::ObjectPropertyDomain:
    case K::ObjectPropertyRange:
    case K::SubObjectPropertyOf:
    case K::SubObjectPropertyChain:
    case K::TransitiveObjectProperty:
    case K::ClassAssertion:
    case K::ObjectPropertyAssertion:
    case K::DataPropertyAssertion:
    case K::SameIndividual:
      return true;
    default:
      return false;
  }
}

std::string missing_text(const ElFact& f) {
  switch (f.kind) {
    case ElFact::Kind::Axiom: return fmt::format("missing justification for axiom {}", f.a);
    case ElFact::Kind::DlAxiom: return fmt::format("missing justification for DL axiom {}", f.a);
    case ElFact::Kind::Subsumption: return fmt::format("missing justification for subsumption {} ⊑ {}", f.a, f.b);
    case ElFact::Kind::Existential:
      return fmt::format("missing justification for existential ({}, {}, {})", f.a, f.b, f.c);
    case ElFact::Kind::SubProperty: return fmt::format("missing justification for subproperty {} ⊑ {}", f.a, f.b);
  }
  return "missing justification";
}

ExplainResult<std::uint32_t> find_premise_step(const core::CoreOntology& ontology, const State& st,
                                               const ElFact& f) {
  // An axiom id is looked up in the ontology first, so that an id it does not accept is reported
  // with the lookup's own error and not as a missing justification.
  if (f.kind == ElFact::Kind::Axiom) {
    auto ax = core::axiom_by_id(ontology, f.a);
    if (!ax) return std::unexpected(ExplainError::core(ax.error()));
  }
  if (auto step = st.step_of(f)) return *step;
  return std::unexpected(ExplainError::core(core::CoreError::other(missing_text(f))));
}

// Whether a fact names a property the engine made to split a long chain.
bool names_engine_property(const ElFact& f) {
  // The property of an existential is its middle part, a and c being concepts; a subproperty fact
  // has a property on either side, and one engine-made side is enough to hide it.
  switch (f.kind) {
    case ElFact::Kind::Existential: return el::is_engine_made_property(f.b);
    case ElFact::Kind::SubProperty: return el::is_engine_made_property(f.a) || el::is_engine_made_property(f.b);
    default: return false;
  }
}

// Whether a step concludes a told axiom.
bool names_axiom(const ExplanationStep& s) { return s.conclusion_axiom || s.conclusion_dl_axiom; }

// The links first, then each axiom once: every link of a split chain cites
// the chain's axiom.
void axioms_once_and_last(const State& st, std::vector<std::uint32_t>& premises) {
  std::vector<std::uint32_t> axioms;
  // Counts the links moved to the front. It never passes the reading position, so writing in place
  // touches only entries already read. A repeated link stays repeated, since a chain may use the
  // same link twice; only axioms are merged.
  std::size_t kept = 0;
  for (std::uint32_t p : premises) {
    if (!names_axiom(st.steps[p])) premises[kept++] = p;
    else if (std::find(axioms.begin(), axioms.end(), p) == axioms.end()) axioms.push_back(p);
  }
  premises.resize(kept);
  premises.insert(premises.end(), axioms.begin(), axioms.end());
}

// The steps a trace's premises stand for: a fact over an engine's property
// gives the premises that derived it, so that r1 o r2 o r3 below s reads as
// one step from the three links and the chain's axiom.
ExplainResult<std::vector<std::uint32_t>> premise_steps(const core::CoreOntology& ontology, const State& st,
                                                        const el::ElTrace& trace) {
  std::vector<std::uint32_t> premises;
  premises.reserve(trace.premises.size());
  bool stood_for = false;
  for (const auto& p : trace.premises) {
    if (names_engine_property(p)) {
      auto it = st.hidden_map.find(p);
      // Not derived from the user's facts alone: no step can name it.
      if (it == st.hidden_map.end()) return std::unexpected(ExplainError::not_implemented());
      // One lookup is enough even for nested splits: the stored list came out of this function
      // too, so it already holds real steps. If a hidden link stands for steps 4, 5, 1 and the
      // trace goes on with link 6 and axiom 1, the list reads 4, 5, 1, 6, 1 and is tidied below to
      // 4, 5, 6, 1.
      premises.insert(premises.end(), it->second.begin(), it->second.end());
      stood_for = true;
      continue;
    }
    // x below x holds by construction: a rule may name it (owl:Nothing's
    // filler meeting owl:Nothing), and it is a step only where told.
    if (p.kind == ElFact::Kind::Subsumption && p.a == p.b && !st.known(p)) continue;
    // A premise without a step ends the whole explanation with an error; a derived step is never
    // written with such a premise silently dropped.
    auto idx = find_premise_step(ontology, st, p);
    if (!idx) return std::unexpected(idx.error());
    premises.push_back(*idx);
  }
  // Without a hidden fact the premises stay in the order the rule gave them.
  if (stood_for) axioms_once_and_last(st, premises);
  return premises;
}

// The engine knows a sameAs group by one concept, shown as its first
// member: a step whose conclusion writes a member where its premises write
// another (or the group's concept) rests on the SameIndividual axioms that
// join them.
class SameAsPaths {
 public:
  SameAsPaths(const core::CoreOntology& ontology, const el::IndividualConcepts& individuals)
      : ontology_(ontology), individuals_(individuals) {
    const auto& store = ontology.axiom_store();
    const auto& axioms = store.axioms();
    // Edges come from live axioms, as path would otherwise lead through an axiom that has no
    // asserted step to cite.
    for (core::AxiomId id = 0; id < axioms.size(); ++id)
      if (const auto* a = axioms[id].get_if<core::CoreAxiom::SameIndividual>(); a && store.is_live(id))
        join(a->members, ElFact::axiom(id));
    const auto& dl = ontology.dl_store().axioms;
    for (std::uint32_t k = 0; k < dl.size(); ++k)
      if (const auto* a = dl[k].get_if<core::DlAxiom::SameIndividual>()) join(a->members, ElFact::dl_axiom(k));
    if (edges_.empty()) return;
    // Ids rise and try_emplace keeps the first entry, so a group is named by its smallest entity
    // id: if individuals 4 and 9 both have concept 20, the name of 20 is 4. An individual alone in
    // its group is named as well.
    for (core::EntityId e = 0; e < individuals.size(); ++e)
      if (individuals[e] != el::kNoConcept) names_.try_emplace(individuals[e], e);
  }

  // For each group the conclusion writes a member of, where the step writes
  // two or more of its members: the axioms joining each to the group's name.
  void add_premises(std::span<const ElFact> premises, const ElFact& conclusion, std::vector<ElFact>& out) const {
    if (edges_.empty()) return;
    std::vector<core::EntityId> in_conclusion, written;
    collect(conclusion, in_conclusion);
    if (in_conclusion.empty()) return;
    written = in_conclusion;
    for (const ElFact& f : premises) collect(f, written);
    // Repeats must go before members are counted: 9 written twice would otherwise pass for two
    // members and pull in axioms the step does not need.
    std::ranges::sort(written);
    written.erase(std::unique(written.begin(), written.end()), written.end());
    for (core::EntityId k : written) {
      // Both lookups are sure to hit: collect keeps only individuals that have a concept, and the
      // constructor named every such concept. Example: a premise writes 9 and the conclusion 4,
      // both of concept 20. Then 9 adds the axioms leading to 4, and 4, being the name itself,
      // adds nothing.
      const std::uint32_t group = individuals_[k];
      const auto is_member = [&](core::EntityId e) { return individuals_[e] == group; };
      if (std::ranges::count_if(written, is_member) >= 2 && std::ranges::any_of(in_conclusion, is_member))
        path(k, names_.at(group), out);
    }
  }

 private:
  void join(const std::vector<core::EntityId>& members, const ElFact& axiom) {
    // Neighbours in the list are joined in both directions, which is enough to connect all
    // members: a, b, c gives a-b and b-c. Writing the bound as i + 1 keeps an empty list from
    // wrapping around.
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
      if (members[i] == members[i + 1]) continue;
      edges_[members[i]].push_back({members[i + 1], axiom});
      edges_[members[i + 1]].push_back({members[i], axiom});
    }
  }

  // The individuals a fact writes, each in a group the run named.
  void collect(const ElFact& f, std::vector<core::EntityId>& out) const {
    // The other kinds of fact write no individual. The b of an existential is left out because it
    // is a property id, which could equal some concept's number.
    if (f.kind == ElFact::Kind::Subsumption) {
      collect_concept(f.a, out);
      collect_concept(f.b, out);
    } else if (f.kind == ElFact::Kind::Existential) {
      collect_concept(f.a, out);
      collect_concept(f.c, out);
    }
  }

  void collect_concept(std::uint32_t concept_id, std::vector<core::EntityId>& out) const {
    const auto keep = [&](core::EntityId e) {
      if (e < individuals_.size() && individuals_[e] != el::kNoConcept) out.push_back(e);
    };
    // A group's concept counts as writing its first member, so a step that uses the concept
    // throughout shows one member and needs no joining axiom.
    if (auto it = names_.find(concept_id); it != names_.end()) return keep(it->second);
    // Past this test the id is a class expression, and the bits below the mark are its position in
    // the DL store. Named classes and other engine-made concepts write no individual.
    if ((concept_id & el::kEngineMadeBits) != el::kExprBit) return;
    const auto& exprs = ontology_.dl_store().expressions;
    std::vector<core::CeId> todo{concept_id & ~el::kExprBit};
    // Walks nested expressions with a list of its own instead of recursion. Some r of {9} is
    // entered through its filler and yields 9. Expression kinds not listed below add nothing.
    while (!todo.empty()) {
      const core::CeId ce = todo.back();
      todo.pop_back();
      if (ce >= exprs.size()) continue;
      const auto& e = exprs[ce];
      if (const auto* o = e.get_if<core::ClassExpr::OneOf>()) std::ranges::for_each(o->individuals, keep);
      else if (const auto* h = e.get_if<core::ClassExpr::HasValue>()) keep(h->individual);
      else if (const auto* a = e.get_if<core::ClassExpr::And>()) todo.insert(todo.end(), a->operands.begin(), a->operands.end());
      else if (const auto* x = e.get_if<core::ClassExpr::Some>()) todo.push_back(x->filler);
    }
  }

  // Breadth-first from k to its group's name; each axiom on the way once.
  void path(core::EntityId k, core::EntityId goal, std::vector<ElFact>& out) const {
    // Maps each individual reached to the one before it and the axiom that joined them. The entry
    // for k itself makes the walk back empty when k is already the name.
    absl::flat_hash_map<core::EntityId, std::pair<core::EntityId, ElFact>> came{{k, {k, ElFact{}}}};
    std::vector<core::EntityId> queue{k};
    for (std::size_t i = 0; i < queue.size() && !came.contains(goal); ++i) {
      auto it = edges_.find(queue[i]);
      if (it == edges_.end()) continue;
      for (const auto& [next, axiom] : it->second)
        if (came.try_emplace(next, std::pair{queue[i], axiom}).second) queue.push_back(next);
    }
    // Where the told axioms do not connect the two, the step gets no extra premise and no error is
    // raised.
    if (!came.contains(goal)) return;
    // Walks back from the name to k. With axiom 2 joining 4 and 7 and axiom 5 joining 7 and 9,
    // going from 9 to 4 adds axiom 2, then axiom 5. `out` is shared by all members of a step, so
    // an axiom used on two paths is still listed once.
    for (core::EntityId e = goal; e != k; e = came.at(e).first) {
      const ElFact& axiom = came.at(e).second;
      if (std::find(out.begin(), out.end(), axiom) == out.end()) out.push_back(axiom);
    }
  }

  // Both are borrowed, so the ontology and the individuals' concepts must outlive this object.
  const core::CoreOntology& ontology_;
  const el::IndividualConcepts& individuals_;
  absl::flat_hash_map<core::EntityId, std::vector<std::pair<core::EntityId, ElFact>>> edges_;
  absl::flat_hash_map<std::uint32_t, core::EntityId> names_;  // group concept -> first member
};

}  // namespace

ExplainResult<void> check_proof_acyclic(const std::vector<ExplanationStep>& steps) {
  // Iterative depth-first walk: proof chains can be as long as the list.
  enum : std::uint8_t { kNew = 0, kOnPath = 1, kDone = 2 };
  // Meeting a step that is still on the path means a cycle, a step that cites itself included.
  // Meeting a finished one is merely a shared premise, and it is not walked again, so the time
  // stays in proportion to steps plus premises.
  std::vector<std::uint8_t> state(steps.size(), kNew);
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;  // (step, next premise)
  for (std::uint32_t root = 0; root < steps.size(); ++root) {
    if (state[root] != kNew) continue;
    state[root] = kOnPath;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      // These are references into the stack, and the push below may move its storage. That is why
      // `next` is advanced before the push and neither is used after it in the same round.
      auto& [s, next] = stack.back();
      if (next < steps[s].premises.size()) {
        std::uint32_t p = steps[s].premises[next++];
        // An index beyond the list is passed over: this function reports cycles and nothing else.
        if (p >= steps.size()) continue;
        if (state[p] == kOnPath)
          return std::unexpected(ExplainError::core(core::CoreError::other("proof graph contains a cycle")));
        if (state[p] == kNew) {
          state[p] = kOnPath;
          stack.push_back({p, 0});
        }
      } else {
        state[s] = kDone;
        stack.pop_back();
      }
    }
  }
  return {};
}

ExplainResult<std::vector<ExplanationStep>> build_explanation(const core::CoreOntology& ontology,
                                                              const std::vector<el::ElTrace>& traces,
                                                              const el::IndividualConcepts& individuals) {
  State st;
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (store.is_removed(id)) continue;
    // The axiom and each fact it tells become separate steps without premises; the told fact does
    // not point back at its axiom.
    st.asserted(ElFact::axiom(id));
    for (const auto& f : told_fact_steps(axioms[id], individuals)) st.asserted(f);
  }
  const auto& dl = ontology.dl_store();
  const auto dl_seeds = el::seed_facts_of_dl_axioms(ontology, individuals);
  // dl_seeds runs parallel to the axiom list, so position k serves as the axiom's id and as the
  // index of its told facts.
  for (std::uint32_t k = 0; k < dl.axioms.size(); ++k) {
    if (!el_relevant_dl_axiom(dl.axioms[k])) continue;
    st.asserted(ElFact::dl_axiom(k));
    for (const auto& f : dl_seeds[k]) st.asserted(f);
  }
  const SameAsPaths same_as(ontology, individuals);
  std::vector<ElFact> joined;
  for (const auto& trace : traces) {
    auto premises = premise_steps(ontology, st, trace);
    if (premises) {
      joined.clear();
      same_as.add_premises(trace.premises, trace.conclusion, joined);
      // Unlike a rule's own premise, a joining axiom without a step is left out and does not fail
      // the explanation.
      for (const ElFact& f : joined)
        if (auto step = st.step_of(f)) premises->push_back(*step);
    }
    if (!premises) return std::unexpected(premises.error());
    // Comes after the joining axioms were added, so a later step that expands this hidden fact
    // inherits them too.
    if (names_engine_property(trace.conclusion)) {
      st.hidden_map[trace.conclusion] = std::move(*premises);
      continue;
    }
    if (trace.conclusion.kind == ElFact::Kind::Axiom) {
      auto ax = core::axiom_by_id(ontology, trace.conclusion.a);
      if (!ax) return std::unexpected(ExplainError::core(ax.error()));
    }
    st.push_fact(std::string(trace.rule), std::move(*premises), trace.conclusion);
  }
  if (auto ok = check_proof_acyclic(st.steps); !ok) return std::unexpected(ok.error());
  return std::move(st.steps);
}

ExplainResult<std::vector<ExplanationStep>> explain_el(const core::ReasoningSession& session,
                                                       const RouteResolver& resolve,
                                                       el::IndividualConcepts* individuals) {
  auto engine = resolve(session);
  if (!engine) return std::unexpected(ExplainError::profile(engine.error()));
  // Refused before the classification runs, so a session routed to another engine costs no
  // reasoning here.
  if (*engine != profile::Engine::El) return std::unexpected(ExplainError::unsupported_engine(*engine));
  auto classified = el::classify_el_traced(session.ontology, true);
  if (!classified) return std::unexpected(ExplainError::el(classified.error()));
  auto steps = build_explanation(session.ontology, classified->traces, classified->individual_concepts);
  // The concepts are moved out after build_explanation, which reads them by reference. On an error
  // the caller's map is left untouched.
  if (steps && individuals != nullptr) *individuals = std::move(classified->individual_concepts);
  return steps;
}

}  // namespace kavrendil::explain
