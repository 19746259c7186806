// Instruments offered as COM ports through the driver stand-in tapwire.so: a
// serial client reaches a simulated GPIB instrument, a serial owner's line
// speed follows the client and is undone at the owner's next call, the link
// goes with its owner and never replaces another, and a missing stand-in is
// 4011 with the loader's error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "benchplat/serial.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/pty.h"

namespace {

namespace fs = std::filesystem;

class VirtualComStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
      plat::RegKey& devices = root.Create("BusDevice");
      plat::RegKey& gpib = devices.Create("Gpib");
      bustest::Sz(gpib, "Class", "CGpibNi");
      bustest::Dword(gpib, "BoardId", 0);
      plat::RegKey& serial = devices.Create("Com3");
      bustest::Sz(serial, "Type", "CSerial");
      bustest::Dword(serial, "BoardId", 3);
      plat::RegKey& tester = bustest::Instrument(root, "TESTER");
      bustest::Sz(tester, "BusDevice", "Gpib");
      bustest::Dword(tester, "Address", 9);
      bustest::Dword(tester, "VirtualCOM", 8);
      bustest::Sz(devices.Create("Offline"), "Type", "COffLine");
      plat::RegKey& meter = bustest::Instrument(root, "METER");
      bustest::Sz(meter, "BusDevice", "Offline");
      bustest::Dword(meter, "VirtualCOM", 10);
      plat::RegKey& phone = bustest::Instrument(root, "PHONE");
      bustest::Sz(phone, "BusDevice", "Com3");
      bustest::Dword(phone, "VirtualCOM", 9);
    }));
    ASSERT_TRUE(BusReattachForTests());
  }

  // One query of a serial client: the answer up to its line feed.
  static std::string Query(plat::SerialPort& port, const std::string& command) {
    size_t done = 0;
    EXPECT_TRUE(port.Write(command.data(), command.size(), done).ok());
    std::string answer;
    char byte = 0;
    while (answer.empty() || answer.back() != '\n') {
      size_t got = 0;
      if (!port.Read(&byte, 1, got).ok() || got == 0) break;
      answer.push_back(byte);
    }
    return answer;
  }

  bustest::TempRoot root;
  testkit::EventCapture events;
};

TEST_F(VirtualComStandIn, ASerialClientReachesAGpibInstrumentByComNumberAndByPath) {
  testkit::GpibSim tester(0, 9);
  tester.On("*IDN?", {"Agilent Technologies,E5515C,GB1,A.01"});
  tester.On("MEAS?", {"-12.5"});
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("TESTER", type, BUS_ID_ROOM), BUS_OK);
  ASSERT_TRUE(fs::is_symlink(plat::ComLinkFolder() / "com8"));

  const plat::SerialTimeouts timeouts{.readInterval = 0, .readTotalMultiplier = 0, .readTotalConstant = 5000};
  {
    plat::SerialPort client;
    ASSERT_TRUE(client.Open(8).ok());
    ASSERT_TRUE(client.SetTimeouts(timeouts).ok());
    EXPECT_EQ(Query(client, "*IDN?\n"), "Agilent Technologies,E5515C,GB1,A.01\n");
  }
  {
    plat::SerialPort client;  // the client comes again, by the link's path
    ASSERT_TRUE(client.Open(plat::ComLinkFolder() / "com8").ok());
    ASSERT_TRUE(client.SetTimeouts(timeouts).ok());
    EXPECT_EQ(Query(client, "MEAS?\n"), "-12.5\n");
  }
  // The owner still has its instrument.
  char answer[64];
  int length = sizeof answer;
  EXPECT_EQ(owner.SendReceive("*IDN?\n", answer, &length), BUS_OK);
  EXPECT_STREQ(answer, "Agilent Technologies,E5515C,GB1,A.01\n");
  EXPECT_EQ(tester.Writes(), (std::vector<std::string>{"*IDN?", "MEAS?", "*IDN?"}));
}

TEST_F(VirtualComStandIn, ASerialOwnersLineSpeedFollowsTheClientUntilTheOwnersNextCall) {
  testkit::PtyPair phone;
  phone.LinkAsCom(3);
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("PHONE", type, BUS_ID_ROOM), BUS_OK);
  ASSERT_EQ(phone.Termios().ospeed, 9600u);

  plat::SerialPort client;
  ASSERT_TRUE(client.Open(9).ok());
  plat::LineSettings line;
  line.baudRate = 115200;
  ASSERT_TRUE(client.SetLine(line).ok());
  size_t done = 0;
  ASSERT_TRUE(client.Write("AT\r", 3, done).ok());
  EXPECT_EQ(phone.Receive(3, 5000), "AT\r");
  EXPECT_EQ(phone.Termios().ospeed, 115200u);
  phone.Send("OK\r\n");
  std::string answer;
  const plat::SerialTimeouts timeouts{.readTotalConstant = 5000};
  ASSERT_TRUE(client.SetTimeouts(timeouts).ok());
  char buffer[8];
  while (answer.size() < 4) {
    size_t got = 0;
    if (!client.Read(buffer, 4 - answer.size(), got).ok() || got == 0) break;
    answer.append(buffer, got);
  }
  EXPECT_EQ(answer, "OK\r\n");

  EXPECT_EQ(owner.Send("ATZ\r", 0), BUS_OK);  // the owner's next call
  EXPECT_EQ(phone.Termios().ospeed, 9600u);
  EXPECT_EQ(phone.Receive(4, 5000), "ATZ\r");
}

TEST_F(VirtualComStandIn, TheLinkGoesWithItsOwnerAndNeverReplacesAnother) {
  testkit::GpibSim tester(0, 9);
  const fs::path link = plat::ComLinkFolder() / "com8";
  {
    CBusBroker owner(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(owner.Initialize("TESTER", type, BUS_ID_ROOM), BUS_OK);
    ASSERT_TRUE(fs::is_symlink(link));
  }
  EXPECT_FALSE(fs::is_symlink(link));

  testkit::PtyPair other;  // a port that COM 8 already names
  other.LinkAsCom(8);
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(owner.Initialize("TESTER", type, BUS_ID_ROOM), BUS_ERR_VIRTUAL_COM);
  EXPECT_TRUE(events.Find("ERROR(4015): The device driver failed to create the vcom-port (COM8)."));
  EXPECT_EQ(fs::read_symlink(link), other.SlavePath());
}

// Without the stand-in (a process of its own whose loader finds none).
TEST_F(VirtualComStandIn, WithoutTheDriverOpenIs4011WithTheLoadersError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string empty = (root.Path() / "nolib").string();
        fs::create_directories(empty);
        ::setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
        if (::chdir(empty.c_str()) != 0) std::_Exit(2);
        testkit::EventCapture inChild;
        CBusBroker owner(nullptr);
        char type[BUS_ID_ROOM];
        const int result = owner.Initialize("METER", type, BUS_ID_ROOM);
        std::optional<plat::EventRecord> entry = inChild.Find("ERROR(4011): Failed to open a tapwire device object");
        const bool loaderError = entry && entry->text.find("tapwire.so") != std::string::npos &&
                                 entry->text.find("OS error code 0x00000002") != std::string::npos;
        std::_Exit(result == BUS_ERR_VIRTUAL_COM && loaderError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
