// CDutZirovodur: a command object's phone link.
#include <new>
#include <string>

#include "dutskeleton/skeleton.h"

CDutZirovodur::CDutZirovodur(ErrorMessageCallback storeCallback) : m_storeCallback(storeCallback) {}

CDutZirovodur::~CDutZirovodur() {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  delete m_pTelephone;
  m_pTelephone = nullptr;
}

bool CDutZirovodur::IsOpen() const {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  return m_pTelephone != nullptr;
}

int CDutZirovodur::Initialize(const char* id, char* type, int length) {
  static constexpr const char* kFunction = "CDutZirovodur::Initialize";
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  try {
    if (!m_pTelephone) {
      m_pTelephone = new (std::nothrow) CZirovodur(m_storeCallback);
      if (!m_pTelephone)
        return dutskeleton::StoreThreadErrorCode("Could not create the CZirovodur object", kFunction,
                                                 dutskeleton::kNoObject);
    }
    const int result = m_pTelephone->Initialize(id, type, length);
    if (result != 0) {
      delete m_pTelephone;
      m_pTelephone = nullptr;
      return result;
    }
    m_pTelephone->SetErrorMessageCallback(m_storeCallback);
    return 0;
  } catch (...) {
    delete m_pTelephone;
    m_pTelephone = nullptr;
    return dutskeleton::StoreThreadErrorCode(dutskeleton::kUnexpectedText, kFunction, dutskeleton::kUnexpected);
  }
}

template <class Call>
int CDutZirovodur::Forward(const char* operation, Call&& call) {
  std::lock_guard<plat::CriticalSection> guard(m_lock);
  const std::string function = std::string("CDutZirovodur::") + operation;
  try {
    if (!m_pTelephone)
      return dutskeleton::StoreThreadErrorCode("The CZirovodur object is not initialized", function.c_str(),
                                               dutskeleton::kNoObject);
    // The phone object is shared with the other libraries of the process and
    // reports through the error mode set on it last: set ours again.
    m_pTelephone->SetErrorMessageCallback(m_storeCallback);
    return call(*m_pTelephone);
  } catch (...) {
    return dutskeleton::StoreThreadErrorCode(dutskeleton::kUnexpectedText, function.c_str(), dutskeleton::kUnexpected);
  }
}

int CDutZirovodur::InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs) {
  return Forward("InitializeComPort", [&](CZirovodur& phone) {
    return phone.InitializeComPort(parity, baudRate, stopBits, dataBits, timeoutMs);
  });
}

int CDutZirovodur::DevClear() {
  return Forward("DevClear", [&](CZirovodur& phone) { return phone.DevClear(); });
}

int CDutZirovodur::ShowWindow(int mode) {
  return Forward("ShowWindow", [&](CZirovodur& phone) { return phone.ShowWindow(mode); });
}

int CDutZirovodur::SendReceive(const char* text, char* answer, int* length) {
  return Forward("SendReceive", [&](CZirovodur& phone) { return phone.SendReceive(text, answer, length); });
}

int CDutZirovodur::SendReceiveUntilCR(const char* text, char* answer, int size) {
  return Forward("SendReceiveUntilCR", [&](CZirovodur& phone) { return phone.SendReceiveUntilCR(text, answer, size); });
}

int CDutZirovodur::SendReceiveUntilLF(const char* text, char* answer, int size) {
  return Forward("SendReceiveUntilLF", [&](CZirovodur& phone) { return phone.SendReceiveUntilLF(text, answer, size); });
}

int CDutZirovodur::SendReceiveCommand(const char* command, char* answer, int size) {
  return Forward("SendReceiveCommand",
                 [&](CZirovodur& phone) { return phone.SendReceiveCommand(command, answer, size); });
}

int CDutZirovodur::Send(const char* data, int length) {
  return Forward("Send", [&](CZirovodur& phone) { return phone.Send(data, length); });
}

int CDutZirovodur::Receive(char* buffer, int* length) {
  return Forward("Receive", [&](CZirovodur& phone) { return phone.Receive(buffer, length); });
}

int CDutZirovodur::WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs) {
  return Forward("WaitTrigReceive",
                 [&](CZirovodur& phone) { return phone.WaitTrigReceive(buffer, firstTimeoutMs, nextTimeoutMs); });
}

int CDutZirovodur::ReceiveUntilCR(char* buffer, int size) {
  return Forward("ReceiveUntilCR", [&](CZirovodur& phone) { return phone.ReceiveUntilCR(buffer, size); });
}

int CDutZirovodur::ReceiveUntilLF(char* buffer, int size) {
  return Forward("ReceiveUntilLF", [&](CZirovodur& phone) { return phone.ReceiveUntilLF(buffer, size); });
}

int CDutZirovodur::SetComPortTimeout(int timeoutMs) {
  return Forward("SetComPortTimeout", [&](CZirovodur& phone) { return phone.SetComPortTimeout(timeoutMs); });
}

int CDutZirovodur::SetComProperties(COMM_PROPERTIES property, int value) {
  return Forward("SetComProperties", [&](CZirovodur& phone) { return phone.SetComProperties(property, value); });
}

int CDutZirovodur::SetComPortBaudrate(int baudRate) {
  return Forward("SetComPortBaudrate", [&](CZirovodur& phone) { return phone.SetComPortBaudrate(baudRate); });
}

int CDutZirovodur::ComPortRTS(COMPORT_CONTROL control) {
  return Forward("ComPortRTS", [&](CZirovodur& phone) { return phone.ComPortRTS(control); });
}

int CDutZirovodur::SetFlowControl(COMPORT_CONTROL control, int value) {
  return Forward("SetFlowControl", [&](CZirovodur& phone) { return phone.SetFlowControl(control, value); });
}
