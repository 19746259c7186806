// CBusBroker through the shared library, with testkit's scripted device behind
// it: Initialize and its registry, the common frame, error modes, trace lines,
// the external log, GetInfo and the load-once configuration.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/prompts.h"
#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/virtual_clock.h"
#include "trace_capture.h"

namespace {

using bustest::CaptureWindow;
using bustest::Dword;
using bustest::Sz;
using testkit::FakeOp;

// What the error caption shows in place of an id while no Initialize has named one. Once an id has
// been passed, even one that was refused, the caption carries that id instead, as in "busbroker
// [PS_1] Error".
constexpr const char* kNoName = "<No instrument name, please run Initialize!>";

// One call of the error callback. The texts are copied into strings, so a report stays valid after
// the callback has returned; the thread id lets a test compare the reporting thread with the one
// whose call failed.
struct ErrorReport {
  std::string text, caption;
  std::thread::id thread;
};
// Guards g_reports, because a callback runs on whichever thread made the failing call, and
// ErrorModes makes one from a worker thread.
std::mutex g_reportLock;
std::vector<ErrorReport> g_reports;

// The error callback the tests hand to CBusBroker. Its signature has no user argument, so the
// reports have to go to a global list rather than to the fixture.
void CollectError(const char* text, const char* caption) {
  std::lock_guard<std::mutex> guard(g_reportLock);
  g_reports.push_back({text, caption, std::this_thread::get_id()});
}
// Hands out the reports gathered since the last call and leaves the list empty. Tests rely on this
// to tie a count to one operation: a report that is not taken is still there at the next check and
// makes its count one too high.
std::vector<ErrorReport> TakeReports() {
  std::lock_guard<std::mutex> guard(g_reportLock);
  return std::exchange(g_reports, {});
}

// Common ground of the tests: PS1 (type E3632A), TESTER (type E5515C, a sleep of 300) and the
// logical id PS_1, which stands for PS1 with slot 1 and sub-part 2. A CBusBroker is made by the
// test body or a derived fixture, because Install and Reload need that no object is alive.
class BusBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report list is global and outlives a test, so anything an earlier test left behind is
    // dropped first.
    TakeReports();
    ps = bus.AddInstrument("PS1", "E3632A");
    tester = bus.AddInstrument("TESTER", "E5515C", 300);
    bus.AddLogicalId("PS_1", "PS1", 1, 2);
    // Comes after the instruments and the logical id have been added, so that the installed tree
    // holds them.
    ASSERT_TRUE(bus.Install());
  }
  // Changes the tree and has the library read it again.
  void Reload(const std::function<void(plat::RegKey&)>& edit) {
    // A failing ASSERT leaves only this helper, not the test that called it; the test would go on
    // with the old configuration.
    ASSERT_TRUE(bustest::EditTree(edit));
    // Editing the tree alone changes nothing for the library, which keeps what it read at load.
    // The reattach is refused while a CBusBroker exists, so Reload has to come before the test
    // makes its first object, or after the last one is gone.
    ASSERT_TRUE(BusReattachForTests());
  }
  // An instrument on its own bus-device key.
  static void AddInstrumentOn(plat::RegKey& root, const std::string& id, const std::string& busDevice) {
    Sz(bustest::Instrument(root, id), "BusDevice", busDevice);
  }

  // Members are built in this order and destroyed in reverse, so the captures for windows, events
  // and prompts are in place before the fake bus is made and outlast it.
  bustest::CaptureWindowGuard windows;
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
  testkit::FakeBus bus;
  testkit::FakeInstrument ps, tester;
};

// ---------------------------------------------------------------------------
// Not initialised

TEST_F(BusBroker, EveryOperationWithoutInitializeReturns7AndReportsIt) {
  // Initialize is deliberately not called on this object.
  CBusBroker broker(&CollectError);
  char buffer[16] = "keep";
  int length = sizeof buffer;
  int status = 0;
  // The lambdas capture by reference and share one buffer, length and status, so the checks after
  // the loop cover what all the calls together did to them.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"Send", [&] { return broker.Send("*IDN?", 0); }},
      {"Receive", [&] { return broker.Receive(buffer, &length); }},
      {"SendReceive", [&] { return broker.SendReceive("*IDN?", buffer, &length); }},
      {"SendReceive/4", [&] { return broker.SendReceive("*IDN?", 5, buffer, &length); }},
      {"ReadStatusByte", [&] { return broker.ReadStatusByte(&status); }},
      {"DevClear", [&] { return broker.DevClear(); }},
      {"Trigger", [&] { return broker.Trigger(); }},
      {"Setting", [&] { return broker.Setting(SETTING_TIMEOUT, 100); }},
      {"SetNotifyCallback", [&] { return broker.SetNotifyCallback(nullptr, 0); }},
      {"Log", [&] { return broker.Log("x", 1, BUS_LOG_SENT); }},
  };
  for (const auto& [name, call] : operations) {
    EXPECT_EQ(call(), BUS_ERR_NOT_INITIALIZED) << name;
    // Taken inside the loop, so that the count of one belongs to this operation alone.
    std::vector<ErrorReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u) << name;
    EXPECT_EQ(reports[0].text, "The object is not created (not initialized)") << name;
    EXPECT_EQ(reports[0].caption, std::string("busbroker [") + kNoName + "] Error") << name;
  }
  // Neither Receive nor the two SendReceive forms touched the caller's buffer.
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(status, -1);  // ReadStatusByte sets -1 first
  EXPECT_TRUE(ps.Calls().empty());
}

// ---------------------------------------------------------------------------
// Initialize

TEST_F(BusBroker, InitializeTakesInstrumentIdsAndLogicalIdsAreResolvedFirst) {
  CBusBroker broker(&CollectError);
  // Filled with "x" so that the empty strings checked below can only come from Initialize clearing
  // both outputs on failure.
  char type[BUS_ID_ROOM] = "x", busType[BUS_ID_ROOM] = "x";
  // PS_1 is a logical id. Initialize looks for instrument ids only and does not resolve it, so the
  // tag counts as missing.
  EXPECT_EQ(broker.Initialize("PS_1", type, busType), BUS_ERR_NO_INSTRUMENT_TAG);
  EXPECT_STREQ(type, "");
  EXPECT_STREQ(busType, "");
  std::vector<ErrorReport> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Instrument tag not in registry");
  EXPECT_EQ(reports[0].caption, "busbroker [PS_1] Error");

  char instrument[BUS_ID_ROOM];
  int subPart = 0;
  // The way a caller gets from a logical id to an open device: GetInfo turns PS_1 into PS1, and
  // that result goes to Initialize.
  ASSERT_EQ(broker.GetInfo("PS_1", instrument, &subPart), 0);
  EXPECT_EQ(broker.Initialize(instrument, type, busType), BUS_OK);
  EXPECT_STREQ(type, "E3632A");
  EXPECT_STREQ(busType, "GPIB");
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_TRUE(ps.HasDevice());
  ASSERT_FALSE(ps.Calls().empty());
  // Opening the device is the first thing the instrument sees, with the instrument id as its
  // argument.
  EXPECT_EQ(ps.Calls()[0].op, FakeOp::Init);
  EXPECT_EQ(ps.Calls()[0].data, "PS1");
}

TEST_F(BusBroker, InitializeWithATypeBufferCutsTheTypeAndEmptiesItOnFailure) {
  {
    // This object lives in its own block because it holds PS1. Were it still alive at the end of
    // the test, the last Initialize would be refused as already created.
    CBusBroker broker(nullptr);
    char type[4] = "xyz";
    EXPECT_EQ(broker.Initialize("PS1", type, static_cast<int>(sizeof type)), BUS_OK);
    // Room for 4 characters is three of the type and the NUL, so "E3632A" becomes "E36". The cut
    // is no error: the result is still BUS_OK.
    EXPECT_STREQ(type, "E36");
  }
  CBusBroker broker(nullptr);
  char type[8] = "xyz";
  // Instrument ids are case-sensitive: "ps1" does not find PS1.
  EXPECT_EQ(broker.Initialize("ps1", type, static_cast<int>(sizeof type)), BUS_ERR_NO_INSTRUMENT_TAG);
  EXPECT_STREQ(type, "");
  EXPECT_EQ(broker.Initialize("PS1", nullptr, 0), BUS_OK);  // no type buffer at all
}

TEST_F(BusBroker, AnInstrumentIdIsOpenInOneObjectPerProcess) {
  // Held by pointer so that the test can destroy the holder halfway and see the id become free.
  auto first = std::make_unique<CBusBroker>(&CollectError);
  CBusBroker second(&CollectError);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(first->Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(second.Initialize("PS1", type, BUS_ID_ROOM), BUS_ERR_ALREADY_CREATED);
  std::vector<ErrorReport> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "The object is already created for the id.");
  EXPECT_EQ(reports[0].caption, "busbroker [PS1] Error");
  // The refused object got no device, and in particular no share in the first object's one.
  EXPECT_EQ(second.Send("X", 0), BUS_ERR_NOT_INITIALIZED);

  // A second Initialize on the holder itself, even for another id, keeps it
  // on its first device.
  EXPECT_EQ(first->Initialize("TESTER", type, BUS_ID_ROOM), BUS_ERR_ALREADY_CREATED);
  // The refused call stopped before a device for TESTER was made, so TESTER stays free for others.
  EXPECT_FALSE(tester.HasDevice());
  EXPECT_EQ(first->Send("VOLT 1", 0), BUS_OK);
  EXPECT_EQ(ps.Sent(), std::vector<std::string>{"VOLT 1"});

  // Destroying the holder deletes its device and releases the id, which is why the same call on
  // the second object now succeeds.
  first.reset();
  EXPECT_FALSE(ps.HasDevice());
  EXPECT_EQ(second.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
}

TEST_F(BusBroker, RegistryFaultsOfTheInstrumentAndItsBusDevice) {
  Reload([](plat::RegKey& root) {
    AddInstrumentOn(root, "NOBUS", "");
    // The helper has just written an empty "BusDevice"; deleting it leaves an instrument key
    // without the value, which is the case wanted here.
    root.Create("Instrument").Create("NOBUS").DeleteValue("BusDevice");
    AddInstrumentOn(root, "NOKEY", "Missing");
    AddInstrumentOn(root, "NOCLASS", "Classless");
    // The key exists but has neither "Type" nor "Class", unlike "Missing" above, which has no key
    // at all. The two give different error codes.
    root.Create("BusDevice").Create("Classless");
    AddInstrumentOn(root, "OFFLINE", "Sim");
    Sz(root.Create("BusDevice").Create("Sim"), "Type", "CNoSuchBus");  // no class of this library
    AddInstrumentOn(root, "LONGCLASS", "Long");
    // A class name of 32 characters is treated as if none were defined, rather than being cut and
    // looked up.
    Sz(root.Create("BusDevice").Create("Long"), "Type", std::string(32, 'C'));
    AddInstrumentOn(root, "BYCLASS", "ByClass");
    // "Class" is accepted as the name of the class when there is no "Type".
    Sz(root.Create("BusDevice").Create("ByClass"), "Class", "CScripted");
    AddInstrumentOn(root, "LONGBUS", std::string(32, 'B'));
    // The long bus device has a key with a usable class, so the name's length of 32 is the only
    // reason left for the failure. The result is "not defined", not "tag not in registry".
    Sz(root.Create("BusDevice").Create(std::string(32, 'B')), "Type", "CScripted");
  });
  bus.AddInstrument("BYCLASS");
  // A row with a null text expects success and no report.
  struct Case {
    const char* id;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"NOBUS", BUS_ERR_BUSDEVICE_NOT_DEFINED, "BusDevice not defined"},
      {"LONGBUS", BUS_ERR_BUSDEVICE_NOT_DEFINED, "BusDevice not defined"},
      {"NOKEY", BUS_ERR_NO_BUSDEVICE_TAG, "BusDevice tag not in registry"},
      {"NOCLASS", BUS_ERR_BUSDEVICE_CLASS_NOT_DEFINED, "BusDevice class not defined"},
      {"LONGCLASS", BUS_ERR_BUSDEVICE_CLASS_NOT_DEFINED, "BusDevice class not defined"},
      {"OFFLINE", BUS_ERR_UNSUPPORTED_CLASS, "Unsupported BusDevice Class"},
      {"UNKNOWN", BUS_ERR_NO_INSTRUMENT_TAG, "Instrument tag not in registry"},
      {"BYCLASS", BUS_OK, nullptr},
  };
  for (const Case& c : cases) {
    // A new object for each row: the last row opens a device, and the others must show the state
    // after their own failure only.
    CBusBroker broker(&CollectError);
    char type[BUS_ID_ROOM];
    EXPECT_EQ(broker.Initialize(c.id, type, BUS_ID_ROOM), c.result) << c.id;
    std::vector<ErrorReport> reports = TakeReports();
    if (!c.text) {
      EXPECT_TRUE(reports.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(reports.size(), 1u) << c.id;
    EXPECT_EQ(reports[0].text, c.text) << c.id;
    // Without a device the object answers 7, and the id stays free.
    EXPECT_EQ(broker.DevClear(), BUS_ERR_NOT_INITIALIZED) << c.id;
    // DevClear has just reported its own error; it is dropped so that the next row starts from an
    // empty list.
    TakeReports();
  }
}

TEST_F(BusBroker, ADeviceWhoseInitFailedStaysWithItsObject) {
  // The device object can be made, but its Init call answers with an error. This differs from the
  // registry faults, where no device exists afterwards.
  ps.SetInitResult(BUS_ERR_BOARD_NOT_FOUND);
  CBusBroker broker(&CollectError);
  char type[BUS_ID_ROOM] = "x", busType[BUS_ID_ROOM];
  EXPECT_EQ(broker.Initialize("PS1", type, busType), BUS_ERR_BOARD_NOT_FOUND);
  EXPECT_STREQ(type, "E3632A");  // the two-output form hands the type out whatever the result
  ASSERT_EQ(TakeReports().size(), 1u);
  // The failed Init did not put the object back to "not initialized": a Send still goes to the
  // device and returns the device's own result.
  EXPECT_EQ(broker.Send("X", 0), BUS_OK);  // routed to the device
  CBusBroker other(nullptr);
  // The id stays taken as well. Only destroying the first object would free it.
  EXPECT_EQ(other.Initialize("PS1", type, busType), BUS_ERR_ALREADY_CREATED);
}

TEST_F(BusBroker, AVirtualComPortThatCannotBeCreatedFailsInitialize) {
  // COM 201 is outside what a virtual COM port can be.
  Reload([](plat::RegKey& root) { Dword(root.Create("Instrument").Create("PS1"), "VirtualCOM", 201); });
  CBusBroker broker(&CollectError);
  char type[BUS_ID_ROOM];
  // The instrument and its bus device are in order here, so the port number alone makes Initialize
  // fail.
  EXPECT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_ERR_VIRTUAL_COM);
  std::vector<ErrorReport> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Failed to create a virtual COM port.");
}

// ---------------------------------------------------------------------------
// Lengths and buffers

class BusBrokerOpened : public BusBroker {
 protected:
  // Adds an object opened on PS1 to the common ground. The base SetUp has to run first, because it
  // installs the tree that Initialize reads.
  void SetUp() override {
    BusBroker::SetUp();
    broker = std::make_unique<CBusBroker>(&CollectError);  // after Install, which needs no object alive
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker->Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
    // Opening the device was itself recorded as a call. Clearing it lets the tests look at their
    // own traffic only.
    ps.ClearCalls();
  }
  void TearDown() override {
    // The object goes before the reports are taken, so a report made during its destruction cannot
    // reach the next test either.
    broker.reset();
    TakeReports();
  }
  std::unique_ptr<CBusBroker> broker;
};

TEST_F(BusBrokerOpened, SendLengths) {
  // The column `sent` is what the device must have received; null means that nothing may reach it.
  struct Case {
    const char* what;
    const char* data;
    int length;
    int result;
    const char* sent;
  };
  // Length 0 means "measure the text", so null or "" with length 0 is an empty string. With any
  // other length the pointer and the sign are checked instead, so null with 5 and a length of -1
  // are invalid arguments. A length of 3 cuts "*IDN?" to "*ID".
  const Case cases[] = {
      {"length 0 sends the text", "*IDN?", 0, BUS_OK, "*IDN?"},
      {"an explicit length", "*IDN?", 3, BUS_OK, "*ID"},
      {"empty text", "", 0, BUS_ERR_EMPTY_STRING, nullptr},
      {"null text, length 0", nullptr, 0, BUS_ERR_EMPTY_STRING, nullptr},
      {"negative length", "*IDN?", -1, BUS_ERR_INVALID_ARGUMENT, nullptr},
      {"null text with a length", nullptr, 5, BUS_ERR_INVALID_ARGUMENT, nullptr},
  };
  for (const Case& c : cases) {
    ps.ClearCalls();
    EXPECT_EQ(broker->Send(c.data, c.length), c.result) << c.what;
    std::vector<std::string> sent = ps.Sent();
    if (c.sent)
      EXPECT_EQ(sent, std::vector<std::string>{c.sent}) << c.what;
    else
      EXPECT_TRUE(sent.empty()) << c.what;
    // Each refused send is reported exactly once, and a good one not at all.
    EXPECT_EQ(TakeReports().size(), c.result == BUS_OK ? 0u : 1u) << c.what;
  }
  // Binary data with NULs goes out whole.
  const char binary[] = {'A', '\0', 'B'};
  ps.ClearCalls();
  // With an explicit length the NUL in the middle does not end the data: all three bytes arrive.
  EXPECT_EQ(broker->Send(binary, 3), BUS_OK);
  EXPECT_EQ(ps.Sent(), std::vector<std::string>{std::string(binary, 3)});
}

TEST_F(BusBrokerOpened, ReceiveKeepsRoomForTheNulAndChecksItsBuffer) {
  // Sixteen characters for a buffer of ten, so the answer needs two receives: nine characters,
  // then the remaining seven.
  ps.On("Q").Answer("0123456789ABCDEF");
  ASSERT_EQ(broker->Send("Q", 0), BUS_OK);
  char buffer[10];
  // The fill leaves no NUL in the buffer, so the string comparison below holds only if Receive
  // wrote the terminator itself.
  std::memset(buffer, '#', sizeof buffer);
  int length = sizeof buffer;
  EXPECT_EQ(broker->Receive(buffer, &length), BUS_OK);
  // The length goes in as the size of the buffer, 10, and comes out as the bytes stored, 9,
  // without the NUL.
  EXPECT_EQ(length, 9);
  EXPECT_STREQ(buffer, "012345678");
  EXPECT_EQ(ps.Calls().back().value, 9);  // the device was asked for 9 bytes

  // The rest of the long answer comes with the next receive.
  length = sizeof buffer;
  EXPECT_EQ(broker->Receive(buffer, &length), BUS_OK);
  EXPECT_STREQ(buffer, "9ABCDEF");

  struct Case {
    const char* what;
    char* buffer;
    int length;
  };
  const Case refused[] = {
      {"no room at all", buffer, 0},
      {"a negative size", buffer, -4},
      {"a null buffer with a size", nullptr, 10},
  };
  for (const Case& c : refused) {
    // Receive takes the length by pointer and may write to it, so it gets a copy and not the
    // table's constant.
    int size = c.length;
    EXPECT_EQ(broker->Receive(c.buffer, &size), BUS_ERR_INVALID_ARGUMENT) << c.what;
  }
  EXPECT_EQ(broker->Receive(buffer, nullptr), BUS_ERR_INVALID_ARGUMENT);
}

TEST_F(BusBrokerOpened, ReceiveWithANullBufferAsksForTheBytesWaiting) {
  ps.On("Q").Answer("12345");
  ASSERT_EQ(broker->Send("Q", 0), BUS_OK);
  // A null buffer together with length 0 is the query form. A null buffer with a size, as in the
  // test above, is an invalid argument.
  int length = 0;
  EXPECT_EQ(broker->Receive(nullptr, &length), BUS_OK);
  EXPECT_EQ(length, 5);
  // Not every device can tell how much is waiting. The query then fails and the length stays 0.
  ps.SetBytesWaitingSupported(false);
  length = 0;
  EXPECT_EQ(broker->Receive(nullptr, &length), BUS_ERR_NOT_SUPPORTED);
  EXPECT_EQ(length, 0);
}

TEST_F(BusBrokerOpened, AfterATimeOutTheAnswerIsEmpty) {
  testkit::ScopedVirtualClock clock;
  // Time is virtual and moves on by itself, so the time-out of 3000 ms passes without the test
  // really waiting.
  clock.SetAutoAdvance(true);
  ps.On("*OPC?").Timeout();
  ASSERT_EQ(broker->Setting(SETTING_TIMEOUT, 3000), BUS_OK);
  // Old contents that must be gone afterwards: a caller that ignores the result must not take them
  // for the new answer.
  char answer[32] = "stale answer";
  int length = sizeof answer;
  EXPECT_EQ(broker->SendReceive("*OPC?", answer, &length), BUS_ERR_TIMEOUT);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(answer, "");
  std::vector<ErrorReport> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Timeout");

  // A receive with nothing to come times out the same way.
  std::strcpy(answer, "stale");
  // The time-out above set the length to 0, which would be refused as "no room" if it were passed
  // in again.
  length = sizeof answer;
  EXPECT_EQ(broker->Receive(answer, &length), BUS_ERR_TIMEOUT);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(answer, "");
}

TEST_F(BusBrokerOpened, SendReceiveRefusesAnEmptyTextAndLeavesTheAnswerAlone) {
  char answer[16] = "untouched";
  int length = sizeof answer;
  EXPECT_EQ(broker->SendReceive("", answer, &length), BUS_ERR_EMPTY_STRING);
  EXPECT_EQ(broker->SendReceive(nullptr, answer, &length), BUS_ERR_EMPTY_STRING);
  // The form with a length reports a negative one as an empty string, whereas Send answers the
  // same length with BUS_ERR_INVALID_ARGUMENT.
  EXPECT_EQ(broker->SendReceive("X", -3, answer, &length), BUS_ERR_EMPTY_STRING);
  EXPECT_STREQ(answer, "untouched");
  EXPECT_EQ(length, static_cast<int>(sizeof answer));
  int noRoom = 0;
  // The room for the answer is checked before anything is sent, as the empty list of sent texts
  // below shows. Otherwise the instrument would be left with an answer nobody reads.
  EXPECT_EQ(broker->SendReceive("X", answer, &noRoom), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(ps.Sent().empty());

  ps.On("MEAS?").Answer("1.25\n");
  length = 4;  // room for three bytes and the NUL
  // The answer has five bytes with its LF. Only "1.2" fits beside the NUL, and cutting it is not
  // an error.
  EXPECT_EQ(broker->SendReceive("MEAS?", answer, &length), BUS_OK);
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(answer, "1.2");
}

TEST_F(BusBrokerOpened, SendReceiveWaitsTheInstrumentsSleep) {
  // Starts the clock at 5000, so the check has to work on the difference and not on the absolute
  // time.
  testkit::ScopedVirtualClock clock(5000);
  clock.SetAutoAdvance(true);
  CBusBroker other(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(other.Initialize("TESTER", type, BUS_ID_ROOM), BUS_OK);  // "Sleep" 300
  tester.On("*IDN?").Answer("AGILENT,E5515C");
  char answer[64];
  int length = sizeof answer;
  uint64_t before = plat::GetTickCount64();
  EXPECT_EQ(other.SendReceive("*IDN?", answer, &length), BUS_OK);
  EXPECT_STREQ(answer, "AGILENT,E5515C");
  // Exactly 300 can be expected because the clock is virtual: nothing but the wait between send
  // and receive moves it.
  EXPECT_EQ(plat::GetTickCount64() - before, 300u);
}

TEST_F(BusBrokerOpened, DeviceResultsAreReportedAndPassedOn) {
  ps.FailNext(FakeOp::DevClear, BUS_ERR_GPIB_BUS);
  // A code without a text of its own. The caller still gets 99 unchanged; only the report falls
  // back to "Undefined error message".
  ps.FailNext(FakeOp::Trigger, 99);
  ps.FailNext(FakeOp::Setting, BUS_ERR_INVALID_ARGUMENT);
  ps.On("X").Fail(BUS_ERR_NO_LISTENERS);
  EXPECT_EQ(broker->DevClear(), BUS_ERR_GPIB_BUS);
  EXPECT_EQ(broker->Trigger(), 99);
  // The value 18 is handed to the device, whose scripted refusal is the result; the error seen
  // here is the device's.
  EXPECT_EQ(broker->Setting(static_cast<SETTING_ID_T>(18), 1), BUS_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(broker->Send("X", 0), BUS_ERR_NO_LISTENERS);
  std::vector<ErrorReport> reports = TakeReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].text, "Bus error on GPIB");
  EXPECT_EQ(reports[1].text, "Undefined error message");
  EXPECT_EQ(reports[2].text, "Invalid argument");
  EXPECT_EQ(reports[3].text, "No listeners on GPIB");
  for (const ErrorReport& report : reports) EXPECT_EQ(report.caption, "busbroker [PS1] Error");
}

TEST_F(BusBrokerOpened, ServiceRequestsReachTheCallbackOnAnotherThread) {
  struct Seen {
    std::mutex lock;
    std::vector<std::tuple<int, int, uintptr_t>> notes;
    std::thread::id thread;
  };
  // Static, because the callback has to be a plain function pointer: a lambda that captures does
  // not convert to one, but it may use a static variable without a capture.
  static Seen seen;
  auto callback = [](int event, int status, uintptr_t user) {
    std::lock_guard<std::mutex> guard(seen.lock);
    seen.notes.emplace_back(event, status, user);
    seen.thread = std::this_thread::get_id();
  };
  // Only the address matters. It is a value that shows the user argument coming back unchanged.
  int owner = 0;
  ASSERT_EQ(broker->SetNotifyCallback(callback, reinterpret_cast<uintptr_t>(&owner)), BUS_OK);
  EXPECT_TRUE(ps.NotifyRegistered());
  ps.RaiseServiceRequest(0xC1);
  // Waits before taking the lock below. With the lock held, the callback could not store its note
  // and the wait could not end well.
  ASSERT_TRUE(ps.WaitNotified());
  std::lock_guard<std::mutex> guard(seen.lock);
  ASSERT_EQ(seen.notes.size(), 1u);
  // The status byte arrives as a signed value: 0xC1 is 193, and 193 - 256 = -63. A callback that
  // wants the bits has to mask with 0xFF.
  EXPECT_EQ(seen.notes[0], std::make_tuple(BUS_NOTIFY_SRQ, -63, reinterpret_cast<uintptr_t>(&owner)));
  EXPECT_NE(seen.thread, std::this_thread::get_id());
}

// ---------------------------------------------------------------------------
// Error modes

TEST_F(BusBroker, ErrorModes) {
  char type[BUS_ID_ROOM];
  {
    // None: nothing but the trace window's error line.
    CBusBroker broker(nullptr);
    // The window is shown before Initialize, since error lines are traced only while it is
    // visible.
    broker.ShowWindow(BUS_WINDOW_SHOW);
    EXPECT_EQ(broker.Initialize("NOPE", type, BUS_ID_ROOM), BUS_ERR_NO_INSTRUMENT_TAG);
    EXPECT_EQ(prompts.Count(), 0u);
    EXPECT_TRUE(TakeReports().empty());
    std::vector<bustest::TraceLine> errors = CaptureWindow::Lines("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].instrument, "NOPE");
    EXPECT_EQ(errors[0].text, "Instrument tag not in registry");
  }
  {
    // -1 (also the default): a topmost, task-modal error box.
    CBusBroker broker;
    EXPECT_EQ(broker.Send("X", 0), BUS_ERR_NOT_INITIALIZED);
    // One failing call gives one box; the count of 2 at the end of this block builds on it.
    ASSERT_EQ(prompts.Count(), 1u);
    plat::Prompt box = prompts.Prompts()[0];
    EXPECT_EQ(box.text, "The object is not created (not initialized)");
    EXPECT_EQ(box.caption, std::string("busbroker [") + kNoName + "] Error");
    EXPECT_EQ(box.type, plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);

    // A callback runs on the thread whose call failed; null silences again.
    broker.SetErrorMessageCallback(&CollectError);
    // Written by the worker and read only after join, so it needs no lock.
    std::thread::id worker;
    std::thread([&] {
      worker = std::this_thread::get_id();
      broker.Trigger();
    }).join();
    std::vector<ErrorReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].thread, worker);
    // Null silences boxes and callbacks alike, so the next failing call leaves no report.
    broker.SetErrorMessageCallback(nullptr);
    broker.Trigger();
    EXPECT_TRUE(TakeReports().empty());
    // -2 outside the constructor asks for boxes as well.
    broker.SetErrorMessageCallback(BusErrorMode(BUS_ERROR_MODE_NO_TRACE_WINDOW));
    broker.Trigger();
    // The box from the start of this block and the one just asked for. The calls in between went
    // to the callback or were silent.
    EXPECT_EQ(prompts.Count(), 2u);
  }
}

TEST_F(BusBroker, ConstructingWithMinus2ShowsBoxesAndNeverCreatesATraceWindow) {
  // With "Show" set, Initialize would normally open the trace window, so its absence below is due
  // to the constructor's mode alone.
  Reload([](plat::RegKey& root) { Dword(root, "Show", 1); });
  {
    CBusBroker broker(BusErrorMode(BUS_ERROR_MODE_NO_TRACE_WINDOW));
    char type[BUS_ID_ROOM];
    EXPECT_EQ(broker.Initialize("NOPE", type, BUS_ID_ROOM), BUS_ERR_NO_INSTRUMENT_TAG);
    EXPECT_EQ(prompts.Count(), 1u);
  }
  // The mode outlasts the object that asked for it: this one is made with a plain null callback
  // after the first is gone, and still neither Initialize nor ShowWindow creates a window.
  // ShowWindow returns 0 all the same.
  CBusBroker later(nullptr);
  char type[BUS_ID_ROOM];
  EXPECT_EQ(later.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(later.ShowWindow(BUS_WINDOW_SHOW), 0);
  EXPECT_EQ(CaptureWindow::Shared().created, 0);
}

// A box held open on one thread must not stop the other positions: no box is
// shown while the global lock is held.
class BlockingPrompts : public plat::PromptSink {
 public:
  // Takes the place of the fixture's prompt sink and remembers it, so that the destructor can put
  // it back.
  BlockingPrompts() : previous_(plat::SetPromptSink(this)) {}
  ~BlockingPrompts() override { plat::SetPromptSink(previous_); }
  int Ask(const plat::Prompt&) override {
    // Stands for a user who leaves the box open: the call announces itself, then blocks its thread
    // until Release. The wait gives up the lock meanwhile, so WaitAsked and Release can get in.
    std::unique_lock<std::mutex> guard(lock_);
    asked_ = true;
    changed_.notify_all();
    // The condition is tested before waiting, so a Release that came first is not lost.
    changed_.wait(guard, [&] { return released_; });
    return plat::kIdOk;
  }
  void WaitAsked() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return asked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool asked_ = false, released_ = false;
  plat::PromptSink* previous_;
};

TEST_F(BusBroker, AnInitializeErrorBoxDoesNotHoldTheGlobalLock) {
  // Declared before the thread starts, so that the box of the failing Initialize lands here and
  // not in the scripted prompts.
  BlockingPrompts box;
  std::thread failing([] {
    CBusBroker broker;  // boxes
    char type[BUS_ID_ROOM];
    broker.Initialize("NOPE", type, BUS_ID_ROOM);
  });
  // Without this wait the calls below might run before the box is open and prove nothing.
  box.WaitAsked();
  {
    // Construction, Initialize, ShowWindow and destruction go on meanwhile.
    CBusBroker other(nullptr);
    // If the global lock were held during the box, the calls in this block would block for good
    // and the test would hang instead of failing, since Release comes after them.
    char type[BUS_ID_ROOM];
    EXPECT_EQ(other.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(other.ShowWindow(BUS_WINDOW_HIDE), 0);
  }
  // Has to come before the join: the thread cannot end while its box is open.
  box.Release();
  failing.join();
}

// ---------------------------------------------------------------------------
// Trace window

TEST_F(BusBroker, WithShowInitializeOpensTheTraceWindowMinimisedAndTracesTheTraffic) {
  // "Show" lets Initialize open the window, and "Trace" has the instruments traced from the start.
  // The next test shows that "Trace" without "Show" does not do so.
  Reload([](plat::RegKey& root) {
    Dword(root, "Show", 1);
    Dword(root, "Trace", 1);
  });
  {
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(CaptureWindow::Shared().created, 1);
    EXPECT_EQ(CaptureWindow::Shared().shows, std::vector<int>{BUS_WINDOW_MINIMIZE});

    ps.On("MEAS?").Answer("1.5");
    ps.StatusBytes({0x41});
    broker.Setting(SETTING_TIMEOUT, 3000);
    broker.Send("VOLT 1", 0);
    char answer[16];
    int length = sizeof answer;
    broker.SendReceive("MEAS?", answer, &length);
    int status = 0;
    broker.ReadStatusByte(&status);
    // Applies to the next status read only, so the first read traces its value and the second one
    // its failure.
    ps.FailNext(FakeOp::ReadStatusByte, BUS_ERR_TIMEOUT);
    broker.ReadStatusByte(&status);
    broker.DevClear();

    std::vector<std::pair<std::string, std::string>> seen;
    for (const bustest::TraceLine& line : CaptureWindow::Lines()) {
      EXPECT_EQ(line.instrument, "PS1");
      seen.emplace_back(line.operation, line.text);
    }
    // Compared as whole strings, so the blanks count: SendReceive pads its two operations to the
    // same width of 11, which tells its "Send" from a plain one. The failed status read leaves two
    // lines, first its own with the error code, then the ERROR line.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Setting", "ID = 0, nValue = 3000"},
        {"Send", "VOLT 1"},
        {"Send       ", "MEAS?"},
        {"    Receive", "1.5"},
        {"ReadStatusByte", "0x41"},
        {"ReadStatusByte", "Failed (2)."},
        {"ERROR", "Timeout"},
        {"DevClear", ""},
    };
    EXPECT_EQ(seen, expected);

    // Hidden: nothing at all, not even error lines.
    broker.ShowWindow(BUS_WINDOW_HIDE);
    // Counted after hiding, so that the good send and the refused one below can both be checked
    // for leaving no line.
    size_t before = CaptureWindow::Lines().size();
    broker.Send("VOLT 2", 0);
    broker.Send("", 0);
    EXPECT_EQ(CaptureWindow::Lines().size(), before);
  }
  // The last object takes the window with it.
  EXPECT_EQ(CaptureWindow::Shared().deleted, 1);
}

TEST_F(BusBroker, TraceWithoutShowStartsEveryInstrumentUntraced) {
  Reload([](plat::RegKey& root) {
    Dword(root, "Show", 0);
    Dword(root, "Trace", 1);
  });
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(CaptureWindow::Shared().created, 0);
  // The window is first made here, by the explicit call. Showing it does not switch the
  // instrument's trace on, so the good send below leaves no line.
  EXPECT_EQ(broker.ShowWindow(BUS_WINDOW_SHOW), 0);
  EXPECT_EQ(CaptureWindow::Shared().created, 1);
  broker.Send("VOLT 1", 0);
  broker.Send("", 0);
  std::vector<bustest::TraceLine> lines = CaptureWindow::Lines();
  ASSERT_EQ(lines.size(), 1u);  // the error line only: errors ignore the instrument's trace
  EXPECT_EQ(lines[0].operation, "ERROR");
  EXPECT_EQ(lines[0].text, "Can not send an empty string");
  EXPECT_EQ(broker.ShowWindow(7), 0);  // an unknown mode does nothing
  // The unknown mode did not reach the window either: the one entry is from the first call.
  EXPECT_EQ(CaptureWindow::Shared().shows, std::vector<int>{BUS_WINDOW_SHOW});
}

TEST_F(BusBroker, LogTracesForeignTrafficInHex) {
  Reload([](plat::RegKey& root) {
    Dword(root, "Show", 1);
    Dword(root, "Trace", 1);
  });
  CBusBroker broker(&CollectError);
  char type[BUS_ID_ROOM];
  ASSERT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
  EXPECT_EQ(broker.Log("", 0, BUS_LOG_SENT), BUS_ERR_EMPTY_STRING);
  // As with Send, length 0 measures the text, so "AT" is traced with its two characters.
  EXPECT_EQ(broker.Log("AT", 0, BUS_LOG_SENT), BUS_OK);
  EXPECT_EQ(broker.Log("OK", 2, BUS_LOG_RECEIVED), BUS_OK);
  EXPECT_EQ(broker.Log("??", 2, 3), BUS_OK);  // another direction traces nothing
  // 1001 bytes with two distinct ones at the end, at index 999 and 1000. The block is traced whole
  // and is followed by a "Last_Bytes" line with just these two.
  std::string longBlock(1001, 'x');
  longBlock[999] = 'Y';
  longBlock[1000] = 'Z';
  EXPECT_EQ(broker.Log(longBlock.data(), 1001, BUS_LOG_SENT), BUS_OK);
  std::vector<bustest::TraceLine> lines;
  // The refused empty Log wrote an ERROR line, which is left out. Four lines remain: "AT", "OK",
  // the long block and its last bytes.
  for (const bustest::TraceLine& line : CaptureWindow::Lines())
    if (line.operation != "ERROR") lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].operation, "Send");
  EXPECT_EQ(lines[0].text, "AT");
  EXPECT_EQ(lines[0].viewFormat, 1);
  EXPECT_EQ(lines[1].operation, "Receive");
  EXPECT_EQ(lines[2].text.size(), 1001u);
  EXPECT_EQ(lines[3].operation, "Last_Bytes");
  EXPECT_EQ(lines[3].text, "YZ");
  // The object's own traffic is dumped in hex from now on.
  broker.Send("VOLT 1", 0);
  // A side effect of Log that lasts: the view format stays 1 for this object's later sends as
  // well.
  EXPECT_EQ(CaptureWindow::Lines("Send").back().viewFormat, 1);
  EXPECT_TRUE(ps.Sent() == std::vector<std::string>{"VOLT 1"});  // Log never reaches the device
}

// ---------------------------------------------------------------------------
// External log library

std::vector<std::string> TakeExternalLog() {
  // Opens the same library that the bus server logs to and asks it for the records it has
  // gathered. If the library or its function cannot be found, the result is an empty list, which a
  // test sees as a wrong count.
  plat::LibraryHandle library = plat::LoadLibrary(BUS_TEST_EXTLOG);
  if (!library) return {};
  auto take = reinterpret_cast<std::vector<std::string>* (*)()>(plat::GetProcAddress(library, "TakeEntries"));
  // The caller owns the returned vector, so it is deleted here once its contents have been copied
  // for the return.
  std::unique_ptr<std::vector<std::string>> entries(take ? take() : nullptr);
  plat::FreeLibrary(library);
  return entries ? *entries : std::vector<std::string>{};
}

// One record of the external log, taken apart: 25 characters of name, 25 of operation, a byte that
// is zero, a byte with the operation's code, then the data up to the end.
struct Entry {
  std::string name, operation;
  int zero, code;
  std::string data;
};
// Needs at least 52 bytes, which callers check first: with fewer, the index or substr would go
// past the end. A record of exactly 52 gives empty data. The casts keep a code above 127 from
// turning negative.
Entry Parse(const std::string& raw) {
  return {raw.substr(0, 25), raw.substr(25, 25), static_cast<unsigned char>(raw[50]),
          static_cast<unsigned char>(raw[51]), raw.substr(52)};
}
// Fills up with blanks to the 25 columns of a record field. The text must not be longer than 25,
// because the subtraction is unsigned.
std::string Padded(const std::string& text) { return text + std::string(25 - text.size(), ' '); }

TEST_F(BusBroker, TheExternalLogGetsARecordForEveryOperationFailedOrNot) {
  Reload([](plat::RegKey& root) { Sz(root, "External Log Dll", BUS_TEST_EXTLOG); });
  EXPECT_EQ(prompts.Count(), 0u);
  // Drops records from before, so that the count below covers this test's operations only.
  TakeExternalLog();
  {
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    ASSERT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
    ps.On("FAIL").Fail(BUS_ERR_GPIB_BUS);
    ps.On("Q?").Answer("42");
    EXPECT_EQ(broker.Send("FAIL", 0), BUS_ERR_GPIB_BUS);
    broker.Setting(SETTING_TIMEOUT, 3000);
    char answer[8];
    int length = sizeof answer;
    broker.SendReceive("Q?", answer, &length);
    broker.ShowWindow(BUS_WINDOW_HIDE);
  }
  std::vector<std::string> raw = TakeExternalLog();
  // Five calls give six records, because SendReceive logs its sending and its receiving
  // separately.
  ASSERT_EQ(raw.size(), 6u);
  std::vector<Entry> entries;
  for (const std::string& r : raw) {
    // Must hold before Parse, which reads at fixed positions.
    ASSERT_GE(r.size(), 52u);
    entries.push_back(Parse(r));
  }
  for (const Entry& e : entries) {
    EXPECT_EQ(e.name, Padded("PS1"));
    EXPECT_EQ(e.zero, 0);
  }
  EXPECT_EQ(entries[0].operation, Padded("Initialize"));
  EXPECT_EQ(entries[0].code, 1);
  EXPECT_EQ(entries[0].data, "E3632A");
  EXPECT_EQ(entries[1].operation, Padded("Send"));
  EXPECT_EQ(entries[1].code, 5);
  // The data is logged although the device refused it; the record does not depend on the result.
  EXPECT_EQ(entries[1].data, "FAIL");
  EXPECT_EQ(entries[2].code, 10);
  // The data of a Setting record is two ints in memory order, the setting's id and its value. They
  // are copied out because a string's bytes need not be aligned for an int.
  int pair[2];
  ASSERT_EQ(entries[2].data.size(), sizeof pair);
  std::memcpy(pair, entries[2].data.data(), sizeof pair);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 3000);
  EXPECT_EQ(entries[3].operation, Padded("SendReceive(Send)"));
  EXPECT_EQ(entries[3].data, "Q?");
  EXPECT_EQ(entries[4].operation, Padded("SendReceive(Receive)"));
  EXPECT_EQ(entries[4].code, 7);
  EXPECT_EQ(entries[4].data, "42");
  EXPECT_EQ(entries[5].operation, Padded("ShowWindow"));
  EXPECT_EQ(entries[5].code, 11);
}

TEST_F(BusBroker, ABrokenExternalLogLibraryIsReportedAndTheBusServerWorksOn) {
  const std::string missing = (bus.Root() / "no-such-log.so").string();
  struct Case {
    std::string path;
    std::string box;  // the start of the critical box's text, empty: none
  };
  const Case cases[] = {
      {missing, "LoadLibrary failed to load the External Log Dll (" + missing + ").\nError code: "},
      {BUS_TEST_NOLOG, std::string("GetProcAddress failed to get the address for the Log function in the External "
                                   "Log Dll (") + BUS_TEST_NOLOG + ")."},
      {std::string(1000, 'p'), ""},  // longer than 999 characters: taken as absent
  };
  for (const Case& c : cases) {
    // A new sink for each row, made before the reload because the box appears while the library
    // reads its configuration. Its count therefore covers this row only.
    testkit::ScriptedPrompts boxes;
    Reload([&](plat::RegKey& root) { Sz(root, "External Log Dll", c.path); });
    if (c.box.empty()) {
      EXPECT_EQ(boxes.Count(), 0u) << c.path;
    } else {
      ASSERT_EQ(boxes.Count(), 1u) << c.path;
      // Finding the text at position 0 means "starts with". The first row's text ends in an error
      // code that depends on the system, so it is not compared.
      EXPECT_EQ(boxes.Prompts()[0].text.rfind(c.box, 0), 0u) << boxes.Prompts()[0].text;
      EXPECT_EQ(boxes.Prompts()[0].caption, "CRITICAL ERROR in busbroker.dll");
      EXPECT_TRUE(events.Contains(c.box));
    }
    // Made after the reload and gone at the end of the pass, as the next row's reload needs it to
    // be.
    CBusBroker broker(nullptr);
    char type[BUS_ID_ROOM];
    EXPECT_EQ(broker.Initialize("PS1", type, BUS_ID_ROOM), BUS_OK);
    EXPECT_EQ(broker.Send("VOLT 1", 0), BUS_OK);
  }
  // A value of another type than REG_SZ is no library name.
  testkit::ScriptedPrompts boxes;
  Reload([](plat::RegKey& root) { Dword(root, "External Log Dll", 1); });
  EXPECT_EQ(boxes.Count(), 0u);
}

// ---------------------------------------------------------------------------
// GetInfo and the configuration loaded once

TEST_F(BusBroker, GetInfoResolvesWithoutInitialize) {
  Reload([](plat::RegKey& root) {
    bustest::Logical(root, "TESTER", "PS1");  // a logical id hides the instrument id of the same name
    bustest::Logical(root, "CHAIN", "PS_1");
  });
  CBusBroker broker(&CollectError);
  struct Case {
    const char* id;
    int result, slot, subPart;
    const char* instrument;
    const char* type;
  };
  // CHAIN leads to PS_1 and on to PS1, and takes slot 1 and sub-part 2 from PS_1. TESTER as a
  // logical id gives PS1, not the instrument TESTER. An id without a slot or sub-part gives -1 for
  // them, and lookups are case-sensitive.
  const Case cases[] = {
      {"PS_1", 0, 1, 2, "PS1", "E3632A"},   {"CHAIN", 0, 1, 2, "PS1", "E3632A"},
      {"PS1", 0, -1, -1, "PS1", "E3632A"},  {"TESTER", 0, -1, -1, "PS1", "E3632A"},
      {"NOPE", -1, -1, -1, "", ""},         {"ps_1", -1, -1, -1, "", ""},
  };
  for (const Case& c : cases) {
    // Preset to values no row expects, so the checks prove that the outputs are written on failure
    // too: -1 and empty strings.
    int slot = 7, subPart = 7;
    char instrument[BUS_ID_ROOM] = "junk", type[BUS_ID_ROOM] = "junk";
    EXPECT_EQ(broker.GetInfo(c.id, &slot, &subPart, instrument, type), c.result) << c.id;
    EXPECT_EQ(slot, c.slot) << c.id;
    EXPECT_EQ(subPart, c.subPart) << c.id;
    EXPECT_STREQ(instrument, c.instrument) << c.id;
    EXPECT_STREQ(type, c.type) << c.id;
    int part3 = 7;
    char instrument3[BUS_ID_ROOM] = "junk";
    // The short form must agree with the long one in its result and in both outputs.
    EXPECT_EQ(broker.GetInfo(c.id, instrument3, &part3), c.result) << c.id;
    EXPECT_EQ(part3, c.subPart) << c.id;
    EXPECT_STREQ(instrument3, c.instrument) << c.id;
  }
  EXPECT_EQ(broker.GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(TakeReports().empty());  // GetInfo reports nothing
}

TEST_F(BusBroker, TheTreeIsReadOnceAndAChangeWaitsForTheNextLoad) {
  // Edits the tree without a reattach, so the library still works with what it read before.
  ASSERT_TRUE(bustest::EditTree([](plat::RegKey& root) { bustest::Logical(root, "NEW", "PS1"); }));
  CBusBroker broker(nullptr);
  char instrument[BUS_ID_ROOM];
  int subPart;
  EXPECT_EQ(broker.GetInfo("NEW", instrument, &subPart), -1);
  EXPECT_FALSE(BusReattachForTests());  // refused while an object exists
}

// Runs a probe program as a process of its own, because the tests' process has already loaded the
// library and read its configuration.
TEST(BusBrokerProcess, ALoadedLibraryReadsTheTreeOfItsStationRootOnce) {
  bustest::TempRoot root;
  ASSERT_TRUE(bustest::WriteTree([](plat::RegKey& tree) {
    Sz(bustest::Instrument(tree, "PS1"), "Type", "E3632A");
    // Has a slot but no sub-part, so the probe must print 3 and then -1.
    Dword(bustest::Logical(tree, "PS_1", "PS1"), "Slot", 3);
  }));
  // BENCHDESK_ROOT is set for the probe alone and points it to the temporary tree. The quotes keep
  // a path with blanks in one piece.
  std::string command = std::string("BENCHDESK_ROOT='") + root.Path().string() + "' '" + BUS_PROBE + "' PS_1 NOPE";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  // Waits for the probe to end and gives its exit status, so a crash shows even if the output was
  // complete.
  EXPECT_EQ(pclose(pipe), 0);
  // Each line has the id, the result, the instrument, the slot, the sub-part and the type. An
  // unknown id leaves the instrument and the type empty, hence the two blanks in a row and the one
  // at the end. LATE is not on the command line; the probe asks for it by itself.
  EXPECT_EQ(output,
            "PS_1: 0 PS1 3 -1 E3632A\n"
            "NOPE: -1  -1 -1 \n"
            "LATE: -1  -1 -1 \n");
}

}  // namespace
