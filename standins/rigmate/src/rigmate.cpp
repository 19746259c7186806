// The jig library over fixture endpoints (fixture_wire.h).
#include "rigmate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "benchplat/prompts.h"
#include "benchplat/version.h"
#include "fixture_wire.h"
#include "standin/line_endpoint.h"

BENCHDESK_LIBRARY_VERSION("rigmate", 1, 0, 0, 0)

namespace {

constexpr int kDefaultTimeoutMs = 2000;
constexpr size_t kMaxWord = 255;

enum class Family { Controller, Fixture, Switch };

const char* FamilyName(Family family) {
  switch (family) {
    case Family::Controller: return "controller";
    case Family::Fixture: return "fixture";
    case Family::Switch: return "switch";
  }
  return "";
}

struct Rig {
  Family family;
  std::string name;
  ErrorMessageCallback callback;
  std::mutex lock;  // one request at a time on the connection
  standin::LineEndpoint endpoint;
};

std::mutex g_lock;
std::set<Rig*>& Handles() {
  static std::set<Rig*> handles;
  return handles;
}

int TimeoutMs() {
  const char* text = std::getenv("BENCHDESK_FIXTURE_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return kDefaultTimeoutMs;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0 && value <= 600000) ? static_cast<int>(value) : kDefaultTimeoutMs;
}

void Report(ErrorMessageCallback callback, const std::string& name, const std::string& text) {
  if (callback == nullptr) return;
  const std::string caption = "rigmate " + name;
  if (reinterpret_cast<intptr_t>(callback) == BUS_ERROR_MODE_MESSAGE_BOX) {
    plat::MessageBox(text, caption, plat::kMbIconError | plat::kMbTopmost | plat::kMbTaskModal);
    return;
  }
  callback(text.c_str(), caption.c_str());
}

// A name or value that fits one field of a request line.
bool Word(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  const size_t length = strnlen(text, kMaxWord + 1);
  if (length > kMaxWord) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

Rig* Find(RigHandle handle) {
  Rig* rig = reinterpret_cast<Rig*>(handle);
  std::lock_guard<std::mutex> guard(g_lock);
  return Handles().count(rig) ? rig : nullptr;
}

int Fail(Rig& rig, int code, const std::string& text) {
  Report(rig.callback, rig.name, text);
  return code;
}

// One request; the answer's payload (after "OK ") into `payload`.
int Exchange(Rig& rig, const std::string& request, const char* operation, std::string* payload = nullptr) {
  std::lock_guard<std::mutex> guard(rig.lock);
  std::string answer;
  using R = standin::LineEndpoint::Result;
  const R result = rig.endpoint.Exchange(request, answer, TimeoutMs());
  const std::string where = std::string(" in ") + operation + ".";
  switch (result) {
    case R::Ok: break;
    case R::Timeout: return Fail(rig, RIGMATE_TIMEOUT, "The fixture " + rig.name + " did not answer in time" + where);
    case R::Garbled: return Fail(rig, RIGMATE_GARBLED, "Garbled answer from the fixture " + rig.name + where);
    default: return Fail(rig, RIGMATE_NOBODY, "The connection to the fixture " + rig.name + " is lost" + where);
  }
  if (answer == "OK" || answer.rfind("OK ", 0) == 0) {
    if (payload) *payload = answer.size() > 3 ? answer.substr(3) : std::string();
    return RIGMATE_OK;
  }
  if (answer.rfind("ERR ", 0) == 0) {
    char* end = nullptr;
    const long code = std::strtol(answer.c_str() + 4, &end, 10);
    if (end != answer.c_str() + 4 && code > 0 && code < 1000 && (*end == ' ' || *end == '\0')) {
      const std::string text = *end == ' ' ? std::string(end + 1) : std::string("refused");
      return Fail(rig, static_cast<int>(code), text + where);
    }
  }
  return Fail(rig, RIGMATE_GARBLED, "Garbled answer from the fixture " + rig.name + where);
}

int Initialize(Family family, RigHandle* handle, const char* name, char* description, int size,
               ErrorMessageCallback callback) {
  if (handle == nullptr) return RIGMATE_BAD_ARGUMENT;
  *handle = 0;
  const std::string shown = name ? std::string(name, strnlen(name, kMaxWord)) : std::string("(null)");
  if (name == nullptr || !Word(name)) {
    Report(callback, shown, "The fixture name " + shown + " is not valid.");
    return RIGMATE_BAD_ARGUMENT;
  }
  auto rig = std::make_unique<Rig>();
  rig->family = family;
  rig->name = name;
  rig->callback = callback;
  using R = standin::LineEndpoint::Result;
  switch (rig->endpoint.Connect(fixturewire::Folder(), name)) {
    case R::Ok: break;
    case R::BadName:
      Report(callback, shown, "The fixture name " + shown + " is not valid.");
      return RIGMATE_BAD_ARGUMENT;
    case R::Refused:
      Report(callback, shown, "The fixture " + shown + " is not served by this user; refused.");
      return RIGMATE_NOBODY;
    default:
      Report(callback, shown, "Nobody answers at the fixture " + shown + ".");
      return RIGMATE_NOBODY;
  }
  std::string text;
  if (int result = Exchange(*rig, std::string("HELLO ") + FamilyName(family), "Initialize", &text); result != 0)
    return result;
  if (description && size > 0) {
    const size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(description, text.data(), count);
    description[count] = '\0';
  }
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Handles().insert(rig.get());
  }
  *handle = reinterpret_cast<RigHandle>(rig.release());
  return RIGMATE_OK;
}

int Cleanup(Family family, RigHandle handle) {
  Rig* rig = reinterpret_cast<Rig*>(handle);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Handles().count(rig) || rig->family != family) return RIGMATE_BAD_ARGUMENT;
    Handles().erase(rig);
  }
  delete rig;
  return RIGMATE_OK;
}

// A request of one or two words after the verb.
int Request(Family family, RigHandle handle, const char* verb, const char* operation, const char* first,
            const char* second = nullptr, std::string* payload = nullptr) {
  Rig* rig = Find(handle);
  if (rig == nullptr || rig->family != family) return RIGMATE_BAD_ARGUMENT;
  if (!Word(first) || (second != nullptr && !Word(second)))
    return Fail(*rig, RIGMATE_BAD_ARGUMENT, std::string("Invalid name or value in ") + operation + ".");
  std::string line = std::string(verb) + " " + first;
  if (second) line += std::string(" ") + second;
  return Exchange(*rig, line, operation, payload);
}

int Reset(Family family, RigHandle handle, const char* operation) {
  Rig* rig = Find(handle);
  if (rig == nullptr || rig->family != family) return RIGMATE_BAD_ARGUMENT;
  return Exchange(*rig, std::string("RESET ") + FamilyName(family), operation);
}

int GetDouble(Family family, RigHandle handle, const char* name, double* value, const char* operation) {
  if (value == nullptr) return RIGMATE_BAD_ARGUMENT;
  std::string payload;
  const int result = Request(family, handle, "GETD", operation, name, nullptr, &payload);
  if (result != 0) return result;
  char* end = nullptr;
  const double parsed = std::strtod(payload.c_str(), &end);
  Rig* rig = Find(handle);
  if (payload.empty() || *end != '\0' || !std::isfinite(parsed))
    return rig ? Fail(*rig, RIGMATE_GARBLED, std::string("Garbled value from the fixture in ") + operation + ".")
               : RIGMATE_GARBLED;
  *value = parsed;
  return RIGMATE_OK;
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

extern "C" {

int udControllerInitialize(RigHandle* handle, const char* name, char* description, int size,
                           ErrorMessageCallback callback) {
  return Initialize(Family::Controller, handle, name, description, size, callback);
}
int udControllerCleanup(RigHandle handle) { return Cleanup(Family::Controller, handle); }
int udControllerReset(RigHandle handle) { return Reset(Family::Controller, handle, "udControllerReset"); }
int udControllerSetString(RigHandle handle, const char* name, const char* value) {
  return Request(Family::Controller, handle, "SET", "udControllerSetString", name, value ? value : "");
}
int udControllerSetDouble(RigHandle handle, const char* name, double value) {
  if (!std::isfinite(value)) {
    Rig* rig = Find(handle);
    return rig ? Fail(*rig, RIGMATE_BAD_ARGUMENT, "Invalid value in udControllerSetDouble.") : RIGMATE_BAD_ARGUMENT;
  }
  const std::string number = Number(value);
  return Request(Family::Controller, handle, "SETD", "udControllerSetDouble", name, number.c_str());
}
int udControllerGetDouble(RigHandle handle, const char* name, double* value) {
  return GetDouble(Family::Controller, handle, name, value, "udControllerGetDouble");
}

int udFixtureInitialize(RigHandle* handle, const char* name, char* description, int size,
                        ErrorMessageCallback callback) {
  return Initialize(Family::Fixture, handle, name, description, size, callback);
}
int udFixtureCleanup(RigHandle handle) { return Cleanup(Family::Fixture, handle); }
int udFixtureReset(RigHandle handle) { return Reset(Family::Fixture, handle, "udFixtureReset"); }
int udFixtureSetString(RigHandle handle, const char* name, const char* value) {
  return Request(Family::Fixture, handle, "SET", "udFixtureSetString", name, value ? value : "");
}
int udFixtureGetString(RigHandle handle, const char* name, char* value, int size) {
  if (value == nullptr || size <= 0) return RIGMATE_BAD_ARGUMENT;
  std::string payload;
  const int result = Request(Family::Fixture, handle, "GETS", "udFixtureGetString", name, nullptr, &payload);
  if (result != 0) return result;
  const size_t count = std::min(payload.size(), static_cast<size_t>(size) - 1);
  std::memcpy(value, payload.data(), count);
  value[count] = '\0';
  return RIGMATE_OK;
}
int udFixtureGetDouble(RigHandle handle, const char* name, double* value) {
  return GetDouble(Family::Fixture, handle, name, value, "udFixtureGetDouble");
}
int udFixtureCheck(RigHandle handle) {
  Rig* rig = Find(handle);
  if (rig == nullptr || rig->family != Family::Fixture) return RIGMATE_BAD_ARGUMENT;
  return Exchange(*rig, "CHECK", "udFixtureCheck");
}

int udSwitchInitialize(RigHandle* handle, const char* name, char* description, int size,
                       ErrorMessageCallback callback) {
  return Initialize(Family::Switch, handle, name, description, size, callback);
}
int udSwitchCleanup(RigHandle handle) { return Cleanup(Family::Switch, handle); }
int udSwitchReset(RigHandle handle) { return Reset(Family::Switch, handle, "udSwitchReset"); }
int udSwitchConnect(RigHandle handle, const char* first, const char* second) {
  return Request(Family::Switch, handle, "CONNECT", "udSwitchConnect", first, second ? second : "");
}
int udSwitchDisconnect(RigHandle handle, const char* first, const char* second) {
  return Request(Family::Switch, handle, "DISCONNECT", "udSwitchDisconnect", first, second ? second : "");
}

}  // extern "C"
