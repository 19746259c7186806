// The relaydock bus-server interface: a small bus-server-like link to one
// phone, offered by the relaydock library ("relaydock.dll" in the
// configuration, relaydock.so here) and by the Kestrevon USB router library
// ("udfKestrevonUsbRouter.dll", udfKestrevonUsbRouter.so). The telephone
// server loads either by file name and looks each function up by the name
// declared here; the function types come from these declarations
// (decltype(&Relaydock_Send)), never from a copy.
//
// On this machine both libraries are stand-ins built from one source:
//   - udfKestrevonUsbRouter: the id given to Relaydock_Initialize names a
//     link <station root>/kestrevon/<id> to the tty of the phone (a pty in
//     tests and in the demo); without the link Initialize fails with
//     RELAYDOCK_ERR_NO_LINK.
//   - relaydock: the same, under <station root>/relaydock/<id>; without a
//     link the id gets an in-process loop, whose receive delivers what was
//     sent on it.
// An id that is not a plain file name never opens anything outside its
// folder (RELAYDOCK_ERR_INVALID_ARGUMENT).
//
// Link behaviour (both libraries)
//   - Every function returns RELAYDOCK_OK (0) or one of the codes below. A
//     link that fails (its tty, an argument it refuses) reports why through
//     its error mode first (below); an unknown handle is only a code.
//   - Send sends `length` bytes; a length of 0 sends the NUL-ended text.
//   - Receive: *length holds the buffer's size on entry; at most *length - 1
//     bytes are received and a NUL is stored after them; on return *length
//     is the count. A read that brings nothing within the time-out is not a
//     failure: the count is 0. End-of-string mode 0 reads what comes within
//     the time-outs; modes 1 and 2 read one byte at a time and stop after the
//     end-of-string character (mode 2 does not store carriage returns).
//   - SetParameterInteger takes the bus-server setting ids 0 (time-out, ms),
//     1 (serial-poll time-out, ms, stored only), 2 (end-of-string mode 0 to
//     2), 3 (end-of-string character) and 10 (line function: 3 set RTS, 4
//     clear RTS, 5 set DTR, 6 clear DTR); other ids give
//     RELAYDOCK_ERR_INVALID_ARGUMENT. A port without modem lines (a pty)
//     takes the line functions without driving a line; ReadStatus reports the
//     modem lines of the port (0 on a pty).
//   - Error mode (given to Initialize): null reports nothing,
//     RELAYDOCK_ERROR_MODE_MESSAGE_BOX asks the operator (platform prompt
//     sink), any other value is called with (text, caption). A function
//     registered with Relaydock_RegisterErrorMessageCallback replaces it.
//   - The handle value is the library's own; every call on one handle is
//     serialised by the library.
#pragma once

#include <cstdint>

#include "benchplat/api.h"

extern "C" {

typedef intptr_t RELAYDOCK_HANDLE;
// (text, caption), both NUL-ended. Also the type of the error mode value.
typedef void (*RelaydockReportFunction)(const char* text, const char* caption);
// (event, status, user word); the stand-ins never raise events.
typedef void (*RelaydockEventFunction)(int event, int status, uintptr_t userWord);

inline constexpr intptr_t RELAYDOCK_ERROR_MODE_MESSAGE_BOX = -1;

enum : int {
  RELAYDOCK_OK = 0,
  RELAYDOCK_ERR_GENERAL = 1,
  RELAYDOCK_ERR_INVALID_ARGUMENT = 6,
  RELAYDOCK_ERR_INVALID_HANDLE = 8,
  RELAYDOCK_ERR_NOT_SUPPORTED = 15,
  RELAYDOCK_ERR_NO_LINK = 40,  // no link for the id (or the tty cannot be opened)
  RELAYDOCK_ERR_IO = 41,       // the tty failed (or went away) during the call
};

// Fills *handle; 0 when the link is usable. The two integers are reserved (0).
BENCHDESK_EXPORT int Relaydock_Initialize(RELAYDOCK_HANDLE* handle, RelaydockReportFunction errorMode,
                                          const char* id, int reserved1, int reserved2);
// Releases the link; the handle is invalid afterwards.
BENCHDESK_EXPORT int Relaydock_Exit(RELAYDOCK_HANDLE handle);
// "<library> <id> tty <path>" or "<library> <id> loop", cut to size - 1 characters.
BENCHDESK_EXPORT int Relaydock_GetInfo(RELAYDOCK_HANDLE handle, char* info, int size);
BENCHDESK_EXPORT int Relaydock_RegisterErrorMessageCallback(RELAYDOCK_HANDLE handle, RelaydockReportFunction report);
// Clears both directions of the link.
BENCHDESK_EXPORT int Relaydock_Reset(RELAYDOCK_HANDLE handle);
// No window here: RELAYDOCK_ERR_NOT_SUPPORTED.
BENCHDESK_EXPORT int Relaydock_ShowWindow(RELAYDOCK_HANDLE handle, int mode);
BENCHDESK_EXPORT int Relaydock_ReadStatus(RELAYDOCK_HANDLE handle, int* status);
BENCHDESK_EXPORT int Relaydock_Receive(RELAYDOCK_HANDLE handle, char* buffer, int* length);
BENCHDESK_EXPORT int Relaydock_Send(RELAYDOCK_HANDLE handle, const char* data, int length);
// Send `length` bytes (0: the text), then Receive.
BENCHDESK_EXPORT int Relaydock_SendReceive1(RELAYDOCK_HANDLE handle, const char* data, int length, char* answer,
                                            int* answerLength);
// Send the text, then Receive.
BENCHDESK_EXPORT int Relaydock_SendReceive2(RELAYDOCK_HANDLE handle, const char* text, char* answer,
                                            int* answerLength);
// No trigger line here: RELAYDOCK_ERR_NOT_SUPPORTED.
BENCHDESK_EXPORT int Relaydock_Trigger(RELAYDOCK_HANDLE handle);
// Stored; the stand-ins raise no events.
BENCHDESK_EXPORT int Relaydock_RegisterEventCallback(RELAYDOCK_HANDLE handle, RelaydockEventFunction callback,
                                                     uintptr_t userWord);
// No user tab here: RELAYDOCK_ERR_NOT_SUPPORTED.
BENCHDESK_EXPORT int Relaydock_RegisterUserTab(RELAYDOCK_HANDLE handle, void* tab);
// No parameter takes a double: RELAYDOCK_ERR_INVALID_ARGUMENT.
BENCHDESK_EXPORT int Relaydock_SetParameterDouble(RELAYDOCK_HANDLE handle, int id, double value);
BENCHDESK_EXPORT int Relaydock_SetParameterInteger(RELAYDOCK_HANDLE handle, int id, int value);

// --- Stand-in only: the calls the library took, for tests -------------------
// One line per call since the last clear, oldest first, "<Function> <args>"
// without the "Relaydock_" prefix and the handle, for instance
// "SetParameterInteger 0 200", "Send 5", "Receive 1500 -> 7", "Reset".
// Copies at most size - 1 characters and a NUL; returns the length of the
// whole text.
BENCHDESK_EXPORT int RelaydockStandin_Calls(char* buffer, int size);
BENCHDESK_EXPORT void RelaydockStandin_ClearCalls();

}  // extern "C"
