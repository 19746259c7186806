// threegverify, the WCDMA test module: one copy per phone position, each with
// its own phone client, 3GPP tester client and (when asked for) supply. It
// measures the phone's WCDMA transmitter and receiver.
//
// These are the records of the exports that the station binds. Every export
// has the form of utm.h; fields are in order, each at its natural alignment (a
// double starts at the next multiple of 8 bytes), texts are zero-ended and only
// read by the module. Texts are pointers of the machine's size. Exports that
// read no in-data, and the exports without out-data, take a UtmNoData.
//
// Records that the station side once knew in another form; the module reads
// the layout below, and the station fills it so:
//  - utmInputOutputPowerCheck's out-data holds the diversity branch's reading
//    between the main branch's and the output power (six fields, not five).
//
// The reset word of utmSetup3gppMobileTester is read the opposite way from
// threegtrim's: here the tester is initialised with reset only when no
// earlier clean-up asked to keep it AND the word is "YES"; any other word
// opens it without reset (and resets it when the tester type changed, which
// the first set-up after loading always finds). Once a clean-up has asked to
// keep the tester, every later set-up of this copy opens it without reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utm.h"

namespace threegverify {

inline constexpr const char* kModuleName = "threegverify.dll";
inline constexpr int kTesterTypeSize = 256;
inline constexpr int kCompensationPoints = 256;
inline constexpr int kMaxChannels = 256;
inline constexpr int kFirmwareTextSize = 256;

// Codes of this module's own failures (beside the instruments' and the phone's).
inline constexpr int kCodeUnexpected = 2000;   // internal failure, also a failed or timed-out parallel wait
inline constexpr int kCodeBadArgument = 2050;  // a null record, a value outside its range
inline constexpr int kCodeBadInput = 2060;     // a missing object, an unknown in-data word

// utmSetup: the phone client (telephone type "Tarquel") and, with a supply id,
// the supply.
struct SetupIndata {
  double reserved1;
  double reserved2;
  const char* phoneInstrumentId;   // the phone's logical id; null: no phone client
  const char* supplyInstrumentId;  // null: no supply
  const char* phoneLibraryFile;    // null: "handsetthreeg.dll"
  uint8_t parallel;                // 1: tester and phone steps on a second thread
  const char* verbose;             // "YES" (any case): verbose logging
};

// utmSetup3gppMobileTester (out-data TesterTypeOutdata).
struct Setup3gppMobileTesterIndata {
  const char* testerName;   // logical tester id (required)
  const char* driverFile;   // null or empty: "cellprobe3.dll"
  const char* resetTester;  // "YES" without an earlier keep request: open with reset
  int externalReference;    // 0: internal 10 MHz reference
};

struct TesterTypeOutdata {
  char TesterType[kTesterTypeSize];
};

// utmCleanup3gppMobileTester: frees the tester client.
struct Cleanup3gppMobileTesterIndata {
  const char* keepTester;  // "YES" (any case): keep the tester for the next set-ups
};

// utmSetSystem: the WCDMA operating band (1, 2, 4, 5 or 8); out-data not used.
struct SetSystemIndata {
  int Band;
};

// utmStationCableCompensation: clears the tester's uplink loss table and
// enters each point.
struct StationCableCompensationIndata {
  double frequencyMHz[kCompensationPoints];
  double lossDb[kCompensationPoints];
  int count;
};

// utmSetRFPath: the phone's receiver path.
struct SetRFPathIndata {
  const char* rfPathName;  // "Main", "Diversity" or "Default"
};

// utmWCDMAInstrumentCalibration: an Anritsu tester runs its full calibration
// once this many hours have passed since its last one.
struct InstrumentCalibrationIndata {
  int intervalHours;
};

// utmToggle3gppMobileTesterDisplay: other states are logged and ignored.
struct Toggle3gppMobileTesterDisplayIndata {
  int iNewState;  // 0 off, 1 on
};

// utmInputOutputPowerCheck.
struct InputOutputPowerCheckIndata {
  int Delay;      // ms before the receiver readings
  int TxChannel;  // uplink UARFCN
  int RxChannel;  // downlink UARFCN
  int ApcValue;
  int DpcValue;
  int PaBias;
  int DcdcRef;
  int RxReadingMode;
  double RbssOutputLevel;         // dBm, the tester's downlink level
  double RbssExpectedInputLevel;  // dBm, the phone's expected output power
  const char* Diversity;          // "YES" (any case): also the diversity receiver
  int MaxRefLevelAdjustments;
};

struct InputOutputPowerCheckOutdata {
  int iPowerSense;        // "InputOutputPowerCheck-iPowerSense"
  int iAkAverage;         // "InputOutputPowerCheck-iAkAverage"
  int iAkAverageDiversity;  // written only when the diversity branch is tested
  double dOutputPower;    // dBm, "InputOutputPowerCheck-dOutputPower"
  int iIntegrityCode;     // "InputOutputPowerCheck-iIntegrityCode"
  int iNumberOfRefLevelTries;  // "InputOutputPowerCheck-iNumberOfRefLevelTries"
};

// utmMaximumOutputPower.
struct MaximumOutputPowerIndata {
  int Channels[kMaxChannels];  // uplink UARFCN, in measuring order
  int TxPowerPosition;
  int NumberOfChannels;        // at most 256
  double ExpectedPowerLevel;   // dBm at the tester
  const char* ModulationType;  // "WCDMA"
  int MaxRefLevelAdjustments;
};

// Result n (in measuring order) adds its value times 10^(n - 8w) to word w of
// a packed array: eight results per word, the first in the units digit.
// LastWord is the index of the last word written.
struct MaximumOutputPowerOutdata {
  double Power[kMaxChannels];            // dBm, "Maximum Output Power Ch %4d"
  int IntegrityCodes[kMaxChannels];      // packed, "iIntegrity Code Ch %4d / %2d"
  int RefLevelAdjustments[kMaxChannels];  // packed, "No of Ref Level adjust Ch %4d / %2d"
  int LastWord;
};

// utmFirmwareCheck: in-data not read.
struct FirmwareCheckOutdata {
  int iFirmwareCheck;
  char UsedFirmware[kFirmwareTextSize];
  char RecommendedFirmware[kFirmwareTextSize];
};

// utmSetupCall: a reference-measurement call on the cell's channel.
struct SetupCallIndata {
  int DownlinkChannel;  // downlink UARFCN of the cell
  double RMC;           // kbit/s: 12.2, 64, 144 or 384
  double DownlinkLevel;  // dBm
  int DpchCode;
  int PichCode;
  int DownlinkScramblingCode;
  int UplinkScramblingCode;
  double CpichLevel;
  double PichLevel;
  double PccpchLevel;
  double SchLevel;
  double DpchLevel;
  double ExpectedPower;  // dBm, the phone's output
  int BetaC;
  int BetaD;
  const char* DtchPattern;  // "ZERO", "ONE", "PN9", "PN15", "ECHO" or "NO_DATA"
  int Retries;              // activations tried again after a refusal
};

// The phone's answer to the last activation (0: the call is up).
struct SetupCallOutdata {
  int Result;
};

// utmMinimumOutputPower (out-data MaximumOutputPowerOutdata): the count
// comes before the TX power position here.
struct MinimumOutputPowerIndata {
  int Channels[kMaxChannels];  // uplink UARFCN, in measuring order
  int NumberOfChannels;        // at most 256
  int TxPowerPosition;
  double ExpectedPowerLevel;   // dBm at the tester
  int MaxRefLevelAdjustments;
};

// utmOpenLoop: the open-loop power at the target on each channel, and with
// "YES" at each R&D target on the R&D channel.
struct OpenLoopIndata {
  int Channels[kMaxChannels];  // uplink UARFCN
  int NumberOfChannels;        // at most 256
  int NumberOfRndLevels;       // at most 256
  int RndChannel;              // uplink UARFCN
  double TargetPower;          // dBm, "Target Power"
  double RndTargetPowers[kMaxChannels];
  const char* RndMeasurements;  // "YES" (any case): the R&D pass
  int MaxRefLevelAdjustments;
};

// Packed words as in MaximumOutputPowerOutdata: the channels' results
// first, the R&D ones continuing the sequence.
struct OpenLoopOutdata {
  double Power[kMaxChannels];
  double Deviation[kMaxChannels];  // power - target, per channel
  double RndPower[kMaxChannels];
  int IntegrityCodes[kMaxChannels];
  int RefLevelAdjustments[kMaxChannels];
  int LastWord;
  double RndDeviation[kMaxChannels];  // power - R&D target, per level
};

// utmReferenceSensitivity: the bit error ratio in the call.
struct ReferenceSensitivityIndata {
  double ExpectedUplinkPower;  // dBm
  int NrOfBits;
  double DlPowerIor;  // dBm
  const char* Datapattern;
  int TimeDelay;                          // ms
  const char* UseConfidenceLevelTesting;  // "YES" (any case)
  double BerRequirement;
};

struct ReferenceSensitivityOutdata {
  double BitErrorRatio;  // the largest finite double until read
  int VerdictFlag;       // confidence testing: 0 when the tester passed it (140), else 1
  int IntegrityCode;
};

// utmCPICHRSCP: the phone's CPICH reading at each downlink level.
struct CPICHRSCPIndata {
  double Levels[kMaxChannels];  // dBm
  int NumberOfLevels;           // at most 256
  int Delay;                    // ms
};

// Both arrays read -999 where nothing was measured.
struct CPICHRSCPOutdata {
  int SecondValue[kMaxChannels];
  int FirstValue[kMaxChannels];
};

// utmIAndQquality: the receiver's reading with the caller's gain, and its
// change by the AGC value and the DC offsets.
struct IAndQqualityIndata {
  int RxChannel;  // downlink UARFCN
  double DownlinkLevel;  // dBm
  int Delay;             // ms
  int DigitalGain1;
  int DigitalGain2;
  int RxReadingMode;
  int AgcValue;  // AGC parameter 6
};

struct IAndQqualityOutdata {
  double RxPower;  // with the caller's gain
  double AMinusC;  // A: after the AGC change, C: offset in the fifth DC value
  double AMinusB;  // B: offset in the fourth DC value
};

// utmWCDMACurrentConsumption (the supply of utmSetup).
struct WCDMACurrentConsumptionIndata {
  int TxPowerPosition;
  int Channel;  // downlink UARFCN
  int Delay;    // ms before each reading
  const char* ModulationType;
};

struct WCDMACurrentConsumptionOutdata {
  double IdleCurrent;  // mA
  double RxCurrent;    // mA above idle
  double TxCurrent;    // mA above the receiver's reading
};

inline constexpr int kMaxAclrMeasurements = 51;

// utmACLR: each channel with each uplink signal type (HSDPA with its gain
// factors) at full power.
struct ACLRIndata {
  int Channels[kMaxChannels];  // uplink UARFCN
  int NumberOfChannels;        // with the types, at most 51 measurements
  int TxPowerPosition;
  double ExpectedPowerLevel;  // dBm, "RBSS expected power level"
  int Delay;                  // ms before each measurement
  int BetaC[kMaxChannels];
  int BetaD[kMaxChannels];
  int AhsIndex[kMaxChannels];
  const char* SignalTypes[kMaxChannels];  // "WCDMA", "HSDPA", ...
  int NumberOfSignalTypes;
};

// Measurement m (channel-major, type minor): its first value at 256 + 5m,
// the four adjacent-channel values at 5m + 1 to 5m + 4.
struct ACLROutdata {
  double Values[2 * kMaxChannels];
  int IntegrityCode;  // the last non-zero one, 0 when all were clean
};

inline constexpr int kMaxMaskBands = 4;
inline constexpr int kMaxMaskChannels = 128;
inline constexpr int kMaxMaskTypes = 2;

// utmSpectrumEmissionMask: each channel with each uplink signal type at full
// power against the mask; with "YES" the margin per band too.
struct SpectrumEmissionMaskIndata {
  int NumberOfChannels;  // at most 128
  int TxPowerPosition;
  int NumberOfBands;  // at most 4
  int Channels[kMaxChannels];  // uplink UARFCN
  double ExpectedPowerLevel;   // dBm
  const char* ReadMargins;     // "YES" (any case)
  int BetaC[kMaxChannels];
  int BetaD[kMaxChannels];
  int AhsIndex[kMaxChannels];
  const char* SignalTypes[kMaxChannels];
  int NumberOfSignalTypes;  // at most 2
};

// Channel i, type j: band k's margin at 8i + 4j + k, its pass flag (1:
// within the mask) at 2i + j.
struct SpectrumEmissionMaskOutdata {
  double Margins[kMaxMaskChannels * kMaxMaskTypes * kMaxMaskBands];
  uint8_t Pass[kMaxMaskChannels * kMaxMaskTypes];
  int IntegrityCode;  // the last non-zero one
};

// utmSpuriousEmissions: the highest marker over the sweeps around a channel
// at full power.
struct SpuriousEmissionsIndata {
  int Channel;  // uplink UARFCN
  int TxPowerPosition;
  int NumberOfSweeps;  // at most 256
  double SpanKHz[kMaxChannels];
  double ResolutionBandwidthKHz[kMaxChannels];
  double CarrierInfluenceLevel;  // the tester's expected reference levels
  double MaxSpuriousLevel;
  double CenterMHz[kMaxChannels];
  int MultiMeasurementCount;
};

struct SpuriousEmissionsOutdata {
  double HighestAmplitude;  // the most negative finite double without a sweep
  int IntegrityCode;        // the last non-zero one
};

// utmSpectrumEmissionMaskAndACLR: the selected measurements ("ACLR", "SEM")
// in one pass, the tester measuring both at once where it can.
struct SpectrumEmissionMaskAndACLRIndata {
  int NumberOfSelected;
  const char* Selected[kMaxChannels];  // "ACLR" or "SEM" (any case)
  int NumberOfChannels;                // with the types, at most 51 measurements
  int TxPowerPosition;
  int Delay;          // ms before each measurement
  int NumberOfBands;  // at most 4
  int Channels[kMaxChannels];  // uplink UARFCN
  double ExpectedPowerLevel;   // dBm
  const char* ReadMargins;     // "YES" (any case)
  const char* SignalTypes[kMaxChannels];
  int BetaC[kMaxChannels];
  int BetaD[kMaxChannels];
  int AhsIndex[kMaxChannels];
  int NumberOfSignalTypes;
};

// Channel i over every signal type: band k's smallest margin at 4i + k, its
// pass flag (1 only when every type passed) at i. Measurement m (type-major,
// channel minor): ACLR values 2 to 5 at 5m + 1 .. 5m + 4, the first at 5m.
struct SpectrumEmissionMaskAndACLROutdata {
  double Margins[kMaxChannels * kMaxMaskBands];
  uint8_t Pass[kMaxChannels];
  double AclrValues[kMaxChannels];
  double AclrFirstValues[kMaxChannels];
  int IntegrityCode;  // the last non-zero one
};

// utmModulationAccuracy: EVM (and with any word but "NO" in MeasureAll the
// output power, IQ imbalance and frequency error) per uplink level.
struct ModulationAccuracyIndata {
  int NumberOfLevels;  // at most 256
  int MultiMeasurementCount;
  int Delay;  // ms before each level
  double UplinkPowerLevels[kMaxChannels];          // dBm
  const char* szTransmitPowerControl[kMaxChannels];  // "TPC_1" or "INNER_LOOP"
  double TotalInputPower;  // dBm, the phone's downlink
  const char* DtchPattern;
  const char* MeasureAll;  // "NO": EVM only
  int MaxRefLevelAdjustments;
};

// Level i packs its power code in digit 2i and its modulation code in digit
// 2i + 1 (four levels a word); its adjustments in digit 2i. Unmeasured
// levels read the largest finite double.
struct ModulationAccuracyOutdata {
  double Evm[kMaxChannels];             // percent
  double IqImbalance[kMaxChannels];     // percent
  double FrequencyError[kMaxChannels];  // Hz
  double OutputPower[kMaxChannels];     // dBm; 0 with "NO"
  int IntegrityCodes[kMaxChannels];
  int RefLevelAdjustments[kMaxChannels];
  int LastWord;
};

// utmSendWCDMATest, utmSendReceiveWCDMATest: the text sent to the tester.
struct SendWCDMATestIndata {
  const char* szSendBuffer;
};

inline constexpr int kAnswerSize = 1024;

// utmReceiveWCDMATest, utmSendReceiveWCDMATest: the tester's answer, ended.
struct ReceiveWCDMATestOutdata {
  char szReceiveBuffer[kAnswerSize];
};

// utmOutputPowerDynamics: the phone's inner-loop power control over its
// range, an E sweep (one step down a slot from maximum power) and an F sweep
// (up from minimum power). Error summaries are sums of 1 (a step outside its
// requirement), 10 (a step that is not monotone), 100 (a range under 20 dB),
// 1000 (pieces apart by more than 1 dB at the merge point) and 10000 (a static
// offset between pieces above 1 dB), each kind once a sweep.
inline constexpr int kOpdRequirements = 25;
struct OutputPowerDynamicsIndata {
  int Channel;        // uplink UARFCN
  int Delay;          // ms after the uplink level is set (synchronized, inner loop)
  int PowerClass;     // 3, 4 or 31
  double SlotStartTime;     // s (non-synchronized)
  double SlotDurationTime;  // s (non-synchronized)
  double DownlinkLevel;     // dBm (synchronized)
  double LowerThreshold;    // dBm
  double DynamicRange;      // dB of the tester (non-synchronized): pieces of ceil(range / 1.25) slots, 1 to 86
  double Requirements[kOpdRequirements];  // entry s: a single step of s dB; entry j: a group of j steps
  const char* szDtchPattern;     // synchronized
  const char* SynchronizedMode;  // "YES" or "NO"
  const char* FileName;          // the raw-data file; empty: none
};

struct OutputPowerDynamicsOutdata {
  int ESummary;
  int FSummary;
  // E over 1 step, E over 10 steps, F over 1, F over 10: minimum, maximum,
  // standard deviation each.
  double Statistics[12];
  double EHighestPower;
  double ELowestPower;   // minus the E sweep's last static offset
  double FHighestPower;  // minus the F sweep's last static offset
  double FLowestPower;
  int EStepErrors;
  int ERetries;
  int FStepErrors;
  int FRetries;
};

// utmSlotModulationAccuracy: phase discontinuity, EVM and power slot by
// slot while the tester steps the phone's power through the range (the phone
// already in a call whose power the tester controls).
inline constexpr int kSlotTableSize = 256;
struct SlotModulationAccuracyIndata {
  int Delay;                    // ms after each power-control command
  double LowestTransmitPower;   // dBm
  double HighestTransmitPower;  // dBm
  double TotalInputPower;       // dBm, the tester's downlink level
  const char* DtchPattern;      // "ZERO", "ONE", "PN9", "PN15", "ECHO", "NO_DATA"
  const char* szUpOrDownSweep;  // "UP" or "DOWN" (any case)
  int AdditionalSlots;
};

// Over the analysed slots. An unmeasured value keeps its preset, which fails
// the item's limit.
struct SlotModulationAccuracyOutdata {
  double MeanEvm;                 // percent [DBL_MAX]
  double MaxEvm;                  // [DBL_MAX]
  double MeanPhaseDiscontinuity;  // magnitude, degrees [DBL_MAX]
  double MaxPhaseDiscontinuity;   // largest magnitude with its sign [DBL_MAX]
  double HighEndPowerError;       // power at the high end - HighestTransmitPower [-DBL_MAX]
  double LowEndPowerError;        // power at the low end - LowestTransmitPower [-DBL_MAX]
  double MaxPowerStep;            // between neighbours in the sweep direction [DBL_MAX]
  int Monotone;                   // 0 strictly monotone, -1 not [-INT_MAX]
  int IntegritySummary;           // 0 clean, else sweep*100 + measurement*10 + code [-INT_MAX]
};

// The layout the station fills (64-bit machine).
static_assert(offsetof(SetupIndata, phoneInstrumentId) == 16 && offsetof(SetupIndata, parallel) == 40 &&
              offsetof(SetupIndata, verbose) == 48 && sizeof(SetupIndata) == 56);
static_assert(offsetof(Setup3gppMobileTesterIndata, resetTester) == 16 &&
              offsetof(Setup3gppMobileTesterIndata, externalReference) == 24 &&
              sizeof(Setup3gppMobileTesterIndata) == 32);
static_assert(sizeof(TesterTypeOutdata) == 256);
static_assert(sizeof(Cleanup3gppMobileTesterIndata) == 8);
static_assert(sizeof(SetSystemIndata) == 4);
static_assert(offsetof(StationCableCompensationIndata, lossDb) == 2048 &&
              offsetof(StationCableCompensationIndata, count) == 4096 &&
              sizeof(StationCableCompensationIndata) == 4104);
static_assert(sizeof(Toggle3gppMobileTesterDisplayIndata) == 4);
static_assert(sizeof(SetRFPathIndata) == 8);
static_assert(sizeof(InstrumentCalibrationIndata) == 4);
static_assert(offsetof(InputOutputPowerCheckIndata, RbssOutputLevel) == 32 &&
              offsetof(InputOutputPowerCheckIndata, Diversity) == 48 &&
              offsetof(InputOutputPowerCheckIndata, MaxRefLevelAdjustments) == 56 &&
              sizeof(InputOutputPowerCheckIndata) == 64);
static_assert(offsetof(InputOutputPowerCheckOutdata, dOutputPower) == 16 &&
              offsetof(InputOutputPowerCheckOutdata, iNumberOfRefLevelTries) == 28 &&
              sizeof(InputOutputPowerCheckOutdata) == 32);
static_assert(offsetof(MaximumOutputPowerIndata, TxPowerPosition) == 1024 &&
              offsetof(MaximumOutputPowerIndata, ExpectedPowerLevel) == 1032 &&
              offsetof(MaximumOutputPowerIndata, ModulationType) == 1040 &&
              sizeof(MaximumOutputPowerIndata) == 1056);
static_assert(offsetof(MaximumOutputPowerOutdata, IntegrityCodes) == 2048 &&
              offsetof(MaximumOutputPowerOutdata, LastWord) == 4096 && sizeof(MaximumOutputPowerOutdata) == 4104);
static_assert(offsetof(FirmwareCheckOutdata, UsedFirmware) == 4 &&
              offsetof(FirmwareCheckOutdata, RecommendedFirmware) == 260 && sizeof(FirmwareCheckOutdata) == 516);

static_assert(offsetof(SetupCallIndata, RMC) == 8 && offsetof(SetupCallIndata, DpchCode) == 24 &&
              offsetof(SetupCallIndata, CpichLevel) == 40 && offsetof(SetupCallIndata, ExpectedPower) == 80 &&
              offsetof(SetupCallIndata, BetaC) == 88 && offsetof(SetupCallIndata, DtchPattern) == 96 &&
              offsetof(SetupCallIndata, Retries) == 104 && sizeof(SetupCallIndata) == 112);
static_assert(sizeof(SetupCallOutdata) == 4);
static_assert(offsetof(MinimumOutputPowerIndata, NumberOfChannels) == 1024 &&
              offsetof(MinimumOutputPowerIndata, TxPowerPosition) == 1028 &&
              offsetof(MinimumOutputPowerIndata, ExpectedPowerLevel) == 1032 &&
              offsetof(MinimumOutputPowerIndata, MaxRefLevelAdjustments) == 1040 &&
              sizeof(MinimumOutputPowerIndata) == 1048);
static_assert(offsetof(OpenLoopIndata, RndChannel) == 1032 && offsetof(OpenLoopIndata, TargetPower) == 1040 &&
              offsetof(OpenLoopIndata, RndTargetPowers) == 1048 && offsetof(OpenLoopIndata, RndMeasurements) == 3096 &&
              offsetof(OpenLoopIndata, MaxRefLevelAdjustments) == 3104 && sizeof(OpenLoopIndata) == 3112);
static_assert(offsetof(OpenLoopOutdata, RndPower) == 4096 && offsetof(OpenLoopOutdata, IntegrityCodes) == 6144 &&
              offsetof(OpenLoopOutdata, LastWord) == 8192 && offsetof(OpenLoopOutdata, RndDeviation) == 8200 &&
              sizeof(OpenLoopOutdata) == 10248);
static_assert(offsetof(ReferenceSensitivityIndata, DlPowerIor) == 16 &&
              offsetof(ReferenceSensitivityIndata, Datapattern) == 24 &&
              offsetof(ReferenceSensitivityIndata, UseConfidenceLevelTesting) == 40 &&
              offsetof(ReferenceSensitivityIndata, BerRequirement) == 48 && sizeof(ReferenceSensitivityIndata) == 56);
static_assert(offsetof(ReferenceSensitivityOutdata, VerdictFlag) == 8 && sizeof(ReferenceSensitivityOutdata) == 16);
static_assert(offsetof(CPICHRSCPIndata, NumberOfLevels) == 2048 && sizeof(CPICHRSCPIndata) == 2056);
static_assert(offsetof(CPICHRSCPOutdata, FirstValue) == 1024 && sizeof(CPICHRSCPOutdata) == 2048);
static_assert(offsetof(IAndQqualityIndata, DownlinkLevel) == 8 && offsetof(IAndQqualityIndata, Delay) == 16 &&
              offsetof(IAndQqualityIndata, AgcValue) == 32 && sizeof(IAndQqualityIndata) == 40);
static_assert(sizeof(IAndQqualityOutdata) == 24);
static_assert(offsetof(WCDMACurrentConsumptionIndata, ModulationType) == 16 &&
              sizeof(WCDMACurrentConsumptionIndata) == 24);
static_assert(sizeof(WCDMACurrentConsumptionOutdata) == 24);
static_assert(offsetof(ACLRIndata, NumberOfChannels) == 1024 && offsetof(ACLRIndata, ExpectedPowerLevel) == 1032 &&
              offsetof(ACLRIndata, Delay) == 1040 && offsetof(ACLRIndata, BetaC) == 1044 &&
              offsetof(ACLRIndata, AhsIndex) == 3092 && offsetof(ACLRIndata, SignalTypes) == 4120 &&
              offsetof(ACLRIndata, NumberOfSignalTypes) == 6168 && sizeof(ACLRIndata) == 6176);
static_assert(offsetof(ACLROutdata, IntegrityCode) == 4096 && sizeof(ACLROutdata) == 4104);
static_assert(offsetof(SpectrumEmissionMaskIndata, Channels) == 12 &&
              offsetof(SpectrumEmissionMaskIndata, ExpectedPowerLevel) == 1040 &&
              offsetof(SpectrumEmissionMaskIndata, BetaC) == 1056 && offsetof(SpectrumEmissionMaskIndata, SignalTypes) == 4128 &&
              offsetof(SpectrumEmissionMaskIndata, NumberOfSignalTypes) == 6176 &&
              sizeof(SpectrumEmissionMaskIndata) == 6184);
static_assert(offsetof(SpectrumEmissionMaskOutdata, Pass) == 8192 &&
              offsetof(SpectrumEmissionMaskOutdata, IntegrityCode) == 8448 &&
              sizeof(SpectrumEmissionMaskOutdata) == 8456);
static_assert(offsetof(SpuriousEmissionsIndata, SpanKHz) == 16 &&
              offsetof(SpuriousEmissionsIndata, ResolutionBandwidthKHz) == 2064 &&
              offsetof(SpuriousEmissionsIndata, CarrierInfluenceLevel) == 4112 &&
              offsetof(SpuriousEmissionsIndata, CenterMHz) == 4128 &&
              offsetof(SpuriousEmissionsIndata, MultiMeasurementCount) == 6176 && sizeof(SpuriousEmissionsIndata) == 6184);
static_assert(offsetof(SpuriousEmissionsOutdata, IntegrityCode) == 8 && sizeof(SpuriousEmissionsOutdata) == 16);
static_assert(offsetof(SpectrumEmissionMaskAndACLRIndata, Selected) == 8 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, NumberOfChannels) == 2056 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, Channels) == 2072 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, ExpectedPowerLevel) == 3096 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, SignalTypes) == 3112 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, BetaC) == 5160 &&
              offsetof(SpectrumEmissionMaskAndACLRIndata, NumberOfSignalTypes) == 8232 &&
              sizeof(SpectrumEmissionMaskAndACLRIndata) == 8240);
static_assert(offsetof(SpectrumEmissionMaskAndACLROutdata, Pass) == 8192 &&
              offsetof(SpectrumEmissionMaskAndACLROutdata, AclrValues) == 8448 &&
              offsetof(SpectrumEmissionMaskAndACLROutdata, AclrFirstValues) == 10496 &&
              offsetof(SpectrumEmissionMaskAndACLROutdata, IntegrityCode) == 12544 &&
              sizeof(SpectrumEmissionMaskAndACLROutdata) == 12552);
static_assert(offsetof(ModulationAccuracyIndata, UplinkPowerLevels) == 16 &&
              offsetof(ModulationAccuracyIndata, szTransmitPowerControl) == 2064 &&
              offsetof(ModulationAccuracyIndata, TotalInputPower) == 4112 &&
              offsetof(ModulationAccuracyIndata, MaxRefLevelAdjustments) == 4136 &&
              sizeof(ModulationAccuracyIndata) == 4144);
static_assert(offsetof(ModulationAccuracyOutdata, OutputPower) == 6144 &&
              offsetof(ModulationAccuracyOutdata, IntegrityCodes) == 8192 &&
              offsetof(ModulationAccuracyOutdata, LastWord) == 10240 && sizeof(ModulationAccuracyOutdata) == 10248);
static_assert(sizeof(SendWCDMATestIndata) == 8 && sizeof(ReceiveWCDMATestOutdata) == 1024);
static_assert(offsetof(OutputPowerDynamicsIndata, SlotStartTime) == 16 &&
              offsetof(OutputPowerDynamicsIndata, Requirements) == 56 &&
              offsetof(OutputPowerDynamicsIndata, szDtchPattern) == 256 &&
              sizeof(OutputPowerDynamicsIndata) == 280);
static_assert(offsetof(OutputPowerDynamicsOutdata, Statistics) == 8 &&
              offsetof(OutputPowerDynamicsOutdata, EStepErrors) == 136 && sizeof(OutputPowerDynamicsOutdata) == 152);
static_assert(offsetof(SlotModulationAccuracyIndata, LowestTransmitPower) == 8 &&
              offsetof(SlotModulationAccuracyIndata, DtchPattern) == 32 &&
              offsetof(SlotModulationAccuracyIndata, AdditionalSlots) == 48 &&
              sizeof(SlotModulationAccuracyIndata) == 56);
static_assert(offsetof(SlotModulationAccuracyOutdata, Monotone) == 56 && sizeof(SlotModulationAccuracyOutdata) == 64);

}  // namespace threegverify

extern "C" {
// The exports the station binds, in its binding order.
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);    // SetupIndata
BENCHDESK_EXPORT int utmCleanup(void* indata, void* outdata, SystemParams* params);  // switches the supply off, frees all
BENCHDESK_EXPORT int utmSetSystem(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmStationCableCompensation(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetup3gppMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanup3gppMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmInputOutputPowerCheck(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmMaximumOutputPower(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFirmwareCheck(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmToggle3gppMobileTesterDisplay(void* indata, void* outdata, SystemParams* params);
// Offered to any caller.
BENCHDESK_EXPORT int utmResetInstrument(void* indata, void* outdata, SystemParams* params);  // UtmNoData both
BENCHDESK_EXPORT int utmSetRFPath(void* indata, void* outdata, SystemParams* params);        // SetRFPathIndata
BENCHDESK_EXPORT int utmWCDMAInstrumentCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupCall(void* indata, void* outdata, SystemParams* params);       // SetupCallIndata
BENCHDESK_EXPORT int utmDisconnectCall(void* indata, void* outdata, SystemParams* params);  // UtmNoData both
BENCHDESK_EXPORT int utmMinimumOutputPower(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmOpenLoop(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReferenceSensitivity(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCPICHRSCP(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmIAndQquality(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmWCDMACurrentConsumption(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmACLR(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSpectrumEmissionMask(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSpuriousEmissions(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSpectrumEmissionMaskAndACLR(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmModulationAccuracy(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmOutputPowerDynamics(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSlotModulationAccuracy(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendWCDMATest(void* indata, void* outdata, SystemParams* params);     // out: UtmNoData
BENCHDESK_EXPORT int utmReceiveWCDMATest(void* indata, void* outdata, SystemParams* params);  // in: UtmNoData
BENCHDESK_EXPORT int utmSendReceiveWCDMATest(void* indata, void* outdata, SystemParams* params);
}
