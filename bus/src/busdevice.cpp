/*
 * Supplies the behaviour devices share: settings bound from an instrument record, tracing, event
 * callbacks and reads that stop at an end character. Bind keeps addresses rather than values, so a
 * change in the record shows at the next call of SleepTime, TraceOn or Switch. ReadWithEos is
 * built on ReadPort, and SendThenReceive chains Send, an optional pause and Receive.
 */
#include "busdevice.h"

#include <cstdarg>
#include <string>

#include "benchplat/clock.h"
#include "diagnostics.h"
#include "trace.h"

CBaseDevice::CBaseDevice() = default;
CBaseDevice::~CBaseDevice() = default;

int CBaseDevice::GetBytesInReceiveBuffer(int* count) {
  if (count) *count = 0;
  return BUS_ERR_NOT_SUPPORTED;
}

void CBaseDevice::SaveSettings() {}
void CBaseDevice::RestoreSettings() {}

void CBaseDevice::Bind(const char* instrumentName, const std::atomic<int32_t>* traceOn,
                       const std::atomic<int32_t>* switches, const std::atomic<uint32_t>* sleepMs) {
  m_name = instrumentName;
  m_traceOn = traceOn;
  m_switches = switches;
  m_sleepMs = sleepMs;
}

const char* CBaseDevice::InstrumentName() const { return m_name ? m_name : ""; }
uint32_t CBaseDevice::SleepTime() const { return m_sleepMs ? m_sleepMs->load() : 0; }
bool CBaseDevice::TraceOn() const { return m_traceOn && m_traceOn->load() != 0; }
bool CBaseDevice::Switch(BusTraceSwitch which) const {
  return m_switches && which >= 0 && which < BUS_TRACE_SWITCH_COUNT && m_switches[which].load() != 0;
}

void CBaseDevice::TraceDevice(const char* operation, const char* format, ...) {
  if (!m_name || !TraceOn() || !busbroker::TraceWindowExists()) return;
  va_list args;
  va_start(args, format);
  std::string text = busbroker::FormatV(10240, format, args);
  va_end(args);
  // The finished text is passed through "%s" so that percent signs in it are not read as format
  // directives a second time.
  busbroker::TraceText(m_name, operation, "%s", text.c_str());
}

void CBaseDevice::StoreNotify(BusNotifyCallback callback, uintptr_t userWord) {
  std::lock_guard<std::mutex> guard(m_notifyLock);
  m_notify = callback;
  m_userWord = callback ? userWord : 0;
}

bool CBaseDevice::HasNotify() const {
  std::lock_guard<std::mutex> guard(m_notifyLock);
  return m_notify != nullptr;
}

bool CBaseDevice::Notify(int event, int status) {
  BusNotifyCallback callback;
  uintptr_t userWord;
  {
    // Callback and user word are copied under one lock so that they belong together. The call
    // follows after the lock is released, so a callback may itself use StoreNotify or HasNotify
    // without deadlock.
    std::lock_guard<std::mutex> guard(m_notifyLock);
    callback = m_notify;
    userWord = m_userWord;
  }
  if (!callback) return false;
  callback(event, status, userWord);
  return true;
}

int CBaseDevice::StoreEosMode(int mode) {
  if (mode != BUS_EOS_OFF && mode != BUS_EOS_STOP && mode != BUS_EOS_STOP_DROP_CR) return BUS_ERR_INVALID_ARGUMENT;
  m_eosMode.store(mode);
  return BUS_OK;
}

int CBaseDevice::ReadPort(char* buffer, int length, int* count) {
  (void)buffer;
  (void)length;
  *count = 0;
  return BUS_ERR_NOT_SUPPORTED;
}

// On entry *length is the room in buffer, on return the bytes stored; no NUL is added. With '\n'
// as end character, "OK\r\n" gives 4 bytes in BUS_EOS_STOP and "OK\n", 3 bytes, in
// BUS_EOS_STOP_DROP_CR.
int CBaseDevice::ReadWithEos(char* buffer, int* length, bool raw) {
  int mode = EosMode();
  int room = *length;
  if (raw || mode == BUS_EOS_OFF) {
    int count = 0;
    if (room > 0) ReadPort(buffer, room, &count);
    *length = count < 0 ? 0 : (count > room ? room : count);
    return BUS_OK;
  }
  if (room <= 0) {
    *length = 0;
    return BUS_ERR_INVALID_ARGUMENT;
  }
  const char eos = static_cast<char>(EosChar());
  int stored = 0;
  while (stored < room) {
    char byte = 0;
    int count = 0;
    ReadPort(&byte, 1, &count);
    if (count <= 0) break;
    if (mode == BUS_EOS_STOP_DROP_CR && byte == '\r') {
      // A CR that is itself the end character ends the read unstored; another CR is skipped and
      // uses no room.
      if (eos == '\r') break;
      continue;
    }
    buffer[stored++] = byte;
    if (byte == eos) break;
  }
  *length = stored;
  return BUS_OK;
}

int CBaseDevice::SendThenReceive(const char* data, int length, char* answer, int* answerLength, bool waitSleep) {
  int result = Send(data, length);
  if (result != BUS_OK) {
    *answerLength = 0;
    return result;
  }
  uint32_t sleepMs = SleepTime();
  if (waitSleep && sleepMs != 0) plat::Sleep(sleepMs);
  return Receive(answer, answerLength, false);
}
