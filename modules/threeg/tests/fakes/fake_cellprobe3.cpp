// A 3GPP tester driver of the test tree: every entry point logs its call
// ("<name> <arguments>") and answers from the setting files beside the log:
// "result-<name>" its code, "throw-<name>" (any text) makes it throw. The
// type text comes from "tester-type" (default "AGE5515"). LACK_<name> leaves
// an entry point out; WITH_OLD_VECTOR_ERROR adds the older vector-error name.
#include <ctime>
#include <stdexcept>
#include <string>

#include "fake_lists.h"

using Callback = void (*)(const char*, const char*);

namespace {

// Stands in for a tester driver so that the clients can be tested without an instrument. An
// exported function fills its outputs from the settings, turns its arguments into text and ends in
// Answer, which logs the call and then throws or returns a code. Outputs are therefore already
// written when a call throws or returns an error. Settings are read anew at each call, and list
// settings are used up item by item, so the order of calls matters for them. Each open hands out
// the address of this one object, so two open testers share their behaviour.
int g_object;

// Logs first, so a call that throws is still counted. A throw setting wins over a result setting,
// and without either the code is 0.
int Answer(const char* name, const std::string& arguments = {}) {
  // Without arguments the line is the bare name, with no trailing space.
  FakeLog(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
  if (!FakeSetting((std::string("throw-") + name).c_str()).empty()) throw std::runtime_error("driver throws");
  return FakeInt((std::string("result-") + name).c_str(), 0);
}

// Tests compare log lines as text, so a change in how numbers are written here changes what they
// have to expect.
std::string N(double value) { return FakeNumber(value); }
std::string I(int value) { return std::to_string(value); }

int Open(const char* name, void** handle, Callback callback, const char* id, char* type) {
  *handle = &g_object;
  // The report comes while the open is still running, before the client has its return code.
  if (callback && !FakeSetting("report-at-open").empty()) callback("tester says hello", "cellprobe3 fake");
  const std::string text = FakeSetting("tester-type").empty() ? "AGE5515" : FakeSetting("tester-type");
  // The 21 includes the terminator, so at most 20 characters of the type arrive. The caller's
  // buffer must hold 21.
  if (type) std::snprintf(type, 21, "%s", text.c_str());  // the driver's room
  // A null id is logged like an empty one, as the name alone.
  return Answer(name, id ? id : "");
}

}  // namespace

#define FAKE(name) int ThreegppMobileTester_##name
// The open argument list lets one definition stand in for entries with different parameters. It
// reads none of them, so they are not logged and output pointers stay untouched.
#define PLAIN(name) \
  FAKE(name)(void*, ...) { return Answer(#name); }

extern "C" {

// Clients look entries up by name, so each needs C linkage and default visibility, even in a build
// that hides symbols.
__attribute__((visibility("default"))) FAKE(Initialize)(void** handle, Callback callback, const char* id, char* type) {
  return Open("Initialize", handle, callback, id, type);
}
#ifndef LACK_InitializeWithoutReset
__attribute__((visibility("default"))) FAKE(InitializeWithoutReset)(void** handle, Callback callback, const char* id,
                                                                    char* type) {
  return Open("InitializeWithoutReset", handle, callback, id, type);
}
#endif
// A valid handle logs plain "Exit", a null one "Exit null", so a test can tell the two apart.
__attribute__((visibility("default"))) FAKE(Exit)(void* handle) { return Answer("Exit", handle ? "" : "null"); }
// The callback is not kept. Only whether one was given reaches the log.
__attribute__((visibility("default"))) FAKE(RegisterErrorMessageCallback)(void*, Callback callback) {
  return Answer("RegisterErrorMessageCallback", callback ? "set" : "null");
}
__attribute__((visibility("default"))) FAKE(SetStateTracking)(void*, int on) { return Answer("SetStateTracking", I(on)); }
__attribute__((visibility("default"))) FAKE(EnableErrorAlertInUserThread)(void*, int on) {
  return Answer("EnableErrorAlertInUserThread", I(on));
}
__attribute__((visibility("default"))) FAKE(SetFrequencyReference)(void*, int source, double hz) {
  return Answer("SetFrequencyReference", I(source) + " " + N(hz));
}
__attribute__((visibility("default"))) FAKE(SetParameterInteger)(void*, int id, int value) {
  return Answer("SetParameterInteger", I(id) + " " + I(value));
}
__attribute__((visibility("default"))) FAKE(SetParameterDouble)(void*, int id, double value) {
  return Answer("SetParameterDouble", I(id) + " " + N(value));
}
__attribute__((visibility("default"))) FAKE(SetCalibrationFactor2)(void*, double hz, double value, int direction) {
  return Answer("SetCalibrationFactor2", N(hz) + " " + N(value) + " " + I(direction));
}
__attribute__((visibility("default"))) FAKE(InstrumentCalibration)(void*, struct tm* record, int force) {
  // "last-calibration": "YYYY MM DD HH" of the tester's last full calibration.
  const std::string when = FakeSetting("last-calibration");
  // These values stand for fields the setting does not give. A text of "2025 6" changes year and
  // month and leaves day 1 and hour 0.
  int year = 2026, month = 1, day = 1, hour = 0;
  if (!when.empty()) std::sscanf(when.c_str(), "%d %d %d %d", &year, &month, &day, &hour);
  // A null record is allowed, and the call is logged all the same.
  if (record) {
    *record = tm{};
    // struct tm counts years from 1900 and months from 0, so 2026 becomes 126 and January 0.
    record->tm_year = year - 1900;
    record->tm_mon = month - 1;
    record->tm_mday = day;
    record->tm_hour = hour;
  }
  return Answer("InstrumentCalibration", I(force));
}
__attribute__((visibility("default"))) FAKE(SetChannel)(void*, int downlink, int uplink) {
  return Answer("SetChannel", I(downlink) + " " + I(uplink));
}
__attribute__((visibility("default"))) FAKE(SetExpectedPowerLevel)(void*, double dBm) {
  return Answer("SetExpectedPowerLevel", N(dBm));
}
__attribute__((visibility("default"))) FAKE(SetInstrumentMode)(void*, int mode) { return Answer("SetInstrumentMode", I(mode)); }
__attribute__((visibility("default"))) FAKE(StartMeasurement)(void*, int what) { return Answer("StartMeasurement", I(what)); }
__attribute__((visibility("default"))) FAKE(WaitForMeasurementComplete)(void*, int what) {
  // "wait-ms": the measurement takes this long on the process clock.
  if (const int ms = FakeInt("wait-ms", 0); ms > 0) {
    // 1500 ms become 1 s and 500000000 ns. The remainder keeps the nanoseconds below one second,
    // which nanosleep requires.
    struct timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return Answer("WaitForMeasurementComplete", I(what));
}
// "integrity": a list of codes, one per reading (the last one repeats);
// readings are "power" (default -10).
static int Reading(const char* name, double* value, int* validity) {
  // The first code of the list is used up; the last one stays.
  int code = 0;
  // Without a list the code stays 0.
  if (const auto first = FakeTakeItem("integrity")) code = std::atoi(first->c_str());
  const std::string power = FakeSetting("power");
  if (value) *value = power.empty() ? -10.0 : std::strtod(power.c_str(), nullptr);
  if (validity) *validity = code;
  // The log line holds value and code, so a test can match a reading with what the client made of
  // it.
  return Answer(name, FakeNumber(value ? *value : 0) + " " + std::to_string(code));
}
__attribute__((visibility("default"))) FAKE(GetMeasuredFilterPower2)(void*, double* value, int* validity) {
  return Reading("GetMeasuredFilterPower2", value, validity);
}
__attribute__((visibility("default"))) FAKE(GetMeasuredBroadBandPower2)(void*, double* value, int* validity) {
  return Reading("GetMeasuredBroadBandPower2", value, validity);
}
__attribute__((visibility("default"))) FAKE(SetGeneratorFrequency)(void*, int generator, double hz) {
  return Answer("SetGeneratorFrequency", I(generator) + " " + N(hz));
}
__attribute__((visibility("default"))) FAKE(SetDownlinkPowerLevel)(void*, double dBm) {
  return Answer("SetDownlinkPowerLevel", N(dBm));
}
__attribute__((visibility("default"))) FAKE(SetDownlinkPowerLevel2)(void*, int state) {
  return Answer("SetDownlinkPowerLevel2", I(state));
}
__attribute__((visibility("default"))) FAKE(SetTrigger)(void*, int source, int slope, double a, double b) {
  return Answer("SetTrigger", I(source) + " " + I(slope) + " " + N(a) + " " + N(b));
}
__attribute__((visibility("default"))) FAKE(SetSlotPowerMeasurementConditions)(void*, int slots) {
  return Answer("SetSlotPowerMeasurementConditions", I(slots));
}
__attribute__((visibility("default"))) FAKE(SetDataPattern)(void*, int pattern) { return Answer("SetDataPattern", I(pattern)); }
// "pass-byte" the flag; margins 1.5 dB a band; "mask-integrity" the code.
__attribute__((visibility("default"))) FAKE(GetMeasuredSpectrumEmissionMask3)(void*, char* pass, double* margins,
                                                                              int count, int* validity) {
  // "mask-pass" (a list used up at each flag read) overrides "pass-byte";
  // "mask-shift" (used up at each margin read) moves the margins.
  // The margin read gives the flag of the read before it.
  static char lastFlag = 1;
  // Looked at without using an item up, to decide whether the list or "pass-byte" gives the flag.
  const std::string flags = FakeSetting("mask-pass");
  *pass = static_cast<char>(FakeInt("pass-byte", 1));
  // A read with margins repeats the flag of the last read without them and takes nothing from the
  // list. With 1 and 0 listed, the order flag, margins, flag, margins gives 1, 1, 0, 0.
  if (margins && !flags.empty()) *pass = lastFlag;
  // The flag is remembered in a static, so it outlives the single call and even the handle while
  // the library stays loaded.
  if (!margins && !flags.empty()) *pass = lastFlag = static_cast<char>(std::atoi(FakeTakeItem("mask-pass")->c_str()));
  double shift = 0;
  if (margins)
    if (const auto first = FakeTakeItem("mask-shift")) shift = std::strtod(first->c_str(), nullptr);
  // Each band lies 1 above the one before: three bands with a shift of 0.5 get 2.0, 3.0 and 4.0.
  for (int k = 0; margins && k < count; ++k) margins[k] = 1.5 + k + shift;
  if (validity) *validity = FakeInt("mask-integrity", 0);
  // A margin read logs the number of bands, a flag read the bare name.
  return Answer("GetMeasuredSpectrumEmissionMask3", margins ? std::to_string(count) : std::string());
}
#ifndef LACK_GetMeasuredVectorError2
// "evm" and "evm-integrity": the vector error reading.
__attribute__((visibility("default"))) FAKE(GetMeasuredVectorError2)(void*, double* evm, double*, double*, double*,
                                                                     int* validity) {
  // Only the first value and the validity are written. The three values between them keep what the
  // caller put there.
  if (evm) *evm = FakeSetting("evm").empty() ? 2.5 : std::strtod(FakeSetting("evm").c_str(), nullptr);
  if (validity) *validity = FakeInt("evm-integrity", 0);
  return Answer("GetMeasuredVectorError2");
}
#endif
#ifdef WITH_OLD_VECTOR_ERROR
// Writes no output at all, so a test sees only from the log and the code that this name was
// called.
__attribute__((visibility("default"))) FAKE(GetMeasuredErrorVector2)(void*, double*, double*, double*, double*, int*) {
  return Answer("GetMeasuredErrorVector2");
}
#endif

// "firmware-used" and "firmware-recommended" are the texts, written whole
// (the driver's room is the caller's), "firmware-verdict" the verdict.
__attribute__((visibility("default"))) FAKE(VerifyFirmwareVersion)(void*, int* verdict, char* used, char* recommended) {
  *verdict = FakeInt("firmware-verdict", 0);
  const std::string have = FakeSetting("firmware-used"), want = FakeSetting("firmware-recommended");
  // Each buffer must hold 256 characters including the terminator. None of the three pointers may
  // be null.
  std::snprintf(used, 256, "%s", have.c_str());
  std::snprintf(recommended, 256, "%s", want.c_str());
  return Answer("VerifyFirmwareVersion");
}

// Adds the export to PLAIN for entries of which only the call itself matters.
#define DEFAULT_PLAIN(name) __attribute__((visibility("default"))) PLAIN(name)
// A client that reads outputs from one of these gets back its own initial values. An entry whose
// arguments or results matter to a test needs a function of its own, like those above.
DEFAULT_PLAIN(Reset)
DEFAULT_PLAIN(ClearCalibrationFactorTable)
DEFAULT_PLAIN(GetIdentification) DEFAULT_PLAIN(ShowWindow)
DEFAULT_PLAIN(GetInstrumentPropertyDynamicRange)
DEFAULT_PLAIN(GetMeasuredOccupiedBandwidth2)
DEFAULT_PLAIN(GetMeasuredSlotFrequencyError2)
DEFAULT_PLAIN(MarkerFrequency2)
DEFAULT_PLAIN(SetDeltaFrequencyMarker)
DEFAULT_PLAIN(SetFrequencyMarker)
DEFAULT_PLAIN(SetInternationalMobileSubscriberIdentity)
DEFAULT_PLAIN(SetModulationMeasurementConditions) DEFAULT_PLAIN(SetNetworkParameters)
DEFAULT_PLAIN(SetReceiverMeasurementConditions)
DEFAULT_PLAIN(SetSignallingSecurity)
DEFAULT_PLAIN(SetSpectrumEmissionMaskLimits)
DEFAULT_PLAIN(ConnectionStatus)
DEFAULT_PLAIN(ReleaseConnection) DEFAULT_PLAIN(SetupConnection)

}  // extern "C"
