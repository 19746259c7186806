// twogtrim on the simulated bench: the real 2G tester driver talks to the
// simulated 8960 on the GPIB stand-in, the real GSM/EDGE phone library to the
// simulated phone behind the Vanto stand-in, and the tester measures what the
// phone sends. Calibrations converge on a good phone; a faulty one fails
// with the value that shows why.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
#include "twogtrim.h"

namespace {

constexpr int kAddress = 14;
constexpr const char* kPhoneId = "Zirovodur4-1";

class TrimBench : public ::testing::Test {
 protected:
  TrimBench() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus_.AddInstrument("GSMT1", "AGE5515C E1960A");
    bus_.AddLogicalId("GsmMobileTester1", "GSMT1");
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("GSMT1", 0, kAddress));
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
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // A phone of the bench whose crystal falls 0.4 ppm per coarse and 0.004 ppm
  // per fine step, changed as the case needs; then both clients set up.
  void Make(const std::function<void(testkit::SimPhoneHardware&)>& change = {}) {
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(21, Name());
    hw.xoCoarsePpmPerStep = -0.4;
    hw.xoFinePpmPerStep = -0.004;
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
  static twogtrim::XOCalibrationIndata XoIndata() {
    twogtrim::XOCalibrationIndata in{};
    in.MsTxChannel = 62;
    in.iPowTx = 200;
    in.VgaGain = 10;
    in.AmOffset = 40;
    in.NumberofBurstsForAveraging = 5;
    in.DelayTimeBeforeMeasure = 0;
    in.TemperatureBoundaries[0] = -20;
    in.TemperatureBoundaries[1] = 10;
    in.TemperatureBoundaries[2] = 70;
    in.PpmTargets[0] = 0.3;
    in.PpmTargets[1] = 0.0;
    in.ExpectedPowerLevel = 30;
    in.FrequencyBand = "GSM900";
    in.ModulationType = "GMSK";
    in.XOFineTTolerance = 0.05;
    in.MaxXOCoarseTuneSetting = testkit::SimPhoneHardware::kXoCoarseMax;
    in.MinXOCoarseTuneSetting = 0;
    in.XOCoarseTInit = testkit::SimPhoneHardware::kXoCoarseCentre;
    in.XOFineTInit = testkit::SimPhoneHardware::kXoFineCentre;
    in.Gradient = -0.4;
    in.TarFeXOFineTMin = 2.0;   // fine tune 0 lies 2 ppm above the centre
    in.TarFeXOFineTMax = -1.0;  // and fine tune 1023 at least 1 ppm below the target
    in.TarFeXOFineT = 0.0;
    in.NumberOfTemperatures = 3;
    return in;
  }

  testkit::FakeBus bus_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  testkit::RadioLink link_{*position_, 9};
  testkit::SimTester2g tester_{testkit::SimTester2g::Agilent8960Gsm(), &link_};
  testkit::SimTester2gGpibModel served_{tester_};
  testkit::GpibSim address_{0, kAddress, testkit::GpibSim::kNoSecondary, &served_};
  testkit::SimPhone phone_;
  testkit::SimPhoneHardware hw_;
  std::unique_ptr<testkit::SimPhoneTwoG> radio_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  plat::LibraryHandle module_ = nullptr;
  SystemParams params_{};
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
  EXPECT_NEAR(out.TarFreqErrXOFineTMin, 30.0 + 512 * 0.004, 0.05);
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
  EXPECT_NEAR(radio_->XoFine(), 512 + 125, 6);
  twogtrim::XOTestRDIndata gradient{62, 200, 10, 40, 5, 0, 30.0, "GSM900", "GMSK", 20, 40};
  twogtrim::XOTestRDOutdata slope{};
  ASSERT_EQ(Call("utmXOTestRD", &gradient, &slope), 0) << params_.ErrorText;
  EXPECT_NEAR(slope.Gradient, -0.4, 0.005);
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
    twogtrim::VCOFullCalibrationIndata in{};
    in.MsTxChannel = 62;
    in.FrequencyBand = "GSM900";
    in.ModulationType = "GMSK";
    for (int i = 0; i < twogtrim::kVcoThresholds; ++i) {
      in.FMGainThresholds[i] = 40 - 10 * i;
      in.PLLBwThresholds[i] = 40 - 10 * i;
    }
    in.ReferenceVcoGain = 27.0;
    in.FMGainFirst = 2;
    in.FMGainLast = 9;
    in.PLLBwFirst = 2;
    in.PLLBwLast = 9;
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

}  // namespace
