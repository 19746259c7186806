// The skeleton that the phone-side command libraries share: the handle that
// uddutInitialize hands out, one command object per instrument id shared by
// every handle on that id, the command object's own phone link
// (CDutZirovodur: one CZirovodur behind a lock), the error reports and the
// pattern of every command export.
//
// The skeleton is a static library: each library that links it (and each
// per-position copy of such a library) has its own creation lock, object list
// and error store. A library names itself once, in one of its sources:
//
//   DUTSKELETON_DRIVER_NAME("handsetbasics")
//
// That name is the driver name of its report captions and its event-log
// source.
//
// Result codes of the skeleton: 0 success; 100 null handle, handle without
// command object, an object that could not be created, a phone link that is
// not open; 300 the object list refused an entry; 800 a failure without a
// code (an unexpected exception). Any other value comes from the command
// object or the telephone server and is passed on unchanged.
//
// Error callbacks (ErrorMessageCallback): null reports nothing, -1 asks for a
// message box (topmost, task-modal, error icon; shown once the export has
// released its locks), any other value is called with (text, caption) on the
// thread whose call failed.
//
// Locks, outermost first: the creation lock (library-wide; uddutInitialize and
// every handle destruction), a command object's own command lock where the
// library has one, the CDutZirovodur lock, the telephone server's locks, the
// store lock. The callback list of a command object has a lock of its own,
// taken inside the creation lock and held while a report calls the callbacks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/threads.h"
#include "busbroker.h"  // ErrorMessageCallback
#include "driverframe/error_report.h"
#include "driverframe/object_list.h"
#include "dutskeleton/thread_error_store.h"
#include "handsetlink.h"

class CDutMethods;

// The handle. Its command object is null until the handle is bound. The
// destructor releases the handle's reference on the command object (and its
// callback entry); the last reference deletes the command object. Destroy
// handles with dutskeleton::CloseHandle, which takes the creation lock.
class CDutInterface {
 public:
  static constexpr size_t kIdRoom = 25;    // at most 24 characters
  static constexpr size_t kTypeRoom = 27;  // at most 24 characters, like the id
  static constexpr size_t kTextLimit = 24;

  explicit CDutInterface(ErrorMessageCallback callback) : m_errorCallback(callback) {}
  virtual ~CDutInterface();
  CDutInterface(const CDutInterface&) = delete;
  CDutInterface& operator=(const CDutInterface&) = delete;

  CDutMethods* m_pDutMethods = nullptr;
  char m_szInstrumentId[kIdRoom] = {};
  char m_szTelephoneType[kTypeRoom] = {};
  ErrorMessageCallback m_errorCallback;
};

class CudDutInterface : public CDutInterface {
 public:
  using CDutInterface::CDutInterface;
};

// The command object's phone link. Every operation runs under the object's
// lock, sets the CZirovodur's error mode to the store callback again (the
// error mode belongs to the phone object that every library of the process
// shares) and calls the member of the same name. Without a CZirovodur an
// operation stores "The CZirovodur object is not initialized" under
// "CDutZirovodur::<operation>" and returns 100; an exception stores "An
// unexpected exception has occured." and returns 800.
class CDutZirovodur {
 public:
  explicit CDutZirovodur(ErrorMessageCallback storeCallback);
  ~CDutZirovodur();  // destroys the CZirovodur (the last handle of a phone closes its link)
  CDutZirovodur(const CDutZirovodur&) = delete;
  CDutZirovodur& operator=(const CDutZirovodur&) = delete;

  // Creates the CZirovodur with the store callback as its error mode and
  // binds it; a failure destroys it again and returns the code.
  int Initialize(const char* id, char* type, int length);
  int InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs);
  int DevClear();
  int ShowWindow(int mode);
  int SendReceive(const char* text, char* answer, int* length);
  int SendReceiveUntilCR(const char* text, char* answer, int size);
  int SendReceiveUntilLF(const char* text, char* answer, int size);
  int SendReceiveCommand(const char* command, char* answer, int size);
  int Send(const char* data, int length);
  int Receive(char* buffer, int* length);
  int WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs);
  int ReceiveUntilCR(char* buffer, int size);
  int ReceiveUntilLF(char* buffer, int size);
  int SetComPortTimeout(int timeoutMs);
  int SetComProperties(COMM_PROPERTIES property, int value);
  int SetComPortBaudrate(int baudRate);
  int ComPortRTS(COMPORT_CONTROL control);
  int SetFlowControl(COMPORT_CONTROL control, int value);

  bool IsOpen() const;

 private:
  template <class Call>
  int Forward(const char* function, Call&& call);

  CZirovodur* m_pTelephone = nullptr;
  ErrorMessageCallback m_storeCallback;
  mutable plat::CriticalSection m_lock;
};

// One registered error callback and the handle that registered it.
struct CallbackEntry {
  ErrorMessageCallback callback;
  const CDutInterface* handle;
};

// The base of every library's command object (CudDutMethods, in the library's
// own namespace). The three virtual operations stay first.
class CDutMethods {
 public:
  static constexpr size_t kTextRoom = 1500;  // at most 1,499 characters

  CDutMethods() = default;
  // Frees the callback entries, then destroys the phone link.
  virtual ~CDutMethods();
  CDutMethods(const CDutMethods&) = delete;
  CDutMethods& operator=(const CDutMethods&) = delete;

  // Copies the id and the type, opens the phone link (with the type
  // "BaseZirovodur" when `type` is null) and registers the callback.
  virtual int Initialize(const char* id, const char* type, ErrorMessageCallback callback, CDutInterface* handle);
  // Each handle has at most one entry: a second call replaces the handle's
  // callback in its place. Reports call every distinct callback once, so
  // handles that register the same callback get each report once.
  virtual int SetErrorMessageCallback(ErrorMessageCallback callback, CDutInterface* handle);

  // Takes the handle's entry out. Once it returns, no report calls that
  // handle's callback any more (a report running on another thread finishes
  // first).
  void RemoveErrorMessageCallback(const CDutInterface* handle);
  // Calls each distinct callback of the list once, in list order, on a copy
  // of the list and under its lock: null is skipped, -1 shows the box (once
  // the export has left its locks), any other value is called.
  void DeliverReport(const std::string& text, const std::string& caption) const;
  size_t CallbackCount() const;

  CDutZirovodur* Zirovodur() const { return m_pZirovodur; }
  const char* InstrumentId() const { return m_szInstrumentId; }
  const char* TelephoneType() const { return m_szTelephoneType; }

 protected:
  CDutZirovodur* m_pZirovodur = nullptr;

 private:
  mutable std::recursive_mutex m_callbackLock;
  std::vector<CallbackEntry> m_callbacks;
  char m_szInstrumentId[kTextRoom] = {};
  char m_szTelephoneType[kTextRoom] = {};
};

namespace dutskeleton {

inline constexpr int kOk = 0;
inline constexpr int kNoObject = 100;  // null handle, unbound handle, creation failed, link not open
inline constexpr int kBadArgument = 200;
inline constexpr int kRefused = 300;     // the object list refused an entry; a wrong answer
inline constexpr int kUnexpected = 800;  // a failure without a code

inline constexpr const char* kUnexpectedText = "An unexpected exception has occured.";
// Report texts and captions are cut at this many characters.
inline constexpr size_t kReportLimit = 1023;

// The library's driver name (see DUTSKELETON_DRIVER_NAME).
const char* DriverName();

// Library-wide objects of this library (or of this copy of it).
plat::CriticalSection& CreationLock();
// Around each port-level command of a library whose commands share one lock
// (taken before the CDutZirovodur lock); libraries with a lock per command
// object do not use it.
plat::CriticalSection& CommandLock();
driverframe::CObjectList<CDutMethods>& ObjectList();

// Creates the library's command object; null when it cannot.
using MethodsFactory = CDutMethods* (*)();

// uddutInitialize, five-argument form. `*handle` must be null. Binds a new
// handle to the command object of the id (cut to 24 characters), creating the
// object with `create` when the id has none yet. 0 with the handle stored;
// otherwise the handle variable is set to null and the failure is reported
// through `callback` alone (100 without a report when `handle` is null or
// already holds a handle; the variable is then left as it was).
int InitializeHandle(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                     const char* telephoneType, MethodsFactory create);
// The form with the caller's maps: InstallThreadErrorMaps first (also when the
// call is refused), then as above.
int InitializeHandleWithMaps(CudDutInterface** handle, MessageMap* messages, FunctionMap* functions,
                             ErrorMessageCallback callback, const char* instrumentId, const char* telephoneType,
                             MethodsFactory create);
// uddutClose: destroys the handle (null: nothing).
void CloseHandle(CudDutInterface* handle);

// A failed method of a command object: "<function> \n<stored function>
// \n<stored message>" (each stored part cut to 255 characters) with the
// caption "ERROR in driver <driver> for device <id> (<type>)", written to the
// event log as a warning with the code as event id and delivered to the
// object's callbacks. A code of 0 reports "<function> \nAn unexpected
// exception has occured." as 800. Returns the code reported.
int ReportMethodError(const CDutMethods* object, int code, const char* function);
// A failed uddutInitialize: the same with the caption "ERROR in driver
// <driver> during initialization of device <id> (<type>)", through `callback`
// only.
int ReportInitializeError(ErrorMessageCallback callback, int code, const char* instrumentId, const char* telephoneType,
                          const char* function);
// A report whose text is formatted from `format` (the store is not read),
// with the caption "ERROR in driver (uddut.dll) for device <id> (<type>)" and
// the event source "uddut".
int ReportDirectError(const CDutMethods* object, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The export pattern: a null handle, or one without command object, returns
// 100 with nothing stored or reported; otherwise `body` runs on the command
// object and its result is returned. Error boxes wait until the export ends;
// an exception that escapes `body` is reported as 800 under `function`.
template <class Methods, class Body>
int CallExport(CudDutInterface* handle, const char* function, Body&& body) {
  driverframe::CDeferredBoxes boxes;
  if (!handle) return kNoObject;
  CDutMethods* bound = handle->m_pDutMethods;
  if (!bound) return kNoObject;
  Methods& methods = static_cast<Methods&>(*bound);
  try {
    return body(methods);
  } catch (...) {
    StoreThreadError(kUnexpectedText, function);
    return ReportMethodError(&methods, kUnexpected, function);
  }
}

// Copies at most `limit` characters of `text` (null: nothing) into `buffer`
// and terminates it.
void CopyCut(char* buffer, size_t limit, const char* text);

}  // namespace dutskeleton

// Names the library (a hidden definition: each library and each copy of one
// has its own).
#define DUTSKELETON_DRIVER_NAME(name)         \
  namespace dutskeleton {                     \
  const char* DriverName() { return (name); } \
  }
