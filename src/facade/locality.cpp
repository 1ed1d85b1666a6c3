#include "facade/locality.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>

#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "dl/classify.hpp"
#include "profile/profile.hpp"

namespace kavrendil::facade {
namespace {

using core::CeId;
using core::ClassExpr;
using core::CoreAxiom;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::EntityId;

// When an axiom is non-local: a list of alternatives, each a set of symbols
// that must all be in the signature. No alternative: never (the axiom always
// holds once its symbols are empty); an empty alternative: always.
// Every simplification below only weakens a condition (drops a symbol, or
// says "always"), so the module can only grow: a larger set closed the same
// way is still a module.
using Alt = std::vector<EntityId>;
using Alts = std::vector<Alt>;
constexpr std::size_t kMaxAlternatives = 16;
constexpr int kMaxDepth = 64;
// Disjointness of more members is taken as non-local once any member is.
constexpr std::size_t kPairwiseMembers = 8;

Alts always() { return Alts{Alt{}}; }

Alts with_symbol(EntityId symbol, Alts alts) {
  for (Alt& a : alts) a.push_back(symbol);
  return alts;
}

Alts product(const Alts& x, const Alts& y) {
  Alts out;
  for (const Alt& a : x) {
    for (const Alt& b : y) {
      Alt c = a;
      c.insert(c.end(), b.begin(), b.end());
      out.push_back(std::move(c));
    }
  }
  return out;
}

Alts either(Alts x, const Alts& y) {
  x.insert(x.end(), y.begin(), y.end());
  if (x.size() > kMaxAlternatives) return always();
  return x;
}

// Both conditions; too many alternatives keep the first alone (a weaker
// condition).
Alts both(Alts x, const Alts& y) {
  Alts out = product(x, y);
  return out.size() <= kMaxAlternatives ? out : x;
}

Alts pairwise(const std::vector<Alts>& members) {
  if (members.size() > kPairwiseMembers) {
    Alts out;
    for (const Alts& m : members) out = either(std::move(out), m);
    return out;
  }
  Alts out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t j = i + 1; j < members.size(); ++j) out = either(std::move(out), product(members[i], members[j]));
  }
  return out;
}

struct Reader {
  const core::DlStore& store;
  std::optional<EntityId> thing;
  std::optional<EntityId> nothing;
  bool dangling = false;

  Alts atom(EntityId cls) const {
    if (thing && cls == *thing) return always();
    if (nothing && cls == *nothing) return {};
    return Alts{Alt{cls}};
  }

  // When the expression is not empty once the symbols outside the
  // signature are.
  Alts not_bottom(CeId c, int depth) {
    if (c >= store.expressions.size()) {
      dangling = true;
      return always();
    }
    if (depth > kMaxDepth) return always();
    using E = ClassExpr;
    const E& e = store.expressions[c];
    auto filled = [&](EntityId property, std::optional<CeId> filler) -> Alts {
      if (!filler) return Alts{Alt{property}};
      return with_symbol(property, not_bottom(*filler, depth + 1));
    };
    switch (e.kind()) {
      case E::Kind::Top: return always();
      case E::Kind::Bottom: return {};
      case E::Kind::Atomic: return atom(e.as<E::Atomic>().cls);
      case E::Kind::Not: return not_top(e.as<E::Not>().operand, depth + 1);
      case E::Kind::And: {
        Alts out = always();
        for (CeId op : e.as<E::And>().operands) {
          Alts next = product(out, not_bottom(op, depth + 1));
          if (next.empty()) return {};
          // Too many alternatives: leave this conjunct's symbols out.
          if (next.size() <= kMaxAlternatives) out = std::move(next);
        }
        return out;
      }
      case E::Kind::Or: {
        Alts out;
        for (CeId op : e.as<E::Or>().operands) out = either(std::move(out), not_bottom(op, depth + 1));
        return out;
      }
      case E::Kind::Some: return filled(e.as<E::Some>().property.id, e.as<E::Some>().filler);
      case E::Kind::All: return always();
      case E::Kind::OneOf: return e.as<E::OneOf>().individuals.empty() ? Alts{} : always();
      case E::Kind::HasValue: return Alts{Alt{e.as<E::HasValue>().property.id}};
      case E::Kind::HasSelf: return Alts{Alt{e.as<E::HasSelf>().property}};
      case E::Kind::MinCardinality: {
        const auto& m = e.as<E::MinCardinality>();
        return m.n == 0 ? always() : filled(m.property.id, m.filler);
      }
      case E::Kind::MaxCardinality: return always();
      case E::Kind::ExactCardinality: {
        const auto& m = e.as<E::ExactCardinality>();
        return m.n == 0 ? always() : filled(m.property.id, m.filler);
      }
      case E::Kind::DataSome: return Alts{Alt{e.as<E::DataSome>().property}};
      case E::Kind::DataHasValue: return Alts{Alt{e.as<E::DataHasValue>().property}};
      case E::Kind::DataAll: return always();
      case E::Kind::DataMaxCardinality: return always();
      case E::Kind::DataMinCardinality: {
        const auto& m = e.as<E::DataMinCardinality>();
        return m.n == 0 ? always() : Alts{Alt{m.property}};
      }
      case E::Kind::DataExactCardinality: {
        const auto& m = e.as<E::DataExactCardinality>();
        return m.n == 0 ? always() : Alts{Alt{m.property}};
      }
    }
    return always();
  }

  // When the expression is not everything once the symbols outside the
  // signature are empty: a universal or a maximum over an empty property,
  // a complement of an empty class, a union with such a member are
  // everything, so an axiom with one on its right holds whatever its left.
  Alts not_top(CeId c, int depth) {
    if (c >= store.expressions.size()) {
      dangling = true;
      return always();
    }
    if (depth > kMaxDepth) return always();
    using E = ClassExpr;
    const E& e = store.expressions[c];
    auto at_most = [&](EntityId property, std::optional<CeId> filler) -> Alts {
      if (!filler) return Alts{Alt{property}};
      return with_symbol(property, not_bottom(*filler, depth + 1));
    };
    switch (e.kind()) {
      case E::Kind::Top: return {};
      case E::Kind::Atomic: return thing && e.as<E::Atomic>().cls == *thing ? Alts{} : always();
      case E::Kind::Not: return not_bottom(e.as<E::Not>().operand, depth + 1);
      case E::Kind::And: {
        Alts out;
        for (CeId op : e.as<E::And>().operands) out = either(std::move(out), not_top(op, depth + 1));
        return out;
      }
      case E::Kind::Or: {
        Alts out = always();
        for (CeId op : e.as<E::Or>().operands) {
          Alts next = product(out, not_top(op, depth + 1));
          if (next.empty()) return {};
          // Too many alternatives: leave this member's symbols out.
          if (next.size() <= kMaxAlternatives) out = std::move(next);
        }
        return out;
      }
      case E::Kind::All: return with_symbol(e.as<E::All>().property.id, not_top(e.as<E::All>().filler, depth + 1));
      case E::Kind::MaxCardinality: return at_most(e.as<E::MaxCardinality>().property.id, e.as<E::MaxCardinality>().filler);
      case E::Kind::MinCardinality: return e.as<E::MinCardinality>().n == 0 ? Alts{} : always();
      case E::Kind::ExactCardinality: {
        const auto& m = e.as<E::ExactCardinality>();
        return m.n == 0 ? at_most(m.property.id, m.filler) : always();
      }
      case E::Kind::DataAll: return Alts{Alt{e.as<E::DataAll>().property}};
      case E::Kind::DataMaxCardinality: return Alts{Alt{e.as<E::DataMaxCardinality>().property}};
      case E::Kind::DataMinCardinality: return e.as<E::DataMinCardinality>().n == 0 ? Alts{} : always();
      case E::Kind::DataExactCardinality: {
        const auto& m = e.as<E::DataExactCardinality>();
        return m.n == 0 ? Alts{Alt{m.property}} : always();
      }
      default: return always();
    }
  }

  // Marks the classes with an occurrence of negative polarity in the
  // expression (under a complement, in a maximum's filler, on a left side,
  // ...), the expression itself read positively when `positive`.
  void mark_negative(CeId root, bool positive, std::vector<std::uint8_t>& negative,
                     absl::flat_hash_set<std::uint64_t>& seen) {
    std::vector<std::pair<CeId, bool>> stack{{root, positive}};
    while (!stack.empty()) {
      const auto [c, pos] = stack.back();
      stack.pop_back();
      if (!seen.insert((std::uint64_t{c} << 1) | (pos ? 1 : 0)).second) continue;
      if (c >= store.expressions.size()) {
        dangling = true;
        continue;
      }
      using E = ClassExpr;
      store.expressions[c].visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::Atomic>) {
          if (!pos && x.cls < negative.size()) negative[x.cls] = 1;
        } else if constexpr (std::is_same_v<T, E::Not>) {
          stack.emplace_back(x.operand, !pos);
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          for (CeId op : x.operands) stack.emplace_back(op, pos);
        } else if constexpr (std::is_same_v<T, E::Some> || std::is_same_v<T, E::All>) {
          stack.emplace_back(x.filler, pos);
        } else if constexpr (std::is_same_v<T, E::MinCardinality>) {
          if (x.filler) stack.emplace_back(*x.filler, pos);
        } else if constexpr (std::is_same_v<T, E::MaxCardinality>) {
          if (x.filler) stack.emplace_back(*x.filler, !pos);
        } else if constexpr (std::is_same_v<T, E::ExactCardinality>) {
          if (x.filler) {
            stack.emplace_back(*x.filler, pos);
            stack.emplace_back(*x.filler, !pos);
          }
        }
      });
    }
  }

  // Whether the expression is everything whenever every class of `free`
  // but at most one is: a union of two such classes (or of one such
  // union), a universal of one, a conjunction of them.
  bool everything_but_one(CeId c, const std::vector<std::uint8_t>& free, int depth) const {
    if (c >= store.expressions.size() || depth > kMaxDepth) return false;
    using E = ClassExpr;
    const E& e = store.expressions[c];
    if (e.is<E::Top>()) return true;
    if (const auto* a = e.get_if<E::Atomic>()) return thing && a->cls == *thing;
    if (const auto* all = e.get_if<E::All>()) return everything_but_one(all->filler, free, depth + 1);
    if (const auto* both = e.get_if<E::And>()) {
      return std::ranges::all_of(both->operands, [&](CeId op) { return everything_but_one(op, free, depth + 1); });
    }
    if (const auto* any = e.get_if<E::Or>()) {
      std::optional<EntityId> first;
      for (CeId op : any->operands) {
        if (everything_but_one(op, free, depth + 1)) return true;
        if (op >= store.expressions.size()) continue;
        const auto* a = store.expressions[op].get_if<E::Atomic>();
        if (a == nullptr || a->cls >= free.size() || !free[a->cls]) continue;
        if (first && *first != a->cls) return true;
        first = a->cls;
      }
    }
    return false;
  }

  // Every class, property and datatype the expression names (individuals
  // play no part in locality); `classes` gets the class names.
  void signature(CeId root, std::vector<EntityId>& sig, std::vector<EntityId>& classes) {
    absl::flat_hash_set<CeId> seen;
    absl::flat_hash_set<DeId> seen_data;
    std::vector<CeId> stack{root};
    std::vector<DeId> data;
    while (!stack.empty()) {
      const CeId c = stack.back();
      stack.pop_back();
      if (!seen.insert(c).second) continue;
      if (c >= store.expressions.size()) {
        dangling = true;
        continue;
      }
      using E = ClassExpr;
      store.expressions[c].visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::Atomic>) {
          sig.push_back(x.cls);
          classes.push_back(x.cls);
        } else if constexpr (std::is_same_v<T, E::Not>) {
          stack.push_back(x.operand);
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          stack.insert(stack.end(), x.operands.begin(), x.operands.end());
        } else if constexpr (std::is_same_v<T, E::Some> || std::is_same_v<T, E::All>) {
          sig.push_back(x.property.id);
          stack.push_back(x.filler);
        } else if constexpr (std::is_same_v<T, E::HasValue>) {
          sig.push_back(x.property.id);
        } else if constexpr (std::is_same_v<T, E::HasSelf>) {
          sig.push_back(x.property);
        } else if constexpr (std::is_same_v<T, E::MinCardinality> || std::is_same_v<T, E::MaxCardinality> ||
                             std::is_same_v<T, E::ExactCardinality>) {
          sig.push_back(x.property.id);
          if (x.filler) stack.push_back(*x.filler);
        } else if constexpr (std::is_same_v<T, E::DataAll> || std::is_same_v<T, E::DataSome>) {
          sig.push_back(x.property);
          data.push_back(x.range);
        } else if constexpr (std::is_same_v<T, E::DataHasValue>) {
          sig.push_back(x.property);
          data.push_back(x.value);
        } else if constexpr (std::is_same_v<T, E::DataMinCardinality> ||
                             std::is_same_v<T, E::DataMaxCardinality> ||
                             std::is_same_v<T, E::DataExactCardinality>) {
          sig.push_back(x.property);
          if (x.range) data.push_back(*x.range);
        }
      });
    }
    for (DeId d : data) data_signature(d, sig, seen_data);
  }

  void data_signature(DeId root, std::vector<EntityId>& sig, absl::flat_hash_set<DeId>& seen) {
    std::vector<DeId> stack{root};
    while (!stack.empty()) {
      const DeId d = stack.back();
      stack.pop_back();
      if (!seen.insert(d).second) continue;
      if (d >= store.data_exprs.size()) {
        dangling = true;
        continue;
      }
      using D = DataExpr;
      store.data_exprs[d].visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, D::Datatype>) {
          sig.push_back(x.datatype);
        } else if constexpr (std::is_same_v<T, D::Facet>) {
          stack.push_back(x.base);
        } else if constexpr (std::is_same_v<T, D::And> || std::is_same_v<T, D::Or>) {
          stack.insert(stack.end(), x.operands.begin(), x.operands.end());
        } else if constexpr (std::is_same_v<T, D::Not>) {
          stack.push_back(x.operand);
        }
      });
    }
  }
};

// One DL axiom, as read.
struct Node {
  std::vector<EntityId> sig;
  Alts alts;
  bool el = true;
};

// Every axiom of both stores in flat lists (most are told axioms with one
// or two symbols and one alternative: no heap block of their own): its
// signature, its alternatives (each a sorted symbol list; one taken out
// later is marked dropped) and whether the EL engine decides it.
struct Nodes {
  std::vector<std::uint32_t> sig_start{0};
  std::vector<EntityId> sig_items;
  std::vector<std::uint32_t> alt_start{0};  // node -> its alternatives
  std::vector<std::uint32_t> item_start{0};  // alternative -> its symbols
  std::vector<EntityId> alt_items;
  std::vector<std::uint8_t> dropped;  // per alternative
  std::vector<std::uint8_t> el;

  std::size_t size() const { return el.size(); }
  std::span<const EntityId> sig(std::size_t i) const {
    return {sig_items.data() + sig_start[i], sig_items.data() + sig_start[i + 1]};
  }
  std::size_t alts_begin(std::size_t i) const { return alt_start[i]; }
  std::size_t alts_end(std::size_t i) const { return alt_start[i + 1]; }
  std::span<const EntityId> alt(std::size_t a) const {
    return {alt_items.data() + item_start[a], alt_items.data() + item_start[a + 1]};
  }
  bool any_alt(std::size_t i) const {
    for (std::size_t a = alts_begin(i); a < alts_end(i); ++a)
      if (!dropped[a]) return true;
    return false;
  }
  void drop_alts(std::size_t i) {
    for (std::size_t a = alts_begin(i); a < alts_end(i); ++a) dropped[a] = 1;
  }

  // Building, one node at a time: symbols and alternatives, then done().
  void symbol(EntityId s) { sig_items.push_back(s); }
  void alternative(std::initializer_list<EntityId> symbols) {
    alt_items.insert(alt_items.end(), symbols.begin(), symbols.end());
    close_alternative();
  }
  void alternative(std::span<const EntityId> symbols) {
    alt_items.insert(alt_items.end(), symbols.begin(), symbols.end());
    close_alternative();
  }
  void done(bool decided_by_el) {
    sort_tail(sig_items, sig_start.back());
    sig_start.push_back(static_cast<std::uint32_t>(sig_items.size()));
    alt_start.push_back(static_cast<std::uint32_t>(item_start.size() - 1));
    el.push_back(decided_by_el ? 1 : 0);
  }
  void add(Node&& n) {
    sig_items.insert(sig_items.end(), n.sig.begin(), n.sig.end());
    for (const Alt& a : n.alts) alternative(std::span<const EntityId>(a));
    done(n.el);
  }

 private:
  // Sorted, without repeats, from `from` on.
  static void sort_tail(std::vector<EntityId>& v, std::size_t from) {
    auto first = v.begin() + static_cast<std::ptrdiff_t>(from);
    std::sort(first, v.end());
    v.erase(std::unique(first, v.end()), v.end());
  }
  void close_alternative() {
    sort_tail(alt_items, item_start.back());
    item_start.push_back(static_cast<std::uint32_t>(alt_items.size()));
    dropped.push_back(0);
  }
};

bool el_reads(const profile::ConstructCensus& codes) { return dl::el_reads_completely(codes); }

// Whether the EL engine decides a core axiom depends on its kind alone:
// asked once per kind (-1: not asked yet).
using ElByKind = std::vector<std::int8_t>;

// A told axiom, into `nodes`; its classes marked in `is_class` (an id past
// it sets `bad_id`).
void core_node(const CoreAxiom& axiom, const Reader& reader, Nodes& nodes, std::vector<std::uint8_t>& is_class,
               bool& bad_id, ElByKind& el_by_kind) {
  using A = CoreAxiom;
  const auto kind = static_cast<std::size_t>(axiom.kind());
  if (kind >= el_by_kind.size()) el_by_kind.resize(kind + 1, -1);
  if (el_by_kind[kind] < 0) {
    profile::ConstructCensus codes;
    profile::core_axiom_constructs(axiom, codes);
    el_by_kind[kind] = el_reads(codes) && !axiom.is<A::NegativeObjectPropertyAssertion>() &&
                       !axiom.is<A::NegativeDataPropertyAssertion>();
  }
  auto cls = [&](EntityId c) {
    nodes.symbol(c);
    if (c < is_class.size()) is_class[c] = 1;
    else bad_id = true;
  };
  // The alternative "c is in the signature" of a class: always for
  // owl:Thing, never for owl:Nothing.
  auto atom = [&](EntityId c) {
    if (reader.thing && c == *reader.thing) nodes.alternative({});
    else if (!(reader.nothing && c == *reader.nothing)) nodes.alternative({c});
  };
  axiom.visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, A::SubClassOf>) {
      cls(x.subclass);
      cls(x.superclass);
      if (!(reader.thing && x.superclass == *reader.thing)) atom(x.subclass);
    } else if constexpr (std::is_same_v<T, A::SubClassOfExistential>) {
      cls(x.subclass);
      nodes.symbol(x.property);
      cls(x.filler);
      atom(x.subclass);
    } else if constexpr (std::is_same_v<T, A::EquivalentClasses>) {
      Alts alts;
      for (EntityId m : x.members) {
        cls(m);
        alts = either(std::move(alts), reader.atom(m));
      }
      for (const Alt& a : alts) nodes.alternative(std::span<const EntityId>(a));
    } else if constexpr (std::is_same_v<T, A::DisjointClasses>) {
      std::vector<Alts> members;
      for (EntityId m : x.members) {
        cls(m);
        members.push_back(reader.atom(m));
      }
      for (const Alt& a : pairwise(members)) nodes.alternative(std::span<const EntityId>(a));
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyDomain>) {
      nodes.symbol(x.property);
      cls(x.domain);
      if (!(reader.thing && x.domain == *reader.thing)) nodes.alternative({x.property});
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyRange>) {
      nodes.symbol(x.property);
      cls(x.range);
      if (!(reader.thing && x.range == *reader.thing)) nodes.alternative({x.property});
    } else if constexpr (std::is_same_v<T, A::SubObjectPropertyOf>) {
      nodes.symbol(x.sub_property);
      nodes.symbol(x.super_property);
      nodes.alternative({x.sub_property});
    } else if constexpr (std::is_same_v<T, A::InverseObjectProperties>) {
      nodes.symbol(x.left);
      nodes.symbol(x.right);
      nodes.alternative({x.left});
      nodes.alternative({x.right});
    } else if constexpr (std::is_same_v<T, A::EquivalentObjectProperties>) {
      for (EntityId m : x.members) {
        nodes.symbol(m);
        nodes.alternative({m});
      }
    } else if constexpr (std::is_same_v<T, A::ReflexiveObjectProperty>) {
      nodes.symbol(x.property);
      nodes.alternative({});
    } else if constexpr (std::is_same_v<T, A::TransitiveObjectProperty> ||
                         std::is_same_v<T, A::SymmetricObjectProperty> ||
                         std::is_same_v<T, A::FunctionalObjectProperty> ||
                         std::is_same_v<T, A::InverseFunctionalObjectProperty> ||
                         std::is_same_v<T, A::IrreflexiveObjectProperty> ||
                         std::is_same_v<T, A::AsymmetricObjectProperty>) {
      nodes.symbol(x.property);
      nodes.alternative({x.property});
    } else if constexpr (std::is_same_v<T, A::ClassAssertion>) {
      cls(x.cls);
      nodes.alternative({});
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyAssertion> ||
                         std::is_same_v<T, A::DataPropertyAssertion>) {
      nodes.symbol(x.property);
      nodes.alternative({});
    } else if constexpr (std::is_same_v<T, A::NegativeObjectPropertyAssertion> ||
                         std::is_same_v<T, A::NegativeDataPropertyAssertion>) {
      nodes.symbol(x.property);
      nodes.alternative({x.property});
    } else {
      // Equality and difference of individuals: in every module.
      nodes.alternative({});
    }
  });
  nodes.done(el_by_kind[kind] != 0);
}

Node dl_node(const DlAxiom& axiom, Reader& reader, std::vector<EntityId>& classes) {
  using A = DlAxiom;
  Node n;
  profile::ConstructCensus codes;
  profile::dl_axiom_constructs(reader.store, axiom, codes);
  n.el = el_reads(codes) && !axiom.is<A::NegativeObjectPropertyAssertion>() &&
         !axiom.is<A::NegativeDataPropertyAssertion>() && !axiom.is<A::SwrlRule>();
  auto ce = [&](CeId c) { reader.signature(c, n.sig, classes); };
  auto prop = [&](EntityId p) -> Alts { return Alts{Alt{p}}; };
  axiom.visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, A::SubClassOf>) {
      ce(x.sub);
      ce(x.sup);
      n.alts = both(reader.not_bottom(x.sub, 0), reader.not_top(x.sup, 0));
    } else if constexpr (std::is_same_v<T, A::EquivalentClasses>) {
      // Holds when every member is empty, or every member is everything.
      Alts some_not_top;
      for (CeId m : x.members) {
        ce(m);
        n.alts = either(std::move(n.alts), reader.not_bottom(m, 0));
        some_not_top = either(std::move(some_not_top), reader.not_top(m, 0));
      }
      n.alts = both(std::move(n.alts), some_not_top);
    } else if constexpr (std::is_same_v<T, A::DisjointClasses>) {
      std::vector<Alts> members;
      for (CeId m : x.members) {
        ce(m);
        members.push_back(reader.not_bottom(m, 0));
      }
      n.alts = pairwise(members);
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyDomain>) {
      n.sig.push_back(x.property);
      ce(x.domain);
      n.alts = both(prop(x.property), reader.not_top(x.domain, 0));
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyRange>) {
      n.sig.push_back(x.property);
      ce(x.range);
      n.alts = both(prop(x.property), reader.not_top(x.range, 0));
    } else if constexpr (std::is_same_v<T, A::DataPropertyDomain>) {
      n.sig.push_back(x.property);
      ce(x.domain);
      n.alts = both(prop(x.property), reader.not_top(x.domain, 0));
    } else if constexpr (std::is_same_v<T, A::SubObjectPropertyChain>) {
      Alt all;
      for (const core::PropExpr& p : x.chain) all.push_back(p.id);
      n.sig = all;
      n.sig.push_back(x.super_property.id);
      n.alts = Alts{std::move(all)};
    } else if constexpr (std::is_same_v<T, A::SubObjectPropertyOf>) {
      n.sig = {x.sub.id, x.sup.id};
      n.alts = prop(x.sub.id);
    } else if constexpr (std::is_same_v<T, A::HasKey>) {
      ce(x.cls);
      for (const core::PropExpr& p : x.object_properties) n.sig.push_back(p.id);
      n.sig.insert(n.sig.end(), x.data_properties.begin(), x.data_properties.end());
      n.alts = reader.not_bottom(x.cls, 0);
    } else if constexpr (std::is_same_v<T, A::ClassAssertion>) {
      ce(x.cls);
      n.alts = reader.not_top(x.cls, 0);
    } else if constexpr (std::is_same_v<T, A::DataPropertyRange>) {
      n.sig.push_back(x.property);
      absl::flat_hash_set<DeId> seen;
      reader.data_signature(x.range, n.sig, seen);
      n.alts = prop(x.property);
    } else if constexpr (std::is_same_v<T, A::DatatypeDefinition>) {
      // A definition bears only on axioms that name its datatype.
      n.sig.push_back(x.datatype);
      absl::flat_hash_set<DeId> seen;
      reader.data_signature(x.range, n.sig, seen);
      n.alts = prop(x.datatype);
    } else if constexpr (std::is_same_v<T, A::SubDataPropertyOf>) {
      n.sig = {x.sub, x.sup};
      n.alts = prop(x.sub);
    } else if constexpr (std::is_same_v<T, A::FunctionalDataProperty> ||
                         std::is_same_v<T, A::InverseFunctionalObjectProperty> ||
                         std::is_same_v<T, A::IrreflexiveObjectProperty>) {
      n.sig = {x.property};
      n.alts = prop(x.property);
    } else if constexpr (std::is_same_v<T, A::TransitiveObjectProperty> ||
                         std::is_same_v<T, A::SymmetricObjectProperty>) {
      n.sig = {x.property.id};
      n.alts = prop(x.property.id);
    } else if constexpr (std::is_same_v<T, A::EquivalentDataProperties>) {
      n.sig = x.members;
      for (EntityId m : x.members) n.alts.push_back(Alt{m});
    } else if constexpr (std::is_same_v<T, A::DisjointDataProperties>) {
      n.sig = x.members;
      std::vector<Alts> members;
      for (EntityId m : x.members) members.push_back(prop(m));
      n.alts = pairwise(members);
    } else if constexpr (std::is_same_v<T, A::DisjointObjectProperties>) {
      std::vector<Alts> members;
      for (const core::PropExpr& m : x.members) {
        n.sig.push_back(m.id);
        members.push_back(prop(m.id));
      }
      n.alts = pairwise(members);
    } else if constexpr (std::is_same_v<T, A::NegativeObjectPropertyAssertion> ||
                         std::is_same_v<T, A::NegativeDataPropertyAssertion>) {
      n.sig = {x.property};
      n.alts = prop(x.property);
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyAssertion>) {
      n.sig = {x.property.id};
      n.alts = always();
    } else if constexpr (std::is_same_v<T, A::DataPropertyAssertion>) {
      n.sig = {x.property};
      n.alts = always();
    } else {
      // Equality and difference of individuals, rules: in every module.
      n.alts = always();
    }
  });
  return n;
}

void sort_unique(std::vector<EntityId>& ids) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Flat lists of lists.
struct Csr {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> items;
  std::span<const std::uint32_t> operator[](std::size_t i) const {
    return {items.data() + start[i], items.data() + start[i + 1]};
  }
};

// A class with no occurrence of negative polarity can grow to everything
// in any model and every axiom still holds. Let P be those classes (owl:Thing
// and owl:Nothing aside), and R the axioms that hold whenever every class of
// P but at most one is everything (a covering C ⊑ U ⊔ V of two such
// classes, say). Then O and O \ R entail the same subsumptions between
// named classes: from a model of O \ R with x in A and not in B, growing
// every class of P but B (if B is one) to everything keeps O \ R true,
// makes R true, keeps x in A and out of B. So the axioms of R are taken out
// of every module; the split is then one of O \ R.
void drop_covering_axioms(const core::CoreOntology& ontology, Reader& reader, std::size_t n_core,
                          Nodes& nodes) {
  const core::DlStore& dl = ontology.dl_store();
  const std::size_t n_symbols = ontology.entity_count();
  std::vector<std::uint8_t> negative(n_symbols, 0);
  absl::flat_hash_set<std::uint64_t> seen;
  auto mark = [&](CeId c, bool positive) { reader.mark_negative(c, positive, negative, seen); };
  auto neg = [&](EntityId c) {
    if (c < n_symbols) negative[c] = 1;
  };
  bool any_candidate = false;
  for (const DlAxiom& axiom : dl.axioms) {
    using A = DlAxiom;
    axiom.visit([&](const auto& x) {
      using T = std::decay_t<decltype(x)>;
      if constexpr (std::is_same_v<T, A::SubClassOf>) {
        mark(x.sub, false);
        mark(x.sup, true);
        if (x.sup < dl.expressions.size()) {
          const ClassExpr& e = dl.expressions[x.sup];
          any_candidate = any_candidate || e.is<ClassExpr::Or>() || e.is<ClassExpr::All>() || e.is<ClassExpr::And>();
        }
      } else if constexpr (std::is_same_v<T, A::EquivalentClasses>) {
        for (CeId m : x.members) {
          mark(m, true);
          mark(m, false);
        }
      } else if constexpr (std::is_same_v<T, A::DisjointClasses>) {
        for (CeId m : x.members) mark(m, false);
      } else if constexpr (std::is_same_v<T, A::ObjectPropertyDomain> || std::is_same_v<T, A::DataPropertyDomain>) {
        mark(x.domain, true);
      } else if constexpr (std::is_same_v<T, A::ObjectPropertyRange>) {
        mark(x.range, true);
      } else if constexpr (std::is_same_v<T, A::ClassAssertion>) {
        mark(x.cls, true);
      } else if constexpr (std::is_same_v<T, A::HasKey>) {
        mark(x.cls, false);
      }
    });
  }
  if (!any_candidate) return;
  const core::AxiomStore& store = ontology.axiom_store();
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    using A = CoreAxiom;
    store.axioms()[id].visit([&](const auto& x) {
      using T = std::decay_t<decltype(x)>;
      if constexpr (std::is_same_v<T, A::SubClassOf>) {
        neg(x.subclass);
      } else if constexpr (std::is_same_v<T, A::SubClassOfExistential>) {
        neg(x.subclass);
      } else if constexpr (std::is_same_v<T, A::EquivalentClasses> || std::is_same_v<T, A::DisjointClasses>) {
        for (EntityId m : x.members) neg(m);
      }
    });
  }
  std::vector<std::uint8_t> free(n_symbols, 0);
  for (std::size_t c = 0; c < n_symbols; ++c) free[c] = negative[c] ? 0 : 1;
  if (reader.thing && *reader.thing < n_symbols) free[*reader.thing] = 0;
  if (reader.nothing && *reader.nothing < n_symbols) free[*reader.nothing] = 0;
  for (std::size_t k = 0; k < dl.axioms.size(); ++k) {
    const auto* subclass = dl.axioms[k].get_if<DlAxiom::SubClassOf>();
    if (subclass != nullptr && reader.everything_but_one(subclass->sup, free, 0)) nodes.drop_alts(n_core + k);
  }
}

}  // namespace

LocalitySplit split_by_locality(const core::CoreOntology& ontology, std::size_t max_parts) {
  LocalitySplit split;
  if (!ontology.swrl_rules().empty()) {
    split.whole_reason = "rules";
    return split;
  }
  // The top property relates every two elements: no symbol can be emptied
  // away from it.
  if (!core::properties_above_top(ontology).empty()) {
    split.whole_reason = "the top property";
    return split;
  }
  Reader reader{ontology.dl_store(), core::find_entity(ontology, "http://www.w3.org/2002/07/owl#Thing"),
                core::find_entity(ontology, "http://www.w3.org/2002/07/owl#Nothing")};
  const std::size_t n_symbols = ontology.entity_count();
  const core::AxiomStore& store = ontology.axiom_store();

  std::vector<core::AxiomId> core_ids;
  Nodes nodes;
  const std::size_t n_all = store.size() + ontology.dl_store().axioms.size();
  nodes.sig_start.reserve(n_all + 1);
  nodes.sig_items.reserve(2 * n_all);
  nodes.alt_start.reserve(n_all + 1);
  nodes.item_start.reserve(n_all + 1);
  nodes.alt_items.reserve(n_all);
  nodes.dropped.reserve(n_all);
  nodes.el.reserve(n_all);
  core_ids.reserve(store.size());
  ElByKind el_by_kind;
  std::vector<std::uint8_t> is_class(n_symbols, 0);
  bool bad_id = false;
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    core_ids.push_back(id);
    core_node(store.axioms()[id], reader, nodes, is_class, bad_id, el_by_kind);
  }
  const std::size_t n_core = nodes.size();
  std::vector<EntityId> classes;
  for (const DlAxiom& axiom : ontology.dl_store().axioms) nodes.add(dl_node(axiom, reader, classes));
  if (reader.dangling) {
    split.whole_reason = "an expression id past the store";
    return split;
  }
  drop_covering_axioms(ontology, reader, n_core, nodes);
  if (reader.dangling) {
    split.whole_reason = "an expression id past the store";
    return split;
  }
  for (EntityId c : classes) {
    if (c < n_symbols) is_class[c] = 1;
    else bad_id = true;
  }
  auto past = [&](EntityId x) { return x >= n_symbols; };
  if (bad_id || std::ranges::any_of(nodes.sig_items, past) || std::ranges::any_of(nodes.alt_items, past)) {
    split.whole_reason = "an entity id past the registry";
    return split;
  }
  const std::size_t n_nodes = nodes.size();
  // Symbol -> the axioms that name it.
  Csr named_in;
  {
    named_in.start.assign(n_symbols + 1, 0);
    for (EntityId t : nodes.sig_items) ++named_in.start[t + 1];
    for (std::size_t i = 0; i < n_symbols; ++i) named_in.start[i + 1] += named_in.start[i];
    named_in.items.resize(named_in.start[n_symbols]);
    std::vector<std::uint32_t> fill(named_in.start.begin(), named_in.start.end() - 1);
    for (std::uint32_t i = 0; i < n_nodes; ++i)
      for (EntityId t : nodes.sig(i)) named_in.items[fill[t]++] = i;
  }

  // A property or datatype that every axiom naming it needs already (no
  // alternative of theirs goes without it) never enters the signature of a
  // module grown from classes: an alternative that needs it never holds.
  // (B ⊑ ≤1 s where s is on no other axiom, say.)
  std::vector<std::uint8_t> dead(n_symbols, 0);
  for (EntityId sym = 0; sym < n_symbols; ++sym) {
    if (is_class[sym] || named_in.start[sym] == named_in.start[sym + 1]) continue;
    dead[sym] = 1;
    for (std::uint32_t i : named_in[sym]) {
      for (std::size_t a = nodes.alts_begin(i); a < nodes.alts_end(i) && dead[sym]; ++a) {
        if (!nodes.dropped[a] && !std::ranges::binary_search(nodes.alt(a), sym)) dead[sym] = 0;
      }
      if (!dead[sym]) break;
    }
  }
  for (std::size_t a = 0; a < nodes.dropped.size(); ++a) {
    if (!nodes.dropped[a] && std::ranges::any_of(nodes.alt(a), [&](EntityId x) { return dead[x] != 0; }))
      nodes.dropped[a] = 1;
  }

  // Each alternative is watched on its rarest symbol: the axiom is taken
  // in wherever that symbol is (a weaker condition, so still a module).
  const std::size_t n_alts = nodes.dropped.size();
  constexpr EntityId kNoWatch = UINT32_MAX;
  std::vector<EntityId> watch(n_alts, kNoWatch);
  std::vector<std::uint8_t> global(n_nodes, 0);
  std::vector<std::uint8_t> has_alt(n_nodes, 0);
  for (std::size_t i = 0; i < n_nodes; ++i) {
    for (std::size_t a = nodes.alts_begin(i); a < nodes.alts_end(i); ++a) {
      if (nodes.dropped[a]) continue;
      has_alt[i] = 1;
      const auto alt = nodes.alt(a);
      if (alt.empty()) {
        global[i] = 1;
        continue;
      }
      watch[a] = *std::ranges::min_element(alt, {}, [&](EntityId s) { return named_in.start[s + 1] - named_in.start[s]; });
    }
  }

  // Which symbols reach an axiom the EL engine does not decide: backwards
  // from those axioms, through the symbols that take them in and the
  // axioms that name those symbols.
  std::vector<std::uint8_t> node_marked(n_nodes, 0);
  std::vector<std::uint8_t> symbol_marked(n_symbols, 0);
  std::vector<std::uint32_t> node_queue;
  std::vector<EntityId> symbol_queue;
  for (std::uint32_t i = 0; i < n_nodes; ++i) {
    if (!nodes.el[i] && has_alt[i]) {
      node_marked[i] = 1;
      node_queue.push_back(i);
    }
  }
  while (!node_queue.empty() || !symbol_queue.empty()) {
    if (!node_queue.empty()) {
      const std::uint32_t i = node_queue.back();
      node_queue.pop_back();
      if (global[i]) {
        split.whole_reason = "an axiom every module holds meets a construct the EL engine does not decide";
        return split;
      }
      for (std::size_t a = nodes.alts_begin(i); a < nodes.alts_end(i); ++a) {
        const EntityId w = watch[a];
        if (nodes.dropped[a] || w == kNoWatch || symbol_marked[w]) continue;
        symbol_marked[w] = 1;
        symbol_queue.push_back(w);
      }
      continue;
    }
    const EntityId s = symbol_queue.back();
    symbol_queue.pop_back();
    for (std::uint32_t j : named_in[s]) {
      if (!node_marked[j] && has_alt[j]) {
        node_marked[j] = 1;
        node_queue.push_back(j);
      }
    }
  }
  for (EntityId s = 0; s < n_symbols; ++s) {
    if (symbol_marked[s] && is_class[s]) split.dl_classes.push_back(s);
  }
  if (split.dl_classes.empty()) return split;

  // The exact module of those classes (every symbol of an alternative
  // counted), first of the empty signature (the axioms every module holds).
  // Symbol -> the live alternatives that need it; each fires its axiom
  // once all its symbols are in.
  std::vector<std::uint32_t> alt_node(n_alts);
  for (std::uint32_t i = 0; i < n_nodes; ++i)
    for (std::size_t a = nodes.alts_begin(i); a < nodes.alts_end(i); ++a) alt_node[a] = i;
  Csr alts_of;
  std::vector<std::uint32_t> remaining(n_alts, 0);
  {
    alts_of.start.assign(n_symbols + 1, 0);
    for (std::size_t a = 0; a < n_alts; ++a) {
      if (nodes.dropped[a]) continue;
      for (EntityId t : nodes.alt(a)) ++alts_of.start[t + 1];
      remaining[a] = static_cast<std::uint32_t>(nodes.alt(a).size());
    }
    for (std::size_t i = 0; i < n_symbols; ++i) alts_of.start[i + 1] += alts_of.start[i];
    alts_of.items.resize(alts_of.start[n_symbols]);
    std::vector<std::uint32_t> fill(alts_of.start.begin(), alts_of.start.end() - 1);
    for (std::uint32_t a = 0; a < n_alts; ++a) {
      if (nodes.dropped[a]) continue;
      for (EntityId t : nodes.alt(a)) alts_of.items[fill[t]++] = a;
    }
  }
  std::vector<std::uint8_t> fired(n_nodes, 0);
  std::vector<std::uint8_t> in_sig(n_symbols, 0);
  std::vector<EntityId> pending;
  auto add_symbol = [&](EntityId s) {
    if (in_sig[s]) return;
    in_sig[s] = 1;
    pending.push_back(s);
  };
  auto fire = [&](std::uint32_t i) {
    if (fired[i]) return;
    fired[i] = 1;
    for (EntityId s : nodes.sig(i)) add_symbol(s);
  };
  auto drain = [&] {
    while (!pending.empty()) {
      const EntityId s = pending.back();
      pending.pop_back();
      for (std::uint32_t a : alts_of[s]) {
        if (--remaining[a] == 0) fire(alt_node[a]);
      }
    }
  };
  for (std::uint32_t i = 0; i < n_nodes; ++i)
    if (global[i]) fire(i);
  drain();
  const std::vector<std::uint8_t> in_global = fired;
  const std::vector<std::uint8_t> global_sig = in_sig;
  for (EntityId c : split.dl_classes) add_symbol(c);
  drain();

  // Independent parts: axioms beyond the global ones joined where they
  // share a symbol the global ones do not name. Each, with the global
  // axioms, is a module of the classes it names.
  std::vector<std::uint32_t> parent(n_nodes);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> owner(n_symbols, kNone);
  for (std::uint32_t i = 0; i < n_nodes; ++i) {
    if (!fired[i] || in_global[i]) continue;
    for (EntityId s : nodes.sig(i)) {
      if (global_sig[s]) continue;
      if (owner[s] == kNone) {
        owner[s] = i;
      } else {
        const std::uint32_t a = find(owner[s]);
        const std::uint32_t b = find(i);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // Parts that name a class of the DL side and hold an axiom the EL engine
  // does not decide; the rest need no DL run (the search above watched each
  // alternative on one symbol only, so it may take in classes whose exact
  // module, a part plus the global axioms, is all EL).
  std::vector<std::uint8_t> wanted(n_nodes, 0);
  std::vector<std::uint8_t> beyond_el(n_nodes, 0);
  for (std::uint32_t i = 0; i < n_nodes; ++i) {
    if (fired[i] && !in_global[i] && !nodes.el[i]) beyond_el[find(i)] = 1;
  }
  for (EntityId c : split.dl_classes) {
    if (!global_sig[c] && owner[c] != kNone && beyond_el[find(owner[c])]) wanted[find(owner[c])] = 1;
  }
  std::vector<std::vector<std::uint32_t>> components;
  std::vector<std::uint32_t> component_of(n_nodes, kNone);
  for (std::uint32_t i = 0; i < n_nodes; ++i) {
    if (!fired[i] || in_global[i]) continue;
    const std::uint32_t r = find(i);
    if (!wanted[r]) continue;
    if (component_of[r] == kNone) {
      component_of[r] = static_cast<std::uint32_t>(components.size());
      components.emplace_back();
    }
    components[component_of[r]].push_back(i);
  }
  if (components.empty()) return split;
  for (const auto& c : components) {
    for (std::uint32_t i : c)
      for (EntityId s : nodes.sig(i))
        if (is_class[s] && !global_sig[s]) split.part_classes.push_back(s);
  }
  sort_unique(split.part_classes);
  // Largest first into the least filled part.
  std::ranges::sort(components, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  const std::size_t n_parts = std::max<std::size_t>(1, std::min(max_parts, components.size()));
  std::vector<std::vector<std::uint32_t>> bins(n_parts);
  for (auto& c : components) {
    auto& bin = *std::ranges::min_element(bins, {}, [](const auto& b) { return b.size(); });
    bin.insert(bin.end(), c.begin(), c.end());
  }
  for (auto& bin : bins) {
    for (std::uint32_t i = 0; i < n_nodes; ++i)
      if (in_global[i]) bin.push_back(i);
    std::ranges::sort(bin);
    LocalitySplit::Part part;
    for (std::uint32_t i : bin) {
      if (i < n_core) part.core_axioms.push_back(core_ids[i]);
      else part.dl_axioms.push_back(static_cast<std::uint32_t>(i - n_core));
    }
    split.dl_parts.push_back(std::move(part));
  }
  return split;
}

}  // namespace kavrendil::facade
