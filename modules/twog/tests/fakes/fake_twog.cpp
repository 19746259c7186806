// A phone GSM/EDGE library of the test tree, built from handsettwog.h: every
// entry point logs its call with its arguments and returns its scripted
// result (0 unless set). LACK_<name> leaves an entry point out.
#include "fake_support.h"
#include "handsettwog.h"

FAKE_CONTROL_EXPORTS(FakeTwog)

namespace {
[[maybe_unused]] int g_phone;
}

#ifndef LACK_uddutInitialize
FAKE_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* id,
                                const char* type, int reserved) {
  FakeCall("uddutInitialize", std::string(*handle ? "h" : "nohandle") + " " + FakeArg(callback) + " " + FakeArg(id) +
                                  " " + FakeArg(type) + " " + FakeArg(reserved));
  const int result = FakeResult("uddutInitialize");
  if (result == 0) *handle = reinterpret_cast<CudDutInterface*>(&g_phone);
  return result;
}
#endif
#ifndef LACK_uddutClose
FAKE_EXPORT void uddutClose(CudDutInterface* handle) { FakeCall("uddutClose", FakeHandle(handle)); }
#endif

#ifndef LACK_uddutSetFastCallProcessingProgram
FAKE_EXPORT int uddutSetFastCallProcessingProgram(CudDutInterface* handle, int program, char* answer, int size) {
  FakeCall("uddutSetFastCallProcessingProgram", FakeHandle(handle) + " " + FakeArg(program) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallProcessingProgram");
}
#endif
#ifndef LACK_uddutSetReleaseFastCall
FAKE_EXPORT int uddutSetReleaseFastCall(CudDutInterface* handle, char* answer, int size) {
  FakeCall("uddutSetReleaseFastCall", FakeHandle(handle) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetReleaseFastCall");
}
#endif
#ifndef LACK_uddutSetConnectFastCall
FAKE_EXPORT int uddutSetConnectFastCall(CudDutInterface* handle, char* answer, int size) {
  FakeCall("uddutSetConnectFastCall", FakeHandle(handle) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetConnectFastCall");
}
#endif
#ifndef LACK_uddutSetFastCallSystemType
FAKE_EXPORT int uddutSetFastCallSystemType(CudDutInterface* handle, int type, char* answer, int size) {
  FakeCall("uddutSetFastCallSystemType", FakeHandle(handle) + " " + FakeArg(type) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallSystemType");
}
#endif
#ifndef LACK_uddutSetFastCallBroadcastChannel
FAKE_EXPORT int uddutSetFastCallBroadcastChannel(CudDutInterface* handle, int channel, char* answer, int size) {
  FakeCall("uddutSetFastCallBroadcastChannel", FakeHandle(handle) + " " + FakeArg(channel) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallBroadcastChannel");
}
#endif
#ifndef LACK_uddutSetFastCallTrafficChannel
FAKE_EXPORT int uddutSetFastCallTrafficChannel(CudDutInterface* handle, int channel, char* answer, int size) {
  FakeCall("uddutSetFastCallTrafficChannel", FakeHandle(handle) + " " + FakeArg(channel) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallTrafficChannel");
}
#endif
#ifndef LACK_uddutSetFastCallTimeslot
FAKE_EXPORT int uddutSetFastCallTimeslot(CudDutInterface* handle, int timeslot, char* answer, int size) {
  FakeCall("uddutSetFastCallTimeslot", FakeHandle(handle) + " " + FakeArg(timeslot) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallTimeslot");
}
#endif
#ifndef LACK_uddutSetFastCallLoopbackType
FAKE_EXPORT int uddutSetFastCallLoopbackType(CudDutInterface* handle, int type, char* answer, int size) {
  FakeCall("uddutSetFastCallLoopbackType", FakeHandle(handle) + " " + FakeArg(type) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallLoopbackType");
}
#endif
#ifndef LACK_uddutSetFastCallPowerLevel
FAKE_EXPORT int uddutSetFastCallPowerLevel(CudDutInterface* handle, int level, char* answer, int size) {
  FakeCall("uddutSetFastCallPowerLevel", FakeHandle(handle) + " " + FakeArg(level) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSetFastCallPowerLevel");
}
#endif
#ifndef LACK_uddutGetFastCallData
FAKE_EXPORT int uddutGetFastCallData(CudDutInterface* handle, int* data, int count, char* text, int size) {
  FakeCall("uddutGetFastCallData", FakeHandle(handle) + " " + FakeArg(data) + " " + FakeArg(count) + " " + FakeArg(text) + " " + FakeArg(size));
  // One queued "call-data" value per place, in order; places without one
  // are left as they are.
  for (int k = 0; data && k < count; ++k) FakeOut("call-data", &data[k]);
  return FakeResult("uddutGetFastCallData");
}
#endif
#ifndef LACK_uddutSendReceiveCommand
FAKE_EXPORT int uddutSendReceiveCommand(CudDutInterface* handle, const char* command, char* answer, int size) {
  FakeCall("uddutSendReceiveCommand", FakeHandle(handle) + " " + FakeArg(command) + " " + FakeArg(answer) + " " + FakeArg(size));
  return FakeResult("uddutSendReceiveCommand");
}
#endif
#ifndef LACK_uddutSetFrequencyBandAndModulationType
FAKE_EXPORT int uddutSetFrequencyBandAndModulationType(CudDutInterface* handle, const char* band, const char* modulation) {
  FakeCall("uddutSetFrequencyBandAndModulationType", FakeHandle(handle) + " " + FakeArg(band) + " " + FakeArg(modulation));
  return FakeResult("uddutSetFrequencyBandAndModulationType");
}
#endif
#ifndef LACK_uddutSetSwitchedTx0
FAKE_EXPORT int uddutSetSwitchedTx0(CudDutInterface* handle, int channel, int powTx, int vgaGain, int amOffset) {
  FakeCall("uddutSetSwitchedTx0", FakeHandle(handle) + " " + FakeArg(channel) + " " + FakeArg(powTx) + " " + FakeArg(vgaGain) + " " + FakeArg(amOffset));
  return FakeResult("uddutSetSwitchedTx0");
}
#endif
#ifndef LACK_uddutSetSwitchedTx1
FAKE_EXPORT int uddutSetSwitchedTx1(CudDutInterface* handle, int a, int b) {
  FakeCall("uddutSetSwitchedTx1", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("uddutSetSwitchedTx1");
}
#endif
#ifndef LACK_uddutSetSwitchedRx
FAKE_EXPORT int uddutSetSwitchedRx(CudDutInterface* handle, int a, int b) {
  FakeCall("uddutSetSwitchedRx", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("uddutSetSwitchedRx");
}
#endif
#ifndef LACK_uddutSetStaticTX0
FAKE_EXPORT int uddutSetStaticTX0(CudDutInterface* handle, int a, int b, int c, int d) {
  FakeCall("uddutSetStaticTX0", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c) + " " + FakeArg(d));
  return FakeResult("uddutSetStaticTX0");
}
#endif
#ifndef LACK_uddutSetStaticTX2
FAKE_EXPORT int uddutSetStaticTX2(CudDutInterface* handle, int a, int b, int c, int d, int e) {
  FakeCall("uddutSetStaticTX2", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c) + " " + FakeArg(d) + " " + FakeArg(e));
  return FakeResult("uddutSetStaticTX2");
}
#endif
#ifndef LACK_uddutRampControl
FAKE_EXPORT int uddutRampControl(CudDutInterface* handle, int a, int b, int c) {
  FakeCall("uddutRampControl", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c));
  return FakeResult("uddutRampControl");
}
#endif
#ifndef LACK_uddutResetRadio
FAKE_EXPORT int uddutResetRadio(CudDutInterface* handle) {
  FakeCall("uddutResetRadio", FakeHandle(handle));
  return FakeResult("uddutResetRadio");
}
#endif
#ifndef LACK_uddutSetInternalResets
FAKE_EXPORT int uddutSetInternalResets(CudDutInterface* handle, int resets) {
  FakeCall("uddutSetInternalResets", FakeHandle(handle) + " " + FakeArg(resets));
  return FakeResult("uddutSetInternalResets");
}
#endif
#ifndef LACK_uddutControlEDGETransceiver
FAKE_EXPORT int uddutControlEDGETransceiver(CudDutInterface* handle, int reg, int value) {
  FakeCall("uddutControlEDGETransceiver", FakeHandle(handle) + " " + FakeArg(reg) + " " + FakeArg(value));
  return FakeResult("uddutControlEDGETransceiver");
}
#endif
#ifndef LACK_uddutSetAMScale
FAKE_EXPORT int uddutSetAMScale(CudDutInterface* handle, int scale) {
  FakeCall("uddutSetAMScale", FakeHandle(handle) + " " + FakeArg(scale));
  return FakeResult("uddutSetAMScale");
}
#endif
#ifndef LACK_uddutDisableLUT
FAKE_EXPORT int uddutDisableLUT(CudDutInterface* handle, int table) {
  FakeCall("uddutDisableLUT", FakeHandle(handle) + " " + FakeArg(table));
  return FakeResult("uddutDisableLUT");
}
#endif
#ifndef LACK_uddutEnableLUT
FAKE_EXPORT int uddutEnableLUT(CudDutInterface* handle, int table) {
  FakeCall("uddutEnableLUT", FakeHandle(handle) + " " + FakeArg(table));
  return FakeResult("uddutEnableLUT");
}
#endif
#ifndef LACK_uddutStateTrackToggle
FAKE_EXPORT int uddutStateTrackToggle(CudDutInterface* handle, int option) {
  FakeCall("uddutStateTrackToggle", FakeHandle(handle) + " " + FakeArg(option));
  return FakeResult("uddutStateTrackToggle");
}
#endif
#ifndef LACK_uddutSetXoFineTune
FAKE_EXPORT int uddutSetXoFineTune(CudDutInterface* handle, int value) {
  FakeCall("uddutSetXoFineTune", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutSetXoFineTune");
}
#endif
#ifndef LACK_uddutGetXoFineTune
FAKE_EXPORT int uddutGetXoFineTune(CudDutInterface* handle, int* value) {
  FakeCall("uddutGetXoFineTune", FakeHandle(handle) + " " + FakeArg(value));
  if (value) *value = static_cast<int>(FakeNext("fine-tune", 0));
  return FakeResult("uddutGetXoFineTune");
}
#endif
#ifndef LACK_uddutSetXoCoarseTune
FAKE_EXPORT int uddutSetXoCoarseTune(CudDutInterface* handle, int value) {
  FakeCall("uddutSetXoCoarseTune", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutSetXoCoarseTune");
}
#endif
#ifndef LACK_uddutGetXoCoarseTune
FAKE_EXPORT int uddutGetXoCoarseTune(CudDutInterface* handle, int* value) {
  FakeCall("uddutGetXoCoarseTune", FakeHandle(handle) + " " + FakeArg(value));
  FakeOut("coarse-tune", value);
  return FakeResult("uddutGetXoCoarseTune");
}
#endif
#ifndef LACK_uddutStoreXoCoarseTuneToGDFS
FAKE_EXPORT int uddutStoreXoCoarseTuneToGDFS(CudDutInterface* handle, int value) {
  FakeCall("uddutStoreXoCoarseTuneToGDFS", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutStoreXoCoarseTuneToGDFS");
}
#endif
#ifndef LACK_uddutStoreXOFineTuneToGDFS
FAKE_EXPORT int uddutStoreXOFineTuneToGDFS(CudDutInterface* handle, int value) {
  FakeCall("uddutStoreXOFineTuneToGDFS", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutStoreXOFineTuneToGDFS");
}
#endif
#ifndef LACK_uddutSetPLLBandwith
FAKE_EXPORT int uddutSetPLLBandwith(CudDutInterface* handle, int value) {
  FakeCall("uddutSetPLLBandwith", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutSetPLLBandwith");
}
#endif
#ifndef LACK_uddutGetVcoGainAndDiff
FAKE_EXPORT int uddutGetVcoGainAndDiff(CudDutInterface* handle, int a, double offset, double* gain, int* difference) {
  FakeCall("uddutGetVcoGainAndDiff", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(offset) + " " + FakeArg(gain) + " " + FakeArg(difference));
  // Queued "vco-gain" and "vco-diff" values; 0 when none is left.
  if (gain) *gain = FakeNext("vco-gain", 0);
  if (difference) *difference = static_cast<int>(FakeNext("vco-diff", 0));
  return FakeResult("uddutGetVcoGainAndDiff");
}
#endif
#ifndef LACK_uddutVcoInternalCalibration
FAKE_EXPORT int uddutVcoInternalCalibration(CudDutInterface* handle, int a, double* gain, int* fmGain, int* pllValue) {
  FakeCall("uddutVcoInternalCalibration", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(gain) + " " + FakeArg(fmGain) + " " + FakeArg(pllValue));
  if (gain) *gain = FakeNext("vco-gain", 0);
  if (fmGain) *fmGain = static_cast<int>(FakeNext("vco-value", 0));
  if (pllValue) *pllValue = static_cast<int>(FakeNext("vco-value", 0));
  return FakeResult("uddutVcoInternalCalibration");
}
#endif
#ifndef LACK_uddutCalculateAndStoreFmGainAllBandsToGDFS
FAKE_EXPORT int uddutCalculateAndStoreFmGainAllBandsToGDFS(CudDutInterface* handle, int a, int b) {
  FakeCall("uddutCalculateAndStoreFmGainAllBandsToGDFS", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("uddutCalculateAndStoreFmGainAllBandsToGDFS");
}
#endif
#ifndef LACK_uddutCalculateAndStoreFmGainToGDFS
FAKE_EXPORT int uddutCalculateAndStoreFmGainToGDFS(CudDutInterface* handle, int a, int b) {
  FakeCall("uddutCalculateAndStoreFmGainToGDFS", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("uddutCalculateAndStoreFmGainToGDFS");
}
#endif
#ifndef LACK_uddutStorePllBwToGDFS
FAKE_EXPORT int uddutStorePllBwToGDFS(CudDutInterface* handle, int value) {
  FakeCall("uddutStorePllBwToGDFS", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutStorePllBwToGDFS");
}
#endif
#ifndef LACK_uddutStoreSingleBandPllBwToGDFS
FAKE_EXPORT int uddutStoreSingleBandPllBwToGDFS(CudDutInterface* handle, int value) {
  FakeCall("uddutStoreSingleBandPllBwToGDFS", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutStoreSingleBandPllBwToGDFS");
}
#endif
#ifndef LACK_uddutStorePllBwTo2ndFmPathGDFS
FAKE_EXPORT int uddutStorePllBwTo2ndFmPathGDFS(CudDutInterface* handle, int value) {
  FakeCall("uddutStorePllBwTo2ndFmPathGDFS", FakeHandle(handle) + " " + FakeArg(value));
  return FakeResult("uddutStorePllBwTo2ndFmPathGDFS");
}
#endif
#ifndef LACK_uddutReadRadioTemp
FAKE_EXPORT int uddutReadRadioTemp(CudDutInterface* handle, int* temperature) {
  FakeCall("uddutReadRadioTemp", FakeHandle(handle) + " " + FakeArg(temperature));
  if (temperature) *temperature = static_cast<int>(FakeNext("temperature", 25));
  return FakeResult("uddutReadRadioTemp");
}
#endif
#ifndef LACK_uddutGetValueFromGeneralPurposeADC
FAKE_EXPORT int uddutGetValueFromGeneralPurposeADC(CudDutInterface* handle, int channel, double* value) {
  FakeCall("uddutGetValueFromGeneralPurposeADC", FakeHandle(handle) + " " + FakeArg(channel) + " " + FakeArg(value));
  return FakeResult("uddutGetValueFromGeneralPurposeADC");
}
#endif
#ifndef LACK_uddutClearLocalTables
FAKE_EXPORT int uddutClearLocalTables(CudDutInterface* handle, int table) {
  FakeCall("uddutClearLocalTables", FakeHandle(handle) + " " + FakeArg(table));
  return FakeResult("uddutClearLocalTables");
}
#endif
#ifndef LACK_uddutStoreRSSIOffsetTableToGDFS
FAKE_EXPORT int uddutStoreRSSIOffsetTableToGDFS(CudDutInterface* handle) {
  FakeCall("uddutStoreRSSIOffsetTableToGDFS", FakeHandle(handle));
  return FakeResult("uddutStoreRSSIOffsetTableToGDFS");
}
#endif
#ifndef LACK_uddutResetLocalRSSIOffsetTable
FAKE_EXPORT int uddutResetLocalRSSIOffsetTable(CudDutInterface* handle) {
  FakeCall("uddutResetLocalRSSIOffsetTable", FakeHandle(handle));
  return FakeResult("uddutResetLocalRSSIOffsetTable");
}
#endif
#ifndef LACK_uddutMeasRSSIAndCalcOffsetStoreLocal
FAKE_EXPORT int uddutMeasRSSIAndCalcOffsetStoreLocal(CudDutInterface* handle, const char* setting, int a, int* offset, int* value) {
  FakeCall("uddutMeasRSSIAndCalcOffsetStoreLocal", FakeHandle(handle) + " " + FakeArg(setting) + " " + FakeArg(a) + " " + FakeArg(offset) + " " + FakeArg(value));
  // Queued "rssi-offset" and "rssi" values; left unwritten when none is left.
  if (offset) *offset = static_cast<int>(FakeNext("rssi-offset", *offset));
  if (value) *value = static_cast<int>(FakeNext("rssi", *value));
  return FakeResult("uddutMeasRSSIAndCalcOffsetStoreLocal");
}
#endif
#ifndef LACK_uddutLearnRXGainControlParameters
FAKE_EXPORT int uddutLearnRXGainControlParameters(CudDutInterface* handle, const char* direction, int a) {
  FakeCall("uddutLearnRXGainControlParameters", FakeHandle(handle) + " " + FakeArg(direction) + " " + FakeArg(a));
  return FakeResult("uddutLearnRXGainControlParameters");
}
#endif
#ifndef LACK_uddutStoreAMCoefficientsToLocalTable
FAKE_EXPORT int uddutStoreAMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b, const double* coefficients) {
  FakeCall("uddutStoreAMCoefficientsToLocalTable", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(coefficients));
  return FakeResult("uddutStoreAMCoefficientsToLocalTable");
}
#endif
#ifndef LACK_uddutStorePMCoefficientsToLocalTable
FAKE_EXPORT int uddutStorePMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b, const double* coefficients) {
  FakeCall("uddutStorePMCoefficientsToLocalTable", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(coefficients));
  return FakeResult("uddutStorePMCoefficientsToLocalTable");
}
#endif
#ifndef LACK_uddutWriteAMandPMCoefficientsInLocalTableTOGDFS
FAKE_EXPORT int uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(CudDutInterface* handle, int a, int table) {
  FakeCall("uddutWriteAMandPMCoefficientsInLocalTableTOGDFS", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(table));
  return FakeResult("uddutWriteAMandPMCoefficientsInLocalTableTOGDFS");
}
#endif
#ifndef LACK_uddutStoreAMCoefficientsToGDFS
FAKE_EXPORT int uddutStoreAMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients) {
  FakeCall("uddutStoreAMCoefficientsToGDFS", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(coefficients));
  return FakeResult("uddutStoreAMCoefficientsToGDFS");
}
#endif
#ifndef LACK_uddutStorePMCoefficientsToGDFS
FAKE_EXPORT int uddutStorePMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients) {
  FakeCall("uddutStorePMCoefficientsToGDFS", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(coefficients));
  return FakeResult("uddutStorePMCoefficientsToGDFS");
}
#endif
#ifndef LACK_uddutStorePOWTXValuesToLocalTable
FAKE_EXPORT int uddutStorePOWTXValuesToLocalTable(CudDutInterface* handle, const double* values, int a, int b) {
  FakeCall("uddutStorePOWTXValuesToLocalTable", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("uddutStorePOWTXValuesToLocalTable");
}
#endif
#ifndef LACK_uddutCompletePOWTXTable
FAKE_EXPORT int uddutCompletePOWTXTable(CudDutInterface* handle, int a) {
  FakeCall("uddutCompletePOWTXTable", FakeHandle(handle) + " " + FakeArg(a));
  return FakeResult("uddutCompletePOWTXTable");
}
#endif
#ifndef LACK_uddutWritePOWTXValuesToGDFS
FAKE_EXPORT int uddutWritePOWTXValuesToGDFS(CudDutInterface* handle, int a) {
  FakeCall("uddutWritePOWTXValuesToGDFS", FakeHandle(handle) + " " + FakeArg(a));
  return FakeResult("uddutWritePOWTXValuesToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMGainValuesToGDFS
FAKE_EXPORT int uddutStoreAMGainValuesToGDFS(CudDutInterface* handle, const double* values, int a) {
  FakeCall("uddutStoreAMGainValuesToGDFS", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a));
  return FakeResult("uddutStoreAMGainValuesToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMGainMSToLocalTable
FAKE_EXPORT int uddutStoreAMGainMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b, int count) {
  FakeCall("uddutStoreAMGainMSToLocalTable", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(count));
  return FakeResult("uddutStoreAMGainMSToLocalTable");
}
#endif
#ifndef LACK_uddutWriteAMGainMSLocalTableToGDFS
FAKE_EXPORT int uddutWriteAMGainMSLocalTableToGDFS(CudDutInterface* handle, int a) {
  FakeCall("uddutWriteAMGainMSLocalTableToGDFS", FakeHandle(handle) + " " + FakeArg(a));
  return FakeResult("uddutWriteAMGainMSLocalTableToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMGainMSToGDFS
FAKE_EXPORT int uddutStoreAMGainMSToGDFS(CudDutInterface* handle, const int* values, int a) {
  FakeCall("uddutStoreAMGainMSToGDFS", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a));
  return FakeResult("uddutStoreAMGainMSToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMOffsetMSToLocalTable
FAKE_EXPORT int uddutStoreAMOffsetMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b, int count) {
  FakeCall("uddutStoreAMOffsetMSToLocalTable", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(count));
  return FakeResult("uddutStoreAMOffsetMSToLocalTable");
}
#endif
#ifndef LACK_uddutWriteAMOffsetMSLocalTableToGDFS
FAKE_EXPORT int uddutWriteAMOffsetMSLocalTableToGDFS(CudDutInterface* handle, int a) {
  FakeCall("uddutWriteAMOffsetMSLocalTableToGDFS", FakeHandle(handle) + " " + FakeArg(a));
  return FakeResult("uddutWriteAMOffsetMSLocalTableToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMRemapValuesToLocalTable
FAKE_EXPORT int uddutStoreAMRemapValuesToLocalTable(CudDutInterface* handle, const int* values, int a) {
  FakeCall("uddutStoreAMRemapValuesToLocalTable", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a));
  return FakeResult("uddutStoreAMRemapValuesToLocalTable");
}
#endif
#ifndef LACK_uddutWriteAMRemapValuesInLocalTableToGDFS
FAKE_EXPORT int uddutWriteAMRemapValuesInLocalTableToGDFS(CudDutInterface* handle, int a) {
  FakeCall("uddutWriteAMRemapValuesInLocalTableToGDFS", FakeHandle(handle) + " " + FakeArg(a));
  return FakeResult("uddutWriteAMRemapValuesInLocalTableToGDFS");
}
#endif
#ifndef LACK_uddutStoreAMOffsetValuesToGDFS
FAKE_EXPORT int uddutStoreAMOffsetValuesToGDFS(CudDutInterface* handle, const int* values, int a) {
  FakeCall("uddutStoreAMOffsetValuesToGDFS", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a));
  return FakeResult("uddutStoreAMOffsetValuesToGDFS");
}
#endif
#ifndef LACK_uddutMeasAmOffsetAmGainCoupling
FAKE_EXPORT int uddutMeasAmOffsetAmGainCoupling(CudDutInterface* handle, int a, int count, const int* points, int* offsets) {
  FakeCall("uddutMeasAmOffsetAmGainCoupling", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(count) + " " + FakeArg(points) + " " + FakeArg(offsets));
  // Queued "am-offset" readings (mV), one per point; the rest left unwritten.
  for (int k = 0; offsets && k < count; ++k) offsets[k] = static_cast<int>(FakeNext("am-offset", offsets[k]));
  return FakeResult("uddutMeasAmOffsetAmGainCoupling");
}
#endif
#ifndef LACK_uddutStoreGainScaleReferenceValuesToGDFS
FAKE_EXPORT int uddutStoreGainScaleReferenceValuesToGDFS(CudDutInterface* handle, const int* values, int a) {
  FakeCall("uddutStoreGainScaleReferenceValuesToGDFS", FakeHandle(handle) + " " + FakeArg(values) + " " + FakeArg(a));
  return FakeResult("uddutStoreGainScaleReferenceValuesToGDFS");
}
#endif
#ifndef LACK_uddutGetPZTableFromGDFS
FAKE_EXPORT int uddutGetPZTableFromGDFS(CudDutInterface* handle, int* table) {
  FakeCall("uddutGetPZTableFromGDFS", FakeHandle(handle) + " " + FakeArg(table));
  // Queued "pz-table" entries; the rest left unwritten.
  for (int k = 0; table && k < 32; ++k) table[k] = static_cast<int>(FakeNext("pz-table", table[k]));
  return FakeResult("uddutGetPZTableFromGDFS");
}
#endif
#ifndef LACK_uddutGetAMGainScaleTableFromGDFS
FAKE_EXPORT int uddutGetAMGainScaleTableFromGDFS(CudDutInterface* handle, int* table) {
  FakeCall("uddutGetAMGainScaleTableFromGDFS", FakeHandle(handle) + " " + FakeArg(table));
  // Queued "am-gain-scale" entries; the rest left unwritten.
  for (int k = 0; table && k < 256; ++k) table[k] = static_cast<int>(FakeNext("am-gain-scale", table[k]));
  return FakeResult("uddutGetAMGainScaleTableFromGDFS");
}
#endif
#ifndef LACK_uddutGetAMGainScaleInvTableFromGDFS
FAKE_EXPORT int uddutGetAMGainScaleInvTableFromGDFS(CudDutInterface* handle, int* table) {
  FakeCall("uddutGetAMGainScaleInvTableFromGDFS", FakeHandle(handle) + " " + FakeArg(table));
  // Queued "am-gain-scale-inv" entries; the rest left unwritten.
  for (int k = 0; table && k < 256; ++k) table[k] = static_cast<int>(FakeNext("am-gain-scale-inv", table[k]));
  return FakeResult("uddutGetAMGainScaleInvTableFromGDFS");
}
#endif
#ifndef LACK_uddutGetVGAGAINTableFromGDFS
FAKE_EXPORT int uddutGetVGAGAINTableFromGDFS(CudDutInterface* handle, int* table) {
  FakeCall("uddutGetVGAGAINTableFromGDFS", FakeHandle(handle) + " " + FakeArg(table));
  // Queued "vga-table" entries; the rest left unwritten.
  for (int k = 0; table && k < 32; ++k) table[k] = static_cast<int>(FakeNext("vga-table", table[k]));
  return FakeResult("uddutGetVGAGAINTableFromGDFS");
}
#endif
