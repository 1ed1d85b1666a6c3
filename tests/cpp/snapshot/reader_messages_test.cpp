/*
 * Pins the wording of the errors the snapshot reader gives for malformed records. Two
 * parameterised suites share Case and import_error(): the first compares the whole message with
 * line and column, the second only the text up to the column number. Their tables hold one small
 * document per row, with faults such as a wrong type, an unknown, missing or repeated field, a
 * wrong array length or a text that ends early. Macros assemble many of these documents from
 * string literals. Two plain tests at the end cover deep nesting, in a skipped value and in one
 * that is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "snapshot/snapshot.hpp"

namespace ks = kavrendil::snapshot;

namespace {

// Both table tests expect a text that starts with "serialization error: ", so a document that is
// unexpectedly accepted comes back as "ok" and fails the comparison. The test for skipped values
// wants that "ok" instead.
std::string import_error(const std::string& text) {
  auto o = ks::from_json_default_limits(text);
  if (o) return "ok";
  return o.error().display();
}

// Holds bare pointers, which suits string literals because they live as long as the program; a
// pointer into a temporary std::string would dangle by the time the test runs. expected leaves out
// the "serialization error: " prefix, which the tests add.
struct Case {
  const char* text;
  const char* expected;
};

// Exact messages, positions included.
class ReaderMessages : public ::testing::TestWithParam<Case> {};

// Columns count from 1. A scalar of the wrong type is reported at its last character: 4.0 fills
// columns 19 to 21 and fails at 21. An array or object of the wrong type is reported one column
// before it opens: in "entities":{} that is 31, the colon. A missing field is reported at the
// closing brace, an unknown or repeated one at the closing quote of its name.
TEST_P(ReaderMessages, Exact) {
  // Generated test names end in the row's index by default, so the printed document is the
  // quickest way to find the failing row.
  EXPECT_EQ(import_error(GetParam().text), std::string("serialization error: ") + GetParam().expected)
      << GetParam().text;
}

// One valid entity, 39 characters long. In an array that opens at column 32 it fills columns 33 to
// 71, so after a comma the closing bracket stands at 73, and a second entity without a comma
// starts at 72. Changing this text shifts both expected columns.
#define ENT R"({"iri":"http://a.org/x","kind":"Class"})"
// These 44 characters end inside the open axioms array, so an axiom starts at column 45 and the
// row must close the array and the object. A bare 3 fails right there, at 45. A bare "SubClassOf"
// fills columns 45 to 56 and is refused at 57, the next character.
#define AX_PREFIX R"({"format_version":4,"entities":[],"axioms":[)"

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderMessages,
    ::testing::Values(
        Case{R"({"format_version":4.0,"entities":[],"axioms":[]})",
             "invalid type: floating point `4.0`, expected u32 at line 1 column 21"},
        Case{R"({"format_version":-1,"entities":[],"axioms":[]})",
             "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        Case{R"({"format_version":"4","entities":[],"axioms":[]})",
             "invalid type: string \"4\", expected u32 at line 1 column 21"},
        Case{R"({"format_version":4294967296,"entities":[],"axioms":[]})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        Case{R"({"format_version":4,"entities":[)" ENT R"(,],"axioms":[]})", "trailing comma at line 1 column 73"},
        Case{R"({"format_version":4,"entities":[)" ENT ENT R"(],"axioms":[]})",
             "expected `,` or `]` at line 1 column 72"},
        Case{R"({"format_version":4,"entities":{},"axioms":[]})",
             "invalid type: map, expected a sequence at line 1 column 31"},
        Case{R"({"format_version":4,"entities":[]})", "missing field `axioms` at line 1 column 34"},
        Case{R"({"axioms":[]})", "missing field `format_version` at line 1 column 13"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"extra":1})",
             "unknown field `extra`, expected one of `format_version`, `entities`, `axioms`, `dl`, `swrl_rules`, "
             "`parse_meta` at line 1 column 53"},
        Case{R"({"format_version":4,"entities":[],"Axioms":[]})",
             "unknown field `Axioms`, expected one of `format_version`, `entities`, `axioms`, `dl`, `swrl_rules`, "
             "`parse_meta` at line 1 column 42"},
        Case{R"({"format_version":4,"entities":[{"IRI":"http://a.org/x","kind":"Class"}],"axioms":[]})",
             "unknown field `IRI`, expected `iri` or `kind` at line 1 column 38"},
        Case{R"({"format_version":4,"entities":[{"iri":"http://a.org/x","kind":"class"}],"axioms":[]})",
             "unknown variant `class`, expected one of `Class`, `Individual`, `ObjectProperty`, `DataProperty`, "
             "`AnnotationProperty`, `Datatype`, `ClassIndividual`, `ClassObjectProperty`, "
             "`ObjectPropertyIndividual` at line 1 column 70"},
        Case{R"({"format_version":4,"entities":[{"iri":"http://a.org/x","kind":0}],"axioms":[]})",
             "expected value at line 1 column 64"},
        Case{R"({"format_version":4,"entities":[{"iri":"http://a.org/x","kind":{"Class":1}}],"axioms":[]})",
             "invalid type: integer `1`, expected unit at line 1 column 73"},
        Case{R"({"format_version":4,"entities":[["http://a.org/x"]],"axioms":[]})",
             "invalid length 1, expected struct SnapshotEntity with 2 elements at line 1 column 50"},
        Case{R"({"format_version":4,"entities":[["http://a.org/x","Class","x"]],"axioms":[]})",
             "trailing characters at line 1 column 59"},
        Case{R"({"format_version":4,"entities":[["http://a.org/x","Class",]],"axioms":[]})",
             "trailing comma at line 1 column 59"},
        Case{AX_PREFIX R"({"subClassOf":{}}]})",
             "unknown variant `subClassOf`, expected one of `SubClassOf`, `EquivalentClasses`, `DisjointClasses`, "
             "`ObjectPropertyDomain`, `ObjectPropertyRange`, `SubObjectPropertyOf`, `InverseObjectProperties`, "
             "`TransitiveObjectProperty`, `SubClassOfExistential`, `SymmetricObjectProperty`, "
             "`ReflexiveObjectProperty`, `FunctionalObjectProperty`, `InverseFunctionalObjectProperty`, "
             "`IrreflexiveObjectProperty`, `AsymmetricObjectProperty`, `EquivalentObjectProperties`, "
             "`ClassAssertion`, `ObjectPropertyAssertion`, `DataPropertyAssertion`, "
             "`NegativeObjectPropertyAssertion`, `NegativeDataPropertyAssertion`, `SameIndividual`, "
             "`DifferentIndividuals` at line 1 column 57"},
        Case{AX_PREFIX R"("SubClassOf"]})", "invalid type: unit variant, expected struct variant at line 1 column 57"},
        Case{AX_PREFIX R"("TransitiveObjectProperty"]})",
             "invalid type: unit variant, expected newtype variant at line 1 column 71"},
        Case{AX_PREFIX R"({"TransitiveObjectProperty":"http://a.org/p","X":1}]})", "expected value at line 1 column 88"},
        Case{AX_PREFIX R"({}]})", "expected value at line 1 column 46"},
        Case{AX_PREFIX R"({1:2}]})", "key must be a string at line 1 column 46"},
        Case{AX_PREFIX R"(3]})", "expected value at line 1 column 45"},
        Case{AX_PREFIX R"({"SubClassOf":{"subclass":"http://a.org/x","note":1}}]})",
             "unknown field `note`, expected `subclass` or `superclass` at line 1 column 93"},
        Case{AX_PREFIX R"({"SubClassOf":{"subclass":"http://a.org/x"}}]})",
             "missing field `superclass` at line 1 column 87"},
        Case{AX_PREFIX R"({"SubClassOf":{}}]})", "missing field `subclass` at line 1 column 60"},
        Case{AX_PREFIX R"({"SubClassOf":{"subclass":"http://a.org/x","subclass":"x"}}]})",
             "duplicate field `subclass` at line 1 column 97"},
        Case{AX_PREFIX R"({"SubClassOf":["http://a.org/x"]}]})",
             "invalid length 1, expected struct variant SnapshotAxiom::SubClassOf with 2 elements at line 1 column 76"},
        Case{AX_PREFIX R"({"SubClassOf":["a","b","c"]}]})", "trailing characters at line 1 column 68"},
        Case{AX_PREFIX R"({"SubClassOf":"a"}]})",
             "invalid type: string \"a\", expected struct variant SnapshotAxiom::SubClassOf at line 1 column 61"},
        Case{AX_PREFIX R"({"ObjectPropertyAssertion":{"individual":"a"}}]})",
             "unknown field `individual`, expected one of `subject`, `property`, `object` at line 1 column 84"},
        Case{AX_PREFIX R"({"DataPropertyAssertion":{"individual":"i","property":"p","value":{"lexical":"1","extra":[1,2]}}}]})",
             "missing field `datatype` at line 1 column 139"},
        Case{AX_PREFIX R"({"DataPropertyAssertion":{"individual":"i","property":"p","value":["1"]}}]})",
             "invalid length 1, expected struct DataLiteral with 2 elements at line 1 column 115"},
        Case{AX_PREFIX R"({"DataPropertyAssertion":{"individual":"i","property":"p","value":"1"}}]})",
             "invalid type: string \"1\", expected struct DataLiteral at line 1 column 113"},
        Case{AX_PREFIX R"({"EquivalentClasses":"a"}]})",
             "invalid type: string \"a\", expected a sequence at line 1 column 68"},
        Case{AX_PREFIX R"({"SubClassOf":{"subclass":null}}]})", "invalid type: null, expected a string at line 1 column 74"},
        Case{AX_PREFIX R"({"SubClassOf":{"subclass":5}}]})",
             "invalid type: integer `5`, expected a string at line 1 column 71"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"dl":null,"\u0064l":null})",
             "duplicate field `dl` at line 1 column 65"},
        Case{R"({"format_version":4,"entities":[],"axioms":[]} x)", "trailing characters at line 1 column 48"},
        Case{"{\n  \"format_version\": 4,\n  \"entities\": [],\n  \"axioms\": [],\n}",
             "trailing comma at line 5 column 1"},
        Case{"{\n  \"format_version\": 4,\n  \"entities\": [],\n  \"axioms\": [\n    \"SubClassOf\"\n  ]\n}",
             "invalid type: unit variant, expected struct variant at line 6 column 3"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[1]}})",
             "invalid type: integer `1`, expected a string at line 1 column 73"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[[["w"]]]}})",
             "invalid type: sequence, expected a string at line 1 column 72"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[]}})",
             "missing field `mapped_axiom_count` at line 1 column 74"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":[[],1]})",
             "invalid length 2, expected struct ParseMetaSummary with 4 elements at line 1 column 65"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[],"mapped_axiom_count":-5}})",
             "invalid value: integer `-5`, expected u64 at line 1 column 97"},
        Case{R"({"format_version":4,"entities":[],"axioms":[])", "EOF while parsing an object at line 1 column 45"},
        Case{R"({"format_version":4,"entities":[],"axioms":[)", "EOF while parsing a list at line 1 column 44"},
        Case{R"({"format_version":4,"entities":[],"axioms":)", "EOF while parsing a value at line 1 column 43"},
        Case{R"({"format_version":4,"entities":[],"axioms":[],"dl":nul})", "expected ident at line 1 column 55"}));

// Messages of the DL store and SWRL records (the position is checked to be present).
class RecordMessages : public ::testing::TestWithParam<Case> {};

TEST_P(RecordMessages, MessageThenPosition) {
  std::string got = import_error(GetParam().text);
  std::string want = std::string("serialization error: ") + GetParam().expected + " at line 1 column ";
  EXPECT_EQ(got.substr(0, want.size()), want) << GetParam().text << "\n" << got;
}

// x must be a string literal, because the pieces are joined by literal concatenation. It is the
// complete dl value, so a row can pass an object, an array or a bare 5. Commas inside the raw
// string do not split the macro argument, since the literal is a single token.
#define DL(x) R"({"format_version":4,"entities":[],"axioms":[],"dl":)" x "}"
// Unlike DL, this supplies the brackets of the list, so x is one rule. Passing [[]] gives a rule
// in array form with a body and no head, hence length 1 where 2 elements are needed, and 7 is
// refused as a rule, not as a list.
#define SWRL(x) R"({"format_version":4,"entities":[],"axioms":[],"swrl_rules":[)" x "]}"

INSTANTIATE_TEST_SUITE_P(
    Table, RecordMessages,
    ::testing::Values(
        Case{DL(R"({"expressions":[{"Top":1}],"data_exprs":[],"axioms":[]})"), "invalid type: integer `1`, expected unit"},
        Case{DL(R"({"expressions":["Atomic"],"data_exprs":[],"axioms":[]})"),
             "invalid type: unit variant, expected newtype variant"},
        Case{DL(R"({"expressions":["Some"],"data_exprs":[],"axioms":[]})"),
             "invalid type: unit variant, expected struct variant"},
        Case{DL(R"({"expressions":[{"Some":{"property":"Inverse","filler":0}}],"data_exprs":[],"axioms":[]})"),
             "invalid type: unit variant, expected newtype variant"},
        Case{DL(R"({"expressions":[{"Atomic":0,"Not":0}],"data_exprs":[],"axioms":[]})"), "expected value"},
        Case{DL(R"({"expressions":[{"MinCardinality":[1,{"Atomic":0}]}],"data_exprs":[],"axioms":[]})"),
             "invalid length 2, expected struct variant ClassExpr::MinCardinality with 3 elements"},
        Case{DL(R"({"expressions":[{"Some":{}}],"data_exprs":[],"axioms":[]})"), "missing field `property`"},
        Case{DL(R"({"expressions":[{"Some":{"property":{"Atomic":0}}}],"data_exprs":[],"axioms":[]})"),
             "missing field `filler`"},
        Case{DL(R"({"expressions":[{"Some":{"property":{"Atomic":0},"property":{"Atomic":0}}}],"data_exprs":[],"axioms":[]})"),
             "duplicate field `property`"},
        Case{DL(R"({"expressions":[{"Atomic":4294967296}],"data_exprs":[],"axioms":[]})"),
             "invalid value: integer `4294967296`, expected u32"},
        Case{DL(R"({"expressions":[{"Atomic":2.0}],"data_exprs":[],"axioms":[]})"),
             "invalid type: floating point `2.0`, expected u32"},
        Case{DL(R"({"expressions":[{"atomic":0}],"data_exprs":[],"axioms":[]})"),
             "unknown variant `atomic`, expected one of `Top`, `Bottom`, `Atomic`, `Not`, `And`, `Or`, `Some`, `All`, "
             "`OneOf`, `HasValue`, `HasSelf`, `MinCardinality`, `MaxCardinality`, `ExactCardinality`, `DataAll`, "
             "`DataSome`, `DataHasValue`, `DataMinCardinality`, `DataMaxCardinality`, `DataExactCardinality`"},
        Case{DL(R"({"expressions":[],"data_exprs":[{"Facet":{"base":0}}],"axioms":[]})"), "missing field `facet_iri`"},
        Case{DL(R"({"expressions":[],"data_exprs":[],"axioms":[{"HasKey":null}]})"),
             "invalid type: null, expected struct variant DlAxiom::HasKey"},
        Case{DL(R"({"expressions":[],"data_exprs":[],"axioms":[{"SubClassOf":[0]}]})"),
             "invalid length 1, expected struct variant DlAxiom::SubClassOf with 2 elements"},
        Case{DL(R"({"expressions":[],"data_exprs":[],"axioms":[{"SwrlRule":1}]})"),
             "invalid type: integer `1`, expected unit"},
        Case{DL(R"({"expressions":[],"data_exprs":[],"axioms":["subClassOf"]})"),
             "unknown variant `subClassOf`, expected one of `SubClassOf`, `EquivalentClasses`, `DisjointClasses`, "
             "`ObjectPropertyDomain`, `ObjectPropertyRange`, `SubObjectPropertyChain`, `SubObjectPropertyOf`, "
             "`HasKey`, `ClassAssertion`, `DataPropertyDomain`, `DataPropertyRange`, `SubDataPropertyOf`, "
             "`DataPropertyAssertion`, `NegativeObjectPropertyAssertion`, `NegativeDataPropertyAssertion`, "
             "`ObjectPropertyAssertion`, `DatatypeDefinition`, `FunctionalDataProperty`, "
             "`EquivalentDataProperties`, `DisjointDataProperties`, `DisjointObjectProperties`, `SameIndividual`, "
             "`DifferentIndividuals`, `TransitiveObjectProperty`, `SymmetricObjectProperty`, `SwrlRule`, "
             "`InverseFunctionalObjectProperty`, `IrreflexiveObjectProperty`"},
        Case{DL(R"({"expressions":[],"data_exprs":[],"axioms":[{"TransitiveObjectProperty":3}]})"), "expected value"},
        Case{DL(R"({"expressions":[],"data_exprs":[]})"), "missing field `axioms`"},
        Case{DL(R"([[],[]])"), "invalid length 2, expected struct DlStore with 3 elements"},
        Case{DL(R"(5)"), "invalid type: integer `5`, expected struct DlStore"},
        Case{SWRL(R"({"body":[]})"), "missing field `head`"},
        Case{SWRL(R"([[]])"), "invalid length 1, expected struct SwrlRule with 2 elements"},
        Case{SWRL(R"(7)"), "invalid type: integer `7`, expected struct SwrlRule"},
        Case{SWRL(R"({"body":["Class"],"head":[]})"), "invalid type: unit variant, expected struct variant"},
        Case{SWRL(R"({"body":["SameIndividual"],"head":[]})"), "invalid type: unit variant, expected tuple variant"},
        Case{SWRL(R"({"body":[{"class":{}}],"head":[]})"),
             "unknown variant `class`, expected one of `Class`, `ObjectProperty`, `DataProperty`, `SameIndividual`, "
             "`DifferentIndividuals`, `DataRange`"},
        Case{SWRL(R"({"body":[{"SameIndividual":{"0":{"Variable":"x"},"1":{"Variable":"y"}}}],"head":[]})"),
             "invalid type: map, expected tuple variant SwrlAtom::SameIndividual"},
        Case{SWRL(R"({"body":[{"SameIndividual":[{"Variable":"x"}]}],"head":[]})"),
             "invalid length 1, expected tuple variant SwrlAtom::SameIndividual with 2 elements"},
        Case{SWRL(R"({"body":[{"SameIndividual":[{"Variable":"x"},{"Variable":"y"},{"Variable":"z"}]}],"head":[]})"),
             "trailing characters"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":"Variable"}}],"head":[]})"),
             "invalid type: unit variant, expected newtype variant"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":{"Variable":5}}}],"head":[]})"),
             "invalid type: integer `5`, expected a string"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":{"Literal":"x"}}}],"head":[]})"),
             "unknown variant `Literal`, expected `Individual` or `Variable`"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":{"Individual":-1}}}],"head":[]})"),
             "invalid value: integer `-1`, expected u32"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":{"Individual":2.5}}}],"head":[]})"),
             "invalid type: floating point `2.5`, expected u32"},
        Case{SWRL(R"({"body":[{"Class":{"class":0}}],"head":[]})"), "missing field `arg`"},
        Case{SWRL(R"({"body":[{"DataProperty":{"property":0}}],"head":[]})"), "missing field `subject`"},
        Case{SWRL(R"({"body":[{"DataRange":{"range":0,"arg":"Literal"}}],"head":[]})"),
             "invalid type: unit variant, expected struct variant"},
        Case{SWRL(R"({"body":[{"DataRange":{"range":0,"arg":{"Literal":["x"]}}}],"head":[]})"),
             "invalid length 1, expected struct variant SwrlDArg::Literal with 2 elements"},
        Case{SWRL(R"({"body":[{"DataRange":{"range":0,"arg":{"Individual":1}}}],"head":[]})"),
             "unknown variant `Individual`, expected `Literal` or `Variable`"},
        Case{SWRL(R"({"body":[{"Class":{"class":0,"arg":{"Variable":"x"}},"DataRange":{}}],"head":[]})"),
             "expected value"}));

// Parameterised cases register under Table/ReaderMessages, so this plain test can use the bare
// suite name. parse_meta has no field x, so the reader has to pass over its 600 levels of arrays
// without applying a depth limit.
TEST(ReaderMessages, SkippedValuesNestWithoutLimit) {
  std::string deep = std::string(600, '[') + std::string(600, ']');
  // The three required counts come after x, so the skip must end exactly at its last bracket or
  // they would not be read. The data literal row in the first table depends on skipping too: its
  // unknown "extra" is passed over and only the missing datatype is reported.
  std::string doc = R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[],"x":)" + deep +
                    R"(,"mapped_axiom_count":0,"skipped_axiom_count":0,"logical_axiom_count":0}})";
  EXPECT_EQ(import_error(doc), "ok");
}

// Here the deep value sits in a field the reader knows. The warnings list opens at column 72 and
// is itself valid; its first element is another array, at 73, which is refused with the column
// before it. The remaining 198 levels are not read.
TEST(ReaderMessages, ReadNestingStopsAtTheAllowance) {
  // Lists read into records never nest deeper than a few levels, so a deep
  // value where a record wants a text fails with the type error at once.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // The three counts are left out. A reader that got past the list would report mapped_axiom_count
  // as missing, so the type error also shows where reading stopped.
  std::string doc = R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":)" + deep + "}}";
  EXPECT_EQ(import_error(doc), "serialization error: invalid type: sequence, expected a string at line 1 column 72");
}

}  // namespace
