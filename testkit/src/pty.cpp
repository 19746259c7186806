// Pseudo-terminal pairs and the fake serial port. termios2 comes from the
// kernel's headers (the baud rate of a non-standard speed), so this file does
// not include <termios.h>.
#include "testkit/pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testkit {
namespace {

std::string ErrnoText(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

int MsLeft(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

}  // namespace

PtyPair::PtyPair() {
  OpenPair();
  sender_ = std::thread([this] { SenderLoop(); });
}

PtyPair::~PtyPair() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  sender_.join();
  ClosePair();
  if (!link_.empty()) {
    std::error_code ec;
    fs::remove(link_, ec);
  }
}

void PtyPair::OpenPair() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) throw std::runtime_error("posix_openpt: " + ErrnoText(errno));
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    const int e = errno;
    close(master);
    throw std::runtime_error("pty set-up: " + ErrnoText(e));
  }
  const int keeper = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keeper < 0) {
    const int e = errno;
    close(master);
    throw std::runtime_error(std::string("open ") + name + ": " + ErrnoText(e));
  }
  termios2 t;
  if (ioctl(keeper, TCGETS2, &t) == 0) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ioctl(keeper, TCSETS2, &t);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  master_ = master;
  keeper_ = keeper;
  slave_ = name;
}

void PtyPair::ClosePair() {
  StopSender();
  std::lock_guard<std::mutex> lock(mutex_);
  if (master_ >= 0) close(master_);
  if (keeper_ >= 0) close(keeper_);
  master_ = keeper_ = -1;
  slave_.clear();
}

void PtyPair::StopSender() {
  // Drops what was still to be sent and waits for an entry in progress.
  std::unique_lock<std::mutex> lock(mutex_);
  pending_.clear();
  cv_.notify_all();
  cv_.wait(lock, [&] { return !sending_; });
}

fs::path PtyPair::SlavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slave_;
}

int PtyPair::MasterFd() const { return master_; }

bool PtyPair::Send(std::string_view bytes, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    if (master_ < 0) return false;
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const int wait = MsLeft(end);
    if (wait == 0) return false;
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, std::min(wait, 10));  // a short slice: the master reports room late after a flush
  }
  return true;
}

void PtyPair::SendAfter(uint32_t delayMs, std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Pending entry{std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(bytes)};
  auto at = pending_.end();
  while (at != pending_.begin() && std::prev(at)->due > entry.due) --at;
  pending_.insert(at, std::move(entry));
  cv_.notify_all();
}

void PtyPair::WaitSent() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return pending_.empty() && !sending_; });
}

void PtyPair::SenderLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (pending_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const auto due = pending_.front().due;
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    std::string bytes = std::move(pending_.front().bytes);
    pending_.pop_front();
    sending_ = true;
    lock.unlock();
    Send(bytes);
    lock.lock();
    sending_ = false;
    cv_.notify_all();
  }
}

std::string PtyPair::Receive(size_t count, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string out;
  char buffer[4096];
  while (out.size() < count && master_ >= 0) {
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n > 0) {
      out.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int wait = MsLeft(end);
    if (wait == 0) break;
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, std::min(wait, 10));
  }
  return out;
}

std::string PtyPair::ReceiveAvailable() {
  std::string out;
  char buffer[4096];
  while (master_ >= 0) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

PtyTermios PtyPair::Termios() const {
  PtyTermios out;
  termios2 t;
  // Termios requests on the master act on the slave.
  if (master_ < 0 || ioctl(master_, TCGETS2, &t) != 0) return out;
  out.iflag = t.c_iflag;
  out.oflag = t.c_oflag;
  out.cflag = t.c_cflag;
  out.lflag = t.c_lflag;
  out.line = t.c_line;
  static_assert(sizeof out.cc == sizeof t.c_cc);
  std::memcpy(out.cc, t.c_cc, sizeof out.cc);
  out.ispeed = t.c_ispeed;
  out.ospeed = t.c_ospeed;
  return out;
}

void PtyPair::LinkAsCom(int comNumber) {
  link_ = plat::ComLinkFolder() / ("com" + std::to_string(comNumber));
  WriteLink();
}

fs::path PtyPair::LinkPath() const { return link_; }

void PtyPair::WriteLink() {
  if (link_.empty()) return;
  const fs::path target = SlavePath();
  if (target.empty()) return;
  fs::create_directories(link_.parent_path());
  const fs::path temporary = link_.parent_path() / ("." + link_.filename().string() + ".new");
  std::error_code ec;
  fs::remove(temporary, ec);
  fs::create_symlink(target, temporary);
  fs::rename(temporary, link_);
}

void PtyPair::RemoveLink() {
  if (link_.empty()) return;
  std::error_code ec;
  fs::remove(link_, ec);
}

void PtyPair::RestoreLink() { WriteLink(); }

void PtyPair::CloseMaster() { ClosePair(); }

void PtyPair::ReopenMaster() {
  if (master_ >= 0) ClosePair();
  OpenPair();
  std::error_code ec;
  if (!link_.empty() && fs::symlink_status(link_, ec).type() == fs::file_type::symlink) WriteLink();
}

void PtyPair::Unplug() {
  RemoveLink();
  CloseMaster();
}

void PtyPair::Replug() {
  if (master_ >= 0) ClosePair();
  OpenPair();
  RestoreLink();
}

// ---------------------------------------------------------------------------

FakeSerialPort::FakeSerialPort() = default;
FakeSerialPort::~FakeSerialPort() { port_.Close(); }

bool FakeSerialPort::Injected(Op op, plat::SerialStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = int(op);
  ++calls_[i];
  if (failTimes_[i] == 0) return false;
  if (failTimes_[i] > 0) --failTimes_[i];
  status = {failCode_[i], "injected failure: " + ErrnoText(failCode_[i])};
  return true;
}

void FakeSerialPort::InjectFailure(Op op, int code, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCode_[int(op)] = code;
  failTimes_[int(op)] = times;
}

void FakeSerialPort::ClearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kOps; ++i) failTimes_[i] = 0;
}

void FakeSerialPort::SetPresent(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = present;
}

void FakeSerialPort::SetModemInputs(uint32_t modemBits) {
  std::lock_guard<std::mutex> lock(mutex_);
  inputs_ = modemBits & (plat::kModemCtsOn | plat::kModemDsrOn | plat::kModemRingOn | plat::kModemRlsdOn);
}

bool FakeSerialPort::Dtr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dtr_;
}

bool FakeSerialPort::Rts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rts_;
}

bool FakeSerialPort::Break() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return break_;
}

int FakeSerialPort::Calls(Op op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_[int(op)];
}

std::string FakeSerialPort::OpenedAs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openedAs_;
}

uint32_t FakeSerialPort::LastPurgeFlags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPurge_;
}

plat::SerialStatus FakeSerialPort::OpenAs(const std::string& asked) {
  plat::SerialStatus st;
  if (Injected(Op::Open, st)) return st;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!present_) return {ENOENT, asked + ": cannot open: the port is absent"};
  }
  const fs::path slave = pty_.SlavePath();
  if (slave.empty()) return {ENOENT, asked + ": cannot open: the port is unplugged"};
  st = port_.Open(slave);
  if (!st.ok()) return st;
  std::lock_guard<std::mutex> lock(mutex_);
  openedAs_ = asked;
  dtr_ = rts_ = break_ = false;
  return st;
}

plat::SerialStatus FakeSerialPort::Open(int comNumber) { return OpenAs("COM" + std::to_string(comNumber)); }
plat::SerialStatus FakeSerialPort::Open(const fs::path& device) { return OpenAs(device.string()); }
void FakeSerialPort::Close() { port_.Close(); }
bool FakeSerialPort::IsOpen() const { return port_.IsOpen(); }

plat::SerialStatus FakeSerialPort::GetLine(plat::LineSettings& line) {
  plat::SerialStatus st;
  if (Injected(Op::GetLine, st)) return st;
  return port_.GetLine(line);
}

plat::SerialStatus FakeSerialPort::SetLine(const plat::LineSettings& line) {
  plat::SerialStatus st;
  if (Injected(Op::SetLine, st)) return st;
  st = port_.SetLine(line);
  if (!st.ok()) return st;
  std::lock_guard<std::mutex> lock(mutex_);
  dtr_ = line.dtrControl == plat::DtrControl::Enable;
  rts_ = line.rtsControl != plat::RtsControl::Disable;
  return st;
}

plat::SerialStatus FakeSerialPort::GetTimeouts(plat::SerialTimeouts& timeouts) {
  plat::SerialStatus st;
  if (Injected(Op::GetTimeouts, st)) return st;
  return port_.GetTimeouts(timeouts);
}

plat::SerialStatus FakeSerialPort::SetTimeouts(const plat::SerialTimeouts& timeouts) {
  plat::SerialStatus st;
  if (Injected(Op::SetTimeouts, st)) return st;
  return port_.SetTimeouts(timeouts);
}

plat::SerialStatus FakeSerialPort::Read(void* buffer, size_t size, size_t& done) {
  plat::SerialStatus st;
  done = 0;
  if (Injected(Op::Read, st)) return st;
  return port_.Read(buffer, size, done);
}

plat::SerialStatus FakeSerialPort::Write(const void* data, size_t size, size_t& done) {
  plat::SerialStatus st;
  done = 0;
  if (Injected(Op::Write, st)) return st;
  return port_.Write(data, size, done);
}

plat::SerialStatus FakeSerialPort::Purge(uint32_t flags) {
  plat::SerialStatus st;
  if (Injected(Op::Purge, st)) return st;
  st = port_.Purge(flags);
  if (st.ok()) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastPurge_ = flags;
  }
  return st;
}

plat::SerialStatus FakeSerialPort::GetQueueCounts(plat::QueueCounts& counts) {
  plat::SerialStatus st;
  if (Injected(Op::GetQueueCounts, st)) return st;
  return port_.GetQueueCounts(counts);
}

plat::SerialStatus FakeSerialPort::Escape(plat::EscapeFunction function) {
  plat::SerialStatus st;
  if (Injected(Op::Escape, st)) return st;
  if (!port_.IsOpen()) return {EBADF, "the serial port is not open"};
  bool* line = nullptr;
  bool on = false;
  switch (function) {
    case plat::EscapeFunction::SetDtr: line = &dtr_; on = true; break;
    case plat::EscapeFunction::ClrDtr: line = &dtr_; break;
    case plat::EscapeFunction::SetRts: line = &rts_; on = true; break;
    case plat::EscapeFunction::ClrRts: line = &rts_; break;
    case plat::EscapeFunction::SetBreak: line = &break_; on = true; break;
    case plat::EscapeFunction::ClrBreak: line = &break_; break;
    default: return port_.Escape(function);  // XON/XOFF act on the pty; the rest is refused there
  }
  if (line == &rts_) {
    plat::LineSettings current;
    port_.GetLine(current);
    if (current.rtsControl == plat::RtsControl::Handshake)
      return {EINVAL, port_.Name() + ": RTS is under handshake control"};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  *line = on;
  return st;
}

plat::SerialStatus FakeSerialPort::GetModemStatus(uint32_t& status) {
  plat::SerialStatus st;
  status = 0;
  if (Injected(Op::GetModemStatus, st)) return st;
  if (!port_.IsOpen()) return {EBADF, "the serial port is not open"};
  std::lock_guard<std::mutex> lock(mutex_);
  status = inputs_;
  return st;
}

}  // namespace testkit
