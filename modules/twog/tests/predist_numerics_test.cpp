// The power calibration's arithmetic: known answers of the conversions, the
// AM gain code, the low-pass, the reference ramp, the frequency-offset
// removal and the zone tables.
#include "predist_numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace twogtrim;

// Checks the calibration maths against known answers, from single conversions up to the finished
// zone tables. The conversions work in dBm and in effective volts across 50 ohms: 20 dBm is 0.1 W,
// and the root of 0.1 * 50 is 2.236 V.
TEST(PredistNumerics, PowerAndVoltage) {
  EXPECT_NEAR(VoltageOfPower(20), 2.236, 5e-4);
  EXPECT_NEAR(PowerOfVoltage(1), 13.01, 5e-3);
  EXPECT_NEAR(PowerOfVoltage(VoltageOfPower(-7.3)), -7.3, 1e-12);
}

TEST(PredistNumerics, GainCodes) {
  // The upper three bits of a code are a power of two and the lower five a fraction in steps of
  // 1/32: 48 is 2 * (1 + 16/32) = 3, and 255 is 128 * (1 + 31/32) = 252.
  EXPECT_EQ(GainCodeToLinear(0), 1.0);
  EXPECT_EQ(GainCodeToLinear(31), 1.96875);
  EXPECT_EQ(GainCodeToLinear(32), 2.0);
  EXPECT_EQ(GainCodeToLinear(255), 252.0);
  EXPECT_EQ(GainCodeToLinear(48.9), 3.0);  // the integer part
  struct Case {
    double linear;
    bool down;
    int code;
  };
  // The flag picks the neighbouring code below or above. 2.99 lies at 47.84, so down gives 47;
  // 3.99 lies at 63.84, so up gives 64. Results are not held to 0..255: 252.1 up gives 256 and 0.5
  // down gives -16, so a caller has to check the range.
  const Case cases[] = {
      {3.0, false, 48}, {2.99, true, 47}, {3.99, false, 64}, {1.0, true, 0},  {1.0, false, 0},
      {252, true, 255}, {252.1, false, 256}, {0.5, true, -16}, {2.0, false, 32}, {1.96875, true, 31},
      {std::nan(""), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.linear << (c.down ? " down" : " up"));
    EXPECT_EQ(LinearToGainCode(c.linear, c.down), c.code);
  }
  for (int code = 0; code < 256; ++code) EXPECT_EQ(LinearToGainCode(GainCodeToLinear(code), true), code) << code;
}

TEST(PredistNumerics, LowPassIsThePrototypeMovedToEachRate) {
  const Filter at4 = DesignLowPass(4e6);
  EXPECT_NEAR(at4.b[0], 2.088953733458965e-05, 1e-18);
  EXPECT_NEAR(at4.b[2], 1.2533722e-04, 1e-15);
  EXPECT_NEAR(at4.a[1], -3.553759221472295, 1e-12);
  EXPECT_NEAR(at4.a[4], 0.6316258837603189, 1e-12);
  for (double fs : {4e6, 1.083333e6, 2.166667e6, 8.666667e6, 13e6}) {
    SCOPED_TRACE(fs);
    const Filter filter = DesignLowPass(fs);
    EXPECT_EQ(filter.a[0], 1.0);
    EXPECT_NEAR(FilterGain(filter, 0, fs), 0.998037, 1e-6);
    // The corner stays at 58 kHz at each sample rate; -3.0103 dB is half the power.
    EXPECT_NEAR(20 * std::log10(FilterGain(filter, 58000, fs)), -3.0103, 2e-3);
    EXPECT_LT(FilterGain(filter, 200000, fs), 0.1);
  }
}

TEST(PredistNumerics, ReferenceRampIsATriangle) {
  const double period = 100e-6, fs = 1e6;
  const std::vector<double> ramp = ReferenceRamp(1000, 4000, period, 3, fs);
  ASSERT_EQ(ramp.size(), 300u);
  EXPECT_DOUBLE_EQ(ramp[0], 1000);
  EXPECT_NEAR(ramp[50], 4000, 1e-6);
  EXPECT_NEAR(ramp[25], 2500, 1e-6);
  EXPECT_NEAR(ramp[75], 2500, 1e-6);
  EXPECT_NEAR(ramp[100], 1000, 1e-6);
  EXPECT_NEAR(ramp[250], 4000, 1e-6);
  // The request is for 1000 * 100 = 100000 samples; the length is held to kMaxRampSamples.
  EXPECT_EQ(ReferenceRamp(0, 4096, 1e-3, 100, 1e6).size(), static_cast<size_t>(kMaxRampSamples));
  EXPECT_TRUE(ReferenceRamp(0, 4096, 0, 3, 1e6).empty());
}

TEST(PredistNumerics, FreqCorrFlattensALinearPhase) {
  const int period = 200;
  std::vector<double> phase, shape;
  // The 37 extra samples leave the last period incomplete; the slope has to be removed from them
  // as well.
  for (int i = 0; i < 4 * period + 37; ++i) {
    shape.push_back(10 * std::sin(2 * 3.14159265358979 * i / period));  // the PA's AM/PM, periodic
    phase.push_back(shape.back() + 0.013 * i);                          // plus a frequency offset
  }
  ASSERT_EQ(FreqCorr(phase, period), "");
  for (size_t i = 0; i < phase.size(); ++i) EXPECT_NEAR(phase[i] - shape[i], 0.0, 1e-9) << i;

  struct Case {
    size_t samples;
    int period;
    const char* text;
  };
  // 399 samples hold less than two periods of 200. 40 samples do hold two of 20 but fail on a
  // bound instead. A refusal must leave the values untouched.
  const Case cases[] = {
      {1000, 0, "iSamplesPerPeriod is equal to zero. Prevented division by zero"},
      {399, 200, "To few samples, more than two ramps needed for pre-distortion."},
      {40, 20, "Trying to read out of array bounds: m_vdPM_Pre"},
  };
  for (const Case& c : cases) {
    std::vector<double> values(c.samples, 1.0);
    EXPECT_EQ(FreqCorr(values, c.period), c.text);
    EXPECT_EQ(values, std::vector<double>(c.samples, 1.0));
  }
}

// A working set over measured amplitudes 40..4096: the AM value (measured
// less reference) and the phase as functions of the measured amplitude.
std::vector<WorkPoint> Set(const std::function<double(double)>& am, const std::function<double(double)>& pm,
                           double from = 40) {
  std::vector<WorkPoint> set;
  // The reference is the measured amplitude less the AM value, so am = -300 puts the point
  // measured at 1000 at reference 1300.
  for (double x = from; x <= 4096; x += 4) set.push_back({x - am(x), x, pm(x)});
  // The reference amplitudes an AM shift leaves without a point get one whose
  // measured amplitude lies between two AM points, so the phase table has a
  // value there and the AM table is unchanged.
  for (int j = static_cast<int>(std::ceil(from / 128)); j <= 32; ++j) {
    // Reference amplitudes are needed near each multiple of 128; a gap of 32 or more gets a
    // filler. For j = 5 that is reference 640, measured 704, halfway between the AM points 640 and
    // 768.
    bool covered = false;
    for (const WorkPoint& p : set) covered = covered || std::fabs(p.reference - 128 * j) < 32;
    if (!covered) set.push_back({128.0 * j, 128.0 * j + 64, pm(128.0 * j)});
  }
  return set;
}

TEST(PredistNumerics, ZoneTables) {
  struct Case {
    const char* name;
    std::function<double(double)> am;
    std::function<double(double)> pm;
    double from;
    int exponent;
    std::vector<int> flags;  // Compression, AMCoeffStorageOF, PMOverFlow, AMRemapOverFlow, NegAmp
    std::vector<std::pair<int, double>> amAt;
    const char* error;
  };
  const auto zero = [](double) { return 0.0; };
  // AM index n belongs to measured amplitude 128 * n. In the second row index 23 is 2944, below
  // 3000, and index 24 is 3072, so the step falls between them. An exponent of 1 means that the
  // table holds half values: -300 is stored as -150 to stay within 255.
  const Case cases[] = {
      {"an ideal PA", zero, zero, 40, 0, {0, 0, 0, 0, 0}, {{0, 0}, {10, 0}, {32, 0}}, ""},
      {"a relative value of 300 halves", [](double x) { return x < 3000 ? -300.0 : 0.0; }, zero, 400, 1,
       {0, 0, 0, 0, 0}, {{0, 0}, {5, -150}, {23, -150}, {24, 0}, {32, 0}}, ""},
      {"beyond 2047", [](double x) { return x < 3000 ? -2100.0 : 0.0; }, zero, 2200, 0, {0, 0, 0, 1, 0}, {},
       "AM-remap overflow has occured."},
      // Relative to the point at 24 the low values ask for a negative input,
      // the top ones for more than the input range.
      {"a top bent down", [](double x) { return x >= 3000 ? -300.0 : 0.0; }, zero, 40, 1, {1, 0, 0, 0, 1},
       {{1, 0}, {2, 0}, {10, 1}, {30, -1}}, ""},
      {"more than the top can give", [](double x) { return x > 3900 && x < 4010 ? -200.0 : 0.0; }, zero, 40, 0,
       {1, 0, 0, 0, 0}, {{31, -129}, {30, 0}}, ""},
      {"a phase span beyond the PM range", zero, [](double x) { return x / 4096 * 200; }, 40, 0, {0, 0, 1, 0, 0}, {},
       ""},
      {"no room to extrapolate", zero, zero, 3990, 0, {0, 0, 0, 0, 0}, {}, "Invalid value of iNoOfExtrapol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LutResult result = LutCoeffCalc(Set(c.am, c.pm, c.from), 4096);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.exponent, c.exponent);
    EXPECT_EQ(std::vector<int>(result.flags.begin(), result.flags.end()), c.flags);
    for (auto [index, value] : c.amAt) EXPECT_NEAR(result.am[static_cast<size_t>(index)], value, 1e-9) << index;
    // For a failed calculation the tables are not examined; the error, exponent and flags above
    // are still compared.
    if (!result.error.empty()) continue;
    for (double value : result.am) EXPECT_LE(std::fabs(value), 255);
    const double pmMin = *std::min_element(result.pm.begin(), result.pm.end());
    const double pmMax = *std::max_element(result.pm.begin(), result.pm.end());
    EXPECT_EQ(pmMin, 0);
    EXPECT_LE(pmMax, 8191);
  }
  // A PA with no AM/PM: a flat phase table.
  const LutResult flat = LutCoeffCalc(Set(zero, [](double) { return 37.0; }), 4096);
  // A constant phase of 37 vanishes, since just the differences count.
  for (double value : flat.pm) EXPECT_NEAR(value, 0, 1e-9);
  EXPECT_EQ(LutCoeffCalc({}, 4096).error, "Vector vdInteresting size is equal to zero. Prevented division by zero");
  EXPECT_EQ(LutCoeffCalc(Set(zero, zero), 4300).error, "Trying to read out of array bounds: prgdAM_Coeffs");
}

}  // namespace
