// The test tree's stand-in for the common test module: a shared library with
// the sharedsteps exports that the station binds, one record per DUT number,
// shared by every position like the real module. Tests script failures and
// count calls through the control exports below.
#pragma once

#include "benchplat/api.h"

extern "C" {
// Forgets every count and scripted failure.
BENCHDESK_EXPORT void fakeReset();
// The next `count` calls of the export for the DUT fail with `code`: the
// error callback gets (1020, code, export name, text) and ErrorText the text.
BENCHDESK_EXPORT void fakeFailNext(const char* exportName, int dutNo, int count, int code);
// Calls of the export for the DUT so far.
BENCHDESK_EXPORT int fakeCalls(const char* exportName, int dutNo);
}

// What utmStartDutCtsOn reports as the phone's start time (ms).
inline constexpr int kFakeStartTimeMs = 1234;
