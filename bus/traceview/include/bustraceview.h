// bustraceview: the Qt view of the bus server's trace window, in a library of
// its own so that the bus server never needs Qt. The bus server loads it by
// name ("bustraceview") when a trace window is made and a display exists.
//
// The bus server keeps the window's state and logic (bustrace::Model); the
// view draws it on the GUI thread of benchguihost and forwards the operator's
// actions. No call of the bus server waits for the GUI thread, and the GUI
// thread never waits for an instrument: manual calls run on a worker of the
// model, which calls back when the result is in the text area.
//
// Texts are bytes: the text area shows each byte as one Latin-1 character;
// menu, dialog and box texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "benchplat/api.h"

namespace bustrace {

// Menu command ids.
enum : int {
  kCmdOpenLogFile = 40003,
  kCmdLogAll = 40004,
  kCmdLogNone = 40005,
  kCmdClose = 40006,
  kCmdLogToFile = 40007,
  kCmdClearScreen = 40008,
  kCmdManual = 40009,
  kCmdCopy = 40010,
  kCmdOptionsFirst = 41000,  // + instrument index
  kCmdLogFirst = 42000,      // + instrument index
  kCmdAbout = 43000,
};

struct MenuItem {
  int id = 0;
  std::string text;
  bool separator = false;
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
};

// One menu of the menu bar; a menu-bar item without a menu has its own id.
struct Menu {
  std::string title;
  int id = 0;
  bool enabled = true;
  std::vector<MenuItem> items;
};

// What the view does after a command.
enum class Action { None, ChooseLogFile, OpenOptions, OpenManual, OpenAbout, Copy, Hide };
struct CommandResult {
  Action action = Action::None;
  int index = -1;  // OpenOptions: the instrument
};

// The rows the text area shows (bytes, each cut to the columns).
struct TextView {
  std::vector<std::string> rows;
  int lineCount = 1;
  int scrollPos = 1;  // 1-based line number of the top row
  int rowsShown = 1;
  int columns = 1;
  bool atEnd = true;
};
enum class Scroll { LineUp, LineDown, PageUp, PageDown, To };

// A window rectangle in screen pixels (right and bottom excluded).
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

inline constexpr int kSwitchCount = 8;
inline constexpr const char* kSwitchNames[kSwitchCount] = {"DevClear", "ReadStatusByte", "Receive",  "Send",
                                                           "SendReceive", "Setting",   "Trigger", "Tapwire"};

// The Options dialog of one instrument.
struct Options {
  std::string title;       // "Options for <id>"
  int viewFormat = 0;      // 0 ASCII, else hex
  bool switches[kSwitchCount] = {};
  uint32_t sleepMs = 0;    // shown, not changed
};

// The Manual dialog as it opens.
struct ManualSetup {
  std::vector<std::string> devices;  // instruments with a device in this process, in table order
  int selected = 0;
  bool hasPosition = false;
  Rect position;
};
enum class ManualButton { Send, SendReceive, Receive, ReadUntilLf, StatusByte, Trigger, DevClear };
// Called on the model's worker once the call's lines are in the text area
// (and any error box is queued: ShowNotices).
typedef void (*ManualDone)(void* context);

class Model {
 public:
  // --- menus and commands ---
  virtual std::vector<Menu> Menus() = 0;
  virtual uint64_t MenuVersion() = 0;  // changes with every text, check mark or greying
  virtual CommandResult Command(int id) = 0;
  virtual std::string StatusText() = 0;

  // --- the text area ---
  virtual bool HasNewText() = 0;
  virtual bool Collect() = 0;  // true when the rows changed
  virtual void Resize(int columns, int rows) = 0;
  virtual void ScrollView(Scroll how, int position) = 0;
  virtual TextView Visible() = 0;
  virtual std::string CopyText() = 0;  // the whole stored text

  // --- log file: the file dialog's answer (empty: cancelled) ---
  virtual void ChooseLogFile(const std::string& path) = 0;

  // --- dialogs ---
  virtual Options OptionsOf(int index) = 0;
  virtual void CloseOptions(int index, const Options* accepted) = 0;  // null: Cancel
  virtual ManualSetup OpenManual() = 0;
  virtual void Manual(ManualButton button, const std::string& device, const std::string& text, bool addCr,
                      ManualDone done, void* context) = 0;
  virtual void CloseManual(const Rect& position, int selected) = 0;
  virtual std::string AboutText() = 0;
  virtual void CloseAbout() = 0;

  // --- the window ---
  virtual bool WindowPos(Rect* frame) = 0;  // false: none stored, or unusable
  virtual void SaveWindowPos(const Rect& frame) = 0;
  // Shows the boxes that the model's threads asked for (on the GUI thread,
  // outside every lock of the model).
  virtual void ShowNotices() = 0;

  // The view is done with the model (its window is gone); the last call.
  virtual void Release() = 0;

 protected:
  virtual ~Model() = default;
};

}  // namespace bustrace

extern "C" {

// A new window over `model`, hidden; null when no GUI can be had (the model
// is then not taken). Otherwise the view calls model->Release() once its
// window is gone.
BENCHDESK_EXPORT void* TraceViewCreate(bustrace::Model* model);
// BUS_WINDOW_HIDE (0), BUS_WINDOW_SHOW (1), BUS_WINDOW_MINIMIZE (2).
BENCHDESK_EXPORT void TraceViewShow(void* view, int mode);
// Closes the window (saving its position) without waiting for the GUI thread.
BENCHDESK_EXPORT void TraceViewDestroy(void* view);

}  // extern "C"
