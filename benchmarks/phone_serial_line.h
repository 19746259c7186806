// The line of the phone benchmarks: the simulated phone on a pty behind the
// bus server's serial device (a CSerial bus device on a COM link to the pty),
// in a station root and bus-server tree of its own that the scripted bus of
// testkit sets up.
#pragma once

#include <memory>
#include <string>

#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

struct PhoneSerialLine {
  static constexpr int kComNumber = 9;
  static constexpr const char* kInstrument = "SIMPHONE";

  std::unique_ptr<testkit::FakeBus> bus;
  std::unique_ptr<testkit::SimPhone> phone;

  // Empty when the line is ready, else what went wrong.
  std::string SetUp() {
    bus = std::make_unique<testkit::FakeBus>();
    if (!bus->Install() || !AddSerialPhone()) return "the bus server's tree could not be written";
    phone = std::make_unique<testkit::SimPhone>();
    phone->LinkAsCom(kComNumber);
    CBusBroker probe(nullptr);
    const int result = probe.Initialize(kInstrument, static_cast<char*>(nullptr), 0);
    if (result != BUS_OK)
      return "the bus server cannot open the phone's serial port (code " + std::to_string(result) + ")";
    return {};
  }

 private:
  // A serial bus device on COM kComNumber and the instrument kInstrument on
  // it, added to the tree the scripted bus wrote and read by the bus server.
  static bool AddSerialPhone() {
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    plat::RegStatus status = hklm.Edit([](plat::RegKey& hive) {
      plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      plat::RegKey& device = root.Create("BusDevice").Create("PHONECOM");
      device.SetValue(plat::RegValue::String("Type", "CSerial"));
      device.SetValue(plat::RegValue::Dword("BoardId", kComNumber));
      plat::RegKey& phone = root.Create("Instrument").Create(kInstrument);
      phone.SetValue(plat::RegValue::String("Type", "Phone"));
      phone.SetValue(plat::RegValue::String("BusDevice", "PHONECOM"));
      return true;
    });
    return status == plat::RegStatus::Ok && BusReattachForTests();
  }
};
