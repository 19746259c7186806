// A generator driver of the test tree: every entry point logs its call.
// "generator-reset-fails" beside the log counts the resets that fail with 3;
// "generator-init" gives CGenerator_Initialize's result. LACK_PHASE leaves
// CGenerator_SetPhase out.
#include "cgenerator.h"
#include "fake_log.h"

namespace {
// Lets a test see which generator entry points a wrapper calls, and in what order. Construction,
// destruction, initialise, reset, callback, state tracking and timeout write to the call log,
// while the other operations just return 0. Initialise and reset take their results from setting
// files, which a test writes before the call. There is no state per object: the address of
// g_handle serves as the handle for each one.
int g_handle;
}

extern "C" {
// The handle goes out both through the argument and as the return value, so the argument must not
// be null. It is a non-null token that the functions here never dereference.
CGeneratorIfc* CGenerator_Constructor(CGeneratorIfc** handle, ErrorMessageCallback) {
  FakeLog("CGenerator_Constructor");
  *handle = reinterpret_cast<CGeneratorIfc*>(&g_handle);
  return *handle;
}
void CGenerator_Destructor(CGeneratorIfc*) { FakeLog("CGenerator_Destructor"); }
int CGenerator_Initialize(CGeneratorIfc*, const char* id, char* type, int length) {
  FakeLog(std::string("CGenerator_Initialize ") + id);
  // "SoundCard" needs 9 characters and a terminator, so a buffer of 10 or more gets the whole name
  // and a shorter one is left untouched. The name is written even when the scripted result is a
  // failure.
  if (type && length > 9) std::snprintf(type, static_cast<size_t>(length), "%s", "SoundCard");
  return FakeInt("generator-init", 0);
}
int CGenerator_GetIdentification(CGeneratorIfc*, char*, int, char*, int, char*, int, char*, int) { return 0; }
int CGenerator_Reset(CGeneratorIfc*) {
  FakeLog("CGenerator_Reset");
  // Each call uses up one scripted failure: with the setting at 1 the first reset returns 3 and
  // the next returns 0, while with 2 a single retry fails as well.
  return FakeCountDown("generator-reset-fails") > 0 ? 3 : 0;
}
int CGenerator_SetErrorMessageCallback(CGeneratorIfc*, ErrorMessageCallback) {
  FakeLog("CGenerator_SetErrorMessageCallback");
  return 0;
}
int CGenerator_SetStateTracking(CGeneratorIfc*, int on) {
  FakeLog("CGenerator_SetStateTracking " + std::to_string(on));
  return 0;
}
int CGenerator_SetTimeout(CGeneratorIfc*, double seconds) {
  FakeLog("CGenerator_SetTimeout " + FakeNumber(seconds));
  return 0;
}
int CGenerator_ShowWindow(CGeneratorIfc*, int) { return 0; }
int CGenerator_SetChannel(CGeneratorIfc*, int) { return 0; }
int CGenerator_SetFrequencyReference(CGeneratorIfc*, int, double) { return 0; }
int CGenerator_SetParameterString(CGeneratorIfc*, int, const char*) { return 0; }
int CGenerator_SetParameterDouble(CGeneratorIfc*, int, double) { return 0; }
int CGenerator_SetParameterInteger(CGeneratorIfc*, int, int) { return 0; }
int CGenerator_SetAmplitude(CGeneratorIfc*, double) { return 0; }
int CGenerator_SetAmplitudeOffset(CGeneratorIfc*, double) { return 0; }
int CGenerator_SetAmplitudeUnit(CGeneratorIfc*, int) { return 0; }
int CGenerator_SetCalibrationFactor(CGeneratorIfc*, double, double) { return 0; }
int CGenerator_SetFrequency(CGeneratorIfc*, double) { return 0; }
int CGenerator_SetModulation(CGeneratorIfc*, int, int, double) { return 0; }
int CGenerator_SetModulation2(CGeneratorIfc*, int, int, int, int) { return 0; }
int CGenerator_SetModulation3(CGeneratorIfc*, int, int, int) { return 0; }
int CGenerator_SetOutput(CGeneratorIfc*, int) { return 0; }
#ifndef LACK_PHASE
// A build with LACK_PHASE lacks just this name, so a wrapper that looks up all the entry points
// misses exactly one.
int CGenerator_SetPhase(CGeneratorIfc*, double) { return 0; }
#endif
int CGenerator_SetWaveform(CGeneratorIfc*, int) { return 0; }
int CGenerator_SetTimeslot(CGeneratorIfc*, int, int, int, int) { return 0; }
int CGenerator_SweepControl(CGeneratorIfc*, int, int) { return 0; }
int CGenerator_SetTrigger(CGeneratorIfc*, int, int, double, double) { return 0; }
}
