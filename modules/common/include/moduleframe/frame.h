// The frame every test module is built on: the per-thread error store, the
// entry check with its banner, the catch-all exit, the error and log
// reporters, the version reader and the shape of an export.
//
// The frame is a static library linked into each module with hidden
// visibility, so each copy of each module has its own store, lock and name.
// A module describes itself once, in its FramePolicy (ModulePolicy() below)
// and its version record, both defined by MODULEFRAME_MODULE.
//
//   MODULEFRAME_MODULE("sharedsteps", 1, 0, 0, 0, .moduleName = "sharedsteps.dll")
//   extern "C" int utmSetVbat(void* in, void* out, SystemParams* params) {
//     return moduleframe::RunExport(in, out, params, "utmSetVbat", [&](moduleframe::Status& status) {
//       auto* data = static_cast<SetVbatIndata*>(in);
//       if (data->DutNo < 1) moduleframe::Fail("The given DutNo is not valid", "utmSetVbat", kUtmInvalidArgument);
//       status = supply->SetOutput(1);   // a non-zero result raises
//     });
//   }
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "benchplat/version.h"
#include "utm.h"

namespace moduleframe {

using MessageMap = std::map<uint32_t, std::string>;
using FunctionMap = std::map<uint32_t, std::string>;

// What tells one module's frame from another's.
struct FramePolicy {
  // Event source, caption of log boxes, and the name in the banner.
  const char* moduleName = "";
  // The store's maps come from outside (InstallThreadErrorMaps) and are
  // absent until then: stores are dropped and a take yields nothing.
  bool mapsInstalledFromOutside = false;
  // The module offers StoreThreadErrorFormat.
  bool formatStore = false;
  // The module's utmSetup only installs the module's own maps (no entry
  // check, arguments not read, returns 0): see InstallingSetup.
  bool setupOnlyInstalls = false;
  // The code of an export whose body is not built in this version.
  int notBuiltCode = kUtmUnexpected;
  // The version is read once and kept; while it cannot be read the banner
  // shows "NONE" and the next entry tries again.
  bool versionCached = false;
  // The frame's own texts are written "occurred" (else "occured").
  bool occurredSpelling = false;
  // The error text is the message, a line feed and the function name, cut to
  // fit the area; stored texts are kept whole until then (else the function
  // name comes first, and a joined text that does not fit is not written).
  bool messageFirst = false;
  // A log line over 1023 characters is not sent: the log-failure box instead
  // (else it is cut).
  bool refuseLongLogLines = false;
};

// Defined by each module (and by each test program that links the frame).
__attribute__((visibility("hidden"))) const FramePolicy& ModulePolicy();

// --- the per-thread error store (thread ids: plat::CurrentThreadId) --------

// Areas of a take: a message must fit 256 characters with its terminator, a
// function name 265; longer ones are cut to fit.
inline constexpr int kTakeMessageSize = 256;
inline constexpr int kTakeFunctionSize = 265;

// Sets the calling thread's entry (message and function name), replacing its
// earlier one. Null texts count as empty. This is also the error-message
// callback (text, caption) that the module hands to every library it loads.
void StoreThreadError(const char* message, const char* function);
// The same store as the error-message callback handed to the tester driver
// (a second entry, so the driver's reports can be told apart by a caller).
void StoreThreadErrorForTester(const char* message, const char* function);
// StoreThreadError, then returns `code`.
int StoreThreadErrorCode(const char* message, const char* function, int code);
// Formats (at most 2047 characters), stores, returns `code`.
[[gnu::format(printf, 3, 4)]] int StoreThreadErrorFormat(int code, const char* function, const char* format, ...);
// Takes the thread's entry: a message into `message` (capacity with its
// terminator; a longer one is cut), a function name likewise, and erases the
// entry. An area whose field has no entry is left unchanged.
void TakeThreadError(char* message, int messageSize, char* function, int functionSize);
// "<function>\n<message>" of the thread's entry into `out` when it fits
// `capacity` with its terminator (else `out` is left as it was); with no entry
// a single line feed. The entry is taken. With the policy's messageFirst:
// "<message>\n<function>", cut to capacity - 1 characters.
void GetThreadErrorText(char* out, int capacity);
// Points the store at maps owned by somebody else (the module itself, or the
// library it shares them with); null pointers make it inactive again.
void InstallThreadErrorMaps(MessageMap* messages, FunctionMap* functions);
// The module's own two maps (the ones a module installs and hands on).
MessageMap& OwnMessageMap();
FunctionMap& OwnFunctionMap();

// --- reporters ------------------------------------------------------------

inline constexpr int kReportSize = 1024;  // texts are cut to 1023 characters

// The error reporter: null is silent; -1 a box captioned with the title; -2
// no callback; any other value is called. Then (not after a throwing callback,
// nor for null) one event-log entry of type error with id `code`, source the
// module name. `message` is a finished text, never a format.
void ErrorMessage(UtmErrorCallback callback, int type, int code, const char* title, std::string_view message);
// The log reporter: null nothing; -1 a box captioned with the module name;
// else the callback with the line. Never the event log.
void Message(UtmLogCallback callback, std::string_view line);
[[gnu::format(printf, 2, 3)]] void MessageFormat(UtmLogCallback callback, const char* format, ...);

// --- the module's version --------------------------------------------------

// Reads the module's own version record (LibraryVersion()). String keys by
// index: 0 "CompanyName" ... 7 "ProductVersion" ... 11 "SpecialBuild"; only
// ProductVersion has a value (the record's text), the others are empty.
class ModuleVersionInfo {
 public:
  static constexpr int kProductVersion = 7;
  static const char* const kKeys[12];

  // 1 when the record was read, 0 otherwise (the reader is then empty).
  int Load(const char* fileName);
  // The value of key `index`; empty for an index above 11 or when nothing is
  // loaded.
  std::string GetString(int index) const;
  void Clear();
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::string productVersion_;
  bool loaded_ = false;
};

// Test hooks: while set, every version read of this module fails / finds a
// record without a product version.
void SetVersionReadFailsForTests(bool fails);
void SetVersionKeyMissingForTests(bool missing);

// --- entry and exit --------------------------------------------------------

// The entry check: 2050 for a null record (message stored under
// "EnterUTMFunction"), otherwise the banner "*** <export>:<module> <version> ***"
// to the log callback and 0.
int EnterUTMFunction(void* indata, void* outdata, SystemParams* params, const char* exportName);
// The catch-all exit: reports the thread's last error for a non-zero code
// (type 1020), or an unexpected error for 0 (type 1030, code 2000); returns
// the code reported. A null block reports nothing.
int ReportUTMFunctionError(SystemParams* params, int code, const char* exportName);

// --- the shape of an export ------------------------------------------------

// A failing step, carrying its code (its message is already in the store).
struct UtmFailure {
  int code;
};

// Raises `code` when it is not 0.
inline void Raise(int code) {
  if (code != 0) throw UtmFailure{code};
}
// Stores the message for the calling thread and raises its code.
[[noreturn]] void Fail(const char* message, const char* function, int code);

// The status word of an export: assigning a non-zero result raises it.
class Status {
 public:
  Status& operator=(int code) {
    value_ = code;
    Raise(code);
    return *this;
  }
  int Value() const { return value_; }

 private:
  int value_ = 0;
};

// Runs an export: the entry check, the body, one catch-all. `body` takes a
// Status&; it returns normally for success (0) or raises.
template <typename Body>
int RunExport(void* indata, void* outdata, SystemParams* params, const char* exportName, Body&& body) {
  Status status;
  try {
    status = EnterUTMFunction(indata, outdata, params, exportName);
    body(status);
    return kUtmOk;
  } catch (const UtmFailure& failure) {
    return ReportUTMFunctionError(params, failure.code, exportName);
  } catch (...) {
    return ReportUTMFunctionError(params, 0, exportName);
  }
}

// The body of an export whose work is not built in this version: the entry
// check, then "<export> is not built in this version." with the policy's code.
int NotBuilt(void* indata, void* outdata, SystemParams* params, const char* exportName);

// The utmSetup of a module whose set-up only installs its own maps.
int InstallingSetup();

// A client object that must exist: raises `code` (with the message "Called
// without a wrapper object" stored under `function`) when it is null.
template <typename T>
T& Require(T* object, const char* function, int code) {
  if (object == nullptr) Fail("Called without a wrapper object", function, code);
  return *object;
}

}  // namespace moduleframe

// Defines the module's version record and its policy (FramePolicy fields in
// designated form), once in one of its sources:
//   MODULEFRAME_MODULE("twogtrim", 1, 0, 0, 0, .moduleName = twogtrim::kModuleName)
#define MODULEFRAME_MODULE(versionName, major, minor, build, revision, ...) \
  BENCHDESK_LIBRARY_VERSION(versionName, major, minor, build, revision)    \
  const ::moduleframe::FramePolicy& ::moduleframe::ModulePolicy() {         \
    static const ::moduleframe::FramePolicy policy{__VA_ARGS__};            \
    return policy;                                                          \
  }

// Defines an export whose body is not built in this version.
#define MODULEFRAME_NOT_BUILT(name)                                                   \
  extern "C" int name(void* indata, void* outdata, SystemParams* params) {            \
    return ::moduleframe::NotBuilt(indata, outdata, params, #name);                   \
  }
