// C3gppMobileTester: the WCDMA modules' client of the 3GPP tester driver
// (cellprobe3.h), loaded by file name. One object per module copy; one table
// for both modules: threegtrim's leaves out the three raw-command entries.
//
// Results: the driver's code, or the client's own: 1 (object missing, file
// not loaded, entry point missing, exception in the driver, report text too
// long), 3 (driver file name too long).
#pragma once

#include <cstddef>

#include "cellprobe3.h"
#include "moduleframe/binder.h"

// The older name of the vector-error export, bound when the newer one is absent.
extern "C" int ThreegppMobileTester_GetMeasuredErrorVector2(CIfc3gppMobileTester*, double*, double*, double*, double*,
                                                            int*);

namespace threeg {

#define THREEG_TESTER_ENTRIES(X)                                                                                      \
  X(Exit) X(GetIdentification) X(Initialize) X(InitializeWithoutReset) X(RegisterErrorMessageCallback) X(Reset)       \
  X(SetStateTracking) X(ShowWindow) X(EnableErrorAlertInUserThread) X(VerifyFirmwareVersion)                          \
  X(GetInstrumentPropertyParallelTest) X(GetInstrumentPropertyDynamicRange) X(GetMeasuredAdjacentChannelLeakagePower2) \
  X(GetMeasuredBitErrorRate3) X(GetMeasuredBitErrorRate4) X(GetMeasuredVectorError2) X(GetMeasuredInnerLoopPower2)    \
  X(GetMeasuredFrequencyError2) X(GetMeasuredIQError2) X(GetMeasuredOccupiedBandwidth2)                                \
  X(GetMeasuredPhaseDiscontinuity2) X(GetMeasuredFilterPower2) X(GetMeasuredBroadBandPower2)                          \
  X(GetMeasuredSlotFrequencyError2) X(GetMeasuredSlotPower2) X(GetMeasuredSlotVectorError2)                           \
  X(GetMeasuredSpectrumEmissionMask3) X(MarkerAmplitude2) X(MarkerFrequency2) X(StartMeasurement)                     \
  X(WaitForMeasurementComplete) X(ClearCalibrationFactorTable) X(FindPeak) X(InstrumentCalibration)                   \
  X(SetAverageCount) X(SetCalibrationFactor2) X(SetChannel) X(SetChannelPowerMeasurementConditions) X(SetDataPattern) \
  X(SetDeltaFrequencyMarker) X(SetDownlinkPowerLevel) X(SetDownlinkPowerLevel2) X(SetDownlinkScramblingCodes)         \
  X(SetExpectedPowerLevel) X(SetFrequencyMarker) X(SetFrequencyMarker2) X(SetFrequencyReference)                      \
  X(SetGeneratorFrequency) X(SetInnerLoopPowerMeasurementConditions) X(SetInstrumentMode)                             \
  X(SetInternationalMobileSubscriberIdentity) X(SetModulationMeasurementConditions) X(SetNetworkParameters)           \
  X(SetParameterDouble) X(SetParameterInteger) X(SetPhysicalChannel) X(SetPhysicalChannel2)                           \
  X(SetReceiverMeasurementConditions) X(SetReceiverMeasurementConditions2) X(SetSignallingSecurity)                   \
  X(SetSlotModulationMeasurementConditions) X(SetSlotPowerMeasurementConditions) X(SetSpectrumCenterFrequency)        \
  X(SetSpectrumMeasurementConditions) X(SetSpectrumEmissionMaskLimits) X(SetSpuriousEmissionMeasurementConditions)    \
  X(SetTransmissionPowerControl) X(SetTrigger) X(SetUplinkPowerLevel) X(SetUplinkScramblingCodes) X(SetBetaFactors)   \
  X(ConnectionStatus) X(ReleaseConnection) X(SetupConnection) X(Send) X(Receive) X(SendReceive)

class C3gppMobileTester {
 public:
  // Verify binds all 77 names; Trim the same without Send, Receive and
  // SendReceive.
  enum class Table { Verify, Trim };
  static constexpr int kClientCode = 1;
  static constexpr int kFileNameCode = 3;
  static constexpr const char* kDefaultFile = "cellprobe3.dll";

#define THREEG_SLOT(name) k_##name,
  enum Slot : size_t { THREEG_TESTER_ENTRIES(THREEG_SLOT) kSlotCount };
#undef THREEG_SLOT

  explicit C3gppMobileTester(ErrorMessageCallback sink, Table table = Table::Verify);
  ~C3gppMobileTester();  // releases
  C3gppMobileTester(const C3gppMobileTester&) = delete;
  C3gppMobileTester& operator=(const C3gppMobileTester&) = delete;

  // Loads the driver (null or empty: "cellprobe3.dll"), binds the table and
  // opens the tester with (or without) reset; the driver writes its type
  // text into `instrumentType` (at least imTYPE_ROOM3 characters).
  int Initialize(const char* instrumentId, char* instrumentType, const char* driverFile);
  int InitializeWithoutReset(const char* instrumentId, char* instrumentType, const char* driverFile);
  // Binds every name of the table; a missing one is reported once.
  int LoadFunctions();
  // Ends the handle, clears the entry points and frees the driver; a second
  // call, or one after a failed load, calls nothing.
  void Release();

  // Replaces the object's own sink, then hands it to the driver.
  int RegisterErrorMessageCallback(ErrorMessageCallback callback);
  int SetStateTracking(bool on);
  int EnableErrorAlertInUserThread(bool on);
  // `pass` is true only when the driver's pass byte is 1.
  int GetMeasuredSpectrumEmissionMask3(bool* pass, double* margins, int count, int* validity);
  // Whichever of the two vector-error exports was bound.
  int GetMeasuredVectorError2(double* evm, double* peakEvm, double* phaseError, double* magnitudeError,
                              int* validity);

  // The forwarders that follow the common rule: the export's arguments after
  // the handle.
#define THREEG_FORWARD(name) \
  template <typename... A>   \
  int name(A... args) {      \
    return Call<k_##name>(args...); \
  }
  THREEG_FORWARD(GetIdentification) THREEG_FORWARD(Reset) THREEG_FORWARD(ShowWindow)
  THREEG_FORWARD(VerifyFirmwareVersion) THREEG_FORWARD(GetInstrumentPropertyParallelTest)
  THREEG_FORWARD(GetInstrumentPropertyDynamicRange) THREEG_FORWARD(GetMeasuredAdjacentChannelLeakagePower2)
  THREEG_FORWARD(GetMeasuredBitErrorRate3) THREEG_FORWARD(GetMeasuredBitErrorRate4)
  THREEG_FORWARD(GetMeasuredInnerLoopPower2) THREEG_FORWARD(GetMeasuredFrequencyError2)
  THREEG_FORWARD(GetMeasuredIQError2) THREEG_FORWARD(GetMeasuredOccupiedBandwidth2)
  THREEG_FORWARD(GetMeasuredPhaseDiscontinuity2) THREEG_FORWARD(GetMeasuredFilterPower2)
  THREEG_FORWARD(GetMeasuredBroadBandPower2) THREEG_FORWARD(GetMeasuredSlotFrequencyError2)
  THREEG_FORWARD(GetMeasuredSlotPower2) THREEG_FORWARD(GetMeasuredSlotVectorError2) THREEG_FORWARD(MarkerAmplitude2)
  THREEG_FORWARD(MarkerFrequency2) THREEG_FORWARD(StartMeasurement) THREEG_FORWARD(WaitForMeasurementComplete)
  THREEG_FORWARD(ClearCalibrationFactorTable) THREEG_FORWARD(FindPeak) THREEG_FORWARD(InstrumentCalibration)
  THREEG_FORWARD(SetAverageCount) THREEG_FORWARD(SetCalibrationFactor2) THREEG_FORWARD(SetChannel)
  THREEG_FORWARD(SetChannelPowerMeasurementConditions) THREEG_FORWARD(SetDataPattern)
  THREEG_FORWARD(SetDeltaFrequencyMarker) THREEG_FORWARD(SetDownlinkPowerLevel) THREEG_FORWARD(SetDownlinkPowerLevel2)
  THREEG_FORWARD(SetDownlinkScramblingCodes) THREEG_FORWARD(SetExpectedPowerLevel) THREEG_FORWARD(SetFrequencyMarker)
  THREEG_FORWARD(SetFrequencyMarker2) THREEG_FORWARD(SetFrequencyReference) THREEG_FORWARD(SetGeneratorFrequency)
  THREEG_FORWARD(SetInnerLoopPowerMeasurementConditions) THREEG_FORWARD(SetInstrumentMode)
  THREEG_FORWARD(SetInternationalMobileSubscriberIdentity) THREEG_FORWARD(SetModulationMeasurementConditions)
  THREEG_FORWARD(SetNetworkParameters) THREEG_FORWARD(SetParameterDouble) THREEG_FORWARD(SetParameterInteger)
  THREEG_FORWARD(SetPhysicalChannel) THREEG_FORWARD(SetPhysicalChannel2) THREEG_FORWARD(SetReceiverMeasurementConditions)
  THREEG_FORWARD(SetReceiverMeasurementConditions2) THREEG_FORWARD(SetSignallingSecurity)
  THREEG_FORWARD(SetSlotModulationMeasurementConditions) THREEG_FORWARD(SetSlotPowerMeasurementConditions)
  THREEG_FORWARD(SetSpectrumCenterFrequency) THREEG_FORWARD(SetSpectrumMeasurementConditions)
  THREEG_FORWARD(SetSpectrumEmissionMaskLimits) THREEG_FORWARD(SetSpuriousEmissionMeasurementConditions)
  THREEG_FORWARD(SetTransmissionPowerControl) THREEG_FORWARD(SetTrigger) THREEG_FORWARD(SetUplinkPowerLevel)
  THREEG_FORWARD(SetUplinkScramblingCodes) THREEG_FORWARD(SetBetaFactors) THREEG_FORWARD(ConnectionStatus)
  THREEG_FORWARD(ReleaseConnection) THREEG_FORWARD(SetupConnection) THREEG_FORWARD(Send) THREEG_FORWARD(Receive)
  THREEG_FORWARD(SendReceive)
#undef THREEG_FORWARD

  CIfc3gppMobileTester* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& FileName() const { return binder_.FileName(); }

  // The texts of a slot's two reports: the missing entry and the exception.
  static const char* MissingText(Slot slot);
  static const char* ExceptionText(Slot slot);

 private:
  template <Slot S>
  struct EntryType;

  int Open(bool reset, const char* instrumentId, char* instrumentType, const char* driverFile);
  int Report(int code, const char* text) const;

  template <Slot S, typename... A>
  int Call(A... args) {
    using Fn = typename EntryType<S>::type;
    Fn entry = binder_.Entry<Fn>(S);
    if (entry == nullptr) return Report(kClientCode, MissingText(S));
    try {
      return entry(handle_, args...);
    } catch (...) {
      return Report(kClientCode, ExceptionText(S));
    }
  }

  moduleframe::Binder binder_;
  CIfc3gppMobileTester* handle_ = nullptr;
};

#define THREEG_ENTRY_TYPE(name)                                          \
  template <>                                                            \
  struct C3gppMobileTester::EntryType<C3gppMobileTester::k_##name> {     \
    using type = decltype(&ThreegppMobileTester_##name);                 \
  };
THREEG_TESTER_ENTRIES(THREEG_ENTRY_TYPE)
#undef THREEG_ENTRY_TYPE

}  // namespace threeg
