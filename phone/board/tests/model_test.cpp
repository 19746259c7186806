// The baseband model of the simulated phone, driven through the library: a
// battery-voltage calibration that follows the feed and the phone's ADC
// error, the RTC alarm on the virtual clock, lights that draw current, and
// learnt items that outlive the feed and the phone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "board_test_support.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_position.h"
#include "testkit/virtual_clock.h"

using boardtest::Reports;

namespace {

constexpr double kLsb = testkit::SimPhoneHardware::kAdcFullScaleVolts / 1024;

// A quiet phone: known ADC errors, no noise, a clock without drift.
testkit::SimPhoneHardware Quiet() {
  testkit::SimPhoneHardware hw;
  hw.adcGain = 1.02;
  hw.adcOffsetVolts = 0.01;
  hw.adcNoiseLsb = 0.0;
  hw.rtcPpm = 0.0;
  return hw;
}

int Expected(double volts, const testkit::SimPhoneHardware& hw) {
  return static_cast<int>(std::lround((volts * hw.adcGain + hw.adcOffsetVolts) / kLsb));
}

bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The phone on its position, with its service and baseband parts.
class ModelTest : public boardtest::BoardTest {
 protected:
  ModelTest() { bus_.AddLogicalId("Zirovodur5-1", "VANTO1", 1, 5); }
  void SetUp() override {
    BoardTest::SetUp();
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf(Name()));
    phone_.Firmware().SetHardware(Quiet());
    ASSERT_TRUE(phone_.Firmware().SetIdentity(Name(), 7));
    phone_.Firmware().AttachPosition(position_);
    service_ = std::make_unique<testkit::SimPhoneService>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);
  }
  void TearDown() override {
    BoardTest::TearDown();
    baseband_.reset();
    service_.reset();
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  std::unique_ptr<testkit::SimPhoneService> service_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
};

TEST_F(ModelTest, ABatteryVoltageCalibrationFollowsTheFeedAndTheAdcError) {
  const testkit::SimPhoneHardware hw = Quiet();
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 0, 0, 0, 0, nullptr, 0), 0);
  position_->SetBattery(3.3);
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 3, 3.3, 0, 8, nullptr, 0), 0);
  position_->SetBattery(4.2);
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 3, 4.2, 0, 8, nullptr, 0), 0);
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 1, 0, 0, 0, nullptr, 0), 0);

  int lowAdc = 0, highAdc = 0;
  double low = 0, high = 0;
  EXPECT_EQ(uddutGetLearnVBAT(handle_, 1, &lowAdc, &low, &highAdc, &high, nullptr, 0), 0);
  EXPECT_EQ(lowAdc, Expected(3.3, hw));
  EXPECT_DOUBLE_EQ(low, 3.3);
  EXPECT_EQ(highAdc, Expected(4.2, hw));
  EXPECT_DOUBLE_EQ(high, 4.2);
  EXPECT_GT(highAdc, Expected(4.2, testkit::SimPhoneHardware{})) << "the phone's ADC reads high";

  // The ADC itself reads the feed as it is now.
  int adc = 0;
  EXPECT_EQ(uddutGetGPADCValue2(handle_, 0, &adc, 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(adc, Expected(4.2, hw));
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(ModelTest, ALedSwitchedOnDrawsMoreCurrent) {
  ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
  const double idle = position_->BatteryCurrent();
  EXPECT_NEAR(idle, Quiet().idleAmps, 1e-9);
  EXPECT_EQ(uddutSetLight(handle_, 1, 1, 100, nullptr, 0), 0);
  const double lit = position_->BatteryCurrent();
  EXPECT_NEAR(lit - idle, Quiet().ledAmps, 1e-9);
  EXPECT_EQ(uddutSetLight(handle_, 3, 1, 50, nullptr, 0), 0);
  EXPECT_NEAR(position_->BatteryCurrent() - lit, Quiet().backlightAmps / 2, 1e-9);
  EXPECT_EQ(uddutSetLight(handle_, 1, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(uddutSetLight(handle_, 3, 0, 0, nullptr, 0), 0);
  EXPECT_NEAR(position_->BatteryCurrent(), idle, 1e-9);
}

TEST_F(ModelTest, LearntItemsSurviveAPowerCycleAndANewPhoneOfTheSameName) {
  EXPECT_EQ(uddutSetLearnGroundResistance2(handle_, 2, 0.062, nullptr, 0), 0);
  EXPECT_EQ(uddutSetLearnGroundResistance1(handle_, 1, nullptr, 0), 0);  // written to flash
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 2, 3.6, 780, 0, nullptr, 0), 0);
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 1, 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(uddutSetLearnVBAT(handle_, 2, 4.0, 860, 0, nullptr, 0), 0);  // working only

  // Without feed the phone answers nothing and forgets what it was doing.
  position_->SetBattery(0.0, false);
  ASSERT_TRUE(WaitFor([&] { return !phone_.Firmware().Running(); }));
  int value = 0;
  EXPECT_NE(uddutGetTemperature(handle_, 0, "raw", &value, nullptr, 0), 0);
  position_->SetBattery(3.8);
  ASSERT_TRUE(WaitFor([&] { return phone_.Firmware().Running(); }));
  Reports<0>::Clear();

  auto points = [](CudDutInterface* h, int action) {
    int a = -1, c = -1;
    double b = -1, d = -1;
    const int code = uddutGetLearnVBAT(h, action, &a, &b, &c, &d, nullptr, 0);
    return boardtest::Fmt("%d|%d|%.3f|%d|%.3f", code, a, b, c, d);
  };
  auto ground = [](CudDutInterface* h, int action) {
    double r = -1;
    const int code = uddutGetLearnGroundResistance(h, action, &r, nullptr, 0);
    return boardtest::Fmt("%d|%.0f", code, r);
  };
  EXPECT_EQ(points(handle_, 0), "0|0|0.000|0|0.000") << "the working points are gone";
  EXPECT_EQ(points(handle_, 1), "0|780|3.600|0|0.000") << "the written one is in flash";
  EXPECT_EQ(ground(handle_, 0), "0|0");
  EXPECT_EQ(ground(handle_, 1), "0|62");

  // A new phone of the same name finds its flash.
  testkit::SimPhone next;
  next.LinkAt(bus_.Root() / "vanto/VANTO1/channel5");
  ASSERT_TRUE(next.Firmware().SetIdentity(Name(), 7));
  testkit::SimPhoneBaseband nextBaseband(next);
  CudDutInterface* nextHandle = nullptr;
  ASSERT_EQ(uddutInitialize(&nextHandle, &Messages(), &Functions(), Reports<0>::Mode(), "Zirovodur5-1", "Tarquel", 0),
            0);
  EXPECT_EQ(points(nextHandle, 1), "0|780|3.600|0|0.000");
  EXPECT_EQ(ground(nextHandle, 1), "0|62");
  uddutClose(nextHandle);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

// The same phone with the virtual clock in place from its start.
class AlarmTest : public ModelTest {
 protected:
  testkit::ScopedVirtualClock clock_;
};

TEST_F(AlarmTest, TheAlarmOffsetBringsTheInterruptLinesWhenItIsDue) {
  EXPECT_EQ(uddutSetAlarmOffset(handle_, 30.9, nullptr, 0), 0);
  clock_.Advance(29500);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the phone looks at its clock meanwhile
  EXPECT_EQ(baseband_->State().alarms, 0);
  clock_.Advance(1000);
  ASSERT_TRUE(WaitFor([&] { return baseband_->State().alarms == 1; }));
  int irq = -1;
  char line[32] = {};
  EXPECT_EQ(uddutGetPWMCIRQ(handle_, &irq, 1, line, sizeof line), 0);
  EXPECT_EQ(irq, 0x10);
  EXPECT_STREQ(line, "IRQT:0x10,OK");
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

}  // namespace
