// The engine's side of a parallel run: where a context lives (its home
// thread, found from the told hierarchy), and the facts, links and
// publications that the rules send to other threads' contexts or queue on
// this one. The rules call these; nothing here calls a rule.
#include "el/parallel_run.hpp"

namespace kavrendil::el::detail {

// The superclass whose home c shares: its first plain told one.
Cid Engine::home_parent(Cid c) const {
  auto plain = [&](Cid d) {
    const ConceptKind k = info_[d].kind;
    return k == ConceptKind::Entity || k == ConceptKind::Expr;
  };
  if (!plain(c)) return kNone;
  for (std::size_t i = 0, n = sup_count(c); i < n; ++i) {
    const Cid d = sup_at(c, i).to;
    if (d != c && d != top_ && d < info_.size() && plain(d)) return d;
  }
  return kNone;
}

bool Engine::is_remote(Cid x) const { return !par_->at_home(*tl_worker, x); }
bool Engine::owns(Cid c) const { return par_->home[c].load(std::memory_order_acquire) == tl_worker->id; }

void Engine::send_sub(Cid x, Cid d) {
  Worker& w = *tl_worker;
  // Concept ids stay below 2^31: with the 1 added no key is 0, an empty slot.
  const std::uint64_t key = (std::uint64_t{x} << 32 | d) + 1;
  std::uint64_t& slot = w.sent[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSentBits)];
  if (slot == key) return;
  slot = key;
  par_->send(w, {Message::Kind::Sub, kNone, x, d});
}
void Engine::send_exist(Cid x, Pid p, Cid filler) { par_->send(*tl_worker, {Message::Kind::Exist, p, x, filler}); }
void Engine::send_back_link(Cid t, Pid p, Cid x) { par_->send(*tl_worker, {Message::Kind::BackLink, p, t, x}); }
void Engine::send_taken_link(Cid t, Pid p, Cid x) { par_->send(*tl_worker, {Message::Kind::TakenLink, p, t, x}); }
void Engine::note_taker(Cid d, Cid x) { tl_worker->takers[d].push_back(x); }
// A holder of the copy from here until d's home has handed over to the taker
// (the Taker message that take_links sends carries the hold).
const Context* Engine::published(Cid d) const {
  const Context* copy = par_->facts[d].load(std::memory_order_acquire);
  return copy != nullptr && par_->join(d) ? copy : nullptr;
}
void Engine::let_go_published(Cid d) const { par_->leave(*tl_worker, d); }
void Engine::send_taker(Cid d, Cid x) { par_->send(*tl_worker, {Message::Kind::Taker, kNone, d, x}); }
void Engine::count_parallel_take(bool published) {
  ++tl_worker->takes;
  tl_worker->published_takes += published ? 1 : 0;
}
void Engine::send_init(Cid c) { par_->send(*tl_worker, {Message::Kind::Init, kNone, c, kNone}); }
void Engine::send_reach(Cid c, Cid from, Pid p) { par_->send(*tl_worker, {Message::Kind::Reach, p, c, from}); }
std::vector<Cid>& Engine::reach_todo() { return par_ != nullptr ? tl_worker->reach_todo : reach_todo_; }
bool& Engine::reach_draining() { return par_ != nullptr ? tl_worker->reach_draining : reach_draining_; }
void Engine::queue_local_sub(Cid x, Cid d) { tl_worker->todo.push_back({x, d}); }
void Engine::queue_local_link(const QueuedLink& q) { tl_worker->links.push_back(q); }

}  // namespace kavrendil::el::detail
