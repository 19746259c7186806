// sharedsteps: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "sharedsteps.h"

#include "benchplat/version.h"
#include "moduleframe/frame.h"

BENCHDESK_LIBRARY_VERSION("sharedsteps", 1, 0, 0, 0)

const moduleframe::FramePolicy& moduleframe::ModulePolicy() {
  static const FramePolicy policy{.moduleName = sharedsteps::kModuleName};
  return policy;
}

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
