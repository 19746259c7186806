// The probe module of the frame's tests: a test module whose exports show
// each path of the frame. Built three times: with its own maps ("probe.dll"),
// with maps installed by its utmSetup ("probeboard"), and with the WCDMA
// modules' policy ("probe3g.dll").
#pragma once

#include "utm.h"

struct ProbeIndata {
  int Code;              // 0: an exception without a code; -1: success
  const char* Message;   // stored for the thread before the failure
  const char* Function;  // the name it is stored under (null: the export's)
};

extern "C" {
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);
// Logs "body" and succeeds.
BENCHDESK_EXPORT int utmProbePass(void* indata, void* outdata, SystemParams* params);
// As ProbeIndata says; a failure is raised through the status word.
BENCHDESK_EXPORT int utmProbeFail(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmProbeNotBuilt(void* indata, void* outdata, SystemParams* params);
// Sends Message as a log line, once as a text and once formatted.
BENCHDESK_EXPORT int utmProbeLog(void* indata, void* outdata, SystemParams* params);
// Test hooks.
BENCHDESK_EXPORT void ProbeVersionReadFails(int fails);
BENCHDESK_EXPORT void ProbeVersionKeyMissing(int missing);
// The store entry handed to a tester driver.
BENCHDESK_EXPORT void ProbeStoreTesterError(const char* text, const char* caption);
// The store as the module hands it to libraries: (text, caption).
BENCHDESK_EXPORT void ProbeStoreError(const char* text, const char* caption);
// The calling thread's entry as GetThreadErrorText gives it (the entry is taken).
BENCHDESK_EXPORT void ProbeTakeErrorText(char* out, int capacity);
}
