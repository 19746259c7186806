// twogverify over the real libraries on the simulated bench: handsettwog on
// a simulated phone behind the Vanto adapter stand-in, cellprobe2 on the
// simulated 8960 at GPIB address 14, both meeting in one radio model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "testkit/sim_supply.h"
#include "testkit/sim_tester2g.h"
#include "twog_bench.h"
#include "twogverify.h"
#include "verify_numerics.h"

namespace {

using twogbench::kPhoneId;
constexpr int kChannel = 62;  // E-GSM, 902.4 MHz up, 947.4 MHz down

class VerifyBench : public twogbench::TwogBench {
 protected:
  VerifyBench() : TwogBench(false, 5) { module_ = plat::LoadLibrary("twogverify.dll"); }
  void SetUp() override {
    TwogBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    position_->Update([](testkit::SimPositionState& s) {
      s.cableLossDb = {{800.0, 1.2}, {1000.0, 1.8}, {1700.0, 2.6}, {2000.0, 3.2}};
    });
  }
  void TearDown() override {
    twogverify::DutIndata dut{1};
    Call("utmCleanup", &dut);
    if (module_) plat::FreeLibrary(module_);
    radio_.reset();
  }
  // The phone in the jig: `change` alters its hardware; `tuned` flashes a
  // power table that meets every level's nominal power.
  void Jig(bool tuned, void (*change)(testkit::SimPhoneHardware&) = nullptr) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (auto file = testkit::SimPhoneFlash::FileOf(name)) std::filesystem::remove(*file);
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(11, name);
    if (change) change(hw);
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(name, 11));
    phone_.Firmware().AttachPosition(position_);
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    radio_ = std::make_unique<testkit::SimPhoneTwoG>(phone_);
    if (tuned) {
      // The table a calibration finds for the PA as it is meant to be.
      testkit::SimPhoneHardware nominal = testkit::SimPhoneHardware::Made(11, name);
      phone_.Firmware().SetHardware(nominal);
      std::string table;
      for (int level = 0; level < 32; ++level) {
        const double wanted = twogverify::ExpectedPowerFromPcl(level, "GSM900", "GMSK");
        int word = 1;
        while (word < 1023 && radio_->PaOutputDbm(0, word + 1, 0, kChannel) <= wanted) ++word;
        table += (level ? "," : "") + std::to_string(word);
      }
      phone_.Firmware().Flash().Set("LPTX.0", table);
      phone_.Firmware().SetHardware(hw);
    }
    twogverify::SetupIndata setup{1, 1, kPhoneId, supplyId_, "handsettwog.dll", "voltsource.dll", supplyId_ ? 1 : 0};
    ASSERT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    twogverify::SetupGSMMobileTesterIndata tester{1, "GsmMobileTester1", "cellprobe2.dll", "YES", 0};
    twogverify::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -1;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
  }
  // The cable tables of both directions, at the bench's own points.
  int CableTables() {
    auto in = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>();
    in->DutNo = 1;
    int n = 0;
    for (const auto& [mhz, loss] : position_->Snapshot().cableLossDb) {
      in->dFrequency[n] = mhz * 1e6;
      in->dLoss[n] = loss;
      ++n;
    }
    in->nPoints = n;
    for (const char* link : {"Down", "Up"}) {
      in->szUpOrDownlink = link;
      if (int code = Call("utmGSMMobileTesterCableCalibration", in.get())) return code;
    }
    return 0;
  }
  // The instrument's own loss correction, as the station's loss step writes
  // it over the bus.
  void Correct() {
    std::string frequencies, gains;
    for (const auto& [mhz, loss] : position_->Snapshot().cableLossDb) {
      frequencies += (frequencies.empty() ? "" : ",") + std::to_string(static_cast<long long>(mhz * 1e6)) + "HZ";
      gains += (gains.empty() ? "" : ",") + std::to_string(-loss);
    }
    tester_.Write("SYST:CORR:SFR " + frequencies + ";:SYST:CORR " + gains);
  }
  double Rough(int level = 5) {
    twogverify::RoughOutputPowerCheckIndata in{1, kChannel, level, 10, 0, "GSM900", "GMSK"};
    twogverify::RoughOutputPowerCheckOutdata out{};
    EXPECT_EQ(Call("utmRoughOutputPowerCheck", &in, &out), 0) << params_.ErrorText;
    return out.Power;
  }
  // What the phone sends at a level, at its own connector.
  double PhoneOutput(int level) {
    return radio_->PaOutputDbm(0, radio_->PowerTableWord(0, level), 0, kChannel);
  }

  UtmNoData none_{};
  const char* supplyId_ = nullptr;  // the phone's supply, when the test has one
};

TEST_F(VerifyBench, TheRoughCheckReadsThePhoneThroughTheCableAndTheCorrectionInForce) {
  Jig(true);
  const double phone = PhoneOutput(5);
  const double loss = link_.LossAt(902.4);
  const double uncorrected = Rough();
  EXPECT_NEAR(uncorrected, phone - loss, 0.2);
  Correct();
  const double corrected = Rough();
  EXPECT_NEAR(corrected, phone, 0.2);
  EXPECT_LT(std::fabs(corrected - phone), std::fabs(uncorrected - phone));
  // The cable tables of both directions go into the driver's tables.
  EXPECT_EQ(CableTables(), 0) << params_.ErrorText;
}

// The cable tables alone, entered once the tester is open: the driver puts
// them into the instrument, and the readings match the bench's losses.
TEST_F(VerifyBench, TheCableTablesMakeTheReadingsMatchTheBenchsLosses) {
  Jig(true);
  const double phone = PhoneOutput(5);
  EXPECT_NEAR(Rough(), phone - link_.LossAt(902.4), 0.2) << "no correction yet";
  ASSERT_EQ(CableTables(), 0) << params_.ErrorText;
  // They go in with the next test's channel.
  EXPECT_NEAR(Rough(), phone, 0.2);
  EXPECT_GT(tester_.CorrectionPoints(), 0u);
  for (const auto& [mhz, loss] : position_->Snapshot().cableLossDb)
    EXPECT_NEAR(tester_.CorrectionLossAt(mhz), loss, 0.01) << mhz;
}

TEST_F(VerifyBench, ATunedPhoneSendsItsLevelsPowerInBothPowerTests) {
  Jig(true);
  Correct();
  const double tuned = Rough();
  EXPECT_NEAR(tuned, 33.0, 1.0) << "a tuned phone sends its level's power";
  twogverify::OutputPowerIndata power{1, kChannel, 5, 10, 0, -60.0, "GSM900", "GMSK", "TM"};
  twogverify::OutputPowerOutdata out{};
  ASSERT_EQ(Call("utmOutputPower", &power, &out), 0) << params_.ErrorText;
  EXPECT_NEAR(out.Power, tuned, 0.2);
}

TEST_F(VerifyBench, AWeakPaFailsTheRoughCheckWithItsPower) {
  // The tuned phone's power table on a PA 10 dB short of its gain.
  Jig(true, [](testkit::SimPhoneHardware& hw) { hw.paGainDb[0] -= 10.0; });
  Correct();
  const double weak = Rough();
  EXPECT_NEAR(weak, PhoneOutput(5), 0.3) << "the weak PA's own power";
  EXPECT_LT(weak, 33.0 - 5.0) << "far below its level's power: it fails the check";
}

TEST_F(VerifyBench, AHotPhoneOverflowsTheAnalyzerUntilTheExpectedLevelIsRaised) {
  // The tuned table on a PA with 10 dB more gain and headroom: about 43 dBm
  // where 33 are expected.
  Jig(true, [](testkit::SimPhoneHardware& hw) {
    hw.paGainDb[0] += 10.0;
    hw.paSaturationDbm[0] += 10.0;
  });
  Correct();
  twogverify::RoughOutputPowerCheckIndata rough{1, kChannel, 5, 10, 0, "GSM900", "GMSK"};
  twogverify::RoughOutputPowerCheckOutdata roughOut{};
  ASSERT_EQ(Call("utmRoughOutputPowerCheck", &rough, &roughOut), 0) << params_.ErrorText;
  EXPECT_EQ(roughOut.Power, twogverify::kUnmeasured) << "an overflowed reading is no power";
  twogverify::OutputPowerIndata power{1, kChannel, 5, 10, 0, -60.0, "GSM900", "GMSK", "TM"};
  twogverify::OutputPowerOutdata out{};
  ASSERT_EQ(Call("utmOutputPower", &power, &out), 0) << params_.ErrorText;
  EXPECT_NEAR(out.Power, PhoneOutput(5), 0.3) << "measured once the expected level was raised";
  EXPECT_GT(out.Power, 39.0);
}

TEST_F(VerifyBench, FrequencyAdjustmentBringsTheCrystalNearer) {
  // A crystal 4 ppm off whose coarse tune pulls it 0.5 ppm down a step.
  Jig(true, [](testkit::SimPhoneHardware& hw) {
    hw.xoOffsetPpm = 4.0;
    hw.xoCoarsePpmPerStep = -0.5;
  });
  twogverify::PhaseAndFrequencyErrorIndata phase{1, kChannel, 5, 10, 0, -60.0, "GSM900", "TM"};
  twogverify::PhaseAndFrequencyErrorOutdata before{}, after{};
  ASSERT_EQ(Call("utmPhaseAndFrequencyError", &phase, &before), 0) << params_.ErrorText;
  EXPECT_NEAR(before.FrequencyError, radio_->XoErrorPpm() * 902.4, 20.0);
  // The factory FM gain on this phone's VCO: 1.5 degrees plus 5 per unit of
  // the deviation's error (the VCO gain at 902.4 MHz over the 28 MHz/V design).
  const testkit::SimPhoneHardware hw = phone_.Firmware().Hardware();
  const double deviation = hw.vcoGainMHzPerV[0] * (1 + hw.vcoGainSlope * (22.4 / 35 - 0.5)) / 28.0;
  EXPECT_NEAR(before.RmsPhaseError, 1.5 + 5.0 * std::fabs(deviation - 1.0), 0.3);
  const int coarse = radio_->XoCoarse();
  twogverify::FrequencyAdjustmentIndata adjust{1, kChannel, 5, 10, 0, "GSM900", "GMSK", 0.5,
                                               testkit::SimPhoneHardware::kXoCoarseMax, 0};
  twogverify::FrequencyAdjustmentOutdata changed{};
  ASSERT_EQ(Call("utmFrequencyAdjustment_Agilent", &adjust, &changed), 0) << params_.ErrorText;
  EXPECT_TRUE(changed.CoarseTuneChanged);
  EXPECT_EQ(radio_->XoCoarse(), coarse + 8);
  ASSERT_EQ(Call("utmPhaseAndFrequencyError", &phase, &after), 0) << params_.ErrorText;
  EXPECT_LT(std::fabs(after.FrequencyError), 0.5 * 902.4) << "within one coarse step";
  EXPECT_LT(std::fabs(after.FrequencyError), std::fabs(before.FrequencyError));
}

// The spectra and the burst of a tuned phone lie under their masks; the same
// table on a PA that saturates 5 dB lower drives the burst into compression:
// its spectra rise and its burst fails the mask.
TEST_F(VerifyBench, SpectraAndBurstRiseWithThePasCompression) {
  struct Reading {
    double modulation[3], reference, switchingMinus, switchingPlus, points[8], carrier;
    bool mask;
  };
  auto measure = [&] {
    Reading r{};
    twogverify::ModulationSpectrumIndata spectrum{1, kChannel, 5, 10, 0, 3, {200.0, 250.0, 400.0}, -60.0,
                                                   "GSM900", "GMSK", "TM"};
    twogverify::ModulationSpectrumOutdata spectrumOut{};
    EXPECT_EQ(Call("utmModulationSpectrum", &spectrum, &spectrumOut), 0) << params_.ErrorText;
    std::copy(spectrumOut.Results, spectrumOut.Results + 3, r.modulation);
    r.reference = spectrumOut.Reference;
    twogverify::TXSwitchingTransientSpectrumIndata switching{1, kChannel, 400, 5, 10, 0, -60.0,
                                                             "GSM900", "GMSK", "TM"};
    twogverify::TXSwitchingTransientSpectrumOutdata switchingOut{};
    EXPECT_EQ(Call("utmTXSwitchingTransientSpectrum", &switching, &switchingOut), 0) << params_.ErrorText;
    r.switchingMinus = switchingOut.Minus;
    r.switchingPlus = switchingOut.Plus;
    twogverify::OutputPowerIndata burst{1, kChannel, 5, 10, 0, -60.0, "GSM900", "GMSK", "TM"};
    twogverify::BurstTimingOutdata burstOut{};
    EXPECT_EQ(Call("utmBurstTiming", &burst, &burstOut), 0) << params_.ErrorText;
    std::copy(burstOut.Points, burstOut.Points + 8, r.points);
    r.carrier = burstOut.CarrierPower;
    r.mask = burstOut.MaskPassed;
    return r;
  };
  Jig(true);
  Correct();
  const Reading good = measure();
  EXPECT_NEAR(good.reference, PhoneOutput(5), 0.3);
  EXPECT_LT(good.modulation[0], -30.0);  // 200 kHz
  EXPECT_LT(good.modulation[2], -60.0);  // 400 kHz
  EXPECT_GT(good.modulation[0], good.modulation[1]);
  EXPECT_LT(good.switchingMinus, -23.0);
  EXPECT_LT(good.switchingPlus, -23.0);
  EXPECT_TRUE(good.mask);
  EXPECT_NEAR(good.carrier, PhoneOutput(5), 0.3);
  EXPECT_NEAR(good.points[3], 0.0, 0.1) << "on the burst's top";
  EXPECT_LT(good.points[0], -30.0) << "before its rise";
  EXPECT_LT(good.points[7], -30.0) << "after its fall";

  TearDown();
  module_ = plat::LoadLibrary("twogverify.dll");
  ASSERT_NE(module_, nullptr);
  Jig(true, [](testkit::SimPhoneHardware& hw) { hw.paSaturationDbm[0] -= 5.0; });
  Correct();
  const Reading compressed = measure();
  for (int k = 0; k < 3; ++k) EXPECT_GT(compressed.modulation[k], good.modulation[k] + 3.0) << k;
  EXPECT_GT(compressed.switchingPlus, good.switchingPlus + 3.0);
  EXPECT_FALSE(compressed.mask) << "a burst driven into compression fails the mask";
}

// The phone's supply current through a Keithley on GPIB address 5: what the
// phone draws by its radio's state, its bursts to the pulse measurement.
class VerifyCurrent : public VerifyBench {
 protected:
  static constexpr int kSupplyAddress = 5;
  VerifyCurrent() {
    bus_.AddInstrument("PSV1");
    bus_.AddLogicalId("PowerSupplyVbat1", "PSV1");
    supplyId_ = "PowerSupplyVbat1";
  }
  void SetUp() override {
    VerifyBench::SetUp();
    ASSERT_TRUE(testkit::MoveOntoGpib("PSV1", 0, kSupplyAddress));
    supplyModel_.Attach(supplyAddress_);  // its service requests reach the board library
    // The phone keeps its position's feed; the supply measures what it draws.
    supply_.SetLoadModel(1, [position = position_](double) { return position->BatteryCurrent(); });
    supply_.SetPulseModel(1, [position = position_] { return position->BatteryPulseCurrents(); });
  }
  // The station's supply set-up: the phone's voltage and a limit above its bursts.
  void On() { supply_.Write("VOLT 3.8;:SOUR:CURR:LIM 3;:OUTP ON"); }
  twogverify::CurrentMeasureOutdata Measure(const char* path, const char* kind) {
    twogverify::CurrentMeasureIndata in{1,   kChannel, 5,      0,    4,      10,     0,        0.000577, 0.004,
                                        0.3, 0.0,      path, kind, "GSM900", "GMSK"};
    twogverify::CurrentMeasureOutdata out{};
    EXPECT_EQ(Call("utmCurrentMeasure", &in, &out), 0) << params_.ErrorText;
    return out;
  }

  testkit::SimSupply supply_{testkit::SimSupply::Ki2303()};
  testkit::SimSupplyGpibModel supplyModel_{supply_};
  testkit::GpibSim supplyAddress_{0, kSupplyAddress, testkit::GpibSim::kNoSecondary, &supplyModel_};
};

TEST_F(VerifyCurrent, BurstsLiftTheTransmittingCurrentAndALeakyPaDrawsMore) {
  Jig(true);
  On();
  const double rx = Measure("RX", "AVG").AverageCurrent;
  const twogverify::CurrentMeasureOutdata avg = Measure("TX", "AVG");
  const twogverify::CurrentMeasureOutdata peak = Measure("TX", "PEAK");
  EXPECT_GT(rx, 0.0);
  EXPECT_GT(avg.AverageCurrent, rx + 0.05) << "a sending phone draws more than a receiving one";
  EXPECT_GT(peak.PeakCurrentHigh, avg.AverageCurrent + 0.5) << "the burst";
  EXPECT_LT(peak.PeakCurrentLow, avg.AverageCurrent) << "between the bursts";
  EXPECT_NEAR((peak.PeakCurrentHigh + 7.0 * peak.PeakCurrentLow) / 8.0, avg.AverageCurrent, 0.01)
      << "the bursts' mean over a frame is the average";
  EXPECT_EQ(avg.OutputPower, twogverify::kUnmeasured) << "no power asked for";

  TearDown();
  module_ = plat::LoadLibrary("twogverify.dll");
  ASSERT_NE(module_, nullptr);
  Jig(true, [](testkit::SimPhoneHardware& hw) { hw.paLeakAmps = 0.4; });
  On();
  const twogverify::CurrentMeasureOutdata leaky = Measure("TX", "AVG");
  const twogverify::CurrentMeasureOutdata leakyPeak = Measure("TX", "PEAK");
  EXPECT_NEAR(leaky.AverageCurrent, avg.AverageCurrent + 0.4, 0.05);
  EXPECT_NEAR(leakyPeak.PeakCurrentLow, peak.PeakCurrentLow + 0.4, 0.05);
}

// A fast call with the tester's signalling cell: the phone reports the
// downlink it receives, the tester measures the call's uplink.
class VerifyCall : public VerifyBench {
 protected:
  int SetupCall(int tries = 5) {
    twogverify::SetupCallIndata in{1, 20, 5, kChannel, 3, 0, tries, -60.0, "GSM900"};
    state_ = {};
    return Call("utmSetupCall", &in, &state_);
  }
  twogverify::ReceiverRXLevelOutdata RxLevel(int low, int high) {
    twogverify::ReceiverRXLevelIndata in{1, 5, kChannel, 0, low, high, 50, 1, 3, -60.0, "GSM900"};
    twogverify::ReceiverRXLevelOutdata out{};
    EXPECT_EQ(Call("utmReceiverRXLevel", &in, &out), 0) << params_.ErrorText;
    return out;
  }
  twogverify::CallStateOutdata state_{};
};

TEST_F(VerifyCall, ACallComesUpReportsTheDownlinkAndIsReleased) {
  Jig(true, [](testkit::SimPhoneHardware& hw) { hw.rxGainErrorDb[0] = 0.0; });
  Correct();
  ASSERT_EQ(SetupCall(), 0) << params_.ErrorText;
  EXPECT_EQ(state_.CallState, twogverify::kCallConnected);
  EXPECT_TRUE(position_->Snapshot().radio2g.cellActive);
  // -60 dBm at the phone: RXLEV 50.
  const twogverify::ReceiverRXLevelOutdata level = RxLevel(48, 52);
  EXPECT_NEAR(level.RxLevel, 50, 2);
  // The call's uplink, in reduced signalling.
  twogverify::OutputPowerIndata power{1, kChannel, 5, 10, 0, -60.0, "GSM900", "GMSK", "RS"};
  twogverify::OutputPowerOutdata out{};
  ASSERT_EQ(Call("utmOutputPower", &power, &out), 0) << params_.ErrorText;
  EXPECT_NEAR(out.Power, 33.0, 1.0);
  twogverify::DutIndata dut{1};
  ASSERT_EQ(Call("utmReleaseCall", &dut), 0) << params_.ErrorText;
  EXPECT_NE(position_->Snapshot().radio2g.mode, testkit::SimPositionState::Radio2G::Mode::FastCall);
}

TEST_F(VerifyCall, ADeafReceiverReportsTooLowALevel) {
  Jig(true, [](testkit::SimPhoneHardware& hw) { hw.rxGainErrorDb[0] = -20.0; });
  Correct();
  ASSERT_EQ(SetupCall(), 0) << params_.ErrorText;
  ASSERT_EQ(state_.CallState, twogverify::kCallConnected);
  const twogverify::ReceiverRXLevelOutdata level = RxLevel(48, 52);
  EXPECT_NEAR(level.RxLevel, 30, 2) << "20 dB deaf";
}

// The looped-back bit errors near the sensitivity: few on a good receiver,
// far too many on a deaf one.
TEST_F(VerifyCall, SensitivityCountsFewBitErrorsUnlessTheReceiverIsDeaf) {
  auto sensitivity = [&] {
    twogverify::ReceiverSensitivityIndata in{1, kChannel, 5, 100, 0, -102.0, -60.0, "GSM900"};
    twogverify::ReceiverSensitivityOutdata out{};
    EXPECT_EQ(Call("utmReceiverSensitivity", &in, &out), 0) << params_.ErrorText;
    return out.BitErrorRate;
  };
  Jig(true);
  Correct();
  ASSERT_EQ(SetupCall(), 0) << params_.ErrorText;
  ASSERT_EQ(state_.CallState, twogverify::kCallConnected);
  const double good = sensitivity();
  EXPECT_GE(good, 0.0);
  EXPECT_LT(good, 1.0) << "6 dB above the sensitivity";

  TearDown();
  module_ = plat::LoadLibrary("twogverify.dll");
  ASSERT_NE(module_, nullptr);
  Jig(true, [](testkit::SimPhoneHardware& hw) {
    hw.rxGainErrorDb[0] -= 20.0;
    hw.sensitivityDbm += 20.0;
  });
  Correct();
  ASSERT_EQ(SetupCall(), 0) << params_.ErrorText;
  ASSERT_EQ(state_.CallState, twogverify::kCallConnected);
  EXPECT_GT(sensitivity(), 10.0) << "a deaf receiver";
}

// A hand-over moves the call to another band and channel: the phone sends
// there at the new level, and the tester measures it there.
TEST_F(VerifyCall, AHandOverMovesTheCallToTheNewBandAndChannel) {
  Jig(true);
  Correct();
  ASSERT_EQ(SetupCall(), 0) << params_.ErrorText;
  ASSERT_EQ(state_.CallState, twogverify::kCallConnected);
  twogverify::HandOverIndata handOver{1, 0, 600, -60.0, "DCS"};
  ASSERT_EQ(Call("utmHandOver", &handOver), 0) << params_.ErrorText;
  const testkit::SimPositionState::Radio2G radio = position_->Snapshot().radio2g;
  EXPECT_EQ(radio.mode, testkit::SimPositionState::Radio2G::Mode::FastCall);
  EXPECT_EQ(radio.band, 2);
  EXPECT_EQ(radio.channel, 600);
  twogverify::OutputPowerIndata power{1, 600, 0, 10, 0, -60.0, "DCS", "GMSK", "RS"};
  twogverify::OutputPowerOutdata out{};
  ASSERT_EQ(Call("utmOutputPower", &power, &out), 0) << params_.ErrorText;
  EXPECT_NEAR(out.Power, radio_->PaOutputDbm(2, radio_->PowerTableWord(2, 0), 0, 600), 0.3);
}

TEST_F(VerifyCall, WithoutPollsTheCallIsReleasedAtOnce) {
  Jig(true);
  ASSERT_EQ(SetupCall(0), 0) << params_.ErrorText;
  EXPECT_EQ(state_.CallState, twogverify::kCallWithoutData);
  EXPECT_NE(position_->Snapshot().radio2g.mode, testkit::SimPositionState::Radio2G::Mode::FastCall);
}

}  // namespace
