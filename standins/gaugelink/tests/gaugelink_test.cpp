// The multimeter driver against the simulated meter on a GPIB stand-in
// address, behind the real bus server.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gaugelink.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_registry.h"
#include "testkit/gpib_sim.h"
#include "testkit/report_capture.h"
#include "testkit/sim_multimeter.h"

namespace {

using testkit::Reports;
using testkit::SimMultimeter;

// Runs the driver's C interface against a simulated meter, with a fake bus configuration and a
// simulated GPIB address between them. Each test gets a fresh handle whose reports are captured,
// and calls Open before it measures. The checks compare return codes, report texts and the exact
// commands the meter received. Tests steer the meter through the DC voltage, garbled answers and
// silence.
class GaugelinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.AddInstrument("DMM1");
    bus_.AddLogicalId("Multimeter1", "DMM1");
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::PutOnGpib({{"DMM1", 22}}));
    // Board 0, address 22 must match the address given to DMM1 above, or the driver finds no meter
    // there.
    address_ = std::make_unique<testkit::GpibSim>(0, 22, testkit::GpibSim::kNoSecondary, &meter_);
    // Reads dc_ at each call, so a test can change the voltage between two measurements.
    meter_.SetSource([this](SimMultimeter::Function f) {
      switch (f) {
        case SimMultimeter::Function::VoltageDc: return dc_;
        case SimMultimeter::Function::VoltageAc: return 0.245;
        default: return 4700.0;
      }
    });
    Reports<1>::Clear();
    ASSERT_EQ(CMultiMeter_Constructor(&handle_, Reports<1>::Mode()), 0);
  }
  // Also runs when SetUp fails early; the handle is then still 0, which the destructor function
  // accepts. Otherwise the driver lets go of the bus before the fixture's members are destroyed.
  void TearDown() override { CMultiMeter_Destructor(handle_); }
  // The type starts as "x", so an empty type_ shows that the driver cleared it.
  int Open() {
    char type[128] = "x";
    const int code = CMultiMeter_Initialize(handle_, "Multimeter1", type, sizeof type);
    type_ = type;
    return code;
  }

  testkit::FakeBus bus_;
  SimMultimeter meter_{7, 0.0};
  // Points at meter_ and is declared after it, so it is destroyed first.
  std::unique_ptr<testkit::GpibSim> address_;
  CMultiMeterHandle handle_ = 0;
  std::string type_;
  double dc_ = 3.6;
};

TEST_F(GaugelinkTest, OpensByLogicalIdAndGivesTheModel) {
  ASSERT_EQ(Open(), 0) << Reports<1>::Last().text;
  EXPECT_EQ(type_, "34401A");
  // Opening sends the identification query and nothing else.
  EXPECT_EQ(meter_.Commands(), (std::vector<std::string>{"*IDN?"}));
  // The order of the module's set-up.
  EXPECT_EQ(CMultiMeter_SetErrorMessageCallback(handle_, Reports<1>::Mode()), 0);
  EXPECT_EQ(CMultiMeter_Reset(handle_), 0);
  // Leaves no trace in the command list below, while the reset accounts for two entries.
  EXPECT_EQ(CMultiMeter_SetStateTracking(handle_, 1), 0);
  EXPECT_EQ(CMultiMeter_SetTrigger(handle_, 0, -1.0), 0);
  EXPECT_EQ(meter_.Commands(),
            (std::vector<std::string>{"*IDN?", "*RST", "*CLS", "TRIG:SOUR IMM;TRIG:DEL:AUTO ON"}));
  EXPECT_EQ(Reports<1>::Count(), 0u);
}

TEST_F(GaugelinkTest, MeasuresWithRangeAndResolutionRoundedByTheMeter) {
  ASSERT_EQ(Open(), 0);
  // The expected values show that the meter does the rounding: 0.245 V is 24.5 steps of 0.01 and
  // comes back as 0.25, while a resolution of 0.0001 keeps 0.245.
  struct Case {
    int (*measure)(CMultiMeterHandle, double*, double, double);
    double range, resolution;
    const char* command;
    double expected;
  } cases[] = {
      {CMultiMeter_MeasureVoltageDc, 8.0, 0.01, "MEAS:VOLT:DC? 8,0.01", 3.6},
      {CMultiMeter_MeasureVoltageDc, 8.0, 0.001, "MEAS:VOLT:DC? 8,0.001", 3.6},
      {CMultiMeter_MeasureVoltageAc, 2.0, 0.01, "MEAS:VOLT:AC? 2,0.01", 0.25},
      {CMultiMeter_MeasureVoltageAc, 0.5, 0.0001, "MEAS:VOLT:AC? 0.5,0.0001", 0.245},
      {CMultiMeter_MeasureResistance, -1.0, -1.0, "MEAS:RES? DEF,DEF", 4700.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // No case expects -1, so a value the driver failed to write is noticed.
    double value = -1;
    ASSERT_EQ(c.measure(handle_, &value, c.range, c.resolution), 0) << Reports<1>::Last().text;
    EXPECT_NEAR(value, c.expected, 1e-9);
    EXPECT_EQ(meter_.Commands().back(), c.command);
  }
  // Above the range the overload comes back as the meter gives it.
  dc_ = 15.0;  // above the 10 V range that 8 V selects
  double value = 0;
  // An overload is still a readable number, so the driver returns success and callers must compare
  // the value themselves.
  EXPECT_EQ(CMultiMeter_MeasureVoltageDc(handle_, &value, 8.0, 0.01), 0);
  EXPECT_EQ(value, SimMultimeter::kOverload);
}

TEST_F(GaugelinkTest, ABusTriggerArmsTheMeterAndGetMeasurementTriggersAndFetches) {
  ASSERT_EQ(Open(), 0);
  double value = 0;
  EXPECT_EQ(CMultiMeter_MeasureVoltageDc(handle_, &value, 8.0, 0.001), 0);
  // 3 is the bus trigger, 0 the immediate one; the delay of -1 asks for automatic.
  EXPECT_EQ(CMultiMeter_SetTrigger(handle_, 3, -1.0), 0);
  EXPECT_EQ(meter_.TriggerSource(), "BUS");
  // Changed after arming, so 4.2 can only come from a new reading, not from the 3.6 measured
  // before.
  dc_ = 4.2;
  EXPECT_EQ(CMultiMeter_GetMeasurement(handle_, &value), 0) << Reports<1>::Last().text;
  EXPECT_NEAR(value, 4.2, 1e-9);
  // Kept in one vector so that both iterators below belong to the same object.
  const std::vector<std::string> commands = meter_.Commands();
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
            (std::vector<std::string>{"TRIG:SOUR BUS;TRIG:DEL:AUTO ON;INIT", "*TRG", "FETC?"}));
  // Immediate again: a plain reading.
  EXPECT_EQ(CMultiMeter_SetTrigger(handle_, 0, 0.5), 0);
  EXPECT_EQ(CMultiMeter_GetMeasurement(handle_, &value), 0);
  EXPECT_EQ(meter_.Commands().back(), "READ?");
  // The entry before READ? is the trigger setting, now with an explicit delay and no INIT.
  EXPECT_EQ(meter_.Commands()[meter_.Commands().size() - 2], "TRIG:SOUR IMM;TRIG:DEL 0.5");
}

TEST_F(GaugelinkTest, FailuresGiveTheDriverCodesWithTheirTexts) {
  ASSERT_EQ(Open(), 0);
  double value = 0;
  // The codes are 1 for a general failure, 2 for an invalid argument and 3 for an unreadable
  // answer.
  struct Case {
    const char* name;
    int code;
    std::function<int()> call;
    const char* text;
  } cases[] = {
      {"bad trigger", 2, [&] { return CMultiMeter_SetTrigger(handle_, 1, -1.0); },
       "Invalid trigger 1 in CMultiMeter_SetTrigger."},
      {"null value", 2, [&] { return CMultiMeter_MeasureVoltageDc(handle_, nullptr, 8, 0.01); },
       "Null value in CMultiMeter_MeasureVoltageDc."},
      {"nan range", 2, [&] { return CMultiMeter_MeasureVoltageAc(handle_, &value, std::nan(""), 0.01); },
       "Invalid range or resolution in CMultiMeter_MeasureVoltageAc."},
      {"garbled", 3,
       [&] {
         meter_.SetGarbled("#?!");
         const int code = CMultiMeter_MeasureVoltageDc(handle_, &value, 8, 0.01);
         // Restored inside the call so that the garbling does not outlast this case.
         meter_.SetGarbled("");
         return code;
       },
       "Unreadable reading \"#?!\" in CMultiMeter_MeasureVoltageDc."},
      {"not implemented", 1, [&] { return CMultiMeter_MeasureCurrentDc(handle_, &value, 1, 0.01); },
       "Method CMultiMeter_MeasureCurrentDc is not implemented."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that Last cannot be satisfied by the report of the case before.
    Reports<1>::Clear();
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(Reports<1>::Last().text, c.text);
    // The caption carries the id passed to Initialize, not the DMM1 it resolves to.
    EXPECT_EQ(Reports<1>::Last().caption, "gaugelink Multimeter1");
  }
  // A null handle has no callback, so only the code can be checked.
  EXPECT_EQ(CMultiMeter_Reset(0), 1);
}

TEST_F(GaugelinkTest, ASilentMeterTimesOutAndAnUnknownIdIsABusFailure) {
  meter_.SetSilent(true);
  // The *IDN? query meets the silence, and 6 is the time-out code.
  EXPECT_EQ(Open(), 6);
  EXPECT_EQ(type_, "");
  meter_.SetSilent(false);
  double value = 0;
  // The failed opening dropped the connection, so the measurement fails with 1 although the meter
  // would answer again.
  EXPECT_EQ(CMultiMeter_MeasureVoltageDc(handle_, &value, 8, 0.01), 1) << "not opened";
  CMultiMeterHandle other = 0;
  ASSERT_EQ(CMultiMeter_Constructor(&other, Reports<1>::Mode()), 0);
  char type[16] = "x";
  // The id is not in the bus configuration, so the lookup fails with the bus error code 5 before
  // any command is sent.
  EXPECT_EQ(CMultiMeter_Initialize(other, "NoSuchMeter", type, sizeof type), 5);
  EXPECT_EQ(Reports<1>::Last().text, "Unknown instrument id NoSuchMeter in CMultiMeter_Initialize.");
  EXPECT_STREQ(type, "");
  // TearDown frees only handle_, so this one is released here.
  CMultiMeter_Destructor(other);
}

}  // namespace
