// simbench: the simulated bench of a station root, served until it is
// stopped (SIGINT or SIGTERM).
//
//   simbench [--root DIR] BENCH_FILE
//
// It reads the bench file (testkit/sim_bench.h), makes every far end below the
// station root (DIR, else the environment's), prints a line per planted
// fault ("fault P<n> phone <k> <fault>", k 0 for every phone of the position)
// and then "simbench ready positions=<n>" on standard output; a tester that
// goes silent is such a fault of every phone ("tester_silent_from:<t>"). With a robot
// port it feeds the phones: a line "robot P<n> phone <k> PASS|FAIL|TIMEOUT"
// for each phone taken away or given up, "robot done" after the last. A
// button that the bench's operator presses (a "stop:" fault) is a line
// "operator P<n> <button>" ("operator P3 STOP").
//
// Exit status: 0 when stopped; 1 when the bench file is unreadable or a far
// end cannot be made (the reason on standard error); 2 on a wrong command line.
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "benchplat/paths.h"
#include "testkit/sim_bench.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: simbench [--root DIR] BENCH_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, benchFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) root = argv[++i];
    else if (benchFile.empty() && !arg.empty() && arg[0] != '-') benchFile = arg;
    else return Usage();
  }
  if (benchFile.empty()) return Usage();
  if (!root.empty()) plat::SetStationRoot(root);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  std::string error;
  const auto file = testkit::ReadBenchFile(benchFile, error);
  if (!file) {
    std::fprintf(stderr, "simbench: %s\n", error.c_str());
    return 1;
  }
  try {
    testkit::SimBench bench(*file);
    bench.SetOperator([](int position, const std::string& button) {
      std::printf("operator P%d %s\n", position, button.c_str());
      std::fflush(stdout);
    });
    for (const testkit::BenchPosition& position : file->positions) {
      for (const auto& [phone, fault] : position.faults) {
        std::printf("fault P%d phone %d %s\n", position.number, phone, fault.text.c_str());
      }
      if (!position.testerSilentFrom.empty()) {
        std::printf("fault P%d phone 0 tester_silent_from:%s\n", position.number, position.testerSilentFrom.c_str());
      }
    }
    std::printf("simbench ready positions=%zu\n", file->positions.size());
    std::fflush(stdout);
    const bool robot = bench.StartRobot([](const testkit::SimBench::RobotVerdict& v) {
      std::printf("robot P%d phone %d %s\n", v.position, v.phone, !v.pass ? "TIMEOUT" : *v.pass ? "PASS" : "FAIL");
      std::fflush(stdout);
    });
    bool doneTold = !robot;
    const timespec tick{0, 100 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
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
