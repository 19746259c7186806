// The robot link: a robot (or PLC) that feeds the positions and takes the
// phones away, on a serial port or a GPIB device.
//
// Dialects (by the station file's [ROBOT] values):
//   kPlainText  serial port: the robot sends "ST", "TO" or "OK", the two-digit
//               phone number and a line end; the station answers "OK%02d\n"
//               and reports "PS%02d\n" or "FL%02d\n";
//   kOneByte    ONE_ROBOT_MODE 1 on a serial port: one-byte codes, each with a
//               carriage return, for position 1 only;
//   kOneByteGpib ROBT_COM "GPIB<board><address>": the same codes on a GPIB
//               device (1 s time-out, EOI on, no end-of-string).
//
// The link's own thread waits for the station to be ready, then listens to the
// robot and turns what it hears into robot events, which it sends to the
// window (RobotWindow::RobotEvent: it returns once the window has handled the
// event); the window's handler calls OnRobotEvent. Everything that goes to the
// robot (answers, the result report of a finished phone, the idle polls, and
// the pauses between one-byte codes) is written by the link's thread, in the
// order it was handed over: the window's calls only queue it and never sleep
// or touch the port. The thread is told to stop and joined, never killed.
//
// Robot events: code 31 "Robot : INIT COMPLETE" (position kLinkPosition), 32
// start, 33 the robot took the phone, 34 the robot timed out on the position,
// 35 a link error ("Robot : PORT INIT ERR", "Robot : PHONE ID RCV ERR").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/threads.h"
#include "stationcore/instruments.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"

namespace station {

namespace robot {
inline constexpr int kLinkPosition = 500;  // an event of the link as a whole
inline constexpr int kInitComplete = 31;
inline constexpr int kStart = 32;
inline constexpr int kTestComplete = 33;
inline constexpr int kTimeout = 34;
inline constexpr int kLinkError = 35;

// One-byte codes (each sent with a carriage return).
inline constexpr uint8_t kPoll = 0xAD;
inline constexpr uint8_t kStartCode = 0xBC;  // robot to station
inline constexpr uint8_t kFinished = 0xED;
inline constexpr uint8_t kPass = 0xEE;
inline constexpr uint8_t kFail = 0xE9;
inline constexpr uint8_t kMonitoringFail = 0xEC;

// Colours of the result report.
inline constexpr Rgb kPassShown{0, 255, 0};
inline constexpr Rgb kPassOther{192, 192, 192};
inline constexpr Rgb kFailColour{128, 128, 255};
inline constexpr Rgb kBlue{0, 0, 255};

// The longest message of the plain-text robot (a longer one is dropped).
inline constexpr size_t kReceiveRoom = 50;
}  // namespace robot

enum class RobotDialect { kPlainText, kOneByte, kOneByteGpib };

// The [ROBOT] values of the station file.
struct RobotSettings {
  std::string port;            // ROBT_COM: "COM<n>" or "GPIB<board><address>" (at most 9 characters used)
  bool oneRobotMode = false;   // ONE_ROBOT_MODE
  bool monFailSignal = false;  // MON_FAIL_SIGNAL
};

// What the link needs of the main window (the window model implements it;
// tests use a recording fake). RobotEvent is sent from the link's thread; the
// others are called from the window's own thread, inside OnRobotEvent and
// ReportResult.
class RobotWindow {
 public:
  virtual ~RobotWindow() = default;
  // A robot event with its status text; returns once the window handled it
  // (its handler calls RobotLink::OnRobotEvent).
  virtual void RobotEvent(int position, int code, const std::string& statusText) = 0;
  // Control 1023 "Robot Status".
  virtual void ShowRobotStatus(std::string_view text) = 0;
  // Row `line` of a position's place.
  virtual void ShowPlaceRow(int position, int line, std::string_view text, Rgb colour) = 0;
  // The status colour that the result report sets.
  virtual void SetStatusColour(int position, Rgb colour) = 0;
  // The START/STOP button's text.
  virtual void SetStartText(std::string_view text) = 0;
  // The position whose place is shown.
  virtual int ShownPosition() const = 0;
};

class RobotLink {
 public:
  RobotLink(StationState& station, RobotWindow& window);
  // Stops the thread and closes the port.
  ~RobotLink();
  RobotLink(const RobotLink&) = delete;
  RobotLink& operator=(const RobotLink&) = delete;

  // Opens the port of the settings and starts the thread. False when the
  // port did not open (the thread then reports "Robot : PORT INIT ERR" once
  // the station is ready, and ends).
  bool Start(const RobotSettings& settings);
  // Tells the thread to stop, joins it and closes the port. Not on the
  // window's thread: the link's thread may be waiting there for its event.
  void Stop();
  // Tells the thread to stop and returns at once (the window's thread; the
  // join is Stop's, on a thread that does not hold up the window).
  void RequestStop();

  RobotDialect Dialect() const { return dialect_; }
  bool PortOpen() const { return portOpen_; }

  // The window's handler of a robot event (the window's thread).
  void OnRobotEvent(int position, int code, std::string_view statusText);
  // The result report of a finished phone (the window's handling of a
  // worker's code 54): `resultWord` the worker's run result (1 pass, -1 fail,
  // -2 start failure), `firstField` the first field of the message's text.
  void ReportResult(int position, int resultWord, std::string_view firstField);
  // Robot mode is back after manual feeding: the port's queues are emptied.
  void RobotModeReturned();

 private:
  // One write to the robot and the pause after it.
  struct Out {
    std::string bytes;
    uint32_t pauseMs = 0;
    bool drainGpib = false;  // a GPIB read of at most 50 bytes before the write
    bool serialOnly = false;  // only on a serial port
  };

  void Run();
  bool WaitStationReady();
  void RunPlainText();
  void RunOneByte();
  void HandleMessage(std::string_view message);
  void Send(int position, int code, const std::string& text);
  // Writes what the window handed over, in order (the link's thread).
  void Flush();
  void Queue(std::vector<Out> outs);
  // One code five times (100 ms apart on a serial port, none on GPIB).
  std::vector<Out> FiveTimes(uint8_t code) const;
  bool Write(std::string_view bytes);
  // The bytes the robot sent since the last poll (at most 50).
  std::string ReadAnswer();
  // Waits `ms` on the platform clock; false when the link is stopping.
  bool Pause(uint32_t ms);
  bool Stopping() const { return stop_.load(); }
  bool Usable(int position) const;

  StationState& station_;
  RobotWindow& window_;
  RobotSettings settings_;
  RobotDialect dialect_ = RobotDialect::kPlainText;
  bool portOpen_ = false;
  SerialHandle serial_ = kNoSerialPort;
  int gpibBoard_ = -1;
  int gpibDescriptor_ = kNoGpibDevice;

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Out> out_;
  bool purge_ = false;
  std::atomic<bool> stop_{false};
  std::unique_ptr<plat::Thread> thread_;
};

// The fields of ROBT_COM "GPIB<board><address>": false for another port.
bool ParseGpibRobotPort(std::string_view port, int& board, int& address);

}  // namespace station
