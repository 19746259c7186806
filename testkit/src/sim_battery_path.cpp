#include "testkit/sim_battery_path.h"

#include <algorithm>

namespace testkit {

SimBatteryPath::SimBatteryPath(SimSupply& supply, std::shared_ptr<SimPosition> position, double contactOhms,
                               int output, std::function<double()> drawn)
    : supply_(supply), position_(std::move(position)), ohms_(contactOhms), output_(output), drawn_(std::move(drawn)) {
  // Each time the supply works out its output, the pins follow the current
  // drawn now (the phone's state may have changed since the last change).
  supply_.SetLoadModel(output_, [this](double volts) {
    const double drawn = Drawn();
    position_->SetBattery(std::max(0.0, volts - drawn * ohms_), true);
    return drawn;
  });
  // A pulse-current measurement sees the phone's GSM/EDGE bursts.
  supply_.SetPulseModel(output_, [this] { return position_->BatteryPulseCurrents(); });
  observer_ = supply_.AddObserver([this](const SimSupply::OutputChange& change) {
    if (change.output == output_) Apply(change.on, change.voltage);
  });
  Refresh();
}

SimBatteryPath::~SimBatteryPath() {
  supply_.RemoveObserver(observer_);
  supply_.SetLoadModel(output_, nullptr);
  supply_.SetPulseModel(output_, nullptr);
}

void SimBatteryPath::Apply(bool on, double volts) {
  // The drop of the current the phone draws at that feed.
  const double drawn = on ? Drawn() : 0.0;
  position_->SetBattery(std::max(0.0, volts - drawn * ohms_), on);
}

void SimBatteryPath::Refresh() {
  // A tripped output feeds nothing, though it is still switched on.
  const SimSupply::OutputState state = supply_.Output(output_);
  Apply(state.on && !state.overCurrentTripped && !state.overVoltageTripped, state.setVoltage);
}

double SimBatteryPath::Drawn() const { return drawn_ ? drawn_() : position_->BatteryCurrent(); }

double SimBatteryPath::PhoneVolts() const { return position_->BatteryVolts(); }

SimMultimeter::Source SimBatteryPath::MultimeterSource(SimFixture& jig) const {
  return [this, &jig](SimMultimeter::Function function) {
    const bool sensing = jig.Connected("DMM", "VBATSense");
    switch (function) {
      case SimMultimeter::Function::VoltageDc: return sensing ? PhoneVolts() : 0.0;
      case SimMultimeter::Function::VoltageAc: return 0.0;
      default: return SimMultimeter::kOverload;
    }
  };
}

SimChargerPath::SimChargerPath(SimSupply& supply, std::shared_ptr<SimPosition> position, int output)
    : supply_(supply), position_(std::move(position)), output_(output) {
  supply_.SetLoadModel(output_, [this](double volts) {
    position_->SetCharger(volts, true);  // asked only while the output is on
    return position_->ChargerCurrent();
  });
  observer_ = supply_.AddObserver([this](const SimSupply::OutputChange& change) {
    if (change.output == output_) position_->SetCharger(change.voltage, change.on);
  });
  const SimSupply::OutputState state = supply_.Output(output_);
  position_->SetCharger(state.setVoltage, state.on);
}

SimChargerPath::~SimChargerPath() {
  supply_.RemoveObserver(observer_);
  supply_.SetLoadModel(output_, nullptr);
}

}  // namespace testkit
