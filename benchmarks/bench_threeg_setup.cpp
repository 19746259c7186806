// The set-up and clean-up of both WCDMA modules on one position of the
// simulated bench (the real 3GPP tester driver on the simulated E5515 behind
// the GPIB stand-in, the real WCDMA phone library on the simulated phone
// behind the Vanto stand-in):
// - the round trips the simulated tester and phone see for one cycle (each
//   module's phone and tester set-up, then their clean-ups) against those of
//   the same operations called once each straight on the driver and the phone
//   library: the ratio, against 1.0;
// - the calling thread's CPU time over a cycle (the module stack's own work)
//   against the rest of the wall time (the bench's instruments): the ratio,
//   against 0.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "benchplat/dynlib.h"
#include "cellprobe3.h"
#include "handsetthreeg.h"
#include "module_bench.h"
#include "ratio_reporter.h"
#include "wcdma_bench.h"
#include "threegtrim.h"
#include "threegverify.h"

namespace {

using namespace modulebench;

constexpr double kRoundTripLimit = 1.0;
constexpr double kCpuLimit = 0.5;

struct Bench : WcdmaBench<> {
  plat::LibraryHandle trim = nullptr, verify = nullptr;

  Bench() : WcdmaBench("bench_threeg_setup") {
    if (!error.empty()) return;
    trim = plat::LoadLibrary("threegtrim.dll");
    verify = plat::LoadLibrary("threegverify.dll");
    if (!trim || !verify) error = "the WCDMA modules do not load";
  }
  ~Bench() {
    if (trim) plat::FreeLibrary(trim);
    if (verify) plat::FreeLibrary(verify);
  }
  int Call(plat::LibraryHandle module, const char* name, void* in, void* out) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name));
    return fn ? fn(in, out, &params) : -1;
  }
  // Both modules' phone and tester set-ups, then their clean-ups.
  int Cycle() {
    UtmNoData none{};
    threegtrim::SetupIndata trimPhone{kPhoneId, "handsetthreeg.dll", 0};
    threegtrim::Setup3gppMobileTesterIndata trimTester{kTesterId, "cellprobe3.dll", "NO", 0};
    threegtrim::TesterTypeOutdata trimType{};
    threegverify::SetupIndata verifyPhone{0, 0, kPhoneId, nullptr, "handsetthreeg.dll", 0, "NO"};
    threegverify::Setup3gppMobileTesterIndata verifyTester{kTesterId, "cellprobe3.dll", "YES", 0};
    threegverify::TesterTypeOutdata verifyType{};
    threegtrim::Cleanup3gppMobileTesterIndata release{"NO"};
    threegverify::Cleanup3gppMobileTesterIndata verifyRelease{"NO"};
    return Call(trim, "utmSetup", &trimPhone, &none) | Call(trim, "utmSetup3gppMobileTester", &trimTester, &trimType) |
           Call(verify, "utmSetup", &verifyPhone, &none) |
           Call(verify, "utmSetup3gppMobileTester", &verifyTester, &verifyType) |
           Call(verify, "utmCleanup3gppMobileTester", &verifyRelease, &none) | Call(verify, "utmCleanup", &none, &none) |
           Call(trim, "utmCleanup3gppMobileTester", &release, &none) | Call(trim, "utmCleanUp", &none, &none);
  }
};

// The same operations called once each, straight on the driver and the phone
// library: per module a phone handle and a tester handle with its callback,
// reference and state tracking (the tuning module also sets parameter 4).
struct BareCalls {
  plat::LibraryHandle driver = plat::LoadLibrary("cellprobe3.dll");
  plat::LibraryHandle library = plat::LoadLibrary("handsetthreeg.dll");
  template <typename F>
  F* Find(plat::LibraryHandle from, const char* name) {
    return reinterpret_cast<F*>(plat::GetProcAddress(from, name));
  }
  ~BareCalls() {
    if (driver) plat::FreeLibrary(driver);
    if (library) plat::FreeLibrary(library);
  }
  int Cycle() {
    if (!driver || !library) return -1;
    auto init = Find<decltype(ThreegppMobileTester_Initialize)>(driver, "ThreegppMobileTester_Initialize");
    auto callback =
        Find<decltype(ThreegppMobileTester_RegisterErrorMessageCallback)>(driver, "ThreegppMobileTester_RegisterErrorMessageCallback");
    auto reference = Find<decltype(ThreegppMobileTester_SetFrequencyReference)>(driver, "ThreegppMobileTester_SetFrequencyReference");
    auto tracking = Find<decltype(ThreegppMobileTester_SetStateTracking)>(driver, "ThreegppMobileTester_SetStateTracking");
    auto parameter = Find<decltype(ThreegppMobileTester_SetParameterInteger)>(driver, "ThreegppMobileTester_SetParameterInteger");
    auto exit = Find<decltype(ThreegppMobileTester_Exit)>(driver, "ThreegppMobileTester_Exit");
    auto open = Find<decltype(uddutInitialize)>(library, "uddutInitialize");
    auto close = Find<decltype(uddutClose)>(library, "uddutClose");
    if (!init || !callback || !reference || !tracking || !parameter || !exit || !open || !close) return -1;
    int result = 0;
    CudDutInterface* phones[2] = {};
    CIfc3gppMobileTester* testers[2] = {};
    for (int module = 0; module < 2; ++module) {
      char type[256] = {};
      result |= open(&phones[module], &Quiet, kPhoneId, "Tarquel", 256);
      result |= init(&testers[module], &Quiet, kTesterId, type);
      if (!testers[module]) return -1;
      result |= callback(testers[module], &Quiet) | reference(testers[module], 32, 0.0) | tracking(testers[module], 1);
      if (module == 0) result |= parameter(testers[module], 4, 0);
    }
    for (int module = 1; module >= 0; --module) {
      result |= exit(testers[module]);
      close(phones[module]);
    }
    return result;
  }
};

Bench* g_bench = nullptr;
BareCalls* g_bare = nullptr;

void BM_ModuleSetupAndCleanup(benchmark::State& state) {
  for (auto _ : state) {
    if (g_bench->Cycle() != 0) {
      state.SkipWithError("a set-up or clean-up failed");
      break;
    }
  }
}
BENCHMARK(BM_ModuleSetupAndCleanup)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_BareDriverAndLibraryCalls(benchmark::State& state) {
  for (auto _ : state) {
    if (g_bare->Cycle() != 0) {
      state.SkipWithError("a bare call failed");
      break;
    }
  }
}
BENCHMARK(BM_BareDriverAndLibraryCalls)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  BareCalls bare;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_threeg_setup: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  g_bare = &bare;
  // The first cycle of each opens the instrument for the first time: both are
  // counted after one cycle.
  if (bench.Cycle() != 0 || bare.Cycle() != 0) {
    std::fprintf(stderr, "bench_threeg_setup: a cycle failed: %s\n", bench.params.ErrorText);
    return 1;
  }
  size_t before = bench.RoundTrips();
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  bench.Cycle();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double moduleTrips = static_cast<double>(bench.RoundTrips() - before);
  before = bench.RoundTrips();
  bare.Cycle();
  const double bareTrips = static_cast<double>(bench.RoundTrips() - before);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tripRatio = bareTrips > 0 ? moduleTrips / bareTrips : 0.0;
  std::printf("round trips of a set-up and clean-up cycle: modules %.0f, bare calls %.0f; ratio %.3f (limit %.1f): %s\n",
              moduleTrips, bareTrips, tripRatio, kRoundTripLimit, Verdict(tripRatio <= kRoundTripLimit));
  const double instruments = wall - cpu;
  const double cpuRatio = instruments > 0 ? cpu / instruments : 0.0;
  std::printf("module stack CPU %.2f ms against the bench's %.2f ms; ratio %.3f (limit %.1f): %s\n", cpu * 1e3,
              instruments * 1e3, cpuRatio, kCpuLimit, Verdict(cpuRatio <= kCpuLimit));
  if (auto pair = reporter.Pair("BM_ModuleSetupAndCleanup", "BM_BareDriverAndLibraryCalls"))
    std::printf("time per cycle: modules %.2f ms, bare calls %.2f ms\n", pair->first * 1e3, pair->second * 1e3);
  return 0;
}
