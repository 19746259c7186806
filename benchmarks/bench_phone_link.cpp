// One checked command round trip through CZirovodur ("VERS\r" answered
// "VERS:R1A,OK\r\n", the payload checked and handed back), against the bare
// bus-server round trip of the same command on the same line (CBusBroker's
// SendReceive reading up to the line feed), in the same run.
//
// The line: the simulated phone on a pty behind the bus server's serial
// device (a CSerial bus device on a COM link to the pty), in a station root of
// its own that the scripted bus of testkit sets up.
//
// The figure is the median time per round trip of each; the final line gives
// the telephone server's time as a ratio to the bare bus server's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "busbroker.h"
#include "handsetlink.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kCommand = "VERS\r";
constexpr const char* kInstrument = PhoneSerialLine::kInstrument;

void BM_ZirovodurCommand(benchmark::State& state) {
  CZirovodur handle(nullptr);
  char type[] = "Pexwin";
  if (handle.Initialize(kInstrument, type, 0) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  char answer[64];
  for (auto _ : state) {
    if (handle.SendReceiveCommand(kCommand, answer, sizeof answer) != 0 || std::strcmp(answer, "R1A") != 0) {
      state.SkipWithError("the round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_ZirovodurCommand)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

void BM_BareBusRoundTrip(benchmark::State& state) {
  CBusBroker bus(nullptr);
  if (bus.Initialize(kInstrument, static_cast<char*>(nullptr), 0) != 0 ||
      bus.Setting(SETTING_TIMEOUT, 200) != 0 || bus.Setting(SETTING_EOS_CHAR, '\n') != 0 ||
      bus.Setting(SETTING_EOS_MODE, BUS_EOS_STOP) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  char answer[64];
  for (auto _ : state) {
    int length = sizeof answer;
    if (bus.SendReceive(kCommand, answer, &length) != 0 || std::strcmp(answer, "VERS:R1A,OK\r\n") != 0) {
      state.SkipWithError("the round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_BareBusRoundTrip)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PhoneSerialLine line;
  if (std::string failure = line.SetUp(); !failure.empty()) {
    std::fprintf(stderr, "bench_phone_link: %s\n", failure.c_str());
    return 1;
  }
  line.phone->On("VERS").Payload("R1A");

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto link = reporter.seconds.find("BM_ZirovodurCommand");
  const auto bare = reporter.seconds.find("BM_BareBusRoundTrip");
  if (link == reporter.seconds.end() || bare == reporter.seconds.end() || bare->second <= 0) {
    std::fprintf(stderr, "bench_phone_link: a round trip did not run\n");
    return 1;
  }
  std::printf("CZirovodur command round trip %.1f us, bare bus-server round trip %.1f us (pty, serial device): "
              "ratio %.2f\n",
              link->second * 1e6, bare->second * 1e6, link->second / bare->second);
  return 0;
}
