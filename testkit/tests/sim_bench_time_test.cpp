// The bench's model of a real line's time: what each far end's message is,
// that nothing waits with the model off, that each kind's time is spent on
// the platform clock with it on, and the bench file's switch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "ni488.h"
#include "testkit/bench_time.h"
#include "testkit/sim_bench.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

namespace bt = testkit::bench_time;
using Kind = bt::Kind;

// Every test starts from the model off with its default durations.
class BenchTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bt::Set(false);
    bt::ResetTally();
  }
  void TearDown() override { bt::Set(false); }
};

TEST_F(BenchTimeTest, TellsTheMessagesOfTestersAndSuppliesApart) {
  struct Case {
    const char* message;
    Kind kind;
  };
  const std::vector<Case> tester = {
      {"INIT:TXP", Kind::Measurement},
      {"init:pfer", Kind::Measurement},
      {"CALL:BAND EGSM;:INIT:TXP", Kind::Measurement},  // a later unit starts one
      {"READ:POW?", Kind::Measurement},
      {":MEAS:WCP?", Kind::Measurement},
      {"SWP", Kind::Measurement},                       // the Anritsu sets' sweep
      {"SWP?", Kind::Other},                            // only asks whether it has ended
      {"FETC:TXP?", Kind::Other},
      {"AVG_TXPWR?", Kind::Other},
      {"*OPC?", Kind::Other},
      {"*RST", Kind::Other},
      {"", Kind::Other},
      {"CALL:TCH:EGSM:SEQ 62;:CALL:POW:AMPL -60", Kind::Setting},
      {"CONF:SPEC:MFIL:MEAS:CHAN 5", Kind::Setting},    // MEAS inside a header is no measurement
      {"ULCHAN 9612", Kind::Setting},
  };
  for (const Case& c : tester) EXPECT_EQ(bt::TesterKind(c.message), c.kind) << c.message;
  const std::vector<Case> supply = {
      {"OUTP ON", Kind::Ramp},
      {"OUTPUT:STATE 1", Kind::Ramp},
      {"VOLT 3.8", Kind::Ramp},
      {"SOUR:VOLT 4.2;:OUTP ON", Kind::Ramp},
      {"APPL 3.8,2.0", Kind::Ramp},
      {"OUTP OFF", Kind::Other},
      {"VOLT:PROT 5.0", Kind::Other},
      {"VOLT:RANG P15V", Kind::Other},
      {"VOLT?", Kind::Other},
      {"CURR 1.5", Kind::Other},
      {"MEAS:CURR?", Kind::Reading},
      {"*IDN?", Kind::Other},
  };
  for (const Case& c : supply) EXPECT_EQ(bt::SupplyKind(c.message), c.kind) << c.message;
}

TEST_F(BenchTimeTest, OffNothingWaitsAndNothingIsNoted) {
  testkit::ScopedVirtualClock clock(1000);
  clock.SetAutoAdvance(true);
  bt::Instrument tester(bt::Instrument::Family::Tester);
  tester.Message("CALL:BAND PCS");
  tester.Message("INIT:TXP");
  EXPECT_EQ(tester.Answer(), 0u);
  EXPECT_EQ(bt::LineBytes(1152), 0u);
  EXPECT_EQ(clock.NowMs(), 1000u);
  EXPECT_EQ(bt::Spent().calls, (std::array<uint64_t, bt::kKinds>{}));
  // Switched on later, the instrument has nothing in hand from then.
  bt::Set(true);
  EXPECT_EQ(tester.Answer(), bt::Durations().testerAnswerMs * 1000ull);
}

TEST_F(BenchTimeTest, OnItTalliesWhatWasWaited) {
  testkit::ScopedVirtualClock clock(0);
  clock.SetAutoAdvance(true);
  bt::Set(true);
  const bt::Durations d;
  bt::Instrument tester(bt::Instrument::Family::Tester);
  tester.Message("INIT:TXP");
  EXPECT_EQ(tester.Answer(), (d.testerMeasurementMs + d.testerAnswerMs) * 1000ull);
  EXPECT_EQ(bt::LineBytes(1152), 100000u);  // 1152 bytes at 115200 baud: 100 ms
  const bt::Tally tally = bt::Spent();
  EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Measurement)], 1u);
  EXPECT_EQ(tally.us[static_cast<size_t>(Kind::Measurement)], d.testerMeasurementMs * 1000ull);
  EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Answer)], 1u);
  EXPECT_EQ(tally.us[static_cast<size_t>(Kind::Line)], 100000u);
  EXPECT_EQ(tally.TotalUs(), (d.testerMeasurementMs + d.testerAnswerMs + 100) * 1000ull);
  EXPECT_EQ(clock.NowMs() * 1000, tally.TotalUs());
  bt::ResetTally();
  EXPECT_EQ(bt::Spent().TotalUs(), 0u);
}

// With the model on, only answers wait: for the settling, the measurements
// and the ramps before them, and the turn-around.
TEST_F(BenchTimeTest, OnAnAnswerWaitsForTheWorkBeforeIt) {
  testkit::ScopedVirtualClock clock(0);
  clock.SetAutoAdvance(true);
  bt::Durations d;
  d.testerSettleMs = 20;
  d.testerMeasurementMs = 50;
  d.testerAnswerMs = 2;
  d.supplyRampMs = 40;
  d.supplyReadingMs = 30;
  d.supplyAnswerMs = 1;
  bt::Set(true, d);
  using Family = bt::Instrument::Family;
  struct Step {
    uint64_t at;          // the clock when the message comes
    const char* message;  // empty: only an answer is read
    bool answer;
    uint64_t waited;      // ms the answer waits
  };
  struct Case {
    const char* name;
    Family family;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a setting keeps no answer waiting", Family::Tester, {{0, "CALL:BAND PCS", false, 0}, {0, "*IDN?", true, 2}}},
      {"a measurement after the settling", Family::Tester, {{0, "CALL:BAND PCS", false, 0}, {0, "INIT:TXP", false, 0},
                                                             {0, "FETC:TXP?", true, 72}}},
      {"a new setting settles again", Family::Tester, {{0, "RFAN:CHAN 62", false, 0}, {10, "RFAN:CHAN 63", false, 0},
                                                        {10, "INIT:TXP", false, 0}, {10, "FETC:TXP?", true, 72}}},
      {"measurements one after another", Family::Tester, {{0, "INIT:TXP", false, 0}, {0, "INIT:PFER", false, 0},
                                                           {0, "FETC:PFER?", true, 102}}},
      {"an answer after the work has ended", Family::Tester, {{0, "INIT:TXP", false, 0}, {200, "FETC:TXP?", true, 2}}},
      {"a reading after the ramp", Family::Supply, {{0, "OUTP ON", false, 0}, {0, "MEAS:CURR?", true, 71}}},
      {"a ramp nobody asks about", Family::Supply, {{0, "VOLT 3.8", false, 0}, {0, "VOLT?", true, 1}}},
  };
  for (const Case& c : cases) {
    bt::Instrument instrument(c.family);
    const uint64_t base = clock.NowMs() + 1000;
    for (const Step& step : c.steps) {
      if (clock.NowMs() < base + step.at) clock.Advance(base + step.at - clock.NowMs());
      if (*step.message) instrument.Message(step.message);
      if (!step.answer) continue;
      const uint64_t before = clock.NowMs();
      EXPECT_EQ(instrument.Answer(), step.waited * 1000u) << c.name;
      EXPECT_EQ(clock.NowMs() - before, step.waited) << c.name;
    }
  }
  // The line: its bytes at the line rate.
  d.lineBaud = 10000;  // 1 ms a byte
  bt::Set(true, d);
  const uint64_t before = clock.NowMs();
  bt::LineBytes(12);
  EXPECT_EQ(clock.NowMs() - before, 12u);
}

TEST_F(BenchTimeTest, TheLineCarriesWhatIsBelowAMillisecondToTheNextBytes) {
  testkit::ScopedVirtualClock clock(0);
  clock.SetAutoAdvance(true);
  bt::Set(true);
  // 4 bytes at 115200 baud: 347 us. Nothing is waited until a millisecond
  // has gathered, and none of it is lost.
  bt::LineBytes(4);
  bt::LineBytes(4);
  EXPECT_EQ(clock.NowMs(), 0u);
  bt::LineBytes(4);
  EXPECT_EQ(clock.NowMs(), 1u);
  for (int i = 0; i < 29; ++i) bt::LineBytes(4);  // 32 x 347 us
  EXPECT_EQ(clock.NowMs(), 11u);
}

TEST_F(BenchTimeTest, AScopeSwitchesTheModelOnForItsLifetimeOnly) {
  {
    bt::Scope off(false);
    EXPECT_FALSE(bt::On());
  }
  {
    bt::Scope on(true);
    EXPECT_TRUE(bt::On());
    {
      bt::Scope inner(true);
      EXPECT_TRUE(bt::On());
    }
    EXPECT_TRUE(bt::On());  // the outer scope still holds it
  }
  EXPECT_FALSE(bt::On());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The bench file switches the model on for the bench's lifetime; its tester
// and supply on the GPIB stand-in and its phone port spend their time.
TEST_F(BenchTimeTest, TheBenchFileSwitchesItOnForTheBenchsFarEnds) {
  testkit::TempStationRoot root;
  const std::string position =
      "[POSITION3]\nPHONE_COM=COM5\nSUPPLY=GPIB007\nTESTER=GPIB016\nTESTER_MODEL=8960FS\n";
  struct Case {
    const char* key;
    bool read;
    bool on;
  };
  for (const Case& c : std::vector<Case>{{"", true, false}, {"MODEL_TIME=0\n", true, false},
                                         {"MODEL_TIME=1\n", true, true}, {"MODEL_TIME=yes\n", false, false}}) {
    const std::filesystem::path file = root.Path() / "bench.ini";
    WriteText(file, std::string("[BENCH]\nSEED=3\n") + c.key + position);
    std::string error;
    auto read = testkit::ReadBenchFile(file, error);
    ASSERT_EQ(read.has_value(), c.read) << c.key << error;
    if (!read) {
      EXPECT_NE(error.find("MODEL_TIME \"yes\""), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(read->modelTime, c.on) << c.key;
  }

  WriteText(root.Path() / "bench.ini", "[BENCH]\nSEED=3\nMODEL_TIME=1\n" + position);
  std::string error;
  auto read = testkit::ReadBenchFile(root.Path() / "bench.ini", error);
  ASSERT_TRUE(read) << error;
  bt::Durations quick;  // short real waits: this test runs on the real clock
  quick.testerSettleMs = quick.testerMeasurementMs = quick.testerAnswerMs = 1;
  quick.supplyRampMs = quick.supplyReadingMs = quick.supplyAnswerMs = 1;
  bt::Set(false, quick);
  {
    testkit::SimBench bench(*read);
    EXPECT_TRUE(bt::On());
    bt::ResetTally();
    for (int address : {16, 7}) {
      const int ud = ibdev(0, address, 0, T3s, 1, 0);
      ASSERT_GE(ud, 0);
      for (const std::string message : {"*IDN?\n", address == 16 ? "INIT:TXP\n" : "OUTP ON\n"})
        ibwrt(ud, message.c_str(), static_cast<long>(message.size()));
      if (address == 7) {
        char answer[64] = {};
        ibwrt(ud, "MEAS:VOLT?\n", 11);
        ibrd(ud, answer, sizeof answer - 1);
      }
      ibonl(ud, 0);
    }
    const int port = ::open((root.Path() / "dosdevices/com5").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port, 0);
    ASSERT_EQ(::write(port, "AT\r", 3), 3);
    // The splitter reads the bytes on its own thread; the tally shows them.
    for (int i = 0; i < 5000 && bt::Spent().calls[static_cast<size_t>(Kind::Line)] == 0; ++i) ::usleep(2000);
    ::close(port);
    const bt::Tally tally = bt::Spent();
    EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Measurement)], 1u);
    EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Ramp)], 1u);
    EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Reading)], 1u);
    EXPECT_EQ(tally.calls[static_cast<size_t>(Kind::Answer)], 1u);  // the reading's
    EXPECT_GE(tally.calls[static_cast<size_t>(Kind::Line)], 1u);
  }
  EXPECT_FALSE(bt::On());
}

// The station's end of the robot's port: what comes until `end` has come or
// `ms` passed (real time; empty when it did not come).
std::string ReadUntil(int fd, std::string& got, const std::string& end, int ms) {
  for (int waited = 0; waited <= ms; waited += 5) {
    const size_t at = got.find(end);
    if (at != std::string::npos) {
      std::string line = got.substr(0, at + end.size());
      got.erase(0, at + end.size());
      return line;
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    else ::usleep(5000);
  }
  return {};
}

// A held robot leaves the next phone waiting in the jig until it is released.
TEST(SimBenchRobotHold, TheNextStartWaitsUntilTheRobotIsReleased) {
  testkit::TempStationRoot root;
  WriteText(root.Path() / "bench.ini", "[BENCH]\nROBOT_COM=COM1\n[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nPHONES=2\n");
  std::string error;
  auto read = testkit::ReadBenchFile(root.Path() / "bench.ini", error);
  ASSERT_TRUE(read) << error;
  testkit::SimBench bench(*read);
  bench.HoldRobotAfter(1);
  ASSERT_TRUE(bench.StartRobot(nullptr, 600000, 20));
  const int robot = ::open((root.Path() / "dosdevices/com1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(robot, 0);
  std::string got;
  EXPECT_EQ(ReadUntil(robot, got, "\r\n", 3000), "ST02\r\n");
  ASSERT_EQ(::write(robot, "OK02\nPS02\n", 10), 10);
  EXPECT_EQ(ReadUntil(robot, got, "\r\n", 3000), "OK02\r\n");  // the first phone taken away
  EXPECT_EQ(ReadUntil(robot, got, "\r\n", 200), "");            // the next one held
  EXPECT_EQ(bench.PhoneIndex(2), 2);
  bench.ReleaseRobot();
  EXPECT_EQ(ReadUntil(robot, got, "\r\n", 3000), "ST02\r\n");
  ::close(robot);
}

}  // namespace
