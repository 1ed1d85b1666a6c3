// Terms and triples: interning, the triple store with its indexes by
// predicate, subject and object, and equality kept as classes with one
// representative (joining two classes moves the smaller side's triples).
// Everything the rules read goes through here; nothing here fires a rule.
#include "rules/state.hpp"

namespace kavrendil::rules {

namespace {

// Every enumerator below kVocabCount needs its own case with its own IRI. If two gave the same
// text, intern would return one id for both and every later id would fall one short of its
// enumerator.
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

}  // namespace

Engine::State::State() {
  // intern hands out terms.size() as the next id, so starting from empty tables and going in enum
  // order gives kType 0, kFirst 1 and so on. Nothing may be interned before this loop.
  for (Id v = 0; v < kVocabCount; ++v) intern(Term::iri(vocab_iri(v)));
}

// Builds the text under which a term is looked up. The leading kind digit keeps an IRI apart from
// a literal with the same value, and the NUL bytes keep a literal's parts apart: value "ab" with
// datatype "c" must not collide with "a" and "bc". The 3 reserved bytes are the digit and the two
// separators.
std::string Engine::State::term_key(const Term& t) {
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

Id Engine::State::intern(const Term& t) {
  // The size is read before the insertion, so it is the index the new term will take. When the key
  // is already there it is ignored and the old id comes back.
  auto [it, inserted] = term_ids.try_emplace(term_key(t), static_cast<Id>(terms.size()));
  if (inserted) {
    terms.push_back(t);
    kinds.push_back(t.kind);
    // A new term starts as its own representative. terms, kinds and rep grow together, because all
    // three are indexed by id.
    rep.push_back(it->second);
  }
  return it->second;
}

// Triples read-back yields.
std::uint64_t Engine::State::entailed_count() const {
  // With no class joined, each live triple stands for itself alone.
  if (members.empty()) return live;
  std::uint64_t n = sameas_pairs;
  for (std::size_t pos = 0; pos < triples.size(); ++pos) {
    if (dead[pos]) continue;
    const auto& t = triples[pos];
    const std::uint64_t cs = class_size(t[0]), cp = class_size(t[1]), co = class_size(t[2]);
    // Subject and object range over the same class here, so expand may skip reflexive schema
    // triples and the plain product would count too many. For subClassOf over a class of 3, with a
    // predicate class of 1, it yields 9 - 3 = 6.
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
bool Engine::State::store(Id s0, Id p0, Id o0) {
  if (exceeded) return false;
  const Id s = find(s0), p = find(p0), o = find(o0);
  // Equality between non-literals becomes a joined class and never a stored triple. A sameAs with
  // a literal on either side goes on to be stored like any other triple.
  if (p == kSameAs && !lit(s) && !lit(o)) {
    if (s != o) unite(s, o);
    return false;
  }
  // The ids as given are reported, since the representatives are one and the same here. The triple
  // is still stored afterwards.
  if (p == kDifferentFrom && s == o) report_different(s0, o0);
  // One probe of the set for both the test and the insertion: a large
  // closure's stores are bound by its cache misses.
  auto [held, fresh] = triple_set.insert(std::array<Id, 3>{s, p, o});
  if (!fresh) return false;
  // The budget counts live triples plus sameAs pairs: with a limit of 5, 3 triples and 2 pairs
  // leave no room. The insertion is taken back so that the set keeps matching the triple list.
  if (live + sameas_pairs >= limit) {
    triple_set.erase(held);
    exceeded = true;
    return false;
  }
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

// Removes one occurrence, which is enough because triple_set admits no triple twice. The order of
// the rest is kept, as first_object answers with the front.
void Engine::State::erase_value(std::vector<Id>& v, Id x) {
  if (auto it = std::find(v.begin(), v.end(), x); it != v.end()) v.erase(it);
}

// Must run once per position, since live drops on each call. The slot in triples stays, so other
// positions remain valid; by_p, by_s and by_o are not touched here and their readers skip dead
// entries.
void Engine::State::kill(Id pos) {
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

// Joins the classes of representatives a and b (eq-sym, eq-trans, eq-rep):
// the class with fewer triples is rewritten onto the other's
// representative; vocabulary terms stay representatives so the rules keep
// recognising them.
void Engine::State::unite(Id a, Id b) {
  // Ordered pairs the join adds. Classes of 2 and 3 hold 2 + 6 = 8 pairs, and the joined class of
  // 5 holds 20, which is 12 = 2 * 2 * 3 more. The limit is tested before anything changes, so a
  // refused join leaves both classes as they were.
  const std::uint64_t pairs = 2 * static_cast<std::uint64_t>(class_size(a)) * class_size(b);
  if (live + sameas_pairs + pairs > limit) {
    exceeded = true;
    return;
  }
  auto degree = [&](Id x) {
    return positions_count(by_s, x) + positions_count(by_p, x) + positions_count(by_o, x);
  };
  // Two vocabulary terms: the lower id wins. One: it wins whatever the sizes. None: the higher
  // degree wins, and a tie goes to the lower id. Degrees count dead positions too, so they only
  // estimate the work.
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
  // The loser's class is taken out and erased before the winner's entry is looked up or made,
  // because changing a flat_hash_map can invalidate references into it.
  std::vector<Id> loser_class;
  if (auto it = members.find(l); it != members.end()) {
    loser_class = std::move(it->second);
    members.erase(it);
  } else {
    loser_class = {l};
  }
  std::vector<Id>& winner_class = members.try_emplace(w, std::vector<Id>{w}).first->second;
  // Both classes are copied before they merge, so expand_union yields just the pairs this join
  // adds.
  unions.push_back({triples.size(), winner_class, loser_class});
  sameas_pairs += pairs;
  // Pointing every member straight at w keeps rep flat, which lets find be a single lookup.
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
  // A triple with l in two places is listed twice. Sorting by position also makes the triples be
  // stored again in the order they were first held.
  std::sort(old.begin(), old.end());
  old.erase(std::unique(old.begin(), old.end()), old.end());
  // Copied out before any is stored again, because store appends to triples and can itself call
  // unite.
  std::vector<std::array<Id, 3>> moved;
  for (Id pos : old) {
    if (dead[pos]) continue;
    moved.push_back(triples[pos]);
    kill(pos);
  }
  // store maps l to w through rep, drops a triple the winner already holds, and appends the others
  // at new positions, where they count as not yet reasoned over.
  for (const auto& t : moved) store(t[0], t[1], t[2]);
}

// Structures registered under the loser of a join answer for the winner.
void Engine::State::move_registrations(Id w, Id l) {
  // The list is moved out and its entry erased before map[w], which may insert and rehash. Entries
  // found under both terms are kept twice.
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

}  // namespace kavrendil::rules
