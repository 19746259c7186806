// The battery path of one phone position: the VBAT supply's output reaches
// the phone's battery pins through its contacts, so the phone sees the set
// voltage less the drop over them (the current it draws times their
// resistance); the jig's switch point "VBATSense" carries that voltage to
// the multimeter's input ("DMM"). The phone's own ADC reads it through the
// gain and offset of its hardware (SimPhoneHardware).
//
//   testkit::SimBatteryPath path(supply, position, 0.05);  // 50 mOhm
//   meter.SetSource(path.MultimeterSource(jig));
//
// While it exists the supply's output draws what the phone draws (the
// position's battery current, or what `drawn` gives when the caller models
// the phone's current itself), and every change of the output's state or
// voltage, and every time the supply works its output out, sets the
// position's battery feed.
#pragma once

#include <functional>
#include <memory>

#include "testkit/sim_fixture.h"
#include "testkit/sim_multimeter.h"
#include "testkit/sim_position.h"
#include "testkit/sim_supply.h"

namespace testkit {

class SimBatteryPath {
 public:
  SimBatteryPath(SimSupply& supply, std::shared_ptr<SimPosition> position, double contactOhms, int output = 1,
                 std::function<double()> drawn = nullptr);
  ~SimBatteryPath();
  SimBatteryPath(const SimBatteryPath&) = delete;
  SimBatteryPath& operator=(const SimBatteryPath&) = delete;

  // The voltage at the phone's battery pins now (0 while the output is off).
  double PhoneVolts() const;
  // The pins follow the current drawn now: the phone's state may have
  // changed since the supply last changed or worked out its output.
  void Refresh();
  // The multimeter's input: the phone's battery voltage while the switch
  // connects "DMM" to "VBATSense", else an open input (0 V, no resistance).
  SimMultimeter::Source MultimeterSource(SimFixture& jig) const;

 private:
  void Apply(bool on, double volts);
  double Drawn() const;

  SimSupply& supply_;
  std::shared_ptr<SimPosition> position_;
  double ohms_;
  int output_;
  std::function<double()> drawn_;
  int observer_ = 0;
};

// The charger path of one phone position: a supply's output is the phone's
// charger input (DCIO). Every change of the output sets the position's
// charger feed, and the output delivers what the position's charger share is
// (the phone's charge current, or what flows through its charge switch).
//
//   testkit::SimChargerPath charger(dcioSupply, position);
class SimChargerPath {
 public:
  SimChargerPath(SimSupply& supply, std::shared_ptr<SimPosition> position, int output = 1);
  ~SimChargerPath();
  SimChargerPath(const SimChargerPath&) = delete;
  SimChargerPath& operator=(const SimChargerPath&) = delete;

 private:
  SimSupply& supply_;
  std::shared_ptr<SimPosition> position_;
  int output_;
  int observer_ = 0;
};

}  // namespace testkit
