// The test programs that link the frame describe themselves as a module does.
#include "moduleframe/frame.h"

MODULEFRAME_MODULE("moduleframe tests", 1, 0, 0, 0, .moduleName = "clienttest")
