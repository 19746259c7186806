#include "tapwireclient.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/prompts.h"
#include "diagnostics.h"
#include "tapwire.h"  // the driver stand-in's exports
#include "trace.h"

namespace busbroker {

namespace {

constexpr uint32_t kPortTimeoutMs = 1000;
constexpr uint32_t kStopWaitMs = 5000;
constexpr const char* kLibrary = "tapwire.so";

void PutLe(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetLe(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The driver stand-in, loaded by name for each opened instance.
class LoadedDriver : public CTapwireDriver {
 public:
  struct Slot {
    plat::Event* done = nullptr;
    uint32_t count = 0;
    int32_t status = -1;
  };
  struct Instance {
    plat::LibraryHandle library = nullptr;
    intptr_t handle = 0;
    TapwireCloseFunction close = nullptr;
    TapwireRequestFunction request = nullptr;
    TapwireCancelFunction cancel = nullptr;
    std::mutex lock;
    std::map<plat::Event*, std::unique_ptr<Slot>> slots;
  };

  uint32_t Open(int instance, Handle* handle, std::string* why) override {
    plat::LibraryHandle library = plat::LoadLibrary(kLibrary);
    if (!library) {
      *why = plat::LastLoadError();
      return 2;  // ERROR_FILE_NOT_FOUND
    }
    auto open = reinterpret_cast<TapwireOpenFunction>(plat::GetProcAddress(library, "TapwireOpen"));
    auto item = std::make_unique<Instance>();
    item->close = reinterpret_cast<TapwireCloseFunction>(plat::GetProcAddress(library, "TapwireClose"));
    item->request = reinterpret_cast<TapwireRequestFunction>(plat::GetProcAddress(library, "TapwireRequest"));
    item->cancel = reinterpret_cast<TapwireCancelFunction>(plat::GetProcAddress(library, "TapwireCancel"));
    if (!open || !item->close || !item->request || !item->cancel) {
      plat::FreeLibrary(library);
      *why = std::string(kLibrary) + " lacks the driver's exports";
      return 127;  // ERROR_PROC_NOT_FOUND
    }
    const uint32_t result = open(instance, &item->handle);
    if (result != 0) {
      plat::FreeLibrary(library);
      *why = std::strerror(static_cast<int>(result));
      return result;
    }
    item->library = library;
    *handle = item.release();
    return 0;
  }

  void Close(Handle handle) override {
    auto* item = static_cast<Instance*>(handle);
    item->close(item->handle);
    plat::FreeLibrary(item->library);
    delete item;
  }

  bool Request(Handle handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
               plat::Event* done) override {
    auto* item = static_cast<Instance*>(handle);
    Slot* slot;
    {
      std::lock_guard<std::mutex> guard(item->lock);
      std::unique_ptr<Slot>& kept = item->slots[done];
      kept = std::make_unique<Slot>();
      kept->done = done;
      slot = kept.get();
    }
    return item->request(item->handle, code, in, inSize, out, outSize, &Completed, slot) == 0;
  }

  bool Result(Handle handle, plat::Event* done, uint32_t* count) override {
    auto* item = static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> guard(item->lock);
    auto found = item->slots.find(done);
    if (found == item->slots.end() || found->second->status != 0) return false;
    *count = found->second->count;
    return true;
  }

  void CancelIo(Handle handle) override {
    auto* item = static_cast<Instance*>(handle);
    item->cancel(item->handle);
  }

 private:
  static void Completed(void* context, uint32_t count, int32_t status) {
    Slot* slot = static_cast<Slot*>(context);
    // The slot's instance lock is not needed: the thread reads the slot only
    // after the event, which Set publishes.
    slot->count = count;
    slot->status = status;
    slot->done->Set();
  }
};

LoadedDriver& Loaded() {
  static LoadedDriver* driver = new LoadedDriver;
  return *driver;
}

std::atomic<CTapwireDriver*> g_driver{nullptr};

CTapwireDriver* CurrentDriver() {
  CTapwireDriver* driver = g_driver.load();
  return driver ? driver : &Loaded();
}

}  // namespace

// ---------------------------------------------------------------------------
// CTapwire

CTapwire::CTapwire() = default;

CTapwire::~CTapwire() { Close(); }

bool CTapwire::OnRequestThread() const {
  const uint32_t id = m_threadId.load();
  return id != 0 && id == plat::CurrentThreadId();
}

std::string CTapwire::FormatMessage(const char* format, va_list args) { return FormatV(999, format, args); }

int CTapwire::Open(int comNumber) {
  if (m_instance.load() != -1) return Error(TAPWIRE_ERR_ALREADY_OPEN, "Device already open!");
  if (comNumber < 1 || comNumber > 200) return Error(TAPWIRE_ERR_COM_NUMBER, "Invalid comport number.");

  CTapwireDriver* driver = CurrentDriver();
  CTapwireDriver::Handle handle = nullptr;
  int instance = -1;
  for (int i = 1; i <= TAPWIRE_INSTANCES; ++i) {
    std::string why;
    const uint32_t result = driver->Open(i, &handle, &why);
    if (result == 0) {
      instance = i;
      break;
    }
    if (result == TAPWIRE_ERROR_IN_USE) continue;
    const std::string name = "\\\\.\\TAPWIRE" + std::to_string(i) + "\\a" + (why.empty() ? "" : ": " + why);
    return Error(TAPWIRE_ERR_NO_DRIVER,
                 "Failed to open a tapwire device object (%s). OS error code 0x%08X. Is the tapwire.sys driver "
                 "installed in the system?",
                 name.c_str(), result);
  }
  if (instance < 0) return Error(TAPWIRE_ERR_ALL_IN_USE, "Failed to open a tapwire device object, all instances are in use.");

  m_driver = driver;
  m_handle = handle;
  m_instance.store(instance);
  try {
    m_stop = std::make_unique<plat::Event>(true, false);
  } catch (const std::bad_alloc&) {
    Release();
    m_instance.store(-1);
    return Error(TAPWIRE_ERR_STOP_EVENT, "Failed to create an event object.");
  }

  const uint8_t number = static_cast<uint8_t>(comNumber);
  if (DeviceIoCtrlWrite(IOCTL_TAPWIRE_PORT, &number, 1, kPortTimeoutMs) != 1) {
    Release();
    m_instance.store(-1);
    return Error(TAPWIRE_ERR_PORT, "The device driver failed to create the vcom-port (COM%d).\n", comNumber);
  }

  Info("Successfully created COM%d", comNumber);
  try {
    // Started suspended, so that its id is known before its first call.
    m_thread = std::make_unique<plat::Thread>([this] { DeviceIoThread(); }, true, "tapwire");
    m_threadId.store(m_thread->Id());
    m_thread->Resume();
  } catch (...) {
    m_thread.reset();
    m_threadId.store(0);
    const uint8_t none = 0;
    DeviceIoCtrlWrite(IOCTL_TAPWIRE_PORT, &none, 1, kPortTimeoutMs);
    Release();
    m_instance.store(-1);
    return Error(TAPWIRE_ERR_THREAD, "Failed to create the DeviceIoThread thread.");
  }
  return 0;
}

void CTapwire::Release() {
  if (m_handle) m_driver->Close(m_handle);
  m_handle = nullptr;
  m_stop.reset();
}

int CTapwire::Close() {
  if (m_thread) {
    m_stop->Set();
    m_driver->CancelIo(m_handle);
    if (m_thread->WaitEnded(kStopWaitMs) != plat::kWaitObject0) {
      Error(TAPWIRE_ERR_THREAD_STUCK, "The DeviceIoThread did not stop within %u ms! Waiting for it to end.",
            kStopWaitMs);
      m_thread->Join();
    }
    m_thread.reset();
    m_threadId.store(0);
  }
  if (m_handle) {
    m_stop->Reset();  // the thread has ended; the request below is waited for
    const uint8_t none = 0;
    DeviceIoCtrlWrite(IOCTL_TAPWIRE_PORT, &none, 1, kPortTimeoutMs);
  }
  if (m_instance.load() != -1) {
    Release();
    Info("Closed");
    m_instance.store(-1);
  }
  return 0;
}

uint32_t CTapwire::DeviceIoCtrlWrite(uint32_t code, const void* input, uint32_t size, uint32_t timeoutMs) {
  std::unique_ptr<plat::Event> done;
  try {
    done = std::make_unique<plat::Event>(true, false);
  } catch (const std::bad_alloc&) {
    Error(TAPWIRE_ERR_EVENT, "Failed to create the event object.");
    return 0;
  }
  if (!m_driver->Request(m_handle, code, input, size, nullptr, 0, done.get())) return 0;
  plat::Event* events[] = {done.get(), m_stop.get()};
  if (plat::WaitForMultiple(events, false, timeoutMs) != plat::kWaitObject0) {
    m_driver->CancelIo(m_handle);
    return 0;
  }
  uint32_t count = 0;
  if (!m_driver->Result(m_handle, done.get(), &count)) {
    Error(TAPWIRE_ERR_OVERLAPPED, "DeviceIoCtrlWrite(%d) GetOverlappedResult failed, 0x%08X.", Instance(), 995u);
    return 0;
  }
  return count;
}

void CTapwire::DeviceIoThread() {
  try {
    RunRequests();
  } catch (...) {
    Error(TAPWIRE_ERR_EXCEPTION, "DeviceIoThread(%d) Exception in DeviceIoThread-thread.", Instance());
    if (m_handle) m_driver->CancelIo(m_handle);
  }
}

void CTapwire::RunRequests() {
  enum Kind { kWrite, kRead, kSetting, kKinds };
  struct State {
    bool enabled = true;
    bool pending = false;
    std::unique_ptr<plat::Event> event;
    int32_t result = 0;
  };
  std::array<State, kKinds> kinds;
  try {
    for (State& s : kinds) s.event = std::make_unique<plat::Event>(true, false);
  } catch (const std::bad_alloc&) {
    Error(TAPWIRE_ERR_THREAD_EVENT, "DeviceIoThread(%d) Failed to create event object.", Instance());
    return;
  }
  std::vector<uint8_t> writeOut(TAPWIRE_DATA_MAX);
  std::vector<uint8_t> readIn(4 + TAPWIRE_DATA_MAX);
  std::vector<char> readBuffer(TAPWIRE_DATA_MAX + 1);
  uint32_t readDataSize = 0;
  uint8_t readOut[4] = {};
  std::vector<uint8_t> settingOut(TAPWIRE_SETTING_MAX);
  constexpr uint32_t kCodes[kKinds] = {IOCTL_TAPWIRE_WRITE, IOCTL_TAPWIRE_READ, IOCTL_TAPWIRE_SETTING};

  const auto anyEnabled = [&] {
    return std::any_of(kinds.begin(), kinds.end(), [](const State& s) { return s.enabled; });
  };
  while (anyEnabled()) {
    if (!m_handle || m_stop->IsSet()) break;
    for (int k = 0; k < kKinds; ++k) {
      State& s = kinds[k];
      if (!s.enabled || s.pending) continue;
      s.event->Reset();
      uint8_t in[4];
      PutLe(in, static_cast<uint32_t>(s.result));
      bool issued;
      if (k == kWrite) {
        issued = m_driver->Request(m_handle, kCodes[k], in, 4, writeOut.data(), TAPWIRE_DATA_MAX, s.event.get());
      } else if (k == kRead) {
        PutLe(readIn.data(), static_cast<uint32_t>(s.result));
        issued = m_driver->Request(m_handle, kCodes[k], readIn.data(), 4 + readDataSize, readOut, 4, s.event.get());
      } else {
        issued = m_driver->Request(m_handle, kCodes[k], in, 4, settingOut.data(), TAPWIRE_SETTING_MAX, s.event.get());
      }
      if (issued)
        s.pending = true;
      else
        s.enabled = false;  // this kind stops; the others go on
    }
    if (!anyEnabled()) break;

    plat::Event* events[] = {kinds[kWrite].event.get(), kinds[kRead].event.get(), kinds[kSetting].event.get(),
                             m_stop.get()};
    const uint32_t which = plat::WaitForMultiple(events, false, plat::kInfinite);
    if (which >= plat::kWaitObject0 + kKinds) {  // the stop event, or a failed wait
      m_driver->CancelIo(m_handle);
      for (State& s : kinds) s.enabled = false;
      break;
    }
    State& s = kinds[which];
    uint32_t count = 0;
    if (!m_driver->Result(m_handle, s.event.get(), &count)) count = 0;
    s.pending = false;
    if (which == kWrite) {
      s.result = count == 0 ? 0 : Write(reinterpret_cast<const char*>(writeOut.data()),
                                        static_cast<int>(std::min(count, TAPWIRE_DATA_MAX)));
    } else if (which == kRead) {
      s.result = 0;
      readDataSize = 0;
      const int32_t wanted = count >= 4 ? static_cast<int32_t>(GetLe(readOut)) : 0;
      if (wanted > 0) {
        int length = std::min<int32_t>(wanted, static_cast<int32_t>(TAPWIRE_DATA_MAX));
        s.result = Read(readBuffer.data(), &length);
        if (s.result == 0 && length > 0) {
          readDataSize = static_cast<uint32_t>(std::min<int>(length, static_cast<int>(TAPWIRE_DATA_MAX)));
          std::memcpy(readIn.data() + 4, readBuffer.data(), readDataSize);
        }
      }
    } else {
      s.result = 0;
      if (count >= 4) {
        const uint32_t code = GetLe(settingOut.data());
        const uint8_t* data = settingOut.data() + 4;
        switch (code) {
          case IOCTL_SERIAL_SET_BAUD_RATE:
            if (count != 8)
              s.result = Error(TAPWIRE_ERR_BAUD_SIZE, "IOCTL_SERIAL_SET_BAUD_RATE Wrong size of data from tapwire.");
            else
              s.result = SetBaudrate(GetLe(data));
            break;
          case IOCTL_SERIAL_SET_TIMEOUTS:
            if (count != 24) {
              s.result = Error(TAPWIRE_ERR_TIMEOUTS_SIZE, "IOCTL_SERIAL_SET_TIMEOUTS Wrong size of data from tapwire.");
            } else {
              uint32_t values[5];
              for (int i = 0; i < 5; ++i) values[i] = GetLe(data + 4 * i);
              s.result = SetTimeouts(values);
            }
            break;
          case IOCTL_SERIAL_SET_DTR: s.result = SetDTR(); break;
          case IOCTL_SERIAL_CLR_DTR: s.result = ClrDTR(); break;
          case IOCTL_SERIAL_SET_RTS: s.result = SetRTS(); break;
          case IOCTL_SERIAL_CLR_RTS: s.result = ClrRTS(); break;
          case IOCTL_SERIAL_PURGE: s.result = Purge(); break;
          default: break;  // other serial requests are answered 0
        }
      }
    }
  }
  if (m_handle) m_driver->CancelIo(m_handle);
}

int CTapwire::Read(char*, int* length) {
  *length = 0;
  return 0;
}
int CTapwire::Write(const char*, int) { return 0; }
int CTapwire::SetBaudrate(uint32_t) { return 0; }
int CTapwire::SetTimeouts(const uint32_t*) { return 0; }
int CTapwire::SetDTR() { return 0; }
int CTapwire::ClrDTR() { return 0; }
int CTapwire::SetRTS() { return 0; }
int CTapwire::ClrRTS() { return 0; }
int CTapwire::Purge() { return 0; }

int CTapwire::Error(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatMessage(format, args);
  va_end(args);
  std::fprintf(stderr, "CTapwire: %s\n", message.c_str());
  plat::MessageBox(message, "CTapwire", plat::kMbOk | plat::kMbIconError);
  return code;
}

void CTapwire::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatMessage(format, args);
  va_end(args);
  std::fprintf(stderr, "CTapwire[%d]: %s\n", Instance(), message.c_str());
}

void CTapwire::Trace(const char*, ...) {}

// ---------------------------------------------------------------------------
// CVirtualCom

CVirtualCom::CVirtualCom(CBusBroker* owner, CBaseDevice* device) : m_owner(owner), m_device(device) {}

CVirtualCom::~CVirtualCom() { Close(); }

int CVirtualCom::Read(char* buffer, int* length) {
  Info("Read (max %d bytes)", *length);
  // Room for the NUL that Receive stores after the bytes.
  if (*length < static_cast<int>(TAPWIRE_DATA_MAX)) ++*length;
  return m_owner->Receive(buffer, length);
}

int CVirtualCom::Write(const char* data, int length) {
  Info("Write (%d bytes)", length);
  return m_owner->Send(data, length);
}

int CVirtualCom::SetBaudrate(uint32_t rate) {
  Info("Set baudrate");
  return m_owner->Setting(SETTING_BAUDRATE, static_cast<int>(rate));
}

int CVirtualCom::SetTimeouts(const uint32_t timeouts[5]) {
  Info("Set timeouts");
  for (int i = 0; i < 5; ++i) {
    const int result =
        m_owner->Setting(static_cast<SETTING_ID_T>(SETTING_READ_INTERVAL_TIMEOUT + i), static_cast<int>(timeouts[i]));
    if (result != 0) return result;
  }
  return 0;
}

int CVirtualCom::Purge() {
  Info("Purge");
  return m_owner->DevClear();
}

int CVirtualCom::Error(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatMessage(format, args);
  va_end(args);
  EventLogWarning("ERROR(%d): %s\n", code, message.c_str());
  return code;
}

void CVirtualCom::Info(const char* format, ...) {
  if (!m_device || !TraceWindowExists() || !m_device->TraceOn() || !m_device->Switch(BUS_TRACE_TAPWIRE)) return;
  va_list args;
  va_start(args, format);
  const std::string message = FormatMessage(format, args);
  va_end(args);
  const std::string operation = "tapwire" + std::to_string(Instance());
  TraceText(m_device->InstrumentName(), operation.c_str(), "%s", message.c_str());
}

namespace {

CVirtualComPort* CreateVirtualCom(CBusBroker* owner, CBaseDevice* device) { return new CVirtualCom(owner, device); }

// Plugged in when the library is loaded.
struct Plug {
  Plug() { InstallVirtualCom(); }
} g_plug;

}  // namespace

void InstallVirtualCom() {
  if (!GetVirtualComCreator()) SetVirtualComCreator(&CreateVirtualCom);
}

}  // namespace busbroker

CTapwireDriver* SetTapwireDriver(CTapwireDriver* driver) { return busbroker::g_driver.exchange(driver); }
