#include "ifc_tester.h"

#include <driverframe/parse.h>

#include <cfloat>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "an_mt8820.h"
#include "rs_cmu200.h"

namespace cellprobe3 {
namespace {

template <class Model>
std::unique_ptr<CBase3gppMobileTester> Make(const void* owner, ErrorMessageCallback callback) {
  return std::make_unique<Model>(owner, callback);
}

// The library's own model classes by class number; one registered for a
// number (RegisterTesterClass) takes its place.
struct TModelClass {
  int classId;
  TesterFactory factory;
};
constexpr TModelClass kModelClasses[] = {
    {1, &Make<CAnMt8820a>},
    {2, &Make<CAnMt8820b>},
    {3, &Make<CRsCmu200>},
};

TesterFactory BuiltInClass(int classId) {
  for (const TModelClass& row : kModelClasses)
    if (row.classId == classId) return row.factory;
  return nullptr;
}

constexpr TTesterType kTypes[] = {
    {"AGE5515B", 0},  {"AGE5515C", 0},  {"ANMT8815A", 1},   {"ANMT8820A", 1}, {"ANMT8815B", 2},
    {"ANMT8820B", 2}, {"RSCMU200", 3},  {"RSCMU200v30", 3}, {"AGE6601A", 4},
};
static_assert(sizeof kTypes / sizeof kTypes[0] == 9, "the type table has 9 rows");

driverframe::CClassFactories<TesterFactory>& Factories() {
  static driverframe::CClassFactories<TesterFactory> factories;
  return factories;
}

constexpr const char* kConversion = "Conversion error in method ThreegppMobileTester_InitializeWithoutReset.";
constexpr const char* kReadFailure = "Conversion error in method InitializeWithoutReset.";
constexpr const char* kNoFirmware = "Firmware version not found in instrument response in method InitializeWithoutReset";

// Copies text into a 20-character field; false when it does not fit.
bool CopyField(std::string& field, std::string_view text) {
  if (text.size() > kIdLength) return false;
  field = std::string(text);
  return true;
}

std::string Cut(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

struct TDetection {
  std::string type;
  double version = -DBL_MAX;
  const char* failure = nullptr;  // code 3
};

TDetection Detect(const std::string& manufacturer, const std::string& model, const std::string& firmware) {
  TDetection d;
  auto read = [&](std::string_view text) {
    double number = 0.0;
    if (!driverframe::ParseReal(text, &number)) return false;
    d.version = number;
    return true;
  };
  if (driverframe::EqualNoCase(manufacturer, "AGILENT TECHNOLOGIES")) {
    // Firmware "A.08.14": the number from its third character.
    if (firmware.size() < 3 || !read(std::string_view(firmware).substr(2))) {
      d.failure = kReadFailure;
      return d;
    }
    std::string name = model;
    const std::string series = "8960 Series 10";
    size_t at = model.find(series);
    if (at != std::string::npos) {
      size_t from = model.find_first_not_of(' ', at + series.size());
      name.clear();
      if (from != std::string::npos && from > at + series.size())
        name = model.substr(from, model.find(' ', from) == std::string::npos ? std::string::npos
                                                                               : model.find(' ', from) - from);
    }
    d.type = "AG" + name;
  } else if (driverframe::EqualNoCase(manufacturer, "ANRITSU")) {
    size_t blank = firmware.find(' ');
    if (blank == std::string::npos) {
      d.failure = kNoFirmware;
      return d;
    }
    if (!read(std::string_view(firmware).substr(0, blank))) {
      d.failure = kReadFailure;
      return d;
    }
    auto has = [&](const char* part) { return model.find(part) != std::string::npos; };
    const char* name = nullptr;
    if (has("MT8820B"))
      name = "MT8820B";
    else if (has("MT8815B"))
      name = "MT8815B";
    else if (has("MT8820A"))
      name = d.version > 9.9 ? "MT8820B" : "MT8820A";
    else if (has("MT8815A"))
      name = d.version > 9.9 ? "MT8815B" : "MT8815A";
    if (!name) {
      d.failure = "Unknown Anritsu instrument model found in method InitializeWithoutReset.";
      return d;
    }
    d.type = std::string("AN") + name;
  } else if (driverframe::EqualNoCase(manufacturer, "ROHDE&SCHWARZ")) {
    std::string text;
    size_t x = firmware.find('x');
    if (x != std::string::npos) {
      size_t point = firmware.find('.', x + 1);
      if (point == std::string::npos) {
        d.failure = kNoFirmware;
        return d;
      }
      text = firmware.substr(0, x) + "." + firmware.substr(x + 1, point - x - 1);
    } else if (!firmware.empty()) {
      text = firmware.substr(1);
    }
    if (!read(text)) {
      d.failure = kReadFailure;
      return d;
    }
    std::string name = model;
    if (model.find("CMU 200-1100.0008.02") != std::string::npos)
      name = "CMU200";
    else if (model.find("CMU 200-1100.0008.30") != std::string::npos)
      name = "CMU200v30";
    d.type = "RS" + name;
  } else {
    d.type = model;
  }
  return d;
}

}  // namespace

std::span<const TTesterType> SupportedTesterTypes() { return kTypes; }

const TTesterType* FindTesterType(const std::string& type) { return driverframe::FindTypeRow(kTypes, type); }

std::string SupportedTypeList() { return driverframe::JoinTypeNames(kTypes); }

void RegisterTesterClass(int classId, TesterFactory factory) { Factories().Register(classId, factory); }

driverframe::CObjectList<CBase3gppMobileTester>& Objects() {
  static driverframe::CObjectList<CBase3gppMobileTester> objects;
  return objects;
}

plat::CriticalSection& LibraryLock() {
  static plat::CriticalSection lock;
  return lock;
}

}  // namespace cellprobe3

using namespace cellprobe3;

CIfc3gppMobileTester::~CIfc3gppMobileTester() {
  try {
    std::lock_guard<plat::CriticalSection> guard(LibraryLock());
    Unbind();
  } catch (...) {
  }
}

int CIfc3gppMobileTester::ReportInterfaceError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = driverframe::FormatTextCV(format, args);
  va_end(args);
  driverframe::ReportThrough(callback_, text, "ERROR in the interface of cellprobe3.dll");
  return code;
}

void CIfc3gppMobileTester::Unbind(bool listed) {
  CBase3gppMobileTester* object = object_;
  object_ = nullptr;
  if (!object) return;
  object->RegisterErrorMessageCallback(this, nullptr);
  if (listed && Objects().Remove(object) != 0) return;
  delete object;
}

int CIfc3gppMobileTester::InitializeWithoutReset(ErrorMessageCallback callback, const char* id, char* type) {
  const std::string requested = type ? std::string(type, strnlen(type, 255)) : "";

  // A bound handle only compares types.
  if (object_) {
    if (!requested.empty() && !driverframe::EqualNoCase(requested, type_))
      return ReportInterfaceError(1, "Instrument %s requested as type %s has allready been created as type %s.",
                                  id_.c_str(), requested.c_str(), type_.c_str());
    if (type && requested.empty()) driverframe::CopyText(type, imTYPE_ROOM3, type_);
    object_->ClearNewlyCreated();
    return 0;
  }

  // Resolve the id with a bus object of this call's own; it is destroyed on
  // every way out but the last, so the instrument is free again at once.
  auto bus = std::make_unique<CBusBroker>(nullptr);
  {
    int slot = -1, subPart = -1;
    char instrumentId[BUS_ID_ROOM] = {};
    char instrumentClass[BUS_ID_ROOM] = {};
    const bool known = bus->GetInfo(id ? id : "", &slot, &subPart, instrumentId, instrumentClass) == 0;
    if (!CopyField(id_, known ? std::string_view(instrumentId) : std::string_view(id ? id : "")))
      return ReportInterfaceError(3, "%s", kConversion);
  }

  // An object that another handle opened.
  if (CBase3gppMobileTester* shared = Objects().Find(id_, -1)) {
    bus.reset();
    type_ = Cut(shared->Type(), kIdLength);
    if (!requested.empty() && !driverframe::EqualNoCase(requested, type_))
      return ReportInterfaceError(1, "Instrument %s requested as type %s has allready been created as type %s.",
                                  id_.c_str(), requested.c_str(), type_.c_str());
    if (type && requested.empty()) driverframe::CopyText(type, imTYPE_ROOM3, type_);
    if (Objects().Add(shared, id_, -1) != 0)
      return ReportInterfaceError(
          1, "Unable to add this interface instance to the global list in function "
             "ThreegppMobileTester_InitializeWithoutReset.");
    object_ = shared;
    if (shared->RegisterErrorMessageCallback(this, callback) != 0) {
      Unbind();
      return ReportInterfaceError(
          1, "Unable to register the error message callback in function ThreegppMobileTester_InitializeWithoutReset.");
    }
    shared->ClearNewlyCreated();
    return 0;
  }

  // Open the instrument; the bus results of opening and identifying go back
  // unchanged.
  int result = 0;
  if (requested.empty()) {
    char configured[BUS_ID_ROOM] = {};
    result = bus->Initialize(id_.c_str(), configured, sizeof configured);
    type_ = Cut(configured, kIdLength);
  } else {
    if (!CopyField(type_, requested)) return ReportInterfaceError(3, "%s", kConversion);
    result = bus->Initialize(id_.c_str(), nullptr, 0);
  }
  if (result != 0) return result;
  if ((result = bus->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs)) != 0) return result;
  bus->SetErrorMessageCallback(nullptr);
  if ((result = bus->Setting(SETTING_TIMEOUT, 200)) != 0) return result;
  {
    char drain[100] = {};
    int length = sizeof drain;
    bus->Receive(drain, &length);
  }
  if ((result = bus->Setting(SETTING_TIMEOUT, kConnectionTimeoutMs)) != 0)
    return ReportInterfaceError(5, "Bus server error %d has occurred in function 3gppMobileTester_InitializeWithoutReset.",
                                result);
  char idn[100] = {};
  int length = sizeof idn;
  // A silent device is no tester: a time-out goes back as it came.
  if ((result = bus->SendReceive("*IDN?", idn, &length)) != 0) return result;

  // Manufacturer, model, serial number, firmware; without any comma all stay
  // empty and the expected type decides.
  std::string manufacturer, model, firmware;
  std::string_view text(idn, strnlen(idn, sizeof idn - 1));
  size_t first = text.find(',');
  if (first != std::string_view::npos) {
    manufacturer = Cut(text.substr(0, first), 99);
    std::string_view rest = text.substr(first + 1);
    size_t second = rest.find(',');
    if (second == std::string_view::npos)
      return ReportInterfaceError(3, "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type.");
    model = Cut(rest.substr(0, second), 99);
    rest.remove_prefix(second + 1);
    size_t third = rest.find(',');
    if (third == std::string_view::npos)
      return ReportInterfaceError(3, "Incorrect instrument response to \"*IDN?\"; failed to find ',' after Type.");
    std::string_view field = rest.substr(third + 1);
    if (field.size() >= 21)
      field = field.substr(0, kFirmwareLength);
    else if (!field.empty() && field.back() == '\n')
      field.remove_suffix(1);
    firmware = std::string(field);
  }
  TDetection detected;
  if (first != std::string_view::npos) detected = Detect(manufacturer, model, firmware);
  if (detected.failure) return ReportInterfaceError(3, "%s", detected.failure);

  // The expected type.
  if (type_.empty()) {
    type_ = Cut(detected.type, kIdLength);
  } else if (!driverframe::EqualNoCase(type_, detected.type)) {
    if (FindTesterType(detected.type))
      return ReportInterfaceError(
          1,
          "The expected instrument type %s (set in registry) for instrument id %s\nhas been detected as type "
          "%s.\nCannot use wrong driver when a dedicated driver exists.\n",
          type_.c_str(), id_.c_str(), detected.type.c_str());
    detected.type = type_;
  }
  const TTesterType* row = FindTesterType(detected.type);
  if (!row)
    return ReportInterfaceError(1,
                                "The instrument type %s for instrument id %s is invalid in function "
                                "3gppMobileTester_InitializeWithoutReset.\nSupported instrument types in this dll "
                                "are: %s\n",
                                type_.c_str(), id_.c_str(), SupportedTypeList().c_str());

  TesterFactory factory = Factories().Find(row->classId);
  if (!factory) factory = BuiltInClass(row->classId);
  if (!factory) return ReportInterfaceError(1, "Internal error: unrecognized class id");
  object_ = factory(this, callback_).release();
  if (type) driverframe::CopyText(type, imTYPE_ROOM3, type_);
  if (Objects().Add(object_, id_, -1) != 0) {
    Unbind(false);
    return ReportInterfaceError(
        1, "Unable to add this interface instance to the global list in function "
           "3gppMobileTester_InitializeWithoutReset.");
  }
  object_->SetFirmware(firmware, detected.version);
  // The object owns the bus object from here, whatever its answer; a model
  // that does not start is released at once.
  result = object_->InitializeWithoutReset(bus.release(), id_.c_str(), type_.c_str());
  if (result != 0) Unbind();
  return result;
}
