// Preprocessing time of RDF/XML documents.
//   rdfxml_preprocess_bench --print FILE     write the rewritten text to stdout
//   rdfxml_preprocess_bench FILE...          time each file
//   rdfxml_preprocess_bench --generate MB... time generated documents of MB megabytes
// The generated document mixes what the passes rewrite: typed node elements,
// named and anonymous typed descriptions, classes with intersections,
// equivalence statements, rdf:ID values that need new names, entities.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "parser/rdf_preprocess.hpp"

namespace {

// Appends whole records until the text reaches the wanted size, so the result runs over by at most
// part of a record plus the closing tag. Nothing in it is random: the same size gives the same
// document.
std::string generate(std::size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE rdf:RDF [\n<!ENTITY ex \"http://example.org/g#\">\n]>\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
      "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n"
      "  xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n  xmlns:ex=\"http://example.org/g#\"\n"
      "  xml:base=\"http://example.org/g\">\n";
  for (std::size_t i = 0; doc.size() < bytes; ++i) {
    // Record i describes person i, who knows person i + 1, and draws on a pool of 100 class names.
    // For i = 99, p99 knows p100 and the classes are C99 and C0, as both indexes wrap at 100. The
    // rdf:ID starts with a digit, which an XML name can't do.
    doc += fmt::format(
        "  <ex:Person rdf:about=\"#p{0}\" ex:age=\"{0}\">\n    <ex:knows rdf:resource=\"#p{1}\"/>\n  </ex:Person>\n"
        "  <rdf:Description rdf:ID=\"{0}.0\">\n    <rdf:type rdf:resource=\"&ex;C{2}\"/>\n"
        "    <ex:name>n{0}</ex:name>\n  </rdf:Description>\n"
        "  <rdf:Description>\n    <rdf:type rdf:resource=\"&ex;C{2}\"/>\n  </rdf:Description>\n"
        "  <owl:Class rdf:about=\"#D{0}\">\n    <rdfs:label>d</rdfs:label>\n"
        "    <owl:intersectionOf rdf:parseType=\"Collection\">\n      <owl:Class rdf:about=\"#C{2}\"/>\n"
        "      <owl:Class rdf:about=\"#C{3}\"/>\n    </owl:intersectionOf>\n  </owl:Class>\n"
        "  <rdf:Description rdf:about=\"#E{0}\">\n    <owl:equivalentClass rdf:resource=\"#F{0}\"/>\n"
        "  </rdf:Description>\n",
        i, i + 1, i % 100, (i + 1) % 100);
  }
  doc += "</rdf:RDF>\n";
  return doc;
}

// Prints one tab-separated line per document. A failure gets its own line in place of the times
// and doesn't stop the caller's loop.
void time_one(std::string_view label, const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  // Called with the same two numbers as under --print; keep them equal so that the text printed
  // there is the result of the work timed here.
  auto out = kavrendil::parser::preprocess_rdf_xml(text, 268435456, 536870912);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!out) {
    fmt::print("{}\t{} bytes\tERROR {}\n", label, text.size(), out.error().display());
    return;
  }
  // The speed refers to the input, not to the rewritten text: 2000000 bytes in 0.5 s are 4.0 MB/s.
  fmt::print("{}\t{} bytes\t{:.3f} s\t{:.1f} MB/s\t-> {} bytes\n", label, text.size(), secs,
             static_cast<double>(text.size()) / 1e6 / secs, out->text.size());
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--print") {
    // Only the first file after --print is used. Errors go to stderr with status 1, so stdout
    // carries nothing but the rewritten text and can be compared directly.
    auto out = kavrendil::parser::preprocess_rdf_xml(read_file(argv[2]), 268435456, 536870912);
    if (!out) {
      std::cerr << out.error().display() << "\n";
      return 1;
    }
    std::cout << out->text;
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--generate") {
    for (int i = 2; i < argc; ++i) {
      std::size_t mb = std::stoul(argv[i]);
      // The document is complete before time_one is entered, so generating it isn't timed. A
      // megabyte is 1000000 bytes here, as in the speed.
      time_one(fmt::format("generated {} MB", mb), generate(mb * 1000000));
    }
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--adversarial") {
    // Inputs built to defeat a forward sweep: unclosed elements, far
    // delimiters, deep nesting. Time must grow with size, not its square.
    const std::pair<const char*, const char*> units[] = {
        {"repeated unclosed rdf:ID", "<a rdf:ID=\"x\">"},
        {"unclosed typed literal", "<ex:p rdf:datatype=\"d\">"},
        {"unclosed typed node", "<ex:T rdf:about=\"#x\">"},
        {"unclosed datatype property", "<owl:DatatypeProperty rdf:about=\"x\"> disjointWith "},
        {"ampersands", "&&&&&&&&"},
        {"hashes", "#1.0 rdf:ID=\"1.0\" "},
        {"unclosed group", "<owl:AllDisjointClasses><owl:members>"},
        {"nested descriptions", "<rdf:Description rdf:about=\"#a\"><owl:equivalentClass rdf:resource=\"#b\"/>"},
        {"empty property elements", "<ex:p/>"},
        {"nested classes", "<owl:Class rdf:about=\"#c\"><owl:intersectionOf>"},
    };
    for (const auto& [label, unit] : units) {
      // Two sizes show the growth. If time grows with size, 4 MB take about four times as long as
      // 1 MB and the speed stays level; if it grew with the square, they would take sixteen times
      // as long and the speed would fall to a quarter.
      for (std::size_t mb : {1, 4}) {
        std::string doc = "<!DOCTYPE r [\n<!ENTITY e \"v\">\n]>\n<rdf:RDF xmlns:ex=\"http://e/\">\n";
        while (doc.size() < mb * 1000000) doc += unit;
        // Closes only the root, so the elements that the repeated unit opened stay open to the
        // end.
        doc += "</rdf:RDF>";
        time_one(fmt::format("{} {} MB", label, mb), doc);
      }
    }
    return 0;
  }
  // With no option recognised, every argument is a file, read in full before its clock starts.
  for (int i = 1; i < argc; ++i) time_one(argv[i], read_file(argv[i]));
  return 0;
}
