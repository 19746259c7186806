// gaugelink: the multimeter driver. A bench multimeter is reached through the
// bus server (busbroker.h) by its instrument id or a logical id, and driven
// with SCPI: DC and AC volts and resistance with range and resolution,
// immediate and bus trigger, reading, reset.
//
// Calling sequence: CMultiMeter_Constructor makes a handle,
// CMultiMeter_Initialize opens the instrument (resolve the id, open it on the
// bus server, "*IDN?"; the model goes into the type buffer), the operations
// follow, CMultiMeter_Destructor frees the handle and the instrument.
//
// Results (driver codes): 0 success; 1 null or unopened handle, not
// implemented, internal failure; 2 invalid argument; 3 unreadable answer;
// 4 instrument-reported error; 5 bus-server failure; 6 time-out; 7 unexpected
// exception. Every failure's text goes to the handle's error callback
// (ErrorMessageCallback: null silent, -1 a message box, else (text,
// caption)); the caption is "gaugelink <id>".
//
// Range and resolution: -1 lets the meter choose ("DEF"). A reading above the
// range comes back as the meter gives it (9.9E37, overload).
#pragma once

#include <cstdint>

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

// The handle word.
using CMultiMeterHandle = intptr_t;

inline constexpr int GAUGELINK_OK = 0;
inline constexpr int GAUGELINK_GENERAL = 1;
inline constexpr int GAUGELINK_INVALID_ARGUMENT = 2;
inline constexpr int GAUGELINK_BAD_ANSWER = 3;
inline constexpr int GAUGELINK_INSTRUMENT_ERROR = 4;
inline constexpr int GAUGELINK_BUS_ERROR = 5;
inline constexpr int GAUGELINK_TIMEOUT = 6;
inline constexpr int GAUGELINK_EXCEPTION = 7;

// Trigger sources of CMultiMeter_SetTrigger.
inline constexpr int GAUGELINK_TRIGGER_IMMEDIATE = 0;  // each measurement or GetMeasurement reads at once
inline constexpr int GAUGELINK_TRIGGER_BUS = 3;        // armed; GetMeasurement triggers and fetches

extern "C" {
// Writes a new handle into *handle; 1 for a null handle address.
BENCHDESK_EXPORT int CMultiMeter_Constructor(CMultiMeterHandle* handle, ErrorMessageCallback callback);
BENCHDESK_EXPORT int CMultiMeter_Destructor(CMultiMeterHandle handle);
// id: instrument id or logical id; type receives the meter's model (the
// second field of "*IDN?"), cut to length - 1 characters.
BENCHDESK_EXPORT int CMultiMeter_Initialize(CMultiMeterHandle handle, const char* id, char* type, int length);
BENCHDESK_EXPORT int CMultiMeter_Reset(CMultiMeterHandle handle);  // "*RST", "*CLS"
BENCHDESK_EXPORT int CMultiMeter_SetErrorMessageCallback(CMultiMeterHandle handle, ErrorMessageCallback callback);
// Kept for the callers; every command is sent.
BENCHDESK_EXPORT int CMultiMeter_SetStateTracking(CMultiMeterHandle handle, int on);
// trigger: GAUGELINK_TRIGGER_IMMEDIATE or _BUS (others 2); delay in s, -1
// automatic.
BENCHDESK_EXPORT int CMultiMeter_SetTrigger(CMultiMeterHandle handle, int trigger, double delay);
// The reading of the configured function: bus trigger "*TRG" and "FETC?",
// immediate "READ?".
BENCHDESK_EXPORT int CMultiMeter_GetMeasurement(CMultiMeterHandle handle, double* value);
BENCHDESK_EXPORT int CMultiMeter_MeasureVoltageDc(CMultiMeterHandle handle, double* value, double range,
                                                  double resolution);
BENCHDESK_EXPORT int CMultiMeter_MeasureVoltageAc(CMultiMeterHandle handle, double* value, double range,
                                                  double resolution);
BENCHDESK_EXPORT int CMultiMeter_MeasureResistance(CMultiMeterHandle handle, double* value, double range,
                                                   double resolution);

// Not implemented in this driver: 1 and "Method CMultiMeter_<name> is not
// implemented." to the callback.
BENCHDESK_EXPORT int CMultiMeter_GetIdentification(CMultiMeterHandle handle, char* manufacturer,
                                                   int manufacturerLength, char* model, int modelLength,
                                                   char* serialNumber, int serialNumberLength, char* firmware,
                                                   int firmwareLength);
BENCHDESK_EXPORT int CMultiMeter_SetTimeout(CMultiMeterHandle handle, double seconds);
BENCHDESK_EXPORT int CMultiMeter_ShowWindow(CMultiMeterHandle handle, int show);
BENCHDESK_EXPORT int CMultiMeter_GetPeakMeasurement(CMultiMeterHandle handle, double* maximum, double* minimum);
BENCHDESK_EXPORT int CMultiMeter_MeasureContinuity(CMultiMeterHandle handle, double* value);
BENCHDESK_EXPORT int CMultiMeter_MeasureCurrentAc(CMultiMeterHandle handle, double* value, double range,
                                                  double resolution);
BENCHDESK_EXPORT int CMultiMeter_MeasureCurrentDc(CMultiMeterHandle handle, double* value, double range,
                                                  double resolution);
BENCHDESK_EXPORT int CMultiMeter_Measure4WireResistance(CMultiMeterHandle handle, double* value, double range,
                                                        double resolution);
BENCHDESK_EXPORT int CMultiMeter_MeasureVoltageDiode(CMultiMeterHandle handle, double* value);
BENCHDESK_EXPORT int CMultiMeter_SetParameterInt(CMultiMeterHandle handle, int parameter, int value);
}  // extern "C"
