/*
 * Runs the model without a display: prompts and actions become printed lines, and HostLoop pumps
 * the two windows on the calling thread. Other threads reach that thread through Wake and Post,
 * which set a flag under the mutex and notify the loop. OperatorInput reads presses on a thread of
 * its own and hands over position indexes, while the signal handler only counts for Run to notice.
 * The panel bus loader and the signal counting serve the Qt window as well.
 */
#include "station_host.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "benchplat/dynlib.h"
#include "buspanel.h"

namespace station {

const char* AnswerName(int answer) {
  switch (answer) {
    case plat::kIdOk: return "OK";
    case plat::kIdCancel: return "Cancel";
    case plat::kIdAbort: return "Abort";
    case plat::kIdRetry: return "Retry";
    case plat::kIdIgnore: return "Ignore";
    case plat::kIdYes: return "Yes";
    case plat::kIdNo: return "No";
    default: return "?";
  }
}

// A run of line breaks becomes one blank and other control characters except tab are dropped:
// "A\r\n\r\nB\n" gives "A B".
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    const bool lineBreak = c == '\n' || c == '\r';
    if (lineBreak) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int HeadlessPrompts::Ask(const plat::Prompt& prompt) {
  const int answer = plat::DefaultAnswer(prompt.type);
  std::lock_guard<std::mutex> lock(m_);
  std::fprintf(out_, "prompt %s -> %s\n", OneLine(prompt.text).c_str(), AnswerName(answer));
  std::fflush(out_);
  return answer;
}

void HeadlessView::Action(std::string_view line) {
  std::fprintf(out_, "%s\n", OneLine(line).c_str());
  std::fflush(out_);
}

// The code is stored before the flag, so whoever sees Closed() true also reads the right code.
void HeadlessView::Close(int exitCode) {
  exitCode_.store(exitCode);
  closed_.store(true);
  if (onClose) onClose();
}

// The factory returns null when the library or its entry point is not found.
PanelBusFactory LibraryPanelBus() {
  return []() -> std::unique_ptr<PanelBus> {
    // Loaded once and kept: the bus server reads its tree when it loads.
    static plat::LibraryHandle library = plat::LoadLibrary("buspanel");
    if (!library) return nullptr;
    auto create = reinterpret_cast<BusPanelCreateFn>(plat::GetProcAddress(library, "BusPanelCreate"));
    return create ? std::unique_ptr<PanelBus>(create()) : nullptr;
  };
}

HostLoop::HostLoop(WindowLink& link, MainWindowModel& model) : link_(link), model_(model) {
  link_.Window().SetWakeup([this] { Wake(); });
  model_.Window().SetWakeup([this] { Wake(); });
}

// The wake-ups capture this, so they must not outlive the loop.
HostLoop::~HostLoop() {
  link_.Window().SetWakeup({});
  model_.Window().SetWakeup({});
}

void HostLoop::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_);
    woken_ = true;
  }
  cv_.notify_one();
}

void HostLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_);
    tasks_.push_back(std::move(task));
    woken_ = true;
  }
  cv_.notify_one();
}

// The tasks are swapped out and run without the lock, so a task may itself call Post; the new one
// runs at the next turn.
void HostLoop::PumpOnce() {
  link_.Window().Pump();
  model_.Window().Pump();
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(m_);
    tasks.swap(tasks_);
  }
  for (const auto& task : tasks) task();
}

void HostLoop::Run(const std::function<bool()>& done, const std::atomic<int>* stopSignals,
                   const std::function<void()>& onSignal) {
  // Signals counted before Run starts do not trigger onSignal, and several within one turn trigger
  // it once.
  int seen = stopSignals ? stopSignals->load() : 0;
  while (!done()) {
    {
      std::unique_lock<std::mutex> lock(m_);
      // The timers of both windows are due on the platform clock: a short
      // wait keeps them on time without a wake-up of their own.
      cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return woken_; });
      woken_ = false;
    }
    PumpOnce();
    if (stopSignals && stopSignals->load() != seen) {
      seen = stopSignals->load();
      if (onSignal) onSignal();
    }
  }
}

void HostLoop::Shutdown() {
  std::atomic<bool> finished{false};
  std::thread ender([&] {
    model_.Shutdown();
    finished.store(true);
    Wake();
  });
  Run([&] { return finished.load(); });
  ender.join();
}

OperatorInput::OperatorInput(int fd, std::function<void(int position)> press,
                             std::function<void(const std::string&)> refused)
    : fd_(fd), press_(std::move(press)), refused_(std::move(refused)) {
  thread_ = std::thread([this] { Read(); });
}

// The reader looks at stop_ between polls, so the join can take about 100 ms, or longer while a
// press is being handled.
OperatorInput::~OperatorInput() {
  stop_ = true;
  thread_.join();
}

// "STOP 3" gives 2; "START 12" and "STOP 0" give -1. Case and the single blank matter.
int OperatorInput::Parse(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  for (std::string_view button : {"STOP ", "START "}) {
    if (line.substr(0, button.size()) != button) continue;
    const std::string_view number = line.substr(button.size());
    if (number.size() != 1 || number[0] < '1' || number[0] > '8') return -1;
    return number[0] - '1';
  }
  return -1;
}

// line carries an unfinished line over to the next read. Text after the last line break is not
// acted on when the input ends.
void OperatorInput::Read() {
  std::string line;
  char buffer[256];
  while (!stop_) {
    pollfd in{fd_, POLLIN, 0};
    const int ready = ::poll(&in, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // the input has ended
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        // Characters past 256 are dropped up to the line break.
        if (line.size() < 256) line.push_back(buffer[i]);
        continue;
      }
      const int position = Parse(line);
      if (position >= 0) {
        press_(position);
      } else if (refused_ && !line.empty()) {
        refused_(line);
      }
      line.clear();
    }
  }
}

namespace {
std::atomic<int>* gSignalCount = nullptr;

void OnStopSignal(int) {
  if (!gSignalCount) return;
  // fetch_add returns the old count, so the third signal sees 2 + 1. _exit may be called in a
  // signal handler, unlike exit.
  if (gSignalCount->fetch_add(1) + 1 >= 3) _exit(1);
}
}  // namespace

void CountStopSignals(std::atomic<int>& count) {
  gSignalCount = &count;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace station
