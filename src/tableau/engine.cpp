#include "tableau/engine.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/cancel.hpp"

namespace kavrendil::tableau::detail {

namespace {
thread_local std::string g_refusal;
}

void set_refusal_reason(std::string_view reason) { g_refusal.assign(reason); }
std::string refusal_reason() { return g_refusal; }

Limits limits_for(const Kb& kb) {
  Limits l;
  l.expansions = max_expansions(kb.input_size);
  l.worlds = max_worlds(kb.input_size);
  l.stall = max_stall_steps(kb.input_size);
  l.branch_depth = static_cast<std::uint32_t>(std::max<std::size_t>(128, 4 * kb.input_size));
  return l;
}

namespace {

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct EdgeRec {
  std::uint32_t to = 0;
  std::vector<Role> roles;  // sorted, closed under the hierarchy
};

struct Node {
  std::vector<Concept> label;
  absl::flat_hash_set<Concept> has;
  std::uint64_t hash = 0;
  std::vector<EdgeRec> edges;
  std::uint32_t parent = kNone;
  std::uint32_t merged = kNone;
  bool pruned = false;
  bool root = false;
  EntityId individual = kNone;
  std::vector<std::uint32_t> distinct;
  std::vector<Concept> alls;
  std::vector<Concept> data;
  std::uint32_t atmost = 0;

  const EdgeRec* edge_to(std::uint32_t y) const {
    for (const auto& e : edges)
      if (e.to == y) return &e;
    return nullptr;
  }
};

enum class Op : std::uint8_t { Add, Process };
struct Item {
  std::uint32_t node;
  Concept c;
  Op op;
};

struct State {
  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<Item> det;
  std::size_t det_head = 0;
  std::vector<Item> nondet;
  std::vector<Item> gen;
  std::size_t gen_head = 0;
  std::vector<Item> deferred;
  std::vector<std::uint32_t> dirty;
  absl::flat_hash_map<EntityId, std::uint32_t> nominal_node;
  std::vector<Concept> global_extra;
  bool clash = false;
  std::uint32_t live = 0;

  void compact() {
    if (det_head > 0) {
      det.erase(det.begin(), det.begin() + static_cast<std::ptrdiff_t>(det_head));
      det_head = 0;
    }
    if (gen_head > 0) {
      gen.erase(gen.begin(), gen.begin() + static_cast<std::ptrdiff_t>(gen_head));
      gen_head = 0;
    }
  }
};

struct Alt {
  std::vector<std::pair<std::uint32_t, Concept>> adds;
  std::uint32_t merge_from = kNone;
  std::uint32_t merge_into = kNone;
};

enum class Status : std::uint8_t { Done, Choice, Clash, Error, Progress, Nothing };

bool contains_sorted(const std::vector<Role>& v, Role r) { return std::binary_search(v.begin(), v.end(), r); }

class Engine {
 public:
  Engine(const Kb& kb, const Limits& lim) : kb_(kb), lim_(lim), oracle_(make_data_oracle(kb)) {}

  TableauOutcome run(const std::vector<Concept>& root, bool with_abox, ModelInfo* info) {
    init(root, with_abox);
    while (true) {
      Status st = s_.clash ? Status::Clash : expand();
      if (st == Status::Error) return std::unexpected(*error_);
      if (st == Status::Clash) {
        if (!backtrack()) return false;
        continue;
      }
      if (st == Status::Choice) {
        if (frames_.size() >= lim_.branch_depth) {
          set_refusal_reason("disjunction depth");
          return std::unexpected(budget());
        }
        if (!chose_) {
          chose_ = true;
          if (test_root_ != kNone && find(test_root_) == test_root_) prefix_ = node(test_root_).label.size();
        }
        s_.compact();
        Frame f{s_, std::move(alts_), 1};
        apply_alt(f.alts[0]);
        if (f.alts.size() > 1) frames_.push_back(std::move(f));
        continue;
      }
      // Done: a complete, clash-free graph.
      if (info != nullptr && test_root_ != kNone) {
        const std::uint32_t r = find(test_root_);
        info->root_label = node(r).label;
        info->deterministic = !chose_;
        info->definite_prefix = !chose_ ? info->root_label.size() : (r == test_root_ ? prefix_ : 0);
      }
      return true;
    }
  }

 private:
  struct Frame {
    State saved;
    std::vector<Alt> alts;
    std::size_t next;
  };

  const Kb& kb_;
  Limits lim_;
  std::unique_ptr<DataOracle> oracle_;
  State s_;
  std::vector<Frame> frames_;
  std::vector<Alt> alts_;
  std::optional<TableauError> error_;
  std::uint64_t expansions_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t stall_ = 0;
  std::uint32_t test_root_ = kNone;
  bool chose_ = false;
  std::size_t prefix_ = 0;

  TableauError budget() const { return TableauError::budget(lim_.expansions); }
  void fail(const char* reason = "expansion budget") {
    if (!error_) {
      error_ = budget();
      set_refusal_reason(reason);
    }
  }

  const Node& node(std::uint32_t x) const { return *s_.nodes[x]; }
  Node& mut(std::uint32_t x) {
    auto& p = s_.nodes[x];
    if (p.use_count() > 1) p = std::make_shared<Node>(*p);
    return *p;
  }
  std::uint32_t find(std::uint32_t x) const {
    while (s_.nodes[x]->merged != kNone) x = s_.nodes[x]->merged;
    return x;
  }
  bool active(std::uint32_t x) const {
    const Node& n = node(x);
    return n.merged == kNone && !n.pruned;
  }
  bool has(std::uint32_t x, Concept c) const { return c == kTop || node(x).has.contains(c); }
  const CNode& cn(Concept c) const { return kb_.nodes[c]; }

  // ---------------------------------------------------------------- setup
  std::uint32_t new_node(std::uint32_t parent, bool root) {
    const auto id = static_cast<std::uint32_t>(s_.nodes.size());
    auto n = std::make_shared<Node>();
    n->parent = parent;
    n->root = root;
    s_.nodes.push_back(std::move(n));
    ++s_.live;
    if (s_.live > lim_.worlds) fail("world cap");
    for (Concept g : kb_.global) push_add(id, g);
    for (Concept g : s_.global_extra) push_add(id, g);
    return id;
  }

  void init(const std::vector<Concept>& root, bool with_abox) {
    if (with_abox) {
      for (EntityId i : kb_.individuals) {
        const std::uint32_t x = new_node(kNone, true);
        mut(x).individual = i;
        s_.nominal_node[i] = x;
      }
      for (EntityId i : kb_.individuals) {
        const std::uint32_t x = s_.nominal_node[i];
        add(x, kb_.index.at(CNode{CK::Nominal, i, 0, 0, {}}));
        for (Concept c : kb_.named_only) push_add(x, c);
      }
      for (const auto& [a, c] : kb_.class_assertions) push_add(s_.nominal_node[a], c);
      for (const auto& ra : kb_.role_assertions) add_edge(find(s_.nominal_node[ra.a]), ra.r, find(s_.nominal_node[ra.b]));
      for (const auto& [a, b] : kb_.different) {
        const std::uint32_t x = find(s_.nominal_node[a]);
        const std::uint32_t y = find(s_.nominal_node[b]);
        if (x == y) s_.clash = true;
        mut(x).distinct.push_back(y);
        mut(y).distinct.push_back(x);
      }
      for (const auto& [a, b] : kb_.same) {
        const std::uint32_t x = find(s_.nominal_node[a]);
        const std::uint32_t y = find(s_.nominal_node[b]);
        if (x != y) merge(std::max(x, y), std::min(x, y));
      }
    }
    if (!root.empty()) {
      test_root_ = new_node(kNone, true);
      for (Concept c : root) push_add(test_root_, c);
    } else if (!with_abox || kb_.individuals.empty()) {
      new_node(kNone, true);  // the domain is never empty
    }
  }

  // ---------------------------------------------------------------- labels
  void push_add(std::uint32_t x, Concept c) {
    if (c == kTop) return;
    s_.det.push_back({x, c, Op::Add});
  }

  void mark_dirty(std::uint32_t x) {
    if (node(x).atmost > 0) s_.dirty.push_back(x);
  }

  void add(std::uint32_t x, Concept c) {
    x = find(x);
    if (node(x).pruned || s_.clash) return;
    if (c == kTop) return;
    if (c == kBottom) {
      s_.clash = true;
      return;
    }
    if (node(x).has.contains(c)) return;
    if (kb_.neg[c] != c && node(x).has.contains(kb_.neg[c])) {
      s_.clash = true;
      return;
    }
    ++expansions_;
    if (expansions_ >= lim_.expansions) fail();
    Node& n = mut(x);
    n.label.push_back(c);
    n.has.insert(c);
    n.hash += mix(c);
    const CNode& k = cn(c);
    switch (k.kind) {
      case CK::And:
        for (Concept op : k.ops) push_add(x, op);
        break;
      case CK::Or: s_.nondet.push_back({x, c, Op::Add}); break;
      case CK::Some:
      case CK::AtLeast: s_.gen.push_back({x, c, Op::Add}); break;
      case CK::All:
      case CK::AllAuto:
        n.alls.push_back(c);
        s_.det.push_back({x, c, Op::Process});
        break;
      case CK::AtMost:
        if (k.a < kb_.role_count && kb_.universal[k.a]) fail("maximum over the top property");
        ++n.atmost;
        s_.dirty.push_back(x);
        break;
      case CK::Nominal:
      case CK::Self: s_.det.push_back({x, c, Op::Process}); break;
      case CK::NotSelf:
        if (const EdgeRec* e = n.edge_to(x); e && contains_sorted(e->roles, k.a)) s_.clash = true;
        break;
      case CK::DataSome:
      case CK::DataMin:
      case CK::DataAll:
      case CK::DataMax:
        n.data.push_back(c);
        if ((k.kind == CK::DataSome || k.kind == CK::DataMin) && k.a < kb_.data_supers.size()) {
          for (EntityId p : kb_.data_supers[k.a]) {
            if (auto it = kb_.data_domain.find(p); it != kb_.data_domain.end())
              for (Concept d : it->second) push_add(x, d);
          }
        }
        break;
      default: break;
    }
    for (Concept t : kb_.told[c]) push_add(x, t);
    for (const auto& e : node(x).edges) mark_dirty(e.to);
  }

  // ---------------------------------------------------------------- edges
  void propagate_all(std::uint32_t x, Concept c, std::uint32_t y, const std::vector<Role>& roles) {
    const CNode& k = cn(c);
    if (k.kind == CK::All) {
      if (contains_sorted(roles, k.a)) push_add(y, k.b);
      return;
    }
    const Automaton& aut = kb_.automata[k.a];
    for (const auto& [r, q2] : aut.moves[k.n]) {
      if (r != kNone && contains_sorted(roles, r)) push_add(y, auto_concept(k.a, q2, k.b));
    }
    (void)x;
  }

  Concept auto_concept(std::uint32_t aut, std::uint32_t q, Concept filler) const {
    return kb_.index.at(CNode{CK::AllAuto, aut, filler, q, {}});
  }

  void add_edge(std::uint32_t x, Role r, std::uint32_t y) {
    if (s_.clash) return;
    if (r >= kb_.role_count) {
      fail();
      return;
    }
    if (kb_.universal[r]) return;
    if (kb_.empty_role[r]) {
      s_.clash = true;
      return;
    }
    std::vector<Role> fresh;
    {
      const EdgeRec* e = node(x).edge_to(y);
      for (Role s : kb_.supers[r]) {
        if (!e || !contains_sorted(e->roles, s)) fresh.push_back(s);
      }
    }
    if (fresh.empty()) return;
    auto insert_roles = [&](std::uint32_t a, std::uint32_t b, bool inverse) {
      Node& n = mut(a);
      EdgeRec* e = nullptr;
      for (auto& ed : n.edges)
        if (ed.to == b) e = &ed;
      if (e == nullptr) {
        n.edges.push_back({b, {}});
        e = &n.edges.back();
      }
      for (Role s : fresh) e->roles.push_back(inverse ? inv(s) : s);
      if (a == b) {
        for (Role s : fresh) e->roles.push_back(inverse ? s : inv(s));
      }
      std::sort(e->roles.begin(), e->roles.end());
      e->roles.erase(std::unique(e->roles.begin(), e->roles.end()), e->roles.end());
    };
    insert_roles(x, y, false);
    if (x != y) insert_roles(y, x, true);
    std::vector<Role> fresh_inv;
    for (Role s : fresh) fresh_inv.push_back(inv(s));
    std::sort(fresh.begin(), fresh.end());
    std::sort(fresh_inv.begin(), fresh_inv.end());
    if (x == y) {
      fresh.insert(fresh.end(), fresh_inv.begin(), fresh_inv.end());
      std::sort(fresh.begin(), fresh.end());
      fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
      fresh_inv = fresh;
    }
    const std::vector<Role> all_roles = node(x).edge_to(y)->roles;
    for (Role s : fresh) {
      for (Role t : kb_.disjoint_with[s]) {
        if (contains_sorted(all_roles, t)) {
          s_.clash = true;
          return;
        }
      }
    }
    if (x == y) {
      for (Role s : fresh) {
        auto it = kb_.index.find(CNode{CK::NotSelf, s, 0, 0, {}});
        if (it != kb_.index.end() && node(x).has.contains(it->second)) {
          s_.clash = true;
          return;
        }
      }
    }
    const std::vector<Concept> xs = node(x).alls;
    for (Concept c : xs) propagate_all(x, c, y, fresh);
    const std::vector<Concept> ys = node(y).alls;
    for (Concept c : ys) propagate_all(y, c, x, fresh_inv);
    mark_dirty(x);
    mark_dirty(y);
  }

  bool is_distinct(std::uint32_t a, std::uint32_t b) const {
    for (std::uint32_t d : node(a).distinct)
      if (find(d) == b) return true;
    return false;
  }

  void remove_edge_to(std::uint32_t z, std::uint32_t y) {
    Node& n = mut(z);
    n.edges.erase(std::remove_if(n.edges.begin(), n.edges.end(), [&](const EdgeRec& e) { return e.to == y; }),
                  n.edges.end());
  }

  void prune(std::uint32_t start) {
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
      const std::uint32_t z = stack.back();
      stack.pop_back();
      if (node(z).pruned || node(z).merged != kNone) continue;
      Node& n = mut(z);
      n.pruned = true;
      --s_.live;
      const std::vector<EdgeRec> edges = std::move(n.edges);
      mut(z).edges.clear();
      for (const auto& e : edges) {
        if (e.to == z) continue;
        remove_edge_to(e.to, z);
        if (node(e.to).parent == z) stack.push_back(e.to);
        mark_dirty(e.to);
      }
    }
  }

  // y disappears into x.
  void merge(std::uint32_t y, std::uint32_t x) {
    x = find(x);
    y = find(y);
    if (x == y || s_.clash) return;
    if (is_distinct(x, y) || is_distinct(y, x)) {
      s_.clash = true;
      return;
    }
    const Node ycopy = node(y);
    {
      Node& yn = mut(y);
      yn.merged = x;
      yn.edges.clear();
    }
    --s_.live;
    {
      Node& xn = mut(x);
      xn.distinct.insert(xn.distinct.end(), ycopy.distinct.begin(), ycopy.distinct.end());
      if (ycopy.root) xn.root = true;
      if (xn.individual == kNone) xn.individual = ycopy.individual;
    }
    for (const auto& e : ycopy.edges) {
      const std::uint32_t z = e.to;
      if (z == y) {
        for (Role r : e.roles) add_edge(x, r, x);
        continue;
      }
      remove_edge_to(z, y);
      if (node(z).parent == y) {
        if (!ycopy.root) {
          prune(z);
          continue;
        }
        mut(z).parent = x;
      }
      const std::uint32_t target = z == y ? x : z;
      for (Role r : e.roles) add_edge(x, r, target);
    }
    for (Concept c : ycopy.label) add(x, c);
    mark_dirty(x);
  }

  // ---------------------------------------------------------------- blocking
  bool blockable(std::uint32_t v) const {
    const Node& n = node(v);
    return !n.root && n.parent != kNone;
  }
  bool same_label(std::uint32_t a, std::uint32_t b) const {
    const Node& x = node(a);
    const Node& y = node(b);
    if (x.hash != y.hash || x.label.size() != y.label.size()) return false;
    for (Concept c : x.label)
      if (!y.has.contains(c)) return false;
    return true;
  }
  bool directly_blocked(std::uint32_t v) const {
    const std::uint32_t vp = node(v).parent;
    if (!blockable(vp)) return false;
    const EdgeRec* ev = node(vp).edge_to(v);
    for (std::uint32_t w = node(vp).parent; w != kNone && blockable(w); w = node(w).parent) {
      const std::uint32_t wp = node(w).parent;
      if (!blockable(wp)) break;
      if (!same_label(v, w) || !same_label(vp, wp)) continue;
      const EdgeRec* ew = node(wp).edge_to(w);
      if (ev && ew && ev->roles == ew->roles) return true;
    }
    return false;
  }
  bool blocked(std::uint32_t v) const {
    for (std::uint32_t u = v; u != kNone && blockable(u); u = node(u).parent)
      if (directly_blocked(u)) return true;
    return false;
  }
  bool indirectly_blocked(std::uint32_t v) const {
    if (!blockable(v)) return false;
    return blocked(node(v).parent);
  }

  // ---------------------------------------------------------------- rules
  void process(const Item& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned) return;
    const CNode& k = cn(it.c);
    switch (k.kind) {
      case CK::All: {
        if (k.a < kb_.role_count && kb_.universal[k.a]) {
          s_.global_extra.push_back(k.b);
          for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
            if (active(z)) push_add(z, k.b);
          return;
        }
        const std::vector<EdgeRec> edges = node(x).edges;
        for (const auto& e : edges)
          if (contains_sorted(e.roles, k.a)) push_add(e.to, k.b);
        return;
      }
      case CK::AllAuto: {
        const Automaton& aut = kb_.automata[k.a];
        if (aut.final_state[k.n]) push_add(x, k.b);
        const std::vector<EdgeRec> edges = node(x).edges;
        for (const auto& [r, q2] : aut.moves[k.n]) {
          const Concept next = auto_concept(k.a, q2, k.b);
          if (r == kNone) {
            push_add(x, next);
            continue;
          }
          for (const auto& e : edges)
            if (contains_sorted(e.roles, r)) push_add(e.to, next);
        }
        return;
      }
      case CK::Nominal: {
        auto itn = s_.nominal_node.find(k.a);
        if (itn == s_.nominal_node.end()) {
          s_.nominal_node[k.a] = x;
          mut(x).root = true;
          return;
        }
        const std::uint32_t t = find(itn->second);
        if (t == x) return;
        const bool xr = node(x).root, tr = node(t).root;
        if (xr && !tr) merge(t, x);
        else if (tr && !xr) merge(x, t);
        else merge(std::max(x, t), std::min(x, t));
        return;
      }
      case CK::Self: add_edge(x, k.a, x); return;
      default: return;
    }
  }

  bool some_satisfied(std::uint32_t x, const CNode& k) const {
    if (k.a < kb_.role_count && kb_.universal[k.a]) {
      for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
        if (active(z) && has(z, k.b)) return true;
      return false;
    }
    for (const auto& e : node(x).edges)
      if (contains_sorted(e.roles, k.a) && has(e.to, k.b)) return true;
    return false;
  }

  bool at_least_satisfied(std::uint32_t x, const CNode& k) const {
    std::vector<std::uint32_t> chosen;
    auto consider = [&](std::uint32_t y) {
      if (!has(y, k.b)) return;
      for (std::uint32_t z : chosen)
        if (z == y || !is_distinct(y, z)) return;
      chosen.push_back(y);
    };
    if (k.a < kb_.role_count && kb_.universal[k.a]) {
      for (std::uint32_t z = 0; z < s_.nodes.size() && chosen.size() < k.n; ++z)
        if (active(z)) consider(z);
    } else {
      for (const auto& e : node(x).edges) {
        if (chosen.size() >= k.n) break;
        if (contains_sorted(e.roles, k.a)) consider(e.to);
      }
    }
    return chosen.size() >= k.n;
  }

  // Some / AtLeast at a world that is not blocked.
  void generate(const Item& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned || !has(x, it.c)) return;
    const CNode k = cn(it.c);
    if (k.kind == CK::Some ? some_satisfied(x, k) : at_least_satisfied(x, k)) return;
    if (blocked(x)) {
      s_.deferred.push_back(it);
      return;
    }
    const bool universal = k.a < kb_.role_count && kb_.universal[k.a];
    if (k.kind == CK::Some) {
      if (!universal && cn(k.b).kind == CK::Nominal) {
        if (auto itn = s_.nominal_node.find(cn(k.b).a); itn != s_.nominal_node.end()) {
          add_edge(x, k.a, find(itn->second));
          return;
        }
      }
      const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
      if (!universal) add_edge(x, k.a, y);
      push_add(y, k.b);
      return;
    }
    std::vector<std::uint32_t> made;
    for (std::uint32_t i = 0; i < k.n && !error_; ++i) {
      const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
      for (std::uint32_t z : made) {
        mut(y).distinct.push_back(z);
        mut(z).distinct.push_back(y);
      }
      made.push_back(y);
      if (!universal) add_edge(x, k.a, y);
      push_add(y, k.b);
    }
  }

  Status apply_or(const Item& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned || !has(x, it.c)) return Status::Nothing;
    const CNode& k = cn(it.c);
    for (Concept op : k.ops)
      if (has(x, op)) return Status::Nothing;
    if (blocked(x)) {
      s_.deferred.push_back(it);
      return Status::Nothing;
    }
    std::vector<Concept> open;
    for (Concept op : k.ops)
      if (!has(x, kb_.neg[op])) open.push_back(op);
    if (open.empty()) {
      s_.clash = true;
      return Status::Clash;
    }
    if (open.size() == 1) {
      add(x, open[0]);
      return Status::Progress;
    }
    // Semantic branching: the i-th branch also denies the earlier disjuncts.
    alts_.clear();
    for (std::size_t i = 0; i < open.size(); ++i) {
      Alt a;
      a.adds.push_back({x, open[i]});
      for (std::size_t j = 0; j < i; ++j) a.adds.push_back({x, kb_.neg[open[j]]});
      alts_.push_back(std::move(a));
    }
    return Status::Choice;
  }

  std::vector<std::uint32_t> neighbours(std::uint32_t x, Role r) const {
    std::vector<std::uint32_t> out;
    for (const auto& e : node(x).edges)
      if (contains_sorted(e.roles, r)) out.push_back(e.to);
    return out;
  }

  Status check_atmost(std::uint32_t x) {
    x = find(x);
    if (!active(x) || node(x).atmost == 0) return Status::Nothing;
    if (indirectly_blocked(x)) return Status::Nothing;  // re-examined in the final pass
    const std::vector<Concept> label = node(x).label;
    for (Concept c : label) {
      const CNode& k = cn(c);
      if (k.kind != CK::AtMost) continue;
      const std::vector<std::uint32_t> nb = neighbours(x, k.a);
      if (k.b != kTop) {
        for (std::uint32_t y : nb) {
          if (!has(y, k.b) && !has(y, kb_.neg[k.b])) {
            alts_.clear();
            alts_.push_back(Alt{{{y, k.b}}, kNone, kNone});
            alts_.push_back(Alt{{{y, kb_.neg[k.b]}}, kNone, kNone});
            return Status::Choice;
          }
        }
      }
      std::vector<std::uint32_t> sel;
      for (std::uint32_t y : nb)
        if (has(y, k.b)) sel.push_back(y);
      if (sel.size() <= k.n) continue;
      if (node(x).root) {
        for (std::uint32_t y : sel) {
          // A blockable world pointing at a nominal world under a maximum
          // needs new nominals to terminate; not decided here.
          if (blockable(y) && node(y).parent != x) {
            fail("maximum at a nominal reached from a blockable world");
            return Status::Error;
          }
        }
      }
      alts_.clear();
      const std::uint32_t xp = node(x).parent;
      for (std::size_t i = 0; i < sel.size(); ++i) {
        for (std::size_t j = i + 1; j < sel.size(); ++j) {
          std::uint32_t a = sel[i], b = sel[j];
          if (is_distinct(a, b)) continue;
          std::uint32_t from, into;
          if (node(b).root && !node(a).root) { from = a; into = b; }
          else if (node(a).root && !node(b).root) { from = b; into = a; }
          else if (b == xp) { from = a; into = b; }
          else if (a == xp) { from = b; into = a; }
          else { from = std::max(a, b); into = std::min(a, b); }
          alts_.push_back(Alt{{}, from, into});
        }
      }
      if (alts_.empty()) {
        s_.clash = true;
        return Status::Clash;
      }
      if (alts_.size() == 1) {
        apply_alt(alts_[0]);
        alts_.clear();
        return Status::Progress;
      }
      return Status::Choice;
    }
    return Status::Nothing;
  }

  void apply_alt(const Alt& a) {
    if (a.merge_from != kNone) merge(a.merge_from, a.merge_into);
    for (const auto& [x, c] : a.adds) add(x, c);
  }

  bool backtrack() {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next >= f.alts.size()) {
        frames_.pop_back();
        continue;
      }
      const Alt alt = f.alts[f.next++];
      if (f.next >= f.alts.size()) {
        s_ = std::move(f.saved);
        frames_.pop_back();
      } else {
        s_ = f.saved;
      }
      apply_alt(alt);
      return true;
    }
    return false;
  }

  // ---------------------------------------------------------------- loop
  Status expand() {
    while (true) {
      if (error_) return Status::Error;
      if (s_.clash) return Status::Clash;
      if ((++steps_ & 255u) == 0 && core::is_cancelled()) {
        fail("cancelled");
        return Status::Error;
      }
      if (s_.det_head < s_.det.size()) {
        const Item it = s_.det[s_.det_head++];
        if (s_.det_head > 4096 && s_.det_head * 2 > s_.det.size()) {
          s_.det.erase(s_.det.begin(), s_.det.begin() + static_cast<std::ptrdiff_t>(s_.det_head));
          s_.det_head = 0;
        }
        if (it.op == Op::Add) add(it.node, it.c);
        else process(it);
        continue;
      }
      if (!s_.dirty.empty()) {
        const std::uint32_t x = s_.dirty.back();
        s_.dirty.pop_back();
        const Status st = check_atmost(x);
        if (st == Status::Choice || st == Status::Error || st == Status::Clash) return st;
        continue;
      }
      if (!s_.nondet.empty()) {
        const Item it = s_.nondet.back();
        s_.nondet.pop_back();
        const Status st = apply_or(it);
        if (st == Status::Choice || st == Status::Clash) return st;
        continue;
      }
      if (s_.gen_head < s_.gen.size()) {
        const Item it = s_.gen[s_.gen_head++];
        generate(it);
        continue;
      }
      const Status st = final_checks();
      if (st == Status::Progress) continue;
      return st;
    }
  }

  // Everything queued is done: re-examine blocked work, verify that every
  // rule is satisfied, then the keys and the data values.
  Status final_checks() {
    bool progress = false;
    if (!s_.deferred.empty()) {
      std::vector<Item> keep;
      for (const Item& it : s_.deferred) {
        const std::uint32_t x = find(it.node);
        if (node(x).pruned) continue;
        if (blocked(x)) {
          keep.push_back(it);
          continue;
        }
        progress = true;
        if (++stall_ > static_cast<std::uint64_t>(lim_.stall) * 64 + lim_.expansions) fail("stall budget");
        if (cn(it.c).kind == CK::Or) s_.nondet.push_back(it);
        else s_.gen.push_back(it);
      }
      s_.deferred = std::move(keep);
      if (progress) return Status::Progress;
    }
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (!active(x)) continue;
      const bool is_blocked = blocked(x);
      const Node& n = node(x);
      for (Concept c : n.label) {
        const CNode& k = cn(c);
        for (Concept t : kb_.told[c])
          if (!has(x, t)) { push_add(x, t); progress = true; }
        switch (k.kind) {
          case CK::And:
            for (Concept op : k.ops)
              if (!has(x, op)) { push_add(x, op); progress = true; }
            break;
          case CK::Or:
            if (!is_blocked && std::none_of(k.ops.begin(), k.ops.end(), [&](Concept op) { return has(x, op); })) {
              s_.nondet.push_back({x, c, Op::Add});
              progress = true;
            }
            break;
          case CK::Some:
            if (!is_blocked && !some_satisfied(x, k)) { s_.gen.push_back({x, c, Op::Add}); progress = true; }
            break;
          case CK::AtLeast:
            if (!is_blocked && !at_least_satisfied(x, k)) { s_.gen.push_back({x, c, Op::Add}); progress = true; }
            break;
          case CK::All:
            if (k.a < kb_.role_count && kb_.universal[k.a]) {
              for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
                if (active(z) && !has(z, k.b)) { push_add(z, k.b); progress = true; }
              break;
            }
            for (const auto& e : n.edges)
              if (contains_sorted(e.roles, k.a) && !has(e.to, k.b)) { push_add(e.to, k.b); progress = true; }
            break;
          case CK::AllAuto: {
            const Automaton& aut = kb_.automata[k.a];
            if (aut.final_state[k.n] && !has(x, k.b)) { push_add(x, k.b); progress = true; }
            for (const auto& [r, q2] : aut.moves[k.n]) {
              const Concept next = auto_concept(k.a, q2, k.b);
              if (r == kNone) {
                if (!has(x, next)) { push_add(x, next); progress = true; }
                continue;
              }
              for (const auto& e : n.edges)
                if (contains_sorted(e.roles, r) && !has(e.to, next)) { push_add(e.to, next); progress = true; }
            }
            break;
          }
          case CK::Nominal: {
            auto itn = s_.nominal_node.find(k.a);
            if (itn != s_.nominal_node.end() && find(itn->second) != x) {
              s_.det.push_back({x, c, Op::Process});
              progress = true;
            }
            break;
          }
          case CK::Self: {
            const EdgeRec* e = n.edge_to(x);
            if (!e || !contains_sorted(e->roles, k.a)) { s_.det.push_back({x, c, Op::Process}); progress = true; }
            break;
          }
          default: break;
        }
      }
      for (Concept g : kb_.global)
        if (!has(x, g)) { push_add(x, g); progress = true; }
      for (Concept g : s_.global_extra)
        if (!has(x, g)) { push_add(x, g); progress = true; }
    }
    if (progress) return Status::Progress;
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (!active(x) || node(x).atmost == 0) continue;
      const Status st = check_atmost(x);
      if (st == Status::Choice || st == Status::Error || st == Status::Clash) return st;
      if (st == Status::Progress) return Status::Progress;
    }
    if (!kb_.keys.empty()) {
      const Status st = check_keys();
      if (st != Status::Nothing) return st;
    }
    if (kb_.has_data) {
      for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
        if (!active(x) || node(x).data.empty() || indirectly_blocked(x)) continue;
        const DataVerdict v = oracle_->check(kb_, node(x).data);
        if (v == DataVerdict::Clash) {
          s_.clash = true;
          return Status::Clash;
        }
        if (v == DataVerdict::Unknown) {
          fail("data values not decided");
          return Status::Error;
        }
      }
    }
    return Status::Done;
  }

  // Named individuals of a key's class that agree on every key property are one.
  Status check_keys() {
    std::vector<std::uint32_t> named;
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
      if (active(x) && node(x).individual != kNone) named.push_back(x);
    for (const auto& key : kb_.keys) {
      std::vector<std::uint32_t> members;
      for (std::uint32_t x : named)
        if (has(x, key.cls)) members.push_back(x);
      if (members.size() < 2) continue;
      if (!key.data_props.empty()) {
        fail("data keys");
        return Status::Error;
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
          const std::uint32_t a = members[i], b = members[j];
          bool all = true;
          for (Role p : key.object_props) {
            bool shared = false;
            for (const auto& e : node(a).edges) {
              if (!contains_sorted(e.roles, p) || node(e.to).individual == kNone) continue;
              const EdgeRec* eb = node(b).edge_to(e.to);
              if (eb && contains_sorted(eb->roles, p)) {
                shared = true;
                break;
              }
            }
            if (!shared) {
              all = false;
              break;
            }
          }
          if (all) {
            merge(std::max(a, b), std::min(a, b));
            return s_.clash ? Status::Clash : Status::Progress;
          }
        }
      }
    }
    return Status::Nothing;
  }
};

}  // namespace

TableauOutcome run_engine(const Kb& kb, const std::vector<Concept>& root, bool with_abox, const Limits& limits,
                          ModelInfo* info) {
  if (kb.unsupported) {
    set_refusal_reason(kb.unsupported_reason);
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  if (core::is_cancelled()) {
    set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  Engine engine(kb, limits);
  return engine.run(root, with_abox, info);
}

}  // namespace kavrendil::tableau::detail
