// The main window's commands on a running station whose positions load the
// module stand-ins: the exit while positions clean up, ROBOT / MANUAL while a
// phone is under test, and the manual panel on the bus server's offline
// device of the tree that start-up wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "core_test_support.h"
#include "window_test_support.h"
#include "stationcore/main_window.h"
#include "stationcore/module_binding.h"
#include "stationcore/station_setup.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"
#include "testkit/plain_models.h"
#include "testkit/virtual_clock.h"
#ifdef BUSPANEL_LIBRARY
#include "buspanel.h"
#endif

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::NoChecks;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

using windowtest::PromptsByText;
using windowtest::RecordingView;

fs::path StandIns() {
#ifdef FAKEBIND_DIR
  return FAKEBIND_DIR;
#else
  return plat::LibraryFolder();
#endif
}

// A step that holds its worker until the test lets it go.
class HeldStep {
 public:
  int Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return kStepPassed;
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

class BenchDevices : public StartupDevices {
 public:
  bool LoadJigBox() override { return true; }
  bool JigSelfTest(int) override { return true; }
  bool OpenInstruments(PositionInstruments&) override { return true; }
  void CloseInstruments(PositionInstruments&) override {}
  SerialHandle OpenSerial(std::string_view) override { return kNoSerialPort; }
  void CloseSerial(SerialHandle) override {}
};

// PHONE05 of the fixture needs no instrument.
constexpr int kFree = 4;

class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    std::string settings = ReadFile(DataFile("setup/DTM_QEX_CAL.ini"));
    settings.replace(settings.find("SEPERATING=1"), 12, "SEPERATING=0");
    settings.replace(settings.find("CELL_MODE=2"), 11, "CELL_MODE=0");
    // Phones come from the robot, not from the loop test.
    settings.replace(settings.find("LOOPTEST=1"), 10, "LOOPTEST=0");
    WriteFile(root_.DriveC("Dist/CONFIG/DTM_QEX_CAL.ini"), settings);
    // The position libraries, the five test modules from their stand-ins,
    // and the shared common module.
    const fs::path standIns = StandIns();
    libraries_ = root_.Path() / "lib";
    fs::create_directories(libraries_);
    const std::set<std::string> modules = {"twogverify", "twogtrim", "threegverify", "threegtrim", "boardverify"};
    for (const char* name : kPositionLibraries) {
      const fs::path file = libraries_ / (std::string(name) + ".so");
      if (modules.count(name) == 0) {
        WriteFile(file, name);
        continue;
      }
      const fs::path standIn = standIns / ("fakebind_" + std::string(name) + ".so");
      ASSERT_TRUE(fs::exists(standIn)) << standIn << " is not built";
      fs::copy_file(standIn, file);
    }
    ASSERT_TRUE(fs::exists(standIns / "fakebind_sharedsteps.so"));
    fs::copy_file(standIns / "fakebind_sharedsteps.so", libraries_ / "sharedsteps.so");
    setenv("BENCHDESK_LIBDIR", libraries_.c_str(), 1);
    work_ = root_.Path() / "work";
    fs::create_directories(work_ / "Model");
    // Each phone loads the modules and sets the common module up first.
    WriteFile(work_ / "Model" / "ABC_X_V12.mdl",
              "[COMMON]\nGPS_TYPE=1\n[TEST_SEQUENCE]\n0=LOAD_DLL_FUNTION\n1=UTM_COMMON_SETUP\n2=LOOP_START\n"
              "3=UTM_COMMON_START_DUT_CTS_ON\n4=LOOP_END\n5=UTM_COMMON_CLEANUP\n6=TEST_END\n");
    previousWork_ = fs::current_path();
    fs::current_path(work_);
    state_.checks = &checks_;
    hooks_.devices = &devices_;
    hooks_.libraryFolder = libraries_;
    hooks_.decipher = [](std::string_view mdl, std::string_view edl) { return testkit::CopyPlainModel(mdl, edl); };
  }
  void TearDown() override {
    held_.Release();
    if (model_) End();
    fs::current_path(previousWork_);
    unsetenv("BENCHDESK_LIBDIR");
  }

  void Pump() {
    link_->Window().Pump();
    model_->Window().Pump();
  }
  template <typename Condition>
  bool PumpUntil(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The station in line mode, its free position ready.
  void Start() {
    model_ = std::make_unique<MainWindowModel>(state_, view_, hooks_);
    link_ = std::make_unique<WindowLink>(*model_, false);
    model_->SetCommandLine(ParseCommandLine("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
    ASSERT_TRUE(model_->Initialise(*link_));
    ASSERT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); })) << ::testing::PrintToString(view_.lines);
    worker_ = model_->TheStation()->Startup().Position(kFree).worker.get();
    ASSERT_NE(worker_, nullptr);
  }
  // The robot starts the free position's phone: it loads the modules, sets
  // the common module up, and its power-on step holds it.
  void HoldPowerOn() {
    state_.runners.Set(step::UTM_COMMON_START_DUT_CTS_ON, [this](CTestPlan&, int, int, int) { return held_.Run(); });
  }
  void HoldAPhoneUnderTest() {
    HoldPowerOn();
    state_.SetPositionState(kFree, kPositionActive);
    worker_->SetStartAcknowledged(true);
    worker_->RobotStart().Set();
    ASSERT_TRUE(PumpUntil([&] { return held_.Entered(); })) << ::testing::PrintToString(view_.lines);
    ASSERT_EQ(worker_->ResultWord(), kRunning);
    ASSERT_TRUE(model_->TheStation()->Binding().Mark(kFree, kMarkCommonSetup));
  }
  void End() {
    std::atomic<bool> done{false};
    std::thread ender([&] {
      model_->Shutdown();
      done = true;
    });
    PumpUntil([&] { return done.load(); });
    ender.join();
    link_.reset();
    model_.reset();
  }

  testkit::ScopedVirtualClock clock_;
  TempStationRoot root_;
  PromptsByText prompts_;  // every box its default answer
  HeldStep held_;
  fs::path libraries_, work_, previousWork_;
  BenchDevices devices_;
  NoChecks checks_;
  StationState state_;
  MainWindowHooks hooks_;
  RecordingView view_;
  std::unique_ptr<MainWindowModel> model_;
  std::unique_ptr<WindowLink> link_;
  CTestPlan* worker_ = nullptr;
};

TEST_F(WindowCommands, TheThirdExitEndsWhileThePositionsStillCleanUp) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(HoldAPhoneUnderTest());

  // The first two stop the testing position and stay open: it still has
  // its modules set up.
  for (int request = 1; request <= 2; ++request) {
    model_->Exit();
    EXPECT_EQ(model_->ExitRequests(), request);
    EXPECT_FALSE(view_.closed) << request;
    EXPECT_EQ(model_->Place(kFree).rows[0], "Wait Please") << request;
    EXPECT_EQ(state_.PositionState(kFree), kPositionStopped) << request;
  }
  EXPECT_TRUE(model_->TheStation()->Binding().Mark(kFree, kMarkCommonSetup));
  // The third ends at once.
  model_->Exit();
  EXPECT_EQ(model_->ExitRequests(), 3);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.exitCode, 0);
  EXPECT_TRUE(view_.Has("exit"));
  EXPECT_EQ(prompts_.Count("Program Exit?"), 3);
}

TEST_F(WindowCommands, RobotManualIsRefusedWhileAPhoneIsUnderTest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(HoldAPhoneUnderTest());
  ASSERT_EQ(state_.FeedMode(), kFeedRobot);
  model_->RobotManual();
  EXPECT_EQ(prompts_.Count("NOW IS TESTING. USING AFTER TEST COMPLETE!"), 1);
  EXPECT_EQ(prompts_.Count("Manual Mode Change?"), 0);
  EXPECT_EQ(state_.FeedMode(), kFeedRobot);
  EXPECT_EQ(model_->Texts().robotMode.text, "ROBOT");
  // So is a calibration run.
  model_->Calibration();
  EXPECT_EQ(prompts_.Count("NOW IS TESTING. USING AFTER TEST COMPLETE!"), 2);
  EXPECT_FALSE(model_->CalibrationState().Running());

  // Once the phone is done the mode changes.
  state_.SetPositionState(kFree, kPositionStopped);
  held_.Release();
  ASSERT_TRUE(PumpUntil([&] { return worker_->ResultWord() != kRunning; }));
  model_->RobotManual();
  EXPECT_EQ(state_.FeedMode(), kFeedManual);
  EXPECT_EQ(model_->Texts().robotMode.text, "MANUAL");
}

TEST_F(WindowCommands, CalibrationReleasesEveryReadyWorkerAndStopTakesItsRequestBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  HoldPowerOn();
  model_->Calibration();  // the boxes' defaults: OK
  ASSERT_EQ(prompts_.Count("Calibration Running?"), 1) << ::testing::PrintToString(prompts_.Texts());
  EXPECT_EQ(prompts_.Count("Calibration Fixture Connection!"), 1);
  EXPECT_TRUE(model_->CalibrationState().Running());
  EXPECT_TRUE(view_.Has("calibration bar 0"));
  // In robot mode the worker runs its phone without the robot's start.
  ASSERT_TRUE(PumpUntil([&] { return held_.Entered(); }));
  model_->OnPhoneMessage(PhoneMessage{static_cast<uint32_t>(kFree * 1000 + 50), "XO Cal"});
  EXPECT_EQ(model_->CalibrationState().Value(), 5);
  model_->StopCalibration();
  EXPECT_FALSE(model_->CalibrationState().Running());
  EXPECT_TRUE(view_.Has("calibration closed"));
}

#ifdef BUSPANEL_LIBRARY
// The panel's objects come from the panel library, which brings the bus
// server with it: loaded after start-up wrote the tree, which it reads then.
PanelBusFactory PanelLibrary() {
  return []() -> std::unique_ptr<PanelBus> {
    static plat::LibraryHandle library = plat::LoadLibrary(BUSPANEL_LIBRARY);
    if (library == nullptr) return nullptr;
    auto create = reinterpret_cast<BusPanelCreateFn>(plat::GetProcAddress(library, "BusPanelCreate"));
    return create ? std::unique_ptr<PanelBus>(create()) : nullptr;
  };
}

TEST_F(WindowCommands, TheManualPanelTalksToTheOfflineDeviceOfTheTreeStartUpWrote) {
  hooks_.panelBus = PanelLibrary();
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<std::string> ids = model_->PanelInstruments();
  ASSERT_NE(std::find(ids.begin(), ids.end(), "Combiner1"), ids.end()) << ::testing::PrintToString(ids);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "PowerSupply5"), ids.end());

  // Combiner1 is on the offline device, which has no simulation file here:
  // it identifies first, then answers its fixed reading.
  model_->PanelSelect("Combiner1");
  EXPECT_TRUE(model_->Place(0).messages.empty()) << model_->Place(0).messages.at(0).columns[0];
  model_->PanelSendReceive("*IDN?");
  model_->PanelSend("MEAS:VOLT?");
  model_->PanelReceive();
  std::vector<std::string> rows;
  for (const ListRow& row : model_->Place(0).results) rows.push_back(row.columns[0]);
  EXPECT_EQ(rows, (std::vector<std::string>{"> *IDN?", "< Unknown instrument!", "MEAS:VOLT?", "< 1.23"}));

  // An id the tree does not hold.
  model_->PanelSelect("NoSuchInstrument");
  ASSERT_FALSE(model_->Place(0).messages.empty());
  EXPECT_EQ(model_->Place(0).messages.at(0).columns[0], "busbroker ID Error");
  model_->PanelSend("X");
  EXPECT_EQ(model_->Place(0).messages.at(0).columns[0], "busbroker Send Fail");
}
#endif

}  // namespace
}  // namespace station
