// boardverify: the baseband test module on the module frame. The set-up and
// clean-up exports are in board_setup.cpp, the tests in their own files.
#include "boardverify.h"

#include "moduleframe/frame.h"

// The per-thread maps are installed by utmSetup; until then the store keeps
// nothing.
MODULEFRAME_MODULE("boardverify", 1, 0, 0, 0, .moduleName = boardverify::kModuleName, .mapsInstalledFromOutside = true,
                   .formatStore = true, .setupOnlyInstalls = true)

// Installs the module's own per-thread maps; reads nothing.
extern "C" int utmSetup(void*, void*, SystemParams*) { return moduleframe::InstallingSetup(); }
