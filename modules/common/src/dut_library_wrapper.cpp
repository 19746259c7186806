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

int DutLibraryWrapper::GetMMCInfo(int eInfo, char* info, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetMMCInfo, "uddutGetMMCInfo", eInfo, info, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetMMCDetect(int* detect, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetMMCDetect, "uddutGetMMCDetect", detect, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetPWMCIRQ(int* value, int eIRQTest, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetPWMCIRQ, "uddutGetPWMCIRQ", value, eIRQTest, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetSIMComResult(int* result, double voltage, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetSIMComResult, "uddutGetSIMComResult", result, voltage, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetSIM2(int type, int value, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetSIM2, "uddutSetSIM2", type, value, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetAudioLoop1(const char* input, const char* output, const char* mode, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutSetAudioLoop1, "uddutSetAudioLoop1", input, output, mode, answer, nMaxStringLength);
}

int DutLibraryWrapper::PostSetAudioLoop(const char* input, const char* output, const char* mode, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutPostSetAudioLoop, "uddutPostSetAudioLoop", input, output, mode, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetTemperature(int sensor, const char* format, int* value, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutGetTemperature, "uddutGetTemperature", sensor, format, value, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetGPADCValue2(int eADCChannel, int* value, int eFilter, int eMode, int sampleCount,
    char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetGPADCValue2, "uddutGetGPADCValue2", eADCChannel, value, eFilter, eMode, sampleCount,
                 answer, nMaxStringLength);
}

int DutLibraryWrapper::SetGlobalDataClose(int eMode, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetGlobalDataClose, "uddutSetGlobalDataClose", eMode, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetLastApprTestParamInGD(int value, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLastApprTestParamInGD, "uddutSetLastApprTestParamInGD", value, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetLearnBattData1(int eMemWriteAction, int eMode, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLearnBattData1, "uddutSetLearnBattData1", eMemWriteAction, eMode, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetLearnBattData2(int eMemWriteAction, int value, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLearnBattData2, "uddutSetLearnBattData2", eMemWriteAction, value, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetLearnBattData(int eMemReadAction, int* value, int eMode, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutGetLearnBattData, "uddutGetLearnBattData", eMemReadAction, value, eMode, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::SetLearnIMEASValue(int eMemWriteAction, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLearnIMEASValue, "uddutSetLearnIMEASValue", eMemWriteAction, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetLearnVBAT(int action, double voltage, int adcValue, int count, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutSetLearnVBAT, "uddutSetLearnVBAT", action, voltage, adcValue, count, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetLearnChargeCurrent(int eMemReadAction, int* first, int* second, int* third,
    int* fourth, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetLearnChargeCurrent, "uddutGetLearnChargeCurrent", eMemReadAction, first, second,
                 third, fourth, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetLearnVBAT(int eMemReadAction, int* first, double* second, int* third, double* fourth,
    char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetLearnVBAT, "uddutGetLearnVBAT", eMemReadAction, first, second, third, fourth, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::SetMicSupplyVoltage(double dMicSupplyVoltage, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetMicSupplyVoltage, "uddutSetMicSupplyVoltage", dMicSupplyVoltage, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetPWMCUARTModeControl(int eMode, int* value, int modeValue, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutSetPWMCUARTModeControl, "uddutSetPWMCUARTModeControl", eMode, value, modeValue, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::SetStartChargeCurrent(int nCurrent, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetStartChargeCurrent, "uddutSetStartChargeCurrent", nCurrent, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetStoredADCValue(int value, int count, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetStoredADCValue, "uddutSetStoredADCValue", value, count, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetFuelGaugeCalibrateLSB(int eMode, int value, int* first, int* second, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutGetFuelGaugeCalibrateLSB, "uddutGetFuelGaugeCalibrateLSB", eMode, value, first, second,
                 answer, nMaxStringLength);
}

int DutLibraryWrapper::SetFuelGauge(int eMemWriteAction, int eMode, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetFuelGauge, "uddutSetFuelGauge", eMemWriteAction, eMode, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetFuelGaugeForCharging(int nChargeCurrent, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetFuelGaugeForCharging, "uddutSetFuelGaugeForCharging", nChargeCurrent, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::SetLight(int eLightType, int eSwitchOnOff, int nIntensity, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutSetLight, "uddutSetLight", eLightType, eSwitchOnOff, nIntensity, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetCompRev1(const char* component, int* revision, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetCompRev1, "uddutGetCompRev1", component, revision, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetCompRev2(const char* component, char* revision, int revisionSize, char* answer,
    int nMaxStringLength) {
  return FORWARD(uddutGetCompRev2, "uddutm_pfnGetCompRev2", component, revision, revisionSize, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::SetControlChargeFET(int nFETOutput, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetControlChargeFET, "SetControlChargeFET", nFETOutput, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetPWMCUSBCharging(int eEnable, double dCurrent, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetPWMCUSBCharging, "uddutSetPWMCUSBCharging", eEnable, dCurrent, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetAlarmOffset(double offset, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetAlarmOffset, "m_pfnSetAlarmOffset", offset, answer, nMaxStringLength);
}

int DutLibraryWrapper::DevClear() {
  return FORWARD(uddutDevClear, "uddutDevClear");
}

int DutLibraryWrapper::SetComPortTimeout(int timeoutMs) {
  return FORWARD(uddutSetComPortTimeout, "uddutSetComPortTimeout", timeoutMs);
}

int DutLibraryWrapper::SetComPortBaudrate(int baudRate) {
  return FORWARD(uddutSetComPortBaudrate, "uddutSetComPortBaudrate", baudRate);
}

int DutLibraryWrapper::SetTrickleLED(int eLEDState, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetTrickleLED, "uddutSetTrickleLED", eLEDState, answer, nMaxStringLength);
}

int DutLibraryWrapper::GetPHFSenseStatus(int* status, int unused, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetPHFSenseStatus, "m_pfnGetPHFSenseStatus", status, unused, answer, nMaxStringLength);
}

int DutLibraryWrapper::SimpleTone(const char* output, int frequency, int gain) {
  return FORWARD(uddutSimpleTone, "m_pfnSimpleTone", output, frequency, gain);
}

int DutLibraryWrapper::AnalyzeAudio(const char* input, int sampleRate, int parameter, char keepRunning,
    double* first, double* second, AudioAnalysisResult* result) {
  return FORWARD(uddutAnalyzeAudio, "m_pfnAnalyzeAudio", input, sampleRate, parameter, keepRunning, first,
                 second, result);
}

int DutLibraryWrapper::SetLearnGroundResistance1(int action, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLearnGroundResistance1, "m_pfnSetLearnGroundResistance1", action, answer, nMaxStringLength);
}

int DutLibraryWrapper::SetLearnGroundResistance2(int action, double resistance, char* answer, int nMaxStringLength) {
  return FORWARD(uddutSetLearnGroundResistance2, "m_pfnSetLearnGroundResistance2", action, resistance, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::GetFuelGaugeCounter(int eMode, int* counter, int value, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetFuelGaugeCounter, "m_pfnGetFuelGaugeCounter", eMode, counter, value, answer,
                 nMaxStringLength);
}

int DutLibraryWrapper::GetRTCPeriod(int* value, int periods, char* answer, int nMaxStringLength) {
  return FORWARD(uddutGetRTCPeriod, "m_pfnGetRTCPeriod", value, periods, answer, nMaxStringLength);
}

#undef FORWARD

}  // namespace moduleframe
