#include "serialpnp.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "regvalue.h"
#include "serialsettings.h"

namespace ser = busbroker::serial;
using busbroker::EventLogWarning;

namespace {

constexpr uint32_t kPurgeAll = plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear | plat::kPurgeRxClear;

// The port's DCB of Init: exactly binary mode and continue-sending-after-XOFF,
// XON/XOFF limits 2048 and 512, XON 17 and XOFF 19.
plat::LineSettings DefaultDcb() {
  plat::LineSettings line;
  ser::SetDefaultLine(line);
  line.xonLim = 2048;
  line.xoffLim = 512;
  line.xonChar = 17;
  line.xoffChar = 19;
  return line;
}

// An open that fails because the port is not there is the normal case of an
// unplugged adapter and writes no warning.
bool IsAbsent(const plat::SerialStatus& status) {
  return status.code == ENOENT || status.code == ENODEV || status.code == ENXIO;
}

}  // namespace

CPnpSerial::CPnpSerial(std::unique_ptr<plat::SerialDevice> port)
    : m_port(port ? std::move(port) : std::make_unique<plat::SerialPort>()),
      m_dcb(DefaultDcb()),
      m_timeouts(ser::DefaultTimeouts()),
      m_savedDcb(m_dcb),
      m_savedTimeouts(m_timeouts),
      m_goodDcb(m_dcb),
      m_goodTimeouts(m_timeouts) {}

CPnpSerial::~CPnpSerial() {
  // First the watcher entry: once it is gone no callback can reach the lock,
  // the event or the port any more.
  m_watcher.Unregister();
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  m_port->Close();
}

void CPnpSerial::OnArrival(uintptr_t self) { reinterpret_cast<CPnpSerial*>(self)->m_present.Set(); }

void CPnpSerial::OnRemoval(uintptr_t self) {
  CPnpSerial* device = reinterpret_cast<CPnpSerial*>(self);
  std::lock_guard<plat::CriticalSection> guard(device->m_lock);
  device->ClosePort();
}

int CPnpSerial::Init(const plat::RegKey& busDevice, const plat::RegKey& instrument, const char* instrumentId,
                     std::string& busType) {
  busType = "PnpSerial";
  const std::optional<uint32_t> board = busbroker::DwordAny(busDevice, "BoardId");
  if (!board) return BUS_ERR_NO_BOARD_ID;
  m_com = static_cast<int>(*board);
  m_fileName = "\\\\.\\COM" + std::to_string(m_com);
  m_shortName = "COM" + std::to_string(m_com);
  // A watcher that cannot start has written its warning; the port then works
  // as long as it stays where it is.
  m_watcher.Register(m_shortName.c_str(), &OnArrival, &OnRemoval, reinterpret_cast<uintptr_t>(this));

  std::lock_guard<plat::CriticalSection> guard(m_lock);
  m_dcb = m_savedDcb = m_goodDcb = DefaultDcb();
  m_timeouts = m_savedTimeouts = m_goodTimeouts = ser::DefaultTimeouts();
  m_present.Reset();
  if (OpenPort() == BUS_OK) m_present.Set();
  return BUS_OK;
}

int CPnpSerial::OpenPort() {
  plat::SerialStatus st = m_port->Open(m_com);
  if (!st.ok()) {
    m_present.Reset();
    if (!IsAbsent(st)) EventLogWarning("CPnpSerial::Open: %s", st.text.c_str());
    return BUS_ERR_SERIAL_OPEN;
  }
  st = m_port->SetLine(m_dcb);
  if (!st.ok() && ser::IsRefusal(st)) {
    // A stored value that this port refuses must not keep it closed for good:
    // the last settings that it took come back, once.
    EventLogWarning("CPnpSerial::Open: %s; the last settings that opened are used", st.text.c_str());
    m_dcb = m_goodDcb;
    st = m_port->SetLine(m_dcb);
  }
  if (!st.ok()) {
    EventLogWarning("CPnpSerial::Open: %s", st.text.c_str());
    ClosePort();
    return BUS_ERR_SERIAL_COMM_STATE;
  }
  st = m_port->SetTimeouts(m_timeouts);
  if (!st.ok() && ser::IsRefusal(st)) {
    EventLogWarning("CPnpSerial::Open: %s; the last time-outs that opened are used", st.text.c_str());
    m_timeouts = m_goodTimeouts;
    st = m_port->SetTimeouts(m_timeouts);
  }
  if (!st.ok()) {
    EventLogWarning("CPnpSerial::Open: %s", st.text.c_str());
    ClosePort();
    return BUS_ERR_SERIAL_TIMEOUTS;
  }
  m_goodDcb = m_dcb;
  m_goodTimeouts = m_timeouts;
  return BUS_OK;
}

void CPnpSerial::ClosePort() {
  m_present.Reset();
  m_port->Close();
}

void CPnpSerial::EnsureOpen(uint32_t waitMs) {
  if (IsOpen()) return;
  if (m_present.Wait(waitMs) == plat::kWaitObject0) OpenPort();
}

void CPnpSerial::ApplyFailed(SETTING_ID_T id, int value, const plat::SerialStatus& status) {
  EventLogWarning("CPnpSerial::Setting(%d, %d): %s", static_cast<int>(id), value, status.text.c_str());
  if (!ser::IsRefusal(status)) ClosePort();
}

int CPnpSerial::Setting(SETTING_ID_T id, int value) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  plat::SerialStatus st;
  switch (ser::TargetOf(id)) {
    case ser::SettingTarget::kInvalid: return BUS_ERR_INVALID_ARGUMENT;
    case ser::SettingTarget::kEosMode: return StoreEosMode(value);
    case ser::SettingTarget::kEscape:
      ser::FollowEscape(value, m_dcb);  // before the call, whatever it gives
      if (!IsOpen()) return BUS_OK;
      st = m_port->Escape(ser::EscapeOf(value));
      if (st.ok()) return BUS_OK;
      ApplyFailed(id, value, st);
      return BUS_ERR_SERIAL_ESCAPE;
    case ser::SettingTarget::kEosChar: StoreEosChar(value); [[fallthrough]];
    case ser::SettingTarget::kLine: {
      plat::LineSettings line = m_dcb;
      plat::SerialTimeouts unused = m_timeouts;
      if (!ser::ChangeSetting(id, value, line, unused)) {
        EventLogWarning("CPnpSerial::Setting(%d, %d): the value is out of range", static_cast<int>(id), value);
        return BUS_ERR_SERIAL_COMM_STATE;
      }
      if (ser::CtsFlowCoupled(m_dcb, line)) TraceDevice("", "RTS handshake switches CTS output flow on");
      // Checked also while the port is closed: a value stored now is applied
      // at every later open, and one the port refuses would keep it closed.
      st = plat::ValidateLine(line);
      if (!st.ok()) {
        EventLogWarning("CPnpSerial::Setting(%d, %d): %s", static_cast<int>(id), value, st.text.c_str());
        return BUS_ERR_SERIAL_COMM_STATE;
      }
      if (!IsOpen()) {
        m_dcb = line;
        return id == SETTING_EOS_CHAR ? BUS_ERR_SERIAL_COMM_STATE : BUS_OK;
      }
      st = m_port->SetLine(line);
      if (st.ok() || !ser::IsRefusal(st)) m_dcb = line;
      if (st.ok()) {
        m_goodDcb = line;
        return BUS_OK;
      }
      ApplyFailed(id, value, st);
      return BUS_ERR_SERIAL_COMM_STATE;
    }
    case ser::SettingTarget::kTimeouts: {
      plat::LineSettings unused = m_dcb;
      ser::ChangeSetting(id, value, unused, m_timeouts);
      if (!IsOpen()) return BUS_OK;
      st = m_port->SetTimeouts(m_timeouts);
      if (st.ok()) {
        m_goodTimeouts = m_timeouts;
        return BUS_OK;
      }
      ApplyFailed(id, value, st);
      return BUS_ERR_SERIAL_TIMEOUTS;
    }
  }
  return BUS_ERR_INVALID_ARGUMENT;
}

int CPnpSerial::Send(const char* data, int length) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  const size_t asked = length > 0 ? static_cast<size_t>(length) : 0;
  if (!IsOpen()) return ser::SendResult({}, 0, asked);  // nothing could be written
  size_t written = 0;
  const plat::SerialStatus st = m_port->Write(data, asked, written);
  if (!st.ok()) {
    EventLogWarning("CPnpSerial::Send: %s", st.text.c_str());
    if (ser::IsGone(st)) ClosePort();
  }
  return ser::SendResult(st, written, asked);
}

int CPnpSerial::ReadPort(char* buffer, int length, int* count) {
  size_t done = 0;
  const plat::SerialStatus st = m_port->Read(buffer, length > 0 ? static_cast<size_t>(length) : 0, done);
  *count = static_cast<int>(done);
  if (st.ok()) return BUS_OK;
  ser::ReadFailureScope::Record(st);
  return ser::kReceiveFailed;
}

int CPnpSerial::Receive(char* buffer, int* length, bool raw) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(m_timeouts.readTotalConstant);
  if (!IsOpen()) {
    const bool byByte = !raw && EosMode() != BUS_EOS_OFF;
    const bool noRoom = *length <= 0;
    *length = 0;
    return byByte && noRoom ? BUS_ERR_INVALID_ARGUMENT : BUS_OK;
  }
  ser::ReadFailureScope reads;
  const int result = ReadWithEos(buffer, length, raw);
  if (!reads.Failure().ok()) {
    // What came before the failure is the answer; a port that went away is
    // closed and answers empty from now on, as a closed port does.
    EventLogWarning("CPnpSerial::Receive: %s", reads.Failure().text.c_str());
    if (ser::IsGone(reads.Failure())) ClosePort();
  }
  return result;
}

int CPnpSerial::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return SendThenReceive(data, length, answer, answerLength);
}

int CPnpSerial::ReadStatusByte(int* status) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  *status = 0;
  if (!IsOpen()) return BUS_ERR_GENERAL;
  uint32_t lines = 0;
  const plat::SerialStatus st = m_port->GetModemStatus(lines);
  if (!st.ok()) {
    if (ser::IsGone(st)) ClosePort();
    return BUS_ERR_GENERAL;
  }
  *status = static_cast<int>(lines);
  return BUS_OK;
}

int CPnpSerial::DevClear() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  if (!IsOpen()) return BUS_OK;
  const plat::SerialStatus st = m_port->Purge(kPurgeAll);
  if (!st.ok()) {
    EventLogWarning("CPnpSerial::DevClear: %s", st.text.c_str());
    ClosePort();
  }
  return BUS_OK;
}

int CPnpSerial::Trigger() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  return BUS_ERR_NOT_SUPPORTED;
}

int CPnpSerial::SetNotifyCallback(BusNotifyCallback, uintptr_t) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  return BUS_ERR_NOT_SUPPORTED;
}

int CPnpSerial::GetBytesInReceiveBuffer(int* count) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  *count = 0;
  if (!IsOpen()) return BUS_ERR_GENERAL;
  plat::QueueCounts counts;
  const plat::SerialStatus st = m_port->GetQueueCounts(counts);
  if (!st.ok()) {
    if (ser::IsGone(st)) ClosePort();
    return BUS_ERR_GENERAL;
  }
  *count = counts.inQueue > INT_MAX ? INT_MAX : static_cast<int>(counts.inQueue);
  return BUS_OK;
}

void CPnpSerial::SaveSettings() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  TraceDevice("", "Save settings");
  m_savedDcb = m_dcb;
  m_savedTimeouts = m_timeouts;
}

void CPnpSerial::RestoreSettings() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  EnsureOpen(0);
  TraceDevice("", "Restore settings");
  m_dcb.baudRate = m_savedDcb.baudRate;
  m_timeouts = m_savedTimeouts;
  if (!IsOpen()) return;
  m_port->SetLine(m_dcb);
  m_port->SetTimeouts(m_timeouts);
}
