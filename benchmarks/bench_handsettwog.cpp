// Three commands of the GSM/EDGE library, each against the bare checked
// CZirovodur round trip of the same command and answer bytes (as
// bench_phone_link measures it), in the same program, on the same line and
// with the same telephone type ("Tarquel"):
//   uddutGetXoFineTune                  "CERA=50\r"          -> "CERA:512,OK"
//   uddutStoreAMCoefficientsToGDFS      165 values            -> "LPLT,OK"
//   uddutGetAMGainScaleTableFromGDFS    "LAGS=3\r"            -> 256 values
// Each final line gives the library's time as a ratio to the bare round trip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "handsettwog.h"
#include "phone_library_bench.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"

namespace {

std::vector<double> g_coefficients(HANDSETTWOG_GDFS_COEFFICIENTS, 1234.0);
std::string g_coefficientCommand;
std::string g_table;

using phonebench::Bare;
using phonebench::Library;

void BM_GetXoFineTune(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) {
    int value = 0;
    return uddutGetXoFineTune(h, &value);
  });
}
void BM_BareXoFineTune(benchmark::State& state) { Bare(state, {"CERA=50\r"}, 1500); }
void BM_StoreAMCoefficientsToGDFS(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) { return uddutStoreAMCoefficientsToGDFS(h, 1, g_coefficients.data()); });
}
void BM_BareAMCoefficients(benchmark::State& state) { Bare(state, {g_coefficientCommand}, 1500); }
void BM_GetAMGainScaleTable(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) {
    int table[HANDSETTWOG_AM_GAIN_SCALE_TABLE];
    return uddutGetAMGainScaleTableFromGDFS(h, table);
  });
}
void BM_BareAMGainScaleTable(benchmark::State& state) { Bare(state, {"LAGS=3\r"}, 5000); }

BENCHMARK(BM_GetXoFineTune)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareXoFineTune)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_StoreAMCoefficientsToGDFS)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareAMCoefficients)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GetAMGainScaleTable)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareAMGainScaleTable)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PhoneSerialLine line;
  if (std::string failure = line.SetUp(); !failure.empty()) {
    std::fprintf(stderr, "bench_handsettwog: %s\n", failure.c_str());
    return 1;
  }
  g_coefficientCommand = "LPLT=4,0,1,";
  for (int i = 0; i < HANDSETTWOG_GDFS_COEFFICIENTS; ++i)
    g_coefficientCommand += std::string("1234") + (i + 1 < HANDSETTWOG_GDFS_COEFFICIENTS ? "," : "\r");
  for (int i = 0; i < HANDSETTWOG_AM_GAIN_SCALE_TABLE; ++i)
    g_table += std::to_string(4 * i) + (i + 1 < HANDSETTWOG_AM_GAIN_SCALE_TABLE ? "," : "");
  line.phone->On("CERA").Payload("512");
  line.phone->On("LPLT").Payload("");
  line.phone->On("LAGS").Payload(g_table);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  return phonebench::PrintFigures(reporter, "bench_handsettwog",
                                   {{"BM_GetXoFineTune", "BM_BareXoFineTune", "uddutGetXoFineTune"},
                                   {"BM_StoreAMCoefficientsToGDFS", "BM_BareAMCoefficients", "uddutStoreAMCoefficientsToGDFS (165 values)"},
                                   {"BM_GetAMGainScaleTable", "BM_BareAMGainScaleTable", "uddutGetAMGainScaleTableFromGDFS (256 values)"}});
}
