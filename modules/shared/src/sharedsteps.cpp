// sharedsteps: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "sharedsteps.h"

#include "moduleframe/frame.h"

MODULEFRAME_MODULE("sharedsteps", 1, 0, 0, 0, .moduleName = sharedsteps::kModuleName)

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanup)
MODULEFRAME_NOT_BUILT(utmStartDutCtsOn)
MODULEFRAME_NOT_BUILT(utmShutdownAndPowerOffDut)
MODULEFRAME_NOT_BUILT(utmChangeTimeouts)
MODULEFRAME_NOT_BUILT(utmSendItpCommand)
MODULEFRAME_NOT_BUILT(utmSendReceiveItpCommand)
MODULEFRAME_NOT_BUILT(utmMeasureCurrent)
MODULEFRAME_NOT_BUILT(utmSetComSettings)
MODULEFRAME_NOT_BUILT(utmSetTimeout)
MODULEFRAME_NOT_BUILT(utmSetVbat)
MODULEFRAME_NOT_BUILT(utmSetVbatCurrentLimit)
MODULEFRAME_NOT_BUILT(utmSendReceiveDutRaw)
MODULEFRAME_NOT_BUILT(utmSendDutRaw)
MODULEFRAME_NOT_BUILT(utmReceiveDutRaw)
MODULEFRAME_NOT_BUILT(utmClearDevice)
