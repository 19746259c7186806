// A boot download into an Orvane phone at 38,400 baud, paced at the line
// rate by the simulated boot loader: COrvane's EnterTransparentMode of a
// 32 KiB program (start, baud-rate change, 137 blocks, go).
//
// The figure is the payload delivered per second, with its ratio to the
// line rate (3,840 bytes/s at 8N1). Framing (10 of 250 bytes a block) and the
// acknowledgements (8 bytes a block) alone leave about 0.92 of it; the rest
// is the time the station and the loader need between the frames, and the
// start, the baud change and the go.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"
#include "testkit/sim_phone_boot_loader.h"

namespace {

constexpr size_t kFileBytes = 32 * 1024;
constexpr double kLineBytesPerSecond = 38400.0 / 10.0;

PhoneSerialLine* g_line = nullptr;
std::string g_path;

void BM_BootDownload(benchmark::State& state) {
  testkit::SimOrvaneBootLoader loader(*g_line->phone);
  CZirovodur handle(nullptr);
  char type[] = "Orvane";
  if (handle.Initialize(PhoneSerialLine::kInstrument, type, 0) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  for (auto _ : state) {
    loader.PowerUp();
    if (handle.EnterTransparentMode(g_path.c_str()) != 0 || !loader.Started()) {
      state.SkipWithError("the download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BootDownload)->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->UseRealTime()->Unit(
    benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PhoneSerialLine line;
  if (std::string failure = line.SetUp(); !failure.empty()) {
    std::fprintf(stderr, "bench_boot_download: %s\n", failure.c_str());
    return 1;
  }
  g_line = &line;
  const std::filesystem::path file = line.bus->Root() / "drive_c" / "program.bin";
  std::filesystem::create_directories(file.parent_path());
  std::vector<char> bytes(kFileBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  g_path = "C:\\program.bin";

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto run = reporter.seconds.find("BM_BootDownload");
  if (run == reporter.seconds.end() || run->second <= 0) {
    std::fprintf(stderr, "bench_boot_download: the download did not run\n");
    return 1;
  }
  const double rate = kFileBytes / run->second;
  std::printf("boot download of %zu bytes at 38400 baud: %.0f payload bytes/s, ratio to the line rate (%.0f bytes/s) "
              "%.2f\n",
              kFileBytes, rate, kLineBytesPerSecond, rate / kLineBytesPerSecond);
  return 0;
}
