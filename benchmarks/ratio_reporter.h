// A console reporter that also keeps the real time per iteration of each
// benchmark, keyed by its function name, so a program can print the ratio of
// two figures after the run. With repetitions the median run counts, so other
// work on the machine does not decide the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations <= 0 || run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
        seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The figures of `first` and `second`; none when either did not run (a
  // filtered run).
  std::optional<std::pair<double, double>> Pair(const std::string& first, const std::string& second) const {
    auto a = seconds.find(first);
    auto b = seconds.find(second);
    if (a == seconds.end() || b == seconds.end()) return std::nullopt;
    return std::make_pair(a->second, b->second);
  }
};
