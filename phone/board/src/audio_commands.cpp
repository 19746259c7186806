// The baseband library's audio, display, camera, light and accessory
// commands, the component revisions and the sleep test.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "board_methods.h"
#include "board_support.h"

namespace handsetboard {

using namespace boardsupport;

namespace {

constexpr const char* kNegativeSize = "nMaxStringLength is negative (%d)";

struct Named {
  const char* name;
  int code;
};

int CodeOf(const Named* table, size_t count, const char* text) {
  if (!text) return -1;
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, text) == 0) return table[i].code;
  return -1;
}

}  // namespace

// --- Audio -----------------------------------------------------------------------------

int CudDutMethods::SetAudioLoop(const char* input, const char* output, const char* mode, char* answer, int n) {
  const char* fn = FN("SetAudioLoop");
  auto sequence = [&](std::initializer_list<const char*> commands) {
    for (const char* command : commands)
      if (int code = Set(fn, command, answer, n)) return code;
    return kOk;
  };
  auto is = [](const char* text, const char* name) { return text && std::strcmp(text, name) == 0; };
  if (is(input, "MIC1") && is(output, "EARPHONE") && is(mode, "CPUIF1"))
    return sequence({"AULO=1,2,5\r", "AUGA=2,3,10\r", "AUGA=2,4,10\r", "AUGA=1,1,4\r"});
  if (is(input, "MIC1") && is(output, "SPEAKER") && is(mode, "CPUIF2"))
    return sequence({"AULO=1,1,6\r", "AUGA=1,1,4\r"});

  static constexpr Named kInputs[] = {{"MIC1", 1}, {"MIC2", 2},    {"PHFIN", 2},  {"MIC3", 3},
                                      {"MIC4", 4}, {"LINEIN1", 5}, {"LINEIN2", 6}};
  static constexpr Named kOutputs[] = {{"SPEAKER", 1}, {"EARPHONE", 2}, {"AUXOUT", 3}};
  static constexpr Named kModes[] = {{"ANALOG", 1}, {"SIDETONE", 2}, {"PCMIF1", 3},
                                     {"PCMIF2", 4}, {"CPUIF1", 5},   {"CPUIF2", 6}};
  const int in = CodeOf(kInputs, std::size(kInputs), input);
  if (in < 0)
    return dutskeleton::ReportDirectError(
        this, kBadArgument,
        "Supported inputs are: MIC1, MIC2, PHFIN, MIC3, MIC4, LINEIN1 and LINEIN2. Input %s is not supported.",
        input ? input : "(null)");
  const int out = CodeOf(kOutputs, std::size(kOutputs), output);
  if (out < 0)
    return dutskeleton::ReportDirectError(this, kBadArgument,
                                          "Supported inputs are: SPEAKER, EARPHONE, AUXOUT. Input %s is not supported.",
                                          output ? output : "(null)");
  const int loopMode = CodeOf(kModes, std::size(kModes), mode);
  if (loopMode < 0)
    return dutskeleton::ReportDirectError(
        this, kBadArgument,
        "Supported inputs are: ANALOG, SIDETONE, PCMIF1, PCMIF2, CPUIF1 and CPUIF2. Input %s is not supported.",
        mode ? mode : "(null)");
  char command[kCommandRoom];
  Format(command, sizeof command, "AULO=%i,%i,%i\r", in, out, loopMode);
  return Set(fn, command, answer, n);
}

int CudDutMethods::PostSetAudioLoop(char* answer, int n) { return Set(FN("PostSetAudioLoop"), "AULO=0\r", answer, n); }

int CudDutMethods::SetAudioGain(int eAudioUnit, int onOff, double gain, char* answer, int n) {
  const char* fn = FN("SetAudioGain");
  const double rounded = std::trunc(gain < 0 ? gain - 0.01 : gain + 0.01);
  if (!FitsInt(rounded)) return FailReported(fn, kBadArgument, "dGain out of range");
  const int dB = static_cast<int>(rounded);
  int block = 0;
  int unit = 0;
  if (eAudioUnit >= 0 && eAudioUnit <= 3) {
    block = 1, unit = eAudioUnit + 1;
  } else if (eAudioUnit >= 4 && eAudioUnit <= 7) {
    block = 3, unit = eAudioUnit - 3;
  } else if (eAudioUnit >= 8 && eAudioUnit <= 13) {
    block = 2, unit = eAudioUnit - 7;
  } else if (eAudioUnit >= 14 && eAudioUnit <= 17) {
    block = 6, unit = eAudioUnit - 13;
  } else if (eAudioUnit == 18) {
    block = 7, unit = 1;
  } else if (eAudioUnit >= 19 && eAudioUnit <= 22) {
    block = 5, unit = eAudioUnit - 18;
  } else {
    return FailReported(fn, kBadArgument, "eAudioUnit out of range");
  }
  int code = -1;
  switch (block) {
    case 1:
      if (!onOff)
        code = 0;
      else if (dB >= -6 && dB <= 30 && dB % 6 == 0)
        code = dB / 6 + 2;
      break;
    case 3:
      if (!onOff)
        code = 0;
      else if (dB >= -24 && dB <= 0 && dB % 3 == 0)
        code = (dB + 24) / 3 + 1;
      break;
    case 5:
      if (dB >= -6 && dB <= 9) code = dB + 6;
      break;
    case 7:
      if (dB >= -27 && dB <= 0 && dB % 3 == 0) code = (dB + 27) / 3;
      break;
    case 2:
      code = 0;
      if (unit >= 3 && onOff) {
        if (dB == -6) code = 1;
        if (dB == 0) code = 2;
        if (dB == 6) code = 3;
      }
      break;
    default:
      return FailReported(fn, kBadArgument, "Internal error nAudioBlock out of range");
  }
  if (code < 0) return FailReported(fn, kBadArgument, "dGain out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "AUGA=%d,%d,%d\r", block, unit, code);
  return Set(fn, command, answer, n);
}

int CudDutMethods::SimpleTone(const char* output, int frequency, int gain) {
  const char* fn = FN("SimpleTone");
  auto store = [&](int code, const char* format, auto... args) {
    return dutskeleton::StoreThreadErrorFormat(code, fn, format, args...);
  };
  static constexpr Named kOutputs[] = {
      {"SPEAKER", 1}, {"EARPHONE", 2}, {"AUXOUT", 3}, {"AUDIOOUT_L", 5}, {"AUDIOOUT_R", 4}};
  const bool off = frequency == 0 || frequency > 65535;
  const int outputCode = CodeOf(kOutputs, std::size(kOutputs), output);
  std::string tone = "TGEN=";
  if (off) {
    tone += "0";
  } else {
    if (outputCode < 0) return store(kBadArgument, "szOutput out of range (%s)", output ? output : "(null)");
    tone += "1," + std::to_string(frequency) + "," + std::to_string(outputCode);
  }
  tone += "\r\n";
  if (int code = SendCommand(tone.c_str(), nullptr, 0))
    return store(code, "Error %d received for DUT cmd \"%s\"", code, Shown(tone.c_str()).c_str());
  if (off || gain == 0) return kOk;
  if (gain < -42 || gain > 25)
    return store(kBadArgument, "Gain parameter (%d) outside limits. -42 .. +25 dB allowed.", gain);

  int rest = gain;
  int outputGain = 0;
  while (rest >= 6 && outputGain < 12) outputGain += 6, rest -= 6;
  while (rest <= -6 && outputGain > -42) outputGain -= 6, rest += 6;
  int analogGain = 0;
  if (rest >= 6) analogGain = 6, rest -= 6;
  const int digitalGain = rest;

  // The pair of output units of the output.
  const int firstUnit = outputCode == 1 ? 1 : outputCode == 2 ? 3 : 5;
  char command[kCommandRoom];
  auto gainCommand = [&](const char* failure, int value) {
    if (int code = SendCommand(command, nullptr, 0)) return store(code, failure, code, value, Shown(command).c_str());
    return kOk;
  };
  if (outputGain != 0) {
    Format(command, sizeof command, "AUGA=2,%d,%d\r", firstUnit, outputGain / 6 + 8);
    if (int code = gainCommand("Error %d when setting Output Neg gain %d \"%s\"", outputGain)) return code;
    Format(command, sizeof command, "AUGA=2,%d,%d\r", firstUnit + 1, outputGain / 6 + 8);
    if (int code = gainCommand("Error %d when setting Output Pos gain %d \"%s\"", outputGain)) return code;
  }
  if (analogGain != 0) {
    Format(command, sizeof command, "AUGA=3,%d,%d\r", firstUnit, 1);
    if (int code = gainCommand("Error %d when setting Analog RxPga Neg gain %d \"%s\"", analogGain)) return code;
    Format(command, sizeof command, "AUGA=3,%d,%d\r", firstUnit + 1, 1);
    if (int code = gainCommand("Error %d when setting Analog RxPga Pos gain %d \"%s\"", analogGain)) return code;
  }
  if (digitalGain != 0) {
    Format(command, sizeof command, "AUGA=5,1,%d\r", digitalGain + 6);
    if (int code = gainCommand("Error %d when setting Digital RxPga1 gain %d \"%s\"", digitalGain)) return code;
  }
  return kOk;
}

int CudDutMethods::AnalyzeAudio(const char* input, int sampleRate, int parameter, char keepRunning, double* first,
                                double* second, AudioAnalysisResult* result) {
  const char* fn = FN("AnalyzeAudio");
  static constexpr Named kInputs[] = {{"MIC1", '1'},  {"MIC2", '2'},      {"MIC3", '3'},     {"MIC4", '4'},
                                      {"PHFIN", '5'}, {"AUDIOIN_L", '4'}, {"AUDIOIN_R", '3'}};
  static constexpr Named kRates[] = {{"8000", '1'}, {"16000", '2'}, {"44100", '3'}, {"48000", '4'}};
  const int inputCode = CodeOf(kInputs, std::size(kInputs), input);
  if (inputCode < 0)
    return dutskeleton::StoreThreadErrorCode("Ostra inputs Mic1 to Mic4 supported.", fn, kBadArgument);
  const int rateCode = CodeOf(kRates, std::size(kRates), std::to_string(sampleRate).c_str());
  if (rateCode < 0)
    return dutskeleton::StoreThreadErrorFormat(kBadArgument, fn,
                                               "Sample rates 8, 16, 44.1 and 48 kHz supported. Supplied %d Hz.",
                                               sampleRate);
  const std::string start = std::string("AUAN=1,") + static_cast<char>(rateCode) + "," +
                            static_cast<char>(inputCode) + "\r";
  const std::string analyse = "AUAN=4,1," + std::to_string(parameter) + "\r\n";
  char internal[kAnswerRoom] = {};
  for (const std::string* command : {&start, &analyse}) {
    const bool withAnswer = command == &analyse;
    if (int code = SendCommand(command->c_str(), withAnswer ? internal : nullptr, withAnswer ? kAnswerRoom : 0))
      return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "Dut error %d for command \"%s\".", code,
                                                 Shown(command->c_str()).c_str());
  }
  if (keepRunning == 0)
    if (int code = SendCommand("AUAN=0\r", nullptr, 0))
      return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "Dut error %d for command \"AUAN=0\".", code);
  std::vector<double> values;
  ParseDoubleList(internal, values);
  if (values.size() < 5)
    return dutskeleton::StoreThreadErrorFormat(kBadAnswer, fn, "AUAN returned too few values: \"%s\".", internal);
  if (first) *first = values[0];
  if (second) *second = values[1];
  if (result) {
    result->dValue3 = values[2];
    result->dValue4 = values[3];
    result->dValue5 = values[4];
    int stored = 0;
    for (size_t i = 5; i < values.size() && stored < result->nValueCount && result->pdValues; ++i)
      result->pdValues[stored++] = values[i];
    result->nValueCount = stored;
  }
  return kOk;
}

int CudDutMethods::SetMicSupplyVoltage(double voltage, char* answer, int n) {
  const char* fn = FN("SetMicSupplyVoltage");
  const double tenths = std::floor(voltage * 10.0 + 0.5);
  const int level = FitsInt(tenths) ? static_cast<int>(tenths) : -1;
  std::vector<const char*> commands;
  if (level == 0)
    commands = {"AUDC=0x1,0x5,0x1,0x0\r"};
  else if (level == 22)
    commands = {"AUDC=0x1,0x5,0x3,0x1\r", "AUDC=0x1,0x5,0x2,0x0\r", "AUDC=0x1,0x5,0x1,0x1\r"};
  else if (level == 24)
    commands = {"AUDC=0x1,0x5,0x3,0x1\r", "AUDC=0x1,0x5,0x2,0x1\r", "AUDC=0x1,0x5,0x1,0x1\r"};
  else
    return FailReported(fn, kBadArgument, "dMicSupplyVoltage out of range");
  for (const char* command : commands)
    if (int code = Set(fn, command, answer, n)) return code;
  return kOk;
}

// --- Displays and camera ------------------------------------------------------------------

int CudDutMethods::SetActiveDisplay(int eDisplay, char* answer, int n) {
  const char* fn = FN("SetActiveDisplay");
  if (eDisplay != 1 && eDisplay != 2) return FailReported(fn, kBadArgument, "eDisplay out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "DSWI=%i\r", eDisplay);
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetDisplayPattern(int pattern, char* answer, int n) {
  const char* fn = FN("SetDisplayPattern");
  if (pattern < 0 || pattern > 9) return FailReported(fn, kBadArgument, "eDisplayPatternType out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "DPAT=%i\r", pattern);
  return Set(fn, command, answer, n);
}

namespace {

// "DISL=<n>,0", "DISL=<n>,1" or "DISL=<n>" for 0, 1, 99; false otherwise.
bool DisplayDriverCommand(char* command, size_t room, int display, int show) {
  if (show == 0 || show == 1) return Format(command, room, "DISL=%d,%d\r", display, show);
  if (show == 99) return Format(command, room, "DISL=%d\r", display);
  return false;
}

}  // namespace

int CudDutMethods::SetDoubleDisplayDriver(int eShowCompInfo, char* answer, int n) {
  const char* fn = FN("SetDoubleDisplayDriver");
  char command[kCommandRoom];
  if (!DisplayDriverCommand(command, sizeof command, 3, eShowCompInfo))
    return FailReported(fn, kBadArgument, "eShowCompInfo out of range");
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetDisplayDriver(int eShowCompInfo, int eDispNum, char* answer, int n) {
  const char* fn = FN("SetDisplayDriver");
  if (eDispNum < 1 || eDispNum > 4) return FailReported(fn, kBadArgument, "eDispNum out of range");
  char command[kCommandRoom];
  if (!DisplayDriverCommand(command, sizeof command, eDispNum, eShowCompInfo))
    return FailReported(fn, kBadArgument, "eShowCompInfo out of range");
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetCameraViewFind(int eAction, int ePicSize, char* answer, int n) {
  const char* fn = FN("SetCameraViewFind");
  if (ePicSize < 0 || ePicSize > 4) return FailReported(fn, kBadArgument, "ePicSize out of range");
  if (eAction != 0 && eAction != 1) return FailReported(fn, kBadArgument, "eAction out of range");
  char command[kCommandRoom];
  if (eAction == 0)
    Format(command, sizeof command, "CAMV=0\r");
  else
    Format(command, sizeof command, "CAMV=1,%i\r", ePicSize);
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetCameraLoadDriver(int eLoad, char* answer, int n) {
  const char* fn = FN("SetCameraLoadDriver");
  if (eLoad < 0 || eLoad > 2) return FailReported(fn, kBadArgument, "eLoad out of range");
  char command[kCommandRoom];
  Format(command, sizeof command, "CAML=%d\r", eLoad);
  return Set(fn, command, answer, n);
}

int CudDutMethods::CameraConnectionTest(unsigned short testValue, char* answer, int n) {
  char command[kCommandRoom];
  if (testValue < 100)
    Format(command, sizeof command, "CAMC\r");
  else
    Format(command, sizeof command, "CAMC=%i\r", static_cast<int>(testValue));
  return Set(FN("CameraConnectionTest"), command, answer, n);
}

// --- Lights and vibrator -------------------------------------------------------------------------

int CudDutMethods::SetLight(int eLightType, int eSwitchOnOff, int nIntensity, char* answer, int n) {
  const char* fn = FN("SetLight");
  if (nIntensity < 0 || nIntensity > 100) return FailReported(fn, kBadArgument, "nIntensity is not within the limits");
  if (eSwitchOnOff != 0 && eSwitchOnOff != 1)
    return FailReported(fn, kBadArgument, "eSwitchOnOff is not within the limits");
  int led = 0;
  int backlight = 0;
  switch (eLightType) {
    case 0: led = 2; break;
    case 1: led = 1; break;
    case 10: led = 3; break;
    case 2: backlight = 2; break;
    case 3: backlight = 1; break;
    case 4: backlight = 3; break;
    default: return FailReported(fn, kBadArgument, "eLightType is not within the limits");
  }
  char command[kCommandRoom];
  if (led) {
    if (eSwitchOnOff == 1 && nIntensity > 0) {
      Format(command, sizeof command, "LEDC=%i,3,%i\r", led, nIntensity);
      if (int code = Set(fn, command, answer, n)) return code;
      Format(command, sizeof command, "LEDC=%i,%i\r", led, 1);
    } else {
      Format(command, sizeof command, "LEDC=%i,0\r", led);
    }
  } else if (eSwitchOnOff == 1) {
    Format(command, sizeof command, "BCTR=%i,%i\r", backlight, nIntensity);
  } else {
    Format(command, sizeof command, "BCTR=0\r");
  }
  return Set(fn, command, answer, n);
}

int CudDutMethods::SetTrickleLED(int eLEDState, char* answer, int n) {
  const char* fn = FN("SetTrickleLED");
  if (eLEDState != 0 && eLEDState != 1) return FailReported(fn, kBadArgument, "eLEDState out of range");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char internal[kAnswerRoom];
  if (int code = Get(fn, eLEDState == 1 ? "LEDC=4,1\r" : "LEDC=4,0\r", internal)) return code;
  CopyPayload(internal, answer, n);
  return kOk;
}

int CudDutMethods::SetVibratorPulseMode(int nFreq, int nDutyCycle, char* answer, int n) {
  const char* fn = FN("SetVibratorPulseMode");
  int frequencyCode = -1;
  switch (nFreq) {
    case 0: frequencyCode = 0; break;
    case 1: frequencyCode = 0; break;
    case 2: frequencyCode = 1; break;
    case 4: frequencyCode = 2; break;
    case 8: frequencyCode = 3; break;
    default: return FailReported(fn, kBadArgument, "nFreq out of range");
  }
  int dutyCode = nDutyCycle;
  if (nDutyCycle > 3) {
    switch (nDutyCycle) {
      case 25: dutyCode = 3; break;
      case 50: dutyCode = 2; break;
      case 75: dutyCode = 1; break;
      case 100: dutyCode = 0; break;
      default: return FailReported(fn, kBadArgument, "nDutyCycle out of range");
    }
  }
  char command[kCommandRoom];
  if (nFreq == 0)
    Format(command, sizeof command, "VIBC=0\r");
  else
    Format(command, sizeof command, "VIBC=%i,%i\r", frequencyCode, dutyCode);
  return Set(fn, command, answer, n);
}

// --- Accessories, component revisions, sleep test ----------------------------------------------------

int CudDutMethods::GetFlipState(int* open, char* answer, int n) {
  const char* fn = FN("GetFlipState");
  if (n < 0) return FailReported(fn, kBadAnswer, kNegativeSize, n);
  char internal[kAnswerRoom];
  if (int code = Get(fn, "FLIP\r", internal)) return code;
  const std::string field = FirstField(internal);
  char text[kAnswerRoom];
  CopyCut(text, sizeof text, internal);
  int first = 0;
  if (int code = GetIntParameters(text, &first, 1)) return Reported(fn, code);
  CopyPayload(field.c_str(), answer, n);
  Put(open, first == 0 ? 1 : 0);
  return kOk;
}

int CudDutMethods::GetPHFSenseStatus(int* status, char* answer, int n) {
  char internal[kAnswerRoom];
  if (int code = Get(FN("GetPHFSenseStatus"), "PHFS\r", internal)) return code;
  CopyPayload(internal, answer, n);
  Put(status, LeadingInteger(internal));
  return kOk;
}

int CudDutMethods::GetIrdaLoopResult(int* result, char* answer, int n) {
  char internal[kAnswerRoom] = {};
  const int code = SendCommand("ILOP=1\r", internal, kAnswerRoom);
  Put(result, code == 0 ? 1 : 0);
  CopyPayload(internal, answer, n);
  return kOk;
}

int CudDutMethods::GetCompRev(const char* component, char* revision, int revisionSize, char* answer, int n) {
  const char* fn = FN("GetCompRev");
  struct Component {
    const char* name;
    const char* before;  // sent first without an answer buffer, or null
    const char* command;
    const char* after;   // sent once the payload is copied, or null
  };
  static constexpr Component kComponents[] = {
      {"MIXED_SIGNAL", nullptr, "IDRE=1\r", nullptr}, {"CPU_ACCESS", nullptr, "IDRE=0\r", nullptr},
      {"EDGE_RF", nullptr, "RFID\r", nullptr},        {"WCDMA_RF", nullptr, "RFID\r", nullptr},
      {"BLUETOOTH", "BRST=0\r", "BMID\r", nullptr},   {"WLAN", "WTFD=1\r", "WLID\r", "WTFD=0\r"},
      {"ITP_ACC", nullptr, "VERS=0\r", nullptr},      {"ITP_ACC_D", nullptr, "VERS=0,1\r", nullptr},
      {"ITP_APP", nullptr, "VERS=1\r", nullptr},      {"ITP_APP_D", nullptr, "VERS=1,1\r", nullptr}};
  const Component* found = nullptr;
  for (const Component& entry : kComponents)
    if (component && strcasecmp(component, entry.name) == 0) found = &entry;
  if (!found) {
    if (component && strcasecmp(component, "DVB_H") == 0)
      return FailReported(fn, kBadArgument, "ITP command for DVB-H not defined");
    return FailReported(fn, kBadArgument, "No match for %s", component ? component : "(null)");
  }
  DevClear();  // a failure is reported by it and does not stop the revision read
  if (found->before)
    if (int code = Set(fn, found->before, nullptr, 0)) return code;
  char internal[kAnswerRoom];
  if (int code = Get(fn, found->command, internal)) return code;
  CopyPayload(internal, answer, n);
  CopyPayload(internal, revision, revisionSize);
  if (found->after)
    if (int code = Set(fn, found->after, nullptr, 0)) return code;
  return kOk;
}

int CudDutMethods::GetCompRev(const char* component, int* revision, char* answer, int n) {
  const char* fn = FN("GetCompRev");
  if (!revision) return FailReported(fn, kBadArgument, "pnRevision is null");
  char text[kAnswerRoom] = {};
  if (int code = GetCompRev(component, text, kAnswerRoom, answer, n)) return code;
  const char* digit = text;
  while (*digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  *revision = *digit ? LeadingInteger(digit) : 0;
  return kOk;
}

int CudDutMethods::GetSleepTestResult(int* result, char* answer, int n) {
  const char* fn = FN("GetSleepTestResult");
  char internal[kAnswerRoom];
  if (int code = Get(fn, "STST\r", internal)) return code;
  CopyPayload(internal, answer, n);
  int value = 0;
  if (std::sscanf(internal, "%i", &value) != 1)
    return FailReported(fn, kBadAnswer, "Response could not be interpreted");
  Put(result, value);
  return kOk;
}

}  // namespace handsetboard
