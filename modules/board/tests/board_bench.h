// What boardverify's tests share: one phone position on the simulated bench
// (the VBAT/DCIO supply "PS1", the multimeter "DMM1", the phone on channel 2
// of the Vanto adapter, the jig with controller, fixture and switch) behind
// the real bus server, the module's report recorders and short forms of its
// set-up records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boardverify.h"
#include "client_support.h"
#include "gpib_supply_bench.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_registry.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_audio_source.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_multimeter.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_position.h"

namespace boardtest {

// Builds one complete simulated phone position and sets the module up on it. The fixture's
// constructor registers the bus names, SetUp creates the devices and finishes with utmSetup, and
// short helpers fill the module's input records so that a test adds just the instruments it needs.
// Those helpers share params_, whose callbacks lead to Recorder; reports wait there in static
// lists until a test takes them. TearDown runs the module's clean-ups while the simulated devices
// still exist.
struct Error {
  int type, code;
  std::string title, message;
};

// The callbacks of the SystemParams the tests hand to the module.
class Recorder {
 public:
  // Null texts become empty strings, because a std::string must not be built from a null pointer.
  // The lock allows reports from a thread other than the test's.
  static void OnError(int type, int code, const char* title, const char* message) {
    std::lock_guard lock(Mutex());
    Errors().push_back({type, code, title ? title : "", message ? message : ""});
  }
  static void OnLine(const char* line) {
    std::lock_guard lock(Mutex());
    Lines().push_back(line ? line : "");
  }
  // Moving out of the static vector leaves it empty, so a second call returns just what was
  // reported since the first.
  static std::vector<Error> TakeErrors() {
    std::lock_guard lock(Mutex());
    return std::move(Errors());
  }
  static std::vector<std::string> TakeLines() {
    std::lock_guard lock(Mutex());
    return std::move(Lines());
  }
  static SystemParams Params() {
    SystemParams params{};
    params.ErrorCallback = &OnError;
    params.LogCallback = &OnLine;
    return params;
  }

 private:
  // The mutex and both lists are function-local statics: they are created at first use and shared
  // by the whole test program, so they outlive a single test.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Error>& Errors() {
    static std::vector<Error> errors;
    return errors;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// Matches a part of a line, not the whole line. An empty list gives false.
inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// One position of the bench. The phone's ADC is exact unless a test changes
// its hardware before SetUp.
class BoardBench : public ::testing::Test {
 protected:
  static constexpr const char* kPhoneId = "Zirovodur2-1";

  BoardBench() {
    // Without these variables Qt and other window code find no display to open. The change applies
    // to the whole process and is not undone.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 2);
    bus_.AddInstrument("DMM1");
    bus_.AddLogicalId("Multimeter1", "DMM1");
    // Without noise, an expected ADC count can be worked out from the voltage, the gain and the
    // offset alone.
    hardware_.adcNoiseLsb = 0.0;
  }
  void SetUp() override {
    // The choice is made once here, so separateDcio_ must be set before SetUp runs. When it is
    // set, PS1 and PS2 carry one logical name each; otherwise a single instrument carries both,
    // and the VBAT and DCIO variants end at the same supply.
    if (separateDcio_)
      supplies_ = std::make_unique<clienttest::GpibSupplies>(
          bus_, std::vector<clienttest::GpibSupplyEntry>{
                    {"PS1", 5, {"PowerSupplyVbat1"}, testkit::SimSupply::Hp66311B()},
                    {"PS2", 6, {"PowerSupplyDCIO1"}, testkit::SimSupply::Hp66311B()}});
    else
      supplies_ = std::make_unique<clienttest::GpibSupply>(
          bus_, std::vector<std::string>{"PowerSupplyVbat1", "PowerSupplyDCIO1"});
    ASSERT_TRUE(testkit::PutOnGpib({{"DMM1", 22}}));
    // The address 22 must be the one registered for DMM1 just before. The simulator keeps a
    // pointer to meter_, which is declared earlier and therefore outlives it.
    meterAddress_ = std::make_unique<testkit::GpibSim>(0, 22, testkit::GpibSim::kNoSecondary, &meter_);
    ASSERT_TRUE(jig_.Ok());
    phone_.Firmware().SetHardware(hardware_);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(::testing::UnitTest::GetInstance()->current_test_info()->name(), 7));
    phone_.Firmware().AttachPosition(position_);
    service_ = std::make_unique<testkit::SimPhoneService>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);
    // audio_ is empty unless a derived fixture filled it, and a null pointer is passed in that
    // case.
    baseband_->AttachJig(&jig_, audio_.get());
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel2");
    // Reports left by an earlier test are dropped before utmSetup, so what utmSetup itself reports
    // stays available to the test.
    Recorder::TakeErrors();
    Recorder::TakeLines();
    UtmNoData none{};
    ASSERT_EQ(utmSetup(&none, &none, &params_), 0);
  }
  // GoogleTest calls this even after a fatal failure in SetUp. The clean-up results are ignored
  // because a test usually sets up just some of the instruments. The simulated service and
  // baseband go last, after the module has let go of the phone.
  void TearDown() override {
    UtmNoData none{};
    boardverify::CleanupAudioSourceIndata noReset{""};
    utmCleanupAudioSource(&noReset, &none, &params_);
    for (auto cleanup : {utmCleanupController, utmCleanupFixture, utmCleanupSwitch, utmCleanupMultimeter,
                         utmCleanupJTAG, utmCleanupPowerSupply, utmCleanupDutComChannel})
      cleanup(&none, &none, &params_);
    baseband_.reset();
    service_.reset();
  }

  // --- the module's set-up, with the bench's names ---
  int SetupSupply(const char* variant, bool reset = false, double limit = -1.0, const char* file = "") {
    // Just the exact text "DCIO" selects PowerSupplyDCIO1; every other variant goes with
    // PowerSupplyVbat1.
    boardverify::SetupPowerSupplyIndata in{file, variant, reset,
                                           std::string(variant) == "DCIO" ? "PowerSupplyDCIO1" : "PowerSupplyVbat1",
                                           limit, 0.0, true};
    UtmNoData out{};
    return utmSetupPowerSupply(&in, &out, &params_);
  }
  int SetupDut(int number = 1, const char* file = "handsetboard.dll", int timeout = -1, int baud = -1) {
    boardverify::SetupDutComChannelIndata in{number, file, kPhoneId, timeout, baud, true};
    UtmNoData out{};
    return utmSetupDutComChannel(&in, &out, &params_);
  }
  int SetupSwitch(bool present = true) {
    boardverify::SetupJigIndata in{"", "Switch1", present};
    UtmNoData out{};
    return utmSetupSwitch(&in, &out, &params_);
  }
  int SetupController() {
    boardverify::SetupJigIndata in{"", "Controller1", true};
    UtmNoData out{};
    return utmSetupController(&in, &out, &params_);
  }
  int SetupMeter(const char* file = "") {
    boardverify::SetupMultimeterIndata in{file, "Multimeter1", true};
    UtmNoData out{};
    return utmSetupMultimeter(&in, &out, &params_);
  }
  // The supply's output on at `volts`, as the station's earlier steps leave it.
  void FeedPhone(double volts) {
    // Written straight to the simulated supply, past the module. The voltage goes first so that
    // the output comes on at the wanted level; 3.8 is sent as "VOLT 3.800000".
    Supply().Write("VOLT " + std::to_string(volts));
    Supply().Write("OUTP ON");
  }
  testkit::SimSupply& Supply() { return supplies_->Supply(); }
  // The DCIO supply of a bench with separateDcio_.
  testkit::SimSupply& Dcio() { return supplies_->Supply(1); }
  std::string ErrorText() const { return params_.ErrorText; }

  // Must stay the first member: calls_ is built from its root folder, and members are destroyed in
  // reverse order, so the bus goes last.
  testkit::FakeBus bus_;
  testkit::SimPhoneHardware hardware_;
  bool separateDcio_ = false;  // the DCIO supply on an instrument of its own ("PS2")
  std::unique_ptr<clienttest::GpibSupplies> supplies_;
  testkit::SimMultimeter meter_{11, 0.0};
  std::unique_ptr<testkit::GpibSim> meterAddress_;
  testkit::SimFixture jig_{{"Controller1", "Fixture1", "Switch1"}};
  // Declared before service_ and baseband_, which are both built on this phone and must not
  // outlive it.
  testkit::SimPhone phone_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  std::unique_ptr<testkit::SimPhoneService> service_;
  std::unique_ptr<testkit::SimAudioSource> audio_;  // made by a derived bench before SetUp
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  SystemParams params_ = Recorder::Params();
  clienttest::FakeCalls calls_{bus_.Root()};
};

}  // namespace boardtest
