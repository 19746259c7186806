// A simulated jig box on a pty: the far end of the jig-box control's serial
// port, speaking the box's eight-byte frames.
//
//   testkit::SimJigBox box;                       // a pty pair; the box serves its master side
//   box.LinkAsCom(6);                             // <root>/dosdevices/com6 -> the port
//   ... TolvunControlString(6, ":S1SOL2\xDE", reply) ...
//   EXPECT_EQ(box.Solenoid(), 2);
//   box.Answer(":S1VER?", testkit::SimJigBox::Frame(":R1X000"));  // a version reply without ":V"
//   box.Answer(":S1SOL?", "");                                     // never answers
//   box.Answer(":S1MUT?", testkit::SimJigBox::Frame(":R1MUFP").substr(0, 5));  // a short reply
//   box.Answer(":S1SOL?", testkit::SimJigBox::Frame(":R1SOL2"), 200);          // 200 ms late
//   EXPECT_EQ(box.Received(), (std::vector<std::string>{testkit::SimJigBox::Frame(":S1SOL2")}));
//
// Frames
//   The box collects the bytes it receives into frames: it skips bytes until a
//   ':' and takes the eight bytes from there. A frame from the station is
//   ":S1", four command characters and the check byte (the sum of the seven
//   bytes before it, modulo 256). A frame with a wrong check byte, or one that
//   is not ":S1...", is logged in Rejected() and gets no answer; every good
//   frame is logged in Received() and acted on.
//
// What the box does
//   Set frames change its state: "SOL1" to "SOL5" the solenoid position,
//   "MU2S", "MU2U", "MU2F" the mute mode, "<name>ON" / "<name>OF" a switch
//   (PA, R1, R3, R7, R8, BT), "JGON" the jig, "CFVL" is heard; any other set
//   frame is only logged. Queries (fourth character '?') are answered with a
//   frame from the box's state: "VER?" with the version text (":V01.00"),
//   "SOL?" with ":R1SOL" and the solenoid position (0 before any), "MUT?"
//   with ":R1MU" and "SE", "US" or "FP" for the mute modes S, U and F ("SE"
//   before any). Any other query gets no answer.
//
// Answer(query, bytes, delayMs) puts exactly `bytes` (empty: nothing) in
// place of the box's own answer to that query (its seven characters),
// `delayMs` after the query came; ClearAnswers goes back to the box's own.
// The box answers one frame at a time. Times are real time, like the port's
// time-outs; keep them small in tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/pty.h"

namespace testkit {

class SimJigBox {
 public:
  SimJigBox();  // throws std::runtime_error when no pty pair can be opened
  ~SimJigBox();
  SimJigBox(const SimJigBox&) = delete;
  SimJigBox& operator=(const SimJigBox&) = delete;

  // The eight-byte frame of seven characters: the seven and their check byte.
  static std::string Frame(std::string_view seven);
  static char CheckByte(std::string_view seven);

  std::filesystem::path PortPath() const;
  void LinkAsCom(int comNumber);
  PtyPair& Pty() { return pty_; }

  void SetVersion(std::string seven);
  void Answer(std::string_view query, std::string bytes, uint32_t delayMs = 0);
  void ClearAnswers();

  // The good frames received, in order, eight bytes each.
  std::vector<std::string> Received() const;
  // The command characters (bytes 3 to 6) of the good frames, in order.
  std::vector<std::string> Commands() const;
  // Byte runs that made no good frame.
  std::vector<std::string> Rejected() const;
  // Waits (real time) until `count` good frames came; false when the time passes.
  bool WaitReceived(size_t count, uint32_t timeoutMs = 2000) const;
  // Waits (real time) until every answer due so far has been sent.
  bool WaitAnswered(uint32_t timeoutMs = 2000) const;
  void ClearLog();

  int Solenoid() const;
  char Mute() const;  // 'S', 'U' or 'F'
  bool Switch(std::string_view name) const;  // "PA", "R1", ... ; false before any
  bool JigOn() const;

 private:
  struct Reply {
    std::string bytes;
    uint32_t delayMs = 0;
  };

  void Serve();
  void Handle(const std::string& frame);
  void Pause(uint32_t ms);

  PtyPair pty_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string version_ = ":V01.00";
  std::map<std::string, Reply, std::less<>> answers_;
  std::vector<std::string> received_;
  std::vector<std::string> rejected_;
  std::string pending_;
  bool answering_ = false;
  int solenoid_ = 0;
  char mute_ = 'S';
  bool jigOn_ = false;
  std::map<std::string, bool, std::less<>> switches_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace testkit
