// Diagnostics shared by every part of the bus server: event-log entries under
// the source "busbroker" (event id 0, category 0) and the critical message box.
// The format is always a constant of the library; outside text goes in through
// the arguments, never as a format.
#pragma once

#include <cstdarg>
#include <string>

namespace busbroker {

inline constexpr const char* kEventSource = "busbroker";

// printf rules, cut at about 10,000 characters.
void EventLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void EventLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows the text in a box captioned "CRITICAL ERROR in busbroker.dll"
// (topmost, task-modal, error icon), then writes it as an event-log warning.
// Never called while a lock that other threads need is held.
void CriticalErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf into a string of at most maxChars characters.
std::string FormatV(size_t maxChars, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
std::string Format(size_t maxChars, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace busbroker
