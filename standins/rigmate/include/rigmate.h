// rigmate: the test-jig library. Three families of entry points, each with
// handles of its own: the controller (power channels and phone control
// lines), the fixture sensors and the switch matrix. The test modules load the
// library by file name ("rigmate.dll") and bind the entry points by name.
//
// Here the jig is reached over its fixture endpoint: the instrument name given
// to an initialise entry point names a Unix stream socket
// <station root>/run/fixture/<name> (a plain file name; a name with a folder
// or ".." is refused). The folder must be the user's own with mode 0700, and a
// peer of another user is refused. Each operation sends one request line and
// reads one answer line; an answer that does not come within the time-out
// (BENCHDESK_FIXTURE_TIMEOUT_MS, 2000 ms by default) fails the operation.
//
// Results (the driver codes): 0 success; 1 nobody at that name (or a refused
// peer, or a closed connection); 2 an unknown name or value, a null argument
// or a bad handle; 3 a garbled answer; 6 a time-out. Failure texts go to the
// ErrorMessageCallback given to the initialise entry point (null: silent, -1:
// message box), as (text, caption "rigmate <name>"). Any number of handles may
// be open in one process; each handle is used by one thread at a time.
//
// Vocabulary: controller lines "PowerChannel0", "PowerChannel1", "CTS_ON",
// "VBUS" / "Vbus", "Uart", "FlashVpp", "JTAG" with "On" / "Off"; controller
// values "UartVoltage", "FlashVppVoltage" (volts); fixture sensor
// "TempSensor1"; switch points connected in pairs. Names are compared without
// regard to case.
#pragma once

#include <cstdint>

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

// A pointer-sized handle word; 0 is no handle.
typedef intptr_t RigHandle;

inline constexpr int RIGMATE_OK = 0;
inline constexpr int RIGMATE_NOBODY = 1;
inline constexpr int RIGMATE_BAD_ARGUMENT = 2;
inline constexpr int RIGMATE_GARBLED = 3;
inline constexpr int RIGMATE_TIMEOUT = 6;

extern "C" {

// (address of the handle word, instrument name, description buffer, its size,
// callback). 0: the handle is written and the jig's description copied into
// the buffer (cut to size - 1); otherwise the handle word is left 0.
BENCHDESK_EXPORT int udControllerInitialize(RigHandle* handle, const char* name, char* description, int size,
                                            ErrorMessageCallback callback);
BENCHDESK_EXPORT int udControllerCleanup(RigHandle handle);
BENCHDESK_EXPORT int udControllerReset(RigHandle handle);
BENCHDESK_EXPORT int udControllerSetString(RigHandle handle, const char* name, const char* value);
BENCHDESK_EXPORT int udControllerSetDouble(RigHandle handle, const char* name, double value);
BENCHDESK_EXPORT int udControllerGetDouble(RigHandle handle, const char* name, double* value);

BENCHDESK_EXPORT int udFixtureInitialize(RigHandle* handle, const char* name, char* description, int size,
                                         ErrorMessageCallback callback);
BENCHDESK_EXPORT int udFixtureCleanup(RigHandle handle);
BENCHDESK_EXPORT int udFixtureReset(RigHandle handle);
BENCHDESK_EXPORT int udFixtureSetString(RigHandle handle, const char* name, const char* value);
// The value as text, cut to size - 1.
BENCHDESK_EXPORT int udFixtureGetString(RigHandle handle, const char* name, char* value, int size);
BENCHDESK_EXPORT int udFixtureGetDouble(RigHandle handle, const char* name, double* value);
// 0 when the jig answers.
BENCHDESK_EXPORT int udFixtureCheck(RigHandle handle);

BENCHDESK_EXPORT int udSwitchInitialize(RigHandle* handle, const char* name, char* description, int size,
                                        ErrorMessageCallback callback);
BENCHDESK_EXPORT int udSwitchCleanup(RigHandle handle);
BENCHDESK_EXPORT int udSwitchReset(RigHandle handle);
BENCHDESK_EXPORT int udSwitchConnect(RigHandle handle, const char* first, const char* second);
BENCHDESK_EXPORT int udSwitchDisconnect(RigHandle handle, const char* first, const char* second);

}  // extern "C"
