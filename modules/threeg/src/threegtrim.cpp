// threegtrim: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "threegtrim.h"

#include "benchplat/version.h"
#include "moduleframe/frame.h"

BENCHDESK_LIBRARY_VERSION("threegtrim", 1, 0, 0, 0)

const moduleframe::FramePolicy& moduleframe::ModulePolicy() {
  static const FramePolicy policy{.moduleName = threegtrim::kModuleName};
  return policy;
}

MODULEFRAME_NOT_BUILT(utmSetup)
MODULEFRAME_NOT_BUILT(utmCleanUp)
MODULEFRAME_NOT_BUILT(utmSetup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmCleanup3gppMobileTester)
MODULEFRAME_NOT_BUILT(utmRXRSSIFreqCompensation)
MODULEFRAME_NOT_BUILT(utmRXAGCDynamicsAndRSSITable)
MODULEFRAME_NOT_BUILT(utmTXOutputPowerCalibration)
