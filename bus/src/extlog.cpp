#include "extlog.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "benchplat/dynlib.h"
#include "busbroker.h"
#include "diagnostics.h"
#include "process.h"
#include "regvalue.h"

namespace busbroker {

namespace {

constexpr size_t kPathMax = 999;

const char* OperationName(int code) {
  switch (code) {
    case BUS_LOG_OP_INITIALIZE: return "Initialize";
    case BUS_LOG_OP_DEVCLEAR: return "DevClear";
    case BUS_LOG_OP_READSTATUSBYTE: return "ReadStatusByte";
    case BUS_LOG_OP_RECEIVE: return "Receive";
    case BUS_LOG_OP_SEND: return "Send";
    case BUS_LOG_OP_SENDRECEIVE_SEND: return "SendReceive(Send)";
    case BUS_LOG_OP_SENDRECEIVE_RECEIVE: return "SendReceive(Receive)";
    case BUS_LOG_OP_SETERRORMESSAGECALLBACK: return "SetErrorMessageCallback";
    case BUS_LOG_OP_SETNOTIFYCALLBACK: return "SetNotifyCallback";
    case BUS_LOG_OP_SETTING: return "Setting";
    case BUS_LOG_OP_SHOWWINDOW: return "ShowWindow";
    case BUS_LOG_OP_TRIGGER: return "Trigger";
    default: return "";
  }
}

void FillPadded(char* field, size_t size, const char* text) {
  std::memset(field, ' ', size);
  size_t n = text ? std::strlen(text) : 0;
  std::memcpy(field, text, n < size ? n : size);
}

}  // namespace

void LoadExternalLog(const plat::RegKey* root) {
  if (!root) return;
  std::optional<std::string> path = StringOnly(*root, "External Log Dll");
  if (!path || path->empty() || path->size() > kPathMax) return;
  ProcessState& process = Process();
  errno = 0;
  plat::LibraryHandle library = plat::LoadLibrary(*path);
  if (!library) {
    unsigned code = static_cast<unsigned>(errno);
    CriticalErrorBox("LoadLibrary failed to load the External Log Dll (%s).\nError code: %u", path->c_str(), code);
    return;
  }
  auto log = reinterpret_cast<BusExternalLogFunction>(plat::GetProcAddress(library, "Log"));
  if (!log) {
    CriticalErrorBox("GetProcAddress failed to get the address for the Log function in the External Log Dll (%s).",
                     path->c_str());
    if (!plat::FreeLibrary(library)) CriticalErrorBox("FreeLibrary failed to unload the External Log Dll.");
    return;
  }
  process.externalLogLibrary = library;
  process.externalLog.store(log);
}

void UnloadExternalLog() {
  ProcessState& process = Process();
  process.externalLog.store(nullptr);
  if (process.externalLogLibrary) plat::FreeLibrary(process.externalLogLibrary);
  process.externalLogLibrary = nullptr;
}

void WriteExternalLog(const char* name, int code, const void* data, int length) {
  BusExternalLogFunction log = Process().externalLog.load();
  if (!log) return;
  BusExternalLogRecord record;
  FillPadded(record.name, sizeof record.name, name);
  FillPadded(record.operation, sizeof record.operation, OperationName(code));
  record.zero = 0;
  record.code = static_cast<unsigned char>(code);
  if (!data || length < 0) length = 0;
  try {
    log(&record, data, length);
  } catch (...) {
    // The external library is outside the bus server; it never stops an operation.
  }
}

}  // namespace busbroker
