// rigmate against SimFixture: the vocabulary, the failures of a jig and of
// its endpoint, and the jig's journal.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_wire.h"
#include "rigmate.h"
#include "testkit/report_capture.h"
#include "testkit/sim_fixture.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::Reports;

class RigmateTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  RigHandle Controller(const char* name = "Jig1") {
    RigHandle handle = 0;
    char description[64] = {};
    EXPECT_EQ(udControllerInitialize(&handle, name, description, sizeof description, Reports<1>::Mode()), 0)
        << Reports<1>::Last().text;
    EXPECT_STREQ(description, "SimFixture jig");
    return handle;
  }

  testkit::TempStationRoot root_;
  testkit::SimFixture jig_{{"Jig1", "Jig1Switch"}};
};

TEST_F(RigmateTest, LinesValuesSensorsAndConnectionsReachTheJigWithoutRegardToCase) {
  ASSERT_TRUE(jig_.Ok());
  RigHandle controller = Controller();
  struct Line {
    const char* name;
    const char* value;
    const char* line;
    bool on;
  } lines[] = {
      {"PowerChannel0", "On", "PowerChannel0", true}, {"powerchannel1", "ON", "PowerChannel1", true},
      {"CTS_ON", "on", "CTS_ON", true},               {"VBUS", "On", "VBUS", true},
      {"Vbus", "Off", "VBUS", false},                 {"Uart", "On", "Uart", true},
      {"FlashVpp", "On", "FlashVpp", true},           {"JTAG", "On", "JTAG", true},
      {"PowerChannel0", "OFF", "PowerChannel0", false},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(std::string(l.name) + " " + l.value);
    EXPECT_EQ(udControllerSetString(controller, l.name, l.value), 0) << Reports<1>::Last().text;
    EXPECT_EQ(jig_.Line(l.line), l.on);
  }
  EXPECT_EQ(udControllerSetDouble(controller, "UartVoltage", 1.8), 0);
  EXPECT_EQ(udControllerSetDouble(controller, "flashvppvoltage", 6.5), 0);
  EXPECT_DOUBLE_EQ(jig_.Value("UartVoltage"), 1.8);
  EXPECT_DOUBLE_EQ(jig_.Value("FlashVppVoltage"), 6.5);
  double volts = 0;
  EXPECT_EQ(udControllerGetDouble(controller, "UARTVOLTAGE", &volts), 0);
  EXPECT_DOUBLE_EQ(volts, 1.8);
  EXPECT_EQ(udControllerReset(controller), 0);
  EXPECT_FALSE(jig_.Line("Uart"));

  RigHandle fixture = 0;
  ASSERT_EQ(udFixtureInitialize(&fixture, "Jig1", nullptr, 0, Reports<1>::Mode()), 0);
  double temperature = 0;
  EXPECT_EQ(udFixtureGetDouble(fixture, "TempSensor1", &temperature), 0);
  EXPECT_DOUBLE_EQ(temperature, 25.0);
  jig_.SetSensor("TempSensor1", 31.5);
  EXPECT_EQ(udFixtureGetDouble(fixture, "tempsensor1", &temperature), 0);
  EXPECT_DOUBLE_EQ(temperature, 31.5);
  EXPECT_EQ(udFixtureCheck(fixture), 0);
  char state[8] = {};
  EXPECT_EQ(udControllerSetString(controller, "JTAG", "On"), 0);
  EXPECT_EQ(udFixtureGetString(fixture, "jtag", state, sizeof state), 0);
  EXPECT_STREQ(state, "On");

  // The switch on the jig's other name shares its state.
  RigHandle matrix = 0;
  ASSERT_EQ(udSwitchInitialize(&matrix, "Jig1Switch", nullptr, 0, Reports<1>::Mode()), 0);
  EXPECT_EQ(udSwitchConnect(matrix, "BDATA", "Load"), 0);
  EXPECT_EQ(udSwitchConnect(matrix, "SimVcc", "DMM"), 0);
  EXPECT_TRUE(jig_.Connected("load", "bdata"));
  EXPECT_EQ(udSwitchDisconnect(matrix, "BDATA", "Load"), 0);
  EXPECT_FALSE(jig_.Connected("BDATA", "Load"));
  EXPECT_TRUE(jig_.Connected("SIMVCC", "dmm"));

  // Unknown names and values: 2 with the jig's text; nothing changes.
  Reports<1>::Clear();
  EXPECT_EQ(udControllerSetString(controller, "PowerChannel9", "On"), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udControllerSetString(controller, "Uart", "Maybe"), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udControllerSetDouble(controller, "Brightness", 1.0), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udFixtureGetDouble(fixture, "TempSensor9", &temperature), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udControllerSetString(controller, "Uart", "On Off"), RIGMATE_BAD_ARGUMENT);  // no blanks in a word
  const std::vector<testkit::Report> reports = Reports<1>::Take();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].text, "Unknown line PowerChannel9 in udControllerSetString.");
  EXPECT_EQ(reports[0].caption, "rigmate Jig1");
  EXPECT_EQ(reports[1].text, "Unknown value Maybe in udControllerSetString.");
  EXPECT_FALSE(jig_.Line("Uart"));

  // A handle that is cleaned up, or of another family, is refused.
  EXPECT_EQ(udControllerCleanup(controller), 0);
  EXPECT_EQ(udControllerSetString(controller, "Uart", "On"), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udControllerCleanup(controller), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udSwitchConnect(fixture, "A", "B"), RIGMATE_BAD_ARGUMENT);
  EXPECT_EQ(udFixtureCleanup(fixture), 0);
  EXPECT_EQ(udSwitchCleanup(matrix), 0);
}

TEST_F(RigmateTest, ASilentGarbledOrRefusingJigAndABadNameGiveTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(testkit::SimFixture&)> fault;
    int result;
    const char* text;
  } cases[] = {
      {"silent", [](testkit::SimFixture& jig) { jig.SetSilent(true); }, RIGMATE_TIMEOUT,
       "The fixture Jig1 did not answer in time in udControllerSetString."},
      {"garbled", [](testkit::SimFixture& jig) { jig.AnswerNext("WHAT?"); }, RIGMATE_GARBLED,
       "Garbled answer from the fixture Jig1 in udControllerSetString."},
      {"refused", [](testkit::SimFixture& jig) { jig.FailNext("SET", 2, "Relay stuck"); }, RIGMATE_BAD_ARGUMENT,
       "Relay stuck in udControllerSetString."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigHandle controller = Controller();
    c.fault(jig_);
    Reports<1>::Clear();
    EXPECT_EQ(udControllerSetString(controller, "Uart", "On"), c.result);
    EXPECT_EQ(Reports<1>::Last().text, c.text);
    jig_.SetSilent(false);
    EXPECT_EQ(udControllerCleanup(controller), 0);
  }

  struct Name {
    const char* name;
    int result;
  } names[] = {{"Ghost", RIGMATE_NOBODY}, {"../Jig1", RIGMATE_BAD_ARGUMENT}, {"run/Jig1", RIGMATE_BAD_ARGUMENT},
               {"..", RIGMATE_BAD_ARGUMENT}, {"", RIGMATE_BAD_ARGUMENT}, {nullptr, RIGMATE_BAD_ARGUMENT}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.name ? n.name : "(null)");
    RigHandle handle = 77;
    EXPECT_EQ(udSwitchInitialize(&handle, n.name, nullptr, 0, nullptr), n.result);
    EXPECT_EQ(handle, 0);
  }
  EXPECT_EQ(udSwitchInitialize(nullptr, "Jig1", nullptr, 0, nullptr), RIGMATE_BAD_ARGUMENT);

  // A folder others may enter is not trusted.
  ASSERT_EQ(::chmod(fixturewire::Folder().c_str(), 0755), 0);
  RigHandle handle = 0;
  Reports<1>::Clear();
  EXPECT_EQ(udControllerInitialize(&handle, "Jig1", nullptr, 0, Reports<1>::Mode()), RIGMATE_NOBODY);
  EXPECT_EQ(Reports<1>::Last().text, "The fixture Jig1 is not served by this user; refused.");
  ::chmod(fixturewire::Folder().c_str(), 0700);
}

// An endpoint served by another user is refused (needs the rights to become
// another user).
TEST_F(RigmateTest, AnEndpointOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
  const std::string path = (fixturewire::Folder() / "Foreign").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The peer's credentials are those at listen(): another user's.
    if (::setuid(65534) != 0 || ::listen(listener, 1) != 0) _exit(1);
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer >= 0) {
      char byte;
      (void)!::write(peer, "OK foreign\n", 11);
      (void)!::read(peer, &byte, 1);  // until the other side closes
    }
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ::close(listener);
  RigHandle handle = 0;
  int result = -1;
  for (int attempt = 0; attempt < 200 && result == -1; ++attempt) {  // until the child listens
    result = udControllerInitialize(&handle, "Foreign", nullptr, 0, Reports<1>::Mode());
    if (result == RIGMATE_NOBODY && Reports<1>::Last().text.find("Nobody") != std::string::npos) {
      result = -1;
      ::usleep(10000);
    }
  }
  EXPECT_EQ(result, RIGMATE_NOBODY);
  EXPECT_EQ(Reports<1>::Last().text, "The fixture Foreign is not served by this user; refused.");
  EXPECT_EQ(handle, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::unlink(path.c_str());
}

TEST_F(RigmateTest, TheJigJournalsOnTheClockAndTellsItsObservers) {
  testkit::ScopedVirtualClock clock(1000);
  std::vector<testkit::SimFixture::Change> changes;
  std::mutex lock;
  const int observer = jig_.AddObserver([&](const testkit::SimFixture::Change& change) {
    std::lock_guard<std::mutex> guard(lock);
    changes.push_back(change);
  });
  RigHandle controller = Controller();
  jig_.ClearJournal();
  EXPECT_EQ(udControllerSetString(controller, "CTS_ON", "On"), 0);
  clock.Advance(150);
  EXPECT_EQ(udControllerSetString(controller, "cts_on", "Off"), 0);
  EXPECT_EQ(udControllerSetString(controller, "CTS_ON", "Off"), 0);  // no change
  EXPECT_EQ(udControllerSetDouble(controller, "UartVoltage", 2.5), 0);

  const std::vector<testkit::SimFixture::Pulse> pulses = jig_.Pulses("CTS_ON");
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0].onMs, 1000u);
  EXPECT_EQ(pulses[0].Length(), 150u);
  EXPECT_FALSE(pulses[0].open);
  const std::vector<testkit::SimFixture::Entry> journal = jig_.Journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].request, "SET CTS_ON On");
  EXPECT_EQ(journal[0].answer, "OK");
  EXPECT_EQ(journal[0].endpoint, "Jig1");
  EXPECT_EQ(journal[0].timeMs, 1000u);
  EXPECT_EQ(journal[1].timeMs, 1150u);
  EXPECT_EQ(journal[3].request, "SETD UartVoltage 2.5");
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].name, "CTS_ON");
    EXPECT_TRUE(changes[0].on);
    EXPECT_FALSE(changes[1].on);
    EXPECT_EQ(changes[2].kind, testkit::SimFixture::Change::Kind::Value);
    EXPECT_DOUBLE_EQ(changes[2].value, 2.5);
  }
  jig_.RemoveObserver(observer);
  EXPECT_EQ(udControllerCleanup(controller), 0);
}

}  // namespace
