// What the tests of the phone-side libraries share: error callbacks that
// record their reports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "benchplat/dynlib.h"
#include "busbroker.h"
#include "testkit/report_capture.h"

namespace duttest {

using testkit::Report;
using testkit::Reports;

inline ErrorMessageCallback MessageBoxCallback() { return testkit::MessageBoxMode(); }

// printf rules into a string (results of calls written as one text).
inline std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A per-position copy of a library of the library folder, as the station
// makes one: <library>.so copied to a name of its own and loaded; removed
// again at the end.
class PositionCopy {
 public:
  PositionCopy(const std::string& library, int position)
      : path_(plat::LibraryFolder() /
              (library + "_" + std::to_string(getpid()) + "_" + std::to_string(position) + ".so")) {
    std::string why;
    EXPECT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / (library + ".so"), path_, &why)) << why;
    module_ = plat::LoadLibrary(path_.string());
    EXPECT_NE(module_, nullptr) << plat::LastLoadError();
  }
  ~PositionCopy() {
    if (module_) plat::FreeLibrary(module_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  PositionCopy(const PositionCopy&) = delete;
  PositionCopy& operator=(const PositionCopy&) = delete;

  // The export of that name as a pointer of the export's type.
  template <class F>
  F Bind(const char* name) const {
    return module_ ? reinterpret_cast<F>(plat::GetProcAddress(module_, name)) : nullptr;
  }
  bool Unload() {
    const bool freed = plat::FreeLibrary(module_);
    module_ = nullptr;
    return freed;
  }

 private:
  std::filesystem::path path_;
  plat::LibraryHandle module_ = nullptr;
};

}  // namespace duttest
