// The step runners on one worker: the modules are the scripted stand-ins of
// fakes/scripted_modules.h, the supply and the tester are simulated
// instruments on the GPIB stand-in (their write logs show what the station
// sent), the model is a plain model file, and every wait runs on a virtual
// clock.
#include "stationcore/step_runners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "fakes/scripted_modules.h"
#include "position_equipment.h"
#include "stationcore/band_values.h"
#include "stationcore/instruments.h"
#include "stationcore/station.h"
#include "stationcore/text.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_supply.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

using fakes::Answer;
using fakes::Fail;
using fakes::Record;
using fakes::ScriptedModules;
using testkit::GpibModel;
using testkit::GpibSim;
using Texts = std::vector<std::string>;

// Both addresses lie on board 0: Instruments() sets that board, and the GpibSim objects are
// created with 0 as their first argument. A test that puts a simulated device at another address
// has to pass the same number to Instruments(), or the position looks for it in the wrong place.
constexpr int kSupplyAddress = 5, kTesterAddress = 14;
constexpr const char* kItp = "common.utmSendReceiveItpCommand";
constexpr const char* kRaw = "common.utmReceiveDutRaw";

using testing::BenchEquipment;

// The base model. Items 0 to 8 serve the steps without a band, 30 to 41 DCS1800 and 264 to 267
// WCDMA band 5. Several tests search this text for an exact passage and replace a fixed number of
// characters, for instance the 19 of "Entry_5_Value=10.23", so a change in spelling or order here
// has to be carried into those replacements. Most expected numbers below are entries of this text.
const char* const kModel =
    "[COMMON]\n"
    "START_CURRENT=30\n"
    "GPS_LSL=-140\nGPS_USL=-120\n"
    "STEPWRITE=1\nGETHEADINFO=1\n"
    "[TEST_ITEM_0]\nEntry_1_Value=7\nEntry_2_Value=1\nEntry_3_Value=200\n"
    "Entry_4_Value=3.4\nEntry_5_Value=4.2\nEntry_6_Value=3.8\n"
    "[TEST_ITEM_1]\nEntry_1_Value_LL=-5\nEntry_1_Value_UL=5\nEntry_3_Value_LL=-5\nEntry_3_Value_UL=5\n"
    "Entry_4_Value=0\nEntry_5_Value=10.23\n"
    "[TEST_ITEM_2]\nEntry_0_Value=3\nEntry_1_Value=1950,2140,1750\nEntry_2_Value=-1.5,-1.7,-1.4\n"
    "Entry_2_Value_1P=-2.5,-2.7,-2.4\n"
    "[TEST_ITEM_4]\nEntry_0_Value=25000\n"
    "[TEST_ITEM_6]\nEntry_0_Value=3.9\nEntry_1_Value=1.2\nEntry_2_Value=0.5\n"
    "[TEST_ITEM_7]\nEntry_2_Value_LL=490\nEntry_2_Value_UL=510\n"
    "[TEST_ITEM_8]\nEntry_0_Value=2\nEntry_1_Value=890,1710\nEntry_2_Value=-0.5,-0.9\n"
    "Entry_2_Value_1P=-1.5,-1.9\nEntry_3_Value=935,1805\nEntry_4_Value=-0.6,-1.0\n"
    "Entry_4_Value_1P=-1.6,-2.0\n"
    // DCS1800 (band 1): TX channels, RSSI, rough check.
    "[TEST_ITEM_30]\nEntry_0_Value=512,698,885\n"
    "[TEST_ITEM_38]\nEntry_1_Value=698\nEntry_2_Value=50\nEntry_3_Value=-60.5\nEntry_5_Value=-80\nEntry_6_Value=-100\n"
    "[TEST_ITEM_39]\nEntry_0_Value_LL=40\nEntry_0_Value_UL=60\nEntry_1_Value_LL=80\nEntry_1_Value_UL=90\n"
    "Entry_2_Value_LL=100\nEntry_2_Value_UL=110\n"
    "[TEST_ITEM_40]\nEntry_0_Value=700\nEntry_1_Value=0\nEntry_2_Value=10\nEntry_3_Value=30\n"
    "[TEST_ITEM_41]\nEntry_3_Value_LL=28\nEntry_3_Value_UL=32\n"
    // WCDMA band 5 (band index 3): maximum power and I/O check.
    "[TEST_ITEM_264]\nEntry_0_Value=2\nEntry_1_Value=4132,4233\nEntry_2_Value=7\nEntry_3_Value=23.5\nEntry_4_Value=3\n"
    "[TEST_ITEM_265]\nEntry_0_Value_LL=22\nEntry_0_Value_UL=25\nEntry_1_Value_LL=0\nEntry_1_Value_UL=0\n"
    "Entry_2_Value_LL=0\nEntry_2_Value_UL=9\n"
    "[TEST_ITEM_266]\nEntry_0_Value=20\nEntry_1_Value=4182\nEntry_2_Value=4407\nEntry_3_Value=300\n"
    "Entry_4_Value=40\nEntry_5_Value=2\nEntry_6_Value=5\nEntry_7_Value=1\nEntry_8_Value=-60\nEntry_9_Value=10.5\n"
    "[TEST_ITEM_267]\nEntry_0_Value_LL=9\nEntry_0_Value_UL=12\nEntry_1_Value_LL=100\nEntry_1_Value_UL=200\n"
    "Entry_2_Value_LL=300\nEntry_2_Value_UL=400\nEntry_3_Value_LL=0\nEntry_3_Value_UL=0\n"
    "Entry_4_Value_LL=0\nEntry_4_Value_UL=3\n"
    "[TEST_SEQUENCE]\n0=LOOP_START\n1=UTM_COMMON_START_DUT_CTS_ON\n2=LOOP_END\n";

// Runs steps by calling the runner table directly on the test's thread, not by posting them to a
// running worker. A step has therefore ended when Run() returns, and its messages, module calls
// and instrument writes can be read at once without waiting.
class RunnerTest : public ::testing::Test {
 protected:
  // Brings up everything a step reads from the state before the first plan exists. The pointers
  // put into the state lead to members of this fixture, so they stay valid for the whole test. The
  // model is loaded last and may be replaced later with another UseModel().
  RunnerTest() {
    // The steps wait on this clock from the test's own thread, where nobody else could move it on,
    // so it has to advance by itself.
    clock.SetAutoAdvance(true);
    // The fields are year, month, day, weekday and then the time: Tuesday 5 March 2024, 12:00:00.
    // The calibration date test depends on this day, as it expects "20240305" in the command.
    clock.SetTimeOfDay({2024, 3, 5, 2, 12, 0, 0, 0});
    ScriptedModules::Get().Reset();
    // The name has to match the file that UseModel() writes, ABC_X_V12.edl, and the name it passes
    // to the reader.
    state.options.modelName = "ABC_X_V12";
    state.options.hwVersion = "MP 1.000";
    state.equipment = &equipment;
    state.checks = &checks;
    UseModel(kModel);
  }
  // The plan goes first, while the state, window and instruments it was connected to are still
  // whole. Only then are the devices closed. Tests that close their devices themselves pass
  // through here with them closed already.
  ~RunnerTest() override {
    plan_.reset();
    equipment.instruments.CloseDevices();
  }

  // Writes the text as a real model file and reads it back with the station's reader, so a test
  // covers the parsing as well as the step. It may be called again in mid-test. Each call rebuilds
  // state.model from the file, so a flag set by hand, such as powerSupplyQex, must be set after
  // this call or it is lost.
  void UseModel(const std::string& text) {
    testing::WriteFile(root.DriveC("Program Files/Win32/ABC_X_V12.edl"), text);
    ModelReadOptions options;
    options.modelName = "ABC_X_V12";
    options.lineMode = true;
    // Stops before the state is pointed at the new values when the file cannot be read, and shows
    // the reader's own error text.
    ASSERT_EQ(ReadModelFile(options, model), kModelRead) << model.Error();
    state.modelFile = &model;
    state.model = EngineModelFrom(model);
  }

  // Opens and identifies the position's instruments (no supply with
  // kNoSupplyAddress, no tester with kNoTesterAddress).
  void Instruments(int supplyAddress, int testerAddress) {
    // The simulated devices must stand on the bus before this runs, because the instruments are
    // opened and asked for their identity here. That exchange also lands in the devices' write
    // logs, which is why the tests that compare writes clear the logs after this call.
    PositionInstruments& i = equipment.instruments;
    i.board = 0;
    i.supplyAddress = supplyAddress;
    i.testerAddress = testerAddress;
    ASSERT_TRUE(i.OpenAndClear());
    ASSERT_EQ(i.IdentifyInstruments({}), kEquipReady);
  }

  CTestPlan& Plan() {
    if (!plan_) {
      // Position 0, which the modules know as phone 1: the input records checked below carry DutNo
      // 1, and the fail file is named FailData_0.txt.
      plan_ = std::make_unique<CTestPlan>(state, 0);
      plan_->BindToStation(window);
      ScriptedModules::Bind(plan_->Entries());
      runners.Register(state.runners);
    }
    return *plan_;
  }
  // Plan() is an argument of the call, so the plan exists and the runners are registered before
  // the table looks the step up. Band -1 stands for a step without a band. The two zeros suit
  // GMSK; tests that need 8PSK call state.runners.Run themselves with 1 in the first of them.
  int Run(StepId id, int band = -1) { return state.runners.Run(id, Plan(), band, 0, 0); }

  ScriptedModules& modules() { return ScriptedModules::Get(); }
  // Covers all that the window has recorded since messages was last cleared, so a loop over cases
  // has to clear it before each step.
  Texts ErrorRows() const { return window.Texts(msg::kErrorLine); }
  // The result lines that went to the window, without their seconds.
  Texts Lines() const { return testing::ResultLines(window); }
  Texts LogRows() const { return window.Texts(msg::kLogLine); }

  // The order of these members matters. The station refers to the state and the checks, and the
  // runners refer to the station, so each is declared after what it uses and is destroyed before
  // it.
  testing::TempStationRoot root;
  testkit::ScopedVirtualClock clock;
  testkit::ScriptedPrompts prompts;
  testing::RecordingWindow window;
  BenchEquipment equipment;
  StationSideChecks checks;
  StationState state;
  ModelFile model;
  // The tests here never start this station. It only gives the runners the hand-over view and the
  // other station data they ask for.
  Station station{state, checks};
  StepRunners runners{station};

 private:
  // Stays empty until Plan() is called, so a test can change the state before the worker is built
  // from it.
  std::unique_ptr<CTestPlan> plan_;
};

// Compares whole rows, not parts of them. A text that differs by one space counts as absent.
bool Has(const Texts& texts, std::string_view text) {
  for (const std::string& t : texts) {
    if (t == text) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The pattern

TEST_F(RunnerTest, ThermistorCheckShowsThePattern) {
  // The lines must match exactly, while errors lists only rows that have to be among those shown.
  // A case with an empty errors list therefore does not claim that the window stayed without error
  // rows.
  struct Case {
    const char* what;
    std::vector<fakes::Reply> answers;
    bool unbound;
    int result;
    Texts lines;
    Texts errors;
  };
  // The first case shows the calculation: the step asks twice, gets 500 and 503, and reports
  // 501.00, their mean cut to a whole number. The limits 490 and 510 are entry 2 of item 7. The
  // second answer is a whole line with a prefix and OK, so the value has to be found in both
  // forms. In every failing case no result line is written.
  const Case cases[] = {
      {"payload and whole line", {Answer("500"), Answer("\r\nTEMP: 503, OK\r\n")}, false, kStepPassed,
       {"NONE)Thermister Check,501.00,490.00,510.00,P,"}, {}},
      {"missing entry point", {}, true, kStepFailed, {},
       {"Invalid function pointer - utmSendReceiveItpCommand"}},
      {"module failure", {Fail(kUtmNoCommunication)}, false, kStepFailed, {}, {}},
      {"empty answer", {Answer("")}, false, kStepFailed, {}, {}},
      {"answer without a value", {Answer("TEMP: --, OK")}, false, kStepFailed, {},
       {"Thermistor answer without its value: TEMP: --, OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.messages.clear();
    modules().Reset();
    modules().Script(kItp, c.answers);
    // One plan serves all cases, so the entry has to be set in both directions. If it were only
    // cleared, every case after the missing entry point would fail for that reason and test
    // nothing of its own.
    Plan().Entries().common.utmSendReceiveItpCommand = c.unbound ? nullptr : &fakes::SendReceiveItp;
    EXPECT_EQ(Run(step::UTM_BASEBAND_THERMISTOR_CHECK), c.result);
    EXPECT_EQ(Lines(), c.lines);
    for (const std::string& error : c.errors) EXPECT_TRUE(Has(ErrorRows(), error)) << error;
    if (!c.unbound) {
      EXPECT_EQ(modules().Texts(kItp).front(), "temp=0,0");  // no line end for the module
    }
  }
}

// The compared value is the PC's time minus the phone's, in seconds, with limits of -2 and 2.
TEST_F(RunnerTest, RtcReadComparesWithinTwelveHours) {
  struct Case {
    plat::LocalTime pc;
    const char* answer;
    const char* line;
  };
  // First case: 12:00:00 minus 12:00:03 is -3, below -2, so the line ends in F. Second: 12:00:00
  // minus 11:59:59 is 1 and passes, and the answer may carry a prefix, leading zeros and line
  // ends. Third: 0 minus 86399 seconds is more than half a day off, and adding the 86400 seconds
  // of a day gives 1.
  const Case cases[] = {
      {{2024, 3, 5, 2, 12, 0, 0, 0}, "2024,3,5,12,0,3", "NONE)RTC Verification(sec), -3.00, -2.00,  2.00,F"},
      {{2024, 3, 5, 2, 12, 0, 0, 0}, "\r\nRRTC: 2024,03,05,11,59,59, OK\r\n",
       "NONE)RTC Verification(sec),  1.00, -2.00,  2.00,P,"},
      // One second behind at midnight is 1, not -86399.
      {{2024, 3, 6, 3, 0, 0, 0, 0}, "2024,3,5,23,59,59", "NONE)RTC Verification(sec),  1.00, -2.00,  2.00,P,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    window.messages.clear();
    // The first case fails its comparison, and that verdict stays with the phone. Setting it back
    // keeps it from influencing the lines of the next case.
    Plan().Recorder().Phone().compareState = kCompareNone;
    clock.SetTimeOfDay(c.pc);
    modules().Script(kItp, {Answer(c.answer)});
    EXPECT_EQ(Run(step::UTM_COMMON_RTC_READ), kStepPassed);  // a failed comparison is the engine's
    EXPECT_EQ(Lines(), Texts{c.line});
  }
  // Three of the six numbers are not a time. Here the step itself fails, unlike a readable time
  // that is merely out of limits.
  modules().Script(kItp, {Answer("2024,3,5")});
  EXPECT_EQ(Run(step::UTM_COMMON_RTC_READ), kStepFailed);
}

// Writing sends the version of the options in quotes and passes when the phone's answer carries
// the same quoted text. Reading compares the phone's version with the options and reports the
// outcome as a number.
TEST_F(RunnerTest, HardwareVersionWriteAndRead) {
  modules().Script(kItp, {Answer("\"MP 1.000\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_WRITE), kStepPassed);
  EXPECT_EQ(modules().Texts(kItp), Texts{"HWVR=2,\"MP 1.000\""});
  EXPECT_EQ(Lines(), Texts{"NONE)HWVR=2 \"MP 1.000\",  0.00,  0.00,  0.00,P,"});

  window.messages.clear();
  // The phone reports MP 1.100 while the options hold MP 1.000. The mismatch appears as -1.00
  // against limits of 0 and 100 and the line ends in F, yet the step returns passed, because the
  // verdict lies in the comparison and not in the step's result.
  modules().Script(kItp, {Answer("HWVR: 1,\"MP 1.100\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_READ), kStepPassed);
  EXPECT_TRUE(Has(LogRows(), "//__Read:HWVR: 1\"MP 1.100\""));
  EXPECT_EQ(Lines(), Texts{"NONE)HW Vesion Check, -1.00,  0.00,100.00,F"});

  // A version that would break out of its quotes never reaches the phone.
  for (const char* bad : {"MP\"1", "MP 1\r\n", "MP\t1"}) {
    // A quote would end the quoted text early, a line end would end the command, and a tab is
    // refused like the other control characters. Both steps check the version first, reading as
    // well as writing.
    SCOPED_TRACE(bad);
    // The call list must start empty for each bad version, since the last check of the loop
    // demands that neither step called a module at all.
    modules().Reset();
    state.options.hwVersion = bad;
    EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_WRITE), kStepFailed);
    EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_READ), kStepFailed);
    EXPECT_TRUE(modules().Calls().empty());
  }
}

// The date sent is the virtual clock's day, 20240305. The step passes only when the answer
// contains that same day: the second answer names 20240304, the day before, and fails although the
// call itself succeeded.
TEST_F(RunnerTest, CalibrationDateIsLookedForWithoutItsLineEnd) {
  modules().Script(kItp, {Answer("\"20240305\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_CALDATE_WRITE), kStepPassed);
  EXPECT_EQ(modules().Texts(kItp), Texts{"CALD=2,\"20240305\""});
  modules().Script(kItp, {Answer("\"20240304\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_CALDATE_WRITE), kStepFailed);
}

// ---------------------------------------------------------------------------
// Power-on and battery calibration, against the simulated supply

TEST_F(RunnerTest, DutOnByTheSupplyKind) {
  // The writes are what the supply must receive for switching on, in order, once the
  // identification traffic has been cleared away.
  struct Case {
    const char* what;
    testkit::SimSupplyConfig config;
    bool supply;
    Texts writes;
  };
  // The two supplies take the same values in different commands: one APPL for voltage and current,
  // or VOLT and CURR joined in one line. The 3.9 V is entry 0 of item 6. The current of 3.0 is not
  // the model's 1.2, which goes to the module alone. Without a supply nothing is written, and the
  // step passes all the same.
  const Case cases[] = {
      {"E3632A", testkit::SimSupply::E3632A(), true, {"APPL 3.900, 3.0", "OUTP ON"}},
      {"66311B", testkit::SimSupply::Hp66311B(), true, {"VOLT 3.900;CURR 3.0", "OUTP ON"}},
      {"no supply (kind 7)", testkit::SimSupply::E3632A(), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared in the order in which they lean on each other: the bus model uses the supply and
    // the address uses the bus model. They are destroyed in reverse, so the address leaves the bus
    // first.
    testkit::SimSupply supply(c.config);
    testkit::SimSupplyGpibModel gpib(supply);
    GpibSim address(0, kSupplyAddress, GpibSim::kNoSecondary, &gpib);
    // Starts from blank instruments, because the supply kind found in the previous case would
    // otherwise still be there, which matters most for the case without a supply.
    equipment.instruments = PositionInstruments{};
    Instruments(c.supply ? kSupplyAddress : kNoSupplyAddress, kNoTesterAddress);
    // Opening and identifying have written to the supply already. Those commands are not part of
    // what this test compares.
    supply.ClearWrites();
    modules().Reset();
    // The module reports 2345 as the duration of the start. The step has to carry it into the
    // phone's record, which is checked below as startDurationMs.
    modules().Script("common.utmStartDutCtsOn", {Record(sharedsteps::StartDutOutdata{2345})});
    EXPECT_EQ(Run(step::UTM_COMMON_START_DUT_CTS_ON), kStepPassed);
    EXPECT_EQ(supply.Writes(), c.writes);
    // No case may ask the operator anything, not even the one without a supply.
    EXPECT_EQ(prompts.Count(), 0u);
    // Phone and channel are both 1 for position 0. Voltage, current limit and tripping delay are
    // entries 0, 1 and 2 of item 6: 3.9, 1.2 and 0.5.
    const auto in = modules().In<sharedsteps::StartDutIndata>("common.utmStartDutCtsOn");
    EXPECT_EQ(in.DutNo, 1);
    EXPECT_EQ(in.SerialChannel, 1);
    EXPECT_DOUBLE_EQ(in.Voltage, 3.9);
    EXPECT_DOUBLE_EQ(in.CurrentLimit, 1.2);
    EXPECT_DOUBLE_EQ(in.TrippingDelay, 0.5);
    EXPECT_EQ(Plan().Recorder().Phone().startDurationMs, 2345);
    // After the phone is on, exactly one command goes to it.
    EXPECT_EQ(modules().Texts(kItp), Texts{"VERS"});
    // Closes the devices while this case's simulated address still exists, as it is destroyed at
    // the end of the turn.
    equipment.instruments.CloseDevices();
  }
}

// Adds an identified E3632A supply without a tester. The identification's writes are still in the
// supply's log when a test begins, so the tests that compare writes clear it first.
class BatteryTest : public RunnerTest {
 protected:
  // The members below are complete when this body runs, so the supply already answers on the bus
  // when it is opened and identified.
  BatteryTest() { Instruments(kSupplyAddress, kNoTesterAddress); }
  testkit::SimSupply supply{testkit::SimSupply::E3632A()};
  testkit::SimSupplyGpibModel gpib{supply};
  GpibSim address{0, kSupplyAddress, GpibSim::kNoSecondary, &gpib};
};

// The ADC range of the model, 0 to 10.23 V in item 1, gives a step of 10 mV. The nominal values
// are voltage divided by step: 3.4 V gives 340 and 4.2 V gives 420. The phone's last answer holds
// two pairs of ADC value and millivolts. Its 342 lies 2 above the 340 for 3.401 V, its 418 lies 2
// below the 420 for 4.199 V, and both differences are within -5 and 5.
TEST_F(BatteryTest, StationCalibratesThroughThePhonesCommands) {
  supply.ClearWrites();
  // Step 0.01 V: 3.401 V is ADC 340, 4.199 V ADC 420.
  modules().Script(kItp, {Answer(""), Answer(""), Answer(""), Answer(""), Answer("LVBA: 342,3401,418,4199, OK")});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  // Range and current limit come before any voltage. Then follow the low and the high calibration
  // voltage and last the 3.8 V of entry 6, at which the phone is left.
  EXPECT_EQ(supply.Writes(),
            (Texts{"VOLT:RANG LOW", "CURR 1.000000", "APPL 3.400, 3.0", "APPL 4.200, 3.0", "APPL 3.800, 3.0"}));
  // Five commands for the five scripted answers, in step with the supply: start, one measurement
  // at 3400 mV, one at 4200 mV, then two closing commands, the last of which brings the results.
  // The 7 is entry 1 of item 0.
  EXPECT_EQ(modules().Texts(kItp), (Texts{"LVBA=0", "LVBA=5,3400,7", "LVBA=5,4200,7", "LVBA=1", "LVBA=3"}));
  EXPECT_TRUE(Has(LogRows(), "//__ADC volt L: 0.00 V / H: 10.23 V / 10.00 mV "));
  EXPECT_TRUE(Has(LogRows(), "//__Nominal ADC values L: 3.40 V / 340 ADC / H: 4.20 V / 420 ADC."));
  EXPECT_EQ(Lines(), (Texts{"NONE)Battery Cal - iLowMeasADC_diff,  2.00, -5.00,  5.00,P,",
                            "NONE)Battery Cal - iHighMeasADC_diff, -2.00, -5.00,  5.00,P,"}));
}

TEST_F(BatteryTest, APhoneThatRefusesTheFirstCommandGetsNoSupplyVoltage) {
  supply.ClearWrites();
  modules().Script(kItp, {Fail(kUtmNoCommunication)});  // "ERROR" to LVBA=0: the library fails the call
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepFailed);
  // The log ends before the first APPL. The two writes that did go out only prepare the range and
  // the current, so the order of the step keeps the calibration voltages away from a phone that is
  // not ready for them.
  EXPECT_EQ(supply.Writes(), (Texts{"VOLT:RANG LOW", "CURR 1.000000"}));
  // A refused command ends the sequence, so none of the other four is tried.
  EXPECT_EQ(modules().Texts(kItp), Texts{"LVBA=0"});
}

// With the supply flag set the step hands the whole calibration to the module and only judges the
// result. The measured pairs are 340 at 3.4 V and 426 at 4.2 V. Against the nominal 340 and 420
// the differences are 0, which passes, and 6, which is above 5 and fails. The step still returns
// passed.
TEST_F(BatteryTest, TheModuleCalibratesWithTheSupplyFlag) {
  // Set on the engine's model, not in the model file. A later UseModel() would rebuild the model
  // without it.
  state.model.powerSupplyQex = true;
  modules().Script("baseband.utmBatteryVoltageCalibration",
                   {Record(boardverify::BatteryVoltageCalibrationOutdata{3.4, 340, 4.2, 426})});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  // The current limit has a call of its own before the calibration, with 1.0 and a delay of 1000,
  // neither of which is the 1.2 or 0.5 of item 6.
  const auto limit = modules().In<sharedsteps::SetVbatCurrentLimitIndata>("common.utmSetVbatCurrentLimit");
  EXPECT_DOUBLE_EQ(limit.CurrentLimit, 1.0);
  EXPECT_DOUBLE_EQ(limit.TrippingDelay, 1000.0);
  // The settle time of 200, the ADC value of 7 and the voltages come from entries 1 and 3 to 6 of
  // item 0.
  const auto in = modules().In<boardverify::BatteryVoltageCalibrationIndata>("baseband.utmBatteryVoltageCalibration");
  EXPECT_EQ(in.DutNumber, 1);
  EXPECT_EQ(in.SettleTime, 200);
  EXPECT_EQ(in.AdcValue, 7);
  EXPECT_DOUBLE_EQ(in.FinalVoltage, 3.8);
  EXPECT_DOUBLE_EQ(in.LowVoltage, 3.4);
  EXPECT_DOUBLE_EQ(in.HighVoltage, 4.2);
  EXPECT_EQ(modules().Texts("baseband.utmBatteryVoltageCalibration"), Texts{"VBATSense"});
  EXPECT_EQ(Lines(), (Texts{"NONE)Battery Cal - iLowMeasADC_diff,  0.00, -5.00,  5.00,P,",
                            "NONE)Battery Cal - iHighMeasADC_diff,  6.00, -5.00,  5.00,F"}));

  // Unbound: fails after the current limit was set.
  modules().Reset();
  // The missing entry is noticed only when its turn comes. The current limit call has happened by
  // then, so it is the one name in the list.
  Plan().Entries().baseband.utmBatteryVoltageCalibration = nullptr;
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepFailed);
  EXPECT_EQ(modules().Names(), Texts{"common.utmSetVbatCurrentLimit"});
  EXPECT_TRUE(Has(ErrorRows(), "Invalid function pointer - utmBatteryVoltageCalibration"));
}

TEST_F(BatteryTest, AnAdcRangeWithoutStepFailsBothDifferences) {
  std::string text = kModel;
  // The search text includes the value because item 0 also has an Entry_5_Value, and that one
  // comes earlier in the file. The 19 characters replaced are exactly the length of the search
  // text. The ADC range becomes 0 to 0 V, so no step can be derived from it.
  text.replace(text.find("Entry_5_Value=10.23"), 19, "Entry_5_Value=0");
  UseModel(text);
  state.options.failToContinue = true;  // so that both lines are written
  modules().Script(kItp, {Answer(""), Answer(""), Answer(""), Answer(""), Answer("LVBA: 342,3401,418,4199, OK")});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  // With a step of zero the nominal values would need a division by zero. The step reports the
  // range instead and gives both differences a value far below the lower limit of -5, so neither
  // can pass by chance.
  EXPECT_TRUE(Has(ErrorRows(), "//__ADC range of the model is 0.000 V to 0.000 V: no ADC step"));
  EXPECT_EQ(Lines(), (Texts{"NONE)Battery Cal - iLowMeasADC_diff,-1000000000.00, -5.00,  5.00,F",
                            "NONE)Battery Cal - iHighMeasADC_diff,-1000000000.00, -5.00,  5.00,F"}));
}

// ---------------------------------------------------------------------------
// The phone command check

TEST_F(RunnerTest, PhoneCommandCheckReadsOnUntilItDecides) {
  state.SetModuleMessages(false);  // the error rows here are the check's own
  // Describes one exchange: the answers to the command, what the raw reads deliver afterwards, the
  // text looked for, and how many raw reads may happen before the check makes up its mind.
  struct Case {
    const char* what;
    std::vector<fakes::Reply> answers;
    std::vector<fakes::Reply> raw;
    const char* expected;
    int result;
    int rawReads;
    const char* error;  // nullptr: none
  };
  // The expected text wins as soon as it is found. Otherwise OK decides against the phone, and so
  // does the spelling Error, each with a row of its own. The capital form decides nothing, so the
  // check reads on and gives up without a row after two raw reads. An empty but successful payload
  // counts as OK, and an empty expected text accepts any answer that is not empty.
  const Case cases[] = {
      {"in the payload", {Answer("7,P")}, {}, "7,P", 1, 0, nullptr},
      {"in the second raw read", {Answer("AT+")}, {Answer(""), Answer("\r\n7,P\r\n")}, "7,P\r\n", 1, 2, nullptr},
      {"OK without the text", {Answer("7,F OK")}, {}, "7,P", 0, 0, "Phone Response Fail"},
      {"Error without OK reads no more", {Answer("Error")}, {Answer("7,P")}, "7,P", 0, 0, "Phone Response Error"},
      {"capitals read on", {Answer("ERROR")}, {Answer("")}, "7,P", 0, 2, nullptr},
      {"OK on an empty payload", {Answer("")}, {}, "OK", 1, 0, nullptr},
      {"any answer for no expected text", {Answer("R1A")}, {}, "", 1, 0, nullptr},
      {"nothing for no expected text", {Answer("")}, {}, "", 0, 0, nullptr},
      {"failed call", {Fail(kUtmNoCommunication)}, {}, "OK", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.messages.clear();
    // Besides the script, this clears the recorded calls. The number of raw reads is counted per
    // case, so calls left from the case before would spoil it.
    modules().Reset();
    modules().Script(kItp, c.answers);
    modules().Script(kRaw, c.raw);
    EXPECT_EQ(checks.PhoneCommandCheck(Plan(), "AT+GETTESTNV=7\r\n", c.expected), c.result);
    EXPECT_EQ(modules().Calls(kRaw).size(), static_cast<size_t>(c.rawReads));
    EXPECT_EQ(ErrorRows(), c.error ? Texts{c.error} : Texts{});
    // The command was passed with its line end and reaches the module without it.
    EXPECT_EQ(modules().Texts(kItp), Texts{"AT+GETTESTNV=7"});
  }
}

// ---------------------------------------------------------------------------
// The station's own steps

TEST_F(RunnerTest, StepWriteWaitsForTheWakingPhoneAndWritesThePassFlag) {
  testkit::SimSupply supply(testkit::SimSupply::E3632A());
  testkit::SimSupplyGpibModel gpib(supply);
  GpibSim address(0, kSupplyAddress, GpibSim::kNoSecondary, &gpib);
  Instruments(kSupplyAddress, kNoTesterAddress);
  // A phone that never draws more than the start current.
  supply.SetReply("MEAS:CURR?", "0.010");
  EXPECT_EQ(Run(step::TEST_STEP_WRITE), kStepFailed);
  EXPECT_EQ(Lines(), Texts{"NONE)Phone_Wake_Up, -1.00,  0.00,  1.00,F"});
  // A phone that is not awake is not sent the flag, so the step cannot leave a pass mark in a
  // phone that failed to start.
  EXPECT_TRUE(modules().Calls(kItp).empty());

  // Awake: the flag is written and read back.
  window.messages.clear();
  // The wake-up line has just failed, and that verdict is still in the phone's state. It has to go
  // before the second run, which continues with the same plan.
  Plan().Recorder().Phone().compareState = kCompareNone;
  // 0.250 A is 250 mA, well above the 30 of the model, so the phone counts as awake.
  supply.SetReply("MEAS:CURR?", "0.250");
  modules().Script(kItp, {Answer("7,P")});
  EXPECT_EQ(Run(step::TEST_STEP_WRITE), kStepPassed);
  // The flag is written first and then asked for again. Each half has a result line, so a flag
  // that was accepted but not kept can be told from one that was refused.
  EXPECT_EQ(modules().Texts(kItp), (Texts{"AT+SETTESTNV=7,\"P\"", "AT+GETTESTNV=7"}));
  EXPECT_EQ(Lines(), (Texts{"NONE)CAL_STEP_WRITE_OK,  1.00,  0.00,  2.00,P,",
                            "NONE)CAL_STEP_WRITE_CHECK_OK,  1.00,  0.00,  2.00,P,"}));

  // A phone that failed earlier (fail to continue) gets no pass flag.
  modules().Reset();
  window.messages.clear();
  // Marks the run as failed before the step begins. The step then returns passed, because leaving
  // out the flag is the intended outcome, and says so in an error row. Neither the write nor the
  // read-back command is sent.
  Plan().Recorder().Phone().runResult = kRunFail;
  EXPECT_EQ(Run(step::TEST_STEP_WRITE), kStepPassed);
  EXPECT_TRUE(modules().Calls(kItp).empty());
  EXPECT_TRUE(Has(ErrorRows(), "//_CAL_STEP_WRITE skipped: the phone has failed"));
}

// The tester acts as signal generator for the phone's GPS receiver. The step sets it up before it
// talks to the phone, so a tester that cannot be set up ends the step with the phone untouched.
TEST_F(RunnerTest, GpsTestSetsTheGeneratorOnlyOnATesterItKnows) {
  state.options.gpsWithCalEquipment = true;
  // Tester kind 4, and a CMU 200 whose WCDMA loss table has three points
  // (the sixth loss sets its input and output loss): nothing is sent.
  for (GpibModel kind : {GpibModel::RsCmw, GpibModel::RsCmu200}) {
    // Both kinds end in the same way but for different reasons, so the trace names the tester by
    // its identity.
    SCOPED_TRACE(std::string(testkit::IdentityOf(kind)));
    window.messages.clear();
    GpibSim tester(0, kTesterAddress);
    testkit::ApplyModel(tester, kind);
    equipment.instruments = PositionInstruments{};
    Instruments(kNoSupplyAddress, kTesterAddress);
    // Only what the step itself sends counts. The identification has already written to the
    // tester.
    tester.ClearLog();
    EXPECT_EQ(Run(step::UTM_COMMON_GPSTEST), kStepFailed);
    EXPECT_EQ(ErrorRows(), Texts{"//_EquipMent_Setting_Error_>>"});
    // Together with the empty write log below, this shows that the step gave up before it changed
    // anything on either side.
    EXPECT_TRUE(modules().Calls().empty());
    EXPECT_TRUE(tester.Writes().empty());
    equipment.instruments.CloseDevices();
  }
  {
    SCOPED_TRACE("8960");
    window.messages.clear();
    GpibSim tester(0, kTesterAddress);
    testkit::ApplyModel(tester, GpibModel::Agilent8960FastSwitch);
    equipment.instruments = PositionInstruments{};
    Instruments(kNoSupplyAddress, kTesterAddress);
    tester.ClearLog();
    WorkerSettings settings;
    // The level comes from the worker's settings, not from the model, and is found again in the
    // CALL:POW command as -130.0.
    settings.gpsCellPower = -130.0;
    Plan().SetSettings(settings);
    // One answer for each of the three phone commands. The reading is in the second one: -128 is
    // taken from the text after the 1 and lies between GPS_LSL=-140 and GPS_USL=-120, so the line
    // passes.
    modules().Script(kItp, {Answer(""), Answer("\r\n+GPSSTEST:1,-128\r\n"), Answer("")});
    EXPECT_EQ(Run(step::UTM_COMMON_GPSTEST), kStepPassed);
    EXPECT_EQ(tester.Writes(), (Texts{"CALL:OPER:MODE CW", "CALL:RFG:FREQ 1.57562 GHZ", "CALL:POW -130.0 DBM"}));
    EXPECT_EQ(modules().Texts(kItp), (Texts{"AT+GPSSTEST=0,1", "AT+GPSSTEST=1,0", "AT+GPSSTEST=0,0"}));
    EXPECT_EQ(Lines(), Texts{"NONE)AGPS Sensitivity,-128.00,-140.00,-120.00,P,"});
    // Collects the argument of every timeout call in order. The step raises the timeout to 60000
    // for the measurement and sets 3000 afterwards. Without the second call the long value would
    // stay in force for the steps that follow.
    std::vector<int> timeouts;
    for (size_t n = 0; n < modules().Calls("common.utmSetTimeout").size(); ++n) {
      timeouts.push_back(modules().In<sharedsteps::SetTimeoutIndata>("common.utmSetTimeout", n).Timeout);
    }
    EXPECT_EQ(timeouts, (std::vector<int>{60000, 3000}));
    equipment.instruments.CloseDevices();
  }
}

TEST_F(RunnerTest, HeadInformation) {
  struct Case {
    const char* what;
    std::string third;
    int result;
  };
  // Exactly 14 digits are accepted. One digit more or a letter in the last place gives -1.
  const Case cases[] = {
      {"14 digits", "35123456789012", 1},
      {"15 digits", "351234567890123", -1},
      {"a letter", "3512345678901A", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modules().Script(kItp, {Answer("H\nI\nSGH-Q705\n3\n4\n5\n6\nGH97-11871A\n" + c.third + "\nEND")});
    EXPECT_EQ(checks.HeadInformation(Plan()), c.result);
    EXPECT_EQ(Plan().Recorder().Phone().header.model, "SGH-Q705");
    EXPECT_EQ(Plan().Recorder().Phone().header.partNumber, "GH97-11871A");
  }
  modules().Script(kItp, {Answer("H\nI\nSGH-Q705\n")});
  EXPECT_EQ(checks.HeadInformation(Plan()), -1);  // too few line feeds
  modules().Script(kItp, {Answer("\n\n" + std::string(200, 'M') + "\n3\n4\n5\n6\nP\n35123456789012")});
  EXPECT_EQ(checks.HeadInformation(Plan()), 1);
  EXPECT_EQ(Plan().Recorder().Phone().header.model, std::string(kHeadFieldWidth, 'M'));  // cut to its width
  modules().Script(kItp, {Answer("+CME ERROR")});
  EXPECT_EQ(checks.HeadInformation(Plan()), -1);
  // A refusal by the phone leaves a mark in the model field, so that the header does not keep the
  // name read just before.
  EXPECT_EQ(Plan().Recorder().Phone().header.model, kHeadInfoRefused);
}

// The check needs the folder 1PCell to be there. It returns 1 after writing the short name of the
// last failed step and -2 when the folder is missing.
TEST_F(RunnerTest, FailFileHoldsTheShortNameOfTheFailedStep) {
  std::filesystem::create_directories(root.DriveC("1PCell"));
  Plan().Recorder().Phone().lastFailedStep = step::UTM_GSMEDGE_TUNE_XOCALIBRATION;
  EXPECT_EQ(checks.FailRecord(Plan()), 1);
  EXPECT_EQ(testing::ReadFile(root.DriveC("1PCell/FailData_0.txt")), "2G_CAL_XO");
  std::filesystem::remove_all(root.DriveC("1PCell"));
  EXPECT_EQ(checks.FailRecord(Plan()), -2);
}

// ---------------------------------------------------------------------------
// Loss tables and radio steps

TEST_F(RunnerTest, SetLossSendsTheTableOfEveryChoice) {
  // The choice of table depends on the tester kind, the cell mode, the separating box with its
  // port, and the hand-over marks of the station. The expected writes are the full list, or four
  // of them when the list is long: the first two and the last two. The count covers the ones in
  // between.
  struct Case {
    const char* what;
    GpibModel model;
    CellMode cell;
    bool separating, twoPort;
    int marker;
    bool secondCell;
    Texts writes;  // the first ones, and the last
    size_t count;
  };
  // The gains for a line without separating box, one for each of the five frequencies below. The
  // second port of a separating box uses them too.
  const std::string plainGain = "SYSTEM:CORRECTION:SGAIN -1.5,-1.5,-2.1,-2.1,-2.5";
  const std::string freq5 = "SYSTEM:CORRECTION:SFREQUENCY 800 MHZ,900 MHZ,1800 MHZ,1900 MHZ,2100 MHZ";
  // An 8960 takes three writes: the frequencies, the gains and the switch-on. A CMU 200 takes one
  // line per point between an enable and a sort command, so 20 points make 22 writes and 13 make
  // 15. The sign differs as well: a gain of -3.32 for the 8960 is a loss of 3.32 for the CMU 200.
  // Where no table applies nothing is sent, and the step still passes.
  const Case cases[] = {
      {"8960", GpibModel::Agilent8960FastSwitch, CellMode::Auto, false, false, 0, false,
       {freq5, plainGain, "SYST:CORR:STAT ON"}, 3},
      {"8960 separating", GpibModel::Agilent8960FastSwitch, CellMode::Auto, true, false, 0, false,
       {freq5, "SYSTEM:CORRECTION:SGAIN -2.2,-2.2,-3.3,-3.3,-3.8", "SYST:CORR:STAT ON"}, 3},
      {"8960 separating on the second port", GpibModel::Agilent8960FastSwitch, CellMode::Auto, true, true, 0, false,
       {freq5, plainGain, "SYST:CORR:STAT ON"}, 3},
      {"8960 1P cell, marker -1", GpibModel::Agilent8960FastSwitch, CellMode::OnePCell, false, false, -1, false,
       {"SYSTEM:CORRECTION:SFREQUENCY 810 MHZ,900 MHZ,960 MHZ,1700 MHZ,1740 MHZ,1755 MHZ,1800 MHZ,1850 MHZ,1900 "
        "MHZ,1950 MHZ,2000 MHZ,2100 MHZ,2200 MHZ",
        "SYSTEM:CORRECTION:SGAIN -3.7,-3.9,-4.0,-5.3,-5.4,-5.3,-5.5,-5.5,-5.5,-5.6,-5.7,-5.8,-6.0",
        "SYST:CORR:STAT ON"},
       3},
      {"8960 1P cell, marker 1", GpibModel::Agilent8960FastSwitch, CellMode::OnePCell, false, false, 1, false,
       {"SYSTEM:CORRECTION:SFREQUENCY 825 MHZ,835 MHZ,845 MHZ,885 MHZ,900 MHZ,910 MHZ,1715 MHZ,1735 MHZ,1745 "
        "MHZ,1765 MHZ,1800 MHZ,1855 MHZ,1885 MHZ,1905 MHZ,1940 MHZ,2000 MHZ,2105 MHZ,2140 MHZ,2160 MHZ,2200 MHZ",
        "SYSTEM:CORRECTION:SGAIN -3.32,-3.78,-3.87,-3.83,-3.63,-3.92,-4.82,-5.64,-5.72,-5.19,-5.65,-5.84,-5.35,"
        "-5.90,-6.10,-6.02,-6.33,-6.33,-6.46,-6.45",
        "SYST:CORR:STAT ON"},
       3},
      {"8960 1P cell, no hand-over", GpibModel::Agilent8960FastSwitch, CellMode::OnePCell, false, false, 0, false,
       {}, 0},
      {"8960 second cell", GpibModel::Agilent8960FastSwitch, CellMode::Auto, false, false, 0, true, {}, 0},
      {"CMU 200 1P cell, marker 1", GpibModel::RsCmu200, CellMode::OnePCell, false, false, 1, false,
       {"CONF:USER:CORR:LOSS:TABL:ENAB ON", "CONF:USER:CORR:LOSS:TABL:LINE1 825MHZ,0,3.32,0,0",
        "CONF:USER:CORR:LOSS:TABL:LINE20 2200MHZ,0,6.45,0,0", "SORT:USER:CORR:LOSS:TABL"},
       22},
      {"CMU 200 1P cell, marker -1", GpibModel::RsCmu200, CellMode::OnePCell, false, false, -1, false,
       {"CONF:USER:CORR:LOSS:TABL:ENAB ON", "CONF:USER:CORR:LOSS:TABL:LINE1 810MHZ,0,3.7,0,0",
        "CONF:USER:CORR:LOSS:TABL:LINE13 2200MHZ,0,6.0,0,0", "SORT:USER:CORR:LOSS:TABL"},
       15},
      {"kind 4", GpibModel::RsCmw, CellMode::Auto, false, false, 0, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a new station, because hand-over flag and second-cell mark are kept in the
    // station and would carry over into the cases that expect neither.
    Station line(state, checks);
    StepRunners lineRunners(line);
    lineRunners.Register(state.runners);
    // Marker 0 means that no hand-over has taken place, so the flag is not touched at all.
    if (c.marker != 0) line.HandoverView().SetFirstHandoverFlag(c.marker);
    if (c.secondCell) line.HandoverView().SetSecondCell();
    state.options.cellMode = c.cell;
    state.options.separating = c.separating;
    state.options.separating2Port = c.twoPort;
    GpibSim tester(0, kTesterAddress);
    testkit::ApplyModel(tester, c.model);
    equipment.instruments = PositionInstruments{};
    Instruments(kNoSupplyAddress, kTesterAddress);
    tester.ClearLog();
    EXPECT_EQ(Run(step::UTM_SET_RF_ATTENUATION), kStepPassed);
    const Texts writes = tester.Writes();
    EXPECT_EQ(writes.size(), c.count);
    // Four expected writes mark a long list of which only the ends are compared. With 22 writes,
    // index 0 is the enable command, 1 the first line, 20 the last line and 21 the sort command.
    // The full lists have three writes or none, so the two kinds cannot be confused.
    if (c.writes.size() == 4) {
      // The indices below reach up to count - 1. The test stops here if fewer writes were made,
      // instead of reading past the end.
      ASSERT_EQ(writes.size(), c.count);
      EXPECT_EQ((Texts{writes[0], writes[1], writes[c.count - 2], writes[c.count - 1]}), c.writes);
    } else {
      EXPECT_EQ(writes, c.writes);
    }
    equipment.instruments.CloseDevices();
    // Puts the fixture's own runners back into the table before this case's station and runners go
    // out of scope at the end of the turn.
    runners.Register(state.runners);
  }
}

// Unlike a tester without a table, a refused command is a failure of the step. It leaves a single
// error row, which names the command that was refused, here the frequency list that comes first.
TEST_F(RunnerTest, SetLossFailsWhenTheTesterRefusesACommand) {
  GpibSim tester(0, kTesterAddress);
  testkit::ApplyModel(tester, GpibModel::Agilent8960FastSwitch);
  Instruments(kNoSupplyAddress, kTesterAddress);
  tester.Fail(GpibSim::Op::Write, 2);
  EXPECT_EQ(Run(step::UTM_SET_RF_ATTENUATION), kStepFailed);
  ASSERT_EQ(ErrorRows().size(), 1u);
  EXPECT_NE(ErrorRows()[0].find("SYSTEM:CORRECTION:SFREQUENCY"), std::string::npos);
}

// The loss tables of items 2 and 8 go to the WCDMA and the GSM module. The model holds MHz, and
// the GSM module is given Hz.
TEST_F(RunnerTest, CableLossTablesReachTheModules) {
  // GSM/EDGE: downlink, then uplink, in Hz.
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION), kStepPassed);
  EXPECT_EQ(modules().Texts("gsmTest.utmGSMMobileTesterCableCalibration"), (Texts{"Down", "Up"}));
  // Without an index the first recorded call is returned, which is the downlink one. Its second
  // point is 1805 MHz with a loss of -1.0, entries 3 and 4 of item 8, and not the 1710 MHz of the
  // uplink.
  auto down = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>(
      modules().In<twogverify::GSMMobileTesterCableCalibrationIndata>("gsmTest.utmGSMMobileTesterCableCalibration"));
  EXPECT_EQ(down->nPoints, 2);
  EXPECT_DOUBLE_EQ(down->dFrequency[1], 1805e6);
  EXPECT_DOUBLE_EQ(down->dLoss[1], -1.0);
  // The display is switched off, with 0 as its new state, as the first call of this step.
  EXPECT_EQ(modules().In<twogverify::ToggleGsmMobileTesterDisplayIndata>("gsmTest.utmToggleGsmMobileTesterDisplay")
                .iNewState,
            0);

  // WCDMA in 1P cell: the 1P losses with the normal frequencies.
  state.options.cellMode = CellMode::OnePCell;
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION), kStepPassed);
  auto wcdma = std::make_unique<threegverify::StationCableCompensationIndata>(
      modules().In<threegverify::StationCableCompensationIndata>("wcdmaTest.utmStationCableCompensation"));
  EXPECT_EQ(wcdma->count, 3);
  EXPECT_DOUBLE_EQ(wcdma->frequencyMHz[2], 1750.0);
  EXPECT_DOUBLE_EQ(wcdma->lossDb[2], -2.4);

  // Count 0: both still called, with empty tables; with the supply flag the
  // current limit follows.
  std::string text = kModel;
  // Both search texts include the item's header, since Entry_0_Value occurs in many items. Header,
  // line feed and entry make up the 29 characters that are replaced. The lists themselves stay in
  // the model, so the test shows that the count alone decides how much is passed on.
  text.replace(text.find("[TEST_ITEM_2]\nEntry_0_Value=3"), 29, "[TEST_ITEM_2]\nEntry_0_Value=0");
  text.replace(text.find("[TEST_ITEM_8]\nEntry_0_Value=2"), 29, "[TEST_ITEM_8]\nEntry_0_Value=0");
  UseModel(text);
  // Has to follow UseModel(), which has just rebuilt the engine's model.
  state.model.powerSupplyQex = true;
  modules().Reset();
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION), kStepPassed);
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION), kStepPassed);
  // The order of both steps: display, cable tables, then the current limit. The GSM step passes
  // its table twice, once for each direction, even when both are empty.
  EXPECT_EQ(modules().Names(),
            (Texts{"gsmTest.utmToggleGsmMobileTesterDisplay", "gsmTest.utmGSMMobileTesterCableCalibration",
                   "gsmTest.utmGSMMobileTesterCableCalibration", "common.utmSetVbatCurrentLimit",
                   "wcdmaTest.utmToggle3gppMobileTesterDisplay", "wcdmaTest.utmStationCableCompensation",
                   "common.utmSetVbatCurrentLimit"}));
  EXPECT_EQ(modules().In<threegverify::StationCableCompensationIndata>("wcdmaTest.utmStationCableCompensation").count,
            0);
  EXPECT_DOUBLE_EQ(modules().In<sharedsteps::SetVbatCurrentLimitIndata>("common.utmSetVbatCurrentLimit").CurrentLimit,
                   1.2);
}

// The first part shows that the band index and the band number differ: index 3 is WCDMA band 5 in
// the module's record and in the log row. Without a band the step fails.
TEST_F(RunnerTest, BandResetAndFirmwareSteps) {
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_SETSYSTEM, 3), kStepPassed);
  EXPECT_EQ(modules().In<threegverify::SetSystemIndata>("wcdmaTest.utmSetSystem").Band, 5);
  EXPECT_TRUE(Has(LogRows(), "//__SetBAND : WCDMA BAND 5 - OK "));
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_SETSYSTEM, -1), kStepFailed);

  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RESETRADIO), kStepPassed);
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RESETRADIO_0), kStepPassed);
  // Both steps call the same entry and differ only in the mode. The index picks the first or the
  // second call. The cast turns the unsigned constant into the int that the record holds.
  EXPECT_EQ(modules().In<twogtrim::ResetRadioIndata>("gsmTune.utmResetRadio", 0).Mode, static_cast<int>(0x80000001u));
  EXPECT_EQ(modules().In<twogtrim::ResetRadioIndata>("gsmTune.utmResetRadio", 1).Mode, 0);

  struct Case {
    const char* used;
    const char* line;
  };
  // The recommended version is A.09 in both cases. The same version in use gives 0.00 and passes,
  // a different one gives -1.00 and fails, although A.10 is the higher number: only equality
  // counts. The name of the line carries the recommended version, not the one in use.
  for (const Case& c : {Case{"A.09", "NONE)RecommandFirmware : A.09,  0.00,  0.00,  0.00,P,"},
                        Case{"A.10", "NONE)RecommandFirmware : A.09, -1.00,  0.00,  0.00,F"}}) {
    SCOPED_TRACE(c.used);
    window.messages.clear();
    Plan().Recorder().Phone().compareState = kCompareNone;
    auto out = std::make_unique<threegverify::FirmwareCheckOutdata>();
    out->iFirmwareCheck = 1;
    // Writes no more than the field holds, with its end mark.
    std::snprintf(out->UsedFirmware, sizeof out->UsedFirmware, "%s", c.used);
    // Five bytes: the four characters and the terminating zero.
    std::memcpy(out->RecommendedFirmware, "A.09", 5);
    modules().Script("wcdmaTest.utmFirmwareCheck", {Record(*out)});
    EXPECT_EQ(Run(step::UTM_WCDMA_TEST_FIRMWARECHECK), kStepPassed);
    EXPECT_EQ(Lines(), Texts{c.line});
  }
}

TEST_F(RunnerTest, GsmBandValuesFeedRssiAndRoughChecks) {
  // The channel list of item 30 has to arrive under band index 1, otherwise all band values below
  // would be taken from the wrong block.
  EXPECT_EQ(state.model.gsmTxChannels[1], (std::array<int, 3>{512, 698, 885}));
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 0, 0};  // as the band step leaves it
  modules().Script("gsmTune.utmRSSICalibrationAndAGC", {Record(twogtrim::RSSICalibrationAndAGCOutdata{55, 85, 120})});
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC, 1), kStepPassed);
  // Channel 698, delay 50 and the levels -60.5, -80 and -100 are the entries 1, 2, 3, 5 and 6 of
  // item 38.
  const auto rssi = modules().In<twogtrim::RSSICalibrationAndAGCIndata>("gsmTune.utmRSSICalibrationAndAGC");
  EXPECT_EQ(rssi.Channel, 698);
  EXPECT_EQ(rssi.DelayTimeBeforeMeasure, 50);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCHigh, -60.5);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCMid, -80.0);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCLow, -100.0);
  EXPECT_EQ(modules().Texts("gsmTune.utmRSSICalibrationAndAGC"), Texts{"DCS|GMSK"});
  // Each reading has its own limit pair from item 39. The 120 is above 110, so the last line fails
  // while the step returns passed.
  EXPECT_EQ(Lines(), (Texts{"DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCHigh, 55.00, 40.00, 60.00,P,",
                            "DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCMid, 85.00, 80.00, 90.00,P,",
                            "DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCLow,120.00,100.00,110.00,F"}));

  window.messages.clear();
  Plan().Recorder().Phone().compareState = kCompareNone;
  EXPECT_EQ(Run(step::CABLECHECK_RX, 1), kStepPassed);
  // The value is the high reading, 55, but the limits are 50 and 200 and not the 40 and 60 by
  // which the RSSI step judged the same number.
  EXPECT_EQ(Lines(), Texts{"DCS1800)RF Cable check - RX, 55.00, 50.00,200.00,P,"});

  window.messages.clear();
  // One scripted record serves two steps. Both call the module with the same texts, and each
  // judges the 30.25 by its own limits: 28 and 32 from item 41 for the rough check, 5 and 99 for
  // the cable check.
  modules().Script("gsmTest.utmRoughOutputPowerCheck", {Record(twogverify::RoughOutputPowerCheckOutdata{30.25})});
  // The third value is the modulation. With 1 the module is told 8PSK, where the RSSI step above
  // with 0 was told GMSK. The direct calls below pass the same 1.
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 1, 0};
  EXPECT_EQ(state.runners.Run(step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK, Plan(), 1, 1, 0), kStepPassed);
  EXPECT_EQ(state.runners.Run(step::CABLECHECK_TX, Plan(), 1, 1, 0), kStepPassed);
  // Channel 700, level 0, 10 bursts and a delay of 30 are entries 0 to 3 of item 40.
  const auto rough = modules().In<twogverify::RoughOutputPowerCheckIndata>("gsmTest.utmRoughOutputPowerCheck");
  EXPECT_EQ(rough.DutNo, 1);
  EXPECT_EQ(rough.MsTxChannel, 700);
  EXPECT_EQ(rough.MsTxPowerLevel, 0);
  EXPECT_EQ(rough.NoOfBurstsForAvg, 10);
  EXPECT_EQ(rough.DelayTimeBeforeMeasure, 30);
  EXPECT_EQ(modules().Texts("gsmTest.utmRoughOutputPowerCheck"), (Texts{"DCS|8PSK", "DCS|8PSK"}));
  EXPECT_EQ(Lines(), (Texts{"DCS1800)2G_Rough_TxCheck-dFullOutputPower, 30.25, 28.00, 32.00,P,",
                            "DCS1800)RF Cable check - TX, 30.25,  5.00, 99.00,P,"}));
}

// First the entries of item 266 are followed into the module's record and its results into five
// lines, then the number of lines is tested with sensible and senseless counts from the module.
TEST_F(RunnerTest, WcdmaBandValuesFeedTheChecksAndMaximumPowerStaysInItsRoom) {
  Plan().Recorder().Phone().radio = {3, BandSystem::Wcdma, 0, 0};
  modules().Script("wcdmaTest.utmInputOutputPowerCheck",
                   {Record(threegverify::InputOutputPowerCheckOutdata{350, 150, 0, 10.75, 0, 1})});
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK, 3), kStepPassed);
  const auto io = modules().In<threegverify::InputOutputPowerCheckIndata>("wcdmaTest.utmInputOutputPowerCheck");
  // Compared as one list so that two swapped fields show at once. Apart from the last, the values
  // are entries 0 to 7 of item 266 in order. The 4 for the reference level tries has no entry
  // there.
  EXPECT_EQ((std::vector<int>{io.Delay, io.TxChannel, io.RxChannel, io.ApcValue, io.DpcValue, io.PaBias, io.DcdcRef,
                              io.RxReadingMode, io.MaxRefLevelAdjustments}),
            (std::vector<int>{20, 4182, 4407, 300, 40, 2, 5, 1, 4}));
  EXPECT_DOUBLE_EQ(io.RbssOutputLevel, -60.0);
  EXPECT_DOUBLE_EQ(io.RbssExpectedInputLevel, 10.5);
  EXPECT_EQ(modules().Texts("wcdmaTest.utmInputOutputPowerCheck"), Texts{"NO"});
  // The lines do not follow the order of the record's fields: the output power comes first
  // although it is the fourth value. Each line has its own pair of item 267, for example 350
  // between 300 and 400.
  EXPECT_EQ(Lines(), (Texts{"WCDMA5_850)InputOutputPowerCheck-dOutputPower, 10.75,  9.00, 12.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iAkAverage,150.00,100.00,200.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iPowerSense,350.00,300.00,400.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iIntegrityCode,  0.00,  0.00,  0.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iNumberOfRefLevelTries,  1.00,  0.00,  3.00,P,"}));

  // The module returns an index of the last valid word, so the number of pairs is one more: 0
  // gives 1 and 1 gives 2. With -1 there are none, and 100000 is held to the 256 words for which
  // the record has room.
  struct Case {
    int lastWord;
    size_t pairs;  // integrity and reference-level lines, each
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{-1, 0}, Case{100000, 256}}) {
    SCOPED_TRACE(c.lastWord);
    window.messages.clear();
    auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
    out->Power[0] = 23.25;
    out->Power[1] = 24.0;
    out->RefLevelAdjustments[0] = 2;
    out->LastWord = c.lastWord;
    modules().Reset();
    modules().Script("wcdmaTest.utmMaximumOutputPower", {Record(*out)});
    EXPECT_EQ(Run(step::UTM_WCDMA_TEST_MAXOUTPUTPOWER, 3), kStepPassed);
    // The request is the same for every count returned. It comes from item 264: two channels,
    // position 7, a level of 23.5 and 3 tries.
    auto in = std::make_unique<threegverify::MaximumOutputPowerIndata>(
        modules().In<threegverify::MaximumOutputPowerIndata>("wcdmaTest.utmMaximumOutputPower"));
    EXPECT_EQ(in->NumberOfChannels, 2);
    EXPECT_EQ(in->Channels[1], 4233);
    EXPECT_EQ(in->TxPowerPosition, 7);
    EXPECT_DOUBLE_EQ(in->ExpectedPowerLevel, 23.5);
    EXPECT_EQ(in->MaxRefLevelAdjustments, 3);
    EXPECT_EQ(modules().Texts("wcdmaTest.utmMaximumOutputPower"), Texts{"WCDMA"});
    const Texts lines = Lines();
    // Two power lines, one for each channel, come in every case. Each pair adds two more, so the
    // four cases give 4, 6, 2 and 514 lines. The test stops here on a wrong number, as the lines
    // are read by index below.
    ASSERT_EQ(lines.size(), 2 + 2 * c.pairs);
    EXPECT_EQ(lines[0], "WCDMA5_850)Maximum Output Power Ch 4132, 23.25, 22.00, 25.00,P,");
    EXPECT_EQ(lines[1], "WCDMA5_850)Maximum Output Power Ch 4233, 24.00, 22.00, 25.00,P,");
    if (c.pairs > 0) {
      EXPECT_EQ(lines[2], "WCDMA5_850)iIntegrity Code Ch 4132 /  0,  0.00,  0.00,  0.00,P,");
      // The second line of a pair shows the number of reference level adjustments, 2 in the first
      // word, against 0 and 9 from item 265.
      EXPECT_EQ(lines[3], "WCDMA5_850)No of Ref Level adjust Ch 4132 /  0,  2.00,  0.00,  9.00,P,");
    }
    Plan().Recorder().Phone().compareState = kCompareNone;
  }
}

// ---------------------------------------------------------------------------
// The tuning steps

// A limit item whose pair k is k - 1000 .. k + 1000, so that a line shows
// which pair judged it (and every value of these tests passes, so that no
// failure cuts the lines short).
std::string LimitItem(int number, int pairs) {
  // Pair 0 runs from -1000 to 1000 and pair 5 from -995 to 1005. The steps read as many pairs as
  // they have kinds of lines, so the number given has to cover the highest pair that a step uses.
  std::string text = Format("[TEST_ITEM_%d]\n", number);
  for (int k = 0; k < pairs; ++k) {
    text += Format("Entry_%d_Value_LL=%d\nEntry_%d_Value_UL=%d\n", k, k - 1000, k, k + 1000);
  }
  return text;
}

// A passing compared line as the window shows it, without its seconds.
std::string Line(const char* band, const std::string& name, double value, int pair) {
  // Rebuilds the limits from the pair number with the same 1000 as LimitItem(), so the two have to
  // change together. For pair 5 and the value 600 the line holds 600.00, -995.00 and 1005.00.
  return Format("%s)%s,%6.2f,%6.2f,%6.2f,P,", band, name.c_str(), value, pair - 1000.0, pair + 1000.0);
}

// An item with values is followed by the item with its limits: 32 and 33, 34 and 35, up to 274 and
// 275. Item 46 has no limits because its step writes no result line. Several lists hold more
// values than the step should pass on, for instance five targets for three temperatures and
// thirteen values where twelve fit, so that the cutting can be seen.
const std::string kTuning =
    // DCS1800 (band 1, items 30 to 49).
    "[TEST_ITEM_32]\nEntry_0_Value=698\nEntry_1_Value=5\nEntry_2_Value=3\nEntry_3_Value=10\nEntry_4_Value=8\n"
    "Entry_5_Value=20\nEntry_6_Value=10,30,50\nEntry_7_Value=0.1,0.2,0.3,0.4,0.5\nEntry_8_Value=25.5\n"
    "Entry_9_Value=0.05\nEntry_10_Value=255\nEntry_11_Value=1\nEntry_12_Value=127\nEntry_13_Value=512\n"
    "Entry_14_Value=0.8\nEntry_15_Value=-0.1\nEntry_16_Value=0.1\nEntry_17_Value=0.02\nEntry_18_Value=3\n" +
    LimitItem(33, 8) +
    "[TEST_ITEM_34]\nEntry_0_Value=700\nEntry_1_Value=6\nEntry_2_Value=2\nEntry_3_Value=9\nEntry_4_Value=4\n"
    "Entry_5_Value=15\nEntry_6_Value=24.5\nEntry_7_Value=100\nEntry_8_Value=150\n" +
    LimitItem(35, 3) +
    "[TEST_ITEM_36]\nEntry_0_Value=30.5\nEntry_1_Value=40\nEntry_2_Value=699\nEntry_3_Value=2\nEntry_4_Value=120\n"
    "Entry_5_Value=30\nEntry_6_Value=40\nEntry_7_Value=3\nEntry_8_Value=0\nEntry_9_Value=0.2\nEntry_10_Value=1.5\n"
    "Entry_11_Value=30,28,24,20,16,12\nEntry_12_Value=30,28\nEntry_13_Value=27\nEntry_14_Value=5,4,3\n"
    "Entry_15_Value=1,2,3,4,5,6,7,8,9,10,11,12,13\n" +
    LimitItem(37, 10) +
    "[TEST_ITEM_42]\nEntry_0_Value=698\nEntry_1_Value=9,8,7\nEntry_2_Value=6,5\nEntry_3_Value=1.25\n"
    "Entry_4_Value=1\nEntry_5_Value=15\nEntry_6_Value=2\nEntry_7_Value=14\nEntry_8_Value=1\nEntry_9_Value=0\n" +
    LimitItem(43, 3) +
    "[TEST_ITEM_44]\nEntry_0_Value=512,600,698,800,885\nEntry_1_Value=4,3\nEntry_2_Value=1.5\nEntry_3_Value=2\n"
    "Entry_4_Value=13\n" +
    LimitItem(45, 14) +
    "[TEST_ITEM_46]\nEntry_0_Value=10\nEntry_1_Value=60\nEntry_2_Value=3\nEntry_3_Value=4\nEntry_4_Value=8\n"
    "Entry_5_Value=-0.0001\nEntry_6_Value=20\nEntry_7_Value=5\n"
    "[TEST_ITEM_48]\nEntry_0_Value=0,10,20\nEntry_1_Value=128\nEntry_2_Value=0.004\nEntry_3_Value=1\n"
    "Entry_4_Value=0\nEntry_5_Value=1\n" +
    LimitItem(49, 4) +
    // WCDMA band 5 (band index 3, items 260 to 279).
    LimitItem(271, 2) +
    "[TEST_ITEM_272]\nEntry_0_Value=4407\nEntry_1_Value=31\nEntry_2_Value=881.4\nEntry_3_Value=1\nEntry_4_Value=4\n"
    "Entry_5_Value=-25,-50,-95,-30\nEntry_6_Value=0\nEntry_7_Value=-80\nEntry_8_Value=-40\nEntry_9_Value=10\n"
    "Entry_10_Value=7\n" +
    LimitItem(273, 9) + LimitItem(275, 16);

// The RSSI compensation of WCDMA band 5 with `count` channels.
std::string RssiItem(int count) {
  // Only the count varies. The lists keep their three channels and frequencies even for count 0,
  // so a step that went by the length of the lists would be caught.
  return Format("[TEST_ITEM_270]\nEntry_0_Value=1\nEntry_1_Value=%d\nEntry_2_Value=4357,4407,4458\n"
                "Entry_3_Value=871.4,881.4,891.6\nEntry_4_Value=50\nEntry_5_Value=2\nEntry_6_Value=-60\n"
                "Entry_7_Value=0.125\n",
                count);
}

// The TX calibration of WCDMA band 5: every entry k holds 1000 + k, but for
// the lists, their counts and the option words (double sweep, PA switch
// points, the two switch points).
std::string TxItem(int doubleSweep, int switchPoints, int first, int second) {
  // Numbering the values after their entries makes a mix-up visible: a field that should come from
  // entry 6 has to hold 1006.
  std::string text = "[TEST_ITEM_274]\n";
  for (int k = 0; k <= 50; ++k) {
    // Leaves out the entries that are written by hand below. Giving them here as well would put
    // the same key into the item twice.
    if (k == 9 || k == 10 || k == 33 || k == 34 || k == 44 || k >= 48) continue;
    text += Format("Entry_%d_Value=%d\n", k, 1000 + k);
  }
  return text + "Entry_9_Value=2\nEntry_10_Value=4132,4233\nEntry_33_Value=3,4,20\nEntry_34_Value=3\n" +
         Format("Entry_44_Value=%d\nEntry_48_Value=%d\nEntry_49_Value=%d\nEntry_50_Value=%d\n", doubleSweep,
                switchPoints, first, second);
}

// Replaces the model of the base fixture with a longer one before the test body runs. The base
// text comes first, so its items remain available to the tuning steps.
class TuningTest : public RunnerTest {
 protected:
  TuningTest() { UseTuningModel(3, TxItem(0, 0, 0, 0)); }

  void UseTuningModel(int rssiChannels, const std::string& tx) {
    // Builds the complete model again, since UseModel() replaces the whole file. Each part ends
    // with a line feed, so the next item header starts on its own line.
    UseModel(std::string(kModel) + kTuning + RssiItem(rssiChannels) + tx);
  }
};

// Two rules for all ten steps: a failing module gives a failed step without result or log lines,
// and a missing entry point gives one error row and no call at all.
TEST_F(TuningTest, EveryTuningStepShowsThePattern) {
  struct Case {
    StepId id;
    const char* exportName;
    bool wcdma;
    const char* missing;
  };
  // The last column is the name shown to the operator, which is not always the one in the key: the
  // VCO test is reported as utmVCOTestRnd but called utmVCOTestRnD.
  const Case cases[] = {
      {step::UTM_GSMEDGE_TUNE_XOCALIBRATION, "gsmTune.utmXOCalibration", false, "utmXOCalibration"},
      {step::UTM_GSMEDGE_TUNE_XOTESTRD, "gsmTune.utmXOTestRD", false, "utmXOTestRD"},
      {step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION, "gsmTune.utmVCOFullCalibration", false,
       "utmVCOFullCalibration"},
      {step::UTM_GSMEDGE_TUNE_VCOTESTRND, "gsmTune.utmVCOTestRnD", false, "utmVCOTestRnd"},
      {step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST, "gsmTune.utmSetupPowerCalAndPreDist", false,
       "utmSetupPowerCalAndPreDist"},
      {step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST, "gsmTune.utmPowerCalAndPreDist", false,
       "utmPowerCalAndPreDist"},
      {step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION, "gsmTune.utmAMOffsetCalibration", false,
       "utmAMOffsetCalibration"},
      {step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION, "wcdmaTune.utmRXRSSIFreqCompensation", true,
       "utmRXRSSIFreqCompensation"},
      {step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE, "wcdmaTune.utmRXAGCDynamicsAndRSSITable", true,
       "utmRXAGCDynamicsAndRSSITable"},
      {step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION, "wcdmaTune.utmTXOutputPowerCalibration", true,
       "utmTXOutputPowerCalibration"},
  };
  // Runs parallel to the cases: slot k belongs to case k. A step added to one list needs its
  // partner at the same place in the other, or the wrong entry is cleared.
  UtmFunction* slots[] = {&Plan().Entries().gsmTune.utmXOCalibration,
                          &Plan().Entries().gsmTune.utmXOTestRD,
                          &Plan().Entries().gsmTune.utmVCOFullCalibration,
                          &Plan().Entries().gsmTune.utmVCOTestRnD,
                          &Plan().Entries().gsmTune.utmSetupPowerCalAndPreDist,
                          &Plan().Entries().gsmTune.utmPowerCalAndPreDist,
                          &Plan().Entries().gsmTune.utmAMOffsetCalibration,
                          &Plan().Entries().wcdmaTune.utmRXRSSIFreqCompensation,
                          &Plan().Entries().wcdmaTune.utmRXAGCDynamicsAndRSSITable,
                          &Plan().Entries().wcdmaTune.utmTXOutputPowerCalibration};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.missing);
    const int band = c.wcdma ? 3 : 1;
    // The tuning steps take band and system from the phone's radio state as well as from the
    // arguments, so both have to name the same band: index 1 for GSM and 3 for WCDMA.
    Plan().Recorder().Phone().radio = {band, c.wcdma ? BandSystem::Wcdma : BandSystem::Gsm, 0, 0};
    EXPECT_TRUE(StepRunners::Serves(c.id));
    // A failing module: -10 and no result line.
    window.messages.clear();
    modules().Reset();
    modules().Script(c.exportName, {Fail(2060)});
    EXPECT_EQ(Run(c.id, band), kStepFailed);
    // The module was reached exactly once, so the step failed because of the module's result and
    // was not tried again.
    EXPECT_EQ(modules().Calls(c.exportName).size(), 1u);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(LogRows(), Texts{});
    // A missing entry point: its text and -10, nothing called.
    window.messages.clear();
    modules().Reset();
    // Keeps the bound entry so that it can be put back after the run. The plan is shared by all
    // ten turns.
    const UtmFunction bound = *slots[k];
    *slots[k] = nullptr;
    EXPECT_EQ(Run(c.id, band), kStepFailed);
    *slots[k] = bound;
    EXPECT_TRUE(modules().Calls().empty());
    EXPECT_EQ(ErrorRows(), Texts{std::string("Invalid function pointer - ") + c.missing});
  }
}

TEST_F(TuningTest, GsmTuningRecordsComeFromTheBandBlock) {
  // DCS1800 with 8PSK: the third value is the modulation, and the calls through run pass the same
  // 1. The texts that reach the VCO test below depend on it.
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 1, 0};
  const auto run = [&](StepId id) { return state.runners.Run(id, Plan(), 1, 1, 0); };

  // The eight results appear as eight lines in the record's order, each judged by the limit pair
  // of the same number, 0 to 7.
  modules().Script("gsmTune.utmXOCalibration",
                   {Record(twogtrim::XOCalibrationOutdata{0.25, 130, 500, 4, -0.05, 0.05, 0.01, 1})});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_XOCALIBRATION), kStepPassed);
  const auto xo = modules().In<twogtrim::XOCalibrationIndata>("gsmTune.utmXOCalibration");
  // All values except the last come from entries 0 to 5 and 10 to 13 of item 32. The number of
  // temperatures is entry 18 and also decides how much of the two lists below is used.
  EXPECT_EQ((std::vector<int>{xo.MsTxChannel, xo.iPowTx, xo.VgaGain, xo.AmOffset, xo.NumberofBurstsForAveraging,
                              xo.DelayTimeBeforeMeasure, xo.MaxXOCoarseTuneSetting, xo.MinXOCoarseTuneSetting,
                              xo.XOCoarseTInit, xo.XOFineTInit, xo.NumberOfTemperatures}),
            (std::vector<int>{698, 5, 3, 10, 8, 20, 255, 1, 127, 512, 3}));
  // Three temperatures fill three boundaries and leave the fourth at 0. They need four targets, so
  // of the five targets in the model the last one is not passed on.
  EXPECT_EQ((std::vector<int>(xo.TemperatureBoundaries, xo.TemperatureBoundaries + 4)),
            (std::vector<int>{10, 30, 50, 0}));
  // The targets between the boundaries: one more than the temperatures.
  EXPECT_EQ((std::vector<double>(xo.PpmTargets, xo.PpmTargets + 5)), (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0}));
  EXPECT_EQ((std::vector<double>{xo.ExpectedPowerLevel, xo.XOFineTTolerance, xo.Gradient, xo.TarFeXOFineTMin,
                                 xo.TarFeXOFineTMax, xo.TarFeXOFineT}),
            (std::vector<double>{25.5, 0.05, 0.8, -0.1, 0.1, 0.02}));
  EXPECT_EQ(Lines(), (Texts{Line("DCS1800", "GsmCXO_No_of_ppm_to_TComp", 0.25, 0),
                            Line("DCS1800", "GsmCXO_Calibrated_XOCoarseT", 130, 1),
                            Line("DCS1800", "GsmCXO_Calibrated_XOFineT", 500, 2),
                            Line("DCS1800", "GsmCXO_No_of_iteration step", 4, 3),
                            Line("DCS1800", "GsmCXO TarFreqerr XOFineT Min", -0.05, 4),
                            Line("DCS1800", "GsmCXO TarFreqerr XOFineT Max", 0.05, 5),
                            Line("DCS1800", "GsmCXO FreqErr at Calib Point", 0.01, 6),
                            Line("DCS1800", "GsmCXO Calibration OK", 1, 7)}));

  window.messages.clear();
  modules().Script("gsmTune.utmXOTestRD", {Record(twogtrim::XOTestRDOutdata{-2.5, 2.5, 50.0})});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_XOTESTRD), kStepPassed);
  const auto xoTest = modules().In<twogtrim::XOTestRDIndata>("gsmTune.utmXOTestRD");
  // Entries 0 to 5 of item 34, followed by 7 and 8. Entry 6 is the expected power and is checked
  // separately.
  EXPECT_EQ((std::vector<int>{xoTest.MsTxChannels, xoTest.iPowTx, xoTest.VgaGain, xoTest.AmOffset,
                              xoTest.NumberofBurstsForAveraging, xoTest.DelayTimeBeforeMeasure,
                              xoTest.GradLowXOCoarseTuneSetting, xoTest.GradHighXOCoarseTuneSetting}),
            (std::vector<int>{700, 6, 2, 9, 4, 15, 100, 150}));
  EXPECT_DOUBLE_EQ(xoTest.ExpectedPowerLevel, 24.5);
  EXPECT_EQ(Lines(), (Texts{Line("DCS1800", "XOTestRD-dGsm8XOT FreqOff low XOCoarseT", -2.5, 0),
                            Line("DCS1800", "XOTestRD-dGsm8XOT FreqOff high XOCoarseT", 2.5, 1),
                            Line("DCS1800", "XOTestRD-dGsm8XOT Gradient (high-low)", 50, 2)}));

  window.messages.clear();
  modules().Script("gsmTune.utmVCOFullCalibration", {Record(twogtrim::VCOFullCalibrationOutdata{7, 1, 1.75})});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION), kStepPassed);
  const auto vco = modules().In<twogtrim::VCOFullCalibrationIndata>("gsmTune.utmVCOFullCalibration");
  // Channel, gain range, bandwidth range and the two switches are entries 0 and 4 to 9 of item 42.
  EXPECT_EQ((std::vector<int>{vco.MsTxChannel, vco.FMGainFirst, vco.FMGainLast, vco.PLLBwFirst, vco.PLLBwLast,
                              vco.SingleBandVCOCal, vco.SecondFmPath}),
            (std::vector<int>{698, 1, 15, 2, 14, 1, 0}));
  // The list gives three thresholds, and the place behind them stays 0. The bandwidth list does
  // the same with two.
  EXPECT_EQ((std::vector<double>(vco.FMGainThresholds, vco.FMGainThresholds + 4)), (std::vector<double>{9, 8, 7, 0}));
  EXPECT_EQ((std::vector<double>(vco.PLLBwThresholds, vco.PLLBwThresholds + 3)), (std::vector<double>{6, 5, 0}));
  EXPECT_DOUBLE_EQ(vco.ReferenceVcoGain, 1.25);
  EXPECT_EQ(Lines(), (Texts{Line("DCS1800", "VCOFullCalibration-iFMGainMid", 7, 0),
                            Line("DCS1800", "VCOFullCalibration-iPLLBWMid", 1, 1),
                            Line("DCS1800", "VCOFullCalibration-dMeasuredVcoGain", 1.75, 2)}));

  // The VCO test: per channel VCO and FM gain, then the sub-band offsets of
  // the outer channels to the middle one.
  window.messages.clear();
  // The record holds five FM gains, four sub-band offsets and five VCO gains, in that order. There
  // are only four offsets because the middle channel is the reference and has none to itself.
  modules().Script("gsmTune.utmVCOTestRnD",
                   {Record(twogtrim::VCOTestRnDOutdata{{5, 6, 7, 8, 9}, {-2, -1, 1, 2}, {1.1, 1.2, 1.3, 1.4, 1.5}})});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_VCOTESTRND), kStepPassed);
  const auto vcoTest = modules().In<twogtrim::VCOTestRnDIndata>("gsmTune.utmVCOTestRnD");
  EXPECT_EQ((std::vector<int>(vcoTest.MsTxChannel, vcoTest.MsTxChannel + 5)),
            (std::vector<int>{512, 600, 698, 800, 885}));
  EXPECT_EQ((std::vector<int>{vcoTest.FMGainFirst, vcoTest.FMGainLast}), (std::vector<int>{2, 13}));
  EXPECT_DOUBLE_EQ(vcoTest.FMGainThresholds[1], 3.0);
  EXPECT_DOUBLE_EQ(vcoTest.ReferenceVcoGain, 1.5);
  // The lines alternate between the two gains, channel by channel, but the limit pairs are
  // grouped: 0 to 4 for the VCO gains, 5 to 9 for the FM gains and 10 to 13 for the offsets.
  // Channel 600 is thus judged by pairs 1 and 6.
  EXPECT_EQ(Lines(), (Texts{Line("DCS1800", "utmVCOTestRnd-VcoGain[512 Ch]", 1.1, 0),
                            Line("DCS1800", "utmVCOTestRnd-FmGain[512 Ch]", 5, 5),
                            Line("DCS1800", "utmVCOTestRnd-VcoGain[600 Ch]", 1.2, 1),
                            Line("DCS1800", "utmVCOTestRnd-FmGain[600 Ch]", 6, 6),
                            Line("DCS1800", "utmVCOTestRnd-VcoGain[698 Ch]", 1.3, 2),
                            Line("DCS1800", "utmVCOTestRnd-FmGain[698 Ch]", 7, 7),
                            Line("DCS1800", "utmVCOTestRnd-VcoGain[800 Ch]", 1.4, 3),
                            Line("DCS1800", "utmVCOTestRnd-FmGain[800 Ch]", 8, 8),
                            Line("DCS1800", "utmVCOTestRnd-VcoGain[885 Ch]", 1.5, 4),
                            Line("DCS1800", "utmVCOTestRnd-FmGain[885 Ch]", 9, 9),
                            Line("DCS1800", "utmVCOTestRnd-Sub-bandoffset[512 - 698]", -2, 10),
                            Line("DCS1800", "utmVCOTestRnd-Sub-bandoffset[600 - 698]", -1, 11),
                            Line("DCS1800", "utmVCOTestRnd-Sub-bandoffset[800 - 698]", 1, 12),
                            Line("DCS1800", "utmVCOTestRnd-Sub-bandoffset[885 - 698]", 2, 13)}));
  EXPECT_EQ(modules().Texts("gsmTune.utmVCOTestRnD"), Texts{"DCS|8PSK"});

  // The power calibration's set-up writes no line; its result decides.
  window.messages.clear();
  // Two replies for two runs: a default one, with which the step passes, and a failure. As the
  // step compares nothing, the module's result is all that tells the runs apart.
  modules().Script("gsmTune.utmSetupPowerCalAndPreDist", {fakes::Reply{}, Fail(2060)});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST), kStepPassed);
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST), kStepFailed);
  const auto setup = modules().In<twogtrim::SetupPowerCalAndPreDistIndata>("gsmTune.utmSetupPowerCalAndPreDist");
  // Entries 0 to 4, 6 and 7 of item 46. Entry 5 is the trigger delay, a fraction, and is checked
  // on its own below.
  EXPECT_EQ((std::vector<int>{setup.RampStart, setup.RampTop, setup.iRampSlope, setup.NumberOfRamps,
                              setup.OversamplingFactor, setup.AverageWindow, setup.WindowOffset}),
            (std::vector<int>{10, 60, 3, 4, 8, 20, 5}));
  EXPECT_DOUBLE_EQ(setup.TriggerDelay, -0.0001);
  EXPECT_TRUE(LogRows().empty());

  window.messages.clear();
  modules().Script("gsmTune.utmAMOffsetCalibration",
                   {Record(twogtrim::AMOffsetCalibrationOutdata{0.015, 3, 12.5, 128})});
  EXPECT_EQ(run(step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION), kStepPassed);
  const auto am = modules().In<twogtrim::AMOffsetCalibrationIndata>("gsmTune.utmAMOffsetCalibration");
  // The three points of item 48 begin with 0, which is a real point and not an unused place. The
  // fourth value is unused.
  EXPECT_EQ((std::vector<int>(am.rgiAMGainCalibPoints, am.rgiAMGainCalibPoints + 4)),
            (std::vector<int>{0, 10, 20, 0}));
  EXPECT_EQ((std::vector<int>{am.AMOffsetRefValue, am.UseAverage, am.UseAdcOffset, am.NoCalibration}),
            (std::vector<int>{128, 1, 0, 1}));
  EXPECT_DOUBLE_EQ(am.AMOffsetStepSize, 0.004);
  EXPECT_EQ(Lines(), (Texts{Line("DCS1800", "AMOffsetCalibration-dMaxDiff_AMOffsetVolt_AllAMGain", 0.015, 0),
                            Line("DCS1800", "AMOffsetCalibration-iMaxDiff_AMOffset_CalRef", 3, 1),
                            Line("DCS1800", "AMOffsetCalibration-dADC_Offset", 12.5, 2),
                            Line("DCS1800", "AMOffsetCalibration-iAMOffsetRefValue", 128, 3)}));
}

TEST_F(TuningTest, GsmPowerCalibrationWritesEveryZoneOfItsChannel) {
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 0, 0};
  // The record starts zeroed, and each flag is then given its own index as value. Every expected
  // number below can thus be traced back to one place in the array.
  twogtrim::PowerCalAndPreDistOutdata out{};
  for (int k = 0; k < 30; ++k) out.ZoneFlags[k] = k;  // group g, zone z: 5 g + z
  out.NegativeOverflowZone = 0;
  out.ReferenceBurstPower = 12.5;
  out.Pz1BurstPower = 27.25;
  out.Pz1AMGain = 140;
  modules().Script("gsmTune.utmPowerCalAndPreDist", {Record(out)});
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST, 1), kStepPassed);
  auto in = modules().In<twogtrim::PowerCalAndPreDistIndata>("gsmTune.utmPowerCalAndPreDist");
  // The band is given as 1800 and not as index 1. The other values are entries 1 to 8 of item 36.
  EXPECT_EQ((std::vector<int>{in.Band, in.StartAMGain, in.Channel, in.GdfsTableIndex, in.MaxAMGain,
                              in.ZoneCaptureDelay, in.ReferenceCaptureDelay, in.AMScale, in.Debug}),
            (std::vector<int>{1800, 40, 699, 2, 120, 30, 40, 3, 0}));
  EXPECT_EQ((std::vector<double>{in.ExpectedPower, in.MinBurstMagnitude, in.BackOff}),
            (std::vector<double>{30.5, 0.2, 1.5}));
  EXPECT_EQ((std::vector<double>(in.ZoneTargets, in.ZoneTargets + 6)), (std::vector<double>{30, 28, 24, 20, 16, 12}));
  // Only two targets are given, so the third place is 0.
  EXPECT_EQ((std::vector<double>(in.GmskTargets, in.GmskTargets + 3)), (std::vector<double>{30, 28, 0}));
  EXPECT_DOUBLE_EQ(in.EpskTargets[0], 27.0);
  EXPECT_EQ((std::vector<double>(in.GmskMsTargets, in.GmskMsTargets + 4)), (std::vector<double>{5, 4, 3, 0}));
  // A list longer than its room is cut to it.
  EXPECT_DOUBLE_EQ(in.EpskMsTargets[11], 12.0);

  const Texts lines = Lines();
  // Five zones with six flags each, then four lines for the channel as a whole. The test has to
  // stop here on a wrong number, because the ranges below would otherwise reach outside the list.
  ASSERT_EQ(lines.size(), 5u * 6 + 4);
  // Zone 1 first, its six flags in their order (remap is the LUT exponent).
  EXPECT_EQ(Texts(lines.begin(), lines.begin() + 6),
            (Texts{Line("DCS1800", "TX_699[ch]-iAM_Remap 1", 25, 0), Line("DCS1800", "TX_699[ch]-iPM_OF_flag 1", 10, 1),
                   Line("DCS1800", "TX_699[ch]-iNeg_amp_flag 1", 20, 2),
                   Line("DCS1800", "TX_699[ch]-iCompression_flag 1", 0, 3),
                   Line("DCS1800", "TX_699[ch]-iAM_Remap_OF_flag 1", 15, 4),
                   Line("DCS1800", "TX_699[ch]-iAM_OF_flag 1", 5, 5)}));
  // The last flag line of zone 5: group 1, zone index 4, so 5 * 1 + 4 = 9. It is judged by pair 5,
  // as in zone 1, because all zones share the pairs 0 to 5.
  EXPECT_EQ(lines[29], Line("DCS1800", "TX_699[ch]-iAM_OF_flag 5", 9, 5));
  EXPECT_EQ(Texts(lines.end() - 4, lines.end()),
            (Texts{Line("DCS1800", "TX_699[ch]-iTotal_LUT_Scaling", 0, 6),
                   Line("DCS1800", "TX_699[ch]-dInitial_Burst_Mag_PZ0", 12.5, 7),
                   Line("DCS1800", "TX_699[ch]-dBurstAmp_PZ1", 27.25, 8),
                   Line("DCS1800", "TX_699[ch]-iAMGain_PZ1", 140, 9)}));
}

TEST_F(TuningTest, RssiCompensationWritesAStepPerChannel) {
  // Varies the channel count to show that the step follows the model's count in both directions:
  // in what it hands to the module and in what it reports of the result.
  struct Case {
    int count;
    Texts lines;
  };
  // Each channel has a line, numbered from 1, and all of them are judged by pair 0. The reading at
  // the reference channel is a single value with pair 1. The second channel's 0 is the field that
  // the test leaves untouched.
  const Case cases[] = {
      {3,
       {Line("WCDMA5_850", "RXRSSIFreqCompensation-rgiValueAtFreq 1", -3, 0),
        Line("WCDMA5_850", "RXRSSIFreqCompensation-rgiValueAtFreq 2", 0, 0),
        Line("WCDMA5_850", "RXRSSIFreqCompensation-rgiValueAtFreq 3", 4, 0),
        Line("WCDMA5_850", "RXRSSIFreqCompensation-dRSSIValueAtRefChannel", 50.5, 1)}},
      // No channels: only the reference channel's reading.
      {0, {Line("WCDMA5_850", "RXRSSIFreqCompensation-dRSSIValueAtRefChannel", 50.5, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Replaces the whole model for this count. The TX item is needed only to keep the model
    // complete and plays no part in this step.
    UseTuningModel(c.count, TxItem(0, 0, 0, 0));
    window.messages.clear();
    modules().Reset();
    Plan().Recorder().Phone().radio = {3, BandSystem::Wcdma, 0, 0};
    auto out = std::make_unique<threegtrim::RssiFreqCompOutdata>();
    out->Steps[0] = -3;
    out->Steps[2] = 4;
    out->Steps[3] = 99;  // beyond the count
    out->ReferenceReading = 50.5;
    modules().Script("wcdmaTune.utmRXRSSIFreqCompensation", {Record(*out)});
    EXPECT_EQ(Run(step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION, 3), kStepPassed);
    auto in = std::make_unique<threegtrim::RssiFreqCompIndata>(
        modules().In<threegtrim::RssiFreqCompIndata>("wcdmaTune.utmRXRSSIFreqCompensation"));
    EXPECT_EQ(in->NumberOfChannels, c.count);
    // With count 0 the channel and frequency lists of the model are not copied, so these places
    // stay 0 although the model still lists 4357 and 891.6.
    EXPECT_EQ(in->Channels[0], c.count > 0 ? 4357 : 0);
    EXPECT_DOUBLE_EQ(in->FrequenciesMHz[2], c.count > 0 ? 891.6 : 0.0);
    // Index 1 refers to the list of channels counted from zero, so it means the second one, 4407.
    // The delay of 50 and the argument of 2 are entries 4 and 5 of item 270.
    EXPECT_EQ((std::vector<int>{in->ReferenceIndex, in->SettlingDelay, in->RxArgument, in->NotRead}),
              (std::vector<int>{1, 50, 2, 0}));
    EXPECT_DOUBLE_EQ(in->DownlinkLevel, -60.0);
    EXPECT_DOUBLE_EQ(in->StepSize, 0.125);
    EXPECT_EQ(Lines(), c.lines);
    Plan().Recorder().Phone().compareState = kCompareNone;
  }
}

// Nine results are compared and the tenth, the interpolation result, is only reported.
TEST_F(TuningTest, RxAgcComparesItsDynamicsAndReportsTheInterpolation) {
  Plan().Recorder().Phone().radio = {3, BandSystem::Wcdma, 0, 0};
  auto out = std::make_unique<threegtrim::RxAgcOutdata>();
  out->AGC_CR = 31;
  out->iAGC_LL = 10;
  out->iAGC_UL = 90;
  out->iAGC_MAX = 102;
  out->Ak[0] = 300;
  out->Ak[1] = 200;
  out->Ak[2] = 50;
  out->SmallestStep = 0.5;
  out->LargestStep = 1.5;
  out->InterpolationResult = 3;
  modules().Script("wcdmaTune.utmRXAGCDynamicsAndRSSITable", {Record(*out)});
  EXPECT_EQ(Run(step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE, 3), kStepPassed);
  auto in = std::make_unique<threegtrim::RxAgcIndata>(
      modules().In<threegtrim::RxAgcIndata>("wcdmaTune.utmRXAGCDynamicsAndRSSITable"));
  // Channel 4407, maximum 31, four levels, delay 10 and argument 7 are the entries 0, 1, 4, 9 and
  // 10 of item 272.
  EXPECT_EQ((std::vector<int>{in->DownlinkUarfcn, in->AgcMax, in->NumberOfLevels, in->SettlingDelay, in->RxArgument}),
            (std::vector<int>{4407, 31, 4, 10, 7}));
  EXPECT_EQ((std::vector<double>(in->Levels, in->Levels + 5)), (std::vector<double>{-25, -50, -95, -30, 0}));
  EXPECT_EQ((std::vector<double>{in->GeneratorFrequencyMHz, in->LowerAgcLevel, in->UpperAgcLevel}),
            (std::vector<double>{881.4, -80, -40}));
  // The two switches of item 272 reach the module as words: entry 3 holds 1 and becomes YES, entry
  // 6 holds 0 and becomes NO.
  EXPECT_EQ(modules().Texts("wcdmaTune.utmRXAGCDynamicsAndRSSITable"), Texts{"YES|NO"});
  const char* b = "WCDMA5_850";
  // The model asks for four levels, but only the averages at -25, -50 and -95 dBm are compared.
  // The fourth level has no line of its own. The lines use the pairs 0 to 8 in order.
  EXPECT_EQ(Lines(), (Texts{Line(b, "RXAGCDynamicsAndRSSITable-iAGC_LL", 10, 0),
                            Line(b, "RXAGCDynamicsAndRSSITable-iAGC_UL", 90, 1),
                            Line(b, "RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_25_dBm", 300, 2),
                            Line(b, "RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_50_dBm", 200, 3),
                            Line(b, "RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_95_dBm", 50, 4),
                            Line(b, "RXAGCDynamicsAndRSSITable-iAGC_MAX", 102, 5),
                            Line(b, "RXAGCDynamicsAndRSSITable-AGC_CR", 31, 6),
                            Line(b, "RXAGCDynamicsAndRSSITable-Smallest_Ak_RSSI_step_size", 0.5, 7),
                            Line(b, "RXAGCDynamicsAndRSSITable-Largest_AK_RSSI_step_size", 1.5, 8)}));
  // Goes to the log without limits, so no value of it can fail the phone.
  EXPECT_TRUE(Has(LogRows(), "//_WCDMA5_850)RXAGCDynamicsAndRSSITable-iInterpolation_result,3.00"));
}

// Follows one full result record into its three kinds of output: compared lines, information rows,
// and the blocks about the switch points, which appear only when the model asks for them.
TEST_F(TuningTest, TxCalibrationGoldenLinesWithBothDeltaGainBlocks) {
  const char* b = "WCDMA5_850";
  // Seventeen lines on sixteen limit pairs: both channel powers are judged by pair 4, and there is
  // one such line for each channel of the model.
  const Texts compared = {
      Line(b, "TX_Calibration-dPfsr_cal", 24.5, 0), Line(b, "TX_Calibration-iADC_init", 600, 1),
      Line(b, "TX_Calibration-iAPCfsrtest", 700, 2), Line(b, "TX_Calibration-dPmaxonCHfsr", 23.75, 3),
      Line(b, "TX_Calibration-rgdPpmaxchannel 1", 23.5, 4), Line(b, "TX_Calibration-rgdPpmaxchannel 2", 23.25, 4),
      Line(b, "TX_Calibration-dPower_ripple_vs_freq", 0.25, 5),
      Line(b, "TX_Calibration-dDelta_power_delta_Freq_CL", 0.5, 6),
      Line(b, "TX_Calibration-dPower_range_AM_sweep", 40, 7), Line(b, "TX_Calibration-iADC_range_AM_sweep", 800, 8),
      Line(b, "TX_Calibration-dPower_range_RM_sweep", 30, 9), Line(b, "TX_Calibration-iSth", 12, 10),
      Line(b, "TX_Calibration-iPosCL", 40, 11), Line(b, "TX_Calibration-iADC_14", 900, 12),
      Line(b, "TX_Calibration-dTpabs", 31.5, 13), Line(b, "TX_Calibration-iADC_FSR", 950, 14),
      Line(b, "TX_Calibration-iPosPmin", 3, 15)};
  // These results have no limits. They are written for every choice of options, before any switch
  // point block.
  const Texts information = {"//_WCDMA5_850)TX_Calibration-dMR.check,0.75",
                             "//_WCDMA5_850)TX_Calibration-ichannel for MR.check,4233.00",
                             "//_WCDMA5_850)TX_Calibration-iADC_freq_offset_out_of_range,0.00",
                             "//_WCDMA5_850)TX_Calibration-iAPC_freq_offset_out_of_range,1.00",
                             "//_WCDMA5_850)TX_Calibration-iADC_Target_out_of_range,0.00",
                             "//_WCDMA5_850)TX_Calibration-iIntegrity_code,0.00"};
  // The heading is one message with line breaks in it, so it counts as a single row. The neighbour
  // of switch point 1 is the setting below it, 20 - 1 = 19, while for switch point 2 it is the one
  // above, 60 + 1 = 61.
  const Texts first = {
      "//_Deltagain at Switchpoint 1\n//_Sw1= 20 \t Sw1-1=19\n //_Channel\tPower(SW1)\tPower(Sw1-1)\tDeltaGain(dB)",
      "//_4132_10.50_9.25_0.10", "//_4233_10.75_9.00_-0.20"};
  const Texts second = {
      "//_Deltagain at Switchpoint 2\n//_Sw2= 60 \t Sw2+1=61\n //_Channel\tPower(SW2)\tPower(Sw2+1)\tDeltaGain(dB)",
      "//_4132_-20.00_-21.50_0.30", "//_4233_-20.25_-21.00_-0.40"};

  auto out = std::make_unique<threegtrim::TxCalibrationOutdata>();
  threegtrim::TxCalibrationOutdata& o = *out;
  o.Pfsrcal = 24.5;
  o.ADCinit = 600;
  o.APCfsrtest = 700;
  o.PmaxOnCHfsr = 23.75;
  o.PpmaxChannel[0] = 23.5;
  o.PpmaxChannel[1] = 23.25;
  o.PpmaxChannel[2] = 99.0;  // beyond the channels
  o.PowerRippleVsFreq = 0.25;
  o.DeltaPowerDeltaFreqCL = 0.5;
  o.PowerRangeAmSweep = 40;
  o.AdcRangeAmSweep = 800;
  o.PowerRangeRmSweep = 30;
  o.Sth = 12;
  o.PosCL = 40;
  o.AdcTargetPosMax = 900;
  o.Tpabs = 31.5;
  o.ADC_FSR = 950;
  o.PosPmin = 3;
  o.MrCheck = 0.75;
  o.MrCheckChannel = 4233;
  o.ApcFreqOffsetOutOfRange = 1;
  o.SW1 = 20;
  o.SW2 = 60;
  // Rows 0 and 1 are the gain differences at the two switch points. Rows 2 and 3 are the powers at
  // the first switch point and its neighbour, rows 4 and 5 those at the second. The columns are
  // the channels, so the row for 4132 in the first block reads 10.50, 9.25 and 0.10.
  const double gains[6][2] = {{0.1, -0.2}, {0.3, -0.4}, {10.5, 10.75}, {9.25, 9.0}, {-20.0, -20.25}, {-21.5, -21.0}};
  for (int row = 0; row < 6; ++row) {
    o.SwitchPointGain[row][0] = gains[row][0];
    o.SwitchPointGain[row][1] = gains[row][1];
  }

  struct Case {
    int switchPoints, sw1, sw2;
    Texts blocks;
  };
  Texts both = first;
  both.insert(both.end(), second.begin(), second.end());
  // A block needs the general switch and its own. In the first case both single switches are on
  // but the general one is off, and in the last it is the other way round: neither prints a block.
  const Case cases[] = {{0, 1, 1, {}}, {1, 1, 0, first}, {1, 0, 1, second}, {1, 1, 1, both}, {1, 0, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d %d %d", c.switchPoints, c.sw1, c.sw2));
    // The double sweep stays on in all cases, which is why the first word sent to the module is
    // YES throughout.
    UseTuningModel(3, TxItem(1, c.switchPoints, c.sw1, c.sw2));
    window.messages.clear();
    modules().Reset();
    Plan().Recorder().Phone().radio = {3, BandSystem::Wcdma, 0, 0};
    Plan().Recorder().Phone().compareState = kCompareNone;
    modules().Script("wcdmaTune.utmTXOutputPowerCalibration", {Record(o)});
    EXPECT_EQ(Run(step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION, 3), kStepPassed);
    EXPECT_EQ(Lines(), compared);
    Texts rows;
    // Only rows that begin with two slashes are the step's information and blocks. Others in the
    // log are left out of the comparison.
    for (const std::string& row : LogRows()) {
      if (row.rfind("//", 0) == 0) rows.push_back(row);
    }
    Texts expected = information;
    expected.insert(expected.end(), c.blocks.begin(), c.blocks.end());
    EXPECT_EQ(rows, expected);
    // The options are also passed to the module as they stand in the model. The single switches
    // keep their own YES even when the general one is NO.
    EXPECT_EQ(modules().Texts("wcdmaTune.utmTXOutputPowerCalibration"),
              Texts{Format("YES|%s|%s|%s", c.switchPoints ? "YES" : "NO", c.sw1 ? "YES" : "NO", c.sw2 ? "YES" : "NO")});
  }

  // Every field from its entry in the record's order.
  auto in = std::make_unique<threegtrim::TxCalibrationIndata>(
      modules().In<threegtrim::TxCalibrationIndata>("wcdmaTune.utmTXOutputPowerCalibration"));
  // The record belongs to the last case, since each turn clears the calls. A value of 1000 + k
  // shows that the field was filled from entry k, so FsrDivisor has to be 1006. The lists follow
  // their counts: two channels with a 0 behind them, and three pointer settings of which the last
  // is 20.
  EXPECT_EQ((std::vector<int>{in->PowerSenseArgument, in->CHfsrIndex, in->FsrDivisor, in->LowerReferenceTemperature,
                              in->NumberOfChannels, in->Channels[0], in->Channels[1], in->Channels[2],
                              in->AdcInitHigh, in->SweepUarfcn, in->TemperatureHigh, in->NumberOfPointerSettings,
                              in->PointerSettings[2], in->PiaAdcMargin, in->ApcMaximum, in->FsrFactor,
                              in->SettlingDelay, in->NotRead[0]}),
            (std::vector<int>{1000, 1001, 1006, 1008, 2, 4132, 4233, 0, 1015, 1019, 1032, 3, 20, 1035, 1037, 1043,
                              1047, 0}));
  // The same numbering for the fields that hold fractions: MrCheckLimit from entry 4 up to
  // RmMinimumStep from entry 46.
  EXPECT_EQ((std::vector<double>{in->MrCheckLimit, in->PfsrTarget, in->PpmaxHigh, in->RmPowerStepDifference,
                                 in->AmTrigger, in->RmExpectedPower, in->AmMinimumStep, in->RmMinimumStep}),
            (std::vector<double>{1004, 1011, 1018, 1030, 1040, 1042, 1045, 1046}));
}

// Whether the runners serve a step can be asked without an object or a table. Whether the table
// can run it depends on the registration.
TEST_F(RunnerTest, RunnersComeAndGoWithTheTable) {
  for (StepId id : {step::UTM_BASEBAND_THERMISTOR_CHECK, step::UTM_SET_RF_ATTENUATION, step::TEST_STEP_WRITE}) {
    EXPECT_TRUE(StepRunners::Serves(id)) << id;
  }
  // This test never calls Plan(), which would register the runners in passing. Each change of the
  // table is therefore made here in the open.
  StepRunners::Unregister(state.runners);
  EXPECT_TRUE(state.runners.Missing(step::UTM_BASEBAND_THERMISTOR_CHECK));
  runners.Register(state.runners);
  EXPECT_FALSE(state.runners.Missing(step::UTM_BASEBAND_THERMISTOR_CHECK));
}

}  // namespace
}  // namespace station
