// The virtual COM port (CTapwire, CVirtualCom) against the fake driver: each
// of the port's requests mapped to the owning object's operation on the
// request thread and answered with the next request of its kind, the checks of
// the driver's data, the failures of Open, a kind that stops while the others
// go on, Close with a thread inside a long owner call, the tapwire trace, and
// the owner's serial settings restored at its next call.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/threads.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "process.h"
#include "tapwireclient.h"
#include "testkit/capture.h"
#include "testkit/fake_tapwire.h"
#include "testkit/pty.h"
#include "testkit/virtual_clock.h"
#include "trace_capture.h"

namespace {

using testkit::FakeTapwire;
using Kind = FakeTapwire::Kind;

// What the owner's device saw, with the thread of each call.
struct Seen {
  std::string call;
  uint32_t thread;
};

std::mutex g_lock;
std::vector<Seen> g_seen;
std::string g_answer = "ANSWER";          // what Receive delivers (cut to the room)
int g_failSetting = -1;                   // a setting id that fails with 125
bool g_block = false;                     // Send "slow" waits until released
std::condition_variable g_released;

void Note(std::string call) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_seen.push_back({std::move(call), plat::CurrentThreadId()});
}
std::vector<Seen> Take() {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::exchange(g_seen, {});
}
std::vector<std::string> Calls(const std::vector<Seen>& seen) {
  std::vector<std::string> calls;
  for (const Seen& s : seen) calls.push_back(s.call);
  return calls;
}

class OwnerDevice : public CBaseDevice {
 public:
  int Init(const plat::RegKey&, const plat::RegKey&, const char*, std::string& busType) override {
    busType = "GPIB";
    return BUS_OK;
  }
  int Setting(SETTING_ID_T id, int value) override {
    Note("Setting " + std::to_string(id) + "=" + std::to_string(value));
    return id == g_failSetting ? BUS_ERR_SERIAL_TIMEOUTS : BUS_OK;
  }
  int Send(const char* data, int length) override {
    const std::string text(data, static_cast<size_t>(length));
    Note("Send " + text);
    if (text == "slow") {
      std::unique_lock<std::mutex> lock(g_lock);
      g_released.wait(lock, [] { return !g_block; });
    }
    return text == "fail" ? BUS_ERR_SERIAL_WRITE : BUS_OK;
  }
  int Receive(char* buffer, int* length, bool raw) override {
    Note(std::string(raw ? "Receive raw " : "Receive ") + std::to_string(*length));
    const int count = std::min<int>(*length, static_cast<int>(g_answer.size()));
    std::memcpy(buffer, g_answer.data(), static_cast<size_t>(count));
    *length = count;
    return BUS_OK;
  }
  int SendReceive(const char*, int, char*, int* answerLength) override {
    *answerLength = 0;
    return BUS_OK;
  }
  int ReadStatusByte(int* status) override {
    *status = 0;
    return BUS_OK;
  }
  int DevClear() override {
    Note("DevClear");
    return BUS_OK;
  }
  int Trigger() override { return BUS_OK; }
  int SetNotifyCallback(BusNotifyCallback, uintptr_t) override { return BUS_ERR_NOT_SUPPORTED; }
  void SaveSettings() override { Note("SaveSettings"); }
  void RestoreSettings() override { Note("RestoreSettings"); }
};

CBaseDevice* MakeOwner() { return new OwnerDevice; }

class VirtualCom : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBusDeviceClass("COwner", &MakeOwner);
    g_answer = "ANSWER";
    g_failSetting = -1;
    g_block = false;
    ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& root) {
      bustest::Dword(root, "Show", 1);
      bustest::Dword(root, "Trace", 1);
      bustest::Sz(root.Create("BusDevice").Create("Owner"), "Type", "COwner");
      for (auto [id, com] : {std::pair{"SERVED", 5}, std::pair{"COM201", 201}}) {
        plat::RegKey& key = bustest::Instrument(root, id);
        bustest::Sz(key, "BusDevice", "Owner");
        bustest::Dword(key, "VirtualCOM", static_cast<uint32_t>(com));
      }
    }));
    ASSERT_TRUE(BusReattachForTests());
    Take();
  }
  void TearDown() override { UnregisterBusDeviceClass("COwner"); }

  bool Warned(int code, const std::string& text) {
    return events.Find({.source = "busbroker", .type = plat::EventType::Warning,
                        .text = "ERROR(" + std::to_string(code) + "): " + text})
        .has_value();
  }

  bustest::TempRoot root;
  bustest::CaptureWindowGuard windows;
  testkit::EventCapture events;
  FakeTapwire driver;
};

TEST_F(VirtualCom, EveryRequestReachesTheOwnerOnTheRequestThreadAndAnswersWithTheNext) {
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(driver.OpenedInstance(), 1);
  EXPECT_EQ(driver.PortRequests(), std::vector<int>{5});

  EXPECT_EQ(driver.Write("*IDN?\n"), BUS_OK);
  EXPECT_EQ(driver.Write("fail"), BUS_ERR_SERIAL_WRITE);  // Send's result goes back

  struct ReadCase {
    int32_t wanted;
    const char* seen;  // what the device was asked for; none when not called
    std::string data;
  } reads[] = {
      {3, "Receive raw 3", "ANS"},                 // Receive of 4: 3 bytes and the NUL
      {64, "Receive raw 64", "ANSWER"},
      {10240, "Receive raw 10239", "ANSWER"},      // the largest read leaves no room for the NUL
      {20000, "Receive raw 10239", "ANSWER"},      // above 10240 counts as 10240
      {0, nullptr, ""},                            // 0 bytes at once
      {-7, nullptr, ""},
  };
  Take();
  for (const ReadCase& c : reads) {
    SCOPED_TRACE(c.wanted);
    std::optional<FakeTapwire::ReadBack> back = driver.Read(c.wanted);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result, BUS_OK);
    EXPECT_EQ(back->data, c.data);
    std::vector<std::string> calls = Calls(Take());
    EXPECT_EQ(calls, c.seen ? std::vector<std::string>{c.seen} : std::vector<std::string>{});
  }

  struct SettingCase {
    const char* what;
    std::string block;
    int32_t result;
    std::vector<std::string> calls;
  } settings[] = {
      {"baud rate", FakeTapwire::BaudRate(19200), BUS_OK, {"Setting 4=19200"}},
      {"time-outs", FakeTapwire::Timeouts(1, 2, 3, 4, 5), BUS_OK,
       {"Setting 13=1", "Setting 14=2", "Setting 15=3", "Setting 16=4", "Setting 17=5"}},
      {"purge", FakeTapwire::Code(IOCTL_SERIAL_PURGE) + std::string("\x0C\0\0\0", 4), BUS_OK, {"DevClear"}},
      {"set DTR", FakeTapwire::Code(IOCTL_SERIAL_SET_DTR), BUS_OK, {}},
      {"clear DTR", FakeTapwire::Code(IOCTL_SERIAL_CLR_DTR), BUS_OK, {}},
      {"set RTS", FakeTapwire::Code(IOCTL_SERIAL_SET_RTS), BUS_OK, {}},
      {"clear RTS", FakeTapwire::Code(IOCTL_SERIAL_CLR_RTS), BUS_OK, {}},
      {"an unknown serial code", FakeTapwire::Code(0x1B0050), BUS_OK, {}},
      {"less than a code", std::string("\x04\x00", 2), BUS_OK, {}},
      {"a baud rate of 12 bytes", FakeTapwire::BaudRate(19200) + "1234", 4008, {}},
      {"a baud rate of 4 bytes", FakeTapwire::Code(IOCTL_SERIAL_SET_BAUD_RATE), 4008, {}},
      {"time-outs of 20 bytes", FakeTapwire::Timeouts(1, 2, 3, 4, 5).substr(0, 20), 4009, {}},
  };
  for (const SettingCase& c : settings) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driver.Setting(c.block), c.result);
    EXPECT_EQ(Calls(Take()), c.calls);
  }
  EXPECT_TRUE(Warned(4008, "IOCTL_SERIAL_SET_BAUD_RATE Wrong size of data from tapwire."));
  EXPECT_TRUE(Warned(4009, "IOCTL_SERIAL_SET_TIMEOUTS Wrong size of data from tapwire."));

  // The time-outs stop at the first failure, whose code is the result.
  g_failSetting = SETTING_READ_TOTAL_CONSTANT;
  EXPECT_EQ(driver.Setting(FakeTapwire::Timeouts(1, 2, 3, 4, 5)), BUS_ERR_SERIAL_TIMEOUTS);
  std::vector<Seen> seen = Take();
  EXPECT_EQ(Calls(seen), (std::vector<std::string>{"Setting 13=1", "Setting 14=2", "Setting 15=3"}));
  // All of it on one thread that is not the owner's.
  for (const Seen& s : seen) EXPECT_NE(s.thread, plat::CurrentThreadId());
}

TEST_F(VirtualCom, TheOwnersSettingsAreSavedBeforeTheClientAndRestoredAtItsNextCall) {
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  Take();
  EXPECT_EQ(driver.Setting(FakeTapwire::BaudRate(19200)), BUS_OK);
  EXPECT_EQ(driver.Write("x"), BUS_OK);
  EXPECT_EQ(owner.Send("own", 0), BUS_OK);
  EXPECT_EQ(Calls(Take()),
            (std::vector<std::string>{"SaveSettings", "Setting 4=19200", "Send x", "RestoreSettings", "Send own"}));
}

TEST_F(VirtualCom, FailuresOfOpenGiveTheirWarningAndInitialize26) {
  struct Case {
    const char* what;
    std::function<void(FakeTapwire&)> arrange;
    const char* instrument;
    int code;
    std::string text;
  } cases[] = {
      {"all instances in use", [](FakeTapwire& d) { d.InUse(32); }, "SERVED", 4010,
       "Failed to open a tapwire device object, all instances are in use."},
      {"no driver", [](FakeTapwire& d) { d.FailOpen(2); }, "SERVED", 4011,
       "Failed to open a tapwire device object (\\\\.\\TAPWIRE1\\a: the fake driver is told to fail). OS error "
       "code 0x00000002. Is the tapwire.sys driver installed in the system?"},
      {"no COM port made", [](FakeTapwire& d) { d.FailPort(); }, "SERVED", 4015,
       "The device driver failed to create the vcom-port (COM5).\n"},
      {"VirtualCOM 201", [](FakeTapwire&) {}, "COM201", 4014, "Invalid comport number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTapwire fake;
    c.arrange(fake);
    events.Clear();
    {
      CBusBroker owner(nullptr);
      char type[BUS_ID_ROOM];
      EXPECT_EQ(owner.Initialize(c.instrument, type, BUS_ID_ROOM), BUS_ERR_VIRTUAL_COM);
      EXPECT_TRUE(Warned(c.code, c.text));
      EXPECT_EQ(fake.OpenedInstance(), -1);  // what was set up is gone
      EXPECT_EQ(owner.Send("still", 0), BUS_OK);  // the device serves without a port
    }
  }
  // The next free instance is taken.
  FakeTapwire fake;
  fake.InUse(3);
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(fake.OpenedInstance(), 4);
}

TEST_F(VirtualCom, AKindThatCannotBeIssuedStopsWhileTheOthersGoOn) {
  driver.Refuse(Kind::Read);
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(driver.Write("a"), BUS_OK);
  EXPECT_EQ(driver.Setting(FakeTapwire::BaudRate(4800)), BUS_OK);
  EXPECT_EQ(driver.Write("b"), BUS_OK);
  EXPECT_EQ(driver.Issued(Kind::Read), 0);
  EXPECT_FALSE(driver.Read(5, 200));
  EXPECT_EQ(Calls(Take()), (std::vector<std::string>{"SaveSettings", "Send a", "Setting 4=4800", "Send b"}));
}

TEST_F(VirtualCom, CloseWaitsForAThreadInsideALongOwnerCallWithoutKillingIt) {
  testkit::VirtualClock clock;
  plat::Clock* previous = plat::SetClock(&clock);
  auto owner = std::make_unique<CBusBroker>(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner->Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_block = true;
  }
  ASSERT_TRUE(driver.Complete(Kind::Write, "slow"));
  std::atomic<bool> destroyed{false};
  std::thread closer([&] {
    owner.reset();
    destroyed = true;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));  // Close waits for the thread, on the clock
  clock.Advance(5000);
  ASSERT_TRUE(events.WaitFor({.text = "ERROR(4002)"}));
  std::optional<plat::EventRecord> stuck = events.Find("ERROR(4002)");
  ASSERT_TRUE(stuck);
  EXPECT_EQ(stuck->text.find("terminate"), std::string::npos) << stuck->text;
  EXPECT_FALSE(destroyed.load());  // still waiting
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_block = false;
  }
  g_released.notify_all();
  closer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(driver.PortRequests(), (std::vector<int>{5, 0}));  // the port went after the thread
  EXPECT_EQ(driver.OpenedInstance(), -1);
  plat::SetClock(previous);
}

TEST_F(VirtualCom, ItsLinesAreTracedOnlyWithTheTapwireSwitch) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    bustest::CaptureWindow::Reset();
    busbroker::CDataForAllDevice* table = busbroker::Table();
    table->Record(table->FindIndex("SERVED")).switches[BUS_TRACE_TAPWIRE] = on ? 1 : 0;
    CBusBroker owner(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(owner.Initialize("SERVED", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(driver.Write("abc"), BUS_OK);
    EXPECT_TRUE(driver.Read(8));
    std::vector<std::string> lines;
    for (const bustest::TraceLine& line : bustest::CaptureWindow::Lines("tapwire1")) lines.push_back(line.text);
    if (on)
      EXPECT_EQ(lines, (std::vector<std::string>{"Successfully created COM5", "Write (3 bytes)", "Read (max 8 bytes)"}));
    else
      EXPECT_TRUE(lines.empty());
    // The client's own operations follow the same switch.
    EXPECT_EQ(bustest::CaptureWindow::Lines("Send").size(), on ? 1u : 0u);
  }
}

// A serial owner: what the client changes reaches the port and is undone at
// the owner's next call.
TEST_F(VirtualCom, ASerialOwnersLineSpeedIsRestoredAtItsNextCall) {
  testkit::PtyPair pty;
  pty.LinkAsCom(3);
  ASSERT_TRUE(bustest::EditTree([](plat::RegKey& root) {
    plat::RegKey& port = root.Create("BusDevice").Create("Com3");
    bustest::Sz(port, "Type", "CSerial");
    bustest::Dword(port, "BoardId", 3);
    plat::RegKey& key = bustest::Instrument(root, "PHONE");
    bustest::Sz(key, "BusDevice", "Com3");
    bustest::Dword(key, "VirtualCOM", 7);
  }));
  ASSERT_TRUE(BusReattachForTests());
  CBusBroker owner(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(owner.Initialize("PHONE", type, BUS_ID_ROOM), BUS_OK);
  ASSERT_EQ(pty.Termios().ospeed, 9600u);
  EXPECT_EQ(driver.Setting(FakeTapwire::BaudRate(19200)), BUS_OK);
  EXPECT_EQ(pty.Termios().ospeed, 19200u);
  EXPECT_EQ(driver.Write("AT\r"), BUS_OK);
  EXPECT_EQ(pty.Receive(3, 2000), "AT\r");
  EXPECT_EQ(owner.Send("ATZ\r", 0), BUS_OK);
  EXPECT_EQ(pty.Termios().ospeed, 9600u);
  EXPECT_EQ(pty.Receive(4, 2000), "ATZ\r");
}

}  // namespace
