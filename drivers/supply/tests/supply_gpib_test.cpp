// The driver all the way down: the bus server's NI GPIB device, the board
// library stand-in and a simulated supply on a GPIB address.
#include "supply_bench.h"

#include <optional>

#include "benchplat/clock.h"
#include "benchplat/registry.h"
#include "busdevice.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"

namespace supplytest {
namespace {

constexpr int kAddress = 5;

// The instrument "PS1" of a bus fake's tree moved onto an NI GPIB device on
// board 0, address 5.
bool OnGpib(testkit::FakeBus& bus) { return bus.Install() && testkit::MoveOntoGpib("PS1", 0, kAddress); }

struct GpibCase {
  const char* name;
  testkit::SimSupplyConfig config;
  const char* type;
  // The Keithley queries wait for the notification that the board library
  // delivers from threads of its own: they run on the real clock.
  bool waitsForNotification = false;
};
void PrintTo(const GpibCase& c, std::ostream* os) { *os << c.name; }
class SupplyOnGpib : public ::testing::TestWithParam<GpibCase> {
 protected:
  SupplyOnGpib() {
    A().Clear();
    if (!GetParam().waitsForNotification) {
      clock.emplace();
      clock->SetAutoAdvance(true);
    }
  }
  ~SupplyOnGpib() override { A().Clear(); }

  std::optional<testkit::ScopedVirtualClock> clock;
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
};

TEST_P(SupplyOnGpib, InitializesAndDrivesTheSupply) {
  const GpibCase& c = GetParam();
  testkit::FakeBus bus;
  bus.AddInstrument("PS1");
  ASSERT_TRUE(OnGpib(bus));
  testkit::SimSupply supply(c.config);
  testkit::SimSupplyGpibModel model(supply);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &model);
  model.Attach(address);
  supply.SetLoad(1, 8.0);

  {
    Handle handle;
    std::string type;
    ASSERT_EQ(handle.Init("PS1", &type), 0) << (A().All().empty() ? "" : A().All()[0].text);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
    ASSERT_EQ(dllSetCurrentLimit(handle, 1.0, -1, imNoChange), 0);
    ASSERT_EQ(dllSetVoltage(handle, 4.0, 0), 0);
    ASSERT_EQ(dllSetOutput(handle, imOn), 0);
    double current = 0, voltage = 0;
    ASSERT_EQ(dllMeasureCurrent(handle, &current), 0);
    ASSERT_EQ(dllMeasureVoltage(handle, &voltage), 0);
    EXPECT_NEAR(current, 0.5, 1e-9);
    EXPECT_NEAR(voltage, 4.0, 1e-9);
    EXPECT_TRUE(supply.Output(1).on);
    // A limit below the load's current: the supply's service request comes
    // through the board library.
    // The report may already come while the call still runs, and then the
    // call itself gives the driver's 4 for it.
    plat::Sleep(10);
    const int limited = dllSetCurrentLimit(handle, 0.25, -1, imNoChange);
    EXPECT_TRUE(limited == 0 || limited == 4) << limited;
    ASSERT_TRUE(A().WaitFor("Constant current mode"));
    EXPECT_TRUE(supply.Output(1).constantCurrent);
  }
  EXPECT_EQ(supply.ServiceRequestEnable(), 0);  // the object disabled its requests on the way out
}

testkit::SimSupplyConfig IdnWithoutComma(testkit::SimSupplyConfig config, const char* text) {
  config.identity = text;
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Models, SupplyOnGpib,
    ::testing::Values(GpibCase{"Hp6623AIdnSilent", testkit::SimSupply::Hp662xA(3), "HP6623A"},
                      GpibCase{"Hp6632AIdnWithoutComma", IdnWithoutComma(testkit::SimSupply::Hp6632A(), "6632A"),
                               "HP6632A"},
                      GpibCase{"Ki2304A", testkit::SimSupply::Ki2304A(), "KI2304A", true},
                      GpibCase{"Ki2306", testkit::SimSupply::Ki2306(), "KI2306", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The notification of an answer can come late on a shared board (another
// instrument's read keeps the bus for its whole time-out). An answer whose
// notification has not come when the wait runs out is read all the same;
// a supply that really does not answer still times out.
TEST(SupplyLateNotification, AnAnswerWithoutItsNotificationIsStillRead) {
  A().Clear();
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
  testkit::FakeBus bus;
  bus.AddInstrument("PS1");
  ASSERT_TRUE(OnGpib(bus));
  testkit::SimSupply supply(testkit::SimSupply::E3632A());
  testkit::SimSupplyGpibModel model(supply);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &model);
  model.Attach(address);
  supply.SetLoad(1, 8.0);

  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0) << (A().All().empty() ? "" : A().All()[0].text);
  ASSERT_EQ(dllSetVoltage(handle, 4.0, 0), 0);
  ASSERT_EQ(dllSetOutput(handle, imOn), 0);
  ASSERT_EQ(dllSetTimeout(handle, 0.2), 0);
  supply.SetServiceRequestHandler(nullptr);  // no notification reaches the driver from here on

  double current = 0, voltage = 0;
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0) << (A().All().empty() ? "" : A().All().back().text);
  EXPECT_NEAR(current, 0.5, 1e-9);
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
  EXPECT_NEAR(voltage, 4.0, 1e-9);
  EXPECT_FALSE(A().Has("Timeout during wait for message available"));

  supply.SetSilent(true);
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 5);
  EXPECT_TRUE(A().Has("Timeout during wait for message available in method SendReceive."));
}

}  // namespace
}  // namespace supplytest
