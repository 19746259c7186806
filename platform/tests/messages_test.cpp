// Per-thread message queues: post, get, peek and quit.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "benchplat/threads.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;

// The worker serves its queue the way the station's position threads do:
// GetMessage until it returns false for the quit message.
TEST(MessageQueue, DeliversInOrderAndQuitEndsGetMessage) {
  // Both are written by the worker without a lock, so they may be read only after Join.
  std::vector<plat::Message> served;
  plat::Message quit;
  plat::Thread worker(
      [&] {
        plat::Message message;
        while (plat::GetMessage(message)) served.push_back(message);
        // GetMessage fills in the message even when it returns false, which is how the quit's
        // wParam of 7 gets out of the loop.
        quit = message;
      },
      true);
  // The queue is there before the thread runs: nothing posted now is lost.
  for (uint32_t i = 1; i <= 5; ++i)
    ASSERT_TRUE(plat::PostThreadMessage(worker.Id(), plat::kWmUser + i, i * 10, -static_cast<intptr_t>(i)));
  // This quit is posted like an ordinary message and keeps its place in line: the five before it
  // are served, the one after it is not.
  ASSERT_TRUE(plat::PostThreadMessage(worker.Id(), plat::kWmQuit, 7, 0));
  ASSERT_TRUE(plat::PostThreadMessage(worker.Id(), plat::kWmUser + 99, 0, 0));  // after the quit: not served
  // All seven posts are queued before the first GetMessage, so the order served cannot depend on
  // thread timing.
  worker.Resume();
  worker.Join();

  ASSERT_EQ(served.size(), 5u);
  for (uint32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(served[i - 1].message, plat::kWmUser + i);
    EXPECT_EQ(served[i - 1].wParam, i * 10);
    EXPECT_EQ(served[i - 1].lParam, -static_cast<intptr_t>(i));
  }
  EXPECT_EQ(quit.message, plat::kWmQuit);
  EXPECT_EQ(quit.wParam, 7u);
}

// PostQuitMessage is called first but delivered last, unlike a kWmQuit sent with
// PostThreadMessage, which waits its turn. The exit code 3 arrives as wParam.
TEST(MessageQueue, PostQuitMessageComesOnlyWhenNothingElseIsQueued) {
  plat::EnsureMessageQueue();
  uint32_t self = plat::CurrentThreadId();
  plat::PostQuitMessage(3);
  ASSERT_TRUE(plat::PostThreadMessage(self, plat::kWmUser + 1, 0, 0));
  plat::Message message;
  EXPECT_TRUE(plat::GetMessage(message));
  EXPECT_EQ(message.message, plat::kWmUser + 1);
  EXPECT_FALSE(plat::GetMessage(message));
  EXPECT_EQ(message.message, plat::kWmQuit);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_FALSE(plat::PeekMessage(message, false));  // the quit was taken
}

TEST(MessageQueue, PeekLeavesOrTakesTheFirstMessage) {
  uint32_t self = plat::CurrentThreadId();
  plat::Message message;
  EXPECT_FALSE(plat::PeekMessage(message, true));  // creates the queue, empty
  ASSERT_TRUE(plat::PostThreadMessage(self, plat::kWmUser + 1, 1, 0));
  ASSERT_TRUE(plat::PostThreadMessage(self, plat::kWmUser + 2, 2, 0));
  // False leaves the message in the queue, so the next peek sees kWmUser + 1 again; only after a
  // peek with true does kWmUser + 2 come up.
  ASSERT_TRUE(plat::PeekMessage(message, false));
  EXPECT_EQ(message.message, plat::kWmUser + 1);
  ASSERT_TRUE(plat::PeekMessage(message, true));
  EXPECT_EQ(message.message, plat::kWmUser + 1);
  ASSERT_TRUE(plat::PeekMessage(message, true));
  EXPECT_EQ(message.message, plat::kWmUser + 2);
  EXPECT_FALSE(plat::PeekMessage(message, true));
}

TEST(MessageQueue, PostingToAThreadWithoutAQueueFails) {
  EXPECT_FALSE(plat::PostThreadMessage(0, plat::kWmUser, 0, 0));
  EXPECT_FALSE(plat::PostThreadMessage(0xFFFFFF00u, plat::kWmUser, 0, 0));

  // A thread that never used a queue has none.
  uint32_t bare = 0;
  std::thread plain([&] {
    bare = plat::CurrentThreadId();
    // The thread posts to itself, so its id is certainly alive, and the failure can only mean that
    // posting does not create a queue.
    EXPECT_FALSE(plat::PostThreadMessage(bare, plat::kWmUser, 0, 0));
  });
  plain.join();
  EXPECT_NE(bare, 0u);

  // A queue goes away with its thread.
  uint32_t ended;
  {
    plat::Thread thread([] { plat::EnsureMessageQueue(); });
    ended = thread.Id();
    thread.Join();
  }
  EXPECT_FALSE(plat::PostThreadMessage(ended, plat::kWmUser, 0, 0));
}

TEST(MessageQueue, GetMessageWakesForAMessageFromAnotherThread) {
  // The queue must exist before the poster starts, or its post could fail and GetMessage would
  // wait for ever.
  plat::EnsureMessageQueue();
  uint32_t self = plat::CurrentThreadId();
  std::thread poster([self] { plat::PostThreadMessage(self, plat::kWmUser + 5, 55, 0); });
  plat::Message message;
  EXPECT_TRUE(plat::GetMessage(message));
  EXPECT_EQ(message.message, plat::kWmUser + 5);
  EXPECT_EQ(message.wParam, 55u);
  poster.join();
}

TEST(MessageQueue, GetMessageTimeoutRunsOnTheClock) {
  testkit::ScopedVirtualClock clock;
  std::promise<uint32_t> idPromise;
  std::atomic<int> calls{0};
  auto results = std::async(std::launch::async, [&] {
    // The queue is made before the id is handed over, so the posts made with that id find it.
    plat::EnsureMessageQueue();
    idPromise.set_value(plat::CurrentThreadId());
    std::vector<int> got;
    plat::Message message;
    for (int i = 0; i < 3; ++i) {
      got.push_back(plat::GetMessageTimeout(message, 200));
      ++calls;
    }
    return got;
  });
  uint32_t id = idPromise.get_future().get();
  // The clock may move only once the worker is waiting; moved earlier, the 200 would be counted
  // from a later start and the first call would not time out at 200.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(199);
  EXPECT_EQ(calls, 0);
  clock.Advance(1);  // the first call times out
  // The worker needs real time to wake up. Posting before the first call has returned could hand
  // it the message, giving 1 where -1 is expected.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(plat::PostThreadMessage(id, plat::kWmUser, 0, 0));
  ASSERT_TRUE(plat::PostThreadMessage(id, plat::kWmQuit, 0, 0));
  // -1 is the time-out, 1 a message and 0 the quit.
  EXPECT_EQ(results.get(), (std::vector<int>{-1, 1, 0}));
}

}  // namespace
