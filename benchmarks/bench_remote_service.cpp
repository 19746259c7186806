// One SendReceive (a 20-byte command, a 20-byte answer) through the remote
// bus device CBusBrokerService to testkit's BusService, over the local pipe
// and over loopback TCP, against the same request and reply bytes on a bare
// socket of that kind whose far end answers from a thread of its own.
//
// The service serves an instrument on an echo device (bus_bench.h), so
// what the figure holds beyond the bare exchange is the bus server on both
// ends: the client's CBusBroker and device, the service's framing and its
// CBusBroker. The limit: at most 1.5 times the bare exchange of the same
// transport. Each figure is the median of five repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "benchplat/paths.h"
#include "benchplat/pipe.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busbroker_pipe.h"
#include "busdevice.h"
#include "bus_bench.h"
#include "ratio_reporter.h"
#include "testkit/bus_service.h"

namespace {

constexpr double kMaxRatio = 1.5;

// The bytes of one SendReceive on the pipe.
std::string RequestBytes() {
  return buspipe::Request(buspipe::kSendReceive).Block(kCommand, kLength).Int(int32_t(kLength)).Bytes();
}
std::string ReplyBytes() { return buspipe::Reply(BUS_OK, std::string(kAnswer, kLength)); }

// A bare far end: reads each request and writes the reply, on its own thread.
class BareEnd {
 public:
  explicit BareEnd(bool tcp) {
    ok_ = tcp ? listener_.ListenTcp("127.0.0.1", 0).ok() : listener_.ListenLocal("bare").ok();
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  // The client shuts its pipe first, which ends the far end's loop.
  ~BareEnd() {
    listener_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  uint16_t Port() const { return listener_.Port(); }

 private:
  void Serve() {
    plat::PipeStream peer;
    if (!listener_.Accept(peer).ok()) return;
    const std::string request = RequestBytes(), reply = ReplyBytes();
    std::string buffer(request.size(), '\0');
    while (peer.ReadAll(buffer.data(), buffer.size()).ok() && peer.WriteAll(reply.data(), reply.size()).ok()) {
    }
  }
  plat::PipeListener listener_;
  std::thread thread_;
  bool ok_ = false;
};

struct Bench {
  BenchTree tree;
  std::unique_ptr<testkit::BusService> service;
  std::unique_ptr<CBusBroker> local, tcp;

  bool SetUp() {
    if (!tree.MakeRoot("bench-remote")) return false;
    try {
      service = std::make_unique<testkit::BusService>(testkit::BusService::Options{.tcp = true, .record = false});
    } catch (const std::exception& e) {
      return tree.Fail(e.what());
    }
    const uint16_t port = service->TcpPort();
    const bool installed = tree.Install([&](plat::RegKey& root) {
      plat::RegKey& devices = root.Create("BusDevice");
      devices.Create("Echo").SetValue(plat::RegValue::String("Type", EchoDevice::kClass));
      plat::RegKey& viaPipe = devices.Create("Remote");
      viaPipe.SetValue(plat::RegValue::String("Type", "CBusBrokerService"));
      viaPipe.SetValue(plat::RegValue::String("Host", "."));
      plat::RegKey& viaTcp = devices.Create("RemoteTcp");
      viaTcp.SetValue(plat::RegValue::String("Type", "CBusBrokerService"));
      viaTcp.SetValue(plat::RegValue::String("Host", "127.0.0.1"));
      viaTcp.SetValue(plat::RegValue::Dword("Port", port));
      plat::RegKey& instruments = root.Create("Instrument");
      for (const char* id : {"ECHO1", "ECHO2"})
        instruments.Create(id).SetValue(plat::RegValue::String("BusDevice", "Echo"));
      instruments.Create("REMOTE").SetValue(plat::RegValue::String("BusDevice", "Remote"));
      instruments.Create("REMOTETCP").SetValue(plat::RegValue::String("BusDevice", "RemoteTcp"));
    });
    if (!installed) return false;
    service->MapId("REMOTE", "ECHO1");
    service->MapId("REMOTETCP", "ECHO2");
    local = std::make_unique<CBusBroker>(nullptr);
    tcp = std::make_unique<CBusBroker>(nullptr);
    char type[BUS_ID_ROOM];
    if (int r = local->Initialize("REMOTE", type, BUS_ID_ROOM); r != BUS_OK)
      return tree.Fail("Initialize over the local pipe gave " + std::to_string(r));
    if (int r = tcp->Initialize("REMOTETCP", type, BUS_ID_ROOM); r != BUS_OK)
      return tree.Fail("Initialize over TCP gave " + std::to_string(r));
    return true;
  }
  ~Bench() {
    local.reset();
    tcp.reset();
    service.reset();
  }
};

Bench* g_bench = nullptr;

void Device(benchmark::State& state, CBusBroker& broker) {
  char answer[kLength + 1];
  for (auto _ : state) {
    int length = sizeof answer;
    if (broker.SendReceive(kCommand, int(kLength), answer, &length) != BUS_OK || length != int(kLength)) {
      state.SkipWithError("SendReceive through the remote device failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void Bare(benchmark::State& state, bool tcp) {
  BareEnd end(tcp);
  plat::PipeStream pipe;
  if (!end.ok() || !plat::PipeStream::Connect(tcp ? "127.0.0.1" : ".", "bare", end.Port(), 2000, pipe).ok()) {
    state.SkipWithError("no bare socket");
    return;
  }
  const std::string request = RequestBytes();
  char word[4], payload[kLength];
  for (auto _ : state) {
    // As the device reads a reply: its length, its result, its payload.
    if (!pipe.WriteAll(request.data(), request.size()).ok() || !pipe.ReadAll(word, 4).ok() ||
        !pipe.ReadAll(word, 4).ok() || !pipe.ReadAll(payload, kLength).ok()) {
      state.SkipWithError("bare exchange failed");
      break;
    }
    benchmark::DoNotOptimize(payload);
  }
  pipe.Shutdown();
}

void BM_DeviceLocal(benchmark::State& state) { Device(state, *g_bench->local); }
void BM_BareLocal(benchmark::State& state) { Bare(state, false); }
void BM_DeviceTcp(benchmark::State& state) { Device(state, *g_bench->tcp); }
void BM_BareTcp(benchmark::State& state) { Bare(state, true); }
BENCHMARK(BM_DeviceLocal)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLocal)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeviceTcp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareTcp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void PrintPair(const RatioReporter& reporter, const char* what, const char* device, const char* bare) {
  const auto figures = reporter.Pair(device, bare);
  if (!figures) return;  // filtered out
  const auto [d, b] = *figures;
  const double ratio = d / b;
  std::printf("%s: %.1f us through the remote device, %.1f us on a bare socket; ratio %.3f (limit %.2f): %s\n", what,
              d * 1e6, b * 1e6, ratio, kMaxRatio, ratio <= kMaxRatio ? "within the limit" : "OVER THE LIMIT");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.SetUp()) {
    std::fprintf(stderr, "bench_remote_service: %s\n", bench.tree.Failure().c_str());
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nSendReceive of a 20-byte command and a 20-byte answer to the remote service\n");
  PrintPair(reporter, "local pipe", "BM_DeviceLocal", "BM_BareLocal");
  PrintPair(reporter, "loopback TCP", "BM_DeviceTcp", "BM_BareTcp");
  return 0;
}
