// The jig box's port for one call, on the platform's serial layer.
//
// The ports of the platform layer read and write synchronously under the
// Win32 time-out rules, so the overlapped records and their events that a
// Windows port object keeps have no counterpart here, nor have the event mask
// and the driver's queue sizes: a read simply takes what has come within its
// time-out.
#include "jig_serial_port.h"

#include <optional>

namespace tolvun {
namespace {

// Purging ends pending reads and writes and discards what has come in. It
// leaves the output queue alone: a frame that was written must go out whole.
// The kernel's close waits for a real port's output to drain, and on a
// pseudo-terminal clearing the output would throw away a frame that the far
// end has not read yet (an earlier call's, too, when a call follows at once).
constexpr uint32_t kPurgeAll = plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeRxClear;

// An eight-byte frame takes under a millisecond at the jig box's rate; the
// limit only keeps a write from waiting without end on a port whose earlier
// user left flow control on with the line held off.
constexpr uint32_t kWriteLimitMs = 200;

plat::SerialTimeouts Timeouts(uint32_t baudRate, uint32_t readWindowMs) {
  plat::SerialTimeouts t;
  if (readWindowMs == 0) {
    t.readInterval = plat::kMaxDword;  // with both totals 0: at once, with what has come
  } else {
    t.readTotalConstant = readWindowMs;  // all bytes, or what came within the window
  }
  t.writeTotalMultiplier = baudRate == 0 ? 0 : 19200 / baudRate;
  t.writeTotalConstant = kWriteLimitMs;
  return t;
}

}  // namespace

JigSerialPort::~JigSerialPort() { Close(); }

int JigSerialPort::Open(const std::string& name, uint32_t baudRate, uint8_t byteSize, plat::StopBits stopBits,
                        plat::Parity parity) {
  Close();
  name_ = name;
  const std::optional<int> com = plat::ParseComName(name);
  if (!com) return 0;
  if (!port_.Open(*com).ok()) return 0;

  plat::LineSettings line;
  if (!port_.Purge(kPurgeAll).ok() || !port_.SetTimeouts(Timeouts(baudRate, 0)).ok() ||
      !port_.GetLine(line).ok()) {
    port_.Close();
    return 0;
  }
  line.baudRate = baudRate;
  line.byteSize = byteSize;
  line.parity = parity;
  line.stopBits = stopBits;
  if (!port_.SetLine(line).ok()) {
    port_.Close();
    return 0;
  }
  baudRate_ = baudRate;
  open_ = 1;
  return 1;
}

int JigSerialPort::Purge() {
  if (!open_) return 0;
  return port_.Purge(kPurgeAll).ok() ? 1 : 0;
}

int JigSerialPort::Write(const void* data, size_t count) {
  if (!open_) return 0;
  size_t done = 0;
  if (!port_.Write(data, count, done).ok()) return 0;
  return static_cast<int>(done);
}

int JigSerialPort::Read(void* buffer, size_t count, uint32_t windowMs) {
  if (!open_ || count == 0) return 0;
  if (windowMs != 0 && !port_.SetTimeouts(Timeouts(baudRate_, windowMs)).ok()) return 0;
  size_t done = 0;
  plat::SerialStatus status = port_.Read(buffer, count, done);
  if (windowMs != 0) port_.SetTimeouts(Timeouts(baudRate_, 0));
  // A failing read still reports what it moved before the failure.
  (void)status;
  return static_cast<int>(done);
}

void JigSerialPort::Close() {
  if (!port_.IsOpen()) {
    open_ = 0;
    return;
  }
  open_ = 0;
  port_.Purge(kPurgeAll);
  port_.Close();
}

}  // namespace tolvun
