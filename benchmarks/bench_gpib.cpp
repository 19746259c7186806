// A "*IDN?" query to a simulated tester on the GPIB board library stand-in:
// through the bus server (CBusBroker::SendReceive on a CGpibNi device) and by
// the station's direct path (PositionInstruments::TesterCommand, one write
// and one read under the board lock). Both reach the same instrument the same
// way below the library, so the difference is what the bus server adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "stationcore/instruments.h"
#include "testkit/gpib_sim.h"

#include "idn_query.h"
#include "gpib_tree.h"
#include "ratio_reporter.h"

namespace {

constexpr int kBoard = 0;
constexpr int kAddress = 14;
const std::string kIdentity(testkit::IdentityOf(testkit::GpibModel::Agilent8960FastSwitch));

// The bus server's tree: one CGpibNi board and the tester on it.
bool WriteTree() { return WriteGpibTree(kBoard, "MobileTester1", kAddress); }

struct Bench {
  std::filesystem::path root;
  std::unique_ptr<testkit::GpibSim> tester;
  std::unique_ptr<CBusBroker> broker;
  station::PositionInstruments direct;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-gpib-XXXXXX").string();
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
    broker = std::make_unique<CBusBroker>(nullptr);
    if (int result = broker->Initialize("MobileTester1", nullptr, 0); result != BUS_OK) {
      error = "CBusBroker::Initialize gave " + std::to_string(result);
      return;
    }
    direct.board = kBoard;
    direct.supplyAddress = station::kNoSupplyAddress;
    direct.testerAddress = kAddress;
    if (!direct.OpenAndClear()) error = "the station cannot open the tester";
  }
  ~Bench() {
    direct.CloseDevices();
    broker.reset();
    tester.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

void BM_IdnThroughBusServer(benchmark::State& state) {
  IdnThroughBusServer(state, *g_bench->broker, kIdentity, "CGpibNi");
}
BENCHMARK(BM_IdnThroughBusServer);

void BM_IdnStationDirect(benchmark::State& state) {
  station::PositionInstruments& direct = g_bench->direct;
  for (auto _ : state) {
    if (direct.TesterCommand("*IDN?", true) != 1 || direct.answer != kIdentity) {
      state.SkipWithError("*IDN? by the station's direct path failed");
      break;
    }
    benchmark::DoNotOptimize(direct.answer);
  }
}
BENCHMARK(BM_IdnStationDirect);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_gpib: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto figures = reporter.Pair("BM_IdnThroughBusServer", "BM_IdnStationDirect");
  if (!figures) return 0;  // filtered out
  const auto [bus, direct] = *figures;
  std::printf("\n*IDN? query on the GPIB stand-in: %.1f us through CGpibNi (bus server), %.1f us station direct\n",
              bus * 1e6, direct * 1e6);
  std::printf("ratio bus server / station direct: %.3f (the bus server adds %.2f us per query)\n", bus / direct,
              (bus - direct) * 1e6);
  return 0;
}
