// cellprobe2: the 2G mobile-tester driver.
//
// The GSM/EDGE modules load the library at run time and bind these exports by
// name. A caller gets a handle from GsmMobileTester_Initialize (identification
// with device clear and, for a new tester object, a reset) or
// GsmMobileTester_InitializeWithoutReset, passing the address of its handle
// variable (null for a new handle); GsmMobileTester_Exit ends it. The driver
// resolves the id (logical or instrument id) through the bus server, asks the
// instrument "*IDN?", checks the type against its table of supported types
// and creates the tester object of that type, or shares the one that another
// handle (of this interface or of the CGenerator_ interface, cgenerator.h)
// opened on the same instrument id; the last handle's end destroys it.
//
// Results are the driver codes (ECellprobe2Result). Every other export
// forwards one call to the tester object: a null handle gives 1 without a
// report; a handle without tester object reports "Invalid instrument object in
// function GsmMobileTester_<name>." through the handle's callback and gives 1;
// an exception gives 7 with "An unexpected exception occurred in method
// GsmMobileTester_<name>.". Failure texts of the tester object go to the
// callbacks of every handle sharing it, to the event log (source
// "cellprobe2") and, for a callback -1, to one message box.
//
// Error callbacks (ErrorMessageCallback, busbroker.h): null silent, -1 a
// message box, else called with (text, caption) on the calling thread.
#pragma once

#include <cstdint>

#include <busbroker.h>

#include "benchplat/api.h"

// The handle: opaque to callers.
class CIfcGsmMobileTester;

enum ECellprobe2Result : int {
  imRESULT_OK = 0,
  imRESULT_GENERAL_ERROR = 1,       // general error, not implemented, no tester object, type refused
  imRESULT_INVALID_ARGUMENT = 2,    // argument out of range, table full
  imRESULT_INVALID_RESPONSE = 3,    // unreadable answer from the instrument
  imRESULT_INSTRUMENT_ERROR = 4,    // error reported by the instrument
  imRESULT_BUS_ERROR = 5,           // the bus server returned an error
  imRESULT_TIMEOUT = 6,             // no answer in time
  imRESULT_UNEXPECTED = 7,          // invalid state or unexpected exception
};

// Values of the interface (plain ints passed by the callers).
enum ECellprobe2Values : int {
  // Bands (network types).
  imGSM450 = 20,  // GSM 450 and GSM 480
  imGSM850 = 21,
  imGSM900 = 22,  // P-GSM and E-GSM channels
  imDCS1800 = 23,
  imPCS1900 = 24,
  // SetInstrumentMode.
  imCELL = 30,                // call processing
  imTEST_BCH_TCH = 31,
  imTEST_EDGE = 32,
  imTEST_CW = 33,             // CW downlink
  imTEST_BCH_TCH_CC0 = 34,    // BCH and TCH, colour codes 0
  imUNMODULATED_POWER = 35,
  // Measurement bits of StartMeasurement and WaitForMeasurementComplete.
  imPHASE_FREQUENCY_ERROR = 0x1,  // EDGE: modulation accuracy
  imMODULATION_SPECTRUM = 0x2,
  imMULTI_BURST_POWER = 0x4,
  imTX_POWER = 0x8,
  imPOWER_VERSUS_TIME = 0x10,
  imRESERVED_0x20 = 0x20,
  imSWITCHING_SPECTRUM = 0x40,
  imBIT_ERROR_RATE = 0x80,
  imAAUDIO = 0x100,
  imUNMODULATED_POWER_BIT = 0x200,
  imIQ_VECTOR = 0x400,
  // SetTrigger sources.
  imPROTOCOL = 90,
  imRISING_EDGE = 91,
  imIF_POWER = 97,
  imIQ_CAPTURE = 98,
  // SetLoopbackMode modes and speech sources.
  imLOOP_OFF = 0,
  imLOOP_A = 1,
  imLOOP_B = 40,
  imLOOP_C = 41,
  imLOOP_A_FE = 42,
  imLOOP_BLER = 43,
  imTEST_MODE_A = 44,
  imTEST_MODE_B = 45,
  imSPEECH_ECHO = 46,
  imSPEECH_PRBS15 = 47,
  // ConnectionStatus.
  imIDLE = 60,
  imSIGNALLING = 61,
  imCONNECTED = 62,
  imPACKET_STATE_1 = 63,
  imPACKET_STATE_2 = 64,
  // SetupConnection.
  imCIRCUIT_SWITCHED = 54,
  imPACKET_DATA = 55,
  // SetGprsParameters: test modes and coding schemes (CS1-CS4 70-73, MCS1-MCS9 74-82).
  imGPRS = 52,
  imEGPRS = 53,
  imCS1 = 70,
  imMCS1 = 74,
  imMCS9 = 82,
  // SetContinuousModulatedDownlink.
  imDOWNLINK_ON = 50,
  // SetPowerVersusTimeMeasurementConditions statistics.
  imMEAN = 8,
  imMAXIMUM = 9,
  imMINIMUM = 10,
  // SetTrainingSequenceCode: TSC 0-7.
  imTSC0 = 100,
  imTSC7 = 107,
  // SetFrequencyReference.
  imEXTERNAL = 6,
  imINTERNAL = 7,
  // Link directions of SetCalibrationFactor.
  imUPLINK = 95,
  imDOWNLINK = 96,
  // SetParameterInteger parameters.
  imDISPLAY_MODE = 1,
  imCALL_REESTABLISHMENT = 2,
  imBROADCAST_DOWNLINK = 3,
  imWAIT_CALL_ESTABLISHED = 4,
  imPVT_LIMIT_LINE = 5,
  imTRIGGER_MODE = 6,
  // SetParameterDouble parameters.
  imTIMEOUT_SECONDS = 0,
};

// A value that the instrument did not deliver.
inline constexpr double imNO_VALUE = -999999.0;
// Room of each of the four fields of GsmMobileTester_GetIdentification.
inline constexpr int imIDENTIFICATION_FIELD = 100;
// Room, terminator included, of the type text of the initialize exports.
inline constexpr int imTYPE_ROOM = 21;

// The calibration time of GsmMobileTester_InstrumentCalibration: nine ints in
// the order of the C library's broken-down time.
struct TCalibrationTime {
  int second;          // 0-60
  int minute;          // 0-59
  int hour;            // 0-23
  int dayOfMonth;      // 1-31
  int month;           // 0-11
  int yearsSince1900;
  int weekday;         // 0 Sunday
  int dayOfYear;       // 0-365
  int daylightSaving;  // > 0 in force, 0 not, < 0 unknown
};
static_assert(sizeof(TCalibrationTime) == 9 * sizeof(int), "the calibration time is nine ints");

extern "C" {

BENCHDESK_EXPORT int GsmMobileTester_Initialize(CIfcGsmMobileTester** handle, ErrorMessageCallback callback,
                                                const char* id, char* type);
BENCHDESK_EXPORT int GsmMobileTester_InitializeWithoutReset(CIfcGsmMobileTester** handle,
                                                            ErrorMessageCallback callback, const char* id,
                                                            char* type);
BENCHDESK_EXPORT int GsmMobileTester_Exit(CIfcGsmMobileTester* handle);

// info: four fields of 100 characters (manufacturer, model, serial number, firmware).
BENCHDESK_EXPORT int GsmMobileTester_GetIdentification(CIfcGsmMobileTester* handle, char* info);
BENCHDESK_EXPORT int GsmMobileTester_RegisterErrorMessageCallback(CIfcGsmMobileTester* handle,
                                                                  ErrorMessageCallback callback);
BENCHDESK_EXPORT int GsmMobileTester_Reset(CIfcGsmMobileTester* handle);
BENCHDESK_EXPORT int GsmMobileTester_SetStateTracking(CIfcGsmMobileTester* handle, int on);
BENCHDESK_EXPORT int GsmMobileTester_ShowWindow(CIfcGsmMobileTester* handle, int mode);
BENCHDESK_EXPORT int GsmMobileTester_EnableErrorAlertInUserThread(CIfcGsmMobileTester* handle, int on);
BENCHDESK_EXPORT int GsmMobileTester_VerifyFirmwareVersion(CIfcGsmMobileTester* handle, int* result,
                                                           char* installed, char* reference);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredBitErrorRate(CIfcGsmMobileTester* handle, double* classIb,
                                                             double* classII, double* crcRatio,
                                                             double* frameErasure);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredBitErrorRate2(CIfcGsmMobileTester* handle, double* classIb,
                                                              double* classII, double* crcRatio,
                                                              double* frameErasure, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredFastBitErrorRate(CIfcGsmMobileTester* handle, double* result);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredFastBitErrorRate2(CIfcGsmMobileTester* handle, double* result,
                                                                  int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredIQVector(CIfcGsmMobileTester* handle, double* i, double* q,
                                                         int count, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredModulationSpectrum(CIfcGsmMobileTester* handle, double* reference,
                                                                   double* results, int length);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredModulationSpectrum2(CIfcGsmMobileTester* handle,
                                                                    double* reference, double* results,
                                                                    int length, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredMultiBurstPower2(CIfcGsmMobileTester* handle, double* powers,
                                                                 int* validities, int count);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredMultiBurstPower(CIfcGsmMobileTester* handle, double* powers,
                                                                int* integrities, int count);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyError(CIfcGsmMobileTester* handle,
                                                                       double* rmsPhaseError,
                                                                       double* peakPhaseError,
                                                                       double* frequencyError);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyError2(CIfcGsmMobileTester* handle,
                                                                        double* rmsPhaseError,
                                                                        double* peakPhaseError,
                                                                        double* frequencyError, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError(CIfcGsmMobileTester* handle,
                                                                              double* rmsPhaseError,
                                                                              double* peakPhaseError,
                                                                              double* frequencyError);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2(CIfcGsmMobileTester* handle,
                                                                               double* rmsPhaseError,
                                                                               double* peakPhaseError,
                                                                               double* frequencyError,
                                                                               int* validity);
// Words that may carry integers or pointers; no tester implements these.
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseErrorVersusTime(CIfcGsmMobileTester* handle, intptr_t a,
                                                                     intptr_t b, intptr_t c);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPhaseErrorVersusTime2(CIfcGsmMobileTester* handle, intptr_t a,
                                                                      intptr_t b, intptr_t c, intptr_t d);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPower(CIfcGsmMobileTester* handle, double* power);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPower2(CIfcGsmMobileTester* handle, double* power, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPowerVersusTime(CIfcGsmMobileTester* handle, double* powers,
                                                                int points, unsigned char* maskPassed,
                                                                double* power);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredPowerVersusTime2(CIfcGsmMobileTester* handle, double* powers,
                                                                 int points, unsigned char* maskPassed,
                                                                 double* power, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredSwitchingSpectrum(CIfcGsmMobileTester* handle, double* results,
                                                                  int length);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredSwitchingSpectrum2(CIfcGsmMobileTester* handle, double* results,
                                                                   int length, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredUnmodulatedPower(CIfcGsmMobileTester* handle, double* power,
                                                                 int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredVectorError(CIfcGsmMobileTester* handle, double* rmsEvm,
                                                            double* peakEvm, double* rmsPhaseError,
                                                            double* rmsMagnitudeError, double* evm95,
                                                            double* originOffset);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredVectorError2(CIfcGsmMobileTester* handle, double* rmsEvm,
                                                             double* peakEvm, double* rmsPhaseError,
                                                             double* rmsMagnitudeError, double* evm95,
                                                             double* originOffset, int* validity);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredVectorErrorMaximum(CIfcGsmMobileTester* handle, double* rmsEvm,
                                                                   double* peakEvm, double* rmsPhaseError,
                                                                   double* rmsMagnitudeError, double* evm95,
                                                                   double* originOffset);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredVectorErrorMaximum2(CIfcGsmMobileTester* handle, double* rmsEvm,
                                                                    double* peakEvm, double* rmsPhaseError,
                                                                    double* rmsMagnitudeError, double* evm95,
                                                                    double* originOffset, int* validity);
// Lengths: buffer size in, answer length out.
BENCHDESK_EXPORT int GsmMobileTester_GetMsIdentity(CIfcGsmMobileTester* handle, char* imei, int* imeiLength,
                                                   char* imsi, int* imsiLength);
BENCHDESK_EXPORT int GsmMobileTester_GetMsRxLevelAndQuality(CIfcGsmMobileTester* handle, int* level,
                                                            int* quality);
BENCHDESK_EXPORT int GsmMobileTester_StartMeasurement(CIfcGsmMobileTester* handle, int measurements);
BENCHDESK_EXPORT int GsmMobileTester_WaitForMeasurementComplete(CIfcGsmMobileTester* handle, int measurements);
BENCHDESK_EXPORT int GsmMobileTester_ClearCalibrationFactorTable(CIfcGsmMobileTester* handle);
BENCHDESK_EXPORT int GsmMobileTester_HandOver(CIfcGsmMobileTester* handle, int band, double downlinkLevel,
                                              int transmitLevel, int arfcn, int timeslot);
BENCHDESK_EXPORT int GsmMobileTester_InstrumentCalibration(CIfcGsmMobileTester* handle, TCalibrationTime* time,
                                                           int forceFullCalibration);
BENCHDESK_EXPORT int GsmMobileTester_SetBerMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                 double downlinkLevel, int frames,
                                                                 int classIbBits, int classIIBits);
BENCHDESK_EXPORT int GsmMobileTester_SetBroadcastPowerLevelAndChannel(CIfcGsmMobileTester* handle, double level,
                                                                      int channel);
BENCHDESK_EXPORT int GsmMobileTester_SetCalibrationFactor(CIfcGsmMobileTester* handle, double frequency,
                                                          double loss, int linkDirection);
BENCHDESK_EXPORT int GsmMobileTester_SetContinuousModulatedDownlink(CIfcGsmMobileTester* handle, int state,
                                                                    int channel, double level);
BENCHDESK_EXPORT int GsmMobileTester_SetDownlinkPowerLevel2(CIfcGsmMobileTester* handle, int a, int b);
BENCHDESK_EXPORT int GsmMobileTester_SetDownlinkPowerLevel(CIfcGsmMobileTester* handle, double level);
BENCHDESK_EXPORT int GsmMobileTester_SetExpectedPowerLevel(CIfcGsmMobileTester* handle, double power);
BENCHDESK_EXPORT int GsmMobileTester_SetFrequencyReference(CIfcGsmMobileTester* handle, int source,
                                                           double frequency);
BENCHDESK_EXPORT int GsmMobileTester_SetGeneratorFrequency(CIfcGsmMobileTester* handle, double frequency);
BENCHDESK_EXPORT int GsmMobileTester_SetGprsParameters(CIfcGsmMobileTester* handle, int testMode,
                                                       int codingScheme);
BENCHDESK_EXPORT int GsmMobileTester_SetInstrumentMode(CIfcGsmMobileTester* handle, int mode);
BENCHDESK_EXPORT int GsmMobileTester_SetIQVectorMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                      double triggerDelay, double captureLength,
                                                                      int* sampleCount, double* sampleRate);
BENCHDESK_EXPORT int GsmMobileTester_SetLoopbackMode(CIfcGsmMobileTester* handle, int mode, int speechSource);
BENCHDESK_EXPORT int GsmMobileTester_SetModulationMeasurementConditions(CIfcGsmMobileTester* handle, int count);
BENCHDESK_EXPORT int GsmMobileTester_SetModulationSpectrumMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                                int count, double* offsets,
                                                                                int offsetCount);
BENCHDESK_EXPORT int GsmMobileTester_SetMultiBurstMeasurementConditions(CIfcGsmMobileTester* handle, int bursts,
                                                                        double maximumDeviation);
BENCHDESK_EXPORT int GsmMobileTester_SetMultiBurstSegmentMeasurementConditions(
    CIfcGsmMobileTester* handle, int segments, int* burstsPerSegment, int* groupSizes, double* maximumDeviations,
    double* initialPowers);
BENCHDESK_EXPORT int GsmMobileTester_SetNetworkParameters(CIfcGsmMobileTester* handle, int band, int mcc, int mnc,
                                                          int ncc, int lac);
BENCHDESK_EXPORT int GsmMobileTester_SetNeighbourCellAllocation(CIfcGsmMobileTester* handle, int cell, int arfcn);
BENCHDESK_EXPORT int GsmMobileTester_SetParameterInteger(CIfcGsmMobileTester* handle, int parameter, int value);
BENCHDESK_EXPORT int GsmMobileTester_SetParameterDouble(CIfcGsmMobileTester* handle, int parameter, double value);
BENCHDESK_EXPORT int GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                                  intptr_t a, intptr_t b,
                                                                                  intptr_t c, intptr_t d);
BENCHDESK_EXPORT int GsmMobileTester_SetPowerMeasurementConditions(CIfcGsmMobileTester* handle, int count);
BENCHDESK_EXPORT int GsmMobileTester_SetPowerVersusTimeMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                             int count, int statistic,
                                                                             double* timePoints, int points);
BENCHDESK_EXPORT int GsmMobileTester_SetRFAnalyzerFrequency(CIfcGsmMobileTester* handle, double frequency);
BENCHDESK_EXPORT int GsmMobileTester_SetSwitchingSpectrumMeasurementConditions(CIfcGsmMobileTester* handle,
                                                                               int count, double* offsets,
                                                                               int offsetCount);
BENCHDESK_EXPORT int GsmMobileTester_SetTrafficChannel(CIfcGsmMobileTester* handle, int arfcn, int timeslot);
BENCHDESK_EXPORT int GsmMobileTester_SetTrainingSequenceCode(CIfcGsmMobileTester* handle, int code);
// SetTrigger without a level (the level -DBL_MAX), SetTrigger2 with one.
BENCHDESK_EXPORT int GsmMobileTester_SetTrigger(CIfcGsmMobileTester* handle, int source);
BENCHDESK_EXPORT int GsmMobileTester_SetTrigger2(CIfcGsmMobileTester* handle, int source, double level);
BENCHDESK_EXPORT int GsmMobileTester_SetUnmodulatedPowerMeasurementCondition(CIfcGsmMobileTester* handle,
                                                                             double frequency);
BENCHDESK_EXPORT int GsmMobileTester_SetUplinkPowerLevel(CIfcGsmMobileTester* handle, int transmitLevel);
BENCHDESK_EXPORT int GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel(CIfcGsmMobileTester* handle,
                                                                          int transmitLevel, int arfcn,
                                                                          int timeslot);
BENCHDESK_EXPORT int GsmMobileTester_SetUplinkTimingAdvance(CIfcGsmMobileTester* handle, int timingAdvance);
BENCHDESK_EXPORT int GsmMobileTester_SetAFSignalOutput(CIfcGsmMobileTester* handle, double frequency,
                                                       double level, int output);
BENCHDESK_EXPORT int GsmMobileTester_SetAFRelativeLevel(CIfcGsmMobileTester* handle, double level);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredAFLevel(CIfcGsmMobileTester* handle, double* level);
BENCHDESK_EXPORT int GsmMobileTester_GetMeasuredAFLevel2(CIfcGsmMobileTester* handle, double* level,
                                                         int* validity);
BENCHDESK_EXPORT int GsmMobileTester_ConnectionStatus(CIfcGsmMobileTester* handle, int* status);
BENCHDESK_EXPORT int GsmMobileTester_ReleaseConnection(CIfcGsmMobileTester* handle);
BENCHDESK_EXPORT int GsmMobileTester_SetupConnection(CIfcGsmMobileTester* handle, int type);
BENCHDESK_EXPORT int GsmMobileTester_Send(CIfcGsmMobileTester* handle, const char* command);
// length: buffer size in, answer length out.
BENCHDESK_EXPORT int GsmMobileTester_Receive(CIfcGsmMobileTester* handle, char* buffer, int* length);
BENCHDESK_EXPORT int GsmMobileTester_SendReceive(CIfcGsmMobileTester* handle, const char* command, char* answer,
                                                 int* length);

}  // extern "C"
