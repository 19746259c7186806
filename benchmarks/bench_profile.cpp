// Reading 2,000 keys from a 200-section INI file through the profile
// functions, against parsing that file once.
//
// The limit: the 2,000 reads cost at most 3 times one parse of the file (the
// cache parses a file once, not once per key). The file is one that has been
// sitting there for a while, as a station's settings and model files are: the
// cache checks a file that changed in the last second at every read, so the
// program lets the new file settle before it measures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/profile.h"

#include "ratio_reporter.h"
#include "../platform/src/profile_internal.h"  // the parser, for the "one parse" peer

namespace fs = std::filesystem;

namespace {

constexpr int kSections = 200;
constexpr int kKeysPerSection = 10;
constexpr double kLimit = 3.0;

struct Fixture {
  fs::path folder;
  fs::path file;
  std::string bytes;
  std::vector<std::string> sections, keys;  // one pair per read, 2,000 in all

  Fixture() {
    char pattern[] = "/tmp/bench_profile.XXXXXX";
    folder = mkdtemp(pattern);
    file = folder / "model.edl";
    std::string text = "; a model file as the station reads it\r\n";
    for (int s = 0; s < kSections; ++s) {
      text += "[TEST_ITEM_" + std::to_string(s) + "]\r\n";
      for (int k = 0; k < kKeysPerSection; ++k) {
        const std::string key = "Entry_" + std::to_string(k) + "_Value_LL";
        text += key + " = " + std::to_string(-12.5 + s * 0.25 + k) + "\r\n";
        sections.push_back("test_item_" + std::to_string(s));  // other case than the file
        keys.push_back(key);
      }
      text += "\r\n";
    }
    bytes = text;
    std::ofstream(file, std::ios::binary) << text;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture* g_fixture = nullptr;

void BM_OneParse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = plat::detail::ParseProfile(g_fixture->bytes);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g_fixture->bytes.size()));
}
BENCHMARK(BM_OneParse)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_Read2000Keys(benchmark::State& state) {
  char value[256];
  const size_t n = g_fixture->keys.size();
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t got = plat::GetPrivateProfileString(g_fixture->sections[i].c_str(), g_fixture->keys[i].c_str(), "",
                                                   value, sizeof value, g_fixture->file);
      benchmark::DoNotOptimize(got);
    }
  }
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read2000Keys)->Repetitions(5)->DisplayAggregatesOnly(true);
// Eight worker threads reading at once (each iteration: 2,000 reads per thread).
BENCHMARK(BM_Read2000Keys)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  g_fixture = &fixture;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // let the new file settle (see above)

  char check[64];
  plat::GetPrivateProfileString("TEST_ITEM_199", "Entry_9_Value_LL", "", check, sizeof check, fixture.file);
  if (std::string(check) != std::to_string(-12.5 + 199 * 0.25 + 9)) {
    std::fprintf(stderr, "bench_profile: read back \"%s\"\n", check);
    return 1;
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto parse = reporter.seconds.find("BM_OneParse");
  auto reads = reporter.seconds.find("BM_Read2000Keys");
  if (parse == reporter.seconds.end() || reads == reporter.seconds.end()) return 0;  // filtered out
  const double ratio = reads->second / parse->second;
  std::printf("\nmedians: 2,000 reads through the profile functions: %.1f us; one parse of the file (%zu bytes): %.1f us\n",
              reads->second * 1e6, fixture.bytes.size(), parse->second * 1e6);
  std::printf("ratio to one parse: %.2f (limit %.1f): %s\n", ratio, kLimit, ratio <= kLimit ? "within" : "OVER");
  return ratio <= kLimit ? 0 : 1;
}
