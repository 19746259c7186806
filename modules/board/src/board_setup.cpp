// boardverify's set-up and clean-up exports, the presence check and the
// multimeter helpers.
#include <strings.h>

#include <cstdio>
#include <new>
#include <string>

#include "board_state.h"
#include "boardverify.h"
#include "moduleframe/frame.h"

namespace boardverify {

using moduleframe::Fail;
using moduleframe::Message;
using moduleframe::MessageFormat;
using moduleframe::RunExport;
using moduleframe::Status;
using moduleframe::StoreThreadError;

// The one instance is made on the first call and lives until the program ends. The set-up exports
// fill its slots, the clean-up exports empty them, and the other exports find their instruments
// here.
ModuleState& State() {
  static ModuleState state;
  return state;
}

// The tests run in a fixed order and the first missing object decides the message. With
// kVbatSupplyBit and kDutBit set, no supply and a bad DUT number, the report is about the PSU. The
// text is stored and the code returned; nothing is raised here, so the caller has to act on the
// result.
int CheckInstruments(int mask, int dutNumber, const char* function) {
  ModuleState& s = State();
  auto missing = [&](const char* text) { return moduleframe::StoreThreadErrorCode(text, function, kUtmMissingObject); };
  if ((mask & kMultimeterBit) && !s.multimeter) return missing("Invalid MultiMeter object");
  if ((mask & kVbatSupplyBit) && !s.vbat) return missing("Invalid PSU object");
  if ((mask & kDcioSupplyBit) && !s.dcio) return missing("Invalid PSU object");
  if (mask & kDutBit) {
    if (!s.duts) return missing("Invalid DUT object");
    // The table must exist and the number must be in range before the entry is read; the order of
    // these conditions keeps the index inside the table.
    if (dutNumber < 1 || dutNumber > kDutCount || !s.duts[dutNumber]) return missing("Invalid DUT channel");
  }
  if ((mask & kFixtureBit) && !s.fixture) return missing("Invalid Fixture object");
  if ((mask & kControllerBit) && !s.controller) return missing("Invalid Controller object");
  if ((mask & kSwitchBit) && !s.matrix) return missing("Invalid Switch object");
  if ((mask & kAudioSourceBit) && !s.audioSource) return missing("Invalid Audio Source object");
  return kUtmOk;
}

int DmmMeasureVoltageDc(imCMultiMeter* meter, double* value, double range, double resolution) {
  // Require deals with a null meter before the member call; otherwise the result is the meter's
  // own code.
  return moduleframe::Require(meter, "DmmMeasureVoltageDc", kUtmMissingObject).MeasureVoltageDc(value, range, resolution);
}
int DmmMeasureVoltageAc(imCMultiMeter* meter, double* value, double range, double resolution) {
  return moduleframe::Require(meter, "DmmMeasureVoltageAc", kUtmMissingObject).MeasureVoltageAc(value, range, resolution);
}

namespace {

// A text field of a set-up record: null fails with 2050 naming the field.
const char* Text(const char* value, const char* field, const char* function) {
  // Callers use the returned pointer without a null test, so Raise must leave this function.
  if (value == nullptr)
    moduleframe::Raise(moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, function, "The field %s is null", field));
  return value;
}

// An empty text selects the default (null for the wrapper).
const char* OrDefault(const char* text) { return *text ? text : nullptr; }

// Case does not matter: "yes" and "Yes" count. Null and every other text mean no.
bool IsYes(const char* text) { return text != nullptr && strcasecmp(text, "YES") == 0; }

// This text and the next differ only in their capitals; which one is logged depends on the export.
const char* const kNotPresent =
    "The instrument '%s' is listed as not present, and will not be initialized. Any use of this instrument will "
    "generate a failure";
const char* const kNotPresentCapital =
    "The Instrument '%s' is listed as not present, and will not be Initialized. Any use of this instrument will "
    "generate a failure";

// Tells the caller's error callback as a warning and leaves the export's status alone. The set-ups
// return right after it, with the existing object unchanged.
void AlreadyExists(SystemParams* params, const char* exportName, const std::string& text) {
  moduleframe::ErrorMessage(params->ErrorCallback, kUtmWarning, kUtmMissingObject, exportName, text);
}

template <typename T, typename... Args>
std::unique_ptr<T> Create(const char* allocationText, const char* function, Args... args) {
  // The nothrow form gives null when memory runs out, which becomes the module's own error below
  // instead of a bad_alloc. Exceptions from T's constructor still pass through.
  std::unique_ptr<T> object(new (std::nothrow) T(args...));
  if (!object) Fail(allocationText, function, kUtmAllocationFailed);
  return object;
}

// The three jig objects share one set-up.
template <typename Wrapper>
int SetupJig(void* in, void* out, SystemParams* params, const char* exportName, std::unique_ptr<Wrapper>& slot,
             const char* notPresent, const char* allocationText) {
  return RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupJigIndata*>(in);
    // Both texts are checked before the slot and Present, so a null field fails even for an
    // instrument that is listed as absent.
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* name = Text(data->InstrumentName, "InstrumentName", exportName);
    // An existing object is looked for before Present, so a second set-up with Present off still
    // warns and does not remove it.
    if (slot) {
      char text[300];
      // The fixed words take 26 characters, so names up to 273 fit; longer ones are cut, with the
      // terminator kept.
      std::snprintf(text, sizeof text, "A %s object already exists  ", name);
      AlreadyExists(params, exportName, text);
      return;
    }
    // The slot stays empty, so a later CheckInstruments for this object reports it as invalid.
    if (!data->Present) {
      MessageFormat(params->LogCallback, notPresent, name);
      return;
    }
    MessageFormat(params->LogCallback, "Creating and initializing %s", name);
    auto object = Create<Wrapper>(allocationText, exportName, &StoreThreadError);
    std::string description;
    // An empty file name means the jig's default library.
    status = object->Initialize(name, &description, *file ? file : "rigmate.dll");
    MessageFormat(params->LogCallback, "The instrument %s is a: %s", name, description.c_str());
    // The object moves into the shared slot only after it has initialised. Until then the local
    // pointer owns it, so leaving early deletes it and the set-up can be tried again.
    slot = std::move(object);
  });
}

template <typename T>
int Cleanup(void* in, void* out, SystemParams* params, const char* exportName, std::unique_ptr<T>& slot) {
  // Deletes the object and leaves the slot empty, so a later set-up creates a new one. With an
  // empty slot it does nothing.
  return RunExport(in, out, params, exportName, [&](Status&) { slot.reset(); });
}

}  // namespace

}  // namespace boardverify

using namespace boardverify;

extern "C" {

int utmSetupController(void* in, void* out, SystemParams* params) {
  // The slot passed by reference also selects the wrapper type that SetupJig creates.
  return SetupJig(in, out, params, "utmSetupController", State().controller, kNotPresent, "Could not allocate object");
}
int utmSetupFixture(void* in, void* out, SystemParams* params) {
  return SetupJig(in, out, params, "utmSetupFixture", State().fixture, kNotPresent, "Could not allocate Object");
}
int utmSetupSwitch(void* in, void* out, SystemParams* params) {
  return SetupJig(in, out, params, "utmSetupSwitch", State().matrix, kNotPresentCapital, "Could not allocate Object");
}

int utmSetupMultimeter(void* in, void* out, SystemParams* params) {
  const char* exportName = "utmSetupMultimeter";
  return RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupMultimeterIndata*>(in);
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* id = Text(data->InstrumentId, "InstrumentId", exportName);
    ModuleState& s = State();
    if (s.multimeter) {
      AlreadyExists(params, exportName, std::string("A ") + id + " object allready exists");
      return;
    }
    if (!data->Present) {
      MessageFormat(params->LogCallback, kNotPresent, id);
      return;
    }
    MessageFormat(params->LogCallback, "Creating and initializing %s", id);
    auto meter = Create<imCMultiMeter>("Could not allocate object", exportName, &StoreThreadError);
    // Zeroed so that the log below prints an empty text if the library writes nothing into it.
    char type[128] = {};
    status = meter->Initialize(id, type, sizeof type, OrDefault(file));
    meter->SetErrorMessageCallback(&StoreThreadError);
    MessageFormat(params->LogCallback, "The instrument %s is a: %s", id, type);
    // The reset comes before the tracking and trigger settings, so that it cannot undo them.
    status = meter->Reset();
    status = meter->SetStateTracking(1);
    status = meter->SetTrigger(0, -1.0);
    // Stored last: a meter that failed any step above never becomes visible to the other exports.
    s.multimeter = std::move(meter);
  });
}

int utmSetupJTAG(void* in, void* out, SystemParams* params) {
  const char* exportName = "utmSetupJTAG";
  return RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupJtagIndata*>(in);
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* name = Text(data->InstrumentName, "InstrumentName", exportName);
    ModuleState& s = State();
    if (s.jtag) {
      AlreadyExists(params, exportName, std::string("A ") + name + " object already exists  ");
      return;
    }
    if (!data->Present) {
      MessageFormat(params->LogCallback, kNotPresentCapital, name);
      return;
    }
    MessageFormat(params->LogCallback, "Creating and initializing %s", name);
    auto jtag = Create<CimJTAG>("Could not allocate Object", exportName);
    // An empty name skips Initialize, so the default file is not loaded here. The object is still
    // stored, but its SVFload then gives 154. Initialize itself returns 0 even when the load
    // fails, so this status does not show it.
    if (*file) status = jtag->Initialize(file);
    MessageFormat(params->LogCallback, "The instrument %s ", name);
    s.jtag = std::move(jtag);
  });
}

int utmSetupAudioSource(void* in, void* out, SystemParams* params) {
  const char* exportName = "utmSetupAudioSource";
  return RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupAudioSourceIndata*>(in);
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* id = Text(data->InstrumentId, "InstrumentId", exportName);
    const char* reset = Text(data->Reset, "Reset", exportName);
    ModuleState& s = State();
    if (s.audioSource) {
      AlreadyExists(params, exportName, "A Generator object already exists ");
      return;
    }
    if (!data->Present) {
      MessageFormat(params->LogCallback, kNotPresentCapital, id);
      return;
    }
    MessageFormat(params->LogCallback, "Creating and Initializing %s", id);
    auto generator = Create<CGenerator>("Could not allocate Object", exportName, &StoreThreadError);
    char type[128] = {};
    // Whatever number the driver gives, the export's code is 4 and the number survives only in the
    // text: a result of 7 is stored as "driver 7" with code 4.
    if (int result = generator->Initialize(id, type, sizeof type, OrDefault(file)); result != 0) {
      moduleframe::StoreThreadErrorFormat(4, exportName, "Error code from intrument driver %d", result);
      status = 4;
    }
    MessageFormat(params->LogCallback, "The instrument %s is a: %s", id, type);
    generator->SetErrorMessageCallback(&StoreThreadError);
    // Fails the export with code 4 on a nonzero result. The text names the step; the driver's
    // number is not kept.
    auto step = [&](int result, const std::string& text) {
      if (result != 0) Fail(text.c_str(), exportName, 4);
    };
    // State tracking is off during the optional reset and is switched on again below on both
    // paths.
    step(generator->SetStateTracking(0), "SetStateTracking");
    // A reset can be asked for by this call or by an earlier utmCleanupAudioSource, whose request
    // waits in the shared state.
    if (s.resetGeneratorNextTime || IsYes(reset)) {
      // The first failure is forgiven: the timeout is set to 5 seconds and the reset tried once
      // more. Only a second failure ends the set-up. When the first try works, the timeout is left
      // as it was.
      if (generator->Reset() != 0) {
        step(generator->SetTimeout(5.0), "SetTimeout");
        step(generator->Reset(), std::string("Unable to reset instrument ") + id + " ");
      }
      // Cleared only after a reset that worked, so a set-up that fails before this keeps the
      // request for the next one.
      s.resetGeneratorNextTime = false;
    }
    step(generator->SetStateTracking(1), "SetStateTracking");
    s.audioSource = std::move(generator);
  });
}

int utmSetupPowerSupply(void* in, void* out, SystemParams* params) {
  const char* exportName = "utmSetupPowerSupply";
  return RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupPowerSupplyIndata*>(in);
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* variant = Text(data->Variant, "Variant", exportName);
    const char* id = Text(data->InstrumentId, "InstrumentId", exportName);
    ModuleState& s = State();
    // Points at the state member that the variant selects, so the rest of the body serves both
    // supplies. Null means that neither name matched.
    std::unique_ptr<moduleframe::PowerSupplyWrapper>* slot = nullptr;
    if (strcasecmp(variant, "VBAT") == 0) slot = &s.vbat;
    if (strcasecmp(variant, "DCIO") == 0) slot = &s.dcio;
    if (slot == nullptr) {
      moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, exportName,
                                          "'%s' is not a valid powersupply variant, valid are 'DCIO' and 'VBAT'",
                                          variant);
      // The failing status has to leave the body here, because the slot is dereferenced next.
      status = kUtmInvalidArgument;
    }
    // Unlike the jig and multimeter set-ups, this one goes on with an existing object and applies
    // the settings to it, provided Present is set.
    if (*slot)
      MessageFormat(params->LogCallback,
                    "A %s powersupply object already exist. No new object will be created but settings will be applied",
                    variant);
    if (!data->Present) {
      MessageFormat(params->LogCallback, kNotPresentCapital, id);
      return;
    }
    // A new wrapper is kept only when every step succeeded; on a failure it
    // is released and deleted here. A reused one stays in its slot.
    std::unique_ptr<moduleframe::PowerSupplyWrapper> created;
    // A plain view of whichever supply is in use, the stored one or the one held by created; it
    // never owns it.
    moduleframe::PowerSupplyWrapper* supply = slot->get();
    if (supply == nullptr) {
      MessageFormat(params->LogCallback, "Creating and initializing %s as a %s powersupply", id, variant);
      created = Create<moduleframe::PowerSupplyWrapper>("Could not allocate object", exportName, &StoreThreadError,
                                                        moduleframe::PowerSupplyWrapper::Table::Reduced);
      supply = created.get();
      char type[128] = {};
      status = supply->Initialize(id, type, sizeof type, OrDefault(file));
      status = supply->SetErrorMessageCallback(&StoreThreadError);
      status = supply->EnableErrorAlertInUserThread(true);
      MessageFormat(params->LogCallback, "The instrument %s is a: %s", id, type);
    }
    // Decides about the reset: a count of 1 resets regardless, while a count of 2 does so only if
    // the record asks for it.
    const int instances = supply->GetNumberOfInstances();
    MessageFormat(params->LogCallback, "The instrument object %s has driver instance number: %d", id, instances);
    if (instances == 1 || data->Reset) {
      MessageFormat(params->LogCallback, "Performing instrument reset on %s", id);
      status = supply->Reset();
    }
    // These settings follow the possible reset and are applied to new and reused supplies alike.
    status = supply->SetStateTracking(1);
    status = supply->ResetProtection();
    // A negative limit such as -1 means leave the limit alone, while 0 is applied. Comparing with
    // -0.5 keeps a tiny rounding error around zero from being taken for a negative.
    if (data->CurrentLimit > -0.5) status = supply->SetCurrentLimit(data->CurrentLimit, data->ProtectionDelay, 0);
    // Empty for a reused supply, which is already in its slot.
    if (created) *slot = std::move(created);
  });
}

int utmSetupDutComChannel(void* in, void* out, SystemParams* params) {
  const char* exportName = "utmSetupDutComChannel";
  ModuleState& s = State();
  auto dropTable = [&] { s.duts.reset(); };  // every entry is released with its wrapper
  const int result = RunExport(in, out, params, exportName, [&](Status& status) {
    auto* data = static_cast<SetupDutComChannelIndata*>(in);
    // The number is used as an index below, so it must be checked before the table is touched.
    if (data->DutNumber < 1 || data->DutNumber > kDutCount) {
      moduleframe::StoreThreadErrorFormat(kUtmInvalidArgument, exportName,
                                          "The DUT number (%d) is outside the range of number of DUTs (%d)",
                                          data->DutNumber, kDutCount);
      status = kUtmInvalidArgument;
    }
    const char* file = Text(data->FileName, "FileName", exportName);
    const char* id = Text(data->InstrumentId, "InstrumentId", exportName);
    // Made once, on first use, with all entries empty. The extra element lets DUT numbers from 1
    // to kDutCount index directly; entry 0 stays unused.
    if (!s.duts) s.duts.reset(new std::unique_ptr<moduleframe::DutLibraryWrapper>[kDutCount + 1]);
    std::unique_ptr<moduleframe::DutLibraryWrapper>& entry = s.duts[data->DutNumber];
    if (entry)
      MessageFormat(params->LogCallback,
                    "A object already exists for DUT No %d. No new object will be created but settings will be applied",
                    data->DutNumber);
    if (!data->Present) {
      MessageFormat(params->LogCallback, kNotPresentCapital, id);
      return;
    }
    if (!entry) {
      MessageFormat(params->LogCallback, "Creating and initializing %s", id);
      auto dut = Create<moduleframe::DutLibraryWrapper>("Could not allocate object", exportName, &StoreThreadError);
      status = dut->Initialize(id, &moduleframe::OwnMessageMap(), &moduleframe::OwnFunctionMap(), "Tarquel", 128, file);
      MessageFormat(params->LogCallback, "The instrument %s is a: %s", id, "Tarquel");
      // The DUT enters the table before its port settings are applied. If one of those fails, the
      // dropTable call after RunExport removes it again.
      entry = std::move(dut);
    }
    // A negative timeout or baud rate leaves that setting alone; zero is passed on.
    if (data->Timeout >= 0) status = entry->SetComPortTimeout(data->Timeout);
    if (data->Baudrate >= 0) status = entry->SetComPortBaudrate(data->Baudrate);
  });
  // One failure drops the whole table, not just the entry concerned. If DUT 1 is set up and DUT 2
  // then fails, or a number is out of range, DUT 1 must be set up again as well.
  if (result != 0) dropTable();
  return result;
}

int utmCleanupAudioSource(void* in, void* out, SystemParams* params) {
  return RunExport(in, out, params, "utmCleanupAudioSource", [&](Status&) {
    auto* data = static_cast<CleanupAudioSourceIndata*>(in);
    // The request is only ever set here, never withdrawn: a later clean-up without "YES" leaves an
    // earlier one standing until a set-up has done the reset.
    if (IsYes(data->ResetNextTime)) State().resetGeneratorNextTime = true;
    State().audioSource.reset();
  });
}
int utmCleanupController(void* in, void* out, SystemParams* params) {
  return Cleanup(in, out, params, "utmCleanupController", State().controller);
}
int utmCleanupFixture(void* in, void* out, SystemParams* params) {
  return Cleanup(in, out, params, "utmCleanupFixture", State().fixture);
}
int utmCleanupSwitch(void* in, void* out, SystemParams* params) {
  return Cleanup(in, out, params, "utmCleanupSwitch", State().matrix);
}
int utmCleanupMultimeter(void* in, void* out, SystemParams* params) {
  return Cleanup(in, out, params, "utmCleanupMultimeter", State().multimeter);
}
int utmCleanupJTAG(void* in, void* out, SystemParams* params) {
  return Cleanup(in, out, params, "utmCleanupJTAG", State().jtag);
}
int utmCleanupPowerSupply(void* in, void* out, SystemParams* params) {
  return RunExport(in, out, params, "utmCleanupPowerSupply", [&](Status&) {
    // One call releases both variants, although each is set up by its own call.
    State().vbat.reset();
    State().dcio.reset();
  });
}
int utmCleanupDutComChannel(void* in, void* out, SystemParams* params) {
  // Frees the array with every wrapper in it. CheckInstruments then reports an invalid DUT object,
  // not an invalid channel, until a set-up makes a new table.
  return RunExport(in, out, params, "utmCleanupDutComChannel", [&](Status&) { State().duts.reset(); });
}

int utmResetController(SystemParams* params) {
  // This export has no records of its own, so params fills the in and out places as well.
  return RunExport(params, params, params, "utmResetController", [&](Status& status) {
    // Fail has to leave the body here, since the controller is dereferenced on the next line.
    if (!State().controller) Fail("Invalid Controller object", "utmResetController", kUtmMissingObject);
    status = State().controller->SetString("Uart", "On");
  });
}

}  // extern "C"
