// The controller side of the endpoint protocol (gpib_wire.h), shared by the
// board library stand-ins: connections to the simulated instruments, one
// request and its reply at a time, reads and writes in frames, the bus lines
// that reach every instrument of a board, and the connections that watch for
// service requests.
//
// Nothing here waits out a GPIB time-out: a transfer that meets silence says
// so (Outcome::Silent), and the library decides how long its caller waits on
// the platform clock and what status that gives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gpib_wire.h"

namespace gpibclient {

// A simulated instrument answers every frame at once (silence is a reply of
// its own), so a peer that leaves a frame unanswered this long is broken. This
// guard is real time; it never decides a GPIB time-out.
constexpr auto kPeerGuard = std::chrono::milliseconds(5000);

enum class Io {
  Ok,
  NoListener,  // no endpoint, nobody listening, or the instrument went away
  Broken,      // the far end broke the protocol
  Dead,        // the far end left a frame unanswered beyond the guard
};

// What became of one transfer or request.
struct Outcome {
  enum Kind { Done, Silent, Error, NoListener, Broken, Dead };
  Kind kind = Done;
  uint8_t error = 0;  // Error: the code the instrument reported
  long count = 0;     // bytes moved before the transfer ended
  bool end = false;   // read: the last byte ended the message
  gpibwire::Header reply;  // the last reply (serial poll: arg, arg2)
};

// A connected socket to the endpoint at `path` whose peer runs under this
// user, or -1.
int ConnectTo(const std::filesystem::path& path);
// The connection to an instrument address (secondary -1: none). An address
// with a secondary address is served by the endpoint of (board, primary,
// secondary) and, when none is bound there, by that of (board, primary): an
// instrument without extended addressing answers any secondary address.
// `used` receives the endpoint connected to.
int ConnectAddress(int board, int primary, int secondary, std::filesystem::path* used = nullptr);

Io SendFrame(int fd, gpibwire::Header header, const void* payload, size_t size);
// One frame within the peer guard.
Io RecvFrame(int fd, gpibwire::Header& header, std::string& payload);

// Parses an endpoint name "<board>-<primary>[-<secondary>]"; false when it is
// none (secondary -1 when absent).
bool ParseEndpoint(std::string_view name, int& board, int& primary, int& secondary);

struct Address {
  int board = 0, primary = 0, secondary = -1;
  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};
// The endpoints bound for one board, in name order.
std::vector<Address> EndpointsOnBoard(int board);

// A bus line (interface clear, remote enable): one frame to every instrument
// of the board on a connection of its own; one that does not answer is passed
// over.
void ToEveryInstrument(int board, gpibwire::Type type, uint32_t arg);

// A connection that watches an address for service requests: connected, and
// kWatchSrq sent and answered. -1 with `io` saying why.
int OpenWatch(const Address& address, Io& io);

// A silent instrument: waits out the rest of a time-out of `totalMs` that
// began at `startMs` on the platform clock (benchplat/clock.h); 0 means none,
// the wait then ends only with `ended`. True when `ended` came first.
bool WaitOut(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t startMs, uint64_t totalMs,
             const std::function<bool()>& ended);

// The request connection to one instrument address. Not thread-safe: the
// library serialises the calls on one bus. A connection whose endpoint has
// been bound anew since (another instrument at the address) is dropped before
// the next request, so a link kept for long reaches the instrument that
// serves the address now.
class Link {
 public:
  explicit Link(Address address) : address_(address) {}
  ~Link() { Drop(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const Address& address() const { return address_; }

  // Writes `count` bytes in frames of at most kMaxPayload; EOI with the last
  // byte when `eoi`.
  Outcome Write(const void* data, long count, bool eoi);
  // Reads at most `count` bytes: until END, the count, or silence. flags:
  // kFlagEosRead, kFlagEosBinary with the end-of-string character `eos`.
  Outcome Read(void* buffer, long count, uint8_t flags, uint8_t eos);
  // A request without data (serial poll, device clear, trigger).
  Outcome Request(gpibwire::Type type, uint32_t arg = 0);
  // Closes the connection; the next transfer connects again.
  void Drop();

 private:
  Io Exchange(const gpibwire::Header& request, const void* payload, size_t size, gpibwire::Header& reply,
              std::string& replyPayload);
  // Turns an exchange that did not simply succeed into its outcome; false
  // when it succeeded.
  static bool Settle(Io io, const gpibwire::Header& reply, long count, Outcome& outcome);

  Address address_;
  int fd_ = -1;
  std::filesystem::path endpoint_;  // what fd_ is connected to
  uint64_t inode_ = 0;              // of that endpoint when connected
};

}  // namespace gpibclient
