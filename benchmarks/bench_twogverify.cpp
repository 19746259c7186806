// twogverify over the test-tree tester driver and phone library:
//  - utmSendReceiveGSMTest against the bare GsmMobileTester_SendReceive of
//    the same driver, and a 512-point utmGSMMobileTesterCableCalibration
//    against 512 bare GsmMobileTester_SetCalibrationFactor calls: time per
//    call and the ratio, against the limit of 1.1;
//  - per test, the phone commands and tester calls one run makes against the
//    least its sequence needs: the ratio, against the limit of 1.0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "cellprobe2.h"
#include "ratio_reporter.h"
#include "twogverify.h"

namespace {

constexpr double kTimeLimit = 1.1;
constexpr double kCallLimit = 1.0;

struct Libraries {
  plat::LibraryHandle module = nullptr, tester = nullptr, phone = nullptr;
  UtmFunction Export(const char* name) const {
    return reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name));
  }
  template <typename Fn>
  Fn Tester(const char* name) const {
    return reinterpret_cast<Fn>(plat::GetProcAddress(tester, name));
  }
  // The calls the fake recorded since the last clear, one a line.
  size_t Calls(plat::LibraryHandle library, const char* prefix) const {
    auto calls = reinterpret_cast<int (*)(char*, int)>(
        plat::GetProcAddress(library, (std::string(prefix) + "Standin_Calls").c_str()));
    std::vector<char> text(static_cast<size_t>(calls(nullptr, 0)) + 1);
    calls(text.data(), static_cast<int>(text.size()));
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
  }
  void Clear(plat::LibraryHandle library, const char* prefix) const {
    reinterpret_cast<void (*)()>(plat::GetProcAddress(library, (std::string(prefix) + "Standin_ClearCalls").c_str()))();
  }
  void ClearAll() const {
    Clear(tester, "FakeTester");
    Clear(phone, "FakeTwog");
  }
};
Libraries* g_libs = nullptr;
SystemParams g_params{};
UtmNoData g_none{};

void BM_BareSendReceive(benchmark::State& state) {
  auto sendReceive = g_libs->Tester<decltype(&GsmMobileTester_SendReceive)>("GsmMobileTester_SendReceive");
  char answer[1024];
  unsigned n = 0;
  for (auto _ : state) {
    int length = 1023;
    sendReceive(nullptr, "*IDN?", answer, &length);
    benchmark::DoNotOptimize(answer);
    if ((++n & 1023) == 0) g_libs->ClearAll();
  }
}
BENCHMARK(BM_BareSendReceive)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExportSendReceive(benchmark::State& state) {
  UtmFunction entry = g_libs->Export("utmSendReceiveGSMTest");
  twogverify::SendGSMTestIndata in{1, "*IDN?"};
  auto out = std::make_unique<twogverify::TesterAnswerOutdata>();
  unsigned n = 0;
  for (auto _ : state) {
    if (entry(&in, out.get(), &g_params) != 0) {
      state.SkipWithError("utmSendReceiveGSMTest failed");
      break;
    }
    benchmark::DoNotOptimize(out->Answer);
    if ((++n & 1023) == 0) g_libs->ClearAll();
  }
}
BENCHMARK(BM_ExportSendReceive)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

std::unique_ptr<twogverify::GSMMobileTesterCableCalibrationIndata> CablePoints() {
  auto in = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>();
  in->DutNo = 1;
  for (int k = 0; k < twogverify::kCableCalibrationPoints; ++k) {
    in->dFrequency[k] = 800e6 + k * 2e6;
    in->dLoss[k] = 0.5 + 0.002 * k;
  }
  in->nPoints = twogverify::kCableCalibrationPoints;
  in->szUpOrDownlink = "Up";
  return in;
}

void BM_BareCableCalibration(benchmark::State& state) {
  auto factor = g_libs->Tester<decltype(&GsmMobileTester_SetCalibrationFactor)>("GsmMobileTester_SetCalibrationFactor");
  auto in = CablePoints();
  for (auto _ : state) {
    for (int k = 0; k < in->nPoints; ++k) factor(nullptr, in->dFrequency[k], in->dLoss[k], 95);
    g_libs->ClearAll();
  }
}
BENCHMARK(BM_BareCableCalibration)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExportCableCalibration(benchmark::State& state) {
  UtmFunction entry = g_libs->Export("utmGSMMobileTesterCableCalibration");
  auto in = CablePoints();
  for (auto _ : state) {
    if (entry(in.get(), &g_none, &g_params) != 0) {
      state.SkipWithError("utmGSMMobileTesterCableCalibration failed");
      break;
    }
    g_libs->ClearAll();
  }
}
BENCHMARK(BM_ExportCableCalibration)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One run of a test and the phone commands and tester calls its sequence
// needs at the least.
struct Sequence {
  const char* name;
  void* in;
  void* out;
  size_t phone, tester;
};

void CountCalls() {
  twogverify::OutputPowerIndata power{1, 62, 5, 10, 0, -60.0, "GSM900", "GMSK", "TM"};
  twogverify::OutputPowerIndata reduced{1, 62, 5, 10, 0, -60.0, "GSM900", "GMSK", "RS"};
  twogverify::OutputPowerOutdata powerOut{};
  twogverify::RoughOutputPowerCheckIndata rough{1, 62, 5, 10, 0, "GSM900", "GMSK"};
  twogverify::RoughOutputPowerCheckOutdata roughOut{};
  twogverify::PhaseAndFrequencyErrorIndata phase{1, 62, 5, 10, 0, -60.0, "GSM900", "TM"};
  twogverify::PhaseAndFrequencyErrorOutdata phaseOut{};
  twogverify::EVMAndFrequencyErrorIndata evm{1, 62, 5, 10, 0, "GSM900"};
  twogverify::EVMAndFrequencyErrorOutdata evmOut{};
  twogverify::ModulationSpectrumIndata spectrum{1, 62, 5, 10, 0, 2, {200, 400}, -60.0, "GSM900", "GMSK", "TM"};
  twogverify::ModulationSpectrumOutdata spectrumOut{};
  twogverify::TXSwitchingTransientSpectrumIndata switching{1, 62, 400, 5, 10, 0, -60.0, "GSM900", "GMSK", "TM"};
  twogverify::TXSwitchingTransientSpectrumOutdata switchingOut{};
  twogverify::BurstTimingOutdata timingOut{};
  twogverify::ReceiverRXLevelIndata level{1, 5, 62, 0, -200, 200, 0, 1, 1, -60.0, "GSM900"};
  twogverify::ReceiverRXLevelOutdata levelOut{};
  twogverify::ReceiverSensitivityIndata sensitivity{1, 62, 5, 100, 0, -104.0, -60.0, "GSM900"};
  twogverify::ReceiverSensitivityOutdata sensitivityOut{};
  // Test mode: band and modulation, switched TX (phone 2); mode, network,
  // uplink, conditions, start, wait, fetch (tester 7). Reduced signalling:
  // system type, channel, level (phone 3); network, uplink, downlink,
  // conditions, start, wait, fetch (tester 7).
  const Sequence sequences[] = {
      {"utmOutputPower", &power, &powerOut, 2, 7},
      {"utmOutputPower", &reduced, &powerOut, 3, 7},
      {"utmRoughOutputPowerCheck", &rough, &roughOut, 2, 7},
      {"utmPhaseAndFrequencyError", &phase, &phaseOut, 2, 7},
      {"utmEVMAndFrequencyError", &evm, &evmOut, 2, 8},
      {"utmModulationSpectrum", &spectrum, &spectrumOut, 2, 7},
      {"utmTXSwitchingTransientSpectrum", &switching, &switchingOut, 2, 7},
      {"utmBurstTiming", &power, &timingOut, 2, 7},
      {"utmReceiverRXLevel", &level, &levelOut, 4, 3},
      {"utmReceiverSensitivity", &sensitivity, &sensitivityOut, 3, 7},
  };
  for (const Sequence& s : sequences) {
    g_libs->ClearAll();
    const int code = g_libs->Export(s.name)(s.in, s.out, &g_params);
    const size_t phone = g_libs->Calls(g_libs->phone, "FakeTwog");
    const size_t tester = g_libs->Calls(g_libs->tester, "FakeTester");
    const double ratio = static_cast<double>(phone + tester) / static_cast<double>(s.phone + s.tester);
    std::printf("%s: %zu phone commands, %zu tester calls (least %zu and %zu); ratio %.3f (limit %.2f, %.3f of it)%s\n",
                s.name, phone, tester, s.phone, s.tester, ratio, kCallLimit, ratio / kCallLimit,
                code == 0 ? "" : " FAILED");
  }
}

void PrintPair(const RatioReporter& reporter, const char* exported, const char* bare, const char* what) {
  if (auto pair = reporter.Pair(exported, bare)) {
    const double ratio = pair->first / pair->second;
    std::printf("%s: %.2f us, bare driver calls %.2f us; ratio %.3f (limit %.2f, %.3f of it)\n", what,
                pair->first * 1e6, pair->second * 1e6, ratio, kTimeLimit, ratio / kTimeLimit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Libraries libs;
  libs.module = plat::LoadLibrary("twogverify.dll");
  libs.tester = plat::LoadLibrary("faketester_full.dll");
  libs.phone = plat::LoadLibrary("faketwog_full.dll");
  if (!libs.module || !libs.tester || !libs.phone) {
    std::printf("bench_twogverify: the module or the test-tree libraries did not load: %s\n", plat::LastLoadError().c_str());
    return 1;
  }
  g_libs = &libs;
  twogverify::SetupIndata setup{1, 1, "Zirovodur2-1", nullptr, "faketwog_full.dll", nullptr, 0};
  twogverify::SetupGSMMobileTesterIndata tester{1, "GsmMobileTester1", "faketester_full.dll", "YES", 0};
  twogverify::TesterTypeOutdata type{};
  if (libs.Export("utmSetup")(&setup, &g_none, &g_params) != 0 ||
      libs.Export("utmSetupGSMMobileTester")(&tester, &type, &g_params) != 0) {
    std::printf("bench_twogverify: set-up failed: %s\n", g_params.ErrorText);
    return 1;
  }
  CountCalls();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintPair(reporter, "BM_ExportSendReceive", "BM_BareSendReceive", "utmSendReceiveGSMTest(\"*IDN?\")");
  PrintPair(reporter, "BM_ExportCableCalibration", "BM_BareCableCalibration",
            "utmGSMMobileTesterCableCalibration (512 points)");
  twogverify::DutIndata dut{1};
  libs.Export("utmCleanup")(&dut, &g_none, &g_params);
  g_libs = nullptr;
  plat::FreeLibrary(libs.phone);
  plat::FreeLibrary(libs.tester);
  plat::FreeLibrary(libs.module);
  return 0;
}
