// The engine's public face: settings, loading, reasoning and read-back.
// Read-back expands each stored triple (over representatives) over the
// members of its terms' equality classes.
#include "rules/state.hpp"

namespace kavrendil::rules {

Engine::Engine() : state_(std::make_unique<State>()) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::set_triple_limit(std::uint64_t limit) { state_->limit = limit; }
void Engine::set_threads(std::uint32_t threads) { state_->threads = std::max<std::uint32_t>(threads, 1); }
void Engine::set_literal_oracle(std::shared_ptr<const LiteralOracle> oracle) { state_->oracle = std::move(oracle); }

void Engine::set_stop(std::function<bool()> stop) { state_->stop = std::move(stop); }
bool Engine::stopped() const { return state_->stopped.load(std::memory_order_relaxed); }

void Engine::load(const std::vector<Triple>& triples) {
  State& st = *state_;
  std::size_t count = 0;
  for (const Triple& t : triples) {
    if ((++count & kPollMask) == 0 && st.should_stop()) return;
    if (t.subject.is_literal() || !t.predicate.is_iri()) continue;
    const Id s = st.intern(t.subject);
    const Id p = st.intern(t.predicate);
    const Id o = st.intern(t.object);
    st.store(s, p, o);
    if (st.exceeded) return;
  }
}

void Engine::reason() {
  State& st = *state_;
  st.run();
  // The classes multiply what read-back yields: the budget holds for that.
  if (!st.exceeded && !st.unions.empty() && st.entailed_count() > st.limit) st.exceeded = true;
}

bool Engine::limit_exceeded() const { return state_->exceeded; }
std::uint64_t Engine::size() const { return state_->entailed_count(); }
std::uint64_t Engine::mark() const { return state_->triples.size(); }

namespace {

// Read-back: every stored triple expanded over its terms' classes, in
// storage order, the sameAs pairs of each join where it happened; from a
// mark, also the earlier triples whose classes grew since. `reserve` is
// told how many are coming where that is known.
template <class Push, class Reserve>
void read_back(const Engine::State& st, std::uint64_t from, Push&& push, Reserve&& reserve) {
  const std::size_t n = st.triples.size();
  if (from > n) from = n;
  // Triples held before `from` whose classes grew since yield new triples.
  if (from > 0 && !st.unions.empty() && st.unions.back().position >= from) {
    auto grew = [&](Id x) {
      auto it = st.grew_at.find(x);
      return it != st.grew_at.end() && it->second >= from;
    };
    for (std::size_t pos = 0; pos < from; ++pos) {
      if (st.dead[pos]) continue;
      const auto& t = st.triples[pos];
      if (grew(t[0]) || grew(t[1]) || grew(t[2])) st.expand(pos, push);
    }
  } else {
    reserve(from == 0 ? st.entailed_count() : n - from);
  }
  auto u = std::lower_bound(st.unions.begin(), st.unions.end(), from,
                            [](const Engine::State::Union& x, std::size_t v) { return x.position < v; });
  for (std::size_t pos = from; pos <= n; ++pos) {
    for (; u != st.unions.end() && u->position == pos; ++u) st.expand_union(*u, push);
    if (pos < n && !st.dead[pos]) st.expand(pos, push);
  }
}

}  // namespace

std::vector<Triple> Engine::triples_from(std::uint64_t from) const {
  const State& st = *state_;
  std::vector<Triple> out;
  read_back(
      st, from, [&](Id s, Id p, Id o) { out.push_back({st.terms[s], st.terms[p], st.terms[o]}); },
      [&](std::size_t n) { out.reserve(n); });
  return out;
}

std::vector<TermIds> Engine::term_ids_from(std::uint64_t from) const {
  std::vector<TermIds> out;
  read_back(
      *state_, from, [&](Id s, Id p, Id o) { out.push_back({s, p, o}); }, [&](std::size_t n) { out.reserve(n); });
  return out;
}

std::vector<Triple> Engine::triples() const { return triples_from(0); }

std::vector<TermIds> Engine::blank_subject_term_ids(std::uint64_t before) const {
  const State& st = *state_;
  std::vector<TermIds> out;
  const std::size_t end = std::min<std::size_t>(before, st.triples.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (st.dead[i]) continue;
    st.expand(i, [&](Id s, Id p, Id o) {
      if (st.blank(s)) out.push_back({s, p, o});
    });
  }
  return out;
}

std::vector<Triple> Engine::blank_subject_triples(std::uint64_t before) const {
  const State& st = *state_;
  std::vector<Triple> out;
  for (const TermIds& t : blank_subject_term_ids(before)) out.push_back({st.terms[t[0]], st.terms[t[1]], st.terms[t[2]]});
  return out;
}

std::span<const Term> Engine::terms() const { return state_->terms; }

const std::vector<Inconsistency>& Engine::inconsistencies() const { return state_->reports; }

}  // namespace kavrendil::rules