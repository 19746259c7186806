#include "moduleframe/dut_library_wrapper.h"

#include "handsetboard.h"

namespace moduleframe {

namespace {

#define MODULEFRAME_NAME(name) #name,
const char* const kNames[] = {MODULEFRAME_DUTLIBRARY_ENTRIES(MODULEFRAME_NAME)};
#undef MODULEFRAME_NAME

constexpr BinderRules kRules{
    .defaultFile = nullptr,
    .noFileText = "udDut Initialize DLL filename not specified.",
    .noFileCode = DutLibraryWrapper::kNoObjectCode,
    .unloadableCode = DutLibraryWrapper::kNoObjectCode,
    .reportMissingAtLoad = false,
    .stopAtMissing = false,
    .unresolvedCallCode = DutLibraryWrapper::kNoObjectCode,
};

}  // namespace

#define FORWARD(name, reported, ...) \
  binder_.Forward<decltype(&::name)>(k_##name, reported, handle_ __VA_OPT__(, ) __VA_ARGS__)

DutLibraryWrapper::DutLibraryWrapper(ErrorMessageCallback callback) : binder_(callback, kRules, kNames, kSlotCount) {}

DutLibraryWrapper::~DutLibraryWrapper() { Release(); }

int DutLibraryWrapper::Initialize(const char* instrumentId, MessageMap* messages, FunctionMap* functions,
                                  const char* telephoneType, int reserved, const char* fileName) {
  if (!binder_.Loaded()) {
    if (int result = binder_.Load(fileName); result != 0) return result;
    binder_.Bind();
  }
  auto initialize = binder_.Entry<decltype(&::uddutInitialize)>(k_uddutInitialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("uddutInitialize");
    return kNoObjectCode;
  }
  return initialize(&handle_, messages, functions, binder_.Callback(), instrumentId, telephoneType, reserved);
}

void DutLibraryWrapper::Release() {
  auto close = binder_.Entry<decltype(&::uddutClose)>(k_uddutClose);
  if (close && handle_) close(handle_);
  handle_ = nullptr;
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

int DutLibraryWrapper::GetMMCInfo(int item, char* info, char* answer, int size) {
  return FORWARD(uddutGetMMCInfo, "uddutGetMMCInfo", item, info, answer, size);
}
int DutLibraryWrapper::GetMMCDetect(int* value, char* answer, int size) {
  return FORWARD(uddutGetMMCDetect, "uddutGetMMCDetect", value, answer, size);
}
int DutLibraryWrapper::GetPWMCIRQ(int* result, int mode, char* answer, int size) {
  return FORWARD(uddutGetPWMCIRQ, "uddutGetPWMCIRQ", result, mode, answer, size);
}
int DutLibraryWrapper::GetSIMComResult(int* result, double volts, char* answer, int size) {
  return FORWARD(uddutGetSIMComResult, "uddutGetSIMComResult", result, volts, answer, size);
}
int DutLibraryWrapper::SetSIM2(int first, int second, char* answer, int size) {
  return FORWARD(uddutSetSIM2, "uddutSetSIM2", first, second, answer, size);
}
int DutLibraryWrapper::SetAudioLoop1(const char* input, const char* output, const char* mode, char* answer,
    int size) {
  return FORWARD(uddutSetAudioLoop1, "uddutSetAudioLoop1", input, output, mode, answer, size);
}
int DutLibraryWrapper::PostSetAudioLoop(const char* input, const char* output, const char* mode,
    char* answer, int size) {
  return FORWARD(uddutPostSetAudioLoop, "uddutPostSetAudioLoop", input, output, mode, answer, size);
}
int DutLibraryWrapper::GetTemperature(int sensor, const char* format, int* value, char* answer, int size) {
  return FORWARD(uddutGetTemperature, "uddutGetTemperature", sensor, format, value, answer, size);
}
int DutLibraryWrapper::GetGPADCValue2(int channel, int* value, int filter, int mode, int count, char* answer,
    int size) {
  return FORWARD(uddutGetGPADCValue2, "uddutGetGPADCValue2", channel, value, filter, mode, count, answer, size);
}
int DutLibraryWrapper::SetGlobalDataClose(int mode, char* answer, int size) {
  return FORWARD(uddutSetGlobalDataClose, "uddutSetGlobalDataClose", mode, answer, size);
}
int DutLibraryWrapper::SetLastApprTestParamInGD(int value, char* answer, int size) {
  return FORWARD(uddutSetLastApprTestParamInGD, "uddutSetLastApprTestParamInGD", value, answer, size);
}
int DutLibraryWrapper::SetLearnBattData1(int action, int mode, char* answer, int size) {
  return FORWARD(uddutSetLearnBattData1, "uddutSetLearnBattData1", action, mode, answer, size);
}
int DutLibraryWrapper::SetLearnBattData2(int action, int value, char* answer, int size) {
  return FORWARD(uddutSetLearnBattData2, "uddutSetLearnBattData2", action, value, answer, size);
}
int DutLibraryWrapper::GetLearnBattData(int action, int* value, int mode, char* answer, int size) {
  return FORWARD(uddutGetLearnBattData, "uddutGetLearnBattData", action, value, mode, answer, size);
}
int DutLibraryWrapper::SetLearnIMEASValue(int action, char* answer, int size) {
  return FORWARD(uddutSetLearnIMEASValue, "uddutSetLearnIMEASValue", action, answer, size);
}
int DutLibraryWrapper::SetLearnVBAT(int action, double volts, int adcValue, int count, char* answer, int size) {
  return FORWARD(uddutSetLearnVBAT, "uddutSetLearnVBAT", action, volts, adcValue, count, answer, size);
}
int DutLibraryWrapper::GetLearnChargeCurrent(int action, int* first, int* second, int* third, int* fourth,
    char* answer, int size) {
  return FORWARD(uddutGetLearnChargeCurrent, "uddutGetLearnChargeCurrent", action, first, second, third,
                 fourth, answer, size);
}
int DutLibraryWrapper::GetLearnVBAT(int action, int* first, double* second, int* third, double* fourth,
    char* answer, int size) {
  return FORWARD(uddutGetLearnVBAT, "uddutGetLearnVBAT", action, first, second, third, fourth, answer, size);
}
int DutLibraryWrapper::SetMicSupplyVoltage(double voltage, char* answer, int size) {
  return FORWARD(uddutSetMicSupplyVoltage, "uddutSetMicSupplyVoltage", voltage, answer, size);
}
int DutLibraryWrapper::SetPWMCUARTModeControl(int mode, int* result, int value, char* answer, int size) {
  return FORWARD(uddutSetPWMCUARTModeControl, "uddutSetPWMCUARTModeControl", mode, result, value, answer, size);
}
int DutLibraryWrapper::SetStartChargeCurrent(int current, char* answer, int size) {
  return FORWARD(uddutSetStartChargeCurrent, "uddutSetStartChargeCurrent", current, answer, size);
}
int DutLibraryWrapper::SetStoredADCValue(int value, int count, char* answer, int size) {
  return FORWARD(uddutSetStoredADCValue, "uddutSetStoredADCValue", value, count, answer, size);
}
int DutLibraryWrapper::GetFuelGaugeCalibrateLSB(int mode, int currentMa, int* first, int* second,
    char* answer, int size) {
  return FORWARD(uddutGetFuelGaugeCalibrateLSB, "uddutGetFuelGaugeCalibrateLSB", mode, currentMa, first,
                 second, answer, size);
}
int DutLibraryWrapper::SetFuelGauge(int action, int mode, char* answer, int size) {
  return FORWARD(uddutSetFuelGauge, "uddutSetFuelGauge", action, mode, answer, size);
}
int DutLibraryWrapper::SetFuelGaugeForCharging(int chargeCurrentMa, char* answer, int size) {
  return FORWARD(uddutSetFuelGaugeForCharging, "uddutSetFuelGaugeForCharging", chargeCurrentMa, answer, size);
}
int DutLibraryWrapper::SetLight(int light, int on, int intensity, char* answer, int size) {
  return FORWARD(uddutSetLight, "uddutSetLight", light, on, intensity, answer, size);
}
int DutLibraryWrapper::GetCompRev1(const char* component, int* revision, char* answer, int size) {
  return FORWARD(uddutGetCompRev1, "uddutGetCompRev1", component, revision, answer, size);
}
int DutLibraryWrapper::GetCompRev2(const char* component, char* revision, int revisionSize, char* answer, int size) {
  return FORWARD(uddutGetCompRev2, "uddutm_pfnGetCompRev2", component, revision, revisionSize, answer, size);
}
int DutLibraryWrapper::SetControlChargeFET(int output, char* answer, int size) {
  return FORWARD(uddutSetControlChargeFET, "SetControlChargeFET", output, answer, size);
}
int DutLibraryWrapper::SetPWMCUSBCharging(int enable, double amperes, char* answer, int size) {
  return FORWARD(uddutSetPWMCUSBCharging, "uddutSetPWMCUSBCharging", enable, amperes, answer, size);
}
int DutLibraryWrapper::SetAlarmOffset(double seconds, char* answer, int size) {
  return FORWARD(uddutSetAlarmOffset, "m_pfnSetAlarmOffset", seconds, answer, size);
}
int DutLibraryWrapper::DevClear() {
  return FORWARD(uddutDevClear, "uddutDevClear");
}
int DutLibraryWrapper::SetComPortTimeout(int milliseconds) {
  return FORWARD(uddutSetComPortTimeout, "uddutSetComPortTimeout", milliseconds);
}
int DutLibraryWrapper::SetComPortBaudrate(int baudRate) {
  return FORWARD(uddutSetComPortBaudrate, "uddutSetComPortBaudrate", baudRate);
}
int DutLibraryWrapper::SetTrickleLED(int state, char* answer, int size) {
  return FORWARD(uddutSetTrickleLED, "uddutSetTrickleLED", state, answer, size);
}
int DutLibraryWrapper::GetPHFSenseStatus(int* status, int unused, char* answer, int size) {
  return FORWARD(uddutGetPHFSenseStatus, "m_pfnGetPHFSenseStatus", status, unused, answer, size);
}
int DutLibraryWrapper::SimpleTone(const char* output, int frequencyHz, int gainDb) {
  return FORWARD(uddutSimpleTone, "m_pfnSimpleTone", output, frequencyHz, gainDb);
}
int DutLibraryWrapper::AnalyzeAudio(const char* input, int sampleRateHz, int value, char keep, double* first,
    double* second, AudioAnalysisResult* record) {
  return FORWARD(uddutAnalyzeAudio, "m_pfnAnalyzeAudio", input, sampleRateHz, value, keep, first, second, record);
}
int DutLibraryWrapper::SetLearnGroundResistance1(int action, char* answer, int size) {
  return FORWARD(uddutSetLearnGroundResistance1, "m_pfnSetLearnGroundResistance1", action, answer, size);
}
int DutLibraryWrapper::SetLearnGroundResistance2(int action, double ohms, char* answer, int size) {
  return FORWARD(uddutSetLearnGroundResistance2, "m_pfnSetLearnGroundResistance2", action, ohms, answer, size);
}
int DutLibraryWrapper::GetFuelGaugeCounter(int mode, int* counter, int value, char* answer, int size) {
  return FORWARD(uddutGetFuelGaugeCounter, "m_pfnGetFuelGaugeCounter", mode, counter, value, answer, size);
}
int DutLibraryWrapper::GetRTCPeriod(int* result, int periods, char* answer, int size) {
  return FORWARD(uddutGetRTCPeriod, "m_pfnGetRTCPeriod", result, periods, answer, size);
}

#undef FORWARD

}  // namespace moduleframe
