// The headless station's operator input: which lines press which position's
// START/STOP button, and that presses arrive in order and reading ends with
// the input.
#include "station_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(OperatorInputTest, ALinePressesOnePositionsStartStopButton) {
  struct Case {
    const char* line;
    int position;
  } cases[] = {
      {"STOP 1", 0}, {"STOP 8", 7}, {"START 3", 2}, {"STOP 6\r", 5}, {"STOP 6 ", 5},
      {"STOP 0", -1}, {"STOP 9", -1}, {"STOP 12", -1}, {"STOP", -1}, {"STOP x", -1},
      {"stop 1", -1}, {"", -1}, {"EXIT", -1}, {" STOP 1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(station::OperatorInput::Parse(c.line), c.position) << '"' << c.line << '"';
}

TEST(OperatorInputTest, PressesArriveInOrderAndOtherLinesAreRefused) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  {
    station::OperatorInput input(
        pipeFds[0],
        [&](int position) {
          std::lock_guard<std::mutex> lock(m);
          seen.push_back("press " + std::to_string(position));
          cv.notify_all();
        },
        [&](const std::string& line) {
          std::lock_guard<std::mutex> lock(m);
          seen.push_back("refused " + line);
          cv.notify_all();
        });
    // A line may come in pieces.
    const std::string text = "STOP 2\nhello\nSTA";
    ASSERT_EQ(::write(pipeFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::write(pipeFds[1], "RT 5\n", 5), 5);
    ::close(pipeFds[1]);  // the end of the input ends the reading
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() == 3; }));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"press 1", "refused hello", "press 4"}));
  ::close(pipeFds[0]);
}

}  // namespace
