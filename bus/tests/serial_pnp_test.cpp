// CPnpSerial and the process's device watcher (CRemoveDevice) over pty pairs
// whose COM links come and go, and over the fake port: an adapter that is
// absent at Init, unplugged and plugged in again during use, settings stored
// while the port is closed, failing applies, and the watcher's own rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bus_tree.h"
#include "busbroker.h"
#include "removedevice.h"
#include "serial_test_support.h"
#include "serialpnp.h"
#include "testkit/capture.h"
#include "testkit/pty.h"

namespace {

using Op = testkit::FakeSerialPort::Op;
using bustest::Eventually;
using bustest::ReceiveText;
using bustest::Warnings;

// COM numbers whose /dev/ttyS<n-1> no machine has, so that a port whose link
// is gone is absent.
constexpr int kCom = 105;

plat::RegKey BusDeviceKey(int com) { return bustest::SerialDeviceKey("Usb", com); }

// ---------------------------------------------------------------------------
// The watcher

// What the callbacks saw, in order.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
    added_.notify_all();
  }
  // Waits (real time, bounded) until `count` calls came; returns them sorted
  // and forgets them.
  std::vector<std::string> Take(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    added_.wait_for(guard, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    std::vector<std::string> taken = std::exchange(calls_, {});
    std::sort(taken.begin(), taken.end());
    return taken;
  }
  // Waits (real time, bounded) until the calls so far, in their order, satisfy
  // `done`; forgets them.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock<std::mutex> guard(lock_);
    const bool met = added_.wait_for(guard, std::chrono::seconds(5), [&] { return done(calls_); });
    calls_.clear();
    return met;
  }

 private:
  std::mutex lock_;
  std::condition_variable added_;
  std::vector<std::string> calls_;
};

struct Watched {
  CallLog* log;
  std::string tag;
  bool throwOnArrival = false;
  bool throwOnRemoval = false;

  static void Arrival(uintptr_t word) {
    auto* self = reinterpret_cast<Watched*>(word);
    self->log->Add(self->tag + " arrived");
    if (self->throwOnArrival) throw std::runtime_error("arrival");
  }
  static void Removal(uintptr_t word) {
    auto* self = reinterpret_cast<Watched*>(word);
    self->log->Add(self->tag + " removed");
    if (self->throwOnRemoval) throw 42;
  }
  int Register(CRemoveDevice& watcher, const char* name) {
    return watcher.Register(name, &Arrival, &Removal, reinterpret_cast<uintptr_t>(this));
  }
};

class Watcher : public ::testing::Test {
 protected:
  bustest::TempRoot root;
  testkit::EventCapture events;
  CallLog log;
};

TEST_F(Watcher, FollowsAComLinkThroughUnplugAndReplugByItsComNumber) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched upper{&log, "COM106"}, lower{&log, "com106"}, zero{&log, "COM0106"}, lpt{&log, "LPT1"}, seven{&log, "COM107"};
  CRemoveDevice w1, w2, w3, w4, w5;
  ASSERT_EQ(upper.Register(w1, "COM106"), 0);
  ASSERT_EQ(lower.Register(w2, "com106"), 0);
  ASSERT_EQ(zero.Register(w3, "COM0106"), 0);
  ASSERT_EQ(lpt.Register(w4, "LPT1"), 0);
  ASSERT_EQ(seven.Register(w5, "COM107"), 0);
  EXPECT_TRUE(CRemoveDevice::ThreadRunning());

  pty.Unplug();
  EXPECT_EQ(log.Take(2), (std::vector<std::string>{"COM106 removed", "com106 removed"}));
  pty.Replug();
  EXPECT_EQ(log.Take(2), (std::vector<std::string>{"COM106 arrived", "com106 arrived"}));
  EXPECT_EQ(Warnings(events), 0u);
}

// A pseudo-terminal number is soon used again by others (tests run side by
// side), and a link that dangles at /dev/pts/N then leads to their device: what
// is certain is the first call after the close and the last after the
// reopening.
TEST_F(Watcher, TheDeviceNodeGoingBehindItsLinkIsARemoval) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);
  pty.CloseMaster();  // the link stays and dangles
  EXPECT_TRUE(log.WaitFor([](const auto& calls) { return !calls.empty() && calls.front() == "COM106 removed"; }));
  pty.ReopenMaster();  // a new device behind the same link
  EXPECT_TRUE(log.WaitFor([](const auto& calls) { return !calls.empty() && calls.back() == "COM106 arrived"; }));
}

// A link on the way from the COM link to the device, as /dev/serial/by-id/...
// is, going and coming is the port going and coming.
TEST_F(Watcher, ALinkOnTheWayToTheDeviceCounts) {
  const std::filesystem::path byId = root.Path() / "by-id";
  std::filesystem::create_directories(byId);
  std::filesystem::create_directories(plat::ComLinkFolder());
  testkit::PtyPair first, second, third;
  std::filesystem::create_symlink(first.SlavePath(), byId / "adapter");
  std::filesystem::create_symlink(byId / "adapter", plat::ComLinkFolder() / "com106");
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);

  std::filesystem::remove(byId / "adapter");
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"COM106 removed"});
  std::filesystem::create_symlink(second.SlavePath(), byId / "adapter");
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"COM106 arrived"});
  // Another device put in its place at once.
  std::filesystem::create_symlink(third.SlavePath(), byId / "adapter.new");
  std::filesystem::rename(byId / "adapter.new", byId / "adapter");
  EXPECT_EQ(log.Take(2), (std::vector<std::string>{"COM106 arrived", "COM106 removed"}));
  std::filesystem::remove(plat::ComLinkFolder() / "com106");
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"COM106 removed"});
}

// The same pseudo-terminal number comes back at once, and the watcher may see
// the old node's deletion only after it looked at the new node: then it
// reports one removal and arrival more, never one less.
TEST_F(Watcher, GoneAndBackBeforeTheWatcherLooksIsStillARemovalAndAnArrival) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);
  for (int round = 0; round < 3; ++round) {
    pty.Unplug();
    pty.Replug();
    EXPECT_TRUE(log.WaitFor([](const auto& calls) {
      return calls.size() >= 2 && calls.front() == "COM106 removed" && calls.back() == "COM106 arrived";
    })) << round;
  }
}

// A node whose owner or mode changes (as udev does after it made one) is the
// same device: no removal.
TEST_F(Watcher, ANewModeOnTheDeviceNodeIsNoRemoval) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);
  ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0600), 0);
  // Something else in the link folder makes the watcher look at every port.
  std::filesystem::create_symlink("/dev/null", plat::ComLinkFolder() / "com109");
  std::filesystem::remove(plat::ComLinkFolder() / "com109");
  pty.Unplug();
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"COM106 removed"});
}

TEST_F(Watcher, APortAbsentAtRegistrationArrivesWhenItsLinkIsWritten) {
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);  // not even the link folder exists yet
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"COM106 arrived"});
}

TEST_F(Watcher, ACallbackThatThrowsIsLoggedAndTheNextEntryGoesOn) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched first{&log, "first", true, true}, second{&log, "second"};
  CRemoveDevice w1, w2;
  ASSERT_EQ(first.Register(w1, "COM106"), 0);
  ASSERT_EQ(second.Register(w2, "COM106"), 0);
  pty.Unplug();
  EXPECT_EQ(log.Take(2), (std::vector<std::string>{"first removed", "second removed"}));
  pty.Replug();
  EXPECT_EQ(log.Take(2), (std::vector<std::string>{"first arrived", "second arrived"}));
  // The warning follows the callback's throw, which may come after the other
  // entry's call.
  for (const char* text : {"CRemoveDevice::WinProc(WM_DEVICECHANGE) exception in the remove callback function.",
                           "CRemoveDevice::WinProc(WM_DEVICECHANGE) exception in the arrival callback function."}) {
    EXPECT_TRUE(events.WaitFor({.source = "busbroker", .type = plat::EventType::Warning, .text = text})) << text;
    EXPECT_EQ(Warnings(events, text), 1u) << text;
  }
}

TEST_F(Watcher, AnUnregisteredEntryGetsNoMoreCallbacks) {
  testkit::PtyPair pty;
  pty.LinkAsCom(106);
  Watched gone{&log, "gone"}, kept{&log, "kept"};
  CRemoveDevice w1, w2;
  ASSERT_EQ(gone.Register(w1, "COM106"), 0);
  ASSERT_EQ(kept.Register(w2, "COM106"), 0);
  w1.Unregister();
  pty.Unplug();
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"kept removed"});
  pty.Replug();
  EXPECT_EQ(log.Take(1), std::vector<std::string>{"kept arrived"});
}

TEST_F(Watcher, TheLastWatcherObjectStopsTheThread) {
  EXPECT_FALSE(CRemoveDevice::ThreadRunning());
  auto idle = std::make_unique<CRemoveDevice>();  // counts, never registers
  EXPECT_FALSE(CRemoveDevice::ThreadRunning());
  {
    Watched port{&log, "COM106"};
    CRemoveDevice watcher;
    ASSERT_EQ(port.Register(watcher, "COM106"), 0);
    EXPECT_TRUE(CRemoveDevice::ThreadRunning());
  }
  EXPECT_TRUE(CRemoveDevice::ThreadRunning());
  idle.reset();
  EXPECT_FALSE(CRemoveDevice::ThreadRunning());
  // And a new one starts it again.
  Watched port{&log, "COM106"};
  CRemoveDevice watcher;
  ASSERT_EQ(port.Register(watcher, "COM106"), 0);
  EXPECT_TRUE(CRemoveDevice::ThreadRunning());
}

// ---------------------------------------------------------------------------
// CPnpSerial on a pty

class PnpOnPty : public ::testing::Test {
 protected:
  void SetUp() override { pty.LinkAsCom(kCom); }
  int Init() { return device->Init(BusDeviceKey(kCom), instrument, "PHONE", busType); }

  bustest::TempRoot root;
  testkit::EventCapture events;
  testkit::PtyPair pty;
  plat::RegKey instrument{"PHONE"};
  std::string busType;
  std::unique_ptr<CPnpSerial> device = std::make_unique<CPnpSerial>();
};

TEST_F(PnpOnPty, AnAbsentAdapterInitsAndOpensWithTheStoredSettingsOnceItArrives) {
  pty.Unplug();
  ASSERT_EQ(Init(), BUS_OK);
  EXPECT_EQ(busType, "PnpSerial");
  EXPECT_EQ(device->FileName(), "\\\\.\\COM105");
  EXPECT_EQ(device->ShortName(), "COM105");

  // Closed: nothing can be written, receives are empty, settings are stored.
  EXPECT_EQ(device->Send("AT\r", 3), BUS_ERR_SERIAL_INCOMPLETE_WRITE);
  EXPECT_EQ(device->Setting(SETTING_READ_TOTAL_CONSTANT, 30), BUS_OK);
  EXPECT_EQ(ReceiveText(*device), "");
  int status = -1, count = -1;
  EXPECT_EQ(device->ReadStatusByte(&status), BUS_ERR_GENERAL);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(device->GetBytesInReceiveBuffer(&count), BUS_ERR_GENERAL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(device->DevClear(), BUS_OK);
  EXPECT_EQ(device->Trigger(), BUS_ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->SetNotifyCallback(nullptr, 0), BUS_ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->Setting(SETTING_EOS_CHAR, '\n'), BUS_ERR_SERIAL_COMM_STATE);  // cannot be applied
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 19200), BUS_OK);
  EXPECT_EQ(device->Setting(SETTING_STOP_BITS, 2), BUS_OK);
  EXPECT_EQ(device->Setting(SETTING_XON_XOFF, 1), BUS_OK);

  // The receive waits up to its read constant for the port to come back.
  EXPECT_EQ(device->Setting(SETTING_READ_TOTAL_CONSTANT, 3000), BUS_OK);
  pty.Replug();
  ASSERT_TRUE(pty.Send("hello"));
  EXPECT_EQ(ReceiveText(*device, 5), "hello");
  const testkit::PtyTermios tty = pty.Termios();
  EXPECT_EQ(tty.ospeed, 19200u);
  EXPECT_NE(tty.cflag & CSTOPB, 0u);
  EXPECT_EQ(tty.iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(Warnings(events), 0u);
}

TEST_F(PnpOnPty, UnpluggedDuringUseItAnswersEmptyAndPluggedInAgainItTalks) {
  ASSERT_EQ(Init(), BUS_OK);
  ASSERT_EQ(device->Setting(SETTING_READ_TOTAL_CONSTANT, 50), BUS_OK);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(device->Send("a", 1), BUS_OK) << round;
    EXPECT_EQ(pty.Receive(1, 2000), "a") << round;

    pty.Unplug();
    EXPECT_EQ(ReceiveText(*device), "") << round;  // result 0 and no bytes

    pty.Replug();
    EXPECT_TRUE(Eventually([&] { return device->Send("ping", 4) == BUS_OK; })) << round;
    EXPECT_EQ(pty.Receive(4, 2000), "ping") << round;
    pty.SendAfter(10, "pong!");
    char answer[5];
    int length = sizeof answer;
    EXPECT_EQ(device->SendReceive("?", 1, answer, &length), BUS_OK) << round;
    EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "pong!") << round;
    EXPECT_EQ(pty.Receive(1, 2000), "?") << round;
  }
}

// The COM link leads through a link of its own to the device, as one to
// /dev/serial/by-id/... does: the device goes with that link and another comes
// back under it.
TEST_F(PnpOnPty, AnAdapterBehindAByIdLinkGoesAndAnotherComes) {
  const std::filesystem::path byId = root.Path() / "by-id";
  std::filesystem::create_directories(byId);
  std::filesystem::create_symlink(pty.SlavePath(), byId / "adapter");
  std::filesystem::remove(pty.LinkPath());
  std::filesystem::create_symlink(byId / "adapter", pty.LinkPath());
  ASSERT_EQ(Init(), BUS_OK);
  ASSERT_EQ(device->Setting(SETTING_READ_TOTAL_CONSTANT, 50), BUS_OK);
  ASSERT_EQ(device->Send("a", 1), BUS_OK);
  EXPECT_EQ(pty.Receive(1, 2000), "a");

  std::filesystem::remove(byId / "adapter");
  pty.CloseMaster();
  EXPECT_EQ(ReceiveText(*device), "");

  testkit::PtyPair other;
  std::filesystem::create_symlink(other.SlavePath(), byId / "adapter");
  EXPECT_TRUE(Eventually([&] { return device->Send("ping", 4) == BUS_OK; }));
  EXPECT_EQ(other.Receive(4, 2000), "ping");
}

// A value the port refuses is reported and changes nothing: the port stays
// open, and while it is closed such a value is not stored to keep it closed.
TEST_F(PnpOnPty, RefusedSettingsAreReportedAndKeepThePort) {
  ASSERT_EQ(Init(), BUS_OK);
  const std::pair<SETTING_ID_T, int> refused[] = {
      {SETTING_STOP_BITS, 1}, {SETTING_DSR_FLOW, 1},    {SETTING_PARITY, 9},
      {SETTING_BAUDRATE, -1}, {SETTING_RTS_CONTROL, 3},
  };
  for (auto [id, value] : refused) {
    events.Clear();
    EXPECT_EQ(device->Setting(id, value), BUS_ERR_SERIAL_COMM_STATE) << id << "=" << value;
    EXPECT_EQ(Warnings(events, "CPnpSerial::Setting"), 1u) << id << "=" << value;
    ASSERT_EQ(device->Send("ok", 2), BUS_OK) << id << "=" << value;
    EXPECT_EQ(pty.Receive(2, 2000), "ok");
  }
  EXPECT_EQ(device->Setting(SETTING_ESCAPE_FUNCTION, 99), BUS_ERR_SERIAL_ESCAPE);
  ASSERT_EQ(device->Send("ok", 2), BUS_OK);
  EXPECT_EQ(pty.Receive(2, 2000), "ok");

  pty.Unplug();
  EXPECT_TRUE(Eventually([&] { return device->Send("x", 1) != BUS_OK; }));
  for (auto [id, value] : refused) EXPECT_EQ(device->Setting(id, value), BUS_ERR_SERIAL_COMM_STATE) << id;
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 38400), BUS_OK);
  pty.Replug();
  EXPECT_TRUE(Eventually([&] { return device->Send("back", 4) == BUS_OK; }));
  EXPECT_EQ(pty.Receive(4, 2000), "back");
  EXPECT_EQ(pty.Termios().ospeed, 38400u);
}

TEST_F(PnpOnPty, InvalidIdsAndModesReleaseTheLock) {
  ASSERT_EQ(Init(), BUS_OK);
  ASSERT_EQ(device->Setting(SETTING_EOS_MODE, BUS_EOS_STOP), BUS_OK);
  EXPECT_EQ(device->Setting(SETTING_EOS_MODE, 3), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(device->Setting(SETTING_SERIAL_POLL_TIMEOUT, 10), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(device->Setting(static_cast<SETTING_ID_T>(18), 0), BUS_ERR_INVALID_ARGUMENT);
  int result = -1;
  std::thread other([&] { result = device->Setting(SETTING_BAUDRATE, 19200); });
  other.join();
  EXPECT_EQ(result, BUS_OK);

  // Mode 1 is still in use: no room is an invalid argument, open or closed.
  char byte;
  int length = 0;
  EXPECT_EQ(device->Receive(&byte, &length, false), BUS_ERR_INVALID_ARGUMENT);
  pty.Unplug();
  EXPECT_TRUE(Eventually([&] { return device->Send("x", 1) != BUS_OK; }));
  length = 0;
  EXPECT_EQ(device->Receive(&byte, &length, false), BUS_ERR_INVALID_ARGUMENT);
}

TEST_F(PnpOnPty, InitWithoutBoardIdGives8) {
  EXPECT_EQ(device->Init(plat::RegKey("Usb"), instrument, "PHONE", busType), BUS_ERR_NO_BOARD_ID);
}

// Devices destroyed while the watcher reports their port's removal: the
// destructor takes the watcher entry away before the lock and the event go
// (the sanitizer sees a callback that reaches a freed device).
TEST_F(PnpOnPty, DevicesGoWhileThePortComesAndGoes) {
  for (int i = 0; i < 20; ++i) {
    auto local = std::make_unique<CPnpSerial>();
    ASSERT_EQ(local->Init(BusDeviceKey(kCom), instrument, "PHONE", busType), BUS_OK);
    pty.Unplug();
    local.reset();
    pty.Replug();
  }
}

// ---------------------------------------------------------------------------
// CPnpSerial on the fake port. A pty linked at the same COM number drives the
// watcher: its unplug and replug are the removal and arrival of the fake.

class PnpOnFake : public ::testing::Test {
 protected:
  void SetUp() override {
    marker.LinkAsCom(kCom);
    auto port = std::make_unique<testkit::FakeSerialPort>();
    fake = port.get();
    device = std::make_unique<CPnpSerial>(std::move(port));
    std::string busType;
    ASSERT_EQ(device->Init(BusDeviceKey(kCom), plat::RegKey("PHONE"), "PHONE", busType), BUS_OK);
    ASSERT_TRUE(PortOpen());
  }
  // Asked through the device, under its lock: the watcher's thread closes the
  // port under the same lock. (A closed port whose arrival was seen opens here.)
  bool PortOpen() {
    int count = 0;
    return device->GetBytesInReceiveBuffer(&count) == BUS_OK;
  }
  // A removal and an arrival, and the first operation after it.
  bool ComeBack() {
    marker.Unplug();
    marker.Replug();
    return Eventually([&] { return device->Send("x", 1) == BUS_OK; });
  }
  plat::LineSettings Line() const {
    plat::LineSettings line;
    fake->Port().GetLine(line);
    return line;
  }

  bustest::TempRoot root;
  testkit::EventCapture events;
  testkit::PtyPair marker;
  testkit::FakeSerialPort* fake = nullptr;
  std::unique_ptr<CPnpSerial> device;
};

TEST_F(PnpOnFake, InitSetsTheDefaultDcbAndTimeouts) {
  EXPECT_EQ(fake->OpenedAs(), "COM105");
  plat::LineSettings expected;  // 9600 8N1, binary, continue after XOFF, limits 2048/512, XON 17, XOFF 19
  expected.baudRate = 9600;
  EXPECT_EQ(Line(), expected);
  plat::SerialTimeouts timeouts;
  fake->Port().GetTimeouts(timeouts);
  EXPECT_EQ(timeouts, (plat::SerialTimeouts{20, 1, 200, 1, 200}));
}

TEST_F(PnpOnFake, AFailingApplyIsReportedAndClosesThePortUntilItArrivesAgain) {
  struct Case {
    const char* what;
    Op op;
    int code;
    std::function<int(CPnpSerial&)> call;
    int result;
    bool closes;
  };
  const Case cases[] = {
      {"line", Op::SetLine, EIO, [](CPnpSerial& d) { return d.Setting(SETTING_BAUDRATE, 4800); },
       BUS_ERR_SERIAL_COMM_STATE, true},
      {"time-outs", Op::SetTimeouts, EIO, [](CPnpSerial& d) { return d.Setting(SETTING_READ_TOTAL_CONSTANT, 70); },
       BUS_ERR_SERIAL_TIMEOUTS, true},
      {"escape", Op::Escape, EIO, [](CPnpSerial& d) { return d.Setting(SETTING_ESCAPE_FUNCTION, 5); },
       BUS_ERR_SERIAL_ESCAPE, true},
      {"a refused line", Op::SetLine, ENOTSUP, [](CPnpSerial& d) { return d.Setting(SETTING_PARITY, 2); },
       BUS_ERR_SERIAL_COMM_STATE, false},
      {"a failing purge", Op::Purge, EIO, [](CPnpSerial& d) { return d.DevClear(); }, BUS_OK, true},
      {"a failing write", Op::Write, EIO, [](CPnpSerial& d) { return d.Send("abc", 3); },
       BUS_ERR_SERIAL_INCOMPLETE_WRITE, false},
  };
  for (const Case& c : cases) {
    events.Clear();
    fake->InjectFailure(c.op, c.code);
    EXPECT_EQ(c.call(*device), c.result) << c.what;
    EXPECT_EQ(Warnings(events, "injected failure"), 1u) << c.what;
    EXPECT_EQ(PortOpen(), !c.closes) << c.what;
    if (!c.closes) continue;
    // Closed by the failure, it stays closed until a new arrival.
    EXPECT_EQ(device->Send("x", 1), BUS_ERR_SERIAL_INCOMPLETE_WRITE) << c.what;
    EXPECT_EQ(device->Send("x", 1), BUS_ERR_SERIAL_INCOMPLETE_WRITE) << c.what;
    EXPECT_TRUE(ComeBack()) << c.what;
  }
  // What was stored meanwhile came with the reopening; the refused parity did not.
  EXPECT_EQ(Line().baudRate, 4800u);
  EXPECT_EQ(Line().parity, plat::Parity::None);
  EXPECT_EQ(Line().dtrControl, plat::DtrControl::Enable);  // the escape value went into the DCB before the call
  EXPECT_TRUE(fake->Dtr());
  plat::SerialTimeouts timeouts;
  fake->Port().GetTimeouts(timeouts);
  EXPECT_EQ(timeouts.readTotalConstant, 70u);
}

// A value stored while the port was away and refused by the port when it
// comes back must not keep the port closed at every arrival: the open falls
// back to the last settings that the port took, reports it once and opens.
TEST_F(PnpOnFake, AStoredValueThePortRefusesFallsBackToTheLastSettingsThatOpened) {
  ASSERT_EQ(device->Setting(SETTING_BAUDRATE, 19200), BUS_OK);
  marker.Unplug();
  ASSERT_TRUE(Eventually([&] { return !PortOpen(); }));
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 4800), BUS_OK);  // stored for the next open
  events.Clear();
  fake->InjectFailure(Op::SetLine, EINVAL);  // the adapter refuses it
  marker.Replug();
  ASSERT_TRUE(Eventually([&] { return device->Send("x", 1) == BUS_OK; }));
  EXPECT_EQ(Line().baudRate, 19200u);
  EXPECT_EQ(Warnings(events, "the last settings that opened are used"), 1u);
  EXPECT_EQ(Warnings(events), 1u);
  // The refused value is gone: what is set now applies as usual.
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 38400), BUS_OK);
  EXPECT_EQ(Line().baudRate, 38400u);
}

TEST_F(PnpOnFake, ModemLinesAndEscapesWhileOpen) {
  fake->SetModemInputs(plat::kModemCtsOn | plat::kModemDsrOn);
  int status = -1;
  EXPECT_EQ(device->ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 0x30);
  EXPECT_EQ(device->Setting(SETTING_ESCAPE_FUNCTION, 3), BUS_OK);
  EXPECT_TRUE(fake->Rts());
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 9600), BUS_OK);
  EXPECT_TRUE(fake->Rts());  // the DCB followed the escape
  fake->InjectFailure(Op::GetModemStatus, EIO);
  EXPECT_EQ(device->ReadStatusByte(&status), BUS_ERR_GENERAL);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(PortOpen());
}

TEST_F(PnpOnFake, AReadFailureOfAVanishedPortClosesItAndAnswersEmpty) {
  fake->InjectFailure(Op::Read, ENODEV);
  EXPECT_EQ(ReceiveText(*device), "");
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(Warnings(events, "CPnpSerial::Receive"), 1u);
  EXPECT_TRUE(ComeBack());
}

TEST(PnpSerial, AnOpenFailureOtherThanAbsenceIsWrittenToTheLog) {
  bustest::TempRoot root;
  testkit::EventCapture events;
  auto port = std::make_unique<testkit::FakeSerialPort>();
  port->InjectFailure(Op::Open, EBUSY);
  CPnpSerial device(std::move(port));
  std::string busType;
  EXPECT_EQ(device.Init(BusDeviceKey(kCom), plat::RegKey("PHONE"), "PHONE", busType), BUS_OK);
  int count = 0;
  EXPECT_EQ(device.GetBytesInReceiveBuffer(&count), BUS_ERR_GENERAL);  // closed
  EXPECT_EQ(Warnings(events, "CPnpSerial::Open"), 1u);
}

}  // namespace
