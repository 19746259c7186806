// The client side of a line endpoint: a Unix stream socket in a folder of the
// station root that answers each request line with one answer line. The
// folder must belong to this user with no access for others (0700), the peer
// must run as this user, and the endpoint's name must be a plain file name
// (plat::PathInFolder), so a name from outside never leaves its folder.
// Every wait is bounded by the time-out given to Exchange.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "benchplat/paths.h"

namespace standin {

class LineEndpoint {
 public:
  enum class Result {
    Ok,
    BadName,  // not a plain file name, or too long for a socket path
    Nobody,   // nothing listens there (or the connection was closed)
    Refused,  // the folder or the peer is not this user's own
    Timeout,
    Garbled,  // an answer line longer than kMaxLine
  };
  static constexpr size_t kMaxLine = 4096;

  LineEndpoint() = default;
  ~LineEndpoint() { Close(); }
  LineEndpoint(const LineEndpoint&) = delete;
  LineEndpoint& operator=(const LineEndpoint&) = delete;

  // True when `folder` is a folder of this user that nobody else may enter.
  static bool PrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
  }

  // True when the peer of a connected socket runs as this user.
  static bool OwnPeer(int descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
  }

  Result Connect(const std::filesystem::path& folder, std::string_view name) {
    Close();
    std::optional<std::filesystem::path> path = plat::PathInFolder(folder, name);
    if (!path) return Result::BadName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path->string();
    if (text.size() >= sizeof address.sun_path) return Result::BadName;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    if (!std::filesystem::exists(folder)) return Result::Nobody;
    if (!PrivateFolder(folder)) return Result::Refused;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return Result::Nobody;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(descriptor);
      return Result::Nobody;
    }
    if (!OwnPeer(descriptor)) {
      ::close(descriptor);
      return Result::Refused;
    }
    descriptor_ = descriptor;
    pending_.clear();
    return Result::Ok;
  }

  bool Connected() const { return descriptor_ >= 0; }

  // Sends `request` and a line feed, then reads one line (without its line
  // end) within `timeoutMs` real milliseconds. A connection that fails is
  // closed.
  Result Exchange(std::string_view request, std::string& answer, int timeoutMs) {
    answer.clear();
    if (descriptor_ < 0) return Result::Nobody;
    std::string line(request);
    line += '\n';
    pending_.clear();  // a late answer to an earlier request is dropped with it
    for (size_t sent = 0; sent < line.size();) {
      const ssize_t n = ::send(descriptor_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Lost(Result::Nobody);
      sent += static_cast<size_t>(n);
    }
    const uint64_t deadline = RealMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        answer = pending_.substr(0, end);
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        pending_.erase(0, end + 1);
        return Result::Ok;
      }
      if (pending_.size() > kMaxLine) return Lost(Result::Garbled);
      const uint64_t now = RealMs();
      if (now >= deadline) return Lost(Result::Timeout);
      pollfd entry{descriptor_, POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(deadline - now));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Lost(Result::Nobody);
      if (ready == 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Lost(Result::Nobody);
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  void Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    pending_.clear();
  }

 private:
  // Socket waits run on real time, as a port's time-outs do.
  static uint64_t RealMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  Result Lost(Result result) {
    Close();
    return result;
  }

  int descriptor_ = -1;
  std::string pending_;
};

}  // namespace standin
