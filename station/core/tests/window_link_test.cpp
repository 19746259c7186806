// The link from the workers to the window: calls reach the window on its own
// thread, in order, and a phone message returns once the window handled it.
#include "stationcore/window_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace station {
namespace {

// Keeps one line per call, with the thread it came on.
class OrderWindow : public StationWindow {
 public:
  void OnPhoneMessage(const PhoneMessage& m) override {
    Note("message " + std::to_string(m.Position()) + " " + std::to_string(m.Code()) + " " + m.text);
  }
  void ShowStatus(int position, int line, std::string_view text, Rgb) override {
    Note("status " + std::to_string(position) + " " + std::to_string(line) + " " + std::string(text));
  }
  void ShowStepName(int position, std::string_view name) override {
    Note("step " + std::to_string(position) + " " + std::string(name));
  }
  void SetProgress(int position, int value) override {
    Note("progress " + std::to_string(position) + " " + std::to_string(value));
  }
  void SetProgressColour(int position, Rgb colour) override {
    Note("colour " + std::to_string(position) + " " + std::to_string(colour.r));
  }
  void SetStartCaption(int position, std::string_view caption) override {
    Note("caption " + std::to_string(position) + " " + std::string(caption));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  void Note(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

PhoneMessage Message(int position, int code, std::string text) {
  return {static_cast<uint32_t>(position * 1000 + code), std::move(text)};
}

TEST(WindowLinkTest, PhoneMessageComesAfterWhatItsPositionQueuedBefore) {
  OrderWindow window;
  WindowLink link(window);
  link.ShowStepName(3, "2G_CAL_XO");
  link.ShowStatus(3, 1, "Testing..", kGreen);
  link.SetProgress(3, 7);
  link.SetProgressColour(3, kStoppedPurple);
  link.SetStartCaption(3, "STOP");
  link.OnPhoneMessage(Message(3, 54, "PASS"));
  // Sent, not posted: the window has handled it when the call returns.
  EXPECT_EQ(window.Lines(), (std::vector<std::string>{"step 3 2G_CAL_XO", "status 3 1 Testing..", "progress 3 7",
                                                      "colour 3 127", "caption 3 STOP", "message 3 54 PASS"}));
  link.ShowStatus(12, 0, "out of range", kBlack);
  link.Flush();
  EXPECT_EQ(window.Lines().back(), "status 12 0 out of range");
  for (std::thread::id id : window.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(WindowLinkTest, HostPumpedLinkRunsTheWindowOnThePumpingThread) {
  OrderWindow window;
  WindowLink link(window, false);
  std::thread worker([&] {
    link.ShowStatus(0, 0, "Wait Phone Start", kBlack);
    // The text ends at its zero.
    link.OnPhoneMessage(Message(0, 12, std::string("Output File Not Opened\0tail", 27)));
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (window.Lines().size() < 2 && std::chrono::steady_clock::now() < end) {
    link.Window().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_EQ(window.Lines(),
            (std::vector<std::string>{"status 0 0 Wait Phone Start", "message 0 12 Output File Not Opened"}));
  for (std::thread::id id : window.Threads()) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace station
