// The line protocol between the sound-card generator library (wavesource)
// and a sound card's audio endpoint (<station root>/run/audio/<id>, a Unix
// stream socket): one request line and one answer line, each ended by a line
// feed; fields are separated by one blank.
//
//   HELLO audio                  OK <description>
//   RESET                        OK          every channel off, level and frequency 0
//   LEVEL <channel> <volts>      OK          the RMS level of channel 11 or 12
//   FREQ <channel> <hertz>       OK
//   OUTPUT <channel> On|Off      OK
//
// A refused request is answered "ERR <code> <text>"; anything else is a
// garbled answer.
#pragma once

#include <filesystem>

#include "benchplat/paths.h"

namespace audiowire {

// The folder of the audio endpoints.
inline std::filesystem::path Folder() { return plat::StationRoot() / "run" / "audio"; }

}  // namespace audiowire
