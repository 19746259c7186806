// CDutInterface over the real handsetthreeg.so on a simulated phone behind
// the Vanto adapter stand-in: every name of the tuning module's table binds,
// the forwarders reach the phone with the handle the library opened, and the
// library's own failures reach the client's sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_support.h"
#include "dut_interface.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/sim_phone.h"

namespace {

using testkit::Reports;
using threeg::CDutInterface;

TEST(PhoneLibraryTest, TheDefaultLibraryBindsEveryNameAndReachesThePhone) {
  Reports<3>::Clear();
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
  phone.On("PSRE").Payload("321");
  phone.On("WRXC").Payload("");
  phone.On("RDIV").Payload("");
  {
    CDutInterface dut(Reports<3>::Mode(), CDutInterface::Table::Trim);
    ASSERT_EQ(dut.Initialize("Zirovodur1-1", "Tarquel", 0, nullptr), 0)
        << (Reports<3>::Count() ? Reports<3>::Last().text : "");
    EXPECT_EQ(dut.FileName(), CDutInterface::kDefaultFile);
    EXPECT_NE(dut.Handle(), nullptr);
    for (size_t slot = 0; slot < CDutInterface::kSlotCount; ++slot)
      EXPECT_TRUE(dut.Bound(static_cast<CDutInterface::Slot>(slot))) << CDutInterface::MissingText(
          static_cast<CDutInterface::Slot>(slot));

    int value = 0;
    EXPECT_EQ(dut.uddutGetPowerSense(1, &value), 0);
    EXPECT_EQ(value, 321);
    EXPECT_EQ(dut.uddutSetRxContinuousMode(10700), 0);
    EXPECT_EQ(dut.uddutSetRFPath("diversity"), 0);
    EXPECT_EQ(phone.Received(), (std::vector<std::string>{"PSRE=1\r", "WRXC=10700\r", "RDIV=2\r"}));
    EXPECT_EQ(Reports<3>::Count(), 0u);

    // Refused by the library before anything is sent: its report reaches the client's sink.
    EXPECT_EQ(dut.uddutSetRFPath("Sideways"), 200);
    EXPECT_EQ(phone.Received().size(), 3u);
    ASSERT_EQ(Reports<3>::Count(), 1u);
    EXPECT_NE(Reports<3>::Last().text.find("CudDutMethods::SetRFPath"), std::string::npos) << Reports<3>::Last().text;
    EXPECT_NE(Reports<3>::Last().text.find("Invalid RF path name should be Main or Diversity."), std::string::npos);

    dut.Release();
    EXPECT_FALSE(dut.Loaded());
    EXPECT_EQ(dut.uddutGetPowerSense(1, &value), CDutInterface::kClientCode);
  }
  EXPECT_FALSE(clienttest::Mapped("/handsetthreeg.so"));
  EXPECT_TRUE(phone.Unmatched().empty());
}

}  // namespace
