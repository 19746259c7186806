// The process clock and the virtual clock that tests put in its place.
#include "benchplat/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "benchplat/threads.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;

// Waits in real time for a condition that another thread brings about.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(RealClock, TimeOfDayIsACalendarTime) {
  plat::LocalTime t = plat::GetLocalTime();
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_GE(t.dayOfWeek, 0);
  EXPECT_LE(t.dayOfWeek, 6);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 60);
  EXPECT_LE(t.millisecond, 999);
}

TEST(RealClock, TicksNeverGoBackAndSleepPasses) {
  uint64_t before = plat::GetTickCount64();
  plat::Sleep(2);
  uint64_t after = plat::GetTickCount64();
  EXPECT_GE(after, before + 1);
  EXPECT_EQ(static_cast<uint32_t>(after) - static_cast<uint32_t>(before), static_cast<uint32_t>(after - before));
}

TEST(RealClock, WaitForEndsWhenReadyOrAtItsTimeOut) {
  std::mutex mutex;
  std::condition_variable cv;
  bool flag = false;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(plat::WaitFor(cv, lock, 2, [&] { return flag; }));
  EXPECT_TRUE(lock.owns_lock());

  std::thread setter([&] {
    std::lock_guard<std::mutex> guard(mutex);
    flag = true;
    cv.notify_all();
  });
  EXPECT_TRUE(plat::WaitFor(cv, lock, plat::kInfinite, [&] { return flag; }));
  EXPECT_TRUE(lock.owns_lock());
  lock.unlock();
  setter.join();
}

TEST(ClockGuard, InstallsAndPutsBackInNestedOrder) {
  plat::Clock* real = &plat::CurrentClock();
  {
    testkit::ScopedVirtualClock outer(100);
    EXPECT_EQ(&plat::CurrentClock(), &outer);
    {
      testkit::ScopedVirtualClock inner(200);
      EXPECT_EQ(&plat::CurrentClock(), &inner);
      EXPECT_EQ(plat::GetTickCount64(), 200u);
    }
    EXPECT_EQ(&plat::CurrentClock(), &outer);
    EXPECT_EQ(plat::GetTickCount64(), 100u);
  }
  EXPECT_EQ(&plat::CurrentClock(), real);
}

TEST(VirtualClock, TickCountIsThe32BitWrappingCount) {
  testkit::ScopedVirtualClock clock(0xFFFFFFFFull - 9);
  uint32_t start = plat::GetTickCount();
  EXPECT_EQ(start, 0xFFFFFFF6u);
  clock.Advance(20);
  EXPECT_EQ(plat::GetTickCount(), 10u);
  EXPECT_EQ(plat::GetTickCount() - start, 20u);  // elapsed time survives the wrap
  EXPECT_EQ(plat::GetTickCount64(), 0x10000000Aull);
}

TEST(VirtualClock, TimeOfDayMovesWithTheClock) {
  struct Case {
    plat::LocalTime start;
    uint64_t advance;
    plat::LocalTime expected;
  };
  const Case cases[] = {
      {{2024, 2, 28, 0, 23, 59, 59, 990}, 20, {2024, 2, 29, 4, 0, 0, 0, 10}},    // leap day
      {{2023, 2, 28, 0, 23, 59, 59, 999}, 1, {2023, 3, 1, 3, 0, 0, 0, 0}},       // no leap day
      {{2024, 12, 31, 0, 23, 59, 59, 500}, 500, {2025, 1, 1, 3, 0, 0, 0, 0}},    // new year
      {{2024, 6, 3, 0, 12, 0, 0, 0}, 7 * 86'400'000ull, {2024, 6, 10, 1, 12, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    testkit::ScopedVirtualClock clock(5000);
    clock.SetTimeOfDay(c.start);
    clock.Advance(c.advance);
    plat::LocalTime t = plat::GetLocalTime();
    SCOPED_TRACE(testing::Message() << c.expected.year << "-" << c.expected.month << "-" << c.expected.day);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.millisecond, c.expected.millisecond);
  }
}

TEST(VirtualClock, RefusesATimeOfDayThatDoesNotExist) {
  testkit::VirtualClock clock;
  EXPECT_THROW(clock.SetTimeOfDay({2023, 2, 29, 0, 0, 0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(clock.SetTimeOfDay({2024, 1, 1, 0, 24, 0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(clock.SetTimeOfDay({2024, 13, 1, 0, 0, 0, 0, 0}), std::invalid_argument);
}

TEST(VirtualClock, SleepEndsOnlyWhenTheTimeReachesItsDeadline) {
  testkit::ScopedVirtualClock clock(1000);
  std::atomic<bool> woke{false};
  std::atomic<uint64_t> wokeAt{0};
  std::thread sleeper([&] {
    plat::Sleep(500);
    wokeAt = plat::GetTickCount64();
    woke = true;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextDeadline(), 1500u);
  clock.Advance(499);
  // Not due: still pending (it stays registered for as long as it waits).
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_FALSE(woke);
  clock.Advance(1);
  ASSERT_TRUE(Eventually([&] { return woke.load(); }));
  sleeper.join();
  EXPECT_EQ(wokeAt, 1500u);
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(VirtualClock, AdvanceWakesEveryDueWaitAndNoOther) {
  testkit::ScopedVirtualClock clock;
  std::atomic<int> awake{0};
  std::vector<std::thread> sleepers;
  for (uint32_t ms : {100u, 200u, 300u})
    sleepers.emplace_back([&, ms] {
      plat::Sleep(ms);
      ++awake;
    });
  ASSERT_TRUE(clock.WaitForWaiters(3));
  clock.Advance(200);
  ASSERT_TRUE(Eventually([&] { return awake == 2; }));
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_EQ(clock.NextDeadline(), 300u);
  clock.Advance(100);
  for (auto& sleeper : sleepers) sleeper.join();
  EXPECT_EQ(awake, 3);
}

// Each round, every worker blocks on a 1 ms wait and the test advances the
// clock once. A wake-up lost between a worker's look at the time and its wait
// would leave that worker behind for good, and the round would never finish.
TEST(VirtualClock, NoWakeUpIsLostUnderLoad) {
  testkit::ScopedVirtualClock clock;
  constexpr int kWorkers = 6;
  constexpr int kRounds = 150;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> rounds(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      std::mutex own;
      std::condition_variable ownCv;
      for (int r = 0; r < kRounds; ++r) {
        {
          std::unique_lock<std::mutex> lock(own);
          plat::WaitFor(ownCv, lock, 1, [] { return false; });
        }
        std::lock_guard<std::mutex> guard(mutex);
        ++rounds[w];
        cv.notify_all();
      }
    });
  for (int r = 0; r < kRounds; ++r) {
    ASSERT_TRUE(clock.WaitForWaiters(kWorkers)) << "round " << r;
    clock.Advance(1);
    std::unique_lock<std::mutex> lock(mutex);
    bool all = cv.wait_for(lock, 10s, [&] {
      for (int done : rounds)
        if (done < r + 1) return false;
      return true;
    });
    ASSERT_TRUE(all) << "a worker missed its wake-up in round " << r;
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(plat::GetTickCount64(), static_cast<uint64_t>(kRounds));
}

TEST(VirtualClock, AutoAdvanceEndsLongWaitsAtOnce) {
  testkit::ScopedVirtualClock clock(10);
  clock.SetAutoAdvance(true);
  plat::Sleep(60'000);
  EXPECT_EQ(plat::GetTickCount64(), 60'010u);

  plat::Event never(true, false);
  EXPECT_EQ(never.Wait(30'000), plat::kWaitTimeout);
  EXPECT_EQ(plat::GetTickCount64(), 90'010u);
}

// Auto-advance jumps to the earliest pending deadline, not to the deadline of
// whoever blocks, so pending waits still end in deadline order. Both waits use
// one mutex, so the later one cannot come back before the earlier one is done.
TEST(VirtualClock, AutoAdvanceKeepsDeadlineOrder) {
  testkit::ScopedVirtualClock clock;
  std::mutex mutex;
  std::vector<std::pair<int, uint64_t>> woken;
  auto waiter = [&](int who, uint32_t ms) {
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    plat::WaitFor(cv, lock, ms, [] { return false; });
    woken.emplace_back(who, plat::GetTickCount64());
  };
  std::thread late(waiter, 2, 3000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  std::thread early(waiter, 1, 1000);
  ASSERT_TRUE(clock.WaitForWaiters(2));

  clock.SetAutoAdvance(true);
  late.join();
  early.join();
  ASSERT_EQ(woken.size(), 2u);
  EXPECT_EQ(woken[0].first, 1);
  EXPECT_EQ(woken[1].first, 2);
  EXPECT_EQ(woken[1].second, 3000u);
  EXPECT_EQ(plat::GetTickCount64(), 3000u);
}

TEST(VirtualClock, WaitWhoseConditionHoldsOrWhoseDeadlinePassedDoesNotBlock) {
  testkit::ScopedVirtualClock clock(50);
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(plat::WaitFor(cv, lock, 1000, [] { return true; }));
  EXPECT_FALSE(clock.WaitUntil(cv, lock, 50, [] { return false; }));
  EXPECT_FALSE(plat::WaitFor(cv, lock, 0, [] { return false; }));
  EXPECT_EQ(clock.Waiters(), 0u);
  EXPECT_EQ(plat::GetTickCount64(), 50u);
}

}  // namespace
