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
}
