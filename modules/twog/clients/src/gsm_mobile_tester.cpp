#include "twogclients/gsm_mobile_tester.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace twogclients {

namespace {

#define TWOG_NAME(name) #name,
const char* const kVerifyNames[] = {TWOG_TESTER_ENTRIES(TWOG_NAME)};
#undef TWOG_NAME

// twogtrim's set: the same table without the three raw-command exports.
struct TrimNames {
  const char* names[CGsmMobileTester::kSlotCount];
  constexpr TrimNames() : names{} {
    for (size_t i = 0; i < CGsmMobileTester::kSlotCount; ++i) names[i] = kVerifyNames[i];
    names[CGsmMobileTester::k_GsmMobileTester_Send] = nullptr;
    names[CGsmMobileTester::k_GsmMobileTester_Receive] = nullptr;
    names[CGsmMobileTester::k_GsmMobileTester_SendReceive] = nullptr;
  }
};
const TrimNames kTrimNames;

constexpr moduleframe::BinderRules kRules{
    .defaultFile = CGsmMobileTester::kDefaultFile,
    .unloadableCode = CGsmMobileTester::kClientError,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = CGsmMobileTester::kClientError,
    .missingText = "Unable to get the address to function %s.",
    .invalidAddressText = "Invalid address to function %s.",
};

}  // namespace

CGsmMobileTester::CGsmMobileTester(ErrorMessageCallback errorSink, NameSet names)
    : binder_(errorSink, kRules, names == NameSet::kTrim ? kTrimNames.names : kVerifyNames, kSlotCount) {}

CGsmMobileTester::~CGsmMobileTester() {
  try {
    if (auto exit = binder_.Entry<decltype(&::GsmMobileTester_Exit)>(k_GsmMobileTester_Exit)) {
      const int result = exit(handle_);
      handle_ = nullptr;
      if (result != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "m_pfnExit returned error %d in destructor of CGsmMobileTester.", result);
        binder_.Report(text);
      }
    }
    binder_.ClearEntries();
    binder_.FreeLibrary();
  } catch (...) {
    binder_.Report("Exception thrown in the destructor of cellprobe2.");
  }
}

int CGsmMobileTester::LoadDriver() {
  try {
    if (!binder_.Loaded()) {
      if (binder_.Load(binder_.FileName().c_str()) != 0) return kClientError;
      binder_.Bind();
    }
    return 0;
  } catch (const std::exception& error) {
    binder_.Report(error.what());
    return kClientError;
  }
}

int CGsmMobileTester::Open(Slot entry, const char* logicalId, char* testerType, const char* driverFile) {
  const char* file = (driverFile && *driverFile) ? driverFile : kDefaultFile;
  // A name that does not fit is refused whole: a cut name could load another file.
  if (std::strlen(file) > moduleframe::Binder::kFileNameSize - 1) {
    binder_.Report("Unable to load file %s.", file);
    return kClientError;
  }
  if (!binder_.Loaded()) {
    if (binder_.Load(file) != 0) {
      binder_.Report("Failed to load properly module %s. Aborting.", binder_.FileName().c_str());
      return kClientError;
    }
    binder_.Bind();
  }
  using Init = decltype(&::GsmMobileTester_Initialize);
  static_assert(std::is_same_v<Init, decltype(&::GsmMobileTester_InitializeWithoutReset)>);
  Init initialize = binder_.Entry<Init>(entry);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress(binder_.Name(entry));
    return kClientError;
  }
  try {
    // The handle of an earlier initialise is ended first, so the driver
    // makes a new one and the old tester object is not left behind.
    if (handle_ != nullptr) {
      if (auto exit = binder_.Entry<decltype(&::GsmMobileTester_Exit)>(k_GsmMobileTester_Exit)) exit(handle_);
      handle_ = nullptr;
    }
    return initialize(&handle_, binder_.Callback(), logicalId, testerType);
  } catch (...) {
    binder_.Report("Exception has occured in function %s.", binder_.Name(entry));
    return kClientError;
  }
}

int CGsmMobileTester::Initialize(const char* logicalId, char* testerType, const char* driverFile) {
  return Open(k_GsmMobileTester_Initialize, logicalId, testerType, driverFile);
}

int CGsmMobileTester::InitializeWithoutReset(const char* logicalId, char* testerType, const char* driverFile) {
  return Open(k_GsmMobileTester_InitializeWithoutReset, logicalId, testerType, driverFile);
}

template <typename Fn, typename... Args>
int CGsmMobileTester::Call(Slot slot, const char* missing, const char* thrown, Args... args) {
  Fn entry = binder_.Entry<Fn>(slot);
  if (entry == nullptr) {
    binder_.ReportInvalidAddress(missing);
    return kClientError;
  }
  try {
    return entry(handle_, args...);
  } catch (...) {
    binder_.Report("Exception has occured in function %s.", thrown);
    return kClientError;
  }
}

#define CALL_AS(name, missing, thrown, ...) \
  Call<decltype(&::name)>(k_##name, missing, thrown __VA_OPT__(, ) __VA_ARGS__)
#define CALL(name, ...) CALL_AS(name, #name, #name __VA_OPT__(, ) __VA_ARGS__)

int CGsmMobileTester::GetIdentification(char* text) { return CALL(GsmMobileTester_GetIdentification, text); }
int CGsmMobileTester::RegisterErrorMessageCallback(ErrorMessageCallback callback) {
  binder_.SetCallback(callback);
  return CALL(GsmMobileTester_RegisterErrorMessageCallback, callback);
}
int CGsmMobileTester::Reset() { return CALL(GsmMobileTester_Reset); }
int CGsmMobileTester::SetStateTracking(int on) { return CALL(GsmMobileTester_SetStateTracking, on); }
int CGsmMobileTester::GetMeasuredFastBitErrorRate2(double* result, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredFastBitErrorRate2, result, integrity);
}
int CGsmMobileTester::GetMeasuredModulationSpectrum2(double* reference, double* results, int count, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredModulationSpectrum2, reference, results, count, integrity);
}
int CGsmMobileTester::GetMeasuredPhaseAndFrequencyError2(double* rmsPhase, double* peakPhase, double* frequencyError,
                                                         int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredPhaseAndFrequencyError2, rmsPhase, peakPhase, frequencyError, integrity);
}
int CGsmMobileTester::GetMeasuredPhaseAndFrequencyMaximumError2(double* rmsPhase, double* peakPhase,
                                                                double* frequencyError, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2, rmsPhase, peakPhase, frequencyError,
              integrity);
}
int CGsmMobileTester::GetMeasuredPower(double* power) { return CALL(GsmMobileTester_GetMeasuredPower, power); }
int CGsmMobileTester::GetMeasuredPower2(double* power, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredPower2, power, integrity);
}
int CGsmMobileTester::GetMeasuredPowerVersusTime2(double* points, int count, unsigned char* maskPassed,
                                                  double* carrierPower, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredPowerVersusTime2, points, count, maskPassed, carrierPower, integrity);
}
int CGsmMobileTester::GetMeasuredSwitchingSpectrum2(double* results, int count, int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredSwitchingSpectrum2, results, count, integrity);
}
int CGsmMobileTester::GetMeasuredVectorError2(double* a, double* b, double* c, double* d, double* e, double* f,
                                              int* integrity) {
  return CALL(GsmMobileTester_GetMeasuredVectorError2, a, b, c, d, e, f, integrity);
}
int CGsmMobileTester::GetMeasuredVectorErrorMaximum2(double* a, double* b, double* c, double* d, double* e,
                                                     double* f, int* integrity) {
  return CALL_AS(GsmMobileTester_GetMeasuredVectorErrorMaximum2, "GsmMobileTester_GetMeasuredVectorErrorMaximum2",
                 "GsmMobileTester_GetMeasuredVectorMaximumError2", a, b, c, d, e, f, integrity);
}
int CGsmMobileTester::GetMeasuredIQVector(double* i, double* q, int count, int* integrity) {
  return CALL_AS(GsmMobileTester_GetMeasuredIQVector, "GsmMobileTester_GetMeasuredIQVector2",
                 "GsmMobileTester_GetMeasuredIQVector", i, q, count, integrity);
}
int CGsmMobileTester::StartMeasurement(int mask) { return CALL(GsmMobileTester_StartMeasurement, mask); }
int CGsmMobileTester::WaitForMeasurementComplete(int mask) {
  return CALL(GsmMobileTester_WaitForMeasurementComplete, mask);
}
int CGsmMobileTester::HandOver(int network, double downlinkLevel, int powerControlLevel, int channel, int last) {
  return CALL(GsmMobileTester_HandOver, network, downlinkLevel, powerControlLevel, channel, last);
}
int CGsmMobileTester::SetBerMeasurementConditions(double downlinkLevel, int frames, int a, int b) {
  return CALL(GsmMobileTester_SetBerMeasurementConditions, downlinkLevel, frames, a, b);
}
int CGsmMobileTester::SetBroadcastPowerLevelAndChannel(double level, int channel) {
  return CALL(GsmMobileTester_SetBroadcastPowerLevelAndChannel, level, channel);
}
int CGsmMobileTester::SetCalibrationFactor(double frequency, double loss, int direction) {
  return CALL(GsmMobileTester_SetCalibrationFactor, frequency, loss, direction);
}
int CGsmMobileTester::SetContinuousModulatedDownlink(int state, int channel, double level) {
  return CALL(GsmMobileTester_SetContinuousModulatedDownlink, state, channel, level);
}
int CGsmMobileTester::SetDownlinkPowerLevel(double level) { return CALL(GsmMobileTester_SetDownlinkPowerLevel, level); }
int CGsmMobileTester::SetExpectedPowerLevel(double level) { return CALL(GsmMobileTester_SetExpectedPowerLevel, level); }
int CGsmMobileTester::SetFrequencyReference(int source, double frequency) {
  return CALL(GsmMobileTester_SetFrequencyReference, source, frequency);
}
int CGsmMobileTester::SetInstrumentMode(int mode) { return CALL(GsmMobileTester_SetInstrumentMode, mode); }
int CGsmMobileTester::SetIQVectorMeasurementConditions(double triggerDelay, double captureLength, int* sampleCount,
                                                       double* sampleRate) {
  return CALL(GsmMobileTester_SetIQVectorMeasurementConditions, triggerDelay, captureLength, sampleCount, sampleRate);
}
int CGsmMobileTester::SetLoopbackMode(int mode, int speechSource) {
  return CALL(GsmMobileTester_SetLoopbackMode, mode, speechSource);
}
int CGsmMobileTester::SetModulationMeasurementConditions(int count) {
  return CALL(GsmMobileTester_SetModulationMeasurementConditions, count);
}
int CGsmMobileTester::SetModulationSpectrumMeasurementConditions(int bursts, double* offsets, int count) {
  return CALL(GsmMobileTester_SetModulationSpectrumMeasurementConditions, bursts, offsets, count);
}
int CGsmMobileTester::SetNetworkParameters(int network, int a, int b, int c, int d) {
  return CALL(GsmMobileTester_SetNetworkParameters, network, a, b, c, d);
}
int CGsmMobileTester::SetParameterInteger(int parameter, int value) {
  return CALL_AS(GsmMobileTester_SetParameterInteger, "GsmMobileTester_SetParameter", "GsmMobileTester_SetParameter",
                 parameter, value);
}
int CGsmMobileTester::SetPowerMeasurementConditions(int count) {
  return CALL(GsmMobileTester_SetPowerMeasurementConditions, count);
}
int CGsmMobileTester::SetPowerVersusTimeMeasurementConditions(int bursts, int statistic, double* timePoints,
                                                              int points) {
  return CALL(GsmMobileTester_SetPowerVersusTimeMeasurementConditions, bursts, statistic, timePoints, points);
}
int CGsmMobileTester::SetRFAnalyzerFrequency(double frequency) {
  return CALL(GsmMobileTester_SetRFAnalyzerFrequency, frequency);
}
int CGsmMobileTester::SetSwitchingSpectrumMeasurementConditions(int bursts, double* offsets, int count) {
  return CALL(GsmMobileTester_SetSwitchingSpectrumMeasurementConditions, bursts, offsets, count);
}
int CGsmMobileTester::SetTrafficChannel(int channel, int timeslot) {
  return CALL(GsmMobileTester_SetTrafficChannel, channel, timeslot);
}
int CGsmMobileTester::SetTrigger2(int source, double level) {
  return CALL_AS(GsmMobileTester_SetTrigger2, "GsmMobileTester_SetTrigger", "GsmMobileTester_SetTrigger", source,
                 level);
}
int CGsmMobileTester::SetUplinkPowerLevelAndTrafficChannel(int powerControlLevel, int channel, int timeslot) {
  return CALL(GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel, powerControlLevel, channel, timeslot);
}
int CGsmMobileTester::ReleaseConnection() { return CALL(GsmMobileTester_ReleaseConnection); }
int CGsmMobileTester::Send(const char* command) { return CALL(GsmMobileTester_Send, command); }
int CGsmMobileTester::Receive(char* answer, int* length) { return CALL(GsmMobileTester_Receive, answer, length); }
int CGsmMobileTester::SendReceive(const char* command, char* answer, int* length) {
  return CALL(GsmMobileTester_SendReceive, command, answer, length);
}

#undef CALL
#undef CALL_AS

}  // namespace twogclients
