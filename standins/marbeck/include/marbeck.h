// Marbeck.so: the JTAG player. It plays an SVF file into the JTAG probe of
// the station (jtag_wire.h) and compares what the target answers.
//
// Understood: SIR and SDR with TDI, TDO, MASK and SMASK (TDI and MASK are
// kept for the next scan of the same length), HIR, TIR, HDR and TDR (bits
// shifted before and after each scan, never compared), ENDIR and ENDDR,
// RUNTEST (a count of TCK or SCK cycles in the run state, or a time in SEC;
// with ENDSTATE), STATE, TRST and FREQUENCY. Comments start with "!" or "//".
// States: RESET, IDLE, DRSELECT, DRCAPTURE, DRSHIFT, DREXIT1, DRPAUSE,
// DREXIT2, DRUPDATE, IRSELECT, IRCAPTURE, IRSHIFT, IREXIT1, IRPAUSE, IREXIT2,
// IRUPDATE.
#pragma once

#include "benchplat/api.h"

// SVFload's results.
enum : int {
  MARBECK_PASSED = 144,
  MARBECK_CANT_OPEN = 145,  // the file cannot be read
  MARBECK_FILE_ERROR = 146,  // a statement the player does not understand
  MARBECK_FAILED = 147,      // TDO differs (or no target answers)
  MARBECK_OTHER = 149,       // no probe, or the probe refused a request
};

extern "C" {
// Plays the SVF file (a path as the station writes it, through the
// platform's path mapping). One of the results above.
BENCHDESK_EXPORT int SVFload(const char* file);
}
