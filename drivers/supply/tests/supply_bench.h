// The bench of the driver's tests: a simulated supply served behind the real
// bus server, callbacks that record what they are told, and a handle that is
// released when it goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_supply.h"
#include "testkit/virtual_clock.h"
#include "voltsource.h"

namespace supplytest {

struct Report {
  std::string text, caption;
  std::thread::id thread;
};

// What one error callback was told. Callbacks are plain functions, so each
// recorder has a function of its own (CallbackA, CallbackB).
class Recorder {
 public:
  void Add(const char* text, const char* caption) {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.push_back({text ? text : "", caption ? caption : "", std::this_thread::get_id()});
    added_.notify_all();
  }
  std::vector<Report> All() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  size_t Count(std::string_view part = {}) const {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const Report& r : reports_)
      if (r.text.find(part) != std::string::npos) ++n;
    return n;
  }
  bool Has(std::string_view part) const { return Count(part) > 0; }
  // Real time, bounded: for reports that the status thread makes.
  bool WaitFor(std::string_view part, size_t count = 1) {
    std::unique_lock<std::mutex> lock(lock_);
    return added_.wait_for(lock, std::chrono::seconds(10), [&] {
      size_t n = 0;
      for (const Report& r : reports_)
        if (r.text.find(part) != std::string::npos) ++n;
      return n >= count;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable added_;
  std::vector<Report> reports_;
};

inline Recorder& A() {
  static Recorder recorder;
  return recorder;
}
inline Recorder& B() {
  static Recorder recorder;
  return recorder;
}
inline void CallbackA(const char* text, const char* caption) { A().Add(text, caption); }
inline void CallbackB(const char* text, const char* caption) { B().Add(text, caption); }

struct Logical {
  std::string id;
  int slot = -1;
  int subPart = -1;
};

// A simulated supply as instrument "PS1", with the logical ids given.
class Bench {
 public:
  explicit Bench(testkit::SimSupplyConfig config, const std::string& configuredType = "",
                 const std::vector<Logical>& logical = {})
      : supply(std::move(config)) {
    bus.AddInstrument("PS1", configuredType);
    for (const Logical& entry : logical) bus.AddLogicalId(entry.id, "PS1", entry.slot, entry.subPart);
    ok = bus.Install();
    if (ok) {
      served = std::make_unique<testkit::SimSupplyOnBus>(bus, "PS1", supply);
      ok = served->Ok();
    }
  }
  // What the supply received since the last call.
  std::vector<std::string> Take() {
    auto writes = supply.Writes();
    supply.ClearWrites();
    return writes;
  }

  testkit::SimSupply supply;
  testkit::FakeBus bus;
  std::unique_ptr<testkit::SimSupplyOnBus> served;
  bool ok = false;
};

// A driver handle, freed at the end of its scope.
class Handle {
 public:
  explicit Handle(ErrorMessageCallback callback = &CallbackA) { dllConstructor(&handle_, callback); }
  ~Handle() { Release(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int Init(const char* id, std::string* type = nullptr, const char* requested = "") {
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%s", requested);
    int result = dllInitialize(handle_, id, buffer, sizeof buffer);
    if (type) *type = buffer;
    return result;
  }
  void Release() {
    dllDestructor(handle_);
    handle_ = nullptr;
  }
  CIfcPowerSupply* get() const { return handle_; }
  operator CIfcPowerSupply*() const { return handle_; }

 private:
  CIfcPowerSupply* handle_ = nullptr;
};

// Every driver test: a virtual clock that runs ahead by itself (the E3632A's
// settling waits take no real time), captured event log and prompts, and
// fresh recorders.
class SupplyTest : public ::testing::Test {
 protected:
  SupplyTest() {
    clock.SetAutoAdvance(true);
    A().Clear();
    B().Clear();
  }
  ~SupplyTest() override {
    A().Clear();
    B().Clear();
  }

  testkit::ScopedVirtualClock clock;
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
};

// A scripted supply as instrument "PS1" (the bus fake): for what a simulated
// supply does not do on its own (answers chosen per case, failing polls).
class Scripted {
 public:
  explicit Scripted(const std::string& configuredType = "") {
    ps = bus.AddInstrument("PS1", configuredType);
    ok = bus.Install();
  }
  // A query answered with the line given; `srq` follows the send (the MAV
  // notification of the models that wait for one).
  testkit::FakeRule& Answer(const std::string& query, const std::string& reply, int srq = 0x10) {
    testkit::FakeRule& rule = ps.On(query).Answer(reply + "\n");
    if (srq) rule.Srq(srq);
    return rule;
  }
  // What was sent since the last call, without line ends.
  std::vector<std::string> Take() {
    std::vector<std::string> sent;
    for (std::string line : ps.Sent()) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      sent.push_back(line);
    }
    ps.ClearCalls();
    return sent;
  }

  testkit::FakeBus bus;
  testkit::FakeInstrument ps;
  bool ok = false;
};

// Raises the case's service request and then one whose report (`sentinel`)
// marks the end of the status thread's work; what was reported in between
// must be `expected` in order, and exactly one call then returns the pending 4.
inline void ExpectStatusReports(Scripted& s, CIfcPowerSupply* handle, int status, int sentinelStatus,
                                const std::string& sentinel, std::vector<std::string> expected) {
  s.ps.RaiseServiceRequest(status | 0x40);
  s.ps.RaiseServiceRequest(sentinelStatus | 0x40);
  ASSERT_TRUE(A().WaitFor(sentinel));
  std::vector<std::string> texts;
  for (const Report& r : A().All()) texts.push_back(r.text);
  expected.push_back(sentinel);
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(dllSetOutput(handle, 1), 4);
  EXPECT_EQ(dllSetOutput(handle, 1), 0);
}

// One operation on a freshly initialised supply: its result and exactly what
// the supply received (the cases are instantiated per model family).
using Op = std::function<int(CIfcPowerSupply*)>;
struct OpCase {
  const char* name;
  testkit::SimSupplyConfig (*model)();
  Op op;
  int expected;
  std::vector<std::string> commands;
  const char* message = nullptr;
};
inline void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }
class SupplyCommands : public SupplyTest, public ::testing::WithParamInterface<OpCase> {};

inline bool Contains(const std::vector<std::string>& list, std::string_view item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

}  // namespace supplytest
