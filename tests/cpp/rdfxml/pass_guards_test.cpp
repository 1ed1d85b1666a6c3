// The load skips a pass whose has_* check says it has nothing to do. On every
// document here, a pass the check turns away must hand the text back as it
// is, and each pass must change at least one of them (the table is no empty
// promise).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "rdfxml/preprocess.hpp"

namespace rx = kavrendil::rdfxml;

namespace {

constexpr std::string_view kRdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
constexpr std::string_view kOwl = "xmlns:owl=\"http://www.w3.org/2002/07/owl#\"";
// Both wrappers bind these; owl is kept apart because its binding is the one thing in which the
// two wrappers differ.
constexpr std::string_view kRest =
    "xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:ex=\"http://ex.org/\" xml:base=\"http://b.org/o\"";

std::string with_owl(std::string_view body) {
  return fmt::format("<rdf:RDF {} {} {}>\n{}\n</rdf:RDF>", kRdf, kOwl, kRest, body);
}
std::string without_owl(std::string_view body) {
  return fmt::format("<rdf:RDF {} {}>\n{}\n</rdf:RDF>", kRdf, kRest, body);
}

// Every body goes through every pass in both wrappers, so a body meant for one pass also checks
// the guards of the rest. A new pass in kPasses needs a body here that it changes, or its count
// stays 0 and the test fails.
const std::vector<std::string> kBodies = {
    "",
    "<rdf:Description rdf:about=\"#a\"><rdf:type rdf:resource=\"http://ex.org/C\"/></rdf:Description>",
    // typed nodes: at the top, nested, behind a comment holding '>', in CDATA
    "<ex:Person rdf:about=\"#p\"/>",
    "<ex:Person rdf:about=\"#p\"><ex:age>3</ex:age></ex:Person>",
    "<ex:Person/>",
    "<ex:Person rdf:ID=\"q\"><ex:knows><ex:Person rdf:about=\"#r\"/></ex:knows></ex:Person>",
    "<rdf:Description rdf:about=\"#s\"><ex:knows><ex:Person rdf:about=\"#t\"/></ex:knows></rdf:Description>",
    "<!-- a > <ex:Person rdf:about=\"#u\"/> -->",
    "<rdf:Description rdf:about=\"#v\"><ex:p><![CDATA[<ex:Person rdf:about=\"#w\"/>]]></ex:p></rdf:Description>",
    "<owl:Thing rdf:about=\"#x\"/>",
    // ids, typed literals, W3C paths written short
    "<rdf:Description rdf:ID='1a'/><rdf:Description rdf:about=\"#1a\"/>",
    "<rdf:Description rdf:ID=\"b c\"/>",
    "<rdf:Description rdf:about=\"#d\"><ex:p rdf:datatype=\"http://www.w3.org/2001/XMLSchema#string\">"
    "<b>x</b></ex:p></rdf:Description>",
    "<rdf:Description rdf:about=\"#e\"><ex:p rdf:datatype='/2001/XMLSchema#int'>1</ex:p></rdf:Description>",
    "<rdf:Description rdf:about=\"#f\"><rdf:type rdf:resource='/2002/07/owl#Class'/></rdf:Description>",
    "<owl:Class rdf:about=\"/2002/07/owl#Thing\"/>",
    "<rdf:Description rdf:about=\"#g\"><rdf:first rdf:resource=\"#h\"/>"
    "<rdf:rest rdf:resource=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></rdf:Description>",
    // classes, groups
    "<rdfs:Class rdf:about=\"#C\"/>",
    "<owl:Class rdf:about=\"#D\"><owl:intersectionOf rdf:parseType=\"Collection\"><owl:Class rdf:about=\"#A\"/>"
    "<owl:Class rdf:about=\"#B\"/></owl:intersectionOf></owl:Class>",
    "<rdf:Description rdf:about=\"#D\"><owl:intersectionOf rdf:parseType=\"Collection\">"
    "<rdf:Description rdf:about=\"#A\"/></owl:intersectionOf></rdf:Description>",
    "<owl:AllDifferent rdf:about=\"#g1\"><owl:members rdf:parseType=\"Collection\"><rdf:Description "
    "rdf:about=\"#i\"/><rdf:Description rdf:about=\"#j\"/></owl:members></owl:AllDifferent>",
    "<owl:AllDisjointClasses><owl:members rdf:parseType=\"Collection\"><rdf:Description rdf:about=\"#K\"/>"
    "<rdf:Description rdf:about=\"#L\"/></owl:members></owl:AllDisjointClasses>",
    "<rdf:Description rdf:about=\"#m\"><rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#"
    "AllDisjointProperties\"/></rdf:Description>",
};

// A guard may answer true for a text the rewrite leaves alone, which costs only a needless run. A
// false for a text it would change is what the test catches.
struct Pass {
  const char* name;
  std::function<bool(std::string_view)> has;
  std::function<std::string(std::string_view)> run;
};

// Turns a pass that can fail into plain text. A failure becomes a string that starts with
// "error:", while each document here starts with the rdf:RDF tag, so a pass that fails after its
// guard said no counts as a difference and is reported.
std::string value(rx::PassResult<std::string> r) { return r ? *r : "error: " + r.error().message; }

// Passes that return a PassResult, or need more arguments, are wrapped in lambdas. Both typed-node
// passes share one guard, so has_top_level_typed_nodes must answer true when either of them would
// change the text.
const std::vector<Pass> kPasses = {
    {"sanitize_rdf_ids", rx::has_rdf_ids, rx::sanitize_rdf_ids},
    {"typed_literal_markup_to_text", rx::has_typed_literals,
     [](std::string_view t) { return value(rx::typed_literal_markup_to_text(t)); }},
    {"repair_w3c_namespace_iris", rx::has_w3c_namespace_repairs, rx::repair_w3c_namespace_iris},
    {"rdfs_class_to_owl_class", rx::has_rdfs_classes, rx::rdfs_class_to_owl_class},
    {"typed_nodes_to_description", rx::has_top_level_typed_nodes,
     [](std::string_view t) { return value(rx::typed_nodes_to_description(t)); }},
    {"typed_id_nodes_to_description", rx::has_top_level_typed_nodes,
     [](std::string_view t) { return value(rx::typed_id_nodes_to_description(t)); }},
    {"wrap_class_intersection", rx::has_class_intersections, rx::wrap_class_intersection},
    {"expand_all_different", rx::has_all_different, rx::expand_all_different},
    {"expand_all_disjoint", rx::has_all_disjoint,
     [](std::string_view t) { return value(rx::expand_all_disjoint(t, rx::kNoLimit, rx::GroupForm::DeclareMembers)); }},
    {"bind_owl_prefix", rx::has_owl_elements, rx::bind_owl_prefix},
};

TEST(PassGuardTest, PassTurnedAwayLeavesTheTextAsItIs) {
  for (const auto& pass : kPasses) {
    int changed = 0;
    for (const auto& body : kBodies) {
      for (const std::string& text : {with_owl(body), without_owl(body)}) {
        // The pass runs whatever the guard says, since the answer can only be judged against what
        // the pass really does.
        const bool differs = pass.run(text) != text;
        changed += differs;
        EXPECT_TRUE(pass.has(text) || !differs) << pass.name << " on " << text;
      }
    }
    // Without this, a row whose pass changes nothing would satisfy the check above with any guard.
    EXPECT_GT(changed, 0) << pass.name;
  }
}

// A long run of '<' that no '>' closes (a fuzzed namespace value or CDATA
// run) is read once: the typed-node check took each '<' up to the next
// whitespace (quadratic: 2 s at 200 KB, minutes at 2 MB). Answers unchanged.
TEST(PassGuardTest, RunsOfOpenMarkupAreReadOnce) {
  // Nine characters a turn, so the loop stops after 222,223 openers, at 2,000,007 characters.
  std::string run;
  while (run.size() < 2'000'000) run += "<![CDATA[";
  // CDATA sections do not nest: the first opener starts one section, the rest of the run is its
  // text, and the last two brackets with the '>' end it. What follows is markup again, so the next
  // two calls must look past the run to answer.
  const std::string closed_late = std::string(1000, ']') + ">";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(rx::has_top_level_typed_nodes(with_owl(run + closed_late + "<ex:Person rdf:about=\"#p\"/>")));
  EXPECT_FALSE(rx::has_top_level_typed_nodes(with_owl(run + closed_late + "<rdf:Description rdf:about=\"#p\"/>")));
  // Nothing ends the section here; the only '>' after the run is in the closing root tag that
  // with_owl adds.
  EXPECT_FALSE(rx::has_top_level_typed_nodes(with_owl("<rdf:Description rdf:about=\"#p\">" + run)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
