#include "tester_client.h"

#include <cstring>
#include <string>

namespace threeg {

namespace {

#define THREEG_NAME(name) "ThreegppMobileTester_" #name,
const char* const kVerifyNames[] = {THREEG_TESTER_ENTRIES(THREEG_NAME)};
#undef THREEG_NAME

// threegtrim's table: the raw-command entries are not bound.
struct TrimNames {
  const char* names[C3gppMobileTester::kSlotCount];
  TrimNames() {
    for (size_t i = 0; i < C3gppMobileTester::kSlotCount; ++i) names[i] = kVerifyNames[i];
    names[C3gppMobileTester::k_Send] = names[C3gppMobileTester::k_Receive] =
        names[C3gppMobileTester::k_SendReceive] = nullptr;
    // Bound by hand (the newer name, then the older one).
    names[C3gppMobileTester::k_GetMeasuredVectorError2] = nullptr;
  }
};
const TrimNames kTrimNames;

struct VerifyNames {
  const char* names[C3gppMobileTester::kSlotCount];
  VerifyNames() {
    for (size_t i = 0; i < C3gppMobileTester::kSlotCount; ++i) names[i] = kVerifyNames[i];
    names[C3gppMobileTester::k_GetMeasuredVectorError2] = nullptr;
  }
};
const VerifyNames kVerifyTable;

const moduleframe::BinderRules kRules{.defaultFile = C3gppMobileTester::kDefaultFile,
                                      .unloadableCode = C3gppMobileTester::kClientCode,
                                      .reportMissingAtLoad = true,
                                      .stopAtMissing = false,
                                      .unresolvedCallCode = C3gppMobileTester::kClientCode};

// The texts of the slots whose reports differ from the common rule.
struct Texts {
  C3gppMobileTester::Slot slot;
  const char* missing;
  const char* exception;
};
const Texts kOddTexts[] = {
    {C3gppMobileTester::k_GetMeasuredBitErrorRate3,
     "Invalid address to function \"ThreegppMobileTester_GetMeasuredBitErrorRate\".", nullptr},
    {C3gppMobileTester::k_SetCalibrationFactor2,
     "Invalid address to function \"ThreegppMobileTester_SetCalibrationFactor\".",
     "Exception has occurred in function \"ThreegppMobileTester_SetCalibrationFactor\"."},
    {C3gppMobileTester::k_SetBetaFactors, "Invalid address to function \"TreegppMobileTester_SetBetaFactors\".",
     "Exeption has occurred in function \"TreegppMobileTester_SetBetaFactors\"."},
    {C3gppMobileTester::k_EnableErrorAlertInUserThread, nullptr,
     "Exception has occurred in function ThreegppMobileTester_EnableErrorAlertInUserThread."},
    {C3gppMobileTester::k_ClearCalibrationFactorTable,
     "Invalid address to function ThreegppMobileTester_ClearCalibrationFactorTable.",
     "Exception has occurred in function ThreegppMobileTester_ClearCalibrationFactorTable."},
    {C3gppMobileTester::k_Send, "Invalid address to function ThreegppMobileTester_Send.",
     "Exception has occurred in function ThreegppMobileTester_Send."},
    {C3gppMobileTester::k_Receive, "Invalid address to function ThreegppMobileTester_Receive.",
     "Exception has occurred in function ThreegppMobileTester_Receive."},
    {C3gppMobileTester::k_SendReceive, "Invalid address to function ThreegppMobileTester_SendReceive.",
     "Exception has occurred in function ThreegppMobileTester_SendReceive."},
};

// The common texts of every slot, built once.
struct CommonTexts {
  std::string missing[C3gppMobileTester::kSlotCount];
  std::string exception[C3gppMobileTester::kSlotCount];
  CommonTexts() {
    for (size_t i = 0; i < C3gppMobileTester::kSlotCount; ++i) {
      missing[i] = std::string("Invalid address to function \"") + kVerifyNames[i] + "\".";
      exception[i] = std::string("Exception has occurred in function \"") + kVerifyNames[i] + "\".";
    }
  }
};
const CommonTexts& Common() {
  static const CommonTexts texts;
  return texts;
}

}  // namespace

C3gppMobileTester::C3gppMobileTester(ErrorMessageCallback sink, Table table)
    : binder_(sink, kRules, table == Table::Trim ? kTrimNames.names : kVerifyTable.names, kSlotCount) {}

C3gppMobileTester::~C3gppMobileTester() { Release(); }

const char* C3gppMobileTester::MissingText(Slot slot) {
  for (const Texts& odd : kOddTexts)
    if (odd.slot == slot && odd.missing) return odd.missing;
  return Common().missing[slot].c_str();
}

const char* C3gppMobileTester::ExceptionText(Slot slot) {
  for (const Texts& odd : kOddTexts)
    if (odd.slot == slot && odd.exception) return odd.exception;
  return Common().exception[slot].c_str();
}

int C3gppMobileTester::Report(int code, const char* text) const {
  binder_.Report(text);
  return code;
}

int C3gppMobileTester::Initialize(const char* instrumentId, char* instrumentType, const char* driverFile) {
  return Open(true, instrumentId, instrumentType, driverFile);
}

int C3gppMobileTester::InitializeWithoutReset(const char* instrumentId, char* instrumentType, const char* driverFile) {
  return Open(false, instrumentId, instrumentType, driverFile);
}

int C3gppMobileTester::Open(bool reset, const char* instrumentId, char* instrumentType, const char* driverFile) {
  const char* method = reset ? "Initialize" : "InitializeWithoutReset";
  try {
    if (driverFile && std::strlen(driverFile) >= moduleframe::Binder::kFileNameSize)
      return Report(kFileNameCode, (std::string("Conversion error in method ") + method + ".").c_str());
    if (const int loaded = binder_.Load(driverFile); loaded != 0) return loaded;
    if (LoadFunctions() != 0)
      return Report(kClientCode, (std::string("Failed to load all functions in ") + binder_.FileName() +
                                  " (function \"C3gppMobileTester::" + method + "\"). Aborting.")
                                     .c_str());
    const Slot slot = reset ? k_Initialize : k_InitializeWithoutReset;
    using Fn = decltype(&ThreegppMobileTester_Initialize);
    Fn entry = binder_.Entry<Fn>(slot);
    if (entry == nullptr) return Report(kClientCode, MissingText(slot));
    try {
      return entry(&handle_, binder_.Callback(), instrumentId, instrumentType);
    } catch (...) {
      return Report(kClientCode, ExceptionText(slot));
    }
  } catch (...) {
    return Report(kClientCode, ExceptionText(reset ? k_Initialize : k_InitializeWithoutReset));
  }
}

int C3gppMobileTester::LoadFunctions() {
  try {
    binder_.Bind(0, k_GetMeasuredVectorError2);
    // The newer vector-error name is looked up silently; only the older one
    // is reported when both are missing.
    void* entry = binder_.Lookup("ThreegppMobileTester_GetMeasuredVectorError2");
    if (entry == nullptr) entry = binder_.Lookup("ThreegppMobileTester_GetMeasuredErrorVector2");
    if (entry == nullptr)
      binder_.Report("Unable to get the address to function \"%s\".", "ThreegppMobileTester_GetMeasuredErrorVector2");
    binder_.SetSlot(k_GetMeasuredVectorError2, entry);
    binder_.Bind(k_GetMeasuredVectorError2 + 1, kSlotCount);
    return 0;
  } catch (...) {
    Report(kClientCode, "Exception has occurred in function \"C3gppMobileTester::LoadFunctions\".");
    return 1;
  }
}

void C3gppMobileTester::Release() {
  if (auto exitEntry = binder_.Entry<decltype(&ThreegppMobileTester_Exit)>(k_Exit)) exitEntry(handle_);
  binder_.ClearEntries();
  binder_.FreeLibrary();
  handle_ = nullptr;
}

int C3gppMobileTester::RegisterErrorMessageCallback(ErrorMessageCallback callback) {
  binder_.SetCallback(callback);
  return Call<k_RegisterErrorMessageCallback>(callback);
}

int C3gppMobileTester::SetStateTracking(bool on) { return Call<k_SetStateTracking>(on ? 1 : 0); }

int C3gppMobileTester::EnableErrorAlertInUserThread(bool on) {
  return Call<k_EnableErrorAlertInUserThread>(on ? 1 : 0);
}

int C3gppMobileTester::GetMeasuredSpectrumEmissionMask3(bool* pass, double* margins, int count, int* validity) {
  char flag = 0;
  const int result = Call<k_GetMeasuredSpectrumEmissionMask3>(&flag, margins, count, validity);
  if (pass) *pass = flag == 1;
  return result;
}

int C3gppMobileTester::GetMeasuredVectorError2(double* evm, double* peakEvm, double* phaseError,
                                               double* magnitudeError, int* validity) {
  return Call<k_GetMeasuredVectorError2>(evm, peakEvm, phaseError, magnitudeError, validity);
}

}  // namespace threeg
