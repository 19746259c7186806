// The rest of the test tree's phone-side WCDMA library (see
// fake_handsetthreeg.cpp): entry points that take any arguments, log only
// their names and answer. Kept apart from handsetthreeg.h, whose prototypes
// they do not follow.
#include <string>

int FakePhoneAnswer(const char* name, const std::string& arguments);

#define EXPORTED extern "C" __attribute__((visibility("default")))
#define PLAIN(name) \
  EXPORTED int uddut##name(void*, ...) { return FakePhoneAnswer("uddut" #name, {}); }

#ifndef LACK_uddutGetXoFineTune
PLAIN(GetXoFineTune)
#endif
PLAIN(SetBaudrate) PLAIN(InitializeComPort) PLAIN(SetPIAConfParametersAll)
PLAIN(SetPIAConfParameters) PLAIN(SetPIAConfTPCSequence) PLAIN(SetPIAConfPointerSequence) PLAIN(SetPIARunOpenLoopProcess)
PLAIN(SetPIARunTFC) PLAIN(SetPIARunOpenLoopPattern) PLAIN(SetPIARunNormal) 
PLAIN(GetPIAParameters) PLAIN(GetTemperature) PLAIN(SetRFRegisterControlBit)
PLAIN(SetRFRegisterControl) PLAIN(GetRFRegisterControl) PLAIN(SetTxSwitch)
PLAIN(SetTxTable) 
PLAIN(SetTxContinuousMode2) 
PLAIN(GetPaSwitchPoints) PLAIN(SetTX3Config) PLAIN(SetTX3Test) PLAIN(SetTX3RunMode)
PLAIN(GetAPCSlope) PLAIN(SetRSSIFreqCompWrite) PLAIN(SetRSSIFreqComp) PLAIN(SetRxRSSITableClear) PLAIN(GetRSSITable)
PLAIN(SetRSSITable) PLAIN(SetRxTableInterpolate) PLAIN(SetAGCAlgorithmEN)
PLAIN(SetAGCMax)
PLAIN(SetRxTxParamFromGDFSAll) PLAIN(SetRxTxParamToGDFS1) PLAIN(SetRxTxParamToGDFS)
PLAIN(SetAkTableDownload) PLAIN(SetAkTableUpload) PLAIN(SetGainTableUpload)
PLAIN(SetWriteToGDPartial) PLAIN(GetGlobalDataFlashStorageRead)
PLAIN(SetTxAPCFreqOffset) PLAIN(SetTxADCFreqOffset) PLAIN(GetAPCSlopeTables)
PLAIN(SetComPortTimeout) PLAIN(SetComProperties) PLAIN(SetComPortBaudrate) PLAIN(SendReceive)
PLAIN(GetTxADCandAPCTempOffsets) PLAIN(SetTxStaticPIAParameters) PLAIN(SetTxCalibratedPower)
PLAIN(SetXoFineTune) PLAIN(SetXoCoarseTune) PLAIN(GetXoCoarseTune) PLAIN(StoreXoCoarseTuneToGDFS)
PLAIN(GetXoCoarseTuneFromGDFS) PLAIN(StoreXOFineTuneToGDFS) PLAIN(StoreTxAPCdBChFactor) PLAIN(StoreTxDeltaGainSwPoint)
