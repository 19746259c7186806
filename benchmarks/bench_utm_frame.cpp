// What the module frame adds to a passing export: the entry check, the
// version read and the banner to the log callback, the catch-all exit. The
// same body is measured bare and through the frame; the added time per export
// is compared with its limit of 5 us.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "moduleframe/frame.h"
#include "ratio_reporter.h"

MODULEFRAME_MODULE("bench_utm_frame", 1, 0, 0, 0, .moduleName = "sharedsteps.dll")

namespace {

constexpr double kLimitSeconds = 5e-6;

size_t g_logged = 0;
void CountLine(const char* line) { g_logged += line[0] != '\0'; }

// The body of a simple export: one log line.
void Body(SystemParams* params) { moduleframe::Message(params->LogCallback, "Vbat set to 3.800 V"); }

SystemParams Params() {
  SystemParams params{};
  params.LogCallback = &CountLine;
  return params;
}

void BM_BareBody(benchmark::State& state) {
  SystemParams params = Params();
  for (auto _ : state) {
    Body(&params);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareBody)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ThroughTheFrame(benchmark::State& state) {
  SystemParams params = Params();
  UtmNoData in{}, out{};
  for (auto _ : state) {
    const int result = moduleframe::RunExport(&in, &out, &params, "utmSetVbat",
                                              [&](moduleframe::Status&) { Body(&params); });
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ThroughTheFrame)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto pair = reporter.Pair("BM_ThroughTheFrame", "BM_BareBody");
  if (!pair) return 0;  // filtered out
  const double added = pair->first - pair->second;
  const double ratio = added / kLimitSeconds;
  std::printf("\nmedians: export through the frame %.3f us, bare body %.3f us; added per export %.3f us\n",
              pair->first * 1e6, pair->second * 1e6, added * 1e6);
  std::printf("ratio to the 5 us limit: %.3f: %s\n", ratio, ratio <= 1.0 ? "within" : "OVER");
  return ratio <= 1.0 ? 0 : 1;
}
