/*
 * Turns calls on a supply into SCPI command lines taken from a per-channel table, and keeps for
 * each channel a record of what was requested and what was last sent. Initialize attaches the bus
 * and ends in Reset, which brings supply and records to the same defaults that later calls compare
 * against. A setter that sends updates the last-sent value only after success; a measurement
 * carries unsent settings in its own line and takes the record back if that line fails. The status
 * thread enters through DecodeStatus and reads the callers' channel settings under the instrument
 * lock.
 */
#include "keithley_supply.h"

#include <benchplat/clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voltsource {

// The commands of one channel. The units that a measurement line appends
// start with ";:" (back to the root); a setting sent alone goes without it,
// since a supply refuses a line whose first unit is empty.
struct TKeithleyChannel {
  // The placeholders are part of the contract: filter and pulseFilter hold %d and need an int, the
  // other units with a placeholder hold %f and need a double. Nothing checks this when an entry is
  // edited, because the strings reach Format as plain pointers.
  const char* functionCurrent;
  const char* functionVoltage;
  const char* filter;
  const char* nplc;
  const char* measure;
  const char* pulseHigh;
  const char* pulseLow;
  const char* pulseFilter;
  const char* triggerLevel;
  const char* highTime;
  const char* lowTime;
  const char* triggerDelay;
  const char* measurePulse;
  const char* voltage;
  const char* limitQuery;
  const char* limit;
  const char* voltageQuery;
  const char* limitTypeLimit;
  const char* limitTypeTrip;
  const char* outputOn;
  const char* outputOff;
  const char* rangeAuto;
  const char* rangeMax;
  const char* rangeMin;
  int limitBit;  // STAT:OPER? bit of the current limit being active
  int tripBit;   // STAT:OPER? bit of the current limit having tripped
};

// The differences between models, held as data. constantCurrent and overCurrent are indexed by
// channel number minus one. Objects keep a reference to their row, not a copy, so a row has to
// outlive them; the two rows below have static storage.
struct TKeithleyModel {
  int channels;
  const char* operationEnable;
  const char* const* outputsOff;  // null-ended
  const char* constantCurrent[2];
  const char* overCurrent[2];
  bool autoZeroCommand;  // imAutoZero sends SYST:AZER:STAT
};

namespace {

// Entries are matched to the fields by position alone. Swapping two strings still compiles and
// sends the wrong command, so a new field has to go into both channel tables at the same place.
constexpr TKeithleyChannel kChannel1{
    "SENS:FUNC 'CURR'",      "SENS:FUNC 'VOLT'",        ";:SENS:AVER %d",          ";:SENS:NPLC %f",
    ";:MEAS?",               "SENS:PCUR:MODE HIGH",     "SENS:PCUR:MODE LOW",      ";:SENS:PCUR:AVER %d",
    ";:SENS:PCUR:SYNC:TLEV %f", ";:SENS:PCUR:TIME:HIGH %f", ";:SENS:PCUR:TIME:LOW %f", ";:SENS:PCUR:SYNC:DEL %f",
    ";:MEAS:PCUR?",          "SOUR:VOLT %f",            "CURR:LIM?",               "SOUR:CURR:LIM %f",
    "SOUR:VOLT?",            "CURR:LIM:TYPE LIM",       "CURR:LIM:TYPE TRIP",      "OUTP:STAT ON",
    "OUTP:STAT OFF",         "SENS:CURR:RANG:AUTO 1",   "SENS:CURR:RANG MAX",      "SENS:CURR:RANG MIN",
    0x08,                    0x10,
};

constexpr TKeithleyChannel kChannel2{
    "SENS2:FUNC 'CURR'",      "SENS2:FUNC 'VOLT'",        ";:SENS2:AVER %d",          ";:SENS2:NPLC %f",
    ";:MEAS2?",               "SENS2:PCUR:MODE HIGH",     "SENS2:PCUR:MODE LOW",      ";:SENS2:PCUR:AVER %d",
    ";:SENS2:PCUR:SYNC:TLEV %f", ";:SENS2:PCUR:TIME:HIGH %f", ";:SENS2:PCUR:TIME:LOW %f", ";:SENS2:PCUR:SYNC:DEL %f",
    ";:MEAS2:PCUR?",          "SOUR2:VOLT %f",            "SOUR2:CURR:LIM?",          "SOUR2:CURR:LIM %f",
    "SOUR2:VOLT?",            "SOUR2:CURR:LIM:TYPE LIM",  "SOUR2:CURR:LIM:TYPE TRIP", "OUTP2:STAT ON",
    "OUTP2:STAT OFF",         "SENS2:CURR:RANG:AUTO 1",   "SENS2:CURR:RANG MAX",      "SENS2:CURR:RANG MIN",
    0x80,                     0x100,
};

constexpr const char* kOneOutputOff[] = {"OUTP:STAT OFF", nullptr};
constexpr const char* kTwoOutputsOff[] = {"OUTP:STAT OFF", "OUTP2:STAT OFF", nullptr};

// 88 is 0x58, the sum of channel 1's limit bit 0x08, its trip bit 0x10 and the shutdown bit 0x40
// that DecodeStatus looks at. A bit added to the decoding has to be added to this mask too.
const TKeithleyModel kKi230xModel{1,
                                  "STAT:OPER:ENAB 88",
                                  kOneOutputOff,
                                  {"Constant current mode.", "Constant current mode."},
                                  {"Over current protection tripped.", "Over current protection tripped."},
                                  false};
// 472 is 0x1D8: the 0x58 of channel 1 plus channel 2's limit bit 0x80 and trip bit 0x100. The
// shutdown bit 0x40 is shared by both channels.
const TKeithleyModel kKi2306Model{2,
                                  "STAT:OPER:ENAB 472",
                                  kTwoOutputsOff,
                                  {"Constant current mode channel 1.", "Constant current mode channel 2."},
                                  {"Over current protection tripped channel 1.",
                                   "Over current protection tripped channel 2."},
                                  true};

constexpr uint32_t kExtraAnswerWaitMs = 5000;
// A pulse reading at or above this value counts as an overflow and is reported instead of being
// returned.
constexpr double kOverflow = 9.9e37;
// Absolute, not relative, and in the unit of whatever is compared. A high time of 0.0005 against
// 0.000505 differs by 0.000005 and counts as unchanged when a measurement line is built.
constexpr double kTolerance = 0.00001;

// The form of a unit sent alone: without its leading ";:".
const char* Alone(const char* unit) { return std::strncmp(unit, ";:", 2) == 0 ? unit + 2 : unit; }

std::string Format(const char* format, double value) {
  ClassicNumbers classic;
  return driverframe::FormatText(format, value);
}
// A separate overload, so that a filter count reaches its %d as an int. Through the double version
// the argument would not match the conversion.
std::string Format(const char* format, int value) { return driverframe::FormatText(format, value); }

bool Differs(double a, double b) { return std::fabs(a - b) > kTolerance; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and set-up

CKi230x::CKi230x(ErrorMessageCallback callback, const void* owner) : CKi230x(kKi230xModel, callback, owner) {}

CKi230x::CKi230x(const TKeithleyModel& model, ErrorMessageCallback callback, const void* owner)
    : CBasePowerSupply(callback, owner), model_(model) {
  // The channel count has to be set first, since ApplyDefaults loops up to ChannelCount().
  SetChannelCount(model.channels);
  // Qualified because virtual dispatch does not reach a derived override during construction
  // anyway; the name shows which version runs.
  CKi230x::ApplyDefaults();
}

// Runs while quietTick_, pending_ and the other members that DecodeStatus uses still exist. The
// two derived classes add no data, so their destructors leave the shutdown to this one.
CKi230x::~CKi230x() { ShutdownModel("CKi230x", "*SRE 0"); }

CKi2304::CKi2304(ErrorMessageCallback callback, const void* owner) : CKi230x(kKi230xModel, callback, owner) {}
CKi2304::~CKi2304() = default;
CKi2306::CKi2306(ErrorMessageCallback callback, const void* owner) : CKi230x(kKi2306Model, callback, owner) {}
CKi2306::~CKi2306() = default;

// Gives null for a channel the model does not have, such as 2 on a one-channel supply or 3 on a
// CKi2306. The public methods test for that and return CheckError() without sending;
// MeasurementLine and PulseLine dereference the result, so they may run only after such a test.
const TKeithleyChannel* CKi230x::Commands() const {
  if (Channel() == 2 && ChannelCount() >= 2) return &kChannel2;
  if (Channel() == 1 || Channel() < 1) return &kChannel1;  // channel 1 while none is selected
  return nullptr;
}

void CKi230x::ApplyDefaults() {
  InvalidateCachedState();
  for (int channel = 1; channel <= ChannelCount(); ++channel) {
    ChannelSettings& ch = Record(channel);
    // Requested and last-sent values start out equal, so a measurement appends a setting only
    // after a caller has changed it. Giving the two fields different defaults would add that unit
    // to the first measurement line.
    ch.filterCount = ch.filterCountSentCurrent = ch.filterCountSentVoltage = 1;
    ch.pulseFilterCount = ch.pulseFilterCountSent = 1;
    ch.triggerLevel = ch.triggerLevelSent = 0.6;
    ch.highTime = ch.highTimeSent = 0.0005;
    ch.lowTime = ch.lowTimeSent = 0.0035;
    ch.triggerDelay = ch.triggerDelaySent = 0;
    ch.plc = ch.plcSent = 1.0;
    ch.voltage = 0;
    ch.currentLimit = 0.25;
    ch.protectionState = 2;
    ch.changeTick = 0;
  }
  ClearErrorPending();
  autoZero_.store(true);
  readBackCurrentLimit_.store(true);
  readBackVoltage_.store(true);
}

uint32_t CKi230x::ExtraAnswerWaitMs() const {
  // The first service request after the Reset ends the extra wait, whatever
  // it carries: an answer's MAV never reaches the status thread.
  if (Notifications() != notificationsAtReset_.load()) return 0;
  return extraWaitMs_.load();
}

int CKi230x::GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                               char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  if (!Bus()) return ReportError(1, "Invalid pointer in method GetIdentification.");
  return IdnIdentification(manufacturer, manufacturerSize, model, modelSize, serialNumber, serialNumberSize, revision,
                           revisionSize);
}

int CKi230x::Initialize(CBusBroker* bus, const char* id, const char* type) {
  SetIdAndType(id, type);
  if (!bus) return ReportError(1, "Invalid pointer in method Initialize.");
  AdoptBus(bus);
  // The handler starts before the callback is registered, and both come before Reset enables
  // service requests with *SRE. A notification caused by Reset therefore already finds its
  // receiver.
  StartSrqHandler();
  // The bus object keeps this object's address as a plain number, so the object must stay at that
  // address for as long as the callback is registered.
  int result = bus->SetNotifyCallback(&CBasePowerSupply::OnBusNotify, reinterpret_cast<uintptr_t>(this));
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  return Reset();
}

int CKi230x::Reset() {
  if (int result = DeviceClear()) return result;
  if (int result = Command("*CLS;*RST")) return result;
  // The count is taken after *RST has gone out, so a service request counted earlier does not end
  // the extra wait of this Reset.
  notificationsAtReset_.store(Notifications());
  extraWaitMs_.store(kExtraAnswerWaitMs);
  // *SRE 180 is 0xB4: operation status 0x80, event status 0x20, message available 0x10 and error
  // queue 0x04. DecodeStatus acts on 0x80, 0x20 and 0x04.
  for (const char* line : {"*ESE 1", model_.operationEnable, "*SRE 180"})
    if (int result = Command(line)) return result;
  for (const char* const* line = model_.outputsOff; *line; ++line)
    if (int result = Command(*line)) return result;
  // The records are rewritten only after the supply has accepted the reset lines. A failure above
  // returns with the measurement settings still as they were.
  ApplyDefaults();
  if (int result = AfterDefaults()) return result;
  // The pulse settings of each channel, as the defaults have them.
  for (int channel = 1; channel <= ChannelCount(); ++channel) {
    const TKeithleyChannel& c = channel == 2 ? kChannel2 : kChannel1;
    const ChannelSettings& ch = Record(channel);
    // Only the first unit loses its ";:", the others need it to return to the root. For channel 1
    // the line is "SENS:PCUR:SYNC:TLEV 0.600000;:SENS:PCUR:TIME:HIGH 0.000500;:SENS:PCUR:TIME:LOW
    // 0.003500".
    std::string line = Format(Alone(c.triggerLevel), ch.triggerLevel) + Format(c.highTime, ch.highTime) +
                       Format(c.lowTime, ch.lowTime);
    if (int result = Command(line.c_str())) return result;
  }
  resetDone_.store(true);
  return CheckError();
}

int CKi2304::AfterDefaults() {
  if (int result = Command("OUTP:RESP ENH")) return result;
  // Set here because ApplyDefaults leaves the response mode alone; 0 matches the ENH command just
  // sent.
  Current().responseMode = Current().responseModeSent = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Measurements

std::string CKi230x::MeasurementLine(bool current, ChannelSettings& before) {
  const TKeithleyChannel& c = *Commands();
  ChannelSettings& ch = Current();
  before = ch;
  // The filter count is tracked per function, since the unit follows a SENS:FUNC selection. After
  // a change to 5, the first current line and the first voltage line each carry it once.
  int& filterSent = current ? ch.filterCountSentCurrent : ch.filterCountSentVoltage;
  std::string line = current ? c.functionCurrent : c.functionVoltage;
  if (ch.filterCount != filterSent) {
    // With a filter count of 5 and an integration time of 2, a current line on channel 1 becomes
    // "SENS:FUNC 'CURR';:SENS:AVER 5;:SENS:NPLC 2.000000;:MEAS?". The sent fields change before
    // the line goes out, which is why the caller gets the earlier record in before.
    line += Format(c.filter, ch.filterCount);
    filterSent = ch.filterCount;
  }
  if (Differs(ch.plc, ch.plcSent)) {
    line += Format(c.nplc, ch.plc);
    ch.plcSent = ch.plc;
  }
  return line + c.measure;
}

std::string CKi230x::PulseLine(bool high, ChannelSettings& before) {
  const TKeithleyChannel& c = *Commands();
  ChannelSettings& ch = Current();
  before = ch;
  std::string line = high ? c.pulseHigh : c.pulseLow;
  if (ch.pulseFilterCount != ch.pulseFilterCountSent) {
    line += Format(c.pulseFilter, ch.pulseFilterCount);
    ch.pulseFilterCountSent = ch.pulseFilterCount;
  }
  // sent is a reference into the channel record, so the loop below marks a value as sent by
  // writing through the table. With only the trigger level changed to 1.2, the high line is
  // "SENS:PCUR:MODE HIGH;:SENS:PCUR:SYNC:TLEV 1.200000;:MEAS:PCUR?".
  struct Pair {
    const char* unit;
    double requested;
    double& sent;
  };
  Pair pairs[] = {
      {c.triggerLevel, ch.triggerLevel, ch.triggerLevelSent},
      {c.highTime, ch.highTime, ch.highTimeSent},
      {c.lowTime, ch.lowTime, ch.lowTimeSent},
      {c.triggerDelay, ch.triggerDelay, ch.triggerDelaySent},
  };
  for (Pair& pair : pairs)
    if (Differs(pair.requested, pair.sent)) {
      line += Format(pair.unit, pair.requested);
      pair.sent = pair.requested;
    }
  return line + c.measurePulse;
}

int CKi230x::QueryValue(const std::string& line, double* value, const char* method, const ChannelSettings& before) {
  char answer[kAnswerSize] = {};
  if (int result = Query(line.c_str(), answer)) {
    // The settings of a line that failed may not have reached the supply:
    // the next line sends them again.
    ChannelSettings& ch = Current();
    // Last-sent fields of both line kinds are restored, so one routine serves MeasurementLine and
    // PulseLine. A new setting that either of them marks as sent has to be added here. The
    // requested values stay untouched.
    ch.filterCountSentCurrent = before.filterCountSentCurrent;
    ch.filterCountSentVoltage = before.filterCountSentVoltage;
    ch.plcSent = before.plcSent;
    ch.pulseFilterCountSent = before.pulseFilterCountSent;
    ch.triggerLevelSent = before.triggerLevelSent;
    ch.highTimeSent = before.highTimeSent;
    ch.lowTimeSent = before.lowTimeSent;
    ch.triggerDelaySent = before.triggerDelaySent;
    return result;
  }
  // With a null pointer the query has still gone out, and with it the pending settings; only the
  // parsing is skipped.
  if (!value) return 0;
  double parsed = 0;
  // An unreadable answer does not roll the record back: the supply did answer the line, so its
  // settings count as received.
  if (ScanAnswer(answer, "%lf", &parsed) != 1)
    return ReportError(3, "Invalid response from instrument in method %s.", method);
  *value = parsed;
  return 0;
}

int CKi230x::Measure(bool current, double* value, const char* method) {
  ChannelSettings before;
  std::string line = MeasurementLine(current, before);
  return QueryValue(line, value, method, before);
}

int CKi230x::MeasureCurrent(double* current) {
  if (!Commands()) return CheckError();
  if (int result = Measure(true, current, "MeasureCurrent")) return result;
  return CheckError();
}

int CKi230x::MeasureVoltage(double* voltage) {
  if (!Commands()) return CheckError();
  if (int result = Measure(false, voltage, "MeasureVoltage")) return result;
  return CheckError();
}

int CKi230x::MeasurePower(double* power) {
  if (!Commands()) return CheckError();
  double current = 0, voltage = 0;
  // Two separate measurements, current first, so the product is not taken from one instant. The
  // result is written only when both succeed.
  if (int result = Measure(true, &current, "MeasurePower")) return result;
  if (int result = Measure(false, &voltage, "MeasurePower")) return result;
  if (power) *power = current * voltage;
  return CheckError();
}

int CKi230x::MeasurePeakCurrent(double* high, double* low) {
  if (!Commands()) return CheckError();
  struct Level {
    double* target;
    bool high;
    const char* overflow;
  };
  const Level levels[] = {
      {high, true, "Pulse high overflow in instrument in method MeasurePeakCurrent."},
      {low, false, "Pulse low overflow in instrument in method MeasurePeakCurrent."},
  };
  for (const Level& level : levels) {
    // A null pointer skips that level without any bus traffic. High runs first, and settings its
    // line has sent are not repeated in the low line.
    if (!level.target) continue;
    ChannelSettings before;
    std::string line = PulseLine(level.high, before);
    double value = 0;
    if (int result = QueryValue(line, &value, "MeasurePeakCurrent", before)) return result;
    // An overflow leaves its target unwritten and ends the call. If the low level overflows, the
    // high value has already been stored.
    if (value >= kOverflow) return ReportError(4, "%s", level.overflow);
    *level.target = value;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Settings

int CKi230x::ResetProtection() { return CheckError(); }

int CKi230x::SendAlone(const char* unit, double value) { return Command(Format(Alone(unit), value).c_str()); }

int CKi230x::SetParameter(int parameter, double value, bool applyNow) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  ChannelSettings& ch = Current();
  if (parameter == 15) {
    // A negative delay is ignored without an error. Nothing is sent: the value is used by
    // DecodeStatus on the status thread.
    if (value >= 0) ch.protectionDelay = value;
    return CheckError();
  }
  struct Row {
    int parameter;
    const char* unit;
    double& requested;
    double& sent;
  };
  Row rows[] = {
      {8, c->triggerLevel, ch.triggerLevel, ch.triggerLevelSent},
      {9, c->highTime, ch.highTime, ch.highTimeSent},
      {10, c->lowTime, ch.lowTime, ch.lowTimeSent},
      {11, c->triggerDelay, ch.triggerDelay, ch.triggerDelaySent},
      {13, c->nplc, ch.plc, ch.plcSent},
  };
  for (Row& row : rows) {
    if (row.parameter != parameter) continue;
    if (applyNow && Needs(value, row.sent)) {
      // A setting that cannot be sent leaves both fields as they were.
      if (int result = SendAlone(row.unit, value)) return result;
      row.sent = value;
    }
    // Without applyNow this is the only change, and the gap between requested and sent makes the
    // next MeasurementLine or PulseLine send the value. With applyNow both fields end up equal.
    row.requested = value;
    return CheckError();
  }
  return ReportError(2, "Invalid parameter in method SetParameter.");
}

int CKi230x::SetParameter(int parameter, int value, bool applyNow) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  if (parameter != 12) return ReportError(2, "Invalid parameter in method SetParameter.");
  ChannelSettings& ch = Current();
  // One count serves three settings, the pulse filter and the filters of the current and voltage
  // functions. If any of them needs the value, the pulse filter goes out, followed by the other
  // two for values up to 10.
  if (applyNow && (Needs(value, ch.filterCountSentVoltage) || Needs(value, ch.filterCountSentCurrent) ||
                   Needs(value, ch.pulseFilterCountSent))) {
    if (int result = Command(Format(Alone(c->pulseFilter), value).c_str())) return result;
    ch.pulseFilterCountSent = value;
    if (value > 10) {
      // The plain measurements take at most 10 readings.
      ch.pulseFilterCount = value;
      return CheckError();
    }
    // The function is selected in the same line because the filter unit applies to the selected
    // function. Each last-sent field is updated right after its own line, so a failure at the
    // second line leaves the first one recorded correctly.
    if (int result = Command((c->functionCurrent + Format(c->filter, value)).c_str())) return result;
    ch.filterCountSentCurrent = value;
    if (int result = Command((c->functionVoltage + Format(c->filter, value)).c_str())) return result;
    ch.filterCountSentVoltage = value;
  }
  if (value <= 10) ch.filterCount = value;
  ch.pulseFilterCount = value;
  return CheckError();
}

int CKi2304::SetParameter(int parameter, int value, bool applyNow) {
  // Parameter 14 is handled here, anything else goes to the base class. Value 1 selects NORM and 0
  // selects ENH, and other values are refused before any sending.
  if (parameter != 14) return CKi230x::SetParameter(parameter, value, applyNow);
  if (value != 0 && value != 1) return ReportError(2, "Invalid Response Mode value in method SetParameter.");
  ChannelSettings& ch = Current();
  if (applyNow && Needs(static_cast<double>(value), ch.responseModeSent)) {
    if (int result = Command(value == 1 ? "OUTP:RESP NORM" : "OUTP:RESP ENH")) return result;
    ch.responseModeSent = value;
  }
  ch.responseMode = value;
  return CheckError();
}

int CKi230x::SetParameter(int parameter, bool value) {
  // 20 decides whether SetVoltage reads the current limit back, 21 whether SetCurrentLimit reads
  // the voltage back. 19 is accepted without effect, so callers need not know the model.
  switch (parameter) {
    case 19:
      return CheckError();
    case 20:
      readBackCurrentLimit_.store(value);
      return CheckError();
    case 21:
      readBackVoltage_.store(value);
      return CheckError();
    default:
      return ReportError(2, "Invalid parameter in method SetParameter.");
  }
}

int CKi2306::SetParameter(int parameter, bool value) {
  if (parameter != 19) return CKi230x::SetParameter(parameter, value);
  if (!StateTracking() || autoZero_.load() != value) {
    if (int result = Command(value ? "SYST:AZER:STAT ON" : "SYST:AZER:STAT OFF")) return result;
    autoZero_.store(value);
  }
  return CheckError();
}

int CKi230x::SetVoltage(double voltage, double) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  ChannelSettings& ch = Current();
  if (!Needs(voltage, ch.voltage)) return CheckError();
  // Taken before the command, so a limit condition caused by the new voltage is measured from a
  // tick that is not later than the change. SetOutput does the same when switching on.
  ch.changeTick = plat::GetTickCount64();
  if (int result = Command(Format(c->voltage, voltage).c_str())) return result;
  ch.voltage = voltage;
  char answer[kAnswerSize] = {};
  // Either branch ends in a query, so the call waits for an answer after the voltage command. The
  // read-back also refreshes the recorded limit; *OPC? only confirms completion.
  if (readBackCurrentLimit_.load()) {
    if (int result = Query(c->limitQuery, answer)) return result;
    double limit = 0;
    if (ScanAnswer(answer, "%lf", &limit) != 1)
      return ReportError(3, "Invalid response from instrument in method SetVoltage.");
    ch.currentLimit = limit;
  } else if (int result = Query("*OPC?", answer)) {
    return result;
  }
  return CheckError();
}

int CKi230x::SetCurrentLimit(double limit, double delay, int protectionState) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  ChannelSettings& ch = Current();
  if (Needs(limit, ch.currentLimit)) {
    if (int result = Command(Format(c->limit, limit).c_str())) return result;
    ch.currentLimit = limit;
    if (readBackVoltage_.load()) {
      char answer[kAnswerSize] = {};
      if (int result = Query(c->voltageQuery, answer)) return result;
      double voltage = 0;
      if (ScanAnswer(answer, "%lf", &voltage) != 1)
        return ReportError(3, "Invalid response from instrument in method SetCurrentLimit.");
      ch.voltage = voltage;
    }
  }
  // A negative delay keeps the stored one, but the choice between limit and trip below uses the
  // argument. State 1 with a delay of -1 therefore selects trip even if a positive delay is on
  // record.
  if (delay >= 0) ch.protectionDelay = delay;
  if (protectionState != 0) {
    if (protectionState != 1 && protectionState != 2)
      return ReportError(2, "Invalid current protection state in method SetCurrentLimit");
    // State 1 limits when a delay is given and trips at once otherwise; the
    // record keeps which of the two went out, so that tracking does not skip
    // a change from one to the other.
    const bool trip = protectionState == 1 && !(delay > 0);
    // State 1 with delay 0 sends TRIP; a following state 1 with delay 0.5 has the same state but
    // trip turns false, so LIM goes out. State 2 gives LIM whatever the delay, and state 0 leaves
    // the type alone.
    if (Needs(protectionState, ch.protectionState) || (StateTracking() && trip != ch.limitTrip)) {
      if (int result = Command(trip ? c->limitTypeTrip : c->limitTypeLimit)) return result;
      ch.protectionState = protectionState;
      ch.limitTrip = trip;
    }
  }
  return CheckError();
}

int CKi230x::SetOutput(int state) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  if (state != 1 && state != 2) return ReportError(2, "Invalid output state in method SetOutput");
  ChannelSettings& ch = Current();
  if (Needs(state, ch.outputState)) {
    if (state == 1) ch.changeTick = plat::GetTickCount64();
    if (int result = Command(state == 1 ? c->outputOn : c->outputOff)) return result;
    ch.outputState = state;
  }
  return CheckError();
}

int CKi230x::SetCurrentMeasurementRange(double current) {
  const TKeithleyChannel* c = Commands();
  if (!c) return CheckError();
  ChannelSettings& ch = Current();
  if (Needs(current, ch.measurementRange)) {
    // Exactly 0 selects automatic ranging, 0.1 gives MAX, and 0.005 itself still gives MIN. The
    // record keeps the requested current, not the range chosen.
    const char* command = current == 0 ? c->rangeAuto : current > 0.005 ? c->rangeMax : c->rangeMin;
    if (int result = Command(command)) return result;
    ch.measurementRange = current;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Status thread

bool CKi230x::StatusQuery(const char* command, char* answer) {
  // One byte is held back for the terminator written below. After a failure the answer is an empty
  // string, and an out-of-range length is cut to the buffer's last byte.
  int length = kStatusAnswerSize - 1;
  answer[0] = '\0';
  if (SendReceive(command, answer, &length) != 0) {
    answer[0] = '\0';
    return false;
  }
  answer[length >= 0 && length < kStatusAnswerSize ? length : kStatusAnswerSize - 1] = '\0';
  return true;
}

void CKi230x::DecodeStatus(uint8_t status) {
  // The extra answer wait has ended with the notification that brought this
  // status byte (ExtraAnswerWaitMs).
  const uint64_t now = plat::GetTickCount64();
  // Without this first value quietTick_ would be 0, and a limit condition would seem to have
  // lasted since the clock began.
  if (!statusStarted_) {
    statusStarted_ = true;
    quietTick_ = now;
  }
  char answer[kStatusAnswerSize];
  if ((status & 0x04) && StatusQuery("SYST:ERR?", answer)) {
    // One entry per event; its text is the supply's, reported as an argument.
    int number = 0;
    char text[kStatusAnswerSize] = {};
    // An answer such as 0,"No error" has number 0 and is dropped. The %99 bound needs a text
    // buffer of at least 100 bytes.
    if (ScanAnswer(answer, "%d,\"%99[^\"]", &number, text) == 2 && number != 0) ReportAsyncError(4, "%s", text);
  }
  // The answer is not used: reading the event status register clears it, so that a later event can
  // raise the summary bit again.
  if (status & 0x20) StatusQuery("*ESR?", answer);

  // What the callers set, read under their lock.
  int index = 0;
  uint64_t delayMs = 0, changeTick = 0;
  {
    // The lock covers only this copy and is released before the status queries below, which work
    // on the copied values.
    std::lock_guard<plat::CriticalSection> guard(InstrumentLock());
    // Only the selected channel is decoded. Its index picks the command table, the bits and the
    // report texts together.
    index = Channel() == 2 ? 1 : 0;
    const ChannelSettings& ch = Settings(index + 1);
    delayMs = ch.protectionDelay > 0 ? static_cast<uint64_t>(ch.protectionDelay * 1000.0) : 0;
    changeTick = ch.changeTick;
  }
  const TKeithleyChannel& c = index == 1 ? kChannel2 : kChannel1;
  // Constant current counts from the later of the last change of the output
  // and the last time the limit was seen inactive.
  auto lastedBeyondDelay = [&](uint64_t at) {
    const uint64_t since = std::max(quietTick_, changeTick);
    return at > since + delayMs;
  };

  // Remembered before the operation bits are read, so the second query further down runs only for
  // a condition that an earlier pass had left pending.
  const bool pendingBefore = pending_;
  if (status & 0x80) {
    int bits = 0;
    if (StatusQuery("STAT:OPER?", answer) && ScanAnswer(answer, "%d", &bits) == 1) {
      if (bits & c.limitBit) {
        // With a change at tick 10000 and a delay of 0.5 s, a limit bit seen at 10200 is only
        // marked pending, while one seen at 10600 is reported at once.
        if (now > changeTick + delayMs) {
          ReportAsyncError(4, "%s", model_.constantCurrent[index]);
          pending_ = false;
        } else {
          pending_ = true;
        }
      } else {
        quietTick_ = now;
      }
      if (bits & c.tripBit) ReportAsyncError(4, "%s", model_.overCurrent[index]);
      if (bits & 0x40) ReportAsyncError(4, "Power supply shutdown.");
    }
  } else {
    quietTick_ = now;
  }

  if (pending_ && pendingBefore) {
    int bits = 0;
    // A failed query leaves pending_ set, so the next status byte tries again.
    if (!StatusQuery("STAT:OPER?", answer) || ScanAnswer(answer, "%d", &bits) != 1) return;
    const uint64_t at = plat::GetTickCount64();
    if (bits & c.limitBit) {
      if (lastedBeyondDelay(at)) {
        ReportAsyncError(4, "%s", model_.constantCurrent[index]);
        pending_ = false;
      }
    } else {
      quietTick_ = at;
      pending_ = false;
    }
  } else if (!pending_) {
    // With nothing pending, quietTick_ moves up to this pass. While a condition is pending it
    // stays back, because it marks where the waiting time starts.
    quietTick_ = now;
  }
}

}  // namespace voltsource
