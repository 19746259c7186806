// Threads and synchronisation with the semantics of the Win32 objects the
// system's code was written against. Every timed wait runs on the current clock
// (benchplat/clock.h). No thread is ever killed from outside: a thread that
// must stop is told to and joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "benchplat/api.h"
#include "benchplat/clock.h"

namespace plat {

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// A manual- or auto-reset event. Set on an auto-reset event releases exactly
// one waiter (or the next one to wait) and resets itself.
class BENCHPLAT_API Event {
 public:
  Event(bool manualReset, bool initiallySet);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // kWaitObject0 or kWaitTimeout.
  uint32_t Wait(uint32_t timeoutMs = kInfinite);

  struct State;
  State* state() const { return state_.get(); }

 private:
  std::unique_ptr<State> state_;
};

// WaitForMultipleObjects: with waitAll false, kWaitObject0 + the index of the
// first set event (in array order); with waitAll true, kWaitObject0 when all are
// set at once (auto-reset events are then all consumed together). kWaitTimeout
// on time-out, kWaitFailed for an empty list, a null entry or one event listed
// twice.
BENCHPLAT_API uint32_t WaitForMultiple(std::span<Event* const> events, bool waitAll, uint32_t timeoutMs);

// A recursive critical section.
class BENCHPLAT_API CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // For std::lock_guard / std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// A critical section that counts the threads inside it or waiting for it.
// Entering raises the count, leaving lowers it (a nested entry counts again).
class BENCHPLAT_API CountedLock {
 public:
  void Enter();
  void Leave();
  int Count() const;  // threads inside or waiting
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<int> count_{0};
};

// The calling thread's id: small, process-unique, never 0.
BENCHPLAT_API uint32_t CurrentThreadId();

// A thread that may start suspended. The body runs once Resume is called (or at
// once). The thread's message queue exists from construction, so messages
// posted to Id() before the body runs wait for it. Join and the destructor
// wait for the body to end; a thread that was never resumed does not run its
// body at all then (it is never killed, and never waited for without end).
class BENCHPLAT_API Thread {
 public:
  Thread(std::function<void()> body, bool startSuspended = false, std::string name = {});
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Resume();
  void Join();
  bool Joinable() const;
  // The id the body sees as CurrentThreadId(); valid from construction.
  uint32_t Id() const;
  // Waits up to timeoutMs for the body to end: kWaitObject0 or kWaitTimeout.
  uint32_t WaitEnded(uint32_t timeoutMs);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Per-thread message queues. A queue exists for a thread once it calls one of
// the queue functions or EnsureMessageQueue (for a plat::Thread, from its
// construction) and goes away when the thread ends; posting to a thread without
// one fails. Thread ids are those of CurrentThreadId(). Messages come out in
// the order they were posted; kWmQuit posted with PostThreadMessage takes its
// place in that order, while PostQuitMessage delivers kWmQuit (wParam: the exit
// code) only when no other message is queued.
struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmUser = 0x0400;

BENCHPLAT_API void EnsureMessageQueue();
BENCHPLAT_API bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Blocks for the next message; false when it is kWmQuit.
BENCHPLAT_API bool GetMessage(Message& out);
// Like GetMessage with a time-out on the current clock: 1 message, 0 quit, -1 time-out.
BENCHPLAT_API int GetMessageTimeout(Message& out, uint32_t timeoutMs);
BENCHPLAT_API bool PeekMessage(Message& out, bool remove);
BENCHPLAT_API void PostQuitMessage(int exitCode);

}  // namespace plat
