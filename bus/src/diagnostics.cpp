#include "diagnostics.h"

#include <cstdio>
#include <vector>

#include "benchplat/eventlog.h"
#include "benchplat/prompts.h"

namespace busbroker {

namespace {
constexpr size_t kEventTextMax = 10000;
}

std::string FormatV(size_t maxChars, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return {};
  size_t size = static_cast<size_t>(needed) < maxChars ? static_cast<size_t>(needed) : maxChars;
  std::vector<char> text(size + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), size);
}

std::string Format(size_t maxChars, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(maxChars, format, args);
  va_end(args);
  return text;
}

void EventLogWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(kEventTextMax, format, args);
  va_end(args);
  plat::ReportEvent(kEventSource, plat::EventType::Warning, 0, text);
}

void EventLogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(kEventTextMax, format, args);
  va_end(args);
  plat::ReportEvent(kEventSource, plat::EventType::Information, 0, text);
}

void CriticalErrorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(kEventTextMax, format, args);
  va_end(args);
  plat::MessageBox(text, "CRITICAL ERROR in busbroker.dll", plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal |
                                                              plat::kMbTopmost);
  plat::ReportEvent(kEventSource, plat::EventType::Warning, 0, text);
}

}  // namespace busbroker
