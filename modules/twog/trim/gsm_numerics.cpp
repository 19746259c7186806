/*
 * Maps band names and channel numbers to carrier frequencies and network codes, picks an index
 * from a threshold table, and averages and rounds readings. No function keeps state, and the name
 * lookups share one null-tolerant comparison. SelectByThresholds relies on the order that
 * ThresholdsDescend checks.
 */
#include "gsm_numerics.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace twogtrim {

namespace {

bool Same(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

struct Range {
  const char* band;
  int first;
  int last;
  double base;  // Hz of the first channel
};

// In the order the bands are tried.
constexpr Range kRanges[] = {
    {"GSM900", 0, 124, 890.0e6},    {"GSM900", 975, 1023, 880.2e6}, {"PCS", 512, 810, 1850.2e6},
    {"DCS", 512, 885, 1710.2e6},    {"GSM850", 128, 251, 824.2e6},
};

}  // namespace

int ArfcnToUplinkHzByBand(const char* band, int arfcn, double* hz) {
  for (const Range& range : kRanges) {
    // GSM900 has two rows, so a channel that misses the first must go on to the second. Channel 62
    // gives 890 MHz + 62 x 200 kHz = 902.4 MHz.
    if (!Same(band, range.band) || arfcn < range.first || arfcn > range.last) continue;
    *hz = range.base + 200000.0 * (arfcn - range.first);
    return 0;
  }
  return kBadChannel;
}

int NetworkCodeOfBand(const char* band) {
  if (Same(band, "GSM850")) return 21;
  if (Same(band, "GSM900")) return 22;
  if (Same(band, "DCS")) return 23;
  if (Same(band, "PCS")) return 24;
  return 0;
}

bool IsModulationName(const char* name) { return Same(name, "GMSK") || Same(name, "8PSK"); }

int SelectByThresholds(const double* f, int first, int last, double d) {
  int selected = first;
  for (int i = first; i <= last; ++i) {
    if (i == first && d >= f[i]) selected = first;
    if (i > first && f[i] <= d && d < f[i - 1]) selected = i;
    // Catches d below the last threshold, where no interval matches: thresholds 10, 5, 1 with d =
    // 0 select index 2.
    if (i == last && i > first && d < f[last - 1]) selected = last;
  }
  return selected;
}

bool ThresholdsDescend(const double* f, int first, int last) {
  // The negated test makes a NaN threshold fail as well.
  for (int i = first + 1; i <= last; ++i)
    if (!(f[i] <= f[i - 1])) return false;
  return true;
}

double AmOffsetVoltageOfThree(double a, double b, double c) {
  double v[3] = {a, b, c};
  std::sort(v, v + 3);
  const double low = v[1] - v[0], high = v[2] - v[1];
  // 0.0005 both halves the sum and turns mV into V: 10, 12 and 20 give 22 x 0.0005 = 0.011 V.
  if (low < high) return (v[0] + v[1]) * 0.0005;
  if (high < low) return (v[1] + v[2]) * 0.0005;
  return (v[0] + v[1] + v[2]) / 3 * 0.001;
}

double RoundHalfUp(double value) {
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);
  if (fraction > 0.5) return value > 0 ? whole + 1 : whole - 1;
  // trunc goes towards zero, so for -2.5 whole is already -2, the upper neighbour.
  if (fraction == 0.5) return value > 0 ? whole + 1 : whole;
  return whole;
}

double CHFuncs::Round(double value) const {
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);
  if (fraction >= 0.5) return value > 0 ? whole + 1 : whole - 1;
  return whole;
}

}  // namespace twogtrim
