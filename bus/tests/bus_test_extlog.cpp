// An external log library for the tests: keeps every record it is handed.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "busbroker.h"

namespace {
std::mutex g_lock;
std::vector<std::string> g_entries;  // the 52-byte record followed by the data
}  // namespace

extern "C" BENCHDESK_EXPORT int Log(const BusExternalLogRecord* record, const void* data, int length) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string entry(reinterpret_cast<const char*>(record), sizeof *record);
  if (data && length > 0) entry.append(static_cast<const char*>(data), static_cast<size_t>(length));
  g_entries.push_back(std::move(entry));
  return 1;
}

// Hands the kept entries to the test and forgets them.
extern "C" BENCHDESK_EXPORT std::vector<std::string>* TakeEntries() {
  std::lock_guard<std::mutex> guard(g_lock);
  auto* entries = new std::vector<std::string>(std::move(g_entries));
  g_entries.clear();
  return entries;
}
