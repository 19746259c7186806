// twogtrim: the set-up exports and the shared helpers on the module frame
// (the calibrations are in sources of their own). An export whose work is
// not built in this version reports so and fails.
#include "twogtrim.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "benchplat/clock.h"
#include "gsm_numerics.h"
#include "moduleframe/frame.h"
#include "trim_state.h"

MODULEFRAME_MODULE("twogtrim", 1, 0, 0, 0, .moduleName = twogtrim::kModuleName)

static_assert(offsetof(twogtrim::SetupGSMMobileTesterIndata, FrequencyReference) == 3 * sizeof(void*));
static_assert(sizeof(twogtrim::TesterTypeOutdata) == twogtrim::kTesterTypeSize);
static_assert(offsetof(twogtrim::ResetRadioIndata, Mode) == 0);
// The layouts the station fills (64-bit: pointers and doubles on 8 bytes).
static_assert(sizeof(void*) == 8);
static_assert(offsetof(twogtrim::XOCalibrationIndata, Reserved) == 144);
static_assert(offsetof(twogtrim::XOCalibrationIndata, FrequencyBand) == 408);
static_assert(offsetof(twogtrim::XOCalibrationIndata, XOFineTTolerance) == 432);
static_assert(offsetof(twogtrim::XOCalibrationIndata, NumberOfTemperatures) == 488);
static_assert(offsetof(twogtrim::XOCalibrationOutdata, CalibrationOK) == 48);
static_assert(offsetof(twogtrim::XOCenteringIndata, ModulationType) == 8);
static_assert(offsetof(twogtrim::XOCenteringIndata, FineStep) == 44);
static_assert(offsetof(twogtrim::XOCenteringOutdata, LastErrorPpb) == 8);
static_assert(offsetof(twogtrim::XOTestRDIndata, FrequencyBand) == 32);
static_assert(offsetof(twogtrim::VCOFullCalibrationIndata, FMGainThresholds) == 24);
static_assert(offsetof(twogtrim::VCOFullCalibrationIndata, ReferenceVcoGain) == 264);
static_assert(offsetof(twogtrim::VCOFullCalibrationIndata, SecondFmPath) == 292);
static_assert(offsetof(twogtrim::VCOFullCalibrationOutdata, dMeasuredVcoGain) == 8);
static_assert(offsetof(twogtrim::VCOInternalCalibrationIndata, FrequencyBand) == 8);
static_assert(offsetof(twogtrim::VCOInternalCalibrationOutdata, FmGainCalibration2) == 12);
static_assert(offsetof(twogtrim::VCOTestRnDIndata, FMGainThresholds) == 40);
static_assert(offsetof(twogtrim::VCOTestRnDOutdata, VcoGain) == 40);
static_assert(offsetof(twogtrim::RSSICalibrationAndAGCIndata, FrequencyBand) == 32);
static_assert(offsetof(twogtrim::SetupPowerCalAndPreDistIndata, TriggerDelay) == 24);
static_assert(offsetof(twogtrim::SetupPowerCalAndPreDistIndata, WindowOffset) == 36);
static_assert(offsetof(twogtrim::PowerCalAndPreDistIndata, NotRead) == 28);
static_assert(offsetof(twogtrim::PowerCalAndPreDistIndata, MinBurstMagnitude) == 56);
static_assert(offsetof(twogtrim::PowerCalAndPreDistIndata, ZoneTargets) == 72);
static_assert(offsetof(twogtrim::PowerCalAndPreDistIndata, EpskMsTargets) == 728);
static_assert(offsetof(twogtrim::PowerCalAndPreDistOutdata, ReferenceBurstPower) == 128);
static_assert(offsetof(twogtrim::PowerCalAndPreDistOutdata, Pz1AMGain) == 144);
static_assert(offsetof(twogtrim::AMOffsetCalibrationIndata, AMOffsetStepSize) == 56);
static_assert(offsetof(twogtrim::AMOffsetCalibrationIndata, NoCalibration) == 72);
static_assert(offsetof(twogtrim::AMOffsetCalibrationOutdata, dADC_Offset) == 16);

namespace twogtrim {

ModuleState& State() {
  static ModuleState state;
  return state;
}

void LogF(SystemParams* params, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  moduleframe::Message(params->LogCallback, line);
}

twogclients::CDutGSMEDGE& RequirePhone(const char* function) {
  if (!State().phone) moduleframe::Fail("Invalid telephone object.", function, kNoObject);
  return *State().phone;
}

twogclients::CGsmMobileTester& RequireTester(const char* function) {
  if (!State().tester) moduleframe::Fail("Invalid GSM mobile tester object.", function, kNoObject);
  return *State().tester;
}

int SetNetworkParameters(twogclients::CGsmMobileTester& tester, const char* band) {
  const int code = NetworkCodeOfBand(band);
  if (code == 0)
    return moduleframe::StoreThreadErrorCode("Incorect Frequency Band, use GSM850, GSM900, DCS, PCS",
                                             "SetNetworkParameters", kBadArgument);
  return tester.SetNetworkParameters(code, -1, -1, -1, -1);
}

int MeasFreqError(twogclients::CGsmMobileTester& tester, double* hz, int delayMs) {
  plat::Sleep(static_cast<uint32_t>(delayMs > 0 ? delayMs : 0));
  if (int result = tester.StartMeasurement(1); result != 0) return result;
  if (int result = tester.WaitForMeasurementComplete(1); result != 0) return result;
  double error = 0;
  int integrity = 0;
  if (int result = tester.GetMeasuredPhaseAndFrequencyError2(nullptr, nullptr, &error, &integrity); result != 0)
    return result;
  if (integrity != 0 && integrity != -1) {
    char text[128];
    std::snprintf(text, sizeof text,
                  ":Problem to measure frequency error. cellprobe2 driver returned Integrity = %d", integrity);
    return moduleframe::StoreThreadErrorCode(text, "MeasFreqError", kMeasurementFailed);
  }
  *hz = error;
  return 0;
}

}  // namespace twogtrim

namespace {

using moduleframe::Fail;
using moduleframe::Status;
using twogclients::CDutGSMEDGE;
using twogclients::CGsmMobileTester;
using twogclients::NameSet;
using twogtrim::kBadArgument;
using twogtrim::kCreationFailed;
using twogtrim::kNoObject;
using twogtrim::kUnexpected;
using twogtrim::ModuleState;
using twogtrim::State;

// The callback handed to the tester client and through it to the driver:
// (message, function name) into the calling thread's entry.
void TesterError(const char* message, const char* function) { moduleframe::StoreThreadError(message, function); }

bool IsYes(const char* text) { return text != nullptr && strcasecmp(text, "YES") == 0; }

void Log(SystemParams* params, const std::string& line) { moduleframe::Message(params->LogCallback, line); }

// The tester's type text, which the driver leaves in a buffer of 256.
std::string TypeOf(const char* buffer) {
  return std::string(buffer, strnlen(buffer, static_cast<size_t>(twogtrim::kTesterTypeSize)));
}

}  // namespace

extern "C" int utmSetup(void* in, void* out, SystemParams* params) {
  ModuleState& state = State();
  return moduleframe::RunExport(in, out, params, "utmSetup", [&](Status& status) {
    auto* data = static_cast<twogtrim::SetupIndata*>(in);
    try {
      if (data->szDutId == nullptr)
        Fail("Indata->szDutId == NULL, creation of the DUT object failed. ", "utmSetup", kCreationFailed);
      if (state.phone) {
        Log(params, "DUT object already exists. No new object created.");
      } else {
        state.phone = std::make_unique<CDutGSMEDGE>(&moduleframe::StoreThreadError, NameSet::kTrim);
      }
      status = state.phone->Initialize(data->szDutId, "Tarquel", 256, data->DutLibraryFile);
    } catch (...) {
      state.phone.reset();  // closes the phone and unloads the library
      throw;
    }
  });
}

extern "C" int utmCleanup(void* in, void* out, SystemParams* params) {
  ModuleState& state = State();
  return moduleframe::RunExport(in, out, params, "utmCleanup", [&](Status&) {
    Log(params, "Entering utmCleanup for twogtrim");
    state.tester.reset();
    state.phone.reset();
  });
}

extern "C" int utmSetupGSMMobileTester(void* in, void* out, SystemParams* params) {
  ModuleState& state = State();
  return moduleframe::RunExport(in, out, params, "utmSetupGSMMobileTester", [&](Status& status) {
    auto* data = static_cast<twogtrim::SetupGSMMobileTesterIndata*>(in);
    auto* result = static_cast<twogtrim::TesterTypeOutdata*>(out);
    try {
      if (data->TesterName == nullptr)
        Fail("Missing name for GSM mobile tester.", "utmSetupGSMMobileTester", kBadArgument);
      std::string type;
      if (state.tester) {
        type = state.lastTesterType;
        status = state.tester->RegisterErrorMessageCallback(&TesterError);
        Log(params, "Gsm mobile tester object already exists. No new object created.");
      } else {
        state.tester = std::make_unique<CGsmMobileTester>(&TesterError, NameSet::kTrim);
        char buffer[twogtrim::kTesterTypeSize] = {};
        if (!state.resetTesterAtNextSetup && !IsYes(data->Reset)) {
          Log(params, std::string("Initializing ") + data->TesterName + " without reset.");
          status = state.tester->InitializeWithoutReset(data->TesterName, buffer, data->TesterLibraryFile);
          type = TypeOf(buffer);
          if (strcasecmp(type.c_str(), state.lastTesterType.c_str()) != 0) {
            Log(params, "Performing reset due to change of instrument.");
            status = state.tester->Reset();
          } else {
            Log(params, std::string(data->TesterName) + " has previously  been initialized, skipping reset of instrument.");
          }
        } else {
          status = state.tester->Initialize(data->TesterName, buffer, data->TesterLibraryFile);
          type = TypeOf(buffer);
        }
        state.lastTesterType = type.substr(0, twogtrim::kTesterTypeSize - 1);
        state.resetTesterAtNextSetup = false;
      }
      Log(params, "The type of GSM mobile tester is: " + type + ".");
      if (data->FrequencyReference != 0) {
        Log(params, "External frequency reference of " + std::to_string(data->FrequencyReference / 1000000) +
                        " MHz is used.");
        status = state.tester->SetFrequencyReference(6, static_cast<double>(data->FrequencyReference));
      } else {
        Log(params, "Internal frequency reference is used.");
        status = state.tester->SetFrequencyReference(7, 10e6);
      }
      // A type that filled its whole buffer has no terminator: refused, not passed on unterminated.
      if (type.size() > static_cast<size_t>(twogtrim::kTesterTypeSize - 1))
        Fail("Error handling string data :StringCchxxx failed.", "utmSetupGSMMobileTester", kUnexpected);
      std::memcpy(result->TesterType, type.c_str(), type.size() + 1);
      status = state.tester->SetInstrumentMode(31);
      status = state.tester->SetNetworkParameters(22, -1, -1, -1, -1);
      status = state.tester->SetStateTracking(1);
    } catch (...) {
      state.tester.reset();
      throw;
    }
  });
}

extern "C" int utmCleanupGSMMobileTester(void* in, void* out, SystemParams* params) {
  ModuleState& state = State();
  return moduleframe::RunExport(in, out, params, "utmCleanupGSMMobileTester", [&](Status&) {
    auto* data = static_cast<twogtrim::CleanupGSMMobileTesterIndata*>(in);
    Log(params, "Entering utmCleanupGSMMobileTester for twogtrim");
    if (IsYes(data->ResetAtNextSetup)) state.resetTesterAtNextSetup = true;
    state.tester.reset();
  });
}

extern "C" int utmResetRadio(void* in, void* out, SystemParams* params) {
  return moduleframe::RunExport(in, out, params, "utmResetRadio", [&](Status& status) {
    const int mode = static_cast<twogtrim::ResetRadioIndata*>(in)->Mode;
    CDutGSMEDGE& phone = twogtrim::RequirePhone("utmResetRadio");
    const std::string prefix = "SetInternalResets: " + std::to_string(mode);
    switch (mode) {
      case twogtrim::kInternalResetsDisabled:
        status = phone.SetInternalResets(0);
        Log(params, prefix + " = Internal resets disabled");
        break;
      case twogtrim::kInternalResetsEnabled:
        status = phone.SetInternalResets(1);
        Log(params, prefix + " = Internal resets enabled");
        break;
      case twogtrim::kInternalResetsDisabledWithReset:
        status = phone.SetInternalResets(0);
        status = phone.ResetRadio();
        Log(params, prefix + " = Internal resets disabled, reset performed");
        break;
      default:
        status = phone.ResetRadio();
        break;
    }
  });
}

