#include "cancel_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "dutskeleton/thread_error_store.h"

namespace handsetbasics {

namespace {

// Makes the window on the dialog thread.
constexpr uint32_t kDialogCreate = plat::kWmUser + 0x10;

constexpr const char* kNotInitialized = "Initialization of CancelDialog has not been done";
constexpr const char* kUnexpected = "An unexpected exception has occured.";
constexpr int kDialogFailure = 800;

std::mutex g_factoryLock;
DialogViewFactory g_factory;  // empty: MakeDefaultDialogView

std::unique_ptr<DialogView> MakeView(DialogActions& actions) {
  DialogViewFactory factory;
  {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    factory = g_factory;
  }
  return factory ? factory(actions) : MakeDefaultDialogView(actions);
}

int Fail(const char* text, const char* function) {
  return dutskeleton::StoreThreadErrorCode(text, function, kDialogFailure);
}

std::string Printf(const char* format, int number, const std::string& text) {
  const int n = std::snprintf(nullptr, 0, format, number, text.c_str());
  if (n < 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, number, text.c_str());
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

DialogViewFactory SetDialogViewFactory(DialogViewFactory factory) {
  std::lock_guard<std::mutex> guard(g_factoryLock);
  DialogViewFactory previous = std::move(g_factory);
  g_factory = std::move(factory);
  return previous;
}

// --- The window ---------------------------------------------------------------

CDialogWindow::~CDialogWindow() {
  std::unique_ptr<DialogView> view;
  {
    std::lock_guard<std::mutex> guard(lock_);
    view = std::move(view_);
  }
}

void CDialogWindow::SetView(std::unique_ptr<DialogView> view) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    view_ = std::move(view);
  }
  Redraw();
}

// The view is only set and destroyed on the dialog thread, which is the
// thread that draws; it draws without the window's lock, which an Abort
// arriving from the view's own thread takes.
void CDialogWindow::Redraw() {
  DialogState state;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!view_ || destroyed_) return;
    state = state_;
  }
  view_->Show(state);
}

intptr_t CDialogWindow::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kDialogDestroy) {
    std::unique_ptr<DialogView> view;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (destroyed_) return 1;
      destroyed_ = true;
      state_.visible = false;
      view = std::move(view_);
    }
    // The view goes without the window's lock held: an Abort that the view is
    // delivering right now takes that lock.
    view.reset();
    return 0;
  }

  {
    std::lock_guard<std::mutex> guard(lock_);
    if (destroyed_) return 1;
    switch (message) {
      case kDialogPrepare:
        state_.enabled = true;
        state_.caption = "Cancel";
        state_.text = "Waiting for Start Symbol...";
        break;
      case kDialogSetup: {
        const auto* setup = reinterpret_cast<const SetupStruct*>(lParam);
        if (!setup) return 1;
        std::lock_guard<std::mutex> record(setup->lock);
        if (setup->dutNumberKnown) {
          state_.caption = Printf("DUT%d %s", setup->dutNumber, setup->title);
          state_.text = Printf("DUT%d:\n%s", setup->dutNumber, setup->text);
        } else {
          state_.caption = setup->title;
          state_.text = setup->text;
        }
        abortFlag_ = setup->abortFlag;
        break;
      }
      case kDialogShow:
        state_.visible = wParam != 0;
        break;
      default:
        return 0;
    }
  }
  Redraw();
  return 0;
}

void CDialogWindow::Cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  if (abortFlag_) abortFlag_->Set(true);
}

DialogState CDialogWindow::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

bool CDialogWindow::Destroyed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return destroyed_;
}

// --- The dialog thread -------------------------------------------------------------

CDialogThread::CDialogThread() {
  thread_ = std::make_unique<plat::MessageWindow>(
      [this](const plat::WindowMessage& message) { return Handle(message); }, true, "CancelDialog");
  thread_->Post(kDialogCreate, 0, 0);
}

CDialogThread::~CDialogThread() {
  if (thread_) {
    thread_->Send(kDialogDestroy, 0, 0);
    thread_.reset();  // the thread ends once the window is gone
  }
  window_.reset();
}

intptr_t CDialogThread::Handle(const plat::WindowMessage& message) {
  if (message.message == kDialogCreate) {
    try {
      window_ = std::make_unique<CDialogWindow>();
      window_->SetView(MakeView(*window_));
    } catch (...) {
      // A view that cannot be made leaves the window without one.
    }
    created_.Set();
    return 0;
  }
  return window_ ? window_->OnMessage(message.message, message.wParam, message.lParam) : 1;
}

bool CDialogThread::WaitCreated(uint32_t timeoutMs) {
  return created_.Wait(timeoutMs) == plat::kWaitObject0 && window_ != nullptr;
}

intptr_t CDialogThread::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return thread_ ? thread_->Send(message, wParam, lParam) : 1;
}

bool CDialogThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return thread_ && thread_->Post(message, wParam, lParam);
}

// --- The controller ------------------------------------------------------------------

CCancelDialog::~CCancelDialog() {
  std::lock_guard<plat::CriticalSection> guard(lock_);
  thread_.reset();
}

int CCancelDialog::Initialize() {
  static constexpr const char* kFunction = "CCancelDialog::Initialize";
  std::lock_guard<plat::CriticalSection> guard(lock_);
  try {
    if (thread_) return Fail("Initialization of CancelDialog has already been done", kFunction);
    std::unique_ptr<CDialogThread> thread(new (std::nothrow) CDialogThread);
    if (!thread) return Fail("Initialization of CancelDialog thread failed", kFunction);
    if (!thread->WaitCreated(kDialogStartTimeoutMs)) return Fail("The CancelDialog thread did not start", kFunction);
    thread_ = std::move(thread);
    thread_->Send(kDialogPrepare, 0, 0);
    return 0;
  } catch (...) {
    return Fail(kUnexpected, kFunction);
  }
}

int CCancelDialog::SetDialogText(int dutNumber, const char* title, const char* text, bool dutNumberKnown) {
  static constexpr const char* kFunction = "CCancelDialog::SetDialogText";
  std::lock_guard<plat::CriticalSection> guard(lock_);
  try {
    if (!thread_) return Fail(kNotInitialized, kFunction);
    {
      std::lock_guard<std::mutex> record(setup_.lock);
      setup_.dutNumber = dutNumber;
      setup_.title = title ? title : "";
      setup_.text = text ? text : "";
      setup_.dutNumberKnown = dutNumberKnown;
      setup_.abortFlag = &abort_;
    }
    if (!thread_->Post(kDialogSetup, 0, reinterpret_cast<intptr_t>(&setup_)))
      return Fail("An error occured when the SetupStruct was sent to the thread", kFunction);
    return 0;
  } catch (...) {
    return Fail(kUnexpected, kFunction);
  }
}

int CCancelDialog::Open() {
  static constexpr const char* kFunction = "CCancelDialog::Open";
  std::lock_guard<plat::CriticalSection> guard(lock_);
  try {
    if (!thread_) return Fail(kNotInitialized, kFunction);
    abort_.Set(false);
    thread_->Send(kDialogShow, 1, 0);
    return 0;
  } catch (...) {
    return Fail(kUnexpected, kFunction);
  }
}

int CCancelDialog::Close() {
  static constexpr const char* kFunction = "CCancelDialog::Close";
  std::lock_guard<plat::CriticalSection> guard(lock_);
  try {
    if (!thread_) return Fail(kNotInitialized, kFunction);
    thread_->Send(kDialogShow, 0, 0);
    return 0;
  } catch (...) {
    return Fail(kUnexpected, kFunction);
  }
}

CDialogWindow* CCancelDialog::Window() const {
  std::lock_guard<plat::CriticalSection> guard(lock_);
  return thread_ ? thread_->Window() : nullptr;
}

}  // namespace handsetbasics
