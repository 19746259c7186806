// A simulated supply at GPIB board 0, address 5, behind the real bus server
// (CGpibNi over the board library stand-in), reached by the given logical ids
// of instrument "PS1". Add the bus tree's other instruments first: this
// installs the tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "benchplat/registry.h"
#include "busdevice.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_supply.h"

namespace clienttest {

class GpibSupply {
 public:
  GpibSupply(testkit::FakeBus& bus, const std::vector<std::string>& logicalIds,
             testkit::SimSupplyConfig model = testkit::SimSupply::Hp66311B())
      : supply_(std::move(model)) {
    bus.AddInstrument("PS1");
    for (const std::string& id : logicalIds) bus.AddLogicalId(id, "PS1");
    EXPECT_TRUE(bus.Install());
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus status = hklm.Edit([](plat::RegKey& hive) {
      plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      plat::RegKey& board = root.Create("BusDevice\\Gpib0");
      board.SetValue(plat::RegValue::String("Type", "CGpibNi"));
      board.SetValue(plat::RegValue::Dword("BoardId", 0));
      plat::RegKey& supply = root.Create("Instrument\\PS1");
      supply.SetValue(plat::RegValue::String("BusDevice", "Gpib0"));
      supply.SetValue(plat::RegValue::Dword("Address", 5));
      return true;
    });
    EXPECT_EQ(status, plat::RegStatus::Ok);
    EXPECT_TRUE(BusReattachForTests());
    address_ = std::make_unique<testkit::GpibSim>(0, 5, testkit::GpibSim::kNoSecondary, &model_);
    model_.Attach(*address_);
  }
  testkit::SimSupply& Supply() { return supply_; }

 private:
  testkit::SimSupply supply_;
  testkit::SimSupplyGpibModel model_{supply_};
  std::unique_ptr<testkit::GpibSim> address_;
};

}  // namespace clienttest
