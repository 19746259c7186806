// CRsCmu200: the Rohde & Schwarz CMU200 through its non-signalling function
// groups, each reached by its secondary address: 0 the base system, 1 the RF
// generator and analyser, 3 the W-CDMA FDD user-equipment group, 12 audio.
// A command for a group is "<address>;<command>". No call processing.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "base_tester.h"
#include "model_io.h"

namespace cellprobe3 {

// Puts the common tester interface on this one instrument and remembers between calls what was
// chosen: levels, trigger, marker and measurement settings. The private helpers take the caller's
// COperation by reference, so a step built from several of them stays one operation. Calls that
// pass through the member Guarded first drop remembered settings that were marked stale. Two flags
// are atomic; the plain numbers and strings are not, so touching one of them from two threads at
// once needs a lock.
class CRsCmu200 : public CBase3gppMobileTester {
 public:
  static constexpr int kBase = 0, kRf = 1, kWcdma = 3, kAudio = 12;

  CRsCmu200(const void* owner, ErrorMessageCallback callback);
  ~CRsCmu200() override;

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int VerifyFirmwareVersion(int* result, char* installed, char* expected) override;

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
  int SetModulationMeasurementConditions(int mode) override;
  int SetParameterInteger(int kind, int value) override;
  int SetParameterDouble(int kind, double seconds) override;
  int SetPhysicalChannel2(int channel, int code, int rate, int offset) override;
  int SetPhysicalChannel(int channel, double dB, int state) override;
  int SetReceiverMeasurementConditions2(int bits, double limit) override;
  int SetReceiverMeasurementConditions(int rmc, int bits) override;
  int SetSlotModulationMeasurementConditions(int slots, int pattern) override;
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
  int SendReceive(const char* command, char* answer, int* length) override;
  // Guarded runs this ahead of the next operation once stale_ is set. The mark is already cleared
  // by then, so passing through Guarded again from in here would not start a second round.
  void InvalidateCachedState() override;

  // The four operations of this model only.
  int SetReferenceLevelSwitchAuto(int state);
  int SetNumberOfBitsForReceiverMeas(int rmc, int bits);
  int SetConfidenceLevelBERState(int state);
  int SetSpectrumMeasurementReferenceLevel(double dBm);

  int SubSystemSetUp(int address);
  int SetCableLossFactorsInInstrument();
  // The validity a "STAT:OPER:SYMB?" text stands for; -1 when none.
  static int ClassifyStatusText(const std::string& text);

 protected:
  void DecodeStatus(int event, int status) override;

 private:
  // Wraps one operation: a pending stale mark is dealt with first, then the body runs and its int
  // result goes back to the caller. A mark set while the body runs waits for the next call.
  template <class Body>
  int Guarded(Body&& body) {
    // The exchange reads and clears the mark in one step, before the cache is emptied. A mark that
    // arrives during InvalidateCachedState therefore stays set for the next call; clearing it
    // afterwards would lose that mark.
    if (stale_.exchange(false)) InvalidateCachedState();
    // The namespace must be named here: a plain Guarded would find this member again and recurse
    // without end.
    return cellprobe3::Guarded(std::forward<Body>(body));
  }
  void ClearModelState();
  // All three conditions must hold. With calibrationChanged_ set, modelFlags_ of {true, false}
  // gives true, while {true, true} and {false, false} give false.
  bool PerChannel() const { return calibrationChanged_ && modelFlags_[0] && !modelFlags_[1]; }
  void ProcessTables(COperation& op, const char* failure);
  void LossTables(COperation& op);
  void SetExpected(COperation& op, double dBm);
  void Tracked(COperation& op, const std::string& key, double value, const std::string& command, double tol = 0.01);
  // Values of a reply by field number; false when one is missing.
  bool Values(const std::string& reply, const int* fields, double* out, int n, int* missing) const;
  void Validity(COperation& op, const std::string& reply, int missing, int* validity, bool blankSlos, int statusAddress,
                const char* format);
  std::string Modulation(COperation& op);
  void SlotFetch(COperation& op, const char* query, double* values, int n, int* validity);
  void RestoreSlotConditions(COperation& op);
  void WaitComplete(COperation& op);
  void Trigger(COperation& op, int source, int slope, double level, double delay);
  void ReferenceLevelSwitch(COperation& op, int state);

  CSettingCache cache_;
  // Starts clear, so the first guarded call does not empty a cache that is still empty.
  std::atomic<bool> stale_{false};
  std::atomic<bool> stopping_{false};  // the status thread's reading ends
  // No secondary address is negative, so -1 equals none of 0, 1, 3 and 12 and stands for no group
  // yet.
  int activeGroup_ = -1;
  bool rfSetUp_ = false, wcdmaSetUp_ = false;
  int started_ = 0;
  std::string modulationText_ = "WCDM:DPCH";
  std::string lastModulation_;
  double headroom_ = 15.0;
  // The start values are crossed on purpose: highest lies below lowest until a loss has been taken
  // in. Any real loss beats both, so a first loss of 1.5 dB kept by maximum and minimum would
  // leave 1.5 in each.
  double highestLoss_ = -DBL_MAX, lowestLoss_ = DBL_MAX;
  // -DBL_MAX marks a level not yet known. Test for it before calculating: adding 15 to it gives
  // -DBL_MAX again, because the sum rounds back.
  double requestedExpected_ = -DBL_MAX;
  double restoreExpected_ = -DBL_MAX;
  int innerLoopSlots_ = 100;
  // Neither off (0) nor on (1), so a comparison with a first request of either differs.
  int refLevelSwitch_ = -1;
  bool centreSet_ = false;
  double deltaOffset_ = 0.0, markerHz_ = 0.0;
  int markerState_ = 0;
  bool peakModeSent_ = false;
  int pairs_ = 0;
  int averageCount_ = 0;
  // -1 equals no setting counted from 0 upwards; the same holds for confidence_ below.
  int rmc_ = -1;
  int confidence_ = -1;
  // Only the delay starts at a value that cannot be a real one. The level starts at 0.0, which is
  // also a possible level, so by itself it does not tell whether one was set.
  double triggerLevel_ = 0.0, triggerDelay_ = -DBL_MAX;
  int triggerSource_ = -1, triggerSlope_ = -1;
  // A second set of the four trigger values, starting at -1 and -DBL_MAX so that nothing saved can
  // be told from a saved setting.
  int savedSource_ = -1, savedSlope_ = -1;
  double savedLevel_ = -DBL_MAX, savedDelay_ = -DBL_MAX;
  int tpcPattern_ = -1, tpcStep_ = -1, tpcAlgorithm_ = -1;
  int display_ = 0;
  double ulHz_ = -DBL_MAX;
};

}  // namespace cellprobe3
