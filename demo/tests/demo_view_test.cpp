// The model view on the demo model, opened as the operator opens it: the
// station root as demo/run lays it out (the sealed model in .\Model, the key
// file in C:\Dist\CONFIG, the station working in C:\Dist), the shift dialog
// with the demo station file's presets, its View button pressed. The model
// view shows the demo model's items with their entries and limits, and a
// screenshot of it goes to $BENCHDESK_SCREENSHOTS (else the build's folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "stationcore/shift_dialog.h"
#include "stationcore/station_setup.h"
#include "stationdialogs.h"
#include "testkit/capture.h"
#include "testkit/temp_root.h"
#include "za30seal.h"

namespace {

namespace fs = std::filesystem;
const fs::path kDemo = DEMO_DIR;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "demo_view_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Every text of the tree, depth first.
std::vector<std::string> TreeTexts(QTreeWidget& tree) {
  std::vector<std::string> texts;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it) texts.push_back((*it)->text(0).toStdString());
  return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(DemoModelView, ViewInTheShiftDialogShowsTheDemoModel) {
  App();
  testkit::TempStationRoot root;
  testkit::ScriptedPrompts prompts;
  const fs::path dist = plat::MapPath("C:\\Dist");
  fs::create_directories(dist / "CONFIG");
  fs::create_directories(dist / "Model");
  fs::copy_file(kDemo / "DTM_QEX_CAL.ini", dist / "CONFIG" / "DTM_QEX_CAL.ini");
  fs::copy_file(kDemo / "DTM_QEX_KEY.ini", dist / "CONFIG" / "DTM_QEX_KEY.ini");
  ASSERT_EQ(::chmod((dist / "CONFIG" / "DTM_QEX_KEY.ini").c_str(), 0600), 0);
  const auto sealed = za30::SealModel(ReadText(kDemo / "demo_key.pub.pem"), ReadText(kDemo / "DEMO_X_V01.ini"));
  ASSERT_TRUE(sealed);
  std::ofstream(dist / "Model" / "DEMO_X_V01.mdl", std::ios::binary) << *sealed;
  // The station makes the plain copy's folder at start.
  fs::create_directories(plat::MapPath("C:\\Program Files\\Win32"));
  const fs::path previous = fs::current_path();
  fs::current_path(dist);

  // The shift dialog as the station opens it outside line mode.
  const station::StationSettings settings =
      station::ReadStationSettings(dist / "CONFIG" / "DTM_QEX_CAL.ini", false);
  station::ShiftPresets presets;
  presets.hwVersion = settings.hwVersion;
  presets.separating = settings.separating;
  presets.cmu2Port = settings.separating2Port;
  presets.cellMode = settings.cellMode;
  presets.endBand = settings.endBand;
  station::ShiftDialogModel model(presets);
  model.Open();
  ASSERT_EQ(model.ModelName(), "DEMO_X_V01");
  stationui::ShiftDialogView shift(model);
  QPushButton* view = nullptr;
  for (QPushButton* button : shift.findChildren<QPushButton*>()) {
    if (button->text() == "View") view = button;
  }
  ASSERT_NE(view, nullptr);

  // The model view is modal: it is looked at and closed from the event loop.
  std::vector<std::string> texts;
  std::string shown;
  bool found = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (!dialog || dialog->objectName() != "InputParameterViewDialog" || !dialog->isVisible()) continue;
      found = true;
      if (auto* tree = dialog->findChild<QTreeWidget*>("tree")) texts = TreeTexts(*tree);
      for (QWidget* label : dialog->findChildren<QWidget*>("modelName")) shown = label->property("text").toString().toStdString();
      const char* folder = std::getenv("BENCHDESK_SCREENSHOTS");
      const fs::path dir = folder && *folder ? fs::path(folder) : fs::path(BENCHDESK_SCREENSHOT_DIR);
      fs::create_directories(dir);
      EXPECT_TRUE(dialog->grab().save(QString::fromStdString((dir / "demo_model_view.png").string())));
      dialog->findChild<QPushButton*>("exit")->click();
    }
  });
  view->click();
  fs::current_path(previous);

  ASSERT_TRUE(found) << "no model view opened";
  EXPECT_FALSE(prompts.Find("Fail")) << prompts.Prompts().front().text;
  EXPECT_EQ(shown, "DEMO_X_V01");
  // Each item the demo model names, with its entries: values on the even
  // items, limits on the odd ones, as the model holds them.
  const fs::path plain = kDemo / "DEMO_X_V01.ini";
  int named = 0;
  for (int item = 0; item < 300; ++item) {
    const std::string section = "TEST_ITEM_" + std::to_string(item);
    const std::string name = plat::ProfileString(plain, section, "ItemName", "");
    if (name.empty()) continue;
    ++named;
    SCOPED_TRACE(section);
    EXPECT_TRUE(Has(texts, name));
    const int entries = std::atoi(plat::ProfileString(plain, section, "NumberOfEntry", "0").c_str());
    for (int k = 0; k < entries; ++k) {
      const std::string key = "Entry_" + std::to_string(k);
      EXPECT_TRUE(Has(texts, plat::ProfileString(plain, section, key + "_Name", ""))) << key;
      if (item % 2 == 0) {
        EXPECT_TRUE(Has(texts, plat::ProfileString(plain, section, key + "_Value", ""))) << key;
      } else {
        EXPECT_TRUE(Has(texts, "LL: " + plat::ProfileString(plain, section, key + "_Value_LL", ""))) << key;
        EXPECT_TRUE(Has(texts, "UL: " + plat::ProfileString(plain, section, key + "_Value_UL", ""))) << key;
      }
    }
  }
  EXPECT_GE(named, 7);
  // What the operator reads of the battery calibration and the thermistor.
  EXPECT_TRUE(Has(texts, "3.4"));
  EXPECT_TRUE(Has(texts, "UL: 512"));
}

}  // namespace
