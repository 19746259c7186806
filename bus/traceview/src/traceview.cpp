// The Qt view of the bus server's trace window (bustraceview.h).
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "benchguihost.h"
#include "bustraceview.h"

namespace {

using bustrace::Model;

constexpr int kCollectMs = 100;  // at most ten collections a second
constexpr int kMargin = 2;       // pixels left and right of the text

// One byte, one Latin-1 character; control bytes show as a middle dot so
// that binary never breaks the display.
QString Latin1Row(const std::string& bytes) {
  // The row has one character for each byte, so the columns counted by the model match those on
  // screen.
  QString row(static_cast<qsizetype>(bytes.size()), QChar(' '));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned cast a byte such as 0xE9 could be negative where char is signed, pass
    // the test for less than 0x20 and show as a dot.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // The dot replaces 0x00 to 0x1F and 0x7F to 0x9F. Byte 0x0A becomes a dot, 0x41 stays "A" and
    // 0xE9 shows as "é".
    row[static_cast<qsizetype>(i)] = (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) ? QChar(0xB7) : QChar(byte);
  }
  return row;
}

// The length is passed along, so the text is not cut at a zero byte.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The fixed-pitch text area: draws the rows the model shows; its scroll bar
// moves the model's view.
class TextArea : public QAbstractScrollArea {
 public:
  // The area keeps no text of its own: resizing and scrolling go to the model, and Refresh() and
  // paintEvent() ask it for the resulting rows. The model is borrowed and must outlive the widget.
  explicit TextArea(Model* model, QWidget* parent) : QAbstractScrollArea(parent), model_(model) {
    setObjectName("text");
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      // Refresh() itself moves the bar. Without this test its setRange() and setValue() would come
      // back here as if the operator had scrolled, and call Refresh() again.
      if (updating_) return;
      model_->ScrollView(bustrace::Scroll::To, value);
      Refresh();
    });
  }

  // The model changed: scroll bar and rows.
  void Refresh() {
    const bustrace::TextView view = model_->Visible();
    updating_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(1, std::max(1, view.lineCount - view.rowsShown + 1));
    bar->setPageStep(view.rowsShown);
    // Set after the range, because the bar clamps a value to the range it has at that moment.
    bar->setValue(view.scrollPos);
    updating_ = false;
    // This only asks for a repaint. paintEvent() fetches the rows again, so it draws the model's
    // state at that later time.
    viewport()->update();
  }

 protected:
  // Converts the viewport's pixels into whole columns and rows for the model, which cuts its rows
  // to them, then reads back the view that results.
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // Fractional advances: a row of n characters is n times the advance wide.
    const QFontMetricsF metrics(font());
    // The lower limit of 1.0 keeps the division below sound for a font that reports no width.
    const qreal advance = std::max<qreal>(1.0, metrics.horizontalAdvance('x'));
    // A viewport 644 pixels wide with an advance of 8 gives (644 - 4) / 8 = 80 columns. A part of
    // a column is dropped, and a tiny viewport still counts as one column.
    const int columns = std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / advance));
    const int rows = std::max(1, static_cast<int>(viewport()->height() / std::max<qreal>(1.0, metrics.lineSpacing())));
    model_->Resize(columns, rows);
    Refresh();
  }

  void paintEvent(QPaintEvent*) override {
    // The model hands out copies: nothing of it is locked while drawing.
    const bustrace::TextView view = model_->Visible();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    QStringList drawn;
    // drawText() takes the baseline, not the top edge, so the first row starts one ascent down.
    int y = metrics.ascent();
    for (const std::string& bytes : view.rows) {
      const QString row = Latin1Row(bytes);
      painter.drawText(kMargin, y, row);
      drawn << row;
      y += metrics.lineSpacing();
    }
    setProperty("rows", drawn);  // what was drawn last, for tests
    GuiHostMarkWork();
  }

 private:
  Model* model_;
  bool updating_ = false;
};

// Edits a copy of one instrument's options, taken when the dialog opens. The widgets change
// nothing in the model; done() hands over the result in one call.
class OptionsDialog : public QDialog {
 public:
  OptionsDialog(Model* model, int index, QWidget* parent) : QDialog(parent), model_(model), index_(index) {
    setObjectName("Options");
    // Nobody keeps a pointer to the dialog after it is shown, so it has to delete itself on
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
    options_ = model->OptionsOf(index);
    setWindowTitle(Text(options_.title));
    auto* layout = new QVBoxLayout(this);
    auto* view = new QGroupBox("View", this);
    auto* viewLayout = new QHBoxLayout(view);
    ascii_ = new QRadioButton("ASCII", view);
    ascii_->setObjectName("ascii");
    // Radio buttons with the same parent exclude each other, so checking one of the two clears the
    // other.
    hex_ = new QRadioButton("Hex", view);
    hex_->setObjectName("hex");
    (options_.viewFormat == 0 ? ascii_ : hex_)->setChecked(true);
    viewLayout->addWidget(ascii_);
    viewLayout->addWidget(hex_);
    layout->addWidget(view);
    auto* trace = new QGroupBox("Trace", this);
    auto* grid = new QGridLayout(trace);
    for (int i = 0; i < bustrace::kSwitchCount; ++i) {
      switches_[i] = new QCheckBox(bustrace::kSwitchNames[i], trace);
      switches_[i]->setObjectName(bustrace::kSwitchNames[i]);
      switches_[i]->setChecked(options_.switches[i]);
      // Two switches to a row: index 5, "Setting", lands in row 2, column 1.
      grid->addWidget(switches_[i], i / 2, i % 2);
    }
    layout->addWidget(trace);
    auto* sleep = new QHBoxLayout;
    sleep->addWidget(new QLabel("Sleep:", this));
    auto* value = new QLineEdit(QString::number(options_.sleepMs), this);
    value->setObjectName("sleep");
    // The field is for display only. done() never reads it, so sleepMs goes back to the model as
    // it came.
    value->setReadOnly(true);
    sleep->addWidget(value);
    layout->addLayout(sleep);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
  }

  // OK, Cancel, Escape and the title bar's close button all end here. closed_ makes sure that the
  // model hears of the end once, even if done() runs again.
  void done(int result) override {
    if (!closed_) {
      closed_ = true;
      if (result == QDialog::Accepted) {
        // Any format other than 0 was shown as Hex and goes back as 1.
        options_.viewFormat = ascii_->isChecked() ? 0 : 1;
        for (int i = 0; i < bustrace::kSwitchCount; ++i) options_.switches[i] = switches_[i]->isChecked();
        // The pointer refers to a member of this dialog, so it is good only while the dialog
        // exists.
        model_->CloseOptions(index_, &options_);
      } else {
        model_->CloseOptions(index_, nullptr);
      }
    }
    QDialog::done(result);
  }

 private:
  Model* model_;
  int index_;
  bool closed_ = false;
  bustrace::Options options_;
  QRadioButton* ascii_;
  QRadioButton* hex_;
  QCheckBox* switches_[bustrace::kSwitchCount];
};

class ManualDialog;

// What a manual call's end needs: it may come after the dialog has gone.
struct ManualCall {
  // Becomes null by itself when the dialog is destroyed. It is set and read on the GUI thread
  // only; the worker just passes the record on.
  QPointer<ManualDialog> dialog;
  Model* model;
};

// Sends the operator's manual calls to the model without waiting for them. Press() counts a call
// as pending and hands it over with a ManualCall record; the model's worker reports the end to
// CallEnded(), which queues a step on the GUI thread that calls Ended(). The dialog may be closed
// while calls are still running.
class ManualDialog : public QDialog {
 public:
  ManualDialog(Model* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("Manual");
    setWindowTitle("Manual");
    setAttribute(Qt::WA_DeleteOnClose);
    const bustrace::ManualSetup setup = model->OpenManual();
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Device:", this), 0, 0);
    device_ = new QComboBox(this);
    device_->setObjectName("device");
    for (const std::string& name : setup.devices) device_->addItem(Text(name));
    // A stored selection past the end falls back to the last device: 3 with two devices gives 1.
    // With no devices the index is -1, which means no selection, and the device name sent is then
    // empty.
    device_->setCurrentIndex(std::min(setup.selected, device_->count() - 1));
    layout->addWidget(device_, 0, 1, 1, 3);
    layout->addWidget(new QLabel("String to send:", this), 1, 0);
    string_ = new QComboBox(this);
    string_->setObjectName("string");
    string_->setEditable(true);
    // Press() keeps the list of strings itself. Otherwise the box would add its own entry when
    // Enter is pressed in the field.
    string_->setInsertPolicy(QComboBox::NoInsert);
    string_->setMinimumWidth(260);
    layout->addWidget(string_, 1, 1, 1, 3);
    addCr_ = new QCheckBox("Add CR", this);
    addCr_->setObjectName("addCr");
    layout->addWidget(addCr_, 2, 1);
    struct Button {
      const char* text;
      const char* name;
      bustrace::ManualButton button;
    };
    static const Button kButtons[] = {
        {"&Send", "send", bustrace::ManualButton::Send},
        {"S&endReceive", "sendReceive", bustrace::ManualButton::SendReceive},
        {"&Receive", "receive", bustrace::ManualButton::Receive},
        {"Read Until &LF", "readUntilLf", bustrace::ManualButton::ReadUntilLf},
        {"Status &byte", "statusByte", bustrace::ManualButton::StatusByte},
        {"&Trigger", "trigger", bustrace::ManualButton::Trigger},
        {"&Device Clear", "devClear", bustrace::ManualButton::DevClear},
    };
    int at = 0;
    for (const Button& button : kButtons) {
      auto* push = new QPushButton(button.text, this);
      push->setObjectName(button.name);
      // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press
      // whichever has the focus. Turned off, Enter in the string field goes to SendReceive, the
      // one default button.
      push->setAutoDefault(false);
      if (button.button == bustrace::ManualButton::SendReceive) push->setDefault(true);
      const bustrace::ManualButton which = button.button;
      connect(push, &QPushButton::clicked, this, [this, which] { Press(which); });
      // Four buttons to a row, starting at row 3. The seven buttons leave row 4, column 3 free for
      // Close; Trigger, for instance, has at = 5 and goes to row 4, column 1.
      layout->addWidget(push, 3 + at / 4, at % 4);
      ++at;
    }
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("close");
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 4, 3);
    if (setup.hasPosition) {
      const bustrace::Rect& rect = setup.position;
      move(rect.left, rect.top);
      // A stored size smaller than the layout needs is raised to the minimum, so no button is cut
      // off.
      resize(std::max(rect.Width(), minimumSizeHint().width()), std::max(rect.Height(), minimumSizeHint().height()));
    }
  }

  int Pending() const { return pending_; }

  void done(int result) override {
    if (!closed_) {
      closed_ = true;
      const QRect frame = frameGeometry();
      // QRect::right() and bottom() name the last pixel inside, while Rect excludes its right and
      // bottom edges, hence the + 1. The index is -1 when there is no device.
      model_->CloseManual({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1}, device_->currentIndex());
    }
    QDialog::done(result);
  }

  // A manual call ended (GUI thread).
  void Ended() {
    // The wait cursor goes only when the last pending call has ended.
    if (--pending_ == 0) unsetCursor();
  }

 private:
  // Takes the device, the string and the Add CR box as they are at the click, so later changes in
  // the dialog do not affect a call already handed over.
  void Press(bustrace::ManualButton button) {
    const std::string device = device_->currentText().toStdString();
    const std::string text = string_->currentText().toStdString();
    // Only these two buttons use the string as something to send, so only they add it to the list.
    const bool sends = button == bustrace::ManualButton::Send || button == bustrace::ManualButton::SendReceive;
    if (sends && !text.empty()) {
      // Copied before the removal below, since removing the current item changes the text in the
      // field.
      const QString entry = string_->currentText();
      const int found = string_->findText(entry);
      // Removing the earlier entry keeps each string in the list once: sending "B" from the list
      // "A", "B" leaves "B", "A".
      if (found >= 0) string_->removeItem(found);
      string_->insertItem(0, entry);  // the newest at the top
      string_->setCurrentIndex(0);
    }
    // Calls may overlap. Two quick clicks raise the count to 2; the first end lowers it to 1 and
    // keeps the cursor, the second restores it.
    if (pending_++ == 0) setCursor(Qt::WaitCursor);
    // Made on the heap because the call can outlast the dialog. The step queued by CallEnded()
    // deletes it.
    auto* call = new ManualCall{this, model_};
    model_->Manual(button, device, text, addCr_->isChecked(), &ManualDialog::CallEnded, call);
  }

  // On the model's worker: back to the GUI thread, queued.
  static void CallEnded(void* context) {
    auto* call = static_cast<ManualCall*>(context);
    QObject* gui = GuiHostContext();
    if (!gui) return;  // the GUI thread has ended: nothing to tell (the call record stays)
    // The host's object is the context rather than the dialog. Qt drops a queued call whose
    // context object has been destroyed, and the record would then never be deleted.
    QMetaObject::invokeMethod(
        gui,
        [call] {
          // A dialog that still exists also means that its window exists and the model has not
          // been released, so the model may be used. If the dialog is gone, only the record is
          // deleted.
          if (ManualDialog* dialog = call->dialog) {
            dialog->Ended();
            // Comes after Ended(), so the cursor is restored before a box appears, and the dialog
            // is not used again afterwards.
            call->model->ShowNotices();
          }
          delete call;
          GuiHostMarkWork();
        },
        Qt::QueuedConnection);
  }

  Model* model_;
  bool closed_ = false;
  int pending_ = 0;
  QComboBox* device_;
  QComboBox* string_;
  QCheckBox* addCr_;
};

class AboutDialog : public QDialog {
 public:
  AboutDialog(Model* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("About");
    setWindowTitle("About busbroker");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(Text(model->AboutText()), this);
    text->setObjectName("text");
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
  // Every way of closing passes here, and closed_ limits the model's notice to one.
  void done(int result) override {
    if (!closed_) {
      closed_ = true;
      model_->CloseAbout();
    }
    QDialog::done(result);
  }

 private:
  Model* model_;
  bool closed_ = false;
};

// Joins the model to the widgets. A timer calls Tick(), which picks up what the model's threads
// have changed, and a menu action calls Run(), which lets the model decide and then carries out
// the action it names. The dialogs are children of this window and are destroyed with it, which
// must happen before the model is released.
class TraceWindow : public QMainWindow {
 public:
  explicit TraceWindow(Model* model) : model_(model) {
    setObjectName("BusTraceWindow");
    setWindowTitle("busbroker");
    // No close button: the window goes with the bus server's last object.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setMinimumSize(250, 150);
    text_ = new TextArea(model, this);
    setCentralWidget(text_);
    statusBar()->showMessage("Ready");
    BuildMenus();
    bustrace::Rect frame;
    if (model->WindowPos(&frame)) {
      // QRect takes a width and a height: edges 100, 50, 740, 450 give a rectangle of 640 by 400
      // at 100, 50.
      QRect rect(frame.left, frame.top, frame.Width(), frame.Height());
      // A position on no screen (a second screen that is gone) moves onto
      // the primary one, keeping its size.
      bool seen = false;
      // Overlapping any screen's usable area, even by a corner, is enough to keep the stored
      // position.
      for (QScreen* screen : QGuiApplication::screens()) seen = seen || screen->availableGeometry().intersects(rect);
      if (!seen && QGuiApplication::primaryScreen())
        rect.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
      move(rect.topLeft());
      resize(rect.size());
    } else {
      resize(640, 400);
    }
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_->start(kCollectMs);
  }

  // The window is left to the ending process: nothing of it runs any more.
  void Abandon() { timer_->stop(); }

  void SavePosition() {
    // Must run while the window exists. As in the Manual dialog, the + 1 turns the last pixel
    // inside into an excluded edge: left 100 and width 640 give right() = 739, stored as 740.
    const QRect frame = frameGeometry();
    model_->SaveWindowPos({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1});
  }

  // Mode 1 also restores a minimised window. Every value other than 1 and 2 hides it.
  void Present(int mode) {
    if (mode == 1) {
      showNormal();
    } else if (mode == 2) {
      showMinimized();
    } else {
      hide();
    }
  }

 protected:
  // A close request from the keyboard or the desktop is refused. The window is hidden by Run() or
  // Present(), and TraceViewDestroy() deletes it directly, without a close event.
  void closeEvent(QCloseEvent* event) override { event->ignore(); }

 private:
  void BuildMenus() {
    // Read before the menus are fetched. If they change in between, the older number is kept and
    // the next Tick() builds them again; read afterwards, the change could be missed.
    menuVersion_ = model_->MenuVersion();
    QMenuBar* bar = menuBar();
    // The old menus go once control is back in the loop (one of their
    // actions may be the one being triggered).
    for (QAction* action : bar->actions()) {
      // The old actions live on until the loop deletes them. Clearing their names keeps a search
      // by object name from finding them instead of the new ones.
      action->setObjectName(QString());
      if (QMenu* menu = action->menu()) {
        for (QAction* item : menu->actions()) item->setObjectName(QString());
        menu->setObjectName(QString());
        menu->deleteLater();
      } else {
        action->deleteLater();
      }
    }
    bar->clear();
    for (const bustrace::Menu& menu : model_->Menus()) {
      if (menu.id != 0) {
        QAction* action = bar->addAction(Text(menu.title));
        action->setObjectName(QString("cmd%1").arg(menu.id));
        action->setEnabled(menu.enabled);
        const int id = menu.id;
        connect(action, &QAction::triggered, this, [this, id] { Run(id); });
        continue;
      }
      QMenu* sub = bar->addMenu(Text(menu.title));
      // The mnemonic mark is removed, so "&File" is named "File".
      sub->setObjectName(Text(menu.title).remove('&'));
      for (const bustrace::MenuItem& item : menu.items) {
        if (item.separator) {
          sub->addSeparator();
          continue;
        }
        QAction* action = sub->addAction(Text(item.text));
        action->setObjectName(QString("cmd%1").arg(item.id));
        action->setCheckable(item.checkable);
        // Has to follow setCheckable(), as an action that is not checkable ignores the check mark.
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        // Copied for the lambda, because the item belongs to a list that is gone when the action
        // is triggered.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { Run(id); });
      }
    }
  }

  // Boxes, menus and the status text are handled even while the window is hidden; only the text
  // waits until it can be seen.
  void Tick() {
    GuiHostMarkWork();
    model_->ShowNotices();
    if (model_->MenuVersion() != menuVersion_) BuildMenus();
    const QString status = Text(model_->StatusText());
    // Compared with what the bar shows now, not with the last text set, so a message that
    // something else cleared or replaced is put back too.
    if (statusBar()->currentMessage() != status) statusBar()->showMessage(status);
    if (!isVisible() || isMinimized() || !model_->HasNewText()) return;  // none while minimised
    if (model_->Collect()) text_->Refresh();
  }

  void Run(int id) {
    // The model carries out what needs no widget and returns what is left for the view.
    const bustrace::CommandResult result = model_->Command(id);
    switch (result.action) {
      case bustrace::Action::None: break;
      case bustrace::Action::ChooseLogFile: ChooseLogFile(); break;
      case bustrace::Action::OpenOptions: Open(new OptionsDialog(model_, result.index, this)); break;
      case bustrace::Action::OpenManual: Open(new ManualDialog(model_, this)); break;
      case bustrace::Action::OpenAbout: Open(new AboutDialog(model_, this)); break;
      case bustrace::Action::Copy:
        // The stored bytes are copied as Latin-1 without the dots of Latin1Row(), so line ends and
        // other control bytes are kept.
        QGuiApplication::clipboard()->setText(QString::fromLatin1(model_->CopyText()));
        break;
      case bustrace::Action::Hide: hide(); break;
    }
    // The command may have changed the text, so the rows are refreshed whatever Collect() returns.
    // Tick() then shows new check marks and status at once instead of at the next timer tick.
    model_->Collect();
    text_->Refresh();
    Tick();
  }

  void Open(QDialog* dialog) {
    // Not modal, so the trace window stays usable while the dialog is open, and show() returns at
    // once.
    dialog->setModal(false);
    dialog->show();
  }

  void ChooseLogFile() {
    QFileDialog dialog(this, "Open Logfile");
    dialog.setObjectName("OpenLogfile");
    dialog.setNameFilters({"Logfile (*.log)", "All files (*.*)"});
    dialog.setDefaultSuffix("log");
    // Save mode accepts the name of a file that does not exist yet. An existing file is taken
    // without a question, and a new one is confirmed by the box below.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    std::string path;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      const QString chosen = dialog.selectedFiles().front();
      const bool create = QFileInfo::exists(chosen) ||
                          QMessageBox::question(this, "Open Logfile",
                                                QString("%1\nThis file does not exist.\nCreate the file?").arg(chosen)) ==
                              QMessageBox::Yes;
      // The path stays empty when the dialog is cancelled or the question is answered with No. The
      // model is told in every case.
      if (create) path = chosen.toStdString();
    }
    model_->ChooseLogFile(path);
    model_->ShowNotices();
  }

  Model* model_;
  TextArea* text_;
  QTimer* timer_;
  uint64_t menuVersion_ = 0;
};

// The handle behind the void pointer of the C functions. It is made on the caller's thread, and
// the step that TraceViewDestroy() queues deletes it on the GUI thread.
struct View {
  Model* model = nullptr;
  QObject* gui = nullptr;
  QPointer<TraceWindow> window;  // GUI thread only
};

}  // namespace

extern "C" {

void* TraceViewCreate(bustrace::Model* model) {
  if (!model) return nullptr;
  QObject* gui = GuiHostContext();
  if (!gui) return nullptr;
  View* view = new View;
  view->model = model;
  view->gui = gui;
  // On the host's own GUI thread, which runs nothing but views, the window
  // is made before the call returns (it asks the model only for its menus
  // and values), so that no window is still being made when the process
  // ends. A GUI thread of the process's own application may be waiting for
  // the caller's lock: there the window is made in turn.
  auto make = [view] {
    // If the host is already stopping, the window stays null. The steps queued by TraceViewShow()
    // and TraceViewDestroy() test for that.
    if (!GuiHostStopping()) view->window = new TraceWindow(view->model);
    GuiHostMarkWork();
  };
  // On the GUI thread itself the window is made directly, since a blocking queued call to one's
  // own thread would deadlock.
  if (QThread::currentThread() == gui->thread())
    make();
  else
    QMetaObject::invokeMethod(gui, make, GuiHostIsOwnThread() ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
  // The window may not exist yet when its making was only queued. Later show and destroy calls are
  // queued behind it on the same thread, so they still find it made.
  return view;
}

void TraceViewShow(void* handle, int mode) {
  View* view = static_cast<View*>(handle);
  if (!view) return;
  QMetaObject::invokeMethod(
      view->gui,
      [view, mode] {
        // Looked up when the step runs, not when it is queued, because only the GUI thread may
        // read the QPointer.
        TraceWindow* window = view->window;
        if (window && !GuiHostStopping()) window->Present(mode);
        GuiHostMarkWork();
      },
      Qt::QueuedConnection);
}

// The handle must not be used after this call, as the queued step deletes it. Show calls queued
// earlier from the same thread run before that.
void TraceViewDestroy(void* handle) {
  View* view = static_cast<View*>(handle);
  if (!view) return;
  QMetaObject::invokeMethod(
      view->gui,
      [view] {
        if (TraceWindow* window = view->window) {
          window->SavePosition();
          if (GuiHostStopping()) {
            // The process is ending and the toolkit may be partly gone: the
            // window, and the model it draws, are left to the process.
            window->Abandon();
            delete view;
            return;
          }
          // Comes before Release(), because the text area, the timer's Tick() and the dialogs all
          // use the model through plain pointers.
          delete window;  // its dialogs with it
        }
        // Also reached when no window was ever made, so the model is released in that case too.
        view->model->Release();
        delete view;
        GuiHostMarkWork();
      },
      Qt::QueuedConnection);
}

}  // extern "C"
