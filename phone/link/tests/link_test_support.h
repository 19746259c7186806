// What the telephone server's tests share: report capture and a look at the
// settings the scripted bus received.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testkit/fake_bus.h"

namespace linktest {

struct Report {
  std::string text;
  std::string caption;
};

// An error mode that records what it is given. Each N is its own recorder, so
// a test can tell which mode a report went to.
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
    List().push_back({text, caption});
  }
  static ErrorMessageCallback Mode() { return &Callback; }
  static std::vector<Report> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    std::vector<Report> taken;
    taken.swap(List());
    return taken;
  }
  static void Clear() { Take(); }
  static bool Contains(const std::string& part) {
    std::lock_guard<std::mutex> guard(Mutex());
    return std::any_of(List().begin(), List().end(),
                       [&](const Report& report) { return report.text.find(part) != std::string::npos; });
  }
  static size_t Count() {
    std::lock_guard<std::mutex> guard(Mutex());
    return List().size();
  }
};

using Setting = std::pair<int, int>;

// The Setting calls (id, value) the instrument received, in order.
inline std::vector<Setting> SettingsOf(const testkit::FakeInstrument& instrument) {
  std::vector<Setting> settings;
  for (const testkit::FakeCall& call : instrument.Calls())
    if (call.op == testkit::FakeOp::Setting) settings.emplace_back(call.settingId, call.value);
  return settings;
}

inline int CountOf(const testkit::FakeInstrument& instrument, testkit::FakeOp op) {
  int count = 0;
  for (const testkit::FakeCall& call : instrument.Calls())
    if (call.op == op) ++count;
  return count;
}

inline ErrorMessageCallback MessageBoxMode() { return reinterpret_cast<ErrorMessageCallback>(intptr_t{-1}); }

}  // namespace linktest
