// The calling contract of every test module (the utm exports).
//
// An export is an int function of three pointers: the caller's in-data record
// of that export, its out-data record and the caller's system-parameter block.
// 0 means success; on failure the module reports through the block's
// callbacks, fills its error text and returns a non-zero code. The caller owns
// all three records; the module writes only the out-data and the error text,
// and never keeps a pointer beyond the call. An export that reads no in-data
// or writes no out-data still needs a non-null pointer (UtmNoData serves).
//
// The records of each module's exports live in that module's header
// (sharedsteps.h, boardverify.h, ...). Field order and types are the
// contract; every field sits at its natural alignment.
#pragma once

#include <cstdint>

#include "benchplat/api.h"

extern "C" {

// (type, code, title, message): type 1020 for a coded failure, 1030 for an
// unexpected one (code 2000), -1000 for a warning; the title is the export's
// name, the message a finished text (never a format).
typedef void (*UtmErrorCallback)(int type, int code, const char* title, const char* message);
// One log line, without a line end.
typedef void (*UtmLogCallback)(const char* line);

inline constexpr int kUtmErrorTextSize = 1024;

struct SystemParams {
  // A callback, or one of the sentinels below (compared as intptr_t).
  UtmErrorCallback ErrorCallback;
  UtmLogCallback LogCallback;
  // The calling thread's last error as one text: its function name and its
  // message joined by a line feed, in the order the module lays out (most
  // modules put the function name first; the WCDMA modules the message).
  char ErrorText[kUtmErrorTextSize];
};

typedef int (*UtmFunction)(void* indata, void* outdata, SystemParams* params);

// The record handed for an in-data or out-data that an export does not use.
struct UtmNoData {
  int Unused;
};

}  // extern "C"

// Sentinel values of the callbacks: -1 shows a message box, -2 (error callback
// only) reports to the event log without a callback, null is silent.
inline constexpr intptr_t kUtmCallbackMessageBox = -1;
inline constexpr intptr_t kUtmCallbackNone = -2;

inline UtmErrorCallback UtmErrorSentinel(intptr_t value) { return reinterpret_cast<UtmErrorCallback>(value); }
inline UtmLogCallback UtmLogSentinel(intptr_t value) { return reinterpret_cast<UtmLogCallback>(value); }
inline intptr_t UtmCallbackValue(UtmErrorCallback callback) { return reinterpret_cast<intptr_t>(callback); }
inline intptr_t UtmCallbackValue(UtmLogCallback callback) { return reinterpret_cast<intptr_t>(callback); }

// Error types (first argument of the error callback).
inline constexpr int kUtmErrorCoded = 1020;
inline constexpr int kUtmErrorUnexpected = 1030;
inline constexpr int kUtmWarning = -1000;

// Error codes shared by the test modules. Codes of drivers and phone-side
// libraries pass through unchanged.
inline constexpr int kUtmOk = 0;
inline constexpr int kUtmMissingEntryPoint = 100;    // a phone-side library lacks an entry point
inline constexpr int kUtmNoCommunication = 600;      // the phone's link did not come up
inline constexpr int kUtmAllocationFailed = 1030;
inline constexpr int kUtmUnexpected = 2000;          // an exception that carried no code
inline constexpr int kUtmNoShutdown = 2010;          // the phone's current stayed above the threshold
inline constexpr int kUtmInvalidArgument = 2050;     // null record or text, number out of range, wrong state
inline constexpr int kUtmMissingObject = 2060;       // object or instrument missing or not creatable
