// Operator prompts (message boxes). The host installs a sink: the Qt station
// shows a box on the GUI thread while the asking thread waits, headless code
// logs the text and takes the default button, tests script the answers. No box
// is ever asked for while a lock that other threads need is held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "benchplat/api.h"

namespace plat {

// Button sets and flags, with the Win32 values.
constexpr uint32_t kMbOk = 0x0, kMbOkCancel = 0x1, kMbAbortRetryIgnore = 0x2, kMbYesNoCancel = 0x3,
                   kMbYesNo = 0x4, kMbRetryCancel = 0x5;
constexpr uint32_t kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100, kMbDefButton3 = 0x200;
constexpr uint32_t kMbTaskModal = 0x2000, kMbTopmost = 0x40000;
// Answers.
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

struct Prompt {
  std::string text;
  std::string caption;
  uint32_t type = kMbOk;
};

// The button a box of this type answers when nobody is asked (its default):
// the first button, or the second or third with kMbDefButton2 / kMbDefButton3
// when the box has that many.
BENCHPLAT_API int DefaultAnswer(uint32_t type);

class PromptSink {
 public:
  virtual ~PromptSink() = default;
  virtual int Ask(const Prompt& prompt) = 0;
};

// Returns the answer of the installed sink, called on the asking thread; the
// headless default writes "caption: text" to standard error and as an
// information entry (source "benchdesk") to the event log, and answers
// DefaultAnswer(type).
BENCHPLAT_API int MessageBox(std::string_view text, std::string_view caption, uint32_t type);
// nullptr: back to the headless default. Returns the previous sink once no Ask
// on it is running any more (so a host must not replace its sink on the thread
// that answers its asks while one may be waiting for it).
BENCHPLAT_API PromptSink* SetPromptSink(PromptSink* sink);

}  // namespace plat
