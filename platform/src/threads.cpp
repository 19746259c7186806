// Events, multiple waits, counted locks, thread ids, threads that start
// suspended and per-thread message queues.
//
// Every timed wait goes through the current clock's WaitUntil, so a virtual
// clock can end it. An event is a mutex, a condition variable and a flag; a
// WaitForMultiple call registers one waiter record with every event in its
// list, and Set notifies each registered record, so a multiple wait sleeps
// until something changes instead of polling.
#include "benchplat/threads.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace plat {

// ---------------------------------------------------------------------------
// Thread ids: handed out from one process-wide counter, never 0 and never
// reused. A thread made by plat::Thread gets its id at construction.

namespace {

std::atomic<uint32_t> g_lastThreadId{0};
thread_local uint32_t t_threadId = 0;

uint32_t NewThreadId() {
  uint32_t id;
  do {
    id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

}  // namespace

uint32_t CurrentThreadId() {
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

// ---------------------------------------------------------------------------
// Events

namespace internal {

// One WaitForMultiple call in progress. Set on any event of its list bumps the
// generation under the waiter's mutex, which is how the waiter learns that it
// should look at its events again.
struct MultiWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t generation = 0;
};

}  // namespace internal

struct Event::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool manualReset = false;
  bool signaled = false;
  std::vector<internal::MultiWaiter*> waiters;  // guarded by mutex
};

Event::Event(bool manualReset, bool initiallySet) : state_(std::make_unique<State>()) {
  state_->manualReset = manualReset;
  state_->signaled = initiallySet;
}

Event::~Event() = default;

void Event::Set() {
  State& s = *state_;
  std::lock_guard<std::mutex> guard(s.mutex);
  s.signaled = true;
  // Every single waiter re-checks the flag under the mutex; on an auto-reset
  // event only the first one to get the mutex takes it.
  s.cv.notify_all();
  for (internal::MultiWaiter* waiter : s.waiters) {
    std::lock_guard<std::mutex> waiterGuard(waiter->mutex);
    ++waiter->generation;
    waiter->cv.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->signaled = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->signaled;
}

uint32_t Event::Wait(uint32_t timeoutMs) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  bool signaled = s.signaled;
  if (!signaled && timeoutMs != 0) signaled = WaitFor(s.cv, lock, timeoutMs, [&s] { return s.signaled; });
  if (!signaled) return kWaitTimeout;
  if (!s.manualReset) s.signaled = false;
  return kWaitObject0;
}

namespace {

// Looks at all events at once (their mutexes taken in address order, the one
// order every multiple wait uses) and takes what the wait asks for.
std::optional<uint32_t> TryAcquire(std::span<Event* const> events, const std::vector<Event::State*>& byAddress,
                                   bool waitAll) {
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(byAddress.size());
  for (Event::State* state : byAddress) locks.emplace_back(state->mutex);

  if (waitAll) {
    for (Event* event : events)
      if (!event->state()->signaled) return std::nullopt;
    for (Event* event : events)
      if (!event->state()->manualReset) event->state()->signaled = false;
    return kWaitObject0;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    Event::State* state = events[i]->state();
    if (state->signaled) {
      if (!state->manualReset) state->signaled = false;
      return kWaitObject0 + static_cast<uint32_t>(i);
    }
  }
  return std::nullopt;
}

}  // namespace

uint32_t WaitForMultiple(std::span<Event* const> events, bool waitAll, uint32_t timeoutMs) {
  if (events.empty()) return kWaitFailed;
  std::vector<Event::State*> byAddress;
  byAddress.reserve(events.size());
  for (Event* event : events) {
    if (event == nullptr) return kWaitFailed;
    byAddress.push_back(event->state());
  }
  std::sort(byAddress.begin(), byAddress.end(), std::less<Event::State*>());
  // The same event twice would deadlock on its own mutex (and has no meaning).
  if (std::adjacent_find(byAddress.begin(), byAddress.end()) != byAddress.end()) return kWaitFailed;

  if (auto taken = TryAcquire(events, byAddress, waitAll)) return *taken;
  if (timeoutMs == 0) return kWaitTimeout;

  internal::MultiWaiter waiter;
  for (Event::State* state : byAddress) {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->waiters.push_back(&waiter);
  }

  Clock& clock = CurrentClock();
  const uint64_t deadline = timeoutMs == kInfinite ? Clock::kForever : clock.NowMs() + timeoutMs;
  uint32_t result = kWaitTimeout;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(waiter.mutex);
      seen = waiter.generation;
    }
    // A Set after `seen` was read bumps the generation, so it cannot be missed
    // between this look and the wait below.
    if (auto taken = TryAcquire(events, byAddress, waitAll)) {
      result = *taken;
      break;
    }
    std::unique_lock<std::mutex> lock(waiter.mutex);
    bool changed = clock.WaitUntil(waiter.cv, lock, deadline, [&] { return waiter.generation != seen; });
    lock.unlock();
    if (!changed) {
      if (auto taken = TryAcquire(events, byAddress, waitAll)) result = *taken;
      break;
    }
  }

  for (Event::State* state : byAddress) {
    std::lock_guard<std::mutex> guard(state->mutex);
    auto& list = state->waiters;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return result;
}

// ---------------------------------------------------------------------------
// Counted lock

void CountedLock::Enter() {
  count_.fetch_add(1, std::memory_order_relaxed);
  mutex_.lock();
}

void CountedLock::Leave() {
  count_.fetch_sub(1, std::memory_order_relaxed);
  mutex_.unlock();
}

int CountedLock::Count() const { return count_.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Message queues

namespace internal {

struct MessageQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> messages;
  // PostQuitMessage: delivered as kWmQuit once the posted messages are taken.
  bool quitPending = false;
  int quitCode = 0;
};

}  // namespace internal

namespace {

using internal::MessageQueue;

struct QueueTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<MessageQueue>> byThread;
};

// Never destroyed: threads may end (and drop their queues) during exit.
QueueTable& Queues() {
  static QueueTable* table = new QueueTable;
  return *table;
}

std::shared_ptr<MessageQueue> CreateQueue(uint32_t threadId) {
  QueueTable& table = Queues();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto& slot = table.byThread[threadId];
  if (!slot) slot = std::make_shared<MessageQueue>();
  return slot;
}

void RemoveQueue(uint32_t threadId) {
  QueueTable& table = Queues();
  std::lock_guard<std::mutex> guard(table.mutex);
  table.byThread.erase(threadId);
}

std::shared_ptr<MessageQueue> FindQueue(uint32_t threadId) {
  QueueTable& table = Queues();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto found = table.byThread.find(threadId);
  return found == table.byThread.end() ? nullptr : found->second;
}

// The calling thread's queue; it goes away with the thread.
struct QueueOwner {
  uint32_t threadId = 0;
  std::shared_ptr<MessageQueue> queue;
  ~QueueOwner() {
    if (queue) RemoveQueue(threadId);
  }
};
thread_local QueueOwner t_queue;

MessageQueue& OwnQueue() {
  if (!t_queue.queue) {
    t_queue.threadId = CurrentThreadId();
    t_queue.queue = CreateQueue(t_queue.threadId);
  }
  return *t_queue.queue;
}

bool TakeLocked(MessageQueue& queue, Message& out, bool remove) {
  if (!queue.messages.empty()) {
    out = queue.messages.front();
    if (remove) queue.messages.pop_front();
    return true;
  }
  if (queue.quitPending) {
    out = Message{kWmQuit, static_cast<uintptr_t>(static_cast<intptr_t>(queue.quitCode)), 0};
    if (remove) queue.quitPending = false;
    return true;
  }
  return false;
}

bool HasMessage(const MessageQueue& queue) { return !queue.messages.empty() || queue.quitPending; }

}  // namespace

void EnsureMessageQueue() { OwnQueue(); }

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<MessageQueue> queue = FindQueue(threadId);
  if (!queue) return false;
  std::lock_guard<std::mutex> guard(queue->mutex);
  queue->messages.push_back(Message{message, wParam, lParam});
  queue->cv.notify_all();
  return true;
}

bool GetMessage(Message& out) {
  MessageQueue& queue = OwnQueue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  WaitFor(queue.cv, lock, kInfinite, [&queue] { return HasMessage(queue); });
  TakeLocked(queue, out, true);
  return out.message != kWmQuit;
}

int GetMessageTimeout(Message& out, uint32_t timeoutMs) {
  MessageQueue& queue = OwnQueue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  if (!HasMessage(queue)) {
    if (timeoutMs == 0 || !WaitFor(queue.cv, lock, timeoutMs, [&queue] { return HasMessage(queue); })) return -1;
  }
  TakeLocked(queue, out, true);
  return out.message == kWmQuit ? 0 : 1;
}

bool PeekMessage(Message& out, bool remove) {
  MessageQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> guard(queue.mutex);
  return TakeLocked(queue, out, remove);
}

void PostQuitMessage(int exitCode) {
  MessageQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> guard(queue.mutex);
  queue.quitPending = true;
  queue.quitCode = exitCode;
  queue.cv.notify_all();
}

// ---------------------------------------------------------------------------
// Threads

struct Thread::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool resumed = false;
  bool cancelled = false;  // joined or destroyed before it was ever resumed
  bool ended = false;
  uint32_t id = 0;
  std::string name;
  std::function<void()> body;
  std::shared_ptr<MessageQueue> queue;  // handed to the thread when it starts
};

namespace {

void RunThread(std::shared_ptr<Thread::State> state) {
  t_threadId = state->id;
  t_queue.threadId = state->id;
  t_queue.queue = std::move(state->queue);
  if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());

  bool run;
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->resumed || state->cancelled; });
    run = state->resumed;
  }
  if (run && state->body) state->body();
  state->body = nullptr;  // its captures go with the thread, not with the handle

  std::lock_guard<std::mutex> guard(state->mutex);
  state->ended = true;
  state->cv.notify_all();
}

}  // namespace

Thread::Thread(std::function<void()> body, bool startSuspended, std::string name)
    : state_(std::make_shared<State>()) {
  state_->id = NewThreadId();
  state_->name = std::move(name);
  state_->body = std::move(body);
  state_->resumed = !startSuspended;
  // The queue exists from here on, so a message posted while the thread is
  // still suspended (or not yet scheduled) waits for it instead of being lost.
  state_->queue = CreateQueue(state_->id);
  try {
    thread_ = std::thread(RunThread, state_);
  } catch (...) {
    RemoveQueue(state_->id);
    throw;
  }
}

Thread::~Thread() { Join(); }

void Thread::Resume() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->resumed = true;
  state_->cv.notify_all();
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (!state_->resumed) {
      state_->cancelled = true;
      state_->cv.notify_all();
    }
  }
  thread_.join();
}

bool Thread::Joinable() const { return thread_.joinable(); }

uint32_t Thread::Id() const { return state_->id; }

uint32_t Thread::WaitEnded(uint32_t timeoutMs) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.ended) return kWaitObject0;
  if (timeoutMs == 0) return kWaitTimeout;
  return WaitFor(s.cv, lock, timeoutMs, [&s] { return s.ended; }) ? kWaitObject0 : kWaitTimeout;
}

}  // namespace plat
