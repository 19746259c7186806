// CZirovodur: the handle, the process-wide list of shared phone objects, and
// the flat dll mirror.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>

#include "benchplat/threads.h"
#include "benchplat/version.h"
#include "handsetlink.h"
#include "phone_objects.h"
#include "report.h"
#include "zirovodur_list.h"

BENCHDESK_LIBRARY_VERSION("handsetlink", 1, 0, 0, 0)

namespace handsetlink {

namespace {

constexpr const char* kHandleCaption = "ERROR in the interface class of Zirovodur.dll";

struct PhoneList {
  plat::CriticalSection lock;
  std::list<PhoneNode> nodes;  // appended at the end; the first match wins
};

PhoneList& List() {
  static PhoneList list;  // phone objects still listed when the library goes are not destroyed
  return list;
}

using ListLock = ReportingLock<plat::CriticalSection>;

void CopyBounded(char* to, size_t room, const char* from) {
  std::snprintf(to, room, "%s", from ? from : "");
}

PhoneNode* FindByInstrument(const char* instrumentId, const char* instrumentType, int slot, int subPart) {
  for (PhoneNode& node : List().nodes)
    if (std::strcmp(node.instrumentId, instrumentId) == 0 && std::strcmp(node.instrumentType, instrumentType) == 0 &&
        node.slot == slot && node.subPart == subPart)
      return &node;
  return nullptr;
}

PhoneNode* FindByPhone(const CBaseZirovodur* phone) {
  for (PhoneNode& node : List().nodes)
    if (node.phone == phone) return &node;
  return nullptr;
}

void HandleReport(ErrorMessageCallback mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void HandleReport(ErrorMessageCallback mode, const char* format, ...) {
  if (!mode) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(kReportRoom, format, args);
  va_end(args);
  Deliver(mode, std::move(text), kHandleCaption);
}

const char* Shown(const char* text) { return text ? text : ""; }

}  // namespace

std::vector<PhoneNode> SnapshotPhoneList() {
  ListLock guard(List().lock);
  return {List().nodes.begin(), List().nodes.end()};
}

}  // namespace handsetlink

using namespace handsetlink;

CZirovodur::CZirovodur() : CZirovodur(reinterpret_cast<ErrorMessageCallback>(ZIROVODUR_ERROR_MODE_MESSAGE_BOX)) {}

CZirovodur::CZirovodur(ErrorMessageCallback errorMode) : m_pPhone(nullptr), m_errorMode(errorMode) {}

CZirovodur::~CZirovodur() {
  ListLock guard(List().lock);
  Release();
}

void CZirovodur::Release() {
  if (!m_pPhone) return;
  PhoneList& list = List();
  for (auto node = list.nodes.begin(); node != list.nodes.end(); ++node) {
    if (node->phone != m_pPhone) continue;
    if (node->count >= 2) {
      --node->count;
    } else {
      // The phone object's error mode may be a function of a library that
      // has gone since it was set; its last words go to this handle's own.
      node->phone->SetErrorMessageCallback(m_errorMode);
      delete node->phone;
      list.nodes.erase(node);
    }
    break;
  }
  m_pPhone = nullptr;
}

CZirovodur& CZirovodur::operator=(const CZirovodur& other) {
  if (this == &other) return *this;
  ListLock guard(List().lock);
  if (other.m_pPhone != m_pPhone) {
    // Count the new binding before the old one goes, so that a phone object
    // reached by both is never freed in between.
    if (PhoneNode* node = other.m_pPhone ? FindByPhone(other.m_pPhone) : nullptr) ++node->count;
    Release();
    m_pPhone = other.m_pPhone;
  }
  m_errorMode = other.m_errorMode;
  return *this;
}

int CZirovodur::Initialize(const char* id, char* type, int size) {
  PhoneList& list = List();
  ListLock guard(list.lock);
  if (m_pPhone) return ZIROVODUR_OK;

  int slot = -1, subPart = -1;
  char instrumentId[32] = {};
  char instrumentType[32] = {};
  {
    std::unique_ptr<CBusBroker> bus(new (std::nothrow) CBusBroker(
        LowerErrorMode(reinterpret_cast<ErrorMessageCallback>(ZIROVODUR_ERROR_MODE_MESSAGE_BOX))));
    if (!bus) {
      HandleReport(m_errorMode, "Internal error in CZirovodur::Initialize\nFailed to allocate memory\n");
      return ZIROVODUR_NO_MEMORY_BUS;
    }
    if (!id || bus->GetInfo(id, &slot, &subPart, instrumentId, instrumentType) != 0) {
      HandleReport(m_errorMode,
                   "Internal error in CZirovodur::Initialize\nFailed to get instrument id from logical id %s\n",
                   Shown(id));
      return ZIROVODUR_ID_UNRESOLVED;
    }
    if (instrumentId[0] == '\0') {
      HandleReport(m_errorMode,
                   "Internal error in CZirovodur::Initialize\nFailed to get instrument id from logical id %s, string "
                   "was empty\n",
                   id);
      return ZIROVODUR_ID_EMPTY;
    }
  }
  instrumentId[sizeof PhoneNode::instrumentId - 1] = '\0';
  instrumentType[sizeof PhoneNode::instrumentType - 1] = '\0';

  if (PhoneNode* node = FindByInstrument(instrumentId, instrumentType, slot, subPart)) {
    ++node->count;
    m_pPhone = node->phone;
    if (type && *type && std::strcmp(type, node->typeName) != 0) {
      HandleReport(m_errorMode, "The expected instrument type %s for instrument id %s\nhas earlier been created of type %s\n",
                   type, id, node->typeName);
      return ZIROVODUR_ERROR;
    }
    if (type && !*type && size > 0) CopyBounded(type, static_cast<size_t>(size), node->typeName);
    return ZIROVODUR_OK;
  }

  CBaseZirovodur* phone = CBaseZirovodur::Create(type, m_errorMode);
  if (!phone) {
    HandleReport(m_errorMode,
                 "The instrument type %s for instrument id %s is invalid!\nSupported instrument types in this dll "
                 "are:\n\tBaseZirovodur\n\tOrvane\n\tPexwin\n\tSulmoor\n\tTarquel",
                 Shown(type), id);
    return ZIROVODUR_ERROR;
  }

  const bool wasEmpty = list.nodes.empty();
  try {
    PhoneNode& node = list.nodes.emplace_back();
    CopyBounded(node.typeName, sizeof node.typeName, type);
    CopyBounded(node.instrumentId, sizeof node.instrumentId, instrumentId);
    CopyBounded(node.instrumentType, sizeof node.instrumentType, instrumentType);
    node.slot = slot;
    node.subPart = subPart;
    node.phone = phone;
    node.count = 1;
  } catch (const std::bad_alloc&) {
    // Without a node nobody could ever free the phone object (nor the port it
    // would hold open): it goes now, and the handle stays unbound.
    delete phone;
    HandleReport(m_errorMode, "Internal error inCZirovodur::Initialize\nFailed to allocate memory\n");
    return wasEmpty ? ZIROVODUR_NO_MEMORY_FIRST_NODE : ZIROVODUR_NO_MEMORY_NODE;
  }
  m_pPhone = phone;

  try {
    return phone->Initialize(id, type);
  } catch (...) {
    throw "Error in CZirovodur::Initialize. Exception when initializing the BaseZirovodur Object";
  }
}

// --- Forwards -------------------------------------------------------------------

#define ZIROVODUR_BOUND_OR(text, failure)   \
  if (!m_pPhone) {                          \
    HandleReport(m_errorMode, "%s", text);  \
    return failure;                         \
  }
#define ZIROVODUR_TELEPHONE() ZIROVODUR_BOUND_OR("Invalid telephone object", ZIROVODUR_ERROR)

int CZirovodur::InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs);
}

int CZirovodur::DevClear() {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->DevClear();
}

int CZirovodur::ShowWindow(int mode) {
  ZIROVODUR_BOUND_OR("Invalid instrument object", ZIROVODUR_ERROR);
  return m_pPhone->ShowWindow(mode);
}

int CZirovodur::SendReceive(const char* text, char* answer, int* length) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->SendReceive(text, answer, length);
}

int CZirovodur::SendReceiveUntilCR(const char* text, char* answer, int size) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->SendReceiveUntilCR(text, answer, size);
}

int CZirovodur::SendReceiveUntilLF(const char* text, char* answer, int size) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->SendReceiveUntilLF(text, answer, size);
}

int CZirovodur::SendReceiveCommand(const char* command, char* answer, int size) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->SendReceiveCommand(command, answer, size);
}

int CZirovodur::Send(const char* data, int length) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->Send(data, length);
}

int CZirovodur::Receive(char* buffer, int* length) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->Receive(buffer, length);
}

int CZirovodur::WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->WaitTrigReceive(buffer, firstTimeoutMs, nextTimeoutMs);
}

int CZirovodur::ReceiveUntilCR(char* buffer, int size) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->ReceiveUntilCR(buffer, size);
}

int CZirovodur::ReceiveUntilLF(char* buffer, int size) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->ReceiveUntilLF(buffer, size);
}

int CZirovodur::SetComPortTimeout(int timeoutMs) {
  ZIROVODUR_TELEPHONE();
  try {
    return m_pPhone->SetComPortTimeout(timeoutMs);
  } catch (...) {
    throw "Exception in CZirovodur::SetComPortTimeout";
  }
}

int CZirovodur::SetComPortBaudrate(int baudRate) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->SetComPortBaudrate(baudRate);
}

int CZirovodur::SetComProperties(COMM_PROPERTIES property, int value) {
  ZIROVODUR_TELEPHONE();
  try {
    return m_pPhone->SetComProperties(property, value);
  } catch (...) {
    throw "Exception in CZirovodur::SetComProperties";
  }
}

int CZirovodur::ComPortRTS(COMPORT_CONTROL control) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->ComPortRTS(control);
}

int CZirovodur::SetFlowControl(COMPORT_CONTROL control, int value) {
  ZIROVODUR_TELEPHONE();
  try {
    return m_pPhone->SetFlowControl(control, value);
  } catch (...) {
    throw "Exception in CZirovodur::SetFlowControl";
  }
}

int CZirovodur::GetModemStatus(int* status) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->GetModemStatus(status);
}

int CZirovodur::EnterTransparentMode(const char* path) {
  ZIROVODUR_TELEPHONE();
  return m_pPhone->EnterTransparentMode(path);
}

void CZirovodur::SetErrorMessageCallback(ErrorMessageCallback errorMode) {
  ZIROVODUR_BOUND_OR("Invalid instrument object", );
  m_pPhone->SetErrorMessageCallback(errorMode);
}

void CZirovodur::SetIntelligence(unsigned char flag) {
  ZIROVODUR_BOUND_OR("Invalid instrument object", );
}

#undef ZIROVODUR_TELEPHONE
#undef ZIROVODUR_BOUND_OR

// --- The dll mirror ------------------------------------------------------------------

extern "C" {

void dllConstructor(CZirovodur** handle, ErrorMessageCallback errorMode) {
  if (handle) *handle = new (std::nothrow) CZirovodur(errorMode);
}

void dllDestructor(CZirovodur* handle) { delete handle; }

void dllSetErrorMessageCallback(CZirovodur* handle, ErrorMessageCallback errorMode) {
  if (handle) handle->SetErrorMessageCallback(errorMode);
}

int dllInitialize(CZirovodur* handle, const char* id, char* type, int size) {
  return handle ? handle->Initialize(id, type, size) : ZIROVODUR_ERROR;
}

int dllInitializeComPort(CZirovodur* handle, int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  return handle ? handle->InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs) : ZIROVODUR_ERROR;
}

int dllDevClear(CZirovodur* handle) { return handle ? handle->DevClear() : ZIROVODUR_ERROR; }

void dllSetStateTracking(CZirovodur* handle, unsigned char flag) {
  if (handle) handle->SetIntelligence(flag);
}

int dllShowWindow(CZirovodur* handle, int mode) { return handle ? handle->ShowWindow(mode) : ZIROVODUR_ERROR; }

int dllSendReceive(CZirovodur* handle, const char* text, char* answer, int* length) {
  return handle ? handle->SendReceive(text, answer, length) : ZIROVODUR_ERROR;
}

int dllSendReceiveUntilCR(CZirovodur* handle, const char* text, char* answer, int size) {
  return handle ? handle->SendReceiveUntilCR(text, answer, size) : ZIROVODUR_ERROR;
}

int dllSendReceiveUntilLF(CZirovodur* handle, const char* text, char* answer, int size) {
  return handle ? handle->SendReceiveUntilLF(text, answer, size) : ZIROVODUR_ERROR;
}

int dllSendReceiveCommand(CZirovodur* handle, const char* command, char* answer, int size) {
  return handle ? handle->SendReceiveCommand(command, answer, size) : ZIROVODUR_ERROR;
}

int dllSend(CZirovodur* handle, const char* data, int length) {
  return handle ? handle->Send(data, length) : ZIROVODUR_ERROR;
}

int dllReceive(CZirovodur* handle, char* buffer, int* length) {
  return handle ? handle->Receive(buffer, length) : ZIROVODUR_ERROR;
}

int dllWaitTrigReceive(CZirovodur* handle, char* buffer, int firstTimeoutMs, int nextTimeoutMs) {
  return handle ? handle->WaitTrigReceive(buffer, firstTimeoutMs, nextTimeoutMs) : ZIROVODUR_ERROR;
}

int dllReceiveUntilCR(CZirovodur* handle, char* buffer, int size) {
  return handle ? handle->ReceiveUntilCR(buffer, size) : ZIROVODUR_ERROR;
}

int dllReceiveUntilLF(CZirovodur* handle, char* buffer, int size) {
  return handle ? handle->ReceiveUntilLF(buffer, size) : ZIROVODUR_ERROR;
}

int dllSetComPortTimeout(CZirovodur* handle, int timeoutMs) {
  return handle ? handle->SetComPortTimeout(timeoutMs) : ZIROVODUR_ERROR;
}

int dllSetComProperties(CZirovodur* handle, COMM_PROPERTIES property, int value) {
  return handle ? handle->SetComProperties(property, value) : ZIROVODUR_ERROR;
}

int dllSetComPortBaudrate(CZirovodur* handle, int baudRate) {
  return handle ? handle->SetComPortBaudrate(baudRate) : ZIROVODUR_ERROR;
}

int dllComPortRTS(CZirovodur* handle, COMPORT_CONTROL control) {
  return handle ? handle->ComPortRTS(control) : ZIROVODUR_ERROR;
}

int dllSetFlowControl(CZirovodur* handle, COMPORT_CONTROL control, int value) {
  return handle ? handle->SetFlowControl(control, value) : ZIROVODUR_ERROR;
}

int dllEnterTransparentMode(CZirovodur* handle, const char* path) {
  return handle ? handle->EnterTransparentMode(path) : ZIROVODUR_ERROR;
}

}  // extern "C"
