// The platform layer in place of Win32: include this one header.
#pragma once

#include "benchplat/api.h"
#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/pipe.h"
#include "benchplat/profile.h"
#include "benchplat/prompts.h"
#include "benchplat/registry.h"
#include "benchplat/serial.h"
#include "benchplat/threads.h"
#include "benchplat/version.h"
#include "benchplat/window.h"
