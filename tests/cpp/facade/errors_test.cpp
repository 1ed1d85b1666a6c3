/*
 * Pins the texts and kinds of FacadeError and the printed names of the engine and profile enums.
 * Each table row wraps an error from one layer, sometimes through a second one, and compares
 * display() with the exact string. The tests after it fix the kind given to each wrapped error
 * type and the numeric order of the enums.
 */
#include <gtest/gtest.h>

#include "facade/facade.hpp"

namespace kavrendil::facade {
namespace {

// Holds the finished error by value, so the conversion into FacadeError takes place when the table
// is built and the test body only calls display().
struct DisplayCase {
  const char* name;
  FacadeError error;
  const char* text;
};

class FacadeErrorDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(FacadeErrorDisplay, ShowsTheWrappedTextOnly) {
  EXPECT_EQ(GetParam().error.display(), GetParam().text);
}

// Wrapping adds no text of its own, even over two levels: DlError::message("x") inside a
// SwrlPreviewError still shows "x". Prefixes come from the inner errors, such as "bridge: " for a
// run error. Different kinds can share a text: dl_core and core_incomplete both show "consistency
// check incomplete", so callers that need the source must use kind().
INSTANTIATE_TEST_SUITE_P(
    Cases, FacadeErrorDisplay,
    ::testing::Values(
        DisplayCase{"routing",
                    FacadeError::routing(ProfileError{
                        "hybrid classification produced no modules for a non-empty ontology"}),
                    "profile detection failed: hybrid classification produced no modules for a "
                    "non-empty ontology"},
        DisplayCase{"el_message", FacadeError::el_message("unknown class IRI: urn:ex:X"),
                    "unknown class IRI: urn:ex:X"},
        DisplayCase{"el_not_el", FacadeError(ElError::not_el(DetectedProfile::Dl)),
                    "ontology is not in OWL EL profile (detected Dl)"},
        DisplayCase{"el_core", FacadeError(ElError::core(core::CoreError::unknown_entity(7))),
                    "unknown entity: EntityId(7)"},
        DisplayCase{"dl_message",
                    FacadeError(DlError::message("budget_secs must be > 0 when set; use None for unlimited")),
                    "budget_secs must be > 0 when set; use None for unlimited"},
        DisplayCase{"dl_incomplete", FacadeError(DlError::incomplete("dl operation exceeded 5s budget")),
                    "consistency check incomplete: dl operation exceeded 5s budget"},
        DisplayCase{"dl_core", FacadeError(DlError::core(core::CoreError::consistency_incomplete())),
                    "consistency check incomplete"},
        DisplayCase{"rl", FacadeError(BridgeError::run(BridgeRunError::message("entity limit exceeded"))), "bridge: entity limit exceeded"},
        DisplayCase{"rl_core", FacadeError(BridgeError::core(core::CoreError::not_implemented())),
                    "reasoning not yet implemented"},
        DisplayCase{"swrl_preview",
                    FacadeError(SwrlPreviewError::preview(
                        "SWRL rules detected in profile scan but not mapped for execution")),
                    "SWRL preview: SWRL rules detected in profile scan but not mapped for execution"},
        DisplayCase{"swrl_el", FacadeError(SwrlPreviewError(ElError::not_el(DetectedProfile::Rl))),
                    "ontology is not in OWL EL profile (detected Rl)"},
        DisplayCase{"swrl_dl", FacadeError(SwrlPreviewError(DlError::message("x"))), "x"},
        DisplayCase{"swrl_core",
                    FacadeError(SwrlPreviewError(core::CoreError::other(
                        "SWRL forward chaining exceeded 10000 iterations"))),
                    "SWRL forward chaining exceeded 10000 iterations"},
        DisplayCase{"core_incomplete", FacadeError(core::CoreError::consistency_incomplete()),
                    "consistency check incomplete"},
        DisplayCase{"core_other", FacadeError::core_other("--sup required"), "--sup required"},
        DisplayCase{"core_not_implemented", FacadeError(core::CoreError::not_implemented()),
                    "reasoning not yet implemented"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacadeError, CasesInDeclarationOrder) {
  EXPECT_EQ(FacadeError::el_message("x").kind(), FacadeError::Kind::El);
  EXPECT_EQ(FacadeError(DlError::message("x")).kind(), FacadeError::Kind::Dl);
  // Bridge errors are filed under Rl, although their text may begin with "bridge: ".
  EXPECT_EQ(FacadeError(BridgeError::run(BridgeRunError::message("x"))).kind(), FacadeError::Kind::Rl);
  EXPECT_EQ(FacadeError(SwrlPreviewError::preview("x")).kind(), FacadeError::Kind::SwrlPreview);
  EXPECT_EQ(FacadeError::core_other("x").kind(), FacadeError::Kind::Core);
  // Fixes the number itself, so an enumerator inserted before Core that shifts its value fails
  // here.
  EXPECT_EQ(static_cast<int>(FacadeError::Kind::Core), 4);
}

TEST(DebugNames, EnginesAndProfiles) {
  // The position in each array is the enumerator's value. The three enums number the same names
  // differently: El is 0 among the engines, 3 among the profiles and 0 among the detected
  // profiles, while Dl is 4, 5 and 3. A cast from one enum to another would therefore pick the
  // wrong name.
  const char* engines[] = {"El", "Rdfs", "Rl", "Alc", "Dl", "Swrl", "Hybrid"};
  // The bound repeats the array's length by hand. A new enumerator is covered only once both the
  // array and the bound have grown.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(engine_name(static_cast<Engine>(i)), engines[i]);
  const char* profiles[] = {"Auto", "Rdfs", "Rl", "El", "Alc", "Dl", "DlPreview", "Swrl"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(core::profile_name(static_cast<core::Profile>(i)), profiles[i]);
  const char* detected[] = {"El", "Rl", "Ql", "Dl"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(detected_profile_name(static_cast<DetectedProfile>(i)), detected[i]);
  }
}

}  // namespace
}  // namespace kavrendil::facade
