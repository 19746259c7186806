// The Keithley board library stand-in against simulated instruments: the
// command language and its errors, transfers in the roles the bus state
// gives, and the wait for service requests with the board's time-out.
#include "ieee488.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "testkit/gpib_sim.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::GpibSim;

int Transmit(const char* commands) {
  int status = -1;
  ieee488_transmit(commands, 0xFFFF, &status);
  return status;
}

int Write(const std::string& data) {
  int status = -1;
  ieee488_tarray(data.data(), static_cast<long>(data.size()), 1, &status);
  return status;
}

class Ieee488 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ieee488_board_present(), 1);
    ASSERT_EQ(ieee488_initialize(0, 0), 0);
    ieee488_settimeout(1000);
  }
  testkit::TempStationRoot root;
  GpibSim meter{0, 5};
};

TEST(Ieee488Board, ThereIsABoardWhileTheBenchRuns) {
  testkit::TempStationRoot root;
  EXPECT_EQ(ieee488_board_present(), 0);
  GpibSim meter(0, 5);
  EXPECT_NE(ieee488_board_present(), 0);
}

TEST_F(Ieee488, AWrongCommandStringFailsWithItsOwnBit) {
  struct Case {
    const char* commands;
    int status;
  } cases[] = {
      {"UNL LISTEN 5 MTA", 0},
      {"unl listen 5 mta", 0},
      {"UNL LISTEN 5 SEC 30 MTA", 0},
      {"UNL LISTN 5", IEEE488_SYNTAX},
      {"UNL LISTEN", IEEE488_SYNTAX},
      {"UNL LISTEN five", IEEE488_SYNTAX},
      {"UNL SEC 3", IEEE488_SYNTAX},
      {"UNL LISTEN 31", IEEE488_BAD_ADDRESS},
      {"UNL TALK -1", IEEE488_BAD_ADDRESS},
      {"UNL LISTEN 5 SEC 31", IEEE488_BAD_ADDRESS},
  };
  for (const Case& c : cases) EXPECT_EQ(Transmit(c.commands), c.status) << c.commands;
}

TEST_F(Ieee488, TransfersNeedTheirRolesAndAnInstrument) {
  meter.On("*IDN?", {"KEITHLEY"});
  char buffer[32];
  long count = -1;
  int status = -1;
  // Nobody addressed.
  ASSERT_EQ(Transmit("UNL UNT"), 0);
  EXPECT_EQ(Write("*IDN?"), IEEE488_NOT_ADDRESSED);
  ieee488_rarray(buffer, sizeof buffer, &count, &status);
  EXPECT_EQ(status, IEEE488_NOT_ADDRESSED);
  // A listener, but the board does not talk.
  ASSERT_EQ(Transmit("UNL LISTEN 5"), 0);
  EXPECT_EQ(Write("*IDN?"), IEEE488_NOT_ADDRESSED);
  ASSERT_EQ(Transmit("MTA"), 0);
  EXPECT_EQ(Write("*IDN?"), 0);
  // TALK ends the board's talking; the board must listen to read.
  ASSERT_EQ(Transmit("UNL TALK 5"), 0);
  EXPECT_EQ(Write("X"), IEEE488_NOT_ADDRESSED);
  ieee488_rarray(buffer, sizeof buffer, &count, &status);
  EXPECT_EQ(status, IEEE488_NOT_ADDRESSED);
  ASSERT_EQ(Transmit("MLA"), 0);
  ieee488_rarray(buffer, sizeof buffer, &count, &status);
  EXPECT_EQ(status, IEEE488_END);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "KEITHLEY\n");
  // No instrument at the address.
  ASSERT_EQ(Transmit("UNL LISTEN 9 MTA"), 0);
  EXPECT_EQ(Write("*RST"), IEEE488_NO_LISTENER);
  char byte = 0;
  ieee488_spoll(31, &byte, &status);
  EXPECT_EQ(status, IEEE488_BAD_ADDRESS);
  EXPECT_EQ(meter.Writes(), std::vector<std::string>{"*IDN?"});
}

TEST_F(Ieee488, ClearTriggerAndSerialPollModeReachTheAddressedInstrument) {
  using Kind = GpibSim::Entry::Kind;
  meter.SetStatusByte(0x51);
  meter.ClearLog();
  ASSERT_EQ(Transmit("UNL UNT LISTEN 5 SDC UNL"), 0);
  ASSERT_EQ(Transmit("UNL UNT LISTEN 5 GET"), 0);
  ASSERT_EQ(Transmit("UNL MLA SPE TALK 5"), 0);
  char byte = 0;
  long count = 0;
  int status = -1;
  ieee488_rarray(&byte, 1, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(static_cast<unsigned char>(byte), 0x51);
  ASSERT_EQ(Transmit("SPD UNT"), 0);
  std::vector<Kind> kinds;
  for (const GpibSim::Entry& e : meter.Log()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Clear, Kind::Trigger, Kind::SerialPoll}));
}

// A request that no poll has answered keeps ieee488_waitSRQ returning at
// once; a poll ends it. A changed time-out reaches a wait already under way.
TEST_F(Ieee488, WaitForAServiceRequestAndTheTimeOutThatEndsIt) {
  testkit::VirtualClock clock;
  testkit::ClockGuard guard(clock);
  int status = -1;
  ieee488_settimeout(0);
  ieee488_waitSRQ(&status);
  EXPECT_EQ(status, IEEE488_TIMEOUT) << "0: do not wait";

  meter.RequestService(0x01);
  ieee488_settimeout(60000);
  for (int i = 0; i < 2; ++i) {
    ieee488_waitSRQ(&status);
    EXPECT_EQ(status, 0);
  }
  char byte = 0;
  ieee488_spoll(5, &byte, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(static_cast<unsigned char>(byte), 0x41);

  auto wait = std::async(std::launch::async, [] {
    int s = -1;
    ieee488_waitSRQ(&s);
    return s;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  ieee488_settimeout(0);  // no Advance: the change alone ends the wait
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(wait.get(), IEEE488_TIMEOUT);
}

TEST_F(Ieee488, ASilentInstrumentTimesOutAfterTheBoardsTimeOut) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  ASSERT_EQ(Transmit("UNL MLA TALK 5"), 0);
  for (long timeout : {1000L, 0L}) {
    ieee488_settimeout(timeout);
    uint64_t start = clock.NowMs();
    char buffer[8];
    long count = -1;
    int status = -1;
    ieee488_rarray(buffer, sizeof buffer, &count, &status);
    EXPECT_EQ(status, IEEE488_TIMEOUT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clock.NowMs() - start, static_cast<uint64_t>(timeout));
  }
}

}  // namespace
