// A client's query (a 20-byte command, a 20-byte answer) through COM n, the
// virtual COM port of an instrument, against what it is made of: the owner's
// own SendReceive on the instrument plus one plain round trip over a pty
// whose far end answers from a thread of its own.
//
// The instrument is an echo device (bus_bench.h) behind CBusBroker; the
// port is the driver stand-in tapwire.so, so the query crosses the client's
// pty, the stand-in's serving thread, the port's request thread and the
// owner's object. The limit: at most 2 times the sum. Each figure is the
// median of five repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "benchplat/serial.h"
#include "busbroker.h"
#include "busdevice.h"
#include "bus_bench.h"
#include "ratio_reporter.h"
#include "testkit/pty.h"

namespace {

constexpr double kMaxRatio = 2.0;
constexpr int kCom = 12;

struct Bench {
  BenchTree tree;
  std::unique_ptr<CBusBroker> owner;
  std::unique_ptr<plat::SerialPort> client;

  bool SetUp() {
    if (!tree.MakeRoot("bench-vcom")) return false;
    const bool installed = tree.Install([](plat::RegKey& root) {
      root.Create("BusDevice").Create("Echo").SetValue(plat::RegValue::String("Type", EchoDevice::kClass));
      plat::RegKey& echo = root.Create("Instrument").Create("ECHO");
      echo.SetValue(plat::RegValue::String("BusDevice", "Echo"));
      echo.SetValue(plat::RegValue::Dword("VirtualCOM", kCom));
    });
    if (!installed) return false;
    owner = std::make_unique<CBusBroker>(nullptr);
    char type[BUS_ID_ROOM];
    if (int r = owner->Initialize("ECHO", type, BUS_ID_ROOM); r != BUS_OK)
      return tree.Fail("Initialize gave " + std::to_string(r));
    client = std::make_unique<plat::SerialPort>();
    if (!client->Open(kCom).ok()) return tree.Fail("the client cannot open COM " + std::to_string(kCom));
    if (!client->SetTimeouts({.readTotalConstant = 2000, .writeTotalConstant = 2000}).ok())
      return tree.Fail("cannot set the client's time-outs");
    return true;
  }
  ~Bench() {
    client.reset();
    owner.reset();
  }
};

Bench* g_bench = nullptr;

bool Query(plat::SerialDevice& port) {
  size_t done = 0;
  char answer[kLength];
  if (!port.Write(kCommand, kLength, done).ok() || done != kLength) return false;
  if (!port.Read(answer, kLength, done).ok() || done != kLength) return false;
  benchmark::DoNotOptimize(answer);
  return true;
}

void BM_ClientThroughCom(benchmark::State& state) {
  for (auto _ : state)
    if (!Query(*g_bench->client)) {
      state.SkipWithError("the query through the virtual COM port failed");
      break;
    }
}
BENCHMARK(BM_ClientThroughCom)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OwnerSendReceive(benchmark::State& state) {
  char answer[kLength + 1];
  for (auto _ : state) {
    int length = sizeof answer;
    if (g_bench->owner->SendReceive(kCommand, int(kLength), answer, &length) != BUS_OK || length != int(kLength)) {
      state.SkipWithError("the owner's SendReceive failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_OwnerSendReceive)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// An instrument on a pty's far end that answers from its own thread.
void BM_PlainPty(benchmark::State& state) {
  testkit::PtyPair pty;
  plat::SerialPort port;
  if (!port.Open(pty.SlavePath()).ok() || !port.SetTimeouts({.readTotalConstant = 2000}).ok()) {
    state.SkipWithError("no pty");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread far([&] {
    char command[kLength];
    while (!stop.load())
      if (ReadAll(pty.MasterFd(), command, kLength, 50)) WriteAll(pty.MasterFd(), kAnswer, kLength);
  });
  for (auto _ : state)
    if (!Query(port)) {
      state.SkipWithError("the plain pty round trip failed");
      break;
    }
  stop.store(true);
  far.join();
}
BENCHMARK(BM_PlainPty)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.SetUp()) {
    std::fprintf(stderr, "bench_virtual_com: %s\n", bench.tree.Failure().c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto com = reporter.seconds.find("BM_ClientThroughCom");
  const auto owner = reporter.seconds.find("BM_OwnerSendReceive");
  const auto pty = reporter.seconds.find("BM_PlainPty");
  if (com == reporter.seconds.end() || owner == reporter.seconds.end() || pty == reporter.seconds.end()) return 0;
  const double peer = owner->second + pty->second;
  const double ratio = com->second / peer;
  std::printf("\nA 20-byte query and its 20-byte answer through COM %d\n", kCom);
  std::printf("through the virtual COM port %.1f us; the owner's SendReceive %.1f us plus a plain pty round trip "
              "%.1f us = %.1f us; ratio %.3f (limit %.2f): %s\n",
              com->second * 1e6, owner->second * 1e6, pty->second * 1e6, peer * 1e6, ratio, kMaxRatio,
              ratio <= kMaxRatio ? "within the limit" : "OVER THE LIMIT");
  return 0;
}
