// A multimeter driver of the test tree: constructor, destructor and
// initialise log their calls; "meter-init" gives CMultiMeter_Initialize's
// result. The operations succeed.
#include "fake_log.h"
#include "gaugelink.h"

namespace {
int g_meter;
}

extern "C" {
int CMultiMeter_Constructor(CMultiMeterHandle* handle, ErrorMessageCallback) {
  FakeLog("CMultiMeter_Constructor");
  *handle = reinterpret_cast<CMultiMeterHandle>(&g_meter);
  return 0;
}
int CMultiMeter_Destructor(CMultiMeterHandle) {
  FakeLog("CMultiMeter_Destructor");
  return 0;
}
int CMultiMeter_Initialize(CMultiMeterHandle, const char* id, char*, int) {
  FakeLog(std::string("CMultiMeter_Initialize ") + id);
  return FakeInt("meter-init", 0);
}
int CMultiMeter_Reset(CMultiMeterHandle) { return 0; }
int CMultiMeter_SetErrorMessageCallback(CMultiMeterHandle, ErrorMessageCallback) { return 0; }
int CMultiMeter_SetStateTracking(CMultiMeterHandle, int) { return 0; }
int CMultiMeter_SetTrigger(CMultiMeterHandle, int trigger, double delay) {
  FakeLog("CMultiMeter_SetTrigger " + std::to_string(trigger) + " " + FakeNumber(delay));
  return 0;
}
int CMultiMeter_GetMeasurement(CMultiMeterHandle, double*) { return 0; }
// "meter-dc" gives the reading; while "meter-dc-good" counts down the
// readings succeed, after it has run out (when it was given) they time out.
int CMultiMeter_MeasureVoltageDc(CMultiMeterHandle, double* value, double range, double resolution) {
  FakeLog("CMultiMeter_MeasureVoltageDc " + FakeNumber(range) + " " + FakeNumber(resolution));
  if (!FakeSetting("meter-dc-good").empty() && FakeCountDown("meter-dc-good") == 0) return 6;
  *value = std::atof(FakeSetting("meter-dc").c_str());
  return 0;
}
int CMultiMeter_MeasureVoltageAc(CMultiMeterHandle, double*, double, double) { return 0; }
int CMultiMeter_MeasureResistance(CMultiMeterHandle, double*, double, double) { return 0; }
}
