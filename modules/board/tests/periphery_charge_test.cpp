#include "periphery_bench.h"
