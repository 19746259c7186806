// twogtrim on the simulated bench: the real 2G tester driver talks to the
// simulated 8960 on the GPIB stand-in, the real GSM/EDGE phone library to the
// simulated phone behind the Vanto stand-in, and the tester measures what the
// phone sends. Calibrations converge on a good phone; a faulty one fails
// with the value that shows why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "twog_bench.h"
#include "twogtrim.h"
#include "calibration_input.h"

namespace {

using twogbench::kPhoneId;

class TrimBench : public twogbench::TwogBench {
 protected:
  // `edge`: the 8960's GSM/GPRS/EDGE application, which captures IQ records.
  explicit TrimBench(bool edge = false) : TwogBench(edge, 9) {}
  void SetUp() override {
    TwogBench::SetUp();
    if (HasFatalFailure()) return;
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf(Name()));
  }
  void TearDown() override {
    UtmNoData none{};
    if (module_) {
      Call("utmCleanup", &none);
      plat::FreeLibrary(module_);
    }
    baseband_.reset();
    radio_.reset();
  }
  // A phone of the bench as it comes from the factory (its crystal falls
  // about 0.4 ppm per coarse and 0.004 ppm per fine step), without
  // temperature drift, changed as the case needs; then both clients set up.
  void Make(const std::function<void(testkit::SimPhoneHardware&)>& change = {}) {
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(21, Name());
    hw.xoPpmPerC = 0;
    if (change) change(hw);
    hw_ = hw;
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(Name(), 21));
    phone_.Firmware().AttachPosition(position_);
    position_->SetBattery(3.8);
    radio_ = std::make_unique<testkit::SimPhoneTwoG>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);  // the temperature
    module_ = plat::LoadLibrary("twogtrim.dll");
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    twogtrim::SetupIndata phone{kPhoneId, "handsettwog.dll"};
    ASSERT_EQ(Call("utmSetup", &phone), 0) << params_.ErrorText;
    twogtrim::SetupGSMMobileTesterIndata tester{"GsmMobileTester1", "cellprobe2.dll", "YES", 0};
    twogtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    UtmNoData none{};
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -12345;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none, &params_);
  }
  std::string Message() const {
    const std::string text = params_.ErrorText;
    return text.substr(text.find('\n') + 1);
  }
  static twogtrim::XOCalibrationIndata XoIndata() { return twogbench::XoIndata(); }

  testkit::SimPhoneHardware hw_;
};

TEST_F(TrimBench, TheCrystalCalibrationConvergesAndStoresBothTrims) {
  Make([](testkit::SimPhoneHardware& hw) { hw.xoOffsetPpm = 5.3; });
  twogtrim::XOCalibrationIndata in = XoIndata();
  twogtrim::XOCalibrationOutdata out{};
  ASSERT_EQ(Call("utmXOCalibration", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.PpmTarget, 0.0);
  EXPECT_EQ(out.CalibratedXOCoarseT, radio_->XoCoarse());
  EXPECT_EQ(out.CalibratedXOFineT, radio_->XoFine());
  EXPECT_EQ(out.CalibrationOK, 1);
  EXPECT_LE(out.IterationSteps, 24);
  EXPECT_GE(out.TarFreqErrXOFineTMin, 2.0);  // the coarse search ends at or above its target
  EXPECT_LT(out.TarFreqErrXOFineTMin, 2.0 + 2.0);
  EXPECT_NEAR(out.FreqErrAtCalibPoint, 0.0, 0.05);
  EXPECT_NEAR(radio_->XoErrorPpm(), 0.0, 0.07);
}

TEST_F(TrimBench, ACrystalFarOffFailsWithItsError) {
  Make([](testkit::SimPhoneHardware& hw) { hw.xoOffsetPpm = 30.0; });
  twogtrim::XOCalibrationIndata in = XoIndata();
  twogtrim::XOCalibrationOutdata out{};
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), 1020);

  EXPECT_EQ(Message(),
            ":The gradient algorithm for the calibration did not succeed, new XOCoarseT dac setting were out of range");
  EXPECT_NEAR(out.TarFreqErrXOFineTMin, 30.0 - 512 * hw_.xoFinePpmPerStep, 0.05);
  EXPECT_EQ(out.CalibratedXOCoarseT, -2147483647);
}

TEST_F(TrimBench, CentringAndTheGradientTestReadTheCrystal) {
  Make([](testkit::SimPhoneHardware& hw) { hw.xoOffsetPpm = 0.5; });
  // 0.5 ppm off at the centre: about 125 fine steps of 4 ppb.
  twogtrim::XOCenteringIndata centre{62, "GMSK", "GSM900", 5, 5, 0, 20, -20, 4};
  twogtrim::XOCenteringOutdata out{};
  ASSERT_EQ(Call("utmXOCentering", &centre, &out), 0) << params_.ErrorText << " after " << out.Measurements;
  EXPECT_LE(std::fabs(out.LastErrorPpb), 20.0);
  EXPECT_LE(out.Measurements, 5);
  EXPECT_NEAR(radio_->XoErrorPpm() * 1000, out.LastErrorPpb, 15.0);
  EXPECT_NEAR(radio_->XoFine(), 512 + 0.5 / -hw_.xoFinePpmPerStep, 6);
  twogtrim::XOTestRDIndata gradient{62, 200, 10, 40, 5, 0, 30.0, "GSM900", "GMSK", 20, 40};
  twogtrim::XOTestRDOutdata slope{};
  ASSERT_EQ(Call("utmXOTestRD", &gradient, &slope), 0) << params_.ErrorText;
  EXPECT_NEAR(slope.Gradient, hw_.xoCoarsePpmPerStep, 0.005);
}

TEST_F(TrimBench, VcoCalibrationSelectsFromTheMeasuredGain) {
  struct Case {
    const char* name;
    double gainMHzPerV;
    int fmGain;
  };
  // Thresholds on the difference in tenths: 40, 30, .., -100.
  const Case cases[] = {{"a phone on its reference", 27.0, 4}, {"a weak VCO", 22.0, 9}, {"a strong VCO", 35.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    module_ = nullptr;
    Make([&](testkit::SimPhoneHardware& hw) { hw.vcoGainMHzPerV[0] = c.gainMHzPerV; });
    twogtrim::VCOFullCalibrationIndata in = twogbench::VcoIndata(2, 9);
    twogtrim::VCOFullCalibrationOutdata out{};
    ASSERT_EQ(Call("utmVCOFullCalibration", &in, &out), 0) << params_.ErrorText;
    // Channel 62 lies at 64 % of the band, where the gain is 1.4 % above the middle's.
    EXPECT_NEAR(out.dMeasuredVcoGain, c.gainMHzPerV * (1 + hw_.vcoGainSlope * (22.4 / 35 - 0.5)), 0.06);
    EXPECT_EQ(out.iFMGainMid, c.fmGain);
    EXPECT_EQ(out.iPLLBWMid, c.fmGain);
  }
}

TEST_F(TrimBench, VcoTestShowsTheGainRisingOverTheBand) {
  Make();
  twogtrim::VCOTestRnDIndata in{};
  const int channels[] = {1, 30, 62, 95, 124};
  for (int c = 0; c < 5; ++c) in.MsTxChannel[c] = channels[c];
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  for (int i = 0; i < twogtrim::kVcoThresholds; ++i) in.FMGainThresholds[i] = 40 - 5 * i;
  in.ReferenceVcoGain = hw_.vcoGainMHzPerV[0];
  in.FMGainFirst = 0;
  in.FMGainLast = 14;
  twogtrim::VCOTestRnDOutdata out{};
  ASSERT_EQ(Call("utmVCOTestRnD", &in, &out), 0) << params_.ErrorText;
  for (int c = 1; c < 5; ++c) EXPECT_GT(out.VcoGain[c], out.VcoGain[c - 1]) << c;
  // Channel 62 (902.4 MHz) lies at 64 % of the band's 880..915 MHz.
  EXPECT_NEAR(out.VcoGain[2], hw_.vcoGainMHzPerV[0] * (1 + hw_.vcoGainSlope * (22.4 / 35 - 0.5)), 0.06);
  EXPECT_GT(out.SubBandOffset[0], 0);  // the low channel selects a higher FM gain than the middle
  EXPECT_LT(out.SubBandOffset[3], 0);
}

TEST_F(TrimBench, AmOffsetCalibrationShowsAFaultyAdc) {
  struct Case {
    const char* name;
    double adcMv;
    double expectedAdcOffsetMv;  // reference 50 mV less the phone's reading at gain 0
  };
  const Case cases[] = {{"a good phone", 15.0, 50 - (40 + 15)}, {"an ADC far off", 60.0, 50 - (40 + 60)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    module_ = nullptr;
    Make([&](testkit::SimPhoneHardware& hw) {
      hw.amOffsetBaseMv = 40.0;
      hw.amOffsetMvPerCode = 0.12;
      hw.amOffsetAdcMv = c.adcMv;
    });
    twogtrim::AMOffsetCalibrationIndata in{};
    const int points[] = {10, 20, 30, 40, 60, 80, 100, 130, 160, 190, 220, 250};
    for (int j = 0; j < twogtrim::kAMGainCalibPoints; ++j) in.rgiAMGainCalibPoints[j] = points[j];
    in.AMOffsetRefValue = 50;
    in.AMOffsetStepSize = 0.001;
    in.UseAverage = 1;
    twogtrim::AMOffsetCalibrationOutdata out{};
    ASSERT_EQ(Call("utmAMOffsetCalibration", &in, &out), 0) << params_.ErrorText;
    EXPECT_NEAR(out.dADC_Offset, c.expectedAdcOffsetMv, 1e-6);
    EXPECT_EQ(out.dMaxDiff_AMOffsetVolt_AllAMGain, 0.0);  // the phone answers alike each time
    // 0.12 mV per gain code over 255 codes, less the ADC offset, in 1 mV codes.
    EXPECT_NEAR(out.iMaxDiff_AMOffset_CalRef, std::fabs(c.expectedAdcOffsetMv) + (c.expectedAdcOffsetMv < 0 ? 31 : -31), 2);
  }
}

TEST_F(TrimBench, RssiCalibrationCorrectsTheReceiversGainError) {
  struct Case {
    const char* name;
    double gainErrorDb;
  };
  const Case cases[] = {{"a receiver on its level", 0.0}, {"one reading 4 dB high", 4.0}, {"one reading 3 dB low", -3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    module_ = nullptr;
    Make([&](testkit::SimPhoneHardware& hw) {
      hw.rxGainErrorDb[0] = c.gainErrorDb;
      hw.channelRippleDb = 0;
    });
    // The cable loses 1.5 dB, which the tester corrects.
    position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{800.0, 1.5}, {2000.0, 1.5}}; });
    tester_.Write("SYST:CORR:SFR 800000000HZ,2000000000HZ;:SYST:CORR -1.5,-1.5");
    twogtrim::RSSICalibrationAndAGCIndata in{62, 0, -90.0, -65.0, -40.0, "GSM900", "GMSK"};
    twogtrim::RSSICalibrationAndAGCOutdata out{};
    ASSERT_EQ(Call("utmRSSICalibrationAndAGC", &in, &out), 0) << params_.ErrorText;
    // The phone's readings at the three levels before its offsets.
    EXPECT_NEAR(out.iRSSIValueAGCHigh, -90.0 + c.gainErrorDb, 1.0);
    EXPECT_NEAR(out.iRSSIValueAGCMid, -65.0 + c.gainErrorDb, 1.0);
    EXPECT_NEAR(out.iRSSIValueAGCLow, -40.0 + c.gainErrorDb, 1.0);
    EXPECT_FALSE(position_->Snapshot().radio2g.downlinkOn) << "the downlink is off again";
    // A later downlink reads right in every AGC range, from the stored offsets.
    for (double level : {-95.0, -70.0, -45.0}) {
      link_.SetDownlink(true, testkit::SimPhoneTwoG::DownlinkMHz(0, 62), level + 1.5, true);
      // The phone reads the downlink on its next tick.
      double report = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      do {
        std::this_thread::yield();
        report = position_->Snapshot().radio2g.rssiReportDbm;
      } while (std::fabs(report - level) > 1.0 && std::chrono::steady_clock::now() < until);
      EXPECT_NEAR(report, level, 1.0) << level;
    }
  }
}

// The power calibration captures the phone's ramped bursts with the 8960's
// EDGE application.
class PowerBench : public TrimBench {
 protected:
  PowerBench() : TrimBench(true) {
    Reported().clear();
    Logged().clear();
    params_.ErrorCallback = [](int, int, const char*, const char* message) { Reported() = message; };
    params_.LogCallback = [](const char* line) { Logged().push_back(line); };
  }
  static std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
  }
  // The message of the last failure the module reported.
  static std::string& Reported() {
    static std::string text;
    return text;
  }
  // Ramp 3096..4096 at one DAC step per 1/3.25 MHz: one period 615 us over
  // the top 2.4 dB of amplitude; the burst window is one symbol on the first
  // top.
  int SetUpCapture() {
    twogtrim::SetupPowerCalAndPreDistIndata in{0, 3096, 1, 3, 2, -10e-6, 1, -84};
    return Call("utmSetupPowerCalAndPreDist", &in);
  }
  // GSM900 GMSK levels 5..19 from 32 dBm down in 2 dB; 8PSK 8..19 from 26;
  // the zones' captures 2 dB apart, within the reach of the one before.
  static twogtrim::PowerCalAndPreDistIndata Indata() {
    twogtrim::PowerCalAndPreDistIndata in{};
    in.Band = 900;
    in.ExpectedPower = 30;
    in.StartAMGain = 236;
    in.Channel = 62;
    in.GdfsTableIndex = 0;
    in.ZoneCaptureDelay = 0;
    in.ReferenceCaptureDelay = 0;
    in.AMScale = 1;
    in.MinBurstMagnitude = 3.0;  // 22.5 dBm
    in.BackOff = 1.0;
    const double zones[] = {33, 32, 30, 28, 26, 24};
    for (int a = 0; a < 6; ++a) in.ZoneTargets[a] = zones[a];
    for (int i = 0; i < 32; ++i) {
      in.GmskTargets[i] = 32 - 2 * std::max(0, i - 5);
      in.EpskTargets[i] = 26 - 2 * std::max(0, i - 8);
    }
    for (int k = 0; k < 12; ++k) {
      in.GmskMsTargets[k] = 32 - 2.5 * k;
      in.EpskMsTargets[k] = 26 - 2 * k;
    }
    return in;
  }
  std::vector<int> Stored(const std::string& key) {
    std::vector<int> values;
    std::stringstream in(phone_.Firmware().Flash().GetOr(key, ""));
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::stoi(item));
    return values;
  }
  static double Linear(int code) { return std::ldexp(1.0 + (code & 31) / 32.0, (code >> 5) & 7); }
};

TEST_F(PowerBench, AnIdealPaGivesFlatTablesAndEveryLevelOnTarget) {
  Make([](testkit::SimPhoneHardware& hw) {
    for (int b = 0; b < 4; ++b) {
      hw.paSaturationDbm[b] = 80;  // no compression
      hw.paPhaseDeg[b] = 0;
    }
    hw.xoOffsetPpm = 0.2;  // a frequency offset the tables must not show
  });
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  in.StartAMGain = 208;  // about 33.5 dBm through this PA
  ASSERT_EQ(SetUpCapture(), 0) << Reported();
  twogtrim::PowerCalAndPreDistOutdata out{};
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0) << Reported();
  for (int k = 0; k < 25; ++k) EXPECT_EQ(out.ZoneFlags[k], 0) << k;
  EXPECT_NEAR(out.Pz1BurstPower, radio_->PaOutputDbm(0, Linear(out.Pz1AMGain) * 4, 0, 62), 0.1);
  const std::vector<int> am = Stored("LPLT.0.GDFS"), pm = Stored("LPLT.1.GDFS");
  ASSERT_EQ(am.size(), 165u);
  ASSERT_EQ(pm.size(), 165u);
  // A one-symbol window on a triangle's peak reads about 0.07 % low: up to 3 of 4096.
  for (int v : am) EXPECT_LE(std::abs(v), 3) << ::testing::PrintToString(am);
  for (int v : pm) EXPECT_LE(v, 1.0 * 16384 / 360) << ::testing::PrintToString(pm);  // within a degree
  // Every GMSK level's AM gain sends its target power.
  const std::vector<int> gains = Stored("LPTX.AMGAIN.0");
  ASSERT_GE(gains.size(), 20u);
  for (int level = 5; level <= 19; ++level) {
    const double dbm = radio_->PaOutputDbm(0, Linear(gains[static_cast<size_t>(level)]) * 4, 0, 62);
    EXPECT_NEAR(dbm, in.GmskTargets[level], 0.5) << "level " << level;
  }
}

TEST_F(PowerBench, ABurstBeyondTheAnalyzersHeadroomIsCapturedAgainHigher) {
  Make();
  ASSERT_EQ(SetUpCapture(), 0) << Reported();
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  in.ZoneTargets[0] = 24;  // the reference capture expects 25 dBm: the burst's 33 overflow it
  twogtrim::PowerCalAndPreDistOutdata out{};
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0) << Reported();
  EXPECT_EQ(std::count(Logged().begin(), Logged().end(), "Overflow detected. Max power level increased."), 1);
  EXPECT_GT(out.ReferenceBurstPower, 32.0) << "the second capture, at 29 dBm expected";
  EXPECT_NEAR(out.Pz1BurstPower, in.ZoneTargets[1], 0.5);
}

TEST_F(PowerBench, AFactoryPaIsCalibratedWithItsCompression) {
  Make();
  ASSERT_EQ(SetUpCapture(), 0) << Reported();
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  twogtrim::PowerCalAndPreDistOutdata out{};
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0) << Reported();
  EXPECT_GT(out.ReferenceBurstPower, 30.0);
  const std::vector<int> am = Stored("LPLT.0.GDFS");
  ASSERT_EQ(am.size(), 165u);
  // Zone 1 runs into the PA's compression: its table lifts the top inputs.
  EXPECT_GT(*std::max_element(am.begin(), am.begin() + 33), 2) << ::testing::PrintToString(am);
  EXPECT_NEAR(out.Pz1BurstPower, in.ZoneTargets[1], 0.5);
  // The top level is the one zone 1 captured.
  const std::vector<int> gains = Stored("LPTX.AMGAIN.0");
  ASSERT_GE(gains.size(), 20u);
  EXPECT_NEAR(radio_->PaOutputDbm(0, Linear(gains[5]) * 4, 0, 62), in.GmskTargets[5], 0.5);
}

TEST_F(PowerBench, AWeakPaFailsOnItsBurstMagnitude) {
  Make([](testkit::SimPhoneHardware& hw) { hw.paGainDb[0] = 12.0; });
  ASSERT_EQ(SetUpCapture(), 0) << Reported();
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  twogtrim::PowerCalAndPreDistOutdata out{};
  EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 1020);
  EXPECT_EQ(Reported().substr(0, Reported().find('\n')), "Measured burst magnitude too low") << Reported();
  EXPECT_LT(out.ReferenceBurstPower, 22.5);
  EXPECT_TRUE(phone_.Firmware().Flash().GetOr("LPLT.0.GDFS", "").empty()) << "no tables stored";
}

}  // namespace
