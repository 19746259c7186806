/*
 * Turns bus operations into a request and a reply on one pipe. Operations that reach the service
 * take m_lock, build the request and hand it to Transact, directly or through Forward when the
 * reply fills a caller's buffer. Transact and Forward do not lock, as m_lock is not recursive and
 * their callers already hold it. Nothing but Init opens the pipe, so once Transact has closed it,
 * later exchanges stop at the IsOpen test.
 */
#include "remoteservice.h"

#include <algorithm>
#include <cstring>

#include "benchplat/clock.h"
#include "busbroker_pipe.h"
#include "diagnostics.h"
#include "regvalue.h"

namespace {

constexpr size_t kHostMax = 255;
constexpr uint32_t kConnectTimeoutMs = 2000;
constexpr uint64_t kReplyTimeoutMs = 30000;
constexpr uint64_t kReplyMarginMs = 10000;
constexpr const char* kNoErrorText = "No error text available";

bool IsTimeoutSetting(int id) {
  return id == SETTING_TIMEOUT || id == SETTING_SERIAL_POLL_TIMEOUT || id == SETTING_READ_TOTAL_CONSTANT ||
         id == SETTING_WRITE_TOTAL_CONSTANT;
}

}  // namespace

CBusBrokerService::CBusBrokerService() = default;

CBusBrokerService::~CBusBrokerService() = default;

int CBusBrokerService::Init(const plat::RegKey& busDevice, const plat::RegKey&, const char* instrumentId,
                            std::string& busType) {
  busType = "...";
  std::lock_guard<std::mutex> guard(m_lock);
  std::optional<std::string> host = busbroker::StringAnyMax(busDevice, "Host", kHostMax);
  if (!host || host->empty()) return BUS_ERR_NO_HOSTNAME;
  m_host = *host;
  // The default applies when the value is absent or not a REG_DWORD. A stored 0 is kept and fails
  // the range test below, unless the host is this machine.
  uint32_t port = busbroker::DwordOnly(busDevice, "Port").value_or(buspipe::kDefaultPort);
  const bool local = plat::IsThisMachine(m_host);
  if (!local && (port < 1 || port > 65535)) {
    busbroker::EventLogWarning("CBusBrokerService::Init(%s)  The Port %u is outside 1 to 65535.", instrumentId,
                               port);
    return BUS_ERR_PIPE_OPEN;
  }
  plat::PipeStatus st =
      plat::PipeStream::Connect(m_host, buspipe::kPipeName, static_cast<uint16_t>(port), kConnectTimeoutMs, m_pipe);
  if (!st.ok()) {
    busbroker::EventLogWarning("CBusBrokerService::Init(%s)  Failed to open the pipe to the service on %s: %s",
                               instrumentId, m_host.c_str(), st.text.c_str());
    return BUS_ERR_PIPE_OPEN;
  }
  buspipe::Request request(buspipe::kInit);
  request.Block(instrumentId, std::strlen(instrumentId) + 1);
  return Transact(request.Bytes(), 0, nullptr);
}

// A time-out of 5000 gives 15000, so the floor of 30000 holds; 60000 gives 70000. Widening before
// the addition keeps a large 32-bit time-out from wrapping round to a short deadline.
uint64_t CBusBrokerService::ReplyTimeoutMs() const {
  return std::max<uint64_t>(kReplyTimeoutMs, uint64_t(m_longestTimeoutMs) + kReplyMarginMs);
}

int CBusBrokerService::Transact(const std::string& request, size_t allowed, std::string* payload) {
  if (payload) payload->clear();
  // One deadline covers the write and all the reads, so a reply that trickles in cannot stretch
  // the exchange.
  const uint64_t deadline = plat::GetTickCount64() + ReplyTimeoutMs();
  if (!m_pipe.IsOpen()) return BUS_ERR_PIPE_WRITE;
  if (!m_pipe.WriteAll(request.data(), request.size(), deadline).ok()) {
    m_pipe.Close();  // a request cut short would put the stream out of step
    return BUS_ERR_PIPE_WRITE;
  }
  const auto broken = [this] {
    m_pipe.Close();
    return BUS_ERR_PIPE_READ;
  };
  unsigned char word[4];
  if (!m_pipe.ReadAll(word, 4, deadline).ok()) return broken();
  const uint32_t length = buspipe::GetU32(word);
  // No result word is read after a zero length, so the pipe stays open for the next exchange.
  if (length == 0) return BUS_ERR_NO_REPLY;
  // The length counts the four bytes of the result word plus the payload. Testing for less than 4
  // first keeps the unsigned subtraction from wrapping. With 4 bytes allowed, lengths 4 to 8 pass
  // and 9 closes the pipe before a buffer is allocated.
  if (length < 4 || length - 4 > allowed) {
    busbroker::EventLogWarning("CBusBrokerService(%s)  The service replied with the length %u; the connection is "
                               "closed.",
                               InstrumentName(), length);
    return broken();
  }
  if (!m_pipe.ReadAll(word, 4, deadline).ok()) return broken();
  const int result = static_cast<int32_t>(buspipe::GetU32(word));
  // The payload is read even when the result is an error, so that the next exchange starts at its
  // own length word.
  if (length > 4) {
    std::string bytes(length - 4, '\0');
    if (!m_pipe.ReadAll(bytes.data(), bytes.size(), deadline).ok()) return broken();
    if (payload) *payload = std::move(bytes);
  }
  return result;
}

// An exchange whose reply payload goes into the caller's buffer of *length.
int CBusBrokerService::Forward(const std::string& request, char* buffer, int* length) {
  // The room is taken before *length is zeroed, because it is Transact's limit and so bounds the
  // memcpy below. On a failed result the caller gets a count of 0 and an untouched buffer.
  const size_t room = *length > 0 ? static_cast<size_t>(*length) : 0;
  *length = 0;
  std::string payload;
  const int result = Transact(request, room, &payload);
  if (result == BUS_OK && !payload.empty()) {
    std::memcpy(buffer, payload.data(), payload.size());
    *length = static_cast<int>(payload.size());
  }
  return result;
}

int CBusBrokerService::Setting(SETTING_ID_T id, int value) {
  std::lock_guard<std::mutex> guard(m_lock);
  buspipe::Request request(buspipe::kSetting);
  request.Int(static_cast<int32_t>(id)).Int(value);
  const int result = Transact(request.Bytes(), 0, nullptr);
  // Only a value the service accepted counts, and the maximum never falls: after 60000, a later
  // 1000 leaves the deadline at 70000.
  if (result == BUS_OK && IsTimeoutSetting(id))
    m_longestTimeoutMs = std::max(m_longestTimeoutMs, static_cast<uint32_t>(value));
  return result;
}

int CBusBrokerService::Send(const char* data, int length) {
  std::lock_guard<std::mutex> guard(m_lock);
  buspipe::Request request(buspipe::kSend);
  request.Block(data, static_cast<size_t>(std::max(length, 0)));
  return Transact(request.Bytes(), 0, nullptr);
}

int CBusBrokerService::Receive(char* buffer, int* length, bool) {
  std::lock_guard<std::mutex> guard(m_lock);
  buspipe::Request request(buspipe::kReceive);
  request.Int(std::max(*length, 0));
  return Forward(request.Bytes(), buffer, length);
}

int CBusBrokerService::SendReceive(const char* data, int length, char* answer, int* answerLength) {
  std::lock_guard<std::mutex> guard(m_lock);
  buspipe::Request request(buspipe::kSendReceive);
  request.Block(data, static_cast<size_t>(std::max(length, 0))).Int(std::max(*answerLength, 0));
  return Forward(request.Bytes(), answer, answerLength);
}

int CBusBrokerService::ReadStatusByte(int* status) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::string payload;
  // Up to four payload bytes are accepted, but only the first becomes the status. When Transact
  // fails, *status is left as it was.
  const int result = Transact(buspipe::Request(buspipe::kReadStatusByte).Bytes(), 4, &payload);
  if (result != BUS_OK) return result;
  if (payload.empty()) {
    *status = -1;
    return BUS_ERR_PIPE_READ;
  }
  *status = static_cast<int8_t>(payload[0]);
  return BUS_OK;
}

int CBusBrokerService::DevClear() {
  std::lock_guard<std::mutex> guard(m_lock);
  return Transact(buspipe::Request(buspipe::kDevClear).Bytes(), 0, nullptr);
}

int CBusBrokerService::Trigger() {
  std::lock_guard<std::mutex> guard(m_lock);
  return Transact(buspipe::Request(buspipe::kTrigger).Bytes(), 0, nullptr);
}

int CBusBrokerService::SetNotifyCallback(BusNotifyCallback, uintptr_t) { return BUS_ERR_NOT_SUPPORTED; }

void CBusBrokerService::GetErrorText(char* buffer, int length) {
  if (!buffer || length < 1) return;
  // A length of 10 leaves room for 9 characters and the NUL; from 24 on the whole text fits.
  const size_t count = std::min(std::strlen(kNoErrorText), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, kNoErrorText, count);
  buffer[count] = '\0';
}
