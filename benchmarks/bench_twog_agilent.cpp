// The Agilent 8960 model against the simulated 8960 on the GPIB board
// library stand-in (behind the bus server):
// - GetMeasuredPower2 (one "FETC:TXP?" and its fields) against a bare
//   CBusBroker::SendReceive("FETC:TXP?") on the very bus object the model
//   holds: the time per result and the ratio, against the limit of 1.2;
// - the commands a repeated power measurement sends with state tracking on,
//   against the least the instrument needs ("*OPC?", "INIT:TXP", "*OPC?",
//   "FETC:TXP?"): the ratio, against 1.0.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "ag8960.h"
#include "benchplat/paths.h"
#include "busbroker.h"
#include "busdevice.h"
#include "gpib_tree.h"
#include "ratio_reporter.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"

namespace {

// The simulated tester's GPIB address and the bus server's tree are both built from these two
// constants, so a change here moves both ends together.
constexpr int kBoard = 0;
constexpr int kAddress = 14;
constexpr double kLimit = 1.2;
constexpr double kLeastCommands = 4.0;

// The members from position to address form a chain in which each is built from the one before it.
// Members are destroyed in reverse order, so keep the declaration order.
struct Bench {
  std::filesystem::path root;
  testkit::SimPosition position;
  std::unique_ptr<testkit::RadioLink> link;
  std::unique_ptr<testkit::SimTester2g> tester;
  std::unique_ptr<testkit::SimTester2gGpibModel> served;
  std::unique_ptr<testkit::GpibSim> address;
  std::unique_ptr<cellprobe2::CAg8960x> model;
  // Bench deletes this only when Initialize fails. After that it is kept beside the model, so that
  // the bare query runs on the same object.
  CBusBroker* broker = nullptr;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-twog-agilent-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why the pattern is a writable
    // string. root is set only on success, so the destructor has nothing to remove after a
    // failure.
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    position.SetBattery(3.8);
    position.Update([](testkit::SimPositionState& s) {
      s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::StaticBurst;
      s.radio2g.uplinkMHz = 892.0;
      s.radio2g.outputPowerDbm = 30.0;
      s.cableLossDb = {{900.0, 1.0}};
    });
    link = std::make_unique<testkit::RadioLink>(position, 1);
    tester = std::make_unique<testkit::SimTester2g>(testkit::SimTester2g::Agilent8960Gsm(), link.get());
    served = std::make_unique<testkit::SimTester2gGpibModel>(*tester);
    address = std::make_unique<testkit::GpibSim>(kBoard, kAddress, testkit::GpibSim::kNoSecondary, served.get());
    if (!WriteGpibTree(kBoard, "GSMT1", kAddress) || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    broker = new CBusBroker(nullptr);
    if (int result = broker->Initialize("GSMT1", nullptr, 0)) {
      delete broker;
      broker = nullptr;
      error = "the tester does not open: " + std::to_string(result);
      return;
    }
    model = std::make_unique<cellprobe2::CAg8960x>();
    model->SetStateTracking(1);
    // Each step runs only while result is 0, so the code reported is that of the first failing
    // step. The closing start and wait leave a finished measurement; the two benchmarks only fetch
    // and never start one themselves.
    int result = model->InitializeWithoutReset(broker, "GSMT1", "AGE5515C E1960A");
    if (result == 0) result = model->Reset();
    if (result == 0) result = model->SetTrafficChannel(10, 0);
    if (result == 0) result = model->SetPowerMeasurementConditions(10);
    if (result == 0) result = model->StartMeasurement(0x8);
    if (result == 0) result = model->WaitForMeasurementComplete(0x8);
    if (result != 0) error = "the model's set-up gave " + std::to_string(result);
  }
  ~Bench() {
    // The model goes while the simulated instrument still answers at its address, and the folder
    // goes last. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    model.reset();
    address.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

// Registered benchmark functions receive only the state, so main passes them the bench through
// this pointer, which is valid only while the benchmarks run.
Bench* g_bench = nullptr;

void BM_BareFetch(benchmark::State& state) {
  char answer[400];
  for (auto _ : state) {
    // Set anew on each pass, because the call gets its address and may change it.
    int length = sizeof answer;
    if (g_bench->broker->SendReceive("FETC:TXP?", answer, &length) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BareFetch)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetMeasuredPower2(benchmark::State& state) {
  for (auto _ : state) {
    double power = 0;
    int validity = -1;
    if (g_bench->model->GetMeasuredPower2(&power, &validity) != 0) {
      state.SkipWithError("the result failed");
      break;
    }
    benchmark::DoNotOptimize(power);
  }
}
BENCHMARK(BM_GetMeasuredPower2)->Repetitions(5)->ReportAggregatesOnly(true);

// The commands of one more power measurement with nothing changed.
double CommandsPerRepeatedMeasurement(Bench& bench) {
  const size_t before = bench.tester->Writes().size();
  double power = 0;
  int validity = -1;
  // The operands run in order and stop at the first failure, which gives -1 instead of a count.
  if (bench.model->StartMeasurement(0x8) != 0 || bench.model->WaitForMeasurementComplete(0x8) != 0 ||
      bench.model->GetMeasuredPower2(&power, &validity) != 0)
    return -1.0;
  return static_cast<double>(bench.tester->Writes().size() - before);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_twog_agilent: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_bench = nullptr;
  // The first name is the numerator. Both strings must match the registered function names.
  if (auto pair = reporter.Pair("BM_GetMeasuredPower2", "BM_BareFetch")) {
    // For example, 33 us against 30 us gives 1.100, which is 0.917 of the limit 1.2.
    const double ratio = pair->first / pair->second;
    std::printf("GetMeasuredPower2 on the simulated 8960 (GPIB stand-in): %.1f us per result, bare "
                "CBusBroker::SendReceive(\"FETC:TXP?\") %.1f us; ratio %.3f (limit %.1f, %.3f of it)\n",
                pair->first * 1e6, pair->second * 1e6, ratio, kLimit, ratio / kLimit);
  }
  // Counted on the model that is already set up, so the set-up commands are not in the figure.
  // Four commands give a ratio of 1.00.
  const double commands = CommandsPerRepeatedMeasurement(bench);
  std::printf("Repeated power measurement with state tracking on: %.0f commands, the least the instrument needs "
              "%.0f; ratio %.2f (limit 1.0)\n",
              commands, kLeastCommands, commands / kLeastCommands);
  return 0;
}
