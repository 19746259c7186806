#include "trace.h"

#include <cstdarg>
#include <string>

#include "diagnostics.h"
#include "process.h"

namespace busbroker {

namespace {
constexpr size_t kTraceTextMax = 10240;
}

bool TraceWindowExists() { return Process().window.load() != nullptr; }

void TraceText(const char* instrument, const char* operation, const char* format, ...) {
  BusTraceWindow* window = Process().window.load();
  if (!window) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(kTraceTextMax, format, args);
  va_end(args);
  window->TraceText(instrument ? instrument : "", operation ? operation : "", text.c_str());
}

void TraceData(const char* instrument, const char* operation, const void* data, int length, int viewFormat) {
  BusTraceWindow* window = Process().window.load();
  if (!window) return;
  if (!data || length < 0) length = 0;
  window->TraceData(instrument ? instrument : "", operation ? operation : "", data ? data : "", length, viewFormat);
}

}  // namespace busbroker

BusTraceWindowFactory SetBusTraceWindowFactory(BusTraceWindowFactory factory) {
  return busbroker::Process().windowFactory.exchange(factory);
}
