// A simulated separating box on a pty: the RF switch that gives one tester to
// the two positions of a pair, driven over its own serial port.
//
//   testkit::SimSeparatingBox box([&](int path) { link.Connect(path == 1 ? first : second); });
//   box.LinkAsCom(12);                         // <root>/dosdevices/com12 -> the port
//   ... the station writes ":VER?\n", reads "V1.00\r\n", writes ":PATH12\n" ...
//   EXPECT_EQ(box.Path(), 2);
//
// Lines from the station end with a line feed (a carriage return before it is
// dropped). ":VER?" is answered with the version line; ":PATH11" and ":PATH12"
// switch the tester to the pair's first or second position and call the
// switch's callback (on the box's thread); any other line is only logged.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/pty.h"

namespace testkit {

class SimSeparatingBox {
 public:
  explicit SimSeparatingBox(std::function<void(int path)> onPath = {});  // throws when no pty pair opens
  ~SimSeparatingBox();
  SimSeparatingBox(const SimSeparatingBox&) = delete;
  SimSeparatingBox& operator=(const SimSeparatingBox&) = delete;

  void LinkAsCom(int comNumber);
  std::filesystem::path PortPath() const;

  // 0 before the first switch, else 1 or 2.
  int Path() const;
  // How many times the station switched the path.
  int Switches() const;
  // The lines the station wrote, without their line ends.
  std::vector<std::string> Received() const;

 private:
  void Serve();
  void Handle(const std::string& line);

  std::function<void(int)> onPath_;
  PtyPair pty_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  int path_ = 0;
  int switches_ = 0;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace testkit
