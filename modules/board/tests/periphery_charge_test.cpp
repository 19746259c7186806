// The battery-data current calibration, the charge and battery calibration
// and the fuel-gauge tests: the VBAT supply on the phone's battery contacts,
// the DCIO supply on its charger input, the battery-data line on the jig.
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <fstream>

#include "board_state.h"
#include "periphery_bench.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

// The volts of one count of the phone's 10-bit converter. A count of 4.6875 mV, for example, puts
// 3.6 V at 768 and 4.2 V at 896.
constexpr double kLsb = testkit::SimPhoneHardware::kAdcFullScaleVolts / 1024;

// Each test runs a calibration against the simulated phone and two supplies, then compares the
// results with the hardware values it set and with the exact commands sent. Where a reading must
// be chosen freely, FakeSupply or MeterFake puts a test-tree driver in place of a simulated
// instrument, and Setting writes the files that steer it. The driver has to be swapped before the
// run; its settings may change between runs.
class ChargeTest : public boardtest::PeripheryBench {
 protected:
  // The bench's SetUp reads this flag to decide whether to build the charger path and the DCIO
  // supply, so it has to be set in the constructor.
  ChargeTest() { separateDcio_ = true; }
  void Setting(const char* name, const std::string& value) {
    // The temporary stream closes at the end of the statement, so the value is on disk before the
    // next driver call. Truncating drops what an earlier setting left.
    std::ofstream(bus_.Root() / name, std::ios::trunc) << value;
  }
  // A supply of the module replaced by a test-tree one.
  void FakeSupply(const char* variant, const char* file) {
    // The cleanup takes no name and drops both supplies. Both are therefore set up again, only the
    // named one with the test file, and VBAT is fed 3.8 V once more. An ASSERT that fails in here
    // leaves this helper only; the test itself goes on.
    UtmNoData none{};
    ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
    for (const char* v : {"VBAT", "DCIO"}) {
      const bool fake = std::string(v) == variant;
      ASSERT_EQ(SetupSupply(v, false, -1.0, fake ? file : ""), 0) << ErrorText();
    }
    FeedPhone(3.8);
  }
  void MeterFake() {
    UtmNoData none{};
    ASSERT_EQ(utmCleanupMultimeter(&none, &none, &params_), 0);
    ASSERT_EQ(SetupMeter("fakemeter.dll"), 0);
  }
  static std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
  bool Has(const std::string& command) {
    // The first four characters are the mnemonic, and the whole command must then match:
    // "LBDA=4,150" is not found in "LBDA=4,1500". For a prefix the tests use PhoneCommands
    // directly.
    const std::vector<std::string> all = PhoneCommands(command.substr(0, 4));
    return std::find(all.begin(), all.end(), command) != all.end();
  }
};

TEST_F(ChargeTest, TheBatteryDataSourceIsTaughtItsCurrent) {
  struct Case {
    const char* mode;
    double gain;
    bool load;
    double microamps;
    int stored;
    // The stored value is the current in tenths of a microampere, so 15.0 becomes 150. A source at
    // 0.8 of its strength gives 15 * 0.8 = 12 and stores 120: the phone is taught what was
    // measured, not the nominal value. The small letters in the second row show that the mode's
    // case does not matter.
    const char* source;
  } cases[] = {{"15MICROAMP", 1.0, false, 15.0, 150, "LBDA=5,1,4"},
               {"7p5microamp", 1.0, true, 7.5, 75, "LBDA=5,2,4"},
               {"15MICROAMP", 0.8, false, 12.0, 120, "LBDA=5,1,4"}};  // a weak source
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.gain));
    ChangeHardware([&](testkit::SimPhoneHardware& hw) { hw.bdataSourceGain = c.gain; });
    jig_.ClearJournal();
    phone_.ClearLog();
    Recorder::TakeLines();
    boardverify::BDataCalibrationIndata in{1, 0, 100000.0, 5, 4, c.mode, c.load};
    boardverify::BDataCalibrationOutdata out{};
    ASSERT_EQ(utmBDataCalibration(&in, &out, &params_), 0) << ErrorText();
    EXPECT_NEAR(out.CurrentMicroamps, c.microamps, 0.01);
    EXPECT_EQ(out.StoredValue, c.stored) << "the phone keeps its source's true current";
    EXPECT_TRUE(Contains(Recorder::TakeLines(),
                         "Measured " + std::to_string(c.microamps / 10.0).substr(0, 5) + " V over 100000 ohm."));
    const std::string k = std::string(c.mode) == "15MICROAMP" ? "1" : "2";
    // The order matters to the phone: the source is switched on for the measurement, the value is
    // handed over with LBDA=4 and tied to its source with LBDA=1, and the source goes off last.
    EXPECT_EQ(PhoneCommands("LBDA"),
              (std::vector<std::string>{"LBDA=0", c.source, "LBDA=4," + std::to_string(c.stored), "LBDA=1," + k,
                                        k == "1" ? "LBDA=3" : "LBDA=3,2", "LBDA=5,0"}));
    std::vector<std::string> expected = {"CONNECT BDATA DMM", "DISCONNECT BDATA DMM"};
    // The load has to leave the line before the meter reads it. With 47000 ohm beside the 100000
    // ohm, 7.5 microamperes would drop about 0.24 V instead of 0.75 V and far too small a current
    // would be taught.
    if (c.load) {
      expected.insert(expected.begin(), "DISCONNECT BDATA LOAD");
      expected.push_back("CONNECT BDATA LOAD");
    }
    EXPECT_EQ(SwitchRequests(), expected);
    if (c.load) {
      // The calibration ends with the load back on the line. The next row runs without the load
      // flag and would measure through it, so the test takes it off.
      ASSERT_EQ(boardverify::State().matrix->Disconnect("BDATA", "LOAD"), 0);  // the line back off the load
    }
  }
}

TEST_F(ChargeTest, BatteryDataArgumentsAndReadingsThatCannotBeTaught) {
  boardverify::BDataCalibrationOutdata out{};
  // NaN compares false with everything, so a check for "zero or less" alone would let it pass. The
  // load flag is set to show that not even the load is disconnected before the refusal.
  for (double ohms : {0.0, -5.0, std::nan("")}) {
    boardverify::BDataCalibrationIndata in{1, 0, ohms, 5, 4, "15MICROAMP", true};
    EXPECT_EQ(utmBDataCalibration(&in, &out, &params_), 2050);
  }
  EXPECT_TRUE(SwitchRequests().empty()) << "refused before anything is switched";
  boardverify::BDataCalibrationIndata mode{1, 0, 100000.0, 5, 4, "20MICROAMP", false};
  EXPECT_EQ(utmBDataCalibration(&mode, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmBDataCalibration\nInvalid mode");
  MeterFake();
  // Neither reading can be turned into a whole number of tenths of a microampere: NaN has no
  // value, and 9.9E37 V over 100000 ohm is far beyond an int. The range is therefore checked on
  // the floating-point value, after the meter has been connected.
  for (const char* reading : {"nan", "9.9E37"}) {
    Setting("meter-dc", reading);
    boardverify::BDataCalibrationIndata in{1, 0, 100000.0, 5, 4, "15MICROAMP", false};
    EXPECT_EQ(utmBDataCalibration(&in, &out, &params_), 2050) << reading;
    EXPECT_NE(ErrorText().find("The BDATA current in 0.1 uA"), std::string::npos) << ErrorText();
    EXPECT_TRUE(jig_.Connected("BDATA", "DMM")) << "the line stays on the meter";
  }
  // A good reading works again with the line still on the meter from the refused runs: 1.5 V over
  // 100000 ohm is 15 microamperes, stored as 150.
  Setting("meter-dc", "1.5");
  boardverify::BDataCalibrationIndata in{1, 0, 100000.0, 0, 4, "15MICROAMP", false};
  ASSERT_EQ(utmBDataCalibration(&in, &out, &params_), 0) << ErrorText();
  EXPECT_DOUBLE_EQ(out.CurrentMicroamps, 15.0);
  EXPECT_TRUE(Has("LBDA=4,150"));
}

TEST_F(ChargeTest, TheBatteryDataResistanceNeedsNoPhone) {
  UtmNoData none{};
  // The phone's channel is closed first, so the call can succeed only if it never asks for the
  // phone.
  ASSERT_EQ(utmCleanupDutComChannel(&none, &none, &params_), 0);
  boardverify::ResistorCalibrationOutdata out{};
  Recorder::TakeLines();
  ASSERT_EQ(utmResistorCalibrationBDATA(&none, &out, &params_), 0) << ErrorText();
  // The two resistors lie in parallel: 100000 and 47000 ohm give about 31973 ohm.
  EXPECT_NEAR(out.Ohms, 1.0 / (1.0 / 100000.0 + 1.0 / 47000.0), 100.0) << "the jig's resistor and the load";
  char line[64];
  std::snprintf(line, sizeof line, "Measured  %f Ohm", out.Ohms);
  EXPECT_TRUE(Contains(Recorder::TakeLines(), line));
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT DMM BDATA", "CONNECT LOAD BDATA",
                                                         "DISCONNECT DMM BDATA", "DISCONNECT LOAD BDATA"}));
  jig_.ClearJournal();
  // The first connection fails, so the load is never connected. Both disconnects are sent all the
  // same, and the switch's code 2 comes back. Here a failure clears the path, while the current
  // calibration above leaves it.
  jig_.FailNext("CONNECT", 2, "Relay stuck");
  EXPECT_EQ(utmResistorCalibrationBDATA(&none, &out, &params_), 2);
  EXPECT_EQ(SwitchRequests(), (std::vector<std::string>{"CONNECT DMM BDATA", "DISCONNECT DMM BDATA",
                                                         "DISCONNECT LOAD BDATA"}));
}

// The five flags choose the parts of the calibration and go into the structure in this order. The
// list is positional, so a field added to the structure shifts what follows. 1023 * kLsb is the
// voltage of the highest code, and 3.6 and 4.2 are the two battery voltages calibrated at.
boardverify::ChargeandBatteryCalibrationIndata Calibration(bool g, bool i, bool b, bool f, bool n) {
  return {1, 20, 1.0, 5.0, g, i, b, f, n, 100000.0, 1023 * kLsb, 4.8, 0.0, 3.6, 4.2, 4, 100, 800, false};
}

TEST_F(ChargeTest, EveryFlagCombinationOfTheChargeAndBatteryCalibration) {
  // The five bits of the counter are the five flags, so 0 to 31 covers each combination once. 5,
  // for example, is bits 1 and 4: G and B.
  for (int flags = 0; flags < 32; ++flags) {
    const bool g = flags & 1, i = flags & 2, b = flags & 4, f = flags & 8, n = flags & 16;
    SCOPED_TRACE("G I B F N = " + std::to_string(g) + std::to_string(i) + std::to_string(b) + std::to_string(f) +
                 std::to_string(n));
    jig_.ClearJournal();
    phone_.ClearLog();
    boardverify::ChargeandBatteryCalibrationIndata in = Calibration(g, i, b, f, n);
    boardverify::ChargeandBatteryCalibrationOutdata out{};
    ASSERT_EQ(utmChargeandBatteryCalibration(&in, &out, &params_), 0) << ErrorText();
    // Each part is known by its commands. The charge currents are needed by four of the parts but
    // not by B, and the battery-data source is needed by B and by G, because the ground
    // measurement uses that line as well.
    EXPECT_EQ(!PhoneCommands("LIMS=6").empty(), i || g || f || n) << "the charge currents";
    EXPECT_EQ(Has("LIMS=0"), i);
    EXPECT_EQ(Has("LGND=1"), g);
    EXPECT_EQ(Has("LBDA=1,2"), b);
    EXPECT_EQ(!PhoneCommands("LVBA=4").empty(), f);
    EXPECT_EQ(!PhoneCommands("RFUG").empty(), n);
    EXPECT_EQ(!PhoneCommands("LBDA=5,1").empty(), b || g);
    std::vector<std::string> switches = SwitchRequests();
    if (b || g) {
      ASSERT_FALSE(switches.empty());
      EXPECT_EQ(switches.front(), "CONNECT BDATA DMM");
    }
    // The meter is taken off the line even when no part connected it, so the list is never empty
    // and back() is valid. With no flag set, the charger channel is still switched on and off
    // once.
    EXPECT_EQ(switches.back(), "DISCONNECT BDATA DMM");
    EXPECT_EQ(LineRequests(), (std::vector<std::string>{"SET PowerChannel1 On", "SET PowerChannel1 Off"}));
    EXPECT_FALSE(Dcio().Output(1).on);
  }
}

TEST_F(ChargeTest, TheCalibrationsBringThePhonesReadingsToTheTrueValues) {
  // Each error put into the hardware must come back in the result that belongs to it: 0.2 ohm as
  // 200 milliohms, a charge converter reading 8 % high as a slope of 10 / 1.08 = 9.26, and the 3 %
  // of the main converter in the VBAT values.
  ChangeHardware([](testkit::SimPhoneHardware& hw) {
    hw.groundResistanceOhms = 0.2;
    hw.chargeAdcGain = 1.08;
    hw.adcGain = 1.03;
  });
  boardverify::ChargeandBatteryCalibrationIndata in = Calibration(true, true, true, true, true);
  boardverify::ChargeandBatteryCalibrationOutdata out{};
  ASSERT_EQ(utmChargeandBatteryCalibration(&in, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.GroundResistance, 200, 12) << "milliohms";
  EXPECT_NEAR(out.ChargeSlope, 10.0 / 1.08, 0.1);
  EXPECT_EQ(out.BDataLow, 75);
  EXPECT_EQ(out.BDataHigh, 150);
  // The ideal values come from the voltages alone, 3.6 V / kLsb = 768 and 4.2 V / kLsb = 896, and
  // ignore the converter's error. The taught values contain it: 768 * 1.03 is about 791.
  EXPECT_EQ(out.FirstIdealAdc, 768);
  EXPECT_EQ(out.SecondIdealAdc, 896);
  // The ADC values taught are what the phone's ADC reads at the points.
  EXPECT_NEAR(out.VbatAdc[0], 3.6 * 1.03 / kLsb, 3.0);
  EXPECT_NEAR(out.VbatAdc[1], 4.2 * 1.03 / kLsb, 3.0);
  // Current out of the VBAT supply counts as positive, so charging makes it negative, and a
  // stronger charge gives the smaller number.
  EXPECT_LT(out.LowVbatCurrent, 0.0) << "the battery is charged";
  EXPECT_LT(out.HighVbatCurrent, out.LowVbatCurrent);
  EXPECT_GT(out.HighBDataAdc, out.LowBDataAdc);
  EXPECT_NE(out.CounterValue, 0);
  EXPECT_TRUE(std::isfinite(out.CounterRatio));
  const std::vector<std::string> ground = PhoneCommands("LGND=4");
  ASSERT_EQ(ground.size(), 1u);
  // The value starts after the seven characters "LGND=4,".
  EXPECT_NEAR(std::atoi(ground.front().c_str() + 7), 200, 12);
}

TEST_F(ChargeTest, TheGroundResistanceFormulaAndANegativeResult) {
  FakeSupply("VBAT", "fakesupply_readings.dll");
  Setting("supply-readings", "0");
  // The low point draws less than the high point here, so the difference of the currents, 0.1 -
  // 0.5, is negative and turns the sign of the resistance.
  Setting("supply-currents", "0.1,0.5");  // low point, high point: the wrong way round
  boardverify::ChargeandBatteryCalibrationIndata in = Calibration(true, false, false, false, false);
  in.GroundScale = 1.8;
  boardverify::ChargeandBatteryCalibrationOutdata out{};
  ASSERT_EQ(utmChargeandBatteryCalibration(&in, &out, &params_), 0) << ErrorText();
  // The rise of the converter is scaled to volts and divided by the difference of the currents. A
  // rise of 100 counts would give 100 / 1023 * 1.8 / -0.4 = -0.44 ohm. The result in milliohms is
  // cut toward zero, not rounded.
  const double ohms = (out.HighBDataAdc - out.LowBDataAdc) / 1023.0 * 1.8 / (0.1 - 0.5);
  ASSERT_LT(ohms, 0.0);
  EXPECT_EQ(out.GroundResistance, static_cast<int>(ohms * 1000.0)) << "kept negative";
  // The caller gets the negative value and can see that something was reversed. The phone is sent
  // 0 in its place.
  EXPECT_TRUE(Has("LGND=4,0")) << "sent as 0";
}

TEST_F(ChargeTest, BatteryDataValuesAboveTheirCapAndTheDelay) {
  MeterFake();
  // 3.0 V over 100000 ohm is 30 microamperes, or 300 tenths. The results keep 300 while the
  // command to the phone stops at 255, for both sources.
  Setting("meter-dc", "3.0");
  boardverify::ChargeandBatteryCalibrationIndata in = Calibration(false, false, true, false, false);
  in.Delay = 1000;
  boardverify::ChargeandBatteryCalibrationOutdata out{};
  ASSERT_EQ(utmChargeandBatteryCalibration(&in, &out, &params_), 0) << ErrorText();
  EXPECT_EQ(out.BDataLow, 300);
  EXPECT_EQ(out.BDataHigh, 300);
  EXPECT_EQ(PhoneCommands("LBDA=4"), (std::vector<std::string>{"LBDA=4,255", "LBDA=4,255"}));
  EXPECT_TRUE(PhoneCommands("LIMS=6").empty()) << "B alone sets no charge current";
  boardverify::ChargeandBatteryCalibrationIndata late = in;
  // A delay of 1000 was accepted, and -1 is refused with its own code 300. The value is repeated
  // in the error text.
  late.Delay = -1;
  EXPECT_EQ(utmChargeandBatteryCalibration(&late, &out, &params_), 300);
  EXPECT_EQ(ErrorText(), "utmChargeandBatteryCalibration\nMeasDelay is negative (-1)");
  UtmNoData none{};
  ASSERT_EQ(utmCleanupSwitch(&none, &none, &params_), 0);
  EXPECT_EQ(utmChargeandBatteryCalibration(&in, &out, &params_), 2060);
  EXPECT_EQ(ErrorText(), "utmChargeandBatteryCalibration\nInvalid Switch object");
}

TEST_F(ChargeTest, TheFuelGaugeVoltageByInterpolation) {
  FakeSupply("DCIO", "fakesupply_readings.dll");
  struct Case {
    double target;
    const char* supply;
    int result;
    double volts;
  } cases[] = {{0.5, "DCIO", 0, 3.75}, {1.0, "DCIO", 2050, 0.0}, {std::nan(""), "DCIO", 2050, 0.0},
               {0.5, "dcio", 2050, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + c.supply);
    // The reading position goes back to 0 before each run, so that a run starts with the first of
    // the three currents whatever the one before it used up.
    Setting("supply-readings", "0");
    Setting("supply-currents", "-0.2,-0.6,-0.5");
    jig_.ClearJournal();
    boardverify::CalculateFuelGaugeVoltageIndata in{1, 3.0, 4.0, 1.0, c.target, c.supply, 5};
    boardverify::CalculateFuelGaugeVoltageOutdata out{};
    EXPECT_EQ(utmCalculateFuelGaugeVoltage(&in, &out, &params_), c.result) << ErrorText();
    // The charger channel is switched on and off again in the refused cases too.
    EXPECT_EQ(LineRequests(), (std::vector<std::string>{"SET PowerChannel1 On", "SET PowerChannel1 Off"}));
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(out.Voltage, 3.75);
      EXPECT_DOUBLE_EQ(out.FirstCurrent, 200.0);
      EXPECT_DOUBLE_EQ(out.SecondCurrent, 600.0);
      EXPECT_DOUBLE_EQ(out.DcioCurrent, 500.0);
    }
  }
  // The text belongs to the last row: the supply's name must be in capitals, unlike the
  // battery-data mode.
  EXPECT_EQ(ErrorText(), "utmCalculateFuelGaugeVoltage\nNot accepted:dcio");
  boardverify::CalculateFuelGaugeVoltageIndata far{1, 3.0, 4.0, 1.0, 1.0, "DCIO", 5};
  boardverify::CalculateFuelGaugeVoltageOutdata out{};
  // Only the position is reset; the list of currents is still the one from the loop. The refused
  // voltage is therefore the 5.0 V of the same straight line.
  Setting("supply-readings", "0");
  EXPECT_EQ(utmCalculateFuelGaugeVoltage(&far, &out, &params_), 2050);
  EXPECT_EQ(ErrorText(), "utmCalculateFuelGaugeVoltage\ndDCIOVoltage is out of range :5.000000 Volt");
}

TEST_F(ChargeTest, TheFuelGaugeVoltageOnTheChargeSwitch) {
  // Through the charge switch the DCIO supply takes over the battery current
  // of the phone at rest.
  const double target = position_->DrawnCurrent() / 2;
  boardverify::CalculateFuelGaugeVoltageIndata in{1, 3.85, 4.05, 1.0, target, "VBAT", 20};
  boardverify::CalculateFuelGaugeVoltageOutdata out{};
  ASSERT_EQ(utmCalculateFuelGaugeVoltage(&in, &out, &params_), 0) << ErrorText();
  EXPECT_GT(out.Voltage, 3.8);
  EXPECT_LT(out.Voltage, 4.05);
  EXPECT_NEAR(out.VbatCurrent, target * 1000.0, 2.0) << "the battery current at the voltage found, mA";
  // The higher the DCIO voltage, the less the battery has to give, so the second point reads lower
  // than the first. For the DCIO supply above it was the other way round.
  EXPECT_GT(out.FirstCurrent, out.SecondCurrent);
  EXPECT_FALSE(Dcio().Output(1).on);
  EXPECT_EQ(PhoneCommands("CFET"), (std::vector<std::string>{"CFET=1", "CFET=0"}));
}

TEST_F(ChargeTest, FuelGaugeWhileCharging) {
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.senseGain = 1.1; });
  boardverify::FuelGaugeChargingIndata in{1, 5.0, 1.0, 0.5, 20};
  boardverify::FuelGaugeOutdata out{};
  ASSERT_EQ(utmFuelGaugeCharging(&in, &out, &params_), 0) << ErrorText();
  EXPECT_NEAR(out.BatteryCurrent, 500.0, 1.0);
  // The raw value counts tenths of a milliampere: 500 mA read 10 % high is 550 mA, or 5500.
  EXPECT_NEAR(out.FirstLsb, 5500, 20) << "the sense reads 10 % high";
  // The phone is told the current the VBAT supply measured, in whole milliamperes with 0.5 added
  // for rounding, not what its own sense read. That difference is what it can correct. The 1 in
  // LFUG=5,1 and LFUG=1,1 marks the charging direction; the test on the charge switch sends 0
  // there.
  EXPECT_EQ(PhoneCommands("LFUG"), (std::vector<std::string>{"LFUG=6,5", "LFUG=5,1," + Hex(static_cast<int>(
                                                                                         out.BatteryCurrent + 0.5)),
                                                              "LFUG=1,1", "LFUG=6,0"}));
  EXPECT_FALSE(Dcio().Output(1).on);
  EXPECT_NEAR(Dcio().Output(1).setVoltage, 3.8, 0.01) << "the DCIO supply follows the battery";
}

TEST_F(ChargeTest, FuelGaugeChargingExamples) {
  FakeSupply("VBAT", "fakesupply_full.dll");
  struct Case {
    const char* reading;
    double charge;
    int result;
    std::vector<std::string> commands;
  } cases[] = {{"-0.4987", 0.5, 0, {"LFUG=6,5", "LFUG=5,1,0x1F3", "LFUG=1,1", "LFUG=6,0"}},
               {"0.01", 0.5, 0, {"LFUG=6,5", "LFUG=6,0"}},
               {"-0.4987", 0.45, 200, {"LFUG=6,0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    Setting("supply-current", c.reading);
    phone_.ClearLog();
    jig_.ClearJournal();
    boardverify::FuelGaugeChargingIndata in{1, 5.0, 1.0, c.charge, 5};
    // The preset -1 shows that the zeros of the row without charging are written by the call and
    // not left over.
    boardverify::FuelGaugeOutdata out{-1, -1.0, -1};
    EXPECT_EQ(utmFuelGaugeCharging(&in, &out, &params_), c.result);
    EXPECT_EQ(PhoneCommands("LFUG"), c.commands);
    EXPECT_EQ(LineRequests(), (std::vector<std::string>{"SET PowerChannel1 On", "SET PowerChannel1 Off"}));
    EXPECT_FALSE(Dcio().Output(1).on);
    if (c.result == 0 && c.reading[0] == '-') {
      EXPECT_NEAR(out.BatteryCurrent, 498.7, 1e-9);
    }
    if (c.result == 0 && c.reading[0] != '-') {
      EXPECT_EQ(out.FirstLsb, 0);
      EXPECT_EQ(out.SecondLsb, 0);
    }
  }
}

TEST_F(ChargeTest, FuelGaugeTablesWhileCharging) {
  const double currents[] = {0.3, 0.5, 0.4};
  int first[3] = {}, second[3] = {};
  double amps[3] = {};
  boardverify::FuelGaugeChargingRDIndata in{1, 20, 5.0, 3, currents};
  boardverify::FuelGaugeTableOutdata out{first, amps, second};
  ASSERT_EQ(utmFuelGaugeChargingRD(&in, &out, &params_), 0) << ErrorText();
  // The limit of 0.55 A has to lie above the largest current of the list, 0.5, which is not the
  // last one. Taken from the last, 0.4, it would cut off the second point.
  EXPECT_NEAR(Dcio().Output(1).currentLimit, 0.55, 1e-6);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(amps[k], currents[k] * 1000.0, 1.0);
  EXPECT_TRUE(PhoneCommands("LFUG=1").empty()) << "nothing is stored";
  // An empty list: a limit of 0, no reading, everything switched back (on a
  // test-tree DCIO supply, which a limit of 0 does not bring into constant current).
  FakeSupply("DCIO", "fakesupply_full.dll");
  phone_.ClearLog();
  // The supply calls of the first table run and of the swap are dropped, so the list below holds
  // one run only.
  calls_.Clear();
  boardverify::FuelGaugeChargingRDIndata empty{1, 20, 5.0, 0, nullptr};
  boardverify::FuelGaugeTableOutdata none{nullptr, nullptr, nullptr};
  ASSERT_EQ(utmFuelGaugeChargingRD(&empty, &none, &params_), 0) << ErrorText();
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"dllSetVoltage 5 0", "dllSetCurrentLimit 0 -1 0", "dllSetOutput 1",
                                                       "dllSetVoltage 3.8 0", "dllSetOutput 2"}));
  EXPECT_EQ(PhoneCommands("LFUG"), (std::vector<std::string>{"LFUG=6,0"}));
  // A null list is fine with a count of 0, as just shown, but is refused when the count says there
  // is something to read.
  boardverify::FuelGaugeChargingRDIndata nullList{1, 20, 5.0, 2, nullptr};
  EXPECT_EQ(utmFuelGaugeChargingRD(&nullList, &out, &params_), 2050);
}

TEST_F(ChargeTest, FuelGaugeOnTheChargeSwitch) {
  ChangeHardware([](testkit::SimPhoneHardware& hw) { hw.senseGain = 1.1; });
  boardverify::FuelGaugeNormalIndata in{1, 3.6, 1.0, 20};
  boardverify::FuelGaugeOutdata out{};
  ASSERT_EQ(utmFuelGaugeNormal(&in, &out, &params_), 0) << ErrorText();
  // This function returns the battery current in amperes, while the charging one returns
  // milliamperes.
  EXPECT_NEAR(out.BatteryCurrent, position_->DrawnCurrent(), 0.002) << "the phone runs from its battery";
  EXPECT_EQ(PhoneCommands("CFET"), (std::vector<std::string>{"CFET=1", "CFET=0"}));
  EXPECT_TRUE(Has("LFUG=1,0"));
  FakeSupply("VBAT", "fakesupply_full.dll");
  Setting("supply-current", "0.1234");
  ASSERT_EQ(utmFuelGaugeNormal(&in, &out, &params_), 0) << ErrorText();
  EXPECT_DOUBLE_EQ(out.BatteryCurrent, 0.1234);
  // 0.1234 A is 123.4 mA, sent as 123 or 0x7B.
  EXPECT_TRUE(Has("LFUG=5,0,0x7B")) << "told 123 mA";
}

TEST_F(ChargeTest, FuelGaugeTablesOnTheChargeSwitch) {
  // The three voltages lie on both sides of the battery's 3.8 V, so the current changes its sign
  // within the table.
  const double volts[] = {3.7, 4.0, 4.3};
  int first[3] = {}, second[3] = {};
  double amps[3] = {};
  boardverify::FuelGaugeNormalRDIndata in{1, 20, 1.0, 3, volts};
  boardverify::FuelGaugeTableOutdata out{first, amps, second};
  ASSERT_EQ(utmFuelGaugeNormalRD(&in, &out, &params_), 0) << ErrorText();
  EXPECT_GT(amps[0], 0.0) << "below the battery the phone draws from it";
  EXPECT_LT(amps[2], 0.0) << "above it the charger feeds the battery";
  // With the current into the battery the first raw value is stored as 0, not as a negative
  // number.
  EXPECT_EQ(first[2], 0);
  EXPECT_GT(first[0], 0);
  EXPECT_NEAR(Dcio().Output(1).setVoltage, 3.8, 0.01) << "back at the battery's voltage";
  EXPECT_FALSE(Dcio().Output(1).on);
}

TEST_F(ChargeTest, EachFuelGaugeTestCleansUpAfterAFailure) {
  const double list[] = {0.3};
  int first[1] = {}, second[1] = {};
  double amps[1] = {};
  boardverify::FuelGaugeTableOutdata table{first, amps, second};
  boardverify::FuelGaugeChargingIndata charging{1, 5.0, 1.0, 0.5, 5};
  boardverify::FuelGaugeChargingRDIndata chargingRD{1, 5, 5.0, 1, list};
  boardverify::FuelGaugeNormalIndata normal{1, 3.6, 1.0, 5};
  boardverify::FuelGaugeNormalRDIndata normalRD{1, 5, 1.0, 1, list};
  boardverify::FuelGaugeOutdata single{};
  // The test-tree supply records its driver calls, which is how the loop can count that the output
  // is switched off exactly once in each run.
  FakeSupply("DCIO", "fakesupply_full.dll");
  struct Case {
    const char* name;
    std::function<int()> run;
    // The commands expected although the run fails at its very first step. The single test on the
    // charge switch sends nothing, while its table variant still sends CFET=0.
    std::vector<std::string> phone;
  } cases[] = {
      {"charging", [&] { return utmFuelGaugeCharging(&charging, &single, &params_); }, {"LFUG=6,0"}},
      {"charging table", [&] { return utmFuelGaugeChargingRD(&chargingRD, &table, &params_); }, {"LFUG=6,0"}},
      {"normal", [&] { return utmFuelGaugeNormal(&normal, &single, &params_); }, {}},
      {"normal table", [&] { return utmFuelGaugeNormalRD(&normalRD, &table, &params_); }, {"CFET=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jig_.ClearJournal();
    phone_.ClearLog();
    calls_.Clear();
    // The failure is used up by the On request. The Off request then goes through, and the caller
    // still gets the first error, 2, and not the result of the cleanup.
    jig_.FailNext("SET", 2, "Relay stuck");  // PowerChannel1 On
    EXPECT_EQ(c.run(), 2);
    EXPECT_EQ(LineRequests(), (std::vector<std::string>{"SET PowerChannel1 On", "SET PowerChannel1 Off"}));
    EXPECT_EQ(calls_.Count("dllSetOutput 2"), 1u) << "the DCIO supply off";
    std::vector<std::string> sent;
    // Everything the phone received is compared here, not just one mnemonic, so an extra command
    // of another kind would fail the test. Each command is cut at its carriage return.
    for (const std::string& command : phone_.Received()) sent.push_back(command.substr(0, command.find('\r')));
    EXPECT_EQ(sent, c.phone);
  }
}

}  // namespace
