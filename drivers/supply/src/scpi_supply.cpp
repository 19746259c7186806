/*
 * Drives several SCPI supplies through one shared skeleton whose differences lie in a model row:
 * language, reset sequence and status tables. Initialize settles the command language, registers
 * for notifications and runs Reset, which plays the row's sequence and then a model-specific step.
 * Setters ask Needs whether a value has to go out and record it after the command succeeds, so the
 * records follow the supply. DecodeStatus turns status bytes into asynchronous reports by matching
 * register bits against the row's tables. Derived classes reuse the helpers that name channel 1 or
 * take a channel number.
 */
#include "scpi_supply.h"

#include <benchplat/clock.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace voltsource {
namespace {

// --- Status bits. Each mask of the reset sequences below enables exactly the
// questionable and operation bits that the model's table names, so every
// condition in a table can reach the status thread and nothing is enabled that
// would decode to nothing.

constexpr TStatusBit kE3632aQuestionable[] = {
    {0x10, "Over temperature condition. The fan has a fault condition."},
    {0x200, "The overvoltage protection circuit has tripped."},
    {0x400, "The overcurrent protection circuit has tripped."},
    {0, nullptr},
};
constexpr TStatusBit kE3632aOperation[] = {
    {0x400, "Constant current mode."},
    {0, nullptr},
};

constexpr TStatusBit kHp66xxxQuestionable[] = {
    {0x1, "Over voltage protection tripped."},
    {0x2, "Over current protection tripped."},
    {0x10, "Over temperature condition."},
    {0x200, "Remote inhibit state."},
    {0x400, "Output unregulated."},
    {0, nullptr},
};
constexpr TStatusBit kHp66xxxOperation[] = {
    {0x400, "Constant current mode."},
    {0, nullptr},
};

// These masks add up to 17943, the value enabled in kHp663xbReset: 1 + 2 + 4 + 16 + 512 + 1024 +
// 16384. A row added here reports nothing until its bit is in that command as well.
constexpr TStatusBit kHp663xbQuestionable[] = {
    {0x1, "Over voltage protection tripped."},
    {0x2, "Over current protection tripped."},
    {0x4, "The fuse is blown."},
    {0x10, "Over temperature condition."},
    {0x200, "Remote inhibit state."},
    {0x400, "Output unregulated."},
    {0x4000, "Measurement range overload."},
    {0, nullptr},
};
// 0x400 and 0x800 add up to the 3072 of the reset sequence.
constexpr TStatusBit kHp663xbOperation[] = {
    {0x400, "Constant current mode."},
    {0x800, "Negative constant current mode."},
    {0, nullptr},
};

// The sum is 26419, as enabled in kHp66309xReset. Both channels share this one register, so the
// channel is told apart by the bit: 0x2 and 0x400 belong to channel 1, 0x2000 and 0x100 to channel
// 2.
constexpr TStatusBit kHp66309xQuestionable[] = {
    {0x1, "Over voltage protection tripped."},
    {0x2, "Over current protection tripped on channel 1."},
    {0x10, "Over temperature condition."},
    {0x20, "Open sense lead detected."},
    {0x100, "Output unregulated on channel 2."},
    {0x200, "Remote inhibit state."},
    {0x400, "Output unregulated on channel 1."},
    {0x2000, "Over current protection tripped on channel 2."},
    {0x4000, "Measurement range overload."},
    {0, nullptr},
};
// 0x400, 0x800 and 0x1000 add up to 7168, the operation mask of the reset sequence.
constexpr TStatusBit kHp66309xOperation[] = {
    {0x400, "Constant current mode on channel 1."},
    {0x800, "Negative constant current mode on channel 1."},
    {0x1000, "Constant current mode on channel 2."},
    {0, nullptr},
};

// --- Reset sequences. *SRE enables MAV (0x10) on every model: the queries
// wait for it.

constexpr const char* kE3632aReset[] = {
    "DevClear", "*CLS;*RST", "*ESE 60", "STAT:QUES:PTR 1552;ENAB 1552", "*SRE 120", nullptr,
};
// "DevClear" is a marker that CScpiSupply::Reset turns into a device clear; the other entries are
// sent as they stand, up to the null. In a line such as "STAT:OPER:PTR 1024;ENAB 1024" the second
// unit continues below STAT:OPER, so it must not be split off. *SRE 184 is 0xB8: operation 0x80,
// event status 0x20, MAV 0x10 and questionable 0x08.
constexpr const char* kHp66xxxReset[] = {
    "DevClear",        "*CLS;*RST", "*ESE 60", "STAT:OPER:PTR 1024;ENAB 1024", "STAT:QUES:PTR 19;ENAB 19",
    "*SRE 184",        nullptr,
};
constexpr const char* kHp663xbReset[] = {
    "DevClear", "*CLS;*RST", "*ESE 60", "STAT:OPER:PTR 3072;ENAB 3072", "STAT:QUES:PTR 17943;ENAB 17943",
    "*SRE 184", nullptr,
};
// *ESE 61 is the 60 of the other models plus bit 0x01, operation complete. DecodeStatus masks the
// register with 0x3C, so that bit alone does not start a reading of the error queue.
constexpr const char* kHp66309xReset[] = {
    "DevClear", "*CLS;*RST", "*ESE 61", "STAT:OPER:PTR 7168;ENAB 7168", "STAT:QUES:PTR 26419;ENAB 26419",
    "*SRE 184", nullptr,
};

// The two null entries mean that this model has no language to choose, and Initialize then skips
// the language query.
const TScpiModel kE3632aModel{"CE3632a", nullptr, nullptr, kE3632aReset, kE3632aQuestionable, kE3632aOperation, 1};
const TScpiModel kHp66xxxModel{"CHp66xxx",          "TMSL", "SYST:LANG TMSL", kHp66xxxReset, kHp66xxxQuestionable,
                               kHp66xxxOperation, 1};
// The name "CHp66xxx" is shared by the three rows of that branch, so it does not tell which
// derived class is being shut down.
const TScpiModel kHp663xbModel{"CHp66xxx",          "SCPI", "SYST:LANG SCPI", kHp663xbReset, kHp663xbQuestionable,
                               kHp663xbOperation, 1};
const TScpiModel kHp66309xModel{"CHp66xxx",          "SCPI", "SYST:LANG SCPI", kHp66309xReset, kHp66309xQuestionable,
                                kHp66309xOperation, 2};


}  // namespace

// ---------------------------------------------------------------------------
// CScpiSupply

CScpiSupply::CScpiSupply(const TScpiModel& model, ErrorMessageCallback callback, const void* owner)
    : CBasePowerSupply(callback, owner), model_(model) {
  // The model is held by reference, so a row passed in must outlive the object; the rows above
  // have static storage.
  SetChannelCount(model.channels);
}

// Called from the destructors of the concrete classes, so the first call comes while the most
// derived part still exists. A CHp66309x reaches it from three destructors in turn, which means
// ShutdownModel has to accept repeated calls.
void CScpiSupply::Shutdown() { ShutdownModel(model_.className, "*SRE 0"); }

int CScpiSupply::Initialize(CBusBroker* bus, const char* id, const char* type) {
  if (!bus) {
    SetIdAndType(id, type);
    return ReportError(1, "Invalid pointer in method Initialize.");
  }
  AdoptBus(bus);
  SetIdAndType(id, type);
  // This talks to the bus object directly instead of through Query: queries wait for MAV, which
  // only the *SRE line of Reset enables. The language comes first because the reset sequence is
  // written in it.
  if (model_.language) {
    char answer[kAnswerSize] = {};
    int length = sizeof answer;
    int result = bus->SendReceive("SYST:LANG?", answer, &length);
    if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
    // A substring test, so text around the name does not matter. The switch is sent only when the
    // supply reports another language.
    if (!std::strstr(answer, model_.language)) {
      result = bus->Send(model_.languageCommand, 0);
      if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
    }
  }
  // Handler first, callback second, Reset last: service requests enabled by the reset sequence
  // then find a receiver in place.
  StartSrqHandler();
  int result = bus->SetNotifyCallback(&CBasePowerSupply::OnBusNotify, reinterpret_cast<uintptr_t>(this));
  if (result != 0) return ReportError(5, "Error code %d from busbroker", result);
  return Reset();
}

int CScpiSupply::Reset() {
  for (const char* const* step = model_.resetSequence; *step; ++step) {
    // The marker is compared by content, and a step that fails ends Reset with its code, leaving
    // the later steps unsent.
    int result = std::strcmp(*step, "DevClear") == 0 ? DeviceClear() : Command(*step);
    if (result != 0) return result;
  }
  // Runs after the sequence because the step of CHp66309x sends a query, which needs MAV enabled.
  // The cached state is dropped and resetDone_ set only when this has succeeded too.
  if (int result = AfterResetSequence()) return result;
  InvalidateCachedState();
  resetDone_.store(true);
  return CheckError();
}

int CScpiSupply::GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                                   char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  return IdnIdentification(manufacturer, manufacturerSize, model, modelSize, serialNumber, serialNumberSize, revision,
                           revisionSize);
}

int CScpiSupply::SetParameter(int parameter, bool) {
  // These three are accepted without effect, so a caller can set them without knowing the model.
  if (parameter == 19 || parameter == 20 || parameter == 21) return CheckError();
  return ReportError(2, "Invalid parameter in method SetParameter.");
}

int CScpiSupply::ParseNumber(const char* answer, double* value, const char* method) {
  // A null pointer counts as success without looking at the answer. Otherwise the target is
  // written only after a number was read, so a failed call leaves the caller's value alone.
  if (!value) return 0;
  double parsed = 0;
  if (ScanAnswer(answer, "%lf", &parsed) != 1)
    return ReportError(3, "Invalid response from instrument in method %s.", method);
  *value = parsed;
  return 0;
}

int CScpiSupply::QueryNumber(const char* command, double* value, const char* method) {
  char answer[kAnswerSize] = {};
  // The query goes out even if value is null. Callers that want no bus traffic for a null pointer
  // have to test it themselves, as MeasureCurrentOn1 does.
  if (int result = Query(command, answer)) return result;
  return ParseNumber(answer, value, method);
}

bool CScpiSupply::StatusQuery(const char* command, char* answer) {
  // The result tells only whether the exchange succeeded; DecodeStatus goes on to check whether
  // the answer can be parsed.
  int length = kStatusAnswerSize;
  answer[0] = '\0';
  return SendReceive(command, answer, &length) == 0;
}

void CScpiSupply::ReportBits(const TStatusBit* table, int bits) {
  // The null text ends the table, not the zero mask. Each set bit gives its own report: 0x11 with
  // the kHp66xxxQuestionable table reports over voltage and then over temperature.
  for (const TStatusBit* bit = table; bit && bit->text; ++bit)
    if (bits & bit->mask) ReportAsyncError(4, "%s", bit->text);
}

void CScpiSupply::DecodeStatus(uint8_t status) {
  char answer[kStatusAnswerSize];
  // A table whose first row has no text is empty, and the register is then not queried at all.
  if ((status & 0x08) && model_.questionable[0].text && StatusQuery("STAT:QUES?", answer)) {
    int bits = 0;
    if (ScanAnswer(answer, "%d", &bits) == 1) ReportBits(model_.questionable, bits);
  }
  if ((status & 0x20) && StatusQuery("*ESR?", answer)) {
    int esr = 0;
    // 0x3C covers query, device, execution and command errors, the bits that *ESE 60 enables. An
    // event value of 32, a command error, therefore starts the loop below, while 1 does not.
    if (ScanAnswer(answer, "%d", &esr) == 1 && (esr & 0x3C)) {
      // The error queue, entry by entry, until it says "no error". Its texts
      // are the instrument's: they are reported as arguments, never as formats.
      while (!Stopping() && StatusQuery("SYST:ERR?", answer)) {
        int number = 0;
        char text[kStatusAnswerSize] = {};
        // Leaves the loop on number 0 and also on an answer that does not have the form number,
        // quoted text. Without the second condition an unreadable answer could keep the status
        // thread querying.
        if (ScanAnswer(answer, "%d,\"%99[^\"]", &number, text) != 2 || number == 0) break;
        ReportAsyncError(4, "%s", text);
      }
    }
  }
  if ((status & 0x80) && model_.operation[0].text && StatusQuery("STAT:OPER?", answer)) {
    int bits = 0;
    if (ScanAnswer(answer, "%d", &bits) == 1) ReportBits(model_.operation, bits);
  }
}

// ---------------------------------------------------------------------------
// CE3632a

CE3632a::CE3632a(ErrorMessageCallback callback, const void* owner) : CScpiSupply(kE3632aModel, callback, owner) {}
// The destructor shuts down itself, before the base part goes away.
CE3632a::~CE3632a() { Shutdown(); }

int CE3632a::MeasureCurrent(double* current) {
  if (int result = QueryNumber("MEAS:CURR?", current, "MeasureCurrent")) return result;
  return CheckError();
}

int CE3632a::MeasureVoltage(double* voltage) {
  if (int result = QueryNumber("MEAS:VOLT?", voltage, "MeasureVoltage")) return result;
  return CheckError();
}

int CE3632a::MeasurePower(double* power) {
  double current = 0, voltage = 0;
  // Without a target the two queries are still sent but their answers are not parsed. The product
  // is written only when both measurements have succeeded.
  if (int result = QueryNumber("MEAS:CURR?", power ? &current : nullptr, "MeasurePower")) return result;
  if (int result = QueryNumber("MEAS:VOLT?", power ? &voltage : nullptr, "MeasurePower")) return result;
  if (power) *power = current * voltage;
  return CheckError();
}

int CE3632a::ResetProtection() {
  // The protection is switched off before the trip is cleared. The record is reset between the two
  // commands, so it is right even if the clear fails.
  if (int result = Command("VOLT:PROT:STAT OFF")) return result;
  // The over-voltage protection is off from here on: the record forgets its
  // level, so the next SetVoltage with a level switches it on again even
  // with state tracking on.
  Current().overVoltage = 0;
  if (int result = Command("VOLT:PROT:CLE")) return result;
  return CheckError();
}

int CE3632a::SetCurrentLimit(double limit, double delay, int protectionState) {
  ChannelSettings& ch = Current();
  if (Needs(limit, ch.currentLimit)) {
    // The range command goes before the current so that the limit is set in the range that stays
    // in use. The voltage is read back afterwards and recorded, since SetVoltage compares its next
    // request with that record.
    if (int result = Command("VOLT:RANG LOW")) return result;
    if (int result = CommandF("CURR %f", limit)) return result;
    ch.currentLimit = limit;
    char answer[kAnswerSize] = {};
    if (int result = Query("VOLT?", answer)) return result;
    double voltage = 0;
    if (ScanAnswer(answer, "%lf", &voltage) != 1)
      return ReportError(3, "Invalid response from instrument in method SetCurrentLimit.");
    ch.voltage = voltage;
  }
  // A negative delay is stored as 0 here, not ignored. Delay and protection state are only
  // recorded; no command is sent for them.
  ch.protectionDelay = delay >= 0 ? delay : 0;
  if (protectionState != 0) ch.protectionState = protectionState;
  char answer[kAnswerSize] = {};
  // The measured value is dropped. Waiting for an answer holds the call until the supply has
  // replied after the commands above; SetVoltage ends the same way.
  if (int result = Query("MEAS:CURR?", answer)) return result;
  return CheckError();
}

int CE3632a::SetOutput(int state) {
  if (state != 1 && state != 2) return ReportError(2, "Invalid output state in method SetOutput");
  ChannelSettings& ch = Current();
  if (Needs(state, ch.outputState)) {
    if (int result = Command(state == 1 ? "OUTP ON" : "OUTP OFF")) return result;
    ch.outputState = state;
  }
  return CheckError();
}

int CE3632a::SetParameter(int parameter, int, bool) {
  // The parameter is accepted without effect, so that code written for a model with a filter count
  // does not fail here.
  if (parameter == 12) return CheckError();
  return ReportError(2, "Invalid parameter in method SetParameter.");
}

int CE3632a::SetParameter(int parameter, double value, bool) {
  ChannelSettings& ch = Current();
  switch (parameter) {
    case 8:
      // The requested level is stored even if the command then fails; triggerLevelSent changes
      // only on success, so the next call still sees a difference. The unnamed last argument has
      // no influence: the value is sent at once.
      ch.triggerLevel = value;
      if (Needs(value, ch.triggerLevelSent)) {
        if (int result = CommandF("CURR:TRIG %f", value)) return result;
        ch.triggerLevelSent = value;
      }
      return CheckError();
    // Accepted but not stored or sent, as this model has no command for them here.
    case 9:
    case 10:
    case 11:
    case 13:
    case 15:
      return CheckError();
    default:
      return ReportError(2, "Invalid parameter in method SetParameter.");
  }
}

int CE3632a::SetVoltage(double voltage, double overVoltage) {
  ChannelSettings& ch = Current();
  // A level of 0 leaves the protection as it is. A level of 12 is sent as 12.500000, half a volt
  // above the request, while the record keeps 12 so that it compares with the next request. The
  // protection goes out ahead of the voltage.
  if (overVoltage != 0 && Needs(overVoltage, ch.overVoltage)) {
    if (int result = CommandF("VOLT:PROT %f", overVoltage + 0.5)) return result;
    if (int result = Command("VOLT:PROT:STAT ON")) return result;
    ch.overVoltage = overVoltage;
  }
  if (Needs(voltage, ch.voltage)) {
    if (int result = CommandF("VOLT %f", voltage)) return result;
    // The old voltage has to be saved before the record is overwritten, because the pause depends
    // on the direction. Going from 10 to 5 waits 500 ms, from 5 to 10 it waits 100 ms.
    const double before = ch.voltage;
    ch.voltage = voltage;
    // The output settles more slowly downwards.
    plat::Sleep(voltage < before ? 500 : 100);
  }
  char answer[kAnswerSize] = {};
  if (int result = Query("MEAS:CURR?", answer)) return result;
  return CheckError();
}

int CE3632a::SetCurrentMeasurementRange(double current) {
  ChannelSettings& ch = Current();
  if (Needs(current, ch.measurementRange)) {
    if (int result = Command("VOLT:RANG LOW")) return result;
    ch.measurementRange = current;
  }
  char answer[kAnswerSize] = {};
  if (int result = Query("MEAS:CURR?", answer)) return result;
  return CheckError();
}

// ---------------------------------------------------------------------------
// CHp66xxx

CHp66xxx::CHp66xxx(ErrorMessageCallback callback, const void* owner) : CScpiSupply(kHp66xxxModel, callback, owner) {}
// Lets a derived class pass its own model row while it keeps the methods of this one.
CHp66xxx::CHp66xxx(const TScpiModel& model, ErrorMessageCallback callback, const void* owner)
    : CScpiSupply(model, callback, owner) {}
CHp66xxx::~CHp66xxx() { Shutdown(); }

int CHp66xxx::MeasureCurrentOn1(double* current) {
  // A null pointer sends nothing here, unlike MeasurePowerOn, which runs both queries regardless.
  if (current)
    if (int result = QueryNumber("MEAS:CURR?", current, "MeasureCurrent")) return result;
  return CheckError();
}

int CHp66xxx::MeasurePowerOn(int channel, double* power) {
  double current = 0, voltage = 0;
  // Any channel other than 2 is measured as channel 1, so callers have to check the channel first.
  const char* currentQuery = channel == 2 ? "MEAS:CURR2?" : "MEAS:CURR?";
  const char* voltageQuery = channel == 2 ? "MEAS:VOLT2?" : "MEAS:VOLT?";
  if (int result = QueryNumber(currentQuery, power ? &current : nullptr, "MeasurePower")) return result;
  if (int result = QueryNumber(voltageQuery, power ? &voltage : nullptr, "MeasurePower")) return result;
  if (power) *power = current * voltage;
  return CheckError();
}

int CHp66xxx::SetCurrentLimitOn1(double limit, double delay, int protectionState) {
  // Record(1), not Current(): the commands below address channel 1, so the record must too,
  // whichever channel is selected.
  ChannelSettings& ch = Record(1);
  if (Needs(limit, ch.currentLimit)) {
    if (int result = CommandF("CURR %f", limit)) return result;
    ch.currentLimit = limit;
  }
  // A negative delay means no change. The delay is sent because this supply times the protection
  // itself.
  if (delay >= 0 && Needs(delay, ch.protectionDelay)) {
    if (int result = CommandF("OUTP:PROT:DEL %f", delay)) return result;
    ch.protectionDelay = delay;
  }
  // An unknown state is refused once the limit and the delay are out.
  if (protectionState != 0 && protectionState != 1 && protectionState != 2)
    return ReportError(2, "Invalid current protection state in method SetCurrentLimit");
  // State 1 switches the current protection on, 2 switches it off, and 0 leaves it as it was.
  if (protectionState != 0 && Needs(protectionState, ch.protectionState)) {
    if (int result = Command(protectionState == 1 ? "CURR:PROT:STAT ON" : "CURR:PROT:STAT OFF")) return result;
    ch.protectionState = protectionState;
  }
  return CheckError();
}

int CHp66xxx::SetOutputOn(int channel, int state) {
  if (state != 1 && state != 2) return ReportError(2, "Invalid output state in method SetOutput");
  ChannelSettings& ch = Record(channel);
  // 1 is on and 2 is off. The record belongs to the channel passed in, so switching channel 2 does
  // not make a later command for channel 1 look redundant.
  if (Needs(state, ch.outputState)) {
    const char* command =
        channel == 2 ? (state == 1 ? "OUTP2 ON" : "OUTP2 OFF") : (state == 1 ? "OUTP ON" : "OUTP OFF");
    if (int result = Command(command)) return result;
    ch.outputState = state;
  }
  return CheckError();
}

int CHp66xxx::SetProtectionDelayOn1(double value) {
  ChannelSettings& ch = Record(1);
  // Shares its record with SetCurrentLimitOn1, so a delay set through either one is known to the
  // other. A negative value is ignored without an error.
  if (value >= 0 && Needs(value, ch.protectionDelay)) {
    if (int result = CommandF("OUTP:PROT:DEL %f", value)) return result;
    ch.protectionDelay = value;
  }
  return CheckError();
}

int CHp66xxx::SetVoltageOn1(double voltage, double overVoltage) {
  ChannelSettings& ch = Record(1);
  // The same half-volt margin as in CE3632a::SetVoltage: a request of 5 goes out as 5.500000 and
  // is recorded as 5. Zero sends no protection level.
  if (overVoltage != 0 && Needs(overVoltage, ch.overVoltage)) {
    if (int result = CommandF("VOLT:PROT %f", overVoltage + 0.5)) return result;
    ch.overVoltage = overVoltage;
  }
  if (Needs(voltage, ch.voltage)) {
    if (int result = CommandF("VOLT %f", voltage)) return result;
    ch.voltage = voltage;
  }
  return CheckError();
}

int CHp66xxx::MeasureCurrent(double* current) { return MeasureCurrentOn1(current); }
int CHp66xxx::MeasurePower(double* power) { return MeasurePowerOn(1, power); }

int CHp66xxx::MeasureVoltage(double* voltage) {
  if (int result = QueryNumber("MEAS:VOLT?", voltage, "MeasureVoltage")) return result;
  return CheckError();
}

int CHp66xxx::ResetProtection() {
  // Sent every time: a trip can come back after any earlier clear.
  if (int result = Command("OUTP:PROT:CLE")) return result;
  // Set only after the supply has taken the clear command.
  protectionCleared_.store(true);
  return CheckError();
}

int CHp66xxx::SetCurrentLimit(double limit, double delay, int protectionState) {
  return SetCurrentLimitOn1(limit, delay, protectionState);
}

int CHp66xxx::SetOutput(int state) { return SetOutputOn(1, state); }

int CHp66xxx::SetParameter(int parameter, double value, bool) {
  // 15, the protection delay, is the one double parameter of this class; it goes out at once,
  // whatever the last argument says.
  if (parameter != 15) return ReportError(2, "Invalid parameter in method SetParameter.");
  return SetProtectionDelayOn1(value);
}

int CHp66xxx::SetVoltage(double voltage, double overVoltage) { return SetVoltageOn1(voltage, overVoltage); }

// ---------------------------------------------------------------------------
// CHp663xb

CHp663xb::CHp663xb(ErrorMessageCallback callback, const void* owner) : CHp66xxx(kHp663xbModel, callback, owner) {}
CHp663xb::CHp663xb(const TScpiModel& model, ErrorMessageCallback callback, const void* owner)
    : CHp66xxx(model, callback, owner) {}
CHp663xb::~CHp663xb() { Shutdown(); }

int CHp663xb::MeasurePeakCurrent(double* high, double* low) {
  // Each pointer is tested by itself, so a caller can ask for one peak without the cost of the
  // other query. If the minimum fails, the maximum has already been written.
  if (high)
    if (int result = QueryNumber("MEAS:CURR:MAX?", high, "MeasurePeakCurrent")) return result;
  if (low)
    if (int result = QueryNumber("MEAS:CURR:MIN?", low, "MeasurePeakCurrent")) return result;
  return CheckError();
}

int CHp663xb::SetParameter(int parameter, int value, bool) {
  if (parameter != 16) return ReportError(2, "Invalid EIfcPowerSupplyConstants parameter in method SetParameter.");
  // For parameter 16 the value 17 selects HIGH and 18 selects LOW; anything else is refused before
  // sending. No record is kept, so the command goes out on each call.
  const char* command = value == 17 ? "OUTP:TYPE HIGH" : value == 18 ? "OUTP:TYPE LOW" : nullptr;
  if (!command) return ReportError(2, "Invalid integer parameter in method SetParameter.");
  if (int result = Command(command)) return result;
  return CheckError();
}

int CHp663xb::SwitchPolarity(int polarity) {
  if (polarity != 5 && polarity != 6) return ReportError(2, "Invalid polarity state in method SwitchPolarity");
  ChannelSettings& ch = Current();
  // 5 is the normal polarity and 6 the reversed one. The range test above keeps other values out
  // of the record.
  if (Needs(polarity, ch.polarity)) {
    if (int result = Command(polarity == 5 ? "OUTP:REL:POL NORM" : "OUTP:REL:POL REV")) return result;
    ch.polarity = polarity;
  }
  return CheckError();
}

int CHp663xb::SetCurrentMeasurementRange(double current) {
  if (Needs(current, rangeSetting_)) {
    // The limit is exclusive: 0.02 still selects MIN, 0.021 selects MAX. rangeSetting_ keeps the
    // requested current and not the range, and it changes only after the command succeeded.
    if (int result = Command(current > 0.02 ? "SENS:CURR:RANG MAX" : "SENS:CURR:RANG MIN")) return result;
    rangeSetting_ = current;
  }
  return CheckError();
}

// ---------------------------------------------------------------------------
// CHp66309x

CHp66309x::CHp66309x(ErrorMessageCallback callback, const void* owner) : CHp663xb(kHp66309xModel, callback, owner) {}
CHp66309x::~CHp66309x() { Shutdown(); }

int CHp66309x::AfterResetSequence() {
  char answer[kStatusAnswerSize] = {};
  // The firmware revision decides whether a command can be sent, so it is read on each Reset,
  // after the sequence has enabled the MAV that Query waits for.
  if (int result = Query("*IDN?", answer, sizeof answer)) return result;
  const char* mark = std::strstr(answer, ",A.");
  if (!mark)
    return ReportError(5, "Unable to find \",A.\" in response string \"%s\" from instrument.", answer);
  // Six zeroed bytes with at most five copied keep the text terminated. An answer with ",A.02.04"
  // yields "02.04", and the cut stops anything that follows from reaching the parser.
  char digits[6] = {};
  std::strncpy(digits, mark + 3, 5);
  double revision = 0;
  if (ScanAnswer(digits, "%lf", &revision) != 1)
    return ReportError(3, "Invalid response from instrument in method Reset.");
  revision_ = revision;
  // 02.04 reads as 2.04 and passes, 02.03 does not. NONE removes the coupling of the outputs,
  // which fits SetOutputOn, where each channel is switched by itself.
  if (revision >= 2.04)
    if (int result = Command("INST:COUP:OUTP:STAT NONE")) return result;
  return 0;
}

int CHp66309x::MeasureCurrent(double* current) {
  switch (Channel()) {
    case 1:
      return MeasureCurrentOn1(current);
    // A null pointer is accepted without a query, as on channel 1.
    case 2:
      if (current)
        if (int result = QueryNumber("MEAS:CURR2?", current, "MeasureCurrent")) return result;
      return CheckError();
    default:
      return ReportError(2, "Invalid channel in method MeasureCurrent");
  }
}

int CHp66309x::MeasurePower(double* power) {
  // The channel is checked here because MeasurePowerOn would treat an unknown number as channel 1.
  if (Channel() != 1 && Channel() != 2) return ReportError(2, "Invalid channel in method MeasurePower");
  return MeasurePowerOn(Channel(), power);
}

int CHp66309x::MeasureVoltage(double* voltage) {
  if (Channel() != 1 && Channel() != 2) return ReportError(2, "Invalid channel in method MeasureVoltage");
  if (int result = QueryNumber(Channel() == 2 ? "MEAS:VOLT2?" : "MEAS:VOLT?", voltage, "MeasureVoltage"))
    return result;
  return CheckError();
}

int CHp66309x::MeasurePeakCurrent(double* high, double* low) {
  // The trigger slope goes out before the channel is looked at.
  if (high) {
    // peakSlope_ holds 1 for the positive slope and 2 for the negative one. With state tracking
    // on, repeated high measurements send the slope once; it goes out again after a low
    // measurement has changed it.
    if (!StateTracking() || peakSlope_ != 1) {
      if (int result = Command("TRIG:SEQ2:SLOP:CURR POS")) return result;
      peakSlope_ = 1;
    }
  } else if (low) {
    if (!StateTracking() || peakSlope_ != 2) {
      if (int result = Command("TRIG:SEQ2:SLOP:CURR NEG")) return result;
      peakSlope_ = 2;
    }
  } else {
    // With both pointers null there is nothing to measure, and the channel is not checked.
    return CheckError();
  }
  switch (Channel()) {
    case 1:
      // One slope per measurement: with both pointers only the high value.
      return high ? CHp663xb::MeasurePeakCurrent(high, nullptr) : CHp663xb::MeasurePeakCurrent(nullptr, low);
    case 2:
      return ReportError(1, "Method MeasurePeakCurrent is not implemented for this channel.");
    default:
      return ReportError(2, "Invalid channel in method MeasurePeakCurrent");
  }
}

int CHp66309x::SetCurrentLimit(double limit, double delay, int protectionState) {
  switch (Channel()) {
    case 1:
      return SetCurrentLimitOn1(limit, delay, protectionState);
    // Channel 2 takes the limit alone; delay and protection state are not used and give no error.
    case 2: {
      ChannelSettings& ch = Record(2);
      if (Needs(limit, ch.currentLimit)) {
        if (int result = CommandF("CURR2 %f", limit)) return result;
        ch.currentLimit = limit;
      }
      return CheckError();
    }
    default:
      return ReportError(2, "Invalid channel in method SetCurrentLimit");
  }
}

int CHp66309x::SetOutput(int state) {
  // Checked before the state, so on an invalid channel the caller is told about the channel even
  // if the state is wrong too.
  if (Channel() != 1 && Channel() != 2) return ReportError(2, "Invalid channel in method SetOutput");
  return SetOutputOn(Channel(), state);
}

int CHp66309x::SetParameter(int parameter, double value, bool) {
  if (parameter != 15) return ReportError(2, "Invalid parameter in method SetParameter.");
  switch (Channel()) {
    case 1:
      return SetProtectionDelayOn1(value);
    case 2:
      return ReportError(1, "Method SetParameter is not implemented for this channel.");
    default:
      return ReportError(2, "Invalid channel in method SetParameter");
  }
}

int CHp66309x::SetVoltage(double voltage, double overVoltage) {
  switch (Channel()) {
    case 1:
      return SetVoltageOn1(voltage, overVoltage);
    // Channel 2 takes the voltage only, and the over-voltage argument is ignored. Its record is
    // separate, so equal voltages on both channels are still sent to each.
    case 2: {
      ChannelSettings& ch = Record(2);
      if (Needs(voltage, ch.voltage)) {
        if (int result = CommandF("VOLT2 %f", voltage)) return result;
        ch.voltage = voltage;
      }
      return CheckError();
    }
    default:
      return ReportError(2, "Invalid channel in method SetVoltage");
  }
}

// Overrides the inherited version so that no relay command goes to this model; the argument is not
// looked at.
int CHp66309x::SwitchPolarity(int) {
  return ReportError(1, "Method SwitchPolarity is not implemented for this instrument.");
}

int CHp66309x::SetCurrentMeasurementRange(double current) {
  switch (Channel()) {
    case 1:
      // The qualified name calls the base version directly. An unqualified call would come back to
      // this method and never end.
      return CHp663xb::SetCurrentMeasurementRange(current);
    case 2:
      return ReportError(1, "Method SetCurrentMeasurementRange is not implemented for this channel.");
    default:
      return ReportError(2, "Invalid channel in method SetCurrentMeasurementRange");
  }
}

}  // namespace voltsource
