/*
 * Turns measured powers, detector readings and APC settings into the correction values and tables
 * of a TX calibration, with no state kept between calls. Nominal powers feed the ADC targets,
 * which in turn give the static PIA threshold; the merged sweep, the phone's table columns and the
 * same nominal powers feed the calibrated APC table. Fractional results become ints through one
 * range-checked helper, whose failure ends the calculation as kImpossible. Output arrays may be
 * partly written by then, so a caller must not use them after a failure. The limit flags are
 * raised here but not cleared, so the caller sets them to false first.
 */
#include "tx_numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "helpers.h"

namespace threegtrim {

namespace {

// The format must take exactly one double; text beyond 255 characters is cut off by snprintf.
std::string Text(const char* format, double a) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

// std::clamp needs its lower bound not above its upper one, so a negative maximum is taken as 0
// and the result is then 0.
int Clamp(int value, int maximum) { return std::clamp(value, 0, std::max(maximum, 0)); }

bool Round(double x, int* out) { return threeg::RoundToInt(x, out); }

}  // namespace

// With breakpoints 600, 400, 200 and slopes 10, 20, 40, an APC of 300 falls in the second segment:
// 20 + 20 * (300 - 400) / (200 - 400) = 30.
Calc InterpolatedApcSlope(const ApcSlopeTable& table, int apc, double* slope, std::vector<std::string>* log,
                          const char* function) {
  const auto& a = table.breakpoints;
  const auto& s = table.slopes;
  // Columns of different length are cut to the shorter one, so that breakpoint and slope can share
  // an index.
  const size_t count = std::min(a.size(), s.size());
  if (count < 2) return Calc::kImpossible;
  // The walk stops at count - 2 at the latest, which keeps i + 1 inside both columns. An APC above
  // the first breakpoint stays in segment 0 and is extrapolated upwards without a log line.
  size_t i = 0;
  while (i + 2 < count && apc < a[i + 1]) ++i;
  if (apc < a[i + 1] && log) {
    char line[128];
    std::snprintf(line, sizeof line, "ERROR: APC=%d is outside APC slope table, using value for APC=%d", apc,
                  a[i + 1]);
    log->emplace_back(line);
  }
  // Checked before the division below. The sentinel is returned with kOk, so the return value
  // alone does not tell it from a real slope.
  if (a[i] == a[i + 1]) {
    if (log) {
      char line[192];
      std::snprintf(line, sizeof line, "ERROR: Divide by zero in function %s, APC slope table is not monotonous.",
                    function);
      log->emplace_back(line);
    }
    *slope = kNoSlope;
    return Calc::kOk;
  }
  *slope = s[i] + static_cast<double>(s[i + 1] - s[i]) * (apc - a[i]) / static_cast<double>(a[i + 1] - a[i]);
  return Calc::kOk;
}

// With M = 2, c = 0.5, limits 30 and 22, T = 26, D = 2, L = 100, F0 = 400, K = 1000 and ADCinit =
// 501, the deviation is 4, the first term 100 and the second 250.5, so the result is ceil(350.5) =
// 351.
Calc AdcFsr(const FsrFormula& f, double temperature, int adcInit, int* fsr) {
  if (f.divisor == 0 || f.adcMaximum == 0) return Calc::kImpossible;
  // The distance to the farther limit: smallest midway between the two and growing towards either
  // end.
  const double deviation = std::max(f.upperTemperature - temperature, temperature - f.lowerTemperature);
  const double value = ((f.mrCheckLimit + f.coefficient * deviation) / f.divisor - 1.0) * f.factor +
                       static_cast<double>(f.factor + f.initialFsr) / f.adcMaximum * adcInit;
  // The value is already whole after ceil; Round is there for the conversion to int and its range
  // check.
  return Round(std::ceil(value), fsr) ? Calc::kOk : Calc::kImpossible;
}

// With Pfsrtest 24 and ADCfsrtest 900 against 22 and 800 on channel r, Kp is 2 / 100 = 0.02. A
// channel at 21 dBm and ADC 760 then gives m = (22 - 21) + 0.02 * (760 - 800) = 0.2 dB.
Calc CalculateMrCheck(const double* power, const int* adc, const int* channels, int count, int r, double pfsrTest,
                      int adcFsrTest, MrCheckResult* result, std::string* message) {
  if (count < 1 || r < 0 || r >= count) return Calc::kImpossible;
  // Refusing equality as well keeps both differences in Kp above zero, so Kp is positive and the
  // division is defined.
  if (adc[r] >= adcFsrTest || power[r] >= pfsrTest) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Kp can not be calculated: ADCfsrtest must be above ADC of CHfsr and Pfsrtest above Ppmax of "
                  "CHfsr.\nADCfsrtest: %d DEC\nADC CHfsr: %d DEC\nPfsrtest: %0.2f dBm\nPpmax CHfsr: %0.2f dBm",
                  adcFsrTest, adc[r], pfsrTest, power[r]);
    if (message) *message = text;
    return Calc::kImpossible;
  }
  const double kp = (pfsrTest - power[r]) / (adcFsrTest - adc[r]);
  bool first = true;
  double largest = 0, smallest = 0;
  int channel = 0;
  for (int i = 0; i < count; ++i) {
    // Index 0 is evaluated even when it is r itself, where m is 0. The first round therefore sets
    // both extremes, also for a single channel.
    if (i != 0 && i == r) continue;
    const double m = (power[r] - power[i]) + kp * (adc[i] - adc[r]);
    // On equal values the earlier channel is kept.
    if (first || m > largest) {
      largest = m;
      channel = channels[i];
    }
    if (first || m < smallest) smallest = m;
    first = false;
  }
  *result = {kp, largest, channel, std::fabs(largest - smallest)};
  return Calc::kOk;
}

// Works in place: `apc` holds the old settings on entry and the moved ones on return. A failure in
// the loop leaves the channels before it already moved.
Calc CompensationApc(const double* power, int* apc, int count, int r, double pfsrTest, int apcFsrTest,
                     double ppmaxTarget, int apcMaximum, int* factor, std::string* message) {
  if (count < 1 || r < 0 || r >= count) return Calc::kImpossible;
  if (power[r] >= pfsrTest) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Pfsrtest is less or equal to Ppmax not possible to calculate APC frequency compensation "
                  "values\nPfsrtest: %0.2f dBm\nPpmax: %0.2f dBm",
                  pfsrTest, power[r]);
    if (message) *message = text;
    return Calc::kImpossible;
  }
  // APC 700 at 24 dBm against 600 at 22 dBm gives 50 steps per dB. The rounded factor, not the
  // exact quotient, moves the channels: one that is 0.5 dB short of the target goes up by 25.
  if (!Round((apcFsrTest - apc[r]) / (pfsrTest - power[r]), factor)) return Calc::kImpossible;
  for (int i = 0; i < count; ++i) {
    int step = 0;
    if (!Round((ppmaxTarget - power[i]) * *factor, &step)) return Calc::kImpossible;
    apc[i] = Clamp(apc[i] + step, apcMaximum);
  }
  return Calc::kOk;
}

Calc ApcPerDbFactors(const double* firstPassPower, const double* power, const int* apc, int count,
                     int firstPassApcFsr, double minPowerDifference, int minApcDifference, int factor,
                     int* factors) {
  for (int i = 0; i < count; ++i) {
    const double x = std::fabs(firstPassPower[i] - power[i]);
    const int b = std::abs(firstPassApcFsr - apc[i]);
    // The default goes in first and stays unless both differences are large enough for a usable
    // quotient. A change of 0.5 dB over 30 APC steps, for instance, replaces it with 60.
    factors[i] = factor;
    if (x >= minPowerDifference && b >= minApcDifference && !Round(std::fabs(b / x), &factors[i]))
      return Calc::kImpossible;
  }
  return Calc::kOk;
}

Calc AdcOffsets(const double* power, const int* adc, int count, int ref, double kp, int* offsets) {
  if (ref < 0 || ref >= count || kp == 0) return Calc::kImpossible;
  for (int i = 0; i < count; ++i)
    if (!Round((power[i] - power[ref]) / kp + (adc[ref] - adc[i]), &offsets[i])) return Calc::kImpossible;
  return Calc::kOk;
}

Calc ApcOffsets(const double* power, const int* apc, const int* factors, int count, int ref, double ppmaxTarget,
                int apcMaximum, int* finalApc, int* offsets, bool* outOfRange) {
  if (ref < 0 || ref >= count) return Calc::kImpossible;
  for (int i = 0; i < count; ++i) {
    int step = 0;
    if (!Round((ppmaxTarget - power[i]) * factors[i], &step)) return Calc::kImpossible;
    // Added in 64 bits, since a large step plus the APC could overflow an int before the limit is
    // applied.
    const long long value = static_cast<long long>(step) + apc[i];
    // The flag tells of the upper limit; a value below 0 is raised to 0 without it.
    if (value > apcMaximum) *outOfRange = true;
    finalApc[i] = static_cast<int>(std::clamp<long long>(value, 0, std::max(apcMaximum, 0)));
  }
  // A second pass, because the reference may come after the channel and its limited value must be
  // known first.
  for (int i = 0; i < count; ++i) offsets[i] = finalApc[i] - finalApc[ref];
  return Calc::kOk;
}

// The target itself belongs to position posMax - 1, and posMax lies 1 dB above it. For a target of
// 23 dBm and posMax 10, position 10 gets 24, position 9 gets 23 and position 0 gets 14.
std::vector<double> NominalPowers(double ppmaxTarget, int posMax) {
  std::vector<double> nominal(static_cast<size_t>(std::max(posMax + 1, 0)));
  for (int l = 0; l <= posMax; ++l) nominal[static_cast<size_t>(l)] = ppmaxTarget + (l - posMax + 1);
  return nominal;
}

// Between sweep points of 24 dBm at ADC 800 and 22 dBm at ADC 600, a nominal 23.5 dBm gives 1.5 /
// 2 * 200 + 600 = 750, less the temperature offset. `targets` needs room for one entry per nominal
// power.
Calc AdcTargets(const std::vector<double>& nominal, const double* amPower, const int* amAdc, int amCount,
                int adcTemperatureOffset, int adcMaximum, int* targets, bool* limited, std::string* message) {
  if (amCount < 2) return Calc::kImpossible;
  const int last = amCount - 1;
  // The segment index is carried from one position to the next and never goes back. This relies on
  // nominal powers that fall as l falls and on a sweep ordered by falling power.
  int d = 0;
  for (int l = static_cast<int>(nominal.size()) - 1; l >= 0; --l) {
    const double target = nominal[static_cast<size_t>(l)];
    while (d + 1 < last && target <= amPower[d + 1]) ++d;
    // Below the sweep the last reading is taken as it is, without the temperature offset or the
    // upper limit. Above the first sweep point the first segment is extrapolated instead.
    if (target < amPower[last]) {
      targets[l] = amAdc[last];
      continue;
    }
    const double span = amPower[d] - amPower[d + 1];
    if (span == 0) {
      if (message) *message = Text("Div 0 exception!\n(OutD.rgdPam[k]-OutD.rgdPam[k+1]) = %f", span);
      return Calc::kImpossible;
    }
    int step = 0;
    if (!Round((target - amPower[d + 1]) / span * (amAdc[d] - amAdc[d + 1]), &step)) return Calc::kImpossible;
    int value = step + amAdc[d + 1] - adcTemperatureOffset;
    if (value > adcMaximum) {
      value = adcMaximum;
      *limited = true;
    }
    targets[l] = value;
  }
  return Calc::kOk;
}

// The sweeps are joined at one point: if AM ends at 10.0 dBm and RM starts at 9.4, the shift is
// 0.6 and an RM point of 8.4 becomes 9.0.
SweepPoints MergeSweeps(const SweepPoints& am, const SweepPoints& rm, int apcTemperatureOffset) {
  SweepPoints merged = am;
  for (int& apc : merged.apc) apc -= apcTemperatureOffset;
  if (rm.powers.empty()) return merged;
  const double shift = am.powers.empty() ? 0.0 : am.powers.back() - rm.powers.front();
  // Starts at 1 because the first RM point stands for the last AM point and would repeat it.
  for (size_t k = 1; k < rm.powers.size(); ++k) {
    merged.positions.push_back(rm.positions[k]);
    merged.powers.push_back(rm.powers[k] + shift);
    merged.apc.push_back(rm.apc[k] - apcTemperatureOffset);
  }
  return merged;
}

// With a last AM reading of 200 and margin 10, a target of 205 does not pass (195) but a following
// 240 does (230). That position becomes posCL, and the threshold is the midpoint (240 + 205) / 2 =
// 222, truncated.
StaticPia CalculateStaticPia(const int* adcTargets, int posMax, int startPosition, int margin, int lastAmAdc,
                             int positionOffset) {
  StaticPia pia;
  int i = std::max(startPosition, 1);
  while (i <= posMax && adcTargets[i] - margin <= lastAmAdc) ++i;
  // Reaching posMax counts as not found, and posMax is then used as the closed-loop start.
  if (i >= posMax) {
    pia.found = false;
    i = posMax;
  }
  if (i < 1) i = 1;  // a table of one position has no threshold below it
  pia.posCL = i;
  pia.sth = (adcTargets[i] + adcTargets[i - 1]) / 2;
  pia.posCLLessOffset = i - positionOffset;
  pia.adcTargetPosMax = adcTargets[posMax];
  pia.closedLoop.assign(static_cast<size_t>(posMax + 1), 0);
  for (int j = 0; j <= posMax; ++j) pia.closedLoop[static_cast<size_t>(j)] = j >= pia.posCL ? 1 : 0;
  return pia;
}

Calc OfflineCalculation(const SweepPoints& merged, const TxTableColumns& table, const ApcSlopeTable& slopes,
                        const std::vector<double>& nominal, int posMax, int lowest, int apcMaximum,
                        OfflineResult* out, std::vector<std::string>* log, std::string* message) {
  const size_t points = std::min({merged.positions.size(), merged.powers.size(), merged.apc.size()});
  const auto inTable = [&](int position) {
    return position >= 0 && position <= posMax && static_cast<size_t>(position) < table.apc.size() &&
           static_cast<size_t>(position) < table.dpc.size() && static_cast<size_t>(position) < table.expansion.size() &&
           static_cast<size_t>(position) < nominal.size();
  };
  // posMax inside all columns implies that every lower position from 0 is too, so the loops below
  // can index r and l unchecked.
  if (points == 0 || !inTable(posMax) || lowest < 0 || lowest > posMax) return Calc::kImpossible;

  // The first position whose PA state differs from the next one's.
  int i0 = 0;
  for (int i = 0; i < posMax; ++i) {
    const size_t a = static_cast<size_t>(i), b = a + 1;
    if (b < table.paBias.size() && b < table.dcdc.size() &&
        (table.paBias[a] != table.paBias[b] || table.dcdc[a] != table.dcdc[b])) {
      i0 = i;
      break;
    }
  }

  out->positions.assign(merged.positions.begin(), merged.positions.begin() + static_cast<long>(points));
  out->newApc.assign(points, 0.0);
  out->correction.assign(points, 0.0);
  // Shared by all points and only lowered, so the search for a matching nominal power relies on
  // measured powers that fall from point to point.
  int r = posMax;
  for (size_t j = 0; j < points; ++j) {
    const int pos = out->positions[j];
    if (!inTable(pos)) return Calc::kImpossible;
    const double pm = merged.powers[j];
    const double a = merged.apc[j];
    double newApc = 0;
    // Below the PA state change the slope comes from two neighbouring sweep points, hence j > 0.
    // Without a state change i0 is 0 and no point takes this branch.
    if (pos < i0 && j > 0) {
      while (r > lowest && std::fabs(nominal[static_cast<size_t>(r)] - pm) > 0.5) --r;
      const int previous = out->positions[j - 1];
      const int dpcPrevious = table.dpc[static_cast<size_t>(previous)];
      const int dpcHere = table.dpc[static_cast<size_t>(pos)];
      const int dpcReference = table.dpc[static_cast<size_t>(r)];
      if (dpcPrevious == 0 || dpcReference == 0 || dpcHere == 0) {
        if (message) *message = "DPC value equal to 0, Div 0 exception";
        return Calc::kImpossible;
      }
      // The power drop between the two points with the share caused by the DPC change taken out,
      // so that the slope describes the APC alone. Halving the DPC, for example, accounts for
      // about 6.02 dB.
      const double denominator =
          merged.powers[j - 1] - pm + 20.0 * std::log10(static_cast<double>(dpcHere) / dpcPrevious);
      if (denominator == 0) {
        if (message) *message = "Pm(counter-1) - Pm(counter) + 20*log10(DPC(n)/DPC(n-1)) equal to 0, Div 0 exception";
        return Calc::kImpossible;
      }
      const double slope = (merged.apc[j - 1] - a) / denominator;
      newApc = (20.0 * std::log10(static_cast<double>(dpcHere) / dpcReference) + nominal[static_cast<size_t>(r)] - pm) *
                   slope +
               a;
      // The point now stands for the position whose nominal power it matches, and its correction
      // is taken against that row of the table.
      out->positions[j] = r;
    } else {
      const double expansion = table.expansion[static_cast<size_t>(pos)];
      if (expansion == 0) {
        if (message) *message = Text("Div 0 exception m_rgdExpansionCalTbl[OutD.rgiSeqPosAPCCorr[iCounter]]=%f", expansion);
        return Calc::kImpossible;
      }
      double slope = 0;
      if (InterpolatedApcSlope(slopes, merged.apc[j], &slope, log) != Calc::kOk) return Calc::kImpossible;
      newApc = (nominal[static_cast<size_t>(pos)] - pm) * slope / expansion + a;
    }
    // Also catches the NaN that log10 gives for DPC values of opposite sign, which the checks for
    // zero let through.
    if (!std::isfinite(newApc)) return Calc::kImpossible;
    out->newApc[j] = newApc;
    out->correction[j] = newApc - table.apc[static_cast<size_t>(out->positions[j])];
  }

  // Only points that fall in position are kept.
  std::vector<size_t> kept;
  // Keeps positions strictly falling, so no two kept points share one and the span below cannot be
  // 0. Positions 10, 9, 9, 7 keep the first, second and fourth point.
  for (size_t j = 0; j < points; ++j)
    if (kept.empty() || out->positions[j] < out->positions[kept.back()]) kept.push_back(j);

  out->interpolated.assign(static_cast<size_t>(posMax + 1), 0.0);
  out->calibratedApc.assign(static_cast<size_t>(posMax + 1), 0);
  for (int l = posMax; l >= lowest; --l) {
    size_t k = 0;
    while (k < kept.size() && out->positions[kept[k]] > l) ++k;
    double apc = 0;
    double correction = 0;
    // A position hit by a kept point takes its new APC directly, and its entry in `interpolated`
    // stays 0.
    if (k < kept.size() && out->positions[kept[k]] == l) {
      apc = out->newApc[kept[k]];
    } else {
      // Beyond either end of the kept points the nearest correction is held, not extrapolated.
      if (k == 0) {
        correction = out->correction[kept.front()];
      } else if (k == kept.size()) {
        correction = out->correction[kept.back()];
      } else {
        // Corrections of 8 at position 12 and 4 at position 8 give 8 + (-1 / -4) * (4 - 8) = 7 at
        // position 11.
        const size_t above = kept[k - 1], below = kept[k];
        const double span = out->positions[below] - out->positions[above];
        correction = out->correction[above] +
                     (l - out->positions[above]) / span * (out->correction[below] - out->correction[above]);
      }
      apc = table.apc[static_cast<size_t>(l)] + correction;
    }
    int rounded = 0;
    if (!Round(apc, &rounded)) return Calc::kImpossible;
    out->interpolated[static_cast<size_t>(l)] = correction;
    out->calibratedApc[static_cast<size_t>(l)] = Clamp(rounded, apcMaximum);
  }
  return Calc::kOk;
}

// Recomputing the step from what remains keeps rounding errors from adding up, and the last step,
// divided by 1, lands on `lowest`. From 1000 to 100 with 4 breakpoints: 1000, 700, 400, 100.
Calc DefaultBreakpoints(int apcMaximum, int lowest, int count, std::vector<int>* breakpoints) {
  if (count < 2) return Calc::kImpossible;
  breakpoints->assign(static_cast<size_t>(count), apcMaximum);
  for (int j = 1; j < count; ++j) {
    const int previous = (*breakpoints)[static_cast<size_t>(j - 1)];
    int step = 0;
    if (!Round(static_cast<double>(previous - lowest) / (count - j), &step)) return Calc::kImpossible;
    (*breakpoints)[static_cast<size_t>(j)] = previous - step;
  }
  return Calc::kOk;
}

// 1000 becomes 891 and 5 becomes 4, but 1 to 4 come back unchanged (4 gives 4.06), so a loop that
// lowers the DPC with this must not wait for 0.
int DpcMinusOneDb(int dpc) {
  const float lower = static_cast<float>(dpc) * std::pow(10.0f, -0.05f) + 0.5f;
  return static_cast<int>(lower);
}

}  // namespace threegtrim
