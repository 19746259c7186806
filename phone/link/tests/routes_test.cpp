// The links below the phone objects, over ptys to the simulated phone: the
// Vanto adapter, the Kestrevon USB router and log mode (the bus server's
// configuration only tells the instrument types), and the service protocol
// as a phone on a real serial line answers it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/registry.h"
#include "busdevice.h"
#include "handsetlink.h"
#include "link_test_support.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/sim_phone.h"

using linktest::Reports;
using testkit::FakeOp;
using testkit::StandinLog;

namespace {

class RoutesTest : public ::testing::Test {
 protected:
  RoutesTest() {
    vanto_ = bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddInstrument("ROUTER1", "KestrevonUsbRouter");
    usbLog_ = bus_.AddInstrument("USBLOG1", "USBLog");
    bus_.AddLogicalId("PH_V2", "VANTO1", 1, 2);
    bus_.AddLogicalId("PH_V3", "VANTO1", 2, 3);
    bus_.AddLogicalId("PH_V9", "VANTO1", 3, 9);  // a channel without a tty
    bus_.AddLogicalId("PH_K", "ROUTER1", 1, -1);
    bus_.AddLogicalId("PH_K2", "ROUTER1", 2, -1);  // no link for this id
    bus_.AddLogicalId("PH_L", "USBLOG1", 1, -1);
    Reports<0>::Clear();
    vantoLog_.Clear();
    routerLog_.Clear();
  }
  void SetUp() override { ASSERT_TRUE(bus_.Install()); }

  std::unique_ptr<CZirovodur> Bound(const char* id, const char* type = ZIROVODUR_TYPE_PEXWIN) {
    auto handle = std::make_unique<CZirovodur>(Reports<0>::Mode());
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%s", type);
    EXPECT_EQ(handle->Initialize(id, wanted, 0), 0) << id;
    return handle;
  }
  std::filesystem::path Root() const { return bus_.Root(); }

  testkit::FakeBus bus_;
  testkit::ScriptedPrompts prompts_;
  testkit::FakeInstrument vanto_;
  testkit::FakeInstrument usbLog_;
  StandinLog vantoLog_{"imVanto.dll", "VantoStandin_Calls", "VantoStandin_ClearCalls"};
  StandinLog routerLog_{"udfKestrevonUsbRouter.dll", "RelaydockStandin_Calls", "RelaydockStandin_ClearCalls"};
};

// --- Vanto ------------------------------------------------------------------

TEST_F(RoutesTest, TheVantoChannelIsTheSubPart) {
  testkit::SimPhone second, third;
  second.LinkAt(Root() / "vanto/VANTO1/channel2");
  third.LinkAt(Root() / "vanto/VANTO1/channel3");
  second.On("VERS").Payload("on-2");
  third.On("VERS").Payload("on-3");

  auto onTwo = Bound("PH_V2");
  auto onThree = Bound("PH_V3");
  char answer[32];
  EXPECT_EQ(onTwo->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "on-2");
  EXPECT_EQ(onThree->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "on-3");
  EXPECT_FALSE(vanto_.HasDevice()) << "the bus server does not open a Vanto instrument";

  EXPECT_TRUE(vantoLog_.Has("Initialize VANTO1 0 0"));
  EXPECT_TRUE(vantoLog_.Has("SerialInitialize 2 9600 8 0 0"));
  EXPECT_TRUE(vantoLog_.Has("SerialSetting 2 0 200")) << "the Pexwin time-out, on its channel";
  EXPECT_EQ(onTwo->ShowWindow(1), ZIROVODUR_LINK_NOT_OFFERED);
  int status = -1;
  EXPECT_EQ(onTwo->GetModemStatus(&status), 0);
  EXPECT_TRUE(vantoLog_.Has("SerialModemStatus 2"));
  EXPECT_EQ(onTwo->DevClear(), 0);
  EXPECT_TRUE(vantoLog_.Has("SerialClearBuffers 2"));

  onTwo.reset();
  EXPECT_TRUE(vantoLog_.Has("SerialSetting 2 10 4")) << "RTS cleared when the phone object goes";
  EXPECT_TRUE(vantoLog_.Has("Destructor"));
}

TEST_F(RoutesTest, AVantoChannelWithoutATtyFailsItsPhoneOnly) {
  testkit::SimPhone phone;
  phone.LinkAt(Root() / "vanto/VANTO1/channel2");
  auto good = Bound("PH_V2");
  CZirovodur bad(Reports<0>::Mode());
  char type[] = "Pexwin";
  EXPECT_EQ(bad.Initialize("PH_V9", type, 0), ZIROVODUR_LINK_CHANNEL_FAILED);
  phone.On("VERS").Payload("1");
  EXPECT_EQ(good->SendReceiveCommand("VERS\r", nullptr, 0), 0);
}

// --- The service protocol on a serial line --------------------------------------

// Every way to the phone: the Vanto adapter, the Kestrevon USB router, log
// mode, and the bus server's own serial device on a COM link.
enum class Route { Vanto, Router, Log, BusSerial };

std::string RouteName(const ::testing::TestParamInfo<Route>& info) {
  switch (info.param) {
    case Route::Vanto: return "Vanto";
    case Route::Router: return "KestrevonRouter";
    case Route::Log: return "UsbLog";
    case Route::BusSerial: return "BusSerial";
  }
  return "?";
}

constexpr int kSerialCom = 7;

class ProtocolTest : public RoutesTest, public ::testing::WithParamInterface<Route> {
 protected:
  void SetUp() override {
    RoutesTest::SetUp();
    const char* id = nullptr;
    switch (GetParam()) {
      case Route::Vanto:
        phone_.LinkAt(Root() / "vanto/VANTO1/channel2");
        id = "PH_V2";
        break;
      case Route::Router:
        phone_.LinkAt(Root() / "kestrevon/PH_K");
        id = "PH_K";
        break;
      case Route::Log:
        phone_.LinkAt(Root() / "kestrevon/PH_L");
        id = "PH_L";
        break;
      case Route::BusSerial:
        phone_.LinkAsCom(kSerialCom);
        ASSERT_TRUE(AddSerialPhone());
        ASSERT_TRUE(BusHasSerialDevice()) << "the bus server has no serial device";
        id = "PH_S";
        break;
    }
    id_ = id;
    handle_ = Bound(id, ZIROVODUR_TYPE_PEXWIN);
  }
  void TearDown() override { handle_.reset(); }

  static bool AddSerialPhone() { return linktest::AddSerialPhone(kSerialCom); }
  static bool BusHasSerialDevice() { return linktest::BusHasSerialDevice(); }

  testkit::SimPhone phone_;
  std::string id_;
  std::unique_ptr<CZirovodur> handle_;
};

INSTANTIATE_TEST_SUITE_P(Routes, ProtocolTest,
                         ::testing::Values(Route::Vanto, Route::Router, Route::Log, Route::BusSerial), RouteName);

TEST_P(ProtocolTest, CommandsAreCheckedAsThePhoneAnswersThem) {
  phone_.On("VERS").Payload("R1A");
  phone_.On("ECHO").Raw("ECHX:1,OK\r\n");
  phone_.On("FAIL").Error("1,ERR");
  phone_.On("SLOW").Payload("late").Delay(80);
  phone_.On("SPLT").Payload("in-pieces").Split(3, 20);
  phone_.On("MUTE").Silent();
  ASSERT_EQ(handle_->SetComPortTimeout(200), 0);

  struct Case {
    const char* command;
    int result;
    const char* payload;
  };
  for (const Case& c : {Case{"VERS\r", 0, "R1A"}, Case{"ECHO\r", ZIROVODUR_WRONG_MNEMONIC, nullptr},
                        Case{"FAIL=3\r", ZIROVODUR_NOT_OK, nullptr}, Case{"SLOW\r", 0, "late"},
                        Case{"SPLT\r", 0, "in-pieces"}, Case{"MUTE\r", ZIROVODUR_EMPTY_ANSWER, nullptr}}) {
    SCOPED_TRACE(c.command);
    char answer[64];
    EXPECT_EQ(handle_->SendReceiveCommand(c.command, answer, sizeof answer), c.result);
    if (c.payload) {
      EXPECT_STREQ(answer, c.payload);
    }
  }
  EXPECT_EQ(phone_.Received(),
            (std::vector<std::string>{"VERS\r", "ECHO\r", "FAIL=3\r", "SLOW\r", "SPLT\r", "MUTE\r"}));
  EXPECT_TRUE(Reports<0>::Contains("Empty string received from DUT after command \"MUTE\r\""))
      << "silence on a serial line reads as an empty answer";
}

TEST_P(ProtocolTest, LinesEndAsTheOperationAsks) {
  char line[64];
  phone_.SendNow("first\r\n");
  EXPECT_EQ(handle_->ReceiveUntilLF(line, sizeof line), 0);
  EXPECT_STREQ(line, "first");
  phone_.SendNow("second\rthird\r");
  EXPECT_EQ(handle_->ReceiveUntilCR(line, sizeof line), 0);
  EXPECT_STREQ(line, "second");
  EXPECT_EQ(handle_->ReceiveUntilCR(line, sizeof line), 0);
  EXPECT_STREQ(line, "third");

  phone_.On("TWO").Raw("a\r\nb\r\n");
  EXPECT_EQ(handle_->SendReceiveUntilCR("TWO\r", line, sizeof line), 0);
  EXPECT_STREQ(line, "a");
  EXPECT_EQ(handle_->ReceiveUntilLF(line, sizeof line), 0);
  EXPECT_STREQ(line, "") << "the LF that the CR line left behind ends the next line at once";
  EXPECT_EQ(handle_->ReceiveUntilLF(line, sizeof line), 0);
  EXPECT_STREQ(line, "b");
}

TEST_P(ProtocolTest, WaitTrigReceiveCollectsWhatComesUntilAPause) {
  char buffer[300] = "stale";
  EXPECT_EQ(handle_->WaitTrigReceive(buffer, 50, 50), ZIROVODUR_NOTHING_RECEIVED);
  EXPECT_STREQ(buffer, "");

  phone_.SendAfter(30, "START");
  phone_.SendAfter(60, "123");
  EXPECT_EQ(handle_->WaitTrigReceive(buffer, 1000, 150), 0);
  EXPECT_STREQ(buffer, "START123");

  const std::string flood(400, 'f');
  phone_.SendNow(flood);
  EXPECT_EQ(handle_->WaitTrigReceive(buffer, 500, 100), 0);
  EXPECT_EQ(std::string(buffer), flood.substr(0, 299)) << "at most 299 characters";
  handle_->DevClear();
}

TEST_P(ProtocolTest, ALongLineIsCutAndTheNextExchangeStartsClean) {
  phone_.On("DUMP").Payload(std::string(200, 'd'));
  phone_.On("VERS").Payload("R1A");
  char answer[64];
  EXPECT_EQ(handle_->SendReceiveCommand("DUMP\r", answer, 32), ZIROVODUR_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(answer), "DUMP:" + std::string(26, 'd'));
  EXPECT_EQ(handle_->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "R1A");
}

TEST_P(ProtocolTest, TheSharedPhoneObjectSerialisesExchangesOfThreads) {
  phone_.On("PING").Payload("pong").Delay(5);
  auto second = Bound(id_.c_str());  // the same phone object
  std::atomic<int> failures{0};
  auto worker = [&](CZirovodur* handle) {
    char answer[16];
    for (int i = 0; i < 20; ++i)
      if (handle->SendReceiveCommand("PING\r", answer, sizeof answer) != 0 || std::string(answer) != "pong")
        ++failures;
  };
  std::thread a(worker, handle_.get());
  std::thread b(worker, second.get());
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(phone_.Received().size(), 40u);
}

// --- Kestrevon USB router and log mode ---------------------------------------------

TEST_F(RoutesTest, TheKestrevonRouterCarriesThePhoneAndKeepsOnlyItsSettings) {
  testkit::SimPhone phone;
  phone.LinkAt(Root() / "kestrevon/PH_K");
  phone.On("VERS").Payload("via-router");
  auto handle = Bound("PH_K", ZIROVODUR_TYPE_TARQUEL);
  phone.SetDialect(testkit::PhoneDialect::Tarquel);

  char answer[32];
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "via-router");
  EXPECT_TRUE(routerLog_.Has("Initialize PH_K 0 0")) << "the router gets the caller's id";
  EXPECT_TRUE(routerLog_.Has("SetParameterInteger 0 1000"));
  EXPECT_FALSE(routerLog_.HasPrefix("SetParameterInteger 4 ")) << "no baud rate on the USB router";

  routerLog_.Clear();
  EXPECT_EQ(handle->SetComPortBaudrate(115200), 0);
  EXPECT_EQ(handle->SetComProperties(static_cast<COMM_PROPERTIES>(20), 1), ZIROVODUR_LINK_NONE);
  int status = 0;
  EXPECT_EQ(handle->GetModemStatus(&status), ZIROVODUR_LINK_NOT_OFFERED);
  EXPECT_EQ(handle->ShowWindow(1), ZIROVODUR_LINK_NOT_OFFERED);
  EXPECT_TRUE(routerLog_.Lines().empty()) << "none of these reaches the library";
  EXPECT_EQ(handle->ComPortRTS(COMPORT_RTS_ON), 0);
  EXPECT_EQ(handle->DevClear(), 0);
  EXPECT_EQ(routerLog_.Lines(), (std::vector<std::string>{"SetParameterInteger 10 3", "Reset"}));
}

TEST_F(RoutesTest, LogModeCarriesThePhoneOverTheRouterAndOpensTheBusServer) {
  testkit::SimPhone phone;
  phone.LinkAt(Root() / "kestrevon/PH_L");
  phone.On("VERS").Payload("logged");
  auto handle = Bound("PH_L", ZIROVODUR_TYPE_PEXWIN);
  EXPECT_TRUE(usbLog_.HasDevice()) << "the bus server holds the instrument for its trace";

  char answer[32];
  EXPECT_EQ(handle->SendReceiveCommand("VERS\r", answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "logged");
  EXPECT_TRUE(usbLog_.Sent().empty()) << "the traffic does not go through the bus device";

  usbLog_.ClearCalls();
  routerLog_.Clear();
  EXPECT_EQ(handle->SetComPortBaudrate(19200), 0);
  EXPECT_EQ(handle->SetComPortTimeout(300), 0);
  EXPECT_EQ(handle->SetComProperties(static_cast<COMM_PROPERTIES>(25), 7), 0);
  EXPECT_EQ(routerLog_.Lines(), (std::vector<std::string>{"SetParameterInteger 0 300"}));
  EXPECT_EQ(linktest::SettingsOf(usbLog_), (std::vector<linktest::Setting>{{25, 7}})) << "ids above 18 go to the bus server";

  // A receive that brings nothing is fine (and not traced).
  char buffer[16];
  int length = sizeof buffer;
  handle->SetComPortTimeout(30);
  EXPECT_EQ(handle->Receive(buffer, &length), 0);
  EXPECT_EQ(length, 0);

  EXPECT_EQ(handle->DevClear(), 0);
  EXPECT_EQ(linktest::CountOf(usbLog_, FakeOp::DevClear), 1);
  EXPECT_TRUE(routerLog_.Has("Reset"));
  EXPECT_EQ(handle->ShowWindow(0), 0);
}

TEST_F(RoutesTest, ARouterIdWithoutALinkFailsWithTheRoutersCode) {
  CZirovodur handle(Reports<0>::Mode());
  char type[] = "Pexwin";
  EXPECT_EQ(handle.Initialize("PH_K2", type, 0), ZIROVODUR_LINK_ROUTER_FAILED);
  EXPECT_TRUE(prompts_.Find("no link for PH_K2").has_value()) << "the router library tells the operator";
}

}  // namespace
