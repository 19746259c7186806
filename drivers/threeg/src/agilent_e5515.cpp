// CAgE5515x: construction, start-up, reset, the status thread, measurement
// start and completion, instrument mode, reference, tuning with the loss
// table, firmware check and integrity (the fetches and setters are in
// agilent_e5515_measure.cpp).
#include <benchplat/clock.h>
#include <driverframe/error_report.h>
#include <driverframe/parse.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agilent_wcdma.h"
#include "ifc_tester.h"

namespace cellprobe3 {
namespace {

// Marks a cached number as not known. It has to be an ordinary value: the tests use "!= kUnset",
// and a NaN would pass that test even when nothing is stored.
constexpr double kUnset = -DBL_MAX;

// The initializer does the work and the flag only gives it a place to run: while the program's
// statics are set up, Create is entered in the tester registry under number 0.
const bool kRegistered = [] {
  RegisterTesterClass(0, &CAgE5515x::Create);
  return true;
}();

// The switch-off command of each running item (both channel-power items
// share one).
constexpr const char* kSwitchOff[] = {"INIT:WCP:OFF",  "INIT:WCP:OFF", "INIT:WWQ:OFF",  "INIT:WACL:OFF",
                                      "INIT:WOBW:OFF", "INIT:WBER:OFF", "INIT:WSEM:OFF", "INIT:WPD:OFF",
                                      "INIT:WDPA:OFF", "INIT:SMON:OFF", "INIT:WILP:OFF"};

// The longest drain of the instrument's error queue on one notification: an
// instrument that repeats an error never holds the status thread.
constexpr int kMostQueuedErrors = 100;

}  // namespace

// Command texts and limits that the methods read through texts_, so that one body of code can
// serve another table. The entries are matched to TAgilentTexts by position alone, so their order
// must follow its fields. An entry with a conversion is used as a format: %lf must meet a double
// and %d an int.
const TAgilentTexts& CAgE5515x::Texts5515() {
  static const TAgilentTexts texts{
      "E5515",
      "BASE A.08.14",
      8.14,
      "CALL:POW:STAT OFF",
      "CALL:POW:STAT ON",
      "CALL:POW:AMPL  %lf",
      "CALL:MS:POW:TARG %lf",
      "DISP:MODE FAST",
      "DISP:MODE TRAC",
      {"WCP", "WTP", "WWQ", "WACL", "WOBW", "WBER", "WSEM", "WPD", "SMON", "WILP"},
      "SET:WDPA:TRIG:DEL %dUS",
      "SET:WDPA:INT %lfUS",
      "SET:WDPA:STEP %d",
      "FETC:WCP:ALL?",
      "FETC:WCP:ALL?",
      0,
      "FETC:WDPA?",
      "FETC:WSEM:FAIL?",
      "FETC:WSEM:RANG:ALL?",
      "CALL:RFG:FREQ %lfMHz",
      false,
      "CALL:RFG:FREQ %lfMHZ",
      "CALL:RFG:FREQ?",
      "RFAN:CW:EXP:POW %lf",
      "WDPA",
      true,
      false,
      false,
  };
  return texts;
}

std::unique_ptr<CBase3gppMobileTester> CAgE5515x::Create(const void* owner, ErrorMessageCallback callback) {
  return std::make_unique<CAgE5515x>(owner, callback);
}

CAgE5515x::CAgE5515x(const void* owner, ErrorMessageCallback callback) : CAgE5515x(owner, callback, Texts5515()) {}

// Shared by the public constructor and by any caller with its own text table. The reset of the
// cache comes last and is named with its class, since an override in a derived class cannot run
// while this part is being built.
CAgE5515x::CAgE5515x(const void* owner, ErrorMessageCallback callback, const TAgilentTexts& texts)
    : CBase3gppMobileTester(owner, callback), texts_(texts) {
  for (auto& event : ready_) event = std::make_unique<plat::Event>(true, false);
  SetTimeout(20.0);
  CAgE5515x::InvalidateCachedState();
}

// The order matters: stopping_ goes up first so that DrainErrorQueue ends before its next entry,
// then service requests are switched off and the callback is removed, and Shutdown comes last.
// Exceptions are swallowed because one leaving a destructor would end the program.
CAgE5515x::~CAgE5515x() {
  try {
    stopping_.store(true);
    if (Bus()) {
      if (Send("*SRE 0") != 0)
        ReportError(5, "3gppMobileTester internal error: Failed to switch off SRQ generation (\"*SRE 0\").");
      Bus()->SetNotifyCallback(nullptr, 0);
    }
    Shutdown();
  } catch (...) {
  }
}

// Makes the driver forget what it believes about the instrument. running_ gets -1, neither on nor
// off, which StartMeasurement treats as running, so the first start afterwards also switches off
// the items it was not asked for.
void CAgE5515x::InvalidateCachedState() {
  CBase3gppMobileTester::InvalidateCachedState();
  started_ = 0;
  cache_ = TCaches{};
  cache_.qualifier = 0;
  tpcBits_ = -1;
  running_.fill(-1);
}

// ---------------------------------------------------------------------------
// Bus helpers

int CAgE5515x::BusError(int result, const char* method) {
  return ReportError(5, "Bus server error %d has occurred in method %s.", result, method);
}

int CAgE5515x::Conversion(const char* method) { return ReportError(3, "Conversion error in method %s.", method); }

// Formats, sends and turns a bus failure into a reported error that names the calling method.
// Callers with a finished text pass it through "%s", so that a percent sign in it is not read as a
// conversion.
int CAgE5515x::Command(const char* method, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  if (int result = Send(text.c_str())) return BusError(result, method);
  return 0;
}

int CAgE5515x::SendReceive(const char* command, char* answer, int* length) { return Query(command, answer, length); }

// Here room is the buffer size including the final zero, so at most room - 1 characters come back.
// The length is clamped because the bus writes it, and the copy stops at the first zero byte. A
// trailing newline is kept, which is why callers compare with texts such as "1\n". On a bus error
// the answer is left empty.
int CAgE5515x::Ask(const char* method, const char* query, std::string* answer, int room) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int length = room;
  answer->clear();
  if (int result = SendReceive(query, buffer.data(), &length)) return BusError(result, method);
  buffer.resize(static_cast<size_t>(std::clamp(length, 0, room - 1)));
  *answer = buffer.c_str();
  return 0;
}

// *OPC? is answered only when the pending operations are done, so this call doubles as a wait. Any
// answer other than a single 1 with its newline is an error.
int CAgE5515x::Opc(const char* method, int room) {
  std::string answer;
  if (int code = Ask(method, "*OPC?", &answer, room)) return code;
  if (answer != "1\n") return ReportError(5, "Did not get 1 as responce from *OPC? in method %s.", method);
  return 0;
}

// True means that the command can be skipped. With state tracking off, or with nothing cached, it
// is false and the caller sends again.
bool CAgE5515x::Same(double cached, double value, double tolerance) const {
  return StateTracking() && cached != kUnset && std::fabs(cached - value) <= tolerance;
}

bool CAgE5515x::SameInt(int cached, int value) const { return StateTracking() && cached != -1 && cached == value; }

// The loss lookup reports failure by throwing an int. It is caught here and handed back as a code,
// so that the callers can use the same early return as for commands. Direction 96 is the downlink
// and 95 the uplink.
int CAgE5515x::Factor(double hz, int direction, double* loss) {
  try {
    *loss = GetCalibrationFactor(hz, direction);
    return 0;
  } catch (int code) {
    return code;
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

int CAgE5515x::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  constexpr const char* kMethod = "InitializeWithoutReset";
  AdoptBus(bus);
  SetIdAndType(id, type);
  if (!id || !type || std::strlen(id) > kIdLength || std::strlen(type) > kIdLength) return Conversion(kMethod);
  if (!Bus()) return BusError(1, kMethod);
  // The thread has to run before the callback is registered below, so that the first notification
  // already finds it.
  StartStatusThread();
  if (!StatusThreadRunning()) return ReportError(1, "Unable to start the SRQ processor in method %s.", kMethod);
  if (int result = Bus()->SetNotifyCallback(&CBase3gppMobileTester::OnBusNotify, reinterpret_cast<uintptr_t>(this)))
    return BusError(result, kMethod);
  // Clears old status and errors and holds back service requests while the setup below is under
  // way.
  for (const char* command : {"*CLS", "*SRE 0"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = Opc(kMethod, 500)) return code;
  std::string application;
  if (int code = Ask(kMethod, "SYST:APPL:FORM?", &application, 500)) return code;
  if (application.find("WCDMA") == std::string::npos) {
    // The instrument answers once it has loaded the application.
    if (int code = Command(kMethod, "SYST:APPL:FORM 'WCDMA'")) return code;
    if (int code = Opc(kMethod, 500)) return code;
  }
  // The masks are sums of status bits: 512 is bit 9, 1026 is bits 10 and 1, 14 is bits 3 to 1,
  // 16383 is bits 13 to 0, and 10 is bits 3 and 1. DecodeStatus walks the same tree from the top,
  // and a bit left out of a mask does not show in the register above it.
  for (const char* command : {"STAT:OPER:ENAB 512;NMRR:ENAB 1026;COMM:ENAB 14", "STAT:OPER:NMRR:FDD:ENAB 16383",
                              "STAT:OPER:NMRR:FDD2:ENAB 10", "DISP:MESS:MASK:STAT OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = SetParameterInteger(4, 0)) return code;
  if (int code = Opc(kMethod)) return code;
  return CheckError();
}

// Restores the instrument defaults and then the settings this driver relies on. The cache is
// dropped before *RST, because a stale entry would let SetInstrumentMode(1301) below return
// without sending anything. The display setting is sent again from display_, since *RST does not
// know it.
int CAgE5515x::Reset() {
  constexpr const char* kMethod = "Reset";
  InvalidateCachedState();
  for (const char* command : {"*RST", "CALL:CELL:POW:STAT OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = SetParameterInteger(4, display_)) return code;
  if (int code = Command(kMethod, "SYST:MEAS:RES")) return code;
  if (int code = SetParameterDouble(0, 20.0)) return code;
  for (const char* command :
       {"SET:WDPA:TIM 5.0S", "CALL:FDDT:TFCI '003'", "SET:ALL:CONT:OFF", "SET:WCP:TRIG:SOUR IMM",
        "SET:WWQ:TRIG:SOUR IMM", "SET:WACL:TRIG:SOUR IMM", "SET:WSEM:TRIG:SOUR IMM", "SET:WOBW:TRIG:SOUR IMM",
        "SET:SMON:TRIG:SOUR IMM"})
    if (int code = Command(kMethod, "%s", command)) return code;
  if (int code = SetInstrumentMode(1301)) return code;
  for (const char* command : {"SET:WWQ:TSL 0", "SET:SMON:BWID:AUTO 0", "CALL:FDDT:CLPC:UPL:MODE UP",
                              "SET:WILP:MS:RANG:TIME:CONT:AUTO OFF"})
    if (int code = Command(kMethod, "%s", command)) return code;
  return CheckError();
}

// Sets result to 0 for the reference version, 1 for a newer and -1 for an older one: against 8.14,
// an installed 8.15 gives 1. Both text buffers must hold 100 characters; a longer installed text
// is refused instead of cut.
int CAgE5515x::VerifyFirmwareVersion(int* result, char* installed, char* expected) {
  constexpr const char* kMethod = "VerifyFirmwareVersion";
  constexpr size_t kRoom = 100;
  if (!result || !installed || !expected) return Conversion(kMethod);
  const std::string text = "BASE " + FirmwareText();
  if (text.size() >= kRoom) return Conversion(kMethod);
  std::snprintf(installed, kRoom, "%s", text.c_str());
  std::snprintf(expected, kRoom, "%s", texts_.firmwareReference);
  const double number = FirmwareVersion();
  // The tolerance absorbs the rounding of decimal fractions. A NaN fails all three comparisons and
  // ends in the error below.
  if (std::fabs(number - texts_.firmwareNumber) <= 0.00001)
    *result = 0;
  else if (number > texts_.firmwareNumber)
    *result = 1;
  else if (number < texts_.firmwareNumber)
    *result = -1;
  else
    return ReportError(2, "Unidentified firmware version has occurred in method %s.", kMethod);
  return 0;
}

// Answers 1 only if the request holds both the emission mask and the ACLR; either one alone gives
// 0. A null pointer is skipped without an error.
int CAgE5515x::GetInstrumentPropertyParallelTest(int measurements, char* parallel) {
  if (parallel) *parallel = (measurements & kEmissionMask) && (measurements & kAclr) ? 1 : 0;
  return 0;
}

// Starts no calibration: both arguments are ignored and the result is that of the error check.
int CAgE5515x::InstrumentCalibration(struct tm*, bool) { return CheckError(); }

// Folds the instrument's integrity numbers into the driver's smaller set. Only the listed numbers
// have a class of their own; one not listed becomes 5.
int CAgE5515x::IntegrityToValidity(int integrity) {
  switch (integrity) {
    case 0: return 0;
    case 5: return 2;
    case 6: return 3;
    case 7:
    case 10:
    case 11:
    case 17:
    case 25: return 4;
    default: return 5;
  }
}

// ---------------------------------------------------------------------------
// The status thread

int CAgE5515x::StatusQuery(const char* query, int* value) {
  // Failure is returned as 1 without a report, and value is then untouched. Parsing stops at the
  // first character that is no digit, so "+512\n" gives 512; an answer without a leading number
  // counts as a failure.
  char answer[100] = {};
  int length = sizeof answer;
  if (SendReceive(query, answer, &length) != 0) return 1;
  answer[sizeof answer - 1] = '\0';
  char* end = nullptr;
  const long number = std::strtol(answer, &end, 10);
  if (end == answer) return 1;
  *value = static_cast<int>(number);
  return 0;
}

// Turns one status byte into events by going down the register tree, querying a branch only if its
// summary bit is set above. Example: status 0x80, operation 512 (bit 9), NMRR 1024 (bit 10) and
// FDD 16 (bit 4) set the channel-power event. Reading an event register clears it, so all bits of
// interest must be taken from the one value read.
void CAgE5515x::DecodeStatus(int event, int status) {
  if (event == -1) ReportAsyncError(3, "Notify callback has been turned off in method SrqProcessor");
  auto set = [&](int index) { ready_[static_cast<size_t>(index)]->Set(); };
  int operation = 0, nmrr = 0, fdd = 0, fdd2 = 0, comm = 0, esr = 0;
  if ((status & 0x80) && StatusQuery("STAT:OPER?", &operation) == 0 && (operation & (1 << 9)) &&
      StatusQuery("STAT:OPER:NMRR?", &nmrr) == 0) {
    if ((nmrr & (1 << 10)) && StatusQuery("STAT:OPER:NMRR:FDD?", &fdd) == 0) {
      constexpr std::pair<int, int> kFddBits[] = {
          {13, kEvSlotModulation}, {9, kEvInnerLoop}, {8, kEvFurther1},         {1, kEvFurther2},
          {7, kEvOccupiedBandwidth}, {6, kEvEmissionMask}, {5, kEvReceiver}, {4, kEvChannelPower},
          {3, kEvModulation},      {2, kEvAclr}};
      for (const auto& [bit, index] : kFddBits)
        if (fdd & (1 << bit)) set(index);
      // Bit 0 of the FDD register only says that FDD2 has something to tell; the slot power itself
      // is bit 3 there.
      if ((fdd & 1) && StatusQuery("STAT:OPER:NMRR:FDD2?", &fdd2) == 0 && (fdd2 & (1 << 3))) set(kEvSlotPower);
    }
    if ((nmrr & (1 << 1)) && StatusQuery("STAT:OPER:NMRR:COMM?", &comm) == 0) {
      if (comm & (1 << 3)) set(kEvSpectrumMonitor);
      if (comm & ((1 << 2) | (1 << 1))) modelEvents_[1].Set();
      if (texts_.commChannelPower && (comm & (1 << 6))) set(kEvChannelPower);
    }
  }
  // Bit 0 of the standard event register is "operation complete". The query clears the register.
  if ((status & 0x20) && StatusQuery("*ESR?", &esr) == 0 && (esr & 1)) modelEvents_[0].Set();
  if (status & 0x04) DrainErrorQueue();
}

// Reads the queue one entry at a time and passes each on as an asynchronous error. An entry must
// look like number, comma, quoted text: -113,"Undefined header" is reported as Undefined header.
// Number 0 means that the queue is empty. A bus failure, an unreadable answer, shutdown or the
// entry limit also end the loop, and *CLS is sent in each case.
void CAgE5515x::DrainErrorQueue() {
  for (int entry = 0; entry < kMostQueuedErrors && !stopping_.load(); ++entry) {
    char answer[100] = {};
    int length = sizeof answer;
    if (SendReceive("SYST:ERR?", answer, &length) != 0) break;
    answer[sizeof answer - 1] = '\0';
    char* end = nullptr;
    const long number = std::strtol(answer, &end, 10);
    if (end == answer) break;
    const char* open = std::strchr(end, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (*end != ',' || !open || !close) break;
    if (number == 0) break;
    const std::string text(open + 1, close);
    ReportAsyncError(4, "Error reported from instrument in method SrqProcessor: %s", text.c_str());
  }
  Send("*CLS");
}

// ---------------------------------------------------------------------------
// Measurement start and completion

int CAgE5515x::StartMeasurement(int measurements) {
  // First the requested items are collected and their events cleared, then unrequested items are
  // switched off, then *OPC? waits for that to finish, and only then does one INIT start the whole
  // list. A request for ACLR alone sends "INIT:WCP;WACL", because ACLR also needs the filtered
  // channel power.
  constexpr const char* kMethod = "StartMeasurement";
  // Counted in characters of the joined list, not in items.
  constexpr size_t kMostItems = 200;
  std::string list;
  auto add = [&](const char* item) {
    if (!list.empty()) list += ";";
    list += item;
  };
  auto has = [&](int bit) { return (measurements & bit) != 0; };
  // The event is cleared before INIT is sent, so a completion left from an earlier run is not
  // taken for this one, and the new completion is not wiped.
  auto begin = [&](int bit, Item item, int event) {
    ResetEvent(event);
    started_ |= bit;
    running_[item] = 1;
  };
  // The filter of the channel power follows the request.
  if (has(kFilterPower) || has(kAclr)) {
    if (!(StateTracking() && cache_.filter == 1)) {
      if (int code = Command(kMethod, "SET:WCP:FILT ON")) return code;
    }
    cache_.filter = 1;
    add("WCP");
    // If only ACLR was asked for, the channel power runs as its helper: bit 0 leaves started_
    // without a power measurement the caller did not request, while running_ still records the
    // item.
    begin(has(kFilterPower) ? kFilterPower : 0, kWcpFiltered, kEvChannelPower);
  }
  if (has(kBroadBandPower)) {
    if (!(StateTracking() && cache_.filter == 0)) {
      if (int code = Command(kMethod, "SET:WCP:FILT OFF")) return code;
    }
    cache_.filter = 0;
    add("WCP");
    begin(kBroadBandPower, kWcpPlain, kEvChannelPower);
  }
  struct TBit {
    int bit;
    Item item;
    const char* name;
    int event;
  };
  constexpr TBit kBits[] = {
      {kModulation, kWwq, "WWQ", kEvModulation},         {kAclr, kWacl, "WACL", kEvAclr},
      {kOccupiedBandwidth, kWobw, "WOBW", kEvOccupiedBandwidth}, {kReceiver, kWber, "WBER", kEvReceiver},
      {kEmissionMask, kWsem, "WSEM", kEvEmissionMask},   {kSlotModulation, kWpd, "WPD", kEvSlotModulation},
      {kSlotPower, kWdpa, "WDPA", kEvSlotPower},         {kSpectrumSweep, kSmon, "SMON", kEvSpectrumMonitor},
      {kInnerLoopPower, kWilp, "WILP", kEvInnerLoop},
  };
  for (const TBit& b : kBits) {
    if (!has(b.bit)) continue;
    if (b.bit == kReceiver) plat::Sleep(800);
    // These two items drop the cached levels. Same never matches kUnset, so a later comparison
    // with either entry fails until it is stored again.
    if (b.bit == kSlotModulation || b.bit == kInnerLoopPower) cache_.uplinkTarget = cache_.powerFetchLevel = kUnset;
    add(b.name);
    begin(b.bit, b.item, b.event);
  }
  if (list.size() > kMostItems) return Conversion(kMethod);

  // What runs and was not asked for is switched off (a flag of -1, after a
  // reset, counts as running).
  const bool filtered = has(kFilterPower) || has(kAclr);
  // Both channel-power items share one switch-off command, so it may go out only when neither is
  // wanted; otherwise it would stop the one just requested.
  if (!filtered && !has(kBroadBandPower) && (running_[kWcpFiltered] != 0 || running_[kWcpPlain] != 0)) {
    if (int code = Command(kMethod, "INIT:WCP:OFF")) return code;
  }
  if (!filtered) running_[kWcpFiltered] = 0;
  if (!has(kBroadBandPower)) running_[kWcpPlain] = 0;
  // Only an item known to be off (0) is skipped. The flag is cleared after the command succeeded,
  // so a failed switch-off is tried again at the next start.
  for (const TBit& b : kBits) {
    if (has(b.bit) || running_[b.item] == 0) continue;
    if (int code = Command(kMethod, "%s", kSwitchOff[b.item])) return code;
    running_[b.item] = 0;
  }
  // Forgets the items that ran before and are not part of this request.
  started_ &= measurements;

  // The switch-offs must be complete before the new list is started.
  if (int code = Opc(kMethod)) return code;
  if (!list.empty()) {
    if (int code = Command(kMethod, "INIT:%s", list.c_str())) return code;
  }
  return CheckError();
}

// Waits by *OPC? and not by the events of the status thread. Filtered power together with ACLR
// sends three queries, one for the power and two for ACLR. An empty request goes straight to the
// error check.
int CAgE5515x::WaitForMeasurementComplete(int measurements) {
  constexpr const char* kMethod = "WaitForMeasurementComplete";
  constexpr int kOrder[] = {kFilterPower,  kBroadBandPower, kAclr,      kModulation,     kOccupiedBandwidth, kReceiver,
                            kEmissionMask, kSlotModulation, kSlotPower, kSpectrumSweep, kInnerLoopPower};
  for (int bit : kOrder) {
    if (!(measurements & bit)) continue;
    // ACLR: the filtered channel power first, then the ACLR itself.
    for (int pass = 0; pass < (bit == kAclr ? 2 : 1); ++pass)
      if (int code = Opc(kMethod)) return code;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// Mode and reference

int CAgE5515x::SetInstrumentMode(int mode) {
  constexpr const char* kMethod = "SetInstrumentMode";
  if (SameInt(cache_.mode, mode)) return CheckError();
  if (mode != 1300 && mode != 1301 && mode != 1302)
    return ReportError(2, "Invalid instrument mode in method %s.", kMethod);
  // Comes after the mode has been validated, so an invalid number sends nothing to the instrument.
  if (int code = SetDownlinkPowerLevel2(0)) return code;
  if (mode == 1300) {
    if (int code = Command(kMethod, "CALL:OPER:MODE CALL")) return code;
  } else if (mode == 1301) {
    for (const char* command : {"CALL:OPER:MODE FDDT", "CALL:CONT:DOWN:FREQ:AUTO OFF", "RFAN:CONT:MEAS:FREQ:AUTO OFF",
                                "RFAN:CONT:UPL:FREQ:AUTO OFF"})
      if (int code = Command(kMethod, "%s", command)) return code;
  } else {
    if (int code = Command(kMethod, "CALL:OPER:MODE CW")) return code;
  }
  // Stored only after the last command went through, so a failed change is not recorded as done.
  cache_.mode = mode;
  return CheckError();
}

// Checks the reference but does not switch it: 30 expects the instrument to report EXT and 32 INT,
// and in both cases it must also report lock. The frequency argument is not used.
int CAgE5515x::SetFrequencyReference(int source, double) {
  constexpr const char* kMethod = "SetFrequencyReference";
  const char* wanted = source == 30 ? "EXT\n" : source == 32 ? "INT\n" : nullptr;
  if (!wanted) return ReportError(2, "Invalid frequency source in method SetFrequencyReference.TJOHOO!");
  std::string answer;
  if (int code = Ask(kMethod, "SYST:ROSC?", &answer)) return code;
  if (answer != wanted)
    return ReportError(3, "Response error in method SetFrequencyReference. Instrument response: %s.", answer.c_str());
  if (int code = Ask(kMethod, "SYST:ROSC:LOCK?", &answer)) return code;
  if (answer != "1\n")
    return ReportError(3, "Response error in method SetFrequencyReference. Instrument response: %s.", answer.c_str());
  return CheckError();
}

// ---------------------------------------------------------------------------
// Tuning and the loss table

int CAgE5515x::ProcessLossTable() {
  // The table is processed once; modelFlags_[0] then turns later calls into no-ops.
  if (!modelFlags_[0]) return SetCableLossFactorsInInstrument();
  return 0;
}

// "SYST:CORR:FREQ" and "SYST:CORR" with the losses at the tuned frequencies,
// each loss sent as its negated number (a gain).
int CAgE5515x::CorrectPerChannel(const char* method, double downlinkHz, double uplinkHz, bool withUplink, bool spaced) {
  // All lookups come before the first command, so a failed lookup leaves the instrument's
  // correction as it was. Frequencies and losses go out as two lists in the same order, downlink
  // first: losses of 1.5 and 2.0 become "SYST:CORR -1.50,-2.00".
  double down = 0.0, up = 0.0;
  if (int code = Factor(downlinkHz, 96, &down)) return code;
  if (withUplink) {
    if (int code = Factor(uplinkHz, 95, &up)) return code;
    const char* separator = spaced ? ", " : ",";
    if (int code = Command(method, "SYST:CORR:FREQ %fMHZ%s%fMHZ", downlinkHz / 1e6, separator, uplinkHz / 1e6))
      return code;
    return Command(method, "SYST:CORR %.2f%s%.2f", -down, separator, -up);
  }
  if (int code = Command(method, "SYST:CORR:FREQ %fMHZ", downlinkHz / 1e6)) return code;
  return Command(method, "SYST:CORR %.2f", -down);
}

// Tunes the downlink and the uplink separately, each only if it moved by more than 0.01 Hz from
// the cached frequency, and then brings the loss correction up to date.
int CAgE5515x::SetChannel(int downlink, int uplink) {
  constexpr const char* kMethod = "SetChannel";
  // A negative UARFCN is a channel of no band: nothing to tune to.
  if (downlink < 0 || uplink < 0) return ReportError(2, "Invalid channel in method SetChannel.");
  bool changed = false;
  const double downHz = UarfcnToDownlinkHz(downlink);
  if (!Same(cache_.generatorHz, downHz, 0.01)) {
    if (int code = Command(kMethod, texts_.downlinkFrequency, downHz / 1e6)) return code;
    cache_.generatorHz = downHz;
    changed = true;
  }
  const double upHz = UarfcnToUplinkHz(uplink);
  if (!Same(cache_.analyserHz, upHz, 0.01)) {
    if (texts_.uplinkByChannel) {
      if (int code = Command(kMethod, "RFAN:MAN:CHAN:WCAL %d", uplink)) return code;
    } else {
      if (int code = Command(kMethod, "RFAN:MAN:MEAS:FREQ %lfMHZ", upHz / 1e6)) return code;
      if (int code = Command(kMethod, "RFAN:MAN:UPL:FREQ %lfMHZ", upHz / 1e6)) return code;
    }
    // The expected power is set again for the new frequency. This happens before analyserHz is
    // stored, so after a failure the cache does not claim the new tuning.
    if (calibrationChanged_ && cache_.uplinkTarget != kUnset)
      if (int code = SetExpectedPowerLevel(cache_.uplinkTarget)) return code;
    cache_.analyserHz = upHz;
    changed = true;
  }
  if (!calibrationChanged_) return CheckError();
  if (int code = ProcessLossTable()) return code;
  // Needed only when the instrument does not hold the whole table itself; then the correction has
  // to follow each change of frequency.
  if (changed && !modelFlags_[1])
    if (int code = CorrectPerChannel(kMethod, downHz, upHz, true, false)) return code;
  return CheckError();
}

// Generator 50 is tuned; 51 is accepted without sending a tuning command.
int CAgE5515x::SetGeneratorFrequency(int generator, double hz) {
  constexpr const char* kMethod = "SetGeneratorFrequency";
  if (generator == 51) return CheckError();
  if (generator != 50) return ReportError(2, "Invalid generator in method %s.", kMethod);
  // NaN or infinity would not match the cache and would end up as text in the command.
  if (!std::isfinite(hz)) return Conversion(kMethod);
  if (!Same(cache_.generatorHz, hz, 0.1)) {
    if (int code = Command(kMethod, texts_.generatorFrequency, hz / 1e6)) return code;
    if (int code = Opc(kMethod)) return code;
    cache_.generatorHz = hz;
  }
  if (!calibrationChanged_) return CheckError();
  if (int code = ProcessLossTable()) return code;
  // Downlink only: the 0.0 for the uplink is never looked up or sent, because withUplink is false.
  if (!modelFlags_[1])
    if (int code = CorrectPerChannel(kMethod, hz, 0.0, false, false)) return code;
  return CheckError();
}

// Moves both the measurement and the uplink frequency to hz. The expected level is sent again and
// the correction renewed before the cache is updated, so a failure at any step leaves the new
// frequency unrecorded.
int CAgE5515x::SetSpectrumCenterFrequency(double hz) {
  constexpr const char* kMethod = "SetSpectrumCenterFrequency";
  if (!std::isfinite(hz)) return Conversion(kMethod);
  if (Same(cache_.analyserHz, hz, 0.01)) return CheckError();
  if (int code = Command(kMethod, "RFAN:MAN:MEAS:FREQ %lfMHZ", hz / 1e6)) return code;
  if (int code = Command(kMethod, "RFAN:MAN:UPL:FREQ %lfMHZ", hz / 1e6)) return code;
  // Mode 1302 keeps its expected level in an entry of its own; the other modes use the uplink
  // target.
  const double level = cache_.mode == 1302 ? cache_.expectedCwLevel : cache_.uplinkTarget;
  if (level != kUnset)
    if (int code = SetExpectedPowerLevel(level)) return code;
  if (calibrationChanged_) {
    if (int code = ProcessLossTable()) return code;
    if (!modelFlags_[1])
      if (int code = CorrectPerChannel(kMethod, cache_.generatorHz, hz, true, true)) return code;
  }
  cache_.analyserHz = hz;
  return CheckError();
}

// Chooses between two ways of correcting the loss. If both directions agree and at most 20 points
// remain, the instrument gets the whole table once. Otherwise modelFlags_[1] becomes false and the
// tuning methods send the correction for each frequency through CorrectPerChannel.
int CAgE5515x::SetCableLossFactorsInInstrument() {
  constexpr const char* kMethod = "SetCableLossFactorsInInstrument";
  constexpr int kMostPerTable = 1022;
  constexpr int kMostMerged = 2046;
  constexpr size_t kMostPoints = 20;
  constexpr size_t kMostText = 1000;
  modelFlags_[0] = true;  // processed
  modelFlags_[1] = true;  // held by the instrument

  // Directions that differ anywhere are applied per channel.
  for (double f = 292.5e6; f <= 2.7e9; f += 1e6) {
    // The scan runs in steps of 1 MHz from 292.5 to 2699.5 MHz, that is 2408 frequencies with two
    // lookups each, and ends at the first difference.
    double down = 0.0, up = 0.0;
    if (int code = Factor(f, 96, &down)) return code;
    if (int code = Factor(f, 95, &up)) return code;
    // The limit lies a little above 0.1 so that rounding does not count as a difference: 1.1 - 1.0
    // gives slightly more than 0.1 in binary and still passes.
    if (std::fabs(down - up) > 0.100000001) {
      modelFlags_[1] = false;
      return 0;
    }
  }

  // One list ascending in frequency, the downlink point first on a tie.
  if (table96_.Count() > kMostPerTable || table95_.Count() > kMostPerTable)
    return ReportError(2, "Data overflow in calibration factors array in method %s.", kMethod);
  std::vector<driverframe::TCalibrationPoint> merged;
  int d = 0, u = 0;
  const int downCount = table96_.Count(), upCount = table95_.Count();
  // An ordinary merge, which needs each table to be ascending already. Downlink points at 900 and
  // 2100 MHz and uplink points at 900 and 1950 MHz give 900 (downlink), 900 (uplink), 1950, 2100.
  while (d < downCount || u < upCount) {
    if (u >= upCount || (d < downCount && table96_[d].frequency <= table95_[u].frequency))
      merged.push_back(table96_[d++]);
    else
      merged.push_back(table95_[u++]);
  }
  if (merged.size() > static_cast<size_t>(kMostMerged))
    return ReportError(2, "Data overflow in calibration factors array in method %s.", kMethod);

  // Points whose loss equals their neighbours' say nothing new; a flat table
  // keeps one point, so that the instrument still corrects it.
  auto same = [](double a, double b) { return std::fabs(a - b) <= 0.00001; };
  if (merged.size() > 2) {
    std::vector<driverframe::TCalibrationPoint> kept;
    const size_t n = merged.size();
    // Neighbours are looked up in merged, not in kept, so dropping a point does not affect the
    // decision on the next. Losses 1, 1, 1, 2, 2 keep only the third and fourth point, the two
    // sides of the step.
    for (size_t i = 0; i < n; ++i) {
      const double loss = merged[i].value;
      bool drop = false;
      if (i == 0)
        drop = same(loss, merged[1].value);
      else if (i == n - 1)
        drop = same(loss, merged[n - 2].value);
      else
        drop = same(loss, merged[i - 1].value) && same(loss, merged[i + 1].value);
      if (!drop) kept.push_back(merged[i]);
    }
    if (kept.empty()) kept.push_back(merged.front());
    merged.swap(kept);
  }
  // Too many points for one command: this is no error, the tuning methods correct each frequency
  // instead.
  if (merged.size() > kMostPoints) {
    modelFlags_[1] = false;
    return 0;
  }
  if (merged.empty()) return 0;

  // Builds two parallel lists in which the n-th gain belongs to the n-th frequency. Points at 900
  // MHz with loss 1 and 2100 MHz with loss 2 give "900000000.00HZ,2100000000.00HZ" and
  // "-1.00,-2.00".
  std::string frequencies = driverframe::FormatText("SYST:CORR:SFR %.2fHZ", merged[0].frequency);
  std::string gains = driverframe::FormatText("SYST:CORR %.2f", -merged[0].value);
  for (size_t i = 1; i < merged.size(); ++i) {
    frequencies += driverframe::FormatText(",%.2fHZ", merged[i].frequency);
    gains += driverframe::FormatText(",%.2f", -merged[i].value);
  }
  // Both texts are checked before anything is sent, so an oversized table does not leave the
  // instrument with half a correction.
  if (frequencies.size() > kMostText || gains.size() > kMostText) return Conversion(kMethod);
  if (int code = Command(kMethod, "SYST:CORR:SGAIN")) return code;
  if (int code = Command(kMethod, "%s", frequencies.c_str())) return code;
  return Command(kMethod, "%s", gains.c_str());
}

// Clears the instrument first and the driver's own table second. If the command fails, the
// driver's table is kept; without a bus, only the driver's table is cleared.
int CAgE5515x::ClearCalibrationFactorTable() {
  if (Bus())
    if (int code = Command("ClearCalibrationFactorTable", "SYST:CORR:SGA")) return code;
  return CBase3gppMobileTester::ClearCalibrationFactorTable();
}

}  // namespace cellprobe3
