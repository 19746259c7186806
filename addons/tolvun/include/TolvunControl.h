// TolvunControl: the serial control of a phone position's jig box.
//
// The station loads the library by file name ("TolvunControl.dll", which the
// loader maps to TolvunControl.so) and binds the two exports by name; the
// function types come from these declarations (decltype(&TolvunControl)).
//
// The jig box takes fixed eight-byte frames, without terminator or line end:
//   ':'  'S' (station to box) or 'R' (box to station)  '1'  four command
//   characters (a query has '?' as the fourth)  check byte
// where the check byte is the sum of the seven bytes before it, modulo 256.
// Example: ":S1SOL1" adds up to 0xDD, so the frame is 3A 53 31 53 4F 4C 31 DD.
//
// Every call stands alone: it opens COM `port` (115200 baud, 8 data bits, no
// parity, one stop bit, no flow control), empties both queues, sends one
// frame, for a query reads one reply frame, and closes the port again on every
// path. Nothing of a call survives into the next one. The library never shows
// a box and logs nothing; its results are the only report.
//
// TolvunControl(port, command): sends the frame of `command` from the
// library's table (1 to 5 ":S1SOL1" .. ":S1SOL5", 11 ":S1SOL?", 12 ":S1PAON",
// 13 ":S1PAOF", 14 ":S1R1ON", 15 ":S1R1OF", 16 ":S1R3OF", 17 ":S1R3ON",
// 18 ":S1R7ON", 19 ":S1R7OF", 20 ":S1R8ON", 21 ":S1R8OF", 22 ":S1BTOF",
// 23 ":S1BTON", 24 ":S1MU2S", 25 ":S1MU2U", 26 ":S1MUT?").
//   - A set command returns 1 once all eight bytes were written, 0 when the
//     write failed or was short.
//   - The two queries return the decoded reply: command 11 gives 1 to 5 for
//     ":R1SOL1" .. ":R1SOL5", command 26 gives 1 for ":R1MUSE" and 2 for
//     ":R1MUUS"; each reply compared whole, check byte included. No reply, a
//     short or late one, a wrong check byte or any other reply gives 0. (The
//     station needs only the set commands 13 and 15; a query does not return
//     1 for "written" but its decoded value.)
//   - A command without a frame (below 1, 6 to 10, above 26) returns 0 and
//     sends nothing.
//
// TolvunControlString(port, frame, reply): sends the first eight bytes of
// `frame` unchanged (the caller supplies the check byte; a NUL among them
// sends nothing and returns 0, and so does a null `frame`).
//   - Not a query (byte 6 is not '?'): waits 50 ms after the write so that
//     the box has taken the frame, returns 1 when all eight bytes were
//     written, else 0; `reply` is not touched.
//   - A query: reads the reply and copies its bytes into `reply` one by one,
//     stopping at the first NUL (the bytes before it are copied). Returns 1
//     only when eight non-NUL bytes came and the eighth is the check byte of
//     the seven before it; a failed write, no reply, a short reply or a wrong
//     check byte returns 0. `reply` must hold eight bytes (no terminating NUL
//     is written: a caller that reads the reply as text passes a zeroed buffer
//     of at least nine bytes). A null `reply` returns 0 after the exchange.
//
// The reply window: a query waits up to 50 ms (real time, measured by the
// port's read time-out) for the eight reply bytes and takes them as soon as
// they are all there; what has not arrived by then counts as absent.
//
// Both exports return 0 when the port does not open: no such COM port, a
// number outside 1 to 255, settings the device refuses, or a port that
// another holder has open. The port is opened exclusively and never shared:
// while the phone link (or anyone else) holds the jig box's port, a call is
// refused with 0 and sends nothing, so a jig frame never lands inside another
// exchange. Calls from several threads of one process wait for each other
// (the library has one port object and makes its calls one at a time).
#pragma once

#include "benchplat/api.h"

extern "C" {

BENCHDESK_EXPORT int TolvunControl(int port, int command);
BENCHDESK_EXPORT int TolvunControlString(int port, const char* frame, char* reply);

}  // extern "C"

// The library's file name in the station's configuration, and the numbered
// commands that the station sends.
inline constexpr char kTolvunLibraryName[] = "TolvunControl.dll";
inline constexpr int kTolvunPaOff = 13;  // ":S1PAOF"
inline constexpr int kTolvunR1Off = 15;  // ":S1R1OF"
inline constexpr int kTolvunFrameSize = 8;
