// dutprobe: the smallest phone-side library, for the tests of per-position
// copies. It links the skeleton as every phone-side library does and exports
// a handle and a look at its own store and object list.
#include <cstring>

#include "benchplat/api.h"
#include "dutskeleton/skeleton.h"

DUTSKELETON_DRIVER_NAME("dutprobe")

namespace dutprobe {

class CudDutMethods : public CDutMethods {
 public:
  static CDutMethods* Create() { return new CudDutMethods; }
};

}  // namespace dutprobe

extern "C" {

BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* id,
                                     const char* type, int /*reserved*/) {
  return dutskeleton::InitializeHandle(handle, callback, id, type, &dutprobe::CudDutMethods::Create);
}

BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle) { dutskeleton::CloseHandle(handle); }

// Stores a text in this copy's store for the calling thread.
BENCHDESK_EXPORT void probeStoreError(const char* text) { dutskeleton::StoreThreadError(text, "probeStoreError"); }

// Takes the calling thread's text out of this copy's store: 1 when there was one.
BENCHDESK_EXPORT int probeTakeError(char* text, int size) {
  if (!dutskeleton::HasThreadMessage()) return 0;
  dutskeleton::TakeThreadError(text, size > 0 ? static_cast<size_t>(size) : 0, nullptr, 0);
  return 1;
}

// The handle's command object.
BENCHDESK_EXPORT const void* probeObjectOf(CudDutInterface* handle) { return handle ? handle->m_pDutMethods : nullptr; }

// The handles that this copy counts on the handle's command object.
BENCHDESK_EXPORT int probeHandleCount(CudDutInterface* handle) {
  return handle && handle->m_pDutMethods ? dutskeleton::ObjectList().GetCount(handle->m_pDutMethods) : 0;
}

}  // extern "C"
