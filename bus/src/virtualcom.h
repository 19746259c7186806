// The virtual COM port that offers an instrument to other programs (the root
// value "VirtualCOM" of an instrument), as CBusBroker sees it.
#pragma once

#include "busdevice.h"

namespace busbroker {

class CVirtualComPort {
 public:
  // Closes the port and stops its request thread before returning.
  virtual ~CVirtualComPort() = default;
  // Creates the COM port of that number; 0, or the port's own error code.
  virtual int Open(int comNumber) = 0;
  // True on the port's request thread: the calls that come from the port's
  // client run there.
  virtual bool IsRequestThread() const = 0;
};

// Creates the port object for an owner and its device (it calls the owner's
// operations from its request thread). nullptr or a thrown std::bad_alloc is
// "Out of memory".
using VirtualComCreator = CVirtualComPort* (*)(CBusBroker* owner, CBaseDevice* device);

// The creator in use. Until the virtual COM port is built into the library it
// is none, and an instrument with a "VirtualCOM" number fails Initialize with
// "Failed to create a virtual COM port.".
VirtualComCreator GetVirtualComCreator();
VirtualComCreator SetVirtualComCreator(VirtualComCreator creator);

}  // namespace busbroker
