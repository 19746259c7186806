// One "*IDN?" through ThreegppMobileTester_SendReceive on a bound handle, to a
// simulated tester on the GPIB board library stand-in, against the same query
// through a bare CBusBroker::SendReceive (the very bus object the tester
// object holds): the time per query and the ratio, against the limit of 1.1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base_tester.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "cellprobe3.h"
#include "ifc_tester.h"
#include "gpib_tree.h"
#include "ratio_reporter.h"
#include "testkit/gpib_sim.h"

namespace {

constexpr int kBoard = 0;
constexpr int kAddress = 14;
constexpr double kLimit = 1.1;

// A tester class whose own SendReceive is the framework's straight query, as
// every model's is.
class BareTester : public cellprobe3::CBase3gppMobileTester {
 public:
  using CBase3gppMobileTester::CBase3gppMobileTester;
  int InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) override {
    AdoptBus(bus);
    SetIdAndType(id, type);
    return 0;
  }
  int SendReceive(const char* command, char* answer, int* length) override { return Query(command, answer, length); }
};

bool WriteTree() { return WriteGpibTree(kBoard, "UMTS1", kAddress); }

struct Bench {
  std::filesystem::path root;
  std::unique_ptr<testkit::GpibSim> tester;
  CIfc3gppMobileTester* handle = nullptr;
  CBusBroker* broker = nullptr;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-cellprobe3-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    tester = std::make_unique<testkit::GpibSim>(kBoard, kAddress);
    testkit::ApplyModel(*tester, testkit::GpibModel::Agilent8960FastSwitch);
    if (!WriteTree() || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    cellprobe3::RegisterTesterClass(
        0, [](const void* owner, ErrorMessageCallback callback) -> std::unique_ptr<cellprobe3::CBase3gppMobileTester> {
          return std::make_unique<BareTester>(owner, callback);
        });
    char type[256] = {};
    if (int result = ThreegppMobileTester_InitializeWithoutReset(&handle, nullptr, "UMTS1", type)) {
      error = "ThreegppMobileTester_InitializeWithoutReset gave " + std::to_string(result);
      return;
    }
    broker = handle->Object()->Bus();
  }
  ~Bench() {
    ThreegppMobileTester_Exit(handle);
    cellprobe3::RegisterTesterClass(0, nullptr);
    tester.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

template <class Query>
void Run(benchmark::State& state, Query&& query) {
  char answer[256];
  for (auto _ : state) {
    int length = sizeof answer;
    if (query(answer, &length) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_BareSendReceive(benchmark::State& state) {
  Run(state, [](char* answer, int* length) { return g_bench->broker->SendReceive("*IDN?", answer, length); });
}
BENCHMARK(BM_BareSendReceive)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExportSendReceive(benchmark::State& state) {
  Run(state, [](char* answer, int* length) {
    return ThreegppMobileTester_SendReceive(g_bench->handle, "*IDN?", answer, length);
  });
}
BENCHMARK(BM_ExportSendReceive)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_cellprobe3: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_bench = nullptr;
  if (auto pair = reporter.Pair("BM_ExportSendReceive", "BM_BareSendReceive")) {
    const double ratio = pair->first / pair->second;
    std::printf("ThreegppMobileTester_SendReceive(\"*IDN?\") on the GPIB stand-in: %.1f us per query, bare "
                "CBusBroker::SendReceive %.1f us; ratio %.3f (limit %.1f, %.3f of it)\n",
                pair->first * 1e6, pair->second * 1e6, ratio, kLimit, ratio / kLimit);
  }
  return 0;
}
