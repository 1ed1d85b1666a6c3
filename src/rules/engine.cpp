#include "rules/engine.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <cctype>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace kavrendil::rules {
namespace {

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

std::string vocab_iri(Id id) {
  auto rdf = [](std::string_view s) { return std::string(kRdf) + std::string(s); };
  auto rdfs = [](std::string_view s) { return std::string(kRdfs) + std::string(s); };
  auto owl = [](std::string_view s) { return std::string(kOwl) + std::string(s); };
  switch (id) {
    case kType: return rdf("type");
    case kFirst: return rdf("first");
    case kRest: return rdf("rest");
    case kNil: return rdf("nil");
    case kSubClassOf: return rdfs("subClassOf");
    case kSubPropertyOf: return rdfs("subPropertyOf");
    case kDomain: return rdfs("domain");
    case kRange: return rdfs("range");
    case kLiteral: return rdfs("Literal");
    case kThing: return owl("Thing");
    case kNothing: return owl("Nothing");
    case kSameAs: return owl("sameAs");
    case kDifferentFrom: return owl("differentFrom");
    case kEquivalentClass: return owl("equivalentClass");
    case kEquivalentProperty: return owl("equivalentProperty");
    case kInverseOf: return owl("inverseOf");
    case kDisjointWith: return owl("disjointWith");
    case kPropertyDisjointWith: return owl("propertyDisjointWith");
    case kOnProperty: return owl("onProperty");
    case kSomeValuesFrom: return owl("someValuesFrom");
    case kAllValuesFrom: return owl("allValuesFrom");
    case kHasValue: return owl("hasValue");
    case kIntersectionOf: return owl("intersectionOf");
    case kUnionOf: return owl("unionOf");
    case kComplementOf: return owl("complementOf");
    case kOneOf: return owl("oneOf");
    case kMaxCardinality: return owl("maxCardinality");
    case kMaxQualifiedCardinality: return owl("maxQualifiedCardinality");
    case kOnClass: return owl("onClass");
    case kPropertyChainAxiom: return owl("propertyChainAxiom");
    case kHasKey: return owl("hasKey");
    case kFunctional: return owl("FunctionalProperty");
    case kInverseFunctional: return owl("InverseFunctionalProperty");
    case kIrreflexive: return owl("IrreflexiveProperty");
    case kSymmetric: return owl("SymmetricProperty");
    case kAsymmetric: return owl("AsymmetricProperty");
    case kTransitive: return owl("TransitiveProperty");
    case kAllDifferent: return owl("AllDifferent");
    case kAllDisjointClasses: return owl("AllDisjointClasses");
    case kAllDisjointProperties: return owl("AllDisjointProperties");
    case kMembers: return owl("members");
    case kDistinctMembers: return owl("distinctMembers");
    case kSourceIndividual: return owl("sourceIndividual");
    case kAssertionProperty: return owl("assertionProperty");
    case kTargetIndividual: return owl("targetIndividual");
    case kTargetValue: return owl("targetValue");
    case kBottomObjectProperty: return owl("bottomObjectProperty");
    case kBottomDataProperty: return owl("bottomDataProperty");
    case kReflexive: return owl("ReflexiveProperty");
    case kNamedIndividual: return owl("NamedIndividual");
    case kHasSelf: return owl("hasSelf");
    default: return {};
  }
}

std::uint64_t pair_key(Id a, Id b) { return (std::uint64_t{a} << 32) | b; }

// absl's hash of a std::array of three ids spreads consecutive ids badly:
// a closure's triples (one predicate, runs of subjects and objects) probed
// long chains of the set. Two words hashed apart spread them.
struct TripleHash {
  std::size_t operator()(const std::array<Id, 3>& t) const { return absl::HashOf(pair_key(t[0], t[2]), t[1]); }
};

const std::vector<Id> kEmpty;

// XSD datatypes whose lexical space the engine checks.
enum class Xsd : std::uint8_t { Other, String, Integer, Decimal, Double, Boolean };

Xsd xsd_family(std::string_view datatype) {
  if (datatype.empty()) return Xsd::String;
  if (!datatype.starts_with(kXsd)) return Xsd::Other;
  std::string_view local = datatype.substr(kXsd.size());
  if (local == "string") return Xsd::String;
  if (local == "integer" || local == "int" || local == "long" || local == "short" || local == "byte" ||
      local == "nonNegativeInteger" || local == "positiveInteger" || local == "nonPositiveInteger" ||
      local == "negativeInteger" || local == "unsignedInt" || local == "unsignedLong" ||
      local == "unsignedShort" || local == "unsignedByte") {
    return Xsd::Integer;
  }
  if (local == "decimal") return Xsd::Decimal;
  if (local == "double" || local == "float") return Xsd::Double;
  if (local == "boolean") return Xsd::Boolean;
  return Xsd::Other;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool well_formed(Xsd family, std::string_view lexical) {
  std::string_view s = trim(lexical);
  switch (family) {
    case Xsd::Integer:
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      return digits(s);
    case Xsd::Decimal: {
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      const auto dot = s.find('.');
      if (dot == std::string_view::npos) return digits(s);
      std::string_view a = s.substr(0, dot), b = s.substr(dot + 1);
      return (a.empty() || digits(a)) && (b.empty() || digits(b)) && !(a.empty() && b.empty());
    }
    case Xsd::Double: {
      if (s == "INF" || s == "-INF" || s == "+INF" || s == "NaN") return true;
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      std::string_view mantissa = s, exponent;
      if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = s.substr(0, e);
        exponent = s.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
        if (!digits(exponent)) return false;
      }
      return well_formed(Xsd::Decimal, mantissa);
    }
    case Xsd::Boolean:
      return s == "true" || s == "false" || s == "1" || s == "0";
    default:
      return true;
  }
}

// Whether a literal of family `lit` can be a value of a datatype of family
// `range` (only pairs both known are ever judged).
bool family_fits(Xsd lit, Xsd range) {
  if (lit == range) return true;
  if (lit == Xsd::Integer && range == Xsd::Decimal) return true;
  return false;
}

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
thread_local Out* chunk_out = nullptr;

}  // namespace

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

  bool should_stop() {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (!stop || !stop()) return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
  }

  State() {
    for (Id v = 0; v < kVocabCount; ++v) intern(Term::iri(vocab_iri(v)));
  }

  static std::string term_key(const Term& t) {
    std::string key;
    key.reserve(t.value.size() + t.datatype.size() + t.language.size() + 3);
    key.push_back(static_cast<char>('0' + static_cast<int>(t.kind)));
    key += t.value;
    if (t.kind == TermKind::Literal) {
      key.push_back('\0');
      key += t.datatype;
      key.push_back('\0');
      key += t.language;
    }
    return key;
  }

  Id intern(const Term& t) {
    auto [it, inserted] = term_ids.try_emplace(term_key(t), static_cast<Id>(terms.size()));
    if (inserted) {
      terms.push_back(t);
      kinds.push_back(t.kind);
      rep.push_back(it->second);
    }
    return it->second;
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

  // Triples read-back yields.
  std::uint64_t entailed_count() const {
    if (members.empty()) return live;
    std::uint64_t n = sameas_pairs;
    for (std::size_t pos = 0; pos < triples.size(); ++pos) {
      if (dead[pos]) continue;
      const auto& t = triples[pos];
      const std::uint64_t cs = class_size(t[0]), cp = class_size(t[1]), co = class_size(t[2]);
      if (t[0] == t[2] && cs > 1) {
        std::uint64_t k = 0;
        expand(pos, [&](Id, Id, Id) { ++k; });
        n += k;
      } else {
        n += cs * cp * co;
      }
    }
    return n;
  }

  // Stores a triple over the representatives of its terms; false when it was
  // held already, joined two classes instead, or the budget is spent.
  bool store(Id s0, Id p0, Id o0) {
    if (exceeded) return false;
    const Id s = find(s0), p = find(p0), o = find(o0);
    if (p == kSameAs && !lit(s) && !lit(o)) {
      if (s != o) unite(s, o);
      return false;
    }
    if (p == kDifferentFrom && s == o) report_different(s0, o0);
    if (triple_set.contains(std::array<Id, 3>{s, p, o})) return false;
    if (live + sameas_pairs >= limit) {
      exceeded = true;
      return false;
    }
    triple_set.insert(std::array<Id, 3>{s, p, o});
    const Id pos = static_cast<Id>(triples.size());
    triples.push_back({s, p, o});
    dead.push_back(0);
    by_closure.push_back(0);
    ++live;
    sp[pair_key(s, p)].push_back(o);
    po[pair_key(p, o)].push_back(s);
    by_p[p].push_back(pos);
    by_s[s].push_back(pos);
    by_o[o].push_back(pos);
    return true;
  }

  static void erase_value(std::vector<Id>& v, Id x) {
    if (auto it = std::find(v.begin(), v.end(), x); it != v.end()) v.erase(it);
  }

  void kill(Id pos) {
    dead[pos] = 1;
    --live;
    const auto t = triples[pos];
    triple_set.erase(t);
    if (auto it = sp.find(pair_key(t[0], t[1])); it != sp.end()) {
      erase_value(it->second, t[2]);
      if (it->second.empty()) sp.erase(it);
    }
    if (auto it = po.find(pair_key(t[1], t[2])); it != po.end()) {
      erase_value(it->second, t[0]);
      if (it->second.empty()) po.erase(it);
    }
  }

  std::size_t class_size(Id r) const {
    auto it = members.find(r);
    return it == members.end() ? 1 : it->second.size();
  }

  // Joins the classes of representatives a and b (eq-sym, eq-trans, eq-rep):
  // the class with fewer triples is rewritten onto the other's
  // representative; vocabulary terms stay representatives so the rules keep
  // recognising them.
  void unite(Id a, Id b) {
    const std::uint64_t pairs = 2 * static_cast<std::uint64_t>(class_size(a)) * class_size(b);
    if (live + sameas_pairs + pairs > limit) {
      exceeded = true;
      return;
    }
    auto degree = [&](Id x) {
      return positions_count(by_s, x) + positions_count(by_p, x) + positions_count(by_o, x);
    };
    Id w = a, l = b;
    if (b < kVocabCount && (a >= kVocabCount || b < a)) {
      w = b;
      l = a;
    } else if (a >= kVocabCount) {
      const std::size_t da = degree(a), db = degree(b);
      if (db > da || (db == da && b < a)) {
        w = b;
        l = a;
      }
    }
    std::vector<Id> loser_class;
    if (auto it = members.find(l); it != members.end()) {
      loser_class = std::move(it->second);
      members.erase(it);
    } else {
      loser_class = {l};
    }
    std::vector<Id>& winner_class = members.try_emplace(w, std::vector<Id>{w}).first->second;
    unions.push_back({triples.size(), winner_class, loser_class});
    sameas_pairs += pairs;
    for (Id m : loser_class) rep[m] = w;
    winner_class.insert(winner_class.end(), loser_class.begin(), loser_class.end());
    grew_at[w] = triples.size();
    move_registrations(w, l);
    move_different_lists(w, l);
    move_disjoint_lists(w, l);
    // Every triple over the loser is stored again over the winner.
    std::vector<Id> old;
    for (auto* map : {&by_s, &by_p, &by_o}) {
      if (auto it = map->find(l); it != map->end()) {
        old.insert(old.end(), it->second.begin(), it->second.end());
        map->erase(it);
      }
    }
    std::sort(old.begin(), old.end());
    old.erase(std::unique(old.begin(), old.end()), old.end());
    std::vector<std::array<Id, 3>> moved;
    for (Id pos : old) {
      if (dead[pos]) continue;
      moved.push_back(triples[pos]);
      kill(pos);
    }
    for (const auto& t : moved) store(t[0], t[1], t[2]);
  }

  std::size_t positions_count(const absl::flat_hash_map<Id, std::vector<Id>>& map, Id key) const {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second.size();
  }

  // Structures registered under the loser of a join answer for the winner.
  void move_registrations(Id w, Id l) {
    auto move_list = [&](auto& map) {
      auto it = map.find(l);
      if (it == map.end()) return;
      auto moved = std::move(it->second);
      map.erase(it);
      auto& target = map[w];
      target.insert(target.end(), moved.begin(), moved.end());
    };
    move_list(intersections_with_member);
    move_list(chains_with_step);
    move_list(keys_of_class);
    move_list(keys_with_property);
    if (auto it = intersection_members.find(l); it != intersection_members.end()) {
      auto moved = std::move(it->second);
      intersection_members.erase(it);
      intersection_members.try_emplace(w, std::move(moved));
    }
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

  std::string show(Id id) const {
    if (id == kNone || id >= terms.size()) return "<unknown>";
    const Term& t = terms[id];
    switch (t.kind) {
      case TermKind::Iri: return "<" + t.value + ">";
      case TermKind::Blank: return "_:" + t.value;
      case TermKind::Literal: {
        std::string out = "\"" + t.value + "\"";
        if (!t.language.empty()) return out + "@" + t.language;
        if (!t.datatype.empty()) return out + "^^<" + t.datatype + ">";
        return out;
      }
    }
    return "<unknown>";
  }

  void report(std::string rule, std::string text) {
    if (chunk_out != nullptr) {
      chunk_out->reports.push_back({std::move(rule), std::move(text)});
      return;
    }
    std::string key = rule + '\n' + text;
    if (!report_set.insert(key).second) return;
    reports.push_back({std::move(rule), std::move(text)});
  }

  // Members of an RDF list, empty when the list is malformed or cyclic.
  std::vector<Id> list(Id head) const {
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

  // The individual of a one-member enumeration class (someValuesFrom such a
  // class is hasValue), or none.
  Id single_nominal(Id cls) const {
    for (Id head : objects(cls, kOneOf)) {
      const std::vector<Id> members = list(head);
      if (members.size() == 1) return members.front();
    }
    return kNone;
  }

  // Small natural number of a cardinality literal, or none.
  std::optional<std::uint32_t> cardinality(Id id) const {
    if (!lit(id)) return std::nullopt;
    std::string_view s = trim(terms[id].value);
    if (s.empty() || s.size() > 9 || !digits(s)) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(s)));
  }

  // ---- rules ----

  // Semi-naive rounds: every triple stored since the last round is joined
  // against everything held at the start of this round (the round's own
  // triples included, so no rule instance is missed), then all conclusions
  // are stored. Joining only reads the engine, so the round's triples are
  // split into chunks fired on several threads; each chunk collects its
  // conclusions and reports apart, and they are stored in chunk order, so
  // the outcome and read-back order do not depend on the thread count.
  void run() {
    while (next < triples.size() && !exceeded && !should_stop()) {
      if (values_wanted) index_literal_values();
      const std::size_t begin = next, end = triples.size();
      next = end;
      // Triples that register structures change the engine's tables: they
      // fire first, alone, in order.
      Out first;
      std::vector<Id> rest;
      rest.reserve(end - begin);
      chunk_out = &first;
      for (std::size_t pos = begin; pos < end; ++pos) {
        if (dead[pos]) continue;
        const auto& t = triples[pos];
        if (t[1] == kIntersectionOf || t[1] == kPropertyChainAxiom || t[1] == kHasKey) {
          fire(t[0], t[1], t[2]);
        } else {
          if ((t[1] == kHasValue || t[1] == kTargetValue) && lit(t[2]) && !values_wanted) {
            values_wanted = true;
            index_literal_values();
          }
          rest.push_back(static_cast<Id>(pos));
        }
      }
      chunk_out = nullptr;
      const std::size_t chunks = (rest.size() + kChunk - 1) / kChunk;
      std::vector<Out> outs(chunks);
      auto work = [&](std::atomic<std::size_t>& cursor) {
        for (std::size_t c; (c = cursor.fetch_add(1)) < chunks;) {
          if (should_stop()) break;
          chunk_out = &outs[c];
          const std::size_t stop = std::min(rest.size(), (c + 1) * kChunk);
          for (std::size_t i = c * kChunk; i < stop; ++i) {
            const auto t = triples[rest[i]];
            fire(t[0], t[1], t[2]);
          }
          chunk_out = nullptr;
        }
      };
      std::atomic<std::size_t> cursor{0};
      const std::size_t helpers = std::min<std::size_t>(threads, chunks) - (chunks > 0 ? 1 : 0);
      {
        std::vector<std::jthread> pool;
        pool.reserve(helpers);
        for (std::size_t h = 0; h < helpers; ++h) pool.emplace_back([&] { work(cursor); });
        work(cursor);
      }
      if (stopped.load(std::memory_order_relaxed)) return;
      absorb(first);
      for (Out& o : outs) {
        if (should_stop()) return;
        absorb(o);
      }
      close_hierarchies();
    }
  }

  // Stores a triple the closing search found; false when it was held.
  bool store_closed(Id s, Id p, Id o) {
    if (!store(s, p, o)) return false;
    by_closure.back() = 1;
    return true;
  }

  // Closes the transitive relations over the triples stored since the last
  // call. Each new edge (s p o) links every x reaching s (s itself too) to
  // every z o reaches (o too); with the relation closed before, that is the
  // whole closure (edges not yet looked at only add pairs that are true).
  // Types follow: the instances of a class get each superclass it gained,
  // and each new type brings the superclasses of its class. Every pair is
  // looked at a bounded number of times per edge that makes it, so the work
  // follows the closure's size, not the number of paths.
  void close_hierarchies() {
    const std::size_t from = closed_upto, to = triples.size();
    closed_upto = to;
    if (from >= to || exceeded) return;
    std::vector<std::array<Id, 3>> edges;
    std::vector<std::array<Id, 2>> new_types;
    auto transitive = [&](Id p) { return p != kType && p != kSameAs && !lit(p) && has(p, kType, kTransitive); };
    for (std::size_t pos = from; pos < to; ++pos) {
      if (dead[pos] || by_closure[pos]) continue;
      const auto t = triples[pos];
      if (t[1] == kType) {
        new_types.push_back({t[0], t[2]});
        // A property made transitive: every pair it holds is an edge.
        if (t[2] == kTransitive && t[0] != kType && t[0] != kSameAs) {
          for (Id q : positions(by_p, t[0])) {
            if (!lit(triples[q][2])) edges.push_back(triples[q]);
          }
        }
      }
      if (t[1] == kSubClassOf || t[1] == kSubPropertyOf || (!lit(t[2]) && transitive(t[1]))) edges.push_back(t);
    }
    std::size_t steps = 0;
    auto stop_now = [&] { return exceeded || ((++steps & kPollMask) == 0 && should_stop()) || stopped.load(); };
    std::vector<std::array<Id, 2>> new_subclass;  // subClassOf pairs made or first seen here
    // The standard incremental closure over the pairs already closed: the
    // edges of this batch not yet looked at are left out of what a node
    // reaches or is reached from until their turn (through them the pairs
    // found would not be closed, and skipping a node that reaches o would
    // lose what o reaches).
    absl::flat_hash_set<std::array<Id, 3>, TripleHash> waiting(edges.begin(), edges.end());
    auto closed = [&](Id a, Id p, Id b) { return has(a, p, b) && !waiting.contains(std::array<Id, 3>{a, p, b}); };
    for (const auto& e : edges) {
      if (waiting.erase(e) == 0) continue;  // a repeat
      const Id s = e[0], p = e[1], o = e[2];
      const bool schema = p == kSubClassOf || p == kSubPropertyOf;
      // An x already reaching o has what o reaches: only the others gain pairs.
      std::vector<Id> from_nodes;
      for (Id x : subjects(p, s)) {
        if (x != s && closed(x, p, s) && !closed(x, p, o)) from_nodes.push_back(x);
      }
      from_nodes.push_back(s);
      std::vector<Id> to_nodes;
      for (Id z : objects(o, p)) {
        if (z != o && closed(o, p, z)) to_nodes.push_back(z);
      }
      to_nodes.push_back(o);
      if (p == kSubClassOf) new_subclass.push_back({s, o});
      for (Id x : from_nodes) {
        for (Id z : to_nodes) {
          if (stop_now()) return;
          if (schema && x == z) continue;
          if (store_closed(x, p, z) && p == kSubClassOf) new_subclass.push_back({x, z});
        }
      }
    }
    // cax-sco: subClassOf is closed now.
    for (const auto& [c, d] : new_subclass) {
      const std::vector<Id> instances = subjects(kType, c);
      for (Id y : instances) {
        if (stop_now()) return;
        store_closed(y, kType, d);
      }
    }
    for (const auto& [y, c] : new_types) {
      const std::vector<Id> supers = objects(c, kSubClassOf);
      for (Id d : supers) {
        if (stop_now()) return;
        store_closed(y, kType, d);
      }
    }
  }

  void absorb(Out& o) {
    for (Inconsistency& r : o.reports) report(std::move(r.rule), std::move(r.description));
    for (const auto& [node, head] : o.lists) register_list(node, head);
    for (const auto& n : o.pending) {
      if (exceeded) break;
      store(n[0], n[1], n[2]);
    }
    o = Out{};
  }

  void fire(Id s, Id p, Id o) {
    data_rules(s, p, o);
    switch (p) {
      case kType: type_rules(s, o); break;
      case kSubClassOf: subclass_rules(s, o); break;
      case kEquivalentClass:
        emit(s, kSubClassOf, o);
        emit(o, kSubClassOf, s);
        break;
      case kSubPropertyOf: subproperty_rules(s, o); break;
      case kEquivalentProperty:
        emit(s, kSubPropertyOf, o);
        emit(o, kSubPropertyOf, s);
        break;
      case kDomain: domain_rules(s, o); break;
      case kRange: range_rules(s, o); break;
      case kInverseOf:
        for (Id pos : positions(by_p, s)) emit(triples[pos][2], o, triples[pos][0]);
        for (Id pos : positions(by_p, o)) emit(triples[pos][2], s, triples[pos][0]);
        break;
      case kPropertyDisjointWith:
        for (Id pos : positions(by_p, s)) {
          const auto& t = triples[pos];
          if (has(t[0], o, t[2])) report_pdw(s, o, t[0], t[2]);
        }
        break;
      case kDisjointWith:
        for (Id x : subjects(kType, s)) {
          if (has(x, kType, o)) report_dw(x, s, o);
        }
        break;
      case kComplementOf:
        for (Id x : subjects(kType, s)) {
          if (has(x, kType, o)) report_complement(x, s, o);
        }
        break;
      case kIntersectionOf: register_intersection(s, o); break;
      case kUnionOf:
        for (Id m : list(o)) emit(m, kSubClassOf, s);
        break;
      case kOneOf:
        for (Id m : list(o)) emit(m, kType, s);
        break;
      case kOnProperty:
      case kSomeValuesFrom:
      case kAllValuesFrom:
      case kHasValue:
      case kMaxCardinality:
      case kMaxQualifiedCardinality:
      case kOnClass:
      case kHasSelf:
        restriction_over_data(s);
        same_restrictions(s);
        break;
      case kPropertyChainAxiom: register_chain(s, o); break;
      case kHasKey: register_key(s, o); break;
      case kMembers:
      case kDistinctMembers: members_rules(s, o); break;
      case kSourceIndividual:
      case kAssertionProperty:
      case kTargetIndividual:
      case kTargetValue:
        negative_assertion_check(s);
        break;
      default: break;
    }
  }

  void data_rules(Id s, Id p, Id o) {
    const bool olit = lit(o);
    for (Id d : objects(p, kDomain)) emit(s, kType, d);
    for (Id r : objects(p, kRange)) {
      if (!olit) emit(o, kType, r);
      else datatype_range_check(s, p, o, r);
    }
    if (olit) datatype_check(s, p, o);
    if (p == kBottomObjectProperty || p == kBottomDataProperty) {
      report("OWLRL.UNKNOWN", "property " + show(p) + " relates " + show(s) + " to " + show(o));
    }
    if (has(p, kType, kFunctional)) functional_values(s, p, o);
    if (has(p, kType, kInverseFunctional)) {
      for (Id s2 : subjects(p, o)) {
        if (s2 != s) emit(s, kSameAs, s2);
      }
    }
    if (s == o && has(p, kType, kIrreflexive)) report_irp(p, s);
    if (!olit && has(p, kType, kSymmetric)) emit(o, p, s);
    if (!olit && has(p, kType, kAsymmetric) && has(o, p, s)) report_asyp(p, s, o);
    for (Id q : objects(p, kSubPropertyOf)) emit(s, q, o);
    for (Id q : objects(p, kPropertyDisjointWith)) {
      if (has(s, q, o)) report_pdw(p, q, s, o);
    }
    for (Id q : subjects(kPropertyDisjointWith, p)) {
      if (has(s, q, o)) report_pdw(q, p, s, o);
    }
    if (!olit) {
      for (Id q : objects(p, kInverseOf)) emit(o, q, s);
      for (Id q : subjects(kInverseOf, p)) emit(o, q, s);
    }
    // Restrictions on p.
    for (Id r : subjects(kOnProperty, p)) {
      for (Id y : objects(r, kSomeValuesFrom)) {
        if (y == kThing || (!olit && has(o, kType, y)) || (olit && y == kLiteral)) emit(s, kType, r);
      }
      for (Id v : objects(r, kHasValue)) {
        if (same_value(v, o)) emit(s, kType, r);
      }
      if (s == o && !objects(r, kHasSelf).empty()) emit(s, kType, r);
      if (has(s, kType, r)) {
        if (!olit) {
          for (Id y : objects(r, kAllValuesFrom)) emit(o, kType, y);
        }
        max_cardinality(r, s);
      }
    }
    // Property chains through p.
    if (auto it = chains_with_step.find(p); it != chains_with_step.end()) {
      for (std::size_t c : it->second) chain_through(c, s, p, o);
    }
    if (auto it = keys_with_property.find(p); it != keys_with_property.end()) {
      for (std::size_t k : it->second) key_check(k, s);
    }
    for (Id n : subjects(kSourceIndividual, s)) negative_assertion_check(n);
  }

  void type_rules(Id x, Id c) {
    if (c == kNothing) {
      report("OWLRL.CLS_NOTHING", "instance " + show(x) + " is owl:Nothing (unsatisfiable)");
    }
    for (Id d : objects(c, kDisjointWith)) {
      if (has(x, kType, d)) report_dw(x, c, d);
    }
    for (Id d : subjects(kDisjointWith, c)) {
      if (has(x, kType, d)) report_dw(x, d, c);
    }
    for (Id d : objects(c, kComplementOf)) {
      if (has(x, kType, d)) report_complement(x, c, d);
    }
    for (Id d : subjects(kComplementOf, c)) {
      if (has(x, kType, d)) report_complement(x, d, c);
    }
    if (auto it = intersections_with_member.find(c); it != intersections_with_member.end()) {
      for (Id i : it->second) intersection_check(i, x);
    }
    // cls-svf1 for a new filler instance.
    for (Id r : subjects(kSomeValuesFrom, c)) {
      for (Id p : objects(r, kOnProperty)) {
        for (Id u : subjects(p, x)) emit(u, kType, r);
      }
    }
    // A restriction class.
    for (Id p : objects(c, kOnProperty)) {
      for (Id y : objects(c, kHasValue)) emit(x, p, y);
      for (Id y : objects(c, kSomeValuesFrom)) {
        if (Id v = single_nominal(y); v != kNone) emit(x, p, v);
      }
      for (Id y : objects(c, kAllValuesFrom)) {
        for (Id v : objects(x, p)) {
          if (!lit(v)) emit(v, kType, y);
        }
      }
      max_cardinality(c, x);
    }
    // cls-maxqc for a new qualifying successor.
    for (Id r : subjects(kOnClass, c)) {
      for (Id p : objects(r, kOnProperty)) {
        for (Id u : subjects(p, x)) {
          if (has(u, kType, r)) max_cardinality(r, u);
        }
      }
    }
    if (auto it = keys_of_class.find(c); it != keys_of_class.end()) {
      for (std::size_t k : it->second) key_check(k, x);
    }
    if (auto it = disjoint_lists_of.find(c); it != disjoint_lists_of.end()) {
      for (std::uint32_t index : it->second) disjoint_check(index, x, c);
    }
    if (c == kAllDifferent || c == kAllDisjointClasses || c == kAllDisjointProperties) {
      for (Id l : objects(x, kMembers)) members_rules(x, l);
      for (Id l : objects(x, kDistinctMembers)) members_rules(x, l);
    }
    // Reflexive properties (beyond the RL tables, sound): every named
    // individual relates to itself.
    if (c == kNamedIndividual) {
      for (Id p : subjects(kType, kReflexive)) emit(x, p, x);
    }
    if (c == kReflexive) {
      const std::vector<Id> named = subjects(kType, kNamedIndividual);
      for (Id i : named) emit(i, x, i);
    }
    // Self restrictions: instances relate to themselves.
    if (!objects(c, kHasSelf).empty()) {
      for (Id p : objects(c, kOnProperty)) emit(x, p, x);
    }
    if (c == kFunctional || c == kInverseFunctional || c == kIrreflexive || c == kSymmetric ||
        c == kAsymmetric || c == kTransitive) {
      characteristic_over_data(x, c);
    }
  }

  // prp-fp: two values of a functional property are equal; two literals
  // that are surely different values make that impossible.
  void functional_values(Id s, Id p, Id o) {
    for (Id o2 : objects(s, p)) {
      if (o2 == o) continue;
      if (!lit(o) && !lit(o2)) {
        emit(o, kSameAs, o2);
      } else if (lit(o) && lit(o2) && surely_different(o, o2)) {
        report("OWLRL.UNKNOWN", "functional property " + show(p) + " of " + show(s) + " has the values " + show(o) +
                                    " and " + show(o2));
      }
    }
  }

  // Literal values known to differ: disjoint value spaces, or equal spaces
  // with different canonical values.
  bool surely_different(Id a, Id b) const {
    const Term& x = terms[a];
    const Term& y = terms[b];
    if (oracle) {
      const Verdict v = oracle->equal(x, y);
      if (v != Verdict::Unknown) return v == Verdict::No;
    }
    if (!x.language.empty() || !y.language.empty()) return false;
    const Xsd fx = xsd_family(x.datatype), fy = xsd_family(y.datatype);
    if (fx == Xsd::Other || fy == Xsd::Other) return false;
    auto numeric = [](Xsd f) { return f == Xsd::Integer || f == Xsd::Decimal || f == Xsd::Double; };
    if (numeric(fx) && numeric(fy) && fx != fy) return false;  // cross-type numeric equality is subtle
    if (fx != fy) return true;
    if (!well_formed(fx, x.value) || !well_formed(fy, y.value)) return false;
    switch (fx) {
      case Xsd::String: return x.value != y.value;
      case Xsd::Boolean: {
        auto truth = [](std::string_view v) { v = trim(v); return v == "true" || v == "1"; };
        return truth(x.value) != truth(y.value);
      }
      case Xsd::Integer: return canonical_integer(x.value) != canonical_integer(y.value);
      default: return false;
    }
  }

  static std::string canonical_integer(std::string_view v) {
    v = trim(v);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
      negative = v.front() == '-';
      v.remove_prefix(1);
    }
    while (v.size() > 1 && v.front() == '0') v.remove_prefix(1);
    if (v == "0") negative = false;
    return (negative ? "-" : "") + std::string(v);
  }

  void characteristic_over_data(Id p, Id c) {
    // Positions are copied: emitted triples wait in the chunk's list, so the list
    // does not change here, but the copy keeps that obvious.
    const std::vector<Id> pos_list = positions(by_p, p);
    for (Id pos : pos_list) {
      const auto t = triples[pos];
      const Id s = t[0], o = t[2];
      const bool olit = lit(o);
      switch (c) {
        case kFunctional:
          functional_values(s, p, o);
          break;
        case kInverseFunctional:
          for (Id s2 : subjects(p, o)) {
            if (s2 != s) emit(s, kSameAs, s2);
          }
          break;
        case kIrreflexive:
          if (s == o) report_irp(p, s);
          break;
        case kSymmetric:
          if (!olit) emit(o, p, s);
          break;
        case kAsymmetric:
          if (!olit && has(o, p, s)) report_asyp(p, s, o);
          break;
        case kTransitive: break;  // closed by close_hierarchies
        default: break;
      }
    }
  }

  void subclass_rules(Id c, Id d) {
    if (c == d) return;
    if (has(d, kSubClassOf, c)) {
      emit(c, kEquivalentClass, d);
      emit(d, kEquivalentClass, c);
    }
    for (Id p : subjects(kDomain, c)) emit(p, kDomain, d);
    for (Id p : subjects(kRange, c)) emit(p, kRange, d);
    // scm-svf1, scm-avf1: restrictions on one property whose fillers are related.
    for (Id r1 : subjects(kSomeValuesFrom, c)) {
      for (Id r2 : subjects(kSomeValuesFrom, d)) {
        if (same_property(r1, r2)) emit(r1, kSubClassOf, r2);
      }
    }
    for (Id r1 : subjects(kAllValuesFrom, c)) {
      for (Id r2 : subjects(kAllValuesFrom, d)) {
        if (same_property(r1, r2)) emit(r1, kSubClassOf, r2);
      }
    }
  }

  bool same_property(Id r1, Id r2) const {
    for (Id p : objects(r1, kOnProperty)) {
      if (has(r2, kOnProperty, p)) return true;
    }
    return false;
  }

  void subproperty_rules(Id p, Id q) {
    if (p == q) return;
    const std::vector<Id> pos_list = positions(by_p, p);
    for (Id pos : pos_list) emit(triples[pos][0], q, triples[pos][2]);
    if (has(q, kSubPropertyOf, p)) {
      emit(p, kEquivalentProperty, q);
      emit(q, kEquivalentProperty, p);
    }
    for (Id d : objects(q, kDomain)) emit(p, kDomain, d);
    for (Id r : objects(q, kRange)) emit(p, kRange, r);
    // scm-svf2, scm-hv, scm-avf2.
    for (Id r1 : subjects(kOnProperty, p)) {
      for (Id r2 : subjects(kOnProperty, q)) {
        for (Id y : objects(r1, kSomeValuesFrom)) {
          if (has(r2, kSomeValuesFrom, y)) emit(r1, kSubClassOf, r2);
        }
        for (Id v : objects(r1, kHasValue)) {
          if (has_same_value(r2, kHasValue, v)) emit(r1, kSubClassOf, r2);
        }
        for (Id y : objects(r1, kAllValuesFrom)) {
          if (has(r2, kAllValuesFrom, y)) emit(r2, kSubClassOf, r1);
        }
      }
    }
  }

  void domain_rules(Id p, Id d) {
    const std::vector<Id> pos_list = positions(by_p, p);
    for (Id pos : pos_list) emit(triples[pos][0], kType, d);
    for (Id e : objects(d, kSubClassOf)) emit(p, kDomain, e);
    for (Id p2 : subjects(kSubPropertyOf, p)) emit(p2, kDomain, d);
  }

  void range_rules(Id p, Id r) {
    const std::vector<Id> pos_list = positions(by_p, p);
    for (Id pos : pos_list) {
      const auto t = triples[pos];
      if (!lit(t[2])) emit(t[2], kType, r);
      else datatype_range_check(t[0], p, t[2], r);
    }
    for (Id e : objects(r, kSubClassOf)) emit(p, kRange, e);
    for (Id p2 : subjects(kSubPropertyOf, p)) emit(p2, kRange, r);
  }

  void register_intersection(Id c, Id head) {
    std::vector<Id> members = list(head);
    if (members.empty()) return;
    auto [it, inserted] = intersection_members.try_emplace(c, members);
    if (!inserted) return;
    for (Id m : members) {
      intersections_with_member[m].push_back(c);
      if (m != c) emit(c, kSubClassOf, m);  // scm-int (and so cls-int2)
    }
    for (Id x : subjects(kType, find(members.front()))) intersection_check(c, x);
  }

  void intersection_check(Id c, Id x) {
    auto it = intersection_members.find(c);
    if (it == intersection_members.end()) return;
    for (Id m : it->second) {
      if (!has(x, kType, find(m))) return;
    }
    emit(x, kType, c);
  }

  // Two restrictions on one property with one filler (or value) are the
  // same class: scm-svf1, scm-avf1 and scm-hv with the filler itself.
  void same_restrictions(Id r) {
    for (Id vocab : {static_cast<Id>(kSomeValuesFrom), static_cast<Id>(kAllValuesFrom), static_cast<Id>(kHasValue)}) {
      for (Id y : objects(r, vocab)) {
        auto twins = [&](Id w) {
          for (Id r2 : subjects(vocab, w)) {
            if (r2 != r && same_property(r, r2)) {
              emit(r, kSubClassOf, r2);
              emit(r2, kSubClassOf, r);
            }
          }
        };
        if (vocab == kHasValue) for_same_value(y, twins);
        else twins(y);
      }
    }
  }

  // The data-side rules of restriction r, run over everything held (when a
  // part of the restriction arrives after the data it speaks about).
  void restriction_over_data(Id r) {
    for (Id p : objects(r, kOnProperty)) {
      for (Id y : objects(r, kSomeValuesFrom)) {
        const std::vector<Id> pos_list = positions(by_p, p);
        for (Id pos : pos_list) {
          const auto t = triples[pos];
          if (y == kThing || (!lit(t[2]) && has(t[2], kType, y)) || (lit(t[2]) && y == kLiteral)) {
            emit(t[0], kType, r);
          }
        }
      }
      for (Id v : objects(r, kHasValue)) {
        for_same_value(v, [&](Id w) {
          for (Id u : subjects(p, w)) emit(u, kType, r);
        });
      }
      if (!objects(r, kHasSelf).empty()) {
        const std::vector<Id> pos_list = positions(by_p, p);
        for (Id pos : pos_list) {
          if (triples[pos][0] == triples[pos][2]) emit(triples[pos][0], kType, r);
        }
      }
      const std::vector<Id> instances = subjects(kType, r);
      for (Id x : instances) {
        for (Id y : objects(r, kHasValue)) emit(x, p, y);
        for (Id y : objects(r, kSomeValuesFrom)) {
          if (Id v = single_nominal(y); v != kNone) emit(x, p, v);
        }
        if (!objects(r, kHasSelf).empty()) emit(x, p, x);
        for (Id y : objects(r, kAllValuesFrom)) {
          for (Id v : objects(x, p)) {
            if (!lit(v)) emit(v, kType, y);
          }
        }
        max_cardinality(r, x);
      }
    }
  }

  // cls-maxc1/2 and cls-maxqc1..4 for instance u of restriction r.
  void max_cardinality(Id r, Id u) {
    std::optional<std::uint32_t> n;
    Id on_class = kNone;
    if (Id m = first_object(r, kMaxCardinality); m != kNone) {
      n = cardinality(m);
    } else if (Id q = first_object(r, kMaxQualifiedCardinality); q != kNone) {
      n = cardinality(q);
      on_class = first_object(r, kOnClass);
      if (on_class == kNone) return;
    }
    if (!n || *n > 1) return;
    for (Id p : objects(r, kOnProperty)) {
      std::vector<Id> values;
      for (Id y : objects(u, p)) {
        if (on_class == kNone || on_class == kThing || (!lit(y) && has(y, kType, on_class))) values.push_back(y);
      }
      if (*n == 0) {
        if (!values.empty()) {
          report("OWLRL.UNKNOWN", "cardinality of property " + show(p) + " of " + show(u) + " exceeds 0 (" +
                                      show(r) + ")");
        }
        continue;
      }
      for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = i + 1; j < values.size(); ++j) {
          if (!lit(values[i]) && !lit(values[j])) emit(values[i], kSameAs, values[j]);
        }
      }
    }
  }

  void register_chain(Id property, Id head) {
    if (!chain_keys.insert(pair_key(property, head)).second) return;
    std::vector<Id> steps = list(head);
    if (steps.empty()) return;
    const std::size_t c = chains.size();
    chains.push_back({property, steps});
    absl::flat_hash_set<Id> seen;
    for (Id step : steps) {
      if (seen.insert(step).second) chains_with_step[step].push_back(c);
    }
    const std::vector<Id> pos_list = positions(by_p, find(steps.front()));
    for (Id pos : pos_list) chain_through(c, triples[pos][0], find(steps.front()), triples[pos][2]);
  }

  // Every chain instance that uses the triple (s, p, o) at some position.
  void chain_through(std::size_t c, Id s, Id p, Id o) {
    Chain chain = chains[c];
    for (Id& step : chain.steps) step = find(step);
    const std::size_t n = chain.steps.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (chain.steps[i] != p) continue;
      // Backwards from s over steps i-1 .. 0.
      std::vector<Id> starts{s};
      for (std::size_t j = i; j-- > 0 && !starts.empty();) {
        absl::flat_hash_set<Id> next_set;
        for (Id x : starts) {
          for (Id w : subjects(chain.steps[j], x)) next_set.insert(w);
        }
        // Sorted: a hash set's order may differ between two equal sets.
        starts.assign(next_set.begin(), next_set.end());
        std::sort(starts.begin(), starts.end());
      }
      if (starts.empty() || lit(o)) continue;
      std::vector<Id> ends{o};
      for (std::size_t j = i + 1; j < n && !ends.empty(); ++j) {
        absl::flat_hash_set<Id> next_set;
        for (Id x : ends) {
          for (Id w : objects(x, chain.steps[j])) {
            if (!lit(w) || j + 1 == n) next_set.insert(w);
          }
        }
        ends.assign(next_set.begin(), next_set.end());
        std::sort(ends.begin(), ends.end());
      }
      for (Id a : starts) {
        for (Id b : ends) emit(a, chain.property, b);
      }
    }
  }

  void register_key(Id cls, Id head) {
    if (!key_keys.insert(pair_key(cls, head)).second) return;
    std::vector<Id> properties = list(head);
    if (properties.empty()) return;
    values_wanted = true;
    index_literal_values();
    const std::size_t k = keys.size();
    keys.push_back({cls, properties});
    keys_of_class[cls].push_back(k);
    absl::flat_hash_set<Id> seen;
    for (Id p : properties) {
      if (seen.insert(p).second) keys_with_property[p].push_back(k);
    }
    const std::vector<Id> instances = subjects(kType, cls);
    for (Id x : instances) key_check(k, x);
  }

  // prp-key: another instance of the key's class sharing a value for every
  // key property is the same individual.
  // Keys bind named individuals only; the subsumption probe stands for any
  // element of its class, named or not.
  bool keyed(Id id) const {
    return !lit(id) && !blank(id) && !terms[id].value.starts_with(kProbeIriPrefix);
  }

  // Serial only: gives the literals interned since the last call their value.
  void index_literal_values() {
    if (!oracle) return;
    for (Id id = static_cast<Id>(value_of_term.size()); id < terms.size(); ++id) {
      std::optional<std::string> key = lit(id) ? oracle->value_key(terms[id]) : std::nullopt;
      if (!key) {
        value_of_term.push_back(kNoValue);
        continue;
      }
      auto [it, fresh] = value_by_key.try_emplace(std::move(*key), static_cast<std::uint32_t>(value_terms.size()));
      if (fresh) value_terms.emplace_back();
      value_terms[it->second].push_back(id);
      value_of_term.push_back(it->second);
    }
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

  void key_check(std::size_t k, Id x) {
    Key key = keys[k];
    key.cls = find(key.cls);
    for (Id& p : key.properties) p = find(p);
    if (!has(x, kType, key.cls) || !keyed(x)) return;
    const Id p0 = key.properties.front();
    absl::flat_hash_set<Id> candidates;
    for (Id v : objects(x, p0)) {
      for_same_value(v, [&](Id w) {
        for (Id y : subjects(p0, w)) {
          if (y != x) candidates.insert(y);
        }
      });
    }
    std::vector<Id> ordered(candidates.begin(), candidates.end());
    std::sort(ordered.begin(), ordered.end());
    for (Id y : ordered) {
      if (!has(y, kType, key.cls) || !keyed(y)) continue;
      bool all = true;
      for (Id p : key.properties) {
        bool shared = false;
        for (Id v : objects(x, p)) {
          if ((shared = has_same_value(y, p, v))) break;
        }
        if (!shared) {
          all = false;
          break;
        }
      }
      if (all) emit(x, kSameAs, y);
    }
  }

  void members_rules(Id x, Id head) {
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

  void register_list(Id x, Id head) {
    if (has(x, kType, kAllDifferent)) register_different(x, head);
    if (has(x, kType, kAllDisjointClasses)) register_disjoint(x, head);
  }

  void register_disjoint(Id x, Id head) {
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
  void disjoint_instances_check(std::uint32_t index) {
    std::vector<Id> classes;
    for (const auto& [r, at] : disjoint_lists[index].positions) classes.push_back(r);
    std::sort(classes.begin(), classes.end());
    for (Id c : classes) {
      for (Id x : subjects(kType, c)) disjoint_check(index, x, c);
    }
  }

  // cax-adc for x of class c (a representative): x in two members of the
  // list, named in list order as the pairs would have been.
  void disjoint_check(std::uint32_t index, Id x, Id c) {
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
  static std::vector<std::uint32_t> take_lists(absl::flat_hash_map<Id, std::vector<std::uint32_t>>& map, Id l) {
    auto it = map.find(l);
    if (it == map.end()) return {};
    std::vector<std::uint32_t> moved = std::move(it->second);
    map.erase(it);
    return moved;
  }

  void move_disjoint_lists(Id w, Id l) {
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

  void register_different(Id x, Id head) {
    if (!different_list_keys.insert(pair_key(x, head)).second) return;
    const std::vector<Id> members = list(head);
    const auto index = static_cast<std::uint32_t>(different_lists.size());
    different_lists.emplace_back();
    for (Id m : members) join_different(index, find(m), m);
  }

  // Member m of list `index` now stands under representative r.
  void join_different(std::uint32_t index, Id r, Id m) {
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
  void move_different_lists(Id w, Id l) {
    for (std::uint32_t index : take_lists(different_lists_of, l)) {
      auto& table = different_lists[index];
      auto member = table.find(l);
      const Id m = member->second;
      table.erase(member);
      join_different(index, w, m);
    }
  }

  void negative_assertion_check(Id n) {
    for (Id a : objects(n, kSourceIndividual)) {
      for (Id p : objects(n, kAssertionProperty)) {
        for (Id b : objects(n, kTargetIndividual)) {
          if (has(a, p, b)) {
            report("OWLRL.UNKNOWN", "negative property assertion " + show(a) + " " + show(p) + " " + show(b) +
                                        " is violated");
          }
        }
        for (Id b : objects(n, kTargetValue)) {
          if (has_same_value(a, p, b)) {
            report("OWLRL.UNKNOWN", "negative property assertion " + show(a) + " " + show(p) + " " + show(b) +
                                        " is violated");
          }
        }
      }
    }
  }

  void datatype_check(Id s, Id p, Id o) {
    const Term& t = terms[o];
    if (oracle) {
      const Verdict v = oracle->ill_typed(t);
      if (v == Verdict::Yes) {
        report("RDFS.DATATYPE", "ill-formed literal " + show(o) + " used in triple " + show(s) + " " + show(p) + " " +
                                    show(o));
      }
      if (v != Verdict::Unknown) return;
    }
    const Xsd family = xsd_family(t.datatype);
    if (!t.language.empty() || family == Xsd::Other) return;
    if (!well_formed(family, t.value)) {
      report("RDFS.DATATYPE", "ill-formed literal " + show(o) + " used in triple " + show(s) + " " + show(p) +
                                  " " + show(o));
    }
  }

  void datatype_range_check(Id s, Id p, Id o, Id range) {
    (void)s;
    if (lit(range) || blank(range)) return;
    const Term& r = terms[range];
    const Term& t = terms[o];
    if (oracle) {
      const Verdict v = oracle->member(t, r.value);
      if (v == Verdict::No) {
        report("RDFS.DATATYPE_RANGE", "range clash: object " + show(o) + " is not in datatype " + show(range) +
                                          " for predicate " + show(p));
      }
      if (v != Verdict::Unknown) return;
    }
    if (!r.value.starts_with(kXsd) || !t.language.empty()) return;
    const Xsd rf = xsd_family(r.value);
    const Xsd lf = xsd_family(t.datatype);
    if (rf == Xsd::Other || lf == Xsd::Other) return;
    if (!t.datatype.empty() && t.datatype == r.value) return;
    if (family_fits(lf, rf)) return;
    report("RDFS.DATATYPE_RANGE", "range clash: object " + show(o) + " is not in datatype " + show(range) +
                                      " for predicate " + show(p));
  }

  void report_dw(Id x, Id c, Id d) {
    report("OWLRL.CAX_DW", "inst " + show(x) + " is both " + show(c) + " and " + show(d) + " (disjoint classes)");
  }
  void report_irp(Id p, Id x) {
    report("OWLRL.PRP_IRP", "property " + show(p) + " of " + show(x) + " is irreflexive");
  }
  void report_asyp(Id p, Id x, Id y) {
    report("OWLRL.PRP_ASYP", "property " + show(p) + " of " + show(x) + " and " + show(y) + " is asymmetric");
  }
  void report_pdw(Id p, Id q, Id x, Id y) {
    report("OWLRL.PRP_PDW", "property " + show(p) + " is disjoint with " + show(q) + " for pair (" + show(x) +
                                " " + show(p) + " " + show(y) + ")");
  }
  void report_complement(Id x, Id c, Id d) {
    report("OWLRL.UNKNOWN", "inst " + show(x) + " is both " + show(c) + " and its complement " + show(d));
  }
  void report_different(Id x, Id y) {
    report("OWLRL.UNKNOWN", "individuals " + show(x) + " and " + show(y) + " are both sameAs and differentFrom");
  }
};

Engine::Engine() : state_(std::make_unique<State>()) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::set_triple_limit(std::uint64_t limit) { state_->limit = limit; }
std::uint64_t Engine::triple_limit() const { return state_->limit; }
void Engine::set_threads(std::uint32_t threads) { state_->threads = std::max<std::uint32_t>(threads, 1); }
void Engine::set_literal_oracle(std::shared_ptr<const LiteralOracle> oracle) { state_->oracle = std::move(oracle); }

void Engine::set_stop(std::function<bool()> stop) { state_->stop = std::move(stop); }
bool Engine::stopped() const { return state_->stopped.load(std::memory_order_relaxed); }

void Engine::load(const std::vector<Triple>& triples) {
  State& st = *state_;
  std::size_t count = 0;
  for (const Triple& t : triples) {
    if ((++count & kPollMask) == 0 && st.should_stop()) return;
    if (t.subject.is_literal() || !t.predicate.is_iri()) continue;
    const Id s = st.intern(t.subject);
    const Id p = st.intern(t.predicate);
    const Id o = st.intern(t.object);
    st.store(s, p, o);
    if (st.exceeded) return;
  }
}

void Engine::reason() {
  State& st = *state_;
  st.run();
  // The classes multiply what read-back yields: the budget holds for that.
  if (!st.exceeded && !st.unions.empty() && st.entailed_count() > st.limit) st.exceeded = true;
}

bool Engine::limit_exceeded() const { return state_->exceeded; }
std::uint64_t Engine::size() const { return state_->entailed_count(); }
std::uint64_t Engine::mark() const { return state_->triples.size(); }

std::vector<Triple> Engine::triples_from(std::uint64_t from) const {
  const State& st = *state_;
  std::vector<Triple> out;
  auto push = [&](Id s, Id p, Id o) { out.push_back({st.terms[s], st.terms[p], st.terms[o]}); };
  const std::size_t n = st.triples.size();
  if (from > n) from = n;
  // Triples held before `from` whose classes grew since yield new triples.
  if (from > 0 && !st.unions.empty() && st.unions.back().position >= from) {
    auto grew = [&](Id x) {
      auto it = st.grew_at.find(x);
      return it != st.grew_at.end() && it->second >= from;
    };
    for (std::size_t pos = 0; pos < from; ++pos) {
      if (st.dead[pos]) continue;
      const auto& t = st.triples[pos];
      if (grew(t[0]) || grew(t[1]) || grew(t[2])) st.expand(pos, push);
    }
  } else {
    out.reserve(from == 0 ? st.entailed_count() : n - from);
  }
  auto u = std::lower_bound(st.unions.begin(), st.unions.end(), from,
                            [](const State::Union& x, std::size_t v) { return x.position < v; });
  for (std::size_t pos = from; pos <= n; ++pos) {
    for (; u != st.unions.end() && u->position == pos; ++u) st.expand_union(*u, push);
    if (pos < n && !st.dead[pos]) st.expand(pos, push);
  }
  return out;
}

std::vector<Triple> Engine::triples() const { return triples_from(0); }

std::vector<Triple> Engine::blank_subject_triples(std::uint64_t before) const {
  const State& st = *state_;
  std::vector<Triple> out;
  const std::size_t end = std::min<std::size_t>(before, st.triples.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (st.dead[i]) continue;
    st.expand(i, [&](Id s, Id p, Id o) {
      if (st.blank(s)) out.push_back({st.terms[s], st.terms[p], st.terms[o]});
    });
  }
  return out;
}

const std::vector<Inconsistency>& Engine::inconsistencies() const { return state_->reports; }

}  // namespace kavrendil::rules
