#pragma once
// The engine's insides, shared by its files: term ids, the vocabulary's fixed
// ids, and the engine state (terms, triples and their indexes, equality
// classes, registered structures) with the lookups every rule makes, kept
// inline here because the joins make them millions of times. What each file
// owns is said at the declarations below. Nothing outside src/rules includes
// this header.
#include "rules/engine.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::rules {

using Id = std::uint32_t;
constexpr Id kNone = std::numeric_limits<Id>::max();

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr std::string_view kOwl = "http://www.w3.org/2002/07/owl#";
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";

// Vocabulary interned first, in this order, so their ids are fixed.
enum V : Id {
  kType, kFirst, kRest, kNil, kSubClassOf, kSubPropertyOf, kDomain, kRange, kLiteral,
  kThing, kNothing, kSameAs, kDifferentFrom, kEquivalentClass, kEquivalentProperty, kInverseOf,
  kDisjointWith, kPropertyDisjointWith, kOnProperty, kSomeValuesFrom, kAllValuesFrom, kHasValue,
  kIntersectionOf, kUnionOf, kComplementOf, kOneOf, kMaxCardinality, kMaxQualifiedCardinality,
  kOnClass, kPropertyChainAxiom, kHasKey, kFunctional, kInverseFunctional, kIrreflexive,
  kSymmetric, kAsymmetric, kTransitive, kAllDifferent, kAllDisjointClasses,
  kAllDisjointProperties, kMembers, kDistinctMembers, kSourceIndividual, kAssertionProperty,
  kTargetIndividual, kTargetValue, kBottomObjectProperty, kBottomDataProperty, kReflexive, kNamedIndividual, kHasSelf, kVocabCount
};

inline std::uint64_t pair_key(Id a, Id b) { return (std::uint64_t{a} << 32) | b; }

// absl's hash of a std::array of three ids spreads consecutive ids badly:
// a closure's triples (one predicate, runs of subjects and objects) probed
// long chains of the set. Two words hashed apart spread them.
struct TripleHash {
  std::size_t operator()(const std::array<Id, 3>& t) const { return absl::HashOf(pair_key(t[0], t[2]), t[1]); }
};

inline const std::vector<Id> kEmpty;

// Lexical checks shared by the rule tables and the datatype checks.
std::string_view trim(std::string_view s);
bool digits(std::string_view s);

// What firing a chunk of triples concludes, kept apart until it is stored.
struct Out {
  std::vector<std::array<Id, 3>> pending;
  std::vector<Inconsistency> reports;
  std::vector<std::array<Id, 2>> lists;  // (AllDifferent or AllDisjointClasses node, list head)
};

// Triples fired per chunk of a round.
constexpr std::size_t kChunk = 2048;
// Triples loaded between two looks at the stop question.
constexpr std::size_t kPollMask = 4095;

// The chunk the calling thread fires (none outside a round: reports go
// straight to the engine).
inline thread_local Out* chunk_out = nullptr;

struct Engine::State {
  // Terms.
  std::vector<Term> terms;
  std::vector<TermKind> kinds;
  absl::flat_hash_map<std::string, Id> term_ids;

  // Triples, in the order first held.
  std::vector<std::array<Id, 3>> triples;
  absl::flat_hash_set<std::array<Id, 3>, TripleHash> triple_set;
  absl::flat_hash_map<std::uint64_t, std::vector<Id>> sp;  // (s, p) -> objects
  absl::flat_hash_map<std::uint64_t, std::vector<Id>> po;  // (p, o) -> subjects
  absl::flat_hash_map<Id, std::vector<Id>> by_p;           // p -> triple positions
  absl::flat_hash_map<Id, std::vector<Id>> by_s;           // s -> triple positions
  absl::flat_hash_map<Id, std::vector<Id>> by_o;           // o -> triple positions
  std::size_t next = 0;                                    // first triple not yet reasoned over
  // A triple rewritten by an equality is dead at its old position; position
  // lists in by_p/by_s/by_o may still name it and are filtered on use.
  std::vector<std::uint8_t> dead;
  std::uint64_t live = 0;
  // Transitive relations (transitive properties, subClassOf,
  // subPropertyOf, and types along subClassOf) are closed between rounds by
  // a search over what each new edge links (close_hierarchies), not by the
  // pairwise joins of prp-trp, scm-sco, scm-spo and cax-sco, which find each
  // pair once per split of its path: cubic on a chain. Per triple position:
  // stored by that search (nothing for it to close again).
  std::vector<std::uint8_t> by_closure;
  std::size_t closed_upto = 0;  // first position the search has not looked at

  // Equality by representatives: equal terms share one representative and
  // every stored triple is over representatives only; read-back expands each
  // stored triple over the members of its terms' classes (eq-rep-s/p/o) and
  // adds the sameAs pairs of every class (eq-sym, eq-trans).
  std::vector<Id> rep;                                 // term -> representative (kept flat)
  absl::flat_hash_map<Id, std::vector<Id>> members;    // representative -> class, itself first
  struct Union {
    std::size_t position;  // triples stored when the classes were joined
    std::vector<Id> a, b;  // the two classes joined
  };
  std::vector<Union> unions;
  absl::flat_hash_map<Id, std::size_t> grew_at;  // representative -> position of its last growth
  std::uint64_t sameas_pairs = 0;                // ordered pairs of distinct equal terms

  // Registered structures.
  absl::flat_hash_map<Id, std::vector<Id>> intersections_with_member;  // member -> intersections
  absl::flat_hash_map<Id, std::vector<Id>> intersection_members;
  struct Chain {
    Id property;
    std::vector<Id> steps;
  };
  std::vector<Chain> chains;
  absl::flat_hash_set<std::uint64_t> chain_keys;  // (property, list head)
  absl::flat_hash_map<Id, std::vector<std::size_t>> chains_with_step;
  struct Key {
    Id cls;
    std::vector<Id> properties;
  };
  std::vector<Key> keys;
  absl::flat_hash_set<std::uint64_t> key_keys;
  absl::flat_hash_map<Id, std::vector<std::size_t>> keys_of_class;
  absl::flat_hash_map<Id, std::vector<std::size_t>> keys_with_property;
  // AllDifferent lists of more than two members, kept as lists rather than
  // as every differentFrom pair: per list, representative -> the member it
  // stands for. Two members with one representative are a clash (eq-diff2/3
  // with eq-diff1), found when a list is registered or two classes join.
  std::vector<absl::flat_hash_map<Id, Id>> different_lists;
  absl::flat_hash_set<std::uint64_t> different_list_keys;                 // (node, list head)
  absl::flat_hash_map<Id, std::vector<std::uint32_t>> different_lists_of;  // representative -> lists
  // AllDisjointClasses lists of more than two members, kept as lists too
  // (cax-adc): an instance of two members, or of one written twice, clashes.
  struct DisjointList {
    std::vector<Id> reps;                                            // by position
    absl::flat_hash_map<Id, std::vector<std::uint32_t>> positions;  // representative -> positions
  };
  std::vector<DisjointList> disjoint_lists;
  absl::flat_hash_set<std::uint64_t> disjoint_list_keys;                  // (node, list head)
  absl::flat_hash_map<Id, std::vector<std::uint32_t>> disjoint_lists_of;  // representative -> lists
  // Literals grouped by the value they denote, for keys and hasValue
  // restrictions on literals: "1"^^xsd:integer and "01"^^xsd:integer bind
  // alike. Kept only once one of those is seen; extended between rounds,
  // read by the joins.
  bool values_wanted = false;
  static constexpr std::uint32_t kNoValue = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> value_of_term;
  std::vector<std::vector<Id>> value_terms;
  absl::flat_hash_map<std::string, std::uint32_t> value_by_key;

  std::uint32_t threads = 1;
  std::vector<Inconsistency> reports;
  absl::flat_hash_set<std::string> report_set;
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  bool exceeded = false;
  // Asked between chunks (from the round's threads); once it says stop, the
  // run ends and the engine is left half reasoned.
  std::function<bool()> stop;
  std::atomic<bool> stopped{false};
  std::shared_ptr<const LiteralOracle> oracle;

  // ---- Lookups every rule makes, inline.

  bool should_stop() {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (!stop || !stop()) return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
  }

  bool lit(Id id) const { return kinds[id] == TermKind::Literal; }
  bool blank(Id id) const { return kinds[id] == TermKind::Blank; }

  const std::vector<Id>& objects(Id s, Id p) const {
    auto it = sp.find(pair_key(s, p));
    return it == sp.end() ? kEmpty : it->second;
  }

  const std::vector<Id>& subjects(Id p, Id o) const {
    auto it = po.find(pair_key(p, o));
    return it == po.end() ? kEmpty : it->second;
  }

  // Live triple positions of a key (a copy: rules emit while iterating).
  std::vector<Id> positions(const absl::flat_hash_map<Id, std::vector<Id>>& map, Id key) const {
    std::vector<Id> out;
    auto it = map.find(key);
    if (it == map.end()) return out;
    out.reserve(it->second.size());
    for (Id pos : it->second) {
      if (!dead[pos]) out.push_back(pos);
    }
    return out;
  }

  bool has(Id s, Id p, Id o) const { return triple_set.contains(std::array<Id, 3>{s, p, o}); }

  Id first_object(Id s, Id p) const {
    const auto& v = objects(s, p);
    return v.empty() ? kNone : v.front();
  }

  Id find(Id x) const { return rep[x]; }

  std::span<const Id> class_of(const Id& r) const {
    auto it = members.find(r);
    if (it == members.end()) return {&r, 1};
    return it->second;
  }

  static bool reflexive_excluded(Id p) {
    return p == kSubClassOf || p == kSubPropertyOf || p == kEquivalentClass || p == kEquivalentProperty;
  }

  // The triples a stored triple stands for: every member of its subject,
  // predicate and object classes (no reflexive schema triple).
  template <class F>
  void expand(std::size_t pos, F&& out) const {
    const auto& t = triples[pos];
    if (members.empty()) {
      out(t[0], t[1], t[2]);
      return;
    }
    for (Id s : class_of(t[0])) {
      for (Id p : class_of(t[1])) {
        for (Id o : class_of(t[2])) {
          if (s == o && reflexive_excluded(p)) continue;
          out(s, p, o);
        }
      }
    }
  }

  template <class F>
  void expand_union(const Union& u, F&& out) const {
    for (Id a : u.a) {
      for (Id b : u.b) {
        out(a, kSameAs, b);
        out(b, kSameAs, a);
      }
    }
  }

  std::size_t class_size(Id r) const {
    auto it = members.find(r);
    return it == members.end() ? 1 : it->second.size();
  }

  std::size_t positions_count(const absl::flat_hash_map<Id, std::vector<Id>>& map, Id key) const {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second.size();
  }

  void emit(Id s, Id p, Id o) {
    if (lit(s) || lit(p)) return;
    // Reflexive schema and equality triples say nothing.
    if (s == o && (p == kSubClassOf || p == kSubPropertyOf || p == kEquivalentClass ||
                   p == kEquivalentProperty || p == kSameAs)) {
      return;
    }
    // What the engine held when the round started is dropped here, on the
    // chunk's thread, so storing (on one thread) sees mostly new triples.
    const Id ms = find(s), mp = find(p), mo = find(o);
    if (mp == kSameAs && !lit(ms) && !lit(mo) ? ms == mo : triple_set.contains(std::array<Id, 3>{ms, mp, mo})) return;
    chunk_out->pending.push_back({s, p, o});
  }

  // Whether a and b are one term or literals known to denote one value.
  bool same_value(Id a, Id b) const {
    if (a == b) return true;
    return a < value_of_term.size() && b < value_of_term.size() && value_of_term[a] != kNoValue &&
           value_of_term[a] == value_of_term[b];
  }

  // Whether s p w holds for v or a literal known to denote v's value.
  bool has_same_value(Id s, Id p, Id v) const {
    if (v >= value_of_term.size() || value_of_term[v] == kNoValue) return has(s, p, v);
    for (Id w : value_terms[value_of_term[v]])
      if (has(s, p, w)) return true;
    return false;
  }

  // Calls f with v and with every literal known to denote v's value.
  template <typename F>
  void for_same_value(Id v, F&& f) const {
    if (v < value_of_term.size() && value_of_term[v] != kNoValue) {
      for (Id w : value_terms[value_of_term[v]]) f(w);
    } else {
      f(v);
    }
  }

  // Keys bind named individuals only; the subsumption probe stands for any
  // element of its class, named or not.
  bool keyed(Id id) const {
    return !lit(id) && !blank(id) && !terms[id].value.starts_with(kProbeIriPrefix);
  }

  // ---- Defined in the engine's files.

  // Terms, the triple store and its indexes, equality classes (store.cpp).
  State();
  static std::string term_key(const Term& t);
  Id intern(const Term& t);
  std::uint64_t entailed_count() const;
  bool store(Id s0, Id p0, Id o0);
  static void erase_value(std::vector<Id>& v, Id x);
  void kill(Id pos);
  void unite(Id a, Id b);
  void move_registrations(Id w, Id l);

  // Inconsistency reports (reports.cpp).
  std::string show(Id id) const;
  void report(std::string rule, std::string text);
  void report_dw(Id x, Id c, Id d);
  void report_irp(Id p, Id x);
  void report_asyp(Id p, Id x, Id y);
  void report_pdw(Id p, Id q, Id x, Id y);
  void report_complement(Id x, Id c, Id d);
  void report_different(Id x, Id y);

  // Rounds: firing, storing, closing the transitive relations (rounds.cpp).
  void run();
  bool store_closed(Id s, Id p, Id o);
  void close_hierarchies();
  void absorb(Out& o);

  // The rule tables (rule_tables.cpp).
  void fire(Id s, Id p, Id o);
  void data_rules(Id s, Id p, Id o);
  void type_rules(Id x, Id c);
  void functional_values(Id s, Id p, Id o);
  void characteristic_over_data(Id p, Id c);
  void subclass_rules(Id c, Id d);
  bool same_property(Id r1, Id r2) const;
  void subproperty_rules(Id p, Id q);
  void domain_rules(Id p, Id d);
  void range_rules(Id p, Id r);
  void register_intersection(Id c, Id head);
  void intersection_check(Id c, Id x);
  void same_restrictions(Id r);
  void restriction_over_data(Id r);
  void max_cardinality(Id r, Id u);
  Id single_nominal(Id cls) const;
  std::optional<std::uint32_t> cardinality(Id id) const;
  void register_chain(Id property, Id head);
  void chain_through(std::size_t c, Id s, Id p, Id o);
  void register_key(Id cls, Id head);
  void key_check(std::size_t k, Id x);
  void negative_assertion_check(Id n);

  // RDF lists' members; AllDifferent and AllDisjointClasses lists kept as
  // lists (lists.cpp).
  std::vector<Id> list(Id head) const;
  void members_rules(Id x, Id head);
  void register_list(Id x, Id head);
  void register_disjoint(Id x, Id head);
  void disjoint_instances_check(std::uint32_t index);
  void disjoint_check(std::uint32_t index, Id x, Id c);
  static std::vector<std::uint32_t> take_lists(absl::flat_hash_map<Id, std::vector<std::uint32_t>>& map, Id l);
  void move_disjoint_lists(Id w, Id l);
  void register_different(Id x, Id head);
  void join_different(std::uint32_t index, Id r, Id m);
  void move_different_lists(Id w, Id l);

  // Literal values and datatype checks (literals.cpp).
  bool surely_different(Id a, Id b) const;
  static std::string canonical_integer(std::string_view v);
  void index_literal_values();
  void datatype_check(Id s, Id p, Id o);
  void datatype_range_check(Id s, Id p, Id o, Id range);
};

}  // namespace kavrendil::rules
