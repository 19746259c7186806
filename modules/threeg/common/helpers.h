// The WCDMA modules' channel arithmetic, statistics, tester helpers and the
// parallel step. One source for both modules: each module copy carries its
// own tester type and its own pending worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dut_interface.h"
#include "tester_client.h"

namespace threeg {

// Codes of the modules.
inline constexpr int kCodeUnexpected = 2000;
inline constexpr int kCodeTimeout = 2040;  // threegtrim's code of a failed wait
inline constexpr int kCodeBadArgument = 2050;
inline constexpr int kCodeBadInput = 2060;  // also: a missing object

// Results of a channel in no band.
inline constexpr int kNoUplinkBand = -990;
inline constexpr int kNoDownlinkBand = -991;
inline constexpr double kNoDownlinkFrequency = -992;
inline constexpr double kNoUplinkFrequency = -993;

int UplinkToDownlinkUarfcn(int uplink);
int DownlinkToUplinkUarfcn(int downlink);
double DownlinkUarfcnToHz(int downlink);
double UplinkUarfcnToHz(int uplink);

// Statistics over `count` values (0 allowed).
double MinOfDoubles(const double* values, int count);  // empty: DBL_MAX
double MaxOfDoubles(const double* values, int count);  // empty: -DBL_MAX
double MaxAbsOfDoubles(const double* values, int count);  // with its sign; first wins a tie; empty: 0
double MeanOfDoubles(const double* values, int count);
double MeanOfInts(const int* values, int count);
double StdDevOfDoubles(const double* values, int count);  // sample deviation; fewer than 2: 0
double StdDevOfInts(const int* values, int count);
int MinOfInts(const int* values, int count);  // empty: INT_MAX
int MaxOfInts(const int* values, int count);  // empty: INT_MIN
int CompareDoublesAscending(const double* a, const double* b);
// floor(x + 0.5) into `out`; false (out untouched) when x is not finite or
// the result lies outside int: the caller decides the failure.
bool RoundToInt(double x, int* out);

// The identified tester family.
enum TesterType { kTesterUnknown = 0, kTesterAgilent5515 = 1, kTesterCmu200 = 2, kTesterAnritsu = 3 };
struct TesterTypeHolder {
  int type = kTesterUnknown;
};
// "AGE5515" -> 1, "CMU200" -> 2, "MT88" -> 3 (tested in this order), else 0.
int TesterTypeFromText(const char* text);

// The tester's code of a DTCH data pattern: "ZERO", "ONE", "PN9", "PN15",
// "ECHO", "NO_DATA" (any case) give 110..115; any other name (or none) 0.
int DataPatternCode(const char* name);
// "ZERO", "ONE", "PN9", "PN15", "ECHO", "NO_DATA" (any case) to the tester.
int SetDataPatternMobileTester(C3gppMobileTester& tester, const char* name);

// Measures with the tester's expected level moved by 5 dB while the tester
// reads under (lower) or over (raise) range, at most `maxChanges` times.
// `integrity` is the last reading's code.
int PowerMeasurementWithAdaptiveRefLvl(C3gppMobileTester& tester, int filterType, double expectedLevel,
                                       bool mayLower, bool mayRaise, int maxChanges, double* power,
                                       int* integrity, int* changes);

// --- the parallel step ------------------------------------------------------

// The work of one parallel step; each module fills the fields its form reads.
struct ParallelStepRecord {
  enum class Form { Verify, Trim };
  Form form = Form::Verify;
  int operation = 0;             // 0..3
  int firstChannel = 0;          // verify: uplink UARFCN of op 0, channel of op 2
  int secondChannel = 0;         // verify: second set-channel argument of op 0
  double downlinkLevel = 0;      // verify op 3 (dBm)
  int downlinkUarfcn = 0;        // verify op 3
  int uplinkUarfcn = 0;          // trim ops 0 and 3
  double expectedLevel = 0;      // op 0 (dBm)
  double slotExpectedLevel = 0;  // trim op 3 (dBm)
  int powerSenseArgument = 0;    // ops 1 (and trim 2)
  int adcResult = 0;             // written by ops 1 (and trim 2)
  int delayMs = 0;               // verify op 1
  int slots = 0;                 // trim op 3
  double slotParameter2 = 0;     // trim op 3 (s)
  double slotParameter3 = 0;     // trim op 3 (s)
  double triggerParameter = 0;   // trim op 3
  int result = 0;                // 0, or the failed call's code
  // The store entry the worker took before it ended ("" when none).
  std::string workerError;
};

// One operation of the record, on the calling thread (the parallel step's
// worker runs the same). Always 0; the outcome is the record's result.
int RunParallelStep(ParallelStepRecord* record, C3gppMobileTester* tester, CDutInterface* phone);

// The module copy's worker of a parallel step. The record is owned by the
// caller and the worker together; the worker of a step whose wait timed out
// stays pending until WaitPending (the copy's next export, a clean-up).
class ParallelStep {
 public:
  static constexpr uint32_t kJoinMs = 5000;
  // Starts the worker on `record`.
  static void Start(std::shared_ptr<ParallelStepRecord> record, C3gppMobileTester* tester, CDutInterface* phone);
  // Waits up to 5000 ms and checks the outcome: 0, or the code after the
  // failure's text (with the worker's own entry after a line feed) was stored
  // under `function`.
  static int Finish(const std::shared_ptr<ParallelStepRecord>& record, const char* function);
  // Waits for a worker left pending by a timed-out step.
  static void WaitPending();
};

}  // namespace threeg
