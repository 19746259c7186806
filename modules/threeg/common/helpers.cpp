#include "helpers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <mutex>
#include <strings.h>

#include "benchplat/clock.h"
#include "benchplat/threads.h"
#include "moduleframe/frame.h"

namespace threeg {

namespace {

struct BandRow {
  int uplinkFirst, uplinkLast, difference;
  double uplinkOffsetMHz, downlinkOffsetMHz;
};
// Inclusive uplink ranges; the downlink range of a row is the uplink range
// plus its difference.
constexpr BandRow kBands[] = {
    {9602, 9898, 950, 0, 0},          {9252, 9548, 400, 0, 0},          {2, 297, 400, 1850.1, 1850.1},
    {927, 1298, 225, 1525, 1575},     {1302, 1523, 225, 1450, 1805},    {1652, 1872, 225, 1380.1, 1735.1},
    {4122, 4243, 225, 0, 0},          {772, 872, 225, 670.1, 670.1},    {2002, 2348, 225, 2100, 2175},
    {2352, 2697, 225, 2030.1, 2105.1}, {2702, 2873, 225, 340, 340},     {8752, 8922, 475, 0, 0},
    {2877, 3173, 225, 1135, 1490},    {3177, 3472, 225, 1075.1, 1430.1}, {3477, 3597, 225, 733, 736},
    {3602, 3688, 225, -22, -37},      {3692, 3777, 225, -39.9, -54.9},  {3782, 3828, 225, 21, -55},
    {3832, 3877, 225, 11.1, -64.9},   {3882, 3928, 225, 12, -63},       {3932, 3977, 225, 2.1, -72.9},
};

const BandRow* UplinkRow(int uplink) {
  for (const BandRow& row : kBands)
    if (uplink >= row.uplinkFirst && uplink <= row.uplinkLast) return &row;
  return nullptr;
}
const BandRow* DownlinkRow(int downlink) {
  for (const BandRow& row : kBands)
    if (downlink >= row.uplinkFirst + row.difference && downlink <= row.uplinkLast + row.difference) return &row;
  return nullptr;
}

template <typename T>
double Mean(const T* values, int count) {
  if (values == nullptr || count < 1) return 0;
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += values[i];
  return sum / count;
}

// Two passes: the mean first, then the squares of the differences, so that
// equal values give exactly 0.
template <typename T>
double StdDev(const T* values, int count) {
  if (values == nullptr || count < 2) return 0;
  const double mean = Mean(values, count);
  double squares = 0;
  for (int i = 0; i < count; ++i) squares += (values[i] - mean) * (values[i] - mean);
  return std::sqrt(squares / (count - 1));
}

}  // namespace

int UplinkToDownlinkUarfcn(int uplink) {
  const BandRow* row = UplinkRow(uplink);
  return row ? uplink + row->difference : kNoUplinkBand;
}

int DownlinkToUplinkUarfcn(int downlink) {
  const BandRow* row = DownlinkRow(downlink);
  return row ? downlink - row->difference : kNoDownlinkBand;
}

double DownlinkUarfcnToHz(int downlink) {
  const BandRow* row = DownlinkRow(downlink);
  return row ? (downlink / 5.0 + row->downlinkOffsetMHz) * 1e6 : kNoDownlinkFrequency;
}

double UplinkUarfcnToHz(int uplink) {
  const BandRow* row = UplinkRow(uplink);
  return row ? (uplink / 5.0 + row->uplinkOffsetMHz) * 1e6 : kNoUplinkFrequency;
}

double MinOfDoubles(const double* values, int count) {
  double least = DBL_MAX;
  for (int i = 0; values && i < count; ++i) least = std::min(least, values[i]);
  return least;
}
double MaxOfDoubles(const double* values, int count) {
  double most = -DBL_MAX;
  for (int i = 0; values && i < count; ++i) most = std::max(most, values[i]);
  return most;
}
double MaxAbsOfDoubles(const double* values, int count) {
  double found = 0;
  for (int i = 0; values && i < count; ++i)
    if (i == 0 || std::fabs(values[i]) > std::fabs(found)) found = values[i];
  return found;
}
double MeanOfDoubles(const double* values, int count) { return Mean(values, count); }
double MeanOfInts(const int* values, int count) { return Mean(values, count); }
double StdDevOfDoubles(const double* values, int count) { return StdDev(values, count); }
double StdDevOfInts(const int* values, int count) { return StdDev(values, count); }
int MinOfInts(const int* values, int count) {
  int least = INT_MAX;
  for (int i = 0; values && i < count; ++i) least = std::min(least, values[i]);
  return least;
}
int MaxOfInts(const int* values, int count) {
  int most = INT_MIN;
  for (int i = 0; values && i < count; ++i) most = std::max(most, values[i]);
  return most;
}
int CompareDoublesAscending(const double* a, const double* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

bool RoundToInt(double x, int* out) {
  if (!std::isfinite(x)) return false;
  const double rounded = std::floor(x + 0.5);
  if (rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX)) return false;
  if (out) *out = static_cast<int>(rounded);
  return true;
}

int TesterTypeFromText(const char* text) {
  if (text == nullptr) return kTesterUnknown;
  const std::string_view type(text);
  if (type.find("AGE5515") != std::string_view::npos) return kTesterAgilent5515;
  if (type.find("CMU200") != std::string_view::npos) return kTesterCmu200;
  if (type.find("MT88") != std::string_view::npos) return kTesterAnritsu;
  return kTesterUnknown;
}

int DataPatternCode(const char* name) {
  static constexpr struct {
    const char* name;
    int pattern;
  } kPatterns[] = {{"ZERO", 110}, {"ONE", 111}, {"PN9", 112}, {"PN15", 113}, {"ECHO", 114}, {"NO_DATA", 115}};
  for (const auto& entry : kPatterns)
    if (name && strcasecmp(name, entry.name) == 0) return entry.pattern;
  return 0;
}

int SetDataPatternMobileTester(C3gppMobileTester& tester, const char* name) {
  if (const int pattern = DataPatternCode(name); pattern != 0) return tester.SetDataPattern(pattern);
  return moduleframe::StoreThreadErrorCode("Invalid inparameter value set to indata label DtchPattern.",
                                           "SetDataPatternMobileTester", kCodeBadInput);
}

int PowerMeasurementWithAdaptiveRefLvl(C3gppMobileTester& tester, int filterType, double expectedLevel,
                                       bool mayLower, bool mayRaise, int maxChanges, double* power,
                                       int* integrity, int* changes) {
  static constexpr const char* kFunction = "PowerMeasurementWithAdaptiveRefLvl";
  if (filterType != 0 && filterType != 1)
    return moduleframe::StoreThreadErrorCode("Invalid inparameter value set to indata variable eFilterType.",
                                             kFunction, kCodeBadInput);
  try {
    const int measurement = filterType == 0 ? imFILTER_POWER : imBROAD_BAND_POWER;
    const bool adapt = (mayLower || mayRaise) && maxChanges >= 1;
    double level = expectedLevel, reading = 0;
    int code = 0, made = 0;
    auto measure = [&]() -> int {
      if (const int r = tester.SetExpectedPowerLevel(level); r != 0) return r;
      if (const int r = tester.StartMeasurement(measurement); r != 0) return r;
      if (const int r = tester.WaitForMeasurementComplete(measurement); r != 0) return r;
      return filterType == 0 ? tester.GetMeasuredFilterPower2(&reading, &code)
                             : tester.GetMeasuredBroadBandPower2(&reading, &code);
    };
    for (;;) {
      if (const int r = measure(); r != 0) return r;
      if (!adapt || code == 0 || made >= maxChanges) break;
      if (code == imUNDER_RANGE_ERROR && mayLower) {
        level -= 5;
      } else if (code == imOVER_RANGE_ERROR && mayRaise) {
        level += 5;
      } else {
        break;
      }
      ++made;
    }
    if (power) *power = reading;
    if (integrity) *integrity = code;
    if (changes) *changes = made;
    return 0;
  } catch (...) {
    return moduleframe::StoreThreadErrorCode("An unexpected error has occurred.", kFunction, kCodeUnexpected);
  }
}

// --- the parallel step ------------------------------------------------------

namespace {

int Operation(ParallelStepRecord& r, C3gppMobileTester* tester, CDutInterface* phone) {
  const bool onTester = (r.operation == 0 || r.operation == 3);
  if ((onTester && tester == nullptr) || (!onTester && phone == nullptr))
    return moduleframe::StoreThreadErrorCode("Called without a wrapper object", "RunParallelStep", kCodeBadInput);
  const bool verify = r.form == ParallelStepRecord::Form::Verify;
  int code = 0;
  auto step = [&code](int result) {
    if (code == 0) code = result;
    return code == 0;
  };
  switch (r.operation) {
    case 0:
      step(tester->SetInstrumentMode(1301)) &&
          step(verify ? tester->SetChannel(r.firstChannel, r.secondChannel)
                      : tester->SetChannel(UplinkToDownlinkUarfcn(r.uplinkUarfcn), r.uplinkUarfcn)) &&
          step(tester->SetExpectedPowerLevel(r.expectedLevel));
      return code;
    case 1:
    case 2:
      if (verify && r.operation == 2) return phone->uddutSetRxContinuousMode(r.firstChannel);
      if (verify && r.delayMs > 0) plat::Sleep(static_cast<uint32_t>(r.delayMs));
      return phone->uddutGetPowerSense(r.powerSenseArgument, &r.adcResult);
    case 3:
      if (verify) {
        const double carrier = DownlinkUarfcnToHz(r.downlinkUarfcn);
        if (carrier == kNoDownlinkFrequency)
          return moduleframe::StoreThreadErrorFormat(kCodeBadArgument, "RunParallelStep",
                                                     "The downlink channel %d lies in no band.", r.downlinkUarfcn);
        step(tester->SetInstrumentMode(1302)) && step(tester->SetGeneratorFrequency(50, carrier + 1000000.0)) &&
            step(tester->SetDownlinkPowerLevel(r.downlinkLevel)) && step(tester->SetDownlinkPowerLevel2(1));
        return code;
      }
      step(tester->SetInstrumentMode(1301)) &&
          step(tester->SetChannel(UplinkToDownlinkUarfcn(r.uplinkUarfcn), r.uplinkUarfcn)) &&
          step(tester->SetExpectedPowerLevel(r.slotExpectedLevel)) &&
          step(tester->SetTrigger(33, 2, r.triggerParameter, 0.0)) &&
          step(tester->SetParameterDouble(2, r.slotParameter2)) &&
          step(tester->SetParameterDouble(3, r.slotParameter3)) &&
          step(tester->SetSlotPowerMeasurementConditions(r.slots));
      return code;
    default:
      return moduleframe::StoreThreadErrorFormat(kCodeBadArgument, "RunParallelStep",
                                                 "Invalid operation %d of the parallel step.", r.operation);
  }
}

// The worker of a step whose wait timed out, until somebody waits for it.
std::mutex g_pendingLock;
std::unique_ptr<plat::Thread> g_pending;
// The worker of the step under way (started, not yet finished).
std::unique_ptr<plat::Thread> g_running;

}  // namespace

int RunParallelStep(ParallelStepRecord* record, C3gppMobileTester* tester, CDutInterface* phone) {
  if (record == nullptr) return 0;
  try {
    record->result = Operation(*record, tester, phone);
  } catch (...) {
    record->result = moduleframe::StoreThreadErrorCode("An unexpected error has occurred.", "RunParallelStep",
                                                       kCodeUnexpected);
  }
  return 0;
}

void ParallelStep::Start(std::shared_ptr<ParallelStepRecord> record, C3gppMobileTester* tester,
                         CDutInterface* phone) {
  WaitPending();
  std::lock_guard<std::mutex> guard(g_pendingLock);
  g_running = std::make_unique<plat::Thread>(
      [record, tester, phone] {
        RunParallelStep(record.get(), tester, phone);
        // The worker's own entry leaves the store with it.
        char message[1024] = {}, function[1024] = {};
        moduleframe::TakeThreadError(message, sizeof message, function, sizeof function);
        if (record->result != 0 && message[0] != '\0') record->workerError = message;
      },
      false, "parallel step");
}

int ParallelStep::Finish(const std::shared_ptr<ParallelStepRecord>& record, const char* function) {
  std::unique_ptr<plat::Thread> worker;
  {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    worker = std::move(g_running);
  }
  const bool verify = record->form == ParallelStepRecord::Form::Verify;
  if (worker == nullptr) {
    return moduleframe::StoreThreadErrorCode(
        verify ? "Error occured when waitForSingleObject" : "Error occurred when waitForSingleObject", function,
        verify ? kCodeUnexpected : kCodeTimeout);
  }
  if (worker->WaitEnded(kJoinMs) != plat::kWaitObject0) {
    // The worker goes on with its own instrument time-outs; the next export
    // and the clean-ups wait for it. It writes only into the shared record.
    std::lock_guard<std::mutex> guard(g_pendingLock);
    g_pending = std::move(worker);
    return moduleframe::StoreThreadErrorCode(
        verify ? "Timeout occured when waitForSingleObject" : "Timeout occurred when waitForSingleObject", function,
        verify ? kCodeUnexpected : kCodeTimeout);
  }
  worker->Join();
  if (record->result != 0) {
    std::string text = verify ? "Exception occured in paralell thread" : "Exception occurred in parallel thread";
    if (!record->workerError.empty()) text += "\n" + record->workerError;
    return moduleframe::StoreThreadErrorCode(text.c_str(), function, kCodeUnexpected);
  }
  return 0;
}

void ParallelStep::WaitPending() {
  std::unique_ptr<plat::Thread> worker;
  {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    worker = std::move(g_pending);
  }
  if (worker) worker->Join();
}

}  // namespace threeg
