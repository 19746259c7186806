// threegtrim: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "threegtrim.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegtrim", 1, 0, 0, 0, .moduleName = threegtrim::kModuleName)

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanUp)
MODULEFRAME_NOT_BUILT(utmSetup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmRXRSSIFreqCompensation)
MODULEFRAME_NOT_BUILT(utmRXAGCDynamicsAndRSSITable)
MODULEFRAME_NOT_BUILT(utmTXOutputPowerCalibration)
