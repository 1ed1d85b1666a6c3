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

#include <fmt/format.h>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "facade/facade.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"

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

// The conclusion's axioms as front-door requests, and what in it no
// request can ask (then a positive case cannot be checked whole).
struct ConclusionRequests {
  std::vector<facade::EntailmentRequest> requests;
  std::vector<std::string> uncheckable;
};

// Anonymous individuals of a conclusion stand for "some individual": asking
// about a premise individual of the same generated name would be wrong.
inline ConclusionRequests conclusion_requests(const core::CoreOntology& conclusion) {
  ConclusionRequests out;
  const core::AxiomStore& store = conclusion.axiom_store();
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_told_live(id)) continue;
    const core::CoreAxiom& axiom = store.axioms()[id];
    bool named = true;
    for (core::EntityId e : core::axiom_entity_ids(axiom)) {
      auto iri = iri_of(conclusion, e);
      if (!iri || iri->starts_with(parser::kAnonymousIndividualPrefix)) named = false;
    }
    auto text = [&](core::EntityId e) { return iri_of(conclusion, e).value_or(""); };
    if (!named) {
      out.uncheckable.push_back(fmt::format("{} with an anonymous individual", axiom.kind_name()));
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::SubClassOf>()) {
      out.requests.push_back({facade::EntailmentRequest::SubClassOf{text(a->subclass), text(a->superclass)}});
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::EquivalentClasses>()) {
      // Equivalence of named classes is subsumption both ways.
      for (core::EntityId x : a->members) {
        for (core::EntityId y : a->members) {
          if (x != y) out.requests.push_back({facade::EntailmentRequest::SubClassOf{text(x), text(y)}});
        }
      }
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::ClassAssertion>()) {
      out.requests.push_back({facade::EntailmentRequest::ClassAssertion{text(a->individual), text(a->cls)}});
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::ObjectPropertyAssertion>()) {
      out.requests.push_back(
          {facade::EntailmentRequest::ObjectPropertyAssertion{text(a->subject), text(a->property), text(a->object)}});
    } else {
      out.uncheckable.push_back(std::string(axiom.kind_name()));
    }
  }
  const core::DlStore& dl = conclusion.dl_store();
  for (const core::DlAxiom& axiom : dl.axioms) {
    // A named class assertion is in the told store too.
    if (const auto* a = axiom.get_if<core::DlAxiom::ClassAssertion>()) {
      if (a->cls < dl.expressions.size() && dl.expressions[a->cls].is<core::ClassExpr::Atomic>()) continue;
    }
    // So is a disjointness of named classes, equally uncheckable.
    out.uncheckable.push_back(fmt::format("DL store {}", core::dl_axiom_kind_name(axiom.kind())));
  }
  if (const auto& meta = conclusion.parse_meta()) {
    if (meta->skipped_axiom_count > 0) {
      out.uncheckable.push_back(fmt::format("{} skipped by the loader", meta->skipped_axiom_count));
    }
    // RDF conclusions lean on the premise's declarations: their triples on
    // undeclared entities map to nothing on their own.
    for (const std::string& warning : meta->warnings) {
      if (warning.starts_with("RDF input not mapped to OWL")) out.uncheckable.push_back("unmapped RDF triples");
    }
  }
  if (out.requests.empty() && out.uncheckable.empty()) out.uncheckable.push_back("no logical axiom");
  return out;
}

}  // namespace kavrendil::test_support
