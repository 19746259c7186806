// CRsCmu200v30 and CRsCmu200: the Rohde & Schwarz CMU200, one GPIB device
// whose functions (base system, RF, audio, a signalling and a non-signalling
// function per GSM band) are reached through secondary addresses: every
// command goes out as "<address>;<command>". CRsCmu200v30 drives the tester
// without call processing; CRsCmu200 adds the calls.
//
// Polled mode only: "*SRE 0", no notify callback, no status thread; the end
// of an operation is an "*OPC?" on the base address. Most of the state cache
// is kept per secondary address.
#pragma once

#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base_tester.h"

namespace cellprobe2 {

namespace cmu200 {

constexpr int kAddresses = 13;
constexpr int kUnknown = INT_MIN + 1;  // an integer cache without value
constexpr int kMaxOffsets = 32;
constexpr int kMaxPvtPoints = 32;
constexpr double kNoValue = -999999.0;

// The validity of field n (from 1) of a result answer: -1 when no status
// word is found; words of a field anywhere in it, the last match wins.
int ClassifyStatusText(const char* answer, int n);
// A bit position on the quarter-bit grid: 1 on a grid point (upper), 2
// between two (upper and lower), 0 never (a fraction above 0.75 goes to the
// next whole bit).
int CalculateQuarterBit(double position, double* upper, double* lower);
// The IEEE-754 single whose least significant byte is b0.
double FloatFromBytes(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3);
// The interpolated power at a position between two grid samples.
double InterpolatePvt(double position, double upper, double lower, double s0, double s1);
// The signalling address of a band code (20..24), -1 for another.
int SignallingAddress(int band);
// The expected power (dBm) of a PCL on a band; false for a band without one.
bool PowerClassLevelDbm(int band, int pcl, double* dbm);

}  // namespace cmu200

class CRsCmu200v30 : public CBaseGsmMobileTester {
 public:
  CRsCmu200v30();
  ~CRsCmu200v30() override;

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int VerifyFirmwareVersion(int* result, char* installed, char* reference) override;
  int SetInstrumentMode(int mode) override;
  int SetParameterInteger(int id, int value) override;
  int SetParameterDouble(int id, double value) override;
  int ConnectionStatus(int* status) override;
  int ReleaseConnection() override;
  int SetupConnection(int type) override;
  int Send(const char* command) override;
  int SendReceive(const char* command, char* answer, int* length) override;
  void InvalidateCachedState() override;
  int InstrumentCalibration(TCalibrationTime* time, int force) override;

  // The transport.
  int SendToSecondaryAddress(int address, const std::string& command);
  int SendReceiveToSecondaryAddress(int address, const std::string& command, char* answer, int* length);
  virtual int SetupSignallingSystem(int address);
  int SetupNonSignallingSystem(int address);
  virtual int SetInstrumentAddress(int mode, int band);

  // Cell, call, generator and loss correction.
  int SetWaveform(int waveform) override;
  int SetAmplitude(double amplitude) override;
  int GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) override;
  int GetMsRxLevelAndQuality(int* level, int* quality) override;
  int ClearCalibrationFactorTable() override;
  int HandOver(int band, double level, int pcl, int arfcn, int timeslot) override;
  int SetBroadcastPowerLevelAndChannel(double level, int channel) override;
  int SetContinuousModulatedDownlink(int state, int channel, double level) override;
  int SetDownlinkPowerLevel2(int a, int b) override;
  int SetDownlinkPowerLevel(double level) override;
  int SetExpectedPowerLevel(double power) override;
  int SetFrequencyReference(int source, double frequency) override;
  int SetGeneratorFrequency(double frequency) override;
  int SetGprsParameters(int testMode, int codingScheme) override;
  int SetLoopbackMode(int mode, int bits) override;
  int SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) override;
  int SetNeighbourCellAllocation(int cell, int arfcn) override;
  int SetRFAnalyzerFrequency(double frequency) override;
  int SetTrafficChannel(int arfcn, int timeslot) override;
  int SetTrainingSequenceCode(int code) override;
  int SetUnmodulatedPowerMeasurementCondition(double frequency) override;
  int SetUplinkPowerLevel(int pcl) override;
  int SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) override;
  int SetUplinkTimingAdvance(int ta) override;
  int SetAFSignalOutput(double frequency, double level, int output) override;
  int SetAFRelativeLevel(double level) override;
  int SetExpectedPowerClassLevel(int pcl);
  int SetCableLossFactorsInInstrument();

  // Measurements.
  int StartMeasurement(int bits) override;
  int WaitForMeasurementComplete(int bits) override;
  int SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) override;
  int SetIQVectorMeasurementConditions(double delay, double time, int* length, double* rate) override;
  int SetModulationMeasurementConditions(int count) override;
  int SetModulationSpectrumMeasurementConditions(int count, double* offsets, int length) override;
  int SetMultiBurstMeasurementConditions(int frames, double deviation) override;
  int SetPowerMeasurementConditions(int count) override;
  int SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* positions, int n) override;
  int SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int length) override;
  int SetTrigger(int mode, double level) override;
  int SetPhaseErrorVersusTimeMeasurementConditions(intptr_t, intptr_t, intptr_t, intptr_t) override;
  int SetRfAnalyzerAttenuation(int mode, int address);

  // Results.
  int GetMeasuredPower(double* power) override;
  int GetMeasuredPower2(double* power, int* validity) override;
  int GetMeasuredUnmodulatedPower(double* power, int* validity) override;
  int GetMeasuredMultiBurstPower(double* powers, int* validities, int count) override;
  int GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) override;
  int GetMeasuredPowerVersusTime(double* powers, int points, unsigned char* mask, double* power) override;
  int GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                  int* validity) override;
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
  int GetMeasuredBitErrorRate(double* classIb, double* classII, double* crc, double* fe) override;
  int GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) override;
  int GetMeasuredFastBitErrorRate(double* result) override;
  int GetMeasuredFastBitErrorRate2(double* result, int* validity) override;
  int GetMeasuredAFLevel(double* level) override;
  int GetMeasuredAFLevel2(double* level, int* validity) override;
  int GetMeasuredIQVector(double* i, double* q, int count, int* validity) override;

  // For the tests.
  int CurrentAddress() const { return address_; }
  int InstrumentState() const { return state_; }
  bool AddressPresent(int address) const { return at(address).present; }
  bool AddressActive(int address) const { return at(address).active; }
  bool OneTableInInstrument(int address) const { return at(address).oneTable; }
  bool TablesEvaluated(int address) const { return at(address).tablesEvaluated; }
  bool Connected() const { return connected_; }

 protected:
  struct TPvtPoint {
    double position = -DBL_MAX, upper = -DBL_MAX, lower = -DBL_MAX;
    int count = 0;
  };
  struct TModulationCache {
    int modCount = cmu200::kUnknown, powerCount = cmu200::kUnknown;
    int modSpecCount = cmu200::kUnknown, swSpecCount = cmu200::kUnknown;
    std::vector<double> modSpecOffsets, swSpecOffsets;
    bool modSpecKnown = false, swSpecKnown = false;
    std::string pvtCommand;
  };
  struct TAddress {
    bool present = false, active = false, setUp = false;
    int connectionType = -1;
    std::array<int, 2> uplinkLevel{cmu200::kUnknown, cmu200::kUnknown};  // unconnected, connected
    int timingAdvance = cmu200::kUnknown, trafficChannel = cmu200::kUnknown, timeslot = cmu200::kUnknown;
    int analyzerChannel = cmu200::kUnknown, bcchChannel = cmu200::kUnknown;
    double bcchLevel = -DBL_MAX, downlinkLevel = -DBL_MAX, unusedLevel = -DBL_MAX;
    int ncc = cmu200::kUnknown, mnc = cmu200::kUnknown, mcc = cmu200::kUnknown, lac = cmu200::kUnknown;
    std::array<int, 16> neighbours{};
    double expectedPower = -DBL_MAX;
    double lastOutputLossHz = -DBL_MAX, lastInputLossHz = -DBL_MAX;
    bool tablesEvaluated = true, oneTable = true;
    std::array<TModulationCache, 2> byModulation;
    int multiBurstFrames = cmu200::kUnknown;
    int triggerMode = -1, triggerSlope = -1;
    double triggerLevel = -DBL_MAX;
    int savedTriggerMode = -1;
    double savedTriggerLevel = -DBL_MAX;
    int attenuation = -1;
    double iqDelay = -DBL_MAX, iqRate = -DBL_MAX;
    int iqLength = cmu200::kUnknown;
  };

  TAddress& at(int address) { return addresses_[static_cast<size_t>(address < 0 || address >= cmu200::kAddresses ? 0 : address)]; }
  const TAddress& at(int address) const {
    return addresses_[static_cast<size_t>(address < 0 || address >= cmu200::kAddresses ? 0 : address)];
  }
  TAddress& current() { return at(address_); }
  TModulationCache& modulationCache() { return current().byModulation[static_cast<size_t>(modulation_)]; }

  // Sends the formatted command to an address (-1: the current one); a bus
  // failure reported with busText (one %d) and returned as 5.
  int To(int address, const char* busText, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // A query to an address (-1: the current one) into answer (the bytes as
  // they came, cut at room - 1).
  int AskTo(int address, const char* busText, const std::string& command, std::string* answer, int room);
  // "*OPC?" on address 0 answered "1\n"; a wait beyond the connection's
  // time-out lengthens it for that one query.
  int CheckOperationComplete(const char* method, uint32_t waitMs = 0);
  bool Changed(int cached, int value) const { return !StateTracking() || cached != value; }
  bool Changed(double cached, double value) const;
  int StopActiveFunctions(const char* busText);
  // The uplink level to restore after a call came up (kUnknown: none).
  int RestoreUplinkLevel(const char* method, const char* nestedText);
  int LossCorrection(double downlinkHz, double uplinkHz, const char* evalText, const char* busText);
  int SpectrumConditions(bool modulation, int count, double* offsets, int length);
  // A result field; a missing one remembered with its index.
  double Field(const std::string& answer, int n, bool absolute, int* missingIndex);
  int Missing(const char* method, int missingIndex, int* validity, const std::string& answer);

  int address_ = 0, state_ = -1, modulation_ = 0, band_ = -1;
  std::string suffix_;
  bool connected_ = false;
  std::array<TAddress, cmu200::kAddresses> addresses_;
  bool optionsRead_ = false, audioOption_ = false;
  int summaryEnable_ = -1;
  int instrumentMode_ = -1;  // the mode last applied
  // Object-wide settings.
  int gprsTestMode_ = cmu200::kUnknown, codingScheme_ = cmu200::kUnknown, loopback_ = cmu200::kUnknown;
  int bits_ = cmu200::kUnknown, tsc_ = cmu200::kUnknown, refSource_ = cmu200::kUnknown, display_ = cmu200::kUnknown;
  double analyzerHz_ = -DBL_MAX, generatorHz_ = -DBL_MAX, refHz_ = -DBL_MAX, afRelative_ = -DBL_MAX;
  int afOn_ = cmu200::kUnknown;
  int pvtStatistic_ = 8;
  bool iqSetUp_ = false;
  std::array<TPvtPoint, cmu200::kMaxPvtPoints> pvt_{};
  int pvtPoints_ = 0, pvtTotal_ = 0;
};

class CRsCmu200 : public CRsCmu200v30 {
 public:
  int ConnectionStatus(int* status) override;
  int SetupConnection(int type) override;
  int SetupSignallingSystem(int address) override;
  int SetInstrumentAddress(int mode, int band) override;
};

}  // namespace cellprobe2
