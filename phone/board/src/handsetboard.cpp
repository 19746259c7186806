// The exports of the baseband command library (handsetboard.h).
#include "handsetboard.h"

#include "benchplat/version.h"
#include "board_methods.h"
#include "dutskeleton/skeleton.h"

DUTSKELETON_DRIVER_NAME("handsetboard")
BENCHDESK_LIBRARY_VERSION("handsetboard", 1, 0, 0, 0)

using handsetboard::CudDutMethods;

namespace {

template <class Body>
int Call(CudDutInterface* handle, const char* method, Body&& body) {
  return dutskeleton::CallExport<CudDutMethods>(handle, method, std::forward<Body>(body));
}

}  // namespace

extern "C" {

int uddutInitialize(CudDutInterface** handle, MessageMap* messages, FunctionMap* functions,
                    ErrorMessageCallback callback, const char* instrumentId, const char* telephoneType,
                    int /*reserved*/) {
  return dutskeleton::InitializeHandleWithMaps(handle, messages, functions, callback, instrumentId, telephoneType,
                                               &CudDutMethods::Create);
}

void uddutClose(CudDutInterface* handle) { dutskeleton::CloseHandle(handle); }

int uddutAnalyzeAudio(CudDutInterface* handle, const char* input, int sampleRate, int parameter, char keepRunning, double* first, double* second, AudioAnalysisResult* result) {
  return Call(handle, "CudDutMethods::AnalyzeAudio", [&](CudDutMethods& methods) { return methods.AnalyzeAudio(input, sampleRate, parameter, keepRunning, first, second, result); });
}

int uddutCameraConnectionTest(CudDutInterface* handle, unsigned short testValue, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::CameraConnectionTest", [&](CudDutMethods& methods) { return methods.CameraConnectionTest(testValue, answer, nMaxStringLength); });
}

int uddutComPortRTS(CudDutInterface* handle, COMPORT_CONTROL control) {
  return Call(handle, "CudDutMethods::ComPortRTS", [&](CudDutMethods& methods) { return methods.ComPortRTS(control); });
}

int uddutDevClear(CudDutInterface* handle) {
  return Call(handle, "CudDutMethods::DevClear", [&](CudDutMethods& methods) { return methods.DevClear(); });
}

int uddutGetCompRev1(CudDutInterface* handle, const char* component, int* revision, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetCompRev", [&](CudDutMethods& methods) { return methods.GetCompRev(component, revision, answer, nMaxStringLength); });
}

int uddutGetCompRev2(CudDutInterface* handle, const char* component, char* revision, int revisionSize, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetCompRev", [&](CudDutMethods& methods) { return methods.GetCompRev(component, revision, revisionSize, answer, nMaxStringLength); });
}

int uddutGetFlipState(CudDutInterface* handle, int* open, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetFlipState", [&](CudDutMethods& methods) { return methods.GetFlipState(open, answer, nMaxStringLength); });
}

int uddutGetFuelGaugeCalibrateLSB(CudDutInterface* handle, int eMode, int value, int* first, int* second, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetFuelGaugeCalibrateLSB", [&](CudDutMethods& methods) { return methods.GetFuelGaugeCalibrateLSB(eMode, value, first, second, answer, nMaxStringLength); });
}

int uddutGetFuelGaugeCounter(CudDutInterface* handle, int eMode, int* counter, int value, char* /*answer*/, int /*nMaxStringLength*/) {
  return Call(handle, "CudDutMethods::GetFuelGaugeCounter", [&](CudDutMethods& methods) { return methods.GetFuelGaugeCounter(eMode, counter, value); });
}

int uddutGetFuelGaugeCurrentValue(CudDutInterface* handle, int eMode, int* first, int* second, int value, char* /*answer*/, int /*nMaxStringLength*/) {
  return Call(handle, "CudDutMethods::GetFuelGaugeCurrentValue", [&](CudDutMethods& methods) { return methods.GetFuelGaugeCurrentValue(eMode, first, second, value); });
}

int uddutGetFuelGaugeLSBValues(CudDutInterface* handle, int eMemreadAction, int* first, int* second, int* third, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetFuelGaugeLSBValues", [&](CudDutMethods& methods) { return methods.GetFuelGaugeLSBValues(eMemreadAction, first, second, third, answer, nMaxStringLength); });
}

int uddutGetGPADCValue1(CudDutInterface* handle, int channel, int* value, int eFilter, int eMode, int sampleCount, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetGPADCValue", [&](CudDutMethods& methods) { return methods.GetGPADCValue(channel, value, eFilter, eMode, sampleCount, answer, nMaxStringLength); });
}

int uddutGetGPADCValue2(CudDutInterface* handle, int eADCChannel, int* value, int eFilter, int eMode, int sampleCount, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetGPADCValueByCode", [&](CudDutMethods& methods) { return methods.GetGPADCValueByCode(eADCChannel, value, eFilter, eMode, sampleCount, answer, nMaxStringLength); });
}

int uddutGetIrdaLoopResult(CudDutInterface* handle, int* result, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetIrdaLoopResult", [&](CudDutMethods& methods) { return methods.GetIrdaLoopResult(result, answer, nMaxStringLength); });
}

int uddutGetLearnBattData(CudDutInterface* handle, int eMemReadAction, int* value, int eMode, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetLearnBattData", [&](CudDutMethods& methods) { return methods.GetLearnBattData(eMemReadAction, value, eMode, answer, nMaxStringLength); });
}

int uddutGetLearnChargeCurrent(CudDutInterface* handle, int eMemReadAction, int* first, int* second, int* third, int* fourth, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetLearnChargeCurrent", [&](CudDutMethods& methods) { return methods.GetLearnChargeCurrent(eMemReadAction, first, second, third, fourth, answer, nMaxStringLength); });
}

int uddutGetLearnGroundResistance(CudDutInterface* handle, int action, double* resistance, char* /*answer*/, int /*nMaxStringLength*/) {
  return Call(handle, "CudDutMethods::GetLearnGroundResistance", [&](CudDutMethods& methods) { return methods.GetLearnGroundResistance(action, resistance); });
}

int uddutGetLearnVBAT(CudDutInterface* handle, int eMemReadAction, int* first, double* second, int* third, double* fourth, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetLearnVBAT", [&](CudDutMethods& methods) { return methods.GetLearnVBAT(eMemReadAction, first, second, third, fourth, answer, nMaxStringLength); });
}

int uddutGetMMCDetect(CudDutInterface* handle, int* detect, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetMMCDetect", [&](CudDutMethods& methods) { return methods.GetMMCDetect(detect, answer, nMaxStringLength); });
}

int uddutGetMMCInfo(CudDutInterface* handle, int eInfo, char* info, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetMMCInfo", [&](CudDutMethods& methods) { return methods.GetMMCInfo(eInfo, info, answer, nMaxStringLength); });
}

int uddutGetPHFSenseStatus(CudDutInterface* handle, int* status, int /*unused*/, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetPHFSenseStatus", [&](CudDutMethods& methods) { return methods.GetPHFSenseStatus(status, answer, nMaxStringLength); });
}

int uddutGetPWMCEventReg(CudDutInterface* handle, int* value, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetPWMCEventReg", [&](CudDutMethods& methods) { return methods.GetPWMCEventReg(value, answer, nMaxStringLength); });
}

int uddutGetPWMCIRQ(CudDutInterface* handle, int* value, int eIRQTest, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetPWMCIRQ", [&](CudDutMethods& methods) { return methods.GetPWMCIRQ(value, eIRQTest, answer, nMaxStringLength); });
}

int uddutGetPortData(CudDutInterface* handle, int port, int b, int* values, int count, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetPortData", [&](CudDutMethods& methods) { return methods.GetPortData(port, b, values, count, answer, nMaxStringLength); });
}

int uddutGetRTCPeriod(CudDutInterface* handle, int* value, int periods, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetRTCPeriod", [&](CudDutMethods& methods) { return methods.GetRTCPeriod(value, periods, answer, nMaxStringLength); });
}

int uddutGetRTCRegister(CudDutInterface* handle, int* registers, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetRTCRegister", [&](CudDutMethods& methods) { return methods.GetRTCRegister(registers, answer, nMaxStringLength); });
}

int uddutGetSIMComResult(CudDutInterface* handle, int* result, double voltage, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetSIMComResult", [&](CudDutMethods& methods) { return methods.GetSIMComResult(result, voltage, answer, nMaxStringLength); });
}

int uddutGetSleepTestResult(CudDutInterface* handle, int* result, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetSleepTestResult", [&](CudDutMethods& methods) { return methods.GetSleepTestResult(result, answer, nMaxStringLength); });
}

int uddutGetTemperature(CudDutInterface* handle, int sensor, const char* format, int* value, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::GetTemperature", [&](CudDutMethods& methods) { return methods.GetTemperature(sensor, format, value, answer, nMaxStringLength); });
}

int uddutInitializeComPort(CudDutInterface* handle, int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  return Call(handle, "CudDutMethods::InitializeComPort", [&](CudDutMethods& methods) { return methods.InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs); });
}

int uddutKeyboardScanning(CudDutInterface* handle, int keyCode, char* characters, int count, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::KeyboardScanning", [&](CudDutMethods& methods) { return methods.KeyboardScanning(keyCode, characters, count, answer, nMaxStringLength); });
}

int uddutPostSetAudioLoop(CudDutInterface* handle, const char* /*input*/, const char* /*output*/, const char* /*mode*/, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::PostSetAudioLoop", [&](CudDutMethods& methods) { return methods.PostSetAudioLoop(answer, nMaxStringLength); });
}

int uddutReceive(CudDutInterface* handle, char* buffer, int* length) {
  return Call(handle, "CudDutMethods::Receive", [&](CudDutMethods& methods) { return methods.Receive(buffer, length); });
}

int uddutReceiveUntilCR(CudDutInterface* handle, char* buffer, int size) {
  return Call(handle, "CudDutMethods::ReceiveUntilCR", [&](CudDutMethods& methods) { return methods.ReceiveUntilCR(buffer, size); });
}

int uddutReceiveUntilLF(CudDutInterface* handle, char* buffer, int size) {
  return Call(handle, "CudDutMethods::ReceiveUntilLF", [&](CudDutMethods& methods) { return methods.ReceiveUntilLF(buffer, size); });
}

int uddutSend(CudDutInterface* handle, const char* data, int length) {
  return Call(handle, "CudDutMethods::Send", [&](CudDutMethods& methods) { return methods.Send(data, length); });
}

int uddutSendReceive(CudDutInterface* handle, const char* command, char* answer, int* length) {
  return Call(handle, "CudDutMethods::SendReceive", [&](CudDutMethods& methods) { return methods.SendReceive(command, answer, length); });
}

int uddutSendReceiveCommand(CudDutInterface* handle, const char* command, char* answer, int size) {
  return Call(handle, "CudDutMethods::SendReceiveCommand", [&](CudDutMethods& methods) { return methods.SendReceiveCommand(command, answer, size); });
}

int uddutSendReceiveUntilCR(CudDutInterface* handle, const char* command, char* answer, int size) {
  return Call(handle, "CudDutMethods::SendReceiveUntilCR", [&](CudDutMethods& methods) { return methods.SendReceiveUntilCR(command, answer, size); });
}

int uddutSendReceiveUntilLF(CudDutInterface* handle, const char* command, char* answer, int size) {
  return Call(handle, "CudDutMethods::SendReceiveUntilLF", [&](CudDutMethods& methods) { return methods.SendReceiveUntilLF(command, answer, size); });
}

int uddutSetActiveDisplay(CudDutInterface* handle, int eDisplay, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetActiveDisplay", [&](CudDutMethods& methods) { return methods.SetActiveDisplay(eDisplay, answer, nMaxStringLength); });
}

int uddutSetAlarmOffset(CudDutInterface* handle, double offset, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetAlarmOffset", [&](CudDutMethods& methods) { return methods.SetAlarmOffset(offset, answer, nMaxStringLength); });
}

int uddutSetAudioGain(CudDutInterface* handle, int eAudioUnit, int onOff, double gain, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetAudioGain", [&](CudDutMethods& methods) { return methods.SetAudioGain(eAudioUnit, onOff, gain, answer, nMaxStringLength); });
}

int uddutSetAudioLoop1(CudDutInterface* handle, const char* input, const char* output, const char* mode, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetAudioLoop", [&](CudDutMethods& methods) { return methods.SetAudioLoop(input, output, mode, answer, nMaxStringLength); });
}

int uddutSetCameraLoadDriver(CudDutInterface* handle, int eLoad, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetCameraLoadDriver", [&](CudDutMethods& methods) { return methods.SetCameraLoadDriver(eLoad, answer, nMaxStringLength); });
}

int uddutSetCameraViewFind(CudDutInterface* handle, int eAction, int ePicSize, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetCameraViewFind", [&](CudDutMethods& methods) { return methods.SetCameraViewFind(eAction, ePicSize, answer, nMaxStringLength); });
}

int uddutSetComPortBaudrate(CudDutInterface* handle, int baudRate) {
  return Call(handle, "CudDutMethods::SetComPortBaudrate", [&](CudDutMethods& methods) { return methods.SetComPortBaudrate(baudRate); });
}

int uddutSetComPortTimeout(CudDutInterface* handle, int timeoutMs) {
  return Call(handle, "CudDutMethods::SetComPortTimeout", [&](CudDutMethods& methods) { return methods.SetComPortTimeout(timeoutMs); });
}

int uddutSetControlChargeFET(CudDutInterface* handle, int nFETOutput, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetControlChargeFET", [&](CudDutMethods& methods) { return methods.SetControlChargeFET(nFETOutput, answer, nMaxStringLength); });
}

int uddutSetDisplayDriver(CudDutInterface* handle, int eShowCompInfo, int eDispNum, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetDisplayDriver", [&](CudDutMethods& methods) { return methods.SetDisplayDriver(eShowCompInfo, eDispNum, answer, nMaxStringLength); });
}

int uddutSetDisplayPattern(CudDutInterface* handle, int eDisplayPatternType, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetDisplayPattern", [&](CudDutMethods& methods) { return methods.SetDisplayPattern(eDisplayPatternType, answer, nMaxStringLength); });
}

int uddutSetDoubleDisplayDriver1(CudDutInterface* handle, int eShowCompInfo, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetDoubleDisplayDriver", [&](CudDutMethods& methods) { return methods.SetDoubleDisplayDriver(eShowCompInfo, answer, nMaxStringLength); });
}

int uddutSetFlowControl(CudDutInterface* handle, COMPORT_CONTROL control, int value) {
  return Call(handle, "CudDutMethods::SetFlowControl", [&](CudDutMethods& methods) { return methods.SetFlowControl(control, value); });
}

int uddutSetFuelGauge(CudDutInterface* handle, int eMemWriteAction, int eMode, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetFuelGauge", [&](CudDutMethods& methods) { return methods.SetFuelGauge(eMemWriteAction, eMode, answer, nMaxStringLength); });
}

int uddutSetFuelGaugeForCharging(CudDutInterface* handle, int nChargeCurrent, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetFuelGaugeForCharging", [&](CudDutMethods& methods) { return methods.SetFuelGaugeForCharging(nChargeCurrent, answer, nMaxStringLength); });
}

int uddutSetGlobalDataClose(CudDutInterface* handle, int eMode, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetGlobalDataClose", [&](CudDutMethods& methods) { return methods.SetGlobalDataClose(eMode, answer, nMaxStringLength); });
}

int uddutSetLastApprTestParamInGD(CudDutInterface* handle, int value, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLastApprTestParamInGD", [&](CudDutMethods& methods) { return methods.SetLastApprTestParamInGD(value, answer, nMaxStringLength); });
}

int uddutSetLearnBattData1(CudDutInterface* handle, int eMemWriteAction, int eMode, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLearnBattData", [&](CudDutMethods& methods) { return methods.SetLearnBattData(eMemWriteAction, eMode, answer, nMaxStringLength); });
}

int uddutSetLearnBattData2(CudDutInterface* handle, int eMemWriteAction, int value, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLearnBattDataValue", [&](CudDutMethods& methods) { return methods.SetLearnBattDataValue(eMemWriteAction, value, answer, nMaxStringLength); });
}

int uddutSetLearnGroundResistance1(CudDutInterface* handle, int action, char* /*answer*/, int /*nMaxStringLength*/) {
  return Call(handle, "CudDutMethods::SetLearnGroundResistance1", [&](CudDutMethods& methods) { return methods.SetLearnGroundResistance1(action); });
}

int uddutSetLearnGroundResistance2(CudDutInterface* handle, int action, double resistance, char* /*answer*/, int /*nMaxStringLength*/) {
  return Call(handle, "CudDutMethods::SetLearnGroundResistance2", [&](CudDutMethods& methods) { return methods.SetLearnGroundResistance2(action, resistance); });
}

int uddutSetLearnIMEASValue(CudDutInterface* handle, int eMemWriteAction, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLearnIMEASValue", [&](CudDutMethods& methods) { return methods.SetLearnIMEASValue(eMemWriteAction, answer, nMaxStringLength); });
}

int uddutSetLearnVBAT(CudDutInterface* handle, int action, double voltage, int adcValue, int count, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLearnVBAT", [&](CudDutMethods& methods) { return methods.SetLearnVBAT(action, voltage, adcValue, count, answer, nMaxStringLength); });
}

int uddutSetLight(CudDutInterface* handle, int eLightType, int eSwitchOnOff, int nIntensity, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetLight", [&](CudDutMethods& methods) { return methods.SetLight(eLightType, eSwitchOnOff, nIntensity, answer, nMaxStringLength); });
}

int uddutSetMicSupplyVoltage(CudDutInterface* handle, double dMicSupplyVoltage, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetMicSupplyVoltage", [&](CudDutMethods& methods) { return methods.SetMicSupplyVoltage(dMicSupplyVoltage, answer, nMaxStringLength); });
}

int uddutSetPWMCUARTModeControl(CudDutInterface* handle, int eMode, int* value, int modeValue, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetPWMCUARTModeControl", [&](CudDutMethods& methods) { return methods.SetPWMCUARTModeControl(eMode, value, modeValue, answer, nMaxStringLength); });
}

int uddutSetPWMCUSBCharging(CudDutInterface* handle, int eEnable, double dCurrent, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetPWMCUSBCharging", [&](CudDutMethods& methods) { return methods.SetPWMCUSBCharging(eEnable, dCurrent, answer, nMaxStringLength); });
}

int uddutSetPortControl(CudDutInterface* handle, int port, int a, int b, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetPortControl", [&](CudDutMethods& methods) { return methods.SetPortControl(port, a, b, answer, nMaxStringLength); });
}

int uddutSetPortData(CudDutInterface* handle, int port, int a, int b, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetPortData", [&](CudDutMethods& methods) { return methods.SetPortData(port, a, b, answer, nMaxStringLength); });
}

int uddutSetSIM1(CudDutInterface* handle, int type, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetSIM", [&](CudDutMethods& methods) { return methods.SetSIM(type, answer, nMaxStringLength); });
}

int uddutSetSIM2(CudDutInterface* handle, int type, int value, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetSIM", [&](CudDutMethods& methods) { return methods.SetSIM(type, value, answer, nMaxStringLength); });
}

int uddutSetStartChargeCurrent(CudDutInterface* handle, int nCurrent, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetStartChargeCurrent", [&](CudDutMethods& methods) { return methods.SetStartChargeCurrent(nCurrent, answer, nMaxStringLength); });
}

int uddutSetStoredADCValue(CudDutInterface* handle, int value, int count, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetStoredADCValue", [&](CudDutMethods& methods) { return methods.SetStoredADCValue(value, count, answer, nMaxStringLength); });
}

int uddutSetTrickleLED(CudDutInterface* handle, int eLEDState, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetTrickleLED", [&](CudDutMethods& methods) { return methods.SetTrickleLED(eLEDState, answer, nMaxStringLength); });
}

int uddutSetVibratorPulseMode(CudDutInterface* handle, int nFreq, int nDutyCycle, char* answer, int nMaxStringLength) {
  return Call(handle, "CudDutMethods::SetVibratorPulseMode", [&](CudDutMethods& methods) { return methods.SetVibratorPulseMode(nFreq, nDutyCycle, answer, nMaxStringLength); });
}

int uddutShowWindow(CudDutInterface* handle, int mode) {
  return Call(handle, "CudDutMethods::ShowWindow", [&](CudDutMethods& methods) { return methods.ShowWindow(mode); });
}

int uddutSimpleTone(CudDutInterface* handle, const char* output, int frequency, int gain) {
  return Call(handle, "CudDutMethods::SimpleTone", [&](CudDutMethods& methods) { return methods.SimpleTone(output, frequency, gain); });
}

int uddutWaitTrigReceive(CudDutInterface* handle, char* buffer, int nLongTimeOut, int nShortTimeOut) {
  return Call(handle, "CudDutMethods::WaitTrigReceive", [&](CudDutMethods& methods) { return methods.WaitTrigReceive(buffer, nLongTimeOut, nShortTimeOut); });
}

}  // extern "C"
