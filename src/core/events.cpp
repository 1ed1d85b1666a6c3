/*
 * Passes events to one process-wide sink held in an atomic pointer; with no sink installed,
 * emitting does nothing. A span sends an enter event when constructed and an exit event when
 * destroyed.
 */
#include "core/events.hpp"

namespace kavrendil::core {

namespace detail {
std::atomic<EventSink*> g_event_sink{nullptr};
}

std::string_view event_level_name(EventLevel level) {
  switch (level) {
    case EventLevel::Error: return "ERROR";
    case EventLevel::Warn: return "WARN";
    case EventLevel::Info: return "INFO";
    case EventLevel::Debug: return "DEBUG";
    case EventLevel::Trace: return "TRACE";
  }
  return "INFO";
}

EventSink* install_event_sink(EventSink* sink) {
  // Returns the previous sink, so a caller can put it back later.
  return detail::g_event_sink.exchange(sink, std::memory_order_acq_rel);
}

void emit_event(std::string_view target, EventLevel level, std::string_view message,
                std::initializer_list<EventField> fields, EventPhase phase) {
  // Loaded once, so the null test and the call below use the same sink.
  EventSink* sink = detail::g_event_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  Event ev;
  ev.phase = phase;
  ev.target = target;
  ev.level = level;
  ev.message = message;
  ev.fields = std::span<const EventField>(fields.begin(), fields.size());
  sink->on_event(ev);
}

// active_ is fixed here, so a sink installed halfway through a span gets no exit without its
// enter.
EventSpan::EventSpan(std::string_view target, std::string_view name, EventLevel level)
    : target_(target), name_(name), level_(level), active_(events_enabled()) {
  if (active_) emit_event(target_, level_, name_, {}, EventPhase::SpanEnter);
}

EventSpan::~EventSpan() {
  if (active_) emit_event(target_, level_, name_, {}, EventPhase::SpanExit);
}

}  // namespace kavrendil::core
