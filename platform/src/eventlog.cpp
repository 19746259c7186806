// The event log: syslog by default, with the event source as the ident and the
// event id in the text ("[id 21] text"); a sink replaces syslog in tests.
#include "benchplat/eventlog.h"

#include <syslog.h>

#include <mutex>
#include <string>

#include "eventlog_internal.h"

namespace plat {
namespace {

internal::SinkSlot<EventSink>& Sinks() {
  static internal::SinkSlot<EventSink> slot;
  return slot;
}

int Priority(EventType type) {
  switch (type) {
    case EventType::Error:
      return LOG_ERR;
    case EventType::Warning:
      return LOG_WARNING;
    case EventType::Information:
      break;
  }
  return LOG_INFO;
}

void WriteSyslog(const EventRecord& record) {
  // openlog keeps the ident pointer and is process-wide, so the three calls
  // run as one under a lock.
  static std::mutex mutex;
  std::string ident = record.source.empty() ? std::string("benchdesk") : record.source;
  std::string line = "[id " + std::to_string(record.id) + "] " + record.text;
  std::lock_guard<std::mutex> guard(mutex);
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  syslog(Priority(record.type), "%s", line.c_str());
  closelog();
}

}  // namespace

void ReportEvent(std::string_view source, EventType type, uint32_t id, std::string_view text) {
  EventRecord record{std::string(source), type, id, std::string(text)};
  Sinks().With([&](EventSink& sink) { sink.OnEvent(record); }, [&] { WriteSyslog(record); });
}

EventSink* SetEventSink(EventSink* sink) { return Sinks().Replace(sink); }

}  // namespace plat
