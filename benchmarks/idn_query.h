// The timed loop of a "*IDN?" query through the bus server, shared by the
// GPIB benchmarks: each iteration one SendReceive whose answer must begin
// with the instrument's identity.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "busbroker.h"

inline void IdnThroughBusServer(benchmark::State& state, CBusBroker& broker, std::string_view identity,
                                const char* device) {
  char answer[256];
  for (auto _ : state) {
    int length = sizeof answer;
    if (broker.SendReceive("*IDN?", answer, &length) != BUS_OK ||
        !std::string_view(answer, static_cast<size_t>(length)).starts_with(identity)) {
      state.SkipWithError((std::string("*IDN? through ") + device + " failed").c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
