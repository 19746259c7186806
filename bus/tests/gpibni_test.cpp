// CGpibNi against the board library stand-in and simulated instruments: the
// registry values, board set-up once per process, time-out codes, error
// mapping, transfers, serial poll, and service-request notification switched
// on and off from inside and outside the handler.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "benchplat/dynlib.h"
#include "bus_tree.h"
#include "gpib_boards.h"
#include "busbroker.h"
#include "gpibni.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;

// Error codes of the board library.
constexpr int kEnol = 2, kEarg = 4, kEbus = 14;

plat::RegKey BusDeviceKey(std::optional<uint32_t> board) {
  plat::RegKey key("Gpib");
  bustest::Sz(key, "Class", "CGpibNi");
  if (board) bustest::Dword(key, "BoardId", *board);
  return key;
}

plat::RegKey InstrumentKey(std::optional<uint32_t> address, std::optional<uint32_t> secondary = std::nullopt) {
  plat::RegKey key("Tester");
  if (address) bustest::Dword(key, "Address", *address);
  if (secondary) bustest::Dword(key, "SecondaryAddress", *secondary);
  return key;
}

// The calling thread's error of the board library's last call (the library is
// the one the device loaded: the same file, loaded once).
int LastLibraryError() {
  static auto error = reinterpret_cast<int (*)()>(
      plat::GetProcAddress(plat::LoadLibrary("GPIB-32.DLL"), "ThreadIberr"));
  return error ? error() : -1;
}

class GpibNi : public ::testing::Test {
 protected:
  // Opens a device on (board, address); EXPECTs the result.
  std::unique_ptr<CGpibNi> Open(uint32_t board, uint32_t address, int expected = BUS_OK,
                                std::optional<uint32_t> secondary = std::nullopt) {
    auto device = std::make_unique<CGpibNi>();
    std::string busType;
    EXPECT_EQ(device->Init(BusDeviceKey(board), InstrumentKey(address, secondary), "Tester", busType), expected);
    EXPECT_EQ(busType, "GPIB");
    return device;
  }
  bool Warned(const std::string& text) {
    return events.Find({.source = "busbroker", .type = plat::EventType::Warning, .text = text}).has_value();
  }

  bustest::TempRoot root;
  testkit::EventCapture events;
};

TEST_F(GpibNi, RegistryValuesThatAreMissingOrOutOfRangeFailInit) {
  struct Case {
    const char* what;
    std::optional<uint32_t> board, address;
    int expected;
  } cases[] = {
      {"no BoardId", std::nullopt, 5, BUS_ERR_NO_BOARD_ID},
      {"BoardId 4", 4, 5, BUS_ERR_NO_BOARD_ID},
      {"BoardId 255 (a -1 written as one byte)", 255, 5, BUS_ERR_NO_BOARD_ID},
      {"BoardId 0 without Address", 0, std::nullopt, BUS_ERR_NO_ADDRESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGpibNi device;
    std::string busType;
    EXPECT_EQ(device.Init(BusDeviceKey(c.board), InstrumentKey(c.address), "Tester", busType), c.expected);
    EXPECT_EQ(busType, "GPIB");
  }
}

TEST_F(GpibNi, AnAddressTheLibraryRefusesGivesTheMappedCodeWithTheIbdevWarning) {
  std::unique_ptr<CGpibNi> device = Open(0, 31, BUS_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Warned("CGpibNi::Init(Tester)  Error from ibdev: ibsta=0x"));
  EXPECT_TRUE(Warned(", iberr=4"));
}

TEST_F(GpibNi, EveryCallOnADeviceWhoseInitFailedFailsCleanly) {
  CGpibNi device;
  std::string busType;
  ASSERT_EQ(device.Init(BusDeviceKey(9), InstrumentKey(5), "Tester", busType), BUS_ERR_NO_BOARD_ID);
  bustest::ExpectNotInitialized(device);
}

// Without the board library (a process of its own that finds none) Init
// gives 19 and the device stays unopened.
TEST_F(GpibNi, WithoutTheBoardLibraryInitFindsNoBoard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string empty = root.Path().string();
        ::setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
        if (::chdir(empty.c_str()) != 0) std::_Exit(2);
        CGpibNi device;
        std::string busType;
        const int init = device.Init(BusDeviceKey(0), InstrumentKey(5), "Tester", busType);
        const int send = device.Send("*IDN?", 5);
        std::_Exit(init == BUS_ERR_BOARD_NOT_FOUND && send == BUS_ERR_NOT_INITIALIZED && busType == "GPIB" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Board 3 is set up in this test only, so that the first device here is the
// first on that board in the process.
TEST_F(GpibNi, ABoardIsSetUpOnceByTheFirstDeviceOnIt) {
  GpibSim first(3, 4), second(3, 5);
  std::unique_ptr<CGpibNi> a = Open(3, 4);
  EXPECT_EQ(first.Count(Kind::InterfaceClear), 1u);
  EXPECT_TRUE(first.RemoteEnabled());
  std::unique_ptr<CGpibNi> b = Open(3, 5);
  a.reset();
  std::unique_ptr<CGpibNi> c = Open(3, 4);
  EXPECT_EQ(first.Count(Kind::InterfaceClear), 1u);
  EXPECT_EQ(second.Count(Kind::InterfaceClear), 1u);
}

TEST(GpibNiCodes, TimeOutsRoundUpToTheNextLibraryCode) {
  struct Case {
    int ms, code;
  } cases[] = {{0, 0},      {-5, 5},      {1, 5},       {2, 6},       {3, 6},       {10, 7},     {31, 9},
               {300, 10},   {1000, 11},   {2500, 12},   {10000, 13},  {10001, 14},  {100000, 15},
               {300000, 16}, {300001, 17}, {2000000000, 17}};
  for (const Case& c : cases) EXPECT_EQ(CGpibNi::TimeoutCode(c.ms), c.code) << c.ms << " ms";
}

TEST(GpibNiCodes, LibraryErrorsMapToBusCodes) {
  EXPECT_EQ(CGpibNi::MapError(2), BUS_ERR_NO_LISTENERS);
  EXPECT_EQ(CGpibNi::MapError(4), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGpibNi::MapError(6), BUS_ERR_TIMEOUT);
  EXPECT_EQ(CGpibNi::MapError(14), BUS_ERR_GPIB_BUS);
  for (int other : {0, 1, 3, 5, 7, 11, 20, 77}) EXPECT_EQ(CGpibNi::MapError(other), BUS_ERR_GENERAL) << other;
}

// The library reports an option's previous value as the error of a
// successful ibconfig, which shows the code that the last Setting put there.
TEST_F(GpibNi, SettingsReachTheLibraryWithTheirCodes) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  struct Step {
    SETTING_ID_T id;
    int value;
    int previous;  // what the library held before this step
  } steps[] = {
      {SETTING_TIMEOUT, 2500, 13},      // opened with 10 s
      {SETTING_TIMEOUT, 10000, 12},     // 2500 ms set 3 s
      {SETTING_TIMEOUT, 300000, 13},
      {SETTING_TIMEOUT, 400000, 16},
      {SETTING_TIMEOUT, 0, 17},
      {SETTING_TIMEOUT, 1000, 0},       // 0 set no time-out
      {SETTING_SERIAL_POLL_TIMEOUT, 100, 13},  // Init set the serial-poll time-out to 10 s
      {SETTING_SERIAL_POLL_TIMEOUT, 1000, 9},
      {SETTING_EOS_CHAR, '\r', 0},
      {SETTING_EOS_CHAR, '\n', '\r'},
      {SETTING_EOS_MODE, 1, 0},
      {SETTING_EOS_MODE, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.id) + "=" + std::to_string(step.value));
    ASSERT_EQ(device->Setting(step.id, step.value), BUS_OK);
    EXPECT_EQ(LastLibraryError(), step.previous);
  }
  EXPECT_EQ(device->Setting(SETTING_BAUDRATE, 9600), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(device->Setting(SETTING_EOS_CHAR, 300), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Warned("CGpibNi::Setting(Tester)  Error from ibconfig: ibsta=0x"));
}

TEST_F(GpibNi, SendReceiveAndLongAnswersInPieces) {
  GpibSim sim(0, 5);
  sim.On("*IDN?", {"HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0"});
  std::unique_ptr<CGpibNi> device = Open(0, 5);

  char answer[64] = {};
  int length = sizeof answer;
  ASSERT_EQ(device->SendReceive("*IDN?", 5, answer, &length), BUS_OK);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0\n");

  // An answer longer than the buffer: the rest stays for the next read.
  ASSERT_EQ(device->Send("*IDN?", 5), BUS_OK);
  char piece[10];
  length = sizeof piece;
  ASSERT_EQ(device->Receive(piece, &length, true), BUS_OK);
  EXPECT_EQ(std::string(piece, static_cast<size_t>(length)), "HEWLETT-PA");
  length = sizeof answer;
  ASSERT_EQ(device->Receive(answer, &length, false), BUS_OK);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "CKARD,E3632A,0,1.4-5.0-1.0\n");
  EXPECT_EQ(sim.Writes(), (std::vector<std::string>{"*IDN?", "*IDN?"}));
}

TEST_F(GpibNi, TheSecondaryAddressIsTheValuePlus96) {
  GpibSim primaryOnly(0, 8), withSecondary(0, 9, 2);
  primaryOnly.On("*IDN?", {"plain"});
  withSecondary.On("*IDN?", {"extended"});
  for (auto [address, secondary, expected] : {std::tuple{8u, 0u, "plain\n"}, std::tuple{9u, 2u, "extended\n"}}) {
    std::unique_ptr<CGpibNi> device = Open(0, address, BUS_OK, secondary);
    char answer[32];
    int length = sizeof answer;
    ASSERT_EQ(device->SendReceive("*IDN?", 5, answer, &length), BUS_OK);
    EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), expected);
  }
}

TEST_F(GpibNi, LibraryFailuresGiveTheirCodesAndWarnings) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  std::unique_ptr<CGpibNi> nobody = Open(0, 6);  // no instrument there

  EXPECT_EQ(nobody->Send("*RST", 4), BUS_ERR_NO_LISTENERS);
  EXPECT_TRUE(Warned("CGpibNi::Send(Tester)  Error from ibwrt: ibsta=0x"));
  EXPECT_TRUE(Warned(", iberr=2, ibcntl=0"));

  // A silent instrument: the read times out.
  char buffer[32];
  int length = sizeof buffer;
  EXPECT_EQ(device->Receive(buffer, &length, false), BUS_ERR_TIMEOUT);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(Warned("CGpibNi::Receive(Tester)  Error from ibrd: ibsta=0xC"));

  struct Case {
    GpibSim::Op op;
    int niError;
    int expected;
    const char* warning;
  } cases[] = {
      {GpibSim::Op::Write, kEbus, BUS_ERR_GPIB_BUS, "CGpibNi::Send(Tester)  Error from ibwrt"},
      {GpibSim::Op::Read, 20, BUS_ERR_GENERAL, "CGpibNi::Receive(Tester)  Error from ibrd"},
      {GpibSim::Op::SerialPoll, kEarg, BUS_ERR_INVALID_ARGUMENT, "CGpibNi::ReadStatusByte(Tester)  Error from ibrsp"},
      {GpibSim::Op::Clear, kEnol, BUS_ERR_NO_LISTENERS, "CGpibNi::DevClear(Tester)  Error from ibclr"},
      {GpibSim::Op::Trigger, 20, BUS_ERR_GENERAL, "CGpibNi::Trigger(Tester)  Error from ibtrg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    events.Clear();
    sim.Fail(c.op, c.niError);
    int status = 0;
    length = sizeof buffer;
    int result = c.op == GpibSim::Op::Write        ? device->Send("*RST", 4)
                 : c.op == GpibSim::Op::Read       ? device->Receive(buffer, &length, false)
                 : c.op == GpibSim::Op::SerialPoll ? device->ReadStatusByte(&status)
                 : c.op == GpibSim::Op::Clear      ? device->DevClear()
                                                   : device->Trigger();
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(Warned(c.warning));
  }
  // The device stays usable.
  EXPECT_EQ(device->DevClear(), BUS_OK);
  EXPECT_EQ(device->Trigger(), BUS_OK);
  EXPECT_EQ(sim.Count(Kind::Clear), 1u);
  EXPECT_EQ(sim.Count(Kind::Trigger), 1u);
}

TEST_F(GpibNi, TheStatusByteIsSignExtended) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  for (auto [byte, expected] : {std::pair{0xC1, -63}, std::pair{0x10, 16}, std::pair{0x80, -128}}) {
    sim.SetStatusByte(static_cast<uint8_t>(byte));
    int status = 0;
    ASSERT_EQ(device->ReadStatusByte(&status), BUS_OK);
    EXPECT_EQ(status, expected);
  }
}

// --- notification ------------------------------------------------------------

// What the notify callback saw; `inside` runs in the callback, `block` holds it
// until Release. Real-time waits are bounded so that a fault fails the test.
struct Recorder {
  struct Call {
    int event, status;
    uintptr_t word;
  };
  std::function<void()> inside;
  bool block = false;

  std::mutex m;
  std::condition_variable cv;
  std::vector<Call> calls;
  bool running = false;
  bool released = false;

  static void Callback(int event, int status, uintptr_t word) {
    auto* self = reinterpret_cast<Recorder*>(word);
    {
      std::unique_lock<std::mutex> lock(self->m);
      self->running = true;
      self->cv.notify_all();
      if (self->block) self->cv.wait_for(lock, std::chrono::seconds(20), [self] { return self->released; });
    }
    struct Done {
      Recorder* self;
      int event, status;
      uintptr_t word;
      ~Done() {
        std::lock_guard<std::mutex> lock(self->m);
        self->calls.push_back({event, status, word});
        self->running = false;
        self->cv.notify_all();
      }
    } done{self, event, status, word};
    if (self->inside) self->inside();
  }
  uintptr_t Word() { return reinterpret_cast<uintptr_t>(this); }
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n && !running; });
  }
  bool WaitRunning() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return running; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return calls.size();
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(m);
    return running;
  }
};

TEST_F(GpibNi, AServiceRequestReachesTheCallbackWithTheSignExtendedStatus) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x81);  // 0x81 | RQS
  ASSERT_TRUE(recorder.WaitCalls(1));
  sim.RequestService(0x10);
  ASSERT_TRUE(recorder.WaitCalls(2));
  EXPECT_EQ(recorder.calls[0].event, BUS_NOTIFY_SRQ);
  EXPECT_EQ(recorder.calls[0].status, -63);
  EXPECT_EQ(recorder.calls[0].word, recorder.Word());
  EXPECT_EQ(recorder.calls[1].status, 0x50);
  EXPECT_EQ(sim.Count(Kind::SerialPoll), 2u);  // the handler polled each request

  // Off: a request made now waits for the next callback that is armed.
  ASSERT_EQ(device->SetNotifyCallback(nullptr, 0), BUS_OK);
  sim.RequestService(0x01);
  Recorder next;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, next.Word()), BUS_OK);
  ASSERT_TRUE(next.WaitCalls(1));
  EXPECT_EQ(next.calls[0].status, 0x41);
  EXPECT_EQ(recorder.Count(), 2u);
}

TEST_F(GpibNi, SwitchingOffFromInsideTheCallbackReturnsAtOnce) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  int insideResult = -1;
  recorder.inside = [&] { insideResult = device->SetNotifyCallback(nullptr, 0); };
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  EXPECT_EQ(insideResult, BUS_OK);
  EXPECT_FALSE(Warned("Time-out while waiting for the callback to finish"));

  // The first callback is switched off for good: the next request goes to the
  // one armed after it.
  sim.RequestService(0x02);
  Recorder next;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, next.Word()), BUS_OK);
  ASSERT_TRUE(next.WaitCalls(1));
  EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(GpibNi, SwitchingOffFromAnotherThreadWaitsForARunningCallback) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  recorder.block = true;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x01);
  ASSERT_TRUE(recorder.WaitRunning());

  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(what);
  };
  int result = -1;
  std::thread off([&] {
    result = device->SetNotifyCallback(nullptr, 0);
    note("switched off");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  note("released");
  recorder.Release();
  off.join();
  EXPECT_EQ(result, BUS_OK);
  EXPECT_EQ(order, (std::vector<std::string>{"released", "switched off"}));
  EXPECT_FALSE(Warned("Time-out while waiting"));
}

TEST_F(GpibNi, SwitchingOffGivesUpAfterAboutFourSecondsButTheDestructorNever) {
  testkit::VirtualClock clock;
  testkit::ClockGuard guard(clock);
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  recorder.block = true;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x01);
  ASSERT_TRUE(recorder.WaitRunning());

  // SetNotifyCallback: a warning after 201 looks of 20 ms, then it goes on.
  int result = -1;
  std::thread off([&] { result = device->SetNotifyCallback(nullptr, 0); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(4000);
  EXPECT_FALSE(Warned("Time-out while waiting"));
  clock.Advance(100);
  ASSERT_TRUE(events.WaitFor({.text = "CGpibNi::SetNotifyCallback(Tester)  Time-out while waiting for the callback "
                                      "to finish."}));
  ASSERT_TRUE(clock.WaitForWaiters(1));  // the 20 ms before the second ibnotify
  clock.Advance(20);
  off.join();
  EXPECT_EQ(result, BUS_OK);
  EXPECT_TRUE(recorder.Running());

  // The destructor: the same warning, and it still waits for the callback.
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  events.Clear();
  std::atomic<bool> destroyed{false};
  std::thread destroy([&] {
    device.reset();
    destroyed = true;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(4100);
  ASSERT_TRUE(events.WaitFor({.text = "Time-out while waiting for the callback to finish."}));
  clock.Advance(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load());
  recorder.Release();
  clock.SetAutoAdvance(true);  // the 20 ms before the second ibnotify
  destroy.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(GpibNi, TheCallbackMayDestroyTheDevice) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  recorder.inside = [&] { device.reset(); };
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  sim.RequestService(0x02);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(device, nullptr);
}

TEST_F(GpibNi, AnExceptionFromTheCallbackIsWrittenAndNotificationGoesOn) {
  GpibSim sim(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  recorder.inside = [] { throw std::runtime_error("receiver fault"); };
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.RequestService(0x01);
  ASSERT_TRUE(recorder.WaitCalls(1));
  ASSERT_TRUE(events.WaitFor({.text = "CGpibNi::GpibNotifyCallback()  Exception in the user callback function."}));
  sim.RequestService(0x02);
  EXPECT_TRUE(recorder.WaitCalls(2));
}

TEST_F(GpibNi, AnInstrumentThatGoesAwayEndsTheNotificationWithAWarning) {
  auto sim = std::make_unique<GpibSim>(0, 5);
  std::unique_ptr<CGpibNi> device = Open(0, 5);
  Recorder recorder;
  ASSERT_EQ(device->SetNotifyCallback(&Recorder::Callback, recorder.Word()), BUS_OK);
  sim.reset();
  ASSERT_TRUE(events.WaitFor({.text = "Error in GpibNotifyCallback(), ibsta=0x8800, iberr=0x2. The service request "
                                      "notification will be switch off."}));
  EXPECT_EQ(recorder.Count(), 0u);
}

// --- through the bus server ---------------------------------------------------

TEST_F(GpibNi, TheBusServerOpensTheClassFromTheRegistry) {
  GpibSim sim(0, 7);
  testkit::ApplyModel(sim, testkit::GpibModel::RsCmu200);
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& tree) {
    plat::RegKey& board = tree.Create("BusDevice").Create("Gpib");
    bustest::Dword(board, "BoardId", 0);
    bustest::Sz(board, "Class", "CGpibNi");
    plat::RegKey& tester = bustest::Instrument(tree, "MobileTester1");
    bustest::Dword(tester, "Address", 7);
    bustest::Dword(tester, "SecondaryAddress", 0);
    bustest::Sz(tester, "BusDevice", "GPIB");
  }));
  ASSERT_TRUE(BusReattachForTests());
  {
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM] = {}, busType[BUS_ID_ROOM] = {};
    ASSERT_EQ(broker.Initialize("MobileTester1", type, busType), BUS_OK);
    EXPECT_STREQ(busType, "GPIB");
    char answer[128];
    int length = sizeof answer;
    ASSERT_EQ(broker.SendReceive("*IDN?", answer, &length), BUS_OK);
    EXPECT_EQ(std::string(answer), std::string(testkit::IdentityOf(testkit::GpibModel::RsCmu200)) + "\n");
  }
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey&) {}));
  EXPECT_TRUE(BusReattachForTests());
}

}  // namespace
