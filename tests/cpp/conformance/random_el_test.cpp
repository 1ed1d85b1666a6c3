// Random small EL ontologies asked through the loader and the front door
// (profile El), with every "yes" checked against the semantics: a model of
// the ontology with at most two elements in which the answer fails shows the
// answer wrong. Such search can refute entailments and inconsistency claims;
// it cannot confirm them, so "no" answers are not judged here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/session.hpp"
#include "facade/facade.hpp"
#include "parser/load.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;
using facade::EntailmentRequest;

constexpr int kClasses = 4;     // A B C D
constexpr int kProperties = 2;  // r s
constexpr int kIndividuals = 2; // a b
constexpr std::array<char, kClasses> kClassNames = {'A', 'B', 'C', 'D'};
constexpr std::array<char, kProperties> kPropertyNames = {'r', 's'};
constexpr std::array<char, kIndividuals> kIndividualNames = {'a', 'b'};

// Interpretation over a domain of at most two elements: sets are bit masks.
struct Interpretation {
  int size = 1;
  std::array<std::uint8_t, kClasses> cls{};
  // succ[p][x]: the p-successors of x.
  std::array<std::array<std::uint8_t, 2>, kProperties> succ{};
  std::array<int, kIndividuals> ind{};

  std::uint8_t all() const { return static_cast<std::uint8_t>((1u << size) - 1); }
  // Elements with a p-successor in `filler`.
  std::uint8_t some(int p, std::uint8_t filler) const {
    std::uint8_t out = 0;
    for (int x = 0; x < size; ++x) {
      if (succ[p][x] & filler) out |= static_cast<std::uint8_t>(1u << x);
    }
    return out;
  }
};

// EL class expression: a tree in a flat arena.
struct Concept {
  enum class Kind { Thing, Nothing, Atomic, Some, And } kind = Kind::Thing;
  int index = 0;  // class or property
  std::shared_ptr<Concept> left, right;

  std::string text() const {
    switch (kind) {
      case Kind::Thing: return "owl:Thing";
      case Kind::Nothing: return "owl:Nothing";
      case Kind::Atomic: return fmt::format(":{}", kClassNames[index]);
      case Kind::Some: return fmt::format("ObjectSomeValuesFrom(:{} {})", kPropertyNames[index], left->text());
      case Kind::And: return fmt::format("ObjectIntersectionOf({} {})", left->text(), right->text());
    }
    return "";
  }
  std::uint8_t eval(const Interpretation& m) const {
    switch (kind) {
      case Kind::Thing: return m.all();
      case Kind::Nothing: return 0;
      case Kind::Atomic: return m.cls[index];
      case Kind::Some: return m.some(index, left->eval(m));
      case Kind::And: return left->eval(m) & right->eval(m);
    }
    return 0;
  }
};

struct Axiom {
  enum class Kind { SubClassOf, Disjoint, SubProperty, Transitive, Reflexive, Domain, Range, Member, Edge } kind;
  std::shared_ptr<Concept> c1, c2;
  int p = 0, q = 0, i = 0, j = 0;

  std::string text() const {
    switch (kind) {
      case Kind::SubClassOf: return fmt::format("SubClassOf({} {})", c1->text(), c2->text());
      case Kind::Disjoint: return fmt::format("DisjointClasses({} {})", c1->text(), c2->text());
      case Kind::SubProperty: return fmt::format("SubObjectPropertyOf(:{} :{})", kPropertyNames[p], kPropertyNames[q]);
      case Kind::Transitive: return fmt::format("TransitiveObjectProperty(:{})", kPropertyNames[p]);
      case Kind::Reflexive: return fmt::format("ReflexiveObjectProperty(:{})", kPropertyNames[p]);
      case Kind::Domain: return fmt::format("ObjectPropertyDomain(:{} {})", kPropertyNames[p], c1->text());
      case Kind::Range: return fmt::format("ObjectPropertyRange(:{} {})", kPropertyNames[p], c1->text());
      case Kind::Member: return fmt::format("ClassAssertion({} :{})", c1->text(), kIndividualNames[i]);
      case Kind::Edge:
        return fmt::format("ObjectPropertyAssertion(:{} :{} :{})", kPropertyNames[p], kIndividualNames[i],
                           kIndividualNames[j]);
    }
    return "";
  }
  bool holds(const Interpretation& m) const {
    switch (kind) {
      case Kind::SubClassOf: return (c1->eval(m) & ~c2->eval(m)) == 0;
      case Kind::Disjoint: return (c1->eval(m) & c2->eval(m)) == 0;
      case Kind::SubProperty:
        for (int x = 0; x < m.size; ++x) {
          if (m.succ[p][x] & ~m.succ[q][x]) return false;
        }
        return true;
      case Kind::Transitive:
        for (int x = 0; x < m.size; ++x) {
          for (int y = 0; y < m.size; ++y) {
            if ((m.succ[p][x] >> y & 1) && (m.succ[p][y] & ~m.succ[p][x])) return false;
          }
        }
        return true;
      case Kind::Reflexive:
        for (int x = 0; x < m.size; ++x) {
          if (!(m.succ[p][x] >> x & 1)) return false;
        }
        return true;
      case Kind::Domain: return (m.some(p, m.all()) & ~c1->eval(m)) == 0;
      case Kind::Range: {
        const std::uint8_t range = c1->eval(m);
        for (int x = 0; x < m.size; ++x) {
          if (m.succ[p][x] & ~range) return false;
        }
        return true;
      }
      case Kind::Member: return c1->eval(m) >> m.ind[i] & 1;
      case Kind::Edge: return m.succ[p][m.ind[i]] >> m.ind[j] & 1;
    }
    return false;
  }
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::shared_ptr<Concept> atomic() {
    auto c = std::make_shared<Concept>();
    c->kind = Concept::Kind::Atomic;
    c->index = below(kClasses);
    return c;
  }
  std::shared_ptr<Concept> concept_of_depth(int depth) {
    auto c = std::make_shared<Concept>();
    const int pick = depth == 0 ? below(12) % 6 : below(12);
    if (pick == 0) {
      c->kind = below(4) == 0 ? Concept::Kind::Nothing : Concept::Kind::Thing;
    } else if (pick < 6) {
      return atomic();
    } else if (pick < 9) {
      c->kind = Concept::Kind::Some;
      c->index = below(kProperties);
      c->left = concept_of_depth(depth - 1);
    } else {
      c->kind = Concept::Kind::And;
      c->left = concept_of_depth(depth - 1);
      c->right = concept_of_depth(depth - 1);
    }
    return c;
  }
  Axiom axiom(bool with_abox) {
    const int pick = below(with_abox ? 16 : 12);
    Axiom a{Axiom::Kind::SubClassOf};
    if (pick < 7) {
      a.c1 = concept_of_depth(2);
      a.c2 = concept_of_depth(2);
    } else if (pick == 7) {
      a.kind = Axiom::Kind::Disjoint;
      a.c1 = atomic();
      a.c2 = atomic();
      if (a.c1->index == a.c2->index) a.c2->index = (a.c2->index + 1) % kClasses;
    } else if (pick == 8) {
      a.kind = Axiom::Kind::SubProperty;
      a.p = below(kProperties);
      a.q = 1 - a.p;
    } else if (pick == 9) {
      a.kind = below(3) == 0 ? Axiom::Kind::Reflexive : Axiom::Kind::Transitive;
      a.p = below(kProperties);
    } else if (pick < 12) {
      a.kind = pick == 10 ? Axiom::Kind::Domain : Axiom::Kind::Range;
      a.p = below(kProperties);
      a.c1 = atomic();
    } else if (pick < 14) {
      a.kind = Axiom::Kind::Member;
      a.c1 = atomic();
      a.i = below(kIndividuals);
    } else {
      a.kind = Axiom::Kind::Edge;
      a.p = below(kProperties);
      a.i = below(kIndividuals);
      a.j = below(kIndividuals);
    }
    return a;
  }

 private:
  std::mt19937 rng_;
};

// What models of at most two elements refute: for each pair of classes
// whether some model has an X that is not a Y, for each individual and class
// whether some model has the individual outside the class, and whether any
// model exists at all.
struct Refutations {
  bool has_model = false;
  std::array<std::array<bool, kClasses>, kClasses> subsumption{};
  std::array<std::array<bool, kClasses>, kIndividuals> membership{};
};

Refutations search_models(const std::vector<Axiom>& axioms) {
  Refutations out;
  for (int size = 1; size <= 2; ++size) {
    Interpretation m;
    m.size = size;
    const int cells = size * size;
    const std::uint32_t class_space = 1u << (kClasses * size);
    const std::uint32_t property_space = 1u << (kProperties * cells);
    const int individual_space = size * size;  // two individuals
    for (int ind = 0; ind < individual_space; ++ind) {
      m.ind[0] = ind % size;
      m.ind[1] = ind / size;
      for (std::uint32_t props = 0; props < property_space; ++props) {
        for (int p = 0; p < kProperties; ++p) {
          for (int x = 0; x < size; ++x) {
            m.succ[p][x] = static_cast<std::uint8_t>((props >> (p * cells + x * size)) & ((1u << size) - 1));
          }
        }
        for (std::uint32_t classes = 0; classes < class_space; ++classes) {
          for (int c = 0; c < kClasses; ++c) {
            m.cls[c] = static_cast<std::uint8_t>((classes >> (c * size)) & ((1u << size) - 1));
          }
          bool model = true;
          for (const Axiom& a : axioms) {
            if (!a.holds(m)) {
              model = false;
              break;
            }
          }
          if (!model) continue;
          out.has_model = true;
          for (int x = 0; x < kClasses; ++x) {
            for (int y = 0; y < kClasses; ++y) {
              if (m.cls[x] & ~m.cls[y]) out.subsumption[x][y] = true;
            }
          }
          for (int i = 0; i < kIndividuals; ++i) {
            for (int c = 0; c < kClasses; ++c) {
              if (!(m.cls[c] >> m.ind[i] & 1)) out.membership[i][c] = true;
            }
          }
        }
      }
    }
  }
  return out;
}

std::string ontology_text(const std::vector<Axiom>& axioms) {
  std::string text =
      "Prefix(:=<http://example.org/>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
      "Ontology(<http://example.org/random>\n";
  for (char c : kClassNames) text += fmt::format(" Declaration(Class(:{}))\n", c);
  for (char p : kPropertyNames) text += fmt::format(" Declaration(ObjectProperty(:{}))\n", p);
  for (char i : kIndividualNames) text += fmt::format(" Declaration(NamedIndividual(:{}))\n", i);
  for (const Axiom& a : axioms) text += " " + a.text() + "\n";
  return text + ")\n";
}

// Known crash (reported to el): a reflexive property with a range sends the
// EL saturation into endless recursion. Such ontologies are left out until it
// is fixed; ReducedCases lists the case.
bool hits_known_crash(const std::vector<Axiom>& axioms) {
  for (const Axiom& reflexive : axioms) {
    if (reflexive.kind != Axiom::Kind::Reflexive) continue;
    for (const Axiom& range : axioms) {
      if (range.kind == Axiom::Kind::Range) return true;
    }
  }
  return false;
}

std::string ex(char local) { return fmt::format("http://example.org/{}", local); }

struct RandomRun {
  std::uint32_t seed;
  bool with_abox;
};

class RandomEl : public testing::TestWithParam<RandomRun> {};

// Each parameter runs a batch of ontologies from one seed.
TEST_P(RandomEl, YesAnswersSurviveSmallModels) {
  // A longer hunt: KAVRENDIL_RANDOM_EL_COUNT=5000.
  const char* count_text = std::getenv("KAVRENDIL_RANDOM_EL_COUNT");
  const int kOntologies = count_text != nullptr ? std::atoi(count_text) : 40;
  Generator gen(GetParam().seed);
  const fs::path path = fs::path(testing::TempDir()) / fmt::format("kavrendil_random_el_{}.ofn", GetParam().seed);
  int yes_checked = 0;
  for (int n = 0; n < kOntologies; ++n) {
    std::vector<Axiom> axioms;
    const int count = 2 + gen.below(5);
    for (int k = 0; k < count; ++k) axioms.push_back(gen.axiom(GetParam().with_abox));
    if (hits_known_crash(axioms)) continue;
    const std::string text = ontology_text(axioms);
    {
      std::ofstream out(path);
      out << text;
    }
    auto ontology = parser::load_ontology(path.string());
    ASSERT_TRUE(ontology.has_value()) << ontology.error().display() << "\n" << text;
    if (std::getenv("KAVRENDIL_RANDOM_EL_SHOW")) std::fprintf(stderr, "%s", text.c_str());
    const Refutations refuted = search_models(axioms);

    core::ReasonerConfig config;
    config.profile = core::Profile::El;
    auto session = core::new_reasoning_session(config, std::move(*ontology));
    ASSERT_TRUE(session.has_value());

    auto consistency = facade::facade_consistency(*session);
    if (consistency && consistency->complete && !consistency->consistent) {
      EXPECT_FALSE(refuted.has_model) << "said inconsistent, but a model exists:\n" << text;
    }
    for (int x = 0; x < kClasses; ++x) {
      for (int y = 0; y < kClasses; ++y) {
        auto answer =
            facade::facade_entails(*session, {EntailmentRequest::SubClassOf{ex(kClassNames[x]), ex(kClassNames[y])}});
        if (!answer || !*answer) continue;
        ++yes_checked;
        EXPECT_FALSE(refuted.subsumption[x][y])
            << "said SubClassOf(:" << kClassNames[x] << " :" << kClassNames[y] << "), a model refutes it:\n"
            << text;
      }
    }
    for (int i = 0; i < kIndividuals; ++i) {
      for (int c = 0; c < kClasses; ++c) {
        auto answer = facade::facade_entails(
            *session, {EntailmentRequest::ClassAssertion{ex(kIndividualNames[i]), ex(kClassNames[c])}});
        if (!answer || !*answer) continue;
        ++yes_checked;
        EXPECT_FALSE(refuted.membership[i][c])
            << "said ClassAssertion(:" << kClassNames[c] << " :" << kIndividualNames[i]
            << "), a model refutes it:\n"
            << text;
      }
    }
  }
  fs::remove(path);
  RecordProperty("yes_answers_checked", yes_checked);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEl,
                         testing::Values(RandomRun{1, false}, RandomRun{2, false}, RandomRun{3, false},
                                         RandomRun{4, true}, RandomRun{5, true}, RandomRun{6, true}),
                         [](const testing::TestParamInfo<RandomRun>& info) {
                           return fmt::format("Seed{}{}", info.param.seed, info.param.with_abox ? "WithAbox" : "");
                         });

}  // namespace
}  // namespace kavrendil::conformance
