// What the stand-ins that serve ttys share: the log of the calls they took,
// the bus server's serial defaults, and a receive that ends by the
// end-of-string mode.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "benchplat/serial.h"

namespace standin {

// The bus server's serial defaults, so that the phone sees the same line
// behaviour on every route.
inline constexpr plat::SerialTimeouts kDefaultTimeouts{20, 1, 200, 1, 200};

// The calls a stand-in took, one line each, for the tests to read back.
class CallLog {
 public:
  static constexpr size_t kMaxLines = 4096;  // lines kept; the oldest go first

  [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(mutex_);
    if (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.emplace_back(line);
  }

  // The lines, each ending in '\n', into `buffer` (cut to fit, always ended
  // by '\0' when there is room); returns the length of the whole text.
  int Copy(char* buffer, int size) const {
    std::string text;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (const std::string& line : lines_) {
        text += line;
        text += '\n';
      }
    }
    if (buffer && size > 0) {
      const size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
      std::memcpy(buffer, text.data(), count);
      buffer[count] = '\0';
    }
    return static_cast<int>(text.size());
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Receives into `buffer` (room for *length - 1 bytes and the '\0'; the caller
// has checked that there is some) by the end-of-string mode: 0, what one read
// gives; 1, byte by byte up to and with `eosChar`; 2, the same without the
// '\r' bytes. `readSome(into, room, got)` is one read; it returns `ok` or an
// error code, and on an error nothing counts as received. Sets *length to the
// bytes received and returns what the last read returned.
template <typename ReadSome>
int ReceiveByEos(char* buffer, int* length, int eosMode, unsigned char eosChar, int ok, ReadSome&& readSome) {
  const size_t room = static_cast<size_t>(*length) - 1;
  size_t count = 0;
  int result = ok;
  if (eosMode == 0) {
    result = readSome(buffer, room, count);
  } else {
    while (count < room) {
      char byte = 0;
      size_t got = 0;
      result = readSome(&byte, 1, got);
      if (result != ok || got == 0) break;
      const bool end = static_cast<unsigned char>(byte) == eosChar;
      if (!(eosMode == 2 && byte == '\r')) buffer[count++] = byte;
      if (end) break;
    }
  }
  if (result != ok) count = 0;
  buffer[count] = '\0';
  *length = static_cast<int>(count);
  return result;
}

}  // namespace standin
