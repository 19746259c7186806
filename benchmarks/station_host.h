// What the benchmarks that run the whole station in-process share: a clock
// that skips the station's fixed pauses, a window host without a screen, and
// the window's model pumped as the program's host does.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "benchplat/clock.h"
#include "benchplat/prompts.h"
#include "stationcore/main_window.h"
#include "stationcore/window_link.h"
#include "testkit/plain_models.h"

namespace station_host {

// With `skip` set, sleeps end at once: the sleeping thread's time jumps by
// their length (each thread keeps its own jump, so one position's pauses
// never shorten another's time-outs), while timed waits keep real time but
// for the robot link thread's, whose timed waits are the pauses between its
// messages. Without it, the real clock.
class SkippingClock : public plat::Clock {
 public:
  std::atomic<bool> skip{true};

  uint64_t NowMs() override { return RealMs() + t_skipped; }
  plat::LocalTime Now() override {
    const uint64_t ms = NowMs();
    return {2026, 12, 30, 3, 9, static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
            static_cast<int>(ms % 1000)};
  }
  void SleepMs(uint32_t ms) override {
    if (skip) t_skipped += ms;
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                 const std::function<bool()>& ready) override {
    if (deadlineMs == kForever) {
      cv.wait(lock, ready);
      return true;
    }
    if (skip && RobotLinkThread()) {
      if (ready()) return true;
      const uint64_t now = NowMs();
      if (deadlineMs > now) t_skipped += deadlineMs - now;
      return ready();
    }
    const uint64_t realDeadline = deadlineMs > t_skipped ? deadlineMs - t_skipped : 0;
    return cv.wait_until(lock, start_ + std::chrono::milliseconds(realDeadline), ready);
  }

 private:
  uint64_t RealMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  static bool RobotLinkThread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string_view(name) == "robot link";
  }
  static inline thread_local uint64_t t_skipped = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class QuietView : public station::MainWindowView {
 public:
  void Action(std::string_view) override {}
  void Close(int) override {}
};

class QuietPrompts : public plat::PromptSink {
 public:
  int Ask(const plat::Prompt& prompt) override { return plat::DefaultAnswer(prompt.type); }
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pumps the model's two windows on one thread, as the program's host does:
// at each wake-up, and at least every 20 ms for their timers.
class WindowPump {
 public:
  WindowPump(station::WindowLink& link, station::MainWindowModel& model) : link_(link), model_(model) {
    link_.Window().SetWakeup([this] { Wake(); });
    model_.Window().SetWakeup([this] { Wake(); });
  }
  ~WindowPump() {
    link_.Window().SetWakeup({});
    model_.Window().SetWakeup({});
  }
  void Run(const std::function<bool()>& done) {
    while (!done()) {
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return woken_; });
        woken_ = false;
      }
      link_.Window().Pump();
      model_.Window().Pump();
    }
  }
  // The workers end while this thread goes on pumping.
  void Shutdown() {
    std::atomic<bool> finished{false};
    std::thread ender([&] {
      model_.Shutdown();
      finished = true;
      Wake();
    });
    Run([&] { return finished.load(); });
    ender.join();
  }

 private:
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(m_);
      woken_ = true;
    }
    cv_.notify_one();
  }
  station::WindowLink& link_;
  station::MainWindowModel& model_;
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The station in line mode on the demo model, its windows pumped on this
// thread, until `stop` is set; `ended` (when given) is set once it has
// stopped or did not start, before its workers end.
inline void HostStation(const std::atomic<bool>& stop, std::atomic<bool>* ended = nullptr) {
  station::StationState state;
  station::MainWindowHooks hooks;
  hooks.decipher = [](std::string_view mdl, std::string_view edl) { return testkit::CopyPlainModel(mdl, edl); };
  QuietView view;
  station::MainWindowModel model(state, view, hooks);
  station::WindowLink link(model, false);
  WindowPump loop(link, model);
  model.SetCommandLine(station::ParseCommandLine("LINE HW:MP 1.0;MFN:DEMO_X_V01.mdl;"));
  if (model.Initialise(link)) loop.Run([&stop] { return stop.load(); });
  if (ended) *ended = true;
  loop.Shutdown();
}

}  // namespace station_host
