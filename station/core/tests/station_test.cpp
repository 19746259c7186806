// The station end to end: start-up from the fixture settings file, the
// library copies, the workers, and one position that loads its test modules
// (the stand-ins of fakes/) and sets its common module up and down as single
// steps through its worker.
#include "stationcore/station.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "core_test_support.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"
#include "stationcore/window_link.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::NoChecks;
using testing::PromptRecorder;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

// PHONE05 of the fixture: a jig box on COM7, no supply (GPIB099), no tester,
// so its worker's identification needs no instrument.
constexpr int kPosition = 4;

// The module stand-ins as the build leaves them.
fs::path StandIns() {
#ifdef FAKEBIND_DIR
  return FAKEBIND_DIR;
#else
  return plat::LibraryFolder();
#endif
}

// The jig boxes pass their self-test; nothing is opened.
class BenchDevices : public StartupDevices {
 public:
  bool LoadJigBox() override { return true; }
  bool JigSelfTest(int phonePort) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jigPorts_.push_back(phonePort);
    return true;
  }
  bool OpenInstruments(PositionInstruments&) override { return true; }
  void CloseInstruments(PositionInstruments&) override {}
  SerialHandle OpenSerial(std::string_view) override { return kNoSerialPort; }
  void CloseSerial(SerialHandle) override {}

  std::vector<int> JigPorts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jigPorts_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> jigPorts_;
};

// Keeps the phone messages (the link calls it on its own thread) and lets the
// test wait for them.
class WaitingWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
  }
  void ShowStatus(int, int, std::string_view, Rgb) override {}
  void ShowStepName(int, std::string_view) override {}
  void SetProgress(int, int) override {}
  void SetProgressColour(int, Rgb) override {}
  void SetStartCaption(int, std::string_view) override {}

  // Waits until the position has sent `count` messages with the code.
  bool WaitFor(int position, int code, int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return CountLocked(position, code) >= count; });
  }
  // "<code> <text>" of the position's messages, in order.
  std::vector<std::string> Messages(int position) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const PhoneMessage& m : messages_) {
      if (m.Position() == position) texts.push_back(Format("%d ", m.Code()) + m.text);
    }
    return texts;
  }

 private:
  int CountLocked(int position, int code) const {
    int count = 0;
    for (const PhoneMessage& m : messages_) count += m.Position() == position && m.Code() == code;
    return count;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PhoneMessage> messages_;
};

// The calls that a loaded module file recorded, one line each.
std::vector<std::string> RecordedCalls(const std::string& moduleFile) {
  plat::LibraryHandle library = plat::LoadLibrary(moduleFile);  // the worker's own handle, counted once more
  if (library == nullptr) return {"not loaded: " + plat::LastLoadError()};
  auto log = reinterpret_cast<int (*)(char*, int)>(plat::GetProcAddress(library, "fakeLog"));
  std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
  log(text.data(), static_cast<int>(text.size()));
  plat::FreeLibrary(library);
  std::vector<std::string> lines;
  std::istringstream stream(text.c_str());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    WriteFile(root_.DriveC("Dist/CONFIG/DTM_QEX_CAL.ini"), ReadFile(DataFile("setup/DTM_QEX_CAL.ini")));
    // The library folder: the ten libraries that every position copies (the
    // five test modules from their stand-ins) and the shared common module.
    const fs::path standIns = StandIns();
    libraries_ = root_.Path() / "lib";
    fs::create_directories(libraries_);
    const std::set<std::string> modules = {"twogverify", "twogtrim", "threegverify", "threegtrim", "boardverify"};
    for (const char* name : kPositionLibraries) {
      const fs::path file = libraries_ / (std::string(name) + ".so");
      if (modules.count(name) == 0) {
        WriteFile(file, name);  // copied, never loaded here
        continue;
      }
      const fs::path standIn = standIns / ("fakebind_" + std::string(name) + ".so");
      ASSERT_TRUE(fs::exists(standIn)) << standIn << " is not built";
      fs::copy_file(standIn, file);
    }
    ASSERT_TRUE(fs::exists(standIns / "fakebind_sharedsteps.so")) << "the common module's stand-in is not built";
    fs::copy_file(standIns / "fakebind_sharedsteps.so", libraries_ / "sharedsteps.so");
    setenv("BENCHDESK_LIBDIR", libraries_.c_str(), 1);
  }
  void TearDown() override { unsetenv("BENCHDESK_LIBDIR"); }

  // Runs one step on the position's worker and waits for its end.
  void RunStep(CTestPlan& worker, StepId id) {
    const int ended = ++stepsEnded_;
    ASSERT_TRUE(worker.PostStep(id, kRunOneStep));
    ASSERT_TRUE(window_.WaitFor(worker.Position(), msg::kTestEnded, ended)) << "step " << id;
  }

  // First: outlives every thread that waits on it.
  testkit::ScopedVirtualClock clock_;
  TempStationRoot root_;
  PromptRecorder prompts_;
  fs::path libraries_;
  WaitingWindow window_;
  WindowLink link_{window_};
  BenchDevices devices_;
  NoChecks checks_;
  StationState state_;
  int stepsEnded_ = 1;  // the worker's own run ends once before its steps
};

TEST_F(StationTest, APositionLoadsItsModulesAndSetsThemUpAndDownAsSteps) {
  Station station(state_, checks_, &devices_);
  ASSERT_EQ(station.Start(), std::nullopt);

  // The settings file drove the start: the jig boxes of the five complete
  // positions, the bus server's tree, the copies of every position.
  EXPECT_EQ(devices_.JigPorts(), (std::vector<int>{3, 4, 6, 7, 10}));
  // Phone 5's port in the bus server's tree.
  auto port = plat::Registry("HKEY_LOCAL_MACHINE").GetValue(std::string(kBusTreeRoot) + "\\BusDevice\\Serial5", "BoardId");
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->AsDword(), 7u);
  EXPECT_TRUE(fs::exists(libraries_ / "sharedsteps.so"));
  for (int i = 0; i < kPositions; ++i) EXPECT_TRUE(fs::exists(libraries_ / Format("boardverify_%d.so", i))) << i;
  ASSERT_TRUE(station.Startup().Position(kPosition).Usable());
  EXPECT_TRUE(state_.runners.Has(step::LOAD_DLL_FUNTION));
  EXPECT_TRUE(state_.runners.Has(step::UTM_BASEBAND_THERMISTOR_CHECK));  // the step runners too
  EXPECT_TRUE(state_.runners.Has(step::UTM_SET_RF_ATTENUATION));

  // The shift dialog's choice: no separating box (the fixture names none for
  // this pair). No position runs phones; the steps come one by one.
  state_.options.separating = false;
  for (int i = 0; i < kPositions; ++i) state_.SetPositionState(i, kPositionIdle);
  station.Run(link_);
  CTestPlan& worker = *station.Startup().Position(kPosition).worker;
  ASSERT_TRUE(window_.WaitFor(kPosition, msg::kTestEnded, 1));

  RunStep(worker, step::LOAD_DLL_FUNTION);
  EXPECT_TRUE(station.Binding().Mark(kPosition, kMarkLoaded));
  RunStep(worker, step::UTM_COMMON_SETUP);
  EXPECT_TRUE(station.Binding().Mark(kPosition, kMarkCommonSetup));
  RunStep(worker, step::UTM_COMMON_CLEANUP);
  EXPECT_FALSE(station.Binding().Mark(kPosition, kMarkCommonSetup));

  const std::vector<std::string> messages = window_.Messages(kPosition);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "14 DLL LOAD DONE"), messages.end());
  for (const std::string& message : messages) EXPECT_EQ(message.rfind("12 ", 0), std::string::npos) << message;

  // The common module (shared by every position) saw phone 5 set up with
  // its channel and set down again.
  const std::vector<std::string> calls = RecordedCalls((libraries_ / "sharedsteps.so").string());
  ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0].rfind("utmSetup DutNo=5 NumberOfDuts=8 ", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1].rfind("utmSetComSettings DutNo=5 SerialChannel=1 Baudrate=115200", 0), 0u) << calls[1];
  EXPECT_EQ(calls[2], "utmCleanup DutNo=5");

  // A line hand-over lends phone 1's tester to this position: its tester
  // set-up names the partner's tester, with its own driver copy.
  station.HandoverView().LendTester(kPosition, 0);
  RunStep(worker, step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER);
  const std::vector<std::string> testerCalls = RecordedCalls((libraries_ / "twogverify_4.so").string());
  ASSERT_EQ(testerCalls.size(), 1u) << ::testing::PrintToString(testerCalls);
  EXPECT_NE(testerCalls[0].find("szTesterId=GsmMobileTester1 szTesterLibrary=cellprobe2_4.dll"), std::string::npos)
      << testerCalls[0];

  station.Stop();
  EXPECT_FALSE(state_.runners.Has(step::LOAD_DLL_FUNTION));
  EXPECT_FALSE(state_.runners.Has(step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER));
  EXPECT_FALSE(state_.runners.Has(step::UTM_BASEBAND_THERMISTOR_CHECK));
  EXPECT_EQ(state_.equipment, nullptr);
}

}  // namespace
}  // namespace station
