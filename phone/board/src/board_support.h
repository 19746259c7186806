// What the command sources of the baseband library share: codes, the
// function names of their reports, the answer copy and the checks of reals.
#pragma once

#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dutskeleton/skeleton.h"

namespace handsetboard::boardsupport {

inline constexpr int kOk = 0;
inline constexpr int kBadArgument = 200;
inline constexpr int kBadAnswer = 300;

// The function name under which a method stores and reports.
#define FN(name) ("CudDutMethods::" name)

// Copies at most `limit` characters of `text` and a terminator.
inline void CopyCut(char* buffer, size_t room, const char* text) {
  if (!buffer || room == 0) return;
  dutskeleton::CopyCut(buffer, room - 1, text);
}

// The payload of a get command into the caller's answer text: at most n - 1
// characters and a terminator, the rest up to n filled with terminators.
// Nothing for a null text or n of 0 or less.
inline void CopyPayload(const char* payload, char* answer, int n) {
  if (!answer || n <= 0) return;
  const size_t room = static_cast<size_t>(n);
  size_t length = 0;
  while (length + 1 < room && payload[length] != '\0') ++length;
  std::memcpy(answer, payload, length);
  std::memset(answer + length, 0, room - length);
}

// The first comma-separated field of a payload.
inline std::string FirstField(const char* payload) {
  const char* comma = std::strchr(payload, ',');
  return comma ? std::string(payload, static_cast<size_t>(comma - payload)) : std::string(payload);
}

// A command formatted into `room` characters; false when it did not fit.
inline bool Format(char* command, size_t room, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline bool Format(char* command, size_t room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(command, room, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < room;
}

// A real that becomes a 32-bit integer: finite and inside the range.
inline bool FitsInt(double value) { return std::isfinite(value) && value > INT_MIN - 1.0 && value < INT_MAX + 1.0; }

// A command text for the reports: without its line end.
inline std::string Shown(const char* command) {
  std::string text(command ? command : "");
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

inline void Put(int* out, int value) {
  if (out) *out = value;
}

// The integer at the start of a text with the base from its prefix.
inline int LeadingInteger(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

}  // namespace handsetboard::boardsupport
