// Per-position copies of handsetboard.so, as the station loads them: each
// copy stores into the maps its caller gave it, keeps its own phone objects,
// and both unload.
#include <gtest/gtest.h>

#include <string>

#include "benchplat/threads.h"
#include "dut_test_support.h"
#include "handsetboard.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

using duttest::Reports;

namespace {

class BoardCopy : public duttest::PositionCopy {
 public:
  explicit BoardCopy(int position) : PositionCopy("handsetboard", position) {}

  decltype(&uddutInitialize) initialize = Bind<decltype(&uddutInitialize)>("uddutInitialize");
  decltype(&uddutClose) close = Bind<decltype(&uddutClose)>("uddutClose");
  decltype(&uddutSimpleTone) tone = Bind<decltype(&uddutSimpleTone)>("uddutSimpleTone");
  decltype(&uddutGetTemperature) temperature = Bind<decltype(&uddutGetTemperature)>("uddutGetTemperature");
};

TEST(BoardCopies, EachCopyStoresIntoItsOwnCallersMaps) {
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
  bus.AddLogicalId("Zirovodur2-1", "VANTO1", 1, 2);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone first, second;
  first.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  second.LinkAt(bus.Root() / "vanto/VANTO1/channel2");
  first.On("TEMP").Payload("21");
  second.On("TEMP").Payload("35");

  BoardCopy one(1), two(2);
  ASSERT_TRUE(one.initialize && two.initialize && one.tone && two.temperature);
  MessageMap messages1, messages2;
  FunctionMap functions1, functions2;
  CudDutInterface* h1 = nullptr;
  CudDutInterface* h2 = nullptr;
  ASSERT_EQ(one.initialize(&h1, &messages1, &functions1, Reports<0>::Mode(), "Zirovodur1-1", "Tarquel", 0), 0);
  ASSERT_EQ(two.initialize(&h2, &messages2, &functions2, Reports<0>::Mode(), "Zirovodur2-1", "Tarquel", 0), 0);

  EXPECT_EQ(one.tone(h1, "HEADSET", 1000, 0), 200);  // stored only
  const uint32_t me = plat::CurrentThreadId();
  EXPECT_EQ(messages1[me], "szOutput out of range (HEADSET)");
  EXPECT_EQ(functions1[me], "CudDutMethods::SimpleTone");
  EXPECT_TRUE(messages2.empty()) << "the other copy's caller sees nothing";

  int a = -1, b = -1;
  EXPECT_EQ(one.temperature(h1, 0, "degrees", &a, nullptr, 0), 0);
  EXPECT_EQ(two.temperature(h2, 0, "degrees", &b, nullptr, 0), 0);
  EXPECT_EQ(a, 21);
  EXPECT_EQ(b, 35);

  one.close(h1);
  two.close(h2);
  EXPECT_TRUE(one.Unload());
  EXPECT_TRUE(two.Unload());
}

}  // namespace
