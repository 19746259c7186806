// What the client tests share: the call log and script of one test-tree
// library, and the reports of the client's error callback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "testkit/report_capture.h"

namespace twogtest {

using testkit::Reports;

// The library `file` as the client loads it, with its log and script.
class FakeLibrary {
 public:
  FakeLibrary(const char* file, const std::string& prefix)
      : log_(file, (prefix + "Standin_Calls").c_str(), (prefix + "Standin_ClearCalls").c_str()) {
    module_ = plat::LoadLibrary(file);
    setResult_ = reinterpret_cast<void (*)(const char*, int)>(
        plat::GetProcAddress(module_, (prefix + "Standin_SetResult").c_str()));
    queue_ = reinterpret_cast<void (*)(const char*, double)>(
        plat::GetProcAddress(module_, (prefix + "Standin_Queue").c_str()));
    setThrow_ = reinterpret_cast<void (*)(const char*, int)>(
        plat::GetProcAddress(module_, (prefix + "Standin_SetThrow").c_str()));
    reset_ = reinterpret_cast<void (*)()>(plat::GetProcAddress(module_, (prefix + "Standin_Reset").c_str()));
    if (reset_) reset_();
  }
  ~FakeLibrary() {
    if (module_) plat::FreeLibrary(module_);
  }
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  void SetResult(const char* name, int result) { setResult_(name, result); }
  void SetThrow(const char* name) { setThrow_(name, 1); }
  void Queue(const char* name, double value) { queue_(name, value); }
  std::vector<std::string> Calls() const { return log_.Lines(); }
  std::string Last() const {
    std::vector<std::string> lines = log_.Lines();
    return lines.empty() ? std::string() : lines.back();
  }
  void Clear() { log_.Clear(); }
  // Clears the log, the scripted results and the queued values.
  void Reset() { reset_(); }
  // Another control export of the library.
  void* Symbol(const char* name) const { return plat::GetProcAddress(module_, name); }

 private:
  testkit::StandinLog log_;
  plat::LibraryHandle module_ = nullptr;
  void (*setResult_)(const char*, int) = nullptr;
  void (*setThrow_)(const char*, int) = nullptr;
  void (*queue_)(const char*, double) = nullptr;
  void (*reset_)() = nullptr;
};

template <int N>
std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (const testkit::Report& report : Reports<N>::Take()) texts.push_back(report.text);
  return texts;
}

}  // namespace twogtest
