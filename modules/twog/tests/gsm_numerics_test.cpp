// The tuning module's GSM arithmetic: known answers.
#include "gsm_numerics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pins the tuning module's plain arithmetic to worked answers: channel frequencies, band names,
// rounding, threshold search and the offset voltage. The functions are called directly, with no
// driver or clock involved.
TEST(GsmNumerics, UplinkFrequencyOfAChannel) {
  struct Case {
    const char* band;
    int arfcn;
    int result;
    double hz;
  };
  // Channels are 200 kHz apart. GSM900 channel 124 is 890 + 124 * 0.2 = 914.8 MHz, and from 975 up
  // the count runs below channel 0: 890 + (975 - 1024) * 0.2 = 880.2 MHz. A channel outside its
  // band, an unknown band or a null one gives 200 and leaves -1.
  const Case cases[] = {
      {"GSM900", 0, 0, 890.0e6},     {"GSM900", 124, 0, 914.8e6},  {"GSM900", 125, 200, -1},
      {"GSM900", 975, 0, 880.2e6},   {"gsm900", 1023, 0, 889.8e6}, {"GSM850", 127, 200, -1},
      {"gsm850", 128, 0, 824.2e6},   {"GSM850", 251, 0, 848.8e6},  {"DCS", 885, 0, 1784.8e6},
      {"DCS", 886, 200, -1},         {"PCS", 512, 0, 1850.2e6},    {"pcs", 810, 0, 1909.8e6},
      {"PCS", 811, 200, -1},         {"EGSM", 1, 200, -1},         {nullptr, 1, 200, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.band ? c.band : "null") << " " << c.arfcn);
    double hz = -1;
    EXPECT_EQ(twogtrim::ArfcnToUplinkHzByBand(c.band, c.arfcn, &hz), c.result);
    EXPECT_NEAR(hz, c.hz, 1e-3);
  }
}

TEST(GsmNumerics, NetworkCodesAndNames) {
  EXPECT_EQ(twogtrim::NetworkCodeOfBand("gsm850"), 21);
  EXPECT_EQ(twogtrim::NetworkCodeOfBand("GSM900"), 22);
  EXPECT_EQ(twogtrim::NetworkCodeOfBand("Dcs"), 23);
  EXPECT_EQ(twogtrim::NetworkCodeOfBand("PCS"), 24);
  EXPECT_EQ(twogtrim::NetworkCodeOfBand("GSM1800"), 0);
  EXPECT_EQ(twogtrim::NetworkCodeOfBand(nullptr), 0);
  EXPECT_TRUE(twogtrim::IsModulationName("8psk"));
  EXPECT_FALSE(twogtrim::IsModulationName("QPSK"));
  EXPECT_FALSE(twogtrim::IsModulationName(nullptr));
}

TEST(GsmNumerics, TheTwoRoundingsDifferOnlyAtNegativeHalves) {
  const twogtrim::CHFuncs funcs;
  struct Case {
    double value, halfUp, awayFromZero;
  };
  // Half up is floor(value + 0.5), so -2.5 gives -2; rounding away from zero gives -3.
  const Case cases[] = {
      {2.5, 3, 3},    {-2.5, -2, -3}, {2.4999, 2, 2}, {-2.6, -3, -3}, {0.5, 1, 1},
      {-0.5, 0, -1},  {7, 7, 7},      {-7, -7, -7},   {1e9 + 0.5, 1e9 + 1, 1e9 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(twogtrim::RoundHalfUp(c.value), c.halfUp);
    EXPECT_EQ(funcs.Round(c.value), c.awayFromZero);
  }
}

}  // namespace

namespace {

TEST(GsmNumerics, VcoSelectionFromDescendingThresholds) {
  const double f[15] = {70, 60, 50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50, -60, -70};
  struct Case {
    int first, last;
    double d;
    int selected;
  };
  // The answer is the first index in first..last whose threshold is not above d, or last if there
  // is none. With 2..8 and d = 49.9, f[2] = 50 is too high and f[3] = 40 fits, giving 3.
  const Case cases[] = {
      {2, 8, 50, 2},   {2, 8, 99, 2},  {2, 8, 49.9, 3}, {2, 8, 40, 3},   {2, 8, 39.9, 4}, {2, 8, -10, 8},
      {2, 8, 0, 7}, {2, 8, -500, 8}, {0, 14, -70, 14}, {0, 14, 70, 0}, {5, 5, -99, 5}, {5, 5, 99, 5},
      {0, 1, 65, 1},  {0, 1, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " d " << c.d);
    EXPECT_EQ(twogtrim::SelectByThresholds(f, c.first, c.last, c.d), c.selected);
  }
  EXPECT_TRUE(twogtrim::ThresholdsDescend(f, 0, 14));
  const double rises[3] = {5, 6, 4};
  EXPECT_FALSE(twogtrim::ThresholdsDescend(rises, 0, 2));
  EXPECT_TRUE(twogtrim::ThresholdsDescend(rises, 1, 2));
}

TEST(GsmNumerics, AmOffsetVoltageOfThreeReadings) {
  // Readings are divided by 1000. Here the two closest ones are averaged, (10 + 12) / 2 = 11, and
  // 20 does not enter; the equally spaced readings in the next call give their middle, 15.
  EXPECT_NEAR(twogtrim::AmOffsetVoltageOfThree(10, 12, 20), 0.011, 1e-15);
  EXPECT_NEAR(twogtrim::AmOffsetVoltageOfThree(20, 10, 15), 0.015, 1e-15);
  EXPECT_NEAR(twogtrim::AmOffsetVoltageOfThree(30, 21, 20), 0.0205, 1e-15);
  EXPECT_NEAR(twogtrim::AmOffsetVoltageOfThree(7, 7, 7), 0.007, 1e-15);
}

}  // namespace
