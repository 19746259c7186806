// busbroker: the instrument bus server.
//
// A caller constructs one CBusBroker per instrument it talks to, opens it on an
// instrument id with Initialize and then sends, receives, polls, clears,
// triggers, changes settings and registers for service-request notification
// through it. Instrument ids, logical ids and bus devices come from the registry
// tree under HKEY_LOCAL_MACHINE\SOFTWARE\Valmorin\busbroker, which the library
// reads once, when it is loaded into the process; a tree written later takes
// effect in processes that load the library afterwards.
//
// Every operation that returns int returns BUS_OK (0) or one of the result
// codes below, and reports a non-zero code through the object's error mode
// first: none (only the trace window sees it), BUS_ERROR_MODE_MESSAGE_BOX (a
// message box; the calling thread waits for the operator) or an
// ErrorMessageCallback called on the thread whose call failed.
//
// One instrument id is open in at most one CBusBroker object per process: a
// second Initialize on the same id returns BUS_ERR_ALREADY_CREATED until the
// holder is destroyed. Initialize takes instrument ids only; resolve a logical
// id with GetInfo first (GetInfo needs no Initialize).
#pragma once

#include <cstdint>

#include "benchplat/api.h"

// ---------------------------------------------------------------------------
// Callback types

// Error reports: (text, caption), both NUL-ended. Caption "busbroker [<id>] Error".
typedef void (*ErrorMessageCallback)(const char* text, const char* caption);

// Notification: (event, status, user word). The user word is the one given to
// SetNotifyCallback (pointer-sized, so it may carry an object's address).
// Event BUS_NOTIFY_SRQ carries the serial-poll status byte sign-extended from
// 8 bits (0xC1 arrives as -63); BUS_NOTIFY_OFFLINE_ANSWER carries the simulated
// status. It runs on a thread of the bus server or of a GPIB library, or, for
// the offline simulation, inside Send on the caller's own thread: a receiver
// only records the status and signals, it never calls back into the object.
typedef void (*BusNotifyCallback)(int event, int status, uintptr_t userWord);

// Error modes (the values an ErrorMessageCallback argument may carry).
inline constexpr intptr_t BUS_ERROR_MODE_MESSAGE_BOX = -1;      // topmost, task-modal error box
inline constexpr intptr_t BUS_ERROR_MODE_NO_TRACE_WINDOW = -2;  // constructor only: boxes, and never a trace window in this process
inline ErrorMessageCallback BusErrorMode(intptr_t mode) { return reinterpret_cast<ErrorMessageCallback>(mode); }

// Notify events.
enum : int {
  BUS_NOTIFY_SRQ = 1,                // GPIB service request
  BUS_NOTIFY_OFFLINE_ANSWER = 0x80,  // an offline-simulation answer is ready
};

// ---------------------------------------------------------------------------
// Result codes

enum : int {
  BUS_OK = 0,
  BUS_ERR_GENERAL = 1,                      // "General error"
  BUS_ERR_TIMEOUT = 2,                      // "Timeout"
  BUS_ERR_NO_LISTENERS = 3,                 // "No listeners on GPIB"
  BUS_ERR_GPIB_BUS = 4,                     // "Bus error on GPIB"
  BUS_ERR_OUT_OF_MEMORY = 5,                // "Out of memory"
  BUS_ERR_INVALID_ARGUMENT = 6,             // "Invalid argument"
  BUS_ERR_NOT_INITIALIZED = 7,              // "The object is not created (not initialized)"
  BUS_ERR_NO_BOARD_ID = 8,                  // "No board ID specified in registry"
  BUS_ERR_NO_ADDRESS = 9,                   // "No address specified in registry"
  BUS_ERR_NO_BUSDEVICE_TAG = 10,            // "BusDevice tag not in registry"
  BUS_ERR_NO_INSTRUMENT_TAG = 11,           // "Instrument tag not in registry"
  BUS_ERR_BUSDEVICE_NOT_DEFINED = 12,       // "BusDevice not defined"
  BUS_ERR_BUSDEVICE_CLASS_NOT_DEFINED = 13, // "BusDevice class not defined"
  BUS_ERR_UNSUPPORTED_CLASS = 14,           // "Unsupported BusDevice Class"
  BUS_ERR_NOT_SUPPORTED = 15,               // "Function not implemented or not supported"
  BUS_ERR_EMPTY_STRING = 16,                // "Can not send an empty string"
  BUS_ERR_KEITHLEY_DRIVER = 17,             // "Could not load the Keithley driver (IEEE_32M.DLL)."
  BUS_ERR_PROC_ADDRESS = 18,                // "Could not load the address to a function in a DLL."
  BUS_ERR_BOARD_NOT_FOUND = 19,             // "Could not found the specified board device or driver not installed."
  BUS_ERR_NOT_SUPPORTED_CONFIG = 20,        // "The function is not supported with the current configuration."
  BUS_ERR_ALREADY_CREATED = 21,             // "The object is already created for the id."
  BUS_ERR_SICL_DRIVER = 22,                 // "Could not load the HP driver (SICL32.DLL)."
  BUS_ERR_NI_DRIVER_TOO_OLD = 23,           // "The National Instrument driver is too old."
  BUS_ERR_NO_SUBNET = 24,                   // "No SubNet specified in registry, or invalid format."
  BUS_ERR_SOCKET_DLL = 25,                  // "Could not load the socket DLL (WS2_32.DLL)."
  BUS_ERR_VIRTUAL_COM = 26,                 // "Failed to create a virtual COM port."
  BUS_ERR_SERIAL_INCOMPLETE_WRITE = 121,    // "All data was not written to serial port"
  BUS_ERR_SERIAL_WRITE = 122,               // "Write on serial port failed"
  BUS_ERR_SERIAL_OPEN = 123,                // "Failed to open the serial device with CreateFile()"
  BUS_ERR_SERIAL_COMM_STATE = 124,          // "Error from GetCommState or SetComState()"
  BUS_ERR_SERIAL_TIMEOUTS = 125,            // "Error from SetCommTimeouts()"
  BUS_ERR_SERIAL_ESCAPE = 126,              // "Error while performing an extended function, EscapeCommFunction()"
  BUS_ERR_SERIAL_PURGE = 127,               // "Error while clearing the buffers, PurgeComm()"
  BUS_ERR_NO_HOSTNAME = 230,                // "No hostname defined for service"
  BUS_ERR_PIPE_OPEN = 231,                  // "Failed to open pipe to service"
  BUS_ERR_PIPE_WRITE = 232,                 // "Write to pipe failed"
  BUS_ERR_PIPE_READ = 233,                  // "Read from pipe failed"
  BUS_ERR_NO_REPLY = 234,                   // "No reply received from service"
};
// Any other code is reported as "Undefined error message".

// ---------------------------------------------------------------------------
// Settings

// The identifiers of Setting. Which of them a bus device honours depends on the
// device: GPIB devices take 0 to 3, serial ports 0 and 2 to 17; an id a device
// does not know gives BUS_ERR_INVALID_ARGUMENT (the offline simulation accepts
// every id, a remote service forwards every id).
enum SETTING_ID_T : int {
  SETTING_TIMEOUT = 0,                 // I/O time-out, ms
  SETTING_SERIAL_POLL_TIMEOUT = 1,     // serial-poll time-out, ms
  SETTING_EOS_MODE = 2,                // end-of-string read mode, BUS_EOS_*
  SETTING_EOS_CHAR = 3,                // end-of-string character (low byte)
  SETTING_BAUDRATE = 4,                // baud rate
  SETTING_PARITY = 5,                  // parity, Win32 DCB code (0 none, 1 odd, 2 even, 3 mark, 4 space)
  SETTING_BYTE_SIZE = 6,               // data bits
  SETTING_STOP_BITS = 7,               // stop bits, Win32 DCB code (0 one, 1 one and a half, 2 two)
  SETTING_XON_XOFF = 8,                // XON/XOFF flow control both ways: 0 off, other on
  SETTING_RTS_CONTROL = 9,             // RTS control 0 to 3 (disable, enable, handshake, toggle)
  SETTING_ESCAPE_FUNCTION = 10,        // 3 set RTS, 4 clear RTS, 5 set DTR, 6 clear DTR
  SETTING_CTS_FLOW = 11,               // CTS output flow control, low bit
  SETTING_DSR_FLOW = 12,               // DSR output flow control, low bit
  SETTING_READ_INTERVAL_TIMEOUT = 13,  // ms
  SETTING_READ_TOTAL_MULTIPLIER = 14,  // ms per byte
  SETTING_READ_TOTAL_CONSTANT = 15,    // ms
  SETTING_WRITE_TOTAL_MULTIPLIER = 16, // ms per byte
  SETTING_WRITE_TOTAL_CONSTANT = 17,   // ms
};

// End-of-string read modes (value of SETTING_EOS_MODE).
enum : int {
  BUS_EOS_OFF = 0,          // one read for the whole length; the time-outs end it
  BUS_EOS_STOP = 1,         // stop after the end-of-string character
  BUS_EOS_STOP_DROP_CR = 2, // as BUS_EOS_STOP, and carriage returns are not stored
};

// ShowWindow modes.
enum : int { BUS_WINDOW_HIDE = 0, BUS_WINDOW_SHOW = 1, BUS_WINDOW_MINIMIZE = 2 };

// Log directions.
enum : int { BUS_LOG_SENT = 1, BUS_LOG_RECEIVED = 2 };

// Room, NUL included, that the text outputs of GetInfo and Initialize need.
inline constexpr int BUS_ID_ROOM = 21;

// ---------------------------------------------------------------------------
// The exported class

class BENCHDESK_EXPORT CBusBroker {
 public:
  // Error mode BUS_ERROR_MODE_MESSAGE_BOX.
  CBusBroker();
  // nullptr: silent; BusErrorMode(BUS_ERROR_MODE_MESSAGE_BOX); BusErrorMode(
  // BUS_ERROR_MODE_NO_TRACE_WINDOW) (boxes, and no trace window is ever created
  // in this process); or a callback.
  explicit CBusBroker(ErrorMessageCallback errorMode);
  // Releases the device and, with the last object of the process, the trace window.
  ~CBusBroker();
  // An object owns its connection; it is neither copied nor assigned.
  CBusBroker(const CBusBroker&) = delete;
  CBusBroker& operator=(const CBusBroker&) = delete;

  // Resolves a logical id or an instrument id. Outputs start as -1, -1, "", "";
  // a logical id fills in its slot, sub-part, instrument id and the
  // instrument's type; an instrument id gives -1, -1, itself and its type.
  // 0 when found, -1 otherwise. Text outputs need BUS_ID_ROOM characters. No
  // Initialize needed, no lock, no trace, no error report.
  int GetInfo(const char* id, int* slot, int* subPart, char* instrumentId, char* instrumentType);
  int GetInfo(const char* id, char* instrumentId, int* subPart);

  // Opens the instrument id (not a logical id). On success the instrument type
  // from the registry is copied into instrumentType (at most length - 1
  // characters and a NUL); on failure instrumentType becomes empty (when length
  // is above 0). A null instrumentType is allowed.
  int Initialize(const char* instrumentId, char* instrumentType, int length);
  // The same, delivering the instrument type and the bus type ("GPIB",
  // "Serial", ...), each in a buffer of BUS_ID_ROOM characters (null allowed).
  int Initialize(const char* instrumentId, char* instrumentType, char* busType);

  // Sends length bytes; length 0 sends the NUL-ended text. An empty text gives
  // BUS_ERR_EMPTY_STRING, a negative length or a null text with a length
  // BUS_ERR_INVALID_ARGUMENT.
  int Send(const char* data, int length);

  // *length holds the buffer's size on entry: at most *length - 1 bytes are
  // received and a NUL is stored after them; on return *length is the count
  // received. After a failure (a time-out included) *length is 0 and the buffer
  // holds an empty text: bytes that arrived before the time-out are not
  // delivered. A null buffer with *length 0 asks for the count of bytes waiting
  // (serial ports; other devices give BUS_ERR_NOT_SUPPORTED and 0). A size
  // below 1 with a buffer, or a null buffer with a size, gives
  // BUS_ERR_INVALID_ARGUMENT.
  int Receive(char* buffer, int* length);

  // Sends, waits the instrument's "Sleep" time and receives one answer into
  // answer as Receive does (the same rules for *answerLength; after a failure,
  // a time-out included, *answerLength is 0 and answer is an empty text). A
  // length of 0 or less, or an empty text, gives BUS_ERR_EMPTY_STRING and
  // leaves the answer untouched.
  int SendReceive(const char* data, int length, char* answer, int* answerLength);
  int SendReceive(const char* text, char* answer, int* answerLength);

  // Serial poll (GPIB) or the device's status value (serial: modem lines).
  // *status is -1 until the device answers.
  int ReadStatusByte(int* status);
  int DevClear();
  int Trigger();
  int Setting(SETTING_ID_T id, int value);

  // Registers (or, with nullptr, removes) the notify callback with the device.
  int SetNotifyCallback(BusNotifyCallback callback, uintptr_t userWord);
  // Replaces the error mode (see the constructor).
  void SetErrorMessageCallback(ErrorMessageCallback errorMode);

  // Traces traffic that went past the bus server (direction BUS_LOG_SENT or
  // BUS_LOG_RECEIVED; length 0: the text's length) and switches the
  // instrument's trace view to hex. 0 after the checks.
  int Log(const char* data, int length, int direction);

  // The process's trace window: BUS_WINDOW_HIDE, _SHOW or _MINIMIZE (other
  // modes do nothing). Always 0.
  int ShowWindow(int mode);

 private:
  struct Record;
  Record* m_pRecord;
};

// ---------------------------------------------------------------------------
// External log library
//
// The root value "External Log Dll" may name a library with the C export "Log"
// of type BusExternalLogFunction. The bus server calls it on the caller's
// thread for every operation, failed or not, with this record, the
// operation's data and its length; its result is ignored.

struct BusExternalLogRecord {
  char name[25];       // the object's instrument name, padded with blanks
  char operation[25];  // the operation's name, padded with blanks
  unsigned char zero;  // 0
  unsigned char code;  // BUS_LOG_OP_*
};
static_assert(sizeof(BusExternalLogRecord) == 52, "the external log record is 52 bytes");

// Operation codes and names of the external log record. The data handed with
// each: Initialize the instrument type text; ReadStatusByte the status (int);
// Receive the bytes received (or the text "Bytes in receive buffer = %d");
// Send the bytes sent (also every Log call); SendReceive(Send)/(Receive) the
// bytes sent/received; SetErrorMessageCallback the new error mode and
// SetNotifyCallback the callback address (each pointer-sized); Setting the id
// and the value (two ints); ShowWindow the mode (int); the others none.
enum : unsigned char {
  BUS_LOG_OP_INITIALIZE = 1,               // "Initialize"
  BUS_LOG_OP_DEVCLEAR = 2,                 // "DevClear"
  BUS_LOG_OP_READSTATUSBYTE = 3,           // "ReadStatusByte"
  BUS_LOG_OP_RECEIVE = 4,                  // "Receive"
  BUS_LOG_OP_SEND = 5,                     // "Send"
  BUS_LOG_OP_SENDRECEIVE_SEND = 6,         // "SendReceive(Send)"
  BUS_LOG_OP_SENDRECEIVE_RECEIVE = 7,      // "SendReceive(Receive)"
  BUS_LOG_OP_SETERRORMESSAGECALLBACK = 8,  // "SetErrorMessageCallback"
  BUS_LOG_OP_SETNOTIFYCALLBACK = 9,        // "SetNotifyCallback"
  BUS_LOG_OP_SETTING = 10,                 // "Setting"
  BUS_LOG_OP_SHOWWINDOW = 11,              // "ShowWindow"
  BUS_LOG_OP_TRIGGER = 12,                 // "Trigger"
};

extern "C" typedef int (*BusExternalLogFunction)(const BusExternalLogRecord* record, const void* data, int length);
