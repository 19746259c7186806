// handsetbasics: the phone service library. What every phone needs before and
// around its radio and baseband work: the wait for the phone's start-up after
// power-on, its boot mode, the commands of the phone's test protocol (ITP:
// version, default port, switching off, any command), the serial number, the
// product number with its revision state, the approved flag and the serial
// settings of the phone link.
//
// The library is loaded once per station process and shared by every phone
// position; callers load it by file name ("handsetbasics.dll") and bind the
// exports below by name. A phone is named by the instrument id (a logical id
// of the bus server) given to uddutInitialize. All handles on one id share one
// command object and one phone link, freed with the last handle; the calls of
// several threads on one phone take turns, each call holding the phone for its
// whole run (a start wait blocks the phone's other calls until it ends).
//
// Every export but uddutInitialize and uddutClose takes the handle first and
// returns one of the codes below; a null handle, or one without command
// object, gives 100 with no report. Any other failure is reported through the
// error callbacks registered on the phone (each distinct callback once), as a
// warning in the event log (source "handsetbasics", event id = the code),
// and returned. A report's text is "<method> \n<function> \n<message>" and
// its caption "ERROR in driver handsetbasics for device <id> (<type>)"; for a
// failure of the telephone server, <function> is the server's caption and
// <message> its text.
//
// Answer buffers: a size counts the terminating NUL. A payload that does not
// fit with its NUL, or a negative size, gives 200 "Received string is too
// large" and leaves nothing useful in the buffer.
//
// Settled here for every caller (this header is the interface's one source):
//  - uddutSendReceive and uddutReceive take the answer buffer's size by value
//    and do not write a length back; the answer is a NUL-ended copy of the
//    bytes received.
//  - uddutGetApprovedFlag writes an unsigned int.
//  - the boot handshake for the power-up symbol 0xAA reads a 6-byte and a
//    7-byte packet (buffers of 7 and 8 bytes with their NUL).
//  - a caller that gives no telephone type hands an empty type to the
//    telephone server, which accepts it only when a phone object for that
//    instrument exists already (it refuses it with -1 otherwise).
#pragma once

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

class CudDutInterface;

// Result codes.
enum : int {
  HANDSETBASICS_OK = 0,
  HANDSETBASICS_NO_OBJECT = 100,     // null or unbound handle; an object that could not be created; no phone link
  HANDSETBASICS_BAD_ARGUMENT = 200,  // an invalid argument, or a value that does not fit
  HANDSETBASICS_BAD_ANSWER = 300,    // a wrong or missing answer; the object list refused an entry
  HANDSETBASICS_TIMEOUT = 600,       // time-out, abort by the operator, a boot answer that does not match
  HANDSETBASICS_UNEXPECTED = 800,    // an unexpected exception, a failure of the wait dialog
  // Any other value is the telephone server's code passed on (for instance
  // 301 to 305 of its command exchange, handsetlink.h).
};

// Commands built from a format (with the serial or product number in them)
// may be at most this long, the CR included; a longer one is refused with 200
// and nothing is sent.
inline constexpr int HANDSETBASICS_COMMAND_LIMIT = 127;

extern "C" {

// Makes a handle. `*handle` must be null (else 100, the variable unchanged).
// The id and the type are kept to 24 characters. The first handle on an id
// opens the phone link with the telephone type; the DUT number that the wait
// dialog shows is read from the id (the decimal number from its first digit:
// "Zirovodur3-1" is DUT 3); an id without a digit fails with 200 "The DutNo is
// not valid". The reserved word is not read. 0; otherwise the code, with
// `*handle` set to null and the failure reported through `callback` alone.
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                                     const char* telephoneType, int reserved);
// Destroys the handle; the command object and its phone link go with the last
// handle. The handle's callback is not called any more. Null: nothing.
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle);

// --- Start-up and boot mode -------------------------------------------------
//
// The waits read the phone's output one character at a time, each read with
// the internal wait as port time-out (500 ms until set), for at most the port
// time-out in all (15000 ms until set). With the wait dialog switched on (the
// default) they show it ("DUT<n> <title>", "DUT<n>:\n<text>") when a display
// exists; its Abort button ends the wait with 600 "Aborted by user" within one
// internal wait. Without a display the wait runs without a window. The port
// time-out is restored and the dialog closed on every return.

// Waits for "TP,OK\r\n", answering each "0xF8\r\n" with "i\r\n". 600 "Timeout
// occured"; 300 "Error receiving data from DUT"; 300 "The correct start string
// was not received" after 32,767 characters.
BENCHDESK_EXPORT int uddutWaitForItpStartSymbol(CudDutInterface* handle);
// Waits for one of the power-up symbols 0x5A, 0x7A, 0x81 (300 "The correct
// symbol was not received" after 255 other characters).
BENCHDESK_EXPORT int uddutWaitForPowerUpSymbol(CudDutInterface* handle);
// Waits for 0x5A, 0x7A, 0x81 or 0xAA and runs that symbol's handshake:
//  0x5A, 0x7A: sends "?", expects an 8-byte version answer; byte 0 and 1 are
//              its first two bytes;
//  0x81:       sends "D", expects one byte (byte 0), sends "T" and 0x00,
//              expects "O"; byte 1 is 0;
//  0xAA:       reads FB EE EE 00 05 00, then 18 00 00 00 00 E8 EC; both 0.
// A 0x00 byte counts as a received byte.
BENCHDESK_EXPORT int uddutSetDutInBootMode(CudDutInterface* handle, int* byte0, int* byte1);
// Sends "POFF\r\n" and reads no answer.
BENCHDESK_EXPORT int uddutShutdownItp(CudDutInterface* handle);

// The wait dialog's title, text and DUT number (which then counts as known).
BENCHDESK_EXPORT int uddutSetMessageBoxText(CudDutInterface* handle, const char* title, const char* text,
                                            int dutNumber);
// Whether the waits show the dialog (the flag's low byte not 0). Always 0.
BENCHDESK_EXPORT int uddutShowMessageBox(CudDutInterface* handle, int show);
// The internal wait of the start waits; 0 or less: 200.
BENCHDESK_EXPORT int uddutSetInternalWaitForStartSymbolTimeout(CudDutInterface* handle, int timeoutMs);

// --- Phone data ------------------------------------------------------------
//
// `part` is 0 or 1. Texts written to the phone go inside quotes: they must be
// printable ASCII without a quote (200 "sz<Name> is not valid"), and the
// whole command must fit HANDSETBASICS_COMMAND_LIMIT.

// "PPRE=0,<part>\r"; the payload goes into `serialNumber` (size with its NUL).
BENCHDESK_EXPORT int uddutReadSerialNumber(CudDutInterface* handle, int part, char* serialNumber, int size);
// "PPWR=0,<part>,\"<serial>\"\r".
BENCHDESK_EXPORT int uddutWriteSerialNumber(CudDutInterface* handle, int part, const char* serialNumber);
// "PPRE=1,<part>\r"; the payload is split at its first comma into the product
// number and the revision state (quotes kept as the phone sends them); no
// comma: 300.
BENCHDESK_EXPORT int uddutReadProductNumberAndRevisionState(CudDutInterface* handle, int part, char* productNumber,
                                                            int productSize, char* revisionState, int revisionSize);
// "PPWR=1,<part>,\"<product>\",\"<revision>\"\r".
BENCHDESK_EXPORT int uddutWriteProductNumberAndRevisionState(CudDutInterface* handle, int part,
                                                             const char* productNumber, const char* revisionState);
// 0 to 255: "PPWR=3,<flag>\r".
BENCHDESK_EXPORT int uddutSetApprovedFlag(CudDutInterface* handle, int flag);
// "PPRE=3\r"; the payload read as a hexadecimal number of at most 0xFF.
BENCHDESK_EXPORT int uddutGetApprovedFlag(CudDutInterface* handle, unsigned int* flag);

// --- ITP commands ----------------------------------------------------------

// "DEFP=<n>\r": "uart0" or "acb" 0, "uart1" or "edb" 1, "usb" 2 (any case).
BENCHDESK_EXPORT int uddutSetDefaultPort(CudDutInterface* handle, const char* port);
// "VERS\r"; the payload (at most 256 characters) into `version`.
BENCHDESK_EXPORT int uddutGetItpVersion(CudDutInterface* handle, char* version, int size);
// The command with "\r" appended; the answer (at most 256 characters) is
// checked and dropped.
BENCHDESK_EXPORT int uddutSendItpCommand(CudDutInterface* handle, const char* command);
// The same with the payload (at most 1,024 characters) copied into `answer`.
BENCHDESK_EXPORT int uddutSendReceiveItpCommand(CudDutInterface* handle, const char* command, char* answer, int size);

// --- The serial link -------------------------------------------------------

// Stop bits 1, 1.5 or 2 (within 0.01); parity "noparity", "oddparity",
// "evenparity", "markparity", "spaceparity" (any case). On success the
// time-out becomes the port time-out of the waits.
BENCHDESK_EXPORT int uddutConfigureComPort(CudDutInterface* handle, int baudRate, int dataBits, double stopBits,
                                           const char* parity, int timeoutMs);
// The link's time-out; on success also the port time-out of the waits.
BENCHDESK_EXPORT int uddutSetTimeout(CudDutInterface* handle, int timeoutMs);
BENCHDESK_EXPORT int uddutSetBaudrate(CudDutInterface* handle, int baudRate);
// DTR set (the flag's low byte not 0) or cleared.
BENCHDESK_EXPORT int uddutSetDTR(CudDutInterface* handle, int on);
BENCHDESK_EXPORT int uddutClearDevice(CudDutInterface* handle);

// Raw traffic without answer check; answers of at most 1,024 bytes.
BENCHDESK_EXPORT int uddutSendReceive(CudDutInterface* handle, const char* text, char* answer, int size);
BENCHDESK_EXPORT int uddutSend(CudDutInterface* handle, const char* text);
BENCHDESK_EXPORT int uddutReceive(CudDutInterface* handle, char* answer, int size);

}  // extern "C"
