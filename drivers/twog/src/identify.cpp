/*
 * Binds a handle to the one tester object of its instrument. Identify resolves the logical id,
 * then joins an object already in the list, or opens the bus, asks "*IDN?", derives a type name
 * from the answer and creates the model class that the type table names. Both interfaces run the
 * same code; two policy records hold their texts, lengths and degrees of strictness. The object
 * list takes no lock here, so callers hold LibraryLock around Identify. The bus object belongs to
 * the call until a new tester object takes it over.
 */
#include "identify.h"

#include "ag8960.h"
#include "ag8968a.h"
#include "age6601a.h"
#include "anmt8820.h"
#include "rscmu200.h"

#include "handles.h"

#include <benchplat/clock.h>
#include <driverframe/parse.h>

#include <cfloat>
#include <cstring>

namespace cellprobe2 {
namespace {

// Maps a type name to the class number that CreateTester takes. The names have the form that
// Detect and the test application step build: model E5515C with application E1968A gives "AGE5515C
// E1968A", class 1.
constexpr TTesterType kTypes[] = {
    {"AGE5515A E1960A", 0}, {"AGE5515B E1960A", 0}, {"AGE5515C E1960A", 0}, {"AGE5515C", 1},
    {"AGE5515B E1968A", 1}, {"AGE5515C E1968A", 1}, {"AGE5515B E1985A", 1}, {"AGE5515C E1985A", 1},
    {"AGE5515B E1987A", 1}, {"AGE5515C E1987A", 1}, {"AGE5515B", 1},        {"AGE5515C E6703D", 1},
    {"ANMT8815A", 2},       {"ANMT8820A", 2},       {"ANMT8815B", 2},       {"ANMT8820B", 2},
    {"RSCMU200", 3},        {"RSCMU200v30", 4},     {"AGE6601A", 5},
};
static_assert(sizeof kTypes / sizeof kTypes[0] == 19, "the type table has 19 rows");

driverframe::CClassFactories<TesterFactory>& Factories() {
  // Created at its first use, so a class may be registered during static initialisation of another
  // source file.
  static driverframe::CClassFactories<TesterFactory> factories;
  return factories;
}

std::string Cut(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

size_t CountBlanks(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == ' ';
  return n;
}

// What "*IDN?" told: the fields the identification uses.
struct TAnswer {
  std::string manufacturer, model;
  std::string afterThird;  // the whole text after the third comma
  bool hasFirmware = false;
};

}  // namespace

std::span<const TTesterType> SupportedTesterTypes() { return kTypes; }

const TTesterType* FindTesterType(const std::string& type) { return driverframe::FindTypeRow(kTypes, type); }

std::string SupportedTypeList() { return driverframe::JoinTypeNames(kTypes); }

void RegisterTesterClass(int classId, TesterFactory factory) { Factories().Register(classId, factory); }

std::unique_ptr<CBaseGsmMobileTester> CreateTester(int classId) {
  // A registered factory goes before the built-in class of the same number, so registering can
  // replace a model as well as add one.
  if (TesterFactory factory = Factories().Find(classId)) return factory();
  // The library's own model classes, by class number.
  switch (classId) {
    case 0: return std::make_unique<CAg8960x>();
    case 1: return std::make_unique<CAg8968A>();
    case 5: return std::make_unique<CAgE6601A>();
    case 2: return std::make_unique<CAnMt8820a>();
    case 3: return std::make_unique<CRsCmu200>();
    case 4: return std::make_unique<CRsCmu200v30>();
    // A number without a class gets the base object, whose InitializeWithoutReset reports that it
    // is not implemented; Identify then fails and unbinds it.
    default: return std::make_unique<CBaseGsmMobileTester>();
  }
}

// Identify adds one reference for each handle it binds. Remove returns the references left, and at
// 0 CHandle::Unbind destroys the object.
driverframe::CObjectList<CBaseGsmMobileTester>& Objects() {
  static driverframe::CObjectList<CBaseGsmMobileTester> objects;
  return objects;
}

// One lock for both interfaces, because their handles share the same object list.
plat::CriticalSection& LibraryLock() {
  static plat::CriticalSection lock;
  return lock;
}

// Macros and not constants, so that the names join the neighbouring string literals at compile
// time.
#define CP2_TESTER_FUNCTION "GsmMobileTester_InitializeWithoutReset2"
#define CP2_GENERATOR_FUNCTION "GsmMobileTester_InitializeWithoutReset"

// configuredTypeRoom is typeLength plus one for the closing null: 21 for 20 characters here, 25
// for 24 in the generator's record. Keep the two in step.
const TIdentifyPolicy kTesterPolicy{
    .caption = "ERROR in the interface class of cellprobe2.dll",
    .idLength = 99,
    .typeLength = 20,
    .configuredTypeRoom = 21,
    .e5515Marker = "E5515",
    .hpPrefix = false,
    .soundCard = false,
    .generatorHandle = false,
    .registerOnReuse = true,
    .strictAnswer = true,
    .reportOpenFailure = true,
    .firstUseRule = true,
    .boundMismatch = "Instrument %s requested as type %s has allready been created as type %s in function "
                     CP2_TESTER_FUNCTION ".",
    .sharedMismatch = "Instrument %s, requested as type %s, has already been created as type %s in function "
                      CP2_TESTER_FUNCTION ".",
    .busError = "Bus server error %d has occured in function " CP2_TESTER_FUNCTION ".",
    .identifyTimeout = "Unable to identify instrument %s in function " CP2_TESTER_FUNCTION ".",
    .listAdd = "Unable to add this interface instance to the global list in function " CP2_TESTER_FUNCTION ".",
    .reuseRegister = "Unable to register the error message callback in function " CP2_TESTER_FUNCTION ".",
    .newRegister = "Failed to register error message callback in method " CP2_TESTER_FUNCTION ". Continuing.",
    .newRegisterCode = 2,
    .newRegisterFails = false,
    .noComma = "Could not find ',' in response from instrument; aborting.",
    .noSecondComma = "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type.",
    .conversionError = "Conversion error in method InitializeWithoutReset2.",
    .firmwareNotFound = "Firmware version not found in instrument response in method InitializeWithoutReset2.",
    .notAcknowledged = "The instrument type %s for instrument id %s is not acknowledged by this driver, function "
                       CP2_TESTER_FUNCTION ".\nSupported instrument types in this dll are: %s\n",
    .wrongDriver = "The expected instrument type %s (set in registry) for instrument id %s\n has been detected of "
                   "type %s. \nCannot use wrong driver when a dedicated driver exist. \nError in function "
                   CP2_TESTER_FUNCTION ". \n",
    .invalidType = "The instrument type %s for instrument id %s is invalid in function " CP2_TESTER_FUNCTION
                   ".\nSupported instrument types in this dll are: %s\n",
};

// The empty texts belong to steps this policy does not take or whose failure it drops. Turning on
// registerOnReuse or strictAnswer means filling them in as well.
const TIdentifyPolicy kGeneratorPolicy{
    .caption = "ERROR in interface object of file wavesource.dll.",
    .idLength = 24,
    .typeLength = 24,
    .configuredTypeRoom = 25,
    .e5515Marker = "AGE5515",
    .hpPrefix = true,
    .soundCard = true,
    .generatorHandle = true,
    .registerOnReuse = false,
    .strictAnswer = false,
    .reportOpenFailure = false,
    .firstUseRule = false,
    .boundMismatch = "Instrument %s requested as type %s has allready been created as type %s.",
    .sharedMismatch = "The instrument %s have been requested to be of type %s\nbut have already been created of "
                      "type %s.",
    .busError = "Bus server error %d has occured in function " CP2_GENERATOR_FUNCTION ".",
    .identifyTimeout = "Unable to identify instrument %s in function " CP2_GENERATOR_FUNCTION ".",
    .listAdd = "Unable to add this interface instance to the global list in function " CP2_GENERATOR_FUNCTION ".",
    .reuseRegister = "",
    .newRegister = "Failed to set error message callback in method CGenerator_Initialize.",
    .newRegisterCode = 0,
    .newRegisterFails = true,
    .noComma = "Wrong format in response to \"*IDN?\", failed to find ','.",
    .noSecondComma = "",
    .conversionError = "",
    .firmwareNotFound = "",
    .notAcknowledged = "The instrument type %s for instrument id %s is not acknowledged by this driver, function "
                       CP2_GENERATOR_FUNCTION ".\nSupported instrument types in this dll are: %s\n",
    .wrongDriver = "The expected instrument type %s (set in registry) for instrument id %s\n has been detected of "
                   "type %s. \nCannot use wrong driver when a dedicated driver exist. \nError in function "
                   CP2_GENERATOR_FUNCTION ". \n",
    .invalidType = "The instrument type %s for instrument id %s is invalid in function " CP2_GENERATOR_FUNCTION
                   ".\nSupported instrument types in this dll are: %s\n",
};

namespace {

// The firmware rules by manufacturer: the detected type, the firmware number.
// A rule that fails gives its code 3 text (null: no failure).
struct TDetection {
  std::string type;
  std::string firmwareText;
  double firmwareNumber = -DBL_MAX;
  const char* failure = nullptr;
};

// The manufacturer decides the prefix of the type and the place of the firmware number. The type
// is set even when the number cannot be read; whether that failure counts is settled at the end.
TDetection Detect(const TIdentifyPolicy& policy, const TAnswer& answer) {
  TDetection d;
  // The firmware field: its first 20 characters, else the field without its
  // closing line feed.
  if (answer.hasFirmware) {
    // A field of 20 characters and a line feed has 21, so the cut to 20 removes the line feed too;
    // shorter fields need it taken off separately.
    std::string_view field(answer.afterThird);
    if (field.size() >= 21)
      field = field.substr(0, kFirmwareLength);
    else if (!field.empty() && field.back() == '\n')
      field.remove_suffix(1);
    d.firmwareText = std::string(field);
  }
  const std::string& model = answer.model;
  const std::string& firmware = d.firmwareText;
  // Text that is not a number leaves the firmware number at -DBL_MAX and notes the failure.
  auto read = [&](std::string_view text) {
    double number = 0.0;
    if (driverframe::ParseReal(text, &number))
      d.firmwareNumber = number;
    else
      d.failure = policy.conversionError;
  };
  if (driverframe::EqualNoCase(answer.manufacturer, "AGILENT TECHNOLOGIES")) {
    // The number starts at the third character: "A.05.10" hands on "05.10". A rest of three
    // characters or fewer is not read at all, and the number stays -DBL_MAX without a failure.
    if (answer.afterThird.size() > 3) read(std::string_view(firmware).substr(firmware.size() < 2 ? firmware.size() : 2));
    // The model may come bare or behind a series name. "E5515C" has no blank and becomes
    // "AGE5515C"; "8960 Series 10 E5515C" has three, and the text after the third gives the same
    // type. One or two blanks leave the model as it is, without a prefix.
    const size_t blanks = CountBlanks(model);
    if (blanks == 0) {
      d.type = "AG" + model;
    } else if (blanks >= 3) {
      size_t at = 0;
      for (int i = 0; i < 3; ++i) at = model.find(' ', at) + 1;
      d.type = "AG" + model.substr(at);
    } else {
      d.type = model;
    }
  } else if (driverframe::EqualNoCase(answer.manufacturer, "ANRITSU")) {
    // The number ends at the first blank: "12.50 #005" gives 12.50. A field without a blank counts
    // as not found.
    size_t blank = firmware.find(' ');
    if (blank == std::string::npos)
      d.failure = policy.firmwareNotFound;
    else
      read(std::string_view(firmware).substr(0, blank));
    d.type = "AN" + model;
  } else if (driverframe::EqualNoCase(answer.manufacturer, "ROHDE&SCHWARZ")) {
    // An "x" stands where the decimal point belongs, and the next point ends the number: "3x50.10"
    // is read as "3.50".
    size_t x = firmware.find('x');
    if (x != std::string::npos) {
      size_t point = firmware.find('.', x + 1);
      if (point == std::string::npos)
        d.failure = policy.firmwareNotFound;
      else
        read(firmware.substr(0, x) + "." + firmware.substr(x + 1, point - x - 1));
    } else {
      // Without an "x" the first character is dropped, so "V3.50" gives "3.50"; an empty field
      // stays empty.
      read(std::string_view(firmware).substr(firmware.empty() ? 0 : 1));
    }
    std::string rsModel = model;
    // Both tests look at the model as received. The results, with the prefix, match the table rows
    // "RSCMU200" (class 3) and "RSCMU200v30" (class 4).
    if (model.find("CMU 200-1100.0008.02") != std::string::npos) rsModel = "CMU200";
    if (model.find("CMU 200-1100.0008.30") != std::string::npos) rsModel = "CMU200v30";
    d.type = "RS" + rsModel;
  } else if (policy.hpPrefix && driverframe::EqualNoCase(answer.manufacturer, "HEWLETT-PACKARD")) {
    d.type = "HP" + model;
  } else {
    d.type = model;
  }
  // A lenient policy goes on with the type alone; an unread firmware number stays -DBL_MAX.
  if (!policy.strictAnswer) d.failure = nullptr;
  return d;
}

}  // namespace

// The type buffer works both ways: a name in it is a demand, an empty one asks for the type. Bus
// failures return 5, an unreadable answer 3, conflicts of type or list 1; a failed initialisation
// of the model returns its own code. Except for a handle bound before the call, a failure leaves
// the handle without an object. The caller holds LibraryLock.
int Identify(CHandle& handle, ErrorMessageCallback callCallback, const char* id, char* type, int typeRoom,
             bool reset) {
  const TIdentifyPolicy& policy = handle.Policy();
  THandleState& state = handle.State();
  const void* callOwner = &handle;
  auto report = [&](int code, const char* format, auto... values) {
    return handle.ReportInterfaceError(code, format, values...);
  };
  const bool typeGiven = type && typeRoom > 0;
  // The text is read no further than the room given, so it need not end with a null. A null buffer
  // or no room means that no type is demanded and none is handed back.
  const std::string requested = typeGiven ? std::string(type, strnlen(type, static_cast<size_t>(typeRoom))) : "";
  auto giveType = [&] {
    if (typeGiven) driverframe::CopyText(type, typeRoom, state.type);
  };

  // A bound handle only compares types.
  if (state.object) {
    if (typeGiven && requested.empty()) giveType();
    if (!requested.empty() && !driverframe::EqualNoCase(requested, state.type))
      return report(1, policy.boundMismatch, state.id.c_str(), requested.c_str(), state.type.c_str());
    // Tells GsmMobileTester_Initialize that the object is already in use, so that it leaves out
    // the reset.
    if (policy.firstUseRule) state.object->ClearFirstUse();
    return 0;
  }

  // Resolve the id with a bus object of this call's own; it is destroyed on
  // every way out but the last, so that the instrument is free again.
  auto bus = std::make_unique<CBusBroker>(nullptr);
  bool soundCard = false;
  {
    int slot = -1, subPart = -1;
    char instrumentId[BUS_ID_ROOM] = {};
    char instrumentClass[BUS_ID_ROOM] = {};
    if (bus->GetInfo(id ? id : "", &slot, &subPart, instrumentId, instrumentClass) == 0) {
      state.id = Cut(instrumentId, policy.idLength);
      state.slot = slot;
      state.subPart = subPart;
      state.resolution = 0;
      if (policy.soundCard && driverframe::EqualNoCase(instrumentClass, "PCSoundCard")) {
        soundCard = true;
        state.subPart = 0;
        state.type = "PCSoundCard";
      }
    } else {
      // An id that cannot be resolved is taken as the instrument id itself, without slot or
      // sub-part; a null id counts as an empty one.
      state.id = Cut(id ? id : "", policy.idLength);
      state.slot = -1;
      state.subPart = -1;
      state.resolution = -1;
    }
  }

  // An object that another handle opened.
  if (CBaseGsmMobileTester* shared = Objects().Find(state.id, -1)) {
    // The shared object has its own bus object, so this call's is given up at once.
    bus.reset();
    state.type = Cut(shared->Type(), policy.typeLength);
    if (typeGiven && requested.empty()) giveType();
    if (!requested.empty() && requested != state.type)
      return report(1, policy.sharedMismatch, state.id.c_str(), requested.c_str(), state.type.c_str());
    // Adding the same object again raises its count, which keeps it alive until this handle has
    // let go as well.
    if (Objects().Add(shared, state.id, -1) != 0) return report(1, "%s", policy.listAdd);
    state.object = shared;
    if (policy.registerOnReuse && shared->RegisterErrorMessageCallback(callOwner, callCallback) != 0) {
      // The reference was added just above, so Unbind has to take it back. The object stays,
      // because the other handle still holds its own.
      handle.Unbind();
      return report(1, "%s", policy.reuseRegister);
    }
    if (policy.firstUseRule) shared->ClearFirstUse();
    return 0;
  }

  int result = 0;
  auto busFailure = [&](int code) { return report(5, policy.busError, code); };
  TDetection detected;
  if (!soundCard) {
    // Open the instrument.
    if (!requested.empty()) {
      state.type = Cut(requested, policy.typeLength);
      result = bus->Initialize(state.id.c_str(), nullptr, 0);
    } else {
      // With no type demanded, the bus object is asked for the configured one. When that is empty
      // too, the detected type is taken further down.
      std::string configured(static_cast<size_t>(policy.configuredTypeRoom), '\0');
      result = bus->Initialize(state.id.c_str(), configured.data(), policy.configuredTypeRoom);
      state.type = Cut(configured.c_str(), policy.typeLength);
    }
    if (result != 0) {
      // The generator interface returns the code without a report here, while later bus failures
      // are reported for both.
      if (!policy.reportOpenFailure) return 5;
      return busFailure(result);
    }
    if ((result = bus->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs)) != 0) return busFailure(result);
    // Comes before the first query and only for GsmMobileTester_Initialize; the other entry points
    // leave the instrument's state alone.
    if (reset && (result = bus->DevClear()) != 0) return busFailure(result);
    bus->SetErrorMessageCallback(nullptr);
    // An answer still pending from before is read and dropped.
    if ((result = bus->Setting(SETTING_TIMEOUT, 200)) != 0) return busFailure(result);
    {
      char drain[100] = {};
      int length = sizeof drain;
      // The result is ignored on purpose: with nothing pending, the read runs into its time-out.
      // That is why the time-out is cut to 200 ms for this one read and put back before "*IDN?".
      bus->Receive(drain, &length);
    }
    if ((result = bus->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs)) != 0) return busFailure(result);

    char idn[100] = {};
    int length = sizeof idn;
    result = bus->SendReceive("*IDN?", idn, &length);
    // Silence gets its own text and code 1, apart from the other bus failures with code 5.
    if (result == BUS_ERR_TIMEOUT) return report(1, policy.identifyTimeout, state.id.c_str());
    if (result != 0) return busFailure(result);
    // A reported length from 0 to 99 limits the text; another value falls back to 99 characters.
    // Either way it ends at the first null.
    std::string_view text(idn, strnlen(idn, length >= 0 && length < static_cast<int>(sizeof idn) ? length : sizeof idn - 1));

    // Manufacturer, model, serial number, firmware.
    TAnswer answer;
    // For "A,B,C,D" the manufacturer is A, the model B and the firmware field D; C is skipped. A
    // strict policy needs all three commas, the lenient one only the first.
    size_t first = text.find(',');
    if (first == std::string_view::npos) return report(3, "%s", policy.noComma);
    answer.manufacturer = Cut(text.substr(0, first), 99);
    std::string_view rest = SkipBlanks(text.substr(first + 1));
    size_t second = rest.find(',');
    if (second == std::string_view::npos) {
      if (policy.strictAnswer) return report(3, "%s", policy.noSecondComma);
      // The model is the last field in this case, so the line end still hangs on it and would
      // spoil the type.
      std::string_view model = rest;
      while (!model.empty() && (model.back() == '\n' || model.back() == '\r')) model.remove_suffix(1);
      answer.model = Cut(model, 99);
    } else {
      answer.model = Cut(rest.substr(0, second), 99);
      rest.remove_prefix(second + 1);
      size_t third = rest.find(',');
      if (third == std::string_view::npos) {
        if (policy.strictAnswer) return report(3, "%s", policy.noSecondComma);
      } else {
        answer.afterThird = std::string(rest.substr(third + 1));
        answer.hasFirmware = true;
      }
    }
    detected = Detect(policy, answer);
    if (detected.failure) return report(3, "%s", detected.failure);

    // An 8960 test set: the running test application joins the type.
    if (detected.type.find(policy.e5515Marker) != std::string::npos) {
      if ((result = bus->Send("SYST:APPL:FORM 'GSM'", 0)) != 0) return busFailure(result);
      plat::Sleep(100);
      char ta[100] = {};
      int taLength = sizeof ta;
      result = bus->SendReceive("SYST:CURR:TA:MODEL?", ta, &taLength);
      // A time-out is tolerated: the application name then stays empty.
      if (result != 0 && result != BUS_ERR_TIMEOUT) return busFailure(result);
      std::string application;
      if (result == 0) {
        std::string_view answerText(ta, strnlen(ta, sizeof ta - 1));
        // The answer is quoted, so the name is taken from the second character on, six at most. A
        // shorter name brings its closing quote and line end along, which the loop drops.
        std::string_view name = answerText.size() > 1 ? answerText.substr(1, 6) : std::string_view();
        for (char c : name)
          if (c != '"' && c != '\n' && c != '\r') application += c;
      }
      detected.type += " " + application;
      // A six-character application and four blanks leave room for the first ten characters of the
      // instrument's own firmware text. The firmware number was read before and does not change.
      detected.firmwareText = Cut(application + "    " + detected.firmwareText, kFirmwareLength);
    }
  }

  // The type in force.
  std::string classType = detected.type;
  // Neither the caller nor the configuration named a type, so the detected one applies.
  if (state.type.empty()) {
    state.type = Cut(detected.type, policy.typeLength);
  } else {
    if (!FindTesterType(state.type))
      return report(1, policy.notAcknowledged, state.type.c_str(), state.id.c_str(), SupportedTypeList().c_str());
    // The detected type only has to begin with the type in force, and the class follows the longer
    // name. "AGE5515C" accepts "AGE5515C E1960A" and gets class 0, though its own row says 1.
    if (detected.type.rfind(state.type, 0) != 0) {
      // A detected type from the table that does not fit is refused, since the configured class
      // would drive the wrong model.
      if (FindTesterType(detected.type))
        return report(1, policy.wrongDriver, state.type.c_str(), state.id.c_str(), detected.type.c_str());
      // An instrument this driver does not know, driven as configured.
      driverframe::WriteEventWarning(
          "cellprobe2", 0, "cellprobe2",
          driverframe::FormatText("Instrument %s detected as type %s is driven as the configured type %s.",
                                  state.id.c_str(), detected.type.c_str(), state.type.c_str()));
      classType = state.type;
    }
  }
  // This can still fail when no type was configured, because the detected name has not been looked
  // up until now.
  const TTesterType* row = FindTesterType(classType);
  if (!row) return report(1, policy.invalidType, state.type.c_str(), state.id.c_str(), SupportedTypeList().c_str());

  // A new object for the handle.
  state.object = CreateTester(row->classId).release();
  // The object is not in the list yet, so a failure unbinds with false, which destroys it without
  // touching the list. A failed registration ends the call for the generator interface; the tester
  // interface reports it and goes on.
  if (policy.generatorHandle) {
    if ((result = state.object->SetErrorMessageCallback(state.callback, callOwner)) != 0) {
      handle.Unbind(false);
      return report(result, "%s", policy.newRegister);
    }
  } else if (state.object->RegisterErrorMessageCallback(callOwner, state.callback) != 0) {
    report(policy.newRegisterCode, "%s", policy.newRegister);
  }
  // Handed out before the remaining steps, so the caller has the type even if one of them fails.
  giveType();
  if (Objects().Add(state.object, state.id, -1) != 0) {
    handle.Unbind(false);
    return report(1, "%s", policy.listAdd);
  }
  if ((result = bus->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs)) != 0) {
    // The object is listed by now, so the plain Unbind removes the entry before it destroys the
    // object.
    handle.Unbind();
    return busFailure(result);
  }
  // Stored ahead of the initialisation, so the model already has its firmware text and number
  // while it runs.
  state.object->SetFirmware(detected.firmwareText, detected.firmwareNumber);
  // The object owns the bus object from here, whatever its answer.
  result = state.object->InitializeWithoutReset(bus.release(), state.id.c_str(), state.type.c_str());
  // Destroys the new object, since no other handle can have joined it under the library lock, and
  // with it the bus object it adopted.
  if (result != 0) handle.Unbind();
  return result;
}

}  // namespace cellprobe2
