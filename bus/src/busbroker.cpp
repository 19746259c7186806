// CBusBroker: the exported class. Each operation runs the common frame: no
// device gives "not initialized"; with a virtual COM port the object lock is
// taken and the owner's serial settings are saved before the port client's
// first call and restored before the owner's next one; the device does the
// work; the trace line and the external log record follow; the object lock is
// released and only then is the result reported (so a message box never holds
// a lock that other threads wait for).
#include "busbroker.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "benchplat/prompts.h"
#include "busdevice.h"
#include "config.h"
#include "devicefactory.h"
#include "diagnostics.h"
#include "errortext.h"
#include "extlog.h"
#include "process.h"
#include "regvalue.h"
#include "trace.h"
#include "virtualcom.h"

namespace busbroker {

namespace {

constexpr const char* kNoName = "<No instrument name, please run Initialize!>";
constexpr size_t kBusDeviceNameMax = 31;
constexpr size_t kClassNameMax = 31;

std::atomic<VirtualComCreator> g_virtualComCreator{nullptr};

int TextLength(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

VirtualComCreator GetVirtualComCreator() { return g_virtualComCreator.load(); }
VirtualComCreator SetVirtualComCreator(VirtualComCreator creator) { return g_virtualComCreator.exchange(creator); }

// The private record of one object.
struct BrokerRecord {
  CBaseDevice* device = nullptr;
  InstrumentRecord* instrument = nullptr;  // the table record the device is bound to
  std::string name = kNoName;
  std::atomic<intptr_t> errorMode{BUS_ERROR_MODE_MESSAGE_BOX};
  CVirtualComPort* port = nullptr;
  bool ownerSettingsSaved = false;  // under the object lock
  std::unique_ptr<plat::CriticalSection> objectLock;  // only while a port is attached
};

namespace {

int ReportError(BrokerRecord& record, int code) {
  if (code == BUS_OK) return BUS_OK;
  const char* text = ErrorText(code);
  TraceText(record.name.c_str(), "ERROR", "%s", text);
  intptr_t mode = record.errorMode.load();
  if (mode == 0) return code;
  std::string caption = "busbroker [" + record.name + "] Error";
  if (mode == BUS_ERROR_MODE_MESSAGE_BOX) {
    plat::MessageBox(text, caption, plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);
  } else {
    reinterpret_cast<ErrorMessageCallback>(mode)(text, caption.c_str());
  }
  return code;
}

enum class Settings { Restore, Keep, LockOnly };

// Step 2 of the common frame; the destructor releases the object lock on every
// way out.
class Frame {
 public:
  Frame(BrokerRecord& record, Settings settings) : m_record(record) {
    if (!record.port) return;
    record.objectLock->Enter();
    m_locked = true;
    m_client = record.port->IsRequestThread();
    if (settings == Settings::LockOnly) return;
    if (m_client) {
      if (!record.ownerSettingsSaved) {
        record.device->SaveSettings();
        record.ownerSettingsSaved = true;
      }
    } else if (settings == Settings::Restore && record.ownerSettingsSaved) {
      record.device->RestoreSettings();
      record.ownerSettingsSaved = false;
    }
  }
  ~Frame() { Release(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  void Release() {
    if (m_locked) m_record.objectLock->Leave();
    m_locked = false;
  }
  bool Client() const { return m_client; }

  // Whether the operation's trace line is written: the window exists, the
  // instrument's trace and the operation's switch are on, and on the port's
  // side also the tapwire switch.
  bool Traced(BusTraceSwitch which) const {
    const InstrumentRecord* instrument = m_record.instrument;
    if (!instrument || !TraceWindowExists() || !instrument->traceOn.load()) return false;
    if (!instrument->switches[which].load()) return false;
    return !m_client || instrument->switches[BUS_TRACE_TAPWIRE].load() != 0;
  }
  int ViewFormat() const { return m_record.instrument ? m_record.instrument->viewFormat.load() : 0; }

 private:
  BrokerRecord& m_record;
  bool m_locked = false;
  bool m_client = false;
};

bool InstrumentTraceOn(const BrokerRecord& record) {
  return record.instrument && record.instrument->traceOn.load() && TraceWindowExists();
}

// Steps 2 to 11 of Initialize, under the global lock. The report follows
// after the lock is released.
int InitializeLocked(CBusBroker* owner, BrokerRecord& record, const char* id, char* instrumentType, char* busType) {
  ProcessState& process = Process();
  if (!process.window.load() && !process.noTraceWindow && process.profile.show) {
    EnsureTraceWindow();
    if (BusTraceWindow* window = process.window.load()) window->Show(BUS_WINDOW_MINIMIZE);
  }

  // This object holds a device already: it stays bound to it (and keeps its
  // name) until the object is destroyed.
  if (record.device) return BUS_ERR_ALREADY_CREATED;

  CDataForAllDevice* table = Table();
  const char* tableId = table ? table->FindInstrument(id) : nullptr;
  if (!tableId) {
    record.name = id ? id : "";
    return BUS_ERR_NO_INSTRUMENT_TAG;
  }
  const int index = table->FindIndex(tableId);
  if (table->GetDevice(index)) {
    record.name = id;
    return BUS_ERR_ALREADY_CREATED;
  }
  record.name = tableId;

  std::optional<plat::RegKey> root = ReadKey(kRootPath);
  const plat::RegKey* instruments = root ? FindChild(*root, "Instrument") : nullptr;
  const plat::RegKey* instrumentKey = instruments ? FindChild(*instruments, tableId) : nullptr;
  if (!instrumentKey) {
    record.name = id;
    return BUS_ERR_NO_INSTRUMENT_TAG;
  }

  CopyText(instrumentType, BUS_ID_ROOM, table->GetInstrumentType(tableId));
  const uint32_t sleepMs = DwordOnly(*instrumentKey, "Sleep").value_or(0);

  int result = BUS_OK;
  CBaseDevice* device = nullptr;
  std::optional<std::string> busDeviceName = StringAnyMax(*instrumentKey, "BusDevice", kBusDeviceNameMax);
  const plat::RegKey* busDevices = root ? FindChild(*root, "BusDevice") : nullptr;
  const plat::RegKey* busDeviceKey = nullptr;
  std::optional<std::string> className;
  if (!busDeviceName) {
    result = BUS_ERR_BUSDEVICE_NOT_DEFINED;
  } else if (!(busDeviceKey = busDevices ? FindChild(*busDevices, *busDeviceName) : nullptr)) {
    result = BUS_ERR_NO_BUSDEVICE_TAG;
  } else {
    className = StringAnyMax(*busDeviceKey, "Type", kClassNameMax);
    if (!className) className = StringAnyMax(*busDeviceKey, "Class", kClassNameMax);
    if (!className) result = BUS_ERR_BUSDEVICE_CLASS_NOT_DEFINED;
  }

  if (result == BUS_OK) {
    switch (CreateBusDevice(className->c_str(), &device)) {
      case FactoryResult::UnknownClass: result = BUS_ERR_UNSUPPORTED_CLASS; break;
      case FactoryResult::OutOfMemory: result = BUS_ERR_OUT_OF_MEMORY; break;
      case FactoryResult::Created: {
        std::string bus;
        try {
          result = device->Init(*busDeviceKey, *instrumentKey, tableId, bus);
        } catch (const std::bad_alloc&) {
          result = BUS_ERR_OUT_OF_MEMORY;
        } catch (...) {
          result = BUS_ERR_GENERAL;
        }
        CopyText(busType, BUS_ID_ROOM, bus.c_str());
        break;
      }
    }
  }

  const uint32_t virtualCom = DwordOnly(*instrumentKey, "VirtualCOM").value_or(0);

  if (device) {
    table->SetDevice(tableId, device);
    table->SetSleep(tableId, sleepMs);
    table->BindDevice(tableId, device);
    record.device = device;
    record.instrument = &table->Record(index);
  }

  if (result == BUS_OK && virtualCom != 0) {
    VirtualComCreator create = GetVirtualComCreator();
    CVirtualComPort* port = nullptr;
    if (!create) {
      result = BUS_ERR_VIRTUAL_COM;
    } else {
      try {
        port = create(owner, device);
      } catch (const std::bad_alloc&) {
        port = nullptr;
      }
      if (!port) {
        result = BUS_ERR_OUT_OF_MEMORY;
      } else {
        // The lock and the port are in place before the port's request thread
        // can make its first call.
        record.objectLock = std::make_unique<plat::CriticalSection>();
        record.port = port;
        if (port->Open(static_cast<int>(virtualCom)) != 0) {
          record.port = nullptr;
          delete port;
          record.objectLock.reset();
          result = BUS_ERR_VIRTUAL_COM;
        }
      }
    }
  }
  return result;
}

}  // namespace

}  // namespace busbroker

using namespace busbroker;

struct CBusBroker::Record : BrokerRecord {};

CBusBroker::CBusBroker() : CBusBroker(BusErrorMode(BUS_ERROR_MODE_MESSAGE_BOX)) {}

CBusBroker::CBusBroker(ErrorMessageCallback errorMode) : m_pRecord(nullptr) {
  ProcessState& process = Process();
  std::lock_guard<plat::CriticalSection> guard(process.globalLock);
  m_pRecord = new Record;
  ++process.objectCount;
  intptr_t mode = reinterpret_cast<intptr_t>(errorMode);
  if (mode == BUS_ERROR_MODE_NO_TRACE_WINDOW) {
    mode = BUS_ERROR_MODE_MESSAGE_BOX;
    process.noTraceWindow = true;
  }
  m_pRecord->errorMode.store(mode);
}

CBusBroker::~CBusBroker() {
  Record* record = m_pRecord;
  try {
    // The port is stopped (its request thread joined) before the object lock
    // goes, and outside the global lock: the request thread may be inside an
    // operation of this object, or start one until it is stopped.
    if (record->port) {
      delete record->port;
      record->port = nullptr;
      record->objectLock.reset();
    }
  } catch (...) {
  }
  m_pRecord = nullptr;
  try {
    BusTraceWindow* window = nullptr;
    ProcessState& process = Process();
    {
      std::lock_guard<plat::CriticalSection> guard(process.globalLock);
      --process.objectCount;
      if (record->device) {
        delete record->device;
        if (Table() && record->instrument) record->instrument->device.store(nullptr);
        record->device = nullptr;
      }
      if (process.objectCount == 0) window = process.window.exchange(nullptr);
    }
    delete window;
  } catch (...) {
  }
  delete record;
}

int CBusBroker::GetInfo(const char* id, int* slot, int* subPart, char* instrumentId, char* instrumentType) {
  if (slot) *slot = -1;
  if (subPart) *subPart = -1;
  if (instrumentId) *instrumentId = '\0';
  if (instrumentType) *instrumentType = '\0';
  CDataForAllDevice* table = Table();
  if (!table || !id) return -1;
  if (table->GetLogicalInfo(id, slot, subPart, instrumentId, instrumentType) == 0) return 0;
  if (const char* name = table->FindInstrument(id)) {
    CopyText(instrumentId, BUS_ID_ROOM, name);
    CopyText(instrumentType, BUS_ID_ROOM, table->GetInstrumentType(name));
    return 0;
  }
  return -1;
}

int CBusBroker::GetInfo(const char* id, char* instrumentId, int* subPart) {
  int slot = -1;
  char type[BUS_ID_ROOM];
  return GetInfo(id, &slot, subPart, instrumentId, type);
}

int CBusBroker::Initialize(const char* instrumentId, char* instrumentType, char* busType) {
  char typeRoom[BUS_ID_ROOM], busRoom[BUS_ID_ROOM];
  if (!instrumentType) instrumentType = typeRoom;
  if (!busType) busType = busRoom;
  instrumentType[0] = '\0';
  busType[0] = '\0';
  Record& record = *m_pRecord;
  int result;
  {
    std::lock_guard<plat::CriticalSection> guard(Process().globalLock);
    result = InitializeLocked(this, record, instrumentId, instrumentType, busType);
  }
  ReportError(record, result);
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_INITIALIZE, instrumentType, TextLength(instrumentType));
  return result;
}

int CBusBroker::Initialize(const char* instrumentId, char* instrumentType, int length) {
  char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
  int result = Initialize(instrumentId, type, bus);
  if (instrumentType && length > 0) {
    if (result == BUS_OK)
      CopyText(instrumentType, static_cast<size_t>(length), type);
    else
      instrumentType[0] = '\0';
  }
  return result;
}

int CBusBroker::Send(const char* data, int length) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  if (length < 0 || (!data && length > 0)) {
    frame.Release();
    return ReportError(record, BUS_ERR_INVALID_ARGUMENT);
  }
  if (length == 0) length = TextLength(data);
  if (length == 0) {
    frame.Release();
    return ReportError(record, BUS_ERR_EMPTY_STRING);
  }
  int result = record.device->Send(data, length);
  if (frame.Traced(BUS_TRACE_SEND)) TraceData(record.name.c_str(), "Send", data, length, frame.ViewFormat());
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SEND, data, length);
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::Receive(char* buffer, int* length) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  if (!length || (!buffer && *length != 0) || (buffer && *length < 1)) {
    frame.Release();
    return ReportError(record, BUS_ERR_INVALID_ARGUMENT);
  }
  int result;
  if (!buffer) {
    int count = 0;
    result = record.device->GetBytesInReceiveBuffer(&count);
    if (result != BUS_OK || count < 0) count = 0;
    *length = count;
    std::string text = Format(64, "Bytes in receive buffer = %d", count);
    if (frame.Traced(BUS_TRACE_RECEIVE)) TraceText(record.name.c_str(), "Receive", "%s", text.c_str());
    WriteExternalLog(record.name.c_str(), BUS_LOG_OP_RECEIVE, text.c_str(), TextLength(text.c_str()));
  } else {
    const int room = *length - 1;
    int count = room;
    result = record.device->Receive(buffer, &count, frame.Client());
    if (result != BUS_OK || count < 0) count = 0;
    if (count > room) count = room;
    buffer[count] = '\0';
    *length = count;
    if (frame.Traced(BUS_TRACE_RECEIVE)) TraceData(record.name.c_str(), "Receive", buffer, count, frame.ViewFormat());
    WriteExternalLog(record.name.c_str(), BUS_LOG_OP_RECEIVE, buffer, count);
  }
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  int check = BUS_OK;
  if (length <= 0)
    check = BUS_ERR_EMPTY_STRING;
  else if (!data || !answer || !answerLength || *answerLength < 1)
    check = BUS_ERR_INVALID_ARGUMENT;
  if (check != BUS_OK) {
    frame.Release();
    return ReportError(record, check);
  }
  const bool traced = frame.Traced(BUS_TRACE_SENDRECEIVE);
  if (traced) TraceData(record.name.c_str(), "Send       ", data, length, frame.ViewFormat());
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SENDRECEIVE_SEND, data, length);
  const int room = *answerLength - 1;
  int count = room;
  int result = record.device->SendReceive(data, length, answer, &count);
  if (result != BUS_OK || count < 0) count = 0;
  if (count > room) count = room;
  answer[count] = '\0';
  *answerLength = count;
  if (frame.Traced(BUS_TRACE_SENDRECEIVE))
    TraceData(record.name.c_str(), "    Receive", answer, count, frame.ViewFormat());
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SENDRECEIVE_RECEIVE, answer, count);
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::SendReceive(const char* text, char* answer, int* answerLength) {
  return SendReceive(text, TextLength(text), answer, answerLength);
}

int CBusBroker::ReadStatusByte(int* status) {
  Record& record = *m_pRecord;
  if (status) *status = -1;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  if (!status) return ReportError(record, BUS_ERR_INVALID_ARGUMENT);
  Frame frame(record, Settings::LockOnly);
  int result = record.device->ReadStatusByte(status);
  if (frame.Traced(BUS_TRACE_READSTATUSBYTE)) {
    if (result == BUS_OK)
      TraceText(record.name.c_str(), "ReadStatusByte", "0x%02X", static_cast<unsigned>(*status));
    else
      TraceText(record.name.c_str(), "ReadStatusByte", "Failed (%d).", result);
  }
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_READSTATUSBYTE, status, sizeof(int));
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::DevClear() {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  int result = record.device->DevClear();
  if (frame.Traced(BUS_TRACE_DEVCLEAR)) TraceText(record.name.c_str(), "DevClear", "%s", "");
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_DEVCLEAR, nullptr, 0);
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::Trigger() {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  int result = record.device->Trigger();
  if (frame.Traced(BUS_TRACE_TRIGGER)) TraceText(record.name.c_str(), "Trigger", "%s", "");
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_TRIGGER, nullptr, 0);
  frame.Release();
  return ReportError(record, result);
}

int CBusBroker::Setting(SETTING_ID_T id, int value) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  // The owner's saved serial settings matter only to the settings the port's
  // client may change: the baud rate and the five time-outs.
  const bool clientSetting = id == SETTING_BAUDRATE || (id >= SETTING_READ_INTERVAL_TIMEOUT &&
                                                        id <= SETTING_WRITE_TOTAL_CONSTANT);
  Frame frame(record, clientSetting ? Settings::Restore : Settings::Keep);
  if (frame.Traced(BUS_TRACE_SETTING))
    TraceText(record.name.c_str(), "Setting", "ID = %d, nValue = %d", static_cast<int>(id), value);
  const int pair[2] = {static_cast<int>(id), value};
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SETTING, pair, sizeof pair);
  frame.Release();
  return ReportError(record, record.device->Setting(id, value));
}

int CBusBroker::SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  int result = record.device->SetNotifyCallback(callback, userWord);
  if (InstrumentTraceOn(record))
    TraceText(record.name.c_str(), "SetNotifyCallback", "Callback = %p, user word = 0x%jX",
              reinterpret_cast<void*>(callback), static_cast<uintmax_t>(userWord));
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SETNOTIFYCALLBACK, &callback, sizeof callback);
  return ReportError(record, result);
}

void CBusBroker::SetErrorMessageCallback(ErrorMessageCallback errorMode) {
  Record& record = *m_pRecord;
  intptr_t mode = reinterpret_cast<intptr_t>(errorMode);
  // -2 means something only to the constructor; anywhere else it would be
  // called as an address. It asks for boxes, so boxes it gets.
  if (mode == BUS_ERROR_MODE_NO_TRACE_WINDOW) mode = BUS_ERROR_MODE_MESSAGE_BOX;
  record.errorMode.store(mode);
  if (record.device && InstrumentTraceOn(record))
    TraceText(record.name.c_str(), "SetErrorMessageCallback", "Error mode = 0x%jX",
              static_cast<uintmax_t>(static_cast<uintptr_t>(mode)));
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SETERRORMESSAGECALLBACK, &mode, sizeof mode);
}

int CBusBroker::Log(const char* data, int length, int direction) {
  Record& record = *m_pRecord;
  if (!record.device) return ReportError(record, BUS_ERR_NOT_INITIALIZED);
  Frame frame(record, Settings::Restore);
  int check = BUS_OK;
  if (length < 0 || (!data && length > 0)) {
    check = BUS_ERR_INVALID_ARGUMENT;
  } else {
    if (length == 0) length = TextLength(data);
    if (length == 0) check = BUS_ERR_EMPTY_STRING;
  }
  if (check != BUS_OK) {
    frame.Release();
    return ReportError(record, check);
  }
  if (record.instrument) record.instrument->viewFormat.store(1);
  if (direction == BUS_LOG_SENT && frame.Traced(BUS_TRACE_SEND)) {
    TraceData(record.name.c_str(), "Send", data, length, frame.ViewFormat());
    if (length > Process().profile.HexLimit())
      TraceData(record.name.c_str(), "Last_Bytes", data + length - 2, 2, frame.ViewFormat());
  } else if (direction == BUS_LOG_RECEIVED && frame.Traced(BUS_TRACE_RECEIVE)) {
    TraceData(record.name.c_str(), "Receive", data, length, frame.ViewFormat());
  }
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SEND, data, length);
  frame.Release();
  return BUS_OK;
}

int CBusBroker::ShowWindow(int mode) {
  Record& record = *m_pRecord;
  {
    ProcessState& process = Process();
    std::lock_guard<plat::CriticalSection> guard(process.globalLock);
    EnsureTraceWindow();
    BusTraceWindow* window = process.window.load();
    if (window && mode >= BUS_WINDOW_HIDE && mode <= BUS_WINDOW_MINIMIZE) window->Show(mode);
  }
  WriteExternalLog(record.name.c_str(), BUS_LOG_OP_SHOWWINDOW, &mode, sizeof mode);
  return BUS_OK;
}
