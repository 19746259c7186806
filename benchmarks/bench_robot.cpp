// "ST03" from the simulated robot on a pty to "OK03" back through the robot
// link (its thread reads the message, the window's handler starts position 3
// and hands the answer over, the thread writes it), against the limit of 1 ms,
// and its ratio to a bare round trip of the same bytes over a pty pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "benchplat/paths.h"
#include "pty_exchange.h"
#include "ratio_reporter.h"
#include "station_fakes.h"
#include "stationcore/equipment.h"
#include "stationcore/robot_link.h"
#include "stationcore/test_plan.h"
#include "testkit/pty.h"

namespace {

constexpr double kLimitSeconds = 1e-3;
constexpr int kRobotCom = 5;
const std::string kStart = "ST03\r\n";
const std::string kAnswerText = "OK03\n";

// The workers need an equipment access and checks to be bound; the link
// touches neither.
using benchfakes::NoChecks;
using benchfakes::NoEquipment;
using NoPlaces = benchfakes::NullWindow;

// The main window's side: the handler of a robot event.
class Window : public station::RobotWindow {
 public:
  station::RobotLink* link = nullptr;
  void RobotEvent(int position, int code, const std::string& text) override { link->OnRobotEvent(position, code, text); }
  void ShowRobotStatus(std::string_view) override {}
  void ShowPlaceRow(int, int, std::string_view, station::Rgb) override {}
  void SetStatusColour(int, station::Rgb) override {}
  void SetStartText(std::string_view) override {}
  int ShownPosition() const override { return 0; }
};

struct Bench {
  std::filesystem::path root;
  std::unique_ptr<testkit::PtyPair> robot;
  NoEquipment equipment;
  NoChecks checks;
  NoPlaces places;
  Window window;
  station::StationState state;
  std::vector<std::unique_ptr<station::CTestPlan>> workers;
  std::unique_ptr<station::RobotLink> link;
  std::string error;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-robot-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    plat::SetStationRoot(root);
    robot = std::make_unique<testkit::PtyPair>();
    robot->LinkAsCom(kRobotCom);
    state.equipment = &equipment;
    state.checks = &checks;
    for (int p = 0; p < station::kPositions; ++p) {
      workers.push_back(std::make_unique<station::CTestPlan>(state, p));
      workers.back()->BindToStation(places);
    }
    link = std::make_unique<station::RobotLink>(state, window);
    window.link = link.get();
    state.SetReady(station::kStationReady);
    if (!link->Start({"COM" + std::to_string(kRobotCom), false, false})) error = "the robot port did not open";
  }
  ~Bench() {
    link.reset();
    workers.clear();
    robot.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Bench* g_bench = nullptr;

void BM_RobotStartAnswered(benchmark::State& state) {
  testkit::PtyPair& robot = *g_bench->robot;
  for (auto _ : state) {
    if (!robot.Send(kStart) || robot.Receive(kAnswerText.size(), 1000) != kAnswerText) {
      state.SkipWithError("no OK03 for ST03");
      break;
    }
  }
}
BENCHMARK(BM_RobotStartAnswered)->UseRealTime();

// The same bytes over a bare pty pair: the robot's write, the station's read,
// the answer's write and the robot's read, on one thread.
void BM_BarePtyRoundTrip(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  char in[8], out[8];
  for (auto _ : state) {
    if (!WriteAll(master, kStart.data(), kStart.size()) || !ReadAll(slave, in, kStart.size()) ||
        !WriteAll(slave, kAnswerText.data(), kAnswerText.size()) || !ReadAll(master, out, kAnswerText.size())) {
      state.SkipWithError("bare pty round trip failed");
      break;
    }
  }
  close(slave);
  close(master);
}
BENCHMARK(BM_BarePtyRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_robot: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto figures = reporter.Pair("BM_RobotStartAnswered", "BM_BarePtyRoundTrip");
  if (!figures) return 0;
  const auto [link, bare] = *figures;
  std::printf("\nST03 -> OK03 through the robot link: %.1f us (limit %.0f us): ratio %.3f to the limit\n", link * 1e6,
              kLimitSeconds * 1e6, link / kLimitSeconds);
  std::printf("bare pty round trip of the same bytes: %.1f us; robot link / bare pty: %.2f\n", bare * 1e6, link / bare);
  return 0;
}
