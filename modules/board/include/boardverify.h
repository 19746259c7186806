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

// --- records of the baseband tests ----------------------------------------

// utmADTemp: one sensor reading in a format.
struct ADTempIndata {
  int DutNumber;
  int Sensor;
  const char* Format;  // "raw", "volt" or "degrees", any case
};
struct ADTempOutdata {
  int Value;
};

// utmDiffRTemp: the radio temperature against a reference.
struct DiffRTempIndata {
  int DutNumber;
  int Unused;
  double OutsideTemperature;  // degrees C; 0 (cut to an integer): the fixture's "TempSensor1"
};
struct DiffRTempOutdata {
  int RadioTemperature;         // degrees C
  double Difference;            // radio minus reference
  double ReferenceTemperature;  // degrees C
};

// utmRTCCheck: an alarm the offset ahead and the time until its interrupt.
struct RTCCheckIndata {
  int DutNumber;
  int AlarmOffsetMs;
};
struct RTCCheckOutdata {
  int ElapsedSeconds;
  int InterruptResult;
};

// utmRTCPeriod: the phone's count over a number of RTC periods.
struct RTCPeriodIndata {
  int DutNumber;
  int Periods;  // 512, 1024, ... 65536
};
struct RTCPeriodOutdata {
  int Count;
};

// utmSIMCommunication.
struct SIMCommunicationIndata {
  int DutNumber;
  int Unused;
  double SimVoltage;  // 0 automatic, 1.8 or 3.0
};
struct SIMCommunicationOutdata {
  int Result;
};

// utmSIMTest: the SIM contacts measured with the multimeter, in V.
struct SIMTestIndata {
  int DutNumber;
  int SettleTime;             // ms
  const char* VoltageOption;  // "3.0V LDO" or "1.8V LDO", any case
  bool FullTest;
};
struct SIMTestOutdata {
  double SupplyFirst;
  double SupplyLast;
  double ResetFirst;
  double ResetSecond;
  double ClockSecond;
  double ClockFirst;
  double DataFirst;
  double DataSecond;
  double Ground;
};

// utmTestMMC.
struct TestMMCIndata {
  int DutNumber;
  int Unused;
  const char* Item;  // "MEMID", "Size", "AssemblyDate" or "Presence", any case
};
struct TestMMCOutdata {
  int Value;
};

// utmTestResetLogic: the battery voltage lowered until the phone resets.
struct TestResetLogicIndata {
  int DutNumber;
  int SettleTime;            // ms
  double VoltageStep;        // V, above 0
  double StartVoltage;       // V
  double StopVoltage;        // V
  double CurrentThreshold;   // A: below it the phone has reset
  double ResetVoltageLimit;  // V
  int FlagValue;             // the pass/fail flag
  int FlagMode;              // 1: the flag as given, else 255 minus it
  int CloseMode;             // 0, 1 or 2
  int WaitMs;
};
struct TestResetLogicOutdata {
  double CurrentMilliamps;
  double Voltage;
};

// utmCheckCompRevision.
struct CheckCompRevisionIndata {
  int DutNumber;
  const char* Component;
  const char* Format;  // "INT" or "STRING", any case
};
inline constexpr int kRevisionTextSize = 128;
struct CheckCompRevisionOutdata {
  char Answer[kRevisionTextSize];
  int Revision;
};

// utmTrickleLED.
struct TrickleLEDIndata {
  int DutNumber;
  int MeasuringDelay;  // ms
};
// The LED tests' result: the LED current in mA.
struct LedCurrentOutdata {
  double LedCurrent;
};

inline constexpr int kColourNames = 7;
// utmTricolorLED. Colours: "RED", "GREEN", "BLUE", "ALL", "END" (any case).
struct TricolorLEDIndata {
  int DutNumber;
  const char* Colours[kColourNames];
  int MeasuringDelay;  // ms
  int Intensity;       // 0 to 100
  int ColourCount;     // names used (the first is always used)
};
// utmTricolorLEDMultisample.
struct TricolorLEDMultisampleIndata {
  int DutNumber;
  const char* Colours[kColourNames];
  int MeasuringDelay;
  int Intensity;
  int ColourCount;
  double JumpThreshold;  // A
  double Tolerance;      // A
};

// utmUSBCharging.
struct USBChargingIndata {
  int DutNumber;
  int Unused;
  double ChargeCurrent;  // mA: 75, 175 or 275
  int MeasuringDelay;    // ms
};
struct USBChargingOutdata {
  double CurrentDrop;  // mA
};

// utmJtagTest: plays an SVF file; the verdict comes back as a text.
struct JtagTestIndata {
  const char* SvfFile;
  int WaitMs;  // after the JTAG line is switched on
};
inline constexpr int kJtagVerdictSize = 30;
struct JtagTestOutdata {
  char Verdict[kJtagVerdictSize];
};

// utmCurrentCalibration: the phone's charge-current measurement.
struct CurrentCalibrationIndata {
  int DutNumber;
  int SettleTime;  // ms
  int StoreCount;
  int FirstStartCurrent;
  int SecondStartCurrent;
  double DcioVoltage;   // V
  double CurrentLimit;  // A
  double FinalVoltage;  // V, set when above 2.220446e-16
};
struct CurrentCalibrationOutdata {
  double FirstCurrent;   // mA, or minus the value the phone stored
  double SecondCurrent;
  double Slope;          // 0.1 mA per ADC step
};

// utmPHF_HookDetect and utmPHF_MicBias.
struct PhfMicIndata {
  int DutNumber;
  int SettleTime;           // ms
  double MicSupplyVoltage;  // V
};
struct PhfHookDetectOutdata {
  int AdcValue;
};
struct PhfMicBiasOutdata {
  double Voltage;
};
// utmPHFSense.
struct PhfSenseIndata {
  int DutNumber;
  int SettleTime;
};
struct PhfSenseOutdata {
  int Grounded;
  int Released;
};

// utmAudioGeneration.
struct AudioGenerationIndata {
  int DutNumber;
  int SettleTime;
  int Frequency;            // Hz
  const char* AudioOutput;  // "SPEAKER", "EARPHONE", "AUXOUT", "AUDIOOUT_L" or "AUDIOOUT_R"
  int Gain;                 // dB; 0: not set
  const char* OutputPoint;  // connected to "DMM"
  const char* SecondPoint;  // connected to the output point first; null: none
};
struct AudioGenerationOutdata {
  double AcVoltage;  // V
};

// utmBDataCalibration.
struct BDataCalibrationIndata {
  int DutNumber;
  int Unused;
  double Resistance;  // ohms, above 0
  int SettleTime;
  int ModeControlValue;
  const char* CurrentMode;  // "7P5MICROAMP" or "15MICROAMP", any case
  bool LoadConnected;
};
struct BDataCalibrationOutdata {
  double CurrentMicroamps;
  int StoredValue;
};

// utmAudioAnalyze.
struct AudioAnalyzeIndata {
  int DutNumber;
  int SettleTime;
  int Frequency;
  double Amplitude;  // V RMS from the audio source, or the tone's gain in dB
  const char* PhoneOutput;       // null: the audio source makes the signal
  const char* SignalPoint;
  const char* PhoneInput;        // required
  const char* InputPoint;
  const char* PhoneOutputPoint;  // optional, with a phone output
  const char* ExtraPoint;        // optional
  int SampleRate;
  int AnalysisValue;
  bool KeepTone;
  bool KeepAnalyser;
};
struct AudioAnalyzeOutdata {
  double Values[6];  // the sixth -999.0 when the phone gave five
};

// utmAudioLoop.
struct AudioLoopIndata {
  int DutNumber;
  double InputLevel;  // mV RMS before the level factor
  double Frequency;   // Hz
  const char* PhoneInput;
  const char* PhoneOutput;
  const char* SourcePoint;
  const char* FirstMeasuringPoint;
  const char* SecondMeasuringPoint;  // null: no second reading
  const char* LoopMode;
  bool Load;
  const char* FirstLoadPoint;
  const char* SecondLoadPoint;
  double LevelFactor;
  double Unused;
  int SettleTime;
};
struct AudioLoopOutdata {
  double First;   // V
  double Second;  // V; unchanged without a second measuring point
};

inline constexpr int kAudioPaths = 4;
// utmCalibrateAudio (always DUT 1).
struct CalibrateAudioIndata {
  const double* Levels;  // mV RMS
  int LevelCount;
  double Frequency;
  const char* PhoneInput;
  const char* LoopMode;
  const char* PhoneOutput;
  const char* SourcePoints[kAudioPaths];  // "NONE" (any case): none
  const char* PathNames[kAudioPaths];
  const char* MeasuringPoints[kAudioPaths];
  int PathCount;  // 0 to 4
  double MinimumAmplification;
  int FirstSettleTime;
  int SettleTime;
};
struct CalibrateAudioOutdata {
  double** Readings;  // per path an array of LevelCount readings in mV
  double Amplification;
};

// utmChargeandBatteryCalibration.
struct ChargeandBatteryCalibrationIndata {
  int DutNumber;
  int Delay;  // ms, not negative
  double CurrentLimit;
  double DcioVoltage;
  bool GroundResistance;  // G
  bool ChargeCurrent;     // I
  bool BDataCurrent;      // B
  bool VbatAdc;           // F
  bool FuelGaugeCounter;  // N
  double BDataResistance;
  double GroundScale;
  double AdcFullScale;
  double AdcZero;
  double FirstVbatPoint;
  double SecondVbatPoint;
  int ModeControlValue;
  int LowChargeCurrent;
  int HighChargeCurrent;
  bool LoadConnected;
};
struct ChargeandBatteryCalibrationOutdata {
  double ChargeSlope;
  int GroundResistance;  // milliohms
  int BDataHigh;         // 0.1 uA
  int BDataLow;
  double CounterRatio;
  int VbatAdc[2];
  int FirstIdealAdc;
  int SecondIdealAdc;
  double LowVbatCurrent;
  double HighVbatCurrent;
  double LowVbatVoltage;
  double HighVbatVoltage;
  double LowDcioCurrent;
  double HighDcioCurrent;
  double LowBDataVoltage;
  double HighBDataVoltage;
  int CounterValue;
  int LowBDataAdc;
  int HighBDataAdc;
};

// utmCalculateFuelGaugeVoltage.
struct CalculateFuelGaugeVoltageIndata {
  int DutNumber;
  double FirstVoltage;
  double SecondVoltage;
  double CurrentLimit;
  double TargetCurrent;         // A
  const char* MeasuringSupply;  // "DCIO" or "VBAT", exactly
  int Delay;                    // ms, not negative
};
struct CalculateFuelGaugeVoltageOutdata {
  double Voltage;        // V
  double VbatCurrent;    // mA
  double SecondCurrent;  // mA
  double FirstCurrent;   // mA
  double DcioCurrent;    // mA, sign inverted
};

// utmResistorCalibrationBDATA (reads no in-data).
struct ResistorCalibrationOutdata {
  double Ohms;
};

// utmFuelGaugeCharging.
struct FuelGaugeChargingIndata {
  int DutNumber;
  double DcioVoltage;
  double CurrentLimit;
  double ChargeCurrent;  // A
  int Delay;
};
// utmFuelGaugeNormal.
struct FuelGaugeNormalIndata {
  int DutNumber;
  double DcioVoltage;
  double CurrentLimit;
  int Delay;
};
struct FuelGaugeOutdata {
  int FirstLsb;
  double BatteryCurrent;  // charging: mA, sign inverted; normal: A as read
  int SecondLsb;
};
// utmFuelGaugeChargingRD.
struct FuelGaugeChargingRDIndata {
  int DutNumber;
  int SettleTime;
  double DcioVoltage;
  unsigned int Count;
  const double* ChargeCurrents;  // A
};
// utmFuelGaugeNormalRD.
struct FuelGaugeNormalRDIndata {
  int DutNumber;
  int SettleTime;
  double CurrentLimit;
  unsigned int Count;
  const double* DcioVoltages;  // V
};
// The caller's arrays, each of at least Count entries.
struct FuelGaugeTableOutdata {
  int* FirstLsb;
  double* BatteryCurrents;  // mA
  int* SecondLsb;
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

// The baseband tests.
BENCHDESK_EXPORT int utmADTemp(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmDiffRTemp(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRTCCheck(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRTCPeriod(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSIMCommunication(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSIMTest(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTestMMC(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTestResetLogic(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCheckCompRevision(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTrickleLED(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTricolorLED(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTricolorLEDMultisample(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmUSBCharging(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmJtagTest(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCurrentCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPHF_HookDetect(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPHF_MicBias(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPHFSense(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmAudioGeneration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmBDataCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmAudioAnalyze(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmAudioLoop(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCalibrateAudio(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmChargeandBatteryCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCalculateFuelGaugeVoltage(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmResistorCalibrationBDATA(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFuelGaugeCharging(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFuelGaugeChargingRD(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFuelGaugeNormal(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmFuelGaugeNormalRD(void* indata, void* outdata, SystemParams* params);

// Switches the controller's "Uart" line on. One pointer: the block serves as
// all three records of the entry check.
BENCHDESK_EXPORT int utmResetController(SystemParams* params);
}
