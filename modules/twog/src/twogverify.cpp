// twogverify: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "twogverify.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("twogverify", 1, 0, 0, 0, .moduleName = twogverify::kModuleName)

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanup)
MODULEFRAME_NOT_BUILT(utmSetupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmGSMMobileTesterCableCalibration)
MODULEFRAME_NOT_BUILT(utmRoughOutputPowerCheck)
MODULEFRAME_NOT_BUILT(utmToggleGsmMobileTesterDisplay)
