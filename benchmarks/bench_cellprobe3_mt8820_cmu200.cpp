// The MT8820A and CMU200 models against their simulated testers on the GPIB
// board library stand-in (behind the bus server), state tracking on, the
// phone of the simulated position transmitting:
// - a filtered-power cycle (StartMeasurement, WaitForMeasurementComplete,
//   GetMeasuredFilterPower2) and a modulation cycle (the same with EVM, IQ
//   and frequency error) on each;
// - time per cycle as a ratio to (the cycle's bus exchanges x one bare
//   CBusBroker round trip to the same simulated tester), limit 1.25;
// - the exchanges per cycle against the least the instrument needs (start,
//   completion query, fetch queries), limit the count the driver's command
//   sequence prescribes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "an_mt8820.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "ratio_reporter.h"
#include "rs_cmu200.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma_sets.h"

namespace {

constexpr int kBoard = 0;
constexpr double kTimeLimit = 1.25;

bool WriteTree() {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           hive.Delete("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& board = root.Create("BusDevice").Create("Gpib");
           board.SetValue(plat::RegValue::Dword("BoardId", kBoard));
           board.SetValue(plat::RegValue::String("Class", "CGpibNi"));
           for (auto [id, address] : {std::pair{"UMTS2", 15}, std::pair{"UMTS3", 16}}) {
             plat::RegKey& tester = root.Create("Instrument").Create(id);
             tester.SetValue(plat::RegValue::Dword("Address", address));
             tester.SetValue(plat::RegValue::Dword("SecondaryAddress", 0));
             tester.SetValue(plat::RegValue::String("BusDevice", "Gpib"));
           }
           return true;
         }) == plat::RegStatus::Ok;
}

// One simulated tester on its address and the model bound to it.
struct Station {
  std::unique_ptr<testkit::RadioLink> link;
  std::unique_ptr<testkit::SimTester2g> tester;
  std::unique_ptr<testkit::SimTester2gGpibModel> served;
  std::unique_ptr<testkit::GpibSim> address;
  std::unique_ptr<cellprobe3::CBase3gppMobileTester> model;
  CBusBroker* broker = nullptr;  // owned by the model

  std::string Open(testkit::SimPosition& position, testkit::SimTester2gConfig config, int at, const char* id,
                   std::unique_ptr<cellprobe3::CBase3gppMobileTester> object, const char* type, double firmware) {
    config.measureSeconds = 0.0;
    link = std::make_unique<testkit::RadioLink>(position, 1);
    tester = std::make_unique<testkit::SimTester2g>(config, link.get());
    served = std::make_unique<testkit::SimTester2gGpibModel>(*tester);
    address = std::make_unique<testkit::GpibSim>(kBoard, at, testkit::GpibSim::kNoSecondary, served.get());
    model = std::move(object);
    broker = new CBusBroker(nullptr);
    if (int result = broker->Initialize(id, nullptr, 0)) {
      delete broker;
      broker = nullptr;
      return std::string(id) + " does not open: " + std::to_string(result);
    }
    broker->Setting(SETTING_TIMEOUT, 3000);
    const std::string identity = config.identity;
    model->SetFirmware(identity.substr(identity.rfind(',') + 1), firmware);
    model->SetStateTracking(true);
    int result = model->InitializeWithoutReset(broker, id, type);
    if (result == 0) result = model->SetInstrumentMode(1301);
    if (result == 0) result = model->SetChannel(10700, 9750);
    if (result == 0) result = model->SetExpectedPowerLevel(20.0);
    if (result != 0) return std::string(type) + " does not start: " + std::to_string(result);
    return "";
  }
  size_t Exchanges() const { return tester->Writes().size(); }
};

struct Bench {
  std::filesystem::path root;
  testkit::SimPosition position;
  Station mt8820, cmu200;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-cellprobe3-models-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    position.SetBattery(3.8);
    position.SetMode(testkit::SimPhoneMode::Idle);
    position.Update([](testkit::SimPositionState& s) {
      s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Continuous;
      s.radio3g.uplinkMHz = 1950.0;
      s.radio3g.outputPowerDbm = 21.0;
      s.radio3g.frequencyErrorHz = 30.0;
      s.radio3g.evmPercent = 3.0;
      s.radio3g.aclrDb = 45.0;
      s.cableLossDb = {{1950.0, 1.0}};
    });
    if (!WriteTree() || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    error = mt8820.Open(position, testkit::AnritsuMt8820Wcdma("MT8820A"), 15, "UMTS2",
                        std::make_unique<cellprobe3::CAnMt8820a>(nullptr, nullptr), "ANMT8820A", 4.52);
    if (error.empty())
      error = cmu200.Open(position, testkit::RohdeCmu200Wcdma(), 16, "UMTS3",
                          std::make_unique<cellprobe3::CRsCmu200>(nullptr, nullptr), "RSCMU200", 5.04);
  }
  ~Bench() {
    mt8820.model.reset();
    cmu200.model.reset();
    mt8820.address.reset();
    cmu200.address.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

int FilteredPower(cellprobe3::CBase3gppMobileTester& m) {
  double power = 0;
  int validity = -1;
  int r = m.StartMeasurement(512);
  if (r == 0) r = m.WaitForMeasurementComplete(512);
  if (r == 0) r = m.GetMeasuredFilterPower(&power, &validity);
  return r != 0 ? r : validity;
}

int Modulation(cellprobe3::CBase3gppMobileTester& m) {
  double evm = 0, origin = 0, imbalance = 0, hz = 0;
  int validity = -1;
  int r = m.StartMeasurement(2);
  if (r == 0) r = m.WaitForMeasurementComplete(2);
  if (r == 0) r = m.GetMeasuredVectorError(&evm, nullptr, nullptr, nullptr, &validity);
  if (r == 0) r = m.GetMeasuredIQError(&origin, &imbalance, &validity);
  if (r == 0) r = m.GetMeasuredFrequencyError(&hz, &validity);
  return r != 0 ? r : validity;
}

// The exchanges of one cycle, once the first one settled the caches.
size_t ExchangesOf(Station& s, int (*cycle)(cellprobe3::CBase3gppMobileTester&)) {
  cycle(*s.model);
  const size_t before = s.Exchanges();
  cycle(*s.model);
  return s.Exchanges() - before;
}

void RunCycle(benchmark::State& state, Station& s, int (*cycle)(cellprobe3::CBase3gppMobileTester&)) {
  for (auto _ : state) {
    if (cycle(*s.model) != 0) {
      state.SkipWithError("the cycle failed");
      break;
    }
  }
}

void RunBare(benchmark::State& state, Station& s) {
  char answer[100];
  for (auto _ : state) {
    int length = sizeof answer;
    if (s.broker->SendReceive("*OPC?", answer, &length) != 0) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_Mt8820Bare(benchmark::State& state) { RunBare(state, g_bench->mt8820); }
void BM_Mt8820FilteredPower(benchmark::State& state) { RunCycle(state, g_bench->mt8820, FilteredPower); }
void BM_Mt8820Modulation(benchmark::State& state) { RunCycle(state, g_bench->mt8820, Modulation); }
void BM_Cmu200Bare(benchmark::State& state) { RunBare(state, g_bench->cmu200); }
void BM_Cmu200FilteredPower(benchmark::State& state) { RunCycle(state, g_bench->cmu200, FilteredPower); }
void BM_Cmu200Modulation(benchmark::State& state) { RunCycle(state, g_bench->cmu200, Modulation); }
BENCHMARK(BM_Mt8820Bare)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mt8820FilteredPower)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mt8820Modulation)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cmu200Bare)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cmu200FilteredPower)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cmu200Modulation)->Repetitions(5)->ReportAggregatesOnly(true);

struct TCycle {
  const char* name;
  const char* benchmark;
  const char* bare;
  Station Bench::*station;
  int (*cycle)(cellprobe3::CBase3gppMobileTester&);
  int least;       // start, completion query, fetch queries
  int prescribed;  // what the model's sequence sends
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_cellprobe3_mt8820_cmu200: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  // MT8820 filtered power: "*OPC?", "SNGLS", "SWP?", "AVG_FILTPWR?", "MSTAT?"
  // against SNGLS, SWP?, AVG_FILTPWR?, MSTAT?; modulation adds "AVG_EVM?",
  // "AVG_ORGNOFS?", "AVG_IQIMB?", "TTL_CARRFERR?" and a "MSTAT?" per fetch.
  // CMU200: "*OPC?" before the INIT, "*OPC?" as the wait, one fetch (the
  // modulation result is read once while state tracking is on).
  const TCycle cycles[] = {
      {"MT8820 filtered power", "BM_Mt8820FilteredPower", "BM_Mt8820Bare", &Bench::mt8820, FilteredPower, 4, 5},
      {"MT8820 modulation", "BM_Mt8820Modulation", "BM_Mt8820Bare", &Bench::mt8820, Modulation, 7, 10},
      {"CMU200 filtered power", "BM_Cmu200FilteredPower", "BM_Cmu200Bare", &Bench::cmu200, FilteredPower, 3, 4},
      {"CMU200 modulation", "BM_Cmu200Modulation", "BM_Cmu200Bare", &Bench::cmu200, Modulation, 3, 4},
  };
  size_t exchanges[4];
  for (size_t i = 0; i < 4; ++i) exchanges[i] = ExchangesOf(bench.*(cycles[i].station), cycles[i].cycle);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (size_t i = 0; i < 4; ++i) {
    const TCycle& c = cycles[i];
    std::printf("%s: %zu exchanges per cycle, least %d: ratio %.2f (limit %d/%d = %.2f)\n", c.name, exchanges[i],
                c.least, static_cast<double>(exchanges[i]) / c.least, c.prescribed, c.least,
                static_cast<double>(c.prescribed) / c.least);
    if (auto pair = reporter.Pair(c.benchmark, c.bare)) {
      const double ratio = pair->first / (static_cast<double>(exchanges[i]) * pair->second);
      std::printf("%s: %.1f us per cycle, %.1f us per bare round trip; ratio to %zu round trips %.3f (limit %.2f, "
                  "%.3f of it)\n",
                  c.name, pair->first * 1e6, pair->second * 1e6, exchanges[i], ratio, kTimeLimit, ratio / kTimeLimit);
    }
  }
  g_bench = nullptr;
  return 0;
}
