/*
 * Parts a handle from its shared tester object, which dies with its last reference, and sends the
 * handle's own failures to its callback.
 */
#include "handles.h"

#include <driverframe/parse.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace cellprobe2 {

void CHandle::Release(const char* failure) {
  try {
    std::lock_guard<plat::CriticalSection> guard(LibraryLock());
    Unbind();
  } catch (...) {
    try {
      ReportInterfaceError(0, "%s", failure);
    } catch (...) {
    }
  }
}

void CHandle::Unbind(bool listed) {
  CBaseGsmMobileTester* object = state_.object;
  // Cleared first, so a repeated Unbind returns at once and cannot drop a second reference.
  state_.object = nullptr;
  if (!object) return;
  if (policy_.generatorHandle)
    object->RemoveErrorMessageCallback(this);
  else
    object->RegisterErrorMessageCallback(this, nullptr);
  // Under the library lock: a count left means other handles hold it.
  if (listed && Objects().Remove(object) != 0) return;
  delete object;
}

int CHandle::ReportInterfaceError(int code, const char* format, ...) {
  // Without a callback the text is not even formatted; the code still reaches the caller.
  if (!state_.callback) return code;
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  driverframe::ReportThrough(state_.callback, text, policy_.caption);
  return code;
}

}  // namespace cellprobe2
