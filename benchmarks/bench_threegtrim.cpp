// utmTXOutputPowerCalibration on one position of the simulated bench (the
// real 3GPP tester driver on the simulated E5515 behind the GPIB stand-in,
// the real WCDMA phone library on the simulated phone behind the Vanto
// stand-in), a healthy phone:
// - the tester and phone round trips of one calibration against those of a
//   calibration whose every search lands at once (windows and sweep limits
//   wide open: each step's operations once): the ratio, against 1.3;
// - the calling thread's CPU time over a calibration (the module stack's own
//   work) against the rest of the wall time (the bench's instruments): the
//   ratio, against 0.5;
// - the wall time of a calibration with the parallel step on against off,
//   with every tester and phone answer delayed: the ratio, against 0.8.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "module_bench.h"
#include "ratio_reporter.h"
#include "wcdma_bench.h"
#include "threegtrim.h"
#include "tx_calibration_input.h"

namespace {

using namespace modulebench;

constexpr double kOperationsLimit = 1.3;
constexpr double kCpuLimit = 0.5;
constexpr double kParallelLimit = 0.8;
constexpr uint32_t kAnswerDelayMs = 20;

// A tester that takes `delayMs` over every message and every answer.
class DelayedTester : public testkit::GpibSim::Model {
 public:
  explicit DelayedTester(testkit::SimTesterWcdma& tester) : tester_(tester) {}
  void Write(std::string_view message) override {
    if (delayMs) plat::Sleep(delayMs);
    tester_.Write(message);
  }
  std::string Read() override {
    if (delayMs) plat::Sleep(delayMs);
    return tester_.Read();
  }
  uint8_t SerialPoll() override { return tester_.SerialPoll(); }
  void DeviceClear() override { tester_.DeviceClear(); }
  uint32_t delayMs = 0;

 private:
  testkit::SimTesterWcdma& tester_;
};

// A firmware part ahead of the radio that holds every command `delayMs`
// before the radio answers it.
struct DelayedPhone : testkit::SimPhonePart {
  bool OnCommand(testkit::SimPhoneFirmware&, const std::string&) override {
    if (delayMs) plat::Sleep(delayMs);
    return false;
  }
  uint32_t delayMs = 0;
};

struct Bench : WcdmaBench<DelayedTester> {
  std::shared_ptr<DelayedPhone> delay;
  plat::LibraryHandle trim = nullptr;
  std::unique_ptr<threegtrim::TxCalibrationIndata> in = std::make_unique<threegtrim::TxCalibrationIndata>();
  std::unique_ptr<threegtrim::TxCalibrationOutdata> out = std::make_unique<threegtrim::TxCalibrationOutdata>();

  explicit Bench(std::shared_ptr<DelayedPhone> ahead = std::make_shared<DelayedPhone>())
      : WcdmaBench("bench_threegtrim", ahead), delay(std::move(ahead)) {
    if (!error.empty()) return;
    position->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.8}}; });
    tester.Write("SYST:CORR:SFR 1900MHZ,2200MHZ");
    tester.Write("SYST:CORR -1.5,-1.8");
    trim = plat::LoadLibrary("threegtrim.dll");
    if (!trim) error = "threegtrim does not load";
  }
  ~Bench() {
    Release();
    if (trim) plat::FreeLibrary(trim);
    phone.Firmware().Remove(delay.get());
  }
  int Call(const char* name, void* data, void* result) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(trim, name));
    return fn ? fn(data, result, &params) : -1;
  }
  int Open(bool parallel) {
    UtmNoData none{};
    threegtrim::SetupIndata setup{kPhoneId, "handsetthreeg.dll", static_cast<uint8_t>(parallel ? 1 : 0)};
    threegtrim::Setup3gppMobileTesterIndata testerSetup{kTesterId, "cellprobe3.dll", "NO", 0};
    threegtrim::TesterTypeOutdata type{};
    return Call("utmSetup", &setup, &none) | Call("utmSetup3gppMobileTester", &testerSetup, &type);
  }
  void Release() {
    UtmNoData none{};
    threegtrim::Cleanup3gppMobileTesterIndata keep{"NO"};
    Call("utmCleanup3gppMobileTester", &keep, &none);
    Call("utmCleanUp", &none, &none);
  }
  // One calibration; nonzero, or an error text, when it did not run through.
  int Calibrate(bool wide) {
    threegbench::HealthyTxCalibration(*in, wide);
    params.ErrorText[0] = '\0';
    const int code = Call("utmTXOutputPowerCalibration", in.get(), out.get());
    return code != 0 ? code : params.ErrorText[0] != '\0' ? -3000 : 0;
  }
  void Delay(uint32_t ms) {
    served.delayMs = ms;
    delay->delayMs = ms;
  }
};

Bench* g_bench = nullptr;

void Calibrations(benchmark::State& state, bool parallel) {
  g_bench->Release();
  if (g_bench->Open(parallel) != 0) {
    state.SkipWithError("the set-up failed");
    return;
  }
  g_bench->Delay(kAnswerDelayMs);
  for (auto _ : state) {
    if (g_bench->Calibrate(false) != 0) {
      state.SkipWithError(g_bench->params.ErrorText);
      break;
    }
  }
  g_bench->Delay(0);
}

void BM_TxCalibrationParallelOn(benchmark::State& state) { Calibrations(state, true); }
BENCHMARK(BM_TxCalibrationParallelOn)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_TxCalibrationParallelOff(benchmark::State& state) { Calibrations(state, false); }
BENCHMARK(BM_TxCalibrationParallelOff)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.error.empty()) {
    std::fprintf(stderr, "bench_threegtrim: %s\n", bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  if (bench.Open(false) != 0 || bench.Calibrate(false) != 0) {
    std::fprintf(stderr, "bench_threegtrim: the calibration failed: %s\n", bench.params.ErrorText);
    return 1;
  }
  // The operations of a calibration, and of one whose every search lands at once.
  size_t before = bench.RoundTrips();
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  const int tight = bench.Calibrate(false);
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double used = static_cast<double>(bench.RoundTrips() - before);
  before = bench.RoundTrips();
  const int wide = bench.Calibrate(true);
  const double least = static_cast<double>(bench.RoundTrips() - before);
  if (tight != 0 || wide != 0) {
    std::fprintf(stderr, "bench_threegtrim: a calibration failed: %s\n", bench.params.ErrorText);
    return 1;
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double operations = least > 0 ? used / least : 0.0;
  std::printf("tester and phone round trips of a calibration: %.0f, every search at once %.0f; ratio %.3f (limit %.1f): %s\n",
              used, least, operations, kOperationsLimit, Verdict(operations <= kOperationsLimit));
  const double instruments = wall - cpu;
  const double cpuRatio = instruments > 0 ? cpu / instruments : 0.0;
  std::printf("module stack CPU %.2f ms against the bench's %.2f ms; ratio %.3f (limit %.1f): %s\n", cpu * 1e3,
              instruments * 1e3, cpuRatio, kCpuLimit, Verdict(cpuRatio <= kCpuLimit));
  if (auto pair = reporter.Pair("BM_TxCalibrationParallelOn", "BM_TxCalibrationParallelOff")) {
    const double ratio = pair->second > 0 ? pair->first / pair->second : 0.0;
    std::printf("calibration with answers %u ms late: parallel step on %.1f ms, off %.1f ms; ratio %.3f (limit %.1f): %s\n",
                kAnswerDelayMs, pair->first * 1e3, pair->second * 1e3, ratio, kParallelLimit,
                Verdict(ratio <= kParallelLimit));
  }
  return 0;
}
