// AllDifferent and AllDisjointClasses lists of more than two members, kept
// as lists rather than as every pair (quadratic in a long list): a clash is
// two members under one representative, or one instance of two members.
// Equality joins move the lists' members with their classes. Also the
// reading of an RDF list's members, which every list-valued construct uses.
#include "rules/state.hpp"

namespace kavrendil::rules {

// Members of an RDF list, empty when the list is malformed or cyclic.
std::vector<Id> Engine::State::list(Id head) const {
  std::vector<Id> out;
  absl::flat_hash_set<Id> seen;
  Id node = head;
  while (node != kNil) {
    if (node == kNone || !seen.insert(node).second) return {};
    Id item = first_object(node, kFirst);
    if (item == kNone) return {};
    out.push_back(item);
    node = first_object(node, kRest);
  }
  return out;
}

void Engine::State::members_rules(Id x, Id head) {
  const std::vector<Id> members = list(head);
  Id predicate = kNone;
  if (has(x, kType, kAllDifferent)) predicate = kDifferentFrom;
  else if (has(x, kType, kAllDisjointClasses)) predicate = kDisjointWith;
  else if (has(x, kType, kAllDisjointProperties)) predicate = kPropertyDisjointWith;
  if (predicate == kNone) return;
  if (members.size() > 2 && predicate != kPropertyDisjointWith) {
    // Registered between rounds: the tables are not the chunks' to change.
    if (chunk_out != nullptr) chunk_out->lists.push_back({x, head});
    else register_list(x, head);
    return;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t j = i + 1; j < members.size(); ++j) emit(members[i], predicate, members[j]);
  }
}

void Engine::State::register_list(Id x, Id head) {
  if (has(x, kType, kAllDifferent)) register_different(x, head);
  if (has(x, kType, kAllDisjointClasses)) register_disjoint(x, head);
}

void Engine::State::register_disjoint(Id x, Id head) {
  if (!disjoint_list_keys.insert(pair_key(x, head)).second) return;
  const std::vector<Id> members = list(head);
  const auto index = static_cast<std::uint32_t>(disjoint_lists.size());
  DisjointList& added = disjoint_lists.emplace_back();
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    const Id r = find(members[i]);
    added.reps.push_back(r);
    auto& at = added.positions[r];
    if (at.empty()) disjoint_lists_of[r].push_back(index);
    at.push_back(i);
  }
  disjoint_instances_check(index);
}

// Every instance held of a member of list `index` against the list.
void Engine::State::disjoint_instances_check(std::uint32_t index) {
  std::vector<Id> classes;
  for (const auto& [r, at] : disjoint_lists[index].positions) classes.push_back(r);
  std::sort(classes.begin(), classes.end());
  for (Id c : classes) {
    for (Id x : subjects(kType, c)) disjoint_check(index, x, c);
  }
}

// cax-adc for x of class c (a representative): x in two members of the
// list, named in list order as the pairs would have been.
void Engine::State::disjoint_check(std::uint32_t index, Id x, Id c) {
  const DisjointList& l = disjoint_lists[index];
  auto own = l.positions.find(c);
  if (own == l.positions.end()) return;
  for (Id d : objects(x, kType)) {
    auto other = l.positions.find(d);
    if (other == l.positions.end()) continue;
    for (std::uint32_t i : own->second) {
      for (std::uint32_t j : other->second) {
        if (i != j) report_dw(x, l.reps[std::min(i, j)], l.reps[std::max(i, j)]);
      }
    }
  }
}

// The lists registered under `l`, taken out of `map`.
std::vector<std::uint32_t> Engine::State::take_lists(absl::flat_hash_map<Id, std::vector<std::uint32_t>>& map, Id l) {
  auto it = map.find(l);
  if (it == map.end()) return {};
  std::vector<std::uint32_t> moved = std::move(it->second);
  map.erase(it);
  return moved;
}

void Engine::State::move_disjoint_lists(Id w, Id l) {
  for (std::uint32_t index : take_lists(disjoint_lists_of, l)) {
    DisjointList& list = disjoint_lists[index];
    auto from = list.positions.find(l);
    std::vector<std::uint32_t> at = std::move(from->second);
    list.positions.erase(from);
    for (std::uint32_t i : at) list.reps[i] = w;
    auto& into = list.positions[w];
    if (into.empty()) disjoint_lists_of[w].push_back(index);
    into.insert(into.end(), at.begin(), at.end());
    // Instances of the winner may now be in two members.
    for (Id x : subjects(kType, w)) disjoint_check(index, x, w);
  }
}

void Engine::State::register_different(Id x, Id head) {
  if (!different_list_keys.insert(pair_key(x, head)).second) return;
  const std::vector<Id> members = list(head);
  const auto index = static_cast<std::uint32_t>(different_lists.size());
  different_lists.emplace_back();
  for (Id m : members) join_different(index, find(m), m);
}

// Member m of list `index` now stands under representative r.
void Engine::State::join_different(std::uint32_t index, Id r, Id m) {
  auto [it, fresh] = different_lists[index].try_emplace(r, m);
  if (fresh) {
    different_lists_of[r].push_back(index);
    return;
  }
  // A list read after a join holds representatives: name another term of
  // the class where there is one.
  Id other = m;
  if (other == it->second) {
    for (Id t : class_of(r)) {
      if (t != m) {
        other = t;
        break;
      }
    }
  }
  report_different(it->second, other);
}

// The lists with a member under the loser of a join answer for the winner.
void Engine::State::move_different_lists(Id w, Id l) {
  for (std::uint32_t index : take_lists(different_lists_of, l)) {
    auto& table = different_lists[index];
    auto member = table.find(l);
    const Id m = member->second;
    table.erase(member);
    join_different(index, w, m);
  }
}

}  // namespace kavrendil::rules
