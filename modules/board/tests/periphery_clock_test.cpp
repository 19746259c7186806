// The temperature, clock, SIM, memory-card, reset-logic and revision tests
// on the bench model.
#include <cmath>

#include "periphery_bench.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

// Drives the exported utm* tests against the simulated phone, jig and baseband, and compares what
// they return with what the bench was told to show. A test changes the simulated hardware or the
// phone's answers, calls a function with an input struct, and then reads the output struct, the
// error text and the recorded commands. Phone commands and switch requests pile up over a test, so
// some expected lists cover several calls and others follow an explicit clear. The fixture adds
// nothing to PeripheryBench but the name of this suite.
class ClockSimTest : public boardtest::PeripheryBench {};

// The ambient is 31 degrees and the sensor reads 2 high, so "degrees" must give 33 in either case
// of letters. A 0 in the table means that the value isn't compared, only that the format is
// accepted.
TEST_F(ClockSimTest, TemperaturesReadTheAmbientThroughThePhonesSensor) {
  position_->SetTemperature(31.0);
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.temperatureOffsetC = 2.0; });
  struct Case {
    const char* format;
    int value;
  } cases[] = {{"degrees", 33}, {"DEGREES", 33}, {"raw", 0}, {"volt", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    boardverify::ADTempIndata in{1, 1, c.format};
    boardverify::ADTempOutdata out{-1};
    ASSERT_EQ(utmADTemp(&in, &out, &params_), 0) << ErrorText();
    if (c.value != 0) {
      EXPECT_EQ(out.Value, c.value);
    }
  }
  // The thermistor falls 12 mV per degree from 1.25 V at 25 degrees.
  boardverify::ADTempIndata volt{1, 1, "volt"};
  boardverify::ADTempOutdata out{};
  ASSERT_EQ(utmADTemp(&volt, &out, &params_), 0);
  // The voltage follows the true 31 degrees, without the sensor offset: 1250 - 12 * 6 = 1178 mV.
  // At 33 degrees it would be 1154, well outside the tolerance of 6.
  EXPECT_NEAR(out.Value, 1250 - 12 * 6, 6);
  boardverify::ADTempIndata bad{1, 1, "kelvin"};
  EXPECT_EQ(utmADTemp(&bad, &out, &params_), 200);
  EXPECT_NE(ErrorText().find("Format"), std::string::npos) << ErrorText();
  // A null format has a code of its own, 2050, apart from the 200 for an unknown word.
  boardverify::ADTempIndata none{1, 1, nullptr};
  EXPECT_EQ(utmADTemp(&none, &out, &params_), 2050);
}

// The phone reads 28 + 3 = 31 degrees in both halves; only the reference changes. The first half
// has to run before SetupFixture, since it shows which inputs work without a fixture.
TEST_F(ClockSimTest, TheRadioTemperatureAgainstTheFixtureOrAnOutsideReference) {
  position_->SetTemperature(28.0);
  jig_.SetSensor("TempSensor1", 28.0);
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.temperatureOffsetC = 3.0; });
  boardverify::DiffRTempOutdata out{};
  // Without a fixture an outside reference needs none; 0.7 cut is 0 and does.
  boardverify::DiffRTempIndata outside{1, 0, 25.5};
  ASSERT_EQ(utmDiffRTemp(&outside, &out, &params_), 0) << ErrorText();
  EXPECT_EQ(out.RadioTemperature, 31);
  EXPECT_DOUBLE_EQ(out.ReferenceTemperature, 25.5);
  // 31 from the phone less the given 25.5.
  EXPECT_DOUBLE_EQ(out.Difference, 5.5);
  std::vector<std::string> lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "Temp set by outside source to 25.500000 C"));
  EXPECT_FALSE(Contains(lines, "Temp in fixture is"));
  boardverify::DiffRTempIndata almostZero{1, 0, 0.7};
  EXPECT_EQ(utmDiffRTemp(&almostZero, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmDiffRTemp\nInvalid Fixture object");

  ASSERT_EQ(SetupFixture(), 0) << ErrorText();
  // Drops the lines recorded so far, so that the ones checked below come from the measurement.
  Recorder::TakeLines();
  // The input that failed with 2060 above now passes, because the reference can be read from the
  // fixture's TempSensor1.
  ASSERT_EQ(utmDiffRTemp(&almostZero, &out, &params_), 0) << ErrorText();
  EXPECT_DOUBLE_EQ(out.ReferenceTemperature, 28.0);
  EXPECT_DOUBLE_EQ(out.Difference, 3.0) << "the phone's sensor reads 3 degrees high";
  lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "Temp in fixture is 28.000000 C"));
  EXPECT_TRUE(Contains(lines, "Measured radio temp value 31 degrees C"));
}

TEST_F(ClockSimTest, TheAlarmComesWhenDueAndAnOffsetCountsInWholeSeconds) {
  boardverify::RTCCheckIndata in{1, 1000};
  // The -1 values can't be mistaken for the expected interrupt result if the call writes nothing.
  boardverify::RTCCheckOutdata out{-1, -1};
  ASSERT_EQ(utmRTCCheck(&in, &out, &params_), 0) << ErrorText();
  EXPECT_EQ(out.InterruptResult, 0x10);
  EXPECT_LE(out.ElapsedSeconds, 1);
  EXPECT_EQ(baseband_->State().alarms, 1);
  // 2500 ms sets the alarm 2 seconds after the clock's reading.
  const std::vector<std::string> before = PhoneCommands("CRTC");
  // Read before the call, so the clock may tick once before the alarm is set. That is why now + 3
  // is accepted beside now + 2; 2500 ms rounded up to 3 seconds could also land there, but never
  // below now + 2.
  const uint32_t now = baseband_->RtcSeconds();
  boardverify::RTCCheckIndata later{1, 2500};
  ASSERT_EQ(utmRTCCheck(&later, &out, &params_), 0) << ErrorText();
  const testkit::SimBasebandState state = baseband_->State();
  EXPECT_GE(state.alarm, now + 2);
  EXPECT_LE(state.alarm, now + 3);
  // Counted against the list taken before the call, as the first check has already left its own
  // command in the log.
  EXPECT_EQ(PhoneCommands("CRTC").size(), before.size() + 1);
}

TEST_F(ClockSimTest, ThePeriodCountShowsTheCrystalsError) {
  boardverify::RTCPeriodIndata in{1, 32768};
  boardverify::RTCPeriodOutdata good{};
  ASSERT_EQ(utmRTCPeriod(&in, &good, &params_), 0) << ErrorText();
  EXPECT_EQ(good.Count, 1000000);
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.rtcPpm = -150.0; });  // a slow crystal
  boardverify::RTCPeriodOutdata slow{};
  ASSERT_EQ(utmRTCPeriod(&in, &slow, &params_), 0) << ErrorText();
  // A crystal 150 ppm slow stretches its period, so more counts fit into it: 1000000 / (1 -
  // 0.00015) is about 1000150. The count rises as the crystal slows.
  EXPECT_NEAR(slow.Count, 1000150, 1);
  // The log isn't cleared between the two measurements, so the three commands of a run appear
  // twice.
  EXPECT_EQ(PhoneCommands("MRTC"), (std::vector<std::string>{"MRTC=1,6", "MRTC=2", "MRTC=0", "MRTC=1,6", "MRTC=2",
                                                              "MRTC=0"}));
  boardverify::RTCPeriodIndata bad{1, 1000};
  EXPECT_EQ(utmRTCPeriod(&bad, &slow, &params_), 200);
}

// Runs the short test and then the full one on the same output struct, and ends with a voltage
// option that is refused. The options are matched without regard to case, as "1.8v ldo" shows.
TEST_F(ClockSimTest, TheSimTestsSequencesAndLevels) {
  boardverify::SIMTestOutdata out{};
  double* fields[] = {&out.ResetFirst, &out.ResetSecond, &out.ClockSecond, &out.ClockFirst, &out.DataFirst,
                      &out.DataSecond};
  // No line can measure -7 here, so a field that still holds it after the short test was not
  // written.
  for (double* field : fields) *field = -7.0;
  boardverify::SIMTestIndata shortTest{1, 5, "1.8v ldo", false};
  ASSERT_EQ(utmSIMTest(&shortTest, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.SupplyFirst, 1.8, 0.01);
  EXPECT_NEAR(out.Ground, 0.0, 0.01);
  EXPECT_NEAR(out.SupplyLast, 0.0, 0.01) << "the regulator is off before the last reading";
  for (double* field : fields) EXPECT_EQ(*field, -7.0) << "a short test leaves the others";
  // The order is part of the check: the meter joins a line before the load and leaves it first.
  // The short run also releases SimDat, although it never connected it.
  EXPECT_EQ(SwitchRequests(),
            (std::vector<std::string>{"CONNECT SimVcc DMM", "CONNECT SimVcc Load", "DISCONNECT SimVcc DMM",
                                      "DISCONNECT SimVcc Load", "DISCONNECT SimDat DMM",
                                      "DISCONNECT SimDat Load", "CONNECT SimGnd DMM", "CONNECT SimGnd Load",
                                      "DISCONNECT SimGnd DMM", "DISCONNECT SimGnd Load", "CONNECT SimVcc DMM",
                                      "CONNECT SimVcc Load", "DISCONNECT SimVcc DMM", "DISCONNECT SimVcc Load"}));
  EXPECT_EQ(PhoneCommands("SIMC"), (std::vector<std::string>{"SIMC=0,4", "SIMC=5,1", "SIMC=0,0", "SIMC=0,0"}));

  // Both logs start empty for the full run; otherwise its lists would begin with the short run's
  // entries.
  jig_.ClearJournal();
  phone_.ClearLog();
  boardverify::SIMTestIndata fullTest{1, 5, "3.0V LDO", true};
  ASSERT_EQ(utmSIMTest(&fullTest, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.SupplyFirst, 3.0, 0.01);
  EXPECT_NEAR(out.ResetFirst, 3.0, 0.01);
  EXPECT_NEAR(out.ClockFirst, 3.0, 0.01);
  EXPECT_NEAR(out.ResetSecond, 0.0, 0.01);
  EXPECT_NEAR(out.ClockSecond, 0.0, 0.01);
  EXPECT_NEAR(out.DataFirst, 3.0, 0.01);
  EXPECT_NEAR(out.DataSecond, 0.0, 0.01);
  EXPECT_EQ(PhoneCommands("SIMC"),
            (std::vector<std::string>{"SIMC=0,3", "SIMC=5,1", "SIMC=1,1", "SIMC=3,3", "SIMC=1,0", "SIMC=3,2",
                                      "SIMC=1,0", "SIMC=3,3", "SIMC=2,1", "SIMC=2,0", "SIMC=0,0", "SIMC=0,0"}));
  const std::vector<std::string> requests = SwitchRequests();
  // Has to be an ASSERT, since the lines below index into the list. The short run made 14
  // requests; the full one makes 32.
  ASSERT_EQ(requests.size(), 32u);
  EXPECT_EQ(requests[2], "DISCONNECT SimVcc DMM");
  // At this place the short run released SimDat; the full run goes on to the reset line instead.
  EXPECT_EQ(requests[4], "CONNECT SimRst DMM");
  EXPECT_TRUE(jig_.Connections().empty()) << "every line released";

  boardverify::SIMTestIndata bad{1, 5, "2.5V LDO", false};
  EXPECT_EQ(utmSIMTest(&bad, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmSIMTest\nNot a valid voltage option '2.5V LDO'");
}

// An open contact is a finding and not a failure: the call still returns 0 and reports it as
// Result 0. The level test then shows which line is open, since the supply still reads 3.0 V and
// only the reset level is missing.
TEST_F(ClockSimTest, AnOpenSimContactShowsInItsLevelAndTheInterfaceCheck) {
  boardverify::SIMCommunicationIndata in{1, 0, 3.0};
  boardverify::SIMCommunicationOutdata result{-1};
  ASSERT_EQ(utmSIMCommunication(&in, &result, &params_), 0) << ErrorText();
  EXPECT_EQ(result.Result, 1);
  EXPECT_EQ(PhoneCommands("SICT"), (std::vector<std::string>{"SICT=1"}));
  EXPECT_EQ(SwitchRequests(),
            (std::vector<std::string>{"CONNECT SimCard SimConnector", "DISCONNECT SimCard SimConnector"}));
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.openSimLine = "SimRst"; });
  ASSERT_EQ(utmSIMCommunication(&in, &result, &params_), 0) << ErrorText();
  EXPECT_EQ(result.Result, 0);
  boardverify::SIMTestIndata full{1, 5, "3.0V LDO", true};
  boardverify::SIMTestOutdata out{};
  ASSERT_EQ(utmSIMTest(&full, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.SupplyFirst, 3.0, 0.01);
  EXPECT_NEAR(out.ResetFirst, 0.0, 0.01) << "the open reset contact";
  boardverify::SIMCommunicationIndata wrong{1, 0, 2.5};
  // The refusal comes after the card path was connected, and the disconnect seen in the good run
  // above is not reached.
  EXPECT_EQ(utmSIMCommunication(&wrong, &result, &params_), 200);
  EXPECT_TRUE(jig_.Connected("SimCard", "SimConnector")) << "a failing step leaves the path";
}

TEST_F(ClockSimTest, MemoryCardItems) {
  baseband_->Update([](testkit::SimBasebandData& d) {
    // Only the number before the comma counts: "0x1B,SD01" gives 27.
    d.mmcId[0] = "0x1B,SD01";
    d.mmcId[1] = "0x3C0";
  });
  struct Case {
    const char* item;
    std::string date;
    int result, value;
  } cases[] = {{"MEMID", "0512", 0, 0x1B}, {"size", "0512", 0, 0x3C0},       {"AssemblyDate", "0512", 0, 512},
               {"assemblydate", "05/12", 0, 5012}, {"Presence", "", 0, 1}, {"Serial", "", 2050, -1}};
  // The dates show how text becomes a number. "0512" is read as decimal 512, not as octal, and
  // "05/12" gives 5012, as if the slash were a 0. Item names may be in any case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // An empty date leaves the phone's last one in place, so it doesn't stand for an empty answer.
    if (!c.date.empty()) baseband_->Update([&](testkit::SimBasebandData& d) { d.mmcId[2] = c.date; });
    boardverify::TestMMCIndata in{1, 0, c.item};
    // None of the cases expects -5, so a value must be written each time, even the -1 of the
    // refused item.
    boardverify::TestMMCOutdata out{-5};
    EXPECT_EQ(utmTestMMC(&in, &out, &params_), c.result) << ErrorText();
    EXPECT_EQ(out.Value, c.value);
  }
  // Belongs to the last case of the table, so "Serial" has to stay last.
  EXPECT_EQ(ErrorText(), "utmTestMMC\nNot accepted:Serial");
  // A date that does not fit a number is the phone's bad answer.
  baseband_->Update([](testkit::SimBasebandData& d) { d.mmcId[2] = "99999999999999999999"; });
  boardverify::TestMMCIndata in{1, 0, "AssemblyDate"};
  boardverify::TestMMCOutdata out{};
  EXPECT_EQ(utmTestMMC(&in, &out, &params_), 300);
}

// Steps down from 3.3 V by 0.1 V: 3.2, then 3.1, the first step under the 3.15 V limit, then 3.0,
// where the current falls below 5 mA and the run ends well before its stop voltage of 2.5 V.
TEST_F(ClockSimTest, AResetLogicRunStopsWhereThePhoneResets) {
  // The phone stops below 3.0 V at its pins: set to 3.0 V, the drop over its
  // contacts takes it there.
  boardverify::TestResetLogicIndata in{1, 5, 0.1, 3.3, 2.5, 0.005, 3.15, 17, 1, 2, 0};
  boardverify::TestResetLogicOutdata out{};
  ASSERT_EQ(utmTestResetLogic(&in, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.Voltage, 3.0, 1e-9);
  EXPECT_LT(out.CurrentMilliamps, 5.0);
  EXPECT_EQ(PhoneCommands("PPWR").front(), "PPWR=3,17");
  EXPECT_EQ(PhoneCommands("GDCL"), (std::vector<std::string>{"GDCL=0", "GDCL=1"}));
  const std::vector<std::string> lines = LineRequests();
  // Guards the three index accesses that follow.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "SET Vbus Off");
  EXPECT_EQ(lines[1], "SET Uart Off");
  EXPECT_EQ(lines[2], "SET Uart On") << "the phone still ran at 3.1 V";
}

TEST_F(ClockSimTest, APhoneThatNeverResetsEndsOneStepBelowTheStopVoltage) {
  boardverify::TestResetLogicIndata in{1, 5, 0.1, 3.6, 3.3, 0.005, 3.45, 17, 0, 1, 0};
  boardverify::TestResetLogicOutdata out{};
  Recorder::TakeLines();
  ASSERT_EQ(utmTestResetLogic(&in, &out, &params_), 0) << ErrorText();
  // The steps are 3.6, 3.5, 3.4 and 3.3; the voltage is lowered once more before the run ends, so
  // 3.2 is reported. The supply check below shows that 3.2 V was never set.
  EXPECT_NEAR(out.Voltage, 3.2, 1e-9);
  EXPECT_GT(out.CurrentMilliamps, 10.0) << "the last step's current";
  EXPECT_NEAR(Supply().Output(1).setVoltage, 3.3, 1e-9);
  EXPECT_EQ(PhoneCommands("PPWR"), (std::vector<std::string>{"PPWR=3,238", "PPWR=3,17"}));
  EXPECT_TRUE(jig_.Line("Uart")) << "UART on again";
  const std::vector<std::string> lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "Writing pass/fail-flag to PP area: 238"));
  // 3.4 V is the first step under the 3.45 V limit, and the phone is still drawing current there.
  EXPECT_TRUE(Contains(lines, "Error: DUT still running below Reset Voltage limit= 3.450000V"));
}

// A step of 0 never moves and a negative one climbs, while a stop of minus infinity is never
// reached. NaN needs its own care, because every ordered comparison with it is false and a plain
// "step <= 0" would let it pass.
TEST_F(ClockSimTest, AResetLogicStepThatNeverEndsOrRaisesIsRefused) {
  const double nan = std::nan("");
  struct Case {
    double step, start, stop;
  } cases[] = {{0.0, 3.6, 3.3}, {-0.1, 3.6, 3.3}, {nan, 3.6, 3.3}, {0.1, nan, 3.3}, {0.1, 3.6, -INFINITY}};
  for (const Case& c : cases) {
    boardverify::TestResetLogicIndata in{1, 5, c.step, c.start, c.stop, 0.005, 3.45, 17, 1, 1, 0};
    boardverify::TestResetLogicOutdata out{};
    EXPECT_EQ(utmTestResetLogic(&in, &out, &params_), 2050);
  }
  // The refusal must come before the first write to the phone, so a bad input leaves its stored
  // flag alone.
  EXPECT_TRUE(PhoneCommands("PPWR").empty()) << "nothing was written";
}

// "int" fills both the number and the text, 0x1B being 27, while "STRING" gives the text and a
// revision of -1. A bad format is 2050 and a part that the phone doesn't know is 200.
TEST_F(ClockSimTest, ComponentRevisionsAsNumberOrText) {
  struct Case {
    const char* component;
    const char* format;
    int result, revision;
    const char* text;
  } cases[] = {{"MIXED_SIGNAL", "int", 0, 0x1B, "0x1B"},
               {"MIXED_SIGNAL", "STRING", 0, -1, "0x1B"},
               {"MIXED_SIGNAL", "hex", 2050, -1, ""},
               {"NO_SUCH_PART", "STRING", 200, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " " + c.format);
    boardverify::CheckCompRevisionIndata in{1, c.component, c.format};
    boardverify::CheckCompRevisionOutdata out{};
    // 99 is never expected, so the -1 must be written by the call, on failures too.
    out.Revision = 99;
    EXPECT_EQ(utmCheckCompRevision(&in, &out, &params_), c.result) << ErrorText();
    EXPECT_EQ(out.Revision, c.revision);
    EXPECT_STREQ(out.Answer, c.text);
  }
}

TEST_F(ClockSimTest, TestsBeforeTheirObjects) {
  UtmNoData none{};
  // Takes away the switch that the bench had set up, so the next call finds none.
  ASSERT_EQ(utmCleanupSwitch(&none, &none, &params_), 0);
  boardverify::SIMCommunicationIndata sim{1, 0, 0.0};
  boardverify::SIMCommunicationOutdata result{};
  EXPECT_EQ(utmSIMCommunication(&sim, &result, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmSIMCommunication\nInvalid Switch object");
  // The other tests use DUT 1; these numbers have no channel and all end in the same error.
  for (int dut : {0, 9, 2}) {
    boardverify::ADTempIndata in{dut, 1, "raw"};
    boardverify::ADTempOutdata out{};
    EXPECT_EQ(utmADTemp(&in, &out, &params_), 2060);
    EXPECT_EQ(ErrorText(), "utmADTemp\nInvalid DUT channel");
  }
}

}  // namespace
