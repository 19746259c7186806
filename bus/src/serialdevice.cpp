#include "serialdevice.h"

#include <climits>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "regvalue.h"
#include "serialsettings.h"

namespace ser = busbroker::serial;
using busbroker::EventLogWarning;

namespace {
constexpr uint32_t kPurgeAll = plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear | plat::kPurgeRxClear;
}  // namespace

CSerial::CSerial(std::unique_ptr<plat::SerialDevice> port)
    : m_port(port ? std::move(port) : std::make_unique<plat::SerialPort>()) {}

CSerial::~CSerial() { m_port->Close(); }

int CSerial::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                  std::string& busType) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  busType = "Serial";
  const std::optional<uint32_t> board = busbroker::DwordAny(busDevice, "BoardId");
  if (!board) return BUS_ERR_NO_BOARD_ID;
  const int com = static_cast<int>(*board);

  plat::SerialStatus st = m_port->Open(com);
  if (!st.ok()) {
    EventLogWarning("CSerial::Init: %s", st.text.c_str());
    return BUS_ERR_SERIAL_OPEN;
  }
  plat::LineSettings line;
  st = m_port->GetLine(line);
  if (st.ok()) {
    ser::SetDefaultLine(line);
    st = m_port->SetLine(line);
  }
  if (!st.ok()) {
    EventLogWarning("CSerial::Init: %s", st.text.c_str());
    return BUS_ERR_SERIAL_COMM_STATE;
  }
  const plat::SerialTimeouts timeouts = ser::DefaultTimeouts();
  {
    std::lock_guard<std::mutex> settings(m_settingsLock);
    m_dcb = m_savedDcb = line;
    st = m_port->SetTimeouts(timeouts);
    if (st.ok()) m_timeouts = m_savedTimeouts = timeouts;
  }
  if (!st.ok()) {
    EventLogWarning("CSerial::Init: %s", st.text.c_str());
    return BUS_ERR_SERIAL_TIMEOUTS;
  }
  return DevClear();
}

int CSerial::Setting(SETTING_ID_T id, int value) {
  plat::SerialStatus st;
  switch (ser::TargetOf(id)) {
    case ser::SettingTarget::kInvalid: return BUS_ERR_INVALID_ARGUMENT;
    case ser::SettingTarget::kEosMode: return StoreEosMode(value);
    case ser::SettingTarget::kEscape: {
      st = m_port->Escape(ser::EscapeOf(value));
      if (!st.ok()) {
        EventLogWarning("CSerial::Setting(%d, %d): %s", static_cast<int>(id), value, st.text.c_str());
        return BUS_ERR_SERIAL_ESCAPE;
      }
      std::lock_guard<std::mutex> settings(m_settingsLock);
      ser::FollowEscape(value, m_dcb);
      return BUS_OK;
    }
    case ser::SettingTarget::kEosChar: StoreEosChar(value); [[fallthrough]];
    case ser::SettingTarget::kLine: {
      std::lock_guard<std::mutex> settings(m_settingsLock);
      plat::LineSettings line = m_dcb;
      plat::SerialTimeouts unused = m_timeouts;
      if (!ser::ChangeSetting(id, value, line, unused)) {
        EventLogWarning("CSerial::Setting(%d, %d): the value is out of range", static_cast<int>(id), value);
        return BUS_ERR_SERIAL_COMM_STATE;
      }
      if (ser::CtsFlowCoupled(m_dcb, line)) TraceDevice("", "RTS handshake switches CTS output flow on");
      st = m_port->SetLine(line);
      if (!st.ok()) {
        // The stored DCB stays as the port has it, so that a refused value
        // does not make every later setting fail with it.
        EventLogWarning("CSerial::Setting(%d, %d): %s", static_cast<int>(id), value, st.text.c_str());
        return BUS_ERR_SERIAL_COMM_STATE;
      }
      m_dcb = line;
      return BUS_OK;
    }
    case ser::SettingTarget::kTimeouts: {
      std::lock_guard<std::mutex> settings(m_settingsLock);
      plat::LineSettings unused = m_dcb;
      plat::SerialTimeouts timeouts = m_timeouts;
      ser::ChangeSetting(id, value, unused, timeouts);
      st = m_port->SetTimeouts(timeouts);
      if (!st.ok()) {
        EventLogWarning("CSerial::Setting(%d, %d): %s", static_cast<int>(id), value, st.text.c_str());
        return BUS_ERR_SERIAL_TIMEOUTS;
      }
      m_timeouts = timeouts;
      return BUS_OK;
    }
  }
  return BUS_ERR_INVALID_ARGUMENT;
}

int CSerial::Send(const char* data, int length) {
  const size_t asked = length > 0 ? static_cast<size_t>(length) : 0;
  size_t written = 0;
  const plat::SerialStatus st = m_port->Write(data, asked, written);
  if (!st.ok()) EventLogWarning("CSerial::Send: %s", st.text.c_str());
  return ser::SendResult(st, written, asked);
}

int CSerial::ReadPort(char* buffer, int length, int* count) {
  size_t done = 0;
  const plat::SerialStatus st = m_port->Read(buffer, length > 0 ? static_cast<size_t>(length) : 0, done);
  *count = static_cast<int>(done);
  if (st.ok()) return BUS_OK;
  ser::ReadFailureScope::Record(st);
  return ser::kReceiveFailed;
}

int CSerial::Receive(char* buffer, int* length, bool raw) {
  ser::ReadFailureScope reads;
  const int result = ReadWithEos(buffer, length, raw);
  if (result != BUS_OK) return result;
  if (!reads.Failure().ok()) {
    EventLogWarning("CSerial::Receive: %s", reads.Failure().text.c_str());
    return ser::kReceiveFailed;
  }
  return BUS_OK;
}

int CSerial::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return SendThenReceive(data, length, answer, answerLength);
}

int CSerial::ReadStatusByte(int* status) {
  uint32_t lines = 0;
  if (!m_port->GetModemStatus(lines).ok()) {
    *status = 0;
    return BUS_ERR_GENERAL;
  }
  *status = static_cast<int>(lines);
  return BUS_OK;
}

int CSerial::DevClear() {
  const plat::SerialStatus st = m_port->Purge(kPurgeAll);
  if (st.ok()) return BUS_OK;
  EventLogWarning("CSerial::DevClear: %s", st.text.c_str());
  return BUS_ERR_SERIAL_PURGE;
}

int CSerial::Trigger() { return BUS_ERR_NOT_SUPPORTED; }

int CSerial::SetNotifyCallback(BusNotifyCallback, uintptr_t) { return BUS_ERR_NOT_SUPPORTED; }

int CSerial::GetBytesInReceiveBuffer(int* count) {
  plat::QueueCounts counts;
  if (!m_port->GetQueueCounts(counts).ok()) {
    *count = 0;
    return BUS_ERR_GENERAL;
  }
  *count = counts.inQueue > INT_MAX ? INT_MAX : static_cast<int>(counts.inQueue);
  return BUS_OK;
}

void CSerial::SaveSettings() {
  TraceDevice("", "Save settings");
  std::lock_guard<std::mutex> settings(m_settingsLock);
  m_savedDcb = m_dcb;
  m_savedTimeouts = m_timeouts;
}

void CSerial::RestoreSettings() {
  TraceDevice("", "Restore settings");
  std::lock_guard<std::mutex> settings(m_settingsLock);
  plat::LineSettings line = m_dcb;
  line.baudRate = m_savedDcb.baudRate;
  if (m_port->SetLine(line).ok()) m_dcb = line;
  if (m_port->SetTimeouts(m_savedTimeouts).ok()) m_timeouts = m_savedTimeouts;
}
