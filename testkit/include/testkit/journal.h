// The one sequence that the simulators of the bench stamp their journals
// with (supply commands, jig requests, phone lines), so a test reads the
// order of operations across them.
#pragma once

#include <cstdint>

namespace testkit {

// The next number of the process-wide sequence: 1, 2, 3 ...; thread-safe.
uint64_t NextJournalSequence();

}  // namespace testkit
