// Error reports of the telephone server, and the rule that no operator box is
// asked for while one of the server's locks is held.
//
// A report goes to an error mode: null reports nothing, the value -1 asks the
// operator (a topmost, task-modal error box through the platform's prompt
// sink), any other value is a function called with (text, caption) on the
// reporting thread. Reports made while the reporting thread holds a server
// lock (the process-wide list lock, a phone object's lock) are kept in that
// thread's queue and delivered, in order, as soon as it has left its last
// server lock: a box that waits for the operator then never keeps the other
// positions' threads waiting on a lock, and a callback never runs inside one.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "busbroker.h"

namespace handsetlink {

inline constexpr intptr_t kErrorModeMessageBox = -1;
inline constexpr size_t kReportRoom = 10240;  // characters of a formatted report, NUL included

inline bool IsMessageBoxMode(ErrorMessageCallback mode) {
  return reinterpret_cast<intptr_t>(mode) == kErrorModeMessageBox;
}

// printf rules, cut to `room` - 1 characters.
std::string FormatV(size_t room, const char* format, va_list args);
std::string Format(size_t room, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The box flags of an ordinary report.
uint32_t ErrorBoxType();

// Delivers (or queues, see above) one report.
void Deliver(ErrorMessageCallback mode, std::string text, std::string caption, uint32_t boxType = ErrorBoxType());

// The error mode to hand to a layer below (the bus server, an adapter
// library) that would ask the operator itself: -1 becomes a function that
// delivers a box through Deliver, so the box waits for the server's locks too.
// Other values are handed on unchanged.
ErrorMessageCallback LowerErrorMode(ErrorMessageCallback mode);

void EnterHold();
bool LeaveHold();  // true when the thread holds no server lock any more
void FlushHeldReports() noexcept;

// Holds a server lock for its lifetime and marks the thread as holding one;
// the reports queued meanwhile are delivered after the outermost hold ends.
template <class Lock>
class ReportingLock {
 public:
  explicit ReportingLock(Lock& lock) : lock_(lock) {
    lock_.lock();
    EnterHold();
  }
  ~ReportingLock() {
    const bool outermost = LeaveHold();
    lock_.unlock();
    if (outermost) FlushHeldReports();
  }
  ReportingLock(const ReportingLock&) = delete;
  ReportingLock& operator=(const ReportingLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace handsetlink
