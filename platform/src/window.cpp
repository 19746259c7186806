// Message windows, registered messages and the machine-wide broadcast.

#include "benchplat/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "benchplat/clock.h"
#include "benchplat/eventlog.h"
#include "benchplat/paths.h"

namespace plat {

// ---------------------------------------------------------------------------
// The window

namespace {

// The answer to one sent message. Each sender waits on its own condition, so
// an answer wakes only the thread that asked for it.
struct Reply {
  // Both result fields are guarded by the mutex of the window the message went to, which is also
  // the mutex the sender waits with.
  bool done = false;
  intptr_t result = 0;
  std::condition_variable answered;
};

// One entry of a window's queue. The item owns the copied data block, so the sender's buffer is
// not needed while the message waits.
struct Item {
  WindowMessage message;
  std::vector<uint8_t> block;
  std::shared_ptr<Reply> reply;  // null for posted messages
};

// `due` is an absolute time of the current clock in milliseconds, `period` the distance to the
// next firing.
struct Timer {
  uintptr_t id;
  uint32_t period;
  uint64_t due;
};

}  // namespace

// Shared by the window, its senders and the broadcast code. `mutex` guards the queue, the timers,
// `wakeup` and `stopping`; `changed` wakes the window's own thread.
struct MessageWindow::State {
  Handler handler;
  std::string name;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  std::vector<Timer> timers;
  std::function<void()> wakeup;
  bool stopping = false;
  // The thread that runs the handler. It is set by Run, or by Pump on a window without its own
  // thread; until then it holds the empty id, which matches no running thread.
  std::atomic<std::thread::id> owner{};
  std::thread thread;

  // Runs one message on the window's thread. The lock is held on entry and
  // on return, not while the handler runs.
  void Dispatch(std::unique_lock<std::mutex>& lock, Item item) {
    // The handler runs unlocked so that it can post, set timers or send to this window itself
    // without deadlocking on the mutex.
    lock.unlock();
    // The pointer is set this late because the item has been moved through the queue and its block
    // has its final address just now. It is valid until the handler returns.
    if (item.reply) item.message.copyData = &item.block;
    intptr_t result = handler(item.message);
    lock.lock();
    if (item.reply) {
      item.reply->done = true;
      item.reply->result = result;
      item.reply->answered.notify_all();
    }
  }

  // Needs the lock. Without timers the result is kForever, so the thread sleeps until something is
  // queued or changed.
  uint64_t NextDue() const {
    uint64_t next = Clock::kForever;
    for (const Timer& t : timers) next = std::min(next, t.due);
    return next;
  }

  // Fires the timers that are due; returns the number fired.
  int FireTimers(std::unique_lock<std::mutex>& lock) {
    int fired = 0;
    uint64_t now = CurrentClock().NowMs();
    // Goes by index because the handler may add or remove timers while the lock is released, which
    // would invalidate iterators. If a removal shifts a due timer past the index, it stays due and
    // fires on the next call.
    for (size_t i = 0; i < timers.size(); ++i) {
      if (timers[i].due > now) continue;
      uintptr_t id = timers[i].id;
      // The next time is set before the handler runs, so a SetTimer or KillTimer made by the
      // handler has the last word. It counts from now, so missed periods are not made up: a 100 ms
      // timer due at 1100 but reached at 1130 fires once and is next due at 1230. A period of 0
      // counts as 1 ms.
      timers[i].due = now + std::max<uint32_t>(timers[i].period, 1);
      Item item;
      item.message.message = kWmTimer;
      item.message.wParam = id;
      Dispatch(lock, std::move(item));
      ++fired;
      now = CurrentClock().NowMs();
    }
    return fired;
  }

  void Enqueue(Item item) {
    std::function<void()> wake;
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(item));
      // The callback is copied under the lock, since SetWakeup may replace it, and called after
      // the lock is released, so it may use the window itself.
      wake = wakeup;
    }
    changed.notify_all();
    if (wake) wake();
  }

  void Run() {
    owner = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex);
    // Queued messages go before timers: timers are looked at when the queue is empty, and after
    // one has fired the queue is checked again before sleeping.
    while (!stopping) {
      if (!queue.empty()) {
        Item item = std::move(queue.front());
        queue.pop_front();
        Dispatch(lock, std::move(item));
        continue;
      }
      if (FireTimers(lock) > 0) continue;
      // Wakes for a message, a timer that is due, or a change of the timers
      // (a timer set while the thread waits must be waited for too).
      uint64_t due = NextDue();
      CurrentClock().WaitUntil(changed, lock, due, [&] {
        return stopping || !queue.empty() || NextDue() != due ||
               (due != Clock::kForever && CurrentClock().NowMs() >= due);
      });
    }
  }
};

namespace {

// Top-level windows of this process, for broadcasts.
std::mutex g_topMutex;
// Weak references, so that being listed does not keep a window's state alive. Guarded by
// g_topMutex.
std::vector<std::weak_ptr<MessageWindow::State>> g_topLevel;

void StartBroadcastListener();

// Queues a sent message and waits until the window's thread has handled it (or
// the window is destroyed: 0). Holds the state so a window destroyed meanwhile
// is not touched after it is gone.
intptr_t SendAndWait(std::shared_ptr<MessageWindow::State> state, Item item) {
  // The reply is shared by the queue item and this thread, so it outlives whichever lets go of it
  // first.
  item.reply = std::make_shared<Reply>();
  std::shared_ptr<Reply> reply = item.reply;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->stopping) return 0;
  }
  state->Enqueue(std::move(item));
  std::unique_lock<std::mutex> lock(state->mutex);
  // The window may stop between the check above and the queueing, and the item is then never run.
  // Testing `stopping` here as well keeps the sender from waiting forever in that case.
  CurrentClock().WaitUntil(reply->answered, lock, Clock::kForever, [&] { return reply->done || state->stopping; });
  return reply->done ? reply->result : 0;
}

}  // namespace

MessageWindow::MessageWindow(Handler handler, bool ownThread, std::string name)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->name = std::move(name);
  if (ownThread) {
    // A plain pointer is enough because the destructor joins the thread before it gives up its
    // reference to the state.
    State* s = state_.get();
    state_->thread = std::thread([s] { s->Run(); });
  }
}

// The window leaves the broadcast list first, then stops and answers the queued senders, and joins
// last. The join waits for a handler still running, so a window with its own thread must not be
// destroyed from that thread.
MessageWindow::~MessageWindow() {
  SetTopLevel(false);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    // Senders still waiting get 0, as a destroyed window answers.
    for (Item& item : state_->queue) {
      if (!item.reply) continue;
      item.reply->done = true;
      item.reply->answered.notify_all();
    }
    state_->queue.clear();
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

intptr_t MessageWindow::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowMessage m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // On the window's own thread the handler is called directly, ahead of messages already queued;
  // waiting for a reply there would block the one thread that can give it. A window without its
  // own thread has no owner before its first Pump, so the pumping thread must have called Pump
  // before it sends.
  if (state_->owner.load() == std::this_thread::get_id()) return state_->handler(m);
  Item item;
  item.message = m;
  return SendAndWait(state_, std::move(item));
}

// The data is copied in both paths, so the handler sees a block of its own. Null data or size 0
// gives an empty block, not a null pointer.
intptr_t MessageWindow::SendCopyData(uintptr_t dataWord, const void* data, size_t size) {
  std::vector<uint8_t> block;
  if (data != nullptr && size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    block.assign(bytes, bytes + size);
  }
  if (state_->owner.load() == std::this_thread::get_id()) {
    WindowMessage m;
    m.message = kWmCopyData;
    m.copyDataWord = dataWord;
    m.copyData = &block;
    return state_->handler(m);
  }
  Item item;
  item.message.message = kWmCopyData;
  item.message.copyDataWord = dataWord;
  item.block = std::move(block);
  return SendAndWait(state_, std::move(item));
}

bool MessageWindow::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return false;
  }
  Item item;
  item.message.message = message;
  item.message.wParam = wParam;
  item.message.lParam = lParam;
  state_->Enqueue(std::move(item));
  return true;
}

// An id already in use is given the new period and starts over from now; it does not become a
// second timer.
void MessageWindow::SetTimer(uintptr_t id, uint32_t periodMs) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    uint64_t due = CurrentClock().NowMs() + std::max<uint32_t>(periodMs, 1);
    auto it = std::find_if(state_->timers.begin(), state_->timers.end(), [&](const Timer& t) { return t.id == id; });
    if (it != state_->timers.end()) {
      it->period = periodMs;
      it->due = due;
    } else {
      state_->timers.push_back(Timer{id, periodMs, due});
    }
    wake = state_->wakeup;
  }
  // The window's thread may be asleep until an older, later due time. The notify makes it compare
  // NextDue again and shorten its wait.
  state_->changed.notify_all();
  if (wake) wake();
}

void MessageWindow::KillTimer(uintptr_t id) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto& timers = state_->timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; }), timers.end());
}

void MessageWindow::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->wakeup = std::move(wakeup);
}

// Makes the calling thread the owner, drains the queue including messages posted meanwhile by
// handlers, then fires due timers in one pass. It does not wait, and returns the number of
// messages and timers handled.
int MessageWindow::Pump() {
  state_->owner = std::this_thread::get_id();
  int handled = 0;
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!state_->stopping && !state_->queue.empty()) {
    Item item = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->Dispatch(lock, std::move(item));
    ++handled;
  }
  if (!state_->stopping) handled += state_->FireTimers(lock);
  return handled;
}

void MessageWindow::SetTopLevel(bool topLevel) {
  std::lock_guard<std::mutex> lock(g_topMutex);
  auto& list = g_topLevel;
  // The window's own entry is removed first in both cases, so switching it on twice lists it once.
  // Entries of windows already gone are dropped along the way.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::weak_ptr<State>& w) {
                              auto s = w.lock();
                              return !s || s == state_;
                            }),
             list.end());
  if (topLevel) {
    list.push_back(state_);
    StartBroadcastListener();
  }
}

// ---------------------------------------------------------------------------
// Registered messages

namespace {

std::mutex g_registeredMutex;
std::map<std::string, uint32_t> g_registered;  // lower-case name -> number
// Holds the spelling used at the first registration, which is the name a broadcast carries.
std::map<uint32_t, std::string> g_registeredNames;

// Changes the letters A to Z and leaves other bytes alone, so the result does not depend on the
// locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(g_registeredMutex);
  std::string key = Lower(name);
  auto it = g_registered.find(key);
  if (it != g_registered.end()) return it->second;
  // Entries are not removed, so the map's size gives the next free number: the first name gets
  // 0xC000, the second 0xC001. After 16384 names the range up to 0xFFFF is used up and new names
  // get 0.
  uint32_t number = 0xC000u + static_cast<uint32_t>(g_registered.size());
  if (number > 0xFFFFu) return 0;
  g_registered.emplace(key, number);
  g_registeredNames.emplace(number, std::string(name));
  return number;
}

std::string RegisteredMessageName(uint32_t message) {
  std::lock_guard<std::mutex> lock(g_registeredMutex);
  auto it = g_registeredNames.find(message);
  return it == g_registeredNames.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// Broadcast between processes
//
// A datagram: "BDWM1" '\0', the message name, '\0', wParam and lParam as eight
// bytes each, little endian. Each listening process binds
// <root>/run/broadcast/<pid>.sock. The folder is created 0700; a folder that
// another user owns or others can write is not used. Receivers check the
// sender's credentials and take datagrams of their own user only.

namespace {

// sizeof counts the closing zero byte, so the magic takes 6 bytes in a datagram.
constexpr char kMagic[] = "BDWM1";
constexpr size_t kMaxName = 255;

std::filesystem::path BroadcastFolder() { return StationRoot() / "run" / "broadcast"; }

// Creates the folder when needed; false when it is not safe to use.
bool PrepareFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Just the parents are made here, so that the folder itself is created by mkdir with mode 0700.
  // An error needs no check of its own: without its parent the mkdir fails.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test below.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ReportEvent("benchplat", EventType::Warning, 0,
                "The broadcast folder " + folder.string() + " is not private to this user; broadcasts are off.");
    return false;
  }
  return true;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path must fit with its closing zero byte. It is refused rather than cut, as a cut path
  // would name a different socket.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

void PutWord(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetWord(const uint8_t* in) {
  uint64_t value = 0;
  // The cast comes before the shift because a byte is promoted to int, which is too narrow for
  // shifts of 32 and more.
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

void DeliverLocally(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The targets are collected first and served after g_topMutex is released, since Enqueue calls a
  // window's wakeup callback and that may call SetTopLevel. The shared pointers keep the states
  // alive meanwhile.
  std::vector<std::shared_ptr<MessageWindow::State>> targets;
  {
    std::lock_guard<std::mutex> lock(g_topMutex);
    for (auto& w : g_topLevel) {
      if (auto s = w.lock()) targets.push_back(std::move(s));
    }
  }
  for (auto& s : targets) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (s->stopping) continue;
    }
    Item item;
    item.message.message = message;
    item.message.wParam = wParam;
    item.message.lParam = lParam;
    s->Enqueue(std::move(item));
  }
}

// Receives broadcasts for this process on a thread of its own. If a setup step fails early, the
// object stays without a thread, and the destructor releases just what was opened.
class BroadcastListener {
 public:
  BroadcastListener() {
    std::filesystem::path folder = BroadcastFolder();
    if (!PrepareFolder(folder)) return;
    path_ = folder / (std::to_string(::getpid()) + ".sock");
    sockaddr_un addr{};
    if (!FillAddress(path_, addr)) return;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ::unlink(path_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::chmod(path_.c_str(), 0600);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }

  // The eventfd write wakes the thread from its poll. The join comes before the descriptors are
  // closed, because the thread still uses them until it ends.
  ~BroadcastListener() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
    if (stop_ >= 0) ::close(stop_);
  }

 private:
  void Run() {
    // The buffer has 294 bytes and the longest valid datagram 278 (6 + 255 + 1 + 16). A longer one
    // cut to 294 bytes would need a name of 271 bytes to parse, which Decode rejects.
    std::vector<uint8_t> buffer(sizeof kMagic + kMaxName + 1 + 16 + 16);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;

      iovec iov{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n <= 0) continue;
      if (!FromOwnUser(msg)) continue;
      Decode(buffer.data(), static_cast<size_t>(n));
    }
  }

  // The credentials come with the datagram as control data, which SO_PASSCRED asks the kernel for.
  // A datagram without them is refused.
  static bool FromOwnUser(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred{};
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        return cred.uid == ::getuid();
      }
    }
    return false;
  }

  static void Decode(const uint8_t* data, size_t size) {
    if (size < sizeof kMagic + 1 + 16 || std::memcmp(data, kMagic, sizeof kMagic) != 0) return;
    const uint8_t* name = data + sizeof kMagic;
    // The two words are the last 16 bytes and the name's zero byte must stand right before them.
    // With the name "Ping" the datagram has 27 bytes: the name starts at 6, the zero byte is at 10
    // and `end` is at 11.
    const uint8_t* end = data + size - 16;
    const uint8_t* nul = std::find(name, end, uint8_t{0});
    if (nul == end || nul == name || static_cast<size_t>(nul - name) > kMaxName || nul + 1 != end) return;
    // The name is registered here if it was unknown, because message numbers are handed out
    // separately in each process and the sender's number has no meaning in this one.
    uint32_t message = RegisterWindowMessage(std::string_view(reinterpret_cast<const char*>(name), nul - name));
    if (message == 0) return;
    DeliverLocally(message, static_cast<uintptr_t>(GetWord(end)), static_cast<intptr_t>(GetWord(end + 8)));
  }

  std::filesystem::path path_;
  int fd_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

std::mutex g_listenerMutex;
// Must stay declared below the window list and the message tables: statics are destroyed in
// reverse order, so the listener's thread is joined before the data it uses goes away.
std::unique_ptr<BroadcastListener> g_listener;

void StartBroadcastListener() {
  std::lock_guard<std::mutex> lock(g_listenerMutex);
  // A listener whose setup ended early is kept too, so later calls do not try again.
  if (!g_listener) g_listener = std::make_unique<BroadcastListener>();
}

}  // namespace

// Sends to the sockets found in the folder, this process's own included, so its top-level windows
// are reached through the listener as well. True means that at least one socket took the datagram,
// not that a window has handled it.
bool BroadcastMessage(uint32_t registeredMessage, uintptr_t wParam, intptr_t lParam) {
  std::string name = RegisteredMessageName(registeredMessage);
  if (name.empty() || name.size() > kMaxName) return false;
  std::filesystem::path folder = BroadcastFolder();
  if (!PrepareFolder(folder)) return false;

  std::vector<uint8_t> datagram(kMagic, kMagic + sizeof kMagic);
  datagram.insert(datagram.end(), name.begin(), name.end());
  datagram.push_back(0);
  PutWord(datagram, static_cast<uint64_t>(wParam));
  PutWord(datagram, static_cast<uint64_t>(lParam));

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool any = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".sock") continue;
    sockaddr_un addr{};
    if (!FillAddress(entry.path(), addr)) continue;
    // MSG_DONTWAIT keeps a receiver with a full queue from holding up the sender; that process
    // misses this broadcast.
    ssize_t n = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                         sizeof addr);
    if (n == static_cast<ssize_t>(datagram.size())) {
      any = true;
    } else if (errno == ECONNREFUSED || errno == ENOENT) {
      std::filesystem::remove(entry.path(), ec);  // a process that ended without removing its socket
    }
  }
  ::close(fd);
  return any;
}

bool DisplayExists() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set. No connection to the display is tried.
    if (value && *value) return true;
  }
  return false;
}

}  // namespace plat
