// The phone's GSM/EDGE bursts as the battery supply sees them: a Keithley's
// pulse-current measurement reads the burst and the gap between bursts,
// their mean over a frame is the average current; without bursts both equal
// the average.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testkit/sim_battery_path.h"
#include "testkit/sim_position.h"
#include "testkit/sim_supply.h"

namespace {

double Reading(testkit::SimSupply& supply, const std::string& query) {
  supply.Write(query);
  return std::strtod(supply.Read().c_str(), nullptr);
}

TEST(SimBurstCurrent, ThePulseMeasurementReadsTheBurstsAndTheirMeanIsTheAverage) {
  testkit::SimSupply supply(testkit::SimSupply::Ki2303());
  auto position = std::make_shared<testkit::SimPosition>();
  testkit::SimBatteryPath path(supply, position, 0.0);
  position->SetMode(testkit::SimPhoneMode::Idle);
  position->SetLoad("base", 0.05);
  supply.Write("VOLT 3.8;:OUTP ON;:SENS:FUNC 'CURR'");

  // Receiving only: no burst crosses the trigger level.
  EXPECT_NEAR(Reading(supply, "MEAS?"), 0.05, 1e-6);
  EXPECT_GT(Reading(supply, "SENS:PCUR:SYNC:TLEV 0.3;:SENS:PCUR:MODE HIGH;:MEAS:PCUR?"), 9e37);

  // Sending: 1.6 A bursts in one slot of eight, 0.2 A of the frame's mean.
  position->Update([](testkit::SimPositionState& s) { s.radio2g.burstAmps = 1.6; });
  position->SetLoad("radio2g", 1.6 / testkit::SimPosition::kBurstSlots);
  const double mean = Reading(supply, "MEAS?");
  EXPECT_NEAR(mean, 0.25, 1e-6);
  const double high = Reading(supply, "SENS:PCUR:MODE HIGH;:MEAS:PCUR?");
  const double low = Reading(supply, "SENS:PCUR:MODE LOW;:MEAS:PCUR?");
  EXPECT_NEAR(high, 0.05 + 1.6, 1e-6);
  EXPECT_NEAR(low, 0.05, 1e-6);
  EXPECT_NEAR((high + (testkit::SimPosition::kBurstSlots - 1) * low) / testkit::SimPosition::kBurstSlots, mean, 1e-6);

  // A trigger level above the burst finds no pulse.
  EXPECT_GT(Reading(supply, "SENS:PCUR:SYNC:TLEV 2;:SENS:PCUR:MODE HIGH;:MEAS:PCUR?"), 9e37);

  // An unpowered phone draws nothing.
  supply.Write("OUTP OFF");
  EXPECT_GT(Reading(supply, "SENS:PCUR:SYNC:TLEV 0.3;:MEAS:PCUR?"), 9e37);
}

}  // namespace
