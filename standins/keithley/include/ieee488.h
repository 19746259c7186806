// The Keithley IEEE-488 board library interface, as the bus server's Keithley
// device calls it. The library file is "IEEE_32M.so" (configurations name it
// "IEEE_32M.DLL"). Callers load it at run time and look each function up by
// the name declared here; the function types come from these declarations
// (decltype(&ieee488_transmit)), never from a copy.
//
// On this machine the library is our stand-in: it drives one board, board 0
// of the simulated bench, whose instruments (testkit/gpib_sim.h) serve the
// endpoints <station root>/run/gpib/0-<primary>[-<secondary>] (gpib_wire.h).
// An instrument there is the same one that the NI library reaches as board 0.
// The board is present while the endpoint folder exists.
//
// The bus is driven by command strings of IEEE-488 words, separated by
// blanks (case does not matter):
//   UNL             unlisten: no listener any more (the board included)
//   UNT             untalk: no talker any more (the board included)
//   LISTEN n        instrument n (0 to 30) listens
//   TALK n          instrument n (0 to 30) talks; any other talker stops
//   SEC s           secondary address s (0 to 30) of the instrument addressed
//                   just before by LISTEN or TALK
//   MTA             the board talks; any other talker stops
//   MLA             the board listens
//   SPE, SPD        serial poll enable, disable
//   SDC             selected device clear of every listener
//   GET             group execute trigger of every listener
//   REN             remote enable, to every instrument of the board
// A string is carried out word by word; at the first wrong word it stops with
// IEEE488_SYNTAX (an unknown word, a missing number, SEC after anything but
// LISTEN or TALK) or IEEE488_BAD_ADDRESS (a number outside 0 to 30); what came
// before has taken effect.
//
// Transfers act on the addressed instruments: tarray writes to every listener
// while the board talks; rarray and receive read from the talker while the
// board listens (in serial-poll mode they read the talker's status byte, one
// byte, which ends the talker's service request). A transfer with nobody
// addressed, or without the board in its role, fails with
// IEEE488_NOT_ADDRESSED. spoll polls the address it is given (primary only)
// and leaves no talker addressed.
//
// Every function that takes a status sets it: 0 is success, otherwise bits of
// the list below. IEEE488_TIMEOUT (0x8) means a silent instrument let the
// board's time-out run out; rarray sets IEEE488_END (0x20) alone when the
// transfer ended with END.
//
// Time-out: ieee488_settimeout sets one value for the board, in milliseconds
// (10000 at the start), for transfers, serial polls and ieee488_waitSRQ; 0
// means "do not wait": a silent instrument or a wait without a pending
// request ends at once with IEEE488_TIMEOUT. Waits run on the platform clock
// (benchplat/clock.h). A change reaches an ieee488_waitSRQ that is already
// waiting.
//
// Service requests: ieee488_waitSRQ returns with status 0 while an instrument
// of the board has a service request that no serial poll has answered, else
// when the time-out has run out (IEEE488_TIMEOUT).
//
// The functions may be called from any thread; the calls on the bus are
// carried out one after another. ieee488_waitSRQ does not hold the bus while
// it waits.
#pragma once

#include "benchplat/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status word bits.
enum {
  IEEE488_TIMEOUT = 0x0008,        /* a silent instrument: the time-out ran out */
  IEEE488_END = 0x0020,            /* rarray: END came with the last byte */
  IEEE488_NO_BOARD = 0x0100,       /* no board, or ieee488_initialize not called */
  IEEE488_SYNTAX = 0x0200,         /* a command string with a wrong word */
  IEEE488_BAD_ADDRESS = 0x0400,    /* an address outside 0 to 30 */
  IEEE488_NOT_ADDRESSED = 0x0800,  /* a transfer with nobody addressed in its role */
  IEEE488_NO_LISTENER = 0x1000,    /* no instrument at an addressed address */
  IEEE488_DEVICE_ERROR = 0x2000,   /* the instrument reported an error */
  IEEE488_BUS_ERROR = 0x4000,      /* the far end broke the bus protocol */
  IEEE488_BAD_ARGUMENT = 0x8000    /* a null pointer or a negative count */
};

// Non-zero when the board exists.
BENCHDESK_EXPORT int ieee488_board_present(void);
// Takes control of the board (interface clear to every instrument) as
// controller at `address` (0) with `level` (0); the bus starts unaddressed.
// Returns the status.
BENCHDESK_EXPORT int ieee488_initialize(int address, int level);
// Carries out a command string (above). `terminator` is the character that
// ends the string, 0xFFFF for its NUL.
BENCHDESK_EXPORT void ieee488_transmit(const char* commands, int terminator, int* status);
// Writes `count` bytes to the listeners; with `eoi` non-zero END goes with
// the last byte.
BENCHDESK_EXPORT void ieee488_tarray(const char* data, long count, int eoi, int* status);
// Reads at most `maximum` bytes from the talker; ends at END or at the count.
// *count becomes the bytes read.
BENCHDESK_EXPORT void ieee488_rarray(char* buffer, long maximum, long* count, int* status);
// As rarray, and also ends after the input end-of-string character (compared
// in all 8 bits). A read that ended at the character, at END or at the count
// has status 0.
BENCHDESK_EXPORT void ieee488_receive(char* buffer, long maximum, long* count, int* status);
// Serial-polls instrument `address` (0 to 30): *byte becomes its status byte.
BENCHDESK_EXPORT void ieee488_spoll(int address, char* byte, int* status);
// The board's time-out in milliseconds (negative: 0).
BENCHDESK_EXPORT void ieee488_settimeout(long milliseconds);
// The characters that end the board's output; kept, tarray sends its data as
// given.
BENCHDESK_EXPORT void ieee488_setoutputEOS(int first, int second);
// The character that ends a receive (0 to 255).
BENCHDESK_EXPORT void ieee488_setinputEOS(int character);
// Waits for a service request on the board (above).
BENCHDESK_EXPORT void ieee488_waitSRQ(int* status);

#ifdef __cplusplus
}
#endif
