/*
 * Gives the result methods that lack a validity argument one common body: each passes null for the
 * validity to its form ending in 2 and hands the outcome to Forwarded. Forwarded asks CheckError
 * only after a success. The other two methods combine setters in a fixed order, the channel before
 * the power level and the unit conversion before the audio output.
 */
#include "model_tester.h"

#include <cfloat>
#include <cmath>

namespace cellprobe2 {

// The form ending in 2 has already run when this body starts, since its call is the argument. Its
// own code is dropped: a 5 comes back as 3.
int CModelTester::Forwarded(const char* name, int result) {
  if (result != 0) return ReportError(3, "Invalid response from instrument in method %s.", name);
  return CheckError();
}

int CModelTester::GetMeasuredBitErrorRate(double* classIb, double* classII, double* crc, double* fe) {
  return Forwarded("GetMeasuredBitErrorRate", GetMeasuredBitErrorRate2(classIb, classII, crc, fe, nullptr));
}

int CModelTester::GetMeasuredFastBitErrorRate(double* result) {
  return Forwarded("GetMeasuredFastBitErrorRate", GetMeasuredFastBitErrorRate2(result, nullptr));
}

int CModelTester::GetMeasuredModulationSpectrum(double* reference, double* results, int length) {
  return Forwarded("GetMeasuredModulationSpectrum", GetMeasuredModulationSpectrum2(reference, results, length, nullptr));
}

int CModelTester::GetMeasuredPhaseAndFrequencyError(double* rms, double* peak, double* frequency) {
  return Forwarded("GetMeasuredPhaseAndFrequencyError", GetMeasuredPhaseAndFrequencyError2(rms, peak, frequency, nullptr));
}

int CModelTester::GetMeasuredPhaseAndFrequencyMaximumError(double* rms, double* peak, double* frequency) {
  return Forwarded("GetMeasuredPhaseAndFrequencyMaximumError",
                   GetMeasuredPhaseAndFrequencyMaximumError2(rms, peak, frequency, nullptr));
}

int CModelTester::GetMeasuredPower(double* power) {
  return Forwarded("GetMeasuredPower", GetMeasuredPower2(power, nullptr));
}

int CModelTester::GetMeasuredPowerVersusTime(double* powers, int points, unsigned char* mask, double* power) {
  return Forwarded("GetMeasuredPowerVersusTime", GetMeasuredPowerVersusTime2(powers, points, mask, power, nullptr));
}

int CModelTester::GetMeasuredSwitchingSpectrum(double* results, int length) {
  return Forwarded("GetMeasuredSwitchingSpectrum", GetMeasuredSwitchingSpectrum2(results, length, nullptr));
}

int CModelTester::GetMeasuredAFLevel(double* level) {
  return Forwarded("GetMeasuredAFLevel", GetMeasuredAFLevel2(level, nullptr));
}

int CModelTester::SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) {
  // The level is sent only after the channel was accepted. If SetTrafficChannel returns 2,
  // SetUplinkPowerLevel is skipped and the report carries the 2.
  int result = SetTrafficChannel(arfcn, timeslot);
  if (result == 0) result = SetUplinkPowerLevel(level);
  if (result != 0) return ReportError(3, "Unexpected error (%d) in method SetUplinkPowerLevelAndTrafficChannel.", result);
  return CheckError();
}

int CModelTester::SetAmplitude(double amplitude) {
  const double voltage = AmplitudeUnitConversion(amplitude);
  // A failed conversion has been reported; its marker is never sent.
  if (voltage == -DBL_MAX) return 2;
  // Dividing by the square root of 2 turns a sine's peak into its RMS value: 1.0 is sent as about
  // 0.707.
  return SetAFSignalOutput(-1.0, voltage / std::sqrt(2.0), -1);
}

}  // namespace cellprobe2
