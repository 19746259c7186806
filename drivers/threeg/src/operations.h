// The operations of a cellprobe3 tester object in one list:
// CP3_OPERATIONS(X) calls X(base, Name, (parameters), (arguments), text) per
// operation. base STUB: the base class reports `text` with code 1; OWN: the
// base has a body of its own. Operations of one name with several forms have
// a number in their name here (GetMeasuredBitErrorRate3, SetPhysicalChannel2).
#pragma once

#include <ctime>

// The name is joined by literal concatenation, so it must be a string literal: CP3_NI("Reset")
// becomes "Method Reset is not implemented." It is given apart from the entry's own name because
// the two can differ: GetMeasuredBitErrorRate3 and GetMeasuredBitErrorRate4 both report
// GetMeasuredBitErrorRate, and SetChannelPowerMeasurementConditions reports SetDetectorMode.
#define CP3_NI(name) "Method " name " is not implemented."

// The user defines X, expands the list and undefines X again. Parameters and arguments stand in
// parentheses so that their commas stay within one macro argument; X writes them directly after a
// name, as in int Name parameters. The arguments must repeat the parameter names in the same
// order, or a forwarding call built from an entry passes the wrong values. OWN entries carry an
// empty text. Each line but the last needs its backslash, and a line comment inside the list would
// swallow the entries after it.
#define CP3_OPERATIONS(X)                                                                                     \
  X(OWN, GetIdentification, (char* answer), (answer), "")                                                    \
  X(OWN, RegisterErrorMessageCallback, (const void* owner, ErrorMessageCallback callback), (owner, callback), "") \
  X(STUB, Reset, (), (), CP3_NI("Reset"))                                                                    \
  X(OWN, SetStateTracking, (bool on), (on), "")                                                              \
  X(OWN, ShowWindow, (int mode), (mode), "")                                                                 \
  X(OWN, EnableErrorAlertInUserThread, (bool on), (on), "")                                                  \
  X(STUB, VerifyFirmwareVersion, (int* result, char* installed, char* expected), (result, installed, expected), \
    CP3_NI("VerifyFirmwareVersion"))                                                                         \
  X(OWN, GetInstrumentPropertyParallelTest, (int property, char* answer), (property, answer), "")           \
  X(STUB, GetInstrumentPropertyDynamicRange, (int property, void* answer), (property, answer),              \
    CP3_NI("GetInstrumentPropertyDynamicRange"))                                                             \
  X(STUB, GetMeasuredAdjacentChannelLeakagePower, (int type, double* values, int count, int* validity),     \
    (type, values, count, validity), CP3_NI("GetMeasuredAdjacentChannelLeakagePower"))                       \
  X(STUB, GetMeasuredBitErrorRate, (double* ber, char* pass, int* validity), (ber, pass, validity),         \
    CP3_NI("GetMeasuredBitErrorRate"))                                                                       \
  X(STUB, GetMeasuredBitErrorRate3, (double* ber, int* validity), (ber, validity),                          \
    CP3_NI("GetMeasuredBitErrorRate"))                                                                       \
  X(STUB, GetMeasuredBitErrorRate4, (int* verdict, int* validity), (verdict, validity),                     \
    CP3_NI("GetMeasuredBitErrorRate"))                                                                       \
  X(STUB, GetMeasuredFrequencyError, (double* value, int* validity), (value, validity),                     \
    CP3_NI("GetMeasuredFrequencyError"))                                                                     \
  X(STUB, GetMeasuredInnerLoopPower, (double* values, int count, char* pass), (values, count, pass),        \
    CP3_NI("GetMeasuredInnerLoopPower"))                                                                     \
  X(STUB, GetMeasuredInnerLoopPower2, (double* values, int count, int* validity), (values, count, validity), \
    CP3_NI("GetMeasuredInnerLoopPower2"))                                                                    \
  X(STUB, GetMeasuredIQError, (double* first, double* second, int* validity), (first, second, validity),    \
    CP3_NI("GetMeasuredIQError"))                                                                            \
  X(STUB, GetMeasuredOccupiedBandwidth, (double* hz, double* upper, double* lower, int* validity),          \
    (hz, upper, lower, validity), CP3_NI("GetMeasuredOccupiedBandwidth"))                                    \
  X(STUB, GetMeasuredPhaseDiscontinuity, (double* values, int count, int* validity), (values, count, validity), \
    CP3_NI("GetMeasuredPhaseDiscontinuity"))                                                                 \
  X(STUB, GetMeasuredPower, (double* filtered, double* broadband, int* validity), (filtered, broadband, validity), \
    CP3_NI("GetMeasuredPower"))                                                                              \
  X(STUB, GetMeasuredFilterPower, (double* value, int* validity), (value, validity), CP3_NI("GetMeasuredFilterPower")) \
  X(STUB, GetMeasuredBroadBandPower, (double* value, int* validity), (value, validity),                     \
    CP3_NI("GetMeasuredBroadBandPower"))                                                                     \
  X(STUB, GetMeasuredSlotFrequencyError, (double* values, int count, int* validity), (values, count, validity), \
    CP3_NI("GetMeasuredSlotFrequencyError"))                                                                 \
  X(STUB, GetMeasuredSlotPower, (double* values, int count, int* validity), (values, count, validity),      \
    CP3_NI("GetMeasuredSlotPower"))                                                                          \
  X(STUB, GetMeasuredSlotVectorError, (double* values, int count, int* validity), (values, count, validity), \
    CP3_NI("GetMeasuredSlotVectorError"))                                                                    \
  X(STUB, GetMeasuredSpectrumEmissionMask, (char* pass, double* margins, int count, int* validity),         \
    (pass, margins, count, validity), CP3_NI("GetMeasuredSpectrumEmissionMask (MarginToMask)"))              \
  X(STUB, GetMeasuredVectorError, (double* evm, double* peak, double* phase, double* magnitude, int* validity), \
    (evm, peak, phase, magnitude, validity), CP3_NI("GetMeasuredVectorError"))                               \
  X(STUB, MarkerAmplitude, (double* level, int* validity), (level, validity), CP3_NI("MarkerAmplitude"))     \
  X(STUB, MarkerFrequency, (double* hz, int* validity), (hz, validity), CP3_NI("MarkerFrequency"))           \
  X(STUB, StartMeasurement, (int measurement), (measurement), CP3_NI("StartMeasurement"))                   \
  X(STUB, WaitForMeasurementComplete, (int measurement), (measurement), CP3_NI("WaitForMeasurementComplete")) \
  X(OWN, ClearCalibrationFactorTable, (), (), "")                                                            \
  X(STUB, FindPeak, (int excursion), (excursion), CP3_NI("FindPeak"))                                        \
  X(STUB, InstrumentCalibration, (struct tm* record, bool force), (record, force), CP3_NI("InstrumentCalibration")) \
  X(STUB, SetAverageCount, (int count), (count), CP3_NI("SetAverageCount"))                                  \
  X(OWN, SetCalibrationFactor, (double frequency, double value, int direction), (frequency, value, direction), "") \
  X(STUB, SetChannel, (int downlink, int uplink), (downlink, uplink), CP3_NI("SetChannel"))                  \
  X(STUB, SetChannelPowerMeasurementConditions, (int detector, int pairs), (detector, pairs),               \
    CP3_NI("SetDetectorMode"))                                                                               \
  X(STUB, SetDataPattern, (int pattern), (pattern), CP3_NI("SetDataPattern"))                                \
  X(STUB, SetDeltaFrequencyMarker, (double value), (value), CP3_NI("SetDeltaFrequencyMarker"))               \
  X(STUB, SetDownlinkPowerLevel2, (int level), (level), CP3_NI("SetDownlinkPowerLevel (enum)"))              \
  X(STUB, SetDownlinkPowerLevel, (double dBm), (dBm), CP3_NI("SetDownlinkPowerLevel (double)"))              \
  X(STUB, SetDownlinkScramblingCodes, (int primary, int secondary), (primary, secondary),                   \
    CP3_NI("SetDownlinkScramblingCodes"))                                                                    \
  X(STUB, SetExpectedPowerLevel, (double dBm), (dBm), CP3_NI("SetExpectedPowerLevel"))                       \
  X(STUB, SetFrequencyMarker2, (int marker), (marker), CP3_NI("SetFrequencyMarker"))                         \
  X(STUB, SetFrequencyMarker, (double hz), (hz), CP3_NI("SetFrequencyMarker"))                               \
  X(STUB, SetFrequencyReference, (int source, double hz), (source, hz), CP3_NI("SetFrequencyReference"))     \
  X(STUB, SetGeneratorFrequency, (int generator, double hz), (generator, hz), CP3_NI("SetGeneratorFrequency")) \
  X(STUB, SetInnerLoopPowerMeasurementConditions, (int step), (step),                                        \
    CP3_NI("SetInnerLoopPowerMeasurementConditions"))                                                        \
  X(STUB, SetInstrumentMode, (int mode), (mode), CP3_NI("SetInstrumentMode"))                                \
  X(STUB, SetInternationalMobileSubscriberIdentity, (const char* imsi), (imsi),                             \
    CP3_NI("SetInternationalMobileSubscriberIdentity"))                                                      \
  X(STUB, SetModulationMeasurementConditions, (int mode), (mode), CP3_NI("SetModulationMeasurementConditions")) \
  X(STUB, SetNetworkParameters, (int mcc, int mnc, int lac), (mcc, mnc, lac), CP3_NI("SetNetworkParameters")) \
  X(STUB, SetParameterInteger, (int id, int value), (id, value), CP3_NI("SetParameter"))                     \
  X(OWN, SetParameterDouble, (int id, double value), (id, value), "")                                        \
  X(STUB, SetPhysicalChannel2, (int a, int b, int c, int d), (a, b, c, d), CP3_NI("SetPhysicalChannel"))     \
  X(STUB, SetPhysicalChannel, (int channel, double level, int state), (channel, level, state),              \
    CP3_NI("SetPhysicalChannel"))                                                                            \
  X(STUB, SetReceiverMeasurementConditions2, (int a, double b), (a, b),                                      \
    CP3_NI("SetReceiverMeasurementConditions using Confidence level and BER requirement"))                   \
  X(STUB, SetReceiverMeasurementConditions, (int a, int b), (a, b), CP3_NI("SetReceiverMeasurementConditions")) \
  X(STUB, SetSequentialOutput, (int step, int length, int state), (step, length, state),                    \
    CP3_NI("SetSequentialOutput"))                                                                           \
  X(STUB, SetSignallingSecurity, (const char* keys, int integrity), (keys, integrity),                      \
    CP3_NI("SetSignallingSecurity"))                                                                         \
  X(STUB, SetSlotModulationMeasurementConditions, (int slots, int pattern), (slots, pattern),               \
    CP3_NI("SetSlotModulationMeasurementConditions"))                                                        \
  X(STUB, SetSlotPowerMeasurementConditions, (int value), (value), CP3_NI("SetSlotPowerMeasurementConditions")) \
  X(STUB, SetSpectrumCenterFrequency, (double hz), (hz), CP3_NI("SetSpectrumCenterFrequency"))               \
  X(STUB, SetSpectrumMeasurementConditions, (double span, double rbw, int detector), (span, rbw, detector),  \
    CP3_NI("SetSpectrumMeasurementConditions"))                                                              \
  X(STUB, SetSpectrumEmissionMaskLimits, (double* limits, int count, int band), (limits, count, band),      \
    CP3_NI("SetSpectrumEmissionMaskLimits"))                                                                 \
  X(STUB, SetSpuriousEmissionMeasurementConditions, (double carrierLevel, double spuriousLevel),            \
    (carrierLevel, spuriousLevel), CP3_NI("SetSpuriousEmissionMeasurementConditions"))                       \
  X(STUB, SetTransmissionPowerControl, (int bits, int a, int b), (bits, a, b), CP3_NI("SetTransmissionPowerControl")) \
  X(STUB, SetTrigger, (int source, int slope, double threshold, double delay), (source, slope, threshold, delay), \
    CP3_NI("SetTrigger"))                                                                                    \
  X(STUB, SetUplinkPowerLevel, (double dBm), (dBm), CP3_NI("SetUplinkPowerLevel"))                           \
  X(STUB, SetUplinkScramblingCodes, (int dpch, int prach), (dpch, prach), CP3_NI("SetUplinkScramblingCodes")) \
  X(STUB, SetBetaFactors, (int c, int d), (c, d), CP3_NI("SetBetaFactors"))                                  \
  X(STUB, ConnectionStatus, (int* status), (status), CP3_NI("ConnectionStatus"))                             \
  X(STUB, ReleaseConnection, (), (), CP3_NI("ReleaseConnection"))                                            \
  X(STUB, SetupConnection, (int type), (type), CP3_NI("SetupConnection"))                                    \
  X(OWN, Send, (const char* command), (command), "")                                                         \
  X(OWN, Receive, (char* buffer, int* length), (buffer, length), "")                                         \
  X(OWN, SendReceive, (const char* command, char* answer, int* length), (command, answer, length), "")
