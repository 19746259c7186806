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
#include "gpib_client.h"
#include "gpib_wire.h"

namespace {

using gpibwire::Header;

constexpr int kBoards = 16;
// Descriptors 0 to 15 are boards and 32 to 1055 devices, so the number alone tells which kind it
// is.
constexpr int kFirstDevice = 32;
constexpr int kMaxDevices = 1024;

// --- per-thread status -------------------------------------------------------

thread_local int tStatus = 0;
thread_local int tError = 0;
thread_local long tCount = 0;

// Returns the status so that an export can end with it in one step. Notifier::Dispatch also calls
// it, so a callback reads its own event's status through ThreadIbsta.
int SetStatus(int status, int error, long count) {
  tStatus = status;
  tError = error;
  tCount = count;
  return status;
}

int Done(long count = 0, int extra = 0) { return SetStatus(CMPL | extra, 0, count); }
int Fail(int error, long count = 0) { return SetStatus(ERR | CMPL, error, count); }
// TIMO sets a time-out apart from a wait ended by ibonl, which reports EABO without it.
int TimedOut(long count) { return SetStatus(ERR | TIMO | CMPL, EABO, count); }

// --- time-outs ---------------------------------------------------------------

bool ValidTimeout(int code) { return code >= TNONE && code <= T1000s; }

// Milliseconds of a time-out code (codes below T1ms wait 1 ms; TNONE: 0, no end).
uint32_t TimeoutMs(int code) {
  // Indexed directly by the code, T10s giving 10000. There is no range test here: ibdev and
  // ibconfig let a code in only after ValidTimeout.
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

using gpibclient::Io;
using gpibclient::Outcome;

// --- notification ------------------------------------------------------------

// The service-request notification of one device. Its thread watches the
// device's endpoint for service requests and calls the callback.
struct Notifier {
  explicit Notifier(int ud) : ud(ud) {}

  const int ud;
  // Guards the fields below, which the notification thread shares with ibnotify, ibrsp and ibonl.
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

  // Run closes wakeFd with the lock held, so writing under it can't hit a closed or reused
  // descriptor number.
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
    // With lastRequest 5, a poll that reports 5 withdraws the undelivered callback, while one that
    // reports 4 leaves it due.
    if (lastRequest <= polledUpTo) pending = false;
  }

  // Calls the callback without the lock; an ibnotify call during the callback
  // takes precedence over its result.
  void Dispatch(std::unique_lock<std::mutex>& lock, int status, int error, bool afterError) {
    GpibNotifyCallback_t cb = callback;
    void* ref = refData;
    // A changed count after the callback means that ibnotify or ibonl has set the mask meanwhile,
    // and the callback's result must not overwrite it. With 3 before and 4 after, the mask set
    // inside stands.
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
    // RQS in the result keeps the notification armed, anything else disarms it. After a lost
    // connection the result is ignored and a new ibnotify is needed.
    if (calls == before) mask = afterError ? 0 : (next & RQS);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m);
    while (!stop) {
      // A request that came while the mask was 0 stays pending, and is delivered here once
      // ibnotify arms again, unless a serial poll has ended it.
      if (pending && (mask & RQS) && callback) {
        Dispatch(lock, RQS | CMPL, 0, false);
        continue;
      }
      int fd = watchFd;
      // poll skips negative descriptors, so without a watch the thread waits for the wake
      // descriptor alone. Both numbers are copies; a newly opened watch is noticed after the next
      // Wake.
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
          Io io = gpibclient::RecvFrame(fd, event, payload);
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
      // With polledUpTo 7, an event numbered 7 that arrives late has already been served and is
      // ignored; a first event numbered 8 becomes pending.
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
  // The endpoint side counts secondaries from 0, so a sad of 0x63 becomes 3, and 0 becomes -1 for
  // none.
  Device(int ud, int board, int pad, int sad, const Settings& settings)
      : ud(ud), board(board), pad(pad), sad(sad), settings(settings), opened(settings),
        link({board, pad, sad ? sad - 0x60 : -1}), notifier(std::make_shared<Notifier>(ud)) {}

  const int ud, board, pad, sad;  // sad: 0 (none) or 0x60..0x7E

  std::mutex settingsMutex;
  Settings settings;
  Settings opened;

  gpibclient::Link link;  // the request connection, used under the board's bus lock

  std::mutex waitMutex;
  std::condition_variable waitCv;
  bool offline = false;

  std::mutex armMutex;  // serialises ibnotify and the notification thread's start and end
  // The notification thread holds its own reference, so this object outlives the Device when a
  // callback takes its own descriptor offline.
  const std::shared_ptr<Notifier> notifier;
  std::unique_ptr<plat::Thread> notifyThread;

  // Transfers work on this copy, so an ibconfig from another thread doesn't change a call that has
  // already taken it.
  Settings Current() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
  }

  // The instrument stays silent: the rest of the time-out runs out on the
  // platform clock. True when the descriptor was taken offline meanwhile.
  bool WaitOut(uint64_t startMs, int code) {
    std::unique_lock<std::mutex> lock(waitMutex);
    return gpibclient::WaitOut(waitCv, lock, startMs, code == TNONE ? 0 : TimeoutMs(code), [this] { return offline; });
  }

  // The thread's status for the outcome of a transfer.
  int Settle(const Outcome& outcome, uint64_t startMs, int code, int extra = 0) {
    switch (outcome.kind) {
      case Outcome::NoListener: return Fail(ENOL, outcome.count);
      case Outcome::Broken: return Fail(EBUS, outcome.count);
      case Outcome::Dead: return TimedOut(outcome.count);
      // A silent reply can come before the time-out is over, so the rest must pass here. The
      // exports call this with the bus lock held, so other transactions on the board wait as well;
      // ibonl takes no bus lock and can end the wait.
      case Outcome::Silent: return WaitOut(startMs, code) ? Fail(EABO, outcome.count) : TimedOut(outcome.count);
      case Outcome::Error: return Fail(outcome.error, outcome.count);
      case Outcome::Done: break;
    }
    return Done(outcome.count, extra);
  }
};

struct Library {
  // Guards the device table, nextUd and the boards' offline flags and settings. It isn't held
  // during a bus transaction.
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
      // Emptying the table first lets TakeOffline join threads without tableMutex, which a
      // callback still running may need for its own calls.
      all.swap(devices);
    }
    for (auto& entry : all) TakeOffline(*entry.second);
    std::lock_guard<std::mutex> lock(retiredMutex);
    retired.clear();
  }

  // The returned reference keeps the device alive to the end of the call, even if another thread
  // closes the descriptor meanwhile.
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
      // Setting the flag under waitMutex closes the gap between a waiter's test of it and its
      // sleep; otherwise the notification could be missed.
      std::lock_guard<std::mutex> lock(device.waitMutex);
      device.offline = true;
    }
    device.waitCv.notify_all();
    std::unique_ptr<plat::Thread> thread;
    {
      std::lock_guard<std::mutex> lock(device.armMutex);
      // Moved out here and joined after armMutex is released: a callback waiting inside ibnotify
      // for that mutex could otherwise not finish, and the join would hang.
      thread = std::move(device.notifyThread);
      std::lock_guard<std::mutex> notifyLock(device.notifier->m);
      device.notifier->stop = true;
      device.notifier->mask = 0;
      device.notifier->callback = nullptr;
      ++device.notifier->calls;
    }
    // Wake locks the notifier's mutex itself, so it must come after the block above; without it
    // the thread would stay in poll and the join would not return.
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
    // Declared outside the locked block so that the threads are destroyed, and joined, after
    // retiredMutex is released.
    std::vector<std::unique_ptr<plat::Thread>> ended;
    {
      std::lock_guard<std::mutex> lock(retiredMutex);
      for (auto it = retired.begin(); it != retired.end();) {
        // A zero wait just asks whether the thread has ended. The current thread is passed over,
        // since it can't join itself.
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
  gpibclient::ToEveryInstrument(ud, type, arg);
  return Done(0, CIC);
}

// A request without data: device clear, trigger.
int SimpleRequest(int ud, gpibwire::Type type) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  // Taken after the bus lock, so time spent queueing behind other transactions doesn't count
  // against the time-out.
  uint64_t start = plat::GetTickCount64();
  return d->Settle(d->link.Request(type), start, s.tmo);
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
  // Four letters and one to four characters of number: "gpib15" gives 15, "GPIB16" ENEB and "GPIB"
  // alone EDVR.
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
  // from_chars would read "GPIB-1" as -1, a negative index below; asking for a digit first rejects
  // it.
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
    // Brings back a board that ibonl took offline; ibonl itself refuses such a board.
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
  // The low byte is the character and the upper bits are flags: REOS | 0x0A gives eosChar 10 with
  // eosRead set.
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
  // The former value is returned through iberr, with no ERR bit: changing T10s to T1s leaves T10s
  // in ThreadIberr. After a failure iberr holds an error code, so test ERR first.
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
  return d->Settle(d->link.Write(buf, cnt, s.eot), start, s.tmo);
}

int ibrd(int ud, void* buf, long cnt) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if (cnt < 0 || (cnt > 0 && !buf)) return Fail(EARG);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  uint8_t flags = (s.eosRead ? gpibwire::kFlagEosRead : 0) | (s.eosBinary ? gpibwire::kFlagEosBinary : 0);
  Outcome outcome = d->link.Read(buf, cnt, flags, static_cast<uint8_t>(s.eosChar));
  // END is set only when the transfer is Done and the instrument flagged the end, so a read that
  // merely filled the buffer returns without it.
  return d->Settle(outcome, start, s.tmo, outcome.end ? END : 0);
}

int ibrsp(int ud, char* spr) {
  Library& lib = Lib();
  std::shared_ptr<Device> d = lib.Find(ud);
  if (!d) return NotADevice(ud);
  if (!spr) return Fail(EARG);
  Settings s = d->Current();
  std::lock_guard<std::mutex> bus(lib.bus[d->board]);
  uint64_t start = plat::GetTickCount64();
  Outcome outcome = d->link.Request(gpibwire::kSerialPoll);
  // A failed poll leaves *spr untouched and waits by the serial poll time-out, not the transfer
  // one.
  if (outcome.kind != Outcome::Done) return d->Settle(outcome, start, s.spollTmo);
  *spr = static_cast<char>(outcome.reply.arg & 0xFF);
  // Tells the notifier which requests this poll has ended, so that no callback follows for one
  // still undelivered.
  d->notifier->Polled(outcome.reply.arg2);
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
      Io io = Io::Ok;
      // Connected without the notifier's lock, since the handshake can take as long as kPeerGuard.
      // On failure the earlier mask and callback stay in force.
      int fd = gpibclient::OpenWatch(d->link.address(), io);
      if (fd < 0) return Fail(io == Io::Broken ? EBUS : ENOL);
      std::lock_guard<std::mutex> lock(n.m);
      n.watchFd = fd;
    }
    if (!d->notifyThread) {
      int wake = ::eventfd(0, EFD_CLOEXEC);
      if (wake < 0) return Fail(EDVR);
      {
        std::lock_guard<std::mutex> lock(n.m);
        // Must be set before the thread starts, as Run polls it from its first pass.
        n.wakeFd = wake;
      }
      std::shared_ptr<Notifier> keep = d->notifier;
      d->notifyThread = std::make_unique<plat::Thread>([keep] { keep->Run(); }, false, "gpib-notify");
    }
  }
  {
    std::lock_guard<std::mutex> lock(n.m);
    n.mask = mask;
    // A mask of 0 cancels the callback but keeps watch and thread for the next ibnotify.
    n.callback = mask ? callback : nullptr;
    n.refData = mask ? refData : nullptr;
    ++n.calls;
  }
  // Sends the thread round its loop, to poll a new watch or deliver a request held back.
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
  // Out of the table first, so no new call finds the device while its waits and notification are
  // ended. TakeOffline joins the notification thread unless called from it, so the caller must not
  // hold a lock that its callback needs.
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
