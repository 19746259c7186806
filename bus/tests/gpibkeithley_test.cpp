// CGpibKeithley through the bus server, on the Keithley board library
// stand-in and simulated instruments: the bus traffic of each operation, the
// board set up once, each transfer at its own device's time-out, secondary
// addresses, array reads, service requests on the shared thread, and the
// library failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpib_boards.h"
#include "gpibkeithley.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"
#include "trace_capture.h"

namespace {

using bustest::BoardInstrument;
using bustest::LogEntry;
using bustest::LogOf;
using bustest::Notified;
using bustest::OpenInstrument;
using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;

class KeithleyBus : public ::testing::Test {
 protected:
  bool Install(const std::vector<BoardInstrument>& instruments, bool traced = false) {
    return bustest::InstallBoard("CGpibKeithley", std::nullopt, instruments, traced);
  }
  bool Warned(const std::string& text) { return bustest::Warned(events, text); }

  bustest::TempRoot root;
  testkit::EventCapture events;
};

TEST(KeithleyCommands, BothColumnsOfTheCommandStrings) {
  struct Case {
    int address, secondary;
    CGpibKeithley::Commands expected;
  } cases[] = {
      {5, -1,
       {"UNL LISTEN 5 MTA", "UNL MLA TALK 5", "UNL MLA SPE TALK 5", "UNL UNT LISTEN 5 SDC UNL", "UNL UNT LISTEN 5 GET"}},
      {22, 3,
       {"UNL LISTEN 22 SEC 3 MTA", "UNL MLA TALK 22 SEC 3", "UNL MLA SPE TALK 22 SEC 3",
        "UNL UNT LISTEN 22 SEC 3 SDC UNL", "UNL UNT LISTEN 22 SEC 3 GET"}},
  };
  for (const Case& c : cases) {
    CGpibKeithley::Commands got = CGpibKeithley::BuildCommands(c.address, c.secondary);
    EXPECT_EQ(got.listen, c.expected.listen);
    EXPECT_EQ(got.talk, c.expected.talk);
    EXPECT_EQ(got.serialPoll, c.expected.serialPoll);
    EXPECT_EQ(got.clear, c.expected.clear);
    EXPECT_EQ(got.trigger, c.expected.trigger);
  }
}

TEST(KeithleyCodes, TheTimeOutBitGivesTimeoutEverythingElseGeneral) {
  EXPECT_EQ(CGpibKeithley::MapStatus(0x8), BUS_ERR_TIMEOUT);
  EXPECT_EQ(CGpibKeithley::MapStatus(0x8 | 0x1000), BUS_ERR_TIMEOUT);
  for (int other : {0x1, 0x20, 0x200, 0x1000}) EXPECT_EQ(CGpibKeithley::MapStatus(other), BUS_ERR_GENERAL) << other;
}

TEST_F(KeithleyBus, EachOperationIsItsBusTrafficAtTheAddressedInstrumentOnly) {
  GpibSim meter(0, 5), other(0, 9);
  ASSERT_TRUE(Install({{"Meter", 5}, {"Other", 9}}));
  auto broker = OpenInstrument("Meter");
  auto second = OpenInstrument("Other");
  // The board is set up once, by the first device.
  for (GpibSim* sim : {&meter, &other}) {
    EXPECT_EQ(sim->Count(Kind::InterfaceClear), 1u);
    EXPECT_EQ(sim->Count(Kind::RemoteEnable), 1u);
    EXPECT_TRUE(sim->RemoteEnabled());
  }
  other.ClearLog();
  bustest::ExpectOperations(*broker, meter, bustest::GpibOperations(meter, "KEITHLEY,2306,0,B02", '\n', "1.5\n", "2.5\n"));
  EXPECT_TRUE(other.Log().empty());
}

// Both instruments are silent: every read waits out the time-out of its own
// device, whatever the other set last and after notification was switched off
// (which sets the board to "do not wait").
TEST_F(KeithleyBus, EachTransferRunsAtItsOwnDevicesTimeOut) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  GpibSim fast(0, 5), slow(0, 6);
  ASSERT_TRUE(Install({{"Fast", 5}, {"Slow", 6}}));
  auto a = OpenInstrument("Fast");
  auto b = OpenInstrument("Slow");
  ASSERT_EQ(a->Setting(SETTING_TIMEOUT, 1000), BUS_OK);
  ASSERT_EQ(b->Setting(SETTING_TIMEOUT, 5000), BUS_OK);
  auto readTakes = [&clock](CBusBroker& broker) {
    uint64_t start = clock.NowMs();
    char answer[16];
    int length = sizeof answer;
    EXPECT_EQ(broker.Receive(answer, &length), BUS_ERR_TIMEOUT);
    return clock.NowMs() - start;
  };
  EXPECT_EQ(readTakes(*a), 1000u);
  EXPECT_EQ(readTakes(*b), 5000u);
  EXPECT_EQ(readTakes(*a), 1000u);

  // The switch-off joins the service-request thread with a timed wait, which
  // auto-advance would end by time-out at once: the clock stands still here.
  clock.SetAutoAdvance(false);
  Notified notified;
  ASSERT_EQ(a->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  ASSERT_EQ(a->SetNotifyCallback(nullptr, 0), BUS_OK);
  clock.SetAutoAdvance(true);
  EXPECT_EQ(readTakes(*b), 5000u);
  EXPECT_EQ(readTakes(*a), 1000u);
  EXPECT_TRUE(Warned("CGpibKeithley::Receive(); rarray returned status 0x00000008"));
}

// The service-request thread raises the board's time-out to 100 ms before it
// waits; a device with 50 ms still reads at 50 ms.
TEST_F(KeithleyBus, TheThreadsTimeOutDoesNotReachADevicesTransfer) {
  testkit::VirtualClock clock;
  testkit::ClockGuard guard(clock);
  GpibSim meter(0, 5);
  ASSERT_TRUE(Install({{"Meter", 5}}));
  auto broker = OpenInstrument("Meter");
  ASSERT_EQ(broker->Setting(SETTING_TIMEOUT, 50), BUS_OK);
  Notified notified;
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  ASSERT_TRUE(clock.WaitForWaiters(1));  // the thread waits for a request, 100 ms
  auto read = std::async(std::launch::async, [&broker] {
    char answer[16];
    int length = sizeof answer;
    return broker->Receive(answer, &length);
  });
  ASSERT_TRUE(clock.WaitForWaiters(2));
  clock.Advance(50);
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), BUS_ERR_TIMEOUT);
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
}

TEST_F(KeithleyBus, TheSecondaryAddressChoosesTheEndpointAndNoneOrNegativeUsesTheFirstColumn) {
  GpibSim plain(0, 5), extended(0, 5, 3), seven(0, 7);
  ASSERT_TRUE(Install({{"Extended", 5, 3}, {"Plain", 5}, {"Negative", 7, 0xFFFFFFFFu}}));
  auto e = OpenInstrument("Extended");
  auto p = OpenInstrument("Plain");
  auto n = OpenInstrument("Negative");
  ASSERT_EQ(e->Send("TO 5,3", 0), BUS_OK);
  ASSERT_EQ(p->Send("TO 5", 0), BUS_OK);
  ASSERT_EQ(n->Send("TO 7", 0), BUS_OK);
  EXPECT_EQ(extended.Writes(), std::vector<std::string>{"TO 5,3"});
  EXPECT_EQ(plain.Writes(), std::vector<std::string>{"TO 5"});
  EXPECT_EQ(seven.Writes(), std::vector<std::string>{"TO 7"});
}

TEST_F(KeithleyBus, AnArrayReadThatFillsTheBufferWithoutEndFails) {
  GpibSim meter(0, 5);
  meter.On("READ?", {"0123456789"});
  ASSERT_TRUE(Install({{"Meter", 5}}));
  auto broker = OpenInstrument("Meter");
  ASSERT_EQ(broker->Send("READ?", 0), BUS_OK);
  char answer[64];
  int length = 6;  // room for five bytes and the NUL
  EXPECT_EQ(broker->Receive(answer, &length), BUS_ERR_GENERAL);
  EXPECT_TRUE(Warned("CGpibKeithley::Receive(); rarray returned status 0x00000000"));
  // The answer is cut at the count: the rest ends with END.
  events.Clear();
  length = sizeof answer;
  EXPECT_EQ(broker->Receive(answer, &length), BUS_OK);
  EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "56789\n");
  EXPECT_FALSE(Warned("rarray returned"));
}

TEST_F(KeithleyBus, AFailedStatusByteReadFailsAndTheBusIsStillFreed) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  GpibSim meter(0, 5);
  meter.On("MEAS?", {"1.25"});
  ASSERT_TRUE(Install({{"Meter", 5}}));
  auto broker = OpenInstrument("Meter");
  meter.SetStatusByte(0x10);
  struct Case {
    std::function<void()> fault;
    int expected;
    const char* warning;
  } cases[] = {
      {[&meter] { meter.Silence(GpibSim::Op::SerialPoll); }, BUS_ERR_TIMEOUT, "rarray returned status 0x00000008."},
      {[&meter] { meter.Fail(GpibSim::Op::SerialPoll, 20); }, BUS_ERR_GENERAL, "rarray returned status 0x00002000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    c.fault();
    int status = 12345;
    EXPECT_EQ(broker->ReadStatusByte(&status), c.expected);
    EXPECT_EQ(status, -1) << "no stale byte";
    EXPECT_TRUE(Warned(std::string("CGpibKeithley::ReadStatusByte(); ") + c.warning));
    // Serial-poll mode was ended: a read brings the answer, not a status byte.
    char answer[16];
    int length = sizeof answer;
    ASSERT_EQ(broker->SendReceive("MEAS?", answer, &length), BUS_OK);
    EXPECT_EQ(std::string(answer, static_cast<size_t>(length)), "1.25\n");
  }
  int status = 0;
  ASSERT_EQ(broker->ReadStatusByte(&status), BUS_OK);
  EXPECT_EQ(status, 0x10);
}

// --- service requests ----------------------------------------------------------

// On a virtual clock that only the test moves: nothing here waits out a
// time-out.
class KeithleySrq : public KeithleyBus {
 protected:
  testkit::VirtualClock clock;
  testkit::ClockGuard guard{clock};
  bustest::CaptureWindowGuard window;
};

TEST_F(KeithleySrq, ARequestCallsTheCallbackOnTheThreadAndEntriesWithoutOneArePolledAndDropped) {
  GpibSim meter(0, 5), quiet(0, 6);
  ASSERT_TRUE(Install({{"Meter", 5}, {"Quiet", 6}}, true));
  auto broker = OpenInstrument("Meter");
  auto other = OpenInstrument("Quiet");
  Notified notified;
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  quiet.RequestService(0x02);
  meter.RequestService(0x81);
  ASSERT_TRUE(notified.WaitCalls(1));
  EXPECT_TRUE(bustest::Eventually([&] { return quiet.Count(Kind::SerialPoll) >= 1; }));
  EXPECT_EQ(notified.Count(), 1u);
  EXPECT_EQ(notified.calls[0].event, BUS_NOTIFY_SRQ);
  EXPECT_EQ(notified.calls[0].status, -63);  // 0xC1 sign-extended
  EXPECT_EQ(notified.calls[0].word, notified.Word());
  EXPECT_NE(notified.calls[0].thread, std::this_thread::get_id());
  std::vector<std::string> srq;
  for (const bustest::TraceLine& line : bustest::CaptureWindow::Lines("SRQ")) srq.push_back(line.instrument + ": " + line.text);
  ASSERT_EQ(srq.size(), 2u);
  EXPECT_EQ(srq[0], "Meter: Status byte 0xC1...");
  EXPECT_EQ(srq[1].rfind("Meter: ...time in user function: ", 0), 0u) << srq[1];

  // The last switch-off ends the thread without a time-out running out (the
  // clock stands still); a later switch-on delivers again.
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
  EXPECT_EQ(clock.Waiters(), 0u);
  meter.RequestService(0x01);
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  ASSERT_TRUE(notified.WaitCalls(2));
  EXPECT_EQ(notified.calls[1].status, 0x41);
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
}

TEST_F(KeithleySrq, SwitchingOffInsideTheCallbackStopsTheThreadAndSwitchingOnAgainDelivers) {
  GpibSim meter(0, 5);
  ASSERT_TRUE(Install({{"Meter", 5}}));
  auto broker = OpenInstrument("Meter");
  Notified notified;
  int insideResult = -1;
  notified.inside = [&] { insideResult = broker->SetNotifyCallback(nullptr, 0); };
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  meter.RequestService(0x01);
  ASSERT_TRUE(notified.WaitCalls(1));
  EXPECT_EQ(insideResult, BUS_OK);
  EXPECT_TRUE(bustest::Eventually([&] { return clock.Waiters() == 0; })) << "the thread has ended";

  // Off and on again inside the callback: the thread goes on.
  notified.inside = [&] {
    broker->SetNotifyCallback(nullptr, 0);
    insideResult = broker->SetNotifyCallback(&Notified::Callback, notified.Word());
  };
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  meter.RequestService(0x02);
  ASSERT_TRUE(notified.WaitCalls(2));
  EXPECT_EQ(insideResult, BUS_OK);
  notified.inside = nullptr;
  meter.RequestService(0x03);
  ASSERT_TRUE(notified.WaitCalls(3));
  EXPECT_EQ(notified.calls[2].status, 0x43);
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
  EXPECT_FALSE(Warned("CRITICAL ERROR"));
}

TEST_F(KeithleySrq, TwoDevicesOnOneAddressKeepTheirOwnCallbacks) {
  GpibSim meter(0, 5);
  ASSERT_TRUE(Install({{"First", 5}, {"Second", 5}}));
  auto first = OpenInstrument("First");
  auto second = OpenInstrument("Second");
  Notified a, b;
  ASSERT_EQ(first->SetNotifyCallback(&Notified::Callback, a.Word()), BUS_OK);
  ASSERT_EQ(second->SetNotifyCallback(&Notified::Callback, b.Word()), BUS_OK);
  ASSERT_EQ(second->SetNotifyCallback(nullptr, 0), BUS_OK);
  meter.RequestService(0x01);
  ASSERT_TRUE(a.WaitCalls(1));
  EXPECT_EQ(a.calls[0].word, a.Word());
  EXPECT_EQ(b.Count(), 0u);
  ASSERT_EQ(first->SetNotifyCallback(nullptr, 0), BUS_OK);
}

TEST_F(KeithleySrq, DestroyingTheDeviceThatStartedTheThreadLeavesTheOthersNotified) {
  GpibSim meter(0, 5), supply(0, 6);
  ASSERT_TRUE(Install({{"Meter", 5}, {"Supply", 6}}, true));
  auto starter = OpenInstrument("Meter");
  auto other = OpenInstrument("Supply");
  Notified a, b;
  ASSERT_EQ(starter->SetNotifyCallback(&Notified::Callback, a.Word()), BUS_OK);
  ASSERT_EQ(other->SetNotifyCallback(&Notified::Callback, b.Word()), BUS_OK);
  starter.reset();
  supply.RequestService(0x04);
  ASSERT_TRUE(b.WaitCalls(1));
  EXPECT_EQ(b.calls[0].status, 0x44);
  EXPECT_EQ(a.Count(), 0u);
  std::vector<bustest::TraceLine> lines = bustest::CaptureWindow::Lines("SRQ");
  ASSERT_FALSE(lines.empty());
  for (const bustest::TraceLine& line : lines) EXPECT_EQ(line.instrument, "Supply") << line.text;
  ASSERT_EQ(other->SetNotifyCallback(nullptr, 0), BUS_OK);
}

TEST_F(KeithleySrq, AnExceptionFromTheCallbackIsWrittenAndNotificationGoesOn) {
  GpibSim meter(0, 5);
  ASSERT_TRUE(Install({{"Meter", 5}}));
  auto broker = OpenInstrument("Meter");
  Notified notified;
  bool thrown = false;
  notified.inside = [&thrown] {
    if (!std::exchange(thrown, true)) throw std::runtime_error("receiver fault");
  };
  ASSERT_EQ(broker->SetNotifyCallback(&Notified::Callback, notified.Word()), BUS_OK);
  meter.RequestService(0x01);
  ASSERT_TRUE(events.WaitFor({.text = "CGpibKeithley::SrqThread()  Exception in the user callback function."}));
  meter.RequestService(0x02);
  ASSERT_TRUE(notified.WaitCalls(1));
  EXPECT_EQ(notified.calls[0].status, 0x42);
  ASSERT_EQ(broker->SetNotifyCallback(nullptr, 0), BUS_OK);
}

// --- the device itself ------------------------------------------------------------

plat::RegKey Key(const char* name, std::optional<uint32_t> address) {
  plat::RegKey key(name);
  if (address) bustest::Dword(key, "Address", *address);
  return key;
}

TEST_F(KeithleyBus, WithoutAddressInitFailsAndEveryLaterCallGivesNotInitialized) {
  GpibSim meter(0, 5);
  CGpibKeithley device;
  std::string busType;
  ASSERT_EQ(device.Init(Key("Board", std::nullopt), Key("Meter", std::nullopt), "Meter", busType), BUS_ERR_NO_ADDRESS);
  EXPECT_EQ(busType, "GPIB");
  bustest::ExpectNotInitialized(device);
  EXPECT_EQ(meter.Log().size(), 0u);
}

// Each case in a process of its own that loads the library from a folder of
// its own (or finds no board).
TEST_F(KeithleyBus, LibraryFailuresGiveTheirCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::string libraryFolder;  // empty: the normal one
    bool bench;                 // an instrument runs (the board exists)
    int init, notify;
  } cases[] = {
      {"no library", root.Path().string(), true, BUS_ERR_KEITHLEY_DRIVER, BUS_ERR_NOT_INITIALIZED},
      {"a required function missing", BUS_TEST_LIBS "/keithley-nospoll", true, BUS_ERR_PROC_ADDRESS,
       BUS_ERR_NOT_INITIALIZED},
      {"no board", "", false, BUS_ERR_BOARD_NOT_FOUND, BUS_ERR_NOT_INITIALIZED},
      {"no ieee488_waitSRQ", BUS_TEST_LIBS "/keithley-nowait", true, BUS_OK, BUS_ERR_NOT_SUPPORTED_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          if (!c.libraryFolder.empty()) ::setenv("BENCHDESK_LIBDIR", c.libraryFolder.c_str(), 1);
          if (::chdir(root.Path().c_str()) != 0) std::_Exit(2);
          std::unique_ptr<GpibSim> sim;
          if (c.bench) sim = std::make_unique<GpibSim>(0, 5);
          CGpibKeithley device;
          std::string busType;
          int init = device.Init(Key("Board", std::nullopt), Key("Meter", 5), "Meter", busType);
          int notify = device.SetNotifyCallback(&Notified::Callback, 0);
          std::_Exit(init == c.init && notify == c.notify ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
