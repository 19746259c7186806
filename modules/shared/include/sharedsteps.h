// sharedsteps, the common test module: one record per phone (DUT), numbered by
// DutNo from 1, shared by every phone position of the station. It powers each
// phone up and down through its supply and fixture, starts its test software
// over the serial link and carries ITP commands and raw text to it.
//
// These are the records of its exports, those that the station binds first.
// Every export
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


// --- the records of the exports that the station does not bind ----------

// utmStartDutInBootModeCtsOn and utmStartDutInBootModeVbus (in-data
// StartDutIndata): the two bytes of the boot handshake, then the time.
struct StartDutBootOutdata {
  int Byte0;
  int Byte1;
  int StartTime;  // ms
};

// utmSetDutInBootMode (in-data ChannelIndata).
struct BootModeOutdata {
  int Byte0;
  int Byte1;
};

// utmSetInternalWaitForStartSymbolTimeout.
struct InternalTimeoutIndata {
  int DutNo;
  int SerialChannel;
  int Timeout;  // ms, each single read of a start-symbol wait
};

// utmSetBaudrate.
struct SetBaudrateIndata {
  int DutNo;
  int SerialChannel;
  int Baudrate;
};

// utmSetDTR.
struct SetDtrIndata {
  int DutNo;
  int SerialChannel;
  int DTR;  // 1 on, any other value off
};

// utmSetDefaultPort.
struct SetDefaultPortIndata {
  int DutNo;
  int SerialChannel;
  const char* DefaultPort;  // "uart0", "uart1", "usb" ...
};

// utmReadSerialNumber (out-data SerialNumberOutdata) and
// utmReadProductNumberAndRevisionState (out-data ProductNumberOutdata).
struct DataLocationIndata {
  int DutNo;
  int SerialChannel;
  int DataLocation;  // 0 or 1
};

inline constexpr int kPhoneTextSize = 256;

struct SerialNumberOutdata {
  char SerialNumber[kPhoneTextSize];
};

struct ProductNumberOutdata {
  char ProductNumber[kPhoneTextSize];
  char RevisionState[kPhoneTextSize];
};

// utmWriteSerialNumber.
struct WriteSerialNumberIndata {
  int DutNo;
  int SerialChannel;
  int DataLocation;
  const char* SerialNumber;
};

// utmWriteProductNumberAndRevisionState.
struct WriteProductNumberIndata {
  int DutNo;
  int SerialChannel;
  int DataLocation;
  const char* ProductNumber;
  const char* RevisionState;
};

// utmGetApprovedFlag (in-data ChannelIndata).
struct ApprovedFlagOutdata {
  int ApprovedFlag;
};

// utmSetApprovedFlag.
struct SetApprovedFlagIndata {
  int DutNo;
  int SerialChannel;
  int ApprovedFlag;  // 0 to 255
};

// The change exports: a negative number (and a negative StopBits, a Parity
// of "-1") keeps the value; 0 is stored.
struct ChangeBaudratesIndata {
  int DutNo;
  int StandardBaudrate;
  int BootBaudrate;
};

struct ChangeComSettingsIndata {
  int DutNo;
  int DataBits;
  double StopBits;
  const char* Parity;
};

struct ChangeDelaysIndata {
  int DutNo;
  int PowerDownDelay;   // ms
  int PowerUpDelay;     // ms
  int ControllerDelay;  // ms
  int StartPulseDelay;  // ms
};

struct ChangeMessageBoxTextIndata {
  int DutNo;
  const char* Text;  // always stored
};

// utmSendPSU and utmSendReceivePSU (out-data PsuAnswerOutdata).
struct SendPsuIndata {
  int DutNo;
  const char* Command;
  int PowerSupply;  // 0 Vbat, 1 DCIO
};

inline constexpr int kPsuAnswerSize = 512;

struct PsuAnswerOutdata {
  char Text[kPsuAnswerSize];
};

// utmSetCtsOn and utmSetVbus.
struct SetLineIndata {
  int DutNo;
  uint8_t On;  // 1 on, any other value off
};

// utmSetUart and utmSetFlashVpp.
struct SetLevelIndata {
  int DutNo;
  uint8_t On;
  double Voltage;  // V
};

// utmSwitch.
struct SwitchIndata {
  int DutNo;
  uint8_t Connect;  // 1 connect, any other value disconnect
  const char* szSource;
  const char* szDestination;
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

// The exports that the station does not bind (records above).
BENCHDESK_EXPORT int utmStartDutVbus(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmStartDutInBootModeCtsOn(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmStartDutInBootModeVbus(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmWaitForStartSymbol(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetDutInBootMode(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetInternalWaitForStartSymbolTimeout(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPowerOffDut(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetBaudrate(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetDTR(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetDefaultPort(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReadSerialNumber(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmWriteSerialNumber(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmReadProductNumberAndRevisionState(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmWriteProductNumberAndRevisionState(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmGetApprovedFlag(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetApprovedFlag(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChangeBaudrates(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChangeComSettings(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChangeDelays(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChangeMessageBoxText(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetDCIO(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetDCIOCurrentLimit(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendPSU(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSendReceivePSU(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetCtsOn(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetVbus(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetUart(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetFlashVpp(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSwitch(void* indata, void* outdata, SystemParams* params);
}
