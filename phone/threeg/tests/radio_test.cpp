// The WCDMA radio of the simulated phone, driven by hand through the library:
// output power against the gain words and TX table positions, power sense,
// the open-loop pattern, receiver readings against the downlink, the working
// set against flash, refusals, the reference channel and the line rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_threeg.h"
#include "threeg_test_support.h"

using threegtest::Reports;

namespace {

using Mode3G = testkit::SimPositionState::Radio3G::Mode;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class RadioTest : public threegtest::ThreeGTest {
 protected:
  void SetUp() override {
    PhoneLibraryTest::SetUp();
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf(Name()));
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(5, Name());
    hw.wRxGainErrorDb[0] = 2.0;
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(Name(), 5));
    phone_.Firmware().AttachPosition(position_);
    radio_ = std::make_unique<testkit::SimPhoneThreeG>(phone_);
    ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
    ASSERT_EQ(uddutSetSystemType(handle_, 1), 0);  // band I
  }
  void TearDown() override {
    PhoneLibraryTest::TearDown();
    radio_.reset();
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  testkit::SimPositionState::Radio3G Uplink() const { return position_->Snapshot().radio3g; }
  void PowerCycle() {
    position_->SetBattery(3.8, false);
    ASSERT_TRUE(WaitFor([&] { return !phone_.Firmware().Running(); }));
    position_->SetBattery(3.8);
    ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
  }

  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  std::unique_ptr<testkit::SimPhoneThreeG> radio_;
};

TEST_F(RadioTest, OutputFollowsTheGainWordsWithThePaStepAndCompression) {
  const double idle = position_->BatteryCurrent();
  std::vector<double> powers;
  std::vector<int> senses;
  const std::vector<int> words = {40, 80, 120, 159, 160, 200, 240, 280};
  for (int apc : words) {
    ASSERT_EQ(uddutSetTxContinuousMode(handle_, 10700, "WCDMA", apc, 0, 255, 255), 0);
    powers.push_back(Uplink().outputPowerDbm);
    EXPECT_DOUBLE_EQ(powers.back(), radio_->OutputDbm(1, apc, 0, 255, 255, 10700));
    int sense = 0;
    ASSERT_EQ(uddutGetPowerSense(handle_, 0, &sense), 0);
    senses.push_back(sense);
  }
  for (size_t i = 1; i < powers.size(); ++i) {
    EXPECT_GT(powers[i], powers[i - 1]) << i;
    EXPECT_GT(senses[i], senses[i - 1]) << "power sense follows output power " << i;
  }
  EXPECT_NEAR(powers[1] - powers[0], 10.0, 0.5) << "linear at low power";
  EXPECT_GT(powers[4] - powers[3], 10.0) << "the PA's gain step at its switch point";
  EXPECT_LT(powers[7] - powers[6], 5.0) << "compressed near maximum";
  const auto top = Uplink();
  EXPECT_EQ(top.mode, Mode3G::Continuous);
  EXPECT_EQ(top.signal, 1);
  EXPECT_DOUBLE_EQ(top.uplinkMHz, 1950.0);
  ASSERT_EQ(uddutSetTxContinuousMode(handle_, 10700, "WCDMA", 80, 0, 255, 255), 0);
  const auto low = Uplink();
  EXPECT_GT(top.evmPercent, low.evmPercent) << "modulation worsens in compression";
  EXPECT_LT(top.aclrDb, low.aclrDb) << "leakage worsens in compression";
  EXPECT_GT(position_->BatteryCurrent(), idle) << "a transmitting phone draws more";
  ASSERT_EQ(uddutResetWCDMARadio(handle_), 0);
  EXPECT_EQ(Uplink().mode, Mode3G::Off);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(RadioTest, TablePositionsAndTheOpenLoopPatternUseTheTxTable) {
  // Column 1 holds the APC words, column 3 the DPC words, 7 and 8 the PA's.
  std::vector<int> apc(87), dpc(87, 8192);
  for (int p = 0; p < 87; ++p) apc[static_cast<size_t>(p)] = 30 + 3 * p;
  ASSERT_EQ(uddutSetTxTableAll(handle_, 1, apc.data()), 0);
  ASSERT_EQ(uddutSetTxTableAll(handle_, 3, dpc.data()), 0);
  const std::vector<int> bias = radio_->TxTable(7), dcdc = radio_->TxTable(8);
  ASSERT_EQ(uddutSetTxContinuousModePosition(handle_, 10750, "WCDMA", 40), 0);
  EXPECT_DOUBLE_EQ(Uplink().outputPowerDbm, radio_->OutputDbm(1, 150, 8192, bias[40], dcdc[40], 10750));

  // The pattern starts at its first point's words and steps down the table by
  // the pointer sequence, the words moving by the table's differences.
  ASSERT_EQ(uddutSetPIAConfParametersAll(handle_, 80, 0, 0, 300, 4096), 0);
  const int steps[] = {0, 5, 20, 15};
  ASSERT_EQ(uddutSetPIAConfPointerSequence(handle_, steps, 4), 0);
  int readings[HANDSETTHREEG_ARRAY_ROOM];
  std::fill(std::begin(readings), std::end(readings), -1);
  ASSERT_EQ(uddutSetPIARunOpenLoopPattern(handle_, readings, 1), 0);
  const auto uplink = Uplink();
  ASSERT_EQ(uplink.slotPowersDbm.size(), 5u) << "the first point and one slot a step";
  const int positions[] = {80, 80, 75, 55, 40};
  for (size_t i = 0; i < 5; ++i) {
    const size_t p = static_cast<size_t>(positions[i]);
    const int word = 300 + apc[p] - apc[80];
    EXPECT_DOUBLE_EQ(uplink.slotPowersDbm[i], radio_->OutputDbm(1, word, 4096, bias[p], dcdc[p], 10750)) << i;
    if (i > 1) {
      EXPECT_LT(readings[i], readings[i - 1]);
    }
  }
  std::fill(std::begin(readings), std::end(readings), -1);
  ASSERT_EQ(uddutSetPIARunOpenLoopPattern(handle_, readings, 0), 0);
  EXPECT_GE(readings[4], 0) << "the stop answers the readings of the run";
  EXPECT_EQ(readings[5], -1) << "one reading a slot";
  int back[HANDSETTHREEG_ARRAY_ROOM] = {};
  ASSERT_EQ(uddutGetTxTable(handle_, 1, back), 0);
  EXPECT_EQ(back[86], apc[86]);
}

TEST_F(RadioTest, ReceiverReadingsFollowTheDownlinkAtTheConnector) {
  position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{2100.0, 1.5}}; });
  std::vector<int> rscp;
  for (double level : {-90.0, -70.0, -50.0}) {
    position_->Update([&](testkit::SimPositionState& s) {
      s.radio3g.downlinkOn = true;
      s.radio3g.downlinkMHz = 2140.0;
      s.radio3g.downlinkLevelDbm = level;
    });
    double main = 0, mainAgain = 0, diversity = 0;
    ASSERT_EQ(uddutGetRxPower(handle_, 0, &main, &mainAgain, &diversity), 0);
    EXPECT_NEAR(main, level - 1.5 + 2.0, 0.8) << "the cable's loss and the band's gain error";
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(uddutGetCPICHRSCP(handle_, &x, &y, &z), 0);
    rscp.push_back(x);
    double raw = 0, offset = 0, step = 0;
    ASSERT_EQ(uddutGetRxTableCalibrate(handle_, level, 3, &raw, &offset, &step), 0);
    EXPECT_NEAR(raw / 10.0 + offset / 10.0, level, 0.2) << "the Ak reading and its offset to the expected level";
  }
  EXPECT_NEAR(rscp[1] - rscp[0], 20, 1);
  EXPECT_NEAR(rscp[2] - rscp[1], 20, 1);
  // Far below the noise floor the reading stops at it.
  position_->Update([](testkit::SimPositionState& s) { s.radio3g.downlinkLevelDbm = -140.0; });
  double floor = 0, b = 0, c = 0;
  ASSERT_EQ(uddutGetRxPower(handle_, 0, &floor, &b, &c), 0);
  EXPECT_GT(floor, -110.0);
}

TEST_F(RadioTest, ATableUploadedToFlashIsInForceAfterAPowerCycle) {
  std::vector<int> uploaded(87, 111), onlyWorking(87, 222);
  const std::vector<int> factory = radio_->TxTable(3);
  ASSERT_EQ(uddutSetTxTableAll(handle_, 2, uploaded.data()), 0);
  ASSERT_EQ(uddutSetGainTableUpload(handle_, 2), 0);
  ASSERT_EQ(uddutSetTxTableAll(handle_, 3, onlyWorking.data()), 0);
  PowerCycle();
  EXPECT_EQ(radio_->TxTable(2), uploaded);
  EXPECT_EQ(radio_->TxTable(3), factory) << "the working set is lost with the feed";
  // The download command brings the flashed table back after a change.
  ASSERT_EQ(uddutSetTxTable(handle_, 2, 0, 5), 0);
  EXPECT_EQ(radio_->TxTable(2)[0], 5);
  ASSERT_EQ(uddutSetGainTableDownload(handle_, 2), 0);
  EXPECT_EQ(radio_->TxTable(2)[0], 111);
  // Item 935 scales table 9 as the phone stores it.
  const int eight[] = {8};
  ASSERT_EQ(uddutSetWriteToGDPartial(handle_, 935, 1, eight, 1), 0);
  int item = 0;
  ASSERT_EQ(uddutGetGlobalDataFlashStorageRead(handle_, 0, 935, &item), 0);
  EXPECT_EQ(item, 8);
}

TEST_F(RadioTest, TheCrystalTrimsMoveTheFrequencyErrorAndHoldFromFlash) {
  const testkit::SimPhoneHardware hw = phone_.Firmware().Hardware();
  // The crystal's error at the trims, at the uplink carrier of downlink channel 10700 (1950 MHz).
  auto expected = [&](int coarse, int fine) {
    return 1950.0 * (hw.xoOffsetPpm + (coarse - testkit::SimPhoneHardware::kXoCoarseCentre) * hw.xoCoarsePpmPerStep +
                     (fine - testkit::SimPhoneHardware::kXoFineCentre) * hw.xoFinePpmPerStep +
                     (position_->Temperature() - 25.0) * hw.xoPpmPerC);
  };
  ASSERT_EQ(uddutSetTxContinuousMode(handle_, 10700, "WCDMA", 80, 0, 255, 255), 0);
  EXPECT_NEAR(Uplink().frequencyErrorHz, expected(32, 512), 1e-6) << "untrimmed: the centres";
  struct Case {
    int coarse, fine;
  };
  for (const Case c : {Case{0, 0}, Case{63, 1023}, Case{20, 700}, Case{70, -5}}) {
    SCOPED_TRACE(std::to_string(c.coarse) + "," + std::to_string(c.fine));
    ASSERT_EQ(uddutSetXoCoarseTune(handle_, c.coarse), 0);
    ASSERT_EQ(uddutSetXoFineTune(handle_, c.fine), 0);
    const int coarse = std::clamp(c.coarse, 0, testkit::SimPhoneHardware::kXoCoarseMax);
    const int fine = std::clamp(c.fine, 0, testkit::SimPhoneHardware::kXoFineMax);
    int read = -1;
    ASSERT_EQ(uddutGetXoCoarseTune(handle_, &read), 0);
    EXPECT_EQ(read, coarse) << "held at the end of its range";
    ASSERT_EQ(uddutGetXoFineTune(handle_, &read), 0);
    EXPECT_EQ(read, fine);
    EXPECT_NEAR(Uplink().frequencyErrorHz, expected(coarse, fine), 1e-6);
  }
  // Stored, the trims come back at power-up; the working ones do not.
  ASSERT_EQ(uddutStoreXoCoarseTuneToGDFS(handle_, 30), 0);
  ASSERT_EQ(uddutStoreXOFineTuneToGDFS(handle_, 1000), 0);
  int stored = -1;
  ASSERT_EQ(uddutGetXoCoarseTuneFromGDFS(handle_, &stored), 0);
  EXPECT_EQ(stored, 30);
  PowerCycle();
  int coarse = -1, fine = -1;
  ASSERT_EQ(uddutGetXoCoarseTune(handle_, &coarse), 0);
  ASSERT_EQ(uddutGetXoFineTune(handle_, &fine), 0);
  EXPECT_EQ(coarse, 30);
  EXPECT_EQ(fine, 1000);
  ASSERT_EQ(uddutSetTxContinuousMode(handle_, 10700, "WCDMA", 80, 0, 255, 255), 0);
  EXPECT_NEAR(Uplink().frequencyErrorHz, expected(30, 1000), 1e-6);
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(RadioTest, ValuesOutsideThePhonesRangeAreRefused) {
  const int wild[] = {20000};
  EXPECT_EQ(uddutSetSystemControlSwitch(handle_, 3, 1), 0);
  EXPECT_EQ(uddutSetSystemControlSwitch(handle_, 16, 1), 1);
  EXPECT_EQ(uddutSetTxAPCFreqOffset(handle_, wild, 1), 1);
  EXPECT_EQ(uddutSetTxAPCFreqOffset(handle_, wild, 0), 0);
}

TEST_F(RadioTest, TheDetectorsFullScaleRangeSetsItsGainAndItsCodesAreClipped) {
  auto sense = [&](int apc) {
    EXPECT_EQ(uddutSetTxContinuousMode(handle_, 10700, "WCDMA", apc, 0, 255, 255), 0);
    int value = 0;
    EXPECT_EQ(uddutGetPowerSense(handle_, 0, &value), 0);
    return value;
  };
  const int nominal = sense(200);
  ASSERT_GT(nominal, 100);
  ASSERT_LT(nominal, 1023);
  EXPECT_EQ(uddutSetSystemControlSwitch(handle_, 7, 1024), 1);
  EXPECT_EQ(uddutSetSystemControlSwitch(handle_, 7, 0), 1);
  EXPECT_EQ(sense(200), nominal) << "a refused range leaves the gain";
  ASSERT_EQ(uddutSetSystemControlSwitch(handle_, 7, 1023), 0);
  EXPECT_NEAR(sense(200), nominal * 512.0 / 1023, 1.0) << "a wider range reads lower";
  ASSERT_EQ(uddutSetSystemControlSwitch(handle_, 7, 100), 0);
  EXPECT_EQ(sense(200), 1023) << "clipped to the ADC maximum";
  EXPECT_EQ(sense(1), 0) << "and to 0 far below";
}

TEST_F(RadioTest, InAReferenceChannelThePhoneObeysPowerControl) {
  ASSERT_EQ(uddutSetTxCalibratedPower(handle_, 10.0), 0);
  // Only a cell on the channel asked for takes the call.
  EXPECT_NE(uddutSetRMCActivate(handle_, 10700, 12.2, 0, 0, 0), 0);
  position_->Update([](testkit::SimPositionState& s) {
    s.radio3g.downlinkOn = true;
    s.radio3g.downlinkMHz = 2140.0;
  });
  EXPECT_NE(uddutSetRMCActivate(handle_, 10600, 12.2, 0, 0, 0), 0);
  ASSERT_EQ(uddutSetRMCActivate(handle_, 10700, 12.2, 0, 0, 0), 0);
  const double start = Uplink().outputPowerDbm;
  EXPECT_NEAR(start, 10.0, 0.1);
  position_->Update([](testkit::SimPositionState& s) { s.radio3g.tpcCommands = {1, 1, 1, -1}; });
  ASSERT_TRUE(WaitFor([&] { return Uplink().tpcAnswers == 4; }));
  EXPECT_NEAR(Uplink().outputPowerDbm, start + 2.0, 0.1);
  ASSERT_EQ(uddutSetRMCDeactivate(handle_), 0);
  EXPECT_EQ(Uplink().mode, Mode3G::Off);
}

TEST_F(RadioTest, AfterBaudWithoutAnswerTheNextCommandWorksOnceThePortFollows) {
  ASSERT_EQ(uddutSetComPortTimeout(handle_, 200), 0);
  phone_.ClearLog();
  EXPECT_EQ(uddutSetBaudrate(handle_, 0, 115200, nullptr, 0), 0);
  ASSERT_TRUE(phone_.WaitReceived(1));
  ASSERT_TRUE(WaitFor([&] { return radio_->LineRate() == 115200; }));
  int sense = 0;
  EXPECT_NE(uddutGetPowerSense(handle_, 0, &sense), 0) << "the station's port is still at the old rate";
  ASSERT_EQ(uddutSetComPortBaudrate(handle_, 115200), 0);
  EXPECT_EQ(uddutGetPowerSense(handle_, 0, &sense), 0);
}

}  // namespace
