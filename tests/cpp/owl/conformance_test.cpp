/*
 * Walks a directory tree of ontology documents, picks the reader by file extension and demands a
 * minimum share of successes for each syntax.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "owl/read.hpp"
#include "test_util.hpp"

using namespace kavrendil::owl;
using namespace kavrendil::owl::testing;

namespace {

namespace fs = std::filesystem;

// Reads every functional-syntax and OWL/XML document of the W3C OWL 2 test
// cases: nothing may crash, and nearly all must parse.
TEST(Conformance, DocumentsParse) {
  fs::path root = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";
  // The data is optional: without it the test is skipped, not failed.
  if (!fs::exists(root)) GTEST_SKIP() << "no conformance data at " << root;
  std::size_t ofn_total = 0, ofn_ok = 0, owx_total = 0, owx_ok = 0;
  std::size_t premise_total = 0, premise_ok = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".ofn" && ext != ".owx") continue;
    std::string text = read_file(entry.path().string());
    // A new scope for each document, so blank nodes of one do not carry over into the next.
    BlankNodeScope scope;
    auto r = ext == ".ofn" ? read_functional(text, scope) : read_owlxml(text, scope);
    bool premise = entry.path().stem() == "premise";
    (ext == ".ofn" ? ofn_total : owx_total)++;
    // Adds 0 or 1. Premises are counted for the printed summary only; no check rests on them.
    premise_total += premise;
    if (r) {
      (ext == ".ofn" ? ofn_ok : owx_ok)++;
      premise_ok += premise;
      // The dump must be computable for everything we read.
      EXPECT_FALSE(canonical_dump(*r).empty());
    } else {
      // A single refusal is only logged; the shares below decide.
      std::cerr << "not parsed: " << entry.path() << ": " << r.error().display() << "\n";
    }
  }
  std::cerr << "functional syntax: " << ofn_ok << "/" << ofn_total << " parsed; OWL/XML: " << owx_ok << "/"
            << owx_total << " parsed; premises: " << premise_ok << "/" << premise_total << "\n";
  // Multiplying both sides keeps the 95 percent test in integers and lets zero documents pass
  // without a division.
  EXPECT_GE(ofn_ok * 100, ofn_total * 95);
  EXPECT_GE(owx_ok * 100, owx_total * 95);
}

}  // namespace
