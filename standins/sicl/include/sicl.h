// The SICL board library interface, as the bus server's SICL device calls it.
// The library file is "SICL32.so" (configurations name it "SICL32.DLL").
// Callers load it at run time and look each function up by the name declared
// here; the function types come from these declarations (decltype(&iopen)),
// never from a copy.
//
// On this machine the library is our stand-in: board b is board b of the
// simulated bench, whose instruments (testkit/gpib_sim.h) serve the endpoints
// <station root>/run/gpib/<b>-<primary>[-<secondary>] (gpib_wire.h); an
// instrument there is the same one that the NI library reaches.
//
// Addresses of iopen (case does not matter):
//   "hpib<b>"                 the interface of board b (0 to 15): iclear on it
//                             is an interface clear, igpibrenctl drives remote
//                             enable; it has no transfers;
//   "hpib<b>,<p>[,<s>]"       the instrument at primary address p and
//                             secondary address s (0 to 30).
// iopen gives an id (1 and above), 0 when the address is wrong. Opening does
// not reach the instrument: an address without one fails its transfers with
// SICL_ERR_IO ("Generic I/O error").
//
// Every other function returns 0 or one of the error codes below.
//
// Time-out: itimeout sets an id's time-out in milliseconds (10000 when
// opened); 0 means none: a silent instrument then holds the call until the id
// is closed from another thread (SICL_ERR_ABORTED). A silent instrument gives
// SICL_ERR_TIMEOUT once the time-out has run out on the platform clock
// (benchplat/clock.h).
//
// iread ends at END, after the termination character of itermchr (-1: none,
// the start) or at the count; *reason gets SICL_TERM_END, SICL_TERM_CHR or
// SICL_TERM_MAXCNT. Bytes not read stay with the instrument for the next read.
// iwrite with endi non-zero sends END with the last byte.
//
// ionsrq and igpibsett1delay are offered but have no effect here: ionsrq
// gives SICL_ERR_NOTSUPP, igpibsett1delay 0.
//
// The calls of all threads on one board are carried out one after another.
#pragma once

#include "benchplat/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int INST;
typedef void (*SrqHandler)(INST id);

// Error codes.
enum {
  SICL_OK = 0,
  SICL_ERR_SYNTAX = 1,
  SICL_ERR_SYMNAME = 2,
  SICL_ERR_BADADDR = 3,
  SICL_ERR_BADID = 4,
  SICL_ERR_PARAM = 5,
  SICL_ERR_NOCONN = 6,
  SICL_ERR_NOPERM = 7,
  SICL_ERR_NOTSUPP = 8,
  SICL_ERR_NORSRC = 9,
  SICL_ERR_NOINTF = 10,
  SICL_ERR_LOCKED = 11,
  SICL_ERR_NOLOCK = 12,
  SICL_ERR_BADFMT = 13,
  SICL_ERR_DATA = 14,
  SICL_ERR_TIMEOUT = 15,
  SICL_ERR_OVERFLOW = 16,
  SICL_ERR_IO = 17,
  SICL_ERR_OS = 18,
  SICL_ERR_BADMAP = 19,
  SICL_ERR_NODEV = 20,
  SICL_ERR_INVADDR = 21,
  SICL_ERR_NOTIMPL = 22,
  SICL_ERR_ABORTED = 23,
  SICL_ERR_BADCONFIG = 24,
  SICL_ERR_NOCMDR = 25,
  SICL_ERR_VERSION = 27,
  SICL_ERR_NOTAVAIL = 28
};

// Why a read ended (bits of *reason).
enum {
  SICL_TERM_MAXCNT = 0x1,
  SICL_TERM_END = 0x2,
  SICL_TERM_CHR = 0x4
};

BENCHDESK_EXPORT INST iopen(const char* address);
BENCHDESK_EXPORT int iclose(INST id);
BENCHDESK_EXPORT int iwrite(INST id, const char* buffer, unsigned long length, int endi, unsigned long* written);
BENCHDESK_EXPORT int iread(INST id, char* buffer, unsigned long size, int* reason, unsigned long* count);
BENCHDESK_EXPORT int iclear(INST id);
BENCHDESK_EXPORT int ireadstb(INST id, unsigned char* status);
BENCHDESK_EXPORT int itrigger(INST id);
BENCHDESK_EXPORT int ionsrq(INST id, SrqHandler handler);
BENCHDESK_EXPORT int itermchr(INST id, int character);
BENCHDESK_EXPORT int itimeout(INST id, long milliseconds);
BENCHDESK_EXPORT int igpibrenctl(INST id, int ren);
BENCHDESK_EXPORT int igpibsett1delay(INST id, int delay);

#ifdef __cplusplus
}
#endif
