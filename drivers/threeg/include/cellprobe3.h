// cellprobe3: the 3GPP (WCDMA) mobile-tester driver.
//
// The WCDMA modules load the library at run time and bind these 99 exports by
// name. ThreegppMobileTester_Initialize (with a reset of a new instrument
// object) or ThreegppMobileTester_InitializeWithoutReset gives a handle for a
// logical or instrument id: the driver opens the instrument through the bus
// server, identifies it ("*IDN?": type and firmware), checks the type against
// its table of supported types and creates the tester object of that type, or
// shares the one another handle opened on the same instrument id.
// ThreegppMobileTester_Exit ends a handle; the last one releases the object.
//
// Every other export forwards one call to the tester object: a null handle
// gives 1 without a report; a handle without object reports "Invalid
// instrument object" through its callback and gives 1; an exception gives 7
// with "An unexpected exception occurred in method <name>.". Errors that the
// tester object's status thread finds are reported at once and make the
// caller's next operation return 4.
//
// Error callbacks (ErrorMessageCallback, busbroker.h): null silent, -1 a
// message box, else called with (text, caption); they may be called on the
// driver's status thread.
#pragma once

#include <ctime>

#include <busbroker.h>

#include "benchplat/api.h"

// The handle: opaque to callers.
class CIfc3gppMobileTester;

// Result codes.
enum E3gppResult : int {
  imOK3 = 0,
  imGENERAL_ERROR3 = 1,     // general error, not implemented, no object, type refused
  imINVALID_ARGUMENT3 = 2,  // argument out of range, table full, time-out of the driver's own wait
  imINVALID_RESPONSE3 = 3,  // unreadable answer, conversion error, text too long
  imINSTRUMENT_ERROR3 = 4,  // error reported by the instrument (also one found since the last call)
  imBUS_ERROR3 = 5,         // the bus server returned an error
  imTIMEOUT3 = 6,           // no answer or end in time
  imUNEXPECTED3 = 7,        // unexpected exception
};

// Validity of a fetched result (0 valid).
enum E3gppValidity : int {
  imVALID = 0,
  imOVER_RANGE_ERROR = 2,
  imUNDER_RANGE_ERROR = 3,
  imUNABLE_TO_INTERPRET_SIGNAL_ERROR = 4,
  imGENERAL_ERROR = 5,
};

enum E3gppValues : int {
  // Instrument modes.
  imCALL_MODE = 1300,
  imFDD_TEST_MODE = 1301,
  imCW_MODE = 1302,
  // Frequency reference.
  imEXTERNAL_REFERENCE = 30,
  imINTERNAL_REFERENCE = 32,
  // Generators.
  imDOWNLINK_RF_GENERATOR = 50,
  imAUDIO_GENERATOR = 51,
  // Detectors.
  imPEAK_DETECTOR = 15,
  imRMS_DETECTOR = 20,
  // Data patterns.
  imALL_ZEROS = 110,
  imALL_ONES = 111,
  imPN9 = 112,
  imPN15 = 113,
  imECHO = 114,
  imNO_DATA = 115,
  // Transmit power control patterns.
  imMIN_POWER = 120,  // all down
  imMAX_POWER = 121,  // all up
  imCLOSED_LOOP = 122,
  // Inner-loop segments and slot-modulation directions.
  imSEGMENT_134 = 134,
  imSEGMENT_135 = 135,
  // Physical channels.
  imCPICH = 1000,
  imSCH = 1002,
  imP_CCPCH = 1004,
  imS_CCPCH = 1005,
  imPICH = 1006,
  imAICH = 1008,
  imDPCH = 1011,
  imDPCCH = 1012,
  imDPDCH = 1013,
  imPRACH = 1150,
  imUPLINK_DPCH = 1160,
  imAWGN = 1201,
  // Reference measurement channels: 12.2, 64, 144, 384 kbit/s.
  imRMC_12K2 = 101,
  imRMC_64K = 102,
  imRMC_144K = 103,
  imRMC_384K = 104,
  // Connection status (57 connected) and set-up types.
  imSTATUS_54 = 54,
  imSTATUS_55 = 55,
  imSTATUS_56 = 56,
  imCONNECTED3 = 57,
  imSETUP_60 = 60,
  imSETUP_61 = 61,
  imSETUP_62 = 62,
  // ACLR result types.
  imACLR_ABSOLUTE = 4,
  imACLR_RELATIVE = 5,
  // Link directions.
  imUPLINK3 = 95,
  imDOWNLINK3 = 96,
};

// Measurement bits of StartMeasurement and WaitForMeasurementComplete.
enum E3gppMeasurement : int {
  imPOWER = 1,
  imMODULATION = 2,
  imADJACENT_CHANNEL_LEAKAGE_RATIO = 4,
  imOCCUPIED_BANDWIDTH = 8,
  imRECEIVER = 16,
  imSPECTRUM_EMISSION_MASK = 32,
  imSLOT_POWER = 64,
  imSPECTRUM_SWEEP = 128,
  imINNER_LOOP_POWER = 256,
  imFILTER_POWER = 512,
  imBROAD_BAND_POWER = 1024,
  imSLOT_MODULATION = 2048,
};

// A value the tester cannot give.
inline constexpr double imNO_VALUE3 = -999999.0;
// Buffer sizes: each of the four fields of GetIdentification; the type text
// of the initialize exports (terminator included).
inline constexpr int imIDENTIFICATION_FIELD3 = 100;
inline constexpr int imIDENTIFICATION_SIZE3 = 4 * imIDENTIFICATION_FIELD3;
inline constexpr int imTYPE_ROOM3 = 21;

extern "C" {

BENCHDESK_EXPORT int ThreegppMobileTester_Initialize(CIfc3gppMobileTester** handle, ErrorMessageCallback callback,
                                                     const char* id, char* type);
BENCHDESK_EXPORT int ThreegppMobileTester_InitializeWithoutReset(CIfc3gppMobileTester** handle,
                                                                 ErrorMessageCallback callback, const char* id,
                                                                 char* type);
BENCHDESK_EXPORT int ThreegppMobileTester_Exit(CIfc3gppMobileTester* handle);

#define CP3_H CIfc3gppMobileTester* handle
// answer: four fields of 100 characters (manufacturer, model, serial number, firmware).
BENCHDESK_EXPORT int ThreegppMobileTester_GetIdentification(CP3_H, char* answer);
BENCHDESK_EXPORT int ThreegppMobileTester_RegisterErrorMessageCallback(CP3_H, ErrorMessageCallback callback);
BENCHDESK_EXPORT int ThreegppMobileTester_Reset(CP3_H);
BENCHDESK_EXPORT int ThreegppMobileTester_SetStateTracking(CP3_H, int on);
BENCHDESK_EXPORT int ThreegppMobileTester_ShowWindow(CP3_H, int mode);
BENCHDESK_EXPORT int ThreegppMobileTester_EnableErrorAlertInUserThread(CP3_H, int on);
BENCHDESK_EXPORT int ThreegppMobileTester_VerifyFirmwareVersion(CP3_H, int* result, char* installed, char* expected);
BENCHDESK_EXPORT int ThreegppMobileTester_GetInstrumentPropertyParallelTest(CP3_H, int property, char* answer);
BENCHDESK_EXPORT int ThreegppMobileTester_GetInstrumentPropertyDynamicRange(CP3_H, int property, void* answer);
// type first (imACLR_ABSOLUTE, imACLR_RELATIVE).
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower(CP3_H, int type, double* values,
                                                                                 int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower2(CP3_H, int type, double* values,
                                                                                  int count, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBitErrorRate(CP3_H, double* ber, char* pass);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBitErrorRate2(CP3_H, double* ber, char* pass, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBitErrorRate3(CP3_H, double* ber, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBitErrorRate4(CP3_H, int* verdict, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredFrequencyError(CP3_H, double* value);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredFrequencyError2(CP3_H, double* value, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredInnerLoopPower(CP3_H, double* values, int count, char* pass);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredInnerLoopPower2(CP3_H, double* values, int count,
                                                                     int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredIQError(CP3_H, double* first, double* second);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredIQError2(CP3_H, double* first, double* second, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredOccupiedBandwidth(CP3_H, double* hz, double* upper,
                                                                       double* lower);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredOccupiedBandwidth2(CP3_H, double* hz, double* upper,
                                                                        double* lower, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredPhaseDiscontinuity(CP3_H, double* values, int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredPhaseDiscontinuity2(CP3_H, double* values, int count,
                                                                         int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredPower(CP3_H, double* filtered, double* broadband);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredPower2(CP3_H, double* filtered, double* broadband,
                                                            int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredFilterPower(CP3_H, double* value);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredFilterPower2(CP3_H, double* value, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBroadBandPower(CP3_H, double* value);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredBroadBandPower2(CP3_H, double* value, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotFrequencyError(CP3_H, double* values, int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotFrequencyError2(CP3_H, double* values, int count,
                                                                         int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotPower(CP3_H, double* values, int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotPower2(CP3_H, double* values, int count, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotVectorError(CP3_H, double* values, int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSlotVectorError2(CP3_H, double* values, int count,
                                                                      int* validity);
// pass: one byte.
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask(CP3_H, char* pass);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2(CP3_H, char* pass, double* margins,
                                                                           int count);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3(CP3_H, char* pass, double* margins,
                                                                           int count, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredVectorError(CP3_H, double* evm, double* peakEvm,
                                                                 double* phaseError, double* magnitudeError);
BENCHDESK_EXPORT int ThreegppMobileTester_GetMeasuredVectorError2(CP3_H, double* evm, double* peakEvm,
                                                                  double* phaseError, double* magnitudeError,
                                                                  int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_MarkerAmplitude(CP3_H, double* level);
BENCHDESK_EXPORT int ThreegppMobileTester_MarkerAmplitude2(CP3_H, double* level, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_MarkerFrequency(CP3_H, double* hz);
BENCHDESK_EXPORT int ThreegppMobileTester_MarkerFrequency2(CP3_H, double* hz, int* validity);
BENCHDESK_EXPORT int ThreegppMobileTester_StartMeasurement(CP3_H, int measurement);
BENCHDESK_EXPORT int ThreegppMobileTester_WaitForMeasurementComplete(CP3_H, int measurement);
BENCHDESK_EXPORT int ThreegppMobileTester_ClearCalibrationFactorTable(CP3_H);
BENCHDESK_EXPORT int ThreegppMobileTester_FindPeak(CP3_H, int excursion);
BENCHDESK_EXPORT int ThreegppMobileTester_InstrumentCalibration(CP3_H, struct tm* record, int force);
BENCHDESK_EXPORT int ThreegppMobileTester_SetAverageCount(CP3_H, int count);
BENCHDESK_EXPORT int ThreegppMobileTester_SetCalibrationFactor(CP3_H, double frequencyHz, double value);
BENCHDESK_EXPORT int ThreegppMobileTester_SetCalibrationFactor2(CP3_H, double frequencyHz, double value,
                                                                int linkDirection);
BENCHDESK_EXPORT int ThreegppMobileTester_SetChannel(CP3_H, int downlinkUarfcn, int uplinkUarfcn);
BENCHDESK_EXPORT int ThreegppMobileTester_SetChannelPowerMeasurementConditions(CP3_H, int detector, int pairs);
BENCHDESK_EXPORT int ThreegppMobileTester_SetDataPattern(CP3_H, int pattern);
BENCHDESK_EXPORT int ThreegppMobileTester_SetDeltaFrequencyMarker(CP3_H, double value);
BENCHDESK_EXPORT int ThreegppMobileTester_SetDownlinkPowerLevel(CP3_H, double dBm);
BENCHDESK_EXPORT int ThreegppMobileTester_SetDownlinkPowerLevel2(CP3_H, int level);
BENCHDESK_EXPORT int ThreegppMobileTester_SetDownlinkScramblingCodes(CP3_H, int primary, int secondary);
BENCHDESK_EXPORT int ThreegppMobileTester_SetExpectedPowerLevel(CP3_H, double dBm);
BENCHDESK_EXPORT int ThreegppMobileTester_SetFrequencyMarker(CP3_H, double hz);
BENCHDESK_EXPORT int ThreegppMobileTester_SetFrequencyMarker2(CP3_H, int marker);
BENCHDESK_EXPORT int ThreegppMobileTester_SetFrequencyReference(CP3_H, int source, double hz);
BENCHDESK_EXPORT int ThreegppMobileTester_SetGeneratorFrequency(CP3_H, int generator, double hz);
BENCHDESK_EXPORT int ThreegppMobileTester_SetInnerLoopPowerMeasurementConditions(CP3_H, int step);
BENCHDESK_EXPORT int ThreegppMobileTester_SetInstrumentMode(CP3_H, int mode);
BENCHDESK_EXPORT int ThreegppMobileTester_SetInternationalMobileSubscriberIdentity(CP3_H, const char* imsi);
BENCHDESK_EXPORT int ThreegppMobileTester_SetModulationMeasurementConditions(CP3_H, int mode);
BENCHDESK_EXPORT int ThreegppMobileTester_SetNetworkParameters(CP3_H, int mcc, int mnc, int lac);
BENCHDESK_EXPORT int ThreegppMobileTester_SetParameterDouble(CP3_H, int id, double value);
BENCHDESK_EXPORT int ThreegppMobileTester_SetParameterInteger(CP3_H, int id, int value);
BENCHDESK_EXPORT int ThreegppMobileTester_SetPhysicalChannel(CP3_H, int channel, double level, int state);
BENCHDESK_EXPORT int ThreegppMobileTester_SetPhysicalChannel2(CP3_H, int a, int b, int c, int d);
BENCHDESK_EXPORT int ThreegppMobileTester_SetReceiverMeasurementConditions(CP3_H, int a, int b);
// b below 0: the plain form with (-1, a); else the confidence form (a, b).
BENCHDESK_EXPORT int ThreegppMobileTester_SetReceiverMeasurementConditions2(CP3_H, int a, double b);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSequentialOutput(CP3_H, int step, int length, int state);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSignallingSecurity(CP3_H, const char* keys, int integrity);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSlotModulationMeasurementConditions(CP3_H, int slots, int pattern);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSlotPowerMeasurementConditions(CP3_H, int value);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSpectrumCenterFrequency(CP3_H, double hz);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSpectrumMeasurementConditions(CP3_H, double span,
                                                                           double resolutionBandwidth, int detector);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSpectrumEmissionMaskLimits(CP3_H, double* limits, int count, int band);
BENCHDESK_EXPORT int ThreegppMobileTester_SetSpuriousEmissionMeasurementConditions(CP3_H, double carrierLevel,
                                                                                   double spuriousLevel);
BENCHDESK_EXPORT int ThreegppMobileTester_SetTransmissionPowerControl(CP3_H, int bitSequence, int a, int b);
BENCHDESK_EXPORT int ThreegppMobileTester_SetTrigger(CP3_H, int source, int slope, double threshold, double delay);
BENCHDESK_EXPORT int ThreegppMobileTester_SetUplinkPowerLevel(CP3_H, double dBm);
BENCHDESK_EXPORT int ThreegppMobileTester_SetUplinkScramblingCodes(CP3_H, int dpch, int prach);
BENCHDESK_EXPORT int ThreegppMobileTester_SetBetaFactors(CP3_H, int c, int d);
BENCHDESK_EXPORT int ThreegppMobileTester_ConnectionStatus(CP3_H, int* status);
BENCHDESK_EXPORT int ThreegppMobileTester_ReleaseConnection(CP3_H);
BENCHDESK_EXPORT int ThreegppMobileTester_SetupConnection(CP3_H, int type);
BENCHDESK_EXPORT int ThreegppMobileTester_Send(CP3_H, const char* command);
// length: buffer size in, answer length out.
BENCHDESK_EXPORT int ThreegppMobileTester_Receive(CP3_H, char* buffer, int* length);
BENCHDESK_EXPORT int ThreegppMobileTester_SendReceive(CP3_H, const char* command, char* answer, int* length);
#undef CP3_H

}  // extern "C"
