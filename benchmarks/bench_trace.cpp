// What the trace window costs the instrument threads: one SendReceive round
// trip on the offline device and one "*IDN?" on the GPIB stand-in (as
// bench_gpib), each
//   - with the instrument's trace off (the reference),
//   - with the window hidden (the writers return before formatting),
//   - with the window shown (the Qt view loaded and drawing off-screen),
//   - shown with the log file on,
//   - shown, from eight threads at once (eight instruments of each kind;
//     against the same eight threads untraced).
// Limits, as ratios to the untraced round trip: hidden at most 1.05 on both;
// shown at most 1.10 on the GPIB stand-in (1.15 with the log file or eight
// threads) and 2.0 on the offline device, whose round trip is short enough
// for the two trace lines' own cost to show (printed per line too).
//
// The program uses the bus server's static copy so that it can switch the
// instruments' trace and the window directly; the view is loaded by name as
// the library loads it. Without a display it runs on Qt's off-screen platform.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "benchplat/window.h"
#include "busbroker.h"
#include "busdevice.h"
#include "config.h"
#include "process.h"
#include "testkit/gpib_sim.h"
#include "tracewindow.h"

#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBoard = 0;
constexpr int kFirstAddress = 10;
constexpr int kThreads = 8;
constexpr const char* kCommand = "*IDN?";
const std::string kIdentity(testkit::IdentityOf(testkit::GpibModel::Agilent8960FastSwitch));

enum class Kind { Offline, Gpib };

struct Bench {
  fs::path root;
  std::vector<fs::path> simFiles;
  std::vector<std::unique_ptr<testkit::GpibSim>> testers;
  std::vector<std::unique_ptr<CBusBroker>> offline, gpib;
  busbroker::CTraceWindow* window = nullptr;
  std::string error;

  static std::string OfflineId(int i) { return "BT" + std::to_string(getpid()) + "_" + std::to_string(i); }
  static std::string GpibId(int i) { return "TESTER" + std::to_string(i); }

  Bench() {
    std::string pattern = (fs::temp_directory_path() / "bench-trace-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    const fs::path beside = plat::ModuleFileOf(reinterpret_cast<const void*>(&BusReattachForTests)).parent_path();
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
      hive.Delete("SOFTWARE\\Valmorin\\busbroker");
      plat::RegKey& tree = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      plat::RegKey& board = tree.Create("BusDevice").Create("Gpib");
      board.SetValue(plat::RegValue::Dword("BoardId", kBoard));
      board.SetValue(plat::RegValue::String("Class", "CGpibNi"));
      tree.Create("BusDevice").Create("Sim").SetValue(plat::RegValue::String("Type", "COffLine"));
      for (int i = 0; i < kThreads; ++i) {
        plat::RegKey& meter = tree.Create("Instrument").Create(OfflineId(i));
        meter.SetValue(plat::RegValue::String("BusDevice", "Sim"));
        plat::RegKey& tester = tree.Create("Instrument").Create(GpibId(i));
        tester.SetValue(plat::RegValue::Dword("Address", kFirstAddress + i));
        tester.SetValue(plat::RegValue::String("BusDevice", "Gpib"));
      }
      return true;
    });
    if (status != plat::RegStatus::Ok || !BusReattachForTests()) {
      error = "cannot install the bus server's tree";
      return;
    }
    for (int i = 0; i < kThreads; ++i) {
      simFiles.push_back(beside / (OfflineId(i) + ".ini"));
      std::ofstream(simFiles.back(), std::ios::binary)
          << "[General]\r\nDefaultStatus=16\r\n[*IDN?]\r\nDefault=" << kIdentity << "\r\n";
      testers.push_back(std::make_unique<testkit::GpibSim>(kBoard, kFirstAddress + i));
      testkit::ApplyModel(*testers.back(), testkit::GpibModel::Agilent8960FastSwitch);
      offline.push_back(std::make_unique<CBusBroker>(nullptr));
      gpib.push_back(std::make_unique<CBusBroker>(nullptr));
      if (offline.back()->Initialize(OfflineId(i).c_str(), nullptr, 0) != BUS_OK ||
          gpib.back()->Initialize(GpibId(i).c_str(), nullptr, 0) != BUS_OK) {
        error = "cannot open the instruments";
        return;
      }
    }
    gpib[0]->ShowWindow(BUS_WINDOW_SHOW);  // the process's window, with its view
    window = dynamic_cast<busbroker::CTraceWindow*>(busbroker::Process().window.load());
    if (!window) {
      error = "no trace window";
      return;
    }
    if (!window->HasView()) error = "the trace window has no view (bustraceview not loaded)";
    // The profile cache reads a file changed within the last second anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  ~Bench() {
    offline.clear();
    gpib.clear();
    testers.clear();
    std::error_code ignored;
    for (const fs::path& file : simFiles) fs::remove(file, ignored);
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  // Every instrument's trace, the window and the log file.
  void Arrange(bool traced, int show, bool log) {
    busbroker::CDataForAllDevice* table = busbroker::Table();
    for (int i = 0; i < table->GetCount(); ++i) table->SetTraceOn(i, traced);
    window->Show(show);
    if (log && !logging)
      window->Model().ChooseLogFile((root / "trace.log").string());  // created empty, logging on
    else if (!log && logging)
      window->Model().Command(bustrace::kCmdLogToFile);  // off
    logging = log;
  }
  bool logging = false;
};

Bench* g_bench = nullptr;

// One round trip on the instrument of this thread.
bool RoundTrip(Kind kind, int thread) {
  char answer[256];
  int length = sizeof answer;
  CBusBroker& broker = kind == Kind::Offline ? *g_bench->offline[static_cast<size_t>(thread)]
                                             : *g_bench->gpib[static_cast<size_t>(thread)];
  return broker.SendReceive(kCommand, answer, &length) == BUS_OK &&
         std::string_view(answer, static_cast<size_t>(length)).starts_with(kIdentity);
}

enum Setup { kOff, kHidden, kShown, kShownLog };

void Run(benchmark::State& state, Kind kind, Setup setup) {
  if (state.thread_index() == 0) {
    switch (setup) {
      case kOff: g_bench->Arrange(false, BUS_WINDOW_SHOW, false); break;
      case kHidden: g_bench->Arrange(true, BUS_WINDOW_HIDE, false); break;
      case kShown: g_bench->Arrange(true, BUS_WINDOW_SHOW, false); break;
      case kShownLog: g_bench->Arrange(true, BUS_WINDOW_SHOW, true); break;
    }
  }
  const int thread = state.thread_index();
  for (auto _ : state) {
    if (!RoundTrip(kind, thread)) {
      state.SkipWithError("the round trip failed");
      break;
    }
  }
}

void BM_OfflineOff(benchmark::State& s) { Run(s, Kind::Offline, kOff); }
void BM_OfflineHidden(benchmark::State& s) { Run(s, Kind::Offline, kHidden); }
void BM_OfflineShown(benchmark::State& s) { Run(s, Kind::Offline, kShown); }
void BM_OfflineShownLog(benchmark::State& s) { Run(s, Kind::Offline, kShownLog); }
void BM_OfflineOff8(benchmark::State& s) { Run(s, Kind::Offline, kOff); }
void BM_OfflineShown8(benchmark::State& s) { Run(s, Kind::Offline, kShown); }
void BM_GpibOff(benchmark::State& s) { Run(s, Kind::Gpib, kOff); }
void BM_GpibHidden(benchmark::State& s) { Run(s, Kind::Gpib, kHidden); }
void BM_GpibShown(benchmark::State& s) { Run(s, Kind::Gpib, kShown); }
void BM_GpibShownLog(benchmark::State& s) { Run(s, Kind::Gpib, kShownLog); }
void BM_GpibOff8(benchmark::State& s) { Run(s, Kind::Gpib, kOff); }
void BM_GpibShown8(benchmark::State& s) { Run(s, Kind::Gpib, kShown); }

#define TRACE_BENCH(name) BENCHMARK(name)->Repetitions(3)->DisplayAggregatesOnly(true)->UseRealTime()
TRACE_BENCH(BM_OfflineOff);
TRACE_BENCH(BM_OfflineHidden);
TRACE_BENCH(BM_OfflineShown);
TRACE_BENCH(BM_OfflineShownLog);
TRACE_BENCH(BM_OfflineOff8)->Threads(kThreads);
TRACE_BENCH(BM_OfflineShown8)->Threads(kThreads);
TRACE_BENCH(BM_GpibOff);
TRACE_BENCH(BM_GpibHidden);
TRACE_BENCH(BM_GpibShown);
TRACE_BENCH(BM_GpibShownLog);
TRACE_BENCH(BM_GpibOff8)->Threads(kThreads);
TRACE_BENCH(BM_GpibShown8)->Threads(kThreads);

// The figure of `name` against `reference`, with its limit.
void Print(const RatioReporter& reporter, const char* label, const std::string& name, const std::string& reference,
           double limit) {
  const auto figures = reporter.Pair(name, reference);
  if (!figures) return;
  const auto [figure, base] = *figures;
  std::printf("  %-44s %9.2f us   ratio %.3f (limit %.2f)%s\n", label, figure * 1e6, figure / base, limit,
              figure / base <= limit ? "" : "  OVER THE LIMIT");
}

void PrintDevice(const RatioReporter& reporter, const char* title, const std::string& prefix, double shown,
                 double withLog, double eightThreads) {
  std::printf("%s\n", title);
  Print(reporter, "trace off", prefix + "Off", prefix + "Off", 1.0);
  Print(reporter, "window hidden", prefix + "Hidden", prefix + "Off", 1.05);
  Print(reporter, "window shown", prefix + "Shown", prefix + "Off", shown);
  Print(reporter, "window shown, log file", prefix + "ShownLog", prefix + "Off", withLog);
  Print(reporter, "window shown, eight threads", prefix + "Shown8", prefix + "Off8", eightThreads);
  if (const auto pair = reporter.Pair(prefix + "Shown", prefix + "Off"))
    std::printf("  one trace line (two per round trip):            %9.2f us\n", (pair->first - pair->second) / 2 * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (!plat::DisplayExists()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_trace: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nSendReceive round trips with the trace window (per round trip; eight threads: per round trip of "
              "all threads together, against the same threads untraced)\n");
  PrintDevice(reporter, "offline device:", "BM_Offline", 2.0, 2.0, 2.0);
  PrintDevice(reporter, "GPIB stand-in, *IDN?:", "BM_Gpib", 1.10, 1.15, 1.15);
  return 0;
}
