// CDutCommon over the real phone service library on a simulated phone, and
// over test-tree libraries that lack names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_support.h"
#include "moduleframe/dut_common.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

namespace {

using clienttest::FakeCalls;
using clienttest::Mapped;
using clienttest::Reports;
using clienttest::Texts;
using moduleframe::CDutCommon;

class DutCommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);  // no wait window
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId("Zirovodur2-1", "VANTO1", 1, 2);
    ASSERT_TRUE(bus_.Install());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel2");
    Reports<1>::Clear();
  }
  testkit::FakeBus bus_;
  testkit::SimPhone phone_;
  testkit::SimPhoneService service_{phone_};
  FakeCalls calls_{bus_.Root()};
};

TEST_F(DutCommonTest, StartsTalksToAndClosesThePhoneThroughTheLibrary) {
  CDutCommon dut(Reports<1>::Mode());
  ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 0, "handsetbasics.dll"), 0) << Reports<1>::Last().text;
  EXPECT_EQ(dut.ShowMessageBox(0), 0);
  EXPECT_EQ(dut.SetMessageBoxText("Startup", "Wait for start symbol", 2), 0);
  service_.StartItp();
  EXPECT_EQ(dut.WaitForItpStartSymbol(), 0);
  EXPECT_EQ(dut.WriteSerialNumber(0, "SN-0042"), 0);
  char serial[64] = {};
  EXPECT_EQ(dut.ReadSerialNumber(0, serial, sizeof serial), 0);
  EXPECT_NE(std::string(serial).find("SN-0042"), std::string::npos) << serial;
  EXPECT_EQ(dut.SetApprovedFlag(0x1F), 0);
  unsigned flag = 0;
  EXPECT_EQ(dut.GetApprovedFlag(&flag), 0);
  EXPECT_EQ(flag, 0x1Fu);
  char version[300] = {};
  EXPECT_EQ(dut.GetItpVersion(version, sizeof version), 0);
  EXPECT_EQ(std::string(version), service_.Snapshot().version);
  // The library's own failure passes through with its report.
  EXPECT_EQ(dut.SetApprovedFlag(300), 200);
  EXPECT_TRUE(Reports<1>::Contains("iFlag is not within the limits"));
  EXPECT_EQ(dut.ShutdownItp(), 0);
  dut.Release();
  dut.Release();
  EXPECT_FALSE(Mapped("/handsetbasics.so"));
  // Released: nothing calls into the freed library.
  Reports<1>::Clear();
  EXPECT_EQ(dut.ClearDevice(), 100);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"CDutCommon::ClearDevice\"."}));
}

TEST_F(DutCommonTest, FailuresOfTheFileAndItsNamesGiveTheirCodesAndReports) {
  struct Case {
    const char* file;
    int result;
    std::vector<std::string> reports;
  } cases[] = {
      {nullptr, 100, {"Unable to load file udDut.dll."}},
      {"nosuch.dll", 100, {"Unable to load file nosuch.dll."}},
      {"fakebasics_noinit.dll", 100,
       {"Unable to get the address to function \"uddutInitialize\".",
        "Invalid address to function \"CDutInterface_Initialize\"."}},
      {"fakebasics_nodtr.dll", 0, {"Unable to get the address to function \"uddutSetDTR\"."}},
      {"fakebasics_init3.dll", 3, {}},
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.file ? c.file : "(none)") + (silent ? " silent" : ""));
      CDutCommon dut(silent ? nullptr : Reports<1>::Mode());
      EXPECT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 0, c.file), c.result);
      EXPECT_EQ(Texts<1>(), silent ? std::vector<std::string>{} : c.reports);
    }
  }
  // Without uddutSetDTR the object works and SetDTR reports.
  calls_.Clear();
  {
    CDutCommon dut(Reports<1>::Mode());
    ASSERT_EQ(dut.Initialize("Zirovodur2-1", "Tarquel", 0, "fakebasics_nodtr.dll"), 0);
    Reports<1>::Clear();
    EXPECT_EQ(dut.SetDTR(1), 100);
    EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"CDutCommon::SetDTR\"."}));
    EXPECT_EQ(dut.SendItpCommand("VERS"), 0);
    dut.Release();
    EXPECT_FALSE(Mapped("/fakebasics_nodtr.so"));
  }  // the destructor releases again: nothing more is called
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"uddutInitialize Zirovodur2-1 Tarquel 0",
                                                      "uddutSendItpCommand VERS", "uddutClose"}));
}

}  // namespace
