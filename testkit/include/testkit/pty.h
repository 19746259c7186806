// Pseudo-terminal pairs: serial ports for tests and simulators.
//
// The slave side is the port (the code under test opens it with
// plat::SerialPort, by its path or as a COM number); the master side is the
// far end that a test or a simulated instrument drives.
//
//   plat::SetStationRoot(tmp);
//   testkit::PtyPair pty;
//   pty.LinkAsCom(4);                     // <root>/dosdevices/com4 -> /dev/pts/N
//   plat::SerialPort port;
//   port.Open(4);
//   pty.Send("*IDN?\r");                  // the port reads it
//   pty.SendAfter(100, "late");           // from a sender thread, 100 ms from now
//   std::string got = pty.Receive(6, 1000);  // what the port wrote
//   pty.Unplug();                         // the port hangs up and its link goes
//   pty.Replug();                         // a new pair behind the same COM link
//
// The pair keeps a descriptor of its own on the slave, so bytes sent while the
// port is closed wait for it and the far end never sees the port's closing.
// The slave starts in raw mode. Times here are real time, like the port's
// time-outs. Drive a pair from one thread (its sender thread aside).
//
// Vanishing: CloseMaster hangs the slave up (the port's reads and writes fail
// with ENODEV) and its /dev/pts entry goes; ReopenMaster opens a new pair and
// points the COM link, when there is one, at the new slave. RemoveLink and
// RestoreLink take the link away and put it back. Unplug is RemoveLink then
// CloseMaster, Replug ReopenMaster then RestoreLink. The link is written under
// a temporary name and renamed into place, so a watcher of the link folder
// sees it arrive whole (IN_MOVED_TO) and go (IN_DELETE).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "benchplat/serial.h"

namespace testkit {

// The slave's termios as the kernel holds it (a copy of struct termios2). The
// flag and c_cc index constants of <termios.h> apply to it.
struct PtyTermios {
  uint32_t iflag = 0;
  uint32_t oflag = 0;
  uint32_t cflag = 0;
  uint32_t lflag = 0;
  uint8_t line = 0;
  uint8_t cc[19] = {};
  uint32_t ispeed = 0;
  uint32_t ospeed = 0;  // the baud rate, also a non-standard one
};

class PtyPair {
 public:
  PtyPair();  // throws std::runtime_error when no pair can be opened
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The slave's path (/dev/pts/N) of the current pair; empty while closed.
  std::filesystem::path SlavePath() const;
  int MasterFd() const;  // -1 while closed

  // Far end. Send writes all bytes, waiting up to `timeoutMs` for room; false
  // when they did not all go. SendAfter queues bytes for a sender thread that
  // writes them `delayMs` after the call (in the order of their times);
  // WaitSent waits until the queue is empty.
  bool Send(std::string_view bytes, uint32_t timeoutMs = 2000);
  void SendAfter(uint32_t delayMs, std::string bytes);
  void WaitSent();
  // What the port wrote: waits until `count` bytes came or `timeoutMs` passed.
  std::string Receive(size_t count, uint32_t timeoutMs);
  // What the port wrote and nobody took yet, without waiting.
  std::string ReceiveAvailable();

  PtyTermios Termios() const;

  // <station root>/dosdevices/comN -> the slave (replacing what was there).
  void LinkAsCom(int comNumber);
  std::filesystem::path LinkPath() const;  // empty before LinkAsCom
  void RemoveLink();
  void RestoreLink();
  void CloseMaster();
  void ReopenMaster();
  void Unplug();
  void Replug();

 private:
  void OpenPair();
  void ClosePair();
  void StopSender();
  void SenderLoop();
  void WriteLink();

  int master_ = -1;
  int keeper_ = -1;  // our own descriptor of the slave
  std::filesystem::path slave_;
  std::filesystem::path link_;

  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Pending> pending_;
  bool sending_ = false;  // the sender is writing one entry
  bool stop_ = false;
  std::thread sender_;
};

// A serial device for tests of the layer's users. Its data goes over a pty
// pair through a real plat::SerialPort, so time-outs, purges, queue counts and
// line settings behave as on a port; on top of that it has what a pty lacks:
//  - modem lines: DTR and RTS follow SetLine and Escape as on a port with
//    lines (RTS under handshake refuses Escape as a port does); CTS, DSR, RING
//    and RLSD are what the test sets;
//  - break: Escape SetBreak/ClrBreak is recorded;
//  - injected failures: the next `times` calls of an operation fail with the
//    given errno value (times < 0: until cleared);
//  - absence: with SetPresent(false), Open fails with ENOENT.
// Open with a COM number or a path opens the fake's own pty and records what
// was asked.
class FakeSerialPort : public plat::SerialDevice {
 public:
  enum class Op {
    Open, GetLine, SetLine, GetTimeouts, SetTimeouts, Read, Write, Purge, GetQueueCounts, Escape, GetModemStatus,
  };

  FakeSerialPort();
  ~FakeSerialPort() override;

  PtyPair& Far() { return pty_; }
  plat::SerialPort& Port() { return port_; }

  void InjectFailure(Op op, int code, int times = 1);
  void ClearFailures();
  void SetPresent(bool present);
  void SetModemInputs(uint32_t modemBits);  // kModem* bits
  bool Dtr() const;
  bool Rts() const;
  bool Break() const;
  int Calls(Op op) const;
  std::string OpenedAs() const;  // "COM3" or the path of the last successful Open
  uint32_t LastPurgeFlags() const;

  plat::SerialStatus Open(int comNumber) override;
  plat::SerialStatus Open(const std::filesystem::path& device) override;
  void Close() override;
  bool IsOpen() const override;
  plat::SerialStatus GetLine(plat::LineSettings& line) override;
  plat::SerialStatus SetLine(const plat::LineSettings& line) override;
  plat::SerialStatus GetTimeouts(plat::SerialTimeouts& timeouts) override;
  plat::SerialStatus SetTimeouts(const plat::SerialTimeouts& timeouts) override;
  plat::SerialStatus Read(void* buffer, size_t size, size_t& done) override;
  plat::SerialStatus Write(const void* data, size_t size, size_t& done) override;
  plat::SerialStatus Purge(uint32_t flags) override;
  plat::SerialStatus GetQueueCounts(plat::QueueCounts& counts) override;
  plat::SerialStatus Escape(plat::EscapeFunction function) override;
  plat::SerialStatus GetModemStatus(uint32_t& status) override;

 private:
  static constexpr int kOps = int(Op::GetModemStatus) + 1;
  // Counts the call; an injected failure when one is due.
  bool Injected(Op op, plat::SerialStatus& status);
  plat::SerialStatus OpenAs(const std::string& asked);

  PtyPair pty_;
  plat::SerialPort port_;
  mutable std::mutex mutex_;
  int failCode_[kOps] = {};
  int failTimes_[kOps] = {};
  int calls_[kOps] = {};
  bool present_ = true;
  uint32_t inputs_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  std::string openedAs_;
  uint32_t lastPurge_ = 0;
};

}  // namespace testkit
