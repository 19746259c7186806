// Handles, command objects and reports of a phone-side library.
#include "dutskeleton/skeleton.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "benchplat/eventlog.h"

namespace dutskeleton {

namespace {

constexpr const char* kInitializeFunction = "CDutInterface::uddutInitialize";

struct Library {
  plat::CriticalSection creationLock;
  plat::CriticalSection commandLock;
  driverframe::CObjectList<CDutMethods> objects;
};

Library& ThisLibrary() {
  static Library library;
  return library;
}

std::string Cut(std::string text) {
  if (text.size() > kReportLimit) text.resize(kReportLimit);
  return text;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[kReportLimit + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

// The report text from the calling thread's store: the function name, the
// stored function name and the stored message.
std::string StoredText(int& code, const char* function) {
  char message[kReportPartRoom] = {};
  char stored[kReportPartRoom] = {};
  const char* name = function ? function : "";
  if (code == 0) {
    code = kUnexpected;
    return Printf("%s \n%s", name, kUnexpectedText);
  }
  TakeThreadError(message, sizeof message, stored, sizeof stored);
  return Printf("%s \n%s \n%s", name, stored, message);
}

void WriteEvent(const char* source, int code, const std::string& caption, const std::string& text) {
  driverframe::WriteEventWarning(source, code, caption, text);
}

}  // namespace

plat::CriticalSection& CreationLock() { return ThisLibrary().creationLock; }
plat::CriticalSection& CommandLock() { return ThisLibrary().commandLock; }
driverframe::CObjectList<CDutMethods>& ObjectList() { return ThisLibrary().objects; }

void CopyCut(char* buffer, size_t limit, const char* text) {
  if (!buffer) return;
  size_t n = 0;
  if (text)
    while (n < limit && text[n] != '\0') ++n;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// --- Reports ------------------------------------------------------------------

int ReportMethodError(const CDutMethods* object, int code, const char* function) {
  const std::string text = Cut(StoredText(code, function));
  const std::string caption = Cut(Printf("ERROR in driver %s for device %s (%s)", DriverName(),
                                         object ? object->InstrumentId() : "", object ? object->TelephoneType() : ""));
  WriteEvent(DriverName(), code, caption, text);
  if (object) object->DeliverReport(text, caption);
  return code;
}

int ReportInitializeError(ErrorMessageCallback callback, int code, const char* instrumentId, const char* telephoneType,
                          const char* function) {
  const std::string text = Cut(StoredText(code, function));
  const std::string caption = Cut(Printf("ERROR in driver %s during initialization of device %s (%s)", DriverName(),
                                         instrumentId ? instrumentId : "", telephoneType ? telephoneType : ""));
  WriteEvent(DriverName(), code, caption, text);
  driverframe::ReportThrough(callback, text, caption);
  return code;
}

int ReportDirectError(const CDutMethods* object, int code, const char* format, ...) {
  char formatted[kReportLimit + 1] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
  }
  const std::string text(formatted);
  const std::string caption = Cut(Printf("ERROR in driver (uddut.dll) for device %s (%s)",
                                         object ? object->InstrumentId() : "", object ? object->TelephoneType() : ""));
  WriteEvent("uddut", code, caption, text);
  if (object) object->DeliverReport(text, caption);
  return code;
}

// --- Handles --------------------------------------------------------------------

int InitializeHandle(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                     const char* telephoneType, MethodsFactory create) {
  driverframe::CDeferredBoxes boxes;
  std::lock_guard<plat::CriticalSection> creation(CreationLock());
  if (!handle || *handle) return kNoObject;

  int code = 0;
  CudDutInterface* bound = nullptr;
  try {
    bound = new (std::nothrow) CudDutInterface(callback);
    if (!bound) {
      code =
          StoreThreadErrorCode("Error: could not create the CudDutInterface object.", kInitializeFunction, kNoObject);
    } else {
      CopyCut(bound->m_szInstrumentId, CDutInterface::kTextLimit, instrumentId);
      CopyCut(bound->m_szTelephoneType, CDutInterface::kTextLimit, telephoneType);
      if (CDutMethods* found = ObjectList().Find(bound->m_szInstrumentId, -1)) {
        if (ObjectList().Add(found, bound->m_szInstrumentId, -1) != 0) {
          code = StoreThreadErrorCode("Error: could not add the found CudDutMethods object to the objectlist.",
                                      kInitializeFunction, kRefused);
        } else {
          bound->m_pDutMethods = found;
          code = found->SetErrorMessageCallback(callback, bound);
        }
      } else {
        CDutMethods* created = create ? create() : nullptr;
        if (!created) {
          code =
              StoreThreadErrorCode("Error: could not create the CudDutMethods object.", kInitializeFunction, kNoObject);
        } else {
          code = created->Initialize(bound->m_szInstrumentId, bound->m_szTelephoneType, callback, bound);
          if (code == 0 && ObjectList().Add(created, bound->m_szInstrumentId, -1) != 0)
            code = StoreThreadErrorCode("Error: could not add the created CudDutMethods object to the objectlist.",
                                        kInitializeFunction, kRefused);
          if (code == 0) {
            bound->m_pDutMethods = created;
          } else {
            delete created;
          }
        }
      }
    }
  } catch (...) {
    code = kUnexpected;
    StoreThreadError(kUnexpectedText, kInitializeFunction);
  }
  if (code == 0) {
    *handle = bound;
    return 0;
  }
  delete bound;  // releases the reference it took, if any
  *handle = nullptr;
  return ReportInitializeError(callback, code, instrumentId, telephoneType, kInitializeFunction);
}

int InitializeHandleWithMaps(CudDutInterface** handle, MessageMap* messages, FunctionMap* functions,
                             ErrorMessageCallback callback, const char* instrumentId, const char* telephoneType,
                             MethodsFactory create) {
  {
    std::lock_guard<plat::CriticalSection> creation(CreationLock());
    InstallThreadErrorMaps(messages, functions);
  }
  return InitializeHandle(handle, callback, instrumentId, telephoneType, create);
}

void CloseHandle(CudDutInterface* handle) {
  if (!handle) return;
  driverframe::CDeferredBoxes boxes;
  std::lock_guard<plat::CriticalSection> creation(CreationLock());
  delete handle;
}

}  // namespace dutskeleton

// --- CDutInterface ------------------------------------------------------------------

CDutInterface::~CDutInterface() {
  std::lock_guard<plat::CriticalSection> creation(dutskeleton::CreationLock());
  if (!m_pDutMethods) return;
  CDutMethods* methods = m_pDutMethods;
  m_pDutMethods = nullptr;
  if (dutskeleton::ObjectList().Remove(methods) == 0) {
    delete methods;
  } else {
    // The object lives on for its other handles; this handle's callback must
    // not be called any more (its module may be about to be unloaded).
    methods->RemoveErrorMessageCallback(this);
  }
}

// --- CDutMethods ------------------------------------------------------------------------

CDutMethods::~CDutMethods() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
    m_callbacks.clear();
  }
  delete m_pZirovodur;
  m_pZirovodur = nullptr;
}

int CDutMethods::Initialize(const char* id, const char* type, ErrorMessageCallback callback, CDutInterface* handle) {
  static constexpr const char* kFunction = "CDutMethods::Initialize";
  if (id) dutskeleton::CopyCut(m_szInstrumentId, kTextRoom - 1, id);
  if (type) dutskeleton::CopyCut(m_szTelephoneType, kTextRoom - 1, type);
  int code = 0;
  try {
    m_pZirovodur = new (std::nothrow) CDutZirovodur(&dutskeleton::StoreThreadError);
    if (!m_pZirovodur)
      return dutskeleton::StoreThreadErrorCode("Error: could not create the CDutZirovodur object.", kFunction,
                                               dutskeleton::kNoObject);
    char baseType[] = "BaseZirovodur";
    code = m_pZirovodur->Initialize(m_szInstrumentId, type ? m_szTelephoneType : baseType, 0);
    if (code == 0) code = SetErrorMessageCallback(callback, handle);
  } catch (...) {
    code = dutskeleton::StoreThreadErrorCode(dutskeleton::kUnexpectedText, kFunction, dutskeleton::kUnexpected);
  }
  if (code != 0) {
    delete m_pZirovodur;
    m_pZirovodur = nullptr;
  }
  return code;
}

int CDutMethods::SetErrorMessageCallback(ErrorMessageCallback callback, CDutInterface* handle) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  for (CallbackEntry& entry : m_callbacks)
    if (entry.handle == handle) {
      entry.callback = callback;
      return 0;
    }
  try {
    m_callbacks.push_back(CallbackEntry{callback, handle});
  } catch (...) {
    return dutskeleton::StoreThreadErrorCode("Could not create new data struct", "CDutMethods::SetErrorMessageCallback",
                                             dutskeleton::kNoObject);
  }
  return 0;
}

void CDutMethods::RemoveErrorMessageCallback(const CDutInterface* handle) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  std::erase_if(m_callbacks, [handle](const CallbackEntry& entry) { return entry.handle == handle; });
}

void CDutMethods::DeliverReport(const std::string& text, const std::string& caption) const {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  const std::vector<CallbackEntry> entries = m_callbacks;
  std::vector<ErrorMessageCallback> called;
  for (const CallbackEntry& entry : entries) {
    if (!entry.callback) continue;
    if (std::find(called.begin(), called.end(), entry.callback) != called.end()) continue;
    called.push_back(entry.callback);
    driverframe::ReportThrough(entry.callback, text, caption);
  }
}

size_t CDutMethods::CallbackCount() const {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  return m_callbacks.size();
}
