// The whole station on the in-process simulated bench: the demo's station
// file and model, the real test modules, drivers and phone libraries, the
// window's model with its host loop, the robot feeding phones without end.
//
// The station's fixed waits (the pauses around power-on, the settling times,
// the sleeps before and after clean-ups) end at once: the program's clock
// skips every sleep, while timed waits (time-outs, the window's refresh) keep
// real time. What remains is the work of the station and that of the bench.
//
// Two figures:
//  - the station's own time per phone and per step (engine, runners, results,
//    window, and the libraries it loads) against the bench's time (the
//    simulated instruments and phones), as the CPU time of each side's
//    threads. Limit: the station takes no more than the bench (ratio <= 1).
//  - phones per second of eight positions against one. Limit: >= 7.
// Bench threads are told apart by their names: those the bench starts carry
// "simbench" (or the GPIB stand-in's "gpib-sim"); every other thread of the
// process counts for the station, a thread that ended included, so the
// station's figure errs on the high side.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "stationcore/main_window.h"
#include "stationcore/window_link.h"
#include "testkit/plain_models.h"
#include "testkit/sim_bench.h"
#include "station_host.h"

namespace fs = std::filesystem;

namespace {

constexpr double kOwnTimeLimit = 1.0;
constexpr double kScalingLimit = 7.0;
constexpr const char* kBenchThread = "simbench";
constexpr uint32_t kStartRepeatMs = 50;

// CPU seconds of the live threads whose name is the bench's, and of the
// whole process.
struct CpuTimes {
  double bench = 0.0, process = 0.0;
};
CpuTimes ReadCpu() {
  CpuTimes times;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = std::string("/proc/self/task/") + entry->d_name;
      std::string name;
      std::getline(std::ifstream(task + "/comm"), name);
      if (name != kBenchThread && name != "gpib-sim") continue;
      // The first field: nanoseconds on a CPU.
      unsigned long long ns = 0;
      if (std::ifstream(task + "/schedstat") >> ns) times.bench += static_cast<double>(ns) / 1e9;
    }
    closedir(tasks);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  times.process = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return times;
}

// The steps of one phone: those between LOOP_START and LOOP_END of the
// demo model's sequence.
int StepsPerPhone(const std::string& model) {
  std::istringstream lines(model.substr(model.find("[TEST_SEQUENCE]")));
  std::string line;
  std::getline(lines, line);
  int steps = 0;
  bool inLoop = false;
  while (std::getline(lines, line) && !line.empty() && line[0] != '[') {
    if (line.find("LOOP_END") != std::string::npos) break;
    if (inLoop) ++steps;
    if (line.find("LOOP_START") != std::string::npos) inLoop = true;
  }
  return steps;
}

// The demo's station in a station root of its own (one for the program: the
// bus server reads the tree of the first start when it is loaded).
class StationRoot {
 public:
  StationRoot() {
    char pattern[] = "/tmp/bench_station.XXXXXX";
    root_ = mkdtemp(pattern);
    plat::SetStationRoot(root_);
    dist_ = root_ / "drive_c" / "Dist";
    fs::create_directories(dist_ / "CONFIG");
    fs::create_directories(dist_ / "Model");
    fs::create_directories(dist_ / "data");
    fs::copy_file(fs::path(DEMO_DIR) / "DTM_QEX_CAL.ini", dist_ / "CONFIG" / "DTM_QEX_CAL.ini");
    model_ = station_host::ReadText(fs::path(DEMO_DIR) / "DEMO_X_V01.ini");
    std::ofstream(dist_ / "Model" / "DEMO_X_V01.mdl", std::ios::binary) << model_;
    std::string error;
    auto bench = testkit::ReadBenchFile(fs::path(DEMO_DIR) / "bench.ini", error);
    if (!bench) {
      std::fprintf(stderr, "bench_station: %s\n", error.c_str());
      std::exit(1);
    }
    bench_ = *bench;
    previous_ = fs::current_path();
    fs::current_path(dist_);
  }
  ~StationRoot() {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The bench of the first `positions` positions, phones without end and
  // none of them faulty.
  testkit::BenchFile Bench(int positions) const {
    testkit::BenchFile file = bench_;
    file.positions.resize(static_cast<size_t>(positions));
    for (testkit::BenchPosition& p : file.positions) {
      p.phones = 1000;
      p.faults.clear();
    }
    return file;
  }
  const std::string& Model() const { return model_; }

 private:
  fs::path root_, dist_, previous_;
  std::string model_;
  testkit::BenchFile bench_;
};

StationRoot* g_root = nullptr;

// The station running on its bench until it goes.
class Run {
 public:
  explicit Run(int positions) {
    pthread_setname_np(pthread_self(), kBenchThread);  // what the bench starts carries its name
    bench_ = std::make_unique<testkit::SimBench>(g_root->Bench(positions));
    // The robot puts the next phone in at once; a start that comes while
    // the station still finishes the last phone is said again soon.
    bench_->StartRobot([this](const testkit::SimBench::RobotVerdict& v) { (v.pass && *v.pass ? passed_ : failed_).fetch_add(1); },
                       600000, kStartRepeatMs);
    pthread_setname_np(pthread_self(), "station");
    window_ = std::thread([this] { Window(); });
  }
  ~Run() {
    stop_ = true;
    window_.join();
    bench_.reset();
  }
  long Phones() const { return passed_.load() + failed_.load(); }
  long Failed() const { return failed_.load(); }
  void WaitPhones(long count) const {
    while (Phones() < count && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool Ended() const { return ended_; }

 private:
  void Window() { station_host::HostStation(stop_, &ended_); }

  std::unique_ptr<testkit::SimBench> bench_;
  std::atomic<long> passed_{0}, failed_{0};
  std::atomic<bool> stop_{false}, ended_{false};
  std::thread window_;
};

struct Figures {
  double phonesPerSecond = 0.0;
  double stationCpuPerPhone = 0.0, benchCpuPerPhone = 0.0;
};
std::map<int, Figures> g_figures;

void BM_StationPhones(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const long perIteration = 4L * positions;
  Run run(positions);
  run.WaitPhones(2L * positions);  // the modules loaded and set up, the first phones out
  if (run.Ended()) {
    state.SkipWithError("the station did not start");
    return;
  }
  const long before = run.Phones();
  const CpuTimes start = ReadCpu();
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) run.WaitPhones(run.Phones() + perIteration);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const CpuTimes end = ReadCpu();
  const double phones = static_cast<double>(run.Phones() - before);
  const double bench = end.bench - start.bench;
  const double station = (end.process - start.process) - bench;
  Figures& f = g_figures[positions];
  f.phonesPerSecond = phones / seconds;
  f.stationCpuPerPhone = station / phones;
  f.benchCpuPerPhone = bench / phones;
  state.counters["phones/s"] = f.phonesPerSecond;
  state.counters["station ms/phone"] = f.stationCpuPerPhone * 1000.0;
  state.counters["bench ms/phone"] = f.benchCpuPerPhone * 1000.0;
  state.counters["failed"] = static_cast<double>(run.Failed());
}
// Eight positions first: the bus server keeps the tree of the first start,
// which names all eight.
BENCHMARK(BM_StationPhones)->Arg(8)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  station_host::SkippingClock clock;
  plat::SetClock(&clock);
  station_host::QuietPrompts prompts;
  plat::SetPromptSink(&prompts);
  StationRoot root;
  g_root = &root;

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const int steps = StepsPerPhone(root.Model());
  const Figures one = g_figures[1], eight = g_figures[8];
  if (one.phonesPerSecond > 0.0) {
    const double ratio = one.stationCpuPerPhone / one.benchCpuPerPhone;
    std::printf("bench_station: 1 position: the station %.1f ms per phone (%.2f ms per step of %d), the bench "
                "%.1f ms per phone (%.2f ms per step): ratio %.2f (limit <= %.1f): %s\n",
                one.stationCpuPerPhone * 1e3, one.stationCpuPerPhone * 1e3 / steps, steps,
                one.benchCpuPerPhone * 1e3, one.benchCpuPerPhone * 1e3 / steps, ratio, kOwnTimeLimit,
                ratio <= kOwnTimeLimit ? "OK" : "ABOVE LIMIT");
  }
  if (one.phonesPerSecond > 0.0 && eight.phonesPerSecond > 0.0) {
    const double scaling = eight.phonesPerSecond / one.phonesPerSecond;
    std::printf("bench_station: 1 position %.2f phones/s, 8 positions %.2f phones/s: %.2fx (limit >= %.1fx): %s\n",
                one.phonesPerSecond, eight.phonesPerSecond, scaling, kScalingLimit,
                scaling >= kScalingLimit ? "OK" : "BELOW LIMIT");
  } else {
    std::printf("bench_station: no figures (filtered run?)\n");
  }
  g_root = nullptr;
  plat::SetPromptSink(nullptr);
  plat::SetClock(nullptr);
  return 0;
}
