// uddutGetTemperature of the baseband library ("TEMP=0,2\r" answered
// "TEMP:23,OK\r\n", read into its output) against the bare checked
// CZirovodur round trip of the same command (as bench_phone_link measures
// it), in the same program, on the same line and with the same telephone
// type ("Tarquel"). The final line gives the library's time as a ratio to the
// bare round trip's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "handsetboard.h"
#include "handsetlink.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kCommand = "TEMP=0,2\r";

void BM_GetTemperature(benchmark::State& state) {
  MessageMap messages;
  FunctionMap functions;
  CudDutInterface* handle = nullptr;
  if (uddutInitialize(&handle, &messages, &functions, nullptr, PhoneSerialLine::kInstrument, "Tarquel", 0) != 0) {
    state.SkipWithError("uddutInitialize failed");
    return;
  }
  for (auto _ : state) {
    int value = 0;
    if (uddutGetTemperature(handle, 0, "degrees", &value, nullptr, 0) != 0 || value != 23) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  uddutClose(handle);
}
BENCHMARK(BM_GetTemperature)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

void BM_ZirovodurCommand(benchmark::State& state) {
  CZirovodur handle(nullptr);
  char type[] = "Tarquel";
  if (handle.Initialize(PhoneSerialLine::kInstrument, type, 0) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  char answer[64];
  for (auto _ : state) {
    if (handle.SendReceiveCommand(kCommand, answer, sizeof answer) != 0 || std::strcmp(answer, "23") != 0) {
      state.SkipWithError("the round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_ZirovodurCommand)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PhoneSerialLine line;
  if (std::string failure = line.SetUp(); !failure.empty()) {
    std::fprintf(stderr, "bench_handsetboard: %s\n", failure.c_str());
    return 1;
  }
  line.phone->On("TEMP").Payload("23");

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto pair = reporter.Pair("BM_GetTemperature", "BM_ZirovodurCommand");
  if (!pair || pair->second <= 0) {
    std::fprintf(stderr, "bench_handsetboard: a round trip did not run\n");
    return 1;
  }
  std::printf("uddutGetTemperature %.1f us, bare CZirovodur round trip %.1f us (pty, serial device, Tarquel): "
              "ratio %.2f\n",
              pair->first * 1e6, pair->second * 1e6, pair->first / pair->second);
  return 0;
}
