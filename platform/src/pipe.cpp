// Local pipes on Unix stream sockets and TCP.
#include "benchplat/pipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "benchplat/paths.h"

namespace plat {

namespace {

constexpr int kSliceMs = 20;

PipeStatus Fail(int code, std::string text) {
  if (code == 0) code = EIO;
  return {code, std::move(text)};
}

std::string Errno(int code) { return std::strerror(code); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The wait of one poll slice towards `deadlineMs` on the platform clock; -1
// when the deadline has passed.
int SliceMs(uint64_t deadlineMs) {
  if (deadlineMs == Clock::kForever) return kSliceMs;
  const uint64_t now = GetTickCount64();
  if (now >= deadlineMs) return -1;
  return static_cast<int>(std::min<uint64_t>(deadlineMs - now, kSliceMs));
}

bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

bool IsUnixSocket(int fd) {
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 && addr.ss_family == AF_UNIX;
}

// Creates the pipe folder when needed; false when it is not private.
bool PrepareFolder(const std::filesystem::path& folder, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + folder.string() + ": " + Errno(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = "the pipe folder " + folder.string() + " is not private to this user";
    return false;
  }
  return true;
}

// A sockaddr_un for `path`; a path too long for it is reached through its
// folder's descriptor (kept in *folderFd until the call is done).
bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr, int* folderFd) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) {
    *folderFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*folderFd < 0) return false;
    text = "/proc/self/fd/" + std::to_string(*folderFd) + "/" + path.filename().string();
    if (text.size() >= sizeof addr.sun_path) return false;
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits until a non-blocking connect on `fd` finished or the deadline passed.
int FinishConnect(int fd, uint64_t deadlineMs) {
  for (;;) {
    const int slice = SliceMs(deadlineMs);
    if (slice < 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, slice);
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
      return error;
    }
  }
}

void WaitSlice(int ms) {
  if (ms > 0) ::poll(nullptr, 0, ms);
}

PipeStatus ConnectLocal(std::string_view name, uint64_t deadlineMs, PipeStream& out) {
  if (!IsPlainFileName(name)) return Fail(EINVAL, "invalid pipe name \"" + std::string(name) + "\"");
  const std::filesystem::path path = PipeFolder() / std::string(name);
  const std::string what = "pipe " + path.string();
  std::string why;
  struct stat st {};
  if (::lstat(PipeFolder().c_str(), &st) == 0 && !PrepareFolder(PipeFolder(), why)) return Fail(EACCES, why);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(errno, what + ": socket: " + Errno(errno));
    sockaddr_un addr{};
    int folder = -1;
    if (!FillAddress(path, addr, &folder)) {
      CloseFd(folder);
      CloseFd(fd);
      return Fail(ENAMETOOLONG, what + ": the path is too long");
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int error = rc == 0 ? 0 : errno;
    CloseFd(folder);
    if (error == EINPROGRESS) error = FinishConnect(fd, deadlineMs);
    if (error == 0) {
      if (!PeerIsSameUser(fd)) {
        CloseFd(fd);
        return Fail(EACCES, what + ": the service runs under another user");
      }
      out = PipeStream(fd);
      return {};
    }
    CloseFd(fd);
    if (error != EAGAIN) return Fail(error, what + ": " + Errno(error));
    // Busy: the listener's queue is full. Try again until the deadline.
    const int slice = SliceMs(deadlineMs);
    if (slice < 0) return Fail(ETIMEDOUT, what + ": busy until the time-out");
    WaitSlice(std::min(slice, 5));
  }
}

PipeStatus ConnectTcp(std::string_view host, uint16_t port, uint64_t deadlineMs, PipeStream& out) {
  const std::string what = "pipe on " + std::string(host) + ":" + std::to_string(port);
  if (host.empty() || host.find('\0') != std::string_view::npos) return Fail(EINVAL, "invalid host name");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string hostText(host), portText = std::to_string(port);
  if (int rc = ::getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &found); rc != 0)
    return Fail(ENOENT, what + ": " + ::gai_strerror(rc));
  int lastError = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = FinishConnect(fd, deadlineMs);
    if (error == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(found);
      out = PipeStream(fd);
      return {};
    }
    CloseFd(fd);
    lastError = error;
    if (error == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  return Fail(lastError, what + ": " + Errno(lastError));
}

}  // namespace

bool IsThisMachine(std::string_view host) {
  if (host == "." || EqualNoCase(host, "localhost")) return true;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return false;
  const std::string_view full(name);
  if (EqualNoCase(host, full)) return true;
  const size_t dot = full.find('.');
  return dot != std::string_view::npos && EqualNoCase(host, full.substr(0, dot));
}

std::filesystem::path PipeFolder() { return StationRoot() / "run" / "pipes"; }

// ---------------------------------------------------------------------------
// PipeStream

PipeStream::~PipeStream() { Close(); }

PipeStream::PipeStream(PipeStream&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PipeStream& PipeStream::operator=(PipeStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

PipeStatus PipeStream::Connect(std::string_view host, std::string_view name, uint16_t tcpPort, uint32_t timeoutMs,
                               PipeStream& out) {
  out.Close();
  const uint64_t deadline = GetTickCount64() + timeoutMs;
  if (IsThisMachine(host)) return ConnectLocal(name, deadline, out);
  return ConnectTcp(host, tcpPort, deadline, out);
}

PipeStatus PipeStream::WriteAll(const void* data, size_t size, uint64_t deadlineMs) {
  if (fd_ < 0) return Fail(EBADF, "the pipe is not open");
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd_, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(errno, "write to the pipe: " + Errno(errno));
    const int slice = SliceMs(deadlineMs);
    if (slice < 0) return Fail(ETIMEDOUT, "write to the pipe: time-out");
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, slice) > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
      return Fail(EPIPE, "write to the pipe: the peer closed it");
  }
  return {};
}

PipeStatus PipeStream::ReadAll(void* data, size_t size, uint64_t deadlineMs, size_t* got) {
  if (got) *got = 0;
  if (fd_ < 0) return Fail(EBADF, "the pipe is not open");
  char* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd_, bytes + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      if (got) *got = done;
      continue;
    }
    if (n == 0)
      return Fail(EPIPE, "read from the pipe: the peer closed it after " + std::to_string(done) + " of " +
                             std::to_string(size) + " bytes");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Fail(errno, "read from the pipe: " + Errno(errno));
    const int slice = SliceMs(deadlineMs);
    if (slice < 0) return Fail(ETIMEDOUT, "read from the pipe: time-out");
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, slice);
  }
  return {};
}

void PipeStream::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void PipeStream::Close() { CloseFd(fd_); }

bool PipeStream::IsLocal() const { return fd_ >= 0 && IsUnixSocket(fd_); }

// ---------------------------------------------------------------------------
// PipeListener

PipeListener::PipeListener() = default;

PipeListener::~PipeListener() { Close(); }

PipeStatus PipeListener::ListenLocal(std::string_view name, int backlog) {
  Close();
  if (!IsPlainFileName(name)) return Fail(EINVAL, "invalid pipe name \"" + std::string(name) + "\"");
  std::string why;
  if (!PrepareFolder(PipeFolder(), why)) return Fail(EACCES, why);
  const std::filesystem::path path = PipeFolder() / std::string(name);
  const std::string what = "pipe " + path.string();

  // A socket file that answers belongs to a listener; one that does not is
  // left over and goes.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Fail(EADDRINUSE, what + ": the name is taken by a file");
    PipeStream probe;
    PipeStatus alive = ConnectLocal(name, GetTickCount64(), probe);
    if (alive.ok() || alive.code == ETIMEDOUT) return Fail(EADDRINUSE, what + ": another service listens");
    ::unlink(path.c_str());
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(errno, what + ": socket: " + Errno(errno));
  sockaddr_un addr{};
  int folder = -1;
  bool filled = FillAddress(path, addr, &folder);
  int rc = filled ? ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) : -1;
  int error = filled ? errno : ENAMETOOLONG;
  CloseFd(folder);
  if (rc != 0 || ::listen(fd, std::max(backlog, 0)) != 0) {
    if (rc == 0) error = errno;
    CloseFd(fd);
    return Fail(error, what + ": " + Errno(error));
  }
  if (::lstat(path.c_str(), &st) == 0) inode_ = st.st_ino;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  fd_ = fd;
  path_ = path;
  return {};
}

PipeStatus PipeListener::ListenTcp(std::string_view address, uint16_t port, int backlog) {
  Close();
  const std::string what = "pipe on " + std::string(address) + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string addressText(address), portText = std::to_string(port);
  if (int rc = ::getaddrinfo(addressText.c_str(), portText.c_str(), &hints, &found); rc != 0)
    return Fail(EINVAL, what + ": " + ::gai_strerror(rc));
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, std::max(backlog, 0)) != 0) error = errno;
  }
  ::freeaddrinfo(found);
  if (error != 0) {
    CloseFd(fd);
    return Fail(error, what + ": " + Errno(error));
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  fd_ = fd;
  return {};
}

uint16_t PipeListener::Port() const { return port_; }

PipeStatus PipeListener::Accept(PipeStream& out) {
  out.Close();
  if (fd_ < 0) return Fail(EBADF, "the pipe is not listening");
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno != EINTR) return Fail(errno, "accept: " + Errno(errno));
    if (p[1].revents & POLLIN) return Fail(ECANCELED, "the listener was stopped");
    if (n <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      return Fail(errno, "accept: " + Errno(errno));
    }
    if (IsUnixSocket(fd) && !PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    if (!IsUnixSocket(fd)) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    out = PipeStream(fd);
    return {};
  }
}

void PipeListener::Stop() {
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }
}

void PipeListener::Close() {
  if (fd_ >= 0 && !path_.empty()) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
  }
  CloseFd(fd_);
  CloseFd(wake_);
  path_.clear();
  inode_ = 0;
  port_ = 0;
}

}  // namespace plat
