// The external log library named by the root value "External Log Dll".
#pragma once

#include "benchplat/registry.h"

namespace busbroker {

// Loads the library named in the root key (nothing when the value is absent,
// empty, not a REG_SZ or longer than 999 characters) and looks up its "Log".
// Failures are shown as critical boxes; the bus server works on without it.
void LoadExternalLog(const plat::RegKey* root);
void UnloadExternalLog();

// Hands the library one record with the operation's data; does nothing
// without a library. Runs on the caller's thread; the result is ignored.
void WriteExternalLog(const char* name, int code, const void* data, int length);

}  // namespace busbroker
