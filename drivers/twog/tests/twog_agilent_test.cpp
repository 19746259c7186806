// The Agilent 8960 model on the scripted bus: transcripts of the cell, call,
// loss-correction and measurement operations with and without state
// tracking, result fields with and without validity, and the pure pieces
// (carrier frequencies, integrity mapping, block floats, INIT text, loss list).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ag8960.h"
#include "agilent_functions.h"
#include "cellprobe2.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe2::CAg8960x;
using cellprobe2::TLossPoint;
using R = testkit::Reports<31>;
using Sends = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Pure pieces

TEST(AgilentFunctions, CarrierFrequenciesByBandIndex) {
  // Direction 0 is the uplink and 1 the downlink. An unknown direction or band, or a channel
  // outside its band, gives 0.0 Hz. In band 1 the channels from 975 count back from 1024: 1023
  // gives 890 - 0.2 = 889.8 MHz uplink, and 45 MHz more, 934.8 MHz, downlink. Band 2 has 95 MHz
  // between the directions: channel 885 is 1710.2 + 373 x 0.2 = 1784.8 MHz up and 1879.8 MHz down.
  struct Row {
    int band, arfcn, direction;
    double hz;
  } rows[] = {
      {0, 128, 1, 869.2e6},  {0, 128, 0, 824.2e6},  {1, 0, 0, 890.0e6},      {1, 124, 1, 959.8e6},
      {1, 500, 0, 0.0},      {1, 975, 0, 880.2e6},  {1, 1023, 1, 934.8e6},   {2, 512, 0, 1710.2e6},
      {2, 885, 1, 1879.8e6}, {3, 512, 1, 1930.2e6}, {3, 810, 0, 1909.8e6},   {4, 10, 0, 0.0},
      {-1, 10, 0, 0.0},      {2, 600, 2, 0.0},
  };
  for (const Row& row : rows)
    EXPECT_NEAR(cellprobe2::ArfcnToHz(row.band, row.arfcn, row.direction), row.hz, 1e-3)
        << row.band << " " << row.arfcn << " " << row.direction;
  EXPECT_TRUE(cellprobe2::ValidArfcn(1, 1023));
  // Each pair lies one channel outside its band's range. 125 and 974 are the two edges of the gap
  // in the E-GSM numbering, and band -1 stands for no band chosen yet.
  for (auto [band, arfcn] : {std::pair{1, 125}, {1, 974}, {0, 127}, {2, 886}, {3, 811}, {-1, 1}})
    EXPECT_FALSE(cellprobe2::ValidArfcn(band, arfcn)) << band << " " << arfcn;
}

TEST(AgilentFunctions, IntegrityBecomesValidity) {
  // The index is the instrument's integrity number and the entry the driver's validity. 0 stays 0,
  // 5 becomes 2, 6 becomes 3, 7 to 11 and 17 become 4, and the other numbers up to 30 become 5.
  // Anything outside 0 to 30 gives -1, here shown with 31 and -1. Later tests rely on the same
  // mapping when they expect validity 2 for integrity 5 and 3 for integrity 6.
  const int expected[32] = {0, 5, 5, 5, 5, 2, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, -1};
  for (int integrity = 0; integrity < 32; ++integrity)
    EXPECT_EQ(cellprobe2::IntegrityToValidity(integrity), expected[integrity]) << integrity;
  EXPECT_EQ(cellprobe2::IntegrityToValidity(-1), -1);
}

TEST(AgilentFunctions, BigEndianFloatsWhateverTheHost) {
  // The length is passed explicitly because the data contains zero bytes, at which a string built
  // from the plain literal would end. 26 bytes are six whole floats and two bytes over, so field 7
  // exists only in part and has to count as missing. Fields are numbered from 1.
  const std::string data("\x3F\x80\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x7F\x80\x00\x00\xFF\xC0\x00\x00"
                         "\x41\x20",
                         26);
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 1), 1.0);
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 2), -2.0);
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 3), 0.0);
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 4), std::ldexp(1.0, -149));
  EXPECT_TRUE(std::isinf(cellprobe2::FloatFromBytes(data, 5)));
  EXPECT_TRUE(std::isnan(cellprobe2::FloatFromBytes(data, 6)));
  // A field past the data, or no field at all: no value.
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 7), -999999.0);
  EXPECT_EQ(cellprobe2::FloatFromBytes(data, 0), -999999.0);
}

// PlanStart is tested without a bus. It turns the measurement bits, the counts and the loop mode
// into one INIT text and a time in seconds for each kind of measurement that has a time-out.
TEST(AgilentFunctions, InitTextAndTimeoutCandidates) {
  cellprobe2::TStartCounts counts;
  counts.pfer = 100;
  counts.power = 50;
  counts.modulationSpectrum = 10;
  counts.switchingSpectrum = 5;
  counts.pvt = 20;
  counts.berFrames = 1000;
  counts.modulationOffsets = 4;
  counts.switchingOffsets = 3;
  using M = cellprobe2::TimedMeasurement;
  // 100 phase error bursts need 1.6 s and 50 power bursts 0.8 s, which fits 0.011 s and 0.006 s a
  // burst plus 0.5 s. A spectrum alone takes count x time x offsets, but both spectra together
  // give the candidate 0.0. INIT names follow a fixed order rather than the bit order, and 0x8
  // with 0x200 yields one TXP. Bit 0x80 needs a loop: 40 gives BERR, 41 gives FBER, 0 gives
  // nothing.
  struct Row {
    int bits, loop;
    const char* init;
    std::vector<std::pair<M, double>> candidates;
  } rows[] = {
      {0x1 | 0x8, 0, "INIT:PFER;TXP", {{M::Pfer, 1.6}, {M::Txp, 0.8}}},
      {0x2, 0, "INIT:ORFS", {{M::Orfs, 10 * 0.009 * 4 + 0.5}}},
      {0x40, 0, "INIT:ORFS", {{M::Orfs, 5 * 0.006 * 3 + 0.5}}},
      {0x42, 0, "INIT:ORFS", {{M::Orfs, 0.0}}},
      {0x200, 0, "INIT:TXP", {{M::Txp, 0.8}}},
      {0x3FF, 41, "INIT:DPOW;PFER;ORFS;TXP;PVT;AAUD;FBER",
       {{M::Pfer, 1.6}, {M::Orfs, 0.0}, {M::Txp, 0.8}, {M::Pvt, 1.0}, {M::Ber, 6.1}}},
      {0x80, 40, "INIT:BERR", {{M::Ber, 6.1}}},
      {0x80, 0, "", {}},
      {0x20, 0, "", {}},
      {0x400, 0, "", {}},
      {0, 0, "", {}},
  };
  for (const Row& row : rows) {
    const cellprobe2::TStartPlan plan = cellprobe2::PlanStart(row.bits, counts, row.loop);
    EXPECT_EQ(plan.init, row.init) << row.bits;
    // -1 marks a kind that was not started, which is different from the 0.0 of the combined
    // spectra. The enumerators serve as indexes, so they have to stay within 0 to 4; a sixth kind
    // needs a larger array and loop.
    double expected[5] = {-1, -1, -1, -1, -1};
    for (auto [m, seconds] : row.candidates) expected[static_cast<int>(m)] = seconds;
    for (int m = 0; m < 5; ++m) EXPECT_NEAR(plan.candidate[m], expected[m], 1e-9) << row.bits << " " << m;
  }
}

TEST(AgilentFunctions, LossListMergesEachFrequencyOnceAndDropsRepeats) {
  std::vector<TLossPoint> merged;
  // 900 MHz is in both tables but appears once, and 1000 MHz from the second table is sorted in
  // between the two points of the first.
  ASSERT_TRUE(cellprobe2::MergeLossTables({{900e6, 1.0}, {1800e6, 2.0}}, {{900e6, 1.0}, {1000e6, 1.5}}, 2046, &merged));
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].frequency, 900e6);
  EXPECT_EQ(merged[1].frequency, 1000e6);
  EXPECT_EQ(merged[2].frequency, 1800e6);
  // Two full tables fit: 2046 points.
  std::vector<TLossPoint> up, down;
  // The first table takes the odd and the second the even megahertz, so no frequency coincides and
  // the merged list reaches its full 2 x 1023 = 2046 points. The limit is inclusive: 2046 fits,
  // and with a limit of 2045 the merge is refused.
  for (int i = 0; i < 1023; ++i) {
    up.push_back({1e6 * (2 * i + 1), 1.0});
    down.push_back({1e6 * (2 * i + 2), 1.0});
  }
  EXPECT_TRUE(cellprobe2::MergeLossTables(up, down, 2046, &merged));
  EXPECT_EQ(merged.size(), 2046u);
  EXPECT_FALSE(cellprobe2::MergeLossTables(up, down, 2045, &merged));

  // The rows fit this rule: an end point goes if its neighbour has the same loss, and an inner
  // point goes if both neighbours do. 1, 1, 2, 2, 2, 3 loses its first 1 and its middle 2. Of
  // three equal losses the middle one remains, which is why a later test finds only 915 MHz of
  // 880, 915 and 960. A list of two points stays as it is.
  struct Row {
    std::vector<double> losses;
    std::vector<double> kept;
  } rows[] = {
      {{1.0, 1.0, 1.0}, {1.0}},
      {{1.0, 1.0}, {1.0, 1.0}},
      {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
      {{1.0, 1.0, 2.0, 2.0, 2.0, 3.0}, {1.0, 2.0, 2.0, 3.0}},
      {{1.0, 2.0, 2.0}, {1.0, 2.0}},
  };
  for (const Row& row : rows) {
    std::vector<TLossPoint> points;
    for (size_t i = 0; i < row.losses.size(); ++i) points.push_back({1e8 * (i + 1), row.losses[i]});
    cellprobe2::DropRepeatedLosses(&points);
    std::vector<double> kept;
    for (const TLossPoint& p : points) kept.push_back(p.loss);
    EXPECT_EQ(kept, row.kept) << row.losses.size();
  }
  // Frequencies go out in hertz with two decimals and the unit. Losses change sign, as the
  // instrument gets a correction: a loss of 1.5 dB is sent as -1.50.
  EXPECT_EQ(cellprobe2::LossFrequencyCommand({{900e6, 1.5}, {1800.5e6, 2.25}}),
            "SYST:CORR:SFR 900000000.00HZ,1800500000.00HZ");
  EXPECT_EQ(cellprobe2::LossValueCommand({{900e6, 1.5}, {1800e6, 2.25}}), "SYST:CORR -1.50,-2.25");
}

// ---------------------------------------------------------------------------
// The model on the scripted bus

class Ag8960 : public ::testing::Test {
 protected:
  // The bus is installed before the model exists, so nothing the model does can miss the fake.
  // Each test starts without reports.
  Ag8960() {
    clock_.SetAutoAdvance(true);
    tester_ = bus_.AddInstrument("GSMT1", "AGE5515B E1960A");
    EXPECT_TRUE(bus_.Install());
    model_ = std::make_unique<CAg8960x>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    R::Clear();
  }

  // Binds the model to the instrument (InitializeWithoutReset) and forgets
  // what that sent.
  // "*OPC?" answers 1 unless the test scripted it before.
  int Bind(bool reset = false, bool tracking = true) {
    // start-up and Reset send no *OPC? of their own, so answers that a test scripted before Bind
    // are still unused when the test's first operation asks.
    tester_.On("*OPC?").Answer("1\n");
    auto* broker = new CBusBroker(nullptr);
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    // Tracking is chosen before the start-up so that the model works with or without its caches
    // from the first command.
    model_->SetStateTracking(tracking ? 1 : 0);
    int result = model_->InitializeWithoutReset(broker, "GSMT1", "AGE5515B E1960A");
    // Reset gives the model a known band and the default levels. Tests that need "no band yet" or
    // want to see the reset transcript leave the parameter false.
    if (result == 0 && reset) result = model_->Reset();
    tester_.ClearCalls();
    R::Clear();
    return result;
  }
  Sends Sent() const { return tester_.Sent(); }
  // Returns the newest report only. Where a wrapper reports after the method it called, this is
  // the wrapper's text; tests that check both use R::Take().
  static std::string LastReport() {
    std::vector<testkit::Report> reports = R::Take();
    return reports.empty() ? "(no report)" : reports.back().text;
  }

  // The order of declaration matters: the model is destroyed first, before the fake instrument,
  // the bus and the clock it works with.
  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::FakeInstrument tester_;
  std::unique_ptr<CAg8960x> model_;
};

// Calls InitializeWithoutReset directly because Bind would clear the transcript. Unlike on the
// E6601A, no application is queried or selected between the status registers.
TEST_F(Ag8960, InitializeWithoutResetPreparesTheStatusRegisters) {
  tester_.On("*OPC?").Answer("1\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  EXPECT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "AGE5515B E1960A"), 0);
  EXPECT_EQ(Sent(), (Sends{"*CLS", "*SRE 0", "*ESE 1", "STAT:OPER:ENAB 512", "STAT:OPER:NMRR:ENAB 4102",
                           "STAT:OPER:NMRR:COMM:ENAB 10", "STAT:OPER:NMRR:GSM:PTR 1470", "STAT:OPER:NMRR:GSM:ENAB 1470",
                           "STAT:QUES:ENAB 3072", "CALL:POW:STAT ON"}));
  // Start-up must leave no notification registered on the instrument and no report behind.
  EXPECT_FALSE(tester_.NotifyRegistered());
  EXPECT_EQ(R::Count(), 0u);
}

// Bind runs without its reset so that the full reset transcript is seen once, from *RST on. Eight
// measurements get the 3 s base time-out here; later tests count on those 3 s when they expect a
// time-out to be sent or left out.
TEST_F(Ag8960, ResetBringsTheDriverDefaults) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->Reset(), 0);
  EXPECT_EQ(Sent(),
            (Sends{"*RST", "SYST:BEEP:STAT OFF", "DISP:MESS:MASK:STAT OFF", "CALL:BAND EGSM", "CALL:POW:AMPL -127.0",
                   "CALL:OPER:MODE TEST", "CALL:FUNC:DOWN BCHTCH", "SET:ORFS:TIM:STIM 3.000000",
                   "SET:PFER:TIM:STIM 3.000000", "SET:PVT:TIM:STIM 3.000000", "SET:TXP:TIM:STIM 3.000000",
                   "SET:AAUD:TIM:STIM 3.000000", "SET:BERR:TIM:STIM 3.000000", "SET:FBER:TIM:STIM 3.000000",
                   "SET:DPOW:TIM:STIM 3.000000", "SET:TXP:TRIG:SOUR AUTO", "SET:PVT:TRIG:SOUR AUTO",
                   "SET:PFER:TRIG:SOUR AUTO", "SET:ORFS:TRIG:SOUR AUTO", "CALL:BURS:TYPE TSC0",
                   "SET:ORFS:SWIT:COUN:SNUM 1", "SET:ORFS:MOD:COUN:SNUM 1", "SET:PVT:LIM:ETSI:PCS REL",
                   "CALL:POW:STAT ON"}));
  // The model has to follow the CALL:BAND EGSM it sent: index 1 is the E-GSM band of the frequency
  // tests. Without this the first channel after a reset would be refused, as it is when no reset
  // was made.
  EXPECT_EQ(model_->BandIndex(), 1);
}

TEST_F(Ag8960, ABusFailureMidSequenceStopsItAndTheNextCallSendsAgain) {
  // The first send of this command fails with bus error 5 and a second one would pass. The
  // sequence must stop at the failure, so the refused command is the last in the transcript.
  tester_.On("STAT:OPER:NMRR:ENAB 4102").NoAnswer().Fail(5).NoAnswer();
  tester_.On("*OPC?").Answer("1\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  model_->SetStateTracking(1);
  EXPECT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "AGE5515B E1960A"), 5);
  EXPECT_EQ(LastReport(), "Bus server error 5 has occured in method InitializeWithoutReset.");
  EXPECT_EQ(Sent().back(), "STAT:OPER:NMRR:ENAB 4102");

  // A refused level leaves its cache: the same level goes out again.
  tester_.ClearCalls();
  tester_.On("CALL:POW:AMPL -60.000000").NoAnswer().Fail(5).NoAnswer();
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-60.0), 5);
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-60.0), 0);
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-60.0), 0);
  // Three calls, two level commands. The first call fails and asks no *OPC?. The second sends the
  // level again because a failed send must not enter the cache. The third finds the level held and
  // sends just *OPC?. Storing the value before the send succeeded would lose the second command.
  EXPECT_EQ(Sent(), (Sends{"CALL:POW:AMPL -60.000000", "CALL:POW:AMPL -60.000000", "*OPC?", "*OPC?"}));
}

TEST_F(Ag8960, StateTrackingSkipsWhatTheInstrumentHolds) {
  for (bool tracking : {true, false}) {
    SCOPED_TRACE(tracking);
    // A fresh model for each pass, so that no cached level from the tracked pass can hide a
    // command in the untracked one.
    model_ = std::make_unique<CAg8960x>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    ASSERT_EQ(Bind(true, tracking), 0);
    EXPECT_EQ(model_->SetDownlinkPowerLevel(-70.5), 0);
    EXPECT_EQ(model_->SetDownlinkPowerLevel(-70.5), 0);
    EXPECT_EQ(model_->SetExpectedPowerLevel(10.0), 0);
    EXPECT_EQ(model_->SetExpectedPowerLevel(10.0), 0);
    // Tracking drops the repeated setting but not the *OPC? of the downlink level, which goes out
    // on both calls. The expected power has no *OPC? at all.
    const Sends once{"CALL:POW:AMPL -70.500000", "*OPC?", "*OPC?", "RFAN:EXP:POW 10.000000"};
    const Sends twice{"CALL:POW:AMPL -70.500000", "*OPC?", "CALL:POW:AMPL -70.500000", "*OPC?",
                      "RFAN:EXP:POW 10.000000", "RFAN:EXP:POW 10.000000"};
    EXPECT_EQ(Sent(), tracking ? once : twice);
  }
}

// The level of -55 is set in mode 30 and has to survive the switch-off and the change to mode 31
// and back.
TEST_F(Ag8960, InstrumentModesSwitchTheDownlinkOffAndBack) {
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->SetInstrumentMode(30), 0);
  ASSERT_EQ(model_->SetDownlinkPowerLevel(-55.0), 0);
  tester_.ClearCalls();

  // An invalid mode switches the downlink off before it is refused.
  EXPECT_EQ(model_->SetInstrumentMode(32), 2);
  EXPECT_EQ(LastReport(), "Invalid instrument state in method SetInstrumentMode.");
  EXPECT_EQ(Sent(), (Sends{"CALL:POW:AMPL -127.0"}));
  tester_.ClearCalls();
  EXPECT_EQ(model_->SetInstrumentMode(31), 0);
  EXPECT_EQ(model_->SetInstrumentMode(30), 0);
  // The first two commands belong to mode 31, the rest to mode 30. The downlink is off already
  // from the refused call, so -127 is not sent again. The cell codes are set between ACT:STATE OFF
  // and ON, and the level returns as the very last step, when the cell is configured. Mode 31
  // itself brings no level back.
  EXPECT_EQ(Sent(), (Sends{"CALL:OPER:MODE TEST", "CALL:FUNC:DOWN BCHTCH", "CALL:ACT:STATE OFF", "CALL:CELL:BCCODE 5",
                           "CALL:CELL:NCCODE 1", "CALL:ACT:STATE ON", "CALL:OPER:MODE CELL",
                           "CALL:POW:AMPL -55.000000"}));
  // The mode held: only the downlink step, and the level is on already.
  tester_.ClearCalls();
  EXPECT_EQ(model_->SetInstrumentMode(30), 0);
  EXPECT_TRUE(Sent().empty());
}

// Not every refusal in this driver is silent: an invalid instrument mode, for one, switches the
// downlink off first. The calls listed here are those that must check before they send.
TEST_F(Ag8960, RefusedArgumentsSendNothing) {
  ASSERT_EQ(Bind(true), 0);
  // Most rows lie just past a limit, such as timing advance 64 or channel -2. The BER row returns
  // 7 instead of 2, because its arguments are not the problem: no loopback mode has been set.
  struct Row {
    std::function<int()> call;
    int code;
    const char* text;
  } rows[] = {
      {[&] { return model_->SetUplinkTimingAdvance(64); }, 2,
       "Invalid timing advance value in method SetUplinkTimingAdvance."},
      {[&] { return model_->SetTrafficChannel(500, 0); }, 2, "Invalid channel in method SetTrafficChannel."},
      {[&] { return model_->SetTrafficChannel(-2, 0); }, 2, "Invalid channel in method SetTrafficChannel."},
      {[&] { return model_->SetNetworkParameters(25, -1, -1, -1, -1); }, 2,
       "Invalid network parameter in method SetNetworkParameters."},
      {[&] { return model_->SetLoopbackMode(0, 48); }, 2, "Invalid Sequence in method SetLoopbackMode."},
      {[&] { return model_->SetTrigger(92, 0.0); }, 2, "Invalid trigger source in method SetTrigger."},
      {[&] { return model_->SetFrequencyReference(8, 0.0); }, 2,
       "Invalid frequency source in method SetFrequencyReference."},
      {[&] { return model_->SetBroadcastPowerLevelAndChannel(-60.0, 130); }, 2,
       "Invalid channel in method SetBroadcastPowerLevelAndChannel."},
      {[&] { return model_->SetBerMeasurementConditions(-60.0, 10, 0, 0); }, 7,
       "Invalid loop back mode setup in method SetBerMeasurementConditions."},
      {[&] { return model_->SetTrainingSequenceCode(108); }, 2,
       "Invalid training sequence in method SetTrainingSequenceCode."},
      {[&] { return model_->SetParameterInteger(1, 2); }, 2, "Invalid Display State in method SetParameter."},
  };
  for (const Row& row : rows) {
    testkit::TranscriptMark mark(tester_);
    R::Clear();
    EXPECT_EQ(row.call(), row.code) << row.text;
    EXPECT_TRUE(mark.NothingSince()) << row.text;
    // Exactly one report, so neither a second text from a wrapper nor a silent refusal passes.
    ASSERT_EQ(R::Count(), 1u) << row.text;
    EXPECT_EQ(R::Take()[0].text, row.text);
  }
}

TEST_F(Ag8960, TrafficChannelWithoutBandIsRefused) {
  ASSERT_EQ(Bind(), 0);
  // Bind ran without Reset, so the model knows no band and can't judge channel 10. The text speaks
  // of the network parameter and not of the channel, which tells this case from a channel outside
  // a known band.
  EXPECT_EQ(model_->SetTrafficChannel(10, 0), 2);
  EXPECT_EQ(LastReport(), "Invalid network parameter in method SetTrafficChannel.");
  EXPECT_TRUE(Sent().empty());
}

// The three calibration states: the instrument's own correction after
// InitializeWithoutReset, one table downloaded, per-channel correction.
TEST_F(Ag8960, LossCorrectionFollowsTheCalibrationState) {
  ASSERT_EQ(Bind(true), 0);
  // After start-up the instrument's correction stays: no loss commands.
  ASSERT_EQ(model_->SetTrafficChannel(10, 0), 0);
  // Channel 10 is 890 + 10 x 0.2 = 892 MHz uplink. No SYST:CORR line may appear here, because no
  // cable point has been entered.
  EXPECT_EQ(Sent(), (Sends{"CALL:TCH:EGSM:SEQ 10", "RFAN:MAN:FREQ 892000000.000000", "CALL:TCH:TSL:SEQ 0", "*OPC?"}));

  // Equal tables of equal losses: one point into the instrument, once.
  tester_.ClearCalls();
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // 95 fills the uplink table and 96 the downlink table. Equal tables mean that one list serves
  // both directions, and equal losses mean that one point, 915 MHz, is enough for it.
  for (double f : {880e6, 915e6, 960e6}) {
    ASSERT_EQ(model_->SetCalibrationFactor(f, 1.5, 95), 0);
    ASSERT_EQ(model_->SetCalibrationFactor(f, 1.5, 96), 0);
  }
  ASSERT_EQ(model_->SetTrafficChannel(20, 0), 0);
  ASSERT_EQ(model_->SetTrafficChannel(30, 0), 0);
  // The first SGAIN comes from clearing the table, the second from the download, which starts with
  // its own clear. Channel 30 sends no loss command, because the list is in the instrument by
  // then. The time slot is missing as well: slot 0 has been held since channel 10.
  EXPECT_EQ(Sent(), (Sends{"SYST:CORR:SGAIN", "CALL:TCH:EGSM:SEQ 20", "RFAN:MAN:FREQ 894000000.000000",
                           "SYST:CORR:SGAIN", "SYST:CORR:SFR 915000000.00HZ", "SYST:CORR -1.50", "*OPC?",
                           "CALL:TCH:EGSM:SEQ 30", "RFAN:MAN:FREQ 896000000.000000", "*OPC?"}));

  // Directions that differ by 0.2 dB: each channel sends its own pair.
  tester_.ClearCalls();
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  ASSERT_EQ(model_->SetCalibrationFactor(890e6, 1.0, 95), 0);
  ASSERT_EQ(model_->SetCalibrationFactor(940e6, 1.2, 96), 0);
  ASSERT_EQ(model_->SetTrafficChannel(40, 0), 0);
  ASSERT_EQ(model_->SetTrafficChannel(40, 0), 0);
  // Per-channel correction sends the downlink carrier first and the uplink second: 898 MHz + 45
  // MHz = 943 MHz with 1.2 dB, then 898 MHz with 1.0 dB. The second call for channel 40 finds
  // everything held and adds nothing, not even *OPC?.
  EXPECT_EQ(Sent(), (Sends{"SYST:CORR:SGAIN", "CALL:TCH:EGSM:SEQ 40", "RFAN:MAN:FREQ 898000000.000000",
                           "SYST:CORR:SFR 943000000.00HZ,898000000.00HZ", "SYST:CORR -1.20,-1.00", "*OPC?"}));
}

// Cable points entered once the instrument is open (the station's loss step
// after the tester's set-up) go into the instrument at the next channel
// change, without a clear first; points it holds already send nothing again.
TEST_F(Ag8960, CablePointsEnteredAfterStartUpReachTheInstrument) {
  ASSERT_EQ(Bind(true), 0);
  for (double f : {880e6, 915e6, 960e6}) {
    ASSERT_EQ(model_->SetCalibrationFactor(f, 1.5, 95), 0);
    ASSERT_EQ(model_->SetCalibrationFactor(f, 1.5, 96), 0);
  }
  ASSERT_EQ(model_->SetTrafficChannel(20, 0), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"CALL:TCH:EGSM:SEQ 20", "RFAN:MAN:FREQ 894000000.000000",
                                             "SYST:CORR:SGAIN", "SYST:CORR:SFR 915000000.00HZ", "SYST:CORR -1.50"}));

  // The same points again (the next phone's loss step): nothing changes.
  tester_.ClearCalls();
  // Entering a point with the loss it already has must not mark the tables as changed. If it did,
  // each phone would cost a new download.
  for (double f : {880e6, 915e6, 960e6}) ASSERT_EQ(model_->SetCalibrationFactor(f, 1.5, 95), 0);
  ASSERT_EQ(model_->SetTrafficChannel(21, 0), 0);
  const Sends again = Sent();
  EXPECT_EQ(std::count(again.begin(), again.end(), "SYST:CORR:SGAIN"), 0);

  // A new point of another loss: the tables go in again.
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetCalibrationFactor(1800e6, 2.5, 95), 0);
  ASSERT_EQ(model_->SetCalibrationFactor(1800e6, 2.5, 96), 0);
  ASSERT_EQ(model_->SetTrafficChannel(22, 0), 0);
  const Sends reloaded = Sent();
  ASSERT_FALSE(reloaded.empty());
  EXPECT_EQ(std::count(reloaded.begin(), reloaded.end(), "SYST:CORR:SGAIN"), 1);
  // Looks for the new 1800 MHz point alone. Which of the older, equal points are still in the list
  // is decided by the dropping of repeats, so the full command is not compared here.
  EXPECT_TRUE(std::any_of(reloaded.begin(), reloaded.end(), [](const std::string& sent) {
    return sent.rfind("SYST:CORR:SFR ", 0) == 0 && sent.find("1800000000.00HZ") != std::string::npos;
  }));
}

TEST_F(Ag8960, AFailedLossDownloadIsTriedAgainAtTheNextChannel) {
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  ASSERT_EQ(model_->SetCalibrationFactor(900e6, 2.0, 95), 0);
  // The first attempt to send the loss value fails and the next one passes. By then SGAIN and the
  // frequency have gone out, so the instrument holds half a table.
  tester_.On("SYST:CORR -2.00").NoAnswer().Fail(5).NoAnswer();
  tester_.ClearCalls();
  // The download's bus error 5 becomes code 3 of SetTrafficChannel, and both methods report, the
  // inner one first.
  EXPECT_EQ(model_->SetTrafficChannel(10, 0), 3);
  const std::vector<testkit::Report> reports = R::Take();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Bus server error 5 has occured in method SetCableLossFactorsInInstrument.");
  EXPECT_EQ(reports[1].text, "Invalid response from instrument in method SetTrafficChannel.");
  tester_.ClearCalls();
  // The download has to stay pending after a failure and start over from SGAIN, not continue at
  // the value that failed. If the tables were marked as loaded too early, channel 11 would be
  // measured without them.
  EXPECT_EQ(model_->SetTrafficChannel(11, 0), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"SYST:CORR:SGAIN", "SYST:CORR:SFR 900000000.00HZ", "SYST:CORR -2.00"}));
}

TEST_F(Ag8960, StartSendsTimeoutsAndOneInitText) {
  ASSERT_EQ(Bind(true), 0);
  // 400 bursts give 400 x 0.011 + 0.5 = 4.9 s, and 10 power bursts 10 x 0.006 + 0.5 = 0.56 s.
  ASSERT_EQ(model_->SetModulationMeasurementConditions(400), 0);
  ASSERT_EQ(model_->SetPowerMeasurementConditions(10), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x1 | 0x8), 0);
  // PFER's 4.9 s exceed the 3 s in force; TXP's 0.56 s do not and 3 s is cached.
  EXPECT_EQ(Sent(), (Sends{"SET:PFER:TIM:STIM 4.900000", "*OPC?", "INIT:PFER;TXP"}));
  tester_.ClearCalls();
  // No bits, or only bit 0x20, give an empty INIT text. The start then succeeds with nothing but
  // its *OPC?: no time-out, no INIT and no report.
  ASSERT_EQ(model_->StartMeasurement(0), 0);
  ASSERT_EQ(model_->StartMeasurement(0x20), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?", "*OPC?"}));
  EXPECT_EQ(R::Count(), 0u);
}

TEST_F(Ag8960, OperationCompleteMustAnswerOneAndALineFeed) {
  // These answers have to be scripted before Bind, which adds its own "1\n" behind them. They are
  // used one by one in the loop below. The reply must be exactly "1" and a line feed: a missing
  // line feed, a 0, an empty answer and 11 are each refused with 5, and no INIT follows.
  tester_.On("*OPC?").Answer("1").Answer("0\n").Answer("").Answer("11\n");
  ASSERT_EQ(Bind(true), 0);
  for (const char* answer : {"1", "0\n", "", "11\n"}) {
    R::Clear();
    EXPECT_EQ(model_->StartMeasurement(0x8), 5) << answer;
    EXPECT_EQ(LastReport(), "Did not get 1 as responce from *OPC? in method StartMeasurement.");
    EXPECT_EQ(Sent().back(), "*OPC?");
  }
}

// The first answer to *OPC? serves StartMeasurement, the second, delayed one the wait for
// completion.
TEST_F(Ag8960, ALongBerOutlivesTheConnectionTimeout) {
  // 2000 frames: 11.2 s of measurement; the instrument answers after 10 s.
  tester_.On("*OPC?").Answer("1\n").Answer("1\n").Delay(10000);
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->SetLoopbackMode(40, 47), 0);
  ASSERT_EQ(model_->SetBerMeasurementConditions(-100.0, 2000, 0, 0), 0);
  ASSERT_EQ(model_->StartMeasurement(0x80), 0);
  tester_.ClearCalls();
  EXPECT_EQ(model_->WaitForMeasurementComplete(0x80), 0);
  EXPECT_EQ(R::Count(), 0u);
  // The wait is the measurement time plus one second: 11.2 s + 1 s = 12200 ms.
  EXPECT_EQ(model_->CompletionWaitMs(), 12200u);
  // The connection's own 3000 ms must be back after the wait, or later operations would hang for
  // 12 s on a silent instrument.
  EXPECT_EQ(tester_.Settings().at(SETTING_TIMEOUT), 3000);
  // The transcript was cleared just before the wait, so a setting of 12200 found here was made by
  // the wait itself. The check on the final 3000 alone would also pass if the time-out had never
  // been raised.
  bool lengthened = false;
  for (const testkit::FakeCall& call : tester_.Calls())
    if (call.op == testkit::FakeOp::Setting && call.value == 12200) lengthened = true;
  EXPECT_TRUE(lengthened);
}

// The answer is an integrity followed by a power. A bad power is tolerated when the caller takes
// the validity and is an error when it doesn't; a bad integrity is an error even with the validity
// output.
TEST_F(Ag8960, PowerResultsWithAndWithoutValidity) {
  ASSERT_EQ(Bind(true), 0);
  // 77 and 99 are the starting values of the outputs, so a row that expects them says "not
  // written". A bad first field leaves both alone, while a bad second field sets the power to
  // -999999.0. A missing field counts like a bad one: "0\n" with validity still returns 0.
  // Integrity 5 comes back as validity 2.
  struct Row {
    const char* answer;
    bool withValidity;
    int code;
    double power;
    int validity;
    const char* text;
  } rows[] = {
      {"0,-12.50\n", true, 0, -12.5, 0, nullptr},
      {"0,-12.50\n", false, 0, -12.5, 99, nullptr},
      {"5,3.25\n", true, 0, 3.25, 2, nullptr},
      {"0,9.91E+37\n", true, 0, -999999.0, 0, nullptr},
      {"0,9.91E+37\n", false, 3, -999999.0, 99,
       "Invalid value found for index 2 in instrument response in method GetMeasuredPower. Instrument response: "
       "0,9.91E+37\n"},
      {"", true, 3, 77.0, 99,
       "Invalid value found for index 1 in instrument response in method GetMeasuredPower. Instrument response: "},
      {"9.91E+37,1.0\n", true, 3, 77.0, 99,
       "Invalid value found for index 1 in instrument response in method GetMeasuredPower. Instrument response: "
       "9.91E+37,1.0\n"},
      {"0\n", true, 0, -999999.0, 0, nullptr},
      {"0,abc\n", false, 3, -999999.0, 99,
       "Invalid value found for index 2 in instrument response in method GetMeasuredPower. Instrument response: "
       "0,abc\n"},
  };
  // One rule whose answers come in the order of the rows.
  testkit::FakeRule& fetch = tester_.On("FETC:TXP?");
  // Answers are queued in the order of the rows and used up one per call, so adding a row needs no
  // change here, but an extra fetch inside the loop would shift the rest.
  for (const Row& row : rows) fetch.Answer(row.answer);
  // Two more answers for the calls after the loop: a power without value, then a receive that
  // fails with bus error 5.
  fetch.Answer("0,9.91E+37\n").Answer("0,-1.0\n").FailReceive(5);
  for (const Row& row : rows) {
    R::Clear();
    double power = 77.0;
    int validity = 99;
    EXPECT_EQ(model_->GetMeasuredPower2(&power, row.withValidity ? &validity : nullptr), row.code) << row.answer;
    EXPECT_EQ(power, row.power) << row.answer;
    EXPECT_EQ(validity, row.validity) << row.answer;
    if (row.text) {
      ASSERT_EQ(R::Count(), 1u);
      EXPECT_EQ(R::Take()[0].text, row.text);
    } else {
      EXPECT_EQ(R::Count(), 0u) << row.answer;
    }
  }
  // The form without validity reports its own failure after the inner one.
  R::Clear();
  double power = 0;
  EXPECT_EQ(model_->GetMeasuredPower(&power), 3);
  EXPECT_EQ(LastReport(), "Invalid response from instrument in method GetMeasuredPower.");
  // A bus error keeps its own code, 5, instead of turning into the 3 of a bad answer.
  EXPECT_EQ(model_->GetMeasuredPower2(&power, nullptr), 5);
  EXPECT_EQ(R::Take().front().text, "Bus server error 5 has occured in method GetMeasuredPower.");
}

TEST_F(Ag8960, PhaseAndFrequencyErrorFetchesOneQueryPerValue) {
  ASSERT_EQ(Bind(true), 0);
  tester_.On("FETC:PFER:INT?").Answer("0\n");
  tester_.On("FETC:PFER:RMS:AVER?").Answer("1.25\n");
  tester_.On("FETC:PFER:PEAK:AVER?").Answer("9.91E+37\n");
  tester_.On("FETC:PFER:FERR:AVER?").Answer("-35.5\n");
  double rms = 0, peak = 0, frequency = 0;
  // Starts at a value that is no validity, so that the 0 expected below must have been written.
  int validity = -5;
  // With validity the integrity is asked too, and the peak without value becomes -999999.0 while
  // the frequency error after it is still fetched.
  EXPECT_EQ(model_->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
  EXPECT_EQ(rms, 1.25);
  EXPECT_EQ(peak, -999999.0);
  EXPECT_EQ(frequency, -35.5);
  EXPECT_EQ(validity, 0);
  // Without validity the first bad value ends it.
  tester_.ClearCalls();
  frequency = 7.0;
  // Without validity the integrity is not asked at all. The bad peak stops the sequence, so the
  // frequency query never goes out and frequency keeps its 7.0.
  EXPECT_EQ(model_->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, nullptr), 3);
  EXPECT_EQ(Sent(), (Sends{"FETC:PFER:RMS:AVER?", "FETC:PFER:PEAK:AVER?"}));
  EXPECT_EQ(frequency, 7.0);
  EXPECT_EQ(R::Take().front().text,
            "Invalid value found in instrument response in method GetMeasuredPhaseAndFrequencyError. Instrument "
            "response: 9.91E+37\n");
}

TEST_F(Ag8960, CallAndReferenceQueries) {
  ASSERT_EQ(Bind(true), 0);
  tester_.On("SYST:ROSC?").Answer("INT\n");
  // The instrument answers INT, so the reference asked for is not in use and the call fails with
  // 3. The answer is quoted with its line feed, which is why a dot stands alone at the end of the
  // text.
  EXPECT_EQ(model_->SetFrequencyReference(6, 10e6), 3);
  EXPECT_EQ(LastReport(), "Response error in method SetFrequencyReference. Instrument response: INT\n.");
  tester_.On("SYST:ROSC:LOCK?").Answer("1\n");
  EXPECT_EQ(model_->SetFrequencyReference(7, 10e6), 0);

  // Only CONN counts as connected, 62. Anything else listed here, an empty answer included, reads
  // as 60 without an error.
  struct Row {
    const char* answer;
    int status;
  } rows[] = {{"CONN\n", 62}, {"IDLE\n", 60}, {"DISC\n", 60}, {"", 60}};
  testkit::FakeRule& state = tester_.On("CALL:STAT?");
  for (const Row& row : rows) state.Answer(row.answer);
  for (const Row& row : rows) {
    int status = 0;
    EXPECT_EQ(model_->ConnectionStatus(&status), 0);
    EXPECT_EQ(status, row.status) << row.answer;
  }

  // An answer that is no number, a call that ends, one that never does.
  tester_.On("CALL:CONN?").Answer("yes\n").Answer("1\n").Answer("0\n").Answer("1\n");
  R::Clear();
  // The answers are used in turn: "yes" is no number and fails at once with 3; "1" then "0" is a
  // call that ends while the method polls. The last "1" is repeated for each further query, so the
  // third call runs into its time-out, 6, on the virtual clock.
  EXPECT_EQ(model_->ReleaseConnection(), 3);
  EXPECT_EQ(LastReport(), "Invalid response from instrument in method ReleaseConnection.");
  EXPECT_EQ(model_->ReleaseConnection(), 0);
  EXPECT_EQ(model_->ReleaseConnection(), 6);
  EXPECT_EQ(LastReport(), "Timeout during wait for call released in method ReleaseConnection.");

  tester_.On("CALL:MS:REP:RXL:NEW?").Answer("42\n");
  tester_.On("CALL:MS:REP:RXQ?").Answer("\n");
  int level = 0, quality = 9;
  // The two values are fetched one after the other. The level is already written when the quality
  // turns out bad, so a caller must not take the outputs as untouched after code 3.
  EXPECT_EQ(model_->GetMsRxLevelAndQuality(&level, &quality), 3);
  EXPECT_EQ(level, 42);
  EXPECT_EQ(quality, 9);
}

TEST_F(Ag8960, ExpectedPowerFollowsThePowerControlLevel) {
  // No reset, hence no band: code 7 reports the missing state, though the level 5 itself would be
  // valid.
  ASSERT_EQ(Bind(), 0);
  EXPECT_EQ(model_->SetExpectedPowerClassLevel(5), 7);  // no band known yet
  EXPECT_EQ(LastReport(), "Unsupported network type in method SetExpectedPowerClassLevel.");
  R::Clear();
  ASSERT_EQ(model_->SetNetworkParameters(21, -1, -1, -1, -1), 0);
  // The power falls by 2 dB a level and is held at the ends. In band 21 level 19 gives 43 - 38 =
  // 5, while levels 3 and 0 both stay at the 33 of level 5. In band 23 level 16 would give 30 - 32
  // = -2 and is held at 0, and level -1 is held at 30. Band 24 gives 30 - 14 = 16 for level 7.
  struct Row {
    int band, level;
    const char* sent;
  } rows[] = {{21, 3, "RFAN:EXP:POW 33.000000"}, {21, 19, "RFAN:EXP:POW 5.000000"}, {21, 0, "RFAN:EXP:POW 33.000000"},
              {23, 16, "RFAN:EXP:POW 0.000000"}, {23, -1, "RFAN:EXP:POW 30.000000"}, {24, 7, "RFAN:EXP:POW 16.000000"}};
  for (const Row& row : rows) {
    ASSERT_EQ(model_->SetNetworkParameters(row.band, -1, -1, -1, -1), 0);
    tester_.ClearCalls();
    EXPECT_EQ(model_->SetExpectedPowerClassLevel(row.level), 0);
    EXPECT_EQ(Sent(), (Sends{row.sent})) << row.band << " " << row.level;
  }
}

TEST_F(Ag8960, MeasurementSetUpTranscripts) {
  ASSERT_EQ(Bind(true), 0);
  // The first three entries are usable offsets and the fourth is zero. A length of 4 therefore
  // tests the zero check, while 3 and 2 give valid lists.
  double offsets[24] = {200, -200, 400, 0};
  // The rows depend on each other, as counts and offset lists already held are not sent again. A
  // refusal may come before or after the first command: the modulation call checks for a null list
  // and its length before the count, but finds a zero offset after sending it; the switching call
  // sends its count before it checks the length. An unknown PVT statistic is refused last, when
  // count and times have gone out.
  struct Row {
    std::function<int()> call;
    int code;
    Sends sent;
    const char* text;
  } rows[] = {
      {[&] { return model_->SetModulationSpectrumMeasurementConditions(5, offsets, 3); }, 0,
       {"SET:ORFS:MOD:COUN:SNUM 5", "SET:ORFS:MOD:FREQ:OFFS;",
        "SET:ORFS:MOD:FREQ 200.000000kHz, -200.000000kHz, 400.000000kHz"},
       nullptr},
      // The list held: nothing; the offsets cleared only once.
      {[&] { return model_->SetModulationSpectrumMeasurementConditions(5, offsets, 3); }, 0, {}, nullptr},
      {[&] { return model_->SetModulationSpectrumMeasurementConditions(5, offsets, 24); }, 2, {},
       "Invalid array length in method SetModulationSpectrumMeasurementConditions."},
      {[&] { return model_->SetModulationSpectrumMeasurementConditions(6, offsets, 4); }, 2,
       {"SET:ORFS:MOD:COUN:SNUM 6"}, "Zero frequency offset is not a valid value in parameter pdFrequencyOffsetArray."},
      {[&] { return model_->SetModulationSpectrumMeasurementConditions(6, nullptr, 3); }, 2, {},
       "Invalid array value(s) in array pdFrequencyOffsetArray in method SetModulationSpectrumMeasurementConditions."},
      {[&] { return model_->SetSwitchingSpectrumMeasurementConditions(1, nullptr, 0); }, 0,
       {"SET:ORFS:SWIT:FREQ:OFFS;"}, nullptr},
      {[&] { return model_->SetSwitchingSpectrumMeasurementConditions(2, offsets, 10); }, 2,
       {"SET:ORFS:SWIT:COUN:SNUM 2"}, "Invalid array length in method SetSwitchingSpectrumMeasurementConditions."},
      {[&] { return model_->SetSwitchingSpectrumMeasurementConditions(2, offsets, 2); }, 0,
       {"SET:ORFS:SWIT:FREQ 200.000000kHz, -200.000000kHz"}, nullptr},
      {[&] { return model_->SetPowerVersusTimeMeasurementConditions(1, 11, nullptr, 0); }, 2,
       {"SET:PVT:COUN:SNUM 1",
        "SET:PVT:TIME -0.000028,-0.000018,-0.000010,0,0.0005428,0.0005528,0.0005608,0.0005708"},
       "Invalid statistical analaysis type in method SetPowerVersusTimeMeasurementConditions."},
      {[&] {
         double times[] = {-0.000028, 0.0005428};
         return model_->SetPowerVersusTimeMeasurementConditions(1, 8, times, 2);
       },
       0, {"SET:PVT:TIME -0.0000280,0.0005428"}, nullptr},
      {[&] { return model_->SetMultiBurstMeasurementConditions(1001, 3.0); }, 2, {},
       "Number of burst exceeded in method SetMultiBurstMeasurementConditions."},
      {[&] { return model_->SetMultiBurstMeasurementConditions(250, 3.0); }, 0,
       {"SET:DPOW:COUN:NUMB 250", "SET:DPOW:EMD 3.000000"}, nullptr},
      {[&] { return model_->SetGprsParameters(52, 71); }, 0, {"CALL:SET:PDTC:CSCH CS2"}, nullptr},
      {[&] { return model_->SetGprsParameters(51, 71); }, 2, {}, "Invalid test mode in method SetGprsParameters."},
      {[&] { return model_->SetGeneratorFrequency(900e6); }, 7, {},
       "Instrument is in an invalid state in method SetGeneratorFrequency."},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    tester_.ClearCalls();
    R::Clear();
    EXPECT_EQ(row.call(), row.code) << i;
    EXPECT_EQ(Sent(), row.sent) << i;
    EXPECT_EQ(LastReport(), row.text ? row.text : "(no report)") << i;
  }
  // The refused lists left the number of offsets at the accepted ones: a
  // switching start times three bursts over two offsets.
  ASSERT_EQ(model_->SetSwitchingSpectrumMeasurementConditions(500, nullptr, 0), 0);
  tester_.ClearCalls();
  // The call just above passes a null list of length 0: it raises the count to 500 but keeps the
  // two offsets in the calculation. The result exceeds the 3 s in force, so the time-out is the
  // first command of the start.
  ASSERT_EQ(model_->StartMeasurement(0x40), 0);
  EXPECT_EQ(Sent().front(), "SET:ORFS:TIM:STIM 6.500000");  // 500 x 0.006 x 2 + 0.5
}

TEST_F(Ag8960, AudioGeneratorAmplitudeGoesThroughTheConversion) {
  ASSERT_EQ(Bind(true), 0);
  // No unit on the channel: the conversion fails and nothing is sent.
  EXPECT_EQ(model_->SetAmplitude(0.5), 2);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(model_->SetChannel(12), 0);
  ASSERT_EQ(model_->SetAmplitudeUnit(72), 0);  // volts
  tester_.ClearCalls();
  R::Clear();
  // The amplitude of -1.0 sends no AMPL command: frequency and output state go out, the level
  // comes with SetAmplitude.
  EXPECT_EQ(model_->SetAFSignalOutput(1000.0, -1.0, 1), 0);
  EXPECT_EQ(model_->SetAmplitude(1.0), 0);
  EXPECT_EQ(model_->SetAmplitude(1.0), 0);
  // With the unit set to volts 1.0 passes through as 1.000000, and the second, equal call is held
  // back by the state tracking.
  EXPECT_EQ(Sent(), (Sends{"AFG:FREQ 1000.000000", "AFG:VOLT:STATE ON", "*OPC?", "AFG:VOLT:AMPL 1.000000"}));
  EXPECT_EQ(R::Count(), 0u);
}

TEST_F(Ag8960, HandOverByMode) {
  ASSERT_EQ(Bind(true), 0);
  // Mode 31: nothing.
  EXPECT_EQ(model_->HandOver(23, -60.0, 5, 600, 2), 0);
  EXPECT_TRUE(Sent().empty());

  // Mode 30: the new band's commands, each once.
  ASSERT_EQ(model_->SetInstrumentMode(30), 0);
  tester_.ClearCalls();
  EXPECT_EQ(model_->HandOver(23, -60.0, 5, 600, 2), 0);
  // The level, the mobile's power level, the channel and the slot for the new band go out first
  // and the band command last, so that the target is complete when the band changes.
  EXPECT_EQ(Sent(), (Sends{"CALL:POW:AMPL -60.000000", "*OPC?", "CALL:MS:TXL:DCS 5", "CALL:TCH:ARFC:DCS 600",
                           "CALL:TCH:TSL 2", "CALL:TCH:BAND DCS"}));
  EXPECT_EQ(model_->BandIndex(), 2);
  // The same band again: nothing; back to E-GSM with nothing else to change.
  tester_.ClearCalls();
  EXPECT_EQ(model_->HandOver(23, -60.0, 5, 600, 2), 0);
  EXPECT_TRUE(Sent().empty());
  // -DBL_MAX and -1 mean "leave as it is", and slot 2 is already held. That leaves the band
  // command alone.
  EXPECT_EQ(model_->HandOver(22, -DBL_MAX, -1, -1, 2), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:TCH:BAND EGSM"}));
  tester_.ClearCalls();
  // Band 26 is unknown and is refused before the other arguments are used, so nothing is sent
  // although level 5 and channel 10 are given.
  EXPECT_EQ(model_->HandOver(26, -DBL_MAX, 5, 10, 2), 2);
  EXPECT_EQ(LastReport(), "Invalid network parameter in method HandOver.");
  EXPECT_TRUE(Sent().empty());

  // Mode 34: the band selects the entries, the setters do the rest.
  ASSERT_EQ(model_->SetInstrumentMode(34), 0);
  tester_.ClearCalls();
  // In this mode the work goes through SetTrafficChannel, as the SEQ commands show. Band 21 is
  // index 0, where channel 130 is 824.2 + 2 x 0.2 = 824.6 MHz.
  EXPECT_EQ(model_->HandOver(21, -DBL_MAX, -1, 130, 3), 0);
  EXPECT_EQ(model_->BandIndex(), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"CALL:TCH:GSM850:SEQ 130", "RFAN:MAN:FREQ 824600000.000000",
                                             "CALL:TCH:TSL:SEQ 3"}));
  R::Clear();
  // Channel 500 does not belong to band index 0. SetTrafficChannel refuses it with its own text,
  // and HandOver adds a second report and returns 3, not the inner 2.
  EXPECT_EQ(model_->HandOver(21, -DBL_MAX, -1, 500, 3), 3);
  const std::vector<testkit::Report> reports = R::Take();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Invalid channel in method SetTrafficChannel.");
  EXPECT_EQ(reports[1].text, "Invalid response from instrument in method HandOver.");
}

TEST_F(Ag8960, UnmodulatedPowerConditionCorrectsTheGivenCarrier) {
  ASSERT_EQ(Bind(true), 0);
  // The method needs instrument mode 35. In the mode left by Reset it returns 7 and sends nothing.
  EXPECT_EQ(model_->SetUnmodulatedPowerMeasurementCondition(900e6), 7);
  EXPECT_EQ(LastReport(), "Invalid instrument state in method SetUnmodulatedPowerMeasurementCondition.");
  EXPECT_TRUE(Sent().empty());

  ASSERT_EQ(model_->SetInstrumentMode(35), 0);
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // One point in each table serves any frequency of its direction: 1.0 dB for the uplink, 1.5 dB
  // for the downlink. As the two differ, the correction is sent per carrier.
  ASSERT_EQ(model_->SetCalibrationFactor(890e6, 1.0, 95), 0);
  ASSERT_EQ(model_->SetCalibrationFactor(940e6, 1.5, 96), 0);
  tester_.ClearCalls();
  // No traffic channel yet: the uplink point alone, no loss for 0 Hz.
  EXPECT_EQ(model_->SetUnmodulatedPowerMeasurementCondition(900e6), 0);
  EXPECT_EQ(Sent(), (Sends{"RFAN:MAN:FREQ 900000000.000000", "SYST:CORR:SFR 900000000.00HZ", "SYST:CORR -1.00"}));
  // With the band's channel known: the pair (downlink of the channel).
  ASSERT_EQ(model_->SetTrafficChannel(10, -1), 0);
  tester_.ClearCalls();
  // The uplink is the carrier given, 901 MHz, not that of channel 10. The downlink still comes
  // from the channel: 935 + 10 x 0.2 = 937 MHz.
  EXPECT_EQ(model_->SetUnmodulatedPowerMeasurementCondition(901e6), 0);
  EXPECT_EQ(Sent(), (Sends{"RFAN:MAN:FREQ 901000000.000000", "SYST:CORR:SFR 937000000.00HZ,901000000.00HZ",
                           "SYST:CORR -1.50,-1.00"}));
}

TEST_F(Ag8960, AFailedLossLookupEndsTheChannelChangeWithCodeTwo) {
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // A full uplink table that ends below the E-GSM band, a downlink table
  // that differs from it: per-channel correction, whose uplink lookup fails.
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(model_->SetCalibrationFactor(300e6 + i * 0.4e6, 1.0, 95), 0) << i;
  // The last slot takes only a point just below the last one.
  ASSERT_EQ(model_->SetCalibrationFactor(300e6 + 1021.5 * 0.4e6, 1.0, 95), 0);
  // Together with the extra point the uplink table holds 1024 entries, the highest at 300 + 1022 x
  // 0.4 = 708.8 MHz. This single downlink point with another loss makes the tables differ, which
  // selects the per-channel correction.
  ASSERT_EQ(model_->SetCalibrationFactor(300e6, 2.0, 96), 0);
  tester_.ClearCalls();
  R::Clear();
  // Channel 10 needs the loss at 892 MHz, beyond the last uplink point of a full table. The
  // lookup's code 2 is returned as it is, and its own text is the last report; compare the failed
  // download, which turns into 3.
  EXPECT_EQ(model_->SetTrafficChannel(10, 0), 2);
  EXPECT_EQ(LastReport(), "Data overflow in calibration factors array in method GetCalibrationFactor.");
  // The lookup fails before any correction command, so the instrument can't end up with a loss for
  // one direction only. Channel commands may have gone out; they are not checked here.
  for (const std::string& sent : Sent()) EXPECT_EQ(sent.rfind("SYST:CORR", 0), std::string::npos) << sent;
}

TEST_F(Ag8960, ContinuousModulatedDownlink) {
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->SetDownlinkPowerLevel(-50.0), 0);
  // Takes the downlink off while the model remembers -50, the level that the next call has to
  // bring back first.
  ASSERT_EQ(model_->SetParameterInteger(3, 0), 0);
  tester_.ClearCalls();
  // The transcript shows the steps: the remembered -50 goes on, the broadcast channel and its -70
  // follow, then the traffic channel at 890 + 20 x 0.2 = 894 MHz. Each *OPC? ends one of the inner
  // operations.
  EXPECT_EQ(model_->SetContinuousModulatedDownlink(50, 20, -70.0), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:POW:AMPL -50.000000", "CALL:BCH:EGSM 20", "CALL:POW:AMPL -70.000000", "*OPC?",
                           "CALL:TCH:EGSM:SEQ 20", "RFAN:MAN:FREQ 894000000.000000", "*OPC?", "*OPC?"}));
  // -1000: no level; the channel kept.
  tester_.ClearCalls();
  EXPECT_EQ(model_->SetContinuousModulatedDownlink(50, -1, -1000.0), 0);
  EXPECT_TRUE(Sent().empty());
  // State 0 switches the downlink off even though both other arguments say "keep".
  EXPECT_EQ(model_->SetContinuousModulatedDownlink(0, -1, -1000.0), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:POW:AMPL -127.0"}));

  // A wrong state or channel 0 is refused by the method itself with 2. Channel 130 is outside
  // E-GSM and is found by an inner operation; its code 2 then appears in the text while the method
  // returns 3.
  struct Row {
    int state, channel;
    double level;
    int code;
    const char* text;
  } rows[] = {
      {51, 20, -70.0, 2, "Invalid state selected in method SetContinuousModulatedDownlink."},
      {50, 0, -70.0, 2, "Invalid value on power level or channel in method SetContinuousModulatedDownlink."},
      {50, 130, -70.0, 3, "Unexpected error (2) in method SetContinuousModulatedDownlink."},
  };
  for (const Row& row : rows) {
    R::Clear();
    EXPECT_EQ(model_->SetContinuousModulatedDownlink(row.state, row.channel, row.level), row.code) << row.text;
    EXPECT_EQ(LastReport(), row.text);
  }
}

TEST_F(Ag8960, NeighbourCellsAddToTheListReadBack) {
  ASSERT_EQ(Bind(true), 0);
  // Each call asks for the number of points, reads the table when there are some, and sends it
  // back with the new channel added. An entry of 9.91E37 in the answer is a placeholder and is
  // dropped, so "9.91E37,10,11" plus 22 becomes "10,11,22". 16 points are the maximum, and cell
  // number 17 is refused before anything is asked.
  struct Row {
    const char* points;
    const char* table;  // nullptr: not asked
    int cell, arfcn, code;
    Sends sent;
    const char* text;
  } rows[] = {
      {"0\n", nullptr, 1, 20, 0, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL 20"}, nullptr},
      {"1\n", "9.91E37\n", 2, 21, 0, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL?", "CALL:BA:TABL 21"}, nullptr},
      {"2\n", "9.91E37,10,11\n", 3, 22, 0, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL?", "CALL:BA:TABL 10,11,22"}, nullptr},
      {"2\n", "10,11\n", 4, 23, 0, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL?", "CALL:BA:TABL 10,11,23"}, nullptr},
      // Held already: asked, not sent.
      {"3\n", nullptr, 4, 23, 0, {"CALL:BA:TABL:POIN?"}, nullptr},
      {"2\n", nullptr, 5, -1, 0, {"CALL:BA:TABL:POIN?"}, nullptr},
      {"16\n", nullptr, 6, 30, 7, {"CALL:BA:TABL:POIN?"},
       "Maximum neighbour cells allready allocated in method SetNeighbourCellAllocation."},
      {"x\n", nullptr, 6, 30, 3, {"CALL:BA:TABL:POIN?"},
       "Invalid response from instrument in method SetNeighbourCellAllocation."},
      // What goes back into a command is integers and commas only.
      {"2\n", "10;*RST\n", 6, 30, 3, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL?"},
       "Invalid response from instrument in method SetNeighbourCellAllocation."},
      {"2\n", "10,,11\n", 6, 30, 3, {"CALL:BA:TABL:POIN?", "CALL:BA:TABL?"},
       "Invalid response from instrument in method SetNeighbourCellAllocation."},
      {"0\n", nullptr, 17, 30, 2, {}, "Invalid cell number in method SetNeighbourCellAllocation."},
  };
  testkit::FakeRule& points = tester_.On("CALL:BA:TABL:POIN?");
  testkit::FakeRule& table = tester_.On("CALL:BA:TABL?");
  for (const Row& row : rows) {
    // A row for cell 17 sends no query, so an answer queued for it would be left over and go to a
    // later row. The table answer is likewise queued only where the row expects the table to be
    // read.
    if (row.cell <= 16) points.Answer(row.points);
    if (row.table) table.Answer(row.table);
  }
  for (const Row& row : rows) {
    tester_.ClearCalls();
    R::Clear();
    // Cell 6 with channel 30 is tried several times in a row. Each failed try must stay out of the
    // cache: if 30 were remembered, the later rows would ask for the points and never reach the
    // table query.
    EXPECT_EQ(model_->SetNeighbourCellAllocation(row.cell, row.arfcn), row.code) << row.cell;
    EXPECT_EQ(Sent(), row.sent) << row.cell;
    EXPECT_EQ(LastReport(), row.text ? row.text : "(no report)") << row.cell;
  }
  tester_.ClearCalls();
  // Cell -1 clears the list: the command goes out without channels, the 99 is not used and no
  // points are queried.
  EXPECT_EQ(model_->SetNeighbourCellAllocation(-1, 99), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:BA:TABL"}));
}

TEST_F(Ag8960, BitErrorResultsNeedTheirLoop) {
  ASSERT_EQ(Bind(true), 0);
  double ib = 1, ii = 1, crc = 1, fe = 1, fast = 1;
  int validity = 9;
  // Without a matching loopback mode both results are refused with 7 before any query, since there
  // can be no bit error measurement to fetch.
  EXPECT_EQ(model_->GetMeasuredBitErrorRate2(&ib, &ii, &crc, &fe, &validity), 7);
  EXPECT_EQ(LastReport(), "Invalid loop back mode setup in method GetMeasuredBitErrorRate.");
  EXPECT_EQ(model_->GetMeasuredFastBitErrorRate2(&fast, &validity), 7);
  EXPECT_EQ(LastReport(), "Invalid loop back mode setup in method GetMeasuredFastBitErrorRate.");
  EXPECT_TRUE(Sent().empty());

  ASSERT_EQ(model_->SetLoopbackMode(40, 47), 0);
  // Two answers for two calls with validity: a good integrity, then an empty line that is no
  // number.
  tester_.On("FETC:BERR:INT?").Answer("0\n").Answer("\n");
  tester_.On("FETC:BERR:BITS:TYPEIB?").Answer("0.125\n");
  tester_.On("FETC:BERR:BITS:TYPEII?").Answer("9.91E+37\n");
  tester_.On("FETC:BERR:RAT:CRC?").Answer("0.5\n");
  tester_.On("FETC:BERR:RAT:FE?").Answer("0\n");
  // The class II value has no number and becomes -999999.0, yet the ratios after it are still
  // fetched and the call succeeds, because the validity output was given.
  EXPECT_EQ(model_->GetMeasuredBitErrorRate2(&ib, &ii, &crc, &fe, &validity), 0);
  EXPECT_EQ(ib, 0.125);
  EXPECT_EQ(ii, -999999.0);
  EXPECT_EQ(crc, 0.5);
  EXPECT_EQ(fe, 0.0);
  EXPECT_EQ(validity, 0);
  R::Clear();
  EXPECT_EQ(model_->GetMeasuredBitErrorRate2(&ib, &ii, &crc, &fe, &validity), 3);
  EXPECT_EQ(LastReport(), "Invalid value in instrument response in method GetMeasuredBitErrorRate. Instrument response: \n");
  // Without validity the bad class II value ends it, before the ratios.
  tester_.ClearCalls();
  crc = 7.0;
  // No integrity is asked in this form, and the transcript ends at the class II query. crc keeps
  // the 7.0 set just before, which shows that the ratio was not touched.
  EXPECT_EQ(model_->GetMeasuredBitErrorRate(&ib, &ii, &crc, &fe), 3);
  EXPECT_EQ(Sent(), (Sends{"FETC:BERR:BITS:TYPEIB?", "FETC:BERR:BITS:TYPEII?"}));
  EXPECT_EQ(crc, 7.0);
  EXPECT_EQ(LastReport(), "Invalid response from instrument in method GetMeasuredBitErrorRate.");

  // Fast BER: integrity 15 counts as good; a missing integrity is index 1.
  ASSERT_EQ(model_->SetLoopbackMode(41, 47), 0);
  // One answer carries the integrity first and the error ratio third. Integrity 15 comes out as
  // validity 0 here, although IntegrityToValidity gives 5 for it, so this method must treat it
  // separately. The rule serves the three calls below in turn.
  tester_.On("FETC:FBER?").Answer("15,100,0.25\n").Answer("0,100,9.91E+37\n").Answer("\n");
  R::Clear();
  EXPECT_EQ(model_->GetMeasuredFastBitErrorRate2(&fast, &validity), 0);
  EXPECT_EQ(fast, 0.25);
  EXPECT_EQ(validity, 0);
  // Integrity is fine but the ratio has no value. Without a validity output that is an error,
  // reported with its place, index 3, counted from 1.
  EXPECT_EQ(model_->GetMeasuredFastBitErrorRate2(&fast, nullptr), 3);
  EXPECT_EQ(LastReport(), "Invalid value found for index 3 in instrument response in method "
                          "GetMeasuredFastBitErrorRate. Instrument response: 0,100,9.91E+37\n");
  EXPECT_EQ(model_->GetMeasuredFastBitErrorRate2(&fast, &validity), 3);
  EXPECT_EQ(LastReport(), "Invalid value found for index 1 in instrument response in method "
                          "GetMeasuredFastBitErrorRate. Instrument response: \n");
  tester_.ClearCalls();
  // With no place for the ratio there is nothing to fetch: success, and no query. The validity
  // pointer alone does not cause one.
  EXPECT_EQ(model_->GetMeasuredFastBitErrorRate2(nullptr, &validity), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Ag8960, SpectrumResultsStayWithinTheirArrays) {
  ASSERT_EQ(Bind(true), 0);
  double reference = 0;
  // The array is larger than any length asked for and filled with 55.0, so an element written past
  // the requested length would show.
  double results[26];
  for (double& r : results) r = 55.0;
  int validity = 9;
  // Before the modulation set-up no length fits.
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, results, 1, &validity), 2);
  EXPECT_EQ(LastReport(), "Invalid measurement array size in method GetMeasuredModulationSpectrum.");
  double offsets[] = {200, -200};
  ASSERT_EQ(model_->SetModulationSpectrumMeasurementConditions(1, offsets, 2), 0);
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, results, 24, &validity), 2);
  EXPECT_TRUE(Sent().empty() || Sent().back() != "FETC:ORFS:MOD?");

  tester_.On("FETC:ORFS:INT?").Answer("6\n");
  tester_.On("FETC:ORFS:MOD?").Answer("-10.5,-30.25,9.91E+37\n");
  // The first field is the reference, the levels follow. The second level has no value and the
  // third is missing from the answer; both become -999999.0 because the caller asked for three.
  // Element 3 keeps its 55.0. Integrity 6 becomes validity 3.
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, results, 3, &validity), 0);
  EXPECT_EQ(reference, -10.5);
  EXPECT_EQ(results[0], -30.25);
  EXPECT_EQ(results[1], -999999.0);
  EXPECT_EQ(results[2], -999999.0);
  EXPECT_EQ(results[3], 55.0);
  EXPECT_EQ(validity, 3);
  R::Clear();
  // The same answer without a validity output fails. Index 3 counts the fields of the whole
  // answer, so it is the second level, after the reference.
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum(&reference, results, 2), 3);
  const std::vector<testkit::Report> reports = R::Take();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Invalid value found for index 3 in instrument response in method "
                             "GetMeasuredModulationSpectrum. Instrument response: -10.5,-30.25,9.91E+37\n");
  EXPECT_EQ(reports[1].text, "Invalid response from instrument in method GetMeasuredModulationSpectrum.");

  // Here integrity and levels come in one answer, and the levels start at the third field. The
  // second answer has an empty integrity, which fails even with a validity output.
  tester_.On("FETC:ORFS?").Answer("0,2,-60.5,-61.5\n").Answer(",2,-60.5\n");
  for (double& r : results) r = 55.0;
  EXPECT_EQ(model_->GetMeasuredSwitchingSpectrum2(results, 2, &validity), 0);
  EXPECT_EQ(results[0], -60.5);
  EXPECT_EQ(results[1], -61.5);
  EXPECT_EQ(results[2], 55.0);
  EXPECT_EQ(validity, 0);
  R::Clear();
  EXPECT_EQ(model_->GetMeasuredSwitchingSpectrum2(results, 2, &validity), 3);
  EXPECT_EQ(LastReport(), "Invalid value found in instrument response in method GetMeasuredSwitchingSpectrum. "
                          "Instrument response: ,2,-60.5\n");
}

TEST_F(Ag8960, PowerVersusTimeFollowsTheStatistic) {
  ASSERT_EQ(Bind(true), 0);
  // One answer for each of the four calls below. The fields are the integrity, a limit flag and
  // the power. A flag of 0 gives mask 1 and a flag of 1 gives mask 0.
  tester_.On("FETC:PVT?").Answer("0,0,-10.5\n").Answer("0,1,-10.5\n").Answer("0,,-10.5\n").Answer("0,0,-10.5\n");
  double powers[4] = {5, 5, 5, 5};
  unsigned char mask = 7;
  double power = 0;
  int validity = 9;
  // No statistic set: refused after the first answer.
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(powers, 3, &mask, &power, &validity), 2);
  EXPECT_EQ(LastReport(),
            "Invalid power versus time measurement mode set. Error in method GetMeasuredPowerVersusTime.");
  EXPECT_EQ(Sent(), (Sends{"FETC:PVT?"}));
  // The mask was written before the missing statistic was noticed, so the outputs may be changed
  // although the call returned 2.
  EXPECT_EQ(mask, 1);

  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(1, 9, nullptr, 0), 0);
  // The maximum statistic selects POW:MAX. The first answer serves the successful call; the
  // failing receive is meant for the last one, since the call between them stops at the first
  // query.
  tester_.On("FETC:PVT:POW:MAX?").Answer("-1.5,-2.5,9.91E+37\n").Answer("").FailReceive(5);
  tester_.ClearCalls();
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(powers, 3, &mask, &power, &validity), 0);
  EXPECT_EQ(Sent(), (Sends{"FETC:PVT?", "FETC:PVT:POW:MAX?"}));
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(power, -10.5);
  EXPECT_EQ(powers[0], -1.5);
  EXPECT_EQ(powers[2], -999999.0);
  EXPECT_EQ(powers[3], 5.0);
  R::Clear();
  // The empty flag field is a bad value at index 2. The points are not queried after that, and the
  // wrapper's own report comes second, so the first one is checked.
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime(powers, 3, &mask, &power), 3);
  EXPECT_EQ(R::Take().front().text, "Invalid value found for index 2 in instrument response in method "
                                    "GetMeasuredPowerVersusTime. Instrument response: 0,,-10.5\n");
  R::Clear();
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(powers, 3, &mask, &power, &validity), 5);
  EXPECT_EQ(LastReport(), "Bus server error 5 has occurred in method GetMeasuredPowerVersusTime.");
}

TEST_F(Ag8960, MultiBurstReadsRangesOfAHundred) {
  ASSERT_EQ(Bind(true), 0);
  ASSERT_EQ(model_->SetMultiBurstMeasurementConditions(250, 3.0), 0);
  // Builds one range answer: n integrities followed by n powers. The second integrity is 5, so
  // that its conversion can be seen, and the last power can be replaced by a bad one.
  auto range = [](int n, const char* badPower) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::string(i == 1 ? "5" : "0");
    for (int i = 0; i < n; ++i) text += "," + std::string(badPower && i == n - 1 ? badPower : "-20.5");
    return text + "\n";
  };
  // Range 1 is read by three calls, the other two ranges by two, as the last call asks for only
  // two bursts.
  tester_.On("FETC:DPOW:RANG1?").Answer(range(100, nullptr)).Answer(range(100, nullptr)).Answer("0,0,-1.0,-2.0\n");
  tester_.On("FETC:DPOW:RANG2?").Answer(range(100, nullptr)).Answer(range(100, nullptr));
  tester_.On("FETC:DPOW:RANG3?").Answer(range(50, nullptr)).Answer(range(50, "9.91E+37"));
  // One element more than the 250 bursts; its starting values must survive both full reads.
  std::vector<double> powers(251, 1.0);
  std::vector<int> integrities(251, -7);
  tester_.ClearCalls();
  // 250 bursts are fetched as 100 + 100 + 50. The third answer has to land at offset 200, which
  // the checks on elements 201 and 249 confirm.
  EXPECT_EQ(model_->GetMeasuredMultiBurstPower(powers.data(), integrities.data(), 250), 0);
  EXPECT_EQ(Sent(), (Sends{"FETC:DPOW:RANG1?", "FETC:DPOW:RANG2?", "FETC:DPOW:RANG3?"}));
  // This form returns the integrity as the instrument sent it, 5. GetMeasuredMultiBurstPower2
  // returns the validity made from it, 2.
  EXPECT_EQ(integrities[1], 5);
  EXPECT_EQ(integrities[201], 5);
  EXPECT_EQ(powers[249], -20.5);
  EXPECT_EQ(powers[250], 1.0);
  EXPECT_EQ(integrities[250], -7);
  // Validities, and a bad power reported with its index.
  R::Clear();
  // The bad power is the last field of range 3, so the ranges before it are already stored. The
  // element gets -999999.0 and the call returns 3.
  EXPECT_EQ(model_->GetMeasuredMultiBurstPower2(powers.data(), integrities.data(), 250), 3);
  EXPECT_EQ(integrities[1], 2);
  EXPECT_EQ(powers[249], -999999.0);
  // Index 100 is the place within the third answer, 50 integrities plus the 50th power, and not
  // the burst number 250. Only the start of the text is compared, because the whole answer is
  // quoted behind it.
  EXPECT_EQ(LastReport().rfind("Invalid value found for index 100 in instrument response in method "
                               "GetMeasuredMultiBurstPower. Instrument response: 0,5,",
                               0),
            0u);
  // A count below the bursts reads only what it asks for.
  tester_.ClearCalls();
  EXPECT_EQ(model_->GetMeasuredMultiBurstPower2(powers.data(), integrities.data(), 2), 0);
  EXPECT_EQ(Sent(), (Sends{"FETC:DPOW:RANG1?"}));
  EXPECT_EQ(powers[1], -2.0);
}

TEST_F(Ag8960, UnmodulatedPowerFetchesOnlyWithAnOutput) {
  ASSERT_EQ(Bind(true), 0);
  int validity = 9;
  // The power pointer decides whether a query is sent; the validity pointer alone is not enough.
  // The call still returns 0.
  EXPECT_EQ(model_->GetMeasuredUnmodulatedPower(nullptr, &validity), 0);
  EXPECT_TRUE(Sent().empty());
  // The result comes from the same query and in the same format as the normal power: integrity,
  // then power.
  tester_.On("FETC:TXP?").Answer("0,-33.25\n");
  double power = 0;
  EXPECT_EQ(model_->GetMeasuredUnmodulatedPower(&power, &validity), 0);
  EXPECT_EQ(power, -33.25);
  EXPECT_EQ(validity, 0);
}

}  // namespace
