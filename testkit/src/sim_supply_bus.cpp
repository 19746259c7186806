// The simulated supply behind the real bus server (SimSupplyOnBus). It needs
// the bus server's device contract, so it is built into `simsupplybus`
// (drivers/supply/CMakeLists.txt), which links the bus fake; in benchtestkit,
// which does not see the bus server, this file compiles to nothing.
#if __has_include("busdevice.h")

#include "testkit/sim_supply.h"

#include "sim_on_bus.h"

namespace testkit {
namespace {
constexpr const char* kClassName = "CSimSupply";
constexpr const char* kBusDeviceName = "SimSupply";
}  // namespace

SimSupplyOnBus::SimSupplyOnBus(FakeBus&, const std::string& instrumentId, SimSupply& supply) : id_(instrumentId) {
  // The FakeBus has written its tree (the station root is its own).
  ok_ = onbus::Attach(id_, supply, kClassName, kBusDeviceName);
}

SimSupplyOnBus::~SimSupplyOnBus() { onbus::Detach<SimSupply>(id_, kClassName); }

}  // namespace testkit

#endif  // __has_include("busdevice.h")
