// The shift, options and calibration dialogs' views, off-screen: what they
// show of their models, what the operator's clicks do, and a screenshot of
// each (to $BENCHDESK_SCREENSHOTS, else the build's folder).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "benchplat/paths.h"
#include "stationdialogs.h"
#include "testkit/capture.h"
#include "testkit/plain_models.h"
#include "testkit/temp_root.h"

namespace {

namespace fs = std::filesystem;

void Screenshot(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("BENCHDESK_SCREENSHOTS");
  fs::path dir = folder && *folder ? fs::path(folder) : fs::path(BENCHDESK_SCREENSHOT_DIR);
  fs::create_directories(dir);
  // Takes the size the dialog's own layout asks for, as each dialog differs.
  widget.adjustSize();
  const QPixmap shot = widget.grab();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((dir / (name + ".png")).string())));
}

// The fixture writes its model files as plain text, so a copy is all the shift model needs where
// it expects a deciphering function.
inline int CopyDecipher(std::string_view mdl, std::string_view edl) { return testkit::CopyPlainModel(mdl, edl); }

// Gives each test an application, a temporary station root as working folder with two small models
// in it, and scripted answers for the boxes.
class Dialogs : public ::testing::Test {
 protected:
  Dialogs() : previous_(fs::current_path()) {
    fs::current_path(root.Path());
    // The two differ on purpose: the first has RF calibration with GSM and DCS, the second has
    // none and only PCS, so switching between them must change both boxes and bands.
    for (auto [name, common] : {std::pair{"SGH-A100_A_V10", "RF_CAL=1\nGSM_BAND=1\nDCS_BAND=1\n"},
                                std::pair{"SGH-B200_A_V10", "RF_CAL=0\nPCS_BAND=1\n"}}) {
      fs::create_directories(root.Path() / "Model");
      std::ofstream(root.Path() / "Model" / (std::string(name) + ".mdl")) << "[COMMON]\n" << common;
    }
  }
  // This body runs before the members are destroyed, so the process has left the temporary folder
  // by the time root goes.
  ~Dialogs() override { fs::current_path(previous_); }

  static QApplication* MakeApp() {
    static int argc = 1;
    static char name[] = "stationdialogs_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }

  std::unique_ptr<QApplication> app{MakeApp()};
  testkit::TempStationRoot root;
  testkit::ScriptedPrompts prompts;

 private:
  fs::path previous_;
};

TEST_F(Dialogs, TheShiftDialogShowsItsModelAndForwardsTheClicks) {
  station::ShiftDialogModel model({}, &CopyDecipher);
  // Opened before the view is built, because the view's constructor reads the model list and draws
  // the values at once.
  model.Open();
  stationui::ShiftDialogView view(model);
  auto* models = view.findChild<QComboBox*>("model");
  auto* rf = view.findChild<QCheckBox*>("rfCalibration");
  auto* gps = view.findChild<QCheckBox*>("gpsOnly");
  auto* hw = view.findChild<QLineEdit*>("hwVersion");
  ASSERT_TRUE(models && rf && gps && hw);
  EXPECT_EQ(models->count(), 2);
  EXPECT_EQ(models->currentText().toStdString(), "SGH-A100_A_V10");
  EXPECT_TRUE(rf->isChecked());
  EXPECT_TRUE(hw->isEnabled());
  Screenshot(view, "shift_dialog");

  // One click has three effects: RF Calibration goes off, GPS Only comes on and the version field
  // is locked. The click on GPS Only below turns it back.
  rf->click();
  EXPECT_FALSE(model.rfCalibration);
  EXPECT_TRUE(gps->isChecked());
  EXPECT_FALSE(hw->isEnabled());
  gps->click();
  EXPECT_TRUE(rf->isChecked());

  // Setting the index from here sends the same signal as an operator's choice, so it runs through
  // SelectModel.
  models->setCurrentIndex(1);
  EXPECT_EQ(model.ModelName(), "SGH-B200_A_V10");
  EXPECT_TRUE(model.pcsBand);
  EXPECT_TRUE(gps->isChecked()) << "a model without RF calibration";

  hw->setText("0123456789");
  // Shown first, since a dialog never shown is not visible either and the check after the good
  // version would prove nothing.
  view.show();
  view.findChild<QPushButton*>("ok")->click();
  EXPECT_TRUE(view.isVisible()) << "a ten-character version keeps the dialog open";
  ASSERT_TRUE(prompts.Find("H/W Version Length Error!!"));
  hw->setText("MP 1.100");
  view.findChild<QPushButton*>("ok")->click();
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.result(), QDialog::Accepted);
}

TEST_F(Dialogs, TheOptionsDialogChecksItsRangesOnOk) {
  station::OptionsDialogModel model;
  model.Values().editSettingParameter = true;
  // Outside 1 to 10, yet the spin box holds it, so it is the model's check that refuses it on OK.
  model.Values().continuousFailCount = 12;
  stationui::OptionsDialogView view(model);
  Screenshot(view, "options_dialog");
  view.show();
  view.accept();
  EXPECT_TRUE(view.isVisible());
  ASSERT_TRUE(prompts.Find("Continuous Fail Count: enter a value from 1 to 10."));
  model.Values().continuousFailCount = 3;
  // A new view is needed: the first one's widgets still hold 12, and its Take would write that
  // over the 3.
  stationui::OptionsDialogView fixed(model);
  fixed.show();
  fixed.accept();
  EXPECT_FALSE(fixed.isVisible());
}

TEST_F(Dialogs, TheCalibrationDialogMovesItsBarAndStops) {
  station::StationState station;
  stationui::CalibrationDialogView view;
  station::CalibrationRun run(station, view);
  // The run needs the view when built, so the view learns of the run afterwards. No SetStop here,
  // so STOP calls the run's own Stop.
  view.SetRun(&run);
  prompts.AddAnswers({plat::kIdOk, plat::kIdOk});
  ASSERT_TRUE(run.Start());
  EXPECT_TRUE(view.isVisible());
  run.OnWorkerCode(50);
  run.OnWorkerCode(52);
  EXPECT_EQ(view.BarValue(), 6);
  Screenshot(view, "calibration_dialog");
  view.findChild<QPushButton*>("stop")->click();
  EXPECT_FALSE(run.Running());
  EXPECT_FALSE(view.isVisible());
}

}  // namespace
