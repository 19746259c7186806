// The Qt view of the wait dialog, off-screen: what it shows, its Abort, and
// the whole way from a start wait of handsetbasics to the operator's click.
// Screenshots go to $BENCHDESK_SCREENSHOTS, else to the build's folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "dut_test_support.h"
#include "handsetbasics.h"
#include "handsetwaitview.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

using duttest::Reports;

namespace {

// Runs `work` on the GUI thread and waits for it.
void OnGui(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  ASSERT_NE(app, nullptr);
  QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

// What the visible wait dialog shows, once it is there (real time, bounded).
struct Seen {
  bool found = false;
  std::string caption, text, button;
};

Seen WaitForDialog(const std::string& caption) {
  Seen seen;
  for (int i = 0; i < 500 && !seen.found; ++i) {
    if (QCoreApplication::instance()) {
      OnGui([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->objectName() != "StartupWaitDialog" || !widget->isVisible()) continue;
          if (widget->windowTitle().toStdString() != caption) continue;
          seen.found = true;
          seen.caption = widget->windowTitle().toStdString();
          seen.text = widget->findChild<QLabel*>("text")->text().toStdString();
          seen.button = widget->findChild<QPushButton*>("abort")->text().toStdString();
        }
      });
    }
    if (!seen.found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return seen;
}

QWidget* FindDialog(const std::string& caption) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "StartupWaitDialog" && widget->windowTitle().toStdString() == caption) return widget;
  return nullptr;
}

void Screenshot(const std::string& caption, const std::string& name) {
  const char* folder = std::getenv("BENCHDESK_SCREENSHOTS");
  if (!folder || !*folder) folder = BENCHDESK_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = std::string(folder) + "/" + name + ".png";
  bool saved = false;
  OnGui([&] {
    if (QWidget* dialog = FindDialog(caption)) saved = dialog->grab().save(QString::fromStdString(path));
  });
  EXPECT_TRUE(saved) << path;
}

void ClickAbort(const std::string& caption) {
  OnGui([&] {
    if (QWidget* dialog = FindDialog(caption)) dialog->findChild<QPushButton*>("abort")->click();
  });
}

// Off-screen, whatever the environment says.
const bool g_offscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

std::atomic<int> g_aborts{0};
void CountAbort(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST(WaitViewTest, TheDialogShowsItsTextsAndForwardsAbort) {
  ASSERT_TRUE(g_offscreen);
  void* view = WaitViewCreate(&CountAbort, &g_aborts);
  ASSERT_NE(view, nullptr);
  WaitViewShow(view, "DUT3 Startup", "DUT3:\nWait for start symbol", "Abort", 1, 1);
  const Seen seen = WaitForDialog("DUT3 Startup");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, "DUT3:\nWait for start symbol");
  EXPECT_EQ(seen.button, "Abort");
  Screenshot("DUT3 Startup", "handsetwaitview_dut3");

  ClickAbort("DUT3 Startup");
  EXPECT_EQ(g_aborts.load(), 1);
  OnGui([] {
    QWidget* dialog = FindDialog("DUT3 Startup");
    ASSERT_NE(dialog, nullptr);
    static_cast<QDialog*>(dialog)->reject();  // Escape aborts too
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
  });
  EXPECT_EQ(g_aborts.load(), 2);

  WaitViewShow(view, "DUT3 Startup", "hidden", "Abort", 0, 1);
  OnGui([] {});  // the queued update is done
  OnGui([] { EXPECT_FALSE(FindDialog("DUT3 Startup")->isVisible()); });

  WaitViewDestroy(view);
  OnGui([] {});
  OnGui([] { EXPECT_EQ(FindDialog("DUT3 Startup"), nullptr) << "the dialog is gone"; });
  EXPECT_EQ(g_aborts.load(), 2);
}

TEST(WaitViewTest, KoreanTextsAreShown) {
  void* view = WaitViewCreate(&CountAbort, &g_aborts);
  ASSERT_NE(view, nullptr);
  WaitViewShow(view, "DUT2 시작", "DUT2:\n전화기를 켜고 기다리십시오", "중단", 1, 1);
  const Seen seen = WaitForDialog("DUT2 시작");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, "DUT2:\n전화기를 켜고 기다리십시오");
  EXPECT_EQ(seen.button, "중단");
  Screenshot("DUT2 시작", "handsetwaitview_korean");
  WaitViewDestroy(view);
}

TEST(WaitViewTest, ADisplayThatCannotBeReachedLeavesTheDialogOffScreen) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "the GUI of this process has started already";
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":254", 1);  // no server there
  void* view = WaitViewCreate(&CountAbort, &g_aborts);
  ASSERT_NE(view, nullptr) << "the process goes on";
  WaitViewShow(view, "DUT1 Startup", "DUT1:\nWait for start symbol", "Abort", 1, 1);
  EXPECT_TRUE(WaitForDialog("DUT1 Startup").found);
  OnGui([] { EXPECT_EQ(QGuiApplication::platformName(), "offscreen"); });
  WaitViewDestroy(view);
}

TEST(WaitViewTest, AStartWaitOfTheServiceLibraryShowsTheDialogAndItsAbortEndsTheWait) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur4-1", "VANTO1", 1, 4);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel4");

  CudDutInterface* handle = nullptr;
  ASSERT_EQ(uddutInitialize(&handle, Reports<0>::Mode(), "Zirovodur4-1", "Tarquel", 0), 0);
  ASSERT_EQ(uddutSetInternalWaitForStartSymbolTimeout(handle, 50), 0);
  auto wait = std::async(std::launch::async, [&] { return uddutWaitForItpStartSymbol(handle); });
  const Seen seen = WaitForDialog("DUT4 Startup");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.text, "DUT4:\nWait for start symbol");
  Screenshot("DUT4 Startup", "handsetwaitview_start_wait");
  ClickAbort("DUT4 Startup");
  EXPECT_EQ(wait.get(), 600);
  EXPECT_EQ(Reports<0>::Last().text,
            "CudDutMethods::WaitForItpStartSymbol \nCudDutMethods::WaitForStartStringCancelDialog \nAborted by user");
  OnGui([] {});
  OnGui([] { EXPECT_EQ(FindDialog("DUT4 Startup"), nullptr) << "the wait's dialog is destroyed"; });
  uddutClose(handle);
}

}  // namespace
