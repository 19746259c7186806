// The GSM/EDGE calibrations and the tests after them on one simulated phone:
// twogverify reads the phone as it comes from the factory, twogtrim tunes its
// crystal, VCO, receiver and transmit power over the 8960's EDGE
// application, and twogverify reads it again. Each test reads the tuned
// phone nearer its nominal value than the same phone untuned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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
#include "twog_bench.h"
#include "twogtrim.h"
#include "twogverify.h"
#include "verify_numerics.h"
#include "calibration_input.h"

namespace {

using twogbench::kPhoneId;
constexpr int kChannel = 62;  // E-GSM, 902.4 MHz up
constexpr double kCableLossDb = 1.5;
constexpr double kBsPower = -60.0;  // RXLEV 50 at the phone

// What twogverify reads of the phone.
struct Reading {
  double gmskPower[3];  // levels 5, 10 and 15
  double frequencyErrorHz;
  double phaseErrorDeg;
  int rxLevel;
};

class CalibratedBench : public twogbench::TwogBench {
 protected:
  CalibratedBench() : TwogBench(true, 9) {}
  void SetUp() override {
    TwogBench::SetUp();
    if (HasFatalFailure()) return;
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf(Name()));
    position_->Update([](testkit::SimPositionState& s) {
      s.cableLossDb = {{800.0, kCableLossDb}, {2000.0, kCableLossDb}};
    });
    // The station's loss step: the tester corrects the cable.
    tester_.Write("SYST:CORR:SFR 800000000HZ,2000000000HZ;:SYST:CORR -1.5,-1.5");
  }
  void TearDown() override {
    Unload();
    baseband_.reset();
    radio_.reset();
  }
  // A factory phone off on every count: its crystal 5 ppm off, its VCO weak,
  // its receiver reading 4 dB high, its power table the factory one.
  void Jig() {
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(21, Name());
    hw.xoPpmPerC = 0;
    hw.xoOffsetPpm = 5.3;
    hw.vcoGainMHzPerV[0] = 22.0;
    hw.rxGainErrorDb[0] = 4.0;
    hw.channelRippleDb = 0;
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(Name(), 21));
    phone_.Firmware().AttachPosition(position_);
    position_->SetBattery(3.8);
    radio_ = std::make_unique<testkit::SimPhoneTwoG>(phone_);
    baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);
  }

  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -12345;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
  }
  void Unload() {
    if (!module_) return;
    twogverify::DutIndata dut{1};
    Call("utmCleanup", verifying_ ? static_cast<void*>(&dut) : static_cast<void*>(&none_));
    plat::FreeLibrary(module_);
    module_ = nullptr;
  }

  // twogverify's readings: GMSK power of three levels, phase and frequency
  // error in test mode, and the RXLEV of a fast call's downlink.
  Reading Verify() {
    Reading r{};
    module_ = plat::LoadLibrary("twogverify.dll");
    verifying_ = true;
    EXPECT_NE(module_, nullptr) << plat::LastLoadError();
    if (!module_) return r;
    twogverify::SetupIndata setup{1, 1, kPhoneId, nullptr, "handsettwog.dll", "voltsource.dll", 0};
    EXPECT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    twogverify::SetupGSMMobileTesterIndata tester{1, "GsmMobileTester1", "cellprobe2.dll", "YES", 0};
    twogverify::TesterTypeOutdata type{};
    EXPECT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;
    const int levels[] = {5, 10, 15};
    for (int k = 0; k < 3; ++k) {
      twogverify::OutputPowerIndata power{1, kChannel, levels[k], 10, 0, kBsPower, "GSM900", "GMSK", "TM"};
      twogverify::OutputPowerOutdata out{};
      EXPECT_EQ(Call("utmOutputPower", &power, &out), 0) << params_.ErrorText;
      r.gmskPower[k] = out.Power;
    }
    twogverify::PhaseAndFrequencyErrorIndata phase{1, kChannel, 5, 10, 0, kBsPower, "GSM900", "TM"};
    twogverify::PhaseAndFrequencyErrorOutdata phaseOut{};
    EXPECT_EQ(Call("utmPhaseAndFrequencyError", &phase, &phaseOut), 0) << params_.ErrorText;
    r.frequencyErrorHz = phaseOut.FrequencyError;
    r.phaseErrorDeg = phaseOut.RmsPhaseError;
    twogverify::SetupCallIndata call{1, 20, 5, kChannel, 3, 0, 5, kBsPower, "GSM900"};
    twogverify::CallStateOutdata state{};
    EXPECT_EQ(Call("utmSetupCall", &call, &state), 0) << params_.ErrorText;
    EXPECT_EQ(state.CallState, twogverify::kCallConnected);
    twogverify::ReceiverRXLevelIndata rx{1, 5, kChannel, 0, 0, 63, 50, 1, 3, kBsPower, "GSM900"};
    twogverify::ReceiverRXLevelOutdata rxOut{};
    EXPECT_EQ(Call("utmReceiverRXLevel", &rx, &rxOut), 0) << params_.ErrorText;
    r.rxLevel = rxOut.RxLevel;
    twogverify::DutIndata dut{1};
    EXPECT_EQ(Call("utmReleaseCall", &dut), 0) << params_.ErrorText;
    Unload();
    return r;
  }

  // twogtrim's calibrations, each stored in the phone's flash.
  void Calibrate() {
    module_ = plat::LoadLibrary("twogtrim.dll");
    verifying_ = false;
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    twogtrim::SetupIndata phone{kPhoneId, "handsettwog.dll"};
    ASSERT_EQ(Call("utmSetup", &phone), 0) << params_.ErrorText;
    twogtrim::SetupGSMMobileTesterIndata tester{"GsmMobileTester1", "cellprobe2.dll", "YES", 0};
    twogtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;

    twogtrim::XOCalibrationIndata xo = twogbench::XoIndata();
    xo.MsTxChannel = kChannel;
    twogtrim::XOCalibrationOutdata xoOut{};
    ASSERT_EQ(Call("utmXOCalibration", &xo, &xoOut), 0) << params_.ErrorText;

    twogtrim::VCOFullCalibrationIndata vco = twogbench::VcoIndata(0, 14);
    vco.MsTxChannel = kChannel;
    twogtrim::VCOFullCalibrationOutdata vcoOut{};
    ASSERT_EQ(Call("utmVCOFullCalibration", &vco, &vcoOut), 0) << params_.ErrorText;
    fmGain_ = vcoOut.iFMGainMid;

    twogtrim::RSSICalibrationAndAGCIndata rssi{kChannel, 0, -90.0, -65.0, -40.0, "GSM900", "GMSK"};
    twogtrim::RSSICalibrationAndAGCOutdata rssiOut{};
    ASSERT_EQ(Call("utmRSSICalibrationAndAGC", &rssi, &rssiOut), 0) << params_.ErrorText;

    // The power calibration: ramp 3096..4096, the window one symbol on the
    // first top; every GMSK level's target its nominal power.
    twogtrim::SetupPowerCalAndPreDistIndata capture{0, 3096, 1, 3, 2, -10e-6, 1, -84};
    ASSERT_EQ(Call("utmSetupPowerCalAndPreDist", &capture), 0) << params_.ErrorText;
    twogtrim::PowerCalAndPreDistIndata power{};
    power.Band = 900;
    power.ExpectedPower = 30;
    power.StartAMGain = 236;
    power.Channel = kChannel;
    power.AMScale = 1;
    power.MinBurstMagnitude = 3.0;
    power.BackOff = 1.0;
    const double zones[] = {33, 32, 30, 28, 26, 24};
    for (int a = 0; a < 6; ++a) power.ZoneTargets[a] = zones[a];
    for (int i = 0; i < 32; ++i) {
      power.GmskTargets[i] = twogverify::ExpectedPowerFromPcl(std::max(i, 5), "GSM900", "GMSK");
      power.EpskTargets[i] = twogverify::ExpectedPowerFromPcl(std::max(i, 8), "GSM900", "8PSK");
    }
    for (int k = 0; k < 12; ++k) {
      power.GmskMsTargets[k] = 32 - 2.5 * k;
      power.EpskMsTargets[k] = 26 - 2 * k;
    }
    twogtrim::PowerCalAndPreDistOutdata powerOut{};
    ASSERT_EQ(Call("utmPowerCalAndPreDist", &power, &powerOut), 0) << params_.ErrorText;
    Unload();
  }

  bool verifying_ = false;
  int fmGain_ = -1;
  UtmNoData none_{};
};

TEST_F(CalibratedBench, EveryTestReadsTheTunedPhoneNearerThanTheFactoryOne) {
  Jig();
  const Reading before = Verify();
  Calibrate();
  const Reading after = Verify();
  // Every level nearer its nominal power; the top level, which zone 1's
  // capture reads, on it.
  const double targets[] = {33.0, 23.0, 13.0};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(targets[k]);
    EXPECT_LT(std::fabs(after.gmskPower[k] - targets[k]), std::fabs(before.gmskPower[k] - targets[k]))
        << before.gmskPower[k] << " -> " << after.gmskPower[k];
  }
  EXPECT_LT(before.gmskPower[0], 33.0 - 4.0) << "the factory table";
  EXPECT_NEAR(after.gmskPower[0], 33.0, 0.5);
  // The crystal 5 ppm off, trimmed onto its carrier.
  EXPECT_GT(std::fabs(before.frequencyErrorHz), 4.0 * 902.4);
  EXPECT_LT(std::fabs(after.frequencyErrorHz), 0.05 * 902.4) << before.frequencyErrorHz << " -> " << after.frequencyErrorHz;
  // A weak VCO takes a higher FM gain than the factory's: the deviation
  // comes right and the phase error falls.
  EXPECT_GT(fmGain_, 4);
  EXPECT_LT(after.phaseErrorDeg, before.phaseErrorDeg - 0.5) << before.phaseErrorDeg << " -> " << after.phaseErrorDeg;
  EXPECT_LT(after.phaseErrorDeg, 2.0);
  // The receiver's 4 dB read high, corrected by the stored offsets.
  EXPECT_NEAR(before.rxLevel, 54, 1);
  EXPECT_NEAR(after.rxLevel, 50, 1);
}

}  // namespace
