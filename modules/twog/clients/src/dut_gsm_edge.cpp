#include "twogclients/dut_gsm_edge.h"

#include <cstring>

namespace twogclients {

namespace {

#define TWOG_NAME(name) #name,
const char* const kTrimNames[] = {TWOG_PHONE_ENTRIES(TWOG_NAME)};
#undef TWOG_NAME

struct VerifyNames {
  const char* names[CDutGSMEDGE::kSlotCount];
  constexpr VerifyNames() : names{} {
    for (size_t i = 0; i < CDutGSMEDGE::kSlotCount; ++i) names[i] = kTrimNames[i];
    names[CDutGSMEDGE::k_uddutCalculateAndStoreFmGainToGDFS] = nullptr;
    names[CDutGSMEDGE::k_uddutStoreSingleBandPllBwToGDFS] = nullptr;
    names[CDutGSMEDGE::k_uddutStorePllBwTo2ndFmPathGDFS] = nullptr;
  }
};
const VerifyNames kVerifyNames;

constexpr moduleframe::BinderRules kRules{
    .unloadableCode = CDutGSMEDGE::kClientError,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = CDutGSMEDGE::kClientError,
    .captionText = CDutGSMEDGE::kCaption,
};

}  // namespace

#define FORWARD(name, reported, ...) \
  binder_.Forward<decltype(&::name)>(k_##name, reported, handle_ __VA_OPT__(, ) __VA_ARGS__)

CDutGSMEDGE::CDutGSMEDGE(ErrorMessageCallback errorSink, NameSet names)
    : binder_(errorSink, kRules, names == NameSet::kTrim ? kTrimNames : kVerifyNames.names, kSlotCount) {}

CDutGSMEDGE::~CDutGSMEDGE() { Close(); }

int CDutGSMEDGE::Initialize(const char* phoneId, const char* telephoneType, int lastWord, const char* libraryFile) {
  if (libraryFile == nullptr || *libraryFile == '\0') {
    binder_.Report("No udDut file name, unable to initialize in %s. ", "CDutGSMEDGE::Initialize");
    return kClientError;
  }
  // A name that does not fit is refused whole: a cut name could load another file.
  if (std::strlen(libraryFile) > moduleframe::Binder::kFileNameSize - 1) {
    binder_.Report("Unable to load file %s.", libraryFile);
    return kClientError;
  }
  if (!binder_.Loaded()) {
    if (int result = binder_.Load(libraryFile); result != 0) return result;
    binder_.Bind();
  }
  auto initialize = binder_.Entry<decltype(&::uddutInitialize)>(k_uddutInitialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("Initialize");
    return kClientError;
  }
  if (handle_ != nullptr) {
    if (auto close = binder_.Entry<decltype(&::uddutClose)>(k_uddutClose)) close(handle_);
    handle_ = nullptr;
  }
  return initialize(&handle_, binder_.Callback(), phoneId, telephoneType, lastWord);
}

void CDutGSMEDGE::Close() {
  auto close = binder_.Entry<decltype(&::uddutClose)>(k_uddutClose);
  if (close && handle_) close(handle_);
  handle_ = nullptr;
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

int CDutGSMEDGE::SetFastCallProcessingProgram(int program, char* answer, int size) {
  return FORWARD(uddutSetFastCallProcessingProgram, "SetFastCallProcessingProgram", program, answer, size);
}
int CDutGSMEDGE::SetReleaseFastCall(char* answer, int size) {
  return FORWARD(uddutSetReleaseFastCall, "SetReleaseFastCall", answer, size);
}
int CDutGSMEDGE::SetConnectFastCall(char* answer, int size) {
  return FORWARD(uddutSetConnectFastCall, "SetConnectFastCall", answer, size);
}
int CDutGSMEDGE::SetFastCallSystemType(int type, char* answer, int size) {
  return FORWARD(uddutSetFastCallSystemType, "SetFastCallSystemType", type, answer, size);
}
int CDutGSMEDGE::SetFastCallBroadcastChannel(int channel, char* answer, int size) {
  return FORWARD(uddutSetFastCallBroadcastChannel, "SetFastCallBroadcastChannel", channel, answer, size);
}
int CDutGSMEDGE::SetFastCallTrafficChannel(int channel, char* answer, int size) {
  return FORWARD(uddutSetFastCallTrafficChannel, "SetFastCallTrafficChannel", channel, answer, size);
}
int CDutGSMEDGE::SetFastCallTimeslot(int timeslot, char* answer, int size) {
  return FORWARD(uddutSetFastCallTimeslot, "SetFastCallTimeslot", timeslot, answer, size);
}
int CDutGSMEDGE::SetFastCallLoopbackType(int type, char* answer, int size) {
  return FORWARD(uddutSetFastCallLoopbackType, "SetFastCallLoopbackType", type, answer, size);
}
int CDutGSMEDGE::SetFastCallPowerLevel(int level, char* answer, int size) {
  return FORWARD(uddutSetFastCallPowerLevel, "SetFastCallPowerLevel", level, answer, size);
}
int CDutGSMEDGE::GetFastCallData(int* data, int count, char* text, int size) {
  return FORWARD(uddutGetFastCallData, "GetFastCallData", data, count, text, size);
}
int CDutGSMEDGE::SetFrequencyBandAndModulationType(const char* band, const char* modulation) {
  return FORWARD(uddutSetFrequencyBandAndModulationType, "SetFrequencyBandAndModulationType", band, modulation);
}
int CDutGSMEDGE::SetSwitchedTx0(int channel, int powTx, int vgaGain, int amOffset) {
  return FORWARD(uddutSetSwitchedTx0, "SetSwitchedTx0", channel, powTx, vgaGain, amOffset);
}
int CDutGSMEDGE::SetSwitchedTx1(int a, int b) { return FORWARD(uddutSetSwitchedTx1, "SetSwitchedTx1", a, b); }
int CDutGSMEDGE::ResetRadio() { return FORWARD(uddutResetRadio, "ResetRadio"); }
int CDutGSMEDGE::SetXoFineTune(int value) { return FORWARD(uddutSetXoFineTune, "SetXoFineTune", value); }
int CDutGSMEDGE::GetXoFineTune(int* value) { return FORWARD(uddutGetXoFineTune, "GetXoFineTune", value); }
int CDutGSMEDGE::SetXoCoarseTune(int value) { return FORWARD(uddutSetXoCoarseTune, "SetXoCoarseTune", value); }
int CDutGSMEDGE::GetXoCoarseTune(int* value) { return FORWARD(uddutGetXoCoarseTune, "GetXoCoarseTune", value); }
int CDutGSMEDGE::StoreXoCoarseTuneToGDFS(int value) {
  return FORWARD(uddutStoreXoCoarseTuneToGDFS, "StoreXoCoarseTuneToGDFS", value);
}
int CDutGSMEDGE::ReadRadioTemp(int* temperature) { return FORWARD(uddutReadRadioTemp, "ReadRadioTemp", temperature); }
int CDutGSMEDGE::SetSwitchedRx(int a, int b) { return FORWARD(uddutSetSwitchedRx, "SetSwitchedRx", a, b); }
int CDutGSMEDGE::StoreRSSIOffsetTableToGDFS() {
  return FORWARD(uddutStoreRSSIOffsetTableToGDFS, "StoreRSSIOffsetTableToGDFS");
}
int CDutGSMEDGE::ResetLocalRSSIOffsetTable() {
  return FORWARD(uddutResetLocalRSSIOffsetTable, "ResetLocalRSSIOffsetTable");
}
int CDutGSMEDGE::LearnRXGainControlParameters(const char* direction, int a) {
  return FORWARD(uddutLearnRXGainControlParameters, "LearnRXGainControlParameters", direction, a);
}
int CDutGSMEDGE::MeasRSSIAndCalcOffsetStoreLocal(const char* setting, int a, int* offset, int* value) {
  return FORWARD(uddutMeasRSSIAndCalcOffsetStoreLocal, "MeasRSSIAndCalcOffsetStoreLocal", setting, a, offset, value);
}
int CDutGSMEDGE::ClearLocalTables(int table) { return FORWARD(uddutClearLocalTables, "ClearLocalTables", table); }
int CDutGSMEDGE::RampControl(int a, int b, int c) { return FORWARD(uddutRampControl, "RampControl", a, b, c); }
int CDutGSMEDGE::SetPLLBandwith(int value) { return FORWARD(uddutSetPLLBandwith, "SetPLLBandwith", value); }
int CDutGSMEDGE::DisableLUT(int table) { return FORWARD(uddutDisableLUT, "DisableLUT", table); }
int CDutGSMEDGE::EnableLUT(int table) { return FORWARD(uddutEnableLUT, "EnableLUT", table); }
int CDutGSMEDGE::SetStaticTX2(int a, int b, int c, int d, int e) {
  return FORWARD(uddutSetStaticTX2, "SetStaticTX2", a, b, c, d, e);
}
int CDutGSMEDGE::StoreAMOffsetMSToLocalTable(const int* values, int a, int b, int count) {
  return FORWARD(uddutStoreAMOffsetMSToLocalTable, "StoreAMOffsetMSToLocalTable", values, a, b, count);
}
int CDutGSMEDGE::WriteAMOffsetMSLocalTableToGDFS(int a) {
  return FORWARD(uddutWriteAMOffsetMSLocalTableToGDFS, "WriteAMOffsetMSLocalTableToGDFS", a);
}
int CDutGSMEDGE::StoreAMRemapValuesToLocalTable(const int* values, int a) {
  return FORWARD(uddutStoreAMRemapValuesToLocalTable, "StoreAMRemapValuesToLocalTable", values, a);
}
int CDutGSMEDGE::WriteAMRemapValuesInLocalTableToGDFS(int a) {
  return FORWARD(uddutWriteAMRemapValuesInLocalTableToGDFS, "WriteAMRemapValuesInLocalTableToGDFS", a);
}
int CDutGSMEDGE::StoreAMOffsetValuesToGDFS(const int* values, int a) {
  return FORWARD(uddutStoreAMOffsetValuesToGDFS, "StoreAMOffsetValuesToGDFS", values, a);
}
int CDutGSMEDGE::GetVGAGAINTableFromGDFS(int* table) {
  return FORWARD(uddutGetVGAGAINTableFromGDFS, "rgiVGAGAIN", table);
}
int CDutGSMEDGE::SetAMScale(int scale) { return FORWARD(uddutSetAMScale, "SetAMScale", scale); }
int CDutGSMEDGE::StoreGainScaleReferenceValuesToGDFS(const int* values, int a) {
  return FORWARD(uddutStoreGainScaleReferenceValuesToGDFS, "StoreGainScaleReferenceValuesToGDFS", values, a);
}
int CDutGSMEDGE::GetVcoGainAndDiff(int a, double offset, double* gain, int* difference) {
  return FORWARD(uddutGetVcoGainAndDiff, "GetVcoGainAndDiff", a, offset, gain, difference);
}
int CDutGSMEDGE::CalculateAndStoreFmGainAllBandsToGDFS(int a, int b) {
  return FORWARD(uddutCalculateAndStoreFmGainAllBandsToGDFS, "CalculateAndStoreFmGainAllBandsToGDFS", a, b);
}
int CDutGSMEDGE::CalculateAndStoreFmGainToGDFS(int a, int b) {
  return FORWARD(uddutCalculateAndStoreFmGainToGDFS, "CalculateAndStoreFmGainToGDFS", a, b);
}
int CDutGSMEDGE::StorePllBwToGDFS(int value) { return FORWARD(uddutStorePllBwToGDFS, "StorePllBwToGDFS", value); }
int CDutGSMEDGE::StoreSingleBandPllBwToGDFS(int value) {
  return FORWARD(uddutStoreSingleBandPllBwToGDFS, "StoreSingleBandPllBwToGDFS", value);
}
int CDutGSMEDGE::StorePllBwTo2ndFmPathGDFS(int value) {
  return FORWARD(uddutStorePllBwTo2ndFmPathGDFS, "StorePllBwTo2ndFmPathGDFS", value);
}
int CDutGSMEDGE::MeasAmOffsetAmGainCoupling(int a, int count, const int* points, int* offsets) {
  return FORWARD(uddutMeasAmOffsetAmGainCoupling, "MeasAmOffsetAmGainCoupling", a, count, points, offsets);
}
int CDutGSMEDGE::StoreXOFineTuneToGDFS(int value) {
  return FORWARD(uddutStoreXOFineTuneToGDFS, "StoreXOFineTuneToGDFS", value);
}
int CDutGSMEDGE::GetPZTableFromGDFS(int* table) { return FORWARD(uddutGetPZTableFromGDFS, "rgiPZTable", table); }
int CDutGSMEDGE::GetAMGainScaleTableFromGDFS(int* table) {
  return FORWARD(uddutGetAMGainScaleTableFromGDFS, "GetAMGainScaleTableFromGDFS", table);
}
int CDutGSMEDGE::GetAMGainScaleInvTableFromGDFS(int* table) {
  return FORWARD(uddutGetAMGainScaleInvTableFromGDFS, "GetAMGainScaleInvTableFromGDFS", table);
}
int CDutGSMEDGE::StoreAMGainValuesToGDFS(const double* values, int a) {
  return FORWARD(uddutStoreAMGainValuesToGDFS, "StoreAMGainValuesToGDFS", values, a);
}
int CDutGSMEDGE::StoreAMCoefficientsToGDFS(int a, const double* coefficients) {
  return FORWARD(uddutStoreAMCoefficientsToGDFS, "StoreAMCoefficientsToGDFS", a, coefficients);
}
int CDutGSMEDGE::StorePMCoefficientsToGDFS(int a, const double* coefficients) {
  return FORWARD(uddutStorePMCoefficientsToGDFS, "StorePMCoefficientsToGDFS", a, coefficients);
}
int CDutGSMEDGE::StoreAMGainMSToGDFS(const int* values, int a) {
  return FORWARD(uddutStoreAMGainMSToGDFS, "StoreAMGainMSToGDFS", values, a);
}
int CDutGSMEDGE::SetInternalResets(int resets) {
  return FORWARD(uddutSetInternalResets, "SetInternalResets", resets);
}
int CDutGSMEDGE::VcoInternalCalibration(int a, double* gain, int* fmGain, int* pllValue) {
  return FORWARD(uddutVcoInternalCalibration, "VcoInternalCalibration", a, gain, fmGain, pllValue);
}
int CDutGSMEDGE::StateTrackToggle(int option) { return FORWARD(uddutStateTrackToggle, "StateTrackToggle", option); }

#undef FORWARD

}  // namespace twogclients
