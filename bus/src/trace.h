// Trace lines of the bus server. Nothing is written while no trace window
// exists; the window itself writes nothing while it is hidden. The callers
// check the instrument's switches.
#pragma once

#include "busdevice.h"

namespace busbroker {

bool TraceWindowExists();
// One text line: printf rules, at most 10,240 characters.
void TraceText(const char* instrument, const char* operation, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void TraceData(const char* instrument, const char* operation, const void* data, int length, int viewFormat);

}  // namespace busbroker
