// threegverify's slot modulation accuracy over the test-tree tester driver:
// the sweep plans, the commands of each sweep, the joined table's analysis,
// integrity stops and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "threegverify.h"

namespace {

using namespace threegtest;

using In = threegverify::SlotModulationAccuracyIndata;
using Out = threegverify::SlotModulationAccuracyOutdata;

// The fixture loads the slot modulation library once through the shared base. Each test feeds the
// driver canned readings with Set, runs the measurement by its exported name, then checks the
// outdata, the recorded instrument commands and the log.
class SlotModulationTest : public threegtest::VerifyCopyTest {
 protected:
  SlotModulationTest() : VerifyCopyTest("threegverify_slot.so") {}
  // The indata comes by value so that a test can pass a braced list and the call still gets an
  // address. The list is positional: the lowest power comes second, the highest third, then the
  // downlink level, the pattern, the sweep direction and the number of additional slots.
  int Measure(In in, Out& out) { return Call("utmSlotModulationAccuracy", &in, &out); }
  // The tests hand over a zeroed Out, so finding these extremes shows that the call wrote them
  // itself, even when it then refused the input.
  static void ExpectPresets(const Out& out) {
    EXPECT_EQ(out.MeanEvm, DBL_MAX);
    EXPECT_EQ(out.MaxEvm, DBL_MAX);
    EXPECT_EQ(out.MeanPhaseDiscontinuity, DBL_MAX);
    EXPECT_EQ(out.MaxPhaseDiscontinuity, DBL_MAX);
    EXPECT_EQ(out.HighEndPowerError, -DBL_MAX);
    EXPECT_EQ(out.LowEndPowerError, -DBL_MAX);
    EXPECT_EQ(out.MaxPowerStep, DBL_MAX);
    EXPECT_EQ(out.Monotone, -INT_MAX);
  }

};

// From 24 down to -50 dBm is 75 slots of 1 dB. Neighbouring sweeps share 3 slots, which count
// twice in the total: 75 + 4 * 3 = 87 for five sweeps, 75 + 5 * 3 = 90 for six and 75 + 3 = 78 for
// two. Dividing by the sweeps and rounding up gives the slots per sweep, for example 87 / 5 =
// 17.4, so 18.
TEST_F(SlotModulationTest, TheSweepPlanFollowsTheTestersDynamicRange) {
  struct Case {
    const char* type;
    double highest, lowest;
    int sweeps, total, perSweep;
  } cases[] = {
      {"AGE5515", 24, -50, 5, 87, 18},
      {"CMU200", 24, -50, 6, 90, 15},  // 18 slots a sweep is beyond its 15
      {"MT8820", 24, -50, 2, 78, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUpTester(c.type);
    Out out{};
    // The case lists the highest power first but the indata takes the lowest first, hence the
    // swapped order here.
    ASSERT_EQ(Measure({0, c.lowest, c.highest, -60, "PN9", "DOWN", 0}, out), 0) << ErrorText();
    const auto lines = TakeLines();
    EXPECT_EQ(lines.front(), "Entering WCDMA Test utmSlotModulationAccuracy method.");
    EXPECT_TRUE(Logged(lines, "NumberOfSweepsNeeded: " + std::to_string(c.sweeps)));
    EXPECT_TRUE(Logged(lines, "TotalNumberOfSlotsToMeasure: " + std::to_string(c.total)));
    EXPECT_TRUE(Logged(lines, "NumberOfSlotsPerSweep: " + std::to_string(c.perSweep)));
    // The count must match exactly in each pass, so commands of the previous tester may not linger
    // in the recorder.
    EXPECT_EQ(calls_.Count("StartMeasurement 2048"), static_cast<size_t>(c.sweeps));
    EXPECT_EQ(calls_.Count("WaitForMeasurementComplete 2048"), static_cast<size_t>(c.sweeps));
    CleanUp();
  }
}

// The lower-case pattern and direction also show that both are accepted in any case the tests use:
// "down", "DOWN", "UP" and "Up" all work.
TEST_F(SlotModulationTest, ADownSweepStepsFromFullPowerAndTheSweepsJoinOnTheirOverlap) {
  SetUpTester("AGE5515");
  // Each sweep starts at its commanded level and falls 1 dB a slot.
  Set("slot-power", "24:-1;9:-1;-6:-1;-21:-1;-36:-1");
  Out out{};
  ASSERT_EQ(Measure({0, -50, 24, -60, "pn9", "down", 0}, out), 0) << ErrorText();
  // The first sweep steps down from full power and sends no uplink level. Phase discontinuity lies
  // between two adjacent slots, so 18 slots give 17 values.
  std::vector<std::string> expected = {"SetDownlinkPowerLevel -60", "SetDataPattern 112",
                                       "SetTransmissionPowerControl 121 1 1", "SetExpectedPowerLevel 24",
                                       "SetSlotModulationMeasurementConditions 18 134",
                                       "GetMeasuredPhaseDiscontinuity2 17", "GetMeasuredSlotVectorError2 18",
                                       "GetMeasuredSlotPower2 18"};
  // Later sweeps start 15 dB apart, 18 slots less the 3 shared ones, and each first brings the
  // phone to its start level. Four full sweeps use 72 of the 87 slots, which leaves 15 for the
  // last: -36 down to -50 dBm.
  for (const char* level : {"9", "-6", "-21", "-36"}) {
    const std::string slots = std::string(level) == "-36" ? "15" : "18";  // the last sweep ends at the total
    for (const std::string& line : {std::string("SetTransmissionPowerControl 122 1 1"),
                                    std::string("SetUplinkPowerLevel ") + level,
                                    std::string("SetExpectedPowerLevel ") + level,
                                    "SetSlotModulationMeasurementConditions " + slots + " 134",
                                    "GetMeasuredPhaseDiscontinuity2 " + std::to_string(std::stoi(slots) - 1),
                                    "GetMeasuredSlotVectorError2 " + slots, "GetMeasuredSlotPower2 " + slots})
      expected.push_back(line);
  }
  EXPECT_EQ(Only({"Set", "GetMeasured"}), expected);
  EXPECT_EQ(out.IntegritySummary, 0);
  EXPECT_EQ(out.Monotone, 0);
  EXPECT_DOUBLE_EQ(out.HighEndPowerError, 0);
  EXPECT_DOUBLE_EQ(out.LowEndPowerError, 0);  // the slot at -50 dBm
  EXPECT_DOUBLE_EQ(out.MaxPowerStep, 1);
  // Only the slot powers are set here, so the error vector and phase figures are the driver's
  // constant readings; mean and maximum therefore agree.
  EXPECT_DOUBLE_EQ(out.MeanEvm, 2.5);
  EXPECT_DOUBLE_EQ(out.MaxEvm, 2.5);
  EXPECT_DOUBLE_EQ(out.MeanPhaseDiscontinuity, 1.5);
  EXPECT_DOUBLE_EQ(out.MaxPhaseDiscontinuity, 1.5);
}

TEST_F(SlotModulationTest, UpSweepsStartBelowTheRangeAndTheAnalysedRangeLeavesAFlatTopOut) {
  // An MT88xx steps up in one sweep from the bottom of power control; its
  // top ten slots rise by 0.1 dB only.
  std::string flatTop;
  // This gives 35 values from -25 to 9 dBm and then ten from 10.0 to 10.9. The case table below
  // keeps a pointer into the string, so it must be complete before the table is built and must
  // outlive it.
  for (int p = -25; p <= 9; ++p) flatTop += std::to_string(p) + ",";
  for (int k = 0; k < 10; ++k) flatTop += std::to_string(10 + k / 10.0) + ",";
  struct Case {
    const char* type;
    const char* powers;
    std::vector<std::string> commands;
    double highEnd, lowEnd, step;
  } cases[] = {
      {"MT8820", flatTop.c_str(),
       {"SetTransmissionPowerControl 120 1 1", "SetExpectedPowerLevel 10",
        "SetSlotModulationMeasurementConditions 95 135"},
       0, -1, 1},
      {"AGE5515", "-22:1;-7:1",
       {"SetTransmissionPowerControl 122 1 1", "SetUplinkPowerLevel -22", "SetExpectedPowerLevel -22",
        "SetSlotModulationMeasurementConditions 18 135", "SetTransmissionPowerControl 122 1 1",
        "SetUplinkPowerLevel -7", "SetExpectedPowerLevel -7", "SetSlotModulationMeasurementConditions 18 135"},
       0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUpTester(c.type);
    Set("slot-power", c.powers);
    Set("slot-phase", "1,2,3,4,5,-6,2");
    Out out{};
    ASSERT_EQ(Measure({0, -20, 10, -60, "PN9", "Up", 0}, out), 0) << ErrorText();
    // The prefixes leave out the downlink level and data pattern, which don't depend on the
    // direction. The AGE5515 starts 2 dB below the range, at -22 dBm, and its second sweep 15 dB
    // higher, ending at 10 dBm after 18 slots.
    EXPECT_EQ(Only({"SetTransmission", "SetUplink", "SetExpected", "SetSlotModulation"}), c.commands);
    EXPECT_EQ(out.Monotone, 0);
    // The high-end error stays 0 although the MT8820 table climbs on to 10.9 dBm.
    EXPECT_DOUBLE_EQ(out.HighEndPowerError, c.highEnd);
    EXPECT_DOUBLE_EQ(out.LowEndPowerError, c.lowEnd);  // the slot just below the range
    EXPECT_DOUBLE_EQ(out.MaxPowerStep, c.step);
    EXPECT_DOUBLE_EQ(out.MaxPhaseDiscontinuity, -6);  // the largest magnitude keeps its sign
    EXPECT_EQ(out.IntegritySummary, 0);
    CleanUp();
  }
}

TEST_F(SlotModulationTest, AStepAgainstTheSweepDirectionIsNotMonotone) {
  SetUpTester("AGE5515");
  // The fifth slot falls from -19 to -19.5 dBm, which breaks the rise; the next one climbs 1.5 dB
  // to -18, the largest step. In the three shared slots the first sweep reads 1 dB below the
  // second (-8 against -7), and joining them must not produce a larger step.
  Set("slot-power", "-22,-21,-20,-19,-19.5,-18,-17,-16,-15,-14,-13,-12,-11,-10,-9,-8,-7,-6;-7:1");
  Out out{};
  ASSERT_EQ(Measure({0, -20, 10, -60, "PN9", "UP", 0}, out), 0) << ErrorText();
  EXPECT_EQ(out.Monotone, -1);
  EXPECT_DOUBLE_EQ(out.MaxPowerStep, 1.5);
}

// The summary packs sweep * 100 + reading * 10 + code, with phase as 1, error vector as 2 and
// power as 3. Code 3 on the power of the second sweep gives 233. The single MT8820 sweep counts as
// sweep 0, so code 4 on its error vector gives 24.
TEST_F(SlotModulationTest, AnIntegrityCodeStopsTheMeasurementWithItsSweepAndReading) {
  struct Case {
    const char* type;
    const char* setting;
    const char* codes;
    int summary;
    size_t sweeps;
    const char* reading;
    const char* name;
  } cases[] = {
      {"AGE5515", "slot-power-integrity", "0,3", 233, 2, "Power measurement", "imUNDER_RANGE_ERROR"},
      {"AGE5515", "slot-phase-integrity", "7", 117, 1, "Phase Discontinuity measurement", "Unknown"},
      {"MT8820", "slot-evm-integrity", "4", 24, 1, "EVM measurement", "imUNABLE_TO_INTERPRET_SIGNAL_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetUpTester(c.type);
    Set(c.setting, c.codes);
    Out out{};
    // The MT8820 runs upwards over the narrower range because it refuses an up sweep from -50 to
    // 24 dBm.
    const bool up = std::string(c.type) == "MT8820";
    ASSERT_EQ(Measure({0, up ? -20.0 : -50.0, up ? 10.0 : 24.0, -60, "PN9", up ? "UP" : "DOWN", 0}, out), 0)
        << ErrorText();
    EXPECT_EQ(out.IntegritySummary, c.summary);
    EXPECT_EQ(calls_.Count("StartMeasurement 2048"), c.sweeps);
    const auto lines = TakeLines();
    EXPECT_TRUE(Logged(lines, std::string("Integrity error reported for: ") + c.reading));
    EXPECT_TRUE(Logged(lines, std::string("Integrity code: ") + c.name));
    // Integer division takes the sweep number back out of the summary: 233 gives 2, 24 gives 0.
    const int sweep = c.summary / 100, sweeps = up ? 1 : 5;
    EXPECT_TRUE(Logged(lines, "The slot modulation measurement failed. The reported integrity indicator from the "
                              "radio tester is not equal to zero in sweep number: " +
                                  std::to_string(sweep) + " / " + std::to_string(sweeps)));
    // No statistics: the presets stay and fail their limits.
    EXPECT_EQ(out.MeanEvm, DBL_MAX);
    EXPECT_EQ(out.MaxPowerStep, DBL_MAX);
    EXPECT_EQ(out.Monotone, -INT_MAX);
    // Phase is read before the error vector, so a phase code left set would end the MT8820 case
    // with the wrong summary.
    Set(c.setting, "0");
    CleanUp();
  }
}

// The commands sent show how far each call got: a bad direction stops it before any command, a bad
// pattern after the downlink level, and a failed sweep plan after level and pattern. In the last
// case the highest power lies 10 dB below the lowest, so no slots remain.
TEST_F(SlotModulationTest, RefusalsAndTheirCodes) {
  struct Case {
    const char* type;
    In in;
    int code;
    std::string text;
    std::vector<std::string> sent;
  } cases[] = {
      {"AGE5515", {0, -50, 24, -60, "PN9", "SIDEWAYS", 0}, 2050,
       "Indata variable Indata->szUpOrDownSweep not correctly set. \nutmSlotModulationAccuracy", {}},
      {"AGE5515", {0, -50, 24, -60, "PN9", nullptr, 0}, 2050,
       "Indata variable Indata->szUpOrDownSweep not correctly set. \nutmSlotModulationAccuracy", {}},
      {"AGE5515", {0, -50, 24, -60, "PN7", "DOWN", 0}, 2060,
       "Invalid inparameter value set in szDtchPattern.\nCSlotModulationAccuracy::PhysicalLayerInstrumentSettings",
       {"SetDownlinkPowerLevel -60"}},
      {"E6601A", {0, -50, 24, -60, "PN9", "DOWN", 0}, 2060,
       "The instrument is not supported.\nCSlotModulationAccuracy::CalculateNumberOfSweeps",
       {"SetDownlinkPowerLevel -60", "SetDataPattern 112"}},
      {"MT8820", {0, -50, 24, -60, "PN9", "UP", 0}, 2050,
       "The dynamic range in the instrument (AN88XX) is not sufficient for this measurement. Adjust indata "
       "parameters or use another radio tester model to proceed.\nutmSlotModulationAccuracy",
       {"SetDownlinkPowerLevel -60", "SetDataPattern 112"}},
      {"AGE5515", {0, -1000, 24, -60, "PN9", "DOWN", 0}, 2060,
       "The number of sweeps needed to perform this measurement is too large. Adjust indata parameters."
       "\nCSlotModulationAccuracy::CalculateNumberOfSweeps",
       {"SetDownlinkPowerLevel -60", "SetDataPattern 112"}},
      {"AGE5515", {0, -50, -60, -60, "PN9", "DOWN", 0}, 2050,
       "The power range and the number of additional slots give no slots to measure."
       "\nCSlotModulationAccuracy::CalculateNumberOfSweeps",
       {"SetDownlinkPowerLevel -60", "SetDataPattern 112"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUpTester(c.type);
    Out out{};
    EXPECT_EQ(Measure(c.in, out), c.code);
    EXPECT_EQ(ErrorText(), c.text);
    EXPECT_EQ(calls_.Lines(), c.sent);
    ExpectPresets(out);
    CleanUp();
  }
  // The tester client is checked before anything else.
  calls_.Clear();
  // The last CleanUp has left no tester client, which is the state this call needs.
  Out out{};
  EXPECT_EQ(Measure({0, -50, 24, -60, "PN9", "DOWN", 0}, out), 2060);
  EXPECT_EQ(ErrorText(), "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester "
                         "executed without errors.\nutmSlotModulationAccuracy");
  EXPECT_TRUE(calls_.Lines().empty());
  // Null indata gives 2050 and not the 2060 of the absent tester, so it is refused ahead of that
  // check.
  EXPECT_EQ(Call("utmSlotModulationAccuracy", nullptr, &out), 2050);
}

// The first table row pairs the driver's constant phase and error vector readings with the first
// power set. The statistics begin at -21 dBm, one slot below the lowest power of -20, which is
// also why the up sweeps report a low-end error of -1.
TEST_F(SlotModulationTest, VerboseLinesShowTheJoinedTable) {
  SetUpTester("AGE5515", "YES");
  Set("slot-power", "-22:1;-7:1");
  Out out{};
  ASSERT_EQ(Measure({0, -20, 10, -60, "PN9", "UP", 2}, out), 0) << ErrorText();
  const auto lines = TakeLines();
  for (const char* line : {"Total input power: -60.00", "DtchPattern: PN9", "LowestTransmitPower: -20.00",
                           "HighestTransmitPower: 10.00", "UpOrDownSweep: UP",
                           "Number of additional slots in measurement: 2",
                           "Phase discont.(deg)\tEVM(pct)\t\tOutput Power(dBm)", " 1.50\t\t\t2.50\t\t\t-22.00",
                           "Observe that statistical data reported relates only to the power levels between -21.00 "
                           "dBm and maximum output power."})
    EXPECT_TRUE(Logged(lines, line)) << line;
}

}  // namespace
