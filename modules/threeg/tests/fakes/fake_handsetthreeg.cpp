// A phone-side WCDMA library of the test tree: every entry point logs its
// call and answers from "phone-result-<name>" beside the log; "phone-throw-
// <name>" makes it throw. LACK_<name> leaves an entry point out.
#include <stdexcept>
#include <string>

#include "fake_log.h"

using Callback = void (*)(const char*, const char*);

namespace {
[[maybe_unused]] int g_object;
int Answer(const char* name, const std::string& arguments = {}) {
  FakeLog(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
  if (!FakeSetting((std::string("phone-throw-") + name).c_str()).empty()) throw std::runtime_error("phone throws");
  return FakeInt((std::string("phone-result-") + name).c_str(), 0);
}
}  // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))
#define PLAIN(name) \
  EXPORTED int uddut##name(void*, ...) { return Answer("uddut" #name); }

#ifndef LACK_uddutInitialize
EXPORTED int uddutInitialize(void** handle, Callback, const char* id, const char* type, int reserved) {
  *handle = &g_object;
  return Answer("uddutInitialize", std::string(id ? id : "") + " " + (type ? type : "") + " " + std::to_string(reserved));
}
#endif
EXPORTED void uddutClose(void* handle) { Answer("uddutClose", handle ? "" : "null"); }
EXPORTED int uddutGetPowerSense(void*, int selector, int* value) {
  *value = FakeInt("power-sense", 321);
  return Answer("uddutGetPowerSense", std::to_string(selector));
}
EXPORTED int uddutSetRxContinuousMode(void*, int channel) {
  return Answer("uddutSetRxContinuousMode", std::to_string(channel));
}
EXPORTED int uddutSetRFPath(void*, const char* path) { return Answer("uddutSetRFPath", path ? path : "null"); }
#ifndef LACK_uddutGetXoFineTune
PLAIN(GetXoFineTune)
#endif
PLAIN(SetBaudrate) PLAIN(InitializeComPort) PLAIN(SetTxGainControl) PLAIN(SetPIAConfParametersAll)
PLAIN(SetPIAConfParameters) PLAIN(SetPIAConfTPCSequence) PLAIN(SetPIAConfPointerSequence) PLAIN(SetPIARunOpenLoopProcess)
PLAIN(SetPIARunTPC) PLAIN(SetPIARunTFC) PLAIN(SetPIARunOpenLoopPattern) PLAIN(SetPIARunNormal) PLAIN(SetPIAParameters)
PLAIN(GetPIAParameters) PLAIN(GetTemperature) PLAIN(SetSystemType) PLAIN(SetSystemControlSwitch) PLAIN(SetRFRegisterControlBit)
PLAIN(SetRFRegisterControl) PLAIN(GetRFRegisterControl) PLAIN(SetChannel) PLAIN(SetTxSwitch) PLAIN(ResetWCDMARadio)
PLAIN(SetTxTable) PLAIN(SetTxTableAll) PLAIN(SetAPCSlopeTables) PLAIN(GetTxTable) PLAIN(GetTxTableDouble)
PLAIN(GetTxTableGDFormat) PLAIN(SetTxContinuousMode) PLAIN(SetTxContinuousMode2) PLAIN(SetTxContinuousModePosition)
PLAIN(SetTxContinuousModePosition2) PLAIN(GetPaSwitchPoints) PLAIN(SetTX3Config) PLAIN(SetTX3Test) PLAIN(SetTX3RunMode)
PLAIN(GetAPCSlope) PLAIN(SetRSSIFreqCompWrite) PLAIN(SetRSSIFreqComp) PLAIN(SetRxRSSITableClear) PLAIN(GetRSSITable)
PLAIN(SetRSSITable) PLAIN(GetRxTableCalibrate) PLAIN(SetRxTableInterpolate) PLAIN(GetRxPower) PLAIN(SetAGCAlgorithmEN)
PLAIN(GetAGCParameters) PLAIN(SetAGCParameters) PLAIN(SetAGCParametersDynamic) PLAIN(SetAGCMax)
PLAIN(SetRxTxParamFromGDFSAll) PLAIN(SetRxTxParamFromGDFS) PLAIN(SetRxTxParamToGDFS1) PLAIN(SetRxTxParamToGDFS)
PLAIN(SetAkTableDownload) PLAIN(SetAkTableUpload) PLAIN(SetGainTableDownload) PLAIN(SetGainTableUpload)
PLAIN(SetCompensation) PLAIN(SetWriteToGDPartial) PLAIN(GetGlobalDataFlashStorageRead) PLAIN(SetPIAPowerOpenLoop)
PLAIN(SetRxDigitalDCComp) PLAIN(SetRxDigitalGain) PLAIN(GetRxDigitalGain) PLAIN(SetRMCCtrl) PLAIN(SetRMCActivate)
PLAIN(SetRMCDeactivate) PLAIN(SetTxAPCFreqOffset) PLAIN(SetTxADCFreqOffset) PLAIN(GetAPCSlopeTables)
PLAIN(SetComPortTimeout) PLAIN(SetComProperties) PLAIN(SetComPortBaudrate) PLAIN(SendReceive) PLAIN(DevClear)
PLAIN(GetTxADCandAPCTempOffsets) PLAIN(SetTxStaticPIAParameters) PLAIN(SetTxCalibratedPower) PLAIN(GetCPICHRSCP)
PLAIN(SetXoFineTune) PLAIN(SetXoCoarseTune) PLAIN(GetXoCoarseTune) PLAIN(StoreXoCoarseTuneToGDFS)
PLAIN(GetXoCoarseTuneFromGDFS) PLAIN(StoreXOFineTuneToGDFS) PLAIN(StoreTxAPCdBChFactor) PLAIN(StoreTxDeltaGainSwPoint)
