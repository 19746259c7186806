// sharedsteps: the common test module. One table of phone records (DUTs),
// shared by every phone position; each record owns the supplies, the jig's
// controller and switch and the phone links of its phone.
#include "sharedsteps.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "moduleframe/dut_common.h"
#include "moduleframe/frame.h"
#include "moduleframe/jig_wrappers.h"
#include "moduleframe/power_supply_wrapper.h"

MODULEFRAME_MODULE("sharedsteps", 1, 0, 0, 0, .moduleName = sharedsteps::kModuleName)

namespace {

using moduleframe::CDutCommon;
using moduleframe::Fail;
using moduleframe::imController;
using moduleframe::imSwitch;
using moduleframe::PowerSupplyWrapper;
using moduleframe::Raise;
using moduleframe::RunExport;
using moduleframe::Status;
using namespace sharedsteps;

constexpr int kMaxChannels = 10;
constexpr size_t kNameSize = 128;  // names built from the prefixes: 127 characters
constexpr int kOn = 1, kOff = 2;   // supply output states
constexpr const char* kTelephoneType = "Tarquel";

// The store, as the error callback every client and library gets.
void Store(const char* text, const char* caption) { moduleframe::StoreThreadError(text, caption); }
constexpr ErrorMessageCallback kStore = &Store;

struct DutData {
  uint8_t Initialized = 0;
  uint8_t ShowMessageBox = 0;
  uint8_t UseFixture = 0;
  uint8_t UsePowerSupplyVbat = 0;
  uint8_t UsePowerSupplyDCIO = 0;
  int PowerDownDelay = 0;
  int PowerUpDelay = 0;
  int ControllerDelay = 0;
  int StartPulseDelay = 0;
  int DataBits = 0;
  double StopBits = 0;
  std::string Parity;
  int StandardBaudrate = 0;
  int BootBaudrate = 0;
  int StandardTimeout = 0;
  int StartupTimeout = 0;
  double UartVoltage = 0;
  double FlashVppStartVoltage = 0;
  double FlashVppBootVoltage = 0;
  std::string MessageBoxText;
  std::unique_ptr<PowerSupplyWrapper> PowerSupplyVbat;
  std::unique_ptr<PowerSupplyWrapper> PowerSupplyDCIO;
  std::unique_ptr<imController> Controller;
  std::unique_ptr<imSwitch> Switch;
  std::unique_ptr<CDutCommon> SerialChannels[kMaxChannels + 1];
};

// The table and the module lock. utmSetup and utmCleanup hold the lock for
// their run; the other exports hold it for their DutNo and channel checks, so
// a table that a last clean-up frees is never read.
std::mutex g_lock;
std::unique_ptr<DutData[]> g_table;
int g_numberOfDuts = 0;

// Log lines of a run under the lock, written once it is released (a log box
// never shows under the lock).
class Log {
 public:
  explicit Log(UtmLogCallback callback, bool deferred = false) : callback_(callback), deferred_(deferred) {}
  ~Log() { Flush(); }
  [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) {
    if (callback_ == nullptr) return;
    char text[moduleframe::kReportSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (deferred_)
      lines_.emplace_back(text);
    else
      moduleframe::Message(callback_, text);
  }
  void Flush() {
    for (const std::string& line : lines_) moduleframe::Message(callback_, line);
    lines_.clear();
    deferred_ = false;
  }

 private:
  UtmLogCallback callback_;
  bool deferred_;
  std::vector<std::string> lines_;
};

// --- the table (under the lock) ---------------------------------------------

void ResetDutRecord(DutData& record) { record = DutData(); }

bool IsValidDutNo(int dutNo) {
  return g_table && dutNo >= 1 && dutNo <= g_numberOfDuts && g_table[dutNo].Initialized != 0;
}

bool IsValidSerialChannel(int dutNo, int channel) {
  return channel >= 1 && channel <= kMaxChannels && g_table[dutNo].SerialChannels[channel] != nullptr;
}

bool NoDutInitialized() {
  if (!g_table) return true;
  for (int i = 0; i <= g_numberOfDuts; ++i)
    if (g_table[i].Initialized) return false;
  return true;
}

void DeleteDataArray() {
  g_table.reset();
  g_numberOfDuts = 0;
}

int InitializeDataArray(int numberOfDuts, int channels) {
  const char* function = "InitializeDataArray";
  if (numberOfDuts < 1)
    return moduleframe::StoreThreadErrorCode("The given number of DUTs is not correct", function, kUtmInvalidArgument);
  if (channels < 1 || channels > kMaxChannels)
    return moduleframe::StoreThreadErrorCode("The given number of serialchannels is not correct", function,
                                             kUtmInvalidArgument);
  try {
    g_table.reset(new DutData[static_cast<size_t>(numberOfDuts) + 1]);
  } catch (const std::bad_alloc&) {
    DeleteDataArray();
    return moduleframe::StoreThreadErrorCode("Failed to allocate memory for the data object array", function,
                                             kUtmAllocationFailed);
  }
  g_numberOfDuts = numberOfDuts;
  return kUtmOk;
}

int VerifySizeOfDataArray(int numberOfDuts, int channels) {
  const char* function = "VerifySizeOfDataArray";
  if (numberOfDuts != g_numberOfDuts)
    return moduleframe::StoreThreadErrorCode("The given number of DUTs is not correct", function, kUtmInvalidArgument);
  if (channels < 1 || channels > kMaxChannels)
    return moduleframe::StoreThreadErrorCode("The given number of serialchannels is not correct", function,
                                             kUtmInvalidArgument);
  return kUtmOk;
}

// Each release frees the library its client loaded.
void DeleteInstruments(int dutNo) {
  if (!g_table) return;
  DutData& record = g_table[dutNo];
  for (auto* supply : {&record.PowerSupplyVbat, &record.PowerSupplyDCIO}) {
    if (*supply) (*supply)->Release();
    supply->reset();
  }
  if (record.Controller) record.Controller->Release();
  record.Controller.reset();
  if (record.Switch) record.Switch->Release();
  record.Switch.reset();
  for (auto& channel : record.SerialChannels) {
    if (channel) channel->Release();
    channel.reset();
  }
  ResetDutRecord(record);
}

// "<prefix><dutNo>" or "<prefix><dutNo>-<channel>" into 127 characters.
bool BuildName(char (&out)[kNameSize], const char* prefix, int dutNo, int channel = 0) {
  const int length = channel ? std::snprintf(out, sizeof out, "%s%d-%d", prefix, dutNo, channel)
                             : std::snprintf(out, sizeof out, "%s%d", prefix, dutNo);
  return length >= 0 && static_cast<size_t>(length) < sizeof out;
}

int CreateDutCommon(int dutNo, int channels, const char* prefix, const char* file) {
  const char* function = "CreateDutCommon";
  DutData& record = g_table[dutNo];
  for (int channel = 1; channel <= channels; ++channel) {
    record.SerialChannels[channel] = std::make_unique<CDutCommon>(kStore);
    char id[kNameSize];
    if (!BuildName(id, prefix, dutNo, channel))
      return moduleframe::StoreThreadErrorCode("DutCommon name could not be used", function, kUtmInvalidArgument);
    if (int result = record.SerialChannels[channel]->Initialize(id, kTelephoneType, 0, file); result != 0)
      return result;
  }
  return kUtmOk;
}

int CreatePowerSupply(std::unique_ptr<PowerSupplyWrapper>& slot, int dutNo, const char* prefix, const char* file,
                      const char* function, const char* nameText) {
  slot = std::make_unique<PowerSupplyWrapper>(kStore);
  char id[kNameSize];
  if (!BuildName(id, prefix, dutNo)) return moduleframe::StoreThreadErrorCode(nameText, function, kUtmInvalidArgument);
  if (int result = slot->Initialize(id, nullptr, 0, file); result != 0) return result;
  if (int result = slot->EnableErrorAlertInUserThread(true); result != 0) return result;
  if (int result = slot->SetErrorMessageCallback(kStore); result != 0) return result;
  return slot->SetStateTracking(1);
}

template <typename Wrapper>
int CreateJig(std::unique_ptr<Wrapper>& slot, int dutNo, const char* prefix, const char* file, const char* function,
              const char* nameText) {
  slot = std::make_unique<Wrapper>(kStore);
  char name[kNameSize];
  if (!BuildName(name, prefix, dutNo)) return moduleframe::StoreThreadErrorCode(nameText, function, kUtmInvalidArgument);
  return slot->Initialize(name, nullptr, file);
}

// --- checks ------------------------------------------------------------------

template <typename T>
T& Data(void* data) {
  return *static_cast<T*>(data);
}

// The record of a set-up DUT, checked under the lock. The station never calls
// a DUT's exports while that DUT is being set up or cleaned up, so the record
// stays while the export runs.
DutData& CheckedDut(int dutNo, const char* exportName) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!IsValidDutNo(dutNo)) Fail("The given DutNo is not valid", exportName, kUtmInvalidArgument);
  return g_table[dutNo];
}

CDutCommon& CheckedChannel(int dutNo, int channel, const char* exportName) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!IsValidDutNo(dutNo)) Fail("The given DutNo is not valid", exportName, kUtmInvalidArgument);
  if (!IsValidSerialChannel(dutNo, channel)) Fail("The given SerialChannel is not valid", exportName, kUtmInvalidArgument);
  return *g_table[dutNo].SerialChannels[channel];
}

void CheckText(const char* text, const char* message, const char* exportName) {
  if (text == nullptr) Fail(message, exportName, kUtmInvalidArgument);
}

// --- steps of the sequences (each raises its first failing code) ------------

bool UsesFixture(const DutData& record) { return record.UseFixture == 1; }
bool UsesVbat(const DutData& record) { return record.UsePowerSupplyVbat == 1; }
bool UsesDcio(const DutData& record) { return record.UsePowerSupplyDCIO == 1; }

void Line(DutData& record, const char* name, const char* value) { Raise(record.Controller->SetString(name, value)); }
void Level(DutData& record, const char* name, double volts) { Raise(record.Controller->SetDouble(name, volts)); }

int SetDefaultSettingsForSerialChannels(DutData& record, int baudrate) {
  for (int channel = 1; channel <= kMaxChannels; ++channel) {
    CDutCommon* dut = record.SerialChannels[channel].get();
    if (!dut) continue;
    if (int result = dut->ConfigureComPort(baudrate, record.DataBits, record.StopBits, record.Parity.c_str(),
                                           record.StandardTimeout);
        result != 0)
      return result;
  }
  return kUtmOk;
}

void PrepareStartupDialog(DutData& record, CDutCommon& dut, int dutNo) {
  Raise(dut.ShowMessageBox(record.ShowMessageBox));
  Raise(dut.SetMessageBoxText("Startup", record.MessageBoxText.c_str(), dutNo));
}

void ControllerAllOff(DutData& record) {
  Line(record, "CTS_ON", "Off");
  Line(record, "VBUS", "Off");
  Line(record, "Uart", "Off");
  Level(record, "UartVoltage", 0.0);
  Line(record, "FlashVpp", "Off");
  Level(record, "FlashVppVoltage", 0.0);
}

void PulseCtsOn(DutData& record) {
  Line(record, "CTS_ON", "On");
  plat::Sleep(static_cast<uint32_t>(record.StartPulseDelay));
  Line(record, "CTS_ON", "Off");
}

// Everything off: the jig's lines, both supplies, both power channels, the
// switch points apart.
void SwitchEverythingOff(DutData& record) {
  if (UsesFixture(record)) ControllerAllOff(record);
  if (UsesVbat(record)) {
    Raise(record.PowerSupplyVbat->SetOutput(kOff));
    Raise(record.PowerSupplyVbat->SetVoltage(0.0, 0.0));
  }
  if (UsesFixture(record)) {
    Line(record, "PowerChannel0", "Off");
    Raise(record.Switch->Disconnect("BDATA", "Load"));
  }
  if (UsesDcio(record)) Raise(record.PowerSupplyDCIO->SetOutput(kOff));
  if (UsesFixture(record)) Line(record, "PowerChannel1", "Off");
}

// After a failure: as far as the instruments still answer; its own result
// does not count.
void PowerOffInstruments(DutData& record) {
  try {
    SwitchEverythingOff(record);
  } catch (...) {
  }
}

int WaitForVbusCommunication(DutData& record, CDutCommon& dut) {
  auto timeout = [] {
    return moduleframe::StoreThreadErrorCode("Timeout while waiting for VBUS communication modem to stabilize",
                                             "WaitForVbusCommunication", kUtmNoCommunication);
  };
  if (dut.SetTimeout(record.StandardTimeout / 10) != 0 || dut.ClearDevice() != 0) return timeout();
  for (int attempt = 1; attempt <= 10; ++attempt) {
    char version[256] = {};
    const int result = dut.GetItpVersion(version, sizeof version);
    if (result == 0) return kUtmOk;
    dut.ClearDevice();
    if (attempt == 10) return result == kUtmNoCommunication ? timeout() : result;
  }
  return timeout();
}

void WaitForShutdownCurrent(DutData& record, double threshold, double seconds) {
  const uint32_t start = plat::GetTickCount();
  double elapsed = 0;
  double current = 0;
  while (elapsed < seconds) {
    Raise(record.PowerSupplyVbat->MeasureCurrent(&current));
    if (!std::isfinite(current)) break;  // no reading: fails below
    if (current < threshold) break;
    plat::Sleep(500);
    elapsed = static_cast<double>(plat::GetTickCount() - start) / 1000.0;
  }
  if (!std::isfinite(current) || current > threshold)
    Fail("The DUT did not shutdown properly", "utmShutdownAndPowerOffDut", kUtmNoShutdown);
}

enum class Signal { CtsOn, Vbus };

// One of the eight start sequences; the boot forms fill the two bytes.
void StartSequence(DutData& record, CDutCommon& dut, int dutNo, const StartDutIndata& in, Signal signal, bool boot,
                   int* byte0, int* byte1, Log& log) {
  const bool fixture = UsesFixture(record);
  const bool vbat = UsesVbat(record);
  const bool vbus = signal == Signal::Vbus;
  log("Starting DUT%i %swith %s signal, %s", dutNo, boot ? "in bootmode " : "", vbus ? "VBUS" : "CTS_ON",
      fixture ? "fixture is used" : "no fixture");
  log("Reset instruments for DUT%i", dutNo);
  PrepareStartupDialog(record, dut, dutNo);
  if (fixture) ControllerAllOff(record);
  if (vbat) {
    Raise(record.PowerSupplyVbat->SetOutput(kOff));
    Raise(record.PowerSupplyVbat->SetVoltage(0.0, 0.0));
    Raise(record.PowerSupplyVbat->SetCurrentLimit(in.CurrentLimit, in.TrippingDelay, 0));
  }
  auto configurePort = [&] {
    log("Setup ComPort for DUT%i", dutNo);
    Raise(dut.ConfigureComPort(boot ? record.BootBaudrate : record.StandardBaudrate, record.DataBits,
                               record.StopBits, record.Parity.c_str(), record.StartupTimeout));
  };
  auto supplyOn = [&] {
    if (!vbat) return;
    log("Setup Powersupply Vbat for DUT%i", dutNo);
    Raise(record.PowerSupplyVbat->SetVoltage(in.Voltage, 0.0));
    Raise(record.PowerSupplyVbat->SetOutput(kOn));
  };
  if (fixture) {
    Line(record, "PowerChannel0", "Off");
    plat::Sleep(static_cast<uint32_t>(record.PowerDownDelay));
    Raise(record.Switch->Connect("BDATA", "Load"));
    configurePort();
    Line(record, "PowerChannel0", "On");
    supplyOn();
    plat::Sleep(static_cast<uint32_t>(record.PowerUpDelay));
    log("Setup Controller for DUT%i", dutNo);
    Level(record, "UartVoltage", record.UartVoltage);
  } else {
    plat::Sleep(static_cast<uint32_t>(record.PowerDownDelay));
    configurePort();
    if (!vbus) Raise(dut.SetDTR(1));
    supplyOn();
    plat::Sleep(static_cast<uint32_t>(record.PowerUpDelay));
  }

  auto waitItp = [&] {
    log("Waiting for ITP startsymbol from DUT%i", dutNo);
    Raise(dut.WaitForItpStartSymbol());
    log("Received ITP startsymbol from DUT%i", dutNo);
  };
  auto waitCommunication = [&] {
    log("Waiting for communication with DUT%i", dutNo);
    Raise(WaitForVbusCommunication(record, dut));
    log("Communication with DUT%i OK", dutNo);
  };
  auto bootHandshake = [&] {
    log("Waiting for power up symbol from DUT%i", dutNo);
    Raise(dut.SetDutInBootMode(byte0, byte1));
    log("DUT%i is in bootmode", dutNo);
  };
  auto signalName = [&](const char* name) { log("Sending startsignal %s to DUT%i", name, dutNo); };
  auto defaults = [&](int baudrate) {
    Raise(SetDefaultSettingsForSerialChannels(record, baudrate));
    Raise(dut.ClearDevice());
  };

  if (fixture && !boot && !vbus) {
    Line(record, "Uart", "On");
    plat::Sleep(static_cast<uint32_t>(record.ControllerDelay));
    Raise(dut.ClearDevice());
    signalName("CTS_ON");
    PulseCtsOn(record);
    waitItp();
    Line(record, "VBUS", "On");
    defaults(record.StandardBaudrate);
  } else if (fixture && !boot && vbus) {
    plat::Sleep(static_cast<uint32_t>(record.ControllerDelay));
    signalName("VBUS");
    Line(record, "VBUS", "On");
    Raise(dut.ClearDevice());
    waitItp();
    waitCommunication();
    Line(record, "Uart", "On");
    defaults(record.StandardBaudrate);
  } else if (fixture && boot && !vbus) {
    Line(record, "Uart", "On");
    Level(record, "FlashVppVoltage", record.FlashVppStartVoltage);
    Line(record, "FlashVpp", "On");
    plat::Sleep(static_cast<uint32_t>(record.ControllerDelay));
    Raise(dut.ClearDevice());
    signalName("CTS_ON");
    PulseCtsOn(record);
    bootHandshake();
    Line(record, "VBUS", "On");
    Level(record, "FlashVppVoltage", record.FlashVppBootVoltage);
    defaults(record.BootBaudrate);
  } else if (fixture && boot && vbus) {
    Level(record, "FlashVppVoltage", record.FlashVppStartVoltage);
    Line(record, "FlashVpp", "On");
    plat::Sleep(static_cast<uint32_t>(record.ControllerDelay));
    signalName("VBUS");
    Line(record, "VBUS", "On");
    bootHandshake();
    Line(record, "Uart", "On");
    Level(record, "FlashVppVoltage", record.FlashVppBootVoltage);
    defaults(record.BootBaudrate);
  } else if (!boot) {
    Raise(dut.ClearDevice());
    waitItp();
    if (vbus) waitCommunication();
    defaults(record.StandardBaudrate);
  } else {
    if (!vbus) Raise(dut.ClearDevice());
    bootHandshake();
    defaults(record.BootBaudrate);
  }
  log("Startsequence for DUT%i finished", dutNo);
}

int StartExport(void* indata, void* outdata, SystemParams* params, const char* name, Signal signal, bool boot) {
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<StartDutIndata>(indata);
    CDutCommon& dut = CheckedChannel(in.DutNo, in.SerialChannel, name);
    DutData& record = CheckedDut(in.DutNo, name);
    Log log(params->LogCallback);
    const uint32_t start = plat::GetTickCount();
    int byte0 = 0, byte1 = 0;
    StartSequence(record, dut, in.DutNo, in, signal, boot, &byte0, &byte1, log);
    const int elapsed = static_cast<int>(plat::GetTickCount() - start);
    if (boot) {
      auto& out = Data<StartDutBootOutdata>(outdata);
      out.Byte0 = byte0;
      out.Byte1 = byte1;
      out.StartTime = elapsed;
    } else {
      Data<StartDutOutdata>(outdata).StartTime = elapsed;
    }
  });
}

// The body of an export that, after its checks, fails only after switching
// everything off.
template <typename Body>
void PoweringOff(DutData& record, Body&& body) {
  try {
    body();
  } catch (...) {
    PowerOffInstruments(record);
    throw;
  }
}

// --- the change exports --------------------------------------------------------

void ChangeInt(Log& log, int& field, int value, int dutNo, const char* changed, const char* kept) {
  if (value >= 0) field = value;
  log(value >= 0 ? changed : kept, dutNo, field);
}

// --- supply and line exports ---------------------------------------------------

PowerSupplyWrapper& RequiredSupply(DutData& record, bool dcio, const char* exportName) {
  if (dcio ? !UsesDcio(record) : !UsesVbat(record))
    Fail(dcio ? "The DutNo does not use a Powersupply for DCIO" : "The DutNo does not use a Powersupply for Vbat",
         exportName, kUtmMissingObject);
  return dcio ? *record.PowerSupplyDCIO : *record.PowerSupplyVbat;
}

int SetSupply(void* indata, void* outdata, SystemParams* params, const char* name, bool dcio) {
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<SetVbatIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    Log log(params->LogCallback);
    const bool uses = dcio ? UsesDcio(record) : UsesVbat(record);
    PowerSupplyWrapper* supply = dcio ? record.PowerSupplyDCIO.get() : record.PowerSupplyVbat.get();
    const char* line = dcio ? "PowerChannel1" : "PowerChannel0";
    const char* what = dcio ? "DCIO" : "Vbat";
    if (in.On == 1) {
      log("Setting %s for DUT%i", what, in.DutNo);
      if (UsesFixture(record)) Line(record, line, "On");
      if (uses) {
        status = supply->SetVoltage(in.Voltage, 0.0);
        status = supply->SetOutput(kOn);
      }
    } else {
      log("Setting %s for DUT%i to Off", what, in.DutNo);
      if (uses) {
        status = supply->SetOutput(kOff);
        status = supply->SetVoltage(0.0, 0.0);
      }
      if (UsesFixture(record)) Line(record, line, "Off");
    }
  });
}

int SetCurrentLimit(void* indata, void* outdata, SystemParams* params, const char* name, bool dcio) {
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<SetVbatCurrentLimitIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    Log log(params->LogCallback);
    log("Setting %s current limit and tripping delay for DUT%i", dcio ? "DCIO" : "Vbat", in.DutNo);
    if (dcio ? UsesDcio(record) : UsesVbat(record))
      status = (dcio ? record.PowerSupplyDCIO : record.PowerSupplyVbat)->SetCurrentLimit(in.CurrentLimit,
                                                                                        in.TrippingDelay, 0);
  });
}

int SendPsu(void* indata, void* outdata, SystemParams* params, const char* name, bool receive) {
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<SendPsuIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    CheckText(in.Command, "The  command string is NULL", name);
    if (in.PowerSupply != 0 && in.PowerSupply != 1)
      Fail("Invalid Power Supply selected, valid numbers are 0 and 1", name, kUtmInvalidArgument);
    const bool dcio = in.PowerSupply == 1;
    PowerSupplyWrapper& supply = RequiredSupply(record, dcio, name);
    Log log(params->LogCallback);
    log(dcio ? "Sending  command to Power Supply DCIO DUT%i: %s" : "Sending  command to Power Supply VBAT  DUT%i: %s",
        in.DutNo, in.Command);
    if (receive) {
      int length = kPsuAnswerSize;
      status = supply.SendReceive(in.Command, Data<PsuAnswerOutdata>(outdata).Text, &length);
    } else {
      status = supply.Send(in.Command);
    }
    log(dcio ? " command to PowerSupply DCIO %i-1 was OK" : " command to PowerSupply VBAT %i-1 was OK", in.DutNo);
  });
}

int SetJigLine(void* indata, void* outdata, SystemParams* params, const char* name, const char* line,
               const char* shown) {
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<SetLineIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    if (!UsesFixture(record)) return;
    Log log(params->LogCallback);
    const bool on = in.On == 1;
    log("Setting %s for DUT%i to %s", shown, in.DutNo, on ? "On" : "Off");
    Line(record, line, on ? "On" : "Off");
  });
}

int SetJigLevel(void* indata, void* outdata, SystemParams* params, const char* name, const char* line,
                const char* value, const char* shown) {
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<SetLevelIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    if (!UsesFixture(record)) return;
    Log log(params->LogCallback);
    const bool on = in.On == 1;
    log("Setting %s for DUT%i to %s and %.3f V", shown, in.DutNo, on ? "On" : "Off", in.Voltage);
    if (on) {
      Level(record, value, in.Voltage);
      Line(record, line, "On");
    } else {
      Line(record, line, "Off");
      Level(record, value, in.Voltage);
    }
  });
}

// An export on one phone's serial channel: its DutNo and channel checked,
// then the body with the channel's phone link and the log.
template <typename In, typename Body>
int ChannelExport(void* indata, void* outdata, SystemParams* params, const char* name, Body&& body) {
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<In>(indata);
    CDutCommon& dut = CheckedChannel(in.DutNo, in.SerialChannel, name);
    Log log(params->LogCallback);
    body(in, dut, log, status);
  });
}

// A change export's number: stored when not negative, then its "changed" or
// "kept" line with the value now in the record.
struct IntChange {
  int DutData::*field;
  int value;
  const char* changed;
  const char* kept;
};

template <typename In>
int ChangeExport(void* indata, void* outdata, SystemParams* params, const char* name, const char* firstLine,
                 std::vector<IntChange> (*values)(const In&)) {
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<In>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    Log log(params->LogCallback);
    log(firstLine, in.DutNo);
    for (const IntChange& change : values(in))
      ChangeInt(log, record.*change.field, change.value, in.DutNo, change.changed, change.kept);
  });
}

}  // namespace

extern "C" {

// --- set-up and clean-up -----------------------------------------------------

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetup";
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<SetupIndata>(indata);
    const struct {
      const char* text;
      const char* message;
    } texts[] = {
        {in.ControllerFileName, "The Controller filename string is NULL"},
        {in.ControllerName, "The Controller name string is NULL"},
        {in.PowerSupplyDCIOFileName, "The Powersupply DCIO filename string is NULL"},
        {in.PowerSupplyDCIOName, "The Powersupply DCIO name string is NULL"},
        {in.PowerSupplyVbatFileName, "The Powersupply Vbat filename string is NULL"},
        {in.PowerSupplyVbatName, "The Powersupply Vbat name string is NULL"},
        {in.SwitchFileName, "The Switch filename string is NULL"},
        {in.SwitchName, "The Switch name string is NULL"},
        {in.DutCommonFileName, "The handsetbasics filename string is NULL"},
        {in.DutCommonName, "The handsetbasics name string is NULL"},
    };
    for (const auto& t : texts) CheckText(t.text, t.message, name);

    // The whole set-up runs under the lock; its log lines and its report
    // come after it.
    Log log(params->LogCallback, true);
    int code = kUtmOk;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      code = g_numberOfDuts != 0 ? VerifySizeOfDataArray(in.NumberOfDuts, in.NumberOfSerialChannels)
                                 : InitializeDataArray(in.NumberOfDuts, in.NumberOfSerialChannels);
      if (code == 0 && (in.DutNo < 1 || in.DutNo > g_numberOfDuts)) {
        if (NoDutInitialized()) DeleteDataArray();
        code = moduleframe::StoreThreadErrorCode("The given DutNo is not valid", name, kUtmInvalidArgument);
      }
      if (code == 0 && g_table[in.DutNo].Initialized)
        code = moduleframe::StoreThreadErrorCode("The DutNo has already been initialized", name, kUtmInvalidArgument);
      if (code == 0) {
        const int dutNo = in.DutNo;
        DutData& record = g_table[dutNo];
        auto run = [&]() -> int {
          log("sharedsteps setup for DUT%i", dutNo);
          log("Initializing handsetbasics for DUT%i", dutNo);
          if (int r = CreateDutCommon(dutNo, in.NumberOfSerialChannels, in.DutCommonName, in.DutCommonFileName))
            return r;
          if (in.UsePowerSupplyVbat == 1) {
            log("Initializing PowerSupply Vbat for DUT%i", dutNo);
            if (int r = CreatePowerSupply(record.PowerSupplyVbat, dutNo, in.PowerSupplyVbatName,
                                          in.PowerSupplyVbatFileName, "CreatePowerSupplyVbat",
                                          "PowerSupplyVbat name could not be used"))
              return r;
          }
          if (in.UsePowerSupplyDCIO == 1) {
            log("Initializing PowerSupply DCIO for DUT%i", dutNo);
            if (int r = CreatePowerSupply(record.PowerSupplyDCIO, dutNo, in.PowerSupplyDCIOName,
                                          in.PowerSupplyDCIOFileName, "CreatePowerSupplyDCIO",
                                          "PowerSupplyDCIO name could not be used"))
              return r;
          }
          if (in.UseFixture == 1) {
            log("Initializing Switch and Controller for DUT%i", dutNo);
            if (int r = CreateJig(record.Controller, dutNo, in.ControllerName, in.ControllerFileName,
                                  "CreateController", "Controller name could not be used"))
              return r;
            if (int r = CreateJig(record.Switch, dutNo, in.SwitchName, in.SwitchFileName, "CreateSwitch",
                                  "Switch name could not be used"))
              return r;
          }
          record.PowerDownDelay = 500;
          record.PowerUpDelay = 100;
          record.ControllerDelay = 100;
          record.StartPulseDelay = 500;
          record.DataBits = 8;
          record.StopBits = 1.0;
          record.Parity = "NoParity";
          record.StandardBaudrate = 115200;
          record.BootBaudrate = 9600;
          record.StandardTimeout = 4000;
          record.StartupTimeout = 15000;
          record.MessageBoxText = "Wait for start symbol";
          record.UartVoltage = in.UartVoltage;
          record.FlashVppBootVoltage = in.FlashVppBootVoltage;
          record.FlashVppStartVoltage = in.FlashVppStartVoltage;
          record.ShowMessageBox = in.ShowMessageBox;
          record.UseFixture = in.UseFixture == 1;
          record.UsePowerSupplyVbat = in.UsePowerSupplyVbat == 1;
          record.UsePowerSupplyDCIO = in.UsePowerSupplyDCIO == 1;
          record.Initialized = 1;
          log("sharedsteps setup for DUT%i finished", dutNo);
          return kUtmOk;
        };
        try {
          code = run();
        } catch (const std::bad_alloc&) {
          code = moduleframe::StoreThreadErrorCode("Error occured while initializing DutCommon matrix",
                                                   "CreateDutCommon", kUtmUnexpected);
        }
        if (code != 0) {
          DeleteInstruments(dutNo);
          if (NoDutInitialized()) DeleteDataArray();
        }
      }
    }
    log.Flush();
    Raise(code);
  });
}

int utmCleanup(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmCleanup";
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const int dutNo = Data<DutIndata>(indata).DutNo;
    Log log(params->LogCallback, true);
    int code = kUtmOk;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      if (!IsValidDutNo(dutNo)) {
        code = moduleframe::StoreThreadErrorCode("The given DutNo is not valid", name, kUtmInvalidArgument);
      } else {
        log("sharedsteps cleanup for DUT%i", dutNo);
        log("Deleting instruments for DUT%i", dutNo);
        DeleteInstruments(dutNo);
        if (NoDutInitialized()) DeleteDataArray();
        log("utmCleanup for DUT%i finished", dutNo);
      }
    }
    log.Flush();
    Raise(code);
  });
}

// --- start and shutdown --------------------------------------------------------

int utmStartDutCtsOn(void* in, void* out, SystemParams* params) {
  return StartExport(in, out, params, "utmStartDutCtsOn", Signal::CtsOn, false);
}
int utmStartDutVbus(void* in, void* out, SystemParams* params) {
  return StartExport(in, out, params, "utmStartDutVbus", Signal::Vbus, false);
}
int utmStartDutInBootModeCtsOn(void* in, void* out, SystemParams* params) {
  return StartExport(in, out, params, "utmStartDutInBootModeCtsOn", Signal::CtsOn, true);
}
int utmStartDutInBootModeVbus(void* in, void* out, SystemParams* params) {
  return StartExport(in, out, params, "utmStartDutInBootModeVbus", Signal::Vbus, true);
}

int utmWaitForStartSymbol(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmWaitForStartSymbol";
  return ChannelExport<ChannelIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Waiting for the start symbol for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.WaitForItpStartSymbol();
    log("Received startsymbol from DUT%i", in.DutNo);
  });
}

int utmSetDutInBootMode(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetDutInBootMode";
  return ChannelExport<ChannelIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    DutData& record = CheckedDut(in.DutNo, name);
    PrepareStartupDialog(record, dut, in.DutNo);
    log("Waiting for the power up symbol for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    auto& out = Data<BootModeOutdata>(outdata);
    status = dut.SetDutInBootMode(&out.Byte0, &out.Byte1);
    log("DUT%i is now in bootmode", in.DutNo);
  });
}

int utmSetInternalWaitForStartSymbolTimeout(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetInternalWaitForStartSymbolTimeout";
  return ChannelExport<InternalTimeoutIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Setting internal timeout for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.SetInternalWaitForStartSymbolTimeout(in.Timeout);
    log("New internal timeout set for DUT%i serialchannel %i: %i ms", in.DutNo, in.SerialChannel, in.Timeout);
  });
}

int utmShutdownAndPowerOffDut(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmShutdownAndPowerOffDut";
  return ChannelExport<ShutdownIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    DutData& record = CheckedDut(in.DutNo, name);
    if (!std::isfinite(in.CurrentThreshold))
      Fail("The given CurrentThreshold is not valid", name, kUtmInvalidArgument);
    if (!std::isfinite(in.ShutdownTime) || in.ShutdownTime * 1000.0 > static_cast<double>(INT_MAX))
      Fail("The given ShutdownTime is not valid", name, kUtmInvalidArgument);
    PoweringOff(record, [&] {
      log("Shutdown and power off DUT%i", in.DutNo);
      log("Sending shutdown ITP command to DUT%i", in.DutNo);
      status = dut.ShutdownItp();
      log("Shutting down DUT%i...", in.DutNo);
      if (UsesVbat(record)) {
        WaitForShutdownCurrent(record, in.CurrentThreshold, in.ShutdownTime);
      } else {
        log("Waiting for the specified time... ( %f seconds )", in.ShutdownTime);
        if (in.ShutdownTime > 0) plat::Sleep(static_cast<uint32_t>(in.ShutdownTime * 1000.0));
      }
      log("DUT%i is off", in.DutNo);
      SwitchEverythingOff(record);
      log("Shutdown of DUT%i finished", in.DutNo);
    });
  });
}

int utmPowerOffDut(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmPowerOffDut";
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const int dutNo = Data<DutIndata>(indata).DutNo;
    DutData& record = CheckedDut(dutNo, name);
    Log log(params->LogCallback);
    PoweringOff(record, [&] {
      log("Performing power off for DUT%i", dutNo);
      SwitchEverythingOff(record);
      log("Power off for DUT%i finished", dutNo);
    });
  });
}

// --- phone communication -------------------------------------------------------

int utmClearDevice(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmClearDevice";
  return ChannelExport<ChannelIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("ClearDevice for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.ClearDevice();
  });
}

int utmSendDutRaw(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSendDutRaw";
  return ChannelExport<SendDutRawIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.Text, "The string is NULL", name);
    log("Sending to DUT%i: %s", in.DutNo, in.Text);
    status = dut.ClearDevice();
    status = dut.Send(in.Text);
    log("Send to DUT%i was OK", in.DutNo);
  });
}

int utmReceiveDutRaw(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmReceiveDutRaw";
  return ChannelExport<ChannelIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Receiving from DUT%i: ", in.DutNo);
    status = dut.Receive(Data<AnswerOutdata>(outdata).Text, kAnswerSize);
    log("Receive from DUT%i was OK", in.DutNo);
  });
}

int utmSendReceiveDutRaw(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSendReceiveDutRaw";
  return ChannelExport<SendReceiveDutRawIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.Command, "The ITP command string is NULL", name);
    log("Sending to DUT%i: %s", in.DutNo, in.Command);
    status = dut.ClearDevice();
    status = dut.SendReceive(in.Command, Data<AnswerOutdata>(outdata).Text, kAnswerSize);
    log("Send and receive to DUT%i was OK", in.DutNo);
  });
}

int utmSendItpCommand(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSendItpCommand";
  return ChannelExport<ItpCommandIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.Command, "The ITP command string is NULL", name);
    log("Sending ITP command to DUT%i: %s", in.DutNo, in.Command);
    status = dut.ClearDevice();
    status = dut.SendItpCommand(in.Command);
    log("ITP command to DUT%i was OK", in.DutNo);
  });
}

int utmSendReceiveItpCommand(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSendReceiveItpCommand";
  return ChannelExport<ItpCommandIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.Command, "The ITP command string is NULL", name);
    log("Sending ITP command to DUT%i: %s", in.DutNo, in.Command);
    status = dut.ClearDevice();
    status = dut.SendReceiveItpCommand(in.Command, Data<AnswerOutdata>(outdata).Text, kAnswerSize);
    log("Send and receive ITP command to DUT%i was OK", in.DutNo);
  });
}

int utmSetComSettings(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetComSettings";
  return ChannelExport<SetComSettingsIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.Parity, "The parity string is NULL", name);
    log("Configuring ComPort settings for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.ConfigureComPort(in.Baudrate, in.DataBits, in.StopBits, in.Parity, in.Timeout);
    log("New ComPort settings for DUT%i serialchannel %i: %i bps, %i databits, %.1f stopbits, %s, timeout %i ms",
        in.DutNo, in.SerialChannel, in.Baudrate, in.DataBits, in.StopBits, in.Parity, in.Timeout);
  });
}

int utmSetTimeout(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetTimeout";
  return ChannelExport<SetTimeoutIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Setting timeout for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.SetTimeout(in.Timeout);
    log("New timeout set for DUT%i serialchannel %i: %i ms", in.DutNo, in.SerialChannel, in.Timeout);
  });
}

int utmSetBaudrate(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetBaudrate";
  return ChannelExport<SetBaudrateIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Setting baudrate for DUT%i serialchannel %i", in.DutNo, in.SerialChannel);
    status = dut.SetBaudrate(in.Baudrate);
    log("New baudrate set for DUT%i serialchannel %i: %i bps", in.DutNo, in.SerialChannel, in.Baudrate);
  });
}

int utmSetDTR(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetDTR";
  return ChannelExport<SetDtrIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    status = dut.SetDTR(in.DTR);
    log("Setting the DTR signal for DUT%i serialchannel %i to %s", in.DutNo, in.SerialChannel,
                             in.DTR == 1 ? "On" : "Off");
  });
}

int utmSetDefaultPort(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetDefaultPort";
  return ChannelExport<SetDefaultPortIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.DefaultPort, "The default port string is NULL", name);
    log("Set default port for DUT%i", in.DutNo);
    status = dut.SetDefaultPort(in.DefaultPort);
    log("New default port was set for DUT%i: %s", in.DutNo, in.DefaultPort);
  });
}

int utmReadSerialNumber(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmReadSerialNumber";
  return ChannelExport<DataLocationIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    auto& out = Data<SerialNumberOutdata>(outdata);
    log("Reading serialnumber from DUT%i datalocation %i", in.DutNo, in.DataLocation);
    status = dut.ReadSerialNumber(in.DataLocation, out.SerialNumber, kPhoneTextSize);
    log("Read serialnumber from DUT%i datalocation %i: %s", in.DutNo, in.DataLocation, out.SerialNumber);
  });
}

int utmWriteSerialNumber(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmWriteSerialNumber";
  return ChannelExport<WriteSerialNumberIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.SerialNumber, "The serial number string is NULL", name);
    log("Writing serialnumber to DUT%i datalocation %i: %s", in.DutNo, in.DataLocation, in.SerialNumber);
    status = dut.WriteSerialNumber(in.DataLocation, in.SerialNumber);
    log("Writing to DUT%i OK", in.DutNo);
  });
}

int utmReadProductNumberAndRevisionState(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmReadProductNumberAndRevisionState";
  return ChannelExport<DataLocationIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    auto& out = Data<ProductNumberOutdata>(outdata);
    log("Reading productnumber and revision from DUT%i datalocation %i", in.DutNo, in.DataLocation);
    status = dut.ReadProductNumberAndRevisionState(in.DataLocation, out.ProductNumber, kPhoneTextSize,
                                                   out.RevisionState, kPhoneTextSize);
    log("Read productnumber and revision from DUT%i datalocation %i: %s %s", in.DutNo, in.DataLocation,
        out.ProductNumber, out.RevisionState);
  });
}

int utmWriteProductNumberAndRevisionState(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmWriteProductNumberAndRevisionState";
  return ChannelExport<WriteProductNumberIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    CheckText(in.ProductNumber, "The product number string is NULL", name);
    CheckText(in.RevisionState, "The revision state string is NULL", name);
    log("Writing productnumber and revision to DUT%i datalocation %i: %s %s", in.DutNo, in.DataLocation,
        in.ProductNumber, in.RevisionState);
    status = dut.WriteProductNumberAndRevisionState(in.DataLocation, in.ProductNumber, in.RevisionState);
    log("Writing to DUT%i OK", in.DutNo);
  });
}

int utmGetApprovedFlag(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmGetApprovedFlag";
  return ChannelExport<ChannelIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Reading approved flag from DUT%i", in.DutNo);
    unsigned flag = 0;
    status = dut.GetApprovedFlag(&flag);
    Data<ApprovedFlagOutdata>(outdata).ApprovedFlag = static_cast<int>(flag);
    log("Approved flag read from DUT%i: %i", in.DutNo, static_cast<int>(flag));
  });
}

int utmSetApprovedFlag(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSetApprovedFlag";
  return ChannelExport<SetApprovedFlagIndata>(indata, outdata, params, name,
      [&](const auto& in, CDutCommon& dut, Log& log, Status& status) {
    log("Writing approved flag to DUT%i", in.DutNo);
    status = dut.SetApprovedFlag(in.ApprovedFlag);
    log("New approved flag written to DUT%i: %i", in.DutNo, in.ApprovedFlag);
  });
}

// --- default settings ------------------------------------------------------------

int utmChangeBaudrates(void* indata, void* outdata, SystemParams* params) {
  return ChangeExport<ChangeBaudratesIndata>(
      indata, outdata, params, "utmChangeBaudrates", "Changing default baudrates for DUT%i",
      [](const ChangeBaudratesIndata& in) -> std::vector<IntChange> {
        return {{&DutData::BootBaudrate, in.BootBaudrate, "New bootmode baudrate set for DUT%i: %i bps",
                 "Old bootmode baudrate kept for DUT%i: %i bps"},
                {&DutData::StandardBaudrate, in.StandardBaudrate, "New standard baudrate set for DUT%i: %i bps",
                 "Old standard baudrate kept for DUT%i: %i bps"}};
      });
}

int utmChangeComSettings(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmChangeComSettings";
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<ChangeComSettingsIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    CheckText(in.Parity, "szParity is NULL", name);
    Log log(params->LogCallback);
    log("Changing default communication settings for DUT%i", in.DutNo);
    ChangeInt(log, record.DataBits, in.DataBits, in.DutNo, "The default number of databits for DUT%i was changed: %i",
              "The old default number of databits for DUT%i was kept: %i");
    const bool stopBits = in.StopBits >= 0.0;  // a NaN keeps as well
    if (stopBits) record.StopBits = in.StopBits;
    log(stopBits ? "The default number of stopbits for DUT%i was changed: %.1f"
                 : "The old default number of stopbits for DUT%i was kept: %.1f",
        in.DutNo, record.StopBits);
    const bool parity = std::strcmp(in.Parity, "-1") != 0;
    if (parity) record.Parity = in.Parity;
    log(parity ? "The default parity for DUT%i was changed: %s" : "The old default parity for DUT%i was kept: %s",
        in.DutNo, record.Parity.c_str());
  });
}

int utmChangeDelays(void* indata, void* outdata, SystemParams* params) {
  return ChangeExport<ChangeDelaysIndata>(
      indata, outdata, params, "utmChangeDelays", "Changing default delay settings for DUT%i",
      [](const ChangeDelaysIndata& in) -> std::vector<IntChange> {
        return {{&DutData::ControllerDelay, in.ControllerDelay,
                 "The default controller delay for DUT%i was changed: %i ms",
                 "The old default controller delay for DUT%i was kept: %i ms"},
                {&DutData::PowerDownDelay, in.PowerDownDelay, "The default powerdown delay for DUT%i was changed: %i ms",
                 "The old default powerdown delay for DUT%i was kept: %i ms"},
                {&DutData::PowerUpDelay, in.PowerUpDelay, "The default powerup delay for DUT%i was changed: %i ms",
                 "The old default powerup delay for DUT%i was kept: %i ms"},
                {&DutData::StartPulseDelay, in.StartPulseDelay,
                 "The default startpulse delay for DUT%i was changed: %i ms",
                 "The old default startpulse delay for DUT%i was kept: %i ms"}};
      });
}

int utmChangeTimeouts(void* indata, void* outdata, SystemParams* params) {
  return ChangeExport<ChangeTimeoutsIndata>(
      indata, outdata, params, "utmChangeTimeouts", "Changing default timeout settings for DUT%i",
      [](const ChangeTimeoutsIndata& in) -> std::vector<IntChange> {
        return {{&DutData::StandardTimeout, in.StandardTimeout,
                 "The default standard timeout for DUT%i was changed: %i ms",
                 "The old default standard timeout for DUT%i was kept: %i ms"},
                {&DutData::StartupTimeout, in.StartupTimeout, "The default startup timeout for DUT%i was changed: %i ms",
                 "The old default startup timeout for DUT%i was kept: %i ms"}};
      });
}

int utmChangeMessageBoxText(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmChangeMessageBoxText";
  return RunExport(indata, outdata, params, name, [&](Status&) {
    const auto& in = Data<ChangeMessageBoxTextIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    CheckText(in.Text, "The Start DUT text string is NULL", name);
    Log log(params->LogCallback);
    log("Changing default StartDutMessageBoxText for DUT%i", in.DutNo);
    record.MessageBoxText = in.Text;
    log("The default MessageBoxText for DUT%i was changed: %s", in.DutNo, record.MessageBoxText.c_str());
  });
}

// --- supplies and jig lines -------------------------------------------------------

int utmSetVbat(void* in, void* out, SystemParams* params) { return SetSupply(in, out, params, "utmSetVbat", false); }
int utmSetDCIO(void* in, void* out, SystemParams* params) { return SetSupply(in, out, params, "utmSetDCIO", true); }
int utmSetVbatCurrentLimit(void* in, void* out, SystemParams* params) {
  return SetCurrentLimit(in, out, params, "utmSetVbatCurrentLimit", false);
}
int utmSetDCIOCurrentLimit(void* in, void* out, SystemParams* params) {
  return SetCurrentLimit(in, out, params, "utmSetDCIOCurrentLimit", true);
}

int utmMeasureCurrent(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmMeasureCurrent";
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<MeasureCurrentIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    PowerSupplyWrapper& supply = RequiredSupply(record, false, name);
    Log log(params->LogCallback);
    log("Setting up the current measurement for DUT%i", in.DutNo);
    status = supply.SetCurrentMeasurementRange(in.Range);
    log("Measurement range for DUT%i: %f A", in.DutNo, in.Range);
    status = supply.SetParameterInt(12, in.SampleCount, true);
    log("Average count for DUT%i: %i", in.DutNo, in.SampleCount);
    status = supply.SetParameterDouble(13, in.IntegrationRate, true);
    log("Integration rate for DUT%i: %f cycles", in.DutNo, in.IntegrationRate);
    double current = 0;
    status = supply.MeasureCurrent(&current);
    Data<MeasureCurrentOutdata>(outdata).Current = current;
    log("Measured current for DUT%i: %f A", in.DutNo, current);
  });
}

int utmSendPSU(void* in, void* out, SystemParams* params) { return SendPsu(in, out, params, "utmSendPSU", false); }
int utmSendReceivePSU(void* in, void* out, SystemParams* params) {
  return SendPsu(in, out, params, "utmSendReceivePSU", true);
}

int utmSetCtsOn(void* in, void* out, SystemParams* params) {
  return SetJigLine(in, out, params, "utmSetCtsOn", "CTS_ON", "CTS_ON");
}
int utmSetVbus(void* in, void* out, SystemParams* params) {
  return SetJigLine(in, out, params, "utmSetVbus", "VBUS", "Vbus");
}
int utmSetUart(void* in, void* out, SystemParams* params) {
  return SetJigLevel(in, out, params, "utmSetUart", "Uart", "UartVoltage", "UART");
}
int utmSetFlashVpp(void* in, void* out, SystemParams* params) {
  return SetJigLevel(in, out, params, "utmSetFlashVpp", "FlashVpp", "FlashVppVoltage", "FlashVpp");
}

int utmSwitch(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmSwitch";
  return RunExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = Data<SwitchIndata>(indata);
    DutData& record = CheckedDut(in.DutNo, name);
    CheckText(in.szSource, "Pointer to szSource is NULL", name);
    CheckText(in.szDestination, "Pointer to szDestination is NULL", name);
    if (!UsesFixture(record)) return;
    Log log(params->LogCallback);
    if (in.Connect == 1) {
      status = record.Switch->Connect(in.szSource, in.szDestination);
      log("%s and %s has been connected for DUT%i", in.szSource, in.szDestination, in.DutNo);
    } else {
      status = record.Switch->Disconnect(in.szSource, in.szDestination);
      log("%s and %s has been disconnected for DUT%i", in.szSource, in.szDestination, in.DutNo);
    }
  });
}

}  // extern "C"
