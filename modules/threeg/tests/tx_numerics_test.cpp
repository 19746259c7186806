// The TX calibration's arithmetic on small tables whose results are worked
// out by hand, and the table calculation on a linear plant, where the
// calibrated table must give back the plant's true APC values.
#include "tx_numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace threegtrim {
namespace {

TEST(InterpolatedApcSlope, OnEachSegmentBelowTheTableAndOnEqualBreakpoints) {
  const ApcSlopeTable table{{1000, 600, 200}, {10, 20, 40}};
  struct Case {
    int apc;
    double slope;
    bool logged;
  } cases[] = {
      {800, 15.0, false},   // first segment, midway
      {600, 20.0, false},   // on a breakpoint: the first segment that holds it
      {400, 30.0, false},   // second segment
      {200, 40.0, false},   // the last breakpoint
      {100, 45.0, true},    // below the table: extrapolated, with a log line
      {1200, 5.0, false},   // above the table: the first segment extrapolated
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    double slope = 0;
    ASSERT_EQ(InterpolatedApcSlope(table, c.apc, &slope, &log), Calc::kOk) << c.apc;
    EXPECT_DOUBLE_EQ(slope, c.slope) << c.apc;
    EXPECT_EQ(!log.empty(), c.logged) << c.apc;
  }
  std::vector<std::string> log;
  double slope = 0;
  InterpolatedApcSlope(table, 100, &slope, &log);
  EXPECT_EQ(log.at(0), "ERROR: APC=100 is outside APC slope table, using value for APC=200");

  // Equal breakpoints: the slope of no use, and the line that says why.
  log.clear();
  ASSERT_EQ(InterpolatedApcSlope({{1000, 1000, 200}, {10, 20, 40}}, 1000, &slope, &log), Calc::kOk);
  EXPECT_EQ(slope, kNoSlope);
  EXPECT_EQ(log.at(0),
            "ERROR: Divide by zero in function CTxCalibration::InterpolatedAPCSlope, APC slope table is not "
            "monotonous.");
  // A table of one breakpoint: the phone cannot be calibrated.
  EXPECT_EQ(InterpolatedApcSlope({{1000}, {10}}, 800, &slope, &log), Calc::kImpossible);
  EXPECT_EQ(InterpolatedApcSlope({{}, {}}, 800, &slope, &log), Calc::kImpossible);
}

TEST(AdcFsr, FromTheTemperatureFurthestFromTheReferences) {
  FsrFormula f;
  f.mrCheckLimit = 1.5;
  f.coefficient = 0.5;
  f.upperTemperature = 30;
  f.lowerTemperature = 10;
  f.divisor = 2;
  f.factor = 4;
  f.adcMaximum = 64;
  f.initialFsr = 60;
  struct Case {
    double temperature;
    int adcInit;
    int adcMaximum;
    int fsr;
  } cases[] = {
      {20, 100, 64, 109},   // ((1.5 + 5) / 2 - 1) * 4 + 64 / 64 * 100
      {20, 101, 128, 60},   // 9 + 50.5, rounded up
      {40, 100, 64, 129},   // 30 degrees from the lower reference: (1.5 + 15) / 2
      {-10, 100, 64, 139},  // 40 below the upper reference counts, not 20 below the lower one
  };
  for (const Case& c : cases) {
    f.adcMaximum = c.adcMaximum;
    int fsr = 0;
    ASSERT_EQ(AdcFsr(f, c.temperature, c.adcInit, &fsr), Calc::kOk) << c.temperature;
    const double deviation = std::max(f.upperTemperature - c.temperature, c.temperature - f.lowerTemperature);
    const double oracle = std::ceil(((f.mrCheckLimit + f.coefficient * deviation) / f.divisor - 1) * f.factor +
                                    (f.factor + f.initialFsr) / static_cast<double>(c.adcMaximum) * c.adcInit);
    EXPECT_EQ(fsr, static_cast<int>(oracle)) << c.temperature;
    EXPECT_EQ(fsr, c.fsr) << c.temperature;
  }
  // A zero divisor or ADC maximum, or a value beyond int: nothing is formed.
  int fsr = 7;
  for (auto change : {+[](FsrFormula& g) { g.divisor = 0; }, +[](FsrFormula& g) { g.adcMaximum = 0; },
                      +[](FsrFormula& g) { g.coefficient = 1e12; }}) {
    FsrFormula g = f;
    change(g);
    EXPECT_EQ(AdcFsr(g, 20, 100, &fsr), Calc::kImpossible);
  }
  EXPECT_EQ(fsr, 7);
}

TEST(MrCheck, TheLargestRippleOverTheChannelsAndTheKpCondition) {
  const double power[] = {20.0, 19.5, 20.4};
  const int adc[] = {500, 480, 520};
  const int channels[] = {9612, 9750, 9888};
  MrCheckResult r;
  std::string message;
  ASSERT_EQ(CalculateMrCheck(power, adc, channels, 3, 0, 21.0, 540, &r, &message), Calc::kOk);
  EXPECT_DOUBLE_EQ(r.kp, 0.025);
  EXPECT_NEAR(r.mrCheck, 0.1, 1e-12);  // channel 2: -0.4 + 0.025 * 20
  EXPECT_EQ(r.channel, 9888);
  EXPECT_NEAR(r.spread, 0.1, 1e-12);   // the smallest is 0 (channels 0 and 1)

  // The full-scale channel elsewhere: channel 0 still counts, the channel
  // itself does not; a tie goes to the first.
  const double flat[] = {20.0, 20.0, 20.0};
  const int same[] = {500, 500, 500};
  ASSERT_EQ(CalculateMrCheck(flat, same, channels, 3, 1, 21.0, 540, &r, &message), Calc::kOk);
  EXPECT_EQ(r.mrCheck, 0.0);
  EXPECT_EQ(r.channel, 9612);
  EXPECT_EQ(r.spread, 0.0);

  // ADCfsrtest equal to the channel's ADC, or a Pfsrtest not above its power:
  // Kp cannot be formed.
  EXPECT_EQ(CalculateMrCheck(power, adc, channels, 3, 0, 21.0, 500, &r, &message), Calc::kImpossible);
  EXPECT_NE(message.find("ADCfsrtest: 500 DEC"), std::string::npos) << message;
  EXPECT_NE(message.find("Pfsrtest: 21.00 dBm"), std::string::npos) << message;
  EXPECT_EQ(CalculateMrCheck(power, adc, channels, 3, 0, 20.0, 540, &r, &message), Calc::kImpossible);
  EXPECT_EQ(CalculateMrCheck(power, adc, channels, 3, 3, 21.0, 540, &r, &message), Calc::kImpossible);
}

TEST(ChannelCompensation, ApcFactorsAndOffsets) {
  const double power[] = {20.0, 19.5, 20.4};
  int apc[] = {700, 700, 700};
  int factor = 0;
  std::string message;
  ASSERT_EQ(CompensationApc(power, apc, 3, 0, 21.0, 760, 20.5, 750, &factor, &message), Calc::kOk);
  EXPECT_EQ(factor, 60);
  EXPECT_EQ(apc[0], 730);
  EXPECT_EQ(apc[1], 750);  // 760 limited to the APC maximum
  EXPECT_EQ(apc[2], 706);
  EXPECT_EQ(CompensationApc(power, apc, 3, 1, 19.5, 760, 20.5, 750, &factor, &message), Calc::kImpossible);
  EXPECT_EQ(message,
            "Pfsrtest is less or equal to Ppmax not possible to calculate APC frequency compensation values\n"
            "Pfsrtest: 19.50 dBm\nPpmax: 19.50 dBm");

  // A channel's own factor only where both differences reach their minimums.
  const double first[] = {19.0, 19.45, 18.4};
  const int after[] = {730, 740, 706};
  int factors[3] = {};
  ASSERT_EQ(ApcPerDbFactors(first, power, after, 3, 700, 0.1, 5, 60, factors), Calc::kOk);
  EXPECT_EQ(factors[0], 30);  // |30 / 1.0|
  EXPECT_EQ(factors[1], 60);  // 0.05 dB apart: the common factor
  EXPECT_EQ(factors[2], 3);   // |6 / 2.0|
  // A zero minimum lets a zero difference through: not a number, refused.
  const double equal[] = {20.0, 19.5, 20.4};
  EXPECT_EQ(ApcPerDbFactors(equal, power, after, 3, 700, 0.0, 0, 60, factors), Calc::kImpossible);

  const int adc[] = {500, 480, 520};
  int offsets[3] = {};
  ASSERT_EQ(AdcOffsets(power, adc, 3, 0, 0.025, offsets), Calc::kOk);
  EXPECT_EQ(offsets[0], 0);
  EXPECT_EQ(offsets[1], 0);   // -0.5 / 0.025 + 20
  EXPECT_EQ(offsets[2], -4);  // 0.4 / 0.025 - 20
  EXPECT_EQ(AdcOffsets(power, adc, 3, 0, 0.0, offsets), Calc::kImpossible);

  const int finalFactors[] = {30, 60, 3};
  int finalApc[3] = {}, apcOffsets[3] = {};
  bool outOfRange = false;
  ASSERT_EQ(ApcOffsets(power, after, finalFactors, 3, 0, 20.5, 1023, finalApc, apcOffsets, &outOfRange), Calc::kOk);
  EXPECT_EQ(finalApc[0], 745);
  EXPECT_EQ(finalApc[1], 800);
  EXPECT_EQ(finalApc[2], 706);  // 0.3 round(0.3) = 0
  EXPECT_EQ(apcOffsets[1], 55);
  EXPECT_EQ(apcOffsets[2], -39);
  EXPECT_FALSE(outOfRange);
  ASSERT_EQ(ApcOffsets(power, after, finalFactors, 3, 0, 20.5, 790, finalApc, apcOffsets, &outOfRange), Calc::kOk);
  EXPECT_EQ(finalApc[1], 790);
  EXPECT_TRUE(outOfRange);
}

TEST(AdcTargets, InterpolatedOnTheAmSweepAndTheLastReadingBelowIt) {
  const double amPower[] = {24, 22, 20, 18};
  const int amAdc[] = {800, 600, 450, 350};
  const std::vector<double> nominal = NominalPowers(23.0, 7);  // 17 .. 24 dBm
  ASSERT_EQ(nominal.front(), 17.0);
  ASSERT_EQ(nominal.back(), 24.0);
  int targets[8] = {};
  bool limited = false;
  std::string message;
  ASSERT_EQ(AdcTargets(nominal, amPower, amAdc, 4, 10, 1023, targets, &limited, &message), Calc::kOk);
  // From the top: 800, 700, 600, 525, 450, 400, 350 less the temperature
  // offset; 17 dBm lies below the sweep and takes its last reading.
  const int expected[] = {350, 340, 390, 440, 515, 590, 690, 790};
  for (int l = 0; l < 8; ++l) EXPECT_EQ(targets[l], expected[l]) << l;
  EXPECT_FALSE(limited);

  ASSERT_EQ(AdcTargets(nominal, amPower, amAdc, 4, 10, 750, targets, &limited, &message), Calc::kOk);
  EXPECT_EQ(targets[7], 750);
  EXPECT_EQ(targets[6], 690);
  EXPECT_TRUE(limited);

  // A segment of equal powers the walk must use: no target.
  const double flatTop[] = {22, 22, 20};
  const int flatAdc[] = {600, 600, 450};
  EXPECT_EQ(AdcTargets(nominal, flatTop, flatAdc, 3, 0, 1023, targets, &limited, &message), Calc::kImpossible);
  EXPECT_EQ(message, "Div 0 exception!\n(OutD.rgdPam[k]-OutD.rgdPam[k+1]) = 0.000000");
  // Equal powers further down are walked over.
  const double flatBelow[] = {24, 22, 22, 18};
  EXPECT_EQ(AdcTargets(nominal, flatBelow, amAdc, 4, 0, 1023, targets, &limited, &message), Calc::kOk);
  EXPECT_EQ(AdcTargets(nominal, amPower, amAdc, 1, 0, 1023, targets, &limited, &message), Calc::kImpossible);
}

TEST(MergeSweeps, TheRmCurveContinuesTheAmCurve) {
  const SweepPoints am{{80, 79, 78}, {24, 23, 22}, {900, 880, 860}};
  const SweepPoints rm{{78, 70, 62}, {10, 2, -6}, {860, 700, 540}};
  const SweepPoints merged = MergeSweeps(am, rm, 5);
  EXPECT_EQ(merged.positions, (std::vector<int>{80, 79, 78, 70, 62}));
  EXPECT_EQ(merged.powers, (std::vector<double>{24, 23, 22, 14, 6}));
  EXPECT_EQ(merged.apc, (std::vector<int>{895, 875, 855, 695, 535}));
  EXPECT_EQ(MergeSweeps(am, {}, 0).positions.size(), 3u);
}

TEST(StaticPia, TheFirstPositionAboveTheLastAmReadingAndNoneFound) {
  //                    0    1    2    3    4    5    6
  const int targets[] = {300, 320, 350, 400, 460, 530, 610};
  StaticPia pia = CalculateStaticPia(targets, 6, 1, 20, 360, 2);
  EXPECT_TRUE(pia.found);
  EXPECT_EQ(pia.posCL, 3);             // 400 - 20 > 360
  EXPECT_EQ(pia.sth, (400 + 350) / 2);
  EXPECT_EQ(pia.posCLLessOffset, 1);
  EXPECT_EQ(pia.adcTargetPosMax, 610);
  EXPECT_EQ(pia.closedLoop, (std::vector<int>{0, 0, 0, 1, 1, 1, 1}));

  // Nothing above the reading: the values at the top, and the flag.
  pia = CalculateStaticPia(targets, 6, 1, 20, 700, 0);
  EXPECT_FALSE(pia.found);
  EXPECT_EQ(pia.posCL, 6);
  EXPECT_EQ(pia.sth, (610 + 530) / 2);
  // Found only at the top counts as not found too.
  EXPECT_FALSE(CalculateStaticPia(targets, 6, 1, 20, 580, 0).found);
  // A start at 0 searches from 1: there is always a position below.
  EXPECT_EQ(CalculateStaticPia(targets, 6, 0, 0, 0, 0).posCL, 1);
}

// A linear plant: at position p with APC x the phone gives nominal(p) +
// (x - true(p)) / 10 dB; the table's APC is off by a linear amount.
struct LinearPlant {
  static constexpr int kPosMax = 10;
  static constexpr double kSlope = 10;  // APC steps per dB
  static int TableApc(int p) { return 50 * p + 100; }
  static int TrueApc(int p) { return 52 * p + 90; }
  std::vector<double> nominal = NominalPowers(20.0, kPosMax);
  double Power(int p, int apc) const { return nominal[static_cast<size_t>(p)] + (apc - TrueApc(p)) / kSlope; }
  TxTableColumns Table() const {
    TxTableColumns t;
    for (int p = 0; p <= kPosMax; ++p) {
      t.apc.push_back(TableApc(p));
      t.dpc.push_back(100);
      t.paBias.push_back(1);
      t.dcdc.push_back(3);
      t.expansion.push_back(1.0);
    }
    return t;
  }
  SweepPoints Sweep(const std::vector<int>& positions) const {
    SweepPoints s;
    for (int p : positions) {
      s.positions.push_back(p);
      s.apc.push_back(TableApc(p));
      s.powers.push_back(Power(p, TableApc(p)));
    }
    return s;
  }
};

TEST(OfflineCalculation, ALinearPlantGetsItsTrueApcBackAndBelowTheSweepTheLastCorrection) {
  LinearPlant plant;
  const ApcSlopeTable slopes{{1023, 0}, {10, 10}};
  OfflineResult out;
  std::vector<std::string> log;
  std::string message;
  ASSERT_EQ(OfflineCalculation(plant.Sweep({10, 8, 5, 2}), plant.Table(), slopes, plant.nominal, 10, 0, 1023, &out,
                               &log, &message),
            Calc::kOk)
      << message;
  for (int p = 2; p <= 10; ++p) EXPECT_EQ(out.calibratedApc[static_cast<size_t>(p)], LinearPlant::TrueApc(p)) << p;
  // Below the last point: its correction (-6) on the table's APC.
  EXPECT_EQ(out.calibratedApc[1], LinearPlant::TableApc(1) - 6);
  EXPECT_EQ(out.calibratedApc[0], LinearPlant::TableApc(0) - 6);
  EXPECT_DOUBLE_EQ(out.newApc[0], LinearPlant::TrueApc(10));
  EXPECT_NEAR(out.correction[3], -6.0, 1e-9);
  EXPECT_EQ(out.interpolated[10], 0.0);  // on a point
  EXPECT_NEAR(out.interpolated[9], 8.0, 1e-9);

  // A point whose position does not fall is left out of the table; clamps.
  ASSERT_EQ(OfflineCalculation(plant.Sweep({10, 8, 8, 9, 5, 2}), plant.Table(), slopes, plant.nominal, 10, 0, 400,
                               &out, &log, &message),
            Calc::kOk);
  EXPECT_EQ(out.calibratedApc[7], 400);  // 454 limited
  EXPECT_EQ(out.calibratedApc[5], LinearPlant::TrueApc(5));
  EXPECT_EQ(out.positions.size(), 6u);

  // A zero expansion: no table.
  TxTableColumns table = plant.Table();
  table.expansion[8] = 0;
  EXPECT_EQ(OfflineCalculation(plant.Sweep({10, 8}), table, slopes, plant.nominal, 10, 0, 1023, &out, &log, &message),
            Calc::kImpossible);
  EXPECT_EQ(message, "Div 0 exception m_rgdExpansionCalTbl[OutD.rgiSeqPosAPCCorr[iCounter]]=0.000000");
}

TEST(OfflineCalculation, BelowThePaSwitchTheDpcStepsCarryTheSlope) {
  LinearPlant plant;
  TxTableColumns table = plant.Table();
  // The PA state changes above position 3; below it the DPC halves.
  for (int p = 0; p <= 3; ++p) table.paBias[static_cast<size_t>(p)] = 0;
  table.dpc[2] = 50;
  const ApcSlopeTable slopes{{1023, 0}, {10, 10}};
  SweepPoints sweep = plant.Sweep({10, 5, 2});
  sweep.powers[2] = 13.2;
  sweep.apc[2] = 420;
  sweep.powers[1] = 16.0;
  sweep.apc[1] = 400;
  OfflineResult out;
  std::vector<std::string> log;
  std::string message;
  ASSERT_EQ(OfflineCalculation(sweep, table, slopes, plant.nominal, 10, 0, 1023, &out, &log, &message), Calc::kOk)
      << message;
  // The reference position walks down to 2 (nominal 13 dBm, within 0.5 dB).
  const double slope = (400.0 - 420.0) / (16.0 - 13.2 + 20 * std::log10(50.0 / 100.0));
  const double newApc = (20 * std::log10(50.0 / 50.0) + 13.0 - 13.2) * slope + 420.0;
  EXPECT_NEAR(out.newApc[2], newApc, 1e-9);
  EXPECT_EQ(out.positions[2], 2);
  EXPECT_NEAR(out.correction[2], newApc - LinearPlant::TableApc(2), 1e-9);
  EXPECT_EQ(out.calibratedApc[2], static_cast<int>(std::floor(newApc + 0.5)));

  // A zero DPC where the slope needs it: no table.
  table.dpc[5] = 0;
  EXPECT_EQ(OfflineCalculation(sweep, table, slopes, plant.nominal, 10, 0, 1023, &out, &log, &message),
            Calc::kImpossible);
  EXPECT_EQ(message, "DPC value equal to 0, Div 0 exception");
  // Equal powers at equal DPC: no slope.
  table.dpc[5] = 100;
  table.dpc[2] = 100;
  sweep.powers[1] = 13.2;
  EXPECT_EQ(OfflineCalculation(sweep, table, slopes, plant.nominal, 10, 0, 1023, &out, &log, &message),
            Calc::kImpossible);
  EXPECT_EQ(message, "Pm(counter-1) - Pm(counter) + 20*log10(DPC(n)/DPC(n-1)) equal to 0, Div 0 exception");
}

TEST(DefaultTable, BreakpointsFallEvenlyAndTheDpcOneDbLower) {
  struct Case {
    int maximum, lowest, count;
    std::vector<int> breakpoints;
  } cases[] = {
      {1000, 100, 4, {1000, 700, 400, 100}},
      {1023, 0, 4, {1023, 682, 341, 0}},
      {1023, 0, 2, {1023, 0}},
      {900, 100, 3, {900, 500, 100}},
  };
  for (const Case& c : cases) {
    std::vector<int> breakpoints;
    ASSERT_EQ(DefaultBreakpoints(c.maximum, c.lowest, c.count, &breakpoints), Calc::kOk);
    EXPECT_EQ(breakpoints, c.breakpoints) << c.maximum << " " << c.count;
  }
  std::vector<int> breakpoints;
  EXPECT_EQ(DefaultBreakpoints(1023, 0, 1, &breakpoints), Calc::kImpossible);

  struct Dpc {
    int dpc, lower;
  } dpcs[] = {{100, 89}, {1000, 891}, {0, 0}, {56, 50}, {1, 1}};
  for (const Dpc& d : dpcs) EXPECT_EQ(DpcMinusOneDb(d.dpc), d.lower) << d.dpc;
}

}  // namespace
}  // namespace threegtrim
