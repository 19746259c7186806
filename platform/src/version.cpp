// The platform library's own version record.
#include "benchplat/version.h"

BENCHDESK_LIBRARY_VERSION("benchplat", 1, 0, 0, 0)
