/*
 * Wraps axioms in a prefix and ontology header, writes them to a temporary file and reads that
 * through the regular loader, so the tests exercise real parsing. Local names resolve against one
 * example namespace, which the header and the entity lookup must share.
 */
#pragma once
// Small DL ontologies written in functional syntax, loaded through the reader.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "parser/load.hpp"

namespace kavrendil::dl::testing {

inline std::string ex(std::string_view local) { return fmt::format("http://example.org/t#{}", local); }

// The document as loaded, or the load error.
inline std::expected<core::CoreOntology, parser::LoadError> try_load_ofn(std::string_view axioms) {
  static std::atomic<int> counter{0};
  const std::string path = fmt::format("/tmp/kavrendil-dl-test-{}-{}.ofn", ::getpid(), counter++);
  {
    // The inner block closes the stream, which flushes the text before the loader opens the file.
    std::ofstream out(path);
    out << "Prefix(:=<http://example.org/t#>)\n"
        << "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
        << "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
        << "Ontology(<http://example.org/t>\n"
        << axioms << "\n)\n";
  }
  auto loaded = parser::load_ontology(path);
  std::remove(path.c_str());
  return loaded;
}

inline core::CoreOntology load_ofn(std::string_view axioms) {
  auto loaded = try_load_ofn(axioms);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().display()) << "\n" << axioms;
  // A failed load is recorded as a test failure, and the caller continues with an empty ontology.
  return loaded ? std::move(*loaded) : core::CoreOntology();
}

inline core::EntityId id_of(const core::CoreOntology& o, std::string_view local) {
  auto id = core::find_entity(o, ex(local));
  EXPECT_TRUE(id.has_value()) << local;
  return id.value_or(0);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, since setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kavrendil::dl::testing
