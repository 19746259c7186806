#include <driverframe/amplitude.h>
#include <driverframe/parse.h>

#include <cmath>
#include <cstdarg>

#include "base_tester.h"

namespace cellprobe2 {

CBaseGenerator::CBaseGenerator() {
  InvalidateGeneratorState();
  generatorTable_.Clear();
}

CBaseGenerator::~CBaseGenerator() {
  try {
    generatorCallbacks_.Clear();
  } catch (...) {
  }
}

int CBaseGenerator::SetErrorMessageCallback(ErrorMessageCallback callback, const void* owner) {
  generatorCallbacks_.Register(callback, owner);
  return 0;
}

int CBaseGenerator::ReportError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = driverframe::FormatTextCV(format, args);
  va_end(args);
  return Report(code, message);
}

void CBaseGenerator::SetIdAndType(const char* id, const char* type) {
  id_ = std::string(id ? id : "").substr(0, kIdLength);
  type_ = std::string(type ? type : "").substr(0, kIdLength);
}

int CBaseGenerator::SetChannel(int channel) {
  channel_ = channel;
  return 0;
}

#define CP2_DEFINE_GENERATOR_STUB(name, params, args, text) \
  int CBaseGenerator::name params { return ReportError(1, "%s", text); }
CP2_GENERATOR_STUBS(CP2_DEFINE_GENERATOR_STUB)
#undef CP2_DEFINE_GENERATOR_STUB

int CBaseGenerator::SetAmplitudeUnit(int unit) {
  if (channel_ != 11 && channel_ != 12) return ReportError(2, "Invalid channel for method SetAmplitudeUnit.");
  if (unit < 71 || unit > 74) return ReportError(2, "Unsupported unit in method SetAmplitudeUnit.");
  afLevel_[static_cast<size_t>(channel_)] = -DBL_MAX;
  unit_[static_cast<size_t>(channel_)] = unit;
  return 0;
}

void CBaseGenerator::InvalidateGeneratorState() {
  afLevel_.fill(-DBL_MAX);
  afFrequency_.fill(-DBL_MAX);
  waveform_.fill(-1);
}

int CBaseGenerator::AmplitudeUnit(int channel) const {
  return ValidChannel(channel) ? unit_[static_cast<size_t>(channel)] : 0;
}

int CBaseGenerator::SetGeneratorCalibrationFactor(double frequency, double factor) {
  if (generatorTable_.AddRepeated(frequency, factor) == driverframe::InsertResult::kOverflow)
    return ReportError(2, "Data overflow in calibration factors array in method SetCalibrationFactor.");
  return 0;
}

double CBaseGenerator::GetGeneratorCalibrationFactor(double frequency) const {
  double factor = 0.0;
  generatorTable_.Lookup(frequency, &factor);  // a full table below the frequency gives its last factor
  return factor;
}

double CBaseGenerator::AmplitudeUnitConversion(double amplitude) {
  const int unit = AmplitudeUnit(channel_);
  if (unit < 71 || unit > 74) {
    ReportError(2, "Unsupported unit in method AmplitudeUnitConversion.");
    return -DBL_MAX;
  }
  const size_t channel = static_cast<size_t>(channel_);
  // An unset frequency (-DBL_MAX) lies below every point: the first factor.
  double volts = -DBL_MAX;
  if (driverframe::AmplitudeToVolts(unit, amplitude, GetGeneratorCalibrationFactor(afFrequency_[channel]), &volts) !=
      driverframe::AmplitudeConversion::kOk) {
    ReportError(2, "Invalid power in method AmplitudeUnitConversion.");
    return -DBL_MAX;
  }
  return volts;
}

}  // namespace cellprobe2
