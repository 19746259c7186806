// threegtrim's TX power calibration on the simulated bench: the tester's
// broadband and triggered slot-power measurements read what the phone's TX
// chain sends through the cable, the phone's power sense reads the same
// power, and the calibrated tables go into the phone's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/sim_phone_flash.h"
#include "trim_bench.h"
#include "tx_calibration_input.h"

namespace {

using testkit::SimPhoneHardware;
using trimbench::Logged;

// The position is inclusive, so a whole table is kTop + 1 = 81 entries; the comparisons and copies
// below all take that count.
constexpr int kTop = 80;        // the phone's top TX table position (PIA parameter 7)
constexpr int kApcFloor = 66;   // the lowest position the APC word sets alone
constexpr double kPpmax = 23.0;

// Both structs live for the whole test, so a second calibration starts from whatever the first
// left in in_ and overwrites out_.
class TxBench : public trimbench::TrimBench {
 protected:
  TxBench() {
    threegbench::HealthyTxCalibration(*in_);
    // The top position at the phone's most, the AM sweep down to the APC floor.
    EXPECT_EQ(in_->PpmaxTarget, kPpmax);
    // With these constants that is 80 - 66 + 1 = 15 settings, one for each position from 66 to 80
    // inclusive.
    EXPECT_EQ(in_->NumberOfPointerSettings, kTop - kApcFloor + 1);
  }
  // A phone with a fault as the bench file writes it.
  void JigWithFault(const std::string& text) {
    // A text that Plant cannot apply is recorded as a failure, but does not stop the test.
    Jig([&](SimPhoneHardware& hw) { trimbench::Plant(text, hw); });
  }
  void SetUp() override {
    // The base fixture goes first because it sets the cable's loss, which the correction below has
    // to cancel.
    TrimBench::SetUp();
    // The station's loss table in the tester: it reads at the phone's connector.
    tester_.Write("SYST:CORR:SFR 1900MHZ,2200MHZ");
    // The values pair by position with the two frequencies just sent and are the negated cable
    // losses of TrimBench::SetUp, 1.5 dB at 1900 MHz and 1.8 dB at 2200 MHz. Change one side and
    // the other must follow, or the calibrated powers shift by the difference.
    tester_.Write("SYST:CORR -1.5,-1.8");
  }
  // A successful run also takes one off in_->NumberOfPointerSettings, so a test that calibrates
  // again must put it back first. A return of 0 does not mean that the phone was good: the tests
  // have to look at the values and the error text as well.
  int Calibrate() { return Call("utmTXOutputPowerCalibration", in_.get(), out_.get()); }
  // What position l sends with the calibrated APC and the phone's other words.
  double CalibratedOutput(int l) {
    const size_t p = static_cast<size_t>(l);
    // This asks the phone's radio model instead of measuring, so neither cable nor tester enters
    // the result. The other three words come from the phone's present tables; call it before the
    // next Jig replaces the phone.
    return radio_->OutputDbm(1, out_->CalibratedApc[l], radio_->TxTable(3)[p], radio_->TxTable(7)[p],
                             radio_->TxTable(8)[p], 10700);
  }
  // A key that was never written reads as an empty string, which is how a test can show that
  // nothing was stored.
  std::string Flash(const std::string& key) { return phone_.Firmware().Flash().GetOr(key, ""); }

  std::unique_ptr<threegtrim::TxCalibrationIndata> in_ = std::make_unique<threegtrim::TxCalibrationIndata>();
  std::unique_ptr<threegtrim::TxCalibrationOutdata> out_ = std::make_unique<threegtrim::TxCalibrationOutdata>();
};

// Writes the values the way the flash entries hold them, with no trailing comma: {5, -3, 12} gives
// "5,-3,12", and a count of 0 gives an empty text.
std::string Joined(const int* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

TEST_F(TxBench, AHealthyPhoneIsCalibratedToItsNominalPowersAndTheTablesStored) {
  struct Case {
    const char* name;
    double baseOffsetDb;  // the phone's TX chain against the nominal one
    const char* doubleSweep;
  } cases[] = {{"nominal", 0.0, "NO"}, {"hot", 1.2, "NO"}, {"cold", -1.5, "NO"}, {"compared sweeps", 0.7, "YES"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Jig([&](SimPhoneHardware& hw) {
      // The nominal base is -50 dBm, so the hot phone gets -48.8 and the cold one -51.5.
      for (double& base : hw.wTxBaseDbm) base = -50.0 + c.baseOffsetDb;
    });
    in_->DoubleSweep = c.doubleSweep;
    // Uncalibrated, the factory table is off by the phone's own offset.
    for (int l = kApcFloor; l <= kApcFloor + 9; ++l) {
      const size_t p = static_cast<size_t>(l);
      const double factory = radio_->OutputDbm(1, radio_->TxTable(1)[p], radio_->TxTable(3)[p], radio_->TxTable(7)[p],
                                               radio_->TxTable(8)[p], 10700);
      // The nominal power rises 1 dB per position and reaches kPpmax at position 79: position 66
      // should send 23 + (66 - 80 + 1) = 10 dBm, position 75 19 - 1 = 18 dBm. What is left after
      // subtracting it is the phone's own offset.
      EXPECT_NEAR(factory - (kPpmax + (l - kTop + 1)), c.baseOffsetDb, 0.4) << "position " << l;
    }
    const int pointers = in_->NumberOfPointerSettings;
    ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
    EXPECT_STREQ(params_.ErrorText, "");
    EXPECT_EQ(in_->NumberOfPointerSettings, pointers - 1) << "the AM sweep's first point is gone";
    // Back from 14 to 15, so that the next case sweeps the same positions.
    in_->NumberOfPointerSettings = pointers;
    const auto& o = *out_;
    EXPECT_GE(o.Pfsrcal, in_->PfsrLow);
    EXPECT_LE(o.Pfsrcal, in_->PfsrHigh);
    EXPECT_GE(o.PmaxOnCHfsr, in_->PpmaxLow);
    EXPECT_LE(o.PmaxOnCHfsr, in_->PpmaxHigh);
    // Half a degree is the most that rounding to a whole degree can move the reading.
    EXPECT_NEAR(o.Tpabs, position_->Temperature() + phone_.Firmware().Hardware().temperatureOffsetC, 0.5);
    EXPECT_GT(o.Kp, 0.05);
    EXPECT_LT(o.Kp, 0.2);
    EXPECT_LT(o.MrCheck, in_->MrCheckLimit);
    EXPECT_GT(o.PowerRangeAmSweep, in_->AmPowerRangeLow);
    EXPECT_LT(o.PowerRangeAmSweep, in_->AmPowerRangeHigh);
    EXPECT_GT(o.PowerRangeRmSweep, in_->RmPowerRangeLow);
    EXPECT_LT(o.PowerRangeRmSweep, in_->RmPowerRangeHigh);
    EXPECT_EQ(o.IntegrityCode, 0);
    EXPECT_FALSE(Logged("Couldn't find any sth value"));
    EXPECT_GT(o.PosCL, kApcFloor);
    EXPECT_LE(o.PosCL, kTop);
    // Every position the APC word sets sends its nominal power.
    for (int l = kApcFloor; l < kTop; ++l)
      EXPECT_NEAR(CalibratedOutput(l), kPpmax + (l - kTop + 1), 0.5) << "position " << l;
    // The tables are in the flash.
    EXPECT_EQ(Flash("W.TT.1").rfind(Joined(o.CalibratedApc, kTop + 1), 0), 0u) << "the calibrated APC table";
    // rfind with position 0 matches only at the start, so the stored table may go on beyond the 81
    // entries compared.
    EXPECT_EQ(Flash("W.TT.0").rfind(Joined(o.AdcTarget, kTop + 1), 0), 0u) << "the ADC targets";
    EXPECT_EQ(Flash("W.TXAO.0").rfind(Joined(o.ApcFreqOffset, 3), 0), 0u) << "the APC offsets";
    EXPECT_EQ(Flash("W.TXAO.1").rfind(Joined(o.AdcFreqOffset, 3), 0), 0u) << "the ADC offsets";
    // Compared whole, unlike the tables above: the five values must stand in exactly this order
    // with nothing after them.
    EXPECT_EQ(Flash("W.PIAS"), std::to_string(o.PosCLLessOffset) + "," + std::to_string(o.Sth) + "," +
                                   std::to_string(o.AdcTargetPosMax) + "," + std::to_string(o.PosCL) + "," +
                                   std::to_string(o.PosPmin));
    EXPECT_EQ(Flash("W.PIAP.8"), std::to_string(o.PosPmin));
    Unjig();
  }
}

TEST_F(TxBench, TheCalibratedTablesHoldOverAPowerCycle) {
  Jig([](SimPhoneHardware& hw) {
    for (double& base : hw.wTxBaseDbm) base = -49.0;
  });
  // Taken before calibrating, because the phone's table changes with it.
  const std::vector<int> factory = radio_->TxTable(1);
  ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
  const std::vector<int> calibrated(out_->CalibratedApc, out_->CalibratedApc + kTop + 1);
  // If calibration had left the factory table as it was, finding the same table after the restart
  // would prove nothing.
  ASSERT_NE(std::vector<int>(factory.begin(), factory.begin() + kTop + 1), calibrated);
  Unjig();
  // Polls every 10 ms for about 5 s at most; the final call decides the result, so a condition met
  // during the last sleep still counts.
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  position_->SetBattery(3.8, false);
  // The firmware must be seen to stop before power returns; otherwise the tables could simply have
  // survived in the running phone.
  ASSERT_TRUE(waitFor([&] { return !phone_.Firmware().Running(); }));
  position_->SetBattery(3.8);
  ASSERT_TRUE(waitFor([&] { return position_->Mode() == testkit::SimPhoneMode::Idle; }));
  ASSERT_TRUE(waitFor([&] {
    const std::vector<int> table = radio_->TxTable(1);
    return std::vector<int>(table.begin(), table.begin() + kTop + 1) == calibrated;
  })) << "the phone starts from the calibrated APC table";
  const std::vector<int> targets = radio_->TxTable(0);
  EXPECT_EQ(std::vector<int>(targets.begin(), targets.begin() + kTop + 1),
            std::vector<int>(out_->AdcTarget, out_->AdcTarget + kTop + 1));
}

TEST_F(TxBench, TheParallelStepChangesNothingButTheTime) {
  struct Run {
    std::vector<std::string> phoneLines;
    std::unique_ptr<threegtrim::TxCalibrationOutdata> out;
  };
  Run runs[2];
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "in line");
    // The same seed as the fixture's link starts with, so both runs draw the same sequence and
    // their results can be compared for exact equality.
    link_.Reseed(9);
    Jig([](SimPhoneHardware&) {}, parallel);
    // The phone object keeps its received lines across both runs; counting from here leaves out
    // the earlier run and this run's setup.
    const size_t from = phone_.Received().size();
    ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
    ASSERT_STREQ(params_.ErrorText, "");
    EXPECT_EQ(Logged("Parallel thread No 1.0 is used."), parallel);
    EXPECT_EQ(Logged("Parallel thread No 4.1 is used."), parallel);
    const std::vector<std::string> lines = phone_.Received();
    runs[parallel].phoneLines.assign(lines.begin() + static_cast<long>(from), lines.end());
    // A copy, since the next run writes into the same out_.
    runs[parallel].out = std::make_unique<threegtrim::TxCalibrationOutdata>(*out_);
    in_->NumberOfPointerSettings += 1;
    // Logged searches everything since the last clear, so one run's lines must not be left for the
    // next run's checks.
    trimbench::Lines().clear();
    Unjig();
  }
  EXPECT_EQ(runs[0].phoneLines, runs[1].phoneLines) << "the phone gets the same commands";
  const auto& a = *runs[0].out;
  const auto& b = *runs[1].out;
  EXPECT_EQ(a.PmaxOnCHfsr, b.PmaxOnCHfsr);
  EXPECT_EQ(a.Kp, b.Kp);
  EXPECT_EQ(a.PowerRangeAmSweep, b.PowerRangeAmSweep);
  EXPECT_EQ(a.PowerRangeRmSweep, b.PowerRangeRmSweep);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.PpmaxChannel[i], b.PpmaxChannel[i]) << i;
    EXPECT_EQ(a.AdcChannel[i], b.AdcChannel[i]) << i;
    EXPECT_EQ(a.ApcFreqOffset[i], b.ApcFreqOffset[i]) << i;
    EXPECT_EQ(a.AdcFreqOffset[i], b.AdcFreqOffset[i]) << i;
  }
  EXPECT_EQ(Joined(a.CalibratedApc, kTop + 1), Joined(b.CalibratedApc, kTop + 1));
  EXPECT_EQ(Joined(a.AdcTarget, kTop + 1), Joined(b.AdcTarget, kTop + 1));
  // 14 points: the 15 pointer settings less the first, which the calibration drops.
  EXPECT_EQ(Joined(a.AmSweepAdc, 14), Joined(b.AmSweepAdc, 14));
}

// The faults a bench file plants: each fails the phone on a value the
// station judges, or as a phone that cannot be calibrated (0 returned, the
// step's text in the error text and -999 from there on).
TEST_F(TxBench, APaThatCannotReachMaximumPowerShowsInPpmaxOnCHfsr) {
  JigWithFault("wcdma_pa_ceiling:20.5");
  ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
  EXPECT_LT(out_->PmaxOnCHfsr, in_->PpmaxLow);
  EXPECT_NEAR(out_->PmaxOnCHfsr, 20.5, 1.0) << "the PA's ceiling";
  EXPECT_LT(out_->Pfsrcal, in_->PfsrLow);
  // Only the start of the line is matched, since Logged would need its full text.
  EXPECT_TRUE(std::any_of(trimbench::Lines().begin(), trimbench::Lines().end(),
                          [](const std::string& line) { return line.rfind("Pmax Power out of limits", 0) == 0; }));
}

TEST_F(TxBench, AStuckDetectorEndsTheCalibrationAtMrCheck) {
  JigWithFault("wcdma_detector:300");
  ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
  // The readings taken before the failing step are still returned, all at the stuck value; the
  // results from MrCheck onwards hold -999.
  EXPECT_EQ(out_->ADCinit, 300);
  EXPECT_EQ(out_->ADCfsrtest, 300);
  EXPECT_EQ(out_->AdcChannel[in_->CHfsrIndex], 300);
  EXPECT_NE(std::string(params_.ErrorText).find("CTxCalibration::CalculateMrCheck"), std::string::npos)
      << params_.ErrorText;
  EXPECT_EQ(out_->Kp, -999.0);
  EXPECT_EQ(out_->MrCheck, -999.0);
  EXPECT_EQ(out_->CalibratedApc[kTop], -999);
  EXPECT_EQ(out_->PosCL, -999);
  EXPECT_TRUE(std::any_of(trimbench::Lines().begin(), trimbench::Lines().end(), [](const std::string& line) {
    return line.rfind("DUT error, utmTXOutputPowerCalibration\nCalculate MrCheck\n", 0) == 0;
  }));
  EXPECT_EQ(Flash("W.PIAS"), "") << "nothing was written";
}

TEST_F(TxBench, ATemperatureSensorFarOffShowsInTpabs) {
  JigWithFault("temperature:60");
  ASSERT_EQ(Calibrate(), 0) << params_.ErrorText;
  // The planted 60 is an offset on the position's temperature, not the reading itself. The sum is
  // rounded because the comparison below is exact.
  const double reading = std::round(position_->Temperature() + 60.0);
  EXPECT_EQ(out_->Tpabs, reading);
  char line[80];
  // Logged compares whole lines, so the number needs the same six decimals: a reading of 85 gives
  // "85.000000".
  std::snprintf(line, sizeof line, "Temperature out of limit. Measured temperature %f", reading);
  EXPECT_TRUE(Logged(line));
}

}  // namespace
