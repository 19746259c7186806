// One "*IDN?" through ThreegppMobileTester_SendReceive on a bound handle, to a
// simulated tester on the GPIB board library stand-in, against the same query
// through a bare CBusBroker::SendReceive (the very bus object the tester
// object holds): the time per query and the ratio, against the limit of 1.1.
//
// Then the Agilent models' measurement cycles (start, wait, fetch) with state
// tracking on, each on a simulated tester of its own measuring a sending
// phone: the filtered power on the E5515 and the E6601A, the modulation on the
// E5515, ACLR on the E6601A. Each cycle's time against its bus exchanges (the
// program messages the tester received in one cycle) times one bare
// CBusBroker round trip to the same tester, limit 1.25; its exchanges against
// the least a cycle needs (the start, the completion query, the fetch
// queries), limit the count the models' command sequences prescribe.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base_tester.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "cellprobe3.h"
#include "ifc_tester.h"
#include "gpib_tree.h"
#include "ratio_reporter.h"
#include "agilent_wcdma.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma.h"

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

constexpr int kE5515Address = 15;
constexpr int kE6601Address = 16;
constexpr double kCycleLimit = 1.25;

// The bare tester and the two Agilent testers on one board.
bool WriteTree() {
  if (!WriteGpibTree(kBoard, "UMTS1", kAddress)) return false;
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
           for (auto [id, address] : {std::pair{"UMTS2", kE5515Address}, std::pair{"UMTS3", kE6601Address}}) {
             plat::RegKey& tester = root.Create("Instrument").Create(id);
             tester.SetValue(plat::RegValue::Dword("Address", static_cast<uint32_t>(address)));
             tester.SetValue(plat::RegValue::Dword("SecondaryAddress", 0));
             tester.SetValue(plat::RegValue::String("BusDevice", "Gpib"));
           }
           return true;
         }) == plat::RegStatus::Ok;
}

// One Agilent model on its simulated tester, measuring a phone that sends
// 20 dBm on band I channel 9750 through 1.5 dB of cable.
struct AgilentBench {
  testkit::SimPosition position;
  testkit::RadioLink link{position, 17};
  std::unique_ptr<testkit::SimTesterWcdma> tester;
  std::unique_ptr<testkit::SimTesterWcdmaGpibModel> served;
  std::unique_ptr<testkit::GpibSim> address;
  std::unique_ptr<cellprobe3::CAgE5515x> model;
  std::string error;

  AgilentBench(bool e6601, int gpibAddress, const char* id) {
    position.SetBattery(3.8);
    position.Update([](testkit::SimPositionState& s) {
      s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Continuous;
      s.radio3g.uplinkMHz = 1950.0;
      s.radio3g.outputPowerDbm = 20.0;
      s.radio3g.evmPercent = 3.0;
      s.radio3g.aclrDb = 45.0;
      s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.5}};
    });
    auto config = e6601 ? testkit::SimTesterWcdma::E6601A() : testkit::SimTesterWcdma::E5515();
    config.loaded = true;
    tester = std::make_unique<testkit::SimTesterWcdma>(config, &link);
    served = std::make_unique<testkit::SimTesterWcdmaGpibModel>(*tester);
    address = std::make_unique<testkit::GpibSim>(kBoard, gpibAddress, testkit::GpibSim::kNoSecondary, served.get());
    if (e6601)
      model = std::make_unique<cellprobe3::CAgE6601A>(nullptr, nullptr);
    else
      model = std::make_unique<cellprobe3::CAgE5515x>(nullptr, nullptr);
    auto* broker = new CBusBroker(nullptr);
    if (broker->Initialize(id, nullptr, 0) != 0) {
      delete broker;
      error = std::string("cannot open ") + id;
      return;
    }
    model->SetStateTracking(true);
    int result = model->InitializeWithoutReset(broker, id, e6601 ? "AGE6601A" : "AGE5515C");
    if (result == 0) result = model->Reset();
    for (double f : {1.9e9, 2.2e9})
      for (int direction : {95, 96})
        if (result == 0) result = model->SetCalibrationFactor(f, 1.5, direction);
    if (result == 0) result = model->SetChannel(10700, 9750);
    if (result == 0) result = model->SetUplinkPowerLevel(20.0);
    if (result == 0) result = model->SetChannelPowerMeasurementConditions(0, 1);
    if (result != 0) error = std::string("the ") + (e6601 ? "E6601A" : "E5515") + " did not start: " + std::to_string(result);
  }
  ~AgilentBench() {
    model.reset();
    address.reset();
  }
  // The program messages the tester received in one run of `cycle`, once
  // it repeats (the first run after a reset also switches off the rest).
  template <class Cycle>
  size_t Exchanges(Cycle&& cycle) {
    cycle(*model);
    const size_t before = address->Count(testkit::GpibSim::Entry::Kind::Write);
    cycle(*model);
    return address->Count(testkit::GpibSim::Entry::Kind::Write) - before;
  }
};

AgilentBench* g_e5515 = nullptr;
AgilentBench* g_e6601 = nullptr;

int FilteredPowerCycle(cellprobe3::CAgE5515x& model) {
  double power = 0.0;
  int validity = 0;
  int result = model.StartMeasurement(512);
  if (result == 0) result = model.WaitForMeasurementComplete(512);
  if (result == 0) result = model.GetMeasuredFilterPower(&power, &validity);
  benchmark::DoNotOptimize(power);
  return result;
}

int ModulationCycle(cellprobe3::CAgE5515x& model) {
  double evm = 0.0, offset = 0.0, imbalance = 0.0, error = 0.0;
  int validity = 0;
  int result = model.StartMeasurement(2);
  if (result == 0) result = model.WaitForMeasurementComplete(2);
  if (result == 0) result = model.GetMeasuredVectorError(&evm, nullptr, nullptr, nullptr, &validity);
  if (result == 0) result = model.GetMeasuredIQError(&offset, &imbalance, &validity);
  if (result == 0) result = model.GetMeasuredFrequencyError(&error, &validity);
  benchmark::DoNotOptimize(evm);
  return result;
}

int AclrCycle(cellprobe3::CAgE5515x& model) {
  double values[3] = {};
  int validity = 0;
  int result = model.StartMeasurement(4);
  if (result == 0) result = model.WaitForMeasurementComplete(4);
  if (result == 0) result = model.GetMeasuredAdjacentChannelLeakagePower(5, values, 3, &validity);
  benchmark::DoNotOptimize(values);
  return result;
}

struct TCycle {
  const char* name;        // the benchmark's function name
  const char* bare;        // the bare round trip to the same tester
  AgilentBench** bench;
  int (*cycle)(cellprobe3::CAgE5515x&);
  size_t least;            // start, completion query, fetch queries
  size_t prescribed;       // what the model's command sequence sends
};
const TCycle kCycles[] = {
    {"BM_E5515FilteredPower", "BM_E5515Bare", &g_e5515, FilteredPowerCycle, 3, 4},
    {"BM_E5515Modulation", "BM_E5515Bare", &g_e5515, ModulationCycle, 7, 10},
    {"BM_E6601FilteredPower", "BM_E6601Bare", &g_e6601, FilteredPowerCycle, 3, 4},
    {"BM_E6601Aclr", "BM_E6601Bare", &g_e6601, AclrCycle, 4, 7},
};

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

void RunCycle(benchmark::State& state, AgilentBench* bench, int (*cycle)(cellprobe3::CAgE5515x&)) {
  for (auto _ : state) {
    if (cycle(*bench->model) != 0) {
      state.SkipWithError("the cycle failed");
      break;
    }
  }
}

void RunBare(benchmark::State& state, AgilentBench* bench) {
  CBusBroker* broker = bench->model->Bus();
  char answer[256];
  for (auto _ : state) {
    int length = sizeof answer;
    if (broker->SendReceive("*IDN?", answer, &length) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_E5515Bare(benchmark::State& state) { RunBare(state, g_e5515); }
BENCHMARK(BM_E5515Bare)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_E5515FilteredPower(benchmark::State& state) { RunCycle(state, g_e5515, FilteredPowerCycle); }
BENCHMARK(BM_E5515FilteredPower)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_E5515Modulation(benchmark::State& state) { RunCycle(state, g_e5515, ModulationCycle); }
BENCHMARK(BM_E5515Modulation)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_E6601Bare(benchmark::State& state) { RunBare(state, g_e6601); }
BENCHMARK(BM_E6601Bare)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_E6601FilteredPower(benchmark::State& state) { RunCycle(state, g_e6601, FilteredPowerCycle); }
BENCHMARK(BM_E6601FilteredPower)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_E6601Aclr(benchmark::State& state) { RunCycle(state, g_e6601, AclrCycle); }
BENCHMARK(BM_E6601Aclr)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_cellprobe3: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  AgilentBench e5515(false, kE5515Address, "UMTS2");
  AgilentBench e6601(true, kE6601Address, "UMTS3");
  for (const AgilentBench* agilent : {&e5515, &e6601}) {
    if (!agilent->error.empty()) {
      std::fprintf(stderr, "bench_cellprobe3: %s\n", agilent->error.c_str());
      return 1;
    }
  }
  g_e5515 = &e5515;
  g_e6601 = &e6601;
  // One cycle each first: what it exchanges with the tester.
  std::vector<size_t> exchanges;
  for (const TCycle& c : kCycles) exchanges.push_back((*c.bench)->Exchanges(c.cycle));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_bench = nullptr;
  for (size_t i = 0; i < std::size(kCycles); ++i) {
    const TCycle& c = kCycles[i];
    std::printf("%s: %zu bus exchanges per cycle, least needed %zu (%.2f of them; limit %zu exchanges, %.3f of it)\n",
                c.name + 3, exchanges[i], c.least, static_cast<double>(exchanges[i]) / static_cast<double>(c.least),
                c.prescribed, static_cast<double>(exchanges[i]) / static_cast<double>(c.prescribed));
    if (auto pair = reporter.Pair(c.name, c.bare)) {
      const double ratio = pair->first / (static_cast<double>(exchanges[i]) * pair->second);
      std::printf("%s: %.1f us per cycle, %zu x %.1f us bare round trip; ratio %.3f (limit %.2f, %.3f of it)\n",
                  c.name + 3, pair->first * 1e6, exchanges[i], pair->second * 1e6, ratio, kCycleLimit,
                  ratio / kCycleLimit);
    }
  }
  g_e5515 = g_e6601 = nullptr;
  if (auto pair = reporter.Pair("BM_ExportSendReceive", "BM_BareSendReceive")) {
    const double ratio = pair->first / pair->second;
    std::printf("ThreegppMobileTester_SendReceive(\"*IDN?\") on the GPIB stand-in: %.1f us per query, bare "
                "CBusBroker::SendReceive %.1f us; ratio %.3f (limit %.1f, %.3f of it)\n",
                pair->first * 1e6, pair->second * 1e6, ratio, kLimit, ratio / kLimit);
  }
  return 0;
}
