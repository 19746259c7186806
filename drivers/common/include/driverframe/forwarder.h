// The body of a driver export that forwards one call to the instrument object
// behind a handle:
//   - a null handle gives 1 at once, with no report (there is no callback to
//     report to);
//   - a handle without object reports `noObject` through the handle (null:
//     no report) and gives 1;
//   - otherwise the call runs on the object and its result is returned;
//   - an exception that escapes is reported as `exception` and gives 7.
// Message boxes asked for on the way are shown once the call has returned
// (CDeferredBoxes), so that none is shown while a lock of the driver is held.
//
// Handle needs Object() (the object or null) and
// ReportInterfaceError(int code, const char* format, ...).
#pragma once

#include "driverframe/error_report.h"

namespace driverframe {

template <class Handle, class Call>
int ForwardToObject(Handle* handle, const char* noObject, const char* exception, Call&& call) {
  if (!handle) return 1;
  CDeferredBoxes boxes;
  try {
    auto* object = handle->Object();
    if (!object) return noObject ? handle->ReportInterfaceError(1, "%s", noObject) : 1;
    return call(*object);
  } catch (...) {
    try {
      return handle->ReportInterfaceError(7, "%s", exception);
    } catch (...) {
      return 7;
    }
  }
}

}  // namespace driverframe
