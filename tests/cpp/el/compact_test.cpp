// The engine's compact containers against the standard ones, and contexts
// past the sizes where they change representation (subsumer sets taking a
// hash index, link lists taking a key index, links whose filler differs
// from their successor).
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "el/compact.hpp"
#include "el/el.hpp"
#include "el/engine.hpp"
#include "el/session.hpp"
#include "fixture.hpp"
#include "parallel_check.hpp"

namespace kavrendil {
namespace {

using el::detail::Cid;
using el::detail::IdSet;
using el::detail::Link;
using el::detail::LinkList;
using el::detail::ThinVec;
using testing::Onto;

TEST(ElCompact, ThinVecFollowsVector) {
  std::mt19937 rng(7);
  ThinVec<std::uint32_t> v;
  std::vector<std::uint32_t> ref;
  for (int step = 0; step < 5000; ++step) {
    const auto x = static_cast<std::uint32_t>(rng());
    switch (rng() % 6) {
      case 0:
        if (!ref.empty()) {
          v.pop_back();
          ref.pop_back();
        }
        break;
      case 1: {
        const std::size_t at = ref.empty() ? 0 : rng() % (ref.size() + 1);
        v.insert_at(at, x);
        ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), x);
        break;
      }
      case 2:
        if (rng() % 50 == 0) {
          v.clear();
          ref.clear();
        }
        break;
      default:
        v.push_back(x);
        ref.push_back(x);
    }
    ASSERT_EQ(v.size(), ref.size());
    ASSERT_GE(v.capacity(), v.size());
  }
  EXPECT_TRUE(std::equal(v.begin(), v.end(), ref.begin(), ref.end()));
  ThinVec<std::uint32_t> copy = v;
  ThinVec<std::uint32_t> moved = std::move(copy);
  if (!ref.empty()) v[0] = ref[0] + 1;  // the copy owns its elements
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), ref.begin(), ref.end()));
  EXPECT_TRUE(copy.empty());
  ThinVec<std::uint32_t> empty;
  EXPECT_EQ(empty.begin(), empty.end());
  empty.assign(3, 9u);
  EXPECT_EQ(std::vector<std::uint32_t>(empty.begin(), empty.end()), (std::vector<std::uint32_t>{9, 9, 9}));
}

TEST(ElCompact, IdSetFollowsSetAcrossItsIndex) {
  std::mt19937 rng(11);
  for (std::uint32_t range : {40u, 600u, 5000u}) {
    IdSet<Cid> s;
    std::set<Cid> ref;
    for (int step = 0; step < 3000; ++step) {
      const Cid x = rng() % range;
      ASSERT_EQ(s.insert(x).second, ref.insert(x).second) << x;
      ASSERT_EQ(s.size(), ref.size());
      const Cid probe = rng() % range;
      ASSERT_EQ(s.contains(probe), ref.contains(probe)) << probe;
    }
    std::vector<Cid> listed(s.begin(), s.end());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], listed[i]);
    std::sort(listed.begin(), listed.end());
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), ref.begin(), ref.end())) << range;
    IdSet<Cid> copy = s;
    copy.insert(range + 1);
    EXPECT_FALSE(s.contains(range + 1));
    EXPECT_TRUE(copy.contains(range + 1));
    EXPECT_EQ(copy.size(), s.size() + 1);
  }
}

// Every length up to past a few halvings, every probe between and around
// the elements, ids up to the top of the range.
TEST(ElCompact, SortedSearchFollowsLowerBound) {
  std::mt19937 rng(17);
  for (const Cid top : {Cid{100}, Cid{0xFFFFFFFEu}}) {
    for (std::size_t n = 0; n <= 70; ++n) {
      std::vector<Cid> v(n);
      for (Cid& x : v) x = 1 + static_cast<Cid>(rng() % top);
      std::sort(v.begin(), v.end());
      std::vector<Cid> probes{0, top, top + 1};
      for (Cid x : v) probes.insert(probes.end(), {x - 1, x, x + 1});
      for (Cid x : probes) {
        ASSERT_EQ(el::detail::sorted_lower_bound(v.data(), n, x) - v.data(),
                  std::lower_bound(v.begin(), v.end(), x) - v.begin())
            << "n=" << n << " x=" << x;
      }
    }
  }
}

TEST(ElCompact, LinkListFollowsVector) {
  std::mt19937 rng(13);
  LinkList list;
  std::vector<Link> ref;
  const Cid self_id = 3;
  for (int step = 0; step < 2000; ++step) {
    Link l{static_cast<el::detail::Pid>(rng() % 4), static_cast<Cid>(rng() % 50), 0};
    if (rng() % 10 == 0) {
      l = Link{l.p, self_id, self_id, 1};
    } else {
      l.filler = rng() % 3 == 0 ? static_cast<Cid>(50 + rng() % 50) : l.target;
    }
    list.push_back(l);
    ref.push_back(l);
  }
  ASSERT_EQ(list.size(), ref.size());
  std::size_t i = 0;
  for (const Link& l : list) {
    const Link& r = ref[i++];
    ASSERT_EQ(l.p, r.p);
    ASSERT_EQ(l.target, r.target);
    ASSERT_EQ(l.filler, r.filler);
    ASSERT_EQ(l.self, r.self);
  }
  for (bool self_counts : {false, true})
    for (el::detail::Pid p = 0; p < 4; ++p)
      for (Cid k = 0; k < 100; ++k) {
        bool want = false;
        for (const Link& r : ref)
          want = want || (r.p == p && (r.self ? self_counts && k == self_id : r.target == k || r.filler == k));
        ASSERT_EQ(list.has_key(p, k, self_id, self_counts), want) << p << " " << k;
      }
}

std::string n(const std::string& base, int i) { return base + std::to_string(i); }

// X has a hundred links through r, whose range joins each filler with R;
// C0 has three hundred subsumers. Every answer is checked by hand, with and
// without traces, after an incremental addition, and on several threads.
void build_wide(Onto& t, bool with_range = true) {
  for (int i = 0; i + 1 < 300; ++i) t.sub(n("C", i), n("C", i + 1));
  t.sub("X", "C0");
  if (with_range) t.range("r", "R");
  for (int i = 0; i < 100; ++i) {
    t.ex("X", "r", n("F", i));
    t.gci(t.some("r", t.c(n("F", i))), t.c(n("G", i)));
  }
  t.gci(t.some("r", t.c("R")), t.c("H"));
  t.sub("Y", "X");
  t.ex("Y", "r", "F5");
}

void expect_wide(Onto& t, const el::ElIndex& index, bool with_l) {
  auto entails = [&](const std::string& a, const std::string& b) {
    return index.entails_subsumption(t.id(a), t.id(b));
  };
  for (int i = 0; i < 300; i += 37) {
    EXPECT_TRUE(entails("C0", n("C", i)));
    EXPECT_TRUE(entails("Y", n("C", i)));
    if (i > 0) EXPECT_FALSE(entails(n("C", i), "C0"));
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(entails("X", n("G", i))) << i;
    EXPECT_TRUE(entails("Y", n("G", i))) << i;
    EXPECT_FALSE(entails(n("F", i), n("G", i))) << i;
  }
  EXPECT_TRUE(entails("X", "H"));
  EXPECT_TRUE(entails("Y", "H"));
  EXPECT_FALSE(entails("X", "R"));
  EXPECT_FALSE(entails("C0", "H"));
  EXPECT_EQ(entails("X", "L"), with_l);
}

TEST(ElCompact, WideContextsAnswerAsByHand) {
  Onto t;
  build_wide(t);
  t.cls("L");
  for (bool traces : {false, true}) {
    auto index = el::build_el_index(t.o);
    index.set_record_traces(traces);
    el::saturate_el(index);
    expect_wide(t, index, false);
  }
  // An addition reaching into the wide context: F7 below K, "some r . K"
  // below L, so X below L.
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  t.sub("F7", "K");
  t.gci(t.some("r", t.c("K")), t.c("L"));
  t.sub("C0", "C0");
  auto next = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(next.has_value());
  expect_wide(t, next->second.index, true);
  auto fresh = el::classify_el(t.o);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(next->first.taxonomy.subsumptions, fresh->subsumptions);
}

// A's told superclasses, told existentials and the intersections holding it
// are more than a concept's flat rule block counts (4,095, 1,023, 1,023):
// they stay in lists, beside concepts whose rules sit in the block, also
// after additions that land in the lists of a block's concept.
TEST(ElCompact, ConceptsPastTheRuleBlockAnswerAsByHand) {
  Onto t;
  for (int i = 0; i < 4200; ++i) t.sub("A", n("S", i));
  for (int i = 0; i < 1100; ++i) {
    t.ex("A", "r", n("F", i));
    t.gci(t.conj({t.c("A"), t.c(n("B", i))}), t.c(n("H", i)));
  }
  t.gci(t.some("r", t.c("F1099")), t.c("G"));
  t.sub("X", "A");
  t.sub("Y", "B1050");
  t.sub("Y", "X");
  auto check = [&](const el::ElIndex& index, bool added) {
    auto entails = [&](const std::string& a, const std::string& b) {
      return index.entails_subsumption(t.id(a), t.id(b));
    };
    EXPECT_TRUE(entails("X", "S4199"));
    EXPECT_TRUE(entails("X", "S0"));
    EXPECT_TRUE(entails("X", "G"));
    EXPECT_TRUE(entails("A", "G"));
    EXPECT_TRUE(entails("Y", "H1050"));
    EXPECT_FALSE(entails("X", "H1050"));
    EXPECT_FALSE(entails("B1050", "H1050"));
    EXPECT_EQ(entails("X", "L"), added);
    EXPECT_EQ(entails("Y", "M"), added);
  };
  t.cls("L");
  t.cls("M");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  check(first->second.index, false);
  // Additions to a concept past the block and to concepts in it.
  t.sub("F5", "K");
  t.gci(t.some("r", t.c("K")), t.c("L"));
  t.sub("B1050", "N");
  t.gci(t.conj({t.c("N"), t.c("X")}), t.c("M"));
  auto next = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(next.has_value());
  check(next->second.index, true);
  auto fresh = el::classify_el(t.o);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(next->first.taxonomy.subsumptions, fresh->subsumptions);
}

// Left-side existentials whose filler lies on a told cycle: the cycle
// collapses to one concept and they move to it, in the order they were
// added, whether the filler is the cycle's representative or another
// member; a class added after the first run meets them through the cycle.
TEST(ElCompact, LeftExistentialsOverToldCyclesAnswerAsByHand) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.sub("C", "A");
  t.gci(t.some("r", t.c("C")), t.c("G1"));
  t.gci(t.some("r", t.c("A")), t.c("G2"));
  t.gci(t.some("s", t.c("B")), t.c("G3"));
  t.gci(t.some("r", t.c("D")), t.c("G4"));
  t.gci(t.some("r", t.c("B")), t.c("G5"));
  t.ex("X", "r", "B");
  t.ex("Y", "s", "A");
  t.ex("Z", "r", "D");
  t.cls("W");
  // Unrelated axioms: the addition then touches few of the axiom groups and
  // takes the incremental path.
  for (int i = 0; i < 40; ++i) t.sub(n("P", i), "Q");
  auto check = [&](const el::ElIndex& index, bool added) {
    auto entails = [&](const std::string& a, const std::string& b) {
      return index.entails_subsumption(t.id(a), t.id(b));
    };
    for (const char* x : {"X", "W"}) {
      const bool on = std::string(x) == "X" || added;
      EXPECT_EQ(entails(x, "G1"), on) << x;
      EXPECT_EQ(entails(x, "G2"), on) << x;
      EXPECT_EQ(entails(x, "G5"), on) << x;
      EXPECT_FALSE(entails(x, "G3")) << x;
      EXPECT_FALSE(entails(x, "G4")) << x;
    }
    EXPECT_TRUE(entails("Y", "G3"));
    EXPECT_FALSE(entails("Y", "G1"));
    EXPECT_TRUE(entails("Z", "G4"));
    EXPECT_FALSE(entails("Z", "G1"));
  };
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  check(first->second.index, false);
  t.ex("W", "r", "C");
  auto next = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->second.last_path, el::ElSessionPath::Incremental);
  check(next->second.index, true);
  auto fresh = el::classify_el(t.o);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(next->first.taxonomy.subsumptions, fresh->subsumptions);
  // Without compression (traces) nothing collapses: the same taxonomy.
  auto traced = el::run_el_pipeline(t.o, true).value();
  EXPECT_EQ(traced.taxonomy.subsumptions, fresh->subsumptions);
  EXPECT_EQ(traced.taxonomy.equivalences, fresh->equivalences);
}

// A told hierarchy numbered downward (superclasses first) holds no cycle;
// one edge back up closes one, which collapses to one concept; the class
// below it stays its own.
TEST(ElCompact, ToldCycleClosedByAnEdgeUpCollapses) {
  for (bool back_up : {false, true}) {
    Onto t;
    for (const char* c : {"A", "B", "C", "D"}) t.cls(c);
    t.sub("B", "A");
    t.sub("C", "B");
    t.sub("D", "C");
    if (back_up) t.sub("A", "C");
    el::ElIndex index = el::build_el_index(t.o);
    index.engine().compress = true;
    el::saturate_el(index);
    const auto& e = index.engine();
    auto rep = [&](const char* c) { return e.scc_rep(e.entity_cid(t.id(c))); };
    EXPECT_EQ(rep("A") == rep("C"), back_up);
    EXPECT_EQ(rep("B") == rep("C"), back_up);
    EXPECT_NE(rep("D"), rep("C"));
    EXPECT_EQ(el::extract_taxonomy(t.o, index).equivalences.size(), back_up ? 1u : 0u);
  }
}

// Told cycles of several shapes, classes declared in the order given (their
// ids): every cycle collapses to one concept, and nothing else joins it,
// on one thread and on a team (the loading's, kept for a few thousand
// unrelated axioms). `groups` lists the cycles, one string of class names
// each.
struct CycleCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> subs;
  std::vector<std::string> groups;
};

class ToldCycleShapes : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ToldCycleShapes, EachCycleCollapsesToOneConcept) {
  const CycleCase& c = GetParam();
  Onto t;
  for (const char* x : {"A", "B", "C", "D", "E", "F"}) t.cls(x);
  for (const auto& [sub, sup] : c.subs) t.sub(sub, sup);
  for (int i = 0; i < 9000; ++i) t.sub(n("P", i), "Q");
  auto group_of = [&](char x) -> int {
    for (std::size_t g = 0; g < c.groups.size(); ++g)
      if (c.groups[g].find(x) != std::string::npos) return static_cast<int>(g);
    return -1;
  };
  for (unsigned threads : {1u, 4u}) {
    el::ElIndex index = el::build_el_index(t.o, threads);
    index.engine().compress = true;
    el::saturate_el(index);
    const auto& e = index.engine();
    auto rep = [&](char x) { return e.scc_rep(e.entity_cid(t.id(std::string(1, x)))); };
    for (char x : std::string("ABCDEF"))
      for (char y : std::string("ABCDEF"))
        if (x < y)
          EXPECT_EQ(rep(x) == rep(y), group_of(x) >= 0 && group_of(x) == group_of(y)) << x << y << " " << threads;
    EXPECT_EQ(el::extract_taxonomy(t.o, index).equivalences.size(), c.groups.size()) << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ToldCycleShapes,
    ::testing::Values(
        CycleCase{"two_apart", {{"A", "B"}, {"B", "A"}, {"E", "F"}, {"F", "E"}}, {"AB", "EF"}},
        CycleCase{"one_above_another", {{"A", "B"}, {"B", "A"}, {"C", "D"}, {"D", "C"}, {"A", "C"}}, {"AB", "CD"}},
        CycleCase{"one_below_another", {{"A", "B"}, {"B", "A"}, {"C", "D"}, {"D", "C"}, {"C", "A"}}, {"AB", "CD"}},
        CycleCase{"joined_through_a_second_path",
                  {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"C", "D"}, {"D", "B"}, {"E", "D"}},
                  {"ABCD"}},
        CycleCase{"climbing_all_the_way",
                  {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "E"}, {"E", "A"}, {"F", "E"}},
                  {"ABCDE"}},
        CycleCase{"descending_all_the_way",
                  {{"F", "E"}, {"E", "D"}, {"D", "C"}, {"C", "B"}, {"B", "F"}, {"A", "B"}},
                  {"BCDEF"}},
        CycleCase{"none", {{"B", "A"}, {"C", "B"}, {"D", "A"}, {"E", "D"}}, {}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// Without the range the saturation runs in parallel.
TEST(ElCompact, WideContextsSameOnSeveralThreads) {
  for (bool with_range : {true, false}) {
    Onto t;
    build_wide(t, with_range);
    el_check::expect_same_saturation(t.o, 3, true);
    el_check::expect_same_saturation(t.o, 3, false);
    bool parallel = false;
    (void)el_check::saturate_with(t.o, 3, false, &parallel);
    EXPECT_EQ(parallel, !with_range);
  }
}

}  // namespace
}  // namespace kavrendil
