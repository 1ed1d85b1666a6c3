// The named classes of each individual in one model of the ABox: read from
// the world an individual was merged into, and only where the check ends in
// a model that the labels describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "local_name.hpp"
#include "parser/load.hpp"
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;
constexpr const char* kNs = "http://ex.org/";
constexpr const char* kThing = "http://www.w3.org/2002/07/owl#Thing";

core::CoreOntology parse(const std::string& axioms) {
  // One file per test: ctest may run the tests side by side.
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');  // a case of a table
  const fs::path path = fs::path(testing::TempDir()) / ("tableau_model_" + name + ".ofn");
  std::ofstream(path) << "Prefix(:=<http://ex.org/>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
                      << "Ontology(<http://ex.org/o>\n" << axioms << "\n)\n";
  auto onto = parser::load_ontology(path.string());
  EXPECT_TRUE(onto.has_value());
  return onto ? std::move(*onto) : core::CoreOntology{};
}

using Types = std::map<std::string, std::set<std::string>>;

// The model's classes by local name, for the ontology of `axioms`.
std::optional<Types> model_types(const std::string& axioms) {
  const core::CoreOntology o = parse(axioms);
  auto model = abox_model_types(o);
  if (!model) return std::nullopt;
  EXPECT_TRUE(std::is_sorted(model->begin(), model->end()));
  Types out;
  for (const auto& [individual, classes] : *model) {
    EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end()));
    auto& names = out[test_names::local_name(o, individual, kNs)];
    for (EntityId c : classes) names.insert(test_names::local_name(o, c, kNs));
  }
  return out;
}

// f is functional: j and k are one world with both told types and the
// existential's filler; i holds none of them.
TEST(TableauModel, MergedIndividualsShareTheirWorld) {
  auto types = model_types(
      "FunctionalObjectProperty(:f)\nObjectPropertyAssertion(:f :i :j)\nObjectPropertyAssertion(:f :i :k)\n"
      "ClassAssertion(:A :j)\nClassAssertion(:B :k)\nClassAssertion(ObjectSomeValuesFrom(:f :E) :i)");
  ASSERT_TRUE(types.has_value()) << last_refusal_reason();
  const Types want{{"i", {}}, {"j", {"A", "B", "E"}}, {"k", {"A", "B", "E"}}};
  EXPECT_EQ(*types, want);
}

// A union is met by one of its members (a choice), definitions are read as
// the classes they define (i is in D = A ⊔ B whatever the choice), j is i
// through the nominal, and owl:Thing, named here, holds everywhere.
TEST(TableauModel, ChoicesAndDefinitionsShowInTheLabels) {
  auto types = model_types(
      "ClassAssertion(ObjectUnionOf(:A :B) :i)\nEquivalentClasses(:D ObjectUnionOf(:A :B))\n"
      "EquivalentClasses(:C ObjectOneOf(:i))\nClassAssertion(:C :j)\nClassAssertion(owl:Thing :k)");
  ASSERT_TRUE(types.has_value()) << last_refusal_reason();
  for (const char* x : {"i", "j"}) {
    SCOPED_TRACE(x);
    const auto& t = (*types)[x];
    EXPECT_TRUE(t.contains("A") || t.contains("B"));
    EXPECT_TRUE(t.contains("C") && t.contains("D") && t.contains(kThing));
  }
  EXPECT_EQ((*types)["k"], std::set<std::string>{kThing});
}

// No model to read: the ontology is inconsistent, or the engine would
// withhold a model's answer (a maximum over a transitive property).
TEST(TableauModel, NothingWithoutATrustedModel) {
  for (const char* axioms : {"ClassAssertion(:A :i)\nClassAssertion(:B :i)\nDisjointClasses(:A :B)",
                             "TransitiveObjectProperty(:p)\nSubClassOf(:A ObjectMaxCardinality(1 :p))\n"
                             "ClassAssertion(:A :i)\nObjectPropertyAssertion(:p :i :j)"}) {
    SCOPED_TRACE(axioms);
    EXPECT_FALSE(model_types(axioms).has_value());
  }
}

core::CoreOntology load_fixture(const char* name) {
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / name).string());
  EXPECT_TRUE(onto.has_value());
  return onto ? std::move(*onto) : core::CoreOntology{};
}

// Every element of a model found (each world neither merged nor blocked)
// shows the classes its label holds: the test world of A, and its
// D-successor, an A outside B (see the fixture).
TEST(TableauModel, EveryElementShowsTheClassesItsLabelHolds) {
  const core::CoreOntology o = load_fixture("elements-apart.ofn");
  const auto kb = detail::compile_kb(o, true);
  std::vector<std::uint32_t> slot(kb->nodes.size(), detail::kNone);
  std::vector<std::string> names;
  for (const char* n : {"A", "B", "C", "D"}) {
    const EntityId c = *core::find_entity(o, std::string(kNs) + n);
    slot[kb->index.at(detail::CNode{detail::CK::Atom, c, 0, 0, {}})] = static_cast<std::uint32_t>(names.size());
    names.push_back(n);
  }
  const EntityId a = *core::find_entity(o, std::string(kNs) + "A");
  detail::ModelInfo info;
  info.element_probe = &slot;
  auto r = detail::run_engine(*kb, {kb->index.at(detail::CNode{detail::CK::Atom, a, 0, 0, {}})}, false,
                              detail::limits_for(*kb), &info);
  ASSERT_TRUE(r.has_value()) << last_refusal_reason();
  ASSERT_TRUE(*r);
  std::set<std::set<std::string>> seen;
  for (const auto& e : info.elements) {
    EXPECT_TRUE(std::is_sorted(e.held.begin(), e.held.end()));
    std::set<std::string> held;
    for (std::uint32_t i : e.held) held.insert(names[i]);
    seen.insert(held);
  }
  // Read once each; A ⊑ B ⊔ C and D ⊑ ¬B hold at every element.
  EXPECT_EQ(seen.size(), info.elements.size());
  EXPECT_TRUE(seen.contains(std::set<std::string>{"A", "C", "D"}));
  for (const auto& held : seen) {
    EXPECT_TRUE(!held.contains("A") || held.contains("B") || held.contains("C"));
    EXPECT_FALSE(held.contains("D") && held.contains("B"));
  }
  // Nothing is read unless asked.
  detail::ModelInfo plain;
  ASSERT_TRUE(detail::run_engine(*kb, {kb->index.at(detail::CNode{detail::CK::Atom, a, 0, 0, {}})}, false,
                                 detail::limits_for(*kb), &plain).value_or(false));
  EXPECT_TRUE(plain.elements.empty());
}

// The classification reads candidates apart off every element of the
// models it finds; the answer is the fixture's by hand.
TEST(TableauModel, ClassesShownApartOffTheTestWorldAreNoSubsumers) {
  const core::CoreOntology o = load_fixture("elements-apart.ofn");
  auto prepared = prepare_alc(o);
  ASSERT_TRUE(prepared.has_value());
  for (unsigned threads : {1u, 2u}) {
    auto tax = classify_worker(*prepared, {}, true, threads);
    ASSERT_TRUE(tax.has_value()) << last_refusal_reason();
    std::set<std::pair<std::string, std::string>> got;
    for (auto [x, y] : tax->subsumptions) {
      const std::string sx = test_names::local_name(o, x, kNs), sy = test_names::local_name(o, y, kNs);
      if (sx.size() == 1 && sy.size() == 1) got.insert({sx, sy});
    }
    const std::set<std::pair<std::string, std::string>> want{{"D", "A"}, {"D", "C"}};
    EXPECT_EQ(got, want) << threads;
    EXPECT_TRUE(tax->unsatisfiable.empty());
  }
}

// The compiled-once instance check against the knowledge-base check of the
// ontology with the individual asserted into the complement, for every
// individual and class: unions over successors, nominals with individuals
// alike but for the one checked, merges.
TEST(TableauInstanceChecker, AgreesWithTheCheckOfTheNegatedAssertion) {
  for (const char* axioms :
       {"SubClassOf(ObjectSomeValuesFrom(:p :A) :E)\nSubClassOf(ObjectSomeValuesFrom(:p :B) :E)\n"
        "ClassAssertion(ObjectUnionOf(:A :B) :v)\nObjectPropertyAssertion(:p :u :v)\nClassAssertion(ObjectUnionOf(:E :D) :x)",
        "EquivalentClasses(:C ObjectOneOf(:i :j :k))\nSubClassOf(:C :E)\nClassAssertion(ObjectUnionOf(:C :D) :x)\n"
        "SubClassOf(:D ObjectOneOf(:j :k))\nClassAssertion(ObjectComplementOf(:E) :y)",
        "FunctionalObjectProperty(:f)\nObjectPropertyAssertion(:f :i :j)\nObjectPropertyAssertion(:f :i :k)\n"
        "ClassAssertion(:A :j)\nClassAssertion(:B :k)\nSubClassOf(ObjectIntersectionOf(:A :B) :E)",
        // Three parts, each checked alone: a merge under a maximum, a union
        // settled through a successor, an individual with nothing entailed.
        "ClassAssertion(ObjectMaxCardinality(1 :q) :n)\nObjectPropertyAssertion(:q :n :o)\n"
        "ObjectPropertyAssertion(:q :n :s)\nClassAssertion(:A :o)\nClassAssertion(:B :s)\n"
        "SubClassOf(ObjectIntersectionOf(:A :B) :E)\nObjectPropertyAssertion(:p :u :v)\n"
        "ClassAssertion(ObjectUnionOf(:A :B) :v)\nSubClassOf(ObjectSomeValuesFrom(:p :A) :D)\n"
        "SubClassOf(ObjectSomeValuesFrom(:p :B) :D)\nClassAssertion(ObjectUnionOf(:C :D) :x)"}) {
    SCOPED_TRACE(axioms);
    const core::CoreOntology o = parse(axioms);
    const InstanceChecker checker(o);
    int entailed = 0;
    const auto& records = o.entity_registry().records;
    for (EntityId i = 0; i < records.size(); ++i) {
      if (!core::is_individual_kind(records[i].kind)) continue;
      const auto& expressions = o.dl_store().expressions;
      for (core::CeId ce = 0; ce < expressions.size(); ++ce) {
        const auto* atom = expressions[ce].get_if<core::ClassExpr::Atomic>();
        if (atom == nullptr || test_names::local_name(o, atom->cls, kNs).size() != 1) continue;
        SCOPED_TRACE(test_names::local_name(o, i, kNs) + " in " + test_names::local_name(o, atom->cls, kNs));
        core::CoreOntology copy = core::clone_core_ontology(o);
        core::DlStore& store = core::dl_store_mut(copy);
        const core::CeId negated = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Not{ce}});
        core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::ClassAssertion{i, negated}});
        auto full = kb_consistent_unseeded(copy);
        auto quick = checker.entails(i, atom->cls);
        ASSERT_TRUE(full.has_value() && quick.has_value()) << last_refusal_reason();
        EXPECT_EQ(*quick, !*full);
        entailed += *quick;
      }
    }
    EXPECT_GT(entailed, 0);
  }
}

// Pair questions against the knowledge-base check of the ontology with the
// negative property assertion, or the sameness, added: every property and
// every two individuals, with and without the caller's word that the whole
// is consistent. Parts tied by a question (a pair across parts), a role
// hierarchy with an inverse, a transitive property, a chain, merges by a
// functional property and by a maximum, a union over nominals in a class
// assertion, and nominals in the TBox.
TEST(TableauInstanceChecker, PairQuestionsAgreeWithTheCheckOfTheNegation) {
  for (const char* axioms :
       {"SubObjectPropertyOf(:r :p)\nInverseObjectProperties(:p :q)\nObjectPropertyAssertion(:r :a :b)\n"
        "TransitiveObjectProperty(:t)\nObjectPropertyAssertion(:t :c :d)\nObjectPropertyAssertion(:t :d :e)\n"
        "ClassAssertion(ObjectUnionOf(ObjectHasValue(:p :g) ObjectHasValue(:r :g)) :h)\n"
        "ClassAssertion(:A :a)\nClassAssertion(ObjectComplementOf(:A) :c)",
        "SubObjectPropertyOf(ObjectPropertyChain(:p :f) :s)\nFunctionalObjectProperty(:f)\n"
        "ObjectPropertyAssertion(:p :a :b)\nObjectPropertyAssertion(:f :b :c)\nObjectPropertyAssertion(:f :b :d)\n"
        "ClassAssertion(ObjectMaxCardinality(1 :q) :e)\nObjectPropertyAssertion(:q :e :g)\n"
        "ObjectPropertyAssertion(:q :e :h)\nDifferentIndividuals(:a :c)\nSubClassOf(:A ObjectUnionOf(:B :C))",
        // Nominals with individuals alike but for the ones a question names.
        "EquivalentClasses(:C ObjectOneOf(:i :j :k))\nClassAssertion(ObjectUnionOf(:C :D) :x)\n"
        "SubClassOf(:D ObjectOneOf(:j :k))\nObjectPropertyAssertion(:p :y :x)\nClassAssertion(ObjectComplementOf(:C) :y)\n"
        "SubClassOf(ObjectSomeValuesFrom(:p :D) ObjectHasValue(:q :k))"}) {
    SCOPED_TRACE(axioms);
    const core::CoreOntology o = parse(axioms);
    for (bool told : {false, true}) {
      InstanceChecker checker(o);
      if (told) {
        ASSERT_EQ(kb_consistent_unseeded(o), TableauOutcome(true));
        checker.known_consistent();
      }
      int entailed = 0, different = 0;
      const auto& records = o.entity_registry().records;
      auto with = [&](core::DlAxiom axiom) {
        core::CoreOntology copy = core::clone_core_ontology(o);
        core::dl_store_push_axiom(core::dl_store_mut(copy), std::move(axiom));
        auto full = kb_consistent_unseeded(copy);
        EXPECT_TRUE(full.has_value()) << last_refusal_reason();
        return full.has_value() && !*full;
      };
      for (EntityId s = 0; s < records.size(); ++s) {
        if (!core::is_individual_kind(records[s].kind)) continue;
        for (EntityId x = 0; x < records.size(); ++x) {
          if (!core::is_individual_kind(records[x].kind)) continue;
          SCOPED_TRACE(test_names::local_name(o, s, kNs) + ", " + test_names::local_name(o, x, kNs));
          auto quick = checker.entails_different(s, x);
          ASSERT_TRUE(quick.has_value()) << last_refusal_reason();
          EXPECT_EQ(*quick, with(core::DlAxiom{core::DlAxiom::SameIndividual{{s, x}}}));
          different += *quick;
          for (EntityId p = 0; p < records.size(); ++p) {
            if (records[p].kind != core::EntityKind::ObjectProperty || test_names::local_name(o, p, kNs).size() != 1)
              continue;
            SCOPED_TRACE(test_names::local_name(o, p, kNs));
            auto pair = checker.entails_pair(s, p, x);
            ASSERT_TRUE(pair.has_value()) << last_refusal_reason();
            EXPECT_EQ(*pair, with(core::DlAxiom{core::DlAxiom::NegativeObjectPropertyAssertion{s, p, x}}));
            entailed += *pair;
          }
        }
      }
      EXPECT_GT(entailed, 0);
      EXPECT_GT(different, 0);
    }
  }
}

// Data values against the check of the ontology with the negative data
// assertion added: a sub-property, a union of values, a value forced by a
// functional property and a range, lexical forms of one value, and a value
// on another part than the one asked.
TEST(TableauInstanceChecker, ValueQuestionsAgreeWithTheCheckOfTheNegation) {
  const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  const std::string integer = "\"^^<" + xsd + "integer>";
  const core::CoreOntology o = parse(
      "Declaration(DataProperty(:d))\nDeclaration(DataProperty(:e))\nSubDataPropertyOf(:e :d)\n"
      "FunctionalDataProperty(:d)\nDataPropertyAssertion(:d :a \"1" + integer + ")\n"
      "DataPropertyAssertion(:e :b \"2" + integer + ")\nObjectPropertyAssertion(:p :a :b)\n"
      "ClassAssertion(ObjectUnionOf(DataHasValue(:d \"3" + integer + ") DataHasValue(:e \"3" + integer + ")) :g)\n"
      "ClassAssertion(DataSomeValuesFrom(:e DatatypeRestriction(<" + xsd + "integer> <" + xsd + "minInclusive> \"4" +
      integer + " <" + xsd + "maxInclusive> \"4" + integer + ")) :h)\n"
      "ClassAssertion(:A :k)\nSubClassOf(:A ObjectUnionOf(:B :C))");
  std::vector<core::DataLiteral> values;
  for (const char* lex : {"1", "2", "3", "4", "01", "+4"}) values.push_back({lex, xsd + "integer"});
  values.push_back({"1", xsd + "string"});
  values.push_back({"2.0", xsd + "decimal"});
  for (bool told : {false, true}) {
    InstanceChecker checker(o);
    if (told) checker.known_consistent();
    int entailed = 0;
    const auto& records = o.entity_registry().records;
    for (EntityId x = 0; x < records.size(); ++x) {
      if (!core::is_individual_kind(records[x].kind)) continue;
      for (const char* name : {"d", "e"}) {
        const EntityId p = *core::find_entity(o, std::string(kNs) + name);
        for (const auto& value : values) {
          SCOPED_TRACE(test_names::local_name(o, x, kNs) + " " + name + " " + value.lexical + "^^" + value.datatype);
          core::CoreOntology copy = core::clone_core_ontology(o);
          ASSERT_TRUE(core::add_axiom(copy, core::CoreAxiom{core::CoreAxiom::NegativeDataPropertyAssertion{x, p, value}}));
          auto full = kb_consistent_unseeded(copy);
          auto quick = checker.entails_value(x, p, value);
          ASSERT_TRUE(full.has_value() && quick.has_value()) << last_refusal_reason();
          EXPECT_EQ(*quick, !*full);
          entailed += *quick;
        }
      }
    }
    // d: a 1 and 01, b 2 and 2.0 (the same number), g 3, h 4 and +4; e: b 2
    // and 2.0, h 4 and +4. A string "1" is no number.
    EXPECT_EQ(entailed, 11);
  }
  // An ontology without data: the value's concept is the compiled form's first.
  const core::CoreOntology plain = parse("Declaration(DataProperty(:d))\nClassAssertion(:A :a)\nClassAssertion(:B :b)");
  const InstanceChecker checker(plain);
  const EntityId d = *core::find_entity(plain, std::string(kNs) + "d");
  EXPECT_EQ(checker.entails_value(*core::find_entity(plain, std::string(kNs) + "a"), d, values[0]), TableauOutcome(false));
}

// What the compiled form cannot check is left to the full check: owl:Thing.
// An individual outside the ABox is answered: in a class exactly when every
// element is.
TEST(TableauInstanceChecker, RefusesWhatItDoesNotCover) {
  const core::CoreOntology o = parse("Declaration(NamedIndividual(:z))\nClassAssertion(:A :i)\nClassAssertion(owl:Thing :k)");
  const InstanceChecker checker(o);
  const EntityId a = *core::find_entity(o, std::string(kNs) + "A");
  ASSERT_EQ(checker.entails(*core::find_entity(o, std::string(kNs) + "i"), a), TableauOutcome(true));
  // Nothing is said of z: it is in a class exactly when every element is.
  EXPECT_EQ(checker.entails(*core::find_entity(o, std::string(kNs) + "z"), a), TableauOutcome(false));
  EXPECT_FALSE(checker.entails(*core::find_entity(o, std::string(kNs) + "i"), *core::find_entity(o, kThing)).has_value());
}

// An inconsistent part makes the whole knowledge base inconsistent: an
// individual of another part is then an instance of every class, found
// with or without the caller's word that the whole is consistent (which a
// caller gives only with a model).
TEST(TableauInstanceChecker, AnInconsistentPartEntailsEverything) {
  const core::CoreOntology o = parse("ClassAssertion(:A :i)\nClassAssertion(ObjectComplementOf(:A) :i)\n"
                                     "ClassAssertion(:B :k)\nClassAssertion(:C :m)");
  const InstanceChecker checker(o);
  const EntityId k = *core::find_entity(o, std::string(kNs) + "k");
  EXPECT_EQ(checker.entails(k, *core::find_entity(o, std::string(kNs) + "C")), TableauOutcome(true));
  EXPECT_EQ(checker.entails(k, *core::find_entity(o, std::string(kNs) + "A")), TableauOutcome(true));
}

struct PartsCase {
  const char* name;
  const char* axioms;
  // The parts as sorted local names, sorted; empty where the ABox is not split.
  std::set<std::set<std::string>> parts;
};

class TableauAboxParts : public testing::TestWithParam<PartsCase> {};

TEST_P(TableauAboxParts, SplitsWhereNothingReachesAcross) {
  const core::CoreOntology o = parse(GetParam().axioms);
  const auto kb = detail::compile_kb(o, true);
  const detail::AboxParts split = detail::split_abox(*kb);
  std::set<std::set<std::string>> got;
  for (std::uint32_t p = 0; p < split.parts.size(); ++p) {
    std::set<std::string> names;
    for (EntityId i : split.parts[p].individuals) {
      names.insert(test_names::local_name(o, i, kNs));
      EXPECT_EQ(split.part_of.at(i), p);
    }
    got.insert(names);
  }
  EXPECT_EQ(got, GetParam().parts);
  std::size_t entries = 0;
  for (const auto& part : split.parts) entries += part.class_assertions.size() + part.role_assertions.size();
  if (!split.parts.empty()) {
    EXPECT_EQ(entries, kb->class_assertions.size() + kb->role_assertions.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableauAboxParts,
    testing::Values(
        PartsCase{"RoleAssertionsLink", "ObjectPropertyAssertion(:p :i :j)\nObjectPropertyAssertion(:q :l :j)\nClassAssertion(:A :k)",
                  {{"i", "j", "l"}, {"k"}}},
        PartsCase{"NegativeAssertionLinks", "NegativeObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)",
                  {{"i", "j"}, {"k"}}},
        PartsCase{"ValueInAnAssertionLinks", "ClassAssertion(ObjectHasValue(:p :j) :i)\nClassAssertion(:A :k)",
                  {{"i", "j"}, {"k"}}},
        PartsCase{"SameAndDifferentLink",
                  "SameIndividual(:i :j)\nDifferentIndividuals(:k :l :m)\nClassAssertion(:A :n)",
                  {{"i", "j"}, {"k", "l", "m"}, {"n"}}},
        PartsCase{"OnePart", "ObjectPropertyAssertion(:p :i :j)\nObjectPropertyAssertion(:p :j :k)", {}},
        PartsCase{"NominalInTheAxioms", "SubClassOf(:B ObjectOneOf(:k))\nObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)", {}},
        PartsCase{"ValueInTheAxioms", "SubClassOf(:B ObjectHasValue(:p :i))\nObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)", {}},
        PartsCase{"Key", "HasKey(:A (:p) ())\nObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)", {}},
        PartsCase{"TopProperty", "SubClassOf(:B ObjectSomeValuesFrom(owl:topObjectProperty :A))\n"
                                 "ObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)", {}},
        PartsCase{"WithheldModel", "TransitiveObjectProperty(:p)\nSubClassOf(:A ObjectMaxCardinality(1 :p))\n"
                                   "ObjectPropertyAssertion(:p :i :j)\nClassAssertion(:A :k)", {}}),
    [](const testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrendil::tableau
