// What the clients' tests share: the call log of the test-tree libraries,
// whether a library is mapped, and the report recorders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/report_capture.h"

namespace clienttest {

using testkit::Reports;

// The file the test-tree libraries append their calls to, for one test.
class FakeCalls {
 public:
  explicit FakeCalls(const std::filesystem::path& folder) : path_(folder / "fake-calls.log") {
    setenv("FAKE_CALL_LOG", path_.c_str(), 1);
    Clear();
  }
  ~FakeCalls() { unsetenv("FAKE_CALL_LOG"); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }
  void Clear() { std::ofstream(path_, std::ios::trunc); }

 private:
  std::filesystem::path path_;
};

// True while a file whose name holds `part` is mapped into the process.
inline bool Mapped(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The texts of the reports one recorder took, in order.
template <int N>
std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (const testkit::Report& report : Reports<N>::Take()) texts.push_back(report.text);
  return texts;
}

}  // namespace clienttest
