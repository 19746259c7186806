#include "moduleframe/jig_wrappers.h"

#include <type_traits>

namespace moduleframe {

namespace {

constexpr BinderRules kRules{
    .defaultFile = nullptr,
    .noFileText = "Unable to load file %s.",
    .noFileCode = JigWrapper::kNoObjectCode,
    .unloadableCode = JigWrapper::kNoObjectCode,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = JigWrapper::kNoObjectCode,
};

const char* const kControllerNames[] = {"udControllerInitialize", "udControllerCleanup",   "udControllerReset",
                                        "udControllerSetString",  "udControllerSetDouble", "udControllerGetDouble"};
const char* const kFixtureNames[] = {"udFixtureInitialize", "udFixtureCleanup",   "udFixtureReset", "udFixtureSetString",
                                     "udFixtureGetString",  "udFixtureGetDouble", "udFixtureCheck"};
const char* const kSwitchNames[] = {"udSwitchInitialize", "udSwitchCleanup", "udSwitchReset", "udSwitchConnect",
                                    "udSwitchDisconnect"};

// The initialise and cleanup entry points have one type in every family.
using InitializeFn = decltype(&::udControllerInitialize);
using CleanupFn = decltype(&::udControllerCleanup);
static_assert(std::is_same_v<InitializeFn, decltype(&::udFixtureInitialize)> &&
              std::is_same_v<InitializeFn, decltype(&::udSwitchInitialize)>);
static_assert(std::is_same_v<CleanupFn, decltype(&::udFixtureCleanup)> &&
              std::is_same_v<CleanupFn, decltype(&::udSwitchCleanup)>);

}  // namespace

JigWrapper::JigWrapper(ErrorMessageCallback callback, const Family& family)
    : binder_(callback, kRules, family.names, family.count), family_(family) {}

JigWrapper::~JigWrapper() { Release(); }

int JigWrapper::Initialize(const char* instrumentName, std::string* description, const char* fileName) {
  const std::string name = family_.className;
  if (handle_ != 0) {
    binder_.Report("%s", (name + " can only be Initialized once").c_str());
    return kNoObjectCode;
  }
  if (int result = binder_.Load(fileName); result != 0) {
    Release();
    return result;
  }
  binder_.Bind();
  auto initialize = binder_.Entry<InitializeFn>(0);
  if (initialize == nullptr) {
    binder_.Report("%s", ("Unable to initialize " + name + ", the functionpointer is missing.").c_str());
    Release();
    return kNoObjectCode;
  }
  char buffer[1024] = {};
  const int result = initialize(&handle_, instrumentName, buffer, sizeof buffer, binder_.Callback());
  if (result != 0) {
    Release();
    return result;
  }
  if (description) *description = buffer;
  return 0;
}

void JigWrapper::Release() {
  auto cleanup = binder_.Entry<CleanupFn>(1);
  if (handle_ != 0 && cleanup) cleanup(handle_);
  handle_ = 0;
  binder_.ClearEntries();
  binder_.FreeLibrary();
  binder_.ForgetFileName();
}

imController::imController(ErrorMessageCallback callback)
    : JigWrapper(callback, {"imController", kControllerNames, kSlotCount}) {}

int imController::SetString(const char* name, const char* value) {
  return binder_.Forward<decltype(&::udControllerSetString)>(kSetString, "ControllerSetString", handle_, name, value);
}
int imController::SetDouble(const char* name, double value) {
  return binder_.Forward<decltype(&::udControllerSetDouble)>(kSetDouble, "ControllerSetDouble", handle_, name, value);
}

imFixture::imFixture(ErrorMessageCallback callback)
    : JigWrapper(callback, {"imFixture", kFixtureNames, kSlotCount}) {}

int imFixture::GetDouble(const char* name, double* value) {
  return binder_.Forward<decltype(&::udFixtureGetDouble)>(kGetDouble, "FixtureGetDouble", handle_, name, value);
}

imSwitch::imSwitch(ErrorMessageCallback callback) : JigWrapper(callback, {"imSwitch", kSwitchNames, kSlotCount}) {}

int imSwitch::Connect(const char* first, const char* second) {
  return binder_.Forward<decltype(&::udSwitchConnect)>(kConnect, "SwitchConnect", handle_, first, second);
}
int imSwitch::Disconnect(const char* first, const char* second) {
  return binder_.Forward<decltype(&::udSwitchDisconnect)>(kDisconnect, "SwitchDisconnect", handle_, first, second);
}

}  // namespace moduleframe
