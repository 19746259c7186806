#include "relaydock_wrapper.h"

#include <cstdarg>
#include <type_traits>

#include "report.h"

namespace handsetlink {

namespace {
constexpr size_t kWrapperReportRoom = 1024;
}

CRelaydock::CRelaydock(ErrorMessageCallback errorMode) : m_errorMode(errorMode) {}

CRelaydock::~CRelaydock() {
  try {
    if (m_handle && m_exit) m_exit(m_handle);
  } catch (...) {
  }
  if (m_module) plat::FreeLibrary(m_module);
}

void CRelaydock::Report(const char* format, ...) {
  const ErrorMessageCallback mode = m_errorMode.load();
  if (!mode) return;
  va_list args;
  va_start(args, format);
  try {
    std::string text = FormatV(kWrapperReportRoom, format, args);
    Deliver(mode, std::move(text),
            Format(kWrapperReportRoom, "ERROR in wrapper object for file %s", m_file.c_str()));
  } catch (...) {
    m_reportFailed = true;  // the operation then gives 7
  }
  va_end(args);
}

template <class Function, class... Args>
int CRelaydock::Call(Function* entry, const char* name, Args... args) {
  if (!entry) {
    Report("Invalid address to function \"%s\".", name);
    return kWrapperFailure;
  }
  try {
    return entry(m_handle, args...);
  } catch (...) {
    Report("Exception has occured in function \"%s\".", name);
    return kWrapperFailure;
  }
}

int CRelaydock::Initialize(const char* id, int value1, int value2, const char* libraryFile) {
  m_file = libraryFile && *libraryFile ? libraryFile : kDefaultLibrary;
  m_reportFailed = false;
  if (!m_module) {
    m_module = plat::LoadLibrary(m_file);
    if (!m_module) {
      Report("Unable to load file %s.", m_file.c_str());
      return kWrapperFailure;
    }
  }
  auto bind = [this](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(plat::GetProcAddress(m_module, name));
    if (!entry) Report("Unable to get the address to function \"%s\".", name);
  };
  bind(m_exit, "Relaydock_Exit");
  bind(m_getInfo, "Relaydock_GetInfo");
  bind(m_initialize, "Relaydock_Initialize");
  bind(m_registerErrorMessageCallback, "Relaydock_RegisterErrorMessageCallback");
  bind(m_reset, "Relaydock_Reset");
  bind(m_showWindow, "Relaydock_ShowWindow");
  bind(m_readStatus, "Relaydock_ReadStatus");
  bind(m_receive, "Relaydock_Receive");
  bind(m_send, "Relaydock_Send");
  bind(m_sendReceive1, "Relaydock_SendReceive1");
  bind(m_sendReceive2, "Relaydock_SendReceive2");
  bind(m_trigger, "Relaydock_Trigger");
  bind(m_registerEventCallback, "Relaydock_RegisterEventCallback");
  bind(m_registerUserTab, "Relaydock_RegisterUserTab");
  bind(m_setParameterDouble, "Relaydock_SetParameterDouble");
  bind(m_setParameterInteger, "Relaydock_SetParameterInteger");

  if (!m_initialize) {
    Report("Invalid address to function \"Relaydock_Initialize\".");
    return kWrapperFailure;
  }
  try {
    // The library asks the operator itself in mode -1; it is handed the
    // server's box function instead, so its box waits for the server's locks.
    int result = m_initialize(&m_handle, LowerErrorMode(m_errorMode.load()), id, value1, value2);
    return m_reportFailed ? kWrapperFailure : result;
  } catch (...) {
    Report("Exception has occured in function \"Relaydock_Initialize\".");
    return kWrapperFailure;
  }
}

int CRelaydock::RegisterErrorMessageCallback(RelaydockReportFunction report) {
  m_errorMode = report;
  return Call(m_registerErrorMessageCallback, "Relaydock_RegisterErrorMessageCallback", report);
}

int CRelaydock::Reset() { return Call(m_reset, "Relaydock_Reset"); }

int CRelaydock::Receive(char* buffer, int* length) { return Call(m_receive, "Relaydock_Receive", buffer, length); }

int CRelaydock::Send(const char* data, int length) { return Call(m_send, "Relaydock_Send", data, length); }

int CRelaydock::SendReceive2(const char* text, char* answer, int* length) {
  return Call(m_sendReceive2, "Relaydock_SendReceive2", text, answer, length);
}

int CRelaydock::SetParameterInteger(int id, int value) {
  return Call(m_setParameterInteger, "Relaydock_SetParameterInteger", id, value);
}

}  // namespace handsetlink
