// A jig library of the test tree: every entry point logs its call and
// succeeds. LACK_<name> leaves an entry point out; INIT_RESULT is what the
// initialise entry points return.
#include "fake_log.h"
#include "rigmate.h"

#ifndef INIT_RESULT
#define INIT_RESULT 0
#endif

namespace {
int g_handles;

int Init(const char* family, RigHandle* handle, const char* name, char* description, int size) {
  FakeLog(std::string(family) + "Initialize " + name + " " + std::to_string(size));
  if (INIT_RESULT != 0) return INIT_RESULT;
  if (int result = FakeInt("rig-init-result", 0)) return result;
  *handle = reinterpret_cast<RigHandle>(&g_handles) + (++g_handles);
  if (description && size > 0) description[0] = '\0';
  return 0;
}
}  // namespace

extern "C" {
int udControllerInitialize(RigHandle* handle, const char* name, char* description, int size, ErrorMessageCallback) {
  return Init("udController", handle, name, description, size);
}
int udControllerCleanup(RigHandle) { FakeLog("udControllerCleanup"); return 0; }
int udControllerReset(RigHandle) { return 0; }
int udControllerSetString(RigHandle, const char* name, const char* value) {
  FakeLog(std::string("udControllerSetString ") + name + " " + value);
  return FakeInt("line-result", 0);
}
int udControllerSetDouble(RigHandle, const char* name, double value) {
  FakeLog(std::string("udControllerSetDouble ") + name + " " + FakeNumber(value));
  return 0;
}
int udControllerGetDouble(RigHandle, const char*, double*) { return 0; }
#ifndef LACK_udFixtureInitialize
int udFixtureInitialize(RigHandle* handle, const char* name, char* description, int size, ErrorMessageCallback) {
  return Init("udFixture", handle, name, description, size);
}
#endif
int udFixtureCleanup(RigHandle) { FakeLog("udFixtureCleanup"); return 0; }
int udFixtureReset(RigHandle) { return 0; }
int udFixtureSetString(RigHandle, const char*, const char*) { return 0; }
int udFixtureGetString(RigHandle, const char*, char*, int) { return 0; }
int udFixtureGetDouble(RigHandle, const char*, double* value) { *value = 21.5; return 0; }
int udFixtureCheck(RigHandle) { return 0; }
int udSwitchInitialize(RigHandle* handle, const char* name, char* description, int size, ErrorMessageCallback) {
  return Init("udSwitch", handle, name, description, size);
}
int udSwitchCleanup(RigHandle) { FakeLog("udSwitchCleanup"); return 0; }
int udSwitchReset(RigHandle) { return 0; }
#ifndef LACK_udSwitchConnect
int udSwitchConnect(RigHandle, const char* first, const char* second) {
  FakeLog(std::string("udSwitchConnect ") + first + " " + second);
  return 0;
}
#endif
int udSwitchDisconnect(RigHandle, const char* first, const char* second) {
  FakeLog(std::string("udSwitchDisconnect ") + first + " " + second);
  return 0;
}
}
