// A phone service library of the test tree: every entry point logs its call
// and succeeds. LACK_<name> leaves an entry point out; INIT_RESULT is what
// uddutInitialize returns.
#include "fake_log.h"
#include "handsetbasics.h"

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
int uddutWaitForItpStartSymbol(CudDutInterface*) { return 0; }
int uddutWaitForPowerUpSymbol(CudDutInterface*) { return 0; }
int uddutSetDutInBootMode(CudDutInterface*, int* a, int* b) { *a = 1; *b = 2; return 0; }
int uddutShutdownItp(CudDutInterface*) { return 0; }
int uddutSetMessageBoxText(CudDutInterface*, const char*, const char*, int) { return 0; }
int uddutShowMessageBox(CudDutInterface*, int) { return 0; }
int uddutSetInternalWaitForStartSymbolTimeout(CudDutInterface*, int) { return 0; }
int uddutReadSerialNumber(CudDutInterface*, int, char*, int) { return 0; }
int uddutWriteSerialNumber(CudDutInterface*, int, const char*) { return 0; }
int uddutReadProductNumberAndRevisionState(CudDutInterface*, int, char*, int, char*, int) { return 0; }
int uddutWriteProductNumberAndRevisionState(CudDutInterface*, int, const char*, const char*) { return 0; }
int uddutSetApprovedFlag(CudDutInterface*, int) { return 0; }
int uddutGetApprovedFlag(CudDutInterface*, unsigned int*) { return 0; }
int uddutSetDefaultPort(CudDutInterface*, const char*) { return 0; }
int uddutGetItpVersion(CudDutInterface*, char*, int) { return 0; }
int uddutSendItpCommand(CudDutInterface*, const char* command) {
  FakeLog(std::string("uddutSendItpCommand ") + command);
  return 0;
}
int uddutSendReceiveItpCommand(CudDutInterface*, const char*, char*, int) { return 0; }
int uddutConfigureComPort(CudDutInterface*, int, int, double, const char*, int) { return 0; }
int uddutSetTimeout(CudDutInterface*, int) { return 0; }
int uddutSetBaudrate(CudDutInterface*, int) { return 0; }
#ifndef LACK_uddutSetDTR
int uddutSetDTR(CudDutInterface*, int on) { FakeLog("uddutSetDTR " + std::to_string(on)); return 0; }
#endif
int uddutClearDevice(CudDutInterface*) { return 0; }
int uddutSendReceive(CudDutInterface*, const char*, char*, int) { return 0; }
int uddutSend(CudDutInterface*, const char*) { return 0; }
int uddutReceive(CudDutInterface*, char*, int) { return 0; }
}
