// A stand-in for the common test module (see fake_module.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "fake_module.h"
#include "sharedsteps.h"

namespace {

struct Script {
  int calls = 0;
  int failuresLeft = 0;
  int code = 0;
};

std::mutex g_mutex;
std::map<std::pair<std::string, int>, Script> g_scripts;

bool IsCallback(intptr_t value) { return value != 0 && value != kUtmCallbackMessageBox && value != kUtmCallbackNone; }

void Log(SystemParams* params, const std::string& line) {
  if (IsCallback(UtmCallbackValue(params->LogCallback))) params->LogCallback(line.c_str());
}

// The frame of every export: the records are checked, the call is counted
// and logged, and a scripted failure is reported like a module reports one.
int Enter(const char* name, void* indata, void* outdata, SystemParams* params) {
  if (indata == nullptr || outdata == nullptr || params == nullptr) return kUtmInvalidArgument;
  const int dut = *static_cast<const int*>(indata);
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Script& script = g_scripts[{name, dut}];
    ++script.calls;
    if (script.failuresLeft > 0) {
      --script.failuresLeft;
      code = script.code;
    }
  }
  Log(params, std::string("*** ") + name + ":fakesharedsteps ***");
  if (dut < 1 || dut > 8) code = kUtmInvalidArgument;
  if (code != 0) {
    std::snprintf(params->ErrorText, sizeof params->ErrorText, "%s\nscripted failure of DUT%d", name, dut);
    if (IsCallback(UtmCallbackValue(params->ErrorCallback))) {
      params->ErrorCallback(kUtmErrorCoded, code, name, params->ErrorText);
    }
  }
  return code;
}

void Answer(void* outdata, const std::string& text) {
  auto* out = static_cast<sharedsteps::AnswerOutdata*>(outdata);
  std::snprintf(out->Text, sizeof out->Text, "%s", text.c_str());
}

}  // namespace

extern "C" {

void fakeReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scripts.clear();
}

void fakeFailNext(const char* exportName, int dutNo, int count, int code) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Script& script = g_scripts[{exportName, dutNo}];
  script.failuresLeft = count;
  script.code = code;
}

int fakeCalls(const char* exportName, int dutNo) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto found = g_scripts.find({exportName, dutNo});
  return found == g_scripts.end() ? 0 : found->second.calls;
}

int utmSetup(void* in, void* out, SystemParams* params) { return Enter("utmSetup", in, out, params); }
int utmCleanup(void* in, void* out, SystemParams* params) { return Enter("utmCleanup", in, out, params); }

int utmStartDutCtsOn(void* in, void* out, SystemParams* params) {
  const int code = Enter("utmStartDutCtsOn", in, out, params);
  if (code == 0) static_cast<sharedsteps::StartDutOutdata*>(out)->StartTime = kFakeStartTimeMs;
  return code;
}

int utmShutdownAndPowerOffDut(void* in, void* out, SystemParams* params) {
  return Enter("utmShutdownAndPowerOffDut", in, out, params);
}
int utmChangeTimeouts(void* in, void* out, SystemParams* params) { return Enter("utmChangeTimeouts", in, out, params); }
int utmSendItpCommand(void* in, void* out, SystemParams* params) { return Enter("utmSendItpCommand", in, out, params); }

int utmSendReceiveItpCommand(void* in, void* out, SystemParams* params) {
  const int code = Enter("utmSendReceiveItpCommand", in, out, params);
  if (code == 0) {
    const char* command = static_cast<sharedsteps::ItpCommandIndata*>(in)->Command;
    Answer(out, std::string("\r\n") + (command != nullptr ? command : "") + ": 1, OK\r\n");
  }
  return code;
}

int utmMeasureCurrent(void* in, void* out, SystemParams* params) {
  const int code = Enter("utmMeasureCurrent", in, out, params);
  if (code == 0) static_cast<sharedsteps::MeasureCurrentOutdata*>(out)->Current = 0.05;
  return code;
}

int utmSetComSettings(void* in, void* out, SystemParams* params) { return Enter("utmSetComSettings", in, out, params); }
int utmSetTimeout(void* in, void* out, SystemParams* params) { return Enter("utmSetTimeout", in, out, params); }
int utmSetVbat(void* in, void* out, SystemParams* params) { return Enter("utmSetVbat", in, out, params); }
int utmSetVbatCurrentLimit(void* in, void* out, SystemParams* params) {
  return Enter("utmSetVbatCurrentLimit", in, out, params);
}

int utmSendReceiveDutRaw(void* in, void* out, SystemParams* params) {
  const int code = Enter("utmSendReceiveDutRaw", in, out, params);
  if (code == 0) Answer(out, "OK");
  return code;
}

int utmSendDutRaw(void* in, void* out, SystemParams* params) { return Enter("utmSendDutRaw", in, out, params); }

int utmReceiveDutRaw(void* in, void* out, SystemParams* params) {
  const int code = Enter("utmReceiveDutRaw", in, out, params);
  if (code == 0) Answer(out, "");
  return code;
}

int utmClearDevice(void* in, void* out, SystemParams* params) { return Enter("utmClearDevice", in, out, params); }

}  // extern "C"
