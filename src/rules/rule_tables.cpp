// The rule tables: what one triple concludes, by predicate (fire) and for
// every property (data_rules) and class (type_rules) it touches. Rules only
// read the store and emit conclusions; registrations (intersections,
// chains, keys) happen in a round's serial first pass.
#include "rules/state.hpp"

namespace kavrendil::rules {

// Data_rules runs for every predicate, since a schema predicate can itself have a domain, an
// inverse or a superproperty. The switch then adds what the predicate means. Most cases look back
// over data already held, while data_rules and type_rules look up schema already held. A rule
// whose parts arrive in different rounds is therefore found from the later part, whichever it is,
// and a new rule needs both directions.
void Engine::State::fire(Id s, Id p, Id o) {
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
      // The declaration works both ways: each (x s y) gives (y o x), and each (x o y) gives (y s
      // x). Data that arrives after the declaration is turned round in data_rules.
      for (Id pos : positions(by_p, s)) emit(triples[pos][2], o, triples[pos][0]);
      for (Id pos : positions(by_p, o)) emit(triples[pos][2], s, triples[pos][0]);
      break;
    case kPropertyDisjointWith:
      // Walking the pairs of s alone is enough, because a clashing pair must be held by both
      // properties. The disjointness and complement cases below walk the instances of s for the
      // same reason.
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
      // A union contains each of its members, so the members become subclasses of s. Nothing is
      // concluded in the other direction, as an instance of s need not belong to a known member.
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
      // The parts of a restriction are separate triples and can come in any order, so each of them
      // triggers both passes. A pass that still lacks a part finds nothing in its loops, and the
      // part that completes the restriction does the work.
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
      // A negative assertion is also spread over several triples. Each part starts the check,
      // which reports only once source, property and target are all held.
      negative_assertion_check(s);
      break;
    default: break;
  }
}

// Concludes what (s p o) gives under the schema held now. A literal object cannot become a
// subject, so the rules that would type o or turn the triple round are guarded by olit, and a
// literal is checked against datatypes instead.
void Engine::State::data_rules(Id s, Id p, Id o) {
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
    // Subjects sharing one value of an inverse functional property are the same individual. With
    // (a p v) held, firing (b p v) emits b sameAs a.
    for (Id s2 : subjects(p, o)) {
      if (s2 != s) emit(s, kSameAs, s2);
    }
  }
  if (s == o && has(p, kType, kIrreflexive)) report_irp(p, s);
  if (!olit && has(p, kType, kSymmetric)) emit(o, p, s);
  if (!olit && has(p, kType, kAsymmetric) && has(o, p, s)) report_asyp(p, s, o);
  for (Id q : objects(p, kSubPropertyOf)) emit(s, q, o);
  // Disjointness may be stated from either side, so both directions are looked up. The arguments
  // of report_pdw keep the order of the declaration, as in fire, so a clash found along several
  // paths has one text and report records it once.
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
      // Membership follows from one suitable value: kThing accepts any value, another class needs
      // o to be typed with it, and a literal otherwise matches only kLiteral. If o is typed later,
      // type_rules makes the same conclusion from the new type.
      if (y == kThing || (!olit && has(o, kType, y)) || (olit && y == kLiteral)) emit(s, kType, r);
    }
    for (Id v : objects(r, kHasValue)) {
      if (same_value(v, o)) emit(s, kType, r);
    }
    if (s == o && !objects(r, kHasSelf).empty()) emit(s, kType, r);
    // These rules need s to be an instance of r already. When the type comes after the value, the
    // restriction part of type_rules covers the same ground.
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
  // A new triple about s can be the one that a negative assertion forbids, so the assertions
  // naming s as their source are checked again.
  for (Id n : subjects(kSourceIndividual, s)) negative_assertion_check(n);
}

// Concludes what x being an instance of c gives. For the characteristic classes and kReflexive, x
// is itself a property and is passed on as one.
void Engine::State::type_rules(Id x, Id c) {
  if (c == kNothing) {
    report("OWLRL.CLS_NOTHING", "instance " + show(x) + " is owl:Nothing (unsatisfiable)");
  }
  // As with disjoint properties, both directions are searched and the reported order is that of
  // the declaration, so the same clash gives the same text from either type triple.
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
    // Here x is the value, not the instance: each u that reaches x over p now has a filler of
    // class c and so belongs to r.
    for (Id p : objects(r, kOnProperty)) {
      for (Id u : subjects(p, x)) emit(u, kType, r);
    }
  }
  // A restriction class.
  for (Id p : objects(c, kOnProperty)) {
    // Being an instance of a restriction gives x its values: hasValue adds v itself, and
    // someValuesFrom adds one only when the filler class has a single member, since otherwise the
    // value is not known.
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
    // Typing x can make it count towards a qualified limit of the subjects that point to it. Only
    // subjects already in r are bound by that limit.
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
    // The list may be held before the type that gives it meaning, so it is read again here. When
    // the list comes second, fire calls members_rules.
    for (Id l : objects(x, kMembers)) members_rules(x, l);
    for (Id l : objects(x, kDistinctMembers)) members_rules(x, l);
  }
  // Reflexive properties (beyond the RL tables, sound): every named
  // individual relates to itself.
  if (c == kNamedIndividual) {
    for (Id p : subjects(kType, kReflexive)) emit(x, p, x);
  }
  if (c == kReflexive) {
    // The mirror of the case above: the property x has just become reflexive, so the individuals
    // already named are each related to themselves by x.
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
void Engine::State::functional_values(Id s, Id p, Id o) {
  // Individuals are merged with sameAs, while two literals are reported only when surely_different
  // says so. A literal beside an individual leads to no conclusion.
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

// Applies characteristic c to the triples p already has, for a declaration that comes after its
// data. Later triples meet the same rules in data_rules.
void Engine::State::characteristic_over_data(Id p, Id c) {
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

// A class under itself adds nothing, so it is left out first. Mutual subclasses become equivalent,
// and fire turns equivalence back into two subclass triples. This ends because store refuses a
// triple already held.
void Engine::State::subclass_rules(Id c, Id d) {
  if (c == d) return;
  if (has(d, kSubClassOf, c)) {
    emit(c, kEquivalentClass, d);
    emit(d, kEquivalentClass, c);
  }
  // Domains and ranges widen upwards: if all subjects of p are in c, and c is under d, they are
  // also in d.
  for (Id p : subjects(kDomain, c)) emit(p, kDomain, d);
  for (Id p : subjects(kRange, c)) emit(p, kRange, d);
  // scm-svf1, scm-avf1: restrictions on one property whose fillers are related.
  for (Id r1 : subjects(kSomeValuesFrom, c)) {
    // Both kinds of restriction grow with their filler. With Dog under Animal, "some pet is a Dog"
    // lies under "some pet is an Animal", and the same holds for "all pets".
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

bool Engine::State::same_property(Id r1, Id r2) const {
  for (Id p : objects(r1, kOnProperty)) {
    if (has(r2, kOnProperty, p)) return true;
  }
  return false;
}

// Copies the data of p up to q and brings the domains and ranges of q down to p, since each pair
// of p is also a pair of q.
void Engine::State::subproperty_rules(Id p, Id q) {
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
        // The direction is reversed here. If all q values of x are in y, its p values, being among
        // them, are too, so the restriction on q is the narrower class. Emitting r1 under r2 would
        // be unsound.
        if (has(r2, kAllValuesFrom, y)) emit(r2, kSubClassOf, r1);
      }
    }
  }
}

void Engine::State::domain_rules(Id p, Id d) {
  const std::vector<Id> pos_list = positions(by_p, p);
  for (Id pos : pos_list) emit(triples[pos][0], kType, d);
  for (Id e : objects(d, kSubClassOf)) emit(p, kDomain, e);
  for (Id p2 : subjects(kSubPropertyOf, p)) emit(p2, kDomain, d);
}

void Engine::State::range_rules(Id p, Id r) {
  const std::vector<Id> pos_list = positions(by_p, p);
  for (Id pos : pos_list) {
    const auto t = triples[pos];
    if (!lit(t[2])) emit(t[2], kType, r);
    else datatype_range_check(t[0], p, t[2], r);
  }
  for (Id e : objects(r, kSubClassOf)) emit(p, kRange, e);
  for (Id p2 : subjects(kSubPropertyOf, p)) emit(p2, kRange, r);
}

void Engine::State::register_intersection(Id c, Id head) {
  std::vector<Id> members = list(head);
  // An empty list must not be registered: intersection_check would find no missing member and put
  // every x it is given into c.
  if (members.empty()) return;
  auto [it, inserted] = intersection_members.try_emplace(c, members);
  if (!inserted) return;
  for (Id m : members) {
    intersections_with_member[m].push_back(c);
    if (m != c) emit(c, kSubClassOf, m);  // scm-int (and so cls-int2)
  }
  // An instance of the intersection has to be an instance of the first member, so only those need
  // checking.
  for (Id x : subjects(kType, find(members.front()))) intersection_check(c, x);
}

void Engine::State::intersection_check(Id c, Id x) {
  auto it = intersection_members.find(c);
  if (it == intersection_members.end()) return;
  for (Id m : it->second) {
    // One missing member type ends the check. When that type arrives, type_rules finds c through
    // intersections_with_member and checks x again.
    if (!has(x, kType, find(m))) return;
  }
  emit(x, kType, c);
}

// Two restrictions on one property with one filler (or value) are the
// same class: scm-svf1, scm-avf1 and scm-hv with the filler itself.
void Engine::State::same_restrictions(Id r) {
  // Equal fillers need their own pass, because subclass_rules compares fillers only through a
  // subclass triple between two different classes. Emitting both directions makes the twin
  // restrictions equivalent.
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
void Engine::State::restriction_over_data(Id r) {
  // Without kOnProperty this loop is empty, so nothing happens until the property is known. The
  // first half finds new instances of r from the data, and the second half gives known instances
  // what r demands.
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
void Engine::State::max_cardinality(Id r, Id u) {
  // An unqualified limit is taken first. A qualified one without its class gives up here, and the
  // kOnClass triple starts the check again through fire.
  std::optional<std::uint32_t> n;
  Id on_class = kNone;
  if (Id m = first_object(r, kMaxCardinality); m != kNone) {
    n = cardinality(m);
  } else if (Id q = first_object(r, kMaxQualifiedCardinality); q != kNone) {
    n = cardinality(q);
    on_class = first_object(r, kOnClass);
    if (on_class == kNone) return;
  }
  // Only limits of 0 and 1 lead to a conclusion. With 2 and three values, some two are equal, but
  // not which two.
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
    // At most one value means that all individuals found are the same. Values a, b and c give
    // three sameAs pairs; pairs with a literal are skipped.
    for (std::size_t i = 0; i < values.size(); ++i) {
      for (std::size_t j = i + 1; j < values.size(); ++j) {
        if (!lit(values[i]) && !lit(values[j])) emit(values[i], kSameAs, values[j]);
      }
    }
  }
}

// The individual of a one-member enumeration class (someValuesFrom such a
// class is hasValue), or none.
Id Engine::State::single_nominal(Id cls) const {
  for (Id head : objects(cls, kOneOf)) {
    const std::vector<Id> members = list(head);
    if (members.size() == 1) return members.front();
  }
  return kNone;
}

// Small natural number of a cardinality literal, or none.
std::optional<std::uint32_t> Engine::State::cardinality(Id id) const {
  if (!lit(id)) return std::nullopt;
  std::string_view s = trim(terms[id].value);
  // Nine digits give at most 999999999, which fits in 32 bits and keeps stoul from throwing.
  // Longer numbers count as no cardinality, and the rules then draw nothing from them.
  if (s.empty() || s.size() > 9 || !digits(s)) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(std::string(s)));
}

void Engine::State::register_chain(Id property, Id head) {
  // The key joins property and list head, so one property can have several chains, while the same
  // declaration fired twice is registered once.
  if (!chain_keys.insert(pair_key(property, head)).second) return;
  std::vector<Id> steps = list(head);
  if (steps.empty()) return;
  const std::size_t c = chains.size();
  chains.push_back({property, steps});
  absl::flat_hash_set<Id> seen;
  for (Id step : steps) {
    // A property that occurs twice in a chain is entered once. Chain_through tries every position
    // itself, so a second entry would only repeat the work.
    if (seen.insert(step).second) chains_with_step[step].push_back(c);
  }
  // Each complete instance of the chain has a triple at the first step, so going through that
  // step's triples finds all instances already held.
  const std::vector<Id> pos_list = positions(by_p, find(steps.front()));
  for (Id pos : pos_list) chain_through(c, triples[pos][0], find(steps.front()), triples[pos][2]);
}

// Every chain instance that uses the triple (s, p, o) at some position.
void Engine::State::chain_through(std::size_t c, Id s, Id p, Id o) {
  // The chain is copied so that find can update its steps without writing to the table, which
  // other threads may be reading.
  Chain chain = chains[c];
  for (Id& step : chain.steps) step = find(step);
  const std::size_t n = chain.steps.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (chain.steps[i] != p) continue;
    // Backwards from s over steps i-1 .. 0.
    std::vector<Id> starts{s};
    // The test lowers j before the body runs, so i = 2 visits steps 1 and 0, and i = 0 leaves s as
    // the only start. For steps (a, b) and the triple (2 b 3), a held (1 a 2) makes 1 the start
    // and 3 the end.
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
    // Any start reaches s and any end is reached from o, so every combination is a full instance
    // through this triple.
    for (Id a : starts) {
      for (Id b : ends) emit(a, chain.property, b);
    }
  }
}

void Engine::State::register_key(Id cls, Id head) {
  if (!key_keys.insert(pair_key(cls, head)).second) return;
  std::vector<Id> properties = list(head);
  if (properties.empty()) return;
  // Key values are compared by value, so the literal index has to exist before the instances are
  // checked below. Setting the flag also makes run refresh the index at the start of later rounds.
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
void Engine::State::key_check(std::size_t k, Id x) {
  // Works on a copy for the same reason as chain_through. The front element exists, because
  // register_key turns away empty property lists.
  Key key = keys[k];
  key.cls = find(key.cls);
  for (Id& p : key.properties) p = find(p);
  if (!has(x, kType, key.cls) || !keyed(x)) return;
  const Id p0 = key.properties.front();
  // The first property only narrows the search. With a key of two properties, a y that shares just
  // the first value becomes a candidate and is dropped below when the second finds no match.
  absl::flat_hash_set<Id> candidates;
  for (Id v : objects(x, p0)) {
    for_same_value(v, [&](Id w) {
      for (Id y : subjects(p0, w)) {
        if (y != x) candidates.insert(y);
      }
    });
  }
  std::vector<Id> ordered(candidates.begin(), candidates.end());
  // Sorting makes the order of the conclusions independent of the hash set's order, and so of the
  // run.
  std::sort(ordered.begin(), ordered.end());
  for (Id y : ordered) {
    if (!has(y, kType, key.cls) || !keyed(y)) continue;
    bool all = true;
    for (Id p : key.properties) {
      bool shared = false;
      for (Id v : objects(x, p)) {
        // The single equals sign is meant: it stores the result and tests it, so shared is still
        // set after the break. One common value per property is enough.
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

void Engine::State::negative_assertion_check(Id n) {
  for (Id a : objects(n, kSourceIndividual)) {
    for (Id p : objects(n, kAssertionProperty)) {
      for (Id b : objects(n, kTargetIndividual)) {
        if (has(a, p, b)) {
          report("OWLRL.UNKNOWN", "negative property assertion " + show(a) + " " + show(p) + " " + show(b) +
                                      " is violated");
        }
      }
      for (Id b : objects(n, kTargetValue)) {
        // A literal target is matched by value, so another spelling of the same value also
        // violates the assertion. An individual target is looked up by its id.
        if (has_same_value(a, p, b)) {
          report("OWLRL.UNKNOWN", "negative property assertion " + show(a) + " " + show(p) + " " + show(b) +
                                      " is violated");
        }
      }
    }
  }
}

}  // namespace kavrendil::rules
