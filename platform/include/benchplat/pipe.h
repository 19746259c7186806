// Local pipes: the named pipes of the system's protocols, on this machine and
// across the network.
//
//   plat::PipeStream pipe;
//   plat::PipeStatus st = plat::PipeStream::Connect(".", "busbroker", 24680, 2000, pipe);
//   pipe.WriteAll(request.data(), request.size());
//   pipe.ReadAll(reply, 4, plat::GetTickCount64() + 30000);
//
// Where a pipe lives
//   On the host ".", "localhost" or this machine's name (compared without
//   regard to case; the name with or without its domain) a pipe is the Unix
//   stream socket <station root>/run/pipes/<name>. The folder is created with
//   mode 0700, and a folder that is not private to this user is not used. Both
//   ends check that the peer runs under the same user (SO_PEERCRED) and drop a
//   connection that does not. On any other host a pipe is a TCP connection to
//   that host and the given port (IPv4 or IPv6, as the name resolves).
//
// Times
//   Connect ends after `timeoutMs`, retries while the pipe is busy (a local
//   listener whose queue is full) included. Read and write deadlines are
//   absolute times of the platform clock (plat::GetTickCount64, Clock::kForever
//   for none); the waits look at the clock at least every 20 ms of real time,
//   so a test that moves a virtual clock past a deadline sees the call end.
//
// Writes never raise SIGPIPE: a peer that went away is EPIPE.
//
// Failures are a PipeStatus: 0 and an empty text on success, else an errno
// value and a text that names the pipe and what failed. Codes a caller may
// act on: ETIMEDOUT (the deadline passed), ENOENT or ECONNREFUSED (nobody
// listens), EACCES (the peer runs under another user, or the folder is not
// private), EPIPE (the peer closed the pipe; a read that got part of its bytes
// says how many in the text), EINVAL (a bad name or host), ECANCELED (Stop or
// Shutdown from another thread).
//
// Threads: one thread reads while another writes; Shutdown and Stop may be
// called from any thread to end a blocked call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "benchplat/api.h"
#include "benchplat/clock.h"

namespace plat {

struct PipeStatus {
  int code = 0;      // an errno value; 0 on success
  std::string text;  // what failed; empty on success
  bool ok() const { return code == 0; }
};

// True when `host` names this machine: ".", "localhost", or the machine's
// name (its first label or the whole name), without regard to case.
BENCHPLAT_API bool IsThisMachine(std::string_view host);
// <station root>/run/pipes
BENCHPLAT_API std::filesystem::path PipeFolder();

class BENCHPLAT_API PipeStream {
 public:
  PipeStream() = default;
  explicit PipeStream(int fd) : fd_(fd) {}
  ~PipeStream();
  PipeStream(PipeStream&& other) noexcept;
  PipeStream& operator=(PipeStream&& other) noexcept;
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;

  // Connects to the pipe `name` (a plain file name) on `host`; the TCP port is
  // used when the host is another machine.
  static PipeStatus Connect(std::string_view host, std::string_view name, uint16_t tcpPort, uint32_t timeoutMs,
                            PipeStream& out);

  // All `size` bytes, by the deadline.
  PipeStatus WriteAll(const void* data, size_t size, uint64_t deadlineMs = Clock::kForever);
  // Exactly `size` bytes, by the deadline; *got (when given) is the count
  // that came, also on failure.
  PipeStatus ReadAll(void* data, size_t size, uint64_t deadlineMs = Clock::kForever, size_t* got = nullptr);

  // Ends blocked calls of other threads (ECANCELED / EPIPE) and every later
  // transfer; the descriptor stays until Close.
  void Shutdown();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int NativeHandle() const { return fd_; }
  bool IsLocal() const;  // a Unix socket

 private:
  int fd_ = -1;
};

class BENCHPLAT_API PipeListener {
 public:
  PipeListener();
  ~PipeListener();  // Close
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  // The local pipe `name` (a plain file name) in PipeFolder(). A socket file
  // that nobody listens on any more is replaced; one that a listener holds
  // gives EADDRINUSE. `backlog` is the queue of connections not yet accepted.
  PipeStatus ListenLocal(std::string_view name, int backlog = 16);
  // TCP on `address` (a numeric address; "127.0.0.1" keeps it on loopback)
  // and `port` (0: any free port, see Port()).
  PipeStatus ListenTcp(std::string_view address, uint16_t port, int backlog = 16);
  uint16_t Port() const;  // the TCP port in use, 0 for a local pipe

  // Waits for the next peer. A local peer of another user is dropped and
  // waited past. ECANCELED once Stop was called.
  PipeStatus Accept(PipeStream& out);
  // Ends Accept on any thread, now and later.
  void Stop();
  // Stops and closes; a local pipe's socket file goes when it is still ours.
  void Close();
  bool IsListening() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int wake_ = -1;  // eventfd that Stop signals
  uint16_t port_ = 0;
  std::filesystem::path path_;  // the local socket file
  uint64_t inode_ = 0;          // of the file we bound
};

}  // namespace plat
