// simbench: the simulated bench of a station root, served until it is
// stopped (SIGINT or SIGTERM).
//
//   simbench [--root DIR] [--model-time] [--start-repeat MS] [--hold-after N] [--only FILE] BENCH_FILE
//
// --model-time: the far ends take a real line's time, as the bench file's
// "[BENCH] MODEL_TIME=1" asks (testkit/bench_time.h). --start-repeat: the
// robot says a start the station did not take again after MS (2000 unless
// given). --hold-after: the robot feeds each position N phones, then holds
// the next until simbench gets SIGUSR1. --only: the bench tests only the
// phones that FILE names, one a line by the bench's name "P<n>-<k>" (phone k
// of position n), each as the bench makes it (its hardware, fault and the
// flash it left under the station root); a position with none named is fed
// nothing. The robot's lines keep each phone's own k.
//
// It reads the bench file (testkit/sim_bench.h), makes every far end below the
// station root (DIR, else the environment's), prints a line per planted
// fault ("fault P<n> phone <k> <fault>", k 0 for every phone of the position)
// and then "simbench ready positions=<n>" on standard output; a tester that
// goes silent is such a fault of every phone ("tester_silent_from:<t>"). With a robot
// port it feeds the phones: a line "robot P<n> phone <k> PASS|FAIL|TIMEOUT"
// for each phone taken away or given up, "robot done" after the last. With
// LINE keys it plays the conveyor between two stations: a line "line P<n>
// phone <k> PASS|FAIL|TIMEOUT" for each station's verdict (k the phone's
// number at the line's first position), "line done" after the last. A
// separating box that the station switches to another position of its pair
// says so: "separating box <k> to P<n>".
// A button that the bench's operator presses (a "stop:" fault) is a line
// "operator P<n> <button>" ("operator P3 STOP").
//
// Exit status: 0 when stopped; 1 when the bench file is unreadable or a far
// end cannot be made (the reason on standard error); 2 on a wrong command line.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "benchplat/paths.h"
#include "testkit/sim_bench.h"
#include "testkit/sim_tester_wcdma.h"

namespace {

// A number from `low` to `high`, in digits only.
bool Count(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoul(text);
  return value >= low && value <= high;
}

int Usage() {
  std::fprintf(stderr,
               "usage: simbench [--root DIR] [--model-time] [--start-repeat MS] [--hold-after N] [--only FILE] "
               "BENCH_FILE\n");
  return 2;
}

// The phones of an --only file by position; nullopt with the reason in
// `error` for a line that names no phone.
std::optional<std::map<int, std::set<int>>> OnlyPhones(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::map<int, std::set<int>> phones;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t dash = line.find('-');
    unsigned long position = 0, phone = 0;
    if (line[0] != 'P' || dash == std::string::npos || !Count(line.substr(1, dash - 1), 1, 8, position) ||
        !Count(line.substr(dash + 1), 1, 1000, phone)) {
      error = path + " line " + std::to_string(number) + " names no phone (P<n>-<k>): " + line.substr(0, 40);
      return std::nullopt;
    }
    phones[static_cast<int>(position)].insert(static_cast<int>(phone));
  }
  return phones;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, benchFile, onlyFile;
  bool modelTime = false;
  unsigned long startRepeatMs = 2000, holdAfter = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) root = argv[++i];
    else if (arg == "--model-time") modelTime = true;
    else if (arg == "--start-repeat" && i + 1 < argc && Count(argv[i + 1], 1, 60000, startRepeatMs)) ++i;
    else if (arg == "--hold-after" && i + 1 < argc && Count(argv[i + 1], 1, 1000, holdAfter)) ++i;
    else if (arg == "--only" && i + 1 < argc && argv[i + 1][0] != '\0') onlyFile = argv[++i];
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
  std::optional<std::map<int, std::set<int>>> only;
  if (!onlyFile.empty() && !(only = OnlyPhones(onlyFile, error))) {
    std::fprintf(stderr, "simbench: %s\n", error.c_str());
    return 1;
  }
  try {
    testkit::SimBench bench(*file);
    bench.SetOperator([](int position, const std::string& button) {
      std::printf("operator P%d %s\n", position, button.c_str());
      std::fflush(stdout);
    });
    if (only) {
      for (const auto& [position, phones] : *only) {
        if (!bench.Has(position) || !bench.SetPhones(position, phones)) {
          std::fprintf(stderr, "simbench: %s names a phone of P%d that the bench does not have\n", onlyFile.c_str(),
                       position);
          return 1;
        }
      }
      for (const testkit::BenchPosition& position : file->positions) {
        if (only->count(position.number) == 0) bench.SetPhones(position.number, {});
      }
    }
    for (const testkit::BenchPosition& position : file->positions) {
      for (const auto& [phone, fault] : position.faults) {
        std::printf("fault P%d phone %d %s\n", position.number, phone, fault.text.c_str());
      }
      // A tester firmware of its own fails the firmware check of every phone;
      // only the E5515 and the E6601A take it and fall silent.
      const bool measuring = position.testerModel == "E5515" || position.testerModel == "E6601A";
      if (!position.testerFirmware.empty() && measuring)
        std::printf("fault P%d phone 0 tester-firmware:%s\n", position.number, position.testerFirmware.c_str());
      if (!position.testerSilentFrom.empty() && measuring) {
        std::printf("fault P%d phone 0 tester_silent_from:%s\n", position.number, position.testerSilentFrom.c_str());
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
    const bool line = bench.StartLine([](const testkit::SimBench::RobotVerdict& v) {
      std::printf("line P%d phone %d %s\n", v.position, v.phone, !v.pass ? "TIMEOUT" : *v.pass ? "PASS" : "FAIL");
      std::fflush(stdout);
    });
    bool lineTold = !line;
    int paths[5] = {};  // what each pair's separating box was last switched to
    const timespec tick{0, 100 * 1000 * 1000};
    // Each 3GPP tester's loss table, told once whenever it changes.
    std::map<int, std::string> lossTables;
    auto tellLossTables = [&] {
      for (const testkit::BenchPosition& position : file->positions) {
        const testkit::SimTesterWcdma* tester = bench.TesterWcdma(position.number);
        if (tester == nullptr) continue;
        const std::string table = tester->CorrectionTable();
        auto [told, fresh] = lossTables.try_emplace(position.number, "");
        if (!fresh && told->second == table) continue;
        if (fresh && table.empty()) continue;
        told->second = table;
        std::printf("tester P%d loss table %s\n", position.number, table.empty() ? "none" : table.c_str());
        std::fflush(stdout);
      }
    };
    for (int signal; (signal = sigtimedwait(&stop, nullptr, &tick)) < 0 || signal == SIGUSR1;) {
      if (signal == SIGUSR1) bench.ReleaseRobot();
      tellLossTables();
      for (int pair = 1; pair <= 4; ++pair) {
        const testkit::SimSeparatingBox* box = bench.SeparatingBox(pair);
        const int path = box ? box->Path() : 0;
        if (path == paths[pair]) continue;
        paths[pair] = path;
        std::printf("separating box %d to P%d\n", pair, 2 * pair - 2 + path);
        std::fflush(stdout);
      }
      if (!doneTold && bench.RobotDone()) {
        std::printf("robot done\n");
        std::fflush(stdout);
        doneTold = true;
      }
      if (!lineTold && bench.LineDone()) {
        std::printf("line done\n");
        std::fflush(stdout);
        lineTold = true;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simbench: %s\n", e.what());
    return 1;
  }
  return 0;
}
