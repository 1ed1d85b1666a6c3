/*
 * Checks that importing a snapshot refuses ids that point outside their table, at an entity of the
 * wrong kind or at a record that does not come earlier, and that the error names the offending
 * record. The documents share one fixed entity list; with_dl and with_rules append the part under
 * test to it. run imports the text and reduces the outcome to "ok" or the error message, which is
 * compared in full, so the wording of the messages is fixed here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "snapshot/snapshot.hpp"

namespace ks = kavrendil::snapshot;

namespace {

// Entities: 0 class A, 1 object property p, 2 individual i, 3 data property d,
// 4 datatype xsd:string.
const std::string kHead =
    R"({"format_version":4,"entities":[["http://a.org/A","Class"],["http://a.org/p","ObjectProperty"],)"
    R"(["http://a.org/i","Individual"],["http://a.org/d","DataProperty"],)"
    R"(["http://www.w3.org/2001/XMLSchema#string","Datatype"]],"axioms":[])";

// kHead leaves the outer object open, so the closing "]}}" ends the axiom list, the store and the
// document. The arguments are the insides of JSON arrays: an empty string gives an empty array,
// and the first record passed has id 0.
std::string with_dl(const std::string& expressions, const std::string& data, const std::string& axioms) {
  return kHead + R"(,"dl":{"expressions":[)" + expressions + R"(],"data_exprs":[)" + data + R"(],"axioms":[)" +
         axioms + "]}}";
}

// Rules come with an empty expression list, because class atoms name entities directly: class 0 is
// entity A. Data atoms do refer to the store, so data supplies its data ranges; left empty, even
// range 0 is out of bounds.
std::string with_rules(const std::string& rules, const std::string& data = "") {
  return kHead + R"(,"dl":{"expressions":[],"data_exprs":[)" + data + R"(],"axioms":[]},"swrl_rules":[)" + rules +
         "]}";
}

// A refusal comes back as its display text, so one string comparison covers both outcomes.
std::string run(const std::string& text) {
  auto o = ks::from_json_default_limits(text);
  if (o) return "ok";
  return o.error().display();
}

// expected is the whole result of run, either "ok" or the complete message, not a part to search
// for.
struct Case {
  std::string text;
  std::string expected;
};

class BadReferences : public ::testing::TestWithParam<Case> {};

// gtest numbers the cases by their place in the table from 0, so a case inserted in the middle
// renumbers those after it.
TEST_P(BadReferences, RefusedNamingTheRecord) { EXPECT_EQ(run(GetParam().text), GetParam().expected); }

const std::string E = "serialization error: invalid ";

// Ids count from 0, so an id equal to the table size is already out of range: sup 1 fails with a
// single expression. Operands of And and Not must point to earlier records, so a Not at index 0
// with operand 0 refuses itself. In the And case the record at index 1 names 2, a record that
// exists but comes later; the Not at index 2 is sound, and the message names index 1. Literal
// values have a further rule: the id may be in range and still be refused when it holds a
// datatype.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReferences,
    ::testing::Values(
        // Sound stores pass.
        Case{with_dl(R"({"Atomic":0},{"Some":{"property":{"Inverse":1},"filler":0}},{"DataHasValue":{"property":3,"value":0}})",
                     R"({"Literal":{"lexical":"x","datatype":4}})",
                     R"({"ClassAssertion":{"individual":2,"class":1}},{"DataPropertyAssertion":{"subject":2,"property":3,"value":0}})"),
             "ok"},
        Case{with_dl(R"({"Atomic":9})", "", ""),
             E + "dl expression 0 (Atomic): class EntityId(9) is outside the 5 entities"},
        Case{with_dl(R"({"Atomic":1})", "", ""),
             E + "dl expression 0 (Atomic): class EntityId(1) must be Class, found ObjectProperty"},
        Case{with_dl(R"({"Not":0})", "", ""), E + "dl expression 0 (Not): operand CeId(0) is not an earlier expression"},
        Case{with_dl(R"({"Atomic":0},{"And":[0,2]},{"Not":1})", "", ""),
             E + "dl expression 1 (And): operand CeId(2) is not an earlier expression"},
        Case{with_dl(R"({"Some":{"property":{"Atomic":0},"filler":0}})", "", ""),
             E + "dl expression 0 (Some): property EntityId(0) must be ObjectProperty, found Class"},
        Case{with_dl(R"("Top",{"MinCardinality":{"n":1,"property":{"Atomic":1},"filler":7}})", "", ""),
             E + "dl expression 1 (MinCardinality): filler CeId(7) is outside the 2 expressions"},
        Case{with_dl(R"({"OneOf":[2,0]})", "", ""),
             E + "dl expression 0 (OneOf): individual EntityId(0) must be Individual, found Class"},
        Case{with_dl(R"({"DataSome":{"property":3,"range":1}})", R"("Top")", ""),
             E + "dl expression 0 (DataSome): range DeId(1) is outside the 1 data ranges"},
        Case{with_dl(R"({"DataHasValue":{"property":3,"value":0}})", R"({"Datatype":4})", ""),
             E + "dl expression 0 (DataHasValue): value DeId(0) is not a literal"},
        Case{with_dl("", R"({"Facet":{"base":0,"facet_iri":"http://x.org/f","value":"1"}})", ""),
             E + "dl data range 0 (Facet): base DeId(0) is not an earlier data range"},
        Case{with_dl("", R"({"Literal":{"lexical":"x","datatype":3}})", ""),
             E + "dl data range 0 (Literal): datatype EntityId(3) must be Datatype, found DataProperty"},
        Case{with_dl("", R"({"Not":1},"Top")", ""), E + "dl data range 0 (Not): operand DeId(1) is not an earlier data range"},
        Case{with_dl(R"({"Atomic":0})", "", R"({"SubClassOf":{"sub":0,"sup":1}})"),
             E + "dl axiom 0 (SubClassOf): sup CeId(1) is outside the 1 expressions"},
        Case{with_dl(R"({"Atomic":0})", "", R"({"EquivalentClasses":[0]})"),
             E + "dl axiom 0 (EquivalentClasses): needs at least two operands, found 1"},
        Case{with_dl("", "", R"({"SameIndividual":[]})"),
             E + "dl axiom 0 (SameIndividual): needs at least two operands, found 0"},
        Case{with_dl("", "", R"({"DisjointObjectProperties":[1,3]})"),
             E + "dl axiom 0 (DisjointObjectProperties): property EntityId(3) must be ObjectProperty, found DataProperty"},
        Case{with_dl("", R"({"Datatype":4})", R"({"DataPropertyAssertion":{"subject":2,"property":3,"value":0}})"),
             E + "dl axiom 0 (DataPropertyAssertion): value DeId(0) is not a literal"},
        Case{with_dl("", "", R"({"ObjectPropertyAssertion":{"subject":2,"property":{"Inverse":5},"object":2}})"),
             E + "dl axiom 0 (ObjectPropertyAssertion): property EntityId(5) is outside the 5 entities"},
        Case{with_dl("", "", R"({"HasKey":{"class":0,"object_properties":[],"data_properties":[]}})"),
             E + "dl axiom 0 (HasKey): class CeId(0) is outside the 0 expressions"},
        // SWRL rules.
        Case{with_rules(R"({"body":[{"Class":{"class":0,"arg":{"Variable":"x"}}}],"head":[{"DataRange":{"range":0,"arg":{"Literal":{"lexical":"v","datatype":4}}}}]})",
                        R"("Top")"),
             "ok"},
        Case{with_rules(R"({"body":[{"Class":{"class":8,"arg":{"Variable":"x"}}}],"head":[]})"),
             E + "SWRL rule 0 body atom 0 (Class): class EntityId(8) is outside the 5 entities"},
        Case{with_rules(R"({"body":[],"head":[{"DataRange":{"range":0,"arg":{"Variable":"v"}}}]})"),
             E + "SWRL rule 0 head atom 0 (DataRange): range DeId(0) is outside the 0 data ranges"},
        Case{with_rules(R"({"body":[{"SameIndividual":[{"Variable":"x"},{"Individual":0}]}],"head":[]})"),
             E + "SWRL rule 0 body atom 0 (SameIndividual): second argument EntityId(0) must be Individual, found Class"},
        Case{with_rules(R"({"body":[{"DataProperty":{"property":3,"subject":{"Individual":2},"value":{"Literal":{"lexical":"v","datatype":0}}}}],"head":[]})"),
             E + "SWRL rule 0 body atom 0 (DataProperty): value datatype EntityId(0) must be Datatype, found Class"},
        Case{with_rules(R"({"body":[{"ObjectProperty":{"property":3,"subject":{"Variable":"x"},"object":{"Variable":"y"}}}],"head":[]})"),
             E + "SWRL rule 0 body atom 0 (ObjectProperty): property EntityId(3) must be ObjectProperty, found DataProperty"}));

// Here the document has no "dl" member at all, unlike those built by with_rules. The message must
// be the same as for an empty store: a missing store counts as one with 0 data ranges.
TEST(BadReferences, RulesWithoutStoreHaveNoDataRanges) {
  EXPECT_EQ(run(kHead + R"(,"swrl_rules":[{"body":[{"DataRange":{"range":0,"arg":{"Variable":"v"}}}],"head":[]}]})"),
            E + "SWRL rule 0 body atom 0 (DataRange): range DeId(0) is outside the 0 data ranges");
}

}  // namespace
