// What the tests of the WCDMA modules over the test-tree tester driver and
// phone library share: the module's log lines, the driver's calls picked by
// prefix, and a fixture that loads a copy of threegverify.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_support.h"
#include "testkit/temp_root.h"
#include "threegverify.h"

namespace threegtest {

// The lines the modules log, kept until they are taken.
inline std::mutex g_lock;
inline std::vector<std::string> g_lines;
inline void RecordLine(const char* line) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(line ? line : "");
}
inline std::vector<std::string> TakeLines() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> lines;
  lines.swap(g_lines);
  return lines;
}
inline bool Logged(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The calls of the log that start with one of `prefixes`, in order.
inline std::vector<std::string> OnlyCalls(const clienttest::FakeCalls& calls,
                                          std::initializer_list<const char*> prefixes) {
  std::vector<std::string> kept;
  for (const std::string& line : calls.Lines())
    for (const char* prefix : prefixes)
      if (line.rfind(prefix, 0) == 0) {
        kept.push_back(line);
        break;
      }
  return kept;
}

// A copy of threegverify (named `copy` in the station root) with its
// exports called over the test-tree tester driver and phone library.
class VerifyCopyTest : public ::testing::Test {
 protected:
  explicit VerifyCopyTest(const char* copy) : copy_(copy) {}
  void SetUp() override {
    TakeLines();
    const auto to = root_.Path() / copy_;
    ASSERT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / "threegverify.so", to));
    library_ = plat::LoadLibrary(to.string());
    ASSERT_NE(library_, nullptr) << plat::LastLoadError();
  }
  void TearDown() override {
    if (library_) plat::FreeLibrary(library_);
  }
  void Set(const std::string& name, const std::string& value) {
    std::ofstream(root_.Path() / name, std::ios::trunc) << value;
  }
  int Call(const char* name, void* in, void* out) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library_, name));
    EXPECT_NE(entry, nullptr) << name;
    params_ = SystemParams{};
    params_.LogCallback = &RecordLine;
    return entry ? entry(in, out, &params_) : -1;
  }
  std::string ErrorText() const { return params_.ErrorText; }
  // The tester (of `type`) and, for the verbose setting, the phone client.
  void SetUpTester(const char* type, const char* verbose = "NO") {
    Set("tester-type", type);
    UtmNoData none{};
    threegverify::SetupIndata phone{0, 0, "Zirovodur1-1", nullptr, "fakephone3_full.dll", 0, verbose};
    ASSERT_EQ(Call("utmSetup", &phone, &none), 0);
    threegverify::Setup3gppMobileTesterIndata tester{"3gppMobileTester1", "fakeprobe3_full.dll", "YES", 0};
    threegverify::TesterTypeOutdata out{};
    ASSERT_EQ(Call("utmSetup3gppMobileTester", &tester, &out), 0) << ErrorText();
    calls_.Clear();
    TakeLines();
  }
  void CleanUp() {
    UtmNoData none{};
    threegverify::Cleanup3gppMobileTesterIndata keep{"NO"};
    EXPECT_EQ(Call("utmCleanup3gppMobileTester", &keep, &none), 0);
    EXPECT_EQ(Call("utmCleanup", &none, &none), 0);
  }
  std::vector<std::string> Only(std::initializer_list<const char*> prefixes) { return OnlyCalls(calls_, prefixes); }

  const char* copy_;
  testkit::TempStationRoot root_;
  clienttest::FakeCalls calls_{root_.Path()};
  plat::LibraryHandle library_ = nullptr;
  SystemParams params_{};
};

}  // namespace threegtest
