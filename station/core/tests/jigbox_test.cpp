// The jig self-test and the line hand-over: against the jig-box control
// library and the simulated jig box on a pty, and between two processes.
#include "stationcore/jigbox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/serial.h"
#include "core_test_support.h"
#include "handover_test_support.h"
#include "testkit/capture.h"
#include "testkit/sim_jigbox.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

using testkit::SimJigBox;

// The self-test asks for the version first and sends CFVL before the solenoid and jig commands.
// The hand-over list below has no VER? and sends CFVL after them, so the two lists cannot stand in
// for each other.
const std::vector<std::string> kSelfTestCommands = {"VER?", "CFVL", "SOL2", "JGON", "SOL?",
                                                    "MU2F", "MUT?", "PAOF", "R1OF"};
const std::vector<std::string> kHandoverCommands = {"SOL2", "JGON", "CFVL", "SOL?",
                                                    "MU2F", "MUT?", "PAOF", "R1OF"};

using FakeHandoverStation = testing::RecordingHandoverStation;

// The eighth byte is the sum of the seven characters modulo 256. For ":S1VER?" the sum is 490, and
// 490 - 256 = 234.
TEST(JigFrame, AddsTheSumOfTheSevenCharacters) {
  const std::vector<std::pair<const char*, int>> cases = {
      {":S1VER?", 234}, {":S1CFVL", 233}, {":S1SOL2", 222}, {":S1JGON", 236},
      {":S1SOL?", 235}, {":S1MU2F", 216}, {":S1MUT?", 243}, {":S1PAOF", 228}, {":S1R1OF", 214},
  };
  for (const auto& [seven, check] : cases) {
    const std::string frame = JigFrame(seven);
    ASSERT_EQ(frame.size(), 8u) << seven;
    EXPECT_EQ(frame.substr(0, 7), seven);
    // Without the cast a check byte above 127 would compare as a negative number where char is
    // signed: 234 would appear as -22.
    EXPECT_EQ(static_cast<unsigned char>(frame[7]), check) << seven;
  }
}

// A station root with the simulated jig box of position 3 on COM4 and the
// jig-box control library loaded by its name.
class JigBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.LinkAsCom(4);
    clock_.SetAutoAdvance(true);  // the sequences' waits; the port's reply window runs in real time
    // A skip in SetUp also skips the test body, so no test of this fixture runs with an unloaded
    // library.
    if (!jig_.Load()) GTEST_SKIP() << "TolvunControl.so is not built: " << plat::LastLoadError();
  }

  testing::TempStationRoot root_;
  SimJigBox box_;
  testkit::ScopedVirtualClock clock_;
  testkit::ScriptedPrompts prompts_;
  JigBox jig_;
};

TEST_F(JigBoxTest, AHealthyJigBoxPassesTheSelfTestAndIsLeftInItsKnownState) {
  EXPECT_TRUE(jig_.SelfTest(4));
  // The commands travel over a pty and may arrive after SelfTest has returned. Comparing the log
  // without waiting could find it incomplete.
  ASSERT_TRUE(box_.WaitReceived(kSelfTestCommands.size()));
  EXPECT_EQ(box_.Commands(), kSelfTestCommands);
  EXPECT_EQ(box_.Solenoid(), 2);
  EXPECT_TRUE(box_.JigOn());
  EXPECT_EQ(box_.Mute(), 'F');
  EXPECT_EQ(prompts_.Count(), 0u);
}

TEST_F(JigBoxTest, EachFailingAnswerFailsTheSelfTest) {
  struct Case {
    const char* what;
    const char* query;
    std::string reply;
    // True only for a version answer that has a good check byte but does not start with ":V". A
    // missing or damaged answer fails the self-test without a message.
    bool message;
  };
  // The healthy answers, eight bytes each with the check byte. The cases below cut them to seven
  // bytes and add a wrong check byte, or to six to make them short, so nothing else about the
  // answer is wrong.
  const std::string version = SimJigBox::Frame(":V01.00");
  const std::string sol2 = SimJigBox::Frame(":R1SOL2");
  const std::string mufp = SimJigBox::Frame(":R1MUFP");
  const std::vector<Case> cases = {
      {"version answer without :V", ":S1VER?", SimJigBox::Frame(":R1X100"), true},
      {"no version answer", ":S1VER?", "", false},
      {"version answer with a wrong check byte", ":S1VER?", version.substr(0, 7) + "\x11", false},
      {"solenoid in another place", ":S1SOL?", SimJigBox::Frame(":R1SOL3"), false},
      {"short solenoid answer", ":S1SOL?", sol2.substr(0, 6), false},
      {"solenoid answer with a wrong check byte", ":S1SOL?", sol2.substr(0, 7) + "\x11", false},
      {"other mute mode", ":S1MUT?", SimJigBox::Frame(":R1MUSE"), false},
      {"no mute answer", ":S1MUT?", "", false},
      {"mute answer with a wrong check byte", ":S1MUT?", mufp.substr(0, 7) + "\x11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the answer of the previous case, so exactly one query goes wrong each time.
    box_.ClearAnswers();
    box_.ClearLog();
    box_.Answer(c.query, c.reply);
    // The prompts add up over all cases of this test, so each case compares with the count before
    // it.
    const size_t promptsBefore = prompts_.Count();
    EXPECT_FALSE(jig_.SelfTest(4));
    // The box is still put in its known state.
    ASSERT_TRUE(box_.WaitReceived(kSelfTestCommands.size()));
    // Even a failure at the first query, VER?, does not end the sequence: all nine commands are
    // still sent.
    EXPECT_EQ(box_.Commands(), kSelfTestCommands);
    if (c.message) {
      ASSERT_EQ(prompts_.Count(), promptsBefore + 1);
      EXPECT_EQ(prompts_.Prompts().back().text, "Tolvun Jig Or Comport Check!");
    } else {
      EXPECT_EQ(prompts_.Count(), promptsBefore);
    }
  }
}

TEST_F(JigBoxTest, SelfTestWithoutJigBoxOrLibraryFails) {
  EXPECT_FALSE(jig_.SelfTest(9));  // no COM9
  // No Load and no entries were given, so this jig box has nothing to call. It has to fail on COM4
  // too, where the simulated box would have answered.
  JigBox unbound;
  EXPECT_FALSE(unbound.Bound());
  EXPECT_FALSE(unbound.SelfTest(4));
  EXPECT_TRUE(box_.Received().empty());
  EXPECT_EQ(prompts_.Count(), 0u);
}

TEST(MergeCalFinDecode, Codes) {
  struct Case {
    uintptr_t wParam;
    intptr_t lParam;
    HandoverOrder order;
  };
  // The arguments follow the member order of HandoverOrder. Four of them are plain bools, so a
  // change of that order would still compile and quietly compare the wrong fields.
  auto order = [](int target, int partner, int first, int second, intptr_t code, bool release, bool lend,
                  bool wait, bool secondCell) {
    return HandoverOrder{target, partner, first, second, code, release, lend, wait, secondCell};
  };
  // The last digit of wParam is the target, counted from 0; what remains after dividing by 10 is
  // the partner, counted from 1, with 0 for none. So 23 means target 3 and partner 1. In lParam,
  // 113 is code 13 with the first flag and 213 is code 13 with the second, while 105 stays whole.
  // The last case shows that the partner is the whole quotient and not the tens digit: the huge
  // value gives target 0 and no partner.
  const std::vector<Case> cases = {
      // Hand-over from the first line, with and without a partner.
      {23, 113, order(3, 1, 1, 0, 13, true, true, true, false)},
      {3, 103, order(3, -1, 1, 0, 3, true, false, false, false)},
      {15, 104, order(5, 0, 1, 0, 4, true, true, false, false)},
      {6, 114, order(6, -1, 1, 0, 14, true, false, false, false)},
      // From the second line: the first flag stays as it is.
      {12, 214, order(2, 0, 0, 1, 14, true, true, false, false)},
      {4, 203, order(4, -1, 0, 1, 3, true, false, false, false)},
      {84, 213, order(4, 7, 0, 1, 13, true, true, true, false)},
      // Other codes stay as they came and set the first flag to -1.
      {1, 5, order(1, -1, -1, 0, 5, true, false, false, true)},
      {71, 15, order(1, 6, -1, 0, 15, true, true, false, true)},
      {6, 105, order(6, -1, -1, 0, 105, true, false, false, true)},
      {6, 23, order(6, -1, -1, 0, 23, true, false, false, false)},
      {36, 33, order(6, 2, -1, 0, 33, true, true, true, false)},
      // The window's own broadcasts (verdicts and workers' codes) release nothing.
      {2, 1, order(2, -1, -1, 0, 1, false, false, false, false)},
      {2, 0, order(2, -1, -1, 0, 0, false, false, false, false)},
      {7, 100, order(7, -1, -1, 0, 100, false, false, false, false)},
      {7, 101, order(7, -1, -1, 0, 101, false, false, false, false)},
      {0, -3, order(0, -1, -1, 0, -3, false, false, false, false)},
      {0, 115, order(0, -1, -1, 0, 115, true, false, false, true)},
      // Codes that name no position.
      {8, 113, HandoverOrder{}},
      {19, 103, HandoverOrder{}},
      {93, 113, order(3, -1, 1, 0, 13, true, false, false, false)},  // partner 9: no position
      {uintptr_t(-1) - 5, 104, order(0, -1, 1, 0, 4, true, false, false, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wParam) + "/" + std::to_string(c.lParam));
    const HandoverOrder got = DecodeMergeCalFin(c.wParam, c.lParam);
    EXPECT_EQ(got.target, c.order.target);
    EXPECT_EQ(got.partner, c.order.partner);
    EXPECT_EQ(got.firstFlag, c.order.firstFlag);
    EXPECT_EQ(got.secondFlag, c.order.secondFlag);
    // For a message that names no position the code is left open, as nobody acts on it.
    if (c.order.target >= 0) {
      EXPECT_EQ(got.code, c.order.code);
    }
    EXPECT_EQ(got.release, c.order.release);
    EXPECT_EQ(got.lend, c.order.lend);
    EXPECT_EQ(got.waitBeforeLending, c.order.waitBeforeLending);
    EXPECT_EQ(got.secondCell, c.order.secondCell);
  }
}

class HandoverTest : public JigBoxTest {
 protected:
  FakeHandoverStation station_;
  // Declared after the station it reports to, so it is destroyed first and does not outlive it.
  LineHandover handover_{jig_, station_};
};

TEST_F(HandoverTest, HandOverFromTheFirstLineWithALentTester) {
  EXPECT_EQ(handover_.OnMergeCalFin(23, 113), 0);
  ASSERT_TRUE(box_.WaitReceived(kHandoverCommands.size()));
  EXPECT_EQ(box_.Commands(), kHandoverCommands);
  // The release comes last: the worker may only go on once the flag is set and the tester is lent.
  // Target 3 and partner 1 come from 23, and position 3 has its port on COM4.
  EXPECT_EQ(station_.Calls(), (std::vector<std::string>{"first 1", "lend 3 1", "release 3"}));
}

TEST_F(HandoverTest, TheWindowsOwnVerdictDrivesTheJigBoxAndReleasesNothing) {
  for (intptr_t verdict : {1, 0}) {
    SCOPED_TRACE(verdict);
    box_.ClearLog();
    EXPECT_EQ(handover_.OnMergeCalFin(3, verdict), 0);
    ASSERT_TRUE(box_.WaitReceived(kHandoverCommands.size()));
    EXPECT_EQ(box_.Commands(), kHandoverCommands);
  }
  // One entry for each verdict: pass and fail both set the first flag to -1, and neither lends a
  // tester or releases a worker.
  EXPECT_EQ(station_.Calls(), (std::vector<std::string>{"first -1", "first -1"}));
}

TEST_F(HandoverTest, AFailedCheckDisablesTheTargetButStillReleasesIt) {
  for (const char* query : {":S1SOL?", ":S1MUT?"}) {
    SCOPED_TRACE(query);
    // A station of its own for each query, so the calls of the two rounds can be compared
    // separately.
    FakeHandoverStation station;
    LineHandover handover(jig_, station);
    box_.ClearAnswers();
    // The frame has a correct check byte, so it is the content that fails the check and not the
    // transfer.
    box_.Answer(query, SimJigBox::Frame(":R1XXXX"));
    handover.OnMergeCalFin(43, 204);
    // 43 is target 3 with partner 3, and 204 comes from the second line, so the second flag is set
    // and the first is not touched. The disabling is recorded before the other calls and stops
    // none of them.
    EXPECT_EQ(station.Calls(), (std::vector<std::string>{"disable 3", "second 1", "lend 3 3", "release 3"}));
  }
}

TEST_F(HandoverTest, APositionUnderTestKeepsItsPort) {
  station_.underTest = [](int position) { return position == 3; };
  handover_.OnMergeCalFin(3, 105);
  // A real pause that the virtual clock does not shorten. It gives a frame sent by mistake the
  // time to reach the box, as otherwise an empty log would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(box_.Received().empty());
  // Skipping the jig box is not a failure here: there is no "disable", unlike in the next test,
  // where the port cannot be opened.
  EXPECT_EQ(station_.Calls(), (std::vector<std::string>{"first -1", "second cell", "release 3"}));
}

// The phone link holds the port without the station knowing of a test: the
// jig frames are refused rather than mixed into the phone's exchange.
TEST_F(HandoverTest, APortHeldByThePhoneLinkIsNotShared) {
  plat::SerialPort phoneLink;
  ASSERT_TRUE(phoneLink.Open(4).ok());
  handover_.OnMergeCalFin(3, 104);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(box_.Received().empty());
  EXPECT_EQ(station_.Calls(), (std::vector<std::string>{"disable 3", "first 1", "release 3"}));
}

TEST_F(HandoverTest, AMessageForNoPositionDoesNothing) {
  // The last digits 8 and 9 name no position. 29 has a usable partner, but without a target that
  // does not count, and not even a flag is set.
  for (uintptr_t wParam : {8u, 9u, 29u}) EXPECT_EQ(handover_.OnMergeCalFin(wParam, 113), 0);
  EXPECT_TRUE(box_.Received().empty());
  EXPECT_TRUE(station_.Calls().empty());
}

TEST_F(HandoverTest, TheSenderReceivesItsOwnBroadcast) {
  handover_.Listen();
  ASSERT_TRUE(LineHandover::Broadcast(23, 113));
  // The message is handled apart from this thread. The release is the last call of a hand-over, so
  // once it is recorded the list is complete.
  ASSERT_TRUE(station_.WaitReleased());
  EXPECT_EQ(station_.Calls(), (std::vector<std::string>{"first 1", "lend 3 1", "release 3"}));
  ASSERT_TRUE(box_.WaitReceived(kHandoverCommands.size()));
  EXPECT_EQ(box_.Commands(), kHandoverCommands);
  handover_.StopListening();
}

// A jig box that answers every check as a healthy one does, for the process
// test (which must not start threads before it forks).
JigEntries HealthyJigEntries() {
  JigEntries entries;
  entries.control = [](int, int) { return 1; };
  entries.controlString = [](int, const char* frame, char* reply) {
    std::string answer;
    // Only the seven characters before the check byte are compared. JigFrame then gives the answer
    // a correct check byte.
    if (std::strncmp(frame, ":S1SOL?", 7) == 0) answer = JigFrame(":R1SOL2");
    if (std::strncmp(frame, ":S1MUT?", 7) == 0) answer = JigFrame(":R1MUFP");
    // Copies the eight bytes of the frame without a closing NUL. For the other commands the answer
    // is empty, so the reply buffer stays as it was and the result is still 1.
    std::memcpy(reply, answer.data(), answer.size());
    return 1;
  };
  return entries;
}

// Turns the calls into one text that can be sent through a pipe and compared as a whole. Each call
// ends with a semicolon, including the last.
std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const auto& c : calls) text += c + ";";
  return text;
}

TEST(HandoverBroadcast, ReachesAnotherStationProcessAndTheSender) {
  // Made before the fork, so both processes work with the same station root.
  testing::TempStationRoot root;
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other station on the machine.
    ::close(toParent[0]);
    // Stays 1 unless the release arrived and the whole list was written, so the parent also learns
    // of a failure that left no text.
    int exitCode = 1;
    {
      // The inner block ends before _exit, which runs no destructors. Listener, jig box and clock
      // are thus taken down properly in the child.
      testkit::ScopedVirtualClock clock;
      clock.SetAutoAdvance(true);
      FakeHandoverStation station;
      JigBox jig(HealthyJigEntries());
      LineHandover handover(jig, station);
      handover.Listen();
      // Sent only after Listen. A broadcast made before that could pass the child by, and it would
      // wait for its release in vain.
      const char ready = 'r';
      if (::write(toParent[1], &ready, 1) == 1 && station.WaitReleased()) {
        const std::string calls = Joined(station.Calls());
        if (::write(toParent[1], calls.data(), calls.size()) == static_cast<ssize_t>(calls.size())) exitCode = 0;
      }
      handover.StopListening();
    }
    ::close(toParent[1]);
    ::_exit(exitCode);
  }
  ::close(toParent[1]);
  char ready = 0;
  // Blocks until the child is listening. Should the child end early, the read gives 0 instead of
  // hanging, because the parent has already closed its own writing end.
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);

  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  FakeHandoverStation station;
  JigBox jig(HealthyJigEntries());
  LineHandover handover(jig, station);
  handover.Listen();
  // A single broadcast has to reach both processes, and each one carries out the complete
  // hand-over on its own station.
  ASSERT_TRUE(LineHandover::Broadcast(23, 113));
  ASSERT_TRUE(station.WaitReleased());
  EXPECT_EQ(Joined(station.Calls()), "first 1;lend 3 1;release 3;");
  handover.StopListening();

  std::string childCalls;
  char buffer[256];
  // Reads until the end of the pipe, since the text may arrive in pieces. The end comes when the
  // child closes its side, after StopListening.
  for (ssize_t n; (n = ::read(toParent[0], buffer, sizeof buffer)) > 0;) childCalls.append(buffer, size_t(n));
  ::close(toParent[0]);
  int status = 0;
  // Collects the child so that it does not stay behind as a zombie, and yields the status that the
  // next check needs.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(childCalls, "first 1;lend 3 1;release 3;");
}

}  // namespace
}  // namespace station
