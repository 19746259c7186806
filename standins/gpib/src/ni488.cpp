// The NI-488.2 board library stand-in: descriptors, per-thread status, bus
// transactions to the simulated instruments over their endpoints, and
// service-request notification on threads of the library.
#include "ni488.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/threads.h"
#include "gpib_wire.h"

namespace {

using gpibwire::Header;
using SteadyClock = std::chrono::steady_clock;

constexpr int kBoards = 16;
constexpr int kFirstDevice = 32;
constexpr int kMaxDevices = 1024;
// A simulated instrument answers every frame at once (silence is a reply of
// its own), so a peer that leaves a frame unanswered this long is broken. This
// guard is real time; it never decides a GPIB time-out.
constexpr auto kPeerGuard = std::chrono::milliseconds(5000);

// --- per-thread status -------------------------------------------------------

thread_local int tStatus = 0;
thread_local int tError = 0;
thread_local long tCount = 0;

int SetStatus(int status, int error, long count) {
  tStatus = status;
  tError = error;
  tCount = count;
  return status;
}

int Done(long count = 0, int extra = 0) { return SetStatus(CMPL | extra, 0, count); }
int Fail(int error, long count = 0) { return SetStatus(ERR | CMPL, error, count); }
int TimedOut(long count) { return SetStatus(ERR | TIMO | CMPL, EABO, count); }

// --- time-outs ---------------------------------------------------------------

bool ValidTimeout(int code) { return code >= TNONE && code <= T1000s; }

// Milliseconds of a time-out code (codes below T1ms wait 1 ms; TNONE: 0, no end).
uint32_t TimeoutMs(int code) {
  static constexpr uint32_t kMs[] = {0,    1,     1,     1,      1,      1,      3,       10,      30,
                                     100,  300,   1000,  3000,   10000,  30000,  100000,  300000,  1000000};
  return kMs[code];
}

struct Settings {
  int tmo = T10s;
  int spollTmo = T1s;
  bool eot = true;
  int eosChar = 0;
  bool eosRead = false;
  bool eosBinary = false;
};

// --- endpoint connections ----------------------------------------------------

enum class Io { Ok, NoListener, Broken, Dead };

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
  guard.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kPeerGuard).count();
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard));
  return fd;
}

Io SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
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

Io SendFrame(int fd, Header header, const void* payload, size_t size) {
  header.magic = gpibwire::kMagic;
  header.length = static_cast<uint32_t>(size);
  Io io = SendAll(fd, &header, sizeof(header));
  if (io == Io::Ok && size > 0) io = SendAll(fd, payload, size);
  return io;
}

Io RecvFrame(int fd, Header& header, std::string& payload) {
  auto deadline = SteadyClock::now() + kPeerGuard;
  Io io = RecvAll(fd, &header, sizeof(header), deadline);
  if (io != Io::Ok) return io;
  if (!gpibwire::Valid(header)) return Io::Broken;
  payload.resize(header.length);
  if (header.length > 0) io = RecvAll(fd, payload.data(), payload.size(), deadline);
  return io;
}

// One request and its reply on a connection of its own (board lines).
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

// --- notification ------------------------------------------------------------

// The service-request notification of one device. Its thread watches the
// device's endpoint for service requests and calls the callback.
struct Notifier {
  explicit Notifier(int ud) : ud(ud) {}

  const int ud;
  std::mutex m;
  int mask = 0;
  GpibNotifyCallback_t callback = nullptr;
  void* refData = nullptr;
  uint64_t calls = 0;      // ibnotify calls so far
  bool stop = false;
  bool pending = false;    // a service request not yet delivered
  uint32_t lastRequest = 0;
  uint32_t polledUpTo = 0;  // requests that a serial poll has ended
  int watchFd = -1;
  int wakeFd = -1;

  void Wake() {
    std::lock_guard<std::mutex> lock(m);
    if (wakeFd >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof(one));
    }
  }

  void Polled(uint32_t request) {
    std::lock_guard<std::mutex> lock(m);
    polledUpTo = std::max(polledUpTo, request);
    if (lastRequest <= polledUpTo) pending = false;
  }

  // Calls the callback without the lock; an ibnotify call during the callback
  // takes precedence over its result.
  void Dispatch(std::unique_lock<std::mutex>& lock, int status, int error, bool afterError) {
    GpibNotifyCallback_t cb = callback;
    void* ref = refData;
    uint64_t before = calls;
    pending = false;
    lock.unlock();
    SetStatus(status, error, 0);
    int next = 0;
    try {
      next = cb(ud, status, error, 0, ref);
    } catch (...) {
      next = 0;
    }
    lock.lock();
    if (calls == before) mask = afterError ? 0 : (next & RQS);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m);
    while (!stop) {
      if (pending && (mask & RQS) && callback) {
        Dispatch(lock, RQS | CMPL, 0, false);
        continue;
      }
      int fd = watchFd;
      pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
      lock.unlock();
      int ready = ::poll(fds, 2, -1);
      bool lost = false;
      Header event;
      std::string payload;
      bool gotEvent = false;
      if (ready > 0) {
        if (fds[0].revents) {
          uint64_t count;
          [[maybe_unused]] ssize_t n = ::read(fds[0].fd, &count, sizeof(count));
        }
        if (fd >= 0 && fds[1].revents) {
          Io io = RecvFrame(fd, event, payload);
          lost = io != Io::Ok || event.type != gpibwire::kSrqEvent;
          gotEvent = !lost;
        }
      }
      lock.lock();
      if (lost) {
        if (watchFd == fd) watchFd = -1;
        ::close(fd);
        if ((mask & RQS) && callback && !stop) Dispatch(lock, ERR | RQS, ENOL, true);
        continue;
      }
      if (gotEvent && event.arg2 > polledUpTo && event.arg2 > lastRequest) {
        lastRequest = event.arg2;
        pending = true;
      }
    }
    if (watchFd >= 0) ::close(watchFd);
    watchFd = -1;
    ::close(wakeFd);
    wakeFd = -1;
  }
};

// --- descriptors -------------------------------------------------------------

struct Device {
  Device(int ud, int board, int pad, int sad, const Settings& settings)
      : ud(ud), board(board), pad(pad), sad(sad), settings(settings), opened(settings),
        notifier(std::make_shared<Notifier>(ud)) {}
  ~Device() {
    if (fd >= 0) ::close(fd);
  }

  const int ud, board, pad, sad;  // sad: 0 (none) or 0x60..0x7E

  std::mutex settingsMutex;
  Settings settings;
  Settings opened;

  int fd = -1;  // the request connection, used under the board's bus lock

  std::mutex waitMutex;
  std::condition_variable waitCv;
  bool offline = false;

  std::mutex armMutex;  // serialises ibnotify and the notification thread's start and end
  const std::shared_ptr<Notifier> notifier;
  std::unique_ptr<plat::Thread> notifyThread;

  Settings Current() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
  }

  int Connect() const {
    int secondary = sad ? sad - 0x60 : -1;
    int c = ConnectTo(gpibwire::EndpointPath(board, pad, secondary));
    // An instrument without extended addressing answers any secondary address.
    if (c < 0 && secondary >= 0) c = ConnectTo(gpibwire::EndpointPath(board, pad, -1));
    return c;
  }

  void Drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // One request and its reply on the request connection.
  Io Exchange(Header request, const void* payload, size_t size, Header& reply, std::string& replyPayload) {
    if (fd < 0) fd = Connect();
    if (fd < 0) return Io::NoListener;
    Io io = SendFrame(fd, request, payload, size);
    if (io == Io::Ok) io = RecvFrame(fd, reply, replyPayload);
    if (io == Io::Ok && (reply.type != gpibwire::kReply || reply.result > gpibwire::kResultError)) io = Io::Broken;
    if (io != Io::Ok) Drop();
    return io;
  }

  // The instrument stays silent: the rest of the time-out runs out on the
  // platform clock. True when the descriptor was taken offline meanwhile.
  bool WaitOut(uint64_t startMs, int code) {
    std::unique_lock<std::mutex> lock(waitMutex);
    auto isOffline = [this] { return offline; };
    if (code == TNONE) {
      while (!offline) plat::WaitFor(waitCv, lock, plat::kInfinite, isOffline);
      return true;
    }
    uint64_t elapsed = plat::GetTickCount64() - startMs;
    uint64_t total = TimeoutMs(code);
    uint32_t rest = elapsed >= total ? 0 : static_cast<uint32_t>(total - elapsed);
    plat::WaitFor(waitCv, lock, rest, isOffline);
    return offline;
  }

  // Ends the call unless the exchange simply succeeded: sets the thread's
  // status into `status` and returns true.
  bool Settle(Io io, const Header& reply, long count, uint64_t startMs, int code, int& status) {
    switch (io) {
      case Io::NoListener:
        status = Fail(ENOL, count);
        return true;
      case Io::Broken:
        status = Fail(EBUS, count);
        return true;
      case Io::Dead:
        status = TimedOut(count);
        return true;
      case Io::Ok:
        break;
    }
    if (reply.result == gpibwire::kResultSilent) {
      status = WaitOut(startMs, code) ? Fail(EABO, count) : TimedOut(count);
      return true;
    }
    if (reply.result == gpibwire::kResultError) {
      status = Fail(reply.error, count);
      return true;
    }
    return false;
  }
};

struct Library {
  std::mutex tableMutex;
  std::map<int, std::shared_ptr<Device>> devices;
  int nextUd = kFirstDevice;
  bool boardOffline[kBoards] = {};
  Settings boardSettings[kBoards];
  // One bus per board: its transactions run one after another.
  std::mutex bus[kBoards];
  std::mutex retiredMutex;
  std::vector<std::unique_ptr<plat::Thread>> retired;  // taken offline from inside their own callback

  ~Library() {
    std::map<int, std::shared_ptr<Device>> all;
    {
      std::lock_guard<std::mutex> lock(tableMutex);
      all.swap(devices);
    }
    for (auto& entry : all) TakeOffline(*entry.second);
    std::lock_guard<std::mutex> lock(retiredMutex);
    retired.clear();
  }

  std::shared_ptr<Device> Find(int ud) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = devices.find(ud);
    return it == devices.end() ? nullptr : it->second;
  }

  int Add(int board, int pad, int sad, const Settings& settings) {
    std::lock_guard<std::mutex> lock(tableMutex);
    if (devices.size() >= static_cast<size_t>(kMaxDevices)) return -1;
    // Numbers are not reused at once, so a stale descriptor does not reach a
    // newer device.
    while (devices.count(nextUd)) nextUd = nextUd + 1 >= kFirstDevice + kMaxDevices ? kFirstDevice : nextUd + 1;
    int ud = nextUd;
    nextUd = nextUd + 1 >= kFirstDevice + kMaxDevices ? kFirstDevice : nextUd + 1;
    devices[ud] = std::make_shared<Device>(ud, board, pad, sad, settings);
    return ud;
  }

  std::shared_ptr<Device> Remove(int ud) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = devices.find(ud);
    if (it == devices.end()) return nullptr;
    auto device = it->second;
    devices.erase(it);
    return device;
  }

  // Ends the device's calls in progress and its notification.
  void TakeOffline(Device& device) {
    {
      std::lock_guard<std::mutex> lock(device.waitMutex);
      device.offline = true;
    }
    device.waitCv.notify_all();
    std::unique_ptr<plat::Thread> thread;
    {
      std::lock_guard<std::mutex> lock(device.armMutex);
      thread = std::move(device.notifyThread);
      std::lock_guard<std::mutex> notifyLock(device.notifier->m);
      device.notifier->stop = true;
      device.notifier->mask = 0;
      device.notifier->callback = nullptr;
      ++device.notifier->calls;
    }
    device.notifier->Wake();
    if (thread && thread->Id() == plat::CurrentThreadId()) {
      // Called from the device's own callback: the thread ends once the
      // callback returns; it is joined later.
      std::lock_guard<std::mutex> lock(retiredMutex);
      retired.push_back(std::move(thread));
    }
    thread.reset();  // joins
    ReapRetired();
  }

  void ReapRetired() {
    std::vector<std::unique_ptr<plat::Thread>> ended;
    {
      std::lock_guard<std::mutex> lock(retiredMutex);
      for (auto it = retired.begin(); it != retired.end();) {
        if ((*it)->Id() != plat::CurrentThreadId() && (*it)->WaitEnded(0) == plat::kWaitObject0) {
          ended.push_back(std::move(*it));
          it = retired.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
};

Library& Lib() {
  static Library library;
  return library;
}

bool IsBoard(int ud) { return ud >= 0 && ud < kBoards; }

// The status of a call on a descriptor that is no device.
int NotADevice(int ud) { return Fail(IsBoard(ud) ? EARG : EDVR); }

// Parses "<board>-<primary>[-<secondary>]"; the board number, or -1.
int BoardOfEndpoint(std::string_view name) {
  int numbers[3] = {-1, -1, -1};
  int count = 0;
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end && count < 3) {
    auto [next, ec] = std::from_chars(p, end, numbers[count]);
    if (ec != std::errc() || next == p) return -1;
    ++count;
    p = next;
    if (p == end) break;
    if (*p != '-') return -1;
    ++p;
  }
  if (p != end || count < 2) return -1;
  return numbers[0];
}

// Sends a frame to every instrument on a board (interface clear, remote
// enable): these are bus lines, so an instrument that does not answer is
// passed over.
int BoardLine(int ud, gpibwire::Type type, uint32_t arg) {
  Library& lib = Lib();
  if (!IsBoard(ud)) return Fail(lib.Find(ud) ? EARG : EDVR);
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    if (lib.boardOffline[ud]) return Fail(EDVR);
  }
  std::lock_guard<std::mutex> bus(lib.bus[ud]);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(gpibwire::EndpointFolder(), ec), last; !ec && it != last;
       it.increment(ec)) {
    if (BoardOfEndpoint(it->path().filename().string()) != ud) continue;
    Header request;
    request.type = type;
    request.arg = arg;
    OneShot(it->path(), request);
  }
  return Done(0, CIC);
}

// A request without data: device clear, trigger.
int SimpleRequest(int ud, gpibwire::Type type) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  Header request;
  request.type = type;
  Header reply;
  std::string payload;
  Io io = d->Exchange(request, nullptr, 0, reply, payload);
  if (int status; d->Settle(io, reply, 0, start, s.tmo, status)) return status;
  return Done();
}

}  // namespace

// --- the exports -------------------------------------------------------------

extern "C" {

int ibfind(const char* name) {
  if (!name) {
    Fail(EDVR);
    return -1;
  }
  std::string_view text(name);
  if (text.size() < 5 || text.size() > 8) {
    Fail(EDVR);
    return -1;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "GPIB"[i]) {
      Fail(EDVR);
      return -1;
    }
  }
  int board = -1;
  auto [next, ec] = std::from_chars(text.data() + 4, text.data() + text.size(), board);
  if (ec != std::errc() || next != text.data() + text.size() || !std::isdigit(static_cast<unsigned char>(text[4]))) {
    Fail(EDVR);
    return -1;
  }
  if (board >= kBoards) {
    Fail(ENEB);
    return -1;
  }
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    lib.boardOffline[board] = false;
  }
  Done(0, CIC);
  return board;
}

int ibsic(int ud) { return BoardLine(ud, gpibwire::kInterfaceClear, 0); }

int ibsre(int ud, int v) { return BoardLine(ud, gpibwire::kRemoteEnable, v ? 1 : 0); }

int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
  if (board < 0 || board >= kBoards) {
    Fail(ENEB);
    return -1;
  }
  bool secondaryOk = sad == 0 || (sad >= 0x60 && sad <= 0x7E);
  if (pad < 0 || pad > 30 || !secondaryOk || !ValidTimeout(tmo) || (eos & ~(0xFF | REOS | XEOS | BIN)) != 0) {
    Fail(EARG);
    return -1;
  }
  if (eos & XEOS) {
    Fail(ECAP);
    return -1;
  }
  Settings settings;
  settings.tmo = tmo;
  settings.eot = eot != 0;
  settings.eosChar = eos & 0xFF;
  settings.eosRead = (eos & REOS) != 0;
  settings.eosBinary = (eos & BIN) != 0;
  int ud = Lib().Add(board, pad, sad, settings);
  if (ud < 0) {
    Fail(EDVR);
    return -1;
  }
  Done();
  return ud;
}

int ibconfig(int ud, int option, int value) {
  Library& lib = Lib();
  std::shared_ptr<Device> device = lib.Find(ud);
  if (!device && !IsBoard(ud)) return Fail(EDVR);
  std::unique_lock<std::mutex> lock(device ? device->settingsMutex : lib.tableMutex);
  Settings& s = device ? device->settings : lib.boardSettings[ud];
  int previous = 0;
  switch (option) {
    case IbcTMO:
      if (!ValidTimeout(value)) return Fail(EARG);
      previous = s.tmo;
      s.tmo = value;
      break;
    case IbcSPollTime:
      if (!ValidTimeout(value)) return Fail(EARG);
      previous = s.spollTmo;
      s.spollTmo = value;
      break;
    case IbcEOSrd:
      previous = s.eosRead ? 1 : 0;
      s.eosRead = value != 0;
      break;
    case IbcEOSchar:
      if (value < 0 || value > 0xFF) return Fail(EARG);
      previous = s.eosChar;
      s.eosChar = value;
      break;
    default:
      return Fail(EARG);
  }
  return SetStatus(CMPL, previous, 0);
}

int ibwrt(int ud, const void* buf, long cnt) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if (cnt < 0 || (cnt > 0 && !buf)) return Fail(EARG);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  const char* data = static_cast<const char*>(buf);
  long sent = 0;
  do {
    size_t chunk = std::min<size_t>(static_cast<size_t>(cnt - sent), gpibwire::kMaxPayload);
    bool last = sent + static_cast<long>(chunk) == cnt;
    Header request;
    request.type = gpibwire::kWrite;
    request.flags = last && s.eot ? gpibwire::kFlagEoi : 0;
    Header reply;
    std::string payload;
    Io io = d->Exchange(request, data + sent, chunk, reply, payload);
    if (int status; d->Settle(io, reply, sent, start, s.tmo, status)) return status;
    sent += static_cast<long>(chunk);
  } while (sent < cnt);
  return Done(sent);
}

int ibrd(int ud, void* buf, long cnt) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if (cnt < 0 || (cnt > 0 && !buf)) return Fail(EARG);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  char* out = static_cast<char*>(buf);
  long got = 0;
  for (;;) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(cnt - got), gpibwire::kMaxPayload));
    Header request;
    request.type = gpibwire::kRead;
    request.arg = want;
    request.flags = (s.eosRead ? gpibwire::kFlagEosRead : 0) | (s.eosBinary ? gpibwire::kFlagEosBinary : 0);
    request.eos = static_cast<uint8_t>(s.eosChar);
    Header reply;
    std::string payload;
    Io io = d->Exchange(request, nullptr, 0, reply, payload);
    if (int status; d->Settle(io, reply, got, start, s.tmo, status)) return status;
    if (payload.size() > want) {
      d->Drop();
      return Fail(EBUS, got);
    }
    if (!payload.empty()) std::memcpy(out + got, payload.data(), payload.size());
    got += static_cast<long>(payload.size());
    if (reply.flags & gpibwire::kFlagEnd) return Done(got, END);
    if (got == cnt) return Done(got);
    if (payload.empty()) {
      // Nothing came: the same as silence.
      return d->WaitOut(start, s.tmo) ? Fail(EABO, got) : TimedOut(got);
    }
  }
}

int ibrsp(int ud, char* spr) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if (!spr) return Fail(EARG);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  Header request;
  request.type = gpibwire::kSerialPoll;
  Header reply;
  std::string payload;
  Io io = d->Exchange(request, nullptr, 0, reply, payload);
  if (int status; d->Settle(io, reply, 0, start, s.spollTmo, status)) return status;
  *spr = static_cast<char>(reply.arg & 0xFF);
  d->notifier->Polled(reply.arg2);
  return Done();
}

int ibclr(int ud) { return SimpleRequest(ud, gpibwire::kClear); }

int ibtrg(int ud) { return SimpleRequest(ud, gpibwire::kTrigger); }

int ibnotify(int ud, int mask, GpibNotifyCallback_t callback, void* refData) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if ((mask & ~RQS) != 0 || (mask != 0 && !callback)) return Fail(EARG);
  std::lock_guard<std::mutex> arm(d->armMutex);
  Notifier& n = *d->notifier;
  if (mask != 0) {
    bool watching;
    {
      std::lock_guard<std::mutex> lock(n.m);
      if (n.stop) return Fail(EDVR);
      watching = n.watchFd >= 0;
    }
    if (!watching) {
      int fd = d->Connect();
      if (fd < 0) return Fail(ENOL);
      Header request;
      request.type = gpibwire::kWatchSrq;
      Header reply;
      std::string payload;
      Io io = SendFrame(fd, request, nullptr, 0);
      if (io == Io::Ok) io = RecvFrame(fd, reply, payload);
      if (io == Io::Ok && reply.type != gpibwire::kReply) io = Io::Broken;
      if (io != Io::Ok) {
        ::close(fd);
        return Fail(io == Io::Broken ? EBUS : ENOL);
      }
      std::lock_guard<std::mutex> lock(n.m);
      n.watchFd = fd;
    }
    if (!d->notifyThread) {
      int wake = ::eventfd(0, EFD_CLOEXEC);
      if (wake < 0) return Fail(EDVR);
      {
        std::lock_guard<std::mutex> lock(n.m);
        n.wakeFd = wake;
      }
      std::shared_ptr<Notifier> keep = d->notifier;
      d->notifyThread = std::make_unique<plat::Thread>([keep] { keep->Run(); }, false, "gpib-notify");
    }
  }
  {
    std::lock_guard<std::mutex> lock(n.m);
    n.mask = mask;
    n.callback = mask ? callback : nullptr;
    n.refData = mask ? refData : nullptr;
    ++n.calls;
  }
  n.Wake();
  return Done();
}

int ibonl(int ud, int v) {
  Library& lib = Lib();
  if (IsBoard(ud)) {
    std::lock_guard<std::mutex> lock(lib.tableMutex);
    if (lib.boardOffline[ud]) return Fail(EDVR);
    if (v) {
      lib.boardSettings[ud] = Settings();
    } else {
      lib.boardOffline[ud] = true;
    }
    return Done(0, CIC);
  }
  if (v) {
    std::shared_ptr<Device> d = lib.Find(ud);
    if (!d) return Fail(EDVR);
    std::lock_guard<std::mutex> lock(d->settingsMutex);
    d->settings = d->opened;
    return Done();
  }
  std::shared_ptr<Device> d = lib.Remove(ud);
  if (!d) return Fail(EDVR);
  lib.TakeOffline(*d);
  return Done();
}

int ThreadIbsta(void) { return tStatus; }
int ThreadIberr(void) { return tError; }
int ThreadIbcnt(void) { return static_cast<int>(tCount); }
long ThreadIbcntl(void) { return tCount; }

}  // extern "C"
