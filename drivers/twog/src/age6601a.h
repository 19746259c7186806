// CAgE6601A: the Agilent E6601A wireless communications test set with its
// GSM calibration application (GCAL). It keeps the 8960 model's settings
// and many of its operations; its own are the transmitter (TRAN) and RF
// generator (RFG) commands, the PMOD measurement set, the RF channel IQ
// capture read in pieces, and the operations it does not support.
#pragma once

#include <array>
#include <cfloat>
#include <string>
#include <vector>

#include "ag8960.h"

namespace cellprobe2 {

class CAgE6601A : public CAg8960x {
 public:
  CAgE6601A();

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  void InvalidateCachedState() override;

  int SetFrequencyToMeasure(double frequency) override;
  int SetUnmodulatedPowerMeasurementCondition(double frequency) override;
  int SetParameterInteger(int parameter, int value) override;
  int SetParameterDouble(int parameter, double value) override;
  int SetTrigger(int source, double level) override;
  int SetFrequencyReference(int source, double frequency) override;
  int SetRFAnalyzerFrequency(double frequency) override;

  int SetModulationMeasurementConditions(int count) override;
  int SetPowerMeasurementConditions(int count) override;
  int SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int points) override;
  int SetModulationSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) override;
  int SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) override;
  int SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount,
                                       double* sampleRate) override;
  int StartMeasurement(int measurements) override;

  // Results.
  int GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) override;
  int GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) override;
  int GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency,
                                                int* validity) override;
  int GetMeasuredPower2(double* power, int* validity) override;
  int GetMeasuredUnmodulatedPower(double* power, int* validity) override;
  int GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) override;
  int GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                  int* validity) override;
  int GetMeasuredIQVector(double* i, double* q, int count, int* validity) override;

  // What the instrument does not do: reported, nothing sent.
  int GetMeasuredBitErrorRate(double* classIb, double* classII, double* crc, double* fe) override;
  int GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) override;
  int GetMeasuredFastBitErrorRate(double* result) override;
  int GetMeasuredFastBitErrorRate2(double* result, int* validity) override;
  int GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) override;
  int GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) override;
  int GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) override;
  int HandOver(int band, double level, int transmitLevel, int arfcn, int timeslot) override;
  int SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) override;
  int GetMeasuredAFLevel(double* level) override;
  int GetMeasuredAFLevel2(double* level, int* validity) override;
  int ConnectionStatus(int* status) override;
  int ReleaseConnection() override;

  static constexpr int kMaxIqSamples = 5000;
  static constexpr double kIqSampleRate = 1280000.0;
  static constexpr int kIqPiece = 6000;  // bytes one read of the IQ text may bring

  const std::vector<double>& PvtPoints() const { return pvtPoints_; }

 private:
  // One value of a fetch answer by the value rule; `index` the field
  // reported for it.
  int FetchFields(const char* method, const char* query, int room, int integrityField, int* validity,
                  std::initializer_list<std::pair<int, double*>> values, bool plainIntegrity);

  int pmodCount_ = -1;  // "SET:PMOD:COUN:SNUM": one instrument setting for every caller
  std::array<double, 2> pmodTimeouts_{};  // "SET:PMOD:TIM:STIM", "SET:RFCH:TIM"
  std::array<double, 23> modulationOffsetList_{};
  std::array<double, 9> switchingOffsetList_{};
  std::vector<double> pvtPoints_;
  double frequency_ = -DBL_MAX;  // the analyzer's, as last sent
  int iqCount_ = 0, iqCountSent_ = -1;
  double iqDelay_ = -DBL_MAX;
  bool fallingEdgeSent_ = false;
};

}  // namespace cellprobe2
