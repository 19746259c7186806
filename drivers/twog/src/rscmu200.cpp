// CRsCmu200v30 and CRsCmu200: transport, life cycle, secondary addresses,
// signalling set-up, calls, firmware check, status words, and the cell,
// call, generator and loss-correction settings. The measurements are in
// rscmu200_measure.cpp.
#include "rscmu200.h"

#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace cellprobe2 {
namespace cmu200 {

// Picks the nth comma-separated field, counted from 1, and maps the status word in it to 0 or 2 to
// 5; null, too few fields or no known word give -1. For "1,OK,OFLW" and n = 3 the loop steps over
// two commas, the field is "OFLW" and the result is 2.
int ClassifyStatusText(const char* answer, int n) {
  if (!answer) return -1;
  const std::string text(answer, strnlen(answer, 100));
  // An answer without a comma is taken as the field itself, whatever n is: "OK" with n = 3 still
  // gives 0.
  std::string field = text;
  if (text.find(',') != std::string::npos) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
      const size_t comma = text.find(',', start);
      if (comma == std::string::npos) return -1;  // fewer fields than n
      start = comma + 1;
    }
    const size_t end = text.find(',', start);
    field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  static constexpr std::pair<const char*, int> kWords[] = {
      {"OK", 0},   {"MATC", 0}, {"NMAT", 0}, {"INV", 5},  {"IMP", 5},  {"NTR", 5},  {"NRAM", 4},
      {"OFLW", 2}, {"UFLW", 3}, {"NTSC", 4}, {"RFIO", 2}, {"RFIU", 3}, {"NONE", 0}, {"SLOS", 5},
      {"MINV", 5}, {"SERR", 5}, {"RFNL", 5}, {"IOV", 5},  {"PASS", 0},
  };
  // The words are searched anywhere in the field and the loop does not stop at a hit, so the last
  // matching row decides. "MINV" also matches "INV"; a new word that contains another one has to
  // stand after it in the table if their values differ.
  int validity = -1;
  for (auto [word, value] : kWords)
    if (field.find(word) != std::string::npos) validity = value;
  return validity;
}

// Finds the quarter-bit points around a position. Within 0.00001 of a quarter the result is 1 and
// only upper is written; otherwise it is 2 with both written. For 3.3 the first quarter not below
// the fraction 0.3 is 0.5, so upper is 3.5 and lower 3.25; 3.8 passes the loop and gives 4.0 and
// 3.75.
int CalculateQuarterBit(double position, double* upper, double* lower) {
  const double whole = std::trunc(position);
  const double fraction = position - whole;
  // The steps begin at -1.0 because trunc rounds towards zero, which leaves a negative position
  // with a negative fraction: -2.6 splits into -2 and -0.6 and lies between -2.75 and -2.5.
  for (double a = -1.0; a <= 0.75 + 1e-12; a += 0.25) {
    if (a < fraction && std::fabs(fraction - a) > 0.00001) continue;
    *upper = whole + a;
    if (std::fabs(fraction - a) <= 0.00001) return 1;
    *lower = whole + a - 0.25;
    return 2;
  }
  // Beyond the last quarter: between it and the next whole bit.
  *upper = whole + 1.0;
  *lower = whole + 0.75;
  return 2;
}

// Decodes an IEEE 754 single from four bytes, lowest first, independent of the host's byte order.
// The bytes 00 00 80 3F give the bits 0x3F800000, exponent 127 and fraction 0, thus 0x800000 times
// 2 to the power -23, which is 1.0.
double FloatFromBytes(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  const uint32_t bits = static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
                        static_cast<uint32_t>(b3) << 24;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t fraction = bits & 0x7FFFFF;
  const double sign = (bits & 0x80000000u) ? -1.0 : 1.0;
  // Both zeros come out as plain 0.0; the sign of a negative zero is dropped.
  if (exponent == 0 && fraction == 0) return 0.0;
  if (exponent == 0xFF) return fraction ? std::nan("") : sign * HUGE_VAL;
  // A subnormal has no implicit leading bit, so the fraction is scaled by the fixed exponent -149
  // and 0x800000 is not added as it is below.
  if (exponent == 0) return sign * std::ldexp(static_cast<double>(fraction), -149);
  return sign * std::ldexp(static_cast<double>(fraction | 0x800000), exponent - 150);
}

// Linear interpolation between two samples a quarter bit apart, s0 at lower and s1 at upper; the
// factor 4 is 1 / 0.25. Position 3.3 between 3.25 and 3.5 weighs s0 with 0.8 and s1 with 0.2. It
// needs both neighbours, so it fits result 2 of CalculateQuarterBit, not result 1.
double InterpolatePvt(double position, double upper, double lower, double s0, double s1) {
  return 4.0 * (upper - position) * s0 + 4.0 * (position - lower) * s1;
}

// The signalling address of a band is even, and the next odd address is its non-signalling
// partner: band 22 has 6 and 7. The mode switches take -1 as "keep the present address".
int SignallingAddress(int band) {
  switch (band) {
    case 20: return 2;
    case 21: return 4;
    case 22: return 6;
    case 23: return 8;
    case 24: return 10;
    default: return -1;
  }
}

// Returns false and leaves *dbm untouched for a band without a table here, such as 20. For bands
// 21 and 22 control level 10 gives 33 - 2 * 5 = 23 dBm, and from 19 upwards the value stays at 5.
bool PowerClassLevelDbm(int band, int pcl, double* dbm) {
  if (band == 21 || band == 22) {
    *dbm = pcl < 5 ? 35.0 : pcl >= 20 ? 5.0 : 33.0 - 2.0 * (pcl - 5);
    return true;
  }
  // Level 3 gives 24 dBm here; anything outside 0 to 15 is given as 0 dBm.
  if (band == 23 || band == 24) {
    *dbm = pcl >= 0 && pcl <= 15 ? 30.0 - 2.0 * pcl : 0.0;
    return true;
  }
  return false;
}

}  // namespace cmu200

namespace {

using cmu200::kUnknown;

// Indexed by secondary address, so the order has to agree with SignallingAddress: from 2 to 11 the
// even entries are the signalling groups and the odd ones their non-signalling partners.
constexpr const char* kRegistration[cmu200::kAddresses] = {
    "",           "RF_NSig",         "GSM400MS_Sig",  "GSM400MS_NSig", "GSM850MS_Sig",
    "GSM850MS_NSig", "GSM900MS_Sig",  "GSM900MS_NSig", "GSM1800MS_Sig", "GSM1800MS_NSig",
    "GSM1900MS_Sig", "GSM1900MS_NSig", "AUDIO_NSig"};

bool StartsWith(const std::string& text, const char* word) { return text.rfind(word, 0) == 0; }

}  // namespace

CRsCmu200v30::CRsCmu200v30() {
  // While a constructor runs, a virtual call does not reach a derived class; the qualified name
  // makes plain that this class's version is meant.
  CRsCmu200v30::InvalidateCachedState();
  // The instrument's own user correction (the station's SET_LOSS) is in
  // force until the caller clears and loads tables.
  for (TAddress& a : addresses_) a.tablesEvaluated = a.oneTable = true;
}

// Both clean-up steps are tried independently: a failed "*SRE 0" is reported and the notify
// callback is still set to null. Nothing may leave a destructor as an exception, hence the catch
// of everything.
CRsCmu200v30::~CRsCmu200v30() {
  try {
    if (Bus()) {
      const std::string command = driverframe::FormatText("%d;*SRE 0", 0);
      if (CBaseGsmMobileTester::Send(command.c_str()) != 0)
        ReportError(5, "GsmMobileTester internal error: Failed to switch off SRQ generation (\"%s\").", command.c_str());
      if (Bus()->SetNotifyCallback(nullptr, reinterpret_cast<uintptr_t>(this)) != 0)
        ReportError(3, "GsmMobileTester internal error: SetNotifyCallback failed.");
    }
  } catch (...) {
    ReportError(0, "Exception thrown in the destructor of RsCmu200v30.");
  }
}

// ---------------------------------------------------------------------------
// Transport

int CRsCmu200v30::SendToSecondaryAddress(int address, const std::string& command) {
  // Commands of any length: the text grows as needed.
  const std::string text = std::to_string(address) + ";" + command;
  // The base class has to be named: this class's own Send leads back here, and an unqualified call
  // would recurse without end.
  return CBaseGsmMobileTester::Send(text.c_str());
}

int CRsCmu200v30::SendReceiveToSecondaryAddress(int address, const std::string& command, char* answer, int* length) {
  const std::string text = std::to_string(address) + ";" + command;
  return CBaseGsmMobileTester::SendReceive(text.c_str(), answer, length);
}

int CRsCmu200v30::Send(const char* command) { return SendToSecondaryAddress(address_, command ? command : ""); }

int CRsCmu200v30::SendReceive(const char* command, char* answer, int* length) {
  return SendReceiveToSecondaryAddress(address_, command ? command : "", answer, length);
}

// Formats a command and sends it to an address, where a negative address means the current
// address_. A bus failure is reported through busText, which needs one %d for the bus code, and
// comes back as 5. Because format is a printf format, callers pass ready-made command strings
// through "%s".
int CRsCmu200v30::To(int address, const char* busText, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  if (int result = SendToSecondaryAddress(address < 0 ? address_ : address, text)) {
    ReportError(5, busText, result);
    return 5;
  }
  return 0;
}

// The query counterpart of To: on a bus failure the answer is emptied and 5 returned. The room
// must be at least 1, since the length is clamped to between 0 and room - 1. The result may still
// hold zero bytes, which callers cut off by assigning the string from its own c_str().
int CRsCmu200v30::AskTo(int address, const char* busText, const std::string& command, std::string* answer, int room) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int length = room;
  if (int result = SendReceiveToSecondaryAddress(address < 0 ? address_ : address, command, buffer.data(), &length)) {
    answer->clear();
    ReportError(5, busText, result);
    return 5;
  }
  buffer.resize(static_cast<size_t>(std::clamp(length, 0, room - 1)));
  *answer = std::move(buffer);
  return 0;
}

// Asks address 0 for "*OPC?" and accepts nothing but "1" with a line feed. The lock is held from
// before the timeout is raised until after it is restored, so other code that takes busLock_ does
// not run with the longer timeout.
int CRsCmu200v30::CheckOperationComplete(const char* method, uint32_t waitMs) {
  std::lock_guard<plat::CriticalSection> guard(busLock_);
  constexpr uint32_t kConnectionMs = 5000;
  const bool longer = waitMs > kConnectionMs && Bus();
  // The timeout is only ever raised, for waits above 5000 ms. The cap at INT32_MAX keeps a huge
  // wait from turning negative in the conversion to int.
  if (longer) Bus()->Setting(SETTING_TIMEOUT, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
  char answer[100] = {};
  int length = sizeof answer;
  const int result = SendReceiveToSecondaryAddress(0, "*OPC?", answer, &length);
  // Restored before the result is looked at, so a failed query does not leave the long timeout
  // behind. The 5000 ms match what InitializeWithoutReset sets at its end.
  if (longer) Bus()->Setting(SETTING_TIMEOUT, static_cast<int>(kConnectionMs));
  if (result != 0) return ReportError(5, "Bus server error %d has occurred in method %s.", result, method);
  answer[sizeof answer - 1] = '\0';
  if (std::strcmp(answer, "1\n") != 0)
    return ReportError(5, "Did not get 1 as responce from *OPC? in method %s.", method);
  return 0;
}

// Decides whether a setting has to be sent again: yes without state tracking, yes when the cache
// holds the unknown marker -DBL_MAX, and otherwise when the values differ by more than 0.00001. A
// cached 947.4 and a new 947.400001 count as equal.
bool CRsCmu200v30::Changed(double cached, double value) const {
  return !StateTracking() || cached == -DBL_MAX || std::fabs(cached - value) > 0.00001;
}

// ---------------------------------------------------------------------------
// Life cycle

int CRsCmu200v30::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kBus = "Bus server error %d has occurred in method InitializeWithoutReset.";
  AdoptBus(bus);
  SetIdAndType(id, type);
  // Whatever was cached describes an earlier state, so it is dropped before the first command;
  // otherwise later calls could skip settings the instrument does not have.
  InvalidateCachedState();
  if (!Bus()) return ReportError(5, kBus, 7);
  // The set-up below runs with 90 seconds, and the timeout goes down to 5 seconds once the status
  // enables are written.
  if (int result = Bus()->Setting(SETTING_TIMEOUT, 90000)) return ReportError(5, kBus, result);
  for (const char* command : {"SYST:NONV:DIS", "*CLS", "*SRE 0"})
    if (int code = To(0, kBus, "%s", command)) return code;
  std::string options;
  if (int code = AskTo(0, kBus, "*OPT?", &options, 1000)) return code;
  // Cuts the answer at its first zero byte, so the option searches below see only the text.
  options = options.c_str();
  optionsRead_ = true;
  // Ties a secondary address to its function group by the name in kRegistration. It runs before
  // the enables of that group are written, and address 0 carries the command because the target is
  // not yet registered.
  auto registerAddress = [&](int address) { return To(0, kBus, "SYST:REM:ADDR:SEC %d,\"%s\"", address, kRegistration[address]); };
  if (options.find("B21") != std::string::npos) {
    if (int code = registerAddress(1)) return code;
    if (int code = To(0, kBus, "STAT:OPER:CMU:SUM1:CMU1:ENAB 64")) return code;
    at(1).present = true;
  }
  if (options.find("B41") != std::string::npos) {
    if (int code = registerAddress(12)) return code;
    audioOption_ = true;
    at(12).present = true;
  }
  summaryEnable_ = 0;
  // Each option stands for one band and brings two addresses, s for signalling and s + 1 for
  // non-signalling. Only addresses marked present here pass the check in the two Setup methods;
  // for the others they report code 4.
  for (auto [word, s] : {std::pair{"K20", 2}, {"K21", 6}, {"K22", 8}, {"K23", 10}, {"K24", 4}}) {
    if (options.find(word) == std::string::npos) continue;
    at(s).present = at(s + 1).present = true;
    if (int code = registerAddress(s)) return code;
    if (int code = To(0, kBus, "STAT:OPER:CMU:SUM1:CMU%d:ENAB 6148", s + 1)) return code;
    if (int code = registerAddress(s + 1)) return code;
    if (int code = To(0, kBus, "STAT:OPER:CMU:SUM1:CMU%d:ENAB 6144", s + 2)) return code;
    // The bit number equals the CMU register number, which is one above the address. K21 has s =
    // 6, registers 7 and 8, and adds 128 + 256 = 384 to the summary mask.
    summaryEnable_ |= (1 << (s + 1)) | (1 << (s + 2));
  }
  if (int code = To(0, kBus, "STAT:OPER:ENAB 768")) return code;
  if (int code = To(0, kBus, "STAT:OPER:CMU:SUM1:ENAB %d", summaryEnable_)) return code;
  if (int result = Bus()->Setting(SETTING_TIMEOUT, 5000)) return ReportError(5, kBus, result);
  const plat::LocalTime now = plat::GetLocalTime();
  constexpr const char* kBusDate = "Bus server error %d has occured in method InitializeWithoutReset.";
  if (int code = To(0, kBusDate, "SYST:TIME:DATE %.4d,%.2d,%.2d", now.year, now.month, now.day)) return code;
  if (int code = To(0, kBusDate, "SYST:TIME:TIME %.2d,%.2d,%.2d", now.hour, now.minute, now.second)) return code;
  if (int code = To(1, kBus, "CONF:IQR:EREP SRQ")) return code;
  if (int code = CheckOperationComplete("InitializeWithoutReset")) return code;
  return CheckError();
}

// Brings driver and instrument back to a common start. It sends no "*RST" itself; it forgets the
// cached state, turns off remote display and file tracing, aborts the generator and renews the
// error reporting. With the setUp flags gone, the next mode change sends the whole set-up of its
// address again.
int CRsCmu200v30::Reset() {
  constexpr const char* kBus = "Bus server error %d has occurred in method Reset.";
  InvalidateCachedState();
  // InvalidateCachedState keeps these two flags, so they have to be put back separately, to the
  // same values as in the constructor.
  for (TAddress& a : addresses_) a.tablesEvaluated = a.oneTable = true;
  if (SendToSecondaryAddress(0, "TRAC:REM:MODE:DISP OFF") != 0)
    return ReportError(3, "Unexpected error in method Reset, trying to set Display OFF.");
  if (SendToSecondaryAddress(0, "TRAC:REM:MODE:FILE OFF") != 0)
    return ReportError(3, "Unexpected error in method Reset, trying to set File OFF.");
  for (const char* command : {"ABOR:RFG", "CONF:RFAN:EREP SRQ", "CONF:IQR:EREP SRQ"})
    if (int code = To(1, kBus, "%s", command)) return code;
  if (audioOption_)
    if (int code = To(12, kBus, "CONF:AFAN:EREP SRQ")) return code;
  if (int code = CheckOperationComplete("Reset")) return code;
  return CheckError();
}

// Marks everything the driver believes about the instrument as unknown, so that the next setting
// is sent even if its value is unchanged. With band_ and instrumentMode_ at -1 the shortcut in
// SetInstrumentAddress does not match a real mode, and with setUp cleared the address set-up runs
// anew.
void CRsCmu200v30::InvalidateCachedState() {
  CBaseGsmMobileTester::InvalidateCachedState();
  address_ = 0;
  modulation_ = 0;
  suffix_.clear();
  connected_ = false;
  band_ = state_ = -1;
  instrumentMode_ = -1;
  iqSetUp_ = false;
  for (TAddress& a : addresses_) {
    // Presence and the loss flags are the instrument's, not a cache.
    TAddress fresh;
    fresh.present = a.present;
    fresh.tablesEvaluated = a.tablesEvaluated;
    fresh.oneTable = a.oneTable;
    fresh.neighbours.fill(kUnknown);
    for (TModulationCache& m : fresh.byModulation) m.pvtCommand.clear();
    a = fresh;
  }
  gprsTestMode_ = codingScheme_ = loopback_ = bits_ = tsc_ = refSource_ = display_ = afOn_ = kUnknown;
  analyzerHz_ = generatorHz_ = refHz_ = afRelative_ = -DBL_MAX;
  pvt_.fill(TPvtPoint{});
  pvtPoints_ = pvtTotal_ = 0;
}

// ---------------------------------------------------------------------------
// Modes and secondary addresses

int CRsCmu200v30::SetInstrumentMode(int mode) {
  // Without a band there is no address to switch to, so the mode is only remembered. A later
  // SetInstrumentAddress with this mode and a real band still does the full switch, because band_
  // differs. Mode 33 needs no band, as it uses the fixed address 1.
  if (band_ != -1 || mode == 33) return SetInstrumentAddress(mode, band_);
  instrumentMode_ = mode;
  return CheckError();
}

// Stops what is marked active on addresses 1 to 11: the generator on odd ones, signalling on even
// ones. The mark is cleared only after the command went through, so after a bus failure the next
// call tries that address again.
int CRsCmu200v30::StopActiveFunctions(const char* busText) {
  for (int a = 1; a <= 11; ++a) {
    if (!at(a).active) continue;
    if (int code = To(a, busText, "%s", (a % 2) ? "ABOR:RFG" : "PROC:SIGN:ACT SOFF")) return code;
    at(a).active = false;
  }
  return 0;
}

int CRsCmu200v30::SetInstrumentAddress(int mode, int band) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetInstrumentAddress.";
  // The shortcut sends no mode command, but CheckError still runs. The two range checks after it
  // come before StopActiveFunctions, so an unsupported mode does not interrupt a running function.
  if (mode == instrumentMode_ && band == band_) return CheckError();
  if (mode < 30 || mode > 35) return ReportError(2, "Invalid mode in method SetInstrumentAddress.");
  if (mode == 30) return ReportError(2, "Error in method SetInstrumentAddress. Signalling mode not supported with RsCmu200v30.");
  if (int code = StopActiveFunctions(kBus)) return code;
  const int signalling = cmu200::SignallingAddress(band);
  switch (mode) {
    case 31:
    case 32:
      modulation_ = mode == 31 ? 0 : 1;
      state_ = 2;
      // Modes 31 and 32 use the odd partner: band 22 has signalling address 6, so address_ becomes
      // 7. With an unknown band the present address stays; if that is 0, the set-up refuses it
      // with code 4.
      if (signalling > 0) address_ = signalling + 1;
      if (int code = SetupNonSignallingSystem(address_)) return code;
      suffix_ = mode == 31 ? "" : ":EPSK";
      if (int code = To(-1, kBus, mode == 31 ? "RFAN:MOD GMSK" : "RFAN:MOD EPSK")) return code;
      if (mode == 32)
        if (int code = To(-1, kBus, "CONF:POW:EPSK:CONT:RPM DCOM")) return code;
      break;
    case 33:
      address_ = 1;
      state_ = 1;
      if (int code = To(-1, kBus, "INIT:RFG")) return code;
      at(1).active = true;
      break;
    case 34:
      suffix_.clear();
      modulation_ = 0;
      state_ = 3;
      if (signalling > 0) address_ = signalling;
      if (int code = SetupSignallingSystem(address_)) return code;
      if (int code = To(-1, kBus, "PROC:SIGN:ACT SON")) return code;
      current().active = true;
      break;
    // Like mode 33 it selects address 1 and state 1, but the generator is not started.
    case 35:
      address_ = 1;
      state_ = 1;
      break;
  }
  // Stored last, so repeating a switch that failed halfway does not hit the shortcut at the top
  // and runs the steps again.
  instrumentMode_ = mode;
  band_ = band;
  return CheckError();
}

// Takes over modes 30 and 34 and leaves the others to the base class, whose version rejects mode
// 30. The steps follow the same order: stop what is active, choose the even address, set it up,
// then start signalling.
int CRsCmu200::SetInstrumentAddress(int mode, int band) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetInstrumentAddress.";
  if (mode != 30 && mode != 34) return CRsCmu200v30::SetInstrumentAddress(mode, band);
  if (mode == instrumentMode_ && band == band_) return CheckError();
  if (int code = StopActiveFunctions(kBus)) return code;
  suffix_.clear();
  modulation_ = 0;
  state_ = 3;
  const int signalling = cmu200::SignallingAddress(band);
  if (signalling > 0) address_ = signalling;
  if (int code = SetupSignallingSystem(address_)) return code;
  // Mode 30 starts signalling first and then configures the control channel, the signalling mode
  // and the timers; mode 34 sends its settings before signalling is switched on.
  if (mode == 30) {
    if (!current().active) {
      if (int code = To(-1, kBus, "PROC:SIGN:ACT SON")) return code;
      current().active = true;
    }
    for (const char* command : {"CONF:BSS:CCH:MODE BATC", "CONF:NETW:SMOD:SCH FACC", "CONF:NETW:TIM:RLIN:TEST 24",
                                "CONF:NETW:TIM:MTC 10"})
      if (int code = To(-1, kBus, "%s", command)) return code;
  } else {
    for (const char* command : {"CONF:NETW:SMOD:SCH NONE", "CONF:NETW:TIM:MTC OFF", "PROC:SIGN:ACT SON"})
      if (int code = To(-1, kBus, "%s", command)) return code;
    current().active = true;
  }
  instrumentMode_ = mode;
  band_ = band;
  return CheckError();
}

// Runs once per address until the cache is invalidated; a second call returns at the setUp flag.
// The flag is set after the last command, so a set-up that broke off is repeated in full.
int CRsCmu200v30::SetupNonSignallingSystem(int address) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetupNonSignallingSystem.";
  TAddress& a = at(address);
  if (a.setUp) return 0;
  if (!a.present || address == 0)
    return ReportError(4, "Network band is not supported. Error in method SetupNonSignallingSystem.");
  for (const char* command :
       {"CONF:POW:FRAM:EREP SRQ", "CONF:POW:EREP SRQ", "CONF:MOD:EREP SRQ", "CONF:SPEC:MOD:EREP SRQ",
        "CONF:SPEC:SWIT:EREP SRQ", "CONF:MOD:OVER:EPSK:EREP SRQ", "CONF:POW:EPSK:EREP SRQ", "CONF:SPEC:MOD:EPSK:EREP SRQ",
        "CONF:SPEC:SWIT:EPSK:EREP SRQ", "CONF:POW:PVT:IRDT SHOR", "CONF:MOD:IRDT SHOR", "RFAN:TSEQ ANY",
        "TRIG:SOUR IFP;THR:IFP -20"})
    if (int code = To(address, kBus, "%s", command)) return code;
  // These two mirror the "TRIG:SOUR IFP;THR:IFP -20" just sent; a change of that command has to be
  // made here as well.
  a.triggerMode = 97;
  a.triggerLevel = -20.0;
  if (int code = To(address, kBus, "CONF:RFG:MOD:TRAN CONT;TSEQ:SEL GSM0")) return code;
  a.setUp = true;
  return 0;
}

int CRsCmu200v30::SetupSignallingSystem(int address) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetupSignallingSystem.";
  TAddress& a = at(address);
  if (a.setUp) return 0;
  if (!a.present || address == 0)
    return ReportError(4, "Network band is not supported. Error in method SetupSignallingSystem.");
  for (const char* command :
       {"CONF:POW:FRAM:EREP SRQ", "CONF:POW:EREP SRQ", "CONF:MOD:EREP SRQ", "CONF:SPEC:MOD:EREP SRQ",
        "CONF:SPEC:SWIT:EREP SRQ", "CONF:RXQ:BER:EREP SRQ", "CONF:MOD:OVER:EPSK:EREP SRQ", "CONF:POW:EPSK:EREP SRQ",
        "CONF:SPEC:MOD:EPSK:EREP SRQ", "CONF:SPEC:SWIT:EPSK:EREP SRQ", "CONF:POW:PVT:IRDT SHOR", "CONF:MOD:IRDT SHOR",
        "LEV:MODE PCL", "TRIG:SOUR IFP;THR:IFP -20"})
    if (int code = To(address, kBus, "%s", command)) return code;
  a.triggerMode = 97;
  a.triggerLevel = -20.0;
  a.setUp = true;
  return CheckError();
}

// Adds the network settings in front of the base set-up. The order matters: the base version sets
// setUp, so if it ran first, a failure of the commands here would go unnoticed by the next call,
// which would return early.
int CRsCmu200::SetupSignallingSystem(int address) {
  constexpr const char* kBus = "Bus server error %d has occurred in method SetupSignallingSystem.";
  TAddress& a = at(address);
  if (a.setUp) return CheckError();
  if (!a.present || address == 0)
    return ReportError(4, "Network band is not supported. Error in method SetupSignallingSystem.");
  for (const char* command : {"CONF:NETW:REQ:IMEI OFF;IMSI OFF;AUTH OFF", "CONF:NETW:SMOD:SCH FACC;PCH FAST;LOC AUTO"})
    if (int code = To(address, kBus, "%s", command)) return code;
  if (int code = CRsCmu200v30::SetupSignallingSystem(address)) return code;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Calls

int CRsCmu200v30::ConnectionStatus(int*) {
  return ReportError(1, "Method ConnectionStatus is not implemented for RsCmu200v30.");
}

int CRsCmu200v30::SetupConnection(int) {
  return ReportError(1, "Method SetupConnection is not implemented for RsCmu200v30.");
}

// Reads the call state and refreshes connected_ with it. Status is 60 unless an answer says
// otherwise: 61 for "SYNC", 62 for "CEST" or "CED", 63 for the packet states of the second list.
// An unknown answer leaves connected_ as it was. Only the start of the text is compared, so a line
// end does not disturb.
int CRsCmu200::ConnectionStatus(int* status) {
  if (status) *status = 60;
  char answer[100] = {};
  int length = sizeof answer;
  // The packet state is asked in GPRS test mode 52 or 53, or when the last completed
  // SetupConnection on this address was of type 55.
  if (gprsTestMode_ == 52 || gprsTestMode_ == 53 || current().connectionType == 55) {
    if (int result = SendReceive("SIGN:PDAT:STAT?", answer, &length))
      return ReportError(result, "Error (%d) when calling SendReceive(\"SIGN:PDAT:STAT\").", result);
    answer[sizeof answer - 1] = '\0';
    const std::string text = answer;
    for (const char* word : {"IDLE", "AIPR", "CTBF", "TPEN", "RAUP"})
      if (StartsWith(text, word)) {
        if (status) *status = 60;
        connected_ = false;
      }
    for (const char* word : {"OFF", "ATT", "TEST", "TED", "DIPR", "BULT", "FPEN"})
      if (StartsWith(text, word)) {
        if (status) *status = 63;
        connected_ = true;
      }
    return CheckError();
  }
  if (int result = SendReceive("SIGN:STAT?", answer, &length))
    return ReportError(result, "Error (%d) when calling SendReceive(\"SIGN:STAT?\").", result);
  answer[sizeof answer - 1] = '\0';
  const std::string text = answer;
  if (StartsWith(text, "SOFF") || StartsWith(text, "SON")) {
    connected_ = false;
  } else if (StartsWith(text, "SYNC")) {
    if (status) *status = 61;
    connected_ = false;
  } else if (StartsWith(text, "CEST") || StartsWith(text, "CED")) {
    if (status) *status = 62;
    connected_ = true;
  }
  return CheckError();
}

// Sends the uplink level again after a call has been set up. It prefers entry 1 of the address,
// then entry 0, and asks the instrument only if neither is known: with 7 in entry 1 and 5 in entry
// 0 it sends 7.
int CRsCmu200v30::RestoreUplinkLevel(const char* method, const char* nestedText) {
  TAddress& a = current();
  int level = a.uplinkLevel[1] != kUnknown ? a.uplinkLevel[1] : a.uplinkLevel[0];
  if (level == kUnknown) {
    std::string answer;
    const std::string busText = std::string("Bus server error %d has occurred in method ") + method + ".";
    if (int code = AskTo(-1, busText.c_str(), "CONF:MSS:MS:PCL?", &answer, 100)) return code;
    const double parsed = ParseNthValue(answer.c_str(), 1);
    // A level that does not read is not sent; the call stays up.
    if (parsed == cmu200::kNoValue || parsed < INT32_MIN || parsed > INT32_MAX) return 0;
    // The range test above has to come first, because converting a double outside the range of int
    // is undefined.
    level = static_cast<int>(parsed);
  }
  if (int e = SetUplinkPowerLevel(level)) return ReportError(3, nestedText, e);
  return 0;
}

// Switches signalling off and on and then starts the call, waiting for "*OPC?" after each step so
// that the next command does not overtake the one before. It requires state 3, which modes 30 and
// 34 set.
int CRsCmu200::SetupConnection(int type) {
  constexpr const char* kMethod = "SetupConnection";
  constexpr const char* kBus = "Bus server error %d has occurred in method SetupConnection.";
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetupConnection.");
  if (type != 54 && type != 55) return ReportError(2, "Invalid  Type in method SetupConnection.");
  const bool packet = type == 55;
  if (int code = To(-1, kBus, packet ? "PROC:SIGN:PDAT:ACT SOFF" : "PROC:SIGN:ACT SOFF")) return code;
  if (int code = CheckOperationComplete(kMethod)) return code;
  if (int code = To(-1, kBus, packet ? "PROC:SIGN:PDAT:ACT SON" : "PROC:SIGN:ACT SON")) return code;
  current().active = true;
  if (int code = CheckOperationComplete(kMethod)) return code;
  if (int code = To(-1, kBus, packet ? "PROC:SIGN:PDAT ACT CDL" : "PROC:SIGN:ACT MTC")) return code;
  if (int code = CheckOperationComplete(kMethod)) return code;
  connected_ = true;
  if (int code = RestoreUplinkLevel(kMethod, "Unexpected error (%d) in method SetupConnection.")) return code;
  // Remembered only after every step succeeded; ConnectionStatus uses it to choose between the
  // packet and the circuit query.
  current().connectionType = type;
  return CheckError();
}

// Ends the call by switching signalling off altogether, so active is cleared too and
// StopActiveFunctions has nothing left to stop on this address.
int CRsCmu200v30::ReleaseConnection() {
  if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method ReleaseConnection.");
  if (int code = To(-1, "Bus server error %d has occurred in method ReleaseConnection.", "PROC:SIGN:ACT SOFF")) return code;
  current().active = false;
  connected_ = false;
  // Cleared on every address, not only the current one; from then on RestoreUplinkLevel falls back
  // to entry 0 or to the instrument's own value.
  for (TAddress& a : addresses_) a.uplinkLevel[1] = kUnknown;
  return CheckError();
}

// A set of numbered actions: 1 switches the remote display, 2 sets the call up anew, 3 with value
// 0 stops the current address, and 4 waits for the call. Other ids change nothing and end in
// CheckError without a report.
int CRsCmu200v30::SetParameterInteger(int id, int value) {
  constexpr const char* kMethod = "SetParameter";
  constexpr const char* kBus = "Bus server error %d has occurred in method SetParameter.";
  switch (id) {
    case 1:
      if (value != 0 && value != 1) return ReportError(2, "Invalid statistical analaysis type in method SetParameter.");
      if (Changed(display_, value)) {
        if (int code = To(0, kBus, value ? "TRAC:REM:MODE:DISP ON" : "TRAC:REM:MODE:DISP OFF")) return code;
        display_ = value;
      }
      break;
    case 2:
      if (state_ != 3) return ReportError(7, "Invalid instrument mode. Error in method SetParameter.");
      for (const char* command : {"PROC:SIGN:ACT SOFF", "PROC:SIGN:ACT SON", "PROC:SIGN:ACT MTC"}) {
        if (int code = To(-1, kBus, "%s", command)) return code;
        if (int code = CheckOperationComplete(kMethod)) return code;
      }
      current().active = true;
      connected_ = true;
      if (int code = RestoreUplinkLevel(kMethod, "Unexpected error (%d) in method SetParameter.")) return code;
      break;
    case 3:
      if (value != 0) break;
      if (address_ < 1 || address_ > 11)
        return ReportError(2, "Illegal value for parameter m_eSystem (%d) in method SetParameter.", address_);
      if (current().active) {
        if (int code = To(-1, kBus, "%s", (address_ % 2) ? "ABOR:RFG" : "PROC:SIGN:ACT SOFF")) return code;
        current().active = false;
      }
      break;
    case 4: {
      if (instrumentMode_ != 34) break;
      const uint64_t start = plat::GetTickCount64();
      // Timeout() is in seconds, and a negative one counts as 0. The state is asked before the
      // clock is checked, so at least one query is made. With 0.25 s and quick answers the wait
      // gives up after about 300 ms, on the fourth query.
      const uint64_t limit = static_cast<uint64_t>(std::max(0.0, Timeout() * 1000.0));
      for (;;) {
        std::string answer;
        if (int code = AskTo(-1, kBus, "SIGN:STAT?", &answer, 100)) return code;
        const std::string text = answer.c_str();
        // This break leaves only the for loop, so connected_ is still set below.
        if (StartsWith(text, "CEST") || StartsWith(text, "CED")) break;
        if (plat::GetTickCount64() - start >= limit)
          return ReportError(6, "Timeout waiting for call established has occurred in method SetParameter.");
        plat::Sleep(100);
      }
      connected_ = true;
      break;
    }
    default:
      break;
  }
  return CheckError();
}

int CRsCmu200v30::SetParameterDouble(int id, double value) {
  if (id == 0) timeout_.store(value);
  return CheckError();
}

int CRsCmu200v30::InstrumentCalibration(TCalibrationTime*, int) { return CheckError(); }

// Compares the base and GSM firmware with 5.04 and 5.03. To read the GSM version it switches the
// instrument to mode 31 and band 22 and leaves it there, so a caller must select its own mode
// again afterwards.
int CRsCmu200v30::VerifyFirmwareVersion(int* result, char* installed, char* reference) {
  std::string text = "BASE " + FirmwareText();
  if (reference) std::strcpy(reference, "BASE V5.04 GSM V5.03");
  if (int e = SetInstrumentMode(31))
    return ReportError(3, "Unexpected error (%d) returned from method SetInstrumentMode in method VerifyFirmwareVersion.", e);
  if (int e = SetNetworkParameters(22, -1, -1, -1, -1))
    return ReportError(3, "Unexpected error (%d) returned from method SetNetworkParameters in method VerifyFirmwareVersion.",
                       e);
  std::string answer;
  if (int code = AskTo(-1, "Bus server error %d has occurred in method VerifyFirmwareVersion.", "SYST:OPT:INFO:CURR?",
                       &answer, 100))
    return code;
  answer = answer.c_str();
  size_t at = 0;
  // Moves behind the third comma; the version runs from there to the next quote, at most 20
  // characters. An answer of "A,B,C,V5.03" in quotes gives V5.03, and the number is parsed without
  // its first letter.
  for (int i = 0; i < 3 && at != std::string::npos; ++i) {
    at = answer.find(',', at);
    if (at != std::string::npos) ++at;
  }
  const size_t quote = at == std::string::npos ? std::string::npos : answer.find('"', at);
  if (quote == std::string::npos)
    return ReportError(3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','.");
  const std::string version = answer.substr(at, std::min<size_t>(quote - at, 20));
  text += " GSM " + version;
  if (installed) std::strcpy(installed, text.c_str());
  // A version with an "x" has no number to compare, so the verdict is -2 straight away and the
  // call still succeeds.
  if (version.find('x') != std::string::npos) {
    if (result) *result = -2;
    return 0;
  }
  double g = 0.0;
  if (version.size() < 2 || !driverframe::ParseReal(version.substr(1), &g))
    return ReportError(3, "Conversion error in method VerifyFirmwareVersion.");
  const double b = FirmwareNumber();
  // 0 means both match, 1 newer, -1 older, and -2 that one is newer and the other older. Base 5.10
  // with GSM 5.03 gives 1, with GSM 5.01 it gives -2. The mixed case has to be tested before the
  // plain ones, which would otherwise take it as 1.
  int verdict = 0;
  if (std::fabs(b - 5.04) <= 0.00001 && std::fabs(g - 5.03) <= 0.00001) verdict = 0;
  else if ((b > 5.04 && g < 5.03) || (b < 5.04 && g > 5.03)) verdict = -2;
  else if (b > 5.04 || g > 5.03) verdict = 1;
  else if (b < 5.04 || g < 5.03) verdict = -1;
  else return ReportError(2, "Unidentified firmware version has occurred in method VerifyFirmwareVersion.");
  if (result) *result = verdict;
  return 0;
}

}  // namespace cellprobe2
