// One SendReceive round trip through CBusBroker on an offline instrument,
// against one profile lookup in the same simulation file.
//
// The offline device answers each command from "<instrument id>.ini" beside
// the bus-server library, through the platform's profile functions. For the
// command measured here ("MEAS:VOLT:DC?" with a Default answer and the status
// from [General]) a lookup reads five keys: Answer<n> and Status<n> (missing),
// the section's Default (found) and DefaultStatus (missing), General's
// DefaultStatus (found). The program measures
//   - BM_ProfileLookup: one GetPrivateProfileString of that file;
//   - BM_DeviceReads:   the five reads of one lookup, made directly;
//   - BM_SendReceive:   the round trip through CBusBroker.
// The bus-server frame is the round trip less the device's reads. The limit:
// the frame adds less than 2 times one profile lookup on top of the reads.
//
// The simulation file is written beside the loaded busbroker.so under an id of
// this process and removed at the end; the registry tree lives in a temporary
// station root. The file is left to settle for a second before measuring, as a
// station's files have: the profile cache checks a file that changed in the
// last second at every read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"

#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLimit = 2.0;
constexpr const char* kCommand = "MEAS:VOLT:DC?\n";
constexpr const char* kSection = "MEAS:VOLT:DC?";
constexpr const char* kAnswer = "+1.23456789E+00";

struct Fixture {
  fs::path root;
  fs::path file;
  std::string id;
  fs::path previousRoot;
  bool ok = false;

  Fixture() {
    char pattern[] = "/tmp/bench_offline.XXXXXX";
    if (!mkdtemp(pattern)) return;
    root = pattern;
    previousRoot = plat::StationRoot();
    plat::SetStationRoot(root);
    id = "BENCH" + std::to_string(getpid());

    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
      plat::RegKey& tree = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      tree.Create("BusDevice").Create("Sim").SetValue(plat::RegValue::String("Type", "COffLine"));
      plat::RegKey& instrument = tree.Create("Instrument").Create(id);
      instrument.SetValue(plat::RegValue::String("Type", "34401A"));
      instrument.SetValue(plat::RegValue::String("BusDevice", "Sim"));
      return true;
    });
    if (status != plat::RegStatus::Ok || !BusReattachForTests()) return;

    // A multimeter's simulation: a few dozen commands around the one measured.
    const fs::path library = plat::ModuleFileOf(reinterpret_cast<const void*>(&BusReattachForTests));
    file = library.parent_path() / (id + ".ini");
    std::string text = "[General]\r\nBusType=GPIB\r\nDefaultResponse=0\r\nDefaultStatus=16\r\n\r\n";
    for (int i = 0; i < 40; ++i)
      text += "[CONF:RANGE " + std::to_string(i) + "]\r\nAnswer1=no response\r\nDefault=+" + std::to_string(i) +
              ".000E+00\r\nStatus1=80\r\n\r\n";
    text += std::string("[") + kSection + "]\r\nDefault=" + kAnswer + "\r\n\r\n";
    text += "[*IDN?]\r\nDefault=HEWLETT-PACKARD,34401A,0,11-5-2\r\n";
    std::ofstream(file, std::ios::binary) << text;
    ok = fs::exists(file);
  }
  ~Fixture() {
    std::error_code ec;
    if (!file.empty()) fs::remove(file, ec);
    plat::SetStationRoot(previousRoot);
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

Fixture* g_fixture = nullptr;

void BM_ProfileLookup(benchmark::State& state) {
  char value[1024];
  for (auto _ : state) {
    uint32_t got = plat::GetPrivateProfileString(kSection, "Default", "", value, sizeof value, g_fixture->file);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ProfileLookup)->Repetitions(5)->DisplayAggregatesOnly(true);

// "<name><n>", as the device builds its numbered keys.
const char* NumberedKey(char* key, const char* name, uint32_t n) {
  const size_t length = std::strlen(name);
  std::memcpy(key, name, length);
  *std::to_chars(key + length, key + 31, n).ptr = '\0';
  return key;
}

void BM_DeviceReads(benchmark::State& state) {
  char value[1024];
  const fs::path& file = g_fixture->file;
  uint32_t n = 0;
  for (auto _ : state) {
    char key[32];
    ++n;
    benchmark::DoNotOptimize(
        plat::GetPrivateProfileString(kSection, NumberedKey(key, "Answer", n), "\n", value, sizeof value, file));
    benchmark::DoNotOptimize(plat::GetPrivateProfileString(kSection, "Default", "\n", value, sizeof value, file));
    benchmark::DoNotOptimize(
        plat::GetPrivateProfileString(kSection, NumberedKey(key, "Status", n), "\n", value, sizeof value, file));
    benchmark::DoNotOptimize(plat::GetPrivateProfileString(kSection, "DefaultStatus", "\n", value, sizeof value, file));
    benchmark::DoNotOptimize(
        plat::GetPrivateProfileString("General", "DefaultStatus", "16", value, sizeof value, file));
  }
}
BENCHMARK(BM_DeviceReads)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_SendReceive(benchmark::State& state) {
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
  if (broker.Initialize(g_fixture->id.c_str(), type, bus) != BUS_OK) {
    state.SkipWithError("Initialize failed");
    return;
  }
  char answer[256];
  bool right = true;
  for (auto _ : state) {
    int length = sizeof answer;
    broker.SendReceive(kCommand, answer, &length);
    right = right && length == 15;
  }
  if (!right || std::string(answer) != kAnswer) state.SkipWithError("wrong answer");
}
BENCHMARK(BM_SendReceive)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  if (!fixture.ok) {
    std::fprintf(stderr, "bench_offline: could not set up the registry tree or the simulation file\n");
    return 1;
  }
  g_fixture = &fixture;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // let the new file settle (see above)

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto lookup = reporter.seconds.find("BM_ProfileLookup");
  auto reads = reporter.seconds.find("BM_DeviceReads");
  auto trip = reporter.seconds.find("BM_SendReceive");
  if (lookup == reporter.seconds.end() || reads == reporter.seconds.end() || trip == reporter.seconds.end())
    return 0;  // filtered out
  const double frame = trip->second - reads->second;
  const double tripRatio = trip->second / lookup->second;
  const double frameRatio = frame / lookup->second;
  std::printf("\nmedians: SendReceive round trip %.0f ns; one profile lookup %.0f ns; the device's 5 reads %.0f ns\n",
              trip->second * 1e9, lookup->second * 1e9, reads->second * 1e9);
  std::printf("round trip / one lookup: %.2f\n", tripRatio);
  std::printf("bus-server frame (round trip less the reads) / one lookup: %.2f (limit %.1f): %s\n", frameRatio, kLimit,
              frameRatio < kLimit ? "within" : "OVER");
  return frameRatio < kLimit ? 0 : 1;
}
