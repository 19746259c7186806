// A "*IDN?" query through the bus server to one simulated tester on board 0,
// by each of the three GPIB bus devices: CGpibNi, CGpibKeithley and
// CGpibSicl, each on its own board library stand-in. The instrument and its
// endpoint are the same, so the ratios show what each device and library
// adds over the NI path (limit 1.25).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/gpib_sim.h"

#include "idn_query.h"
#include "ratio_reporter.h"

namespace {

constexpr int kAddress = 14;
constexpr double kLimit = 1.25;
const std::string kIdentity(testkit::IdentityOf(testkit::GpibModel::Agilent8960FastSwitch));

// One bus device of each class on board 0, and an instrument id for each,
// all at the tester's address.
bool WriteTree() {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([](plat::RegKey& hive) {
           hive.Delete("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
           for (const char* cls : {"CGpibNi", "CGpibKeithley", "CGpibSicl"}) {
             plat::RegKey& board = root.Create("BusDevice").Create(cls);
             board.SetValue(plat::RegValue::Dword("BoardId", 0));
             board.SetValue(plat::RegValue::String("Class", cls));
             plat::RegKey& tester = root.Create("Instrument").Create(std::string("Tester_") + cls);
             tester.SetValue(plat::RegValue::Dword("Address", kAddress));
             tester.SetValue(plat::RegValue::String("BusDevice", cls));
           }
           return true;
         }) == plat::RegStatus::Ok;
}

struct Bench {
  std::filesystem::path root;
  std::unique_ptr<testkit::GpibSim> tester;
  std::unique_ptr<CBusBroker> ni, keithley, sicl;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-gpib-boards-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    tester = std::make_unique<testkit::GpibSim>(0, kAddress);
    testkit::ApplyModel(*tester, testkit::GpibModel::Agilent8960FastSwitch);
    if (!WriteTree() || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    ni = Open("Tester_CGpibNi");
    keithley = Open("Tester_CGpibKeithley");
    sicl = Open("Tester_CGpibSicl");
  }
  std::unique_ptr<CBusBroker> Open(const char* id) {
    auto broker = std::make_unique<CBusBroker>(nullptr);
    if (int result = broker->Initialize(id, nullptr, 0); result != BUS_OK && error.empty())
      error = std::string("CBusBroker::Initialize(") + id + ") gave " + std::to_string(result);
    return broker;
  }
  ~Bench() {
    ni.reset();
    keithley.reset();
    sicl.reset();
    tester.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

void Query(benchmark::State& state, CBusBroker& broker, const char* device) {
  IdnThroughBusServer(state, broker, kIdentity, device);
}

void BM_IdnNi(benchmark::State& state) { Query(state, *g_bench->ni, "CGpibNi"); }
void BM_IdnKeithley(benchmark::State& state) { Query(state, *g_bench->keithley, "CGpibKeithley"); }
void BM_IdnSicl(benchmark::State& state) { Query(state, *g_bench->sicl, "CGpibSicl"); }
BENCHMARK(BM_IdnNi);
BENCHMARK(BM_IdnKeithley);
BENCHMARK(BM_IdnSicl);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_gpib_boards: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n*IDN? query on board 0 of the GPIB stand-ins, through the bus server:\n");
  for (const char* name : {"BM_IdnKeithley", "BM_IdnSicl"}) {
    const auto figures = reporter.Pair(name, "BM_IdnNi");
    if (!figures) continue;  // filtered out
    const auto [board, ni] = *figures;
    std::printf("  %-14s %.1f us per query, CGpibNi %.1f us: ratio %.3f (limit %.2f)\n",
                std::string_view(name).substr(6).data(), board * 1e6, ni * 1e6, board / ni, kLimit);
  }
  return 0;
}
