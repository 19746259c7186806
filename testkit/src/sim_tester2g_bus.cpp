// The simulated 2G tester behind the real bus server (SimTester2gOnBus). It
// needs the bus server's device contract, so it is built into
// `simtester2gbus` (drivers/twog/CMakeLists.txt), which links the bus fake;
// in benchtestkit, which does not see the bus server, it compiles to nothing.
#if __has_include("busdevice.h")

#include "testkit/sim_tester2g.h"

#include "sim_on_bus.h"

namespace testkit {
namespace {
constexpr const char* kClassName = "CSimTester2g";
constexpr const char* kBusDeviceName = "SimTester2g";
}  // namespace

SimTester2gOnBus::SimTester2gOnBus(FakeBus&, const std::string& instrumentId, SimTester2g& tester)
    : id_(instrumentId) {
  ok_ = onbus::Attach(id_, tester, kClassName, kBusDeviceName);
}

SimTester2gOnBus::~SimTester2gOnBus() { onbus::Detach<SimTester2g>(id_, kClassName); }

}  // namespace testkit

#endif  // __has_include("busdevice.h")
