#include "benchplat/window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/paths.h"

namespace {

using namespace std::chrono_literals;

// Collects what a window's handler saw.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> messages;
  std::vector<std::thread::id> threads;
  std::string lastBlock;
  uintptr_t lastWord = 0;

  plat::MessageWindow::Handler Handler() {
    return [this](const plat::WindowMessage& m) -> intptr_t {
      std::lock_guard<std::mutex> lock(mutex);
      messages.push_back(m.message);
      threads.push_back(std::this_thread::get_id());
      if (m.message == plat::kWmCopyData && m.copyData != nullptr) {
        lastBlock.assign(m.copyData->begin(), m.copyData->end());
        lastWord = m.copyDataWord;
      }
      changed.notify_all();
      return static_cast<intptr_t>(m.message) + m.lParam;
    };
  }

  // Polls rather than waiting on the condition variable with a time-out, which
  // ThreadSanitizer of this compiler does not follow.
  bool WaitFor(size_t count) {
    for (int i = 0; i < 10000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (messages.size() >= count) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST(MessageWindow, SendRunsOnTheWindowThreadAndReturnsItsResult) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  EXPECT_EQ(window.Send(0x500, 0, 7), 0x507);
  ASSERT_EQ(rec.threads.size(), 1u);
  EXPECT_NE(rec.threads[0], std::this_thread::get_id());
}

TEST(MessageWindow, PostedAndSentMessagesKeepTheirOrder) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  for (uint32_t i = 0; i < 50; ++i) window.Post(0x400 + i, 0, 0);
  window.Send(0x600, 0, 0);  // returns once everything before it was handled
  std::lock_guard<std::mutex> lock(rec.mutex);
  ASSERT_EQ(rec.messages.size(), 51u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(rec.messages[i], 0x400 + i);
  EXPECT_EQ(rec.messages.back(), 0x600u);
}

TEST(MessageWindow, CopyDataDeliversACopyOfTheBlock) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  std::string text = "PASS";
  text.push_back('\0');
  window.SendCopyData(3 * 1000 + 12, text.data(), text.size());
  text[0] = 'X';  // the receiver already has its own copy
  EXPECT_EQ(rec.lastWord, 3012u);
  EXPECT_EQ(rec.lastBlock, std::string("PASS\0", 5));
}

TEST(MessageWindow, SendFromTheHandlerDoesNotDeadlock) {
  std::unique_ptr<plat::MessageWindow> window;
  std::atomic<int> inner{0};
  window = std::make_unique<plat::MessageWindow>([&](const plat::WindowMessage& m) -> intptr_t {
    if (m.message == 1) return window->Send(2, 0, 0) + 1;
    inner++;
    return 40;
  });
  EXPECT_EQ(window->Send(1, 0, 0), 41);
  EXPECT_EQ(inner.load(), 1);
}

TEST(MessageWindow, ManySendersAllGetTheirOwnAnswer) {
  plat::MessageWindow window([](const plat::WindowMessage& m) -> intptr_t { return m.lParam * 2; });
  std::vector<std::thread> senders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (window.Send(0x401, 0, t * 1000 + i) != 2 * (t * 1000 + i)) wrong++;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MessageWindow, DestroyingTheWindowReleasesAWaitingSender) {
  std::atomic<bool> release{false};
  auto window = std::make_unique<plat::MessageWindow>([&](const plat::WindowMessage& m) -> intptr_t {
    while (m.message == 1 && !release) std::this_thread::sleep_for(1ms);
    return 5;
  });
  window->Post(1, 0, 0);  // keeps the window busy
  std::atomic<intptr_t> answer{-1};
  plat::MessageWindow* target = window.get();
  std::thread sender([&] { answer = target->Send(2, 0, 0); });
  std::this_thread::sleep_for(20ms);
  std::thread destroyer([&] { window.reset(); });
  std::this_thread::sleep_for(20ms);
  release = true;
  destroyer.join();
  sender.join();
  EXPECT_EQ(answer.load(), 0);
}

TEST(MessageWindow, HostPumpedWindowHandlesOnThePumpingThread) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler(), /*ownThread=*/false);
  std::atomic<int> wakeups{0};
  window.SetWakeup([&] { wakeups++; });
  window.Post(0x410, 0, 0);
  window.Post(0x411, 0, 0);
  EXPECT_EQ(wakeups.load(), 2);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(window.Pump(), 2);
  EXPECT_EQ(rec.threads[0], std::this_thread::get_id());
  // A sender on another thread waits until the host pumps.
  std::atomic<intptr_t> answer{0};
  std::thread sender([&] { answer = window.Send(0x420, 0, 1); });
  while (wakeups.load() < 3) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(window.Pump(), 1);
  sender.join();
  EXPECT_EQ(answer.load(), 0x421);
}

TEST(MessageWindow, ATimerSetWhileTheWindowWaitsFires) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  window.Send(0x401, 0, 0);  // the window's thread now waits with no timer
  std::this_thread::sleep_for(10ms);
  window.SetTimer(3, 5);
  ASSERT_TRUE(rec.WaitFor(2));
  window.KillTimer(3);
  std::lock_guard<std::mutex> lock(rec.mutex);
  EXPECT_EQ(rec.messages[1], plat::kWmTimer);
}

TEST(MessageWindow, TimerFiresRepeatedlyUntilKilled) {
  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  window.SetTimer(9, 5);
  ASSERT_TRUE(rec.WaitFor(3));
  window.KillTimer(9);
  window.Send(0x700, 0, 0);
  size_t count;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    count = rec.messages.size();
  }
  std::this_thread::sleep_for(30ms);
  std::lock_guard<std::mutex> lock(rec.mutex);
  EXPECT_EQ(rec.messages.size(), count);
  EXPECT_EQ(rec.messages[0], plat::kWmTimer);
}

TEST(RegisteredMessages, SameNameSameNumberWithoutRegardToCase) {
  uint32_t a = plat::RegisterWindowMessage("MergeCalFin");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(plat::RegisterWindowMessage("mergecalfin"), a);
  EXPECT_NE(plat::RegisterWindowMessage("OtherMessage"), a);
  EXPECT_EQ(plat::RegisteredMessageName(a), "MergeCalFin");
  EXPECT_EQ(plat::RegisterWindowMessage(""), 0u);
}

class Broadcast : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("bd_window_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    plat::SetStationRoot(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(Broadcast, ReachesTheSenderAndAnotherProcess) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other station process: a top-level window that reports what it got.
    std::mutex m;
    std::condition_variable cv;
    intptr_t got = 0;
    uint32_t expected = plat::RegisterWindowMessage("MergeCalFin");
    plat::MessageWindow window([&](const plat::WindowMessage& msg) -> intptr_t {
      if (msg.message == expected) {
        std::lock_guard<std::mutex> lock(m);
        got = static_cast<intptr_t>(msg.wParam) * 1000 + msg.lParam;
        cv.notify_all();
      }
      return 0;
    });
    window.SetTopLevel(true);
    char ready = 'r';
    (void)!::write(toParent[1], &ready, 1);
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, 10s, [&] { return got != 0; });
    long value = static_cast<long>(got);
    (void)!::write(toParent[1], &value, sizeof value);
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);

  Recorder rec;
  plat::MessageWindow window(rec.Handler());
  window.SetTopLevel(true);
  uint32_t message = plat::RegisterWindowMessage("OtherName");  // numbers differ between the processes
  message = plat::RegisterWindowMessage("MergeCalFin");
  ASSERT_TRUE(plat::BroadcastMessage(message, 12, 4));
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_EQ(rec.messages[0], message);

  long value = 0;
  ASSERT_EQ(::read(toParent[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
  EXPECT_EQ(value, 12004);
  int status = 0;
  ::waitpid(child, &status, 0);
  window.SetTopLevel(false);
}

TEST_F(Broadcast, RefusesAFolderOthersCanWrite) {
  std::filesystem::create_directories(root_ / "run" / "broadcast");
  std::filesystem::permissions(root_ / "run" / "broadcast", std::filesystem::perms::all);
  uint32_t message = plat::RegisterWindowMessage("MergeCalFin");
  EXPECT_FALSE(plat::BroadcastMessage(message, 1, 1));
}

}  // namespace
