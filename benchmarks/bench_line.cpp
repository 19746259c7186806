// The whole line on the demo bench: the station in this process (the demo's
// station file and model, the real modules, drivers and phone libraries, the
// window's model with its host loop), the bench in a simbench process of its
// own, so what this process holds is the station's alone.
//
// Three figures:
//  - the station's own share of a phone's test time: one phone of the demo
//    model on one position with the bench answering at once (the station's
//    fixed pauses skipped, so what remains is its work and the bench's)
//    against the same phone with the bench's modeled time on the real clock,
//    as a real line spends it. Limit: under 1 %. The time at once holds the
//    station's waits for the bench's answers too (the bench's own work and
//    the station's timed waits, which keep real time); the station's CPU
//    time for a phone against the modeled phone is printed beside it.
//  - phones per hour of eight positions against one, both with the bench's
//    modeled time, each position with its own tester. Limit: at least 7.5x.
//  - a shift: eight positions of many phones each, the bench answering at
//    once and the station's pauses skipped: the station's resident memory
//    and open descriptors with every position idle after its first phone and
//    after its last (limits: under 1 MB more, no descriptor more), and every
//    phone's footer in its position's file. A shift of 1,000 phones a
//    position takes about 40 minutes, so the default is 25:
//      bench_line --phones=1000        the full shift
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "station_host.h"

extern char** environ;

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kShareLimit = 0.01;
constexpr double kScalingLimit = 7.5;
constexpr double kMemoryLimitKb = 1024.0;
constexpr const char* kStartRepeatMs = "10";
constexpr int kPositions = 8;  // of the shift
int g_shiftPhones = 25;

using station_host::SkippingClock;
SkippingClock* g_clock = nullptr;

// The demo's station in a station root of its own (one for the program: the
// bus server reads the tree of the first start when it is loaded).
class StationRoot {
 public:
  StationRoot() {
    char pattern[] = "/tmp/bench_line.XXXXXX";
    root_ = mkdtemp(pattern);
    plat::SetStationRoot(root_);
    dist_ = root_ / "drive_c" / "Dist";
    for (const char* folder : {"CONFIG", "Model", "data"}) fs::create_directories(dist_ / folder);
    fs::copy_file(fs::path(DEMO_DIR) / "DTM_QEX_CAL.ini", dist_ / "CONFIG" / "DTM_QEX_CAL.ini");
    std::ofstream(dist_ / "Model" / "DEMO_X_V01.mdl", std::ios::binary) << station_host::ReadText(fs::path(DEMO_DIR) / "DEMO_X_V01.ini");
    previous_ = fs::current_path();
    fs::current_path(dist_);
  }
  ~StationRoot() {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& Path() const { return root_; }
  // The folders the station writes its result files and production logs to.
  std::vector<fs::path> ResultFolders() const { return {dist_ / "data", root_ / "drive_c" / "DGS" / "LOGS"}; }
  void ClearResults() const {
    for (const fs::path& folder : ResultFolders()) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
    }
  }

 private:
  fs::path root_, dist_, previous_;
};

StationRoot* g_root = nullptr;

// The demo's bench file with its first `positions` positions, `phones` phones
// each and none of them faulty.
std::string BenchText(int positions, int phones) {
  std::istringstream in(station_host::ReadText(fs::path(DEMO_DIR) / "bench.ini"));
  std::string out, line;
  bool keep = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      int number = 0;
      keep = line == "[BENCH]" || (std::sscanf(line.c_str(), "[POSITION%d]", &number) == 1 && number <= positions);
      if (keep) out += line + "\n" + (number ? "PHONES=" + std::to_string(phones) + "\n" : "");
      continue;
    }
    if (keep && line.rfind("FAULT", 0) != 0 && line.rfind("PHONES=", 0) != 0) out += line + "\n";
  }
  return out;
}

// simbench serving a bench file, with the robot's verdicts as they come.
class BenchProcess {
 public:
  // `holdAfter`: the robot holds each position after that many phones
  // until Release (0: never).
  BenchProcess(const std::string& text, bool modelTime, int holdAfter = 0) {
    const fs::path file = g_root->Path() / "bench_line.ini";
    std::ofstream(file, std::ios::binary) << text;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {SIMBENCH_PATH, "--root", g_root->Path().string(), "--start-repeat", kStartRepeatMs};
    if (modelTime) args.push_back("--model-time");
    if (holdAfter > 0) args.insert(args.end(), {"--hold-after", std::to_string(holdAfter)});
    args.push_back(file.string());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, SIMBENCH_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [this] { return ready_ || ended_; });
  }
  ~BenchProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    reader_.join();
  }
  // `what`, and how simbench ended when it has.
  std::string Why(const std::string& what) {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return what;
    pid_ = -1;
    if (WIFSIGNALED(status)) return what + " (simbench ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return what + " (simbench ended with " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  void Release() {
    if (pid_ > 0) ::kill(pid_, SIGUSR1);
  }
  bool Ready() {
    std::lock_guard<std::mutex> lock(m_);
    return ready_ && !ended_;
  }
  // Waits (at most `limit`) until `done` holds of the verdict times by
  // position; false when the limit passed or simbench ended first.
  using Times = std::map<int, std::vector<Steady::time_point>>;
  bool WaitFor(const std::function<bool(const Times&)>& done, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, limit, [&] { return done(times_) || ended_; }) && done(times_);
  }
  Times Verdicts() {
    std::lock_guard<std::mutex> lock(m_);
    return times_;
  }
  long Failed() {
    std::lock_guard<std::mutex> lock(m_);
    return failed_;
  }

 private:
  void Read(int fd) {
    std::string pending;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
      if (n < 0) continue;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        int position = 0, phone = 0;
        char result[16] = {};
        std::lock_guard<std::mutex> lock(m_);
        if (line.rfind("simbench ready", 0) == 0) ready_ = true;
        if (std::sscanf(line.c_str(), "robot P%d phone %d %15s", &position, &phone, result) == 3) {
          times_[position].push_back(Steady::now());
          if (std::strcmp(result, "PASS") != 0) ++failed_;
        }
        cv_.notify_all();
      }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false, ended_ = false;
  Times times_;
  long failed_ = 0;
  std::thread reader_;
};

// The station in line mode until it goes.
class Station {
 public:
  Station() : window_([this] { Window(); }) {}
  ~Station() {
    stop_ = true;
    window_.join();
  }

 private:
  void Window() { station_host::HostStation(stop_); }

  std::atomic<bool> stop_{false};
  std::thread window_;
};

// Every position has at least `count` verdicts.
std::function<bool(const BenchProcess::Times&)> EachAtLeast(int positions, size_t count) {
  return [positions, count](const BenchProcess::Times& times) {
    for (int p = 1; p <= positions; ++p) {
      auto found = times.find(p);
      if (found == times.end() || found->second.size() < count) return false;
    }
    return true;
  };
}

double Seconds(Steady::time_point from, Steady::time_point to) { return std::chrono::duration<double>(to - from).count(); }

struct Figures {
  double atOnceSeconds = 0.0;   // a phone, the bench answering at once
  double modeledSeconds = 0.0;  // a phone, the bench's modeled time
  double stationCpuSeconds = 0.0;  // the station's CPU time for a phone
  double onePerHour = 0.0, eightPerHour = 0.0;
  long rssBeforeKb = 0, rssAfterKb = 0;
  long fdsBefore = 0, fdsAfter = 0;
  int shiftPositions = 0;
  std::map<int, std::set<int>> footers;  // test counts of the "//PHONE #<p>" footer lines, by position
  bool shiftRan = false;
} g_figures;

// The CPU time of this process (the station's: the bench is simbench's).
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One position's phones, one after another: the time between the verdicts
// after the first phone (which loads the modules).
void OnePhone(benchmark::State& state, bool modelTime) {
  g_clock->skip = !modelTime;
  BenchProcess bench(BenchText(1, 1000), modelTime);
  if (!bench.Ready()) return state.SkipWithError("simbench did not start");
  Station station;
  if (!bench.WaitFor(EachAtLeast(1, 1), std::chrono::seconds(600))) return state.SkipWithError(bench.Why("no first phone").c_str());
  size_t done = 1;
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!bench.WaitFor(EachAtLeast(1, ++done), std::chrono::seconds(600))) return state.SkipWithError(bench.Why("a phone did not end").c_str());
    const auto times = bench.Verdicts().at(1);
    state.SetIterationTime(Seconds(times[done - 2], times[done - 1]));
  }
  const auto times = bench.Verdicts().at(1);
  const double perPhone = Seconds(times.front(), times[done - 1]) / static_cast<double>(done - 1);
  (modelTime ? g_figures.modeledSeconds : g_figures.atOnceSeconds) = perPhone;
  if (!modelTime) g_figures.stationCpuSeconds = (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(done - 1);
  if (modelTime) g_figures.onePerHour = 3600.0 / perPhone;
  state.counters["s/phone"] = perPhone;
  state.counters["failed"] = static_cast<double>(bench.Failed());
}
void BM_OnePhoneAtOnce(benchmark::State& state) { OnePhone(state, false); }
void BM_OnePhoneModeled(benchmark::State& state) { OnePhone(state, true); }

// Eight positions with the modeled time: each position's second phone.
void BM_EightPositionsModeled(benchmark::State& state) {
  g_clock->skip = false;
  BenchProcess bench(BenchText(8, 1000), true);
  if (!bench.Ready()) return state.SkipWithError("simbench did not start");
  Station station;
  if (!bench.WaitFor(EachAtLeast(8, 1), std::chrono::seconds(600))) return state.SkipWithError(bench.Why("no first phones").c_str());
  for (auto _ : state) {
    const auto began = Steady::now();
    if (!bench.WaitFor(EachAtLeast(8, 2), std::chrono::seconds(900))) return state.SkipWithError(bench.Why("phones did not end").c_str());
    state.SetIterationTime(Seconds(began, Steady::now()));
  }
  double perHour = 0.0;
  for (const auto& [position, times] : bench.Verdicts()) perHour += 3600.0 / Seconds(times[0], times[1]);
  g_figures.eightPerHour = perHour;
  state.counters["phones/h"] = perHour;
  state.counters["failed"] = static_cast<double>(bench.Failed());
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

long OpenDescriptors() {
  long count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds))
      if (entry->d_name[0] != '.') ++count;
    closedir(fds);
  }
  return count - 1;  // the listing's own
}

// The test counts of the result-file footers ("//PHONE #<p>,Test Count : <k> ...")
// in the station's files, by position.
std::map<int, std::set<int>> Footers() {
  std::map<int, std::set<int>> counts;
  for (const fs::path& folder : g_root->ResultFolders()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      for (std::string line; std::getline(in, line);) {
        int position = 0, count = 0;
        if (std::sscanf(line.c_str(), "//PHONE #%d,Test Count : %d ", &position, &count) == 2)
          counts[position].insert(count);
      }
    }
  }
  return counts;
}

// The shift: eight positions of many phones, at once.
void BM_Shift(benchmark::State& state) {
  g_clock->skip = true;
  g_root->ClearResults();
  // The robot holds every position after its first phone: the station is
  // measured with its modules loaded and every position waiting for a start.
  BenchProcess bench(BenchText(kPositions, g_shiftPhones), false, 1);
  if (!bench.Ready()) return state.SkipWithError("simbench did not start");
  Station station;
  // Every position idle with `phones` footers written (they follow the
  // verdict), and a moment for the positions to close what they hold.
  auto idleAfter = [&](int phones) {
    if (!bench.WaitFor(EachAtLeast(kPositions, static_cast<size_t>(phones)), std::chrono::hours(2))) return false;
    auto written = [phones] {
      const auto footers = Footers();
      for (int p = 1; p <= kPositions; ++p) {
        auto found = footers.find(p);
        if (found == footers.end() || static_cast<int>(found->second.size()) < phones) return false;
      }
      return true;
    };
    for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  };
  if (!idleAfter(1)) return state.SkipWithError(bench.Why("no first phones").c_str());
  g_figures.rssBeforeKb = ResidentKb();
  g_figures.fdsBefore = OpenDescriptors();
  for (auto _ : state) {
    const auto began = Steady::now();
    bench.Release();
    if (!idleAfter(g_shiftPhones)) return state.SkipWithError(bench.Why("the shift did not end").c_str());
    state.SetIterationTime(Seconds(began, Steady::now()));
  }
  g_figures.rssAfterKb = ResidentKb();
  g_figures.fdsAfter = OpenDescriptors();
  g_figures.footers = Footers();
  g_figures.shiftPositions = kPositions;
  g_figures.shiftRan = true;
  state.counters["phones"] = kPositions * g_shiftPhones;
  state.counters["failed"] = static_cast<double>(bench.Failed());
}

BENCHMARK(BM_OnePhoneAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OnePhoneModeled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EightPositionsModeled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Shift)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void Report() {
  const Figures& f = g_figures;
  if (f.atOnceSeconds > 0.0 && f.modeledSeconds > 0.0) {
    const double share = f.atOnceSeconds / f.modeledSeconds;
    std::printf("bench_line: a phone %.3f s with the bench at once, %.1f s with its modeled time: the station's "
                "share %.2f %% (limit < %.0f %%): %s\n",
                f.atOnceSeconds, f.modeledSeconds, share * 100.0, kShareLimit * 100.0,
                share < kShareLimit ? "OK" : "ABOVE LIMIT");
    const double cpu = f.stationCpuSeconds / f.modeledSeconds;
    std::printf("bench_line: the station's CPU time for a phone %.3f s: %.2f %% of the phone's modeled time (limit < "
                "%.0f %%): %s\n",
                f.stationCpuSeconds, cpu * 100.0, kShareLimit * 100.0, cpu < kShareLimit ? "OK" : "ABOVE LIMIT");
  }
  if (f.onePerHour > 0.0 && f.eightPerHour > 0.0) {
    const double scaling = f.eightPerHour / f.onePerHour;
    std::printf("bench_line: 1 position %.0f phones/h, 8 positions %.0f phones/h: %.2fx (limit >= %.1fx): %s\n",
                f.onePerHour, f.eightPerHour, scaling, kScalingLimit, scaling >= kScalingLimit ? "OK" : "BELOW LIMIT");
  }
  if (f.shiftRan) {
    const long growth = f.rssAfterKb - f.rssBeforeKb;
    const long fds = f.fdsAfter - f.fdsBefore;
    std::printf("bench_line: shift of %d phones a position: resident %ld KB -> %ld KB (%+ld KB, limit < %.0f KB): %s; "
                "descriptors %ld -> %ld (%+ld, limit 0): %s\n",
                g_shiftPhones, f.rssBeforeKb, f.rssAfterKb, growth, kMemoryLimitKb,
                growth < kMemoryLimitKb ? "OK" : "ABOVE LIMIT", f.fdsBefore, f.fdsAfter, fds, fds <= 0 ? "OK" : "LEFT OPEN");
    int complete = 0;
    for (int p = 1; p <= f.shiftPositions; ++p) {
      std::set<int> expected;
      for (int k = 1; k <= g_shiftPhones; ++k) expected.insert(k);
      auto found = f.footers.find(p);
      const bool all = found != f.footers.end() && found->second == expected;
      complete += all;
      if (!all) {
        std::printf("bench_line: position %d: %zu of %d footers\n", p, found == f.footers.end() ? 0 : found->second.size(),
                    g_shiftPhones);
      }
    }
    std::printf("bench_line: every phone's footer in its file: %d of %d positions: %s\n", complete, f.shiftPositions,
                complete == f.shiftPositions ? "OK" : "MISSING");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --phones=N: the shift's phones a position (1 to 1000).
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--phones=", 9) == 0) {
      const int phones = std::atoi(argv[i] + 9);
      if (phones < 1 || phones > 1000) {
        std::fprintf(stderr, "bench_line: --phones takes 1 to 1000\n");
        return 2;
      }
      g_shiftPhones = phones;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  SkippingClock clock;
  g_clock = &clock;
  plat::SetClock(&clock);
  station_host::QuietPrompts prompts;
  plat::SetPromptSink(&prompts);
  {
    StationRoot root;
    g_root = &root;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();
    g_root = nullptr;
  }
  plat::SetPromptSink(nullptr);
  plat::SetClock(nullptr);
  g_clock = nullptr;
  return 0;
}
