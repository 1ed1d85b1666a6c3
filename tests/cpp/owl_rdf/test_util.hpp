#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "owl/model.hpp"
#include "owl/rdf/reader.hpp"

namespace kavrendil::owl::rdf::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// prefix + number, without the one-character operator+ that g++ 12 warns on.
inline std::string numbered(std::string_view prefix, long n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

inline std::string data_path(const std::string& name) { return std::string(KAVRENDIL_TEST_DATA_DIR) + "/" + name; }

inline const std::string kTtlPrefixes =
    "@prefix : <http://example.org/t#> .\n"
    "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix swrl: <http://www.w3.org/2003/11/swrl#> .\n";

// Reads a Turtle snippet (after the common prefixes).
inline std::expected<RdfReadResult, ReadError> read_ttl(const std::string& body, BlankNodeScope& scope) {
  return read_turtle(kTtlPrefixes + body, "http://example.org/t", scope);
}

// The canonical dump without its header line, one component per line.
inline std::string body_of(const Ontology& o) {
  std::string dump = canonical_dump(o);
  auto nl = dump.find('\n');
  return nl == std::string::npos ? std::string() : dump.substr(nl + 1);
}

}  // namespace kavrendil::owl::rdf::testing
