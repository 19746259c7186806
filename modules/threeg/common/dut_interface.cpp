#include "dut_interface.h"

#include <cstring>
#include <string>

namespace threeg {

namespace {

#define THREEG_NAME(name) "uddut" #name,
const char* const kTrimNames[] = {THREEG_DUT_ENTRIES(THREEG_NAME)};
#undef THREEG_NAME

// threegverify's table: without the two names only the tuning module binds.
struct VerifyNames {
  const char* names[CDutInterface::kSlotCount];
  VerifyNames() {
    for (size_t i = 0; i < CDutInterface::kSlotCount; ++i) names[i] = kTrimNames[i];
    names[CDutInterface::k_GetPaSwitchPoints] = names[CDutInterface::k_StoreTxDeltaGainSwPoint] = nullptr;
  }
};
const VerifyNames kVerifyNames;

const moduleframe::BinderRules kRules{.defaultFile = CDutInterface::kDefaultFile,
                                      .emptyNameIsDefault = false,
                                      .unloadableCode = CDutInterface::kClientCode,
                                      .reportMissingAtLoad = true,
                                      .stopAtMissing = false,
                                      .unresolvedCallCode = CDutInterface::kClientCode};

struct OddText {
  CDutInterface::Slot slot;
  const char* text;
};
const OddText kOddTexts[] = {
    {CDutInterface::k_SetBaudrate, "Invalid address to function \"CDutInterface_SetBaudrate\"."},
    {CDutInterface::k_InitializeComPort, "Invalid address to function \"CDutInterface::uddutSetBaudrate\"."},
    {CDutInterface::k_SetPIAConfParametersAll,
     "Invalid address to function \"CDutInterface::SetPIAConfParametersAll\"."},
    {CDutInterface::k_GetTxTable, "Invalid address to function \"CDutInterface::uddutSetTxTable\"."},
    {CDutInterface::k_SetRMCDeactivate, "Invalid address to function \"CDutInterface::uddutSetRMCdeactivate\"."},
    {CDutInterface::k_GetXoFineTune, "Invalid address to function \"GetXoFineTune\"."},
    {CDutInterface::k_StoreXOFineTuneToGDFS, "Invalid address to function \"StoreXOFineTuneToGDFS\"."},
    {CDutInterface::k_Initialize, "Invalid address to function \"CDutInterface_Initialize\"."},
};

struct CommonTexts {
  std::string missing[CDutInterface::kSlotCount];
  CommonTexts() {
    for (size_t i = 0; i < CDutInterface::kSlotCount; ++i)
      missing[i] = std::string("Invalid address to function \"CDutInterface::") + kTrimNames[i] + "\".";
  }
};

}  // namespace

CDutInterface::CDutInterface(ErrorMessageCallback sink, Table table)
    : binder_(sink, kRules, table == Table::Trim ? kTrimNames : kVerifyNames.names, kSlotCount) {}

CDutInterface::~CDutInterface() { Release(); }

const char* CDutInterface::MissingText(Slot slot) {
  for (const OddText& odd : kOddTexts)
    if (odd.slot == slot) return odd.text;
  static const CommonTexts texts;
  return texts.missing[slot].c_str();
}

int CDutInterface::Initialize(const char* instrumentId, const char* zirovodurType, int reserved,
                              const char* libraryFile) {
  if (libraryFile && std::strlen(libraryFile) >= moduleframe::Binder::kFileNameSize) {
    binder_.Report("Unable to format filename string.");
    return kFileNameCode;
  }
  if (const int loaded = binder_.Load(libraryFile); loaded != 0) return loaded;
  binder_.Bind();
  auto initialize = binder_.Entry<decltype(&::uddutInitialize)>(k_Initialize);
  if (initialize == nullptr) {
    binder_.Report(MissingText(k_Initialize));
    return kClientCode;
  }
  return initialize(&handle_, binder_.Callback(), instrumentId, zirovodurType, reserved);
}

void CDutInterface::Release() {
  if (auto close = binder_.Entry<decltype(&::uddutClose)>(k_Close)) close(handle_);
  binder_.ClearEntries();
  binder_.FreeLibrary();
  handle_ = nullptr;
}

}  // namespace threeg
