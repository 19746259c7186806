// CAnMt8820a: life cycle, bus access, modes, cell, network and call, RF
// levels, channels, loss correction and audio. The measurements are in
// anmt8820_measure.cpp.
#include "anmt8820.h"

#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace cellprobe2 {
namespace mt8820 {

// Status -999999 is accepted beside 1 and gives 5, so it does not fall through to -1 like other
// numbers outside 0 to 15.
int StatusToValidity(int status) {
  switch (status) {
    case 0: case 15: return 0;
    case 1: case -999999: return 5;
    case 2: return 2;
    case 3: return 3;
    case 4: case 5: case 14: return 4;
    default: return status >= 6 && status <= 13 ? 5 : -1;
  }
}

// Reads the n-th 4-byte field, counted from 1, with the lowest byte first. n = 2 needs a block of
// at least 8 bytes; a field that is not completely inside the block gives kNoValue.
double FloatFromBytes(std::string_view block, int n) {
  if (n <= 0 || static_cast<size_t>(n) * 4 > block.size()) return kNoValue;
  const auto* b = reinterpret_cast<const unsigned char*>(block.data()) + (static_cast<size_t>(n) - 1) * 4;
  const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t fraction = bits & 0x7FFFFF;
  const double sign = (bits & 0x80000000u) ? -1.0 : 1.0;
  if (exponent == 0 && fraction == 0) return 0.0;
  if (exponent == 0xFF) return fraction ? std::nan("") : sign * HUGE_VAL;
  if (exponent == 0) return sign * std::ldexp(static_cast<double>(fraction), -149);
  // The implied leading one is set as bit 23, so the exponent is lowered by 127 + 23 = 150. Bytes
  // 00 00 20 41 give exponent 130 and 0xA00000 = 10485760, and 10485760 * 2^-20 = 10.0.
  return sign * std::ldexp(static_cast<double>(fraction | 0x800000), exponent - 150);
}

// The band number goes into the DLEXTLOSS and ULEXTLOSS commands. 897.4 MHz gives 2 and 1747.4 MHz
// gives 3. The limits themselves are excluded, and a frequency in no band gives -1.
int LossBand(double hz) {
  if (hz > 30e6 && hz < 799999999.0) return 1;
  if (hz > 800e6 && hz < 1599999999.0) return 2;
  if (hz > 1.6e9 && hz < 2.7e9) return 3;
  return -1;
}

// Converts a power control level to dBm in 2 dB steps, held at the ends of the range. For network
// types 21 and 22 level 5 is 33 dBm and level 10 is 23 dBm; for every other type, including the -1
// of a network not yet set, level 0 is 30 dBm and level 10 is 10 dBm.
double PowerClassLevelDbm(int networkType, int level) {
  if (networkType == 21 || networkType == 22) {
    if (level < 5) return 33.0;
    if (level >= 20) return 5.0;
    return 43.0 - 2.0 * level;
  }
  if (level < 0) return 30.0;
  if (level >= 16) return 0.0;
  return 30.0 - 2.0 * level;
}

namespace {
bool SameLoss(double a, double b) { return std::fabs(a - b) <= 0.00001; }
}  // namespace

// Thins a table where the loss stays flat, comparing each point with its neighbours in the
// untouched input rather than in the list being built. Losses 1,1,1,2,2 keep the third, fourth and
// fifth point, and the closing step then drops the fifth, which leaves 1,2. Tables of fewer than
// three points come back unchanged.
std::vector<TLossPoint> CompactLosses(const std::vector<TLossPoint>& points) {
  const size_t n = points.size();
  if (n < 3) return points;
  std::vector<TLossPoint> kept;
  if (!SameLoss(points[0].loss, points[1].loss)) kept.push_back(points[0]);
  for (size_t i = 1; i < n; ++i) {
    // Past the end the neighbour counts as a loss of 0.0. A table with a flat non-zero end
    // therefore keeps its last point up to the closing step, while three points that are all 0.0
    // compact to an empty list.
    const double after = i + 1 < n ? points[i + 1].loss : 0.0;
    if (SameLoss(points[i].loss, points[i - 1].loss) && SameLoss(points[i].loss, after)) continue;
    kept.push_back(points[i]);
  }
  if (kept.size() >= 2 && SameLoss(kept.back().loss, kept[kept.size() - 2].loss)) kept.pop_back();
  return kept;
}

// Both lists must ascend in frequency. A frequency present in both appears twice, uplink first.
// SetCableLossFactorsInInstrument uses just the frequencies of the result and looks both losses up
// again, so such a pair produces two equal table lines.
std::vector<TLossPoint> MergeLosses(const std::vector<TLossPoint>& uplink, const std::vector<TLossPoint>& downlink) {
  std::vector<TLossPoint> merged;
  size_t u = 0, d = 0;
  while (u < uplink.size() || d < downlink.size()) {
    if (d < downlink.size() && (u == uplink.size() || downlink[d].frequency < uplink[u].frequency))
      merged.push_back(downlink[d++]);
    else
      merged.push_back(uplink[u++]);
  }
  return merged;
}

}  // namespace mt8820

namespace {

// BER_MEAS is not part of this list; Reset appends it for itself, while InitializeWithoutReset
// sends the list as it stands.
constexpr const char* kAllItemsOff =
    "MOD_MEAS OFF;ORFSMD_MEAS OFF;PWR_MEAS OFF;VSTIME_MEAS OFF;TEMP_MEAS OFF;ORFSSW_MEAS OFF;CONF_MEAS OFF";

// Trailing text is accepted, so "12\n" reads as 12, which lets callers pass raw answers. The range
// test is needed where long is wider than int. On false the caller's value is left untouched.
bool ReadInt(const std::string& text, int* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  const long parsed = std::strtol(start, &end, 10);
  if (end == start || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// "GSM\n", "GPRS\n", "EGPRS\n" as the operating mode 1, 2, 3; 0 otherwise.
int OperatingModeOf(const std::string& answer) {
  // The line end is part of the comparison, so an answer cut short before it counts as unknown,
  // not as a mode.
  if (answer == "GSM\n") return 1;
  if (answer == "GPRS\n") return 2;
  if (answer == "EGPRS\n") return 3;
  return 0;
}

}  // namespace

CAnMt8820a::CAnMt8820a() {
  // Construction: levels without value, the enumerations unknown, the rest 0
  // (the member initialisers).
  CBaseGsmMobileTester::InvalidateCachedState();
  // -DBL_MAX is the marker that Same() refuses to match, so the first value set for each entry is
  // sent whatever it is.
  modOffsets_.fill(-DBL_MAX);
  swOffsets_.fill(-DBL_MAX);
  timePoints_.fill(-DBL_MAX);
}

// Switches service requests off and removes the notification registered under this object's
// address, so that the bus holds no reference to an object that is gone. Failures are reported and
// the rest still runs. The catch is needed because an exception leaving a destructor ends the
// program.
CAnMt8820a::~CAnMt8820a() {
  try {
    if (Bus()) {
      if (Send("*SRE 0") != 0)
        ReportError(5, "GsmMobileTester internal error: Failed to switch off SRQ generation (\"*SRE 0\").");
      if (Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this)) != 0)
        ReportError(5, "GsmMobileTester internal error: SetNotifyCallback failed.");
    }
  } catch (...) {
    ReportError(0, "Exception thrown in the destructor of AnMt8820a.");
  }
}

// ---------------------------------------------------------------------------
// Bus access

int CAnMt8820a::SendReceive(const char* command, char* answer, int* length) {
  // Held for the whole exchange, so another thread using this method cannot slip its own command
  // in between a query and its answer. OperationComplete calls in here while holding the same
  // lock, so busLock_ must allow its owner to enter again.
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  CBusBroker* bus = Bus();
  // Without a bus the exchange fails with code 7, the same number InitializeWithoutReset reports
  // when it has no bus.
  const int result = bus ? bus->SendReceive(command, answer, length) : 7;
  // The bus server's time-out counts as answered: the answer is what came.
  if (result == 0 || result == 2) return 0;
  ReportError(5, "Bus server error %d has occured in function CAnMt8820a::SendReceive.", result);
  return result;
}

// Formats with a decimal point whatever the process locale, sends, and reports a failure under the
// caller's method name. Setters store their cached value after this has returned 0, so a command
// that failed is sent again by the next call with the same value.
int CAnMt8820a::Command(const char* method, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  if (int result = Send(text.c_str())) return ReportError(5, "Bus server error %d has occured in method %s.", result, method);
  return 0;
}

// Sends a query and hands back at most room - 1 bytes. `busText` is a format that must take the
// bus error number and then the method name, in that order. On a bus error the answer is emptied,
// so a caller cannot mistake an older answer for a new one.
int CAnMt8820a::Ask(const char* method, const char* command, std::string* answer, int room, const char* busText) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int length = room;
  if (int result = SendReceive(command, buffer.data(), &length)) {
    answer->clear();
    return ReportError(5, busText, result, method);
  }
  // The bytes as they came (binary blocks keep their zeros); text users read
  // up to the first zero.
  buffer.resize(static_cast<size_t>(std::clamp(length, 0, room - 1)));
  *answer = std::move(buffer);
  return 0;
}

// Waits until the instrument has finished its pending commands by asking *OPC? and expecting "1".
// A wait above the normal time-out raises the bus time-out for this one exchange. The lock spans
// the raise, the query and the restore, so that no other locked exchange runs with the longer
// time-out.
int CAnMt8820a::OperationComplete(const char* method, uint32_t waitMs) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  const bool longer = waitMs > static_cast<uint32_t>(kConnectionTimeoutMs) && Bus();
  // The time-out setting takes an int, so a wait above INT32_MAX is cut to it and does not turn
  // negative.
  if (longer) Bus()->Setting(SETTING_TIMEOUT, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
  char answer[100] = {};
  int length = sizeof answer;
  const int result = SendReceive("*OPC?", answer, &length);
  // Restored before the result is looked at, so a failed query does not leave the long time-out in
  // force.
  if (longer) Bus()->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs);
  if (result != 0) return ReportError(5, "Bus server error %d has occurred in method %s.", result, method);
  // An answer that fills all 100 bytes carries no terminator, and strcmp below needs one.
  answer[sizeof answer - 1] = '\0';
  // SendReceive treats a bus time-out as answered, so an instrument that is still busy shows up
  // here as an empty or partial answer and becomes an error.
  if (std::strcmp(answer, "1\n") != 0)
    return ReportError(5, "Did not get 1 as responce from *OPC? in method %s.", method);
  return 0;
}

// Decides whether a setter may skip its command. With state tracking off the result is false, so
// callers send each time. The marker -DBL_MAX matches nothing, but the -1 of the integer caches is
// an ordinary number here: a request for -1 equals an unset cache, which is why setters that use
// -1 for "leave as is" test for it first.
bool CAnMt8820a::Same(double cached, double value) const {
  return StateTracking() && cached != -DBL_MAX && std::fabs(cached - value) <= 0.00001;
}

// Asks the instrument only while the mode is unknown (0); once a mode command or an earlier answer
// has filled the cache, the query is saved. An unrecognised answer is an error and leaves the mode
// unknown, so the next call asks again.
int CAnMt8820a::QueryOperatingMode(const char* method) {
  if (operatingMode_ != 0) return 0;
  std::string answer;
  if (int code = Ask(method, "OPEMODE?", &answer)) return code;
  const int mode = OperatingModeOf(answer.c_str());
  if (mode == 0)
    return ReportError(3, "Unexpected response in method %s. Instrument response: %s", method, answer.c_str());
  operatingMode_ = mode;
  return 0;
}

// ---------------------------------------------------------------------------
// Life cycle

int CAnMt8820a::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kMethod = "InitializeWithoutReset";
  // The bus comes first, because every later step sends through Bus(). This path does not send
  // *RST: settings it does not name stay as the instrument has them.
  AdoptBus(bus);
  SetIdAndType(id, type);
  if (!Bus()) return ReportError(5, "Bus server error %d has occured in method %s.", 7, kMethod);
  if (int result = Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this)))
    return ReportError(5, "Bus server error %d has occured in method %s.", result, kMethod);
  Bus()->Setting(SETTING_TIMEOUT, 5000);
  for (const char* command : {"STDSEL GSM", "*CLS", "*SRE 0"})
    if (int code = Command(kMethod, "%s", command)) return code;
  // The instrument may have been set by someone else since, so remembered values prove nothing.
  // Clearing them makes the next setters send their commands.
  InvalidateCachedState();
  if (int code = ClearCalibrationFactorTable()) return code;
  const plat::LocalTime now = plat::GetLocalTime();
  if (int code = Command(kMethod, "DATE %.4d,%.2d,%.2d", now.year, now.month, now.day)) return code;
  if (int code = Command(kMethod, "TIME %.2d,%.2d,%.2d", now.hour, now.minute, now.second)) return code;
  for (const char* command : {"CALLPROC OFF", "MEASOBJ MSNB", kAllItemsOff})
    if (int code = Command(kMethod, "%s", command)) return code;
  // The commands above are accepted before they are carried out. Waiting here means that
  // CheckError looks at the instrument after they have finished.
  if (int code = OperationComplete(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::Reset() {
  constexpr const char* kMethod = "Reset";
  // Static, so the pointer put into the command list below stays valid while the loop runs.
  static const std::string allOff = std::string(kAllItemsOff) + ";BER_MEAS OFF";
  for (const char* command : {"*RST", "*CLS", "REMDISP REMAIN", "OPEMODE GSM", "CALLPROC OFF", "MEASOBJ MSNB",
                              allOff.c_str(), "DELLOSSTBL", "MEASTRG TS", "ILVLCTRL MANUAL"})
    if (int code = Command(kMethod, "%s", command)) return code;
  // *RST changes settings behind the caches. Without this a setter could find its value still
  // remembered and skip a command the instrument now needs.
  InvalidateCachedState();
  // The instrument's loss table is gone; the caller's tables go down again
  // at the next channel or frequency change.
  tablesEvaluated_ = false;
  oneTableInInstrument_ = false;
  if (int code = OperationComplete(kMethod)) return code;
  return CheckError();
}

// Returns each cache to its own "unknown": -DBL_MAX for levels and most frequencies, -1 for most
// enumerations and counts, 0 for the operating mode, measurement object and signal pattern, and
// 0.0 for the analyzer frequency. A cache added to this class has to be cleared here too, or its
// setter will skip a needed command after Reset.
void CAnMt8820a::InvalidateCachedState() {
  CBaseGsmMobileTester::InvalidateCachedState();
  downlinkLevel_ = expectedLevel_ = berLevel_ = triggerLevel_ = -DBL_MAX;
  modOffsets_.fill(-DBL_MAX);
  swOffsets_.fill(-DBL_MAX);
  timePoints_.fill(-DBL_MAX);
  uplinkHz_ = 0.0;
  iqDelay_ = -1.0;
  mode_ = network_ = triggerMode_ = loopbackOn_ = -1;
  modCount_ = orfsmdCount_ = orfsswCount_ = powerCount_ = pvtCount_ = multiBursts_ = -1;
  classIbSamples_ = classIISamples_ = fastSamples_ = -1;
  ncc_ = bcc_ = lac_ = mcc_ = mnc_ = broadcastChannel_ = msPower_ = timingAdvance_ = -1;
  channel_ = timeslot_ = -1;
  neighbours_.fill(-1);
  iqSamples_ = lastSet_ = lastUplinkLevel_ = lastMaskLevel_ = -1;
  levelOn_ = blerOffSent_ = false;
  operatingMode_ = measurementObject_ = signalPattern_ = 0;
  // The base-held caches this model uses.
  refSource_ = afState_ = codingScheme_ = testMode_ = loopbackType_ = testPattern_ = display_ = tsc_ = -1;
  refFrequency_ = generatorHz_ = lastDownlinkLossHz_ = lastUplinkLossHz_ = afRelative_ = -DBL_MAX;
  modOn_ = orfsmdOn_ = orfsswOn_ = powerOn_ = pvtOn_ = berOn_ = blerOn_ = gprsBerOn_ = audioOn_ = -1;
  pvtStatistic_ = -1;
  mbWait_ = txWait_ = rxWait_ = iqWait_ = -DBL_MAX;
  iqSet_ = false;
}

// ---------------------------------------------------------------------------
// Modes

int CAnMt8820a::SendModeCommand(const char* method, const char* command, int* cache, int value, bool ifNeeded) {
  // The cache alone decides here, without StateTracking(): with `ifNeeded` an equal value is
  // skipped even when tracking is off. The caches passed in use 0 as unknown, so the values given
  // to them must start at 1.
  if (ifNeeded && *cache == value) return 0;
  if (int code = Command(method, "%s", command)) return code;
  *cache = value;
  return 0;
}

// Brings the instrument into one of the modes 30 to 35. The output is switched off first, then the
// mode's commands run in order, and the output returns for modes 30, 33 and 34. A call for the
// current mode skips the commands but still passes through the output step and the checks at the
// end.
int CAnMt8820a::SetInstrumentMode(int mode) {
  constexpr const char* kMethod = "SetInstrumentMode";
  if (mode < 30 || mode > 35) return ReportError(2, "Invalid mode in method SetInstrumentMode.");
  if (!Same(mode_, mode)) {
    // The output is off while the signal is being rebuilt, so a half-configured signal is not sent
    // to the device. With tracking on, the command is saved when the output is already known to be
    // off.
    if (!(StateTracking() && !levelOn_)) {
      if (int code = Command(kMethod, "LVL OFF")) return code;
      levelOn_ = false;
    }
    auto send = [&](const char* command) { return Command(kMethod, "%s", command); };
    // Sets the two identity numbers and their caches together, each cache after its own command.
    // ncc_ is shared with SetNetworkParameters, which would otherwise compare against a number
    // that is no longer set.
    auto identity = [&](int ncc, int bcc) {
      if (int code = Command(kMethod, "NIDNCC %d", ncc)) return code;
      ncc_ = ncc;
      if (int code = Command(kMethod, "NIDBCC %d", bcc)) return code;
      bcc_ = bcc;
      return 0;
    };
    // The first failure stays in `code` and turns the remaining steps into no-ops, so one test
    // after the switch covers the whole sequence.
    int code = 0;
    switch (mode) {
      case 30:
        if ((code = send("OPEMODE GSM")) == 0) operatingMode_ = 1;
        if (!code) code = SendModeCommand(kMethod, "MEASOBJ MSNB", &measurementObject_, 1, true);
        if (!code) code = identity(1, 5);
        for (const char* c : {"CALLPROC ON", "MOD ON", "ILVLCTRL PCL"})
          if (!code) code = send(c);
        // Mode 30 passes the input level control to the instrument with ILVLCTRL PCL. The
        // remembered expected level and generator frequency no longer count, so both are forgotten
        // and the next request for them is sent.
        if (!code) expectedLevel_ = generatorHz_ = -DBL_MAX;
        break;
      case 31:
      case 32: {
        if (mode == 31) {
          if ((code = send("OPEMODE GSM")) == 0) operatingMode_ = 1;
        } else {
          // USFBLER_MEAS OFF travels with the first EGPRS switch only; blerOffSent_ leaves it out
          // afterwards, until the caches are invalidated.
          if ((code = send(blerOffSent_ ? "OPEMODE EGPRS" : "OPEMODE EGPRS;USFBLER_MEAS OFF")) == 0) {
            operatingMode_ = 3;
            blerOffSent_ = true;
          }
        }
        if (!code)
          code = mode == 31 ? SendModeCommand(kMethod, "MEASOBJ MSNB", &measurementObject_, 1, true)
                            : SendModeCommand(kMethod, "MEASOBJ 8PSK", &measurementObject_, 3, true);
        if (!code) code = identity(1, 5);
        for (const char* c : {"CALLPROC OFF", "MOD ON", "ILVLCTRL MANUAL"})
          if (!code) code = send(c);
        if (!code) code = SendModeCommand(kMethod, "OSIGPAT TCH", &signalPattern_, 1, true);
        break;
      }
      case 33:
        code = SendModeCommand(kMethod, "OSIGPAT TCH", &signalPattern_, 1, true);
        if (!code && (code = send("OPEMODE GSM")) == 0) operatingMode_ = 1;
        if (!code) code = identity(1, 5);
        for (const char* c : {"CALLPROC OFF", "MOD OFF", "ILVLCTRL MANUAL"})
          if (!code) code = send(c);
        break;
      case 34:
        if ((code = send("OPEMODE GSM")) == 0) operatingMode_ = 1;
        if (!code) code = SendModeCommand(kMethod, "MEASOBJ MSNB", &measurementObject_, 1, true);
        if (!code) code = identity(0, 0);
        for (const char* c : {"CALLPROC OFF", "MOD ON", "ILVLCTRL MANUAL"})
          if (!code) code = send(c);
        if (!code) code = SendModeCommand(kMethod, "OSIGPAT CCHTCH", &signalPattern_, 3, true);
        break;
      case 35:
        code = send("CALLPROC OFF");
        if (!code) {
          // A failure here returns at once and leaves mode_ at its old value, although CALLPROC
          // OFF has already gone out. Asking for mode 35 again repeats the sequence.
          if (int result = SetPowerMeasurementConditions(1))
            return ReportError(3,
                               "Unexpected error %d has occured in method SetInstrumentMode when calling "
                               "SetPowerMeasurementConditions(1).",
                               result);
          code = SendModeCommand(kMethod, "MEASOBJ CONT", &measurementObject_, 2, true);
        }
        break;
    }
    if (code) return code;
    // Stored after every step has succeeded. After a failure the old mode stays remembered, so the
    // same request is not taken for done.
    mode_ = mode;
  }
  // Outside the block above on purpose of order: a call for the mode already set still switches
  // the output back on if it has been turned off since, for instance by SetParameterInteger(3, 0).
  if ((mode == 30 || mode == 33 || mode == 34) && !(StateTracking() && levelOn_)) {
    if (int code = Command(kMethod, "LVL ON")) return code;
    levelOn_ = true;
    if (int code = OperationComplete(kMethod)) return code;
  }
  // The timeslot is forgotten on each successful pass, so the next SetTrafficChannel with a
  // timeslot sends SLTNUM again even for the same number.
  timeslot_ = -1;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Network, cell and call

int CAnMt8820a::SetNetworkParameters(int network, int mcc, int mnc, int ncc, int lac) {
  constexpr const char* kMethod = "SetNetworkParameters";
  if (network != -1 && (network < 20 || network > 24))
    return ReportError(2, "Invalid network type in method SetNetworkParameters.");
  if (network != -1 && !Same(network_, network)) {
    // Types 23 and 24 have a command of their own. The others are just remembered, and the
    // remembered type later decides the carrier frequencies, the loss band and the power level
    // table, so the network has to be set before a channel or power level.
    if (network == 23 || network == 24)
      if (int code = Command(kMethod, network == 23 ? "SYSCMB DCS1800" : "SYSCMB PCS1900")) return code;
    network_ = network;
  }
  // Negative values keep what the instrument has.
  struct {
    int value;
    int* cache;
    const char* format;
  } items[] = {{mcc, &mcc_, "MCC %d"}, {mnc, &mnc_, "MNC %d"}, {ncc, &ncc_, "NIDNCC %d"}, {lac, &lac_, "LAC %x"}};
  // The formats decide the notation: MCC, MNC and NIDNCC go out in decimal, LAC in hexadecimal, so
  // a lac of 4660 is sent as "LAC 1234". Each cache follows its own command, so after a failure
  // the items already sent stay known.
  for (auto& item : items) {
    if (item.value < 0 || Same(*item.cache, item.value)) continue;
    if (int code = Command(kMethod, item.format, item.value)) return code;
    *item.cache = item.value;
  }
  return CheckError();
}

int CAnMt8820a::SetNeighbourCellAllocation(int cell, int arfcn) {
  if (cell != -1 && (cell < 1 || cell > 16))
    return ReportError(2, "Invalid cell number in method SetNeighbourCellAllocation.");
  if (arfcn < 0) return CheckError();
  // Cells 1 to 16 map to entries 0 to 15. Cell -1 has no entry, so it is neither compared nor
  // remembered and its command goes out on each call.
  int* cache = cell == -1 ? nullptr : &neighbours_[static_cast<size_t>(cell - 1)];
  if (cache && Same(*cache, arfcn)) return CheckError();
  if (int code = Command("SetNeighbourCellAllocation", "CALLCA %d,%d", cell, arfcn)) return code;
  if (cache) *cache = arfcn;
  return CheckError();
}

// Selects the coding scheme as its position in the range of the test mode: mode 53 with scheme 76
// gives 76 - 74 + 1 = 3, sent as "OPEMODE EGPRS;CS MCS3". Mode 52 accepts 70 to 73, mode 53
// accepts 74 to 82.
int CAnMt8820a::SetGprsParameters(int testMode, int codingScheme) {
  int first = 0, last = 0;
  const char* format = nullptr;
  if (testMode == 52) {
    first = 70, last = 73, format = "OPEMODE GPRS;CS CS%d";
  } else if (testMode == 53) {
    first = 74, last = 82, format = "OPEMODE EGPRS;CS MCS%d";
  } else {
    return ReportError(2, "Invalid test mode in method SetGprsParameters.");
  }
  if (codingScheme < first || codingScheme > last)
    return ReportError(2, "Invalid coding scheme in method SetGprsParameters.");
  // Remembered even when the coding scheme needs no command, because SetupConnection reads it to
  // choose between GPRS and EGPRS.
  testMode_ = testMode;
  if (!Same(codingScheme_, codingScheme)) {
    if (int code = Command("SetGprsParameters", format, codingScheme - first + 1)) return code;
    codingScheme_ = codingScheme;
  }
  return CheckError();
}

int CAnMt8820a::SetupConnection(int type) {
  constexpr const char* kMethod = "SetupConnection";
  int mode = 0;
  const char* command = nullptr;
  if (type == 54) {
    mode = 1, command = "OPEMODE GSM";
  } else if (type == 55) {
    // Type 55 depends on an earlier SetGprsParameters. After the caches have been invalidated
    // testMode_ is -1, and the request is refused before anything is sent.
    if (testMode_ == 52) mode = 2, command = "OPEMODE GPRS";
    else if (testMode_ == 53) mode = 3, command = "OPEMODE EGPRS";
    else return ReportError(2, "Invalid GPRS connection type (set in SetGprsParameters) used in method SetupConnection.");
  } else {
    return ReportError(2, "Invalid connection type in method SetupConnection.");
  }
  if (StateTracking() && operatingMode_ == mode) return CheckError();
  if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = Command(kMethod, "CALLSA")) return code;
  operatingMode_ = mode;
  return CheckError();
}

int CAnMt8820a::ConnectionStatus(int* status) {
  // Written before the query, so the caller has a defined state even when the query or the
  // conversion fails.
  if (status) *status = 60;
  std::string answer;
  if (int code = Ask("ConnectionStatus", "CALLSTAT?", &answer)) return code;
  int value = 0;
  if (!ReadInt(answer.c_str(), &value))
    return ReportError(3, "Invalid sscanf-conversion in method ConnectionStatus. Instrument response: %s",
                       answer.c_str());
  int state = 0;
  // Folds the instrument's sixteen call states, 0 to 15, into the five values 60 to 64. An answer
  // of 7 gives 62; a number outside the list is an error and leaves the caller with 60.
  switch (value) {
    case 0: case 1: case 2: case 12: state = 60; break;
    case 3: case 4: case 5: case 6: case 11: state = 61; break;
    case 7: case 8: case 9: case 10: state = 62; break;
    case 13: case 15: state = 63; break;
    case 14: state = 64; break;
    default: return ReportError(3, "Unknown Call Processing state %d in method ConnectionStatus.", value);
  }
  if (status) *status = state;
  return CheckError();
}

int CAnMt8820a::ReleaseConnection() {
  if (int code = Command("ReleaseConnection", "CALLSO")) return code;
  return CheckError();
}

int CAnMt8820a::GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) {
  constexpr const char* kMethod = "GetMsIdentity";
  struct {
    char* buffer;
    int* size;
    const char* query;
    const char* undersized;
  } items[] = {
      {imei, imeiLength, "CALLIMEI?", "Undersized destination IMEI buffer in method GetMsIdentity. Would be contents: %s"},
      {imsi, imsiLength, "CALLIMSI?", "Undersized destination IMSI buffer in method GetMsIdentity. Would be contents: %s"},
  };
  for (auto& item : items) {
    // A null buffer means the caller does not want that identity, and its query is not sent.
    if (!item.buffer) continue;
    std::string answer;
    if (int code = Ask(kMethod, item.query, &answer)) return code;
    // "%d,%s": a status number, then the identity up to the first blank.
    const std::string text = answer.c_str();
    const char* start = text.c_str();
    char* end = nullptr;
    // The number is read just to find where it ends; its value is not used. The identity counts
    // only when a comma follows directly, otherwise it stays empty and becomes an error below.
    std::strtol(start, &end, 10);
    std::string identity;
    if (end != start && *end == ',') {
      const char* from = end + 1;
      while (*from == ' ' || *from == '\t' || *from == '\r' || *from == '\n') ++from;
      const char* to = from;
      while (*to && *to != ' ' && *to != '\t' && *to != '\r' && *to != '\n') ++to;
      identity.assign(from, to);
    }
    if (identity.empty())
      return ReportError(3, "Invalid value found in instrument response in method GetMsIdentity. Instrument response: %s",
                         text.c_str());
    const int size = item.size ? *item.size : 0;
    // The size must also hold the terminator, so 15 digits need a buffer of 16. A missing size
    // counts as 0 and is refused. If the IMSI fails here, an IMEI copied in the first round stays
    // in the caller's buffer.
    if (static_cast<int>(identity.size()) >= size) return ReportError(2, item.undersized, identity.c_str());
    std::memcpy(item.buffer, identity.c_str(), identity.size() + 1);
  }
  return CheckError();
}

// Expects three numbers separated by commas. The first tells whether the other two count: "1,45,0"
// gives level 45 and quality 0, while a first number other than 1 gives -1 for both and still
// succeeds.
int CAnMt8820a::GetMsRxLevelAndQuality(int* level, int* quality) {
  std::string answer;
  if (int code = Ask("GetMsRxLevelAndQuality", "CALLREP?", &answer)) return code;
  int values[3] = {};
  const char* p = answer.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // The first two numbers must be followed by a comma; after the third anything may come, such
    // as the line end.
    if (end == p || (i < 2 && *end != ','))
      return ReportError(3,
                         "Invalid value found in instrument response in method GetMsRxLevelAndQuality. Instrument "
                         "response: %s",
                         answer.c_str());
    values[i] = static_cast<int>(v);
    p = end + (i < 2 ? 1 : 0);
  }
  if (level) *level = values[0] == 1 ? values[1] : -1;
  if (quality) *quality = values[0] == 1 ? values[2] : -1;
  return CheckError();
}

// The network goes first because the power level table and the channel frequencies are both chosen
// by it. The -1 arguments leave the other network values alone. With arfcn -1 the channel step is
// left out, and the timeslot with it. The first failure stops the chain and is reported with a
// general code in place of its own.
int CAnMt8820a::HandOver(int network, double level, int transmitLevel, int arfcn, int timeslot) {
  int result = SetNetworkParameters(network, -1, -1, -1, -1);
  if (result == 0) result = SetDownlinkPowerLevel(level);
  if (result == 0) result = SetUplinkPowerLevel(transmitLevel);
  if (result == 0 && arfcn != -1) result = SetTrafficChannel(arfcn, timeslot);
  if (result != 0) return ReportError(3, "Invalid response from instrument in method HandOver.");
  return CheckError();
}

int CAnMt8820a::SetLoopbackMode(int mode, int pattern) {
  constexpr const char* kMethod = "SetLoopbackMode";
  // The order is fixed by the mode numbers: the entry is picked by mode - 40, so mode 41 sends
  // "LBTYPE FAST".
  static constexpr const char* kCommands[] = {"LBTYPE NOFE",  "LBTYPE FAST",     "LBTYPE FE",
                                              "CONNTYPE BLER", "CONNTYPE MODEA", "CONNTYPE MODEB"};
  if (mode < 40 || mode > 45) return ReportError(2, "Invalid mode in method SetLoopbackMode.");
  if (int code = QueryOperatingMode(kMethod)) return code;
  // The loopback commands are sent in GSM mode only. In GPRS or EGPRS mode the call ends normally
  // with nothing sent or remembered.
  if (operatingMode_ != 1) return CheckError();
  if (!Same(loopbackOn_, 1)) {
    if (int code = Command(kMethod, "LOOPBACK ON")) return code;
    loopbackOn_ = 1;
  }
  if (!Same(loopbackType_, mode)) {
    if (int code = Command(kMethod, "%s", kCommands[mode - 40])) return code;
    loopbackType_ = mode;
  }
  if (!Same(testPattern_, pattern)) {
    if (pattern == 46) {
      if (int code = Command(kMethod, "TESTPAT ECHO")) return code;
    } else if (pattern == 47) {
      if (int code = Command(kMethod, "TESTPAT PN15")) return code;
      if (int code = OperationComplete(kMethod)) return code;
    } else {
      return ReportError(2, "Invalid Sequence in method SetLoopbackMode.");
    }
    testPattern_ = pattern;
  }
  return CheckError();
}

int CAnMt8820a::SetParameterInteger(int parameter, int value) {
  constexpr const char* kMethod = "SetParameter";
  // Other parameters are accepted and ignored, and this is decided before the value is checked, so
  // their value may be anything.
  if (parameter != 1 && parameter != 3 && parameter != 6) return CheckError();
  if (value != 0 && value != 1) return ReportError(2, "Invalid display parameter in method SetParameter.");
  if (parameter == 1) {
    if (!Same(display_, value)) {
      if (int code = Command(kMethod, value ? "DISPL ON;SCREEN ON" : "DISPL OFF;SCREEN OFF")) return code;
      display_ = value;
    }
  } else if (parameter == 3) {
    if (int code = SendModeCommand(kMethod, value ? "OSIGPAT CCH" : "OSIGPAT TCH", &signalPattern_, value ? 2 : 1, true))
      return code;
    // Parameter 3 ties the output to the pattern: 1 selects CCH and makes sure the output is on, 0
    // selects TCH and makes sure it is off. The pattern is set first, so the output comes on with
    // the new signal.
    if (value == 1 && !(StateTracking() && levelOn_)) {
      if (int code = Command(kMethod, "LVL ON")) return code;
      levelOn_ = true;
      if (int code = OperationComplete(kMethod)) return code;
    } else if (value == 0 && !(StateTracking() && !levelOn_)) {
      if (int code = Command(kMethod, "LVL OFF")) return code;
      levelOn_ = false;
    }
  } else {
    // Uses the same cache and the same codes 90 and 91 as SetTrigger, so a change made through
    // either one is known to the other.
    const int trigger = value ? 91 : 90;
    if (!Same(triggerMode_, trigger)) {
      if (int code = Command(kMethod, value ? "MEASTRG VIDEO" : "MEASTRG TS")) return code;
      triggerMode_ = trigger;
    }
  }
  return CheckError();
}

int CAnMt8820a::SetTrigger(int mode, double level) {
  // The level is just remembered; no command carries it here. -DBL_MAX leaves the earlier level in
  // place. It is stored before the mode is checked, so it is kept even when the mode is refused.
  if (level != -DBL_MAX) triggerLevel_ = level;
  // Modes 97 and 98 are served as mode 90. Mapping them before the comparison lets all three share
  // one cached value.
  if (mode == 97 || mode == 98) mode = 90;
  if (mode != 90 && mode != 91) return ReportError(2, "Invalid mode in method SetTrigger.");
  if (!Same(triggerMode_, mode)) {
    if (int code = Command("SetTrigger", mode == 90 ? "MEASTRG TS" : "MEASTRG VIDEO")) return code;
    triggerMode_ = mode;
  }
  return CheckError();
}

int CAnMt8820a::SetTrainingSequenceCode(int code) {
  if (code < 100 || code > 107) return ReportError(2, "Invalid training sequence in method SetTrainingSequenceCode.");
  if (!Same(tsc_, code)) {
    // Codes 100 to 107 stand for TSC0 to TSC7, so 105 sends "TSPAT TSC5".
    if (int failed = Command("SetTrainingSequenceCode", "TSPAT TSC%d", code - 100)) return failed;
    tsc_ = code;
  }
  return CheckError();
}

int CAnMt8820a::SetUplinkTimingAdvance(int value) {
  if (!Same(timingAdvance_, value)) {
    if (int code = Command("SetUplinkTimingAdvance", "TMADVANCE %d", value)) return code;
    timingAdvance_ = value;
  }
  return CheckError();
}

int CAnMt8820a::VerifyFirmwareVersion(int* result, char* installed, char* reference) {
  constexpr const char* kMethod = "VerifyFirmwareVersion";
  // The base version: the identification's firmware text up to its "#"
  // (or up to the blank the identification reads the number to).
  const std::string firmware = FirmwareText().substr(0, 10);
  // A character that is not found gives npos, the largest value, so the minimum picks whichever
  // comes first. An end of 0 means there is no number in front of it.
  const size_t end = std::min(firmware.find('#'), firmware.find(' '));
  if (firmware.empty() || end == 0) return ReportError(3, "Invalid response from instrument in method %s.", kMethod);
  std::string text = "BASE " + firmware.substr(0, std::min<size_t>(end, 9));
  std::string answer;
  if (int code = Ask(kMethod, "MCMSV?", &answer, 300)) return code;
  const std::string mcmsv = answer.c_str();
  const size_t gsm = mcmsv.find("GSM");
  if (gsm == std::string::npos) return ReportError(1, "No installed GSM component");
  double version = 0.0;
  // The version starts four characters after the "G", past "GSM" and one separator. The length
  // test comes first because substr throws when it starts beyond the end.
  if (gsm + 4 > mcmsv.size() || !driverframe::ParseReal(std::string_view(mcmsv).substr(gsm + 4), &version))
    return ReportError(3, "Invalid response from instrument in method %s.", kMethod);
  char number[32];
  std::snprintf(number, sizeof number, "%.2f", version);
  text += std::string("GSM ") + number;
  const double base = FirmwareNumber();
  // Two reference pairs exist, chosen by the installed base version: below 9.9 it is 4.52 with GSM
  // 4.61, from there on 12.03 with GSM 10.31.
  const double baseRef = base < 9.9 ? 4.52 : 12.03, gsmRef = base < 9.9 ? 4.61 : 10.31;
  const std::string refText = driverframe::FormatText("BASE %.2f GSM %.2f", baseRef, gsmRef);
  if (installed) std::strcpy(installed, text.c_str());
  if (reference) std::strcpy(reference, refText.c_str());
  // Each version is reduced to -1, 0 or 1 against its reference. Opposite signs make the product
  // negative and give -2. Otherwise one newer part is enough for 1 and one older part for -1: base
  // 4.52 with GSM 4.70 has b = 0 and g = 1, so the verdict is 1.
  const int b = std::fabs(base - baseRef) <= 0.00001 ? 0 : base > baseRef ? 1 : -1;
  const int g = std::fabs(version - gsmRef) <= 0.00001 ? 0 : version > gsmRef ? 1 : -1;
  int verdict = 0;
  if (b == 0 && g == 0) verdict = 0;
  else if (b * g < 0) verdict = -2;
  else if (b > 0 || g > 0) verdict = 1;
  else if (b < 0 || g < 0) verdict = -1;
  else return ReportError(2, "Unidentified firmware version has occurred in method VerifyFirmwareVersion.");
  if (result) *result = verdict;
  return CheckError();
}

int CAnMt8820a::InstrumentCalibration(TCalibrationTime* time, int force) {
  constexpr const char* kMethod = "InstrumentCalibration";
  std::string dateAnswer, answer;
  if (int code = Ask(kMethod, "FULLCAL_TM?", &dateAnswer)) return code;
  const std::string date = dateAnswer.c_str();
  // Refuses to calibrate while a signal above the limit is present at the input, or while its
  // power cannot be read. The limit is -30 dBm before a full calibration and -50 dBm before a band
  // calibration on its own.
  auto inputPower = [&](double limit) -> int {
    if (int code = Ask(kMethod, "TXPWRLVL?", &answer)) return code;
    const double power = ParseNthValue(answer.c_str(), 1);
    if (power == mt8820::kNoValue || power > limit)
      return ReportError(3,
                         "Warning! Internal calibration of instrument could not be performed since input power to "
                         "instrument (%.2f dBm) is > %.1f dBm!",
                         power, limit);
    return 0;
  };
  // Dashes in place of a date, or the caller's force, lead to the full calibration followed by the
  // band calibration, each waited for on its own. Otherwise the temperature check decides.
  if (date.find("--") != std::string::npos || force) {
    if (int code = inputPower(-30.0)) return code;
    if (int code = Command(kMethod, "FULLCAL")) return code;
    if (int code = OperationComplete(kMethod)) return code;
    if (int code = Command(kMethod, "BANDCAL")) return code;
    if (int code = OperationComplete(kMethod)) return code;
    if (int code = Ask(kMethod, "FULLCAL_TM?", &answer)) return code;
  } else {
    if (int code = Ask(kMethod, "CALCHK_TEMP?", &answer, 300)) return code;
    const double drift = ParseNthValue(answer.c_str(), 1);
    // A drift of 2.0 or more in either direction calls for a band calibration; below that the
    // instrument is left as it is and just the wait follows.
    if (std::fabs(drift) >= 2.0) {
      if (int code = inputPower(-50.0)) return code;
      if (int code = Command(kMethod, "BANDCAL")) return code;
    }
    if (int code = OperationComplete(kMethod)) return code;
  }
  // The first answer's date: year, month, day, hour, minute.
  int fields[5] = {};
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    std::string field;
    // The first four fields end at a comma. The fifth takes the rest of the text, and ReadInt
    // ignores whatever follows its digits.
    if (i < 4) {
      const size_t comma = date.find(',', start);
      if (comma == std::string::npos)
        return ReportError(3, "No value found in instrument response for index %d in method InstrumentCalibration.", i);
      field = date.substr(start, comma - start);
      start = comma + 1;
    } else {
      field = date.substr(start);
    }
    if (!ReadInt(field, &fields[i]))
      return ReportError(3, "Invalid value found in instrument response in method InstrumentCalibration. Instrument "
                            "response: %s",
                         field.c_str());
  }
  // The order follows C's struct tm, with months from 0 and years from 1900: 2024,3,15,10,30
  // becomes minute 30, hour 10, day 15, month 2, year 124. The seconds are not in the answer and
  // stay 0.
  if (time) *time = TCalibrationTime{0, fields[4], fields[3], fields[2], fields[1] - 1, fields[0] - 1900, 0, 0, -1};
  return CheckError();
}

// ---------------------------------------------------------------------------
// RF levels and channels

int CAnMt8820a::SetDownlinkPowerLevel(double level) {
  constexpr const char* kMethod = "SetDownlinkPowerLevel";
  if (Same(downlinkLevel_, level)) return CheckError();
  if (int code = Command(kMethod, "OLVL %lfDBM", level)) return code;
  downlinkLevel_ = level;
  if (int code = OperationComplete(kMethod)) return code;
  // The output is switched on after the new level has been set and waited for, so it does not come
  // on at the old level.
  if (!(StateTracking() && levelOn_)) {
    if (int code = Command(kMethod, "LVL ON")) return code;
  }
  levelOn_ = true;
  if (int code = OperationComplete(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::SetBroadcastPowerLevelAndChannel(double level, int channel) {
  // The channel is set before the level; -1 leaves the current one. Its cache is separate from the
  // traffic channel's, so the two are compared independently.
  if (channel != -1 && !Same(broadcastChannel_, channel)) {
    if (int code = Command("SetBroadcastPowerLevelAndChannel", "CTRLCH %d", channel)) return code;
    broadcastChannel_ = channel;
  }
  if (SetDownlinkPowerLevel(level) != 0)
    return ReportError(3, "Invalid response from instrument in method SetBroadcastPowerLevelAndChannel.");
  return CheckError();
}

int CAnMt8820a::SetContinuousModulatedDownlink(int state, int channel, double level) {
  if (state != 0 && state != 50) return ReportError(2, "Invalid state selected in method SetContinuousModulatedDownlink.");
  // State 50 selects the CCH pattern with the output on. State 0 selects TCH with the output off
  // and is finished right after this step.
  if (int result = SetParameterInteger(3, state == 50 ? 1 : 0))
    return ReportError(3, "Unexpected error (%d) in method SetContinuousModulatedDownlink.", result);
  if (state == 0) return CheckError();
  // A positive channel also becomes the broadcast channel. Channel -1 passes both tests,
  // SetTrafficChannel then leaves the channel alone, and the call just sets the level. Channel 0
  // or below -1 with a real level is refused.
  if (channel > 0 && level != -1000.0) {
    if (int result = SetBroadcastPowerLevelAndChannel(level, channel))
      return ReportError(3, "Unexpected error (%d) in method SetContinuousModulatedDownlink.", result);
  } else if (channel <= 0 && channel != -1 && level != -1000.0) {
    return ReportError(2, "Invalid value on power level or channel in method SetContinuousModulatedDownlink.");
  }
  if (int result = SetTrafficChannel(channel, -1))
    return ReportError(3, "Unexpected error (%d) from SetTrafficChannel in method SetContinuousModulatedDownlink.",
                       result);
  if (int result = SetDownlinkPowerLevel(level))
    return ReportError(3, "Unexpected error (%d) from SetDownlinkPowerLevel in method SetContinuousModulatedDownlink.",
                       result);
  return CheckError();
}

int CAnMt8820a::SetExpectedPowerLevel(double power) {
  if (Same(expectedLevel_, power)) return CheckError();
  if (int code = Command("SetExpectedPowerLevel", "ILVL %.2lfDBM", power)) return code;
  expectedLevel_ = power;
  return CheckError();
}

int CAnMt8820a::SetExpectedPowerClassLevel(int level) {
  // The conversion depends on the remembered network: level 10 is 23 dBm for types 21 and 22 and
  // 10 dBm for the others.
  if (SetExpectedPowerLevel(mt8820::PowerClassLevelDbm(network_, level)) != 0)
    return ReportError(3, "Invalid response from instrument in method SetExpectedPowerClassLevel.");
  return CheckError();
}

int CAnMt8820a::SetUplinkPowerLevel(int level) {
  // In mode 30 the level itself goes out as MSPWR, matching the ILVLCTRL PCL chosen by
  // SetInstrumentMode. In the other modes the input level is set by hand, so the level is
  // converted to dBm and sent as ILVL.
  if (mode_ == 30) {
    if (!Same(msPower_, level)) {
      if (int code = Command("SetUplinkPowerLevel", "MSPWR %d", level)) return code;
      msPower_ = level;
    }
  } else if (int result = SetExpectedPowerClassLevel(level)) {
    return ReportError(3, "Unexpected error (%d) in method SetUplinkPowerLevel.", result);
  }
  lastUplinkLevel_ = level;
  return CheckError();
}

int CAnMt8820a::SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) {
  // Channel first: SetTrafficChannel may change the loss correction and send the old expected
  // level again, and the new level has to come after that.
  int result = SetTrafficChannel(arfcn, timeslot);
  if (result == 0) result = SetUplinkPowerLevel(level);
  if (result != 0) return ReportError(3, "Unexpected error (%d) in method SetUplinkPowerLevelAndTrafficChannel.", result);
  return CheckError();
}

// Selects channel and timeslot, each left alone at -1. A new channel also means new carrier
// frequencies, so the loss correction is brought up to date: either the whole table is in the
// instrument already, or one downlink and one uplink loss are sent for this channel. The network
// must have been set before.
int CAnMt8820a::SetTrafficChannel(int arfcn, int timeslot) {
  constexpr const char* kMethod = "SetTrafficChannel";
  if (arfcn != -1 && !Same(channel_, arfcn)) {
    if (int code = Command(kMethod, "CHAN %d", arfcn)) return code;
    // CHAN moves the generator too, so a frequency set earlier through SetGeneratorFrequency no
    // longer holds and must be sent again when asked for.
    generatorHz_ = -DBL_MAX;
    channel_ = arfcn;
    if (network_ < 20 || network_ > 24) return ReportError(2, "Invalid network in method SetTrafficChannel.");
    const double uplinkHz = ArfcnToUplinkHz(arfcn, network_), downlinkHz = ArfcnToDownlinkHz(arfcn, network_);
    // GSM 450/480 lies in the first loss band.
    const int band = network_ >= 23 ? 3 : network_ == 20 ? 1 : 2;
    std::string answer;
    // Both levels are sent again after a change of loss, so they must be known. One that is
    // unknown is read back from the instrument, which also fills its cache.
    for (auto [query, cache] : {std::pair{"OLVL?", &downlinkLevel_}, std::pair{"ILVL?", &expectedLevel_}}) {
      if (*cache != -DBL_MAX) continue;
      if (int code = Ask(kMethod, query, &answer)) return code;
      double value = 0.0;
      if (!driverframe::ParseReal(answer.c_str(), &value))
        return ReportError(3, "Response error in method SetTrafficChannel. Instrument response: %s", answer.c_str());
      *cache = value;
    }
    // The caller's tables are loaded late, at the first channel or analyzer frequency change after
    // they were altered. tablesEvaluated_ keeps this from being repeated for each channel.
    if (tablesChanged_ && !tablesEvaluated_) {
      if (SetCableLossFactorsInInstrument() != 0)
        return ReportError(3, "Invalid response from instrument in method SetTrafficChannel.");
      // The levels are repeated after the table has gone down, so that they are applied with the
      // new correction.
      if (int code = Command(kMethod, "OLVL %lfDBM", downlinkLevel_)) return code;
      if (int code = Command(kMethod, "ILVL %lfDBM", expectedLevel_)) return code;
      if (int code = OperationComplete(kMethod)) return code;
    }
    // With the table in the instrument no loss per channel is needed. Otherwise the loss at the
    // channel's frequency is set for its band, and skipped while tracking is on and the frequency
    // equals the last one corrected.
    if (!oneTableInInstrument_) {
      if (!StateTracking() || downlinkHz != lastDownlinkLossHz_) {
        const double loss = GetCalibrationFactor(downlinkHz, 96);
        if (loss == -DBL_MAX) return 2;
        // Loss and level travel in one line, so the level is set anew under the new loss. Network
        // 21 with a loss of 1.5 and a level of -60 sends "DLEXTLOSS BAND2,1.50;OLVL
        // -60.000000DBM".
        if (int code = Command(kMethod, "DLEXTLOSS BAND%d,%.2lf;OLVL %lfDBM", band, loss, downlinkLevel_)) return code;
        lastDownlinkLossHz_ = downlinkHz;
        if (int code = OperationComplete(kMethod)) return code;
      }
      if (!StateTracking() || uplinkHz != lastUplinkLossHz_) {
        const double loss = GetCalibrationFactor(uplinkHz, 95);
        if (loss == -DBL_MAX) return 2;
        if (int code = Command(kMethod, "ULEXTLOSS BAND%d, %.2lf;ILVL %lfDBM", band, loss, expectedLevel_)) return code;
        lastUplinkLossHz_ = uplinkHz;
      }
    }
  }
  if (timeslot != -1 && !Same(timeslot_, timeslot)) {
    if (int code = Command(kMethod, "SLTNUM %d", timeslot)) return code;
    timeslot_ = timeslot;
  }
  return CheckError();
}

int CAnMt8820a::SetRFAnalyzerFrequency(double frequency) {
  constexpr const char* kMethod = "SetRFAnalyzerFrequency";
  // Compared directly and not through Same(), since the unknown value of this cache is 0.0 and not
  // -DBL_MAX.
  if (StateTracking() && std::fabs(uplinkHz_ - frequency) <= 0.00001) return CheckError();
  if (int code = Command(kMethod, "ULFREQ %.2f", frequency)) return code;
  uplinkHz_ = frequency;
  // The analyzer has left the channel's frequency. Forgetting the channel makes the next
  // SetTrafficChannel send CHAN even for the same number.
  channel_ = -1;
  if (tablesChanged_ && !tablesEvaluated_ && SetCableLossFactorsInInstrument() != 0)
    return ReportError(3, "Invalid response from instrument in method %s.", kMethod);
  if (oneTableInInstrument_) return CheckError();
  const int band = mt8820::LossBand(frequency);
  // Both directions are looked up at the analyzer's frequency, and both must succeed before either
  // command is sent.
  const double down = GetCalibrationFactor(frequency, 96), up = GetCalibrationFactor(frequency, 95);
  if (down == -DBL_MAX || up == -DBL_MAX) return 2;
  if (int code = Command(kMethod, "DLEXTLOSS BAND%d,%f;EXTLOSSW ON", band, down)) return code;
  if (int code = Command(kMethod, "ULEXTLOSS BAND%d, %f;EXTLOSSW ON", band, up)) return code;
  return CheckError();
}

int CAnMt8820a::SetGeneratorFrequency(double frequency) {
  constexpr const char* kMethod = "SetGeneratorFrequency";
  if (Same(generatorHz_, frequency)) return CheckError();
  // Call processing is switched off before the generator gets a frequency of its own. The channel
  // is forgotten below, because the generator no longer follows it.
  if (int code = Command(kMethod, "CALLPROC OFF")) return code;
  if (int code = Command(kMethod, "RXFREQ %.0f", frequency)) return code;
  generatorHz_ = frequency;
  channel_ = -1;
  if (int code = OperationComplete(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::SetUnmodulatedPowerMeasurementCondition(double frequency) {
  constexpr const char* kMethod = "SetUnmodulatedPowerMeasurementCondition";
  // Mode 35 must have been set through SetInstrumentMode; in other modes the call is refused
  // before anything is sent.
  if (mode_ != 35) return ReportError(7, "Invalid instrument state in method SetUnmodulatedPowerMeasurementCondition.");
  if (int code = Command(kMethod, "ULFREQ %lf", frequency)) return code;
  channel_ = -1;
  // Shares its cache with the uplink loss in SetTrafficChannel, so whichever of the two ran last
  // decides whether the loss must be sent again. The comparison is exact, with no tolerance.
  if (!(StateTracking() && frequency == lastUplinkLossHz_)) {
    const double loss = GetCalibrationFactor(frequency, 95);
    if (loss == -DBL_MAX) return 2;
    if (int code = Command(kMethod, "ULEXTLOSS BAND3, %f;EXTLOSSW ON", loss)) return code;
    lastUplinkLossHz_ = frequency;
  }
  return CheckError();
}

int CAnMt8820a::SetFrequencyReference(int source, double frequency) {
  constexpr const char* kMethod = "SetFrequencyReference";
  if (StateTracking() && source == refSource_ && frequency == refFrequency_) return CheckError();
  // Half a hertz of tolerance absorbs rounding in the caller's value. The internal source 7 takes
  // 10 MHz only; the external source 6 takes 10 or 13 MHz, so 13e6 is sent as "REF 13MHZEXT".
  const bool is10 = std::fabs(frequency - 10e6) < 0.5, is13 = std::fabs(frequency - 13e6) < 0.5;
  if (source == 7) {
    if (!is10) return ReportError(2, "Invalid reference frequency in method SetFrequencyReference.");
    if (int code = Command(kMethod, "REF %.0fMHZINT", frequency / 1e6)) return code;
  } else if (source == 6) {
    if (!is10 && !is13) return ReportError(2, "Invalid reference frequency in method SetFrequencyReference.");
    if (int code = Command(kMethod, "REF %.0fMHZEXT", frequency / 1e6)) return code;
    // The switch must be complete before the lock is asked for, or the answer could still describe
    // the previous reference.
    if (int code = OperationComplete(kMethod)) return code;
    std::string answer;
    if (int code = Ask(kMethod, "EXTREF?", &answer)) return code;
    const std::string text = answer.c_str();
    // No answer at all is no lock either.
    if (text.empty() || text.find("INT") != std::string::npos || text.find("INVALID") != std::string::npos)
      return ReportError(3, "External reference is not locked. Instrument response: %s", text.c_str());
  } else {
    return ReportError(2, "Invalid reference frequency source in method SetFrequencyReference.");
  }
  // Remembered after the external lock has been confirmed. A reference that did not lock is
  // therefore tried and checked again on the next call.
  refSource_ = source;
  refFrequency_ = frequency;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Loss correction

int CAnMt8820a::ClearCalibrationFactorTable() {
  // The instrument's table is deleted first. If that fails, the base class is not called and the
  // caller's table stays as it was.
  if (int code = Command("ClearCalibrationFactorTable", "DELLOSSTBL")) return code;
  return CBaseGsmMobileTester::ClearCalibrationFactorTable();
}

int CAnMt8820a::TableLossPoints(int direction, std::vector<mt8820::TLossPoint>* points, bool* overflow) {
  // Direction 95 takes the uplink table, any other value the downlink table. Too many points are
  // signalled through `overflow` with the list left empty; the return value is 0 in both cases.
  const driverframe::CCalibrationTable& table = direction == 95 ? uplink_ : downlink_;
  points->clear();
  const int count = table.Count();
  // A table of 1023 points or more leaves no room for its end point.
  *overflow = count >= 1023;
  if (*overflow) return 0;
  for (int i = 0; i < count; ++i) points->push_back({table[i].frequency, table[i].value});
  return 0;
}

// Loads the caller's two loss tables as one table in the instrument, and decides through
// oneTableInInstrument_ whether channel changes still have to send losses of their own.
int CAnMt8820a::SetCableLossFactorsInInstrument() {
  constexpr const char* kMethod = "SetCableLossFactorsInInstrument";
  // Set before the work starts, so a table that cannot be loaded is not tried again at each
  // channel change. Reset clears it.
  tablesEvaluated_ = true;
  oneTableInInstrument_ = true;
  // Copies of the caller's tables: the compaction never touches them.
  std::vector<mt8820::TLossPoint> up, down;
  bool upFull = false, downFull = false;
  TableLossPoints(95, &up, &upFull);
  TableLossPoints(96, &down, &downFull);
  if (upFull || downFull) {
    oneTableInInstrument_ = false;
    return ReportError(2, "Data overflow in calibration factors array in method Initialize.");
  }
  up = mt8820::CompactLosses(up);
  down = mt8820::CompactLosses(down);
  // More than 100 points together do not go down as a table. The flag is cleared, and
  // SetTrafficChannel and SetRFAnalyzerFrequency then send the loss for each frequency. Sizes are
  // counted after compaction, so a long but flat table can still fit.
  if (up.size() + down.size() > 100) {
    oneTableInInstrument_ = false;
    if (int result = Send("EXTLOSSW ON"))
      return ReportError(5, "Bus server error %d has occured in method %s.", result, kMethod);
    return 0;
  }
  if (up.empty() && down.empty()) return 0;
  // The old table is deleted before the new lines follow, so points of an earlier table cannot
  // remain between them.
  for (const char* command : {"DELLOSSTBL", "EXTLOSSW COMMON"})
    if (int result = Send(command)) return ReportError(5, "Bus server error %d has occured in method %s.", result, kMethod);
  for (const mt8820::TLossPoint& point : mt8820::MergeLosses(up, down)) {
    // The merged list supplies the frequency, and both losses are looked up there, because a point
    // of one table usually has no partner in the other. Each line carries the downlink loss before
    // the uplink loss, as in "LOSSTBLVAL 897400000,1.20,1.00,0".
    const double downLoss = GetCalibrationFactor(point.frequency, 96), upLoss = GetCalibrationFactor(point.frequency, 95);
    if (downLoss == -DBL_MAX || upLoss == -DBL_MAX) return 2;
    const std::string line = driverframe::FormatText("LOSSTBLVAL %.0f,%.2f,%.2f,0", point.frequency, downLoss, upLoss);
    if (int result = Send(line.c_str()))
      return ReportError(5, "Bus server error %d has occured in method %s.", result, kMethod);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Audio

int CAnMt8820a::SetAFSignalOutput(double frequency, double level, int state) {
  // Sets the generated tone for the selected channel. -1 leaves frequency, level or state as it
  // was. Off is expressed as a level of 0, so switching on again needs the remembered level.
  constexpr const char* kMethod = "SetAFSignalOutput";
  const int ch = SelectedChannel();
  if (!ValidChannel(ch)) return ReportError(2, "Invalid channel for method SetAFSignalOutput.");
  const size_t c = static_cast<size_t>(ch);
  bool sent = false;
  if (int code = Command(kMethod, "AF_MODE TXAUDIO")) return code;
  if (frequency != -1.0 && !Same(afFrequency_[c], frequency)) {
    if (int code = Command(kMethod, "AF_FREQ %lf", frequency)) return code;
    afFrequency_[c] = frequency;
    sent = true;
  }
  // Becomes 1 for on, 0 for off, and -1 when the state is unknown or not one of these; at -1 no
  // level is sent.
  const int target = state == -1 ? afState_ : state == 1 ? 1 : state == 0 ? 0 : -1;
  double use = level != -1.0 ? level : afLevel_[c];
  if (use == -1.0 || use == -DBL_MAX) use = 0.0;
  bool sendLevel = false;
  if (target == 1 && level != -1.0 && (!StateTracking() || std::fabs(level - afLevel_[c]) > 0.00001)) {
    sendLevel = true;
  } else if (!(target == afState_ || state == -1)) {
    // The state changes, so a level must go out even if the number is the same: the wanted level
    // when switching on, 0 when switching off.
    sendLevel = true;
    if (target != 1) use = 0.0;
  }
  if (sendLevel && target != -1) {
    // The level comes in as an effective value in volts and goes out as a peak value in
    // millivolts: 0.5 becomes 0.5 * 1.41421 * 1000 = 707.1.
    if (int code = Command(kMethod, "AF_TGLVL %lf", use * std::sqrt(2.0) * 1000.0)) return code;
    afState_ = target;
    sent = true;
  }
  // Remembered even when the tone is off. A level of 0.5 given with state 0 sends 0, and a later
  // call with state 1 and level -1 finds 0.5 here and sends it.
  if (level != -1.0) afLevel_[c] = level;
  if (sent)
    if (int code = OperationComplete(kMethod)) return code;
  return CheckError();
}

int CAnMt8820a::SetAFRelativeLevel(double level) {
  constexpr const char* kMethod = "SetAFRelativeLevel";
  if (Same(afRelative_, level)) return CheckError();
  for (const char* command : {"AF_MODE RXAUDIO", "AF_RELATIVE"})
    if (int code = Command(kMethod, "%s", command)) return code;
  // Picks the smallest of the three input ranges that holds the level, with the level in volts and
  // the range in millivolts: 0.3 selects 500, and anything above 0.5 selects 5000.
  if (int code = Command(kMethod, "AF_IRANGE %d", level <= 0.05 ? 50 : level <= 0.5 ? 500 : 5000)) return code;
  afRelative_ = level;
  return CheckError();
}

int CAnMt8820a::SetAmplitude(double amplitude) {
  const double voltage = AmplitudeUnitConversion(amplitude);
  if (voltage == -DBL_MAX) return 2;  // reported by the conversion; the marker is never sent
  // The division cancels the factor of the same size in SetAFSignalOutput, so a converted
  // amplitude of 1.0 is sent as 1000. Frequency and state are passed as -1 and stay as they are.
  return SetAFSignalOutput(-1.0, voltage / std::sqrt(2.0), -1);
}

int CAnMt8820a::SetWaveform(int waveform) {
  const int channel = SelectedChannel();
  if (channel != 11 && channel != 12) return ReportError(2, "Invalid channel for method SetWaveform.");
  int& cached = waveform_[static_cast<size_t>(channel)];
  if (!Same(cached, waveform)) {
    // Waveform 60 is the one value accepted. Nothing is sent for it; it is just remembered for
    // channel 11 or 12.
    if (waveform != 60) return ReportError(2, "Invalid waveform for method SetWaveform for this instrument.");
    cached = waveform;
  }
  return 0;
}

}  // namespace cellprobe2
