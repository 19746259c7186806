// CModelTester: what every model class of the driver shares beyond the base
// object, written once: the result forms without a validity (each calls the
// form ending in 2 and turns its failure into code 3), the combined
// transmit level and traffic channel, and the generator amplitude through
// the audio output. A model derives from it and overrides what its
// instrument does differently (an operation it cannot do at all keeps or
// restores the base stub).
#pragma once

#include "base_tester.h"

namespace cellprobe2 {

class CModelTester : public CBaseGsmMobileTester {
 public:
  // The forms without validity.
  int GetMeasuredBitErrorRate(double* classIb, double* classII, double* crc, double* fe) override;
  int GetMeasuredFastBitErrorRate(double* result) override;
  int GetMeasuredModulationSpectrum(double* reference, double* results, int length) override;
  int GetMeasuredPhaseAndFrequencyError(double* rms, double* peak, double* frequency) override;
  int GetMeasuredPhaseAndFrequencyMaximumError(double* rms, double* peak, double* frequency) override;
  int GetMeasuredPower(double* power) override;
  int GetMeasuredPowerVersusTime(double* powers, int points, unsigned char* mask, double* power) override;
  int GetMeasuredSwitchingSpectrum(double* results, int length) override;
  int GetMeasuredAFLevel(double* level) override;

  // SetTrafficChannel, then SetUplinkPowerLevel; the first failure becomes
  // code 3 carrying its result.
  int SetUplinkPowerLevelAndTrafficChannel(int level, int arfcn, int timeslot) override;
  // The amplitude in the channel's unit, converted to a voltage, as the RMS
  // level of the audio output (SetAFSignalOutput).
  int SetAmplitude(double amplitude) override;

 protected:
  // The closing of a form without validity: code 3 "Invalid response from
  // instrument in method <name>." for a failed form 2, else CheckError. The
  // models with EVM results forward GetMeasuredVectorError(Maximum) with it.
  int Forwarded(const char* name, int result);
};

}  // namespace cellprobe2
