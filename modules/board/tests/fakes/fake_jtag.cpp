// A JTAG player of the test tree: SVFload logs the file it plays and gives
// "jtag-result" beside the log (0 when absent).
#include "benchplat/api.h"
#include "fake_log.h"

extern "C" BENCHDESK_EXPORT int SVFload(const char* svfFile) {
  FakeLog(std::string("SVFload ") + (svfFile ? svfFile : "(null)"));
  return FakeInt("jtag-result", 0);
}
