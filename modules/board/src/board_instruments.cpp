/*
 * Passes calls for an audio source, a multimeter and a JTAG player on to functions found by name
 * in libraries loaded at run time. Each wrapper owns a binder that holds the library and its entry
 * points. For the first two, Initialize loads, binds and has the library make a handle, which the
 * forwarding methods then hand to the library with each call. Tear-down runs the other way: the
 * handle is destroyed while the library's code is still loaded, then the entries are cleared and
 * the library is freed.
 */
#include "board_instruments.h"

namespace boardverify {

namespace {

// Turns each entry of the header's list into its text. The Slot enums expand the same lists, so a
// slot number always indexes its own name; an entry added to a list reaches both.
#define BOARDVERIFY_NAME(name) #name,
const char* const kGeneratorNames[] = {BOARDVERIFY_GENERATOR_ENTRIES(BOARDVERIFY_NAME)};
const char* const kMultiMeterNames[] = {BOARDVERIFY_MULTIMETER_ENTRIES(BOARDVERIFY_NAME)};
#undef BOARDVERIFY_NAME
const char* const kJtagNames[] = {"SVFload"};

// A library that lacks some functions is not turned away at load. Initialize therefore tests for
// itself the constructor and initialise entries it calls directly.
constexpr moduleframe::BinderRules kGeneratorRules{
    .defaultFile = CGenerator::kDefaultFile,
    .unloadableCode = CGenerator::kOwnFailure,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = CGenerator::kOwnFailure,
    .unloadableText = "Unable to load \"%s\"",
    .missingText = "Unable to get the address to function '%s'.",
    .invalidAddressText = "Invalid address to function '%s'.",
    .captionText = "ERROR in wrapper object of file %s.",
};

constexpr moduleframe::BinderRules kMultiMeterRules{
    .defaultFile = imCMultiMeter::kDefaultFile,
    .unloadableCode = imCMultiMeter::kOwnFailure,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = imCMultiMeter::kOwnFailure,
    .unloadableText = "Unable to load \"%s\"",
    .missingText = "Unable to get the address to function \"%s\" in imCMultiMeter.",
    .invalidAddressText = "Invalid address to function '%s'.",
    .captionText = "Error in wrapper object for file \"%s\".",
};

// Nothing is reported and an unloadable file counts as 0, so a missing player first shows when
// SVFload is called.
constexpr moduleframe::BinderRules kJtagRules{
    .defaultFile = CimJTAG::kDefaultFile,
    .unloadableCode = 0,
    .reportMissingAtLoad = false,
};

}  // namespace

// Usable only inside a member, since it names binder_ and handle_. GENERATOR(CGenerator_Reset)
// becomes a Forward call with slot k_CGenerator_Reset, the text "CGenerator_Reset" and the handle,
// typed by the function's declaration. __VA_OPT__ drops the comma when there are no further
// arguments.
#define GENERATOR(name, ...) binder_.Forward<decltype(&::name)>(k_##name, #name, handle_ __VA_OPT__(, ) __VA_ARGS__)
#define METER(name, ...) binder_.Forward<decltype(&::name)>(k_##name, #name, handle_ __VA_OPT__(, ) __VA_ARGS__)

// --- CGenerator --------------------------------------------------------------

CGenerator::CGenerator(ErrorMessageCallback callback)
    : binder_(callback, kGeneratorRules, kGeneratorNames, kSlotCount) {}

CGenerator::~CGenerator() {
  auto destroy = binder_.Entry<decltype(&::CGenerator_Destructor)>(k_CGenerator_Destructor);
  // The destroy function lives in the library, so it must run before ClearEntries and FreeLibrary.
  // The handle is null if Initialize never got as far as making one.
  if (handle_ != nullptr && destroy != nullptr) destroy(handle_);
  handle_ = nullptr;
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

int CGenerator::Initialize(const char* id, char* type, int typeLength, const char* fileName) {
  // Only the first successful pass loads and constructs. If the constructor entry is missing, the
  // handle stays null and the next call starts again from the load.
  if (handle_ == nullptr) {
    if (int result = binder_.Load(fileName); result != 0) return result;
    binder_.Bind();
    auto construct = binder_.Entry<decltype(&::CGenerator_Constructor)>(k_CGenerator_Constructor);
    if (construct == nullptr) {
      binder_.ReportInvalidAddress("CGenerator_Constructor");
      return kOwnFailure;
    }
    // The library writes the new handle through the pointer; the calls that follow depend on it.
    construct(&handle_, binder_.Callback());
  }
  auto initialize = binder_.Entry<decltype(&::CGenerator_Initialize)>(k_CGenerator_Initialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("CGenerator_Initialize");
    return kOwnFailure;
  }
  // A failure here keeps the handle, so a retry goes straight to this step, and the destructor
  // still destroys it.
  return initialize(handle_, id, type, typeLength);
}

int CGenerator::Reset() { return GENERATOR(CGenerator_Reset); }
void CGenerator::SetErrorMessageCallback(ErrorMessageCallback callback) {
  // The binder is switched first, so a report about the forwarded call itself already goes to the
  // new callback.
  binder_.SetCallback(callback);
  GENERATOR(CGenerator_SetErrorMessageCallback, callback);
}
int CGenerator::SetStateTracking(int on) { return GENERATOR(CGenerator_SetStateTracking, on); }
int CGenerator::SetTimeout(double seconds) { return GENERATOR(CGenerator_SetTimeout, seconds); }
int CGenerator::SetChannel(int channel) { return GENERATOR(CGenerator_SetChannel, channel); }
int CGenerator::SetAmplitude(double amplitude) { return GENERATOR(CGenerator_SetAmplitude, amplitude); }
int CGenerator::SetAmplitudeUnit(int unit) { return GENERATOR(CGenerator_SetAmplitudeUnit, unit); }
int CGenerator::SetFrequency(double hertz) { return GENERATOR(CGenerator_SetFrequency, hertz); }
int CGenerator::SetOutput(int on) { return GENERATOR(CGenerator_SetOutput, on); }

// --- imCMultiMeter -----------------------------------------------------------

imCMultiMeter::imCMultiMeter(ErrorMessageCallback callback)
    : binder_(callback, kMultiMeterRules, kMultiMeterNames, kSlotCount) {}

imCMultiMeter::~imCMultiMeter() { Release(); }

int imCMultiMeter::Initialize(const char* id, char* type, int typeLength, const char* fileName) {
  // Zero is the mark for no handle. Release sets it back, so Initialize after Release loads and
  // constructs afresh.
  if (handle_ == 0) {
    if (int result = binder_.Load(fileName); result != 0) return result;
    binder_.Bind();
    auto construct = binder_.Entry<decltype(&::CMultiMeter_Constructor)>(k_CMultiMeter_Constructor);
    if (construct == nullptr) {
      binder_.ReportInvalidAddress("CMultiMeter_Constructor");
      return kOwnFailure;
    }
    construct(&handle_, binder_.Callback());
  }
  auto initialize = binder_.Entry<decltype(&::CMultiMeter_Initialize)>(k_CMultiMeter_Initialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("CMultiMeter_Initialize");
    return kOwnFailure;
  }
  return initialize(handle_, id, type, typeLength);
}

void imCMultiMeter::Release() {
  auto destroy = binder_.Entry<decltype(&::CMultiMeter_Destructor)>(k_CMultiMeter_Destructor);
  // On a repeated call the handle is already 0, so the library's destroy function is not called
  // twice for it.
  if (handle_ != 0 && destroy != nullptr) destroy(handle_);
  handle_ = 0;
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

void imCMultiMeter::SetErrorMessageCallback(ErrorMessageCallback callback) {
  // Only the library is told. Unlike in CGenerator, the binder keeps the callback it was given at
  // construction for its own reports.
  METER(CMultiMeter_SetErrorMessageCallback, callback);
}
int imCMultiMeter::Reset() { return METER(CMultiMeter_Reset); }
int imCMultiMeter::SetStateTracking(int on) { return METER(CMultiMeter_SetStateTracking, on); }
int imCMultiMeter::GetMeasurement(double* value) { return METER(CMultiMeter_GetMeasurement, value); }
int imCMultiMeter::MeasureResistance(double* value, double range, double resolution) {
  return METER(CMultiMeter_MeasureResistance, value, range, resolution);
}
int imCMultiMeter::MeasureVoltageAc(double* value, double range, double resolution) {
  return METER(CMultiMeter_MeasureVoltageAc, value, range, resolution);
}
int imCMultiMeter::MeasureVoltageDc(double* value, double range, double resolution) {
  return METER(CMultiMeter_MeasureVoltageDc, value, range, resolution);
}
int imCMultiMeter::SetTrigger(int trigger, double delay) { return METER(CMultiMeter_SetTrigger, trigger, delay); }

// --- CimJTAG -----------------------------------------------------------------

CimJTAG::CimJTAG() : binder_(nullptr, kJtagRules, kJtagNames, 1) {}

// The player has no handle, so there is nothing to destroy before the library goes.
CimJTAG::~CimJTAG() {
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

int CimJTAG::Initialize(const char* fileName) {
  // Names are looked up only in a file that did load; after a failed load the slot has no function
  // for SVFload to find.
  if (binder_.Load(fileName) == 0) binder_.Bind();
  return 0;
}

int CimJTAG::SVFload(const char* svfFile) {
  // Slot 0 is the single name in kJtagNames. The player's own result is passed back unchanged.
  auto play = binder_.Entry<SVFloadFunction>(0);
  return play == nullptr ? kNoEntryPoint : play(svfFile);
}

}  // namespace boardverify
