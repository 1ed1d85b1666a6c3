#pragma once
// Structured events with static call sites. No sink is installed by default,
// so an event costs one relaxed atomic load when nobody listens.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace kavrendil::core {

enum class EventLevel : std::uint8_t { Error = 0, Warn, Info, Debug, Trace };
std::string_view event_level_name(EventLevel level);

enum class EventPhase : std::uint8_t {
  Event = 0,      // a single event
  SpanEnter = 1,  // a span opened (message = span name)
  SpanExit = 2,   // a span closed
};

struct EventField {
  std::string_view key;
  std::string value;

  template <class T>
  EventField(std::string_view k, const T& v) : key(k) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      value = std::string(std::string_view(v));
    } else {
      value = fmt::to_string(v);
    }
  }
};

struct Event {
  EventPhase phase = EventPhase::Event;
  std::string_view target;  // e.g. "kavrendil_facade::classify"
  EventLevel level = EventLevel::Info;
  std::string_view message;
  std::span<const EventField> fields;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void on_event(const Event& event) = 0;
};

namespace detail {
extern std::atomic<EventSink*> g_event_sink;
}

// Installs a sink (nullptr removes it); returns the previous one. The caller
// keeps the sink alive while installed and uninstalls it before destroying it.
EventSink* install_event_sink(EventSink* sink);
inline bool events_enabled() { return detail::g_event_sink.load(std::memory_order_relaxed) != nullptr; }
void emit_event(std::string_view target, EventLevel level, std::string_view message,
                std::initializer_list<EventField> fields = {}, EventPhase phase = EventPhase::Event);

// Emits enter/exit events around a scope (when a sink listens at entry).
class EventSpan {
 public:
  EventSpan(std::string_view target, std::string_view name, EventLevel level = EventLevel::Info);
  ~EventSpan();
  EventSpan(const EventSpan&) = delete;
  EventSpan& operator=(const EventSpan&) = delete;

 private:
  std::string_view target_;
  std::string_view name_;
  EventLevel level_;
  bool active_;
};

}  // namespace kavrendil::core

// KAVRENDIL_EVENT("kavrendil_facade::classify", Info, "resolved classify route",
//                 {"engine", name}, {"n", 3});
// Field values are only formatted when a sink listens.
#define KAVRENDIL_EVENT(target, level, message, ...)                                          \
  do {                                                                                        \
    if (::kavrendil::core::events_enabled())                                                  \
      ::kavrendil::core::emit_event((target), ::kavrendil::core::EventLevel::level, (message), \
                                    {__VA_ARGS__});                                           \
  } while (0)
