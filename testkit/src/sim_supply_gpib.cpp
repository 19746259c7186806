// The simulated supply as the model of a GPIB stand-in address.
#include "testkit/sim_supply.h"

namespace testkit {

SimSupplyGpibModel::~SimSupplyGpibModel() { supply_.SetServiceRequestHandler(nullptr); }

void SimSupplyGpibModel::Attach(GpibSim& sim) {
  supply_.SetServiceRequestHandler([&sim](uint8_t) { sim.RaiseServiceRequest(); });
}

}  // namespace testkit
