// The exports of the phone service library (handsetbasics.h).
#include "handsetbasics.h"

#include "benchplat/version.h"
#include "dutskeleton/skeleton.h"
#include "service_methods.h"

DUTSKELETON_DRIVER_NAME("handsetbasics")
BENCHDESK_LIBRARY_VERSION("handsetbasics", 1, 0, 0, 0)

using handsetbasics::CudDutMethods;

namespace {

template <class Body>
int Call(CudDutInterface* handle, const char* method, Body&& body) {
  return dutskeleton::CallExport<CudDutMethods>(handle, method, std::forward<Body>(body));
}

}  // namespace

extern "C" {

int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                    const char* telephoneType, int /*reserved*/) {
  return dutskeleton::InitializeHandle(handle, callback, instrumentId, telephoneType, &CudDutMethods::Create);
}

void uddutClose(CudDutInterface* handle) { dutskeleton::CloseHandle(handle); }

int uddutWaitForItpStartSymbol(CudDutInterface* handle) {
  return Call(handle, "CudDutMethods::WaitForItpStartSymbol",
              [&](CudDutMethods& methods) { return methods.WaitForItpStartSymbol(); });
}

int uddutWaitForPowerUpSymbol(CudDutInterface* handle) {
  return Call(handle, "CudDutMethods::WaitForPowerUpSymbol",
              [&](CudDutMethods& methods) { return methods.WaitForPowerUpSymbol(); });
}

int uddutSetDutInBootMode(CudDutInterface* handle, int* byte0, int* byte1) {
  return Call(handle, "CudDutMethods::SetDutInBootMode",
              [&](CudDutMethods& methods) { return methods.SetDutInBootMode(byte0, byte1); });
}

int uddutShutdownItp(CudDutInterface* handle) {
  return Call(handle, "CudDutMethods::ShutdownItp", [&](CudDutMethods& methods) { return methods.ShutdownItp(); });
}

int uddutSetMessageBoxText(CudDutInterface* handle, const char* title, const char* text, int dutNumber) {
  return Call(handle, "CudDutMethods::SetMessageBoxText",
              [&](CudDutMethods& methods) { return methods.SetMessageBoxText(title, text, dutNumber); });
}

int uddutShowMessageBox(CudDutInterface* handle, int show) {
  return Call(handle, "CudDutMethods::ShowMessageBox",
              [&](CudDutMethods& methods) { return methods.ShowMessageBox(show); });
}

int uddutSetInternalWaitForStartSymbolTimeout(CudDutInterface* handle, int timeoutMs) {
  return Call(handle, "CudDutMethods::SetInternalWaitForStartSymbolTimeout",
              [&](CudDutMethods& methods) { return methods.SetInternalWaitForStartSymbolTimeout(timeoutMs); });
}

int uddutReadSerialNumber(CudDutInterface* handle, int part, char* serialNumber, int size) {
  return Call(handle, "CudDutMethods::ReadSerialNumber",
              [&](CudDutMethods& methods) { return methods.ReadSerialNumber(part, serialNumber, size); });
}

int uddutWriteSerialNumber(CudDutInterface* handle, int part, const char* serialNumber) {
  return Call(handle, "CudDutMethods::WriteSerialNumber",
              [&](CudDutMethods& methods) { return methods.WriteSerialNumber(part, serialNumber); });
}

int uddutReadProductNumberAndRevisionState(CudDutInterface* handle, int part, char* productNumber, int productSize,
                                           char* revisionState, int revisionSize) {
  return Call(handle, "CudDutMethods::ReadProductNumberAndRevisionState", [&](CudDutMethods& methods) {
    return methods.ReadProductNumberAndRevisionState(part, productNumber, productSize, revisionState, revisionSize);
  });
}

int uddutWriteProductNumberAndRevisionState(CudDutInterface* handle, int part, const char* productNumber,
                                            const char* revisionState) {
  return Call(handle, "CudDutMethods::WriteProductNumberAndRevisionState", [&](CudDutMethods& methods) {
    return methods.WriteProductNumberAndRevisionState(part, productNumber, revisionState);
  });
}

int uddutSetApprovedFlag(CudDutInterface* handle, int flag) {
  return Call(handle, "CudDutMethods::SetApprovedFlag",
              [&](CudDutMethods& methods) { return methods.SetApprovedFlag(flag); });
}

int uddutGetApprovedFlag(CudDutInterface* handle, unsigned int* flag) {
  return Call(handle, "CudDutMethods::GetApprovedFlag",
              [&](CudDutMethods& methods) { return methods.GetApprovedFlag(flag); });
}

int uddutSetDefaultPort(CudDutInterface* handle, const char* port) {
  return Call(handle, "CudDutMethods::SetDefaultPort",
              [&](CudDutMethods& methods) { return methods.SetDefaultPort(port); });
}

int uddutGetItpVersion(CudDutInterface* handle, char* version, int size) {
  return Call(handle, "CudDutMethods::GetItpVersion",
              [&](CudDutMethods& methods) { return methods.GetItpVersion(version, size); });
}

int uddutSendItpCommand(CudDutInterface* handle, const char* command) {
  return Call(handle, "CudDutMethods::SendItpCommand",
              [&](CudDutMethods& methods) { return methods.SendItpCommand(command); });
}

int uddutSendReceiveItpCommand(CudDutInterface* handle, const char* command, char* answer, int size) {
  return Call(handle, "CudDutMethods::SendReceiveItpCommand",
              [&](CudDutMethods& methods) { return methods.SendReceiveItpCommand(command, answer, size); });
}

int uddutConfigureComPort(CudDutInterface* handle, int baudRate, int dataBits, double stopBits, const char* parity,
                          int timeoutMs) {
  return Call(handle, "CudDutMethods::ConfigureComPort", [&](CudDutMethods& methods) {
    return methods.ConfigureComPort(baudRate, dataBits, stopBits, parity, timeoutMs);
  });
}

int uddutSetTimeout(CudDutInterface* handle, int timeoutMs) {
  return Call(handle, "CudDutMethods::SetTimeout",
              [&](CudDutMethods& methods) { return methods.SetTimeout(timeoutMs); });
}

int uddutSetBaudrate(CudDutInterface* handle, int baudRate) {
  return Call(handle, "CudDutMethods::SetBaudrate",
              [&](CudDutMethods& methods) { return methods.SetBaudrate(baudRate); });
}

int uddutSetDTR(CudDutInterface* handle, int on) {
  return Call(handle, "CudDutMethods::SetDTR", [&](CudDutMethods& methods) { return methods.SetDTR(on); });
}

int uddutClearDevice(CudDutInterface* handle) {
  return Call(handle, "CudDutMethods::ClearDevice", [&](CudDutMethods& methods) { return methods.ClearDevice(); });
}

int uddutSendReceive(CudDutInterface* handle, const char* text, char* answer, int size) {
  return Call(handle, "CudDutMethods::SendReceive",
              [&](CudDutMethods& methods) { return methods.SendReceive(text, answer, size); });
}

int uddutSend(CudDutInterface* handle, const char* text) {
  return Call(handle, "CudDutMethods::Send", [&](CudDutMethods& methods) { return methods.Send(text); });
}

int uddutReceive(CudDutInterface* handle, char* answer, int size) {
  return Call(handle, "CudDutMethods::Receive", [&](CudDutMethods& methods) { return methods.Receive(answer, size); });
}

}  // extern "C"
