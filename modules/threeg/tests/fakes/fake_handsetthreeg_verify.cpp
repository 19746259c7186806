// The call, receiver and current commands of the test tree's phone-side
// WCDMA library (see fake_handsetthreeg.cpp), logged with their arguments.
// "phone-refusals" counts activations refused (code 9, reported through the
// library's error callback) before one is accepted; "cpich" ("a,b,c"),
// "digital-gain" ("a,b") and "agc-6" are the readings.
#include <cstdio>
#include <string>

#include "fake_log.h"
#include "handsetthreeg.h"

int FakePhoneAnswer(const char* name, const std::string& arguments);
extern ErrorMessageCallback g_phoneCallback;

namespace {
std::string Ints(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}
}  // namespace

BENCHDESK_EXPORT int uddutSetRMCCtrl(CudDutInterface*, int a, int b) { return FakePhoneAnswer("uddutSetRMCCtrl", Ints({a, b})); }
BENCHDESK_EXPORT int uddutSetRMCActivate(CudDutInterface*, int a, double rate, int b, int c, int reserved) {
  const int code = FakePhoneAnswer("uddutSetRMCActivate", Ints({a}) + " " + FakeNumber(rate) + " " + Ints({b, c, reserved}));
  if (code != 0 || FakeCountDown("phone-refusals") == 0) return code;
  if (g_phoneCallback) g_phoneCallback("The phone refused the RMC.", "uddutSetRMCActivate");
  return 9;
}
BENCHDESK_EXPORT int uddutSetRMCDeactivate(CudDutInterface*) { return FakePhoneAnswer("uddutSetRMCDeactivate", {}); }
BENCHDESK_EXPORT int uddutDevClear(CudDutInterface*) { return FakePhoneAnswer("uddutDevClear", {}); }
BENCHDESK_EXPORT int uddutSetPIAPowerOpenLoop(CudDutInterface*, double power, int a) {
  return FakePhoneAnswer("uddutSetPIAPowerOpenLoop", FakeNumber(power) + " " + Ints({a}));
}
BENCHDESK_EXPORT int uddutGetCPICHRSCP(CudDutInterface*, int* x, int* y, int* z) {
  *x = 1, *y = 2, *z = 3;
  const std::string text = FakeSetting("cpich");
  if (!text.empty()) std::sscanf(text.c_str(), "%d,%d,%d", x, y, z);
  return FakePhoneAnswer("uddutGetCPICHRSCP", {});
}
BENCHDESK_EXPORT int uddutSetSystemControlSwitch(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetSystemControlSwitch", Ints({a, b}));
}
BENCHDESK_EXPORT int uddutSetRxDigitalDCComp(CudDutInterface*, int a, int b, int c, int d, int e) {
  return FakePhoneAnswer("uddutSetRxDigitalDCComp", Ints({a, b, c, d, e}));
}
BENCHDESK_EXPORT int uddutGetRxDigitalGain(CudDutInterface*, int* x, int* y) {
  *x = 11, *y = 12;
  const std::string text = FakeSetting("digital-gain");
  if (!text.empty()) std::sscanf(text.c_str(), "%d,%d", x, y);
  return FakePhoneAnswer("uddutGetRxDigitalGain", {});
}
BENCHDESK_EXPORT int uddutSetRxDigitalGain(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetRxDigitalGain", Ints({a, b}));
}
BENCHDESK_EXPORT int uddutGetAGCParameters(CudDutInterface*, int a, int* value) {
  *value = FakeInt("agc-6", 33);
  return FakePhoneAnswer("uddutGetAGCParameters", Ints({a}));
}
BENCHDESK_EXPORT int uddutSetAGCParameters(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetAGCParameters", Ints({a, b}));
}
BENCHDESK_EXPORT int uddutResetWCDMARadio(CudDutInterface*) { return FakePhoneAnswer("uddutResetWCDMARadio", {}); }
BENCHDESK_EXPORT int uddutSetRxTxParamFromGDFS(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetRxTxParamFromGDFS", Ints({a, b}));
}
BENCHDESK_EXPORT int uddutSetTxContinuousModePosition2(CudDutInterface*, int channel, const char* mode, int a, int e,
                                                       int f, int g) {
  return FakePhoneAnswer("uddutSetTxContinuousModePosition2",
                         Ints({channel}) + " " + (mode ? mode : "null") + " " + Ints({a, e, f, g}));
}
