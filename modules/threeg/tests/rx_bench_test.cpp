// threegtrim's receiver calibrations on the simulated bench: the tester's CW
// generator reaches the phone through the cable, and the phone's readings
// follow it through its RX gain and AGC.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "testkit/sim_phone_flash.h"
#include "trim_bench.h"

namespace {

using testkit::SimPhoneHardware;
using trimbench::Logged;

constexpr int kDownlink = 10700;  // band I, 2140 MHz
constexpr double kLossDb = 1.6;   // the cable at 2140 MHz, between 1.5 at 1900 and 1.8 at 2200

class RxBench : public trimbench::TrimBench {
 protected:
  RxBench() {
    auto& a = *agc_;
    a.DownlinkUarfcn = kDownlink;
    a.AgcMax = 90;
    a.GeneratorFrequencyMHz = 2140.0;
    a.ReadRssiTable = "YES";
    a.CalculateAgcGmax = "YES";
    const double levels[] = {-25, -50, -95, -60, -40, -30};
    for (size_t i = 0; i < std::size(levels); ++i) a.Levels[i] = levels[i];
    a.NumberOfLevels = static_cast<int>(std::size(levels));
    a.LowerAgcLevel = -60;
    a.UpperAgcLevel = -40;
    a.RxArgument = 0;
  }
  // A phone whose band I receiver is `gainErrorDb` off, diversity `diversityDb`
  // more, with a bench file's `fault` on top.
  void Jig(double gainErrorDb, double diversityDb = 0.0, const char* fault = nullptr) {
    TrimBench::Jig([&](SimPhoneHardware& hw) {
      for (double& error : hw.wRxGainErrorDb) error = gainErrorDb;
      hw.wDiversityErrorDb = diversityDb;
      if (fault) trimbench::Plant(fault, hw);
    });
  }
  // The phone's main-branch reading of a downlink level, in tenths of a dBm.
  static double Expected(double level, double gainErrorDb) { return (level - kLossDb + gainErrorDb) * 10.0; }

  std::unique_ptr<threegtrim::RxAgcIndata> agc_ = std::make_unique<threegtrim::RxAgcIndata>();
  std::unique_ptr<threegtrim::RxAgcOutdata> agcOut_ = std::make_unique<threegtrim::RxAgcOutdata>();
};

TEST_F(RxBench, AHealthyReceiverIsCalibratedAndItsAkTableStored) {
  Jig(0.4);
  ASSERT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), 0) << params_.ErrorText;
  // The Ak readings at -25, -50 and -95 dBm: the level at the connector, with
  // the channel's ripple of a few tenths.
  const double levels[] = {-25, -50, -95};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(agcOut_->Ak[i], Expected(levels[i], 0.4), 3.0) << levels[i];
  EXPECT_NEAR(agcOut_->iAGC_LL, Expected(-60, 0.4), 3.0);
  EXPECT_NEAR(agcOut_->iAGC_UL, Expected(-40, 0.4), 3.0);
  EXPECT_EQ(agcOut_->AGC_CR, 16) << "the held AGC's range";
  EXPECT_EQ(agcOut_->iAGC_MAX, 16 + 71);
  EXPECT_TRUE(Logged("Calculation of AGC_GMAX"));
  // Neighbouring readings in measuring order: 20 dB the smallest step (-60
  // to -40 dBm), 45 dB the largest (-50 to -95 dBm).
  EXPECT_NEAR(agcOut_->SmallestStep, 20.0, 0.5);
  EXPECT_NEAR(agcOut_->LargestStep, 45.0, 0.5);
  EXPECT_EQ(agcOut_->InterpolationResult, 0);
  // Every reading the phone collected went into its tables (the RSSI table
  // reads in dB), and the Ak table into its flash.
  ASSERT_EQ(agcOut_->RssiTableCount, 5);
  EXPECT_NEAR(agcOut_->RssiTable[2], Expected(-95, 0.4) / 10.0, 1.0);
  const auto flashed = phone_.Firmware().Flash().Get("W.AK");
  ASSERT_TRUE(flashed.has_value());
  EXPECT_EQ(std::count(flashed->begin(), flashed->end(), ',') + 1, 5);
  EXPECT_FALSE(position_->Snapshot().radio3g.downlinkOn) << "the generator is off at the end";

  // Measured rather than calculated: the RX power at the last level, in dBm.
  agc_->CalculateAgcGmax = "NO";
  ASSERT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), 0) << params_.ErrorText;
  EXPECT_NEAR(agcOut_->iAGC_MAX, -30 - kLossDb + 0.4, 1.0);
}

TEST_F(RxBench, AReceiverTenDecibelsLowShowsInItsAkValues) {
  Jig(0.0, 0.0, "wcdma_rx_gain:-10");
  ASSERT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), 0) << params_.ErrorText;
  // -95 dBm lies at the noise floor then: only the first two show the full 10 dB.
  const double levels[] = {-25, -50};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(agcOut_->Ak[i], Expected(levels[i], -10.0), 3.0) << levels[i];
    EXPECT_LT(agcOut_->Ak[i], Expected(levels[i], 0.0) - 90) << levels[i];
  }
}

TEST_F(RxBench, TheGeneratorReachesThePhoneOnlyWithinItsChannel) {
  Jig(0.0);
  // 1 MHz off the carrier is still within the channel.
  agc_->GeneratorFrequencyMHz = 2141.0;
  ASSERT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), 0) << params_.ErrorText;
  EXPECT_NEAR(agcOut_->Ak[0], Expected(-25, 0.0), 3.0);
  agc_->GeneratorFrequencyMHz = 2141.1;
  EXPECT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), threegtrim::kCodeBadArgument);
  // A phone tuned to another channel than the generator hears nothing of it.
  agc_->GeneratorFrequencyMHz = 2140.0;
  agc_->DownlinkUarfcn = kDownlink + 25;  // 5 MHz up: the check allows no such pair
  EXPECT_EQ(Call("utmRXAGCDynamicsAndRSSITable", agc_.get(), agcOut_.get()), threegtrim::kCodeBadArgument);
}

TEST_F(RxBench, RssiCompensationStepsAreTakenFromTheDiversityReadingAgainstTheReference) {
  Jig(0.0, -3.0);
  auto in = std::make_unique<threegtrim::RssiFreqCompIndata>();
  auto out = std::make_unique<threegtrim::RssiFreqCompOutdata>();
  const int channels[] = {10562, 10600, 10650, 10700, 10750, 10800, 10838};
  in->NumberOfChannels = static_cast<int>(std::size(channels));
  for (int i = 0; i < in->NumberOfChannels; ++i) {
    in->Channels[i] = channels[i];
    in->FrequenciesMHz[i] = channels[i] / 5.0;
  }
  in->ReferenceIndex = 3;
  in->DownlinkLevel = -60.0;
  in->StepSize = 1.0;
  ASSERT_EQ(Call("utmRXRSSIFreqCompensation", in.get(), out.get()), 0) << params_.ErrorText;
  EXPECT_EQ(out->Steps[3], 0) << "the reference channel's own step";
  EXPECT_NEAR(out->ReferenceReading, -60.0 - kLossDb - 3.0, 1.0) << "the third value: the diversity branch";
  for (int i = 0; i < in->NumberOfChannels; ++i) EXPECT_LE(std::abs(out->Steps[i]), 1) << channels[i];
  EXPECT_FALSE(position_->Snapshot().radio3g.downlinkOn);
  // A generator left on another channel: the phone's reading drops to its
  // noise floor, and the step shows it.
  in->FrequenciesMHz[6] = channels[0] / 5.0;
  ASSERT_EQ(Call("utmRXRSSIFreqCompensation", in.get(), out.get()), 0) << params_.ErrorText;
  EXPECT_LT(out->Steps[6], -30);
}

}  // namespace
