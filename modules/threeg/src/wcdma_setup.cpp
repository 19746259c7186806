// The set-up and clean-up exports of both WCDMA modules: one source, built
// into each module with THREEG_VERIFY 1 (threegverify) or 0 (threegtrim).
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

#include "benchplat/clock.h"
#include "module_state.h"

#if THREEG_VERIFY
#include "threegverify.h"
namespace module = threegverify;
#else
#include "threegtrim.h"
namespace module = threegtrim;
#endif

namespace threeg {

ModuleState& State() {
  static ModuleState state;
  return state;
}

namespace {

constexpr bool kVerify = THREEG_VERIFY != 0;
constexpr auto kTesterTable = kVerify ? C3gppMobileTester::Table::Verify : C3gppMobileTester::Table::Trim;
constexpr auto kPhoneTable = kVerify ? CDutInterface::Table::Verify : CDutInterface::Table::Trim;
constexpr const char* kStringFailure =
    kVerify ? "Error handling string data: StringCchxxx failed." : "Error handling string data :StringCchxxx failed.";
constexpr const char* kNoTester =
    "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without errors.";
[[maybe_unused]] constexpr const char* kNoPhone =
    "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.";

bool IsYes(const char* text) { return text != nullptr && strcasecmp(text, "YES") == 0; }

// Bounded copy: false when the text had to be cut. A text kept in an array of
// the module's own is read no further than that array.
bool CopyBounded(char* out, size_t room, const char* text, size_t textRoom = SIZE_MAX) {
  if (room == 0) return false;
  const char* from = text ? text : "";
  const size_t length = strnlen(from, room < textRoom ? room : textRoom);
  const size_t kept = length < room ? length : room - 1;
  std::memcpy(out, from, kept);
  out[kept] = '\0';
  return length < room;
}

void StoreType(const char* type, const char* exportName) {
  if (!CopyBounded(State().storedTesterType, sizeof State().storedTesterType, type))
    moduleframe::Fail(kStringFailure, exportName, kCodeUnexpected);
}

[[maybe_unused]] C3gppMobileTester& RequireTester(const char* exportName) {
  if (!State().tester) moduleframe::Fail(kNoTester, exportName, kCodeBadInput);
  return *State().tester;
}

void DropTester() {
  ParallelStep::WaitPending();
  State().tester.reset();  // released by its destructor
  State().testerType.reset();
}

void DropPhoneAndSupply() {
  ParallelStep::WaitPending();
  if (State().supply) State().supply->Release();
  State().supply.reset();
  State().phone.reset();
}

// The phone client for `id` on `libraryFile`, in place of an earlier one.
void MakePhone(const char* id, const char* libraryFile, const char* creationFunction, moduleframe::Status& status) {
  State().phone.reset();
  State().phone.reset(new (std::nothrow) CDutInterface(&moduleframe::StoreThreadError, kPhoneTable));
  if (!State().phone) moduleframe::Fail("Creation of the DUT object failed.", creationFunction, kCodeBadInput);
  status = State().phone->Initialize(id, "Tarquel", 256, libraryFile);
}

template <typename Indata>
int SetupTester(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmSetup3gppMobileTester";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const Indata*>(in);
    auto* result = static_cast<module::TesterTypeOutdata*>(out);
    ModuleState& state = State();
    if (data->testerName == nullptr) moduleframe::Fail("Missing name for 3Gpp mobile tester.", kName, kCodeBadArgument);
    if (state.tester) {
      moduleframe::Message(params->LogCallback,
                           kVerify ? "3Gpp mobile tester already initialized." : "3GPP mobile tester already initialized.");
      if (!CopyBounded(result->TesterType, sizeof result->TesterType, state.storedTesterType,
                       sizeof state.storedTesterType))
        moduleframe::Fail(kStringFailure, kName, kCodeUnexpected);
      return;
    }
    try {
      state.tester.reset(new (std::nothrow) C3gppMobileTester(&moduleframe::StoreThreadErrorForTester, kTesterTable));
      if (!state.tester) moduleframe::Fail("Creation of the 3Gpp mobile tester object failed.", kName, kCodeBadInput);
      C3gppMobileTester& tester = *state.tester;
      // The driver writes at most its header's room; the module keeps 100.
      char received[imTYPE_ROOM3 + 1] = {};
      char type[100] = {};
      const bool withReset = kVerify ? (!state.keepTesterAtNextSetup && IsYes(data->resetTester))
                                     : !(state.keepTesterAtNextSetup && IsYes(data->resetTester));
      if (withReset) {
        status = tester.Initialize(data->testerName, received, data->driverFile);
        CopyBounded(type, sizeof type, received);
        StoreType(type, kName);
        state.keepTesterAtNextSetup = false;
      } else {
        moduleframe::MessageFormat(params->LogCallback,
                                   "%s have been previously initialized, skipping reset of instrument.",
                                   data->testerName);
        status = tester.InitializeWithoutReset(data->testerName, received, data->driverFile);
        CopyBounded(type, sizeof type, received);
        if (strcasecmp(type, state.storedTesterType) != 0) {
          moduleframe::Message(params->LogCallback, "Performing reset due to change of instrument.");
          status = tester.Reset();
          StoreType(type, kName);
        }
      }
      moduleframe::MessageFormat(params->LogCallback, "The type of 3Gpp mobile tester is %s.", type);
      CopyBounded(result->TesterType, kVerify ? 256 : 1023, type);
      status = tester.RegisterErrorMessageCallback(&moduleframe::StoreThreadErrorForTester);
      if (data->externalReference != 0) {
        status = tester.SetFrequencyReference(30, static_cast<double>(data->externalReference));
        moduleframe::Message(params->LogCallback, "External frequency is used.");
      } else {
        status = tester.SetFrequencyReference(32, 0.0);
        moduleframe::Message(params->LogCallback, "Internal 10 MHz is used.");
      }
      status = tester.SetStateTracking(true);
      if (!kVerify) status = tester.SetParameterInteger(4, 0);
      state.testerType.reset(new (std::nothrow) TesterTypeHolder);
      if (!state.testerType)
        moduleframe::Fail("Creation of the instrument type object failed.", kName, kCodeBadInput);
      state.testerType->type = TesterTypeFromText(type);
    } catch (...) {
      DropTester();
      throw;
    }
  });
}

int CleanupTester(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmCleanup3gppMobileTester", [&](moduleframe::Status&) {
    const auto* data = static_cast<const module::Cleanup3gppMobileTesterIndata*>(in);
    if (IsYes(data->keepTester)) State().keepTesterAtNextSetup = true;
    DropTester();
  });
}

}  // namespace

}  // namespace threeg

using namespace threeg;

extern "C" {

#if THREEG_VERIFY

int utmSetup(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmSetup", [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SetupIndata*>(in);
    ModuleState& state = State();
    state.verbose = IsYes(data->verbose);
    // The objects of an earlier set-up go first (the phone's port with them).
    DropPhoneAndSupply();
    try {
      if (data->phoneInstrumentId)
        MakePhone(data->phoneInstrumentId, data->phoneLibraryFile, "WCDMA Test utmSetup", status);
      if (data->supplyInstrumentId) {
        state.supply.reset(new (std::nothrow) moduleframe::PowerSupplyWrapper(&moduleframe::StoreThreadError));
        if (!state.supply)
          moduleframe::Fail("Creation of the Power supply object failed.", "WCDMA Test utmSetup", kCodeBadInput);
        char identification[100] = {};
        status = state.supply->Initialize(data->supplyInstrumentId, identification, sizeof identification, nullptr);
        status = state.supply->SetErrorMessageCallback(&moduleframe::StoreThreadError);
        status = state.supply->EnableErrorAlertInUserThread(true);
        moduleframe::MessageFormat(params->LogCallback, "The type of power supply is %s.", identification);
      }
    } catch (...) {
      DropPhoneAndSupply();
      throw;
    }
    state.reserved[0] = data->reserved1;
    state.reserved[1] = data->reserved2;
    state.parallel = data->parallel != 0;
  });
}

int utmCleanup(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmCleanup", [&](moduleframe::Status&) {
    if (State().supply) State().supply->SetOutput(2);  // output off; the result is not read
    DropPhoneAndSupply();
  });
}

int utmSetup3gppMobileTester(void* in, void* out, SystemParams* params) {
  return SetupTester<threegverify::Setup3gppMobileTesterIndata>(in, out, params);
}

int utmCleanup3gppMobileTester(void* in, void* out, SystemParams* params) { return CleanupTester(in, out, params); }

int utmResetInstrument(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmResetInstrument", [&](moduleframe::Status& status) {
    status = RequireTester("utmResetInstrument").Reset();
  });
}

int utmSetRFPath(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmSetRFPath", [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::SetRFPathIndata*>(in);
    if (!State().phone) moduleframe::Fail(kNoPhone, "utmSetRFPath", kCodeBadInput);
    status = State().phone->uddutSetRFPath(data->rfPathName);
  });
}

int utmStationCableCompensation(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmStationCableCompensation";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::StationCableCompensationIndata*>(in);
    C3gppMobileTester& tester = RequireTester(kName);
    if (data->count < 0 || data->count > threegverify::kCompensationPoints)
      moduleframe::Fail("Invalid inparameter value set to indata variable count.", kName, kCodeBadArgument);
    status = tester.ClearCalibrationFactorTable();
    for (int i = 0; i < data->count; ++i)
      status = tester.SetCalibrationFactor2(data->frequencyMHz[i] * 1000000.0, data->lossDb[i], 95);
  });
}

int utmToggle3gppMobileTesterDisplay(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmToggle3gppMobileTesterDisplay";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::Toggle3gppMobileTesterDisplayIndata*>(in);
    C3gppMobileTester& tester = RequireTester(kName);
    if (data->iNewState == 0) {
      moduleframe::Message(params->LogCallback, "3GPP Mobile Tester display is turned off.");
      status = tester.SetParameterInteger(4, 0);
    } else if (data->iNewState == 1) {
      moduleframe::Message(params->LogCallback, "3GPP Mobile Tester display is turned on.");
      status = tester.SetParameterInteger(4, 1);
    } else {
      moduleframe::MessageFormat(params->LogCallback, "ERROR: iNewState out of range: %d", data->iNewState);
    }
  });
}

int utmWCDMAInstrumentCalibration(void* in, void* out, SystemParams* params) {
  static constexpr const char* kName = "utmWCDMAInstrumentCalibration";
  return RunWcdmaExport(in, out, params, kName, [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegverify::InstrumentCalibrationIndata*>(in);
    C3gppMobileTester& tester = RequireTester(kName);
    if (!State().testerType || State().testerType->type != kTesterAnritsu) {
      moduleframe::Message(params->LogCallback, "No auto instrument calibration.");
      return;
    }
    struct tm last{};
    status = tester.InstrumentCalibration(&last, 0);
    // Hours by the calendar: both times as the same zone's calendar times.
    const plat::LocalTime now = plat::GetLocalTime();
    struct tm current{};
    current.tm_year = now.year - 1900;
    current.tm_mon = now.month - 1;
    current.tm_mday = now.day;
    current.tm_hour = now.hour;
    current.tm_min = now.minute;
    current.tm_sec = now.second;
    struct tm previous = last;
    const time_t nowSeconds = timegm(&current), lastSeconds = timegm(&previous);
    const long long elapsed = static_cast<long long>(nowSeconds - lastSeconds) / 3600;
    moduleframe::MessageFormat(params->LogCallback, "Hours left before next auto instrument calibration:  %lld",
                               data->intervalHours - elapsed);
    if (elapsed >= data->intervalHours) {
      moduleframe::Message(params->LogCallback,
                           "*****  Instrument full calibration execution, please wait...  *****");
      status = tester.InstrumentCalibration(&last, 1);
    }
  });
}

#else  // threegtrim

int utmSetup(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmSetup", [&](moduleframe::Status& status) {
    const auto* data = static_cast<const threegtrim::SetupIndata*>(in);
    DropPhoneAndSupply();
    try {
      if (data->phoneInstrumentId) MakePhone(data->phoneInstrumentId, data->phoneLibraryFile, "utmSetup", status);
    } catch (...) {
      DropPhoneAndSupply();
      throw;
    }
    State().parallel = data->parallel != 0;
  });
}

int utmCleanUp(void* in, void* out, SystemParams* params) {
  return RunWcdmaExport(in, out, params, "utmCleanUp", [&](moduleframe::Status&) { DropPhoneAndSupply(); });
}

int utmSetup3gppMobileTester(void* in, void* out, SystemParams* params) {
  return SetupTester<threegtrim::Setup3gppMobileTesterIndata>(in, out, params);
}

int utmCleanup3gppMobileTester(void* in, void* out, SystemParams* params) { return CleanupTester(in, out, params); }

#endif

}  // extern "C"
