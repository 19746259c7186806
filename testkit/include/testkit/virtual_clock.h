// A virtual clock for tests: time stands still until the test moves it.
//
// Install it for the length of a test with a ClockGuard (or use
// ScopedVirtualClock, which is both); every plat::Sleep, GetTickCount,
// GetLocalTime, WaitFor and every timed wait of the platform layer (events,
// WaitForMultiple, message queues, thread ends, windows' timers) then runs on
// it.
//
// The model:
//  - NowMs starts at the value given to the constructor (0 by default) and
//    changes only by Advance, or by auto-advance (below). GetTickCount is its
//    low 32 bits, so a clock started near 2^32 shows the wrap.
//  - The time of day is a plain calendar time (no time zone) that moves with
//    NowMs; it starts at 2024-01-01 08:00:00.000 (a Monday) and SetTimeOfDay
//    sets it.
//  - A sleeper or timed waiter is "pending" from the moment it blocks until it
//    returns. A wait whose condition already holds, or whose deadline has
//    already come, does not block at all. A wait without end (kInfinite) is not
//    pending: only its condition ends it.
//  - Advance(ms) moves the time and wakes every pending wait whose deadline has
//    come. The wake-up cannot be lost: the clock takes the waiter's own mutex
//    before it notifies, so a waiter is either still before its check of the
//    time or already waiting. A waiter woken this way returns (its condition
//    is looked at once more on the way out). Advance returns once it has woken
//    them; they run on their own threads afterwards. Call Advance without
//    holding a lock that a waiter needs.
//  - Auto-advance: when a sleeper or timed waiter blocks, the clock jumps to
//    the earliest pending deadline (its own or an earlier one of another
//    thread) and wakes whoever is due, so a test of a 60-second wait ends at
//    once and several pending waits still end in the order of their deadlines.
//    When pending waits remain but nothing happens on the clock for a short
//    real time (nobody blocks, leaves or advances for about 10 ms), the clock
//    jumps to the next deadline as well, so waits are never stranded. Beware:
//    a timed wait that another thread is to end by an event or a message ends
//    by time-out at once in this mode unless that thread is itself pending on
//    the clock with an earlier deadline; use manual Advance for such tests.
//  - A wait's condition is looked at with only the waiter's own mutex held, so
//    it may read the clock itself.
//  - WaitForWaiters lets a test wait (in real time, bounded) until threads
//    have blocked, so that it advances only once they are pending.
//
// The clock must outlive every thread that waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "benchplat/clock.h"

namespace testkit {

class VirtualClock : public plat::Clock {
 public:
  explicit VirtualClock(uint64_t startMs = 0);
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // plat::Clock
  uint64_t NowMs() override;
  plat::LocalTime Now() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                 const std::function<bool()>& ready) override;

  // Moves the time on by `ms` and wakes every pending wait that is due.
  void Advance(uint64_t ms);
  void SetAutoAdvance(bool on);
  bool AutoAdvance();

  // The time of day at the current NowMs (fields as in plat::LocalTime; the
  // day of the week is worked out). Throws std::invalid_argument for a date or
  // time that does not exist.
  void SetTimeOfDay(const plat::LocalTime& at);

  // Sleepers and timed waiters blocked right now.
  size_t Waiters();
  // The earliest deadline among them.
  std::optional<uint64_t> NextDeadline();
  // Waits in real time until at least `count` waits are pending; false when
  // `realTimeout` passes first.
  bool WaitForWaiters(size_t count, std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    uint64_t deadline;
    int notifying;  // wake-ups in flight; the record stays until they are done
  };

  // With mutex_ held: the due waiters, marked as being notified.
  std::vector<Waiter*> CollectDueLocked();
  // Without mutex_ held: notifies them (under their own mutexes).
  void Notify(const std::vector<Waiter*>& due);
  bool JumpLocked();  // auto-advance: to the earliest pending deadline
  void Unregister(Waiter& waiter, std::unique_lock<std::mutex>& lock);
  void Ticker();

  std::mutex mutex_;
  std::condition_variable changed_;  // waiters added or removed, notifications done
  std::condition_variable tickerCv_;
  uint64_t now_;
  int64_t dayBaseMs_;  // calendar milliseconds since 1970-01-01 at tickBase_
  uint64_t tickBase_;
  std::vector<Waiter*> waiters_;
  uint64_t activity_ = 0;  // bumped by every block, leave, advance and jump
  bool auto_ = false;
  bool tickerWork_ = false;
  bool stopping_ = false;
  std::thread ticker_;  // auto-advance only: wakes others' waits, jumps when quiet
};

// Installs a clock for its lifetime and puts the previous one back.
class ClockGuard {
 public:
  explicit ClockGuard(plat::Clock& clock) : previous_(plat::SetClock(&clock)) {}
  ~ClockGuard() { plat::SetClock(previous_); }
  ClockGuard(const ClockGuard&) = delete;
  ClockGuard& operator=(const ClockGuard&) = delete;

 private:
  plat::Clock* previous_;
};

// A virtual clock that is installed while it exists.
class ScopedVirtualClock : public VirtualClock {
 public:
  explicit ScopedVirtualClock(uint64_t startMs = 0) : VirtualClock(startMs), guard_(*this) {}

 private:
  ClockGuard guard_;
};

}  // namespace testkit
