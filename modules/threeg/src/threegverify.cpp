// threegverify: the module's version and frame policy. The set-up and
// clean-up exports are in wcdma_setup.cpp, shared with the other WCDMA module;
// the station's test steps are in verify_tests.cpp.
#include "threegverify.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegverify", 1, 0, 0, 0, .moduleName = threegverify::kModuleName, .versionCached = true,
                   .occurredSpelling = true, .messageFirst = true, .refuseLongLogLines = true)
