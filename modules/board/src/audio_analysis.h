// The phone's audio analysis as the audio tests use it.
#pragma once

#include "moduleframe/dut_library_wrapper.h"

namespace boardverify {

// Analyses `input`: values 1 and 2 of the phone's answer, then 3 to 5, then
// the sixth (-999.0 when the phone gave only five). The phone's code.
int AnalyzeAudio(moduleframe::DutLibraryWrapper& phone, const char* input, int sampleRate, int value, bool keep,
                 double values[6]);

}  // namespace boardverify
