// DutLibraryWrapper over the real baseband library on a simulated phone: the
// caller's maps receive the library's failures, battery-voltage points go to
// the phone and come back, and the port settings reach the phone link.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "benchplat/threads.h"
#include "client_support.h"
#include "moduleframe/dut_library_wrapper.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_position.h"

namespace {

using clienttest::Mapped;
using clienttest::Reports;
using moduleframe::DutLibraryWrapper;

class DutLibraryWrapperBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId("Zirovodur4-1", "VANTO1", 1, 4);
    ASSERT_TRUE(bus_.Install());
    testkit::SimPhoneHardware quiet;
    quiet.adcNoiseLsb = 0.0;
    phone_.Firmware().SetHardware(quiet);
    ASSERT_TRUE(phone_.Firmware().SetIdentity("WrapperBoard", 7));
    phone_.Firmware().AttachPosition(position_);
    service_ = std::make_unique<testkit::SimPhoneService>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    Reports<1>::Clear();
  }
  void TearDown() override {
    baseband_.reset();
    service_.reset();
  }
  std::string Stored() const {
    auto found = messages_.find(plat::CurrentThreadId());
    return found == messages_.end() ? std::string() : found->second;
  }

  testkit::FakeBus bus_;
  testkit::SimPhone phone_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  std::unique_ptr<testkit::SimPhoneService> service_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  moduleframe::MessageMap messages_;
  moduleframe::FunctionMap functions_;
};

TEST_F(DutLibraryWrapperBoardTest, TeachesAndReadsBackBatteryPointsAndStoresFailuresInTheCallersMaps) {
  DutLibraryWrapper dut(Reports<1>::Mode());
  ASSERT_EQ(dut.Initialize("Zirovodur4-1", &messages_, &functions_, "Tarquel", 128, "handsetboard.dll"), 0)
      << Reports<1>::Last().text;
  for (size_t slot = 0; slot < DutLibraryWrapper::kSlotCount; ++slot)
    EXPECT_TRUE(dut.Bound(static_cast<DutLibraryWrapper::Slot>(slot))) << slot;
  EXPECT_EQ(dut.SetComPortTimeout(1500), 0);

  EXPECT_EQ(dut.SetLearnVBAT(0, -1.0, -1, 1, nullptr, 0), 0);
  position_->SetBattery(3.6);
  EXPECT_EQ(dut.SetLearnVBAT(3, 3.6, 0, 1, nullptr, 0), 0);
  position_->SetBattery(4.2);
  EXPECT_EQ(dut.SetLearnVBAT(3, 4.2, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(dut.SetLearnVBAT(1, -1.0, -1, 1, nullptr, 0), 0);
  int lowAdc = 0, highAdc = 0;
  double low = 0, high = 0;
  ASSERT_EQ(dut.GetLearnVBAT(1, &lowAdc, &low, &highAdc, &high, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(low, 3.6);
  EXPECT_DOUBLE_EQ(high, 4.2);
  EXPECT_GT(highAdc, lowAdc);

  // A failure of the library lands in the caller's maps under its function.
  EXPECT_EQ(dut.SetLearnVBAT(3, std::nan(""), 0, 1, nullptr, 0), 200);
  EXPECT_EQ(Stored(), "Invalid voltage\n");
  EXPECT_NE(functions_[plat::CurrentThreadId()].find("SetLearnVBAT"), std::string::npos)
      << functions_[plat::CurrentThreadId()];

  dut.Release();
  EXPECT_FALSE(Mapped("/handsetboard.so"));
  EXPECT_EQ(dut.SetLearnVBAT(0, -1.0, -1, 1, nullptr, 0), 100);
}

}  // namespace
