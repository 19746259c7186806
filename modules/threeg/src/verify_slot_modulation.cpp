// threegverify's slot modulation accuracy: the tester steps the phone's power
// slot by slot through the caller's range in as many sweeps as its dynamic
// range needs; the sweeps are joined into one table and the analysed segment
// of it gives the statistics.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "verify_support.h"

using namespace threeg;
using namespace threeg::verify;

namespace {

constexpr const char* kName = "utmSlotModulationAccuracy";
constexpr int kSlots = threegverify::kSlotTableSize;
constexpr double kEmpty = -DBL_MAX;  // a slot without data
constexpr int kNoIndex = -INT_MAX;
constexpr int kKindSlotModulation = 2048;
constexpr int kMaxSweeps = 50;

bool Holds(double value) { return value != kEmpty; }

// One sweep's readings, or the joined table.
struct SlotTable {
  double phase[kSlots];
  double evm[kSlots];
  double power[kSlots];
  int highEnd = kNoIndex;
  int lowEnd = kNoIndex;
  int phaseCode = -1, evmCode = -1, powerCode = -1;
  SlotTable() { Clear(); }
  void Clear() {
    std::fill(std::begin(phase), std::end(phase), kEmpty);
    std::fill(std::begin(evm), std::end(evm), kEmpty);
    std::fill(std::begin(power), std::end(power), kEmpty);
    highEnd = lowEnd = kNoIndex;
    phaseCode = evmCode = powerCode = -1;
  }
};

struct SweepPlan {
  int slotsToCover = 0;
  int totalSlots = 0;
  int sweeps = 0;
  int slotsPerSweep = 0;
  int current = 0;  // 1-based
  int startPosition = 0;
  int phasePosition = 0;
  int evmPosition = 0;  // also the power's
  int slotsNow = 0;
  int startLevel = 0;  // dBm
};

bool IsUp(const threegverify::SlotModulationAccuracyIndata& in) { return strcasecmp(in.szUpOrDownSweep, "UP") == 0; }

int Refuse(int code, const char* routine, const char* message) {
  char function[96];
  std::snprintf(function, sizeof function, "CSlotModulationAccuracy::%s", routine);
  return moduleframe::StoreThreadErrorCode(message, function, code);
}

int PhysicalLayerInstrumentSettings(C3gppMobileTester& tester, const threegverify::SlotModulationAccuracyIndata& in) {
  const int pattern = DataPatternCode(in.DtchPattern);
  if (const int code = tester.SetDownlinkPowerLevel(in.TotalInputPower); code != 0) return code;
  if (pattern == 0)
    return Refuse(kCodeBadInput, "PhysicalLayerInstrumentSettings", "Invalid inparameter value set in szDtchPattern.");
  return tester.SetDataPattern(pattern);
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

int CalculateNumberOfSweeps(const threegverify::SlotModulationAccuracyIndata& in, int testerType, SweepPlan& plan,
                            UtmLogCallback log) {
  static constexpr const char* kRoutine = "CalculateNumberOfSweeps";
  const double r = IsUp(in) ? 2 : 0;
  const double slots = std::ceil(in.HighestTransmitPower) + in.AdditionalSlots -
                       std::floor(in.LowestTransmitPower - r - 1);
  // A range that gives no slot (or no number).
  if (!(slots >= 1) || slots > 1e6)
    return Refuse(kCodeBadArgument, kRoutine,
                  "The power range and the number of additional slots give no slots to measure.");
  int range = 0;
  switch (testerType) {
    case kTesterCmu200: range = 15; break;
    case kTesterAgilent5515: range = 18; break;
    case kTesterAnritsu: range = 40; break;
    default: return Refuse(kCodeBadInput, kRoutine, "The instrument is not supported.");
  }
  const char* tooMany =
      "The number of sweeps needed to perform this measurement is too large. Adjust indata parameters.";
  const int n0 = static_cast<int>(slots);
  int s = CeilDiv(n0, range);
  int t = n0 + 3 * s - 3;
  int p = CeilDiv(t, s);
  while (p > range) {
    ++s;
    if (s > kMaxSweeps) return Refuse(kCodeBadInput, kRoutine, tooMany);
    t = n0 + 3 * (s - 1);
    p = CeilDiv(t, s);
  }
  const bool capped = (testerType == kTesterAgilent5515 && p >= 20) || (testerType == kTesterCmu200 && p > 46) ||
                      (testerType == kTesterAnritsu && p > 150);
  if (capped) {
    p = testerType == kTesterAgilent5515 ? 19 : (testerType == kTesterCmu200 ? 46 : 150);
    s = CeilDiv(t, p);
    t = 3 * s + n0 - 3;
  }
  plan.slotsToCover = n0;
  plan.sweeps = s;
  plan.totalSlots = t;
  plan.slotsPerSweep = p;
  const char* rule = "---------------------------------------------";
  moduleframe::Message(log, " ");
  moduleframe::Message(log, rule);
  moduleframe::Message(log, "Sweep data information based on the dynamic range of the signal and the performance of "
                            "the instrument in use:");
  moduleframe::MessageFormat(log, "NumberOfSweepsNeeded: %d", s);
  moduleframe::MessageFormat(log, "TotalNumberOfSlotsToMeasure: %d", t);
  moduleframe::MessageFormat(log, "NumberOfSlotsPerSweep: %d", p);
  moduleframe::Message(log, rule);
  moduleframe::Message(log, " ");
  return 0;
}

int ReadSweep(C3gppMobileTester& tester, int slots, SlotTable& table) {
  return InOrder([&] { return tester.StartMeasurement(kKindSlotModulation); },
                 [&] { return tester.WaitForMeasurementComplete(kKindSlotModulation); },
                 [&] { return tester.GetMeasuredPhaseDiscontinuity2(table.phase, slots - 1, &table.phaseCode); },
                 [&] { return tester.GetMeasuredSlotVectorError2(table.evm, slots, &table.evmCode); },
                 [&] { return tester.GetMeasuredSlotPower2(table.power, slots, &table.powerCode); });
}

// The single sweep of an MT88xx stepping up: from the bottom of power control.
int MeasureModulationAccuracyAnUp(C3gppMobileTester& tester, const threegverify::SlotModulationAccuracyIndata& in,
                                  SlotTable& table) {
  if (const int code = tester.SetTransmissionPowerControl(120, 1, 1); code != 0) return code;
  Wait(in.Delay);
  return InOrder([&] { return tester.SetExpectedPowerLevel(in.HighestTransmitPower); },
                 [&] { return tester.SetSlotModulationMeasurementConditions(95, 135); },
                 [&] { return ReadSweep(tester, 95, table); });
}

int MeasureModulationAccuracy(C3gppMobileTester& tester, const threegverify::SlotModulationAccuracyIndata& in,
                              const SweepPlan& plan, SlotTable& table) {
  const bool up = IsUp(in);
  const int slots = plan.slotsNow;
  int code = 0;
  if (!up && plan.current == 1) {
    if ((code = tester.SetTransmissionPowerControl(121, 1, 1)) != 0) return code;
    Wait(in.Delay);
    code = tester.SetExpectedPowerLevel(in.HighestTransmitPower);
  } else {
    code = InOrder([&] { return tester.SetTransmissionPowerControl(122, 1, 1); },
                   [&] { return tester.SetUplinkPowerLevel(static_cast<double>(plan.startLevel)); });
    if (code != 0) return code;
    Wait(in.Delay);
    code = tester.SetExpectedPowerLevel(static_cast<double>(plan.startLevel));
  }
  return InOrder([&] { return code; },
                 [&] { return tester.SetSlotModulationMeasurementConditions(slots, up ? 135 : 134); },
                 [&] { return ReadSweep(tester, slots, table); });
}

const char* IntegrityName(int code) {
  switch (code) {
    case 2: return "imOVER_RANGE_ERROR";
    case 3: return "imUNDER_RANGE_ERROR";
    case 4: return "imUNABLE_TO_INTERPRET_SIGNAL_ERROR";
    case 5: return "imGENERAL_ERROR";
    default: return "Unknown";
  }
}

// The integrity summary of one sweep: 0 when every reading is clean.
int CheckReportedIntegrity(const SlotTable& table, int sweep, int sweeps, UtmLogCallback log) {
  const struct {
    int code;
    const char* line;
  } reads[] = {{table.phaseCode, "Integrity error reported for: Phase Discontinuity measurement"},
               {table.evmCode, "Integrity error reported for: EVM measurement"},
               {table.powerCode, "Integrity error reported for: Power measurement"}};
  for (int m = 0; m < 3; ++m) {
    if (reads[m].code == 0) continue;
    moduleframe::Message(log, " ");
    moduleframe::MessageFormat(log,
                               "The slot modulation measurement failed. The reported integrity indicator from the "
                               "radio tester is not equal to zero in sweep number: %d / %d",
                               sweep, sweeps);
    moduleframe::Message(log, reads[m].line);
    moduleframe::MessageFormat(log, "Integrity code: %s", IntegrityName(reads[m].code));
    moduleframe::Message(log, " ");
    return reads[m].code + 10 * (m + 1) + 100 * sweep;
  }
  return 0;
}

int StoreDataForOneSweep(const SlotTable& sweep, SweepPlan& plan, SlotTable& joined) {
  static constexpr const char* kRoutine = "StoreDataForOneSweep";
  const int slots = plan.slotsNow;
  if (plan.evmPosition < 0)
    return Refuse(kCodeBadArgument, kRoutine, "No of EVM table stored positions are less than 0");
  if (plan.phasePosition < 0)
    return Refuse(kCodeBadArgument, kRoutine, "No of phase table stored positions are less than 0");
  // The position is read below, so the table's size itself is refused too.
  if (plan.evmPosition >= kSlots)
    return moduleframe::StoreThreadErrorFormat(kCodeBadArgument, "CSlotModulationAccuracy::StoreDataForOneSweep",
                                               "No of EVM table stored positions are greater than max %d", kSlots);
  if (plan.current == 1) {
    if (plan.phasePosition + slots - 1 > kSlots)
      return moduleframe::StoreThreadErrorFormat(
          kCodeBadArgument, "CSlotModulationAccuracy::StoreDataForOneSweep",
          "No of phase table stored pos + number of slots in current sweep -1 are greater than max %d", kSlots);
    std::copy(sweep.phase, sweep.phase + slots - 1, joined.phase);
    std::copy(sweep.evm, sweep.evm + slots, joined.evm);
    std::copy(sweep.power, sweep.power + slots, joined.power);
    plan.phasePosition += slots - 1;
    plan.evmPosition += slots - 1;
    return 0;
  }
  if (slots > kSlots)
    return moduleframe::StoreThreadErrorFormat(kCodeBadArgument, "CSlotModulationAccuracy::StoreDataForOneSweep",
                                               "Number of slots in current sweep are greater than max %d", kSlots);
  // The new sweep joins where its power is nearest the last stored one.
  const double last = joined.power[plan.evmPosition];
  int join = 0;
  for (int j = 1; j < slots; ++j)
    if (std::fabs(sweep.power[j] - last) < std::fabs(sweep.power[join] - last)) join = j;
  int phaseAt = plan.phasePosition, evmAt = plan.evmPosition;
  for (int j = join; j < slots && Holds(sweep.power[j]) && phaseAt < kSlots && evmAt < kSlots; ++j) {
    joined.phase[phaseAt] = sweep.phase[j];
    joined.evm[evmAt] = sweep.evm[j];
    joined.power[evmAt] = sweep.power[j];
    plan.phasePosition = phaseAt++;
    plan.evmPosition = evmAt++;
  }
  return 0;
}

void FindAnalysedRange(const threegverify::SlotModulationAccuracyIndata& in, SlotTable& t) {
  const double* p = t.power;
  if (IsUp(in)) {
    int first = 1;
    while (first < kSlots && !(Holds(p[first]) && p[first] >= in.LowestTransmitPower)) ++first;
    t.lowEnd = first - 1;
    int high = 0;
    for (int i = 1; i < kSlots; ++i)
      if (p[i] > p[high]) high = i;
    while (high > 0 && Holds(p[high - 1]) && p[high] - p[high - 1] < 0.5) --high;
    t.highEnd = high;
    return;
  }
  t.highEnd = 0;
  int low = 0;
  for (int i = 1; i < kSlots; ++i)
    if (Holds(p[i]) && std::fabs(p[i] - in.LowestTransmitPower) < std::fabs(p[low] - in.LowestTransmitPower)) low = i;
  if (p[low] > in.LowestTransmitPower && low + 1 < kSlots && Holds(p[low + 1]) && p[low + 1] < p[low]) ++low;
  while (low > 0 && p[low - 1] - p[low] < 0.5) --low;
  t.lowEnd = low;
}

bool InTable(int index) { return index >= 0 && index < kSlots; }

void Analyse(const threegverify::SlotModulationAccuracyIndata& in, const SlotTable& t,
             threegverify::SlotModulationAccuracyOutdata& out) {
  const bool up = IsUp(in);
  const int from = std::min(t.lowEnd, t.highEnd), to = std::max(t.lowEnd, t.highEnd);
  out.Monotone = -1;
  if (!InTable(from) || !InTable(to)) return;
  // Each step in the sweep direction: up the table for "UP", down it for "DOWN".
  bool monotone = true;
  double largestStep = -DBL_MAX;
  for (int i = from; i < to; ++i) {
    const double step = up ? t.power[i + 1] - t.power[i] : t.power[i] - t.power[i + 1];
    if (!(step > 0)) monotone = false;
    largestStep = std::max(largestStep, step);
  }
  out.Monotone = monotone ? 0 : -1;
  if (from < to) out.MaxPowerStep = largestStep;

  double phaseSum = 0, evmSum = 0;
  int phases = 0, evms = 0;
  bool anyPhase = false;
  double largestPhase = 0, largestEvm = -DBL_MAX;
  for (int i = from; i <= to; ++i) {
    if (Holds(t.phase[i])) {
      anyPhase = anyPhase || t.phase[i] != 0;
      if (std::fabs(t.phase[i]) > std::fabs(largestPhase)) largestPhase = t.phase[i];
      phaseSum += std::fabs(t.phase[i]);
      ++phases;
    }
    if (Holds(t.evm[i])) {
      largestEvm = std::max(largestEvm, t.evm[i]);
      evmSum += t.evm[i];
      ++evms;
    }
  }
  if (anyPhase) {
    out.MaxPhaseDiscontinuity = largestPhase;
    out.MeanPhaseDiscontinuity = phaseSum / phases;
  }
  if (evms > 0) {
    out.MaxEvm = largestEvm;
    out.MeanEvm = evmSum / evms;
  }
  if (Holds(t.power[t.highEnd])) out.HighEndPowerError = t.power[t.highEnd] - in.HighestTransmitPower;
  if (Holds(t.power[t.lowEnd])) out.LowEndPowerError = t.power[t.lowEnd] - in.LowestTransmitPower;
}

void PrintOutMeasureData(const SlotTable& t, UtmLogCallback log) {
  const char* rule = "-----------------------------------------------------------";
  if (!Holds(t.power[0])) {
    moduleframe::Message(log, "No valid measure data. Measurement failed.");
    moduleframe::Message(log, " ");
    return;
  }
  moduleframe::Message(log, " ");
  moduleframe::Message(log, "Phase discont.(deg)\tEVM(pct)\t\tOutput Power(dBm)");
  moduleframe::Message(log, rule);
  for (int i = 0; i < kSlots && Holds(t.power[i]); ++i) {
    if (Holds(t.phase[i]))
      moduleframe::MessageFormat(log, " %.2f\t\t\t%.2f\t\t\t%.2f", t.phase[i], t.evm[i], t.power[i]);
    else
      moduleframe::MessageFormat(log, " \t\t\t%.2f\t\t\t%.2f", t.evm[i], t.power[i]);
  }
  moduleframe::Message(log, rule);
  if (InTable(t.lowEnd) && Holds(t.power[t.lowEnd]))
    moduleframe::MessageFormat(log,
                               "Observe that statistical data reported relates only to the power levels between %.2f "
                               "dBm and maximum output power.",
                               t.power[t.lowEnd]);
  moduleframe::Message(log, " ");
}

}  // namespace

extern "C" {

int utmSlotModulationAccuracy(void* in, void* out, SystemParams* params) {
  if (params) moduleframe::Message(params->LogCallback, "Entering WCDMA Test utmSlotModulationAccuracy method.");
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto& data = *static_cast<const threegverify::SlotModulationAccuracyIndata*>(in);
    auto& result = *static_cast<threegverify::SlotModulationAccuracyOutdata*>(out);
    result = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX, -INT_MAX, -INT_MAX};
    const UtmLogCallback log = params->LogCallback;
    const char* direction = data.szUpOrDownSweep ? data.szUpOrDownSweep : "";
    VerboseFormat(log, "Total input power: %.2f", data.TotalInputPower);
    VerboseFormat(log, "DtchPattern: %s", data.DtchPattern ? data.DtchPattern : "");
    VerboseFormat(log, "LowestTransmitPower: %.2f", data.LowestTransmitPower);
    VerboseFormat(log, "HighestTransmitPower: %.2f", data.HighestTransmitPower);
    VerboseFormat(log, "UpOrDownSweep: %s", direction);
    VerboseFormat(log, "Number of additional slots in measurement: %d", data.AdditionalSlots);

    C3gppMobileTester& tester = RequireTester(kName);
    if (strcasecmp(direction, "UP") != 0 && strcasecmp(direction, "DOWN") != 0)
      moduleframe::Fail("Indata variable Indata->szUpOrDownSweep not correctly set. ", kName, kCodeBadArgument);
    const bool up = IsUp(data);
    const int testerType = State().testerType ? State().testerType->type : kTesterUnknown;
    auto joined = std::make_unique<SlotTable>();
    auto sweep = std::make_unique<SlotTable>();
    SweepPlan plan;

    status = PhysicalLayerInstrumentSettings(tester, data);
    status = CalculateNumberOfSweeps(data, testerType, plan, log);
    if (up && testerType == kTesterAnritsu) {
      if (plan.sweeps > 1)
        moduleframe::Fail("The dynamic range in the instrument (AN88XX) is not sufficient for this measurement. "
                          "Adjust indata parameters or use another radio tester model to proceed.",
                          kName, kCodeBadArgument);
      status = MeasureModulationAccuracyAnUp(tester, data, *joined);
      result.IntegritySummary = CheckReportedIntegrity(*joined, 0, plan.sweeps, log);
      if (result.IntegritySummary != 0) return;
    } else {
      plan.startLevel = up ? static_cast<int>(std::floor(data.LowestTransmitPower)) - 2
                           : static_cast<int>(std::ceil(data.HighestTransmitPower));
      plan.slotsNow = plan.slotsPerSweep;
      for (plan.current = 1; plan.current <= plan.sweeps; ++plan.current) {
        sweep->Clear();
        status = MeasureModulationAccuracy(tester, data, plan, *sweep);
        result.IntegritySummary = CheckReportedIntegrity(*sweep, plan.current, plan.sweeps, log);
        if (result.IntegritySummary != 0) return;
        status = StoreDataForOneSweep(*sweep, plan, *joined);
        // Neighbouring sweeps overlap by 3 slots.
        plan.startLevel += (up ? 1 : -1) * (plan.slotsNow - 3);
        plan.startPosition += plan.slotsNow;
        if (plan.startPosition + plan.slotsNow > plan.totalSlots) plan.slotsNow = plan.totalSlots - plan.startPosition;
      }
    }
    FindAnalysedRange(data, *joined);
    Analyse(data, *joined, result);
    if (State().verbose) PrintOutMeasureData(*joined, log);
  });
}

}  // extern "C"
