// A simulated robot: the far end of the station's robot link.
//
//   testkit::SimRobot robot = testkit::SimRobot::OnCom(5);   // a pty linked as COM5
//   robot.Send("ST03\r\n");                                  // the robot asks for position 3
//   EXPECT_TRUE(robot.WaitFor("OK03\n"));                    // what the station answered
//
//   testkit::SimRobot gpib = testkit::SimRobot::OnGpib(0, 7); // a GPIB stand-in address
//   gpib.Send("\xBC\r");                                      // its answer to the next poll
//
// On a pty the robot's bytes reach the station's port at once; on GPIB they
// are the robot's answer to the station's next read (a robot that is asked
// nothing says nothing; with nothing queued a read times out). FeedPhone
// plays a whole phone of the plain-text dialect. Received() is
// everything the station wrote, in order: the pty's bytes, or the GPIB writes
// one after another. Waits are real time and bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

class GpibSim;
class PtyPair;

class SimRobot {
 public:
  static SimRobot OnCom(int comNumber);
  static SimRobot OnGpib(int board, int primary);
  SimRobot(SimRobot&&) noexcept;
  SimRobot& operator=(SimRobot&&) noexcept;
  ~SimRobot();

  // Robot to station.
  void Send(std::string_view bytes);
  // Everything the station wrote so far.
  std::string Received();
  // Waits until what the station wrote holds `bytes` (from `from` on); false
  // after `timeoutMs`.
  bool WaitFor(std::string_view bytes, uint32_t timeoutMs = 10000, size_t from = 0);
  // Forgets what the station wrote so far.
  void Clear();

  // The plain-text robot feeding one phone: "ST%02d" with a CR LF, the
  // station's "OK%02d", then its report; the robot takes the phone away
  // ("OK%02d") and gives the verdict: true for "PS%02d", false for "FL%02d",
  // nullopt when the station did not answer within `timeoutMs` at a stage.
  std::optional<bool> FeedPhone(int phone, uint32_t timeoutMs = 10000);

 private:
  SimRobot();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testkit
