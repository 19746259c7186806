// The event log and its capture sink.
#include "benchplat/eventlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "testkit/capture.h"

namespace {

using namespace std::chrono_literals;

TEST(EventLog, CaptureReceivesEveryFieldAsReported) {
  testkit::EventCapture events;
  plat::ReportEvent("cellprobe2", plat::EventType::Warning, 5, "Bus server error 5 has occured in method Reset.");
  plat::ReportEvent("twogtrim", plat::EventType::Error, 1, "100% %s %n done");  // never a format
  ASSERT_EQ(events.Count(), 2u);
  auto records = events.Records();
  EXPECT_EQ(records[0].source, "cellprobe2");
  EXPECT_EQ(records[0].type, plat::EventType::Warning);
  EXPECT_EQ(records[0].id, 5u);
  EXPECT_EQ(records[0].text, "Bus server error 5 has occured in method Reset.");
  EXPECT_EQ(records[1].text, "100% %s %n done");
}

TEST(EventLog, FindHelpersMatchOnEveryField) {
  testkit::EventCapture events;
  plat::ReportEvent("voltsource", plat::EventType::Warning, 6, "time-out in dllSetVoltage");
  plat::ReportEvent("voltsource", plat::EventType::Warning, 4, "error in dllSetVoltage");
  plat::ReportEvent("busbroker", plat::EventType::Information, 0, "opened GPIB0::5");

  EXPECT_TRUE(events.Contains("GPIB0::5"));
  EXPECT_FALSE(events.Contains("GPIB1"));
  auto found = events.Find({.source = "voltsource", .id = 4});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "error in dllSetVoltage");
  EXPECT_EQ(events.FindAll({.source = "voltsource"}).size(), 2u);
  EXPECT_EQ(events.FindAll({.type = plat::EventType::Information}).size(), 1u);
  EXPECT_EQ(events.FindAll({.text = "dllSetVoltage"}).size(), 2u);
  EXPECT_FALSE(events.Find({.source = "busbroker", .type = plat::EventType::Error}));
  events.Clear();
  EXPECT_EQ(events.Count(), 0u);
}

TEST(EventLog, NestedCapturesPutThePreviousSinkBack) {
  testkit::EventCapture outer;
  {
    testkit::EventCapture inner;
    plat::ReportEvent("a", plat::EventType::Information, 1, "inner");
    EXPECT_EQ(inner.Count(), 1u);
  }
  plat::ReportEvent("a", plat::EventType::Information, 2, "outer");
  ASSERT_EQ(outer.Count(), 1u);
  EXPECT_EQ(outer.Records()[0].text, "outer");
}

TEST(EventLog, ConcurrentReportsAllArriveInEachThreadsOrder) {
  testkit::EventCapture events;
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        plat::ReportEvent("src" + std::to_string(t), plat::EventType::Information, static_cast<uint32_t>(i), "x");
    });
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(events.Count(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    auto mine = events.FindAll({.source = "src" + std::to_string(t)});
    ASSERT_EQ(mine.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(mine[i].id, static_cast<uint32_t>(i));
  }
}

TEST(EventLog, WaitForSeesAnEntryFromAnotherThread) {
  testkit::EventCapture events;
  std::thread reporter([] { plat::ReportEvent("bus", plat::EventType::Warning, 3, "status thread: SRQ"); });
  EXPECT_TRUE(events.WaitFor({.source = "bus", .text = "SRQ"}));
  reporter.join();
}

// A sink whose OnEvent blocks until the test lets it go.
class BlockingSink : public plat::EventSink {
 public:
  void OnEvent(const plat::EventRecord&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

// Taking a sink out must wait for the calls still inside it, or the sink
// could be destroyed under a reporting thread.
TEST(EventLog, ReplacingTheSinkWaitsForCallsStillInIt) {
  BlockingSink sink;
  plat::EventSink* before = plat::SetEventSink(&sink);
  std::thread reporter([] { plat::ReportEvent("x", plat::EventType::Information, 0, "slow"); });
  sink.WaitEntered();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    EXPECT_EQ(plat::SetEventSink(before), &sink);
    replaced = true;
  });
  std::this_thread::sleep_for(20ms);  // room for a replace that wrongly does not wait
  EXPECT_FALSE(replaced);
  sink.Release();
  replacer.join();
  reporter.join();
  EXPECT_TRUE(replaced);
}

// Without a sink the entry goes to syslog; its text is never a format.
TEST(EventLog, SyslogTakesAnyTextSafely) {
  plat::EventSink* before = plat::SetEventSink(nullptr);
  plat::ReportEvent("benchdesk-test", plat::EventType::Error, 21, "%n%n%s%s%x");
  plat::ReportEvent("", plat::EventType::Information, 0, "");
  plat::SetEventSink(before);
}

}  // namespace
