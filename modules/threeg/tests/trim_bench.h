// The simulated bench of threegtrim's bench tests: the real handsetthreeg on a
// simulated phone behind the Vanto adapter stand-in, the real cellprobe3 on
// the simulated E5515 in its WCDMA application at GPIB address 14, both
// meeting in one position's radio model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_bench.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma.h"
#include "threegtrim.h"

namespace trimbench {

constexpr const char* kPhoneId = "Zirovodur4-1";
constexpr int kAddress = 14;

using testkit::SimPhoneHardware;

inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void RecordLine(const char* line) { Lines().emplace_back(line ? line : ""); }
inline bool Logged(const std::string& line) { return std::find(Lines().begin(), Lines().end(), line) != Lines().end(); }

// A fault as a bench file plants it ("FAULT_<k>=<text>") in the hardware.
inline void Plant(const std::string& text, SimPhoneHardware& hw) {
  const std::optional<testkit::BenchFault> fault = testkit::ParseBenchFault(text);
  if (!fault || !testkit::ApplyRadioFault(*fault, hw)) ADD_FAILURE() << "no radio fault: " << text;
}

class TrimBench : public ::testing::Test {
 protected:
  TrimBench() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus_.AddInstrument("UMTS1");
    bus_.AddLogicalId("3gppMobileTester1", "UMTS1");
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("UMTS1", 0, kAddress));
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    Lines().clear();
    params_.LogCallback = &RecordLine;
    position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.8}}; });
  }
  void TearDown() override {
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanUp", &none_);
    if (module_) plat::FreeLibrary(module_);
    radio_.reset();
    baseband_.reset();
  }
  // A fresh phone of the test's name in the jig, its hardware changed by
  // `change`, and both clients set up.
  void Jig(const std::function<void(SimPhoneHardware&)>& change, bool parallel = false) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (auto file = testkit::SimPhoneFlash::FileOf(name)) std::filesystem::remove(*file);
    SimPhoneHardware hw = SimPhoneHardware::Made(21, name);
    change(hw);
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(name, 21));
    phone_.Firmware().AttachPosition(position_);
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    radio_ = std::make_unique<testkit::SimPhoneThreeG>(phone_);
    if (!baseband_) baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);  // the temperature
    threegtrim::SetupIndata setup{kPhoneId, "handsetthreeg.dll", static_cast<uint8_t>(parallel ? 1 : 0)};
    ASSERT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    threegtrim::Setup3gppMobileTesterIndata tester{"3gppMobileTester1", "cellprobe3.dll", "NO", 0};
    threegtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetup3gppMobileTester", &tester, &type), 0) << params_.ErrorText;
  }
  // Both clients freed, so the next Jig sets them up again.
  void Unjig() {
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanUp", &none_);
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
  plat::LibraryHandle module_ = plat::LoadLibrary("threegtrim.dll");
  SystemParams params_{};
  UtmNoData none_{};
  threegtrim::Cleanup3gppMobileTesterIndata keep_{"NO"};
};

}  // namespace trimbench
