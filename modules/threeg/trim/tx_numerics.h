// The arithmetic of the WCDMA TX power calibration and of the default TX
// table, free of any phone or tester: functions over the arrays that the
// calibration measures and reads from the phone.
//
// A result that cannot be formed (a division by zero, a logarithm of zero, a
// value that does not fit an int) is reported through the return value, never
// as an undefined conversion; the caller turns it into its own code. Where a
// failure has a text of its own, it is written into `message`.
#pragma once

#include <string>
#include <vector>

namespace threegtrim {

// The outcome of a calculation.
enum class Calc {
  kOk,
  kImpossible,  // the values make the calculation impossible: the phone cannot be calibrated
};

// The phone's APC slope table: breakpoints (falling) and APC steps per dB.
struct ApcSlopeTable {
  std::vector<int> breakpoints;
  std::vector<int> slopes;
};

// APC steps per dB at `apc`, interpolated on the segment of the first i with
// apc >= breakpoints[i + 1] (the last segment when none; below it the segment
// is extrapolated and `log` gets a line). Equal breakpoints of the segment give
// -999999 with a line naming `function`. A table of fewer than 2 breakpoints
// gives kImpossible.
Calc InterpolatedApcSlope(const ApcSlopeTable& table, int apc, double* slope, std::vector<std::string>* log,
                          const char* function = "CTxCalibration::InterpolatedAPCSlope");
inline constexpr double kNoSlope = -999999.0;

// The detector's full-scale range from the temperature.
struct FsrFormula {
  double mrCheckLimit = 0;  // M (dB)
  double coefficient = 0;   // c (dB per degree)
  int upperTemperature = 0;
  int lowerTemperature = 0;
  int divisor = 0;          // D
  int factor = 0;           // L
  int adcMaximum = 0;       // K
  int initialFsr = 0;       // F0
};
// ceil(((M + c * max(Thigh - T, T - Tlow)) / D - 1) * L + (L + F0) / K * ADCinit),
// in real arithmetic.
Calc AdcFsr(const FsrFormula& formula, double temperature, int adcInit, int* fsr);

// The detector ripple over the channels.
struct MrCheckResult {
  double kp = 0;       // dB per ADC step
  double mrCheck = 0;  // the largest m_i
  int channel = 0;     // its UARFCN
  double spread = 0;   // |MrCheck - smallest m_i|
};
// Channel r = `fsrIndex`; kImpossible (with its text in `message`) when
// ADC[r] >= ADCfsrtest or P[r] >= Pfsrtest.
Calc CalculateMrCheck(const double* power, const int* adc, const int* channels, int count, int fsrIndex,
                      double pfsrTest, int adcFsrTest, MrCheckResult* result, std::string* message);

// The APC per dB of the full-scale channel, and every channel's APC moved by
// it to the Ppmax target (limited to 0..apcMaximum). kImpossible when
// P[r] >= Pfsrtest or the factor does not fit.
Calc CompensationApc(const double* power, int* apc, int count, int fsrIndex, double pfsrTest, int apcFsrTest,
                     double ppmaxTarget, int apcMaximum, int* factor, std::string* message);

// Per channel: round(|b / x|) with x = |firstPass P[i] - P[i]| and b =
// |first-pass APC of CHfsr - APC[i]| when x and b reach their minimums,
// otherwise `factor`.
Calc ApcPerDbFactors(const double* firstPassPower, const double* power, const int* apc, int count,
                     int firstPassApcFsr, double minPowerDifference, int minApcDifference, int factor,
                     int* factors);

// round((P[i] - P[ref]) / Kp + (ADC[ref] - ADC[i])).
Calc AdcOffsets(const double* power, const int* adc, int count, int refIndex, double kp, int* offsets);

// final[i] = round((Ppmax target - P[i]) * factor[i]) + APC[i], limited to
// 0..apcMaximum (a limited value raises `outOfRange`); offset[i] = final[i] -
// final[ref].
Calc ApcOffsets(const double* power, const int* apc, const int* factors, int count, int refIndex,
                double ppmaxTarget, int apcMaximum, int* finalApc, int* offsets, bool* outOfRange);

// Nominal power of positions 0..posMax: Ppmax target + (position - posMax + 1) dB.
std::vector<double> NominalPowers(double ppmaxTarget, int posMax);

// The ADC target of every position 0..posMax from the AM sweep (powers
// falling): interpolated between the sweep points around the position's
// nominal power, less the ADC temperature offset, limited to adcMaximum (which
// raises `limited`); positions below the sweep's last point take its last ADC
// reading. Equal neighbouring powers: kImpossible with the "Div 0" text.
Calc AdcTargets(const std::vector<double>& nominal, const double* amPower, const int* amAdc, int amCount,
                int adcTemperatureOffset, int adcMaximum, int* targets, bool* limited, std::string* message);

// One curve of the two sweeps: the AM points, then the RM points from the
// second on, the RM powers shifted to continue the AM curve; APC values less
// the APC temperature offset.
struct SweepPoints {
  std::vector<int> positions;
  std::vector<double> powers;
  std::vector<int> apc;
};
SweepPoints MergeSweeps(const SweepPoints& am, const SweepPoints& rm, int apcTemperatureOffset);

// The static PIA threshold.
struct StaticPia {
  int posCL = 0;
  int sth = 0;
  int posCLLessOffset = 0;
  int adcTargetPosMax = 0;
  bool found = true;  // false: "Couldn't find any sth value"
  std::vector<int> closedLoop;  // per position 0..posMax
};
// From `startPosition` (at least 1) upwards, the first position whose ADC
// target less `margin` exceeds `lastAmAdc`.
StaticPia CalculateStaticPia(const int* adcTargets, int posMax, int startPosition, int margin, int lastAmAdc,
                             int positionOffset);

// The TX table columns the table calculation reads.
struct TxTableColumns {
  std::vector<int> apc, dpc, paBias, dcdc;  // positions 0..posMax
  std::vector<double> expansion;
};
// The calibrated APC table from the merged sweep.
struct OfflineResult {
  std::vector<double> newApc;          // per merged point
  std::vector<double> correction;      // per merged point
  std::vector<int> positions;          // per merged point, as the table calculation used them
  std::vector<double> interpolated;    // per position 0..posMax
  std::vector<int> calibratedApc;      // per position 0..posMax, within 0..apcMaximum
};
Calc OfflineCalculation(const SweepPoints& merged, const TxTableColumns& table, const ApcSlopeTable& slopes,
                        const std::vector<double>& nominal, int posMax, int lowestPosition, int apcMaximum,
                        OfflineResult* result, std::vector<std::string>* log, std::string* message);

// --- the default TX table ---

// `count` breakpoints falling evenly from apcMaximum to lowest: b[0] =
// apcMaximum, b[j] = b[j-1] - round((b[j-1] - lowest) / (count - j)).
// kImpossible for a count below 2.
Calc DefaultBreakpoints(int apcMaximum, int lowest, int count, std::vector<int>* breakpoints);

// The DPC value 1 dB lower: (d * 10^-0.05 in single precision) + 0.5, truncated.
int DpcMinusOneDb(int dpc);

}  // namespace threegtrim
