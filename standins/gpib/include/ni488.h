// The NI-488.2 board library interface, as the bus server's NI device and the
// station call it. The library file is "GPIB-32.so" (configurations name it
// "GPIB-32.DLL"; the platform loader maps the suffix). Callers load it at run
// time and look each function up by the name declared here; the function types
// come from these declarations (decltype(&ibwrt)), never from a copy.
//
// On this machine the library is our stand-in: every board is a simulated bus,
// and every instrument on it is a simulated instrument (testkit/gpib_sim.h)
// serving one endpoint, a Unix socket under <station root>/run/gpib (the
// endpoint protocol is gpib_wire.h).
//
// Descriptors
//   ibfind("GPIB0") .. ibfind("GPIB15") give the board descriptor of a board
//   (the board number itself; the name is compared without regard to case).
//   ibdev gives a device descriptor (32 and above) for one instrument address;
//   ibonl(ud, 0) frees it. Boards 0 to 15 exist.
//
// Status, error and count are kept per thread. Every function sets them for the
// calling thread; read them with ThreadIbsta, ThreadIberr, ThreadIbcnt and
// ThreadIbcntl. There are no process-wide status variables. The functions
// return the new status word (ibfind and ibdev return a descriptor, or -1 with
// ERR in the status).
//
// A status with ERR is a failure and the thread's error says why:
//   EDVR  not a valid descriptor, or an unknown board name in ibfind
//   ENEB  board number out of range (ibfind, ibdev)
//   EARG  an argument out of range, an unknown ibconfig option, a board
//         descriptor where a device is needed or the reverse
//   ECAP  an eos mode the stand-in does not offer (XEOS)
//   ENOL  no instrument at the address: no endpoint, nobody listening on it,
//         or the instrument went away during the call
//   EABO  time-out (with TIMO), or the descriptor was taken offline during
//         the call
//   EBUS  the far end broke the endpoint protocol (the connection is dropped)
//   any other code: an error that the simulated instrument injected
// On success of ibconfig the thread's error holds the option's previous value.
//
// Addresses and endpoints
//   Primary addresses 0 to 30; secondary address 0 (none) or 0x60 to 0x7E
//   (secondary 0 to 30). A device with a secondary address is served by the
//   endpoint of (board, primary, secondary) and, when none is bound there, by
//   the endpoint of (board, primary) alone: an instrument without extended
//   addressing answers whatever secondary address follows its own.
//   Without any endpoint every transfer, clear, trigger, serial poll and
//   ibnotify fails with ENOL at once.
//
// Time-outs
//   The codes TNONE to T1000s; codes below T1ms wait 1 ms. A time-out is
//   decided by the instrument staying silent: the library then waits the rest
//   of the time-out on the platform clock (benchplat/clock.h, so that a virtual
//   clock can drive it) and fails with ERR | TIMO and EABO. With TNONE a silent
//   instrument holds the call until the descriptor is taken offline from
//   another thread. Reads and writes use IbcTMO, serial polls IbcSPollTime
//   (T1s until set).
//
// Reads end at the instrument's END (EOI with the last byte; END is then in
// the status), at the count, or, with end-of-string reading on, after the
// end-of-string character (END as well). Bytes not read stay with the
// instrument for the next read. Writes assert EOI with the last byte when the
// descriptor's EOT is on.
//
// Each call on a device is one bus transaction: the calls of all threads on
// one board are carried out one after another, never interleaved.
//
// Service requests (ibnotify)
//   ibnotify(ud, RQS, callback, refData) arms the notification of a device;
//   each time the instrument requests service the callback runs on a thread of
//   the library (one per device, the same thread for every call of that
//   device) with the status RQS | CMPL, and its result is the new mask (RQS:
//   call again at the next request; 0: stop). The callback is expected to
//   serial-poll the device with ibrsp, which ends the request. A request made
//   while the notification is off is delivered when it is armed again, unless
//   a serial poll ended it meanwhile. ibnotify(ud, 0, ...) disarms; it never
//   waits for a running callback, and it may be called from inside the
//   callback. Any ibnotify call made while the callback runs, from whatever
//   thread, takes precedence over the callback's result. When the instrument
//   goes away while armed, the callback is called once with ERR | RQS and
//   ENOL, and the notification ends. ibonl(ud, 0) ends the notification and
//   waits for a running callback, except when called from inside it.
//
// ibrsp stores the status byte in *spr. char is signed on this platform: a
// byte with bit 7 set reads as a negative char; callers that want the byte use
// (unsigned char)*spr, callers that want it sign-extended (signed char)*spr.
#pragma once

#include "benchplat/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// The constants are enumerators rather than macros, so that names such as END
// do not leak into code that merely includes this header.

// Status word bits.
enum {
  ERR = 0x8000,   /* error */
  TIMO = 0x4000,  /* time-out */
  END = 0x2000,   /* EOI or end-of-string ended the read */
  SRQI = 0x1000,  /* service request on the bus (board) */
  RQS = 0x0800,   /* the device requests service */
  CMPL = 0x0100,  /* the call completed */
  CIC = 0x0020    /* the board is controller in charge */
};

// Error codes (the thread's error when the status has ERR).
enum {
  EDVR = 0,
  ECIC = 1,
  ENOL = 2,
  EADR = 3,
  EARG = 4,
  ESAC = 5,
  EABO = 6,
  ENEB = 7,
  EDMA = 8,
  EOIP = 10,
  ECAP = 11,
  EFSO = 12,
  EBUS = 14,
  ESTB = 15,
  ESRQ = 16,
  ETAB = 20
};

// Time-out codes.
enum {
  TNONE = 0,
  T10us = 1,
  T30us = 2,
  T100us = 3,
  T300us = 4,
  T1ms = 5,
  T3ms = 6,
  T10ms = 7,
  T30ms = 8,
  T100ms = 9,
  T300ms = 10,
  T1s = 11,
  T3s = 12,
  T10s = 13,
  T30s = 14,
  T100s = 15,
  T300s = 16,
  T1000s = 17
};

// End-of-string mode bits of ibdev's eos argument (the low byte is the
// character).
enum {
  REOS = 0x0400,  /* end a read after the end-of-string character */
  XEOS = 0x0800,  /* assert EOI with the end-of-string character on writes (not offered: ECAP) */
  BIN = 0x1000    /* compare all 8 bits (else the low 7 bits) */
};

// ibconfig options offered by the stand-in.
enum {
  IbcTMO = 3,        /* I/O time-out code */
  IbcEOSrd = 12,     /* end-of-string reading on (non-zero) or off */
  IbcEOSchar = 15,   /* end-of-string character, 0 to 255 */
  IbcSPollTime = 24  /* serial-poll time-out code */
};

// The notification callback: (descriptor, status, error, count, refData);
// returns the new notification mask.
typedef int (*GpibNotifyCallback_t)(int ud, int ibsta, int iberr, long ibcntl, void* refData);

BENCHDESK_EXPORT int ibfind(const char* name);
BENCHDESK_EXPORT int ibsic(int ud);
BENCHDESK_EXPORT int ibsre(int ud, int v);
BENCHDESK_EXPORT int ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
BENCHDESK_EXPORT int ibconfig(int ud, int option, int value);
BENCHDESK_EXPORT int ibwrt(int ud, const void* buf, long cnt);
BENCHDESK_EXPORT int ibrd(int ud, void* buf, long cnt);
BENCHDESK_EXPORT int ibrsp(int ud, char* spr);
BENCHDESK_EXPORT int ibclr(int ud);
BENCHDESK_EXPORT int ibtrg(int ud);
BENCHDESK_EXPORT int ibnotify(int ud, int mask, GpibNotifyCallback_t callback, void* refData);
BENCHDESK_EXPORT int ibonl(int ud, int v);

// The calling thread's status, error and count of its last call.
BENCHDESK_EXPORT int ThreadIbsta(void);
BENCHDESK_EXPORT int ThreadIberr(void);
BENCHDESK_EXPORT int ThreadIbcnt(void);
BENCHDESK_EXPORT long ThreadIbcntl(void);

#ifdef __cplusplus
}
#endif
