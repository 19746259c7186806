// Per-position copies of handsetthreeg.so, as the station loads them: each
// copy has its own command objects and error store, and both unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dut_test_support.h"
#include "handsetthreeg.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

using duttest::Reports;

namespace {

class ThreeGCopy : public duttest::PositionCopy {
 public:
  explicit ThreeGCopy(int position) : PositionCopy("handsetthreeg", position) {}

  decltype(&uddutInitialize) initialize = Bind<decltype(&uddutInitialize)>("uddutInitialize");
  decltype(&uddutClose) close = Bind<decltype(&uddutClose)>("uddutClose");
  decltype(&uddutGetPowerSense) sense = Bind<decltype(&uddutGetPowerSense)>("uddutGetPowerSense");
};

TEST(ThreeGCopies, EachCopyHasItsOwnObjectsAndStore) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  phone.On("PSRE").Payload("321");

  ThreeGCopy one(1), two(2);
  ASSERT_TRUE(one.initialize && two.initialize && one.sense && two.sense);
  CudDutInterface* h1 = nullptr;
  CudDutInterface* h2 = nullptr;
  ASSERT_EQ(one.initialize(&h1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(two.initialize(&h2, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);

  int a = 0, b = 0;
  EXPECT_EQ(one.sense(h1, 1, &a), 0);
  one.close(h1);
  EXPECT_EQ(two.sense(h2, 2, &b), 0) << "the second copy's object outlives the first copy's handle";
  EXPECT_EQ(a, 321);
  EXPECT_EQ(b, 321);
  EXPECT_EQ(phone.Received(), (std::vector<std::string>{"PSRE=1\r", "PSRE=2\r"}));
  EXPECT_EQ(one.sense(h1 = nullptr, 1, &a), 100);
  two.close(h2);
  EXPECT_TRUE(one.Unload());
  EXPECT_TRUE(two.Unload());
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

}  // namespace
