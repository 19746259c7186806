// handsetbasics.so as its callers use it: loaded by name, its exports bound
// by name, on the simulated phone. No display here: the start wait runs
// without a window, and the dialog's Qt library is not loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "dut_test_support.h"
#include "handsetbasics.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_service.h"

using duttest::Reports;

namespace {

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(LibraryTest, TheExportsAreBoundByNameAndTheWaitRunsWithoutAWindow) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);  // no display
  testkit::FakeBus bus;
  bus.AddInstrument("VANTO1", "Vanto");
  bus.AddLogicalId("Zirovodur2-1", "VANTO1", 1, 2);
  ASSERT_TRUE(bus.Install());
  testkit::SimPhone phone;
  phone.LinkAt(bus.Root() / "vanto/VANTO1/channel2");
  testkit::SimPhoneService service(phone);

  plat::LibraryHandle library = plat::LoadLibrary("handsetbasics.dll");
  ASSERT_NE(library, nullptr) << plat::LastLoadError();
  const std::vector<const char*> names = {"uddutClose",
                                          "uddutInitialize",
                                          "uddutWaitForItpStartSymbol",
                                          "uddutShutdownItp",
                                          "uddutSetApprovedFlag",
                                          "uddutGetApprovedFlag",
                                          "uddutReadSerialNumber",
                                          "uddutWriteSerialNumber",
                                          "uddutReadProductNumberAndRevisionState",
                                          "uddutWriteProductNumberAndRevisionState",
                                          "uddutSetDefaultPort",
                                          "uddutGetItpVersion",
                                          "uddutSendItpCommand",
                                          "uddutSendReceiveItpCommand",
                                          "uddutWaitForPowerUpSymbol",
                                          "uddutSetDutInBootMode",
                                          "uddutSetMessageBoxText",
                                          "uddutShowMessageBox",
                                          "uddutSetInternalWaitForStartSymbolTimeout",
                                          "uddutConfigureComPort",
                                          "uddutSetTimeout",
                                          "uddutSetBaudrate",
                                          "uddutClearDevice",
                                          "uddutSetDTR",
                                          "uddutSendReceive",
                                          "uddutSend",
                                          "uddutReceive"};
  for (const char* name : names) EXPECT_NE(plat::GetProcAddress(library, name), nullptr) << name;

  auto initialize = reinterpret_cast<decltype(&uddutInitialize)>(plat::GetProcAddress(library, "uddutInitialize"));
  auto close = reinterpret_cast<decltype(&uddutClose)>(plat::GetProcAddress(library, "uddutClose"));
  auto wait = reinterpret_cast<decltype(&uddutWaitForItpStartSymbol)>(
      plat::GetProcAddress(library, "uddutWaitForItpStartSymbol"));
  auto version = reinterpret_cast<decltype(&uddutGetItpVersion)>(plat::GetProcAddress(library, "uddutGetItpVersion"));
  ASSERT_TRUE(initialize && close && wait && version);

  CudDutInterface* handle = nullptr;
  ASSERT_EQ(initialize(&handle, Reports<0>::Mode(), "Zirovodur2-1", "Tarquel", 128), 0);
  service.StartItp();
  EXPECT_EQ(wait(handle), 0);
  char text[64] = {};
  EXPECT_EQ(version(handle, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), service.Snapshot().version);
  close(handle);
  EXPECT_EQ(Reports<0>::Count(), 0u);
  EXPECT_FALSE(Mapped("handsetwaitview")) << "no display, no window library";
  EXPECT_TRUE(plat::FreeLibrary(library));
}

}  // namespace
