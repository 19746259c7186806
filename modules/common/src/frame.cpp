// The frame of a test module: store, reporters, version, entry and exit.
#include "moduleframe/frame.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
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
      plat::MessageBox("An exception occured while trying to format error message!", "Exception in ErrorMessage",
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
  try {
    const std::string text = Cut(line);
    if (UtmCallbackValue(callback) == kUtmCallbackMessageBox)
      plat::MessageBox(text, ModulePolicy().moduleName, kErrorBoxStyle);
    else
      callback(text.c_str());
  } catch (...) {
    plat::MessageBox("An unhandled exception occured when attempting to create/send log message.",
                     "Unhandled exception in Message", kBoxStyle);
  }
}

void MessageFormat(UtmLogCallback callback, const char* format, ...) {
  if (callback == nullptr) return;
  va_list args;
  va_start(args, format);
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
  productVersion_ = LibraryVersion().Text();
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

int EnterUTMFunction(void* indata, void* outdata, SystemParams* params, const char* exportName) {
  if (indata == nullptr) return StoreThreadErrorCode("Indata is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  if (outdata == nullptr) return StoreThreadErrorCode("Outdata is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  if (params == nullptr)
    return StoreThreadErrorCode("SystemParams is NULL", "EnterUTMFunction", kUtmInvalidArgument);
  const char* module = ModulePolicy().moduleName;
  ModuleVersionInfo version;
  version.Load(module);
  const std::string banner =
      std::string("*** ") + (exportName ? exportName : "") + ":" + module + " " +
      version.GetString(ModuleVersionInfo::kProductVersion) + " ***";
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
    StoreThreadError("An unexpected error has occured. ", exportName);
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
