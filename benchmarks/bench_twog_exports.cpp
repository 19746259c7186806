// One "*IDN?" through GsmMobileTester_SendReceive on a bound handle, against
// the same query through a bare CBusBroker::SendReceive to the same scripted
// tester: the time per query and the ratio of the two, against the limit of
// 1.05 (an export adds one virtual call to the bus server's work).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "base_tester.h"
#include "cellprobe2.h"
#include "handles.h"
#include "identify.h"
#include "ratio_reporter.h"
#include "testkit/fake_bus.h"
#include "testkit/twog_script.h"

namespace {

constexpr double kLimit = 1.05;

// A tester class that only takes its connection (the framework's own
// SendReceive serves the query).
class BareTester : public cellprobe2::CBaseGsmMobileTester {
 public:
  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override {
    AdoptBus(bus);
    SetIdAndType(id, type);
    return 0;
  }
};

// One scripted tester, opened once by the driver: the bare query goes to the
// very CBusBroker that the tester object holds, so both figures see the same
// instrument in the same state.
struct Bench {
  testkit::FakeBus bus;
  testkit::FakeInstrument tester;
  CIfcGsmMobileTester* handle = nullptr;
  CBusBroker* broker = nullptr;
};
Bench* g_bench = nullptr;

template <class Query>
void Run(benchmark::State& state, Query&& query) {
  if (!g_bench || !g_bench->broker) {
    state.SkipWithError("the tester did not initialise");
    return;
  }
  char answer[100];
  unsigned n = 0;
  for (auto _ : state) {
    int length = sizeof answer;
    if (query(answer, &length) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
    // The fake records every call; keep its record short for both alike.
    if ((++n & 1023) == 0) g_bench->tester.ClearCalls();
  }
}

void BM_BareSendReceive(benchmark::State& state) {
  Run(state, [](char* answer, int* length) { return g_bench->broker->SendReceive("*IDN?", answer, length); });
}
BENCHMARK(BM_BareSendReceive)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ExportSendReceive(benchmark::State& state) {
  Run(state, [](char* answer, int* length) {
    return GsmMobileTester_SendReceive(g_bench->handle, "*IDN?", answer, length);
  });
}
BENCHMARK(BM_ExportSendReceive)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cellprobe2::RegisterTesterClass(
      5, []() -> std::unique_ptr<cellprobe2::CBaseGsmMobileTester> { return std::make_unique<BareTester>(); });
  auto bench = std::make_unique<Bench>();
  bench->tester = bench->bus.AddInstrument("GSMT1", "AGE6601A");
  bench->bus.AddLogicalId("GsmMobileTester1", "GSMT1");
  if (bench->bus.Install()) {
    testkit::ScriptTester(bench->tester, testkit::kAgilentE6601A);
    char type[256] = {};
    if (GsmMobileTester_InitializeWithoutReset(&bench->handle, nullptr, "GsmMobileTester1", type) == 0)
      bench->broker = bench->handle->Object()->Bus();
  }
  g_bench = bench.get();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  GsmMobileTester_Exit(bench->handle);
  g_bench = nullptr;
  bench.reset();
  benchmark::Shutdown();
  if (auto pair = reporter.Pair("BM_ExportSendReceive", "BM_BareSendReceive")) {
    const double ratio = pair->first / pair->second;
    std::printf("GsmMobileTester_SendReceive(\"*IDN?\"): %.2f us per query, bare CBusBroker::SendReceive %.2f us; "
                "ratio %.3f (limit %.2f, %.3f of it)\n",
                pair->first * 1e6, pair->second * 1e6, ratio, kLimit, ratio / kLimit);
  }
  return 0;
}
