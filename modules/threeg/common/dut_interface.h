// CDutInterface: the WCDMA modules' client of the phone-side WCDMA library,
// loaded by file name. One object per module copy; one table for both
// modules: threegtrim's binds two names more (95 against 93).
//
// Results: the library's code, or the client's own: 100 (library not loaded,
// entry point missing), 200 (library file name too long), 800 (report text
// too long). The forwarders do not catch: what the library throws reaches
// the calling export's catch-all.
#pragma once

#include <cstddef>

#include "handsetthreeg.h"
#include "moduleframe/binder.h"

namespace threeg {

#define THREEG_DUT_ENTRIES(X)                                                                                      \
  X(Close) X(Initialize) X(SetBaudrate) X(InitializeComPort) X(SetTxGainControl) X(SetPIAConfParametersAll)        \
  X(SetPIAConfParameters) X(SetPIAConfTPCSequence) X(SetPIAConfPointerSequence) X(SetPIARunOpenLoopProcess)        \
  X(SetPIARunTPC) X(SetPIARunTFC) X(SetPIARunOpenLoopPattern) X(SetPIARunNormal) X(SetPIAParameters)               \
  X(GetPIAParameters) X(GetTemperature) X(SetSystemType) X(SetSystemControlSwitch) X(SetRFRegisterControlBit)      \
  X(SetRFRegisterControl) X(GetRFRegisterControl) X(SetChannel) X(SetTxSwitch) X(ResetWCDMARadio) X(SetTxTable)    \
  X(SetTxTableAll) X(SetAPCSlopeTables) X(GetTxTable) X(GetTxTableDouble) X(GetTxTableGDFormat)                    \
  X(SetTxContinuousMode) X(SetTxContinuousMode2) X(SetTxContinuousModePosition) X(SetTxContinuousModePosition2)    \
  X(GetPowerSense) X(GetPaSwitchPoints) X(SetTX3Config) X(SetTX3Test) X(SetTX3RunMode) X(GetAPCSlope)              \
  X(SetRSSIFreqCompWrite) X(SetRSSIFreqComp) X(SetRxContinuousMode) X(SetRxRSSITableClear) X(GetRSSITable)         \
  X(SetRSSITable) X(GetRxTableCalibrate) X(SetRxTableInterpolate) X(GetRxPower) X(SetAGCAlgorithmEN)               \
  X(GetAGCParameters) X(SetAGCParameters) X(SetAGCParametersDynamic) X(SetAGCMax) X(SetRxTxParamFromGDFSAll)       \
  X(SetRxTxParamFromGDFS) X(SetRxTxParamToGDFS1) X(SetRxTxParamToGDFS) X(SetAkTableDownload) X(SetAkTableUpload)   \
  X(SetGainTableDownload) X(SetGainTableUpload) X(SetCompensation) X(SetWriteToGDPartial)                          \
  X(GetGlobalDataFlashStorageRead) X(SetPIAPowerOpenLoop) X(SetRxDigitalDCComp) X(SetRxDigitalGain)                \
  X(GetRxDigitalGain) X(SetRMCCtrl) X(SetRMCActivate) X(SetRMCDeactivate) X(SetTxAPCFreqOffset)                    \
  X(SetTxADCFreqOffset) X(GetAPCSlopeTables) X(SetComPortTimeout) X(SetComProperties) X(SetComPortBaudrate)        \
  X(SendReceive) X(DevClear) X(GetTxADCandAPCTempOffsets) X(SetTxStaticPIAParameters) X(SetTxCalibratedPower)      \
  X(GetCPICHRSCP) X(SetXoFineTune) X(GetXoFineTune) X(SetXoCoarseTune) X(GetXoCoarseTune)                          \
  X(StoreXoCoarseTuneToGDFS) X(GetXoCoarseTuneFromGDFS) X(StoreXOFineTuneToGDFS) X(SetRFPath)                      \
  X(StoreTxAPCdBChFactor) X(StoreTxDeltaGainSwPoint)

class CDutInterface {
 public:
  // Verify binds 93 names; Trim adds uddutGetPaSwitchPoints and
  // uddutStoreTxDeltaGainSwPoint.
  enum class Table { Verify, Trim };
  static constexpr int kClientCode = 100;
  static constexpr int kFileNameCode = 200;
  static constexpr int kTextCode = 800;
  static constexpr const char* kDefaultFile = "handsetthreeg.dll";

#define THREEG_SLOT(name) k_##name,
  enum Slot : size_t { THREEG_DUT_ENTRIES(THREEG_SLOT) kSlotCount };
#undef THREEG_SLOT

  explicit CDutInterface(ErrorMessageCallback sink, Table table = Table::Verify);
  ~CDutInterface();  // releases
  CDutInterface(const CDutInterface&) = delete;
  CDutInterface& operator=(const CDutInterface&) = delete;

  // Loads the library (null: "handsetthreeg.dll"; an empty name is loaded as
  // given and fails), binds the table and opens the handle.
  int Initialize(const char* instrumentId, const char* zirovodurType, int reserved, const char* libraryFile);
  // Closes the handle, clears the entry points and frees the library; a
  // second call, or one after a failed load, calls nothing.
  void Release();

  // The forwarders: the entry point's arguments after the handle.
#define THREEG_FORWARD(name)            \
  template <typename... A>              \
  int uddut##name(A... args) {          \
    return Call<k_##name>(args...);     \
  }
  THREEG_DUT_ENTRIES(THREEG_FORWARD)
#undef THREEG_FORWARD

  CudDutInterface* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& FileName() const { return binder_.FileName(); }

  // The text reported when slot's entry point is missing at its call.
  static const char* MissingText(Slot slot);

 private:
  template <Slot S>
  struct EntryType;

  template <Slot S, typename... A>
  int Call(A... args) {
    using Fn = typename EntryType<S>::type;
    Fn entry = binder_.Entry<Fn>(S);
    if (entry == nullptr) {
      binder_.Report(MissingText(S));
      return kClientCode;
    }
    return entry(handle_, args...);
  }

  moduleframe::Binder binder_;
  CudDutInterface* handle_ = nullptr;
};

#define THREEG_ENTRY_TYPE(name)                                  \
  template <>                                                    \
  struct CDutInterface::EntryType<CDutInterface::k_##name> {     \
    using type = decltype(&::uddut##name);                       \
  };
THREEG_DUT_ENTRIES(THREEG_ENTRY_TYPE)
#undef THREEG_ENTRY_TYPE

}  // namespace threeg
