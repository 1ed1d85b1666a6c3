#pragma once
// The DL reasoner's error and its consistency outcome.
//
// The wrapping cases show the wrapped error's own text; the front door and the
// Python layer look at two cases by kind: Incomplete (an unfinished check) and
// Tableau holding an exhausted expansion budget.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/session.hpp"
#include "dl/tableau_link.hpp"
#include "el/el.hpp"
#include "profile/profile.hpp"

namespace kavrendil::dl {

struct ConsistencyOutcome {
  bool consistent = false;
  bool complete = false;
  bool operator==(const ConsistencyOutcome&) const = default;
};

inline constexpr ConsistencyOutcome kReject{false, true};
inline constexpr ConsistencyOutcome kAccept{true, true};
inline constexpr ConsistencyOutcome kIncomplete{false, false};

class DlError {
 public:
  enum class Kind : std::uint8_t {
    Tableau, Core, Preview, Profile, Message, Incomplete,
  };

  // `refusal_reason` says why a budget error was raised, as the tableau
  // names it on the thread that ran it ("memory cap", "expansion budget",
  // "cancelled", ...); it travels with the error across threads.
  static DlError tableau(TableauError error, std::string refusal_reason = {});
  static DlError core(core::CoreError error);
  static DlError preview(std::string text);
  static DlError profile(profile::ProfileError error);
  static DlError message(std::string text);
  static DlError incomplete(std::string text);
  // Incomplete because the ontology counts over a non-simple property (the
  // tableau's reason as the text): a clash found still answers.
  static DlError incomplete_non_simple(std::string reason);

  Kind kind() const { return kind_; }
  // Payload text of Preview, Message and Incomplete.
  const std::string& text() const { return text_; }
  const core::CoreError& core_error() const { return core_; }
  // The expansion count when this is a tableau budget error (not for the
  // memory cap, which counts no expansions).
  std::optional<std::uint32_t> tableau_budget() const;
  // Why the tableau gave up, empty when it did not say.
  const std::string& refusal_reason() const { return refusal_; }
  // Made by incomplete_non_simple.
  bool non_simple() const { return non_simple_; }
  // The saved search states of a tableau run outgrew the memory cap.
  bool memory_cap() const;
  // The message of a resource-limit error: the expansion count alone for an
  // exhausted expansion budget, the display text for the memory cap; none
  // for every other error.
  std::optional<std::string> resource_limit_message() const;
  std::string display() const;
  bool operator==(const DlError& other) const { return kind_ == other.kind_ && display() == other.display(); }

 private:
  Kind kind_ = Kind::Message;
  std::optional<TableauError> tableau_;
  core::CoreError core_;
  profile::ProfileError profile_error_;
  std::string text_;
  std::string refusal_;
  bool non_simple_ = false;
};

template <class T>
using DlResult = std::expected<T, DlError>;

// Texts the reasoner puts into its Incomplete and Message cases.
inline constexpr const char* kCancelledText = "dl operation cancelled (budget exceeded)";
// A run its caller cancelled (Ctrl-C): no budget ran out.
inline constexpr const char* kInterruptedText = "dl operation cancelled";
inline constexpr const char* kBudgetRefusedText = "budget_secs must be > 0 when set; use None for unlimited";
inline constexpr const char* kWorkerDisconnectedText = "dl worker disconnected";
inline constexpr const char* kPoolShutDownText = "dl worker pool shut down";
inline constexpr const char* kMemoryCapText = "tableau memory cap exhausted (saved search states outgrew the cap)";

}  // namespace kavrendil::dl
