// Channel arithmetic, statistics, the adaptive power measurement and the
// parallel step of the WCDMA modules.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_support.h"
#include "helpers.h"
#include "moduleframe/frame.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace threeg;
using clienttest::FakeCalls;

TEST(BandTable, ThePartsExamplesAndEachRowsEnds) {
  EXPECT_EQ(UplinkToDownlinkUarfcn(9612), 10562);
  EXPECT_EQ(UplinkToDownlinkUarfcn(12), 412);
  EXPECT_EQ(UplinkToDownlinkUarfcn(8762), 9237);
  EXPECT_EQ(UplinkToDownlinkUarfcn(1000), 1225);
  // Dividing by five gives the MHz for 10562 (2112.4) but not for each band: 412 / 5 is 82.4 while
  // 1932.5 is expected, so that band adds 1850.1, and uplink 3617 comes out 22 below its 723.4.
  // The last two are compared with a tolerance because the offset arithmetic rounds.
  EXPECT_DOUBLE_EQ(DownlinkUarfcnToHz(10562), 2112400000.0);
  EXPECT_NEAR(DownlinkUarfcnToHz(412), 1932500000.0, 1e-3);
  EXPECT_NEAR(UplinkUarfcnToHz(3617), 701400000.0, 1e-3);

  // Both ends are uplink channels inside the band, and difference is what turns an uplink channel
  // into its downlink partner.
  struct Row {
    int first, last, difference;
  };
  const Row rows[] = {{9602, 9898, 950}, {9252, 9548, 400}, {2, 297, 400},     {927, 1298, 225},  {1302, 1523, 225},
                      {1652, 1872, 225}, {4122, 4243, 225}, {772, 872, 225},   {2002, 2348, 225}, {2352, 2697, 225},
                      {2702, 2873, 225}, {8752, 8922, 475}, {2877, 3173, 225}, {3177, 3472, 225}, {3477, 3597, 225},
                      {3602, 3688, 225}, {3692, 3777, 225}, {3782, 3828, 225}, {3832, 3877, 225}, {3882, 3928, 225},
                      {3932, 3977, 225}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    // Taking both ends in both directions catches a row that is one channel short or long: 9602
    // must pair with 10552 and 9898 with 10848.
    for (int uplink : {row.first, row.last}) {
      EXPECT_EQ(UplinkToDownlinkUarfcn(uplink), uplink + row.difference);
      EXPECT_EQ(DownlinkToUplinkUarfcn(uplink + row.difference), uplink);
      EXPECT_GT(UplinkUarfcnToHz(uplink), 0);
      EXPECT_GT(DownlinkUarfcnToHz(uplink + row.difference), 0);
    }
  }
  // One past the ends where no other row continues.
  for (int uplink : {1, 298, 926, 1524, 3598, 3978, 4121, 4244, 8751, 8923, 9251, 9549, 9601, 9899}) {
    EXPECT_EQ(UplinkToDownlinkUarfcn(uplink), kNoUplinkBand) << uplink;
    EXPECT_EQ(UplinkUarfcnToHz(uplink), kNoUplinkFrequency) << uplink;
  }
  // These are the rows' ends shifted by their difference and moved one out: 402..697 gives 401 and
  // 698, 9227..9397 gives 9226 and 9398, 10552..10848 gives 10551 and 10849. 5000 is far from any
  // row, and later tests use it as their channel in no band.
  for (int downlink : {401, 698, 9226, 9398, 10551, 10849, 5000}) {
    EXPECT_EQ(DownlinkToUplinkUarfcn(downlink), kNoDownlinkBand) << downlink;
    EXPECT_EQ(DownlinkUarfcnToHz(downlink), kNoDownlinkFrequency) << downlink;
  }
}

TEST(Statistics, EmptyOneAndEqualValues) {
  const double five[] = {0.7, 0.7, 0.7, 0.7, 0.7};
  // The comparison is exact on purpose. A variance built from rounded sums of equal values can end
  // slightly below zero, and its square root would be NaN.
  EXPECT_EQ(StdDevOfDoubles(five, 5), 0.0);  // not NaN
  const double four[] = {1, 2, 3, 4};
  // The divisor is n - 1: the squares around 2.5 add up to 5, and the root of 5 / 3 is 1.2910. One
  // value would then divide by zero, so it has its own result, 0.
  EXPECT_NEAR(StdDevOfDoubles(four, 4), 1.2910, 1e-4);
  EXPECT_EQ(StdDevOfDoubles(four, 1), 0.0);
  const int ints[] = {1, 2, 3, 4};
  EXPECT_NEAR(StdDevOfInts(ints, 4), 1.2910, 1e-4);
  EXPECT_EQ(MeanOfInts(ints, 4), 2.5);
  // With a count of 0 the null pointer may not be read. Minimum and maximum return the start value
  // of their search, which any real value would replace, while mean and largest magnitude return
  // 0.
  EXPECT_EQ(MinOfDoubles(nullptr, 0), DBL_MAX);
  EXPECT_EQ(MaxOfDoubles(nullptr, 0), -DBL_MAX);
  EXPECT_EQ(MinOfInts(nullptr, 0), INT_MAX);
  EXPECT_EQ(MaxOfInts(nullptr, 0), INT_MIN);
  EXPECT_EQ(MeanOfDoubles(nullptr, 0), 0.0);
  EXPECT_EQ(MaxAbsOfDoubles(nullptr, 0), 0.0);
  const double tie[] = {1, -3, 3, 2};
  // The value is returned with its sign, and of two equal magnitudes the first one wins.
  EXPECT_EQ(MaxAbsOfDoubles(tie, 4), -3.0);
  const double a = 1, b = 2;
  EXPECT_EQ(CompareDoublesAscending(&a, &b), -1);
  EXPECT_EQ(CompareDoublesAscending(&b, &a), 1);
  EXPECT_EQ(CompareDoublesAscending(&a, &a), 0);
}

TEST(Statistics, RoundingTellsWhenAValueHasNoInt) {
  struct Case {
    double x;
    bool ok;
    int value;
  };
  // Halves go upward, so -2.5 becomes -2 and 2.5 becomes 3. The range is judged after rounding:
  // 2147483647.5 would become 2147483648, one more than an int holds.
  const Case cases[] = {{-2.5, true, -2}, {2.5, true, 3},         {2147483647.0, true, INT_MAX},
                        {-2147483648.0, true, INT_MIN}, {2147483647.5, false, 0}, {NAN, false, 0},
                        {INFINITY, false, 0}, {-3e9, false, 0}};
  for (const Case& c : cases) {
    // The 77 shows that a refused value leaves the caller's variable as it was.
    int value = 77;
    EXPECT_EQ(RoundToInt(c.x, &value), c.ok) << c.x;
    EXPECT_EQ(value, c.ok ? c.value : 77) << c.x;
  }
}

TEST(TesterType, TheFamilyFromTheTypeText) {
  const std::pair<const char*, int> cases[] = {{"AGE5515", 1},       {"AGE5515 MT88", 1}, {"CMU200", 2}, {"MT8820", 3},
                                               {"AGE6601A", 0},      {"", 0},             {nullptr, 0}};
  for (const auto& [text, type] : cases) EXPECT_EQ(TesterTypeFromText(text), type) << (text ? text : "(null)");
}

// Opens a tester and a phone client on the test-tree libraries and reads back what they were sent
// from the call log. The opening calls are cleared at the end of the set-up, so a test sees its
// own calls. root_ is declared first because calls_ is built from its path.
class TesterHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char type[100] = {};
    ASSERT_EQ(tester_.Initialize("3gppMobileTester1", type, "fakeprobe3_full.dll"), 0);
    ASSERT_EQ(phone_.Initialize("Zirovodur1-1", "Tarquel", 256, "fakephone3_full.dll"), 0);
    calls_.Clear();
  }
  // The file name is the setting and its content the value. The stream is a temporary, so the file
  // is closed and complete before the next driver call.
  void Set(const std::string& name, const std::string& value) {
    std::ofstream(root_.Path() / name, std::ios::trunc) << value;
  }
  std::string Taken() {
    char text[1024] = {};
    moduleframe::GetThreadErrorText(text, sizeof text);
    return text;
  }
  std::vector<std::string> Levels() {
    std::vector<std::string> levels;
    for (const std::string& line : calls_.Lines())
      if (line.rfind("SetExpectedPowerLevel ", 0) == 0) levels.push_back(line.substr(22));
    return levels;
  }

  testkit::TempStationRoot root_;
  FakeCalls calls_{root_.Path()};
  C3gppMobileTester tester_{&moduleframe::StoreThreadErrorForTester};
  CDutInterface phone_{&moduleframe::StoreThreadError};
};

TEST_F(TesterHelpersTest, AdaptiveMeasurementSequences) {
  struct Case {
    const char* integrity;
    int filterType;
    bool mayLower, mayRaise;
    int maxChanges;
    std::vector<std::string> levels;
    int lastIntegrity, changes;
  };
  // Code 3 lowers the level by 5 and code 2 raises it by 5, as long as that direction is allowed
  // and changes remain. Five changes mean six measurements, -10 down to -35. Code 4 changes
  // nothing, so the 0 after it is not read.
  const Case cases[] = {
      {"3", 0, true, true, 5, {"-10", "-15", "-20", "-25", "-30", "-35"}, 3, 5},
      {"2,2,0", 1, true, true, 5, {"-10", "-5", "0"}, 0, 2},
      {"2", 0, true, false, 5, {"-10"}, 2, 0},  // no change allowed: the reading's own code
      {"3", 0, false, false, 5, {"-10"}, 3, 0},
      {"3", 0, true, true, 0, {"-10"}, 3, 0},
      {"4,0", 0, true, true, 5, {"-10"}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.integrity);
    calls_.Clear();
    Set("integrity", c.integrity);
    double power = 0;
    int integrity = -1, changes = -1;
    ASSERT_EQ(PowerMeasurementWithAdaptiveRefLvl(tester_, c.filterType, -10, c.mayLower, c.mayRaise, c.maxChanges,
                                                 &power, &integrity, &changes),
              0);
    EXPECT_EQ(Levels(), c.levels);
    EXPECT_EQ(integrity, c.lastIntegrity);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(power, -10.0);
    EXPECT_EQ(calls_.Count(c.filterType == 0 ? "StartMeasurement 512" : "StartMeasurement 1024"), c.levels.size());
  }
  Set("integrity", "0");
  double power;
  int integrity, changes;
  // 0 and 1 are the filter types used above. 2 is refused with the helper's own code, whereas a
  // failure of the tester, 7 here, comes back unchanged.
  EXPECT_EQ(PowerMeasurementWithAdaptiveRefLvl(tester_, 2, -10, true, true, 5, &power, &integrity, &changes), 2060);
  EXPECT_EQ(Taken(), "Invalid inparameter value set to indata variable eFilterType.\nPowerMeasurementWithAdaptiveRefLvl");
  Set("result-StartMeasurement", "7");
  EXPECT_EQ(PowerMeasurementWithAdaptiveRefLvl(tester_, 0, -10, true, true, 5, &power, &integrity, &changes), 7);
}

TEST_F(TesterHelpersTest, DataPatternNames) {
  EXPECT_EQ(SetDataPatternMobileTester(tester_, "pn9"), 0);
  EXPECT_EQ(SetDataPatternMobileTester(tester_, "NO_DATA"), 0);
  // The names match without regard to case, and the refused PN11 below must not turn into some
  // default pattern.
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"SetDataPattern 112", "SetDataPattern 115"}));
  EXPECT_EQ(SetDataPatternMobileTester(tester_, "PN11"), 2060);
  EXPECT_EQ(Taken(), "Invalid inparameter value set to indata label DtchPattern.\nSetDataPatternMobileTester");
}

TEST_F(TesterHelpersTest, TheParallelStepGivesWhatTheStepInLineGives) {
  for (bool parallel : {false, true}) {
    calls_.Clear();
    // The record is held by a shared pointer because the worker may still write to it after the
    // caller has given up waiting.
    auto record = std::make_shared<ParallelStepRecord>();
    record->form = ParallelStepRecord::Form::Trim;
    record->operation = 1;
    record->powerSenseArgument = 4;
    Set("power-sense", "432");
    if (parallel) {
      ParallelStep::Start(record, &tester_, &phone_);
      EXPECT_EQ(ParallelStep::Finish(record, "utmTXOutputPowerCalibration"), 0);
    } else {
      EXPECT_EQ(RunParallelStep(record.get(), &tester_, &phone_), 0);
    }
    EXPECT_EQ(record->result, 0);
    EXPECT_EQ(record->adcResult, 432);
    EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"uddutGetPowerSense 4"});
  }
  // Trim's operation 3: the slot-power set-up in order.
  calls_.Clear();
  // The record holds just the uplink channel; the downlink 10562 in SetChannel is derived from
  // 9612 by the band table.
  ParallelStepRecord slot;
  slot.form = ParallelStepRecord::Form::Trim;
  slot.operation = 3;
  slot.uplinkUarfcn = 9612;
  slot.slotExpectedLevel = 21;
  slot.slots = 3;
  slot.slotParameter2 = 0.001;
  slot.slotParameter3 = 0.002;
  slot.triggerParameter = -20;
  RunParallelStep(&slot, &tester_, &phone_);
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"SetInstrumentMode 1301", "SetChannel 10562 9612",
                                                       "SetExpectedPowerLevel 21", "SetTrigger 33 2 -20 0",
                                                       "SetParameterDouble 2 0.001", "SetParameterDouble 3 0.002",
                                                       "SetSlotPowerMeasurementConditions 3"}));
}

// The worker's exception text has to reach the calling thread, where Taken() reads it. Finish
// returns 2000 for a failed worker, while the record keeps the worker's own code, 1 here and 2050
// for the bad channel. The first text line depends on the form and is compared letter for letter.
TEST_F(TesterHelpersTest, AFailingWorkerLeavesItsCodeAndItsOwnReport) {
  struct Case {
    ParallelStepRecord::Form form;
    const char* text;
  };
  for (const Case& c : {Case{ParallelStepRecord::Form::Verify, "Exception occured in paralell thread"},
                        Case{ParallelStepRecord::Form::Trim, "Exception occurred in parallel thread"}}) {
    Set("throw-SetInstrumentMode", "yes");
    auto record = std::make_shared<ParallelStepRecord>();
    record->form = c.form;
    record->operation = 0;
    ParallelStep::Start(record, &tester_, &phone_);
    EXPECT_EQ(ParallelStep::Finish(record, "utmInputOutputPowerCheck"), 2000);
    EXPECT_EQ(record->result, 1);
    EXPECT_EQ(Taken(), std::string(c.text) +
                           "\nException has occurred in function \"ThreegppMobileTester_SetInstrumentMode\".\n"
                           "utmInputOutputPowerCheck");
  }
  // A downlink channel in no band never reaches the generator.
  Set("throw-SetInstrumentMode", "");
  calls_.Clear();
  auto record = std::make_shared<ParallelStepRecord>();
  record->operation = 3;
  record->downlinkUarfcn = 5000;
  ParallelStep::Start(record, &tester_, &phone_);
  EXPECT_EQ(ParallelStep::Finish(record, "utmInputOutputPowerCheck"), 2000);
  EXPECT_EQ(record->result, 2050);
  EXPECT_TRUE(calls_.Lines().empty());
  EXPECT_EQ(Taken(), "Exception occured in paralell thread\nThe downlink channel 5000 lies in no band.\n"
                     "utmInputOutputPowerCheck");
}

TEST_F(TesterHelpersTest, ATimedOutWorkerIsWaitedForLater) {
  // The worker sleeps longer than the join waits: the clock is moved past
  // the join's deadline only, once both wait on it.
  testkit::VirtualClock clock;
  // The virtual clock is a local object, so the previous clock has to be back in place before it
  // goes away.
  plat::Clock* previous = plat::SetClock(&clock);
  auto record = std::make_shared<ParallelStepRecord>();
  record->form = ParallelStepRecord::Form::Verify;
  record->operation = 1;
  record->delayMs = 20000;
  record->powerSenseArgument = 2;
  ParallelStep::Start(record, &tester_, &phone_);
  ASSERT_TRUE(clock.WaitForWaiters(1));  // the worker sleeps
  // Two waiters mean that the worker sleeps and Finish waits as well. Advancing earlier could pass
  // before Finish has set its deadline, and Finish would then wait on a clock nobody moves.
  std::thread mover([&clock] {
    if (clock.WaitForWaiters(2)) clock.Advance(ParallelStep::kJoinMs);
  });
  EXPECT_EQ(ParallelStep::Finish(record, "step"), 2000);
  mover.join();
  EXPECT_EQ(Taken(), "Timeout occured when waitForSingleObject\nstep");
  // This ends the worker's 20000 ms sleep. WaitPending has to follow before the record is read,
  // since the worker fills in the result after waking.
  clock.Advance(20000);
  ParallelStep::WaitPending();  // the worker ends on its own, into the shared record
  EXPECT_EQ(record->result, 0);
  EXPECT_EQ(record->adcResult, 321);
  plat::SetClock(previous);
}

}  // namespace
