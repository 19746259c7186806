// Inside the telephone server: the router's choice of link and its setting
// map, the adapter wrappers, the shared phone list and where the relaydock
// libraries' reports go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "link_test_support.h"
#include "phone_objects.h"
#include "relaydock_wrapper.h"
#include "serial_router.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "vanto_wrapper.h"
#include "zirovodur_list.h"

using handsetlink::CRelaydock;
using handsetlink::CSerialRouter;
using handsetlink::CVanto;
using linktest::Reports;
using Mode = CSerialRouter::Mode;
using testkit::FakeOp;

namespace {

class InternalTest : public ::testing::Test {
 protected:
  InternalTest() {
    phone_ = bus_.AddInstrument("PHONE1", "Phone");
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddInstrument("ROUTER1", "KestrevonUsbRouter");
    usbLog_ = bus_.AddInstrument("USBLOG1", "USBLog");
    bus_.AddLogicalId("DUT_1", "PHONE1", 4, -1);
    bus_.AddLogicalId("PH_V2", "VANTO1", 1, 2);
    bus_.AddLogicalId("PH_K", "ROUTER1", 1, -1);
    bus_.AddLogicalId("PH_L", "USBLOG1", 1, -1);
    Reports<0>::Clear();
    Reports<1>::Clear();
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    vantoPhone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel2");
    routerPhone_.LinkAt(bus_.Root() / "kestrevon/PH_K");
    logPhone_.LinkAt(bus_.Root() / "kestrevon/PH_L");
  }

  testkit::FakeBus bus_;
  testkit::ScriptedPrompts prompts_;
  testkit::FakeInstrument phone_;
  testkit::FakeInstrument usbLog_;
  testkit::SimPhone vantoPhone_, routerPhone_, logPhone_;
};

// --- The router ---------------------------------------------------------------

TEST_F(InternalTest, TheInstrumentTypeChoosesTheLink) {
  struct Case {
    const char* id;
    Mode mode;
    int channel;
  };
  for (const Case& c : {Case{"DUT_1", Mode::Bus, -1}, Case{"PHONE1", Mode::Bus, -1}, Case{"PH_V2", Mode::Vanto, 2},
                        Case{"PH_K", Mode::Relaydock, -1}, Case{"PH_L", Mode::Log, -1}}) {
    SCOPED_TRACE(c.id);
    CSerialRouter router(Reports<0>::Mode());
    EXPECT_EQ(router.Initialize(c.id, nullptr, 0), 0);
    EXPECT_EQ(router.LinkMode(), c.mode);
    EXPECT_EQ(router.Channel(), c.channel);
  }
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(InternalTest, AnIdThatDoesNotResolveGoesToTheBusServerUnchanged) {
  int expected;
  {
    CBusBroker direct(nullptr);
    expected = direct.Initialize("UNKNOWN_ID", static_cast<char*>(nullptr), 0);
  }
  ASSERT_NE(expected, 0);
  CSerialRouter router(nullptr);
  EXPECT_EQ(router.Initialize("UNKNOWN_ID", nullptr, 0), expected);
  EXPECT_EQ(router.LinkMode(), Mode::Bus);
}

TEST_F(InternalTest, LogModeFallsBackToTheRouterWhenTheBusServerFails) {
  usbLog_.SetInitResult(BUS_ERR_BOARD_NOT_FOUND);
  CSerialRouter router(nullptr);
  EXPECT_EQ(router.Initialize("PH_L", nullptr, 0), ZIROVODUR_LINK_ROUTER_FAILED);
  EXPECT_EQ(router.LinkMode(), Mode::Relaydock) << "the USB router stays as the link";
}

TEST_F(InternalTest, TheUsbRouterTakesOnlyItsSettings) {
  CSerialRouter relaydock(nullptr), logged(nullptr);
  ASSERT_EQ(relaydock.Initialize("PH_K", nullptr, 0), 0);
  ASSERT_EQ(logged.Initialize("PH_L", nullptr, 0), 0);
  struct Case {
    int id;
    int relaydockResult;  // -1: the library's result (0 here)
    int logResult;
    bool toBus;           // log mode: the bus server's Setting
  };
  const std::vector<Case> cases = {
      {0, 0, 0, false},   {1, 0, 0, false},   {2, 0, 0, false},   {3, 0, 0, false},   {10, 0, 0, false},
      {4, 0, 0, false},   {9, 0, 0, false},   {11, 0, 0, false},  {18, 0, 0, false},  {19, -2, 0, true},
      {40, -2, 0, true},  {-1, -2, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    usbLog_.ClearCalls();
    const int value = c.id == 2 ? 1 : (c.id == 10 ? 3 : 5);
    EXPECT_EQ(relaydock.Setting(static_cast<SETTING_ID_T>(c.id), value), c.relaydockResult);
    EXPECT_EQ(logged.Setting(static_cast<SETTING_ID_T>(c.id), value), c.logResult);
    EXPECT_EQ(linktest::SettingsOf(usbLog_).size(), c.toBus ? 1u : 0u);
  }
}

TEST_F(InternalTest, TheRelaydockReportsFollowTheErrorModeSetLast) {
  CZirovodur handle(Reports<0>::Mode());
  char type[] = "Pexwin";
  ASSERT_EQ(handle.Initialize("PH_K", type, 0), 0);
  handle.SetErrorMessageCallback(Reports<1>::Mode());
  Reports<0>::Clear();
  // A line function the USB router refuses, and reports.
  EXPECT_EQ(handle.SetComProperties(COMM_ESCAPE_FUNCTION, 9), RELAYDOCK_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_TRUE(Reports<1>::Contains("SetParameterInteger on PH_K: the value 9 is not valid for the parameter 10."))
      << "through the router's report function";
}

// --- The wrappers ----------------------------------------------------------------

TEST_F(InternalTest, TheRelaydockWrapperLoadsRelaydockByDefault) {
  CRelaydock wrapper(Reports<0>::Mode());
  ASSERT_EQ(wrapper.Initialize("LOOP_1", 0, 0, nullptr), 0);
  EXPECT_EQ(wrapper.LibraryFile(), "relaydock.dll");
  // The relaydock stand-in loops an id without a link back to itself.
  EXPECT_EQ(wrapper.Send("ping\n", 0), 0);
  char answer[16];
  int length = sizeof answer;
  EXPECT_EQ(wrapper.Receive(answer, &length), 0);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "ping\n");
}

TEST_F(InternalTest, AMissingRelaydockLibraryFailsEveryCallWithSeven) {
  CRelaydock wrapper(Reports<0>::Mode());
  EXPECT_EQ(wrapper.Initialize("ID", 0, 0, "nosuchrouter.dll"), CRelaydock::kWrapperFailure);
  EXPECT_EQ(wrapper.Reset(), CRelaydock::kWrapperFailure);
  char buffer[8];
  int length = sizeof buffer;
  EXPECT_EQ(wrapper.Receive(buffer, &length), CRelaydock::kWrapperFailure);
  std::vector<linktest::Report> reports = Reports<0>::Take();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "Unable to load file nosuchrouter.dll.");
  EXPECT_EQ(reports[0].caption, "ERROR in wrapper object for file nosuchrouter.dll");
  EXPECT_EQ(reports[1].text, "Invalid address to function \"Relaydock_Reset\".");
  EXPECT_EQ(reports[2].text, "Invalid address to function \"Relaydock_Receive\".");

  CRelaydock silent(nullptr);
  EXPECT_EQ(silent.Initialize("ID", 0, 0, "nosuchrouter.dll"), CRelaydock::kWrapperFailure);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(InternalTest, TheVantoWrapperRefusesASecondInitialize) {
  CVanto wrapper;
  ASSERT_EQ(wrapper.Initialize("VANTO1", 0, 0), 0);
  EXPECT_EQ(wrapper.Initialize("VANTO1", 0, 0), -4);
  ASSERT_TRUE(prompts_.Find("called twice").has_value());
  EXPECT_EQ(prompts_.Find("called twice")->caption, "Vanto wrapper class");
  EXPECT_EQ(wrapper.SerialInitialize(2, 9600, 8, 0, 0), 0);
}

TEST_F(InternalTest, WithoutTheVantoLibraryOnlyItsPhonesFail) {
  const std::filesystem::path empty = bus_.Root() / "nolibs";
  std::filesystem::create_directories(empty);
  const char* previous = std::getenv("BENCHDESK_LIBDIR");
  const std::string saved = previous ? previous : "";
  setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
  CVanto wrapper;
  const int result = wrapper.Initialize("VANTO1", 0, 0);
  if (previous)
    setenv("BENCHDESK_LIBDIR", saved.c_str(), 1);
  else
    unsetenv("BENCHDESK_LIBDIR");
  EXPECT_EQ(result, -3);
  EXPECT_TRUE(prompts_.Find("Could not load imVanto.dll.").has_value());
  EXPECT_EQ(wrapper.SerialSend(2, "x", 1, 0), CVanto::kMissing);

  CSerialRouter router(nullptr);
  EXPECT_EQ(router.Initialize("DUT_1", nullptr, 0), 0) << "a phone on the bus server is not affected";
}

// --- The shared phone list ------------------------------------------------------------

TEST_F(InternalTest, TheListCountsHandlesPerInstrument) {
  auto first = std::make_unique<CZirovodur>(nullptr);
  char type[] = "Sulmoor";
  ASSERT_EQ(first->Initialize("DUT_1", type, 0), 0);
  auto second = std::make_unique<CZirovodur>(nullptr);
  ASSERT_EQ(second->Initialize("DUT_1", nullptr, 0), 0);
  auto vanto = std::make_unique<CZirovodur>(nullptr);
  char tarquel[] = "Tarquel";
  ASSERT_EQ(vanto->Initialize("PH_V2", tarquel, 0), 0);

  std::vector<handsetlink::PhoneNode> nodes = handsetlink::SnapshotPhoneList();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_STREQ(nodes[0].typeName, "Sulmoor");
  EXPECT_STREQ(nodes[0].instrumentId, "PHONE1");
  EXPECT_STREQ(nodes[0].instrumentType, "Phone");
  EXPECT_EQ(nodes[0].slot, 4);
  EXPECT_EQ(nodes[0].subPart, -1);
  EXPECT_EQ(nodes[0].count, 2);
  EXPECT_STREQ(nodes[1].typeName, "Tarquel");
  EXPECT_STREQ(nodes[1].instrumentId, "VANTO1");
  EXPECT_EQ(nodes[1].subPart, 2);
  EXPECT_EQ(nodes[1].count, 1);
  EXPECT_EQ(nodes[0].phone->Link()->LinkMode(), Mode::Bus);
  EXPECT_EQ(nodes[1].phone->Link()->LinkMode(), Mode::Vanto);

  first.reset();
  nodes = handsetlink::SnapshotPhoneList();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].count, 1);
  second.reset();
  vanto.reset();
  EXPECT_TRUE(handsetlink::SnapshotPhoneList().empty());
}

TEST_F(InternalTest, ThePhoneObjectsLastReportsGoToTheLastHandlesMode) {
  auto first = std::make_unique<CZirovodur>(Reports<0>::Mode());
  char type[] = "Pexwin";
  ASSERT_EQ(first->Initialize("DUT_1", type, 0), 0);
  first->SetErrorMessageCallback(Reports<1>::Mode());  // a mode that may not outlive the phone
  phone_.FailNext(FakeOp::Setting, BUS_ERR_SERIAL_ESCAPE);
  first.reset();  // clearing RTS fails on the way out
  EXPECT_EQ(Reports<1>::Count(), 0u);
  EXPECT_EQ(Reports<0>::Count(), 1u);
}

}  // namespace
