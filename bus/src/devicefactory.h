// The class factory of bus devices: class name -> creator.
#pragma once

#include "busdevice.h"

namespace busbroker {

enum class FactoryResult { Created, UnknownClass, OutOfMemory };

// Creates the device whose class name equals `className` exactly.
FactoryResult CreateBusDevice(const char* className, CBaseDevice** device);

}  // namespace busbroker
