// A 20-byte command and a 20-byte answer over a pty at 115200 baud: through
// CBusBroker on a CSerial bus device against plain write()/read() with poll()
// on a pty of its own, in the same run.
//
// Two pairs of figures:
//  - round trip: the instrument (the pty master) answers from a thread of its
//    own, as a real instrument does; the bus server's side is one
//    SendReceive, the plain side a write and a read;
//  - one thread: the far end is served on the measuring thread between the
//    send and the receive (the pattern of bench_serial), so no thread hand-off
//    hides what the layers cost; the bus server's side is Send and Receive.
// The limit: the bus server adds at most 25% and less than 50 us to the plain
// exchange. Each figure is the median of five repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/pty.h"

#include "pty_exchange.h"
#include "ratio_reporter.h"

namespace {

constexpr int kCom = 3;
constexpr double kMaxRatio = 1.25;
constexpr double kMaxAddedUs = 50.0;

// An instrument that answers from its own thread while `serving` is set.
class Instrument {
 public:
  explicit Instrument(int master) : master_(master), thread_([this] { Loop(); }) {}
  ~Instrument() {
    stop_.store(true);
    thread_.join();
  }
  void Serve(bool on) { serving_.store(on); }

 private:
  void Loop() {
    while (!stop_.load()) {
      if (!serving_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      char command[kLength];
      // A short poll so that stopping is seen; a command in progress is whole.
      if (ReadAll(master_, command, kLength, 50)) WriteAll(master_, kAnswer, kLength);
    }
  }
  const int master_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::thread thread_;
};

struct Bench {
  std::filesystem::path root;
  testkit::PtyPair* busPty = nullptr;  // behind CBusBroker, as COM 3
  testkit::PtyPair* plainPty = nullptr;
  int plainFd = -1;
  CBusBroker* broker = nullptr;
  std::string failure;

  bool SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-bus-serial-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail("no temporary folder");
    root = pattern;
    plat::SetStationRoot(root);
    busPty = new testkit::PtyPair;
    plainPty = new testkit::PtyPair;
    busPty->LinkAsCom(kCom);
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus written = hklm.Edit([](plat::RegKey& hive) {
      plat::RegKey& tree = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      plat::RegKey& port = tree.Create("BusDevice").Create("COM3");
      port.SetValue(plat::RegValue::String("Type", "CSerial"));
      port.SetValue(plat::RegValue::Dword("BoardId", kCom));
      tree.Create("Instrument").Create("DMM").SetValue(plat::RegValue::String("BusDevice", "COM3"));
      return true;
    });
    if (written != plat::RegStatus::Ok) return Fail("cannot write the registry tree");
    if (!BusReattachForTests()) return Fail("the bus server did not read the tree again");
    broker = new CBusBroker(nullptr);
    char type[BUS_ID_ROOM], busType[BUS_ID_ROOM];
    if (int r = broker->Initialize("DMM", type, busType); r != BUS_OK)
      return Fail("Initialize gave " + std::to_string(r));
    if (broker->Setting(SETTING_BAUDRATE, 115200) != BUS_OK) return Fail("cannot set 115200 baud");

    plainFd = open(plainPty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (plainFd < 0) return Fail("cannot open the plain pty");
    return true;
  }
  bool Fail(std::string what) {
    failure = std::move(what);
    return false;
  }
  ~Bench() {
    delete broker;
    if (plainFd >= 0) close(plainFd);
    delete busPty;
    delete plainPty;
    if (!root.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  }
};

Bench* g_bench = nullptr;

void BM_BusRoundTrip(benchmark::State& state) {
  Instrument instrument(g_bench->busPty->MasterFd());
  instrument.Serve(true);
  char answer[kLength + 1];
  for (auto _ : state) {
    int length = sizeof answer;
    if (g_bench->broker->SendReceive(kCommand, int(kLength), answer, &length) != BUS_OK || length != int(kLength)) {
      state.SkipWithError("SendReceive through CBusBroker failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  instrument.Serve(false);
}
BENCHMARK(BM_BusRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainRoundTrip(benchmark::State& state) {
  Instrument instrument(g_bench->plainPty->MasterFd());
  instrument.Serve(true);
  const int fd = g_bench->plainFd;
  char answer[kLength];
  for (auto _ : state) {
    if (!WriteAll(fd, kCommand, kLength) || !ReadAll(fd, answer, kLength)) {
      state.SkipWithError("plain exchange failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  instrument.Serve(false);
}
BENCHMARK(BM_PlainRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BusOneThread(benchmark::State& state) {
  CBusBroker& broker = *g_bench->broker;
  const int master = g_bench->busPty->MasterFd();
  char answer[kLength + 1];
  for (auto _ : state) {
    int length = sizeof answer;
    if (broker.Send(kCommand, int(kLength)) != BUS_OK || !FarEnd(master) || broker.Receive(answer, &length) != BUS_OK ||
        length != int(kLength)) {
      state.SkipWithError("Send and Receive through CBusBroker failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BusOneThread)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainOneThread(benchmark::State& state) {
  const int fd = g_bench->plainFd;
  const int master = g_bench->plainPty->MasterFd();
  char answer[kLength];
  for (auto _ : state) {
    if (!WriteAll(fd, kCommand, kLength) || !FarEnd(master) || !ReadAll(fd, answer, kLength)) {
      state.SkipWithError("plain exchange failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PlainOneThread)->Repetitions(5)->ReportAggregatesOnly(true);

void PrintPair(const RatioReporter& reporter, const char* what, const char* bus, const char* plain) {
  const auto figures = reporter.Pair(bus, plain);
  if (!figures) return;  // filtered out
  const auto [b, p] = *figures;
  const double ratio = b / p;
  const double addedUs = (b - p) * 1e6;
  const bool within = ratio <= kMaxRatio && addedUs < kMaxAddedUs;
  std::printf("%s: %.1f us through CBusBroker, %.1f us plain; ratio %.3f (limit %.2f), the bus server adds %.2f us "
              "(limit %.0f): %s\n",
              what, b * 1e6, p * 1e6, ratio, kMaxRatio, addedUs, kMaxAddedUs,
              within ? "within the limit" : "OVER THE LIMIT");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.SetUp()) {
    std::fprintf(stderr, "bench_bus_serial: %s\n", bench.failure.c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n20-byte command and 20-byte answer over a pty at 115200 baud\n");
  PrintPair(reporter, "round trip, instrument on its own thread", "BM_BusRoundTrip", "BM_PlainRoundTrip");
  PrintPair(reporter, "one thread, far end served between send and receive", "BM_BusOneThread", "BM_PlainOneThread");
  return 0;
}
