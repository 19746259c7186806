// What the common module's tests share: sharedsteps.so loaded by name, its
// exports called as the station calls them, and the calls of the test-tree
// supply, phone and jig libraries it loads, in one log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_support.h"
#include "sharedsteps.h"
#include "testkit/capture.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace sharedtest {

using namespace sharedsteps;

struct ErrorCall {
  int type, code;
  std::string title, message;
};

// The callbacks of one test process.
inline std::mutex g_lock;
inline std::vector<ErrorCall> g_errors;
inline std::vector<std::string> g_lines;
inline void RecordError(int type, int code, const char* title, const char* message) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_errors.push_back({type, code, title, message});
}
inline void RecordLine(const char* line) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(line);
}

class Module {
 public:
  Module() {
    library_ = plat::LoadLibrary("sharedsteps.dll");
    EXPECT_NE(library_, nullptr) << plat::LastLoadError();
  }
  ~Module() {
    if (library_) plat::FreeLibrary(library_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Calls export `name` with the records and a block of its own; the block
  // is kept for the test to read (ErrorText).
  template <typename In, typename Out>
  int Call(const char* name, In& in, Out& out) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library_, name));
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return -12345;
    params_ = SystemParams{};
    params_.ErrorCallback = &RecordError;
    params_.LogCallback = &RecordLine;
    return entry(&in, &out, &params_);
  }
  template <typename In>
  int Call(const char* name, In& in) {
    UtmNoData out{};
    return Call(name, in, out);
  }
  std::string ErrorText() const { return params_.ErrorText; }

 private:
  plat::LibraryHandle library_ = nullptr;
  SystemParams params_{};
};

// A set-up record with the test-tree libraries.
inline SetupIndata SetupRecord(int dutNo = 1, bool fixture = true, bool vbat = true, bool dcio = false) {
  SetupIndata in{};
  in.DutNo = dutNo;
  in.NumberOfDuts = 8;
  in.NumberOfSerialChannels = 1;
  in.ShowMessageBox = 0;
  in.UseFixture = fixture;
  in.UsePowerSupplyVbat = vbat;
  in.UsePowerSupplyDCIO = dcio;
  in.UartVoltage = 1.8;
  in.FlashVppBootVoltage = 6.5;
  in.FlashVppStartVoltage = 5.0;
  in.ControllerName = "Controller";
  in.PowerSupplyVbatName = "PowerSupplyVbat";
  in.PowerSupplyDCIOName = "PowerSupplyDCIO";
  in.SwitchName = "Switch";
  in.DutCommonName = "Zirovodur";
  in.ControllerFileName = "fakerig_full.dll";
  in.PowerSupplyVbatFileName = "fakesupply_full.dll";
  in.PowerSupplyDCIOFileName = "fakesupply_full.dll";
  in.SwitchFileName = "fakerig_full.dll";
  in.DutCommonFileName = "fakebasics_full.dll";
  return in;
}

class SharedStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    Clear();
  }
  void Clear() {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_errors.clear();
      g_lines.clear();
    }
    calls_.Clear();
  }
  static std::vector<ErrorCall> Errors() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_errors;
  }
  // The log lines without the banners.
  static std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> lines;
    for (const std::string& line : g_lines)
      if (line.rfind("*** ", 0) != 0) lines.push_back(line);
    return lines;
  }
  void SetFake(const char* name, const std::string& value) {
    std::ofstream(root_.Path() / name, std::ios::trunc) << value;
  }
  int SetUpDut(SetupIndata in) {
    const int result = module_.Call("utmSetup", in);
    Clear();
    return result;
  }

  testkit::ScopedVirtualClock clock_{10000};
  testkit::TempStationRoot root_;
  clienttest::FakeCalls calls_{root_.Path()};
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  Module module_;
};

}  // namespace sharedtest
