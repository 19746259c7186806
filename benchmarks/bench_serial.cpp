// A 20-byte command and a 20-byte answer over a pty: through plat::SerialPort
// (Write, then Read with a read time-out) against plain write()/read() with
// poll() on the same descriptor. The far end is the pty master, served on the
// same thread the same way in both cases, so the difference is the layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "benchplat/serial.h"
#include "testkit/pty.h"

#include "pty_exchange.h"
#include "ratio_reporter.h"

namespace {

struct Bench {
  testkit::PtyPair pty;
  plat::SerialPort port;
  bool ready = false;

  Bench() {
    if (!port.Open(pty.SlavePath()).ok()) return;
    plat::LineSettings line;
    line.baudRate = 115200;
    ready = port.SetLine(line).ok() &&
            port.SetTimeouts({.readInterval = 20, .readTotalConstant = 1000, .writeTotalConstant = 1000}).ok();
  }
};

Bench* g_bench = nullptr;

void BM_SerialPortExchange(benchmark::State& state) {
  plat::SerialPort& port = g_bench->port;
  const int master = g_bench->pty.MasterFd();
  char answer[kLength];
  for (auto _ : state) {
    size_t done = 0;
    if (!port.Write(kCommand, kLength, done).ok() || done != kLength || !FarEnd(master) ||
        !port.Read(answer, kLength, done).ok() || done != kLength) {
      state.SkipWithError("exchange through SerialPort failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SerialPortExchange);

void BM_PlainExchange(benchmark::State& state) {
  const int fd = g_bench->port.NativeHandle();
  const int master = g_bench->pty.MasterFd();
  char answer[kLength];
  for (auto _ : state) {
    if (!WriteAll(fd, kCommand, kLength) || !FarEnd(master) || !ReadAll(fd, answer, kLength)) {
      state.SkipWithError("plain exchange failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PlainExchange);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.ready) {
    std::fprintf(stderr, "bench_serial: cannot set up the port on %s\n", bench.pty.SlavePath().c_str());
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto figures = reporter.Pair("BM_SerialPortExchange", "BM_PlainExchange");
  if (!figures) return 0;  // filtered out
  const auto [layer, plain] = *figures;
  const double ratio = layer / plain;
  std::printf("\n20-byte command and 20-byte answer over a pty: %.1f us through plat::SerialPort, %.1f us plain\n",
              layer * 1e6, plain * 1e6);
  std::printf("ratio to plain write/read: %.3f (the layer adds %.2f us per exchange)\n", ratio,
              (layer - plain) * 1e6);
  return 0;
}
