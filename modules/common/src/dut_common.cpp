#include "moduleframe/dut_common.h"

namespace moduleframe {

namespace {

#define MODULEFRAME_NAME(name) #name,
const char* const kNames[] = {MODULEFRAME_DUTCOMMON_ENTRIES(MODULEFRAME_NAME)};
#undef MODULEFRAME_NAME

constexpr BinderRules kRules{
    .defaultFile = CDutCommon::kDefaultFile,
    .unloadableCode = CDutCommon::kNoObjectCode,
    .reportMissingAtLoad = true,
    .stopAtMissing = false,
    .unresolvedCallCode = CDutCommon::kNoObjectCode,
};

}  // namespace

#define FORWARD(name, operation, ...) \
  binder_.Forward<decltype(&::name)>(k_##name, "CDutCommon::" operation, handle_ __VA_OPT__(, ) __VA_ARGS__)

CDutCommon::CDutCommon(ErrorMessageCallback callback) : binder_(callback, kRules, kNames, kSlotCount) {}

CDutCommon::~CDutCommon() { Release(); }

int CDutCommon::Initialize(const char* instrumentId, const char* telephoneType, int reserved, const char* fileName) {
  if (!binder_.Loaded()) {
    if (int result = binder_.Load(fileName); result != 0) return result;
    binder_.Bind();
  }
  auto initialize = binder_.Entry<decltype(&::uddutInitialize)>(k_uddutInitialize);
  if (initialize == nullptr) {
    binder_.ReportInvalidAddress("CDutInterface_Initialize");
    return kNoObjectCode;
  }
  return initialize(&handle_, binder_.Callback(), instrumentId, telephoneType, reserved);
}

void CDutCommon::Release() {
  auto close = binder_.Entry<decltype(&::uddutClose)>(k_uddutClose);
  if (close && handle_) close(handle_);
  handle_ = nullptr;
  binder_.ClearEntries();
  binder_.FreeLibrary();
}

int CDutCommon::WaitForItpStartSymbol() { return FORWARD(uddutWaitForItpStartSymbol, "WaitForItpStartSymbol"); }
int CDutCommon::ShutdownItp() { return FORWARD(uddutShutdownItp, "ShutdownItp"); }
int CDutCommon::SetApprovedFlag(int flag) { return FORWARD(uddutSetApprovedFlag, "SetApprovedFlag", flag); }
int CDutCommon::GetApprovedFlag(unsigned int* flag) {
  return FORWARD(uddutGetApprovedFlag, "GetApprovedFlag", flag);
}
int CDutCommon::ReadSerialNumber(int part, char* text, int size) {
  return FORWARD(uddutReadSerialNumber, "ReadSerialNumber", part, text, size);
}
int CDutCommon::WriteSerialNumber(int part, const char* text) {
  return FORWARD(uddutWriteSerialNumber, "WriteSerialNumber", part, text);
}
int CDutCommon::ReadProductNumberAndRevisionState(int part, char* product, int productSize, char* revision,
                                                  int revisionSize) {
  return FORWARD(uddutReadProductNumberAndRevisionState, "ReadProductNumberAndRevisionState", part, product,
                 productSize, revision, revisionSize);
}
int CDutCommon::WriteProductNumberAndRevisionState(int part, const char* product, const char* revision) {
  return FORWARD(uddutWriteProductNumberAndRevisionState, "WriteProductNumberAndRevisionState", part, product,
                 revision);
}
int CDutCommon::SetDefaultPort(const char* port) { return FORWARD(uddutSetDefaultPort, "SetDefaultPort", port); }
int CDutCommon::GetItpVersion(char* text, int size) {
  return FORWARD(uddutGetItpVersion, "GetItpVersion", text, size);
}
int CDutCommon::SendItpCommand(const char* command) {
  return FORWARD(uddutSendItpCommand, "SendItpCommand", command);
}
int CDutCommon::SendReceiveItpCommand(const char* command, char* answer, int size) {
  return FORWARD(uddutSendReceiveItpCommand, "SendReceiveItpCommand", command, answer, size);
}
int CDutCommon::SetDutInBootMode(int* byte0, int* byte1) {
  return FORWARD(uddutSetDutInBootMode, "SetDutInBootMode", byte0, byte1);
}
int CDutCommon::SetMessageBoxText(const char* title, const char* text, int phoneNumber) {
  return FORWARD(uddutSetMessageBoxText, "SetMessageBoxText", title, text, phoneNumber);
}
int CDutCommon::ShowMessageBox(int show) { return FORWARD(uddutShowMessageBox, "ShowMessageBox", show); }
int CDutCommon::SetInternalWaitForStartSymbolTimeout(int milliseconds) {
  return FORWARD(uddutSetInternalWaitForStartSymbolTimeout, "SetInternalWaitForStartSymbolTimeout", milliseconds);
}
int CDutCommon::ConfigureComPort(int baudRate, int dataBits, double stopBits, const char* parity, int timeout) {
  return FORWARD(uddutConfigureComPort, "ConfigureComPort", baudRate, dataBits, stopBits, parity, timeout);
}
int CDutCommon::SetTimeout(int milliseconds) { return FORWARD(uddutSetTimeout, "SetTimeout", milliseconds); }
int CDutCommon::SetBaudrate(int baudRate) { return FORWARD(uddutSetBaudrate, "SetBaudrate", baudRate); }
int CDutCommon::ClearDevice() { return FORWARD(uddutClearDevice, "ClearDevice"); }
int CDutCommon::SetDTR(int on) { return FORWARD(uddutSetDTR, "SetDTR", on); }
int CDutCommon::SendReceive(const char* command, char* answer, int size) {
  return FORWARD(uddutSendReceive, "SendReceive", command, answer, size);
}
int CDutCommon::Send(const char* data) { return FORWARD(uddutSend, "Send", data); }
int CDutCommon::Receive(char* answer, int size) { return FORWARD(uddutReceive, "Receive", answer, size); }

#undef FORWARD

}  // namespace moduleframe
