// The sequence engine's own cost per step: whole phones of 200 entries whose
// runners return at once, on 1 and on 8 positions at the same time.
//
// The engine's deliberate waits (the settling times around power-on and the
// clean-up steps, the pause between phones) are not its overhead: the
// program runs on a clock on which they end at once (the window's refresh of
// 20 ms still takes its time), so what is measured is the engine, its window
// link and its result files.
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
#include <thread>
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

// The engine's waits end at once: every sleep, and every timed wait of more
// than kRealWaitMs, makes the time jump to its end. Shorter timed waits (the
// window's refresh of the places) take their time.
class InstantClock : public plat::Clock {
 public:
  static constexpr uint64_t kRealWaitMs = 50;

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
    if (deadlineMs > now && deadlineMs - now <= kRealWaitMs) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs - now);
      if (cv.wait_until(lock, end, ready)) return true;
      now = now_.load();
    }
    while (now < deadlineMs && !now_.compare_exchange_weak(now, deadlineMs)) {
    }
    return ready();
  }

 private:
  std::atomic<uint64_t> now_{0};
};

// The window: takes everything and shows nothing.
class NullWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage&) override {}
  void ShowStatus(int, int, std::string_view, Rgb) override {}
  void ShowStepName(int, std::string_view) override {}
  void SetProgress(int, int) override {}
  void SetProgressColour(int, Rgb) override {}
  void SetStartCaption(int, std::string_view) override {}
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

// Steps counted per position, each counter on a cache line of its own.
struct alignas(64) StepCounter {
  std::atomic<uint64_t> steps{0};
};
StepCounter g_steps[kPositions];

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
    station_.runners.Set(step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION, [](CTestPlan& plan, int, int, int) {
      g_steps[plan.Position()].steps.fetch_add(1, std::memory_order_relaxed);
      return kStepPassed;
    });
    station_.runners.Set(step::UTM_COMMON_START_DUT_CTS_ON, [](CTestPlan& plan, int, int, int) {
      plan.Recorder().MarkPowerOn();
      plan.Recorder().Phone().startDurationMs = 1200;
      return kStepPassed;
    });

    for (int p = 0; p < positions_; ++p) {
      g_steps[p].steps.store(0);
      workers_.push_back(std::make_unique<CTestPlan>(station_, p));
      workers_.back()->BindToStation(link_);
      // One phone after another, without waiting for a start.
      workers_.back()->SetCalibration(true);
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

  // Steps run by all positions so far.
  uint64_t Steps() const {
    uint64_t total = 0;
    for (int p = 0; p < positions_; ++p) total += g_steps[p].steps.load(std::memory_order_relaxed);
    return total;
  }
  // Waits until the positions have run `count` more steps.
  void RunSteps(uint64_t count) {
    const uint64_t target = Steps() + count;
    while (Steps() < target) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  int Positions() const { return positions_; }

 private:
  int positions_;
  fs::path root_, previousRoot_;
  NullWindow window_;
  WindowLink link_{window_};
  ReadyEquipment equipment_;
  PassingChecks checks_;
  StationState station_;
  std::vector<std::unique_ptr<CTestPlan>> workers_;
};

// Every position tests phones without a pause; an iteration lasts until all
// of them together have run 20 phones' worth of measuring steps per position.
void BM_EngineSteps(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const uint64_t perIteration = static_cast<uint64_t>(positions) * 20 * kMeasuringSteps;
  Bench bench(positions);
  bench.RunSteps(perIteration / 4);  // past the equipment stage and the first files
  for (auto _ : state) bench.RunSteps(perIteration);
  const double steps = static_cast<double>(state.iterations()) * static_cast<double>(perIteration);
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
