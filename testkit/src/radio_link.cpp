/*
 * Joins a 2G tester to the phone of one position through the position's shared state. What the
 * tester sends, its downlink and its cell, is written into that state. A receive takes one
 * snapshot of it, so power, errors and modulation belong to the same moment, then takes off the
 * cable loss at the uplink's frequency and adds a little random noise.
 */
#include "testkit/radio_link.h"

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
  // Each draw advances the shared generator, so draws from several threads take turns here.
  std::lock_guard<std::mutex> guard(lock_);
  return std::normal_distribution<double>(0.0, sigma)(random_);
}

RadioLink::Uplink RadioLink::Receive(double tunedMHz) {
  const SimPositionState s = position_.Snapshot();
  using Mode = SimPositionState::Radio2G::Mode;
  Uplink up;
  const bool transmitting = position_.Powered() && (s.radio2g.mode == Mode::Switched ||
                                                      s.radio2g.mode == Mode::StaticBurst || s.radio2g.mode == Mode::FastCall);
  // With the uplink at 897.4 MHz, a tester tuned to 897.6 gets the empty result.
  if (!transmitting || std::fabs(s.radio2g.uplinkMHz - tunedMHz) > 0.1) return up;
  up.present = true;
  up.carrierMHz = s.radio2g.uplinkMHz;
  up.powerDbm = s.radio2g.outputPowerDbm - CableLossAt(s.cableLossDb, s.radio2g.uplinkMHz) + Noise(0.03);
  up.frequencyErrorHz = s.radio2g.frequencyErrorHz + Noise(2.0);
  up.phaseErrorDeg = std::fabs(s.radio2g.phaseErrorDeg + Noise(0.05));
  up.evmPercent = std::fabs(s.radio2g.evmPercent + Noise(0.05));
  up.modulation = s.radio2g.modulation;
  return up;
}

}  // namespace testkit
