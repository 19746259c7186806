#include "serial_router.h"

#include <cstring>
#include <new>

#include "handsetlink.h"
#include "report.h"

namespace handsetlink {

namespace {

// Where the relaydock libraries' reports go (see ReportTrampoline).
std::atomic<ErrorMessageCallback> g_relaydockReport{nullptr};

constexpr int kRouterNoLink = -2;
constexpr int kRouterNotOffered = -3;

bool SameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The setting ids that the USB router takes; the serial-line ids it has no use
// for are accepted without a call.
bool RouterTakes(int id) { return id == 0 || id == 1 || id == 2 || id == 3 || id == 10; }
bool RouterIgnores(int id) { return (id >= 4 && id <= 9) || (id >= 11 && id <= 18); }

}  // namespace

void CSerialRouter::ReportTrampoline(const char* text, const char* caption) {
  Deliver(g_relaydockReport.load(), text ? text : "", caption ? caption : "");
}

CSerialRouter::CSerialRouter(ErrorMessageCallback errorMode) : m_errorMode(errorMode) {
  g_relaydockReport.store(errorMode);
}

CSerialRouter::~CSerialRouter() = default;

CSerialRouter::Mode CSerialRouter::LinkMode() const {
  if (m_logMode && m_relaydock && m_bus) return Mode::Log;
  if (m_relaydock) return Mode::Relaydock;
  if (m_vanto) return Mode::Vanto;
  if (m_bus) return Mode::Bus;
  return Mode::None;
}

int CSerialRouter::Initialize(const char* id, char* type, int size) {
  m_bus.reset(new (std::nothrow) CBusBroker(LowerErrorMode(m_errorMode.load())));
  if (!m_bus) return ZIROVODUR_LINK_NO_MEMORY_BUS;

  int slot = -1, subPart = -1;
  char instrumentId[32] = {};
  char instrumentType[32] = {};
  if (!id || m_bus->GetInfo(id, &slot, &subPart, instrumentId, instrumentType) != 0)
    return m_bus->Initialize(id, type, size);

  if (SameText(instrumentType, ZIROVODUR_LINK_VANTO)) {
    m_bus.reset();
    m_channel = subPart;
    m_vanto.reset(new (std::nothrow) CVanto);
    if (!m_vanto) return ZIROVODUR_LINK_NO_MEMORY_VANTO;
    if (m_vanto->Initialize(instrumentId, 0, 0) != 0) {
      m_vanto.reset();
      return ZIROVODUR_LINK_VANTO_FAILED;
    }
    if (m_vanto->SerialInitialize(m_channel, 9600, 8, 0, 0) != 0) {
      m_vanto.reset();
      return ZIROVODUR_LINK_CHANNEL_FAILED;
    }
    return 0;
  }

  if (SameText(instrumentType, ZIROVODUR_LINK_KESTREVON)) {
    m_bus.reset();
    m_relaydock.reset(new (std::nothrow) CRelaydock(reinterpret_cast<ErrorMessageCallback>(kErrorModeMessageBox)));
    if (!m_relaydock) return ZIROVODUR_LINK_NO_MEMORY_RELAYDOCK;
    if (m_relaydock->Initialize(id, 0, 0, kRouterLibrary) != 0) {
      m_relaydock.reset();
      return ZIROVODUR_LINK_ROUTER_FAILED;
    }
    return 0;
  }

  if (SameText(instrumentType, ZIROVODUR_LINK_USBLOG)) {
    m_relaydock.reset(new (std::nothrow) CRelaydock(reinterpret_cast<ErrorMessageCallback>(kErrorModeMessageBox)));
    if (!m_relaydock) return ZIROVODUR_LINK_NO_MEMORY_RELAYDOCK;
    if (m_relaydock->Initialize(id, 0, 0, kRouterLibrary) != 0) {
      m_relaydock.reset();
      return ZIROVODUR_LINK_ROUTER_FAILED;
    }
    if (m_bus->Initialize(instrumentId, type, size) != 0) {
      m_bus.reset();  // the USB router stays as the link
      return ZIROVODUR_LINK_ROUTER_FAILED;
    }
    m_logMode = true;
    return 0;
  }

  return m_bus->Initialize(instrumentId, type, size);
}

int CSerialRouter::Setting(SETTING_ID_T id, int value) {
  switch (LinkMode()) {
    case Mode::Bus:
      return m_bus->Setting(id, value);
    case Mode::Vanto:
      return m_vanto->SerialSetting(m_channel, id, value);
    case Mode::Relaydock:
      if (RouterTakes(id)) return m_relaydock->SetParameterInteger(id, value);
      return RouterIgnores(id) ? 0 : kRouterNoLink;
    case Mode::Log:
      if (RouterTakes(id)) return m_relaydock->SetParameterInteger(id, value);
      if (RouterIgnores(id)) return 0;
      return id > 18 ? m_bus->Setting(id, value) : kRouterNoLink;
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::Send(const char* data, int length) {
  switch (LinkMode()) {
    case Mode::Bus:
      return m_bus->Send(data, length);
    case Mode::Vanto:
      return m_vanto->SerialSend(m_channel, data, length, 0);
    case Mode::Relaydock:
      return m_relaydock->Send(data, length);
    case Mode::Log: {
      const int sent = m_relaydock->Send(data, length);
      const int logged = m_bus->Log(data, length, BUS_LOG_SENT);
      return sent == 0 && logged == 0 ? 0 : kRouterNoLink;
    }
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::Receive(char* buffer, int* length) {
  switch (LinkMode()) {
    case Mode::Bus:
      return m_bus->Receive(buffer, length);
    case Mode::Vanto:
      return m_vanto->SerialReceive(m_channel, buffer, length, 0);
    case Mode::Relaydock:
      return m_relaydock->Receive(buffer, length);
    case Mode::Log:
      if (m_relaydock->Receive(buffer, length) != 0) return kRouterNoLink;
      if (length && *length > 0 && m_bus->Log(buffer, *length, BUS_LOG_RECEIVED) != 0) return kRouterNoLink;
      return 0;
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::SendReceive(const char* text, char* answer, int* length) {
  switch (LinkMode()) {
    case Mode::Bus:
      return m_bus->SendReceive(text, answer, length);
    case Mode::Vanto: {
      const int sent = m_vanto->SerialSend(m_channel, text, 0, 0);
      if (sent != 0) return sent;
      return m_vanto->SerialReceive(m_channel, answer, length, 0);
    }
    case Mode::Relaydock:
    case Mode::Log:
      return m_relaydock->SendReceive2(text, answer, length);
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::DevClear() {
  switch (LinkMode()) {
    case Mode::Bus:
      return m_bus->DevClear();
    case Mode::Vanto:
      return m_vanto->SerialClearBuffers(m_channel);
    case Mode::Relaydock:
      return m_relaydock->Reset();
    case Mode::Log: {
      const int reset = m_relaydock->Reset();
      const int cleared = m_bus->DevClear();
      return reset == 0 && cleared == 0 ? 0 : kRouterNoLink;
    }
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::ShowWindow(int mode) {
  switch (LinkMode()) {
    case Mode::Bus:
    case Mode::Log:
      return m_bus->ShowWindow(mode);
    case Mode::Vanto:
    case Mode::Relaydock:
      return kRouterNotOffered;
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

int CSerialRouter::GetModemStatus(int* status) {
  int local = 0;
  if (!status) status = &local;
  switch (LinkMode()) {
    case Mode::Bus:
    case Mode::Log:
      return m_bus->ReadStatusByte(status);
    case Mode::Vanto:
      return m_vanto->SerialModemStatus(m_channel, status);
    case Mode::Relaydock:
      return kRouterNotOffered;
    case Mode::None:
      break;
  }
  return kRouterNoLink;
}

void CSerialRouter::SetErrorMessageCallback(ErrorMessageCallback errorMode) {
  m_errorMode = errorMode;
  switch (LinkMode()) {
    case Mode::Bus:
      m_bus->SetErrorMessageCallback(LowerErrorMode(errorMode));
      break;
    case Mode::Relaydock:
      g_relaydockReport.store(errorMode);
      m_relaydock->RegisterErrorMessageCallback(&ReportTrampoline);
      break;
    case Mode::Log:
      // Both sides report: the bus server directly, the USB router through
      // the trampoline.
      m_bus->SetErrorMessageCallback(LowerErrorMode(errorMode));
      g_relaydockReport.store(errorMode);
      m_relaydock->RegisterErrorMessageCallback(&ReportTrampoline);
      break;
    case Mode::Vanto:
    case Mode::None:
      break;
  }
}

}  // namespace handsetlink
