// Three commands of the WCDMA library, each against the bare checked
// CZirovodur round trips of the same command and answer bytes (as
// bench_phone_link measures them), in the same program, on the same line and
// with the same telephone type ("Tarquel"):
//   uddutGetPowerSense        "PSRE=0\r"                -> "PSRE:812,OK"
//   uddutSetTxTableAll        "TTWR=0" and 87 values     -> "TTWR,OK"
//   uddutGetTxTableDouble(9)  "TTRO=0,9\r" (87 values), then "GDRE=0,935\r" -> "1"
// Each final line gives the library's time as a ratio to the bare round trips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "handsetthreeg.h"
#include "phone_library_bench.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"

namespace {

std::vector<int> g_txTable(HANDSETTHREEG_TX_TABLE_VALUES, 1234);
std::string g_txTableCommand;
std::string g_table;

using phonebench::Bare;
using phonebench::Library;

void BM_GetPowerSense(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) {
    int value = 0;
    return uddutGetPowerSense(h, 0, &value);
  });
}
void BM_BarePowerSense(benchmark::State& state) { Bare(state, {"PSRE=0\r"}, 1024); }
void BM_SetTxTableAll(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) { return uddutSetTxTableAll(h, 0, g_txTable.data()); });
}
void BM_BareTxTableAll(benchmark::State& state) { Bare(state, {g_txTableCommand}, 1024); }
void BM_GetTxTableDouble(benchmark::State& state) {
  Library(state, [](CudDutInterface* h) {
    double table[HANDSETTHREEG_ARRAY_ROOM];
    return uddutGetTxTableDouble(h, 9, table);
  });
}
void BM_BareTxTableDouble(benchmark::State& state) { Bare(state, {"TTRO=0,9\r", "GDRE=0,935\r"}, 1024); }

BENCHMARK(BM_GetPowerSense)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BarePowerSense)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SetTxTableAll)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareTxTableAll)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GetTxTableDouble)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareTxTableDouble)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PhoneSerialLine line;
  if (std::string failure = line.SetUp(); !failure.empty()) {
    std::fprintf(stderr, "bench_handsetthreeg: %s\n", failure.c_str());
    return 1;
  }
  g_txTableCommand = "TTWR=0";
  for (int value : g_txTable) g_txTableCommand += "," + std::to_string(value);
  g_txTableCommand += "\r";
  for (int i = 0; i < HANDSETTHREEG_TX_TABLE_VALUES; ++i)
    g_table += std::to_string(100 + i) + (i + 1 < HANDSETTHREEG_TX_TABLE_VALUES ? "," : "");
  line.phone->On("PSRE").Payload("812");
  line.phone->On("TTWR").Payload("");
  line.phone->On("TTRO").Payload(g_table);
  line.phone->On("GDRE").Payload("1");

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  return phonebench::PrintFigures(reporter, "bench_handsetthreeg",
                                   {{"BM_GetPowerSense", "BM_BarePowerSense", "uddutGetPowerSense"},
                                   {"BM_SetTxTableAll", "BM_BareTxTableAll", "uddutSetTxTableAll (87 values)"},
                                   {"BM_GetTxTableDouble", "BM_BareTxTableDouble", "uddutGetTxTableDouble table 9 (two exchanges)"}});
}
