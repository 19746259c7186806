// CGsmMobileTester: the GSM/EDGE modules' client of the 2G tester driver
// (cellprobe2.h), one object per phone position of a module copy. It loads
// the driver by file name, binds the GsmMobileTester_ exports of its
// module's name set and forwards each call with its handle first. Results:
// the driver's code unchanged; 1 for a failure of the client itself (file
// not loaded, entry point missing, an exception raised in the driver),
// reported through the client's error callback.
#pragma once

#include "cellprobe2.h"
#include "moduleframe/binder.h"

namespace twogclients {

// Which module's name set a client binds: twogtrim binds all but Send,
// Receive and SendReceive (83 names), twogverify all 86.
enum class NameSet { kTrim, kVerify };

#define TWOG_TESTER_ENTRIES(X)                                                                                 \
  X(GsmMobileTester_Exit) X(GsmMobileTester_GetIdentification) X(GsmMobileTester_Initialize)                   \
  X(GsmMobileTester_InitializeWithoutReset) X(GsmMobileTester_RegisterErrorMessageCallback)                    \
  X(GsmMobileTester_Reset) X(GsmMobileTester_SetStateTracking) X(GsmMobileTester_ShowWindow)                   \
  X(GsmMobileTester_EnableErrorAlertInUserThread) X(GsmMobileTester_VerifyFirmwareVersion)                     \
  X(GsmMobileTester_GetMeasuredBitErrorRate) X(GsmMobileTester_GetMeasuredBitErrorRate2)                       \
  X(GsmMobileTester_GetMeasuredFastBitErrorRate) X(GsmMobileTester_GetMeasuredFastBitErrorRate2)               \
  X(GsmMobileTester_GetMeasuredIQVector) X(GsmMobileTester_GetMeasuredModulationSpectrum)                      \
  X(GsmMobileTester_GetMeasuredModulationSpectrum2) X(GsmMobileTester_GetMeasuredMultiBurstPower)              \
  X(GsmMobileTester_GetMeasuredMultiBurstPower2) X(GsmMobileTester_GetMeasuredPhaseAndFrequencyError)          \
  X(GsmMobileTester_GetMeasuredPhaseAndFrequencyError2)                                                        \
  X(GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError)                                                  \
  X(GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2)                                                 \
  X(GsmMobileTester_GetMeasuredPhaseErrorVersusTime) X(GsmMobileTester_GetMeasuredPhaseErrorVersusTime2)       \
  X(GsmMobileTester_GetMeasuredPower) X(GsmMobileTester_GetMeasuredPower2)                                     \
  X(GsmMobileTester_GetMeasuredPowerVersusTime) X(GsmMobileTester_GetMeasuredPowerVersusTime2)                 \
  X(GsmMobileTester_GetMeasuredSwitchingSpectrum) X(GsmMobileTester_GetMeasuredSwitchingSpectrum2)             \
  X(GsmMobileTester_GetMeasuredUnmodulatedPower) X(GsmMobileTester_GetMeasuredVectorError)                     \
  X(GsmMobileTester_GetMeasuredVectorError2) X(GsmMobileTester_GetMeasuredVectorErrorMaximum)                  \
  X(GsmMobileTester_GetMeasuredVectorErrorMaximum2) X(GsmMobileTester_GetMsIdentity)                           \
  X(GsmMobileTester_GetMsRxLevelAndQuality) X(GsmMobileTester_StartMeasurement)                                \
  X(GsmMobileTester_WaitForMeasurementComplete) X(GsmMobileTester_ClearCalibrationFactorTable)                 \
  X(GsmMobileTester_HandOver) X(GsmMobileTester_InstrumentCalibration)                                         \
  X(GsmMobileTester_SetBerMeasurementConditions) X(GsmMobileTester_SetBroadcastPowerLevelAndChannel)           \
  X(GsmMobileTester_SetCalibrationFactor) X(GsmMobileTester_SetContinuousModulatedDownlink)                    \
  X(GsmMobileTester_SetDownlinkPowerLevel) X(GsmMobileTester_SetDownlinkPowerLevel2)                           \
  X(GsmMobileTester_SetExpectedPowerLevel) X(GsmMobileTester_SetFrequencyReference)                            \
  X(GsmMobileTester_SetGeneratorFrequency) X(GsmMobileTester_SetGprsParameters)                                \
  X(GsmMobileTester_SetInstrumentMode) X(GsmMobileTester_SetIQVectorMeasurementConditions)                     \
  X(GsmMobileTester_SetLoopbackMode) X(GsmMobileTester_SetModulationMeasurementConditions)                     \
  X(GsmMobileTester_SetModulationSpectrumMeasurementConditions)                                                \
  X(GsmMobileTester_SetMultiBurstMeasurementConditions)                                                        \
  X(GsmMobileTester_SetMultiBurstSegmentMeasurementConditions) X(GsmMobileTester_SetNetworkParameters)         \
  X(GsmMobileTester_SetNeighbourCellAllocation) X(GsmMobileTester_SetParameterDouble)                          \
  X(GsmMobileTester_SetParameterInteger) X(GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions)       \
  X(GsmMobileTester_SetPowerMeasurementConditions) X(GsmMobileTester_SetPowerVersusTimeMeasurementConditions)  \
  X(GsmMobileTester_SetRFAnalyzerFrequency) X(GsmMobileTester_SetSwitchingSpectrumMeasurementConditions)       \
  X(GsmMobileTester_SetTrafficChannel) X(GsmMobileTester_SetTrainingSequenceCode)                              \
  X(GsmMobileTester_SetTrigger2) X(GsmMobileTester_SetUnmodulatedPowerMeasurementCondition)                    \
  X(GsmMobileTester_SetUplinkPowerLevel) X(GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel)               \
  X(GsmMobileTester_SetUplinkTimingAdvance) X(GsmMobileTester_SetAFSignalOutput)                               \
  X(GsmMobileTester_SetAFRelativeLevel) X(GsmMobileTester_GetMeasuredAFLevel)                                  \
  X(GsmMobileTester_GetMeasuredAFLevel2) X(GsmMobileTester_ConnectionStatus)                                   \
  X(GsmMobileTester_ReleaseConnection) X(GsmMobileTester_SetupConnection) X(GsmMobileTester_Send)              \
  X(GsmMobileTester_Receive) X(GsmMobileTester_SendReceive)

class CGsmMobileTester {
 public:
  static constexpr int kClientError = 1;
  static constexpr const char* kDefaultFile = "cellprobe2.dll";

#define TWOG_SLOT(name) k_##name,
  enum Slot : size_t { TWOG_TESTER_ENTRIES(TWOG_SLOT) kSlotCount };
#undef TWOG_SLOT

  CGsmMobileTester(ErrorMessageCallback errorSink, NameSet names);
  virtual ~CGsmMobileTester();  // ends the handle with GsmMobileTester_Exit and frees the driver
  CGsmMobileTester(const CGsmMobileTester&) = delete;
  CGsmMobileTester& operator=(const CGsmMobileTester&) = delete;

  // Null or empty driver file: "cellprobe2.dll". The driver is loaded and
  // bound once; a repeated initialise ends the handle it holds first.
  int Initialize(const char* logicalId, char* testerType, const char* driverFile);
  int InitializeWithoutReset(const char* logicalId, char* testerType, const char* driverFile);
  // Loads the driver when needed and binds the name set; 0 even with names
  // missing (each reported once).
  int LoadDriver();

  int GetIdentification(char* text);
  int RegisterErrorMessageCallback(ErrorMessageCallback callback);
  int Reset();
  int SetStateTracking(int on);
  int GetMeasuredFastBitErrorRate2(double* result, int* integrity);
  int GetMeasuredModulationSpectrum2(double* reference, double* results, int count, int* integrity);
  int GetMeasuredPhaseAndFrequencyError2(double* rmsPhase, double* peakPhase, double* frequencyError,
                                         int* integrity);
  int GetMeasuredPhaseAndFrequencyMaximumError2(double* rmsPhase, double* peakPhase, double* frequencyError,
                                                int* integrity);
  int GetMeasuredPower(double* power);
  int GetMeasuredPower2(double* power, int* integrity);
  int GetMeasuredPowerVersusTime2(double* points, int count, unsigned char* maskPassed, double* carrierPower,
                                  int* integrity);
  int GetMeasuredSwitchingSpectrum2(double* results, int count, int* integrity);
  int GetMeasuredVectorError2(double* a, double* b, double* c, double* d, double* e, double* f, int* integrity);
  int GetMeasuredVectorErrorMaximum2(double* a, double* b, double* c, double* d, double* e, double* f,
                                     int* integrity);
  int GetMeasuredIQVector(double* i, double* q, int count, int* integrity);
  int StartMeasurement(int mask);
  int WaitForMeasurementComplete(int mask);
  int HandOver(int network, double downlinkLevel, int powerControlLevel, int channel, int last);
  int SetBerMeasurementConditions(double downlinkLevel, int frames, int a, int b);
  int SetBroadcastPowerLevelAndChannel(double level, int channel);
  int SetCalibrationFactor(double frequency, double loss, int direction);
  int SetContinuousModulatedDownlink(int state, int channel, double level);
  int SetDownlinkPowerLevel(double level);
  int SetExpectedPowerLevel(double level);
  int SetFrequencyReference(int source, double frequency);
  int SetInstrumentMode(int mode);
  int SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount, double* sampleRate);
  int SetLoopbackMode(int mode, int speechSource);
  int SetModulationMeasurementConditions(int count);
  int SetModulationSpectrumMeasurementConditions(int bursts, double* offsets, int count);
  int SetNetworkParameters(int network, int a, int b, int c, int d);
  int SetParameterInteger(int parameter, int value);
  int SetPowerMeasurementConditions(int count);
  int SetPowerVersusTimeMeasurementConditions(int bursts, int statistic, double* timePoints, int points);
  int SetRFAnalyzerFrequency(double frequency);
  int SetSwitchingSpectrumMeasurementConditions(int bursts, double* offsets, int count);
  int SetTrafficChannel(int channel, int timeslot);
  int SetTrigger2(int source, double level);
  int SetUplinkPowerLevelAndTrafficChannel(int powerControlLevel, int channel, int timeslot);
  int ReleaseConnection();
  int Send(const char* command);
  int Receive(char* answer, int* length);
  int SendReceive(const char* command, char* answer, int* length);

  CIfcGsmMobileTester* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& DriverFile() const { return binder_.FileName(); }
  ErrorMessageCallback ErrorSink() const { return binder_.Callback(); }

 private:
  int Open(Slot entry, const char* logicalId, char* testerType, const char* driverFile);
  // Calls slot `slot` with the handle first: 1 with `missing` reported when
  // it is unbound, 1 with `thrown` reported when the driver raises.
  template <typename Fn, typename... Args>
  int Call(Slot slot, const char* missing, const char* thrown, Args... args);

  moduleframe::Binder binder_;
  CIfcGsmMobileTester* handle_ = nullptr;
};

}  // namespace twogclients
