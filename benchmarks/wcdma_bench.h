// One position of the simulated WCDMA bench for the module benchmarks: the
// simulated E5515 in its WCDMA application behind the GPIB stand-in at
// address 14, the simulated phone behind the Vanto stand-in, both meeting in
// the position's radio model.
#pragma once

#include <memory>
#include <string>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma.h"
#include "utm.h"

namespace modulebench {

constexpr int kAddress = 14;
constexpr const char* kPhoneId = "Zirovodur4-1";
constexpr const char* kTesterId = "3gppMobileTester1";

inline testkit::SimTesterWcdmaConfig LoadedE5515() {
  testkit::SimTesterWcdmaConfig config = testkit::SimTesterWcdma::E5515();
  config.loaded = true;
  return config;
}

// The bench with a healthy phone named `name`; `ahead`, when given, is a
// firmware part that sees each command before the radio. `error` says what
// could not be set up.
template <class Served = testkit::SimTesterWcdmaGpibModel>
struct WcdmaBench {
  testkit::FakeBus bus;
  std::shared_ptr<testkit::SimPosition> position = std::make_shared<testkit::SimPosition>();
  testkit::RadioLink link{*position, 9};
  testkit::SimTesterWcdma tester{LoadedE5515(), &link};
  Served served{tester};
  testkit::GpibSim address{0, kAddress, testkit::GpibSim::kNoSecondary, &served};
  testkit::SimPhone phone;
  std::unique_ptr<testkit::SimPhoneThreeG> radio;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband;
  SystemParams params{};
  std::string error;

  explicit WcdmaBench(const char* name, const std::shared_ptr<testkit::SimPhonePart>& ahead = nullptr) {
    bus.AddInstrument("VANTO1", "Vanto");
    bus.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus.AddInstrument("UMTS1");
    bus.AddLogicalId(kTesterId, "UMTS1");
    if (!bus.Install() || !testkit::MoveOntoGpib("UMTS1", 0, kAddress)) {
      error = "cannot install the bus server's tree";
      return;
    }
    phone.LinkAt(bus.Root() / "vanto/VANTO1/channel4");
    phone.Firmware().SetHardware(testkit::SimPhoneHardware::Made(21, name));
    phone.Firmware().SetIdentity(name, 21);
    phone.Firmware().AttachPosition(position);
    position->SetBattery(3.8);
    if (ahead) phone.Firmware().Add(ahead);
    radio = std::make_unique<testkit::SimPhoneThreeG>(phone);
    baseband = std::make_unique<testkit::SimPhoneBaseband>(phone);
  }
  ~WcdmaBench() {
    baseband.reset();
    radio.reset();
  }
  WcdmaBench(const WcdmaBench&) = delete;
  WcdmaBench& operator=(const WcdmaBench&) = delete;

  // What the simulated tester and phone were sent so far.
  size_t RoundTrips() { return tester.Writes().size() + phone.Received().size(); }
};

}  // namespace modulebench
