// The start-up wait dialog: a small window that names the phone and offers
// an Abort button while a start wait reads the phone's output.
//
// Three parts, none of them tied to a toolkit:
//  - CCancelDialog, the controller that the waiting thread owns and calls;
//  - CDialogThread, the dialog's own thread, on which the window's messages
//    are handled, so that the window stays responsive while the waiting
//    thread blocks in its serial reads;
//  - CDialogWindow, the window: its caption, text and visibility, and the
//    abort flag that its Abort button sets.
// What the operator sees is a view of the window. By default the view is the
// Qt dialog of the handsetwaitview library, loaded when a display exists
// (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set); without one the window
// has no view and the wait runs without a window. A host may put a view of
// its own in place (SetDialogViewFactory); its Abort ends the wait as the
// dialog's button does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "benchplat/threads.h"
#include "benchplat/window.h"

namespace handsetbasics {

// The messages of the dialog window.
inline constexpr uint32_t kDialogDestroy = plat::kWmUser + 1;  // destroys the window: 0, or 1 when it was gone
inline constexpr uint32_t kDialogPrepare = plat::kWmUser + 2;  // enables it: caption "Cancel", its waiting text
inline constexpr uint32_t kDialogSetup = plat::kWmUser + 3;    // lParam: the SetupStruct; 1 for none
inline constexpr uint32_t kDialogShow = plat::kWmUser + 4;     // wParam: show (non-zero) or hide

// How long the controller waits for the dialog thread to start.
inline constexpr uint32_t kDialogStartTimeoutMs = 10000;

// A flag with its own lock: the one datum that both threads change.
class AbortFlag {
 public:
  void Set(bool value) {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = value;
  }
  bool Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return set_;
  }

 private:
  mutable std::mutex lock_;
  bool set_ = false;
};

// What the controller hands to the dialog thread by address. The record
// stays in the controller, which outlives the dialog; its lock keeps the two
// threads from reading and refilling it at once.
struct SetupStruct {
  mutable std::mutex lock;
  int dutNumber = 0;
  std::string title;
  std::string text;
  bool dutNumberKnown = false;
  AbortFlag* abortFlag = nullptr;
};

// What a view shows of the window.
struct DialogState {
  std::string caption = "Dialog";
  std::string text = "Static";
  std::string button = "Abort";
  bool visible = false;
  bool enabled = true;
};

// The operator's actions on a view.
class DialogActions {
 public:
  virtual ~DialogActions() = default;
  // The Abort button, the Escape key or the close box: sets the abort flag
  // the window was given; the window stays open. Any thread.
  virtual void Cancel() = 0;
};

// A view of the window. Show is called on the dialog thread after every
// change; destroying the view closes it, and once the destructor has
// returned the view calls no action any more.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void Show(const DialogState& state) = 0;
};

using DialogViewFactory = std::function<std::unique_ptr<DialogView>(DialogActions& actions)>;
// Replaces the way views are made, for every dialog made afterwards; an empty
// factory puts the default back. Returns the previous one (empty: default).
DialogViewFactory SetDialogViewFactory(DialogViewFactory factory);
// The default: the Qt view when a display exists (plat::DisplayExists) and its
// library loads, else none.
std::unique_ptr<DialogView> MakeDefaultDialogView(DialogActions& actions);

class CDialogWindow : public DialogActions {
 public:
  CDialogWindow() = default;
  ~CDialogWindow() override;

  // Gives the window its view (none: the window has no view).
  void SetView(std::unique_ptr<DialogView> view);

  // Handles one of the window's messages (on the dialog thread).
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void Cancel() override;

  DialogState State() const;
  bool Destroyed() const;

 private:
  void Redraw();  // on the dialog thread, without lock_

  mutable std::mutex lock_;
  DialogState state_;
  AbortFlag* abortFlag_ = nullptr;  // remembered from the setup record
  std::unique_ptr<DialogView> view_;
  bool destroyed_ = false;
};

// The dialog's thread: creates the window (and its view) on itself and
// handles the window's messages in order.
class CDialogThread {
 public:
  CDialogThread();
  ~CDialogThread();  // destroys the window and ends the thread
  CDialogThread(const CDialogThread&) = delete;
  CDialogThread& operator=(const CDialogThread&) = delete;

  // Waits up to `timeoutMs` until the window exists; false when it did not
  // come in time.
  bool WaitCreated(uint32_t timeoutMs);
  // Send waits until the thread has handled the message; Post queues it.
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);

  CDialogWindow* Window() const { return window_.get(); }

 private:
  intptr_t Handle(const plat::WindowMessage& message);

  plat::Event created_{false, false};
  std::unique_ptr<CDialogWindow> window_;  // made on the thread
  std::unique_ptr<plat::MessageWindow> thread_;
};

// The controller. Every operation returns 0 or 800; a failure stores its text
// in the calling thread's error store under "CCancelDialog::<operation>".
class CCancelDialog {
 public:
  CCancelDialog() = default;
  ~CCancelDialog();  // stops the dialog thread
  CCancelDialog(const CCancelDialog&) = delete;
  CCancelDialog& operator=(const CCancelDialog&) = delete;

  // Starts the dialog thread (its window hidden) and prepares the window.
  int Initialize();
  // Fills the setup record and posts it to the window.
  int SetDialogText(int dutNumber, const char* title, const char* text, bool dutNumberKnown);
  // Clears the abort flag and shows the window.
  int Open();
  // Hides the window.
  int Close();
  bool IsAborted() const { return abort_.Get(); }

  // For tests and hosts: the window, while the thread runs.
  CDialogWindow* Window() const;

 private:
  mutable plat::CriticalSection lock_;
  std::unique_ptr<CDialogThread> thread_;
  AbortFlag abort_;
  SetupStruct setup_;
};

}  // namespace handsetbasics
