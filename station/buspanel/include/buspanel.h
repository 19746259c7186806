// The station's manual send-and-receive panel on the bus server, as a library
// of its own: the station loads it (and with it the bus server) only once its
// start-up has written the bus server's tree, which the bus server reads when
// it is loaded.
#pragma once

#include "stationcore/panel_bus.h"

// A new panel object over a CBusBroker with the message-box error mode; the
// caller deletes it (the library stays loaded while it lives).
extern "C" station::PanelBus* BusPanelCreate();
using BusPanelCreateFn = station::PanelBus* (*)();
