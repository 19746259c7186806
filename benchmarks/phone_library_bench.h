// What the benchmarks of the phone-side command libraries share: a handle of
// the library on the line's phone, the library's command in a loop, and the
// bare checked CZirovodur round trips of the same bytes. Include the
// library's own header first (its uddutInitialize and uddutClose).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "handsetlink.h"
#include "phone_serial_line.h"
#include "ratio_reporter.h"

namespace phonebench {

inline CudDutInterface* Handle(benchmark::State& state) {
  CudDutInterface* handle = nullptr;
  if (uddutInitialize(&handle, nullptr, PhoneSerialLine::kInstrument, "Tarquel", 0) != 0) {
    state.SkipWithError("uddutInitialize failed");
    return nullptr;
  }
  return handle;
}

template <class Body>
void Library(benchmark::State& state, Body body) {
  CudDutInterface* handle = Handle(state);
  if (!handle) return;
  for (auto _ : state)
    if (body(handle) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  uddutClose(handle);
}

// The commands in turn, each answer into `room` characters.
inline void Bare(benchmark::State& state, const std::vector<std::string>& commands, int room) {
  CZirovodur handle(nullptr);
  char type[] = "Tarquel";
  if (handle.Initialize(PhoneSerialLine::kInstrument, type, 0) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  std::vector<char> answer(static_cast<size_t>(room));
  for (auto _ : state)
    for (const std::string& command : commands)
      if (handle.SendReceiveCommand(command.c_str(), answer.data(), room) != 0) {
        state.SkipWithError("the round trip failed");
        return;
      }
}

// A library benchmark and its bare counterpart, printed as one figure.
struct Figure {
  const char* library;
  const char* bare;
  const char* label;
};

// Prints each figure with its ratio; 1 when one of them did not run.
inline int PrintFigures(const RatioReporter& reporter, const char* program, std::initializer_list<Figure> figures) {
  int status = 0;
  for (const Figure& f : figures) {
    const auto pair = reporter.Pair(f.library, f.bare);
    if (!pair || pair->second <= 0) {
      std::fprintf(stderr, "%s: %s did not run\n", program, f.label);
      status = 1;
      continue;
    }
    std::printf("%s %.1f us, bare CZirovodur round trip %.1f us (pty, serial device, Tarquel): ratio %.2f\n", f.label,
                pair->first * 1e6, pair->second * 1e6, pair->first / pair->second);
  }
  return status;
}

}  // namespace phonebench
