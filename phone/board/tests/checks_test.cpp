// What the baseband library checks before it sends anything: arguments,
// sizes and null handles, with the texts they store and report; and the
// mended corners of its answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "board_test_support.h"

using boardtest::Reports;

namespace {

class ChecksTest : public boardtest::BoardTest {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Kind { Reported, StoredOnly, Silent, Direct };

struct Check {
  const char* name;
  std::function<int(CudDutInterface*)> call;
  int code;
  Kind kind;
  const char* method;   // the function name it stores under, after "CudDutMethods::"
  std::string message;  // what it stores
};

TEST_F(ChecksTest, ArgumentsOutsideTheirSetsFailBeforeAnythingIsSent) {
  char b[32];
  int i;
  double d;
  const std::vector<Check> checks = {
      {"MMC info", [&](auto h) { return uddutGetMMCInfo(h, 3, b, b, 8); }, 200, Kind::Reported, "GetMMCInfo", "eInfo out of bounds"},
      {"interrupt test", [&](auto h) { return uddutGetPWMCIRQ(h, &i, 2, b, 8); }, 200, Kind::Reported, "GetPWMCIRQ", "eIRQTest out of range"},
      {"interrupt size", [&](auto h) { return uddutGetPWMCIRQ(h, &i, 2, b, -1); }, 300, Kind::Reported, "GetPWMCIRQ", "nMaxStringLength is negative (-1)"},
      {"event register size", [&](auto h) { return uddutGetPWMCEventReg(h, &i, b, -5); }, 300, Kind::Reported, "GetPWMCEventReg", "nMaxStringLength is negative (-5)"},
      {"SIM voltage", [&](auto h) { return uddutGetSIMComResult(h, &i, 2.0, b, 8); }, 200, Kind::Reported, "GetSIMComResult", "Bad voltage (2.0 V). Valid values are 0 (AUTO), 1.8 and 3.0"},
      {"SIM type", [&](auto h) { return uddutSetSIM1(h, 4, b, 8); }, 200, Kind::Silent, "", ""},
      {"SIM type and value", [&](auto h) { return uddutSetSIM2(h, 4, 11, b, 8); }, 200, Kind::Silent, "", ""},
      {"keyboard size", [&](auto h) { return uddutKeyboardScanning(h, 1, b, 1, b, -2); }, 300, Kind::Reported, "KeyboardScanning", "nMaxStringLength is negative (-2)"},
      {"temperature format", [&](auto h) { return uddutGetTemperature(h, 0, "kelvin", &i, b, 8); }, 200, Kind::Reported, "GetTemperature", "Format (kelvin) out of range"},
      {"temperature without format", [&](auto h) { return uddutGetTemperature(h, 0, nullptr, &i, b, 8); }, 200, Kind::Reported, "GetTemperature", "Format (null) out of range"},
      {"temperature size", [&](auto h) { return uddutGetTemperature(h, 0, "raw", &i, b, -1); }, 300, Kind::Reported, "GetTemperature", "nMaxStringLength is negative (-1)"},
      {"ADC mode", [&](auto h) { return uddutGetGPADCValue1(h, 5, &i, 0, 1, 0, b, 8); }, 200, Kind::Reported, "GetGPADCValue", "eMode out of range"},
      {"ADC filter", [&](auto h) { return uddutGetGPADCValue1(h, 5, &i, 2, 0, 0, b, 8); }, 200, Kind::Reported, "GetGPADCValue", "eFilter out of range"},
      {"ADC channel code", [&](auto h) { return uddutGetGPADCValue2(h, 8, &i, 0, 0, 0, b, 8); }, 200, Kind::Reported, "GetGPADCValue", "eADCChannel out of range"},
      {"global data", [&](auto h) { return uddutSetGlobalDataClose(h, 2, b, 8); }, 200, Kind::Reported, "SetGlobalDataClose", "eMode out of range"},
      {"battery data action", [&](auto h) { return uddutSetLearnBattData1(h, 2, 3, b, 8); }, 200, Kind::Reported, "SetLearnBattData", "eMemWriteAction out of range"},
      {"battery data mode", [&](auto h) { return uddutSetLearnBattData1(h, 1, 4, b, 8); }, 200, Kind::Reported, "SetLearnBattData", "eMode out of range"},
      {"battery data write", [&](auto h) { return uddutSetLearnBattData2(h, 1, 4, b, 8); }, 200, Kind::Reported, "SetLearnBattData", "eMemWriteAction out of range"},
      {"battery data read", [&](auto h) { return uddutGetLearnBattData(h, 0, &i, 3, b, 8); }, 200, Kind::Reported, "GetLearnBattData", "eMemReadAction out of range"},
      {"UART mode", [&](auto h) { return uddutSetPWMCUARTModeControl(h, 1, &i, 0, b, 8); }, 200, Kind::Reported, "SetPWMCUARTModeControl", "eMode out of range"},
      {"current learning", [&](auto h) { return uddutSetLearnIMEASValue(h, 2, b, 8); }, 200, Kind::Reported, "SetLearnIMEASValue", "eMemWriteAction out of range"},
      {"charge current read", [&](auto h) { return uddutGetLearnChargeCurrent(h, 2, &i, &i, &i, &i, b, 8); }, 200, Kind::Reported, "GetLearnChargeCurrent", "eMemReadAction out of range"},
      {"start charge current", [&](auto h) { return uddutSetStartChargeCurrent(h, 250, b, 8); }, 200, Kind::Reported, "SetStartChargeCurrent", "nCurrent out of range"},
      {"charge FET", [&](auto h) { return uddutSetControlChargeFET(h, 2, b, 8); }, 200, Kind::Reported, "SetControlChargeFET", "nFETOutput out of bounds"},
      {"USB charging current", [&](auto h) { return uddutSetPWMCUSBCharging(h, 1, 0.1, b, 8); }, 200, Kind::Reported, "SetPWMCUSBCharging", "dCurrent out of range"},
      {"USB charging switch", [&](auto h) { return uddutSetPWMCUSBCharging(h, 2, 0.075, b, 8); }, 200, Kind::Reported, "SetPWMCUSBCharging", "eEnable out of range"},
      {"fuel gauge LSB action", [&](auto h) { return uddutGetFuelGaugeLSBValues(h, 2, &i, &i, &i, b, 8); }, 200, Kind::Reported, "GetFuelGaugeLSBValues", "eMemreadAction out of range"},
      {"fuel gauge calibration", [&](auto h) { return uddutGetFuelGaugeCalibrateLSB(h, 7, 0, &i, &i, b, 8); }, 200, Kind::Reported, "GetFuelGaugeCalibrateLSB", "eMode is not within the limits"},
      {"fuel gauge write", [&](auto h) { return uddutSetFuelGauge(h, 1, 10, b, 8); }, 200, Kind::Reported, "SetFuelGauge", "eMode out of range"},
      {"fuel gauge charging", [&](auto h) { return uddutSetFuelGaugeForCharging(h, 150, b, 8); }, 200, Kind::Reported, "SetFuelGaugeForCharging", "nChargeCurrent has illegal value"},
      {"fuel gauge current mode", [&](auto h) { return uddutGetFuelGaugeCurrentValue(h, 7, &i, &i, 0, b, 8); }, 200, Kind::StoredOnly, "GetFuelGaugeCurrentValue", "Invalid Mode"},
      {"fuel gauge counter mode", [&](auto h) { return uddutGetFuelGaugeCounter(h, 10, &i, 0, b, 8); }, 200, Kind::StoredOnly, "GetFuelGaugeCounter", "Invalid Mode"},
      {"battery voltage ADC value", [&](auto h) { return uddutSetLearnVBAT(h, 2, 3.8, 0, 0, b, 8); }, 200, Kind::StoredOnly, "SetLearnVBAT", "Invalid ADC value\n"},
      {"battery voltage action", [&](auto h) { return uddutSetLearnVBAT(h, 4, 3.8, 1, 0, b, 8); }, 200, Kind::StoredOnly, "SetLearnVBAT", "Unknown action (4)\n"},
      {"battery voltage read", [&](auto h) { return uddutGetLearnVBAT(h, 2, &i, &d, &i, &d, b, 8); }, 200, Kind::StoredOnly, "GetLearnVBAT", "eMemReadAction (2) out of range\n"},
      {"ground resistance action", [&](auto h) { return uddutSetLearnGroundResistance1(h, 2, b, 8); }, 200, Kind::StoredOnly, "SetLearnGroundResistance1", "Invalid Action"},
      {"ground resistance value action", [&](auto h) { return uddutSetLearnGroundResistance2(h, 3, 1.0, b, 8); }, 200, Kind::StoredOnly, "SetLearnGroundResistance2", "Invalid Action"},
      {"ground resistance read", [&](auto h) { return uddutGetLearnGroundResistance(h, 2, &d, b, 8); }, 200, Kind::StoredOnly, "GetLearnGroundResistance", "Invalid Action"},
      {"clock register size", [&](auto h) { int r[6]; return uddutGetRTCRegister(h, r, b, -1); }, 300, Kind::Reported, "GetRTCRegister", "nMaxStringLength is negative (-1)"},
      {"clock periods", [&](auto h) { return uddutGetRTCPeriod(h, &i, 1000, b, 8); }, 200, Kind::Reported, "GetRTCPeriod", "Invalid number of periods"},
      {"alarm size", [&](auto h) { return uddutSetAlarmOffset(h, 1.0, b, -3); }, 300, Kind::Reported, "SetAlarmOffset", "nMaxStringLength is negative (-3)"},
      {"audio unit", [&](auto h) { return uddutSetAudioGain(h, 23, 1, 0, b, 8); }, 200, Kind::Reported, "SetAudioGain", "eAudioUnit out of range"},
      {"audio block without codes", [&](auto h) { return uddutSetAudioGain(h, 14, 1, 0, b, 8); }, 200, Kind::Reported, "SetAudioGain", "Internal error nAudioBlock out of range"},
      {"audio gain", [&](auto h) { return uddutSetAudioGain(h, 0, 1, 5, b, 8); }, 200, Kind::Reported, "SetAudioGain", "dGain out of range"},
      {"loop input", [&](auto h) { return uddutSetAudioLoop1(h, "mic1", "EARPHONE", "CPUIF1", b, 8); }, 200, Kind::Direct, "",
       "Supported inputs are: MIC1, MIC2, PHFIN, MIC3, MIC4, LINEIN1 and LINEIN2. Input mic1 is not supported."},
      {"loop output", [&](auto h) { return uddutSetAudioLoop1(h, "MIC2", "HEADSET", "ANALOG", b, 8); }, 200, Kind::Direct, "",
       "Supported inputs are: SPEAKER, EARPHONE, AUXOUT. Input HEADSET is not supported."},
      {"loop mode", [&](auto h) { return uddutSetAudioLoop1(h, "MIC2", "SPEAKER", "DIGITAL", b, 8); }, 200, Kind::Direct, "",
       "Supported inputs are: ANALOG, SIDETONE, PCMIF1, PCMIF2, CPUIF1 and CPUIF2. Input DIGITAL is not supported."},
      {"tone output", [&](auto h) { return uddutSimpleTone(h, "HEADSET", 1000, 0); }, 200, Kind::StoredOnly, "SimpleTone", "szOutput out of range (HEADSET)"},
      {"analysis input", [&](auto h) { return uddutAnalyzeAudio(h, "LINE", 8000, 0, 0, nullptr, nullptr, nullptr); }, 200, Kind::StoredOnly, "AnalyzeAudio", "Ostra inputs Mic1 to Mic4 supported."},
      {"analysis rate", [&](auto h) { return uddutAnalyzeAudio(h, "MIC1", 22050, 0, 0, nullptr, nullptr, nullptr); }, 200, Kind::StoredOnly, "AnalyzeAudio", "Sample rates 8, 16, 44.1 and 48 kHz supported. Supplied 22050 Hz."},
      {"microphone supply", [&](auto h) { return uddutSetMicSupplyVoltage(h, 2.3, b, 8); }, 200, Kind::Reported, "SetMicSupplyVoltage", "dMicSupplyVoltage out of range"},
      {"display", [&](auto h) { return uddutSetActiveDisplay(h, 3, b, 8); }, 200, Kind::Reported, "SetActiveDisplay", "eDisplay out of range"},
      {"display pattern", [&](auto h) { return uddutSetDisplayPattern(h, 10, b, 8); }, 200, Kind::Reported, "SetDisplayPattern", "eDisplayPatternType out of range"},
      {"double display", [&](auto h) { return uddutSetDoubleDisplayDriver1(h, 2, b, 8); }, 200, Kind::Reported, "SetDoubleDisplayDriver", "eShowCompInfo out of range"},
      {"display number first", [&](auto h) { return uddutSetDisplayDriver(h, 5, 0, b, 8); }, 200, Kind::Reported, "SetDisplayDriver", "eDispNum out of range"},
      {"picture size first", [&](auto h) { return uddutSetCameraViewFind(h, 0, 5, b, 8); }, 200, Kind::Reported, "SetCameraViewFind", "ePicSize out of range"},
      {"camera action", [&](auto h) { return uddutSetCameraViewFind(h, 2, 0, b, 8); }, 200, Kind::Reported, "SetCameraViewFind", "eAction out of range"},
      {"camera driver", [&](auto h) { return uddutSetCameraLoadDriver(h, 3, b, 8); }, 200, Kind::Reported, "SetCameraLoadDriver", "eLoad out of range"},
      {"light intensity first", [&](auto h) { return uddutSetLight(h, 5, 2, 101, b, 8); }, 200, Kind::Reported, "SetLight", "nIntensity is not within the limits"},
      {"light switch", [&](auto h) { return uddutSetLight(h, 5, 2, 5, b, 8); }, 200, Kind::Reported, "SetLight", "eSwitchOnOff is not within the limits"},
      {"light type", [&](auto h) { return uddutSetLight(h, 5, 1, 5, b, 8); }, 200, Kind::Reported, "SetLight", "eLightType is not within the limits"},
      {"trickle LED", [&](auto h) { return uddutSetTrickleLED(h, 2, b, 8); }, 200, Kind::Reported, "SetTrickleLED", "eLEDState out of range"},
      {"vibrator frequency", [&](auto h) { return uddutSetVibratorPulseMode(h, 3, 0, b, 8); }, 200, Kind::Reported, "SetVibratorPulseMode", "nFreq out of range"},
      {"vibrator duty cycle, also when off", [&](auto h) { return uddutSetVibratorPulseMode(h, 0, 60, b, 8); }, 200, Kind::Reported, "SetVibratorPulseMode", "nDutyCycle out of range"},
      {"flip size", [&](auto h) { return uddutGetFlipState(h, &i, b, -1); }, 300, Kind::Reported, "GetFlipState", "nMaxStringLength is negative (-1)"},
      {"component", [&](auto h) { return uddutGetCompRev2(h, "GPS", b, 8, b, 8); }, 200, Kind::Reported, "GetCompRev", "No match for GPS"},
      {"DVB-H", [&](auto h) { return uddutGetCompRev2(h, "dvb_h", b, 8, b, 8); }, 200, Kind::Reported, "GetCompRev", "ITP command for DVB-H not defined"},
      {"revision pointer", [&](auto h) { return uddutGetCompRev1(h, "WLAN", nullptr, b, 8); }, 200, Kind::Reported, "GetCompRev", "pnRevision is null"},
      {"trigger time-outs equal", [&](auto h) { char w[300]; return uddutWaitTrigReceive(h, w, 100, 100); }, 300, Kind::Reported, "WaitTrigReceive", "nLongTimeOut  100 is less then nShortTimeOut 100 or one of the is negative"},
      {"trigger time-out negative", [&](auto h) { char w[300]; return uddutWaitTrigReceive(h, w, 100, -1); }, 300, Kind::Reported, "WaitTrigReceive", "nLongTimeOut  100 is less then nShortTimeOut -1 or one of the is negative"},
      // Reals that would become integers out of range.
      {"millivolts not finite", [&](auto h) { return uddutSetLearnVBAT(h, 3, kNaN, 0, 0, b, 8); }, 200, Kind::StoredOnly, "SetLearnVBAT", "Invalid voltage\n"},
      {"millivolts too large", [&](auto h) { return uddutSetLearnVBAT(h, 2, 3e6, 5, 0, b, 8); }, 200, Kind::StoredOnly, "SetLearnVBAT", "Invalid voltage\n"},
      {"milliohms not finite", [&](auto h) { return uddutSetLearnGroundResistance2(h, 2, kInf, b, 8); }, 200, Kind::StoredOnly, "SetLearnGroundResistance2", "Invalid resistance"},
      {"gain not finite", [&](auto h) { return uddutSetAudioGain(h, 19, 1, kNaN, b, 8); }, 200, Kind::Reported, "SetAudioGain", "dGain out of range"},
      {"alarm offset too large", [&](auto h) { return uddutSetAlarmOffset(h, 1e12, b, 8); }, 200, Kind::Reported, "SetAlarmOffset", "dOffset out of range"},
      {"alarm offset not finite", [&](auto h) { return uddutSetAlarmOffset(h, kNaN, b, 8); }, 200, Kind::Reported, "SetAlarmOffset", "dOffset out of range"},
      {"microphone supply not finite", [&](auto h) { return uddutSetMicSupplyVoltage(h, kNaN, b, 8); }, 200, Kind::Reported, "SetMicSupplyVoltage", "dMicSupplyVoltage out of range"},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    Reports<0>::Clear();
    ClearStore();
    phone_.ClearLog();
    EXPECT_EQ(c.call(handle_), c.code);
    const std::string function = std::string("CudDutMethods::") + c.method;
    switch (c.kind) {
      case Kind::Reported:
        ASSERT_EQ(Reports<0>::Count(), 1u);
        EXPECT_EQ(Reports<0>::Last().text, Text(c.method, c.message));
        EXPECT_EQ(Reports<0>::Last().caption, "ERROR in driver handsetboard for device Zirovodur3-1 (Tarquel)");
        EXPECT_EQ(StoredMessage(), "") << "the report took the text out of the store";
        break;
      case Kind::StoredOnly:
        EXPECT_EQ(Reports<0>::Count(), 0u);
        EXPECT_EQ(StoredMessage(), c.message) << "in the caller's maps";
        EXPECT_EQ(StoredFunction(), function);
        break;
      case Kind::Silent:
        EXPECT_EQ(Reports<0>::Count(), 0u);
        EXPECT_EQ(StoredMessage(), "");
        break;
      case Kind::Direct:
        ASSERT_EQ(Reports<0>::Count(), 1u);
        EXPECT_EQ(Reports<0>::Last().text, c.message);
        EXPECT_EQ(Reports<0>::Last().caption, "ERROR in driver (uddut.dll) for device Zirovodur3-1 (Tarquel)");
        break;
    }
    EXPECT_EQ(phone_.ReceivedBytes(), "") << "nothing sent";
  }
}

TEST(NullHandles, EveryExportGives100AndDoesNothing) {
  Reports<0>::Clear();
  const std::vector<std::pair<const char*, std::function<int()>>> exports = {
      {"uddutAnalyzeAudio", [] { return uddutAnalyzeAudio(nullptr, nullptr, 0, 0, '\0', nullptr, nullptr, nullptr); }},
      {"uddutCameraConnectionTest", [] { return uddutCameraConnectionTest(nullptr, 0, nullptr, 0); }},
      {"uddutComPortRTS", [] { return uddutComPortRTS(nullptr, COMPORT_RTS_ON); }},
      {"uddutDevClear", [] { return uddutDevClear(nullptr); }},
      {"uddutGetCompRev1", [] { return uddutGetCompRev1(nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutGetCompRev2", [] { return uddutGetCompRev2(nullptr, nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutGetFlipState", [] { return uddutGetFlipState(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetFuelGaugeCalibrateLSB", [] { return uddutGetFuelGaugeCalibrateLSB(nullptr, 0, 0, nullptr, nullptr, nullptr, 0); }},
      {"uddutGetFuelGaugeCounter", [] { return uddutGetFuelGaugeCounter(nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"uddutGetFuelGaugeCurrentValue", [] { return uddutGetFuelGaugeCurrentValue(nullptr, 0, nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutGetFuelGaugeLSBValues", [] { return uddutGetFuelGaugeLSBValues(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutGetGPADCValue1", [] { return uddutGetGPADCValue1(nullptr, 0, nullptr, 0, 0, 0, nullptr, 0); }},
      {"uddutGetGPADCValue2", [] { return uddutGetGPADCValue2(nullptr, 0, nullptr, 0, 0, 0, nullptr, 0); }},
      {"uddutGetIrdaLoopResult", [] { return uddutGetIrdaLoopResult(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetLearnBattData", [] { return uddutGetLearnBattData(nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"uddutGetLearnChargeCurrent", [] { return uddutGetLearnChargeCurrent(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutGetLearnGroundResistance", [] { return uddutGetLearnGroundResistance(nullptr, 0, nullptr, nullptr, 0); }},
      {"uddutGetLearnVBAT", [] { return uddutGetLearnVBAT(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutGetMMCDetect", [] { return uddutGetMMCDetect(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetMMCInfo", [] { return uddutGetMMCInfo(nullptr, 0, nullptr, nullptr, 0); }},
      {"uddutGetPHFSenseStatus", [] { return uddutGetPHFSenseStatus(nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutGetPWMCEventReg", [] { return uddutGetPWMCEventReg(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetPWMCIRQ", [] { return uddutGetPWMCIRQ(nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutGetPortData", [] { return uddutGetPortData(nullptr, 0, 0, nullptr, 0, nullptr, 0); }},
      {"uddutGetRTCPeriod", [] { return uddutGetRTCPeriod(nullptr, nullptr, 0, nullptr, 0); }},
      {"uddutGetRTCRegister", [] { return uddutGetRTCRegister(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetSIMComResult", [] { return uddutGetSIMComResult(nullptr, nullptr, 0.0, nullptr, 0); }},
      {"uddutGetSleepTestResult", [] { return uddutGetSleepTestResult(nullptr, nullptr, nullptr, 0); }},
      {"uddutGetTemperature", [] { return uddutGetTemperature(nullptr, 0, nullptr, nullptr, nullptr, 0); }},
      {"uddutInitializeComPort", [] { return uddutInitializeComPort(nullptr, 0, 0, 0, 0, 0); }},
      {"uddutKeyboardScanning", [] { return uddutKeyboardScanning(nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"uddutPostSetAudioLoop", [] { return uddutPostSetAudioLoop(nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutReceive", [] { return uddutReceive(nullptr, nullptr, nullptr); }},
      {"uddutReceiveUntilCR", [] { return uddutReceiveUntilCR(nullptr, nullptr, 0); }},
      {"uddutReceiveUntilLF", [] { return uddutReceiveUntilLF(nullptr, nullptr, 0); }},
      {"uddutSend", [] { return uddutSend(nullptr, nullptr, 0); }},
      {"uddutSendReceive", [] { return uddutSendReceive(nullptr, nullptr, nullptr, nullptr); }},
      {"uddutSendReceiveCommand", [] { return uddutSendReceiveCommand(nullptr, nullptr, nullptr, 0); }},
      {"uddutSendReceiveUntilCR", [] { return uddutSendReceiveUntilCR(nullptr, nullptr, nullptr, 0); }},
      {"uddutSendReceiveUntilLF", [] { return uddutSendReceiveUntilLF(nullptr, nullptr, nullptr, 0); }},
      {"uddutSetActiveDisplay", [] { return uddutSetActiveDisplay(nullptr, 0, nullptr, 0); }},
      {"uddutSetAlarmOffset", [] { return uddutSetAlarmOffset(nullptr, 0.0, nullptr, 0); }},
      {"uddutSetAudioGain", [] { return uddutSetAudioGain(nullptr, 0, 0, 0.0, nullptr, 0); }},
      {"uddutSetAudioLoop1", [] { return uddutSetAudioLoop1(nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"uddutSetCameraLoadDriver", [] { return uddutSetCameraLoadDriver(nullptr, 0, nullptr, 0); }},
      {"uddutSetCameraViewFind", [] { return uddutSetCameraViewFind(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetComPortBaudrate", [] { return uddutSetComPortBaudrate(nullptr, 0); }},
      {"uddutSetComPortTimeout", [] { return uddutSetComPortTimeout(nullptr, 0); }},
      {"uddutSetControlChargeFET", [] { return uddutSetControlChargeFET(nullptr, 0, nullptr, 0); }},
      {"uddutSetDisplayDriver", [] { return uddutSetDisplayDriver(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetDisplayPattern", [] { return uddutSetDisplayPattern(nullptr, 0, nullptr, 0); }},
      {"uddutSetDoubleDisplayDriver1", [] { return uddutSetDoubleDisplayDriver1(nullptr, 0, nullptr, 0); }},
      {"uddutSetFlowControl", [] { return uddutSetFlowControl(nullptr, COMPORT_RTS_ON, 0); }},
      {"uddutSetFuelGauge", [] { return uddutSetFuelGauge(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetFuelGaugeForCharging", [] { return uddutSetFuelGaugeForCharging(nullptr, 0, nullptr, 0); }},
      {"uddutSetGlobalDataClose", [] { return uddutSetGlobalDataClose(nullptr, 0, nullptr, 0); }},
      {"uddutSetLastApprTestParamInGD", [] { return uddutSetLastApprTestParamInGD(nullptr, 0, nullptr, 0); }},
      {"uddutSetLearnBattData1", [] { return uddutSetLearnBattData1(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetLearnBattData2", [] { return uddutSetLearnBattData2(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetLearnGroundResistance1", [] { return uddutSetLearnGroundResistance1(nullptr, 0, nullptr, 0); }},
      {"uddutSetLearnGroundResistance2", [] { return uddutSetLearnGroundResistance2(nullptr, 0, 0.0, nullptr, 0); }},
      {"uddutSetLearnIMEASValue", [] { return uddutSetLearnIMEASValue(nullptr, 0, nullptr, 0); }},
      {"uddutSetLearnVBAT", [] { return uddutSetLearnVBAT(nullptr, 0, 0.0, 0, 0, nullptr, 0); }},
      {"uddutSetLight", [] { return uddutSetLight(nullptr, 0, 0, 0, nullptr, 0); }},
      {"uddutSetMicSupplyVoltage", [] { return uddutSetMicSupplyVoltage(nullptr, 0.0, nullptr, 0); }},
      {"uddutSetPWMCUARTModeControl", [] { return uddutSetPWMCUARTModeControl(nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"uddutSetPWMCUSBCharging", [] { return uddutSetPWMCUSBCharging(nullptr, 0, 0.0, nullptr, 0); }},
      {"uddutSetPortControl", [] { return uddutSetPortControl(nullptr, 0, 0, 0, nullptr, 0); }},
      {"uddutSetPortData", [] { return uddutSetPortData(nullptr, 0, 0, 0, nullptr, 0); }},
      {"uddutSetSIM1", [] { return uddutSetSIM1(nullptr, 0, nullptr, 0); }},
      {"uddutSetSIM2", [] { return uddutSetSIM2(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetStartChargeCurrent", [] { return uddutSetStartChargeCurrent(nullptr, 0, nullptr, 0); }},
      {"uddutSetStoredADCValue", [] { return uddutSetStoredADCValue(nullptr, 0, 0, nullptr, 0); }},
      {"uddutSetTrickleLED", [] { return uddutSetTrickleLED(nullptr, 0, nullptr, 0); }},
      {"uddutSetVibratorPulseMode", [] { return uddutSetVibratorPulseMode(nullptr, 0, 0, nullptr, 0); }},
      {"uddutShowWindow", [] { return uddutShowWindow(nullptr, 0); }},
      {"uddutSimpleTone", [] { return uddutSimpleTone(nullptr, nullptr, 0, 0); }},
      {"uddutWaitTrigReceive", [] { return uddutWaitTrigReceive(nullptr, nullptr, 0, 0); }},  };
  EXPECT_EQ(exports.size(), 78u) << "every export but uddutInitialize and uddutClose";
  for (const auto& [name, call] : exports) EXPECT_EQ(call(), 100) << name;
  uddutClose(nullptr);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

// --- Mended corners -------------------------------------------------------------

TEST_F(ChecksTest, GetAnswersAreCutToTheirSizeAndTerminated) {
  phone_.On("TEMP").Payload("123456");
  char answer[8];
  std::memset(answer, '#', sizeof answer);
  int value = -1;
  EXPECT_EQ(uddutGetTemperature(handle_, 0, "raw", &value, answer, 4), 0);
  EXPECT_STREQ(answer, "123") << "at most size - 1 characters and a terminator";
  EXPECT_EQ(answer[4], '#') << "nothing past the size";
  EXPECT_EQ(value, 123456);

  // A shorter payload fills the rest of the size with terminators.
  std::memset(answer, '#', sizeof answer);
  phone_.ClearRules();
  phone_.On("TEMP").Payload("12");
  EXPECT_EQ(uddutGetTemperature(handle_, 0, "raw", &value, answer, 6), 0);
  EXPECT_EQ(std::string(answer, 7), std::string("12\0\0\0\0#", 7));
}

TEST_F(ChecksTest, TheMemoryCardInfoTextHasItsRoomAndNullSkipsIt) {
  const std::string payload(1400, 'm');
  phone_.On("MMID").Payload(payload);
  std::vector<char> info(HANDSETBOARD_MMC_INFO_ROOM + 1, '#');
  char answer[16];
  EXPECT_EQ(uddutGetMMCInfo(handle_, 1, info.data(), answer, sizeof answer), 0);
  EXPECT_EQ(std::string(info.data()), payload);
  EXPECT_EQ(info[HANDSETBOARD_MMC_INFO_ROOM], '#');
  EXPECT_EQ(std::string(answer), payload.substr(0, 15));
  EXPECT_EQ(uddutGetMMCInfo(handle_, 1, nullptr, nullptr, 0), 0);
}

TEST_F(ChecksTest, KeyboardCharactersStayWithinTheirCount) {
  phone_.On("KEYB").Payload("12,34,5");
  char keys[4];
  std::memset(keys, '#', sizeof keys);
  EXPECT_EQ(uddutKeyboardScanning(handle_, 1, keys, 2, nullptr, 0), 0);
  EXPECT_STREQ(keys, "13") << "each word at its piece's index, at most count characters";
  EXPECT_EQ(keys[3], '#');
}

TEST_F(ChecksTest, TheInterruptLineKeepsItsLastDigit) {
  phone_.SendNow("IRQT:0x1,OK\r\nIRQT:0x12,OK\r\n");
  int value = -1;
  char answer[32] = {};
  EXPECT_EQ(uddutGetPWMCIRQ(handle_, &value, 1, answer, sizeof answer), 0);
  EXPECT_EQ(value, 0x12) << "only the final \",OK\" goes";
  EXPECT_STREQ(answer, "IRQT:0x12,OK");
}

}  // namespace
