// twogverify, the GSM/EDGE test module: one copy per phone position. It
// checks a tuned phone's GSM/EDGE transmitter and receiver with the 2G tester,
// in test mode or in a fast call. Its objects live in one entry per DUT number
// (1-based DutNo), allocated by the first utmSetup with its DUT count.
//
// These are the records of the exports that the station binds. Every export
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
}
