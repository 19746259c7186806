#include "testkit/radio_link.h"

#include <algorithm>
#include <cmath>

namespace testkit {

void RadioLink::SetDownlink(bool on, double mhz, double levelDbm, bool modulated) {
  position_.Update([&](SimPositionState& s) {
    s.radio2g.downlinkOn = on;
    s.radio2g.downlinkMHz = mhz;
    s.radio2g.downlinkLevelDbm = on ? levelDbm : -200.0;
    s.radio2g.downlinkModulation = modulated ? 1 : 0;
  });
}

void RadioLink::SetCell(bool active, double broadcastMHz) {
  position_.Update([&](SimPositionState& s) {
    s.radio2g.cellActive = active;
    s.radio2g.broadcastMHz = broadcastMHz;
  });
}

double RadioLink::LossAt(double mhz) const { return CableLossAt(position_.Snapshot().cableLossDb, mhz); }

double RadioLink::Noise(double sigma) {
  std::lock_guard<std::mutex> guard(lock_);
  return std::normal_distribution<double>(0.0, sigma)(random_);
}

std::optional<double> RadioLink::BitErrorPercent2G() const {
  const SimPositionState s = position_.Snapshot();
  if (!position_.Powered() || s.radio2g.mode != SimPositionState::Radio2G::Mode::FastCall || !s.radio2g.loopedBack)
    return std::nullopt;
  const double atPhone =
      s.radio2g.downlinkOn ? s.radio2g.downlinkLevelDbm - CableLossAt(s.cableLossDb, s.radio2g.downlinkMHz) : -130.0;
  if (atPhone < -125.0) return 50.0;
  return std::min(50.0, 2.0 * std::pow(10.0, (s.radio2g.sensitivityDbm - atPhone) / 3.0));
}

RadioLink::Uplink RadioLink::Receive(double tunedMHz) {
  const SimPositionState s = position_.Snapshot();
  using Mode = SimPositionState::Radio2G::Mode;
  Uplink up;
  const bool transmitting = position_.Powered() && (s.radio2g.mode == Mode::Switched ||
                                                      s.radio2g.mode == Mode::StaticBurst || s.radio2g.mode == Mode::FastCall);
  if (!transmitting || std::fabs(s.radio2g.uplinkMHz - tunedMHz) > 0.1) return up;
  up.present = true;
  up.carrierMHz = s.radio2g.uplinkMHz;
  up.powerDbm = s.radio2g.outputPowerDbm - CableLossAt(s.cableLossDb, s.radio2g.uplinkMHz) + Noise(0.03);
  up.frequencyErrorHz = s.radio2g.frequencyErrorHz + Noise(2.0);
  up.phaseErrorDeg = std::fabs(s.radio2g.phaseErrorDeg + Noise(0.05));
  up.evmPercent = std::fabs(s.radio2g.evmPercent + Noise(0.05));
  up.modulation = s.radio2g.modulation;
  // The PA's linear output at full drive, from the burst's lowest drive point.
  const auto& amam = s.radio2g.amam;
  if (amam.size() >= 2) up.compressionDb = std::max(0.0, amam.front().second - amam.front().first - amam.back().second);
  return up;
}

RadioLink::Burst2G RadioLink::ReceiveBurst(double tunedMHz) {
  const Uplink up = Receive(tunedMHz);
  Burst2G burst;
  if (!up.present) return burst;
  const SimPositionState s = position_.Snapshot();
  burst.present = true;
  burst.powerDbm = up.powerDbm;
  burst.frequencyErrorHz = up.frequencyErrorHz;
  const SimPositionState::Radio2G& r = s.radio2g;
  if (r.burstOutputDbm.empty() || r.burstOutputDbm.size() != r.burstPhaseDeg.size() || r.ramp.size() < 3) return burst;
  burst.rampTop = r.ramp[0];
  burst.rampStart = r.ramp[1];
  burst.rampSlope = r.ramp[2];
  // The link's gain error of this capture, the same on every sample.
  const double offset = up.powerDbm - r.outputPowerDbm;
  for (double dbm : r.burstOutputDbm) burst.outputDbm.push_back(dbm + offset);
  burst.phaseDeg = r.burstPhaseDeg;
  return burst;
}

}  // namespace testkit
