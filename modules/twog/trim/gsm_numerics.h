// The GSM arithmetic of the tuning module, free of any phone or tester: the
// uplink frequency of a channel, the network code of a band and the two
// roundings the calibrations use.
#pragma once

namespace twogtrim {

inline constexpr int kBadChannel = 200;

// Uplink carrier (Hz) of `arfcn` in the band named (any case; "GSM900" also
// holds the E-GSM channels 975..1023). 0 with `*hz` written; 200 for an
// unknown or null band name or a channel outside its band, nothing written.
int ArfcnToUplinkHzByBand(const char* band, int arfcn, double* hz);

// The tester's network code of a band name (any case): "GSM850" 21,
// "GSM900" 22, "DCS" 23, "PCS" 24; 0 for any other name or null.
int NetworkCodeOfBand(const char* band);

// True when `name` is one of the two modulation names (any case).
bool IsModulationName(const char* name);

// The index a VCO gain difference selects from a descending threshold table
// over first..last: the first index when d reaches its threshold, index i
// when it lies in [F(i), F(i-1)), the last one below F(last-1); later matches
// win. first == last selects first. The caller checks the indices and the
// order.
int SelectByThresholds(const double* thresholds, int first, int last, double d);
// True when thresholds[first..last] never rise.
bool ThresholdsDescend(const double* thresholds, int first, int last);

// The AM offset voltage (V) of three readings (mV): the mean of the two
// closest, or of all three when the middle one is equally far from both.
double AmOffsetVoltageOfThree(double a, double b, double c);

// Nearest integer; an exact half goes towards plus infinity (2.5 -> 3,
// -2.5 -> -2).
double RoundHalfUp(double value);

// The predistortion's rounding: an exact half goes away from zero (2.5 -> 3,
// -2.5 -> -3).
class CHFuncs {
 public:
  virtual ~CHFuncs() = default;
  double Round(double value) const;
};

}  // namespace twogtrim
