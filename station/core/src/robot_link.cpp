// The robot link: its thread, the three dialects, the robot events and the
// result report.
#include "stationcore/robot_link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "benchplat/clock.h"
#include "stationcore/test_plan.h"

namespace station {

namespace {

constexpr uint32_t kReadyLookMs = 200;
constexpr uint32_t kManualIdleMs = 200;
constexpr uint32_t kFailedReadMs = 100;
// A plain-text read gives up after this long without a byte, so that the
// thread sees what the window handed over and a stop request.
constexpr uint32_t kReadSliceMs = 20;
// Used twice: as the gap between repeated codes on a serial port, and as the time a robot gets to
// answer a poll.
constexpr uint32_t kCodePauseMs = 100;
constexpr size_t kPortChars = 9;

// The braces build a string of two characters, the code byte and a carriage return.
std::string Code(uint8_t code) { return std::string{static_cast<char>(code), '\r'}; }

// The format must take exactly one int. Text beyond 63 characters is cut off.
std::string Printf(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

}  // namespace

// Expects GPIB, one digit for the board and two for the address: "GPIB015" gives board 0 and
// address 15, while "GPIB0::15" is refused at the colon. Anything after the seventh character is
// ignored, and the outputs are untouched on failure.
bool ParseGpibRobotPort(std::string_view port, int& board, int& address) {
  port = port.substr(0, kPortChars);
  if (port.size() < 7 || port.substr(0, 4) != "GPIB") return false;
  if (!std::isdigit(static_cast<unsigned char>(port[4])) || !std::isdigit(static_cast<unsigned char>(port[5])) ||
      !std::isdigit(static_cast<unsigned char>(port[6])))
    return false;
  board = port[4] - '0';
  address = (port[5] - '0') * 10 + (port[6] - '0');
  return true;
}

RobotLink::RobotLink(StationState& station, RobotWindow& window) : station_(station), window_(window) {}

RobotLink::~RobotLink() { Stop(); }

// The settings, dialect and port handles are all set before the thread is created, so it can read
// them without the lock. The thread starts even when the port failed, because it is the thread
// that reports the error once the station is ready.
bool RobotLink::Start(const RobotSettings& settings) {
  Stop();
  settings_ = settings;
  // Stop has just set this flag; left set, the new thread would end at once.
  stop_.store(false);
  const std::string port = settings.port.substr(0, kPortChars);
  int board = 0, address = 0;
  if (ParseGpibRobotPort(port, board, address)) {
    dialect_ = RobotDialect::kOneByteGpib;
    gpibBoard_ = board;
    gpibDescriptor_ = OpenGpibDevice(board, address, 0, kGpibTimeout1s);
    // A device that opens but cannot be cleared counts as not open. Its descriptor is kept, so
    // Stop still closes it.
    portOpen_ = gpibDescriptor_ != kNoGpibDevice && ClearGpibDevice(board, gpibDescriptor_);
  } else {
    dialect_ = settings.oneRobotMode ? RobotDialect::kOneByte : RobotDialect::kPlainText;
    serial_ = OpenSerialPort(port);
    portOpen_ = serial_ != kNoSerialPort;
  }
  thread_ = std::make_unique<plat::Thread>([this] { Run(); }, false, "robot link");
  return portOpen_;
}

// Wakes a thread sleeping in Pause but does not wait for it to end; Stop does that.
void RobotLink::RequestStop() {
  stop_.store(true);
  cv_.notify_all();
}

void RobotLink::Stop() {
  RequestStop();
  // The join must come before the handles are closed, since the thread reads and writes through
  // them until it ends.
  thread_.reset();  // joins
  if (serial_ != kNoSerialPort) CloseSerialPort(serial_);
  serial_ = kNoSerialPort;
  if (gpibDescriptor_ != kNoGpibDevice) CloseGpibDevice(gpibDescriptor_);
  gpibDescriptor_ = kNoGpibDevice;
  portOpen_ = false;
  std::lock_guard<std::mutex> lock(m_);
  out_.clear();
}

// Sleeps unless a stop is requested, and returns false if one was, even when the time ran out. New
// output also signals cv_, but does not satisfy the condition, so queued bytes wait for the pause
// to end.
bool RobotLink::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_);
  plat::WaitFor(cv_, lock, ms, [this] { return stop_.load(); });
  return !stop_.load();
}

bool RobotLink::WaitStationReady() {
  while (station_.Ready() != kStationReady)
    if (!Pause(kReadyLookMs)) return false;
  return true;
}

bool RobotLink::Usable(int position) const {
  CTestPlan* worker = WorkerAt(position);
  return worker && worker->InitState() == 1;
}

// Runs on the link thread. An answer queued before RobotEvent returns is written here; a later one
// waits for the next Flush in the loop.
void RobotLink::Send(int position, int code, const std::string& text) {
  window_.RobotEvent(position, code, text);
  Flush();  // the answer the window handed over goes out at once
}

// Stays silent until the station is ready. A failed port is reported once and ends the thread, so
// output queued afterwards is not sent.
void RobotLink::Run() {
  if (!WaitStationReady()) return;
  if (!portOpen_) {
    Send(robot::kLinkPosition, robot::kLinkError, "Robot : PORT INIT ERR");
    return;
  }
  Send(robot::kLinkPosition, robot::kInitComplete, "Robot : INIT COMPLETE");
  if (dialect_ == RobotDialect::kPlainText) {
    RunPlainText();
  } else {
    Queue(FiveTimes(robot::kPoll));
    Flush();
    RunOneByte();
  }
}

// --- plain text --------------------------------------------------------------

void RobotLink::RunPlainText() {
  // Kept across read slices, so a message arriving in pieces is still put together.
  std::string message;
  bool overlong = false;  // bytes are dropped up to the next line end
  while (!Stopping()) {
    Flush();
    if (station_.FeedMode() != kFeedRobot) {
      // Half a message from before the switch must not be joined to bytes that arrive after it.
      message.clear();
      overlong = false;
      Pause(kManualIdleMs);
      continue;
    }
    uint8_t byte = 0;
    const int got = ReadSerialByte(serial_, byte, kReadSliceMs);
    // Goes straight back without a pause, while other negative results wait first so that a
    // failing port does not keep the loop spinning.
    if (got == -2) continue;
    if (got < 0) {
      Pause(kFailedReadMs);
      continue;
    }
    // Either character ends a message. With both in a row the second finds an empty message, which
    // is skipped.
    if (byte == '\r' || byte == '\n') {
      if (!overlong && !message.empty()) HandleMessage(message);
      message.clear();
      overlong = false;
      continue;
    }
    if (overlong) continue;
    // A message of exactly kReceiveRoom characters is still accepted; the next byte that is not a
    // line end drops it.
    if (message.size() >= robot::kReceiveRoom) {
      // Longer than the receive buffer: the whole message is dropped.
      message.clear();
      overlong = true;
      continue;
    }
    message.push_back(static_cast<char>(byte));
  }
}

// Takes two letters and a two-digit phone number: "ST03" is a start for phone 3, position 2. The
// number is checked first, so a bad one is an error whatever the letters, while unknown letters
// with a valid number are ignored. Characters after the fourth are not looked at.
void RobotLink::HandleMessage(std::string_view message) {
  const bool digits = message.size() >= 4 && std::isdigit(static_cast<unsigned char>(message[2])) &&
                      std::isdigit(static_cast<unsigned char>(message[3]));
  const int number = digits ? (message[2] - '0') * 10 + (message[3] - '0') : 0;
  if (number < 1 || number > 8) {
    Send(robot::kLinkPosition, robot::kLinkError, "Robot : PHONE ID RCV ERR");
    return;
  }
  const int position = number - 1;
  const std::string_view prefix = message.substr(0, 2);
  if (prefix == "ST") {
    CTestPlan* worker = WorkerAt(position);
    if (worker && worker->Testing()) return;  // a start for a position under test is ignored
    Send(position, robot::kStart, Printf("Robot : PHONE %02d START RCV", number));
  } else if (prefix == "TO") {
    Send(position, robot::kTimeout, Printf("Robot : PHONE %d TIMEOUT", number));
  } else if (prefix == "OK") {
    Send(position, robot::kTestComplete, Printf("ROBOT TEST COMPLETE : PHONE %d", number));
  }
}

// --- one-byte codes ----------------------------------------------------------

std::string RobotLink::ReadAnswer() {
  // GPIB answers with a single read. On a serial port bytes are collected until a slice passes
  // without one or the room is used up. Both give an empty string when nothing came.
  if (dialect_ == RobotDialect::kOneByteGpib) {
    std::optional<std::string> answer = GpibRead(gpibBoard_, gpibDescriptor_, robot::kReceiveRoom);
    return answer.value_or(std::string());
  }
  std::string answer;
  uint8_t byte = 0;
  while (answer.size() < robot::kReceiveRoom && ReadSerialByte(serial_, byte, kReadSliceMs) == 1)
    answer.push_back(static_cast<char>(byte));
  return answer;
}

void RobotLink::RunOneByte() {
  while (!Stopping()) {
    Flush();
    if (station_.FeedMode() != kFeedRobot) {
      Pause(kManualIdleMs);
      continue;
    }
    // These dialects serve position 0 alone, since the codes carry no phone number.
    CTestPlan* worker = WorkerAt(0);
    if (worker && worker->Testing()) {
      // While the phone is tested the robot's bytes are not for us.
      Pause(500);
      // Without this, a start code received during the test could be taken for a new start
      // afterwards.
      if (dialect_ == RobotDialect::kOneByte) PurgeSerialPort(serial_);
      continue;
    }
    if (!Write(Code(robot::kPoll))) {
      Pause(200);
      continue;
    }
    if (!Pause(kCodePauseMs)) break;
    const std::string answer = ReadAnswer();
    // The start code may stand anywhere in the answer. Testing is asked again because a test can
    // have begun during the pause and the read.
    if (answer.find(static_cast<char>(robot::kStartCode)) != std::string::npos && !(worker && worker->Testing()))
      Send(0, robot::kStart, Printf("RCV : PHONE %02d START ", 1));
  }
}

// --- writing -----------------------------------------------------------------

bool RobotLink::Write(std::string_view bytes) {
  if (dialect_ == RobotDialect::kOneByteGpib) return GpibWrite(gpibBoard_, gpibDescriptor_, bytes);
  return WriteSerial(bytes, 0, serial_) == 1;
}

// On a serial port the five copies have four gaps of 100 ms, 400 ms in all; on GPIB they follow
// without a pause.
std::vector<RobotLink::Out> RobotLink::FiveTimes(uint8_t code) const {
  const uint32_t pause = dialect_ == RobotDialect::kOneByteGpib ? 0 : kCodePauseMs;
  std::vector<Out> outs(5, Out{Code(code), pause});
  outs.back().pauseMs = 0;  // apart, not after
  return outs;
}

// Does no writing itself, so the window's side does not wait for the port. The batch goes in under
// one lock, which keeps another batch from landing in its middle.
void RobotLink::Queue(std::vector<Out> outs) {
  {
    std::lock_guard<std::mutex> lock(m_);
    for (Out& out : outs) out_.push_back(std::move(out));
  }
  cv_.notify_all();
}

// Takes one entry at a time under the lock and does the port work outside it, so others can queue
// during long pauses. A purge request is served before waiting output. A stop during a pause
// leaves the rest to be cleared by Stop.
void RobotLink::Flush() {
  for (;;) {
    Out out;
    bool purge = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      purge = std::exchange(purge_, false);
      if (!purge && out_.empty()) return;
      if (!purge) {
        out = std::move(out_.front());
        out_.pop_front();
      }
    }
    if (purge) {
      if (serial_ != kNoSerialPort) PurgeSerialPort(serial_);
      continue;
    }
    // Reads and discards a pending answer, so it is not mistaken later for a reply to a poll.
    if (out.drainGpib && dialect_ == RobotDialect::kOneByteGpib)
      GpibRead(gpibBoard_, gpibDescriptor_, robot::kReceiveRoom);
    // An entry without bytes is a plain pause.
    if (!out.bytes.empty()) {
      if (out.serialOnly) {
        if (serial_ != kNoSerialPort) WriteSerial(out.bytes, 0, serial_);
      } else {
        Write(out.bytes);
      }
    }
    if (out.pauseMs && !Pause(out.pauseMs)) return;
  }
}

// Leaves a request for the link thread, which does the purge in its next Flush. Bytes that arrived
// while nobody read them are thereby thrown away.
void RobotLink::RobotModeReturned() {
  {
    std::lock_guard<std::mutex> lock(m_);
    purge_ = true;
  }
  cv_.notify_all();
}

// --- the window's side -------------------------------------------------------

void RobotLink::OnRobotEvent(int position, int code, std::string_view statusText) {
  // Checked before the lookup because the position may be one that belongs to no worker, as with
  // events of the link itself.
  CTestPlan* worker = position >= 0 && position < kPositions ? WorkerAt(position) : nullptr;
  switch (code) {
    case robot::kStart:
      // A position without a usable worker is neither started nor answered.
      if (!worker || !Usable(position)) return;
      worker->SetStartAcknowledged(true);
      worker->SetRobotTimeout(false);
      if (dialect_ == RobotDialect::kPlainText) {
        // Phones count from 1 for the robot: position 2 is answered with OK03.
        Queue({Out{Printf("OK%02d\n", position + 1)}});
        window_.ShowRobotStatus(statusText);
      }
      // Set last, so the flags are already in place when the worker wakes.
      worker->RobotStart().Set();
      return;
    case robot::kInitComplete:
    case robot::kLinkError: window_.ShowRobotStatus(statusText); return;
    case robot::kTestComplete:
      if (!worker) return;
      worker->SetStartAcknowledged(true);
      window_.ShowPlaceRow(position, 1, statusText, robot::kBlue);
      return;
    case robot::kTimeout:
      if (!worker) return;
      worker->SetStartAcknowledged(true);
      // Remembered until ReportResult reads and clears it, or a new start does.
      worker->SetRobotTimeout(true);
      window_.ShowRobotStatus(statusText);
      return;
    default: return;
  }
}

void RobotLink::ReportResult(int position, int resultWord, std::string_view firstField) {
  if (position < 0 || position >= kPositions) return;
  CTestPlan* worker = WorkerAt(position);
  const bool robotTimedOut = worker && worker->RobotTimeout();
  if (worker) worker->SetRobotTimeout(false);
  const bool gpib = dialect_ == RobotDialect::kOneByteGpib;
  const bool oneByte = dialect_ != RobotDialect::kPlainText;
  const int number = position + 1;

  // Replaces the usual report altogether: no finished code or verdict follows, and a time-out of
  // the robot is not shown.
  if (settings_.monFailSignal && firstField == "FAIL") {
    // On the robot's serial port whatever the dialect; a GPIB robot has none.
    std::vector<Out> outs(5, Out{Code(robot::kMonitoringFail), kCodePauseMs, false, true});
    Queue(std::move(outs));
    window_.SetStatusColour(position, robot::kFailColour);
    window_.SetStartText("START");
    return;
  }
  std::vector<Out> outs;
  if (oneByte) {
    outs = FiveTimes(robot::kFinished);
    if (gpib) outs.front().drainGpib = true;
    // FiveTimes leaves no pause after its last copy, so this makes 500 ms. After a time-out the
    // finished codes are the whole report; in plain text nothing is sent then.
    outs.back().pauseMs += 500;
  }
  // A power-on failure (-2 from the engine) is a fail for the robot; only the
  // robot's own "TO" is reported as its time-out.
  if (robotTimedOut) {
    window_.ShowPlaceRow(position, 1, "ROBOT TIME-OUT ", robot::kFailColour);
    window_.SetStatusColour(position, robot::kFailColour);
  } else {
    const bool pass = resultWord == kRunPass;
    // Comes on top of the 500 ms, so 700 ms lie between the finished codes and the verdict. On a
    // serial port the pauses of the full report add up to 900 + 200 + 600 + 400 = 2100 ms, which
    // the link thread spends in Flush.
    outs.push_back(Out{"", 200});
    if (oneByte) {
      std::vector<Out> verdict = FiveTimes(pass ? robot::kPass : robot::kFail);
      verdict.back().pauseMs += 200;
      std::vector<Out> poll = FiveTimes(robot::kPoll);
      outs.insert(outs.end(), verdict.begin(), verdict.end());
      outs.insert(outs.end(), poll.begin(), poll.end());
    } else {
      // Position 2 gives PS03 for a pass and FL03 for a fail.
      outs.push_back(Out{Printf(pass ? "PS%02d\n" : "FL%02d\n", number)});
    }
    if (pass) {
      window_.SetStatusColour(position, position == window_.ShownPosition() ? robot::kPassShown : robot::kPassOther);
      window_.ShowPlaceRow(position, 0, "PASS", robot::kBlue);
      window_.ShowPlaceRow(position, 1, "ADJUST COMPLETE", robot::kBlue);
    } else {
      window_.SetStatusColour(position, robot::kFailColour);
    }
  }
  Queue(std::move(outs));
  window_.SetStartText("START");
}

}  // namespace station
