#pragma once
// What the front door uses of profile detection and the EL engine, in one
// place, so the rest of the facade is independent of where they live.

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
#include "el/el.hpp"
#include "profile/profile.hpp"

namespace kavrendil::facade {

using ConstructSet = profile::ConstructCensus;
using profile::DetectedProfile;
using profile::detected_profile_name;
using profile::ProfileError;
using el::ElError;

// Construct census and verdict of profile detection.
ConstructSet construct_census(const core::CoreOntology& ontology);
DetectedProfile detect_profile(const core::CoreOntology& ontology);
// Codes of `census` that only the DL engine handles.
ConstructSet dl_only_codes(const ConstructSet& census);
// Codes one DL axiom adds to the census (its class expressions included).
void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructSet& out);

// EL engine entries.
std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology& ontology);
// `threads`: the configured parallelism (the answer does not depend on it).
std::expected<el::ElClassification, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                               bool record_traces, unsigned threads = 1);
std::expected<el::ElClassification, ElError> el_classify_incremental(core::ReasoningSession& session);
// What the EL engine passes over in the ontology (names, comma-separated;
// empty when its answers are complete).
std::string el_ignored_constructs(const core::CoreOntology& ontology);
// Individuals entailed to be instances of the class (EL engine, ungated);
// fails only when cancelled. One saturation with the ABox answers every
// question about the session's revision (kept with its facts).
std::expected<std::vector<core::EntityId>, ElError> el_instances(const core::ReasoningSession& session,
                                                                 core::EntityId cls);
std::expected<bool, ElError> el_is_instance(const core::ReasoningSession& session, core::EntityId individual,
                                            core::EntityId cls);
// The same of an ontology asked about once (a copy with a probe): nothing kept.
std::expected<std::vector<core::EntityId>, ElError> el_instances_once(const core::CoreOntology& ontology,
                                                                      core::EntityId cls);
// The classify gate of the EL road (what classify refuses, explain refuses).
std::expected<void, ElError> el_gate(const core::CoreOntology& ontology);
// The EL consistency verdict for the session's ontology, kept in the session
// for its revision so a repeated question costs nothing.
std::expected<bool, ElError> el_check_consistency(core::ReasoningSession& session);
// A clash the EL engine finds in an ontology its gate refuses (a sound
// "inconsistent"; false says nothing).
bool el_clash_ungated(const core::ReasoningSession& session);
// A class assertion of a class expression goes from the EL road to the DL
// engine. Where the DL engine leaves the question open, `check` ("entailment
// check", ...) incomplete with the construct it does not reason over; empty
// when that construct is not known.
std::string el_handoff_incomplete(const core::CoreOntology& ontology, std::string_view check);

}  // namespace kavrendil::facade
