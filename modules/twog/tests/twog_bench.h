// The simulated bench of the GSM/EDGE modules' bench tests: the real
// handsettwog on a simulated phone behind the Vanto adapter stand-in, the
// real cellprobe2 on the simulated 8960 at GPIB address 14, both meeting in
// one position's radio model. Each test loads its module itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "utm.h"

namespace twogbench {

constexpr int kAddress = 14;
constexpr const char* kPhoneId = "Zirovodur4-1";

class TwogBench : public ::testing::Test {
 protected:
  // `edge`: the 8960's GSM/GPRS/EDGE application, which captures IQ records,
  // else its GSM one; `seed`: the radio link's.
  TwogBench(bool edge, uint64_t seed)
      : link_{*position_, seed},
        tester_{edge ? testkit::SimTester2g::Agilent8960Edge() : testkit::SimTester2g::Agilent8960Gsm(), &link_} {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus_.AddInstrument("GSMT1", edge ? "AGE5515C E1968A" : "AGE5515C E1960A");
    bus_.AddLogicalId("GsmMobileTester1", "GSMT1");
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("GSMT1", 0, kAddress));
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  testkit::FakeBus bus_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  testkit::RadioLink link_;
  testkit::SimTester2g tester_;
  testkit::SimTester2gGpibModel served_{tester_};
  testkit::GpibSim address_{0, kAddress, testkit::GpibSim::kNoSecondary, &served_};
  testkit::SimPhone phone_;
  std::unique_ptr<testkit::SimPhoneTwoG> radio_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  plat::LibraryHandle module_ = nullptr;
  SystemParams params_{};
};

}  // namespace twogbench
