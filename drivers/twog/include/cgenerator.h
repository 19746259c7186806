// The generator API: flat exports through which a test module drives a signal
// source. A generator driver (the outside audio generator driver, or
// cellprobe2 with the audio generator of a mobile tester) exports these 28
// functions; the caller binds them by name.
//
// Calling sequence: CGenerator_Constructor makes a handle, CGenerator_Initialize
// binds it to an instrument (a logical id or an instrument id), the operations
// follow, CGenerator_Destructor frees it. Results are the driver codes: 0
// success, 1 null or unbound handle, unsupported type, identification time-out,
// internal failure; 2 invalid argument; 3 unreadable answer; 5 bus-server
// failure; 7 unexpected exception; codes of the instrument operations pass
// through. A null or unbound handle gives 1 without a report unless an export
// says otherwise.
//
// Error callbacks (ErrorMessageCallback, busbroker.h): null silent, -1 a
// message box, else called with (text, caption).
//
// Operations marked "on the handle's channel" first select the generator
// channel that the handle's logical id names (when it names one above 0).
// cellprobe2's audio channels are 11 and 12; its amplitude units 71 and 73 (a
// level in dB relative to 0.7746 V), 72 (volts) and 74 (a power in watts into
// 600 ohms).
#pragma once

#include <busbroker.h>

#include "benchplat/api.h"

// The handle: opaque to callers.
class CGeneratorIfc;

enum ECGeneratorValues : int {
  imGEN_CHANNEL_1 = 11,
  imGEN_CHANNEL_2 = 12,
  imGEN_UNIT_DBV_RELATIVE = 71,
  imGEN_UNIT_VOLT = 72,
  imGEN_UNIT_DB_RELATIVE = 73,
  imGEN_UNIT_WATT_600 = 74,
  // References of CGenerator_SetFrequencyReference.
  imGEN_REFERENCE_INTERNAL = 2,
  imGEN_REFERENCE_EXTERNAL = 3,
};

extern "C" {

// Allocates a handle, stores it in *handle (when handle is not null) and
// returns it; null when memory is exhausted.
BENCHDESK_EXPORT CGeneratorIfc* CGenerator_Constructor(CGeneratorIfc** handle, ErrorMessageCallback callback);
// type: in the requested type (null or empty: the configured or detected
// one), out the type in force, cut to length - 1 characters.
BENCHDESK_EXPORT int CGenerator_Initialize(CGeneratorIfc* handle, const char* id, char* type, int length);
// Frees the handle (null is ignored); the last handle of an instrument
// releases it.
BENCHDESK_EXPORT void CGenerator_Destructor(CGeneratorIfc* handle);

// Four texts, each cut to its length - 1 characters.
BENCHDESK_EXPORT int CGenerator_GetIdentification(CGeneratorIfc* handle, char* manufacturer,
                                                  int manufacturerLength, char* model, int modelLength,
                                                  char* serialNumber, int serialNumberLength, char* firmware,
                                                  int firmwareLength);
BENCHDESK_EXPORT int CGenerator_Reset(CGeneratorIfc* handle);
BENCHDESK_EXPORT int CGenerator_SetErrorMessageCallback(CGeneratorIfc* handle, ErrorMessageCallback callback);
BENCHDESK_EXPORT int CGenerator_SetStateTracking(CGeneratorIfc* handle, int on);
BENCHDESK_EXPORT int CGenerator_SetTimeout(CGeneratorIfc* handle, double seconds);
BENCHDESK_EXPORT int CGenerator_ShowWindow(CGeneratorIfc* handle, int show);
BENCHDESK_EXPORT int CGenerator_SetChannel(CGeneratorIfc* handle, int channel);
// reference: imGEN_REFERENCE_INTERNAL or imGEN_REFERENCE_EXTERNAL; any other
// value gives 2, checked before the handle.
BENCHDESK_EXPORT int CGenerator_SetFrequencyReference(CGeneratorIfc* handle, int reference, double frequency);

// On the handle's channel.
BENCHDESK_EXPORT int CGenerator_SetParameterString(CGeneratorIfc* handle, int parameter, const char* text);
BENCHDESK_EXPORT int CGenerator_SetParameterDouble(CGeneratorIfc* handle, int parameter, double value);
BENCHDESK_EXPORT int CGenerator_SetParameterInteger(CGeneratorIfc* handle, int parameter, int value);
BENCHDESK_EXPORT int CGenerator_SetAmplitude(CGeneratorIfc* handle, double amplitude);
BENCHDESK_EXPORT int CGenerator_SetAmplitudeOffset(CGeneratorIfc* handle, double offset);
BENCHDESK_EXPORT int CGenerator_SetAmplitudeUnit(CGeneratorIfc* handle, int unit);
BENCHDESK_EXPORT int CGenerator_SetCalibrationFactor(CGeneratorIfc* handle, double frequency, double factor);
BENCHDESK_EXPORT int CGenerator_SetFrequency(CGeneratorIfc* handle, double frequency);
BENCHDESK_EXPORT int CGenerator_SetModulation(CGeneratorIfc* handle, int a, int b, double c);
BENCHDESK_EXPORT int CGenerator_SetModulation2(CGeneratorIfc* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int CGenerator_SetModulation3(CGeneratorIfc* handle, int a, int b, int c);
// 1 on, any other value off.
BENCHDESK_EXPORT int CGenerator_SetOutput(CGeneratorIfc* handle, int on);
BENCHDESK_EXPORT int CGenerator_SetPhase(CGeneratorIfc* handle, double phase);
BENCHDESK_EXPORT int CGenerator_SetWaveform(CGeneratorIfc* handle, int waveform);
BENCHDESK_EXPORT int CGenerator_SetTimeslot(CGeneratorIfc* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int CGenerator_SweepControl(CGeneratorIfc* handle, int a, int b);
BENCHDESK_EXPORT int CGenerator_SetTrigger(CGeneratorIfc* handle, int source, int a, double b, double c);

}  // extern "C"
