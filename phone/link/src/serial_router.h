// CSerialRouter: the link below one phone object. At Initialize it asks the
// bus server for the instrument type of the phone's id and chooses one of the
// ways to the phone, once:
//   bus server  every other type, or an id GetInfo does not know;
//   Vanto       "Vanto": the Vanto adapter, channel = the id's sub-part;
//   relaydock   "KestrevonUsbRouter": the Kestrevon USB router library;
//   log mode    "USBLog": the USB router, with every block sent and received
//               also handed to the bus server's Log for its trace window.
// Each operation is mapped to the chosen way; an operation that the way does
// not offer gives -3, no way at all -2. The router has no lock: the phone
// object's lock serialises its exchanges.
#pragma once

#include <atomic>
#include <memory>

#include "busbroker.h"
#include "relaydock_wrapper.h"
#include "vanto_wrapper.h"

namespace handsetlink {

class CSerialRouter {
 public:
  enum class Mode { None, Bus, Vanto, Relaydock, Log };

  static constexpr const char* kRouterLibrary = "udfKestrevonUsbRouter.dll";

  // Also makes the error mode the target of the reports that the relaydock
  // libraries make through the router's report function.
  explicit CSerialRouter(ErrorMessageCallback errorMode);
  ~CSerialRouter();
  CSerialRouter(const CSerialRouter&) = delete;
  CSerialRouter& operator=(const CSerialRouter&) = delete;

  // The phone objects pass their id, no type buffer and 0.
  int Initialize(const char* id, char* type, int size);

  int Setting(SETTING_ID_T id, int value);
  int Send(const char* data, int length);
  int Receive(char* buffer, int* length);
  int SendReceive(const char* text, char* answer, int* length);
  int DevClear();
  int ShowWindow(int mode);
  int GetModemStatus(int* status);
  // The bus server's error mode, or the relaydock library's report function;
  // the relaydock reports go to the new mode from now on.
  void SetErrorMessageCallback(ErrorMessageCallback errorMode);

  Mode LinkMode() const;
  int Channel() const { return m_channel; }

  // The function that the relaydock libraries are given for their reports: it
  // hands them to the error mode of the router constructed (or set) last.
  static void ReportTrampoline(const char* text, const char* caption);

 private:
  std::atomic<ErrorMessageCallback> m_errorMode;
  std::unique_ptr<CBusBroker> m_bus;
  std::unique_ptr<CVanto> m_vanto;
  std::unique_ptr<CRelaydock> m_relaydock;
  int m_channel = -1;
  bool m_logMode = false;
};

}  // namespace handsetlink
