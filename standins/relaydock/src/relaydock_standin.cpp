// The relaydock interface stand-in (relaydock.h). One source serves two
// libraries; the build gives each its name, its link folder and whether an id
// without a link gets an in-process loop:
//   RELAYDOCK_STANDIN_NAME   "relaydock" or "udfKestrevonUsbRouter"
//   RELAYDOCK_LINK_FOLDER    "relaydock" or "kestrevon" (under the station root)
//   RELAYDOCK_LOOP_FALLBACK  1 or 0
#include "relaydock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "benchplat/serial.h"
#include "standin/tty_serving.h"

#ifndef RELAYDOCK_STANDIN_NAME
#error "RELAYDOCK_STANDIN_NAME must name the library"
#endif
#ifndef RELAYDOCK_LINK_FOLDER
#error "RELAYDOCK_LINK_FOLDER must name the link folder"
#endif
#ifndef RELAYDOCK_LOOP_FALLBACK
#define RELAYDOCK_LOOP_FALLBACK 0
#endif

namespace {

constexpr const char* kLibrary = RELAYDOCK_STANDIN_NAME;

struct Link {
  std::mutex mutex;
  std::string id;
  RelaydockReportFunction errorMode = nullptr;
  RelaydockEventFunction eventCallback = nullptr;
  uintptr_t eventUserWord = 0;
  std::unique_ptr<plat::SerialPort> port;  // none: the in-process loop
  std::filesystem::path device;
  std::string loop;                        // bytes sent on the loop, not yet received
  plat::SerialTimeouts timeouts = standin::kDefaultTimeouts;
  int eosMode = 0;
  unsigned char eosChar = '\n';
  int serialPollTimeout = 1000;
};

struct Library {
  std::mutex mutex;
  std::map<RELAYDOCK_HANDLE, std::shared_ptr<Link>> links;
  RELAYDOCK_HANDLE next = 1;
  standin::CallLog calls;
};

Library& Lib() {
  static Library library;  // goes with the library, after its last handle
  return library;
}

void Report(RelaydockReportFunction mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(RelaydockReportFunction mode, const char* format, ...) {
  if (!mode) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char caption[128];
  std::snprintf(caption, sizeof caption, "%s error", kLibrary);
  if (reinterpret_cast<intptr_t>(mode) == RELAYDOCK_ERROR_MODE_MESSAGE_BOX)
    plat::MessageBox(text, caption, plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);
  else
    mode(text, caption);
}

std::shared_ptr<Link> Find(RELAYDOCK_HANDLE handle) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  auto found = lib.links.find(handle);
  return found == lib.links.end() ? nullptr : found->second;
}

// With link.mutex held.
int SendLocked(Link& link, const char* data, int length) {
  if (!data || length < 0) {
    Report(link.errorMode, "Send on %s: no data or a negative length.", link.id.c_str());
    return RELAYDOCK_ERR_INVALID_ARGUMENT;
  }
  size_t count = length == 0 ? std::strlen(data) : static_cast<size_t>(length);
  if (!link.port) {
    link.loop.append(data, count);
    return RELAYDOCK_OK;
  }
  size_t done = 0;
  plat::SerialStatus status = link.port->Write(data, count, done);
  if (!status.ok()) {
    Report(link.errorMode, "Send on %s failed: %s", link.id.c_str(), status.text.c_str());
    return RELAYDOCK_ERR_IO;
  }
  return RELAYDOCK_OK;
}

// Reads up to `room` bytes (one read call, the port's time-outs end it).
int ReadSome(Link& link, char* into, size_t room, size_t& got) {
  got = 0;
  if (!link.port) {
    got = std::min(room, link.loop.size());
    std::memcpy(into, link.loop.data(), got);
    link.loop.erase(0, got);
    return RELAYDOCK_OK;
  }
  plat::SerialStatus status = link.port->Read(into, room, got);
  if (!status.ok()) {
    Report(link.errorMode, "Receive on %s failed: %s", link.id.c_str(), status.text.c_str());
    return RELAYDOCK_ERR_IO;
  }
  return RELAYDOCK_OK;
}

// With link.mutex held.
int ReceiveLocked(Link& link, char* buffer, int* length) {
  if (!buffer || !length || *length < 1) {
    Report(link.errorMode, "Receive on %s: no buffer or no room in it.", link.id.c_str());
    return RELAYDOCK_ERR_INVALID_ARGUMENT;
  }
  return standin::ReceiveByEos(buffer, length, link.eosMode, link.eosChar, RELAYDOCK_OK,
                               [&](char* into, size_t room, size_t& got) { return ReadSome(link, into, room, got); });
}

int SetTimeoutsLocked(Link& link) {
  if (!link.port) return RELAYDOCK_OK;
  plat::SerialStatus status = link.port->SetTimeouts(link.timeouts);
  if (!status.ok()) {
    Report(link.errorMode, "Setting the time-outs of %s failed: %s", link.id.c_str(), status.text.c_str());
    return RELAYDOCK_ERR_IO;
  }
  return RELAYDOCK_OK;
}

}  // namespace

extern "C" {

int Relaydock_Initialize(RELAYDOCK_HANDLE* handle, RelaydockReportFunction errorMode, const char* id, int reserved1,
                         int reserved2) {
  Lib().calls.Add("Initialize %s %d %d", id ? id : "(null)", reserved1, reserved2);
  if (!handle) return RELAYDOCK_ERR_INVALID_ARGUMENT;
  *handle = 0;
  auto link = std::make_shared<Link>();
  link->errorMode = errorMode;
  if (!id || !plat::IsPlainFileName(id)) {
    Report(errorMode, "%s: the id \"%s\" is not valid.", kLibrary, id ? id : "(null)");
    return RELAYDOCK_ERR_INVALID_ARGUMENT;
  }
  link->id = id;
  const std::filesystem::path device = *plat::PathInFolder(plat::StationRoot() / RELAYDOCK_LINK_FOLDER, id);
  std::error_code error;
  if (std::filesystem::is_symlink(device, error) || std::filesystem::exists(device, error)) {
    link->port = std::make_unique<plat::SerialPort>();
    plat::SerialStatus status = link->port->Open(device);
    if (status.ok()) status = link->port->SetTimeouts(link->timeouts);
    if (!status.ok()) {
      Report(errorMode, "%s: cannot open the link of %s: %s", kLibrary, id, status.text.c_str());
      return RELAYDOCK_ERR_NO_LINK;
    }
    link->device = device;
  } else if (!RELAYDOCK_LOOP_FALLBACK) {
    Report(errorMode, "%s: no link for %s.", kLibrary, id);
    return RELAYDOCK_ERR_NO_LINK;
  }
  Library& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  *handle = lib.next++;
  lib.links.emplace(*handle, std::move(link));
  return RELAYDOCK_OK;
}

int Relaydock_Exit(RELAYDOCK_HANDLE handle) {
  Lib().calls.Add("Exit");
  std::shared_ptr<Link> link;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    auto found = lib.links.find(handle);
    if (found == lib.links.end()) return RELAYDOCK_ERR_INVALID_HANDLE;
    link = std::move(found->second);
    lib.links.erase(found);
  }
  std::lock_guard<std::mutex> guard(link->mutex);
  if (link->port) link->port->Close();
  return RELAYDOCK_OK;
}

int Relaydock_GetInfo(RELAYDOCK_HANDLE handle, char* info, int size) {
  Lib().calls.Add("GetInfo");
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  if (!info || size < 1) return RELAYDOCK_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(link->mutex);
  if (link->port)
    std::snprintf(info, static_cast<size_t>(size), "%s %s tty %s", kLibrary, link->id.c_str(), link->device.c_str());
  else
    std::snprintf(info, static_cast<size_t>(size), "%s %s loop", kLibrary, link->id.c_str());
  return RELAYDOCK_OK;
}

int Relaydock_RegisterErrorMessageCallback(RELAYDOCK_HANDLE handle, RelaydockReportFunction report) {
  Lib().calls.Add("RegisterErrorMessageCallback");
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  link->errorMode = report;
  return RELAYDOCK_OK;
}

int Relaydock_Reset(RELAYDOCK_HANDLE handle) {
  Lib().calls.Add("Reset");
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  link->loop.clear();
  if (!link->port) return RELAYDOCK_OK;
  plat::SerialStatus status =
      link->port->Purge(plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear | plat::kPurgeRxClear);
  if (!status.ok()) {
    Report(link->errorMode, "Reset of %s failed: %s", link->id.c_str(), status.text.c_str());
    return RELAYDOCK_ERR_IO;
  }
  return RELAYDOCK_OK;
}

int Relaydock_ShowWindow(RELAYDOCK_HANDLE handle, int mode) {
  Lib().calls.Add("ShowWindow %d", mode);
  return Find(handle) ? RELAYDOCK_ERR_NOT_SUPPORTED : RELAYDOCK_ERR_INVALID_HANDLE;
}

int Relaydock_ReadStatus(RELAYDOCK_HANDLE handle, int* status) {
  Lib().calls.Add("ReadStatus");
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  if (!status) return RELAYDOCK_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(link->mutex);
  *status = 0;
  if (!link->port) return RELAYDOCK_OK;
  uint32_t bits = 0;
  plat::SerialStatus result = link->port->GetModemStatus(bits);
  if (result.code == ENOTTY) return RELAYDOCK_OK;  // no modem lines (a pty)
  if (!result.ok()) {
    Report(link->errorMode, "ReadStatus of %s failed: %s", link->id.c_str(), result.text.c_str());
    return RELAYDOCK_ERR_IO;
  }
  *status = static_cast<int>(bits);
  return RELAYDOCK_OK;
}

int Relaydock_Receive(RELAYDOCK_HANDLE handle, char* buffer, int* length) {
  const int room = length ? *length : -1;
  std::shared_ptr<Link> link = Find(handle);
  if (!link) {
    Lib().calls.Add("Receive %d -> invalid handle", room);
    return RELAYDOCK_ERR_INVALID_HANDLE;
  }
  std::lock_guard<std::mutex> guard(link->mutex);
  int result = ReceiveLocked(*link, buffer, length);
  Lib().calls.Add("Receive %d -> %d", room, result == RELAYDOCK_OK ? *length : -result);
  return result;
}

int Relaydock_Send(RELAYDOCK_HANDLE handle, const char* data, int length) {
  Lib().calls.Add("Send %d", length);
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  return SendLocked(*link, data, length);
}

int Relaydock_SendReceive1(RELAYDOCK_HANDLE handle, const char* data, int length, char* answer, int* answerLength) {
  Lib().calls.Add("SendReceive1 %d", length);
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  int result = SendLocked(*link, data, length);
  if (result != RELAYDOCK_OK) return result;
  return ReceiveLocked(*link, answer, answerLength);
}

int Relaydock_SendReceive2(RELAYDOCK_HANDLE handle, const char* text, char* answer, int* answerLength) {
  Lib().calls.Add("SendReceive2 %d", answerLength ? *answerLength : -1);
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  if (!text || !*text) return RELAYDOCK_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(link->mutex);
  int result = SendLocked(*link, text, 0);
  if (result != RELAYDOCK_OK) return result;
  return ReceiveLocked(*link, answer, answerLength);
}

int Relaydock_Trigger(RELAYDOCK_HANDLE handle) {
  Lib().calls.Add("Trigger");
  return Find(handle) ? RELAYDOCK_ERR_NOT_SUPPORTED : RELAYDOCK_ERR_INVALID_HANDLE;
}

int Relaydock_RegisterEventCallback(RELAYDOCK_HANDLE handle, RelaydockEventFunction callback, uintptr_t userWord) {
  Lib().calls.Add("RegisterEventCallback");
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  link->eventCallback = callback;
  link->eventUserWord = userWord;
  return RELAYDOCK_OK;
}

int Relaydock_RegisterUserTab(RELAYDOCK_HANDLE handle, void* tab) {
  Lib().calls.Add("RegisterUserTab");
  return Find(handle) ? RELAYDOCK_ERR_NOT_SUPPORTED : RELAYDOCK_ERR_INVALID_HANDLE;
}

int Relaydock_SetParameterDouble(RELAYDOCK_HANDLE handle, int id, double value) {
  Lib().calls.Add("SetParameterDouble %d %g", id, value);
  return Find(handle) ? RELAYDOCK_ERR_INVALID_ARGUMENT : RELAYDOCK_ERR_INVALID_HANDLE;
}

int Relaydock_SetParameterInteger(RELAYDOCK_HANDLE handle, int id, int value) {
  Lib().calls.Add("SetParameterInteger %d %d", id, value);
  std::shared_ptr<Link> link = Find(handle);
  if (!link) return RELAYDOCK_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(link->mutex);
  auto refused = [&] {
    Report(link->errorMode, "SetParameterInteger on %s: the value %d is not valid for the parameter %d.",
           link->id.c_str(), value, id);
    return RELAYDOCK_ERR_INVALID_ARGUMENT;
  };
  switch (id) {
    case 0:  // time-out
      if (value < 0) return refused();
      link->timeouts.readTotalConstant = static_cast<uint32_t>(value);
      link->timeouts.writeTotalConstant = static_cast<uint32_t>(value);
      return SetTimeoutsLocked(*link);
    case 1:  // serial-poll time-out: nothing polls here
      link->serialPollTimeout = value;
      return RELAYDOCK_OK;
    case 2:  // end-of-string mode
      if (value < 0 || value > 2) return refused();
      link->eosMode = value;
      return RELAYDOCK_OK;
    case 3:  // end-of-string character
      link->eosChar = static_cast<unsigned char>(value & 0xFF);
      return RELAYDOCK_OK;
    case 10: {  // line function
      if (value < 3 || value > 6) return refused();
      if (!link->port) return RELAYDOCK_OK;
      plat::SerialStatus status = link->port->Escape(static_cast<plat::EscapeFunction>(value));
      if (status.ok() || status.code == ENOTTY) return RELAYDOCK_OK;  // ENOTTY: no modem lines (a pty)
      Report(link->errorMode, "Line function %d on %s failed: %s", value, link->id.c_str(), status.text.c_str());
      return RELAYDOCK_ERR_IO;
    }
    default:
      return refused();
  }
}

int RelaydockStandin_Calls(char* buffer, int size) { return Lib().calls.Copy(buffer, size); }

void RelaydockStandin_ClearCalls() { Lib().calls.Clear(); }

}  // extern "C"
