#pragma once
// What the front door uses of profile detection and the EL engine, in one
// place, so the rest of the facade is independent of where they live.
//
// Temporary: until src/profile and src/el land, the types below stand in for
// theirs and the EL entries return NotImplemented.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"

namespace kavrendil::facade {

using ConstructSet = std::set<core::OwlConstruct>;

enum class DetectedProfile : std::uint8_t { El = 0, Rl = 1, Ql = 2, Dl = 3 };
std::string_view detected_profile_name(DetectedProfile profile);

struct ProfileError {
  std::string message;
  std::string display() const { return "profile detection failed: " + message; }
  bool operator==(const ProfileError&) const = default;
};

class ElError {
 public:
  enum class Kind : std::uint8_t { ProfileMismatch, NotEl, Profile, Core, Message };

  static ElError profile(ProfileError error) {
    ElError e;
    e.kind_ = Kind::Profile;
    e.profile_ = std::move(error);
    return e;
  }
  static ElError message(std::string text) {
    ElError e;
    e.kind_ = Kind::Message;
    e.text_ = std::move(text);
    return e;
  }
  static ElError core(core::CoreError error) {
    ElError e;
    e.kind_ = Kind::Core;
    e.core_ = std::move(error);
    return e;
  }
  static ElError not_el(DetectedProfile detected) {
    ElError e;
    e.kind_ = Kind::NotEl;
    e.detected_ = detected;
    return e;
  }

  Kind kind() const { return kind_; }
  const ProfileError& profile_error() const { return profile_; }
  const core::CoreError& core_error() const { return core_; }
  const std::string& text() const { return text_; }
  std::string display() const;

 private:
  Kind kind_ = Kind::Message;
  ProfileError profile_;
  core::CoreError core_;
  std::string text_;
  DetectedProfile detected_ = DetectedProfile::El;
};

// Construct census and verdict of profile detection.
ConstructSet construct_census(const core::CoreOntology& ontology);
DetectedProfile detect_profile(const core::CoreOntology& ontology);
// Codes of `census` that only the DL engine handles.
ConstructSet dl_only_codes(const ConstructSet& census);
// Codes one DL axiom adds to the census (its class expressions included).
void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructSet& out);

// EL engine entries.
std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology& ontology);
std::expected<core::Taxonomy, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                          bool record_traces);
std::expected<core::Taxonomy, ElError> el_classify_incremental(core::ReasoningSession& session);
std::expected<bool, ElError> el_check_consistency(core::ReasoningSession& session);

}  // namespace kavrendil::facade
