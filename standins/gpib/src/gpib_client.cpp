// The controller side of the endpoint protocol, shared by the board library
// stand-ins.
#include "gpib_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "benchplat/clock.h"

namespace gpibclient {

namespace {

using gpibwire::Header;
using SteadyClock = std::chrono::steady_clock;

// Repeats send until the whole buffer is out. MSG_NOSIGNAL turns a vanished peer into an error
// return instead of a SIGPIPE that would end the process.
Io SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN comes from the send time-out that ConnectTo sets: the peer is there but has stopped
      // reading, so it counts as Dead rather than as NoListener.
      return (errno == EAGAIN || errno == EWOULDBLOCK) ? Io::Dead : Io::NoListener;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Io::Ok;
}

Io RecvAll(int fd, void* data, size_t size, SteadyClock::time_point deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    pollfd pfd{fd, POLLIN, 0};
    // A negative time-out would make poll wait without end, so a passed deadline is clamped to 0;
    // bytes that have already arrived are still read.
    int ready = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::NoListener;
    }
    if (ready == 0) return Io::Dead;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n == 0) return Io::NoListener;  // the instrument went away
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Io::NoListener;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Io::Ok;
}

// One request and its reply on a connection of its own.
Io OneShot(const std::filesystem::path& path, Header request) {
  int fd = ConnectTo(path);
  if (fd < 0) return Io::NoListener;
  Io io = SendFrame(fd, request, nullptr, 0);
  Header reply;
  std::string payload;
  if (io == Io::Ok) io = RecvFrame(fd, reply, payload);
  ::close(fd);
  return io;
}

}  // namespace

int ConnectTo(const std::filesystem::path& path) {
  gpibwire::SocketAddress address(path);
  if (!address.ok()) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address.addr(), address.size()) != 0 || !gpibwire::PeerIsSameUser(fd)) {
    ::close(fd);
    return -1;
  }
  // A peer that stops reading must not hold a write for ever.
  timeval guard{};
  // Whole seconds are kept and fractions dropped. kPeerGuard must stay at one second or more,
  // because a zero SO_SNDTIMEO means no limit at all.
  guard.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kPeerGuard).count();
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard));
  return fd;
}

// An address with a secondary tries its own endpoint first, then that of the primary alone. *used
// receives the path that connected, or an empty path. The caller owns the returned descriptor.
int ConnectAddress(int board, int primary, int secondary, std::filesystem::path* used) {
  std::filesystem::path path = gpibwire::EndpointPath(board, primary, secondary);
  int fd = ConnectTo(path);
  if (fd < 0 && secondary >= 0) {
    path = gpibwire::EndpointPath(board, primary, -1);
    fd = ConnectTo(path);
  }
  if (used) *used = fd >= 0 ? path : std::filesystem::path();
  return fd;
}

// The header is taken by value, so magic and length are filled in without touching the caller's
// copy. It goes out as raw memory, so both ends need the same struct layout.
Io SendFrame(int fd, Header header, const void* payload, size_t size) {
  header.magic = gpibwire::kMagic;
  header.length = static_cast<uint32_t>(size);
  Io io = SendAll(fd, &header, sizeof(header));
  if (io == Io::Ok && size > 0) io = SendAll(fd, payload, size);
  return io;
}

// One deadline covers header and payload together. After a failure, part of a frame may remain in
// the stream, so the connection can't be used again; the callers here close it.
Io RecvFrame(int fd, Header& header, std::string& payload) {
  auto deadline = SteadyClock::now() + kPeerGuard;
  Io io = RecvAll(fd, &header, sizeof(header), deadline);
  if (io != Io::Ok) return io;
  if (!gpibwire::Valid(header)) return Io::Broken;
  payload.resize(header.length);
  if (header.length > 0) io = RecvAll(fd, payload.data(), payload.size(), deadline);
  return io;
}

// Reads two or three numbers joined by dashes: "2-5" gives board 2, primary 5, secondary -1, and
// "2-5-3" sets all three. A lone "2" fails on count. The outputs are written only on success.
bool ParseEndpoint(std::string_view name, int& board, int& primary, int& secondary) {
  int numbers[3] = {-1, -1, -1};
  int count = 0;
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end && count < 3) {
    auto [next, ec] = std::from_chars(p, end, numbers[count]);
    // from_chars takes a minus sign, so "0--5" would yield -5; the sign test rejects it and keeps
    // -1 free to mean no secondary.
    if (ec != std::errc() || next == p || numbers[count] < 0) return false;
    ++count;
    p = next;
    if (p == end) break;
    if (*p != '-') return false;
    ++p;
  }
  if (p != end || count < 2) return false;
  board = numbers[0];
  primary = numbers[1];
  secondary = numbers[2];
  return true;
}

std::vector<Address> EndpointsOnBoard(int board) {
  std::vector<Address> found;
  std::error_code ec;
  // The error_code overloads don't throw: a missing folder gives an empty list, and an error on
  // the way ends the loop with what was found.
  for (std::filesystem::directory_iterator it(gpibwire::EndpointFolder(), ec), last; !ec && it != last;
       it.increment(ec)) {
    Address address;
    if (ParseEndpoint(it->path().filename().string(), address.board, address.primary, address.secondary) &&
        address.board == board)
      found.push_back(address);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void ToEveryInstrument(int board, gpibwire::Type type, uint32_t arg) {
  for (const Address& address : EndpointsOnBoard(board)) {
    Header request;
    request.type = type;
    request.arg = arg;
    OneShot(gpibwire::EndpointPath(address.board, address.primary, address.secondary), request);
  }
}

// The connection is handed over once kWatchSrq has been acknowledged; Notifier::Run then reads the
// events from it. On success the caller owns the descriptor, on failure it gets -1 and the reason
// in io.
int OpenWatch(const Address& address, Io& io) {
  int fd = ConnectAddress(address.board, address.primary, address.secondary);
  if (fd < 0) {
    io = Io::NoListener;
    return -1;
  }
  Header request;
  request.type = gpibwire::kWatchSrq;
  Header reply;
  std::string payload;
  io = SendFrame(fd, request, nullptr, 0);
  if (io == Io::Ok) io = RecvFrame(fd, reply, payload);
  if (io == Io::Ok && reply.type != gpibwire::kReply) io = Io::Broken;
  if (io != Io::Ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WaitOut(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t startMs, uint64_t totalMs,
             const std::function<bool()>& ended) {
  if (totalMs == 0) {
    while (!ended()) plat::WaitFor(cv, lock, plat::kInfinite, ended);
    return true;
  }
  uint64_t elapsed = plat::GetTickCount64() - startMs;
  // Time already spent counts: with a total of 10000 ms and 3000 ms gone, 7000 remain. The
  // comparison keeps the unsigned subtraction from wrapping.
  uint64_t rest = elapsed >= totalMs ? 0 : totalMs - elapsed;
  // kInfinite would mean an endless wait, so a very long rest is cut to one below it.
  return plat::WaitFor(cv, lock, static_cast<uint32_t>(std::min<uint64_t>(rest, plat::kInfinite - 1)), ended);
}

// --- Link ----------------------------------------------------------------------

void Link::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {
uint64_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}
}  // namespace

Io Link::Exchange(const Header& request, const void* payload, size_t size, Header& reply, std::string& replyPayload) {
  // An instrument that restarts puts a new socket file at the same path; a changed inode shows
  // that the old connection leads to the former one.
  if (fd_ >= 0 && InodeOf(endpoint_) != inode_) Drop();
  if (fd_ < 0) {
    fd_ = ConnectAddress(address_.board, address_.primary, address_.secondary, &endpoint_);
    inode_ = fd_ >= 0 ? InodeOf(endpoint_) : 0;
  }
  if (fd_ < 0) return Io::NoListener;
  Io io = SendFrame(fd_, request, payload, size);
  if (io == Io::Ok) io = RecvFrame(fd_, reply, replyPayload);
  if (io == Io::Ok && (reply.type != gpibwire::kReply || reply.result > gpibwire::kResultError)) io = Io::Broken;
  // A reply that arrives after a failure would be read as the answer to the next request, so the
  // connection is given up. The failed request isn't sent again.
  if (io != Io::Ok) Drop();
  return io;
}

// True means the transfer is over and outcome.kind says why; false means a good reply, and the
// caller goes on. count is what was transferred before this exchange.
bool Link::Settle(Io io, const Header& reply, long count, Outcome& outcome) {
  outcome.count = count;
  outcome.reply = reply;
  switch (io) {
    case Io::NoListener: outcome.kind = Outcome::NoListener; return true;
    case Io::Broken: outcome.kind = Outcome::Broken; return true;
    case Io::Dead: outcome.kind = Outcome::Dead; return true;
    case Io::Ok: break;
  }
  if (reply.result == gpibwire::kResultSilent) {
    outcome.kind = Outcome::Silent;
    return true;
  }
  if (reply.result == gpibwire::kResultError) {
    outcome.kind = Outcome::Error;
    outcome.error = reply.error;
    return true;
  }
  return false;
}

Outcome Link::Write(const void* data, long count, bool eoi) {
  Outcome outcome;
  const char* bytes = static_cast<const char*>(data);
  long sent = 0;
  // The body runs at least once, so a write of 0 bytes still sends one empty frame, with EOI if
  // asked for.
  do {
    size_t chunk = std::min<size_t>(static_cast<size_t>(count - sent), gpibwire::kMaxPayload);
    bool last = sent + static_cast<long>(chunk) == count;
    Header request;
    request.type = gpibwire::kWrite;
    // EOI marks the end of the whole message, so it goes with the final chunk alone: a write one
    // byte over kMaxPayload sends a full frame without it, then one byte with it.
    request.flags = last && eoi ? gpibwire::kFlagEoi : 0;
    Header reply;
    std::string payload;
    Io io = Exchange(request, bytes + sent, chunk, reply, payload);
    if (Settle(io, reply, sent, outcome)) return outcome;
    sent += static_cast<long>(chunk);
  } while (sent < count);
  outcome.count = sent;
  return outcome;
}

// Ends on the end flag, on a full buffer or on an empty reply. For 100 bytes, a reply of 40 makes
// the next request ask for 60, unless the end flag came with it.
Outcome Link::Read(void* buffer, long count, uint8_t flags, uint8_t eos) {
  Outcome outcome;
  char* out = static_cast<char*>(buffer);
  long got = 0;
  for (;;) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(count - got), gpibwire::kMaxPayload));
    Header request;
    request.type = gpibwire::kRead;
    request.arg = want;
    request.flags = flags & (gpibwire::kFlagEosRead | gpibwire::kFlagEosBinary);
    request.eos = eos;
    Header reply;
    std::string payload;
    Io io = Exchange(request, nullptr, 0, reply, payload);
    if (Settle(io, reply, got, outcome)) return outcome;
    // More bytes than asked for would overrun the caller's buffer at the memcpy.
    if (payload.size() > want) {
      Drop();
      outcome.kind = Outcome::Broken;
      return outcome;
    }
    if (!payload.empty()) std::memcpy(out + got, payload.data(), payload.size());
    got += static_cast<long>(payload.size());
    outcome.count = got;
    if (reply.flags & gpibwire::kFlagEnd) {
      outcome.end = true;
      return outcome;
    }
    // Tested before the empty reply, so that a read of 0 bytes ends as complete and not as
    // silence.
    if (got == count) return outcome;
    if (payload.empty()) {
      // Nothing came: the same as silence.
      outcome.kind = Outcome::Silent;
      return outcome;
    }
  }
}

Outcome Link::Request(gpibwire::Type type, uint32_t arg) {
  Outcome outcome;
  Header request;
  request.type = type;
  request.arg = arg;
  Header reply;
  std::string payload;
  Io io = Exchange(request, nullptr, 0, reply, payload);
  if (!Settle(io, reply, 0, outcome)) outcome.reply = reply;
  return outcome;
}

}  // namespace gpibclient
