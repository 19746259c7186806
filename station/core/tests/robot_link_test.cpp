// The robot link against the simulated robot on a pty and on the GPIB
// stand-in: robot events and their answers, the result report of each
// dialect byte for byte, manual mode, and the mended faults (overlong and
// short messages, CR LF, a power-on failure that is no robot time-out, a start
// for a position that cannot test, the serial lock during a silent read).
#include "stationcore/robot_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "engine_test_support.h"
#include "stationcore/instruments.h"
#include "stationcore/test_plan.h"
#include "testkit/pty.h"
#include "testkit/sim_robot.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

using testing::FakeChecks;
using testing::FakeEquipment;
using testing::RecordingWindow;
using testing::TempStationRoot;

constexpr int kRobotCom = 5;

// The window's side of the link: records what it is told and hands each
// robot event to the link, as the main window's handler does.
class RobotWindowFake : public RobotWindow {
 public:
  // Positions count from 0 while the robot's phone numbers count from 1, so "ST03" gives position
  // 2. Events of the link as a whole carry robot::kLinkPosition instead.
  struct Event {
    int position, code;
    std::string text;
  };
  // Must be set before the link starts, because RobotEvent uses it without a check.
  RobotLink* link = nullptr;

  // Recorded once handled, so a test that sees the event sees what the
  // handler did.
  void RobotEvent(int position, int code, const std::string& statusText) override {
    // Called before the mutex is taken: the handler can come back through Note, which locks the
    // same non-recursive mutex and would deadlock.
    link->OnRobotEvent(position, code, statusText);
    std::lock_guard<std::mutex> lock(m);
    events.push_back({position, code, statusText});
  }
  void ShowRobotStatus(std::string_view text) override { Note("status " + std::string(text)); }
  void ShowPlaceRow(int position, int line, std::string_view text, Rgb colour) override {
    Note("row " + std::to_string(position) + "." + std::to_string(line) + " " + std::string(text) + Colour(colour));
  }
  void SetStatusColour(int position, Rgb colour) override { Note("colour " + std::to_string(position) + Colour(colour)); }
  void SetStartText(std::string_view text) override { Note("start " + std::string(text)); }
  int ShownPosition() const override { return 2; }

  // Returns a copy made under the lock, so a test can index it while the link goes on adding
  // events.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> lock(m);
    return notes;
  }
  bool WaitEvents(size_t n) {
    // Satisfied by n or more events; a test that rules out extra ones has to check the size
    // itself.
    return testing_wait([&] { return Events().size() >= n; });
  }
  static bool testing_wait(const std::function<bool()>& done) {
    // Polls in real time, at least 5 ms a round for up to 2000 rounds, so about ten seconds
    // whatever the virtual clock does. The last call of done() catches a condition met during the
    // final sleep.
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

 private:
  static std::string Colour(Rgb c) {
    return " (" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
  }
  void Note(std::string text) {
    std::lock_guard<std::mutex> lock(m);
    notes.push_back(std::move(text));
  }
  std::mutex m;
  std::vector<Event> events;
  std::vector<std::string> notes;
};

std::string Five(uint8_t code) {
  std::string bytes;
  // Each round adds the code and a CR, so the result is ten bytes long. The cast keeps codes above
  // 0x7F as single bytes.
  for (int i = 0; i < 5; ++i) bytes += std::string{static_cast<char>(code), '\r'};
  return bytes;
}

class RobotLinkTest : public ::testing::Test {
 protected:
  RobotLinkTest() {
    // Pauses on the platform clock then pass without the test moving it; the test of the code
    // spacing turns this off again.
    clock.SetAutoAdvance(true);
    station.equipment = &equipment;
    station.checks = &checks;
    for (int p = 0; p < kPositions; ++p) {
      // The index in workers is the zero-based position, which Started relies on.
      workers.push_back(std::make_unique<CTestPlan>(station, p));
      workers.back()->BindToStation(stationWindow);
    }
    window.link = &link;
    station.SetReady(kStationReady);
  }
  // Stops the link while the window, the workers and the station still exist, so it cannot call
  // into members being torn down.
  ~RobotLinkTest() override { link.Stop(); }

  void StartSerial(bool oneRobot = false, bool monFail = false) {
    ASSERT_TRUE(link.Start({"COM" + std::to_string(kRobotCom), oneRobot, monFail}));
    // Waits for the start-up event, which takes index 0; the tests' own events therefore begin at
    // index 1.
    ASSERT_TRUE(window.WaitEvents(1));
    EXPECT_EQ(window.Events()[0].code, robot::kInitComplete);
  }
  bool Started(int position) { return workers[static_cast<size_t>(position)]->RobotStart().IsSet(); }

  TempStationRoot root;
  // Declared ahead of the station and the link, so the virtual clock is in place before they are
  // built and outlives them.
  testkit::ScopedVirtualClock clock;
  StationState station;
  FakeEquipment equipment;
  FakeChecks checks;
  RecordingWindow stationWindow;
  std::vector<std::unique_ptr<CTestPlan>> workers;
  testkit::SimRobot robot = testkit::SimRobot::OnCom(kRobotCom);
  RobotWindowFake window;
  // Declared last because it is built from the station and the window: they must exist before it
  // and are destroyed after it.
  RobotLink link{station, window};
};

TEST_F(RobotLinkTest, APlainTextStartIsAnsweredAndStartsThePosition) {
  StartSerial();
  EXPECT_EQ(link.Dialect(), RobotDialect::kPlainText);
  robot.Send("ST03\r\n");
  ASSERT_TRUE(robot.WaitFor("OK03\n"));
  ASSERT_TRUE(window.WaitEvents(2));
  auto events = window.Events();
  ASSERT_EQ(events.size(), 2u) << "the LF after the CR is no message";
  EXPECT_EQ(events[1].position, 2);
  EXPECT_EQ(events[1].code, robot::kStart);
  EXPECT_EQ(events[1].text, "Robot : PHONE 03 START RCV");
  EXPECT_TRUE(Started(2));
  EXPECT_EQ(window.Notes().back(), "status Robot : PHONE 03 START RCV");
  EXPECT_EQ(robot.Received(), "OK03\n");
}

TEST_F(RobotLinkTest, TimeOutCompleteAndWrongNumbers) {
  StartSerial();
  // An empty text marks a message that must cause no event.
  struct Case {
    const char* message;
    int position, code;
    const char* text;
  } cases[] = {
      {"TO03\r", 2, robot::kTimeout, "Robot : PHONE 3 TIMEOUT"},
      {"OK05\n", 4, robot::kTestComplete, "ROBOT TEST COMPLETE : PHONE 5"},
      {"ST09\n", robot::kLinkPosition, robot::kLinkError, "Robot : PHONE ID RCV ERR"},
      {"ST00\n", robot::kLinkPosition, robot::kLinkError, "Robot : PHONE ID RCV ERR"},
      {"ST3\n", robot::kLinkPosition, robot::kLinkError, "Robot : PHONE ID RCV ERR"},
      {"STx3\n", robot::kLinkPosition, robot::kLinkError, "Robot : PHONE ID RCV ERR"},
      {"\xC1\xFF" "07\n", robot::kLinkPosition, robot::kLinkError, ""},  // noise with a number: ignored
  };
  // Index 0 is the start-up event.
  size_t seen = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    robot.Send(c.message);
    if (!*c.text) continue;
    ASSERT_TRUE(window.WaitEvents(seen + 1));
    RobotWindowFake::Event e = window.Events()[seen++];
    EXPECT_EQ(e.position, c.position);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
  }
  robot.Send("ST02\n");  // the noise line started nothing
  ASSERT_TRUE(robot.WaitFor("OK02\n"));
  // Six cases gave an event, so seen is 7 and the start makes 8; an event from the noise line
  // would make 9.
  EXPECT_EQ(window.Events().size(), seen + 1);
  EXPECT_TRUE(workers[2]->RobotTimeout());
  EXPECT_FALSE(Started(2));
  EXPECT_EQ(robot.Received(), "OK02\n") << "nothing answers a time-out, a completion or a wrong number";
}

TEST_F(RobotLinkTest, AnOverlongMessageIsDroppedUpToTheNextLineEnd) {
  StartSerial();
  // No line end comes before "ST04", so it is the tail of the overlong message and must not be
  // taken for a start of its own. The answer to "ST03" shows that reading resumes after the line
  // end.
  robot.Send(std::string(60, 'x') + "ST04" + "\r\n" + "ST03\r\n");
  ASSERT_TRUE(robot.WaitFor("OK03\n"));
  EXPECT_FALSE(Started(3));
  EXPECT_TRUE(Started(2));
  EXPECT_EQ(robot.Received(), "OK03\n");
  for (const auto& e : window.Events()) EXPECT_NE(e.code, robot::kLinkError) << e.text;
}

TEST_F(RobotLinkTest, NothingStartsInManualModeOrWithoutAUsableWorker) {
  StartSerial();
  station.SetFeedMode(kFeedManual);
  robot.Send("ST03\r\n");
  // A virtual second and then a real pause give the link time to act on the message, if it were
  // going to.
  clock.Advance(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  station.SetFeedMode(kFeedRobot);
  link.RobotModeReturned();  // what came meanwhile is dropped
  // Asked again until the link reads once more (after its purge).
  ASSERT_TRUE(RobotWindowFake::testing_wait([&] {
    // The purge may swallow a start, so it is sent on each try. Several may be answered, which is
    // why the checks below search the received text instead of comparing all of it.
    robot.Send("ST01\n");
    return robot.WaitFor("OK01\n", 50);
  }));
  workers[5]->SetInitState(-1);
  // The second message is the marker: its answer shows that the link got past "ST06", whose worker
  // at index 5 was made unusable.
  robot.Send("ST06\nST02\n");
  ASSERT_TRUE(robot.WaitFor("OK02\n"));
  EXPECT_FALSE(Started(2));
  EXPECT_FALSE(Started(5));
  EXPECT_EQ(robot.Received().find("OK03"), std::string::npos);
  EXPECT_EQ(robot.Received().find("OK06"), std::string::npos);
}

TEST_F(RobotLinkTest, ThePlainTextReportOfEachResult) {
  // With the monitoring option on, the field "FAIL" brings five monitoring codes, while "FAIL2"
  // and "START FAIL" still give "FL03".
  StartSerial(false, true);
  struct Case {
    const char* what;
    std::function<void()> before;
    int result;
    const char* field;
    std::string bytes;
    std::vector<std::string> notes;
  } cases[] = {
      {"pass", nullptr, kRunPass, "PASS", "PS03\n",
       {"colour 2 (0,255,0)", "row 2.0 PASS (0,0,255)", "row 2.1 ADJUST COMPLETE (0,0,255)", "start START"}},
      {"fail", nullptr, kRunFail, "FAIL2", "FL03\n", {"colour 2 (128,128,255)", "start START"}},
      {"a start failure is a fail", nullptr, kRunStartFailure, "START FAIL", "FL03\n",
       {"colour 2 (128,128,255)", "start START"}},
      {"the robot's own time-out", [this] { robot.Send("TO03\n"); }, kRunStartFailure, "START FAIL", "",
       {"status Robot : PHONE 3 TIMEOUT", "row 2.1 ROBOT TIME-OUT  (128,128,255)", "colour 2 (128,128,255)",
        "start START"}},
      {"a monitoring fail", nullptr, kRunFail, "FAIL", Five(robot::kMonitoringFail),
       {"colour 2 (128,128,255)", "start START"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the case's preparation, because the expected notes of the time-out case include
    // the status line its "TO03" causes.
    const size_t notesBefore = window.Notes().size();
    if (c.before) {
      size_t n = window.Events().size();
      c.before();
      ASSERT_TRUE(window.WaitEvents(n + 1));
    }
    robot.Clear();
    const size_t events = window.Events().size();
    link.ReportResult(2, c.result, c.field);
    robot.Send("OK08\n");  // read once the report is written
    ASSERT_TRUE(window.WaitEvents(events + 1));
    EXPECT_EQ(robot.Received(), c.bytes);
    std::vector<std::string> notes = window.Notes();
    notes.erase(notes.begin(), notes.begin() + static_cast<long>(notesBefore));
    // Drops the note of the marker message "OK08", which belongs to no report.
    std::erase_if(notes, [](const std::string& n) { return n.find("COMPLETE : PHONE 8") != std::string::npos; });
    EXPECT_EQ(notes, c.notes);
  }
  // Reporting the time-out case clears the flag; otherwise the monitoring case after it would also
  // count as a robot time-out.
  EXPECT_FALSE(workers[2]->RobotTimeout()) << "the report took the flag";
}

TEST_F(RobotLinkTest, OneByteCodesOnTheSerialPort) {
  StartSerial(true);
  EXPECT_EQ(link.Dialect(), RobotDialect::kOneByte);
  ASSERT_TRUE(robot.WaitFor(Five(robot::kPoll)));
  // The code carries no phone number and starts position 0. Here another byte precedes it; the
  // GPIB test sends it alone.
  robot.Send("\x01\xBC\r");
  ASSERT_TRUE(window.WaitEvents(2));
  EXPECT_EQ(window.Events()[1].position, 0);
  EXPECT_EQ(window.Events()[1].code, robot::kStart);
  EXPECT_EQ(window.Events()[1].text, "RCV : PHONE 01 START ");
  EXPECT_TRUE(RobotWindowFake::testing_wait([&] { return Started(0); }));

  // A report is five finished codes, then five result codes, and then polling resumes: 30 bytes in
  // the order compared.
  const std::string pass = Five(robot::kFinished) + Five(robot::kPass) + Five(robot::kPoll);
  const std::string fail = Five(robot::kFinished) + Five(robot::kFail) + Five(robot::kPoll);
  // Marks where the report begins, so that bytes received earlier cannot satisfy the wait.
  size_t from = robot.Received().size();
  link.ReportResult(0, kRunPass, "PASS");
  EXPECT_TRUE(robot.WaitFor(pass, 10000, from));
  from = robot.Received().size();
  link.ReportResult(0, kRunStartFailure, "START FAIL");
  EXPECT_TRUE(robot.WaitFor(fail, 10000, from));
}

// The pauses between the one-byte codes run on the platform clock.
TEST_F(RobotLinkTest, TheOneByteCodesAreAHundredMillisecondsApart) {
  clock.SetAutoAdvance(false);
  station.SetFeedMode(kFeedManual);  // the loop idles: only the first polls are written
  ASSERT_TRUE(link.Start({"COM" + std::to_string(kRobotCom), true, false}));
  const std::string polls = Five(robot::kPoll);
  // Counts bytes, two for each code with its CR: 2, 4, 6, 8, 10.
  for (size_t sent = 2; sent <= polls.size(); sent += 2) {
    ASSERT_TRUE(robot.WaitFor(polls.substr(0, sent)));
    EXPECT_EQ(robot.Received().size(), sent) << "the next code waits for the clock";
    // The link must already be waiting on the clock, or the advance could come before its pause
    // begins and leave it stuck.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(100);
  }
}

TEST_F(RobotLinkTest, OneByteCodesOnAGpibDevice) {
  testkit::SimRobot gpib = testkit::SimRobot::OnGpib(0, 7);
  // The port name alone selects the GPIB dialect, although the one-robot option is off. Board 0
  // and address 7 match the simulated device.
  ASSERT_TRUE(link.Start({"GPIB007", false, true}));
  EXPECT_EQ(link.Dialect(), RobotDialect::kOneByteGpib);
  ASSERT_TRUE(window.WaitEvents(1));
  ASSERT_TRUE(gpib.WaitFor(Five(robot::kPoll)));
  gpib.Send("\xBC\r");
  ASSERT_TRUE(window.WaitEvents(2));
  EXPECT_EQ(window.Events()[1].code, robot::kStart);
  EXPECT_TRUE(RobotWindowFake::testing_wait([&] { return Started(0); }));

  size_t from = gpib.Received().size();
  link.ReportResult(0, kRunFail, "FAIL3");
  EXPECT_TRUE(gpib.WaitFor(Five(robot::kFinished) + Five(robot::kFail) + Five(robot::kPoll), 10000, from));
  // A monitoring fail goes to the robot's serial port, which a GPIB robot
  // does not have.
  from = gpib.Received().size();
  link.ReportResult(0, kRunFail, "FAIL");
  // The event of this start shows that the link has moved on, so the search for the monitoring
  // byte does not come too early.
  gpib.Send("\xBC\r");
  ASSERT_TRUE(window.WaitEvents(3));
  EXPECT_EQ(gpib.Received().substr(from).find('\xEC'), std::string::npos);
}

TEST_F(RobotLinkTest, APortThatDoesNotOpenIsReportedOnceTheStationIsReady) {
  station.SetReady(0);
  // Start returns false, yet the link still delivers the error event once the station is ready.
  EXPECT_FALSE(link.Start({"COM9", false, false}));
  clock.Advance(1000);
  EXPECT_TRUE(window.Events().empty());
  station.SetReady(kStationReady);
  ASSERT_TRUE(window.WaitEvents(1));
  EXPECT_EQ(window.Events()[0].code, robot::kLinkError);
  EXPECT_EQ(window.Events()[0].text, "Robot : PORT INIT ERR");
  EXPECT_EQ(window.Notes(), std::vector<std::string>{"status Robot : PORT INIT ERR"});
}

TEST_F(RobotLinkTest, TheSimulatedRobotFeedsAPhoneAndTakesItAway) {
  StartSerial();
  // FeedPhone returns only with the verdict, so it runs on its own thread while the test reports
  // the result. Phone 4 is position 3.
  auto verdict = std::async(std::launch::async, [this] { return robot.FeedPhone(4); });
  ASSERT_TRUE(RobotWindowFake::testing_wait([&] { return Started(3); }));
  link.ReportResult(3, kRunFail, "FAIL1");
  ASSERT_EQ(verdict.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(verdict.get(), std::optional<bool>(false));
  ASSERT_TRUE(RobotWindowFake::testing_wait([&] {
    for (const auto& e : window.Events())
      if (e.code == robot::kTestComplete && e.position == 3) return true;
    return false;
  }));
}

// A start for a position whose phone is under test is ignored.
TEST(RobotLinkEngine, AStartForAPositionUnderTestIsIgnored) {
  testing::Harness h;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = gate->get_future().share();
  auto inStep = std::make_shared<std::atomic<bool>>(false);
  // The runner holds the worker inside this step until the gate opens, which keeps the position
  // under test while the robot asks for a start.
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [released, inStep](CTestPlan&, int) {
    *inStep = true;
    released.wait();
    return kStepPassed;
  });
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                 step::LOOP_END});
  h.AddWorker(0);
  h.Start();
  h.StartPhone(0);
  ASSERT_TRUE(RobotWindowFake::testing_wait([&] { return inStep->load() && h.Worker(0).Testing(); }));

  testkit::SimRobot robot = testkit::SimRobot::OnCom(kRobotCom);
  RobotWindowFake window;
  RobotLink link(h.station, window);
  window.link = &link;
  ASSERT_TRUE(link.Start({"COM" + std::to_string(kRobotCom), false, false}));
  robot.Send("ST01\r\nST09\r\n");  // the wrong number shows the first was read
  ASSERT_TRUE(window.WaitEvents(2));
  EXPECT_EQ(window.Events()[1].code, robot::kLinkError);
  EXPECT_EQ(robot.Received(), "");
  // The gate has to open before the harness stops the worker, which would otherwise still be
  // waiting in the step.
  gate->set_value();
  link.Stop();
  h.Stop(0);
}

TEST(RobotPort, GpibPortsAreBoardAndTwoAddressDigits) {
  int board = -1, address = -1;
  EXPECT_TRUE(ParseGpibRobotPort("GPIB107", board, address));
  EXPECT_EQ(board, 1);
  EXPECT_EQ(address, 7);
  // Characters after the two address digits are ignored: board 0, address 22.
  EXPECT_TRUE(ParseGpibRobotPort("GPIB022xxxxx", board, address));
  EXPECT_EQ(address, 22);
  // Refused are another port type, a missing address, a non-digit in the address, lower case and
  // an empty name.
  for (const char* other : {"COM3", "GPIB0", "GPIB0x7", "gpib007", ""}) EXPECT_FALSE(ParseGpibRobotPort(other, board, address)) << other;
}

// A silent robot's read waits without the serial lock: another port's write
// goes through meanwhile.
TEST(RobotSerial, ASilentReadHoldsNoOtherWriteUp) {
  TempStationRoot root;
  testkit::PtyPair robotPty, boxPty;
  robotPty.LinkAsCom(5);
  boxPty.LinkAsCom(6);
  SerialHandle robotPort = OpenSerialPort("COM5");
  SerialHandle boxPort = OpenSerialPort("COM6");
  ASSERT_NE(robotPort, kNoSerialPort);
  ASSERT_NE(boxPort, kNoSerialPort);
  std::atomic<bool> readDone{false};
  auto read = std::async(std::launch::async, [&] {
    uint8_t byte = 0;
    int result = ReadSerialByte(robotPort, byte, 3000);
    readDone = true;
    return result;
  });
  // Gives the read time to begin waiting, so that the write really happens during it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(WriteSerial("SW1\r", 0, boxPort), 1);
  EXPECT_FALSE(readDone.load()) << "the write did not wait for the read";
  EXPECT_EQ(boxPty.Receive(4, 1000), "SW1\r");
  // Ends the read well within its 3000 ms; a result of 1 means a byte arrived.
  robotPty.Send("S");
  EXPECT_EQ(read.get(), 1);
  CloseSerialPort(robotPort);
  CloseSerialPort(boxPort);
}

}  // namespace
}  // namespace station
