// DutLibraryWrapper: the baseband module's client of the phone-side baseband
// library (handsetboard), one object per phone. It binds 79 entry points
// (a missing one is not reported at load) and forwards 42 of them with the
// handle first. Results: 0 or the library's code; 100 without a file name,
// for a file that cannot be loaded, a missing uddutInitialize or operation,
// or a missing object (moduleframe::Require with kNoObjectCode). The
// entry-point types are those of handsetboard.h, which only the wrapper's
// source includes: its exports share their names with the phone service
// library's and its phone-link header's with the supply driver's, so this
// header declares the two types it needs and a module's source may include
// it beside any other client.
#pragma once

#include "moduleframe/binder.h"
#include "moduleframe/frame.h"

class CudDutInterface;
struct AudioAnalysisResult;

namespace moduleframe {

#define MODULEFRAME_DUTLIBRARY_ENTRIES(X) \
  X(uddutClose) X(uddutInitialize) X(uddutGetMMCInfo) X(uddutGetMMCDetect) X(uddutGetPWMCEventReg) \
  X(uddutGetPWMCIRQ) X(uddutGetSIMComResult) X(uddutSetSIM1) X(uddutSetSIM2) X(uddutKeyboardScanning) \
  X(uddutSetAudioLoop1) X(uddutPostSetAudioLoop) X(uddutSetPortControl) X(uddutGetPortData) X(uddutSetPortData) \
  X(uddutSetVibratorPulseMode) X(uddutGetTemperature) X(uddutSetActiveDisplay) X(uddutSetDisplayPattern) \
  X(uddutSetDoubleDisplayDriver1) X(uddutSetCameraViewFind) X(uddutGetGPADCValue1) X(uddutGetGPADCValue2) \
  X(uddutSetGlobalDataClose) X(uddutSetLastApprTestParamInGD) X(uddutSetLearnBattData1) \
  X(uddutSetLearnBattData2) X(uddutGetLearnBattData) X(uddutSetLearnIMEASValue) X(uddutSetLearnVBAT) \
  X(uddutGetLearnChargeCurrent) X(uddutGetLearnVBAT) X(uddutSetMicSupplyVoltage) X(uddutSetPWMCUARTModeControl) \
  X(uddutSetStartChargeCurrent) X(uddutSetStoredADCValue) X(uddutGetFuelGaugeLSBValues) \
  X(uddutGetFuelGaugeCalibrateLSB) X(uddutSetFuelGauge) X(uddutSetFuelGaugeForCharging) X(uddutSetAudioGain) \
  X(uddutSetLight) X(uddutGetCompRev1) X(uddutGetCompRev2) X(uddutSetControlChargeFET) \
  X(uddutSetPWMCUSBCharging) X(uddutSetCameraLoadDriver) X(uddutGetSleepTestResult) X(uddutGetRTCRegister) \
  X(uddutGetFlipState) X(uddutSetAlarmOffset) X(uddutCameraConnectionTest) X(uddutSetDisplayDriver) \
  X(uddutSetTrickleLED) X(uddutGetPHFSenseStatus) X(uddutGetIrdaLoopResult) X(uddutSimpleTone) \
  X(uddutAnalyzeAudio) X(uddutGetLearnGroundResistance) X(uddutSetLearnGroundResistance1) \
  X(uddutSetLearnGroundResistance2) X(uddutGetFuelGaugeCurrentValue) X(uddutGetFuelGaugeCounter) \
  X(uddutGetRTCPeriod) X(uddutInitializeComPort) X(uddutDevClear) X(uddutShowWindow) X(uddutSendReceive) \
  X(uddutSendReceiveUntilCR) X(uddutSendReceiveUntilLF) X(uddutSendReceiveCommand) X(uddutSend) X(uddutReceive) \
  X(uddutWaitTrigReceive) X(uddutReceiveUntilCR) X(uddutReceiveUntilLF) X(uddutSetComPortTimeout) \
  X(uddutSetComPortBaudrate) X(uddutComPortRTS)

class DutLibraryWrapper {
 public:
  static constexpr int kNoObjectCode = 100;

#define MODULEFRAME_SLOT(name) k_##name,
  enum Slot : size_t { MODULEFRAME_DUTLIBRARY_ENTRIES(MODULEFRAME_SLOT) kSlotCount };
#undef MODULEFRAME_SLOT

  explicit DutLibraryWrapper(ErrorMessageCallback callback);
  ~DutLibraryWrapper();  // releases
  DutLibraryWrapper(const DutLibraryWrapper&) = delete;
  DutLibraryWrapper& operator=(const DutLibraryWrapper&) = delete;

  // Loads the named file once (there is no default), binds the names and
  // opens the handle with the caller's two error maps.
  int Initialize(const char* instrumentId, MessageMap* messages, FunctionMap* functions, const char* telephoneType,
                 int reserved, const char* fileName);
  // Closes the handle, clears the entry points, frees the library; safe to
  // repeat.
  void Release();

  int GetMMCInfo(int eInfo, char* info, char* answer, int nMaxStringLength);
  int GetMMCDetect(int* detect, char* answer, int nMaxStringLength);
  int GetPWMCIRQ(int* value, int eIRQTest, char* answer, int nMaxStringLength);
  int GetSIMComResult(int* result, double voltage, char* answer, int nMaxStringLength);
  int SetSIM2(int type, int value, char* answer, int nMaxStringLength);
  int SetAudioLoop1(const char* input, const char* output, const char* mode, char* answer, int nMaxStringLength);
  int PostSetAudioLoop(const char* input, const char* output, const char* mode, char* answer, int nMaxStringLength);
  int GetTemperature(int sensor, const char* format, int* value, char* answer, int nMaxStringLength);
  int GetGPADCValue2(int eADCChannel, int* value, int eFilter, int eMode, int sampleCount, char* answer,
    int nMaxStringLength);
  int SetGlobalDataClose(int eMode, char* answer, int nMaxStringLength);
  int SetLastApprTestParamInGD(int value, char* answer, int nMaxStringLength);
  int SetLearnBattData1(int eMemWriteAction, int eMode, char* answer, int nMaxStringLength);
  int SetLearnBattData2(int eMemWriteAction, int value, char* answer, int nMaxStringLength);
  int GetLearnBattData(int eMemReadAction, int* value, int eMode, char* answer, int nMaxStringLength);
  int SetLearnIMEASValue(int eMemWriteAction, char* answer, int nMaxStringLength);
  int SetLearnVBAT(int action, double voltage, int adcValue, int count, char* answer, int nMaxStringLength);
  int GetLearnChargeCurrent(int eMemReadAction, int* first, int* second, int* third, int* fourth, char* answer,
    int nMaxStringLength);
  int GetLearnVBAT(int eMemReadAction, int* first, double* second, int* third, double* fourth, char* answer,
    int nMaxStringLength);
  int SetMicSupplyVoltage(double dMicSupplyVoltage, char* answer, int nMaxStringLength);
  int SetPWMCUARTModeControl(int eMode, int* value, int modeValue, char* answer, int nMaxStringLength);
  int SetStartChargeCurrent(int nCurrent, char* answer, int nMaxStringLength);
  int SetStoredADCValue(int value, int count, char* answer, int nMaxStringLength);
  int GetFuelGaugeCalibrateLSB(int eMode, int value, int* first, int* second, char* answer, int nMaxStringLength);
  int SetFuelGauge(int eMemWriteAction, int eMode, char* answer, int nMaxStringLength);
  int SetFuelGaugeForCharging(int nChargeCurrent, char* answer, int nMaxStringLength);
  int SetLight(int eLightType, int eSwitchOnOff, int nIntensity, char* answer, int nMaxStringLength);
  int GetCompRev1(const char* component, int* revision, char* answer, int nMaxStringLength);
  int GetCompRev2(const char* component, char* revision, int revisionSize, char* answer, int nMaxStringLength);
  int SetControlChargeFET(int nFETOutput, char* answer, int nMaxStringLength);
  int SetPWMCUSBCharging(int eEnable, double dCurrent, char* answer, int nMaxStringLength);
  int SetAlarmOffset(double offset, char* answer, int nMaxStringLength);
  int DevClear();
  int SetComPortTimeout(int timeoutMs);
  int SetComPortBaudrate(int baudRate);
  int SetTrickleLED(int eLEDState, char* answer, int nMaxStringLength);
  int GetPHFSenseStatus(int* status, int unused, char* answer, int nMaxStringLength);
  int SimpleTone(const char* output, int frequency, int gain);
  int AnalyzeAudio(const char* input, int sampleRate, int parameter, char keepRunning, double* first,
    double* second, AudioAnalysisResult* result);
  int SetLearnGroundResistance1(int action, char* answer, int nMaxStringLength);
  int SetLearnGroundResistance2(int action, double resistance, char* answer, int nMaxStringLength);
  int GetFuelGaugeCounter(int eMode, int* counter, int value, char* answer, int nMaxStringLength);
  int GetRTCPeriod(int* value, int periods, char* answer, int nMaxStringLength);

  CudDutInterface* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& FileName() const { return binder_.FileName(); }

 private:
  Binder binder_;
  CudDutInterface* handle_ = nullptr;
};

}  // namespace moduleframe
