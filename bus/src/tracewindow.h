// CTraceWindow: the process's trace window, the BusTraceWindow of the
// library's default factory. It keeps the window's state and logic without
// Qt: the active flag, the time origin, the trace lines and dumps, the text
// area (CVeryFastText), the menus and their commands, the log file, the
// Options, Manual and About dialogs. The Qt view (bustraceview.so) is loaded
// when the window is first shown and a display exists; without one the model
// runs unseen.
//
// Writers (TraceText, TraceData) come from any thread. While the window is
// hidden they return before anything is formatted; otherwise a writer formats
// its line in a buffer of its own thread, copies it into the text area's ring
// (which never waits for the view) and, with logging on, queues it for the
// log writer thread (a bounded queue: a writer never waits for the disk). Manual calls run on a worker thread of the
// window. Boxes asked for by those threads are shown by the view on the GUI
// thread, or, without a view, by the thread itself, outside every lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bustraceview.h"
#include "busdevice.h"
#include "fasttext.h"

namespace busbroker {

// Text lines are cut to this many characters.
inline constexpr size_t kTraceTextMax = 976;
// Room of the log-file path, NUL included.
inline constexpr size_t kLogPathRoom = 1024;
// The log writer's queue holds at most this many bytes of lines.
inline constexpr size_t kLogQueueBytes = 8u << 20;

// One trace line: the time since the window was made, the instrument (20
// columns), the operation (12 columns), the text and an LF.
std::string FormatTraceLine(uint64_t elapsedMs, std::string_view instrument, std::string_view operation,
                            std::string_view text);
// The dumps of a data line: at most `limit` bytes, then "..." when there were
// more. ASCII shows NUL, LF and CR as 0xB6.
std::string AsciiDump(const void* data, int length, int limit);
std::string HexDump(const void* data, int length, int limit);

class TraceModel;

class CTraceWindow : public BusTraceWindow {
 public:
  // loadView: load the Qt view when a display exists, once the window is
  // first shown (normal or minimised).
  explicit CTraceWindow(bool loadView = true);
  // Switches every instrument's trace off, ends the window's threads and
  // closes the view without waiting for the GUI thread.
  ~CTraceWindow() override;
  CTraceWindow(const CTraceWindow&) = delete;
  CTraceWindow& operator=(const CTraceWindow&) = delete;

  void Show(int mode) override;
  void TraceText(const char* instrument, const char* operation, const char* text) override;
  void TraceData(const char* instrument, const char* operation, const void* data, int length,
                 int viewFormat) override;

  bool Active() const;
  bool HasView() const { return view_ != nullptr; }
  // What the view calls; tests drive it directly.
  bustrace::Model& Model();
  CVeryFastText& Text();

 private:
  void MakeView();

  TraceModel* model_;
  bool wantView_;  // the view is still to be made
  void* view_ = nullptr;
};

// The library's default factory.
BusTraceWindow* CreateTraceWindow();

// The end of a device (CBusBroker's destructor): EndManualCalls, outside the
// global lock, waits for a manual call that uses the device and lets none
// start after; ManualDeviceGone, under the global lock once the device is
// deleted, forgets it.
void EndManualCalls(CBaseDevice* device);
void ManualDeviceGone(CBaseDevice* device);

// Test support: how the log writer appends lines to the file (true when
// written). Returns the previous one; nullptr puts the default back.
using LogAppend = bool (*)(const std::string& path, const std::string& lines);
LogAppend SetLogAppendForTests(LogAppend append);

}  // namespace busbroker
