#include "facade/engines/engines.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

#include <absl/container/flat_hash_set.h>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "dl/classify.hpp"
#include "dl/consistency.hpp"
#include "facade/rl_literals.hpp"
#include "facade/route.hpp"
#include "facade/swrl_chain.hpp"

namespace kavrendil::facade {

Engines not_implemented_engines() {
  Engines e;
  auto bridge = [] { return std::unexpected(BridgeError::core(core::CoreError::not_implemented())); };
  auto dl = [] { return std::unexpected(DlError::core(core::CoreError::not_implemented())); };
  e.materialize_rdfs = [bridge](core::ReasoningSession&) -> Engines::Result<RdfsMaterialization, BridgeError> {
    return bridge();
  };
  e.materialize_rl = [bridge](core::ReasoningSession&) -> Engines::Result<RlMaterialization, BridgeError> {
    return bridge();
  };
  e.run_rdfs_once = [bridge](const BridgeOptions&,
                             core::CoreOntology&) -> Engines::Result<RdfsMaterialization, BridgeError> {
    return bridge();
  };
  e.run_rl_once = [bridge](const BridgeOptions&,
                           core::CoreOntology&) -> Engines::Result<RlMaterialization, BridgeError> {
    return bridge();
  };
  e.rl_consistency = [bridge](const core::CoreOntology&) -> Engines::Result<bool, BridgeError> {
    return bridge();
  };
  // Nothing can be realised without the bridge; the RL road fails earlier anyway.
  e.check_bottom_object_property = [](const core::CoreOntology&) { return false; };
  auto values = [bridge](core::CoreOntology&, core::EntityId,
                         core::EntityId) -> Engines::Result<std::vector<core::EntityId>, BridgeError> {
    return bridge();
  };
  e.rdfs_property_values = values;
  e.rl_property_values = values;
  e.classify_dl = [dl](const core::CoreOntology&, bool) -> Engines::Result<core::Taxonomy, DlError> {
    return dl();
  };
  e.dl_consistent = [dl](const core::CoreOntology&) -> Engines::Result<bool, DlError> { return dl(); };
  e.forward_dl_consistency = [dl](core::ReasoningSession&, std::optional<std::uint64_t>)
      -> Engines::Result<ConsistencyOutcome, DlError> { return dl(); };
  e.dl_entails_class_assertion = [dl](core::ReasoningSession&, core::EntityId,
                                      core::CeId) -> Engines::Result<bool, DlError> { return dl(); };
  e.swrl_forward_chain = [](core::CoreOntology&) -> Engines::Result<SwrlChainSummary, core::CoreError> {
    return std::unexpected(core::CoreError::not_implemented());
  };
  e.dl_kept_pair_answer = [](core::ReasoningSession&, core::EntityId, core::EntityId,
                             core::EntityId) -> std::optional<bool> { return std::nullopt; };
  return e;
}

// One compiled form of an ontology and one model of it, answering questions
// about its individuals where the tableau decides alone: outside a class in
// the model, an individual is not entailed to be in it; every other
// question loads the parts of the ABox it is about (the model shows the
// whole consistent). Nothing: ask the full check.
struct DlInstanceMemo {
  explicit DlInstanceMemo(const core::CoreOntology& ontology) : checks(ontology) {
    if (checks.prepared()) model = dl::abox_model_types(ontology);
    if (model) checks.known_consistent();
  }
  std::optional<bool> type(core::EntityId individual, core::EntityId cls) const {
    if (!checks.prepared() || core::is_cancelled()) return std::nullopt;
    if (model && dl::outside_model(*model, individual, cls)) return false;
    return checks.check(individual, cls);
  }
  std::optional<bool> pair(core::EntityId subject, core::EntityId property, core::EntityId object) const {
    if (!checks.prepared() || core::is_cancelled()) return std::nullopt;
    return checks.check_pair(subject, property, object);
  }
  std::optional<bool> different(core::EntityId first, core::EntityId second) const {
    if (!checks.prepared() || core::is_cancelled()) return std::nullopt;
    return checks.check_different(first, second);
  }
  std::optional<bool> value(core::EntityId individual, core::EntityId property, const core::DataLiteral& literal) const {
    if (!checks.prepared() || core::is_cancelled()) return std::nullopt;
    return checks.check_value(individual, property, literal);
  }
  dl::InstanceChecks checks;
  std::optional<std::vector<dl::IndividualTypes>> model;
};

namespace {

// A loop of questions about individuals on one revision would run the
// tableau over the whole ABox each time. From the second question of a kind
// on, the revision's memo answers instead (built once, shared by the kinds).
// A first question alone (a probe on a copy, say) costs what it did.
const DlInstanceMemo* kept_memo(core::ReasoningSession& session, std::uint32_t RevisionFacts::*questions) {
  RevisionFacts& facts = revision_facts(session);
  if (!facts.dl_instances) {
    if (++(facts.*questions) < 2) return nullptr;
    facts.dl_instances = std::make_shared<DlInstanceMemo>(session.ontology);
    // One made while the run is cancelled may lack what it would know: the
    // next question makes it again.
    if (core::is_cancelled()) {
      facts.dl_instances.reset();
      return nullptr;
    }
  }
  return facts.dl_instances.get();
}

std::optional<bool> kept_instance_answer(core::ReasoningSession& session, core::EntityId individual, core::CeId cls) {
  const auto& expressions = session.ontology.dl_store().expressions;
  const auto* atom = cls < expressions.size() ? expressions[cls].get_if<core::ClassExpr::Atomic>() : nullptr;
  if (atom == nullptr) return std::nullopt;
  const DlInstanceMemo* memo = kept_memo(session, &RevisionFacts::dl_instance_questions);
  return memo ? memo->type(individual, atom->cls) : std::nullopt;
}

std::optional<bool> kept_pair_answer(core::ReasoningSession& session, core::EntityId subject, core::EntityId property,
                                     core::EntityId object) {
  const DlInstanceMemo* memo = kept_memo(session, &RevisionFacts::dl_pair_questions);
  return memo ? memo->pair(subject, property, object) : std::nullopt;
}

// The DL reasoner's entries.
void bind_dl_engines(Engines& e) {
  e.classify_dl = [](const core::CoreOntology& ontology, bool preview) -> Engines::Result<core::Taxonomy, DlError> {
    return dl::classify_dl(dl::DlClassifyOptions{preview}, ontology);
  };
  e.dl_consistent = [](const core::CoreOntology& ontology) { return dl::dl_consistent(ontology); };
  e.forward_dl_consistency = [](core::ReasoningSession& session, std::optional<std::uint64_t> budget_secs)
      -> Engines::Result<ConsistencyOutcome, DlError> {
    auto outcome = dl::forward_dl_consistency(session.ontology, budget_secs);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The verdict carries no reason; the session keeps it for the caller.
    if (!outcome->complete && !dl::last_incomplete_reason().empty()) {
      std::string_view why = dl::last_incomplete_reason();
      if (constexpr std::string_view lead = "consistency check incomplete: "; why.starts_with(lead))
        why.remove_prefix(lead.size());
      session.incomplete_reason = fmt::format("DL consistency check incomplete: {}", why);
    }
    return ConsistencyOutcome{outcome->consistent, outcome->complete};
  };
  e.dl_entails_class_assertion = [](core::ReasoningSession& session, core::EntityId individual,
                                    core::CeId cls) -> Engines::Result<bool, DlError> {
    if (auto kept = kept_instance_answer(session, individual, cls)) return *kept;
    return dl::dl_entails_class_assertion(session.ontology, individual, cls);
  };
  e.dl_kept_pair_answer = kept_pair_answer;
}

// The RDFS and RL entries of the table, bound to the bridge.
void bind_rl_engines(Engines& e) {
  rl::set_literal_oracle_provider(&make_literal_oracle);
  e.materialize_rdfs = [](core::ReasoningSession& s) { return rl::materialize_rdfs(s); };
  e.materialize_rl = [](core::ReasoningSession& s) { return rl::materialize_rl(s); };
  e.run_rdfs_once = [](const BridgeOptions& o, core::CoreOntology& onto) { return rl::run_rdfs_once(o, onto); };
  e.run_rl_once = [](const BridgeOptions& o, core::CoreOntology& onto) { return rl::run_rl_once(o, onto); };
  e.rl_consistency = [](const core::CoreOntology& onto) { return rl::rl_consistency(onto); };
  e.check_bottom_object_property = [](const core::CoreOntology& onto) { return rl::check_bottom_object_property(onto); };
  e.rdfs_property_values = [](core::CoreOntology& onto, core::EntityId s, core::EntityId p) {
    return rl::rdfs_property_values(onto, s, p);
  };
  e.rl_property_values = [](core::CoreOntology& onto, core::EntityId s, core::EntityId p) {
    return rl::rl_property_values(onto, s, p);
  };
}

// Forward chaining matches rule bodies against what the RL rules entail from
// the ontology (types through domains, ranges and subclasses; values through
// subproperties, inverses and sameAs), not only against told facts.
// The ontology entails the contrary of `axiom`: with it, it is inconsistent.
std::optional<bool> refuted_by(const core::CoreOntology& ontology, core::CoreAxiom axiom) {
  core::CoreOntology copy = core::clone_core_ontology(ontology);
  if (!core::add_axiom(copy, std::move(axiom))) return std::nullopt;
  auto consistent = dl::dl_consistent(copy);
  if (!consistent) return std::nullopt;
  return !*consistent;
}

// What one chaining run has learnt from the DL engine. The facts only grow
// from round to round, and an inconsistent ontology entails everything, so a
// "yes" holds for the rest of the run; a "no" may not. The facts a round asks
// about do not change within it: their compiled form serves every type
// question of the round.
class SwrlDlMemo {
 public:
  std::optional<bool> type(const core::CoreOntology& facts, core::EntityId x, core::EntityId cls) {
    return remembered(types_, std::pair{x, cls}, [&]() -> std::optional<bool> {
      if (const DlInstanceMemo* memo = round_memo(facts))
        if (auto quick = memo->type(x, cls)) return quick;
      auto full = dl::dl_entails_named_class_assertion(facts, x, cls);
      if (!full) return std::nullopt;
      return *full;
    });
  }

  std::optional<bool> different(const core::CoreOntology& facts, core::EntityId x, core::EntityId y) {
    return remembered(different_, std::pair{std::min(x, y), std::max(x, y)}, [&]() -> std::optional<bool> {
      if (const DlInstanceMemo* memo = round_memo(facts))
        if (auto quick = memo->different(x, y)) return quick;
      return refuted_by(facts, core::CoreAxiom{core::CoreAxiom::SameIndividual{{x, y}}});
    });
  }

  std::optional<bool> pair(const core::CoreOntology& facts, core::EntityId s, core::EntityId p, core::EntityId o) {
    return remembered(pairs_, std::tuple{s, p, o}, [&]() -> std::optional<bool> {
      if (const DlInstanceMemo* memo = round_memo(facts))
        if (auto quick = memo->pair(s, p, o)) return quick;
      return refuted_by(facts, core::CoreAxiom{core::CoreAxiom::NegativeObjectPropertyAssertion{s, p, o}});
    });
  }

  std::optional<bool> value(const core::CoreOntology& facts, core::EntityId x, core::EntityId p,
                            const core::DataLiteral& literal) {
    return remembered(values_, std::tuple{x, p, literal.lexical, literal.datatype}, [&]() -> std::optional<bool> {
      if (const DlInstanceMemo* memo = round_memo(facts))
        if (auto quick = memo->value(x, p, literal)) return quick;
      return refuted_by(facts, core::CoreAxiom{core::CoreAxiom::NegativeDataPropertyAssertion{x, p, literal}});
    });
  }

 private:
  // The ontology itself, a revision of the ontology, or the ontology's parts
  // changed in place: each is another ontology to the compiled form.
  struct FactsKey {
    const core::CoreOntology* address = nullptr;
    core::OntologyRevision revision;
    const void* axioms = nullptr;
    const void* expressions = nullptr;
    std::size_t entities = 0;
    bool operator==(const FactsKey&) const = default;
    static FactsKey of(const core::CoreOntology& o) {
      return {&o, o.revision(), &o.axiom_store(), &o.dl_store(), o.entity_count()};
    }
  };

  template <class Set, class Key, class Ask>
  std::optional<bool> remembered(Set& yes, const Key& key, const Ask& ask) {
    std::lock_guard lock(mu_);
    if (yes.contains(key)) return true;
    const std::optional<bool> answer = ask();
    if (answer == true) yes.insert(key);
    return answer;
  }

  // The compiled form of `facts` with one model of them, built at the first
  // question about them. Where the EL check decides the ontology the full
  // check takes the EL road, not the tableau's: those questions go there.
  const DlInstanceMemo* round_memo(const core::CoreOntology& facts) {
    const FactsKey key = FactsKey::of(facts);
    if (key.revision.overflowed || !key_ || *key_ != key) {
      memo_.reset();
      key_ = key;
      if (!dl::el_decides(facts)) memo_ = std::make_unique<DlInstanceMemo>(facts);
    }
    return memo_.get();
  }

  std::mutex mu_;
  std::optional<FactsKey> key_;
  std::unique_ptr<DlInstanceMemo> memo_;
  absl::flat_hash_set<std::pair<core::EntityId, core::EntityId>> types_;
  absl::flat_hash_set<std::pair<core::EntityId, core::EntityId>> different_;
  absl::flat_hash_set<std::tuple<core::EntityId, core::EntityId, core::EntityId>> pairs_;
  absl::flat_hash_set<std::tuple<core::EntityId, core::EntityId, std::string, std::string>> values_;
};

// What the rules leave open, the DL engine decides: a difference by refuting
// the equality, a type by its instance check, a property value (object or
// data) by refuting the negative assertion. One oracle per chaining run: its
// memory is that run's.
SwrlEntailmentOracle swrl_dl_oracle() {
  auto memo = std::make_shared<SwrlDlMemo>();
  return SwrlEntailmentOracle{
      [memo](const core::CoreOntology& ontology, core::EntityId x, core::EntityId y) {
        return memo->different(ontology, x, y);
      },
      [](const core::CoreOntology& ontology) -> std::optional<bool> {
        auto consistent = dl::dl_consistent(ontology);
        if (!consistent) return std::nullopt;
        return *consistent;
      },
      [memo](const core::CoreOntology& ontology, core::EntityId x, core::EntityId cls) {
        return memo->type(ontology, x, cls);
      },
      [memo](const core::CoreOntology& ontology, core::EntityId s, core::EntityId p, core::EntityId o) {
        return memo->pair(ontology, s, p, o);
      },
      [memo](const core::CoreOntology& ontology, core::EntityId x, core::EntityId p, const core::DataLiteral& value) {
        return memo->value(ontology, x, p, value);
      },
  };
}

void bind_swrl_engine(Engines& e) {
  e.swrl_forward_chain = [](core::CoreOntology& ontology) -> Engines::Result<SwrlChainSummary, core::CoreError> {
    // One rule session for the whole chaining: a round after the first adds
    // its conclusions to what the engine already holds.
    auto session = std::make_shared<rl::RuleSession>(core::Profile::Rl);
    auto clashed = std::make_shared<bool>(false);
    const SwrlEntailmentOracle oracle = swrl_dl_oracle();
    return swrl_forward_chain(
        ontology,
        [session, clashed](core::CoreOntology& scratch, bool fresh) {
          if (fresh) session->reset();
          const BridgeOptions options{10000000, 1000000, false};
          auto merged = rl::run_triple_bridge(scratch, *session, true, options.axiom_limit, options.entity_limit);
          if (!merged) {
            *clashed = false;
            return SwrlMaterialised::Failed;
          }
          // What the RL road reads as inconsistent; more facts never take a
          // clash away.
          const auto run = rl::build_rl_outcome(scratch, 0, 0, std::move(merged->messages));
          *clashed = *clashed || rl::has_clash_text(run.clashes) || rl::check_bottom_object_property(scratch);
          return *clashed ? SwrlMaterialised::Clash : SwrlMaterialised::Done;
        },
        &oracle);
  };
}

Engines build_default_engines() {
  Engines e = not_implemented_engines();
  bind_rl_engines(e);
  bind_dl_engines(e);
  bind_swrl_engine(e);
  return e;
}

}  // namespace

const Engines& default_engines() {
  static const Engines engines = build_default_engines();
  return engines;
}

bool has_clash_text(const std::vector<std::string>& clashes) { return rl::has_clash_text(clashes); }

}  // namespace kavrendil::facade
