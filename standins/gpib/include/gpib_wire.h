// The endpoint protocol between the GPIB board library stand-in (the
// controller side) and a simulated instrument (testkit/gpib_sim.h).
//
// Endpoints
//   One Unix stream socket per instrument address, in the folder
//   <station root>/run/gpib (mode 0700):
//     "<board>-<primary>"              instrument without secondary address
//     "<board>-<primary>-<secondary>"  secondary address 0 to 30
//   for example "0-5" or "1-22-3". Both sides accept a peer only when it runs
//   under the same user (SO_PEERCRED).
//
// Frames
//   Every frame is a Header followed by `length` payload bytes, in host byte
//   order (both ends are on one machine). A connection carries requests from
//   the controller and exactly one reply per request, in order; the controller
//   sends the next request only after the reply. The one exception is a
//   connection on which the controller sent kWatchSrq: after its reply the
//   instrument sends kSrqEvent frames on it, unsolicited, and expects nothing
//   more from the controller.
//
//   request         fields used                           reply (type kReply)
//   kWrite          flags kFlagEoi; payload: the bytes    -
//   kRead           arg: at most this many bytes (0:      flags kFlagEnd when the
//                   nothing, only "are you there");       last byte ended the
//                   flags kFlagEosRead, kFlagEosBinary;   message; payload: the
//                   eos: the end-of-string character      bytes (at most arg)
//   kSerialPoll     -                                     arg: status byte; arg2:
//                                                         number of the last
//                                                         service request
//   kClear          (selected device clear)               -
//   kTrigger        (group execute trigger)               -
//   kInterfaceClear                                       -
//   kRemoteEnable   arg: 1 assert, 0 release              -
//   kWatchSrq       -                                     -
//   kSrqEvent (instrument to controller, unsolicited, on a watching
//   connection): arg2 is the number of the service request (1, 2, ...: one
//   per request the instrument makes). It is sent for each request that no
//   serial poll has ended yet, at the latest when the connection starts to
//   watch; a controller ignores numbers that a serial poll's arg2 has covered.
//
//   Every reply carries `result`:
//     kResultOk      done;
//     kResultSilent  the instrument does not take part (nothing to say, or it
//                    does not accept the bytes): the controller lets its
//                    time-out run out;
//     kResultError   the instrument reports the NI error code in `error`.
//
// A frame with a wrong magic, an unknown type or a length above kMaxPayload is
// a protocol violation: the receiving side drops the connection.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "benchplat/paths.h"

namespace gpibwire {

constexpr uint32_t kMagic = 0x31575047;  // "GPW1"
constexpr uint32_t kMaxPayload = 1u << 20;

enum Type : uint8_t {
  kWrite = 1,
  kRead = 2,
  kSerialPoll = 3,
  kClear = 4,
  kTrigger = 5,
  kInterfaceClear = 6,
  kRemoteEnable = 7,
  kWatchSrq = 8,
  kReply = 0x40,
  kSrqEvent = 0x41,
};

enum Flag : uint8_t {
  kFlagEoi = 0x01,         // kWrite: EOI with the last byte
  kFlagEnd = 0x02,         // kReply to kRead: the message ended (EOI or end-of-string)
  kFlagEosRead = 0x04,     // kRead: stop after the end-of-string character
  kFlagEosBinary = 0x08,   // kRead: compare all 8 bits of it (else 7)
};

enum Result : uint8_t {
  kResultOk = 0,
  kResultSilent = 1,
  kResultError = 2,
};

struct Header {
  uint32_t magic = kMagic;
  uint8_t type = 0;
  uint8_t flags = 0;
  uint8_t result = kResultOk;  // replies
  uint8_t error = 0;           // replies with kResultError: the NI error code
  uint8_t eos = 0;             // kRead: the end-of-string character
  uint8_t reserved[3] = {0, 0, 0};
  uint32_t arg = 0;
  uint32_t arg2 = 0;
  uint32_t length = 0;  // payload bytes that follow
};
static_assert(sizeof(Header) == 24, "the header is 24 bytes on both ends");

inline bool IsRequest(uint8_t type) { return type >= kWrite && type <= kWatchSrq; }

// True when a received header may be accepted.
inline bool Valid(const Header& h) {
  if (h.magic != kMagic || h.length > kMaxPayload) return false;
  return IsRequest(h.type) || h.type == kReply || h.type == kSrqEvent;
}

// True when byte `b` ends a read that stops at end-of-string character `eos`.
inline bool IsEos(uint8_t b, uint8_t eos, bool binary) {
  return binary ? b == eos : (b & 0x7F) == (eos & 0x7F);
}

// The endpoint name of an address; secondary -1 for none.
inline std::string EndpointName(int board, int primary, int secondary) {
  std::string name = std::to_string(board) + "-" + std::to_string(primary);
  if (secondary >= 0) name += "-" + std::to_string(secondary);
  return name;
}

inline std::filesystem::path EndpointFolder() { return plat::StationRoot() / "run" / "gpib"; }

inline std::filesystem::path EndpointPath(int board, int primary, int secondary) {
  return EndpointFolder() / EndpointName(board, primary, secondary);
}

// True when the process at the other end of a connected Unix socket runs
// under the same user as this one.
inline bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

// A socket address for `path`. A path longer than sockaddr_un allows is
// reached through its folder: the folder is opened and the address names the
// socket as /proc/self/fd/<folder>/<name>. Keep the object alive until bind or
// connect has returned.
class SocketAddress {
 public:
  explicit SocketAddress(const std::filesystem::path& path) {
    addr_.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() < sizeof(addr_.sun_path)) {
      std::memcpy(addr_.sun_path, text.c_str(), text.size() + 1);
      ok_ = true;
      return;
    }
    folder_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    std::string viaFolder = "/proc/self/fd/" + std::to_string(folder_) + "/" + path.filename().string();
    if (viaFolder.size() >= sizeof(addr_.sun_path)) return;
    std::memcpy(addr_.sun_path, viaFolder.c_str(), viaFolder.size() + 1);
    ok_ = true;
  }
  ~SocketAddress() {
    if (folder_ >= 0) ::close(folder_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof(addr_); }

 private:
  sockaddr_un addr_{};
  int folder_ = -1;
  bool ok_ = false;
};

}  // namespace gpibwire
