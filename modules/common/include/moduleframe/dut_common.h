// CDutCommon: the common module's client of the phone service library
// (handsetbasics.h), one object per phone and serial channel. Results: 0 or
// the library's code; 100 when the file cannot be loaded, uddutInitialize
// is missing, an operation's entry point is missing, or the object is
// missing (moduleframe::Require with kNoObjectCode). A missing entry point
// other than uddutInitialize is reported at load and does not stop it.
#pragma once

#include "handsetbasics.h"
#include "moduleframe/binder.h"

namespace moduleframe {

#define MODULEFRAME_DUTCOMMON_ENTRIES(X)                                                                          \
  X(uddutClose) X(uddutInitialize) X(uddutWaitForItpStartSymbol) X(uddutShutdownItp) X(uddutSetApprovedFlag)     \
  X(uddutGetApprovedFlag) X(uddutReadSerialNumber) X(uddutWriteSerialNumber)                                      \
  X(uddutReadProductNumberAndRevisionState) X(uddutWriteProductNumberAndRevisionState) X(uddutSetDefaultPort)     \
  X(uddutGetItpVersion) X(uddutSendItpCommand) X(uddutSendReceiveItpCommand) X(uddutWaitForPowerUpSymbol)        \
  X(uddutSetDutInBootMode) X(uddutSetMessageBoxText) X(uddutShowMessageBox)                                        \
  X(uddutSetInternalWaitForStartSymbolTimeout) X(uddutConfigureComPort) X(uddutSetTimeout) X(uddutSetBaudrate)    \
  X(uddutClearDevice) X(uddutSetDTR) X(uddutSendReceive) X(uddutSend) X(uddutReceive)

class CDutCommon {
 public:
  static constexpr int kNoObjectCode = 100;
  static constexpr const char* kDefaultFile = "udDut.dll";

#define MODULEFRAME_SLOT(name) k_##name,
  enum Slot : size_t { MODULEFRAME_DUTCOMMON_ENTRIES(MODULEFRAME_SLOT) kSlotCount };
#undef MODULEFRAME_SLOT

  explicit CDutCommon(ErrorMessageCallback callback);
  ~CDutCommon();  // releases
  CDutCommon(const CDutCommon&) = delete;
  CDutCommon& operator=(const CDutCommon&) = delete;

  // Loads the file (null or empty: "udDut.dll") once, binds the names and
  // opens the handle with uddutInitialize.
  int Initialize(const char* instrumentId, const char* telephoneType, int reserved, const char* fileName);
  // Closes the handle, clears the entry points, frees the library; safe to
  // repeat.
  void Release();

  int WaitForItpStartSymbol();
  int ShutdownItp();
  int SetApprovedFlag(int flag);
  int GetApprovedFlag(unsigned int* flag);
  int ReadSerialNumber(int part, char* text, int size);
  int WriteSerialNumber(int part, const char* text);
  int ReadProductNumberAndRevisionState(int part, char* product, int productSize, char* revision, int revisionSize);
  int WriteProductNumberAndRevisionState(int part, const char* product, const char* revision);
  int SetDefaultPort(const char* port);
  int GetItpVersion(char* text, int size);
  int SendItpCommand(const char* command);
  int SendReceiveItpCommand(const char* command, char* answer, int size);
  int SetDutInBootMode(int* byte0, int* byte1);
  int SetMessageBoxText(const char* title, const char* text, int phoneNumber);
  int ShowMessageBox(int show);
  int SetInternalWaitForStartSymbolTimeout(int milliseconds);
  int ConfigureComPort(int baudRate, int dataBits, double stopBits, const char* parity, int timeout);
  int SetTimeout(int milliseconds);
  int SetBaudrate(int baudRate);
  int ClearDevice();
  int SetDTR(int on);
  // The answer's size is handed on by value (handsetbasics.h).
  int SendReceive(const char* command, char* answer, int size);
  int Send(const char* data);
  int Receive(char* answer, int size);

  CudDutInterface* Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  const std::string& FileName() const { return binder_.FileName(); }

 private:
  Binder binder_;
  CudDutInterface* handle_ = nullptr;
};

}  // namespace moduleframe
