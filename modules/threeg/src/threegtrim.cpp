// threegtrim: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails. The set-up and
// clean-up exports are in wcdma_setup.cpp, shared with the other WCDMA module.
#include "threegtrim.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegtrim", 1, 0, 0, 0, .moduleName = threegtrim::kModuleName, .versionCached = true,
                   .occurredSpelling = true, .messageFirst = true, .refuseLongLogLines = true)

MODULEFRAME_NOT_BUILT(utmRXRSSIFreqCompensation)
MODULEFRAME_NOT_BUILT(utmRXAGCDynamicsAndRSSITable)
