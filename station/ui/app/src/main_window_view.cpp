/*
 * Shows a station model in Qt widgets, hands the operator's clicks and edits back to it, and runs
 * the program around that window. Input goes from a widget's signal to a model call; output comes
 * back through Changed, which queues one Refresh that copies the model's whole state into the
 * widgets. RunWindow ties the parts together: it installs the prompt sink, builds the model on the
 * window, and pumps the link's and the model's windows on the GUI thread. Close ends the event
 * loop, and pumping then goes on until a helper thread has shut the model down.
 */
#include "main_window_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "station_host.h"
#include "stationcore/shift_dialog.h"
#include "stationcore/window_link.h"
#include "stationdialogs.h"

namespace stationui {

namespace {

QColor ToColor(station::Rgb c) { return QColor(c.r, c.g, c.b); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

void StyleLabel(QLabel* label, const station::LabelState& state, int points = 12) {
  label->setText(Q(state.text));
  label->setStyleSheet(QString("QLabel { color: %1; background: %2; font-weight: bold; font-size: %3pt; }")
                           .arg(ToColor(state.colour).name(), ToColor(state.background).name())
                           .arg(points));
}

// The five widths match the five headers, so a new column needs a width and a larger loop bound
// too. Only the last header differs between the two lists of a position.
QTreeWidget* MakeList(QWidget* parent, const char* last) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setHeaderLabels({"Test Items", "Meas", "Low", "High", last});
  const int widths[] = {260, 60, 60, 60, 40};
  for (int i = 0; i < 5; ++i) list->setColumnWidth(i, widths[i]);
  list->setAllColumnsShowFocus(true);
  return list;
}

// Rebuilds the list from nothing, so a selection or scroll position does not survive a refresh;
// the view then jumps to the newest row at the end.
void FillList(QTreeWidget* list, const std::vector<station::ListRow>& rows) {
  list->clear();
  for (const station::ListRow& row : rows) {
    QStringList columns;
    for (const std::string& column : row.columns) columns << Q(column);
    list->addTopLevelItem(new QTreeWidgetItem(columns));
  }
  if (!rows.empty()) list->scrollToBottom();
}

}  // namespace

// Builds all widgets once; Refresh only fills them. Qt's parent and layout ownership deletes them,
// so the member pointers own nothing. The handlers test model_ because the widgets exist before
// SetModel has run.
MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("MainWindow");
  auto* top = new QVBoxLayout(this);

  auto* labels = new QHBoxLayout;
  title_ = new QLabel(this);
  robotMode_ = new QLabel(this);
  average_ = new QLabel(this);
  cellMode_ = new QLabel(this);
  gps_ = new QLabel(this);
  continuousFail_ = new QLabel(this);
  fdt_ = new QLabel(this);
  for (QLabel* label : {title_, robotMode_, average_, cellMode_, gps_, continuousFail_, fdt_}) {
    labels->addWidget(label);
  }
  // Index 0 is title_, the first label added above, which thereby takes the spare width.
  labels->setStretch(0, 4);
  top->addLayout(labels);

  auto* placesGrid = new QGridLayout;
  for (int i = 0; i < station::MainWindowModel::kPlaces; ++i) {
    auto* box = new QVBoxLayout;
    auto* place = new QTableWidget(4, 2, this);
    place->setObjectName(QString("place%1").arg(i + 1));
    place->horizontalHeader()->hide();
    place->horizontalHeader()->setStretchLastSection(true);
    place->verticalHeader()->hide();
    place->setColumnWidth(0, 18);
    place->setColumnWidth(1, 170);
    // 4 * 24 + 4 gives 100 pixels; the 24 is the row height set in the loop below, so the two
    // change together.
    place->setFixedHeight(4 * 24 + 4);
    const char* letters[] = {"S", "R", "T", "F"};
    for (int r = 0; r < 4; ++r) {
      place->setRowHeight(r, 24);
      auto* letter = new QTableWidgetItem(letters[r]);
      letter->setTextAlignment(Qt::AlignCenter);
      place->setItem(r, 0, letter);
      // The empty item has to be there: item() returns null for a cell that was never set, and
      // Refresh writes to it without a test.
      place->setItem(r, 1, new QTableWidgetItem);
    }
    place->setEditTriggers(QAbstractItemView::NoEditTriggers);
    places_[i] = place;
    progress_[i] = new QProgressBar(this);
    // Refresh passes place.progress unscaled, and QProgressBar ignores a value outside its range,
    // so the model's progress has to stay within 0 to 200.
    progress_[i]->setRange(0, 200);
    progress_[i]->setTextVisible(false);
    progress_[i]->setFixedHeight(8);
    start_[i] = new QPushButton("START", this);
    reset_[i] = new QPushButton("RESET", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_[i]);
    buttons->addWidget(reset_[i]);
    box->addWidget(place);
    box->addWidget(progress_[i]);
    box->addLayout(buttons);
    // Six places to a row: index 7 lands in row 1, column 1.
    placesGrid->addLayout(box, i / 6, i % 6);
    // Only the live positions get handlers. The other places are drawn the same way, but Refresh
    // keeps their buttons disabled.
    if (i < station::kPositions) {
      connect(start_[i], &QPushButton::clicked, this, [this, i] {
        if (model_) model_->PositionStart(i);
      });
      connect(reset_[i], &QPushButton::clicked, this, [this, i] {
        if (model_) model_->PositionReset(i);
      });
    }
  }
  top->addLayout(placesGrid);

  auto* middle = new QHBoxLayout;
  tabs_ = new QTabWidget(this);
  for (int i = 0; i < station::kPositions; ++i) {
    auto* page = new QWidget;
    auto* lists = new QHBoxLayout(page);
    results_[i] = MakeList(page, "P/F");
    messages_[i] = MakeList(page, "SEC");
    lists->addWidget(results_[i]);
    lists->addWidget(messages_[i]);
    tabs_->addTab(page, QString("Phone %1").arg(i + 1));
  }
  // Connected after the pages are added, because adding the first page already changes the current
  // index. The signal also fires when Refresh switches the page, and SelectTab then gets back the
  // index the model itself reported.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (model_) model_->SelectTab(index);
  });
  middle->addWidget(tabs_, 3);

  auto* side = new QVBoxLayout;
  totals_ = new QLabel(this);
  monitoring_ = new QLabel(this);
  dateTime_ = new QLabel(this);
  robotStatus_ = new QLabel(this);
  robotStatus_->setObjectName("robotStatus");
  auto* dutRow = new QHBoxLayout;
  dut_ = new QLineEdit("1", this);
  dut_->setMaximumWidth(40);
  auto* startTest = new QPushButton("START TEST", this);
  dutRow->addWidget(new QLabel("DUT", this));
  dutRow->addWidget(dut_);
  dutRow->addWidget(startTest);
  side->addWidget(totals_);
  side->addWidget(monitoring_);
  side->addWidget(dateTime_);
  side->addWidget(new QLabel("Robot Status", this));
  side->addWidget(robotStatus_);
  side->addLayout(dutRow);
  connect(dut_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (model_) model_->SetDutText(text.toStdString());
  });
  connect(startTest, &QPushButton::clicked, this, [this] {
    if (model_) model_->StartTest();
  });

  auto* stepGrid = new QGridLayout;
  int n = 0;
  // The references to n and stepGrid are used only while the constructor runs. The connected
  // handler outlives it and therefore holds its own copy of act. The running count n places the
  // buttons six to a row, so n = 13 goes to row 2, column 1.
  auto addButton = [&](const QString& text, std::function<void()> act) {
    auto* button = new QPushButton(text, this);
    button->setStyleSheet("font-size: 8pt;");
    connect(button, &QPushButton::clicked, this, [act] { act(); });
    stepGrid->addWidget(button, n / 6, n % 6);
    ++n;
    return button;
  };
  addButton("Load DLL", [this] { if (model_) model_->LoadDll(); });
  for (const station::StepButton& button : station::StepButtons()) {
    // Copied so that the handler holds the number and no reference into the list of step buttons.
    const int control = button.control;
    QString text = QString::fromUtf8(button.text).replace("&&", "&&");
    addButton(text.simplified(), [this, control] { if (model_) model_->StepButton(control); });
  }
  addButton("CLEAR List", [this] { if (model_) model_->ClearList(); });
  robotManual_ = addButton("ROBOT / MANUAL", [this] { if (model_) model_->RobotManual(); });
  addButton("Calibration", [this] { if (model_) model_->Calibration(); });
  addButton("Exit", [this] { if (model_) model_->Exit(); });
  startAll_ = addButton("Start all", [] {});
  addButton("Reset all", [] {});
  addButton("   FDT     ON / OFF", [] {});
  side->addLayout(stepGrid);

  auto* panel = new QHBoxLayout;
  panelId_ = new QComboBox(this);
  panelText_ = new QLineEdit(this);
  auto* send = new QPushButton("SEND", this);
  auto* receive = new QPushButton("RECEIVE", this);
  // Qt reads a single & in a caption as a shortcut mark; the doubled one shows as "S & R".
  auto* both = new QPushButton("S && R", this);
  for (QWidget* w : std::initializer_list<QWidget*>{panelId_, panelText_, send, receive, both}) panel->addWidget(w);
  // textActivated fires only for a choice made by the user, so filling the box in SetModel does
  // not select an instrument.
  connect(panelId_, &QComboBox::textActivated, this, [this](const QString& id) {
    if (model_) model_->PanelSelect(id.toStdString());
  });
  connect(send, &QPushButton::clicked, this, [this] {
    if (model_) model_->PanelSend(panelText_->text().toStdString());
  });
  connect(receive, &QPushButton::clicked, this, [this] {
    if (model_) model_->PanelReceive();
  });
  connect(both, &QPushButton::clicked, this, [this] {
    if (model_) model_->PanelSendReceive(panelText_->text().toStdString());
  });
  side->addLayout(panel);
  instrumentLine_ = new QLabel(this);
  side->addWidget(instrumentLine_);
  middle->addLayout(side, 2);
  top->addLayout(middle);
}

// May be called again with the same model, as RunWindow does after Initialise: the clear keeps the
// instrument ids from being listed twice. With null the box stays empty and Refresh returns at
// once.
void MainWindow::SetModel(station::MainWindowModel* model) {
  model_ = model;
  panelId_->clear();
  if (model_) {
    for (const std::string& id : model_->PanelInstruments()) panelId_->addItem(Q(id));
  }
  Refresh();
}

// Joins many changes into one redraw: ten calls before the event loop's next turn queue a single
// Refresh. The flag is cleared before Refresh runs, so a change reported during the redraw queues
// another one.
void MainWindow::Changed() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshQueued_ = false;
    Refresh();
  });
}

void MainWindow::Refresh() {
  if (!model_) return;
  const station::WindowTexts& t = model_->Texts();
  // An empty title means no change; the window keeps the one it has.
  if (!t.windowTitle.empty()) setWindowTitle(Q(t.windowTitle));
  StyleLabel(title_, t.title);
  StyleLabel(robotMode_, t.robotMode);
  StyleLabel(average_, t.average, 30);
  StyleLabel(cellMode_, t.cellMode);
  StyleLabel(gps_, t.gps);
  StyleLabel(continuousFail_, t.continuousFail);
  StyleLabel(fdt_, t.fdt);
  totals_->setText(Q(t.totals));
  monitoring_->setText(Q(t.monitoring));
  dateTime_->setText(Q(t.dateTime));
  robotStatus_->setText(Q(t.robotStatus));
  instrumentLine_->setText(Q(t.instrumentLine));
  robotManual_->setEnabled(model_->RobotManualEnabled());
  startAll_->setEnabled(model_->StartAllEnabled());
  for (int i = 0; i < station::MainWindowModel::kPlaces; ++i) {
    const station::PlaceState& place = model_->Place(i);
    // Guards the index as well as the look: results_ and messages_ have only kPositions entries,
    // while this loop runs over kPlaces. A place that is not live shows grey letters, blank rows
    // and no progress.
    const bool live = i < station::kPositions;
    for (int r = 0; r < 4; ++r) {
      QTableWidgetItem* letter = places_[i]->item(r, 0);
      QTableWidgetItem* cell = places_[i]->item(r, 1);
      letter->setBackground(live ? ToColor(place.statusColour) : QColor(192, 192, 192));
      cell->setText(live ? Q(place.rows[r]) : QString());
      cell->setForeground(ToColor(place.rowColours[r]));
    }
    progress_[i]->setValue(live ? place.progress : 0);
    start_[i]->setText(live ? Q(place.startCaption) : QString("START"));
    start_[i]->setEnabled(live && place.enabled);
    reset_[i]->setEnabled(live);
    if (live) {
      FillList(results_[i], place.results);
      FillList(messages_[i], place.messages);
    }
  }
  // Compared first so that an ordinary refresh leaves the tab alone and sends no SelectTab to the
  // model.
  if (tabs_->currentIndex() != model_->Tab()) tabs_->setCurrentIndex(model_->Tab());
}

// The lines are dropped because the window shows the model's state through Refresh.
void MainWindow::Action(std::string_view) {}

// closing_ has to be set before close(), which calls closeEvent directly; otherwise the event
// would be refused and Exit asked for again. The exit call ends a running app.exec() but has no
// effect before it starts, which is why the code is kept in exitCode_ as well.
void MainWindow::Close(int exitCode) {
  exitCode_ = exitCode;
  closed_ = true;
  closing_ = true;
  close();
  QCoreApplication::exit(exitCode);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_ || !model_) {
    event->accept();
    return;
  }
  // Closing is the Exit button: the window stays until the model ends it.
  event->ignore();
  model_->Exit();
}

// The box is built and run inside show so that the same code serves both paths, always on the GUI
// thread, the only one where Qt allows widgets.
int GuiPrompts::Ask(const plat::Prompt& prompt) {
  auto show = [&prompt]() {
    QMessageBox box;
    box.setText(QString::fromStdString(prompt.text));
    box.setWindowTitle(QString::fromStdString(prompt.caption));
    // The low four bits choose the button set and the higher bits are left out here: 0x24 & 0xF
    // gives 4. A set not listed below gets OK alone.
    const uint32_t set = prompt.type & 0xF;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (set) {
      case plat::kMbOkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
      case plat::kMbAbortRetryIgnore: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
      case plat::kMbYesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
      case plat::kMbYesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
      case plat::kMbRetryCancel: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
      default: break;
    }
    box.setStandardButtons(buttons);
    switch (box.exec()) {
      case QMessageBox::Ok: return plat::kIdOk;
      case QMessageBox::Cancel: return plat::kIdCancel;
      case QMessageBox::Abort: return plat::kIdAbort;
      case QMessageBox::Retry: return plat::kIdRetry;
      case QMessageBox::Ignore: return plat::kIdIgnore;
      case QMessageBox::Yes: return plat::kIdYes;
      case QMessageBox::No: return plat::kIdNo;
      default: return plat::DefaultAnswer(prompt.type);
    }
  };
  // A box asked on the GUI thread is shown there at once; another thread
  // waits for the GUI thread's answer.
  if (QThread::currentThread() == gui_->thread()) return show();
  int answer = plat::DefaultAnswer(prompt.type);
  // Blocks until the GUI thread has run show, so capturing locals by reference works. The GUI
  // thread must therefore keep handling events for as long as a worker may ask. On the GUI thread
  // itself this call would deadlock, hence the test above.
  QMetaObject::invokeMethod(gui_, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace stationui

namespace station {

int RunWindow(int argc, char** argv, const std::string& commandLine) {
  QApplication app(argc, argv);
  // Static because the signal handler keeps a pointer to it that is not reset when this function
  // returns.
  static std::atomic<int> stopSignals{0};
  CountStopSignals(stopSignals);
  stationui::GuiPrompts prompts(&app);
  plat::SetPromptSink(&prompts);
  StationState state;
  stationui::MainWindow window;
  // The calibration dialog has no owner; its STOP goes to the window's model.
  stationui::CalibrationDialogView calibration;
  MainWindowHooks hooks;
  hooks.panelBus = LibraryPanelBus();
  hooks.calibrationView = &calibration;
  // Runs the dialog modally over the main window; anything but Accepted, such as closing it,
  // counts as false.
  hooks.shiftDialog = [&window](ShiftDialogModel& dialog) {
    stationui::ShiftDialogView view(dialog, &window);
    return view.exec() == QDialog::Accepted;
  };
  MainWindowModel model(state, window, hooks);
  // Joined up afterwards because the hooks need the view before the model exists.
  calibration.SetStop([&model] { model.StopCalibration(); });
  model.SetCommandLine(ParseCommandLine(commandLine));
  WindowLink link(model, false);
  // The GUI thread pumps both windows; a pump asked for while a box of a
  // handler is open waits until that handler is back.
  bool pumping = false, again = false;
  // When a handler's box runs its own event loop, a timer tick can call pump again. That inner
  // call only sets again and returns, and the outer loop makes one more round after the handler is
  // back. Clearing again before each round keeps a request made during the round.
  std::function<void()> pump = [&] {
    if (pumping) {
      again = true;
      return;
    }
    pumping = true;
    do {
      again = false;
      link.Window().Pump();
      model.Window().Pump();
    } while (again);
    pumping = false;
  };
  // Queued rather than called, so a wake-up from another thread is pumped on the GUI thread, and
  // one from the GUI thread does not pump inside its caller.
  auto wake = [&app, &pump] { QMetaObject::invokeMethod(&app, [&pump] { pump(); }, Qt::QueuedConnection); };
  link.Window().SetWakeup(wake);
  model.Window().SetWakeup(wake);
  QTimer timers;  // the windows' timers, and the stop stopSignals
  int seenSignals = 0;
  // The signal handler only counts; the model is called from here, on the GUI thread, at a later
  // tick. Several signals between two ticks cause one Exit.
  QObject::connect(&timers, &QTimer::timeout, [&] {
    pump();
    if (stopSignals.load() != seenSignals) {
      seenSignals = stopSignals.load();
      model.Exit(false);
    }
  });
  timers.start(50);
  // Set before Initialise so that a Changed during start-up has a model to draw; the second call
  // below reads the instrument list again and redraws.
  window.SetModel(&model);
  int code = 0;
  if (model.Initialise(link)) {
    window.SetModel(&model);
    window.show();
    code = app.exec();
  } else {
    // The event loop never ran, so the code comes from the window: what Close recorded, or 0 if it
    // was not called.
    code = window.ExitCode();
  }
  // The workers and the robot link end while the GUI thread goes on pumping.
  std::atomic<bool> finished{false};
  // Shutdown runs on its own thread because a worker may still be waiting for the GUI thread to
  // answer a prompt; waiting for the workers here would block both sides.
  std::thread ender([&] {
    model.Shutdown();
    finished.store(true);
  });
  while (!finished.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    pump();
  }
  ender.join();
  // The wake-ups refer to pump, a local that is destroyed before link and model, so they are
  // removed first. The prompt sink is a local too and is taken out for the same reason.
  link.Window().SetWakeup({});
  model.Window().SetWakeup({});
  plat::SetPromptSink(nullptr);
  return code;
}

}  // namespace station
