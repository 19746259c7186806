// The Qt view of the start-up wait dialog (handsetwaitview.h).
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <mutex>
#include <string>

#include "benchguihost.h"
#include "handsetwaitview.h"

namespace {

struct View;

// The dialog: a caption, a text and the Abort button. Escape and the close
// box abort as the button does; the dialog stays open.
class WaitDialog : public QDialog {
 public:
  explicit WaitDialog(View* view);
  void Present(const QString& caption, const QString& text, const QString& button, bool visible, bool enabled);
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  View* view_;
  QLabel* text_;
  QPushButton* abort_;
};

struct View {
  std::mutex abortLock;
  WaitViewAbort onAbort = nullptr;
  void* context = nullptr;
  QObject* gui = nullptr;
  QPointer<WaitDialog> dialog;  // GUI thread only

  void Abort() {
    std::lock_guard<std::mutex> guard(abortLock);
    if (onAbort) onAbort(context);
  }
};

WaitDialog::WaitDialog(View* view) : view_(view) {
  setObjectName("StartupWaitDialog");
  setWindowTitle("Dialog");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(280, 116);
  text_ = new QLabel("Static", this);
  text_->setObjectName("text");
  text_->setGeometry(11, 24, 258, 49);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setWordWrap(true);
  abort_ = new QPushButton("Abort", this);
  abort_->setObjectName("abort");
  abort_->setGeometry(194, 81, 75, 23);
  abort_->setDefault(true);
  QObject::connect(abort_, &QPushButton::clicked, this, [this] { view_->Abort(); });
}

void WaitDialog::Present(const QString& caption, const QString& text, const QString& button, bool visible,
                         bool enabled) {
  setWindowTitle(caption);
  text_->setText(text);
  abort_->setText(button);
  setEnabled(enabled);
  if (visible) {
    show();
    if (QGuiApplication::platformName() != "offscreen") raise();  // nothing to raise off-screen
  } else {
    hide();
  }
  repaint();
}

void WaitDialog::reject() { view_->Abort(); }

void WaitDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  view_->Abort();
}

}  // namespace

extern "C" {

void* WaitViewCreate(WaitViewAbort onAbort, void* context) {
  QObject* gui = GuiHostContext();
  if (!gui) return nullptr;
  View* view = new View;
  view->onAbort = onAbort;
  view->context = context;
  view->gui = gui;
  QMetaObject::invokeMethod(
      gui,
      [view] {
        view->dialog = new WaitDialog(view);
        GuiHostMarkWork();
      },
      Qt::QueuedConnection);
  return view;
}

void WaitViewShow(void* handle, const char* caption, const char* text, const char* button, int visible, int enabled) {
  View* view = static_cast<View*>(handle);
  if (!view) return;
  const QString shownCaption = QString::fromUtf8(caption ? caption : "");
  const QString shownText = QString::fromUtf8(text ? text : "");
  const QString shownButton = QString::fromUtf8(button ? button : "");
  QMetaObject::invokeMethod(
      view->gui,
      [view, shownCaption, shownText, shownButton, visible, enabled] {
        if (WaitDialog* dialog = view->dialog) dialog->Present(shownCaption, shownText, shownButton, visible, enabled);
        GuiHostMarkWork();
      },
      Qt::QueuedConnection);
}

void WaitViewDestroy(void* handle) {
  View* view = static_cast<View*>(handle);
  if (!view) return;
  {
    std::lock_guard<std::mutex> guard(view->abortLock);
    view->onAbort = nullptr;
  }
  QMetaObject::invokeMethod(
      view->gui,
      [view] {
        delete view->dialog.data();
        delete view;
        GuiHostMarkWork();
      },
      Qt::QueuedConnection);
}

}  // extern "C"
