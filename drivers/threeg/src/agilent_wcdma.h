// The Agilent WCDMA testers of cellprobe3:
// - CAgE5515x: the E5515B/C test set in its WCDMA application (class 0), the
//   tester the WCDMA modules normally run on;
// - CAgE6601A: the E6601A in its non-signalling WCDMA calibration
//   application (class 4).
// Both speak SCPI. Every command goes through Send, every query straight to
// the bus (Query); every successful operation ends with CheckError, so an
// error the status thread found is the caller's next result (4).
//
// The E6601A shares most bodies with the E5515. Where the two differ only in
// command texts, refused operations, fetch queries and the firmware
// reference, the body reads the model's TAgilentTexts; where the algorithm
// itself differs, CAgE6601A has its own operation (agilent_e6601a.cpp).
//
// Caches: a double is unset at -DBL_MAX, an int at -1. With state tracking on
// a setter sends only when the request differs from its cache (levels and Hz
// by more than 0.01, times, spans and bandwidths by more than 0.00001, the
// generator frequency by more than 0.1 Hz, integers by inequality); a cache is
// written after its command succeeded.
#pragma once

#include <benchplat/threads.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "base_tester.h"

namespace cellprobe3 {

// The measurement bits of StartMeasurement and WaitForMeasurementComplete.
enum : int {
  kPower = 1,
  kModulation = 2,
  kAclr = 4,
  kOccupiedBandwidth = 8,
  kReceiver = 16,
  kEmissionMask = 32,
  kSlotPower = 64,
  kSpectrumSweep = 128,
  kInnerLoopPower = 256,
  kFilterPower = 512,
  kBroadBandPower = 1024,
  kSlotModulation = 2048,
};

// What the two models say differently in a shared body.
struct TAgilentTexts {
  const char* model;              // in messages: "E5515", "E6601A"
  const char* firmwareReference;  // VerifyFirmwareVersion's expected text
  double firmwareNumber;
  const char* downlinkOff;        // SetDownlinkPowerLevel2
  const char* downlinkOn;
  const char* downlinkLevel;      // SetDownlinkPowerLevel, "%lf"
  const char* uplinkTarget;       // SetUplinkPowerLevel, "%lf"
  const char* displayFast;        // SetParameterInteger (4, 0)
  const char* displayTrace;       // SetParameterInteger (4, 1)
  std::vector<const char*> timeoutItems;  // SetParameterDouble (0): "SET:%s:TIM %.1lfS"
  const char* slotTriggerDelay;   // SetParameterDouble (2), "%d"
  const char* slotInterval;       // SetParameterDouble (3), "%lf"
  const char* slotSteps;          // SetSlotPowerMeasurementConditions, "%d"
  const char* filterPowerFetch;   // GetMeasuredFilterPower
  const char* broadBandFetch;     // GetMeasuredBroadBandPower
  int powerValueSkip;             // characters after the first comma before the value
  const char* slotPowerFetch;     // GetMeasuredSlotPower with slot power started
  const char* maskVerdictFetch;   // GetMeasuredSpectrumEmissionMask
  const char* maskRangesFetch;
  const char* downlinkFrequency;  // SetChannel, "%lf" MHz
  bool uplinkByChannel;           // SetChannel tunes the analyser by UARFCN ("%d")
  const char* generatorFrequency; // SetGeneratorFrequency, "%lf" MHz
  const char* cwGeneratorQuery;   // SetExpectedPowerLevel in CW with the generator frequency unset
  const char* cwExpectedLevel;    // "%lf"
  const char* slotTriggerName;    // SetTrigger's slot-power trigger subsystem ("WDPA", "DPOW")
  bool triggerQualifier;          // SetTrigger (33) also switches the qualifier on
  bool thresholdRelative;         // SetTrigger's threshold is relative to the uplink target ("%lfDB")
  bool commChannelPower;          // bit 6 of the COMM register sets the channel-power event
};

class CAgE5515x : public CBase3gppMobileTester {
 public:
  CAgE5515x(const void* owner, ErrorMessageCallback callback);
  ~CAgE5515x() override;

  static std::unique_ptr<CBase3gppMobileTester> Create(const void* owner, ErrorMessageCallback callback);
  static const TAgilentTexts& Texts5515();

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int VerifyFirmwareVersion(int* result, char* installed, char* expected) override;
  int GetInstrumentPropertyParallelTest(int measurements, char* parallel) override;

  int GetMeasuredAdjacentChannelLeakagePower(int type, double* values, int count, int* validity) override;
  int GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) override;
  int GetMeasuredBitErrorRate3(double* ber, int* validity) override;
  int GetMeasuredBitErrorRate4(int* verdict, int* validity) override;
  int GetMeasuredFrequencyError(double* value, int* validity) override;
  int GetMeasuredInnerLoopPower(double* values, int count, char* pass) override;
  int GetMeasuredInnerLoopPower2(double* values, int count, int* validity) override;
  int GetMeasuredIQError(double* originOffset, double* imbalance, int* validity) override;
  int GetMeasuredOccupiedBandwidth(double* hz, double* upper, double* lower, int* validity) override;
  int GetMeasuredPhaseDiscontinuity(double* values, int count, int* validity) override;
  int GetMeasuredPower(double* channel, double* thermal, int* validity) override;
  int GetMeasuredFilterPower(double* value, int* validity) override;
  int GetMeasuredBroadBandPower(double* value, int* validity) override;
  int GetMeasuredSlotFrequencyError(double* values, int count, int* validity) override;
  int GetMeasuredSlotPower(double* values, int count, int* validity) override;
  int GetMeasuredSlotVectorError(double* values, int count, int* validity) override;
  int GetMeasuredSpectrumEmissionMask(char* pass, double* margins, int count, int* validity) override;
  int GetMeasuredVectorError(double* evm, double* peak, double* phase, double* magnitude, int* validity) override;
  int MarkerAmplitude(double* level, int* validity) override;
  int MarkerFrequency(double* hz, int* validity) override;

  int StartMeasurement(int measurements) override;
  int WaitForMeasurementComplete(int measurements) override;
  int ClearCalibrationFactorTable() override;
  int FindPeak(int excursion) override;
  int InstrumentCalibration(struct tm* record, bool force) override;
  int SetAverageCount(int count) override;
  int SetChannel(int downlink, int uplink) override;
  int SetChannelPowerMeasurementConditions(int ignored, int pairs) override;
  int SetDataPattern(int pattern) override;
  int SetDeltaFrequencyMarker(double hz) override;
  int SetDownlinkPowerLevel2(int state) override;
  int SetDownlinkPowerLevel(double dBm) override;
  int SetDownlinkScramblingCodes(int code, int ignored) override;
  int SetExpectedPowerLevel(double dBm) override;
  int SetFrequencyMarker2(int state) override;
  int SetFrequencyMarker(double hz) override;
  int SetFrequencyReference(int source, double ignored) override;
  int SetGeneratorFrequency(int generator, double hz) override;
  int SetInnerLoopPowerMeasurementConditions(int step) override;
  int SetInstrumentMode(int mode) override;
  int SetModulationMeasurementConditions(int mode) override;
  int SetParameterInteger(int type, int value) override;
  int SetParameterDouble(int type, double value) override;
  int SetPhysicalChannel2(int channel, int code, int symbolRate, int timing) override;
  int SetPhysicalChannel(int channel, double level, int state) override;
  int SetReceiverMeasurementConditions2(int count, double requirement) override;
  int SetReceiverMeasurementConditions(int ignored, int count) override;
  int SetSlotModulationMeasurementConditions(int slots, int pattern) override;
  int SetSlotPowerMeasurementConditions(int steps) override;
  int SetSpectrumCenterFrequency(double hz) override;
  int SetSpectrumMeasurementConditions(double span, double rbw, int detector) override;
  int SetSpectrumEmissionMaskLimits(double* limits, int count, int band) override;
  int SetSpuriousEmissionMeasurementConditions(double level, double ignored) override;
  int SetTransmissionPowerControl(int bits, int a, int b) override;
  int SetTrigger(int source, int slope, double threshold, double delay) override;
  int SetUplinkPowerLevel(double dBm) override;
  int SetUplinkScramblingCodes(int dpch, int prach) override;
  int SetBetaFactors(int c, int d) override;
  int SendReceive(const char* command, char* answer, int* length) override;
  void InvalidateCachedState() override;
  virtual int GetInnerLoopPowerTrace(double* values, int count, char* pass, int* validity);

  // Downloads the merged loss table into the instrument once after factors
  // were set, or leaves it to be applied per channel.
  int SetCableLossFactorsInInstrument();
  static int IntegrityToValidity(int integrity);

  // For tests: the loss-table state and the driver's own time-out.
  bool LossTableProcessed() const { return modelFlags_[0]; }
  bool LossTableHeld() const { return modelFlags_[1]; }
  int StartedMeasurements() const { return started_; }

 protected:
  // The running items of the "INIT:" lists.
  enum Item { kWcpFiltered, kWcpPlain, kWwq, kWacl, kWobw, kWber, kWsem, kWpd, kWdpa, kSmon, kWilp, kItems };
  // The measurement-ready events the status thread sets.
  enum ReadyEvent {
    kEvChannelPower, kEvAclr, kEvModulation, kEvOccupiedBandwidth, kEvReceiver, kEvEmissionMask,
    kEvSlotModulation, kEvSlotPower, kEvSpectrumMonitor, kEvInnerLoop, kEvFurther1, kEvFurther2, kEvents
  };

  CAgE5515x(const void* owner, ErrorMessageCallback callback, const TAgilentTexts& texts);

  // One command; the operation's bus message (5) when it fails.
  int Command(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // One query; the reply without anything past its terminator.
  int Ask(const char* method, const char* query, std::string* answer, int room = 100);
  // "*OPC?" must answer "1" and a line feed.
  int Opc(const char* method, int room = 100);
  int BusError(int result, const char* method);
  int Conversion(const char* method);
  bool Same(double cached, double value, double tolerance) const;
  bool SameInt(int cached, int value) const;
  // The loss handling after a tuning: processing the table once, then the
  // per-channel correction when the instrument does not hold it.
  int ProcessLossTable();
  int CorrectPerChannel(const char* method, double downlinkHz, double uplinkHz, bool withUplink, bool spaced);
  int Factor(double hz, int direction, double* loss);

  // Fetch helpers.
  int ReadIntegrity(const char* method, const std::string& reply, int* integrity);
  int ReadValue(const char* method, const std::string& text, double* value);
  int Judge(const char* method, int integrity, int* validity);
  int FetchWithIntegrity(const char* method, const char* integrityQuery, const char* valueQuery, double* value,
                         int* validity);
  int ReadTrace(const char* method, const std::string& fields, double* values, int count, int* validity, int skip = 0);
  int ReapplyPowerControl();
  int FetchPowerAfterComma(const char* method, const char* query, double* value, int* validity);
  int TraceFetch(const char* method, const char* integrityQuery, const char* traceQuery, double* values, int count,
                 int* validity, int skip, bool nullMessageCapital);

  void DecodeStatus(int event, int status) override;
  int StatusQuery(const char* query, int* value);
  void DrainErrorQueue();
  void ResetEvent(int index) { ready_[static_cast<size_t>(index)]->Reset(); }

  const TAgilentTexts& texts_;
  std::atomic<bool> stopping_{false};
  std::array<std::unique_ptr<plat::Event>, kEvents> ready_;

  // Instrument state the driver tracks.
  int started_ = 0;
  std::array<int, kItems> running_{};
  int display_ = 0;  // kept across Reset
  int aclrPairs_ = -1;
  int tpcBits_ = -1, tpcA_ = 0, tpcB_ = 0;
  struct TCaches {
    double generatorHz = -DBL_MAX, analyserHz = -DBL_MAX;
    double downlinkLevel = -DBL_MAX, uplinkTarget = -DBL_MAX;
    double expectedCwLevel = -DBL_MAX, powerFetchLevel = -DBL_MAX;
    double measurementTimeout = -DBL_MAX;
    double markerHz = -DBL_MAX, markerAmplitude = -DBL_MAX;
    double span = -DBL_MAX, rbw = -DBL_MAX;
    double triggerThreshold = -DBL_MAX, triggerDelay = -DBL_MAX;
    double slotTriggerDelay = -DBL_MAX, slotInterval = -DBL_MAX;
    double berRequirement = -DBL_MAX;
    int downlinkPower = -1, mode = -1;
    int marker = 0;  // 0 none, 1 normal, 2 delta
    int detector = -1, triggerSource = -1, qualifier = -1;
    int filter = -1, slotPattern = -1, betaAuto = -1, betaC = -1, betaD = -1;
    int downlinkCode = -1, dpchCode = -1, prachCode = -1;
    int dataPattern = -1, rmcType = -1, averageCount = -1;
    int berCount = -1, berConfidence = -1, slotSteps = -1, innerLoopSegment = -1;
  } cache_;
};

class CAgE6601A : public CAgE5515x {
 public:
  CAgE6601A(const void* owner, ErrorMessageCallback callback);
  static std::unique_ptr<CBase3gppMobileTester> Create(const void* owner, ErrorMessageCallback callback);
  static const TAgilentTexts& Texts6601();

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override;
  int Reset() override;
  int SetInstrumentMode(int mode) override;
  int SetFrequencyReference(int source, double ignored) override;
  int StartMeasurement(int measurements) override;
  int WaitForMeasurementComplete(int measurements) override;
  int GetMeasuredAdjacentChannelLeakagePower(int type, double* values, int count, int* validity) override;
  int GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) override;
  int GetMeasuredBitErrorRate3(double* ber, int* validity) override;
  int GetMeasuredBitErrorRate4(int* verdict, int* validity) override;
  int SetChannelPowerMeasurementConditions(int ignored, int pairs) override;

 private:
  // Starts the listed measurements; with keepOthers the started set and the
  // running flags of the rest stay as they are.
  int Start(int measurements, bool keepOthers);
};

}  // namespace cellprobe3
