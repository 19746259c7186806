// The test program links the WCDMA clients and helpers as a module does.
#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegtest", 1, 0, 0, 0, .moduleName = "threegtest.dll", .versionCached = true,
                   .occurredSpelling = true, .messageFirst = true, .refuseLongLogLines = true)
