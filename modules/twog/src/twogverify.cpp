// twogverify: the entry array, the set-up and clean-up exports, the two
// toggles and the helpers the tests share (the tests are in sources of their
// own).
#include "twogverify.h"

#include <strings.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "benchplat/clock.h"
#include "moduleframe/frame.h"
#include "verify_state.h"

MODULEFRAME_MODULE("twogverify", 1, 0, 0, 0, .moduleName = twogverify::kModuleName)

// The records as the station and every caller lay them out.
namespace twogverify {
// A field that is moved, added or resized stops the build here instead of making the exports read
// a caller's record at the wrong place. Offsets behind pointer fields are written with
// sizeof(void*), so with 8-byte pointers bUsePowerSupply must lie at 8 + 4 * 8 = 40 and
// nFrequencyReference at 8 + 3 * 8 = 32.
static_assert(offsetof(SetupIndata, szDutId) == 8);
static_assert(offsetof(SetupIndata, bUsePowerSupply) == 8 + 4 * sizeof(void*));
static_assert(offsetof(SetupGSMMobileTesterIndata, nFrequencyReference) == 8 + 3 * sizeof(void*));
static_assert(sizeof(TesterTypeOutdata) == kTesterTypeSize);
static_assert(offsetof(CleanupGSMMobileTesterIndata, szResetNextTime) == 8);
static_assert(offsetof(StateTrackToggleIndata, iStateTrack) == 4);
static_assert(offsetof(ToggleGsmMobileTesterDisplayIndata, iNewState) == 4);
static_assert(offsetof(GSMMobileTesterCableCalibrationIndata, dFrequency) == 8);
static_assert(offsetof(GSMMobileTesterCableCalibrationIndata, dLoss) == 8 + 8 * kCableCalibrationPoints);
static_assert(offsetof(GSMMobileTesterCableCalibrationIndata, nPoints) == 8 + 16 * kCableCalibrationPoints);
static_assert(offsetof(GSMMobileTesterCableCalibrationIndata, szUpOrDownlink) == 16 + 16 * kCableCalibrationPoints);
static_assert(offsetof(RoughOutputPowerCheckIndata, SystemType) == 24);
static_assert(offsetof(OutputPowerIndata, BsPower) == 24);
static_assert(offsetof(OutputPowerIndata, szDutControl) == 32 + 2 * sizeof(void*));
static_assert(offsetof(PhaseAndFrequencyErrorIndata, szDutControl) == 32 + sizeof(void*));
static_assert(sizeof(PhaseAndFrequencyErrorOutdata) == 24);
static_assert(offsetof(EVMAndFrequencyErrorIndata, SystemType) == 24);
static_assert(sizeof(EVMAndFrequencyErrorOutdata) == 48);
static_assert(offsetof(ModulationSpectrumIndata, nOffsets) == 20);
static_assert(offsetof(ModulationSpectrumIndata, FreqOffsetToMeas) == 24);
static_assert(offsetof(ModulationSpectrumIndata, BsPower) == 24 + 8 * kSpectrumOffsets);
static_assert(offsetof(ModulationSpectrumIndata, szDutControl) == 32 + 8 * kSpectrumOffsets + 2 * sizeof(void*));
static_assert(offsetof(ModulationSpectrumOutdata, Reference) == 8 * kSpectrumOffsets);
static_assert(offsetof(TXSwitchingTransientSpectrumIndata, FreqOffsetToMeas) == 8);
static_assert(offsetof(TXSwitchingTransientSpectrumIndata, BsPower) == 24);
static_assert(offsetof(TXSwitchingTransientSpectrumIndata, szDutControl) == 32 + 2 * sizeof(void*));
static_assert(offsetof(BurstTimingOutdata, CarrierPower) == 64);
static_assert(offsetof(BurstTimingOutdata, MaskPassed) == 72);
static_assert(offsetof(FrequencyAdjustmentIndata, dXOstep) == 24 + 2 * sizeof(void*));
static_assert(offsetof(FrequencyAdjustmentIndata, MinXOCoarseTuneSetting) == 36 + 2 * sizeof(void*));
static_assert(sizeof(FrequencyAdjustmentOutdata) == 1);
static_assert(offsetof(SetupCallIndata, dBsPower) == 32);
static_assert(offsetof(SetupCallIndata, szSystemType) == 40);
static_assert(offsetof(HandOverIndata, dBsPower) == 16);
static_assert(offsetof(HandOverIndata, szSystemType) == 24);
static_assert(offsetof(ReceiverRXLevelIndata, BsPower) == 40);
static_assert(offsetof(ReceiverRXLevelIndata, SystemType) == 48);
static_assert(offsetof(ReceiverSensitivityIndata, BsBERPower) == 24);
static_assert(offsetof(ReceiverSensitivityIndata, SystemType) == 40);
static_assert(offsetof(CurrentMeasureIndata, dPsHighIntegrationTime) == 32);
static_assert(offsetof(CurrentMeasureIndata, szTxOrRx) == 64);
static_assert(offsetof(CurrentMeasureIndata, szModulationType) == 64 + 3 * sizeof(void*));
static_assert(sizeof(CurrentMeasureOutdata) == 32);
static_assert(offsetof(SendGSMTestIndata, szSendBuffer) == 8);
static_assert(sizeof(TesterAnswerOutdata) == kTesterAnswerSize);
}  // namespace twogverify

namespace twogverify {

// The one state object is built on the first call and lives until the program ends. It is handed
// out without locking: the exports take State().lock first, and the helpers below read the state
// on the strength of that.
ModuleState& State() {
  static ModuleState state;
  return state;
}

// The text is formatted into a fixed buffer, so anything past 1023 characters is cut off. Log
// takes a finished string and has no such limit here. The arguments must match the format, as with
// printf.
void LogF(SystemParams* params, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  moduleframe::Message(params->LogCallback, line);
}

void Log(SystemParams* params, const std::string& line) { moduleframe::Message(params->LogCallback, line); }

// Takes the index counted from 0, not the DutNo from the record, and returns an error code instead
// of raising it. The allocated flag is tested before count because count keeps its old value after
// the array is freed. With count 4, indexes 0 to 3 pass, while -1 and 4 give kBadArgument.
int CheckDutIndex(long long index, const char* function) {
  const ModuleState& state = State();
  if (!state.allocated) return moduleframe::StoreThreadErrorCode("DataArray is not initialized.", function, kMissingArgument);
  if (index < 0 || index >= state.count)
    return moduleframe::StoreThreadErrorCode("The given DutNo is not valid", function, kBadArgument);
  return 0;
}

// Turns a DutNo counted from 1 into its entry, so DutNo 1 is entries[0] and DutNo 0 becomes index
// -1 and is refused. The reference stays good only while the caller holds the state lock, since a
// clean-up may free the array.
Entry& EntryOf(int dutNo, const char* function) {
  // Widening before the subtraction keeps the smallest int from overflowing.
  const long long index = static_cast<long long>(dutNo) - 1;
  moduleframe::Raise(CheckDutIndex(index, function));
  return State().entries[static_cast<size_t>(index)];
}

// The dereference relies on Fail not returning. An entry exists for each DUT as soon as the array
// does, so a valid DutNo does not yet mean that there is a phone.
twogclients::CDutGSMEDGE& RequirePhone(Entry& entry, const char* function) {
  if (!entry.phone) moduleframe::Fail("No DUT initialized.", function, kNoObject);
  return *entry.phone;
}

// The tester has its own set-up and clean-up, so it can be absent while the phone is present, and
// the other way round.
twogclients::CGsmMobileTester& RequireTester(Entry& entry, const char* function) {
  if (!entry.tester) moduleframe::Fail("Gsm Mobile Tester not initialized.", function, kNoObject);
  return *entry.tester;
}

// Compares without regard to case, so "gsm900" matches "GSM900". A null text matches nothing,
// which lets callers pass optional fields straight from a record.
bool Is(const char* text, const char* name) { return text != nullptr && strcasecmp(text, name) == 0; }

// A reading counts only if its integrity code is one of the three accepted and its value is not
// the marker -999999.0. So (3, -12.5) is accepted, while (1, -12.5) and (0, -999999.0) are not.
bool Measured(int integrity, double value) {
  return (integrity == 0 || integrity == -1 || integrity == 3) && value != -999999.0;
}

void WaitMs(int ms) {
  // The test must come before the cast: -1 as a uint32_t would be a wait of 4294967295 ms. Zero
  // and negative times return at once.
  if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
}

namespace {

bool IsBand(const char* band) {
  return Is(band, "GSM900") || Is(band, "DCS") || Is(band, "PCS") || Is(band, "GSM850");
}

}  // namespace

// Checks both texts before asking for the phone, so bad arguments are reported even when the entry
// has none. Argument errors come back as return codes, whereas a missing phone leaves through
// Fail. The texts are passed on as the caller spelled them, not in the upper case used for the
// comparison.
int SetDutBandAndModulation(Entry& entry, const char* band, const char* modulation) {
  constexpr const char* kName = "SetDutBandAndModulation";
  // Null is tested on its own because Is treats it as a plain mismatch; without this, a missing
  // text would be reported as kBadArgument instead of kMissingArgument.
  if (band == nullptr || modulation == nullptr)
    return moduleframe::StoreThreadErrorCode("Frequency band or modulation type is NULL.", kName, kMissingArgument);
  if (!(Is(modulation, "GMSK") || Is(modulation, "8PSK")) || !IsBand(band))
    return moduleframe::StoreThreadErrorCode(
        "Invalid frequency band or modulation type, use GSM900, DCS, PCS, GSM850 and GMSK or 8PSK.", kName,
        kBadArgument);
  return RequirePhone(entry, kName).SetFrequencyBandAndModulationType(band, modulation);
}

// Chooses the instrument mode by modulation: 31 for GMSK, 32 for 8PSK. utmSetupGSMMobileTester
// also sets mode 31, so a tester starts out in GMSK until this is called with 8PSK.
int SetTesterModulation(Entry& entry, const char* modulation) {
  constexpr const char* kName = "SetTesterModulation";
  if (modulation == nullptr) return moduleframe::StoreThreadErrorCode("Modulation type is NULL.", kName, kMissingArgument);
  if (Is(modulation, "GMSK")) return RequireTester(entry, kName).SetInstrumentMode(31);
  if (Is(modulation, "8PSK")) return RequireTester(entry, kName).SetInstrumentMode(32);
  return moduleframe::StoreThreadErrorCode("Invalid modulation type, use GMSK or 8PSK.", kName, kBadArgument);
}

int SetTesterNetwork(Entry& entry, const char* band) {
  constexpr const char* kName = "SetTesterNetwork";
  if (band == nullptr) return moduleframe::StoreThreadErrorCode("Frequency band is NULL.", kName, kMissingArgument);
  int code = 0;
  if (Is(band, "GSM850")) code = 21;
  else if (Is(band, "GSM900")) code = 22;
  else if (Is(band, "DCS")) code = 23;
  else if (Is(band, "PCS")) code = 24;
  else
    return moduleframe::StoreThreadErrorCode("Incorect Frequency Band, use GSM850, GSM900, DCS, PCS", kName,
                                             kBadArgument);
  // Only the network code is chosen here; the other four parameters are passed as -1. The tester
  // set-up makes the same call with 22, which is GSM900.
  return RequireTester(entry, kName).SetNetworkParameters(code, -1, -1, -1, -1);
}

// The phone's numbering is not the tester's in another range: here PCS is 1 and DCS is 2, while
// SetTesterNetwork has DCS at 23 and PCS at 24. Neither code can be worked out from the other by
// an offset, so a new band needs an entry in both chains.
int SetDutFastCallSystemType(Entry& entry, const char* band) {
  constexpr const char* kName = "SetDutFastCallSystemType";
  if (band == nullptr) return moduleframe::StoreThreadErrorCode("Frequency band is NULL.", kName, kMissingArgument);
  int type = 0;
  if (Is(band, "GSM900")) type = 0;
  else if (Is(band, "PCS")) type = 1;
  else if (Is(band, "DCS")) type = 2;
  else if (Is(band, "GSM850")) type = 3;
  else
    return moduleframe::StoreThreadErrorCode("Incorect Frequency Band, use GSM850, GSM900, DCS, PCS", kName,
                                             kBadArgument);
  return RequirePhone(entry, kName).SetFastCallSystemType(type, nullptr, 0);
}

}  // namespace twogverify

namespace {

using moduleframe::Fail;
using moduleframe::Status;
using twogclients::CDutGSMEDGE;
using twogclients::CGsmMobileTester;
using twogclients::NameSet;
using twogverify::Entry;
using twogverify::kBadArgument;
using twogverify::kMissingArgument;
using twogverify::kNoObject;
using twogverify::Log;
using twogverify::LogF;
using twogverify::ModuleState;
using twogverify::State;

using Exclusive = std::unique_lock<std::shared_mutex>;
using Shared = std::shared_lock<std::shared_mutex>;

bool IsYes(const char* text) { return twogverify::Is(text, "YES"); }

// The tester's type text, which the driver leaves in a buffer of 256.
std::string TypeOf(const char* buffer) {
  // The length is bounded by the buffer size, so a text without a terminator is not read past its
  // end. It then comes out exactly kTesterTypeSize long, which is how utmSetupGSMMobileTester
  // recognises it.
  return std::string(buffer, strnlen(buffer, static_cast<size_t>(twogverify::kTesterTypeSize)));
}

// One remaining phone keeps the whole array, because the entries are freed together or not at all.
// Call it with the lock held exclusively, and use no Entry reference afterwards.
void FreeArrayWhenNoPhoneLeft(ModuleState& state) {
  for (const Entry& entry : state.entries)
    if (entry.phone) return;
  // Testers and supplies left in entries without a phone go first, so
  // their drivers are ended and unloaded rather than forgotten.
  for (Entry& entry : state.entries) {
    entry.tester.reset();
    entry.supply.reset();
  }
  state.entries.clear();
  state.entries.shrink_to_fit();
  // From here on CheckDutIndex refuses every index, and the next utmSetup may choose a new number
  // of DUTs. The remembered tester types and reset flags are gone with the entries.
  state.allocated = false;
}

}  // namespace

// The first call allocates entries for all DUTs, and later calls fill in one entry each and must
// give the same total. Calling it again for the same DUT keeps the phone and supply objects but
// initializes them again with the new ids.
extern "C" int utmSetup(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSetup";
  return moduleframe::RunExport(in, out, params, kName, [&](Status& status) {
    // Exclusive, because the array and the objects in it are replaced here while the toggles use
    // them under a shared lock.
    Exclusive guard(State().lock);
    ModuleState& state = State();
    auto* data = static_cast<twogverify::SetupIndata*>(in);
    if (!state.allocated) {
      if (data->nNumberOfDuts <= 0) Fail("The given number of DUTs is not correct", kName, kBadArgument);
      try {
        // A failed allocation, or a count the vector cannot hold, throws before count and
        // allocated are set, so the state still reads as not allocated and a later set-up can try
        // again.
        state.entries = std::vector<Entry>(static_cast<size_t>(data->nNumberOfDuts));
      } catch (const std::exception&) {
        Fail("Could not allocate space for g_pDataArray Parameters.", kName, kNoObject);
      }
      state.count = data->nNumberOfDuts;
      state.allocated = true;
    }
    // Worked out before the try so that the handler can use it too. It is not yet checked at this
    // point, which is why the handler tests the range again.
    const long long index = static_cast<long long>(data->DutNo) - 1;
    try {
      if (data->nNumberOfDuts != state.count)
        Fail("The total number of DUTs is different that it was when initialize.", kName, kBadArgument);
      status = twogverify::CheckDutIndex(index, kName);
      Entry& entry = state.entries[static_cast<size_t>(index)];
      if (data->szDutId == nullptr)
        Fail("Indata->szDutId is NULL, set input parameters correct.", kName, kMissingArgument);
      if (entry.phone) {
        Log(params, "DUT object already exists. No new object created.");
      } else {
        try {
          entry.phone = std::make_unique<CDutGSMEDGE>(&moduleframe::StoreThreadError, NameSet::kVerify);
        } catch (const std::bad_alloc&) {
          Fail("Creation of the DUT object failed.", kName, kNoObject);
        }
      }
      status = entry.phone->Initialize(data->szDutId, "Tarquel", 256, data->szDutLibrary);
      // With the flag at 0, a supply from an earlier set-up is left as it is, neither initialized
      // nor released.
      if (data->bUsePowerSupply != 0) {
        if (data->szPowerSupplyId == nullptr)
          Fail("Indata->szPowerSupplyId is NULL, set input parameters correct.", kName, kMissingArgument);
        if (entry.supply) {
          Log(params, "Power supply object already exists. No new object created.");
        } else {
          try {
            entry.supply = std::make_unique<moduleframe::PowerSupplyWrapper>(&moduleframe::StoreThreadError);
          } catch (const std::bad_alloc&) {
            Fail("Creation of the PowerSupply object failed.", kName, kNoObject);
          }
        }
        status = entry.supply->Initialize(data->szPowerSupplyId, nullptr, 0, data->szPowerSupplyLibrary);
        status = entry.supply->SetStateTracking(1);
      }
      // Makes the next opening of a tester for this DUT take the path through Initialize, whatever
      // szReset says.
      entry.resetAtNextSetup = true;
      entry.lastTesterType.clear();
    } catch (...) {
      // Only an entry of the array is cleaned; its phone and supply go, also
      // ones an earlier set-up made.
      if (index >= 0 && index < static_cast<long long>(state.entries.size())) {
        Entry& entry = state.entries[static_cast<size_t>(index)];
        entry.phone.reset();
        entry.supply.reset();
      }
      // The failure is passed on after the clean-up. The array stays allocated even if this call
      // created it, so the number of DUTs remains fixed.
      throw;
    }
  });
}

extern "C" int utmCleanup(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmCleanup";
  return moduleframe::RunExport(in, out, params, kName, [&](Status&) {
    Exclusive guard(State().lock);
    Log(params, "Entering utmCleanup() for twogverify");
    // Once the last phone is gone the array is freed, so a further clean-up ends here with
    // "DataArray is not initialized."
    Entry& entry = twogverify::EntryOf(static_cast<twogverify::DutIndata*>(in)->DutNo, kName);
    entry.tester.reset();  // ends the driver's handle
    entry.phone.reset();   // closes the phone
    entry.supply.reset();  // releases the supply
    // Must stay last, since it may destroy the entry that the reference above points to.
    FreeArrayWhenNoPhoneLeft(State());
  });
}

// Needs the array from utmSetup, but not a phone in the entry. It either keeps the open tester or
// opens one, with or without a reset, and then in both cases sets the frequency reference, mode,
// network and state tracking anew.
extern "C" int utmSetupGSMMobileTester(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmSetupGSMMobileTester";
  return moduleframe::RunExport(in, out, params, kName, [&](Status& status) {
    Exclusive guard(State().lock);
    auto* data = static_cast<twogverify::SetupGSMMobileTesterIndata*>(in);
    auto* result = static_cast<twogverify::TesterTypeOutdata*>(out);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    try {
      if (data->szTesterId == nullptr) Fail("Missing name for GSM mobile tester.", kName, kBadArgument);
      std::string type;
      if (entry.tester) {
        // The type remembered when the tester was opened is reported, as the driver is not asked
        // again. szTesterId and szReset have no effect on this path beyond the null check.
        type = entry.lastTesterType;
        status = entry.tester->RegisterErrorMessageCallback(&moduleframe::StoreThreadErrorForTester);
        Log(params, "Gsm mobile tester object already exists. No new object created.");
      } else {
        try {
          entry.tester = std::make_unique<CGsmMobileTester>(&moduleframe::StoreThreadErrorForTester, NameSet::kVerify);
        } catch (const std::bad_alloc&) {
          Fail("Creation of the GsmMobileTester object failed.", kName, kNoObject);
        }
        // Zero-filled, so a driver that writes nothing yields an empty type.
        char buffer[twogverify::kTesterTypeSize] = {};
        int opened = 0;
        // The reset is left out only if no reset is pending and the caller did not ask for one; a
        // null szReset counts as not asking. For example, after a first opening and a clean-up
        // without "YES", the next set-up comes through here and resets only if the instrument type
        // has changed.
        if (!entry.resetAtNextSetup && !IsYes(data->szReset)) {
          LogF(params, "Initializing %s without reset.", data->szTesterId);
          opened = entry.tester->InitializeWithoutReset(data->szTesterId, buffer, data->szTesterLibrary);
          type = TypeOf(buffer);
          if (opened == 0) {
            // The type is known only once the instrument is open, so the comparison with the
            // remembered one has to follow the opening. Case is ignored.
            if (strcasecmp(type.c_str(), entry.lastTesterType.c_str()) != 0) {
              Log(params, "Performing reset due to change of instrument.");
              opened = entry.tester->Reset();
            } else {
              LogF(params, "%s has previously  been initialized, skipping reset of instrument.", data->szTesterId);
            }
          }
        } else {
          opened = entry.tester->Initialize(data->szTesterId, buffer, data->szTesterLibrary);
          type = TypeOf(buffer);
        }
        // Outlives the tester object, so that the next set-up can tell whether the instrument was
        // exchanged. It is cut to one less than the buffer, so a text that filled the buffer is
        // remembered one character short.
        entry.lastTesterType = type.substr(0, twogverify::kTesterTypeSize - 1);
        entry.resetAtNextSetup = false;
        status = opened;
      }
      Log(params, "The type of GSM mobile tester is: " + type + ".");
      if (data->nFrequencyReference != 0) {
        // The division is for the message only and drops fractions: 13000000 is logged as 13 MHz
        // and 10500000 as 10 MHz. The driver gets the full value.
        LogF(params, "External frequency reference of %d MHz is used.", data->nFrequencyReference / 1000000);
        status = entry.tester->SetFrequencyReference(6, static_cast<double>(data->nFrequencyReference));
      } else {
        Log(params, "Internal frequency reference is used.");
        status = entry.tester->SetFrequencyReference(7, 10e6);
      }
      // A type that filled its whole buffer has no terminator: refused, not passed on unterminated.
      if (type.size() > static_cast<size_t>(twogverify::kTesterTypeSize - 1))
        Fail("Error handling string data :StringCchxxx failed.", kName, twogverify::kUnexpected);
      // The extra byte is the terminator. The check above limits the size to kTesterTypeSize - 1,
      // so text and terminator fit the caller's field.
      std::memcpy(result->TesterType, type.c_str(), type.size() + 1);
      status = entry.tester->SetInstrumentMode(31);
      status = entry.tester->SetNetworkParameters(22, -1, -1, -1, -1);
      status = entry.tester->SetStateTracking(1);
    } catch (...) {
      // The tester is closed on any failure, also one that an earlier set-up opened, so the next
      // set-up has to open it again.
      entry.tester.reset();
      throw;
    }
  });
}

// Closes the tester alone. The entry and its remembered type stay, which is what lets a later
// set-up do without a reset.
extern "C" int utmCleanupGSMMobileTester(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmCleanupGSMMobileTester";
  return moduleframe::RunExport(in, out, params, kName, [&](Status&) {
    Exclusive guard(State().lock);
    auto* data = static_cast<twogverify::CleanupGSMMobileTesterIndata*>(in);
    LogF(params, "Entering %s for twogverify", kName);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    // The flag is only ever raised here. Any other text, or null, leaves a reset that is already
    // pending in place.
    if (IsYes(data->szResetNextTime)) entry.resetAtNextSetup = true;
    entry.tester.reset();
  });
}

extern "C" int utmStateTrackToggle(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmStateTrackToggle";
  return moduleframe::RunExport(in, out, params, kName, [&](Status& status) {
    // Shared is enough because the entry is only read, while set-up and clean-up still have to
    // wait until the driver call is done.
    Shared guard(State().lock);
    auto* data = static_cast<twogverify::StateTrackToggleIndata*>(in);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    // The option is checked before the phone is looked up, so a value outside 0 to 2 is reported
    // as kBadOption even for an entry without a phone.
    switch (data->iStateTrack) {
      case 0: Log(params, "Disable State Tracking"); break;
      case 1: Log(params, "Enable State Tracking"); break;
      case 2: Log(params, "Reset all GSM State Tracking Parameters"); break;
      default:
        LogF(params, "ERROR: Indata->iStateTrack out of range: %d", data->iStateTrack);
        Fail("Unavailable StateTracking Option in StateTrackToggle", kName, twogverify::kBadOption);
    }
    // This goes to the phone only. The tester's own tracking, switched on in its set-up, is not
    // touched.
    status = twogverify::RequirePhone(entry, kName).StateTrackToggle(data->iStateTrack);
  });
}

extern "C" int utmToggleGsmMobileTesterDisplay(void* in, void* out, SystemParams* params) {
  constexpr const char* kName = "utmToggleGsmMobileTesterDisplay";
  return moduleframe::RunExport(in, out, params, kName, [&](Status& status) {
    Shared guard(State().lock);
    auto* data = static_cast<twogverify::ToggleGsmMobileTesterDisplayIndata*>(in);
    Entry& entry = twogverify::EntryOf(data->DutNo, kName);
    // The tester is required before iNewState is looked at, so without one the call fails whatever
    // state was asked for.
    CGsmMobileTester& tester = twogverify::RequireTester(entry, kName);
    if (data->iNewState == 1) {
      status = tester.SetParameterInteger(1, 1);
      Log(params, "Gsm Mobile Tester display is turned ON.");
    } else if (data->iNewState == 0) {
      status = tester.SetParameterInteger(1, 0);
      Log(params, "Gsm Mobile Tester display is turned OFF.");
    } else {
      LogF(params, "ERROR: Indata->iNewState out of range: %d", data->iNewState);
    }
  });
}
