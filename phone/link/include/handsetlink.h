// handsetlink: the telephone server. Every phone-side command library reaches
// its phone through it.
//
// A caller allocates a CZirovodur handle, constructs it with an error mode and
// binds it with Initialize to a phone object. Phone objects are shared: all
// handles of the process whose id resolves (through the bus server's GetInfo)
// to the same instrument id, instrument type, slot and sub-part use one phone
// object, which is freed with the last of them. The telephone type given to
// the first Initialize of an instrument chooses the phone object's class and
// its serial defaults ("BaseZirovodur", "Orvane", "Pexwin", "Sulmoor",
// "Tarquel", compared with case); the instrument type that the bus server
// reports chooses its link: the bus server, the Vanto adapter ("Vanto"), the
// Kestrevon USB router ("KestrevonUsbRouter"), or the router with every block
// also traced by the bus server ("USBLog").
//
// The phone's service protocol: a command is a four-letter mnemonic,
// optionally "=" and comma-separated arguments, ended by a carriage return;
// the answer line repeats the mnemonic in its first four characters and ends
// in ",OK". SendReceiveCommand sends a command, checks its answer and hands
// back the payload between the mnemonic with its separator and the ",OK".
//
// Error modes (ErrorMessageCallback values): null reports nothing, -1
// (ZIROVODUR_ERROR_MODE_MESSAGE_BOX) asks the operator with a topmost,
// task-modal error box through the platform's prompt sink, any other value is
// a function called with (text, caption) on the thread whose call failed. No
// report is delivered while the server holds one of its locks: reports made
// inside a locked operation are delivered, in order, just before it returns.
// A handle's own reports (unbound handle, Initialize) carry the caption
// "ERROR in the interface class of Zirovodur.dll"; a phone object's reports
// carry "ERROR in file handsetlink.dll" and go to the error mode that was set
// on the phone object last (SetErrorMessageCallback of any of its handles),
// as do the reports of its link.
//
// Buffer sizes given to the receiving operations include the terminating NUL:
// a size of n receives at most n - 1 bytes. A line whose text fits (its line
// end need not) is delivered whole, its line end read. A longer line is cut
// (the buffer holds its first n - 1 characters), the rest of the line is read
// and dropped so that the next exchange starts clean, the cut is reported,
// and the operation returns ZIROVODUR_BUFFER_TOO_SMALL.
//
// Threads: Initialize and the destruction of handles are serialised by one
// process-wide lock; each phone object serialises its exchanges with a lock
// of its own, so handles of several threads on one phone take turns per
// operation. ShowWindow, DevClear, GetModemStatus and the settings do not
// wait for a running exchange.
#pragma once

#include <cstdint>

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

class CBaseZirovodur;

inline constexpr intptr_t ZIROVODUR_ERROR_MODE_MESSAGE_BOX = -1;

// The telephone types.
inline constexpr const char* ZIROVODUR_TYPE_BASE = "BaseZirovodur";
inline constexpr const char* ZIROVODUR_TYPE_ORVANE = "Orvane";
inline constexpr const char* ZIROVODUR_TYPE_PEXWIN = "Pexwin";
inline constexpr const char* ZIROVODUR_TYPE_SULMOOR = "Sulmoor";
inline constexpr const char* ZIROVODUR_TYPE_TARQUEL = "Tarquel";

// The instrument types (the bus server's "Type" of the phone's instrument id)
// that choose a link other than the bus server.
inline constexpr const char* ZIROVODUR_LINK_VANTO = "Vanto";
inline constexpr const char* ZIROVODUR_LINK_KESTREVON = "KestrevonUsbRouter";
inline constexpr const char* ZIROVODUR_LINK_USBLOG = "USBLog";

// Argument of SetComProperties; each maps to a bus-server SETTING_ID_T. Any
// other value is used as the SETTING_ID_T itself.
enum COMM_PROPERTIES : int {
  COMM_READ_INTERVAL_TIMEOUT = 100,   // SETTING_READ_INTERVAL_TIMEOUT (13)
  COMM_READ_TOTAL_MULTIPLIER = 101,   // SETTING_READ_TOTAL_MULTIPLIER (14)
  COMM_READ_TOTAL_CONSTANT = 102,     // SETTING_READ_TOTAL_CONSTANT (15)
  COMM_WRITE_TOTAL_MULTIPLIER = 103,  // SETTING_WRITE_TOTAL_MULTIPLIER (16)
  COMM_WRITE_TOTAL_CONSTANT = 104,    // SETTING_WRITE_TOTAL_CONSTANT (17)
  COMM_XON_XOFF = 105,                // SETTING_XON_XOFF (8)
  COMM_ESCAPE_FUNCTION = 106,         // SETTING_ESCAPE_FUNCTION (10): 3 set RTS, 4 clear RTS, 5 set DTR, 6 clear DTR
};

// Argument of ComPortRTS and SetFlowControl.
enum COMPORT_CONTROL : int {
  COMPORT_RTS_ON = 0,    // ComPortRTS: set RTS
  COMPORT_RTS_OFF = 1,   // ComPortRTS: clear RTS
  COMPORT_CTS_FLOW = 2,  // SetFlowControl: CTS output flow control on (non-zero) or off
  COMPORT_DSR_FLOW = 3,  // SetFlowControl: DSR output flow control on (non-zero) or off
};

// Result codes. The phone object's link adds its own (ZIROVODUR_LINK_*) and
// passes the bus server's and the adapter libraries' codes on unchanged.
enum : int {
  ZIROVODUR_OK = 0,
  // Unbound handle; invalid, contradicting or empty telephone type; a failure
  // of the phone object (no link object, unsupported flow-control selector,
  // EnterTransparentMode on a type without it).
  ZIROVODUR_ERROR = -1,
  ZIROVODUR_NO_MEMORY_FIRST_NODE = -2,  // no memory for a list node (list empty)
  ZIROVODUR_NO_MEMORY_NODE = -3,        // no memory for a list node (list not empty)
  ZIROVODUR_NO_MEMORY_BUS = -5,         // no memory for the temporary bus-server object
  ZIROVODUR_ID_UNRESOLVED = -6,         // the id does not resolve
  ZIROVODUR_ID_EMPTY = -7,              // the id resolved to an empty instrument id
  ZIROVODUR_NOTHING_RECEIVED = 1,       // WaitTrigReceive: nothing came within the first time-out
  ZIROVODUR_BUFFER_TOO_SMALL = 301,     // a size (or length) too small, or an answer that did not fit
  ZIROVODUR_EMPTY_ANSWER = 302,         // SendReceiveCommand: nothing but a line end came
  ZIROVODUR_ANSWER_TOO_SHORT = 303,     // SendReceiveCommand: fewer than 7 characters
  ZIROVODUR_WRONG_MNEMONIC = 304,       // SendReceiveCommand: the answer does not repeat the mnemonic
  ZIROVODUR_NOT_OK = 305,               // SendReceiveCommand: the answer does not end in ",OK"
};

// Codes of the link (the router below each phone object).
enum : int {
  ZIROVODUR_LINK_NO_MEMORY_BUS = -1,      // no memory for the bus-server object
  ZIROVODUR_LINK_NONE = -2,               // no link for the operation (log mode: either side failed)
  ZIROVODUR_LINK_NOT_OFFERED = -3,        // the adapter or USB router does not offer the operation
  ZIROVODUR_LINK_NO_MEMORY_VANTO = -4,    // no memory for the Vanto wrapper
  ZIROVODUR_LINK_VANTO_FAILED = -5,       // the Vanto library did not initialise
  ZIROVODUR_LINK_CHANNEL_FAILED = -6,     // the Vanto serial channel did not initialise
  ZIROVODUR_LINK_NO_MEMORY_RELAYDOCK = -7,  // no memory for the relaydock wrapper
  ZIROVODUR_LINK_ROUTER_FAILED = -8,      // the USB router (log mode: or the bus server) did not initialise
};

// The handle. It holds the bound phone object and its own error mode. Copies
// are not made; an assignment binds the target to the other handle's phone
// object and counts that binding, so every handle releases exactly the
// binding it holds.
//
// Exceptions: Initialize, SetComPortTimeout, SetComProperties and
// SetFlowControl turn an exception of the phone object into a text exception
// (a `const char*`: "Error in CZirovodur::Initialize. Exception when
// initializing the BaseZirovodur Object", "Exception in
// CZirovodur::SetComPortTimeout", ...); the other forwards let exceptions
// pass.
class BENCHDESK_EXPORT CZirovodur {
 public:
  // Error mode ZIROVODUR_ERROR_MODE_MESSAGE_BOX.
  CZirovodur();
  explicit CZirovodur(ErrorMessageCallback errorMode);
  // Releases the binding: the phone object (its link closed, RTS cleared)
  // goes with the last handle bound to it.
  ~CZirovodur();
  CZirovodur(const CZirovodur&) = delete;
  CZirovodur& operator=(const CZirovodur& other);

  // Binds the handle. `id` is a logical id or an instrument id of the bus
  // server. `type` holds the wanted telephone type; empty accepts the type of
  // an existing phone object of the instrument (which is then copied into it,
  // cut to size - 1 characters); null accepts it without copying. A bound
  // handle returns 0 at once. A wanted type that differs from the existing
  // phone object's gives -1 and leaves the handle bound (destroy it to
  // release the binding); an empty or null type without an existing phone
  // object gives -1 and leaves the handle unbound. Otherwise the result is
  // that of the new phone object's Initialize (the handle stays bound also
  // when it fails).
  int Initialize(const char* id, char* type, int size);

  // The operations below need a bound handle; an unbound one reports
  // "Invalid telephone object" (ShowWindow, SetErrorMessageCallback,
  // SetIntelligence: "Invalid instrument object") and returns -1.

  // Parity and stop bits as the Win32 DCB codes; time-out in ms.
  int InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs);
  int DevClear();
  int ShowWindow(int mode);
  // Sends the text and receives one block (no end-of-string processing):
  // *length is the buffer's size on entry and the count received on return.
  int SendReceive(const char* text, char* answer, int* length);
  // Sends the text and receives one line ended by CR (LF); the trailing CRs
  // and LFs are removed.
  int SendReceiveUntilCR(const char* text, char* answer, int size);
  int SendReceiveUntilLF(const char* text, char* answer, int size);
  // Sends a command (complete with its CR) and checks its answer line;
  // with an answer buffer it receives the payload. 0 or 301 to 305.
  int SendReceiveCommand(const char* command, char* answer, int size);
  // Sends `length` bytes; 0 sends the text.
  int Send(const char* data, int length);
  // One block: *length is the buffer's size on entry and the count on return.
  int Receive(char* buffer, int* length);
  // Waits up to `firstTimeoutMs` for a first character, then collects
  // characters while each comes within `nextTimeoutMs`, up to 299 of them.
  // `buffer` needs room for 300 characters. 1 when nothing came. The link
  // keeps the next time-out afterwards.
  int WaitTrigReceive(char* buffer, int firstTimeoutMs, int nextTimeoutMs);
  int ReceiveUntilCR(char* buffer, int size);
  int ReceiveUntilLF(char* buffer, int size);
  int SetComPortTimeout(int timeoutMs);
  int SetComPortBaudrate(int baudRate);
  int SetComProperties(COMM_PROPERTIES property, int value);
  // COMPORT_RTS_ON or COMPORT_RTS_OFF; other values do nothing and give 0.
  int ComPortRTS(COMPORT_CONTROL control);
  // COMPORT_CTS_FLOW or COMPORT_DSR_FLOW; other values give -1.
  int SetFlowControl(COMPORT_CONTROL control, int value);
  int GetModemStatus(int* status);
  // The boot download of the Orvane type: waits for the boot loader's start,
  // downloads the file (a regular file; a Windows-style path is mapped to the
  // station root) and starts it; the port then runs at 9600 baud. 0, or -1
  // with the failing step reported; a download whose acknowledgement does not
  // come within 100 reads of one block also gives -1. Every other type
  // reports "Method EnterTransparentMode is not implemented for phone <id> of
  // type <type>" and gives -1.
  int EnterTransparentMode(const char* path);
  // Sets the error mode of the shared phone object (and of its link): every
  // handle bound to it reports through the mode set last.
  void SetErrorMessageCallback(ErrorMessageCallback errorMode);
  // Kept for callers; has no effect on a bound handle.
  void SetIntelligence(unsigned char flag);

 private:
  void Release();  // with the process-wide lock held

  CBaseZirovodur* m_pPhone;
  ErrorMessageCallback m_errorMode;
};

// The flat mirror of CZirovodur. Each function takes the handle first; a null
// handle gives -1 without a report (the functions without a result do
// nothing); otherwise the member of the same meaning is called.
extern "C" {
// Allocates and constructs a handle; *handle is null when out of memory.
BENCHDESK_EXPORT void dllConstructor(CZirovodur** handle, ErrorMessageCallback errorMode);
// Destroys and frees a handle; null does nothing.
BENCHDESK_EXPORT void dllDestructor(CZirovodur* handle);
BENCHDESK_EXPORT void dllSetErrorMessageCallback(CZirovodur* handle, ErrorMessageCallback errorMode);
BENCHDESK_EXPORT int dllInitialize(CZirovodur* handle, const char* id, char* type, int size);
BENCHDESK_EXPORT int dllInitializeComPort(CZirovodur* handle, int parity, int baudRate, int stopBits, int dataBits,
                                          int timeoutMs);
BENCHDESK_EXPORT int dllDevClear(CZirovodur* handle);
// SetIntelligence.
BENCHDESK_EXPORT void dllSetStateTracking(CZirovodur* handle, unsigned char flag);
BENCHDESK_EXPORT int dllShowWindow(CZirovodur* handle, int mode);
BENCHDESK_EXPORT int dllSendReceive(CZirovodur* handle, const char* text, char* answer, int* length);
BENCHDESK_EXPORT int dllSendReceiveUntilCR(CZirovodur* handle, const char* text, char* answer, int size);
BENCHDESK_EXPORT int dllSendReceiveUntilLF(CZirovodur* handle, const char* text, char* answer, int size);
BENCHDESK_EXPORT int dllSendReceiveCommand(CZirovodur* handle, const char* command, char* answer, int size);
BENCHDESK_EXPORT int dllSend(CZirovodur* handle, const char* data, int length);
BENCHDESK_EXPORT int dllReceive(CZirovodur* handle, char* buffer, int* length);
BENCHDESK_EXPORT int dllWaitTrigReceive(CZirovodur* handle, char* buffer, int firstTimeoutMs, int nextTimeoutMs);
BENCHDESK_EXPORT int dllReceiveUntilCR(CZirovodur* handle, char* buffer, int size);
BENCHDESK_EXPORT int dllReceiveUntilLF(CZirovodur* handle, char* buffer, int size);
BENCHDESK_EXPORT int dllSetComPortTimeout(CZirovodur* handle, int timeoutMs);
BENCHDESK_EXPORT int dllSetComProperties(CZirovodur* handle, COMM_PROPERTIES property, int value);
BENCHDESK_EXPORT int dllSetComPortBaudrate(CZirovodur* handle, int baudRate);
BENCHDESK_EXPORT int dllComPortRTS(CZirovodur* handle, COMPORT_CONTROL control);
BENCHDESK_EXPORT int dllSetFlowControl(CZirovodur* handle, COMPORT_CONTROL control, int value);
BENCHDESK_EXPORT int dllEnterTransparentMode(CZirovodur* handle, const char* path);
}  // extern "C"
