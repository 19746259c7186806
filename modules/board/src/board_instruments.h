// The baseband module's clients of three more instrument libraries, each
// loaded by file name over the frame's binder:
//  - CGenerator: an audio source through the generator exports (cgenerator.h;
//    default "wavesource.dll"). Its own failures give 1.
//  - imCMultiMeter: a multimeter through the CMultiMeter_ exports
//    (gaugelink.h; default "gaugelink.dll"). Its own failures give -1.
//  - CimJTAG: a JTAG player through its one entry point SVFload (default
//    "Marbeck.dll"); without it SVFload gives 154.
// All other results are the libraries' own. Reports go as (text, caption) to
// the wrapper's error callback (null silent, -1 a message box).
#pragma once

#include <string>

#include "cgenerator.h"
#include "gaugelink.h"
#include "moduleframe/binder.h"

namespace boardverify {

#define BOARDVERIFY_GENERATOR_ENTRIES(X)                                                                           \
  X(CGenerator_Constructor) X(CGenerator_Destructor) X(CGenerator_GetIdentification) X(CGenerator_Initialize)      \
  X(CGenerator_Reset) X(CGenerator_SetErrorMessageCallback) X(CGenerator_SetStateTracking) X(CGenerator_SetTimeout) \
  X(CGenerator_ShowWindow) X(CGenerator_SetChannel) X(CGenerator_SetFrequencyReference)                            \
  X(CGenerator_SetParameterString) X(CGenerator_SetParameterDouble) X(CGenerator_SetParameterInteger)              \
  X(CGenerator_SetAmplitude) X(CGenerator_SetAmplitudeOffset) X(CGenerator_SetAmplitudeUnit)                       \
  X(CGenerator_SetCalibrationFactor) X(CGenerator_SetFrequency) X(CGenerator_SetModulation)                        \
  X(CGenerator_SetModulation2) X(CGenerator_SetModulation3) X(CGenerator_SetOutput) X(CGenerator_SetPhase)         \
  X(CGenerator_SetWaveform) X(CGenerator_SetTimeslot) X(CGenerator_SweepControl) X(CGenerator_SetTrigger)

#define BOARDVERIFY_MULTIMETER_ENTRIES(X)                                                                     \
  X(CMultiMeter_Constructor) X(CMultiMeter_Destructor) X(CMultiMeter_GetIdentification) X(CMultiMeter_Initialize) \
  X(CMultiMeter_Reset) X(CMultiMeter_SetErrorMessageCallback) X(CMultiMeter_SetStateTracking)                   \
  X(CMultiMeter_SetTimeout) X(CMultiMeter_ShowWindow) X(CMultiMeter_GetMeasurement)                             \
  X(CMultiMeter_GetPeakMeasurement) X(CMultiMeter_MeasureContinuity) X(CMultiMeter_MeasureCurrentAc)            \
  X(CMultiMeter_MeasureCurrentDc) X(CMultiMeter_MeasureResistance) X(CMultiMeter_Measure4WireResistance)        \
  X(CMultiMeter_MeasureVoltageAc) X(CMultiMeter_MeasureVoltageDc) X(CMultiMeter_MeasureVoltageDiode)            \
  X(CMultiMeter_SetParameterInt) X(CMultiMeter_SetTrigger)

class CGenerator {
 public:
  static constexpr int kOwnFailure = 1;
  static constexpr const char* kDefaultFile = "wavesource.dll";
#define BOARDVERIFY_SLOT(name) k_##name,
  enum Slot : size_t { BOARDVERIFY_GENERATOR_ENTRIES(BOARDVERIFY_SLOT) kSlotCount };
#undef BOARDVERIFY_SLOT

  explicit CGenerator(ErrorMessageCallback callback);
  virtual ~CGenerator();  // destroys the handle and frees the library
  CGenerator(const CGenerator&) = delete;
  CGenerator& operator=(const CGenerator&) = delete;

  // Loads (null or empty: the default), binds, makes the handle once and
  // initialises it for `id`; a second call keeps the handle and only
  // initialises again.
  int Initialize(const char* id, char* type, int typeLength, const char* fileName);

  int Reset();
  // Also the wrapper's own callback from here on.
  void SetErrorMessageCallback(ErrorMessageCallback callback);
  int SetStateTracking(int on);
  int SetTimeout(double seconds);
  int SetChannel(int channel);
  int SetAmplitude(double amplitude);
  int SetAmplitudeUnit(int unit);
  int SetFrequency(double hertz);
  int SetOutput(int on);

  CGeneratorIfc* Handle() const { return handle_; }
  const std::string& FileName() const { return binder_.FileName(); }

 private:
  moduleframe::Binder binder_;
  CGeneratorIfc* handle_ = nullptr;
};

class imCMultiMeter {
 public:
  static constexpr int kOwnFailure = -1;
  static constexpr const char* kDefaultFile = "gaugelink.dll";
#define BOARDVERIFY_SLOT(name) k_##name,
  enum Slot : size_t { BOARDVERIFY_MULTIMETER_ENTRIES(BOARDVERIFY_SLOT) kSlotCount };
#undef BOARDVERIFY_SLOT

  explicit imCMultiMeter(ErrorMessageCallback callback);
  ~imCMultiMeter();  // releases
  imCMultiMeter(const imCMultiMeter&) = delete;
  imCMultiMeter& operator=(const imCMultiMeter&) = delete;

  int Initialize(const char* id, char* type, int typeLength, const char* fileName);
  // Destroys the handle, clears the entry points and frees the library; safe
  // to repeat.
  void Release();

  void SetErrorMessageCallback(ErrorMessageCallback callback);
  int Reset();
  int SetStateTracking(int on);
  int GetMeasurement(double* value);
  int MeasureResistance(double* value, double range, double resolution);
  int MeasureVoltageAc(double* value, double range, double resolution);
  int MeasureVoltageDc(double* value, double range, double resolution);
  int SetTrigger(int trigger, double delay);

  CMultiMeterHandle Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }

 private:
  moduleframe::Binder binder_;
  CMultiMeterHandle handle_ = 0;
};

// The JTAG player's one entry point: plays the SVF file it is given.
extern "C" typedef int (*SVFloadFunction)(const char* svfFile);

class CimJTAG {
 public:
  static constexpr int kNoEntryPoint = 154;
  static constexpr const char* kDefaultFile = "Marbeck.dll";

  CimJTAG();
  virtual ~CimJTAG();  // frees the library
  CimJTAG(const CimJTAG&) = delete;
  CimJTAG& operator=(const CimJTAG&) = delete;

  // Loads the file (null or empty: the default) and looks SVFload up; a file
  // that does not load or lacks it is not reported and gives 154 later.
  int Initialize(const char* fileName);
  int SVFload(const char* svfFile);

  const std::string& FileName() const { return binder_.FileName(); }

 private:
  moduleframe::Binder binder_;
};

}  // namespace boardverify
