// Events, multiple waits, critical sections, counted locks, thread ids and
// threads that start suspended.
#include "benchplat/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <vector>

#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;

// Polls for a state that no event or clock reports. It uses real time, so it also works while a
// virtual clock stands still. The limit matters only on failure: a condition that is already true
// returns at once.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // Looked at after the condition was found false, so the condition is tried at least once,
    // whatever the limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Events

TEST(Event, AutoResetReleasesOneWaitAndResetsItself) {
  // The first argument selects manual reset, the second the initial state.
  plat::Event event(false, false);
  EXPECT_EQ(event.Wait(0), plat::kWaitTimeout);
  event.Set();
  event.Set();  // setting a set event changes nothing
  EXPECT_TRUE(event.IsSet());
  // A wait of 0 does not block, but when it succeeds it still takes an auto-reset event.
  EXPECT_EQ(event.Wait(0), plat::kWaitObject0);
  EXPECT_FALSE(event.IsSet());
  // Two Sets released one wait: an event is a flag, not a counter.
  EXPECT_EQ(event.Wait(0), plat::kWaitTimeout);

  plat::Event initially(false, true);
  EXPECT_EQ(initially.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(initially.Wait(0), plat::kWaitTimeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
  plat::Event event(true, false);
  event.Set();
  EXPECT_EQ(event.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(event.Wait(0), plat::kWaitObject0);
  event.Reset();
  EXPECT_EQ(event.Wait(0), plat::kWaitTimeout);
}

// The waiters use timed waits on a virtual clock, so the test knows when all
// of them are blocked; the clock is never advanced, so only Set ends a wait.
TEST(Event, AutoResetSetWakesExactlyOneOfSeveralWaiters) {
  testkit::ScopedVirtualClock clock;
  plat::Event event(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // These 60 seconds are virtual and do not pass here, so a time-out cannot pose as a release.
      if (event.Wait(60'000) == plat::kWaitObject0) ++released;
    });
  // Set must not come before all three are blocked. A late thread could take the event on arrival,
  // and nothing would be shown about waking.
  ASSERT_TRUE(clock.WaitForWaiters(3));

  event.Set();
  ASSERT_TRUE(Eventually([&] { return released == 1; }));
  // The other two woke, found the event taken and went back to waiting: they
  // never left their waits, so they are still pending on the clock.
  EXPECT_EQ(clock.Waiters(), 2u);
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(released, 1);

  // Safe to set again because the event was seen to be clear. Setting it while still set would
  // merge the two, and a waiter would be left behind.
  event.Set();
  ASSERT_TRUE(Eventually([&] { return released == 2; }));
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 3);
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetSetWakesAllWaiters) {
  testkit::ScopedVirtualClock clock;
  plat::Event event(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (event.Wait(60'000) == plat::kWaitObject0) ++released;
    });
  ASSERT_TRUE(clock.WaitForWaiters(3));
  // A single Set has to free all three; otherwise the joins below would not return.
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 3);
  EXPECT_TRUE(event.IsSet());
}

TEST(Event, TimedWaitEndsAtItsDeadlineOnTheVirtualClock) {
  testkit::ScopedVirtualClock clock;
  plat::Event event(false, false);
  // The async policy forces a thread of its own. A deferred call would start waiting only in
  // get(), and the clock would see no waiter.
  auto result = std::async(std::launch::async, [&] { return event.Wait(500); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // One millisecond short of the deadline, so a wait that ends too early is caught.
  clock.Advance(499);
  EXPECT_EQ(clock.Waiters(), 1u);
  // A real-time wait of zero just looks whether the result is there.
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
  clock.Advance(1);
  EXPECT_EQ(result.get(), plat::kWaitTimeout);
  // The virtual clock starts at 0 and moves by Advance alone: 499 + 1 = 500.
  EXPECT_EQ(plat::GetTickCount64(), 500u);
}

TEST(Event, SetBeforeTheDeadlineEndsATimedWait) {
  testkit::ScopedVirtualClock clock;
  plat::Event event(false, false);
  auto result = std::async(std::launch::async, [&] { return event.Wait(500); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(400);
  event.Set();
  EXPECT_EQ(result.get(), plat::kWaitObject0);
  EXPECT_FALSE(event.IsSet());
}

// ---------------------------------------------------------------------------
// WaitForMultiple

struct EventSpec {
  bool manual;
  bool set;
};

// `expected` is the index of the event taken when waiting for any, 0 when waiting for all, or the
// time-out code. `setAfter` gives the state of each event afterwards and so shows which were
// taken: with events 1 and 2 set, waiting for any returns 1 and leaves 2 set.
struct MultipleCase {
  const char* name;
  std::vector<EventSpec> events;
  bool waitAll;
  uint32_t expected;
  std::vector<bool> setAfter;
};

TEST(WaitForMultiple, TakesWhatIsSetWithoutWaiting) {
  const MultipleCase cases[] = {
      {"any: lowest set index, only it taken", {{false, false}, {false, true}, {false, true}}, false, 1,
       {false, false, true}},
      {"any: a manual event stays set", {{true, true}, {false, true}}, false, 0, {true, true}},
      {"any: nothing set", {{false, false}, {true, false}}, false, plat::kWaitTimeout, {false, false}},
      {"all: one missing takes nothing", {{false, true}, {false, false}}, true, plat::kWaitTimeout, {true, false}},
      {"all: every auto event taken", {{false, true}, {true, true}, {false, true}}, true, 0, {false, true, false}},
  };
  for (const MultipleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the events, while the second list holds the plain pointers the call takes. The pointers
    // stay valid when this vector grows, because the events themselves do not move.
    std::vector<std::unique_ptr<plat::Event>> owned;
    std::vector<plat::Event*> events;
    for (const EventSpec& want : c.events) {
      owned.push_back(std::make_unique<plat::Event>(want.manual, want.set));
      events.push_back(owned.back().get());
    }
    EXPECT_EQ(plat::WaitForMultiple(events, c.waitAll, 0), c.expected);
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]->IsSet(), c.setAfter[i]) << "event " << i;
  }
}

TEST(WaitForMultiple, RefusesAnEmptyListDuplicatesAndNull) {
  // Set from the start, so a call that accepted one of the later lists would succeed and could not
  // be confused with a refusal.
  plat::Event a(true, true);
  EXPECT_EQ(plat::WaitForMultiple({}, false, 0), plat::kWaitFailed);
  plat::Event* twice[] = {&a, &a};
  EXPECT_EQ(plat::WaitForMultiple(twice, true, 0), plat::kWaitFailed);
  plat::Event* withNull[] = {&a, nullptr};
  EXPECT_EQ(plat::WaitForMultiple(withNull, false, 0), plat::kWaitFailed);
}

TEST(WaitForMultiple, AnyWakesWhenAnotherThreadSetsOne) {
  plat::Event a(false, false), b(false, false), c(false, false);
  plat::Event* events[] = {&a, &b, &c};
  // The Set below may come before or after this wait begins. Both orders must give index 2,
  // because the event stays set until a wait takes it.
  auto result = std::async(std::launch::async, [&] { return plat::WaitForMultiple(events, false, plat::kInfinite); });
  c.Set();
  EXPECT_EQ(result.get(), plat::kWaitObject0 + 2);
  EXPECT_FALSE(c.IsSet());
  EXPECT_FALSE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

TEST(WaitForMultiple, AllWaitsForTheLastAndTakesThemTogether) {
  testkit::ScopedVirtualClock clock;
  plat::Event a(false, false), b(true, false), c(false, false);
  plat::Event* events[] = {&a, &b, &c};
  auto result = std::async(std::launch::async, [&] { return plat::WaitForMultiple(events, true, 60'000); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  a.Set();
  b.Set();
  // This is real time; the virtual clock stands still, so the 60-second limit cannot be what ends
  // the wait.
  EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout);
  EXPECT_TRUE(a.IsSet());  // not taken while c is missing
  c.Set();
  EXPECT_EQ(result.get(), plat::kWaitObject0);
  EXPECT_FALSE(a.IsSet());
  // The manual event took part in the wait but is not reset by it.
  EXPECT_TRUE(b.IsSet());
  EXPECT_FALSE(c.IsSet());
}

TEST(WaitForMultiple, TimesOutOnTheVirtualClock) {
  testkit::ScopedVirtualClock clock;
  plat::Event a(false, false), b(false, true);
  plat::Event* events[] = {&a, &b};
  auto result = std::async(std::launch::async, [&] { return plat::WaitForMultiple(events, true, 300); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(300);
  EXPECT_EQ(result.get(), plat::kWaitTimeout);
  // A wait for all that runs out must leave the events that were ready untouched.
  EXPECT_TRUE(b.IsSet());
}

// ---------------------------------------------------------------------------
// Locks

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  plat::CriticalSection section;
  // Tries the lock from another thread, since the owner would simply get in again. A successful
  // try is undone at once, so the probe leaves the lock as it was.
  auto otherGetsIn = [&] {
    return std::async(std::launch::async, [&] {
             bool in = section.TryEnter();
             if (in) section.Leave();
             return in;
           }).get();
  };
  section.Enter();
  section.Enter();
  EXPECT_FALSE(otherGetsIn());
  section.Leave();
  // Two Enters need two Leaves; after the first one the section is still held.
  EXPECT_FALSE(otherGetsIn());
  section.Leave();
  EXPECT_TRUE(otherGetsIn());
}

TEST(CountedLock, CountsThreadsInsideAndWaiting) {
  plat::CountedLock lock;
  EXPECT_EQ(lock.Count(), 0);
  lock.Enter();
  EXPECT_EQ(lock.Count(), 1);
  std::atomic<bool> inside{false};
  std::thread other([&] {
    std::lock_guard<plat::CountedLock> guard(lock);
    inside = true;
  });
  // A count of 2 means one thread inside and one waiting, so from here on the other thread is
  // known to have reached the lock.
  ASSERT_TRUE(Eventually([&] { return lock.Count() == 2; }));
  EXPECT_FALSE(inside);
  lock.Leave();
  other.join();
  EXPECT_TRUE(inside);
  EXPECT_EQ(lock.Count(), 0);
}

// ---------------------------------------------------------------------------
// Thread ids and threads

TEST(ThreadId, IsNeverZeroStableAndNeverReused) {
  uint32_t mine = plat::CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(plat::CurrentThreadId(), mine);
  // Holds the caller's own id too, so a new thread must not be given that one either.
  std::set<uint32_t> seen{mine};
  for (int i = 0; i < 20; ++i) {
    // One after the other, so a reused id would show.
    uint32_t id = std::async(std::launch::async, [] { return plat::CurrentThreadId(); }).get();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(seen.insert(id).second) << "id " << id << " given twice";
  }
}

TEST(Thread, SuspendedThreadRunsItsBodyOnlyAfterResume) {
  std::atomic<bool> resumeCalled{false};
  std::atomic<bool> sawResume{false};
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> bodyId{0};
  plat::Thread thread(
      [&] {
        // Records from inside the body whether Resume had been announced; `ran` alone could not
        // show a body that started too early.
        sawResume = resumeCalled.load();
        bodyId = plat::CurrentThreadId();
        ran = true;
      },
      true, "suspended");
  // The id is known while the thread is still suspended, and it must be the one the body sees
  // later.
  EXPECT_NE(thread.Id(), 0u);
  EXPECT_NE(thread.Id(), plat::CurrentThreadId());
  // Give a thread that wrongly started at once the time to show it.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
  // Raised before Resume. The other way round, the body could run first and find it false.
  resumeCalled = true;
  thread.Resume();
  thread.Join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(sawResume);
  EXPECT_EQ(bodyId, thread.Id());
  EXPECT_FALSE(thread.Joinable());
}

TEST(Thread, NeverResumedThreadEndsWithoutRunningItsBody) {
  std::atomic<bool> ran{false};
  {
    // The inner scope destroys a thread that is still suspended. The destructor has to end it
    // without a hang and without running the body.
    plat::Thread thread([&] { ran = true; }, true);
  }
  EXPECT_FALSE(ran);
}

TEST(Thread, WaitEndedTimesOutOnTheClockUntilTheBodyEnds) {
  testkit::ScopedVirtualClock clock;
  // Declared before the thread, so it outlives it: the body waits on this event.
  plat::Event release(true, false);
  plat::Thread thread([&] { release.Wait(); }, true);
  auto ended = std::async(std::launch::async, [&] { return thread.WaitEnded(1000); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // The thread is still suspended, so its body cannot have ended and the wait must run out.
  clock.Advance(1000);
  EXPECT_EQ(ended.get(), plat::kWaitTimeout);

  thread.Resume();
  release.Set();
  // After a time-out the same thread can be waited for again.
  EXPECT_EQ(thread.WaitEnded(plat::kInfinite), plat::kWaitObject0);
  thread.Join();
}

TEST(Thread, StartsAtOnceWhenNotSuspended) {
  // Declared first so that it is destroyed after the thread whose body sets it.
  plat::Event started(true, false);
  plat::Thread thread([&] { started.Set(); });
  // Nobody calls Resume here, so a thread that waited for it would hang the test.
  EXPECT_EQ(started.Wait(plat::kInfinite), plat::kWaitObject0);
}

}  // namespace
