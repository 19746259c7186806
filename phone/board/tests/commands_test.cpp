// The baseband commands against the simulated phone: per export its
// arguments, the command lines the phone received in order, the phone's
// answers, the outputs and the code; sequences that stop at their first
// failure; answers that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board_test_support.h"

using boardtest::Fmt;
using boardtest::Reports;

namespace {

using Call = std::function<std::string(CudDutInterface*)>;

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> answers;  // mnemonic, payload
  Call call;                                                 // "<code>|<outputs>"
  std::vector<std::string> sent;
  std::string result;
};

class CommandsTest : public boardtest::BoardTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      phone_.ClearRules();
      for (const auto& [mnemonic, payload] : c.answers) phone_.On(mnemonic).Payload(payload);
      phone_.ClearLog();
      Reports<0>::Clear();
      EXPECT_EQ(c.call(handle_), c.result);
      phone_.WaitReceived(c.sent.size(), 500);  // a line sent without an answer may still be on its way
      EXPECT_EQ(phone_.Received(), c.sent);
      EXPECT_EQ(Reports<0>::Count(), 0u) << (Reports<0>::Count() ? Reports<0>::Last().text : "");
    }
  }
};

// Outputs as text.
std::string I(int code, std::initializer_list<long> values, const char* text = nullptr) {
  std::string out = std::to_string(code);
  for (long v : values) out += "|" + std::to_string(v);
  if (text) out += std::string("|") + text;
  return out;
}

TEST_F(CommandsTest, MemoryCardInterruptsSimKeyboardAndPorts) {
  Run({
      {"MMC info 0", {{"MMID", "0x1B,SD01"}},
       [](auto h) {
         char info[HANDSETBOARD_MMC_INFO_ROOM] = {}, answer[16] = {};
         return Fmt("%d|%s|%s", uddutGetMMCInfo(h, 0, info, answer, sizeof answer), info, answer);
       },
       {"MMID=0\r"}, "0|0x1B,SD01|0x1B,SD01"},
      {"MMC info 4 without texts", {{"MCDE", "1"}}, [](auto h) { return I(uddutGetMMCInfo(h, 4, nullptr, nullptr, 0), {}); },
       {"MCDE\r"}, "0"},
      {"MMC detect", {{"MCDE", "0x11"}},
       [](auto h) {
         int detect = -1;
         const int code = uddutGetMMCDetect(h, &detect, nullptr, 0);
         return I(code, {detect});
       },
       {"MCDE\r"}, "0|17"},
      {"event register", {{"IRQT", "0x12,3"}},
       [](auto h) {
         int value = -1;
         char answer[16];
         const int code = uddutGetPWMCEventReg(h, &value, answer, sizeof answer);
         return I(code, {value}, answer);
       },
       {"IRQT=2,1\r"}, "0|18|0x12,3"},
      {"interrupt clear", {},
       [](auto h) {
         int value = -1;
         char answer[8] = "stale";
         const int code = uddutGetPWMCIRQ(h, &value, 0, answer, sizeof answer);
         return I(code, {value}, answer);
       },
       {"IRQT=0x0,0x0\r"}, "0|0|"},
      {"SIM at 1.8 V", {{"SICT", "0x3"}},
       [](auto h) {
         int result = -1;
         const int code = uddutGetSIMComResult(h, &result, 1.8, nullptr, 0);
         return I(code, {result});
       },
       {"SICT=0\r"}, "0|3"},
      {"SIM at 3 V and auto", {{"SICT", "1"}},
       [](auto h) {
         int a = -1, b = -1;
         const int code = uddutGetSIMComResult(h, &a, 3.0, nullptr, 0) + uddutGetSIMComResult(h, &b, 0.0, nullptr, 0);
         return I(code, {a, b});
       },
       {"SICT=1\r", "SICT\r"}, "0|1|1"},
      {"SIM set", {{"SIMC", ""}},
       [](auto h) {
         return I(uddutSetSIM1(h, 2, nullptr, 0) + uddutSetSIM2(h, 4, 9, nullptr, 0) + uddutSetSIM2(h, 3, 3, nullptr, 0),
                  {});
       },
       {"SIMC=2\r", "SIMC=5,1\r", "SIMC=3,2\r"}, "0"},
      {"keyboard", {{"KEYB", "1,0,1"}},
       [](auto h) {
         char keys[8] = {}, two[8] = {};
         const int a = uddutKeyboardScanning(h, 5, keys, 3, nullptr, 0);
         const int b = uddutKeyboardScanning(h, 5, two, 2, nullptr, 0);
         return Fmt("%d|%s|%s", a + b, keys, two);
       },
       {"KEYB=5\r", "KEYB=5\r"}, "0|101|10"},
      {"ports", {{"PCTR", ""}, {"PDOU", ""}, {"PDIN", "1,0"}},
       [](auto h) {
         int values[3] = {7, 7, 7};
         const int code = uddutSetPortControl(h, 312, 1, 0, nullptr, 0) + uddutSetPortData(h, -105, 1, 1, nullptr, 0) +
                          uddutGetPortData(h, 312, 0, values, 3, nullptr, 0);
         return I(code, {values[0], values[1], values[2]});
       },
       {"PCTR=3,12,1,0\r", "PDOU=-1,-5,1,1\r", "PDIN=3,12,0\r"}, "0|1|0|0"},
  });
}

TEST_F(CommandsTest, TemperatureAdcGlobalDataAndBatteryLearning) {
  Run({
      {"temperature", {{"TEMP", "23"}},
       [](auto h) {
         int value = -1;
         char answer[8];
         const int code = uddutGetTemperature(h, 1, "Degrees", &value, answer, sizeof answer);
         return I(code, {value}, answer);
       },
       {"TEMP=1,2\r"}, "0|23|23"},
      {"temperature raw", {{"TEMP", "0x1F0"}},
       [](auto h) {
         int value = -1;
         const int code = uddutGetTemperature(h, 0, "RAW", &value, nullptr, 0);
         return I(code, {value});
       },
       {"TEMP=0,0\r"}, "0|496"},
      {"ADC by code", {{"ADCR", "512"}},
       [](auto h) {
         int value = -1;
         const int code = uddutGetGPADCValue2(h, 5, &value, 1, 0, 0, nullptr, 0);
         return I(code, {value});
       },
       {"ADCR=12,1\r"}, "0|512"},
      {"ADC by number", {{"ADCR", "300,2"}},
       [](auto h) {
         int a = -1, b = -1;
         const int code =
             uddutGetGPADCValue1(h, 7, &a, 0, 2, 16, nullptr, 0) + uddutGetGPADCValue1(h, 7, &b, 0, 0, 0, nullptr, 0);
         return I(code, {a, b});
       },
       {"ADCR=7,0,1,16\r", "ADCR=7\r"}, "0|300|300"},
      {"global data", {{"GDCL", ""}, {"PPWR", ""}},
       [](auto h) { return I(uddutSetGlobalDataClose(h, 1, nullptr, 0) + uddutSetLastApprTestParamInGD(h, 31, nullptr, 0), {}); },
       {"GDCL=1\r", "PPWR=3,31\r"}, "0"},
      {"battery data", {{"LBDA", "812"}},
       [](auto h) {
         int value = -1, other = -1;
         const int code = uddutSetLearnBattData1(h, 0, 99, nullptr, 0) + uddutSetLearnBattData1(h, 1, 3, nullptr, 0) +
                          uddutSetLearnBattData1(h, 1, 7, nullptr, 0) + uddutSetLearnBattData2(h, 2, 77, nullptr, 0) +
                          uddutGetLearnBattData(h, 1, &value, 7, nullptr, 0) +
                          uddutGetLearnBattData(h, 1, &other, 3, nullptr, 0);
         return I(code, {value, other});
       },
       {"LBDA=0\r", "LBDA=1,1\r", "LBDA=1,2\r", "LBDA=4,77\r", "LBDA=3,2\r", "LBDA=3\r"}, "0|812|812"},
      {"UART mode control reads hex", {{"LBDA", "A,5"}},
       [](auto h) {
         int a = -1, b = -1;
         char answer[8];
         const int code = uddutSetPWMCUARTModeControl(h, 3, &a, 5, answer, sizeof answer) +
                          uddutSetPWMCUARTModeControl(h, 0, &b, 9, nullptr, 0);
         return I(code, {a, b}, answer);
       },
       {"LBDA=5,1,5\r", "LBDA=5,0\r"}, "0|10|10|A,5"},
      {"current learning", {{"LIMS", "1,2,3,4"}},
       [](auto h) {
         int v[4] = {};
         const int code = uddutSetLearnIMEASValue(h, 1, nullptr, 0) +
                          uddutGetLearnChargeCurrent(h, 1, &v[0], &v[1], &v[2], &v[3], nullptr, 0) +
                          uddutSetStartChargeCurrent(h, 800, nullptr, 0) + uddutSetStartChargeCurrent(h, 0, nullptr, 0) +
                          uddutSetStoredADCValue(h, 300, 1, nullptr, 0) + uddutSetStoredADCValue(h, 300, 4, nullptr, 0);
         return I(code, {v[0], v[1], v[2], v[3]});
       },
       {"LIMS=1\r", "LIMS=3\r", "LIMS=6,8\r", "LIMS=6,0\r", "LIMS=5,300\r", "LIMS=5,300,4\r"}, "0|1|2|3|4"},
      {"charging", {{"CFET", ""}, {"USBC", ""}},
       [](auto h) {
         return I(uddutSetControlChargeFET(h, 1, nullptr, 0) + uddutSetPWMCUSBCharging(h, 1, 0.175, nullptr, 0) +
                      uddutSetPWMCUSBCharging(h, 0, 99.0, nullptr, 0),
                  {});
       },
       {"CFET=1\r", "USBC=2\r", "USBC=0\r"}, "0"},
      {"battery voltage learning", {{"LVBA", "812,3800,1020,4200"}},
       [](auto h) {
         int a = -1, c = -1;
         double b = -1, d = -1;
         const int code = uddutSetLearnVBAT(h, 0, 0, 0, 0, nullptr, 0) + uddutSetLearnVBAT(h, 2, 3.8, 812, 0, nullptr, 0) +
                          uddutSetLearnVBAT(h, 3, 4.2, 0, 4, nullptr, 0) + uddutSetLearnVBAT(h, 3, 4.2, 0, 1, nullptr, 0) +
                          uddutSetLearnVBAT(h, 1, 0, 0, 0, nullptr, 0) +
                          uddutGetLearnVBAT(h, 1, &a, &b, &c, &d, nullptr, 0);
         return Fmt("%d|%d|%.3f|%d|%.3f", code, a, b, c, d);
       },
       {"LVBA=0\r", "LVBA=4,3800,812\r", "LVBA=5,4200,4\r", "LVBA=5,4200\r", "LVBA=1\r", "LVBA=3\r"},
       "0|812|3.800|1020|4.200"},
      {"ground resistance", {{"LGND", "32"}},
       [](auto h) {
         double r = -1;
         const int code = uddutSetLearnGroundResistance1(h, 1, nullptr, 0) +
                          uddutSetLearnGroundResistance2(h, 2, 0.0505, nullptr, 0) +
                          uddutSetLearnGroundResistance2(h, 0, 9.0, nullptr, 0) +
                          uddutGetLearnGroundResistance(h, 1, &r, nullptr, 0);
         return Fmt("%d|%.1f", code, r);
       },
       {"LGND=1\r", "LGND=4,51\r", "LGND=0\r", "LGND=3\r"}, "0|50.0"},
  });
}

TEST_F(CommandsTest, FuelGaugeAndClock) {
  Run({
      {"fuel gauge LSB", {{"LFUG", "100,-3,30"}},
       [](auto h) {
         int a = 0, b = 0, c = 0, d = 0, e = 0;
         const int code = uddutGetFuelGaugeLSBValues(h, 0, &a, &b, &c, nullptr, 0) +
                          uddutGetFuelGaugeCalibrateLSB(h, 10, 255, &d, &e, nullptr, 0) +
                          uddutSetFuelGauge(h, 1, 9, nullptr, 0) + uddutSetFuelGauge(h, 0, 42, nullptr, 0) +
                          uddutSetFuelGaugeForCharging(h, 300, nullptr, 0);
         return I(code, {a, b, c, d, e});
       },
       {"LFUG=2\r", "LFUG=5,2,0xFF\r", "LFUG=1,1\r", "LFUG=0\r", "LFUG=6,3\r"}, "0|100|-3|30|100|-3"},
      {"fuel gauge counters read hex", {{"RFUG", "1F,A"}},
       [](auto h) {
         int a = 0, b = 0, c = 0;
         const int code = uddutGetFuelGaugeCurrentValue(h, 9, &a, &b, 12, nullptr, 0) +
                          uddutGetFuelGaugeCounter(h, 8, &c, 5, nullptr, 0);
         return I(code, {a, b, c});
       },
       {"RFUG=1,0,12\r", "RFUG=0,1,5\r"}, "0|31|10|31"},
      {"clock register", {{"RRTC", "1,2,3,4,5,6"}},
       [](auto h) {
         int r[6] = {};
         char answer[16];
         const int code = uddutGetRTCRegister(h, r, answer, sizeof answer);
         return I(code, {r[0], r[1], r[2], r[3], r[4], r[5]}, answer);
       },
       {"RRTC\r"}, "0|1|2|3|4|5|6|1"},
      {"alarm offset", {{"RRTC", "0,0,0xF0,0xFF,0,0"}, {"CRTC", "done"}},
       [](auto h) {
         char answer[16] = "stale";
         return I(uddutSetAlarmOffset(h, 20.7, answer, sizeof answer), {}, answer);
       },
       {"RRTC\r", "CRTC=0x4,0x0,0x1,0x0\r"}, "0|0"},
      {"alarm offset back over a wrap", {{"RRTC", "0,0,0x2,0,0,0"}, {"CRTC", ""}},
       [](auto h) { return I(uddutSetAlarmOffset(h, -3.9, nullptr, 0), {}); },
       {"RRTC\r", "CRTC=0xFF,0xFF,0xFF,0xFF\r"}, "0"},
      {"clock period", {{"MRTC", "500000"}},
       [](auto h) {
         int value = -1;
         const int code = uddutGetRTCPeriod(h, &value, 16384, nullptr, 0);
         return I(code, {value});
       },
       {"MRTC=1,5\r", "MRTC=2\r", "MRTC=0\r"}, "0|500000"},
  });
}

TEST_F(CommandsTest, AudioDisplaysLightsAndAccessories) {
  Run({
      {"loop with its fixed gains", {{"AULO", ""}, {"AUGA", ""}},
       [](auto h) { return I(uddutSetAudioLoop1(h, "MIC1", "EARPHONE", "CPUIF1", nullptr, 0), {}); },
       {"AULO=1,2,5\r", "AUGA=2,3,10\r", "AUGA=2,4,10\r", "AUGA=1,1,4\r"}, "0"},
      {"loops by code", {{"AULO", ""}, {"AUGA", ""}},
       [](auto h) {
         return I(uddutSetAudioLoop1(h, "PHFIN", "AUXOUT", "ANALOG", nullptr, 0) +
                      uddutSetAudioLoop1(h, "MIC1", "SPEAKER", "CPUIF2", nullptr, 0) +
                      uddutPostSetAudioLoop(h, nullptr, nullptr, nullptr, nullptr, 0),
                  {});
       },
       {"AULO=2,3,1\r", "AULO=1,1,6\r", "AUGA=1,1,4\r", "AULO=0\r"}, "0"},
      {"gains", {{"AUGA", ""}},
       [](auto h) {
         return I(uddutSetAudioGain(h, 5, 1, -20.999, nullptr, 0) + uddutSetAudioGain(h, 19, 1, 9, nullptr, 0) +
                      uddutSetAudioGain(h, 8, 1, 17, nullptr, 0) + uddutSetAudioGain(h, 10, 1, 3, nullptr, 0) +
                      uddutSetAudioGain(h, 18, 0, -27, nullptr, 0) + uddutSetAudioGain(h, 0, 1, 30, nullptr, 0) +
                      uddutSetAudioGain(h, 3, 0, 99, nullptr, 0),
                  {});
       },
       {"AUGA=3,2,2\r", "AUGA=5,1,15\r", "AUGA=2,1,0\r", "AUGA=2,3,0\r", "AUGA=7,1,0\r", "AUGA=1,1,7\r", "AUGA=1,4,0\r"},
       "0"},
      {"tone at +25 dB", {{"TGEN", ""}, {"AUGA", ""}},
       [](auto h) { return I(uddutSimpleTone(h, "SPEAKER", 1000, 25), {}); },
       {"TGEN=1,1000,1\r", "AUGA=2,1,10\r", "AUGA=2,2,10\r", "AUGA=3,1,1\r", "AUGA=3,2,1\r", "AUGA=5,1,13\r"}, "0"},
      {"tone at -42 dB and off", {{"TGEN", ""}, {"AUGA", ""}},
       [](auto h) { return I(uddutSimpleTone(h, "AUDIOOUT_L", 440, -42) + uddutSimpleTone(h, "any", 0, 99), {}); },
       {"TGEN=1,440,5\r", "AUGA=2,5,1\r", "AUGA=2,6,1\r", "TGEN=0\r"}, "0"},
      {"tone switched on, then a gain out of its limits", {{"TGEN", ""}},
       [](auto h) { return I(uddutSimpleTone(h, "EARPHONE", 1000, 26), {}); }, {"TGEN=1,1000,2\r"}, "200"},
      {"analysis", {{"AUAN", "1.5,2.5,3,4,5,6,7"}},
       [](auto h) {
         double first = 0, second = 0, values[1] = {};
         AudioAnalysisResult result{0, 0, 0, 1, values};
         const int code = uddutAnalyzeAudio(h, "MIC2", 16000, 7, 0, &first, &second, &result);
         return Fmt("%d|%.1f|%.1f|%.0f|%.0f|%.0f|%d|%.0f", code, first, second, result.dValue3, result.dValue4,
                    result.dValue5, result.nValueCount, values[0]);
       },
       {"AUAN=1,2,2\r", "AUAN=4,1,7\r", "AUAN=0\r"}, "0|1.5|2.5|3|4|5|1|6"},
      {"analysis of exactly five values, kept running", {{"AUAN", "1,2,3,4,inf"}},
       [](auto h) {
         double values[4] = {};
         AudioAnalysisResult result{0, 0, 0, 4, values};
         const int code = uddutAnalyzeAudio(h, "AUDIOIN_R", 48000, 1, 1, nullptr, nullptr, &result);
         return Fmt("%d|%d|%d", code, result.nValueCount, std::isinf(result.dValue5) ? 1 : 0);
       },
       {"AUAN=1,4,3\r", "AUAN=4,1,1\r"}, "0|0|1"},
      {"microphone supply", {{"AUDC", ""}},
       [](auto h) { return I(uddutSetMicSupplyVoltage(h, 2.2, nullptr, 0) + uddutSetMicSupplyVoltage(h, 0.04, nullptr, 0), {}); },
       {"AUDC=0x1,0x5,0x3,0x1\r", "AUDC=0x1,0x5,0x2,0x0\r", "AUDC=0x1,0x5,0x1,0x1\r", "AUDC=0x1,0x5,0x1,0x0\r"}, "0"},
      {"displays and camera", {{"DSWI", ""}, {"DPAT", ""}, {"DISL", ""}, {"CAMV", ""}, {"CAML", ""}, {"CAMC", ""}},
       [](auto h) {
         return I(uddutSetActiveDisplay(h, 2, nullptr, 0) + uddutSetDisplayPattern(h, 9, nullptr, 0) +
                      uddutSetDoubleDisplayDriver1(h, 99, nullptr, 0) + uddutSetDoubleDisplayDriver1(h, 0, nullptr, 0) +
                      uddutSetDisplayDriver(h, 1, 4, nullptr, 0) + uddutSetCameraViewFind(h, 1, 3, nullptr, 0) +
                      uddutSetCameraViewFind(h, 0, 4, nullptr, 0) + uddutSetCameraLoadDriver(h, 2, nullptr, 0) +
                      uddutCameraConnectionTest(h, 99, nullptr, 0) + uddutCameraConnectionTest(h, 100, nullptr, 0) +
                      uddutCameraConnectionTest(h, static_cast<unsigned short>(-1), nullptr, 0),
                  {});
       },
       {"DSWI=2\r", "DPAT=9\r", "DISL=3\r", "DISL=3,0\r", "DISL=4,1\r", "CAMV=1,3\r", "CAMV=0\r", "CAML=2\r", "CAMC\r",
        "CAMC=100\r", "CAMC=65535\r"},
       "0"},
      {"lights and vibrator", {{"LEDC", "T"}, {"BCTR", ""}, {"VIBC", ""}},
       [](auto h) {
         char trickle[4] = {};
         const int code = uddutSetLight(h, 1, 1, 0, nullptr, 0) + uddutSetLight(h, 3, 1, 0, nullptr, 0) +
                          uddutSetLight(h, 10, 1, 50, nullptr, 0) + uddutSetLight(h, 2, 0, 50, nullptr, 0) +
                          uddutSetTrickleLED(h, 1, trickle, sizeof trickle) + uddutSetVibratorPulseMode(h, 0, 50, nullptr, 0) +
                          uddutSetVibratorPulseMode(h, 4, 25, nullptr, 0) + uddutSetVibratorPulseMode(h, 8, 2, nullptr, 0);
         return I(code, {}, trickle);
       },
       {"LEDC=1,0\r", "BCTR=1,0\r", "LEDC=3,3,50\r", "LEDC=3,1\r", "BCTR=0\r", "LEDC=4,1\r", "VIBC=0\r", "VIBC=2,3\r",
        "VIBC=3,2\r"},
       "0|T"},
      {"accessories", {{"FLIP", "0,5"}, {"PHFS", "0x1"}, {"ILOP", "x"}, {"STST", "1"}},
       [](auto h) {
         int open = -1, sense = -1, irda = -1, sleep = -1;
         char flip[8];
         const int code = uddutGetFlipState(h, &open, flip, sizeof flip) + uddutGetPHFSenseStatus(h, &sense, 0, nullptr, 0) +
                          uddutGetIrdaLoopResult(h, &irda, nullptr, 0) + uddutGetSleepTestResult(h, &sleep, nullptr, 0);
         return I(code, {open, sense, irda, sleep}, flip);
       },
       {"FLIP\r", "PHFS\r", "ILOP=1\r", "STST\r"}, "0|1|1|1|1|0"},
      {"revisions", {{"IDRE", "0x1B"}, {"VERS", "R5A"}, {"BRST", ""}, {"BMID", "B7"}, {"WTFD", ""}, {"WLID", "W2"}},
       [](auto h) {
         int mixed = -1, app = -1;
         char bt[8] = {}, wlan[8] = {}, answer[8] = {};
         const int code = uddutGetCompRev1(h, "MIXED_SIGNAL", &mixed, nullptr, 0) +
                          uddutGetCompRev1(h, "itp_app", &app, nullptr, 0) +
                          uddutGetCompRev2(h, "Bluetooth", bt, sizeof bt, nullptr, 0) +
                          uddutGetCompRev2(h, "wlan", wlan, sizeof wlan, answer, sizeof answer);
         return Fmt("%d|%d|%d|%s|%s|%s", code, mixed, app, bt, wlan, answer);
       },
       {"IDRE=1\r", "VERS=1\r", "BRST=0\r", "BMID\r", "WTFD=1\r", "WLID\r", "WTFD=0\r"}, "0|27|5|B7|W2|W2"},
  });
}

TEST_F(CommandsTest, PortLevelExportsReachTheLink) {
  Run({
      {"checked exchange", {{"VERS", "R1A"}},
       [](auto h) {
         char answer[16] = {};
         return I(uddutSendReceiveCommand(h, "VERS\r", answer, sizeof answer), {}, answer);
       },
       {"VERS\r"}, "0|R1A"},
      {"lines", {{"ABCD", "1"}},
       [](auto h) {
         char cr[32] = {}, lf[32] = {};
         const int code = uddutSendReceiveUntilLF(h, "ABCD\r", lf, sizeof lf) + uddutSend(h, "ABCD\rXY", 5) +
                          uddutReceiveUntilLF(h, cr, sizeof cr);
         return Fmt("%d|%s|%s", code, lf, cr);
       },
       {"ABCD\r", "ABCD\r"}, "0|ABCD:1,OK|ABCD:1,OK"},
      {"settings", {},
       [](auto h) {
         return I(uddutSetComPortTimeout(h, 300) + uddutSetComPortBaudrate(h, 9600) + uddutComPortRTS(h, COMPORT_RTS_ON) +
                      uddutInitializeComPort(h, 0, 9600, 0, 8, 1000) + uddutDevClear(h),
                  {});
       },
       {}, "0"},
  });
}

// --- Sequences and answers ------------------------------------------------------------

TEST_F(CommandsTest, SequencesStopAtTheirFirstFailure) {
  phone_.On("AULO").Payload("");
  phone_.On("AUGA").Payload("").Error("1,ERR");
  EXPECT_EQ(uddutSetAudioLoop1(handle_, "MIC1", "EARPHONE", "CPUIF1", nullptr, 0), ZIROVODUR_NOT_OK);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"AULO=1,2,5\r", "AUGA=2,3,10\r", "AUGA=2,4,10\r"}));
  ASSERT_EQ(Reports<0>::Count(), 1u);
  EXPECT_TRUE(Reports<0>::Last().text.starts_with("CudDutMethods::SetAudioLoop \n"));

  // A stored-only sequence: the tone stays on, the failing gain is stored.
  phone_.ClearRules();
  phone_.ClearLog();
  Reports<0>::Clear();
  phone_.On("TGEN").Payload("");
  phone_.On("AUGA").Error("ERR");
  EXPECT_EQ(uddutSimpleTone(handle_, "SPEAKER", 1000, 12), ZIROVODUR_NOT_OK);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"TGEN=1,1000,1\r", "AUGA=2,1,10\r"}));
  EXPECT_EQ(StoredMessage(), "Error 305 when setting Output Neg gain 12 \"AUGA=2,1,10\"");
  EXPECT_EQ(Reports<0>::Count(), 0u);

  // The clock period: MRTC=2 fails, MRTC=0 is not sent, the output stays.
  phone_.ClearRules();
  phone_.ClearLog();
  phone_.On("MRTC").Payload("").Error("ERR");
  int value = -1;
  EXPECT_EQ(uddutGetRTCPeriod(handle_, &value, 512, nullptr, 0), ZIROVODUR_NOT_OK);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"MRTC=1,0\r", "MRTC=2\r"}));
  EXPECT_EQ(value, -1);
}

TEST_F(CommandsTest, AnswersThatCannotBeReadGiveTheirCodes) {
  struct Case {
    const char* name;
    const char* mnemonic;
    std::string payload;  // or an error answer when it starts with '!'
    std::function<int(CudDutInterface*)> call;
    int code;
    std::string reported;  // the report's text, "" for none
    std::string stored;    // left in the caller's maps, "" for none
  };
  const std::vector<Case> cases = {
      {"temperature without a number", "TEMP", "abc",
       [](auto h) {
         int v;
         return uddutGetTemperature(h, 0, "raw", &v, nullptr, 0);
       },
       300, "", ""},
      {"a port value that is no number", "PDIN", "7,abc",
       [](auto h) {
         int v[2];
         return uddutGetPortData(h, 1, 0, v, 2, nullptr, 0);
       },
       300, "CudDutMethods::GetPortData \nCudDutMethods::GetIntParameters \nunexpected response: 7", ""},
      {"sleep result", "STST", "x",
       [](auto h) {
         int v;
         return uddutGetSleepTestResult(h, &v, nullptr, 0);
       },
       300, boardtest::BoardTest::Text("GetSleepTestResult", "Response could not be interpreted"), ""},
      {"UART mode without values", "LBDA", "",
       [](auto h) {
         int v;
         return uddutSetPWMCUARTModeControl(h, 0, &v, 0, nullptr, 0);
       },
       300, "", "LBDA returned too few values: \"\"."},
      {"fuel gauge current with one value", "RFUG", "1",
       [](auto h) {
         int a, b;
         return uddutGetFuelGaugeCurrentValue(h, 8, &a, &b, 0, nullptr, 0);
       },
       300, "", "RFUG returned too few values: \"1\"."},
      {"fuel gauge counter refused", "RFUG", "!ERR",
       [](auto h) {
         int a;
         return uddutGetFuelGaugeCounter(h, 8, &a, 3, nullptr, 0);
       },
       300, "", "Dut error 305 for command \"RFUG=0,1,3\"."},
      {"ground resistance without a value", "LGND", "zz",
       [](auto h) {
         double r;
         return uddutGetLearnGroundResistance(h, 0, &r, nullptr, 0);
       },
       300, "", "LGND returned too few values: \"zz\"."},
      {"analysis with four values", "AUAN", "1,2,3,4",
       [](auto h) { return uddutAnalyzeAudio(h, "MIC1", 8000, 0, 1, nullptr, nullptr, nullptr); }, 300, "",
       "AUAN returned too few values: \"1,2,3,4\"."},
      {"a refused get command", "IRQT", "!1,ERR",
       [](auto h) {
         int v;
         return uddutGetPWMCEventReg(h, &v, nullptr, 0);
       },
       305, "", ""},
      {"IrDA loop refused", "ILOP", "!ERR",
       [](auto h) {
         int v = -1;
         const int code = uddutGetIrdaLoopResult(h, &v, nullptr, 0);
         return code == 0 && v == 0 ? 0 : -1;
       },
       0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.ClearRules();
    if (c.payload.starts_with("!"))
      phone_.On(c.mnemonic).Error(c.payload.substr(1));
    else
      phone_.On(c.mnemonic).Payload(c.payload);
    Reports<0>::Clear();
    ClearStore();
    EXPECT_EQ(c.call(handle_), c.code);
    if (!c.reported.empty()) {
      ASSERT_EQ(Reports<0>::Count(), 1u);
      EXPECT_EQ(Reports<0>::Last().text, c.reported);
    } else if (c.code != 305) {
      EXPECT_EQ(Reports<0>::Count(), 0u);
    }
    if (!c.stored.empty()) {
      EXPECT_EQ(StoredMessage(), c.stored);
    }
  }
}

TEST_F(CommandsTest, TheTarquelDialectIsReadAsWell) {
  phone_.SetDialect(testkit::PhoneDialect::Tarquel);
  phone_.On("TEMP").Payload("21");
  int value = -1;
  EXPECT_EQ(uddutGetTemperature(handle_, 0, "degrees", &value, nullptr, 0), 0);
  EXPECT_EQ(value, 21);
  // The interrupt lines come by themselves; their final ", OK" goes.
  phone_.SendNow("IRQT: 0x2, OK\r\nIRQT: 0x10, OK\r\n");
  char answer[32] = {};
  EXPECT_EQ(uddutGetPWMCIRQ(handle_, &value, 1, answer, sizeof answer), 0);
  EXPECT_EQ(value, 16);
  EXPECT_STREQ(answer, "IRQT: 0x10, OK");
}

}  // namespace
