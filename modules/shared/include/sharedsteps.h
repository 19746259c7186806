// sharedsteps, the common test module: one record per phone (DUT), numbered by
// DutNo from 1, shared by every phone position of the station. It powers each
// phone up and down through its supply and fixture, starts its test software
// over the serial link and carries ITP commands and raw text to it.
//
// These are the records of the exports that the station binds. Every export
// has the form of utm.h; fields are in order, each at its natural alignment
// (a double starts at the next multiple of 8 bytes). Texts are zero-ended and
// only read by the module. Exports without out-data take a UtmNoData.
#pragma once

#include <cstdint>

#include "utm.h"

namespace sharedsteps {

inline constexpr const char* kModuleName = "sharedsteps.dll";
// Size of the text areas of the answering exports.
inline constexpr int kAnswerSize = 1024;

// utmSetup: creates the table of phone records (NumberOfDuts + 1 records,
// record 0 unused) if needed and sets up one DUT. All ten texts must be
// non-null, also for objects that are not created ("Dummy" serves).
struct SetupIndata {
  int DutNo;                   // 1 to NumberOfDuts
  int NumberOfDuts;            // the same in every call while a table exists
  int NumberOfSerialChannels;  // 1 to 10
  uint8_t ShowMessageBox;      // the phone-side library's start-up dialog
  uint8_t UseFixture;          // 1: controller and switch
  uint8_t UsePowerSupplyVbat;  // 1: the battery line is fed by a supply
  uint8_t UsePowerSupplyDCIO;  // 1: the DCIO line is fed by a supply
  double UartVoltage;
  double FlashVppBootVoltage;
  double FlashVppStartVoltage;
  const char* ControllerName;       // prefixes of the instrument names
  const char* PowerSupplyVbatName;  // "%s%d" with DutNo: the supply's logical id
  const char* PowerSupplyDCIOName;
  const char* SwitchName;
  const char* DutCommonName;        // "%s%d-%d" with DutNo and channel: the phone's instrument id
  const char* ControllerFileName;   // library files
  const char* PowerSupplyVbatFileName;
  const char* PowerSupplyDCIOFileName;
  const char* SwitchFileName;
  const char* DutCommonFileName;    // the phone-side service library
};

// utmCleanup: deletes one DUT's instruments and frees its record.
struct DutIndata {
  int DutNo;
};

// utmClearDevice (empties the link's input) and utmReceiveDutRaw (out-data
// AnswerOutdata).
struct ChannelIndata {
  int DutNo;
  int SerialChannel;  // 1 to 10
};

// utmStartDutCtsOn: powers the phone and starts its test software with the
// CTS_ON start signal (DTR without a fixture).
struct StartDutIndata {
  int DutNo;
  int SerialChannel;
  double Voltage;        // V, battery level while the phone runs
  double CurrentLimit;   // A
  double TrippingDelay;  // s, before the supply's over-current protection trips
};

struct StartDutOutdata {
  int StartTime;  // ms that the whole start sequence took
};

// utmShutdownAndPowerOffDut: sends the shut-down command, waits until the
// phone is off, then switches everything off.
struct ShutdownIndata {
  int DutNo;
  int SerialChannel;
  double CurrentThreshold;  // A
  double ShutdownTime;      // s
};

// utmChangeTimeouts: a negative value keeps the current one.
struct ChangeTimeoutsIndata {
  int DutNo;
  int StandardTimeout;  // ms
  int StartupTimeout;   // ms
};

// utmSendItpCommand and utmSendReceiveItpCommand (out-data AnswerOutdata):
// the command without a line end; the phone-side library adds the carriage
// return and checks the answer's echo and "OK".
struct ItpCommandIndata {
  int DutNo;
  int SerialChannel;
  const char* Command;
};

// utmSendDutRaw: the text is sent unchanged.
struct SendDutRawIndata {
  int DutNo;
  int SerialChannel;
  const char* Text;
};

// utmSendReceiveDutRaw (out-data AnswerOutdata).
struct SendReceiveDutRawIndata {
  int DutNo;
  int SerialChannel;
  const char* Command;
};

// The zero-ended answer of utmSendReceiveItpCommand, utmReceiveDutRaw and
// utmSendReceiveDutRaw.
struct AnswerOutdata {
  char Text[kAnswerSize];
};

// utmMeasureCurrent: needs the DUT's battery supply.
struct MeasureCurrentIndata {
  int DutNo;
  double Range;            // A
  int SampleCount;         // readings averaged
  double IntegrationRate;  // power-line cycles
};

struct MeasureCurrentOutdata {
  double Current;  // A
};

// utmSetComSettings.
struct SetComSettingsIndata {
  int DutNo;
  int SerialChannel;
  int Baudrate;
  int DataBits;
  double StopBits;
  const char* Parity;  // "NoParity" and the like, handed on unchanged
  int Timeout;         // ms
};

// utmSetTimeout.
struct SetTimeoutIndata {
  int DutNo;
  int SerialChannel;
  int Timeout;  // ms
};

// utmSetVbat.
struct SetVbatIndata {
  int DutNo;
  uint8_t On;      // 1 on, any other value off
  double Voltage;  // V
};

// utmSetVbatCurrentLimit: applied when the DUT uses a battery supply.
struct SetVbatCurrentLimitIndata {
  int DutNo;
  double CurrentLimit;   // A
  double TrippingDelay;  // s
};

}  // namespace sharedsteps

extern "C" {
// The exports the station binds, in its binding order.
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);  // SetupIndata
BENCHDESK_EXPORT int utmCleanup(void* indata, void* outdata, SystemParams* params);  // DutIndata
BENCHDESK_EXPORT int utmStartDutCtsOn(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmShutdownAndPowerOffDut(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChangeTimeouts(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendItpCommand(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendReceiveItpCommand(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmMeasureCurrent(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetComSettings(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetTimeout(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetVbat(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetVbatCurrentLimit(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendReceiveDutRaw(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendDutRaw(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReceiveDutRaw(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmClearDevice(void* indata, void* outdata, SystemParams* params);
}
