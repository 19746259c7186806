// The jig-box control against the simulated jig box on a pty.
#include "TolvunControl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/paths.h"
#include "benchplat/serial.h"
#include "testkit/sim_jigbox.h"

namespace {

using testkit::SimJigBox;

constexpr int kCom = 6;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

class TolvunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvun-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    plat::SetStationRoot(root_);
    box_.LinkAsCom(kCom);
  }
  void TearDown() override {
    plat::SetStationRoot({});
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
  SimJigBox box_;
};

TEST_F(TolvunControlTest, SetCommandsSendTheirFrameAndReturnOne) {
  struct Case {
    int command;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {1, Bytes({0x3A, 0x53, 0x31, 0x53, 0x4F, 0x4C, 0x31, 0xDD})},
      {2, ":S1SOL2\xDE"}, {3, ":S1SOL3\xDF"}, {4, ":S1SOL4\xE0"}, {5, ":S1SOL5\xE1"},
      {12, ":S1PAON\xEC"}, {13, ":S1PAOF\xE4"}, {14, ":S1R1ON\xDE"}, {15, ":S1R1OF\xD6"},
      {16, ":S1R3OF\xD8"}, {17, ":S1R3ON\xE0"}, {18, ":S1R7ON\xE4"}, {19, ":S1R7OF\xDC"},
      {20, ":S1R8ON\xE5"}, {21, ":S1R8OF\xDD"}, {22, ":S1BTOF\xE9"}, {23, ":S1BTON\xF1"},
      {24, ":S1MU2S\xE5"}, {25, ":S1MU2U\xE7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    box_.ClearLog();
    EXPECT_EQ(TolvunControl(kCom, c.command), 1);
    ASSERT_TRUE(box_.WaitReceived(1));
    EXPECT_EQ(box_.Received(), std::vector<std::string>{c.wire});
  }
  EXPECT_EQ(box_.Solenoid(), 5);
  EXPECT_FALSE(box_.Switch("PA"));
  EXPECT_TRUE(box_.Switch("BT"));
  EXPECT_TRUE(box_.Rejected().empty());
}

TEST_F(TolvunControlTest, CommandWithoutFrameSendsNothingAndLeavesThePortClosed) {
  for (int command : {-1, 0, 6, 7, 8, 9, 10, 27, 1000}) EXPECT_EQ(TolvunControl(kCom, command), 0) << command;
  // The port was closed each time: the next call opens it as usual.
  EXPECT_EQ(TolvunControl(kCom, 2), 1);
  ASSERT_TRUE(box_.WaitReceived(1));
  EXPECT_EQ(box_.Commands(), std::vector<std::string>{"SOL2"});
}

TEST_F(TolvunControlTest, QueriesDecodeTheWholeReply) {
  struct Case {
    const char* what;
    int command;
    std::string query;
    std::string reply;
    uint32_t delayMs;
    int expected;
  };
  const std::string sol3 = SimJigBox::Frame(":R1SOL3");
  const std::vector<Case> cases = {
      {"solenoid 3", 11, ":S1SOL?", Bytes({':', 'R', '1', 'S', 'O', 'L', '3', 0xDE}), 0, 3},
      {"solenoid 1", 11, ":S1SOL?", SimJigBox::Frame(":R1SOL1"), 0, 1},
      {"solenoid 5", 11, ":S1SOL?", SimJigBox::Frame(":R1SOL5"), 0, 5},
      {"wrong check byte", 11, ":S1SOL?", sol3.substr(0, 7) + "\xDF", 0, 0},
      {"no such position", 11, ":S1SOL?", SimJigBox::Frame(":R1SOL9"), 0, 0},
      {"short reply", 11, ":S1SOL?", sol3.substr(0, 6), 0, 0},
      {"no reply", 11, ":S1SOL?", "", 0, 0},
      {"late reply", 11, ":S1SOL?", sol3, 150, 0},
      {"mute US", 26, ":S1MUT?", Bytes({':', 'R', '1', 'M', 'U', 'U', 'S', 0x07}), 0, 2},
      {"mute SE", 26, ":S1MUT?", SimJigBox::Frame(":R1MUSE"), 0, 1},
      {"mute FP", 26, ":S1MUT?", SimJigBox::Frame(":R1MUFP"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_.Answer(c.query, c.reply, c.delayMs);
    EXPECT_EQ(TolvunControl(kCom, c.command), c.expected);
    ASSERT_TRUE(box_.WaitAnswered());
  }
  EXPECT_EQ(box_.Received().back(), SimJigBox::Frame(":S1MUT?"));
}

TEST_F(TolvunControlTest, ALateReplyDoesNotAnswerTheNextCall) {
  box_.Answer(":S1SOL?", SimJigBox::Frame(":R1SOL4"), 150);
  EXPECT_EQ(TolvunControl(kCom, 11), 0);
  ASSERT_TRUE(box_.WaitAnswered());  // the reply now waits in the port
  box_.Answer(":S1SOL?", "");
  EXPECT_EQ(TolvunControl(kCom, 11), 0);
  box_.ClearAnswers();
  EXPECT_EQ(TolvunControl(kCom, 4), 1);
  EXPECT_EQ(TolvunControl(kCom, 11), 4);
}

TEST_F(TolvunControlTest, StringFrameThatIsNoQuerySendsItAndLeavesTheReply) {
  char reply[9];
  std::memset(reply, 'x', sizeof reply);
  const std::string frame = SimJigBox::Frame(":S1JGON");
  EXPECT_EQ(TolvunControlString(kCom, frame.c_str(), reply), 1);
  ASSERT_TRUE(box_.WaitReceived(1));
  EXPECT_EQ(box_.Received(), std::vector<std::string>{frame});
  EXPECT_TRUE(box_.JigOn());
  EXPECT_EQ(std::string(reply, sizeof reply), std::string(9, 'x'));

  // Only the first eight bytes go.
  box_.ClearLog();
  const std::string longer = SimJigBox::Frame(":S1SOL3") + "tail";
  EXPECT_EQ(TolvunControlString(kCom, longer.c_str(), reply), 1);
  ASSERT_TRUE(box_.WaitReceived(1));
  EXPECT_EQ(box_.Received(), std::vector<std::string>{SimJigBox::Frame(":S1SOL3")});
  EXPECT_TRUE(box_.Rejected().empty());
}

TEST_F(TolvunControlTest, StringFrameWithANulSendsNothing) {
  char reply[9] = {};
  // ":S1SOL" followed by a byte that makes the sum 0 modulo 256: its check byte is NUL.
  std::string zeroSum = ":S1SOL";
  zeroSum += static_cast<char>(256 - static_cast<unsigned char>(SimJigBox::CheckByte(zeroSum + '\0')));
  ASSERT_EQ(SimJigBox::CheckByte(zeroSum), '\0');
  EXPECT_EQ(TolvunControlString(kCom, zeroSum.c_str(), reply), 0);
  EXPECT_EQ(TolvunControlString(kCom, ":S1", reply), 0);
  EXPECT_EQ(TolvunControlString(kCom, nullptr, reply), 0);
  // A good frame after them arrives alone.
  EXPECT_EQ(TolvunControlString(kCom, SimJigBox::Frame(":S1SOL1").c_str(), reply), 1);
  ASSERT_TRUE(box_.WaitReceived(1));
  EXPECT_EQ(box_.Commands(), std::vector<std::string>{"SOL1"});
  EXPECT_TRUE(box_.Rejected().empty());
}

TEST_F(TolvunControlTest, StringQueryChecksLengthAndCheckByte) {
  struct Case {
    const char* what;
    std::string reply;
    uint32_t delayMs;
    int expected;
    std::string copied;  // what `reply` holds afterwards (as text)
  };
  const std::string version = SimJigBox::Frame(":V01.00");
  const std::vector<Case> cases = {
      {"good reply", version, 0, 1, version},
      {"wrong check byte", version.substr(0, 7) + "\x01", 0, 0, version.substr(0, 7) + "\x01"},
      {"short reply", version.substr(0, 5), 0, 0, version.substr(0, 5)},
      {"no reply", "", 0, 0, ""},
      {"late reply", version, 150, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_.Answer(":S1VER?", c.reply, c.delayMs);
    char reply[16] = {};
    EXPECT_EQ(TolvunControlString(kCom, SimJigBox::Frame(":S1VER?").c_str(), reply), c.expected);
    EXPECT_EQ(std::string(reply), c.copied);
    ASSERT_TRUE(box_.WaitAnswered());
  }
}

TEST_F(TolvunControlTest, AMissingPortGivesZero) {
  char reply[9] = {};
  const std::string frame = SimJigBox::Frame(":S1SOL?");
  // COM 9 has a link that points nowhere; the others are no COM numbers.
  std::filesystem::create_symlink(root_ / "nothing", root_ / "dosdevices" / "com9");
  for (int port : {9, 0, -3, 256}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(TolvunControl(port, 1), 0);
    EXPECT_EQ(TolvunControl(port, 11), 0);
    EXPECT_EQ(TolvunControlString(port, frame.c_str(), reply), 0);
  }
  EXPECT_TRUE(box_.Received().empty());
}

// The jig box shares the phone's port: while the phone link holds it, a jig
// call is refused and nothing of it reaches the line.
TEST_F(TolvunControlTest, APortThatAnotherHolderHasOpenIsNotShared) {
  char reply[9] = {};
  {
    plat::SerialPort phoneLink;
    ASSERT_TRUE(phoneLink.Open(kCom).ok());
    EXPECT_EQ(TolvunControl(kCom, 13), 0);
    EXPECT_EQ(TolvunControlString(kCom, SimJigBox::Frame(":S1SOL?").c_str(), reply), 0);
    EXPECT_EQ(reply[0], '\0');
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(box_.Received().empty());
  }
  EXPECT_EQ(TolvunControl(kCom, 13), 1);
  ASSERT_TRUE(box_.WaitReceived(1));
  EXPECT_EQ(box_.Commands(), std::vector<std::string>{"PAOF"});
}

// A write that does not go out whole is a failure, also for a set command.
TEST_F(TolvunControlTest, AFailedWriteIsAFailure) {
  // Output of the port held back by flow control (as an XOFF would).
  int side = ::open(box_.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(side, 0);
  ASSERT_EQ(::tcflow(side, TCOOFF), 0);
  char reply[9] = {};
  EXPECT_EQ(TolvunControl(kCom, 1), 0);
  EXPECT_EQ(TolvunControlString(kCom, SimJigBox::Frame(":S1JGON").c_str(), reply), 0);
  EXPECT_EQ(TolvunControlString(kCom, SimJigBox::Frame(":S1SOL?").c_str(), reply), 0);
  ASSERT_EQ(::tcflow(side, TCOON), 0);
  ::close(side);
  EXPECT_EQ(TolvunControl(kCom, 1), 1);
}

// The library has one port object: calls from several threads take it in turn
// and each gets its own reply.
TEST_F(TolvunControlTest, CallsFromSeveralThreadsDoNotInterleave) {
  ASSERT_EQ(TolvunControl(kCom, 3), 1);
  std::vector<int> results(2 * 6, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        if (t == 0) {
          results[t * 6 + i] = TolvunControl(kCom, 11);
        } else {
          char reply[9] = {};
          results[t * 6 + i] =
              TolvunControlString(kCom, SimJigBox::Frame(":S1MUT?").c_str(), reply) == 1 &&
              std::string(reply) == SimJigBox::Frame(":R1MUSE");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(results[i], 3) << i;
  for (int i = 6; i < 12; ++i) EXPECT_EQ(results[i], 1) << i;
  EXPECT_TRUE(box_.Rejected().empty());
}

}  // namespace
