// The GUI host of the Qt views (benchguihost.h).
#include "benchguihost.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// The thread on which the views live: the application's, or our own.
//
// Our own GUI thread must end before the process's static objects go (the
// toolkit's among them, some made only while a dialog is drawn), or the
// application object would outlive what it needs. So whenever the thread has
// done work of ours and is about to wait again (everything that work made is
// made then), it registers its stop with atexit once more: handlers run in
// the reverse order of registration, so the stop registered last runs before
// everything the toolkit made until then.
class GuiHost {
 public:
  static GuiHost& Instance() {
    static GuiHost* host = new GuiHost;  // never destroyed: the stop above ends its thread
    return *host;
  }

  // An object of the GUI thread to queue work on; null when no GUI can be had.
  QObject* Context() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // The host's application: widgets need a GUI one.
      std::lock_guard<std::mutex> guard(lock_);
      if (app == ownApp_) return app;
      if (stopped_) return nullptr;
      return qobject_cast<QApplication*>(app);
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (stopped_) return nullptr;
    if (!started_) {
      started_ = true;
      thread_ = std::thread([this] { Run(); });
    }
    ready_.wait(lock, [this] { return ready; });
    return ownApp_;
  }

  // Ends our own GUI thread (nothing when the host's application is used).
  void Stop() {
    QApplication* app = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_ || !ownApp_) return;
      stopped_ = true;
      app = ownApp_;
    }
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  // Called on the GUI thread by each piece of work (see above).
  static void MarkWork() { Instance().worked_ = true; }

  bool OwnThread() {
    std::lock_guard<std::mutex> guard(lock_);
    return ownApp_ != nullptr && QCoreApplication::instance() == ownApp_;
  }

  // Whether the host's own GUI thread is being stopped (the process ends).
  bool Stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
  }

 private:
  GuiHost() = default;

  // The platform: the one QT_QPA_PLATFORM names, else the display's, with an
  // off-screen one to fall back on, so that a display that cannot be reached
  // leaves the dialog unseen instead of ending the process.
  static const char* Platforms() {
    const char* named = std::getenv("QT_QPA_PLATFORM");
    if (named && *named) return nullptr;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland && *wayland) return x11 && *x11 ? "wayland;xcb;offscreen" : "wayland;offscreen";
    return x11 && *x11 ? "xcb;offscreen" : "offscreen";
  }

  void Run() {
    static char name[] = "benchguihost";
    static char option[] = "-platform";
    static char platforms[64];
    static char* argv[4] = {name, nullptr, nullptr, nullptr};
    static int argc = 1;
    if (const char* list = Platforms()) {
      std::snprintf(platforms, sizeof platforms, "%s", list);
      argv[1] = option;
      argv[2] = platforms;
      argc = 3;
    }
    QApplication* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    StopFirstAtExit();
    // Views that draw all the time mark work at every drawing: after the
    // first thousand registrations (all a short process needs) the stop is
    // registered again at most once a minute, so that a long-running process
    // keeps few while the toolkit's own objects, made mostly at first use,
    // are covered.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, app, [this, app] {
      if (!worked_.load()) return;
      const auto now = std::chrono::steady_clock::now();
      if (now < nextRegistration_) {
        if (!recheckPending_) {
          recheckPending_ = true;
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRegistration_ - now);
          QTimer::singleShot(wait.count() + 1, app, [this] { recheckPending_ = false; });
        }
        return;
      }
      worked_.store(false);
      StopFirstAtExit();
      if (++registrations_ > 1000) nextRegistration_ = now + std::chrono::minutes(1);
    });
    {
      std::lock_guard<std::mutex> guard(lock_);
      ownApp_ = app;
      ready = true;
    }
    ready_.notify_all();
    app->exec();
    delete app;
    std::lock_guard<std::mutex> guard(lock_);
    ownApp_ = nullptr;
  }

  static void StopFirstAtExit() {
    std::atexit([] { Instance().Stop(); });
  }

  std::atomic<bool> worked_{false};
  // GUI thread only.
  std::chrono::steady_clock::time_point nextRegistration_{};
  int registrations_ = 0;
  bool recheckPending_ = false;
  std::mutex lock_;
  std::condition_variable ready_;
  bool ready = false;
  bool started_ = false;
  bool stopped_ = false;
  QApplication* ownApp_ = nullptr;
  std::thread thread_;
};

}  // namespace

QObject* GuiHostContext() { return GuiHost::Instance().Context(); }
void GuiHostMarkWork() { GuiHost::MarkWork(); }
void GuiHostStop() { GuiHost::Instance().Stop(); }
bool GuiHostStopping() { return GuiHost::Instance().Stopping(); }
bool GuiHostIsOwnThread() { return GuiHost::Instance().OwnThread(); }
