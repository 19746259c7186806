// The 2G testers' IQ capture of a phone's ramped burst (the 8960's PCAL):
// per sample its magnitude (square root of mW) and phase (degrees), from the
// capture that the radio link gives. Inline, for every command set that
// captures.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "testkit/radio_link.h"
#include "testkit/sim_position.h"

namespace testkit::tester2g {

struct PcalRecord {
  bool present = false;
  std::vector<double> magnitude, phaseDeg;
  double peakDbm = -200.0;  // the strongest sample's power
};

// `samples` samples at `rateHz` from `delaySeconds` (negative: before the
// trigger) on; the trigger is the burst's start. A ramped burst follows its
// triangle from the ramp top to 4096 and back at the ramp slope per 1/3.25
// MHz, the modulator's amplitude being the DAC value over the ramp start,
// against 4096 less it; nothing reaches the tester before the trigger. A
// steady carrier holds its power throughout. The crystal's frequency error
// turns the phase linearly; `correctionDb` is added to every power.
inline PcalRecord PcalRecordOf(const RadioLink::Burst2G& burst, int samples, double rateHz, double delaySeconds,
                               double correctionDb) {
  PcalRecord record;
  record.present = burst.present;
  const bool ramped = !burst.outputDbm.empty() && burst.outputDbm.size() == burst.phaseDeg.size();
  const double fullScale = 4096.0 - burst.rampStart;
  const double perSecond = burst.rampSlope * 3.25e6;
  const bool rampOk = ramped && perSecond > 0 && burst.rampTop < 4096.0 && fullScale > 0;
  const double half = rampOk ? (4096.0 - burst.rampTop) / perSecond : 0.0;
  const size_t last = burst.outputDbm.size() - (ramped ? 1 : 0);
  for (int k = 0; k < samples; ++k) {
    const double t = k / rateHz + delaySeconds;
    double dbm = -200.0, degrees = 0.0;
    if (!burst.present) {
      // nothing on the carrier
    } else if (!ramped) {
      dbm = burst.powerDbm;
    } else if (rampOk && t >= 0) {
      const double inPeriod = std::fmod(t, 2 * half);
      const double dac = inPeriod <= half ? burst.rampTop + perSecond * inPeriod
                                          : 4096.0 - perSecond * (inPeriod - half);
      const double x = std::clamp((dac - burst.rampStart) / fullScale, 0.0, 1.0) * static_cast<double>(last);
      const size_t i = std::min(static_cast<size_t>(x), last > 0 ? last - 1 : 0);
      const double f = last > 0 ? x - static_cast<double>(i) : 0.0;
      const size_t j = std::min(i + 1, last);
      // Between the curve's points linearly in amplitude and phase.
      const double a0 = std::pow(10.0, burst.outputDbm[i] / 20.0), a1 = std::pow(10.0, burst.outputDbm[j] / 20.0);
      const double a = a0 + f * (a1 - a0);
      dbm = a > 0 ? 20.0 * std::log10(a) : -200.0;
      degrees = burst.phaseDeg[i] + f * (burst.phaseDeg[j] - burst.phaseDeg[i]);
    }
    if (dbm > -199.0) dbm += correctionDb;
    degrees += 360.0 * burst.frequencyErrorHz * t;
    record.magnitude.push_back(dbm > -199.0 ? std::pow(10.0, dbm / 20.0) : 0.0);
    record.phaseDeg.push_back(degrees);
    record.peakDbm = std::max(record.peakDbm, dbm);
  }
  return record;
}

}  // namespace testkit::tester2g
