// Positions that run at once: two positions of a pair taking one tester in
// turn through the separating box, and all eight positions testing phones on
// one shared common module.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine_test_support.h"

namespace station {
namespace {

using testing::Harness;
using testing::HasLine;
using testing::kPatience;
using testing::Lines;

// Waits in real time (bounded) until `done` holds.
template <typename F>
bool WaitUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TesterShareTest, PairTakesItsTesterInTurn) {
  TesterShare share;
  share.Request(2);
  EXPECT_EQ(share.State(2), TesterShare::kGranted);
  EXPECT_EQ(share.Granted(2).Wait(0), plat::kWaitObject0);
  share.Request(3);  // the partner waits
  EXPECT_EQ(share.State(3), TesterShare::kWaiting);
  EXPECT_EQ(share.Granted(3).Wait(0), plat::kWaitTimeout);
  share.Request(4);  // another pair is free
  EXPECT_EQ(share.State(4), TesterShare::kGranted);

  share.Release(2);  // hands it to the waiting partner
  EXPECT_EQ(share.State(2), TesterShare::kNone);
  EXPECT_EQ(share.State(3), TesterShare::kGranted);
  EXPECT_EQ(share.Granted(3).Wait(0), plat::kWaitObject0);
  EXPECT_TRUE(share.Busy(1));

  share.Request(2);
  EXPECT_FALSE(share.Withdraw(2));  // gave up while waiting
  EXPECT_EQ(share.State(2), TesterShare::kNone);
  EXPECT_TRUE(share.Withdraw(3));  // holds it: gives it back by Release
  share.Release(3);
  EXPECT_FALSE(share.Busy(1));
  share.Release(3);  // a second release changes nothing
  EXPECT_FALSE(share.Busy(1));
}

class SharingTest : public ::testing::Test {
 protected:
  SharingTest() : gate_(true, false) {
    h.station.options.separating = true;
    h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON,
                   step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                   step::LOOP_END});
    // Position 1's first tester set-up fails once: the retry must not ask for
    // the tester that the position already holds.
    h.SetRunner(step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER, [](CTestPlan& plan, int call) {
      return plan.Position() == 0 && call == 0 ? kStepFailed : kStepPassed;
    });
    // Position 0 stays in its measuring step until the test opens the gate.
    h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [this](CTestPlan& plan, int) {
      if (plan.Position() == 0) {
        inside_.store(true);
        gate_.Wait();
      }
      return kStepPassed;
    });
  }
  void SetUp() override {
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.AddWorker(0);
    h.AddWorker(1);
    h.Start();
    // Position 0 takes the tester, position 1 comes to wait for it.
    h.StartPhone(0);
    ASSERT_TRUE(WaitUntil([this] { return inside_.load(); }));
    h.StartPhone(1);
    ASSERT_TRUE(WaitUntil([this] { return h.station.Share().State(1) == TesterShare::kWaiting; }));
    EXPECT_EQ(h.Calls(1, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER), 0);
    h.link.Flush();
    EXPECT_TRUE(h.window.HasStatus(1, 1, "Wait for finishing Phone 2"));
  }
  void TearDown() override { gate_.Set(); }

  Harness h;
  plat::Event gate_;
  std::atomic<bool> inside_{false};
};

TEST_F(SharingTest, SecondPositionGetsTheTesterWhenTheFirstPhoneEnds) {
  gate_.Set();
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kVerdict, "PASS", 1));
  ASSERT_TRUE(h.window.WaitForCount(1, msg::kVerdict, "PASS", 1));
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER), 2);
  EXPECT_EQ(h.Calls(1, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER), 1);
  // The box switched the path to each position in turn, twice per run.
  std::vector<std::string> expected(4, "box 0 write :PATH11\n");
  expected.insert(expected.end(), 2, "box 0 write :PATH12\n");
  EXPECT_EQ(h.equipment.Calls("box 0 write :PATH"), expected);

  ASSERT_TRUE(h.Stop(0));
  ASSERT_TRUE(h.Stop(1));
  EXPECT_FALSE(h.station.Share().Busy(0));
}

TEST_F(SharingTest, StopEndsTheWaitForTheTester) {
  ASSERT_TRUE(h.Stop(1));
  EXPECT_EQ(h.window.Texts(1, msg::kVerdict), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(h.station.Share().State(1), TesterShare::kNone);
  EXPECT_EQ(h.Calls(1, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER), 0);

  gate_.Set();
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kVerdict, "PASS", 1));
  ASSERT_TRUE(h.Stop(0));
  EXPECT_FALSE(h.station.Share().Busy(0));
}

// A model that sets the WCDMA tester up first: the pair's tester is taken
// there, before the first measurement, and held through the GSM/EDGE steps.
TEST(SharingOrderTest, TesterIsTakenAtTheFirstTesterSetUp) {
  Harness h;
  ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
  h.station.options.separating = true;
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER,
                 step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER,
                 step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
  plat::Event gate(true, false);
  std::atomic<bool> inside{false};
  for (StepId id : {step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER, step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER,
                    step::UTM_GSMEDGE_TUNE_XOCALIBRATION})
    h.SetRunner(id, [](CTestPlan&, int) { return kStepPassed; });
  h.SetRunner(step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION, [&](CTestPlan& plan, int) {
    if (plan.Position() == 0) {
      inside.store(true);
      gate.Wait();
    }
    return kStepPassed;
  });
  h.AddWorker(0);
  h.AddWorker(1);
  h.Start();
  h.StartPhone(0);
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  h.StartPhone(1);
  ASSERT_TRUE(WaitUntil([&] { return h.station.Share().State(1) == TesterShare::kWaiting; }));
  // Position 2 has not touched the tester while position 1 measures on it.
  EXPECT_EQ(h.Calls(1, step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER), 0);
  EXPECT_EQ(h.Calls(1, step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION), 0);
  gate.Set();
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kVerdict, "PASS", 1));
  ASSERT_TRUE(h.window.WaitForCount(1, msg::kVerdict, "PASS", 1));
  // Each phone switched the box to itself at both of its tester set-ups.
  std::vector<std::string> expected(4, "box 0 write :PATH11\n");
  expected.insert(expected.end(), 4, "box 0 write :PATH12\n");
  EXPECT_EQ(h.equipment.Calls("box 0 write :PATH"), expected);
  ASSERT_TRUE(h.Stop(0));
  ASSERT_TRUE(h.Stop(1));
  EXPECT_FALSE(h.station.Share().Busy(0));
}

TEST(EightPositionsTest, EveryPositionTestsItsPhonesAtOnce) {
  constexpr int kPhones = 3;
  Harness h;
  ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
  // The third position's module call fails once: only its step is retried.
  h.FailNext("utmSendReceiveItpCommand", 3, 1, kUtmInvalidArgument);
  h.SetRunner(step::UTM_COMMON_RTC_READ, [](CTestPlan& plan, int) {
    sharedsteps::ItpCommandIndata in{plan.PhoneNumber(), 1, "RRTC=1\r\n"};
    sharedsteps::AnswerOutdata out{};
    if (plan.Entries().common.utmSendReceiveItpCommand(&in, &out, &plan.Params()) != 0) return kStepFailed;
    plan.Recorder().CompareResult("RTC Verification(sec)", 0, -2, 2);
    return kStepPassed;
  });
  // Every phone's item fails once and passes on its retry.
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan& plan, int call) {
    plan.Recorder().CompareResult("GsmCXO FreqErr at Calib Point", call % 2 == 0 ? 99 : 3, -10, 10);
    return kStepPassed;
  });
  h.SetRunner(step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT, [](CTestPlan& plan, int) {
    sharedsteps::ShutdownIndata in{plan.PhoneNumber(), 1, 0.0, 0.0};
    UtmNoData out{};
    return plan.Entries().common.utmShutdownAndPowerOffDut(&in, &out, &plan.Params()) == 0 ? kStepPassed
                                                                                           : kStepFailed;
  });
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_COMMON_RTC_READ,
                 step::SET_BAND_GSM850, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                 step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT, step::LOOP_END});
  for (int p = 0; p < kPositions; ++p) h.AddWorker(p);
  h.Start();
  for (int phone = 1; phone <= kPhones; ++phone) {
    for (int p = 0; p < kPositions; ++p) h.StartPhone(p);
    for (int p = 0; p < kPositions; ++p) ASSERT_TRUE(h.window.WaitForCount(p, msg::kVerdict, {}, phone)) << p;
  }
  for (int p = 0; p < kPositions; ++p) ASSERT_TRUE(h.Stop(p));

  EXPECT_EQ(h.station.passes.load(), kPositions * kPhones);
  for (int p = 0; p < kPositions; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(h.window.Texts(p, msg::kVerdict), std::vector<std::string>(kPhones, "PASS"));
    EXPECT_EQ(h.Worker(p).Counters().passed, kPhones);
    EXPECT_EQ(h.ModuleCalls("utmSendReceiveItpCommand", p + 1), kPhones + (p == 2 ? 1 : 0));
    EXPECT_EQ(h.ModuleCalls("utmShutdownAndPowerOffDut", p + 1), kPhones);
    const std::string log = h.DgsLog(p);
    const auto lines = Lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RESULT : PASS"), kPhones);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Format("#INIT %d", p + 1)), kPhones);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("GSM850)GsmCXO FreqErr", 0) == 0; }),
              2 * kPhones);
  }
}

}  // namespace
}  // namespace station
