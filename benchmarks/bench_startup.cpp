// The station's start-up: the settings file, the bus server's registry tree
// and the eight suspended workers (SetupStation), the 80 per-position library
// copies, and loading one position's six test modules (LOAD_DLL), over the
// module stand-ins of the station core's tests.
//
// The peer of the copies: one `cp` of the same 80 files' bytes. The copies
// are written to a temporary name and renamed into place one by one (a copy
// that a running station has loaded is never overwritten), so they may cost
// somewhat more than a plain copy; the figure printed is their time as a
// ratio to the one `cp`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "ratio_reporter.h"
#include "station_fakes.h"
#include "stationcore/equipment.h"
#include "stationcore/module_binding.h"
#include "stationcore/station_setup.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"

namespace fs = std::filesystem;
using namespace station;

namespace {

// The jig boxes, instruments and ports answer at once.
class InstantDevices : public StartupDevices {
 public:
  bool LoadJigBox() override { return true; }
  bool JigSelfTest(int) override { return true; }
  bool OpenInstruments(PositionInstruments&) override { return true; }
  void CloseInstruments(PositionInstruments&) override {}
  SerialHandle OpenSerial(std::string_view) override { return 3; }
  void CloseSerial(SerialHandle) override {}
};

using benchfakes::NoChecks;
using benchfakes::NoEquipment;
using benchfakes::NullWindow;

class QuietPrompts : public plat::PromptSink {
 public:
  int Ask(const plat::Prompt& prompt) override { return plat::DefaultAnswer(prompt.type); }
};

// A station root with a settings file of eight complete positions, and a
// library folder with the ten libraries to copy and the shared common module.
struct Bench {
  fs::path root, libraries, cpSource, cpTarget;
  uintmax_t copiedBytes = 0;

  Bench() {
    char pattern[] = "/tmp/bench_startup.XXXXXX";
    root = mkdtemp(pattern);
    plat::SetStationRoot(root);
    libraries = root / "lib";
    cpSource = root / "cp-source";
    cpTarget = root / "cp-target";
    for (const fs::path& folder : {libraries, cpSource, cpTarget}) fs::create_directories(folder);
    setenv("BENCHDESK_LIBDIR", libraries.c_str(), 1);

    const fs::path stationFile = plat::MapPath(kStationIniPath);
    fs::create_directories(stationFile.parent_path());
    std::ofstream settings(stationFile);
    settings << "[PARAMETERS]\nSHOW_BUSBROKER=0\n[COMMON]\nSWITCH_COM_01=COM21\n";
    for (int n = 1; n <= kPositions; ++n) {
      settings << Format("[PHONE%02d]\nHHPP_COM=COM%d\nMSTS_COM=GPIB%03d\nDCPS_COM=GPIB%03d\n", n, n + 2, 10 + n, n);
    }
    settings.close();

    const fs::path standIns = FAKEBIND_DIR;
    const std::pair<const char*, const char*> modules[] = {
        {"twogverify", "fakebind_twogverify"},     {"twogtrim", "fakebind_twogtrim"},
        {"threegverify", "fakebind_threegverify"}, {"threegtrim", "fakebind_threegtrim"},
        {"boardverify", "fakebind_boardverify"},
    };
    for (const char* name : kPositionLibraries) {
      std::string standIn = "fakebind_twogtrim";  // bytes of library size for the others
      for (const auto& [module, file] : modules) {
        if (std::string(name) == module) standIn = file;
      }
      fs::copy_file(standIns / (standIn + ".so"), libraries / (std::string(name) + ".so"));
    }
    fs::copy_file(standIns / "fakebind_sharedsteps.so", libraries / "sharedsteps.so");
    // The peer's input: the same 80 files, to be copied by one cp.
    if (CopyPositionLibraries(libraries)) std::abort();
    for (int i = 0; i < kPositions; ++i) {
      for (const char* name : kPositionLibraries) {
        const std::string file = Format("%s_%d.so", name, i);
        fs::copy_file(libraries / file, cpSource / file);
        copiedBytes += fs::file_size(libraries / file);
      }
    }
  }
  ~Bench() {
    unsetenv("BENCHDESK_LIBDIR");
    plat::SetStationRoot({});
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Bench* g_bench = nullptr;

void RunSetupStation() {
  InstantDevices devices;
  StationState station;
  StationStartup startup(station, devices);
  if (startup.SetupStation()) std::abort();
}

void RunCopies() {
  if (CopyPositionLibraries(g_bench->libraries)) std::abort();
}

// One position's LOAD_DLL; the modules are let go again afterwards.
struct OnePosition {
  NullWindow window;
  NoEquipment equipment;
  NoChecks checks;
  StationState station;
  ModuleBinding binding;
  std::unique_ptr<CTestPlan> worker;

  OnePosition() {
    station.equipment = &equipment;
    station.checks = &checks;
    worker = std::make_unique<CTestPlan>(station, 0);
    worker->BindToStation(window);
  }
  void Load() {
    if (binding.Run(step::LOAD_DLL_FUNTION, *worker) != kStepPassed) std::abort();
  }
  void Unload() {
    for (plat::LibraryHandle& handle : worker->ModuleHandles()) {
      if (handle != nullptr) plat::FreeLibrary(handle);
      handle = nullptr;
    }
    worker->Entries().Clear();
    binding.ClearMarks(0);
  }
};

void BM_SetupStation(benchmark::State& state) {
  for (auto _ : state) RunSetupStation();
}
BENCHMARK(BM_SetupStation)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_PositionCopies(benchmark::State& state) {
  for (auto _ : state) RunCopies();
  state.counters["bytes"] = static_cast<double>(g_bench->copiedBytes);
}
BENCHMARK(BM_PositionCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_CpSameBytes(benchmark::State& state) {
  const std::string command = "cp '" + g_bench->cpSource.string() + "'/* '" + g_bench->cpTarget.string() + "'/";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
}
BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_LoadOnePosition(benchmark::State& state) {
  OnePosition position;
  for (auto _ : state) {
    position.Load();
    state.PauseTiming();
    position.Unload();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadOnePosition)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

// The whole start: set-up, copies, one position's modules.
void BM_Startup(benchmark::State& state) {
  OnePosition position;
  for (auto _ : state) {
    RunSetupStation();
    RunCopies();
    position.Load();
    state.PauseTiming();
    position.Unload();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QuietPrompts prompts;
  plat::SetPromptSink(&prompts);
  RatioReporter reporter;
  {
    Bench bench;
    g_bench = &bench;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_bench = nullptr;
  }
  benchmark::Shutdown();
  plat::SetPromptSink(nullptr);

  auto seconds = [&](const char* name) {
    auto found = reporter.seconds.find(name);
    return found == reporter.seconds.end() ? 0.0 : found->second;
  };
  const double copies = seconds("BM_PositionCopies"), cp = seconds("BM_CpSameBytes");
  const double startup = seconds("BM_Startup");
  if (copies <= 0.0 || cp <= 0.0 || startup <= 0.0) {
    std::printf("bench_startup: no figures (filtered run?)\n");
    return 0;
  }
  std::printf("bench_startup: start-up %.1f ms (SetupStation %.1f ms, 80 copies %.1f ms, one position's modules "
              "%.1f ms); the 80 copies take %.2fx one cp of the same bytes (%.1f ms)\n",
              startup * 1e3, seconds("BM_SetupStation") * 1e3, copies * 1e3, seconds("BM_LoadOnePosition") * 1e3,
              copies / cp, cp * 1e3);
  return 0;
}
