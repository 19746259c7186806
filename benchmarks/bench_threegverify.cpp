// threegverify's station steps on one position of the simulated bench (the
// real 3GPP tester driver on the simulated E5515, the real WCDMA phone
// library on the simulated phone): the I/O power check, the maximum output
// power over three channels and the firmware check of the healthy bench phone.
// - the round trips the simulated tester and phone see for the three steps
//   against those of the same driver and phone library calls made once each
//   straight (the least the steps need): the ratio, against 1.3;
// - the calling thread's CPU time over the steps (the module stack's own
//   work) against the rest of the wall time (the bench's instruments): the
//   ratio, against 0.5;
// - the I/O check with the parallel step on against off, the bench taking a
//   line's time: the ratio of their times, against 0.8. The parallel step
//   overlaps the phone's commands with the tester's; this bench's phone link
//   carries its bytes at no line rate, so only the tester's time is left.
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
#include "testkit/bench_time.h"
#include "threegverify.h"

namespace {

using namespace modulebench;

constexpr double kRoundTripLimit = 1.3;
constexpr double kCpuLimit = 0.5;
constexpr double kParallelLimit = 0.8;
constexpr int kChannels[] = {9612, 9750, 9888};

threegverify::InputOutputPowerCheckIndata IoIn() { return {0, 9750, 10700, 180, 0, 255, 255, 1, -60, 10, "NO", 4}; }

struct Bench : WcdmaBench<> {
  plat::LibraryHandle verify = nullptr;

  Bench() : WcdmaBench("bench_threegverify") {
    if (!error.empty()) return;
    position->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{800.0, 1.5}, {2200.0, 1.5}}; });
    verify = plat::LoadLibrary("threegverify.dll");
    if (!verify) error = "threegverify does not load";
  }
  ~Bench() {
    UtmNoData none{};
    threegverify::Cleanup3gppMobileTesterIndata release{"NO"};
    if (verify) {
      Call("utmCleanup3gppMobileTester", &release, &none);
      Call("utmCleanup", &none, &none);
      plat::FreeLibrary(verify);
    }
  }
  int Call(const char* name, void* in, void* out) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(verify, name));
    return fn ? fn(in, out, &params) : -1;
  }
  // The phone and tester set-up, with or without the parallel step.
  int Setup(bool parallel) {
    UtmNoData none{};
    threegverify::SetupIndata phoneIn{0, 0, kPhoneId, nullptr, "handsetthreeg.dll", static_cast<uint8_t>(parallel), "NO"};
    threegverify::Setup3gppMobileTesterIndata testerIn{kTesterId, "cellprobe3.dll", "NO", 0};
    threegverify::TesterTypeOutdata type{};
    threegverify::SetSystemIndata band{1};
    return Call("utmSetup", &phoneIn, &none) | Call("utmSetup3gppMobileTester", &testerIn, &type) |
           Call("utmSetSystem", &band, &none);
  }
  int IoCheck() {
    auto in = IoIn();
    threegverify::InputOutputPowerCheckOutdata out{};
    return Call("utmInputOutputPowerCheck", &in, &out);
  }
  // The three station steps.
  int Steps() {
    UtmNoData none{};
    auto max = std::make_unique<threegverify::MaximumOutputPowerIndata>();
    for (int i = 0; i < 3; ++i) max->Channels[i] = kChannels[i];
    max->NumberOfChannels = 3;
    max->TxPowerPosition = 80;
    max->ExpectedPowerLevel = 24;
    max->ModulationType = "WCDMA";
    max->MaxRefLevelAdjustments = 4;
    auto maxOut = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
    threegverify::FirmwareCheckOutdata firmware{};
    return IoCheck() | Call("utmMaximumOutputPower", max.get(), maxOut.get()) |
           Call("utmFirmwareCheck", &none, &firmware);
  }
};

// The calls the three steps need, made once each straight on the driver and
// the phone library.
struct BareCalls {
  plat::LibraryHandle driver = plat::LoadLibrary("cellprobe3.dll");
  plat::LibraryHandle library = plat::LoadLibrary("handsetthreeg.dll");
  CIfc3gppMobileTester* t = nullptr;
  CudDutInterface* p = nullptr;
  template <typename F>
  F* Find(plat::LibraryHandle from, const char* name) {
    return reinterpret_cast<F*>(plat::GetProcAddress(from, name));
  }
#define TESTER(name) Find<decltype(ThreegppMobileTester_##name)>(driver, "ThreegppMobileTester_" #name)
#define PHONE(name) Find<decltype(uddut##name)>(library, "uddut" #name)
  bool Open() {
    if (!driver || !library) return false;
    char type[256] = {};
    auto open = TESTER(InitializeWithoutReset);
    auto init = PHONE(Initialize);
    return open && init && open(&t, &Quiet, kTesterId, type) == 0 && init(&p, &Quiet, kPhoneId, "Tarquel", 256) == 0;
  }
  ~BareCalls() {
    if (t) TESTER(Exit)(t);
    if (p) PHONE(Close)(p);
    if (driver) plat::FreeLibrary(driver);
    if (library) plat::FreeLibrary(library);
  }
  int Measure(int kind, double expected) {
    double power = 0;
    int code = 0;
    return TESTER(SetExpectedPowerLevel)(t, expected) | TESTER(StartMeasurement)(t, kind) |
           TESTER(WaitForMeasurementComplete)(t, kind) | TESTER(GetMeasuredBroadBandPower2)(t, &power, &code);
  }
  int Steps() {
    double x = 0, y = 0, z = 0;
    int sense = 0, verdict = 0;
    char used[256] = {}, recommended[256] = {};
    int r = 0;
    // The I/O check.
    r |= PHONE(SetGainTableDownload)(p, 255) | PHONE(SetTxContinuousMode)(p, 10700, "WCDMA", 180, 0, 255, 255);
    r |= TESTER(SetInstrumentMode)(t, 1301) | TESTER(SetChannel)(t, 10700, 9750);
    r |= Measure(imBROAD_BAND_POWER, 10) | PHONE(GetPowerSense)(p, 4, &sense);
    r |= TESTER(SetInstrumentMode)(t, 1302) | TESTER(SetGeneratorFrequency)(t, 50, 2140e6) |
         TESTER(SetDownlinkPowerLevel)(t, -60) | TESTER(SetDownlinkPowerLevel2)(t, 1);
    r |= PHONE(SetRxContinuousMode)(p, 10705) | PHONE(GetRxPower)(p, 1, &x, &y, &z) |
         TESTER(SetDownlinkPowerLevel2)(t, 0);
    // The maximum output power.
    r |= TESTER(SetInstrumentMode)(t, 1301) | PHONE(SetCompensation)(p, 2) |
         PHONE(SetTxContinuousModePosition)(p, 10562, "WCDMA", 80);
    for (int i = 0; i < 3; ++i) {
      r |= TESTER(SetChannel)(t, kChannels[i] + 950, kChannels[i]);
      if (i > 0) r |= PHONE(SetChannel)(p, kChannels[i] + 950);
      r |= PHONE(SetPIARunTPC)(p, 1, 1) | Measure(imBROAD_BAND_POWER, 24) | PHONE(SetPIARunTPC)(p, 0, 0);
    }
    // The firmware check.
    r |= TESTER(VerifyFirmwareVersion)(t, &verdict, used, recommended);
    return r;
  }
#undef TESTER
#undef PHONE
};

Bench* g_bench = nullptr;

// The two I/O checks run with the bench taking a real line's time, so that
// what the parallel step overlaps costs what it costs on a line.
void BM_IoCheckSequential(benchmark::State& state) {
  testkit::bench_time::Scope lineTime(true);
  g_bench->Setup(false);
  for (auto _ : state) {
    if (g_bench->IoCheck() != 0) {
      state.SkipWithError("the I/O check failed");
      break;
    }
  }
}
BENCHMARK(BM_IoCheckSequential)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_IoCheckParallel(benchmark::State& state) {
  testkit::bench_time::Scope lineTime(true);
  g_bench->Setup(true);
  for (auto _ : state) {
    if (g_bench->IoCheck() != 0) {
      state.SkipWithError("the I/O check failed");
      break;
    }
  }
}
BENCHMARK(BM_IoCheckParallel)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_threegverify: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  if (bench.Setup(false) != 0 || bench.Steps() != 0) {
    std::fprintf(stderr, "bench_threegverify: the steps failed: %s\n", bench.params.ErrorText);
    return 1;
  }
  size_t before = bench.RoundTrips();
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  bench.Steps();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double moduleTrips = static_cast<double>(bench.RoundTrips() - before);
  double bareTrips = 0;
  {
    BareCalls bare;
    if (!bare.Open()) {
      std::fprintf(stderr, "bench_threegverify: the driver and phone library do not open\n");
      return 1;
    }
    before = bench.RoundTrips();
    if (bare.Steps() != 0) std::fprintf(stderr, "bench_threegverify: a bare call failed\n");
    bareTrips = static_cast<double>(bench.RoundTrips() - before);
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tripRatio = bareTrips > 0 ? moduleTrips / bareTrips : 0.0;
  std::printf("round trips of the three steps: module %.0f, least %.0f; ratio %.3f (limit %.1f): %s\n", moduleTrips,
              bareTrips, tripRatio, kRoundTripLimit, Verdict(tripRatio <= kRoundTripLimit));
  const double instruments = wall - cpu;
  const double cpuRatio = instruments > 0 ? cpu / instruments : 0.0;
  std::printf("module stack CPU %.2f ms against the bench's %.2f ms; ratio %.3f (limit %.1f): %s\n", cpu * 1e3,
              instruments * 1e3, cpuRatio, kCpuLimit, Verdict(cpuRatio <= kCpuLimit));
  if (auto pair = reporter.Pair("BM_IoCheckParallel", "BM_IoCheckSequential")) {
    const double ratio = pair->second > 0 ? pair->first / pair->second : 0.0;
    std::printf("I/O check: parallel step %.2f ms, without it %.2f ms; ratio %.3f (limit %.1f): %s\n",
                pair->first * 1e3, pair->second * 1e3, ratio, kParallelLimit, Verdict(ratio <= kParallelLimit));
  }
  return 0;
}
