// The main window off-screen: places, lists and labels as the model has them,
// boxes asked on the GUI thread and on another thread, and screenshots with
// passed and failed phones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTableWidget>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "main_window_view.h"
#include "stationdialogs.h"
#include "testkit/capture.h"
#include "testkit/temp_root.h"

namespace {

namespace fs = std::filesystem;
using station::PhoneMessage;

// BENCHDESK_SCREENSHOTS wins only when it is set and not empty; otherwise the folder compiled in
// is used. The widget need not be shown, because grab() renders a hidden one too.
void Screenshot(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("BENCHDESK_SCREENSHOTS");
  fs::path dir = folder && *folder ? fs::path(folder) : fs::path(BENCHDESK_SCREENSHOT_DIR);
  fs::create_directories(dir);
  // A fixed size gives the pictures of the different tabs the same layout.
  widget.resize(1600, 900);
  const QPixmap shot = widget.grab();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((dir / (name + ".png")).string())));
}

// Packs the zero-based position and the code into one number: Message(1, 14, ...) carries 1014 and
// Message(9, 54, ...) carries 9054. A code must stay below 1000, or it would run into the next
// position.
PhoneMessage Message(int position, int code, std::string text) {
  return PhoneMessage{static_cast<uint32_t>(position * 1000 + code), std::move(text)};
}

// Qt needs a QApplication before the first widget, so app is a fixture member: it is there before
// a test body builds its window and outlives it.
class MainWindowView : public ::testing::Test {
 protected:
  static QApplication* MakeApp() {
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so they are
    // static and not locals that die on return.
    static int argc = 1;
    static char name[] = "stationmainview_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }
  std::unique_ptr<QApplication> app{MakeApp()};
  testkit::TempStationRoot root;
};

// Answers the box that is open once it shows, with the given button.
void AnswerBoxLater(QMessageBox::StandardButton button, std::string* seen) {
  // The timer runs on the calling thread's event loop, so this is called on the GUI thread and
  // before the box is asked. If no box is up yet it arms itself again, every 20 ms until one
  // shows; seen must live that long.
  QTimer::singleShot(20, [button, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      AnswerBoxLater(button, seen);
      return;
    }
    *seen = box->text().toStdString();
    // The text is read first because the click ends the box. The button named must be one the box
    // has, since button() gives null for others.
    box->button(button)->click();
  });
}

TEST_F(MainWindowView, PlacesShowPassedAndFailedPhonesAndTheMessageRows) {
  station::StationState state;
  stationui::MainWindow window;
  station::MainWindowModel model(state, window);
  // Model and window refer to each other: the model takes the window when built, and the window
  // gets the model afterwards.
  window.SetModel(&model);
  // Phone 1 passes, phone 2 fails, phone 3 reports in Korean.
  model.OnPhoneMessage(Message(0, 18, ""));
  model.OnPhoneMessage(Message(0, 14, "RF Cable check - RX, -1.2, -3, 0, P"));
  model.OnPhoneMessage(Message(0, 54, "PASS"));
  model.OnPhoneMessage(Message(1, 18, ""));
  model.OnPhoneMessage(Message(1, 14, "Thermister Check, 903, 0, 512, F"));
  model.OnPhoneMessage(Message(1, 54, "FAIL"));
  // The Korean text is spelled as UTF-8 bytes, so it does not depend on the source file's
  // encoding. Each run of escapes ends at a space or comma, which no hex escape can swallow.
  model.OnPhoneMessage(Message(2, 12, "\xED\x8C\x8C\xEC\x9D\xBC \xEB\xB3\xB5\xEC\x82\xAC \xEC\x8B\xA4\xED\x8C\xA8, 1, 0, 0"));
  model.OnPhoneMessage(Message(9, 54, "PASS"));  // place 10: never filled
  window.Refresh();

  auto* place1 = window.findChild<QTableWidget*>("place1");
  auto* place2 = window.findChild<QTableWidget*>("place2");
  auto* place10 = window.findChild<QTableWidget*>("place10");
  // ASSERT and not EXPECT, since the lines below go through these pointers.
  ASSERT_TRUE(place1 && place2 && place10);
  EXPECT_EQ(place1->item(1, 1)->text(), "PASS");
  EXPECT_EQ(place1->item(0, 0)->background().color(), QColor(0, 255, 0));
  EXPECT_EQ(place2->item(1, 1)->text(), "FAIL");
  EXPECT_EQ(place2->item(0, 0)->background().color(), QColor(255, 0, 0));
  EXPECT_EQ(place10->item(1, 1)->text(), "");
  // Tabs count from 0 like positions, so 1 is the second phone, the failed one.
  model.SelectTab(1);
  window.Refresh();
  Screenshot(window, "main_window_fail_tab");
  model.SelectTab(2);
  window.Refresh();
  Screenshot(window, "main_window_korean_row");
  model.SelectTab(0);
  window.Refresh();
  Screenshot(window, "main_window");
}

TEST_F(MainWindowView, TheCalibrationButtonOpensTheDialogWhoseStopEndsTheRun) {
  testkit::ScriptedPrompts prompts;
  station::StationState state;
  stationui::MainWindow window;
  stationui::CalibrationDialogView dialog;
  station::MainWindowHooks hooks;
  hooks.calibrationView = &dialog;
  station::MainWindowModel model(state, window, hooks);
  // STOP goes through the model and not straight to the run. The lambda holds a reference, so the
  // dialog must not be clicked once the model is gone.
  dialog.SetStop([&model] { model.StopCalibration(); });
  window.SetModel(&model);
  QPushButton* button = nullptr;
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == "Calibration") button = b;
  ASSERT_NE(button, nullptr);

  // Cancel at "Calibration Running?": no dialog.
  prompts.AddAnswers({plat::kIdCancel});
  button->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(model.CalibrationState().Running());

  // Two answers this time: the start goes on past the first question to the fixture box.
  prompts.AddAnswers({plat::kIdOk, plat::kIdOk});
  button->click();
  ASSERT_TRUE(prompts.Find("Calibration Fixture Connection!"));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(model.CalibrationState().Running());
  // The workers' codes 50 and 52 move the bar.
  model.OnPhoneMessage(Message(0, 50, "XO Cal"));
  model.OnPhoneMessage(Message(0, 52, "XO Cal"));
  EXPECT_EQ(dialog.BarValue(), 6);
  EXPECT_EQ(model.Place(0).rows[1], "XO Cal");
  // click() runs the connected slots before it returns, so the results can be checked without an
  // event loop.
  dialog.findChild<QPushButton*>("stop")->click();
  EXPECT_FALSE(model.CalibrationState().Running());
  EXPECT_FALSE(dialog.isVisible());
  // Codes after the stop leave the bar alone.
  model.OnPhoneMessage(Message(0, 50, "XO Cal"));
  EXPECT_EQ(dialog.BarValue(), 6);
}

TEST_F(MainWindowView, ABoxAskedOnTheGuiThreadIsShownThereAndAnotherThreadWaitsForIt) {
  stationui::GuiPrompts prompts(app.get());
  std::string seen;
  // Armed before Ask, which holds this thread until the box is answered.
  AnswerBoxLater(QMessageBox::Cancel, &seen);
  EXPECT_EQ(prompts.Ask({"Program Exit?", "Exit", plat::kMbOkCancel}), plat::kIdCancel);
  EXPECT_EQ(seen, "Program Exit?");

  int answer = 0;
  std::atomic<bool> done{false};
  // Ask on this thread waits for the GUI thread to show the box. The test therefore keeps
  // processing events until done is set; joining at once would leave both threads waiting for each
  // other.
  std::thread asker([&] {
    answer = prompts.Ask({"Manual Mode Change?", "", plat::kMbOkCancel});
    done = true;
  });
  AnswerBoxLater(QMessageBox::Ok, &seen);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  EXPECT_EQ(answer, plat::kIdOk);
  EXPECT_EQ(seen, "Manual Mode Change?");
}

}  // namespace
