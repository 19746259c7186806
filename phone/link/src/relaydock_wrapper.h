// CRelaydock: the wrapper of a library that offers the relaydock interface
// (relaydock.h): the relaydock library itself or the Kestrevon USB router.
// The library is loaded by file name at Initialize and its sixteen functions
// are bound by name; a missing library or function fails only the phones
// configured for it.
//
// Every operation returns the library's result, or 7 (with a report) when the
// function is missing or threw. Reports: null error mode nothing; otherwise
// the text (printf rules, 1,024 characters) with the caption "ERROR in
// wrapper object for file <library file>" goes to the error mode (-1: a box).
#pragma once

#include <atomic>
#include <string>

#include "benchplat/dynlib.h"
#include "busbroker.h"
#include "relaydock.h"

namespace handsetlink {

class CRelaydock {
 public:
  static constexpr int kWrapperFailure = 7;
  static constexpr const char* kDefaultLibrary = "relaydock.dll";

  explicit CRelaydock(ErrorMessageCallback errorMode);
  // Relaydock_Exit when bound, then the library is unloaded.
  ~CRelaydock();
  CRelaydock(const CRelaydock&) = delete;
  CRelaydock& operator=(const CRelaydock&) = delete;

  // Loads the library (null or empty: "relaydock.dll"), binds its functions
  // and calls Relaydock_Initialize with the wrapper's error mode, the id and
  // the two integers.
  int Initialize(const char* id, int value1, int value2, const char* libraryFile);
  // Makes `report` the wrapper's own error mode, then registers it.
  int RegisterErrorMessageCallback(RelaydockReportFunction report);
  int Reset();
  int Receive(char* buffer, int* length);
  int Send(const char* data, int length);
  int SendReceive2(const char* text, char* answer, int* length);
  int SetParameterInteger(int id, int value);

  const std::string& LibraryFile() const { return m_file; }

 private:
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class Function, class... Args>
  int Call(Function* entry, const char* name, Args... args);

  std::string m_file;
  RELAYDOCK_HANDLE m_handle = 0;  // filled by Relaydock_Initialize; 0: not bound
  bool m_reportFailed = false;
  plat::LibraryHandle m_module = nullptr;
  std::atomic<ErrorMessageCallback> m_errorMode;

  // The sixteen entries, in binding order.
  decltype(&Relaydock_Exit) m_exit = nullptr;
  decltype(&Relaydock_GetInfo) m_getInfo = nullptr;
  decltype(&Relaydock_Initialize) m_initialize = nullptr;
  decltype(&Relaydock_RegisterErrorMessageCallback) m_registerErrorMessageCallback = nullptr;
  decltype(&Relaydock_Reset) m_reset = nullptr;
  decltype(&Relaydock_ShowWindow) m_showWindow = nullptr;
  decltype(&Relaydock_ReadStatus) m_readStatus = nullptr;
  decltype(&Relaydock_Receive) m_receive = nullptr;
  decltype(&Relaydock_Send) m_send = nullptr;
  decltype(&Relaydock_SendReceive1) m_sendReceive1 = nullptr;
  decltype(&Relaydock_SendReceive2) m_sendReceive2 = nullptr;
  decltype(&Relaydock_Trigger) m_trigger = nullptr;
  decltype(&Relaydock_RegisterEventCallback) m_registerEventCallback = nullptr;
  decltype(&Relaydock_RegisterUserTab) m_registerUserTab = nullptr;
  decltype(&Relaydock_SetParameterDouble) m_setParameterDouble = nullptr;
  decltype(&Relaydock_SetParameterInteger) m_setParameterInteger = nullptr;
};

}  // namespace handsetlink
