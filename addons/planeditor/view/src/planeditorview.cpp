// The Qt view of the "Input Parameter View Dialog" (planeditorview.h).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "planeditorview.h"

namespace {

// Dialog units of the dialog's font (8 point "MS Shell Dlg": 4 units are 6
// pixels across, 8 units 13 pixels down).
int X(int units) { return units * 3 / 2; }
// Multiplies before dividing, so that only the last fraction is lost: Y(14) is 182 / 8 = 22, where
// dividing first would give 13.
int Y(int units) { return units * 13 / 8; }
QRect Units(int x, int y, int width, int height) { return QRect(X(x), Y(y), X(width), Y(height)); }

// The tree's three 16 by 16 images: items, entries and their details, and the
// selected image of every node.
QPixmap Image(int which) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  const QColor colours[] = {QColor(0xC0, 0x80, 0x00), QColor(0x00, 0x80, 0x80), QColor(0x00, 0x00, 0xC0)};
  painter.setPen(Qt::black);
  // The index is not checked, so which must be 0, 1 or 2; NodeIcon passes nothing else.
  painter.setBrush(colours[which]);
  if (which == 0) painter.drawRect(2, 4, 12, 9);  // a folder of entries
  else if (which == 1) painter.drawEllipse(4, 4, 8, 8);
  else painter.drawRect(3, 3, 10, 10);
  return pixmap;
}

QIcon NodeIcon(int image) {
  QIcon icon(Image(image == 0 ? 0 : 1));
  // The tree widget takes this image by itself while the item is selected, so no code has to swap
  // icons.
  icon.addPixmap(Image(2), QIcon::Selected);
  return icon;
}

QString Text(const char* text) { return QString::fromUtf8(text ? text : ""); }

// The access table is copied, but its dialog pointer still leads to the caller's model, which must
// live as long as this window. The child widgets are given this dialog as parent, and Qt deletes
// them with it.
class ParameterDialog : public QDialog {
 public:
  explicit ParameterDialog(const PlanViewAccess& access) : access_(access) {
    setObjectName("InputParameterViewDialog");
    setWindowTitle("Input Parameter View Dialog");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // 357 by 338 units come to 535 by 549 pixels. The size is fixed, so the operator cannot widen
    // the window to the row placed beyond its right edge.
    setFixedSize(X(357), Y(338));
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);

    auto* exit = new QPushButton("Exit", this);
    exit->setObjectName("exit");
    exit->setGeometry(Units(300, 317, 50, 14));
    // As the default button it is pressed by Enter, which is how Enter comes to end the dialog
    // with the same result as Exit.
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);

    // The row beyond the dialog's width: reachable with the keyboard only.
    auto* cancel = new QPushButton("취소", this);
    cancel->setObjectName("cancel");
    // Starts at pixel 670, past the width of 535.
    cancel->setGeometry(Units(447, 275, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName("tree");
    tree_->setGeometry(Units(7, 36, 343, 278));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 16));

    auto* fileName = new QLabel("File Name", this);
    fileName->setGeometry(Units(9, 9, 92, 10));
    auto* model = new QLabel(Text(access_.modelName(access_.dialog)), this);
    model->setObjectName("modelName");
    model->setGeometry(Units(7, 22, 150, 11));
    auto* change = new QLabel("값 변경", this);
    change->setGeometry(Units(412, 75, 92, 10));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("value");
    edit_->setGeometry(Units(411, 91, 160, 12));
    modify_ = new QPushButton("수정", this);
    modify_->setObjectName("modify");
    modify_->setGeometry(Units(527, 111, 44, 13));
    confirm_ = new QPushButton("확인", this);
    confirm_->setObjectName("confirm");
    confirm_->setGeometry(Units(481, 111, 44, 13));
    auto* list = new QTreeWidget(this);  // a report list that nothing fills
    list->setObjectName("list");
    list->setGeometry(Units(447, 156, 108, 104));

    // The tree is filled before the signals are connected, so a change of the current item during
    // the filling cannot reach the model as a selection.
    Fill();
    SyncButtons();
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
      // The model has to learn of the selection first, because the next line reads back the text
      // that it chose. For -1 the model keeps its old text, and so the row does too.
      access_.selectionChanged(access_.dialog, item ? item->data(0, Qt::UserRole).toInt() : -1);
      edit_->setText(Text(access_.editText(access_.dialog)));
    });
    // textEdited comes only from the operator's typing, not from setText, so a selection that
    // fills the row is not sent back as an edit. The UTF-8 bytes live until the call ends, and the
    // model copies them.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
      access_.setEditText(access_.dialog, text.toUtf8().constData());
    });
    connect(modify_, &QPushButton::clicked, this, [this] {
      access_.modifyClicked(access_.dialog);
      SyncButtons();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
      // Sends the row once more, so that the model renames the node to exactly what is on screen.
      access_.setEditText(access_.dialog, edit_->text().toUtf8().constData());
      QTreeWidgetItem* item = tree_->currentItem();
      access_.confirmClicked(access_.dialog);
      // Asks the model for the text instead of using the row's, so an item whose node was not
      // remembered keeps its name. The node number comes from the item, because the model has
      // forgotten the node by now.
      if (item) item->setText(0, Text(access_.nodeText(access_.dialog, item->data(0, Qt::UserRole).toInt())));
      SyncButtons();
    });
  }

 private:
  void Fill() {
    const int count = access_.nodeCount(access_.dialog);
    // Indexed by node number, so each child finds the item of its parent, which was made earlier
    // in the same loop.
    std::vector<QTreeWidgetItem*> items(static_cast<size_t>(count), nullptr);
    const QIcon icons[] = {NodeIcon(0), NodeIcon(1)};
    for (int node = 0; node < count; ++node) {
      const int parent = access_.nodeParent(access_.dialog, node);
      // A parent number that does not point to an earlier node puts the node at the top level
      // instead of reading outside the list.
      QTreeWidgetItem* item = parent >= 0 && parent < node && items[static_cast<size_t>(parent)]
                                  ? new QTreeWidgetItem(items[static_cast<size_t>(parent)])
                                  : new QTreeWidgetItem(tree_);
      item->setText(0, Text(access_.nodeText(access_.dialog, node)));
      item->setIcon(0, icons[access_.nodeImage(access_.dialog, node) == 0 ? 0 : 1]);
      // This number is the only link from an item back to its node; the selection and the confirm
      // handler both read it.
      item->setData(0, Qt::UserRole, node);
      items[static_cast<size_t>(node)] = item;
    }
  }

  void SyncButtons() {
    modify_->setEnabled(access_.modifyEnabled(access_.dialog) != 0);
    confirm_->setEnabled(access_.confirmEnabled(access_.dialog) != 0);
  }

  PlanViewAccess access_;
  QTreeWidget* tree_;
  QLineEdit* edit_;
  QPushButton* modify_;
  QPushButton* confirm_;
};

int RunHere(const PlanViewAccess& access) {
  // Must run on the thread of the Qt application, as widgets may not be used elsewhere. The dialog
  // is gone before the result is returned, so the access table is no longer needed after that.
  ParameterDialog dialog(access);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

// The library's own GUI thread, for callers in a process without a Qt
// application. It is started once and ends before the process's static
// objects go: each time it has run a dialog it registers its stop with atexit
// again, so that the stop runs before whatever the toolkit made meanwhile.
class OwnGuiThread {
 public:
  static OwnGuiThread& Instance() {
    static OwnGuiThread* thread = new OwnGuiThread;  // never destroyed: the stop ends the thread
    return *thread;
  }

  // The application of the thread, or null once stopped.
  QApplication* Application() {
    std::unique_lock<std::mutex> lock(lock_);
    if (stopped_) return nullptr;
    // Checked under the lock, so that callers arriving together start one thread and the others
    // wait for the same application.
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] { Run(); });
    }
    // Waiting releases the lock, which Run needs to store app_; the condition is tested again
    // after each wake-up.
    ready_.wait(lock, [this] { return app_ != nullptr || stopped_; });
    return app_;
  }

  static void StopAtExit() {
    // Handlers of atexit run in reverse order of registration, so the one added last runs first.
    // Stop does its work once, and further registrations find stopped_ set and return.
    std::atexit([] { Instance().Stop(); });
  }

 private:
  void Stop() {
    // The lock is held only while the state changes. Run takes it again at its end to clear app_,
    // so joining with the lock held would never finish.
    QApplication* app = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_ || !app_) return;
      stopped_ = true;
      app = app_;
    }
    // Queued, so that quit runs in the event loop of the application's own thread and not on the
    // exiting one.
    QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    // QApplication keeps references to argc and argv for its whole life, so they must not be
    // locals that end earlier.
    static char name[] = "planeditorview";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    auto* app = new QApplication(argc, argv);
    // Otherwise closing the first dialog would end exec and with it the thread that later dialogs
    // need.
    app->setQuitOnLastWindowClosed(false);
    // Registered after the application is built, so the stop runs before the exit handlers which
    // that construction registered.
    StopAtExit();
    {
      // Handed out before exec begins; a call posted in between stays queued until the loop runs.
      std::lock_guard<std::mutex> guard(lock_);
      app_ = app;
    }
    ready_.notify_all();
    app->exec();
    // Deleted on the thread that created it, as Qt requires for the application and its GUI
    // objects.
    delete app;
    std::lock_guard<std::mutex> guard(lock_);
    app_ = nullptr;
  }

  std::mutex lock_;
  std::condition_variable ready_;
  bool started_ = false;
  bool stopped_ = false;
  QApplication* app_ = nullptr;
  std::thread thread_;
};

}  // namespace

extern "C" int PlanEditorViewRun(const PlanViewAccess* access) {
  if (!access || !access->dialog) return -1;
  QCoreApplication* app = QCoreApplication::instance();
  bool own = false;
  if (!app) {
    app = OwnGuiThread::Instance().Application();
    own = true;
  }
  // A host may have a Qt application without a GUI. The cast also gives null for a null pointer,
  // which is what Application returns once the thread has been stopped.
  if (!qobject_cast<QApplication*>(app)) return -1;  // no widgets without a GUI application
  // A blocking call queued to the caller's own thread would wait for itself forever.
  if (QThread::currentThread() == app->thread()) return RunHere(*access);
  int result = 0;
  // The lambda may use result and access by reference, because this call does not return before it
  // has run. The application's thread must be processing events, or the caller keeps waiting.
  QMetaObject::invokeMethod(
      app,
      [&] {
        result = RunHere(*access);
        if (own) OwnGuiThread::StopAtExit();
      },
      Qt::BlockingQueuedConnection);
  return result;
}
