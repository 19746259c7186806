// The forwarding exports of cellprobe3 in one list: CP3_EXPORTS(X) calls
// X(Export, (parameters after the handle), Operation, (arguments), "name in
// messages", missing-object text) per export. The arguments are what the
// operation receives: the export's own, a null validity for the forms
// without one, a flag from the low byte of an int, the uplink direction.
// The exports whose body is more than a call are written out in exports.cpp.
#pragma once

#define CP3_NO_OBJECT "Invalid instrument object"
#define CP3_NO_OBJECT_NAMED(export) "Invalid instrument object in function ThreegppMobileTester_" #export "."
#define CP3_LOW_BYTE(on) (((on) & 0xFF) == 1)

#define CP3_EXPORTS(X)                                                                                         \
  X(GetIdentification, (char* answer), GetIdentification, (answer), "GetIdentification", CP3_NO_OBJECT)      \
  X(Reset, (), Reset, (), "Reset", CP3_NO_OBJECT)                                                             \
  X(SetStateTracking, (int on), SetStateTracking, (CP3_LOW_BYTE(on)), "SetStateTracking", CP3_NO_OBJECT)     \
  X(ShowWindow, (int mode), ShowWindow, (mode), "ShowWindow", CP3_NO_OBJECT)                                  \
  X(EnableErrorAlertInUserThread, (int on), EnableErrorAlertInUserThread, (CP3_LOW_BYTE(on)),                 \
    "EnableErrorAlertInUserThread", CP3_NO_OBJECT)                                                            \
  X(VerifyFirmwareVersion, (int* result, char* installed, char* expected), VerifyFirmwareVersion,            \
    (result, installed, expected), "VerifyFirmwareVersion", CP3_NO_OBJECT)                                    \
  X(GetInstrumentPropertyParallelTest, (int property, char* answer), GetInstrumentPropertyParallelTest,      \
    (property, answer), "GetInstrumentPropertyParallelTest", CP3_NO_OBJECT)                                   \
  X(GetInstrumentPropertyDynamicRange, (int property, void* answer), GetInstrumentPropertyDynamicRange,      \
    (property, answer), "GetInstrumentPropertyDynamicRange", CP3_NO_OBJECT)                                   \
  X(GetMeasuredAdjacentChannelLeakagePower, (int type, double* values, int count),                           \
    GetMeasuredAdjacentChannelLeakagePower, (type, values, count, nullptr), "GetMeasuredAdjacentChannelLeakagePower", \
    CP3_NO_OBJECT)                                                                                            \
  X(GetMeasuredAdjacentChannelLeakagePower2, (int type, double* values, int count, int* validity),           \
    GetMeasuredAdjacentChannelLeakagePower, (type, values, count, validity),                                 \
    "GetMeasuredAdjacentChannelLeakagePower", CP3_NO_OBJECT)                                                  \
  X(GetMeasuredBitErrorRate, (double* ber, char* pass), GetMeasuredBitErrorRate, (ber, pass, nullptr),        \
    "GetMeasuredBitErrorRate", CP3_NO_OBJECT)                                                                 \
  X(GetMeasuredBitErrorRate2, (double* ber, char* pass, int* validity), GetMeasuredBitErrorRate,             \
    (ber, pass, validity), "GetMeasuredBitErrorRate2", CP3_NO_OBJECT)                                         \
  X(GetMeasuredBitErrorRate3, (double* ber, int* validity), GetMeasuredBitErrorRate3, (ber, validity),       \
    "GetMeasuredBitErrorRate3", CP3_NO_OBJECT)                                                                \
  X(GetMeasuredBitErrorRate4, (int* verdict, int* validity), GetMeasuredBitErrorRate4, (verdict, validity),  \
    "GetMeasuredBitErrorRate4", CP3_NO_OBJECT)                                                                \
  X(GetMeasuredFrequencyError, (double* value), GetMeasuredFrequencyError, (value, nullptr),                 \
    "GetMeasuredFrequencyError", CP3_NO_OBJECT)                                                               \
  X(GetMeasuredFrequencyError2, (double* value, int* validity), GetMeasuredFrequencyError, (value, validity), \
    "GetMeasuredFrequencyError", CP3_NO_OBJECT)                                                               \
  X(GetMeasuredInnerLoopPower, (double* values, int count, char* pass), GetMeasuredInnerLoopPower,           \
    (values, count, pass), "GetMeasuredInnerLoopPower", CP3_NO_OBJECT)                                        \
  X(GetMeasuredInnerLoopPower2, (double* values, int count, int* validity), GetMeasuredInnerLoopPower2,      \
    (values, count, validity), "GetMeasuredInnerLoopPower2", CP3_NO_OBJECT)                                   \
  X(GetMeasuredIQError, (double* first, double* second), GetMeasuredIQError, (first, second, nullptr),       \
    "GetMeasuredIQError", CP3_NO_OBJECT)                                                                      \
  X(GetMeasuredIQError2, (double* first, double* second, int* validity), GetMeasuredIQError,                 \
    (first, second, validity), "GetMeasuredIQError", CP3_NO_OBJECT)                                          \
  X(GetMeasuredOccupiedBandwidth, (double* hz, double* upper, double* lower), GetMeasuredOccupiedBandwidth,  \
    (hz, upper, lower, nullptr), "GetMeasuredOccupiedBandwidth", CP3_NO_OBJECT)                               \
  X(GetMeasuredOccupiedBandwidth2, (double* hz, double* upper, double* lower, int* validity),                \
    GetMeasuredOccupiedBandwidth, (hz, upper, lower, validity), "GetMeasuredOccupiedBandwidth", CP3_NO_OBJECT) \
  X(GetMeasuredPhaseDiscontinuity, (double* values, int count), GetMeasuredPhaseDiscontinuity,               \
    (values, count, nullptr), "GetMeasuredPhaseDiscontinuity", CP3_NO_OBJECT)                                 \
  X(GetMeasuredPhaseDiscontinuity2, (double* values, int count, int* validity), GetMeasuredPhaseDiscontinuity, \
    (values, count, validity), "GetMeasuredPhaseDiscontinuity", CP3_NO_OBJECT)                                \
  X(GetMeasuredPower, (double* filtered, double* broadband), GetMeasuredPower, (filtered, broadband, nullptr), \
    "GetMeasuredPower", CP3_NO_OBJECT)                                                                        \
  X(GetMeasuredPower2, (double* filtered, double* broadband, int* validity), GetMeasuredPower,               \
    (filtered, broadband, validity), "GetMeasuredPower", CP3_NO_OBJECT)                                       \
  X(GetMeasuredFilterPower, (double* value), GetMeasuredFilterPower, (value, nullptr), "GetMeasuredFilterPower", \
    CP3_NO_OBJECT)                                                                                            \
  X(GetMeasuredFilterPower2, (double* value, int* validity), GetMeasuredFilterPower, (value, validity),      \
    "GetMeasuredFilterPower", CP3_NO_OBJECT)                                                                  \
  X(GetMeasuredBroadBandPower, (double* value), GetMeasuredBroadBandPower, (value, nullptr),                 \
    "GetMeasuredBroadBandPower", CP3_NO_OBJECT)                                                               \
  X(GetMeasuredBroadBandPower2, (double* value, int* validity), GetMeasuredBroadBandPower, (value, validity), \
    "GetMeasuredBroadBandPower", CP3_NO_OBJECT)                                                               \
  X(GetMeasuredSlotFrequencyError, (double* values, int count), GetMeasuredSlotFrequencyError,               \
    (values, count, nullptr), "GetMeasuredSlotFrequencyError", CP3_NO_OBJECT)                                 \
  X(GetMeasuredSlotFrequencyError2, (double* values, int count, int* validity), GetMeasuredSlotFrequencyError, \
    (values, count, validity), "GetMeasuredSlotFrequencyError", CP3_NO_OBJECT)                                \
  X(GetMeasuredSlotPower, (double* values, int count), GetMeasuredSlotPower, (values, count, nullptr),       \
    "GetMeasuredSlotPower", CP3_NO_OBJECT)                                                                    \
  X(GetMeasuredSlotPower2, (double* values, int count, int* validity), GetMeasuredSlotPower,                 \
    (values, count, validity), "GetMeasuredSlotPower", CP3_NO_OBJECT)                                         \
  X(GetMeasuredSlotVectorError, (double* values, int count), GetMeasuredSlotVectorError,                     \
    (values, count, nullptr), "GetMeasuredSlotVectorError", CP3_NO_OBJECT)                                    \
  X(GetMeasuredSlotVectorError2, (double* values, int count, int* validity), GetMeasuredSlotVectorError,     \
    (values, count, validity), "GetMeasuredSlotVectorError", CP3_NO_OBJECT)                                   \
  X(GetMeasuredVectorError, (double* evm, double* peak, double* phase, double* magnitude),                   \
    GetMeasuredVectorError, (evm, peak, phase, magnitude, nullptr), "GetMeasuredVectorError", CP3_NO_OBJECT)  \
  X(GetMeasuredVectorError2, (double* evm, double* peak, double* phase, double* magnitude, int* validity),   \
    GetMeasuredVectorError, (evm, peak, phase, magnitude, validity), "GetMeasuredVectorError", CP3_NO_OBJECT) \
  X(MarkerAmplitude, (double* level), MarkerAmplitude, (level, nullptr), "MarkerAmplitude", CP3_NO_OBJECT)  \
  X(MarkerAmplitude2, (double* level, int* validity), MarkerAmplitude, (level, validity), "MarkerAmplitude", \
    CP3_NO_OBJECT)                                                                                            \
  X(MarkerFrequency, (double* hz), MarkerFrequency, (hz, nullptr), "MarkerFrequency", CP3_NO_OBJECT)         \
  X(MarkerFrequency2, (double* hz, int* validity), MarkerFrequency, (hz, validity), "MarkerFrequency",       \
    CP3_NO_OBJECT)                                                                                            \
  X(StartMeasurement, (int measurement), StartMeasurement, (measurement), "StartMeasurement", CP3_NO_OBJECT) \
  X(WaitForMeasurementComplete, (int measurement), WaitForMeasurementComplete, (measurement),                \
    "WaitForMeasurementComplete", CP3_NO_OBJECT)                                                              \
  X(ClearCalibrationFactorTable, (), ClearCalibrationFactorTable, (), "ClearCalibrationFactorTable",         \
    CP3_NO_OBJECT_NAMED(ClearCalibrationFactorTable))                                                         \
  X(FindPeak, (int excursion), FindPeak, (excursion), "FindPeak", CP3_NO_OBJECT)                              \
  X(InstrumentCalibration, (struct tm * record, int force), InstrumentCalibration, (record, CP3_LOW_BYTE(force)), \
    "InstrumentCalibration", CP3_NO_OBJECT)                                                                   \
  X(SetAverageCount, (int count), SetAverageCount, (count), "SetAverageCount", CP3_NO_OBJECT)                \
  X(SetCalibrationFactor, (double frequencyHz, double value), SetCalibrationFactor, (frequencyHz, value, 95), \
    "SetCalibrationFactor", CP3_NO_OBJECT)                                                                    \
  X(SetCalibrationFactor2, (double frequencyHz, double value, int linkDirection), SetCalibrationFactor,      \
    (frequencyHz, value, linkDirection), "SetCalibrationFactor", CP3_NO_OBJECT)                               \
  X(SetChannel, (int downlinkUarfcn, int uplinkUarfcn), SetChannel, (downlinkUarfcn, uplinkUarfcn), "SetChannel", \
    CP3_NO_OBJECT)                                                                                            \
  X(SetChannelPowerMeasurementConditions, (int detector, int pairs), SetChannelPowerMeasurementConditions,   \
    (detector, pairs), "SetChannelPowerMeasurementConditions", CP3_NO_OBJECT)                                 \
  X(SetDataPattern, (int pattern), SetDataPattern, (pattern), "SetDataPattern", CP3_NO_OBJECT)               \
  X(SetDeltaFrequencyMarker, (double value), SetDeltaFrequencyMarker, (value), "SetDeltaFrequencyMarker",    \
    CP3_NO_OBJECT)                                                                                            \
  X(SetDownlinkPowerLevel, (double dBm), SetDownlinkPowerLevel, (dBm), "SetDownlinkPowerLevel", CP3_NO_OBJECT) \
  X(SetDownlinkPowerLevel2, (int level), SetDownlinkPowerLevel2, (level), "SetDownlinkPowerLevel", CP3_NO_OBJECT) \
  X(SetDownlinkScramblingCodes, (int primary, int secondary), SetDownlinkScramblingCodes, (primary, secondary), \
    "SetDownlinkScramblingCodes", CP3_NO_OBJECT)                                                              \
  X(SetExpectedPowerLevel, (double dBm), SetExpectedPowerLevel, (dBm), "SetExpectedPowerLevel", CP3_NO_OBJECT) \
  X(SetFrequencyMarker, (double hz), SetFrequencyMarker, (hz), "SetFrequencyMarker", CP3_NO_OBJECT)          \
  X(SetFrequencyMarker2, (int marker), SetFrequencyMarker2, (marker), "SetFrequencyMarker", CP3_NO_OBJECT)   \
  X(SetFrequencyReference, (int source, double hz), SetFrequencyReference, (source, hz), "SetFrequencyReference", \
    CP3_NO_OBJECT)                                                                                            \
  X(SetGeneratorFrequency, (int generator, double hz), SetGeneratorFrequency, (generator, hz),               \
    "SetGeneratorFrequency", CP3_NO_OBJECT)                                                                   \
  X(SetInnerLoopPowerMeasurementConditions, (int step), SetInnerLoopPowerMeasurementConditions, (step),      \
    "SetInnerLoopPowerMeasurementConditions", CP3_NO_OBJECT)                                                  \
  X(SetInstrumentMode, (int mode), SetInstrumentMode, (mode), "SetInstrumentMode", CP3_NO_OBJECT)            \
  X(SetInternationalMobileSubscriberIdentity, (const char* imsi), SetInternationalMobileSubscriberIdentity,  \
    (imsi), "SetInternationalMobileSubscriberIdentity", CP3_NO_OBJECT)                                        \
  X(SetModulationMeasurementConditions, (int mode), SetModulationMeasurementConditions, (mode),              \
    "SetModulationMeasurementConditions", CP3_NO_OBJECT)                                                      \
  X(SetNetworkParameters, (int mcc, int mnc, int lac), SetNetworkParameters, (mcc, mnc, lac),                \
    "SetNetworkParameters", CP3_NO_OBJECT)                                                                    \
  X(SetParameterDouble, (int id, double value), SetParameterDouble, (id, value), "SetParameterDouble",       \
    CP3_NO_OBJECT)                                                                                            \
  X(SetParameterInteger, (int id, int value), SetParameterInteger, (id, value), "SetParameterInteger",       \
    CP3_NO_OBJECT)                                                                                            \
  X(SetPhysicalChannel, (int channel, double level, int state), SetPhysicalChannel, (channel, level, state), \
    "SetPhysicalChannel", CP3_NO_OBJECT)                                                                      \
  X(SetPhysicalChannel2, (int a, int b, int c, int d), SetPhysicalChannel2, (a, b, c, d), "SetPhysicalChannel", \
    CP3_NO_OBJECT)                                                                                            \
  X(SetReceiverMeasurementConditions, (int a, int b), SetReceiverMeasurementConditions, (a, b),              \
    "SetReceiverMeasurementConditions", CP3_NO_OBJECT)                                                        \
  X(SetSequentialOutput, (int step, int length, int state), SetSequentialOutput, (step, length, state),      \
    "SetSequentialOutput", CP3_NO_OBJECT)                                                                     \
  X(SetSignallingSecurity, (const char* keys, int integrity), SetSignallingSecurity, (keys, integrity),      \
    "SetSignallingSecurity", CP3_NO_OBJECT)                                                                   \
  X(SetSlotModulationMeasurementConditions, (int slots, int pattern), SetSlotModulationMeasurementConditions, \
    (slots, pattern), "SetSlotModulationMeasurementConditions", CP3_NO_OBJECT)                                \
  X(SetSlotPowerMeasurementConditions, (int value), SetSlotPowerMeasurementConditions, (value),              \
    "SetSlotPowerMeasurementConditions", CP3_NO_OBJECT)                                                       \
  X(SetSpectrumCenterFrequency, (double hz), SetSpectrumCenterFrequency, (hz), "SetSpectrumCenterFrequency", \
    CP3_NO_OBJECT)                                                                                            \
  X(SetSpectrumMeasurementConditions, (double span, double resolutionBandwidth, int detector),               \
    SetSpectrumMeasurementConditions, (span, resolutionBandwidth, detector), "SetSpectrumMeasurementConditions", \
    CP3_NO_OBJECT)                                                                                            \
  X(SetSpectrumEmissionMaskLimits, (double* limits, int count, int band), SetSpectrumEmissionMaskLimits,     \
    (limits, count, band), "SetSpectrumEmissionMaskLimits", CP3_NO_OBJECT)                                    \
  X(SetSpuriousEmissionMeasurementConditions, (double carrierLevel, double spuriousLevel),                   \
    SetSpuriousEmissionMeasurementConditions, (carrierLevel, spuriousLevel),                                 \
    "SetSpuriousEmissionMeasurementConditions", CP3_NO_OBJECT)                                                \
  X(SetTransmissionPowerControl, (int bitSequence, int a, int b), SetTransmissionPowerControl,               \
    (bitSequence, a, b), "SetTransmissionPowerControl", CP3_NO_OBJECT)                                        \
  X(SetTrigger, (int source, int slope, double threshold, double delay), SetTrigger,                         \
    (source, slope, threshold, delay), "SetTrigger", CP3_NO_OBJECT)                                           \
  X(SetUplinkPowerLevel, (double dBm), SetUplinkPowerLevel, (dBm), "SetUplinkPowerLevel", CP3_NO_OBJECT)     \
  X(SetUplinkScramblingCodes, (int dpch, int prach), SetUplinkScramblingCodes, (dpch, prach),                \
    "SetUplinkScramblingCodes", CP3_NO_OBJECT)                                                                \
  X(SetBetaFactors, (int c, int d), SetBetaFactors, (c, d), "SetBetaFactors", CP3_NO_OBJECT)                 \
  X(ConnectionStatus, (int* status), ConnectionStatus, (status), "ConnectionStatus", CP3_NO_OBJECT)          \
  X(ReleaseConnection, (), ReleaseConnection, (), "ReleaseConnection", CP3_NO_OBJECT)                        \
  X(SetupConnection, (int type), SetupConnection, (type), "SetupConnection", CP3_NO_OBJECT)                  \
  X(Send, (const char* command), Send, (command), "Send", CP3_NO_OBJECT_NAMED(Send))                         \
  X(Receive, (char* buffer, int* length), Receive, (buffer, length), "Receive", CP3_NO_OBJECT_NAMED(Receive)) \
  X(SendReceive, (const char* command, char* answer, int* length), SendReceive, (command, answer, length),   \
    "SendReceive", CP3_NO_OBJECT_NAMED(SendReceive))
