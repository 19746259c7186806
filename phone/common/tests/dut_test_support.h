// What the tests of the phone-side libraries share: error callbacks that
// record their reports.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "busbroker.h"

namespace duttest {

struct Report {
  std::string text;
  std::string caption;
};

// An error callback that records what it is given. Each N is a callback of
// its own, so a test can tell which callback a report went to.
template <int N>
struct Reports {
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Report>& List() {
    static std::vector<Report> list;
    return list;
  }
  static void Callback(const char* text, const char* caption) {
    std::lock_guard<std::mutex> guard(Mutex());
    List().push_back({text ? text : "", caption ? caption : ""});
  }
  static ErrorMessageCallback Mode() { return &Callback; }
  static std::vector<Report> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    std::vector<Report> taken;
    taken.swap(List());
    return taken;
  }
  static void Clear() { Take(); }
  static size_t Count() {
    std::lock_guard<std::mutex> guard(Mutex());
    return List().size();
  }
  static bool Contains(const std::string& part) {
    std::lock_guard<std::mutex> guard(Mutex());
    return std::any_of(List().begin(), List().end(),
                       [&](const Report& report) { return report.text.find(part) != std::string::npos; });
  }
  // The last report; empty when there was none.
  static Report Last() {
    std::lock_guard<std::mutex> guard(Mutex());
    return List().empty() ? Report{} : List().back();
  }
};

inline ErrorMessageCallback MessageBoxCallback() { return reinterpret_cast<ErrorMessageCallback>(intptr_t{-1}); }

}  // namespace duttest
