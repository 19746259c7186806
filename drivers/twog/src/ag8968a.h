// CAg8968A: the Agilent 8960 test set with one of its GSM/GPRS/EDGE
// applications (E1968A, E1985A, E1987A, E6703D). It keeps the 8960 model's
// polled way of working, caching and most operations, and adds the EDGE
// (8-PSK) test mode 32 with its own measurement set (EMAC modulation
// accuracy, ETXP power, EDP multi-burst power), the GPRS/EGPRS coding
// schemes, the PCAL IQ capture, multi-slot segments and a firmware check.
#pragma once

#include <array>
#include <cfloat>
#include <string>

#include "ag8960.h"

namespace cellprobe2 {

class CAg8968A : public CAg8960x {
 public:
  CAg8968A();

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  void InvalidateCachedState() override;
  int VerifyFirmwareVersion(int* result, char* installed, char* reference) override;

  int SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) override;
  int SetExpectedPowerLevel(double power) override;
  int SetLoopbackMode(int mode, int speechSource) override;
  int SetGprsParameters(int testMode, int codingScheme) override;
  int SetTrigger(int source, double level) override;
  int SetRFAnalyzerFrequency(double frequency) override;

  int SetModulationMeasurementConditions(int count) override;
  int SetPowerMeasurementConditions(int count) override;
  int SetParameterDouble(int parameter, double value) override;
  int SetMultiBurstSegmentMeasurementConditions(int segments, int* bursts, int* groups, double* deviations,
                                                double* powers) override;
  int SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount,
                                       double* sampleRate) override;
  int StartMeasurement(int measurements) override;

  int GetMeasuredPower2(double* power, int* validity) override;
  int GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) override;
  int GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency,
                                                int* validity) override;
  int GetMeasuredVectorError(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                             double* origin) override;
  int GetMeasuredVectorError2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                              double* origin, int* validity) override;
  int GetMeasuredVectorErrorMaximum(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                    double* origin) override;
  int GetMeasuredVectorErrorMaximum2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                     double* origin, int* validity) override;
  int GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) override;
  int GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) override;
  int GetMeasuredIQVector(double* i, double* q, int count, int* validity) override;

  static constexpr int kMaxIqSamples = 5000;
  static constexpr double kIqSampleRate = 13e6 / 12.0;

 private:
  bool Edge() const { return mode_ == 32; }
  // The cached mode's table commands again (after an identity change).
  int ReestablishMode();
  // The EDGE multi-burst rule (mode 32).
  int EdgeMultiBurst(double* powers, int* integrities, int count, bool convert);

  // The EDGE measurements' own settings: one cache per instrument setting.
  enum Timed { kEmac, kEtxp, kEdp, kPcal, kTimedCount };
  std::array<double, kTimedCount> edgeTimeouts_{};
  int emacCount_ = -1, etxpCount_ = -1, edpBursts_ = 0;
  double expected_ = -DBL_MAX;  // one expected power for all bands
  double iqDelay_ = -DBL_MAX, pcalThreshold_ = -DBL_MAX;
  int iqCount_ = 0;  // the configured IQ sample count
  int iqCountSent_ = -1;
  bool pcalSetUp_ = false;
  std::string segmentBursts_, segmentGroups_, segmentDeviations_, segmentPowers_;
};

}  // namespace cellprobe2
