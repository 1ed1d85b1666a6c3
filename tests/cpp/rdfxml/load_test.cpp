// The RDF/XML road through the loader: documents the RDF reader refuses as
// written load once preprocessed, rewrites keep every statement, and every
// RDF/XML document of the shared test data loads without a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/axiom.hpp"
#include "parser/load.hpp"

namespace fs = std::filesystem;
using kavrendil::core::CoreAxiom;

namespace {

// Fixture for tests that write their own document. The scratch directory carries the process id,
// so test processes running side by side do not overwrite each other's doc.rdf.
class RdfXmlLoad : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("kavrendil-rdfxml-load-{}", ::getpid());
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT too, since that only leaves the test body, so no directory stays
  // behind.
  void TearDown() override { fs::remove_all(dir_); }

  auto load(std::string_view body) {
    fs::path p = dir_ / "doc.rdf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // loader opens the file. A second call in one test replaces the document.
    std::ofstream(p) << "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                        "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n"
                        "  xmlns:owl=\"http://www.w3.org/2002/07/owl#\" xmlns:ex=\"http://ex.org/\"\n"
                        "  xml:base=\"http://ex.org/o\">\n"
                     << body << "\n</rdf:RDF>\n";
    return kavrendil::parser::load_ontology(p.string());
  }

  // Counts by variant alternative in the axiom store alone; what sits only in dl_store is not seen
  // here.
  template <class Kind>
  static std::size_t count(const kavrendil::core::CoreOntology& o) {
    std::size_t n = 0;
    for (const auto& ax : o.axiom_store().axioms()) n += std::holds_alternative<Kind>(ax.value) ? 1 : 0;
    return n;
  }

  fs::path dir_;
};

TEST_F(RdfXmlLoad, IdValuesThatAreNoNames) {
  // A name may not start with a digit, so "1.0" is no legal rdf:ID. The reference "#1.0" must
  // still reach the class, or the subclass axiom is lost.
  auto o = load("<owl:Class rdf:ID=\"1.0\"/><owl:Class rdf:ID=\"2.0\">"
                "<rdfs:subClassOf rdf:resource=\"#1.0\"/></owl:Class>");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(count<CoreAxiom::SubClassOf>(*o), 1u);
}

TEST_F(RdfXmlLoad, RepeatedIdKeepsBothElements) {
  // RDF/XML forbids using one rdf:ID twice under the same base. Both elements describe A, so A
  // under B and A under C must both arrive: two axioms, not one.
  auto o = load("<owl:Class rdf:ID=\"B\"/><owl:Class rdf:ID=\"C\"/>"
                "<owl:Class rdf:ID=\"A\"><rdfs:subClassOf rdf:resource=\"#B\"/></owl:Class>"
                "<owl:Class rdf:ID=\"A\"><rdfs:subClassOf rdf:resource=\"#C\"/></owl:Class>");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(count<CoreAxiom::SubClassOf>(*o), 2u);
}

TEST_F(RdfXmlLoad, TypedNodeKeepsItsPropertyAttributes) {
  // A typed node element and its explicit form load to the same axioms.
  const char* decls = "<owl:DatatypeProperty rdf:about=\"http://ex.org/age\"/><owl:Class rdf:about=\"http://ex.org/Person\"/>"
                      "<owl:Class rdf:about=\"http://ex.org/T\"/>";
  auto typed = load(fmt::format("{}<ex:Person rdf:about=\"#p\" ex:age=\"3\"/><ex:Person rdf:nodeID=\"n\" ex:age=\"4\">"
                                "<rdf:type rdf:resource=\"http://ex.org/T\"/></ex:Person>", decls));
  auto plain = load(fmt::format("{}<rdf:Description rdf:about=\"#p\" ex:age=\"3\"><rdf:type "
                                "rdf:resource=\"http://ex.org/Person\"/></rdf:Description><rdf:Description rdf:nodeID=\"n\" "
                                "ex:age=\"4\"><rdf:type rdf:resource=\"http://ex.org/Person\"/><rdf:type "
                                "rdf:resource=\"http://ex.org/T\"/></rdf:Description>", decls));
  ASSERT_TRUE(typed) << typed.error().display();
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(typed->dl_store().axioms.size(), plain->dl_store().axioms.size());
  EXPECT_EQ(typed->axiom_store().live_count(), plain->axiom_store().live_count());
  // Equal sizes would also hold if both loads dropped the same things. The individuals carry five
  // statements: p has a type and an age, n has two types and an age.
  EXPECT_GE(typed->dl_store().axioms.size(), 5u);
}

TEST_F(RdfXmlLoad, UndeclaredDisjointClassesAreRead) {
  // Neither c1 nor c2 is declared; only their use in rdf:type and owl:disjointWith shows that they
  // are classes.
  auto o = load("<rdf:Description rdf:about=\"#w\"><rdf:type rdf:resource=\"#c1\"/></rdf:Description>"
                "<rdf:Description rdf:about=\"#c1\"><owl:disjointWith rdf:resource=\"#c2\"/></rdf:Description>");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(count<CoreAxiom::DisjointClasses>(*o), 1u);
  EXPECT_EQ(count<CoreAxiom::ClassAssertion>(*o), 1u);
}

TEST_F(RdfXmlLoad, SameAsBetweenClassesIsNoEquivalence) {
  auto o = load("<owl:Class rdf:about=\"#C1\"><owl:sameAs><owl:Class rdf:about=\"#C2\"/></owl:sameAs></owl:Class>");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(count<CoreAxiom::EquivalentClasses>(*o), 0u);
}

#ifdef KAVRENDIL_SHARED_DATA_DIR
fs::path shared() { return fs::path(KAVRENDIL_SHARED_DATA_DIR); }

TEST(RdfXmlSharedData, RefusedDocumentsLoad) {
  for (std::string_view dir : {"FS2RDF-2Dliterals-2Dar", "New-2DFeature-2DRational-2D002"}) {
    fs::path p = shared() / "owl2-conformance" / dir / "premise.rdf";
    // GTEST_SKIP leaves the whole test, so one absent document also skips those after it.
    if (!fs::exists(p)) GTEST_SKIP() << "shared data not present";
    auto o = kavrendil::parser::load_ontology(p.string());
    EXPECT_TRUE(o) << dir << ": " << o.error().display();
  }
}

TEST(RdfXmlSharedData, EveryDocumentLoadsWithoutCrash) {
  if (!fs::exists(shared())) GTEST_SKIP() << "shared data not present";
  std::size_t loaded = 0, lost_logic = 0, refused = 0;
  for (const auto& entry : fs::recursive_directory_iterator(shared())) {
    auto ext = entry.path().extension();
    if (ext != ".rdf" && ext != ".owl") continue;
    auto o = kavrendil::parser::load_ontology(entry.path().string());
    if (o) {
      // Sorted by the wording of the message: if the loader words it differently, these documents
      // count as refused and break the limit of 10 below.
      ++loaded;
    } else if (o.error().display().find("not mapped to OWL: ") != std::string::npos) {
      // Logic that has no OWL 2 form here (OWL Full usage, undeclared names,
      // imports not loaded): a strict load refuses it, naming the triples;
      // a lenient load takes the rest.
      ++lost_logic;
      EXPECT_TRUE(kavrendil::parser::load_ontology_lenient(entry.path().string())) << entry.path();
    } else {
      ++refused;
    }
  }
  // The few others refused are refused by the mapping, with a message; none crashes.
  EXPECT_GT(loaded + lost_logic, 690u);
  // The floors also catch a walk that finds too few files: 560 loaded with 131 of lost logic pass,
  // as 691 is above 690.
  EXPECT_GT(loaded, 550u);
  EXPECT_LT(refused, 10u);
}
#endif

}  // namespace
