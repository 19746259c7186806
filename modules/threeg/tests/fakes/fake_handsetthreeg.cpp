// A phone-side WCDMA library of the test tree: every entry point logs its
// call and answers from "phone-result-<name>" beside the log; "phone-throw-
// <name>" makes it throw. LACK_<name> leaves an entry point out. The entry
// points whose arguments a test reads are built from handsetthreeg.h here;
// fake_handsetthreeg_plain.cpp holds the ones that only answer.
#include <stdexcept>
#include <string>

#include "fake_log.h"
#include "handsetthreeg.h"

namespace {
[[maybe_unused]] int g_object;
}  // namespace

int FakePhoneAnswer(const char* name, const std::string& arguments) {
  FakeLog(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
  if (!FakeSetting((std::string("phone-throw-") + name).c_str()).empty()) throw std::runtime_error("phone throws");
  return FakeInt((std::string("phone-result-") + name).c_str(), 0);
}

#ifndef LACK_uddutInitialize
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback, const char* id, const char* type,
                                     int reserved) {
  *handle = reinterpret_cast<CudDutInterface*>(&g_object);
  return FakePhoneAnswer("uddutInitialize",
                         std::string(id ? id : "") + " " + (type ? type : "") + " " + std::to_string(reserved));
}
#endif
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle) { FakePhoneAnswer("uddutClose", handle ? "" : "null"); }
BENCHDESK_EXPORT int uddutGetPowerSense(CudDutInterface*, int a, int* value) {
  *value = FakeInt("power-sense", 321);
  return FakePhoneAnswer("uddutGetPowerSense", std::to_string(a));
}
BENCHDESK_EXPORT int uddutSetRxContinuousMode(CudDutInterface*, int a) {
  return FakePhoneAnswer("uddutSetRxContinuousMode", std::to_string(a));
}
// The receiver's readings: "rx-calibrate" (the Ak reading) and "rx-power"
// (all three values of the RX power read), integers.
BENCHDESK_EXPORT int uddutGetRxTableCalibrate(CudDutInterface*, double level, int a, double* x, double* y, double* z) {
  *x = FakeInt("rx-calibrate", 0);
  *y = *z = 0;
  return FakePhoneAnswer("uddutGetRxTableCalibrate", std::to_string(level) + " " + std::to_string(a));
}
BENCHDESK_EXPORT int uddutGetRxPower(CudDutInterface*, int a, double* x, double* y, double* z) {
  *x = *y = *z = FakeInt("rx-power", 0);
  return FakePhoneAnswer("uddutGetRxPower", std::to_string(a));
}
BENCHDESK_EXPORT int uddutSetAGCParametersDynamic(CudDutInterface*, int a, int b, int c) {
  return FakePhoneAnswer("uddutSetAGCParametersDynamic", std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
BENCHDESK_EXPORT int uddutSetRFPath(CudDutInterface*, const char* path) {
  return FakePhoneAnswer("uddutSetRFPath", path ? path : "null");
}
