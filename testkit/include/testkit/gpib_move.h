// Moves an instrument of an installed bus tree (FakeBus::Install) onto the bus
// server's NI GPIB device of a board, at an address, and has the bus server
// read the tree again: the driver then talks to the GPIB board library
// stand-in, and through it to a GpibSim on that address.
#pragma once

#include <string>

#include "benchplat/registry.h"
#include "busdevice.h"

namespace testkit {

inline bool MoveOntoGpib(const std::string& instrumentId, int board, int address) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
    plat::RegKey* root = hive.Find("SOFTWARE\\Valmorin\\busbroker");
    if (!root) return false;
    plat::RegKey* instrument = root->Find("Instrument\\" + instrumentId);
    if (!instrument) return false;
    const std::string device = "Gpib" + std::to_string(board);
    plat::RegKey& key = root->Create("BusDevice").Create(device);
    key.SetValue(plat::RegValue::String("Type", "CGpibNi"));
    key.SetValue(plat::RegValue::Dword("BoardId", static_cast<uint32_t>(board)));
    instrument->SetValue(plat::RegValue::String("BusDevice", device));
    instrument->SetValue(plat::RegValue::Dword("Address", static_cast<uint32_t>(address)));
    return true;
  });
  return status == plat::RegStatus::Ok && BusReattachForTests();
}

}  // namespace testkit
