// Whole phones through the sequence engine of one position: pass, failing
// steps and items with their retries, the fatal-error limit, start failures,
// a stop in the middle of a phone, single steps, module callbacks and the
// hooks around the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine_test_support.h"

namespace station {
namespace {

using testing::Harness;
using testing::HasLine;
using testing::ItemScript;
using testing::Lines;

// Fixture for the cases that need one harness with its usual options. The test framework builds a
// new object per test, so call counts, window messages and log files start from zero each time.
// Cases that loop over a table use plain TEST and build a harness per row, because one shared
// harness would carry counts from row to row.
class EngineTest : public ::testing::Test {
 protected:
  // The check stands here and not in a constructor because ASSERT macros work only in functions
  // that return void. A failure here skips the test body, so no test starts a worker without the
  // fake module.
  void SetUp() override { ASSERT_NE(h.module, nullptr) << plat::LastLoadError(); }

  // Position 0 at an RF position (production log), fed by the robot.
  CTestPlan& StartOne(std::initializer_list<StepId> steps) {
    // The sequence is set before the worker is added, and the worker before the start. The
    // position is running when this returns, so each test installs its runners, items and scripted
    // failures before calling it; set later, they would race with the worker.
    h.UseSequence(steps);
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    // Tests keep this reference and read counters and the result word from it after Stop, so it
    // has to stay valid as long as the harness does.
    return plan;
  }

  Harness h;
};

// Finds the part anywhere in the text, also in the middle of a row. Tests use it when they can
// name only the start of a row, such as an item row up to its "P,", and leave its tail open.
bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Runs one good phone from equipment search to stop and checks the views of it against each other:
// window messages, counters, supply commands and log file.
TEST_F(EngineTest, PassingPhoneReportsEveryStageAndWritesItsLog) {
  h.SetItems(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, {{"GsmCXO Calibration OK", {5}}});
  h.SetRunner(step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT, [](CTestPlan&, int) { return kStepPassed; });
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::SET_BAND_GSM900,
                              step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT,
                              step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));
  // Stop comes before the checks because "Test Ended" has to be the last window message, and the
  // position sends it only when its phone loop ends.
  ASSERT_TRUE(h.Stop(0));

  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"PASS"});
  const auto sequence = h.window.Sequence(0);
  // Comparing the first five messages as one list fixes their order, which separate counts would
  // not: equipment search, empty status, set-up done, ready, and only then the robot's start.
  const std::vector<std::pair<int, std::string>> opening(sequence.begin(), sequence.begin() + 5);
  EXPECT_EQ(opening, (std::vector<std::pair<int, std::string>>{{msg::kStatus, "Find Equipment..."},
                                                               {msg::kStatus, ""},
                                                               {msg::kStatus, "Equip Setup OK"},
                                                               {msg::kReady, "Ready..."},
                                                               {msg::kStatus, "Robot Start Ack..."}}));
  EXPECT_EQ(sequence.back(), (std::pair<int, std::string>{msg::kTestEnded, "Test Ended"}));
  EXPECT_EQ(h.window.Count(0, msg::kTestContinue, "Test Continue..."), 1);
  EXPECT_EQ(h.window.Count(0, msg::kPowerOn, ""), 1);
  EXPECT_EQ(h.window.Count(0, msg::kLogLine, "//__2G_XO_CALIBRATION_>>"), 1);
  EXPECT_EQ(h.window.Captions(0), std::vector<std::string>{"STOP"});
  EXPECT_EQ(h.window.Progress(0).back(), 200);

  const PhoneCounters counters = plan.Counters();
  // The worker counts its own phones, while station.passes is the total over all positions. With
  // one position and one phone both are 1.
  EXPECT_EQ(counters.run, 1);
  EXPECT_EQ(counters.passed, 1);
  EXPECT_EQ(h.station.passes.load(), 1);
  EXPECT_EQ(plan.ResultWord(), kRunPass);
  // Module calls are counted by phone number, which starts at 1, while positions start at 0:
  // position 0 is looked up as 1.
  EXPECT_EQ(h.ModuleCalls("utmStartDutCtsOn", 1), 1);
  // The phone was powered for the robot's phone: clear, 4.0 V, output on.
  const auto supply = h.equipment.Calls("supply 0");
  // Fatal on purpose: with fewer than three commands the range below would run past the end of the
  // list.
  ASSERT_GE(supply.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(supply.begin(), supply.begin() + 3),
            (std::vector<std::string>{"supply 0 1 0.00", "supply 0 4 4.00", "supply 0 5 0.00"}));

  const std::string log = h.DgsLog(0);
  EXPECT_TRUE(HasLine(log, "#INIT 1")) << log;
  EXPECT_TRUE(HasLine(log, "MODEL : SGH-Q705")) << log;
  EXPECT_TRUE(HasLine(log, "INSTRUMENT : GB46311287/AGILENT/8960")) << log;
  EXPECT_TRUE(Contains(log, "NONE)iStartTimeMs,1234.00,  0.00,10000.00,P,")) << log;
  // A row reads band, item, value, low limit, high limit, judgement: 5.00 lies within 0.00 to
  // 10.00, so P. The band is the one set when the item was judged. The start time above was taken
  // before SET_BAND_GSM900 and carries NONE; this item comes after it and carries GSM900.
  EXPECT_TRUE(Contains(log, "GSM900)GsmCXO Calibration OK,  5.00,  0.00, 10.00,P,")) << log;
  // The module's log lines reach the file too.
  EXPECT_TRUE(HasLine(log, "*** utmStartDutCtsOn:fakesharedsteps ***")) << log;
  EXPECT_TRUE(HasLine(log, "RESULT : PASS")) << log;
  EXPECT_TRUE(Contains(log, "//PHONE #1,Test Count : 1 ,,Fail Count : 0,,Fail Rate : 0.00% ")) << log;
}

// A step that keeps failing and a step whose module is not loaded take the same path: one run,
// three retries, a fatal error and the end of the phone. Only the error text differs, and it must
// be the same in the window, the item row and the footer.
TEST(EngineCaseTest, StepFailingFourTimesIsAFatalErrorOfThePhone) {
  struct Case {
    int result;
    const char* text;
  };
  for (const Case& c : {Case{kStepFailed, "2G_CAL_XO_Step_Error!"}, Case{kStepNotLoaded, "2G_CAL_XO_Load_DLL_Error!"}}) {
    SCOPED_TRACE(c.text);
    // Built inside the loop so that the exact counts below, such as 4 runs and 1 clean-up, belong
    // to this row alone.
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.station.options.workPosition = 0;  // battery/GPS position: the result file
    // Capturing c by reference is allowed although the worker calls this on its own thread: the
    // table lives for the whole loop, and the harness is destroyed at the end of each pass.
    h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [&c](CTestPlan&, int) { return c.result; });
    h.SetRunner(step::UTM_GSMEDGE_TUNE_XOTESTRD, [](CTestPlan&, int) { return kStepPassed; });
    h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                   step::UTM_GSMEDGE_TUNE_XOTESTRD, step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));

    EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 4);  // three retries
    EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOTESTRD), 0);      // the phone ended there
    // The clean-up chain, then the set-up chain ran for the next phone.
    EXPECT_EQ(h.Calls(0, step::UTM_COMMON_CLEANUP), 1);
    EXPECT_EQ(h.Calls(0, step::UTM_COMMON_SETUP), 1);
    // One fatal error for the phone, not one for each of its four failed runs.
    EXPECT_EQ(plan.FatalErrors(), 1);
    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"FAIL"});
    EXPECT_EQ(h.window.Count(0, msg::kErrorLine, c.text), 1);
    EXPECT_TRUE(h.window.HasStatus(0, 1, "Retry..FAIL"));
    // A fatal step counts under other failures; a power-on that fails counts under startFailures
    // instead.
    EXPECT_EQ(plan.Counters().otherFailures, 1);
    EXPECT_EQ(h.checks.failRecords.load(), 1);
    ASSERT_TRUE(h.Stop(0));  // the footers are written once the loop has ended
    const std::string file = h.ResultFile(0);
    // The step error is written as an item of its own. Its value -1.00 lies below the low limit
    // 0.00, so the row is judged F like a measured item. The band is NONE because this sequence
    // sets none.
    EXPECT_TRUE(HasLine(file, std::string("NONE)") + c.text + ", -1.00,  0.00,  1.00,F")) << file;
    EXPECT_TRUE(Contains(file, "Fail Item : " + std::string(c.text))) << file;
  }
}

// An item outside its limits is handled apart from a failed step: the step runs once more, not
// three times, and a second bad value fails the phone without a fatal error.
TEST(EngineCaseTest, FailedItemRunsItsStepOnceMore) {
  struct Case {
    // One value per run of the step, judged against 0 to 10. In {12, 5} the first run fails and
    // the second passes; in {12, 13} both fail.
    std::vector<double> values;
    const char* verdict;
    StepId lastFailed;
  };
  for (const Case& c : {Case{{12, 5}, "PASS", step::NO_STEP_FAILED},
                        Case{{12, 13}, "FAIL", step::UTM_GSMEDGE_TUNE_XOCALIBRATION}}) {
    SCOPED_TRACE(c.verdict);
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.SetItems(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, {{"XO", c.values}});
    h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                   step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));
    // Two runs in both rows: the repeat happens once whether or not it helps.
    EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 2);
    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{c.verdict});
    EXPECT_EQ(plan.FatalErrors(), 0);
    ASSERT_TRUE(h.Stop(0));
    // The footer names the phone's error code.
    const std::string log = h.DgsLog(0);
    // With no failed step the footer still has its code line, but nothing after the colon.
    // Otherwise the code is E and the step's number, E404 for the XO calibration.
    if (c.lastFailed == step::NO_STEP_FAILED) {
      EXPECT_TRUE(HasLine(log, "ERROR-CODE : ")) << log;
    } else {
      EXPECT_TRUE(HasLine(log, Format("ERROR-CODE : E%d", c.lastFailed))) << log;
    }
  }
}

// The retries are a budget of the phone, not of the step. Two steps fail here so that the second
// one meets a budget already partly spent.
TEST_F(EngineTest, ThreeStepRetriesAreSharedByAllStepsOfAPhone) {
  // The first step uses two retries; the second gets only one more.
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int call) {
    // The call number starts at 0, so calls 0 and 1 fail and call 2 passes: three runs, two
    // retries used. The next step then gets its first run and the one retry left, two runs in all.
    return call < 2 ? kStepFailed : kStepPassed;
  });
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOTESTRD, [](CTestPlan&, int) { return kStepFailed; });
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON,
                              step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::UTM_GSMEDGE_TUNE_XOTESTRD,
                              step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 3);
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOTESTRD), 2);
  EXPECT_EQ(plan.FatalErrors(), 1);
  EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "2G_CAL_XORnD_Step_Error!"), 1);

  // The next phone has its three retries again.
  ASSERT_TRUE(h.RunPhone(0));
  // Call numbers go on across phones. For the second phone the first step is at call 3 and passes
  // at once, so the second step has all three retries: four more runs on top of the earlier two.
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOTESTRD), 2 + 4);
  ASSERT_TRUE(h.Stop(0));
}

TEST_F(EngineTest, StepRetryStartsWithAClearCompareState) {
  // The first run fails an item and then the step; the retried run's items
  // must be judged, not dropped.
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan& plan, int call) {
    // Item A is 20 in the first run, outside 0 to 10, and 5 in the second; Item B is good in both.
    // The first run thus leaves a failed item behind as well as a failed step.
    plan.Recorder().CompareResult("Item A", call == 0 ? 20 : 5, 0, 10);
    plan.Recorder().CompareResult("Item B", 6, 0, 10);
    return call == 0 ? kStepFailed : kStepPassed;
  });
  StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
            step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));
  // Two runs, not three: the step's retry also settles the item that failed in the first run.
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 2);
  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"PASS"});
  ASSERT_TRUE(h.Stop(0));
  const std::string log = h.DgsLog(0);
  // The value 5.00 can only come from the second run, so this row proves that the repeated items
  // were judged and written.
  EXPECT_TRUE(Contains(log, "NONE)Item A,  5.00,  0.00, 10.00,P,")) << log;
  EXPECT_TRUE(Contains(log, "NONE)Item B,  6.00,  0.00, 10.00,P,")) << log;
}

// Both kinds of failure in one step. The step failure decides the number of runs, four, and the
// failed item must not keep the fatal row out of the log.
TEST_F(EngineTest, FatalRecordIsWrittenAfterAFailedItemOfTheSameStep) {
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan& plan, int) {
    plan.Recorder().CompareResult("Item A", 20, 0, 10);
    return kStepFailed;
  });
  StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
            step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 4);
  ASSERT_TRUE(h.Stop(0));
  const std::string log = h.DgsLog(0);
  EXPECT_TRUE(HasLine(log, "NONE)2G_CAL_XO_Step_Error!, -1.00,  0.00,  1.00,F")) << log;
  EXPECT_TRUE(HasLine(log, "RESULT : FAIL")) << log;
}

// Phones one to three each end with a fatal error and the loop goes on; the fourth ends it. The
// position stops by itself, so the test calls neither StartPhone nor Stop.
TEST_F(EngineTest, FourthFatalErrorStopsThePosition) {
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int) { return kStepFailed; });
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                 step::LOOP_END});
  CTestPlan& plan = h.AddWorker(0);
  // This has to be set between adding the worker and starting it, which is why the test does not
  // use StartOne.
  plan.SetCalibration(true);  // one phone after another, without a start
  h.Start();
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kTestEnded, "Test Ended", 1));

  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>(4, "FAIL"));
  EXPECT_EQ(plan.FatalErrors(), 4);
  EXPECT_EQ(h.station.PositionState(0), kPositionStopped);
  // One prompt for four failed phones: the operator is asked only when the limit is passed.
  ASSERT_EQ(h.prompts.Count(), 1u);
  EXPECT_EQ(h.prompts.Prompts()[0].text, "Fatal Errors Occurs 3 times!! Restart Program");
}

TEST_F(EngineTest, FailingPowerOnIsAStartFailure) {
  // The arguments are function, phone number, how many calls fail, and the result. Four failures
  // cover the first run and its three retries; with three, the last retry would power the phone
  // on.
  h.FailNext("utmStartDutCtsOn", 1, 4, kUtmNoCommunication);
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int) { return kStepPassed; });
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON,
                              step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));

  EXPECT_EQ(h.ModuleCalls("utmStartDutCtsOn", 1), 4);
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 0);
  EXPECT_TRUE(h.window.HasStatus(0, 1, "START FAIL.."));
  EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "INSERT_PACK_ERROR"), 1);
  // The module's error during power-on fails the step but is not shown.
  EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "************* ERROR INFO *************"), 0);
  // No chains: a start failure is no fatal error.
  EXPECT_EQ(plan.FatalErrors(), 0);
  EXPECT_EQ(h.Calls(0, step::UTM_COMMON_SETUP), 0);
  // A start failure has a result word of its own, so callers can tell it from a phone that failed
  // a test.
  EXPECT_EQ(plan.ResultWord(), kRunStartFailure);
  EXPECT_EQ(plan.Counters().startFailures, 1);
  ASSERT_TRUE(h.Stop(0));
  const std::string log = h.DgsLog(0);
  EXPECT_TRUE(HasLine(log, "ERROR-CODE : E102")) << log;
  // The rate is start failures over phones run: 1 of 1 gives 100.00 %.
  EXPECT_TRUE(HasLine(log, "//Robot Error Count : 1,,,Fail Rate : 100.00 %")) << log;
}

TEST_F(EngineTest, StopDuringAHeldStepFailsThePhone) {
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int) { return kStepPassed; });
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::TEST_STOP,
                              step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
  // Only starts the phone. Its verdict comes later, from the Stop below, because the held step
  // does not end by itself.
  h.StartPhone(0);
  // TEST_STOP holds the phone at that step until the operator stops it.
  ASSERT_TRUE(h.window.WaitForStatus(0, "Retry..", 2));
  ASSERT_TRUE(h.Stop(0));

  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 0);
  EXPECT_EQ(plan.ResultWord(), kRunFail);
  const auto colours = h.window.ProgressColours(0);
  // Searched for anywhere in the list, since the progress bar also takes other colours during a
  // phone.
  EXPECT_NE(std::find(colours.begin(), colours.end(), kStoppedPurple), colours.end());
  // The files say the phone was stopped, not that it passed a step or failed another.
  const std::string log = h.DgsLog(0);
  EXPECT_TRUE(HasLine(log, "RESULT : FAIL")) << log;
  EXPECT_TRUE(HasLine(log, "ERROR-CODE : E803")) << log;
  EXPECT_NE(log.find(",,,Fail Item : TEST_STOP "), std::string::npos) << log;
}

TEST_F(EngineTest, StopEndsTheWaitForTheRobot) {
  StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::LOOP_END});
  // Waiting for "Ready..." makes sure the worker has finished its set-up and reached the wait for
  // the robot. Without it, Stop could come during set-up and the test would not cover this wait.
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kReady, "Ready...", 1));
  ASSERT_TRUE(h.Stop(0));
  // No phone was started, so none may be judged: a stop here leaves no verdict, neither PASS nor
  // FAIL.
  EXPECT_EQ(h.window.Count(0, msg::kVerdict), 0);
  EXPECT_EQ(h.window.Count(0, msg::kTestContinue), 0);
}

// With no LOOP_END the loop has no steps to run. Even the power-on that stands in the sequence is
// not called, yet each start gets a PASS. Two phones show that the loop goes on afterwards.
TEST_F(EngineTest, SequenceWithoutLoopEndPassesEveryPhoneWithoutSteps) {
  StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON});
  ASSERT_TRUE(h.RunPhone(0));
  ASSERT_TRUE(h.RunPhone(0));
  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), (std::vector<std::string>{"PASS", "PASS"}));
  EXPECT_EQ(h.ModuleCalls("utmStartDutCtsOn", 1), 0);
  EXPECT_EQ(h.window.Count(0, msg::kLogLine), 0);
  ASSERT_TRUE(h.Stop(0));
}

TEST_F(EngineTest, RunnerThatThrowsFailsItsStepAndStopsThePosition) {
  // The step before passes; the throwing step must not pass on its result.
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOTESTRD, [](CTestPlan&, int) { return kStepPassed; });
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
              [](CTestPlan&, int) -> int { throw std::runtime_error("runner fault"); });
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOTESTRD,
                              step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
  h.StartPhone(0);
  // The position ends without a Stop: the exception is caught in the worker, which fails the
  // phone, stops the position and still reports the end.
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kTestEnded, "Test Ended", 1));
  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(plan.ResultWord(), kRunFail);
  EXPECT_EQ(h.station.PositionState(0), kPositionStopped);
  ASSERT_GE(h.prompts.Count(), 1u);
  EXPECT_EQ(h.prompts.Prompts()[0].text, "Critical Exception Occurs!! Restart Program");
}

// Checks two things apart: a module error fails the step whatever the runner returns, and the
// message switch changes only what the window shows.
TEST(EngineCaseTest, ModuleErrorsFailTheStepAndReachTheWindowWhenSwitchedOn) {
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.station.SetModuleMessages(messages);
    // Only the first call fails, so the step's retry gets a good answer and the phone passes.
    h.FailNext("utmSendReceiveItpCommand", 1, 1, kUtmInvalidArgument);
    // The module fails and reports it, but the runner does not notice: the
    // error callback alone fails the step.
    h.SetRunner(step::UTM_COMMON_RTC_READ, [](CTestPlan& plan, int) {
      sharedsteps::ItpCommandIndata in{plan.PhoneNumber(), 1, "RRTC=1\r\n"};
      sharedsteps::AnswerOutdata out{};
      plan.Entries().common.utmSendReceiveItpCommand(&in, &out, &plan.Params());
      return kStepPassed;
    });
    h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_COMMON_RTC_READ, step::LOOP_END});
    h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));
    // Two runs with the switch on and off alike: the error still counts when it is not shown.
    EXPECT_EQ(h.Calls(0, step::UTM_COMMON_RTC_READ), 2);
    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"PASS"});
    // Titles and values arrive as rows of their own, ten in all, and the message with its line
    // break stays one row. The whole list is compared, so a stray error row fails the test too.
    const std::vector<std::string> block{"************* ERROR INFO *************",
                                         "Error Title : ",
                                         "utmSendReceiveItpCommand",
                                         "Error Type  : ",
                                         "1020",
                                         "Error ID    : ",
                                         "2050",
                                         "Error Message",
                                         "utmSendReceiveItpCommand\nscripted failure of DUT1",
                                         "**************************************"};
    EXPECT_EQ(h.window.Texts(0, msg::kErrorLine), messages ? block : std::vector<std::string>{});
    // One row per call: the failed call and the good one make two.
    EXPECT_EQ(h.window.Count(0, msg::kLogLine, "*** utmSendReceiveItpCommand:fakesharedsteps ***"), messages ? 2 : 0);
    ASSERT_TRUE(h.Stop(0));
  }
}

// The same item runs under three radio states, and its row in the log shows the state that the
// steps before it left behind.
TEST_F(EngineTest, HooksSetTheRadioStateAndRefuseUnknownSteps) {
  // The row at index 1 is used once DCS1800 is set. SET_CHANNEL_HB takes the third of its
  // channels, so 885 is expected in the log.
  h.station.model.gsmTxChannels[1] = {512, 698, 885};
  h.SetRunner(step::UTM_COMMON_CHANGE_TIMEOUTS, [](CTestPlan&, int) { return kStepPassed; });
  h.SetItems(step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC, {{"RSSI", {5}}});
  CTestPlan& plan = StartOne({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::SET_BAND_DCS1800,
                              step::SET_CHANNEL_HB, step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC,
                              step::SET_BAND_WCDMA5_850, step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC,
                              step::UTM_COMMON_CHANGE_TIMEOUTS, step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC,
                              step::UN_READ_ERR, step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC, step::LOOP_END});
  ASSERT_TRUE(h.RunPhone(0));
  ASSERT_TRUE(h.Stop(0));
  const std::string log = h.DgsLog(0);
  EXPECT_TRUE(HasLine(log, "//__2G_TX_High_Channel Set : 885 ")) << log;
  EXPECT_TRUE(Contains(log, "DCS1800)RSSI,")) << log;
  EXPECT_TRUE(Contains(log, "WCDMA5_850)RSSI,")) << log;
  EXPECT_TRUE(Contains(log, "NONE)RSSI,")) << log;  // a module step clears the band
  // An identifier that is no step is a sequence error: the phone fails there.
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC), 3);
  EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "// Sequence Error"), 1);
  // Each row appears once, so a step refused before it runs is not retried, and the phone fails
  // without counting as a fatal error. The last RSSI step is not reached: it stands four times in
  // the sequence and runs three times.
  EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "//_UN_READ_ERR_Step_Before_Error!"), 1);
  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(plan.FatalErrors(), 0);
}

// Only the steps of the default runner (sequence control, radio state) pass
// without a runner of their own; every other step whose runner is not there
// fails as a step whose module did not load, and the phone fails.
TEST(EngineCaseTest, AStepWithoutItsRunnerFailsAndNoPhonePassesUntested) {
  // The first row fails at the power-on and ends as a start failure; the second gets past it and
  // fails at the first measuring step.
  struct Case {
    const char* what;
    bool powerOnRunner;
    StepId failed;
    const char* missing;  // the error row of the missing runner
    std::vector<std::string> lines;  // in the production log
  };
  const Case cases[] = {
      {"no runner at all", false, step::UTM_COMMON_START_DUT_CTS_ON, "//_DUT_ON_No_Runner! (step 102)",
       {"RESULT : FAIL", "ERROR-CODE : E102"}},
      {"the power-on only", true, step::UTM_GSMEDGE_TUNE_XOCALIBRATION, "//_2G_CAL_XO_No_Runner! (step 404)",
       {"GSM900)2G_CAL_XO_Load_DLL_Error!, -1.00,  0.00,  1.00,F", "RESULT : FAIL", "ERROR-CODE : E404"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    // The harness brings a runner for the power-on, so this row has to take it away before the
    // worker starts.
    if (!c.powerOnRunner) h.station.runners.Set(step::UTM_COMMON_START_DUT_CTS_ON, nullptr);
    // TEST_START, the band and the channel need no runner of their own. In the second row the log
    // shows GSM900 on the failed step, which proves that the band step did its work before the
    // phone failed.
    h.UseSequence({step::LOOP_START, step::TEST_START, step::UTM_COMMON_START_DUT_CTS_ON, step::SET_BAND_GSM900,
                   step::SET_CHANNEL_MB, step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::SET_BAND_WCDMA1_2100,
                   step::UTM_WCDMA_TEST_MAXOUTPUTPOWER, step::UTM_BASEBAND_BATTERY_CAL, step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));
    ASSERT_TRUE(h.Stop(0));

    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{"FAIL"});
    EXPECT_EQ(h.window.Count(0, msg::kErrorLine, c.missing), 4);  // the run and its three retries
    EXPECT_EQ(plan.Counters().passed, 0);
    const std::string log = h.DgsLog(0);
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(log, line)) << line << "\n" << log;
    EXPECT_FALSE(Contains(log, "RESULT : PASS")) << log;
    EXPECT_FALSE(Contains(log, "MAXTX")) << log;  // the phone ended at its first step without a runner
  }
}

// The hooks around the step talk to the phone. If a command before the step is not confirmed, the
// step must not run.
TEST(EngineCaseTest, DisplayCommandsAroundBatteryCalibration) {
  struct Case {
    int answer;
    const char* verdict;
    size_t commands;
  };
  // Answer 1 confirms each command, so all four go out. Answer 0 refuses the first one: the other
  // three are not sent and the phone fails.
  for (const Case& c : {Case{1, "PASS", 4}, Case{0, "FAIL", 1}}) {
    SCOPED_TRACE(c.verdict);
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.station.model.lcdOffBeforeBattCal = true;
    h.station.model.lcdOnAfterBattCal = true;
    h.checks.phoneAnswers.store(c.answer);
    h.SetRunner(step::UTM_BASEBAND_BATTERY_CAL, [](CTestPlan&, int) { return kStepPassed; });
    h.UseSequence({step::LOOP_START, step::UTM_BASEBAND_BATTERY_CAL, step::LOOP_END});
    h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));
    const std::vector<std::string> all{"AT+KEYLIGHT=0,0\r\n", "AT+DISPTEST=0,4\r\n", "AT+KEYLIGHT=0,1\r\n",
                                       "AT+DISPTEST=0,3\r\n"};
    // The expected list is the first c.commands entries of the full one, which checks the order as
    // well as where the hook gave up.
    EXPECT_EQ(h.checks.Commands(), std::vector<std::string>(all.begin(), all.begin() + c.commands));
    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{c.verdict});
    EXPECT_EQ(h.Calls(0, step::UTM_BASEBAND_BATTERY_CAL), c.answer == 1 ? 1 : 0);
    if (c.answer != 1) {
      // One row only: a failure before the step is not repeated, unlike a failure of the step
      // itself.
      EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "//_BATTERY_CAL_Step_Before_Error!"), 1);
    }
    ASSERT_TRUE(h.Stop(0));
  }
}

TEST(EngineCaseTest, RfCalStartAsksThePhoneForItsVersionThroughTheCommonModule) {
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound);
    Harness h;
    ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
    h.SetRunner(step::UTM_COMMON_RFCAL_START, [](CTestPlan&, int) { return kStepPassed; });
    h.UseSequence({step::LOOP_START, step::UTM_COMMON_RFCAL_START, step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    // Cleared before the worker starts, so the worker sees a missing entry from its first phone
    // on.
    if (!bound) plan.Entries().common.utmSendReceiveItpCommand = nullptr;
    h.Start();
    ASSERT_TRUE(h.RunPhone(0));
    // The work is the hook's: the runner is skipped.
    EXPECT_EQ(h.Calls(0, step::UTM_COMMON_RFCAL_START), 0);
    // The entry is checked before it is used: without it no call is made, one error row names the
    // function, and the phone fails instead of the program.
    EXPECT_EQ(h.ModuleCalls("utmSendReceiveItpCommand", 1), bound ? 1 : 0);
    EXPECT_EQ(h.window.Texts(0, msg::kVerdict), std::vector<std::string>{bound ? "PASS" : "FAIL"});
    EXPECT_EQ(h.window.Count(0, msg::kErrorLine, "Invalid function pointer - utmSendReceiveItpCommand"), bound ? 0 : 1);
    ASSERT_TRUE(h.Stop(0));
  }
}

// A step posted early must stay in the queue until the station is ready. The first part proves
// that nothing happens before that, the second that the step then runs once.
TEST(EngineSingleStepTest, SingleStepWaitsForTheStationToBeReady) {
  Harness h(false);  // manual clock: the worker's poll of the ready word is seen
  ASSERT_NE(h.module, nullptr);
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int) { return kStepPassed; });
  h.UseSequence({step::LOOP_START, step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
  CTestPlan& plan = h.AddWorker(0);
  h.station.SetPositionState(0, kPositionIdle);  // no phone loop
  // Resumed directly and not through h.Start, because the station must not be ready yet.
  plan.Resume();
  ASSERT_TRUE(plan.PostStep(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, kRunOneStep));
  for (int poll = 0; poll < 3; ++poll) {
    // Waits until the worker is asleep on the clock. Only then do the two checks below mean
    // anything, as a worker that had not yet got that far would also have done nothing. Each pass
    // then moves the clock by 200 to wake it for the next poll.
    ASSERT_TRUE(h.clock.WaitForWaiters(1));
    EXPECT_TRUE(h.equipment.Log().empty());
    EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 0);
    h.clock.Advance(200);
  }

  // Switched on before the station gets ready: from here on the test waits for messages and no
  // longer moves the clock by hand.
  h.clock.SetAutoAdvance(true);
  h.station.SetReady(kStationReady);
  // The end of the (empty) phone loop, then the single step.
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kTestEnded, "Test Ended", 2));
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 1);
  // The equipment stage runs again for each single step until set-up is done.
  EXPECT_EQ(h.equipment.Calls("identify"), std::vector<std::string>(2, "identify 0"));
  EXPECT_EQ(h.Calls(0, step::UTM_COMMON_CLEANUP), 1);

  // The clean-up chain as a single step; an unknown mode does nothing.
  ASSERT_TRUE(plan.PostStep(0, kRunCleanupChain));
  ASSERT_TRUE(h.window.WaitForCount(0, msg::kTestEnded, "Test Ended", 3));
  EXPECT_EQ(h.Calls(0, step::UTM_COMMON_CLEANUP), 2);
  ASSERT_TRUE(plan.PostStep(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, 7));
  // Waiting for the worker's end makes the counts below final. Otherwise a run started by the
  // unknown mode could come after the check and go unseen.
  plan.Quit();
  ASSERT_EQ(plan.WaitEnded(plat::kInfinite), plat::kWaitObject0);
  EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 1);
  EXPECT_EQ(h.window.Count(0, msg::kTestEnded), 3);
}

// After a failed set-up the worker does not end. It keeps taking posted steps and answers each
// with an error, so whoever posts one is not left waiting.
TEST(EngineInitTest, EquipmentFailureLeavesTheWorkerAnsweringInitError) {
  struct Case {
    int result;
    const char* text;
  };
  // Results 1 to 4 have texts of their own; 9 has none and gets the general one.
  for (const Case& c : {Case{1, "ERR-PS_ERR"}, Case{2, "ERR-GPIB_ERR"}, Case{3, "ERR-GPIB_COMM_ERR"},
                        Case{4, "ERR-MSTS_ERR"}, Case{9, "Init ERR-EQUIP"}}) {
    SCOPED_TRACE(c.text);
    Harness h;
    h.equipment.identifyResult[0] = c.result;
    h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [](CTestPlan&, int) { return kStepPassed; });
    h.UseSequence({step::LOOP_START, step::UTM_GSMEDGE_TUNE_XOCALIBRATION, step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    ASSERT_TRUE(h.window.WaitForCount(0, msg::kEquipError, c.text, 1));
    EXPECT_EQ(plan.InitState(), -1);
    // The post itself succeeds, since the queue is still served. The refusal comes as a window
    // message and the runner is not called.
    ASSERT_TRUE(plan.PostStep(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, kRunOneStep));
    ASSERT_TRUE(h.window.WaitForCount(0, msg::kInitError, "Thread Init Error", 1));
    EXPECT_EQ(h.Calls(0, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 0);
    EXPECT_EQ(h.window.Count(0, msg::kReady), 0);
  }
}

// The option and the box must agree. Option on without an answer asks for a check of the box,
// option off with an answer asks for its removal, and option on with an answer lets the position
// get ready.
TEST(EngineInitTest, SeparatingBoxMustAnswerInBlockCell) {
  struct Case {
    bool separating;
    std::string answer;
    const char* failure;  // null: the position gets ready
  };
  for (const Case& c : {Case{true, "", "Check SeperatingBox"}, Case{false, "V1.0", "Remove SeperatingBox"},
                        Case{true, "V1.0", nullptr}}) {
    // The null of the good row is replaced by a word, as it cannot be used as text.
    SCOPED_TRACE(c.failure ? c.failure : "ready");
    Harness h;
    h.station.options.cellMode = CellMode::Block;
    h.station.options.separating = c.separating;
    h.equipment.boxAnswer = c.answer;
    h.UseSequence({step::LOOP_START, step::LOOP_END});
    CTestPlan& plan = h.AddWorker(0);
    h.Start();
    if (c.failure != nullptr) {
      // The reason is looked up only after "Init.ERROR" has arrived, so the check does not run
      // ahead of the worker.
      ASSERT_TRUE(h.window.WaitForStatus(0, "Init.ERROR"));
      EXPECT_TRUE(h.window.HasStatus(0, 0, c.failure));
      EXPECT_EQ(plan.InitState(), -1);
    } else {
      ASSERT_TRUE(h.window.WaitForCount(0, msg::kStatus, "Wait Final Ack...", 1));
      ASSERT_TRUE(h.Stop(0));
    }
    // Two version queries in every row, so the second one does not depend on the first being
    // unanswered, and the box is asked even when the option is off.
    EXPECT_EQ(h.equipment.Calls("box 0 write"), (std::vector<std::string>(2, "box 0 write :VER?\n")));
  }
}

}  // namespace
}  // namespace station

namespace station {
namespace {

// Goes the whole way from a model file on disk through ReadModelFile to the values the engine
// uses, once with the optional item section and once without.
TEST(EngineModelTest, TakesTheEngineValuesOfAModelFile) {
  struct Case {
    const char* items;  // [TEST_ITEM_7] of the model
    Limits startTime;
    double testerVoltage;
  };
  // Without the section the defaults hold: 0 to 10000 for the start time and 3.65 for the voltage.
  // With it, the limits of entry 0 replace the first and the value of entry 1 the second.
  for (const Case& c : {Case{"", {0, 10000}, 3.65},
                        Case{"[TEST_ITEM_7]\r\nEntry_0_Value_LL=500\r\nEntry_0_Value_UL=8000\r\nEntry_1_Value=3.8\r\n",
                             {500, 8000},
                             3.8}}) {
    testing::TempStationRoot root;
    // The optional section goes between two fixed ones. It ends with a line break, so the next
    // header still starts its own line, and an empty text leaves no trace. The leading std::string
    // is needed because two plain literals cannot be joined with a plus.
    testing::WriteFile(root.DriveC("Program Files/Win32/ABC_X_V12.edl"),
                       std::string("[COMMON]\r\nSleepTimeBeforeCleanup=300\r\nSleepTimeAfterCleanup=700\r\n"
                                   "START_CURRENT=12.5\r\nLCDOffBeforeBattCal=1\r\nPOWERSUPPLY_QEX=1\r\n"
                                   "SaveMilliSecond=1\r\n") +
                           c.items +
                           "[TEST_SEQUENCE]\r\n0=UTM_COMMON_SETUP\r\n1=LOOP_START\r\n2=UTM_COMMON_START_DUT_CTS_ON\r\n"
                           "3=eTEST_SLEEP_250\r\n4=LOOP_END\r\n5=TEST_END\r\n");
    ModelReadOptions options;
    // The file name without its extension; the two must match for the reader to find the file.
    options.modelName = "ABC_X_V12";
    options.lineMode = true;
    ModelFile model;
    ASSERT_EQ(ReadModelFile(options, model), kModelRead) << model.Error();

    const EngineModel values = EngineModelFrom(model);
    // Loop positions are the numbers used as keys in the sequence section. LOOP_START is 1 because
    // the set-up step before it has 0.
    EXPECT_EQ(values.sequence.loopStartIndex, 1);
    EXPECT_EQ(values.sequence.loopEndIndex, 4);
    EXPECT_EQ(values.sequence.steps[3], step::TEST_SLEEP);
    // The name eTEST_SLEEP_250 is split in two: the plain sleep step goes into the list, and its
    // 250 is kept at the same index, 3.
    EXPECT_EQ(values.sequence.sleepMs[3], 250);
    EXPECT_EQ(values.sleepTimeBeforeCleanup, 300);
    EXPECT_EQ(values.sleepTimeAfterCleanup, 700);
    EXPECT_DOUBLE_EQ(values.startCurrent, 12.5);
    EXPECT_TRUE(values.lcdOffBeforeBattCal);
    // The file does not contain this key, and a switch that is left out reads as off.
    EXPECT_FALSE(values.lcdOnAfterBattCal);
    EXPECT_TRUE(values.powerSupplyQex);
    EXPECT_TRUE(values.saveMilliSecond);
    EXPECT_DOUBLE_EQ(values.startTimeLimits.low, c.startTime.low);
    EXPECT_DOUBLE_EQ(values.startTimeLimits.high, c.startTime.high);
    EXPECT_DOUBLE_EQ(values.testerStepVoltage, c.testerVoltage);
  }
}

}  // namespace
}  // namespace station
