// threegtrim, the WCDMA tuning module: one copy per phone position, each with
// its own phone client and 3GPP tester client. It calibrates the phone's
// WCDMA transmitter power tables and its receiver AGC and RSSI tables.
//
// These are the records of the exports that the station binds. Every export
// has the form of utm.h; fields are in order, each at its natural alignment (a
// double starts at the next multiple of 8 bytes), texts are zero-ended and only
// read by the module. Texts are pointers of the machine's size. Exports that
// read no in-data, and the exports without out-data, take a UtmNoData.
//
// Records that the station side once knew in another form; the module reads
// the layout below, and the station fills it so:
//  - the tester set-up's out-data holds 1023 characters (the station speaks
//    of 1024; the module writes at most 1022 and the terminating zero);
//  - the channel and level lists of the calibration records are the module's
//    arrays below (1023 to 1026 entries), not lists of 256.
//
// The reset word of utmSetup3gppMobileTester is read the opposite way from
// threegverify's: here the tester is initialised with reset unless a
// previous clean-up asked to keep it AND the word is "YES"; then it is opened
// without reset (and reset only when the tester type changed), and the keep
// request stays in force for the later set-ups of this copy. The station
// passes "NO", so this module always resets the tester at set-up.
//
// The calibration records are large (the TX calibration's out-data is some
// 220 KB): callers allocate them, zeroed, rather than keep them on a stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utm.h"

namespace threegtrim {

inline constexpr const char* kModuleName = "threegtrim.dll";
inline constexpr int kTesterTypeSize = 1023;

// Codes of this module's own failures (beside the instruments' and the phone's).
inline constexpr int kCodeUnexpected = 2000;   // internal failure, also a failed parallel worker
inline constexpr int kCodeImpossibleValue = 2010;  // a measured value no later step can use
inline constexpr int kCodeTimeout = 2040;      // a parallel wait that timed out or failed
inline constexpr int kCodeBadArgument = 2050;  // a null record, a value outside its range
inline constexpr int kCodeBadInput = 2060;     // a missing object, an unknown in-data word
inline constexpr int kCodeFileFailure = 2070;  // a file that cannot be opened
// A phone that cannot be calibrated: the tester cannot measure it, or its
// values make a calculation impossible. The export returns 0 with the text in
// the error text and a log line; the station judges the out-data.
inline constexpr int kCodePhoneFailure = -3000;
inline constexpr int kCodeSearchFailed = 1020;  // a DAC search that left its range or did not end

// utmSetup: creates the phone client (telephone type "Tarquel").
struct SetupIndata {
  const char* phoneInstrumentId;  // the phone's logical id; null: no phone client
  const char* phoneLibraryFile;   // null: "handsetthreeg.dll"
  uint8_t parallel;               // 1: tester and phone steps on a second thread
};

// utmSetup3gppMobileTester (out-data TesterTypeOutdata).
struct Setup3gppMobileTesterIndata {
  const char* testerName;   // logical tester id (required)
  const char* driverFile;   // null or empty: "cellprobe3.dll"
  const char* resetTester;  // "YES" with an earlier keep request: open without reset
  int externalReference;    // 0: internal 10 MHz reference
};

struct TesterTypeOutdata {
  char TesterType[kTesterTypeSize];
};

// utmCleanup3gppMobileTester: frees the tester client.
struct Cleanup3gppMobileTesterIndata {
  const char* keepTester;  // "YES" (any case): keep the tester for the next set-up
};

static_assert(offsetof(SetupIndata, parallel) == 16 && sizeof(SetupIndata) == 24);
static_assert(offsetof(Setup3gppMobileTesterIndata, externalReference) == 24 &&
              sizeof(Setup3gppMobileTesterIndata) == 32);
static_assert(sizeof(TesterTypeOutdata) == 1023);
static_assert(sizeof(Cleanup3gppMobileTesterIndata) == 8);

// utmRXAGCDynamicsAndRSSITable.
inline constexpr int kRxAgcLevels = 1026;
inline constexpr int kRxAgcAkValues = 1024;
// The phone answers at most 500 values of its RSSI table.
inline constexpr int kRssiTableSize = 500;
struct RxAgcIndata {
  int DownlinkUarfcn;
  int AgcMax;                     // AGC maximum during the calibration
  double GeneratorFrequencyMHz;   // within 1 MHz of the channel's carrier
  const char* ReadRssiTable;      // "YES": read the phone's RSSI table at the end
  double Levels[kRxAgcLevels];    // dBm, in measuring order
  const char* CalculateAgcGmax;   // "YES": AGC_GMAX from AGC_CR; otherwise measured at the last level
  double LowerAgcLevel;           // dBm: lower AGC value and AGC_CR
  double UpperAgcLevel;           // dBm: upper AGC value
  int NumberOfLevels;
  int SettlingDelay;              // ms after each level change
  int RxArgument;                 // of the phone's RX table and RX power commands
  int NotRead;
};

struct RxAgcOutdata {
  int AGC_CR;     // "RXAGCDynamicsAndRSSITable-AGC_CR"
  int iAGC_LL;    // "RXAGCDynamicsAndRSSITable-iAGC_LL"
  int iAGC_UL;    // "RXAGCDynamicsAndRSSITable-iAGC_UL"
  int iAGC_MAX;   // "RXAGCDynamicsAndRSSITable-iAGC_MAX"
  int Ak[kRxAgcAkValues];  // per ordinary level; the first three at -25, -50 and -95 dBm
  int RssiTable[kRssiTableSize];
  double SmallestStep;      // "RXAGCDynamicsAndRSSITable-Smallest_Ak_RSSI_step_size"
  double LargestStep;       // "RXAGCDynamicsAndRSSITable-Largest_AK_RSSI_step_size"
  int InterpolationResult;  // "RXAGCDynamicsAndRSSITable-iInterpolation_result"
  int RssiTableCount;
};

// utmRXRSSIFreqCompensation.
inline constexpr int kRssiChannels = 1023;
struct RssiFreqCompIndata {
  int ReferenceIndex;
  int Channels[kRssiChannels];
  double FrequenciesMHz[kRssiChannels];
  int NumberOfChannels;
  int SettlingDelay;  // ms: full after the first channel, half after each further one
  int RxArgument;
  int NotRead;
  double DownlinkLevel;  // dBm
  double StepSize;       // of one compensation step
};

struct RssiFreqCompOutdata {
  int Steps[kRssiChannels + 1];  // "RXRSSIFreqCompensation-rgiValueAtFreq %d", from 1
  double ReferenceReading;       // "RXRSSIFreqCompensation-dRSSIValueAtRefChannel"
};

// utmTXOutputPowerCalibration. Results are preset (reals -999.0, integers
// -999, flags 0), so what a failed step did not reach reads -999.
inline constexpr int kTxChannels = 1024;
inline constexpr int kTxEntries = 1023;
struct TxCalibrationIndata {
  int PowerSenseArgument;
  int CHfsrIndex;         // index of the full-scale-range channel in Channels
  int ReferenceIndex;     // frequency offsets are relative to this channel
  int InitialAdcFsr;
  double MrCheckLimit;    // dB
  double FsrTemperatureCoefficient;  // dB per degree
  int FsrDivisor;
  int UpperReferenceTemperature;     // degrees Celsius
  int LowerReferenceTemperature;
  int NumberOfChannels;
  int Channels[kTxChannels];  // uplink UARFCN
  double PfsrTarget;          // dBm
  double PfsrLow;
  double PfsrHigh;
  int AdcInitLow;
  int AdcInitHigh;
  double PpmaxTarget;  // dBm
  double PpmaxLow;
  double PpmaxHigh;
  int SweepUarfcn;
  double MinPowerDifference;  // dB, for a per-channel APC-per-dB factor
  int MinApcDifference;
  double AmPowerRangeHigh;  // dB
  double AmPowerRangeLow;
  double AmPowerStepDifference;
  int AmAdcRangeHigh;
  int AmAdcRangeLow;
  int AmAdcStepDifference;
  double RmPowerRangeHigh;  // dB
  double RmPowerRangeLow;
  double RmPowerStepDifference;
  int TemperatureLow;   // degrees Celsius
  int TemperatureHigh;
  int PointerSettings[kTxEntries];  // sweep positions are PosMax less each
  int NumberOfPointerSettings;
  int PiaAdcMargin;
  int PiaPositionOffset;
  int NotRead[2 * kTxEntries];
  int ApcMaximum;
  int AdcMaximum;
  int RmPositionStep;
  double AmTrigger;
  double RmTrigger;
  double RmExpectedPower;  // dBm
  int FsrFactor;
  const char* DoubleSweep;  // "YES": each sweep twice and compared
  double AmMinimumStep;     // dB
  double RmMinimumStep;     // dB
  int SettlingDelay;        // ms after the transmitter starts
  const char* UsePaSwitchPoints;     // "YES"
  const char* CalibrateSwitchPoint1; // "YES"
  const char* CalibrateSwitchPoint2; // "YES"
};

struct TxCalibrationOutdata {
  double Pfsrcal;                           // "TX_Calibration-dPfsr_cal"
  int APCfsrcal;
  double Pfsrtest;
  int APCfsrtest;                           // "TX_Calibration-iAPCfsrtest"
  int ADCfsrtest;
  double PmaxOnCHfsr;                       // "TX_Calibration-dPmaxonCHfsr"
  double PpmaxChannel[kTxEntries];          // "TX_Calibration-rgdPpmaxchannel %d"
  int ApcChannel[kTxEntries];
  int AdcChannel[kTxEntries];
  double PpmaxChannelFirstPass[kTxEntries];
  int AdcChannelFirstPass[kTxEntries];
  int ApcCHfsrFirstPass;
  double Tpabs;                             // "TX_Calibration-dTpabs"
  double MrCheck;                           // "TX_Calibration-dMR.check"
  int MrCheckChannel;                       // "TX_Calibration-ichannel for MR.check"
  int ADCinit;                              // "TX_Calibration-iADC_init"
  int ADC_FSR;                              // "TX_Calibration-iADC_FSR"
  double PowerRippleVsFreq;                 // "TX_Calibration-dPower_ripple_vs_freq"
  double DeltaPowerDeltaFreqCL;             // "TX_Calibration-dDelta_power_delta_Freq_CL"
  double Kp;                                // dB per ADC step
  int FinalApcChannel[kTxEntries];
  int AdcFreqOffset[kTxEntries];
  int ApcFreqOffset[kTxEntries];
  double AmPowerOffset;
  int AmAdcOffset;
  double AmSweepPower[kTxEntries];
  int AmSweepAdc[kTxEntries];
  int AmSweepApc[kTxEntries];
  int AmSweepDpc[kTxEntries];
  double PowerRangeAmSweep;                 // "TX_Calibration-dPower_range_AM_sweep"
  double AmPowerStepDifferences[kTxEntries];
  unsigned char Untouched32[8];
  int AdcRangeAmSweep;                      // "TX_Calibration-iADC_range_AM_sweep"
  int AmAdcStepDifferences[kTxEntries];
  unsigned char Untouched35[16376];
  double PowerRangeRmSweep;                 // "TX_Calibration-dPower_range_RM_sweep"
  double RmPowerStepDifferences[kTxEntries];
  unsigned char Untouched38[8];
  double MergedPower[kTxEntries];
  int MergedApc[kTxEntries];
  unsigned char Untouched41[8184];
  int AdcTarget[kTxEntries];
  int PosCL;                                // "TX_Calibration-iPosCL"
  int Sth;                                  // "TX_Calibration-iSth"
  int PosCLLessOffset;
  int AdcTargetPosMax;
  int PosPmin;                              // "TX_Calibration-iPosPmin"
  double MergedNewApc[kTxEntries];
  double MergedApcCorrection[kTxEntries];
  double ApcCorrectionPerPosition[kTxEntries];
  int CalibratedApc[kTxEntries];
  int ClosedLoop[kTxEntries];
  unsigned char Untouched53[4092];
  int RmSweepPoints;
  unsigned char Untouched55[4092];
  int MergedPoints;
  int MergedPositions[kTxEntries];
  int MergedPositionsForTable[kTxEntries];
  int MergedPointCount;
  int AmApcOffset;
  int AdcFreqOffsetOutOfRange;              // "TX_Calibration-iADC_freq_offset_out_of_range"
  int ApcFreqOffsetOutOfRange;              // "TX_Calibration-iAPC_freq_offset_out_of_range"
  int AdcTargetOutOfRange;                  // "TX_Calibration-iADC_Target_out_of_range"
  int ApcPerDbChannel[kTxEntries];
  unsigned char Untouched65[8];
  int IntegrityCode;                        // "TX_Calibration-iIntegrity_code"
  // Per channel: delta gain at switch point 1 and 2 (dB), the power at SW1,
  // at SW1 - 1, at SW2 and at SW2 + 1.
  double SwitchPointGain[6][kTxEntries];
  int SW1;
  int SW2;
};

// utmXOCalibration, utmXOCentering and utmXOTestRD: the crystal tuned with
// the phone sending WCDMA on a band I channel (tester downlink = uplink + 950,
// carrier = uplink x 200 kHz).
struct XoCalibrationIndata {
  int MsTxChannel;             // uplink UARFCN
  int DelayTimeBeforeMeasure;  // ms before every measurement
  int CoarseCompensation[5];   // DAC steps, one per temperature range
  int TemperatureBounds[6];    // range k is [bound k, bound k+1) degrees Celsius
  int OpenLoopArgument;        // of uddutSetPIARunOpenLoopProcess
  int InitialCoarse;
  double ExpectedOutputPower;  // dBm
  double CoarseTargetOffset;   // ppm
  double CoarseGradient;       // ppm per coarse DAC step
  double FineUpperLimit;       // ppm
  double FineLowerLimit;       // ppm
  int MaxXOCoarseTuneSetting;
  int MinXOCoarseTuneSetting;
  int NoOfBurstsForAvg;
};
struct XoCalibrationOutdata {
  int CoarseStored;
  int TemperatureCompensation;
  int FineStored;
  int CoarseMeasurements;
  int FineMeasurements;
  double ErrorAfterCoarse;  // ppm
  double ErrorAtFine1023;   // ppm
  double FineTuningRange;   // ppm
  double FinalError;        // ppm
};
struct XoCenteringIndata {
  int MsTxChannel;
  int ExpectedPower;  // dBm
  int PowerPosition;  // TX table position
  int NumberofBurstsForAveraging;
  int DelayTimeBeforeMeasure;  // logged only
  int UpperLimit;  // ppb
  int LowerLimit;  // ppb
  int FineStep;    // ppb per fine DAC step
};
struct XoCenteringOutdata {
  int Measurements;  // preset -2147483647
  double LastError;  // ppb, preset -DBL_MAX
};
struct XoTestRdIndata {
  int MsTxChannel;
  int NoOfBurstsForAvg;
  int DelayTimeBeforeMeasure;  // ms
  int GradLowXOCoarseTuneSetting;
  int GradHighXOCoarseTuneSetting;
  int PowerPosition;  // the open-loop process argument
  double ExpectedOutputPower;  // dBm
};
struct XoTestRdOutdata {
  double ErrorLow;   // ppm, preset -DBL_MAX
  double ErrorHigh;  // ppm
  double Gradient;   // ppm per step
};

// utmGenerateTxDefaultTable (out-data: one int, the lowest table position
// reached). The files are plain names in the directory, which lies below the
// station root or the working folder: "APCSlope_<n>.txt",
// "OutputFileDEC_<n>.txt" and "GDFS_file_<n>.txt" with n the UARFCN, and the
// input file (in the directory when only formatting, else in the working
// folder).
struct TxDefaultTableIndata {
  int Uarfcn;                      // uplink; also the number in the file names
  double TopPower;                 // dBm, nominal power of the top position
  double Tolerance;                // dB, of the power search
  double FailureLimit;             // dB, of the power search
  int LowestApc;                   // of the slope table
  int ApcMaximum;                  // the slope table's highest APC
  int PosMax;                      // PIA parameter 7
  int PosTblMin;                   // PIA parameter 8
  int PiaParameter9;
  int SlopePoints;                 // 2..42
  int HighestPosition;             // of the input and output tables, 0..86
  int MaxCorrections;              // of the power search
  const char* OutputDirectory;     // with its trailing separator
  const char* InputFile;           // a plain name
  const char* OnlyFormatDECtoHex;  // "YES": no measurement, the input file into the phone
  const char* ReadFromPhone;       // "YES": the table input from the phone, else from the input file
  const char* ReadAPCSlopeTable;   // "YES": the slope table from its file
};

}  // namespace threegtrim

extern "C" {
// The exports the station binds, in its binding order. The clean-up export
// is utmCleanUp, with a capital U.
BENCHDESK_EXPORT int utmSetup(void* indata, void* outdata, SystemParams* params);    // SetupIndata
BENCHDESK_EXPORT int utmCleanUp(void* indata, void* outdata, SystemParams* params);  // frees the phone client
BENCHDESK_EXPORT int utmSetup3gppMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmCleanup3gppMobileTester(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRXRSSIFreqCompensation(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmRXAGCDynamicsAndRSSITable(void* indata, void* outdata, SystemParams* params);
BENCHDESK_EXPORT int utmTXOutputPowerCalibration(void* indata, void* outdata, SystemParams* params);
// Exports no station step binds.
BENCHDESK_EXPORT int utmXOCalibration(void* indata, void* outdata, SystemParams* params);   // XoCalibrationIndata
BENCHDESK_EXPORT int utmXOCentering(void* indata, void* outdata, SystemParams* params);     // XoCenteringIndata
BENCHDESK_EXPORT int utmXOTestRD(void* indata, void* outdata, SystemParams* params);        // XoTestRdIndata
BENCHDESK_EXPORT int utmGenerateTxDefaultTable(void* indata, void* outdata, SystemParams* params);  // int out-data
}
