/*
 * Turns a caller's handle into calls on one power supply object, which handles for the same
 * instrument share. Initialize resolves the id on the bus, then either joins the object already
 * listed for that id and slot or identifies the instrument, picks a model class from the type
 * table and lists the new object. The other operations forward to that object through a wrapper
 * that turns exceptions into codes and, for most of them, holds the instrument lock. Until
 * Initialize has succeeded they report an invalid object and give 1. The process-wide object list
 * counts the handles per object, and the handle that takes the count to zero deletes it.
 */
#include "ifc_power_supply.h"

#include "hpib_supply.h"
#include "keithley_supply.h"
#include "scpi_supply.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace voltsource {
namespace {

// The number beside a name is the class id that CreateModel switches on, so the two must change
// together: "HP66309B" has 2, which makes a CHp66309x. Names are matched without regard to case
// and are listed in this order in the error text for an unknown type.
constexpr TTypeRow kTypes[] = {
    {"HP6621A", 0},  {"HP6622A", 0},  {"HP6623A", 0},  {"HP6624A", 0},  {"HP6627A", 0},   {"HP6632A", 1},
    {"HP6633A", 1},  {"HP6634A", 1},  {"HP66309B", 2}, {"HP66309D", 2}, {"HP66311B", 3},  {"HP66311D", 3},
    {"HP66312A", 3}, {"HP66332A", 3}, {"HP6631B", 3},  {"HP6632B", 3},  {"HP6633B", 3},   {"HP6634B", 3},
    {"HP6641A", 4},  {"HP6642A", 4},  {"HP6643A", 4},  {"HP6644A", 4},  {"HP6645A", 4},   {"HP6651A", 4},
    {"HP6652A", 4},  {"HP6653A", 4},  {"HP6654A", 4},  {"HP6655A", 4},  {"HP6671A", 4},   {"HP6672A", 4},
    {"HP6673A", 4},  {"HP6674A", 4},  {"HP6675A", 4},  {"HP6680A", 4},  {"HP6681A", 4},   {"HP6682A", 4},
    {"HP6683A", 4},  {"HP6684A", 4},  {"KI2303", 5},   {"KI2303B", 5},  {"KI2303-PJ", 5},  {"KI2304A", 6},
    {"KI2304", 6},   {"KI2306", 7},   {"KI2308", 7},   {"E3632a", 8},   {"E3648a", 8},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof kTypes / sizeof kTypes[0] == 47, "the type table has 47 rows");

// Holds only the types with more than one output; ChannelsOfType gives 1 for a type without a
// rule.
struct TChannelRule {
  const char* type;
  int channels;
};
constexpr TChannelRule kChannelRules[] = {
    {"HP66309D", 2}, {"HP66309B", 2}, {"KI2306", 2}, {"HP6621A", 2}, {"HP6622A", 2},
    {"HP6623A", 3},  {"HP6624A", 4},  {"HP6627A", 4},
};

constexpr const char* kInterfaceCaption = "ERROR in the interface class of voltsource.dll";
// Applied before the id is used, so the cut id is both the key in the object list and the name the
// bus is opened with.
constexpr size_t kHandleIdLength = 24;
constexpr size_t kHandleTypeLength = 26;

// Serialises every Initialize and every handle destruction of the process.
plat::CriticalSection& LibraryLock() {
  // Built on first use, which C++ makes safe between threads, so it is ready even for a handle
  // created during static initialisation.
  static plat::CriticalSection lock;
  return lock;
}

// A text shorter than `length` comes back whole, since substr from position 0 stops at the end and
// cannot throw.
std::string Cut(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

bool EqualNoCase(std::string_view a, std::string_view b) { return driverframe::EqualNoCase(a, b); }

}  // namespace

// `count` may be null when the caller wants only the rows.
const TTypeRow* TypeTable(size_t* count) {
  if (count) *count = sizeof kTypes / sizeof kTypes[0];
  return kTypes;
}

// The pointer leads into the constant table, so it stays valid and must not be deleted. Null means
// that no dedicated class exists for the type, which Initialize uses both to refuse a type and to
// ignore an unknown detected one.
const TTypeRow* FindType(const std::string& type) {
  for (const TTypeRow& row : kTypes)
    if (EqualNoCase(row.name, type)) return &row;
  return nullptr;
}

// Gives the upper limit for SetChannel: "hp6623a" gives 3, "HP6632A" has no rule and gives 1.
int ChannelsOfType(const std::string& type) {
  for (const TChannelRule& rule : kChannelRules)
    if (EqualNoCase(rule.type, type)) return rule.channels;
  return 1;
}

// The caller owns the new object until it is in the object list. An id without a case gives null,
// which Initialize reports as not implemented.
CBasePowerSupply* CreateModel(int classId, ErrorMessageCallback callback, const void* owner) {
  switch (classId) {
    case 0:
      return new CHp662xa(callback, owner);
    case 1:
      return new CHp663xa(callback, owner);
    case 2:
      return new CHp66309x(callback, owner);
    case 3:
      return new CHp663xb(callback, owner);
    case 4:
      return new CHp66xxx(callback, owner);
    case 5:
      return new CKi230x(callback, owner);
    case 6:
      return new CKi2304(callback, owner);
    case 7:
      return new CKi2306(callback, owner);
    case 8:
      return new CE3632a(callback, owner);
    default:
      return nullptr;
  }
}

// The one list that handles share, keyed by instrument id and slot. Finding an object and then
// adding or removing it must happen under LibraryLock, or another handle could delete it in
// between.
driverframe::CObjectList<CBasePowerSupply>& Objects() {
  static driverframe::CObjectList<CBasePowerSupply> objects;
  return objects;
}

}  // namespace voltsource

using namespace voltsource;

CIfcPowerSupply::CIfcPowerSupply(ErrorMessageCallback callback) { state_.callback = callback; }

// Gives up this handle's share of the object. The callback goes first, so nothing is reported to a
// handle that is disappearing; Remove then gives the number of users left, and only 0 allows the
// delete. Exceptions end here because one leaving a destructor would terminate the process.
CIfcPowerSupply::~CIfcPowerSupply() {
  try {
    driverframe::CDeferredBoxes boxes;  // shown once the library lock is released
    std::lock_guard<plat::CriticalSection> guard(voltsource::LibraryLock());
    CBasePowerSupply* object = state_.object;
    state_.object = nullptr;
    if (object) {
      object->RegisterErrorMessageCallback(nullptr, this);
      if (voltsource::Objects().Remove(object) == 0) delete object;
    }
  } catch (...) {
  }
}

// Takes a printf-style format and reports through the handle's own callback, not through the
// object, so it also works before an object exists or after one was discarded.
void CIfcPowerSupply::ReportInterfaceError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = driverframe::FormatTextV(format, args);
  va_end(args);
  driverframe::ReportThrough(state_.callback, text, kInterfaceCaption);
}

int CIfcPowerSupply::NoObject() {
  ReportInterfaceError("Invalid instrument object");
  return 1;
}

// Runs `body` and passes its code on; an exception becomes code 7. `boxes` is declared outside the
// try, so it outlives the locks taken inside `body` whether that returns or throws.
template <class Body>
int CIfcPowerSupply::Guarded(const char* method, Body&& body) {
  // Boxes wait until the body has released the instrument, bus and library
  // locks.
  driverframe::CDeferredBoxes boxes;
  try {
    return body();
  } catch (...) {
    // Formatting the report can itself throw, for instance when memory is short; the inner try
    // keeps that from reaching the caller, who still gets 7.
    try {
      ReportInterfaceError("An unexpected exception occurred in method %s.", method);
    } catch (...) {
    }
    return 7;
  }
}

// For operations on one output. Handles with sub-parts 1 and 2 can share one object, so the
// handle's channel is selected again before the body runs, and one lock covers both steps so that
// no other handle can switch it in between. A failed selection returns its code without running
// the body. With sub-part 0 or less the object's current channel stands.
template <class Body>
int CIfcPowerSupply::OnChannel(const char* method, Body&& body) {
  return Guarded(method, [&]() -> int {
    CBasePowerSupply* object = state_.object;
    if (!object) return NoObject();
    std::lock_guard<plat::CriticalSection> guard(object->InstrumentLock());
    if (state_.subPart > 0)
      if (int result = object->SetChannel(state_.subPart)) return result;
    return body(object);
  });
}

// As OnChannel but without selecting a channel, for operations that concern the whole instrument
// or its object.
template <class Body>
int CIfcPowerSupply::OnObject(const char* method, Body&& body) {
  return Guarded(method, [&]() -> int {
    CBasePowerSupply* object = state_.object;
    if (!object) return NoObject();
    std::lock_guard<plat::CriticalSection> guard(object->InstrumentLock());
    return body(object);
  });
}

// ---------------------------------------------------------------------------
// Initialize

int CIfcPowerSupply::Initialize(const char* id, char* type, int size) {
  return Guarded("Initialize", [&]() -> int {
    // Held over the whole set-up, so the search in the object list and the later Add act as one
    // step: two handles opening the same id cannot both create an object.
    std::lock_guard<plat::CriticalSection> guard(voltsource::LibraryLock());
    return InitializeLocked(id, type, size);
  });
}

// Leaves the handle without an object, so a later Initialize starts afresh instead of taking the
// short path for an initialised handle. `listed` says whether Add has succeeded; an object that
// was never added must not be removed, only deleted.
void CIfcPowerSupply::DiscardNewObject(bool listed) {
  CBasePowerSupply* object = state_.object;
  state_.object = nullptr;
  if (!object) return;
  // Nothing of a set-up that failed is reported once more on the way out.
  object->RegisterErrorMessageCallback(nullptr, this);
  // Under the library lock no other handle can have taken it meanwhile.
  if (listed && voltsource::Objects().Remove(object) != 0) return;
  delete object;
}

int CIfcPowerSupply::InitializeLocked(const char* id, char* type, int size) {
  // `type` is both input and output: a name asks for that type, an empty buffer is filled with the
  // type found, and a null pointer or a size of 0 or less means neither. strnlen keeps the read
  // within `size` when the text has no terminator.
  const bool typeGiven = type && size > 0;
  const std::string requested = typeGiven ? std::string(type, strnlen(type, static_cast<size_t>(size))) : "";

  // An initialised handle only checks the type.
  if (state_.object) {
    // No bus traffic takes place here: a name must match the existing type, an empty buffer
    // receives it, and without a buffer the call simply succeeds.
    if (typeGiven && !requested.empty()) {
      if (!EqualNoCase(requested, state_.type)) {
        ReportInterfaceError("Instrument %s requested as type %s has allready been created as type %s.",
                             state_.id.c_str(), requested.c_str(), state_.type.c_str());
        return 1;
      }
    } else if (typeGiven) {
      driverframe::CopyText(type, size, state_.type);
    }
    return 0;
  }

  // Resolve the id with a bus object of our own. It is destroyed on every
  // failing path: one instrument id can be open only once per process.
  auto bus = std::make_unique<CBusBroker>(state_.callback);
  {
    int slot = -1, subPart = -1;
    char instrumentId[BUS_ID_ROOM] = {};
    char instrumentType[BUS_ID_ROOM] = {};
    // An id the bus cannot resolve is not an error yet: it is kept as given, with slot and
    // sub-part -1, and the later open decides whether it works.
    if (bus->GetInfo(id ? id : "", &slot, &subPart, instrumentId, instrumentType) == 0) {
      state_.id = Cut(instrumentId, kHandleIdLength);
      state_.slot = slot;
      state_.subPart = subPart;
    } else {
      state_.id = Cut(id ? id : "", kHandleIdLength);
      state_.slot = -1;
      state_.subPart = -1;
    }
  }

  // Shared object.
  if (CBasePowerSupply* shared = voltsource::Objects().Find(state_.id, state_.slot)) {
    // The shared object has its own bus object, so the one used for resolving the id is released
    // at once.
    bus.reset();
    char objectType[25] = {};
    shared->GetType(objectType, sizeof objectType);
    state_.type = objectType;
    if (typeGiven && !requested.empty() && requested != state_.type) {
      ReportInterfaceError("Instrument %s requested as type %s has allready been created as type %s.",
                           state_.id.c_str(), requested.c_str(), state_.type.c_str());
      return 1;
    }
    if (typeGiven && requested.empty()) driverframe::CopyText(type, size, state_.type);
    if (state_.subPart > 0) {
      // Other handles may be in the middle of an operation on this object, so the channel is
      // changed only under its instrument lock. The library lock is already held; keep this order,
      // library before instrument, wherever both are needed.
      std::lock_guard<plat::CriticalSection> guard(shared->InstrumentLock());
      if (int result = shared->SetChannel(state_.subPart)) return result;
    }
    // Adding the same object again counts this handle as one more user, which the destructor's
    // Remove takes back.
    int added = voltsource::Objects().Add(shared, state_.id, state_.slot);
    if (added != 0) {
      ReportInterfaceError("Error code %d from Object list when updating the global object table", added);
      return 3;
    }
    // Set only after Add has succeeded, so the destructor never removes a use that was not
    // counted. It is set before the registration below, so a failure there still leaves the
    // destructor to undo the Add.
    state_.object = shared;
    if (shared->RegisterErrorMessageCallback(state_.callback, this) != 0) {
      ReportInterfaceError("Unable to register the error message callback in function Initialize");
      return 1;
    }
    return 0;
  }

  // A new instrument: open it.
  int result = 0;
  // With a type requested, the bus is not asked for its configured one. Otherwise `configured`
  // receives it and may stay empty, in which case the detected type is used further down.
  if (!requested.empty()) {
    state_.type = Cut(requested, kHandleTypeLength);
    result = bus->Initialize(state_.id.c_str(), nullptr, 0);
  } else {
    char configured[25] = {};
    result = bus->Initialize(state_.id.c_str(), configured, sizeof configured);
    state_.type = configured;
  }
  if (result != 0) {
    ReportInterfaceError("Error code %d from busbroker", result);
    return 5;
  }
  // Reports the bus code and gives the caller 5. Returning also destroys `bus`, which frees the
  // instrument id for another attempt.
  auto busFailure = [&](int code) {
    ReportInterfaceError("Error code %d from busbroker", code);
    return 5;
  };

  // Identification, with the bus server's own reports off.
  if ((result = bus->Setting(SETTING_TIMEOUT, 1000)) != 0) return busFailure(result);
  if ((result = bus->DevClear()) != 0) return busFailure(result);
  // An unanswered "*IDN?" is expected from some supplies and must not reach the user as an error.
  // The callback is put back once the model object exists.
  bus->SetErrorMessageCallback(nullptr);

  std::string manufacturer, model;
  {
    char answer[100] = {};
    // One byte less than the buffer, which leaves room for the terminator.
    int length = sizeof answer - 1;
    // A supply that speaks only the HP-IB language may leave "*IDN?"
    // unanswered: a time-out takes the "ID?" road as an answer without a
    // comma does.
    result = bus->SendReceive("*IDN?", answer, &length);
    if (result != 0 && result != BUS_ERR_TIMEOUT) return busFailure(result);
    // Drops whatever a timed-out read left behind, so a stray comma cannot pass for a real
    // identification.
    if (result != 0) answer[0] = '\0';
    std::string_view text(answer);
    // The first two comma-separated fields count: "HEWLETT-PACKARD,6632B,0,1" gives that
    // manufacturer and model "6632B". With a single comma the model stays empty.
    size_t first = text.find(',');
    if (first != std::string_view::npos) {
      manufacturer = Cut(text.substr(0, first), 99);
      size_t second = text.find(',', first + 1);
      if (second != std::string_view::npos) model = Cut(text.substr(first + 1, second - first - 1), 99);
    } else {
      // A supply that speaks the HP-IB language.
      if ((result = bus->DevClear()) != 0) return busFailure(result);
      if ((result = bus->Send("ID?", 0)) != 0) return busFailure(result);
      // Reads up to five answers and passes over those without "HP", such as a leftover from the
      // earlier query. A failing read ends Initialize with 5; five answers without "HP" leave
      // manufacturer and model empty, so nothing is detected.
      for (int attempt = 0; attempt < 5; ++attempt) {
        char reply[100] = {};
        int replyLength = sizeof reply - 1;
        if ((result = bus->Receive(reply, &replyLength)) != 0) return busFailure(result);
        // The length comes from the bus, so it is held between 0 and 99 before it bounds the view
        // of the buffer.
        std::string_view line(reply, static_cast<size_t>(std::clamp(replyLength, 0, int{sizeof reply} - 1)));
        if (line.find("HP") == std::string_view::npos) continue;
        manufacturer = "HEWLETT-PACKARD";
        // "HP6623A" with a two-character line end gives "6623A"; the prefix is put back when
        // `detected` is built.
        model = Cut(voltsource::HpibModelOf(line, false), 99);
        break;
      }
    }
  }

  // Brings the answer into the spelling of the type table. Model "6632B" from Hewlett-Packard
  // becomes "HP6632B", while the E3632A keeps its bare name because the table lists it without a
  // prefix.
  std::string detected;
  if (EqualNoCase(manufacturer, "HEWLETT-PACKARD") && !EqualNoCase(model, "E3632A")) {
    detected = "HP" + model;
  } else if (EqualNoCase(manufacturer, "KEITHLEY INSTRUMENTS INC.") && model.find('L') != std::string::npos) {
    // Skips the "L" and the character after it: in "MODEL 2306" the "L" is at 4, so the text from
    // 6 gives "KI2306". The size check matters because substr throws when it starts beyond the
    // end.
    size_t from = model.find('L') + 2;
    detected = "KI" + (from < model.size() ? model.substr(from) : std::string());
  } else {
    detected = model;
  }

  // Without a requested or configured type the detected one is taken. A differing type is refused
  // only when the detected one has its own row: "HP6632A" against a detected "HP6633A" fails, but
  // against a model the table does not know it goes on as "HP6632A".
  if (state_.type.empty()) {
    state_.type = Cut(detected, kHandleTypeLength);
  } else if (!detected.empty() && !EqualNoCase(state_.type, detected) && voltsource::FindType(detected)) {
    ReportInterfaceError(
        "The expected instrument type %s for instrument id %s\nhas been detected of type %s.\nCannot use wrong "
        "driver when a dedicated driver exist\n",
        state_.type.c_str(), state_.id.c_str(), detected.c_str());
    return 1;
  }

  const voltsource::TTypeRow* row = voltsource::FindType(state_.type);
  // Also reached with an empty type, when neither the caller, the bus configuration nor the
  // identification gave one.
  if (!row) {
    size_t count = 0;
    const voltsource::TTypeRow* table = voltsource::TypeTable(&count);
    std::string names;
    for (size_t i = 0; i < count; ++i) names += (i ? ", " : "") + std::string(table[i].name);
    ReportInterfaceError(
        "The instrument type %s for instrument id %s is invalid!\nSupported instrument types in this dll "
        "are:\n(HP=Hewlett-Packard, KI=Keithley) %s\n",
        state_.type.c_str(), state_.id.c_str(), names.c_str());
    return 1;
  }

  // From here until set-up succeeds, a failing path has to go through DiscardNewObject, or the
  // next Initialize would take this handle for an initialised one.
  state_.object = voltsource::CreateModel(row->classId, state_.callback, this);
  if (!state_.object) {
    ReportInterfaceError("Method Initialize is not implemented.");
    return 1;
  }
  if (typeGiven) driverframe::CopyText(type, size, state_.type);

  // A logical id without a channel of its own (sub-part 0 or none) starts
  // on channel 1.
  if ((result = state_.object->SetChannel(state_.subPart > 0 ? state_.subPart : 1)) != 0) {
    // False because the object is not in the list yet.
    DiscardNewObject(false);
    return result;
  }

  // Identification is over, so bus errors are reported again and the time-out goes from 1000 to
  // 3000 for normal use.
  bus->SetErrorMessageCallback(state_.callback);
  if ((result = bus->Setting(SETTING_TIMEOUT, 3000)) != 0) {
    // `bus` still belongs to this function here, so discarding the object leaves it usable for the
    // error path and it is released on return.
    DiscardNewObject(false);
    return busFailure(result);
  }

  int added = voltsource::Objects().Add(state_.object, state_.id, state_.slot);
  if (added != 0) {
    DiscardNewObject(false);
    ReportInterfaceError("Error code %d from Object list when updating the global object table", added);
    return 3;
  }

  // The object owns the bus object from here on, whatever its Initialize
  // gives. A failed set-up is released at once, so the instrument stays free
  // for the next attempt.
  result = state_.object->Initialize(bus.release(), state_.id.c_str(), state_.type.c_str());
  // True because Add has succeeded: the entry must leave the list together with the object, or a
  // later Find would return a deleted one. The caller gets the model's own code.
  if (result != 0) DiscardNewObject(true);
  return result;
}

// ---------------------------------------------------------------------------
// Operations

int CIfcPowerSupply::GetIdentification(char* manufacturer, int manufacturerSize, char* model, int modelSize,
                                       char* serialNumber, int serialNumberSize, char* revision, int revisionSize) {
  return OnObject("GetIdentification", [&](CBasePowerSupply* o) {
    return o->GetIdentification(manufacturer, manufacturerSize, model, modelSize, serialNumber, serialNumberSize,
                                revision, revisionSize);
  });
}

int CIfcPowerSupply::Reset() {
  return OnObject("Reset", [&](CBasePowerSupply* o) { return o->Reset(); });
}

int CIfcPowerSupply::ResetOnCondition() {
  return OnObject("ResetOnCondition", [&](CBasePowerSupply* o) { return o->ResetOnCondition(); });
}

int CIfcPowerSupply::ShowWindow(int show) {
  return OnObject("ShowWindow", [&](CBasePowerSupply* o) { return o->ShowWindow(show); });
}

// A sub-part from the id fixes the channel, so choosing another is refused with 2. Otherwise the
// range is 1 to the type's channel count: an HP6623A takes 1 to 3, a type without a channel rule
// only 1.
int CIfcPowerSupply::SetChannel(int channel) {
  return Guarded("SetChannel", [&]() -> int {
    CBasePowerSupply* object = state_.object;
    if (!object) return NoObject();
    if (state_.subPart > 0) {
      ReportInterfaceError("Channel already defined in registry");
      return 2;
    }
    if (channel < 1 || channel > voltsource::ChannelsOfType(state_.type)) {
      ReportInterfaceError("The channel %d is invalid for instrument %s!\n", channel, state_.type.c_str());
      return 2;
    }
    std::lock_guard<plat::CriticalSection> guard(object->InstrumentLock());
    return object->SetChannel(channel);
  });
}

int CIfcPowerSupply::SetErrorMessageCallback(ErrorMessageCallback callback) {
  return Guarded("SetErrorMessageCallback", [&]() -> int {
    if (!state_.object) return NoObject();
    // `this` identifies the handle to the shared object, as in Initialize and the destructor.
    return state_.object->RegisterErrorMessageCallback(callback, this);
  });
}

int CIfcPowerSupply::SetIntelligence(int on) {
  return Guarded("SetIntelligence", [&]() -> int {
    if (!state_.object) return NoObject();
    // Only the low byte of `on` counts: 1 switches tracking on, 0x100 switches it off.
    return state_.object->SetStateTracking((on & 0xFF) != 0);
  });
}

int CIfcPowerSupply::SetTimeout(double seconds) {
  return OnObject("SetTimeout", [&](CBasePowerSupply* o) {
    o->SetTimeout(seconds);
    return 0;
  });
}

int CIfcPowerSupply::EnableErrorAlertInUserThread(bool enable) {
  return Guarded("EnableErrorAlertInUserThread", [&]() -> int {
    if (!state_.object) return NoObject();
    return state_.object->EnableErrorAlertInUserThread(enable);
  });
}

int CIfcPowerSupply::GetNumberOfInstances() {
  return Guarded("GetNumberOfInstances", [&]() -> int {
    if (!state_.object) return NoObject();
    // Two handles initialised for the same id and slot give 2.
    return voltsource::Objects().GetCount(state_.object);
  });
}

int CIfcPowerSupply::MeasureCurrent(double* current) {
  return OnChannel("MeasureCurrent", [&](CBasePowerSupply* o) { return o->MeasureCurrent(current); });
}
int CIfcPowerSupply::MeasurePower(double* power) {
  return OnChannel("MeasurePower", [&](CBasePowerSupply* o) { return o->MeasurePower(power); });
}
int CIfcPowerSupply::MeasureVoltage(double* voltage) {
  return OnChannel("MeasureVoltage", [&](CBasePowerSupply* o) { return o->MeasureVoltage(voltage); });
}
int CIfcPowerSupply::MeasurePeakCurrent(double* high, double* low) {
  return OnChannel("MeasurePeakCurrent", [&](CBasePowerSupply* o) { return o->MeasurePeakCurrent(high, low); });
}
int CIfcPowerSupply::ResetProtection() {
  return OnChannel("ResetProtection", [&](CBasePowerSupply* o) { return o->ResetProtection(); });
}
int CIfcPowerSupply::SetCurrentLimit(double limit, double delay, int protectionState) {
  return OnChannel("SetCurrentLimit",
                   [&](CBasePowerSupply* o) { return o->SetCurrentLimit(limit, delay, protectionState); });
}
int CIfcPowerSupply::SetOutput(int state) {
  return OnChannel("SetOutput", [&](CBasePowerSupply* o) { return o->SetOutput(state); });
}
// The three overloads keep the value's type, so the model's matching overload runs; merging them
// would convert an int or bool to double on the way. The bool form has no `applyNow`.
int CIfcPowerSupply::SetParameter(int parameter, double value, bool applyNow) {
  return OnChannel("SetParameter", [&](CBasePowerSupply* o) { return o->SetParameter(parameter, value, applyNow); });
}
int CIfcPowerSupply::SetParameter(int parameter, int value, bool applyNow) {
  return OnChannel("SetParameter", [&](CBasePowerSupply* o) { return o->SetParameter(parameter, value, applyNow); });
}
int CIfcPowerSupply::SetParameter(int parameter, bool value) {
  return OnChannel("SetParameter", [&](CBasePowerSupply* o) { return o->SetParameter(parameter, value); });
}
int CIfcPowerSupply::SetVoltage(double voltage, double overVoltage) {
  return OnChannel("SetVoltage", [&](CBasePowerSupply* o) { return o->SetVoltage(voltage, overVoltage); });
}
int CIfcPowerSupply::SwitchPolarity(int polarity) {
  return OnChannel("SwitchPolarity", [&](CBasePowerSupply* o) { return o->SwitchPolarity(polarity); });
}
int CIfcPowerSupply::SetCurrentMeasurementRange(double current) {
  return OnChannel("SetCurrentMeasurementRange",
                   [&](CBasePowerSupply* o) { return o->SetCurrentMeasurementRange(current); });
}
// The text is passed on as given: selecting the channel does not put a channel number into it, so
// a command for a supply that expects one must already carry it.
int CIfcPowerSupply::Send(const char* command) {
  return OnChannel("Send", [&](CBasePowerSupply* o) { return o->Send(command); });
}
// The instrument lock is held until the answer is in, so a locked operation of another handle
// cannot slip between query and answer, but has to wait.
int CIfcPowerSupply::SendReceive(const char* command, char* answer, int* length) {
  return OnChannel("SendReceive", [&](CBasePowerSupply* o) { return o->SendReceive(command, answer, length); });
}
