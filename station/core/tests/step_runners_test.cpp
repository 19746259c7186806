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

constexpr int kSupplyAddress = 5, kTesterAddress = 14;
constexpr const char* kItp = "common.utmSendReceiveItpCommand";
constexpr const char* kRaw = "common.utmReceiveDutRaw";

// The position's supply and tester as the station reaches them.
class BenchEquipment : public EquipmentAccess {
 public:
  PositionInstruments instruments;

  int IdentifyInstruments(int) override { return instruments.IdentifyInstruments({}); }
  TesterIdentity Tester(int) override { return instruments.Tester(); }
  int SupplyAction(int action, int, double value) override { return instruments.SupplyAction(action, value); }
  std::string SupplyAnswer(int) override { return instruments.answer; }
  int SupplyCommand(int, bool query, std::string_view command) override {
    return instruments.SupplyCommand(query, command);
  }
  int TesterCommand(int, std::string_view command, bool query) override {
    return instruments.TesterCommand(command, query);
  }
  bool SwitchBoxOpen(int) override { return false; }
  void SwitchBoxPurge(int) override {}
  int SwitchBoxWrite(int, std::string_view) override { return -1; }
  int SwitchBoxRead(int, std::string&) override { return -1; }
};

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

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    clock.SetAutoAdvance(true);
    clock.SetTimeOfDay({2024, 3, 5, 2, 12, 0, 0, 0});
    ScriptedModules::Get().Reset();
    state.options.modelName = "ABC_X_V12";
    state.options.hwVersion = "MP 1.000";
    state.equipment = &equipment;
    state.checks = &checks;
    UseModel(kModel);
  }
  ~RunnerTest() override {
    plan_.reset();
    equipment.instruments.CloseDevices();
  }

  void UseModel(const std::string& text) {
    testing::WriteFile(root.DriveC("Program Files/Win32/ABC_X_V12.edl"), text);
    ModelReadOptions options;
    options.modelName = "ABC_X_V12";
    options.lineMode = true;
    ASSERT_EQ(ReadModelFile(options, model), kModelRead) << model.Error();
    state.modelFile = &model;
    state.model = EngineModelFrom(model);
  }

  // Opens and identifies the position's instruments (no supply with
  // kNoSupplyAddress, no tester with kNoTesterAddress).
  void Instruments(int supplyAddress, int testerAddress) {
    PositionInstruments& i = equipment.instruments;
    i.board = 0;
    i.supplyAddress = supplyAddress;
    i.testerAddress = testerAddress;
    ASSERT_TRUE(i.OpenAndClear());
    ASSERT_EQ(i.IdentifyInstruments({}), kEquipReady);
  }

  CTestPlan& Plan() {
    if (!plan_) {
      plan_ = std::make_unique<CTestPlan>(state, 0);
      plan_->BindToStation(window);
      ScriptedModules::Bind(plan_->Entries());
      runners.Register(state.runners);
    }
    return *plan_;
  }
  int Run(StepId id, int band = -1) { return state.runners.Run(id, Plan(), band, 0, 0); }

  ScriptedModules& modules() { return ScriptedModules::Get(); }
  Texts ErrorRows() const { return window.Texts(msg::kErrorLine); }
  // The result lines that went to the window, without their seconds.
  Texts Lines() const {
    Texts lines;
    for (const std::string& text : window.Texts(msg::kLogLine)) {
      if (text.rfind("//", 0) == 0 || text.find(')') == std::string::npos) continue;
      const size_t pass = text.find(",P,");
      const size_t fail = text.find(",F");
      if (pass != std::string::npos) lines.push_back(text.substr(0, pass + 3));
      else if (fail != std::string::npos) lines.push_back(text.substr(0, fail + 2));
    }
    return lines;
  }
  Texts LogRows() const { return window.Texts(msg::kLogLine); }

  testing::TempStationRoot root;
  testkit::ScopedVirtualClock clock;
  testkit::ScriptedPrompts prompts;
  testing::RecordingWindow window;
  BenchEquipment equipment;
  StationSideChecks checks;
  StationState state;
  ModelFile model;
  Station station{state, checks};
  StepRunners runners{station};

 private:
  std::unique_ptr<CTestPlan> plan_;
};

bool Has(const Texts& texts, std::string_view text) {
  for (const std::string& t : texts) {
    if (t == text) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The pattern

TEST_F(RunnerTest, ThermistorCheckShowsThePattern) {
  struct Case {
    const char* what;
    std::vector<fakes::Reply> answers;
    bool unbound;
    int result;
    Texts lines;
    Texts errors;
  };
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
    Plan().Entries().common.utmSendReceiveItpCommand = c.unbound ? nullptr : &fakes::SendReceiveItp;
    EXPECT_EQ(Run(step::UTM_BASEBAND_THERMISTOR_CHECK), c.result);
    EXPECT_EQ(Lines(), c.lines);
    for (const std::string& error : c.errors) EXPECT_TRUE(Has(ErrorRows(), error)) << error;
    if (!c.unbound) {
      EXPECT_EQ(modules().Texts(kItp).front(), "temp=0,0");  // no line end for the module
    }
  }
}

TEST_F(RunnerTest, RtcReadComparesWithinTwelveHours) {
  struct Case {
    plat::LocalTime pc;
    const char* answer;
    const char* line;
  };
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
    Plan().Recorder().Phone().compareState = kCompareNone;
    clock.SetTimeOfDay(c.pc);
    modules().Script(kItp, {Answer(c.answer)});
    EXPECT_EQ(Run(step::UTM_COMMON_RTC_READ), kStepPassed);  // a failed comparison is the engine's
    EXPECT_EQ(Lines(), Texts{c.line});
  }
  modules().Script(kItp, {Answer("2024,3,5")});
  EXPECT_EQ(Run(step::UTM_COMMON_RTC_READ), kStepFailed);
}

TEST_F(RunnerTest, HardwareVersionWriteAndRead) {
  modules().Script(kItp, {Answer("\"MP 1.000\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_WRITE), kStepPassed);
  EXPECT_EQ(modules().Texts(kItp), Texts{"HWVR=2,\"MP 1.000\""});
  EXPECT_EQ(Lines(), Texts{"NONE)HWVR=2 \"MP 1.000\",  0.00,  0.00,  0.00,P,"});

  window.messages.clear();
  modules().Script(kItp, {Answer("HWVR: 1,\"MP 1.100\"")});
  EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_READ), kStepPassed);
  EXPECT_TRUE(Has(LogRows(), "//__Read:HWVR: 1\"MP 1.100\""));
  EXPECT_EQ(Lines(), Texts{"NONE)HW Vesion Check, -1.00,  0.00,100.00,F"});

  // A version that would break out of its quotes never reaches the phone.
  for (const char* bad : {"MP\"1", "MP 1\r\n", "MP\t1"}) {
    SCOPED_TRACE(bad);
    modules().Reset();
    state.options.hwVersion = bad;
    EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_WRITE), kStepFailed);
    EXPECT_EQ(Run(step::UTM_COMMON_HWVERSION_READ), kStepFailed);
    EXPECT_TRUE(modules().Calls().empty());
  }
}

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
  struct Case {
    const char* what;
    testkit::SimSupplyConfig config;
    bool supply;
    Texts writes;
  };
  const Case cases[] = {
      {"E3632A", testkit::SimSupply::E3632A(), true, {"APPL 3.900, 3.0", "OUTP ON"}},
      {"66311B", testkit::SimSupply::Hp66311B(), true, {"VOLT 3.900;CURR 3.0", "OUTP ON"}},
      {"no supply (kind 7)", testkit::SimSupply::E3632A(), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::SimSupply supply(c.config);
    testkit::SimSupplyGpibModel gpib(supply);
    GpibSim address(0, kSupplyAddress, GpibSim::kNoSecondary, &gpib);
    equipment.instruments = PositionInstruments{};
    Instruments(c.supply ? kSupplyAddress : kNoSupplyAddress, kNoTesterAddress);
    supply.ClearWrites();
    modules().Reset();
    modules().Script("common.utmStartDutCtsOn", {Record(sharedsteps::StartDutOutdata{2345})});
    EXPECT_EQ(Run(step::UTM_COMMON_START_DUT_CTS_ON), kStepPassed);
    EXPECT_EQ(supply.Writes(), c.writes);
    EXPECT_EQ(prompts.Count(), 0u);
    const auto in = modules().In<sharedsteps::StartDutIndata>("common.utmStartDutCtsOn");
    EXPECT_EQ(in.DutNo, 1);
    EXPECT_EQ(in.SerialChannel, 1);
    EXPECT_DOUBLE_EQ(in.Voltage, 3.9);
    EXPECT_DOUBLE_EQ(in.CurrentLimit, 1.2);
    EXPECT_DOUBLE_EQ(in.TrippingDelay, 0.5);
    EXPECT_EQ(Plan().Recorder().Phone().startDurationMs, 2345);
    EXPECT_EQ(modules().Texts(kItp), Texts{"VERS"});
    equipment.instruments.CloseDevices();
  }
}

class BatteryTest : public RunnerTest {
 protected:
  BatteryTest() { Instruments(kSupplyAddress, kNoTesterAddress); }
  testkit::SimSupply supply{testkit::SimSupply::E3632A()};
  testkit::SimSupplyGpibModel gpib{supply};
  GpibSim address{0, kSupplyAddress, GpibSim::kNoSecondary, &gpib};
};

TEST_F(BatteryTest, StationCalibratesThroughThePhonesCommands) {
  supply.ClearWrites();
  // Step 0.01 V: 3.401 V is ADC 340, 4.199 V ADC 420.
  modules().Script(kItp, {Answer(""), Answer(""), Answer(""), Answer(""), Answer("LVBA: 342,3401,418,4199, OK")});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  EXPECT_EQ(supply.Writes(),
            (Texts{"VOLT:RANG LOW", "CURR 1.000000", "APPL 3.400, 3.0", "APPL 4.200, 3.0", "APPL 3.800, 3.0"}));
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
  EXPECT_EQ(supply.Writes(), (Texts{"VOLT:RANG LOW", "CURR 1.000000"}));
  EXPECT_EQ(modules().Texts(kItp), Texts{"LVBA=0"});
}

TEST_F(BatteryTest, TheModuleCalibratesWithTheSupplyFlag) {
  state.model.powerSupplyQex = true;
  modules().Script("baseband.utmBatteryVoltageCalibration",
                   {Record(boardverify::BatteryVoltageCalibrationOutdata{3.4, 340, 4.2, 426})});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  const auto limit = modules().In<sharedsteps::SetVbatCurrentLimitIndata>("common.utmSetVbatCurrentLimit");
  EXPECT_DOUBLE_EQ(limit.CurrentLimit, 1.0);
  EXPECT_DOUBLE_EQ(limit.TrippingDelay, 1000.0);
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
  Plan().Entries().baseband.utmBatteryVoltageCalibration = nullptr;
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepFailed);
  EXPECT_EQ(modules().Names(), Texts{"common.utmSetVbatCurrentLimit"});
  EXPECT_TRUE(Has(ErrorRows(), "Invalid function pointer - utmBatteryVoltageCalibration"));
}

TEST_F(BatteryTest, AnAdcRangeWithoutStepFailsBothDifferences) {
  std::string text = kModel;
  text.replace(text.find("Entry_5_Value=10.23"), 19, "Entry_5_Value=0");
  UseModel(text);
  state.options.failToContinue = true;  // so that both lines are written
  modules().Script(kItp, {Answer(""), Answer(""), Answer(""), Answer(""), Answer("LVBA: 342,3401,418,4199, OK")});
  EXPECT_EQ(Run(step::UTM_BASEBAND_BATTERY_CAL), kStepPassed);
  EXPECT_TRUE(Has(ErrorRows(), "//__ADC range of the model is 0.000 V to 0.000 V: no ADC step"));
  EXPECT_EQ(Lines(), (Texts{"NONE)Battery Cal - iLowMeasADC_diff,-1000000000.00, -5.00,  5.00,F",
                            "NONE)Battery Cal - iHighMeasADC_diff,-1000000000.00, -5.00,  5.00,F"}));
}

// ---------------------------------------------------------------------------
// The phone command check

TEST_F(RunnerTest, PhoneCommandCheckReadsOnUntilItDecides) {
  state.SetModuleMessages(false);  // the error rows here are the check's own
  struct Case {
    const char* what;
    std::vector<fakes::Reply> answers;
    std::vector<fakes::Reply> raw;
    const char* expected;
    int result;
    int rawReads;
    const char* error;  // nullptr: none
  };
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
    modules().Reset();
    modules().Script(kItp, c.answers);
    modules().Script(kRaw, c.raw);
    EXPECT_EQ(checks.PhoneCommandCheck(Plan(), "AT+GETTESTNV=7\r\n", c.expected), c.result);
    EXPECT_EQ(modules().Calls(kRaw).size(), static_cast<size_t>(c.rawReads));
    EXPECT_EQ(ErrorRows(), c.error ? Texts{c.error} : Texts{});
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
  EXPECT_TRUE(modules().Calls(kItp).empty());

  // Awake: the flag is written and read back.
  window.messages.clear();
  Plan().Recorder().Phone().compareState = kCompareNone;
  supply.SetReply("MEAS:CURR?", "0.250");
  modules().Script(kItp, {Answer("7,P")});
  EXPECT_EQ(Run(step::TEST_STEP_WRITE), kStepPassed);
  EXPECT_EQ(modules().Texts(kItp), (Texts{"AT+SETTESTNV=7,\"P\"", "AT+GETTESTNV=7"}));
  EXPECT_EQ(Lines(), (Texts{"NONE)CAL_STEP_WRITE_OK,  1.00,  0.00,  2.00,P,",
                            "NONE)CAL_STEP_WRITE_CHECK_OK,  1.00,  0.00,  2.00,P,"}));

  // A phone that failed earlier (fail to continue) gets no pass flag.
  modules().Reset();
  window.messages.clear();
  Plan().Recorder().Phone().runResult = kRunFail;
  EXPECT_EQ(Run(step::TEST_STEP_WRITE), kStepPassed);
  EXPECT_TRUE(modules().Calls(kItp).empty());
  EXPECT_TRUE(Has(ErrorRows(), "//_CAL_STEP_WRITE skipped: the phone has failed"));
}

TEST_F(RunnerTest, GpsTestSetsTheGeneratorOnlyOnATesterItKnows) {
  state.options.gpsWithCalEquipment = true;
  // Tester kind 4, and a CMU 200 whose WCDMA loss table has three points
  // (the sixth loss sets its input and output loss): nothing is sent.
  for (GpibModel kind : {GpibModel::RsCmw, GpibModel::RsCmu200}) {
    SCOPED_TRACE(std::string(testkit::IdentityOf(kind)));
    window.messages.clear();
    GpibSim tester(0, kTesterAddress);
    testkit::ApplyModel(tester, kind);
    equipment.instruments = PositionInstruments{};
    Instruments(kNoSupplyAddress, kTesterAddress);
    tester.ClearLog();
    EXPECT_EQ(Run(step::UTM_COMMON_GPSTEST), kStepFailed);
    EXPECT_EQ(ErrorRows(), Texts{"//_EquipMent_Setting_Error_>>"});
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
    settings.gpsCellPower = -130.0;
    Plan().SetSettings(settings);
    modules().Script(kItp, {Answer(""), Answer("\r\n+GPSSTEST:1,-128\r\n"), Answer("")});
    EXPECT_EQ(Run(step::UTM_COMMON_GPSTEST), kStepPassed);
    EXPECT_EQ(tester.Writes(), (Texts{"CALL:OPER:MODE CW", "CALL:RFG:FREQ 1.57562 GHZ", "CALL:POW -130.0 DBM"}));
    EXPECT_EQ(modules().Texts(kItp), (Texts{"AT+GPSSTEST=0,1", "AT+GPSSTEST=1,0", "AT+GPSSTEST=0,0"}));
    EXPECT_EQ(Lines(), Texts{"NONE)AGPS Sensitivity,-128.00,-140.00,-120.00,P,"});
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
  EXPECT_EQ(Plan().Recorder().Phone().header.model, kHeadInfoRefused);
}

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
  const std::string plainGain = "SYSTEM:CORRECTION:SGAIN -1.5,-1.5,-2.1,-2.1,-2.5";
  const std::string freq5 = "SYSTEM:CORRECTION:SFREQUENCY 800 MHZ,900 MHZ,1800 MHZ,1900 MHZ,2100 MHZ";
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
    Station line(state, checks);
    StepRunners lineRunners(line);
    lineRunners.Register(state.runners);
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
    if (c.writes.size() == 4) {
      ASSERT_EQ(writes.size(), c.count);
      EXPECT_EQ((Texts{writes[0], writes[1], writes[c.count - 2], writes[c.count - 1]}), c.writes);
    } else {
      EXPECT_EQ(writes, c.writes);
    }
    equipment.instruments.CloseDevices();
    runners.Register(state.runners);
  }
}

TEST_F(RunnerTest, SetLossFailsWhenTheTesterRefusesACommand) {
  GpibSim tester(0, kTesterAddress);
  testkit::ApplyModel(tester, GpibModel::Agilent8960FastSwitch);
  Instruments(kNoSupplyAddress, kTesterAddress);
  tester.Fail(GpibSim::Op::Write, 2);
  EXPECT_EQ(Run(step::UTM_SET_RF_ATTENUATION), kStepFailed);
  ASSERT_EQ(ErrorRows().size(), 1u);
  EXPECT_NE(ErrorRows()[0].find("SYSTEM:CORRECTION:SFREQUENCY"), std::string::npos);
}

TEST_F(RunnerTest, CableLossTablesReachTheModules) {
  // GSM/EDGE: downlink, then uplink, in Hz.
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION), kStepPassed);
  EXPECT_EQ(modules().Texts("gsmTest.utmGSMMobileTesterCableCalibration"), (Texts{"Down", "Up"}));
  auto down = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>(
      modules().In<twogverify::GSMMobileTesterCableCalibrationIndata>("gsmTest.utmGSMMobileTesterCableCalibration"));
  EXPECT_EQ(down->nPoints, 2);
  EXPECT_DOUBLE_EQ(down->dFrequency[1], 1805e6);
  EXPECT_DOUBLE_EQ(down->dLoss[1], -1.0);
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
  text.replace(text.find("[TEST_ITEM_2]\nEntry_0_Value=3"), 29, "[TEST_ITEM_2]\nEntry_0_Value=0");
  text.replace(text.find("[TEST_ITEM_8]\nEntry_0_Value=2"), 29, "[TEST_ITEM_8]\nEntry_0_Value=0");
  UseModel(text);
  state.model.powerSupplyQex = true;
  modules().Reset();
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION), kStepPassed);
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION), kStepPassed);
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

TEST_F(RunnerTest, BandResetAndFirmwareSteps) {
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_SETSYSTEM, 3), kStepPassed);
  EXPECT_EQ(modules().In<threegverify::SetSystemIndata>("wcdmaTest.utmSetSystem").Band, 5);
  EXPECT_TRUE(Has(LogRows(), "//__SetBAND : WCDMA BAND 5 - OK "));
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_SETSYSTEM, -1), kStepFailed);

  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RESETRADIO), kStepPassed);
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RESETRADIO_0), kStepPassed);
  EXPECT_EQ(modules().In<twogtrim::ResetRadioIndata>("gsmTune.utmResetRadio", 0).Mode, static_cast<int>(0x80000001u));
  EXPECT_EQ(modules().In<twogtrim::ResetRadioIndata>("gsmTune.utmResetRadio", 1).Mode, 0);

  struct Case {
    const char* used;
    const char* line;
  };
  for (const Case& c : {Case{"A.09", "NONE)RecommandFirmware : A.09,  0.00,  0.00,  0.00,P,"},
                        Case{"A.10", "NONE)RecommandFirmware : A.09, -1.00,  0.00,  0.00,F"}}) {
    SCOPED_TRACE(c.used);
    window.messages.clear();
    Plan().Recorder().Phone().compareState = kCompareNone;
    auto out = std::make_unique<threegverify::FirmwareCheckOutdata>();
    out->iFirmwareCheck = 1;
    std::snprintf(out->UsedFirmware, sizeof out->UsedFirmware, "%s", c.used);
    std::memcpy(out->RecommendedFirmware, "A.09", 5);
    modules().Script("wcdmaTest.utmFirmwareCheck", {Record(*out)});
    EXPECT_EQ(Run(step::UTM_WCDMA_TEST_FIRMWARECHECK), kStepPassed);
    EXPECT_EQ(Lines(), Texts{c.line});
  }
}

TEST_F(RunnerTest, GsmBandValuesFeedRssiAndRoughChecks) {
  EXPECT_EQ(state.model.gsmTxChannels[1], (std::array<int, 3>{512, 698, 885}));
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 0, 0};  // as the band step leaves it
  modules().Script("gsmTune.utmRSSICalibrationAndAGC", {Record(twogtrim::RSSICalibrationAndAGCOutdata{55, 85, 120})});
  EXPECT_EQ(Run(step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC, 1), kStepPassed);
  const auto rssi = modules().In<twogtrim::RSSICalibrationAndAGCIndata>("gsmTune.utmRSSICalibrationAndAGC");
  EXPECT_EQ(rssi.Channel, 698);
  EXPECT_EQ(rssi.DelayTimeBeforeMeasure, 50);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCHigh, -60.5);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCMid, -80.0);
  EXPECT_DOUBLE_EQ(rssi.BsPowerAGCLow, -100.0);
  EXPECT_EQ(modules().Texts("gsmTune.utmRSSICalibrationAndAGC"), Texts{"DCS|GMSK"});
  EXPECT_EQ(Lines(), (Texts{"DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCHigh, 55.00, 40.00, 60.00,P,",
                            "DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCMid, 85.00, 80.00, 90.00,P,",
                            "DCS1800)RSSICalibrationAndAGC-iRSSIValueAGCLow,120.00,100.00,110.00,F"}));

  window.messages.clear();
  Plan().Recorder().Phone().compareState = kCompareNone;
  EXPECT_EQ(Run(step::CABLECHECK_RX, 1), kStepPassed);
  EXPECT_EQ(Lines(), Texts{"DCS1800)RF Cable check - RX, 55.00, 50.00,200.00,P,"});

  window.messages.clear();
  modules().Script("gsmTest.utmRoughOutputPowerCheck", {Record(twogverify::RoughOutputPowerCheckOutdata{30.25})});
  Plan().Recorder().Phone().radio = {1, BandSystem::Gsm, 1, 0};
  EXPECT_EQ(state.runners.Run(step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK, Plan(), 1, 1, 0), kStepPassed);
  EXPECT_EQ(state.runners.Run(step::CABLECHECK_TX, Plan(), 1, 1, 0), kStepPassed);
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

TEST_F(RunnerTest, WcdmaBandValuesFeedTheChecksAndMaximumPowerStaysInItsRoom) {
  Plan().Recorder().Phone().radio = {3, BandSystem::Wcdma, 0, 0};
  modules().Script("wcdmaTest.utmInputOutputPowerCheck",
                   {Record(threegverify::InputOutputPowerCheckOutdata{350, 150, 0, 10.75, 0, 1})});
  EXPECT_EQ(Run(step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK, 3), kStepPassed);
  const auto io = modules().In<threegverify::InputOutputPowerCheckIndata>("wcdmaTest.utmInputOutputPowerCheck");
  EXPECT_EQ((std::vector<int>{io.Delay, io.TxChannel, io.RxChannel, io.ApcValue, io.DpcValue, io.PaBias, io.DcdcRef,
                              io.RxReadingMode, io.MaxRefLevelAdjustments}),
            (std::vector<int>{20, 4182, 4407, 300, 40, 2, 5, 1, 4}));
  EXPECT_DOUBLE_EQ(io.RbssOutputLevel, -60.0);
  EXPECT_DOUBLE_EQ(io.RbssExpectedInputLevel, 10.5);
  EXPECT_EQ(modules().Texts("wcdmaTest.utmInputOutputPowerCheck"), Texts{"NO"});
  EXPECT_EQ(Lines(), (Texts{"WCDMA5_850)InputOutputPowerCheck-dOutputPower, 10.75,  9.00, 12.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iAkAverage,150.00,100.00,200.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iPowerSense,350.00,300.00,400.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iIntegrityCode,  0.00,  0.00,  0.00,P,",
                            "WCDMA5_850)InputOutputPowerCheck-iNumberOfRefLevelTries,  1.00,  0.00,  3.00,P,"}));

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
    auto in = std::make_unique<threegverify::MaximumOutputPowerIndata>(
        modules().In<threegverify::MaximumOutputPowerIndata>("wcdmaTest.utmMaximumOutputPower"));
    EXPECT_EQ(in->NumberOfChannels, 2);
    EXPECT_EQ(in->Channels[1], 4233);
    EXPECT_EQ(in->TxPowerPosition, 7);
    EXPECT_DOUBLE_EQ(in->ExpectedPowerLevel, 23.5);
    EXPECT_EQ(in->MaxRefLevelAdjustments, 3);
    EXPECT_EQ(modules().Texts("wcdmaTest.utmMaximumOutputPower"), Texts{"WCDMA"});
    const Texts lines = Lines();
    ASSERT_EQ(lines.size(), 2 + 2 * c.pairs);
    EXPECT_EQ(lines[0], "WCDMA5_850)Maximum Output Power Ch 4132, 23.25, 22.00, 25.00,P,");
    EXPECT_EQ(lines[1], "WCDMA5_850)Maximum Output Power Ch 4233, 24.00, 22.00, 25.00,P,");
    if (c.pairs > 0) {
      EXPECT_EQ(lines[2], "WCDMA5_850)iIntegrity Code Ch 4132 /  0,  0.00,  0.00,  0.00,P,");
      EXPECT_EQ(lines[3], "WCDMA5_850)No of Ref Level adjust Ch 4132 /  0,  2.00,  0.00,  9.00,P,");
    }
    Plan().Recorder().Phone().compareState = kCompareNone;
  }
}

TEST_F(RunnerTest, RunnersComeAndGoWithTheTable) {
  for (StepId id : {step::UTM_BASEBAND_THERMISTOR_CHECK, step::UTM_SET_RF_ATTENUATION, step::TEST_STEP_WRITE}) {
    EXPECT_TRUE(StepRunners::Serves(id)) << id;
  }
  StepRunners::Unregister(state.runners);
  EXPECT_TRUE(state.runners.Missing(step::UTM_BASEBAND_THERMISTOR_CHECK));
  runners.Register(state.runners);
  EXPECT_FALSE(state.runners.Missing(step::UTM_BASEBAND_THERMISTOR_CHECK));
}

}  // namespace
}  // namespace station
