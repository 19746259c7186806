// threegverify's output power dynamics over the test-tree tester driver and
// phone library: refusals, the commands of both modes, the pieces of a sweep
// merged on their overlap, retries, the results and the raw-data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <sstream>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "threegverify.h"

namespace {

using namespace threegtest;

using In = threegverify::OutputPowerDynamicsIndata;
using Out = threegverify::OutputPowerDynamicsOutdata;

class PowerDynamicsTest : public threegtest::VerifyCopyTest {
 protected:
  PowerDynamicsTest() : VerifyCopyTest("threegverify_opd.so") {}
  int Measure(In in, Out& out) { return Call("utmOutputPowerDynamics", &in, &out); }
  static In Input(const char* synchronized) {
    In in{};
    in.Channel = 9612;
    in.Delay = 0;
    in.PowerClass = 3;
    in.SlotStartTime = 0.000667;
    in.SlotDurationTime = 0.0005;
    in.DownlinkLevel = -93;
    in.LowerThreshold = -48;
    in.DynamicRange = 60;
    for (int j = 0; j < threegverify::kOpdRequirements; ++j) in.Requirements[j] = j == 1 ? 0.5 : 0.5 + 0.2 * j;
    in.szDtchPattern = "PN9";
    in.SynchronizedMode = synchronized;
    in.FileName = "";
    return in;
  }
};


TEST_F(PowerDynamicsTest, RefusalsComeBeforeAnythingIsMeasured) {
  struct Case {
    In in;
    int code;
    std::string text;
    std::vector<std::string> sent;
  };
  std::vector<Case> cases;
  auto with = [](In in, auto change) {
    change(in);
    return in;
  };
  cases.push_back({with(Input("MAYBE"), [](In&) {}), 1020,
                   "In Data: \"SynchronizedMode\" can only be \"YES\" or \"NO\"\nutmOutputPowerDynamics", {}});
  cases.push_back({with(Input(nullptr), [](In&) {}), 1020,
                   "In Data: \"SynchronizedMode\" can only be \"YES\" or \"NO\"\nutmOutputPowerDynamics", {}});
  cases.push_back({with(Input("NO"), [](In& in) { in.PowerClass = 2; }), 2050,
                   "Power class 2 is not supported\nnsOPD::COutputPowerDynamics::COutputPowerDynamics", {}});
  cases.push_back({with(Input("YES"), [](In& in) { in.PowerClass = 7; }), 2050,
                   "Invalid Power Class parameter in OPD object constructor\n"
                   "nsOPD::COutputPowerDynamics::COutputPowerDynamics",
                   {}});
  // Pieces of 1 to 86 slots: ceil(range / 1.25).
  cases.push_back({with(Input("NO"), [](In& in) { in.DynamicRange = 108; }), 2050,
                   "A dynamic range of 108 dB gives no part length from 1 to 86 slots.\nutmOutputPowerDynamics", {}});
  cases.push_back({with(Input("NO"), [](In& in) { in.DynamicRange = 0; }), 2050,
                   "A dynamic range of 0 dB gives no part length from 1 to 86 slots.\nutmOutputPowerDynamics", {}});
  cases.push_back({with(Input("NO"), [](In& in) { in.Channel = 1; }), 2050,
                   "The uplink channel 1 lies in no band.\nutmOutputPowerDynamics", {}});
  cases.push_back({with(Input("YES"), [](In& in) { in.szDtchPattern = "PN7"; }), 2060,
                   "Invalid inparameter value set in szDtchPattern.\nnsOPD::PhysicalLayerInstrumentSettings",
                   {"SetDownlinkPowerLevel -93"}});
  SetUpTester("AGE5515");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    calls_.Clear();
    Out out{};
    EXPECT_EQ(Measure(c.in, out), c.code);
    EXPECT_EQ(ErrorText(), c.text);
    EXPECT_EQ(calls_.Lines(), c.sent);
  }
  // A range of 107.5 dB still fits: 86 slots.
  calls_.Clear();
  Out out{};
  EXPECT_EQ(Measure(with(Input("NO"), [](In& in) { in.DynamicRange = 107.5; }), out), 0) << ErrorText();
  EXPECT_EQ(Call("utmOutputPowerDynamics", nullptr, &out), 2050);
}

TEST_F(PowerDynamicsTest, MissingClientsAreNamed) {
  Out out{};
  EXPECT_EQ(Measure(Input("YES"), out), 2060);
  EXPECT_EQ(ErrorText(),
            "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.\n"
            "utmOutputPowerDynamics");
  UtmNoData none{};
  threegverify::SetupIndata phone{0, 0, "Zirovodur1-1", nullptr, "fakephone3_full.dll", 0, "NO"};
  ASSERT_EQ(Call("utmSetup", &phone, &none), 0);
  calls_.Clear();
  EXPECT_EQ(Measure(Input("NO"), out), 2060);
  EXPECT_EQ(ErrorText(), "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester "
                         "executed without errors.\nutmOutputPowerDynamics");
  EXPECT_TRUE(calls_.Lines().empty());
}

TEST_F(PowerDynamicsTest, SynchronizedModeMeasuresTheInnerLoopOfTheCall) {
  SetUpTester("AGE5515");
  // The E sweep falls 1 dB a slot from 24 dBm, the F sweep rises from -50.
  Set("inner-loop-power", "24:-1;-50:1");
  Out out{};
  ASSERT_EQ(Measure(Input("YES"), out), 0) << ErrorText();
  EXPECT_EQ(calls_.Lines(),
            (std::vector<std::string>{
                "SetDownlinkPowerLevel -93", "SetDataPattern 112", "SetTransmissionPowerControl 121 1 1",
                "SetExpectedPowerLevel 25", "SetInnerLoopPowerMeasurementConditions 134", "StartMeasurement 256",
                "WaitForMeasurementComplete 256", "GetMeasuredInnerLoopPower2 95",
                "SetTransmissionPowerControl 120 1 1", "SetExpectedPowerLevel -50",
                "SetInnerLoopPowerMeasurementConditions 135", "StartMeasurement 256",
                "WaitForMeasurementComplete 256", "GetMeasuredInnerLoopPower2 95"}));
  EXPECT_EQ(out.ESummary, 0);
  EXPECT_EQ(out.FSummary, 0);
  const double statistics[12] = {1, 1, 0, 10, 10, 0, 1, 1, 0, 10, 10, 0};
  for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(out.Statistics[k], statistics[k]) << k;
  EXPECT_DOUBLE_EQ(out.EHighestPower, 24);
  EXPECT_DOUBLE_EQ(out.ELowestPower, -70);
  EXPECT_DOUBLE_EQ(out.FHighestPower, 44);
  EXPECT_DOUBLE_EQ(out.FLowestPower, -50);
  EXPECT_EQ(out.EStepErrors, 0);
  EXPECT_EQ(out.FStepErrors, 0);
  EXPECT_EQ(out.ERetries + out.FRetries, 0);

  // A step of 2 dB into slot 10 of the E sweep: the single step and the
  // group of two over it miss their requirements (0.5 and 0.9 dB). The
  // synchronized sweep is not evaluated in pieces, so its summary stays 0.
  std::string e;
  for (int i = 0; i < 95; ++i) e += std::to_string(24 - i - (i >= 10 ? 1 : 0)) + ",";
  Set("inner-loop-power", e + ";-50:1");
  ASSERT_EQ(Measure(Input("YES"), out), 0) << ErrorText();
  EXPECT_EQ(out.ESummary, 0);
  EXPECT_EQ(out.EStepErrors, 3);
  EXPECT_DOUBLE_EQ(out.Statistics[1], 2);  // the largest single step
  EXPECT_EQ(out.FSummary, 0);
}

TEST_F(PowerDynamicsTest, AnMt88xxMeasuresEachSweepInTwoHalvesAndMergesThem) {
  SetUpTester("MT8820");
  // E from the top down to -20 dBm, then from -16 dBm down; F from the
  // bottom up to -10 dBm, then from -18 dBm up. Slots beyond the tester's
  // range read -1000 dBm.
  std::string eTop, fBottom;
  for (int p = 24; p >= -20; --p) eTop += std::to_string(p) + ",";
  for (int p = -60; p <= -10; ++p) fBottom += std::to_string(p) + ",";
  Set("inner-loop-power", eTop + "-1000;-14:-1;" + fBottom + "-1000;-18:1");
  Out out{};
  ASSERT_EQ(Measure(Input("YES"), out), 0) << ErrorText();
  EXPECT_EQ(calls_.Count("GetMeasuredInnerLoopPower2 95"), 4u);
  EXPECT_EQ(calls_.Count("SetUplinkPowerLevel -16"), 1u);  // the inner-loop half of E
  EXPECT_EQ(calls_.Count("SetExpectedPowerLevel 23"), 1u);  // the all-up half of F
  EXPECT_DOUBLE_EQ(out.ELowestPower, -70);
  EXPECT_DOUBLE_EQ(out.FHighestPower, 34);
  EXPECT_EQ(out.ESummary, 0);
  EXPECT_EQ(out.FSummary, 0);
  EXPECT_DOUBLE_EQ(out.EHighestPower, 24);
  EXPECT_DOUBLE_EQ(out.FLowestPower, -60);
}

TEST_F(PowerDynamicsTest, PartsOfASweepMergeOnTheirOverlapWithTheirStaticOffset) {
  SetUpTester("AGE5515");
  // 60 dB: pieces of 48 slots, three for a sweep. The third E piece reads
  // 0.5 dB high; the F sweep reaches its top in two pieces.
  Set("slot-power", "24:-1;-18:-1;-59.5:-1;-54:1;-5:1");
  In in = Input("NO");
  in.LowerThreshold = -70;
  const std::string file = (root_.Path() / "opd.txt").string();
  in.FileName = file.c_str();
  Out out{};
  ASSERT_EQ(Measure(in, out), 0) << ErrorText();
  EXPECT_EQ(calls_.Count("StartMeasurement 64"), 5u);
  EXPECT_EQ(calls_.Count("uddutSetPIAConfTPCSequence"), 2u);
  EXPECT_EQ(Only({"SetSlotPower", "SetExpected", "SetTrigger", "GetMeasuredSlotPower2"}),
            (std::vector<std::string>{
                // Later E pieces start 62 dB below the top at most, F pieces end at the top.
                "SetSlotPowerMeasurementConditions 52", "SetExpectedPowerLevel 25", "SetTrigger 33 2 5 -1.79769e+308",
                "GetMeasuredSlotPower2 52", "SetExpectedPowerLevel -14", "SetTrigger 33 2 -34 -1.79769e+308",
                "GetMeasuredSlotPower2 52", "SetExpectedPowerLevel -14", "SetTrigger 33 2 -34 -1.79769e+308",
                "GetMeasuredSlotPower2 52", "SetSlotPowerMeasurementConditions 56", "SetExpectedPowerLevel -14",
                "SetTrigger 33 2 -34 -1.79769e+308", "GetMeasuredSlotPower2 56", "SetExpectedPowerLevel 25",
                "SetTrigger 33 2 5 -1.79769e+308", "GetMeasuredSlotPower2 56"}));
  EXPECT_EQ(out.ESummary, 0);
  EXPECT_EQ(out.FSummary, 0);
  EXPECT_EQ(out.ERetries + out.FRetries, 0);
  EXPECT_DOUBLE_EQ(out.EHighestPower, 21);
  EXPECT_DOUBLE_EQ(out.ELowestPower, -72.5);  // -73 read, less the last offset of -0.5 dB
  EXPECT_DOUBLE_EQ(out.FLowestPower, -50);
  EXPECT_DOUBLE_EQ(out.Statistics[0], 1);
  EXPECT_DOUBLE_EQ(out.Statistics[1], 1);

  std::ifstream read(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(read, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines[0], "Output Power Dynamics measured in Non-Synchronized mode");
  EXPECT_EQ(lines[2], "E Sweep");
  EXPECT_EQ(lines[4].substr(0, 20), "\tPpos\tPow\t1Diff\t2Dif");
  EXPECT_EQ(lines[5].substr(0, 26), "\t85\t21.00\t1.00\t2.00\t3.00\t4");
  EXPECT_TRUE(Logged(lines, "  ***RAW DATA***"));
  EXPECT_TRUE(Logged(lines, "Last Static offset:\t-0.50"));
  EXPECT_TRUE(Logged(lines, "Index\tE-sweep\t\tF-Sweep"));
  EXPECT_EQ(lines.back(), "94\t-73.00\t\t44.00");
  EXPECT_TRUE(Logged(lines, "0\t21.00\t\t-50.00"));
}

TEST_F(PowerDynamicsTest, ADifferenceThatJumpsIsLeftOutOfTheStaticOffset) {
  SetUpTester("AGE5515", "YES");
  // The second E piece reads 0.5 dB high, and one slot of its overlap 0.5 dB
  // higher still: the two differences beside that slot are left out.
  std::string second;
  for (int k = 0; k < 52; ++k) second += std::to_string(-17.5 - k + (k == 6 ? 0.5 : 0)) + ",";
  Set("slot-power", "24:-1;" + second + ";-60:-1;-54:1;-5:1");
  In in = Input("NO");
  in.LowerThreshold = -70;
  Out out{};
  ASSERT_EQ(Measure(in, out), 0) << ErrorText();
  const auto lines = TakeLines();
  EXPECT_TRUE(Logged(lines, "The number of values used to calculate the static error is: 2"));
  EXPECT_TRUE(Logged(lines, "Target start index:48  Source Start index:6  Static Offset:-0.500"));
  EXPECT_EQ(out.ESummary, 0);
  EXPECT_DOUBLE_EQ(out.ELowestPower, -73);  // the pieces joined without a step
}

TEST_F(PowerDynamicsTest, ASweepUnder20DecibelsIsRetriedThreeTimesAPartAndEachKindCountsOnce) {
  SetUpTester("AGE5515");
  Set("slot-power", "24:-0.415");  // every piece: 19.92 dB over 48 slots, steps of 0.415 dB
  In in = Input("NO");
  Out out{};
  ASSERT_EQ(Measure(in, out), 0) << ErrorText();
  const auto lines = TakeLines();
  EXPECT_EQ(out.ESummary, 101);  // range and step, once each over three pieces
  EXPECT_EQ(out.FSummary, 11);   // falling where it should rise, and the step
  EXPECT_EQ(out.ERetries, 9);
  EXPECT_EQ(out.FRetries, 9);
  EXPECT_TRUE(Logged(lines, "Retry first part of the E sweep. RETRY Nr: 1  ..."));
  EXPECT_TRUE(Logged(lines, "Retry part 2 of the F sweep. RETRY Nr: 3  ..."));
  EXPECT_TRUE(Logged(lines, "No more tries to get a good sweep. Continue anyway..."));
  EXPECT_TRUE(Logged(lines, "No more tries to get a good sweep.  Continue anyway..."));
  EXPECT_EQ(calls_.Count("StartMeasurement 64"), 24u);
}

TEST_F(PowerDynamicsTest, PartsThatLeaveNoRoomToMergeFailAsTooLittleOverlap) {
  SetUpTester("AGE5515");
  Set("slot-power", "-10");  // flat: every merge lands at the end of the table
  Out out{};
  EXPECT_EQ(Measure(Input("NO"), out), 2060);
  EXPECT_EQ(ErrorText(), "Unable to calculate static error, overlap between sweeps is too small\n"
                         "nsOPD::COutputPowerDynamics::CalculateStaticError");
}

TEST_F(PowerDynamicsTest, FailuresOfTheInstrumentsArePassedOn) {
  SetUpTester("AGE5515");
  for (const char* setting : {"result-GetMeasuredInnerLoopPower2", "result-StartMeasurement"}) {
    SCOPED_TRACE(setting);
    Set(setting, "17");
    Out out{};
    EXPECT_EQ(Measure(Input("YES"), out), 17);
    Set(setting, "0");
  }
  Set("phone-result-uddutSetPIAConfTPCSequence", "9");
  Out out{};
  EXPECT_EQ(Measure(Input("NO"), out), 9);
}

}  // namespace
