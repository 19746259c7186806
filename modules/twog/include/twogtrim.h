// twogtrim, the GSM/EDGE tuning module: one copy per phone position, each with
// its own phone client, tester client and power-calibration object. It tunes
// the phone's crystal oscillator, VCO, receiver level and AGC, AM offset and
// transmitter power with predistortion, and stores the results in the phone.
//
// These are the records of the exports that the station binds. Every export
// has the form of utm.h; fields are in order, each at its natural alignment (a
// double starts at the next multiple of 8 bytes), texts are zero-ended and only
// read by the module. Exports that read no in-data, and the exports without
// out-data, take a UtmNoData.
//
// Records that the station side once knew in another form; the module reads
// the layout below, and the station fills it so:
//  - utmXOCalibration: the station speaks of integer settings and two lists
//    with counts; the module reads the layout below (a table of temperature
//    boundaries, one of ppm targets, and the number of boundaries used last).
//  - utmCleanupGSMMobileTester: the station hands "YES" meaning "keep the
//    tester"; the module reads "YES" as "reset the tester at the next set-up".
//    The set-up's own reset word (the station passes "YES") also asks for a
//    reset, and the first set-up after loading always resets.
#pragma once

#include <cstdint>

#include "utm.h"

namespace twogtrim {

inline constexpr const char* kModuleName = "twogtrim";
inline constexpr int kTesterTypeSize = 256;

// Band names ("GSM850", "GSM900", "DCS", "PCS") and modulation names ("GMSK",
// "8PSK") are compared without regard to case.

// utmSetup: creates the phone client once and initialises it (telephone type
// "Tarquel"). A repeated set-up keeps the client and initialises it again.
struct SetupIndata {
  const char* szDutId;         // the phone's link id (required)
  const char* DutLibraryFile;  // the phone-side GSM/EDGE library
};

// utmSetupGSMMobileTester: creates the tester client once and initialises
// the tester (out-data TesterTypeOutdata).
struct SetupGSMMobileTesterIndata {
  const char* TesterName;         // logical tester id (required)
  const char* TesterLibraryFile;  // empty or null: "cellprobe2.dll"
  const char* Reset;              // "YES" (any case): initialise with reset
  int FrequencyReference;         // Hz of an external reference; 0: internal
};

// The tester type that the driver reports, zero-ended.
struct TesterTypeOutdata {
  char TesterType[kTesterTypeSize];
};

// utmCleanupGSMMobileTester: frees the tester client.
struct CleanupGSMMobileTesterIndata {
  const char* ResetAtNextSetup;  // "YES" (any case): reset at the next set-up
};

// utmResetRadio.
inline constexpr int kInternalResetsDisabled = 0;
inline constexpr int kInternalResetsEnabled = 1;
inline constexpr int kInternalResetsDisabledWithReset = 2;  // any other mode: a plain radio reset
struct ResetRadioIndata {
  int Mode;
};

// utmXOCalibration: temperature-compensated crystal calibration; stores the
// coarse and fine tune in the phone.
inline constexpr int kXoTemperatures = 30;
struct XOCalibrationIndata {
  int MsTxChannel;  // ARFCN
  int iPowTx;       // PA power setting
  int VgaGain;
  int AmOffset;
  int NumberofBurstsForAveraging;
  int DelayTimeBeforeMeasure;                // ms before every measurement
  int TemperatureBoundaries[kXoTemperatures];  // degrees Celsius, ascending; the first NumberOfTemperatures used
  double Reserved;                           // not read
  double PpmTargets[kXoTemperatures + 1];    // target error between boundary k and k+1
  double ExpectedPowerLevel;                 // dBm
  const char* FrequencyBand;
  const char* ModulationType;
  unsigned char NotRead[8];
  double XOFineTTolerance;  // ppm, half width of the fine window
  int MaxXOCoarseTuneSetting;
  int MinXOCoarseTuneSetting;
  int XOCoarseTInit;
  int XOFineTInit;
  double Gradient;         // ppm per coarse step
  double TarFeXOFineTMin;  // ppm offset of the coarse target
  double TarFeXOFineTMax;  // ppm offset of the limit at fine tune 1023
  double TarFeXOFineT;     // ppm offset of the fine target
  int NumberOfTemperatures;  // 2 to 30
};

struct XOCalibrationOutdata {
  double PpmTarget;            // "GsmCXO_No_of_ppm_to_TComp"
  int CalibratedXOCoarseT;     // "GsmCXO_Calibrated_XOCoarseT"
  int CalibratedXOFineT;       // "GsmCXO_Calibrated_XOFineT"
  int IterationSteps;          // "GsmCXO_No_of_iteration step"
  double TarFreqErrXOFineTMin;  // "GsmCXO TarFreqerr XOFineT Min"
  double TarFreqErrXOFineTMax;  // "GsmCXO TarFreqerr XOFineT Max"
  double FreqErrAtCalibPoint;   // "GsmCXO FreqErr at Calib Point"
  int CalibrationOK;            // "GsmCXO Calibration OK"
};

// utmXOTestRD: the coarse-tune gradient between two coarse settings.
struct XOTestRDIndata {
  int MsTxChannels;
  int iPowTx;
  int VgaGain;
  int AmOffset;
  int NumberofBurstsForAveraging;
  int DelayTimeBeforeMeasure;  // ms
  double ExpectedPowerLevel;   // dBm
  const char* FrequencyBand;
  const char* ModulationType;
  int GradLowXOCoarseTuneSetting;
  int GradHighXOCoarseTuneSetting;
};

struct XOTestRDOutdata {
  double FreqOffLowXOCoarseT;   // ppm, "XOTestRD-dGsm8XOT FreqOff low XOCoarseT"
  double FreqOffHighXOCoarseT;  // ppm, "XOTestRD-dGsm8XOT FreqOff high XOCoarseT"
  double Gradient;              // ppm per step, "XOTestRD-dGsm8XOT Gradient (high-low)"
};

// utmXOCentering: re-centres the fine tune on a window in parts per
// billion; stores nothing.
struct XOCenteringIndata {
  int MsTxChannel;
  const char* ModulationType;
  const char* FrequencyBand;
  int PowerLevel;  // power level of the switched transmitter
  int NumberofBurstsForAveraging;
  int DelayTimeBeforeMeasure;  // ms
  int UpperLimit;              // ppb
  int LowerLimit;              // ppb
  int FineStep;                // ppb per fine step, above zero
};

struct XOCenteringOutdata {
  int Measurements;
  double LastErrorPpb;
};

// utmVCOFullCalibration: selects FM gain and PLL bandwidth from the measured
// VCO gain and stores them in the phone.
inline constexpr int kVcoThresholds = 15;
struct VCOFullCalibrationIndata {
  int MsTxChannel;
  const char* FrequencyBand;
  const char* ModulationType;
  double FMGainThresholds[kVcoThresholds];  // descending
  double PLLBwThresholds[kVcoThresholds];   // descending
  double ReferenceVcoGain;
  int FMGainFirst;
  int FMGainLast;
  int PLLBwFirst;
  int PLLBwLast;
  int SingleBandVCOCal;  // 0 or 1
  int SecondFmPath;      // 1: also store for the second FM path
};

struct VCOFullCalibrationOutdata {
  int iFMGainMid;            // "VCOFullCalibration-iFMGainMid"
  int iPLLBWMid;             // "VCOFullCalibration-iPLLBWMid"
  double dMeasuredVcoGain;   // "VCOFullCalibration-dMeasuredVcoGain"
};

// utmVCOInternalCalibration: the phone's own VCO calibration.
struct VCOInternalCalibrationIndata {
  int MsTxChannel;
  const char* FrequencyBand;
};

struct VCOInternalCalibrationOutdata {
  double MeasuredVcoGain;
  int FmGainCalibration1;
  int FmGainCalibration2;
};

// utmVCOTestRnD: the VCO gain on five channels and the FM gain each selects.
inline constexpr int kVcoTestChannels = 5;
struct VCOTestRnDIndata {
  int MsTxChannel[kVcoTestChannels];
  const char* FrequencyBand;
  const char* ModulationType;
  double FMGainThresholds[kVcoThresholds];
  double ReferenceVcoGain;
  int FMGainFirst;
  int FMGainLast;
};

struct VCOTestRnDOutdata {
  int FmGain[kVcoTestChannels];          // "utmVCOTestRnd-FmGain[%d Ch]"
  int SubBandOffset[kVcoTestChannels - 1];  // channels 1, 2, 4, 5 less channel 3
  double VcoGain[kVcoTestChannels];      // "utmVCOTestRnd-VcoGain[%d Ch]"
};

// utmRSSICalibrationAndAGC: receiver level at three base-station levels.
struct RSSICalibrationAndAGCIndata {
  int Channel;                 // ARFCN
  int DelayTimeBeforeMeasure;  // ms
  double BsPowerAGCHigh;       // dBm at the phone
  double BsPowerAGCMid;
  double BsPowerAGCLow;
  const char* FrequencyBand;
  const char* ModulationType;
};

struct RSSICalibrationAndAGCOutdata {
  int iRSSIValueAGCHigh;
  int iRSSIValueAGCMid;
  int iRSSIValueAGCLow;
};

// utmSetupPowerCalAndPreDist: ramp and capture set-up of the power
// calibration (no out-data).
struct SetupPowerCalAndPreDistIndata {
  int RampStart;
  int RampTop;
  int iRampSlope;
  int NumberOfRamps;
  int OversamplingFactor;
  double TriggerDelay;  // s; negative: the capture starts before the trigger
  int AverageWindow;    // GSM symbols
  int WindowOffset;     // GSM symbols
};

// utmPowerCalAndPreDist: power per level and the AM/AM, AM/PM tables of the
// five power zones.
inline constexpr int kPowerZones = 5;
inline constexpr int kPowerLevels = 32;
inline constexpr int kMsTableEntries = 12;
struct PowerCalAndPreDistIndata {
  int Band;              // 850, 900, 1800 or 1900
  double ExpectedPower;  // dBm
  int StartAMGain;
  int Channel;           // ARFCN
  int GdfsTableIndex;
  unsigned char NotRead[8];
  int MaxAMGain;              // superseded by the back-off point's AM gain
  int ZoneCaptureDelay;       // ms
  int ReferenceCaptureDelay;  // ms
  int AMScale;
  int Debug;                   // non-zero: debug files
  double MinBurstMagnitude;    // V
  double BackOff;              // dB
  double ZoneTargets[kPowerZones + 1];  // dBm: reference, PZ1 to PZ5
  double GmskTargets[kPowerLevels];     // dBm per power level
  double EpskTargets[kPowerLevels];
  double GmskMsTargets[kMsTableEntries];
  double EpskMsTargets[kMsTableEntries];
};

// Groups of ZoneFlags, five entries (PZ1 to PZ5) each.
enum PowerZoneFlag : int {
  kZoneCompression = 0,
  kZoneAMCoeffStorageOF = 1 * kPowerZones,
  kZonePMOverFlow = 2 * kPowerZones,
  kZoneAMRemapOverFlow = 3 * kPowerZones,
  kZoneNegAmp = 4 * kPowerZones,
  kZoneLutExponent = 5 * kPowerZones,
};

struct PowerCalAndPreDistOutdata {
  int ZoneFlags[6 * kPowerZones];
  int NegativeOverflowZone;
  double ReferenceBurstPower;  // dBm
  double Pz1BurstPower;        // dBm
  int Pz1AMGain;
};

// utmAMOffsetCalibration: the module's AM offset table, read later by the
// power calibration of the same copy.
inline constexpr int kAMGainCalibPoints = 12;
struct AMOffsetCalibrationIndata {
  int rgiAMGainCalibPoints[kAMGainCalibPoints];  // ascending; point 0 is 0
  int AMOffsetRefValue;
  double AMOffsetStepSize;  // V per AM offset code
  int UseAverage;           // 1: three measurements
  int UseAdcOffset;         // 1: ADC offset calibration
  int NoCalibration;        // 1: the table is the reference value
};

struct AMOffsetCalibrationOutdata {
  double dMaxDiff_AMOffsetVolt_AllAMGain;  // V
  int iMaxDiff_AMOffset_CalRef;
  double dADC_Offset;  // mV
  int iAMOffsetRefValue;
};

}  // namespace twogtrim

extern "C" {
// The exports the station binds, in its binding order.
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);    // SetupIndata
BENCHDESK_EXPORT int utmCleanup(void* indata, void* outdata, SystemParams* params);  // frees both clients
BENCHDESK_EXPORT int utmSetupGSMMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanupGSMMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmXOCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmXOTestRD(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmVCOFullCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmVCOTestRnD(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRSSICalibrationAndAGC(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmSetupPowerCalAndPreDist(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmPowerCalAndPreDist(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmAMOffsetCalibration(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmResetRadio(void* indata, void* outdata, SystemParams* params);
// Exported for other callers.
BENCHDESK_EXPORT int utmXOCentering(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmVCOInternalCalibration(void* indata, void* outdata, SystemParams* params);
}
