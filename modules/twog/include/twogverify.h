// twogverify, the GSM/EDGE test module: one copy per phone position. It
// checks a tuned phone's GSM/EDGE transmitter and receiver with the 2G tester,
// in test mode or in a fast call. Its objects live in one entry per DUT number
// (1-based DutNo), allocated by the first utmSetup with its DUT count.
//
// These are the records of its exports (the station binds seven). Every export
// has the form of utm.h; fields are in order, each at its natural alignment (a
// double starts at the next multiple of 8 bytes), texts are zero-ended and only
// read by the module; every record starts with DutNo. The exports without
// out-data take a UtmNoData.
//
// Records that the station side once knew in another form; the module reads
// the layout below, and the station fills it so:
//  - utmSetup: the supply flag is an int, not a byte.
//  - utmRoughOutputPowerCheck: after DutNo and the four integers of the
//    band's rough check come the band and the modulation names; a caller
//    that leaves them null gets the module's 2060 failure, so the station
//    fills them.
//  - utmCleanupGSMMobileTester: the station hands "YES" meaning "keep the
//    tester"; the module reads "YES" as "reset the tester at the next
//    set-up". The set-up's own word ("YES" from the station) asks for a reset
//    too; a tester is opened without reset only when neither asks for one.
#pragma once

#include <cstdint>

#include "utm.h"

namespace twogverify {

inline constexpr const char* kModuleName = "twogverify.dll";
inline constexpr int kTesterTypeSize = 256;
inline constexpr int kCableCalibrationPoints = 512;

// Link directions of the cable calibration.
inline constexpr const char* kUplink = "Up";
inline constexpr const char* kDownlink = "Down";

// utmSetup: the DUT's phone client and, when asked for, its supply.
struct SetupIndata {
  int DutNo;
  int nNumberOfDuts;                 // the same in every call while the entries exist
  const char* szDutId;               // the phone's logical id (required)
  const char* szPowerSupplyId;       // the supply's logical id (required with a supply)
  const char* szDutLibrary;          // the phone-side GSM/EDGE library
  const char* szPowerSupplyLibrary;  // the supply driver
  int bUsePowerSupply;               // non-zero: create the supply
};

// utmCleanup: frees the DUT's objects.
struct DutIndata {
  int DutNo;
};

// utmSetupGSMMobileTester (out-data TesterTypeOutdata).
struct SetupGSMMobileTesterIndata {
  int DutNo;
  const char* szTesterId;       // logical tester id (required)
  const char* szTesterLibrary;  // the tester driver
  const char* szReset;          // "YES" (any case): open with reset
  int nFrequencyReference;      // Hz of an external reference; 0: internal 10 MHz
};

struct TesterTypeOutdata {
  char TesterType[kTesterTypeSize];
};

// utmCleanupGSMMobileTester.
struct CleanupGSMMobileTesterIndata {
  int DutNo;
  const char* szResetNextTime;  // "YES" (any case): open with reset at the next set-up
};

// utmStateTrackToggle: the phone library's state tracking.
struct StateTrackToggleIndata {
  int DutNo;
  int iStateTrack;  // 0 off, 1 clear and on, 2 clear only
};

// utmToggleGsmMobileTesterDisplay: other states are logged and ignored.
struct ToggleGsmMobileTesterDisplayIndata {
  int DutNo;
  int iNewState;  // 0 off, 1 on
};

// utmGSMMobileTesterCableCalibration: enters each point as the tester's
// calibration factor of the link direction; at most 512 points are used.
struct GSMMobileTesterCableCalibrationIndata {
  int DutNo;
  double dFrequency[kCableCalibrationPoints];  // Hz
  double dLoss[kCableCalibrationPoints];       // dB
  int nPoints;
  const char* szUpOrDownlink;  // "Up" or "Down" (any case)
};

// utmRoughOutputPowerCheck: the phone's output power in test mode.
struct RoughOutputPowerCheckIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;  // ms
  const char* SystemType;      // band name: "GSM900", "DCS", "PCS", "GSM850"
  const char* ModulationType;  // "GMSK" or "8PSK"
};

struct RoughOutputPowerCheckOutdata {
  double Power;  // dBm ("2G_Rough_TxCheck-dFullOutputPower")
};

// --- The transmitter tests. A result the test does not reach keeps its
// preset (kUnmeasured, kUnmeasuredInt), which fails any limit.
inline constexpr double kUnmeasured = -1.7976931348623157e308;
inline constexpr int kUnmeasuredInt = -2147483647;
inline constexpr int kSpectrumOffsets = 12;

// Control modes of szDutControl (any case): test mode, or reduced
// signalling in a fast call set up by utmSetupCall.
inline constexpr const char* kTestMode = "TM";
inline constexpr const char* kReducedSignalling = "RS";

// utmOutputPower and utmBurstTiming.
struct OutputPowerIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;  // ms
  double BsPower;              // dBm, the downlink in a fast call
  const char* SystemType;
  const char* ModulationType;
  const char* szDutControl;
};
using BurstTimingIndata = OutputPowerIndata;

struct OutputPowerOutdata {
  double Power;  // dBm
};

// utmPhaseAndFrequencyError: GMSK in test mode.
struct PhaseAndFrequencyErrorIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;
  double BsPower;
  const char* SystemType;
  const char* szDutControl;
};

// The tester's maximum-error values.
struct PhaseAndFrequencyErrorOutdata {
  double RmsPhaseError;   // degrees
  double PeakPhaseError;  // degrees
  double FrequencyError;  // Hz
};

// utmEVMAndFrequencyError: 8PSK in test mode.
struct EVMAndFrequencyErrorIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;
  const char* SystemType;
};

// [0] the first value of the maximum fetch (peak of the rms EVM); [1] to
// [5] values 2 to 6 of the average fetch.
struct EVMAndFrequencyErrorOutdata {
  double Values[6];
};

// utmModulationSpectrum.
struct ModulationSpectrumIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;
  int nOffsets;                                 // 0 to 12
  double FreqOffsetToMeas[kSpectrumOffsets];    // kHz
  double BsPower;
  const char* SystemType;
  const char* ModulationType;
  const char* szDutControl;
};

struct ModulationSpectrumOutdata {
  double Results[kSpectrumOffsets];  // one per offset
  double Reference;                  // the fetch's reference power
};

// utmTXSwitchingTransientSpectrum.
struct TXSwitchingTransientSpectrumIndata {
  int DutNo;
  int MsTxChannel;
  int FreqOffsetToMeas;  // kHz; measured at minus and plus the offset
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;
  double BsPower;
  const char* SystemType;
  const char* ModulationType;
  const char* szDutControl;
};

struct TXSwitchingTransientSpectrumOutdata {
  double Minus;
  double Plus;
};

// utmBurstTiming (in-data: OutputPowerIndata).
inline constexpr int kPowerVersusTimePoints = 8;
struct BurstTimingOutdata {
  double Points[kPowerVersusTimePoints];  // power versus time
  double CarrierPower;
  bool MaskPassed;
};

// utmFrequencyAdjustment_Agilent: corrects the crystal's coarse tune (in the
// phone only, not its flash) when the tester is an Agilent one.
struct FrequencyAdjustmentIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;
  const char* SystemType;
  const char* ModulationType;
  double dXOstep;  // ppm per coarse-tune step, above 0
  int MaxXOCoarseTuneSetting;
  int MinXOCoarseTuneSetting;
};

struct FrequencyAdjustmentOutdata {
  bool CoarseTuneChanged;
};

// --- Fast call, receiver, current, raw tester access.

// utmSetupCall (out-data CallStateOutdata).
struct SetupCallIndata {
  int DutNo;
  int nBsControlChannel;  // broadcast ARFCN
  int nMsTxPowerLevel;
  int nMsTxChannel;       // traffic ARFCN
  int nMsTxTimeslot;
  int nDelayTimeBeforeMeasure;  // ms
  int nMaxNoOfTries;            // polls of the call data, 200 ms apart
  double dBsPower;              // dBm
  const char* szSystemType;
};

inline constexpr int kCallConnected = 1;
inline constexpr int kCallNotConnected = -1;
inline constexpr int kCallWithoutData = -2;
struct CallStateOutdata {
  int CallState;  // 1, -1, -2; 0 when the set-up failed earlier
};

// utmHandOver: the band of szSystemType is "GSM", "DCS", "PCS" or "GSM850".
struct HandOverIndata {
  int DutNo;
  int nMsTxPowerLevel;
  int nMsTxChannel;
  double dBsPower;
  const char* szSystemType;
};

// utmReceiverRXLevel.
struct ReceiverRXLevelIndata {
  int DutNo;
  int MsTxPowerLevel;
  int MsTxChannel;
  int DelayTimeBeforeMeasure;
  int MsRxLevelLowLimit;
  int MsRxLevelHighLimit;
  int ExpectedRxLevel;
  int Absolute;      // 0: the reading less ExpectedRxLevel
  int NoOffRetries;  // readings, 250 ms apart; at least one
  double BsPower;
  const char* SystemType;
};

struct ReceiverRXLevelOutdata {
  int RxLevel;
};

// utmReceiverSensitivity.
struct ReceiverSensitivityIndata {
  int DutNo;
  int MsTxChannel;
  int MsTxPowerLevel;
  int NoOfFramesForAvg;
  int DelayTimeBeforeMeasure;
  double BsBERPower;  // dBm, the downlink while the bit errors are counted
  double BsPower;
  const char* SystemType;
};

struct ReceiverSensitivityOutdata {
  double BitErrorRate;
};

// utmCurrentMeasure: the phone's supply current transmitting or receiving.
struct CurrentMeasureIndata {
  int DutNo;
  int nMsTxChannel;
  int nMsTxPowerLevel;
  int nDelayTimeBeforeMeasure;  // ms
  int nPsNumberOfPeaksForAverage;
  int nPowerMeasurementCondition;
  int MeasureOutputPower;  // non-zero: the tester measures the output power too
  double dPsHighIntegrationTime;  // s
  double dPsLowIntegrationTime;   // s
  double dPsCurrentTriggerLevel;  // A
  double dPsTriggerDelay;         // s
  const char* szTxOrRx;           // "TX" or "RX"
  const char* szPeakOrAvg;        // "PEAK" or "AVG"
  const char* szSystemType;
  const char* szModulationType;
};

struct CurrentMeasureOutdata {
  double AverageCurrent;   // A ("AVG")
  double PeakCurrentHigh;  // A ("PEAK": the pulse's high current)
  double PeakCurrentLow;   // A ("PEAK": the pulse's low current)
  double OutputPower;      // dBm (with MeasureOutputPower)
};

// utmSendGSMTest and utmSendReceiveGSMTest.
struct SendGSMTestIndata {
  int DutNo;
  const char* szSendBuffer;
};

inline constexpr int kTesterAnswerSize = 1024;
// utmReceiveGSMTest (in-data DutIndata) and utmSendReceiveGSMTest.
struct TesterAnswerOutdata {
  char Answer[kTesterAnswerSize];
};

}  // namespace twogverify

extern "C" {
// The exports the station binds, in its binding order.
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);    // SetupIndata
BENCHDESK_EXPORT int utmCleanup(void* indata, void* outdata, SystemParams* params);  // DutIndata
BENCHDESK_EXPORT int utmSetupGSMMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupGSMMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmGSMMobileTesterCableCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRoughOutputPowerCheck(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmToggleGsmMobileTesterDisplay(void* indata, void* outdata, SystemParams* params);
// The exports for any caller.
BENCHDESK_EXPORT int utmStateTrackToggle(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmOutputPower(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPhaseAndFrequencyError(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmEVMAndFrequencyError(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmModulationSpectrum(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTXSwitchingTransientSpectrum(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmBurstTiming(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFrequencyAdjustment_Agilent(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupCall(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReleaseCall(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmHandOver(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReceiverRXLevel(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReceiverSensitivity(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCurrentMeasure(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendGSMTest(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReceiveGSMTest(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendReceiveGSMTest(void* indata, void* outdata, SystemParams* params);
}
