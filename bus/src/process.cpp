#include "process.h"

#include <mutex>

#include "extlog.h"
#include "regvalue.h"

namespace busbroker {

ProcessState& Process() {
  static ProcessState* state = new ProcessState;  // lives as long as the process
  return *state;
}

void ProcessAttach() {
  ProcessState& process = Process();
  std::optional<plat::RegKey> root = ReadKey(kRootPath);
  const plat::RegKey* rootKey = root ? &*root : nullptr;
  LoadExternalLog(rootKey);
  process.profile.Load(rootKey);
  process.table.store(new CDataForAllDevice(kInstrumentPath, kLogicalIdPath, process.profile.trace));
}

void ProcessDetach() {
  ProcessState& process = Process();
  BusTraceWindow* window = nullptr;
  CDataForAllDevice* table = nullptr;
  {
    std::lock_guard<plat::CriticalSection> guard(process.globalLock);
    window = process.window.exchange(nullptr);
    table = process.table.exchange(nullptr);
  }
  delete window;
  delete table;
  UnloadExternalLog();
}

void EnsureTraceWindow() {
  ProcessState& process = Process();
  if (process.window.load() || process.noTraceWindow) return;
  BusTraceWindowFactory factory = process.windowFactory.load();
  if (!factory) return;
  process.window.store(factory());
}

namespace {

// Process attach and detach: the library's own static object, constructed when
// the library is loaded and destroyed when it is unloaded.
struct LibraryEntry {
  LibraryEntry() { ProcessAttach(); }
  ~LibraryEntry() { ProcessDetach(); }
} g_libraryEntry;

}  // namespace

}  // namespace busbroker

bool BusReattachForTests() {
  using namespace busbroker;
  ProcessState& process = Process();
  {
    std::lock_guard<plat::CriticalSection> guard(process.globalLock);
    if (process.objectCount != 0) return false;
  }
  ProcessDetach();
  {
    // A library loaded afresh has not been asked for "no trace window" yet.
    std::lock_guard<plat::CriticalSection> guard(process.globalLock);
    process.noTraceWindow = false;
  }
  ProcessAttach();
  return true;
}
