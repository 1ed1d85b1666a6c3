// The indexes the rules read, rebuilt before each run from what loading
// logged: the property closure (super-properties, domains, ranges,
// transitive helpers), the left-side existentials by filler, and each
// concept's told superclasses, existentials and intersections in one block.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <atomic>
#include <tuple>

namespace kavrendil::el::detail {

namespace {
constexpr std::size_t kMaxBitMatrixProps = 4096;
}  // namespace

void Engine::finalize_properties(BlockTeam* team) {
  if (!props_dirty_) return;
  props_dirty_ = false;
  rule_index_dirty_ = true;  // transitivity may have changed
  const std::size_t n = props_.size();
  // Closure of the told hierarchy, tracing each derived pair once.
  for (Pid p = 0; p < n; ++p) {
    auto& info = props_[p];
    std::vector<Pid> order;
    absl::flat_hash_set<Pid> seen{p};
    std::vector<std::pair<Pid, Pid>> work;  // (super, via)
    for (const auto& [q, origin] : info.told_supers) work.push_back({q, kNone});
    std::size_t head = 0;
    while (head < work.size()) {
      auto [q, via] = work[head++];
      if (!seen.insert(q).second) continue;
      order.push_back(q);
      if (via != kNone && record_traces) {
        ElFact concl = ElFact::sub_property(props_[p].ext, props_[q].ext);
        if (extra_facts_.insert(concl).second)
          traces_.push_back({rules::kSubPropTransForward,
                             {ElFact::sub_property(props_[p].ext, props_[via].ext),
                              ElFact::sub_property(props_[via].ext, props_[q].ext)},
                             concl});
      }
      for (const auto& [t, origin] : props_[q].told_supers) work.push_back({t, q});
    }
    info.sup_plus = std::move(order);
  }
  // owl:topObjectProperty lies above every property, relates every element
  // to itself and is transitive.
  if (top_prop_ != kNone) {
    for (Pid p = 0; p < n; ++p)
      if (p != top_prop_ && std::find(props_[p].sup_plus.begin(), props_[p].sup_plus.end(), top_prop_) ==
                                props_[p].sup_plus.end()) {
        props_[p].sup_plus.push_back(top_prop_);
        if (record_traces) {
          // Holds of every property: a derivation without premises.
          ElFact concl = ElFact::sub_property(props_[p].ext, props_[top_prop_].ext);
          if (extra_facts_.insert(concl).second) traces_.push_back({rules::kSubPropTransForward, {}, concl});
        }
      }
    if (!props_[top_prop_].reflexive) top_used_ = true;
    props_[top_prop_].reflexive = true;
    props_[top_prop_].reflexive_origin.reset();
    props_[top_prop_].transitive = true;
    props_[top_prop_].trans_origin.reset();
  }
  bit_stride_ = 0;
  sub_bits_.clear();
  if (n <= kMaxBitMatrixProps) {
    bit_stride_ = (n + 63) / 64;
    sub_bits_.assign(n * bit_stride_, 0);
    for (Pid p = 0; p < n; ++p) {
      sub_bits_[p * bit_stride_ + p / 64] |= 1ull << (p % 64);
      for (Pid q : props_[p].sup_plus) sub_bits_[p * bit_stride_ + q / 64] |= 1ull << (q % 64);
    }
  } else {
    for (auto& info : props_) std::sort(info.sup_plus.begin(), info.sup_plus.end());
  }
  {
    std::vector<Chain> tc;
    for (Pid t = 0; t < n; ++t) {
      if (!props_[t].transitive) continue;
      // A left-side self restriction above t reads the edges transitivity
      // adds as well: a path that returns to a nominal is an edge to itself.
      bool in_chain = false;
      for (const Chain& ch : chains_) in_chain = in_chain || sub_or_eq(t, ch.first) || sub_or_eq(t, ch.second);
      // (Not over a reflexive property: every element has that edge.)
      for (const auto& [r, e] : neg_self_) in_chain = in_chain || (sub_or_eq(t, r) && !props_[r].reflexive);
      if (in_chain) tc.push_back({t, t, t});
    }
    for (const Chain& ch : tc) {
      bool known = false;
      for (const Chain& old : trans_chains_) known = known || old.first == ch.first;
      if (!known && changed_prop_set_.insert(ch.first).second) changed_props_.push_back(ch.first);
    }
    trans_chains_ = std::move(tc);
  }
  reflexive_.clear();
  for (Pid p = 0; p < n; ++p) {
    auto& info = props_[p];
    info.dom_star.clear();
    info.range_star.clear();
    info.range_origins.clear();
    auto collect = [&](Pid q) {
      for (const auto& [d, origin] : props_[q].domains) info.dom_star.push_back({d, q});
      for (const auto& [d, origin] : props_[q].ranges) {
        info.range_star.push_back({d, q});
        info.range_origins.push_back(origin);
      }
    };
    collect(p);
    for (Pid q : info.sup_plus) collect(q);
    if (info.reflexive) reflexive_.push_back(p);
  }
  // A reflexive property makes everything its own successor, hence an
  // instance of its domains and ranges.
  for (Pid p : reflexive_) {
    for (const auto& [d, owner] : props_[p].dom_star) add_told_sup(top_, d, SupEdge::Kind::Told);
    for (const auto& [d, owner] : props_[p].range_star) add_told_sup(top_, d, SupEdge::Kind::Told);
  }
  // Properties whose closure reaches a changed one changed too.
  if (!changed_props_.empty()) {
    std::vector<Pid> all;
    for (Pid p = 0; p < n; ++p) {
      bool hit = changed_prop_set_.contains(p);
      for (Pid q : props_[p].sup_plus) hit = hit || changed_prop_set_.contains(q);
      if (hit) all.push_back(p);
    }
    for (Pid p : all) changed_prop_set_.insert(p);
    changed_props_ = std::move(all);
  }
  add_transitive_aux(team);
  // Joined successors of changed properties take in their new ranges, in
  // key order: the map's order differs between processes, and a joined
  // concept shared by several keys lists its ranges in the order met.
  if (!changed_prop_set_.empty()) {
    std::vector<std::pair<std::uint64_t, Cid>> joins;
    for (const auto& [key, t] : range_conj_cid_)
      if (changed_prop_set_.contains(static_cast<Pid>(key & 0xFFFFFFFFu))) joins.push_back({key, t});
    std::sort(joins.begin(), joins.end());
    for (const auto& [key, t] : joins)
      for (const auto& [d, owner] : props_[static_cast<Pid>(key & 0xFFFFFFFFu)].range_star)
        add_told_sup(t, d, SupEdge::Kind::Definition);
  }
}

// "some r . C" on the left with r not transitive but a transitive t below r:
// chains of t reach C without r being transitive, so "some t . C" gets a
// left-side concept of its own that implies "some r . C".
void Engine::add_transitive_aux(BlockTeam* team) {
  std::vector<Pid> trans;
  for (Pid p = 0; p < props_.size(); ++p)
    if (props_[p].transitive) trans.push_back(p);
  if (trans.empty()) return;
  // The few concepts that get one, found by a read of every concept (side
  // by side on a team), then given theirs in concept order. What they get
  // is made past the concepts read, and changes nothing the read looks at.
  const std::size_t n = info_.size();
  constexpr std::size_t kGrain = 4096;
  std::vector<std::vector<Cid>> found(block_count(n, kGrain));
  for_blocks_on(team, n, kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    for (Cid e = static_cast<Cid>(lo); e < hi; ++e) {
      if (!info_[e].neg_some || info_[e].kind == ConceptKind::TransAux) continue;
      const Pid r = info_[e].some_p;
      if (props_[r].transitive) continue;
      if (std::any_of(trans.begin(), trans.end(), [&](Pid t) { return t != r && sub_or_eq(t, r); }))
        found[b].push_back(e);
    }
  });
  std::vector<Cid> wanting;
  for (const std::vector<Cid>& part : found) wanting.insert(wanting.end(), part.begin(), part.end());
  for (const Cid e : wanting) {
    Pid r = info_[e].some_p;
    Cid filler = info_[e].some_filler;
    for (Pid t : trans) {
      if (t == r || !sub_or_eq(t, r)) continue;
      auto key = pair_key(t, filler);
      auto it = trans_aux_cid_.find(key);
      Cid a;
      if (it == trans_aux_cid_.end()) {
        a = new_concept(kEngineMadeBits | (made_count_++ & ~kEngineMadeBits), ConceptKind::TransAux);
        trans_aux_cid_.emplace(key, a);
        info_[a].neg_some = true;
        rule_bits_[a] |= kNegSome;
        info_[a].some_p = t;
        info_[a].some_filler = filler;
        add_neg_exist(filler, t, a);
        mark_trigger(filler);
        mark_trigger(a);
      } else {
        a = it->second;
      }
      add_told_sup(a, e, SupEdge::Kind::Weaken);
    }
  }
}

bool Engine::sub_or_eq_closure(Pid s, Pid r) const {
  const auto& v = props_[s].sup_plus;
  return std::binary_search(v.begin(), v.end(), r);
}

void Engine::neg_log_to_lists(const std::function<bool(Cid)>& which) {
  std::size_t kept = 0;
  for (const NegLogged& l : neg_log_) {
    if (which(l.filler)) neg_exists_[l.filler].push_back(l.entry);
    else neg_log_[kept++] = l;
  }
  neg_log_.resize(kept);
}

// Blocks of the rule index's passes.
constexpr std::size_t kRuleIndexGrain = 8192;

// The left-side existentials by filler in one flat table (the lists added
// since the last build move into it), and which of them are over a
// transitive property: the rules of a link look them up for most
// subsumers of its target, and scattered small lists miss the cache. The
// passes over every concept share a team when one is given: they mostly
// wait on fresh pages and far cache lines.
void Engine::build_rule_index(BlockTeam* team) {
  if (!rule_index_dirty_) return;
  rule_index_dirty_ = false;
  prop_up_mask_.assign(props_.size(), 0);
  for (Pid p = 0; p < props_.size(); ++p) {
    prop_up_mask_[p] = prop_bit(p);
    for (Pid q : props_[p].sup_plus) prop_up_mask_[p] |= prop_bit(q);
  }
  const std::size_t n = info_.size();
  const std::size_t old_n = neg_off_.empty() ? 0 : neg_off_.size() - 1;
  auto start = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  const std::size_t blocks = block_count(n, kRuleIndexGrain);
  auto each_block = [&](auto&& fn) {
    for_blocks_on(team, n, kRuleIndexGrain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
      fn(static_cast<Cid>(begin), static_cast<Cid>(end), b);
    });
  };
  // Per filler: the entries of the last build, its list, then the log's
  // entries in their order (the order they were added in). A block owns
  // off[begin + 1 .. end]; off[c + 1] first counts the log's entries of c,
  // then their end within the block, then within the table.
  UnsetVector<std::uint64_t> off(n + 1);
  off[0] = 0;
  each_block([&](Cid begin, Cid end, std::size_t) { std::fill(off.begin() + begin + 1, off.begin() + end + 1, 0); });
  for (const NegLogged& l : neg_log_) ++off[l.filler + 1];
  std::vector<std::uint64_t> block_start(blocks + 1, 0);
  each_block([&](Cid begin, Cid end, std::size_t b) {
    std::uint64_t sum = 0;
    for (Cid c = begin; c < end; ++c) {
      sum += neg_exists_[c].size() + off[c + 1];
      if (c < old_n) sum += start(neg_off_[c + 1]) - start(neg_off_[c]);
      off[c + 1] = sum;
    }
    block_start[b + 1] = sum;
  });
  for (std::size_t b = 0; b < blocks; ++b) block_start[b + 1] += block_start[b];
  UnsetVector<PropCid> items(block_start[blocks]);
  UnsetVector<std::uint32_t> at(n);  // where the log's entries of each filler go
  each_block([&](Cid begin, Cid end, std::size_t b) {
    const std::uint64_t base = block_start[b];
    for (Cid c = begin; c < end; ++c) {
      PropCid* out = items.data() + (c == begin ? base : start(off[c]));
      off[c + 1] += base;
      if (c < old_n)
        out = std::copy(neg_items_.begin() + start(neg_off_[c]), neg_items_.begin() + start(neg_off_[c + 1]), out);
      if (!neg_exists_[c].empty()) {
        out = std::copy(neg_exists_[c].begin(), neg_exists_[c].end(), out);
        neg_exists_[c] = ThinVec<PropCid>();
      }
      at[c] = static_cast<std::uint32_t>(out - items.data());
    }
  });
  for (const NegLogged& l : neg_log_) items[at[l.filler]++] = l.entry;
  UnsetVector<NegLogged>().swap(neg_log_);
  each_block([&](Cid begin, Cid end, std::size_t) {
    for (Cid c = begin; c < end; ++c) {
      // at[c] is where c's entries end (off[c + 1] may be the next block's to write).
      const PropCid* const first = items.data() + start(off[c]);
      const PropCid* const last = items.data() + at[c];
      std::uint32_t mask = 0;
      for (const PropCid* e = first; e != last; ++e) mask |= prop_bit(e->p);
      off[c] |= std::uint64_t{mask} << 32;
      rule_bits_[c] &= static_cast<std::uint8_t>(~kTransSome);
      if ((rule_bits_[c] & kNegSome) && props_[info_[c].some_p].transitive) rule_bits_[c] |= kTransSome;
    }
  });
  neg_off_ = std::move(off);
  neg_items_ = std::move(items);
}

namespace {

// Concepts' told edges, gathered for their blocks.
struct ToldScratch {
  std::vector<SupEdge> sups;
  std::vector<ExistEdge> exists;
  std::vector<std::uint32_t> conj;
  void clear() {
    sups.clear();
    exists.clear();
    conj.clear();
  }
};

// A told block's header: its counts of superclasses, existentials and
// intersections (12, 10 and 10 bits), when they fit.
std::optional<std::uint32_t> told_header(std::size_t ns, std::size_t ne, std::size_t nc) {
  if (ns > 0xFFF || ne > 0x3FF || nc > 0x3FF) return std::nullopt;
  return static_cast<std::uint32_t>(ns | ne << 12 | nc << 22);
}

// One concept's block at the end of `words`; false, and nothing written,
// when its counts do not fit a header.
bool append_told_block(UnsetVector<std::uint32_t>& words, const ToldScratch& t) {
  const std::size_t ns = t.sups.size(), ne = t.exists.size(), nc = t.conj.size();
  const std::optional<std::uint32_t> header = told_header(ns, ne, nc);
  if (!header) return false;
  const std::size_t at = words.size();
  words.resize(at + 1 + 2 * ns + 3 * ne + nc);
  std::uint32_t* w = words.data() + at;
  *w++ = *header;
  for (const SupEdge& e : t.sups) {
    *w++ = e.to;
    *w++ = static_cast<std::uint32_t>(e.kind);
  }
  for (const ExistEdge& e : t.exists) {
    *w++ = e.p;
    *w++ = e.filler;
    *w++ = static_cast<std::uint32_t>(e.kind);
  }
  std::copy(t.conj.begin(), t.conj.end(), w);
  return true;
}

// Logs this long are placed on several threads (shorter ones take a few
// milliseconds on one).
constexpr std::size_t kParallelPlaceMin = std::size_t{1} << 16;

}  // namespace

void Engine::build_told_index() {
  // Additions after a build stay in the lists (the rules read both) until
  // they are worth a new build.
  if (told_added_ == 0 || (!told_words_.empty() && told_added_ * 8 < told_words_.size())) return;
  told_added_ = 0;
  const std::size_t n = info_.size();
  std::vector<std::uint32_t> off(n, 0);
  UnsetVector<std::uint32_t> words;
  words.reserve(told_words_.size() + n);
  ToldScratch t;
  for (Cid c = 0; c < n; ++c) {
    if (sup_count(c) + exist_count(c) + conj_count(c) == 0) continue;
    const ToldBlock b = told_block(c);
    t.clear();
    for (std::size_t i = 0, k = sup_count(c); i < k; ++i) t.sups.push_back(sup_at(c, i));
    for (std::size_t i = 0, k = exist_count(c); i < k; ++i) t.exists.push_back(exist_at(c, i));
    for (std::size_t i = 0; i < b.nc; ++i) t.conj.push_back(b.conj(i));
    t.conj.insert(t.conj.end(), conj_of_[c].begin(), conj_of_[c].end());
    const auto at = static_cast<std::uint32_t>(words.size());
    if (!append_told_block(words, t)) {  // too many for a header: kept in the lists
      block_to_lists(c);
      continue;
    }
    off[c] = at;
    told_sups_[c] = ThinVec<SupEdge>();
    told_exists_[c] = ThinVec<ExistEdge>();
    conj_of_[c] = ThinVec<std::uint32_t>();
    rule_bits_[c] = static_cast<std::uint8_t>((rule_bits_[c] & ~(kHasSups | kHasExists | kHasConj)) | kFlat);
  }
  words.shrink_to_fit();
  told_off_ = std::move(off);
  told_words_ = std::move(words);
}

void Engine::place_told(unsigned threads, BlockTeam* given) {
  if (!told_log_open_) return;
  told_log_open_ = false;
  placed_parallel_ = false;
  const UnsetVector<ToldLogged> log = std::exchange(told_log_, {});
  if (log.empty()) return;
  const std::size_t n = info_.size(), m = log.size();
  told_off_.assign(n, 0);
  told_added_ = 0;
  const unsigned workers = m < kParallelPlaceMin ? 1 : given != nullptr ? given->size() : std::clamp(threads, 1u, 64u);
  if (workers == 1) {
    place_range(0, static_cast<Cid>(n), log, told_words_);
    return;
  }
  // The log by ranges of concepts (each range's edges in their order, from
  // chunks of the log counted and copied side by side), then each range's
  // blocks on its own, joined in range order.
  placed_parallel_ = true;
  std::optional<BlockTeam> own;
  BlockTeam& team = given != nullptr ? *given : own.emplace(workers);
  const std::size_t ranges = std::size_t{workers} * 4, width = (n + ranges - 1) / ranges;
  const std::size_t chunk = (m + workers - 1) / workers, chunks = block_count(m, chunk);
  auto range_lo = [&](std::size_t r) { return static_cast<Cid>(std::min(n, r * width)); };
  std::vector<std::size_t> pos(chunks * ranges, 0);
  team.for_blocks(m, chunk, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t* count = pos.data() + b * ranges;
    for (std::size_t i = begin; i < end; ++i) ++count[log[i].lhs / width];
  });
  std::vector<std::size_t> range_start(ranges + 1, 0);
  for (std::size_t r = 0, total = 0; r < ranges; ++r) {
    range_start[r] = total;
    for (std::size_t b = 0; b < chunks; ++b) total += std::exchange(pos[b * ranges + r], total);
    range_start[r + 1] = total;
  }
  // Left unset: every entry is written once, side by side (clearing it
  // first would be a pass on one thread).
  const auto grouped = std::make_unique_for_overwrite<ToldLogged[]>(m);
  team.for_blocks(m, chunk, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t* at = pos.data() + b * ranges;
    for (std::size_t i = begin; i < end; ++i) grouped[at[log[i].lhs / width]++] = log[i];
  });
  std::vector<UnsetVector<std::uint32_t>> range_words(ranges);
  team.for_blocks(ranges, 1, [&](std::size_t r, std::size_t, std::size_t, unsigned) {
    const std::span<const ToldLogged> part(grouped.get() + range_start[r], grouped.get() + range_start[r + 1]);
    place_range(range_lo(r), range_lo(r + 1), part, range_words[r]);
  });
  std::vector<std::size_t> base(ranges + 1, 0);
  for (std::size_t r = 0; r < ranges; ++r) base[r + 1] = base[r] + range_words[r].size();
  told_words_.resize(base[ranges]);
  team.for_blocks(ranges, 1, [&](std::size_t r, std::size_t, std::size_t, unsigned) {
    std::copy(range_words[r].begin(), range_words[r].end(), told_words_.begin() + static_cast<std::ptrdiff_t>(base[r]));
    range_words[r] = {};
    for (Cid c = range_lo(r); c < range_lo(r + 1); ++c)
      if (rule_bits_[c] & kFlat) told_off_[c] += static_cast<std::uint32_t>(base[r]);
  });
}

void Engine::place_range(Cid lo, Cid hi, std::span<const ToldLogged> logged, UnsetVector<std::uint32_t>& words) {
  // Each concept's block laid out for all its logged edges, each edge
  // written straight to its place (in the order logged); duplicates then
  // close up within their block, leaving its last words unused.
  const std::size_t n = hi - lo;
  std::vector<std::uint32_t> ns(n, 0), ne(n, 0), nc(n, 0);
  for (const ToldLogged& l : logged) {
    const std::size_t i = l.lhs - lo;
    if (l.what == ToldLogged::Sup) ++ns[i];
    else if (l.what == ToldLogged::Exist) ++ne[i];
    else ++nc[i];
  }
  // The counts become where each kind's next edge goes.
  std::vector<std::uint32_t> start(n, 0);
  std::size_t size = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = std::size_t{ns[i]} + ne[i] + nc[i];
    if (k == 0) continue;
    start[i] = static_cast<std::uint32_t>(size);
    const std::uint32_t s0 = start[i] + 1, e0 = s0 + 2 * ns[i], c0 = e0 + 3 * ne[i];
    size = c0 + nc[i];
    ns[i] = s0;
    ne[i] = e0;
    nc[i] = c0;
  }
  words.assign(size, 0);
  std::uint32_t* const w = words.data();
  for (const ToldLogged& l : logged) {
    const std::size_t i = l.lhs - lo;
    if (l.what == ToldLogged::Sup) {
      w[ns[i]++] = l.a;
      w[ns[i]++] = static_cast<std::uint32_t>(l.kind);
    } else if (l.what == ToldLogged::Exist) {
      w[ne[i]++] = l.a;
      w[ne[i]++] = l.filler;
      w[ne[i]++] = static_cast<std::uint32_t>(l.kind);
    } else {
      w[nc[i]++] = l.a;
    }
  }
  // Duplicates by a scan while a concept's edges are few, else by a set.
  constexpr std::size_t kScanMax = 32;
  absl::flat_hash_set<std::pair<std::uint32_t, std::uint32_t>> seen_sups;
  absl::flat_hash_set<std::tuple<Pid, Cid, std::uint32_t>> seen_exists;
  // Keeps the first of equal entries of `width` words in [first, last);
  // returns the entries kept, moved to the front.
  auto keep_first = [&](std::uint32_t first, std::uint32_t last, std::size_t width, auto& seen, auto key) {
    const std::size_t count = (last - first) / width;
    if (count < 2) return count;
    const bool scan = count <= kScanMax;
    if (!scan) seen.clear();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t* e = w + first + j * width;
      bool fresh = true;
      if (scan) {
        for (std::size_t q = 0; q < kept && fresh; ++q)
          fresh = !std::equal(e, e + width, w + first + q * width);
      } else {
        fresh = seen.insert(key(e)).second;
      }
      if (!fresh) continue;
      if (kept != j) std::copy(e, e + width, w + first + kept * width);
      ++kept;
    }
    return kept;
  };
  auto sup_key = [](const std::uint32_t* e) { return std::pair<std::uint32_t, std::uint32_t>{e[0], e[1]}; };
  auto exist_key = [](const std::uint32_t* e) { return std::tuple<Pid, Cid, std::uint32_t>{e[0], e[1], e[2]}; };
  for (std::size_t i = 0; i < n; ++i) {
    if (nc[i] == 0) continue;  // no edges
    // The cursors stand at the ends of the parts now.
    const std::uint32_t at = start[i], s0 = at + 1, e0 = ns[i], c0 = ne[i], end = nc[i];
    const std::size_t ks = keep_first(s0, e0, 2, seen_sups, sup_key);
    const std::size_t ke = keep_first(e0, c0, 3, seen_exists, exist_key);
    const std::size_t kc = end - c0;
    if (ks * 2 != e0 - s0 || ke * 3 != c0 - e0) {
      std::memmove(w + s0 + 2 * ks, w + e0, 3 * ke * sizeof(std::uint32_t));
      std::memmove(w + s0 + 2 * ks + 3 * ke, w + c0, kc * sizeof(std::uint32_t));
    }
    const Cid c = static_cast<Cid>(lo + i);
    if (const std::optional<std::uint32_t> header = told_header(ks, ke, kc)) {
      w[at] = *header;
      told_off_[c] = at;
      rule_bits_[c] |= kFlat;
      continue;
    }
    // Too many for a header: in the lists (the block's words stay unused).
    const std::uint32_t* e = w + s0;
    for (std::size_t j = 0; j < ks; ++j, e += 2) told_sups_[c].push_back({e[0], static_cast<SupEdge::Kind>(e[1])});
    for (std::size_t j = 0; j < ke; ++j, e += 3)
      told_exists_[c].push_back({e[0], e[1], static_cast<SupEdge::Kind>(e[2])});
    for (std::size_t j = 0; j < kc; ++j) conj_of_[c].push_back(e[j]);
    if (ks != 0) rule_bits_[c] |= kHasSups;
    if (ke != 0) rule_bits_[c] |= kHasExists;
    if (kc != 0) rule_bits_[c] |= kHasConj;
  }
}

Engine::ToldLists Engine::told_lists(Cid c) const {
  ToldLists out;
  for (std::size_t i = 0, k = sup_count(c); i < k; ++i) out.sups.push_back(sup_at(c, i));
  for (std::size_t i = 0, k = exist_count(c); i < k; ++i) out.exists.push_back(exist_at(c, i));
  const ToldBlock b = told_block(c);
  for (std::size_t i = 0; i < b.nc; ++i) out.conj.push_back(b.conj(i));
  out.conj.insert(out.conj.end(), conj_of_[c].begin(), conj_of_[c].end());
  return out;
}

// A concept's block moves in front of what its lists hold.
void Engine::block_to_lists(Cid c) {
  const ToldBlock b = told_block(c);
  if (b.w == nullptr) return;
  ThinVec<SupEdge> sups;
  ThinVec<ExistEdge> exists;
  ThinVec<std::uint32_t> conj;
  for (std::size_t i = 0; i < b.ns; ++i) sups.push_back(b.sup(i));
  for (const SupEdge& e : told_sups_[c]) sups.push_back(e);
  for (std::size_t i = 0; i < b.ne; ++i) exists.push_back(b.exist(i));
  for (const ExistEdge& e : told_exists_[c]) exists.push_back(e);
  for (std::size_t i = 0; i < b.nc; ++i) conj.push_back(b.conj(i));
  for (std::uint32_t cj : conj_of_[c]) conj.push_back(cj);
  std::uint8_t bits = rule_bits_[c] & static_cast<std::uint8_t>(~kFlat);
  if (!sups.empty()) bits |= kHasSups;
  if (!exists.empty()) bits |= kHasExists;
  if (!conj.empty()) bits |= kHasConj;
  rule_bits_[c] = bits;
  told_sups_[c] = std::move(sups);
  told_exists_[c] = std::move(exists);
  conj_of_[c] = std::move(conj);
}

// The intersections added since the last run join the flat copy (those in
// it do not change, but when told cycles are collapsed: it is then made
// anew).
void Engine::build_conj_words() {
  if (conj_at_.empty()) {
    conj_words_.clear();
    conj_at_.push_back(0);
  }
  for (std::size_t cj = conj_at_.size() - 1; cj < conjs_.size(); ++cj) {
    conj_words_.push_back(conjs_[cj].result);
    conj_words_.insert(conj_words_.end(), conjs_[cj].ops.begin(), conjs_[cj].ops.end());
    conj_at_.push_back(static_cast<std::uint32_t>(conj_words_.size()));
  }
}

}  // namespace kavrendil::el::detail
