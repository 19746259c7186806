// What the tests of the phone-side libraries share: error callbacks that
// record their reports, and the call log of a stand-in library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"

namespace testkit {

// The error callback type of the bus server's interface (ErrorMessageCallback).
using ReportCallback = void (*)(const char* text, const char* caption);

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
  static ReportCallback Mode() { return &Callback; }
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

// The error mode that asks for a message box instead of a callback.
inline ReportCallback MessageBoxMode() { return reinterpret_cast<ReportCallback>(intptr_t{-1}); }

// The calls a stand-in library took, one per line (its *Standin_Calls export).
class StandinLog {
 public:
  StandinLog(const char* library, const char* calls, const char* clear) {
    module_ = plat::LoadLibrary(library);
    EXPECT_NE(module_, nullptr) << library << ": " << plat::LastLoadError();
    if (!module_) return;
    calls_ = reinterpret_cast<int (*)(char*, int)>(plat::GetProcAddress(module_, calls));
    clear_ = reinterpret_cast<void (*)()>(plat::GetProcAddress(module_, clear));
  }
  ~StandinLog() {
    if (module_) plat::FreeLibrary(module_);
  }
  StandinLog(const StandinLog&) = delete;
  StandinLog& operator=(const StandinLog&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    if (!calls_) return lines;
    std::string text(static_cast<size_t>(calls_(nullptr, 0)) + 1, '\0');
    calls_(text.data(), static_cast<int>(text.size()));
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The lines that begin with `prefix`, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
  void Clear() {
    if (clear_) clear_();
  }

 private:
  plat::LibraryHandle module_ = nullptr;
  int (*calls_)(char*, int) = nullptr;
  void (*clear_)() = nullptr;
};

}  // namespace testkit
