// Puts instrument ids on GPIB stand-in addresses in the bus server's tree,
// after FakeBus::Install (which wrote the ids), and has the bus server read
// the tree again. Header only: the caller links bustestkit.
//
//   testkit::FakeBus bus;
//   bus.AddInstrument("DMM1");
//   ASSERT_TRUE(bus.Install());
//   ASSERT_TRUE(testkit::PutOnGpib({{"DMM1", 22}}));
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "benchplat/registry.h"
#include "busdevice.h"

namespace testkit {

inline bool PutOnGpib(const std::vector<std::pair<std::string, int>>& instruments, int board = 0) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  const plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
    plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
    const std::string device = "Gpib" + std::to_string(board);
    plat::RegKey& gpib = root.Create("BusDevice\\" + device);
    gpib.SetValue(plat::RegValue::String("Type", "CGpibNi"));
    gpib.SetValue(plat::RegValue::Dword("BoardId", static_cast<uint32_t>(board)));
    for (const auto& [id, address] : instruments) {
      plat::RegKey& instrument = root.Create("Instrument\\" + id);
      instrument.SetValue(plat::RegValue::String("BusDevice", device));
      instrument.SetValue(plat::RegValue::Dword("Address", static_cast<uint32_t>(address)));
    }
    return true;
  });
  return status == plat::RegStatus::Ok && BusReattachForTests();
}

}  // namespace testkit
