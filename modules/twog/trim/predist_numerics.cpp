/*
 * Holds the signal arithmetic for predistortion: unit and gain code conversions, a low-pass
 * filter, a triangular reference ramp, phase drift removal and the correction tables. The
 * functions share no state; each works on its arguments, and FreqCorr alone changes its input, in
 * place. LutCoeffCalc does the largest job, turning measured points first into an amplitude table
 * and then into a phase table. FreqCorr and LutCoeffCalc report failure as text, which stays empty
 * on success.
 */
#include "predist_numerics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gsm_numerics.h"

namespace twogtrim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCutoffHz = 58000.0;
constexpr double kPrototypeFs = 4e6;

// (u - alpha)^p (1 - alpha u)^q as coefficients of u^0..u^(p+q).
std::array<double, 5> Substituted(int p, double alpha) {
  // The product always has four factors, p of one kind and 4 - p of the other, so it ends with
  // exactly five coefficients.
  std::vector<double> poly{1.0};
  auto times = [&](double c0, double c1) {  // poly *= (c0 + c1 u)
    std::vector<double> next(poly.size() + 1, 0.0);
    for (size_t k = 0; k < poly.size(); ++k) {
      next[k] += poly[k] * c0;
      next[k + 1] += poly[k] * c1;
    }
    poly = next;
  };
  for (int k = 0; k < p; ++k) times(-alpha, 1.0);
  for (int k = 0; k < 4 - p; ++k) times(1.0, -alpha);
  std::array<double, 5> out{};
  for (size_t k = 0; k < 5; ++k) out[k] = poly[k];
  return out;
}

}  // namespace

// RMS voltage across 50 ohms: 30 dBm is 1 W, which gives sqrt(50) = 7.07 V. PowerOfVoltage is the
// inverse.
double VoltageOfPower(double dbm) { return std::sqrt(std::pow(10.0, (dbm - 30.0) / 10.0) * 50.0); }

double PowerOfVoltage(double volts) { return 10.0 * std::log10(volts * volts * 1000.0 / 50.0); }

double GainCodeToLinear(double code) {
  const int c = static_cast<int>(std::clamp(std::trunc(code), -1e9, 1e9));
  // The low five bits are a fraction in 32nds and the next three a power of two; higher bits are
  // dropped. Code 37 = 32 + 5 gives 2 x (1 + 5/32) = 2.3125.
  return std::ldexp(1.0 + (c & 31) / 32.0, (c >> 5) & 7);
}

int LinearToGainCode(double linear, bool roundDown) {
  if (!std::isfinite(linear)) return -1;
  int e = 0;
  // Finds the largest power of two not above the value; anything under 2 keeps exponent 0, so a
  // value below 1 ends in a negative code.
  for (int k = 7; k >= 1; --k) {
    if (linear / std::ldexp(1.0, k) >= 1) {
      e = k;
      break;
    }
  }
  const double m = (linear / std::ldexp(1.0, e) - 1) * 32;
  // Rounding up may yield 32, which carries cleanly into the next exponent: 1.99 gives m = 31.68,
  // then code 32, which reads back as 2.0.
  const double rounded = roundDown ? std::floor(m) : std::ceil(m);
  // Far beyond the 8 bits either way: a code no caller takes.
  return 32 * e + static_cast<int>(std::clamp(rounded, -1e6, 1e6));
}

Filter DesignLowPass(double fs) {
  const double numerator = 2.088953733458965e-05;
  const double b[5] = {numerator, 8.3558149e-05, 1.2533722e-04, 8.3558149e-05, numerator};
  const double a[5] = {1, -3.553759221472295, 4.747089409293819, -2.824621181690851, 0.6316258837603189};
  // The coefficients above belong to a 4 MHz sample rate. An all-pass substitution with this alpha
  // moves them to fs while the cutoff stays at 58 kHz; at fs = 4 MHz alpha is 0 and the filter is
  // unchanged.
  const double alpha = -std::sin(kPi * kCutoffHz / fs - kPi * kCutoffHz / kPrototypeFs) /
                       std::sin(kPi * kCutoffHz / kPrototypeFs + kPi * kCutoffHz / fs);
  Filter filter;
  for (int k = 0; k < 5; ++k) {
    // Each power k of the delay becomes ((u - alpha) / (1 - alpha u))^k. Multiplying numerator and
    // denominator by (1 - alpha u)^4 keeps both as polynomials of degree four.
    const std::array<double, 5> term = Substituted(k, alpha);
    for (int j = 0; j < 5; ++j) {
      filter.b[j] += b[k] * term[j];
      filter.a[j] += a[k] * term[j];
    }
  }
  // Saved before the loop, because its first pass sets a[0] to 1 and later divisions would then do
  // nothing.
  const double a0 = filter.a[0];
  for (int j = 0; j < 5; ++j) {
    filter.b[j] /= a0;
    filter.a[j] /= a0;
  }
  return filter;
}

// Linear magnitude, not dB: the ratio of both polynomials evaluated on the unit circle at hz.
double FilterGain(const Filter& filter, double hz, double fs) {
  const double w = 2 * kPi * hz / fs;
  double nr = 0, ni = 0, dr = 0, di = 0;
  for (int k = 0; k < 5; ++k) {
    nr += filter.b[k] * std::cos(-w * k);
    ni += filter.b[k] * std::sin(-w * k);
    dr += filter.a[k] * std::cos(-w * k);
    di += filter.a[k] * std::sin(-w * k);
  }
  return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

std::vector<double> ReferenceRamp(double span, double reference, double periodS, int ramps, double fs) {
  std::vector<double> ramp;
  // The negated comparisons also reject NaN. Bad input yields an empty ramp.
  if (!(periodS > 0) || !(fs > 0) || ramps < 1) return ramp;
  const double total = std::floor(ramps * periodS * fs);
  const size_t count = static_cast<size_t>(std::min<double>(total, kMaxRampSamples));
  const double half = periodS / 2;
  const double slope = (reference - span) / half;
  ramp.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    const double t = std::fmod(n / fs, periodS);
    // Rises from span to reference in the first half period and falls back in the second. From 0
    // to 100 over 10 ms, t = 2 ms gives 40 and t = 7 ms gives 60.
    ramp.push_back(t <= half ? span + slope * t : reference - slope * (t - half));
  }
  return ramp;
}

std::string FreqCorr(std::vector<double>& phase, int samplesPerPeriod) {
  const int p = samplesPerPeriod;
  if (p <= 0) return "iSamplesPerPeriod is equal to zero. Prevented division by zero";
  const int periods = static_cast<int>(phase.size()) / p;
  if (periods <= 1) return "To few samples, more than two ramps needed for pre-distortion.";
  // Middles of the first and last whole period, p x (periods - 1) samples apart. The ramp is at
  // the same point in both, so a phase difference between them counts as drift.
  const double c1 = p / 2.0, c2 = p * (periods - 0.5);
  const long size = static_cast<long>(phase.size());
  auto at = [&](double index, double& value) {
    const long i = static_cast<long>(index);
    if (i < 0 || i >= size) return false;
    value = phase[static_cast<size_t>(i)];
    return true;
  };
  double sum = 0;
  for (int b = 0; b < 15; ++b) {
    double late = 0, early = 0, late2 = 0, early2 = 0;
    // Fifteen even offsets downwards and fifteen odd ones upwards give 30 pairs, hence the
    // division by 30. Periods too short for this spread fail here, before phase is touched.
    if (!at(c2 - 2 * b, late) || !at(c1 - 2 * b, early) || !at(c2 + 2 * b + 1, late2) || !at(c1 + 2 * b + 1, early2))
      return "Trying to read out of array bounds: m_vdPM_Pre";
    sum += (late - early) + (late2 - early2);
  }
  const double mean = sum / 30;
  const double denominator = static_cast<double>(p) * (periods - 1);
  if (denominator == 0) return "dPhaseDiffPerSample: Prevented division by zero";
  // With p = 100 and three periods the middles lie 200 samples apart, so a mean difference of 20
  // removes 0.1 per sample.
  const double drift = mean / denominator;
  for (size_t i = 0; i < phase.size(); ++i) phase[i] -= static_cast<double>(i) * drift;
  return "";
}

LutResult LutCoeffCalc(const std::vector<WorkPoint>& set, int referenceAmplitude) {
  const CHFuncs funcs;
  LutResult out;
  std::array<double, kLutPoints>& p = out.am;
  std::array<double, kLutPoints>& q = out.pm;
  // Every error returns at once and may leave the tables partly filled, so the error text must be
  // checked before they are used.
  if (set.empty()) {
    out.error = "Vector vdInteresting size is equal to zero. Prevented division by zero";
    return out;
  }
  const int top = referenceAmplitude / kLutStep;
  if (top >= kLutPoints || top < 0) {
    out.error = "Trying to read out of array bounds: prgdAM_Coeffs";
    return out;
  }
  // Mean of `value` over the points whose `key` lies within 128 i +/- 32.
  auto meanNear = [&](int i, auto key, auto value, double& mean) {
    double sum = 0;
    int count = 0;
    for (const WorkPoint& point : set) {
      const double k = key(point);
      if (k > kLutStep * i - 32 && k < kLutStep * i + 32) {
        sum += value(point);
        ++count;
      }
    }
    if (count == 0) return false;
    mean = sum / count;
    return true;
  };

  // AM: from the lowest measured amplitude up to the reference's index.
  double lowest = set.front().measured;
  for (const WorkPoint& point : set) lowest = std::min(lowest, point.measured);
  const double ratio = lowest / kLutStep;
  // Starts at the first index above the lowest amplitude, or one later when that index's window is
  // only partly covered: 300 / 128 = 2.34 gives 3, but 360 / 128 = 2.81 gives 4.
  int g0 = static_cast<int>(std::floor(ratio)) + 1;
  if (ratio - std::floor(ratio) > 0.75) ++g0;
  g0 = std::max(g0, 0);
  if (g0 + 1 > top) {
    out.error = "Invalid value of iNoOfExtrapol";
    return out;
  }
  for (int i = g0; i <= top; ++i) {
    // A single window without points fails the whole calculation; gaps are not interpolated.
    if (!meanNear(i, [](const WorkPoint& w) { return w.measured; },
                  [](const WorkPoint& w) { return w.measured - w.reference; }, p[static_cast<size_t>(i)])) {
      out.error = "Vector vdInteresting size is equal to zero. Prevented division by zero";
      return out;
    }
  }
  // Below the measured part the table runs linearly to 0 at index 0, scaled from entry g0 + 1:
  // with g0 = 3, entry 1 is a quarter of entry 4. The check above guarantees that this entry was
  // measured.
  for (int i = 0; i < g0; ++i) p[static_cast<size_t>(i)] = static_cast<double>(i) / (g0 + 1) * p[static_cast<size_t>(g0 + 1)];
  for (int i = top + 1; i < kLutPoints; ++i) p[static_cast<size_t>(i)] = p[static_cast<size_t>(top)];
  const double p24 = p[24];
  for (int i = 0; i < 25; ++i) p[static_cast<size_t>(i)] -= p24;
  double largest = 0;
  for (double value : p) largest = std::max(largest, std::fabs(value));
  int divisor = 1;
  // Picks the power of two that brings the entries into +/-255: a largest value of 300 gives
  // divisor 2 and is stored as 150. The clamp below catches values such as 255.7 that round to
  // 256.
  if (largest < 256) out.exponent = 0, divisor = 1;
  else if (largest <= 511) out.exponent = 1, divisor = 2;
  else if (largest <= 1023) out.exponent = 2, divisor = 4;
  else if (largest <= 2047) out.exponent = 3, divisor = 8;
  else {
    out.flags[kAMRemapOverFlow] = 1;
    out.error = "AM-remap overflow has occured.";
    return out;
  }
  for (double& value : p) value = std::clamp(funcs.Round(value / divisor), -255.0, 255.0);
  p[0] = 0;
  for (int i = 1; i < kLutPoints; ++i) {
    // An entry is measured minus reference, so one above its own amplitude would imply a negative
    // reference. With divisor 2, entry 1 at 70 means 140 > 128 and is cut to 64.
    if (divisor * p[static_cast<size_t>(i)] > kLutStep * i) {
      p[static_cast<size_t>(i)] = std::floor(static_cast<double>(kLutStep) * i / divisor);
      out.flags[kNegAmp] = 1;
    }
  }
  double k = -std::numeric_limits<double>::infinity();
  // Below amplitude 4097 the divisor is negative, so only negative corrections raise k. At 3968
  // the room is 129, and a correction of -258 would give k = 2, halving the whole table.
  for (int i = 1; i < kLutPoints; ++i)
    k = std::max(k, divisor * p[static_cast<size_t>(i)] / (kLutStep * i - 4097.0));
  if (k > 1) {
    for (double& value : p) value = funcs.Round(value / k);
    out.flags[kCompression] = 1;
    double largestAfter = 0;
    for (double value : p) largestAfter = std::max(largestAfter, std::fabs(value));
    if (largestAfter >= 255) {
      out.flags[kAMCoeffStorageOF] = 1;
      out.error = "AM-Coefficient overflow has occured. Storage not possible.";
      return out;
    }
  }

  // PM: from the lowest reference amplitude up to the reference's index.
  double lowestReference = set.front().reference;
  for (const WorkPoint& point : set) lowestReference = std::min(lowestReference, point.reference);
  const int j0 = static_cast<int>(std::ceil(lowestReference / kLutStep));
  // Extrapolation needs the measured entries j0 and j0 + 1, so both must lie at or below top.
  if (j0 > kLutPoints - 1 || j0 < 1 || j0 + 1 > top) {
    out.error = "Invalid value of iNoOfExtrapol";
    return out;
  }
  for (int j = j0; j <= top; ++j) {
    if (!meanNear(j, [](const WorkPoint& w) { return w.reference; }, [](const WorkPoint& w) { return w.phase; },
                  q[static_cast<size_t>(j)])) {
      out.error = "Vector vdInteresting size is equal to zero. Prevented division by zero";
      return out;
    }
  }
  const auto J = static_cast<size_t>(j0);
  if (j0 == 1) {
    q[0] = q[1] - (q[2] - q[1]);
  } else {
    // Continues the line through the first two measured entries down to index 0: 10 at index 3 and
    // 12 at index 4 give 8, 6 and 4.
    for (int n = 0; n < j0; ++n) q[J - static_cast<size_t>(n) - 1] = q[J] - (q[J + 1] - q[J]) * (n + 1);
  }
  for (int j = top + 1; j < kLutPoints; ++j) q[static_cast<size_t>(j)] = q[static_cast<size_t>(top)];
  const double smallest = *std::min_element(q.begin(), q.end());
  // Shifts the smallest phase to 0 and scales degrees to 16384 per turn, so 90 degrees above it
  // becomes 4096.
  for (double& value : q) value = (value - smallest) * (16384.0 / 360.0);
  const double highest = *std::max_element(q.begin(), q.end());
  // Too wide a span is flagged but is no error. The table slides down until its top is 8191, and
  // low entries stop at 0: with a highest value of 9000, 809 is subtracted and 500 becomes 0.
  if (highest > 8191) {
    out.flags[kPMOverFlow] = 1;
    for (double& value : q) value = std::max(0.0, std::floor(value - (highest - 8191)));
  }
  return out;
}

}  // namespace twogtrim
