// The one clock of the process. Every sleep, tick count, time of day and timed
// wait goes through it, so a test can put a virtual clock in its place
// (testkit/virtual_clock.h) and a 60-second wait takes no minute.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "benchplat/api.h"

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct LocalTime {
  int year = 0, month = 0, day = 0, dayOfWeek = 0;  // month 1..12, day of week 0 = Sunday
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The clock interface. A timed wait waits on a condition variable until
// `ready()` holds, the clock passes `deadlineMs`, or forever for kForever.
class Clock {
 public:
  static constexpr uint64_t kForever = UINT64_MAX;
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;             // monotonic milliseconds
  virtual LocalTime Now() = 0;              // time of day
  virtual void SleepMs(uint32_t ms) = 0;
  // Returns ready() at the end. `lock` is held on entry and on return.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                         const std::function<bool()>& ready) = 0;
};

BENCHPLAT_API Clock& CurrentClock();
// Installs a clock (nullptr: the real one). Returns the previous one (nullptr
// when it was the real one), so SetClock(previous) restores it. Install before
// the threads that use it start; a wait that has begun keeps the clock it began
// on.
BENCHPLAT_API Clock* SetClock(Clock* clock);

// Win32-shaped conveniences on the current clock.
BENCHPLAT_API void Sleep(uint32_t ms);
BENCHPLAT_API uint32_t GetTickCount();  // 32-bit, wraps after 49.7 days
BENCHPLAT_API uint64_t GetTickCount64();
BENCHPLAT_API LocalTime GetLocalTime();

// Waits until ready() holds or `timeoutMs` passes on the current clock
// (kInfinite: no end). Returns ready().
BENCHPLAT_API bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                           const std::function<bool()>& ready);

}  // namespace plat
