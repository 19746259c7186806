// The station's serial ports (robot, separating box) on the platform serial
// layer, under the station's serial lock.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "benchplat/clock.h"
#include "benchplat/serial.h"
#include "stationcore/instruments.h"

namespace station {

namespace {

// Open ports by handle. A port stays alive while a call uses it, so closing
// a handle never pulls the port away from a read under way on another thread.
struct SerialTable {
  std::mutex lock;
  std::map<SerialHandle, std::shared_ptr<plat::SerialPort>> ports;
  SerialHandle next = 1;
};

SerialTable& Ports() {
  static SerialTable* const table = new SerialTable;
  return *table;
}

std::shared_ptr<plat::SerialPort> Find(SerialHandle handle) {
  SerialTable& table = Ports();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.ports.find(handle);
  return found == table.ports.end() ? nullptr : found->second;
}

constexpr size_t kPortNameMax = 19;
constexpr uint32_t kPortTimeoutMs = 5000;
constexpr uint32_t kPendingWaitMs = 3000;
constexpr uint32_t kPendingLookMs = 10;

}  // namespace

SerialHandle OpenSerialPort(std::string_view name) {
  if (name.size() > kPortNameMax) return kNoSerialPort;
  const std::string path = "\\\\.\\" + std::string(name);
  std::optional<int> com = plat::ParseComName(path);
  if (!com) return kNoSerialPort;

  auto port = std::make_shared<plat::SerialPort>();
  {
    std::lock_guard<plat::CountedLock> guard(SerialLock());
    if (!port->Open(*com).ok()) return kNoSerialPort;
    // 9600 baud 8N1, binary, no parity check, no flow control, DTR and RTS
    // off, XON limit 2048, XOFF limit 512: the defaults of LineSettings.
    const plat::LineSettings line;
    plat::SerialTimeouts timeouts;
    timeouts.readTotalConstant = kPortTimeoutMs;
    timeouts.writeTotalConstant = kPortTimeoutMs;
    if (!port->SetLine(line).ok() || !port->SetTimeouts(timeouts).ok() || !port->Purge(plat::kPurgeRxClear).ok()) {
      port->Close();
      return kNoSerialPort;
    }
  }
  SerialTable& table = Ports();
  std::lock_guard<std::mutex> guard(table.lock);
  SerialHandle handle = table.next++;
  table.ports.emplace(handle, std::move(port));
  return handle;
}

void CloseSerialPort(SerialHandle handle) {
  std::shared_ptr<plat::SerialPort> port;
  {
    SerialTable& table = Ports();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.ports.find(handle);
    if (found == table.ports.end()) return;
    port = std::move(found->second);
    table.ports.erase(found);
  }
  // The port closes when the last call that uses it is done.
}

bool PurgeSerialPort(SerialHandle handle) {
  std::shared_ptr<plat::SerialPort> port = Find(handle);
  if (!port) return false;
  std::lock_guard<plat::CountedLock> guard(SerialLock());
  return port->Purge(plat::kPurgeRxClear | plat::kPurgeTxClear).ok();
}

int ReadSerialByte(SerialHandle handle, uint8_t& byte, uint32_t waitMs) {
  std::shared_ptr<plat::SerialPort> port = Find(handle);
  if (!port) return -1;
  // Wait for a byte without the lock (real time, as the port's own time-outs).
  pollfd ready{port->NativeHandle(), POLLIN, 0};
  if (ready.fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int n = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (n > 0) break;
    if (n == 0) return -2;
    if (errno != EINTR) return -1;
  }
  if (ready.revents & (POLLERR | POLLNVAL)) return -1;
  std::lock_guard<plat::CountedLock> guard(SerialLock());
  plat::QueueCounts queue;
  if (!port->GetQueueCounts(queue).ok()) return -1;
  if (queue.inQueue == 0) return (ready.revents & POLLHUP) ? -1 : -2;
  uint8_t got = 0;
  size_t done = 0;
  if (!port->Read(&got, 1, done).ok()) return -1;
  if (done == 0) return -2;
  byte = got;
  return 1;
}

int ReadSerialPending(SerialHandle handle, char* buffer, size_t size, size_t* count) {
  if (count) *count = 0;
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  std::shared_ptr<plat::SerialPort> port = Find(handle);
  if (!port) return -1;
  const size_t room = size - 1;
  const uint64_t start = plat::GetTickCount64();
  for (;;) {
    {
      // The lock covers one look and one read, never the wait between looks.
      std::lock_guard<plat::CountedLock> guard(SerialLock());
      plat::QueueCounts queue;
      if (!port->GetQueueCounts(queue).ok()) return -1;
      if (queue.inQueue > 0) {
        const size_t want = std::min<size_t>(queue.inQueue, room);
        size_t done = 0;
        const bool ok = want == 0 || port->Read(buffer, want, done).ok();
        done = std::min(done, want);
        buffer[done] = '\0';
        if (count) *count = done;
        if (!ok) return -1;
        return queue.inQueue > room ? kSerialPendingOverflow : 1;
      }
    }
    if (plat::GetTickCount64() - start >= kPendingWaitMs) return 1;
    plat::Sleep(kPendingLookMs);
  }
}

int WriteSerial(std::string_view text, int mode, SerialHandle handle) {
  size_t length = 0;
  if (mode == 1) {
    // Up to and including the first '~' from the fourth byte on, within 1500
    // bytes; one byte when there is none.
    length = 1;
    const size_t limit = std::min<size_t>(text.size(), 1500);
    for (size_t i = 3; i < limit; ++i)
      if (text[i] == '~') {
        length = i + 1;
        break;
      }
  } else if (mode == 2) {
    length = 6;
  } else if (!text.empty() && static_cast<unsigned char>(text[0]) == 0x7F) {
    const size_t limit = std::min<size_t>(text.size(), 300);
    const size_t tilde = text.substr(0, limit).find('~');
    if (tilde == std::string_view::npos) return -1;
    length = tilde + 1;
  } else {
    length = text.size();
  }
  if (length == 0 || length > text.size()) return -1;

  std::shared_ptr<plat::SerialPort> port = Find(handle);
  if (!port) return -1;
  std::lock_guard<plat::CountedLock> guard(SerialLock());
  size_t done = 0;
  if (!port->Write(text.data(), length, done).ok() || done != length) return -1;
  return 1;
}

}  // namespace station
