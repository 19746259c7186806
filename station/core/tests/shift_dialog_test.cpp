// The shift dialog's and the options dialog's models, and the calibration
// run: the model selector, the options a model brings, the OK checks, the end
// band, the plain copies a selector leaves, planeditor's View, and the run's
// refusal while a position tests.
#include "stationcore/shift_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "engine_test_support.h"
#include "stationcore/calibration_run.h"
#include "stationcore/model_cipher.h"
#include "testkit/capture.h"
#include "testkit/plain_models.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// The ".mdl" files hold plain text here; a model whose name holds "BROKEN"
// does not decipher (as the kit: no copy).
inline int CopyDecipher(std::string_view mdl, std::string_view edl) { return testkit::CopyPlainModel(mdl, edl); }

class ShiftDialog : public ::testing::Test {
 protected:
  ShiftDialog() : previous_(fs::current_path()) { fs::current_path(root.Path()); }
  ~ShiftDialog() override { fs::current_path(previous_); }

  void Model(const std::string& name, const std::string& common) {
    WriteFile(root.Path() / "Model" / (name + ".mdl"), "[COMMON]\n" + common);
  }
  fs::path Copy(const std::string& name) { return root.DriveC("Program Files/Win32/" + name + ".edl"); }
  // The prompts since the `from`-th, as "text / caption".
  std::vector<std::string> Told(size_t from = 0) {
    std::vector<std::string> texts;
    std::vector<plat::Prompt> all = prompts.Prompts();
    for (size_t i = from; i < all.size(); ++i) texts.push_back(all[i].text + " / " + all[i].caption);
    return texts;
  }

  TempStationRoot root;
  testkit::ScriptedPrompts prompts;

 private:
  fs::path previous_;
};

TEST_F(ShiftDialog, AnEmptyModelFolderLeavesTheSelectorEmptyAndOkSaysSo) {
  ShiftDialogModel dialog({}, &CopyDecipher);
  dialog.Open();
  EXPECT_TRUE(dialog.Models().empty());
  EXPECT_FALSE(dialog.Ok());
  EXPECT_EQ(Told(), std::vector<std::string>{"Model Select ! / Check"});
}

TEST_F(ShiftDialog, TheSelectorListsTheModelsByNameAndReadsTheFirstOnesOptions) {
  Model("SGH-B200_A_V10", "RF_CAL=1\n");
  Model("SGH-A100_A_V10", "GSM_BAND=1\nPCS_BAND=1\nRF_CAL=0\nSLEEP_CURRENT_ON=1\nSTEPCHECK=0\nGPSWITH_CALEQUIP=1\n");
  WriteFile(root.Path() / "Model" / "notes.txt", "not a model");
  ShiftDialogModel dialog({}, &CopyDecipher);
  dialog.Open();
  EXPECT_EQ(dialog.Models(), (std::vector<std::string>{"SGH-A100_A_V10", "SGH-B200_A_V10"}));
  EXPECT_EQ(dialog.ModelName(), "SGH-A100_A_V10");
  EXPECT_TRUE(dialog.gsmBand);
  EXPECT_FALSE(dialog.dcsBand);
  EXPECT_TRUE(dialog.pcsBand);
  EXPECT_FALSE(dialog.wcdmaBand);
  EXPECT_FALSE(dialog.rfCalibration);
  EXPECT_TRUE(dialog.gpsOnly) << "without RF calibration";
  EXPECT_FALSE(dialog.HwVersionEnabled());
  EXPECT_TRUE(dialog.options.sleepCurrent);
  EXPECT_TRUE(dialog.options.gpsWithCalEquipment);
  EXPECT_FALSE(dialog.pbaTestSkipCheck);
  EXPECT_EQ(dialog.ProfileFile(), "C:\\Program Files\\Win32\\SGH-A100_A_V10.edl");

  // Defaults of a model that names nothing but RF_CAL.
  dialog.SelectModel(1);
  EXPECT_TRUE(dialog.rfCalibration);
  EXPECT_TRUE(dialog.wcdmaBand);
  EXPECT_FALSE(dialog.gsmBand);
  EXPECT_FALSE(dialog.gpsOnly);
  EXPECT_TRUE(dialog.HwVersionEnabled());
  EXPECT_TRUE(dialog.pbaTestSkipCheck);
  EXPECT_FALSE(dialog.options.sleepCurrent);
}

TEST_F(ShiftDialog, RfCalibrationAndGpsOnlyToggleEachOther) {
  Model("M1", "RF_CAL=1\n");
  ShiftDialogModel dialog({}, &CopyDecipher);
  dialog.Open();
  ASSERT_TRUE(dialog.rfCalibration);
  dialog.ClickRfCalibration();
  EXPECT_FALSE(dialog.rfCalibration);
  EXPECT_TRUE(dialog.gpsOnly);
  EXPECT_FALSE(dialog.HwVersionEnabled());
  dialog.ClickGpsOnly();
  EXPECT_FALSE(dialog.gpsOnly);
  EXPECT_TRUE(dialog.rfCalibration);
  EXPECT_FALSE(dialog.HwVersionEnabled()) << "GPS Only disables the edit either way";
  dialog.ClickRfCalibration();
  dialog.ClickRfCalibration();
  EXPECT_TRUE(dialog.HwVersionEnabled());
}

TEST_F(ShiftDialog, OkChecksBandAndHardwareVersionAndFillsTheStationOptions) {
  Model("M1", "RF_CAL=0\n");
  ShiftPresets presets;
  presets.separating = true;
  presets.cellMode = CellMode::OnePCell;
  ShiftDialogModel dialog(presets, &CopyDecipher);
  dialog.Open();
  dialog.gpsOnly = true;
  struct Case {
    std::string hw;
    bool band;
    bool ok;
    const char* told;
  } cases[] = {
      {"MP 1.000", false, false, "Select Shift or Band! / Error !!!"},
      {"", true, false, "H/W Version Length Error!! / Setting Error !"},
      {"MP 1.00000", true, false, "H/W Version Length Error!! / Setting Error !"},  // ten characters
      {"MP 1.0000", true, true, nullptr},                                          // nine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hw);
    const size_t from = prompts.Count();
    dialog.hwVersion = c.hw;
    dialog.gsm850Band = c.band;
    EXPECT_EQ(dialog.Ok(), c.ok);
    EXPECT_EQ(Told(from), c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
  }
  StationOptions options;
  dialog.FillStationOptions(options);
  EXPECT_EQ(options.modelName, "M1");
  EXPECT_EQ(options.hwVersion, "MP 1.0000");
  EXPECT_EQ(options.workPosition, 0);
  EXPECT_TRUE(options.separating);
  EXPECT_EQ(options.cellMode, CellMode::OnePCell);
  EXPECT_TRUE(fs::exists(Copy("M1"))) << "the model reader takes the copy";
}

TEST_F(ShiftDialog, TheEndBandIsStoredAsItsTextAndWcdma2100ComesBackAsAuto) {
  Model("M1", "RF_CAL=1\n");
  struct Case {
    const char* preset;
    int entry;
    const char* stored;
  } cases[] = {
      {"NONE", 0, "NONE"}, {"EGSM", 2, "EGSM"}, {"WCDMA_2100", 4, "WCDMA"}, {"WCDMA", 1, "AUTO"},
      {"WCDMA_900", 8, "WCDMA_900"}, {"whatever", 1, "AUTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    ShiftPresets presets;
    presets.endBand = c.preset;
    ShiftDialogModel dialog(presets, &CopyDecipher);
    dialog.Open();
    EXPECT_EQ(dialog.endBandEntry, c.entry);
    ASSERT_TRUE(dialog.Ok());
    EXPECT_EQ(dialog.StoredEndBand(), c.stored);
  }
  EXPECT_STREQ(kEndBandEntries[4], "WCDMA 2100");
}

TEST_F(ShiftDialog, EachChosenModelLeavesNoCopyBehindAndAFailedOneKeepsThePrevious) {
  Model("M1", "RF_CAL=1\n");
  Model("M2", "RF_CAL=1\n");
  Model("M3_BROKEN", "RF_CAL=1\n");
  ShiftDialogModel dialog({}, &CopyDecipher);
  dialog.Open();
  ASSERT_TRUE(fs::exists(Copy("M1")));
  dialog.SelectModel(1);
  EXPECT_FALSE(fs::exists(Copy("M1")));
  EXPECT_TRUE(fs::exists(Copy("M2")));
  dialog.SelectModel(2);
  EXPECT_EQ(Told(), std::vector<std::string>{"Select Model! / Check"});
  EXPECT_EQ(dialog.ProfileFile(), PlainCopyPath("M2")) << "the previous profile stays";
  EXPECT_TRUE(fs::exists(Copy("M2")));
  EXPECT_FALSE(fs::exists(Copy("M3_BROKEN")));
  dialog.Cancel();
  EXPECT_FALSE(fs::exists(Copy("M2")));
  EXPECT_TRUE(dialog.ProfileFile().empty());
}

TEST(OptionsDialog, TheRangesOfItsValues) {
  struct Case {
    const char* what;
    void (*change)(ExtraOptions&);
    bool ok;
  } cases[] = {
      {"defaults", [](ExtraOptions&) {}, true},
      {"run count 100", [](ExtraOptions& o) { o.monitoringRunCount = 100; }, true},
      {"run count 101", [](ExtraOptions& o) { o.monitoringRunCount = 101; }, false},
      {"run count -1", [](ExtraOptions& o) { o.monitoringRunCount = -1; }, false},
      {"fail count 0", [](ExtraOptions& o) { o.continuousFailCount = 0; }, false},
      {"fail count 10", [](ExtraOptions& o) { o.continuousFailCount = 10; }, true},
      {"fail count 11", [](ExtraOptions& o) { o.continuousFailCount = 11; }, false},
      {"total 90000", [](ExtraOptions& o) { o.totalTestCount = 90000; }, true},
      {"total 90001", [](ExtraOptions& o) { o.totalTestCount = 90001; }, false},
      {"rate 100", [](ExtraOptions& o) { o.failRate = 100.0; }, true},
      {"rate 100.5", [](ExtraOptions& o) { o.failRate = 100.5; }, false},
      {"rate NaN", [](ExtraOptions& o) { o.failRate = std::numeric_limits<double>::quiet_NaN(); }, false},
  };
  for (const Case& c : cases) {
    OptionsDialogModel model;
    c.change(model.Values());
    EXPECT_EQ(!model.Validate().has_value(), c.ok) << c.what;
  }
  OptionsDialogModel model;
  EXPECT_FALSE(model.MonitoringEditsEnabled());
  model.Values().editSettingParameter = true;
  EXPECT_TRUE(model.MonitoringEditsEnabled());
}

TEST_F(ShiftDialog, NewOptionsComeBackIntoTheDialog) {
  Model("M1", "RF_CAL=1\nFAILTOCONTINUE=1\n");
  ShiftDialogModel dialog({}, &CopyDecipher);
  dialog.Open();
  OptionsDialogModel options = dialog.NewOptions();
  EXPECT_TRUE(options.Values().failToContinue);
  options.Values().gpsTest = true;
  dialog.TakeOptions(options.Values());
  StationOptions station;
  dialog.FillStationOptions(station);
  EXPECT_TRUE(station.gpsTest);
  EXPECT_TRUE(station.failToContinue);
}

// View binds planeditor by name: each case in a process of its own whose
// library folder holds the test's planeditor, one without ShowDllDialog, or
// none.
TEST_F(ShiftDialog, ViewBindsPlaneditorByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::string folder;
    int result;
    const char* told;
  } cases[] = {
      {"the planeditor", FAKE_PLANEDITOR_DIR "/planeditor-fake", 1, nullptr},
      {"without ShowDllDialog", FAKE_PLANEDITOR_DIR "/planeditor-noexport", 0,
       "Show Edit Input File Dialog Funcion Call Fail / Check"},
      {"no planeditor", root.Path().string(), 0, "planeditor.dll Load Fail / Check"},
  };
  Model("M1", "RF_CAL=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          ::setenv("BENCHDESK_LIBDIR", c.folder.c_str(), 1);
          ShiftDialogModel dialog({}, &CopyDecipher);
          dialog.Open();
          int result = dialog.View();
          // The test planeditor answers 1 only for the model's name and its
          // plain copy, which it reads.
          bool told = c.told ? Told() == std::vector<std::string>{c.told} : Told().empty();
          std::_Exit(result == c.result && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// --- the calibration run ----------------------------------------------------

class Bar : public CalibrationView {
 public:
  void ShowBar(int value) override { seen.push_back("show " + std::to_string(value)); }
  void SetBar(int value) override { seen.push_back(std::to_string(value)); }
  void CloseBar() override { seen.push_back("close"); }
  std::vector<std::string> seen;
};

TEST(CalibrationRunTest, RefusedWhileAPositionTestsElseEveryUsableWorkerIsAsked) {
  testing::Harness h;
  // Shared with the runner, which the workers may still call after the
  // test's last line.
  struct Gate {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inStep{false};
  };
  auto gate = std::make_shared<Gate>();
  h.SetRunner(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, [gate](CTestPlan&, int) {
    gate->inStep = true;
    gate->released.wait();
    return kStepPassed;
  });
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                 step::LOOP_END});
  CTestPlan& testing = h.AddWorker(0);
  h.AddWorker(1);  // waits for the robot
  CTestPlan& broken = h.AddWorker(2);
  broken.SetInitState(-1);
  h.Start();
  h.StartPhone(0);
  ASSERT_TRUE(Eventually([&] { return gate->inStep.load(); }));

  Bar bar;
  CalibrationRun run(h.station, bar);
  EXPECT_FALSE(run.Start());
  ASSERT_EQ(h.prompts.Count(), 1u);
  EXPECT_EQ(h.prompts.Prompts()[0].text, "NOW IS TESTING. USING AFTER TEST COMPLETE!");
  EXPECT_EQ(h.prompts.Prompts()[0].caption, "CHECK");
  gate->release.set_value();
  ASSERT_TRUE(Eventually([&] { return !testing.Testing(); }));
  h.Stop(0);

  h.prompts.AddAnswers({plat::kIdCancel});
  EXPECT_FALSE(run.Start()) << "the operator said no";
  h.prompts.AddAnswers({plat::kIdOk, plat::kIdOk});
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(h.prompts.Prompts().back().text, "Calibration Fixture Connection!");
  // Robot mode releases the waiting worker, which runs its calibration.
  EXPECT_TRUE(Eventually([&] { return h.Calls(1, step::UTM_GSMEDGE_TUNE_XOCALIBRATION) >= 1; }));
  EXPECT_EQ(h.Calls(2, step::UTM_GSMEDGE_TUNE_XOCALIBRATION), 0);
  for (int code : {50, 52, 51, 50}) run.OnWorkerCode(code);
  run.Stop();
  EXPECT_EQ(bar.seen, (std::vector<std::string>{"show 0", "5", "6", "7", "close"}));
  EXPECT_FALSE(run.Running());
}

TEST(CalibrationBar, TurnsAtAHundredAndAtZero) {
  testing::Harness h;
  h.prompts.AddAnswers({plat::kIdOk, plat::kIdOk});
  Bar bar;
  CalibrationRun run(h.station, bar);
  ASSERT_TRUE(run.Start());
  std::vector<int> values;
  for (int i = 0; i < 200; ++i) {
    run.OnWorkerCode(50);
    values.push_back(run.Value());
  }
  // 5, 6, ... 100 (the 96th), back down to 0 (the 196th), and up again.
  EXPECT_EQ(values[95], 100);
  EXPECT_EQ(values[96], 99);
  EXPECT_EQ(values[195], 0);
  EXPECT_EQ(values[199], 4);
}

}  // namespace
}  // namespace station
