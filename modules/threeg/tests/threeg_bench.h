// The simulated bench of the WCDMA modules' bench tests: the real
// handsetthreeg on a simulated phone behind the Vanto adapter stand-in, the
// real cellprobe3 on the simulated E5515 in its WCDMA application at GPIB
// address 14, both meeting in one position's radio model, and the module
// under test loaded by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma.h"
#include "utm.h"

namespace threegbench {

constexpr const char* kPhoneId = "Zirovodur4-1";
constexpr int kAddress = 14;

using testkit::SimPhoneHardware;

class WcdmaBench : public ::testing::Test {
 protected:
  explicit WcdmaBench(const char* module) : module_(plat::LoadLibrary(module)) {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus_.AddInstrument("UMTS1");
    bus_.AddLogicalId("3gppMobileTester1", "UMTS1");
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("UMTS1", 0, kAddress));
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
  }
  void TearDown() override {
    Unjig();
    if (module_) plat::FreeLibrary(module_);
    radio_.reset();
    baseband_.reset();
  }
  // Both clients freed, so the next Jig sets them up again.
  virtual void Unjig() = 0;
  // A fresh phone of the test's name in the jig, its hardware changed by
  // `change`; `store`, when given, writes the phone's flash before the phone
  // is attached.
  void PlacePhone(const std::function<void(SimPhoneHardware&)>& change,
                  const std::function<void(const SimPhoneHardware&)>& store = nullptr) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (auto file = testkit::SimPhoneFlash::FileOf(name)) std::filesystem::remove(*file);
    SimPhoneHardware hw = SimPhoneHardware::Made(21, name);
    change(hw);
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(name, 21));
    if (store) {
      store(hw);
      if (HasFatalFailure()) return;
    }
    phone_.Firmware().AttachPosition(position_);
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    radio_ = std::make_unique<testkit::SimPhoneThreeG>(phone_);
    if (!baseband_) baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);  // the temperature
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -1;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
  }

  testkit::FakeBus bus_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  testkit::SimPhone phone_;
  std::unique_ptr<testkit::SimPhoneThreeG> radio_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  testkit::RadioLink link_{*position_, 9};
  testkit::SimTesterWcdma tester_{[] {
                                    auto config = testkit::SimTesterWcdma::E5515();
                                    config.loaded = true;
                                    return config;
                                  }(),
                                  &link_};
  testkit::SimTesterWcdmaGpibModel served_{tester_};
  testkit::GpibSim address_{0, kAddress, testkit::GpibSim::kNoSecondary, &served_};
  plat::LibraryHandle module_ = nullptr;
  SystemParams params_{};
  UtmNoData none_{};
};

}  // namespace threegbench
