// The system event log: entries go to syslog (facility user) with the library's
// event source as the ident and the event id (a result code) in the text,
// "[id 21] text"; errors, warnings and information entries get the priorities
// err, warning and info. Tests capture entries through a sink instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

enum class EventType { Error, Warning, Information };

struct EventRecord {
  std::string source;
  EventType type = EventType::Information;
  uint32_t id = 0;
  std::string text;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void OnEvent(const EventRecord& record) = 0;
};

// `text` is written as it stands, never used as a format.
BENCHPLAT_API void ReportEvent(std::string_view source, EventType type, uint32_t id, std::string_view text);

// Installs a sink that receives every entry in place of syslog; nullptr goes
// back to syslog. Returns the previous sink once no call into it is running any
// more, so it may be destroyed then. OnEvent is called on the reporting thread,
// from any number of threads at once; it may report events itself but must not
// call SetEventSink.
BENCHPLAT_API EventSink* SetEventSink(EventSink* sink);

}  // namespace plat
