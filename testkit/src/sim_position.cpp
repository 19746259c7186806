// The shared record of one phone position (testkit/sim_position.h).
#include "testkit/sim_position.h"

#include <algorithm>
#include <iterator>

namespace testkit {

double CableLossAt(const std::map<double, double>& points, double mhz) {
  if (points.empty()) return 0.0;
  auto above = points.lower_bound(mhz);
  if (above == points.begin()) return above->second;
  if (above == points.end()) return std::prev(above)->second;
  auto below = std::prev(above);
  const double t = (mhz - below->first) / (above->first - below->first);
  return below->second + t * (above->second - below->second);
}

bool SimPosition::PoweredLocked() const {
  const SimPositionState::Feed& feed = state_.feed;
  return (feed.batteryOn && feed.batteryVolts >= kMinimumRunVolts) ||
         (feed.chargerOn && feed.chargerVolts >= kMinimumRunVolts);
}

void SimPosition::NoteFeedLocked(bool wasPowered) {
  if (wasPowered && !PoweredLocked()) ++losses_;
}

void SimPosition::SetBattery(double volts, bool on) {
  Update([&](SimPositionState& state) {
    state.feed.batteryVolts = volts;
    state.feed.batteryOn = on;
  });
}

void SimPosition::SetCharger(double volts, bool on) {
  Update([&](SimPositionState& state) {
    state.feed.chargerVolts = volts;
    state.feed.chargerOn = on;
  });
}

bool SimPosition::Powered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return PoweredLocked();
}

double SimPosition::BatteryVolts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_.feed.batteryOn ? state_.feed.batteryVolts : 0.0;
}

double SimPosition::ChargerVolts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_.feed.chargerOn ? state_.feed.chargerVolts : 0.0;
}

uint64_t SimPosition::PowerLosses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return losses_;
}

void SimPosition::SetTemperature(double celsius) {
  Update([&](SimPositionState& state) { state.temperatureC = celsius; });
}

double SimPosition::Temperature() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_.temperatureC;
}

void SimPosition::SetHeadsetPresent(bool present) {
  Update([&](SimPositionState& state) { state.headsetPresent = present; });
}

bool SimPosition::HeadsetPresent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_.headsetPresent;
}

void SimPosition::SetAudioInput(double frequencyHz, double levelDbv, bool on) {
  Update([&](SimPositionState& state) {
    state.audio.inputFrequencyHz = frequencyHz;
    state.audio.inputLevelDbv = levelDbv;
    state.audio.inputOn = on;
  });
}

void SimPosition::SetMode(SimPhoneMode mode) {
  Update([&](SimPositionState& state) { state.mode = mode; });
}

SimPhoneMode SimPosition::Mode() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_.mode;
}

void SimPosition::SetLoad(const std::string& part, double amps) {
  Update([&](SimPositionState& state) { state.loads[part] = amps; });
}

void SimPosition::SetChargeCurrent(double amps) {
  Update([&](SimPositionState& state) { state.chargeCurrentA = amps; });
}

double SimPosition::DrawnLocked() const {
  if (!PoweredLocked() || state_.mode == SimPhoneMode::Off) return 0.0;
  double sum = 0.0;
  for (const auto& [part, amps] : state_.loads) sum += amps;
  return sum;
}

bool SimPosition::FetFeedsLocked() const {
  return state_.chargeFetOn && state_.chargeCurrentA <= 0.0 && state_.feed.batteryOn && state_.feed.chargerOn;
}

double SimPosition::FetAmpsLocked() const {
  const SimPositionState::Feed& feed = state_.feed;
  if (!(state_.chargeFetOhms > 0.0)) return 0.0;
  return std::max(0.0, (feed.chargerVolts - feed.batteryVolts) / state_.chargeFetOhms);
}

double SimPosition::DrawnCurrent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return DrawnLocked();
}

double SimPosition::ChargerCurrent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  const SimPositionState::Feed& feed = state_.feed;
  if (FetFeedsLocked()) return FetAmpsLocked();
  if (!(feed.chargerOn && feed.chargerVolts >= kMinimumRunVolts)) return 0.0;
  return DrawnLocked() + std::max(0.0, state_.chargeCurrentA);
}

double SimPosition::BatteryCurrent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  const SimPositionState::Feed& feed = state_.feed;
  if (!feed.batteryOn) return 0.0;
  if (FetFeedsLocked()) return DrawnLocked() - FetAmpsLocked();
  const bool charging = feed.chargerOn && feed.chargerVolts >= kMinimumRunVolts;
  // The charger covers the phone and charges the battery: current flows into it.
  if (charging) return -std::max(0.0, state_.chargeCurrentA);
  return DrawnLocked();
}

std::pair<double, double> SimPosition::BatteryPulseCurrents() const {
  const double mean = BatteryCurrent();
  std::lock_guard<std::mutex> guard(mutex_);
  const double burst = mean > 0.0 && PoweredLocked() ? std::max(0.0, state_.radio2g.burstAmps) : 0.0;
  return {mean + burst * (kBurstSlots - 1) / kBurstSlots, mean - burst / kBurstSlots};
}

void SimPosition::Update(const std::function<void(SimPositionState&)>& change) {
  std::lock_guard<std::mutex> guard(mutex_);
  const bool was = PoweredLocked();
  change(state_);
  NoteFeedLocked(was);
}

SimPositionState SimPosition::Snapshot() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

}  // namespace testkit
