// simbench: the simulated bench of a station root, served until it is
// stopped (SIGINT or SIGTERM).
//
//   simbench [--root DIR] [--model-time] [--start-repeat MS] [--hold-after N] BENCH_FILE
//
// --model-time: the far ends take a real line's time, as the bench file's
// "[BENCH] MODEL_TIME=1" asks (testkit/bench_time.h). --start-repeat: the
// robot says a start the station did not take again after MS (2000 unless
// given). --hold-after: the robot feeds each position N phones, then holds
// the next until simbench gets SIGUSR1.
//
// It reads the bench file (testkit/sim_bench.h), makes every far end below the
// station root (DIR, else the environment's), prints a line per planted
// fault ("fault P<n> phone <k> <fault>", k 0 for every phone of the position)
// and then "simbench ready positions=<n>" on standard output. With a robot
// port it feeds the phones: a line "robot P<n> phone <k> PASS|FAIL|TIMEOUT"
// for each phone taken away or given up, "robot done" after the last.
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "benchplat/paths.h"
#include "testkit/sim_bench.h"

namespace {

// A number from `low` to `high`, in digits only.
bool Count(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoul(text);
  return value >= low && value <= high;
}

int Usage() {
  std::fprintf(stderr, "usage: simbench [--root DIR] [--model-time] [--start-repeat MS] [--hold-after N] BENCH_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, benchFile;
  bool modelTime = false;
  unsigned long startRepeatMs = 2000, holdAfter = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) root = argv[++i];
    else if (arg == "--model-time") modelTime = true;
    else if (arg == "--start-repeat" && i + 1 < argc && Count(argv[i + 1], 1, 60000, startRepeatMs)) ++i;
    else if (arg == "--hold-after" && i + 1 < argc && Count(argv[i + 1], 1, 1000, holdAfter)) ++i;
    else if (benchFile.empty() && !arg.empty() && arg[0] != '-') benchFile = arg;
    else return Usage();
  }
  if (benchFile.empty()) return Usage();
  if (!root.empty()) plat::SetStationRoot(root);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);  // releases a held robot
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  std::string error;
  auto file = testkit::ReadBenchFile(benchFile, error);
  if (!file) {
    std::fprintf(stderr, "simbench: %s\n", error.c_str());
    return 1;
  }
  if (modelTime) file->modelTime = true;
  try {
    testkit::SimBench bench(*file);
    for (const testkit::BenchPosition& position : file->positions) {
      for (const auto& [phone, fault] : position.faults) {
        std::printf("fault P%d phone %d %s\n", position.number, phone, fault.text.c_str());
      }
    }
    std::printf("simbench ready positions=%zu\n", file->positions.size());
    std::fflush(stdout);
    bench.HoldRobotAfter(static_cast<int>(holdAfter));
    const bool robot = bench.StartRobot([](const testkit::SimBench::RobotVerdict& v) {
      std::printf("robot P%d phone %d %s\n", v.position, v.phone, !v.pass ? "TIMEOUT" : *v.pass ? "PASS" : "FAIL");
      std::fflush(stdout);
    }, 600000, static_cast<uint32_t>(startRepeatMs));
    bool doneTold = !robot;
    const timespec tick{0, 100 * 1000 * 1000};
    for (int signal; (signal = sigtimedwait(&stop, nullptr, &tick)) < 0 || signal == SIGUSR1;) {
      if (signal == SIGUSR1) bench.ReleaseRobot();
      if (!doneTold && bench.RobotDone()) {
        std::printf("robot done\n");
        std::fflush(stdout);
        doneTold = true;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simbench: %s\n", e.what());
    return 1;
  }
  return 0;
}
