#include "testkit/sim_battery_path.h"

#include <algorithm>

namespace testkit {

SimBatteryPath::SimBatteryPath(SimSupply& supply, std::shared_ptr<SimPosition> position, double contactOhms,
                               int output)
    : supply_(supply), position_(std::move(position)), ohms_(contactOhms), output_(output) {
  supply_.SetLoadModel(output_, [position = position_](double) { return position->BatteryCurrent(); });
  observer_ = supply_.AddObserver([this](const SimSupply::OutputChange& change) {
    if (change.output == output_) Apply(change.on, change.voltage);
  });
  const SimSupply::OutputState state = supply_.Output(output_);
  Apply(state.on, state.setVoltage);
}

SimBatteryPath::~SimBatteryPath() {
  supply_.RemoveObserver(observer_);
  supply_.SetLoadModel(output_, nullptr);
}

void SimBatteryPath::Apply(bool on, double volts) {
  // The drop of the current the phone draws at that feed.
  const double drawn = on ? position_->BatteryCurrent() : 0.0;
  position_->SetBattery(std::max(0.0, volts - drawn * ohms_), on);
}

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

}  // namespace testkit
