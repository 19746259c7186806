// BOUNDARY: the prototypes of the phone-side WCDMA library that the WCDMA
// modules call today, declared here until the library's own header
// (phone/threeg/include/handsetthreeg.h) is in the tree. Replace this file by
// that header; nothing else declares these names.
#pragma once

#include "busbroker.h"  // ErrorMessageCallback

struct CudDutInterface;

extern "C" {
int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                    const char* zirovodurType, int reserved);
void uddutClose(CudDutInterface* handle);
int uddutGetPowerSense(CudDutInterface* handle, int selector, int* value);
int uddutSetRxContinuousMode(CudDutInterface* handle, int channel);
int uddutSetRFPath(CudDutInterface* handle, const char* pathName);
}
