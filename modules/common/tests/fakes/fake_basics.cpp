// A phone service library of the test tree: every entry point logs its call
// and succeeds. LACK_<name> leaves an entry point out; INIT_RESULT is what
// uddutInitialize returns.
#include "fake_log.h"
#include "handsetbasics.h"

#include <cstdio>

#ifndef INIT_RESULT
#define INIT_RESULT 0
#endif

namespace {
[[maybe_unused]] int g_handle;
}

extern "C" {
#ifndef LACK_uddutInitialize
int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback, const char* id, const char* type, int reserved) {
  FakeLog(std::string("uddutInitialize ") + (id ? id : "") + " " + (type ? type : "") + " " +
          std::to_string(reserved));
  *handle = reinterpret_cast<CudDutInterface*>(&g_handle);
  return INIT_RESULT;
}
#endif
void uddutClose(CudDutInterface*) { FakeLog("uddutClose"); }
int uddutWaitForItpStartSymbol(CudDutInterface*) { FakeLog("uddutWaitForItpStartSymbol"); return FakeInt("start-result", 0); }
int uddutWaitForPowerUpSymbol(CudDutInterface*) { return 0; }
int uddutSetDutInBootMode(CudDutInterface*, int* a, int* b) {
  FakeLog("uddutSetDutInBootMode");
  *a = 0x10;
  *b = 0x20;
  return FakeInt("start-result", 0);
}
int uddutShutdownItp(CudDutInterface*) { FakeLog("uddutShutdownItp"); return 0; }
int uddutSetMessageBoxText(CudDutInterface*, const char* title, const char* text, int dut) {
  FakeLog(std::string("uddutSetMessageBoxText ") + title + "/" + text + "/" + std::to_string(dut));
  return 0;
}
int uddutShowMessageBox(CudDutInterface*, int show) { FakeLog("uddutShowMessageBox " + std::to_string(show)); return 0; }
int uddutSetInternalWaitForStartSymbolTimeout(CudDutInterface*, int ms) {
  FakeLog("uddutSetInternalWaitForStartSymbolTimeout " + std::to_string(ms));
  return 0;
}
int uddutReadSerialNumber(CudDutInterface*, int part, char* text, int size) {
  FakeLog("uddutReadSerialNumber " + std::to_string(part) + " " + std::to_string(size));
  std::snprintf(text, static_cast<size_t>(size), "SN-%d", part);
  return 0;
}
int uddutWriteSerialNumber(CudDutInterface*, int part, const char* text) {
  FakeLog("uddutWriteSerialNumber " + std::to_string(part) + " " + text);
  return 0;
}
int uddutReadProductNumberAndRevisionState(CudDutInterface*, int part, char* product, int productSize, char* revision,
                                           int revisionSize) {
  FakeLog("uddutReadProductNumberAndRevisionState " + std::to_string(part) + " " + std::to_string(productSize) + " " +
          std::to_string(revisionSize));
  std::snprintf(product, static_cast<size_t>(productSize), "KRH 101 01");
  std::snprintf(revision, static_cast<size_t>(revisionSize), "R1A");
  return 0;
}
int uddutWriteProductNumberAndRevisionState(CudDutInterface*, int part, const char* product, const char* revision) {
  FakeLog("uddutWriteProductNumberAndRevisionState " + std::to_string(part) + " " + product + " " + revision);
  return 0;
}
int uddutSetApprovedFlag(CudDutInterface*, int flag) { FakeLog("uddutSetApprovedFlag " + std::to_string(flag)); return 0; }
int uddutGetApprovedFlag(CudDutInterface*, unsigned int* flag) {
  FakeLog("uddutGetApprovedFlag");
  const int result = FakeInt("flag-result", 0);
  if (result == 0) *flag = 0x1F;
  return result;
}
int uddutSetDefaultPort(CudDutInterface*, const char* port) { FakeLog(std::string("uddutSetDefaultPort ") + port); return 0; }
int uddutGetItpVersion(CudDutInterface*, char* text, int size) {
  FakeLog("uddutGetItpVersion " + std::to_string(size));
  if (FakeCountDown("version-failures") > 0) return FakeInt("version-code", 600);
  std::snprintf(text, static_cast<size_t>(size), "R1A");
  return 0;
}
int uddutSendItpCommand(CudDutInterface*, const char* command) {
  FakeLog(std::string("uddutSendItpCommand ") + command);
  return FakeInt("itp-result", 0);
}
int uddutSendReceiveItpCommand(CudDutInterface*, const char* command, char* answer, int size) {
  FakeLog(std::string("uddutSendReceiveItpCommand ") + command + " " + std::to_string(size));
  std::snprintf(answer, static_cast<size_t>(size), "%s:1,OK", command);
  return 0;
}
int uddutConfigureComPort(CudDutInterface*, int baud, int bits, double stop, const char* parity, int timeout) {
  FakeLog("uddutConfigureComPort " + std::to_string(baud) + " " + std::to_string(bits) + " " + FakeNumber(stop) + " " +
          parity + " " + std::to_string(timeout));
  return 0;
}
int uddutSetTimeout(CudDutInterface*, int ms) { FakeLog("uddutSetTimeout " + std::to_string(ms)); return 0; }
int uddutSetBaudrate(CudDutInterface*, int baud) { FakeLog("uddutSetBaudrate " + std::to_string(baud)); return 0; }
#ifndef LACK_uddutSetDTR
int uddutSetDTR(CudDutInterface*, int on) { FakeLog("uddutSetDTR " + std::to_string(on)); return 0; }
#endif
int uddutClearDevice(CudDutInterface*) { FakeLog("uddutClearDevice"); return 0; }
int uddutSendReceive(CudDutInterface*, const char* text, char* answer, int size) {
  FakeLog(std::string("uddutSendReceive ") + text + " " + std::to_string(size));
  std::snprintf(answer, static_cast<size_t>(size), "raw answer");
  return 0;
}
int uddutSend(CudDutInterface*, const char* text) { FakeLog(std::string("uddutSend ") + text); return 0; }
int uddutReceive(CudDutInterface*, char* answer, int size) {
  FakeLog("uddutReceive " + std::to_string(size));
  std::snprintf(answer, static_cast<size_t>(size), "received");
  return 0;
}
}
