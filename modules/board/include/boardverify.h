// boardverify, the baseband test module: one copy per phone position, with
// one set of instrument objects per copy (supplies, phone channel,
// multimeter, switch, ...). Its set-up exports create the objects and its
// clean-up exports delete them; the baseband tests find them there.
//
// These are the records of the exports that the station binds. Every export
// has the form of utm.h; fields are in order, each at its natural alignment.
// An empty text selects the default file. Exports that read no in-data, and
// the exports without out-data, take a UtmNoData.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "utm.h"

namespace boardverify {

inline constexpr const char* kModuleName = "boardverify";

// The module's two per-thread error maps, from the thread id (the platform's
// current-thread id) to the thread's last error text and to the name of the
// function that stored it. Both are static objects of the module; it hands
// their addresses to the phone-side baseband library, which stores its errors
// into them, so both libraries share one string and map implementation.
using MessageMap = std::map<uint32_t, std::string>;
using FunctionMap = std::map<uint32_t, std::string>;

// utmBatteryVoltageCalibration: teaches the phone two battery-voltage points
// and reads back what it stored.
struct BatteryVoltageCalibrationIndata {
  int DutNumber;               // 1 to 8
  int SettleTime;              // ms after each voltage step
  int AdcValue;                // handed to the phone with each point
  double FinalVoltage;         // V, set after the two points
  double LowVoltage;           // V
  double HighVoltage;          // V
  const char* MeasuringPoint;  // switch point connected to "DMM"; null: no measurement
};

struct BatteryVoltageCalibrationOutdata {
  double LowVoltage;  // V, as stored in the phone
  int LowAdc;
  double HighVoltage;
  int HighAdc;
};

// utmSetupPowerSupply: creates (or reuses) the VBAT or DCIO supply object.
struct SetupPowerSupplyIndata {
  const char* FileName;      // default "voltsource.dll"
  const char* Variant;       // "VBAT" or "DCIO", any case
  bool Reset;                // also reset a supply that other handles share
  const char* InstrumentId;  // logical id
  double CurrentLimit;       // A, applied when greater than -0.5
  double ProtectionDelay;    // s
  bool Present;              // false: the supply is not created
};

// utmSetupDutComChannel: creates (or reuses) the phone object of a DUT number.
struct SetupDutComChannelIndata {
  int DutNumber;             // 1 to 8
  const char* FileName;      // the phone-side baseband library (required)
  const char* InstrumentId;  // the phone's logical id
  int Timeout;               // ms, applied when 0 or more
  int Baudrate;              // applied when 0 or more
  bool Present;              // false: no phone object is created
};

// --- records of the exports the station does not bind --------------------

// utmSetupController, utmSetupFixture, utmSetupSwitch: one jig object.
struct SetupJigIndata {
  const char* FileName;        // default "rigmate.dll"
  const char* InstrumentName;  // the jig's name
  bool Present;                // false: the object is not created
};

// utmSetupMultimeter.
struct SetupMultimeterIndata {
  const char* FileName;      // default "gaugelink.dll"
  const char* InstrumentId;  // logical id
  bool Present;
};

// utmSetupJTAG.
struct SetupJtagIndata {
  const char* FileName;        // empty: no library is loaded
  const char* InstrumentName;
  bool Present;
};

// utmSetupAudioSource.
struct SetupAudioSourceIndata {
  const char* FileName;      // default "wavesource.dll"
  const char* InstrumentId;  // logical id
  const char* Reset;         // "YES" (any case): reset the source
  intptr_t Unused;           // not read
  bool Present;
};

// utmCleanupAudioSource.
struct CleanupAudioSourceIndata {
  const char* ResetNextTime;  // "YES" (any case): the next set-up resets the source
};

// The bits of the instrument presence check, in the order it tests them.
enum InstrumentBit : int {
  kMultimeterBit = 0x2,
  kVbatSupplyBit = 0x4,
  kDcioSupplyBit = 0x8,
  kDutBit = 0x10,
  kFixtureBit = 0x20,
  kControllerBit = 0x40,
  kSwitchBit = 0x80,
  kAudioSourceBit = 0x100,
};

inline constexpr int kDutCount = 8;  // DUT numbers 1 to 8

}  // namespace boardverify

extern "C" {
// The exports the station binds, in its binding order. utmSetup reads no
// in-data: it installs the module's per-thread error maps and returns 0;
// utmCleanupPowerSupply releases both supplies and utmCleanupDutComChannel
// every phone object.
BENCHDESK_EXPORT int utmBatteryVoltageCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupPowerSupply(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupPowerSupply(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupDutComChannel(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupDutComChannel(void* indata, void* outdata, SystemParams* params);

// The other set-up and clean-up exports, for callers that bind them. The
// clean-ups but utmCleanupAudioSource read no in-data.
BENCHDESK_EXPORT int utmSetupAudioSource(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupController(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupFixture(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupSwitch(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupMultimeter(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupJTAG(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupAudioSource(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupController(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupFixture(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupSwitch(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupMultimeter(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupJTAG(void* indata, void* outdata, SystemParams* params);

// Switches the controller's "Uart" line on. One pointer: the block serves as
// all three records of the entry check.
BENCHDESK_EXPORT int utmResetController(SystemParams* params);
}
