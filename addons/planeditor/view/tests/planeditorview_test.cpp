// The Qt view of the model-file dialog, off-screen, through the export: what
// it shows, how it ends, the value-change row by the keyboard, and a call from
// a thread other than the GUI thread. Screenshots go to $BENCHDESK_SCREENSHOTS,
// else to the build's folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "plan_fixture.h"
#include "planeditor.h"
#include "testkit/capture.h"

namespace {

// The test's own Qt application on the main thread, gone before the process
// ends (with what the toolkit made for it).
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }
  static QApplication& App() { return *app_; }

 private:
  static inline QApplication* app_ = nullptr;
  int argc_ = 1;
  char name_[20] = "planeditorview_test";
  char* argv_[2] = {name_, nullptr};
};
::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

QApplication& App() { return QtApplication::App(); }

std::filesystem::path ScreenshotFolder() {
  const char* named = std::getenv("BENCHDESK_SCREENSHOTS");
  std::filesystem::path folder = named && *named ? named : BENCHDESK_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

QDialog* OpenDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "InputParameterViewDialog" && widget->isVisible()) return qobject_cast<QDialog*>(widget);
  return nullptr;
}

// Once the dialog is up (on the GUI thread): `act` with it.
void WhenOpen(std::function<void(QDialog*)> act) {
  auto* poll = new QTimer(&App());
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (QDialog* dialog = OpenDialog()) {
      poll->stop();
      poll->deleteLater();
      act(dialog);
    }
  });
  poll->start(10);
}

void Key(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

class PlanEditorView : public ::testing::Test {
 protected:
  PlanEditorView() { App(); }
  plantest::ModelFiles files;
  testkit::ScriptedPrompts prompts;
};

TEST_F(PlanEditorView, EndsWithOneForExitAndEnterZeroForEscapeAndClose) {
  const auto file = files.Write("Demo", plantest::kTwoItems);
  struct Case {
    const char* name;
    std::function<void(QDialog*)> end;
    int result;
  };
  const Case cases[] = {
      {"Enter", [](QDialog* d) { Key(d->findChild<QTreeWidget*>("tree"), Qt::Key_Return); }, 1},
      {"Exit", [](QDialog* d) { d->findChild<QPushButton*>("exit")->click(); }, 1},
      {"Escape", [](QDialog* d) { Key(d, Qt::Key_Escape); }, 0},
      {"CloseBox", [](QDialog* d) { d->close(); }, 0},
      {"HiddenCancel", [](QDialog* d) { d->findChild<QPushButton*>("cancel")->click(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenOpen(c.end);
    EXPECT_EQ(ShowDllDialog("Demo", file.string().c_str()), c.result);
  }
}

TEST_F(PlanEditorView, ShowsTheTreeAndTheModelName) {
  struct Case {
    const char* model;
    const char* screenshot;
    std::string text;
    std::vector<std::string> top;
  };
  const Case cases[] = {
      {"Demo", "planeditor_demo.png", plantest::kTwoItems, {"Settings", "Limits"}},
      {"한국어 모델", "planeditor_korean.png",
       "[COMMON]\nNumberOfItem=2\n[TEST_ITEM_0]\nNumberOfEntry=1\nItemName=전원 설정\nEntry_0_Name=전압\n"
       "Entry_0_Type=실수\nEntry_0_Value=3.8\n[TEST_ITEM_1]\nNumberOfEntry=1\nItemName=송신 전력 한계\n"
       "Entry_0_Name=최대 전력\nEntry_0_Type=dBm\nEntry_0_Value_LL=21\nEntry_0_Value_UL=25\n",
       {"전원 설정", "송신 전력 한계"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    const auto file = files.Write("Shown", c.text);
    std::vector<std::string> top;
    std::string model, title;
    bool hiddenRowOutside = false;
    WhenOpen([&](QDialog* d) {
      auto* tree = d->findChild<QTreeWidget*>("tree");
      for (int i = 0; i < tree->topLevelItemCount(); ++i) top.push_back(tree->topLevelItem(i)->text(0).toStdString());
      tree->expandAll();
      model = d->findChild<QLabel*>("modelName")->text().toStdString();
      title = d->windowTitle().toStdString();
      hiddenRowOutside = d->findChild<QLineEdit*>("value")->geometry().left() > d->width();
      d->grab().save(QString::fromStdString((ScreenshotFolder() / c.screenshot).string()));
      d->accept();
    });
    EXPECT_EQ(ShowDllDialog(c.model, file.string().c_str()), 1);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(title, "Input Parameter View Dialog");
    EXPECT_TRUE(hiddenRowOutside);
  }
}

TEST_F(PlanEditorView, ValueRowRenamesTheSelectedNode) {
  const auto file = files.Write("Demo", plantest::kTwoItems);
  std::string edit, renamed;
  bool confirmBefore = true, confirmAfterModify = false, modifyAfterConfirm = false;
  WhenOpen([&](QDialog* d) {
    auto* tree = d->findChild<QTreeWidget*>("tree");
    auto* value = d->findChild<QLineEdit*>("value");
    auto* modify = d->findChild<QPushButton*>("modify");
    auto* confirm = d->findChild<QPushButton*>("confirm");
    QTreeWidgetItem* limit = tree->topLevelItem(1)->child(0)->child(1);  // "LL: -3"
    tree->setCurrentItem(limit);
    edit = value->text().toStdString();
    confirmBefore = confirm->isEnabled();
    modify->click();
    confirmAfterModify = confirm->isEnabled();
    value->setFocus();
    value->selectAll();
    value->insert("LL: -6");
    confirm->click();
    modifyAfterConfirm = modify->isEnabled();
    renamed = limit->text(0).toStdString();
    d->accept();
  });
  EXPECT_EQ(ShowDllDialog("Demo", file.string().c_str()), 1);
  EXPECT_EQ(edit, "LL: -3");
  EXPECT_FALSE(confirmBefore);
  EXPECT_TRUE(confirmAfterModify);
  EXPECT_TRUE(modifyAfterConfirm);
  EXPECT_EQ(renamed, "LL: -6");
  ASSERT_EQ(prompts.Count(), 1u);
  EXPECT_EQ(prompts.Prompts()[0].text, "B");
}

// Called on a worker thread, the dialog runs on the GUI thread and the worker
// waits for its end.
TEST_F(PlanEditorView, ACallFromAnotherThreadRunsOnTheGuiThread) {
  const auto file = files.Write("Demo", plantest::kTwoItems);
  std::thread::id shownOn;
  WhenOpen([&](QDialog* d) {
    shownOn = std::this_thread::get_id();
    Key(d, Qt::Key_Escape);
  });
  auto result = std::async(std::launch::async, [&] { return ShowDllDialog("Demo", file.string().c_str()); });
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QApplication::processEvents();
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
}

}  // namespace
