// twogtrim: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "twogtrim.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("twogtrim", 1, 0, 0, 0, .moduleName = twogtrim::kModuleName)

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanup)
MODULEFRAME_NOT_BUILT(utmSetupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmXOCalibration)
MODULEFRAME_NOT_BUILT(utmXOTestRD)
MODULEFRAME_NOT_BUILT(utmVCOFullCalibration)
MODULEFRAME_NOT_BUILT(utmVCOTestRnD)
MODULEFRAME_NOT_BUILT(utmRSSICalibrationAndAGC)
MODULEFRAME_NOT_BUILT(utmSetupPowerCalAndPreDist)
MODULEFRAME_NOT_BUILT(utmPowerCalAndPreDist)
MODULEFRAME_NOT_BUILT(utmAMOffsetCalibration)
MODULEFRAME_NOT_BUILT(utmResetRadio)
