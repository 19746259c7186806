// A supply driver of the test tree: every entry point logs its call and
// succeeds. LACK_<name> leaves an entry point out.
#include "fake_log.h"
#include "voltsource.h"

#include <cstdio>
#include <cstdlib>

namespace {
[[maybe_unused]] int g_handle;
}

extern "C" {
#ifndef LACK_dllConstructor
void dllConstructor(CIfcPowerSupply** handle, ErrorMessageCallback) {
  FakeLog("dllConstructor");
  *handle = reinterpret_cast<CIfcPowerSupply*>(&g_handle);
}
#endif
void dllDestructor(CIfcPowerSupply* handle) { FakeLog(handle ? "dllDestructor" : "dllDestructor null"); }
int dllInitialize(CIfcPowerSupply*, const char* id, char*, int) {
  FakeLog(std::string("dllInitialize ") + (id ? id : ""));
  return 0;
}
int dllGetIdentification(CIfcPowerSupply*, char*, int, char*, int, char*, int, char*, int) { return 0; }
int dllReset(CIfcPowerSupply*) { FakeLog("dllReset"); return 0; }
int dllResetOnCondition(CIfcPowerSupply*) { return 0; }
#ifndef LACK_dllSetErrorMessageCallbackInt
int dllSetErrorMessageCallbackInt(CIfcPowerSupply*, ErrorMessageCallback) { return 0; }
#endif
int dllSetStateTracking(CIfcPowerSupply*, int on) { FakeLog("dllSetStateTracking " + std::to_string(on)); return 0; }
int dllSetTimeout(CIfcPowerSupply*, double) { return 0; }
int dllShowWindow(CIfcPowerSupply*, int) { return 0; }
int dllMeasureCurrent(CIfcPowerSupply*, double* current) {
  FakeLog("dllMeasureCurrent");
  const std::string text = FakeSetting("supply-current");
  *current = text.empty() ? 0.125 : std::strtod(text.c_str(), nullptr);
  return FakeInt("supply-result", 0);
}
int dllMeasurePower(CIfcPowerSupply*, double*) { return 0; }
int dllMeasureVoltage(CIfcPowerSupply*, double*) { return 0; }
int dllMeasurePeakCurrent(CIfcPowerSupply*, double*, double*) { return 0; }
// "supply-protection" beside the log gives the result.
int dllResetProtection(CIfcPowerSupply*) { return FakeInt("supply-protection", 0); }
int dllSetCurrentLimit(CIfcPowerSupply*, double limit, double delay, int state) {
  FakeLog("dllSetCurrentLimit " + FakeNumber(limit) + " " + FakeNumber(delay) + " " + std::to_string(state));
  return 0;
}
int dllSetOutput(CIfcPowerSupply*, int state) {
  FakeLog("dllSetOutput " + std::to_string(state));
  return FakeInt("supply-result", 0);
}
int dllSetParameterDouble(CIfcPowerSupply*, int parameter, double value, bool now) {
  FakeLog("dllSetParameterDouble " + std::to_string(parameter) + " " + FakeNumber(value) + " " + std::to_string(now));
  return 0;
}
int dllSetParameterInt(CIfcPowerSupply*, int parameter, int value, bool now) {
  FakeLog("dllSetParameterInt " + std::to_string(parameter) + " " + std::to_string(value) + " " + std::to_string(now));
  return 0;
}
int dllSetParameterBool(CIfcPowerSupply*, int, bool) { return 0; }
int dllSetVoltage(CIfcPowerSupply*, double volts, double level) {
  FakeLog("dllSetVoltage " + FakeNumber(volts) + " " + FakeNumber(level));
  return 0;
}
int dllSwitchPolarity(CIfcPowerSupply*, int) { return 0; }
int dllSetCurrentMeasurementRange(CIfcPowerSupply*, double range) {
  FakeLog("dllSetCurrentMeasurementRange " + FakeNumber(range));
  return 0;
}
int dllGetNumberOfInstances(CIfcPowerSupply*) { return 1; }
int dllEnableErrorAlertInUserThread(CIfcPowerSupply*, bool on) {
  FakeLog(on ? "dllEnableErrorAlertInUserThread 1" : "dllEnableErrorAlertInUserThread 0");
  return 0;
}
#ifndef LACK_dllSend
int dllSend(CIfcPowerSupply*, const char* command) { FakeLog(std::string("dllSend ") + command); return 0; }
#endif
int dllSendReceive(CIfcPowerSupply*, const char* command, char* answer, int* length) {
  FakeLog(std::string("dllSendReceive ") + command + " " + std::to_string(*length));
  std::snprintf(answer, static_cast<size_t>(*length), "answer to %s", command);
  return 0;
}
}
