// The test programs that link the frame describe themselves as a module does.
#include "benchplat/version.h"
#include "moduleframe/frame.h"

BENCHDESK_LIBRARY_VERSION("moduleframe tests", 1, 0, 0, 0)

const moduleframe::FramePolicy& moduleframe::ModulePolicy() {
  static const FramePolicy policy{.moduleName = "clienttest"};
  return policy;
}
