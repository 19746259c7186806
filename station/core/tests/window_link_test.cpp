// The link from the workers to the window: calls reach the window on its own
// thread, in order, and a phone message returns once the window handled it.
#include "stationcore/window_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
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
  // The colour is left out of the line, so the tests compare status text only.
  void ShowStatus(int position, int line, std::string_view text, Rgb) override {
    Note("status " + std::to_string(position) + " " + std::to_string(line) + " " + std::string(text));
  }
  void ShowStepName(int position, std::string_view name) override {
    Note("step " + std::to_string(position) + " " + std::string(name));
  }
  void SetProgress(int position, int value) override {
    Note("progress " + std::to_string(position) + " " + std::to_string(value));
  }
  // Only the red part is kept, which is enough to recognise the colour a test sent.
  void SetProgressColour(int position, Rgb colour) override {
    Note("colour " + std::to_string(position) + " " + std::to_string(colour.r));
  }
  void SetStartCaption(int position, std::string_view caption) override {
    Note("caption " + std::to_string(position) + " " + std::string(caption));
  }
  // Returns a copy made under the lock, so a test can walk it while the window's thread may still
  // be adding lines.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  // Runs on whichever thread made the call, so the id stored is the thread the link delivered on.
  // Both vectors grow under one lock, which keeps entry i of each belonging to the same call.
  void Note(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

// Packs position and code into one number: position 3 and code 54 give 3054, which the window
// reports as "message 3 54". The code must stay below 1000, or it would carry into the position.
PhoneMessage Message(int position, int code, std::string text) {
  return {static_cast<uint32_t>(position * 1000 + code), std::move(text)};
}

TEST(WindowLinkTest, PhoneMessageComesAfterThePlaceAsItStoodBefore) {
  OrderWindow window;
  WindowLink link(window);
  link.ShowStepName(3, "2G_CAL_XO");
  link.ShowStatus(3, 1, "Testing..", kGreen);
  link.SetProgress(3, 7);
  link.SetProgressColour(3, kStoppedPurple);
  link.SetStartCaption(3, "STOP");
  link.OnPhoneMessage(Message(3, 54, "PASS"));
  // Sent, not posted: the window has handled it when the call returns, and
  // the place came first.
  const auto lines = window.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "message 3 54 PASS");
  const std::vector<std::string> place{"step 3 2G_CAL_XO", "status 3 1 Testing..", "progress 3 7", "colour 3 127",
                                       "caption 3 STOP"};
  // The place's parts are looked up without regard to their order among themselves. With the
  // message already known to be the last line, finding them at all proves they came before it.
  for (const std::string& line : place) EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  for (std::thread::id id : window.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(WindowLinkTest, WindowGetsThePlacesLatestStateAndNeverAnOlderOne) {
  OrderWindow window;
  WindowLink link(window);
  // The window need not see all 1000 values. The checks below ask only that the last one arrives
  // and that the values never step back.
  for (int i = 0; i < 1000; ++i) link.SetProgress(5, i);
  link.ShowStatus(5, 0, "first", kBlack);
  link.ShowStatus(5, 0, "second", kBlack);
  // Place updates do not wait for the window, so without this the lines could be read before the
  // final values are in.
  link.Flush();
  std::vector<int> shown;
  std::vector<std::string> status;
  for (const std::string& line : window.Lines()) {
    // rfind with position 0 tests for a prefix. Both prefixes are 11 characters long, so "progress
    // 5 999" leaves "999".
    if (line.rfind("progress 5 ", 0) == 0) shown.push_back(std::stoi(line.substr(11)));
    if (line.rfind("status 5 0 ", 0) == 0) status.push_back(line.substr(11));
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 999);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "second");
  // A place update of a position without a place is dropped; its messages
  // still reach the window.
  link.ShowStatus(12, 0, "no place", kBlack);
  link.OnPhoneMessage(Message(12, 12, "row"));
  link.Flush();
  EXPECT_EQ(window.Lines().back(), "message 12 12 row");
}

TEST(WindowLinkTest, EightSendersAtOnceEachGetTheirAnswer) {
  OrderWindow window;
  WindowLink link(window);
  std::vector<std::thread> senders;
  for (int p = 0; p < 8; ++p) {
    // p is captured by value because the loop changes it while the threads run; link is captured
    // by reference and outlives them through the joins below.
    senders.emplace_back([&link, p] {
      for (int i = 0; i < 200; ++i) {
        link.SetProgress(p, i);
        // The running number travels as the message text, so the check can read it back from the
        // recorded line.
        link.OnPhoneMessage(Message(p, 14, std::to_string(i)));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  // Each position's messages came in the order sent, each after the
  // progress that its sender had set before it.
  std::array<int, 8> next{};
  std::array<int, 8> progress{};
  // -1 stands for no progress seen yet. Starting from 0 would let message 0 pass even if its
  // progress had not arrived.
  progress.fill(-1);
  for (const std::string& line : window.Lines()) {
    int p = 0, value = 0, code = 0;
    if (std::sscanf(line.c_str(), "progress %d %d", &p, &value) == 2) {
      // Lines of all positions are mixed in one list, so the latest progress is remembered per
      // position.
      progress[static_cast<size_t>(p)] = value;
    } else if (std::sscanf(line.c_str(), "message %d %d %d", &p, &code, &value) == 3) {
      // A lost, repeated or swapped message breaks the count here: after value 4, the next one for
      // that position must be 5.
      EXPECT_EQ(value, next[static_cast<size_t>(p)]++);
      EXPECT_GE(progress[static_cast<size_t>(p)], value);
    }
  }
  // Messages missing at the end leave no line to compare in the loop, so only the final count
  // reveals them.
  for (int count : next) EXPECT_EQ(count, 200);
}

TEST(WindowLinkTest, HostPumpedLinkRunsTheWindowOnThePumpingThread) {
  OrderWindow window;
  // With false the link leaves the window's work to the host, and calls reach the window inside
  // Pump().
  WindowLink link(window, false);
  // The sender needs a thread of its own: OnPhoneMessage waits until the window has handled the
  // message, and that happens only while this thread pumps.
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
  // The text was sent with 27 characters: 22 before the zero, the zero itself and "tail".
  // Comparing the whole list also fixes the order, status before message.
  EXPECT_EQ(window.Lines(),
            (std::vector<std::string>{"status 0 0 Wait Phone Start", "message 0 12 Output File Not Opened"}));
  for (std::thread::id id : window.Threads()) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace station
