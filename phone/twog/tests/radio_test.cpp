// The GSM/EDGE radio of the simulated phone, driven by hand through the
// library as the tuning modules drive it, with the tester's side read and
// written in the position's record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "twog_test_support.h"

using twogtest::Reports;

namespace {

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class RadioTest : public twogtest::TwoGTest {
 protected:
  // A phone whose crystal lies `offsetPpm` off.
  void Make(double offsetPpm) {
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(11, Name());
    hw.xoOffsetPpm = offsetPpm;
    hw.rxGainErrorDb[0] = 2.5;
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(Name(), 11));
    phone_.Firmware().AttachPosition(position_);
    radio_ = std::make_unique<testkit::SimPhoneTwoG>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);
    // The tester's signalling cell on GSM900 channel 0, for the fast calls.
    position_->Update([](testkit::SimPositionState& s) {
      s.radio2g.cellActive = true;
      s.radio2g.broadcastMHz = testkit::SimPhoneTwoG::DownlinkMHz(0, 0);
    });
  }
  void SetUp() override {
    PhoneLibraryTest::SetUp();
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf(Name()));
  }
  void TearDown() override {
    PhoneLibraryTest::TearDown();
    baseband_.reset();
    radio_.reset();
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  testkit::SimPositionState::Radio2G Uplink() const { return position_->Snapshot().radio2g; }
  void PowerCycle() {
    position_->SetBattery(3.8, false);
    ASSERT_TRUE(WaitFor([&] { return !phone_.Firmware().Running(); }));
    position_->SetBattery(3.8);
    ASSERT_TRUE(WaitFor([&] { return phone_.Firmware().Running(); }));
  }

  // The tuning module's crystal search: coarse, then fine, each by halving,
  // on the frequency error that the tester measures (it falls as a trim
  // rises). The final error in Hz.
  double SearchCrystal() {
    auto errorAt = [&](int coarse, int fine) {
      EXPECT_EQ(uddutSetXoCoarseTune(handle_, coarse), 0);
      EXPECT_EQ(uddutSetXoFineTune(handle_, fine), 0);
      return Uplink().frequencyErrorHz;
    };
    auto search = [&](int low, int high, const std::function<double(int)>& at) {
      while (high - low > 1) {
        const int middle = (low + high) / 2;
        (at(middle) > 0 ? low : high) = middle;
      }
      return std::fabs(at(low)) < std::fabs(at(high)) ? low : high;
    };
    const int coarse = search(0, testkit::SimPhoneHardware::kXoCoarseMax, [&](int c) { return errorAt(c, 512); });
    const int fine = search(0, testkit::SimPhoneHardware::kXoFineMax, [&](int f) { return errorAt(coarse, f); });
    return errorAt(coarse, fine);
  }

  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  std::unique_ptr<testkit::SimPhoneTwoG> radio_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
};

TEST_F(RadioTest, TheCrystalSearchReachesItsTargetInsideTheDacRanges) {
  Make(5.3);
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetSwitchedTx0(handle_, 62, -1, -1, -1), 0);
  EXPECT_NEAR(Uplink().frequencyErrorHz, 902.4 * 5.3, 1.0) << "untrimmed, the crystal's own offset";
  EXPECT_LT(std::fabs(SearchCrystal()), 5.0);
  int coarse = -1, fine = -1;
  EXPECT_EQ(uddutGetXoCoarseTune(handle_, &coarse), 0);
  EXPECT_EQ(uddutGetXoFineTune(handle_, &fine), 0);
  EXPECT_EQ(coarse, radio_->XoCoarse());
  EXPECT_EQ(fine, radio_->XoFine());
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

// The phone has one crystal: the trims found on the GSM/EDGE uplink hold on
// the WCDMA uplink too, now and, from flash, after a power cycle.
class CrystalSharedTest : public RadioTest {
 protected:
  static constexpr double kWcdmaMHz = 1950.0;  // band I, uplink 9750 (downlink 10700)
  // The WCDMA part transmitting continuously; its frequency error in Hz.
  double WcdmaError() {
    char answer[64] = {};
    EXPECT_EQ(uddutSendReceiveCommand(handle_, "MODE=4\r", answer, sizeof answer), 0);
    EXPECT_EQ(uddutSendReceiveCommand(handle_, "WTXC=10700,1,80,0,255,255\r", answer, sizeof answer), 0);
    const testkit::SimPositionState::Radio3G uplink = position_->Snapshot().radio3g;
    EXPECT_EQ(uplink.mode, testkit::SimPositionState::Radio3G::Mode::Continuous);
    EXPECT_DOUBLE_EQ(uplink.uplinkMHz, kWcdmaMHz);
    return uplink.frequencyErrorHz;
  }
  // A phone with a WCDMA part whose crystal lies `offsetPpm` off.
  void MakeBoth(double offsetPpm) {
    Make(offsetPpm);
    wcdma_ = std::make_unique<testkit::SimPhoneThreeG>(phone_);
    ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
  }
  // The tuning module's crystal search on the GSM/EDGE uplink.
  void Trim() {
    ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
    ASSERT_EQ(uddutSetSwitchedTx0(handle_, 62, -1, -1, -1), 0);
    ASSERT_LT(std::fabs(SearchCrystal()), 5.0);
    ASSERT_EQ(uddutResetRadio(handle_), 0);
  }
  void TearDown() override {
    RadioTest::TearDown();
    wcdma_.reset();
  }
  std::unique_ptr<testkit::SimPhoneThreeG> wcdma_;
};

TEST_F(CrystalSharedTest, APhoneTrimmedOnGsmIsOnFrequencyInWcdma) {
  MakeBoth(5.3);
  EXPECT_NEAR(WcdmaError(), kWcdmaMHz * 5.3, 1.0) << "untrimmed, the crystal's own offset";
  char answer[64] = {};
  ASSERT_EQ(uddutSendReceiveCommand(handle_, "WRST\r", answer, sizeof answer), 0);
  Trim();
  const double error = WcdmaError();
  EXPECT_LT(std::fabs(error), 5.0 * kWcdmaMHz / 902.4) << "within the GSM/EDGE search's ppm";
  EXPECT_NEAR(error, kWcdmaMHz * radio_->XoErrorPpm(), 1e-6) << "the one crystal at the WCDMA carrier";
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(CrystalSharedTest, TheStoredTrimsHoldForWcdmaAfterAPowerCycle) {
  MakeBoth(-3.1);
  Trim();
  const int coarse = radio_->XoCoarse(), fine = radio_->XoFine();
  ASSERT_NE(fine, testkit::SimPhoneHardware::kXoFineCentre);
  // Item 1080 holds the fine trim as 2 x (1023 - fine), low byte first.
  auto item = [](int trim) {
    const int v = 2 * (testkit::SimPhoneHardware::kXoFineMax - trim);
    char text[64];
    std::snprintf(text, sizeof text, "GDWR=0,1080,0x%x,0x%x\r", v & 0xFF, (v >> 8) & 0xFF);
    return std::string(text);
  };
  struct Case {
    const char* what;
    std::vector<std::string> stores;  // after LVCT=1,<coarse>
    int fineAfter;
  };
  const std::vector<Case> cases = {
      {"fine trim in its own item", {"LVFT=1," + std::to_string(fine) + "\r"}, fine},
      {"fine trim in item 1080, written last", {"LVFT=1,0\r", item(fine)}, fine},
      {"item 1080 of another trim", {item(fine), item(100)}, 100},
      {"item 1080 as one value", {"GDWR=0,1080," + std::to_string(2 * (1023 - 700)) + "\r"}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(uddutStoreXoCoarseTuneToGDFS(handle_, coarse), 0);
    char answer[64] = {};
    for (const std::string& store : c.stores)
      ASSERT_EQ(uddutSendReceiveCommand(handle_, store.c_str(), answer, sizeof answer), 0) << store;
    PowerCycle();
    ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
    const double error = WcdmaError();
    EXPECT_EQ(radio_->XoCoarse(), coarse);
    EXPECT_EQ(radio_->XoFine(), c.fineAfter);
    EXPECT_NEAR(error, kWcdmaMHz * radio_->XoErrorPpm(), 1e-6);
    if (c.fineAfter == fine) EXPECT_LT(std::fabs(error), 5.0 * kWcdmaMHz / 902.4);
    else EXPECT_GT(std::fabs(error), 100.0) << "a wrong fine trim puts it off";
  }
  // A stored value that is no fine trim is refused and changes nothing.
  char answer[64] = {};
  EXPECT_NE(uddutSendReceiveCommand(handle_, "GDWR=0,1080,0x0,0x8\r", answer, sizeof answer), 0);
  EXPECT_EQ(phone_.Firmware().Flash().GetOr("LVFT", ""), "700");
}

TEST_F(RadioTest, ACrystalBeyondTheDacRangesCannotBeTrimmed) {
  Make(30.0);
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetSwitchedTx0(handle_, 62, -1, -1, -1), 0);
  const double error = SearchCrystal();
  EXPECT_GT(error, 902.4 * 10.0) << "still ten ppm and more off";
  EXPECT_EQ(radio_->XoCoarse(), testkit::SimPhoneHardware::kXoCoarseMax) << "at the end of its range";
}

TEST_F(RadioTest, StaticBurstPowerRisesWithTheAmGainAndCompresses) {
  Make(0.0);
  ASSERT_TRUE(WaitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
  const double idle = position_->BatteryCurrent();
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  std::vector<double> powers;
  for (int drive : {64, 128, 256, 512, 1023}) {
    ASSERT_EQ(uddutSetStaticTX0(handle_, 62, drive, 0, 0), 0);
    powers.push_back(Uplink().outputPowerDbm);
    EXPECT_DOUBLE_EQ(powers.back(), radio_->PaOutputDbm(0, drive, 0, 62));
  }
  for (size_t i = 1; i < powers.size(); ++i) EXPECT_GT(powers[i], powers[i - 1]) << i;
  EXPECT_NEAR(powers[1] - powers[0], 6.0, 0.5) << "linear at low drive";
  EXPECT_LT(powers[4] - powers[3], 3.0) << "compressed at the top";
  EXPECT_GT(position_->BatteryCurrent(), idle + 0.1) << "a transmitting phone draws more";
  ASSERT_EQ(uddutResetRadio(handle_), 0);
  EXPECT_EQ(Uplink().mode, testkit::SimPositionState::Radio2G::Mode::Off);
}

TEST_F(RadioTest, AFlashedPowerTableSetsTheCallPowerAlsoAfterAPowerCycle) {
  Make(0.0);
  std::vector<double> words(32);
  for (int level = 0; level < 32; ++level) words[static_cast<size_t>(level)] = 900.7 - 25.0 * level;
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutStorePOWTXValuesToLocalTable(handle_, words.data(), 0, 0), 0);
  ASSERT_EQ(uddutCompletePOWTXTable(handle_, 0), 0);
  ASSERT_EQ(uddutWritePOWTXValuesToGDFS(handle_, 0), 0);
  ASSERT_EQ(uddutClearLocalTables(handle_, 2), 0);

  auto callPowers = [&] {
    std::vector<double> powers;
    EXPECT_EQ(uddutSetFastCallProcessingProgram(handle_, 0, nullptr, 0), 0);
    EXPECT_EQ(uddutSetFastCallSystemType(handle_, 0, nullptr, 0), 0);
    EXPECT_EQ(uddutSetFastCallTrafficChannel(handle_, 62, nullptr, 0), 0);
    EXPECT_EQ(uddutSetConnectFastCall(handle_, nullptr, 0), 0);
    for (int level : {5, 10, 15}) {
      EXPECT_EQ(uddutSetFastCallPowerLevel(handle_, level, nullptr, 0), 0);
      EXPECT_EQ(Uplink().powerLevel, level);
      powers.push_back(Uplink().outputPowerDbm);
    }
    EXPECT_EQ(uddutSetReleaseFastCall(handle_, nullptr, 0), 0);
    return powers;
  };
  std::vector<double> expected;
  for (int level : {5, 10, 15}) expected.push_back(radio_->PaOutputDbm(0, static_cast<int>(words[level]), 0, 62));
  EXPECT_EQ(callPowers(), expected);
  PowerCycle();
  EXPECT_EQ(callPowers(), expected) << "the flashed table, after a power cycle";

  // A loaded local table is in force before the flashed one.
  std::vector<double> other(32, 100.0);
  ASSERT_EQ(uddutStorePOWTXValuesToLocalTable(handle_, other.data(), 0, 0), 0);
  const std::vector<double> local = callPowers();
  EXPECT_DOUBLE_EQ(local[0], radio_->PaOutputDbm(0, 100, 0, 62));
}

TEST_F(RadioTest, StoredRssiOffsetsMakeTheReportMatchTheDownlink) {
  Make(0.0);
  const double downlink = testkit::SimPhoneTwoG::DownlinkMHz(0, 62);
  position_->Update([&](testkit::SimPositionState& s) {
    s.cableLossDb = {{900.0, 1.0}, {1800.0, 2.0}};
    s.radio2g.downlinkOn = true;
    s.radio2g.downlinkMHz = downlink;
    s.radio2g.downlinkLevelDbm = -60.0;
  });
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetSwitchedRx(handle_, 62, 0), 0);
  const double atPhone = -60.0 - testkit::CableLossAt(position_->Snapshot().cableLossDb, downlink);
  EXPECT_GT(std::fabs(Uplink().rssiReportDbm - atPhone), 1.5) << "the receiver's own gain error";

  int offset = 0, raw = 0;
  ASSERT_EQ(uddutResetLocalRSSIOffsetTable(handle_), 0);
  ASSERT_EQ(uddutMeasRSSIAndCalcOffsetStoreLocal(handle_, "Mid", static_cast<int>(std::lround(atPhone)), &offset, &raw), 0);
  EXPECT_NEAR(Uplink().rssiReportDbm, atPhone, 1.0);
  ASSERT_EQ(uddutStoreRSSIOffsetTableToGDFS(handle_), 0);
  PowerCycle();
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetSwitchedRx(handle_, 62, 0), 0);
  EXPECT_NEAR(Uplink().rssiReportDbm, atPhone, 1.0) << "the copied offsets, after the local ones went";
}

TEST_F(RadioTest, TheSameSeedGivesTheSamePhone) {
  Make(1.0);
  testkit::SimPhone twin;
  twin.Firmware().SetHardware([] {
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(11, "TheSameSeedGivesTheSamePhone");
    hw.xoOffsetPpm = 1.0;
    hw.rxGainErrorDb[0] = 2.5;
    return hw;
  }());
  testkit::SimPhoneTwoG twinRadio(twin);
  EXPECT_EQ(twinRadio.XoErrorPpm(), radio_->XoErrorPpm());
  for (int band = 0; band < 4; ++band) EXPECT_EQ(twinRadio.PaOutputDbm(band, 300), radio_->PaOutputDbm(band, 300));
  const testkit::SimPhoneHardware other = testkit::SimPhoneHardware::Made(12, Name());
  EXPECT_NE(other.paGainDb[0], phone_.Firmware().Hardware().paGainDb[0]);
}

TEST_F(RadioTest, PredistortionThatInvertsThePaImproves8pskQuality) {
  Make(0.0);
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "8PSK"), 0);
  ASSERT_EQ(uddutSetStaticTX0(handle_, 62, 500, 0, 0), 0);
  const double plain = Uplink().evmPercent;
  EXPECT_DOUBLE_EQ(plain, 9.0);
  // The PA's own compression at the table's 33 drive points, in 1/100 dB.
  const double gain = phone_.Firmware().Hardware().paGainDb[0];
  std::vector<double> table(33);
  for (int i = 0; i < 33; ++i) {
    const double word = 32.0 * (i + 1);
    table[static_cast<size_t>(i)] = (gain + 20.0 * std::log10(word / 256.0) - radio_->PaOutputDbm(0, word)) * 100.0;
  }
  ASSERT_EQ(uddutStoreAMCoefficientsToLocalTable(handle_, 0, 0, table.data()), 0);
  EXPECT_LT(Uplink().evmPercent, 2.5);
  ASSERT_EQ(uddutDisableLUT(handle_, 0), 0);
  EXPECT_DOUBLE_EQ(Uplink().evmPercent, plain) << "with the table switched off";
}

// The GMSK phase error follows the carrier's deviation: the VCO gain at the
// carrier over the band's 28 MHz/V design, scaled by the FM gain code in
// force (1/27 a code above the factory code 4). A weak VCO modulates short
// until a higher code is stored; a code too high overshoots.
TEST_F(RadioTest, TheStoredFmGainSetsThePhaseError) {
  Make(0.0);
  testkit::SimPhoneHardware hw = phone_.Firmware().Hardware();
  hw.vcoGainMHzPerV[0] = 22.0;
  phone_.Firmware().SetHardware(hw);
  const double vco = 22.0 * (1 + hw.vcoGainSlope * (22.4 / 35 - 0.5)) / 28.0;  // channel 62, 902.4 MHz
  auto expected = [&](int code) { return 1.5 + 5.0 * std::fabs(vco * (1 + (code - 4) / 27.0) - 1.0); };
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetStaticTX0(handle_, 62, 500, 0, 0), 0);
  const double factory = Uplink().phaseErrorDeg;
  EXPECT_NEAR(factory, expected(4), 1e-9);
  EXPECT_GT(factory, 2.4) << "a weak VCO on the factory code";
  struct Case {
    int code;
    bool nearer;  // than the factory code
  };
  for (const Case c : {Case{10, true}, Case{9, true}, Case{14, true}, Case{0, false}}) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(uddutCalculateAndStoreFmGainToGDFS(handle_, 62, c.code), 0);
    ASSERT_EQ(uddutSetStaticTX0(handle_, 62, 500, 0, 0), 0);
    EXPECT_NEAR(Uplink().phaseErrorDeg, expected(c.code), 1e-9);
    EXPECT_EQ(Uplink().phaseErrorDeg < factory, c.nearer);
  }
  EXPECT_GT(expected(14), expected(10)) << "overshooting";
  EXPECT_NEAR(expected(10), 1.5, 0.2);
  // The single-band store leaves DCS on its factory code; the code holds
  // over a power cycle.
  ASSERT_EQ(uddutCalculateAndStoreFmGainToGDFS(handle_, 62, 10), 0);
  EXPECT_EQ(phone_.Firmware().Flash().GetOr("LVCO.7.2", ""), "");
  PowerCycle();
  ASSERT_EQ(uddutSetFrequencyBandAndModulationType(handle_, "GSM900", "GMSK"), 0);
  ASSERT_EQ(uddutSetStaticTX0(handle_, 62, 500, 0, 0), 0);
  EXPECT_NEAR(Uplink().phaseErrorDeg, expected(10), 1e-9);
  // The all-bands store reaches every band.
  ASSERT_EQ(uddutCalculateAndStoreFmGainAllBandsToGDFS(handle_, 62, 6), 0);
  for (int band = 0; band < 4; ++band)
    EXPECT_EQ(phone_.Firmware().Flash().GetOr("LVCO.7." + std::to_string(band), ""), "6") << band;
  ASSERT_EQ(uddutResetRadio(handle_), 0);
  EXPECT_EQ(Uplink().phaseErrorDeg, 0.0) << "no carrier";
}

TEST_F(RadioTest, LoopbackBitErrorsFollowTheDownlinkLevel) {
  Make(0.0);
  const double sensitivity = phone_.Firmware().Hardware().sensitivityDbm;
  auto berAt = [&](double levelAtPhone) {
    position_->Update([&](testkit::SimPositionState& s) {
      s.radio2g.downlinkOn = true;
      s.radio2g.downlinkMHz = testkit::SimPhoneTwoG::DownlinkMHz(0, 62);
      s.radio2g.downlinkLevelDbm = levelAtPhone;
    });
    EXPECT_EQ(uddutSetFastCallLoopbackType(handle_, 1, nullptr, 0), 0);  // the phone publishes its state
    return Uplink().bitErrorPercent;
  };
  ASSERT_EQ(uddutSetFastCallSystemType(handle_, 0, nullptr, 0), 0);
  ASSERT_EQ(uddutSetFastCallTrafficChannel(handle_, 62, nullptr, 0), 0);
  ASSERT_EQ(uddutSetConnectFastCall(handle_, nullptr, 0), 0);
  const double atSensitivity = berAt(sensitivity);
  EXPECT_GT(atSensitivity, 0.5);
  EXPECT_LT(berAt(sensitivity + 10.0), atSensitivity / 10.0);
}

}  // namespace
