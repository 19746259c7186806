// The exports of the WCDMA command library (handsetthreeg.h).
#include "handsetthreeg.h"

#include <strings.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "benchplat/version.h"
#include "dutskeleton/skeleton.h"
#include "threeg_methods.h"
#include "threeg_presets.h"

// Turns the callers' numbers into the phone's text commands, sends them and hands parsed answers
// back through out pointers. Apart from opening and closing a handle, the exports run through
// Call, which finds the CudDutMethods object behind the handle and runs the export's lambda on it;
// that object does the exchange, the parsing and the failure reports. One, GetInts and GetReals
// wrap Call for the plain cases. The argument checks made here sit inside the lambda and come
// before sending, so a bad handle is found before a bad argument. The exports keep no state of
// their own between calls. Several command words serve both writing and reading and differ only in
// the number of arguments, so adding or dropping an argument can change what a command does.
DUTSKELETON_DRIVER_NAME("handsetthreeg")
BENCHDESK_LIBRARY_VERSION("handsetthreeg", 1, 0, 0, 0)

using handsetthreeg::CudDutMethods;
using handsetthreeg::Format;
using handsetthreeg::Refusal;

namespace {

// Has to stay equal to HANDSETTHREEG_BAD_ARGUMENT in the header, because that is the code callers
// see for a failed argument check.
constexpr int kBad = 200;
// Shared by the exports that scale a real to an integer and by the flash read, which converts in
// the other direction from a parsed real.
constexpr const char* kNotFit = "Value does not fit a 32-bit integer";

// `method` is the export's name without "uddut", and the lambdas pass the same name on to Fail,
// Exchange and the reads, so both spellings have to agree when an export is renamed. The full name
// is held in a local string because CallExport takes only a character pointer, which must stay
// valid while the body runs.
template <class Body>
int Call(CudDutInterface* handle, const char* method, Body&& body) {
  const std::string function = std::string("CudDutMethods::") + method;
  return dutskeleton::CallExport<CudDutMethods>(handle, function.c_str(), std::forward<Body>(body));
}

// One command, its answer not read.
int One(CudDutInterface* handle, const char* method, const std::string& command, Refusal refusal = Refusal::None) {
  // The command arrives complete, carriage return included, since callers build it before the
  // handle is looked at; with a null handle it is simply dropped. `refusal` selects which answer
  // texts of the phone count as a refused value, and the default selects none.
  return Call(handle, method, [&](CudDutMethods& m) { return m.Exchange(method, command, refusal); });
}

// Returns a temporary, so the callers take c_str() inside the same expression as the Fail call;
// keeping that pointer for a later statement would leave it dangling.
std::string NotInitialized(const char* pointer) { return std::string(pointer) + " not initialized"; }

// Reads as many values as there are out pointers (each checked first).
template <class Value>
int ReadOuts(CudDutMethods& m, const char* method, const std::string& command,
             std::initializer_list<std::pair<Value*, const char*>> outs, int room = CudDutMethods::kAnswerRoom) {
  // All pointers are checked before the command goes out, so one null pointer among three means
  // that nothing is sent and none of the others is written.
  for (const auto& [out, name] : outs)
    if (!out) return m.Fail(method, kBad, NotInitialized(name).c_str());
  // Room for three values, which is the largest list passed in this file. A list of four would run
  // past the array, so enlarge it before adding such an export.
  Value values[3] = {};
  const int count = static_cast<int>(outs.size());
  int code = 0;
  // The element type picks the parser at compile time. The integer reader takes one more argument
  // ahead of the room, passed as null here, so the two calls are not interchangeable.
  if constexpr (std::is_same_v<Value, int>) code = m.ReadInts(method, command, values, count, nullptr, room);
  else code = m.ReadReals(method, command, values, count, room);
  // Leaving here on failure keeps the caller's variables as they were; they are written only once
  // the whole read has succeeded.
  if (code) return code;
  int i = 0;
  // Values are matched to pointers by position, so the order of the braces in an export is the
  // order of the fields in the phone's answer.
  for (const auto& out : outs) *out.first = values[i++];
  return 0;
}

// With the pair type fixed to int pointers, exports can pass plain nested braces; ReadOuts alone
// could not deduce its type from them. `room` is the size of the answer buffer, raised by a caller
// that expects a longer answer.
int GetInts(CudDutInterface* handle, const char* method, const std::string& command,
            std::initializer_list<std::pair<int*, const char*>> outs, int room = CudDutMethods::kAnswerRoom) {
  return Call(handle, method, [&](CudDutMethods& m) { return ReadOuts(m, method, command, outs, room); });
}

// The counterpart for reals. The values are handed over as parsed, with no scaling at this level.
int GetReals(CudDutInterface* handle, const char* method, const std::string& command,
             std::initializer_list<std::pair<double*, const char*>> outs) {
  return Call(handle, method, [&](CudDutMethods& m) { return ReadOuts(m, method, command, outs); });
}

// "<head>,<v0>,...,<vN-1>" then zeros until `fill` values stand, and the CR.
std::string ValueList(const std::string& head, const int* values, int count, int fill = 0) {
  // `fill` pads but does not cut: with head "RSFC=4", values 7 and 8 and a fill of 12, the command
  // is "RSFC=4,7,8" followed by ten zeros, while a count above the fill sends all the values. With
  // a count of zero `values` is not touched and may be null, which the callers rely on.
  std::string command = head;
  int i = 0;
  for (; i < count; ++i) command += "," + std::to_string(values[i]);
  for (; i < fill; ++i) command += ",0";
  return command + "\r";
}

// The TXAO commands of integers.
int Txao(CudDutInterface* handle, const char* method, int head, const int* values, int count) {
  // `head` becomes the first argument and tells the TXAO tables apart; the three integer exports
  // use 0, 1 and 4, and uddutStoreTxDeltaGainSwPoint builds 5 and 6 itself because its values are
  // reals.
  return Call(handle, method, [&](CudDutMethods& m) {
    // A null array is accepted when the count is zero or negative. The command then carries
    // thirteen zeros, so such a call still writes to the phone rather than doing nothing.
    if (!values && count > 0) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    const std::string command = ValueList("TXAO=" + std::to_string(head), values, count > 0 ? count : 0,
                                          HANDSETTHREEG_TXAO_VALUES);
    return m.Exchange(method, command, Refusal::OutOfRange);
  });
}

}  // namespace

extern "C" {

// Does not go through Call, as there is no bound handle yet. The address of CudDutMethods::Create
// is handed over as the factory, which lets the shared skeleton code make this library's own kind
// of command object.
int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                    const char* telephoneType, int /*reserved*/) {
  return dutskeleton::InitializeHandle(handle, callback, instrumentId, telephoneType, &CudDutMethods::Create);
}

void uddutClose(CudDutInterface* handle) { dutskeleton::CloseHandle(handle); }

// --- Link, system and RF control ----------------------------------------------------------

int uddutSetBaudrate(CudDutInterface* handle, int port, int baud, char* answer, int size) {
  // The position in this list is the code sent to the phone, so the order is part of the protocol:
  // 600 is code 0, 9600 is code 4 and 115200 is code 10. A new rate may only be appended, and
  // sorting or removing an entry would shift the codes after it.
  static constexpr int kRates[] = {600,   1200,  2400,   4800,   9600,   14400,  19200,  28800,
                                   38400, 57600, 115200, 230400, 460800, 921600, 1843200};
  const char* method = "SetBaudrate";
  // Both codes are settled before anything is sent, so an unknown port or rate leaves the link
  // alone. Port 5 with 115200 baud gives "BAUD=0,10" and the carriage return.
  return Call(handle, method, [&](CudDutMethods& m) {
    int portCode = -1;
    if (port == 0 || port == 5) portCode = 0;
    if (port == 1 || port == 6) portCode = 1;
    if (portCode < 0) return m.Fail(method, kBad, "Invalid com port.", "");
    int baudCode = -1;
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i)
      if (kRates[i] == baud) baudCode = i;
    if (baudCode < 0) return m.Fail(method, kBad, "Invalid baud rate.", "");
    const std::string command = Format("BAUD=%i,%i\r", portCode, baudCode);
    // A non-null `answer` chooses between two different flows: the normal exchange, which waits
    // for the phone's reply, and below it a bare send. `size` has a meaning only in the first.
    if (answer) {
      if (command.size() >= 500) return m.Fail(method, kBad, "Command too long.");
      return m.Exchange(method, command, Refusal::None, answer, size);
    }
    // Send and DevClear return the link's own codes and do not pass through Exchange, so a failure
    // has to be reported explicitly here before it is returned.
    if (int code = m.Zirovodur()->Send(command.c_str(), static_cast<int>(command.size())))
      return m.Reported(method, code);
    // The clear discards what the port has not put out yet: the command first
    // goes out whole (its bytes at 9,600 baud and a margin).
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + static_cast<int>(command.size())));
    // The order matters: send, wait, then clear. For the ten characters of "BAUD=0,10" and its
    // carriage return the wait is 30 ms, against roughly 10 ms needed to shift them out at 9,600
    // baud; clearing sooner could cut the command off.
    if (int code = m.Zirovodur()->DevClear()) return m.Reported(method, code);
    return 0;
  });
}

// Parity comes first and stop bits stand before data bits. All five settings are plain integers,
// so a swapped pair compiles without a warning and sets up the wrong frame.
int uddutInitializeComPort(CudDutInterface* handle, int parity, int baudRate, int stopBits, int dataBits,
                           int timeoutMs) {
  const char* method = "InitializeComPort";
  return Call(handle, method, [&](CudDutMethods& m) {
    const int code = m.Zirovodur()->InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs);
    return code ? m.Reported(method, code) : 0;
  });
}

// The link's code is returned as it is, without Reported; the same holds for the next two exports
// and for uddutDevClear. uddutInitializeComPort and uddutSendReceive differ from them in reporting
// a failure.
int uddutSetComPortTimeout(CudDutInterface* handle, int timeoutMs) {
  return Call(handle, "SetComPortTimeout",
              [&](CudDutMethods& m) { return m.Zirovodur()->SetComPortTimeout(timeoutMs); });
}

int uddutSetComPortBaudrate(CudDutInterface* handle, int baud) {
  return Call(handle, "SetComPortBaudrate", [&](CudDutMethods& m) { return m.Zirovodur()->SetComPortBaudrate(baud); });
}

// `property` must already be the number of a COMM_PROPERTIES entry, because the cast does not
// check it.
int uddutSetComProperties(CudDutInterface* handle, int property, int value) {
  return Call(handle, "SetComProperties", [&](CudDutMethods& m) {
    return m.Zirovodur()->SetComProperties(static_cast<COMM_PROPERTIES>(property), value);
  });
}

int uddutDevClear(CudDutInterface* handle) {
  return Call(handle, "DevClear", [&](CudDutMethods& m) { return m.Zirovodur()->DevClear(); });
}

// The command is handed on exactly as the caller wrote it. Unlike the exports that build their own
// text, this one adds no carriage return, and it does not look for refusal texts in the answer.
int uddutSendReceive(CudDutInterface* handle, const char* command, char* answer, int* length) {
  const char* method = "SendReceive";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!command) return m.Fail(method, kBad, NotInitialized("szCommand").c_str());
    if (!answer) return m.Fail(method, kBad, NotInitialized("szAnswer").c_str());
    if (!length) return m.Fail(method, kBad, NotInitialized("pnLength").c_str());
    const int code = m.Zirovodur()->SendReceive(command, answer, length);
    return code ? m.Reported(method, code) : 0;
  });
}

// The phone's numbering starts three above the caller's, so type 0 goes out as "MODE=3" and type 1
// as "MODE=4".
int uddutSetSystemType(CudDutInterface* handle, int type) {
  return One(handle, "SetSystemType", Format("MODE=%i\r", type + 3));
}

int uddutSetSystemControlSwitch(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetSystemControlSwitch", Format("SCSW=%i,%i\r", a, b), Refusal::OutOfRangeOrNotValid);
}

// The two commas at the end send the following fields empty instead of dropping them; keep them
// when changing the command.
int uddutSetChannel(CudDutInterface* handle, int channel) {
  return One(handle, "SetChannel", "WTXC=" + std::to_string(channel) + ",,\r");
}

int uddutResetWCDMARadio(CudDutInterface* handle) { return One(handle, "ResetWCDMARadio", "WRST\r"); }

// WRFC serves three exports and is told apart by its argument count: three arguments set a bit,
// two write a register, and one alone reads it back in uddutGetRFRegisterControl.
int uddutSetRFRegisterControlBit(CudDutInterface* handle, int a, int b, int c) {
  return One(handle, "SetRFRegisterControlBit", Format("WRFC=%i,%i,%i\r", a, b, c));
}

int uddutSetRFRegisterControl(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetRFRegisterControl", Format("WRFC=%i,%i\r", a, b));
}

int uddutGetRFRegisterControl(CudDutInterface* handle, int a, int* value) {
  return GetInts(handle, "GetRFRegisterControl", Format("WRFC=%i\r", a), {{value, "pnValue"}});
}

int uddutSetRFPath(CudDutInterface* handle, const char* path) {
  const char* method = "SetRFPath";
  return Call(handle, method, [&](CudDutMethods& m) {
    // Starts at -1 so that a null path and an unknown name end in the same failure; strcasecmp
    // must not be given a null pointer, hence the test in front of each comparison.
    int code = -1;
    if (path && strcasecmp(path, "Default") == 0) code = 0;
    if (path && strcasecmp(path, "Main") == 0) code = 1;
    if (path && strcasecmp(path, "Diversity") == 0) code = 2;
    if (code < 0) return m.Fail(method, kBad, "Invalid RF path name should be Main or Diversity.", "");
    return m.Exchange(method, Format("RDIV=%d\r", code));
  });
}

int uddutGetTemperature(CudDutInterface* handle, double* temperature) {
  return GetReals(handle, "GetTemperature", "TEMP=0,2\r", {{temperature, "pdTemperature"}});
}

// --- Transmitter ------------------------------------------------------------------------------

int uddutSetTxGainControl(CudDutInterface* handle, int a, int b, int c, int d) {
  return One(handle, "SetTxGainControl", Format("TXGA=%i,%i,%i,%i\r", a, b, c, d));
}

int uddutSetTxSwitch(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetTxSwitch", Format("TXSW=%i,%i\r", a, b));
}

int uddutSetTxTable(CudDutInterface* handle, int a, int b, int c) {
  return One(handle, "SetTxTable", Format("TTWR=%i,%i,%i\r", a, b, c));
}

// There is no count argument, so `values` has to hold all 87 entries; they follow the table number
// `a` in one command. uddutSetTxTable uses the same command word for a single entry.
int uddutSetTxTableAll(CudDutInterface* handle, int a, const int* values) {
  const char* method = "SetTxTableAll";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    return m.Exchange(method, ValueList("TTWR=" + std::to_string(a), values, HANDSETTHREEG_TX_TABLE_VALUES));
  });
}

// The export has no count to fill, so the caller does not learn from it how many entries the phone
// sent. uddutGetPaSwitchPoints and uddutSetPIARunOpenLoopPattern work the same way.
int uddutGetTxTable(CudDutInterface* handle, int a, int* values) {
  const char* method = "GetTxTable";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    return m.ReadIntArray(method, Format("TTRO=0,%i\r", a), values);
  });
}

int uddutGetTxTableDouble(CudDutInterface* handle, int a, double* values) {
  const char* method = "GetTxTableDouble";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pdValues").c_str());
    return handsetthreeg::GetTxTableDouble(m, a, values);
  });
}

int uddutGetTxTableGDFormat(CudDutInterface* handle, char* text, int* length) {
  const char* method = "GetTxTableGDFormat";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!text) return m.Fail(method, kBad, NotInitialized("szText").c_str());
    if (!length) return m.Fail(method, kBad, NotInitialized("pnLength").c_str());
    return handsetthreeg::GetTxTableGDFormat(m, text, length);
  });
}

// Fills the three extra arguments of the longer form with -1 and leaves all work to it, so a
// change there applies to both forms. The position pair below is arranged alike.
int uddutSetTxContinuousMode(CudDutInterface* handle, int channel, const char* mode, int a, int b, int c, int d) {
  return uddutSetTxContinuousMode2(handle, channel, mode, a, b, c, d, -1, -1, -1);
}

int uddutSetTxContinuousMode2(CudDutInterface* handle, int channel, const char* mode, int a, int b, int c, int d,
                              int e, int f, int g) {
  // The last four numbers are formatted here into a finished tail with its leading comma and
  // carriage return, for example ",1,2,3,4" for a to d. The preset code therefore takes a tail of
  // any length, and the position form can share it with a tail of just one number.
  return Call(handle, "SetTxContinuousMode", [&](CudDutMethods& m) {
    return handsetthreeg::SetTxContinuousMode(m, "SetTxContinuousMode", channel, mode,
                                              Format(",%i,%i,%i,%i\r", a, b, c, d), e, f, g);
  });
}

int uddutSetTxContinuousModePosition(CudDutInterface* handle, int channel, const char* mode, int a) {
  return uddutSetTxContinuousModePosition2(handle, channel, mode, a, -1, -1, -1);
}

int uddutSetTxContinuousModePosition2(CudDutInterface* handle, int channel, const char* mode, int a, int e, int f,
                                      int g) {
  return Call(handle, "SetTxContinuousModePosition", [&](CudDutMethods& m) {
    return handsetthreeg::SetTxContinuousMode(m, "SetTxContinuousModePosition", channel, mode, Format(",%i\r", a), e,
                                              f, g);
  });
}

int uddutSetTX3Config(CudDutInterface* handle, int a, int b, int c, int d, int e, int f, int g) {
  return One(handle, "SetTX3Config", Format("TX3C=%i,%i,%i,%i,%i,%i,%i\r", a, b, c, d, e, f, g));
}

int uddutSetTX3Test(CudDutInterface* handle, int a, int b, int c, int d) {
  return One(handle, "SetTX3Test", Format("TX3T=%i,%i,%i,%i\r", a, b, c, d));
}

int uddutSetTX3RunMode(CudDutInterface* handle, int a) { return One(handle, "SetTX3RunMode", Format("TX3R=%i\r", a)); }

int uddutGetPowerSense(CudDutInterface* handle, int a, int* value) {
  return GetInts(handle, "GetPowerSense", Format("PSRE=%i\r", a), {{value, "pnValue"}});
}

int uddutGetPaSwitchPoints(CudDutInterface* handle, int* values) {
  const char* method = "GetPaSwitchPoints";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    return m.ReadIntArray(method, "LPSP\r", values);
  });
}

// Each array must hold 42 values. They are joined into one list of 84, so a single command carries
// both tables and no second command is needed for table 2.
int uddutSetAPCSlopeTables(CudDutInterface* handle, const int* table1, const int* table2) {
  const char* method = "SetAPCSlopeTables";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!table1) return m.Fail(method, kBad, NotInitialized("pnTable1").c_str());
    if (!table2) return m.Fail(method, kBad, NotInitialized("pnTable2").c_str());
    std::vector<int> both(table1, table1 + HANDSETTHREEG_APC_SLOPE_VALUES);
    both.insert(both.end(), table2, table2 + HANDSETTHREEG_APC_SLOPE_VALUES);
    return m.Exchange(method, ValueList("APCS=3,0", both.data(), static_cast<int>(both.size())));
  });
}

int uddutGetAPCSlopeTables(CudDutInterface* handle, int* table1, int* table2, int* count) {
  const char* method = "GetAPCSlopeTables";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!table1) return m.Fail(method, kBad, NotInitialized("pnTable1").c_str());
    if (!table2) return m.Fail(method, kBad, NotInitialized("pnTable2").c_str());
    if (!count) return m.Fail(method, kBad, NotInitialized("pnCount").c_str());
    // The answer goes into a private buffer first, because its length is known only after the read
    // and the caller's tables must stay unchanged if that length is wrong.
    std::vector<int> values(CudDutMethods::kTableValues, 0);
    int read = 0;
    if (int code = m.ReadIntArray(method, "APCS=0,0\r", values.data(), &read, CudDutMethods::kTableAnswerRoom))
      return code;
    // An odd count cannot be split into two equal tables, and more than 84 would overrun the
    // caller's arrays of 42. An answer without values passes this test and gives a count of 0.
    if (read % 2 != 0 || read > 2 * HANDSETTHREEG_APC_SLOPE_VALUES)
      return m.Fail(method, kBad, "Invalid number of parameters read from APCSlopeTable.");
    // The split is at half of what arrived, not at a fixed 42: with 84 values table 2 starts at
    // index 42, with 10 values at index 5. `*count` is therefore the number of entries in each
    // table, not the total.
    const int half = read / 2;
    for (int i = 0; i < half; ++i) {
      table1[i] = values[static_cast<size_t>(i)];
      table2[i] = values[static_cast<size_t>(half + i)];
    }
    *count = half;
    return 0;
  });
}

int uddutGetAPCSlope(CudDutInterface* handle, int a, int* value) {
  return GetInts(handle, "GetAPCSlope", Format("APCS=%i\r", a), {{value, "pnValue"}});
}

int uddutSetTxAPCFreqOffset(CudDutInterface* handle, const int* values, int count) {
  return Txao(handle, "SetTxAPCFreqOffset", 0, values, count);
}

int uddutSetTxADCFreqOffset(CudDutInterface* handle, const int* values, int count) {
  return Txao(handle, "SetTxADCFreqOffset", 1, values, count);
}

int uddutStoreTxAPCdBChFactor(CudDutInterface* handle, const int* values, int count) {
  return Txao(handle, "StoreTxAPCdBChFactor", 4, values, count);
}

int uddutStoreTxDeltaGainSwPoint(CudDutInterface* handle, const double* values, int count, int point) {
  const char* method = "StoreTxDeltaGainSwPoint";
  return Call(handle, method, [&](CudDutMethods& m) {
    // The point number is checked first, so the choice further down between "TXAO=5" and "TXAO=6"
    // has only these two cases to tell apart.
    if (point != 1 && point != 2) return m.Fail(method, kBad, "Invalid indata on iSwitchPointNr.", "");
    if (!values && count > 0) return m.Fail(method, kBad, NotInitialized("pdValues").c_str());
    // A negative count is turned into 0 before the cast, since as an unsigned size it would become
    // a huge allocation.
    std::vector<int> scaled(static_cast<size_t>(count > 0 ? count : 0));
    // All values are scaled before the command is built, so one unusable value stops the call with
    // nothing sent. A value of 0.1234 goes out as 1234.
    for (size_t i = 0; i < scaled.size(); ++i)
      if (!CudDutMethods::Nearest(values[i], 10000.0, scaled[i])) return m.Fail(method, kBad, kNotFit);
    const std::string command = ValueList(point == 1 ? "TXAO=5" : "TXAO=6", scaled.data(),
                                          static_cast<int>(scaled.size()), HANDSETTHREEG_TXAO_VALUES);
    return m.Exchange(method, command, Refusal::OutOfRange);
  });
}

int uddutGetTxADCandAPCTempOffsets(CudDutInterface* handle, double temperature, int* adc, int* apc) {
  const char* method = "GetTxADCandAPCTempOffsets";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!adc) return m.Fail(method, kBad, NotInitialized("pnAdc").c_str());
    if (!apc) return m.Fail(method, kBad, NotInitialized("pnApc").c_str());
    // The command takes whole degrees, so 24.6 is sent as "TNAO=25".
    int whole = 0;
    if (!CudDutMethods::Nearest(temperature, 1.0, whole)) return m.Fail(method, kBad, kNotFit);
    // Both offsets are read into a local pair first, so a failed read changes neither `adc` nor
    // `apc`.
    int values[2] = {};
    if (int code = m.ReadInts(method, Format("TNAO=%i\r", whole), values, 2)) return code;
    *adc = values[0];
    *apc = values[1];
    return 0;
  });
}

// The command has eight fields, of which the first, fifth and sixth are left empty: a, b and c
// fill the second to fourth, d the seventh and e the eighth. The commas keep these positions, so
// dropping one would move d and e into the wrong fields.
int uddutSetTxStaticPIAParameters(CudDutInterface* handle, int a, int b, int c, int d, int e) {
  return One(handle, "SetTxStaticPIAParameters", Format("PIAS=,%i,%i,%i,,,%i,%i\r", a, b, c, d, e));
}

int uddutSetTxCalibratedPower(CudDutInterface* handle, double power) {
  const char* method = "SetTxCalibratedPower";
  return Call(handle, method, [&](CudDutMethods& m) {
    int tenths = 0;
    // Sent in tenths: 23.46 becomes 234.6 and goes out as "TXPC=235".
    if (!CudDutMethods::Nearest(power, 10.0, tenths)) return m.Fail(method, kBad, kNotFit);
    return m.Exchange(method, Format("TXPC=%i\r", tenths));
  });
}

// --- Power amplifier control (PIA) ----------------------------------------------------------------

int uddutSetPIAConfParametersAll(CudDutInterface* handle, int a, int b, int c, int d, int e) {
  return One(handle, "SetPIAConfParametersAll", Format("PIAC=4,%i,%i,%i,%i,%i\r", a, b, c, d, e));
}

// The same command as the export above with its last two arguments left off.
int uddutSetPIAConfParameters(CudDutInterface* handle, int a, int b, int c) {
  return One(handle, "SetPIAConfParameters", Format("PIAC=4,%i,%i,%i\r", a, b, c));
}

int uddutSetPIAConfTPCSequence(CudDutInterface* handle, const int* first, const int* second, int count) {
  const char* method = "SetPIAConfTPCSequence";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (count > 0 && !first) return m.Fail(method, kBad, NotInitialized("pnSequence1").c_str());
    if (count > 0 && !second) return m.Fail(method, kBad, NotInitialized("pnSequence2").c_str());
    std::string command = "PIAC=3";
    // The two sequences are interleaved pair by pair rather than sent one after the other: first
    // 1, 2 and second 5, 6 give "PIAC=3,1,5,2,6". With a count of zero or less only "PIAC=3" is
    // sent.
    for (int i = 0; i < count; ++i) command += Format(",%i,%i", first[i], second[i]);
    return m.Exchange(method, command + "\r");
  });
}

int uddutSetPIAConfPointerSequence(CudDutInterface* handle, const int* values, int count) {
  const char* method = "SetPIAConfPointerSequence";
  return Call(handle, method, [&](CudDutMethods& m) {
    // The length is checked ahead of the pointer, so a null array with a count of 0 is reported as
    // a length error. Unlike the TPC sequence, an empty list is not sent.
    if (count < 1) return m.Fail(method, kBad, "Array length must be greater than 0.", "");
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    // The caller gets no answer text, yet the larger room is asked for, so that a long reply to
    // this command still fits the buffer.
    return m.Exchange(method, ValueList("PIAC=2", values, count), Refusal::None, nullptr, 0,
                      CudDutMethods::kLongAnswerRoom);
  });
}

// The first argument of PIAR picks the kind of run: 0 here, 1 to 4 in the next four exports, and 5
// in uddutSetPIAPowerOpenLoop. Each export fixes its own number, so callers cannot mix them up.
int uddutSetPIARunOpenLoopProcess(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetPIARunOpenLoopProcess", Format("PIAR=0,%i,%i\r", a, b));
}

int uddutSetPIARunTPC(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetPIARunTPC", Format("PIAR=1,%i,%i\r", a, b));
}

int uddutSetPIARunTFC(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetPIARunTFC", Format("PIAR=2,%i,%i\r", a, b));
}

// Although named as a setter, it also reads: the run is started with "PIAR=3" and the numbers in
// the phone's answer are written to `values`, which is purely an output.
int uddutSetPIARunOpenLoopPattern(CudDutInterface* handle, int* values, int a) {
  const char* method = "SetPIARunOpenLoopPattern";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    return m.ReadIntArray(method, Format("PIAR=3,%i\r", a), values, nullptr, CudDutMethods::kTableAnswerRoom);
  });
}

int uddutSetPIARunNormal(CudDutInterface* handle, int a) { return One(handle, "SetPIARunNormal", Format("PIAR=4,%i\r", a)); }

// Only `power` is scaled to tenths; `a` goes out unchanged behind it.
int uddutSetPIAPowerOpenLoop(CudDutInterface* handle, double power, int a) {
  const char* method = "SetPIAPowerOpenLoop";
  return Call(handle, method, [&](CudDutMethods& m) {
    int tenths = 0;
    if (!CudDutMethods::Nearest(power, 10.0, tenths)) return m.Fail(method, kBad, kNotFit);
    return m.Exchange(method, Format("PIAR=5,%i,%i\r", tenths, a));
  });
}

int uddutSetPIAParameters(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetPIAParameters", Format("PIAP=%i,%i\r", a, b));
}

int uddutGetPIAParameters(CudDutInterface* handle, int a, int* value) {
  return GetInts(handle, "GetPIAParameters", Format("PIAP=%i\r", a), {{value, "pnValue"}});
}

// --- Receiver, RSSI and AGC ------------------------------------------------------------------------

int uddutSetRxContinuousMode(CudDutInterface* handle, int a) {
  return One(handle, "SetRxContinuousMode", Format("WRXC=%i\r", a));
}

int uddutSetRxRSSITableClear(CudDutInterface* handle) { return One(handle, "SetRxRSSITableClear", "RTCL\r"); }

// `count` is written only after a successful read, so after a failure it still holds the caller's
// old value.
int uddutGetRSSITable(CudDutInterface* handle, double* values, int* count) {
  const char* method = "GetRSSITable";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!values) return m.Fail(method, kBad, NotInitialized("pdValues").c_str());
    if (!count) return m.Fail(method, kBad, NotInitialized("pnCount").c_str());
    int read = 0;
    if (int code = m.ReadRealArray(method, "RTRO=0\r", values, &read, CudDutMethods::kTableAnswerRoom)) return code;
    *count = read;
    return 0;
  });
}

// Written in tenths, so a value of -70.3 at index 4 goes out as "RTWR=4,-703". The table read
// above applies no scale of its own to what it receives.
int uddutSetRSSITable(CudDutInterface* handle, int index, double value) {
  const char* method = "SetRSSITable";
  return Call(handle, method, [&](CudDutMethods& m) {
    int tenths = 0;
    if (!CudDutMethods::Nearest(value, 10.0, tenths)) return m.Fail(method, kBad, kNotFit);
    return m.Exchange(method, Format("RTWR=%i,%i\r", index, tenths));
  });
}

int uddutGetRxTableCalibrate(CudDutInterface* handle, double level, int a, double* x, double* y, double* z) {
  const char* method = "GetRxTableCalibrate";
  return Call(handle, method, [&](CudDutMethods& m) {
    int hundredths = 0;
    // This level is sent in hundredths, unlike the tenths used by the other scaled commands of the
    // receiver: -60.25 becomes -6025.
    if (!CudDutMethods::Nearest(level, 100.0, hundredths)) return m.Fail(method, kBad, kNotFit);
    // The explicit <double> is needed, as the compiler cannot deduce the pointer type from nested
    // braces.
    return ReadOuts<double>(m, method, Format("RTCA=%i,%i\r", hundredths, a), {{x, "pdX"}, {y, "pdY"}, {z, "pdZ"}});
  });
}

int uddutSetRxTableInterpolate(CudDutInterface* handle, double* x, double* y, int* z) {
  const char* method = "SetRxTableInterpolate";
  return Call(handle, method, [&](CudDutMethods& m) {
    // Has to be checked here, because ReadOuts is given the address of the local `third` and would
    // never see a null `z`. The detour through a local lets one call read all three fields as
    // reals although the last out pointer is an integer.
    if (!z) return m.Fail(method, kBad, NotInitialized("pnZ").c_str());
    double third = 0.0;
    if (int code = ReadOuts<double>(m, method, "RTIN\r", {{x, "pdX"}, {y, "pdY"}, {&third, "pnZ"}})) return code;
    *z = static_cast<int>(std::trunc(third));
    return 0;
  });
}

int uddutGetRxPower(CudDutInterface* handle, int a, double* x, double* y, double* z) {
  return GetReals(handle, "GetRxPower", Format("RXPW=%i\r", a), {{x, "pdX"}, {y, "pdY"}, {z, "pdZ"}});
}

int uddutSetRSSIFreqCompWrite(CudDutInterface* handle, const int* values, int count) {
  const char* method = "SetRSSIFreqCompWrite";
  return Call(handle, method, [&](CudDutMethods& m) {
    // At least one value is required here, whereas the TXAO commands accept an empty list and send
    // zeros only. Shorter lists are padded to twelve.
    if (count < 1) return m.Fail(method, kBad, "Array length must be greater than 0.", "");
    if (!values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    return m.Exchange(method, ValueList("RSFC=4", values, count, HANDSETTHREEG_RSSI_FREQ_VALUES));
  });
}

int uddutSetRSSIFreqComp(CudDutInterface* handle, int a) { return One(handle, "SetRSSIFreqComp", Format("RSFC=%i\r", a)); }

int uddutSetCompensation(CudDutInterface* handle, int a) { return One(handle, "SetCompensation", Format("WCMP=%i\r", a)); }

int uddutSetAGCAlgorithmEN(CudDutInterface* handle, int a, int b, int c, int d) {
  return One(handle, "SetAGCAlgorithmEN", Format("AGCE=%i,%i,%i,%i\r", a, b, c, d));
}

// The value stands in the third of four fields and the others are sent empty;
// uddutSetAGCAlgorithmEN above fills all four.
int uddutSetAGCMax(CudDutInterface* handle, int a) { return One(handle, "SetAGCMax", Format("AGCE=,,%i,\r", a)); }

// AGCP also depends on its argument count: one number reads a parameter back, two write it, and
// three are the dynamic form.
int uddutSetAGCParameters(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetAGCParameters", Format("AGCP=%i,%i\r", a, b));
}

int uddutSetAGCParametersDynamic(CudDutInterface* handle, int a, int b, int c) {
  return One(handle, "SetAGCParametersDynamic", Format("AGCP=%i,%i,%i\r", a, b, c));
}

int uddutGetAGCParameters(CudDutInterface* handle, int a, int* value) {
  return GetInts(handle, "GetAGCParameters", Format("AGCP=%i\r", a), {{value, "pnValue"}});
}

int uddutSetRxDigitalDCComp(CudDutInterface* handle, int a, int b, int c, int d, int e) {
  return One(handle, "SetRxDigitalDCComp", Format("RXDC=%i,%i,%i,%i,%i\r", a, b, c, d, e));
}

int uddutSetRxDigitalGain(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetRxDigitalGain", Format("RXDG=%i,%i\r", a, b));
}

int uddutGetRxDigitalGain(CudDutInterface* handle, int* x, int* y) {
  return GetInts(handle, "GetRxDigitalGain", "RXDG\r", {{x, "pnX"}, {y, "pnY"}});
}

int uddutGetCPICHRSCP(CudDutInterface* handle, int* x, int* y, int* z) {
  return GetInts(handle, "GetCPICHRSCP", "WRME\r", {{x, "pnX"}, {y, "pnY"}, {z, "pnZ"}});
}

int uddutSetRMCCtrl(CudDutInterface* handle, int a, int b) { return One(handle, "SetRMCCtrl", Format("RMCC=%i,%i\r", a, b)); }

int uddutSetRMCActivate(CudDutInterface* handle, int a, double rate, int b, int c, int /*reserved*/) {
  const char* method = "SetRMCActivate";
  return Call(handle, method, [&](CudDutMethods& m) {
    int tenths = 0, code = -1;
    // Comparing rounded tenths avoids testing reals for equality, since 12.2 has no exact binary
    // form. It also accepts near values: 12.24 rounds to 122 and counts as 12.2. A rate that
    // cannot be converted leaves `code` at -1 and fails with the same text as an unknown one.
    if (CudDutMethods::Nearest(rate, 10.0, tenths)) {
      if (tenths == 122) code = 0;
      if (tenths == 640) code = 1;
      if (tenths == 1440) code = 2;
      if (tenths == 3840) code = 3;
    }
    if (code < 0) return m.Fail(method, kBad, "Not a valid reference measurement channel.", "");
    return m.Exchange(method, Format("RMCA=%i,%i,%i,%i\r", a, code, b, c));
  });
}

// Shares its command word with the activation; a single 0 in place of the four arguments switches
// the channel off.
int uddutSetRMCDeactivate(CudDutInterface* handle) { return One(handle, "SetRMCDeactivate", "RMCA=0\r"); }

// --- Parameter sets and GDFS ----------------------------------------------------------------------

int uddutSetRxTxParamFromGDFSAll(CudDutInterface* handle) { return One(handle, "SetRxTxParamFromGDFSAll", "WADL\r"); }

// With two arguments WADL loads a selection; the export above sends the bare word for everything.
// WAUL is the opposite direction, into flash.
int uddutSetRxTxParamFromGDFS(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetRxTxParamFromGDFS", Format("WADL=%i,%i\r", a, b));
}

int uddutSetRxTxParamToGDFS1(CudDutInterface* handle, int a) {
  return One(handle, "SetRxTxParamToGDFS1", Format("WAUL=%i\r", a));
}

int uddutSetRxTxParamToGDFS(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetRxTxParamToGDFS", Format("WAUL=%i,%i\r", a, b));
}

int uddutSetAkTableDownload(CudDutInterface* handle) { return One(handle, "SetAkTableDownload", "AKDL\r"); }

int uddutSetAkTableUpload(CudDutInterface* handle) { return One(handle, "SetAkTableUpload", "AKUL\r"); }

int uddutSetGainTableDownload(CudDutInterface* handle, int a) {
  return One(handle, "SetGainTableDownload", Format("TGDL=%i\r", a));
}

int uddutSetGainTableUpload(CudDutInterface* handle, int a) {
  return One(handle, "SetGainTableUpload", Format("TGUL=%i\r", a));
}

int uddutSetWriteToGDPartial(CudDutInterface* handle, int a, int b, const int* values, int count) {
  const char* method = "SetWriteToGDPartial";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (count > 0 && !values) return m.Fail(method, kBad, NotInitialized("pnValues").c_str());
    // No padding is applied, so just the given values follow the head: a = 5, b = 2 and values 7,
    // 8 give "GDWP=0,5,2,7,8". With a count of zero or less the head goes out alone.
    return m.Exchange(method, ValueList(Format("GDWP=0,%i,%i", a, b), values, count > 0 ? count : 0));
  });
}

int uddutGetGlobalDataFlashStorageRead(CudDutInterface* handle, int a, int b, int* value) {
  const char* method = "GetGlobalDataFlashStorageRead";
  return Call(handle, method, [&](CudDutMethods& m) {
    if (!value) return m.Fail(method, kBad, NotInitialized("pnValue").c_str());
    // The answer may hold more than one value, so it is read whole into a private table and only
    // the first entry is passed on.
    std::vector<double> values(CudDutMethods::kTableValues, 0.0);
    int read = 0;
    if (int code = m.ReadRealArray(method, Format("GDRE=0,%i,%i\r", a, b), values.data(), &read)) return code;
    // An answer without values is an error here; without this test the caller would get the 0 the
    // buffer was filled with and could not tell it from a stored 0.
    if (read < 1) return m.Fail(method, kBad, "Received number of values not correct", "");
    const double first = std::trunc(values[0]);
    // Tested before the cast because converting a real outside the int range is undefined in C++.
    // The fraction is already cut off at this point, so 2147483647.9 still fits, while NaN and
    // infinity fail the finite test.
    if (!std::isfinite(first) || first < INT_MIN || first > INT_MAX) return m.Fail(method, kBad, kNotFit);
    *value = static_cast<int>(first);
    return 0;
  });
}

// --- Crystal oscillator ---------------------------------------------------------------------------

int uddutSetXoFineTune(CudDutInterface* handle, int value) { return One(handle, "SetXoFineTune", Format("CERA=50,%d\r", value)); }

// Sends the setter's command without its value, which makes it a read. It asks for the long answer
// room, unlike the coarse read below.
int uddutGetXoFineTune(CudDutInterface* handle, int* value) {
  return GetInts(handle, "GetXoFineTune", "CERA=50\r", {{value, "pnXoFine"}}, CudDutMethods::kLongAnswerRoom);
}

int uddutSetXoCoarseTune(CudDutInterface* handle, int value) {
  return One(handle, "SetXoCoarseTune", Format("CERA=36,%d\r", value));
}

int uddutGetXoCoarseTune(CudDutInterface* handle, int* value) {
  return GetInts(handle, "GetXoCoarseTune", "CERA=36\r", {{value, "pnXoCoarse"}});
}

int uddutStoreXoCoarseTuneToGDFS(CudDutInterface* handle, int value) {
  return One(handle, "StoreXoCoarseTuneToGDFS", Format("LVCT=1,%d\r", value));
}

// In LVCT the first argument gives the direction: 3 reads the stored value, 1 in the export above
// writes it.
int uddutGetXoCoarseTuneFromGDFS(CudDutInterface* handle, int* value) {
  return GetInts(handle, "GetXoCoarseTuneFromGDFS", "LVCT=3\r", {{value, "piXoCoarse"}});
}

int uddutStoreXOFineTuneToGDFS(CudDutInterface* handle, int value) {
  // 2 x (1023 - value) in 32 bits, wrapping as the phone's word does.
  const uint32_t v = 2u * (1023u - static_cast<uint32_t>(value));
  // The word goes out as two hexadecimal bytes, low byte first and without leading zeros. For
  // value 500 it is 2 x 523 = 1046, or 0x416, sent as "GDWR=0,1080,0x16,0x4". Only the low 16 bits
  // are sent: value 1024 wraps to 0xfffffffe and goes out as 0xfe,0xff.
  return One(handle, "StoreXOFineTuneToGDFS", Format("GDWR=0,1080,0x%x,0x%x\r", v & 0xFFu, (v >> 8) & 0xFFu));
}

}  // extern "C"
