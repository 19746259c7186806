// CAg8960x: the Agilent 8960 test set with its GSM test application, in
// polled mode (every wait is an "*OPC?", no service requests). What the
// models of the family differ in only by strings and ranges lives in the
// tables of ag8960.cpp; what all Agilent models share is written here once.
#pragma once

#include <array>
#include <cfloat>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "agilent_functions.h"
#include "model_tester.h"

namespace cellprobe2 {

class CAg8960x : public CModelTester {
 public:
  // The commands of an instrument mode; trigger set -1 keeps the selected one.
  struct TModeRow {
    int mode;
    std::initializer_list<const char*> commands;
    int triggerSet;
  };

  CAg8960x();
  ~CAg8960x() override;

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  void InvalidateCachedState() override;

  // Cell and call.
  int SetNetworkParameters(int band, int mcc, int mnc, int ncc, int lac) override;
  int SetInstrumentMode(int mode) override;
  int SetTrafficChannel(int arfcn, int timeslot) override;
  int SetUplinkPowerLevel(int level) override;
  int SetUplinkTimingAdvance(int value) override;
  int SetDownlinkPowerLevel(double level) override;
  int SetExpectedPowerLevel(double power) override;
  int SetFrequencyReference(int source, double frequency) override;
  int SetLoopbackMode(int mode, int speechSource) override;
  int ConnectionStatus(int* status) override;
  int ReleaseConnection() override;
  int GetMsIdentity(char* imei, int* imeiLength, char* imsi, int* imsiLength) override;
  int GetMsRxLevelAndQuality(int* level, int* quality) override;
  int SetBroadcastPowerLevelAndChannel(double level, int channel) override;
  int SetTrainingSequenceCode(int code) override;
  int SetupConnection(int type) override;
  int HandOver(int band, double level, int transmitLevel, int arfcn, int timeslot) override;
  int SetUnmodulatedPowerMeasurementCondition(double frequency) override;
  int SetContinuousModulatedDownlink(int state, int channel, double level) override;
  int SetNeighbourCellAllocation(int cell, int arfcn) override;
  int SetParameterInteger(int parameter, int value) override;
  int SetParameterDouble(int parameter, double value) override;
  int SetTrigger(int source, double level) override;
  int InstrumentCalibration(TCalibrationTime* time, int force) override;
  int ClearCalibrationFactorTable() override;
  int SetAFSignalOutput(double frequency, double level, int output) override;
  int SetAFRelativeLevel(double level) override;
  int SetWaveform(int waveform) override;

  // Model extras.
  int SetExpectedPowerClassLevel(int level);
  virtual int SetFrequencyToMeasure(double frequency);
  // Evaluates the loss tables: one table into the instrument when both
  // directions agree and 20 points or fewer describe them, else per-channel
  // correction. 0 on success.
  int SetCableLossFactorsInInstrument();

  // Measurement set-up, start and wait.
  int SetModulationMeasurementConditions(int count) override;
  int SetPowerMeasurementConditions(int count) override;
  int SetBerMeasurementConditions(double level, int frames, int classIbBits, int classIIBits) override;
  int SetModulationSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) override;
  int SetSwitchingSpectrumMeasurementConditions(int count, double* offsets, int offsetCount) override;
  int SetPowerVersusTimeMeasurementConditions(int count, int statistic, double* times, int points) override;
  int SetMultiBurstMeasurementConditions(int bursts, double deviation) override;
  int SetGprsParameters(int testMode, int codingScheme) override;
  int SetGeneratorFrequency(double frequency) override;
  int StartMeasurement(int measurements) override;
  int WaitForMeasurementComplete(int measurements) override;

  // Results.
  int GetMeasuredPower2(double* power, int* validity) override;
  int GetMeasuredPhaseAndFrequencyError2(double* rms, double* peak, double* frequency, int* validity) override;
  int GetMeasuredPhaseAndFrequencyMaximumError2(double* rms, double* peak, double* frequency,
                                                int* validity) override;
  int GetMeasuredAFLevel2(double* level, int* validity) override;
  int GetMeasuredBitErrorRate2(double* classIb, double* classII, double* crc, double* fe, int* validity) override;
  int GetMeasuredFastBitErrorRate2(double* result, int* validity) override;
  int GetMeasuredModulationSpectrum2(double* reference, double* results, int length, int* validity) override;
  int GetMeasuredSwitchingSpectrum2(double* results, int length, int* validity) override;
  int GetMeasuredUnmodulatedPower(double* power, int* validity) override;
  int GetMeasuredPowerVersusTime2(double* powers, int points, unsigned char* mask, double* power,
                                  int* validity) override;
  int GetMeasuredMultiBurstPower(double* powers, int* integrities, int count) override;
  int GetMeasuredMultiBurstPower2(double* powers, int* validities, int count) override;

  // For the tests: the time-out the next WaitForMeasurementComplete waits.
  uint32_t CompletionWaitMs() const;
  int BandIndex() const { return bandIndex_; }

 protected:
  static constexpr int kBands = 5;

  // What the family's applications say differently in the shared bodies;
  // the constructor of a model sets its own.
  struct TModelForms {
    std::span<const TModeRow> modes;
    const char* channel = "CALL:TCH:%s:SEQ %d";  // band name, ARFCN
    bool channelNeedsBand = true;  // else a channel without a band is refused as invalid
    const char* timeslot = "CALL:TCH:TSL:SEQ %d";
    const char* measureFrequency = "RFAN:MAN:FREQ %lf";
    bool residualBerTypes = false;  // loop 42 counts "RESTYPEIB" and "RESTYPEII"
    int burstLimit = 1000;          // of SetMultiBurstMeasurementConditions; 0: none
    // Mode 35's power set-up failing: reported as a bus failure of
    // SetInstrumentMode (else code 3 with its result).
    bool modeFailureAsBusError = false;
    const char* band = "CALL:BAND %s";
    const char* downlink = "CALL:POW:AMPL %lf";
    const char* downlinkOff = "CALL:POW:AMPL -127.0";
    const char* expectedPower = "RFAN:EXP:POW %lf";
    const char* modulationCount = "SET:ORFS:MOD:COUN:SNUM %d";
    const char* switchingCount = "SET:ORFS:SWIT:COUN:SNUM %d";
    const char* className = "Ag8960x";  // of the destructor's exception report
  };
  TModelForms forms_;

  // The time-out rule of a start: the larger of the candidate and the base
  // time-out, sent as `format` and cached unless the instrument holds it.
  int ApplyTimeout(const char* format, double candidate, double& cached);
  // SetRFAnalyzerFrequency of the models that have it.
  int AnalyzerFrequency(double frequency);
  static constexpr double kDownlinkOff = -127.0;

  // Sends the formatted command (C locale); a bus failure is reported with
  // the method's bus-error message (5).
  int Command(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A query with its answer room; a bus failure reported as by Command.
  int Query(const char* method, const char* command, std::string* answer, int room = 100);
  // "*OPC?" answered exactly "1\n"; waitMs beyond the connection's time-out
  // lengthens the wait for this one query.
  int OperationComplete(const char* method, const char* busFormat, uint32_t waitMs = 0, bool inspect = true);
  bool Same(int cached, int value) const { return StateTracking() && cached == value; }
  bool Same(double cached, double value) const;
  int DownlinkOff(const char* method);
  int SpectrumConditions(bool modulation, int count, double* offsets, int offsetCount);
  // The per-channel loss pair (downlink, uplink) unless one table is in the
  // instrument: 0 nothing sent, 1000 sent, else the failure's code.
  int ApplyChannelLoss(const char* method, double uplinkHz, double downlinkHz,
                       const char* pairFormat = "SYST:CORR:SFR %.2fHZ,%.2fHZ");
  // One "FETC" answer: integrity field (0: none) and value fields.
  struct TFetchField {
    int field;
    double* out;
  };
  // indexForm: "Invalid value found for index %d ..."; else `plainText`
  // (a format of the answer alone) or "Invalid value found in ...".
  int FetchOne(const char* method, const char* query, int room, int integrityField, int* validity,
               std::initializer_list<TFetchField> values, bool indexForm, const char* plainText = nullptr);
  // The multi-burst rule: ranges of 100 bursts, integrities (converted for
  // the form with validities) ahead of the powers.
  int MultiBurst(double* powers, int* integrities, int count, bool convert, bool reportBadPowers);
  // One query per value after the integrity query (asked only for a
  // validity); the plain invalid-value message.
  int FetchEach(const char* method, const char* integrityQuery, int* validity,
                std::initializer_list<std::pair<double*, const char*>> values);

  int bandCode_ = -1, bandIndex_ = -1;
  int ncc_ = -1, mnc_ = -1, mcc_ = -1, lac_ = -1;
  std::array<int, kBands> channel_{}, sentLevel_{}, requestedLevel_{}, broadcast_{};
  std::array<double, kBands> expectedPower_{};
  int timeslot_ = -1, timingAdvance_ = -1, mode_ = -1, triggerSet_ = -1;
  std::array<int, 2> trigger_{};
  std::array<int, 17> neighbour_{};  // ARFCN by neighbour cell number (1 to 16)
  int loopback_ = -1, speech_ = -1, display_ = -1, pvtLimit_ = -1, tsc_ = -1, connectionType_ = -1;
  double cellLevel_ = -DBL_MAX, rememberedLevel_ = -DBL_MAX, measureFrequency_ = -DBL_MAX;
  double afRelative_ = -DBL_MAX;
  double lastUplinkHz_ = -DBL_MAX, lastDownlinkHz_ = -DBL_MAX;
  bool cellPowerOn_ = false, forceTransmitLevel_ = false, audioRunning_ = false;
  TStartCounts counts_;
  int classIb_ = -1, classII_ = -1, fastBer_ = -1;  // as sent
  int modulationCapacity_ = 0, statistic_ = -1, bursts_ = -1, codingScheme_ = -1, gprsTestMode_ = -1;
  double burstDeviation_ = -DBL_MAX, generatorFrequency_ = -DBL_MAX;
  std::string modulationOffsets_, switchingOffsets_;
  bool modulationListCleared_ = false, switchingListCleared_ = false;
  std::array<double, static_cast<int>(TimedMeasurement::Count)> timeouts_{};
  double lastStartWait_ = 0.0;  // the largest measurement time-out the last start applied
  std::array<int, kGeneratorChannels> afOutput_{};
};

}  // namespace cellprobe2
