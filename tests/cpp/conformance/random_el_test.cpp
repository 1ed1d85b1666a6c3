// Random small EL ontologies asked through the loader and the front door
// (profile El). Every answer is compared with a plain reference completion
// written here, and every "yes" (of the engine and of the reference) with the
// semantics: a model of at most two elements in which the answer fails shows
// it wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "core/session.hpp"
#include "facade/facade.hpp"
#include "parser/load.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;
using facade::EntailmentRequest;

// These three counts fix the cost of search_models: at size 2 it walks 4 individual placements,
// 256 property masks and 256 class masks, so 262144 interpretations per ontology. One more class
// multiplies that by four. The name arrays below take their lengths from the counts, while
// search_models writes out its two individuals by hand.
constexpr int kClasses = 4;     // A B C D
constexpr int kProperties = 2;  // r s
constexpr int kIndividuals = 2; // a b
constexpr std::array<char, kClasses> kClassNames = {'A', 'B', 'C', 'D'};
constexpr std::array<char, kProperties> kPropertyNames = {'r', 's'};
constexpr std::array<char, kIndividuals> kIndividualNames = {'a', 'b'};

// Interpretation over a domain of at most two elements: sets are bit masks.
struct Interpretation {
  // Either 1 or 2. Only the low `size` bits of each mask carry meaning.
  int size = 1;
  // Bit x of cls[c] is set when element x belongs to class c.
  std::array<std::uint8_t, kClasses> cls{};
  // succ[p][x]: the p-successors of x.
  std::array<std::array<std::uint8_t, 2>, kProperties> succ{};
  // An element number, not a mask. Both individuals may stand for the same element, since OWL
  // makes no unique name assumption.
  std::array<int, kIndividuals> ind{};

  std::uint8_t all() const { return static_cast<std::uint8_t>((1u << size) - 1); }
  // Elements with a p-successor in `filler`.
  std::uint8_t some(int p, std::uint8_t filler) const {
    std::uint8_t out = 0;
    for (int x = 0; x < size; ++x) {
      // With succ[p] = {2, 0} and filler 2, element 0 reaches element 1, which is in the filler,
      // so the result is 1, the set holding only element 0.
      if (succ[p][x] & filler) out |= static_cast<std::uint8_t>(1u << x);
    }
    return out;
  }
};

// EL class expression: a tree in a flat arena.
struct Concept {
  enum class Kind { Thing, Nothing, Atomic, Some, And } kind = Kind::Thing;
  int index = 0;  // class or property
  // Some keeps its filler in `left` and leaves `right` null, And uses both, and the other kinds
  // use neither.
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
  // The extension of the expression in m, computed bottom up: children become masks first, and the
  // parent combines them. The result stays within m.all() as long as the masks in m do.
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

// One axiom with its fields shared between kinds: SubClassOf, Equivalent and Disjoint use c1 and
// c2; Domain and Range use p and c1; SubProperty reads p as the narrower and q as the wider
// property; Member uses c1 and i; Edge goes from i to j along p. Unused pointers stay null, so
// both methods must switch on the kind before touching them.
struct Axiom {
  enum class Kind { SubClassOf, Equivalent, Disjoint, SubProperty, Transitive, Reflexive, Domain, Range, Member, Edge };
  Kind kind = Kind::SubClassOf;
  std::shared_ptr<Concept> c1, c2;
  int p = 0, q = 0, i = 0, j = 0;

  std::string text() const {
    switch (kind) {
      case Kind::SubClassOf: return fmt::format("SubClassOf({} {})", c1->text(), c2->text());
      case Kind::Equivalent: return fmt::format("EquivalentClasses({} {})", c1->text(), c2->text());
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
  // Whether m satisfies this axiom. It must mean the same as text(), because the engine is judged
  // on the text and the model search on this.
  bool holds(const Interpretation& m) const {
    switch (kind) {
      // Inclusion as masks: no element of c1 may be left once those of c2 are taken away. For
      // example 3 & ~1 leaves 2, so element 1 breaks the axiom.
      case Kind::SubClassOf: return (c1->eval(m) & ~c2->eval(m)) == 0;
      case Kind::Equivalent: return c1->eval(m) == c2->eval(m);
      case Kind::Disjoint: return (c1->eval(m) & c2->eval(m)) == 0;
      case Kind::SubProperty:
        for (int x = 0; x < m.size; ++x) {
          if (m.succ[p][x] & ~m.succ[q][x]) return false;
        }
        return true;
      case Kind::Transitive:
        for (int x = 0; x < m.size; ++x) {
          for (int y = 0; y < m.size; ++y) {
            // For each successor y of x, everything y reaches must already be reached by x. With
            // succ[p] = {2, 1}, x = 0 and y = 1, element 0 is reached from 1 but not directly from
            // 0, so the axiom fails.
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

// Draws axioms from a seeded generator. The standard fixes the output sequence of std::mt19937,
// and below() uses a plain remainder instead of a library distribution, so a seed gives the same
// ontologies with any standard library. Adding, removing or reordering a draw changes all that
// follow it for that seed.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // A number from 0 to n - 1; n must be positive.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Returns a new node on each call, so a caller may change its index without touching another
  // axiom.
  std::shared_ptr<Concept> atomic() {
    auto c = std::make_shared<Concept>();
    c->kind = Concept::Kind::Atomic;
    c->index = below(kClasses);
    return c;
  }
  std::shared_ptr<Concept> concept_of_depth(int depth) {
    auto c = std::make_shared<Concept>();
    // At depth 0 the remainder folds the pick into 0 to 5, which leaves only Thing, Nothing and
    // names, so the recursion ends. Above that, out of twelve picks one gives Thing or Nothing,
    // five a name, three an existential and three a conjunction.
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
    // Picks 12 to 15 make assertions about individuals, so drawing below 12 keeps the ontology to
    // classes and properties.
    const int pick = below(with_abox ? 16 : 12);
    Axiom a;
    a.kind = Axiom::Kind::SubClassOf;
    if (pick < 7) {
      // Defined classes: a name equivalent to an expression, now and then.
      if (pick == 6) {
        a.kind = Axiom::Kind::Equivalent;
        a.c1 = atomic();
      } else {
        a.c1 = concept_of_depth(2);
      }
      a.c2 = concept_of_depth(2);
      // EquivalentClasses(:C :C) is not an axiom the loader takes (one distinct member).
      if (a.kind == Axiom::Kind::Equivalent && a.c1->text() == a.c2->text()) a.kind = Axiom::Kind::SubClassOf;
    } else if (pick == 7) {
      a.kind = Axiom::Kind::Disjoint;
      a.c1 = atomic();
      a.c2 = atomic();
      // Moves the second name on when both draws agree, wrapping from 3 to 0, so that the two
      // disjoint classes always differ.
      if (a.c1->index == a.c2->index) a.c2->index = (a.c2->index + 1) % kClasses;
    } else if (pick == 8) {
      a.kind = Axiom::Kind::SubProperty;
      a.p = below(kProperties);
      // The other property; this relies on there being exactly two.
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
      // May equal a.i, which gives an individual an edge to itself.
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

// Tries every interpretation of one or two elements and notes what each model refutes. A true
// entry is proof that the answer is not entailed; a false one proves nothing, since a larger model
// might still refute it.
Refutations search_models(const std::vector<Axiom>& axioms) {
  Refutations out;
  for (int size = 1; size <= 2; ++size) {
    Interpretation m;
    m.size = size;
    const int cells = size * size;
    // One bit for each class and element, so 16 values at size 1 and 256 at size 2.
    const std::uint32_t class_space = 1u << (kClasses * size);
    const std::uint32_t property_space = 1u << (kProperties * cells);
    const int individual_space = size * size;  // two individuals
    for (int ind = 0; ind < individual_space; ++ind) {
      // Reads `ind` as two digits in base `size`: at size 2, ind = 2 puts the first individual on
      // element 0 and the second on element 1.
      m.ind[0] = ind % size;
      m.ind[1] = ind / size;
      for (std::uint32_t props = 0; props < property_space; ++props) {
        for (int p = 0; p < kProperties; ++p) {
          for (int x = 0; x < size; ++x) {
            // Each property owns `cells` bits of props, and each element `size` bits within them.
            // At size 2, props = 33 has bits 0 and 5 set: property 0 links element 0 to itself,
            // property 1 links element 0 to element 1.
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
          // An interpretation that breaks an axiom says nothing about entailment, so it must not
          // reach the marking below.
          if (!model) continue;
          out.has_model = true;
          for (int x = 0; x < kClasses; ++x) {
            for (int y = 0; y < kClasses; ++y) {
              // Some element is in x and outside y, which is enough to refute the inclusion.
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
  // All names are declared, even those no axiom uses, because the test later asks about every one
  // of them.
  for (char c : kClassNames) text += fmt::format(" Declaration(Class(:{}))\n", c);
  for (char p : kPropertyNames) text += fmt::format(" Declaration(ObjectProperty(:{}))\n", p);
  for (char i : kIndividualNames) text += fmt::format(" Declaration(NamedIndividual(:{}))\n", i);
  for (const Axiom& a : axioms) text += fmt::format(" {}\n", a.text());
  text += ")\n";
  return text;
}

// A small reference for EL without nominals or data: the completion rules
// over contexts (sets of concepts an element starts from), individuals as
// fresh names linked by existentials. Slow and plain on purpose.
class ReferenceEl {
 public:
  // The order of the steps matters: the property closure comes before the ranges that read it, all
  // ranges before the edges that use them, and the starting contexts before saturate(), since the
  // const queries can look up contexts but not create them.
  explicit ReferenceEl(const std::vector<Axiom>& axioms) {
    // Made first because intern() hands these ids out instead of making nodes for them.
    thing_ = node(Concept::Kind::Thing, 0, -1, -1);
    nothing_ = node(Concept::Kind::Nothing, 0, -1, -1);
    for (int c = 0; c < kClasses; ++c) class_node_[c] = node(Concept::Kind::Atomic, c, -1, -1);
    // Individuals become atomic nodes numbered after the classes, here 4 and 5, so they can't
    // share a node with a class.
    for (int i = 0; i < kIndividuals; ++i) individual_node_[i] = node(Concept::Kind::Atomic, kClasses + i, -1, -1);
    for (int p = 0; p < kProperties; ++p) below_[p][p] = true;
    for (const Axiom& a : axioms) {
      if (a.kind == Axiom::Kind::SubProperty) below_[a.p][a.q] = true;
    }
    // Transitive closure of the property hierarchy. The middle property k must be the outer loop
    // for one pass to suffice.
    for (int k = 0; k < kProperties; ++k) {
      for (int p = 0; p < kProperties; ++p) {
        for (int q = 0; q < kProperties; ++q) below_[p][q] = below_[p][q] || (below_[p][k] && below_[k][q]);
      }
    }
    for (const Axiom& a : axioms) {
      switch (a.kind) {
        case Axiom::Kind::SubClassOf: gcis_.push_back({intern(*a.c1), intern(*a.c2)}); break;
        case Axiom::Kind::Equivalent:
          gcis_.push_back({intern(*a.c1), intern(*a.c2)});
          gcis_.push_back({intern(*a.c2), intern(*a.c1)});
          break;
        case Axiom::Kind::Disjoint:
          // Disjointness is the inclusion of the conjunction in Nothing. Making the And node here
          // also lets saturate() derive it, since that builds no nodes of its own.
          gcis_.push_back({node(Concept::Kind::And, 0, intern(*a.c1), intern(*a.c2)), nothing_});
          break;
        case Axiom::Kind::Transitive: transitive_[a.p] = true; break;
        case Axiom::Kind::Reflexive: reflexive_[a.p] = true; break;
        case Axiom::Kind::Domain:
          // Whatever has any p-successor is in the domain class.
          gcis_.push_back({node(Concept::Kind::Some, a.p, thing_, -1), intern(*a.c1)});
          break;
        case Axiom::Kind::Range:
          for (int r = 0; r < kProperties; ++r) {
            // A range also binds the successors of every narrower property: with r below s, a
            // range on s is stored for both r and s.
            if (below_[r][a.p]) ranges_[r].push_back(intern(*a.c1));
          }
          break;
        case Axiom::Kind::Member: gcis_.push_back({individual_node_[a.i], intern(*a.c1)}); break;
        case Axiom::Kind::Edge: break;
        case Axiom::Kind::SubProperty: break;
      }
    }
    // A second pass, because a Range axiom may come after the Edge it affects.
    for (const Axiom& a : axioms) {
      if (a.kind != Axiom::Kind::Edge) continue;
      // The edge is read as an existential whose filler is the target's own name. If p has ranges,
      // saturate() gives that filler a context of its own with the ranges in its key, so they are
      // also stated for the individual itself, whose context member() reads.
      gcis_.push_back({individual_node_[a.i], node(Concept::Kind::Some, a.p, individual_node_[a.j], -1)});
      for (int range : ranges_[a.p]) gcis_.push_back({individual_node_[a.j], range});
    }
    context({thing_});
    for (int c = 0; c < kClasses; ++c) context({class_node_[c]});
    for (int i = 0; i < kIndividuals; ++i) context({individual_node_[i]});
    saturate();
  }

  // An empty class alone is no inconsistency. Only Thing or an individual falling under Nothing
  // is, as these must have an element.
  bool inconsistent() const {
    if (has(context_of({thing_}), nothing_)) return true;
    for (int i = 0; i < kIndividuals; ++i) {
      if (has(context_of({individual_node_[i]}), nothing_)) return true;
    }
    return false;
  }
  // Everything follows from an inconsistent ontology, and an unsatisfiable class is below every
  // class, so both count as yes before the name is looked for.
  bool subsumes(int x, int y) const {
    const int k = context_of({class_node_[x]});
    return inconsistent() || has(k, nothing_) || has(k, class_node_[y]);
  }
  bool member(int i, int c) const {
    return inconsistent() || has(context_of({individual_node_[i]}), class_node_[c]);
  }

 private:
  // An expression with its children as node ids; -1 marks a child the kind doesn't have.
  struct Node {
    Concept::Kind kind;
    int index, left, right;
  };

  // Returns the existing id for an expression seen before, so equal expressions have equal ids and
  // the rules can compare plain numbers. And(A B) and And(B A) remain separate nodes.
  int node(Concept::Kind kind, int index, int left, int right) {
    const auto key = std::make_tuple(static_cast<int>(kind), index, left, right);
    if (auto it = node_ids_.find(key); it != node_ids_.end()) return it->second;
    nodes_.push_back({kind, index, left, right});
    node_ids_.emplace(key, static_cast<int>(nodes_.size() - 1));
    return static_cast<int>(nodes_.size() - 1);
  }
  int intern(const Concept& c) {
    switch (c.kind) {
      case Concept::Kind::Thing: return thing_;
      case Concept::Kind::Nothing: return nothing_;
      case Concept::Kind::Atomic: return class_node_[c.index];
      case Concept::Kind::Some: return node(Concept::Kind::Some, c.index, intern(*c.left), -1);
      case Concept::Kind::And: return node(Concept::Kind::And, 0, intern(*c.left), intern(*c.right));
    }
    return thing_;
  }
  // Finds or creates the context that starts from these concepts. Thing is put in before the
  // lookup, so keys with and without it mean the same context. May grow contexts_, so no reference
  // into that vector should be held across a call.
  int context(std::set<int> key) {
    key.insert(thing_);
    if (auto it = context_ids_.find(key); it != context_ids_.end()) return it->second;
    const int id = static_cast<int>(contexts_.size());
    context_ids_.emplace(key, id);
    contexts_.push_back(key);
    return id;
  }
  int context_of(std::set<int> key) const {
    key.insert(thing_);
    // at() throws for a key that was never made; the constructor creates every context the public
    // queries ask for.
    return context_ids_.at(key);
  }
  bool has(int k, int n) const { return contexts_[k].contains(n); }
  // True only when the fact is new, which is what keeps saturate() going.
  bool add(int k, int n) { return contexts_[k].insert(n).second; }

  // Applies all rules until a full round adds nothing. It ends because facts are only added and
  // the nodes are fixed by now: each existential node leads to one context key, so contexts and
  // edges are finite too.
  void saturate() {
    bool changed = true;
    while (changed) {
      changed = false;
      // The size is read again on each step, so contexts created during this pass are visited in
      // it.
      for (int k = 0; k < static_cast<int>(contexts_.size()); ++k) {
        // A copy, since add() inserts into this very set and context() may move the whole vector.
        const std::set<int> now = contexts_[k];
        for (int n : now) {
          const Node& nd = nodes_[n];
          // The single | makes both calls run; || would skip the second part whenever the first
          // was new.
          if (nd.kind == Concept::Kind::And) changed |= add(k, nd.left) | add(k, nd.right);
          if (nd.kind == Concept::Kind::Some) {
            // The successor starts from the filler plus the ranges of the property. With a range C
            // on r, an existential over r with filler B leads to the context of B and C, which
            // keeps C from being claimed of B in general.
            std::set<int> key{nd.left};
            for (int range : ranges_[nd.index]) key.insert(range);
            changed |= edges_.insert({k, nd.index, context(key)}).second;
          }
          for (const auto& [sub, sup] : gcis_) {
            if (sub == n) changed |= add(k, sup);
          }
        }
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
          const Node& nd = nodes_[n];
          // Only conjunctions that occur in some axiom are built, which keeps the set of facts
          // finite.
          if (nd.kind == Concept::Kind::And && has(k, nd.left) && has(k, nd.right)) changed |= add(k, n);
        }
        for (int p = 0; p < kProperties; ++p) {
          if (!reflexive_[p]) continue;
          // Each element is its own p-successor, so it must also meet the ranges of p.
          changed |= edges_.insert({k, p, k}).second;
          for (int range : ranges_[p]) changed |= add(k, range);
        }
      }
      // The round works on a snapshot; edges inserted below set `changed` and are handled in the
      // next round.
      const std::set<std::tuple<int, int, int>> edges = edges_;
      for (const auto& [from, p, to] : edges) {
        // An element needing an impossible successor is itself impossible.
        if (has(to, nothing_)) changed |= add(from, nothing_);
        for (int n = 0; n < static_cast<int>(nodes_.size()); ++n) {
          const Node& nd = nodes_[n];
          // An edge along p also counts for each wider property: with r below s, an r-edge to a
          // context holding B gives the source the existential over s with filler B.
          if (nd.kind == Concept::Kind::Some && below_[p][nd.index] && has(to, nd.left)) changed |= add(from, n);
        }
        for (const auto& [from2, p2, to2] : edges) {
          if (from2 != to) continue;
          for (int t = 0; t < kProperties; ++t) {
            // Two edges in a row, both along properties below a transitive t, give a t-edge. The
            // target needs no further ranges: p2 is below t, so those of t were already among the
            // ranges of p2.
            if (transitive_[t] && below_[p][t] && below_[p2][t]) changed |= edges_.insert({from, t, to2}).second;
          }
        }
      }
    }
  }

  std::vector<Node> nodes_;
  std::map<std::tuple<int, int, int, int>, int> node_ids_;
  int thing_ = 0, nothing_ = 0;
  std::array<int, kClasses> class_node_{};
  std::array<int, kIndividuals> individual_node_{};
  // below_[p][q] is true when p is q or narrower than q.
  std::array<std::array<bool, kProperties>, kProperties> below_{};
  std::array<bool, kProperties> transitive_{}, reflexive_{};
  std::array<std::vector<int>, kProperties> ranges_{};
  // Inclusions as pairs of node ids, the narrower side first.
  std::vector<std::pair<int, int>> gcis_;
  // The facts derived so far for each context; these sets grow, while the keys in context_ids_
  // stay as the context was created.
  std::vector<std::set<int>> contexts_;
  std::map<std::set<int>, int> context_ids_;
  // Source context, property, target context.
  std::set<std::tuple<int, int, int>> edges_;
};

// Must agree with the default prefix in ontology_text(), as the requests carry full IRIs.
std::string ex(char local) { return fmt::format("http://example.org/{}", local); }

struct RandomRun {
  std::uint32_t seed;
  bool with_abox;
  // Must be at least 2, since the test draws below max_axioms - 1.
  int max_axioms = 6;
};

class RandomEl : public testing::TestWithParam<RandomRun> {};

// Each parameter runs a batch of ontologies from one seed.
TEST_P(RandomEl, AnswersMatchReferenceAndSmallModels) {
  // A longer hunt: KAVRENDIL_RANDOM_EL_COUNT=5000.
  const char* count_text = std::getenv("KAVRENDIL_RANDOM_EL_COUNT");
  const int kOntologies = count_text != nullptr ? std::atoi(count_text) : 40;
  Generator gen(GetParam().seed);
  // The process id and seed keep test processes running at the same time from writing over each
  // other's file.
  const fs::path path = fs::path(testing::TempDir()) / fmt::format("kavrendil_random_el_{}_{}.ofn", ::getpid(), GetParam().seed);
  int answers_checked = 0;
  for (int n = 0; n < kOntologies; ++n) {
    std::vector<Axiom> axioms;
    // From 2 up to max_axioms: with 6, below(5) gives 0 to 4 and so 2 to 6 axioms.
    const int count = 2 + gen.below(GetParam().max_axioms - 1);
    for (int k = 0; k < count; ++k) axioms.push_back(gen.axiom(GetParam().with_abox));
    const std::string text = ontology_text(axioms);
    {
      // The inner block closes the stream, so the text is on disk before the loader opens the
      // file.
      std::ofstream out(path);
      out << text;
    }
    auto ontology = parser::load_ontology(path.string());
    ASSERT_TRUE(ontology.has_value()) << ontology.error().display() << "\n" << text;
    if (std::getenv("KAVRENDIL_RANDOM_EL_SHOW")) std::fprintf(stderr, "%s", text.c_str());
    const Refutations refuted = search_models(axioms);
    const ReferenceEl reference(axioms);
    // The reference itself must never claim what a model refutes.
    ASSERT_FALSE(reference.inconsistent() && refuted.has_model) << "reference: inconsistent?\n" << text;

    core::ReasonerConfig config;
    config.profile = core::Profile::El;
    auto session = core::new_reasoning_session(config, std::move(*ontology));
    ASSERT_TRUE(session.has_value());

    auto consistency = facade::facade_consistency(*session);
    // A refused or incomplete answer is passed over, not counted as a failure.
    if (consistency && consistency->complete) {
      EXPECT_FALSE(!consistency->consistent && refuted.has_model) << "said inconsistent, a model exists:\n" << text;
      EXPECT_EQ(consistency->consistent, !reference.inconsistent()) << "consistency differs from the reference:\n"
                                                                    << text;
    }
    // One question: the engine's answer (none when refused), the reference's,
    // and whether a small model refutes it.
    auto judge = [&](const EntailmentRequest& request, const std::string& shown, bool expected, bool refutable) {
      // A failed assertion here returns from the lambda only, so the questions after it are still
      // asked.
      ASSERT_FALSE(expected && refutable) << "reference claims " << shown << ", a model refutes it:\n" << text;
      auto answer = facade::facade_entails(*session, request);
      if (!answer) return;
      ++answers_checked;
      EXPECT_FALSE(*answer && refutable) << "said " << shown << ", a model refutes it:\n" << text;
      EXPECT_EQ(*answer, expected) << shown << " differs from the reference:\n" << text;
    };
    for (int x = 0; x < kClasses; ++x) {
      for (int y = 0; y < kClasses; ++y) {
        // The pairs with x equal to y are asked too; each class must come out below itself.
        judge({EntailmentRequest::SubClassOf{ex(kClassNames[x]), ex(kClassNames[y])}},
              fmt::format("SubClassOf(:{} :{})", kClassNames[x], kClassNames[y]), reference.subsumes(x, y),
              refuted.subsumption[x][y]);
      }
    }
    for (int i = 0; i < kIndividuals; ++i) {
      for (int c = 0; c < kClasses; ++c) {
        // The request names the individual first, whereas the functional syntax shown in messages
        // puts the class first.
        judge({EntailmentRequest::ClassAssertion{ex(kIndividualNames[i]), ex(kClassNames[c])}},
              fmt::format("ClassAssertion(:{} :{})", kClassNames[c], kIndividualNames[i]), reference.member(i, c),
              refuted.membership[i][c]);
      }
    }
  }
  fs::remove(path);
  // Since refusals pass silently, this number in the test report shows how many questions were
  // really compared.
  RecordProperty("answers_checked", answers_checked);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEl,
                         testing::Values(RandomRun{1, false}, RandomRun{2, false}, RandomRun{3, false},
                                         RandomRun{4, true}, RandomRun{5, true}, RandomRun{6, true},
                                         RandomRun{7, false, 10}, RandomRun{8, true, 10}),
                         [](const testing::TestParamInfo<RandomRun>& info) {
                           // The names must be unique and hold only letters, digits and
                           // underscores for GoogleTest; the last run becomes Seed8WithAboxUpto10.
                           return fmt::format("Seed{}{}Upto{}", info.param.seed,
                                              info.param.with_abox ? "WithAbox" : "", info.param.max_axioms);
                         });

}  // namespace
}  // namespace kavrendil::conformance
