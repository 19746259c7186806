// The Vanto adapter library ("imVanto.dll" in the configuration, imVanto.so
// here): a test adapter with serial channels, among other ports. The
// telephone server loads it by file name and looks its functions up by the
// names declared here; the function types come from these declarations
// (decltype(&Vanto_SerialSend)), never from a copy.
//
// On this machine the library is a stand-in that offers the adapter's serial
// channels only:
//   - Vanto_Initialize opens an adapter by its instrument id and fills the
//     handle value. Channel n of the adapter with the id ID is the tty that
//     the link <station root>/vanto/ID/channel<n> points at (a pty in tests
//     and in the demo); Vanto_SerialInitialize opens it and fails with
//     VANTO_ERR_NO_CHANNEL when there is none. An id that is not a plain file
//     name is refused (VANTO_ERR_INVALID_ARGUMENT).
//   - The serial functions behave as the bus server's serial ports: Send
//     sends `length` bytes (0: the NUL-ended text); Receive takes the
//     buffer's size in *length, receives at most *length - 1 bytes, stores a
//     NUL after them and returns the count in *length (a read that brings
//     nothing within the time-out is not a failure: the count is 0);
//     SerialSetting takes the bus server's setting ids 0 (time-out: both
//     total constants), 2 (end-of-string mode 0 to 2), 3 (end-of-string
//     character), 4 to 7 (baud rate, parity, data bits, stop bits as the
//     Win32 DCB codes), 8 (XON/XOFF), 9 (RTS control), 10 (line function 3 to
//     6), 11 and 12 (CTS and DSR flow: stored), 13 to 17 (the five
//     time-outs); other ids give VANTO_ERR_INVALID_ARGUMENT. A port without
//     modem lines (a pty) takes the line functions without driving a line
//     and reports a modem status of 0.
//   - Every other function takes the handle value and returns
//     VANTO_ERR_NOT_SUPPORTED.
//   - The library never shows a box; failures are its codes.
#pragma once

#include <cstdint>

#include "benchplat/api.h"

extern "C" {

typedef intptr_t VANTO_HANDLE;

enum : int {
  VANTO_OK = 0,
  VANTO_ERR_GENERAL = 1,
  VANTO_ERR_INVALID_ARGUMENT = 2,
  VANTO_ERR_INVALID_HANDLE = 3,
  VANTO_ERR_NOT_SUPPORTED = 4,
  VANTO_ERR_NO_CHANNEL = 5,       // no tty for the channel, or it cannot be opened
  VANTO_ERR_NOT_INITIALIZED = 6,  // the channel was not initialised
  VANTO_ERR_IO = 7,               // the tty failed (or went away) during the call
};

// Every function of the library, in the order the telephone server binds them.
#define VANTO_FUNCTIONS(X) \
  X(Vanto_Initialize) \
  X(Vanto_Destructor) \
  X(Vanto_ShowWindow) \
  X(Vanto_GetIdentificationAll) \
  X(Vanto_GetIdentificationFixture) \
  X(Vanto_ExecuteCommand) \
  X(Vanto_RegisterEventCallback) \
  X(Vanto_RegisterUserTab2) \
  X(Vanto_DataBlockGetInformation) \
  X(Vanto_DataBlockRead) \
  X(Vanto_DataBlockWrite) \
  X(Vanto_DataBlockDelete) \
  X(Vanto_DataBlockDeleteAll) \
  X(Vanto_ModuleGetInformation) \
  X(Vanto_ModuleDelete) \
  X(Vanto_ModuleFree) \
  X(Vanto_ModuleWrite) \
  X(Vanto_ModuleLoad) \
  X(Vanto_ModuleDeleteAll) \
  X(Vanto_IoPortRead) \
  X(Vanto_IoPortWrite) \
  X(Vanto_IoPortModifyWrite) \
  X(Vanto_PbusRead) \
  X(Vanto_PbusWrite) \
  X(Vanto_PbusReadModifyWrite) \
  X(Vanto_PbusReadBlock) \
  X(Vanto_PbusWriteBlock) \
  X(Vanto_PbusRegisterSlotIrqCallback) \
  X(Vanto_PbusRegisterGlobalIrqCallback2) \
  X(Vanto_PbusBoardIdentification) \
  X(Vanto_IicRead) \
  X(Vanto_IicWrite) \
  X(Vanto_IicReadModifyWrite) \
  X(Vanto_IicReadBlock) \
  X(Vanto_IicWriteBlock) \
  X(Vanto_IicReadMemory) \
  X(Vanto_IicWriteMemory) \
  X(Vanto_SerialInitialize) \
  X(Vanto_SerialSetting) \
  X(Vanto_SerialReceive) \
  X(Vanto_SerialSend) \
  X(Vanto_SerialSendDataBlock) \
  X(Vanto_SerialClearBuffers) \
  X(Vanto_SerialModemStatus) \
  X(Vanto_SerialClockSelect) \
  X(Vanto_SerialAbort) \
  X(Vanto_SerialRegisterProgressCallback) \
  X(Vanto_HardwareIdWrite) \
  X(Vanto_BScanWrite) \
  X(Vanto_BScanRun) \
  X(Vanto_BScanPulseTms1) \
  X(Vanto_BScanDelete)

// The functions this stand-in does not offer.
#define VANTO_NOT_OFFERED_FUNCTIONS(X) \
  X(Vanto_ShowWindow) \
  X(Vanto_GetIdentificationAll) \
  X(Vanto_GetIdentificationFixture) \
  X(Vanto_ExecuteCommand) \
  X(Vanto_RegisterEventCallback) \
  X(Vanto_RegisterUserTab2) \
  X(Vanto_DataBlockGetInformation) \
  X(Vanto_DataBlockRead) \
  X(Vanto_DataBlockWrite) \
  X(Vanto_DataBlockDelete) \
  X(Vanto_DataBlockDeleteAll) \
  X(Vanto_ModuleGetInformation) \
  X(Vanto_ModuleDelete) \
  X(Vanto_ModuleFree) \
  X(Vanto_ModuleWrite) \
  X(Vanto_ModuleLoad) \
  X(Vanto_ModuleDeleteAll) \
  X(Vanto_IoPortRead) \
  X(Vanto_IoPortWrite) \
  X(Vanto_IoPortModifyWrite) \
  X(Vanto_PbusRead) \
  X(Vanto_PbusWrite) \
  X(Vanto_PbusReadModifyWrite) \
  X(Vanto_PbusReadBlock) \
  X(Vanto_PbusWriteBlock) \
  X(Vanto_PbusRegisterSlotIrqCallback) \
  X(Vanto_PbusRegisterGlobalIrqCallback2) \
  X(Vanto_PbusBoardIdentification) \
  X(Vanto_IicRead) \
  X(Vanto_IicWrite) \
  X(Vanto_IicReadModifyWrite) \
  X(Vanto_IicReadBlock) \
  X(Vanto_IicWriteBlock) \
  X(Vanto_IicReadMemory) \
  X(Vanto_IicWriteMemory) \
  X(Vanto_SerialSendDataBlock) \
  X(Vanto_SerialClockSelect) \
  X(Vanto_SerialAbort) \
  X(Vanto_SerialRegisterProgressCallback) \
  X(Vanto_HardwareIdWrite) \
  X(Vanto_BScanWrite) \
  X(Vanto_BScanRun) \
  X(Vanto_BScanPulseTms1) \
  X(Vanto_BScanDelete)

// Opens the adapter; the two integers are reserved (0).
BENCHDESK_EXPORT int Vanto_Initialize(VANTO_HANDLE* handle, const char* instrumentId, int reserved1, int reserved2);
// Closes the adapter and its channels; the handle is invalid afterwards.
BENCHDESK_EXPORT int Vanto_Destructor(VANTO_HANDLE handle);
// Opens the channel with the line settings (parity and stop bits as the Win32
// DCB codes) and the default time-outs (interval 20 ms, 1 ms per byte plus
// 200 ms for reads and writes). Initialising an open channel applies the
// settings again.
BENCHDESK_EXPORT int Vanto_SerialInitialize(VANTO_HANDLE handle, int channel, int baudRate, int dataBits, int parity,
                                            int stopBits);
BENCHDESK_EXPORT int Vanto_SerialSetting(VANTO_HANDLE handle, int channel, int settingId, int value);
// `flags` is reserved (0).
BENCHDESK_EXPORT int Vanto_SerialSend(VANTO_HANDLE handle, int channel, const char* data, int length, int flags);
BENCHDESK_EXPORT int Vanto_SerialReceive(VANTO_HANDLE handle, int channel, char* buffer, int* length, int flags);
// Clears both directions of the channel.
BENCHDESK_EXPORT int Vanto_SerialClearBuffers(VANTO_HANDLE handle, int channel);
// The modem status bits (CTS 0x10, DSR 0x20, RING 0x40, RLSD 0x80).
BENCHDESK_EXPORT int Vanto_SerialModemStatus(VANTO_HANDLE handle, int channel, int* status);

#define VANTO_DECLARE_NOT_OFFERED(name) BENCHDESK_EXPORT int name(VANTO_HANDLE handle);
VANTO_NOT_OFFERED_FUNCTIONS(VANTO_DECLARE_NOT_OFFERED)
#undef VANTO_DECLARE_NOT_OFFERED

// --- Stand-in only: the calls the library took, for tests -------------------
// One line per call since the last clear, oldest first, "<Function> <args>"
// without the "Vanto_" prefix and the handle, for instance
// "SerialInitialize 2 9600 8 0 0", "SerialSetting 2 0 200", "SerialSend 2 5".
// Copies at most size - 1 characters and a NUL; returns the length of the
// whole text.
BENCHDESK_EXPORT int VantoStandin_Calls(char* buffer, int size);
BENCHDESK_EXPORT void VantoStandin_ClearCalls();

}  // extern "C"
