// utmBatteryVoltageCalibration on the bench model: the VBAT supply feeds the
// phone through its contacts, the switch's "VBATSense" carries the phone's
// battery voltage to the multimeter, and the phone's ADC reads it through
// its own gain and offset.
#include <cmath>
#include <fstream>

#include "board_bench.h"
#include "board_state.h"
#include "testkit/sim_battery_path.h"

namespace {

using boardtest::Contains;
using boardtest::Recorder;

// Checks the battery calibration at a low and a high set voltage on a circuit whose voltage drop
// is known. SetUp puts a battery path between supply and phone and powers the phone, and each test
// then decides whether multimeter and switch join in. With both, the measured voltage is taught;
// with a meter alone, the set voltage is. Tests that use fakemeter.dll script its readings through
// setting files in the bus root. The results are judged by the returned record, the log lines, the
// supply's voltage and the jig's connections.
constexpr double kLsb = testkit::SimPhoneHardware::kAdcFullScaleVolts / 1024;
constexpr double kContactOhms = 0.5;

class CalibrationTest : public boardtest::BoardBench {
 protected:
  // The base must run first, since it creates the supply that the path is built on. The phone gets
  // its 3.8 V before SetupDut, so that it is powered when the module opens the channel.
  void SetUp() override {
    BoardBench::SetUp();
    path_ = std::make_unique<testkit::SimBatteryPath>(Supply(), position_, kContactOhms);
    meter_.SetSource(path_->MultimeterSource(jig_));
    ASSERT_EQ(SetupSupply("VBAT"), 0) << ErrorText();
    FeedPhone(3.8);
    ASSERT_EQ(SetupDut(), 0) << ErrorText();
  }
  // The module's clean-ups run while the path still joins supply and phone. The path is released
  // afterwards, before the base class destroys the supply.
  void TearDown() override {
    BoardBench::TearDown();
    path_.reset();
  }
  // The fixed 3.8 in the record is the voltage the supply is left at after a successful run; low
  // and high are the two points to teach.
  int Calibrate(const char* point, boardverify::BatteryVoltageCalibrationOutdata* out, double low = 3.6,
                double high = 4.2) {
    boardverify::BatteryVoltageCalibrationIndata in{1, 10, 0, 3.8, low, high, point};
    return utmBatteryVoltageCalibration(&in, out, &params_);
  }
  // Repeats the phone's conversion without noise: gain, then offset, then rounding to the nearest
  // step. The result is not limited to the converter's range.
  int Adc(double volts) const {
    return static_cast<int>(std::lround((volts * hardware_.adcGain + hardware_.adcOffsetVolts) / kLsb));
  }
  // The temporary stream closes at the end of the statement, so a fake driver that reads the file
  // next sees the complete value. Truncation replaces an earlier setting.
  void Setting(const char* name, const std::string& value) {
    std::ofstream(bus_.Root() / name, std::ios::trunc) << value;
  }

  std::unique_ptr<testkit::SimBatteryPath> path_;
};

TEST_F(CalibrationTest, WithoutSwitchOrMultimeterTheSetVoltagesAreTaught) {
  ASSERT_EQ(SetupMeter(), 0);  // a meter alone measures nothing
  Recorder::TakeLines();
  boardverify::BatteryVoltageCalibrationOutdata out{};
  ASSERT_EQ(Calibrate("VBATSense", &out), 0) << ErrorText();
  const std::vector<std::string> lines = Recorder::TakeLines();
  EXPECT_TRUE(Contains(lines, "Set voltage is 3.600 V. Assuming DUT voltage is same."));
  EXPECT_TRUE(Contains(lines, "Set voltage is 4.200 V. Assuming DUT voltage is same."));
  EXPECT_DOUBLE_EQ(out.LowVoltage, 3.6);
  EXPECT_DOUBLE_EQ(out.HighVoltage, 4.2);
  // The phone measured what it really had: the set voltage less the drop.
  EXPECT_LT(out.LowAdc, Adc(3.6));
  EXPECT_NEAR(Supply().Output(1).setVoltage, 3.8, 1e-9) << "the final voltage";
  EXPECT_TRUE(meter_.Commands().size() <= 5u) << "the meter read nothing";
}

TEST_F(CalibrationTest, WithSwitchAndMultimeterTheVoltageAtThePhoneIsTaught) {
  ASSERT_EQ(SetupMeter(), 0);
  ASSERT_EQ(SetupSwitch(), 0);
  Recorder::TakeLines();
  boardverify::BatteryVoltageCalibrationOutdata out{};
  ASSERT_EQ(Calibrate("VBATSense", &out), 0) << ErrorText();
  const std::vector<std::string> lines = Recorder::TakeLines();
  // The phone draws current, so its contacts drop some tens of millivolts.
  const double drop = position_->BatteryCurrent() * kContactOhms;
  // Guards the premise of the checks below: with almost no drop, the set voltage itself would fit
  // their tolerance of 0.0051. As an example, 20 mA through 0.5 ohm drops 10 mV.
  ASSERT_GT(drop, 0.005);
  EXPECT_TRUE(Contains(lines, "Set voltage is 3.600 V, measured is ")) << (lines.empty() ? "" : lines.back());
  EXPECT_TRUE(Contains(lines, "Set voltage is 4.200 V, measured is "));
  EXPECT_FALSE(Contains(lines, "Assuming DUT voltage is same."));
  EXPECT_NEAR(out.LowVoltage, 3.6 - drop, 0.0051);
  EXPECT_NEAR(out.HighVoltage, 4.2 - drop, 0.0051);
  EXPECT_LT(out.LowVoltage, 3.6);
  EXPECT_FALSE(jig_.Connected("DMM", "VBATSense")) << "the path is disconnected at the end";
  // The stored points come back through the phone library.
  int lowAdc = 0, highAdc = 0;
  double low = 0, high = 0;
  ASSERT_EQ(boardverify::State().duts[1]->GetLearnVBAT(1, &lowAdc, &low, &highAdc, &high, nullptr, 0), 0);
  EXPECT_EQ(lowAdc, out.LowAdc);
  EXPECT_DOUBLE_EQ(high, out.HighVoltage);
}

TEST_F(CalibrationTest, AReadingIsTaughtInWholeMillivoltsAndAnOverloadIsNotTaught) {
  ASSERT_EQ(SetupMeter("fakemeter.dll"), 0);
  ASSERT_EQ(SetupSwitch(), 0);
  // 3.5996 is rounded to 3.600 before it is taught, so the log shows a difference of 0 mV and the
  // record holds 3.6. Both points are set to 3.6 because the fake meter gives the same reading for
  // each.
  Setting("meter-dc", "3.5996");
  Recorder::TakeLines();
  boardverify::BatteryVoltageCalibrationOutdata out{};
  ASSERT_EQ(Calibrate("VBATSense", &out, 3.6, 3.6), 0) << ErrorText();
  EXPECT_TRUE(Contains(Recorder::TakeLines(), "Set voltage is 3.600 V, measured is 3.600 V, difference is 0 mV."));
  EXPECT_DOUBLE_EQ(out.LowVoltage, 3.6);
  // "9.9E37" is a finite number, while "nan" and "-inf" are not, so a check for finite values
  // alone would let the first one through.
  for (const char* reading : {"9.9E37", "nan", "-inf"}) {
    SCOPED_TRACE(reading);
    Setting("meter-dc", reading);
    boardverify::BatteryVoltageCalibrationOutdata failed{};
    EXPECT_EQ(Calibrate("VBATSense", &failed), 2050);
    EXPECT_NE(ErrorText().find("utmBatteryVoltageCalibration\nThe multimeter reading ("), std::string::npos)
        << ErrorText();
    EXPECT_NE(ErrorText().find("on VBATSense cannot be taught"), std::string::npos);
    // A refused reading leaves the path connected, unlike a successful run, which disconnects it.
    EXPECT_TRUE(jig_.Connected("DMM", "VBATSense"));
  }
  // The points taught before are still the phone's.
  int lowAdc = 0, highAdc = 0;
  double low = 0, high = 0;
  ASSERT_EQ(boardverify::State().duts[1]->GetLearnVBAT(1, &lowAdc, &low, &highAdc, &high, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(low, 3.6);
}

TEST_F(CalibrationTest, AFailingSecondPointLeavesTheSupplyHighAndThePathConnected) {
  ASSERT_EQ(SetupMeter("fakemeter.dll"), 0);
  ASSERT_EQ(SetupSwitch(), 0);
  Setting("meter-dc", "3.6");
  // One good reading covers the low point. The reading at the high point returns 6, and the
  // calibration passes that code on unchanged.
  Setting("meter-dc-good", "1");
  boardverify::BatteryVoltageCalibrationOutdata out{};
  EXPECT_EQ(Calibrate("VBATSense", &out), 6);
  // The supply stays at the high point; the return to 3.8 V belongs to the successful run.
  EXPECT_NEAR(Supply().Output(1).setVoltage, 4.2, 1e-9);
  EXPECT_TRUE(jig_.Connected("DMM", "VBATSense"));
}

TEST_F(CalibrationTest, WithANullPointTheTriggerIsSetAndNothingConnected) {
  ASSERT_EQ(SetupMeter("fakemeter.dll"), 0);
  ASSERT_EQ(SetupSwitch(), 0);
  // Drops the calls made by SetupMeter, so the exact comparison below also proves that no voltage
  // was measured.
  calls_.Clear();
  boardverify::BatteryVoltageCalibrationOutdata out{};
  ASSERT_EQ(Calibrate(nullptr, &out), 0) << ErrorText();
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"CMultiMeter_SetTrigger 0 -1"}));
  EXPECT_TRUE(jig_.Connections().empty());
}

class AdcGainErrorTest : public CalibrationTest {
 protected:
  // Set in the constructor because the base's SetUp hands hardware_ to the firmware.
  AdcGainErrorTest() { hardware_.adcGain = 1.08; }
};

TEST_F(AdcGainErrorTest, AWrongAdcGainShowsInTheReturnedAdcValues) {
  boardverify::BatteryVoltageCalibrationOutdata out{};
  ASSERT_EQ(Calibrate(nullptr, &out), 0) << ErrorText();
  testkit::SimPhoneHardware good = hardware_;
  good.adcGain = 1.0;
  // Taking the slope between two points cancels the ADC offset and a drop that is equal at both.
  // The points are 0.6 V apart, so the tolerance of 3 counts per volt allows 1.8 counts in the
  // difference.
  const double step = (out.HighAdc - out.LowAdc) / (out.HighVoltage - out.LowVoltage);
  EXPECT_NEAR(step, 1.08 / kLsb, 3.0) << "ADC counts per volt";
  // The gain error adds 4.2 * 0.08 = 0.336 V, far more than the contacts take away, so the count
  // lies above that of an exact phone even without a drop.
  EXPECT_GT(out.HighAdc, static_cast<int>(std::lround((4.2 * good.adcGain + good.adcOffsetVolts) / kLsb)));
}

TEST_F(CalibrationTest, MissingObjectsAndTheirTexts) {
  UtmNoData none{};
  ASSERT_EQ(utmCleanupDutComChannel(&none, &none, &params_), 0);
  boardverify::BatteryVoltageCalibrationOutdata out{};
  EXPECT_EQ(Calibrate(nullptr, &out), 2060);
  EXPECT_EQ(ErrorText(), "utmBatteryVoltageCalibration\nInvalid DUT object");
  ASSERT_EQ(utmCleanupPowerSupply(&none, &none, &params_), 0);
  // Now both objects are missing and the supply is the one named, which shows that it is checked
  // before the DUT.
  EXPECT_EQ(Calibrate(nullptr, &out), 2060);
  EXPECT_EQ(ErrorText(), "utmBatteryVoltageCalibration\nInvalid PSU object");
}

// The phone library's own failure reaches the error text through the maps
// that the module handed it.
TEST_F(CalibrationTest, ThePhonesFailureTextReachesTheErrorText) {
  // The path feeds the phone from the supply, so it goes first; otherwise the calibration's
  // voltage changes could power the phone again.
  path_.reset();
  position_->SetBattery(0.0, false);  // the phone goes quiet
  boardverify::BatteryVoltageCalibrationOutdata out{};
  const int result = Calibrate(nullptr, &out);
  EXPECT_NE(result, 0);
  EXPECT_NE(ErrorText().find("SetLearnVBAT"), std::string::npos) << ErrorText();
  ASSERT_FALSE(Recorder::TakeErrors().empty());
}

}  // namespace
