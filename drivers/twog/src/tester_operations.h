// The tester operations that the GsmMobileTester_ exports reach, in one list:
// CP2_TESTER_OPERATIONS(X) calls X(base, export, Name, (parameters),
// (arguments), text) once per operation, in the order of the interface.
//   base:   STUB - the base class reports `text` with code 1 ("not
//                  implemented"); OWN - the base class has a body of its own.
//   export: FWD  - GsmMobileTester_<Name> forwards the call unchanged;
//           HAND - its export is written out by hand (exports.cpp).
// The base class declares, the stubs and the forwarders are all made from it,
// so an operation, its stub text and its export cannot drift apart.
#pragma once

#include <cstdint>

// Expands into one X(...) call per tester operation, so each macro passed as X makes its own code
// from the same rows, and a second list does the same for generator stubs. Parameters and
// arguments stay in parentheses so their commas do not split the row, and the names in both must
// agree because a user pastes both into one function. RecordingTester turns
// SetDownlinkPowerLevel2, (int a, int b), (a, b) into an override taking a and b that logs both.
// Types such as TCalibrationTime must be known where the list is expanded. Each row but the last
// needs its trailing backslash, and a // comment inside would swallow the rows after it.
#define CP2_TESTER_OPERATIONS(X)                                                                               \
  X(OWN, FWD, GetIdentification, (char* info), (info), "")                                                    \
  X(OWN, HAND, RegisterErrorMessageCallback, (const void* owner, ErrorMessageCallback callback),              \
    (owner, callback), "")                                                                                    \
  X(STUB, FWD, Reset, (), (), "Method Reset is not implemented.")                                             \
  X(OWN, FWD, SetStateTracking, (int on), (on), "")                                                           \
  X(OWN, FWD, ShowWindow, (int mode), (mode), "")                                                             \
  X(OWN, FWD, EnableErrorAlertInUserThread, (int on), (on), "")                                               \
  X(STUB, HAND, VerifyFirmwareVersion, (int* result, char* installed, char* reference),                       \
    (result, installed, reference), "Method VerifyFirmwareVersion is not implemented.")                       \
  X(STUB, FWD, GetMeasuredBitErrorRate, (double* classIb, double* classII, double* crc, double* fe),          \
    (classIb, classII, crc, fe), "Method GetMeasuredBitErrorRate is not implemented.")                        \
  X(STUB, FWD, GetMeasuredBitErrorRate2,                                                                      \
    (double* classIb, double* classII, double* crc, double* fe, int* validity),                               \
    (classIb, classII, crc, fe, validity), "Method GetMeasuredBitErrorRate is not implemented2.")             \
  X(STUB, FWD, GetMeasuredFastBitErrorRate, (double* result), (result),                                       \
    "Method GetMeasuredFastBitErrorRate is not implemented.")                                                 \
  X(STUB, FWD, GetMeasuredFastBitErrorRate2, (double* result, int* validity), (result, validity),             \
    "Method GetMeasuredFastBitErrorRate2 is not implemented.")                                                \
  X(STUB, FWD, GetMeasuredIQVector, (double* i, double* q, int count, int* validity), (i, q, count, validity), \
    "Method GetMeasuredIQVector is not implemented.")                                                         \
  X(STUB, FWD, GetMeasuredModulationSpectrum, (double* reference, double* results, int length),               \
    (reference, results, length), "Method GetMeasuredModulationSpectrum is not implemented.")                 \
  X(STUB, FWD, GetMeasuredModulationSpectrum2, (double* reference, double* results, int length, int* validity), \
    (reference, results, length, validity), "Method GetMeasuredModulationSpectrum2 is not implemented.")      \
  X(STUB, FWD, GetMeasuredMultiBurstPower2, (double* powers, int* validities, int count),                     \
    (powers, validities, count), "Method GetMeasuredMultiBurstPower is not implemented.")                     \
  X(STUB, FWD, GetMeasuredMultiBurstPower, (double* powers, int* integrities, int count),                     \
    (powers, integrities, count), "Method GetMeasuredMultiBurstPower is not implemented.")                    \
  X(STUB, FWD, GetMeasuredPhaseAndFrequencyError, (double* rms, double* peak, double* frequency),             \
    (rms, peak, frequency), "Method GetMeasuredPhaseAndFrequencyError is not implemented.")                   \
  X(STUB, FWD, GetMeasuredPhaseAndFrequencyError2, (double* rms, double* peak, double* frequency, int* validity), \
    (rms, peak, frequency, validity), "Method GetMeasuredPhaseAndFrequencyError2 is not implemented.")        \
  X(STUB, FWD, GetMeasuredPhaseAndFrequencyMaximumError, (double* rms, double* peak, double* frequency),      \
    (rms, peak, frequency), "Method GetMeasuredPhaseAndFrequencyMaximumError is not implemented.")            \
  X(STUB, FWD, GetMeasuredPhaseAndFrequencyMaximumError2,                                                     \
    (double* rms, double* peak, double* frequency, int* validity), (rms, peak, frequency, validity),          \
    "Method GetMeasuredPhaseAndFrequencyMaximumError is not implemented2.")                                   \
  X(STUB, FWD, GetMeasuredPhaseErrorVersusTime, (intptr_t a, intptr_t b, intptr_t c), (a, b, c),              \
    "Method GetMeasuredPhaseErrorVersusTime is not implemented.")                                             \
  X(STUB, FWD, GetMeasuredPhaseErrorVersusTime2, (intptr_t a, intptr_t b, intptr_t c, intptr_t d),            \
    (a, b, c, d), "Method GetMeasuredPhaseErrorVersusTime2 is not implemented.")                              \
  X(STUB, FWD, GetMeasuredPower, (double* power), (power), "Method GetMeasuredPower is not implemented.")     \
  X(STUB, FWD, GetMeasuredPower2, (double* power, int* validity), (power, validity),                          \
    "Method GetMeasuredPower2 is not implemented.")                                                           \
  X(STUB, FWD, GetMeasuredPowerVersusTime, (double* powers, int points, unsigned char* mask, double* power),  \
    (powers, points, mask, power), "Method GetMeasuredPowerVersusTime is not implemented.")                   \
  X(STUB, FWD, GetMeasuredPowerVersusTime2,                                                                   \
    (double* powers, int points, unsigned char* mask, double* power, int* validity),                          \
    (powers, points, mask, power, validity), "Method GetMeasuredPowerVersusTime2 is not implemented.")        \
  X(STUB, FWD, GetMeasuredSwitchingSpectrum, (double* results, int length), (results, length),                \
    "Method GetMeasuredSwitchingSpectrum2 is not implemented.")                                               \
  X(STUB, FWD, GetMeasuredSwitchingSpectrum2, (double* results, int length, int* validity),                   \
    (results, length, validity), "Method GetMeasuredSwitchingSpectrum is not implemented.")                   \
  X(STUB, FWD, GetMeasuredUnmodulatedPower, (double* power, int* validity), (power, validity),                \
    "Method GetMeasuredUnmodulatedPower is not implemented.")                                                 \
  X(STUB, FWD, GetMeasuredVectorError,                                                                        \
    (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),             \
    (rms, peak, phase, magnitude, evm95, origin), "Method GetMeasuredVectorError is not implemented.")        \
  X(STUB, FWD, GetMeasuredVectorError2,                                                                       \
    (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin, int* validity), \
    (rms, peak, phase, magnitude, evm95, origin, validity), "Method GetMeasuredVectorError2 is not implemented.") \
  X(STUB, FWD, GetMeasuredVectorErrorMaximum,                                                                 \
    (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin),             \
    (rms, peak, phase, magnitude, evm95, origin), "Method GetMeasuredVectorErrorMaximum is not implemented.") \
  X(STUB, FWD, GetMeasuredVectorErrorMaximum2,                                                                \
    (double* rms, double* peak, double* phase, double* magnitude, double* evm95, double* origin, int* validity), \
    (rms, peak, phase, magnitude, evm95, origin, validity),                                                   \
    "Method GetMeasuredVectorErrorMaximum2 is not implemented.")                                              \
  X(STUB, FWD, GetMsIdentity, (char* imei, int* imeiLength, char* imsi, int* imsiLength),                     \
    (imei, imeiLength, imsi, imsiLength), "Method GetMsIdentity is not implemented.")                         \
  X(STUB, FWD, GetMsRxLevelAndQuality, (int* level, int* quality), (level, quality),                          \
    "Method GetMsRxLevelAndQuality is not implemented.")                                                      \
  X(STUB, FWD, StartMeasurement, (int measurements), (measurements), "Method StartMeasurement is not implemented.") \
  X(STUB, FWD, WaitForMeasurementComplete, (int measurements), (measurements),                                \
    "Method WaitForMeasurementComplete is not implemented.")                                                  \
  X(OWN, FWD, ClearCalibrationFactorTable, (), (), "")                                                        \
  X(STUB, FWD, HandOver, (int band, double level, int transmitLevel, int arfcn, int timeslot),                \
    (band, level, transmitLevel, arfcn, timeslot), "Method HandOver is not implemented.")                     \
  X(STUB, HAND, InstrumentCalibration, (TCalibrationTime * time, int force), (time, force),                   \
    "Method InstrumentCalibration is not implemented.")                                                       \
  X(STUB, FWD, SetBerMeasurementConditions, (double level, int frames, int classIbBits, int classIIBits),     \
    (level, frames, classIbBits, classIIBits), "Method SetBerMeasurementConditions is not implemented.")      \
  X(STUB, FWD, SetBroadcastPowerLevelAndChannel, (double level, int channel), (level, channel),               \
    "Method SetBroadcastPowerLevelAndChannel is not implemented.")                                            \
  X(OWN, FWD, SetCalibrationFactor, (double frequency, double loss, int direction), (frequency, loss, direction), "") \
  X(STUB, FWD, SetContinuousModulatedDownlink, (int state, int channel, double level), (state, channel, level), \
    "Method SetContinuousModulatedDownlink is not implemented.")                                              \
  X(STUB, FWD, SetDownlinkPowerLevel2, (int a, int b), (a, b), "Method SetDownlinkPowerLevel is not implemented.") \
  X(STUB, FWD, SetDownlinkPowerLevel, (double level), (level), "Method SetDownlinkPowerLevel is not implemented.") \
  X(STUB, FWD, SetExpectedPowerLevel, (double power), (power), "Method SetExpectedPowerLevel is not implemented.") \
  X(STUB, FWD, SetFrequencyReference, (int source, double frequency), (source, frequency),                    \
    "Method SetFrequencyReference is not implemented.")                                                       \
  X(STUB, FWD, SetGeneratorFrequency, (double frequency), (frequency),                                        \
    "Method SetGeneratorFrequency is not implemented.")                                                       \
  X(STUB, FWD, SetGprsParameters, (int testMode, int codingScheme), (testMode, codingScheme),                 \
    "Method SetGprsParameters is not implemented.")                                                           \
  X(STUB, FWD, SetInstrumentMode, (int mode), (mode), "Method SetInstrumentMode is not implemented.")         \
  X(STUB, FWD, SetIQVectorMeasurementConditions,                                                              \
    (double triggerDelay, double captureLength, int* sampleCount, double* sampleRate),                        \
    (triggerDelay, captureLength, sampleCount, sampleRate),                                                   \
    "Method SetIQVectorMeasurementConditions is not implemented.")                                            \
  X(STUB, FWD, SetLoopbackMode, (int mode, int speechSource), (mode, speechSource),                           \
    "Method SetLoopbackMode is not implemented.")                                                             \
  X(STUB, FWD, SetModulationMeasurementConditions, (int count), (count),                                      \
    "Method SetModulationMeasurementConditions is not implemented.")                                          \
  X(STUB, FWD, SetModulationSpectrumMeasurementConditions, (int count, double* offsets, int offsetCount),     \
    (count, offsets, offsetCount), "Method SetModulationSpectrumMeasurementConditions is not implemented.")   \
  X(STUB, FWD, SetMultiBurstMeasurementConditions, (int bursts, double deviation), (bursts, deviation),       \
    "Method SetMultiBurstMeasurementConditions is not implemented.")                                          \
  X(STUB, FWD, SetMultiBurstSegmentMeasurementConditions,                                                     \
    (int segments, int* bursts, int* groups, double* deviations, double* powers),                             \
    (segments, bursts, groups, deviations, powers),                                                           \
    "Method SetMultiBurstSegmentMeasurementConditions is not implemented.")                                   \
  X(STUB, FWD, SetNetworkParameters, (int band, int mcc, int mnc, int ncc, int lac), (band, mcc, mnc, ncc, lac), \
    "Method SetNetworkParameters is not implemented.")                                                        \
  X(STUB, FWD, SetNeighbourCellAllocation, (int cell, int arfcn), (cell, arfcn),                              \
    "Method SetNeighbourCellAllocation is not implemented.")                                                  \
  X(OWN, FWD, SetParameterInteger, (int parameter, int value), (parameter, value), "")                        \
  X(OWN, FWD, SetParameterDouble, (int parameter, double value), (parameter, value), "")                      \
  X(STUB, FWD, SetPhaseErrorVersusTimeMeasurementConditions, (intptr_t a, intptr_t b, intptr_t c, intptr_t d), \
    (a, b, c, d), "Method SetPhaseErrorVersusTimeMeasurementConditions is not implemented.")                  \
  X(STUB, FWD, SetPowerMeasurementConditions, (int count), (count),                                           \
    "Method SetPowerMeasurementConditions is not implemented.")                                               \
  X(STUB, FWD, SetPowerVersusTimeMeasurementConditions, (int count, int statistic, double* times, int points), \
    (count, statistic, times, points), "Method SetPowerVersusTimeMeasurementConditions is not implemented.")  \
  X(STUB, FWD, SetRFAnalyzerFrequency, (double frequency), (frequency),                                       \
    "Method SetRFAnalyzerFrequency is not implemented.")                                                      \
  X(STUB, FWD, SetSwitchingSpectrumMeasurementConditions, (int count, double* offsets, int offsetCount),      \
    (count, offsets, offsetCount), "Method SetSwitchingSpectrumMeasurementConditions is not implemented.")    \
  X(STUB, FWD, SetTrafficChannel, (int arfcn, int timeslot), (arfcn, timeslot),                               \
    "Method SetTrafficChannel is not implemented.")                                                           \
  X(STUB, FWD, SetTrainingSequenceCode, (int code), (code), "Method SetTrainingSequenceCode is not implemented.") \
  X(STUB, HAND, SetTrigger, (int source, double level), (source, level), "Method SetTrigger is not implemented.") \
  X(STUB, FWD, SetUnmodulatedPowerMeasurementCondition, (double frequency), (frequency),                      \
    "Method SetUnmodulatedPowerMeasurementCondition is not implemented.")                                     \
  X(STUB, FWD, SetUplinkPowerLevel, (int level), (level), "Method SetUplinkPowerLevel is not implemented.")   \
  X(STUB, FWD, SetUplinkPowerLevelAndTrafficChannel, (int level, int arfcn, int timeslot), (level, arfcn, timeslot), \
    "Method SetUplinkPowerLevelAndTrafficChannel is not implemented.")                                        \
  X(STUB, FWD, SetUplinkTimingAdvance, (int value), (value), "Method SetUplinkTimingAdvance is not implemented.") \
  X(STUB, FWD, SetAFSignalOutput, (double frequency, double level, int output), (frequency, level, output),   \
    "Method SetAFSignalOutput is not implemented.")                                                           \
  X(STUB, FWD, SetAFRelativeLevel, (double level), (level), "Method SetAFRelativeLevel is not implemented.")  \
  X(STUB, FWD, GetMeasuredAFLevel, (double* level), (level), "Method GetMeasuredAFLevel is not implemented.") \
  X(STUB, FWD, GetMeasuredAFLevel2, (double* level, int* validity), (level, validity),                        \
    "Method GetMeasuredAFLevel2 is not implemented.")                                                         \
  X(STUB, FWD, ConnectionStatus, (int* status), (status), "Method ConnectionStatus is not implemented.")      \
  X(STUB, FWD, ReleaseConnection, (), (), "Method ReleaseConnection is not implemented.")                     \
  X(STUB, FWD, SetupConnection, (int type), (type), "Method SetupConnection is not implemented.")             \
  X(OWN, FWD, Send, (const char* command), (command), "")                                                     \
  X(OWN, FWD, Receive, (char* buffer, int* length), (buffer, length), "")                                     \
  X(OWN, FWD, SendReceive, (const char* command, char* answer, int* length), (command, answer, length), "")

// The generator operations with a stub body (the generator part's own ones,
// named apart from tester operations of the same name):
// X(Name, (parameters), (arguments), text).
#define CP2_GENERATOR_STUBS(X)                                                                                 \
  X(SetGeneratorParameterInteger, (int parameter, int value), (parameter, value),                             \
    "Method SetParameter is not implemented.")                                                                \
  X(SetGeneratorParameterDouble, (int parameter, double value), (parameter, value),                           \
    "Method SetParameter is not implemented.")                                                                \
  X(SetParameterString, (int parameter, const char* value), (parameter, value),                               \
    "Method SetParameter is not implemented.")                                                                \
  X(SetAmplitude, (double amplitude), (amplitude), "Method SetAmplitude is not implemented.")                 \
  X(SetAmplitudeOffset, (double offset), (offset), "Method SetAmplitudeOffset is not implemented.")           \
  X(SetFrequency, (double frequency), (frequency), "Method SetFrequency is not implemented.")                 \
  X(SetModulation3, (int a, int b, int c), (a, b, c), "Method SetModulation is not implemented.")             \
  X(SetModulation2, (int a, int b, int c, int d), (a, b, c, d), "Method SetModulation is not implemented.")   \
  X(SetModulation, (int a, int b, double c), (a, b, c), "Method SetModulation is not implemented.")           \
  X(SetOutput, (int on), (on), "Method SetOutput is not implemented.")                                        \
  X(SetPhase, (double phase), (phase), "Method SetPhase is not implemented.")                                 \
  X(SetWaveform, (int waveform), (waveform), "Method SetWaveform is not implemented.")                        \
  X(SetTimeslot, (int a, int b, int c, int d), (a, b, c, d), "Method SetTimeslot is not implemented. ")       \
  X(SweepControl, (int a, int b), (a, b), "Method SweepControl is not implemented. ")                         \
  X(SetGeneratorTrigger, (int source, int a, double b, double c), (source, a, b, c),                          \
    "Method SetTrigger is not implemented. ")
