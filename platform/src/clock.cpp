// The process clock: the real one (steady clock for ticks and waits, the
// system clock for the time of day), replaceable by a test clock.
#include "benchplat/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace plat {
namespace {

class RealClock final : public Clock {
 public:
  uint64_t NowMs() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  LocalTime Now() override {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    int millisecond = static_cast<int>(ms % 1000);
    if (millisecond < 0) {  // before 1970: floor, not truncate
      millisecond += 1000;
      --seconds;
    }
    std::tm parts{};
    localtime_r(&seconds, &parts);
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.dayOfWeek = parts.tm_wday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = millisecond;
    return t;
  }

  void SleepMs(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                 const std::function<bool()>& ready) override {
    if (deadlineMs == kForever) {
      cv.wait(lock, ready);
      return true;
    }
    // NowMs counts from the steady clock's epoch, so the deadline is a point
    // on that clock.
    std::chrono::steady_clock::time_point until{std::chrono::milliseconds(deadlineMs)};
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer of this compiler does not know pthread_cond_clockwait,
    // which a steady-clock wait uses; wait on the system clock there.
    while (!ready()) {
      auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return ready();
      cv.wait_until(lock, std::chrono::system_clock::now() + left);
    }
    return true;
#else
    return cv.wait_until(lock, until, ready);
#endif
  }
};

RealClock& Real() {
  static RealClock clock;
  return clock;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& CurrentClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : Real();
}

Clock* SetClock(Clock* clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

void Sleep(uint32_t ms) { CurrentClock().SleepMs(ms); }

uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().NowMs()); }

uint64_t GetTickCount64() { return CurrentClock().NowMs(); }

LocalTime GetLocalTime() { return CurrentClock().Now(); }

bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             const std::function<bool()>& ready) {
  Clock& clock = CurrentClock();
  uint64_t deadline = timeoutMs == kInfinite ? Clock::kForever : clock.NowMs() + timeoutMs;
  return clock.WaitUntil(cv, lock, deadline, ready);
}

}  // namespace plat
