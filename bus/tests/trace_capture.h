// A trace window for the tests: keeps the lines it is given while it is shown.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "busdevice.h"

namespace bustest {

// The flag data tells which call made the line: false for TraceText, true for TraceData. A text
// line has viewFormat 0, so the format means something only when data is true.
struct TraceLine {
  std::string instrument, operation, text;  // text: the formatted text, or the data bytes
  bool data = false;
  int viewFormat = 0;
};

class CaptureWindow : public BusTraceWindow {
 public:
  // One log serves every window, because the factory is a plain function without a context and the
  // tests do not hold the window that it makes. The lock guards all the other fields.
  struct Log {
    std::mutex lock;
    std::vector<TraceLine> lines;
    std::vector<int> shows;
    int created = 0;
    int deleted = 0;
  };
  static Log& Shared() {
    static Log log;
    return log;
  }
  static BusTraceWindow* Create() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    ++Shared().created;
    return new CaptureWindow;
  }
  static void Reset() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().lines.clear();
    Shared().shows.clear();
    Shared().created = Shared().deleted = 0;
  }
  // Returns a copy made under the lock, so a test can walk through it while other threads go on
  // tracing.
  static std::vector<TraceLine> Lines() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().lines;
  }
  // Filters the copy from Lines(), so the lock is free again before the search starts.
  static std::vector<TraceLine> Lines(const std::string& operation) {
    std::vector<TraceLine> found;
    for (const TraceLine& line : Lines())
      if (line.operation == operation) found.push_back(line);
    return found;
  }

  ~CaptureWindow() override {
    std::lock_guard<std::mutex> guard(Shared().lock);
    ++Shared().deleted;
  }
  // Like the real window: created hidden, shown by Show.
  void Show(int mode) override {
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().shows.push_back(mode);
    // Any mode but hide counts as shown, minimised too. Lines given while inactive are dropped,
    // not kept for later.
    active_ = mode != BUS_WINDOW_HIDE;
  }
  void TraceText(const char* instrument, const char* operation, const char* text) override {
    std::lock_guard<std::mutex> guard(Shared().lock);
    if (active_) Shared().lines.push_back({instrument, operation, text, false, 0});
  }
  void TraceData(const char* instrument, const char* operation, const void* data, int length,
                 int viewFormat) override {
    std::lock_guard<std::mutex> guard(Shared().lock);
    if (active_)
      Shared().lines.push_back(
          {instrument, operation, std::string(static_cast<const char*>(data), static_cast<size_t>(length)), true,
           viewFormat});
  }

 private:
  bool active_ = false;
};

// Installs the capture window's factory for its lifetime.
class CaptureWindowGuard {
 public:
  // The previous factory is kept so that guards can nest. Reset drops what earlier tests left in
  // the shared log.
  CaptureWindowGuard() : previous_(SetBusTraceWindowFactory(&CaptureWindow::Create)) { CaptureWindow::Reset(); }
  ~CaptureWindowGuard() { SetBusTraceWindowFactory(previous_); }

 private:
  BusTraceWindowFactory previous_;
};

}  // namespace bustest
