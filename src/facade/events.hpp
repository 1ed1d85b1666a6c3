#pragma once
// Event targets and small helpers of the front door's structured events.

#include <string_view>

#include "core/events.hpp"

namespace kavrendil::facade {

inline constexpr std::string_view kClassifyTarget = "kavrendil_facade::classify";
inline constexpr std::string_view kEntailmentTarget = "kavrendil_facade::entailment";
inline constexpr std::string_view kDispatchTarget = "kavrendil_facade::engines::dispatch";

// A span that carries one field on entry (core's EventSpan takes none).
class FieldSpan {
 public:
  FieldSpan(std::string_view target, std::string_view name, core::EventLevel level,
            std::string_view key, std::string_view value)
      : target_(target), name_(name), level_(level), active_(core::events_enabled()) {
    if (active_) {
      core::emit_event(target_, level_, name_, {core::EventField(key, value)},
                       core::EventPhase::SpanEnter);
    }
  }
  ~FieldSpan() {
    if (active_) core::emit_event(target_, level_, name_, {}, core::EventPhase::SpanExit);
  }
  FieldSpan(const FieldSpan&) = delete;
  FieldSpan& operator=(const FieldSpan&) = delete;

 private:
  std::string_view target_;
  std::string_view name_;
  core::EventLevel level_;
  bool active_;
};

// WARN at the dispatch target with the field `message`.
inline void warn_dispatch(std::string_view text) {
  KAVRENDIL_EVENT(kDispatchTarget, Warn, text, {"message", text});
}

}  // namespace kavrendil::facade
