// CAgE6601A: the E6601A in its WCDMA calibration application. What it
// shares with the E5515 runs the E5515's bodies with this model's texts;
// what follows is its own.
#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <cstring>

#include "agilent_wcdma.h"
#include "ifc_tester.h"

namespace cellprobe3 {
namespace {

// Registers a tester under class 4 during static initialisation; the bool exists only to make that
// call run. A session goes from InitializeWithoutReset, which brings up bus, status thread and
// application, through Reset, which puts the instrument in a known state, to start, wait and
// fetch. Start records what is running in started_ and running_, and the mode is remembered in
// cache_. The number of channel pairs is remembered in aclrPairs_ and takes effect when the
// leakage result is fetched. Operations return 0 or an error code, and a failing step ends the
// operation there.
const bool kRegistered = [] {
  RegisterTesterClass(4, &CAgE6601A::Create);
  return true;
}();

constexpr const char* kNotOnE6601 = "measurement not implemented for E6601A.";

}  // namespace

// The initialiser is positional, so its order must match TAgilentTexts: two neighbouring strings
// swapped would still compile and send the wrong command. The object is static because the base
// class keeps a reference to it in texts_ for the tester's lifetime.
const TAgilentTexts& CAgE6601A::Texts6601() {
  static const TAgilentTexts texts{
      "E6601A",
      "BASE A.05.11",
      5.11,
      "RFG:POW:STAT OFF",
      "RFG:POW:STAT ON",
      "RFG:POW:AMPL %lfDBM",
      "RFAN:MAN:POW %lfDBM",
      "DISP:MODE:TRAC OFF",
      "DISP:MODE:TRAC ON",
      {"WCP", "WBER", "SMON"},
      "SET:DPOW:TRIG:DEL %dUS",
      "SET:DPOW:INT %lfUS",
      "SET:DPOW:STEP %d",
      "FETC:WDPC:RRCP?",
      "FETC:WDPC:MPOW?",
      2,
      "FETC:DPOW:SPOW?",
      "FETC:WDPC:SEM?",
      "FETC:WDPC:SEM:RANG?",
      "RFG:FREQ:WCAL %lfMHZ",
      true,
      "RFG:FREQ:WCAL %lfMHZ",
      "RFAN:MAN:MFR:SEL?",
      "RFAN:MAN:POW %lfDBM",
      "DPOW",
      false,
      true,
      true,
  };
  return texts;
}

CAgE6601A::CAgE6601A(const void* owner, ErrorMessageCallback callback) : CAgE5515x(owner, callback, Texts6601()) {}

std::unique_ptr<CBase3gppMobileTester> CAgE6601A::Create(const void* owner, ErrorMessageCallback callback) {
  return std::make_unique<CAgE6601A>(owner, callback);
}

int CAgE6601A::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kMethod = "InitializeWithoutReset";
  AdoptBus(bus);
  SetIdAndType(id, type);
  if (!id || !type || std::strlen(id) > kIdLength || std::strlen(type) > kIdLength) return Conversion(kMethod);
  if (!Bus()) return BusError(1, kMethod);
  // The status thread runs before the notify callback is installed, so a notification finds its
  // processor there. The callback gets this object back as an integer.
  StartStatusThread();
  if (!StatusThreadRunning()) return ReportError(1, "Unable to start the SRQ processor in method %s.", kMethod);
  if (int result = Bus()->SetNotifyCallback(&CBase3gppMobileTester::OnBusNotify, reinterpret_cast<uintptr_t>(this)))
    return BusError(result, kMethod);
  // Clears old status, disables service requests from the status byte and leaves operation
  // complete as the one enabled standard event.
  for (const char* command : {"*CLS", "*SRE 0;*ESE 1"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = Opc(kMethod, 500)) return code;
  std::string application;
  if (int code = Ask(kMethod, "SYST:APPL?", &application, 500)) return code;
  // A substring search, so quotes or a line feed around the name do not matter. The application is
  // switched only when it is not already the calibration one.
  if (application.find("WCAL") == std::string::npos)
    if (int code = Command(kMethod, "SYST:APPL WCAL")) return code;
  // The masks are plain bit sets: 1022 enables bits 1 to 9, 32766 bits 1 to 14, 14 bits 1 to 3 and
  // 32767 bits 0 to 14.
  for (const char* command : {"STAT:OPER:ENAB 1022;NMRR:ENAB 32766;COMM:ENAB 14", "STAT:OPER:NMRR:FDD:ENAB 32767",
                              "DISP:MODE:TRAC OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = SetParameterInteger(4, 0)) return code;
  if (int code = Opc(kMethod)) return code;
  return CheckError();
}

int CAgE6601A::Reset() {
  constexpr const char* kMethod = "Reset";
  // Must come first: *RST changes the instrument behind the caches, and a setter that still found
  // its old value there would skip its command. SetInstrumentMode below would likewise return
  // early on a cached 1301.
  InvalidateCachedState();
  if (int code = Command(kMethod, "*RST")) return code;
  // Puts back the display choice that *RST may have changed; display_ itself survives the reset.
  if (int code = SetParameterInteger(4, display_)) return code;
  if (int code = Command(kMethod, "SYST:MEAS:RES")) return code;
  // Goes out once for each name in timeoutItems, for example "SET:WCP:TIM 20.0S".
  if (int code = SetParameterDouble(0, 20.0)) return code;
  for (const char* command : {"CALL:FDDT:TFCI '003'", "SET:ALL:CONT:OFF", "SET:WCP:TRIG:SOUR IMM",
                              "SET:SMON:TRIG:SOUR IMM"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = SetInstrumentMode(1301)) return code;
  for (const char* command : {"CALL:FDDT:CLPC:UPL:MODE UP", "RFAN:CONT:FREQ:AUTO OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  return CheckError();
}

// The downlink is switched off before the mode changes. The cache is written last, so a switch
// that failed halfway is sent again on the next call.
int CAgE6601A::SetInstrumentMode(int mode) {
  constexpr const char* kMethod = "SetInstrumentMode";
  if (SameInt(cache_.mode, mode)) return CheckError();
  if (mode != 1300 && mode != 1301 && mode != 1302)
    return ReportError(2, "Invalid instrument mode in method %s.", kMethod);
  if (int code = SetDownlinkPowerLevel2(0)) return code;
  // Refused only after the downlink went off; the cached mode keeps its former value.
  if (mode == 1300) return ReportError(5, "Signaling mode not supported by E6601");
  if (mode == 1301) {
    if (int code = Command(kMethod, "SET:DPOW:FILT WMP")) return code;
  } else {
    for (const char* command : {"RFG:CONT:FREQ:AUTO:WCAL OFF", "RFG:MOD:WCAL CW"})
      if (int code = Command(kMethod, "%s", command)) return code;
  }
  cache_.mode = mode;
  return CheckError();
}

// Sends nothing and accepts any source; the result is just a pending instrument error, if there is
// one.
int CAgE6601A::SetFrequencyReference(int, double) { return CheckError(); }

int CAgE6601A::StartMeasurement(int measurements) { return Start(measurements, false); }

// Turns the mask into one INIT list in table order: kAclr | kSlotPower (4 + 64 = 68) sends
// "INIT:WDPC ACLR;DPOW". A requested bit whose row has no name ends the call with 3 before INIT,
// so nothing starts on the instrument. kPower has no row and has no effect here.
int CAgE6601A::Start(int measurements, bool keepOthers) {
  constexpr const char* kMethod = "StartMeasurement";
  struct TBit {
    int bit;
    Item item;
    const char* name;  // null: the instrument cannot measure it
    int event;
  };
  constexpr TBit kBits[] = {
      {kFilterPower, kWcpFiltered, "WDPC RRCP", kEvChannelPower},
      {kBroadBandPower, kWcpPlain, "WDPC MPOW", kEvChannelPower},
      {kModulation, kWwq, nullptr, kEvModulation},
      {kAclr, kWacl, "WDPC ACLR", kEvAclr},
      {kOccupiedBandwidth, kWobw, nullptr, kEvOccupiedBandwidth},
      {kReceiver, kWber, nullptr, kEvReceiver},
      {kEmissionMask, kWsem, "WDPC SEM", kEvEmissionMask},
      {kSlotModulation, kWpd, nullptr, kEvSlotModulation},
      {kSlotPower, kWdpa, "DPOW", kEvSlotPower},
      {kSpectrumSweep, kSmon, "SMON", kEvSpectrumMonitor},
      {kInnerLoopPower, kWilp, "WILP", kEvInnerLoop},
  };
  std::string list;
  for (const TBit& b : kBits) {
    if (!(measurements & b.bit)) {
      // A plain start replaces the recorded set, so measurements not asked for are dropped from
      // it. No command stops them on the instrument.
      if (!keepOthers) {
        started_ &= ~b.bit;
        running_[b.item] = 0;
      }
      continue;
    }
    if (!b.name) return ReportError(3, "%s", kNotOnE6601);
    // Reset before INIT goes out, so that a completion left from an earlier run is not taken for
    // this one. Filtered and broad-band power share one event.
    ResetEvent(b.event);
    started_ |= b.bit;
    running_[b.item] = 1;
    if (b.bit == kBroadBandPower) cache_.filter = 0;
    // Back to unset, so the next uplink level request differs from the cache and is sent even if
    // it repeats the old value.
    if (b.bit == kInnerLoopPower) cache_.uplinkTarget = cache_.powerFetchLevel = -DBL_MAX;
    if (!list.empty()) list += ";";
    list += b.name;
  }
  if (int code = Opc(kMethod)) return code;
  // With an empty mask no INIT is sent; StartMeasurement(0) only clears the records.
  if (!list.empty())
    if (int code = Command(kMethod, "INIT:%s", list.c_str())) return code;
  // The reply's content is unused. Waiting for it keeps the caller from going on before the
  // instrument has answered the armed query.
  if (measurements & kSlotPower) {
    std::string ignored;
    if (int code = Ask("StartMeasurementSlotPower", "INITiate:DPOWer:ARMed?", &ignored)) return code;
  }
  return CheckError();
}

// Sends one *OPC? per requested bit and consults neither started_ nor the ready events. The
// emission mask is not in kOrder and gets a fixed pause instead: kAclr | kEmissionMask makes one
// query, then the pause.
int CAgE6601A::WaitForMeasurementComplete(int measurements) {
  constexpr const char* kMethod = "WaitForMeasurementComplete";
  constexpr int kOrder[] = {kFilterPower, kBroadBandPower, kAclr,      kModulation,    kOccupiedBandwidth, kReceiver,
                            kSlotModulation, kSlotPower,  kSpectrumSweep, kInnerLoopPower};
  for (int bit : kOrder)
    if (measurements & bit)
      if (int code = Opc(kMethod)) return code;
  if (measurements & kEmissionMask) plat::Sleep(10);
  return CheckError();
}

// Combines two measurements: out[0] is the filtered power, started and read here, and the
// following elements come from the leakage reply. That reply is fetched before Start launches the
// power measurement and parsed afterwards. As a side effect kFilterPower stays in started_.
int CAgE6601A::GetMeasuredAdjacentChannelLeakagePower(int type, double* out, int count, int* validity) {
  constexpr const char* kMethod = "GetMeasuredAdjacentChannelLeakagePower";
  if (!out) return ReportError(2, "NULL pointer detected in method %s.", kMethod);
  if (type == 4)
    return ReportError(2, "Only relative measurement allowed for E6601 in GetMeasuredAdjacentChannelLeakagePower.");
  if (type != 5 || count < 2 || count > 5) return ReportError(2, "Parameter error in method %s.", kMethod);
  std::string reply;
  if (int code = Ask(kMethod, "FETC:WDPC:ACLR?", &reply)) return code;
  // The filtered power beside the caller's other measurements.
  if (int code = Start(kFilterPower, true)) return code;
  double power = 0.0;
  int powerValidity = 0;
  if (int code = GetMeasuredFilterPower(&power, &powerValidity)) return code;
  int integrity = 0;
  if (int code = ReadIntegrity(kMethod, reply, &integrity)) return code;
  // The integrity, a nine-character field and its comma, then four values.
  const size_t comma = reply.find(',');
  // Eleven is one for the first comma, nine for the field and one for its comma. In
  // "0,123456789,-40.1" the comma is at 1 and the values begin at 12.
  const size_t at = comma == std::string::npos ? std::string::npos : comma + 11;
  // substr throws when the start lies past the end, so a short reply becomes an empty text and
  // fails below as a missing value.
  const std::string rest = at == std::string::npos || at > reply.size() ? "" : reply.substr(at);
  double values[4] = {};
  size_t start = 0;
  // Four values are required even if the caller wants fewer. With "-40.1,-41.0" (11 characters)
  // start becomes 12 after the second field, and index 2 is reported missing.
  for (int i = 0; i < 4; ++i) {
    if (start > rest.size() || rest.substr(start).find_first_not_of(" \r\n") == std::string::npos)
      return ReportError(3, "No value found in instrument response for index %d in method %s.", i, kMethod);
    const size_t end = rest.find(',', start);
    std::string field = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
    if (int code = ReadValue(kMethod, field, &values[i])) return code;
    start = end == std::string::npos ? rest.size() + 1 : end + 1;
  }
  // Nothing is written to out until the whole reply has been parsed, so a parse error leaves the
  // caller's array untouched.
  out[0] = power;
  // With no pairs set, or zero, only out[0] is written. The second pair needs exactly count 5: two
  // pairs with count 4 fill out[0] to out[2] and leave out[3] as it was.
  if (aclrPairs_ >= 1) {
    out[1] = values[0];
    if (count >= 3) out[2] = values[1];
    if (aclrPairs_ == 2 && count == 5) {
      out[3] = values[2];
      out[4] = values[3];
    }
  }
  // A leakage integrity above zero takes precedence over the power's validity, which is already in
  // the caller's terms and needs no conversion. Without a validity pointer either one becomes
  // error 4, though out is already filled.
  if (validity) {
    *validity = integrity > 0 ? IntegrityToValidity(integrity) : powerValidity;
  } else if (integrity > 0 || powerValidity != 0) {
    return ReportError(4, "%s measurement error. Integrity = %d", kMethod, integrity > 0 ? integrity : powerValidity);
  }
  return CheckError();
}

// Refused without touching the outputs, in line with the receiver row in Start, which has no
// command name.
int CAgE6601A::GetMeasuredBitErrorRate(double*, char*, int*) {
  return ReportError(1, "GetMeasuredBitErrorRate measurement not supported for E6601A.");
}

int CAgE6601A::GetMeasuredBitErrorRate3(double*, int*) {
  return ReportError(1, "GetMeasuredBitErrorRate measurement not supported for E6601A.");
}

int CAgE6601A::GetMeasuredBitErrorRate4(int*, int*) {
  return ReportError(1, "GetMeasuredBitErrorRate measurement not supported for E6601A.");
}

// Sends nothing; the count is only stored for the leakage fetch. A negative count keeps the
// earlier setting, and zero reduces that fetch to the power alone.
int CAgE6601A::SetChannelPowerMeasurementConditions(int, int pairs) {
  if (pairs < 0) return CheckError();
  if (pairs > 2)
    return ReportError(2, "Invalid number of adjacent channel pairs in method SetChannelPowerMeasurementConditions.");
  aclrPairs_ = pairs;
  return CheckError();
}

}  // namespace cellprobe3
