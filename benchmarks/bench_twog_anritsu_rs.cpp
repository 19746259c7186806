// The Anritsu MT8820 and CMU200 models against the simulated testers on the
// GPIB board library stand-in (behind the bus server):
// - a power result: the MT8820's GetMeasuredPower2 ("AVG_TXPWR? DBM" and
//   "MSTAT?") and the CMU200's ("7;FETC:POW?") against bare
//   CBusBroker::SendReceive round trips of the same queries on the very bus
//   object the model holds: the time per result and the ratio, against the
//   limit of 1.2;
// - the commands a repeated power measurement sends with state tracking on,
//   against the least the instrument needs (MT8820: "*OPC?", "SNGLS",
//   "SWP?", the result; CMU200: "0;*OPC?", "7;INIT:POW", "0;*OPC?",
//   "7;FETC:POW?"): the ratio, against 1.0. A sweep poll the instrument
//   answers busy is asked again; such repeats count once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anmt8820.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "ratio_reporter.h"
#include "rscmu200.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "testkit/sim_tester2g_sets.h"

namespace {

constexpr int kBoard = 0;
// Both testers sit on board 0, so the addresses must differ.
constexpr int kMtAddress = 14, kCmuAddress = 15;
constexpr double kLimit = 1.2;
constexpr double kLeastCommands = 4.0;

// One CGpibNi board with both testers on it.
bool WriteTree() {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           // The whole subtree is dropped first, so that no entry of an earlier tree stays beside
           // the new ones.
           hive.Delete("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
           // The key name "Gpib" is what each instrument's BusDevice value below refers to; rename
           // both together.
           plat::RegKey& board = root.Create("BusDevice").Create("Gpib");
           board.SetValue(plat::RegValue::Dword("BoardId", kBoard));
           board.SetValue(plat::RegValue::String("Class", "CGpibNi"));
           // The key names are the ids that Open passes to the broker: GSMT1 leads to address 14,
           // where the MT8820 is served, and GSMT2 to address 15, where the CMU200 is.
           for (auto [id, address] : {std::pair{"GSMT1", kMtAddress}, std::pair{"GSMT2", kCmuAddress}}) {
             plat::RegKey& tester = root.Create("Instrument").Create(id);
             tester.SetValue(plat::RegValue::Dword("Address", address));
             tester.SetValue(plat::RegValue::Dword("SecondaryAddress", 0));
             tester.SetValue(plat::RegValue::String("BusDevice", "Gpib"));
           }
           return true;
         }) == plat::RegStatus::Ok;
}

// The model refers to the tester and the address to the model. Destruction in reverse order takes
// the address off the board first, then the model, then the tester.
struct Served {
  std::unique_ptr<testkit::SimTester2g> tester;
  std::unique_ptr<testkit::SimTester2gGpibModel> model;
  std::unique_ptr<testkit::GpibSim> address;
};

// Both testers hang on one radio link and one position, so they measure the same simulated burst.
// Either set-up failing leaves a text in error, and main then stops before any benchmark runs.
struct Bench {
  std::filesystem::path root;
  testkit::SimPosition position;
  std::unique_ptr<testkit::RadioLink> link;
  // Declared after link, because both simulated testers hold a pointer to it and have to be
  // destroyed first.
  Served mt, cmu;
  std::unique_ptr<cellprobe2::CAnMt8820a> mtModel;
  std::unique_ptr<cellprobe2::CRsCmu200> cmuModel;
  // Kept beside the models so that the bare queries use the same bus objects. Bench deletes a
  // broker only when its Initialize fails, inside Open.
  CBusBroker* mtBroker = nullptr;
  CBusBroker* cmuBroker = nullptr;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-twog-anritsu-rs-XXXXXX").string();
    // The pattern is changed in place to the name of the new folder. On failure root stays empty,
    // and the destructor then removes nothing.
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
    // Serve passes link.get() on, so the link has to exist by now.
    Serve(mt, testkit::SimMt8820Config(), kMtAddress);
    Serve(cmu, testkit::SimCmu200Config(".02", "B21,B41,K21"), kCmuAddress);
    // The testers are already on the board when the tree is written and the bus server attaches to
    // it.
    if (!WriteTree() || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    mtBroker = Open("GSMT1");
    cmuBroker = Open("GSMT2");
    // Open has already written the reason into error. Both ids are tried, so if both fail the text
    // names GSMT2.
    if (!mtBroker || !cmuBroker) return;

    mtModel = std::make_unique<cellprobe2::CAnMt8820a>();
    mtModel->SetStateTracking(1);
    int result = mtModel->InitializeWithoutReset(mtBroker, "GSMT1", "ANMT8820A");
    if (result == 0) result = mtModel->Reset();
    if (result == 0) result = mtModel->SetNetworkParameters(22, -1, -1, -1, -1);
    if (result == 0) result = mtModel->SetInstrumentMode(31);
    if (result == 0) result = mtModel->SetTrafficChannel(10, 0);
    if (result == 0) result = mtModel->SetPowerMeasurementConditions(10);
    // Leaves a finished measurement behind, since the benchmarks only fetch results. The same
    // holds for the CMU200 below.
    if (result == 0) result = Measure(*mtModel);
    if (result != 0) error = "the MT8820 model's set-up gave " + std::to_string(result);

    cmuModel = std::make_unique<cellprobe2::CRsCmu200>();
    cmuModel->SetStateTracking(1);
    // result starts afresh here, so the CMU200 is set up even if the MT8820 failed.
    result = cmuModel->InitializeWithoutReset(cmuBroker, "GSMT2", "RSCMU200");
    if (result == 0) result = cmuModel->Reset();
    if (result == 0) result = cmuModel->SetInstrumentMode(31);
    if (result == 0) result = cmuModel->SetNetworkParameters(22, -1, -1, -1, -1);
    if (result == 0) result = cmuModel->SetTrafficChannel(10, -1);
    if (result == 0) result = cmuModel->SetPowerMeasurementConditions(10);
    if (result == 0) result = Measure(*cmuModel);
    // The first error is kept: if the MT8820 gave 5 and the CMU200 gave 7, the text names the
    // MT8820 and 5.
    if (result != 0 && error.empty()) error = "the CMU200 model's set-up gave " + std::to_string(result);
  }
  ~Bench() {
    // Both models go while their simulated testers are still on the board. Only then are the
    // addresses given up and the folder removed.
    mtModel.reset();
    cmuModel.reset();
    mt.address.reset();
    cmu.address.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }

  // Builds the chain from the inside out, as each object needs the one before it. The config is
  // taken by value and moved on into the tester.
  void Serve(Served& served, testkit::SimTester2gConfig config, int address) {
    served.tester = std::make_unique<testkit::SimTester2g>(std::move(config), link.get());
    served.model = std::make_unique<testkit::SimTester2gGpibModel>(*served.tester);
    served.address = std::make_unique<testkit::GpibSim>(kBoard, address, testkit::GpibSim::kNoSecondary, served.model.get());
  }
  // Returns a broker opened for the id, or nullptr with the reason in error. The id must be one of
  // the Instrument keys that WriteTree makes.
  CBusBroker* Open(const char* id) {
    auto* broker = new CBusBroker(nullptr);
    if (int result = broker->Initialize(id, nullptr, 0)) {
      delete broker;
      error = std::string(id) + " does not open: " + std::to_string(result);
      return nullptr;
    }
    return broker;
  }
  // Start and wait must name the same measurement, 0x8. A failed start skips the wait and its code
  // is returned. Being static, it also serves the command count, which has no Bench at hand.
  template <typename Model>
  static int Measure(Model& model) {
    int result = model.StartMeasurement(0x8);
    if (result == 0) result = model.WaitForMeasurementComplete(0x8);
    return result;
  }
};

Bench* g_bench = nullptr;

// One round trip whose answer is kept from being optimised away. The length is set for each call
// because its address is handed over. Any result other than 0 counts as failure.
bool Bare(CBusBroker* broker, const char* query) {
  char answer[400];
  int length = sizeof answer;
  const bool ok = broker->SendReceive(query, answer, &length) == 0;
  benchmark::DoNotOptimize(answer);
  return ok;
}

void BM_Mt8820BareQueries(benchmark::State& state) {
  for (auto _ : state) {
    // Two queries per pass, to match the two that one MT8820 result costs. If the first fails, the
    // second is not sent.
    if (!Bare(g_bench->mtBroker, "AVG_TXPWR? DBM") || !Bare(g_bench->mtBroker, "MSTAT?")) {
      state.SkipWithError("the query failed");
      break;
    }
  }
}
BENCHMARK(BM_Mt8820BareQueries)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Mt8820GetMeasuredPower2(benchmark::State& state) {
  for (auto _ : state) {
    double power = 0;
    int validity = -1;
    if (g_bench->mtModel->GetMeasuredPower2(&power, &validity) != 0) {
      state.SkipWithError("the result failed");
      break;
    }
    benchmark::DoNotOptimize(power);
  }
}
BENCHMARK(BM_Mt8820GetMeasuredPower2)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Cmu200BareQuery(benchmark::State& state) {
  for (auto _ : state) {
    // One query is enough here, as the CMU200 answers a power result in a single round trip.
    if (!Bare(g_bench->cmuBroker, "7;FETC:POW?")) {
      state.SkipWithError("the query failed");
      break;
    }
  }
}
BENCHMARK(BM_Cmu200BareQuery)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Cmu200GetMeasuredPower2(benchmark::State& state) {
  for (auto _ : state) {
    double power = 0;
    int validity = -1;
    if (g_bench->cmuModel->GetMeasuredPower2(&power, &validity) != 0) {
      state.SkipWithError("the result failed");
      break;
    }
    benchmark::DoNotOptimize(power);
  }
}
BENCHMARK(BM_Cmu200GetMeasuredPower2)->Repetitions(5)->ReportAggregatesOnly(true);

// The commands of one more power measurement with nothing changed; a poll
// repeated while the instrument is busy counts once.
template <typename Model>
double CommandsPerRepeatedMeasurement(Model& model, testkit::SimTester2g& tester) {
  // The simulated tester's record also holds everything from the set-up and the timed runs, so
  // only entries from this index on are counted.
  const size_t before = tester.Writes().size();
  double power = 0;
  // The result is read with GetMeasuredPower, not with the GetMeasuredPower2 of the timed runs. A
  // failure gives -1 instead of a count.
  if (Bench::Measure(model) != 0 || model.GetMeasuredPower(&power) != 0) return -1.0;
  const std::vector<std::string> writes = tester.Writes();
  double commands = 0;
  // Only a "SWP?" directly after another "SWP?" is left out. The writes "*OPC?", "SNGLS", "SWP?",
  // "SWP?", "SWP?" and the result query count 1+1+1+0+0+1 = 4. Other repeats count in full. The
  // test i > before makes the first new write count whatever came before it, and keeps i - 1 from
  // running below the start.
  for (size_t i = before; i < writes.size(); ++i)
    commands += i > before && writes[i] == "SWP?" && writes[i - 1] == "SWP?" ? 0 : 1;
  return commands;
}

// Prints nothing when the reporter has no pair for the two names, which must match the registered
// function names. The model goes first: swapping the two would turn the ratio upside down.
void PrintRatio(const RatioReporter& reporter, const char* model, const char* bare, const char* what) {
  if (auto pair = reporter.Pair(model, bare)) {
    const double ratio = pair->first / pair->second;
    std::printf("%s: %.1f us per result, the bare round trips %.1f us; ratio %.3f (limit %.1f, %.3f of it)\n", what,
                pair->first * 1e6, pair->second * 1e6, ratio, kLimit, ratio / kLimit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_twog_anritsu_rs: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_bench = nullptr;
  PrintRatio(reporter, "BM_Mt8820GetMeasuredPower2", "BM_Mt8820BareQueries",
             "MT8820 GetMeasuredPower2 (\"AVG_TXPWR? DBM\", \"MSTAT?\") on the simulated tester (GPIB stand-in)");
  PrintRatio(reporter, "BM_Cmu200GetMeasuredPower2", "BM_Cmu200BareQuery",
             "CMU200 GetMeasuredPower2 (\"7;FETC:POW?\") on the simulated tester (GPIB stand-in)");
  // Taken after the timed runs, on models whose set-up is long done, so what is counted is one
  // measurement with no setting changed.
  const double mt = CommandsPerRepeatedMeasurement(*bench.mtModel, *bench.mt.tester);
  std::printf("MT8820 repeated power measurement with state tracking on: %.0f commands, the least the instrument "
              "needs %.0f (\"*OPC?\", \"SNGLS\", \"SWP?\", the result); ratio %.2f (limit 1.0)\n",
              mt, kLeastCommands, mt / kLeastCommands);
  const double cmu = CommandsPerRepeatedMeasurement(*bench.cmuModel, *bench.cmu.tester);
  std::printf("CMU200 repeated power measurement with state tracking on: %.0f commands, the least the instrument "
              "needs %.0f (\"0;*OPC?\", \"7;INIT:POW\", \"0;*OPC?\", \"7;FETC:POW?\"); ratio %.2f (limit 1.0)\n",
              cmu, kLeastCommands, cmu / kLeastCommands);
  return 0;
}
