// One DC reading from the simulated multimeter through the baseband module's
// client (imCMultiMeter), the multimeter driver gaugelink, the bus server and
// the GPIB stand-in, against a bare "*IDN?" query on the same path (the bus
// server's own SendReceive). The difference is what the client and the
// driver add to one exchange; limit 1.3.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "benchplat/paths.h"
#include "board_instruments.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_multimeter.h"

#include "gpib_tree.h"
#include "idn_query.h"
#include "ratio_reporter.h"

namespace {

constexpr int kBoard = 0;
constexpr int kAddress = 22;
constexpr double kLimit = 1.3;

struct Bench {
  std::filesystem::path root;
  testkit::SimMultimeter model{3, 0.0};
  std::unique_ptr<testkit::GpibSim> meter;
  std::unique_ptr<boardverify::imCMultiMeter> client;
  std::unique_ptr<CBusBroker> broker;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-gaugelink-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    meter = std::make_unique<testkit::GpibSim>(kBoard, kAddress, 0, &model);
    model.SetSource([](testkit::SimMultimeter::Function) { return 3.6; });
    if (!WriteGpibTree(kBoard, "DMM1", kAddress) || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    client = std::make_unique<boardverify::imCMultiMeter>(nullptr);
    char type[128] = {};
    if (int result = client->Initialize("DMM1", type, sizeof type, nullptr); result != 0) {
      error = "imCMultiMeter::Initialize gave " + std::to_string(result);
      return;
    }
    // A second object on the same instrument is refused by the bus server:
    // the bare query goes through its own broker once the client is done.
  }
  ~Bench() {
    broker.reset();
    client.reset();
    meter.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

void BM_DcReadingThroughGaugelink(benchmark::State& state) {
  double value = 0;
  for (auto _ : state) {
    if (g_bench->client->MeasureVoltageDc(&value, 8.0, 0.01) != 0) {
      state.SkipWithError("MeasureVoltageDc failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DcReadingThroughGaugelink);

void BM_IdnThroughBusServer(benchmark::State& state) {
  if (!g_bench->broker) {
    g_bench->client.reset();  // frees the instrument id for the bare broker
    g_bench->broker = std::make_unique<CBusBroker>(nullptr);
    if (g_bench->broker->Initialize("DMM1", nullptr, 0) != BUS_OK) {
      state.SkipWithError("CBusBroker::Initialize failed");
      return;
    }
  }
  IdnThroughBusServer(state, *g_bench->broker, testkit::SimMultimeter::kIdentity, "CGpibNi");
}
BENCHMARK(BM_IdnThroughBusServer);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_gaugelink: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto figures = reporter.Pair("BM_DcReadingThroughGaugelink", "BM_IdnThroughBusServer");
  if (!figures) return 0;  // filtered out
  const auto [reading, idn] = *figures;
  std::printf("\nDC reading through imCMultiMeter and gaugelink: %.1f us; bare *IDN? through the bus server: %.1f us\n",
              reading * 1e6, idn * 1e6);
  std::printf("ratio %.3f (limit %.1f; %.2f of the limit)\n", reading / idn, kLimit, reading / idn / kLimit);
  return 0;
}
