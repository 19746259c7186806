// A baseband library of the test tree: every entry point logs its call and
// succeeds. LACK_INIT leaves uddutInitialize out, LACK_SOME eleven of the
// forwarded entry points.
#include "handsetboard.h"

#include "fake_log.h"

namespace {
[[maybe_unused]] int g_handle;
}

extern "C" {
void uddutClose(CudDutInterface*) { FakeLog("uddutClose"); }
#ifndef LACK_INIT
int uddutInitialize(CudDutInterface** handle, MessageMap* messages, FunctionMap* functions, ErrorMessageCallback,
                    const char* id, const char* type, int reserved) {
  FakeLog(std::string("uddutInitialize ") + id + " " + type + " " + std::to_string(reserved));
  if (messages) (*messages)[0] = "maps of the caller";
  if (functions) (*functions)[0] = "uddutInitialize";
  *handle = reinterpret_cast<CudDutInterface*>(&g_handle);
  return 0;
}
#endif
int uddutGetMMCInfo(CudDutInterface*, int, char*, char*, int) {
  FakeLog("uddutGetMMCInfo");
  return 0;
}
int uddutGetMMCDetect(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetMMCDetect");
  return 0;
}
int uddutGetPWMCEventReg(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetPWMCEventReg");
  return 0;
}
int uddutGetPWMCIRQ(CudDutInterface*, int*, int, char*, int) {
  FakeLog("uddutGetPWMCIRQ");
  return 0;
}
int uddutGetSIMComResult(CudDutInterface*, int*, double, char*, int) {
  FakeLog("uddutGetSIMComResult");
  return 0;
}
int uddutSetSIM1(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetSIM1");
  return 0;
}
int uddutSetSIM2(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetSIM2");
  return 0;
}
int uddutKeyboardScanning(CudDutInterface*, int, char*, int, char*, int) {
  FakeLog("uddutKeyboardScanning");
  return 0;
}
int uddutSetAudioLoop1(CudDutInterface*, const char*, const char*, const char*, char*, int) {
  FakeLog("uddutSetAudioLoop1");
  return 0;
}
int uddutPostSetAudioLoop(CudDutInterface*, const char*, const char*, const char*, char*, int) {
  FakeLog("uddutPostSetAudioLoop");
  return 0;
}
int uddutSetPortControl(CudDutInterface*, int, int, int, char*, int) {
  FakeLog("uddutSetPortControl");
  return 0;
}
int uddutGetPortData(CudDutInterface*, int, int, int*, int, char*, int) {
  FakeLog("uddutGetPortData");
  return 0;
}
int uddutSetPortData(CudDutInterface*, int, int, int, char*, int) {
  FakeLog("uddutSetPortData");
  return 0;
}
int uddutSetVibratorPulseMode(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetVibratorPulseMode");
  return 0;
}
int uddutGetTemperature(CudDutInterface*, int, const char*, int*, char*, int) {
  FakeLog("uddutGetTemperature");
  return 0;
}
int uddutSetActiveDisplay(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetActiveDisplay");
  return 0;
}
int uddutSetDisplayPattern(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetDisplayPattern");
  return 0;
}
int uddutSetDoubleDisplayDriver1(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetDoubleDisplayDriver1");
  return 0;
}
int uddutSetCameraViewFind(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetCameraViewFind");
  return 0;
}
int uddutGetGPADCValue1(CudDutInterface*, int, int*, int, int, int, char*, int) {
  FakeLog("uddutGetGPADCValue1");
  return 0;
}
int uddutGetGPADCValue2(CudDutInterface*, int, int*, int, int, int, char*, int) {
  FakeLog("uddutGetGPADCValue2");
  return 0;
}
int uddutSetGlobalDataClose(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetGlobalDataClose");
  return 0;
}
int uddutSetLastApprTestParamInGD(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetLastApprTestParamInGD");
  return 0;
}
int uddutSetLearnBattData1(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetLearnBattData1");
  return 0;
}
int uddutSetLearnBattData2(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetLearnBattData2");
  return 0;
}
int uddutGetLearnBattData(CudDutInterface*, int, int*, int, char*, int) {
  FakeLog("uddutGetLearnBattData");
  return 0;
}
int uddutSetLearnIMEASValue(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetLearnIMEASValue");
  return 0;
}
int uddutSetLearnVBAT(CudDutInterface*, int, double, int, int, char*, int) {
  FakeLog("uddutSetLearnVBAT");
  return 0;
}
int uddutGetLearnChargeCurrent(CudDutInterface*, int, int*, int*, int*, int*, char*, int) {
  FakeLog("uddutGetLearnChargeCurrent");
  return 0;
}
int uddutGetLearnVBAT(CudDutInterface*, int, int*, double*, int*, double*, char*, int) {
  FakeLog("uddutGetLearnVBAT");
  return 0;
}
int uddutSetMicSupplyVoltage(CudDutInterface*, double, char*, int) {
  FakeLog("uddutSetMicSupplyVoltage");
  return 0;
}
int uddutSetPWMCUARTModeControl(CudDutInterface*, int, int*, int, char*, int) {
  FakeLog("uddutSetPWMCUARTModeControl");
  return 0;
}
int uddutSetStartChargeCurrent(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetStartChargeCurrent");
  return 0;
}
int uddutSetStoredADCValue(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetStoredADCValue");
  return 0;
}
int uddutGetFuelGaugeLSBValues(CudDutInterface*, int, int*, int*, int*, char*, int) {
  FakeLog("uddutGetFuelGaugeLSBValues");
  return 0;
}
int uddutGetFuelGaugeCalibrateLSB(CudDutInterface*, int, int, int*, int*, char*, int) {
  FakeLog("uddutGetFuelGaugeCalibrateLSB");
  return 0;
}
int uddutSetFuelGauge(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetFuelGauge");
  return 0;
}
int uddutSetFuelGaugeForCharging(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetFuelGaugeForCharging");
  return 0;
}
int uddutSetAudioGain(CudDutInterface*, int, int, double, char*, int) {
  FakeLog("uddutSetAudioGain");
  return 0;
}
#ifndef LACK_SOME
int uddutSetLight(CudDutInterface*, int, int, int, char*, int) {
  FakeLog("uddutSetLight");
  return 0;
}
#endif
int uddutGetCompRev1(CudDutInterface*, const char*, int*, char*, int) {
  FakeLog("uddutGetCompRev1");
  return 0;
}
#ifndef LACK_SOME
int uddutGetCompRev2(CudDutInterface*, const char*, char*, int, char*, int) {
  FakeLog("uddutGetCompRev2");
  return 0;
}
#endif
#ifndef LACK_SOME
int uddutSetControlChargeFET(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetControlChargeFET");
  return 0;
}
#endif
int uddutSetPWMCUSBCharging(CudDutInterface*, int, double, char*, int) {
  FakeLog("uddutSetPWMCUSBCharging");
  return 0;
}
int uddutSetCameraLoadDriver(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetCameraLoadDriver");
  return 0;
}
int uddutGetSleepTestResult(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetSleepTestResult");
  return 0;
}
int uddutGetRTCRegister(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetRTCRegister");
  return 0;
}
int uddutGetFlipState(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetFlipState");
  return 0;
}
#ifndef LACK_SOME
int uddutSetAlarmOffset(CudDutInterface*, double, char*, int) {
  FakeLog("uddutSetAlarmOffset");
  return 0;
}
#endif
int uddutCameraConnectionTest(CudDutInterface*, unsigned short, char*, int) {
  FakeLog("uddutCameraConnectionTest");
  return 0;
}
int uddutSetDisplayDriver(CudDutInterface*, int, int, char*, int) {
  FakeLog("uddutSetDisplayDriver");
  return 0;
}
int uddutSetTrickleLED(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetTrickleLED");
  return 0;
}
#ifndef LACK_SOME
int uddutGetPHFSenseStatus(CudDutInterface*, int*, int, char*, int) {
  FakeLog("uddutGetPHFSenseStatus");
  return 0;
}
#endif
int uddutGetIrdaLoopResult(CudDutInterface*, int*, char*, int) {
  FakeLog("uddutGetIrdaLoopResult");
  return 0;
}
#ifndef LACK_SOME
int uddutSimpleTone(CudDutInterface*, const char*, int, int) {
  FakeLog("uddutSimpleTone");
  return 0;
}
#endif
#ifndef LACK_SOME
int uddutAnalyzeAudio(CudDutInterface*, const char*, int, int, char, double*, double*, AudioAnalysisResult*) {
  FakeLog("uddutAnalyzeAudio");
  return 0;
}
#endif
int uddutGetLearnGroundResistance(CudDutInterface*, int, double*, char*, int) {
  FakeLog("uddutGetLearnGroundResistance");
  return 0;
}
#ifndef LACK_SOME
int uddutSetLearnGroundResistance1(CudDutInterface*, int, char*, int) {
  FakeLog("uddutSetLearnGroundResistance1");
  return 0;
}
#endif
#ifndef LACK_SOME
int uddutSetLearnGroundResistance2(CudDutInterface*, int, double, char*, int) {
  FakeLog("uddutSetLearnGroundResistance2");
  return 0;
}
#endif
int uddutGetFuelGaugeCurrentValue(CudDutInterface*, int, int*, int*, int, char*, int) {
  FakeLog("uddutGetFuelGaugeCurrentValue");
  return 0;
}
#ifndef LACK_SOME
int uddutGetFuelGaugeCounter(CudDutInterface*, int, int*, int, char*, int) {
  FakeLog("uddutGetFuelGaugeCounter");
  return 0;
}
#endif
#ifndef LACK_SOME
int uddutGetRTCPeriod(CudDutInterface*, int*, int, char*, int) {
  FakeLog("uddutGetRTCPeriod");
  return 0;
}
#endif
int uddutInitializeComPort(CudDutInterface*, int, int, int, int, int) {
  FakeLog("uddutInitializeComPort");
  return 0;
}
int uddutDevClear(CudDutInterface*) {
  FakeLog("uddutDevClear");
  return 0;
}
int uddutShowWindow(CudDutInterface*, int) {
  FakeLog("uddutShowWindow");
  return 0;
}
int uddutSendReceive(CudDutInterface*, const char*, char*, int*) {
  FakeLog("uddutSendReceive");
  return 0;
}
int uddutSendReceiveUntilCR(CudDutInterface*, const char*, char*, int) {
  FakeLog("uddutSendReceiveUntilCR");
  return 0;
}
int uddutSendReceiveUntilLF(CudDutInterface*, const char*, char*, int) {
  FakeLog("uddutSendReceiveUntilLF");
  return 0;
}
int uddutSendReceiveCommand(CudDutInterface*, const char*, char*, int) {
  FakeLog("uddutSendReceiveCommand");
  return 0;
}
int uddutSend(CudDutInterface*, const char*, int) {
  FakeLog("uddutSend");
  return 0;
}
int uddutReceive(CudDutInterface*, char*, int*) {
  FakeLog("uddutReceive");
  return 0;
}
int uddutWaitTrigReceive(CudDutInterface*, char*, int, int) {
  FakeLog("uddutWaitTrigReceive");
  return 0;
}
int uddutReceiveUntilCR(CudDutInterface*, char*, int) {
  FakeLog("uddutReceiveUntilCR");
  return 0;
}
int uddutReceiveUntilLF(CudDutInterface*, char*, int) {
  FakeLog("uddutReceiveUntilLF");
  return 0;
}
int uddutSetComPortTimeout(CudDutInterface*, int) {
  FakeLog("uddutSetComPortTimeout");
  return 0;
}
int uddutSetComPortBaudrate(CudDutInterface*, int) {
  FakeLog("uddutSetComPortBaudrate");
  return 0;
}
int uddutComPortRTS(CudDutInterface*, COMPORT_CONTROL) {
  FakeLog("uddutComPortRTS");
  return 0;
}
}
