// The pieces of the engine tests: a window that the test thread can watch,
// fakes of the equipment access and the station checks, a log of the runner
// calls and a harness that holds one station with up to eight workers, bound
// to the fake common module of the test tree.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "benchplat/dynlib.h"
#include "core_test_support.h"
#include "fake_module.h"
#include "sharedsteps.h"
#include "stationcore/equipment.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"
#include "stationcore/window_link.h"
#include "testkit/capture.h"
#include "testkit/virtual_clock.h"

namespace station::testing {

using namespace std::chrono_literals;

// An upper bound for the test thread's waits on the workers; they end as soon
// as what they wait for happens.
inline constexpr std::chrono::milliseconds kPatience = 20s;

// The window behind the link. Its operations run on the window's thread; the
// test thread reads it under its lock and waits for what it expects.
class WatchedWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage& message) override {
    Record([&] { messages_.push_back(message); });
    if (onMessage) onMessage(message);
  }
  // What the window does with a phone message besides keeping it (set before
  // the workers run): called on the window's thread.
  std::function<void(const PhoneMessage&)> onMessage;
  void ShowStatus(int position, int line, std::string_view text, Rgb colour) override {
    Record([&] { statuses_.push_back({position, line, std::string(text), colour}); });
  }
  void ShowStepName(int position, std::string_view name) override {
    Record([&] { stepNames_.push_back({position, 0, std::string(name), kBlack}); });
  }
  void SetProgress(int position, int value) override { Record([&] { progress_.push_back({position, value}); }); }
  void SetProgressColour(int position, Rgb colour) override {
    Record([&] { progressColours_.push_back({position, colour}); });
  }
  void SetStartCaption(int position, std::string_view caption) override {
    Record([&] { captions_.push_back({position, 0, std::string(caption), kBlack}); });
  }

  // Texts of the position's messages with the code, in order.
  std::vector<std::string> Texts(int position, int code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const PhoneMessage& m : messages_) {
      if (m.Position() == position && m.Code() == code) texts.push_back(m.text);
    }
    return texts;
  }
  // Messages of the position with the code (and, when given, the text).
  int Count(int position, int code, std::string_view text = {}) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(position, code, text);
  }
  // (code, text) of every message of the position, in order.
  std::vector<std::pair<int, std::string>> Sequence(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int, std::string>> all;
    for (const PhoneMessage& m : messages_) {
      if (m.Position() == position) all.emplace_back(m.Code(), m.text);
    }
    return all;
  }
  bool WaitForCount(int position, int code, std::string_view text, int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return CountLocked(position, code, text) >= count; });
  }
  bool WaitForStatus(int position, std::string_view text, int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      int found = 0;
      for (const StatusRecord& s : statuses_) found += s.position == position && s.text == text;
      return found >= count;
    });
  }
  bool HasStatus(int position, int line, std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const StatusRecord& s : statuses_) {
      if (s.position == position && s.line == line && s.text == text) return true;
    }
    return false;
  }
  std::vector<Rgb> ProgressColours(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Rgb> colours;
    for (const auto& [p, colour] : progressColours_) {
      if (p == position) colours.push_back(colour);
    }
    return colours;
  }
  std::vector<int> Progress(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> values;
    for (const auto& [p, value] : progress_) {
      if (p == position) values.push_back(value);
    }
    return values;
  }
  std::vector<std::string> Captions(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const StatusRecord& c : captions_) {
      if (c.position == position) texts.push_back(c.text);
    }
    return texts;
  }

 private:
  template <typename F>
  void Record(F&& add) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      add();
    }
    changed_.notify_all();
  }
  int CountLocked(int position, int code, std::string_view text) const {
    int found = 0;
    for (const PhoneMessage& m : messages_) {
      found += m.Position() == position && m.Code() == code && (text.empty() || m.text == text);
    }
    return found;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PhoneMessage> messages_;
  std::vector<StatusRecord> statuses_;
  std::vector<StatusRecord> stepNames_;
  std::vector<std::pair<int, int>> progress_;
  std::vector<std::pair<int, Rgb>> progressColours_;
  std::vector<StatusRecord> captions_;
};

// The station's instruments as the workers see them; every call is logged.
class FakeEquipment : public EquipmentAccess {
 public:
  int IdentifyInstruments(int position) override {
    Note(Format("identify %d", position));
    std::lock_guard<std::mutex> lock(mutex_);
    return identifyResult[static_cast<size_t>(position)];
  }
  TesterIdentity Tester(int) override { return {kTester8960, "GB46311287", "A.14.10"}; }
  int SupplyAction(int action, int position, double value) override {
    Note(Format("supply %d %d %.2f", position, action, value));
    return 1;
  }
  std::string SupplyAnswer(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return supplyAnswer;
  }
  bool SwitchBoxOpen(int) override { return true; }
  void SwitchBoxPurge(int pair) override { Note(Format("box %d purge", pair)); }
  int SwitchBoxWrite(int pair, std::string_view text) override {
    Note(Format("box %d write ", pair) + std::string(text));
    return 1;
  }
  int SwitchBoxRead(int pair, std::string& answer) override {
    Note(Format("box %d read", pair));
    std::lock_guard<std::mutex> lock(mutex_);
    answer = boxAnswer;
    return 1;
  }

  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  // The logged calls that begin with `prefix`, in order.
  std::vector<std::string> Calls(std::string_view prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& entry : log_) {
      if (entry.compare(0, prefix.size(), prefix) == 0) found.push_back(entry);
    }
    return found;
  }

  // Set before the workers run.
  std::array<int, kPositions> identifyResult{};
  std::string supplyAnswer = "0.05";
  std::string boxAnswer = "V1.0";

 private:
  void Note(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(entry));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

// The station-side checks with fixed answers.
class FakeChecks : public StationChecks {
 public:
  int ReferenceCurrent(CTestPlan&) override { return referenceCurrent.load(); }
  int HeadInformation(CTestPlan& plan) override {
    plan.Recorder().Phone().header = {"SGH-Q705", "GH97-11871A", "Q705XXJA1"};
    return headInformation.load();
  }
  int FailRecord(CTestPlan&) override {
    failRecords.fetch_add(1);
    return 1;
  }
  int PhoneCommandCheck(CTestPlan&, std::string_view command, std::string_view) override {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.emplace_back(command);
    return phoneAnswers.load();
  }
  int ClearDevice(CTestPlan&) override { return kStepPassed; }

  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  std::atomic<int> referenceCurrent{kStepPassed};
  std::atomic<int> headInformation{1};
  std::atomic<int> phoneAnswers{1};
  std::atomic<int> failRecords{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
};

// A sequence as the model reader leaves it: the given entries, TEST_END in
// every entry after them, and the indexes of the loop marks.
inline TestSequence MakeSequence(std::initializer_list<StepId> steps) {
  TestSequence sequence;
  int index = 0;
  for (StepId id : steps) {
    sequence.steps[static_cast<size_t>(index)] = id;
    if (id == step::LOOP_START) {
      sequence.loopStartIndex = index;
      sequence.hasLoopStart = true;
    } else if (id == step::LOOP_END) {
      sequence.loopEndIndex = index;
      sequence.hasLoopEnd = true;
    }
    ++index;
  }
  return sequence;
}

// Measured values of one item, one per runner call (the last one repeats).
struct ItemScript {
  std::string name;
  std::vector<double> values;
  double low = 0.0;
  double high = 10.0;
};

// One station: its window, its fakes and up to eight workers on the fake
// common module. Tests run on a virtual clock that skips every wait.
class Harness {
 public:
  explicit Harness(bool autoAdvance = true) {
    clock.SetAutoAdvance(autoAdvance);
    std::filesystem::create_directories(root.DriveC("data"));
    std::filesystem::create_directories(root.DriveC("DGS/LOGS"));
    station.options.modelName = "ABC_X_V12";
    station.options.dataFolder = "C:\\data";
    station.options.logFolder = "C:\\DGS\\LOGS";
    station.equipment = &equipment;
    station.checks = &checks;
    module = plat::LoadLibrary("fakesharedsteps.dll");
    if (module != nullptr) {
      reset_ = reinterpret_cast<void (*)()>(plat::GetProcAddress(module, "fakeReset"));
      failNext_ = reinterpret_cast<void (*)(const char*, int, int, int)>(plat::GetProcAddress(module, "fakeFailNext"));
      calls_ = reinterpret_cast<int (*)(const char*, int)>(plat::GetProcAddress(module, "fakeCalls"));
      reset_();
    }
    // The runners of the chains and the power-on step are there in every test.
    for (StepId id : {step::UTM_COMMON_SETUP, step::UTM_COMMON_CLEANUP, step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER,
                      step::UTM_BASEBAND_SETUPDUTCOMCHANNEL}) {
      SetRunner(id, [](CTestPlan&, int) { return kStepPassed; });
    }
    SetRunner(step::UTM_COMMON_START_DUT_CTS_ON, [](CTestPlan& plan, int) { return PowerOn(plan); });
  }

  ~Harness() {
    for (auto& worker : workers) worker.reset();
    if (module != nullptr) plat::FreeLibrary(module);
  }

  // The power-on runner: the common module starts the phone.
  static int PowerOn(CTestPlan& plan) {
    UtmFunction start = plan.Entries().common.utmStartDutCtsOn;
    if (start == nullptr) return kStepFailed;
    sharedsteps::StartDutIndata in{plan.PhoneNumber(), 1, 4.0, 0.9, 0.1};
    sharedsteps::StartDutOutdata out{};
    plan.Recorder().MarkPowerOn();
    if (start(&in, &out, &plan.Params()) != 0) return kStepFailed;
    plan.Recorder().Phone().startDurationMs = out.StartTime;
    return kStepPassed;
  }

  // A runner that is told its call number (0 for the first call at its
  // position); every call is counted.
  void SetRunner(StepId id, std::function<int(CTestPlan&, int call)> body) {
    station.runners.Set(id, [this, id, body = std::move(body)](CTestPlan& plan, int, int, int) {
      return body(plan, NoteCall(plan.Position(), id));
    });
  }
  // A measuring runner that compares the scripted items and passes.
  void SetItems(StepId id, std::vector<ItemScript> items, int result = kStepPassed) {
    SetRunner(id, [items = std::move(items), result](CTestPlan& plan, int call) {
      for (const ItemScript& item : items) {
        const size_t n = std::min(static_cast<size_t>(call), item.values.size() - 1);
        plan.Recorder().CompareResult(item.name, item.values[n], item.low, item.high);
      }
      return result;
    });
  }
  int Calls(int position, StepId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = calls.find({position, id});
    return found == calls.end() ? 0 : found->second;
  }

  void UseSequence(std::initializer_list<StepId> steps) { station.model.sequence = MakeSequence(steps); }

  // A bound, active worker on the fake module; not yet resumed.
  CTestPlan& AddWorker(int position) {
    auto& worker = workers[static_cast<size_t>(position)];
    worker = std::make_unique<CTestPlan>(station, position);
    worker->BindToStation(link);
    BindCommon(*worker);
    station.SetPositionState(position, kPositionActive);
    return *worker;
  }
  CTestPlan& Worker(int position) { return *workers[static_cast<size_t>(position)]; }

  // Station ready; every worker runs.
  void Start() {
    station.SetReady(kStationReady);
    for (auto& worker : workers) {
      if (worker) worker->Resume();
    }
  }
  // The robot starts the position's next phone.
  void StartPhone(int position) {
    Worker(position).SetStartAcknowledged(true);
    Worker(position).RobotStart().Set();
  }
  // Starts one phone and waits for its verdict.
  bool RunPhone(int position) {
    const int verdicts = window.Count(position, msg::kVerdict);
    StartPhone(position);
    return window.WaitForCount(position, msg::kVerdict, {}, verdicts + 1);
  }
  // Stops the position and waits until its loop has ended.
  bool Stop(int position) {
    station.SetPositionState(position, kPositionStopped);
    return window.WaitForCount(position, msg::kTestEnded, "Test Ended", 1);
  }

  void FailNext(const char* exportName, int dutNo, int count, int code) { failNext_(exportName, dutNo, count, code); }
  int ModuleCalls(const char* exportName, int dutNo) { return calls_(exportName, dutNo); }

  // The position's open production log or result file, as text.
  std::string DgsLog(int position) {
    return ReadFile(root.DriveC(Format("DGS/LOGS/ABC_X_V12_20240101_%02d.csv", position + 1)));
  }
  std::string ResultFile(int position) {
    return ReadFile(root.DriveC(Format("data/ABC_X_V12_20240101_%02d.csv", position + 1)));
  }

  // First: outlives every thread that waits on it.
  testkit::ScopedVirtualClock clock;
  TempStationRoot root;
  testkit::ScriptedPrompts prompts;
  WatchedWindow window;
  WindowLink link{window};
  FakeEquipment equipment;
  FakeChecks checks;
  StationState station;
  plat::LibraryHandle module = nullptr;
  std::array<std::unique_ptr<CTestPlan>, kPositions> workers;

 private:
  int NoteCall(int position, StepId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls[{position, id}]++;
  }

  void BindCommon(CTestPlan& plan) {
    if (module == nullptr) return;
    ModuleEntries::Common& c = plan.Entries().common;
    auto bind = [this](const char* name) { return reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name)); };
    c.utmSetup = bind("utmSetup");
    c.utmCleanup = bind("utmCleanup");
    c.utmStartDutCtsOn = bind("utmStartDutCtsOn");
    c.utmShutdownAndPowerOffDut = bind("utmShutdownAndPowerOffDut");
    c.utmChangeTimeouts = bind("utmChangeTimeouts");
    c.utmSendItpCommand = bind("utmSendItpCommand");
    c.utmSendReceiveItpCommand = bind("utmSendReceiveItpCommand");
    c.utmMeasureCurrent = bind("utmMeasureCurrent");
    c.utmSetComSettings = bind("utmSetComSettings");
    c.utmSetTimeout = bind("utmSetTimeout");
    c.utmSetVbat = bind("utmSetVbat");
    c.utmSetVbatCurrentLimit = bind("utmSetVbatCurrentLimit");
    c.utmSendReceiveDutRaw = bind("utmSendReceiveDutRaw");
    c.utmSendDutRaw = bind("utmSendDutRaw");
    c.utmReceiveDutRaw = bind("utmReceiveDutRaw");
    c.utmClearDevice = bind("utmClearDevice");
  }

  mutable std::mutex mutex_;
  std::map<std::pair<int, StepId>, int> calls;
  void (*reset_)() = nullptr;
  void (*failNext_)(const char*, int, int, int) = nullptr;
  int (*calls_)(const char*, int) = nullptr;
};

// Lines of a file (CR LF ends each).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

inline bool HasLine(const std::string& text, std::string_view line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace station::testing
