// The exports of both interfaces.
#include "cellprobe2.h"
#include "cgenerator.h"

#include <benchplat/version.h>
#include <driverframe/forwarder.h>

#include <cfloat>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "handles.h"

BENCHDESK_LIBRARY_VERSION("cellprobe2", 1, 0, 0, 0)

using cellprobe2::CBaseGsmMobileTester;

namespace {

// Creates the handle of a null variable, then identifies.
int InitializeWithoutReset2(CIfcGsmMobileTester** variable, ErrorMessageCallback callback, const char* id,
                            char* type, bool reset) {
  // With no variable there is no handle to report through, so the answer is a bare 1.
  if (!variable) return 1;
  // Held from the creation of the handle to the end of Identify. Looking an instrument up in the
  // object list and adding a new object for it must be one step; otherwise two threads opening the
  // same id could each create an object.
  std::lock_guard<plat::CriticalSection> guard(cellprobe2::LibraryLock());
  if (!*variable) {
    *variable = new (std::nothrow) CIfcGsmMobileTester(callback);
    if (!*variable) return 1;
  }
  CIfcGsmMobileTester* handle = *variable;
  try {
    // A failure here leaves the new handle in the caller's variable, unbound. The caller can try
    // again with it or has to pass it to GsmMobileTester_Exit.
    return cellprobe2::Identify(*handle, callback, id, type, imTYPE_ROOM, reset);
  } catch (...) {
    return handle->ReportInterfaceError(
        7, "An unexpected exception occurred in method GsmMobileTester_InitializeWithoutReset2.");
  }
}

}  // namespace

extern "C" {

// Identifies with a device clear, then resets the instrument if this call created its object. A
// new object starts with its first-use flag set, and Identify clears the flag when the handle was
// already bound or another handle had the object. A second handle on a running instrument
// therefore gets 0 and the instrument keeps its settings.
int GsmMobileTester_Initialize(CIfcGsmMobileTester** handle, ErrorMessageCallback callback, const char* id,
                               char* type) {
  // Declared ahead of everything that takes the library lock, so it is destroyed after that lock
  // has been released.
  driverframe::CDeferredBoxes boxes;
  // Kept outside the try block so that the handler knows how far the call came: while it is null,
  // the exception can only be answered with a plain 7.
  CIfcGsmMobileTester* bound = nullptr;
  try {
    if (int result = InitializeWithoutReset2(handle, callback, id, type, true)) return result;
    bound = handle ? *handle : nullptr;
    if (!bound) return 1;
    CBaseGsmMobileTester* object = bound->Object();
    if (!object)
      return bound->ReportInterfaceError(1, "Invalid instrument object in function GsmMobileTester_Initialize.");
    // Only the call that created the object resets the instrument.
    if (!object->FirstUse()) return 0;
    // The library lock was released when InitializeWithoutReset2 returned, so it is not held
    // during the reset.
    int result = GsmMobileTester_Reset(bound);
    if (result != 0) {
      // Unbind requires the library lock. After a failed reset the handle lets go of its object
      // but stays allocated, so the caller still owes it a GsmMobileTester_Exit.
      std::lock_guard<plat::CriticalSection> guard(cellprobe2::LibraryLock());
      bound->Unbind();
    }
    return result;
  } catch (...) {
    if (!bound) return 7;
    return bound->ReportInterfaceError(7, "An unexpected exception occurred in method GsmMobileTester_Initialize.");
  }
}

// Same identification without the device clear and without a reset; the first-use flag of a new
// object stays set.
int GsmMobileTester_InitializeWithoutReset(CIfcGsmMobileTester** handle, ErrorMessageCallback callback,
                                           const char* id, char* type) {
  driverframe::CDeferredBoxes boxes;
  try {
    return InitializeWithoutReset2(handle, callback, id, type, false);
  } catch (...) {
    if (!handle || !*handle) return 7;
    return (*handle)->ReportInterfaceError(
        7, "An unexpected exception occurred in method GsmMobileTester_InitializeWithoutReset.");
  }
}

// Deleting the handle runs its destructor, which unbinds it under the library lock. The
// instrument's object, and the bus object it owns, go only with the last handle bound to it.
int GsmMobileTester_Exit(CIfcGsmMobileTester* handle) {
  if (!handle) return 1;
  driverframe::CDeferredBoxes boxes;
  delete handle;
  return 0;
}

// The forwarders: one body for all (driverframe::ForwardToObject).
#define CP2_NO_OBJECT(name) "Invalid instrument object in function GsmMobileTester_" #name "."
#define CP2_EXCEPTION(name) "An unexpected exception occurred in method GsmMobileTester_" #name "."
// Puts the handle in front of an operation's own parameters. The parenthesised list becomes the
// macro's arguments, and the comma appears only when there are some: (int a) gives (handle, int
// a), while () gives (handle) alone.
#define CP2_WITH_HANDLE(...) (CIfcGsmMobileTester * handle __VA_OPT__(, ) __VA_ARGS__)
// Both params and args carry their own parentheses, so "object.name args" expands to a complete
// call.
#define CP2_FORWARD_FWD(name, params, args)                                                              \
  int GsmMobileTester_##name CP2_WITH_HANDLE params {                                                    \
    return driverframe::ForwardToObject(handle, CP2_NO_OBJECT(name), CP2_EXCEPTION(name),                \
                                        [&](CBaseGsmMobileTester& object) { return object.name args; }); \
  }
// Expands to nothing. An operation marked HAND in the table gets no forwarder here and needs a
// function written out if it is to be exported.
#define CP2_FORWARD_HAND(name, params, args)
// Pastes the table's "exported" word onto CP2_FORWARD_, which picks one of the two macros above. A
// new word in that column needs a macro of its own name.
#define CP2_FORWARD(base, exported, name, params, args, text) CP2_FORWARD_##exported(name, params, args)
CP2_TESTER_OPERATIONS(CP2_FORWARD)
#undef CP2_FORWARD
#undef CP2_FORWARD_HAND
#undef CP2_FORWARD_FWD

int GsmMobileTester_RegisterErrorMessageCallback(CIfcGsmMobileTester* handle, ErrorMessageCallback callback) {
  // The handle takes the callback first: its own reports go there as well.
  if (handle) handle->SetCallback(callback);
  return driverframe::ForwardToObject(handle, CP2_NO_OBJECT(RegisterErrorMessageCallback),
                                      CP2_EXCEPTION(RegisterErrorMessageCallback),
                                      [&](CBaseGsmMobileTester& object) {
                                        // The handle's address is the owner key of the entry;
                                        // Identify and CHandle::Unbind use the same address
                                        // through CHandle. Another base class placed before
                                        // CHandle could shift it, and Unbind would then miss the
                                        // entry.
                                        return object.RegisterErrorMessageCallback(handle, callback);
                                      });
}

// Written out because its two report texts do not follow the pattern of the forwarding macros.
int GsmMobileTester_VerifyFirmwareVersion(CIfcGsmMobileTester* handle, int* result, char* installed,
                                          char* reference) {
  return driverframe::ForwardToObject(
      handle, "Invalid instrument object", "An unexpected exception occurred in method VerifyFirmwareVersion.",
      [&](CBaseGsmMobileTester& object) { return object.VerifyFirmwareVersion(result, installed, reference); });
}

int GsmMobileTester_InstrumentCalibration(CIfcGsmMobileTester* handle, TCalibrationTime* time,
                                          int forceFullCalibration) {
  return driverframe::ForwardToObject(
      handle, "Invalid instrument object in method GsmMobileTester_InstrumentCalibration.",
      CP2_EXCEPTION(InstrumentCalibration),
      [&](CBaseGsmMobileTester& object) { return object.InstrumentCalibration(time, forceFullCalibration); });
}

// Passes -DBL_MAX where SetTrigger2 passes the caller's level. Both exports end in the same
// method, so SetTrigger2 with -DBL_MAX is the same call.
int GsmMobileTester_SetTrigger(CIfcGsmMobileTester* handle, int source) {
  return driverframe::ForwardToObject(handle, CP2_NO_OBJECT(SetTrigger), CP2_EXCEPTION(SetTrigger),
                                      [&](CBaseGsmMobileTester& object) { return object.SetTrigger(source, -DBL_MAX); });
}

int GsmMobileTester_SetTrigger2(CIfcGsmMobileTester* handle, int source, double level) {
  return driverframe::ForwardToObject(handle, CP2_NO_OBJECT(SetTrigger2), CP2_EXCEPTION(SetTrigger2),
                                      [&](CBaseGsmMobileTester& object) { return object.SetTrigger(source, level); });
}

// ---------------------------------------------------------------------------
// CGenerator_

}  // extern "C"

namespace {

#define CP2_GENERATOR_EXCEPTION(name) "An unexpected exception occurred in method CGenerator_" #name "."

// A null or unbound handle gives 1 without a report; an exception 7.
template <class Call>
int OnGenerator(CGeneratorIfc* handle, const char* exception, Call&& call) {
  return driverframe::ForwardToObject(handle, nullptr, exception, std::forward<Call>(call));
}

// The handle's channel first (when its id names one above 0), then the call.
template <class Call>
int OnGeneratorChannel(CGeneratorIfc* handle, const char* name, const char* exception, Call&& call) {
  // The selected channel is a state of the shared object, and another handle may have changed it
  // since this handle's last call. The handle's own channel is therefore selected again before
  // each operation.
  return OnGenerator(handle, exception, [&](CBaseGsmMobileTester& object) -> int {
    // Sub-part 3 selects channel 3 first. With 0 or -1 nothing is selected, and the operation
    // works on the channel the object has at that moment.
    if (handle->Channel() > 0) {
      int result = 0;
      {
        std::lock_guard<plat::CriticalSection> guard(object.GeneratorLock());
        result = object.SetChannel(handle->Channel());
      }
      // The operation itself is not run; the caller gets the code that SetChannel returned.
      if (result != 0)
        return handle->ReportInterfaceError(result, "Failed to set channel in method CGenerator_%s, error %d.", name,
                                            result);
    }
    return call(object);
  });
}

}  // namespace

extern "C" {

// Only allocates; CGenerator_Initialize binds the handle to an instrument. The new pointer, null
// when memory runs out, goes to the variable and to the return value. A handle already in the
// variable is overwritten, not freed.
CGeneratorIfc* CGenerator_Constructor(CGeneratorIfc** handle, ErrorMessageCallback callback) {
  CGeneratorIfc* made = new (std::nothrow) CGeneratorIfc(callback);
  if (handle) *handle = made;
  return made;
}

// Unlike the tester's entry points, this one does not create a handle. The callback is the one the
// handle already holds, "length" is the room in the type buffer, and the instrument is never
// cleared or reset.
int CGenerator_Initialize(CGeneratorIfc* handle, const char* id, char* type, int length) {
  if (!handle) return 1;
  driverframe::CDeferredBoxes boxes;
  try {
    std::lock_guard<plat::CriticalSection> guard(cellprobe2::LibraryLock());
    return cellprobe2::Identify(*handle, handle->State().callback, id, type, length, false);
  } catch (...) {
    // Building the report can throw as well, and no exception may leave a C function, so the last
    // resort is the bare code.
    try {
      return handle->ReportInterfaceError(7, CP2_GENERATOR_EXCEPTION(Initialize));
    } catch (...) {
      return 7;
    }
  }
}

void CGenerator_Destructor(CGeneratorIfc* handle) {
  if (!handle) return;
  driverframe::CDeferredBoxes boxes;
  delete handle;
}

int CGenerator_GetIdentification(CGeneratorIfc* handle, char* manufacturer, int manufacturerLength, char* model,
                                 int modelLength, char* serialNumber, int serialNumberLength, char* firmware,
                                 int firmwareLength) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(GetIdentification), [&](CBaseGsmMobileTester& object) {
    // Four fields of 100 characters lie one after another: manufacturer at 0, model at 100, serial
    // number at 200, firmware at 300.
    char record[4 * cellprobe2::kIdentificationField] = {};
    int result = object.GetIdentification(record);
    // After a failure each field is made empty, so the copies below hand out empty texts and no
    // half-filled ones.
    if (result != 0) record[0] = record[100] = record[200] = record[300] = '\0';
    char* buffers[4] = {manufacturer, model, serialNumber, firmware};
    const int lengths[4] = {manufacturerLength, modelLength, serialNumberLength, firmwareLength};
    for (int i = 0; i < 4; ++i) {
      const char* field = record + i * cellprobe2::kIdentificationField;
      // Reading stops after 99 characters, which keeps a field without a closing null from running
      // into the next one.
      driverframe::CopyText(buffers[i], lengths[i], std::string_view(field, strnlen(field, 99)));
    }
    return result;
  });
}

int CGenerator_Reset(CGeneratorIfc* handle) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(Reset), [&](CBaseGsmMobileTester& o) { return o.Reset(); });
}

int CGenerator_SetErrorMessageCallback(CGeneratorIfc* handle, ErrorMessageCallback callback) {
  if (handle) handle->SetCallback(callback);
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(SetErrorMessageCallback), [&](CBaseGsmMobileTester& o) {
    return o.SetErrorMessageCallback(callback, handle);
  });
}

int CGenerator_SetStateTracking(CGeneratorIfc* handle, int on) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(SetStateTracking),
                     [&](CBaseGsmMobileTester& o) { return o.SetStateTracking(on); });
}

// The time-out travels as parameter 0 of the tester's SetParameterDouble and needs no channel.
int CGenerator_SetTimeout(CGeneratorIfc* handle, double seconds) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(SetTimeout),
                     [&](CBaseGsmMobileTester& o) { return o.SetParameterDouble(0, seconds); });
}

int CGenerator_ShowWindow(CGeneratorIfc* handle, int show) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(ShowWindow),
                     [&](CBaseGsmMobileTester& o) { return o.ShowWindow(show); });
}

// The number is not kept in the handle. A handle whose id names a channel above 0 selects that one
// again at its next per-channel call, so the choice lasts only for handles without one.
int CGenerator_SetChannel(CGeneratorIfc* handle, int channel) {
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(SetChannel),
                     [&](CBaseGsmMobileTester& o) { return o.SetChannel(channel); });
}

// Translates the generator interface's constants into the tester's. Another value returns 2 before
// the handle is even looked at, without a report.
int CGenerator_SetFrequencyReference(CGeneratorIfc* handle, int reference, double frequency) {
  int source = 0;
  if (reference == imGEN_REFERENCE_INTERNAL)
    source = imINTERNAL;
  else if (reference == imGEN_REFERENCE_EXTERNAL)
    source = imEXTERNAL;
  else
    return 2;
  return OnGenerator(handle, CP2_GENERATOR_EXCEPTION(SetFrequencyReference),
                     [&](CBaseGsmMobileTester& o) { return o.SetFrequencyReference(source, frequency); });
}

// Relies on a parameter called "handle" in the function that uses it. The lambda may capture the
// arguments by reference because it runs before that function returns.
#define CP2_ON_CHANNEL(name, call)                                                                          \
  OnGeneratorChannel(handle, #name, CP2_GENERATOR_EXCEPTION(name), [&](CBaseGsmMobileTester& o) { return o.call; })

int CGenerator_SetParameterString(CGeneratorIfc* handle, int parameter, const char* text) {
  return CP2_ON_CHANNEL(SetParameterString, SetParameterString(parameter, text));
}
// Goes to the generator's own parameter method; the tester's SetParameterDouble has a separate
// numbering as far as this layer is concerned.
int CGenerator_SetParameterDouble(CGeneratorIfc* handle, int parameter, double value) {
  return CP2_ON_CHANNEL(SetParameterDouble, SetGeneratorParameterDouble(parameter, value));
}
int CGenerator_SetParameterInteger(CGeneratorIfc* handle, int parameter, int value) {
  return CP2_ON_CHANNEL(SetParameterInteger, SetGeneratorParameterInteger(parameter, value));
}
int CGenerator_SetAmplitude(CGeneratorIfc* handle, double amplitude) {
  return CP2_ON_CHANNEL(SetAmplitude, SetAmplitude(amplitude));
}
int CGenerator_SetAmplitudeOffset(CGeneratorIfc* handle, double offset) {
  return CP2_ON_CHANNEL(SetAmplitudeOffset, SetAmplitudeOffset(offset));
}
int CGenerator_SetAmplitudeUnit(CGeneratorIfc* handle, int unit) {
  return CP2_ON_CHANNEL(SetAmplitudeUnit, SetAmplitudeUnit(unit));
}
// The calibration table belongs to the object, not to a channel: points set through handles of
// different channels end up in one table.
int CGenerator_SetCalibrationFactor(CGeneratorIfc* handle, double frequency, double factor) {
  return CP2_ON_CHANNEL(SetCalibrationFactor, SetGeneratorCalibrationFactor(frequency, factor));
}
// Frequency and output switch share one method: each export fills its own place and passes -1 in
// the others.
int CGenerator_SetFrequency(CGeneratorIfc* handle, double frequency) {
  return CP2_ON_CHANNEL(SetFrequency, SetAFSignalOutput(frequency, -1.0, -1));
}
int CGenerator_SetModulation(CGeneratorIfc* handle, int a, int b, double c) {
  return CP2_ON_CHANNEL(SetModulation, SetModulation(a, b, c));
}
int CGenerator_SetModulation2(CGeneratorIfc* handle, int a, int b, int c, int d) {
  return CP2_ON_CHANNEL(SetModulation2, SetModulation2(a, b, c, d));
}
int CGenerator_SetModulation3(CGeneratorIfc* handle, int a, int b, int c) {
  return CP2_ON_CHANNEL(SetModulation3, SetModulation3(a, b, c));
}
// Only 1 switches on. Every other number becomes 0, so a caller's -1 is not taken for the -1 that
// SetFrequency passes in this place.
int CGenerator_SetOutput(CGeneratorIfc* handle, int on) {
  return CP2_ON_CHANNEL(SetOutput, SetAFSignalOutput(-1.0, -1.0, on == 1 ? 1 : 0));
}
int CGenerator_SetPhase(CGeneratorIfc* handle, double phase) { return CP2_ON_CHANNEL(SetPhase, SetPhase(phase)); }
int CGenerator_SetWaveform(CGeneratorIfc* handle, int waveform) {
  return CP2_ON_CHANNEL(SetWaveform, SetWaveform(waveform));
}
int CGenerator_SetTimeslot(CGeneratorIfc* handle, int a, int b, int c, int d) {
  return CP2_ON_CHANNEL(SetTimeslot, SetTimeslot(a, b, c, d));
}
int CGenerator_SweepControl(CGeneratorIfc* handle, int a, int b) {
  return CP2_ON_CHANNEL(SweepControl, SweepControl(a, b));
}
// Uses the generator's trigger method, which is apart from the one behind
// GsmMobileTester_SetTrigger.
int CGenerator_SetTrigger(CGeneratorIfc* handle, int source, int a, double b, double c) {
  return CP2_ON_CHANNEL(SetTrigger, SetGeneratorTrigger(source, a, b, c));
}

}  // extern "C"
