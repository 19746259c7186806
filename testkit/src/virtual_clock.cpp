// The virtual clock (see virtual_clock.h for the model).
//
// Lock order: a waiter holds its own mutex and takes mutex_ for short looks;
// whoever wakes waiters (Advance, the ticker) never holds mutex_ while it takes
// a waiter's mutex. A waiter record stays registered until every wake-up in
// flight for it is done, so the mutex and condition variable it points to are
// alive whenever they are touched.
#include "testkit/virtual_clock.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr auto kQuietPeriod = std::chrono::milliseconds(10);

int64_t CalendarMs(const plat::LocalTime& t) {
  using namespace std::chrono;
  year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
  if (t.month < 1 || t.day < 1 || !date.ok() || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
    throw std::invalid_argument("no such date or time of day");
  int64_t days = sys_days{date}.time_since_epoch().count();
  return days * kDayMs + ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} + t.millisecond;
}

plat::LocalTime FromCalendarMs(int64_t ms) {
  using namespace std::chrono;
  int64_t days = ms / kDayMs;
  int64_t rest = ms % kDayMs;
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  sys_days day{std::chrono::days{days}};
  year_month_day date{day};
  plat::LocalTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.dayOfWeek = static_cast<int>(weekday{day}.c_encoding());
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

}  // namespace

VirtualClock::VirtualClock(uint64_t startMs)
    : now_(startMs), dayBaseMs_(CalendarMs(plat::LocalTime{2024, 1, 1, 1, 8, 0, 0, 0})), tickBase_(startMs) {}

VirtualClock::~VirtualClock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    tickerCv_.notify_all();
  }
  if (ticker_.joinable()) ticker_.join();
}

uint64_t VirtualClock::NowMs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

plat::LocalTime VirtualClock::Now() {
  int64_t ms;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ms = dayBaseMs_ + static_cast<int64_t>(now_ - tickBase_);
  }
  return FromCalendarMs(ms);
}

void VirtualClock::SetTimeOfDay(const plat::LocalTime& at) {
  int64_t ms = CalendarMs(at);
  std::lock_guard<std::mutex> guard(mutex_);
  dayBaseMs_ = ms;
  tickBase_ = now_;
}

void VirtualClock::SleepMs(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  WaitUntil(cv, lock, NowMs() + ms, [] { return false; });
}

bool VirtualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                             const std::function<bool()>& ready) {
  if (ready()) return true;
  if (deadlineMs == kForever) {
    cv.wait(lock, ready);
    return true;
  }

  Waiter waiter{lock.mutex(), &cv, deadlineMs, 0};
  bool due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    due = now_ >= deadlineMs;
    if (!due) {
      waiters_.push_back(&waiter);
      ++activity_;
      changed_.notify_all();
      if (auto_ && JumpLocked()) {
        // Others may have come due with the jump; the ticker wakes them, as
        // this thread holds its own mutex and must not take theirs.
        bool others = std::any_of(waiters_.begin(), waiters_.end(),
                                  [&](Waiter* w) { return w != &waiter && w->deadline <= now_; });
        if (others) {
          tickerWork_ = true;
          tickerCv_.notify_all();
        }
      }
    }
  }
  if (due) return ready();

  for (;;) {
    if (ready()) break;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (now_ >= deadlineMs) break;
    }
    // Anyone who moves the time takes `lock`'s mutex before notifying, so the
    // look above and this wait cannot miss a wake-up between them.
    cv.wait(lock);
  }
  Unregister(waiter, lock);
  return ready();
}

void VirtualClock::Unregister(Waiter& waiter, std::unique_lock<std::mutex>& lock) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (waiter.notifying > 0) {
    // A wake-up is on its way and needs our mutex: let it through, then
    // take the mutex back (the caller looks at its condition again).
    lock.unlock();
    changed_.wait(guard, [&] { return waiter.notifying == 0; });
  }
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &waiter), waiters_.end());
  ++activity_;
  changed_.notify_all();
  guard.unlock();
  if (!lock.owns_lock()) lock.lock();
}

std::vector<VirtualClock::Waiter*> VirtualClock::CollectDueLocked() {
  std::vector<Waiter*> due;
  for (Waiter* waiter : waiters_) {
    if (waiter->deadline <= now_) {
      ++waiter->notifying;
      due.push_back(waiter);
    }
  }
  return due;
}

void VirtualClock::Notify(const std::vector<Waiter*>& due) {
  if (due.empty()) return;
  for (Waiter* waiter : due) {
    std::lock_guard<std::mutex> guard(*waiter->mutex);
    waiter->cv->notify_all();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  for (Waiter* waiter : due) --waiter->notifying;
  changed_.notify_all();
}

bool VirtualClock::JumpLocked() {
  if (waiters_.empty()) return false;
  uint64_t earliest =
      (*std::min_element(waiters_.begin(), waiters_.end(),
                         [](Waiter* a, Waiter* b) { return a->deadline < b->deadline; }))->deadline;
  // A wait that is due but still on its way out holds the time where it is.
  if (earliest <= now_) return false;
  now_ = earliest;
  ++activity_;
  return true;
}

void VirtualClock::Advance(uint64_t ms) {
  std::vector<Waiter*> due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += ms;
    ++activity_;
    due = CollectDueLocked();
  }
  Notify(due);
}

void VirtualClock::SetAutoAdvance(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto_ = on;
  if (!on) return;
  if (!ticker_.joinable()) ticker_ = std::thread(&VirtualClock::Ticker, this);
  if (JumpLocked()) {
    tickerWork_ = true;
    tickerCv_.notify_all();
  }
}

bool VirtualClock::AutoAdvance() {
  std::lock_guard<std::mutex> guard(mutex_);
  return auto_;
}

size_t VirtualClock::Waiters() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_.size();
}

std::optional<uint64_t> VirtualClock::NextDeadline() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (waiters_.empty()) return std::nullopt;
  uint64_t earliest = kForever;
  for (Waiter* waiter : waiters_) earliest = std::min(earliest, waiter->deadline);
  return earliest;
}

bool VirtualClock::WaitForWaiters(size_t count, std::chrono::milliseconds realTimeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, realTimeout, [&] { return waiters_.size() >= count; });
}

void VirtualClock::Ticker() {
  std::unique_lock<std::mutex> guard(mutex_);
  uint64_t seen = activity_;
  while (!stopping_) {
    if (tickerWork_) {
      tickerWork_ = false;
      std::vector<Waiter*> due = CollectDueLocked();
      guard.unlock();
      Notify(due);
      guard.lock();
      seen = activity_;
      continue;
    }
    if (tickerCv_.wait_for(guard, kQuietPeriod, [&] { return stopping_ || tickerWork_; })) continue;
    // Nothing happened on the clock for a whole quiet period while waits are
    // pending: nobody else is going to move the time, so move it.
    if (auto_ && activity_ == seen && JumpLocked()) {
      tickerWork_ = true;
      continue;
    }
    seen = activity_;
  }
}

}  // namespace testkit
