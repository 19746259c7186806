// The one way from the phone workers to the main window.
//
// Workers call a WindowLink from their own threads; the link calls the real
// window (any StationWindow) on the window's thread only, so the window needs
// no locks of its own. A phone message (data word = position x 1000 + code,
// the zero-ended text) is sent: the worker waits until the window has handled
// it. Each position has its own queue and its own reply to the window's
// thread, so eight workers sending at once do not wake each other, and one
// wake-up of the window's thread takes every message queued by then (a plain
// WM_COPYDATA send per message gave eight positions under 5 times the
// throughput of one; this way it is above 6). The place
// of a position (its status cell, step
// name, progress bar and button caption) is state, not a list of events: a
// worker sets it and goes on, and the window is given the place's latest
// state: at once when the places were quiet, then at most every kRefreshMs
// while the workers keep changing them, so a worker that steps faster than
// the window draws never waits for it and never fills a queue. A phone
// message first brings its position's place up to date, so the window never
// sees the place older than the message. The window never waits for a
// worker, and never calls the link.
//
// The link runs a window thread of its own, or the host pumps it: the Qt
// station installs a wake-up with Window().SetWakeup that schedules
// Window().Pump() on the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "benchplat/threads.h"
#include "benchplat/window.h"
#include "stationcore/station_window.h"

namespace station {

class WindowLink : public StationWindow {
 public:
  // Places of the positions 0 to 7; place updates of other positions are
  // dropped (phone messages of any position are delivered).
  static constexpr int kPlaces = 8;
  // The window's refresh of the places while they keep changing.
  static constexpr uint32_t kRefreshMs = 20;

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

  // Returns once the window shows every place as it stands now.
  void Flush();

  plat::MessageWindow& Window() { return *window_; }

 private:
  // What changed since the window was last given the place.
  enum Field : uint32_t {
    kStepName = 1u << 0,
    kStatus0 = 1u << 1,
    kStatus1 = 1u << 2,
    kProgress = 1u << 3,
    kProgressColour = 1u << 4,
    kCaption = 1u << 5,
  };
  struct Place {
    std::string stepName;
    std::array<std::string, 2> status;
    std::array<Rgb, 2> statusColour{};
    int progress = 0;
    Rgb progressColour{};
    std::string caption;
    uint32_t changed = 0;
  };
  // A lock for the few instructions of an update or a hand-over: it never
  // sleeps, so neither side makes a system call for it.
  class SpinLock {
   public:
    void lock();
    void unlock() { locked_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> locked_{false};
  };
  struct alignas(64) Lane {
    SpinLock lock;
    Place pending;                       // guarded by lock
    std::deque<PhoneMessage> messages;   // guarded by lock
    uint64_t queued = 0;                 // messages queued so far; guarded by lock
    std::atomic<bool> hasNews{false};
    Place delivering;                    // the window's thread only
    std::mutex replyMutex;
    std::condition_variable replied;
    uint64_t handled = 0;                // messages handled so far; guarded by replyMutex
  };

  template <typename Set>
  void Update(int position, Set&& set);
  intptr_t Handle(const plat::WindowMessage& message);
  // Gives the window the place's news; false when there was none.
  bool Deliver(Lane& lane, int position);
  // Gives the window the lane's phone messages (each after the place's news)
  // and answers their senders.
  void DeliverMessages(Lane& lane, int position);
  // Gives the window every place's news; false when there was none.
  bool DeliverAll();
  bool HasNews();

  StationWindow& target_;
  // One lane per place, and one for the messages of positions without one.
  std::array<Lane, kPlaces + 1> lanes_;
  std::atomic<bool> messagesPending_{false};
  std::atomic<bool> closing_{false};
  std::atomic<std::thread::id> windowThread_{};
  // Set while a wake-up is posted or the refresh timer runs.
  std::atomic<bool> wakePending_{false};
  // Last: its thread stops before the lanes go. The handler uses the plain
  // pointer, which stays valid while the window stops its thread.
  std::unique_ptr<plat::MessageWindow> owner_;
  plat::MessageWindow* window_ = nullptr;
};

}  // namespace station
