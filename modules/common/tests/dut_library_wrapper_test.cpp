// DutLibraryWrapper over test-tree baseband libraries: the caller's maps, the
// names it reports, the failures of its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_support.h"
#include "moduleframe/dut_library_wrapper.h"
#include "testkit/temp_root.h"

namespace {

using clienttest::FakeCalls;
using clienttest::Mapped;
using clienttest::Reports;
using clienttest::Texts;
using moduleframe::DutLibraryWrapper;

class DutLibraryWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  testkit::TempStationRoot root_;
  FakeCalls calls_{root_.Path()};
  moduleframe::MessageMap messages_;
  moduleframe::FunctionMap functions_;
};

TEST_F(DutLibraryWrapperTest, OpensTheHandleWithTheCallersMapsAndForwardsWithIt) {
  DutLibraryWrapper dut(Reports<1>::Mode());
  ASSERT_EQ(dut.Initialize("DutBoard1", &messages_, &functions_, "Tarquel", 128, "fakeboard_full.dll"), 0);
  EXPECT_EQ(messages_[0], "maps of the caller");
  EXPECT_EQ(functions_[0], "uddutInitialize");
  for (size_t slot = 0; slot < DutLibraryWrapper::kSlotCount; ++slot)
    EXPECT_TRUE(dut.Bound(static_cast<DutLibraryWrapper::Slot>(slot))) << slot;
  char answer[64] = {};
  int value = 0;
  EXPECT_EQ(dut.GetTemperature(1, "degrees", &value, answer, sizeof answer), 0);
  EXPECT_EQ(dut.SetComPortTimeout(2000), 0);
  EXPECT_EQ(dut.SimpleTone("SPEAKER", 1000, 0), 0);
  dut.Release();
  dut.Release();
  EXPECT_FALSE(Mapped("/fakeboard_full.so"));
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"uddutInitialize DutBoard1 Tarquel 128", "uddutGetTemperature",
                                                      "uddutSetComPortTimeout", "uddutSimpleTone", "uddutClose"}));
  EXPECT_EQ(dut.DevClear(), 100);  // released: nothing calls into the freed library
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"uddutDevClear\"."}));
}

TEST_F(DutLibraryWrapperTest, FailuresOfTheFileGiveOneHundredAndTheirReports) {
  struct Case {
    const char* file;
    std::vector<std::string> reports;
  } cases[] = {
      {nullptr, {"udDut Initialize DLL filename not specified."}},
      {"", {"udDut Initialize DLL filename not specified."}},
      {"nosuch.dll", {"Unable to load file nosuch.dll."}},
      {"fakeboard_noinit.dll", {"Invalid address to function \"uddutInitialize\"."}},  // nothing reported at load
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.file ? c.file : "(none)") + (silent ? " silent" : ""));
      DutLibraryWrapper dut(silent ? nullptr : Reports<1>::Mode());
      EXPECT_EQ(dut.Initialize("DutBoard1", &messages_, &functions_, "Tarquel", 128, c.file), 100);
      EXPECT_EQ(Texts<1>(), silent ? std::vector<std::string>{} : c.reports);
      if (!c.file || !*c.file) {
        EXPECT_FALSE(dut.Loaded());
      }
    }
  }
}

TEST_F(DutLibraryWrapperTest, AnUnresolvedOperationReportsItsOwnName) {
  DutLibraryWrapper dut(Reports<1>::Mode());
  ASSERT_EQ(dut.Initialize("DutBoard1", &messages_, &functions_, "Tarquel", 128, "fakeboard_some.dll"), 0);
  EXPECT_EQ(Reports<1>::Count(), 0u) << "missing names are not reported at load";
  char a[16] = {};
  int i = 0;
  double d = 0;
  char component[] = "MIXED_SIGNAL";
  struct Case {
    int result;
    const char* reported;
  } cases[] = {
      {dut.GetCompRev2(component, a, sizeof a, a, sizeof a), "uddutm_pfnGetCompRev2"},
      {dut.SetControlChargeFET(1, a, sizeof a), "SetControlChargeFET"},
      {dut.SetAlarmOffset(1.0, a, sizeof a), "m_pfnSetAlarmOffset"},
      {dut.GetPHFSenseStatus(&i, 0, a, sizeof a), "m_pfnGetPHFSenseStatus"},
      {dut.SimpleTone("SPEAKER", 1000, 0), "m_pfnSimpleTone"},
      {dut.AnalyzeAudio("MIC1", 8000, 1, 0, &d, &d, nullptr), "m_pfnAnalyzeAudio"},
      {dut.SetLearnGroundResistance1(0, a, sizeof a), "m_pfnSetLearnGroundResistance1"},
      {dut.SetLearnGroundResistance2(0, 0.1, a, sizeof a), "m_pfnSetLearnGroundResistance2"},
      {dut.GetFuelGaugeCounter(8, &i, 0, a, sizeof a), "m_pfnGetFuelGaugeCounter"},
      {dut.GetRTCPeriod(&i, 512, a, sizeof a), "m_pfnGetRTCPeriod"},
      {dut.SetLight(0, 1, 50, a, sizeof a), "uddutSetLight"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, 100) << c.reported;
    expected.push_back(std::string("Invalid address to function \"") + c.reported + "\".");
  }
  EXPECT_EQ(Texts<1>(), expected);
  EXPECT_EQ(dut.GetMMCDetect(&i, a, sizeof a), 0);
}

}  // namespace

// Over the real baseband library on a simulated phone: the caller's maps get
// the library's errors, the forwarders reach the phone.
#include "benchplat/threads.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

namespace {

TEST(DutLibraryWrapperBoardTest, TheBaseBandLibraryStoresIntoTheCallersMapsAndReachesThePhone) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("DutBoard1", "VANTO1", 1, 1);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  phone.On("TEMP").Payload("23");
  moduleframe::MessageMap messages;
  moduleframe::FunctionMap functions;
  {
    DutLibraryWrapper dut(Reports<2>::Mode());
    ASSERT_EQ(dut.Initialize("DutBoard1", &messages, &functions, "Tarquel", 128, "handsetboard.dll"), 0)
        << Reports<2>::Last().text;
    int value = 0;
    EXPECT_EQ(dut.GetTemperature(0, "degrees", &value, nullptr, 0), 0);
    EXPECT_EQ(value, 23);
    EXPECT_EQ(phone.Received().back(), "TEMP=0,2\r");
    EXPECT_EQ(dut.SimpleTone("HEADSET", 1000, 0), 200);
    const uint32_t me = plat::CurrentThreadId();
    EXPECT_EQ(messages[me], "szOutput out of range (HEADSET)");
    EXPECT_EQ(functions[me], "CudDutMethods::SimpleTone");
    dut.Release();
    dut.Release();
    EXPECT_EQ(dut.DevClear(), 100);
  }
  EXPECT_FALSE(Mapped("/handsetboard.so"));
}

}  // namespace
