// The settling current measurements, the LED tests, the USB charging test,
// the JTAG test and the charge current calibration.
#include <cmath>
#include <cstring>
#include <fstream>

#include "board_state.h"
#include "periphery_bench.h"
#include "testkit/sim_jtag.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

// Checks the current measurements and the tests built on them, using either the simulated bench or
// fake instrument libraries. The fakes are steered through small files under the bus root: a test
// writes a file, sets up the instrument, calls the function, and may read a counter file back.
// ScriptedSupply replaces the bench's supply, so a test that calls it measures the script and no
// longer the phone. The results are compared with values worked out from the script or from the
// simulated hardware's settings.
class CurrentTest : public boardtest::PeripheryBench {
 protected:
  // The temporary stream is closed at the end of the statement, so the whole value is in the file
  // before the next call can read it. An older value is replaced, not appended to.
  void Setting(const char* name, const std::string& value) {
    std::ofstream(bus_.Root() / name, std::ios::trunc) << value;
  }
  // The VBAT supply replaced by one whose readings follow `readings`.
  void ScriptedSupply(const std::string& readings) {
    UtmNoData none{};
    // The old supply has to go first. The script and the zeroed counter are then written before
    // the new one is set up, so Readings() counts from the first scripted value.
    ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
    Setting("supply-currents", readings);
    Setting("supply-readings", "0");
    ASSERT_EQ(SetupSupply("VBAT", false, -1.0, "fakesupply_readings.dll"), 0) << ErrorText();
  }
  // Gives 0 when the file is missing or holds no number.
  int Readings() const {
    std::ifstream in(bus_.Root() / "supply-readings");
    int n = 0;
    in >> n;
    return n;
  }
  // Readings rising by `step` from `first`.
  static std::string Staircase(double first, double step, int count) {
    std::string text;
    // std::to_string writes six decimals, so steps below a microampere would be lost.
    // Staircase(0.010, 0.002, 3) gives "0.010000,0.012000,0.014000".
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(first + i * step);
    return text;
  }
  static std::string Repeat(const std::string& part, int times) {
    std::string text;
    // The comma goes before each part but the first, so the joined text is one list without an
    // empty entry.
    for (int i = 0; i < times; ++i) text += (i ? "," : "") + part;
    return text;
  }
};

// The result is the mean of the first window whose readings agree within the tolerance. For "four
// agree" that is (0.0100 + 0.0101 + 0.0102 + 0.0101) / 4 = 0.0101, and the fifth reading is never
// taken. In "a fall first" the 0.05 must leave the window, which takes a fifth reading. "Never
// agrees" has 120 readings, more than the 100 tries, and its neighbours differ by 10 mA against a
// tolerance of 4.
TEST_F(CurrentTest, TheSlidingWindowSettles) {
  struct Case {
    const char* name;
    std::string readings;
    int window;
    double tolerance;
    int result;
    double value;
    int readingsTaken;
  } cases[] = {
      {"four agree", "0.0100,0.0101,0.0102,0.0101,0.05", 4, 0.004, 0, 0.0101, 4},
      {"a window of one", "0.0123,0.5", 1, 0.0001, 0, 0.0123, 1},
      {"a fall first", "0.05,0.0100,0.0100,0.0100,0.0100", 4, 0.004, 0, 0.0100, 5},
      {"a charging current", "-0.2,-0.2,-0.2", 3, 0.001, 0, -0.2, 3},
      {"never agrees", Repeat("0.01,0.02", 60), 4, 0.004, 1020, 0.0, boardverify::kUnstableCurrentReadings},
      {"window 0", "0.01", 0, 0.004, 1030, 0.0, 0},
      {"window 17", "0.01", 17, 0.004, 1030, 0.0, 0},
      {"tolerance too small", "0.01", 4, 0.00005, 1030, 0.0, 0},
      {"tolerance too large", "0.01", 4, 1.5, 1030, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh supply for each case starts both the script and the counter again.
    ScriptedSupply(c.readings);
    Recorder::TakeLines();
    double result = 0.0;
    EXPECT_EQ(boardverify::MeasureUnstableCurrent(&result, c.window, c.tolerance, boardverify::State().vbat.get(),
                                                  &params_),
              c.result);
    EXPECT_NEAR(result, c.value, 1e-9);
    // The zeros in the table show that a bad window or tolerance is refused before the supply is
    // read at all.
    EXPECT_EQ(Readings(), c.readingsTaken);
    if (c.result == 1020) {
      EXPECT_TRUE(Contains(Recorder::TakeLines(), "MeasureUnstableCurrent(): Measurement failed, 4 samples within "
                                                  "4.000 mA was not found in 100 tries"));
    }
  }
  double result = 0.0;
  // Without a supply the code is the same 1030 as for a bad window.
  EXPECT_EQ(boardverify::MeasureUnstableCurrent(&result, 4, 0.004, nullptr, &params_), 1030);
  ScriptedSupply("0.0100,0.0101,0.0102,0.0101");
  EXPECT_EQ(boardverify::MeasureUnstableCurrent(&result, 4, 0.004, boardverify::State().vbat.get(), nullptr), 0)
      << "no log";
  EXPECT_NEAR(result, 0.0101, 1e-9);
}

// The run need not be made of neighbouring readings. In the first case 0.0100, 0.0100, 0.0101 and
// 0.0102 lie within 1 mA and average 0.010075, while the readings near 0.0130 are passed over. A
// drop of more than 5 mA, here from 0.020 to 0.010, starts the set again when clear is true and
// otherwise ends the measurement with -1. The staircase rises 2 mA each time, so no three readings
// are ever close enough.
TEST_F(CurrentTest, TheSampleSetFindsItsTightestRun) {
  struct Case {
    const char* name;
    std::string readings;
    int group;
    bool clear;
    int result;
    double value;
  } cases[] = {
      {"a tight run among outliers", "0.0100,0.0130,0.0101,0.0131,0.0102,0.0100", 4, false, 0, 0.010075},
      {"a fall restarts the set", "0.020,0.020,0.010,0.010,0.010,0.010,0.010", 4, true, 0, 0.010},
      {"a fall ends it", "0.020,0.020,0.010,0.010", 4, false, -1, 0.0},
      {"never tight", Staircase(0.010, 0.002, 120), 3, false, 1020, 0.0},
      {"group 0", "0.01", 0, false, 1030, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSupply(c.readings);
    // Starts at 7 so that the 0.0 expected with -1 has to be written by the call.
    double result = 7.0;
    EXPECT_EQ(boardverify::MultisampleLedCurrent(&result, c.group, 0.001, 0.005, c.clear,
                                                 boardverify::State().vbat.get()),
              c.result);
    // Takes in both 0 and -1; with the error codes the value is left unchecked.
    if (c.result <= 0) {
      EXPECT_NEAR(result, c.value, 1e-9);
    }
  }
}

// Red at full intensity draws ledAmps, green 0.85 and blue 1.3 times as much, and the trickle LED
// 0.6. Intensity scales this in proportion: green at 50 expects 0.85 / 2 = 0.425 of ledAmps, and
// ALL expects 3.15.
TEST_F(CurrentTest, TheLedsDrawByColourAndIntensity) {
  const double ledAmps = phone_.Firmware().Hardware().ledAmps;
  boardverify::TrickleLEDIndata trickle{1, 20};
  boardverify::LedCurrentOutdata out{};
  ASSERT_EQ(utmTrickleLED(&trickle, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.LedCurrent, ledAmps * 0.6 * 1000.0, 0.2);
  EXPECT_EQ(PhoneCommands("LEDC"), (std::vector<std::string>{"LEDC=4,1", "LEDC=4,0"}));

  struct Case {
    std::vector<const char*> colours;
    int count, intensity;
    double share;  // of ledAmps
    std::vector<std::string> on;
  } cases[] = {
      {{"RED", "END"}, 2, 100, 1.0, {"LEDC=1,3,100", "LEDC=1,1"}},
      {{"green"}, 0, 50, 0.85 / 2, {"LEDC=2,3,50", "LEDC=2,1"}},
      {{"ALL"}, 1, 100, 1.0 + 0.85 + 1.3, {"LEDC=1,3,100", "LEDC=1,1", "LEDC=2,3,100", "LEDC=2,1", "LEDC=3,3,100",
                                           "LEDC=3,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours.front());
    // Each case compares the complete list of LED commands, so those of the case before must be
    // gone.
    phone_.ClearLog();
    boardverify::TricolorLEDIndata in{1, {}, 20, c.intensity, c.count};
    for (size_t i = 0; i < c.colours.size(); ++i) in.Colours[i] = c.colours[i];
    ASSERT_EQ(utmTricolorLED(&in, &out, &params_), 0) << ErrorText();
    EXPECT_NEAR(out.LedCurrent, ledAmps * c.share * 1000.0, 0.3);
    std::vector<std::string> expected = c.on;
    // All three colours are switched off, in the order 3, 1, 2, even when only one was lit.
    for (const char* off : {"LEDC=3,0", "LEDC=1,0", "LEDC=2,0"}) expected.push_back(off);
    EXPECT_EQ(PhoneCommands("LEDC"), expected);
  }
  boardverify::TricolorLEDIndata pink{1, {"RED", "PINK"}, 20, 100, 2};
  // The colours are handled one after another: RED is already lit when PINK is refused, and the
  // error path doesn't switch it off again.
  EXPECT_EQ(utmTricolorLED(&pink, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmTricolorLED\nInvalid color: PINK");
  EXPECT_EQ(phone_.Firmware().Position()->Snapshot().loads.at("lights") > 0.0, true) << "the red LED stays on";
  boardverify::TricolorLEDIndata late{1, {"RED"}, -1, 100, 1};
  EXPECT_EQ(utmTricolorLED(&late, &out, &params_), 300);
  EXPECT_EQ(ErrorText(), "utmTricolorLED\nMeasDelay is negative (-1)");
}

// A dead LED gives a good return code and a current near 0, so the caller has to judge the value.
// Red is measured at the end to show that only the blue one is out.
TEST_F(CurrentTest, ADeadLedShowsNoCurrent) {
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.deadLeds = 0x4; });  // blue
  boardverify::TricolorLEDIndata blue{1, {"BLUE"}, 20, 100, 1};
  boardverify::LedCurrentOutdata out{};
  ASSERT_EQ(utmTricolorLED(&blue, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.LedCurrent, 0.0, 0.2);
  boardverify::TricolorLEDMultisampleIndata multi{1, {"BLUE"}, 20, 100, 1, 0.005, 0.001};
  ASSERT_EQ(utmTricolorLEDMultisample(&multi, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.LedCurrent, 0.0, 0.2);
  boardverify::TricolorLEDMultisampleIndata red{1, {"RED"}, 20, 100, 1, 0.005, 0.001};
  ASSERT_EQ(utmTricolorLEDMultisample(&red, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.LedCurrent, phone_.Firmware().Hardware().ledAmps * 1000.0, 0.3);
}

// The objects are removed step by step, supply first and DUT channel second, and the codes depend
// on that order. Without a supply, the tricolour tests pass on the 1030 of the measurement they
// call, while the trickle test reports 2060 itself.
TEST_F(CurrentTest, TheTricolourTestsWithoutTheirObjects) {
  boardverify::LedCurrentOutdata out{};
  UtmNoData none{};
  ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
  boardverify::TricolorLEDIndata in{1, {"RED"}, 20, 100, 1};
  EXPECT_EQ(utmTricolorLED(&in, &out, &params_), 1030) << "the settling measurement has no supply";
  boardverify::TricolorLEDMultisampleIndata multi{1, {"RED"}, 20, 100, 1, 0.005, 0.001};
  EXPECT_EQ(utmTricolorLEDMultisample(&multi, &out, &params_), 1030);
  boardverify::TrickleLEDIndata trickle{1, 20};
  EXPECT_EQ(utmTrickleLED(&trickle, &out, &params_), 2060);
  ASSERT_EQ(utmCleanupDutComChannel(&none, &none, &params_), 0);
  // Both objects are missing now, and the DUT is the one reported, so it is checked before any
  // measurement.
  EXPECT_EQ(utmTricolorLED(&in, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmTricolorLED\nInvalid DUT object");
  EXPECT_EQ(utmTricolorLEDMultisample(&multi, &out, &params_), 2060);
}

TEST_F(CurrentTest, TheMultisamplePassesEndAfterTen) {
  // Each pass: a settled base, a fall under the LED, a second base like the first.
  ScriptedSupply(Repeat("0.02,0.02,0.02,0.02,0.03,0.02,0.02,0.02,0.02", 12));
  boardverify::TricolorLEDMultisampleIndata in{1, {"RED"}, 0, 100, 1, 0.005, 0.001};
  boardverify::LedCurrentOutdata out{};
  EXPECT_EQ(utmTricolorLEDMultisample(&in, &out, &params_), 1020);
  EXPECT_EQ(ErrorText(), "utmTricolorLEDMultisample\nThe LED current was not clean in 10 passes");
  // Ten passes of nine readings. The script holds 12 * 9 = 108, so it is the pass limit that ends
  // the run and not the end of the script.
  EXPECT_EQ(Readings(), 90);
}

// The battery current falls by what the charger supplies, 175 mA. The phone is put into USBC=0
// before and after the charging step, and the failing cases must end there too.
TEST_F(CurrentTest, UsbChargingTakesOverBatteryCurrent) {
  boardverify::USBChargingIndata in{1, 0, 175.0, 20};
  boardverify::USBChargingOutdata out{};
  ASSERT_EQ(utmUSBCharging(&in, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.CurrentDrop, 175.0, 0.5);
  EXPECT_EQ(PhoneCommands("USBC"), (std::vector<std::string>{"USBC=0", "USBC=2", "USBC=0"}));
  struct Case {
    double current;
    int delay, result;
    const char* text;
  } cases[] = {{175.0, -5, 300, "Measure\nMeasDelay is negative (-5)"}, {100.0, 5, 200, "dCurrent out of range"}};
  for (const Case& c : cases) {
    phone_.ClearLog();
    // Empties the error list, so that front() below is the first error of this call.
    Recorder::TakeErrors();
    boardverify::USBChargingIndata bad{1, 0, c.current, c.delay};
    EXPECT_EQ(utmUSBCharging(&bad, &out, &params_), c.result);
    const std::vector<boardtest::Error> errors = Recorder::TakeErrors();
    // front() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().message.find(c.text), std::string::npos) << errors.front().message;
    EXPECT_EQ(PhoneCommands("USBC").back(), "USBC=0") << "Exit switches charging off";
  }
}

// The fake player returns whatever code the file holds. Codes 144 to 152 become a verdict with a
// return of 0, so even a failed play is a result; 153 and 154 mean that the player itself couldn't
// work, and give 300 with an empty verdict.
TEST_F(CurrentTest, TheJtagVerdicts) {
  boardverify::SetupJtagIndata setup{"fakejtag.dll", "Jtag1", true};
  UtmNoData none{};
  ASSERT_EQ(utmSetupJTAG(&setup, &none, &params_), 0) << ErrorText();
  struct Case {
    int player, result;
    const char* verdict;
  } cases[] = {{144, 0, "PASSED"},
               {145, 0, "CANT_OPEN_SVF_FILE"},
               {146, 0, "SVF_FILE_ERROR"},
               {147, 0, "FAILED or not connected JTAG"},
               {148, 0, "PROGRAMMING_ABORTED"},
               {149, 0, "UNKNOWN_SVF_FAILURE"},
               {150, 0, "FLASHPROGRAMMER_DEVICE_BUSY"},
               {151, 0, "FLASHPROGRAMMER_ERASE_REQUEST"},
               {152, 0, "UNKNOWN"},
               {153, 300, ""},
               {154, 300, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    Setting("jtag-result", std::to_string(c.player));
    jig_.ClearJournal();
    boardverify::JtagTestIndata in{"C:\\Dist\\idcode.svf", 0};
    boardverify::JtagTestOutdata out{};
    // Fills the buffer with text that has no terminator, so an empty verdict passes only if the
    // call wrote one.
    std::memset(out.Verdict, 'x', sizeof out.Verdict);
    EXPECT_EQ(utmJtagTest(&in, &out, &params_), c.result);
    EXPECT_STREQ(out.Verdict, c.verdict);
    // The pair of line requests holds only for a finished play; after a 300 the line stays on, as
    // checked at the end.
    if (c.result == 0) {
      EXPECT_EQ(LineRequests(), (std::vector<std::string>{"SET JTAG On", "SET JTAG Off"}));
    }
  }
  // The text of the last case, 154, which must therefore stay last in the table.
  EXPECT_EQ(ErrorText(), "utmJtagTest\nMarbeck not found");
  Setting("jtag-result", "153");
  boardverify::JtagTestIndata in{"x.svf", 0};
  boardverify::JtagTestOutdata out{};
  EXPECT_EQ(utmJtagTest(&in, &out, &params_), 300);
  EXPECT_EQ(ErrorText(), "utmJtagTest\nGiveIO not started");
  EXPECT_TRUE(jig_.Line("JTAG")) << "a failure leaves the line on";
}

TEST_F(CurrentTest, TheJtagTestWithoutItsObjects) {
  UtmNoData none{};
  boardverify::JtagTestIndata in{"x.svf", 0};
  boardverify::JtagTestOutdata out{};
  EXPECT_EQ(utmJtagTest(&in, &out, &params_), 300) << "no player object";
  EXPECT_EQ(ErrorText(), "utmJtagTest\nMarbeck not found");
  EXPECT_STREQ(out.Verdict, "");
  boardverify::SetupJtagIndata missing{"nosuchplayer.dll", "Jtag1", true};
  utmSetupJTAG(&missing, &none, &params_);
  // Setup with a missing library may or may not leave an object behind, and its return code isn't
  // checked. If there is one, the test must report the same error as with no object.
  if (boardverify::State().jtag) {
    EXPECT_EQ(utmJtagTest(&in, &out, &params_), 300) << "no player file";
    EXPECT_EQ(ErrorText(), "utmJtagTest\nMarbeck not found");
  }
  ASSERT_EQ(utmCleanupController(&none, &none, &params_), 0);
  // The controller is looked for before the player: no usable player is there either, yet the
  // error names the controller.
  EXPECT_EQ(utmJtagTest(&in, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmJtagTest\nInvalid Controller object");
}

// The JTAG player plays into the probe, whose target is the phone while the
// controller's "JTAG" line is on.
TEST_F(CurrentTest, TheJtagTestOnTheBench) {
  // Must outlive the calls below, as it is the target the player shifts its bits into.
  testkit::SimJtagProbe probe(jig_, phone_);
  ASSERT_TRUE(probe.Ok());
  // The player is given C:\Dist\idcode.svf, which stands for this path under the bus root.
  const std::filesystem::path file = bus_.Root() / "drive_c" / "Dist" / "idcode.svf";
  std::filesystem::create_directories(file.parent_path());
  // The SVF loads the 4-bit instruction E, then shifts out 32 bits and compares them with
  // 0B95C02F. A phone with any other ID code fails the comparison, as the second case does with
  // 1234567F.
  std::ofstream(file) << "STATE RESET IDLE;\nSIR 4 TDI (E);\nSDR 32 TDI (0) TDO (0B95C02F);\n";
  boardverify::SetupJtagIndata setup{"Marbeck.dll", "Jtag1", true};
  UtmNoData none{};
  ASSERT_EQ(utmSetupJTAG(&setup, &none, &params_), 0) << ErrorText();
  struct Case {
    uint32_t idcode;
    const char* verdict;
  } cases[] = {{0x0B95C02Fu, "PASSED"}, {0x1234567Fu, "FAILED or not connected JTAG"}};
  for (const Case& c : cases) {
    ChangeHardware([&](testkit::SimPhoneHardware& hw) { hw.jtagIdcode = c.idcode; });
    boardverify::JtagTestIndata in{"C:\\Dist\\idcode.svf", 5};
    boardverify::JtagTestOutdata out{};
    ASSERT_EQ(utmJtagTest(&in, &out, &params_), 0) << ErrorText();
    EXPECT_STREQ(out.Verdict, c.verdict);
    EXPECT_FALSE(jig_.Line("JTAG"));
  }
  boardverify::JtagTestIndata missing{"C:\\Dist\\none.svf", 0};
  boardverify::JtagTestOutdata out{};
  // A missing SVF file is a verdict as well and not an error, just as code 145 was with the fake
  // player.
  ASSERT_EQ(utmJtagTest(&missing, &out, &params_), 0) << ErrorText();
  EXPECT_STREQ(out.Verdict, "CANT_OPEN_SVF_FILE");
}

class ChargeCurrentTest : public CurrentTest {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp, so the flag is already there
  // when SetUp begins.
  ChargeCurrentTest() { separateDcio_ = true; }
  // The two currents are in milliamps: 200 and 600 show up as 0.2 A and 0.6 A on the DCIO supply.
  // A final voltage of 0 means that the output keeps its setting.
  int Calibrate(boardverify::CurrentCalibrationOutdata* out, int first = 200, int second = 600, double final = 0.0) {
    boardverify::CurrentCalibrationIndata in{1, 20, 1, first, second, 5.0, 1.0, final};
    return utmCurrentCalibration(&in, out, &params_);
  }
};

TEST_F(ChargeCurrentTest, TheChargeCurrentSenseIsTaughtTheDcioCurrent) {
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.chargeAdcGain = 1.08; });
  boardverify::CurrentCalibrationOutdata out{};
  ASSERT_EQ(Calibrate(&out), 0) << ErrorText();
  // The DCIO supply also carries what the phone itself draws, so this is added to both expected
  // currents.
  const double drawn = position_->DrawnCurrent();
  EXPECT_NEAR(out.FirstCurrent, (0.2 + drawn) * 1000.0, 1.0);
  EXPECT_NEAR(out.SecondCurrent, (0.6 + drawn) * 1000.0, 1.0);
  // 0.1 mA per step of a 1 mA sense that reads 8 % high.
  EXPECT_NEAR(out.Slope, 10.0 / 1.08, 0.05);
  const std::vector<std::string> lims = PhoneCommands("LIMS");
  // Entries 2 and 4 aren't compared here, as they carry the measured currents; the next test pins
  // them down with a fixed reading.
  ASSERT_EQ(lims.size(), 8u);
  EXPECT_EQ(lims[0], "LIMS=0");
  EXPECT_EQ(lims[1], "LIMS=6,2");
  EXPECT_EQ(lims[3], "LIMS=6,6");
  EXPECT_EQ(lims[5], "LIMS=6,0");
  EXPECT_EQ(lims[6], "LIMS=1");
  EXPECT_EQ(lims[7], "LIMS=3");
  EXPECT_FALSE(Dcio().Output(1).on);
  EXPECT_FALSE(jig_.Line("PowerChannel1"));
  EXPECT_NEAR(Dcio().Output(1).setVoltage, 5.0, 1e-9) << "a final voltage of 0 leaves it";
}

TEST_F(ChargeCurrentTest, WhatThePhoneStoredDecidesTheReturnedCurrent) {
  UtmNoData none{};
  // The cleanup removes every supply, so VBAT has to be set up and the phone fed again before DCIO
  // gets its fake.
  ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
  ASSERT_EQ(SetupSupply("VBAT"), 0);
  FeedPhone(3.8);
  Setting("supply-current", "0.04567");
  ASSERT_EQ(SetupSupply("DCIO", false, -1.0, "fakesupply_full.dll"), 0) << ErrorText();
  boardverify::CurrentCalibrationOutdata out{};
  ASSERT_EQ(Calibrate(&out), 0) << ErrorText();
  // Currents go to the phone in whole tenths of a milliamp: 0.04567 A is 456.7 tenths, rounded to
  // 457.
  EXPECT_EQ(PhoneCommands("LIMS=5"), (std::vector<std::string>{"LIMS=5,457", "LIMS=5,457"}));
  EXPECT_DOUBLE_EQ(out.FirstCurrent, 45.67);
  // The answer holds an ADC value and a stored current, twice. The first current, 450, isn't the
  // 457 that was sent, so it comes back negated as -450; the second matches, so the measured 45.67
  // mA is returned. With both ADC values at 100, the slope has a divisor of 0.
  baseband_->Update([](testkit::SimBasebandData& d) { d.answers["LIMS=3"] = "100,450,100,457"; });
  ASSERT_EQ(Calibrate(&out), 0) << ErrorText();
  EXPECT_DOUBLE_EQ(out.FirstCurrent, -450.0);
  EXPECT_DOUBLE_EQ(out.SecondCurrent, 45.67);
  EXPECT_TRUE(std::isinf(out.Slope)) << "equal ADC values";
}

TEST_F(ChargeCurrentTest, AFailureSwitchesTheChargerOff) {
  boardverify::CurrentCalibrationOutdata out{};
  // 250 is refused only after the charger line was switched on, so the cleanup has something to
  // undo: the On and Off pair below shows both steps.
  EXPECT_EQ(Calibrate(&out, 250), 200);
  EXPECT_NE(ErrorText().find("nCurrent out of range"), std::string::npos) << ErrorText();
  EXPECT_FALSE(Dcio().Output(1).on);
  EXPECT_FALSE(jig_.Line("PowerChannel1"));
  const std::vector<std::string> lines = LineRequests();
  EXPECT_EQ(lines, (std::vector<std::string>{"SET PowerChannel1 On", "SET PowerChannel1 Off"}));
  UtmNoData none{};
  ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
  jig_.ClearJournal();
  // With no supply the call ends before it touches the line, hence the empty list after the
  // journal was cleared.
  EXPECT_EQ(Calibrate(&out), 2060);
  EXPECT_TRUE(LineRequests().empty()) << "nothing switched";
}

}  // namespace
