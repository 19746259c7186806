// threegverify: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "threegverify.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("threegverify", 1, 0, 0, 0, .moduleName = threegverify::kModuleName)

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanup)
MODULEFRAME_NOT_BUILT(utmSetSystem)
MODULEFRAME_NOT_BUILT(utmStationCableCompensation)
MODULEFRAME_NOT_BUILT(utmSetup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmInputOutputPowerCheck)
MODULEFRAME_NOT_BUILT(utmMaximumOutputPower)
MODULEFRAME_NOT_BUILT(utmFirmwareCheck)
MODULEFRAME_NOT_BUILT(utmToggle3gppMobileTesterDisplay)
