// The supply driver through its exports, on simulated supplies behind the real
// bus server:
// - a voltage set plus a current measurement on a 66311B, and its ratio to the
//   10 ms that one status poll of the driver's query wait lasts (the unit in
//   which a query would be paced if it polled its flag);
// - MeasureCurrent of each HP-IB and Keithley model against the SCPI model's
//   on the same transport: the HP-IB supplies may take at most twice as long
//   (one serial poll more per query), the Keithley ones at most 1.25 times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ratio_reporter.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_supply.h"
#include "voltsource.h"

namespace {

constexpr double kPollPeriodUs = 10000.0;
constexpr double kHpibLimit = 2.0;
constexpr double kKeithleyLimit = 1.25;

// A simulated supply as "PS1", opened through a driver handle with its output
// on into a 10 ohm load.
class OpenSupply {
 public:
  explicit OpenSupply(testkit::SimSupplyConfig config) : supply_(std::move(config)) {
    supply_.SetLoad(1, 10.0);
    bus_.AddInstrument("PS1");
    if (!bus_.Install()) {
      failure_ = "the bus tree could not be installed";
      return;
    }
    served_ = std::make_unique<testkit::SimSupplyOnBus>(bus_, "PS1", supply_);
    if (!served_->Ok()) {
      failure_ = "the simulated supply could not be served";
      return;
    }
    dllConstructor(&handle_, nullptr);
    char type[32] = {};
    if (dllInitialize(handle_, "PS1", type, sizeof type) != 0 || dllSetCurrentLimit(handle_, 1.0, -1, 0) != 0 ||
        dllSetVoltage(handle_, 4.0, 0) != 0 || dllSetOutput(handle_, 1) != 0)
      failure_ = "the supply did not initialise";
  }
  ~OpenSupply() {
    if (handle_) dllDestructor(handle_);
  }
  OpenSupply(const OpenSupply&) = delete;
  OpenSupply& operator=(const OpenSupply&) = delete;

  // False (and the benchmark skipped) when the bench is not up.
  bool Ready(benchmark::State& state) const {
    if (failure_.empty()) return true;
    state.SkipWithError(failure_.c_str());
    return false;
  }
  CIfcPowerSupply* Handle() const { return handle_; }

 private:
  testkit::SimSupply supply_;
  testkit::FakeBus bus_;
  std::unique_ptr<testkit::SimSupplyOnBus> served_;
  CIfcPowerSupply* handle_ = nullptr;
  std::string failure_;
};

void BM_SetVoltageAndMeasureCurrent(benchmark::State& state) {
  OpenSupply bench(testkit::SimSupply::Hp66311B());
  if (!bench.Ready(state)) return;
  double current = 0;
  int step = 0;
  for (auto _ : state) {
    // Alternate the voltage so that every set really goes out.
    double voltage = (step++ & 1) ? 3.8 : 4.0;
    if (dllSetVoltage(bench.Handle(), voltage, 0) != 0 || dllMeasureCurrent(bench.Handle(), &current) != 0) {
      state.SkipWithError("an operation failed");
      break;
    }
    benchmark::DoNotOptimize(current);
  }
}
BENCHMARK(BM_SetVoltageAndMeasureCurrent)->Unit(benchmark::kMicrosecond);

void MeasureCurrent(benchmark::State& state, testkit::SimSupplyConfig (*model)()) {
  OpenSupply bench(model());
  if (!bench.Ready(state)) return;
  double current = 0;
  for (auto _ : state) {
    if (dllMeasureCurrent(bench.Handle(), &current) != 0) {
      state.SkipWithError("the measurement failed");
      break;
    }
    benchmark::DoNotOptimize(current);
  }
}

testkit::SimSupplyConfig Hp6623A() { return testkit::SimSupply::Hp662xA(3); }
testkit::SimSupplyConfig Ki2306() { return testkit::SimSupply::Ki2306(); }

void BM_MeasureCurrentScpi(benchmark::State& state) { MeasureCurrent(state, &testkit::SimSupply::Hp66311B); }
void BM_MeasureCurrentHp662xa(benchmark::State& state) { MeasureCurrent(state, &Hp6623A); }
void BM_MeasureCurrentHp663xa(benchmark::State& state) { MeasureCurrent(state, &testkit::SimSupply::Hp6632A); }
void BM_MeasureCurrentKi230x(benchmark::State& state) { MeasureCurrent(state, &testkit::SimSupply::Ki2303); }
void BM_MeasureCurrentKi2304(benchmark::State& state) { MeasureCurrent(state, &testkit::SimSupply::Ki2304A); }
void BM_MeasureCurrentKi2306(benchmark::State& state) { MeasureCurrent(state, &Ki2306); }
BENCHMARK(BM_MeasureCurrentScpi)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MeasureCurrentHp662xa)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MeasureCurrentHp663xa)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MeasureCurrentKi230x)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MeasureCurrentKi2304)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MeasureCurrentKi2306)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(const RatioReporter& reporter, const char* model, const char* function, double limit) {
  const auto figures = reporter.Pair(function, "BM_MeasureCurrentScpi");
  if (!figures) return;  // filtered out
  const auto [mine, scpi] = *figures;
  const double ratio = mine / scpi;
  std::printf("MeasureCurrent %s: %.1f us, SCPI model %.1f us; ratio %.3f (limit %.2f): %s\n", model, mine * 1e6,
              scpi * 1e6, ratio, limit, ratio <= limit ? "within the limit" : "OVER THE LIMIT");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (auto pair = reporter.seconds.find("BM_SetVoltageAndMeasureCurrent"); pair != reporter.seconds.end())
    std::printf("voltage set + current measurement: %.1f us per pair, %.4f of one 10 ms status poll\n",
                pair->second * 1e6, pair->second * 1e6 / kPollPeriodUs);
  PrintRatio(reporter, "CHp662xa (HP6623A)", "BM_MeasureCurrentHp662xa", kHpibLimit);
  PrintRatio(reporter, "CHp663xa (HP6632A)", "BM_MeasureCurrentHp663xa", kHpibLimit);
  PrintRatio(reporter, "CKi230x (KI2303)", "BM_MeasureCurrentKi230x", kKeithleyLimit);
  PrintRatio(reporter, "CKi2304 (KI2304A)", "BM_MeasureCurrentKi2304", kKeithleyLimit);
  PrintRatio(reporter, "CKi2306 (KI2306)", "BM_MeasureCurrentKi2306", kKeithleyLimit);
  return 0;
}
