#include "removedevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "benchplat/serial.h"
#include "benchplat/threads.h"
#include "diagnostics.h"

namespace fs = std::filesystem;

namespace {

using busbroker::EventLogWarning;

constexpr uint32_t kStartWaitMs = 5000;
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The device node a port resolves to. A node made anew under the same name
// may carry the same numbers (a pseudo-terminal number used again), so a node
// is taken as the same one only while no path on the way to it was deleted or
// moved away (Entry::suspect).
struct DeviceId {
  std::string path;  // canonical
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  bool operator==(const DeviceId&) const = default;
};

struct Entry {
  const CRemoveDevice* owner = nullptr;
  std::string name;
  int com = 0;   // 0: the name is not a COM port name and never matches
  fs::path link;  // <station root>/dosdevices/comN as it was at registration
  CRemoveDevice::DeviceCallback arrival = nullptr;
  CRemoveDevice::DeviceCallback removal = nullptr;
  uintptr_t userWord = 0;
  std::optional<DeviceId> device;  // present: what the port resolves to
  std::vector<fs::path> chain;     // the paths to the device at the last look (Chain)
  bool suspect = false;            // one of them was deleted or moved away since
};

// The path that names the port: its link when one exists (also a dangling
// one), else /dev/ttyS<n-1>.
fs::path PortPath(const Entry& entry) {
  std::error_code ec;
  if (fs::symlink_status(entry.link, ec).type() != fs::file_type::not_found) return entry.link;
  return fs::path("/dev/ttyS" + std::to_string(entry.com - 1));
}

std::optional<DeviceId> Resolve(const Entry& entry) {
  if (entry.com <= 0) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(PortPath(entry), ec);
  if (ec) return std::nullopt;
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return std::nullopt;
  return DeviceId{real.string(), st.st_dev, st.st_ino, st.st_rdev};
}

// The paths that lead from the port's name to its device: the link, every
// link it leads through (as /dev/serial/by-id/... does to /dev/ttyUSB0) and
// the last one, the node or where it is missing. Their folders are watched,
// and the deletion of any of them makes the node behind it count as gone.
std::vector<fs::path> Chain(const Entry& entry) {
  constexpr int kMaxHops = 40;  // as the kernel's limit of links in one lookup
  std::vector<fs::path> chain;
  fs::path path = PortPath(entry);
  for (int hop = 0; hop < kMaxHops; ++hop) {
    chain.push_back(path);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    if (target.is_relative()) target = path.parent_path() / target;
    path = target.lexically_normal();
  }
  return chain;
}

// The folder itself, or the nearest of its parents that exists (so that its
// creation is seen).
fs::path NearestFolder(fs::path folder) {
  std::error_code ec;
  while (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return folder;
}

void Wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

// What the thread reports to the one that starts it.
struct StartReport {
  plat::Event started{true, false};
  std::atomic<int> result{0};
};

struct WatcherState {
  plat::CriticalSection tableLock;  // the table; held while callbacks run
  std::vector<Entry> entries;

  std::mutex lifeLock;  // the count of watcher objects and the thread's start and stop
  int objects = 0;
  std::unique_ptr<plat::Thread> thread;
  int wakeFd = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};  // the thread's loop runs
  StartReport report;
};

WatcherState& State() {
  static WatcherState* state = new WatcherState;  // lives as long as the process
  return *state;
}

struct RawEvent {
  int wd;
  uint32_t mask;
  std::string name;
};

// The watcher thread's own part: its inotify instance and the folders it
// watches. OnDeviceChange, Handle and Settle run under the table's lock.
class WatchLoop {
 public:
  explicit WatchLoop(WatcherState& state) : state_(state) {}
  ~WatchLoop() {
    if (inotify_ >= 0) close(inotify_);
  }

  bool Create() {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return inotify_ >= 0;
  }

  // Until told to stop, or until waiting fails.
  void Run(int wakeFd) {
    std::vector<RawEvent> events;
    for (;;) {
      pollfd p[2] = {{inotify_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        EventLogWarning("GetMessage failed, 0x%08X.", static_cast<unsigned>(errno));
        return;
      }
      if (p[1].revents & POLLIN) {
        Drain(wakeFd);
        if (state_.stop.load()) return;
      }
      events.clear();
      if ((p[0].revents & POLLIN) && !ReadEvents(events)) return;
      // A wake-up without events is a new registration: its folders are
      // watched from here on.
      OnDeviceChange(events);
    }
  }

  // Follows the ports after a batch of events (none: after a registration).
  void OnDeviceChange(const std::vector<RawEvent>& events);

 private:
  bool ReadEvents(std::vector<RawEvent>& events) {
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) {
        EventLogWarning("GetMessage failed, 0x%08X.", static_cast<unsigned>(n < 0 ? errno : EIO));
        return false;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        events.push_back({event->wd, event->mask, event->len ? std::string(event->name) : std::string()});
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }

  void Handle(const RawEvent& event);
  void Settle();
  // Reads and handles the events that have come, without waiting; true when
  // there were any.
  bool TakeInPending();
  // Watches the folder (or its nearest parent that exists); true when that
  // is a new watch.
  bool Watch(const fs::path& folder);
  void Removed(Entry& entry);
  void Arrived(Entry& entry, DeviceId device);

  WatcherState& state_;
  int inotify_ = -1;
  std::map<int, std::vector<fs::path>> folders_;  // watch descriptor -> the paths of its folder
  std::vector<RawEvent> pending_;
};

void WatchLoop::OnDeviceChange(const std::vector<RawEvent>& events) {
  std::lock_guard<plat::CriticalSection> guard(state_.tableLock);
  try {
    for (const RawEvent& event : events) Handle(event);
    Settle();
  } catch (...) {
    EventLogWarning("Exception in CRemoveDevice::WinProc(WM_DEVICECHANGE).");
  }
}

void WatchLoop::Handle(const RawEvent& event) {
  if (event.mask & IN_IGNORED) {
    folders_.erase(event.wd);
    return;
  }
  if (!(event.mask & (IN_DELETE | IN_MOVED_FROM)) || event.name.empty()) return;
  auto folder = folders_.find(event.wd);
  if (folder == folders_.end()) return;
  for (const fs::path& name : folder->second) {
    const fs::path path = name / event.name;
    for (Entry& entry : state_.entries) {
      if (path == entry.link || (entry.device && path.string() == entry.device->path) ||
          std::find(entry.chain.begin(), entry.chain.end(), path) != entry.chain.end())
        entry.suspect = true;
    }
  }
}

// Brings every entry in line with what its port resolves to now, then watches
// the folders that matter from here on.
//
// Each port is looked at right after the events that have come so far are
// taken in, so that a deletion that happened before the look is counted with
// it. One that happened before the look and is read only after it (a window of
// a few system calls) makes the port go and come once more than it did: that
// costs a reopening, while taking a node made anew for the old one could leave
// the port on a dead device.
void WatchLoop::Settle() {
  for (;;) {
    bool again = false;  // events came while ports were being looked at
    bool first = true;
    for (Entry& entry : state_.entries) {
      if (entry.com <= 0) continue;
      again |= TakeInPending() && !first;
      first = false;
      std::optional<DeviceId> now = Resolve(entry);
      if (entry.device && (entry.suspect || now != entry.device)) Removed(entry);
      if (!entry.device && now) Arrived(entry, std::move(*now));
      entry.suspect = false;
    }
    // What changed in a folder before its watch began is seen by looking
    // again, as are ports looked at before the latest events came.
    for (Entry& entry : state_.entries) {
      if (entry.com <= 0) continue;
      entry.chain = Chain(entry);
      again |= Watch(entry.link.parent_path());
      for (const fs::path& path : entry.chain) again |= Watch(path.parent_path());
      if (entry.device) again |= Watch(fs::path(entry.device->path).parent_path());
    }
    if (!again) return;
  }
}

bool WatchLoop::TakeInPending() {
  pending_.clear();
  ReadEvents(pending_);  // a failing read shows again in Run
  for (const RawEvent& event : pending_) Handle(event);
  return !pending_.empty();
}

bool WatchLoop::Watch(const fs::path& folder) {
  const fs::path existing = NearestFolder(folder);
  if (existing.empty()) return false;
  for (const auto& [wd, names] : folders_)
    for (const fs::path& name : names)
      if (name == existing) return false;
  const int wd = inotify_add_watch(inotify_, existing.c_str(), kWatchMask);
  if (wd < 0) return false;
  // One folder may be reached by two paths (through a link in the station
  // root's path); its events are matched under each.
  std::vector<fs::path>& names = folders_[wd];
  const bool fresh = names.empty();
  names.push_back(existing);
  return fresh;
}

void WatchLoop::Removed(Entry& entry) {
  entry.device.reset();
  if (!entry.removal) return;
  try {
    entry.removal(entry.userWord);
  } catch (...) {
    EventLogWarning("CRemoveDevice::WinProc(WM_DEVICECHANGE) exception in the remove callback function.");
  }
}

void WatchLoop::Arrived(Entry& entry, DeviceId device) {
  entry.device = std::move(device);
  if (!entry.arrival) return;
  try {
    entry.arrival(entry.userWord);
  } catch (...) {
    EventLogWarning("CRemoveDevice::WinProc(WM_DEVICECHANGE) exception in the arrival callback function.");
  }
}

// The watcher thread. The inotify instance takes the place of the hidden window
// that received the device broadcasts.
void ThreadFunction(WatcherState& state, int wakeFd) {
  bool reported = false;
  auto report = [&](int result) {
    state.report.result.store(result);
    state.report.started.Set();
    reported = true;
  };
  try {
    WatchLoop loop(state);
    if (!loop.Create()) {
      EventLogWarning("Failed to create the window, 0x%08X.", static_cast<unsigned>(errno));
      report(CRemoveDevice::kErrThreadSetup);
      return;
    }
    // What changed since the entries were registered, and their folders.
    loop.OnDeviceChange({});
    state.running.store(true);
    report(CRemoveDevice::kOk);
    loop.Run(wakeFd);
  } catch (...) {
    EventLogWarning("Exception in the CRemoveDevice::ThreadFunction() thread.");
    if (!reported) report(CRemoveDevice::kErrThreadSetup);
  }
  state.running.store(false);
}

// Under the life lock.
void StopThread(WatcherState& state) {
  if (state.thread) {
    state.stop.store(true);
    Wake(state.wakeFd);
    state.thread->Join();
    state.thread.reset();
  }
  if (state.wakeFd >= 0) close(state.wakeFd);
  state.wakeFd = -1;
}

// Under the life lock.
int EnsureThread(WatcherState& state) {
  if (state.thread && state.running.load()) {
    Wake(state.wakeFd);  // the new entry's folders
    return CRemoveDevice::kOk;
  }
  if (state.thread) {  // it ended on its own
    state.thread->Join();
    state.thread.reset();
  }
  if (state.wakeFd < 0) {
    state.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state.wakeFd < 0) return CRemoveDevice::kErrStartEvent;
  }
  state.stop.store(false);
  state.report.started.Reset();
  state.report.result.store(CRemoveDevice::kOk);
  try {
    const int wakeFd = state.wakeFd;
    state.thread = std::make_unique<plat::Thread>([&state, wakeFd] { ThreadFunction(state, wakeFd); }, false,
                                                  "RemoveDevice");
  } catch (...) {
    state.thread.reset();
    return CRemoveDevice::kErrThreadCreate;
  }
  if (state.report.started.Wait(kStartWaitMs) != plat::kWaitObject0 ||
      state.report.result.load() != CRemoveDevice::kOk) {
    StopThread(state);
    return CRemoveDevice::kErrThreadStart;
  }
  return CRemoveDevice::kOk;
}

}  // namespace

CRemoveDevice::CRemoveDevice() {
  WatcherState& state = State();
  std::lock_guard<std::mutex> guard(state.lifeLock);
  ++state.objects;
}

CRemoveDevice::~CRemoveDevice() {
  Unregister();
  WatcherState& state = State();
  std::lock_guard<std::mutex> guard(state.lifeLock);
  if (--state.objects != 0) return;
  StopThread(state);
  std::lock_guard<plat::CriticalSection> table(state.tableLock);
  std::vector<Entry>().swap(state.entries);
}

int CRemoveDevice::Register(const char* portName, DeviceCallback arrival, DeviceCallback removal,
                            uintptr_t userWord) {
  WatcherState& state = State();
  int result = kOk;
  try {
    Entry entry;
    entry.owner = this;
    entry.name.assign(portName ? portName : "", portName ? strnlen(portName, kNameChars) : 0);
    entry.com = plat::ParseComName(entry.name).value_or(0);
    if (entry.com > 0) entry.link = plat::ComLinkFolder() / ("com" + std::to_string(entry.com));
    entry.arrival = arrival;
    entry.removal = removal;
    entry.userWord = userWord;
    entry.device = Resolve(entry);
    std::lock_guard<plat::CriticalSection> guard(state.tableLock);
    std::erase_if(state.entries, [this](const Entry& e) { return e.owner == this; });
    state.entries.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    result = kErrAllocation;
  }
  if (result == kOk) {
    std::lock_guard<std::mutex> guard(state.lifeLock);
    result = EnsureThread(state);
  }
  if (result != kOk) EventLogWarning("Failed to create the RemoveDevice-thread, error code %d.", result);
  return result;
}

void CRemoveDevice::Unregister() {
  WatcherState& state = State();
  std::lock_guard<plat::CriticalSection> guard(state.tableLock);
  std::vector<Entry>& entries = state.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].owner != this) continue;
    if (i + 1 != entries.size()) entries[i] = std::move(entries.back());  // the last entry takes its place
    entries.pop_back();
    return;
  }
}

bool CRemoveDevice::ThreadRunning() {
  WatcherState& state = State();
  std::lock_guard<std::mutex> guard(state.lifeLock);
  return state.thread && state.running.load();
}
