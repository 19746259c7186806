// The sequence engine's own cost per step: whole phones of 200 entries whose
// runners return at once, on 1 and on 8 positions at the same time.
//
// The engine's deliberate waits (the settling times around power-on and the
// clean-up steps, the pause between phones) are not its overhead: the
// program runs on a clock on which every timed wait and sleep ends at once,
// so what is measured is the engine, its window link and its result files.
// The limit: 8 positions step at least 6 times as fast as 1 (each position
// has its own thread and its own queue to the window).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "stationcore/equipment.h"
#include "stationcore/test_plan.h"
#include "stationcore/window_link.h"

namespace fs = std::filesystem;
using namespace station;

namespace {

constexpr double kLimit = 6.0;

// Every sleep and timed wait ends at once; the time jumps to its end.
class InstantClock : public plat::Clock {
 public:
  uint64_t NowMs() override { return now_.load(std::memory_order_relaxed); }
  plat::LocalTime Now() override {
    const uint64_t ms = NowMs();
    return {2024, 1, 1, 1, 8, static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
            static_cast<int>(ms % 1000)};
  }
  void SleepMs(uint32_t ms) override { now_.fetch_add(ms, std::memory_order_relaxed); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                 const std::function<bool()>& ready) override {
    if (deadlineMs == kForever) {
      cv.wait(lock, ready);
      return true;
    }
    if (ready()) return true;
    uint64_t now = now_.load();
    while (now < deadlineMs && !now_.compare_exchange_weak(now, deadlineMs)) {
    }
    return ready();
  }

 private:
  std::atomic<uint64_t> now_{0};
};

// A window that only counts the verdicts.
class CountingWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage& message) override {
    if (message.Code() != msg::kVerdict) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++verdicts_;
    }
    changed_.notify_all();
  }
  void ShowStatus(int, int, std::string_view, Rgb) override {}
  void ShowStepName(int, std::string_view) override {}
  void SetProgress(int, int) override {}
  void SetProgressColour(int, Rgb) override {}
  void SetStartCaption(int, std::string_view) override {}

  void WaitVerdicts(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return verdicts_ >= count; });
  }
  int Verdicts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return verdicts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int verdicts_ = 0;
};

class ReadyEquipment : public EquipmentAccess {
 public:
  int IdentifyInstruments(int) override { return kEquipReady; }
  TesterIdentity Tester(int) override { return {kTester8960, "GB46311287", "A.14.10"}; }
  int SupplyAction(int, int, double) override { return 1; }
  std::string SupplyAnswer(int) override { return "0.05"; }
  bool SwitchBoxOpen(int) override { return true; }
  void SwitchBoxPurge(int) override {}
  int SwitchBoxWrite(int, std::string_view) override { return 1; }
  int SwitchBoxRead(int, std::string& answer) override {
    answer = "V1.0";
    return 1;
  }
};

class PassingChecks : public StationChecks {
 public:
  int ReferenceCurrent(CTestPlan&) override { return kStepPassed; }
  int HeadInformation(CTestPlan& plan) override {
    plan.Recorder().Phone().header = {"SGH-Q705", "GH97-11871A", "Q705XXJA1"};
    return 1;
  }
  int FailRecord(CTestPlan&) override { return 1; }
  int PhoneCommandCheck(CTestPlan&, std::string_view, std::string_view) override { return 1; }
  int ClearDevice(CTestPlan&) override { return kStepPassed; }
};

// The entries of one phone: LOOP_START, the power-on step and 196 steps
// whose hooks do nothing, LOOP_END.
constexpr int kMeasuringSteps = 196;
constexpr int kStepsPerPhone = kMeasuringSteps + 2;

// One station with `positions` workers, ready for phones.
class Bench {
 public:
  explicit Bench(int positions) : positions_(positions) {
    char pattern[] = "/tmp/bench_engine.XXXXXX";
    root_ = mkdtemp(pattern);
    previousRoot_ = plat::StationRoot();
    plat::SetStationRoot(root_);
    fs::create_directories(root_ / "drive_c" / "DGS" / "LOGS");

    station_.options.modelName = "ABC_X_V12";
    station_.options.logFolder = "C:\\DGS\\LOGS";
    station_.equipment = &equipment_;
    station_.checks = &checks_;
    TestSequence& sequence = station_.model.sequence;
    sequence.steps[0] = step::LOOP_START;
    sequence.steps[1] = step::UTM_COMMON_START_DUT_CTS_ON;
    for (int i = 0; i < kMeasuringSteps; ++i) sequence.steps[2 + i] = step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION;
    sequence.steps[kStepsPerPhone] = step::LOOP_END;
    sequence.loopStartIndex = 0;
    sequence.hasLoopStart = true;
    sequence.loopEndIndex = kStepsPerPhone;
    sequence.hasLoopEnd = true;
    station_.runners.Set(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION, [](CTestPlan&, int, int, int) {
      return kStepPassed;
    });
    station_.runners.Set(step::UTM_COMMON_START_DUT_CTS_ON, [](CTestPlan& plan, int, int, int) {
      plan.Recorder().MarkPowerOn();
      plan.Recorder().Phone().startDurationMs = 1200;
      return kStepPassed;
    });

    for (int p = 0; p < positions_; ++p) {
      workers_.push_back(std::make_unique<CTestPlan>(station_, p));
      workers_.back()->BindToStation(link_);
      station_.SetPositionState(p, kPositionActive);
    }
    station_.SetReady(kStationReady);
    for (auto& worker : workers_) worker->Resume();
  }

  ~Bench() {
    for (int p = 0; p < positions_; ++p) station_.SetPositionState(p, kPositionStopped);
    workers_.clear();
    plat::SetStationRoot(previousRoot_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // One phone at every position, at once.
  void RunPhones() {
    const int target = window_.Verdicts() + positions_;
    for (auto& worker : workers_) {
      worker->SetStartAcknowledged(true);
      worker->RobotStart().Set();
    }
    window_.WaitVerdicts(target);
  }

 private:
  int positions_;
  fs::path root_, previousRoot_;
  CountingWindow window_;
  WindowLink link_{window_};
  ReadyEquipment equipment_;
  PassingChecks checks_;
  StationState station_;
  std::vector<std::unique_ptr<CTestPlan>> workers_;
};

void BM_EngineSteps(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  Bench bench(positions);
  bench.RunPhones();  // the first phone of each position (equipment stage, first files)
  for (auto _ : state) bench.RunPhones();
  const double steps = static_cast<double>(state.iterations()) * positions * kStepsPerPhone;
  state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  state.counters["ns/step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_EngineSteps)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)
    ->Repetitions(3)->DisplayAggregatesOnly(true);

// Keeps the median steps per second of each position count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<int64_t, double> stepsPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      auto found = run.counters.find("steps/s");
      if (found == run.counters.end()) continue;
      const std::string& args = run.run_name.args;
      stepsPerSecond[std::stoll(args.empty() ? "0" : args)] = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Message boxes of the run (none expected) are answered at once.
class QuietPrompts : public plat::PromptSink {
 public:
  int Ask(const plat::Prompt& prompt) override { return plat::DefaultAnswer(prompt.type); }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  InstantClock clock;
  plat::SetClock(&clock);
  QuietPrompts prompts;
  plat::SetPromptSink(&prompts);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  plat::SetPromptSink(nullptr);
  plat::SetClock(nullptr);

  const double one = reporter.stepsPerSecond[1];
  const double eight = reporter.stepsPerSecond[8];
  if (one <= 0.0 || eight <= 0.0) {
    std::printf("bench_engine: no figures (filtered run?)\n");
    return 0;
  }
  const double ratio = eight / one;
  std::printf("bench_engine: 1 position %.0f steps/s (%.2f us/step), 8 positions %.0f steps/s: %.2fx the "
              "1-position throughput (target >= %.1fx): %s\n",
              one, 1e6 / one, eight, ratio, kLimit, ratio >= kLimit ? "OK" : "BELOW TARGET");
  return 0;
}
