// Serial ports: COM numbers, exclusive open, line settings, the Win32
// time-outs emulated with poll(), purge, queue counts, escape functions and
// modem status. The termios side is in serial_tty.cpp.
#include "benchplat/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "benchplat/paths.h"
#include "serial_tty.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

// Both ends of the range are inclusive. ParseComName and ComDevicePath test against the pair, and
// SerialPort::Open quotes it in its error text.
constexpr int kFirstCom = 1;
constexpr int kLastCom = 255;
// Deadlines further out than this (about 34 years) are no deadlines.
constexpr uint64_t kForeverMs = uint64_t(1) << 40;
// Sentinel for "wait without limit". Read uses it for its interval as well, so every user must
// test for it before doing arithmetic or a comparison.
constexpr int64_t kNoDeadline = -1;

// The returned pointer need not point into `buffer`, so the text must be taken from the return
// value; it is copied into the string before `buffer` goes away.
std::string ErrnoText(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);  // the GNU form returns the text
}

// An empty name leaves out the "name: " prefix, so the text still reads properly when there is no
// port to name.
SerialStatus Fail(const std::string& name, int code, const std::string& what) {
  return {code, name.empty() ? what : name + ": " + what};
}

SerialStatus SysFail(const std::string& name, int code, const std::string& what) {
  return Fail(name, code, what + ": " + ErrnoText(code));
}

// The steady clock is used so that setting the wall clock neither shortens nor stretches a running
// time-out.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The cut-off also keeps the product in range: 2^40 ms times 1,000,000 is about 1.1e18 ns, below
// the int64_t limit of about 9.2e18. For example, 1500 ms gives startNs + 1,500,000,000.
int64_t DeadlineAfter(int64_t startNs, uint64_t ms) {
  if (ms >= kForeverMs) return kNoDeadline;
  return startNs + int64_t(ms) * 1000000;
}

// The poll() time-out up to `deadlineNs`, rounded up so a wait never ends
// before its deadline.
int PollTimeout(int64_t deadlineNs, int64_t nowNs) {
  // poll() takes a negative time-out as "block until an event".
  if (deadlineNs == kNoDeadline) return -1;
  const int64_t left = deadlineNs - nowNs;
  if (left <= 0) return 0;
  // 1 ns left gives 1 ms and 1,500,000 ns gives 2 ms. Rounding down would give 0 for the last
  // fraction of a millisecond and make the callers spin. A wait cut to INT_MAX does no harm,
  // because the callers loop and compute the rest anew.
  return int(std::min<int64_t>((left + 999999) / 1000000, INT_MAX));
}

// No events are requested because poll() reports hang-up, error and invalid descriptor regardless.
// The time-out of 0 makes this a query that does not block.
bool HungUp(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Adds 1 to the eventfd counter, which makes it readable and ends a poll() on it. The event stays
// pending until Drain, even when nobody is waiting yet.
void Wake(int eventFd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);  // a full counter is still readable
}

// One read resets the whole counter, however many wakes have piled up. The eventfds are
// non-blocking, so draining an empty one returns at once.
void Drain(int eventFd) {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(eventFd, &value, sizeof value);
}

// Setting bit 0x20 folds ASCII upper case to lower ('C' 0x43 becomes 0x63), independent of the
// locale.
bool IsCom(std::string_view prefix) {
  return prefix.size() == 3 && (prefix[0] | 0x20) == 'c' && (prefix[1] | 0x20) == 'o' && (prefix[2] | 0x20) == 'm';
}

// Carries only what the tty layer applies as framing; the DTR and RTS levels are driven separately
// in SetLine. Either CTS output flow or RTS handshake turns on the one joint hardware flow switch.
serial_tty::Framing FramingOf(const LineSettings& line) {
  serial_tty::Framing f;
  f.baudRate = line.baudRate;
  f.byteSize = line.byteSize;
  f.parity = line.parity;
  f.stopBits = line.stopBits;
  f.ctsRtsFlow = line.outxCtsFlow || line.rtsControl == RtsControl::Handshake;
  f.outX = line.outX;
  f.inX = line.inX;
  f.parityCheck = line.parityCheck;
  f.xonChar = line.xonChar;
  f.xoffChar = line.xoffChar;
  return f;
}

}  // namespace

// Takes "COM7", "com12" and the same with the device prefix. "COM0", "COM07", "COM256" and "COM7:"
// all yield nullopt, so each port has one spelling apart from case and prefix.
std::optional<int> ParseComName(std::string_view name) {
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (name.size() < 4 || !IsCom(name.substr(0, 3))) return std::nullopt;
  const std::string_view digits = name.substr(3);
  // `digits` has at least one character here thanks to the size test above. At most three digits
  // means `n` cannot exceed 999, so the sum below cannot overflow.
  if (digits.size() > 3 || digits[0] == '0') return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < kFirstCom || n > kLastCom) return std::nullopt;
  return n;
}

fs::path ComLinkFolder() { return StationRoot() / "dosdevices"; }

// Maps a number to a path without checking that a device is there; opening it finds that out. A
// link named "com" plus the number takes precedence over the built-in ttyS name.
std::optional<fs::path> ComDevicePath(int comNumber) {
  if (comNumber < kFirstCom || comNumber > kLastCom) return std::nullopt;
  fs::path link = ComLinkFolder() / ("com" + std::to_string(comNumber));
  std::error_code ec;
  // A dangling link still names the port: it is absent, not another device.
  if (fs::symlink_status(link, ec).type() != fs::file_type::not_found) return link;
  // COM numbers start at 1 and ttyS numbers at 0, so COM3 becomes /dev/ttyS2. Only a link that is
  // reported as not found leads here; a look-up that fails for another reason returns the link
  // path.
  return fs::path("/dev/ttyS" + std::to_string(comNumber - 1));
}

// Reports the first problem found: EINVAL for values that make no sense, ENOTSUP for valid Win32
// settings that cannot be had here. The text has no port name; SetLine adds it. Nothing is changed
// on the device.
SerialStatus ValidateLine(const LineSettings& line) {
  auto invalid = [](const std::string& what) { return SerialStatus{EINVAL, what}; };
  auto unsupported = [](const std::string& what) { return SerialStatus{ENOTSUP, what + " is not available on Linux"}; };
  if (line.baudRate == 0) return invalid("a baud rate of 0 is not valid");
  // Tested ahead of the range check so that 4 data bits is answered with ENOTSUP and not EINVAL.
  if (line.byteSize == 4) return unsupported("4 data bits");
  if (line.byteSize < 5 || line.byteSize > 8)
    return invalid(std::to_string(line.byteSize) + " data bits are not valid (5 to 8)");
  // An enum field may hold a raw code cast from elsewhere, so its number is range-checked. This
  // and the similar tests below rely on the last enumerator having the highest value.
  if (uint8_t(line.parity) > uint8_t(Parity::Space))
    return invalid("parity code " + std::to_string(unsigned(line.parity)) + " is not valid (0 to 4)");
  if (line.stopBits == StopBits::OnePointFive) return unsupported("1.5 stop bits");
  if (uint8_t(line.stopBits) > uint8_t(StopBits::Two))
    return invalid("stop-bit code " + std::to_string(unsigned(line.stopBits)) + " is not valid (0 to 2)");
  if (uint8_t(line.dtrControl) > uint8_t(DtrControl::Handshake))
    return invalid("DTR control " + std::to_string(unsigned(line.dtrControl)) + " is not valid (0 to 2)");
  if (line.dtrControl == DtrControl::Handshake) return unsupported("DTR handshake");
  if (uint8_t(line.rtsControl) > uint8_t(RtsControl::Toggle))
    return invalid("RTS control " + std::to_string(unsigned(line.rtsControl)) + " is not valid (0 to 3)");
  if (line.rtsControl == RtsControl::Toggle) return unsupported("RTS toggle");
  if (line.rtsControl == RtsControl::Handshake && !line.outxCtsFlow)
    return unsupported("RTS handshake without CTS output flow control (the kernel couples the two)");
  if (line.outxDsrFlow) return unsupported("DSR output flow control");
  if (line.dsrSensitivity) return unsupported("DSR sensitivity");
  if (!line.binary) return unsupported("non-binary mode");
  if (line.errorCharOn) return unsupported("replacing bytes with errors by the error character");
  if (line.discardNull) return unsupported("discarding NUL bytes");
  if (line.abortOnError) return unsupported("abort on error");
  if (line.inX && !line.txContinueOnXoff) return unsupported("stopping transmission after sending XOFF");
  // The two characters matter only with software flow control on; without it, equal values are
  // accepted.
  if ((line.outX || line.inX) && line.xonChar == line.xoffChar)
    return invalid("the XON and XOFF characters must differ");
  return {};
}

SerialDevice::~SerialDevice() = default;

// State behind SerialPort. Read and Write hold the mutex just long enough to copy the time-outs,
// so another thread can call Purge or SetLine while they wait.
struct SerialPort::Impl {
  int fd = -1;
  int rxWake = -1;  // eventfds that end a waiting read or write (purge with an abort flag)
  int txWake = -1;
  // Counts of abort requests. Read and Write note the value at their start and stop only when it
  // has changed, which tells a fresh purge from a wake-up left over from an earlier one.
  std::atomic<uint64_t> rxAborts{0};
  std::atomic<uint64_t> txAborts{0};
  std::string name;
  // Set at open when the modem lines could be read. Without them SetLine and Escape skip driving
  // DTR and RTS and report success, while GetModemStatus fails with ENOTTY.
  bool modemLines = false;

  mutable std::mutex mutex;  // line and timeouts
  LineSettings line;
  SerialTimeouts timeouts;

  SerialStatus OpenPath(const fs::path& path, const std::string& portName);
  SerialStatus NotOpen() const { return {EBADF, "the serial port is not open"}; }
  SerialStatus Gone() const { return Fail(name, ENODEV, "the port has gone away"); }
  // A failed read or write: a hung-up tty has gone away.
  SerialStatus IoFail(int code, const char* what) const {
    // EIO alone is not proof of a lost port, so the tty is asked; if it has not hung up, the
    // original error is reported.
    if (code == EIO && HungUp(fd)) return Gone();
    return SysFail(name, code, what);
  }
  void CloseFds();
};

// Works on a half-opened port as well, since each descriptor is tested on its own; OpenPath relies
// on this for its failures.
void SerialPort::Impl::CloseFds() {
  if (fd >= 0) {
    serial_tty::SetExclusive(fd, false);  // a later open of the same tty must work
    close(fd);                            // also drops the lock
  }
  if (rxWake >= 0) close(rxWake);
  if (txWake >= 0) close(txWake);
  // Resetting to -1 makes a second call do nothing, as when the destructor follows an explicit
  // Close.
  fd = rxWake = txWake = -1;
}

// Opens, locks and prepares the device, then takes over its present settings. `name`, `line` and
// `timeouts` are stored only once every step has succeeded, so errors up to then use `portName`.
// After a failed step all descriptors are closed and the port can be opened again.
SerialStatus SerialPort::Impl::OpenPath(const fs::path& path, const std::string& portName) {
  if (fd >= 0) return Fail(name, EBUSY, "already open; close it before opening " + portName);
  const std::string device = path.string();
  // The status argument is complete before CloseFds runs, so closing cannot disturb the error it
  // reports.
  auto fail = [&](SerialStatus status) {
    CloseFds();
    return status;
  };
  // O_NOCTTY keeps the tty from becoming the controlling terminal. O_NONBLOCK keeps open() from
  // waiting for a carrier, and makes read() and write() return EAGAIN, on which the wait loops of
  // Read and Write depend. O_CLOEXEC keeps the port from staying open in programs started later.
  fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    const int e = errno;
    return fail(SysFail(portName, e, "cannot open " + device));
  }
  if (serial_tty::CheckTty(fd) != 0) return fail(Fail(portName, ENOTTY, device + " is not a serial device"));
  // The lock belongs to this open of the file, so a second SerialPort on the same device is
  // refused even within one process. It is advisory and binds only those who also ask for it,
  // hence the exclusive mode set next.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) return fail(Fail(portName, EBUSY, device + " is in use"));
    return fail(SysFail(portName, e, "cannot lock " + device));
  }
  // The serial_tty calls used this way return 0 or an errno value, so `e` exists only on failure.
  if (int e = serial_tty::SetExclusive(fd, true)) return fail(SysFail(portName, e, "cannot open exclusively"));
  if (int e = serial_tty::MakeRaw(fd)) return fail(SysFail(portName, e, "cannot set raw mode"));
  serial_tty::Framing f;
  if (int e = serial_tty::ReadFraming(fd, f)) return fail(SysFail(portName, e, "cannot read the line settings"));
  serial_tty::ModemLines lines;
  // Failure here is no error: a tty without modem lines is still usable.
  modemLines = serial_tty::GetModemLines(fd, lines) == 0;
  rxWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  txWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (rxWake < 0 || txWake < 0) {
    const int e = errno;
    return fail(SysFail(portName, e, "cannot create its wake-up events"));
  }

  // Starts from the LineSettings defaults; what Framing does not carry keeps them, apart from the
  // DTR and RTS controls derived below.
  LineSettings found;
  found.baudRate = f.baudRate;
  found.byteSize = f.byteSize;
  found.parity = f.parity;
  found.stopBits = f.stopBits;
  found.outxCtsFlow = f.ctsRtsFlow;
  found.outX = f.outX;
  found.inX = f.inX;
  found.parityCheck = f.parityCheck;
  found.xonChar = f.xonChar;
  found.xoffChar = f.xoffChar;
  found.dtrControl = modemLines && lines.dtr ? DtrControl::Enable : DtrControl::Disable;
  // Flow control wins over the current RTS level. Together with `outxCtsFlow` above it forms the
  // pair that ValidateLine demands, so a caller can read these settings, change one and set them
  // again.
  found.rtsControl = f.ctsRtsFlow              ? RtsControl::Handshake
                     : modemLines && lines.rts ? RtsControl::Enable
                                               : RtsControl::Disable;
  std::lock_guard<std::mutex> lock(mutex);
  line = found;
  // Time-outs do not survive a reopen; they must be set after each Open.
  timeouts = {};
  name = portName;
  return {};
}

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}
SerialPort::~SerialPort() { Close(); }

SerialStatus SerialPort::Open(int comNumber) {
  const std::string portName = "COM" + std::to_string(comNumber);
  const auto path = ComDevicePath(comNumber);
  if (!path)
    return Fail(portName, EINVAL,
                "no such COM port number (" + std::to_string(kFirstCom) + " to " + std::to_string(kLastCom) + ")");
  return impl_->OpenPath(*path, portName);
}

// The path is used as given, with no COM range check or link look-up, and also serves as the
// port's name.
SerialStatus SerialPort::Open(const fs::path& device) { return impl_->OpenPath(device, device.string()); }

// Harmless on a closed port. `line` and `timeouts` keep their old values, but the getters refuse
// while closed and the next open overwrites them.
void SerialPort::Close() {
  impl_->CloseFds();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->name.clear();
  impl_->modemLines = false;
}

bool SerialPort::IsOpen() const { return impl_->fd >= 0; }

std::string SerialPort::Name() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->name;
}

// The port keeps ownership of the descriptor, so callers must not close it. It is -1 when not
// open.
int SerialPort::NativeHandle() const { return impl_->fd; }

// Answers from the stored copy, which is what the last open found or the last SetLine applied; the
// device is not asked.
SerialStatus SerialPort::GetLine(LineSettings& line) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  std::lock_guard<std::mutex> lock(d.mutex);
  line = d.line;
  return {};
}

// Validates, applies the framing, records it, then drives DTR and RTS. A failure before the
// recording leaves the stored line as it was; when setting DTR or RTS fails, the new framing is
// already in force and recorded.
SerialStatus SerialPort::SetLine(const LineSettings& line) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  if (SerialStatus st = ValidateLine(line); !st.ok()) return Fail(d.name, st.code, st.text);
  // Held across the device calls too, so that two callers cannot leave the device with one setting
  // and `d.line` with another.
  std::lock_guard<std::mutex> lock(d.mutex);
  std::string refused;
  if (int e = serial_tty::ApplyFraming(d.fd, FramingOf(line), refused)) {
    if (e == ENOTSUP) return Fail(d.name, e, "the device does not take " + refused);
    return SysFail(d.name, e, "cannot apply the line settings");
  }
  d.line = line;
  if (!d.modemLines) return {};
  // As on Windows, every apply drives DTR and RTS by their control fields; with
  // RTS handshake the kernel drives RTS from here on.
  if (int e = serial_tty::SetDtr(d.fd, line.dtrControl == DtrControl::Enable))
    return SysFail(d.name, e, "cannot set DTR");
  // Handshake also raises RTS here, since anything but Disable counts as on; Toggle was refused by
  // ValidateLine.
  if (int e = serial_tty::SetRts(d.fd, line.rtsControl != RtsControl::Disable))
    return SysFail(d.name, e, "cannot set RTS");
  return {};
}

SerialStatus SerialPort::GetTimeouts(SerialTimeouts& timeouts) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  std::lock_guard<std::mutex> lock(d.mutex);
  timeouts = d.timeouts;
  return {};
}

// Takes effect with the next Read or Write; one already running works on its own copy.
SerialStatus SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.timeouts = timeouts;
  return {};
}

// Reads without blocking until the tty is empty, then decides whether to return or to poll for
// more. A time-out is a success with `done` below `size`, possibly 0. On an error `done` still
// counts the bytes already placed in the buffer.
SerialStatus SerialPort::Read(void* buffer, size_t size, size_t& done) {
  Impl& d = *impl_;
  done = 0;
  if (d.fd < 0) return d.NotOpen();
  // Must precede the loop: a read() of 0 bytes returns 0, which would be taken for a hang-up.
  if (size == 0) return {};
  SerialTimeouts t;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    t = d.timeouts;
  }
  // Taken before the first read(), so a purge from this point on ends the call, while earlier ones
  // do not.
  const uint64_t aborts = d.rxAborts.load();
  const int64_t start = NowNs();

  // The two MAXDWORD forms first; otherwise the interval and the total limit.
  const bool atOnce = t.readInterval == kMaxDword && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
  // Waits up to the constant for something to arrive, then returns with whatever is there. With a
  // constant of 0 or kMaxDword this form does not apply and the general rules below are used.
  const bool firstByte = t.readInterval == kMaxDword && t.readTotalMultiplier == kMaxDword &&
                         t.readTotalConstant != 0 && t.readTotalConstant != kMaxDword;
  int64_t totalDeadline = kNoDeadline;
  int64_t interval = kNoDeadline;  // ns
  if (firstByte) {
    totalDeadline = DeadlineAfter(start, t.readTotalConstant);
  } else if (!atOnce) {
    if (t.readTotalMultiplier != 0 || t.readTotalConstant != 0) {
      // At most 2^32 * 2^64 would overflow; beyond kForeverMs it is no limit anyway.
      const uint64_t perByte = t.readTotalMultiplier;
      // Reading 10 bytes at 2 ms each plus 50 ms gives 70 ms. Dividing first tests for an
      // oversized product without computing it, and max() avoids division by zero when only the
      // constant is set.
      const uint64_t total = size > kForeverMs / std::max<uint64_t>(perByte, 1)
                                 ? kForeverMs
                                 : perByte * size + t.readTotalConstant;
      totalDeadline = DeadlineAfter(start, total);
    }
    // The largest interval, 2^32 - 1 ms, is about 4.3e15 ns and fits easily.
    if (t.readInterval != 0) interval = int64_t(t.readInterval) * 1000000;
  }

  auto* out = static_cast<uint8_t*>(buffer);
  // Meaningful only once `done` is above 0, which the gap test below checks.
  int64_t lastByte = 0;
  for (;;) {
    const ssize_t n = read(d.fd, out + done, size - done);
    if (n > 0) {
      done += size_t(n);
      lastByte = NowNs();
      if (done == size) return {};
      continue;  // take what else is there
    }
    if (n == 0) return d.Gone();  // a hung-up tty reads end of file
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return d.IoFail(errno, "read failed");

    // Reached when the tty has nothing more for now. `atOnce` returns even with no bytes at all.
    if (atOnce || (firstByte && done > 0)) return {};
    int64_t deadline = totalDeadline;
    // The gap limit starts with the first byte, so with an interval alone the wait for that byte
    // is unlimited. The earlier limit wins: with a 100 ms total and a 20 ms interval, a last byte
    // at 90 ms gives a gap end of 110, so the read ends at 100.
    if (interval != kNoDeadline && done > 0) {
      const int64_t gapEnd = lastByte + interval;
      deadline = deadline == kNoDeadline ? gapEnd : std::min(deadline, gapEnd);
    }
    const int64_t now = NowNs();
    if (deadline != kNoDeadline && now >= deadline) return {};  // time-out: what came is the answer

    pollfd p[2] = {{d.fd, POLLIN, 0}, {d.rxWake, POLLIN, 0}};
    // An interrupted poll() falls through with `revents` at 0, and the next round works out the
    // remaining wait from the same deadline.
    if (poll(p, 2, PollTimeout(deadline, now)) < 0 && errno != EINTR) return SysFail(d.name, errno, "poll failed");
    if (p[1].revents & POLLIN) {
      Drain(d.rxWake);
      // An unchanged count means the event was left by a purge made before this read, so the loop
      // goes on.
      if (d.rxAborts.load() != aborts) return Fail(d.name, ECANCELED, "the read was aborted by a purge");
    }
    // Readable, hung up or timed out: the next read tells which.
  }
}

// Follows the same pattern as Read, with a total limit but no gap limit. `done` counts bytes the
// kernel has accepted, which may still be in the output queue and not yet on the wire.
SerialStatus SerialPort::Write(const void* data, size_t size, size_t& done) {
  Impl& d = *impl_;
  done = 0;
  if (d.fd < 0) return d.NotOpen();
  if (size == 0) return {};
  SerialTimeouts t;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    t = d.timeouts;
  }
  const uint64_t aborts = d.txAborts.load();
  const int64_t start = NowNs();
  int64_t deadline = kNoDeadline;
  // With both values 0 there is no limit, and a stalled line holds the call until space appears,
  // an error occurs or a purge aborts it.
  if (t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0) {
    const uint64_t perByte = t.writeTotalMultiplier;
    // 1000 bytes at 1 ms each plus 500 ms gives 1500 ms; the division guards against overflow as
    // in Read.
    const uint64_t total =
        size > kForeverMs / std::max<uint64_t>(perByte, 1) ? kForeverMs : perByte * size + t.writeTotalConstant;
    deadline = DeadlineAfter(start, total);
  }

  const auto* in = static_cast<const uint8_t*>(data);
  for (;;) {
    const ssize_t n = write(d.fd, in + done, size - done);
    if (n > 0) {
      done += size_t(n);
      if (done == size) return {};
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN, or a write() that took nothing, goes on to the deadline test and the wait.
    if (n < 0 && errno != EAGAIN) return d.IoFail(errno, "write failed");

    const int64_t now = NowNs();
    if (deadline != kNoDeadline && now >= deadline) return {};  // time-out: `done` says how far it came
    pollfd p[2] = {{d.fd, POLLOUT, 0}, {d.txWake, POLLIN, 0}};
    if (poll(p, 2, PollTimeout(deadline, now)) < 0 && errno != EINTR) return SysFail(d.name, errno, "poll failed");
    if (p[1].revents & POLLIN) {
      Drain(d.txWake);
      if (d.txAborts.load() != aborts) return Fail(d.name, ECANCELED, "the write was aborted by a purge");
    }
  }
}

// Aborts come before clears, and unknown bits are refused before anything is done. If a clear
// fails, the aborts have already been signalled.
SerialStatus SerialPort::Purge(uint32_t flags) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  constexpr uint32_t kAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
  if (flags & ~kAll) return Fail(d.name, EINVAL, "unknown purge flags " + std::to_string(flags & ~kAll));
  if (flags & kPurgeTxAbort) {
    // The count must go up before the wake. In the other order a waiting Write could drain the
    // event, still see the old count and go back to waiting.
    d.txAborts.fetch_add(1);
    Wake(d.txWake);
  }
  if (flags & kPurgeRxAbort) {
    d.rxAborts.fetch_add(1);
    Wake(d.rxWake);
  }
  if (flags & kPurgeTxClear)
    if (int e = serial_tty::FlushOutput(d.fd)) return SysFail(d.name, e, "cannot clear the output queue");
  if (flags & kPurgeRxClear)
    if (int e = serial_tty::FlushInput(d.fd)) return SysFail(d.name, e, "cannot clear the input queue");
  return {};
}

// The input count is filled in first, so it may already have changed when the output count fails.
SerialStatus SerialPort::GetQueueCounts(QueueCounts& counts) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  if (int e = serial_tty::InputQueue(d.fd, counts.inQueue)) return SysFail(d.name, e, "cannot count the input queue");
  if (int e = serial_tty::OutputQueue(d.fd, counts.outQueue))
    return SysFail(d.name, e, "cannot count the output queue");
  return {};
}

// Acts on the device only. `d.line` is not updated, so GetLine still reports the control settings
// last applied by SetLine.
SerialStatus SerialPort::Escape(EscapeFunction function) {
  Impl& d = *impl_;
  if (d.fd < 0) return d.NotOpen();
  auto result = [&](int e, const char* what) { return e ? SysFail(d.name, e, what) : SerialStatus{}; };
  // Shared by the four DTR and RTS cases. RTS is refused while handshake is on because the kernel
  // drives it then; DTR has no such mode, as ValidateLine refuses DTR handshake.
  auto line = [&](bool dtr, bool on) {
    if (!dtr) {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (d.line.rtsControl == RtsControl::Handshake)
        return Fail(d.name, EINVAL, "RTS is under handshake control");
    }
    if (!d.modemLines) return SerialStatus{};  // as SetLine: no line to drive
    const int e = dtr ? serial_tty::SetDtr(d.fd, on) : serial_tty::SetRts(d.fd, on);
    return result(e, dtr ? "cannot set DTR" : "cannot set RTS");
  };
  switch (function) {
    case EscapeFunction::SetXoff: return result(serial_tty::SuspendOutput(d.fd), "cannot stop transmission");
    case EscapeFunction::SetXon: return result(serial_tty::ResumeOutput(d.fd), "cannot resume transmission");
    case EscapeFunction::SetRts: return line(false, true);
    case EscapeFunction::ClrRts: return line(false, false);
    case EscapeFunction::SetDtr: return line(true, true);
    case EscapeFunction::ClrDtr: return line(true, false);
    case EscapeFunction::ResetDev: return Fail(d.name, ENOTSUP, "resetting the device is not available on Linux");
    case EscapeFunction::SetBreak: return result(serial_tty::SetBreak(d.fd, true), "cannot set break");
    case EscapeFunction::ClrBreak: return result(serial_tty::SetBreak(d.fd, false), "cannot clear break");
  }
  // Reached by a raw number cast to the enum that matches none of the cases.
  return Fail(d.name, EINVAL, "unknown escape function " + std::to_string(uint32_t(function)));
}

// `status` is cleared first, so it is 0 after any failure rather than a stale value.
SerialStatus SerialPort::GetModemStatus(uint32_t& status) {
  Impl& d = *impl_;
  status = 0;
  if (d.fd < 0) return d.NotOpen();
  if (!d.modemLines) return Fail(d.name, ENOTTY, "the port has no modem status lines");
  serial_tty::ModemLines lines;
  if (int e = serial_tty::GetModemLines(d.fd, lines)) return SysFail(d.name, e, "cannot read the modem status");
  status = lines.status;
  return {};
}

}  // namespace plat
