// The window and workers as the line hand-over sees them, for the hand-over
// tests: every call recorded; the phone port and the under-test answer of
// each position are the test's to set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "stationcore/jigbox.h"

namespace station::testing {

class RecordingHandoverStation : public HandoverStation {
 public:
  // Position 3 is on COM4 unless the test says otherwise.
  std::function<int(int)> phonePort = [](int position) { return position + 1; };
  std::function<bool(int)> underTest = [](int) { return false; };

  int PhonePort(int position) override { return phonePort(position); }
  bool UnderTest(int position) override { return underTest(position); }
  void DisablePosition(int position) override { Record("disable " + std::to_string(position)); }
  void SetFirstHandoverFlag(int value) override { Record("first " + std::to_string(value)); }
  void SetSecondHandoverFlag(int value) override { Record("second " + std::to_string(value)); }
  void LendTester(int target, int partner) override {
    Record("lend " + std::to_string(target) + " " + std::to_string(partner));
  }
  void SetSecondCell() override { Record("second cell"); }
  void ReleaseWorker(int position) override { Record("release " + std::to_string(position)); }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Waits (real time, bounded) for a release.
  bool WaitReleased() { return WaitFor("release", 1); }
  // Waits (real time, bounded) until `count` messages were handled: each one
  // sets the first hand-over flag.
  bool WaitHandled(size_t count) { return WaitFor("first", count); }

 private:
  bool WaitFor(const std::string& prefix, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      size_t found = 0;
      for (const std::string& call : calls_) found += call.rfind(prefix, 0) == 0;
      return found >= count;
    });
  }
  void Record(std::string call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

}  // namespace station::testing
