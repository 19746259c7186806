// CGpibSicl through the bus server, on the SICL board library stand-in and
// simulated instruments: the bus traffic of each operation, the interface set
// up while a board has no open device, errors with their SICL texts, and the
// library failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpib_boards.h"
#include "gpibsicl.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"

namespace {

using bustest::BoardInstrument;
using bustest::LogEntry;
using bustest::LogOf;
using bustest::OpenInstrument;
using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;

class SiclBus : public ::testing::Test {
 protected:
  bool Install(const std::vector<BoardInstrument>& instruments) {
    return bustest::InstallBoard("CGpibSicl", 0, instruments);
  }
  bool Warned(const std::string& text) { return bustest::Warned(events, text); }

  bustest::TempRoot root;
  testkit::EventCapture events;
};

TEST(SiclCodes, TextsOfTheTableAndTheTimeOutMapping) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "Successful completion"}, {3, "Invalid address"},     {21, "Invalid address"},
      {15, "Timeout occurred"},     {17, "Generic I/O error"},  {28, "Interface not available for use by the library"},
      {26, ""},                     {29, ""},                   {-1, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(CGpibSicl::ErrorText(c.code), c.text) << c.code;
  EXPECT_EQ(CGpibSicl::MapError(15), BUS_ERR_TIMEOUT);
  for (int other : {1, 14, 17, 23, 99}) EXPECT_EQ(CGpibSicl::MapError(other), BUS_ERR_GENERAL) << other;
}

TEST_F(SiclBus, EachOperationIsItsBusTrafficAtTheAddressedInstrumentOnly) {
  GpibSim tester(0, 14), other(0, 15);
  ASSERT_TRUE(Install({{"Tester", 14}, {"Other", 15}}));
  auto broker = OpenInstrument("Tester");
  EXPECT_EQ(LogOf(other), (std::vector<LogEntry>{{Kind::InterfaceClear, ""}, {Kind::RemoteEnable, ""}}));
  other.ClearLog();
  bustest::ExpectOperations(*broker, tester,
                            bustest::GpibOperations(tester, "Agilent Technologies,E5515C,0,A.01", ',', "-12.5,", "3\n"));
  EXPECT_TRUE(other.Log().empty());
}

TEST_F(SiclBus, TheInterfaceIsSetUpOnlyWhileTheBoardHasNoOpenDevice) {
  GpibSim first(0, 4), second(0, 5);
  ASSERT_TRUE(Install({{"First", 4}, {"Second", 5}}));
  {
    auto a = OpenInstrument("First");
    auto b = OpenInstrument("Second");
    EXPECT_EQ(first.Count(Kind::InterfaceClear), 1u);
    EXPECT_EQ(second.Count(Kind::RemoteEnable), 1u);
    a.reset();
    auto again = OpenInstrument("First");  // the second is still open
    EXPECT_EQ(first.Count(Kind::InterfaceClear), 1u);
  }
  auto later = OpenInstrument("Second");
  EXPECT_EQ(first.Count(Kind::InterfaceClear), 2u);
  EXPECT_EQ(second.Count(Kind::RemoteEnable), 2u);
  EXPECT_TRUE(second.RemoteEnabled());
}

TEST_F(SiclBus, NotificationIsRefusedWithItsWarning) {
  GpibSim tester(0, 14);
  ASSERT_TRUE(Install({{"Tester", 14}}));
  auto broker = OpenInstrument("Tester");
  EXPECT_EQ(broker->SetNotifyCallback(&bustest::Notified::Callback, 0), BUS_ERR_NOT_SUPPORTED_CONFIG);
  EXPECT_TRUE(Warned("CGpibSicl::SetNotifyCallback()  SRQ notify callback is not supported with GPIB boards from HP."));
}

TEST_F(SiclBus, FailuresGiveTheirCodesWithTheSiclText) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  GpibSim tester(0, 14);
  ASSERT_TRUE(Install({{"Tester", 14}, {"Nobody", 20}}));
  auto broker = OpenInstrument("Tester");
  auto nobody = OpenInstrument("Nobody");  // opening does not reach the address
  ASSERT_EQ(broker->Setting(SETTING_TIMEOUT, 2500), BUS_OK);

  uint64_t start = clock.NowMs();
  char answer[32];
  int length = sizeof answer;
  EXPECT_EQ(broker->Receive(answer, &length), BUS_ERR_TIMEOUT);
  EXPECT_EQ(clock.NowMs() - start, 2500u);
  EXPECT_TRUE(Warned("CGpibSicl::Receive()  iread failed, 15 Timeout occurred."));

  EXPECT_EQ(nobody->Send("*RST", 0), BUS_ERR_GENERAL);
  EXPECT_TRUE(Warned("CGpibSicl::Send()  iwrite failed, 17 Generic I/O error."));
  struct Case {
    std::function<int()> run;
    const char* warning;
  } cases[] = {
      {[&] { int s; return nobody->ReadStatusByte(&s); }, "CGpibSicl::ReadStatusByte()  ireadstb failed, 17 Generic I/O error."},
      {[&] { return nobody->DevClear(); }, "CGpibSicl::DevClear()  iclear failed, 17 Generic I/O error."},
      {[&] { return nobody->Trigger(); }, "CGpibSicl::Trigger()  itrigger failed, 17 Generic I/O error."},
      {[&] { return broker->Setting(SETTING_TIMEOUT, -1); }, "CGpibSicl::Setting()  itimeout failed, 5 Invalid parameter."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), BUS_ERR_GENERAL) << c.warning;
    EXPECT_TRUE(Warned(c.warning)) << c.warning;
  }
  // The device stays usable.
  tester.On("*IDN?", {"ok"});
  length = sizeof answer;
  EXPECT_EQ(broker->SendReceive("*IDN?", answer, &length), BUS_OK);
}

// --- the device itself ------------------------------------------------------------

plat::RegKey Key(const char* name, const char* value, std::optional<uint32_t> number) {
  plat::RegKey key(name);
  if (number) bustest::Dword(key, value, *number);
  return key;
}

TEST_F(SiclBus, MissingRegistryValuesFailInitAndEveryLaterCallGivesNotInitialized) {
  GpibSim tester(0, 14);
  struct Case {
    std::optional<uint32_t> board, address;
    int expected;
  } cases[] = {{std::nullopt, 14, BUS_ERR_NO_BOARD_ID}, {0, std::nullopt, BUS_ERR_NO_ADDRESS}};
  for (const Case& c : cases) {
    CGpibSicl device;
    std::string busType;
    ASSERT_EQ(device.Init(Key("Board", "BoardId", c.board), Key("Tester", "Address", c.address), "Tester", busType),
              c.expected);
    EXPECT_EQ(busType, "GPIB");
    bustest::ExpectNotInitialized(device);
  }
  EXPECT_EQ(tester.Log().size(), 0u);
}

// Each case in a process of its own that loads the library from a folder of
// its own.
TEST_F(SiclBus, LibraryFailuresAndAShortWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::string libraryFolder;
    int init, send;
    const char* warning;
  } cases[] = {
      {"no library", root.Path().string(), BUS_ERR_SICL_DRIVER, BUS_ERR_NOT_INITIALIZED, ""},
      {"a required function missing", BUS_TEST_LIBS "/sicl-notrigger", BUS_ERR_PROC_ADDRESS, BUS_ERR_NOT_INITIALIZED,
       ""},
      {"a short write", BUS_TEST_LIBS "/sicl-shortwrite", BUS_OK, BUS_ERR_GENERAL,
       "CGpibSicl::Send()  All bytes have not been sent."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          ::setenv("BENCHDESK_LIBDIR", c.libraryFolder.c_str(), 1);
          if (::chdir(root.Path().c_str()) != 0) std::_Exit(2);
          GpibSim tester(0, 14);
          CGpibSicl device;
          std::string busType;
          int init = device.Init(Key("Board", "BoardId", 0), Key("Tester", "Address", 14), "Tester", busType);
          int send = device.Send("*RST", 4);
          bool warned = !*c.warning || Warned(c.warning);
          std::_Exit(init == c.init && send == c.send && warned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
