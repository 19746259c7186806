// One position for the baseband tests: the phone on the VBAT supply through
// its contacts, the jig's switch, controller and fixture, the multimeter
// reading what the jig connects to "DMM" (the phone's contacts, its battery
// line), and with separateDcio_ the DCIO supply on the phone's charger input.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_bench.h"
#include "testkit/sim_battery_path.h"

namespace boardtest {

class PeripheryBench : public BoardBench {
 protected:
  static constexpr double kContactOhms = 0.05;

  void SetUp() override {
    BoardBench::SetUp();
    path_ = std::make_unique<testkit::SimBatteryPath>(Supply(), position_, kContactOhms);
    if (separateDcio_) charger_ = std::make_unique<testkit::SimChargerPath>(Dcio(), position_);
    meter_.SetSource(baseband_->MultimeterSource(path_->MultimeterSource(jig_)));
    ASSERT_EQ(SetupSupply("VBAT"), 0) << ErrorText();
    if (separateDcio_) {
      ASSERT_EQ(SetupSupply("DCIO"), 0) << ErrorText();
    }
    FeedPhone(3.8);
    ASSERT_EQ(SetupDut(1, "handsetboard.dll", 5000), 0) << ErrorText();
    ASSERT_EQ(SetupSwitch(), 0) << ErrorText();
    ASSERT_EQ(SetupController(), 0) << ErrorText();
    ASSERT_EQ(SetupMeter(), 0) << ErrorText();
    // The tests start on a phone at rest: currents measured while it still
    // boots would count its boot current.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (position_->Mode() != testkit::SimPhoneMode::Idle && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(position_->Mode(), testkit::SimPhoneMode::Idle);
    jig_.ClearJournal();
    phone_.ClearLog();
  }
  void TearDown() override {
    BoardBench::TearDown();
    charger_.reset();
    path_.reset();
  }
  int SetupFixture() {
    boardverify::SetupJigIndata in{"", "Fixture1", true};
    UtmNoData out{};
    return utmSetupFixture(&in, &out, &params_);
  }
  // The switch requests in order, as "CONNECT a b" / "DISCONNECT a b".
  std::vector<std::string> SwitchRequests() const {
    std::vector<std::string> requests;
    for (const testkit::SimFixture::Entry& entry : jig_.Journal())
      if (entry.request.rfind("CONNECT ", 0) == 0 || entry.request.rfind("DISCONNECT ", 0) == 0)
        requests.push_back(entry.request);
    return requests;
  }
  // The controller's line requests ("SET <line> <value>"), in order.
  std::vector<std::string> LineRequests() const {
    std::vector<std::string> requests;
    for (const testkit::SimFixture::Entry& entry : jig_.Journal())
      if (entry.request.rfind("SET ", 0) == 0) requests.push_back(entry.request);
    return requests;
  }
  // The phone's commands of a mnemonic, without their line ends.
  std::vector<std::string> PhoneCommands(const std::string& mnemonic) const {
    std::vector<std::string> commands;
    for (std::string line : phone_.Received())
      if (line.rfind(mnemonic, 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        commands.push_back(line);
      }
    return commands;
  }
  void ChangeHardware(const std::function<void(testkit::SimPhoneHardware&)>& change) {
    testkit::SimPhoneHardware hw = phone_.Firmware().Hardware();
    change(hw);
    phone_.Firmware().SetHardware(hw);
  }

  std::unique_ptr<testkit::SimBatteryPath> path_;
  std::unique_ptr<testkit::SimChargerPath> charger_;
};

}  // namespace boardtest
