// What threegverify's exports share: the client checks, verbose lines, waits,
// the result packing and the parallel step beside the export's own work.
#pragma once

#include <climits>
#include <cstring>
#include <memory>
#include <strings.h>

#include "benchplat/clock.h"
#include "module_state.h"
#include "threegverify.h"

namespace threeg::verify {

inline constexpr const char* kNoPhone =
    "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.";
inline constexpr const char* kNoTester =
    "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without errors.";
// A received power that cannot be held as an integer.
inline constexpr int kNoReading = -INT_MAX;

inline bool IsYes(const char* text) { return text != nullptr && strcasecmp(text, "YES") == 0; }

inline CDutInterface& RequirePhone(const char* exportName) {
  if (!State().phone) moduleframe::Fail(kNoPhone, exportName, kCodeBadInput);
  return *State().phone;
}

inline C3gppMobileTester& RequireTester(const char* exportName) {
  if (!State().tester) moduleframe::Fail(kNoTester, exportName, kCodeBadInput);
  return *State().tester;
}

inline void Verbose(UtmLogCallback log, const char* line) {
  if (State().verbose) moduleframe::Message(log, line);
}
template <typename... A>
void VerboseFormat(UtmLogCallback log, const char* format, A... args) {
  if (State().verbose) moduleframe::MessageFormat(log, format, args...);
}

// The downlink UARFCN of an uplink one; a channel in no band fails.
inline int DownlinkOf(int uplink, const char* exportName) {
  const int downlink = UplinkToDownlinkUarfcn(uplink);
  if (downlink == kNoUplinkBand) {
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kCodeBadArgument, exportName,
                                                           "The uplink channel %d lies in no band.", uplink));
  }
  return downlink;
}

// floor(p + 0.5), or kNoReading when that is no int.
inline int RoundedPower(double p) {
  int value = kNoReading;
  return RoundToInt(p, &value) ? value : kNoReading;
}

// Waits `ms` milliseconds; none for 0 or less.
inline void Wait(int ms) {
  if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
}

// Runs `restore` with the failure stored by this thread kept for the report.
template <typename Restore>
void KeepingFailure(Restore&& restore) {
  char message[moduleframe::kReportSize] = {}, function[moduleframe::kReportSize] = {};
  moduleframe::TakeThreadError(message, sizeof message, function, sizeof function);
  restore();
  moduleframe::StoreThreadError(message, function);
}

// Keeps the failure stored by this thread while a worker is joined, so the
// failure that ended the export is the one reported.
inline int FinishKeepingFailure(const std::shared_ptr<ParallelStepRecord>& record, int code, const char* exportName) {
  if (code == 0) return ParallelStep::Finish(record, exportName);
  KeepingFailure([&] { ParallelStep::Finish(record, exportName); });
  return code;
}

// Runs `step` (which returns a code and does not raise) while the record's
// worker runs, joins the worker and raises the first failure.
template <typename Step>
void AlongsideWorker(const std::shared_ptr<ParallelStepRecord>& record, C3gppMobileTester& tester,
                     CDutInterface& phone, const char* exportName, Step&& step) {
  ParallelStep::Start(record, &tester, &phone);
  int code = 0;
  try {
    code = step();
  } catch (...) {
    code = moduleframe::StoreThreadErrorCode("An unexpected error has occurred.", exportName,
                                             kCodeUnexpected);
  }
  moduleframe::Raise(FinishKeepingFailure(record, code, exportName));
}

// Switches the phone's power-control run off on a failure path, keeping
// the failure's text for the report.
inline void PowerControlOff(CDutInterface& phone) {
  KeepingFailure([&] { phone.uddutSetPIARunTPC(0, 0); });  // the result is not read
}

// Runs the calls in order and returns the first non-zero result.
template <typename... Calls>
int InOrder(Calls&&... calls) {
  int code = 0;
  ((code == 0 ? (code = calls()) : 0), ...);
  return code;
}

// Empties the packed words of an out-data (IntegrityCodes,
// RefLevelAdjustments, LastWord) before its results are added.
template <class Outdata>
void ClearPackedResults(Outdata& out) {
  std::memset(out.IntegrityCodes, 0, sizeof out.IntegrityCodes);
  std::memset(out.RefLevelAdjustments, 0, sizeof out.RefLevelAdjustments);
  out.LastWord = 0;
}

// Adds `value` as result `n` to its packed word: one decimal digit per
// result, eight per word, the first in the units digit; a negative value is
// kept as 5, one above 9 as 9. `lastWord` receives the word's index.
inline void PackResult(int* words, int n, int value, int* lastWord) {
  const int word = n / 8;
  const int digit = value < 0 ? 5 : (value > 9 ? 9 : value);
  int scale = 1;
  for (int i = word * 8; i < n; ++i) scale *= 10;
  words[word] += digit * scale;
  *lastWord = word;
}

}  // namespace threeg::verify
