// A model for cellprobe3's tests: it records every operation with its
// arguments, starts its status thread with notification as a model does,
// decodes notified status bytes as a script says, answers
// InitializeWithoutReset and Reset with scripted results and throws from an
// operation named for it. Registered for class numbers 0-4 by
// RecordingClasses.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base_tester.h"
#include "ifc_tester.h"
#include "testkit/call_record.h"

namespace threegtest {

// One log shared by the tests and the recording models. The lock guards the call list and the
// counters because DecodeStatus adds entries from the status path while a test reads them.
struct ModelLog {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<int> created;  // class numbers
  int destroyed = 0;
  int initializeResult = 0;
  int resetResult = 0;
  int lastResult = 0;
  // Compared with the bare operation name. While it is empty, no operation throws.
  std::string throwFrom;
  std::function<void(cellprobe3::CBase3gppMobileTester&, int event, int status)> decode;

  static ModelLog& Get() {
    static ModelLog log;
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    created.clear();
    destroyed = 0;
    initializeResult = resetResult = lastResult = 0;
    throwFrom.clear();
    decode = nullptr;
  }
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  // Returns a copy taken under the lock, so a test can walk through it while calls are still being
  // added.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

class RecordingTester : public cellprobe3::CBase3gppMobileTester {
 public:
  // What an operation returns when it is neither Reset nor passed to the base class. A caller that
  // sees 42 knows the result came through from the model.
  static constexpr int kRecorded = 42;

  RecordingTester(int classId, const void* owner, ErrorMessageCallback callback)
      : CBase3gppMobileTester(owner, callback) {
    std::lock_guard<std::mutex> guard(ModelLog::Get().lock);
    ModelLog::Get().created.push_back(classId);
  }
  ~RecordingTester() override {
    // Shut down here, while the overrides still exist: after this destructor a virtual call to
    // DecodeStatus no longer reaches this class.
    Shutdown();
    // The bus was given this object's address as the callback argument, so the callback has to go
    // before the object does.
    if (Bus()) Bus()->SetNotifyCallback(nullptr, 0);
    std::lock_guard<std::mutex> guard(ModelLog::Get().lock);
    ++ModelLog::Get().destroyed;
  }

  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override {
    AdoptBus(bus);
    SetIdAndType(id, type);
    ModelLog::Get().Add(testkit::CallText("InitializeWithoutReset", id, type));
    // The callback and the status thread are set up before the scripted result is looked at, so a
    // scripted failure leaves a started model for the destructor to shut down.
    bus->SetNotifyCallback(&CBase3gppMobileTester::OnBusNotify, reinterpret_cast<uintptr_t>(this));
    StartStatusThread();
    int result = ModelLog::Get().initializeResult;
    return result ? ReportError(result, "Model start-up failed.") : 0;
  }

  // The models' own query: straight to the bus.
  int ModelQuery(const char* command, char* answer, int* length) { return Query(command, answer, length); }
  using CBase3gppMobileTester::Shutdown;

// The argument list arrives in its own parentheses. This strips them, so ("Send", (a, b)) becomes
// CallText("Send", a, b).
#define THREEGTEST_UNPAREN(...) __VA_ARGS__
// __VA_OPT__ drops the comma for an operation without arguments, which would otherwise leave a
// trailing comma in the call.
#define THREEGTEST_CALLX(n, ...) testkit::CallText(n __VA_OPT__(, ) __VA_ARGS__)
#define THREEGTEST_CALL(n, a) THREEGTEST_CALLX(n, THREEGTEST_UNPAREN a)
// Logs the call first and then lets Result choose the outcome. The base call is wrapped in a
// lambda so that it runs only for the operations Result forwards.
#define THREEGTEST_RECORD(base, name, params, args, text)                                       \
  int name params override {                                                                   \
    ModelLog::Get().Add(THREEGTEST_CALL(#name, args));                                         \
    return Result(#name, [&]() { return cellprobe3::CBase3gppMobileTester::name args; });      \
  }
  CP3_OPERATIONS(THREEGTEST_RECORD)
#undef THREEGTEST_RECORD

 protected:
  void DecodeStatus(int event, int status) override {
    ModelLog::Get().Add(testkit::CallText("DecodeStatus", event, status));
    // Copied before the call, and run without the log's lock, so a script can add to the log
    // itself.
    auto decode = ModelLog::Get().decode;
    if (decode) decode(*this, event, status);
  }

 private:
  template <class Base>
  int Result(const std::string& name, Base&& base) {
    // The call has already been logged at this point, and lastResult keeps its earlier value.
    if (ModelLog::Get().throwFrom == name) throw std::runtime_error(name);
    int result = kRecorded;
    if (name == "Reset") result = ModelLog::Get().resetResult;
    // Only these operations run the real base code, and their results replace 42.
    static const char* const kBase[] = {"GetIdentification", "RegisterErrorMessageCallback", "Send", "Receive",
                                        "SendReceive", "SetCalibrationFactor"};
    for (const char* b : kBase)
      if (name == b) result = base();
    ModelLog::Get().lastResult = result;
    return result;
  }
};

// Registers the recording model for the class numbers 0-4 while it lives.
class RecordingClasses {
 public:
  RecordingClasses() {
    ModelLog::Get().Clear();
    Register<0>();
    Register<1>();
    Register<2>();
    Register<3>();
    Register<4>();
  }
  ~RecordingClasses() {
    for (int id = 0; id <= 4; ++id) cellprobe3::RegisterTesterClass(id, nullptr);
    ModelLog::Get().Clear();
  }

 private:
  template <int Id>
  static void Register() {
    // The class number is a template argument because the creating lambda captures nothing. Each
    // number therefore gets its own function that passes Id to the model.
    cellprobe3::RegisterTesterClass(
        Id, [](const void* owner, ErrorMessageCallback callback) -> std::unique_ptr<cellprobe3::CBase3gppMobileTester> {
          return std::make_unique<RecordingTester>(Id, owner, callback);
        });
  }
};

}  // namespace threegtest
