#pragma once
// The completion-graph engine: worlds (nodes) with labels, role edges with
// closed role sets, merging, pairwise blocking, semantic branching on copies
// of the state, and the budgets.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau::detail {

struct Limits {
  std::uint32_t expansions = kDefaultMaxExpansions;
  std::uint32_t worlds = kDefaultMaxWorlds;
  std::uint32_t stall = kDefaultMaxStallSteps;
  std::uint32_t branch_depth = 128;  // choices open at one world
  // Estimated bytes the saved states of one search may hold before the run
  // ends with the budget error ("memory cap"): kSavedBytesPerInput per unit
  // of input size, within [kFloorSavedBytes, kMaxSavedBytes] (a small but
  // hard ontology can need tens of thousands of open choices); a
  // classification on several threads shares it among them (each keeps
  // kMinSavedBytes). On
  // searches that reach it the estimate is within a tenth of the bytes
  // really held (the lists' share it counts stands in for the world chunks
  // a write copies, which it leaves out).
  std::uint64_t saved_bytes = kMaxSavedBytes;
  // Classes (by EntityId) known unsatisfiable with respect to the same
  // knowledge base: a world they enter clashes at once. Sound whatever the
  // constructs, since every model of the knowledge base leaves them empty.
  const std::vector<char>* unsat_classes = nullptr;
  // Try a disjunction's named classes after its other disjuncts. Under lazy
  // unfolding a disjunction ¬D ⊔ A stands for a definition A ≡ D; choosing
  // A adds D's conditions where ¬D often holds, and puts A into the model as
  // a possible subsumer that then needs its own test. Classification sets
  // it; the order never changes an answer.
  bool named_disjuncts_last = false;
  // Try first what adds no worlds: a disjunction's options that make no
  // successor before those that do, and a neighbour a maximum counts first
  // outside the maximum's filler (that never breaks the maximum), unless
  // only the complement makes successors. On counting-heavy
  // ontologies this order finds a model in a few hundred steps where the
  // plain one searches for millions, and the other way round on others;
  // callers try it briefly first. The order never changes an answer.
  bool fewer_worlds_first = false;
  // When not 0: a run that takes more alternatives after a clash than this,
  // or opens more than kOpenedPerChoiceCap times as many choices, ends with
  // the budget error and the reason kChoiceCapReason (the caller then runs
  // the test again in the plain order; the order can make a search longer).
  // Choices opened count less: a model that simply needs many of them (a
  // choice at every world of a large model) is no sign of a long search.
  std::uint32_t choice_cap = 0;
  static constexpr std::uint64_t kOpenedPerChoiceCap = 8;
  // Whether choices opened, and the blocking work done once a choice was
  // made, count against choice_cap at all (runs that take turns between
  // orders count only alternatives taken after a clash).
  bool cap_opened = true;
  // KAVRENDIL_EXPAND_TRACE, read once per call: a line to standard error
  // where an existential meets a maximum and where a maximum cannot be met.
  bool expand_trace = false;
  // Whether a choice whose every alternative failed has its world's label
  // tested on its own (a short run, see Engine::note_refuted_label); the
  // short runs themselves do not.
  bool lemmas = true;
  static constexpr std::uint64_t kMinSavedBytes = 64ull << 20;
  static constexpr std::uint64_t kFloorSavedBytes = 256ull << 20;
  static constexpr std::uint64_t kMaxSavedBytes = 512ull << 20;
  static constexpr std::uint64_t kSavedBytesPerInput = 256ull << 10;

  // The blocker search keeps each world's answer until a world up to it
  // changes (the same answers as searching afresh, in less time). Off, and
  // checked (each kept answer used is searched afresh too and compared,
  // see kept_blocker_stats), for tests.
  bool keep_blockers = true;
  bool check_kept_blockers = false;
  // Work the search does not repeat or allocate again, with the same steps:
  // a maximum's check at a world found quiet with nothing written since, and
  // the worlds a failed branch copied, kept as room for the next copies.
  // Off (the plain search) for tests.
  bool reuse_work = true;
  // Two runs with equal limits make the same search (same knowledge base,
  // same label memo).
  bool operator==(const Limits&) const = default;
};

// Kept blocker answers used by the runs of this thread, and how many of
// them a fresh search (Limits::check_kept_blockers) answered otherwise or
// did with a bucket change.
struct KeptBlockerStats {
  std::uint64_t used = 0;
  std::uint64_t differed = 0;
};
KeptBlockerStats& kept_blocker_stats();

inline constexpr std::string_view kChoiceCapReason = "choice cap";

Limits limits_for(const Kb& kb);
void set_refusal_reason(std::string_view reason);
std::string refusal_reason();
// Expansions spent by the runs this thread made so far, refused or not (a
// test's runs in several orders add up): for step-count checks and traces.
std::uint64_t expansions_spent();
void add_expansions_spent(std::uint64_t n);

// Where a run that found no model met the clash that closed it: while the
// individuals were seeded with their assertions, while their identities
// (same, different, keys) were applied, or, before the first choice, by a
// contradiction in a label, by a label given ⊥ (a told consequence, an
// empty filler), by a maximum its successors could not meet; or in the
// search, every branch of its choices closed.
enum class ClashSite : std::uint8_t { None, Seeding, Identity, Label, Bottom, Cardinality, Search };

// What a run tells about the test world (world 0 of the test).
struct ModelInfo {
  std::vector<Concept> root_label;   // label of the test world in the model found
  std::vector<char> definite;        // per entry: derived without any choice
  // When the run found no model: where its last clash was found, for the
  // traces (the world of a maximum that could not be met, for Cardinality).
  ClashSite clash_site = ClashSite::None;
  std::uint32_t clash_world = 0;
  // Set by the caller of a knowledge-base check: on a model, the label of the
  // world each individual of the ABox lives in (after merges), by individual.
  bool want_individuals = false;
  std::vector<std::pair<EntityId, std::vector<Concept>>> individual_labels;
  // Set by the caller: concepts to read at the test world of a model found;
  // probe_false[i] is 1 when probes[i] certainly fails there (its labels and
  // edges show it; unfolded classes read through their definitions).
  std::vector<Concept> probes;
  std::vector<char> probe_false;
  // Set by the caller: the classes to read at every element of a model
  // found (each world neither merged, pruned nor blocked stands for one):
  // the place of each class's atom by concept (kNone: not asked). Out: per
  // distinct element, the places of the asked classes its label holds,
  // sorted, with a hash of them. Only a class outside `unfolded` is known
  // absent where its label lacks it.
  const std::vector<std::uint32_t>* element_probe = nullptr;
  struct ElementClasses {
    std::uint64_t hash = 0;
    std::vector<std::uint32_t> held;
  };
  std::vector<ElementClasses> elements;
  std::size_t elements_work = 0;  // label entries read
  // probe_true[i] is 1 when probes[i] holds at the test world by facts that
  // rest on no choice (labels, edges, merges): it then holds wherever the
  // test's concepts do.
  std::vector<char> probe_true;
};

// Checks that data values can be found for a world's data restrictions.
enum class DataVerdict : std::uint8_t { Ok, Clash, Unknown };
class DataOracle {
 public:
  virtual ~DataOracle() = default;
  // `concepts`: the data concepts (DataSome/All/Min/Max) of one world.
  virtual DataVerdict check(const Kb& kb, const std::vector<Concept>& concepts) = 0;
  // Keys of the values a world's data concepts force for `property` (and its
  // sub-properties); none when some required value is not pinned to one.
  virtual std::optional<std::vector<std::string>> pinned_keys(const Kb& kb, const std::vector<Concept>& concepts,
                                                              EntityId property) = 0;
  // Values for the data concepts of several worlds at once such that each
  // of `pairs` (indexes into `worlds`) has, for one of `props` at least, no
  // value of it (or of a sub-property) in common: Ok with such values in
  // hand, Clash when none exist, Unknown when that cannot be decided.
  virtual DataVerdict apart_values(const Kb& kb, const std::vector<const std::vector<Concept>*>& worlds,
                                   const std::vector<EntityId>& props,
                                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) = 0;
};
// The oracle in use: decides what it certainly can and answers Unknown otherwise.
std::unique_ptr<DataOracle> make_data_oracle(const Kb& kb);

// Runs one test. `root` seeds a fresh test world (none: KB consistency);
// `with_abox` adds the individuals and assertions. Ok(true) = a model exists.
TableauOutcome run_engine(const Kb& kb, const std::vector<Concept>& root, bool with_abox, const Limits& limits,
                          ModelInfo* info);
// A knowledge-base check with one class assertion beyond the ABox's own (an
// instance check's refutation: the individual in the class's complement),
// or two (a pair question's refutation). Each individual must be one of the
// ABox's; it is alike no other individual.
struct ExtraAssertion {
  EntityId individual = 0;
  Concept label = 0;
  // When set, only this part of the ABox is loaded (the individual's own),
  // with `other_part` too when that is set: every individual the extra
  // labels name must be loaded.
  const AboxPart* part = nullptr;
  std::optional<std::pair<EntityId, Concept>> second;
  const AboxPart* other_part = nullptr;
};
TableauOutcome run_engine_with(const Kb& kb, const ExtraAssertion& extra, const Limits& limits, ModelInfo* info);

// The ABox expanded once, shared read-only by the tests that start from it.
struct PrimedAbox;
enum class PrimeStatus : std::uint8_t {
  Primed,        // `out` holds the expanded ABox
  Inconsistent,  // the ABox clashes without any choice
  NotPrimed,     // it needed a choice, or a budget ran out: run tests from scratch
};
// One search of the individuals alone in the order and budget given.
using PrimeRun = std::function<TableauOutcome(const Limits&)>;
// Expands the individuals once; where that needs choices, `in_orders` runs
// their search (given one run, it tries the orders it chooses).
PrimeStatus prime_abox(const Kb& kb, const Limits& limits, std::shared_ptr<const PrimedAbox>& out,
                       const std::function<TableauOutcome(const PrimeRun&)>& in_orders);
// Same answer as run_engine(kb, root, true, limits, info).
TableauOutcome run_engine_primed(const Kb& kb, const PrimedAbox& primed, const std::vector<Concept>& root,
                                 const Limits& limits, ModelInfo* info);

// Per compiled knowledge base (shared by its copies and by the threads of a
// classification): how the runs of each order sequence fared (entry.cpp).
// `wins[s][i]`: tests of sequence s that run i decided; `misses[s][i]`:
// tests where run i went first on the strength of its wins and did not
// decide. Counts only, read and written without a lock.
struct OrderMemo {
  static constexpr std::size_t kSequences = 4;
  static constexpr std::size_t kSteps = 16;
  std::array<std::array<std::atomic<std::uint32_t>, kSteps>, kSequences> wins{};
  std::array<std::array<std::atomic<std::uint32_t>, kSteps>, kSequences> misses{};

  // Searches of the individuals alone (no test world, no extra assertion)
  // refused for a budget, with the label memo they saw: the same run on
  // the same memo makes the same search, and is refused again.
  struct Refused {
    Limits limits;
    std::shared_ptr<const void> memo;
    TableauError error;
    std::string reason;
  };
  std::mutex mu;
  std::vector<Refused> refused;
  // The compiled form's fingerprint, the key of the individuals' search in
  // the process-wide hints (orders.hpp); 0 for a form without individuals.
  static constexpr std::uint64_t kNoFingerprint = ~0ull;
  std::atomic<std::uint64_t> fingerprint{kNoFingerprint};
};

// Per compiled knowledge base: the ABox's verdict and primed expansion,
// computed on first use. Errors are not kept (they depend on the budgets).
struct AboxMemo {
  std::mutex mu;
  std::optional<bool> consistent;
  bool primed_tried = false;
  PrimeStatus prime_status = PrimeStatus::NotPrimed;
  std::shared_ptr<const PrimedAbox> primed;
};

// Per compiled knowledge base: what runs with no individual, nominal or
// universal property found about the knowledge base alone. `entailed`: for
// a successor's filler, concepts every element of it has (derived without a
// choice); `models`: labels of elements of models found, by label key.
// Readers take the snapshot once; writers publish a new one. A snapshot is
// a few immutable layers, newest last, each at most half the size of the
// one before (two are merged otherwise): a publication copies its own news
// and, now and then, a merge, instead of the whole memo, which made a
// classification of many classes quadratic.
struct LabelMemo {
  using List = std::shared_ptr<const std::vector<Concept>>;  // sorted
  struct Layer {
    // For a seed, its newest list holds the older ones.
    absl::flat_hash_map<Concept, List> entailed;
    absl::flat_hash_map<std::uint64_t, std::vector<List>> models;
    std::size_t labels = 0;
    std::size_t size() const { return entailed.size() + labels; }
  };
  struct Snapshot {
    std::vector<std::shared_ptr<const Layer>> layers;
    std::size_t labels = 0;

    const List* entailed(Concept seed) const {
      for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (auto m = (*it)->entailed.find(seed); m != (*it)->entailed.end()) return &m->second;
      return nullptr;
    }
    bool has_models() const { return labels != 0; }
    // Whether a label of key `key` passes `same` (given each stored list).
    template <class Same>
    bool any_model(std::uint64_t key, Same&& same) const {
      for (const auto& layer : layers)
        if (auto it = layer->models.find(key); it != layer->models.end())
          for (const List& l : it->second)
            if (same(*l)) return true;
      return false;
    }
    // This snapshot with `news` as its newest layer.
    std::shared_ptr<const Snapshot> with(Layer news) const;
  };
  static constexpr std::size_t kMaxLabels = 1u << 15;
  // Labels short runs found unsatisfiable with the knowledge base (sorted
  // concept sets), and the hashes of every label tested so far with the
  // disjunct order it was tested in: the turns of one test and the tests of
  // one classification share them.
  using Lemmas = std::vector<std::vector<Concept>>;
  std::shared_ptr<const Lemmas> lemmas = std::make_shared<Lemmas>();
  absl::flat_hash_set<std::uint64_t> lemma_tried;
  static constexpr std::size_t kMaxLemmas = 4096;
  std::mutex mu;
  std::shared_ptr<const Snapshot> snap = std::make_shared<Snapshot>();
};

}  // namespace kavrendil::tableau::detail
