// Windows as message targets.
//
// A MessageWindow receives messages on one thread: its own (the default), or
// the host's when the host pumps it (the Qt station pumps on the GUI thread:
// it installs a wake-up that schedules Pump()). Send waits until the window's
// thread has handled the message and returns its result; a Send from the
// window's own thread calls the handler directly. Post queues and returns.
// Messages are handled in the order they arrive. Timers fire kWmTimer with the
// timer id on the window's thread, on the current clock.
//
// Registered messages have the same number for the same name within a
// process; a broadcast carries the name, so every receiving process maps it
// to its own number. A broadcast reaches every top-level window of every
// process of this user on the machine that listens, the sender's own windows
// included: each such process binds a datagram socket in <root>/run/broadcast,
// a folder only the user can write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/api.h"

namespace plat {

constexpr uint32_t kWmCopyData = 0x004A;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmClose = 0x0010;

struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // kWmCopyData: the data word and the block (the block lives until the
  // handler returns).
  uintptr_t copyDataWord = 0;
  const std::vector<uint8_t>* copyData = nullptr;
};

class BENCHPLAT_API MessageWindow {
 public:
  using Handler = std::function<intptr_t(const WindowMessage&)>;

  // ownThread false: the host calls Pump() (see SetWakeup).
  explicit MessageWindow(Handler handler, bool ownThread = true, std::string name = {});
  ~MessageWindow();  // stops the window's thread and answers pending sends with 0
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // WM_COPYDATA: the block is copied for the receiver.
  intptr_t SendCopyData(uintptr_t dataWord, const void* data, size_t size);
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);

  void SetTimer(uintptr_t id, uint32_t periodMs);
  void KillTimer(uintptr_t id);

  // For host-pumped windows: called (on any thread) when a message is queued.
  void SetWakeup(std::function<void()> wakeup);
  // Handles what is queued and the timers that are due; returns the number of
  // messages handled. Call on the window's thread only.
  int Pump();

  // Makes the window a top-level window: it receives broadcasts.
  void SetTopLevel(bool topLevel);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A number from 0xC000 up for the name (compared without regard to case).
BENCHPLAT_API uint32_t RegisterWindowMessage(std::string_view name);
// The name of a registered message, empty when the number is not registered.
BENCHPLAT_API std::string RegisteredMessageName(uint32_t message);

// Posts the registered message to every top-level window of every listening
// process (this one included). False when no process could be reached.
BENCHPLAT_API bool BroadcastMessage(uint32_t registeredMessage, uintptr_t wParam, intptr_t lParam);

// Whether a window can be shown: a Qt platform is named (QT_QPA_PLATFORM) or an
// X11 or Wayland display is set. The libraries that open windows of their own
// load their Qt view only then.
BENCHPLAT_API bool DisplayExists();

}  // namespace plat
