// twogverify: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "twogverify.h"

#include "benchplat/version.h"
#include "moduleframe/frame.h"

BENCHDESK_LIBRARY_VERSION("twogverify", 1, 0, 0, 0)

const moduleframe::FramePolicy& moduleframe::ModulePolicy() {
  static const FramePolicy policy{.moduleName = twogverify::kModuleName};
  return policy;
}

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanup)
MODULEFRAME_NOT_BUILT(utmSetupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanupGSMMobileTester)
MODULEFRAME_NOT_BUILT(utmGSMMobileTesterCableCalibration)
MODULEFRAME_NOT_BUILT(utmRoughOutputPowerCheck)
MODULEFRAME_NOT_BUILT(utmToggleGsmMobileTesterDisplay)
