// Loads every file named on the command line strictly and prints one line per
// file: outcome, told axioms, DL axioms, warnings. Comparing two runs shows
// what a change to the RDF/XML road does to real documents.
#include <cstdio>

#include <fmt/format.h>

#include "core/parse_meta.hpp"
#include "parser/load.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    auto loaded = kavrendil::parser::load_ontology(argv[i]);
    if (!loaded) {
      fmt::print("{}\tERR\t{}\n", argv[i], loaded.error().display());
      continue;
    }
    const auto& store = loaded->axiom_store();
    fmt::print("{}\tOK\t{}\t{}\n", argv[i], store.size() - store.removed_count(), loaded->dl_store().axioms.size());
  }
  return 0;
}
