// Error reporting shared by the instrument drivers and the phone-side
// libraries: message formatting into the fixed 1024-character form, the
// event-log warning with the result code as event id, and the list of error
// callbacks that the handles of a shared object register.
//
// An error callback is an ErrorMessageCallback (text, caption): null is
// silent, the value -1 asks for a message box, any other value is called on
// the thread that found the error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <busbroker.h>

namespace driverframe {

constexpr size_t kMessageSize = 1024;  // message buffer, terminator included

// printf-style formatting cut to kMessageSize - 1 characters. Texts that come
// from an instrument or a caller are always passed as arguments ("%s"), never
// as the format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Copies at most size - 1 characters of text into buffer and terminates it;
// nothing for a null buffer or a size below 1.
void CopyText(char* buffer, long size, std::string_view text);

// The sentinel -1: a message box instead of a call.
inline bool IsMessageBoxCallback(ErrorMessageCallback callback) {
  return reinterpret_cast<intptr_t>(callback) == -1;
}

// An error box: error icon, task-modal, topmost, no owner. While a
// CDeferredBoxes scope is open on the calling thread the box is kept and shown
// when the scope closes.
void ShowErrorBox(std::string_view text, std::string_view caption);

// Keeps the error boxes of the calling thread until the outermost scope
// closes. An export opens one before it takes its locks, so that no box is
// shown while a lock that another thread needs is held; callbacks are still
// called at once, in order.
class CDeferredBoxes {
 public:
  CDeferredBoxes();
  ~CDeferredBoxes();
  CDeferredBoxes(const CDeferredBoxes&) = delete;
  CDeferredBoxes& operator=(const CDeferredBoxes&) = delete;

 private:
  bool outermost_;
};

// One error through one callback: null does nothing, -1 shows a box, any
// other value is called with (text, caption).
void ReportThrough(ErrorMessageCallback callback, const std::string& text, const std::string& caption);

// A warning entry under the library's event source with the result code as
// event id. Its three strings (thirty blanks, the caption, the message) are
// written one per line.
void WriteEventWarning(std::string_view source, int code, std::string_view caption, std::string_view message);

// The callbacks registered by the handles that share one object. Each owner
// (a handle) has at most one entry, and entries holding the same callback stay
// next to each other.
class CErrorCallbackList {
 public:
  using Owner = const void*;

  // Removes the owner's entry; a non-null callback is then inserted just before
  // the first entry that holds the same callback, or appended.
  void Register(ErrorMessageCallback callback, Owner owner);
  // Calls every callback other than null and -1 with (text, caption), in list
  // order. The calls run on a copy of the list (a callback may register or
  // remove entries), under the list's lock, so that once Register has removed
  // an owner's entry no call of it is still running on another thread.
  // Returns how many entries asked for a message box; the caller shows them
  // after it has released its own locks.
  int CallAll(const std::string& text, const std::string& caption) const;
  // CallAll, then one box per -1 entry.
  void Deliver(const std::string& text, const std::string& caption) const;

  size_t Count() const;
  bool Holds(Owner owner) const;
  void Clear();

 private:
  struct Node {
    ErrorMessageCallback callback;
    Owner owner;
  };
  mutable std::recursive_mutex lock_;
  std::vector<Node> nodes_;
};

}  // namespace driverframe
