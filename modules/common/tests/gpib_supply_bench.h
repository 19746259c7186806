// Simulated supplies at GPIB board 0 behind the real bus server (CGpibNi
// over the board library stand-in), each reached by its logical ids. Add the
// bus tree's other instruments first: the bench installs the tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testkit/fake_bus.h"
#include "testkit/gpib_registry.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_supply.h"

namespace clienttest {

struct GpibSupplyEntry {
  std::string instrument;               // "PS1"
  int address;                          // primary address on board 0
  std::vector<std::string> logicalIds;  // "PowerSupplyVbat1" ...
  testkit::SimSupplyConfig model;
};

class GpibSupplies {
 public:
  GpibSupplies(testkit::FakeBus& bus, std::vector<GpibSupplyEntry> entries) {
    for (const GpibSupplyEntry& entry : entries) {
      bus.AddInstrument(entry.instrument);
      for (const std::string& id : entry.logicalIds) bus.AddLogicalId(id, entry.instrument);
    }
    EXPECT_TRUE(bus.Install());
    std::vector<std::pair<std::string, int>> addresses;
    for (const GpibSupplyEntry& entry : entries) addresses.emplace_back(entry.instrument, entry.address);
    EXPECT_TRUE(testkit::PutOnGpib(addresses));
    for (const GpibSupplyEntry& entry : entries) {
      auto served = std::make_unique<Served>(entry.model);
      served->address = std::make_unique<testkit::GpibSim>(0, entry.address, testkit::GpibSim::kNoSecondary,
                                                           &served->model);
      served->model.Attach(*served->address);
      served_.push_back(std::move(served));
    }
  }
  testkit::SimSupply& Supply(size_t index = 0) { return served_[index]->supply; }

 private:
  struct Served {
    explicit Served(testkit::SimSupplyConfig config) : supply(std::move(config)) {}
    testkit::SimSupply supply;
    testkit::SimSupplyGpibModel model{supply};
    std::unique_ptr<testkit::GpibSim> address;
  };
  std::vector<std::unique_ptr<Served>> served_;
};

// One supply "PS1" at address 5.
class GpibSupply : public GpibSupplies {
 public:
  GpibSupply(testkit::FakeBus& bus, const std::vector<std::string>& logicalIds,
             testkit::SimSupplyConfig model = testkit::SimSupply::Hp66311B())
      : GpibSupplies(bus, {{"PS1", 5, logicalIds, std::move(model)}}) {}
};

}  // namespace clienttest
