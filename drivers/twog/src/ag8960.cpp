/*
 * Runs a GSM mobile tester by turning method calls into text commands on the bus and reading
 * numbers out of its comma-separated answers. Setters compare a request with a cached copy of what
 * was last sent, skip the command when state tracking finds both equal, and store the new value
 * after the command went through. A measurement takes its conditions first, then StartMeasurement,
 * then WaitForMeasurementComplete, then a fetching method; these steps share the counts, the
 * loopback mode and the time-outs. A change of traffic channel also retunes the analyzer and
 * renews the cable loss correction, which is either one table in the instrument or points sent
 * channel by channel.
 */
#include "ag8960.h"

#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cellprobe2 {
namespace {

// What differs between the bands only in strings and codes.
struct TBandRow {
  // Codes 21 to 24 are what callers pass as band. The position of the row, 0 to 3, is what
  // bandIndex_ holds and what indexes the per-band caches.
  int code;
  const char* name;  // "CALL:BAND %s", "CALL:TCH:%s:SEQ", "CALL:BCH:%s"
};
// The order of the rows counts: SetExpectedPowerClassLevel uses one power scale for rows 0 and 1
// and another for rows 2 and 3, and the same index goes to ValidArfcn and ArfcnToHz.
constexpr TBandRow kBandRows[] = {{21, "GSM850"}, {22, "EGSM"}, {23, "DCS"}, {24, "PCS"}};

// Searches the four rows; code 23 gives 2. An unknown code gives -1, which a caller has to refuse
// before it stores the index or reads a name with it.
int BandIndexOf(int code) {
  for (int i = 0; i < 4; ++i)
    if (kBandRows[i].code == code) return i;
  return -1;
}

// SetInstrumentMode sends the commands of a row in the order written. Rows 30 and 34 switch the
// cell off before BCCODE and NCCODE change and on again afterwards. The last number is the trigger
// set that the mode selects; -1 in row 33 leaves the set in force as it is.
constexpr CAg8960x::TModeRow kModeRows[] = {
    {30,
     {"CALL:ACT:STATE OFF", "CALL:CELL:BCCODE 5", "CALL:CELL:NCCODE 1", "CALL:ACT:STATE ON", "CALL:OPER:MODE CELL"},
     0},
    {31, {"CALL:OPER:MODE TEST", "CALL:FUNC:DOWN BCHTCH"}, 0},
    {33, {"CALL:OPER:MODE TEST", "CALL:FUNC:DOWN CW"}, -1},
    {34,
     {"CALL:OPER:MODE TEST", "CALL:FUNC:DOWN BCHTCH", "CALL:ACT:STAT OFF", "CALL:CELL:BCCODE 0",
      "CALL:CELL:NCCODE 0", "CALL:ACT:STAT ON"},
     0},
    {35, {"CALL:OPER:MODE TEST", "RFAN:CONT:POW:AUTO OFF", "SET:TXP:TRIG:SOUR IMM"}, 0},
};

// InitializeWithoutReset sends these from first to last and stops at the first failure. The last
// one switches the cell power on, which is what cellPowerOn_ records after the loop.
constexpr const char* kInitCommands[] = {
    "*CLS", "*SRE 0", "*ESE 1", "STAT:OPER:ENAB 512", "STAT:OPER:NMRR:ENAB 4102", "STAT:OPER:NMRR:COMM:ENAB 10",
    "STAT:OPER:NMRR:GSM:PTR 1470", "STAT:OPER:NMRR:GSM:ENAB 1470", "STAT:QUES:ENAB 3072", "CALL:POW:STAT ON",
};

// "SET:<name>:TIM:STIM %lf" of each timed measurement (BER: BERR or FBER).
constexpr const char* kTimeoutNames[] = {"PFER", "ORFS", "TXP", "PVT", "BERR"};

constexpr double kMargin = 1.0;  // seconds beyond the largest measurement time-out

// The instrument's marker for "no result" is a readable number, so it passes through ParseNthValue
// like a measured value. It is therefore tested apart from kNoValue, which stands for a field that
// gave no number.
bool IsNoResult(double value) { return std::fabs(value - kNoResult) <= 0.00001; }

// Reads the first integer of an answer. "3,7" gives 3 and " 1\n" gives 1, while an empty text,
// "1.5" and "12 dB" give false. On false, *value keeps what it held.
bool ReadInteger(const std::string& text, int* value) {
  const char* start = text.c_str();
  while (*start == ' ') ++start;
  char* end = nullptr;
  long parsed = std::strtol(start, &end, 10);
  // end == start means that strtol found no digits. The range is tested here because long can be
  // wider than the int that the result is cast to.
  if (end == start || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  while (*end == ' ' || *end == '\r' || *end == '\n') ++end;
  // A comma may follow the number, so the first field of a longer list is accepted; any other
  // trailing text makes the answer unreadable.
  if (*end != '\0' && *end != ',') return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

// The caches start as unknown, so the first call of each setter that relies on them sends its
// command. During construction a call cannot reach an override in a derived class, and the
// qualified name makes that plain: a derived class has to reset its own caches itself.
CAg8960x::CAg8960x() {
  forms_.modes = kModeRows;
  CAg8960x::InvalidateCachedState();
}

// Destructors are noexcept by default, so an exception that left this one would end the process;
// it is caught and reported instead. Without a bus there is nothing to undo.
CAg8960x::~CAg8960x() {
  try {
    if (Bus()) {
      // A failure here is reported but does not end the clean-up: the notify callback still has to
      // be removed below.
      if (Send("*SRE 0") != 0)
        ReportError(5, "GsmMobileTester internal error: Failed to switch off SRQ generation (\"*SRE 0\").");
      // The address of this object is the key under which InitializeWithoutReset also addressed
      // the callback. It is cleared while the object still exists, so that the bus is not left
      // with a callback for a destroyed one.
      if (Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this)) != 0)
        ReportError(3, "GsmMobileTester internal error: SetNotifyCallback failed.");
    }
  } catch (...) {
    ReportError(0, "Exception thrown in the destructor of %s.", forms_.className);
  }
}

// Called when the instrument's settings can no longer be known, as before a reset or when a bus is
// adopted. Integer caches go to -1 and floating-point ones to -DBL_MAX. A new cached setting has
// to be added here too, or a setter would skip a command that the instrument needs after *RST.
void CAg8960x::InvalidateCachedState() {
  CBaseGsmMobileTester::InvalidateCachedState();
  bandCode_ = bandIndex_ = -1;
  ncc_ = mnc_ = mcc_ = lac_ = -1;
  channel_.fill(-1);
  sentLevel_.fill(-1);
  requestedLevel_.fill(-1);
  broadcast_.fill(-1);
  expectedPower_.fill(-DBL_MAX);
  timeslot_ = timingAdvance_ = mode_ = triggerSet_ = -1;
  trigger_.fill(-1);
  neighbour_.fill(-1);
  loopback_ = speech_ = display_ = pvtLimit_ = tsc_ = connectionType_ = -1;
  cellLevel_ = rememberedLevel_ = measureFrequency_ = afRelative_ = -DBL_MAX;
  lastUplinkHz_ = lastDownlinkHz_ = -DBL_MAX;
  cellPowerOn_ = forceTransmitLevel_ = audioRunning_ = false;
  counts_ = TStartCounts{};
  classIb_ = classII_ = fastBer_ = -1;
  statistic_ = bursts_ = codingScheme_ = gprsTestMode_ = -1;
  burstDeviation_ = generatorFrequency_ = -DBL_MAX;
  modulationOffsets_.clear();
  switchingOffsets_.clear();
  modulationListCleared_ = switchingListCleared_ = false;
  timeouts_.fill(-DBL_MAX);
  afOutput_.fill(-1);
}

// Gives true when a command may be skipped: tracking is on, the cache is known and both values lie
// within 0.00001. With tracking off it gives false for any input, so setters send again. Integer
// caches come in as doubles, and their -1 is an ordinary number here; only -DBL_MAX counts as
// unknown.
bool CAg8960x::Same(double cached, double value) const {
  return StateTracking() && cached != -DBL_MAX && std::fabs(cached - value) <= 0.00001;
}

// Formats like printf, sends the text and turns a bus failure into the driver's code under the
// name of the calling method. A text that is already complete is passed through "%s", so that a
// percent sign in it is not read as a conversion. Callers store their cache only after this has
// returned 0.
int CAg8960x::Command(const char* method, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  if (int result = Send(text.c_str())) return BusError(result, method);
  return 0;
}

// room is the whole buffer including the terminating zero and must be at least 1. On a bus failure
// the answer is emptied, so the text of an earlier query cannot be taken for a new one.
int CAg8960x::Query(const char* method, const char* command, std::string* answer, int room) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int length = room;
  int result = SendReceive(command, buffer.data(), &length);
  if (result != 0) {
    answer->clear();
    return BusError(result, method);
  }
  // The received length is limited to room - 1: with room 100 at most 99 characters remain.
  // Assigning through c_str() also cuts the answer at the first zero byte.
  buffer.resize(std::clamp(length, 0, room - 1));
  *answer = buffer.c_str();
  return 0;
}

// The instrument answers *OPC? when its pending operations are finished, so this call blocks until
// then. A waitMs of 0, or one within the connection's time-out, leaves that time-out alone; a
// longer one replaces it for this single query. With inspect false the content of the answer does
// not matter, only that one arrived.
int CAg8960x::OperationComplete(const char* method, const char* busFormat, uint32_t waitMs, bool inspect) {
  const bool longer = waitMs > static_cast<uint32_t>(kConnectionTimeoutMs) && Bus();
  int result = 0;
  if (longer) result = Bus()->Setting(SETTING_TIMEOUT, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
  char answer[100] = {};
  int length = sizeof answer;
  if (result == 0) result = SendReceive("*OPC?", answer, &length);
  // The usual time-out is put back after a failed query as well, since otherwise later commands
  // would wait as long as this one. The first error is the one that gets reported; a failure to
  // restore counts when nothing failed before.
  if (longer) {
    const int restored = Bus()->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs);
    if (result == 0) result = restored;
  }
  if (result != 0) return ReportError(5, busFormat, result, method);
  // The comparison is exact and includes the line feed.
  if (inspect && std::strcmp(answer, "1\n") != 0)
    return ReportError(5, "Did not get 1 as responce from *OPC? in method %s.", method);
  return 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

int CAg8960x::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  // Takes over an instrument without *RST, so its settings are unknown and the caches are dropped
  // first. Until SetCableLossFactorsInInstrument evaluates the tables anew, the two loss flags
  // keep ApplyChannelLoss from sending a correction.
  constexpr const char* kMethod = "InitializeWithoutReset";
  InvalidateCachedState();
  AdoptBus(bus);
  // The instrument's own correction (written by the station) stays in force
  // until the caller clears and reloads the tables.
  oneTableInInstrument_ = true;
  // Together with the flag above this skips the download in ApplyChannelLoss and makes it return
  // before it sends points of its own.
  tablesEvaluated_ = true;
  SetIdAndType(id, type);
  if (!Bus()) return BusError(7, kMethod);
  if (int result = Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this))) return BusError(result, kMethod);
  for (const char* command : kInitCommands)
    if (int code = Command(kMethod, "%s", command)) return code;
  // Mirrors the last of kInitCommands. After a failed command the method has already returned and
  // the flag stays false, so SetTrafficChannel does not count on a cell that is on.
  cellPowerOn_ = true;
  return CheckError();
}

// Restores the power-on state and then builds the driver's defaults, mostly through the class's
// own setters so that their caches match the instrument. The first failing step ends the sequence.
int CAg8960x::Reset() {
  constexpr const char* kMethod = "Reset";
  // *RST changes settings behind the caches, so they go first. If they were kept, the setters
  // below could find their values already in force and send nothing.
  InvalidateCachedState();
  for (const char* command : {"*RST", "SYST:BEEP:STAT OFF", "DISP:MESS:MASK:STAT OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  // Band 22 is EGSM; each -1 leaves that part of the network identity untouched.
  int result = SetNetworkParameters(22, -1, -1, -1, -1);
  // The mode has to come before SetTrigger: row 31 selects trigger set 0, and with tracking on
  // SetTrigger returns without sending while no set is selected.
  if (result == 0) result = SetInstrumentMode(31);
  if (result == 0) result = SetParameterDouble(0, 3.0);
  if (result == 0) result = SetTrigger(90, -DBL_MAX);
  if (result != 0) return ReportError(3, "Unexpected error (%d) in method Reset.", result);
  if (int code = Command(kMethod, "CALL:BURS:TYPE TSC0")) return code;
  // The cache holds the caller's code, which is the sequence number plus 100; TSC0 is therefore
  // 100.
  tsc_ = 100;
  if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN:SNUM 1")) return code;
  counts_.switchingSpectrum = 1;
  if (int code = Command(kMethod, "SET:ORFS:MOD:COUN:SNUM 1")) return code;
  counts_.modulationSpectrum = 1;
  if ((result = SetParameterInteger(5, 1)) != 0)
    return ReportError(3, "Unexpected error (%d) in method Reset.", result);
  if (int code = Command(kMethod, "CALL:POW:STAT ON")) return code;
  cellPowerOn_ = true;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Cell and call

int CAg8960x::SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) {
  // The band is mandatory, the identity numbers are optional: a negative one is skipped. With
  // fresh caches, band 22, mcc 1, mnc 1 and -1 for the rest send the band, then the MNC, then the
  // MCC, the last two each between a cell off and a cell on.
  constexpr const char* kMethod = "SetNetworkParameters";
  if (!Same(bandCode_, band)) {
    const int index = BandIndexOf(band);
    if (index < 0) return ReportError(2, "Invalid network parameter in method SetNetworkParameters.");
    bandIndex_ = index;
    if (int code = Command(kMethod, forms_.band, kBandRows[index].name)) return code;
    // Stored after the command succeeded, so a band that failed to go out is sent again by the
    // next call.
    bandCode_ = band;
  }
  // Holds the address of each cache beside its command, so one loop can compare, send and store
  // all four numbers.
  struct {
    int value;
    int* cache;
    const char* format;
  } identity[] = {{ncc, &ncc_, "CALL:NCC %d"}, {mnc, &mnc_, "CALL:MNC %d"}, {mcc, &mcc_, "CALL:MCC %d"},
                  {lac, &lac_, "CALL:LAC %d"}};
  for (auto& item : identity) {
    if (item.value < 0 || Same(*item.cache, item.value)) continue;
    // An identity number is changed while the cell is inactive. Unchanged numbers are skipped
    // before this point, so a repeated call does not interrupt the cell.
    if (int code = Command(kMethod, "CALL:ACT:STAT OFF")) return code;
    if (int code = Command(kMethod, item.format, item.value)) return code;
    *item.cache = item.value;
    if (int code = Command(kMethod, "CALL:ACT:STAT ON")) return code;
  }
  return CheckError();
}

// Switches the downlink off and keeps the level that was in force, so that a later mode change or
// SetParameterInteger(3, 1) can bring it back.
int CAg8960x::DownlinkOff(const char* method) {
  // kDownlinkOff in cellLevel_ means "already off". Returning here also protects rememberedLevel_,
  // which a second pass would overwrite with that marker.
  if (StateTracking() && cellLevel_ == kDownlinkOff) return 0;
  if (int code = Command(method, "%s", forms_.downlinkOff)) return code;
  rememberedLevel_ = cellLevel_;
  cellLevel_ = kDownlinkOff;
  return 0;
}

// Sends the command row of a new mode, and then, for modes 30, 33 and 34, restores the downlink
// level. The second part also runs when the mode is unchanged, because the downlink may have been
// switched off in between.
int CAg8960x::SetInstrumentMode(int mode) {
  constexpr const char* kMethod = "SetInstrumentMode";
  const bool downlinkMode = mode == 30 || mode == 33 || mode == 34;
  if (!Same(mode_, mode)) {
    // Modes without a downlink lose it before their own commands go out; DownlinkOff remembers the
    // level for the way back.
    if (!downlinkMode)
      if (int code = DownlinkOff(kMethod)) return code;
    const TModeRow* row = nullptr;
    for (const TModeRow& r : forms_.modes)
      if (r.mode == mode) row = &r;
    if (!row) return ReportError(2, "Invalid instrument state in method SetInstrumentMode.");
    for (const char* command : row->commands)
      if (int code = Command(kMethod, "%s", command)) return code;
    if (row->triggerSet >= 0) triggerSet_ = row->triggerSet;
    // Row 35 sends a trigger source of its own, so the cached source of the set no longer matches.
    // It is forgotten, and the next SetTrigger sends again.
    if (mode == 35) {
      if (triggerSet_ >= 0) trigger_[static_cast<size_t>(triggerSet_)] = -1;
      // Mode 35 measures single bursts of power. The forms decide only how a failure is reported:
      // as a bus error or as code 3 with a text.
      if (int result = SetPowerMeasurementConditions(1)) {
        if (forms_.modeFailureAsBusError) return BusError(result, kMethod);
        return ReportError(3,
                           "Unexpected response (%d) from SetPowerMeasurementConditions(1) has occured in method "
                           "SetInstrumentMode.",
                           result);
      }
    }
    // Stored last: if any step above fails, the old mode stays cached and the next call repeats
    // the whole row.
    mode_ = mode;
  }
  if (downlinkMode) {
    // True when the downlink is off and a real level was remembered. Example: with -60 in force,
    // mode 31 switches off and remembers -60; going back to mode 30 finds both conditions met and
    // sends -60 again.
    const bool restore = cellLevel_ == kDownlinkOff && rememberedLevel_ != kDownlinkOff &&
                         rememberedLevel_ != -DBL_MAX;
    const double level = restore ? rememberedLevel_ : cellLevel_;
    // With tracking on, a level that is still in force is not repeated; with tracking off it is
    // sent each time. An unknown level is never sent.
    if ((restore || !StateTracking()) && level != -DBL_MAX) {
      if (int code = Command(kMethod, forms_.downlink, level)) return code;
      cellLevel_ = rememberedLevel_ = level;
    }
  }
  return CheckError();
}

// Tunes the analyzer to the uplink and brings the loss correction in line with the frequency pair.
// It returns 0 when no correction had to be sent and 1000 when one was, so callers must take 1000
// as success and anything else as an error. pairFormat takes the downlink first, then the uplink.
int CAg8960x::ApplyChannelLoss(const char* method, double uplinkHz, double downlinkHz, const char* pairFormat) {
  if (SetFrequencyToMeasure(uplinkHz) != 0)
    return ReportError(3, "Invalid response from instrument in method %s.", method);
  // Has to run before the test below, because it decides whether one table serves both directions
  // and also forgets the last frequency pair.
  if (tablesChanged_ && !tablesEvaluated_)
    if (SetCableLossFactorsInInstrument() != 0)
      return ReportError(3, "Invalid response from instrument in method %s.", method);
  if (oneTableInInstrument_) return 0;
  // These are compared for exact equality. The unknown value -DBL_MAX matches no real frequency,
  // so the first call after a reset sends.
  if (StateTracking() && uplinkHz == lastUplinkHz_ && downlinkHz == lastDownlinkHz_) return 0;
  // 95 selects the uplink table and 96 the downlink table, here as in
  // SetCableLossFactorsInInstrument.
  const double up = GetCalibrationFactor(uplinkHz, 95);
  // Without a downlink carrier (no traffic channel known yet) only the
  // uplink point goes in: no loss for 0 Hz.
  const double down = downlinkHz > 0.0 ? GetCalibrationFactor(downlinkHz, 96) : 0.0;
  // A failed lookup has been reported; nothing is formatted from it.
  if (down == -DBL_MAX || up == -DBL_MAX) return 2;
  if (downlinkHz > 0.0) {
    if (int code = Command(method, pairFormat, downlinkHz, uplinkHz)) return code;
    // A loss goes to the instrument as a negative correction, in the same order as the frequencies
    // above. A downlink loss of 1.5 and an uplink loss of 0.8 give "SYST:CORR -1.50,-0.80".
    if (int code = Command(method, "SYST:CORR %.2f,%.2f", -down, -up)) return code;
  } else {
    if (int code = Command(method, "SYST:CORR:SFR %.2fHZ", uplinkHz)) return code;
    if (int code = Command(method, "SYST:CORR %.2f", -up)) return code;
  }
  // The pair is noted after both commands went through; after a failure the next call sends it
  // again.
  lastUplinkHz_ = uplinkHz;
  lastDownlinkHz_ = downlinkHz;
  return 1000;  // sent
}

// An arfcn of -1 keeps the channel and a negative timeslot keeps the timeslot. Even then the loss
// correction is checked for the channel already known, which is how newly loaded tables reach the
// instrument.
int CAg8960x::SetTrafficChannel(int arfcn, int timeslot) {
  constexpr const char* kMethod = "SetTrafficChannel";
  if (bandIndex_ < 0 && forms_.channelNeedsBand)
    return ReportError(2, "Invalid network parameter in method SetTrafficChannel.");
  // A channel outside the band would tune the analyzer to 0 Hz and look up
  // the loss there: refused before anything is sent.
  if (arfcn != -1 && !ValidArfcn(bandIndex_, arfcn))
    return ReportError(2, "Invalid channel in method SetTrafficChannel.");
  bool sent = false;
  int unknown = -1;
  // Without a band there is no slot in the cache, so the reference is bound to a local -1 instead
  // of indexing the array with -1.
  int& cached = bandIndex_ >= 0 ? channel_[static_cast<size_t>(bandIndex_)] : unknown;
  // The channel is sent in modes 30 and 34 or while the cell is on. In other cases the frequencies
  // below still follow the requested channel, but the cache keeps its old value.
  if (arfcn != -1 && !Same(cached, arfcn) && (mode_ == 30 || mode_ == 34 || cellPowerOn_)) {
    if (int code = Command(kMethod, forms_.channel, kBandRows[bandIndex_].name, arfcn)) return code;
    cached = arfcn;
    sent = true;
  }
  const int channel = arfcn != -1 ? arfcn : cached;
  if (channel != -1) {
    // The last argument picks the direction: 0 the uplink, which the analyzer is tuned to, and 1
    // the downlink.
    const int loss = ApplyChannelLoss(kMethod, ArfcnToHz(bandIndex_, channel, 0), ArfcnToHz(bandIndex_, channel, 1));
    if (loss == 1000) sent = true;
    else if (loss != 0) return loss;
  }
  if (timeslot >= 0 && !Same(timeslot_, timeslot)) {
    if (int code = Command(kMethod, forms_.timeslot, timeslot)) return code;
    timeslot_ = timeslot;
    sent = true;
  }
  // Waits for the instrument to settle only if something went out, be it the channel, the timeslot
  // or a loss correction.
  if (cellPowerOn_ && sent)
    if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.", 0, false)) return code;
  return CheckError();
}

// In mode 34 the new values go through the ordinary setters. In mode 30 they are sent for the
// target band first and the band change follows. In other modes, or when mode 30 is already on
// that band, only the instrument's errors are checked. A level of -DBL_MAX and -1 for the other
// values mean "unchanged".
int CAg8960x::HandOver(int band, double level, int transmitLevel, int arfcn, int timeslot) {
  constexpr const char* kMethod = "HandOver";
  constexpr const char* kInvalidBand = "Invalid network parameter in method HandOver.";
  if (mode_ == 34) {
    const int index = BandIndexOf(band);
    if (index < 0) return ReportError(2, kInvalidBand);
    // The index is moved before the setters run, since they pick their cache slot, their power
    // scale and their channel range by it.
    bandIndex_ = index;
    int result = 0;
    if (level != -DBL_MAX) result = SetDownlinkPowerLevel(level);
    if (result == 0 && transmitLevel != -1) result = SetUplinkPowerLevel(transmitLevel);
    if (result == 0 && transmitLevel != -1) result = SetExpectedPowerClassLevel(transmitLevel);
    // In this mode the timeslot travels with the channel: with an arfcn of -1 it is not sent.
    if (result == 0 && arfcn != -1) result = SetTrafficChannel(arfcn, timeslot);
    if (result != 0) return ReportError(3, "Invalid response from instrument in method HandOver.");
    return CheckError();
  }
  if (mode_ != 30 || Same(bandCode_, band)) return CheckError();
  if (level != -DBL_MAX && !Same(cellLevel_, level))
    if (SetDownlinkPowerLevel(level) != 0)
      return ReportError(3, "Invalid response from instrument in method HandOver when calling SetDownlinkPowerLevel.");
  const int index = BandIndexOf(band);
  if (index < 0) return ReportError(2, kInvalidBand);
  bandIndex_ = index;
  // The slot belongs to the target band, so the comparisons below are made against what was last
  // sent for that band and not for the one being left.
  const size_t slot = static_cast<size_t>(index);
  const char* name = kBandRows[index].name;
  if (transmitLevel != -1 && !Same(sentLevel_[slot], transmitLevel)) {
    if (int code = Command(kMethod, "CALL:MS:TXL:%s %d", name, transmitLevel)) return code;
    sentLevel_[slot] = transmitLevel;
  }
  if (arfcn != -1 && !Same(channel_[slot], arfcn)) {
    if (int code = Command(kMethod, "CALL:TCH:ARFC:%s %d", name, arfcn)) return code;
    channel_[slot] = arfcn;
  }
  if (timeslot != -1 && !Same(timeslot_, timeslot)) {
    if (int code = Command(kMethod, "CALL:TCH:TSL %d", timeslot)) return code;
    timeslot_ = timeslot;
  }
  // Sent last, when the level, channel and timeslot of the target band are already in place.
  if (int code = Command(kMethod, "CALL:TCH:BAND %s", name)) return code;
  bandCode_ = band;
  return CheckError();
}

// Prepares a power measurement at a free frequency and needs mode 35 to be set first.
// ApplyChannelLoss tunes the analyzer to the frequency as if it were an uplink.
int CAg8960x::SetUnmodulatedPowerMeasurementCondition(double frequency) {
  constexpr const char* kMethod = "SetUnmodulatedPowerMeasurementCondition";
  if (mode_ != 35) return ReportError(7, "Invalid instrument state in method SetUnmodulatedPowerMeasurementCondition.");
  const int channel = bandIndex_ >= 0 ? channel_[static_cast<size_t>(bandIndex_)] : -1;
  // Without a valid known channel the downlink is 0.0, for which ApplyChannelLoss sends a single
  // correction point instead of a pair.
  const double downlinkHz = channel != -1 && ValidArfcn(bandIndex_, channel) ? ArfcnToHz(bandIndex_, channel, 1) : 0.0;
  const int loss = ApplyChannelLoss(kMethod, frequency, downlinkHz);
  if (loss != 0 && loss != 1000) return loss;
  return CheckError();
}

// State 0 switches the downlink off, state 50 switches it on with an optional channel and level. A
// level of -1000 sets none. With a level given, a channel above 0 also becomes the broadcast
// channel, -1 leaves it alone and other values are refused.
int CAg8960x::SetContinuousModulatedDownlink(int state, int channel, double level) {
  constexpr const char* kNoLevel = "Invalid value on power level or channel in method SetContinuousModulatedDownlink.";
  constexpr double kLevelUnset = -1000.0;
  int result = 0;
  if (state == 0) {
    result = SetParameterInteger(3, 0);
  } else if (state == 50) {
    // Brings back the level remembered when the downlink was switched off; a level given by the
    // caller replaces it further down.
    result = SetParameterInteger(3, 1);
    if (result == 0 && level != kLevelUnset) {
      if (channel > 0) result = SetBroadcastPowerLevelAndChannel(level, channel);
      else if (channel != -1) return ReportError(2, kNoLevel);
    }
    if (result == 0) result = SetTrafficChannel(channel, -1);
    // -1000 asks for no level: nothing is sent for it.
    if (result == 0 && level != kLevelUnset) result = SetDownlinkPowerLevel(level);
  } else {
    return ReportError(2, "Invalid state selected in method SetContinuousModulatedDownlink.");
  }
  if (result != 0) return ReportError(3, "Unexpected error (%d) in method SetContinuousModulatedDownlink.", result);
  return CheckError();
}

// Appends one channel to the instrument's neighbour list, or empties the list for cell -1. The
// cell number, 1 to 16, picks the cache slot that tells whether the channel was already added; it
// does not set the position in the list, as a new channel goes to the end.
int CAg8960x::SetNeighbourCellAllocation(int cell, int arfcn) {
  constexpr const char* kMethod = "SetNeighbourCellAllocation";
  constexpr const char* kInvalid = "Invalid response from instrument in method SetNeighbourCellAllocation.";
  if (cell == -1) {
    if (int code = Command(kMethod, "CALL:BA:TABL")) return code;
    neighbour_.fill(-1);
    return CheckError();
  }
  if (cell < 1 || cell > 16) return ReportError(2, "Invalid cell number in method SetNeighbourCellAllocation.");
  std::string answer;
  if (int code = Query(kMethod, "CALL:BA:TABL:POIN?", &answer)) return code;
  int entries = 0;
  if (!ReadInteger(answer, &entries) || entries < 0) return ReportError(3, kInvalid);
  // The limit applies before the cache test, so a full list gives 7 even for a channel it already
  // holds.
  if (entries >= 16)
    return ReportError(7, "Maximum neighbour cells allready allocated in method SetNeighbourCellAllocation.");
  int& cached = neighbour_[static_cast<size_t>(cell)];
  if (arfcn == -1 || Same(cached, arfcn)) return CheckError();
  std::string list;
  if (entries > 0) {
    if (int code = Query(kMethod, "CALL:BA:TABL?", &answer, 2000)) return code;
    list = answer;
    // The instrument's marker for an empty value may stand at the front and is removed together
    // with its comma. "9.91E37,10,20\n" becomes "10,20", and adding 30 then sends "CALL:BA:TABL
    // 10,20,30".
    if (list.rfind("9.91E37", 0) == 0) list.erase(0, list.size() > 7 && list[7] == ',' ? 8 : 7);
    while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.pop_back();
    // The list read back goes into a command: integers and commas only.
    bool wellFormed = list.empty() || (list.front() != ',' && list.back() != ',');
    // Looking ahead to i + 1 stays inside the text: the loop is entered only if the last character
    // is not a comma.
    for (size_t i = 0; wellFormed && i < list.size(); ++i)
      wellFormed = (list[i] >= '0' && list[i] <= '9') || (list[i] == ',' && list[i + 1] != ',');
    if (!wellFormed) return ReportError(3, kInvalid);
  }
  // The command replaces the whole list, so the entries read back are sent again in front of the
  // new one.
  const int code = list.empty() ? Command(kMethod, "CALL:BA:TABL %d", arfcn)
                                : Command(kMethod, "CALL:BA:TABL %s,%d", list.c_str(), arfcn);
  if (code) return code;
  cached = arfcn;
  return CheckError();
}

// The mobile's level is sent in mode 30, or in any mode while StartMeasurement forces it.
// Otherwise it is only noted. The analyzer's expected power follows in either case.
int CAg8960x::SetUplinkPowerLevel(int level) {
  constexpr const char* kMethod = "SetUplinkPowerLevel";
  if (bandIndex_ >= 0) {
    const size_t band = static_cast<size_t>(bandIndex_);
    if (!Same(sentLevel_[band], level) && (mode_ == 30 || forceTransmitLevel_)) {
      if (int code = Command(kMethod, "CALL:MS:TXL:SEQ %d", level)) return code;
      sentLevel_[band] = level;
    }
    // Kept even if nothing was sent: StartMeasurement uses it to send the level before a power
    // versus time measurement.
    requestedLevel_[band] = level;
  } else if (mode_ == 30 || forceTransmitLevel_) {
    if (int code = Command(kMethod, "CALL:MS:TXL:SEQ %d", level)) return code;
  }
  if (int result = SetExpectedPowerClassLevel(level))
    return ReportError(3, "Unexpected error (%d) in method SetUplinkPowerLevel.", result);
  return CheckError();
}

// A timing advance runs from 0 to 63. The range is tested before sending, so an invalid value
// never reaches the cache.
int CAg8960x::SetUplinkTimingAdvance(int value) {
  if (!Same(timingAdvance_, value)) {
    if (value < 0 || value > 63) return ReportError(2, "Invalid timing advance value in method SetUplinkTimingAdvance.");
    if (int code = Command("SetUplinkTimingAdvance", "CALL:MS:TADV %d", value)) return code;
    timingAdvance_ = value;
  }
  return CheckError();
}

// Waits for completion even when the level was already in force, so the caller can rely on a
// settled downlink.
int CAg8960x::SetDownlinkPowerLevel(double level) {
  constexpr const char* kMethod = "SetDownlinkPowerLevel";
  if (!Same(cellLevel_, level)) {
    if (int code = Command(kMethod, forms_.downlink, level)) return code;
    // rememberedLevel_ is not written here; DownlinkOff copies the level into it at the moment the
    // downlink goes off.
    cellLevel_ = level;
  }
  if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.", 0, false)) return code;
  return CheckError();
}

// The expected power is cached per band. Before a band is known there is no slot, so the command
// is sent each time and nothing is stored.
int CAg8960x::SetExpectedPowerLevel(double power) {
  double* cached = bandIndex_ >= 0 ? &expectedPower_[static_cast<size_t>(bandIndex_)] : nullptr;
  if (!cached || !Same(*cached, power)) {
    if (int code = Command("SetExpectedPowerLevel", forms_.expectedPower, power)) return code;
    if (cached) *cached = power;
  }
  return CheckError();
}

// Translates a power class level into the expected power, two units less per step. In rows 0 and
// 1, level 5 gives 33, level 10 gives 23 and level 19 gives 5; in rows 2 and 3, level 0 gives 30,
// level 7 gives 16 and level 15 gives 0. Levels beyond the ends take the value at the end.
int CAg8960x::SetExpectedPowerClassLevel(int level) {
  double power;
  if (bandIndex_ == 0 || bandIndex_ == 1)
    power = level < 5 ? 33.0 : level > 19 ? 5.0 : 33.0 - 2.0 * (level - 5);
  else if (bandIndex_ == 2 || bandIndex_ == 3)
    power = level < 0 ? 30.0 : level > 15 ? 0.0 : 30.0 - 2.0 * level;
  else
    return ReportError(7, "Unsupported network type in method SetExpectedPowerClassLevel.");
  if (SetExpectedPowerLevel(power) != 0)
    return ReportError(3, "Invalid response from instrument in method SetExpectedPowerLevel.");
  return 0;
}

int CAg8960x::SetFrequencyToMeasure(double frequency) {
  if (!Same(measureFrequency_, frequency)) {
    if (int code = Command("SetFrequencyToMeasure", forms_.measureFrequency, frequency)) return code;
    measureFrequency_ = frequency;
  }
  return CheckError();
}

// Tunes the analyzer to a free frequency and corrects the loss for that single point. It follows
// the path of ApplyChannelLoss without a downlink.
int CAg8960x::AnalyzerFrequency(double frequency) {
  constexpr const char* kMethod = "SetRFAnalyzerFrequency";
  constexpr const char* kInvalid = "Invalid response from instrument in method SetRFAnalyzerFrequency.";
  if (SetFrequencyToMeasure(frequency) != 0) return ReportError(3, kInvalid);
  // The analyzer has left the traffic channel. With the channels forgotten in all bands, the next
  // SetTrafficChannel cannot skip its command.
  channel_.fill(-1);
  if (tablesChanged_ && !tablesEvaluated_ && SetCableLossFactorsInInstrument() != 0) return ReportError(3, kInvalid);
  if (!oneTableInInstrument_ && !(StateTracking() && frequency == lastUplinkHz_)) {
    const double loss = GetCalibrationFactor(frequency, 95);
    if (loss == -DBL_MAX) return 2;  // reported; nothing is formatted from it
    if (int code = Command(kMethod, "SYST:CORR:SFR %.2fHZ", frequency)) return code;
    if (int code = Command(kMethod, "SYST:CORR %.2f", -loss)) return code;
    lastUplinkHz_ = frequency;
  }
  return CheckError();
}

// Sends no setting: it asks which reference is in use, compares it with the expected one (6
// external, 7 internal) and then requires the reference to be locked. Both answers are compared
// together with their line feed. The second argument is not used.
int CAg8960x::SetFrequencyReference(int source, double) {
  constexpr const char* kMethod = "SetFrequencyReference";
  const char* expected = source == 6 ? "EXT\n" : source == 7 ? "INT\n" : nullptr;
  if (!expected) return ReportError(2, "Invalid frequency source in method SetFrequencyReference.");
  std::string answer;
  if (int code = Query(kMethod, "SYST:ROSC?", &answer)) return code;
  if (answer != expected)
    return ReportError(3, "Response error in method SetFrequencyReference. Instrument response: %s.", answer.c_str());
  if (int code = Query(kMethod, "SYST:ROSC:LOCK?", &answer)) return code;
  if (answer != "1\n")
    return ReportError(3, "Response error in method SetFrequencyReference. Instrument response: %s.", answer.c_str());
  return CheckError();
}

// Sets the speech source first and the loop after it. Source 46 is the echo and 47 the PRBS15
// pattern.
int CAg8960x::SetLoopbackMode(int mode, int speechSource) {
  constexpr const char* kMethod = "SetLoopbackMode";
  if (!Same(speech_, speechSource)) {
    const char* text = speechSource == 46 ? "ECHO" : speechSource == 47 ? "PRBS15" : nullptr;
    if (!text) return ReportError(2, "Invalid Sequence in method SetLoopbackMode.");
    if (int code = Command(kMethod, "CALL:TCH:DOWN:SPE %s", text)) return code;
    speech_ = speechSource;
  }
  if (!Same(loopback_, mode)) {
    // Modes 1 and 42 both send "A", but the cache keeps them apart: the bit error methods accept
    // 42 and refuse 1, and 42 can select the residual types.
    const char* text = mode == 0 ? "OFF" : mode == 1 || mode == 42 ? "A" : mode == 40 ? "B" : mode == 41 ? "C" : nullptr;
    if (!text) return ReportError(2, "Invalid loop back mode in method SetLoopbackMode.");
    if (int code = Command(kMethod, "CALL:TCH:LOOP %s", text)) return code;
    loopback_ = mode;
  }
  return CheckError();
}

// Reports 62 for a connection and 60 otherwise. A state text that contains both "CONN" and "DISC"
// counts as not connected. status may be null; the query and the error check still take place.
int CAg8960x::ConnectionStatus(int* status) {
  std::string answer;
  if (int code = Query("ConnectionStatus", "CALL:STAT?", &answer)) return code;
  if (status)
    *status = answer.find("CONN") != std::string::npos && answer.find("DISC") == std::string::npos ? 62 : 60;
  return CheckError();
}

// Waits for the call to end; it sends no release itself. The state is polled every 50 ms until it
// is no longer 1, and a call that still stands after 3000 ms gives 6.
int CAg8960x::ReleaseConnection() {
  constexpr const char* kMethod = "ReleaseConnection";
  const uint64_t start = plat::GetTickCount64();
  for (;;) {
    std::string answer;
    if (int code = Query(kMethod, "CALL:CONN?", &answer)) return code;
    int value = 0;
    if (!ReadInteger(answer, &value)) return ReportError(3, "Invalid response from instrument in method ReleaseConnection.");
    if (value != 1) break;
    if (plat::GetTickCount64() - start >= 3000)
      return ReportError(6, "Timeout during wait for call released in method ReleaseConnection.");
    plat::Sleep(50);
  }
  // With the call gone, the channel and the mobile's level are no longer assumed to be in force,
  // so the next setters send them again. The level is forgotten for the current band only.
  channel_.fill(-1);
  if (bandIndex_ >= 0) sentLevel_[static_cast<size_t>(bandIndex_)] = -1;
  return CheckError();
}

// The answers go straight into the caller's buffers, with the lengths handed on to SendReceive.
// The IMSI is asked for only if a buffer was given for it.
int CAg8960x::GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) {
  constexpr const char* kMethod = "GetMsIdentity";
  if (int result = SendReceive("CALL:MS:REP:IMEI?", imei, imeiLength)) return BusError(result, kMethod);
  if (imsi)
    if (int result = SendReceive("CALL:MS:REP:IMSI?", imsi, imsiLength)) return BusError(result, kMethod);
  return CheckError();
}

int CAg8960x::GetMsRxLevelAndQuality(int* level, int* quality) {
  constexpr const char* kMethod = "GetMsRxLevelAndQuality";
  for (auto [out, query] : {std::pair{level, "CALL:MS:REP:RXL:NEW?"}, std::pair{quality, "CALL:MS:REP:RXQ?"}}) {
    if (!out) continue;
    std::string answer;
    if (int code = Query(kMethod, query, &answer)) return code;
    const double value = ParseNthValue(answer.c_str(), 1);
    // The range is tested before the cast, as converting a double that does not fit an int is
    // undefined. The cast drops the fraction: 2.7 becomes 2.
    if (value == kNoValue || value < INT32_MIN || value > INT32_MAX)
      return ReportError(3, "Invalid value in instrument response in method GetMsRxLevelAndQuality. Instrument response: %s",
                         answer.c_str());
    *out = static_cast<int>(value);
  }
  return CheckError();
}

// The channel is checked against the band only when it is new, since a cached one passed that
// check before. The downlink level is set last, and its result is the result of this method.
int CAg8960x::SetBroadcastPowerLevelAndChannel(double level, int channel) {
  if (bandIndex_ < 0)
    return ReportError(2, "Invalid network parameter in method SetBroadcastPowerLevelAndChannel.");
  int& cached = broadcast_[static_cast<size_t>(bandIndex_)];
  if (!Same(cached, channel)) {
    if (!ValidArfcn(bandIndex_, channel))
      return ReportError(2, "Invalid channel in method SetBroadcastPowerLevelAndChannel.");
    if (int code = Command("SetBroadcastPowerLevelAndChannel", "CALL:BCH:%s %d", kBandRows[bandIndex_].name, channel))
      return code;
    cached = channel;
  }
  return SetDownlinkPowerLevel(level);
}

// Codes 100 to 107 stand for TSC0 to TSC7; 103 sends TSC3.
int CAg8960x::SetTrainingSequenceCode(int code) {
  if (code < 100 || code > 107) return ReportError(2, "Invalid training sequence in method SetTrainingSequenceCode.");
  if (!Same(tsc_, code)) {
    if (int result = Command("SetTrainingSequenceCode", "CALL:BURS:TYPE TSC%d", code - 100)) return result;
    tsc_ = code;
  }
  return CheckError();
}

// The band text is sent when the type changes, but CALL:ORIG goes out on each call, because it is
// what starts the call.
int CAg8960x::SetupConnection(int type) {
  constexpr const char* kMethod = "SetupConnection";
  const char* band = type == 54 ? "EGSM" : type == 55 ? "GPRS" : nullptr;
  if (!band) return ReportError(2, "Invalid connection type in method SetupConnection.");
  if (!Same(connectionType_, type)) {
    if (int code = Command(kMethod, "CALL:BAND %s", band)) return code;
    connectionType_ = type;
  }
  if (int code = Command(kMethod, "CALL:ORIG")) return code;
  return CheckError();
}

// Parameter 1 is the display, 3 the downlink and 5 the power versus time limit. Any other number
// is accepted and changes nothing.
int CAg8960x::SetParameterInteger(int parameter, int value) {
  constexpr const char* kMethod = "SetParameter";
  switch (parameter) {
    case 1: {
      if (value != 0 && value != 1) return ReportError(2, "Invalid Display State in method SetParameter.");
      if (!Same(display_, value)) {
        if (int code = Command(kMethod, value ? "DISP:MODE TRAC" : "DISP:MODE FAST")) return code;
        display_ = value;
      }
      break;
    }
    case 3:
      if (value == 0) {
        if (int code = DownlinkOff(kMethod)) return code;
      } else if (value == 1) {
        // With tracking on, nothing is sent if the downlink is already on or if no real level was
        // remembered. With tracking off, only a level that was never known stops the command
        // below.
        const bool skip = StateTracking() && (cellLevel_ != kDownlinkOff || !(rememberedLevel_ > kDownlinkOff));
        if (!skip && rememberedLevel_ != -DBL_MAX) {
          if (int code = Command(kMethod, "CALL:POW:AMPL %lf", rememberedLevel_)) return code;
          cellLevel_ = rememberedLevel_;
        }
      } else {
        return ReportError(2, "Invalid display parameter in method SetParameter.");
      }
      break;
    case 5:
      if (value != 0 && value != 1) return ReportError(2, "Invalid Display State in method SetParameter.");
      if (!Same(pvtLimit_, value)) {
        if (int code = Command(kMethod, value ? "SET:PVT:LIM:ETSI:PCS REL" : "SET:PVT:LIM:ETSI:PCS NARR")) return code;
        pvtLimit_ = value;
      }
      break;
    default:
      break;
  }
  return CheckError();
}

// Only parameter 0, the measurement time-out in seconds, has an effect. It is written to all the
// measurements at once, so a failure part way leaves the stored values unchanged.
int CAg8960x::SetParameterDouble(int parameter, double value) {
  if (parameter != 0) return CheckError();
  for (const char* name : {"ORFS", "PFER", "PVT", "TXP", "AAUD", "BERR", "FBER", "DPOW"})
    if (int code = Command("SetParameter", "SET:%s:TIM:STIM %lf", name, value)) return code;
  timeout_.store(value);
  // Records what the instrument now holds. ApplyTimeout compares with it and sends nothing while
  // this time-out is long enough.
  timeouts_.fill(value);
  return CheckError();
}

// Sends one source to four measurements: 90 is AUTO and 91 is RISE. The source is cached per
// trigger set, and the set is chosen by SetInstrumentMode. With tracking on and no set chosen yet,
// the call does nothing but check for errors.
int CAg8960x::SetTrigger(int source, double) {
  if (StateTracking() && (triggerSet_ < 0 || trigger_[static_cast<size_t>(triggerSet_)] == source)) return CheckError();
  const char* edge = source == 90 ? "AUTO" : source == 91 ? "RISE" : nullptr;
  if (!edge) return ReportError(2, "Invalid trigger source in method SetTrigger.");
  for (const char* name : {"TXP", "PVT", "PFER", "ORFS"})
    if (int code = Command("SetTrigger", "SET:%s:TRIG:SOUR %s", name, edge)) return code;
  if (triggerSet_ >= 0) trigger_[static_cast<size_t>(triggerSet_)] = source;
  return CheckError();
}

int CAg8960x::InstrumentCalibration(TCalibrationTime*, int) { return CheckError(); }

// Sends nothing: 60 is the one waveform accepted here, so the method checks the request and notes
// it. The channel number, 11 or 12, is used directly as the array index.
int CAg8960x::SetWaveform(int waveform) {
  const int channel = SelectedChannel();
  if (channel != 11 && channel != 12) return ReportError(2, "Invalid channel for method SetWaveform.");
  int& cached = waveform_[static_cast<size_t>(channel)];
  if (!Same(cached, waveform)) {
    if (waveform != 60) return ReportError(2, "Invalid waveform for method SetWaveform for this instrument.");
    cached = waveform;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Audio

int CAg8960x::SetAFSignalOutput(double frequency, double level, int output) {
  // Works on the channel selected beforehand. A frequency, level or output of -1 leaves that part
  // unchanged, so a caller can, for example, switch the output without repeating the other two.
  constexpr const char* kMethod = "SetAFSignalOutput";
  const int ch = SelectedChannel();
  if (!ValidChannel(ch)) return ReportError(2, "Invalid channel for method SetAFSignalOutput.");
  const size_t c = static_cast<size_t>(ch);
  if (frequency != -1.0 && !Same(afFrequency_[c], frequency)) {
    if (int code = Command(kMethod, "AFG:FREQ %lf", frequency)) return code;
    afFrequency_[c] = frequency;
  }
  if (level != -1.0 && !Same(afLevel_[c], level)) {
    // The command gets the level times the square root of 2, which is the peak of a sine with that
    // rms value: 0.5 goes out as 0.707107. The cache keeps the caller's value, because that is
    // what later calls are compared with.
    if (int code = Command(kMethod, "AFG:VOLT:AMPL %lf", level * std::sqrt(2.0))) return code;
    afLevel_[c] = level;
  }
  if (output != -1) {
    // Any value but 1 and -1 means off. The cache holds 0 or 1, so two different values for "off"
    // do not cause a second command.
    const int on = output == 1 ? 1 : 0;
    if (!Same(afOutput_[c], on)) {
      if (int code = Command(kMethod, on ? "AFG:VOLT:STATE ON" : "AFG:VOLT:STATE OFF")) return code;
      afOutput_[c] = on;
      if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.", 0, false)) return code;
    }
  }
  return CheckError();
}

int CAg8960x::SetAFRelativeLevel(double level) {
  constexpr const char* kMethod = "SetAFRelativeLevel";
  if (!Same(afRelative_, level)) {
    if (int code = Command(kMethod, "SET:AAUD:FILT:STAT OFF")) return code;
    if (int code = Command(kMethod, "SET:AAUD:EXP:VOLT %lf", level)) return code;
    afRelative_ = level;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Loss correction

int CAg8960x::ClearCalibrationFactorTable() {
  // The instrument's correction is cleared first; if that fails, the tables in the driver stay as
  // they were.
  if (int code = Command("ClearCalibrationFactorTable", "SYST:CORR:SGAIN")) return code;
  return CBaseGsmMobileTester::ClearCalibrationFactorTable();
}

// Decides whether one loss table can serve both directions and, if so, loads it into the
// instrument. Otherwise ApplyChannelLoss sends the points for each channel. Callers run it when
// the tables have changed and were not yet evaluated.
int CAg8960x::SetCableLossFactorsInInstrument() {
  constexpr const char* kMethod = "SetCableLossFactorsInInstrument";
  bool oneTable = true;
  // Samples both tables every 1 MHz from 292.5 MHz up to 2699.5 MHz. One difference above 0.1 is
  // enough to need separate values, so the loop stops there.
  for (double f = 292.5e6; f <= 2.7e9; f += 1e6) {
    const double up = GetCalibrationFactor(f, 95);
    const double down = GetCalibrationFactor(f, 96);
    if (up == -DBL_MAX || down == -DBL_MAX) return 2;  // reported; tables stay unevaluated
    if (std::fabs(down - up) > 0.100000001) {
      oneTable = false;
      break;
    }
  }
  std::vector<TLossPoint> merged;
  if (oneTable) {
    auto points = [](const driverframe::CCalibrationTable& table) {
      std::vector<TLossPoint> list;
      for (int i = 0; i < table.Count(); ++i) list.push_back({table[i].frequency, table[i].value});
      return list;
    };
    if (!MergeLossTables(points(uplink_), points(downlink_), 2046, &merged))
      return ReportError(2, "Data overflow in calibration factors array in method Initialize.");
    // Points that repeat a loss are dropped before the count is tested, so a long table with a
    // flat course can still fit.
    DropRepeatedLosses(&merged);
    // More than 20 remaining points are not loaded; the correction then goes channel by channel,
    // although the directions agree.
    if (merged.size() > 20) oneTable = false;
  }
  // With an empty list nothing is sent, yet the flag below still becomes true and no channel
  // points follow.
  if (oneTable && !merged.empty()) {
    if (int code = Command(kMethod, "SYST:CORR:SGAIN")) return code;
    if (int code = Command(kMethod, "%s", LossFrequencyCommand(merged).c_str())) return code;
    if (int code = Command(kMethod, "%s", LossValueCommand(merged).c_str())) return code;
  }
  // Evaluated only once everything went in: a failed download is tried
  // again at the next channel change.
  tablesEvaluated_ = true;
  oneTableInInstrument_ = oneTable;
  // Whatever points were sent earlier no longer count, so the next channel change sends its own if
  // it has to.
  lastUplinkHz_ = lastDownlinkHz_ = -DBL_MAX;
  return 0;
}

// ---------------------------------------------------------------------------
// Measurement set-up, start and wait

int CAg8960x::SetModulationMeasurementConditions(int count) {
  // Besides avoiding a repeated command, counts_ is what StartMeasurement hands to PlanStart, so
  // each set-up method has to keep it current.
  if (!Same(counts_.pfer, count)) {
    if (int code = Command("SetModulationMeasurementConditions", "SET:PFER:COUN:SNUM %d", count)) return code;
    counts_.pfer = count;
  }
  return CheckError();
}

int CAg8960x::SetPowerMeasurementConditions(int count) {
  if (!Same(counts_.power, count)) {
    if (int code = Command("SetPowerMeasurementConditions", "SET:TXP:COUN:SNUM %d", count)) return code;
    counts_.power = count;
  }
  return CheckError();
}

// The offset lists of both spectrum kinds: one body, the kinds' texts and
// limits apart. The number of offsets changes only with a list the
// instrument accepted.
int CAg8960x::SpectrumConditions(bool modulation, int count, double* offsets, int offsetCount) {
  // The references below pick the count, the cleared flag and the list of one spectrum kind, so
  // that the steps after them can be shared.
  const char* method =
      modulation ? "SetModulationSpectrumMeasurementConditions" : "SetSwitchingSpectrumMeasurementConditions";
  const char* name = modulation ? "MOD" : "SWIT";
  int& countCache = modulation ? counts_.modulationSpectrum : counts_.switchingSpectrum;
  int& offsetsInForce = modulation ? counts_.modulationOffsets : counts_.switchingOffsets;
  bool& cleared = modulation ? modulationListCleared_ : switchingListCleared_;
  std::string& listCache = modulation ? modulationOffsets_ : switchingOffsets_;
  if (!Same(countCache, count)) {
    if (int code = Command(method, modulation ? forms_.modulationCount : forms_.switchingCount, count)) return code;
    countCache = count;
  }
  // The offsets in the instrument are cleared once before the first list. With tracking off, or
  // after the caches were dropped, this happens again.
  if (!StateTracking() || !cleared) {
    if (int code = Command(method, "SET:ORFS:%s:FREQ:OFFS;", name)) return code;
    cleared = true;
  }
  if (modulation) {
    // Limits the length that GetMeasuredModulationSpectrum2 accepts. It is set before the checks,
    // so a refused list does not keep it from being valid.
    modulationCapacity_ = 23;
    if (!offsets) {
      if (offsetCount >= 1 && offsetCount <= 23)
        return ReportError(2, "Invalid array value(s) in array pdFrequencyOffsetArray in method %s.", method);
      return ReportError(2, "Invalid array length (nArrayLength) in method %s.", method);
    }
    if (offsetCount <= 0 || offsetCount > 23) return ReportError(2, "Invalid array length in method %s.", method);
  } else {
    // For the switching spectrum a null list means that only the count should change; the
    // modulation spectrum above insists on a list. The limits are 9 and 23 offsets.
    if (!offsets) return CheckError();
    if (offsetCount > 9) return ReportError(2, "Invalid array length in method %s.", method);
    if (offsetCount == 0) return ReportError(2, "Invalid array length (nArrayLength) in method %s.", method);
    if (offsetCount < 0)
      return ReportError(2, "Invalid array value(s) in array pdFrequencyOffsetArray in method %s.", method);
  }
  std::string text = FormatC("SET:ORFS:%s:FREQ", name);
  for (int i = 0; i < offsetCount; ++i) {
    // An offset of zero would be the carrier itself. The modulation list refuses exactly 0.0, the
    // switching list anything within 0.00001 of it.
    if (modulation ? offsets[i] == 0.0 : std::fabs(offsets[i]) <= 0.00001)
      return ReportError(2, modulation ? "Zero frequency offset is not a valid value in parameter pdFrequencyOffsetArray."
                                       : "Zero frequency offset is not a valid value in parameter "
                                         "pdFrequencyOffsetArray in method SetSwitchingSpectrumMeasurementConditions.");
    text += FormatC(" %fkHz,", offsets[i]);
  }
  // Each offset was added with a comma behind it and the last one is taken off here. Offsets 100
  // and 200 give "SET:ORFS:MOD:FREQ 100.000000kHz, 200.000000kHz". The checks above made sure that
  // there is at least one.
  text.pop_back();
  if (!(StateTracking() && text == listCache)) {
    if (int code = Command(method, "%s", text.c_str())) return code;
    listCache = text;
  }
  offsetsInForce = offsetCount;
  return CheckError();
}

int CAg8960x::SetModulationSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) {
  return SpectrumConditions(true, count, offsets, offsetCount);
}

int CAg8960x::SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) {
  return SpectrumConditions(false, count, offsets, offsetCount);
}

int CAg8960x::SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int points) {
  // Sets the burst count and the time points, and notes which statistic the result method will ask
  // for. Without times from the caller, eight standard points are sent.
  constexpr const char* kMethod = "SetPowerVersusTimeMeasurementConditions";
  if (!Same(counts_.pvt, count)) {
    if (int code = Command(kMethod, "SET:PVT:COUN:SNUM %d", count)) return code;
    counts_.pvt = count;
  }
  std::string text = "SET:PVT:TIME ";
  if (times && points > 0) {
    // Seven decimals resolve a tenth of a microsecond; the times are in seconds.
    for (int i = 0; i < points; ++i) text += FormatC(i ? ",%.7f" : "%.7f", times[i]);
  } else {
    text += "-0.000028,-0.000018,-0.000010,0,0.0005428,0.0005528,0.0005608,0.0005708";
  }
  if (int code = Command(kMethod, "%s", text.c_str())) return code;
  // 8 picks the average, 9 the maximum and 10 the minimum when GetMeasuredPowerVersusTime2 fetches
  // the levels. -1 keeps the earlier choice; with none made since the caches were dropped, that
  // method reports an error.
  if (statistic == 8 || statistic == 9 || statistic == 10) statistic_ = statistic;
  else if (statistic != -1)
    return ReportError(2, "Invalid statistical analaysis type in method SetPowerVersusTimeMeasurementConditions.");
  return CheckError();
}

// A burstLimit of 0 or less in the forms means that no limit is tested. bursts_ later tells
// MultiBurst how many ranges of 100 there are to fetch.
int CAg8960x::SetMultiBurstMeasurementConditions(int bursts, double deviation) {
  constexpr const char* kMethod = "SetMultiBurstMeasurementConditions";
  if (forms_.burstLimit > 0 && bursts > forms_.burstLimit)
    return ReportError(2, "Number of burst exceeded in method SetMultiBurstMeasurementConditions.");
  if (!Same(bursts_, bursts)) {
    if (int code = Command(kMethod, "SET:DPOW:COUN:NUMB %d", bursts)) return code;
    bursts_ = bursts;
  }
  if (!Same(burstDeviation_, deviation)) {
    if (int code = Command(kMethod, "SET:DPOW:EMD %lf", deviation)) return code;
    burstDeviation_ = deviation;
  }
  return CheckError();
}

// Test mode 52 is the only one accepted. Coding schemes 70 to 73 become CS1 to CS4, so 72 sends
// CS3.
int CAg8960x::SetGprsParameters(int testMode, int codingScheme) {
  if (testMode != 52) return ReportError(2, "Invalid test mode in method SetGprsParameters.");
  if (codingScheme < 70 || codingScheme > 73) return ReportError(2, "Invalid coding scheme in method SetGprsParameters.");
  if (!Same(codingScheme_, codingScheme)) {
    if (int code = Command("SetGprsParameters", "CALL:SET:PDTC:CSCH CS%d", codingScheme - 69)) return code;
    codingScheme_ = codingScheme;
  }
  gprsTestMode_ = testMode;
  return CheckError();
}

// Needs mode 33. The frequency comes in Hz and goes out in MHz: 947.4e6 is sent as 947.400000MHZ.
int CAg8960x::SetGeneratorFrequency(double frequency) {
  if (mode_ != 33) return ReportError(7, "Instrument is in an invalid state in method SetGeneratorFrequency.");
  if (!Same(generatorFrequency_, frequency)) {
    if (int code = Command("SetGeneratorFrequency", "CALL:RFG:FREQ %lfMHZ", frequency / 1e6)) return code;
    generatorFrequency_ = frequency;
  }
  return CheckError();
}

// Needs a loopback mode of 40, 41 or 42, so SetLoopbackMode has to come first. Modes 40 and 42 set
// up the counts for both bit classes, mode 41 the fast bit error rate.
int CAg8960x::SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) {
  constexpr const char* kMethod = "SetBerMeasurementConditions";
  counts_.berFrames = frames;
  int classIb, classII, fast;
  if (classIbBits != 0 && classIIBits != 0) {
    classIb = classIbBits;
    classII = fast = classIIBits;
  } else {
    // Unless both bit counts are given, they are derived from the frames: 100 frames give 13200
    // class Ib bits, 7800 class II bits and 11400 bits for the fast measurement.
    classIb = frames * 132;
    classII = frames * 78;
    fast = frames * 114;
  }
  if (loopback_ != 40 && loopback_ != 41 && loopback_ != 42)
    return ReportError(7, "Invalid loop back mode setup in method SetBerMeasurementConditions.");
  if (!Same(cellLevel_, level)) {
    if (int code = Command(kMethod, "CALL:POW:AMPL %lf", level)) return code;
    cellLevel_ = level;
  }
  if (loopback_ == 40 || loopback_ == 42) {
    // Mode 42 puts "RES" in front of the type if the forms allow it, as in "RESTYPEIB".
    const char* residual = forms_.residualBerTypes && loopback_ == 42 ? "RES" : "";
    if (!Same(classIb_, classIb)) {
      if (int code = Command(kMethod, "SET:BERR:COUN %d", classIb)) return code;
      if (int code = Command(kMethod, "SET:BERR:TYPE %sTYPEIB", residual)) return code;
      // Stored after both commands, so a failure at the type makes the next call repeat the count
      // as well.
      classIb_ = classIb;
    }
    if (!Same(classII_, classII)) {
      if (int code = Command(kMethod, "SET:BERR:COUN %d", classII)) return code;
      if (int code = Command(kMethod, "SET:BERR:TYPE %sTYPEII", residual)) return code;
      classII_ = classII;
    }
  } else if (!Same(fastBer_, fast)) {
    if (int code = Command(kMethod, "SET:FBER:COUN %d", fast)) return code;
    if (int code = Command(kMethod, "SET:FBER:CLSD 100 MS")) return code;
    fastBer_ = fast;
  }
  return CheckError();
}

// Prepares and starts the measurements whose bits are set. PlanStart supplies a time-out for each
// measurement and the text that starts them together. The loop brings time-outs, counts and limits
// in line, and the start follows when the instrument has settled.
int CAg8960x::StartMeasurement(int bits) {
  constexpr const char* kMethod = "StartMeasurement";
  const TStartPlan plan = PlanStart(bits, counts_, loopback_);
  // ApplyTimeout raises this to the longest time-out of the measurements started here, and
  // CompletionWaitMs builds its waiting time from it.
  lastStartWait_ = 0.0;
  for (int m = 0; m < static_cast<int>(TimedMeasurement::Count); ++m) {
    const double candidate = plan.candidate[m];
    // A negative time-out marks a measurement that is not part of this start.
    if (candidate < 0) continue;
    if (static_cast<TimedMeasurement>(m) == TimedMeasurement::Pvt && bandIndex_ >= 0 &&
        requestedLevel_[static_cast<size_t>(bandIndex_)] != -1) {
      // Outside mode 30 SetUplinkPowerLevel would only note the level, but this measurement needs
      // it at the mobile. The flag forces the command and is cleared before the result is looked
      // at, so a failure cannot leave it on.
      forceTransmitLevel_ = true;
      const int result = SetUplinkPowerLevel(requestedLevel_[static_cast<size_t>(bandIndex_)]);
      forceTransmitLevel_ = false;
      if (result != 0) return ReportError(3, "Unexpected error (%d) in method StartMeasurement.", result);
    }
    const char* name = kTimeoutNames[m];
    // Loopback mode 41 measures the fast bit error rate, which has its own command name but shares
    // the cache slot.
    if (static_cast<TimedMeasurement>(m) == TimedMeasurement::Ber && loopback_ == 41) name = "FBER";
    const std::string format = std::string("SET:") + name + ":TIM:STIM %lf";
    if (int code = ApplyTimeout(format.c_str(), candidate, timeouts_[static_cast<size_t>(m)])) return code;
    if (static_cast<TimedMeasurement>(m) == TimedMeasurement::Orfs) {
      // When one spectrum kind is started alone and the other has the larger count, that other
      // count is lowered to 1. With bit 0x2, a modulation count of 10 and a switching count of 50,
      // the switching count becomes 1. The cache follows, so a later set-up sends its count again.
      if (bits == 0x2 && counts_.switchingSpectrum > counts_.modulationSpectrum) {
        if (int code = Command(kMethod, "SET:ORFS:SWIT:COUN:SNUM 1")) return code;
        counts_.switchingSpectrum = 1;
      } else if (bits == 0x40 && counts_.modulationSpectrum > counts_.switchingSpectrum) {
        if (int code = Command(kMethod, "SET:ORFS:MOD:COUN:SNUM 1")) return code;
        counts_.modulationSpectrum = 1;
      }
    }
    if (static_cast<TimedMeasurement>(m) == TimedMeasurement::Pvt && pvtLimit_ != 1) {
      if (int code = Command(kMethod, "SET:PVT:LIM:ETSI:PCS REL")) return code;
      pvtLimit_ = 1;
    }
  }
  // The audio measurement is noted as running when it is started; the next start without it
  // switches it off first.
  if (bits & 0x100) {
    audioRunning_ = true;
  } else if (audioRunning_) {
    if (int code = Command(kMethod, "INIT:AAUD:OFF")) return code;
    audioRunning_ = false;
  }
  // The settings above have to be finished before the start command goes out.
  if (int code = OperationComplete(kMethod, "Bus server error %d has occured in method %s.")) return code;
  if (plan.init.empty()) return 0;
  if (int code = Command(kMethod, "%s", plan.init.c_str())) return code;
  return CheckError();
}

int CAg8960x::ApplyTimeout(const char* format, double candidate, double& cached) {
  const double base = Timeout();
  const double applied = std::max(candidate, base);
  // Nothing is sent if the instrument already holds the measurement's own time-out, or holds the
  // general one and that is long enough.
  const bool skip = StateTracking() && (Same(cached, candidate) || (base >= candidate && Same(cached, base)));
  if (!skip) {
    if (int code = Command("StartMeasurement", format, applied)) return code;
    cached = applied;
  }
  lastStartWait_ = std::max(lastStartWait_, cached == -DBL_MAX ? applied : cached);
  return 0;
}

uint32_t CAg8960x::CompletionWaitMs() const {
  const double seconds = lastStartWait_ + kMargin;
  return seconds * 1000.0 > kConnectionTimeoutMs ? static_cast<uint32_t>(std::min(seconds * 1000.0, 2.0e9)) : 0;
}

int CAg8960x::WaitForMeasurementComplete(int) {
  // A long measurement (a BER over many frames) ends in its result, not in
  // the connection's time-out.
  if (int code = OperationComplete("WaitForMeasurementComplete",
                                   "Bus server error %d has occurred in method %s.", CompletionWaitMs()))
    return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Results

namespace {

// An integer integrity field; false for a missing, non-integral or
// no-result one.
bool IntegrityField(const std::string& answer, int n, int* integrity) {
  const double value = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  // The limit of 1e6 keeps the cast that follows within the range of an int; "2.5" is refused
  // because of its fraction.
  if (value == kNoValue || IsNoResult(value) || value != std::floor(value) || std::fabs(value) > 1e6) return false;
  *integrity = static_cast<int>(value);
  return true;
}

// A value field: the no-result marker and a missing field become kNoValue.
double ValueField(const std::string& answer, int n) {
  const double value = CBaseGsmMobileTester::ParseNthValue(answer.c_str(), n);
  return value == kNoValue || IsNoResult(value) ? kNoValue : value;
}

}  // namespace

// Sends one query and takes its fields by number, counted from 1. If the caller passes a validity,
// an unreadable value is returned as kNoValue with success; without one it gives 3, so the failure
// cannot go unnoticed. An integrityField of 0 means that the answer carries no integrity.
int CAg8960x::FetchOne(const char* method, const char* query, int room, int integrityField, int* validity,
                       std::initializer_list<TFetchField> values, bool indexForm, const char* plainText) {
  std::string answer;
  if (int code = Query(method, query, &answer, room)) return code;
  auto invalid = [&](int index) {
    if (indexForm)
      return ReportError(3, "Invalid value found for index %d in instrument response in method %s. Instrument response: %s",
                         index, method, answer.c_str());
    if (plainText) return ReportError(3, plainText, answer.c_str());
    return ReportError(3, "Invalid value found in instrument response in method %s. Instrument response: %s", method,
                       answer.c_str());
  };
  // An unreadable integrity is an error in any case, as no validity could be derived from it.
  if (validity && integrityField > 0) {
    const double integrity = ParseNthValue(answer.c_str(), integrityField);
    if (integrity == kNoValue || IsNoResult(integrity) || integrity != std::floor(integrity) ||
        std::fabs(integrity) > 1e6)
      return invalid(integrityField);
    *validity = IntegrityToValidity(static_cast<int>(integrity));
  }
  int bad = 0;
  for (const TFetchField& value : values) {
    // A null target is skipped and its field is not judged.
    if (!value.out) continue;
    double parsed = ParseNthValue(answer.c_str(), value.field);
    if (parsed == kNoValue || IsNoResult(parsed)) {
      parsed = kNoValue;
      bad = value.field;
    }
    *value.out = parsed;
  }
  // The targets have been written by now, kNoValue included, even if the call ends in an error.
  if (bad && !validity) return invalid(bad);
  return CheckError();
}

int CAg8960x::GetMeasuredPower2(double* power, int* validity) {
  return FetchOne("GetMeasuredPower", "FETC:TXP?", 400, 1, validity, {{2, power}}, true);
}

// For results that the instrument delivers in separate answers: the integrity is asked for once,
// then each wanted value on its own.
int CAg8960x::FetchEach(const char* method, const char* integrityQuery, int* validity,
                        std::initializer_list<std::pair<double*, const char*>> values) {
  if (validity) {
    std::string answer;
    if (int code = Query(method, integrityQuery, &answer)) return code;
    int integrity = 0;
    if (!IntegrityField(answer, 1, &integrity))
      return ReportError(3, "Invalid value found in instrument response in method %s. Instrument response: %s", method,
                         answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  // One query per value; without a validity the first bad one ends it.
  for (auto [out, query] : values) {
    if (!out) continue;
    // Integrity field 0 keeps FetchOne from writing *validity again. The pointer is passed on so
    // that it tolerates an unreadable value.
    if (int code = FetchOne(method, query, 100, 0, validity, {{1, out}}, false)) return code;
  }
  return CheckError();
}

int CAg8960x::GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) {
  return FetchEach("GetMeasuredPhaseAndFrequencyError", "FETC:PFER:INT?", validity,
                   {{rms, "FETC:PFER:RMS:AVER?"}, {peak, "FETC:PFER:PEAK:AVER?"}, {frequency, "FETC:PFER:FERR:AVER?"}});
}

// Unlike the averages, the maxima come in one answer: the integrity in field 1, then rms, peak and
// frequency.
int CAg8960x::GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency, int* validity) {
  return FetchOne("GetMeasuredPhaseAndFrequencyMaximumError", "FETC:PFER?", 100, 1, validity,
                  {{2, rms}, {3, peak}, {4, frequency}}, true);
}

int CAg8960x::GetMeasuredAFLevel2(double* level, int* validity) {
  constexpr const char* kMethod = "GetMeasuredAFLevel";
  std::string answer;
  if (int code = Query(kMethod, "FETC:AAUD?", &answer)) return code;
  const auto invalid = [&] {
    return ReportError(3, "Invalid value in instrument response in method GetMeasuredAFLevel. Instrument response: %s",
                       answer.c_str());
  };
  bool bad = false;
  if (level) {
    double value = ParseNthValue(answer.c_str(), 2);
    if (value == kNoValue || IsNoResult(value)) {
      value = kNoValue;
      bad = true;
    }
    *level = value;
  }
  // With a validity the bad level has already been stored as kNoValue and is no error; without one
  // it is reported.
  if (validity) {
    const double integrity = ParseNthValue(answer.c_str(), 1);
    if (integrity == kNoValue || IsNoResult(integrity) || integrity != std::floor(integrity)) return invalid();
    *validity = IntegrityToValidity(static_cast<int>(integrity));
  } else if (bad) {
    return invalid();
  }
  return CheckError();
}

int CAg8960x::GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) {
  constexpr const char* kMethod = "GetMeasuredBitErrorRate";
  constexpr const char* kInvalid =
      "Invalid value in instrument response in method GetMeasuredBitErrorRate. Instrument response: %s";
  // The bits were counted in loopback mode 40 or 42; results of mode 41 are fetched by
  // GetMeasuredFastBitErrorRate2.
  if (loopback_ != 40 && loopback_ != 42)
    return ReportError(7, "Invalid loop back mode setup in method GetMeasuredBitErrorRate.");
  if (validity) {
    std::string answer;
    if (int code = Query(kMethod, "FETC:BERR:INT?", &answer, 2000)) return code;
    int integrity = 0;
    if (!IntegrityField(answer, 1, &integrity)) return ReportError(3, kInvalid, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  for (auto [out, query] : {std::pair{classIb, "FETC:BERR:BITS:TYPEIB?"}, std::pair{classII, "FETC:BERR:BITS:TYPEII?"},
                            std::pair{crc, "FETC:BERR:RAT:CRC?"}, std::pair{fe, "FETC:BERR:RAT:FE?"}}) {
    if (!out) continue;
    if (int code = FetchOne(kMethod, query, 2000, 0, validity, {{1, out}}, false, kInvalid)) return code;
  }
  return CheckError();
}

int CAg8960x::GetMeasuredFastBitErrorRate2(double* result, int* validity) {
  constexpr const char* kMethod = "GetMeasuredFastBitErrorRate";
  if (loopback_ != 41) return ReportError(7, "Invalid loop back mode setup in method GetMeasuredFastBitErrorRate.");
  // Without a target nothing is asked, and *validity stays untouched.
  if (!result) return CheckError();
  std::string answer;
  if (int code = Query(kMethod, "FETC:FBER?", &answer, 2000)) return code;
  const auto invalid = [&](int index) {
    return ReportError(3, "Invalid value found for index %d in instrument response in method %s. Instrument response: %s",
                       index, kMethod, answer.c_str());
  };
  int integrity = 0;
  if (!IntegrityField(answer, 1, &integrity)) return invalid(1);
  // Integrity 15 is treated as 0 for this measurement before it is translated.
  if (validity) *validity = IntegrityToValidity(integrity == 15 ? 0 : integrity);
  *result = ValueField(answer, 3);
  if (*result == kNoValue && !validity) return invalid(3);
  return CheckError();
}

int CAg8960x::GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredModulationSpectrum";
  // The limit is the one noted by the set-up, so the conditions should be set before the results
  // are fetched.
  if (length < 0 || length > modulationCapacity_)
    return ReportError(2, "Invalid measurement array size in method GetMeasuredModulationSpectrum.");
  if (validity) {
    std::string answer;
    if (int code = Query(kMethod, "FETC:ORFS:INT?", &answer, 1200)) return code;
    int integrity = 0;
    if (!IntegrityField(answer, 1, &integrity))
      return ReportError(3, "Invalid value found in instrument response in method %s. Instrument response: %s", kMethod,
                         answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  std::string answer;
  if (int code = Query(kMethod, "FETC:ORFS:MOD?", &answer, 1200)) return code;
  int bad = 0;
  if (reference) {
    *reference = ValueField(answer, 1);
    if (*reference == kNoValue) bad = 1;
  }
  // Field 1 is the reference, so offset i stands in field i + 2: results[0] comes from field 2. Of
  // several unreadable fields the last one is reported.
  for (int i = 0; results && i < length; ++i) {
    results[i] = ValueField(answer, i + 2);
    if (results[i] == kNoValue) bad = i + 2;
  }
  if (bad && !validity)
    return ReportError(3, "Invalid value found for index %d in instrument response in method %s. Instrument response: %s",
                       bad, kMethod, answer.c_str());
  return CheckError();
}

int CAg8960x::GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) {
  constexpr const char* kMethod = "GetMeasuredSwitchingSpectrum";
  std::string answer;
  if (int code = Query(kMethod, "FETC:ORFS?", &answer, 2000)) return code;
  if (validity) {
    int integrity = 0;
    if (!IntegrityField(answer, 1, &integrity))
      return ReportError(3, "Invalid value found in instrument response in method %s. Instrument response: %s", kMethod,
                         answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  int bad = 0;
  // This answer begins with the integrity, and the results start at field 3, so results[0] comes
  // from there.
  for (int i = 0; results && i < length; ++i) {
    results[i] = ValueField(answer, i + 3);
    if (results[i] == kNoValue) bad = i + 3;
  }
  if (bad && !validity)
    return ReportError(3, "Invalid value found for index %d in instrument response in method %s. Instrument response: %s",
                       bad, kMethod, answer.c_str());
  return CheckError();
}

int CAg8960x::GetMeasuredUnmodulatedPower(double* power, int* validity) {
  if (!power) return CheckError();
  return FetchOne("GetMeasuredUnmodulatedPower", "FETC:TXP?", 400, 1, validity, {{2, power}}, true);
}

// Takes two queries: the first brings integrity, mask verdict and burst power, the second the
// levels at the time points for the statistic chosen in the set-up.
int CAg8960x::GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                          int* validity) {
  constexpr const char* kMethod = "GetMeasuredPowerVersusTime";
  constexpr const char* kInvalid =
      "Invalid value found for index %d in instrument response in method GetMeasuredPowerVersusTime. Instrument "
      "response: %s";
  std::string answer;
  if (int code = Query(kMethod, "FETC:PVT?", &answer, 400)) return code;
  if (validity) {
    int integrity = 0;
    if (!IntegrityField(answer, 1, &integrity)) return ReportError(3, kInvalid, 1, answer.c_str());
    *validity = IntegrityToValidity(integrity);
  }
  int bad = 0;
  if (mask) {
    // The instrument reports 0 for a passed mask, and *mask turns this round: 1 passed, 0 failed.
    // An unreadable verdict also gives 0.
    const double verdict = ValueField(answer, 2);
    *mask = verdict == 0.0 ? 1 : 0;
    if (verdict == kNoValue) bad = 2;
  }
  if (power) {
    *power = ValueField(answer, 3);
    if (*power == kNoValue) bad = 3;
  }
  if (bad && !validity) return ReportError(3, kInvalid, bad, answer.c_str());
  const char* query = statistic_ == 8 ? "FETC:PVT:POW:AVER?" : statistic_ == 9 ? "FETC:PVT:POW:MAX?"
                      : statistic_ == 10 ? "FETC:PVT:POW:MIN?" : nullptr;
  if (!query)
    return ReportError(2, "Invalid power versus time measurement mode set. Error in method GetMeasuredPowerVersusTime.");
  // The levels are optional, but the statistic has to be set even if none are wanted, because it
  // is checked first.
  if (!powers || points <= 0) return CheckError();
  char buffer[400] = {};
  int length = sizeof buffer;
  if (int result = SendReceive(query, buffer, &length))
    return ReportError(5, "Bus server error %d has occurred in method GetMeasuredPowerVersusTime.", result);
  // At most 399 characters are taken over, so a received length that fills the buffer cannot reach
  // past it.
  const std::string levels(buffer, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
  bad = 0;
  for (int i = 0; i < points; ++i) {
    powers[i] = ValueField(levels, i + 1);
    if (powers[i] == kNoValue) bad = i + 1;
  }
  if (bad && !validity) return ReportError(3, kInvalid, bad, levels.c_str());
  return CheckError();
}

// Fetches the bursts in ranges of 100, each answer holding its integrities first and its powers
// after them. For 150 bursts, range 1 fills entries 0 to 99 from fields 1 to 100 and 101 to 200;
// range 2 fills entries 100 to 149 from fields 1 to 50 and 51 to 100.
int CAg8960x::MultiBurst(double* powers, int* integrities, int count, bool convert, bool reportBadPowers) {
  constexpr const char* kMethod = "GetMeasuredMultiBurstPower";
  constexpr const char* kInvalid =
      "Invalid value found for index %d in instrument response in method GetMeasuredMultiBurstPower. Instrument "
      "response: %s";
  if (!powers || !integrities)
    return ReportError(2, "Invalid measurement array in method GetMeasuredMultiBurstPower.");
  // Whatever the ranges bring, the next SetUplinkPowerLevel sends again.
  struct Forget {
    // The destructor of this local object runs on each way out below, early error returns
    // included. It forgets the level of the current band only.
    CAg8960x* self;
    ~Forget() {
      if (self->bandIndex_ >= 0) self->sentLevel_[static_cast<size_t>(self->bandIndex_)] = -1;
    }
  } forget{this};
  int wanted = std::max(count, 0);
  int badIndex = 0;
  std::string badAnswer;
  // Ends when the caller's count is served or the ranges of the configured bursts are used up.
  // With no burst count set, bursts_ is -1 and nothing is fetched.
  for (int range = 1; wanted > 0 && 100 * (range - 1) < bursts_; ++range) {
    std::string answer;
    char query[32];
    std::snprintf(query, sizeof query, "FETC:DPOW:RANG%d?", range);
    if (int code = Query(kMethod, query, &answer, 4100)) return code;
    const int n = std::min(100, wanted);
    const size_t first = static_cast<size_t>(100 * (range - 1));
    for (int i = 0; i < n; ++i) {
      int integrity = 0;
      // An unreadable integrity ends the fetch at once, while an unreadable power is stored as
      // kNoValue and reported after the last range.
      if (!IntegrityField(answer, i + 1, &integrity)) return ReportError(3, kInvalid, i + 1, answer.c_str());
      integrities[first + static_cast<size_t>(i)] = convert ? IntegrityToValidity(integrity) : integrity;
    }
    for (int i = 0; i < n; ++i) {
      double& out = powers[first + static_cast<size_t>(i)];
      out = ValueField(answer, n + i + 1);
      if (out == kNoValue) {
        badIndex = n + i + 1;
        // Copied because the answer goes out of scope with each range, and the message after the
        // loop still needs it.
        badAnswer = answer;
      }
    }
    wanted -= n;
  }
  if (badIndex && reportBadPowers) return ReportError(3, kInvalid, badIndex, badAnswer.c_str());
  return CheckError();
}

// Hands out the integrity numbers as the instrument gave them.
int CAg8960x::GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) {
  return MultiBurst(powers, integrities, count, false, true);
}

// Differs from the method above in translating each integrity into a validity.
int CAg8960x::GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) {
  return MultiBurst(powers, validities, count, true, true);
}

}  // namespace cellprobe2
