// A GPIB stand-in instrument whose answer waits until the test lets it go:
// for tests of what goes on while an instrument call is running.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "testkit/gpib_sim.h"

namespace bustest {

class HeldAnswer : public testkit::GpibSim::Model {
 public:
  explicit HeldAnswer(std::string answer) : answer_(std::move(answer)) {}
  void Write(std::string_view) override {
    std::lock_guard<std::mutex> guard(lock_);
    asked_ = true;
    changed_.notify_all();
  }
  std::string Read() override {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return released_; });
    return answer_;
  }
  uint8_t SerialPoll() override { return 0; }
  void DeviceClear() override {}
  // Until a program message has come.
  void WaitAsked() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return asked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::string answer_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool asked_ = false, released_ = false;
};

}  // namespace bustest
