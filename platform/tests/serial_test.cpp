// Serial ports over pseudo-terminal pairs: COM mapping, exclusive open, line
// settings read back from the tty, the Win32 time-outs, purge, queue counts,
// escape functions, a port that vanishes, and the fake port with modem lines.
#include "benchplat/serial.h"

#include <gtest/gtest.h>
#include <termios.h>  // flag constants for the termios the pty reports
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/paths.h"
#include "testkit/pty.h"

namespace fs = std::filesystem;
using plat::kMaxDword;

namespace {

// Octal. Once c_cflag is masked with CBAUD, this value is left when the speed is held as a plain
// number rather than as one of the fixed B codes.
constexpr unsigned kBother = 0010000;  // termios2 "other" baud rate code

// Fixture with a station root of its own, one pty pair and one port that is still closed. The
// tests open the port themselves, because several must first link the pty, close it or change its
// mode. pty_ plays the far end of the cable, port_ is the code under test.
class SerialTest : public ::testing::Test {
 protected:
  // The station root outlives a single test, so the old one is kept here and put back in TearDown.
  void SetUp() override {
    previousRoot_ = plat::StationRoot();
    // The process id keeps test processes that run side by side out of each other's folder. Within
    // one process the name is the same for each test, so leftovers are removed before the folder
    // is made anew.
    root_ = fs::temp_directory_path() / ("serial_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    plat::SetStationRoot(root_);
  }
  void TearDown() override {
    port_.Close();
    plat::SetStationRoot(previousRoot_);
    // With an error_code the removal reports instead of throwing, so a folder that cannot be
    // deleted does not fail a test that passed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A fatal assertion leaves just this helper: the test is marked as failed, but its body runs on.
  void OpenPort() { ASSERT_TRUE(port_.Open(pty_.SlavePath()).ok()); }

  // Replaces all the time-outs at once. A field that the caller leaves out goes back to its
  // default and does not keep the value of an earlier call.
  void SetTimeouts(const plat::SerialTimeouts& t) { ASSERT_TRUE(port_.SetTimeouts(t).ok()); }

  // Reads up to `size` bytes with the port's time-outs.
  std::string Read(size_t size, plat::SerialStatus* status = nullptr) {
    // The string is sized first to serve as the buffer and cut to the received length afterwards,
    // so a time-out shows as a short or empty string.
    std::string buffer(size, '\0');
    size_t done = 0;
    plat::SerialStatus st = port_.Read(buffer.data(), size, done);
    EXPECT_LE(done, size);
    buffer.resize(done);
    // A caller that passes `status` judges the outcome itself. Without it a failure fails the test
    // here, while a time-out passes, because the port reports a time-out as success.
    if (status)
      *status = st;
    else
      EXPECT_TRUE(st.ok()) << st.text;
    return buffer;
  }

  // Waits (bounded) until the port's input queue holds `count` bytes.
  bool WaitInQueue(uint32_t count) {
    // 200 rounds of 5 ms give the bytes about a second to arrive.
    for (int i = 0; i < 200; ++i) {
      plat::QueueCounts q;
      // Stops at the first count that reaches the target, but reports success for an exact match
      // alone: waiting for 3 with 4 bytes queued returns false. A failed query simply uses up a
      // round.
      if (port_.GetQueueCounts(q).ok() && q.inQueue >= count) return q.inQueue == count;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Writes without a limit into the pty until it takes no more.
  size_t FillOutput() {
    // Nobody reads the far end here, so this limit of 20 ms is what ends the write. It stays set
    // on the port afterwards, and callers that need other limits must set them again.
    SetTimeouts({.writeTotalConstant = 20});
    std::string big(1 << 20, 'x');
    size_t done = 0;
    EXPECT_TRUE(port_.Write(big.data(), big.size(), done).ok());
    // A full count would mean that the pty had room for the whole 1 MiB, and then the tests that
    // need a blocked write would have nothing to block on.
    EXPECT_LT(done, big.size());
    return done;
  }

  fs::path previousRoot_;
  fs::path root_;
  // Declared before port_, so it is destroyed after it: the pty is still there when the port
  // object goes.
  testkit::PtyPair pty_;
  plat::SerialPort port_;
};

// A far-end reader that empties the master after `startAfterMs`, so blocked
// writes go on.
class Drainer {
 public:
  // The thread keeps a reference to the pty, which must therefore outlive the Drainer. It first
  // sleeps for the delay, then reads and throws away what it gets until the destructor stops it.
  Drainer(testkit::PtyPair& pty, int startAfterMs)
      : thread_([this, &pty, startAfterMs] {
          {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait returns the value of stop_. True means the destructor came before the delay
            // was over and nothing was drained; false means the delay has passed and draining
            // starts. The predicate also filters out spurious wake-ups.
            if (cv_.wait_for(lock, std::chrono::milliseconds(startAfterMs), [&] { return stop_; })) return;
          }
          for (;;) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              if (stop_) return;
            }
            // Runs without the mutex and with a short limit, so the loop soon comes back to look
            // at stop_ even when the far end is silent.
            pty.Receive(1 << 16, 20);
          }
        }) {}
  ~Drainer() {
    {
      // The flag changes under the mutex, so the thread cannot miss it between testing stop_ and
      // falling asleep. The join has to come last, since the thread uses the mutex and the
      // condition variable until it ends.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

// ---------------------------------------------------------------------------
// COM numbers and opening

TEST(SerialNames, ComNamesParseAsWindowsDoes) {
  struct Case {
    const char* name;
    std::optional<int> com;
  } cases[] = {
      {"COM1", 1},     {"com3", 3},    {"Com12", 12},   {"\\\\.\\COM7", 7}, {"\\\\.\\com255", 255},
      {"COM0", {}},    {"COM256", {}}, {"COM03", {}},   {"COM", {}},        {"COM1:", {}},
      {"COM-1", {}},   {"LPT1", {}},   {"xCOM1", {}},   {"COM 1", {}},      {"", {}},
      {"\\\\.\\", {}}, {"COM1000", {}}, {"C0M1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ParseComName(c.name), c.com) << c.name;
}

TEST_F(SerialTest, ComNumberMapsToLinkElseTtyS) {
  EXPECT_EQ(plat::ComLinkFolder(), root_ / "dosdevices");
  // COM numbers start at 1 and ttyS numbers at 0, so without a link COM1 is ttyS0 and COM200 is
  // ttyS199.
  EXPECT_EQ(plat::ComDevicePath(1), fs::path("/dev/ttyS0"));
  EXPECT_EQ(plat::ComDevicePath(200), fs::path("/dev/ttyS199"));
  // Outside 1 to 255 there is no path at all, not even a ttyS name worked out from the number.
  EXPECT_FALSE(plat::ComDevicePath(0));
  EXPECT_FALSE(plat::ComDevicePath(256));

  pty_.LinkAsCom(200);
  // A link goes before the ttyS name. The result is the path of the link itself, not its target,
  // so it stays the same when the link is pointed at another device.
  EXPECT_EQ(plat::ComDevicePath(200), root_ / "dosdevices" / "com200");
  EXPECT_EQ(fs::read_symlink(root_ / "dosdevices" / "com200"), pty_.SlavePath());

  // A dangling link still names the port: it is absent, not /dev/ttyS199.
  pty_.CloseMaster();
  EXPECT_EQ(plat::ComDevicePath(200), root_ / "dosdevices" / "com200");
  // Just the removal of the link brings the ttyS name back; the loss of the device behind it did
  // not.
  pty_.RemoveLink();
  EXPECT_EQ(plat::ComDevicePath(200), fs::path("/dev/ttyS199"));
}

TEST_F(SerialTest, OpensComNumberThroughItsLink) {
  pty_.LinkAsCom(200);
  ASSERT_TRUE(port_.Open(200).ok());
  EXPECT_TRUE(port_.IsOpen());
  // The name is built from the number and does not follow the lower-case file name of the link.
  EXPECT_EQ(port_.Name(), "COM200");
  EXPECT_GE(port_.NativeHandle(), 0);
  ASSERT_TRUE(pty_.Send("ping"));
  // The 2000 ms are a ceiling for a slow machine; the read ends as soon as the fourth byte is
  // there.
  SetTimeouts({.readTotalConstant = 2000});
  EXPECT_EQ(Read(4), "ping");
}

TEST_F(SerialTest, OpenFailuresCarryTheirCodes) {
  const fs::path file = root_ / "plain.txt";
  std::ofstream(file) << "not a tty";
  pty_.LinkAsCom(201);
  fs::create_directories(root_ / "dosdevices");
  fs::create_symlink(root_ / "nowhere", root_ / "dosdevices" / "com202");

  struct Case {
    const char* what;
    std::function<plat::SerialStatus(plat::SerialPort&)> open;
    // EINVAL stands for a number outside the COM range, ENOENT for a path that leads nowhere, and
    // ENOTTY for something that exists but is no terminal.
    int code;
  } cases[] = {
      {"COM0", [](plat::SerialPort& p) { return p.Open(0); }, EINVAL},
      {"COM256", [](plat::SerialPort& p) { return p.Open(256); }, EINVAL},
      {"no such device", [&](plat::SerialPort& p) { return p.Open(root_ / "missing"); }, ENOENT},
      {"dangling COM link", [](plat::SerialPort& p) { return p.Open(202); }, ENOENT},
      {"no link, no /dev/ttyS", [](plat::SerialPort& p) { return p.Open(250); }, ENOENT},
      {"character device, not a tty", [](plat::SerialPort& p) { return p.Open(fs::path("/dev/null")); }, ENOTTY},
      {"regular file", [&](plat::SerialPort& p) { return p.Open(file); }, ENOTTY},
  };
  for (const auto& c : cases) {
    // A fresh object for each row, so what one failed open leaves behind cannot influence the
    // next.
    plat::SerialPort port;
    const plat::SerialStatus st = c.open(port);
    EXPECT_EQ(st.code, c.code) << c.what << ": " << st.text;
    EXPECT_FALSE(st.text.empty()) << c.what;
    EXPECT_FALSE(port.IsOpen()) << c.what;
    // A failed open must not keep a descriptor. The ENOTTY rows matter most here, because their
    // files exist and can be opened before they turn out to be no terminals.
    EXPECT_EQ(port.NativeHandle(), -1) << c.what;
  }
}

TEST_F(SerialTest, OpenIsExclusiveUntilClosed) {
  OpenPort();
  plat::SerialPort second;
  // The hold works between two objects of the same process, not just between processes.
  plat::SerialStatus st = second.Open(pty_.SlavePath());
  EXPECT_EQ(st.code, EBUSY) << st.text;
  // Even for the device it already has, Open refuses instead of replacing the handle, so a caller
  // must close first.
  st = port_.Open(pty_.SlavePath());
  EXPECT_EQ(st.code, EBUSY) << "an open object opens nothing else: " << st.text;

  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
  st = second.Open(pty_.SlavePath());
  EXPECT_TRUE(st.ok()) << st.text;
  // `second` now has the exclusive hold and must give it up before port_ can open the device
  // again.
  second.Close();
  EXPECT_TRUE(port_.Open(pty_.SlavePath()).ok()) << "closing gives up the exclusive hold";
}

TEST_F(SerialTest, CallsOnAClosedPortFailWithEbadf) {
  char byte = 0;
  // Starts at a value no call would report, so the 0 checked at the end must have been written by
  // a call that failed.
  size_t done = 7;
  plat::LineSettings line;
  plat::SerialTimeouts timeouts;
  plat::QueueCounts counts;
  uint32_t status = 0;
  const std::vector<std::pair<const char*, std::function<plat::SerialStatus()>>> calls = {
      {"Read", [&] { return port_.Read(&byte, 1, done); }},
      {"Write", [&] { return port_.Write(&byte, 1, done); }},
      {"GetLine", [&] { return port_.GetLine(line); }},
      {"SetLine", [&] { return port_.SetLine(line); }},
      {"GetTimeouts", [&] { return port_.GetTimeouts(timeouts); }},
      {"SetTimeouts", [&] { return port_.SetTimeouts(timeouts); }},
      {"Purge", [&] { return port_.Purge(plat::kPurgeRxClear); }},
      {"GetQueueCounts", [&] { return port_.GetQueueCounts(counts); }},
      {"Escape", [&] { return port_.Escape(plat::EscapeFunction::SetBreak); }},
      {"GetModemStatus", [&] { return port_.GetModemStatus(status); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call().code, EBADF) << name;
  EXPECT_EQ(done, 0u);
  port_.Close();  // closing a closed port does nothing
}

// ---------------------------------------------------------------------------
// Data

TEST_F(SerialTest, BytesPassUnchangedBothWays) {
  // Left behind in cooked mode by someone else: the open makes it raw.
  termios cooked;
  ASSERT_EQ(tcgetattr(pty_.MasterFd(), &cooked), 0);  // acts on the slave
  // Each group would spoil the test data in its own way: ICANON holds input back until a line end,
  // ECHO sends it back, ISIG turns 0x03 into a signal, ICRNL makes LF out of CR, IXON swallows
  // 0x11 and 0x13, and ONLCR puts a CR before each LF.
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(pty_.MasterFd(), TCSANOW, &cooked), 0);
  // Makes sure the cooked mode really took hold. On a pty that was raw from the start the test
  // would prove nothing about Open.
  ASSERT_TRUE(pty_.Termios().lflag & ICANON);

  // Must come before the Send: the tty processes input as it arrives, so bytes sent in cooked mode
  // would be changed before the port turned it raw.
  OpenPort();
  SetTimeouts({.readTotalConstant = 2000, .writeTotalConstant = 2000});
  std::string all;
  // The counter is an int because an 8-bit one would wrap at 255 and the loop would not end.
  for (int i = 0; i < 256; ++i) all += char(i);  // CR, LF, ^C, ^Z, XON, XOFF, DEL, 0xFF...
  ASSERT_TRUE(pty_.Send(all));
  EXPECT_EQ(Read(all.size()), all);

  size_t done = 0;
  ASSERT_TRUE(port_.Write(all.data(), all.size(), done).ok());
  EXPECT_EQ(done, all.size());
  EXPECT_EQ(pty_.Receive(all.size(), 2000), all) << "no line-end translation on output";

  const testkit::PtyTermios t = pty_.Termios();
  EXPECT_FALSE(t.lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.oflag & OPOST);
  EXPECT_FALSE(t.iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
  // CLOCAL makes the tty ignore the carrier line, so a cable without one does not block or hang up
  // the port. CREAD turns the receiver on.
  EXPECT_TRUE(t.cflag & CLOCAL);
  EXPECT_TRUE(t.cflag & CREAD);
}

TEST_F(SerialTest, ZeroLengthCallsReturnAtOnce) {
  OpenPort();
  // A fresh port has no time-outs, so a call that waited for something here would hang. The 5
  // shows that the count is written even when there is nothing to do.
  size_t done = 5;
  char byte = 0;
  EXPECT_TRUE(port_.Read(&byte, 0, done).ok());
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(port_.Write(&byte, 0, done).ok());
  EXPECT_EQ(done, 0u);
}

// ---------------------------------------------------------------------------
// Line settings

TEST_F(SerialTest, LineSettingsReachTheTty) {
  OpenPort();
  struct Case {
    const char* what;
    // Applied to default settings, so a row names just what differs. Rows that leave the rate
    // alone expect 9600.
    std::function<void(plat::LineSettings&)> change;
    uint32_t speed;
    // Bits that must all be set and bits that must all be clear; a bit in neither mask is not
    // checked. Parity shows in two of them: odd is PARODD alone, mark is PARODD with CMSPAR, space
    // is CMSPAR alone, and even is neither.
    unsigned setBits, clearBits;     // c_cflag
    unsigned setInput, clearInput;   // c_iflag
  } cases[] = {
      {"115200 8N1", [](auto& l) { l.baudRate = 115200; }, 115200, 0, PARODD | CMSPAR | CSTOPB | CRTSCTS, 0,
       IXON | IXOFF | INPCK},
      {"250000 odd, two stop bits",
       [](auto& l) {
         l.baudRate = 250000;
         l.parity = plat::Parity::Odd;
         l.stopBits = plat::StopBits::Two;
       },
       250000, PARODD | CSTOPB, CMSPAR, 0, 0},
      {"7 bits mark", [](auto& l) { l.byteSize = 7; l.parity = plat::Parity::Mark; }, 9600, PARODD | CMSPAR, CSTOPB,
       0, 0},
      {"5 bits space", [](auto& l) { l.byteSize = 5; l.parity = plat::Parity::Space; }, 9600, CMSPAR, PARODD, 0, 0},
      {"6 bits even, parity check",
       [](auto& l) {
         // Even parity by itself does not switch on input checking; INPCK comes from parityCheck.
         l.byteSize = 6;
         l.parity = plat::Parity::Even;
         l.parityCheck = true;
       },
       9600, 0, PARODD | CMSPAR, INPCK, 0},
      {"CTS flow with RTS handshake",
       [](auto& l) {
         // The tty has one flag, CRTSCTS, for both directions. This row and the next therefore
         // give the same bit, although they ask for different RTS control.
         l.baudRate = 57600;
         l.outxCtsFlow = true;
         l.rtsControl = plat::RtsControl::Handshake;
       },
       57600, CRTSCTS, 0, 0, 0},
      {"CTS output flow alone", [](auto& l) { l.outxCtsFlow = true; }, 9600, CRTSCTS, 0, 0, 0},
      {"XON/XOFF both ways, own characters",
       [](auto& l) {
         l.baudRate = 1200;
         // These two characters differ from the defaults, so the VSTART and VSTOP checks below
         // show that they really reach the tty.
         l.outX = l.inX = true;
         l.xonChar = 0x05;
         l.xoffChar = 0x06;
       },
       1200, 0, CRTSCTS, IXON | IXOFF, 0},
      {"XON/XOFF output only", [](auto& l) { l.outX = true; }, 9600, 0, 0, IXON, IXOFF},
      {"odd rate 31250", [](auto& l) { l.baudRate = 31250; }, 31250, 0, 0, 0, 0},
  };
  // All rows run on the same open port, so each also shows that flags of the row before are
  // cleared: "7 bits mark" must drop the CSTOPB that the two stop bits set.
  for (const auto& c : cases) {
    plat::LineSettings line;
    c.change(line);
    const plat::SerialStatus st = port_.SetLine(line);
    ASSERT_TRUE(st.ok()) << c.what << ": " << st.text;
    const testkit::PtyTermios t = pty_.Termios();
    EXPECT_EQ(t.ospeed, c.speed) << c.what;
    EXPECT_EQ(t.ispeed, c.speed) << c.what;
    // 250000 and 31250 have no fixed B code, so they must be stored as "other" with the number in
    // the speed fields. The remaining rates must use their own code.
    const bool standard = c.speed != 250000 && c.speed != 31250;
    EXPECT_EQ((t.cflag & CBAUD) == kBother, !standard) << c.what;
    EXPECT_EQ(t.cflag & c.setBits, c.setBits) << c.what;
    EXPECT_EQ(t.cflag & c.clearBits, 0u) << c.what;
    EXPECT_EQ(t.iflag & c.setInput, c.setInput) << c.what;
    EXPECT_EQ(t.iflag & c.clearInput, 0u) << c.what;
    EXPECT_EQ(t.cc[VSTART], line.xonChar) << c.what;
    EXPECT_EQ(t.cc[VSTOP], line.xoffChar) << c.what;
    EXPECT_FALSE(t.lflag & ICANON) << c.what << ": still raw";
    plat::LineSettings back;
    ASSERT_TRUE(port_.GetLine(back).ok());
    // Compares every field, including those the tty flags cannot tell apart, such as CTS flow with
    // and without the RTS handshake. The port therefore has to remember what was set.
    EXPECT_EQ(back, line) << c.what;
  }
}

TEST_F(SerialTest, WhatLinuxCannotDoIsRefusedAndChangesNothing) {
  OpenPort();
  plat::LineSettings good;
  // Differs from the default rate, so a refused call that put the port back to its defaults would
  // be noticed.
  good.baudRate = 19200;
  ASSERT_TRUE(port_.SetLine(good).ok());
  const testkit::PtyTermios before = pty_.Termios();

  struct Case {
    const char* what;
    std::function<void(plat::LineSettings&)> change;
    // ENOTSUP marks a setting that Win32 knows but this port cannot provide, EINVAL a value that
    // has no meaning at all. So 4 data bits give ENOTSUP, while 3 and 9 give EINVAL.
    int code;
    // A part of the message that tells which setting was refused.
    const char* text;
  } cases[] = {
      {"1.5 stop bits", [](auto& l) { l.stopBits = plat::StopBits::OnePointFive; }, ENOTSUP, "1.5 stop bits"},
      {"RTS toggle", [](auto& l) { l.rtsControl = plat::RtsControl::Toggle; }, ENOTSUP, "RTS toggle"},
      {"DSR output flow", [](auto& l) { l.outxDsrFlow = true; }, ENOTSUP, "DSR output flow"},
      {"DSR sensitivity", [](auto& l) { l.dsrSensitivity = true; }, ENOTSUP, "DSR sensitivity"},
      {"DTR handshake", [](auto& l) { l.dtrControl = plat::DtrControl::Handshake; }, ENOTSUP, "DTR handshake"},
      {"RTS handshake alone", [](auto& l) { l.rtsControl = plat::RtsControl::Handshake; }, ENOTSUP,
       "RTS handshake"},
      {"4 data bits", [](auto& l) { l.byteSize = 4; }, ENOTSUP, "4 data bits"},
      {"non-binary", [](auto& l) { l.binary = false; }, ENOTSUP, "non-binary"},
      {"error character", [](auto& l) { l.errorCharOn = true; }, ENOTSUP, "error character"},
      {"NUL discarding", [](auto& l) { l.discardNull = true; }, ENOTSUP, "NUL"},
      {"abort on error", [](auto& l) { l.abortOnError = true; }, ENOTSUP, "abort on error"},
      {"no sending after XOFF", [](auto& l) { l.inX = true; l.txContinueOnXoff = false; }, ENOTSUP, "XOFF"},
      {"rate 0", [](auto& l) { l.baudRate = 0; }, EINVAL, "baud"},
      {"9 data bits", [](auto& l) { l.byteSize = 9; }, EINVAL, "data bits"},
      {"3 data bits", [](auto& l) { l.byteSize = 3; }, EINVAL, "data bits"},
      {"parity code 5", [](auto& l) { l.parity = plat::Parity(5); }, EINVAL, "parity"},
      {"stop-bit code 3", [](auto& l) { l.stopBits = plat::StopBits(3); }, EINVAL, "stop-bit"},
      {"DTR control 3", [](auto& l) { l.dtrControl = plat::DtrControl(3); }, EINVAL, "DTR"},
      {"RTS control 4", [](auto& l) { l.rtsControl = plat::RtsControl(4); }, EINVAL, "RTS"},
      {"XON equal to XOFF", [](auto& l) { l.outX = true; l.xonChar = l.xoffChar = 0x11; }, EINVAL, "XON"},
  };
  for (const auto& c : cases) {
    // Starts from the good settings each time, so a row holds one reason for refusal and nothing
    // from the row before.
    plat::LineSettings line = good;
    c.change(line);
    // The check works without a port and must give the same code as SetLine, whose message also
    // names the device.
    const plat::SerialStatus checked = plat::ValidateLine(line);
    EXPECT_EQ(checked.code, c.code) << c.what << ": " << checked.text;
    const plat::SerialStatus st = port_.SetLine(line);
    EXPECT_EQ(st.code, c.code) << c.what << ": " << st.text;
    EXPECT_NE(st.text.find(c.text), std::string::npos) << c.what << ": " << st.text;
    EXPECT_NE(st.text.find(pty_.SlavePath().string()), std::string::npos) << "names the port: " << st.text;
    // A refusal must leave both views as they were: the tty flags here and the remembered settings
    // read back below. A SetLine that stored the new values before checking them would pass the
    // first and fail the second.
    const testkit::PtyTermios after = pty_.Termios();
    EXPECT_EQ(after.cflag, before.cflag) << c.what;
    EXPECT_EQ(after.iflag, before.iflag) << c.what;
    EXPECT_EQ(after.ospeed, before.ospeed) << c.what;
    plat::LineSettings back;
    ASSERT_TRUE(port_.GetLine(back).ok());
    EXPECT_EQ(back, good) << c.what;
  }
  EXPECT_TRUE(plat::ValidateLine(good).ok());
}

TEST_F(SerialTest, PortWithoutModemLinesTakesTheirControlFields) {
  OpenPort();
  plat::LineSettings line;
  line.dtrControl = plat::DtrControl::Enable;
  line.rtsControl = plat::RtsControl::Enable;
  EXPECT_TRUE(port_.SetLine(line).ok()) << "a pty has no lines to drive";
  plat::LineSettings back;
  ASSERT_TRUE(port_.GetLine(back).ok());
  // The fields read back as asked, although there was no line on which they could take effect.
  EXPECT_EQ(back.dtrControl, plat::DtrControl::Enable);
  EXPECT_EQ(back.rtsControl, plat::RtsControl::Enable);
}

// ---------------------------------------------------------------------------
// Time-outs. Each case arranges the far end so that the field under test
// decides the outcome with a wide margin (a gap many times the time-out).

TEST_F(SerialTest, TimeoutsReadBack) {
  OpenPort();
  plat::SerialTimeouts t;
  ASSERT_TRUE(port_.GetTimeouts(t).ok());
  EXPECT_EQ(t, plat::SerialTimeouts{}) << "a fresh port has no time-outs";
  // In order: the interval, then multiplier and constant for reads, then the two write fields.
  const plat::SerialTimeouts set{20, 1, 200, 1, 200};
  ASSERT_TRUE(port_.SetTimeouts(set).ok());
  ASSERT_TRUE(port_.GetTimeouts(t).ok());
  EXPECT_EQ(t, set);
}

TEST_F(SerialTest, ReadIntervalEndsAReadAtAGap) {
  OpenPort();
  // No total is set, so with 10 bytes asked for and 2 sent just the 40 ms gap can end the read.
  // The next bytes are 500 ms away, far beyond it.
  SetTimeouts({.readInterval = 40});
  ASSERT_TRUE(pty_.Send("AB"));
  pty_.SendAfter(500, "CD");
  EXPECT_EQ(Read(10), "AB");
  pty_.WaitSent();
  EXPECT_EQ(Read(10), "CD");
}

TEST_F(SerialTest, ReadIntervalStartsWithTheFirstByte) {
  OpenPort();
  SetTimeouts({.readInterval = 30});
  // The first byte comes after more than six times the interval. An interval counted from the
  // start of the call would return an empty string.
  pty_.SendAfter(200, "ABC");
  EXPECT_EQ(Read(3), "ABC") << "no byte yet: the interval must not end the read";
}

TEST_F(SerialTest, ReadTotalMultiplierCountsTheRequestedBytes) {
  OpenPort();
  // The limit is the multiplier times the bytes asked for, plus the constant, which is 0 here: 10
  // * 2 = 20 ms and 10 * 100 = 1000 ms. The number of bytes received plays no part.
  SetTimeouts({.readTotalMultiplier = 10});
  pty_.SendAfter(300, "x");
  EXPECT_EQ(Read(2), "") << "2 bytes: 20 ms";
  pty_.WaitSent();
  // Again limited to 20 ms, but the byte is already queued. The read returns it alone, as the
  // second one does not come.
  EXPECT_EQ(Read(2), "x") << "the late byte waited in the queue";

  const std::string hundred(100, 'h');
  pty_.SendAfter(100, hundred);
  EXPECT_EQ(Read(100), hundred) << "100 bytes: 1000 ms";
}

TEST_F(SerialTest, ReadTotalConstantLimitsTheWait) {
  OpenPort();
  SetTimeouts({.readTotalConstant = 50});
  plat::SerialStatus st;
  EXPECT_EQ(Read(5, &st), "");
  EXPECT_TRUE(st.ok()) << "a time-out is no failure: " << st.text;

  // Now the constant is a ceiling: the read ends with its fifth byte, after about 100 ms.
  SetTimeouts({.readTotalConstant = 5000});
  pty_.SendAfter(50, "hel");
  pty_.SendAfter(100, "lo");
  EXPECT_EQ(Read(5), "hello");
}

TEST_F(SerialTest, ReadTotalEndsATrickleThatTheIntervalWouldNot) {
  OpenPort();
  SetTimeouts({.readInterval = 300, .readTotalConstant = 150});
  // Bytes leave at 0, 30, 60 and so on up to 570 ms. The gaps of 30 ms stay well below the
  // interval of 300, so the total must end the read, after some five or six bytes. The checks
  // accept 1 to 19 to allow for a busy machine.
  for (int i = 0; i < 20; ++i) pty_.SendAfter(30 * i, "x");
  const std::string got = Read(100);
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), 20u) << "the total time-out ends it after about 150 ms of 600";
}

TEST_F(SerialTest, MaxIntervalWithoutTotalsReturnsWhatIsThere) {
  OpenPort();
  // The largest interval with both read totals at 0 is the Win32 way to poll: take what is queued
  // and return at once.
  SetTimeouts({.readInterval = kMaxDword});
  pty_.SendAfter(300, "late");
  EXPECT_EQ(Read(10), "") << "nothing there: nothing waited for";
  ASSERT_TRUE(pty_.Send("abc"));
  // A polling read does not wait for bytes on their way, so they must be seen in the queue first.
  ASSERT_TRUE(WaitInQueue(3));
  EXPECT_EQ(Read(10), "abc");
}

TEST_F(SerialTest, MaxIntervalAndMultiplierWaitForTheFirstByteOnly) {
  OpenPort();
  // With interval and multiplier both at the maximum, the multiplier is a mark and is not
  // multiplied. The read waits up to the constant for a first byte, then returns with what is
  // there.
  SetTimeouts({.readInterval = kMaxDword, .readTotalMultiplier = kMaxDword, .readTotalConstant = 5000});
  pty_.SendAfter(50, "A");
  // Well inside the 5000 ms, so a read that went on to collect 10 bytes would return "AB" and
  // fail.
  pty_.SendAfter(500, "B");
  EXPECT_EQ(Read(10), "A") << "returns as soon as a byte came";
  pty_.WaitSent();
  ASSERT_TRUE(WaitInQueue(1));
  EXPECT_EQ(Read(10), "B") << "what is there comes at once";

  SetTimeouts({.readInterval = kMaxDword, .readTotalMultiplier = kMaxDword, .readTotalConstant = 30});
  EXPECT_EQ(Read(10), "") << "nothing within the constant";
}

TEST_F(SerialTest, NoTimeoutsWaitForEveryByte) {
  OpenPort();
  // All fields zero means no limit. The pause of 200 ms between the two halves must not end the
  // read; the fourth byte does.
  SetTimeouts({});
  pty_.SendAfter(50, "ab");
  pty_.SendAfter(250, "cd");
  EXPECT_EQ(Read(4), "abcd");
}

TEST_F(SerialTest, WriteTotalTimeoutsEndAStalledWrite) {
  OpenPort();
  // Leaves the pty full, which the two cases below rely on.
  const size_t filled = FillOutput();  // the constant ended it
  EXPECT_GT(filled, 0u);

  // This also puts the constant that FillOutput set back to 0, so the limit is exactly 5 * 20 =
  // 100 ms.
  SetTimeouts({.writeTotalMultiplier = 20});
  {
    Drainer safety(pty_, 3000);  // a write that ignored its limit would end only here
    // Preset to 99, so the 0 below must come from the call.
    size_t done = 99;
    ASSERT_TRUE(port_.Write("12345", 5, done).ok());
    EXPECT_EQ(done, 0u) << "5 bytes: 100 ms, and no room";
  }

  SetTimeouts({.writeTotalMultiplier = 400});
  {
    // The inner scope stops the drainer when the case is over. If it lived on, it would keep
    // making room and the FillOutput below could not fill the pty.
    Drainer drainer(pty_, 100);
    size_t done = 0;
    ASSERT_TRUE(port_.Write("12345", 5, done).ok());
    EXPECT_EQ(done, 5u) << "5 bytes: 2000 ms, room after 100 ms";
  }

  // The drainer has emptied the pty, so it must be filled again before the next write can block.
  FillOutput();
  SetTimeouts({});  // no limit: the write waits for the far end
  // Lives to the end of the test: without a limit on the write, the room it makes is what lets the
  // call return.
  Drainer drainer(pty_, 100);
  const std::string block(1000, 'b');
  size_t done = 0;
  ASSERT_TRUE(port_.Write(block.data(), block.size(), done).ok());
  EXPECT_EQ(done, block.size());
}

// ---------------------------------------------------------------------------
// Purge, queue counts, escape functions

TEST_F(SerialTest, QueueCountsAndInputPurge) {
  OpenPort();
  ASSERT_TRUE(pty_.Send("seventeen bytes!!"));
  ASSERT_TRUE(WaitInQueue(17));
  plat::QueueCounts q;
  ASSERT_TRUE(port_.GetQueueCounts(q).ok());
  EXPECT_EQ(q.inQueue, 17u);
  EXPECT_EQ(q.outQueue, 0u);

  ASSERT_TRUE(port_.Purge(plat::kPurgeRxClear).ok());
  ASSERT_TRUE(port_.GetQueueCounts(q).ok());
  EXPECT_EQ(q.inQueue, 0u);
  // Polling mode, so a read of the purged queue returns at once and does not wait for 17 bytes.
  SetTimeouts({.readInterval = kMaxDword});
  EXPECT_EQ(Read(17), "");

  // Clearing an empty queue and aborting when no call waits are both successes.
  EXPECT_TRUE(port_.Purge(plat::kPurgeTxClear | plat::kPurgeTxAbort | plat::kPurgeRxAbort).ok());
  EXPECT_TRUE(port_.Purge(0).ok());
  // A bit outside the four purge flags is refused and not ignored, unlike a call with no flags,
  // which succeeds.
  const plat::SerialStatus st = port_.Purge(0x10);
  EXPECT_EQ(st.code, EINVAL) << st.text;
}

TEST_F(SerialTest, PurgeAbortEndsAWaitingRead) {
  OpenPort();
  SetTimeouts({});  // the read would wait for ever
  ASSERT_TRUE(pty_.Send("ab"));
  // Atomic because the loop below polls it while the reader runs. `st` and `done` need no such
  // care: they are read after the join.
  std::atomic<bool> finished{false};
  plat::SerialStatus st;
  size_t done = 0;
  std::thread reader([&] {
    char buffer[10];
    st = port_.Read(buffer, sizeof buffer, done);
    finished = true;
  });
  // One abort could arrive before the reader has entered Read and would find nothing to end, so it
  // is repeated every 10 ms for about 2 seconds.
  for (int i = 0; i < 200 && !finished; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(port_.Purge(plat::kPurgeRxAbort).ok());
  }
  // Taken before the rescue below, which also lets the reader finish and would otherwise make a
  // missed abort look like a success.
  const bool aborted = finished;
  // Together with the "ab" already sent these 8 bytes fill the buffer of 10, which ends a read
  // without time-outs.
  if (!aborted) pty_.Send(std::string(8, 'z'));  // ends the read so the test can report
  reader.join();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(st.code, ECANCELED) << st.text;
  EXPECT_EQ(done, 2u) << "what came before the abort is counted";
}

TEST_F(SerialTest, PurgeAbortEndsAWaitingWrite) {
  OpenPort();
  // A full pty makes the write block before its first byte, hence the count of 0 at the end.
  FillOutput();
  SetTimeouts({});
  std::atomic<bool> finished{false};
  plat::SerialStatus st;
  size_t done = 99;
  std::thread writer([&] {
    st = port_.Write("stuck", 5, done);
    finished = true;
  });
  // Repeated for the same reason as with the read: an abort that comes before the writer is
  // waiting has nothing to end.
  for (int i = 0; i < 200 && !finished; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(port_.Purge(plat::kPurgeTxAbort).ok());
  }
  const bool aborted = finished;
  if (!aborted) pty_.ReceiveAvailable();  // makes room so the test can report
  writer.join();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(st.code, ECANCELED) << st.text;
  EXPECT_EQ(done, 0u);
}

TEST_F(SerialTest, EscapeXoffHoldsOutputUntilXon) {
  OpenPort();
  ASSERT_TRUE(port_.Escape(plat::EscapeFunction::SetXoff).ok());
  // Without a limit the held write would wait for an XON that this thread cannot send while it is
  // blocked.
  SetTimeouts({.writeTotalConstant = 50});
  size_t done = 99;
  ASSERT_TRUE(port_.Write("held", 4, done).ok());
  EXPECT_EQ(done, 0u);
  // The wire must agree with the reported count: nothing written, nothing received.
  EXPECT_EQ(pty_.Receive(4, 100), "");

  ASSERT_TRUE(port_.Escape(plat::EscapeFunction::SetXon).ok());
  SetTimeouts({.writeTotalConstant = 2000});
  ASSERT_TRUE(port_.Write("sent", 4, done).ok());
  EXPECT_EQ(done, 4u);
  // Expecting exactly "sent" also shows that the refused "held" was not kept somewhere and sent
  // after the XON.
  EXPECT_EQ(pty_.Receive(4, 2000), "sent");
}

TEST_F(SerialTest, EscapeAndModemStatusOnAPortWithoutModemLines) {
  OpenPort();
  struct Case {
    plat::EscapeFunction function;
    // 0 means success. Break, DTR and RTS calls succeed even without lines to move. ResetDev is a
    // known function that the port does not offer, while 0 and 10 lie outside the Win32 numbers 1
    // to 9.
    int code;
  } cases[] = {
      {plat::EscapeFunction::SetBreak, 0},      {plat::EscapeFunction::ClrBreak, 0},
      {plat::EscapeFunction::SetDtr, 0},        {plat::EscapeFunction::ClrDtr, 0},
      {plat::EscapeFunction::SetRts, 0},        {plat::EscapeFunction::ClrRts, 0},
      {plat::EscapeFunction::ResetDev, ENOTSUP}, {plat::EscapeFunction(0), EINVAL},
      {plat::EscapeFunction(10), EINVAL},
  };
  for (const auto& c : cases) {
    const plat::SerialStatus st = port_.Escape(c.function);
    EXPECT_EQ(st.code, c.code) << uint32_t(c.function) << ": " << st.text;
  }
  // Preset so the check shows that a failed query clears the result. Unlike the escapes, reading
  // the lines must fail here, since there is no true answer to give.
  uint32_t status = 99;
  plat::SerialStatus st = port_.GetModemStatus(status);
  EXPECT_EQ(st.code, ENOTTY) << st.text;
  EXPECT_EQ(status, 0u);

  plat::LineSettings line;
  line.outxCtsFlow = true;
  // Under the handshake the tty moves RTS by itself, so setting it by hand is refused. DTR takes
  // no part in it and stays free.
  line.rtsControl = plat::RtsControl::Handshake;
  ASSERT_TRUE(port_.SetLine(line).ok());
  st = port_.Escape(plat::EscapeFunction::SetRts);
  EXPECT_EQ(st.code, EINVAL) << "RTS belongs to the handshake: " << st.text;
  EXPECT_TRUE(port_.Escape(plat::EscapeFunction::SetDtr).ok());
}

// ---------------------------------------------------------------------------
// A port that vanishes and comes back

TEST_F(SerialTest, VanishedPortFailsAndReopensBehindItsLink) {
  pty_.LinkAsCom(200);
  ASSERT_TRUE(port_.Open(200).ok());
  SetTimeouts({.readTotalConstant = 2000, .writeTotalConstant = 2000});

  pty_.CloseMaster();
  plat::SerialStatus st;
  // The status is passed in because a failure is expected; without it the helper would fail the
  // test.
  EXPECT_EQ(Read(4, &st), "");
  EXPECT_EQ(st.code, ENODEV) << st.text;
  size_t done = 99;
  st = port_.Write("x", 1, done);
  EXPECT_EQ(st.code, ENODEV) << st.text;
  EXPECT_EQ(done, 0u);
  // An object that is still open answers Open with EBUSY, even when its device is gone, so it has
  // to be closed first.
  port_.Close();
  // Another test process may take the freed pty number at once, and the link
  // then leads to its terminal for a while: an open that succeeds reached that
  // one; one that fails must say the link dangles.
  const plat::SerialStatus dangling = port_.Open(200);
  if (dangling.code != 0) EXPECT_EQ(dangling.code, ENOENT) << "the link dangles";
  port_.Close();

  // The caller opens the same COM number again and does not need to know which pty is behind the
  // link now.
  pty_.ReopenMaster();
  ASSERT_TRUE(port_.Open(200).ok());
  SetTimeouts({.readTotalConstant = 2000});
  ASSERT_TRUE(pty_.Send("back"));
  EXPECT_EQ(Read(4), "back");

  port_.Close();
  // Takes the link away too, whereas CloseMaster left it dangling.
  pty_.Unplug();
  // symlink_status looks at the link and not at its target. Following it would report a dangling
  // link as missing and prove nothing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dosdevices" / "com200")));
  // Without its link COM200 means /dev/ttyS199. How that fails depends on the machine, so no
  // particular code is expected.
  EXPECT_NE(port_.Open(200).code, 0);
  pty_.Replug();
  ASSERT_TRUE(port_.Open(200).ok());
  EXPECT_EQ(fs::read_symlink(root_ / "dosdevices" / "com200"), pty_.SlavePath());
}

TEST_F(SerialTest, VanishingEndsAWaitingRead) {
  OpenPort();
  SetTimeouts({.readTotalConstant = 10000});  // a read that missed the hang-up would fail only here
  plat::SerialStatus st;
  std::thread reader([&] {
    char buffer[4];
    size_t done = 0;
    st = port_.Read(buffer, sizeof buffer, done);
  });
  // Gives the reader time to block in Read. If it is slower, it finds the port already gone, which
  // must give ENODEV as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pty_.CloseMaster();
  reader.join();
  EXPECT_EQ(st.code, ENODEV) << st.text;
}

TEST_F(SerialTest, BytesSentWhileClosedWaitForTheOpen) {
  ASSERT_TRUE(pty_.Send("early"));
  // Opening switches the tty to raw mode but must not flush the input that is already queued.
  OpenPort();
  SetTimeouts({.readTotalConstant = 2000});
  EXPECT_EQ(Read(5), "early");
}

// ---------------------------------------------------------------------------
// The fake port

TEST(FakeSerialPort, ModemLinesFollowSettingsAndEscapes) {
  testkit::FakeSerialPort fake;
  // The calls go through the interface that real ports share; `fake` is used for what a test alone
  // may see or set, such as the state of the output lines.
  plat::SerialDevice& port = fake;
  ASSERT_TRUE(port.Open(3).ok());
  EXPECT_EQ(fake.OpenedAs(), "COM3");
  EXPECT_FALSE(fake.Dtr());

  plat::LineSettings line;
  // Just DTR is asked for, so RTS must stay low.
  line.dtrControl = plat::DtrControl::Enable;
  ASSERT_TRUE(port.SetLine(line).ok());
  EXPECT_TRUE(fake.Dtr());
  EXPECT_FALSE(fake.Rts());

  // An escape moves the line directly, without a new SetLine.
  EXPECT_TRUE(port.Escape(plat::EscapeFunction::SetRts).ok());
  EXPECT_TRUE(fake.Rts());
  EXPECT_TRUE(port.Escape(plat::EscapeFunction::ClrDtr).ok());
  EXPECT_FALSE(fake.Dtr());
  EXPECT_TRUE(port.Escape(plat::EscapeFunction::SetBreak).ok());
  EXPECT_TRUE(fake.Break());
  EXPECT_EQ(port.Escape(plat::EscapeFunction::ResetDev).code, ENOTSUP);

  line.outxCtsFlow = true;
  line.rtsControl = plat::RtsControl::Handshake;
  ASSERT_TRUE(port.SetLine(line).ok());
  EXPECT_EQ(port.Escape(plat::EscapeFunction::ClrRts).code, EINVAL) << "RTS is the kernel's under handshake";

  fake.SetModemInputs(plat::kModemCtsOn | plat::kModemRlsdOn);
  uint32_t status = 0;
  ASSERT_TRUE(port.GetModemStatus(status).ok());
  EXPECT_EQ(status, plat::kModemCtsOn | plat::kModemRlsdOn);
  // The new inputs replace the old ones: CTS and RLSD are no longer reported.
  fake.SetModemInputs(plat::kModemDsrOn | plat::kModemRingOn);
  ASSERT_TRUE(port.GetModemStatus(status).ok());
  EXPECT_EQ(status, plat::kModemDsrOn | plat::kModemRingOn);

  // The data path is a real port on the fake's pty.
  ASSERT_TRUE(port.SetTimeouts({.readTotalConstant = 2000}).ok());
  ASSERT_TRUE(fake.Far().Send("data"));
  char buffer[4];
  size_t done = 0;
  ASSERT_TRUE(port.Read(buffer, 4, done).ok());
  // The buffer has no terminating NUL, so the length must be given.
  EXPECT_EQ(std::string(buffer, done), "data");
}

TEST(FakeSerialPort, InjectedFailuresAndAbsence) {
  testkit::FakeSerialPort fake;
  using Op = testkit::FakeSerialPort::Op;

  fake.SetPresent(false);
  EXPECT_EQ(fake.Open(5).code, ENOENT);
  fake.SetPresent(true);
  // Without a count the failure is used up by one call.
  fake.InjectFailure(Op::Open, EACCES);
  EXPECT_EQ(fake.Open(5).code, EACCES);
  ASSERT_TRUE(fake.Open(5).ok()) << "one injected failure, then the real call";
  // Refused calls count as well: one while absent, one with the injected error and one that
  // succeeded.
  EXPECT_EQ(fake.Calls(Op::Open), 3);

  // The third argument is the number of calls that fail; the third SetLine goes through.
  fake.InjectFailure(Op::SetLine, EIO, 2);
  EXPECT_EQ(fake.SetLine({}).code, EIO);
  EXPECT_EQ(fake.SetLine({}).code, EIO);
  EXPECT_TRUE(fake.SetLine({}).ok());

  // With -1 the failure does not wear off and lasts until ClearFailures.
  fake.InjectFailure(Op::Write, ENODEV, -1);
  size_t done = 9;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fake.Write("x", 1, done).code, ENODEV);
    // An injected failure must clear the count as a real one does, or a caller could take the old
    // 9 for written bytes.
    EXPECT_EQ(done, 0u);
  }
  fake.ClearFailures();
  EXPECT_TRUE(fake.Write("x", 1, done).ok());
  EXPECT_EQ(fake.Far().Receive(1, 2000), "x");

  fake.InjectFailure(Op::Purge, EIO);
  EXPECT_EQ(fake.Purge(plat::kPurgeRxClear).code, EIO);
  EXPECT_TRUE(fake.Purge(plat::kPurgeRxClear | plat::kPurgeTxClear).ok());
  // Shows the flags of the latest call, both bits together.
  EXPECT_EQ(fake.LastPurgeFlags(), plat::kPurgeRxClear | plat::kPurgeTxClear);

  fake.InjectFailure(Op::GetModemStatus, EIO);
  uint32_t status = 0;
  EXPECT_EQ(fake.GetModemStatus(status).code, EIO);
  fake.InjectFailure(Op::Escape, EIO);
  EXPECT_EQ(fake.Escape(plat::EscapeFunction::SetDtr).code, EIO);
  // The injected error comes in place of the real call, so the line has not moved.
  EXPECT_FALSE(fake.Dtr());
}

}  // namespace
