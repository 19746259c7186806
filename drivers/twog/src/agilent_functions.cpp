/*
 * Turns plain numbers into command text and answer bytes or codes into plain numbers, with no bus
 * access and no state kept between calls. Carrier frequencies, validity codes and block floats are
 * straight conversions that signal bad input through their return value. A measurement start
 * becomes one INIT line plus time-out candidates in seconds. Loss tables travel as point lists:
 * two lists sorted by frequency can be merged, thinned where the loss stays flat, and printed as a
 * frequency command and a value command. Both commands must be given the same list, because a loss
 * belongs to a frequency by position alone.
 */
#include "agilent_functions.h"

#include <driverframe/parse.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace cellprobe2 {
namespace {

bool SameLoss(double a, double b) { return std::fabs(a - b) <= 0.00001; }

}  // namespace

std::string FormatC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  return text;
}

double ArfcnToHz(int bandIndex, int arfcn, int direction) {
  if (direction != 0 && direction != 1) return 0.0;
  const bool down = direction == 1;
  switch (bandIndex) {
    case 0: return (down ? 869.2e6 : 824.2e6) + (arfcn - 128) * 200e3;
    case 1:
      if (arfcn < 125) return (down ? 935.0e6 : 890.0e6) + arfcn * 200e3;
      if (arfcn >= 975) return (down ? 925.2e6 : 880.2e6) + (arfcn - 975) * 200e3;
      return 0.0;
    case 2: return (down ? 1805.2e6 : 1710.2e6) + (arfcn - 512) * 200e3;
    case 3: return (down ? 1930.2e6 : 1850.2e6) + (arfcn - 512) * 200e3;
    default: return 0.0;
  }
}

bool ValidArfcn(int bandIndex, int arfcn) {
  switch (bandIndex) {
    case 0: return arfcn >= 128 && arfcn <= 251;
    case 1: return (arfcn >= 0 && arfcn <= 124) || (arfcn >= 975 && arfcn <= 1023);
    case 2: return arfcn >= 512 && arfcn <= 885;
    case 3: return arfcn >= 512 && arfcn <= 810;
    default: return false;
  }
}

// The ranges cover 0 to 30 without a gap; a number outside them gives -1.
int IntegrityToValidity(int integrity) {
  if (integrity == 0) return 0;
  if (integrity == 5) return 2;
  if (integrity == 6) return 3;
  if ((integrity >= 7 && integrity <= 11) || integrity == 17) return 4;
  if ((integrity >= 1 && integrity <= 4) || (integrity >= 12 && integrity <= 16) ||
      (integrity >= 18 && integrity <= 30))
    return 5;
  return -1;
}

double FloatFromBytes(std::string_view data, int n) {
  if (n < 1) return kNoValue;
  const size_t at = static_cast<size_t>(n - 1) * 4;
  if (at + 4 > data.size()) return kNoValue;
  // Assembled from the bytes, so the host's byte order plays no part.
  uint32_t bits = 0;
  // The cast to unsigned char matters where char is signed: a byte such as 0xC0 would otherwise
  // widen to ones in the upper bits and overwrite the bytes already collected.
  for (size_t i = 0; i < 4; ++i) bits = (bits << 8) | static_cast<unsigned char>(data[at + i]);
  const bool negative = (bits >> 31) != 0;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t fraction = bits & 0x7FFFFF;
  double value;
  if (exponent == 0)
    value = std::ldexp(static_cast<double>(fraction), -149);  // 0 or subnormal
  else if (exponent == 255)
    value = fraction == 0 ? HUGE_VAL : std::nan("");
  else
    value = std::ldexp(1.0 + fraction / 8388608.0, exponent - 127);
  // Bytes 41 20 00 00 give exponent 130 and fraction 0x200000, so 1.25 * 2^3 = 10.0.
  return negative ? -value : value;
}

// Bits 0x9 with 100 PFER and 50 power bursts give "INIT:PFER;TXP" with candidates 100 * 0.011 +
// 0.5 = 1.6 s and 50 * 0.006 + 0.5 = 0.8 s.
TStartPlan PlanStart(int bits, const TStartCounts& c, int berLoop) {
  TStartPlan plan;
  std::string names;
  auto timed = [&](TimedMeasurement m, double seconds) { plan.candidate[static_cast<int>(m)] = seconds; };
  if (bits & 0x4) names += "DPOW;";
  if (bits & 0x1) {
    names += "PFER;";
    timed(TimedMeasurement::Pfer, c.pfer * 0.011 + 0.5);
  }
  if (bits & 0x42) {
    names += "ORFS;";
    double seconds = 0.0;
    if (bits == 0x40) seconds = c.switchingSpectrum * 0.006 * c.switchingOffsets + 0.5;
    else if (bits == 0x2) seconds = c.modulationSpectrum * 0.009 * c.modulationOffsets + 0.5;
    timed(TimedMeasurement::Orfs, seconds);
  }
  if (bits & 0x208) {
    names += "TXP;";
    timed(TimedMeasurement::Txp, c.power * 0.006 + 0.5);
  }
  if (bits & 0x10) {
    names += "PVT;";
    timed(TimedMeasurement::Pvt, c.pvt * 0.025 + 0.5);
  }
  if (bits & 0x100) names += "AAUD;";
  if (bits & 0x80) {
    const char* ber = berLoop == 40 || berLoop == 42 ? "BERR;" : berLoop == 41 ? "FBER;" : nullptr;
    if (ber) {
      names += ber;
      timed(TimedMeasurement::Ber, c.berFrames * 0.0051 + 1.0);
    }
  }
  if (!names.empty()) {
    names.pop_back();
    plan.init = "INIT:" + names;
  }
  return plan;
}

// Both inputs must ascend in frequency. On a tie the downlink point is taken first and therefore
// kept: uplink 890, 935 with downlink 935 gives 890 and the downlink's 935.
bool MergeLossTables(const std::vector<TLossPoint>& uplink, const std::vector<TLossPoint>& downlink,
                     size_t limit, std::vector<TLossPoint>* merged) {
  merged->clear();
  size_t u = 0, d = 0;
  while (u < uplink.size() || d < downlink.size()) {
    const bool takeUplink =
        d >= downlink.size() || (u < uplink.size() && uplink[u].frequency < downlink[d].frequency);
    const TLossPoint& point = takeUplink ? uplink[u++] : downlink[d++];
    // One frequency once: the instrument may refuse a list with a repeat.
    if (!merged->empty() && merged->back().frequency == point.frequency) continue;
    // Tested after the repeat check, so a repeated frequency does not use up room. On false the
    // list holds the first `limit` points.
    if (merged->size() >= limit) return false;
    merged->push_back(point);
  }
  return true;
}

void DropRepeatedLosses(std::vector<TLossPoint>* points) {
  std::vector<TLossPoint>& p = *points;
  if (p.size() <= 2) return;
  // In place, so that each step looks at the list the earlier ones left.
  if (SameLoss(p[1].loss, p[0].loss)) p.erase(p.begin());
  // The index stays put after an erase, since the next point has moved into its place. Losses
  // 1,1,1,2,2 end as 1,1,2.
  for (size_t i = 1; i + 1 < p.size();) {
    if (SameLoss(p[i - 1].loss, p[i].loss) && SameLoss(p[i + 1].loss, p[i].loss))
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  if (p.size() >= 2 && SameLoss(p[p.size() - 2].loss, p.back().loss)) p.pop_back();
}

// FormatC keeps the decimal sign a point; a decimal comma would read as a list separator here.
std::string LossFrequencyCommand(const std::vector<TLossPoint>& points) {
  std::string text = "SYST:CORR:SFR ";
  for (size_t i = 0; i < points.size(); ++i) text += FormatC(i ? ",%.2fHZ" : "%.2fHZ", points[i].frequency);
  return text;
}

std::string LossValueCommand(const std::vector<TLossPoint>& points) {
  std::string text = "SYST:CORR ";
  for (size_t i = 0; i < points.size(); ++i)
    text += i ? FormatC(",-%.2f", points[i].loss) : FormatC("%.2f", -points[i].loss);
  return text;
}

}  // namespace cellprobe2
