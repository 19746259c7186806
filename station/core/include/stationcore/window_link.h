// The one way from the phone workers to the main window.
//
// Workers call a WindowLink from their own threads; the link calls the real
// window (any StationWindow) on the window's thread only, so the window needs
// no locks of its own. A phone message is sent as WM_COPYDATA (data word =
// position x 1000 + code, block = the zero-ended text): the worker waits until
// the window has handled it. The place updates (status cell, step name,
// progress bar, button caption) are queued and handled in order; a phone
// message first delivers everything its position queued before it. The
// window never waits for a worker.
//
// The link runs a window thread of its own, or the host pumps it: the Qt
// station installs a wake-up with Window().SetWakeup that schedules
// Window().Pump() on the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/threads.h"
#include "benchplat/window.h"
#include "stationcore/station_window.h"

namespace station {

class WindowLink : public StationWindow {
 public:
  explicit WindowLink(StationWindow& target, bool ownThread = true);
  ~WindowLink() override;
  WindowLink(const WindowLink&) = delete;
  WindowLink& operator=(const WindowLink&) = delete;

  void OnPhoneMessage(const PhoneMessage& message) override;
  void ShowStatus(int position, int line, std::string_view text, Rgb colour) override;
  void ShowStepName(int position, std::string_view name) override;
  void SetProgress(int position, int value) override;
  void SetProgressColour(int position, Rgb colour) override;
  void SetStartCaption(int position, std::string_view caption) override;

  // Returns once everything queued so far has reached the window.
  void Flush();

  plat::MessageWindow& Window() { return *window_; }

 private:
  enum class Kind { Status, StepName, Progress, ProgressColour, StartCaption };
  struct Update {
    Kind kind;
    int position;
    int number;  // status line or progress value
    Rgb colour;
    std::string text;
  };
  // One queue per position (and one for positions out of range), so that the
  // workers do not contend for one lock.
  struct Lane {
    std::mutex mutex;
    std::vector<Update> pending;
  };
  static constexpr size_t kLanes = 9;

  void Queue(Update update);
  intptr_t Handle(const plat::WindowMessage& message);
  void Deliver(Lane& lane);
  void DeliverAll();

  StationWindow& target_;
  std::array<Lane, kLanes> lanes_;
  std::atomic<bool> wakePending_{false};
  // Last: its thread stops before the lanes go.
  std::unique_ptr<plat::MessageWindow> window_;
};

}  // namespace station
