// The baseband library's power-management and peripheral commands: memory
// card, interrupts, SIM, keyboard, ports, temperature, ADC, global data,
// battery and current learning, charging, fuel gauge, ground resistance and
// the real-time clock.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "board_methods.h"
#include "board_support.h"

namespace handsetboard {

using namespace boardsupport;

namespace {

constexpr const char* kNegativeSize = "nMaxStringLength is negative (%d)";

// The first `count` values of a payload (missing ones are 0) into `values`.
int ReadValues(const char* payload, int* values, int count) {
  char text[CudDutMethods::kAnswerRoom];
  CopyCut(text, sizeof text, payload);
  for (int i = 0; i < count; ++i) values[i] = 0;
  int all[CudDutMethods::kMaxValues] = {};
  const int code = CudDutMethods::GetIntParameters(text, all, CudDutMethods::kMaxValues);
  if (code != 0) return code;
  for (int i = 0; i < count; ++i) values[i] = all[i];
  return 0;
}

}  // namespace

int CudDutMethods::GetValues(const char* function, const char* command, char* answer, int n, int* values,
                             int count) {
  char internal[kAnswerRoom];
  if (int code = Get(function, command, internal)) return code;
  CopyPayload(internal, answer, n);
  if (int code = ReadValues(internal, values, count)) return Reported(function, code);
  return kOk;
}

// --- Memory card, interrupts, SIM, keyboard, ports ----------------------------------

int CudDutMethods::GetMMCInfo(int eInfo, char* info, char* answer, int n) {
  const char* fn = FN("GetMMCInfo");
  const char* command = nullptr;
  switch (eInfo) {
    case 0: command = "MMID=0\r"; break;
    case 1: command = "MMID=1\r"; break;
    case 2: command = "MMID=2\r"; break;
    case 4: command = "MCDE\r"; break;
    default: return FailReported(fn, kBadArgument, "eInfo out of bounds");
  }
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  CopyCut(info, HANDSETBOARD_MMC_INFO_ROOM, internal);
  return kOk;
}

int CudDutMethods::GetMMCDetect(int* detect, char* answer, int n) {
  char internal[kAnswerRoom];
  if (int code = GetMMCInfo(4, nullptr, internal, kAnswerRoom)) return Reported(FN("GetMMCDetect"), code);
  CopyPayload(internal, answer, n);
  Put(detect, LeadingInteger(internal));
  return kOk;
}

int CudDutMethods::GetPWMCEventReg(int* value, char* answer, int n) {
  const char* fn = FN("GetPWMCEventReg");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  int first = 0;
  if (int code = GetValues(fn, "IRQT=2,1\r", answer, n, &first, 1)) return code;
  Put(value, first);
  return kOk;
}

int CudDutMethods::GetPWMCIRQ(int* value, int eIRQTest, char* answer, int n) {
  const char* fn = FN("GetPWMCIRQ");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  if (eIRQTest != 0 && eIRQTest != 1) return FailReported(fn, kBadArgument, "eIRQTest out of range");
  if (eIRQTest == 0) {
    static constexpr const char kCommand[] = "IRQT=0x0,0x0\r";
    if (int code = Send(kCommand, static_cast<int>(sizeof kCommand - 1))) return Reported(fn, code);
    CopyPayload("", answer, n);
    Put(value, 0);
    return kOk;
  }
  // Two lines come without a command; the second one holds the interrupt.
  char line[kAnswerRoom] = {};
  if (int code = ReceiveUntilLF(line, kAnswerRoom)) return Reported(fn, code);
  if (int code = ReceiveUntilLF(line, kAnswerRoom)) return Reported(fn, code);
  CopyPayload(line, answer, n);
  std::string rest = std::strlen(line) > 5 ? std::string(line + 5) : std::string();
  for (const char* tail : {", OK", ",OK"}) {
    const size_t length = std::strlen(tail);
    if (rest.size() >= length && rest.compare(rest.size() - length, length, tail) == 0) {
      rest.resize(rest.size() - length);
      break;
    }
  }
  int first = 0;
  if (int code = ReadValues(rest.c_str(), &first, 1)) return Reported(fn, code);
  Put(value, first);
  return kOk;
}

int CudDutMethods::GetSIMComResult(int* result, double voltage, char* answer, int n) {
  const char* fn = FN("GetSIMComResult");
  const double epsilon = std::numeric_limits<double>::epsilon();
  const char* command = nullptr;
  if (std::fabs(voltage) <= epsilon)
    command = "SICT\r";
  else if (std::fabs(voltage - 3.0) <= epsilon)
    command = "SICT=1\r";
  else if (std::fabs(voltage - 1.8) <= epsilon)
    command = "SICT=0\r";
  else
    return FailReported(fn, kBadArgument, "Bad voltage (%.1f V). Valid values are 0 (AUTO), 1.8 and 3.0", voltage);
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  Put(result, LeadingInteger(internal));
  return kOk;
}

int CudDutMethods::SetSIM(int type, int value, char* answer, int n) {
  struct Code {
    int type, value, sent, first;
  };
  static constexpr Code kCodes[] = {{0, 5, 0, 0}, {0, 6, 1, 0}, {0, 7, 3, 0}, {0, 8, 4, 0}, {1, 0, 0, 1},
                                    {1, 1, 1, 1}, {2, 0, 0, 2}, {2, 1, 1, 2}, {3, 2, 0, 3}, {3, 3, 2, 3},
                                    {3, 4, 3, 3}, {4, 9, 1, 5}, {4, 10, 0, 5}};
  for (const Code& code : kCodes)
    if (code.type == type && code.value == value) {
      char command[kCommandRoom];
      Format(command, sizeof command, "SIMC=%i,%i\r", code.first, code.sent);
      return Set(FN("SetSIM"), command, answer, n);
    }
  return kBadArgument;  // nothing stored, no report
}

int CudDutMethods::SetSIM(int type, char* answer, int n) {
  if (type < 0 || type > 3) return kBadArgument;  // nothing stored, no report
  char command[kCommandRoom];
  Format(command, sizeof command, "SIMC=%i\r", type);
  return Set(FN("SetSIM"), command, answer, n);
}

int CudDutMethods::KeyboardScanning(int keyCode, char* characters, int count, char* answer, int n) {
  const char* fn = FN("KeyboardScanning");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  Format(command, sizeof command, "KEYB=%i\r", keyCode);
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  if (count != 0) {
    const int code = GetCharacters(internal, characters, count);
    if (code != 0) return FailReported(fn, code, "GetCharacters failed");
  }
  return kOk;
}

int CudDutMethods::SetPortControl(int port, int a, int b, char* answer, int n) {
  char command[kCommandRoom];
  Format(command, sizeof command, "PCTR=%i,%i,%i,%i\r", port / 100, port % 100, a, b);
  return Set(FN("SetPortControl"), command, answer, n);
}

int CudDutMethods::GetPortData(int port, int b, int* values, int count, char* answer, int n) {
  const char* fn = FN("GetPortData");
  char command[kCommandRoom];
  Format(command, sizeof command, "PDIN=%i,%i,%i\r", port / 100, port % 100, b);
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  if (count > 0) {
    if (!values) return FailReported(fn, kBadArgument, "pnData is null");
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (int code = GetIntParameters(internal, values, count)) return Reported(fn, code);
  }
  return kOk;
}

int CudDutMethods::SetPortData(int port, int a, int b, char* answer, int n) {
  char command[kCommandRoom];
  Format(command, sizeof command, "PDOU=%i,%i,%i,%i\r", port / 100, port % 100, a, b);
  return Set(FN("SetPortData"), command, answer, n);
}

// --- Temperature, ADC, global data ------------------------------------------------------

int CudDutMethods::GetTemperature(int sensor, const char* format, int* value, char* answer, int n) {
  const char* fn = FN("GetTemperature");
  int formatCode = -1;
  if (format) {
    if (strcasecmp(format, "raw") == 0) formatCode = 0;
    if (strcasecmp(format, "volt") == 0) formatCode = 1;
    if (strcasecmp(format, "degrees") == 0) formatCode = 2;
  }
  if (formatCode < 0) return FailReported(fn, kBadArgument, "Format (%s) out of range", format ? format : "null");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  Format(command, sizeof command, "TEMP=%d,%d\r", sensor, formatCode);
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  int leading = 0;
  if (std::sscanf(internal, "%i", &leading) != 1) return kBadAnswer;  // nothing stored, no report
  int first = 0;
  if (int code = ReadValues(internal, &first, 1)) return Reported(fn, code);
  Put(value, first);
  return kOk;
}

int CudDutMethods::GetGPADCValueByCode(int eADCChannel, int* value, int eFilter, int eMode, int samples, char* answer,
                                       int n) {
  static constexpr int kChannels[] = {5, 4, 6, 2, 7, 12, 10, 11};
  if (eADCChannel < 0 || eADCChannel > 7)
    return FailReported(FN("GetGPADCValue"), kBadArgument, "eADCChannel out of range");
  return GetGPADCValue(kChannels[eADCChannel], value, eFilter, eMode, samples, answer, n);
}

int CudDutMethods::GetGPADCValue(int channel, int* value, int eFilter, int eMode, int samples, char* answer, int n) {
  const char* fn = FN("GetGPADCValue");
  if (eFilter != 0 && eFilter != 1) return FailReported(fn, kBadArgument, "eFilter out of range");
  if (eMode != 0 && eMode != 2) return FailReported(fn, kBadArgument, "eMode out of range");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  if (eMode == 2)
    Format(command, sizeof command, "ADCR=%i,%i,%i,%i\r", channel, eFilter, 1, samples);
  else if (eFilter == 1)
    Format(command, sizeof command, "ADCR=%i,%i\r", channel, 1);
  else
    Format(command, sizeof command, "ADCR=%i\r", channel);
  int first = 0;
  if (int code = GetValues(fn, command, answer, n, &first, 1)) return code;
  Put(value, first);
  return kOk;
}

int CudDutMethods::SetGlobalDataClose(int eMode, char* answer, int n) {
  const char* fn = FN("SetGlobalDataClose");
  if (eMode != 0 && eMode != 1) return FailReported(fn, kBadArgument, "eMode out of range");
  return Set(fn, eMode == 0 ? "GDCL=0\r" : "GDCL=1\r", answer, n);
}

int CudDutMethods::SetLastApprTestParamInGD(int value, char* answer, int n) {
  char command[kCommandRoom];
  Format(command, sizeof command, "PPWR=3,%i\r", value);
  return Set(FN("SetLastApprTestParamInGD"), command, answer, n);
}

// --- Battery data, current learning, charging ------------------------------------------------

int CudDutMethods::SetLearnBattData(int eMemWriteAction, int eMode, char* answer, int n) {
  const char* fn = FN("SetLearnBattData");
  if (eMemWriteAction != 0 && eMemWriteAction != 1)
    return FailReported(fn, kBadArgument, "eMemWriteAction out of range");
  char command[kCommandRoom];
  if (eMemWriteAction == 0) {
    Format(command, sizeof command, "LBDA=%i\r", 0);
  } else {
    if (eMode != 3 && eMode != 7) return FailReported(fn, kBadArgument, "eMode out of range");
    Format(command, sizeof command, "LBDA=%i%s\r", 1, eMode == 3 ? ",1" : ",2");
  }
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetLearnBattDataValue(int eMemWriteAction, int value, char* answer, int n) {
  const char* fn = FN("SetLearnBattData");
  if (eMemWriteAction != 2) return FailReported(fn, kBadArgument, "eMemWriteAction out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "LBDA=%i,%i\r", 4, value);
  return Set(fn, command, answer, n);
}

int CudDutMethods::GetLearnBattData(int eMemReadAction, int* value, int eMode, char* answer, int n) {
  const char* fn = FN("GetLearnBattData");
  if (eMemReadAction != 1) return FailReported(fn, kBadArgument, "eMemReadAction out of range");
  if (eMode != 3 && eMode != 7) return FailReported(fn, kBadArgument, "eMode out of range");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  Format(command, sizeof command, "LBDA=%i%s\r", 3, eMode == 3 ? "" : ",2");
  int first = 0;
  if (int code = GetValues(fn, command, answer, n, &first, 1)) return code;
  Put(value, first);
  return kOk;
}

int CudDutMethods::SetPWMCUARTModeControl(int eMode, int* value, int modeValue, char* answer, int n) {
  const char* fn = FN("SetPWMCUARTModeControl");
  char command[kCommandRoom];
  if (eMode == 0)
    Format(command, sizeof command, "LBDA=5,%d\r", 0);
  else if (eMode == 3 || eMode == 7)
    Format(command, sizeof command, "LBDA=5,%d,%d\r", eMode == 3 ? 1 : 2, modeValue);
  else
    return FailReported(fn, kBadArgument, "eMode out of range");
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  CopyPayload(internal, answer, n);
  std::vector<int> values;
  ParseHexList(internal, values);
  if (values.empty())
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "LBDA returned too few values: \"%s\".", internal);
  Put(value, values[0]);
  return kOk;
}

int CudDutMethods::SetLearnIMEASValue(int eMemWriteAction, char* answer, int n) {
  const char* fn = FN("SetLearnIMEASValue");
  if (eMemWriteAction != 0 && eMemWriteAction != 1)
    return FailReported(fn, kBadArgument, "eMemWriteAction out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "LIMS=%i\r", eMemWriteAction);
  return Set(fn, command, answer, n);
}

int CudDutMethods::GetLearnChargeCurrent(int eMemReadAction, int* first, int* second, int* third, int* fourth,
                                         char* answer, int n) {
  const char* fn = FN("GetLearnChargeCurrent");
  if (eMemReadAction != 0 && eMemReadAction != 1)
    return FailReported(fn, kBadArgument, "eMemReadAction out of range");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  Format(command, sizeof command, "LIMS=%i\r", eMemReadAction == 0 ? 2 : 3);
  int values[4] = {};
  if (int code = GetValues(fn, command, answer, n, values, 4)) return code;
  Put(first, values[0]);
  Put(second, values[1]);
  Put(third, values[2]);
  Put(fourth, values[3]);
  return kOk;
}

int CudDutMethods::SetStartChargeCurrent(int nCurrent, char* answer, int n) {
  const char* fn = FN("SetStartChargeCurrent");
  if (nCurrent != 0 && (nCurrent < 100 || nCurrent > 800 || nCurrent % 100 != 0))
    return FailReported(fn, kBadArgument, "nCurrent out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "LIMS=6,%i\r", nCurrent / 100);
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetStoredADCValue(int value, int count, char* answer, int n) {
  char countText[32] = "";
  if (count >= 2) Format(countText, sizeof countText, ",%d", count);
  char command[kCommandRoom];
  Format(command, sizeof command, "LIMS=5,%i%s\r", value, countText);
  return Set(FN("SetStoredADCValue"), command, answer, n);
}

int CudDutMethods::SetControlChargeFET(int nFETOutput, char* answer, int n) {
  const char* fn = FN("SetControlChargeFET");
  if (nFETOutput != 0 && nFETOutput != 1) return FailReported(fn, kBadArgument, "nFETOutput out of bounds");
  char command[kCommandRoom];
  Format(command, sizeof command, "CFET=%d\r", nFETOutput);
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetPWMCUSBCharging(int eEnable, double dCurrent, char* answer, int n) {
  const char* fn = FN("SetPWMCUSBCharging");
  if (eEnable != 0 && eEnable != 1) return FailReported(fn, kBadArgument, "eEnable out of range");
  int code = 0;
  if (eEnable == 1) {
    if (dCurrent > 0.074 && dCurrent < 0.076)
      code = 1;
    else if (dCurrent > 0.174 && dCurrent < 0.176)
      code = 2;
    else if (dCurrent > 0.274 && dCurrent < 0.276)
      code = 3;
    else
      return FailReported(fn, kBadArgument, "dCurrent out of range");
  }
  char command[kCommandRoom];
  Format(command, sizeof command, "USBC=%d\r", code);
  return Set(fn, command, answer, n);
}

// --- Fuel gauge ----------------------------------------------------------------------------------

int CudDutMethods::GetFuelGaugeLSBValues(int eMemreadAction, int* first, int* second, int* third, char* answer,
                                         int n) {
  const char* fn = FN("GetFuelGaugeLSBValues");
  if (eMemreadAction != 0 && eMemreadAction != 1)
    return FailReported(fn, kBadArgument, "eMemreadAction out of range");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char command[kCommandRoom];
  Format(command, sizeof command, "LFUG=%i\r", eMemreadAction == 0 ? 2 : 3);
  int values[3] = {};
  if (int code = GetValues(fn, command, answer, n, values, 3)) return code;
  Put(first, values[0]);
  Put(second, values[1]);
  Put(third, values[2]);
  return kOk;
}

int CudDutMethods::GetFuelGaugeCalibrateLSB(int eMode, int value, int* first, int* second, char* answer, int n) {
  const char* fn = FN("GetFuelGaugeCalibrateLSB");
  if (eMode < 8 || eMode > 10) return FailReported(fn, kBadArgument, "eMode is not within the limits");
  char command[kCommandRoom];
  Format(command, sizeof command, "LFUG=5,%i,0x%X\r", eMode - 8, static_cast<unsigned>(value));
  int values[2] = {};
  if (int code = GetValues(fn, command, answer, n, values, 2)) return code;
  Put(first, values[0]);
  Put(second, values[1]);
  return kOk;
}

int CudDutMethods::SetFuelGauge(int eMemWriteAction, int eMode, char* answer, int n) {
  const char* fn = FN("SetFuelGauge");
  if (eMemWriteAction != 0 && eMemWriteAction != 1)
    return FailReported(fn, kBadArgument, "eMemWriteAction out of range");
  char command[kCommandRoom];
  if (eMemWriteAction == 0) {
    Format(command, sizeof command, "LFUG=%i%s\r", 0, "");
  } else {
    if (eMode != 8 && eMode != 9) return FailReported(fn, kBadArgument, "eMode out of range");
    Format(command, sizeof command, "LFUG=%i%s\r", 1, eMode == 8 ? ",0" : ",1");
  }
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetFuelGaugeForCharging(int nChargeCurrent, char* answer, int n) {
  const char* fn = FN("SetFuelGaugeForCharging");
  if (nChargeCurrent % 100 != 0) return FailReported(fn, kBadArgument, "nChargeCurrent has illegal value");
  char command[kCommandRoom];
  Format(command, sizeof command, "LFUG=6,%i\r", nChargeCurrent / 100);
  return Set(fn, command, answer, n);
}

namespace {

// A stored-only exchange into `internal`: a failure stores "Dut error" and
// gives 300.
int StoredExchange(CudDutMethods& methods, const char* fn, const char* command, char* internal) {
  internal[0] = '\0';
  const int code = methods.SendCommand(command, internal, CudDutMethods::kAnswerRoom);
  if (code == 0) return 0;
  return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "Dut error %d for command \"%s\".", code,
                                             Shown(command).c_str());
}

}  // namespace

int CudDutMethods::GetFuelGaugeCurrentValue(int eMode, int* first, int* second, int value) {
  const char* fn = FN("GetFuelGaugeCurrentValue");
  if (eMode != 8 && eMode != 9) return dutskeleton::StoreThreadErrorCode("Invalid Mode", fn, kBadArgument);
  char command[kCommandRoom];
  Format(command, sizeof command, "RFUG=%s%d\r", eMode == 8 ? "0,0," : "1,0,", value);
  char internal[kAnswerRoom];
  if (int code = StoredExchange(*this, fn, command, internal)) return code;
  std::vector<int> values;
  ParseHexList(internal, values);
  if (values.size() < 2)
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "RFUG returned too few values: \"%s\".", internal);
  Put(first, values[0]);
  Put(second, values[1]);
  return kOk;
}

int CudDutMethods::GetFuelGaugeCounter(int eMode, int* counter, int value) {
  const char* fn = FN("GetFuelGaugeCounter");
  if (eMode != 8 && eMode != 9) return dutskeleton::StoreThreadErrorCode("Invalid Mode", fn, kBadArgument);
  char command[kCommandRoom];
  Format(command, sizeof command, "RFUG=%s%d\r", eMode == 8 ? "0,1," : "1,1,", value);
  char internal[kAnswerRoom];
  if (int code = StoredExchange(*this, fn, command, internal)) return code;
  std::vector<int> values;
  ParseHexList(internal, values);
  if (values.empty())
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "RFUG returned too few values: \"%s\".", internal);
  Put(counter, values[0]);
  return kOk;
}

// --- Battery voltage and ground resistance learning -----------------------------------------------

int CudDutMethods::SetLearnVBAT(int action, double voltage, int adcValue, int count, char* answer, int n) {
  const char* fn = FN("SetLearnVBAT");
  if (action < 0 || action > 3)
    return dutskeleton::StoreThreadErrorFormat(kBadArgument, fn, "Unknown action (%d)\n", action);
  if (action == 2 && adcValue <= 0) return dutskeleton::StoreThreadErrorCode("Invalid ADC value\n", fn, kBadArgument);
  const double millivolts = std::floor(voltage * 1000.0 + 0.5);
  if ((action == 2 || action == 3) && !FitsInt(millivolts))
    return dutskeleton::StoreThreadErrorCode("Invalid voltage\n", fn, kBadArgument);
  std::string command;
  switch (action) {
    case 0: command = "LVBA=0"; break;
    case 1: command = "LVBA=1"; break;
    case 2: command = "LVBA=4," + std::to_string(static_cast<int>(millivolts)) + "," + std::to_string(adcValue); break;
    default:
      command = "LVBA=5," + std::to_string(static_cast<int>(millivolts));
      if (count >= 2) command += "," + std::to_string(count);
      break;
  }
  command += "\r\n";
  if (int code = SendReceiveCommand(command.c_str(), answer, n)) return Reported(fn, code);
  return kOk;
}

int CudDutMethods::GetLearnVBAT(int eMemReadAction, int* first, double* second, int* third, double* fourth,
                                char* answer, int n) {
  const char* fn = FN("GetLearnVBAT");
  if (eMemReadAction != 0 && eMemReadAction != 1)
    return dutskeleton::StoreThreadErrorFormat(kBadArgument, fn, "eMemReadAction (%d) out of range\n", eMemReadAction);
  int values[4] = {};
  if (int code = GetValues(fn, eMemReadAction == 0 ? "LVBA=2\r\n" : "LVBA=3\r\n", answer, n, values, 4)) return code;
  Put(first, values[0]);
  if (second) *second = values[1] / 1000.0;
  Put(third, values[2]);
  if (fourth) *fourth = values[3] / 1000.0;
  return kOk;
}

int CudDutMethods::SetLearnGroundResistance1(int action) {
  const char* fn = FN("SetLearnGroundResistance1");
  if (action != 0 && action != 1) return dutskeleton::StoreThreadErrorCode("Invalid Action", fn, kBadArgument);
  char internal[kAnswerRoom];
  return StoredExchange(*this, fn, action == 0 ? "LGND=0\r" : "LGND=1\r", internal);
}

int CudDutMethods::SetLearnGroundResistance2(int action, double resistance) {
  const char* fn = FN("SetLearnGroundResistance2");
  if (action < 0 || action > 2) return dutskeleton::StoreThreadErrorCode("Invalid Action", fn, kBadArgument);
  char command[kCommandRoom];
  if (action == 2) {
    const double milliohms = std::trunc(resistance * 1000.0 + 0.5);
    if (!FitsInt(milliohms)) return dutskeleton::StoreThreadErrorCode("Invalid resistance", fn, kBadArgument);
    Format(command, sizeof command, "LGND=4,%d\r", static_cast<int>(milliohms));
  } else {
    Format(command, sizeof command, "LGND=%d\r", action);
  }
  char internal[kAnswerRoom];
  return StoredExchange(*this, fn, command, internal);
}

int CudDutMethods::GetLearnGroundResistance(int action, double* resistance) {
  const char* fn = FN("GetLearnGroundResistance");
  if (action != 0 && action != 1) return dutskeleton::StoreThreadErrorCode("Invalid Action", fn, kBadArgument);
  char internal[kAnswerRoom];
  if (int code = StoredExchange(*this, fn, action == 0 ? "LGND=2\r" : "LGND=3\r", internal)) return code;
  std::vector<int> values;
  ParseHexList(internal, values);
  if (values.empty())
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "LGND returned too few values: \"%s\".", internal);
  if (resistance) *resistance = values[0];
  return kOk;
}

// --- Real-time clock ---------------------------------------------------------------------------------

int CudDutMethods::GetRTCRegister(int* registers, char* answer, int n) {
  const char* fn = FN("GetRTCRegister");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char internal[kAnswerRoom];
  if (int code = Get(fn, "RRTC\r", internal)) return code;
  int values[HANDSETBOARD_RTC_REGISTER_COUNT] = {};
  if (int code = ReadValues(internal, values, HANDSETBOARD_RTC_REGISTER_COUNT)) return Reported(fn, code);
  CopyPayload(FirstField(internal).c_str(), answer, n);
  if (registers)
    for (int i = 0; i < HANDSETBOARD_RTC_REGISTER_COUNT; ++i) registers[i] = values[i];
  return kOk;
}

int CudDutMethods::SetAlarmOffset(double offset, char* answer, int n) {
  const char* fn = FN("SetAlarmOffset");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  if (!FitsInt(std::trunc(offset))) return FailReported(fn, kBadArgument, "dOffset out of range");
  char internal[kAnswerRoom];
  if (int code = Get(fn, "RRTC\r", internal)) return code;
  int values[HANDSETBOARD_RTC_REGISTER_COUNT] = {};
  if (int code = ReadValues(internal, values, HANDSETBOARD_RTC_REGISTER_COUNT)) return Reported(fn, code);
  uint32_t time = 0;
  for (int i = 0; i < 4; ++i) time |= static_cast<uint32_t>(values[2 + i] & 0xFF) << (8 * i);
  time += static_cast<uint32_t>(static_cast<int32_t>(std::trunc(offset)));
  char command[kCommandRoom];
  Format(command, sizeof command, "CRTC=0x%X,0x%X,0x%X,0x%X\r", time & 0xFF, (time >> 8) & 0xFF, (time >> 16) & 0xFF,
         (time >> 24) & 0xFF);
  char alarm[kAnswerRoom];
  if (int code = Get(fn, command, alarm)) return code;
  CopyPayload(FirstField(internal).c_str(), answer, n);
  return kOk;
}

int CudDutMethods::GetRTCPeriod(int* value, int periods, char* answer, int n) {
  const char* fn = FN("GetRTCPeriod");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  static constexpr int kPeriods[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
  int periodCode = -1;
  for (int i = 0; i < 8; ++i)
    if (kPeriods[i] == periods) periodCode = i;
  if (periodCode < 0) return FailReported(fn, kBadArgument, "Invalid number of periods");
  char command[kCommandRoom];
  Format(command, sizeof command, "MRTC=1,%d\r", periodCode);
  char internal[kAnswerRoom];
  if (int code = Get(fn, command, internal)) return code;
  if (int code = Get(fn, "MRTC=2\r", internal)) return code;
  int first = 0;
  if (int code = ReadValues(internal, &first, 1)) return Reported(fn, code);
  if (int code = Set(fn, "MRTC=0\r", nullptr, 0)) return code;
  CopyPayload(internal, answer, n);
  Put(value, first);
  return kOk;
}

}  // namespace handsetboard
