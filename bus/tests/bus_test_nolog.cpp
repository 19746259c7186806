// A library without the external log entry "Log".
#include "benchplat/api.h"

extern "C" BENCHDESK_EXPORT int NotTheLogFunction() { return 0; }
