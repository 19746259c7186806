#include "hpib_supply.h"

#include <benchplat/clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voltsource {

struct TNumberText {
  int number;  // an ERR? number, or a bit of a FAULT? answer
  const char* text;
};

struct TTypeChannels {
  const char* type;
  int channels;
};

// What a model of the HP-IB family is made of as data.
struct THpibModel {
  const char* className;
  bool channelInCommands;  // "VSET 1,5.000000" rather than "VSET 5.000000"
  // The channel count by type (exact comparison); null-ended; others keep
  // `channels`.
  const TTypeChannels* channelsByType;
  int channels;
  const char* afterNotify;  // sent once the notification is installed, or null
  // Reset: "DevClear" stands for the bus's device clear; the per-channel lines
  // take the channel; each list null-ended.
  const char* const* resetHead;
  const char* const* resetPerChannel;
  const char* const* resetTail;
  const char* resetProtection;  // with "%d" for the channel when it carries one
  bool delayInTicks;            // DLY in 4 ms steps up to 0.128 s, else in seconds
  bool readBacks;               // ISET and VSET are read back after VSET and ISET
  bool parameterOnChannel1;     // SetParameter only on channel 1
  const char* protectionStateText;
  const char* outputStateText;
  const TNumberText* errors;     // ERR? numbers; null-ended; others "Unknown error."
  const int* silentErrors;       // ERR? numbers that report nothing; -1 ends
  const TNumberText* faults;     // FAULT? bits (1 << number); null-ended
  bool faultPerChannel;          // status bits 0-3 name the channels with a fault; else 0x01
};

namespace {

constexpr TTypeChannels kHp662xaChannels[] = {
    {"HP6621A", 2}, {"HP6622A", 2}, {"HP6623A", 3}, {"HP6624A", 4}, {"HP6627A", 4}, {nullptr, 0},
};
constexpr TTypeChannels kNoChannelRule[] = {{nullptr, 0}};

constexpr const char* kHp662xaResetHead[] = {"DevClear", "CLR", "PON 0", nullptr};
constexpr const char* kHp662xaResetPerChannel[] = {"UNMASK %d, 254", "OUT %d,0", nullptr};
constexpr const char* kHp662xaResetTail[] = {"SRQ 3", nullptr};
constexpr const char* kHp663xaResetHead[] = {"DevClear", "CLR", "UNMASK 990", "OUT 0", nullptr};
constexpr const char* kNoLines[] = {nullptr};
constexpr const char* kHp663xaResetTail[] = {"SRQ 1", nullptr};

constexpr TNumberText kHp662xaErrors[] = {
    {1, "Invalid character."},
    {2, "Invalid number."},
    {3, "Invalid string."},
    {28, "Invalid string."},
    {4, "Syntax error."},
    {5, "Number out of range."},
    {6, "No query."},
    {7, "Display string to int."},
    {8, "Buffer full."},
    {9, "Error in EEPROM."},
    {10, "Hardware error."},
    {11, "Hardware error channel 1."},
    {12, "Hardware error channel 2."},
    {13, "Hardware error channel 3."},
    {14, "Hardware error channel 4."},
    {15, "No model number found."},
    {16, "Calibration error."},
    {17, "Uncalibrated."},
    {18, "Calibration locked."},
    {22, "Self test skipped."},
    {0, nullptr},
};
constexpr int kNoSilentErrors[] = {-1};

constexpr TNumberText kHp663xaErrors[] = {
    {1, "EEPROM save failed"},
    {4, "Second DC PON after power-on"},
    {5, "No relay option present"},
    {8, "No query"},
    {10, "Header expected"},
    {11, "Unrecognized header"},
    {20, "Number expected"},
    {21, "Number syntax"},
    {22, "Number out of range"},
    {30, "Syntax error, missing comma"},
    {31, "Terminator expected"},
    {41, "Parameter out of range"},
    {42, "Voltage programming error"},
    {43, "Current programming error"},
    {44, "Overvoltage programming error"},
    {45, "Delay programming error"},
    {46, "Fault mask programming error"},
    {50, "Multiple CSAVE commands"},
    {51, "EEPROM checksum error"},
    {52, "Calibration mode disabled"},
    {53, "Calibration channel out of range"},
    {54, "Calibration full scale out of range"},
    {55, "Calibration offset error"},
    {59, "Calibration disable jumper"},
    {0, nullptr},
};
constexpr int kHp663xaSilentErrors[] = {0, 2, -1};

// The texts take the channel.
constexpr TNumberText kHp662xaFaults[] = {
    {1, "Constant current mode on channel %d."},
    {2, "Negative current limit on channel %d."},
    {3, "Overvoltage protection on channel %d."},
    {4, "Overtemperature protection on channel %d."},
    {5, "Unregulated power on channel %d."},
    {6, "Overcurrent protection on channel %d."},
    {7, "Range change on channel %d."},
    {0, nullptr},
};
// Bit 5 reports nothing.
constexpr TNumberText kHp663xaFaults[] = {
    {1, "Constant current mode"},
    {2, "Unregulated power"},
    {3, "Overvoltage protection"},
    {4, "Overtemperature protection"},
    {6, "Overcurrent protection"},
    {7, "Programming error"},
    {8, "Remote inhibit"},
    {9, "Negative current limit"},
    {0, nullptr},
};

const THpibModel kHp662xaModel{
    "CHp662xa",
    true,
    kHp662xaChannels,
    4,
    nullptr,
    kHp662xaResetHead,
    kHp662xaResetPerChannel,
    kHp662xaResetTail,
    "OCRST %d;OVRST %d",
    true,
    true,
    false,
    "Invalid current protection state in method SetCurrentLimit.",
    "Invalid output state in method SetOutput.",
    kHp662xaErrors,
    kNoSilentErrors,
    kHp662xaFaults,
    true,
};

const THpibModel kHp663xaModel{
    "CHp663xa",
    false,
    kNoChannelRule,
    1,
    "PON 0",
    kHp663xaResetHead,
    kNoLines,
    kHp663xaResetTail,
    "RST",
    false,
    false,
    true,
    "Invalid current protection state in method SetCurrentLimit",
    "Invalid output state in method SetOutput",
    kHp663xaErrors,
    kHp663xaSilentErrors,
    kHp663xaFaults,
    false,
};

constexpr double kDelayStep = 0.004;  // s per DLY count of the multiple-output models
constexpr double kLongestDelay = 0.128;

std::string Number(double value) {
  ClassicNumbers classic;
  return driverframe::FormatText("%f", value);
}

}  // namespace

std::string HpibModelOf(std::string_view answer, bool toCarriageReturn) {
  size_t hp = answer.find("HP");
  if (hp == std::string_view::npos) return {};
  std::string model;
  size_t from = hp + 2;
  size_t end = answer.size() >= 2 ? answer.size() - 2 : 0;
  if (end > from) model = std::string(answer.substr(from, end - from));
  if (toCarriageReturn) {
    size_t p = answer.find('P');
    size_t cr = answer.find('\r');
    if (p != std::string_view::npos && cr != std::string_view::npos)
      model = cr > p ? std::string(answer.substr(p + 1, cr - p - 1)) : std::string();
  }
  return model;
}

CHpibSupply::CHpibSupply(const THpibModel& model, ErrorMessageCallback callback, const void* owner)
    : CBasePowerSupply(callback, owner), model_(model) {
  SetChannelCount(model.channels);
}

CHpibSupply::~CHpibSupply() { ShutdownModel(model_.className, "SRQ 0"); }

CHp662xa::CHp662xa(ErrorMessageCallback callback, const void* owner) : CHpibSupply(kHp662xaModel, callback, owner) {}
CHp662xa::~CHp662xa() = default;
CHp663xa::CHp663xa(ErrorMessageCallback callback, const void* owner) : CHpibSupply(kHp663xaModel, callback, owner) {}
CHp663xa::~CHp663xa() = default;

std::string CHpibSupply::Line(const char* header, const std::string& value) const {
  if (model_.channelInCommands) return std::string(header) + " " + std::to_string(Channel()) + "," + value;
  return std::string(header) + " " + value;
}

std::string CHpibSupply::QueryLine(const char* header) const {
  if (model_.channelInCommands) return std::string(header) + " " + std::to_string(Channel());
  return header;
}

bool CHpibSupply::ChannelValid(const char* method) {
  if (!model_.channelInCommands || (Channel() >= 1 && Channel() <= ChannelCount())) return true;
  ReportError(2, "Invalid channel in method %s.", method);
  return false;
}

// ---------------------------------------------------------------------------
// Bus exchanges

int CHpibSupply::SendReceive(const char* command, char* answer, int* length) {
  std::lock_guard<plat::CriticalSection> guard(BusLock());
  SetMessageAvailable(false);
  CBusBroker* bus = Bus();
  if (!bus) return ReportError(1, "Invalid pointer in method SendReceive.");
  if (!answer || !length || *length < 1) return ReportError(2, "Invalid argument in method SendReceive.");
  int result = bus->Send(command ? command : "", 0);
  if (result != 0) return result;
  const uint64_t deadline = plat::GetTickCount64() + TimeoutMilliseconds();
  while (!MessageAvailable() && !Stopping()) {
    if (plat::GetTickCount64() >= deadline) break;
    bool answer = false;
    // A failing serial poll ends the query with the bus server's code.
    if ((result = PollForAnswer(&answer)) != 0) return result;
    if (answer) SetMessageAvailable(true);
    else plat::Sleep(10);
  }
  if (!MessageAvailable()) {
    if (OnStatusThread()) return 6;
    return ReportError(6, "Timeout during wait for message available in method SendReceive.");
  }
  return bus->Receive(answer, length);
}

int CHpibSupply::GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                                   char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  {
    std::lock_guard<plat::CriticalSection> guard(BusLock());
    driverframe::CopyText(manufacturer, manufacturerSize, "Hewlett-Packard");
    CBusBroker* bus = Bus();
    if (!bus) return ReportError(1, "Invalid pointer in method GetIdentification.");
    int result = bus->Send("ID?", 0);
    if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
    for (int attempt = 0; attempt < 5; ++attempt) {
      char answer[kAnswerSize] = {};
      int length = sizeof answer - 1;
      if ((result = bus->Receive(answer, &length)) != 0) return ReportError(5, "Error code %d from busbroker", result);
      std::string_view text(answer, static_cast<size_t>(std::clamp(length, 0, kAnswerSize - 1)));
      if (text.find("HP") == std::string_view::npos) continue;
      driverframe::CopyText(manufacturer, manufacturerSize, "HEWLETT-PACKARD");
      driverframe::CopyText(model, modelSize, HpibModelOf(text, true));
      break;
    }
  }
  if (serialNumber && serialNumberSize > 1) driverframe::CopyText(serialNumber, serialNumberSize, "0");
  if (revision && revisionSize > 0) revision[0] = '\0';
  return CheckError();
}

// ---------------------------------------------------------------------------
// Set-up

int CHpibSupply::Initialize(CBusBroker* bus, const char* id, const char* type) {
  SetIdAndType(id, type);
  for (const TTypeChannels* rule = model_.channelsByType; rule->type; ++rule)
    if (Type() == rule->type) SetChannelCount(rule->channels);
  if (!bus) return ReportError(1, "Invalid pointer in method Initialize.");
  AdoptBus(bus);
  int result = bus->Setting(SETTING_TIMEOUT, 3000);
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  StartSrqHandler();
  result = bus->SetNotifyCallback(&CBasePowerSupply::OnBusNotify, reinterpret_cast<uintptr_t>(this));
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  if (model_.afterNotify)
    if (int sent = Command(model_.afterNotify)) return sent;
  return Reset();
}

int CHpibSupply::Reset() {
  auto run = [this](const char* line) { return std::strcmp(line, "DevClear") == 0 ? DeviceClear() : Command(line); };
  for (const char* const* line = model_.resetHead; *line; ++line)
    if (int result = run(*line)) return result;
  for (int channel = 1; channel <= ChannelCount(); ++channel)
    for (const char* const* line = model_.resetPerChannel; *line; ++line)
      if (int result = CommandF(*line, channel)) return result;
  for (const char* const* line = model_.resetTail; *line; ++line)
    if (int result = run(*line)) return result;
  InvalidateCachedState();
  resetDone_.store(true);
  return CheckError();
}

// ---------------------------------------------------------------------------
// Operations

int CHpibSupply::QueryNumber(const std::string& command, double* value, const char* method) {
  char answer[kAnswerSize] = {};
  if (int result = Query(command.c_str(), answer)) return result;
  if (!value) return 0;
  double parsed = 0;
  if (ScanAnswer(answer, "%lf", &parsed) != 1)
    return ReportError(3, "Invalid response from instrument in method %s.", method);
  *value = parsed;
  return 0;
}

int CHpibSupply::MeasureCurrent(double* current) {
  if (!ChannelValid("MeasureCurrent")) return 2;
  if (int result = QueryNumber(QueryLine("IOUT?"), current, "MeasureCurrent")) return result;
  return CheckError();
}

int CHpibSupply::MeasureVoltage(double* voltage) {
  if (!ChannelValid("MeasureVoltage")) return 2;
  if (int result = QueryNumber(QueryLine("VOUT?"), voltage, "MeasureVoltage")) return result;
  return CheckError();
}

int CHpibSupply::MeasurePower(double* power) {
  if (!ChannelValid("MeasurePower")) return 2;
  double current = 0, voltage = 0;
  if (int result = QueryNumber(QueryLine("IOUT?"), power ? &current : nullptr, "MeasurePower")) return result;
  if (int result = QueryNumber(QueryLine("VOUT?"), power ? &voltage : nullptr, "MeasurePower")) return result;
  if (power) *power = current * voltage;
  return CheckError();
}

int CHpibSupply::ResetProtection() {
  if (!ChannelValid("ResetProtection")) return 2;
  int result = model_.channelInCommands ? CommandF(model_.resetProtection, Channel(), Channel())
                                        : Command(model_.resetProtection);
  if (result) return result;
  return CheckError();
}

// The protection delay as the model takes it; the record keeps what was sent.
int CHpibSupply::SendDelay(double delay) {
  ChannelSettings& ch = Current();
  if (model_.delayInTicks) {
    const double kept = std::min(delay, kLongestDelay);
    if (!Needs(kept, ch.protectionDelay)) return 0;
    // The integer part of the count; the allowance keeps 0.1 s from becoming
    // 24 steps through the rounding of the division.
    const int steps = static_cast<int>(std::floor(kept / kDelayStep + 1e-9));
    if (int result = Command(Line("DLY", std::to_string(steps)).c_str())) return result;
    ch.protectionDelay = kept;
    return 0;
  }
  if (!Needs(delay, ch.protectionDelay)) return 0;
  if (int result = Command(Line("DLY", Number(delay)).c_str())) return result;
  ch.protectionDelay = delay;
  return 0;
}

int CHpibSupply::SetCurrentLimit(double limit, double delay, int protectionState) {
  if (!ChannelValid("SetCurrentLimit")) return 2;
  ChannelSettings& ch = Current();
  if (Needs(limit, ch.currentLimit)) {
    if (int result = Command(Line("ISET", Number(limit)).c_str())) return result;
    ch.currentLimit = limit;
    if (model_.readBacks) {
      double voltage = 0;
      if (int result = QueryNumber(QueryLine("VSET?"), &voltage, "SetCurrentLimit")) return result;
      ch.voltage = voltage;
    }
  }
  if (delay >= 0)
    if (int result = SendDelay(delay)) return result;
  if (protectionState != 0) {
    if (protectionState != 1 && protectionState != 2) return ReportError(2, "%s", model_.protectionStateText);
    if (Needs(protectionState, ch.protectionState)) {
      if (int result = Command(Line("OCP", protectionState == 1 ? "1" : "0").c_str())) return result;
      ch.protectionState = protectionState;
    }
  }
  return CheckError();
}

int CHpibSupply::SetOutput(int state) {
  if (!ChannelValid("SetOutput")) return 2;
  if (state != 1 && state != 2) return ReportError(2, "%s", model_.outputStateText);
  ChannelSettings& ch = Current();
  if (Needs(state, ch.outputState)) {
    if (int result = Command(Line("OUT", state == 1 ? "1" : "0").c_str())) return result;
    ch.outputState = state;
  }
  return CheckError();
}

int CHpibSupply::SetVoltage(double voltage, double overVoltage) {
  if (!ChannelValid("SetVoltage")) return 2;
  ChannelSettings& ch = Current();
  if (overVoltage != 0 && Needs(overVoltage, ch.overVoltage)) {
    if (int result = Command(Line("OVSET", Number(overVoltage)).c_str())) return result;
    ch.overVoltage = overVoltage;
  }
  if (Needs(voltage, ch.voltage)) {
    if (int result = Command(Line("VSET", Number(voltage)).c_str())) return result;
    ch.voltage = voltage;
    if (model_.readBacks) {
      double limit = 0;
      if (int result = QueryNumber(QueryLine("ISET?"), &limit, "SetVoltage")) return result;
      ch.currentLimit = limit;
    }
  }
  return CheckError();
}

int CHpibSupply::SetParameter(int parameter, bool) {
  if (parameter == 19 || parameter == 20 || parameter == 21) return CheckError();
  return ReportError(2, "Invalid parameter in method SetParameter.");
}

int CHpibSupply::SetParameter(int parameter, double value, bool) {
  if (parameter != 15) return ReportError(2, "Invalid parameter in method SetParameter.");
  if (model_.parameterOnChannel1 && Channel() != 1) return ReportError(2, "Invalid channel in method SetParameter");
  if (value >= 0)
    if (int result = SendDelay(value)) return result;
  return CheckError();
}

// ---------------------------------------------------------------------------
// Status thread

bool CHpibSupply::StatusNumber(const std::string& command, int* number) {
  char answer[kStatusAnswerSize] = {};
  int length = sizeof answer - 1;
  // Only whether the answer reads counts.
  SendReceive(command.c_str(), answer, &length);
  answer[std::clamp(length, 0, kStatusAnswerSize - 1)] = '\0';
  return ScanAnswer(answer, "%d", number) == 1;
}

void CHpibSupply::DecodeStatus(uint8_t status) {
  int number = 0;
  if ((status & 0x20) && StatusNumber("ERR?", &number)) {
    bool silent = false;
    for (const int* n = model_.silentErrors; *n >= 0; ++n) silent = silent || *n == number;
    if (!silent) {
      const char* text = "Unknown error.";
      for (const TNumberText* e = model_.errors; e->text; ++e)
        if (e->number == number) text = e->text;
      ReportAsyncError(4, "%s", text);
    }
  }
  auto reportFaults = [this](int faults, int channel) {
    for (const TNumberText* f = model_.faults; f->text; ++f)
      if (faults & (1 << f->number)) {
        if (model_.faultPerChannel) {
          ReportAsyncError(4, f->text, channel);  // the table's own texts, with the channel
        } else {
          ReportAsyncError(4, "%s", f->text);
        }
      }
  };
  if (model_.faultPerChannel) {
    for (int channel = 1; channel <= 4; ++channel)
      if ((status & (1 << (channel - 1))) && StatusNumber("FAULT? " + std::to_string(channel), &number))
        reportFaults(number, channel);
  } else if ((status & 0x01) && StatusNumber("FAULT?", &number)) {
    reportFaults(number, 1);
  }
}

}  // namespace voltsource
