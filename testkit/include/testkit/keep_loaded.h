// The libraries of the real supply and phone chain with thread-local storage
// stay loaded for the test process: the leak checker at its end cannot walk
// the thread-local storage that a library unloaded on a live thread leaves
// behind.
#pragma once

#include "benchplat/dynlib.h"

namespace testkit {

inline void KeepChainLibrariesLoaded() {
  static const bool kept = [] {
    for (const char* name : {"voltsource.dll", "handsetbasics.dll", "handsetlink.dll", "GPIB-32.dll"})
      plat::LoadLibrary(name);
    return true;
  }();
  (void)kept;
}

}  // namespace testkit
