// The exports: the three that make and end handles, and the wrappers that
// forward one call each (export_table.h, and the few written out below).
#include "cellprobe3.h"

#include <benchplat/version.h>
#include <driverframe/forwarder.h>

#include <mutex>
#include <new>

#include "export_table.h"
#include "ifc_tester.h"

BENCHDESK_LIBRARY_VERSION("cellprobe3", 1, 0, 0, 0)

using cellprobe3::CBase3gppMobileTester;

namespace {

#define CP3_EXCEPTION(name) "An unexpected exception occurred in method " name "."

template <class Call>
int Forward(CIfc3gppMobileTester* handle, const char* noObject, const char* exception, Call&& call) {
  return driverframe::ForwardToObject(handle, noObject, exception, std::forward<Call>(call));
}

}  // namespace

extern "C" {

int ThreegppMobileTester_InitializeWithoutReset(CIfc3gppMobileTester** handle, ErrorMessageCallback callback,
                                                const char* id, char* type) {
  if (!handle) return 1;
  driverframe::CDeferredBoxes boxes;
  std::lock_guard<plat::CriticalSection> guard(cellprobe3::LibraryLock());
  if (!*handle) {
    *handle = new (std::nothrow) CIfc3gppMobileTester(callback);
    if (!*handle) return 1;
  }
  try {
    return (*handle)->InitializeWithoutReset(callback, id, type);
  } catch (...) {
    return (*handle)->ReportInterfaceError(7, CP3_EXCEPTION("InitializeWithoutReset"));
  }
}

int ThreegppMobileTester_Initialize(CIfc3gppMobileTester** handle, ErrorMessageCallback callback, const char* id,
                                    char* type) {
  driverframe::CDeferredBoxes boxes;
  if (int result = ThreegppMobileTester_InitializeWithoutReset(handle, callback, id, type)) return result;
  if (!handle || !*handle) return 1;
  try {
    CBase3gppMobileTester* object = (*handle)->Object();
    if (!object)
      return (*handle)->ReportInterfaceError(1, "Invalid instrument object in function 3gppMobileTester_Initialize.");
    // Only the call that created the object resets the instrument.
    return object->NewlyCreated() ? ThreegppMobileTester_Reset(*handle) : 0;
  } catch (...) {
    return (*handle)->ReportInterfaceError(7, CP3_EXCEPTION("Initialize"));
  }
}

int ThreegppMobileTester_Exit(CIfc3gppMobileTester* handle) {
  if (!handle) return 1;
  driverframe::CDeferredBoxes boxes;
  delete handle;
  return 0;
}

#define CP3_WITH_HANDLE(...) (CIfc3gppMobileTester * handle __VA_OPT__(, ) __VA_ARGS__)
#define CP3_WRAPPER(exported, params, op, args, message, noObject)                                   \
  int ThreegppMobileTester_##exported CP3_WITH_HANDLE params {                                      \
    return Forward(handle, noObject, CP3_EXCEPTION(message),                                        \
                   [&](CBase3gppMobileTester& object) { return object.op args; });                  \
  }
CP3_EXPORTS(CP3_WRAPPER)
#undef CP3_WRAPPER

int ThreegppMobileTester_RegisterErrorMessageCallback(CIfc3gppMobileTester* handle, ErrorMessageCallback callback) {
  // The handle takes the callback first: its own reports go there as well.
  if (handle) handle->SetCallback(callback);
  return Forward(handle, CP3_NO_OBJECT, CP3_EXCEPTION("RegisterErrorMessageCallback"),
                 [&](CBase3gppMobileTester& object) { return object.RegisterErrorMessageCallback(handle, callback); });
}

// The spectrum-emission-mask forms: the operation writes a local pass byte,
// which starts at 0 (a failed operation leaves FAIL, not what the stack held).
int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask(CIfc3gppMobileTester* handle, char* pass) {
  return Forward(handle, CP3_NO_OBJECT, CP3_EXCEPTION("GetMeasuredSpectrumEmissionMask"),
                 [&](CBase3gppMobileTester& object) {
                   char local = 0;
                   int result = object.GetMeasuredSpectrumEmissionMask(&local, nullptr, 0, nullptr);
                   if (pass) *pass = local;
                   return result;
                 });
}

int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3(CIfc3gppMobileTester* handle, char* pass, double* margins,
                                                          int count, int* validity) {
  return Forward(handle, CP3_NO_OBJECT, CP3_EXCEPTION("GetMeasuredSpectrumEmissionMask"),
                 [&](CBase3gppMobileTester& object) {
                   char local = 0;
                   int result = object.GetMeasuredSpectrumEmissionMask(&local, margins, count, validity);
                   if (pass) *pass = local != 0 ? 1 : 0;
                   return result;
                 });
}

int ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2(CIfc3gppMobileTester* handle, char* pass, double* margins,
                                                          int count) {
  return ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3(handle, pass, margins, count, nullptr);
}

int ThreegppMobileTester_SetReceiverMeasurementConditions2(CIfc3gppMobileTester* handle, int a, double b) {
  return Forward(handle, CP3_NO_OBJECT, CP3_EXCEPTION("SetReceiverMeasurementConditions2"),
                 [&](CBase3gppMobileTester& object) {
                   return b < 0 ? object.SetReceiverMeasurementConditions(-1, a)
                                : object.SetReceiverMeasurementConditions2(a, b);
                 });
}

}  // extern "C"
