// A tester model for the driver's tests: it records every operation it is
// called with (name and arguments), answers InitializeWithoutReset and Reset
// with scripted results and throws from an operation named for it.
// Registered for class ids 0-5 by RecordingClasses.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base_tester.h"
#include "identify.h"
#include "testkit/call_record.h"

namespace twogtest {

// Stands in for real tester models: operations called on a RecordingTester are written as text
// into the one shared ModelLog and then answered from the script kept there. Creating a
// RecordingClasses object clears that log and registers a factory for each class id, so a test
// sets its scripted results after that and before it makes calls. The operation overrides are
// generated from the two operation lists, and their answers come from Result, which picks between
// a throw, a scripted value, the base body and a fixed number. When the RecordingClasses object
// goes, the factories are withdrawn but the log stays readable.
template <class... A>
std::string Call(const char* name, A... args) {
  return testkit::CallText(name, args...);
}

// One instance serves all the recording models of the process, whatever their class id, so calls
// from several models end up interleaved in the one list. The mutex covers the two lists and the
// destroyed count.
struct ModelLog {
  std::mutex lock;
  std::vector<std::string> calls;
  // Entries stay after the object is destroyed, so the pointer serves to tell objects apart and
  // must not be dereferenced.
  std::vector<std::pair<int, const void*>> created;  // class id, object
  // Counts over all class ids together; created.size() minus this is the number of models alive,
  // provided none was alive at the last Clear.
  int destroyed = 0;
  // Zero lets start-up succeed; any other value goes through ReportError with a fixed text.
  int initializeResult = 0;
  // Handed back from Reset as it is, without a report, unlike a failing start-up.
  int resetResult = 0;
  // InitializeWithoutReset, SetChannel and a scripted throw leave this value as it was.
  int lastResult = 0;  // what the last recorded operation answered
  // Compared with the whole operation name, so "SetModulation" does not hit SetModulation2. Empty
  // matches no operation. InitializeWithoutReset and SetChannel do not look at it.
  std::string throwFrom;

  // The function-local static is built on first use, and since the function is inline, all
  // translation units that include this header share the same log.
  static ModelLog& Get() {
    static ModelLog log;
    return log;
  }
  // Wipes the script as well as the records: a result or throw scripted before this call is lost.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    created.clear();
    destroyed = 0;
    initializeResult = resetResult = 0;
    throwFrom.clear();
  }
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  // Returns a copy made under the lock, so a test can walk through it while a model goes on
  // recording.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  // Counts constructions, not living objects: with entries for ids 0, 2 and 0, Created(0) gives 2
  // even after both are destroyed.
  int Created(int classId) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (auto& c : created) n += c.first == classId;
    return n;
  }
};

// The class id is a template argument so that each id has its own type and the constructor can log
// the id without being passed it.
template <int ClassId>
class RecordingTester : public cellprobe2::CBaseGsmMobileTester {
 public:
  RecordingTester() {
    std::lock_guard<std::mutex> guard(ModelLog::Get().lock);
    ModelLog::Get().created.push_back({ClassId, this});
  }
  ~RecordingTester() override {
    std::lock_guard<std::mutex> guard(ModelLog::Get().lock);
    ++ModelLog::Get().destroyed;
  }

  // The bus and the identity are taken over before the scripted result is looked at, so a model
  // whose start-up fails has already received its broker. The log entry holds id and type but not
  // the bus pointer.
  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override {
    AdoptBus(bus);
    SetIdAndType(id, type);
    ModelLog::Get().Add(Call("InitializeWithoutReset", id, type));
    int result = ModelLog::Get().initializeResult;
    return result ? ReportError(result, "Model start-up failed.") : 0;
  }

// Placed before a parenthesised list it strips the parentheses: TWOGTEST_UNPAREN (level, channel)
// becomes level, channel.
#define TWOGTEST_UNPAREN(...) __VA_ARGS__
// __VA_OPT__ adds the comma only when arguments follow, so Reset with its empty list becomes
// Call("Reset") rather than a call with a dangling comma.
#define TWOGTEST_CALLX(n, ...) Call(n __VA_OPT__(, ) __VA_ARGS__)
// The second macro is needed so that the stripped list is passed on as separate arguments, which
// lets an empty list count as no arguments.
#define TWOGTEST_CALL(n, a) TWOGTEST_CALLX(n, TWOGTEST_UNPAREN a)
// The call is logged before Result runs, so an operation that throws is still in the log. The base
// body is wrapped in a lambda because Result decides whether it runs at all. Naming the base class
// in the call bypasses virtual dispatch; an unqualified call would come back to this override and
// recurse without end. The base, exported and text columns are ignored here.
#define TWOGTEST_RECORD(base, exported, name, params, args, text)                            \
  int name params override {                                                                  \
    ModelLog::Get().Add(TWOGTEST_CALL(#name, args));                          \
    return Result(#name, [&]() { return cellprobe2::CBaseGsmMobileTester::name args; });     \
  }
  // STUB and OWN rows are overridden alike. The override keyword makes the build fail when a row
  // and the base class declaration disagree.
  CP2_TESTER_OPERATIONS(TWOGTEST_RECORD)
#undef TWOGTEST_RECORD
#define TWOGTEST_RECORD_GENERATOR(name, params, args, text)                                 \
  int name params override {                                                                 \
    ModelLog::Get().Add(Call(#name, TWOGTEST_UNPAREN args));                                 \
    return Result(#name, [&]() { return cellprobe2::CBaseGsmMobileTester::name args; });    \
  }
  CP2_GENERATOR_STUBS(TWOGTEST_RECORD_GENERATOR)
#undef TWOGTEST_RECORD_GENERATOR

  int SetChannel(int channel) override {
    // SetChannel is in neither list, hence this override by hand. It returns the base's answer
    // directly and does not pass through Result.
    ModelLog::Get().Add(Call("SetChannel", channel));
    return CBaseGsmMobileTester::SetChannel(channel);
  }

  // What a recorded operation answers: its scripted throw, the scripted
  // Reset result, the base's own body for the operations the base carries
  // out, else kRecorded.
  static constexpr int kRecorded = 42;

 private:
  // The first match wins: throw, then the Reset script, then the base body, then kRecorded. With
  // throwFrom set to "Send", a Send call is logged and ends in runtime_error("Send"); with no
  // throw scripted, ShowWindow answers 42 without running the base body.
  template <class Base>
  int Result(const std::string& name, Base&& base) {
    if (ModelLog::Get().throwFrom == name) throw std::runtime_error(name);
    if (name == "Reset") return ModelLog::Get().lastResult = ModelLog::Get().resetResult;
    // This list, not the OWN mark in the operation list, decides which base bodies run. An OWN
    // operation left out of it, such as SetStateTracking, is recorded and answers 42 with no
    // effect on the base.
    static const char* const kBase[] = {"GetIdentification", "RegisterErrorMessageCallback", "Send", "Receive",
                                        "SendReceive",       "SetCalibrationFactor",         "SetParameterInteger"};
    int result = kRecorded;
    // The comparison is by content, and the names in the list differ, so the base body runs at
    // most once per call.
    for (const char* b : kBase)
      if (name == b) result = base();
    ModelLog::Get().lastResult = result;
    return result;
  }
};

// Registers the recording model for the six class ids while it lives.
class RecordingClasses {
 public:
  // The log is cleared before the first factory is registered, so a model created through these
  // factories is counted from zero.
  RecordingClasses() {
    ModelLog::Get().Clear();
    Register<0>();
    Register<1>();
    Register<2>();
    Register<3>();
    Register<4>();
    Register<5>();
  }
  ~RecordingClasses() {
    // A null factory takes the registration back. The log is left alone, so a test can still check
    // the destroyed count afterwards.
    for (int id = 0; id <= 5; ++id) cellprobe2::RegisterTesterClass(id, nullptr);
  }

 private:
  // The id is a template argument because the factory lambda captures nothing and must still name
  // the matching RecordingTester type.
  template <int Id>
  static void Register() {
    cellprobe2::RegisterTesterClass(
        Id, []() -> std::unique_ptr<cellprobe2::CBaseGsmMobileTester> { return std::make_unique<RecordingTester<Id>>(); });
  }
};

}  // namespace twogtest
