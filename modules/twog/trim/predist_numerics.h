// The arithmetic of the power calibration and predistortion, free of any
// phone or tester: unit conversions, the phone's AM gain code, the 58 kHz
// low-pass, the reference ramp, the removal of a frequency offset and the
// 33-point AM/PM table of a power zone.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace twogtrim {

inline constexpr int kLutPoints = 33;  // input amplitudes 0, 128, .., 4096
inline constexpr int kLutStep = 128;
inline constexpr int kMaxRampSamples = 20000;

// 50 ohm: volts of a power in dBm, and back.
double VoltageOfPower(double dbm);
double PowerOfVoltage(double volts);

// AM gain code: exponent in bits 7..5, mantissa in bits 4..0; linear
// 2^e * (1 + m / 32) of the integer part of `code` (0 -> 1.0, 255 -> 252.0).
double GainCodeToLinear(double code);
// The code of a linear gain, the mantissa rounded down or up (a mantissa
// rounded up to 32 is the next exponent's first code; below 1.0 gives a code
// below 0). Not a finite number: -1.
int LinearToGainCode(double linear, bool roundDown);

// The fourth-order 58 kHz low-pass for sample rate `fs` (Hz): the 4 MHz
// prototype moved by the low-pass to low-pass transform, a0 = 1.
struct Filter {
  std::array<double, 5> b{};
  std::array<double, 5> a{};
};
Filter DesignLowPass(double fs);
// |H| of a filter at `hz` for sample rate `fs`.
double FilterGain(const Filter& filter, double hz, double fs);

// The ideal input amplitude of the phone's ramp per sample: a triangle from
// `span` up to `reference` and back, one period per `periodS` seconds, for
// `ramps` periods at `fs`, at most 20000 samples.
std::vector<double> ReferenceRamp(double span, double reference, double periodS, int ramps, double fs);

// Removes a linear phase drift (degrees) over whole ramp periods of
// `samplesPerPeriod` samples each: the mean phase change between the first
// and last period's centres spread over the periods between. "" on
// success, else the failure's text (the phase is then unchanged).
std::string FreqCorr(std::vector<double>& phase, int samplesPerPeriod);

// One point of a zone's working set.
struct WorkPoint {
  double reference;  // the ramp's ideal input amplitude
  double measured;   // the measured amplitude, scaled to the reference's units
  double phase;      // degrees, frequency offset removed
};

enum LutFlag { kCompression, kAMCoeffStorageOF, kPMOverFlow, kAMRemapOverFlow, kNegAmp, kLutFlags };
inline const char* const kLutFlagNames[kLutFlags] = {"Compression", "AMCoeffStorageOF", "PMOverFlow",
                                                     "AMRemapOverFlow", "NegAmp"};

struct LutResult {
  std::array<double, kLutPoints> am{};
  std::array<double, kLutPoints> pm{};
  int exponent = 0;
  std::array<int, kLutFlags> flags{};
  std::string error;  // empty on success
};

// The AM and PM predistortion values of one zone from its working set, for
// a ramp reaching `referenceAmplitude`. The AM value of a point is the scaled
// measured amplitude less the reference amplitude.
LutResult LutCoeffCalc(const std::vector<WorkPoint>& set, int referenceAmplitude);

}  // namespace twogtrim
