// DutLibraryWrapper: the baseband module's client of the phone-side baseband
// library (handsetboard), one object per phone. It binds 79 entry points
// (a missing one is not reported at load) and forwards 42 of them with the
// handle first. Results: 0 or the library's code; 100 without a file name,
// for a file that cannot be loaded, a missing uddutInitialize or operation,
// or a missing object (moduleframe::Require with kNoObjectCode).
#pragma once

#include "moduleframe/binder.h"
#include "moduleframe/frame.h"

// From handsetboard.h, which only the wrapper's source includes: the
// library's header brings the phone link's flat exports, whose names the
// supply driver's header uses too.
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

  int GetMMCInfo(int item, char* info, char* answer, int size);
  int GetMMCDetect(int* value, char* answer, int size);
  int GetPWMCIRQ(int* result, int mode, char* answer, int size);
  int GetSIMComResult(int* result, double volts, char* answer, int size);
  int SetSIM2(int first, int second, char* answer, int size);
  int SetAudioLoop1(const char* input, const char* output, const char* mode, char* answer, int size);
  int PostSetAudioLoop(const char* input, const char* output, const char* mode, char* answer, int size);
  int GetTemperature(int sensor, const char* format, int* value, char* answer, int size);
  int GetGPADCValue2(int channel, int* value, int filter, int mode, int count, char* answer, int size);
  int SetGlobalDataClose(int mode, char* answer, int size);
  int SetLastApprTestParamInGD(int value, char* answer, int size);
  int SetLearnBattData1(int action, int mode, char* answer, int size);
  int SetLearnBattData2(int action, int value, char* answer, int size);
  int GetLearnBattData(int action, int* value, int mode, char* answer, int size);
  int SetLearnIMEASValue(int action, char* answer, int size);
  int SetLearnVBAT(int action, double volts, int adcValue, int count, char* answer, int size);
  int GetLearnChargeCurrent(int action, int* first, int* second, int* third, int* fourth, char* answer, int size);
  int GetLearnVBAT(int action, int* first, double* second, int* third, double* fourth, char* answer, int size);
  int SetMicSupplyVoltage(double voltage, char* answer, int size);
  int SetPWMCUARTModeControl(int mode, int* result, int value, char* answer, int size);
  int SetStartChargeCurrent(int current, char* answer, int size);
  int SetStoredADCValue(int value, int count, char* answer, int size);
  int GetFuelGaugeCalibrateLSB(int mode, int currentMa, int* first, int* second, char* answer, int size);
  int SetFuelGauge(int action, int mode, char* answer, int size);
  int SetFuelGaugeForCharging(int chargeCurrentMa, char* answer, int size);
  int SetLight(int light, int on, int intensity, char* answer, int size);
  int GetCompRev1(const char* component, int* revision, char* answer, int size);
  int GetCompRev2(const char* component, char* revision, int revisionSize, char* answer, int size);
  int SetControlChargeFET(int output, char* answer, int size);
  int SetPWMCUSBCharging(int enable, double amperes, char* answer, int size);
  int SetAlarmOffset(double seconds, char* answer, int size);
  int DevClear();
  int SetComPortTimeout(int milliseconds);
  int SetComPortBaudrate(int baudRate);
  int SetTrickleLED(int state, char* answer, int size);
  int GetPHFSenseStatus(int* status, int unused, char* answer, int size);
  int SimpleTone(const char* output, int frequencyHz, int gainDb);
  int AnalyzeAudio(const char* input, int sampleRateHz, int value, char keep, double* first, double* second,
    AudioAnalysisResult* record);
  int SetLearnGroundResistance1(int action, char* answer, int size);
  int SetLearnGroundResistance2(int action, double ohms, char* answer, int size);
  int GetFuelGaugeCounter(int mode, int* counter, int value, char* answer, int size);
  int GetRTCPeriod(int* result, int periods, char* answer, int size);

  CudDutInterface* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& FileName() const { return binder_.FileName(); }

 private:
  Binder binder_;
  CudDutInterface* handle_ = nullptr;
};

}  // namespace moduleframe
