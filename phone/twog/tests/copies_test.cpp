// Per-position copies of handsettwog.so, as the station loads them: each
// copy has its own command objects and state trackers, and both unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dut_test_support.h"
#include "handsettwog.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

using duttest::Reports;

namespace {

class TwoGCopy : public duttest::PositionCopy {
 public:
  explicit TwoGCopy(int position) : PositionCopy("handsettwog", position) {}

  decltype(&uddutInitialize) initialize = Bind<decltype(&uddutInitialize)>("uddutInitialize");
  decltype(&uddutClose) close = Bind<decltype(&uddutClose)>("uddutClose");
  decltype(&uddutSetFastCallPowerLevel) power =
      Bind<decltype(&uddutSetFastCallPowerLevel)>("uddutSetFastCallPowerLevel");
};

TEST(TwoGCopies, EachCopyTracksWhatItSentItself) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  phone.On("FCCM").Payload("");

  TwoGCopy one(1), two(2);
  ASSERT_TRUE(one.initialize && two.initialize && one.power && two.power);
  CudDutInterface* h1 = nullptr;
  CudDutInterface* h2 = nullptr;
  ASSERT_EQ(one.initialize(&h1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(two.initialize(&h2, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);

  EXPECT_EQ(one.power(h1, 5, nullptr, 0), 0);
  EXPECT_EQ(one.power(h1, 5, nullptr, 0), 0);  // skipped by the first copy's tracker
  EXPECT_EQ(two.power(h2, 5, nullptr, 0), 0);  // the second copy has not sent it
  EXPECT_EQ(phone.Received(), (std::vector<std::string>{"FCCM=2,5,5\r", "FCCM=2,5,5\r"}));

  one.close(h1);
  two.close(h2);
  EXPECT_TRUE(one.Unload());
  EXPECT_TRUE(two.Unload());
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

}  // namespace
