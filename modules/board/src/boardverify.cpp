// boardverify: the exports of its header on the module frame. An export whose
// work is not built in this version reports so and fails.
#include "boardverify.h"

#include "moduleframe/frame.h"

// The per-thread maps are installed by utmSetup; until then the store keeps
// nothing.
MODULEFRAME_MODULE("boardverify", 1, 0, 0, 0, .moduleName = boardverify::kModuleName, .mapsInstalledFromOutside = true,
                   .formatStore = true, .setupOnlyInstalls = true)

MODULEFRAME_NOT_BUILT(utmBatteryVoltageCalibration)
// Installs the module's own per-thread maps; reads nothing.
extern "C" int utmSetup(void*, void*, SystemParams*) { return moduleframe::InstallingSetup(); }
MODULEFRAME_NOT_BUILT(utmSetupPowerSupply)
MODULEFRAME_NOT_BUILT(utmCleanupPowerSupply)
MODULEFRAME_NOT_BUILT(utmSetupDutComChannel)
MODULEFRAME_NOT_BUILT(utmCleanupDutComChannel)
