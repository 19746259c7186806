// voltsource: the power-supply driver.
//
// The test modules load the library at run time and bind these exports by
// name; each caller works through a handle made by dllConstructor and freed by
// dllDestructor. dllInitialize resolves a logical or instrument id through the
// bus server, identifies the supply ("*IDN?", or "ID?" for supplies that speak
// the HP-IB language), chooses its model from the type table and creates the
// model object, or shares the one that another handle already opened for the
// same instrument id and slot: one object per supply however many handles use
// it, freed with its last handle.
//
// Results are the driver codes: 0 success, 1 general error (not implemented,
// no instrument object, type refused), 2 invalid argument, 3 invalid answer
// from the instrument, 4 condition or error reported by the instrument (also
// one found by the status thread since the last call), 5 bus-server error,
// 6 time-out, 7 unexpected exception. Every failure text goes to the error
// callbacks (ErrorMessageCallback: null silent, -1 message box, else called on
// the thread that found the error).
//
// Common to every export that returns an int: a null handle returns 1 at once,
// without a message; a handle without an instrument object (not initialised,
// or its Initialize failed) reports "Invalid instrument object" through its
// callback and returns 1, except where an export says otherwise
// (dllSetErrorMessageCallbackInt, dllSetStateTracking and dllSetTimeout
// return 0 for every non-null handle, with or without object). The null-handle
// rule holds for these three as well: the driver's own rule settles what the
// modules' descriptions leave open.
//
// Channel-specific operations (measurements, protection, limits, output,
// parameters, voltage, polarity, range, send and receive) first select the
// channel that the handle's logical id defines, under the instrument object's
// lock; the handles that share an object never interleave a channel selection
// with another handle's command.
#pragma once

#include <busbroker.h>

#include "benchplat/api.h"

// The handle: opaque to callers.
class CIfcPowerSupply;

// States and parameter identifiers of the exports.
enum EIfcPowerSupplyConstants : int {
  imNoChange = 0,              // protection state of SetCurrentLimit: unchanged
  imOn = 1,                    // output on; current protection on
  imOff = 2,                   // output off; current protection off
  imNormal = 5,                // output polarity normal
  imReversed = 6,              // output polarity reversed
  imTriggerLevel = 8,          // double: pulse trigger current (A)
  imHighIntegrationTime = 9,   // double: integration time of the pulse's high level (s)
  imLowIntegrationTime = 10,   // double: integration time of the pulse's low level (s)
  imTriggerDelay = 11,         // double: delay after the pulse trigger (s)
  imFilterCount = 12,          // int: readings combined into one result
  imIntegrationTime = 13,      // double: integration time in power-line cycles
  imResponseMode = 14,         // int: output response mode, 0 enhanced, 1 normal
  imProtectionDelay = 15,      // double: delay before the current protection acts (s)
  imOutputType = 16,           // int: imOutputTypeHigh or imOutputTypeLow
  imOutputTypeHigh = 17,
  imOutputTypeLow = 18,
  imAutoZero = 19,             // bool: automatic zero of the measurement
  imReadBackCurrentLimit = 20, // bool: after SetVoltage, read the current limit back
  imReadBackVoltage = 21,      // bool: after SetCurrentLimit, read the voltage back
};

extern "C" {

// Makes a handle without instrument and stores the callback in *handle (null
// when it cannot be allocated). The old value of *handle is not looked at.
BENCHDESK_EXPORT void dllConstructor(CIfcPowerSupply** handle, ErrorMessageCallback callback);
// Removes the handle's callback from its instrument object, releases the
// object (destroyed with its last handle: service requests off, status thread
// stopped and joined, bus connection closed) and frees the handle. A null
// handle is ignored.
BENCHDESK_EXPORT void dllDestructor(CIfcPowerSupply* handle);

// id: a logical or instrument id. type/size: on entry the expected type name
// (empty: take the one configured in the bus server, else the detected one);
// on return the type in use, cut to size - 1 characters (null or size 0:
// nothing is copied). A second call on an initialised handle only checks the
// type. A failed call leaves the handle without an object and the instrument
// free for the next attempt.
BENCHDESK_EXPORT int dllInitialize(CIfcPowerSupply* handle, const char* id, char* type, int size);

// The four comma-separated fields of "*IDN?", each cut to its buffer.
BENCHDESK_EXPORT int dllGetIdentification(CIfcPowerSupply* handle, char* manufacturer, int manufacturerSize,
                                          char* model, int modelSize, char* serialNumber, int serialNumberSize,
                                          char* revision, int revisionSize);
BENCHDESK_EXPORT int dllReset(CIfcPowerSupply* handle);
// Resets only when no reset has succeeded yet on the object.
BENCHDESK_EXPORT int dllResetOnCondition(CIfcPowerSupply* handle);
// Channels accepted: HP66309D, HP66309B, KI2306, HP6621A, HP6622A 1 and 2;
// HP6623A 1 to 3; HP6624A, HP6627A 1 to 4; any other type 1. A handle whose
// logical id defines its channel (sub-part above 0) refuses every channel
// with 2. The channel belongs to the shared object.
BENCHDESK_EXPORT int dllSetChannel(CIfcPowerSupply* handle, int channel);
// Replaces (null: removes) this handle's callback on its instrument object.
BENCHDESK_EXPORT void dllSetErrorMessageCallback(CIfcPowerSupply* handle, ErrorMessageCallback callback);
BENCHDESK_EXPORT int dllSetErrorMessageCallbackInt(CIfcPowerSupply* handle, ErrorMessageCallback callback);
// State tracking (on when the low byte of `on` is not 0): a setting equal to
// the one last sent is not sent again. Reports name it "SetIntelligence".
BENCHDESK_EXPORT int dllSetStateTracking(CIfcPowerSupply* handle, int on);
// The time-out of queries and of the bus connection, in seconds.
BENCHDESK_EXPORT int dllSetTimeout(CIfcPowerSupply* handle, double seconds);
// The bus server's trace window: 0 hide, 1 show, 2 minimised.
BENCHDESK_EXPORT int dllShowWindow(CIfcPowerSupply* handle, int show);

BENCHDESK_EXPORT int dllMeasureCurrent(CIfcPowerSupply* handle, double* current);
BENCHDESK_EXPORT int dllMeasurePower(CIfcPowerSupply* handle, double* power);
BENCHDESK_EXPORT int dllMeasureVoltage(CIfcPowerSupply* handle, double* voltage);
// Either pointer may be null (that value is skipped).
BENCHDESK_EXPORT int dllMeasurePeakCurrent(CIfcPowerSupply* handle, double* high, double* low);
BENCHDESK_EXPORT int dllResetProtection(CIfcPowerSupply* handle);
// delay: 0 or above sets the over-current protection delay (negative: no
// change); protectionState: imNoChange, imOn or imOff.
BENCHDESK_EXPORT int dllSetCurrentLimit(CIfcPowerSupply* handle, double limit, double delay, int protectionState);
// imOn or imOff.
BENCHDESK_EXPORT int dllSetOutput(CIfcPowerSupply* handle, int state);
// The fourth argument is the driver's "apply now" flag, a bool; the test
// modules' own descriptions call it an int ("reserved", "sendNow"). The
// driver's declaration holds: callers pass a bool.
BENCHDESK_EXPORT int dllSetParameterDouble(CIfcPowerSupply* handle, int parameter, double value, bool applyNow);
BENCHDESK_EXPORT int dllSetParameterInt(CIfcPowerSupply* handle, int parameter, int value, bool applyNow);
BENCHDESK_EXPORT int dllSetParameterBool(CIfcPowerSupply* handle, int parameter, bool value);
// overVoltage: not 0 sets the over-voltage protection 0.5 V above it first.
BENCHDESK_EXPORT int dllSetVoltage(CIfcPowerSupply* handle, double voltage, double overVoltage);
// imNormal or imReversed.
BENCHDESK_EXPORT int dllSwitchPolarity(CIfcPowerSupply* handle, int polarity);
BENCHDESK_EXPORT int dllSetCurrentMeasurementRange(CIfcPowerSupply* handle, double highestExpectedCurrent);
// Errors found on the status thread are shown again on the next caller's
// thread, whose call then returns 4. 0, or 1 without instrument object.
BENCHDESK_EXPORT int dllEnableErrorAlertInUserThread(CIfcPowerSupply* handle, bool enable);
// Raw traffic: the bus server's result code is returned unchanged.
BENCHDESK_EXPORT int dllSend(CIfcPowerSupply* handle, const char* command);
// *length: in the answer buffer's size, out the bytes read.
BENCHDESK_EXPORT int dllSendReceive(CIfcPowerSupply* handle, const char* command, char* answer, int* length);
// The number of handles that share the handle's object; a null handle gives
// 1, as does a handle without object (which also reports "Invalid instrument
// object").
BENCHDESK_EXPORT int dllGetNumberOfInstances(CIfcPowerSupply* handle);

}  // extern "C"
