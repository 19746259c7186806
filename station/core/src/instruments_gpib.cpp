// The station's direct GPIB access: the board locks, device open, the supply
// and tester commands, the supply actions and the identification.
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ni488.h"
#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "benchplat/eventlog.h"
#include "benchplat/prompts.h"
#include "stationcore/instruments.h"
#include "stationcore/text.h"

namespace station {

namespace {

constexpr const char* kCaption = "benchdesk";
constexpr const char* kEventSource = "benchdesk";

// The board library's calls that the station makes, bound by name at first use.
struct GpibLibrary {
  decltype(&ibdev) dev = nullptr;
  decltype(&ibwrt) wrt = nullptr;
  decltype(&ibrd) rd = nullptr;
  decltype(&ibclr) clr = nullptr;
  decltype(&ibonl) onl = nullptr;
  decltype(&ThreadIbsta) sta = nullptr;
  decltype(&ThreadIbcntl) cntl = nullptr;

  bool Failed() const { return (sta() & ERR) != 0; }
};

template <class Function>
bool Bind(plat::LibraryHandle library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(plat::GetProcAddress(library, name));
  return function != nullptr;
}

// Loaded once and kept for the life of the process; nullptr when missing.
const GpibLibrary* Gpib() {
  static const GpibLibrary* const library = []() -> const GpibLibrary* {
    plat::LibraryHandle handle = plat::LoadLibrary("GPIB-32.DLL");
    if (!handle) return nullptr;
    auto* gpib = new GpibLibrary;
    if (!(Bind(handle, "ibdev", gpib->dev) && Bind(handle, "ibwrt", gpib->wrt) && Bind(handle, "ibrd", gpib->rd) &&
          Bind(handle, "ibclr", gpib->clr) && Bind(handle, "ibonl", gpib->onl) &&
          Bind(handle, "ThreadIbsta", gpib->sta) && Bind(handle, "ThreadIbcntl", gpib->cntl))) {
      delete gpib;
      plat::FreeLibrary(handle);
      return nullptr;
    }
    return gpib;
  }();
  return library;
}

// Transfers on a descriptor; the caller holds the board's lock.
bool WriteLocked(const GpibLibrary& gpib, int descriptor, std::string_view data) {
  gpib.wrt(descriptor, data.data(), static_cast<long>(data.size()));
  return !gpib.Failed();
}

bool ReadLocked(const GpibLibrary& gpib, int descriptor, size_t maxBytes, std::string& out) {
  out.assign(maxBytes, '\0');
  gpib.rd(descriptor, out.data(), static_cast<long>(maxBytes));
  if (gpib.Failed()) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(std::clamp<long>(gpib.cntl(), 0, static_cast<long>(maxBytes))));
  return true;
}

void Message(const std::string& text) { plat::MessageBox(text, kCaption, plat::kMbOk); }

int SupplyKindOf(std::string_view identity) {
  if (identity.starts_with("HEWLETT-PACKARD,E3632A")) return kSupplyE3632A;
  if (identity.starts_with("HEWLETT-PACKARD,66311B")) return kSupply66311B;
  return kSupplyUnknown;
}

int TesterKindOf(std::string_view identity) {
  if (identity.starts_with("Agilent Technologies,8960")) return kTester8960;
  if (identity.starts_with("Rohde&Schwarz,CMU 200")) return kTesterCmu200;
  if (identity.starts_with("Rohde&Schwarz,CMW")) return kTesterCmw;
  return kTesterUnknown;
}

// Up to `maxChars` characters after the n-th comma; empty when the answer has
// fewer commas.
std::string FieldAfterComma(std::string_view text, int n, size_t maxChars) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
  return std::string(text.substr(at, maxChars));
}

bool Commandable(int kind) { return kind == kSupplyE3632A || kind == kSupply66311B; }

}  // namespace

plat::CountedLock* GpibBoardLock(int board) {
  static plat::CountedLock* const locks = new plat::CountedLock[kGpibBoardCount];
  return board >= 0 && board < kGpibBoardCount ? &locks[board] : nullptr;
}

plat::CountedLock& SerialLock() {
  static plat::CountedLock* const lock = new plat::CountedLock;
  return *lock;
}

plat::CountedLock& ModuleLock() {
  static plat::CountedLock* const lock = new plat::CountedLock;
  return *lock;
}

bool GpibLibraryAvailable() { return Gpib() != nullptr; }

int OpenGpibDevice(int board, int primary, int secondary, int timeoutCode) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  if (!lock || !gpib) return kNoGpibDevice;
  std::lock_guard<plat::CountedLock> guard(*lock);
  int descriptor = gpib->dev(board, primary, secondary, timeoutCode, 1, 0);
  if (descriptor < 0 || gpib->Failed()) return kNoGpibDevice;
  return descriptor;
}

bool ClearGpibDevice(int board, int descriptor) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  if (!lock || !gpib || descriptor < 0) return false;
  std::lock_guard<plat::CountedLock> guard(*lock);
  gpib->clr(descriptor);
  return !gpib->Failed();
}

void CloseGpibDevice(int descriptor) {
  const GpibLibrary* gpib = Gpib();
  if (gpib && descriptor >= 0) gpib->onl(descriptor, 0);
}

bool GpibWrite(int board, int descriptor, std::string_view data) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  if (!lock || !gpib || descriptor < 0) return false;
  std::lock_guard<plat::CountedLock> guard(*lock);
  return WriteLocked(*gpib, descriptor, data);
}

std::optional<std::string> GpibRead(int board, int descriptor, size_t maxBytes) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  if (!lock || !gpib || descriptor < 0) return std::nullopt;
  std::lock_guard<plat::CountedLock> guard(*lock);
  std::string data;
  if (!ReadLocked(*gpib, descriptor, maxBytes, data)) return std::nullopt;
  return data;
}

// --- PositionInstruments ------------------------------------------------------

bool PositionInstruments::OpenAndClear() {
  // Only an open that fails costs the position its run. A device clear fails
  // also when the instrument is merely switched off: that is a warning, and
  // the identification before a run finds the instrument once it is on.
  auto clear = [this](int descriptor, const char* what, int address) {
    if (!ClearGpibDevice(board, descriptor)) {
      plat::ReportEvent(kEventSource, plat::EventType::Warning, 0,
                        Format("The %s at GPIB board %d address %d did not take the device clear", what, board,
                               address));
    }
  };
  bool ok = true;
  if (supplyAddress != kNoSupplyAddress) {
    supplyDescriptor = OpenGpibDevice(board, supplyAddress, kStationSecondaryAddress, kGpibTimeout10s);
    ok = supplyDescriptor != kNoGpibDevice;
    if (ok) clear(supplyDescriptor, "supply", supplyAddress);
  }
  if (testerAddress != kNoTesterAddress) {
    testerDescriptor = testerDescriptor2 =
        OpenGpibDevice(board, testerAddress, kStationSecondaryAddress, kGpibTimeout10s);
    if (testerDescriptor != kNoGpibDevice) {
      clear(testerDescriptor, "tester", testerAddress);
    } else {
      ok = false;
    }
  }
  return ok;
}

void PositionInstruments::CloseDevices() {
  CloseGpibDevice(supplyDescriptor);
  CloseGpibDevice(testerDescriptor2);
  if (testerDescriptor == testerDescriptor2) testerDescriptor = kNoGpibDevice;
  supplyDescriptor = testerDescriptor2 = kNoGpibDevice;
}

int PositionInstruments::SupplyCommand(bool query, std::string_view command) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  if (query) answer.clear();
  if (!lock || !gpib || supplyDescriptor < 0) return 0;
  std::lock_guard<plat::CountedLock> guard(*lock);
  if (!WriteLocked(*gpib, supplyDescriptor, command)) return 0;
  if (query && !ReadLocked(*gpib, supplyDescriptor, kSupplyAnswerMax, answer)) return 0;
  return 1;
}

int PositionInstruments::TesterCommand(std::string_view command, bool query) {
  plat::CountedLock* lock = GpibBoardLock(board);
  const GpibLibrary* gpib = Gpib();
  const bool read = query && !command.empty() && command.back() == '?';
  if (read) answer.clear();
  if (!lock || !gpib || testerDescriptor < 0) return -1;
  std::lock_guard<plat::CountedLock> guard(*lock);
  if (!WriteLocked(*gpib, testerDescriptor, command)) return -1;
  if (read) {
    if (!ReadLocked(*gpib, testerDescriptor, kAnswerRoom, answer)) {
      gpib->clr(testerDescriptor);
      return -1;
    }
    answer.erase(std::remove(answer.begin(), answer.end(), '\n'), answer.end());
  }
  return 1;
}

int PositionInstruments::SupplyAction(int action, double value) {
  if (supplyKind == kSupplyNone) {
    // Nothing to command; a current measurement reads the fixed answer.
    if (action == kSupplyMeasureCurrent) answer = kNoSupplyAnswer;
    return 1;
  }
  const bool e3632a = supplyKind == kSupplyE3632A;
  std::string command;
  std::string message;
  bool query = false;
  switch (action) {
    case kSupplyClear:
      if (e3632a) return 1;
      command = "SYST:REM";
      message = "SET Power Supply CLEAR";
      break;
    case kSupplyStartLevel:
      command = e3632a ? Format("APPL %.2f, 3.0", 4.0) : Format("VOLT %.2f;CURR 3.0", 4.0);
      message = "SET Power Supply 4.0V";
      break;
    case kSupplyOutputOn:
      command = "OUTP ON";
      message = "SET Power Supply ON";
      break;
    case kSupplyOutputOff:
      command = "OUTP OFF";
      message = "SET Power Supply OFF";
      break;
    case kSupplyMeasureCurrent:
      command = "MEAS:CURR?";
      message = "Current Measure.";
      query = true;
      break;
    case kSupplySetVoltage:
      command = e3632a ? Format("APPL %.3f, 3.0", value) : Format("VOLT %.3f;CURR 3.0", value);
      message = Format("Set voltage %2.3f", value);
      break;
    default:
      return -1;
  }
  if (!Commandable(supplyKind)) {
    Message(message);
    return 1;
  }
  return SupplyCommand(query, command) == 1 ? 1 : -1;
}

int PositionInstruments::IdentifyInstruments(const IdentifyOptions& options) {
  // The supply.
  if (supplyAddress == kNoSupplyAddress) {
    supplyKind = kSupplyNone;
    answer = kNoSupplyAnswer;
  } else {
    auto identify = [this] { return SupplyCommand(true, "*IDN?") == 1 && answer.size() >= 5; };
    if (!identify()) {
      // A supply that has just been switched on may miss the first query.
      plat::Sleep(6000);
      if (!identify()) return kEquipNoAnswer;
    }
    supplyKind = SupplyKindOf(answer);
    if (SupplyCommand(false, "*RST") != 1 || SupplyCommand(false, "*CLS") != 1 ||
        SupplyAction(kSupplyStartLevel) != 1)
      return kEquipSupplyFailed;
    if (Commandable(supplyKind)) {
      if (SupplyCommand(false, "OUTP OFF") != 1) return kEquipSupplyFailed;
    } else {
      Message("SET Power Supply OFF");
    }
  }

  // The tester, unless the station only tests GPS without calibration equipment.
  if (options.gpsOnly && !options.gpsWithCalEquipment) return kEquipReady;
  if (testerAddress == kNoTesterAddress) {
    testerKind = kTesterUnknown;
    return kEquipReady;
  }
  testerKind = kTesterUnknown;
  testerSerial.clear();
  testerFirmware.clear();
  if (TesterCommand("*IDN?", true) != 1) return kEquipNoAnswer;
  testerKind = TesterKindOf(answer);
  testerSerial = FieldAfterComma(answer, 2, kIdentityFieldMax);
  testerFirmware = FieldAfterComma(answer, 3, kIdentityFieldMax);

  auto commands = [this](std::initializer_list<std::string_view> list) {
    for (std::string_view command : list)
      if (TesterCommand(command, true) != 1) return false;
    return true;
  };
  switch (testerKind) {
    case kTester8960:
      if (!commands({"*CLS", "*RST", "SYST:APPL:NAME?"})) return kEquipNoAnswer;
      if (answer.find("Fast Switch Test") == std::string::npos) return kEquipWrongTester;
      return commands({"DISPLAY:MODE FAST"}) ? kEquipReady : kEquipNoAnswer;
    case kTesterCmu200:
      if (!commands({"*CLS", "*RST"})) return kEquipNoAnswer;
      plat::Sleep(5000);
      return commands({"*OPC?", "TRAC:REM:MODE:DISP OFF"}) ? kEquipReady : kEquipNoAnswer;
    case kTesterCmw:
      if (!commands({"*CLS", "*RST"})) return kEquipNoAnswer;
      plat::Sleep(5000);
      return commands({"*OPC?"}) ? kEquipReady : kEquipNoAnswer;
    default:
      return kEquipReady;
  }
}

}  // namespace station
