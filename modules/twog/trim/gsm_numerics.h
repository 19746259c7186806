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
