// A supply driver of the test tree, built from voltsource.h: every entry
// point logs its call with its arguments and returns its scripted result (0
// unless set). Queued "current", "peak-high" and "peak-low" values are the
// readings. NO_PULSE_CURRENT makes a supply without pulse-current
// measurement: MeasurePeakCurrent fails with 1 and reports it.
#include "fake_support.h"
#include "voltsource.h"

#include <string>

// Answers the supply interface from scripts instead of hardware. A logging entry writes its line
// with FakeCall, hands over queued readings with FakeOut and returns the code from FakeResult, in
// that order. The entries that consist of a lone return leave no log line and cannot be scripted.
// Both build variants share all code except the body of dllMeasurePeakCurrent.
FAKE_CONTROL_EXPORTS(FakeVolt)

namespace {
// Its address is the handle; the value is not used. There is one object, so two constructions give
// the same handle.
int g_supply;
// Holds the callback of the latest dllConstructor call. dllSetErrorMessageCallbackInt returns 0
// without changing it.
ErrorMessageCallback g_callback = nullptr;
std::string Flag(bool value) { return value ? "1" : "0"; }
}  // namespace

// The return type is void, so a test cannot script a failure here. The caller must pass a valid
// place for the handle, since it is written unconditionally. The handle is a token to compare and
// log, not a real CIfcPowerSupply to call through.
FAKE_EXPORT void dllConstructor(CIfcPowerSupply** handle, ErrorMessageCallback callback) {
  FakeCall("dllConstructor", FakeArg(callback));
  g_callback = callback;
  *handle = reinterpret_cast<CIfcPowerSupply*>(&g_supply);
}
FAKE_EXPORT void dllDestructor(CIfcPowerSupply* handle) { FakeCall("dllDestructor", FakeHandle(handle)); }
FAKE_EXPORT int dllInitialize(CIfcPowerSupply* handle, const char* id, char* type, int size) {
  FakeCall("dllInitialize", FakeHandle(handle) + " " + FakeArg(id) + " " + FakeArg(type) + " " + FakeArg(size));
  return FakeResult("dllInitialize");
}
FAKE_EXPORT int dllGetIdentification(CIfcPowerSupply*, char*, int, char*, int, char*, int, char*, int) { return 0; }
FAKE_EXPORT int dllReset(CIfcPowerSupply*) { return 0; }
FAKE_EXPORT int dllResetOnCondition(CIfcPowerSupply*) { return 0; }
FAKE_EXPORT int dllSetErrorMessageCallbackInt(CIfcPowerSupply*, ErrorMessageCallback) { return 0; }
FAKE_EXPORT int dllSetStateTracking(CIfcPowerSupply* handle, int on) {
  FakeCall("dllSetStateTracking", FakeHandle(handle) + " " + FakeArg(on));
  return FakeResult("dllSetStateTracking");
}
FAKE_EXPORT int dllSetTimeout(CIfcPowerSupply*, double) { return 0; }
FAKE_EXPORT int dllShowWindow(CIfcPowerSupply*, int) { return 0; }
FAKE_EXPORT int dllMeasureCurrent(CIfcPowerSupply* handle, double* current) {
  FakeCall("dllMeasureCurrent", FakeHandle(handle));
  // The reading is handed out before the result is looked up, so a call scripted to fail still
  // goes through FakeOut.
  FakeOut("current", current);
  return FakeResult("dllMeasureCurrent");
}
FAKE_EXPORT int dllMeasurePower(CIfcPowerSupply*, double*) { return 0; }
FAKE_EXPORT int dllMeasureVoltage(CIfcPowerSupply*, double*) { return 0; }
FAKE_EXPORT int dllMeasurePeakCurrent(CIfcPowerSupply* handle, double* high, double* low) {
  FakeCall("dllMeasurePeakCurrent", FakeHandle(handle));
#ifdef NO_PULSE_CURRENT
  // The callback may be null when the client was built without one; the call then fails with 1 in
  // silence.
  if (g_callback) g_callback("Method MeasurePeakCurrent is not implemented.", "dllMeasurePeakCurrent");
  return 1;
#else
  FakeOut("peak-high", high);
  FakeOut("peak-low", low);
  return FakeResult("dllMeasurePeakCurrent");
#endif
}
FAKE_EXPORT int dllResetProtection(CIfcPowerSupply*) { return 0; }
FAKE_EXPORT int dllSetCurrentLimit(CIfcPowerSupply*, double, double, int) { return 0; }
FAKE_EXPORT int dllSetOutput(CIfcPowerSupply*, int) { return 0; }
FAKE_EXPORT int dllSetParameterDouble(CIfcPowerSupply* handle, int parameter, double value, bool now) {
  FakeCall("dllSetParameterDouble", FakeHandle(handle) + " " + FakeArg(parameter) + " " + FakeArg(value) + " " + Flag(now));
  return FakeResult("dllSetParameterDouble");
}
FAKE_EXPORT int dllSetParameterInt(CIfcPowerSupply* handle, int parameter, int value, bool now) {
  FakeCall("dllSetParameterInt", FakeHandle(handle) + " " + FakeArg(parameter) + " " + FakeArg(value) + " " + Flag(now));
  return FakeResult("dllSetParameterInt");
}
FAKE_EXPORT int dllSetParameterBool(CIfcPowerSupply*, int, bool) { return 0; }
FAKE_EXPORT int dllSetVoltage(CIfcPowerSupply*, double, double) { return 0; }
FAKE_EXPORT int dllSwitchPolarity(CIfcPowerSupply*, int) { return 0; }
FAKE_EXPORT int dllSetCurrentMeasurementRange(CIfcPowerSupply*, double) { return 0; }
// A count, not a status: one supply exists.
FAKE_EXPORT int dllGetNumberOfInstances(CIfcPowerSupply*) { return 1; }
FAKE_EXPORT int dllEnableErrorAlertInUserThread(CIfcPowerSupply*, bool) { return 0; }
FAKE_EXPORT int dllSend(CIfcPowerSupply*, const char*) { return 0; }
FAKE_EXPORT int dllSendReceive(CIfcPowerSupply*, const char*, char*, int*) { return 0; }
