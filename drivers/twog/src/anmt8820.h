// CAnMt8820a: the Anritsu MT8815A/B and MT8820A/B radio communication
// analysers with their GSM/GPRS/EGPRS software, driven with the instrument's
// native commands (mnemonic, a blank, comma-separated parameters; ';' between
// units). Polled mode: "*SRE 0", no notify callback, waits by "*OPC?" and by
// polling "SWP?" on the platform clock.
//
// A query that runs into the bus server's time-out counts as answered (the
// answer is what arrived, often nothing); an empty answer to a result query
// is a missing result.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base_tester.h"

namespace cellprobe2 {

// The pure pieces of the model.
namespace mt8820 {

constexpr double kNoValue = -999999.0;
constexpr int kIqRate = 1625000;
constexpr int kIqMaxSamples = 7999;
constexpr int kOffsets = 25;
constexpr int kTimePoints = 12;

// "MSTAT?" (or a status answer's first value) as the interface's validity.
int StatusToValidity(int status);
// The n-th 4-byte little-endian IEEE-754 single of a block (the four bytes
// ending at byte 4 x n); -999999 for n below 1 or past the block's end.
double FloatFromBytes(std::string_view block, int n);
// The loss band of an analyser frequency: 1, 2, 3 or -1 between and outside.
int LossBand(double hz);
// The expected power in dBm of a power control level on a network type.
double PowerClassLevelDbm(int networkType, int level);

struct TLossPoint {
  double frequency;
  double loss;
};
// Drops the points that add nothing: a first point with the loss of the
// second, an inner point with the loss of both neighbours (the point after
// the last is a zero-loss point), and a last point with the loss of the one
// before. Works on the list given; tables of fewer than three points stay.
std::vector<TLossPoint> CompactLosses(const std::vector<TLossPoint>& points);
// Both tables in ascending frequency; a frequency in both comes twice, the
// uplink point first.
std::vector<TLossPoint> MergeLosses(const std::vector<TLossPoint>& uplink, const std::vector<TLossPoint>& downlink);

}  // namespace mt8820

class CAnMt8820a : public CBaseGsmMobileTester {
 public:
  CAnMt8820a();
  ~CAnMt8820a() override;

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  void InvalidateCachedState() override;
  int SendReceive(const char* command, char* answer, int* length) override;

  // Modes, cell, network and call.
  int SetInstrumentMode(int mode) override;
  int SetNetworkParameters(int network, int mcc, int mnc, int ncc, int lac) override;
  int SetNeighbourCellAllocation(int cell, int arfcn) override;
  int SetGprsParameters(int testMode, int codingScheme) override;
  int SetupConnection(int type) override;
  int ConnectionStatus(int* status) override;
  int ReleaseConnection() override;
  int GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) override;
  int GetMsRxLevelAndQuality(int* level, int* quality) override;
  int HandOver(int network, double level, int transmitLevel, int arfcn, int timeslot) override;
  int SetLoopbackMode(int mode, int pattern) override;
  int SetParameterInteger(int parameter, int value) override;
  int SetTrigger(int mode, double level) override;
  int SetTrainingSequenceCode(int code) override;
  int SetUplinkTimingAdvance(int value) override;
  int VerifyFirmwareVersion(int* result, char* installed, char* reference) override;
  int InstrumentCalibration(TCalibrationTime* time, int force) override;

  // RF levels, channels, loss correction, audio.
  int SetDownlinkPowerLevel(double level) override;
  int SetBroadcastPowerLevelAndChannel(double level, int channel) override;
  int SetContinuousModulatedDownlink(int state, int channel, double level) override;
  int SetExpectedPowerLevel(double power) override;
  virtual int SetExpectedPowerClassLevel(int level);
  int SetUplinkPowerLevel(int level) override;
  int SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) override;
  int SetTrafficChannel(int arfcn, int timeslot) override;
  int SetRFAnalyzerFrequency(double frequency) override;
  int SetGeneratorFrequency(double frequency) override;
  int SetUnmodulatedPowerMeasurementCondition(double frequency) override;
  int SetFrequencyReference(int source, double frequency) override;
  int ClearCalibrationFactorTable() override;
  int SetAFSignalOutput(double frequency, double level, int state) override;
  int SetAFRelativeLevel(double level) override;
  int SetAmplitude(double amplitude) override;
  int SetWaveform(int waveform) override;
  // Evaluates the loss tables into the instrument's table or per-channel
  // loss; 0 or the reported code.
  int SetCableLossFactorsInInstrument();

  // Measurement set-up, start and wait.
  int SetModulationMeasurementConditions(int count) override;
  int SetModulationSpectrumMeasurementConditions(int count, double* offsets, int length) override;
  int SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int length) override;
  int SetPowerMeasurementConditions(int count) override;
  int SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int length) override;
  int SetMultiBurstMeasurementConditions(int bursts, double deviation) override;
  int SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) override;
  int SetIQVectorMeasurementConditions(double delay, double length, int* samples, double* rate) override;
  int SetPhaseErrorVersusTimeMeasurementConditions(intptr_t, intptr_t, intptr_t, intptr_t) override;
  int StartMeasurement(int set) override;
  int WaitForMeasurementComplete(int set) override;
  int SetPowerVersusTimeMaskPowerLevel(int level);

  // Results.
  int GetMeasuredPower(double* power) override;
  int GetMeasuredPower2(double* power, int* validity) override;
  int GetMeasuredUnmodulatedPower(double* power, int* validity) override;
  int GetMeasuredPhaseAndFrequencyError(double* rms, double* peak, double* frequency) override;
  int GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) override;
  int GetMeasuredPhaseAndFrequencyMaximumError(double* rms, double* peak, double* frequency) override;
  int GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency, int* validity) override;
  int GetMeasuredVectorError(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                             double* origin) override;
  int GetMeasuredVectorError2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                              double* origin, int* validity) override;
  int GetMeasuredVectorErrorMaximum(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                    double* origin) override;
  int GetMeasuredVectorErrorMaximum2(double* rms, double* peak, double* phase, double* magnitude, double* evm95,
                                     double* origin, int* validity) override;
  int GetMeasuredModulationSpectrum(double* reference, double* results, int length) override;
  int GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) override;
  int GetMeasuredSwitchingSpectrum(double* results, int length) override;
  int GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) override;
  int GetMeasuredPowerVersusTime(double* powers, int points, unsigned char* mask, double* power) override;
  int GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                  int* validity) override;
  int GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) override;
  int GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) override;
  int GetMeasuredBitErrorRate(double* classIb, double* classII, double* crc, double* fe) override;
  int GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) override;
  int GetMeasuredFastBitErrorRate(double* result) override;
  int GetMeasuredFastBitErrorRate2(double* result, int* validity) override;
  int GetMeasuredAFLevel(double* level) override;
  int GetMeasuredAFLevel2(double* level, int* validity) override;
  int GetMeasuredIQVector(double* first, double* second, int count, int* validity) override;
  int ReportMeasurementError(const char* method);

  // For the tests.
  double TransmitterWait() const { return txWait_; }
  double ReceiverWait() const { return rxWait_; }
  double MultiBurstWait() const { return mbWait_; }
  double IqWait() const { return iqWait_; }
  int IqSamples() const { return iqSamples_; }
  bool MeasurementErrorFlag() const { return measurementError_; }
  int OperatingMode() const { return operatingMode_; }

 private:
  int Command(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A query: 0, or the bus result reported with the method's text.
  int Ask(const char* method, const char* command, std::string* answer, int room = 100,
          const char* busText = "Bus server error %d has occured in method %s.");
  // "*OPC?" answered "1\n"; waitMs beyond the connection's time-out lengthens
  // the wait for that one query.
  int OperationComplete(const char* method, uint32_t waitMs = 0);
  // A result query: the value, -999999 (and the error flag) when missing.
  int Result(const char* method, const char* command, double* value, int room = 100, bool absolute = false);
  int Ending(const char* method, int* validity, bool registerEnding);
  int QueryOperatingMode(const char* method);
  bool Same(int cached, int value) const { return StateTracking() && cached == value; }
  bool Same(double cached, double value) const;
  int SendModeCommand(const char* method, const char* command, int* cache, int value, bool ifNeeded);
  int OffsetList(bool modulation, int count, double* offsets, int length);
  int SpectrumRule(bool modulation, double* results, int length);
  int LevelRestore(const char* method);
  int TableLossPoints(int direction, std::vector<mt8820::TLossPoint>* points, bool* overflow);

  // Cell, call and mode.
  double downlinkLevel_ = -DBL_MAX, expectedLevel_ = -DBL_MAX, berLevel_ = -DBL_MAX, uplinkHz_ = -DBL_MAX;
  int network_ = -1, mode_ = -1, triggerMode_ = -1, loopbackOn_ = -1;
  int broadcastChannel_ = 0, msPower_ = 0, timingAdvance_ = 0, ncc_ = 0, bcc_ = 0, lac_ = 0, mcc_ = 0, mnc_ = 0;
  int channel_ = 0, timeslot_ = 0;
  std::array<int, 16> neighbours_{};
  int lastUplinkLevel_ = 0;
  int operatingMode_ = 0, measurementObject_ = 0, signalPattern_ = 0;
  bool levelOn_ = false, blerOffSent_ = false;
  int codingScheme_ = -1, testMode_ = -1, loopbackType_ = -1, testPattern_ = -1, display_ = -1, tsc_ = -1;
  int refSource_ = -1;
  double refFrequency_ = -DBL_MAX, generatorHz_ = -DBL_MAX, lastDownlinkLossHz_ = -DBL_MAX,
         lastUplinkLossHz_ = -DBL_MAX;
  int afState_ = -1;
  double afRelative_ = -DBL_MAX;

  // Measurements.
  bool measurementError_ = false;
  int modCount_ = 0, orfsmdCount_ = 0, orfsswCount_ = 0, powerCount_ = 0, pvtCount_ = 0, multiBursts_ = 0;
  int classIbSamples_ = 0, classIISamples_ = 0, fastSamples_ = 0;
  std::array<double, mt8820::kOffsets> modOffsets_{}, swOffsets_{};
  std::array<double, mt8820::kTimePoints> timePoints_{};
  int lastMaskLevel_ = 0, pvtStatistic_ = 8;
  int iqSamples_ = 0;
  double iqDelay_ = -DBL_MAX, triggerLevel_ = -DBL_MAX;
  double mbWait_ = -DBL_MAX, txWait_ = -DBL_MAX, rxWait_ = -DBL_MAX, iqWait_ = -DBL_MAX;
  int lastSet_ = 0;
  bool iqSet_ = false;  // SetIQVectorMeasurementConditions has run
  // Within one result operation: a query went unanswered.
  bool missing_ = false;
  std::string missingAnswer_;
  // Measurement items: -1 unknown, 0 off, 1 on.
  int modOn_ = -1, orfsmdOn_ = -1, orfsswOn_ = -1, powerOn_ = -1, pvtOn_ = -1, berOn_ = -1, blerOn_ = -1,
      gprsBerOn_ = -1, audioOn_ = -1;
};

}  // namespace cellprobe2
