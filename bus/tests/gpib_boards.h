// What the tests of the Keithley and SICL devices share: the bus server's
// tree with one board of a class and its instruments, what a notify callback
// was told, and the simulator's log in a form that compares.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus_tree.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"

namespace bustest {

struct BoardInstrument {
  std::string id;
  uint32_t address;
  std::optional<uint32_t> secondary = std::nullopt;
};

// The tree: bus device "Board" of class `className` ("BoardId" when given)
// and the instruments on it; then the bus server reads it again. Root values
// "Show" and "Trace" 1 when `traced`.
inline bool InstallBoard(const std::string& className, std::optional<uint32_t> boardId,
                         const std::vector<BoardInstrument>& instruments, bool traced = false) {
  bool written = WriteTree([&](plat::RegKey& root) {
    if (traced) {
      Dword(root, "Show", 1);
      Dword(root, "Trace", 1);
    }
    plat::RegKey& board = root.Create("BusDevice").Create("Board");
    Sz(board, "Class", className);
    if (boardId) Dword(board, "BoardId", *boardId);
    for (const BoardInstrument& i : instruments) {
      plat::RegKey& key = Instrument(root, i.id);
      Dword(key, "Address", i.address);
      if (i.secondary) Dword(key, "SecondaryAddress", *i.secondary);
      Sz(key, "BusDevice", "Board");
    }
  });
  return written && BusReattachForTests();
}

// An opened instrument; EXPECTs the result of Initialize.
inline std::unique_ptr<CBusBroker> OpenInstrument(const std::string& id, int expected = BUS_OK) {
  auto broker = std::make_unique<CBusBroker>(nullptr);
  char type[BUS_ID_ROOM] = {}, busType[BUS_ID_ROOM] = {};
  EXPECT_EQ(broker->Initialize(id.c_str(), type, busType), expected) << id;
  if (expected == BUS_OK) {
    EXPECT_STREQ(busType, "GPIB");
  }
  return broker;
}

// The simulator's log as (kind, data) pairs.
using LogEntry = std::pair<testkit::GpibSim::Entry::Kind, std::string>;
inline std::vector<LogEntry> LogOf(const testkit::GpibSim& sim) {
  std::vector<LogEntry> entries;
  for (const testkit::GpibSim::Entry& e : sim.Log()) entries.emplace_back(e.kind, e.data);
  return entries;
}

// A warning of the bus server holding `text`.
inline bool Warned(const testkit::EventCapture& events, const std::string& text) {
  return events.Find({.source = "busbroker", .type = plat::EventType::Warning, .text = text}).has_value();
}

// One operation through the bus server: what it gave (result and data as
// text) and the traffic it made at the instrument.
struct OperationCase {
  const char* what;
  std::function<std::string(CBusBroker&)> run;
  std::string expected;
  std::vector<LogEntry> traffic;
};

// The operations of every GPIB device at `sim`: a write, a query answered
// with `identity`, a read up to end-of-string character `eos` (of `first`
// and `rest` pushed as one answer) and one to END (of `rest`), a serial poll
// (0xC1, read as 0 to 255), a device clear and a trigger.
inline std::vector<OperationCase> GpibOperations(testkit::GpibSim& sim, const std::string& identity, char eos,
                                                 const std::string& first, const std::string& rest) {
  using Kind = testkit::GpibSim::Entry::Kind;
  auto receive = [](CBusBroker& b) {
    char answer[64];
    int length = sizeof answer;
    int result = b.Receive(answer, &length);
    return std::to_string(result) + " " + std::string(answer, static_cast<size_t>(length));
  };
  sim.On("*IDN?", {identity});
  return {
      {"send", [](CBusBroker& b) { return std::to_string(b.Send("*RST", 0)); }, "0", {{Kind::Write, "*RST"}}},
      {"query",
       [](CBusBroker& b) {
         char answer[64];
         int length = sizeof answer;
         int result = b.SendReceive("*IDN?", answer, &length);
         return std::to_string(result) + " " + std::string(answer, static_cast<size_t>(length));
       },
       "0 " + identity + "\n",
       {{Kind::Write, "*IDN?"}, {Kind::Read, identity + "\n"}}},
      {"read up to the end-of-string character",
       [&sim, eos, first, rest, receive](CBusBroker& b) {
         b.Setting(SETTING_EOS_CHAR, eos);
         b.Setting(SETTING_EOS_MODE, 1);
         sim.Push(first + rest);
         std::string got = receive(b);
         b.Setting(SETTING_EOS_MODE, 0);
         return got;
       },
       "0 " + first,
       {{Kind::Read, first}}},
      {"read to END", receive, "0 " + rest, {{Kind::Read, rest}}},
      {"serial poll: the byte as 0 to 255",
       [&sim](CBusBroker& b) {
         sim.SetStatusByte(0xC1);
         int status = 0;
         int result = b.ReadStatusByte(&status);
         return std::to_string(result) + " " + std::to_string(status);
       },
       "0 193",
       {{Kind::SerialPoll, "\xC1"}}},
      {"device clear", [](CBusBroker& b) { return std::to_string(b.DevClear()); }, "0", {{Kind::Clear, ""}}},
      {"trigger", [](CBusBroker& b) { return std::to_string(b.Trigger()); }, "0", {{Kind::Trigger, ""}}},
  };
}

inline void ExpectOperations(CBusBroker& broker, testkit::GpibSim& sim, const std::vector<OperationCase>& cases) {
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim.ClearLog();
    EXPECT_EQ(c.run(broker), c.expected);
    EXPECT_EQ(LogOf(sim), c.traffic);
  }
}

// Every call of a device whose Init failed gives BUS_ERR_NOT_INITIALIZED and
// touches nothing.
inline void ExpectNotInitialized(CBaseDevice& device) {
  char buffer[16];
  int length = sizeof buffer;
  int status = 12345;
  EXPECT_EQ(device.Setting(SETTING_TIMEOUT, 1000), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.Send("*IDN?", 5), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.Receive(buffer, &length, false), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(length, 0);
  length = sizeof buffer;
  EXPECT_EQ(device.SendReceive("*IDN?", 5, buffer, &length), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(device.ReadStatusByte(&status), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(status, 12345);
  EXPECT_EQ(device.DevClear(), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.Trigger(), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.SetNotifyCallback([](int, int, uintptr_t) {}, 0), BUS_ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.SetNotifyCallback(nullptr, 0), BUS_ERR_NOT_INITIALIZED);
}

// What a notify callback was told. `inside` runs in the callback. Real-time
// waits are bounded so that a fault fails the test.
struct Notified {
  struct Call {
    int event, status;
    uintptr_t word;
    std::thread::id thread;
  };
  std::function<void()> inside;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Call> calls;

  static void Callback(int event, int status, uintptr_t word) {
    auto* self = reinterpret_cast<Notified*>(word);
    if (self->inside) self->inside();
    std::lock_guard<std::mutex> lock(self->m);
    self->calls.push_back({event, status, word, std::this_thread::get_id()});
    self->cv.notify_all();
  }
  uintptr_t Word() { return reinterpret_cast<uintptr_t>(this); }
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return calls.size();
  }
};

// Waits in real time (bounded) until `done` holds.
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace bustest
