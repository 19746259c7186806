// threegverify's station steps and calls over the real phone library and
// tester driver on the simulated bench: the simulated E5515 measures what the
// simulated phone does.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "testkit/sim_bench.h"
#include "testkit/sim_supply.h"
#include "threeg_bench.h"
#include "threegverify.h"

namespace {

using threegbench::kPhoneId;
using testkit::SimPhoneHardware;

// Each test calls Jig first: it places the phone, then opens the phone client and the tester
// client, enters the cable loss and selects the band. The tests then send steps through Call,
// which gives 0 when the step ran. Whether a reading lies within its limits is judged by the test,
// so a bad phone can still give 0.
class VerifyBench : public threegbench::WcdmaBench {
 protected:
  VerifyBench() : WcdmaBench("threegverify.dll") {}
  void SetUp() override {
    WcdmaBench::SetUp();
    // A failed ASSERT leaves only the function it stands in, so a failure in the base SetUp has to
    // be looked for here before position_ is used.
    if (HasFatalFailure()) return;
    // The real loss of the simulated cable, 1.5 dB at both ends and so flat. Jig enters the same
    // two points as the tester's correction; change one alone and each corrected power is off by
    // the difference.
    position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{800.0, 1.5}, {2200.0, 1.5}}; });
  }
  void Unjig() override {
    // Closes in the reverse order of Jig: the tester client first, then the phone client.
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanup", &none_);
  }
  // A fresh phone of the test's name, its hardware changed by `change`, its
  // crystal trims stored as a crystal calibration leaves them; both clients
  // set up and the tester's loss table entered as the station does.
  void Jig(const std::function<void(SimPhoneHardware&)>& change = [](SimPhoneHardware&) {}) {
    PlacePhone(change, [this](const SimPhoneHardware& hw) {
      // Whole coarse steps that cancel the crystal's offset; the minus sign is there because a
      // higher trim lowers the frequency for a positive step size. With made-up sizes, an offset
      // of 3 ppm at 2 ppm a step gives -1.5, which lround takes away from zero to -2, two steps
      // below the centre.
      const int coarse = SimPhoneHardware::kXoCoarseCentre +
                         static_cast<int>(std::lround(hw.xoOffsetPpm / -hw.xoCoarsePpmPerStep));
      // What the coarse trim leaves, at most half a coarse step either way. In the same example 3
      // + (-2) * 2 = -1 ppm, which a fine step of 0.1 ppm turns into 10 steps above the fine
      // centre.
      const double left = hw.xoOffsetPpm + (coarse - SimPhoneHardware::kXoCoarseCentre) * hw.xoCoarsePpmPerStep;
      const int fine = SimPhoneHardware::kXoFineCentre + static_cast<int>(std::lround(left / -hw.xoFinePpmPerStep));
      // The trims are stored as decimal text. They go in while the phone is being placed, before
      // utmSetup opens the client on it.
      ASSERT_TRUE(phone_.Firmware().Flash().Set("LVCT", std::to_string(coarse)));
      ASSERT_TRUE(phone_.Firmware().Flash().Set("LVFT", std::to_string(fine)));
    });
    // The ASSERTs in the lambda above end only the lambda, so this check keeps the set-up from
    // going on with a phone that has no trims.
    if (HasFatalFailure()) return;
    // The fields are filled by position, so a change to their order in the struct has to be
    // followed here. supplyId_ stays null unless a derived fixture sets it before Jig runs.
    threegverify::SetupIndata setup{0, 0, kPhoneId, supplyId_, "handsetthreeg.dll", 0, "NO"};
    ASSERT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    threegverify::Setup3gppMobileTesterIndata tester{"3gppMobileTester1", "cellprobe3.dll", "NO", 0};
    threegverify::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetup3gppMobileTester", &tester, &type), 0) << params_.ErrorText;
    auto loss = std::make_unique<threegverify::StationCableCompensationIndata>();
    loss->count = 2;
    loss->frequencyMHz[0] = 800;
    loss->frequencyMHz[1] = 2200;
    // Equal losses at both ends make the correction 1.5 dB at any frequency between them, which is
    // what the good phone's test expects at 1950 MHz.
    loss->lossDb[0] = loss->lossDb[1] = 1.5;
    ASSERT_EQ(Call("utmStationCableCompensation", loss.get()), 0) << params_.ErrorText;
    threegverify::SetSystemIndata band{1};
    ASSERT_EQ(Call("utmSetSystem", &band), 0) << params_.ErrorText;
  }
  std::unique_ptr<threegverify::MaximumOutputPowerIndata> MaxPowerIn() {
    auto in = std::make_unique<threegverify::MaximumOutputPowerIndata>();
    // Uplink channel numbers are five times the frequency in MHz: 9612 is 1922.4, 9750 is 1950.0
    // and 9888 is 1977.6, the bottom, middle and top of band 1, which Jig selects.
    in->Channels[0] = 9612;
    in->Channels[1] = 9750;
    in->Channels[2] = 9888;
    in->NumberOfChannels = 3;
    in->TxPowerPosition = 80;
    in->ExpectedPowerLevel = 24;
    in->ModulationType = "WCDMA";
    in->MaxRefLevelAdjustments = 4;
    return in;
  }
  // The bench file's fault written into the phone's hardware.
  static std::function<void(SimPhoneHardware&)> Fault(const char* text) {
    // The lambda keeps only the pointer, so the text must live until Jig has placed the phone;
    // string literals do.
    return [text](SimPhoneHardware& hw) {
      const std::optional<testkit::BenchFault> fault = testkit::ParseBenchFault(text);
      // Stops before the empty optional would be dereferenced when the text does not parse.
      ASSERT_TRUE(fault) << text;
      ASSERT_TRUE(testkit::ApplyRadioFault(*fault, hw)) << text;
    };
  }
  // Full power on three channels, WCDMA only.
  template <typename Indata>
  static void FullPowerOn3Channels(Indata& in) {
    // A template because the leakage and the mask inputs are separate types that share these field
    // names.
    in.Channels[0] = 9612;
    in.Channels[1] = 9750;
    in.Channels[2] = 9888;
    in.NumberOfChannels = 3;
    in.TxPowerPosition = 80;
    in.ExpectedPowerLevel = 24;
    in.SignalTypes[0] = "WCDMA";
    in.NumberOfSignalTypes = 1;
  }
  // A 12.2 kbit/s call on channel 10700, the cell at -60 dBm.
  static threegverify::SetupCallIndata CallIn() {
    // Filled by position. Downlink channel 10700 is 2140 MHz and pairs with uplink 9750, 190 MHz
    // lower, so modulation in this call is measured at 1950 MHz.
    return {10700, 12.2, -60, 9, 2, 0, 0, -3.3, -8, -5.3, -5.3, -10.3, 20, 8, 15, "PN9", 1};
  }
  // A call on channel 10700 and one modulation measurement in it with the
  // power control all up.
  std::unique_ptr<threegverify::ModulationAccuracyOutdata> ModulationInACall() {
    threegverify::SetupCallIndata call = CallIn();
    // Starts at -1 so that the 0 expected below must have been written by the call and cannot be a
    // leftover.
    threegverify::SetupCallOutdata result{-1};
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the steps therefore run on, down to the disconnect.
    EXPECT_EQ(Call("utmSetupCall", &call, &result), 0) << params_.ErrorText;
    EXPECT_EQ(result.Result, 0);
    auto in = std::make_unique<threegverify::ModulationAccuracyIndata>();
    // One level, so only element 0 of the level and power control arrays is filled, and the tests
    // read only element 0 of the results.
    in->NumberOfLevels = 1;
    in->MultiMeasurementCount = 1;
    in->UplinkPowerLevels[0] = 20;
    in->szTransmitPowerControl[0] = "TPC_1";
    in->TotalInputPower = -60;
    in->DtchPattern = "PN9";
    in->MeasureAll = "YES";
    in->MaxRefLevelAdjustments = 4;
    auto out = std::make_unique<threegverify::ModulationAccuracyOutdata>();
    EXPECT_EQ(Call("utmModulationAccuracy", in.get(), out.get()), 0) << params_.ErrorText;
    EXPECT_EQ(Call("utmDisconnectCall", &none_), 0) << params_.ErrorText;
    return out;
  }

  // The values 180, 0, 255, 255 and channel 10700 are repeated in the tests' calls of
  // radio_->OutputDbm. Both must change together, or the measured power is compared with that of
  // another setting.
  threegverify::InputOutputPowerCheckIndata IoIn() { return {20, 9750, 10700, 180, 0, 255, 255, 1, -60, 10, "YES", 4}; }

  threegverify::Cleanup3gppMobileTesterIndata keep_{"NO"};
  const char* supplyId_ = nullptr;  // the phone's supply, when the test has one
};

TEST_F(VerifyBench, AGoodPhonePassesTheStationsSteps) {
  Jig();
  // The I/O check: the phone's own output through the corrected cable, its
  // power sense, and the tester's level at both receivers.
  auto io = IoIn();
  threegverify::InputOutputPowerCheckOutdata ioOut{};
  ASSERT_EQ(Call("utmInputOutputPowerCheck", &io, &ioOut), 0) << params_.ErrorText;
  // The reference comes from the radio model itself, so the 0.5 dB tolerance covers the whole path
  // through cable, correction and tester.
  const double own = radio_->OutputDbm(1, 180, 0, 255, 255, 10700);
  EXPECT_NEAR(ioOut.dOutputPower, own, 0.5);
  EXPECT_GE(ioOut.dOutputPower, 5);
  EXPECT_LE(ioOut.dOutputPower, 15);
  EXPECT_GE(ioOut.iPowerSense, 400);
  EXPECT_LE(ioOut.iPowerSense, 650);
  EXPECT_GE(ioOut.iAkAverage, -68);
  EXPECT_LE(ioOut.iAkAverage, -52);
  EXPECT_NEAR(ioOut.iAkAverageDiversity, ioOut.iAkAverage, 2);
  EXPECT_EQ(ioOut.iIntegrityCode, 0);
  // The tester corrects the loss the set-up entered at the tuned channel.
  EXPECT_GT(tester_.CorrectionPoints(), 0u) << tester_.CorrectionTable();
  EXPECT_NEAR(tester_.CorrectionLossAt(1950.0), 1.5, 1e-9) << tester_.CorrectionTable();

  // The tester's own firmware is the one recommended.
  threegverify::FirmwareCheckOutdata firmware{};
  ASSERT_EQ(Call("utmFirmwareCheck", &none_, &firmware), 0) << params_.ErrorText;
  EXPECT_EQ(firmware.iFirmwareCheck, 0);
  EXPECT_STREQ(firmware.UsedFirmware, firmware.RecommendedFirmware);

  // Full power on three channels: the PA's ceiling.
  auto in = MaxPowerIn();
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  ASSERT_EQ(Call("utmMaximumOutputPower", in.get(), out.get()), 0) << params_.ErrorText;
  for (int i = 0; i < 3; ++i) {
    // The window of 21 to 26 dBm lies around the expected 24 dBm: 3 dB below it and 2 dB above.
    EXPECT_GE(out->Power[i], 21) << i;
    EXPECT_LE(out->Power[i], 26) << i;
  }
  EXPECT_EQ(out->IntegrityCodes[0], 0);
  EXPECT_EQ(out->LastWord, 0);
}

TEST_F(VerifyBench, ALowPaCeilingFailsOnTheMaximumPower) {
  // A ceiling of 20 dBm keeps the output under the 21 dBm limit whatever position is asked for.
  Jig([](SimPhoneHardware& hw) { hw.wPaSaturationDbm[0] = 20.0; });
  auto in = MaxPowerIn();
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  ASSERT_EQ(Call("utmMaximumOutputPower", in.get(), out.get()), 0) << params_.ErrorText;
  EXPECT_LT(out->Power[1], 21);
}

TEST_F(VerifyBench, ADeadDiversityReceiverReadsOnlyItsNoise) {
  // With the main receiver near -60 dBm, 80 dB less would be about -140, so the limit of -100
  // leaves ample room for the noise that is read instead.
  Jig([](SimPhoneHardware& hw) { hw.wDiversityErrorDb = -80.0; });
  auto io = IoIn();
  threegverify::InputOutputPowerCheckOutdata out{};
  ASSERT_EQ(Call("utmInputOutputPowerCheck", &io, &out), 0) << params_.ErrorText;
  EXPECT_GE(out.iAkAverage, -68);
  EXPECT_LT(out.iAkAverageDiversity, -100);
}

TEST_F(VerifyBench, APhoneNeverCalibratedIsOffByItsOffset) {
  Jig([](SimPhoneHardware& hw) { hw.wUncalibratedDb = -5.0; });
  auto in = MaxPowerIn();
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  ASSERT_EQ(Call("utmMaximumOutputPower", in.get(), out.get()), 0) << params_.ErrorText;
  EXPECT_LT(out->Power[0], 21);  // "Maximum Output Power Ch 9612" fails
  auto io = IoIn();
  threegverify::InputOutputPowerCheckOutdata ioOut{};
  ASSERT_EQ(Call("utmInputOutputPowerCheck", &io, &ioOut), 0) << params_.ErrorText;
  // The model's figure leaves out the uncalibrated offset, so the 5 dB is taken off by hand.
  EXPECT_NEAR(ioOut.dOutputPower, radio_->OutputDbm(1, 180, 0, 255, 255, 10700) - 5.0, 0.5);
}

TEST_F(VerifyBench, TheLeastAndTheOpenLoopPowerFollowPowerControl) {
  Jig();
  auto least = std::make_unique<threegverify::MinimumOutputPowerIndata>();
  least->Channels[0] = 9750;
  least->NumberOfChannels = 1;
  least->ExpectedPowerLevel = -45;
  least->MaxRefLevelAdjustments = 4;
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  ASSERT_EQ(Call("utmMinimumOutputPower", least.get(), out.get()), 0) << params_.ErrorText;
  // The limit is 15 dB above the expected -45 dBm, so the test asks only that the power has truly
  // gone down.
  EXPECT_LT(out->Power[0], -30);

  auto open = std::make_unique<threegverify::OpenLoopIndata>();
  open->Channels[0] = 9750;
  open->NumberOfChannels = 1;
  open->TargetPower = 0;
  open->RndMeasurements = "NO";
  open->MaxRefLevelAdjustments = 4;
  auto openOut = std::make_unique<threegverify::OpenLoopOutdata>();
  ASSERT_EQ(Call("utmOpenLoop", open.get(), openOut.get()), 0) << params_.ErrorText;
  EXPECT_NEAR(openOut->Deviation[0], 0.0, 1.0);
}

TEST_F(VerifyBench, ACallComesUpOnTheCellsChannel) {
  Jig();
  threegverify::SetupCallIndata call = CallIn();
  threegverify::SetupCallOutdata out{-1};
  ASSERT_EQ(Call("utmSetupCall", &call, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Result, 0);
  EXPECT_TRUE(tester_.DownlinkOn());
  ASSERT_EQ(Call("utmDisconnectCall", &none_), 0) << params_.ErrorText;
  EXPECT_FALSE(tester_.DownlinkOn());
}

// The model's limits: ACLR 33 dB at 5 MHz and 43 dB at 10 MHz, every mask
// band's margin positive, EVM 17.5 %, frequency error 0.1 ppm (195 Hz at the
// 1950 MHz uplink).
constexpr double kAclr5MHz = 33.0, kAclr10MHz = 43.0, kEvmPercent = 17.5, kFrequencyErrorHz = 195.0;

TEST_F(VerifyBench, AGoodPhonesLeakageAndMaskPassAtFullPower) {
  Jig();
  auto in = std::make_unique<threegverify::ACLRIndata>();
  FullPowerOn3Channels(*in);
  auto out = std::make_unique<threegverify::ACLROutdata>();
  ASSERT_EQ(Call("utmACLR", in.get(), out.get()), 0) << params_.ErrorText;
  EXPECT_EQ(out->IntegrityCode, 0);
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    // For channel m the carrier power is at kMaxChannels + 5 * m and its four ratios at 5 * m + 1
    // to 5 * m + 4, so the third channel's ratios are at 11 to 14. Ratios are negative, relative
    // to the carrier, which turns the 33 dB limit into at most -33.
    const double* v = out->Values;
    EXPECT_GE(v[threegverify::kMaxChannels + 5 * m], 21.0) << "the carrier at the PA's ceiling";
    EXPECT_LE(v[5 * m + 1], -kAclr5MHz);
    EXPECT_LE(v[5 * m + 2], -kAclr5MHz);
    EXPECT_LE(v[5 * m + 3], -kAclr10MHz);
    EXPECT_LE(v[5 * m + 4], -kAclr10MHz);
    EXPECT_GE(v[5 * m + 1], -45.0) << "compression at full power leaves less than the linear range";
  }

  auto mask = std::make_unique<threegverify::SpectrumEmissionMaskIndata>();
  FullPowerOn3Channels(*mask);
  mask->NumberOfBands = 4;
  mask->ReadMargins = "YES";
  auto maskOut = std::make_unique<threegverify::SpectrumEmissionMaskOutdata>();
  ASSERT_EQ(Call("utmSpectrumEmissionMask", mask.get(), maskOut.get()), 0) << params_.ErrorText;
  for (int i = 0; i < 3; ++i) {
    // Results lie two to a channel in Pass and eight to a channel in Margins. With one signal type
    // and four bands, the third channel is read at Pass[4] and Margins[16] to Margins[19].
    EXPECT_EQ(maskOut->Pass[2 * i], 1) << i;
    for (int k = 0; k < 4; ++k) EXPECT_GT(maskOut->Margins[8 * i + k], 0.0) << i << " band " << k;
  }
}

TEST_F(VerifyBench, APaOfPoorLinearityFailsOnLeakageAndMask) {
  Jig(Fault("wcdma_pa_linearity:14"));
  auto in = std::make_unique<threegverify::ACLRIndata>();
  FullPowerOn3Channels(*in);
  auto out = std::make_unique<threegverify::ACLROutdata>();
  ASSERT_EQ(Call("utmACLR", in.get(), out.get()), 0) << params_.ErrorText;
  // Full carrier power rules out a weak transmitter, so the leakage that follows comes from the
  // linearity alone.
  EXPECT_GE(out->Values[threegverify::kMaxChannels], 21.0) << "the power itself is fine";
  EXPECT_GT(out->Values[1], -kAclr5MHz);
  EXPECT_GT(out->Values[2], -kAclr5MHz);

  auto mask = std::make_unique<threegverify::SpectrumEmissionMaskIndata>();
  FullPowerOn3Channels(*mask);
  mask->NumberOfBands = 4;
  mask->ReadMargins = "YES";
  auto maskOut = std::make_unique<threegverify::SpectrumEmissionMaskOutdata>();
  ASSERT_EQ(Call("utmSpectrumEmissionMask", mask.get(), maskOut.get()), 0) << params_.ErrorText;
  EXPECT_NE(maskOut->Pass[0], 1);
  EXPECT_LT(maskOut->Margins[0], 0.0) << "the band next to the carrier breaks first";
}

TEST_F(VerifyBench, TheModulationOfAGoodPhoneAndOfAnUntunedCrystal) {
  struct Case {
    const char* fault;
    bool frequencyPasses;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"xo_untuned:1.5", false}}) {
    SCOPED_TRACE(c.fault ? c.fault : "good");
    // The lambda converts to the std::function that Fault returns, which gives both branches one
    // type.
    Jig(c.fault ? Fault(c.fault) : [](SimPhoneHardware&) {});
    auto out = ModulationInACall();
    EXPECT_GT(out->Evm[0], 1.0);
    EXPECT_LT(out->Evm[0], kEvmPercent) << "a few percent";
    EXPECT_LT(out->IqImbalance[0], 10.0);
    // Compares two truth values, so a good phone out of limits and an untuned one within them both
    // fail. An error of 1.5 ppm at 1950 MHz is 2925 Hz, against a limit of 195.
    EXPECT_EQ(std::fabs(out->FrequencyError[0]) < kFrequencyErrorHz, c.frequencyPasses) << out->FrequencyError[0];
    if (!c.frequencyPasses) {
      EXPECT_NEAR(out->FrequencyError[0], 1.5 * 1950.0, 50.0) << "the crystal's own error";
    }
    // Each pass places a new phone and opens both clients again, so those of this pass are closed
    // first.
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanup", &none_);
  }
}

TEST_F(VerifyBench, BitErrorsRiseBelowTheSensitivity) {
  Jig();
  threegverify::SetupCallIndata call = CallIn();
  threegverify::SetupCallOutdata result{-1};
  ASSERT_EQ(Call("utmSetupCall", &call, &result), 0) << params_.ErrorText;
  ASSERT_EQ(result.Result, 0);
  // The reference sensitivity level (-106.7 dBm) passes 0.1 %; 5 dB below the
  // phone's sensitivity the errors are far beyond it.
  struct Case {
    double level;
    bool passes;
  };
  // Lies below any possible ratio, so the first level passes the comparison. The levels must stay
  // in falling order, since each ratio may not be less than the one before.
  double previous = -1.0;
  for (const Case& c : {Case{-90.0, true}, Case{-106.7, true}, Case{-112.0, false}, Case{-118.0, false}}) {
    SCOPED_TRACE(c.level);
    threegverify::ReferenceSensitivityIndata in{20, 10000, c.level, "PN9", 0, "NO", 0.1};
    threegverify::ReferenceSensitivityOutdata out{};
    ASSERT_EQ(Call("utmReferenceSensitivity", &in, &out), 0) << params_.ErrorText;
    EXPECT_EQ(out.BitErrorRatio <= 0.1, c.passes) << out.BitErrorRatio;
    EXPECT_GE(out.BitErrorRatio, previous);
    previous = out.BitErrorRatio;
  }
  ASSERT_EQ(Call("utmDisconnectCall", &none_), 0) << params_.ErrorText;
}

// The phone's supply current through a Keithley on GPIB address 5: what the
// phone draws by its radio's state.
class VerifyCurrent : public VerifyBench {
 protected:
  // Used both for moving PSV1 onto the bus and for the simulated instrument's address; the two
  // must agree for commands to reach the supply.
  static constexpr int kSupplyAddress = 5;
  VerifyCurrent() {
    bus_.AddInstrument("PSV1");
    bus_.AddLogicalId("PowerSupplyVbat1", "PSV1");
    // Set in the constructor, so it is in place when Jig hands it to utmSetup. It must equal the
    // logical name registered above, which leads to PSV1.
    supplyId_ = "PowerSupplyVbat1";
  }
  void SetUp() override {
    VerifyBench::SetUp();
    ASSERT_TRUE(testkit::MoveOntoGpib("PSV1", 0, kSupplyAddress));
    supplyModel_.Attach(supplyAddress_);
    // The phone keeps its position's feed; the supply measures what it draws.
    supply_.SetLoadModel(1, [position = position_](double) { return position->BatteryCurrent(); });
  }
  // The station's supply set-up after the module's: the phone's voltage, its output on.
  void On() { supply_.Write("VOLT 3.8;:SOUR:CURR:LIM 3;:OUTP ON"); }
  threegverify::WCDMACurrentConsumptionOutdata Measure(int position) {
    threegverify::WCDMACurrentConsumptionIndata in{position, 10700, 10, "WCDMA"};
    threegverify::WCDMACurrentConsumptionOutdata out{};
    EXPECT_EQ(Call("utmWCDMACurrentConsumption", &in, &out), 0) << params_.ErrorText;
    return out;
  }

  // The declaration order matters: the model refers to the supply and the bus address points to
  // the model, so each is built after, and destroyed before, what it uses.
  testkit::SimSupply supply_{testkit::SimSupply::Ki2303()};
  testkit::SimSupplyGpibModel supplyModel_{supply_};
  testkit::GpibSim supplyAddress_{0, kSupplyAddress, testkit::GpibSim::kNoSecondary, &supplyModel_};
};

TEST_F(VerifyCurrent, TheCurrentFollowsTheRadiosState) {
  Jig();
  On();
  const threegverify::WCDMACurrentConsumptionOutdata top = Measure(80);
  EXPECT_GT(top.IdleCurrent, 10.0) << "the idle phone's own draw";
  EXPECT_LT(top.IdleCurrent, 500.0);
  EXPECT_NEAR(top.RxCurrent, 120.0, 15.0) << "the receiver above idle";
  EXPECT_GT(top.TxCurrent, 300.0) << "the transmitter at full power above the receiver";
  // Less power, less current: the PA's draw follows its output.
  const threegverify::WCDMACurrentConsumptionOutdata low = Measure(50);
  // Only the transmit position differs between the two measurements, so the idle and receive
  // currents must repeat within 15.
  EXPECT_NEAR(low.IdleCurrent, top.IdleCurrent, 15.0);
  EXPECT_NEAR(low.RxCurrent, top.RxCurrent, 15.0);
  EXPECT_GT(low.TxCurrent, 0.0);
  // With 400 at the top position, for example, the lower one must stay under 200.
  EXPECT_LT(low.TxCurrent, top.TxCurrent / 2);
}

}  // namespace
