// A phone-side WCDMA library of the test tree: every entry point logs its
// call and answers from "phone-result-<name>" beside the log; "phone-throw-
// <name>" makes it throw. LACK_<name> leaves an entry point out. The entry
// points whose arguments a test reads are built from handsetthreeg.h here;
// fake_handsetthreeg_plain.cpp holds the ones that only answer.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fake_log.h"
#include "handsetthreeg.h"

namespace {
[[maybe_unused]] int g_object;
}  // namespace

// The error callback handed to uddutInitialize.
ErrorMessageCallback g_phoneCallback = nullptr;

int FakePhoneAnswer(const char* name, const std::string& arguments) {
  FakeLog(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
  if (!FakeSetting((std::string("phone-throw-") + name).c_str()).empty()) throw std::runtime_error("phone throws");
  return FakeInt((std::string("phone-result-") + name).c_str(), 0);
}

#ifndef LACK_uddutInitialize
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* id,
                                     const char* type, int reserved) {
  g_phoneCallback = callback;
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
// "rx-power" may also be a real number; on the diversity path the reading is
// "rx-power-diversity" when that is set.
std::string g_rfPath = "Main";
BENCHDESK_EXPORT int uddutGetRxPower(CudDutInterface*, int a, double* x, double* y, double* z) {
  std::string text = FakeSetting("rx-power");
  if (g_rfPath == "Diversity" && !FakeSetting("rx-power-diversity").empty()) text = FakeSetting("rx-power-diversity");
  *x = *y = *z = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
  return FakePhoneAnswer("uddutGetRxPower", std::to_string(a));
}
BENCHDESK_EXPORT int uddutSetAGCParametersDynamic(CudDutInterface*, int a, int b, int c) {
  return FakePhoneAnswer("uddutSetAGCParametersDynamic", std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
// The TX table: a write logs its type and values; a read answers
// "tx-table-<type>" at every position; the GD-format text is "gd-text".
BENCHDESK_EXPORT int uddutSetTxTableAll(CudDutInterface*, int a, const int* values) {
  std::string text = std::to_string(a);
  for (int i = 0; i < HANDSETTHREEG_TX_TABLE_VALUES; ++i) text += (i ? "," : " ") + std::to_string(values[i]);
  return FakePhoneAnswer("uddutSetTxTableAll", text);
}
BENCHDESK_EXPORT int uddutGetTxTable(CudDutInterface*, int a, int* values) {
  const int value = FakeInt(("tx-table-" + std::to_string(a)).c_str(), 0);
  for (int i = 0; i < HANDSETTHREEG_ARRAY_ROOM; ++i) values[i] = value;
  return FakePhoneAnswer("uddutGetTxTable", std::to_string(a));
}
BENCHDESK_EXPORT int uddutGetTxTableDouble(CudDutInterface*, int a, double* values) {
  const int value = FakeInt(("tx-table-" + std::to_string(a)).c_str(), 0);
  for (int i = 0; i < HANDSETTHREEG_ARRAY_ROOM; ++i) values[i] = value;
  return FakePhoneAnswer("uddutGetTxTableDouble", std::to_string(a));
}
BENCHDESK_EXPORT int uddutGetTxTableGDFormat(CudDutInterface*, char* text, int* length) {
  const std::string answer = FakeSetting("gd-text");
  const int n = std::min(static_cast<int>(answer.size()), *length);
  answer.copy(text, static_cast<size_t>(n));
  *length = n;
  return FakePhoneAnswer("uddutGetTxTableGDFormat", {});
}
BENCHDESK_EXPORT int uddutSetTxGainControl(CudDutInterface*, int a, int b, int c, int d) {
  return FakePhoneAnswer("uddutSetTxGainControl",
                         std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
}
BENCHDESK_EXPORT int uddutSetAPCSlopeTables(CudDutInterface*, const int* table1, const int* table2) {
  std::string text;
  for (const int* table : {table1, table2})
    for (int i = 0; i < HANDSETTHREEG_APC_SLOPE_VALUES; ++i) text += (text.empty() ? "" : ",") + std::to_string(table[i]);
  return FakePhoneAnswer("uddutSetAPCSlopeTables", text);
}
BENCHDESK_EXPORT int uddutSetPIAParameters(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetPIAParameters", std::to_string(a) + " " + std::to_string(b));
}
BENCHDESK_EXPORT int uddutSetRFPath(CudDutInterface*, const char* path) {
  g_rfPath = path ? path : "";
  return FakePhoneAnswer("uddutSetRFPath", path ? path : "null");
}
// Transmitter and channel commands, logged with their arguments.
BENCHDESK_EXPORT int uddutSetSystemType(CudDutInterface*, int type) {
  return FakePhoneAnswer("uddutSetSystemType", std::to_string(type));
}
BENCHDESK_EXPORT int uddutSetChannel(CudDutInterface*, int channel) {
  return FakePhoneAnswer("uddutSetChannel", std::to_string(channel));
}
BENCHDESK_EXPORT int uddutSetPIARunTPC(CudDutInterface*, int a, int b) {
  return FakePhoneAnswer("uddutSetPIARunTPC", std::to_string(a) + " " + std::to_string(b));
}
BENCHDESK_EXPORT int uddutSetCompensation(CudDutInterface*, int a) {
  return FakePhoneAnswer("uddutSetCompensation", std::to_string(a));
}
BENCHDESK_EXPORT int uddutSetGainTableDownload(CudDutInterface*, int a) {
  return FakePhoneAnswer("uddutSetGainTableDownload", std::to_string(a));
}
BENCHDESK_EXPORT int uddutSetTxContinuousMode(CudDutInterface*, int channel, const char* mode, int a, int b, int c,
                                              int d) {
  return FakePhoneAnswer("uddutSetTxContinuousMode", std::to_string(channel) + " " + (mode ? mode : "null") + " " +
                                                         std::to_string(a) + " " + std::to_string(b) + " " +
                                                         std::to_string(c) + " " + std::to_string(d));
}
BENCHDESK_EXPORT int uddutSetTxContinuousModePosition(CudDutInterface*, int channel, const char* mode, int a) {
  return FakePhoneAnswer("uddutSetTxContinuousModePosition",
                         std::to_string(channel) + " " + (mode ? mode : "null") + " " + std::to_string(a));
}
