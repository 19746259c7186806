// CSerial over pseudo-terminal pairs and over the fake port: send and receive
// in each end-of-string mode, the time-out fields, purge and byte counts,
// settings as the tty holds them, failures with their codes and warnings, and
// both serial classes through CBusBroker.
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus_tree.h"
#include "busbroker.h"
#include "serial_test_support.h"
#include "serialdevice.h"
#include "testkit/capture.h"
#include "testkit/pty.h"
#include "trace_capture.h"

namespace {

using Op = testkit::FakeSerialPort::Op;
using bustest::Eventually;
using bustest::ReceiveText;
using bustest::Warnings;

// The link made by LinkAsCom and the BoardId in the key from BusDeviceKey have to carry this same
// number, or Init looks for a port that is not there.
constexpr int kCom = 4;

plat::RegKey BusDeviceKey(int com) { return bustest::SerialDeviceKey("Port", com); }

// A CSerial on a pty linked as COM 4.
class CSerialOnPty : public ::testing::Test {
 protected:
  // The link must exist before Init, because Init opens the port through it. A failing assertion
  // here makes gtest skip the test body, so the tests of this fixture may rely on an open device.
  void SetUp() override {
    pty.LinkAsCom(kCom);
    ASSERT_EQ(device.Init(BusDeviceKey(kCom), instrument, "DMM", busType), BUS_OK);
  }

  // Declaration order matters: members are destroyed in reverse, so the device goes first, while
  // the pty, the event capture and the root still exist. The capture is also in place before SetUp
  // runs, so warnings from Init are counted too.
  bustest::TempRoot root;
  testkit::EventCapture events;
  testkit::PtyPair pty;
  plat::RegKey instrument{"DMM"};
  std::string busType;
  CSerial device;
};

// A CSerial on the fake port.
struct FakeSerial {
  // The raw pointer has to be taken before the move, since afterwards the unique_ptr is empty. The
  // device then owns the port, and the pointer stays usable for as long as the device lives.
  FakeSerial() {
    auto port = std::make_unique<testkit::FakeSerialPort>();
    fake = port.get();
    device = std::make_unique<CSerial>(std::move(port));
  }
  // Uses COM 3, which is the number behind the "COM3" expected from OpenedAs. It returns the code
  // of CSerial::Init, so a test can inject a failure first and look at the result.
  int Init() {
    std::string busType;
    return device->Init(BusDeviceKey(3), plat::RegKey("DMM"), "DMM", busType);
  }
  // Reads the settings back from the port and not from CSerial, so a test sees what was really
  // applied.
  plat::LineSettings Line() const {
    plat::LineSettings line;
    fake->Port().GetLine(line);
    return line;
  }
  plat::SerialTimeouts Timeouts() const {
    plat::SerialTimeouts timeouts;
    fake->Port().GetTimeouts(timeouts);
    return timeouts;
  }

  // Not owned; it points into the port that the device holds.
  testkit::FakeSerialPort* fake = nullptr;
  std::unique_ptr<CSerial> device;
};

// ---------------------------------------------------------------------------
// Init

TEST_F(CSerialOnPty, InitOpensTheComLinkAt9600WithoutFlowControl) {
  EXPECT_EQ(busType, "Serial");
  const testkit::PtyTermios tty = pty.Termios();
  // The speed is compared as a plain number in baud, which also lets a rate such as 250000 be
  // checked the same way.
  EXPECT_EQ(tty.ospeed, 9600u);
  EXPECT_EQ(tty.cflag & (CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tty.iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(Warnings(events), 0u);
}

TEST(CSerialFake, InitSetsTheDefaultLineAndTimeoutsAndPurges) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  EXPECT_EQ(serial.fake->OpenedAs(), "COM3");
  const plat::LineSettings line = serial.Line();
  EXPECT_EQ(line.baudRate, 9600u);
  EXPECT_EQ(line.byteSize, 8);
  EXPECT_EQ(line.parity, plat::Parity::None);
  EXPECT_EQ(line.stopBits, plat::StopBits::One);
  EXPECT_TRUE(line.binary);
  EXPECT_TRUE(line.txContinueOnXoff);
  EXPECT_FALSE(line.parityCheck || line.outxCtsFlow || line.outxDsrFlow || line.outX || line.inX);
  EXPECT_EQ(line.dtrControl, plat::DtrControl::Disable);
  EXPECT_EQ(line.rtsControl, plat::RtsControl::Disable);
  EXPECT_EQ(line.evtChar, 0);
  EXPECT_EQ(line.eofChar, 0);
  EXPECT_EQ(line.errorChar, 0);
  // The fields are read interval, read multiplier, read constant, write multiplier and write
  // constant. With these defaults a read of 64 bytes may take 64 * 1 + 200 = 264 ms in total, and
  // a gap of 20 ms after a byte ends it earlier.
  EXPECT_EQ(serial.Timeouts(), (plat::SerialTimeouts{20, 1, 200, 1, 200}));
  EXPECT_EQ(serial.fake->LastPurgeFlags(),
            plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear | plat::kPurgeRxClear);
}

// The failure is injected before Init runs, so the named step is the one that breaks. GetLine and
// SetLine share one code, while the other three steps have their own.
TEST(CSerialFake, EachFailingStepOfInitGivesItsCode) {
  struct Case {
    Op op;
    int code;
    int result;
  };
  const Case cases[] = {
      {Op::Open, EBUSY, BUS_ERR_SERIAL_OPEN},        {Op::GetLine, EIO, BUS_ERR_SERIAL_COMM_STATE},
      {Op::SetLine, EIO, BUS_ERR_SERIAL_COMM_STATE}, {Op::SetTimeouts, EIO, BUS_ERR_SERIAL_TIMEOUTS},
      {Op::Purge, EIO, BUS_ERR_SERIAL_PURGE},
  };
  for (const Case& c : cases) {
    // A fresh capture and a fresh port for each case keep the count of one warning from mixing
    // with that of the case before.
    testkit::EventCapture events;
    FakeSerial serial;
    serial.fake->InjectFailure(c.op, c.code);
    EXPECT_EQ(serial.Init(), c.result) << int(c.op);
    EXPECT_EQ(Warnings(events, "injected failure"), 1u) << int(c.op);
  }
}

TEST(CSerial, InitWithoutBoardIdGives8AndOnABadPortGives123WithAWarning) {
  bustest::TempRoot root;
  {
    CSerial device;
    std::string busType;
    EXPECT_EQ(device.Init(plat::RegKey("Port"), plat::RegKey("DMM"), "DMM", busType), BUS_ERR_NO_BOARD_ID);
  }
  // An unknown COM number, a link that leads nowhere, a device that is not a tty.
  std::filesystem::create_directories(plat::ComLinkFolder());
  // create_symlink does not need its target to exist, so this link is made without error and the
  // failure comes only when Init opens it.
  std::filesystem::create_symlink(root.Path() / "no-such-device", plat::ComLinkFolder() / "com20");
  const std::filesystem::path file = root.Path() / "plain-file";
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  std::filesystem::create_symlink(file, plat::ComLinkFolder() / "com21");
  // 0 and 300 have no link at all, 20 points to a missing target and 21 to a regular file. All
  // four give the same result code, and each leaves one warning that names CSerial::Init.
  for (int com : {0, 300, 20, 21}) {
    testkit::EventCapture events;
    CSerial device;
    std::string busType;
    EXPECT_EQ(device.Init(BusDeviceKey(com), plat::RegKey("DMM"), "DMM", busType), BUS_ERR_SERIAL_OPEN) << com;
    EXPECT_EQ(Warnings(events, "CSerial::Init"), 1u) << com;
  }
}

// A port that never opened fails every operation at the port, with the codes
// of each operation.
TEST(CSerial, AfterAFailedInitEveryOperationFailsWithItsCode) {
  bustest::TempRoot root;
  std::filesystem::create_directories(plat::ComLinkFolder());
  // The target is not created, so Init fails at opening and the object is used below without an
  // open port.
  std::filesystem::create_symlink(root.Path() / "gone", plat::ComLinkFolder() / "com9");
  testkit::EventCapture events;
  CSerial device;
  std::string busType;
  ASSERT_EQ(device.Init(BusDeviceKey(9), plat::RegKey("DMM"), "DMM", busType), BUS_ERR_SERIAL_OPEN);

  EXPECT_EQ(device.Send("*IDN?\n", 6), BUS_ERR_SERIAL_INCOMPLETE_WRITE);
  char buffer[8];
  int length = sizeof buffer;
  EXPECT_EQ(device.Receive(buffer, &length, false), BUS_ERR_GENERAL);
  // The outputs start at -1 so that the 0 checked afterwards proves the method wrote it, although
  // it returned an error. A caller that ignores the code therefore reads 0 and not an old value.
  int status = -1;
  EXPECT_EQ(device.ReadStatusByte(&status), BUS_ERR_GENERAL);
  EXPECT_EQ(status, 0);
  int count = -1;
  EXPECT_EQ(device.GetBytesInReceiveBuffer(&count), BUS_ERR_GENERAL);
  EXPECT_EQ(count, 0);
  // Clearing the device is a purge at the port, hence the purge code. The settings below likewise
  // fail with the code of the port call they lead to: line state, time-outs or escape.
  EXPECT_EQ(device.DevClear(), BUS_ERR_SERIAL_PURGE);
  EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 19200), BUS_ERR_SERIAL_COMM_STATE);
  EXPECT_EQ(device.Setting(SETTING_READ_TOTAL_CONSTANT, 10), BUS_ERR_SERIAL_TIMEOUTS);
  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 5), BUS_ERR_SERIAL_ESCAPE);
  EXPECT_EQ(device.Trigger(), BUS_ERR_NOT_SUPPORTED);
  EXPECT_EQ(device.SetNotifyCallback(nullptr, 0), BUS_ERR_NOT_SUPPORTED);
}

// Texts of the operating system go into the event log as they are: a port
// path with conversion characters in it comes out unchanged.
TEST(CSerial, ErrorTextsAreLoggedAsArgumentsNotAsFormats) {
  bustest::TempRoot root;
  // If the error text were used as a format, %s and %x would fetch arguments that do not exist and
  // %n would write through one. As an argument the name is copied literally, which is what the
  // search for "odd%s%n%x" finds.
  const std::filesystem::path odd = root.Path() / "odd%s%n%x";
  std::filesystem::create_directories(odd);
  plat::SetStationRoot(odd);
  std::filesystem::create_directories(plat::ComLinkFolder());
  std::filesystem::create_symlink(odd / "missing", plat::ComLinkFolder() / "com5");
  testkit::EventCapture events;
  CSerial device;
  std::string busType;
  EXPECT_EQ(device.Init(BusDeviceKey(5), plat::RegKey("DMM"), "DMM", busType), BUS_ERR_SERIAL_OPEN);
  EXPECT_EQ(Warnings(events, "odd%s%n%x"), 1u);
}

// ---------------------------------------------------------------------------
// Traffic

TEST_F(CSerialOnPty, SendWritesTheWholeCommand) {
  EXPECT_EQ(device.Send("MEAS:VOLT?\r\n", 12), BUS_OK);
  // Send returns without anyone reading the far end; the 12 bytes wait in the pty until this call
  // fetches them.
  EXPECT_EQ(pty.Receive(12, 2000), "MEAS:VOLT?\r\n");
}

TEST_F(CSerialOnPty, ReceiveInEachEndOfStringMode) {
  struct Case {
    const char* what;
    int mode;
    char eos;
    std::string input;
    std::vector<std::string> receives;  // one receive each, room 64
  };
  // In mode 2 with '\n', "AB\r\nC\rD\n" gives "AB\n" and then "CD\n": both carriage returns are
  // dropped, while the end character is stored. If the end character is itself '\r', it still
  // stops the receive but is dropped as well, so "AB\rCD\r" gives "AB" and "CD".
  const Case cases[] = {
      {"mode 0 takes what came until the interval passes", BUS_EOS_OFF, '\n', "12\r\n34", {"12\r\n34"}},
      {"mode 1 stops after the character", BUS_EOS_STOP, '\n', "AB\r\nCD\n", {"AB\r\n", "CD\n"}},
      {"mode 2 drops carriage returns", BUS_EOS_STOP_DROP_CR, '\n', "AB\r\nC\rD\n", {"AB\n", "CD\n"}},
      {"mode 2 stops at a CR that is the character", BUS_EOS_STOP_DROP_CR, '\r', "AB\rCD\r", {"AB", "CD"}},
      {"mode 1 ends with the time-out when the character never comes", BUS_EOS_STOP, '\n', "XYZ", {"XYZ"}},
  };
  // The cases share one device and one pty. Each list of receives must therefore use up its whole
  // input, or the rest would turn up in the next case; mode and character are set anew because
  // they persist.
  for (const Case& c : cases) {
    ASSERT_EQ(device.Setting(SETTING_EOS_MODE, c.mode), BUS_OK) << c.what;
    ASSERT_EQ(device.Setting(SETTING_EOS_CHAR, c.eos), BUS_OK) << c.what;
    // The input goes out in one piece before the first receive, so the second receive checks that
    // the first took nothing beyond the end character.
    ASSERT_TRUE(pty.Send(c.input)) << c.what;
    for (const std::string& expected : c.receives) EXPECT_EQ(ReceiveText(device), expected) << c.what;
  }
  // Raw reading ignores the mode.
  ASSERT_EQ(device.Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  ASSERT_TRUE(pty.Send("raw\rbytes"));
  EXPECT_EQ(ReceiveText(device, 64, true), "raw\rbytes");
  // No room in the modes that read byte by byte.
  char byte;
  // With mode 1 set, a length of 0 leaves no place for even one byte and is refused as an argument
  // error, not answered with an empty result.
  int length = 0;
  EXPECT_EQ(device.Receive(&byte, &length, false), BUS_ERR_INVALID_ARGUMENT);
}

TEST_F(CSerialOnPty, AFloodOfGarbageIsCutAtTheLength) {
  ASSERT_EQ(device.Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  // The flood holds no end character, so the room of 100 bytes is what ends the receive. The other
  // 2900 bytes stay in the input until DevClear drops them.
  ASSERT_TRUE(pty.Send(std::string(3000, '\x7f')));
  EXPECT_EQ(ReceiveText(device, 100), std::string(100, '\x7f'));
  EXPECT_EQ(device.DevClear(), BUS_OK);
}

TEST_F(CSerialOnPty, SendReceiveSendsThenReadsTheAnswer) {
  ASSERT_EQ(device.Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  ASSERT_EQ(device.Setting(SETTING_EOS_CHAR, '\n'), BUS_OK);
  // The answer is scheduled before the call because SendReceive blocks until it has the answer.
  // The 20 ms delay lies well inside the 200 ms read constant that Init sets.
  pty.SendAfter(20, "+1.25E+00\n");
  char answer[64];
  int length = sizeof answer;
  ASSERT_EQ(device.SendReceive("READ?\n", 6, answer, &length), BUS_OK);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "+1.25E+00\n");
  // The command is checked last; it has been waiting in the pty since SendReceive wrote it.
  EXPECT_EQ(pty.Receive(6, 2000), "READ?\n");
}

TEST_F(CSerialOnPty, PurgeDropsWhatWaitsAndTheCountSaysSo) {
  ASSERT_TRUE(pty.Send("0123456"));
  int count = -1;
  // Bytes cross the pty with a delay, so the count is polled until all 7 are there. Purging
  // earlier could let late bytes arrive after the purge and spoil the count of 0 below.
  EXPECT_TRUE(Eventually([&] { return device.GetBytesInReceiveBuffer(&count) == BUS_OK && count == 7; })) << count;
  EXPECT_EQ(device.DevClear(), BUS_OK);
  EXPECT_EQ(device.GetBytesInReceiveBuffer(&count), BUS_OK);
  EXPECT_EQ(count, 0);
  // Shortens the wait for a receive that gets nothing: with room for 64 bytes the limit becomes 64
  // * 1 + 20 = 84 ms in place of 264 ms.
  ASSERT_EQ(device.Setting(SETTING_READ_TOTAL_CONSTANT, 20), BUS_OK);
  EXPECT_EQ(ReceiveText(device), "");
}

// Each read time-out field ends a receive: the far end sends "AB" at once and
// "CD" later (or only "late", later); which bytes the receive gets shows which
// limit ended it. The margins are wide (tens of milliseconds against hundreds).
TEST(CSerialTimeouts, EachReadFieldEndsAReceive) {
  struct Case {
    const char* what;
    plat::SerialTimeouts timeouts;  // interval, multiplier, constant, write multiplier, write constant
    std::string first;
    uint32_t laterMs;
    std::string later;
    std::string expected;  // what one receive of at most 10 bytes gets
  };
  // The total limit is multiplier * 10 requested bytes + constant: a multiplier of 2 gives 20 ms
  // and misses bytes sent after 300 ms, while 100 gives 1000 ms and catches those sent after 100
  // ms. The interval counts only once a byte has come, so an interval of 20 does not end the wait
  // for "late" at 100 ms. An interval of 0 sets no limit on gaps.
  const Case cases[] = {
      {"the interval ends it after a gap", {40, 0, 2000, 0, 0}, "AB", 300, "CD", "AB"},
      {"without interval the total constant ends it", {0, 0, 600, 0, 0}, "AB", 150, "CD", "ABCD"},
      {"the constant ends a receive with nothing", {20, 0, 40, 0, 0}, "", 400, "late", ""},
      {"a longer constant waits for the late bytes", {20, 0, 2000, 0, 0}, "", 100, "late", "late"},
      {"a small multiplier ends it before the late bytes", {20, 2, 0, 0, 0}, "", 300, "late", ""},
      {"a larger multiplier waits for them", {20, 100, 0, 0, 0}, "", 100, "late", "late"},
  };
  bustest::TempRoot root;
  for (const Case& c : cases) {
    // A new pty and device for each case, because bytes sent after a receive has ended would
    // otherwise be read by the next case.
    testkit::PtyPair pty;
    pty.LinkAsCom(kCom);
    CSerial device;
    std::string busType;
    ASSERT_EQ(device.Init(BusDeviceKey(kCom), plat::RegKey("DMM"), "DMM", busType), BUS_OK);
    const plat::SerialTimeouts& t = c.timeouts;
    // Just the three read fields are applied. The write fields in the table stay unused, and the
    // port keeps the write limits from Init.
    ASSERT_EQ(device.Setting(SETTING_READ_INTERVAL_TIMEOUT, int(t.readInterval)), BUS_OK);
    ASSERT_EQ(device.Setting(SETTING_READ_TOTAL_MULTIPLIER, int(t.readTotalMultiplier)), BUS_OK);
    ASSERT_EQ(device.Setting(SETTING_READ_TOTAL_CONSTANT, int(t.readTotalConstant)), BUS_OK);
    if (!c.first.empty()) {
      ASSERT_TRUE(pty.Send(c.first));
    }
    pty.SendAfter(c.laterMs, c.later);
    // The 10 is not only the room but also the factor for the read multiplier, so changing it
    // shifts the limits that the table relies on.
    EXPECT_EQ(ReceiveText(device, 10), c.expected) << c.what;
  }
}

TEST_F(CSerialOnPty, TheWriteConstantEndsAWriteThatCannotGo) {
  // Nobody reads the far end: the pty's buffer fills and the write stops.
  ASSERT_EQ(device.Setting(SETTING_WRITE_TOTAL_MULTIPLIER, 0), BUS_OK);
  // With the multiplier at 0 the limit is 50 ms whatever the length. The default multiplier of 1
  // would add 1 ms per byte, which for these 1048576 bytes is more than 17 minutes.
  ASSERT_EQ(device.Setting(SETTING_WRITE_TOTAL_CONSTANT, 50), BUS_OK);
  const std::string flood(1 << 20, 'x');
  EXPECT_EQ(device.Send(flood.data(), static_cast<int>(flood.size())), BUS_ERR_SERIAL_INCOMPLETE_WRITE);
  EXPECT_EQ(Warnings(events), 0u);  // a time-out is not a failure of the port
}

TEST(CSerialFake, EachTimeoutSettingReachesItsField) {
  struct Case {
    SETTING_ID_T id;
    int value;
    plat::SerialTimeouts expected;
  };
  // SETTING_TIMEOUT writes the read constant and the write constant together and leaves the
  // interval and both multipliers alone; the other ids change one field. A value of -1 is stored
  // as the largest unsigned number.
  const Case cases[] = {
      {SETTING_TIMEOUT, 3000, {20, 1, 3000, 1, 3000}},
      {SETTING_READ_INTERVAL_TIMEOUT, 7, {7, 1, 200, 1, 200}},
      {SETTING_READ_TOTAL_MULTIPLIER, 8, {20, 8, 200, 1, 200}},
      {SETTING_READ_TOTAL_CONSTANT, 9, {20, 1, 9, 1, 200}},
      {SETTING_WRITE_TOTAL_MULTIPLIER, 10, {20, 1, 200, 10, 200}},
      {SETTING_WRITE_TOTAL_CONSTANT, 11, {20, 1, 200, 1, 11}},
      {SETTING_READ_INTERVAL_TIMEOUT, -1, {plat::kMaxDword, 1, 200, 1, 200}},
  };
  for (const Case& c : cases) {
    // Every case starts from the defaults of Init, so the expected values show the one change and
    // that nothing else moved.
    FakeSerial serial;
    ASSERT_EQ(serial.Init(), BUS_OK);
    EXPECT_EQ(serial.device->Setting(c.id, c.value), BUS_OK) << c.id;
    EXPECT_EQ(serial.Timeouts(), c.expected) << c.id;
  }
}

// ---------------------------------------------------------------------------
// Line settings

TEST_F(CSerialOnPty, LineSettingsReachTheTty) {
  struct Case {
    SETTING_ID_T id;
    int value;
    std::function<bool(const testkit::PtyTermios&)> holds;
  };
  // The rows run in order on one device and build on each other. CTS flow, switched on first,
  // keeps CRTSCTS set while RTS control goes to 2 and back to 0, and the flag clears only with the
  // last row. Stop bits are coded: 0 means one and 2 means two.
  const Case cases[] = {
      {SETTING_BAUDRATE, 57600, [](const testkit::PtyTermios& t) { return t.ospeed == 57600; }},
      {SETTING_BAUDRATE, 250000, [](const testkit::PtyTermios& t) { return t.ospeed == 250000; }},
      {SETTING_STOP_BITS, 2, [](const testkit::PtyTermios& t) { return (t.cflag & CSTOPB) != 0; }},
      {SETTING_STOP_BITS, 0, [](const testkit::PtyTermios& t) { return (t.cflag & CSTOPB) == 0; }},
      {SETTING_XON_XOFF, 1, [](const testkit::PtyTermios& t) { return (t.iflag & (IXON | IXOFF)) == (IXON | IXOFF); }},
      {SETTING_XON_XOFF, 0, [](const testkit::PtyTermios& t) { return (t.iflag & (IXON | IXOFF)) == 0; }},
      {SETTING_CTS_FLOW, 1, [](const testkit::PtyTermios& t) { return (t.cflag & CRTSCTS) != 0; }},
      {SETTING_RTS_CONTROL, 2, [](const testkit::PtyTermios& t) { return (t.cflag & CRTSCTS) != 0; }},
      // RTS back to disabled: CTS output flow is still on, and with it CRTSCTS.
      {SETTING_RTS_CONTROL, 0, [](const testkit::PtyTermios& t) { return (t.cflag & CRTSCTS) != 0; }},
      {SETTING_CTS_FLOW, 0, [](const testkit::PtyTermios& t) { return (t.cflag & CRTSCTS) == 0; }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device.Setting(c.id, c.value), BUS_OK) << c.id << "=" << c.value;
    // The tty state is read afresh after each setting, so the check sees what the driver holds and
    // not what CSerial believes.
    EXPECT_TRUE(c.holds(pty.Termios())) << c.id << "=" << c.value;
  }
  EXPECT_EQ(Warnings(events), 0u);
}

TEST(CSerialFake, ParityByteSizeAndTheEndOfStringCharacterAreKeptInTheDcb) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  EXPECT_EQ(serial.device->Setting(SETTING_PARITY, 3), BUS_OK);
  EXPECT_EQ(serial.device->Setting(SETTING_BYTE_SIZE, 7), BUS_OK);
  // 0x10D & 0xFF is 0x0D, the carriage return found in evtChar below.
  EXPECT_EQ(serial.device->Setting(SETTING_EOS_CHAR, 0x10D), BUS_OK);  // the low byte
  const plat::LineSettings line = serial.Line();
  EXPECT_EQ(line.parity, plat::Parity::Mark);
  EXPECT_EQ(line.byteSize, 7);
  EXPECT_EQ(line.evtChar, '\r');
}

// What the port cannot take gives the setting's code and a warning; the port
// keeps what it had, and a later good setting still goes through.
TEST_F(CSerialOnPty, RefusedSettingsGiveTheirCodeAndLeaveThePortAsItWas) {
  struct Case {
    SETTING_ID_T id;
    int value;
    int result;
  };
  const Case cases[] = {
      {SETTING_STOP_BITS, 1, BUS_ERR_SERIAL_COMM_STATE},  // 1.5 stop bits
      {SETTING_STOP_BITS, 3, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_PARITY, 5, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_PARITY, -1, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_BYTE_SIZE, 4, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_BYTE_SIZE, 264, BUS_ERR_SERIAL_COMM_STATE},  // not 8 by truncation
      {SETTING_BAUDRATE, 0, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_BAUDRATE, -9600, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_DSR_FLOW, 1, BUS_ERR_SERIAL_COMM_STATE},
      {SETTING_RTS_CONTROL, 3, BUS_ERR_SERIAL_COMM_STATE},  // RTS toggle
      {SETTING_ESCAPE_FUNCTION, 7, BUS_ERR_SERIAL_ESCAPE},  // reset device
      {SETTING_ESCAPE_FUNCTION, 99, BUS_ERR_SERIAL_ESCAPE},
  };
  for (const Case& c : cases) {
    // Forgets the warnings of earlier rows, so the count of one belongs to this refusal.
    events.Clear();
    EXPECT_EQ(device.Setting(c.id, c.value), c.result) << c.id << "=" << c.value;
    EXPECT_EQ(Warnings(events, "CSerial::Setting"), 1u) << c.id << "=" << c.value;
    // Setting the baud rate applies all line settings again. If the refused value had stayed in
    // them, this call would be refused too or would carry the value to the tty.
    EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 19200), BUS_OK) << "after " << c.id << "=" << c.value;
    EXPECT_EQ(pty.Termios().ospeed, 19200u);
    EXPECT_EQ(pty.Termios().cflag & CSTOPB, 0u);
    // Goes back to 9600 so that 19200 in the next row is a real change and not left over from this
    // one.
    ASSERT_EQ(device.Setting(SETTING_BAUDRATE, 9600), BUS_OK);
  }
}

TEST_F(CSerialOnPty, IdsThatAreNotSerialSettingsAreInvalidArguments) {
  ASSERT_EQ(device.Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  // The poll time-out is a named setting that a serial device does not take, and 3 is no
  // end-of-string mode. These come back as argument errors and log no warning, unlike values the
  // port refuses.
  for (auto [id, value] : {std::pair{SETTING_SERIAL_POLL_TIMEOUT, 100}, std::pair{SETTING_EOS_MODE, 3},
                           std::pair{static_cast<SETTING_ID_T>(18), 0}, std::pair{static_cast<SETTING_ID_T>(-1), 0}})
    EXPECT_EQ(device.Setting(id, value), BUS_ERR_INVALID_ARGUMENT) << id;
  // The mode stayed 1: the receive stops after the character.
  ASSERT_EQ(device.Setting(SETTING_EOS_CHAR, '\n'), BUS_OK);
  // In mode 0 one receive would return both lines, so getting just "one\n" proves that the
  // rejected mode 3 did not replace mode 1.
  ASSERT_TRUE(pty.Send("one\ntwo\n"));
  EXPECT_EQ(ReceiveText(device), "one\n");
  EXPECT_EQ(Warnings(events), 0u);
}

// ---------------------------------------------------------------------------
// Modem lines, escapes and injected failures (the fake port)

TEST(CSerialFake, ReadStatusByteGivesTheModemLines) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  // The modem bits must come through unchanged as the status value. The first round, with no line
  // on, also shows that a plain 0 is written over the -1.
  for (uint32_t lines : {0u, plat::kModemCtsOn | plat::kModemRlsdOn, plat::kModemDsrOn | plat::kModemRingOn}) {
    serial.fake->SetModemInputs(lines);
    int status = -1;
    EXPECT_EQ(serial.device->ReadStatusByte(&status), BUS_OK);
    EXPECT_EQ(status, static_cast<int>(lines));
  }
}

// After an escape function the DCB follows the line, so that a later apply of
// the DCB keeps it where the function put it.
TEST(CSerialFake, EscapeFunctionsDriveTheLinesAndTheDcbFollows) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  CSerial& device = *serial.device;
  testkit::FakeSerialPort& fake = *serial.fake;

  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 5), BUS_OK);  // set DTR
  EXPECT_TRUE(fake.Dtr());
  // The baud rate itself does not matter here. Had the settings still held DTR as disabled,
  // applying them would drop the line that the escape just raised.
  EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 19200), BUS_OK);  // applies the DCB again
  EXPECT_TRUE(fake.Dtr());
  EXPECT_EQ(serial.Line().dtrControl, plat::DtrControl::Enable);

  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 3), BUS_OK);  // set RTS
  EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 9600), BUS_OK);
  EXPECT_TRUE(fake.Rts());
  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 6), BUS_OK);  // clear DTR
  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 4), BUS_OK);  // clear RTS
  // One apply after both clears shows that neither line is raised again by old settings.
  EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 19200), BUS_OK);
  EXPECT_FALSE(fake.Dtr());
  EXPECT_FALSE(fake.Rts());

  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 8), BUS_OK);  // break
  EXPECT_TRUE(fake.Break());
  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 9), BUS_OK);
  EXPECT_FALSE(fake.Break());

  // A refused escape leaves the DCB alone.
  EXPECT_EQ(device.Setting(SETTING_CTS_FLOW, 1), BUS_OK);
  EXPECT_EQ(device.Setting(SETTING_RTS_CONTROL, 2), BUS_OK);        // RTS handshake
  EXPECT_EQ(device.Setting(SETTING_ESCAPE_FUNCTION, 4), BUS_ERR_SERIAL_ESCAPE);
  // With handshake on, clearing RTS by hand is refused. This apply would bring out a change that
  // the refused call had left in the settings, so the handshake found below shows there was none.
  EXPECT_EQ(device.Setting(SETTING_BAUDRATE, 9600), BUS_OK);
  EXPECT_EQ(serial.Line().rtsControl, plat::RtsControl::Handshake);
}

TEST(CSerialFake, FailingPortCallsGiveTheirCodesAndWarnings) {
  struct Case {
    const char* what;
    Op op;
    std::function<int(CSerial&)> call;
    int result;
    // False for the modem status and the queue counts: those two queries return the failure but
    // write nothing to the event log.
    bool warns;
  };
  // The read cases capture this buffer by reference, so it has to be declared before the table and
  // outlive the calls.
  char buffer[16];
  const Case cases[] = {
      {"write", Op::Write, [](CSerial& d) { return d.Send("abc", 3); }, BUS_ERR_SERIAL_INCOMPLETE_WRITE, true},
      {"read", Op::Read,
       [&](CSerial& d) {
         int length = sizeof buffer;
         return d.Receive(buffer, &length, false);
       },
       BUS_ERR_GENERAL, true},
      {"read by byte", Op::Read,
       [&](CSerial& d) {
         // Mode 1 sends the receive down the path that reads byte by byte. The injected failure
         // waits for a Read, so this setting does not use it up.
         d.Setting(SETTING_EOS_MODE, BUS_EOS_STOP);
         int length = sizeof buffer;
         return d.Receive(buffer, &length, false);
       },
       BUS_ERR_GENERAL, true},
      {"modem status", Op::GetModemStatus,
       [](CSerial& d) {
         int status = -1;
         return d.ReadStatusByte(&status);
       },
       BUS_ERR_GENERAL, false},
      {"queue counts", Op::GetQueueCounts,
       [](CSerial& d) {
         int count = -1;
         return d.GetBytesInReceiveBuffer(&count);
       },
       BUS_ERR_GENERAL, false},
      {"purge", Op::Purge, [](CSerial& d) { return d.DevClear(); }, BUS_ERR_SERIAL_PURGE, true},
      {"escape", Op::Escape, [](CSerial& d) { return d.Setting(SETTING_ESCAPE_FUNCTION, 5); }, BUS_ERR_SERIAL_ESCAPE,
       true},
      {"line", Op::SetLine, [](CSerial& d) { return d.Setting(SETTING_PARITY, 2); }, BUS_ERR_SERIAL_COMM_STATE, true},
      {"time-outs", Op::SetTimeouts, [](CSerial& d) { return d.Setting(SETTING_TIMEOUT, 50); },
       BUS_ERR_SERIAL_TIMEOUTS, true},
  };
  for (const Case& c : cases) {
    testkit::EventCapture events;
    FakeSerial serial;
    ASSERT_EQ(serial.Init(), BUS_OK);
    // Injected after Init, because Init itself calls SetLine, SetTimeouts and Purge and would run
    // into the failure first.
    serial.fake->InjectFailure(c.op, EIO);
    EXPECT_EQ(c.call(*serial.device), c.result) << c.what;
    EXPECT_EQ(Warnings(events, "injected failure"), c.warns ? 1u : 0u) << c.what;
  }
}

TEST(CSerialFake, ARejectedSettingDoesNotStayInTheDcb) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  // The failure hits a single SetLine: the parity setting uses it up and the baud rate after it
  // succeeds.
  serial.fake->InjectFailure(Op::SetLine, EIO);
  EXPECT_EQ(serial.device->Setting(SETTING_PARITY, 2), BUS_ERR_SERIAL_COMM_STATE);
  // This applies all line settings, so a parity left behind by the rejected call would reach the
  // port now and show up in the check below.
  EXPECT_EQ(serial.device->Setting(SETTING_BAUDRATE, 4800), BUS_OK);
  EXPECT_EQ(serial.Line().parity, plat::Parity::None);
  EXPECT_EQ(serial.Line().baudRate, 4800u);
}

TEST(CSerialFake, RestoreSettingsPutsBackTheBaudRateAndTheTimeoutsOnly) {
  FakeSerial serial;
  ASSERT_EQ(serial.Init(), BUS_OK);
  CSerial& device = *serial.device;
  ASSERT_EQ(device.Setting(SETTING_BAUDRATE, 115200), BUS_OK);
  ASSERT_EQ(device.Setting(SETTING_READ_TOTAL_CONSTANT, 500), BUS_OK);
  // Takes the snapshot with 115200 baud and a read constant of 500. The changes below come after
  // it, so they are what RestoreSettings has to undo or leave alone.
  device.SaveSettings();
  ASSERT_EQ(device.Setting(SETTING_BAUDRATE, 4800), BUS_OK);
  // Sets both constants to 50, so the restore has to bring back two different values, 500 for
  // reading and 200 for writing. The parity set next is outside the snapshot and stays Even.
  ASSERT_EQ(device.Setting(SETTING_TIMEOUT, 50), BUS_OK);
  ASSERT_EQ(device.Setting(SETTING_PARITY, 2), BUS_OK);
  device.RestoreSettings();
  EXPECT_EQ(serial.Line().baudRate, 115200u);
  EXPECT_EQ(serial.Line().parity, plat::Parity::Even);
  EXPECT_EQ(serial.Timeouts(), (plat::SerialTimeouts{20, 1, 500, 1, 200}));
}

// ---------------------------------------------------------------------------
// A port that goes away under CSerial

TEST_F(CSerialOnPty, AVanishedPortIsAFailureNotAnEmptyAnswer) {
  // With the master closed, the device's side of the pty is hung up. A read that treated this as
  // end of data would report success with no bytes, which a caller could not tell from a time-out.
  pty.CloseMaster();
  char buffer[16];
  int length = sizeof buffer;
  EXPECT_EQ(device.Receive(buffer, &length, false), BUS_ERR_GENERAL);
  EXPECT_EQ(device.Send("x", 1), BUS_ERR_SERIAL_INCOMPLETE_WRITE);
  // One warning comes from the receive and one from the send.
  EXPECT_EQ(Warnings(events, "gone away"), 2u);
}

// ---------------------------------------------------------------------------
// Both classes through CBusBroker

// The instrument "DMM" on a CSerial at COM7 and "PHONE" on a CPnpSerial at
// COM8; with `trace` the trace window shows and traces.
bool WriteSerialPairTree(bool trace) {
  // Instruments refer to a bus device by its key name, and the COM number comes from BoardId, so 7
  // and 8 must match the links the tests make. One device names its class under "Type" and the
  // other under "Class"; both spellings have to lead to the right class.
  return bustest::WriteTree([trace](plat::RegKey& tree) {
    if (trace) {
      bustest::Dword(tree, "Show", 1);
      bustest::Dword(tree, "Trace", 1);
    }
    plat::RegKey& ser = tree.Create("BusDevice").Create("SER");
    bustest::Sz(ser, "Type", "CSerial");
    bustest::Dword(ser, "BoardId", 7);
    plat::RegKey& usb = tree.Create("BusDevice").Create("USB");
    bustest::Sz(usb, "Class", "CPnpSerial");
    bustest::Dword(usb, "BoardId", 8);
    bustest::Sz(bustest::Instrument(tree, "DMM"), "BusDevice", "SER");
    bustest::Sz(bustest::Instrument(tree, "PHONE"), "BusDevice", "USB");
  });
}

// On Linux RTS handshake and CTS output flow are one switch: RTS handshake
// switches CTS flow on with it (the trace says so), in either order, on both
// classes.
TEST(SerialThroughBroker, RtsHandshakeSwitchesCtsFlowOnInEitherOrder) {
  bustest::TempRoot root;
  bustest::CaptureWindowGuard capture;
  // The ptys are linked, and the tree written, before the brokers initialize, since that is when
  // the ports are opened through the links.
  testkit::PtyPair fixed, pnp;
  fixed.LinkAsCom(7);
  pnp.LinkAsCom(8);
  ASSERT_TRUE(WriteSerialPairTree(true));
  ASSERT_TRUE(BusReattachForTests());
  {
    // The brokers live in this inner block, so they are gone before the trace is read and before
    // the ptys outside it close.
    CBusBroker dmm(nullptr), phone(nullptr);
    char type[BUS_ID_ROOM], busType[BUS_ID_ROOM];
    ASSERT_EQ(dmm.Initialize("DMM", type, busType), BUS_OK);
    ASSERT_EQ(phone.Initialize("PHONE", type, busType), BUS_OK);
    for (auto [broker, far] : {std::pair{&dmm, &fixed}, std::pair{&phone, &pnp}}) {
      SCOPED_TRACE(broker == &dmm ? "CSerial" : "CPnpSerial");
      // RTS handshake first.
      EXPECT_EQ(broker->Setting(SETTING_RTS_CONTROL, 2), BUS_OK);
      EXPECT_NE(far->Termios().cflag & CRTSCTS, 0u);
      EXPECT_EQ(broker->Setting(SETTING_CTS_FLOW, 1), BUS_OK);
      EXPECT_NE(far->Termios().cflag & CRTSCTS, 0u);
      // Both off, then CTS flow first.
      ASSERT_EQ(broker->Setting(SETTING_RTS_CONTROL, 0), BUS_OK);
      // Switching RTS handshake off does not take CTS flow with it, so CTS flow needs its own call
      // before CRTSCTS clears.
      ASSERT_EQ(broker->Setting(SETTING_CTS_FLOW, 0), BUS_OK);
      EXPECT_EQ(far->Termios().cflag & CRTSCTS, 0u);
      EXPECT_EQ(broker->Setting(SETTING_CTS_FLOW, 1), BUS_OK);
      EXPECT_EQ(broker->Setting(SETTING_RTS_CONTROL, 2), BUS_OK);
      EXPECT_NE(far->Termios().cflag & CRTSCTS, 0u);
    }
  }
  std::vector<std::string> coupled;
  for (const bustest::TraceLine& line : bustest::CaptureWindow::Lines()) {
    if (line.text == "RTS handshake switches CTS output flow on") coupled.push_back(line.instrument);
  }
  // Handshake is set twice per instrument but traced once. The first time it has to switch CTS
  // flow on; the second time CTS flow is already on and there is nothing to report.
  EXPECT_EQ(coupled, (std::vector<std::string>{"DMM", "PHONE"}));
}

TEST(SerialThroughBroker, TheFactoryMakesBothClassesAndTheFrameReachesThem) {
  bustest::TempRoot root;
  testkit::PtyPair fixed, pnp;
  fixed.LinkAsCom(7);
  pnp.LinkAsCom(8);
  ASSERT_TRUE(WriteSerialPairTree(false));
  ASSERT_TRUE(BusReattachForTests());
  {
    CBusBroker dmm(nullptr), phone(nullptr);
    char type[BUS_ID_ROOM], busType[BUS_ID_ROOM];
    ASSERT_EQ(dmm.Initialize("DMM", type, busType), BUS_OK);
    // Checked before the second Initialize, which writes to the same buffer.
    EXPECT_STREQ(busType, "Serial");
    ASSERT_EQ(phone.Initialize("PHONE", type, busType), BUS_OK);
    EXPECT_STREQ(busType, "PnpSerial");

    for (auto [broker, far] : {std::pair{&dmm, &fixed}, std::pair{&phone, &pnp}}) {
      ASSERT_EQ(broker->Setting(SETTING_EOS_MODE, BUS_EOS_STOP_DROP_CR), BUS_OK);
      // Scheduled ahead of SendReceive, which blocks until the answer is in.
      far->SendAfter(10, "+0.5\r\n");
      char answer[32];
      int length = sizeof answer;
      ASSERT_EQ(broker->SendReceive("MEAS?\r", answer, &length), BUS_OK);
      // "+0.5\r\n" is 6 bytes and loses its carriage return in mode 2, which leaves 5. The string
      // comparison also needs the answer to be null-terminated, while the length does not count
      // the terminator.
      EXPECT_STREQ(answer, "+0.5\n");
      EXPECT_EQ(length, 5);
      // The broker gets the command without a length, so this checks that all 6 characters go out.
      EXPECT_EQ(far->Receive(6, 2000), "MEAS?\r");

      ASSERT_TRUE(far->Send("waiting"));
      int waiting = -1;
      // A null buffer asks for the number of waiting bytes and takes none of them. The length goes
      // in as well as out, so it is reset to 0 before each try, and the polling allows for the
      // delay of the pty.
      EXPECT_TRUE(Eventually([&] {
        waiting = 0;
        return broker->Receive(nullptr, &waiting) == BUS_OK && waiting == 7;
      })) << waiting;
    }
  }
}

}  // namespace
