// The tree of the model-file view dialog for a 300-item model with 50 entries
// each, against one parse of the same file by the platform profile reader: the
// tree may take at most three times as long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchplat/profile.h"
#include "parameter_dialog.h"
#include "ratio_reporter.h"
#include "testkit/temp_root.h"

namespace {

constexpr double kLimit = 3.0;
constexpr int kItems = 300;
constexpr int kEntries = 50;

std::filesystem::path g_file;

void WriteModel(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "[COMMON]\r\nNumberOfItem=" << kItems << "\r\n";
  for (int i = 0; i < kItems; ++i) {
    out << "[TEST_ITEM_" << i << "]\r\nNumberOfEntry=" << kEntries << "\r\nItemName=Item " << i << "\r\n";
    for (int j = 0; j < kEntries; ++j) {
      out << "Entry_" << j << "_Name=Entry " << j << "\r\nEntry_" << j << "_Type=double\r\n";
      if (i % 2 == 0) out << "Entry_" << j << "_Value=" << j * 0.5 << "\r\n";
      else out << "Entry_" << j << "_Value_LL=-" << j << "\r\nEntry_" << j << "_Value_UL=" << j << "\r\n";
    }
  }
}

// Each round reads the file afresh: the reader's cache entry is flushed first.
void Flush() { plat::WritePrivateProfileString(nullptr, nullptr, nullptr, g_file); }

void BM_ParameterTree(benchmark::State& state) {
  size_t nodes = 0;
  for (auto _ : state) {
    Flush();
    nodes = planeditor::ReadParameterTree(g_file).nodes.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ParameterTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OneProfileParse(benchmark::State& state) {
  for (auto _ : state) {
    Flush();
    benchmark::DoNotOptimize(plat::ProfileSectionNames(g_file).size());
  }
}
BENCHMARK(BM_OneProfileParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  testkit::TempStationRoot root("bench-planeditor");
  g_file = root.Path() / "Bench.mdl";
  WriteModel(g_file);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (auto figures = reporter.Pair("BM_ParameterTree", "BM_OneProfileParse")) {
    const auto [tree, parse] = *figures;
    const double ratio = tree / parse;
    std::printf("tree of %d items x %d entries: %.2f ms, one profile parse %.2f ms; ratio %.2f (limit %.0f): %s\n",
                kItems, kEntries, tree * 1e3, parse * 1e3, ratio, kLimit,
                ratio <= kLimit ? "within the limit" : "OVER THE LIMIT");
  }
  return 0;
}
