// The common steps of one position over the real common module: LOAD_DLL
// binds "sharedsteps.dll" (and stand-ins of the radio and baseband modules),
// the module drives the supply through its driver on a simulated supply at a
// GPIB address and the phone through the phone service library on a
// simulated phone that the supply feeds, over a pty COM link. The station's
// own supply access reaches the same supply. Real time: the phone service
// library's port waits do not run on the platform clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "benchplat/dynlib.h"
#include "core_test_support.h"
#include "gpib_supply_bench.h"
#include "position_equipment.h"
#include "stationcore/instruments.h"
#include "stationcore/module_binding.h"
#include "stationcore/station.h"
#include "stationcore/step_runners.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"
#include "testkit/keep_loaded.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_handset.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_supply.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Journal = std::vector<std::pair<uint64_t, std::string>>;

constexpr int kSupplyAddress = 5;

// The stand-ins of the modules other than the common one.
const std::map<ModuleSlot, std::string> kStandIns = {
    {kModuleWcdmaTest, "fakebind_threegverify"}, {kModuleWcdmaTune, "fakebind_threegtrim"},
    {kModuleGsmTest, "fakebind_twogverify"},     {kModuleGsmTune, "fakebind_twogtrim"},
    {kModuleBaseband, "fakebind_boardverify"},
};

// A library folder of the test's own: every library of the build, and the
// position's module files, the common module being the real one.
class LibraryFolder {
 public:
  explicit LibraryFolder(int position) {
    const fs::path built = plat::LibraryFolder();
    std::string pattern = (fs::temp_directory_path() / "sharedsteps-position-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
      if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), folder_ / entry.path().filename());
    }
    for (const auto& [module, standIn] : kStandIns) {
      std::string name = ModuleFileName(module, position);
      name = name.substr(0, name.size() - 4) + ".so";
      fs::remove(folder_ / name);
      fs::copy_file(fs::path(FAKEBIND_DIR) / (standIn + ".so"), folder_ / name);
    }
    setenv("BENCHDESK_LIBDIR", folder_.c_str(), 1);
  }
  ~LibraryFolder() {
    unsetenv("BENCHDESK_LIBDIR");
    std::error_code error;
    fs::remove_all(folder_, error);
  }

 private:
  fs::path folder_;
};

using testing::BenchEquipment;

const char* const kModel =
    "[COMMON]\n"
    "[TEST_ITEM_4]\nEntry_0_Value=%d\n"
    "[TEST_ITEM_6]\nEntry_0_Value=3.8\nEntry_1_Value=1.0\nEntry_2_Value=0.05\n"
    "[TEST_SEQUENCE]\n0=LOOP_START\n1=UTM_COMMON_START_DUT_CTS_ON\n2=LOOP_END\n";

class SharedStepsPositionTest : public ::testing::Test {
 protected:
  explicit SharedStepsPositionTest(testkit::SimHandsetConfig config = {},
                                   testkit::SimSupplyConfig supply = testkit::SimSupply::E3632A()) {
    testkit::KeepChainLibrariesLoaded();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
    supplies_ = std::make_unique<clienttest::GpibSupply>(bus_, Texts{"PowerSupply1"}, std::move(supply));
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel1");
    handset_ = std::make_unique<testkit::SimHandset>(phone_, service_, Supply(), nullptr, config);
    phone_.On("HWVR").Payload("\"MP 1.000\"").Payload("1,\"MP 1.000\"");
    phone_.On("RRTC").Payload("");

    state_.options.modelName = "ABC_X_V12";
    state_.options.hwVersion = "MP 1.000";
    state_.equipment = &equipment_;
    state_.checks = &checks_;
    UseModel(5000);
    PositionInstruments& i = equipment_.instruments;
    i.board = 0;
    i.supplyAddress = kSupplyAddress;
    EXPECT_TRUE(i.OpenAndClear());
    EXPECT_EQ(i.IdentifyInstruments({}), kEquipReady);
    Supply().ClearWrites();
  }
  ~SharedStepsPositionTest() override {
    if (plan_) {
      Run(step::UTM_COMMON_CLEANUP);
      for (plat::LibraryHandle& handle : plan_->ModuleHandles()) {
        if (handle != nullptr) plat::FreeLibrary(handle);
        handle = nullptr;
      }
      plan_.reset();
    }
    equipment_.instruments.CloseDevices();
    handset_.reset();
  }

  void UseModel(int startupTimeout) {
    testing::WriteFile(root_.DriveC("Program Files/Win32/ABC_X_V12.edl"), Format(kModel, startupTimeout));
    ModelReadOptions options;
    options.modelName = "ABC_X_V12";
    options.lineMode = true;
    ASSERT_EQ(ReadModelFile(options, model_), kModelRead) << model_.Error();
    state_.modelFile = &model_;
    const bool flag = state_.model.powerSupplyQex;
    state_.model = EngineModelFrom(model_);
    state_.model.powerSupplyQex = flag;
  }

  CTestPlan& Plan() {
    if (!plan_) {
      plan_ = std::make_unique<CTestPlan>(state_, 0);
      plan_->BindToStation(window_);
      binding_.Register(state_.runners);
      runners_.Register(state_.runners);
    }
    return *plan_;
  }
  int Run(StepId id) { return state_.runners.Run(id, Plan(), -1, 0, 0); }

  testkit::SimSupply& Supply() { return supplies_->Supply(); }
  Texts Rows(int code) const { return window_.Texts(code); }
  bool HasRow(int code, const std::string& text) const {
    const Texts rows = Rows(code);
    return std::find(rows.begin(), rows.end(), text) != rows.end();
  }
  // The result lines that went to the window, without their seconds.
  Texts Lines() const { return testing::ResultLines(window_); }
  // The phone's command lines from the first one that starts with `from`.
  Texts ReceivedFrom(const std::string& from) const {
    const Texts lines = phone_.Received();
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    return Texts(at, lines.end());
  }
  static uint64_t First(const Journal& journal, const std::string& text) {
    for (const auto& [sequence, entry] : journal)
      if (entry == text) return sequence;
    return 0;
  }

  testing::TempStationRoot root_;
  testing::PromptRecorder prompts_;
  LibraryFolder libraries_{0};
  testkit::FakeBus bus_{root_.Path()};
  std::unique_ptr<clienttest::GpibSupply> supplies_;
  testkit::SimPhone phone_;
  testkit::SimPhoneService service_{phone_};
  std::unique_ptr<testkit::SimHandset> handset_;
  testing::RecordingWindow window_;
  BenchEquipment equipment_;
  StationSideChecks checks_;
  StationState state_;
  ModelFile model_;
  Station station_{state_, checks_};
  ModuleBinding binding_;
  StepRunners runners_{station_};

 private:
  std::unique_ptr<CTestPlan> plan_;
};

// The steps in the order a sequence runs them.
const StepId kSteps[] = {
    step::LOAD_DLL_FUNTION,
    step::UTM_COMMON_SETUP,
    step::UTM_COMMON_CHANGE_TIMEOUTS,
    step::UTM_COMMON_START_DUT_CTS_ON,
    step::UTM_COMMON_HWVERSION_WRITE,
    step::UTM_COMMON_HWVERSION_READ,
    step::UTM_COMMON_RTC_WRITE,
    step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT,
    step::UTM_COMMON_CLEANUP,
};

TEST_F(SharedStepsPositionTest, TheCommonStepsRunOnAPhoneTheModulesSupplyFeeds) {
  state_.model.powerSupplyQex = true;
  for (StepId id : kSteps) ASSERT_EQ(Run(id), kStepPassed) << id;

  EXPECT_TRUE(HasRow(msg::kLogLine, "The default standard timeout for DUT1 was changed: 3000 ms"));
  EXPECT_TRUE(HasRow(msg::kLogLine, "The default startup timeout for DUT1 was changed: 5000 ms"));
  EXPECT_EQ(handset_->Starts(), 1);
  EXPECT_GE(Plan().Recorder().Phone().startDurationMs, 0);

  // The module set the supply up, switched it on for the start and off after
  // the shutdown; the phone answered its start only once powered.
  const Texts writes = Supply().Writes();
  auto at = [&](const char* write) { return std::find(writes.begin(), writes.end(), write) - writes.begin(); };
  EXPECT_LT(at("CURR 1.000000"), at("VOLT 3.800000"));
  EXPECT_LT(at("VOLT 3.800000"), at("OUTP ON"));
  EXPECT_LT(at("OUTP ON"), at("OUTP OFF"));
  EXPECT_LT(at("OUTP OFF"), at("VOLT 0.000000"));
  EXPECT_LT(at("VOLT 0.000000"), static_cast<std::ptrdiff_t>(writes.size())) << ::testing::PrintToString(writes);
  const Journal supply = Supply().Journal();
  const uint64_t on = First(supply, "OUTP ON");
  const Journal received = phone_.ReceivedJournal();
  ASSERT_FALSE(received.empty());
  EXPECT_LT(on, received.front().first);
  EXPECT_FALSE(Supply().Output(1).on);

  // What the phone received after its start: the version check and the ITP
  // commands of the steps, without their line ends doubled. SHUTDOWN waits
  // for no current, so the supply goes off right after "POFF" is sent and
  // the phone may lose power before it reads it.
  Texts after = ReceivedFrom("VERS");
  ASSERT_GE(after.size(), 4u) << ::testing::PrintToString(phone_.Received());
  EXPECT_EQ(after[0], "VERS\r");
  EXPECT_EQ(after[1], "HWVR=2,\"MP 1.000\"\r");
  EXPECT_EQ(after[2], "HWVR=1,0\r");
  EXPECT_TRUE(std::regex_match(after[3], std::regex("RRTC=2,\\d{4}(,\\d{1,2}){5}\r"))) << after[3];
  if (after.size() > 4) {
    EXPECT_EQ(after, (Texts{after[0], after[1], after[2], after[3], "POFF\r"}));
  }
  EXPECT_FALSE(phone_.Powered());
  // The compared lines, and the RTC write's information line.
  EXPECT_EQ(Lines(), (Texts{"NONE)HWVR=2 \"MP 1.000\",  0.00,  0.00,  0.00,P,",
                            "NONE)HW Vesion Check,  3.00,  0.00,100.00,P,"}));
  EXPECT_TRUE(HasRow(msg::kLogLine, "//__Read:1\"MP 1.000\""));
  const Texts rows = Rows(msg::kLogLine);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& row) {
                            return std::regex_match(row, std::regex("//_NONE\\)RRTC=2( \\d+){6},0\\.00"));
                          }),
            1)
      << ::testing::PrintToString(rows);
  EXPECT_TRUE(HasRow(msg::kLogLine, "ShutDown DONE"));
  EXPECT_TRUE(Rows(msg::kErrorLine).empty()) << ::testing::PrintToString(Rows(msg::kErrorLine));
  EXPECT_FALSE(binding_.Mark(0, kMarkCommonSetup));
}

// Without the supply flag the station sets the supply itself (a supply that
// takes "VOLT %.3f;CURR 3.0").
class StationSupplyTest : public SharedStepsPositionTest {
 protected:
  StationSupplyTest() : SharedStepsPositionTest({}, testkit::SimSupply::Hp66311B()) {}
};

TEST_F(StationSupplyTest, WithoutTheSupplyFlagTheStationPowersThePhoneAndTheModuleLeavesTheSupply) {
  state_.model.powerSupplyQex = false;
  for (StepId id : kSteps) ASSERT_EQ(Run(id), kStepPassed) << id;

  // The station's own two writes, nothing of the module's: no current
  // limit, no switching off after the shutdown.
  EXPECT_EQ(Supply().Writes(), (Texts{"VOLT 3.800;CURR 3.0", "OUTP ON"}));
  EXPECT_TRUE(Supply().Output(1).on);
  EXPECT_EQ(handset_->Starts(), 1);
  const Journal received = phone_.ReceivedJournal();
  ASSERT_FALSE(received.empty());
  EXPECT_LT(First(Supply().Journal(), "OUTP ON"), received.front().first);
  // The phone stays powered and reads the shutdown command.
  ASSERT_TRUE(phone_.WaitReceived(6)) << ::testing::PrintToString(phone_.Received());
  const Texts after = ReceivedFrom("VERS");
  ASSERT_EQ(after.size(), 5u) << ::testing::PrintToString(phone_.Received());
  EXPECT_EQ(after.back(), "POFF\r");
  EXPECT_TRUE(service_.Snapshot().poweredOff);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_TRUE(Rows(msg::kErrorLine).empty()) << ::testing::PrintToString(Rows(msg::kErrorLine));
}

class SilentPhoneTest : public SharedStepsPositionTest {
 protected:
  static testkit::SimHandsetConfig Silent() {
    testkit::SimHandsetConfig config;
    config.fault = testkit::SimHandsetConfig::Fault::NeverStarts;
    return config;
  }
  SilentPhoneTest() : SharedStepsPositionTest(Silent()) {}
};

// The model's start-up time-out reaches the module: a phone that never starts
// fails DUT_ON with the phone library's code, and no start time is kept.
TEST_F(SilentPhoneTest, APhoneThatNeverStartsFailsDutOnAtTheModelsStartupTimeout) {
  state_.model.powerSupplyQex = true;
  UseModel(1000);
  for (StepId id : {step::LOAD_DLL_FUNTION, step::UTM_COMMON_SETUP, step::UTM_COMMON_CHANGE_TIMEOUTS})
    ASSERT_EQ(Run(id), kStepPassed) << id;
  EXPECT_TRUE(HasRow(msg::kLogLine, "The default startup timeout for DUT1 was changed: 1000 ms"));
  Plan().Recorder().Phone().startDurationMs = -1;
  EXPECT_EQ(Run(step::UTM_COMMON_START_DUT_CTS_ON), kStepFailed);
  EXPECT_EQ(Plan().Recorder().Phone().startDurationMs, -1);
  EXPECT_NE(Plan().ModuleErrorType(), 0);
  EXPECT_TRUE(ReceivedFrom("VERS").empty());
  // A failed start switches nothing off: the supply stays as the start left it.
  EXPECT_TRUE(Supply().Output(1).on);
}

}  // namespace
}  // namespace station
