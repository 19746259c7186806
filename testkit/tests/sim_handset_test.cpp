// SimHandset on a simulated supply and jig, driven as the instruments' far
// ends are: program messages to the supply, changes of the jig's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testkit/journal.h"
#include "testkit/sim_handset.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace {

using testkit::SimHandset;

class SimHandsetTest : public ::testing::Test {
 protected:
  testkit::ScopedVirtualClock clock_{5000};
  testkit::TempStationRoot root_;
  testkit::SimSupply supply_{testkit::SimSupply::Hp66311B()};
  testkit::SimPhone phone_;
  testkit::SimPhoneService service_{phone_};
};

TEST_F(SimHandsetTest, WithoutAJigPowerAloneStartsThePhoneWhichDrawsCurrentByItsState) {
  testkit::SimHandsetConfig config;
  config.bootMs = 300;
  SimHandset handset(phone_, service_, supply_, nullptr, config);
  EXPECT_FALSE(phone_.Powered());
  supply_.Write("VOLT 2.5;CURR 1.0;OUTP ON");  // below the phone's minimum voltage
  EXPECT_FALSE(handset.Powered());
  EXPECT_EQ(handset.Starts(), 0);
  supply_.Write("VOLT 3.8");
  EXPECT_TRUE(handset.Powered());
  EXPECT_TRUE(phone_.Powered());
  EXPECT_EQ(handset.Starts(), 1);
  EXPECT_EQ(handset.GetState(), SimHandset::State::Booting);
  supply_.Write("MEAS:CURR?");
  EXPECT_NEAR(std::stod(supply_.Read()), config.bootCurrent, 1e-6);
  clock_.Advance(300);
  supply_.Write("MEAS:CURR?");
  EXPECT_NEAR(std::stod(supply_.Read()), config.idleCurrent, 1e-6);
  EXPECT_EQ(handset.GetState(), SimHandset::State::Idle);
  supply_.Write("OUTP OFF");
  EXPECT_FALSE(phone_.Powered());
  EXPECT_EQ(handset.GetState(), SimHandset::State::Off);
}

TEST_F(SimHandsetTest, ABootCurrentOverTheLimitTripsTheSupplysProtection) {
  testkit::SimHandsetConfig config;
  config.fault = testkit::SimHandsetConfig::Fault::BootOverLimit;
  SimHandset handset(phone_, service_, supply_, nullptr, config);
  supply_.Write("CURR:PROT:STAT ON");
  supply_.Write("VOLT 3.8;CURR 1.0;OUTP ON");
  EXPECT_EQ(handset.Starts(), 1);
  supply_.Write("MEAS:CURR?");  // the next message finds the phone drawing its boot current
  EXPECT_TRUE(supply_.Output(1).overCurrentTripped);
  EXPECT_FALSE(handset.Powered());
  EXPECT_FALSE(phone_.Powered());
}

// One output feeds both the handset's state and the position's battery: the
// supply measures the handset's current and the battery pins get the output
// less that current's drop over the contacts.
TEST_F(SimHandsetTest, WithAPositionOneOutputFeedsThePhoneAndItsBatteryPins) {
  auto position = std::make_shared<testkit::SimPosition>();
  testkit::SimHandsetConfig config;
  {
    SimHandset handset(phone_, service_, supply_, nullptr, config, position, 0.4);
    ASSERT_NE(handset.BatteryPath(), nullptr);
    supply_.Write("VOLT 3.8;CURR 1.0;OUTP ON");
    EXPECT_TRUE(handset.Powered());
    EXPECT_EQ(handset.GetState(), SimHandset::State::Booting);
    supply_.Write("MEAS:CURR?");
    EXPECT_NEAR(std::stod(supply_.Read()), config.bootCurrent, 1e-6);
    EXPECT_NEAR(position->BatteryVolts(), 3.8 - config.bootCurrent * 0.4, 1e-9);
    EXPECT_NEAR(handset.BatteryPath()->PhoneVolts(), position->BatteryVolts(), 1e-12);
    supply_.Write("OUTP OFF");
    EXPECT_FALSE(phone_.Powered());
    EXPECT_EQ(position->BatteryVolts(), 0.0);
    supply_.Write("OUTP ON");
  }
  // Gone, it draws nothing any more.
  supply_.Write("MEAS:CURR?");
  EXPECT_NEAR(std::stod(supply_.Read()), 0.0, 1e-6);
  SimHandset plain(phone_, service_, supply_);
  EXPECT_EQ(plain.BatteryPath(), nullptr);
}

TEST(JournalTest, TheSequenceRisesAcrossThreads) {
  const uint64_t first = testkit::NextJournalSequence();
  uint64_t other = 0;
  std::thread thread([&] { other = testkit::NextJournalSequence(); });
  thread.join();
  EXPECT_GT(other, first);
  EXPECT_GT(testkit::NextJournalSequence(), other);
}

}  // namespace
