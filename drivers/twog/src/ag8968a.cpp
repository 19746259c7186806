/*
 * Drives the test application that adds EDGE measurements to the shared CAg8960x bodies, by
 * supplying its own command forms and overriding what differs. Set-up calls send a command only
 * when the cached value differs, and they record the burst counts. StartMeasurement turns those
 * counts into time-outs and starts the requested measurements with one INIT; the result methods
 * then fetch the answers. Where a measurement has a GSM and an EDGE form, Edge() chooses between
 * the base class and the code here. A mode must be selected before triggers, network identity or
 * measurements are set up.
 */
#include "ag8968a.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace cellprobe2 {
namespace {

// One row per instrument mode: its commands in sending order, then its trigger set. Mode 32, the
// EPSK one, uses set 1, which SetTrigger takes as the EDGE set; mode 33 has -1 and so keeps the
// set in force. Modes 30 and 34 switch the operating mode off before the colour codes and select
// the final mode only afterwards, so the order within a row matters.
constexpr CAg8960x::TModeRow kModes[] = {
    {30,
     {"CALL:OPER:MODE OFF", "CALL:CELL:BCCODE 5", "CALL:CELL:NCCODE 1", "CALL:OPER:MODE CALL",
      "RFAN:CONT:POW:AUTO OFF"},
     0},
    {31, {"CALL:OPER:MODE GBTT", "RFAN:CONT:POW:AUTO OFF", "RFAN:CONT:MEAS:FREQ:AUTO OFF"}, 0},
    {32,
     {"CALL:OPER:MODE EBPT", "CALL:MOD:CONT:AUTO OFF", "CALL:MOD:MAN:BURS1 EPSK", "RFAN:CONT:POW:AUTO OFF",
      "RFAN:CONT:MEAS:FREQ:AUTO OFF"},
     1},
    {33, {"CALL:OPER:MODE CW"}, -1},
    {34,
     {"CALL:OPER:MODE OFF", "CALL:CELL:BCCODE 0", "CALL:CELL:NCCODE 0", "CALL:OPER:MODE GBTT",
      "RFAN:CONT:POW:AUTO OFF", "RFAN:CONT:MEAS:FREQ:AUTO OFF"},
     0},
    {35,
     {"CALL:OPER:MODE GBTT", "RFAN:CONT:POW:AUTO OFF", "RFAN:CONT:MEAS:FREQ:AUTO OFF", "SET:TXP:TRIG:SOUR IMM"},
     0},
};

// Sent by Reset after the mode and trigger are set. Statistics are switched off for each of these
// measurements, and the receiver's automatic power control is turned off, so that the level given
// by SetExpectedPowerLevel applies.
constexpr const char* kResetCommands[] = {
    "SET:ORFS:COUN:STAT OFF", "SET:TXP:COUN:STAT OFF",  "SET:ETXP:COUN:STAT OFF",    "SET:PFER:COUN:STAT OFF",
    "SET:EMAC:COUN:STAT OFF", "SET:PVT:COUN:STAT OFF",  "RFAN:CONT:POW:AUTO OFF",    "SET:EDP:INIT:POW:AUTO OFF",
};

// The band names of the channel and hand-over commands, by band index.
constexpr const char* kBandNames[] = {"GSM850", "EGSM", "DCS", "PCS"};

// The caller's buffer must hold kFirmwareLength + 1 characters: longer text is cut at
// kFirmwareLength and the terminator is written behind it. A null buffer means the caller does not
// want the text.
void CopyText(char* out, const std::string& text) {
  if (!out) return;
  const size_t n = std::min(text.size(), kFirmwareLength);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Reads field n, counted from 1, as a whole number. A missing field, the instrument's "no result"
// number, a fraction or a magnitude above 1e6 gives false and leaves *value unchanged. The range
// check comes before the cast because converting a double that does not fit an int is undefined;
// NaN fails the comparison with its own floor.
bool Integer(const std::string& answer, int n, int* value) {
  const double parsed = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  if (parsed == kNoValue || std::fabs(parsed - kNoResult) <= 0.00001 || parsed != std::floor(parsed) ||
      std::fabs(parsed) > 1e6)
    return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Folds both kinds of absence, a missing field and the "no result" number, into kNoValue, so that
// callers have one value to test for.
double Value(const std::string& answer, int n) {
  const double parsed = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  return parsed == kNoValue || std::fabs(parsed - kNoResult) <= 0.00001 ? kNoValue : parsed;
}

}  // namespace

CAg8968A::CAg8968A() {
  // The inherited methods build their commands from forms_, so these assignments change their
  // behaviour without overriding them. With channelNeedsBand false, a channel without a band is
  // not refused, and a burstLimit of 0 removes the upper limit on multi-burst counts.
  forms_.modes = kModes;
  forms_.channel = "CALL:TCH:%s %d";
  forms_.channelNeedsBand = false;
  forms_.timeslot = "CALL:TCH:TSL %d";
  forms_.measureFrequency = "RFAN:MAN:MEAS:FREQ %lf";
  forms_.residualBerTypes = true;
  forms_.burstLimit = 0;
  forms_.modeFailureAsBusError = true;
  // The qualified name makes plain that this class's version runs: during construction a virtual
  // call would not reach a further derived class anyway. It gives the EDGE caches their "unknown"
  // values before the first command.
  CAg8968A::InvalidateCachedState();
}

// Makes each cached setting differ from any real value, so that the next set-up call sends its
// command again. It must follow anything that changes the instrument behind the driver's back,
// such as *RST. iqCount_ and edpBursts_ are not touched: they describe the last set-up, not what
// may be skipped.
void CAg8968A::InvalidateCachedState() {
  CAg8960x::InvalidateCachedState();
  edgeTimeouts_.fill(-DBL_MAX);
  emacCount_ = etxpCount_ = -1;
  expected_ = iqDelay_ = pcalThreshold_ = -DBL_MAX;
  pcalSetUp_ = false;
  iqCountSent_ = -1;
  segmentBursts_.clear();
  segmentGroups_.clear();
  segmentDeviations_.clear();
  segmentPowers_.clear();
}

// ---------------------------------------------------------------------------
// Lifecycle

int CAg8968A::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kMethod = "InitializeWithoutReset";
  InvalidateCachedState();
  AdoptBus(bus);
  // While one table counts as held in the instrument, ApplyChannelLoss sends no per-channel loss
  // pair. Both flags are set before any channel command can go out.
  oneTableInInstrument_ = true;
  tablesEvaluated_ = true;
  SetIdAndType(id, type);
  if (!Bus()) return BusError(7, kMethod);
  // The null callback fits the polled mode: completion is learnt from "*OPC?", and "*SRE 0" below
  // keeps service requests off.
  if (int result = Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this))) return BusError(result, kMethod);
  // No status registers and no cell power: Reset switches it on.
  for (const char* command : {"*CLS", "*SRE 0"})
    if (int code = Command(kMethod, "%s", command)) return code;
  return CheckError();
}

// Brings instrument and caches to one known state. The caches are dropped first, since *RST makes
// them untrue, and cell power comes on last, when band, mode, trigger and counts are in place.
// Failures of the setters called here are reported as code 3 with their own result in the text,
// bus failures of direct commands by Command.
int CAg8968A::Reset() {
  constexpr const char* kMethod = "Reset";
  constexpr const char* kUnexpected = "Unexpected error (%d) in method Reset.";
  InvalidateCachedState();
  oneTableInInstrument_ = true;
  tablesEvaluated_ = true;
  for (const char* command : {"*RST", "SYST:BEEP:STAT OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  // Only the band is set. The -1 items are skipped, which matters here because an identity change
  // would call ReestablishMode before any mode has been selected.
  if (int result = SetNetworkParameters(22, -1, -1, -1, -1)) return ReportError(3, kUnexpected, result);
  // The mode comes ahead of SetTrigger, which returns without sending anything as long as no
  // trigger set is selected; the row of mode 31 selects set 0.
  if (int result = SetInstrumentMode(31)) return ReportError(3, kUnexpected, result);
  // Three seconds become the base time-out. Later starts lengthen it only where their burst count
  // needs more.
  if (int result = SetParameterDouble(0, 3.0)) return ReportError(3, kUnexpected, result);
  if (int result = SetTrigger(90, -DBL_MAX)) return ReportError(3, kUnexpected, result);
  if (int code = Command(kMethod, "CALL:BURS:TYPE TSC0")) return code;
  // This command and the counts below bypass their setters, so the cached values are written by
  // hand once the command has succeeded.
  tsc_ = 100;
  for (const char* command : kResetCommands)
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN:NUMB 1")) return code;
  counts_.switchingSpectrum = 1;
  if (int code = Command(kMethod, "SET:ORFS:MOD:COUN:NUMB 1")) return code;
  counts_.modulationSpectrum = 1;
  if (int code = Command(kMethod, "SET:ETXP:ECP:STATE OFF")) return code;
  // The digital filter type is requested only when the current application names itself E1968A or
  // E1987A; for others the command is left out and Reset carries on.
  std::string model;
  if (int code = Query(kMethod, "SYST:CURR:TA:MODEL?", &model)) return code;
  if (model.find("E1968A") != std::string::npos || model.find("E1987A") != std::string::npos)
    if (int code = Command(kMethod, "SET:ORFS:FILT:TYPE DIG")) return code;
  if (int result = SetParameterInteger(5, 1)) return ReportError(3, kUnexpected, result);
  if (int code = Command(kMethod, "CALL:POW:STAT ON")) return code;
  cellPowerOn_ = true;
  return CheckError();
}

// Finds the reference version by the application name contained in the firmware text, then
// compares numbers: *result is 0 when equal, 1 when the installed one is newer and -1 when older.
// For E1987A, 8.14 gives 0 and 8.20 gives 1. An unknown application returns an error before any
// output is written. Each output pointer may be null.
int CAg8968A::VerifyFirmwareVersion(int* result, char* installed, char* reference) {
  const std::string& application = FirmwareText();
  std::string referenceText;
  double referenceNumber = 0.0;
  if (application.find("E1987A") != std::string::npos) {
    referenceText = "E1987A    A.08.14";
    referenceNumber = 8.14;
  } else if (application.find("E1968A") != std::string::npos) {
    referenceText = "E1968A    A.09.13";
    referenceNumber = 9.13;
  } else {
    return ReportError(2, "Unidentified firmware version has occurred in method VerifyFirmwareVersion.");
  }
  CopyText(installed, application);
  CopyText(reference, referenceText);
  if (result) {
    const double installedNumber = FirmwareNumber();
    *result = std::fabs(installedNumber - referenceNumber) <= 0.00001 ? 0 : installedNumber > referenceNumber ? 1 : -1;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Cell and call

int CAg8968A::ReestablishMode() {
  if (mode_ < 0) return ReportError(2, "Invalid instrument state in method SetInstrumentMode.");
  const int mode = mode_;
  mode_ = -1;  // every command of the mode again, whatever the cache says
  return SetInstrumentMode(mode);
}

// Band codes 21 to 24 map to indices 0 to 3, so 22 selects "EGSM". A negative identity value means
// "leave as it is", but a negative band is refused unless it matches the cached one. Changing any
// identity item needs a mode selected beforehand.
int CAg8968A::SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) {
  constexpr const char* kMethod = "SetNetworkParameters";
  if (!Same(bandCode_, band)) {
    const int index = band >= 21 && band <= 24 ? band - 21 : -1;
    if (index < 0) return ReportError(2, "Invalid network parameter in method SetNetworkParameters.");
    bandIndex_ = index;
    if (int code = Command(kMethod, "CALL:BAND %s", kBandNames[index])) return code;
    bandCode_ = band;
  }
  // Each item carries its cache, its command and the method name for the message if the mode
  // cannot be restored, so that one loop serves all four.
  struct {
    int value;
    int* cache;
    const char* format;
    const char* failedIn;
  } identity[] = {{ncc, &ncc_, "CALL:NCC %d", kMethod},
                  {mnc, &mnc_, "CALL:MNC %d", kMethod},
                  {mcc, &mcc_, "CALL:MCC %d", kMethod},
                  {lac, &lac_, "CALL:LAC %d", "SetInstrumentMode"}};
  for (auto& item : identity) {
    if (item.value < 0 || Same(*item.cache, item.value)) continue;
    // An identity item is changed with the operating mode off, and the whole mode is sent again
    // afterwards. That happens once per changed item: new MCC and MNC values together cost two
    // such rounds, unchanged ones none.
    if (int code = Command(kMethod, "CALL:OPER:MODE OFF")) return code;
    if (int code = Command(kMethod, item.format, item.value)) return code;
    *item.cache = item.value;
    if (int result = ReestablishMode()) return BusError(result, item.failedIn);
  }
  return CheckError();
}

// The level goes to both the burst and the CW setting of the analyzer. It is cached only after
// both succeed, so a failure between them makes the next call send both again.
int CAg8968A::SetExpectedPowerLevel(double power) {
  constexpr const char* kMethod = "SetExpectedPowerLevel";
  if (!Same(expected_, power)) {
    if (int code = Command(kMethod, "RFAN:MAN:POW:BURS1 %lf", power)) return code;
    if (int code = Command(kMethod, "RFAN:CW:EXP:POW %1f", power)) return code;
    expected_ = power;
  }
  return CheckError();
}

// Sets the speech source, then the loop. Only mode 0 sends a loop command; 40, 41 and 42 are
// merely remembered in loopback_, from which StartMeasurement chooses between BERR and FBER.
int CAg8968A::SetLoopbackMode(int mode, int speechSource) {
  constexpr const char* kMethod = "SetLoopbackMode";
  if (!Same(speech_, speechSource)) {
    const char* text = speechSource == 46 ? "ECHO" : speechSource == 47 ? "PRBS15" : nullptr;
    if (!text) return ReportError(2, "Invalid Sequence in method SetLoopbackMode.");
    if (int code = Command(kMethod, "CALL:TCH:DOWN:SPE %s", text)) return code;
    speech_ = speechSource;
  }
  if (mode == 1) return ReportError(2, "ON is not allowed in method SetLoopbackMode.");
  if (mode != 0 && mode != 40 && mode != 41 && mode != 42)
    return ReportError(2, "Invalid loop back mode in method SetLoopbackMode.");
  if (!Same(loopback_, mode)) {
    // The BER set-up selects the loop of 40, 41 and 42.
    if (mode == 0)
      if (int code = Command(kMethod, "CALL:TCH:LOOP OFF")) return code;
    loopback_ = mode;
  }
  return CheckError();
}

// Test mode 52 takes schemes 70 to 73 and sends CS1 to CS4; 53 takes 74 to 82 and sends MCS1 to
// MCS9. Scheme 76, for instance, becomes "MCS3,MCS3". As the two ranges do not overlap, one cached
// scheme is enough for both modes.
int CAg8968A::SetGprsParameters(int testMode, int codingScheme) {
  constexpr const char* kMethod = "SetGprsParameters";
  if (testMode != 52 && testMode != 53) return ReportError(2, "Invalid test mode in method SetGprsParameters.");
  gprsTestMode_ = testMode;
  const bool gprs = testMode == 52;
  if (gprs ? codingScheme < 70 || codingScheme > 73 : codingScheme < 74 || codingScheme > 82)
    return ReportError(2, "Invalid coding scheme in method SetGprsParameters.");
  if (!Same(codingScheme_, codingScheme)) {
    const int code = gprs ? Command(kMethod, "CALL:SET:PDTC:CSCH CS%d", codingScheme - 69)
                          : Command(kMethod, "CALL:SET:PDTC:MCSC MCS%d,MCS%d", codingScheme - 73, codingScheme - 73);
    if (code) return code;
    codingScheme_ = codingScheme;
  }
  return CheckError();
}

// Works on the trigger set of the current mode, and each set has its own cached source. Set 1
// addresses the EDGE measurements ETXP and EMAC, set 0 their counterparts TXP and PFER. Without a
// set the call does nothing. Sources 90 and 97 are the same here and are both cached as 90.
int CAg8968A::SetTrigger(int source, double level) {
  constexpr const char* kMethod = "SetTrigger";
  if (triggerSet_ < 0) return CheckError();
  int& cached = trigger_[static_cast<size_t>(triggerSet_)];
  const bool edge = triggerSet_ == 1;
  if (source == 90 || source == 97) {
    if (!StateTracking() || cached != 90) {
      for (const char* name : {edge ? "ETXP" : "TXP", edge ? "EMAC" : "PFER", "ORFS"})
        if (int code = Command(kMethod, "SET:%s:TRIG:SOUR AUTO", name)) return code;
      // Cached only after the whole loop: if one command fails, the next call repeats them all.
      cached = 90;
    }
  } else if (source == 91) {
    if (!Same(cached, 91)) {
      for (const char* name : {edge ? "ETXP" : "TXP", "PVT", edge ? "EMAC" : "PFER", "ORFS"})
        if (int code = Command(kMethod, "SET:%s:TRIG:SOUR RISE", name)) return code;
      cached = 91;
    }
  } else if (source == 98) {
    if (!Same(cached, 98)) {
      if (int code = Command(kMethod, "SET:PCAL:TRIG:SOUR RISE")) return code;
      cached = 98;
    }
    // -DBL_MAX stands for "no level given" and leaves the threshold alone. The threshold has its
    // own cache, so a new level is sent even if the source is unchanged.
    if (level != -DBL_MAX && !Same(pcalThreshold_, level)) {
      if (int code = Command(kMethod, "SET:PCAL:TRIG:THR %4.1f", -level)) return code;
      pcalThreshold_ = level;
    }
  } else {
    return ReportError(2, "Invalid trigger source in method SetTrigger.");
  }
  return CheckError();
}

int CAg8968A::SetRFAnalyzerFrequency(double frequency) { return AnalyzerFrequency(frequency); }

// ---------------------------------------------------------------------------
// Measurement set-up and start

int CAg8968A::SetModulationMeasurementConditions(int count) {
  if (!Edge()) return CAg8960x::SetModulationMeasurementConditions(count);
  if (!Same(emacCount_, count)) {
    if (int code = Command("SetModulationMeasurementConditions", "SET:EMAC:COUN:SNUM %d", count)) return code;
    emacCount_ = count;
  }
  return CheckError();
}

int CAg8968A::SetPowerMeasurementConditions(int count) {
  if (!Edge()) return CAg8960x::SetPowerMeasurementConditions(count);
  if (!Same(etxpCount_, count)) {
    if (int code = Command("SetPowerMeasurementConditions", "SET:ETXP:COUN:SNUM %d", count)) return code;
    etxpCount_ = count;
  }
  return CheckError();
}

// Only parameter 0, the base time-out in seconds, is handled; others are accepted without effect.
// The base value and the cached time-outs change only after all commands have succeeded, so a bus
// failure leaves the old values in place.
int CAg8968A::SetParameterDouble(int parameter, double value) {
  if (parameter != 0) return CheckError();
  for (const char* name : {"ORFS", "PFER", "PVT", "TXP", "AAUD", "BERR", "FBER", "EMAC", "ETXP", "DPOW", "EDP"})
    if (int code = Command("SetParameter", "SET:%s:TIM:STIM %lf", name, value)) return code;
  timeout_.store(value);
  timeouts_.fill(value);
  edgeTimeouts_.fill(value);
  return CheckError();
}

// Describes an EDGE multi-burst measurement made of segments, each with a burst count, group size,
// deviation and power. The method and the number of segments are sent on each call, the four lists
// only when their text differs from the last one sent. With no segments the arrays are not looked
// at and may be null.
int CAg8968A::SetMultiBurstSegmentMeasurementConditions(int segments, int* bursts, int* groups, double* deviations,
                                                        double* powers) {
  constexpr const char* kMethod = "SetMultiBurstSegmentMeasurementConditions";
  if (int code = Command(kMethod, "SET:EDP:METH BURS")) return code;
  if (int code = Command(kMethod, "SET:EDP:COUN:RSEG %d", segments)) return code;
  if (segments <= 0) return CheckError();
  if (!bursts || !groups || !deviations || !powers)
    return ReportError(2, "Invalid array value(s) in method SetMultiBurstSegmentMeasurementConditions.");
  // One list per setting, " %d," per segment with the last comma removed.
  auto list = [&](const char* head, auto value) {
    std::string text = head;
    for (int k = 0; k < segments; ++k) text += value(k);
    // Burst counts 50 and 100 give "SET:EDP:COUN:NUMB 50, 100". Removing the last character is
    // right only because segments is above 0 here; otherwise it would cut the command name.
    text.pop_back();
    return text;
  };
  const std::string burstText = list("SET:EDP:COUN:NUMB", [&](int k) { return FormatC(" %d,", bursts[k]); });
  const std::string groupText = list("SET:EDP:COUN:GRO:SIZE", [&](int k) { return FormatC(" %d,", groups[k]); });
  const std::string deviationText = list("SET:EDP:EMD", [&](int k) { return FormatC(" %.2lf,", deviations[k]); });
  const std::string powerText = list("SET:EDP:INIT:POW", [&](int k) { return FormatC(" %.2lf,", powers[k]); });
  struct {
    const std::string& text;
    std::string& cache;
  } lists[] = {{burstText, segmentBursts_},
               {groupText, segmentGroups_},
               {deviationText, segmentDeviations_},
               {powerText, segmentPowers_}};
  for (auto& item : lists) {
    // The finished text is compared, so values that round to the same two decimals count as
    // unchanged.
    if (StateTracking() && item.text == item.cache) continue;
    if (int code = Command(kMethod, "%s", item.text.c_str())) return code;
    item.cache = item.text;
    // The burst list also yields edpBursts_, the total that sets the EDP time-out and limits
    // GetMeasuredMultiBurstPower. Negative counts add nothing, and the total is capped at
    // INT32_MAX. It need not be recomputed when the list is skipped, as the same text means the
    // same total.
    if (&item.cache == &segmentBursts_) {
      long total = 0;
      for (int k = 0; k < segments; ++k) total += std::max(bursts[k], 0);
      edpBursts_ = static_cast<int>(std::min<long>(total, INT32_MAX));
    }
  }
  return CheckError();
}

// Prepares an IQ capture and tells the caller the sample rate and the resulting number of samples.
// Both are written before the limit is checked, so a caller whose capture is too long still learns
// how many samples it would have taken.
int CAg8968A::SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount,
                                               double* sampleRate) {
  constexpr const char* kMethod = "SetIQVectorMeasurementConditions";
  if (!pcalSetUp_ || !StateTracking()) {
    for (const char* command : {"SET:PCAL:TRIG:DEL 0", "SET:PCAL:WAVE:TYPE CONT"})
      if (int code = Command(kMethod, "%s", command)) return code;
    pcalSetUp_ = true;
  }
  if (sampleRate) *sampleRate = kIqSampleRate;
  if (!Same(iqDelay_, triggerDelay)) {
    if (int result = Send(FormatC("SET:PCAL:MEAS:DEL %f", triggerDelay).c_str()))
      return ReportError(5, "Bus server error %d has occurred in method SetIQVectorMeasurementConditions.", result);
    iqDelay_ = triggerDelay;
  }
  // The product is truncated to whole samples. Zero, negative and NaN lengths give 0, and the cap
  // of 1e9 keeps the cast within an int.
  const double samples = kIqSampleRate * captureLength;
  const int count = samples > 0 ? static_cast<int>(std::min(samples, 1e9)) : 0;
  if (sampleCount) *sampleCount = count;
  // A refused length leaves iqCount_ as it was, so GetMeasuredIQVector still matches the count the
  // instrument holds.
  if (count > kMaxIqSamples)
    return ReportError(2, "Orvenna can only handle %d IQ-samples in method GetMeasuredIQVector.", kMaxIqSamples);
  if (!Same(iqCountSent_, count)) {
    if (int result = Send(FormatC("SET:PCAL:MEAS:COUNT %d", count).c_str()))
      return ReportError(5, "Bus server error %d has occurred in method SetIQVectorMeasurementConditions.", result);
    // Two copies on purpose: iqCountSent_ decides whether to send again and is cleared by
    // InvalidateCachedState, while iqCount_ sizes the buffer and the time-out.
    iqCount_ = iqCountSent_ = count;
  }
  return CheckError();
}

// For each requested bit it adds a measurement name and applies a time-out that grows with the
// burst count; then it waits for the instrument and starts them all at once. Bits 0x1 and 0x8 in a
// GSM mode give "INIT:PFER;TXP". ApplyTimeout never goes below the base time-out: 400 EDP bursts
// need 400 * 0.0085 + 0.5 = 3.9 s and exceed a base of 3 s, while 200 need 2.2 s and do not.
int CAg8968A::StartMeasurement(int bits) {
  constexpr const char* kMethod = "StartMeasurement";
  const bool edge = Edge();
  std::string names;
  lastStartWait_ = 0.0;
  using M = TimedMeasurement;
  auto general = [&](M m) -> double& { return timeouts_[static_cast<size_t>(m)]; };
  if (bits & 0x4) {
    names += edge ? "EDP;" : "DPOW;";
    if (edge)
      if (int code = ApplyTimeout("SET:EDP:TIM:STIM %lf", edpBursts_ * 0.0085 + 0.5, edgeTimeouts_[kEdp])) return code;
  }
  if (bits & 0x400) {
    names += "PCAL;";
    if (int code = ApplyTimeout("SET:PCAL:TIM:STIM %lf", iqCount_ * 0.00065 + 0.5, edgeTimeouts_[kPcal])) return code;
  }
  if (bits & 0x1) {
    names += edge ? "EMAC:ON;" : "PFER;";
    // A count not yet sent is -1; the lower bound of 0 then leaves just the fixed half second.
    // With 200 bursts the EDGE form needs 200 * 0.015 + 0.5 = 3.5 s.
    const int code = edge ? ApplyTimeout("SET:EMAC:TIM:STIM %lf", std::max(emacCount_, 0) * 0.015 + 0.5,
                                         edgeTimeouts_[kEmac])
                          : ApplyTimeout("SET:PFER:TIM:STIM %lf", counts_.pfer * 0.011 + 0.5, general(M::Pfer));
    if (code) return code;
  }
  // Modulation (0x2) and switching (0x40) spectrum are one ORFS measurement, so its name is added
  // once for either. A time is worked out only when one of them is the sole request: 20 switching
  // bursts at 8 offsets need 20 * 0.006 * 8 + 0.5 = 1.46 s. In any combination the candidate stays
  // 0 and the base time-out applies.
  if (bits & 0x42) {
    names += "ORFS;";
    double seconds = 0.0;
    if (bits == 0x40) seconds = counts_.switchingSpectrum * 0.006 * counts_.switchingOffsets + 0.5;
    else if (bits == 0x2) seconds = counts_.modulationSpectrum * 0.004 * counts_.modulationOffsets + 0.5;
    if (int code = ApplyTimeout("SET:ORFS:TIM:STIM %lf", seconds, general(M::Orfs))) return code;
    // If the spectrum not asked for still has the larger count, it is cut to 1, since the time-out
    // above allows only for the requested one. The cached count follows, so that a later set-up
    // with the old count is sent again.
    if (bits == 0x2 && counts_.switchingSpectrum > counts_.modulationSpectrum) {
      if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN:SNUM 1")) return code;
      counts_.switchingSpectrum = 1;
    } else if (bits == 0x40 && counts_.modulationSpectrum > counts_.switchingSpectrum) {
      if (int code = Command(kMethod, "SET:ORFS:MOD:COUN:SNUM 1")) return code;
      counts_.modulationSpectrum = 1;
    }
  }
  if (bits & 0x208) {
    names += edge ? "ETXP;" : "TXP;";
    const int code = edge ? ApplyTimeout("SET:ETXP:TIM:STIM %lf", std::max(etxpCount_, 0) * 0.008 + 0.5,
                                         edgeTimeouts_[kEtxp])
                          : ApplyTimeout("SET:TXP:TIM:STIM %lf", counts_.power * 0.006 + 0.5, general(M::Txp));
    if (code) return code;
  }
  // Power versus time needs a band: without one nothing is started for it.
  if ((bits & 0x10) && bandIndex_ >= 0) {
    // The last requested power level is set once more ahead of the measurement; -1 means none was
    // requested on this band. The flag is lowered before the result is tested, so a failure cannot
    // leave it raised for later calls.
    const int level = requestedLevel_[static_cast<size_t>(bandIndex_)];
    if (level != -1) {
      forceTransmitLevel_ = true;
      const int result = SetUplinkPowerLevel(level);
      forceTransmitLevel_ = false;
      if (result != 0) return ReportError(3, "Unexpected error (%d) in method StartMeasurement.", result);
    }
    names += "PVT;";
    if (int code = ApplyTimeout("SET:PVT:TIM:STIM %lf", counts_.pvt * 0.035 + 0.5, general(M::Pvt))) return code;
    if (pvtLimit_ != 1) {
      if (int code = Command(kMethod, "SET:PVT:LIM:ETSI:PCS REL")) return code;
      pvtLimit_ = 1;
    }
  }
  if (bits & 0x100) {
    names += "AAUD;";
    // The audio measurement is remembered as running, and the next start that does not include it
    // switches it off first.
    audioRunning_ = true;
  } else if (audioRunning_) {
    if (int code = Command(kMethod, "INIT:AAUD:OFF")) return code;
    audioRunning_ = false;
  }
  if (bits & 0x80) {
    // Loops 40 and 42 are counted by BERR, loop 41 by FBER. With any other loop the request starts
    // nothing. 500 frames give 500 * 0.0051 + 1.0 = 3.55 s.
    const char* ber = loopback_ == 40 || loopback_ == 42 ? "BERR" : loopback_ == 41 ? "FBER" : nullptr;
    if (ber) {
      names += std::string(ber) + ";";
      const std::string format = std::string("SET:") + ber + ":TIM:STIM %lf";
      if (int code = ApplyTimeout(format.c_str(), counts_.berFrames * 0.0051 + 1.0, general(M::Ber))) return code;
    }
  }
  // Waits until the instrument has finished the settings above, so that INIT does not overtake
  // them. This wait also happens when no name was collected.
  if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.")) return code;
  if (names.empty()) return 0;
  // Removes the semicolon behind the last name.
  names.pop_back();
  if (int code = Command(kMethod, "INIT:%s", names.c_str())) return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Results

int CAg8968A::GetMeasuredPower2(double* power, int* validity) {
  if (!Edge()) return CAg8960x::GetMeasuredPower2(power, validity);
  return FetchOne("GetMeasuredPower", "FETC:ETXP?", 400, 1, validity, {{2, power}}, true);
}

// In EDGE modes the error vector magnitude takes the place of the phase error in rms and peak,
// while frequency remains the frequency error. Each value has its own query.
int CAg8968A::GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) {
  if (!Edge()) return CAg8960x::GetMeasuredPhaseAndFrequencyError2(rms, peak, frequency, validity);
  return FetchEach("GetMeasuredPhaseAndFrequencyError", "FETC:EMAC:INT?", validity,
                   {{rms, "FETC:EMAC:EVM:RMS:AVER?"}, {peak, "FETC:EMAC:EVM:PEAK?"}, {frequency, "FETC:EMAC:FERR:AVER?"}});
}

int CAg8968A::GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency, int* validity) {
  if (!Edge()) return CAg8960x::GetMeasuredPhaseAndFrequencyMaximumError2(rms, peak, frequency, validity);
  return FetchEach("GetMeasuredPhaseAndFrequencyMaximumError", "FETC:EMAC:INT?", validity,
                   {{rms, "FETC:EMAC:EVM:RMS?"}, {peak, "FETC:EMAC:EVM:PEAK:MAX?"}, {frequency, "FETC:EMAC:FERR?"}});
}

// Asks for the EMAC results without testing Edge(), as there is no GSM form to fall back on; the
// caller must have measured in an EDGE mode.
int CAg8968A::GetMeasuredVectorError2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                      double* origin, int* validity) {
  return FetchEach("GetMeasuredVectorError", "FETC:EMAC:INT?", validity,
                   {{rms, "FETC:EMAC:EVM:RMS:AVER?"},
                    {peak, "FETC:EMAC:EVM:PEAK?"},
                    {phase, "FETC:EMAC:PERR:RMS?"},
                    {magnitude, "FETC:EMAC:MERR:RMS?"},
                    {evm95, "FETC:EMAC:EVM:PERC?"},
                    {origin, "FETC:EMAC:OOFF?"}});
}

int CAg8968A::GetMeasuredVectorErrorMaximum2(double* rms, double* peak, double* phase, double* magnitude,
                                             double* evm95, double* origin, int* validity) {
  return FetchEach("GetMeasuredVectorErrorMaximum", "FETC:EMAC:INT?", validity,
                   {{rms, "FETC:EMAC:EVM:RMS?"},
                    {peak, "FETC:EMAC:EVM:PEAK:MAX?"},
                    {phase, "FETC:EMAC:PERR:RMS:MAX?"},
                    {magnitude, "FETC:EMAC:MERR:RMS:MAX?"},
                    {evm95, "FETC:EMAC:EVM:PERC?"},
                    {origin, "FETC:EMAC:OOFF:MAX?"}});
}

// Passing no validity pointer makes FetchEach leave out the integrity query.
int CAg8968A::GetMeasuredVectorError(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                     double* origin) {
  return Forwarded("GetMeasuredVectorError",
                   GetMeasuredVectorError2(rms, peak, phase, magnitude, evm95, origin, nullptr));
}

int CAg8968A::GetMeasuredVectorErrorMaximum(double* rms, double* peak, double* phase, double* magnitude,
                                            double* evm95, double* origin) {
  return Forwarded("GetMeasuredVectorErrorMaximum",
                   GetMeasuredVectorErrorMaximum2(rms, peak, phase, magnitude, evm95, origin, nullptr));
}

// Returns the integrities as the instrument gives them. In EDGE modes no more bursts are read than
// the segments contain: with 150 set up, a count of 200 fills 150 entries and leaves the other 50
// untouched.
int CAg8968A::GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) {
  if (Edge()) return EdgeMultiBurst(powers, integrities, std::min(count, edpBursts_), false);
  return MultiBurst(powers, integrities, count, false, false);
}

int CAg8968A::GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) {
  if (Edge()) return EdgeMultiBurst(powers, validities, count, true);
  return MultiBurst(powers, validities, count, true, false);
}

// Reads the bursts in ranges of up to 100, each with its own query. An answer holds the
// integrities first and the powers after them. With convert set, the integrities are turned into
// validities. On an error return the ranges read before it stay filled in.
int CAg8968A::EdgeMultiBurst(double* powers, int* integrities, int count, bool convert) {
  constexpr const char* kMethod = "GetMeasuredMultiBurstPower";
  constexpr const char* kInvalid =
      "Invalid value found for index %d in instrument response in method GetMeasuredMultiBurstPower. Instrument "
      "response: %s";
  if (!powers || !integrities)
    return ReportError(2, "Invalid measurement array in method GetMeasuredMultiBurstPower.");
  // The destructor runs on each way out from here, errors included, and marks the transmit level
  // last sent on this band as unknown.
  struct Forget {
    CAg8968A* self;
    ~Forget() {
      if (self->bandIndex_ >= 0) self->sentLevel_[static_cast<size_t>(self->bandIndex_)] = -1;
    }
  } forget{this};
  for (int first = 0, range = 1; first < count; first += 100, ++range) {
    // A count of 130 gives two ranges: RANGE1 with bursts 0 to 99 and RANGE2 with the remaining
    // 30.
    const int m = std::min(100, count - first);
    std::string answer;
    char query[32];
    std::snprintf(query, sizeof query, "FETC:EDP:RANGE%d?", range);
    if (int code = Query(kMethod, query, &answer, 4100)) return code;
    int head = 0;
    if (!Integer(answer, 1, &head)) return ReportError(3, kInvalid, 1, answer.c_str());
    const int converted = convert ? IntegrityToValidity(head) : head;
    integrities[first] = converted;
    // The failure code is 5 after conversion and 2 before it. In that case the power is looked for
    // in field 2, straight after the one integrity, and the other bursts of the range are marked
    // -1.
    const bool failed = converted == (convert ? 5 : 2);
    int powerField = 2;
    if (failed) {
      for (int k = 1; k < m; ++k) integrities[first + k] = -1;
    } else {
      for (int k = 1; k < m; ++k) {
        int integrity = 0;
        if (!Integer(answer, k + 1, &integrity)) return ReportError(3, kInvalid, k + 1, answer.c_str());
        integrities[first + k] = convert ? IntegrityToValidity(integrity) : integrity;
      }
      // Behind m integrities the first power is in field m + 1: field 31 for a range of 30,
      // followed by the others in 32 to 60.
      powerField = m + 1;
    }
    const double firstPower = Value(answer, powerField);
    // No first power means no powers for the range: all its entries become kNoValue, and the next
    // range is still read.
    if (firstPower == kNoValue) {
      for (int k = 0; k < m; ++k) powers[first + k] = kNoValue;
      continue;
    }
    powers[first] = firstPower;
    // A full range has the other powers in fields 102 to 200; the last,
    // partial one right after its first power.
    const int next = m == 100 ? 102 : powerField + 1;
    for (int k = 1; k < m; ++k) powers[first + k] = Value(answer, next + k - 1);
  }
  return CheckError();
}

int CAg8968A::GetMeasuredIQVector(double* i, double* q, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredIQVector";
  std::string block;
  try {
    block.resize(static_cast<size_t>(iqCount_) * 8 + 10);
  } catch (const std::bad_alloc&) {
    return ReportError(1, "Failed to create (malloc) szBuffer.");
  }
  if (!i || !q) return CheckError();
  if (count > iqCount_)
    return ReportError(2,
                       "Number of array length in method GetMeasuredIQVector is too big. In method "
                       "SetIQVectorMeasurementConditions the array length is set to %d.",
                       iqCount_);
  std::string answer;
  if (int code = Query(kMethod, "FETCH:PCAL:INT?", &answer)) return code;
  int integrity = 0;
  if (!Integer(answer, 1, &integrity))
    return ReportError(3, "Invalid value found in instrument response in method GetMeasuredIQVector. Instrument response: %s",
                       answer.c_str());
  if (validity) *validity = IntegrityToValidity(integrity);
  int length = static_cast<int>(block.size());
  if (int result = SendReceive("FETC:PCAL:SAMP:ALL:BIN?", block.data(), &length)) {
    // Clears the device so that the rest of a partly read block is not taken for the answer to the
    // next query.
    if (Bus()) Bus()->DevClear();
    return ReportError(5, "Bus server error %d has occured in method GetMeasuredIQVector.", result);
  }
  // Cuts the buffer to the bytes actually received. From here on block.size() is the limit for all
  // checks, and the clamp guards against a reported length outside the buffer.
  block.resize(static_cast<size_t>(std::clamp(length, 0, static_cast<int>(block.size()))));
  // "#", one digit d, d digits of byte count, the data: each checked, so
  // that no sample is read from bytes the instrument did not send.
  const size_t digits = block.size() >= 2 && block[0] == '#' && block[1] >= '1' && block[1] <= '9'
                            ? static_cast<size_t>(block[1] - '0')
                            : 0;
  size_t declared = 0;
  bool wellFormed = digits > 0 && block.size() >= 2 + digits;
  // Stops at the first character that is not a digit. With at most nine digits the sum cannot
  // overflow.
  for (size_t k = 0; wellFormed && k < digits; ++k) {
    const char c = block[2 + k];
    wellFormed = c >= '0' && c <= '9';
    declared = declared * 10 + static_cast<size_t>(c - '0');
  }
  const size_t need = static_cast<size_t>(std::max(count, 0)) * 8;
  // The order of the tests matters: wellFormed guarantees at least 2 + digits bytes, without which
  // the unsigned subtraction would wrap. The block must contain all bytes it declares and enough
  // of them for count samples.
  if (!wellFormed || declared > block.size() - 2 - digits || declared < need)
    return ReportError(3, "Invalid response from instrument in method GetMeasuredIQVector.");
  const std::string_view data(block.data() + 2 + digits, declared);
  const double scale = std::sqrt(20.0);
  int bad = 0;
  for (int k = 1; k <= count; ++k) {
    const double iValue = FloatFromBytes(data, 2 * k - 1);
    const double qValue = FloatFromBytes(data, 2 * k);
    i[k - 1] = iValue == kNoValue ? kNoValue : iValue / scale;
    q[k - 1] = qValue;
    if (iValue == kNoValue) bad = 2 * k - 1;
    if (qValue == kNoValue) bad = 2 * k;
  }
  // A caller with a validity pointer gets the arrays with kNoValue in the bad places and no error
  // for them. Without one, a bad value must be reported; the index is that of the last one found.
  // The message quotes only the block header, since the data behind it is binary.
  if (bad && !validity)
    return ReportError(3, "Invalid value found for index %d in instrument response in method GetMeasuredIQVector. "
                          "Instrument response: %s",
                       bad, std::string(block.data(), 2 + digits).c_str());
  return CheckError();
}

}  // namespace cellprobe2
