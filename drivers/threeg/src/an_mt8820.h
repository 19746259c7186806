// CAnMt8820a: the Anritsu MT8820A/MT8815A in its W-CDMA mode, with the
// instrument's own mnemonics; CAnMt8820b: the MT8820B/MT8815B (and A units
// of firmware above 9.9), which reset into fast time-domain measurement and
// set the receiver's confidence measurement.
//
// The only model with call processing. Every query goes straight to the bus
// under the I/O lock, so the status thread's "*ESR?" never falls between a
// caller's query and its answer. The instrument raises no service requests
// ("*SRE 0"): every wait polls on the platform clock.
#pragma once

#include <atomic>
#include <climits>
#include <string>
#include <utility>

#include "base_tester.h"
#include "model_io.h"

namespace cellprobe3 {

class CAnMt8820a : public CBase3gppMobileTester {
 public:
  CAnMt8820a(const void* owner, ErrorMessageCallback callback);
  ~CAnMt8820a() override;

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int VerifyFirmwareVersion(int* result, char* installed, char* expected) override;
  int GetInstrumentPropertyParallelTest(int property, char* answer) override;

  int GetMeasuredAdjacentChannelLeakagePower(int type, double* values, int count, int* validity) override;
  int GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) override;
  int GetMeasuredBitErrorRate3(double* ber, int* validity) override;
  int GetMeasuredBitErrorRate4(int* verdict, int* validity) override;
  int GetMeasuredFrequencyError(double* value, int* validity) override;
  int GetMeasuredInnerLoopPower2(double* values, int count, int* validity) override;
  int GetMeasuredIQError(double* origin, double* imbalance, int* validity) override;
  int GetMeasuredOccupiedBandwidth(double* hz, double* upper, double* lower, int* validity) override;
  int GetMeasuredPhaseDiscontinuity(double* values, int count, int* validity) override;
  int GetMeasuredPower(double* filtered, double* broadband, int* validity) override;
  int GetMeasuredFilterPower(double* value, int* validity) override;
  int GetMeasuredBroadBandPower(double* value, int* validity) override;
  int GetMeasuredSlotFrequencyError(double* values, int count, int* validity) override;
  int GetMeasuredSlotPower(double* values, int count, int* validity) override;
  int GetMeasuredSlotVectorError(double* values, int count, int* validity) override;
  int GetMeasuredSpectrumEmissionMask(char* pass, double* margins, int count, int* validity) override;
  int GetMeasuredVectorError(double* evm, double* peak, double* phase, double* magnitude, int* validity) override;
  int MarkerAmplitude(double* level, int* validity) override;
  int MarkerFrequency(double* hz, int* validity) override;

  int StartMeasurement(int measurement) override;
  int WaitForMeasurementComplete(int measurement) override;
  int ClearCalibrationFactorTable() override;
  int FindPeak(int excursion) override;
  int InstrumentCalibration(struct tm* record, bool force) override;

  int SetAverageCount(int count) override;
  int SetChannel(int downlink, int uplink) override;
  int SetChannelPowerMeasurementConditions(int detector, int pairs) override;
  int SetDataPattern(int pattern) override;
  int SetDeltaFrequencyMarker(double offset) override;
  int SetDownlinkPowerLevel2(int state) override;
  int SetDownlinkPowerLevel(double dBm) override;
  int SetDownlinkScramblingCodes(int primary, int secondary) override;
  int SetExpectedPowerLevel(double dBm) override;
  int SetFrequencyMarker2(int state) override;
  int SetFrequencyMarker(double hz) override;
  int SetFrequencyReference(int source, double hz) override;
  int SetGeneratorFrequency(int generator, double hz) override;
  int SetInnerLoopPowerMeasurementConditions(int step) override;
  int SetInstrumentMode(int mode) override;
  int SetInternationalMobileSubscriberIdentity(const char* imsi) override;
  int SetModulationMeasurementConditions(int mode) override;
  int SetNetworkParameters(int mcc, int mnc, int lac) override;
  int SetParameterInteger(int kind, int value) override;
  int SetParameterDouble(int kind, double seconds) override;
  int SetPhysicalChannel2(int channel, int code, int rate, int offset) override;
  int SetPhysicalChannel(int channel, double dB, int state) override;
  int SetReceiverMeasurementConditions2(int samples, double limit) override;
  int SetReceiverMeasurementConditions(int rmc, int samples) override;
  int SetSequentialOutput(int step, int length, int state) override;
  int SetSignallingSecurity(const char* keys, int integrity) override;
  int SetSlotModulationMeasurementConditions(int slots, int step) override;
  int SetSlotPowerMeasurementConditions(int slots) override;
  int SetSpectrumCenterFrequency(double hz) override;
  int SetSpectrumMeasurementConditions(double span, double rbw, int detector) override;
  int SetSpectrumEmissionMaskLimits(double* limits, int count, int band) override;
  int SetSpuriousEmissionMeasurementConditions(double carrierLevel, double spuriousLevel) override;
  int SetTransmissionPowerControl(int pattern, int step, int algorithm) override;
  int SetTrigger(int source, int slope, double level, double delay) override;
  int SetUplinkPowerLevel(double dBm) override;
  int SetUplinkScramblingCodes(int code, int prach) override;
  int SetBetaFactors(int c, int d) override;
  int ConnectionStatus(int* status) override;
  int ReleaseConnection() override;
  int SetupConnection(int type) override;
  int SendReceive(const char* command, char* answer, int* length) override;
  void InvalidateCachedState() override;

  int SetCableLossFactorsInInstrument();
  int SetTimeDomainScreenParameters(int object, int slots, int rrc);
  int ConvertIntegrityToEnum(int status, int* validity);
  int CheckMeasurementStatus(const char* method);

  static constexpr int kUnsetSlots = INT_MIN + 1;

 protected:
  void DecodeStatus(int event, int status) override;
  // The firmware numbers whose averaging also covers the spectrum monitor.
  bool SpectrumAveraging() const;
  // Reset's commands up to and including "SPMAVG 1" and the loss flags.
  void ResetSteps(COperation& op);
  // The A form of SetReceiverMeasurementConditions.
  void ReceiverConditions(COperation& op, int rmc, int samples);

  // Every operation runs its body through this: the caches go first when
  // the instrument reported a power-on meanwhile.
  template <class Body>
  int Guarded(Body&& body) {
    if (stale_.exchange(false)) InvalidateCachedState();
    return cellprobe3::Guarded(std::forward<Body>(body));
  }

  CSettingCache cache_;
  std::atomic<bool> stale_{false};
  int rmc_ = -1;  // the remembered reference measurement channel

 private:
  double FetchValue(COperation& op, const char* query, int room = 100);
  void FetchList(COperation& op, const char* query, double* values, int n, int skip);
  void FinishFetch(COperation& op, int* validity);
  void SendDownlinkLevel(COperation& op, double dBm);
  void SetExpected(COperation& op, double dBm);
  void TimeDomain(COperation& op, int object, int slots, int rrc);
  void Start(COperation& op, int measurements);
  void WaitComplete(COperation& op);
  void LossTables(COperation& op);
  // The losses at hz once the frequency went out; `resend` sends the
  // downlink level again even when the table's loss did not change.
  void ApplyDownlinkLoss(COperation& op, double hz, bool resend);
  void ApplyUplinkLoss(COperation& op, double hz);
  int CallState(COperation& op);
  void CheckStatus(COperation& op, const char* method);
  void ClearModelState();

  std::atomic<bool> measurementError_{false};
  int screen_ = 0;
  int measuringObject_ = 5;
  double span_[6], delay_[6];
  bool filterSent_[6];
  int items_ = 0, itemsKnown_ = 0;
  int innerLoopSlots_ = kUnsetSlots;
  int slotPowerSlots_ = kUnsetSlots;
  int slotModulationSlots_ = kUnsetSlots;
  int phaseStep_ = -1;
  int innerLoopStep_ = -1;
  int pairs_ = 0;
  int markerState_ = 0;  // 0 none, 1 normal, 2 delta, 3 peak
  double markerReferenceLevel_ = 0.0, markerReferenceHz_ = 0.0;
  double ulHz_ = -DBL_MAX, dlHz_ = -DBL_MAX;
  double ulLossInEffect_ = -DBL_MAX, dlLossInEffect_ = -DBL_MAX;
  double requestedExpected_ = -DBL_MAX;
  double dlLevel_ = -DBL_MAX;  // the downlink level last asked for
  double berTimeout_ = 0.0;
  int tpcPattern_ = -1;
};

class CAnMt8820b : public CAnMt8820a {
 public:
  CAnMt8820b(const void* owner, ErrorMessageCallback callback) : CAnMt8820a(owner, callback) {}
  ~CAnMt8820b() override = default;
  int Reset() override;
  int SetReceiverMeasurementConditions2(int samples, double limit) override;
  int SetReceiverMeasurementConditions(int rmc, int samples) override;
};

}  // namespace cellprobe3
