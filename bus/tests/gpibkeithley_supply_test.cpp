// The supply driver on a Keithley board: a simulated SCPI supply on the board
// library stand-in is set up through CGpibKeithley and reports its status
// events through the device's service-request thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gpib_boards.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_supply.h"
#include "testkit/virtual_clock.h"
#include "voltsource.h"

namespace {

struct Reports {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> texts;
  bool WaitFor(const std::string& part) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
      return false;
    });
  }
};
Reports& Told() {
  static Reports reports;
  return reports;
}
void OnError(const char* text, const char* /*caption*/) {
  std::lock_guard<std::mutex> lock(Told().m);
  Told().texts.push_back(text ? text : "");
  Told().cv.notify_all();
}

TEST(SupplyOnKeithley, SetsUpAndReportsItsStatusEvents) {
  bustest::TempRoot root;
  testkit::EventCapture events;
  testkit::SimSupply supply(testkit::SimSupply::Hp66311B());
  testkit::SimSupplyGpibModel model(supply);
  testkit::GpibSim address(0, 5, testkit::GpibSim::kNoSecondary, &model);
  model.Attach(address);
  ASSERT_TRUE(bustest::InstallBoard("CGpibKeithley", std::nullopt, {{"PS1", 5}}));

  CIfcPowerSupply* handle = nullptr;
  dllConstructor(&handle, &OnError);
  char type[32] = {};
  ASSERT_EQ(dllInitialize(handle, "PS1", type, sizeof type), 0);
  EXPECT_STREQ(type, "HP66311B");
  std::vector<std::string> writes = supply.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "*IDN?");

  supply.SetLoad(1, 10.0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.1, 0, imOn), 0);
  dllSetOutput(handle, imOn);
  EXPECT_TRUE(Told().WaitFor("Over current protection tripped."));
  EXPECT_TRUE(supply.Output(1).overCurrentTripped);
  dllDestructor(handle);
}

}  // namespace
