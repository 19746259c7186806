// The station's serial ports over pty pairs: the open and its line settings,
// the frame lengths of WriteSerial (never past the given text), byte reads,
// the pending read with its buffer size, and the serial lock that is never
// held across the wait between looks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "benchplat/paths.h"
#include "stationcore/instruments.h"
#include "testkit/pty.h"
#include "testkit/virtual_clock.h"
#include "testkit/temp_root.h"

namespace {

using station::kNoSerialPort;
using station::SerialHandle;

using TempRoot = testkit::TempStationRoot;

// Bytes written to a pty's master reach the port's input queue a moment
// later; the tests that want them all queued give them that moment.
void LetArrive() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

class StationSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    pty.LinkAsCom(4);
    // Left over from before the open: the open empties the input queue.
    pty.Send("stale");
    LetArrive();
    handle = station::OpenSerialPort("COM4");
    ASSERT_NE(handle, kNoSerialPort);
  }
  void TearDown() override { station::CloseSerialPort(handle); }

  TempRoot root;
  testkit::PtyPair pty;
  SerialHandle handle = kNoSerialPort;
};

TEST_F(StationSerial, TheOpenSetsTheLineAndEmptiesTheInputQueue) {
  EXPECT_EQ(pty.Termios().ospeed, 9600u);
  pty.Send("V1.2\n");
  LetArrive();
  char buffer[64];
  size_t count = 0;
  EXPECT_EQ(station::ReadSerialPending(handle, buffer, sizeof buffer, &count), 1);
  EXPECT_STREQ(buffer, "V1.2\n");
  EXPECT_EQ(count, 5u);
  // The port is not shared.
  EXPECT_EQ(station::OpenSerialPort("COM4"), kNoSerialPort);
}

TEST_F(StationSerial, NamesThatAreNotShortComNamesAreNotOpened) {
  for (const char* name : {"COM4567890123456789x", "../dev/tty", "/dev/ptmx", "", "COM0", "\\\\.\\COM4"})
    EXPECT_EQ(station::OpenSerialPort(name), kNoSerialPort) << name;
  EXPECT_EQ(std::strlen("COM4567890123456789x"), 20u);
}

TEST_F(StationSerial, WriteSerialSendsTheFrameLengthOfItsMode) {
  const std::string noTildeIn300 = "\x7F" + std::string(330, 'x') + "~";
  const std::string tildeAfter1500 = "ab" + std::string(1600, 'x') + "~";
  struct Case {
    const char* what;
    std::string text;
    int mode;
    int result;
    std::string sent;
  } cases[] = {
      {"plain text", "OK03\n", 0, 1, "OK03\n"},
      {"0x7F frame up to its ~", std::string("\x7F" "AB~CD", 6), 0, 1, std::string("\x7F" "AB~", 4)},
      {"0x7F frame without ~ in 300 bytes", noTildeIn300, 0, -1, ""},
      {"0x7F frame that ends before any ~", std::string("\x7F" "AB", 3), 0, -1, ""},
      {"mode 1: the first ~ from the fourth byte on", "~ab~cd~", 1, 1, "~ab~"},
      {"mode 1 without ~", "abcdef", 1, 1, "a"},
      {"mode 1 with the ~ beyond 1500 bytes", tildeAfter1500, 1, 1, "a"},
      {"mode 2: six bytes", "123456789", 2, 1, "123456"},
      {"mode 2 with fewer than six bytes", "abc", 2, -1, ""},
      {"empty text", "", 0, -1, ""},
      {"empty text, mode 1", "", 1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(station::WriteSerial(c.text, c.mode, handle), c.result);
    EXPECT_EQ(pty.Receive(c.sent.size(), 1000), c.sent);
    LetArrive();
    EXPECT_EQ(pty.ReceiveAvailable(), "");
  }
}

TEST_F(StationSerial, ByteReads) {
  pty.Send("X\xff");
  uint8_t byte = 0;
  EXPECT_EQ(station::ReadSerialByte(handle, byte), 1);
  EXPECT_EQ(byte, 'X');
  EXPECT_EQ(station::ReadSerialByte(handle, byte), 1);
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(station::ReadSerialByte(12345, byte), -1);
  pty.CloseMaster();  // the port hangs up
  EXPECT_EQ(station::ReadSerialByte(handle, byte), -1);
}

TEST_F(StationSerial, APendingReadNeverWritesPastTheCallersBuffer) {
  const std::string data(100, 'd');
  pty.Send(data);
  LetArrive();
  char buffer[33];
  std::memset(buffer, '#', sizeof buffer);
  size_t count = 0;
  // 32 bytes of room: 31 and the NUL; the rest waits and is reported.
  EXPECT_EQ(station::ReadSerialPending(handle, buffer, 32, &count), station::kSerialPendingOverflow);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(std::string(buffer), std::string(31, 'd'));
  EXPECT_EQ(buffer[32], '#');
  char rest[128];
  EXPECT_EQ(station::ReadSerialPending(handle, rest, sizeof rest, &count), 1);
  EXPECT_EQ(count, 69u);
  EXPECT_EQ(std::string(rest), std::string(69, 'd'));

  EXPECT_EQ(station::ReadSerialPending(handle, rest, 0, &count), -1);
  EXPECT_EQ(station::ReadSerialPending(12345, rest, sizeof rest, &count), -1);
}

TEST_F(StationSerial, APendingReadWithNothingComingEndsAfterThreeSecondsWithNothing) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  char buffer[16] = "untouched";
  size_t count = 99;
  EXPECT_EQ(station::ReadSerialPending(handle, buffer, sizeof buffer, &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(buffer, "");
}

TEST_F(StationSerial, TheSerialLockIsNotHeldAcrossThePendingWait) {
  testkit::VirtualClock clock;
  testkit::ClockGuard guard(clock);
  int result = 0;
  char buffer[16];
  std::thread waiting([&] { result = station::ReadSerialPending(handle, buffer, sizeof buffer); });
  ASSERT_TRUE(clock.WaitForWaiters(1));  // between two looks
  EXPECT_EQ(station::SerialLock().Count(), 0);
  // Another port user gets through at once.
  EXPECT_EQ(station::WriteSerial("ping", 0, handle), 1);
  EXPECT_EQ(pty.Receive(4, 1000), "ping");
  clock.SetAutoAdvance(true);
  waiting.join();
  EXPECT_EQ(result, 1);
}

TEST_F(StationSerial, AClosedHandleIsRefused) {
  station::CloseSerialPort(handle);
  EXPECT_EQ(station::WriteSerial("x", 0, handle), -1);
  EXPECT_FALSE(station::PurgeSerialPort(handle));
  uint8_t byte;
  EXPECT_EQ(station::ReadSerialByte(handle, byte), -1);
  // Closing an unknown handle does nothing; the port can be opened again.
  station::CloseSerialPort(handle);
  handle = station::OpenSerialPort("COM4");
  EXPECT_NE(handle, kNoSerialPort);
  EXPECT_TRUE(station::PurgeSerialPort(handle));
}

}  // namespace
