// CDutGSMEDGE: the GSM/EDGE modules' client of the phone's GSM/EDGE command
// library (handsettwog.h), one object per phone position of a module copy. It
// loads the library by file name, binds the uddut exports of its module's
// name set, opens the phone with uddutInitialize and forwards each call with
// its handle first. Results: the library's code unchanged; 100 when no file
// is named, the file cannot be loaded, or an entry point is missing.
#pragma once

#include "handsettwog.h"
#include "moduleframe/binder.h"
#include "twogclients/gsm_mobile_tester.h"  // NameSet

namespace twogclients {

// twogverify's set leaves out uddutCalculateAndStoreFmGainToGDFS,
// uddutStoreSingleBandPllBwToGDFS and uddutStorePllBwTo2ndFmPathGDFS (68 of 71).
#define TWOG_PHONE_ENTRIES(X)                                                                                   \
  X(uddutClose) X(uddutInitialize) X(uddutSetFastCallProcessingProgram) X(uddutSetReleaseFastCall)              \
  X(uddutSetConnectFastCall) X(uddutSetFastCallSystemType) X(uddutSetFastCallBroadcastChannel)                  \
  X(uddutSetFastCallTrafficChannel) X(uddutSetFastCallTimeslot) X(uddutSetFastCallLoopbackType)                 \
  X(uddutSetFastCallPowerLevel) X(uddutGetFastCallData) X(uddutSendReceiveCommand)                              \
  X(uddutSetFrequencyBandAndModulationType) X(uddutSetSwitchedTx0) X(uddutSetSwitchedTx1) X(uddutResetRadio)    \
  X(uddutSetXoFineTune) X(uddutGetXoFineTune) X(uddutSetXoCoarseTune) X(uddutGetXoCoarseTune)                   \
  X(uddutStoreXoCoarseTuneToGDFS) X(uddutReadRadioTemp) X(uddutSetSwitchedRx)                                   \
  X(uddutMeasRSSIAndCalcOffsetStoreLocal) X(uddutResetLocalRSSIOffsetTable) X(uddutStoreRSSIOffsetTableToGDFS)  \
  X(uddutLearnRXGainControlParameters) X(uddutControlEDGETransceiver) X(uddutGetValueFromGeneralPurposeADC)     \
  X(uddutSetStaticTX0) X(uddutGetVcoGainAndDiff) X(uddutCalculateAndStoreFmGainAllBandsToGDFS)                  \
  X(uddutCalculateAndStoreFmGainToGDFS) X(uddutStorePllBwToGDFS) X(uddutStoreSingleBandPllBwToGDFS)             \
  X(uddutStorePllBwTo2ndFmPathGDFS) X(uddutClearLocalTables) X(uddutRampControl) X(uddutSetPLLBandwith)         \
  X(uddutDisableLUT) X(uddutEnableLUT) X(uddutSetStaticTX2) X(uddutStoreAMCoefficientsToLocalTable)             \
  X(uddutStorePMCoefficientsToLocalTable) X(uddutWriteAMandPMCoefficientsInLocalTableTOGDFS)                    \
  X(uddutStorePOWTXValuesToLocalTable) X(uddutCompletePOWTXTable) X(uddutWritePOWTXValuesToGDFS)                \
  X(uddutStoreAMGainMSToLocalTable) X(uddutWriteAMGainMSLocalTableToGDFS) X(uddutStoreAMOffsetMSToLocalTable)   \
  X(uddutWriteAMOffsetMSLocalTableToGDFS) X(uddutStoreAMRemapValuesToLocalTable)                                \
  X(uddutWriteAMRemapValuesInLocalTableToGDFS) X(uddutStoreAMOffsetValuesToGDFS)                                \
  X(uddutGetVGAGAINTableFromGDFS) X(uddutSetAMScale) X(uddutStoreGainScaleReferenceValuesToGDFS)                \
  X(uddutMeasAmOffsetAmGainCoupling) X(uddutStoreXOFineTuneToGDFS) X(uddutGetPZTableFromGDFS)                   \
  X(uddutGetAMGainScaleTableFromGDFS) X(uddutGetAMGainScaleInvTableFromGDFS) X(uddutStoreAMGainValuesToGDFS)    \
  X(uddutStoreAMCoefficientsToGDFS) X(uddutStorePMCoefficientsToGDFS) X(uddutStoreAMGainMSToGDFS)               \
  X(uddutSetInternalResets) X(uddutVcoInternalCalibration) X(uddutStateTrackToggle)

// Calls on the phone need a successful Initialize first, since they share the one handle and the
// one set of bound entry points kept here. Some entries of the list, such as
// uddutSendReceiveCommand and uddutSetStaticTX0, have a slot but no forwarding method.
class CDutGSMEDGE {
 public:
  // Taken from the library's own header, so the client's failures and the library's code of the
  // same value look alike to the caller; Loaded(), Bound() and Handle() help to tell them apart.
  static constexpr int kClientError = HANDSETTWOG_NO_OBJECT;
  static constexpr const char* kCaption = "ERROR in wrapper object for ..\\dependencies\\imhandsettwog";

// The prefix keeps the enumerators from hiding the library's functions of the same names inside
// the class.
#define TWOG_SLOT(name) k_##name,
  // Slots are numbered from 0 in the order of the list: k_uddutClose is 0, k_uddutInitialize 1.
  // Inserting or moving an entry renumbers those after it, so anything indexed by Slot must follow
  // the same list. kSlotCount is the number of entries and not an entry itself.
  enum Slot : size_t { TWOG_PHONE_ENTRIES(TWOG_SLOT) kSlotCount };
#undef TWOG_SLOT

  // Cannot load the library yet, because its file name arrives with Initialize; the name set, in
  // contrast, is chosen here.
  CDutGSMEDGE(ErrorMessageCallback errorSink, NameSet names);
  ~CDutGSMEDGE();  // closes
  // A copy would hold the same phone handle, and both objects would close it. With copying deleted
  // there is no implicit move either, so the object has to stay where it was built or be held
  // through a pointer.
  CDutGSMEDGE(const CDutGSMEDGE&) = delete;
  CDutGSMEDGE& operator=(const CDutGSMEDGE&) = delete;

  // Loads and binds the library once; opens the phone (a handle already
  // open is closed first, so a repeated set-up opens it again).
  int Initialize(const char* phoneId, const char* telephoneType, int lastWord, const char* libraryFile);
  // uddutClose when bound and open, then frees the library; safe in every state.
  void Close();

  // In the fast call methods the caller provides the answer buffer and passes its size along,
  // since a char pointer carries no length.
  int SetFastCallProcessingProgram(int program, char* answer, int size);
  int SetReleaseFastCall(char* answer, int size);
  int SetConnectFastCall(char* answer, int size);
  int SetFastCallSystemType(int type, char* answer, int size);
  int SetFastCallBroadcastChannel(int channel, char* answer, int size);
  int SetFastCallTrafficChannel(int channel, char* answer, int size);
  int SetFastCallTimeslot(int timeslot, char* answer, int size);
  int SetFastCallLoopbackType(int type, char* answer, int size);
  int SetFastCallPowerLevel(int level, char* answer, int size);
  // Two buffers with a length of their own: `count` goes with the ints in `data`, `size` with the
  // characters in `text`.
  int GetFastCallData(int* data, int count, char* text, int size);
  int SetFrequencyBandAndModulationType(const char* band, const char* modulation);
  int SetSwitchedTx0(int channel, int powTx, int vgaGain, int amOffset);
  int SetSwitchedTx1(int a, int b);
  int ResetRadio();
  int SetXoFineTune(int value);
  // The setting comes back through the pointer; the return value is a result code and must be
  // checked before `value` is used.
  int GetXoFineTune(int* value);
  int SetXoCoarseTune(int value);
  int GetXoCoarseTune(int* value);
  // The value is passed again here, so a caller that wants the setting it tuned to be stored must
  // hand over the same number.
  int StoreXoCoarseTuneToGDFS(int value);
  int ReadRadioTemp(int* temperature);
  int SetSwitchedRx(int a, int b);
  // Takes no table, so the offsets to be stored must already have been gathered by earlier calls.
  int StoreRSSIOffsetTableToGDFS();
  int ResetLocalRSSIOffsetTable();
  int LearnRXGainControlParameters(const char* direction, int a);
  // Two results come back through separate pointers, beside the result code.
  int MeasRSSIAndCalcOffsetStoreLocal(const char* setting, int a, int* offset, int* value);
  int ClearLocalTables(int table);
  int RampControl(int a, int b, int c);
  int SetPLLBandwith(int value);
  int DisableLUT(int table);
  int EnableLUT(int table);
  int SetStaticTX2(int a, int b, int c, int d, int e);
  // The number of values is passed here, unlike in the other store methods that take an array.
  int StoreAMOffsetMSToLocalTable(const int* values, int a, int b, int count);
  int WriteAMOffsetMSLocalTableToGDFS(int a);
  // No length goes with `values`: the array must hold as many elements as the library reads for
  // this table.
  int StoreAMRemapValuesToLocalTable(const int* values, int a);
  int WriteAMRemapValuesInLocalTableToGDFS(int a);
  int StoreAMOffsetValuesToGDFS(const int* values, int a);
  // The table is written into the caller's array with no size given, so it must have room for the
  // whole table. The same goes for the PZ and gain scale tables below.
  int GetVGAGAINTableFromGDFS(int* table);
  int SetAMScale(int scale);
  int StoreGainScaleReferenceValuesToGDFS(const int* values, int a);
  int GetVcoGainAndDiff(int a, double offset, double* gain, int* difference);
  int CalculateAndStoreFmGainAllBandsToGDFS(int a, int b);
  // Declared for every name set, but the entry is not part of twogverify's; there the call ends in
  // kClientError. Bound() with the matching slot tells beforehand.
  int CalculateAndStoreFmGainToGDFS(int a, int b);
  int StorePllBwToGDFS(int value);
  // Like the method below, it has no entry in twogverify's name set.
  int StoreSingleBandPllBwToGDFS(int value);
  int StorePllBwTo2ndFmPathGDFS(int value);
  int MeasAmOffsetAmGainCoupling(int a, int count, const int* points, int* offsets);
  int StoreXOFineTuneToGDFS(int value);
  int GetPZTableFromGDFS(int* table);
  int GetAMGainScaleTableFromGDFS(int* table);
  int GetAMGainScaleInvTableFromGDFS(int* table);
  int StoreAMGainValuesToGDFS(const double* values, int a);
  int StoreAMCoefficientsToGDFS(int a, const double* coefficients);
  int StorePMCoefficientsToGDFS(int a, const double* coefficients);
  int StoreAMGainMSToGDFS(const int* values, int a);
  int SetInternalResets(int resets);
  int VcoInternalCalibration(int a, double* gain, int* fmGain, int* pllValue);
  int StateTrackToggle(int option);

  // Ownership stays with this object. Initialize closes an open handle before it opens the phone
  // again, so a pointer kept from before must not be used afterwards.
  CudDutInterface* Handle() const { return handle_; }
  // Tells about the library and not about the phone: it can be loaded while Handle() is still
  // null.
  bool Loaded() const { return binder_.Loaded(); }
  // A null slot means that the entry point is not available, as for names outside the chosen set.
  bool Bound(Slot slot) const { return binder_.Slot(slot) != nullptr; }
  const std::string& LibraryFile() const { return binder_.FileName(); }

 private:
  // Has to keep the library loaded until uddutClose has returned, because that function lives in
  // the library; hence the phone is closed first and the library freed after it.
  moduleframe::Binder binder_;
  // Null while no phone is open, which is how closing knows whether there is anything to close.
  CudDutInterface* handle_ = nullptr;
};

}  // namespace twogclients
