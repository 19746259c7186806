// What the common module adds to an ITP command: utmSendReceiveItpCommand
// (frame, checks, the channel's clearing, the command, logs) against
// uddutSendReceiveItpCommand of the phone service library on the same
// simulated phone behind the Vanto adapter stand-in. Ratio limit 1.1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchplat/dynlib.h"
#include "handsetbasics.h"
#include "ratio_reporter.h"
#include "sharedsteps.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

namespace {

constexpr double kLimit = 1.1;

struct Bench {
  Bench() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus.AddInstrument("VANTO1", "Vanto");
    bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
    ok = bus.Install();
    phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
    module = plat::LoadLibrary("sharedsteps.dll");
    library = plat::LoadLibrary("handsetbasics.dll");
    ok = ok && module && library;
    if (!ok) return;
    setup = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, "utmSetup"));
    itp = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, "utmSendReceiveItpCommand"));
    initialize = reinterpret_cast<decltype(&uddutInitialize)>(plat::GetProcAddress(library, "uddutInitialize"));
    sendReceive = reinterpret_cast<decltype(&uddutSendReceiveItpCommand)>(
        plat::GetProcAddress(library, "uddutSendReceiveItpCommand"));
    close = reinterpret_cast<decltype(&uddutClose)>(plat::GetProcAddress(library, "uddutClose"));
    sharedsteps::SetupIndata in{};
    in.DutNo = 1;
    in.NumberOfDuts = 8;
    in.NumberOfSerialChannels = 1;
    const char* dummy = "Dummy";
    in.ControllerName = in.SwitchName = in.PowerSupplyVbatName = in.PowerSupplyDCIOName = dummy;
    in.ControllerFileName = in.SwitchFileName = in.PowerSupplyVbatFileName = in.PowerSupplyDCIOFileName = dummy;
    in.DutCommonName = "Zirovodur";
    in.DutCommonFileName = "handsetbasics.dll";
    UtmNoData out{};
    SystemParams params{};
    ok = setup(&in, &out, &params) == 0 && initialize(&handle, nullptr, "Zirovodur1-1", "Tarquel", 0) == 0;
  }
  ~Bench() {
    if (handle) close(handle);
  }
  testkit::FakeBus bus;
  testkit::SimPhone phone;
  testkit::SimPhoneService service{phone};
  plat::LibraryHandle module = nullptr, library = nullptr;
  UtmFunction setup = nullptr, itp = nullptr;
  decltype(&uddutInitialize) initialize = nullptr;
  decltype(&uddutSendReceiveItpCommand) sendReceive = nullptr;
  decltype(&uddutClose) close = nullptr;
  CudDutInterface* handle = nullptr;
  bool ok = false;
};

Bench* g_bench = nullptr;

void BM_LibraryItpCommand(benchmark::State& state) {
  char answer[1024];
  for (auto _ : state)
    if (g_bench->sendReceive(g_bench->handle, "VERS", answer, sizeof answer) != 0) state.SkipWithError("refused");
}
BENCHMARK(BM_LibraryItpCommand)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_ModuleItpCommand(benchmark::State& state) {
  sharedsteps::ItpCommandIndata in{1, 1, "VERS"};
  sharedsteps::AnswerOutdata out{};
  SystemParams params{};
  for (auto _ : state)
    if (g_bench->itp(&in, &out, &params) != 0) state.SkipWithError("refused");
}
BENCHMARK(BM_ModuleItpCommand)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.ok) {
    std::fprintf(stderr, "bench_sharedsteps: the bench did not come up\n");
    return 1;
  }
  g_bench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto pair = reporter.Pair("BM_ModuleItpCommand", "BM_LibraryItpCommand");
  if (!pair) return 0;  // filtered out
  const double ratio = pair->first / pair->second;
  std::printf("\nmedians: utmSendReceiveItpCommand %.1f us, uddutSendReceiveItpCommand %.1f us\n", pair->first * 1e6,
              pair->second * 1e6);
  std::printf("ratio to the library: %.3f (limit %.1f): %s\n", ratio, kLimit, ratio <= kLimit ? "within" : "OVER");
  return ratio <= kLimit ? 0 : 1;
}
