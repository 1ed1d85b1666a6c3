// The engine against a naive reference: random ontologies in normal form
// (A < B, A1 and A2 < B, A < some r.B, some r.A < B, r < s, r1 o r2 < s,
// domains, ranges, transitivity, disjointness, bottom; with nominals also
// A < {a}, A < some r.{a}, some r.{a} < B and assertions) classified by a
// direct fixpoint of the EL++ completion rules. Every subsumption between
// named classes must agree; with nominals, where the engine reports them
// passed over, its answers must be a subset.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "el/el.hpp"
#include "el/engine.hpp"
#include "el/session.hpp"
#include "fixture.hpp"
#include "parallel_check.hpp"
#include "support/sanitized.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

constexpr int kClasses = 7;
constexpr int kProps = 3;
constexpr int kInds = 2;

struct Axioms {
  std::vector<std::pair<int, int>> sub;                    // A < B
  std::vector<std::tuple<int, int, int>> conj;             // A1 and A2 < B
  std::vector<std::tuple<int, int, int>> ex_right;         // A < some r.B
  std::vector<std::tuple<int, int, int>> ex_left;          // some r.A < B
  std::vector<std::pair<int, int>> subprop;                // r < s
  std::vector<std::pair<int, int>> domain, range;          // (r, A)
  std::vector<int> transitive;
  std::vector<std::pair<int, int>> disjoint;
  std::vector<int> bottom;                                 // A < Nothing
  std::vector<std::tuple<int, int, int>> chain;            // r1 o r2 < s
  std::vector<std::pair<int, int>> nom_sub;                // A < {a}
  std::vector<std::tuple<int, int, int>> has_value;        // A < some r.{a}
  std::vector<std::tuple<int, int, int>> has_value_left;   // some r.{a} < B
  std::vector<std::pair<int, int>> type;                   // A(a)
  std::vector<std::tuple<int, int, int>> rel;              // r(a, b)
  std::vector<int> reflexive;
};

Axioms random_axioms(std::mt19937& rng, int count, bool nominals = false) {
  Axioms ax;
  std::uniform_int_distribution<int> c(0, kClasses - 1), p(0, kProps - 1), k(0, nominals ? 17 : 11),
      ind(0, kInds - 1);
  for (int i = 0; i < count; ++i) {
    switch (k(rng)) {
      case 12: ax.nom_sub.push_back({c(rng), ind(rng)}); break;
      case 13: ax.has_value.push_back({c(rng), p(rng), ind(rng)}); break;
      case 14: ax.has_value_left.push_back({p(rng), ind(rng), c(rng)}); break;
      case 15: ax.type.push_back({ind(rng), c(rng)}); break;
      case 16: ax.rel.push_back({ind(rng), p(rng), ind(rng)}); break;
      case 17: ax.reflexive.push_back(p(rng)); break;
      case 0: case 1: ax.sub.push_back({c(rng), c(rng)}); break;
      case 2: ax.conj.push_back({c(rng), c(rng), c(rng)}); break;
      case 3: case 4: ax.ex_right.push_back({c(rng), p(rng), c(rng)}); break;
      case 5: case 6: ax.ex_left.push_back({p(rng), c(rng), c(rng)}); break;
      case 7: ax.subprop.push_back({p(rng), p(rng)}); break;
      case 8: (rng() % 2 ? ax.domain : ax.range).push_back({p(rng), c(rng)}); break;
      case 9: ax.transitive.push_back(p(rng)); break;
      case 10:
        if (rng() % 2) ax.disjoint.push_back({c(rng), c(rng)});
        else ax.chain.push_back({p(rng), p(rng), p(rng)});
        break;
      default: if (rng() % 3 == 0) ax.bottom.push_back(c(rng)); else ax.sub.push_back({c(rng), c(rng)}); break;
    }
  }
  // Ranges on a chain's super-property must follow from the last link's
  // (the profile's restriction); the generator leaves them out instead.
  // The same for super-properties of a chain's super-property.
  std::set<int> above_chain;
  for (auto [r1, r2, s] : ax.chain) above_chain.insert(s);
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [r, s] : ax.subprop)
      if (above_chain.contains(r) && above_chain.insert(s).second) grew = true;
  }
  std::erase_if(ax.range, [&](const std::pair<int, int>& rg) { return above_chain.contains(rg.first); });
  return ax;
}

// Named classes 0..6; concept kClasses + r*kClasses + B stands for
// "B and the ranges of r and its super-properties" (the successor of an
// existential on r). Then the individuals {a} and one more, x, for the
// query (x in the queried class: the class is below B exactly when x is in
// B); then "{a} and the ranges of r". Every individual exists, so every
// concept reached from one holding {a} is a (the nominal rule, in both
// directions); one below {a} anywhere has a's subsumers.
struct Reference {
  const Axioms& ax;
  static constexpr int kInd0 = kClasses * (kProps + 1);
  static constexpr int kQuery = kInd0 + kInds;
  static constexpr int kIndAux0 = kQuery + 1;
  int n = kIndAux0 + kProps * kInds;
  std::vector<std::set<int>> S;
  std::vector<std::set<std::pair<int, int>>> R;  // per property
  bool sub_star(int r, int s) const {
    if (r == s) return true;
    std::set<int> seen{r};
    std::vector<int> stack{r};
    while (!stack.empty()) {
      int x = stack.back();
      stack.pop_back();
      for (auto [a, b] : ax.subprop)
        if (a == x && seen.insert(b).second) {
          if (b == s) return true;
          stack.push_back(b);
        }
    }
    return false;
  }
  static int ind_aux(int r, int a) { return kIndAux0 + r * kInds + a; }
  // query: the class x is put in, or -1 for none.
  explicit Reference(const Axioms& a, int query = -1) : ax(a), S(n + 1), R(kProps) {
    const int kBottom = n;  // index of bottom in S sets
    for (int c = 0; c < n; ++c) S[c].insert(c);
    for (int r = 0; r < kProps; ++r) {
      for (int b = 0; b < kClasses; ++b) {
        int aux = kClasses + r * kClasses + b;
        S[aux].insert(b);
        for (auto [q, d] : ax.range)
          if (sub_star(r, q)) S[aux].insert(d);
      }
      for (int i = 0; i < kInds; ++i) {
        S[ind_aux(r, i)].insert(kInd0 + i);
        for (auto [q, d] : ax.range)
          if (sub_star(r, q)) S[ind_aux(r, i)].insert(d);
      }
    }
    if (query >= 0) S[kQuery].insert(query);

    bool changed = true;
    while (changed) {
      changed = false;
      auto add = [&](int c, int d) {
        if (S[c].insert(d).second) changed = true;
      };
      auto link = [&](int r, int c, int d) {
        if (R[r].insert({c, d}).second) changed = true;
      };
      for (int c = 0; c < n; ++c) {
        std::set<int> cur = S[c];
        for (auto [a, b] : ax.sub)
          if (cur.contains(a)) add(c, b);
        for (auto [a1, a2, b] : ax.conj)
          if (cur.contains(a1) && cur.contains(a2)) add(c, b);
        for (auto [a, r, b] : ax.ex_right)
          if (cur.contains(a)) link(r, c, kClasses + r * kClasses + b);
        for (int a : ax.bottom)
          if (cur.contains(a)) add(c, kBottom);
        for (auto [a, b] : ax.disjoint)
          if (cur.contains(a) && cur.contains(b)) add(c, kBottom);
        for (auto [a, i] : ax.nom_sub)
          if (cur.contains(a)) add(c, kInd0 + i);
        for (auto [a, r, i] : ax.has_value)
          if (cur.contains(a)) link(r, c, ind_aux(r, i));
        // Assertions as {a} < A and {a} < some r.{b}.
        for (auto [i, a] : ax.type)
          if (cur.contains(kInd0 + i)) add(c, a);
        for (auto [i, r, j] : ax.rel)
          if (cur.contains(kInd0 + i)) link(r, c, ind_aux(r, j));
      }
      // Nominals: what is reached from an individual exists.
      std::vector<bool> reached(n, false);
      std::vector<int> stack;
      for (int i = kInd0; i <= kQuery; ++i) {
        reached[i] = true;
        stack.push_back(i);
      }
      while (!stack.empty()) {
        int x = stack.back();
        stack.pop_back();
        for (int r = 0; r < kProps; ++r)
          for (auto [c, d] : R[r])
            if (c == x && !reached[d]) {
              reached[d] = true;
              stack.push_back(d);
            }
      }
      for (int c = 0; c < n; ++c)
        for (int i = kInd0; i < kQuery; ++i) {
          if (c == i || !S[c].contains(i)) continue;
          for (int d : std::set<int>(S[i])) add(c, d);
          if (reached[c])
            for (int d : std::set<int>(S[c])) add(i, d);
        }
      // Every element is its own successor through a reflexive property.
      for (int r : ax.reflexive)
        for (int c = 0; c < n; ++c) {
          link(r, c, c);
          for (auto [q, d] : ax.range)
            if (sub_star(r, q)) add(c, d);
        }
      for (int r = 0; r < kProps; ++r) {
        auto rel = R[r];
        for (auto [c, d] : rel) {
          for (auto [s, a, b] : ax.ex_left)
            if (sub_star(r, s) && S[d].contains(a)) add(c, b);
          for (auto [s, i, b] : ax.has_value_left)
            if (sub_star(r, s) && S[d].contains(kInd0 + i)) add(c, b);
          if (S[d].contains(kBottom)) add(c, kBottom);
          for (auto [q, dom] : ax.domain)
            if (sub_star(r, q)) add(c, dom);
          for (auto [x, s] : ax.subprop)
            if (x == r) link(s, c, d);
          if (std::find(ax.transitive.begin(), ax.transitive.end(), r) != ax.transitive.end())
            for (auto [d2, e] : rel)
              if (d2 == d) link(r, c, e);
          for (auto [r1, r2, s] : ax.chain) {
            if (!sub_star(r, r1)) continue;
            for (int r2p = 0; r2p < kProps; ++r2p) {
              if (!sub_star(r2p, r2)) continue;
              auto rel2 = R[r2p];
              for (auto [d2, e] : rel2)
                if (d2 == d) link(s, c, e);
            }
          }
        }
      }
    }
  }
  bool entails(int a, int b) const { return S[a].contains(b) || S[a].contains(n); }
  bool unsat(int a) const { return S[a].contains(n); }
  bool inconsistent() const {
    for (int i = kInd0; i < kQuery; ++i)
      if (S[i].contains(n)) return true;
    return false;
  }
  // The queried class is empty also when x in it leaves an individual (which
  // exists) empty, on an ontology consistent without x.
  bool query_empty() const { return unsat(kQuery) || inconsistent(); }
  bool query_entails(int b) const { return query_empty() || entails(kQuery, b); }
};

std::string cname(int i) { return "C" + std::to_string(i); }

// The axioms in a readable form, for failure messages.
std::string describe(const Axioms& ax) {
  std::string o;
  auto add = [&](const std::string& line) { o += line + "\n"; };
  auto C = [](int i) { return "C" + std::to_string(i); };
  auto P = [](int i) { return "p" + std::to_string(i); };
  auto I = [](int i) { return "i" + std::to_string(i); };
  for (auto [a, b] : ax.sub) add(C(a) + " < " + C(b));
  for (auto [a1, a2, b] : ax.conj) add(C(a1) + " & " + C(a2) + " < " + C(b));
  for (auto [a, r, b] : ax.ex_right) add(C(a) + " < some " + P(r) + "." + C(b));
  for (auto [r, a, b] : ax.ex_left) add("some " + P(r) + "." + C(a) + " < " + C(b));
  for (auto [r, s] : ax.subprop) add(P(r) + " < " + P(s));
  for (auto [r, a] : ax.domain) add("domain " + P(r) + " " + C(a));
  for (auto [r, a] : ax.range) add("range " + P(r) + " " + C(a));
  for (int r : ax.transitive) add("transitive " + P(r));
  for (auto [a, b] : ax.disjoint) add("disjoint " + C(a) + " " + C(b));
  for (int a : ax.bottom) add(C(a) + " < Nothing");
  for (auto [r1, r2, s] : ax.chain) add(P(r1) + " o " + P(r2) + " < " + P(s));
  for (auto [a, i] : ax.nom_sub) add(C(a) + " < {" + I(i) + "}");
  for (auto [a, r, i] : ax.has_value) add(C(a) + " < some " + P(r) + ".{" + I(i) + "}");
  for (auto [r, i, b] : ax.has_value_left) add("some " + P(r) + ".{" + I(i) + "} < " + C(b));
  for (auto [i, a] : ax.type) add(C(a) + "(" + I(i) + ")");
  for (auto [i, r, j] : ax.rel) add(P(r) + "(" + I(i) + ", " + I(j) + ")");
  for (int r : ax.reflexive) add("reflexive " + P(r));
  return o;
}
std::string pname(int i) { return "p" + std::to_string(i); }
std::string iname(int i) { return "i" + std::to_string(i); }

void build(Onto& t, const Axioms& ax) {
  for (int i = 0; i < kClasses; ++i) t.cls(cname(i));
  for (int i = 0; i < kProps; ++i) t.prop(pname(i));
  for (auto [a, b] : ax.sub) t.sub(cname(a), cname(b));
  for (auto [a1, a2, b] : ax.conj) t.gci(t.conj({t.c(cname(a1)), t.c(cname(a2))}), t.c(cname(b)));
  for (auto [a, r, b] : ax.ex_right) {
    if (a % 2 == 0) t.ex(cname(a), pname(r), cname(b));
    else t.gci(t.c(cname(a)), t.some(pname(r), t.c(cname(b))));
  }
  for (auto [r, a, b] : ax.ex_left) t.gci(t.some(pname(r), t.c(cname(a))), t.c(cname(b)));
  for (auto [r, s] : ax.subprop) t.subprop(pname(r), pname(s));
  for (auto [r, a] : ax.domain) t.domain(pname(r), cname(a));
  for (auto [r, a] : ax.range) t.range(pname(r), cname(a));
  for (int r : ax.transitive) t.transitive(pname(r));
  for (auto [a, b] : ax.disjoint) {
    if (a == b) t.sub(cname(a), "Nothing");  // a class disjoint with itself is empty
    else t.disjoint({cname(a), cname(b)});
  }
  for (int a : ax.bottom) t.sub(cname(a), "Nothing");
  for (auto [r1, r2, s] : ax.chain) t.chain({pname(r1), pname(r2)}, pname(s));
  auto& dl = core::dl_store_mut(t.o);
  auto nom = [&](int i) {
    return core::intern_class_expr(dl, core::ClassExpr::OneOf{{t.ind(iname(i))}});
  };
  auto has_value = [&](int r, int i) {
    return core::intern_class_expr(dl, core::ClassExpr::HasValue{core::PropExpr::atomic(t.prop(pname(r))),
                                                                  t.ind(iname(i))});
  };
  for (auto [a, i] : ax.nom_sub) t.gci(t.c(cname(a)), nom(i));
  for (auto [a, r, i] : ax.has_value) t.gci(t.c(cname(a)), has_value(r, i));
  for (auto [r, i, b] : ax.has_value_left) {
    // Both spellings of some r.{a}.
    if (b % 2 == 0) t.gci(has_value(r, i), t.c(cname(b)));
    else t.gci(t.some(pname(r), nom(i)), t.c(cname(b)));
  }
  for (auto [i, a] : ax.type) t.type(iname(i), cname(a));
  for (auto [i, r, j] : ax.rel) t.rel(iname(i), pname(r), iname(j));
  for (int r : ax.reflexive) t.add(core::CoreAxiom::ReflexiveObjectProperty{t.prop(pname(r))});
  t.cls("Nothing");
}

class ReferenceAgreement : public ::testing::TestWithParam<int> {};

TEST_P(ReferenceAgreement, SameSubsumptions) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam()));
  Axioms ax = random_axioms(rng, 6 + GetParam() % 14);
  Reference ref(ax);
  Onto t;
  build(t, ax);
  for (bool traces : {false, true}) {
    auto index = el::build_el_index(t.o);
    index.set_record_traces(traces);
    el::saturate_el(index);
    for (int a = 0; a < kClasses; ++a) {
      bool unsat = index.entails_subsumption(t.id(cname(a)), t.id("Nothing"));
      EXPECT_EQ(unsat, ref.unsat(a)) << cname(a);
      for (int b = 0; b < kClasses; ++b) {
        bool got = unsat || index.entails_subsumption(t.id(cname(a)), t.id(cname(b)));
        EXPECT_EQ(got, ref.entails(a, b)) << cname(a) << " < " << cname(b) << " traces=" << traces;
      }
    }
  }
}

TEST_P(ReferenceAgreement, SameAfterIncrementalAdditions) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam() + 1000));
  Axioms first = random_axioms(rng, 6);
  Axioms more = random_axioms(rng, 3 + GetParam() % 8);
  // No range on a chain's super-property across both parts either.
  for (Axioms* part : {&first, &more})
    std::erase_if(part->chain, [&](const std::tuple<int, int, int>& ch) {
      for (const Axioms* other : {&first, &more})
        for (auto [q, d] : other->range)
          if (q == std::get<2>(ch)) return true;
      return false;
    });
  Onto t;
  build(t, first);
  auto session = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(session.has_value());
  // The same ontology with the later axioms added on top.
  Axioms all = first;
  auto cat = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  cat(all.sub, more.sub); cat(all.conj, more.conj); cat(all.ex_right, more.ex_right); cat(all.ex_left, more.ex_left);
  cat(all.subprop, more.subprop); cat(all.domain, more.domain); cat(all.range, more.range);
  cat(all.transitive, more.transitive); cat(all.disjoint, more.disjoint); cat(all.bottom, more.bottom);
  cat(all.chain, more.chain);
  build(t, more);
  t.sub(cname(0), cname(0));  // makes the DL additions visible in the change log
  auto next = el::el_session_classify(t.o, std::move(session->second), false);
  ASSERT_TRUE(next.has_value());
  Reference ref(all);
  const auto& index = next->second.index;
  for (int a = 0; a < kClasses; ++a) {
    bool unsat = index.entails_subsumption(t.id(cname(a)), t.id("Nothing"));
    EXPECT_EQ(unsat, ref.unsat(a)) << cname(a);
    for (int b = 0; b < kClasses; ++b) {
      bool got = unsat || index.entails_subsumption(t.id(cname(a)), t.id(cname(b)));
      EXPECT_EQ(got, ref.entails(a, b)) << cname(a) << " < " << cname(b) << " path "
                                        << static_cast<int>(next->second.last_path);
    }
  }
}

// With nominals the reference answers per class (x put in it). The engine
// is complete on them: four seeds per parameter.
TEST_P(ReferenceAgreement, SameSubsumptionsWithNominals) {
  for (int k = 0; k < 4; ++k) {
    const int seed = GetParam() * 4 + k;
    std::mt19937 rng(static_cast<std::uint32_t>(seed + 5000));
    Axioms ax = random_axioms(rng, 8 + seed % 14, true);
    Onto t;
    build(t, ax);
    auto index = el::build_el_index(t.o);
    el::saturate_el(index);
    ASSERT_TRUE(index.engine().nominals_exact()) << "seed " << seed;
    const bool inconsistent = Reference(ax).inconsistent();
    ASSERT_EQ(el::index_inconsistent(index), inconsistent) << "seed " << seed << "\n" << describe(ax);
    if (inconsistent) continue;
    for (int a = 0; a < kClasses; ++a) {
      Reference ref(ax, a);
      bool unsat = index.entails_subsumption(t.id(cname(a)), t.id("Nothing"));
      EXPECT_EQ(unsat, ref.query_empty()) << cname(a) << " seed " << seed;
      for (int b = 0; b < kClasses; ++b) {
        bool got = unsat || index.entails_subsumption(t.id(cname(a)), t.id(cname(b)));
        EXPECT_EQ(got, ref.query_entails(b)) << cname(a) << " < " << cname(b) << " seed " << seed << "\n"
                                          << describe(ax);
      }
    }
  }
}

// Past the work budget no class is saturated on its own: the engine says
// so, and what it answers still holds.
TEST_P(ReferenceAgreement, NominalsPastTheBudgetStaySound) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam() * 4 + 5000));
  Axioms ax = random_axioms(rng, 8 + (GetParam() * 4) % 14, true);
  Onto t;
  build(t, ax);
  auto index = el::build_el_index(t.o);
  index.engine().nominal_root_budget = 0;
  el::saturate_el(index);
  if (Reference(ax).inconsistent()) return;
  ASSERT_FALSE(el::index_inconsistent(index));
  bool missed = false;
  for (int a = 0; a < kClasses; ++a) {
    Reference ref(ax, a);
    bool unsat = index.entails_subsumption(t.id(cname(a)), t.id("Nothing"));
    if (unsat) EXPECT_TRUE(ref.query_empty()) << cname(a);
    for (int b = 0; b < kClasses; ++b) {
      bool got = unsat || index.entails_subsumption(t.id(cname(a)), t.id(cname(b)));
      if (got) EXPECT_TRUE(ref.query_entails(b)) << cname(a) << " < " << cname(b);
      missed = missed || got != ref.query_entails(b);
    }
  }
  if (missed) EXPECT_FALSE(index.engine().nominals_exact());
}

// The parallel scheduler reaches the one-thread fixpoint on the same random
// ontologies, with and without nominals; ranges are left out of one run so
// that it is the parallel scheduler that runs (ranges and individuals keep
// a saturation on one thread).
TEST_P(ReferenceAgreement, SameFactsOnSeveralThreads) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam() + 9000));
  for (bool nominals : {false, true}) {
    Axioms ax = random_axioms(rng, 8 + GetParam() % 14, nominals);
    for (bool ranges : {true, false}) {
      if (!ranges) ax.range.clear();
      Onto t;
      build(t, ax);
      el_check::expect_same_saturation(t.o, 2 + GetParam() % 4, GetParam() % 2 == 0);
      bool parallel = false;
      (void)el_check::saturate_with(t.o, 3, true, &parallel);
      if (!ranges && !nominals) {
        EXPECT_TRUE(parallel);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReferenceAgreement, ::testing::Range(0, test_support::sanitizer_subset(1000)));

}  // namespace
}  // namespace kavrendil
