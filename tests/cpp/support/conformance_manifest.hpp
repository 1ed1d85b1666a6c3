#pragma once

// Reading the W3C OWL 2 conformance manifest: one reader for every
// conformance test.

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "json/value.hpp"

namespace kavrendil::test_support {

inline const std::filesystem::path& conformance_root() {
  static const std::filesystem::path root = std::filesystem::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";
  return root;
}

// The parsed manifest; nothing when the data is absent or unreadable.
inline std::optional<json::Value> read_manifest() {
  std::ifstream in(conformance_root() / "manifest.json");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto manifest = json::parse(text.str(), 64);
  if (!manifest || !manifest->is_array()) return std::nullopt;
  return std::move(*manifest);
}

inline bool has_text(const json::Value* list, std::string_view text) {
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& v : list->as_array()) {
    if (v.is_string() && v.as_string() == text) return true;
  }
  return false;
}

// Every document of a role, the syntax the loader reads best first:
// functional, OWL/XML, RDF/XML.
inline std::vector<std::string> role_files(const json::Value* files, std::string_view role) {
  std::vector<std::string> out;
  const json::Value* list = files != nullptr ? files->find(role) : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (std::string_view ext : {".ofn", ".owx", ".rdf"}) {
    for (const auto& v : list->as_array()) {
      if (v.is_string() && v.as_string().ends_with(ext)) out.push_back(v.as_string());
    }
  }
  return out;
}

// One document per role, the one the loader reads best.
inline std::optional<std::string> pick_file(const json::Value* files, std::string_view role) {
  auto all = role_files(files, role);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

enum class CaseKind { Consistency, Inconsistency, PositiveEntailment, NegativeEntailment };

inline std::string_view kind_name(CaseKind kind) {
  switch (kind) {
    case CaseKind::Consistency: return "Consistency";
    case CaseKind::Inconsistency: return "Inconsistency";
    case CaseKind::PositiveEntailment: return "PositiveEntailment";
    case CaseKind::NegativeEntailment: return "NegativeEntailment";
  }
  return "?";
}

// One (case, test type, premise document) of the manifest; an empty dir
// marks "no data".
struct ManifestCase {
  std::string id;
  std::string dir;
  CaseKind kind = CaseKind::Consistency;
  std::string premise;     // file name inside dir
  std::string conclusion;  // conclusion or nonconclusion file, entailment cases only
};

// Printed by gtest in failure messages.
inline void PrintTo(const ManifestCase& c, std::ostream* os) {
  *os << c.dir << "/" << kind_name(c.kind) << "/" << c.premise;
}

// The cases of the manifest entries `wanted` accepts, one per test type;
// with `every_premise` one per premise syntax, else the best one only.
// Empty when there is no data.
template <class Wanted>
std::vector<ManifestCase> manifest_cases(Wanted wanted, bool every_premise) {
  std::vector<ManifestCase> out;
  auto manifest = read_manifest();
  if (!manifest) return out;
  for (const json::Value& c : manifest->as_array()) {
    if (!wanted(c)) continue;
    const json::Value* files = c.find("files");
    std::vector<std::string> premises = role_files(files, "premise");
    if (!every_premise && premises.size() > 1) premises.resize(1);
    const json::Value* id = c.find("id");
    const json::Value* dir = c.find("dir");
    if (premises.empty() || id == nullptr || dir == nullptr || !id->is_string() || !dir->is_string()) continue;
    auto add = [&](CaseKind kind, const std::string& conclusion) {
      for (const std::string& premise : premises) {
        out.push_back(ManifestCase{id->as_string(), dir->as_string(), kind, premise, conclusion});
      }
    };
    const json::Value* types = c.find("types");
    if (has_text(types, "ConsistencyTest")) add(CaseKind::Consistency, "");
    if (has_text(types, "InconsistencyTest")) add(CaseKind::Inconsistency, "");
    if (has_text(types, "PositiveEntailmentTest")) {
      if (auto f = pick_file(files, "conclusion")) add(CaseKind::PositiveEntailment, *f);
    }
    if (has_text(types, "NegativeEntailmentTest")) {
      if (auto f = pick_file(files, "nonconclusion")) add(CaseKind::NegativeEntailment, *f);
    }
  }
  return out;
}

inline std::optional<std::string> iri_of(const core::CoreOntology& ontology, core::EntityId id) {
  auto record = core::entity_at(ontology, id);
  if (!record) return std::nullopt;
  auto text = core::iri_text(ontology, record->iri);
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace kavrendil::test_support
