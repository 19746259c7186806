// What the station core needs of the main window: the worker-to-window
// messages and the position's place (status cell, step name, progress bar,
// START/STOP caption). The window (and the headless station) implement it;
// tests use a recording fake. Workers reach it through a WindowLink
// (window_link.h), which calls every operation on the window's own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace station {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kDarkRed{128, 0, 0};
// The progress bar of a phone that a stop cut short.
inline constexpr Rgb kStoppedPurple{127, 60, 255};

// Codes of the worker-to-window messages.
namespace msg {
inline constexpr int kInitError = 10;      // "Thread Init Error"
inline constexpr int kErrorLine = 12;      // a row of the message (error) list
inline constexpr int kLogLine = 14;        // a row of the result list
inline constexpr int kPowerOn = 18;        // power-on started
inline constexpr int kTestEnded = 20;      // "Test Ended"
inline constexpr int kVerdict = 54;        // "PASS" or "FAIL"
inline constexpr int kStatus = 56;         // status line
inline constexpr int kReady = 58;          // "Ready..."
inline constexpr int kEquipError = 62;     // equipment error
inline constexpr int kGood = 64;           // a pass reported to the fail monitor
inline constexpr int kTestContinue = 68;   // a phone starts
inline constexpr int kOperatorAction = 100;  // "DISCONNECT RF"
}  // namespace msg

// The worker-to-window record: data word = position x 1000 + code, and a
// text that the window uses as it stands (never as a format).
struct PhoneMessage {
  uint32_t data = 0;
  std::string text;

  int Position() const { return static_cast<int>(data / 1000); }
  int Code() const { return static_cast<int>(data % 1000); }
};

class StationWindow {
 public:
  virtual ~StationWindow() = default;

  // Sent, not posted: returns once the window has handled the message. The
  // window never waits for a worker while it handles one.
  virtual void OnPhoneMessage(const PhoneMessage& message) = 0;

  // Line 0 or 1 of the position's status cell, in the given colour.
  virtual void ShowStatus(int position, int line, std::string_view text, Rgb colour) = 0;

  // The short name of the step that the position runs, in its place.
  virtual void ShowStepName(int position, std::string_view name) = 0;

  // The position's progress bar: the step index, 200 at the end of a phone.
  virtual void SetProgress(int position, int value) = 0;
  virtual void SetProgressColour(int position, Rgb colour) = 0;

  // The caption of the position's START/STOP button.
  virtual void SetStartCaption(int position, std::string_view caption) = 0;
};

}  // namespace station
