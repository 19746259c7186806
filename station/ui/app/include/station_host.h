// What the station program's main needs, with a display and without: the
// headless view and prompt sink, the bus panel's loader and the loop that
// pumps the model's two windows on one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "benchplat/prompts.h"
#include "stationcore/main_window.h"
#include "stationcore/panel_bus.h"

namespace station {

// The answer's name as the headless lines print it ("OK", "Cancel", ...).
const char* AnswerName(int answer);
// A text on one line (line breaks as blanks).
std::string OneLine(std::string_view text);

// Prints "prompt <text> -> <answer>" and answers the box's default.
class HeadlessPrompts final : public plat::PromptSink {
 public:
  explicit HeadlessPrompts(std::FILE* out) : out_(out) {}
  int Ask(const plat::Prompt& prompt) override;

 private:
  std::mutex m_;
  std::FILE* out_;
};

// A line per window action on standard output.
class HeadlessView final : public MainWindowView {
 public:
  explicit HeadlessView(std::FILE* out) : out_(out) {}
  void Action(std::string_view line) override;
  void Close(int exitCode) override;
  bool Closed() const { return closed_.load(); }
  int ExitCode() const { return exitCode_.load(); }
  // Called after Close (the loop wakes).
  std::function<void()> onClose;

 private:
  std::FILE* out_;
  std::atomic<bool> closed_{false};
  std::atomic<int> exitCode_{0};
};

// The panel's objects from the library "buspanel" (loaded on first use).
PanelBusFactory LibraryPanelBus();

// Pumps a model's link and own window on the calling thread until `done`
// says so; `stopSignals` (when given) counts SIGINT/SIGTERM, and each new one
// calls `onSignal` on this thread.
class HostLoop {
 public:
  HostLoop(WindowLink& link, MainWindowModel& model);
  ~HostLoop();
  void Wake();
  // Runs `task` on the pumping thread at its next turn (from any thread).
  void Post(std::function<void()> task);
  void Run(const std::function<bool()>& done, const std::atomic<int>* stopSignals = nullptr,
           const std::function<void()>& onSignal = {});
  // Ends the model (robot link, workers) on a helper thread while this
  // thread goes on pumping, so no worker waits for a window that is gone.
  void Shutdown();

 private:
  void PumpOnce();
  WindowLink& link_;
  MainWindowModel& model_;
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::vector<std::function<void()>> tasks_;
};

// The operator's presses from a descriptor (a headless station's standard
// input), one a line: "STOP <n>" or "START <n>" presses the START/STOP button
// of position n (1 to 8; the button's caption is STOP while it tests). Each
// press goes to `press` with the position's index, on the reading thread;
// other lines are told to `refused`. Reading ends at the end of the input or
// when the object goes.
class OperatorInput {
 public:
  OperatorInput(int fd, std::function<void(int position)> press, std::function<void(const std::string&)> refused);
  ~OperatorInput();
  OperatorInput(const OperatorInput&) = delete;
  OperatorInput& operator=(const OperatorInput&) = delete;

  // The position index (0 to 7) that a line presses; -1 for any other line.
  static int Parse(std::string_view line);

 private:
  void Read();
  int fd_;
  std::function<void(int)> press_;
  std::function<void(const std::string&)> refused_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Installs SIGINT/SIGTERM counting into `count`; the third ends the process
// at once.
void CountStopSignals(std::atomic<int>& count);

}  // namespace station
