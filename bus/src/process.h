// The process-wide state of the bus server, from process attach (the library
// is loaded) to process detach (it is unloaded or the process ends).
#pragma once

#include <atomic>

#include "benchplat/threads.h"
#include "busbroker.h"
#include "busdevice.h"
#include "config.h"

namespace busbroker {

struct ProcessState {
  // Serialises construction, destruction, Initialize and ShowWindow.
  plat::CriticalSection globalLock;
  int objectCount = 0;         // under the global lock
  bool noTraceWindow = false;  // set by a construction with -2, never cleared
  CProfile profile;            // read at attach
  std::atomic<CDataForAllDevice*> table{nullptr};
  std::atomic<BusTraceWindow*> window{nullptr};  // changed under the global lock
  std::atomic<BusTraceWindowFactory> windowFactory{nullptr};
  void* externalLogLibrary = nullptr;
  std::atomic<BusExternalLogFunction> externalLog{nullptr};
};

// The one state of the process (never destroyed, so that a late call after
// detach finds it empty instead of freed).
ProcessState& Process();

// Library entry points: attach builds the external log hook, the root values
// and the configuration table; detach closes the trace window, deletes the
// table and unloads the external log library.
void ProcessAttach();
void ProcessDetach();

// Creates the trace window unless one exists or the process asked for none.
// Call under the global lock.
void EnsureTraceWindow();

// The table, or nullptr outside attach and detach.
inline CDataForAllDevice* Table() { return Process().table.load(); }

}  // namespace busbroker
