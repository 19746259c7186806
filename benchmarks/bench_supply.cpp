// A voltage set plus a current measurement through the driver's exports, on a
// simulated 66311B behind the real bus server: the time per pair, and its
// ratio to the 10 ms that one status poll of the driver's query wait lasts
// (the unit in which a query would be paced if it polled its flag).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "testkit/fake_bus.h"
#include "testkit/sim_supply.h"
#include "voltsource.h"

namespace {

constexpr double kPollPeriodUs = 10000.0;

void BM_SetVoltageAndMeasureCurrent(benchmark::State& state) {
  testkit::SimSupply supply(testkit::SimSupply::Hp66311B());
  supply.SetLoad(1, 10.0);
  testkit::FakeBus bus;
  bus.AddInstrument("PS1");
  bus.AddLogicalId("PowerSupplyVbat0", "PS1");
  if (!bus.Install()) {
    state.SkipWithError("the bus tree could not be installed");
    return;
  }
  testkit::SimSupplyOnBus served(bus, "PS1", supply);
  if (!served.Ok()) {
    state.SkipWithError("the simulated supply could not be served");
    return;
  }

  CIfcPowerSupply* handle = nullptr;
  dllConstructor(&handle, nullptr);
  char type[32] = {};
  if (dllInitialize(handle, "PowerSupplyVbat0", type, sizeof type) != 0 || dllSetOutput(handle, 1) != 0) {
    dllDestructor(handle);
    state.SkipWithError("the supply did not initialise");
    return;
  }

  double current = 0;
  int step = 0;
  for (auto _ : state) {
    // Alternate the voltage so that every set really goes out.
    double voltage = (step++ & 1) ? 3.8 : 4.0;
    if (dllSetVoltage(handle, voltage, 0) != 0 || dllMeasureCurrent(handle, &current) != 0) {
      state.SkipWithError("an operation failed");
      break;
    }
    benchmark::DoNotOptimize(current);
  }
  dllDestructor(handle);
}
BENCHMARK(BM_SetVoltageAndMeasureCurrent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  struct Report : benchmark::ConsoleReporter {
    double perPairUs = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs)
        if (!run.error_occurred && run.iterations > 0) perPairUs = run.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("voltage set + current measurement: %.1f us per pair, %.4f of one 10 ms status poll\n",
              reporter.perPairUs, reporter.perPairUs / kPollPeriodUs);
  return 0;
}
