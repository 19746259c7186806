// The trace window's Qt view, off-screen, over the bus server's model with an
// offline and a GPIB stand-in instrument: what it draws, scrolling, the menus,
// the Options and Manual dialogs, and a GUI thread that neither waits for an
// instrument nor holds up the writers. Screenshots go to
// $BENCHDESK_SCREENSHOTS, else to the build's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "bus_tree.h"
#include "held_answer.h"
#include "busbroker.h"
#include "process.h"
#include "testkit/gpib_sim.h"
#include "tracewindow.h"

namespace fs = std::filesystem;
using busbroker::CTraceWindow;
using testkit::GpibSim;

namespace {

constexpr int kBoard = 0;
constexpr int kAddress = 9;

// Borrowed pointer to the window last made by the factory; nothing here deletes it. The brokers'
// end takes the window away, so teardown resets this to null.
CTraceWindow* g_window = nullptr;
BusTraceWindow* MakeWindow() { return g_window = new CTraceWindow(true); }

// Runs `work` on the GUI thread and waits for it.
void OnGui(const std::function<void()>& work) {
  // The blocking connection makes it sound for `work` to capture the caller's locals by reference.
  // Calling this from the GUI thread itself would deadlock. An ASSERT inside `work` leaves only
  // that lambda, not the test.
  QCoreApplication* app = QCoreApplication::instance();
  ASSERT_NE(app, nullptr);
  QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

// Waits (real time, bounded) until `ready` holds on the GUI thread.
bool WaitOnGui(const std::function<bool()>& ready) {
  // Up to 1000 checks with 10 ms pauses, so roughly ten seconds plus the time the checks take. A
  // condition that already holds returns without a pause.
  for (int i = 0; i < 1000; ++i) {
    bool done = false;
    // The application is looked up afresh each round, because none may exist yet; such a round
    // simply counts as not ready.
    if (QCoreApplication::instance()) OnGui([&] { done = ready(); });
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Hidden widgets are skipped, so a null result also serves as the sign that a dialog has closed.
// Call it on the GUI thread, like the lookups built on it.
QWidget* TopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == name && widget->isVisible()) return widget;
  return nullptr;
}
QMainWindow* MainWindow() { return qobject_cast<QMainWindow*>(TopLevel("BusTraceWindow")); }
QWidget* TextArea() {
  QMainWindow* window = MainWindow();
  return window ? window->findChild<QWidget*>("text") : nullptr;
}
// Reads the view's "rows" property, so tests compare text instead of pixels. Without a window the
// list is empty, which lets pollers call this early.
QStringList DrawnRows() {
  QWidget* text = TextArea();
  return text ? text->property("rows").toStringList() : QStringList();
}
// Matches within a single row: text scrolled out of sight, or split across a wrap, is not found.
bool Drawn(const QString& part) {
  for (const QString& row : DrawnRows())
    if (row.contains(part)) return true;
  return false;
}
// A drawn row of a trace line, from the instrument's column on.
QString Row(const char* instrument, const char* operation, const std::string& text) {
  // Formats with time 0 and cuts the first ten characters and the last one: a 40-character line
  // leaves the 29 characters at indexes 10 to 38. Latin-1 keeps each byte as one character, so
  // 0xB6 can be compared with the drawn sign.
  const std::string line = busbroker::FormatTraceLine(0, instrument, operation, text);
  return QString::fromLatin1(line.substr(10, line.size() - 11));
}
// Actions are found by object name, "cmd" followed by the command number. The result is null until
// the window exists.
QAction* Command(int id) {
  QMainWindow* window = MainWindow();
  return window ? window->findChild<QAction*>(QString("cmd%1").arg(id)) : nullptr;
}

// `find` runs on the GUI thread, right before the grab. If it returns null, nothing is saved and
// the expectation below fails with the path.
void Screenshot(const std::function<QWidget*()>& find, const std::string& name) {
  const char* folder = std::getenv("BENCHDESK_SCREENSHOTS");
  if (!folder || !*folder) folder = BENCHDESK_SCREENSHOT_DIR;
  fs::create_directories(folder);
  const std::string path = std::string(folder) + "/" + name + ".png";
  bool saved = false;
  OnGui([&] {
    if (QWidget* widget = find()) saved = widget->grab().save(QString::fromStdString(path));
  });
  EXPECT_TRUE(saved) << path;
}

// Three instruments: TESTER on the GPIB stand-in (its answer held when the
// test asks), an offline meter and an offline supply; the window shown with
// every instrument traced.
class TraceViewTest : public ::testing::Test {
 protected:
  void Open(GpibSim::Model* model = nullptr) {
    ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr) << "view tests run off-screen";
    // The process id keeps the instrument name, and the ini file named after it, apart from those
    // of test processes running at the same time.
    meter_ = "METER" + std::to_string(getpid());
    simFile_ = plat::ModuleFileOf(reinterpret_cast<const void*>(&MakeWindow)).parent_path() / (meter_ + ".ini");
    std::ofstream(simFile_) << "[General]\nDefaultStatus=16\n[*IDN?]\nDefault=SIM,METER,0,1\n";
    ASSERT_TRUE(bustest::WriteTree([&](plat::RegKey& root) {
      bustest::Dword(root, "Manual", 1);
      // Left -5000 to right -4300 is 700 wide, the width a test expects to survive the move onto
      // the screen.
      bustest::Sz(root, "WindowPos", "-5000,-5000,-4300,-4520");  // on no screen: moved onto the primary
      plat::RegKey& gpib = root.Create("BusDevice").Create("Gpib");
      bustest::Sz(gpib, "Class", "CGpibNi");
      bustest::Dword(gpib, "BoardId", kBoard);
      bustest::Sz(root.Create("BusDevice").Create("Sim"), "Type", "COffLine");
      plat::RegKey& tester = bustest::Instrument(root, "TESTER");
      bustest::Dword(tester, "Address", kAddress);
      bustest::Sz(tester, "BusDevice", "Gpib");
      bustest::Sz(bustest::Instrument(root, meter_), "BusDevice", "Sim");
      bustest::Sz(bustest::Instrument(root, "SUPPLY"), "BusDevice", "Sim");
    }));
    ASSERT_TRUE(BusReattachForTests());
    // The factory has to be in place before a broker brings up the window, or g_window would stay
    // null. The former factory is kept for teardown.
    previous_ = SetBusTraceWindowFactory(&MakeWindow);
    sim_ = std::make_unique<GpibSim>(kBoard, kAddress, GpibSim::kNoSecondary, model);
    if (!model) sim_->On("*IDN?", {"SIM,TESTER,0,1"});
    // This order fixes the indexes that Tester(), Meter() and Supply() use.
    for (const std::string& id : {std::string("TESTER"), meter_, std::string("SUPPLY")}) {
      brokers_.push_back(std::make_unique<CBusBroker>(nullptr));
      ASSERT_EQ(brokers_.back()->Initialize(id.c_str(), nullptr, 0), BUS_OK) << id;
    }
    brokers_[0]->ShowWindow(BUS_WINDOW_SHOW);
    ASSERT_NE(g_window, nullptr);
    ASSERT_TRUE(g_window->HasView());
    ASSERT_TRUE(WaitOnGui([] { return MainWindow() && Command(bustrace::kCmdLogAll); }));
    // Besides enabling every instrument, this writes the "Switched on log of all devices." line
    // that later checks look for.
    OnGui([] { Command(bustrace::kCmdLogAll)->trigger(); });
  }

  void TearDown() override {
    brokers_.clear();  // the last object takes the window with it
    g_window = nullptr;
    if (QCoreApplication::instance()) OnGui([] {});  // the view is gone once the GUI thread is past its close
    sim_.reset();
    SetBusTraceWindowFactory(previous_);
    // The removal is best effort: an error is dropped, and the path is still empty if Open stopped
    // before setting it.
    std::error_code ignored;
    if (!simFile_.empty()) fs::remove(simFile_, ignored);
  }

  CBusBroker& Tester() { return *brokers_[0]; }
  CBusBroker& Meter() { return *brokers_[1]; }
  CBusBroker& Supply() { return *brokers_[2]; }
  // The table index is also the offset of an instrument's menu command from kCmdLogFirst and
  // kCmdOptionsFirst.
  int Index(const std::string& id) { return busbroker::Table()->FindIndex(id.c_str()); }

  bustest::TempRoot root_;
  std::string meter_;
  fs::path simFile_;
  BusTraceWindowFactory previous_ = nullptr;
  std::unique_ptr<GpibSim> sim_;
  std::vector<std::unique_ptr<CBusBroker>> brokers_;
};

TEST_F(TraceViewTest, SeveralInstrumentsInAsciiAndHexAndAWrappedLine) {
  Open();
  char answer[256];
  int length = sizeof answer;
  ASSERT_EQ(Tester().SendReceive("*IDN?", answer, &length), BUS_OK);
  // The length is passed by address and may have been changed by the first call, so the buffer's
  // capacity is set again.
  length = sizeof answer;
  ASSERT_EQ(Meter().SendReceive("*IDN?", answer, &length), BUS_OK);
  // Length 0 stands for the whole terminated string: all ten characters, CR and LF included, are
  // expected below as hex pairs.
  Supply().Log("VOLT 5.0\r\n", 0, BUS_LOG_SENT);  // foreign traffic: hex from now on
  std::string wide;
  // Thirty commands of 11 or 12 characters make 350 in all, too long for one row.
  for (int i = 0; i < 30; ++i) wide += "CONF:VOLT" + std::to_string(i) + " ";
  Meter().Send(wide.c_str(), 0);

  // The last command being drawn shows that the whole send, and the traffic before it, has reached
  // the view.
  ASSERT_TRUE(WaitOnGui([] { return Drawn("CONF:VOLT29"); })) << DrawnRows().join("\n").toStdString();
  OnGui([] {
    const QStringList rows = DrawnRows();
    EXPECT_TRUE(Drawn(Row("TESTER", "Send       ", "*IDN?")));
    EXPECT_TRUE(Drawn(Row("TESTER", "    Receive", "SIM,TESTER,0,1\xB6")));
    EXPECT_TRUE(Drawn(Row("SUPPLY", "Send", "56 4F 4C 54 20 35 2E 30 0D 0A ")));
    EXPECT_TRUE(Drawn("Switched on log of all devices."));
    // The long send wraps at a blank within the columns.
    int wrapped = 0;
    for (const QString& row : rows)
      if (row.contains("CONF:VOLT")) ++wrapped;
    EXPECT_GE(wrapped, 2);
    // The blank at which a row breaks must not remain at its end. "CONF:VOLT1" matches commands 1
    // and 10 to 19, inside the send, whose text ends in a blank of its own after command 29.
    for (const QString& row : rows) EXPECT_FALSE(row.endsWith(' ') && row.contains("CONF:VOLT1")) << row.toStdString();
    QWidget* window = MainWindow();
    EXPECT_EQ(window->windowTitle(), "busbroker");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(window->frameGeometry()));
    EXPECT_EQ(window->width(), 700);
  });
  Screenshot([] { return MainWindow(); }, "trace-window-instruments");
}

TEST_F(TraceViewTest, AScrolledUpViewStaysWhileTextComes) {
  Open();
  for (int i = 0; i < 200; ++i) Meter().Send(("LINE" + std::to_string(1000 + i)).c_str(), 0);
  ASSERT_TRUE(WaitOnGui([] { return Drawn("LINE1199"); }));
  int maximum = 0;
  // The maximum is read in the same GUI call that scrolls up, so no new text can be handled
  // between the two.
  OnGui([&] {
    QScrollBar* bar = qobject_cast<QAbstractScrollArea*>(TextArea())->verticalScrollBar();
    maximum = bar->maximum();
    bar->setValue(20);
  });
  // With the bar at 20 the top row is LINE1018: two rows written during opening precede LINE1000,
  // which puts LINE(1000+n) at row n+2.
  ASSERT_TRUE(WaitOnGui([] { return !DrawnRows().isEmpty() && DrawnRows().front().contains("LINE1018"); }))
      << DrawnRows().join("\n").toStdString();
  for (int i = 200; i < 260; ++i) Meter().Send(("LINE" + std::to_string(1000 + i)).c_str(), 0);
  // Sixty more sends must raise the maximum by at least 60. Waiting for that proves the text
  // arrived; otherwise the checks for an unmoved view could pass too early.
  ASSERT_TRUE(WaitOnGui([&] {
    return qobject_cast<QAbstractScrollArea*>(TextArea())->verticalScrollBar()->maximum() >= maximum + 60;
  }));
  OnGui([] {
    EXPECT_TRUE(DrawnRows().front().contains("LINE1018"));
    EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(TextArea())->verticalScrollBar()->value(), 20);
    EXPECT_FALSE(Drawn("LINE1259"));
  });
  Screenshot([] { return MainWindow(); }, "trace-window-scrolled-up");
}

TEST_F(TraceViewTest, TheLogMenuShowsItsCheckMarks) {
  Open();
  const int supply = Index("SUPPLY");
  OnGui([&] { Command(bustrace::kCmdLogFirst + supply)->trigger(); });  // SUPPLY off
  // The trace line and the check mark are awaited separately, as neither is assumed to appear with
  // the other.
  ASSERT_TRUE(WaitOnGui([&] { return Drawn("Switched off log of SUPPLY."); }));
  ASSERT_TRUE(WaitOnGui([&] {
    QAction* action = Command(bustrace::kCmdLogFirst + supply);
    return action && !action->isChecked();
  }));
  QMenu* menu = nullptr;
  OnGui([&] {
    menu = MainWindow()->findChild<QMenu*>("Log");
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      // Entries for instruments are told apart by their command numbers, which begin with 42.
      const bool instrument = action->objectName().startsWith("cmd42");
      EXPECT_EQ(action->isCheckable(), instrument || action->text() == "Log to file") << action->text().toStdString();
      if (instrument) {
        // Opening switched every instrument on, so SUPPLY alone should be unchecked.
        EXPECT_EQ(action->isChecked(), action->text() != "SUPPLY") << action->text().toStdString();
      }
    }
    // popup() returns at once, whereas exec() would keep this blocking call from coming back until
    // the menu closed.
    menu->popup(MainWindow()->mapToGlobal(QPoint(40, 20)));
  });
  ASSERT_TRUE(WaitOnGui([&] { return menu->isVisible(); }));
  Screenshot([&] { return static_cast<QWidget*>(menu); }, "trace-window-log-menu");
  OnGui([&] { menu->hide(); });
  EXPECT_FALSE(busbroker::Table()->IsTraceOn(supply));
}

TEST_F(TraceViewTest, OptionsDialogOkSwitchesTheViewToHex) {
  Open();
  const int meter = Index(meter_);
  OnGui([&] { Command(bustrace::kCmdOptionsFirst + meter)->trigger(); });
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("Options") != nullptr; }));
  OnGui([&] {
    QWidget* dialog = TopLevel("Options");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Options for " + meter_);
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("ascii")->isChecked());
    // The switch names double as the check boxes' object names, and each switch starts out on.
    for (const char* name : bustrace::kSwitchNames) EXPECT_TRUE(dialog->findChild<QCheckBox*>(name)->isChecked());
  });
  Screenshot([] { return TopLevel("Options"); }, "trace-window-options");
  OnGui([] {
    QWidget* dialog = TopLevel("Options");
    dialog->findChild<QRadioButton*>("hex")->setChecked(true);
    dialog->findChild<QCheckBox*>("Trigger")->setChecked(false);
    dialog->findChild<QPushButton*>("ok")->click();
  });
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("Options") == nullptr; }));
  // Checks the shared record itself, so the dialog is shown to have stored its values rather than
  // just closed.
  const busbroker::InstrumentRecord& record = busbroker::Table()->Record(meter);
  EXPECT_EQ(record.viewFormat.load(), 1);
  EXPECT_EQ(record.switches[BUS_TRACE_TRIGGER].load(), 0);
  // Sent after the change, so the new format applies: A and B appear as 41 and 42.
  Meter().Send("AB", 2);
  EXPECT_TRUE(WaitOnGui([] { return Drawn("Send        : 41 42 "); }));
}

TEST_F(TraceViewTest, ManualSendReceiveShowsItsAnswerWhileTheGuiThreadStaysFree) {
  bustest::HeldAnswer held("HELD,TESTER,0,1\n");
  Open(&held);
  OnGui([] { Command(bustrace::kCmdManual)->trigger(); });
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("Manual") != nullptr; }));
  // This call can return only if the click does not wait for the instrument, whose answer is still
  // held.
  OnGui([] {
    QWidget* dialog = TopLevel("Manual");
    auto* device = dialog->findChild<QComboBox*>("device");
    ASSERT_GE(device->findText("TESTER"), 0);
    device->setCurrentIndex(device->findText("TESTER"));
    dialog->findChild<QComboBox*>("string")->setEditText("*IDN?");
    dialog->findChild<QPushButton*>("sendReceive")->click();
  });
  held.WaitAsked();  // the instrument holds its answer: the GUI thread answers meanwhile
  // Runs between question and answer. A GUI thread stuck in the send would hang here; the wait
  // cursor shows the request is still pending.
  OnGui([] {
    QWidget* dialog = TopLevel("Manual");
    EXPECT_EQ(dialog->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(dialog->findChild<QComboBox*>("string")->itemText(0), "*IDN?");
  });
  held.Release();
  // The 16 bytes are the 15 characters of "HELD,TESTER,0,1" and its newline.
  ASSERT_TRUE(WaitOnGui([] { return Drawn("and received 16 bytes: HELD,TESTER,0,1"); }))
      << DrawnRows().join("\n").toStdString();
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("Manual")->cursor().shape() != Qt::WaitCursor; }));
  OnGui([] { EXPECT_TRUE(Drawn("Manual sent to TESTER: *IDN?")); });
  Screenshot([] { return TopLevel("Manual"); }, "trace-window-manual");
  Screenshot([] { return MainWindow(); }, "trace-window-manual-answer");
  OnGui([] { TopLevel("Manual")->findChild<QPushButton*>("close")->click(); });
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("Manual") == nullptr; }));
  EXPECT_TRUE(busbroker::CProfile::ManualWindowPosition().has_value());
  sim_.reset();  // before its model goes
}

TEST_F(TraceViewTest, LogfileFromTheFileDialogAndCopyToTheClipboard) {
  Open();
  const std::string path = (fs::path(root_.Path()) / "chosen.log").string();
  // Queued without waiting, so this thread stays free to answer the dialog even if the command
  // returns only after the dialog has closed.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { Command(bustrace::kCmdLogToFile)->trigger(); }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitOnGui([] { return TopLevel("OpenLogfile") != nullptr; }));
  OnGui([&] {
    auto* dialog = qobject_cast<QFileDialog*>(TopLevel("OpenLogfile"));
    EXPECT_EQ(dialog->windowTitle(), "Open Logfile");
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Logfile (*.log)", "All files (*.*)"}));
    dialog->setDirectory(QString::fromStdString(root_.Path().string()));
    // Qt's own file dialog gives its name field this object name; a native platform dialog would
    // have no such child.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("chosen");  // the default suffix makes it chosen.log
    // QFileDialog's accept() is protected, but public in QDialog; the virtual call still reaches
    // the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  });
  // A file that does not exist yet: the operator is asked before it is made.
  QMessageBox* ask = nullptr;
  // The question box is found by its type, since no object name is known for it.
  ASSERT_TRUE(WaitOnGui([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) ask = box;
    return ask != nullptr;
  }));
  OnGui([&] { ask->button(QMessageBox::Yes)->click(); });
  // The status bar must show the full path with the added suffix, which also marks the point where
  // the log file is open.
  ASSERT_TRUE(WaitOnGui([&] { return MainWindow()->statusBar()->currentMessage().toStdString() == path; }));
  OnGui([] { EXPECT_TRUE(Command(bustrace::kCmdLogToFile)->isChecked()); });
  EXPECT_TRUE(fs::exists(path));

  Meter().Send("COPIED", 0);
  ASSERT_TRUE(WaitOnGui([] { return Drawn("COPIED"); }));
  OnGui([] {
    Command(bustrace::kCmdCopy)->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Switched on log of all devices.\n")) << copied.toStdString();
    // The copy must end with the newest row. The meter's name is rebuilt from the process id
    // because this lambda captures nothing.
    EXPECT_TRUE(copied.endsWith(Row(("METER" + std::to_string(getpid())).c_str(), "Send", "COPIED") + "\n"))
        << copied.toStdString();
  });
}

TEST_F(TraceViewTest, WritersFinishWhileTheGuiThreadIsHeldInASlot) {
  Open();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // Queued, not blocking: the slot parks the GUI thread until `release` is set, which this thread
  // does later. The shared future is captured by value, the `entered` promise by reference.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&entered, released] {
        entered.set_value();
        released.wait();
      },
      Qt::QueuedConnection);
  // Writers start only once the GUI thread is known to be held.
  entered.get_future().wait();
  constexpr int kThreads = 8;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // Eight threads with 3000 lines each put 24,000 lines straight into the window, past the
      // brokers.
      for (int i = 0; i < 3000; ++i) g_window->TraceText("W", "Send", ("writer " + std::to_string(t)).c_str());
    });
  // The joins come before the release, and that is the test: a writer waiting for the GUI thread
  // would never finish.
  for (std::thread& writer : writers) writer.join();
  release.set_value();
  // Shows that the view catches up after the backlog and still draws new traffic.
  Meter().Send("LAST", 0);
  EXPECT_TRUE(WaitOnGui([] { return Drawn("LAST"); }));
}

}  // namespace
