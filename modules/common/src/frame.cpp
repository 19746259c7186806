// The frame of a test module: store, reporters, version, entry and exit.
#include "moduleframe/frame.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "benchplat/eventlog.h"
#include "benchplat/prompts.h"
#include "benchplat/threads.h"
#include "benchplat/version.h"
#include "dutskeleton/thread_error_store.h"

namespace moduleframe {

namespace {

constexpr uint32_t kBoxStyle = plat::kMbTopmost | plat::kMbTaskModal;
constexpr uint32_t kErrorBoxStyle = kBoxStyle | plat::kMbIconError;

// The store itself is the one the phone-side libraries keep (one map
// implementation on both sides of the maps a module hands on); the policy
// decides whether it starts with maps of its own or with none.
void ApplyPolicy() {
  static const bool applied = [] {
    if (ModulePolicy().mapsInstalledFromOutside) dutskeleton::InstallThreadErrorMaps(nullptr, nullptr);
    return true;
  }();
  (void)applied;
}

MessageMap g_ownMessages;
FunctionMap g_ownFunctions;

std::atomic<bool> g_versionReadFails{false};
std::atomic<bool> g_versionKeyMissing{false};

// The version kept by a policy that reads it once.
std::mutex g_versionLock;
std::string g_versionCache = "NONE";
bool g_versionRead = false;

// The frame's own texts in the module's spelling.
const char* Occurred() { return ModulePolicy().occurredSpelling ? "occurred" : "occured"; }
std::string Spelt(const char* before, const char* after) { return std::string(before) + Occurred() + after; }

// printf rules into an area of `Size` characters (cut to Size - 1).
template <size_t Size>
std::string FormatCut(const char* format, va_list args) {
  char text[Size] = {};
  if (format) std::vsnprintf(text, sizeof text, format, args);
  return text;
}

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, kReportSize - 1));
}

}  // namespace

void StoreThreadError(const char* message, const char* function) {
  ApplyPolicy();
  dutskeleton::StoreThreadError(message, function);
}

void StoreThreadErrorForTester(const char* message, const char* function) { StoreThreadError(message, function); }

int StoreThreadErrorCode(const char* message, const char* function, int code) {
  StoreThreadError(message, function);
  return code;
}

int StoreThreadErrorFormat(int code, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatCut<dutskeleton::kStoreFormatRoom>(format, args);
  va_end(args);
  StoreThreadError(text.c_str(), function);
  return code;
}

void TakeThreadError(char* message, int messageSize, char* function, int functionSize) {
  ApplyPolicy();
  dutskeleton::TakeThreadError(message, messageSize > 0 ? static_cast<size_t>(messageSize) : 0, function,
                               functionSize > 0 ? static_cast<size_t>(functionSize) : 0);
}

void GetThreadErrorText(char* out, int capacity) {
  if (ModulePolicy().messageFirst) {
    // Whatever is longer than the area is cut anyway: areas of its size keep
    // every character that can show.
    const int room = capacity > 0 ? capacity : 1;
    std::string message(static_cast<size_t>(room), '\0'), function(static_cast<size_t>(room), '\0');
    TakeThreadError(message.data(), room, function.data(), room);
    if (out == nullptr || capacity <= 0) return;
    std::string joined = std::string(message.c_str()) + "\n" + function.c_str();
    joined.resize(std::min(joined.size(), static_cast<size_t>(capacity - 1)));
    std::memcpy(out, joined.data(), joined.size());
    out[joined.size()] = '\0';
    return;
  }
  char message[kTakeMessageSize] = {};
  char function[kTakeFunctionSize] = {};
  TakeThreadError(message, sizeof message, function, sizeof function);
  if (out == nullptr) return;
  const size_t functionLength = std::strlen(function);
  const size_t messageLength = std::strlen(message);
  if (static_cast<long>(functionLength + messageLength + 1) >= capacity) return;
  std::memcpy(out, function, functionLength);
  out[functionLength] = '\n';
  std::memcpy(out + functionLength + 1, message, messageLength);
  out[functionLength + 1 + messageLength] = '\0';
}

void InstallThreadErrorMaps(MessageMap* messages, FunctionMap* functions) {
  ApplyPolicy();
  dutskeleton::InstallThreadErrorMaps(messages, functions);
}

MessageMap& OwnMessageMap() { return g_ownMessages; }
FunctionMap& OwnFunctionMap() { return g_ownFunctions; }

void ErrorMessage(UtmErrorCallback callback, int type, int code, const char* title, std::string_view message) {
  if (callback == nullptr) return;
  const std::string text = Cut(message);
  const std::string caption = title ? title : "";
  const intptr_t value = UtmCallbackValue(callback);
  if (value == kUtmCallbackMessageBox) {
    plat::MessageBox(text, caption, kErrorBoxStyle);
  } else if (value != kUtmCallbackNone) {
    try {
      callback(type, code, caption.c_str(), text.c_str());
    } catch (...) {
      plat::MessageBox(Spelt("An exception ", " while trying to format error message!"), "Exception in ErrorMessage",
                       kErrorBoxStyle);
      plat::MessageBox(text, caption, kErrorBoxStyle);
      return;
    }
  }
  // The entry's insertion strings are an empty text, the title and the
  // message; the log keeps the last two.
  plat::ReportEvent(ModulePolicy().moduleName, plat::EventType::Error, static_cast<uint32_t>(code),
                    caption + "\n" + text);
}

void Message(UtmLogCallback callback, std::string_view line) {
  if (callback == nullptr) return;
  const std::string refused = Spelt("An unhandled exception ", " when attempting to create/send log message.");
  if (ModulePolicy().refuseLongLogLines && line.size() > kReportSize - 1) {
    plat::MessageBox(refused, "Unhandled exception in Message", kBoxStyle);
    return;
  }
  try {
    const std::string text = Cut(line);
    if (UtmCallbackValue(callback) == kUtmCallbackMessageBox)
      plat::MessageBox(text, ModulePolicy().moduleName, kErrorBoxStyle);
    else
      callback(text.c_str());
  } catch (...) {
    plat::MessageBox(refused, "Unhandled exception in Message", kBoxStyle);
  }
}

void MessageFormat(UtmLogCallback callback, const char* format, ...) {
  if (callback == nullptr) return;
  va_list args;
  va_start(args, format);
  if (ModulePolicy().refuseLongLogLines) {
    // Formatted whole, so that an over-long line is refused, not cut.
    va_list again;
    va_copy(again, args);
    const int length = format ? std::vsnprintf(nullptr, 0, format, again) : 0;
    va_end(again);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    if (format) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.pop_back();
    Message(callback, text);
    return;
  }
  const std::string text = FormatCut<kReportSize>(format, args);
  va_end(args);
  Message(callback, text);
}

const char* const ModuleVersionInfo::kKeys[12] = {
    "CompanyName", "FileDescription", "FileVersion",     "InternalName", "LegalCopyRight", "OriginalFileName",
    "ProductName", "ProductVersion",  "Comments",        "LegalTrademarks", "PrivateBuild", "SpecialBuild"};

int ModuleVersionInfo::Load(const char* fileName) {
  Clear();
  if (g_versionReadFails.load()) return 0;
  productVersion_ = g_versionKeyMissing.load() ? std::string() : LibraryVersion().Text();
  fileName_ = fileName ? fileName : "";
  loaded_ = true;
  return 1;
}

std::string ModuleVersionInfo::GetString(int index) const {
  if (!loaded_ || index < 0 || index > 11) return {};
  return index == kProductVersion ? productVersion_ : std::string();
}

void ModuleVersionInfo::Clear() {
  fileName_.clear();
  productVersion_.clear();
  loaded_ = false;
}

void SetVersionReadFailsForTests(bool fails) { g_versionReadFails.store(fails); }
void SetVersionKeyMissingForTests(bool missing) { g_versionKeyMissing.store(missing); }

int EnterUTMFunction(void* indata, void* outdata, SystemParams* params, const char* exportName) {
  if (indata == nullptr) return StoreThreadErrorCode("Indata is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  if (outdata == nullptr) return StoreThreadErrorCode("Outdata is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  if (params == nullptr)
    return StoreThreadErrorCode("SystemParams is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  const char* module = ModulePolicy().moduleName;
  std::string shown;
  if (ModulePolicy().versionCached) {
    std::lock_guard<std::mutex> guard(g_versionLock);
    if (!g_versionRead) {
      ModuleVersionInfo version;
      if (version.Load(module)) {
        g_versionCache = version.GetString(ModuleVersionInfo::kProductVersion);
        g_versionRead = true;
      }
    }
    shown = g_versionCache;
  } else {
    ModuleVersionInfo version;
    version.Load(module);
    shown = version.GetString(ModuleVersionInfo::kProductVersion);
  }
  const std::string banner = std::string("*** ") + (exportName ? exportName : "") + ":" + module + " " + shown + " ***";
  Message(params->LogCallback, banner);
  return kUtmOk;
}

int ReportUTMFunctionError(SystemParams* params, int code, const char* exportName) {
  if (code != 0) {
    if (params) {
      GetThreadErrorText(params->ErrorText, kUtmErrorTextSize);
      ErrorMessage(params->ErrorCallback, kUtmErrorCoded, code, exportName, params->ErrorText);
    }
    return code;
  }
  if (params) {
    StoreThreadError(Spelt("An unexpected error has ", ". ").c_str(), exportName);
    GetThreadErrorText(params->ErrorText, kUtmErrorTextSize);
    ErrorMessage(params->ErrorCallback, kUtmErrorUnexpected, kUtmUnexpected, exportName, params->ErrorText);
  }
  return kUtmUnexpected;
}

void Fail(const char* message, const char* function, int code) {
  StoreThreadError(message, function);
  throw UtmFailure{code};
}

int NotBuilt(void* indata, void* outdata, SystemParams* params, const char* exportName) {
  return RunExport(indata, outdata, params, exportName, [&](Status&) {
    const std::string text = std::string(exportName) + " is not built in this version.";
    Fail(text.c_str(), exportName, ModulePolicy().notBuiltCode);
  });
}

int InstallingSetup() {
  InstallThreadErrorMaps(&OwnMessageMap(), &OwnFunctionMap());
  return kUtmOk;
}

}  // namespace moduleframe
