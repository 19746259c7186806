// The JTAG player plays SVF files into the simulated probe, whose target is
// the phone in the jig while its "JTAG" line is on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "marbeck.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_jtag.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/temp_root.h"

namespace {

constexpr uint32_t kIdcode = 0x0B95C02Fu;

// The IDCODE after a reset, then BYPASS with a known pattern.
constexpr const char* kIdcodeFile = R"(! the baseband's identification
TRST OFF;
ENDIR IDLE;
ENDDR IDLE;
STATE RESET IDLE;
SIR 4 TDI (E) TDO (1) MASK (3);
SDR 32 TDI (00000000)
       TDO (0B95C02F) MASK (FFFFFFFF);
// and through the bypass register
SIR 4 TDI (F);
SDR 8 TDI (A5) TDO (4A) MASK (FE);
RUNTEST 10 TCK;
RUNTEST IDLE 0.001 SEC ENDSTATE IDLE;
FREQUENCY 1E6 HZ;
)";

class MarbeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jig_.Ok());
    ASSERT_TRUE(probe_.Ok());
    testkit::SimPhoneHardware hw;
    hw.jtagIdcode = kIdcode;
    phone_.Firmware().SetHardware(hw);
    jig_.SetLine("JTAG", true);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = root_.DriveC("Dist/" + name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return "C:\\Dist\\" + name;
  }

  testkit::TempStationRoot root_{"marbeck-test"};
  testkit::SimFixture jig_{{"Controller1"}};
  testkit::SimPhone phone_;
  testkit::SimJtagProbe probe_{jig_, phone_};
};

TEST_F(MarbeckTest, TheIdentificationPassesOnAGoodPhone) {
  EXPECT_EQ(SVFload(File("idcode.svf", kIdcodeFile).c_str()), MARBECK_PASSED);
  EXPECT_EQ(probe_.Instruction(), testkit::SimJtagProbe::kBypass);
  EXPECT_EQ(probe_.TapState(), "IDLE");
  EXPECT_GT(probe_.Clocks(), 60u);
}

TEST_F(MarbeckTest, VerdictsOfFilesTargetsAndProbes) {
  const std::string good = File("idcode.svf", kIdcodeFile);
  struct Case {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"no such file", "C:\\Dist\\missing.svf", MARBECK_CANT_OPEN},
      {"empty name", "", MARBECK_CANT_OPEN},
      {"unknown statement", File("bad1.svf", "SIR 4 TDI (E);\nPIR 4;\n"), MARBECK_FILE_ERROR},
      {"unended statement", File("bad2.svf", "SIR 4 TDI (E)\n"), MARBECK_FILE_ERROR},
      {"no hex", File("bad3.svf", "SDR 8 TDI (XY);\n"), MARBECK_FILE_ERROR},
      {"no unstable end state", File("bad4.svf", "ENDDR DRSHIFT;\n"), MARBECK_FILE_ERROR},
      {"a wrong expectation", File("wrong.svf", "SIR 4 TDI (E);\nSDR 32 TDI (0) TDO (12345678);\n"), MARBECK_FAILED},
      {"a masked difference", File("masked.svf", "SIR 4 TDI (E);\nSDR 32 TDI (0) TDO (0B95C02E) MASK (FFFFFFFE);\n"),
       MARBECK_PASSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SVFload(c.file.c_str()), c.result);
  }
  EXPECT_EQ(SVFload(nullptr), MARBECK_CANT_OPEN);
  // Without the line the target is not there: every TDO bit reads 1.
  jig_.SetLine("JTAG", false);
  EXPECT_EQ(SVFload(good.c_str()), MARBECK_FAILED);
  jig_.SetLine("JTAG", true);
  EXPECT_EQ(SVFload(good.c_str()), MARBECK_PASSED);
  // A phone with another identification.
  testkit::SimPhoneHardware other;
  other.jtagIdcode = 0x1234567Fu;
  phone_.Firmware().SetHardware(other);
  EXPECT_EQ(SVFload(good.c_str()), MARBECK_FAILED);
}

TEST_F(MarbeckTest, WithoutAProbeThePlayerFailsOtherwise) {
  const std::string good = File("idcode.svf", kIdcodeFile);
  probe_.SetSilent(true);
  EXPECT_EQ(SVFload(good.c_str()), MARBECK_OTHER);
  probe_.SetSilent(false);
  EXPECT_EQ(SVFload(good.c_str()), MARBECK_PASSED);
}

TEST_F(MarbeckTest, HeaderAndTrailerBitsAreShiftedButNotCompared) {
  // Two more devices in bypass around the phone: one bit before, one after.
  const std::string file = File("chain.svf",
                                "HIR 0;\nTIR 0;\nHDR 1 TDI (0);\nTDR 1 TDI (0);\nSTATE RESET;\nSTATE IDLE;\n"
                                "SDR 32 TDI (0) TDO (0B95C02F);\n");
  // The phone alone on the probe: the extra bits shift its register one place.
  EXPECT_EQ(SVFload(file.c_str()), MARBECK_FAILED);
  const std::string plain = File("plain.svf", "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI (0) TDO (0B95C02F);\n");
  EXPECT_EQ(SVFload(plain.c_str()), MARBECK_PASSED);
}

}  // namespace
