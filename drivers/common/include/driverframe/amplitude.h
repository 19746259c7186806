// The amplitude units of the audio generators (channels 11 and 12): 71 and 73
// a level in dB relative to 0.7746 V, 72 volts (peak), 74 a power in watts
// into 600 ohms. The generator drivers convert an amplitude into volts with
// this one function.
#pragma once

#include <cmath>

namespace driverframe {

enum class AmplitudeConversion { kOk, kUnsupportedUnit, kInvalidPower };

// The amplitude in `unit` as volts, scaled by a calibration factor in dB.
inline AmplitudeConversion AmplitudeToVolts(int unit, double amplitude, double factorDb, double* volts) {
  if (unit < 71 || unit > 74) return AmplitudeConversion::kUnsupportedUnit;
  const double k = std::pow(10.0, factorDb / 20.0);
  switch (unit) {
    case 72:
      *volts = amplitude * k;
      break;
    case 74:
      if (!(amplitude >= 0.0)) return AmplitudeConversion::kInvalidPower;
      *volts = k * std::sqrt(amplitude * 600.0);
      break;
    default:  // 71, 73
      *volts = std::pow(10.0, amplitude / 20.0) * 0.7746 * k;
      break;
  }
  return AmplitudeConversion::kOk;
}

}  // namespace driverframe
