// threegtrim: the exports of its header on the module frame. The set-up and
// clean-up exports are in wcdma_setup.cpp, shared with the other WCDMA module.
#include "threegtrim.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegtrim", 1, 0, 0, 0, .moduleName = threegtrim::kModuleName, .versionCached = true,
                   .occurredSpelling = true, .messageFirst = true, .refuseLongLogLines = true)
