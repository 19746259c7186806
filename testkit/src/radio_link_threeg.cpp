// The WCDMA side of the radio link: what a 3GPP tester sends and measures.
#include <algorithm>
#include <cmath>

#include "testkit/radio_link.h"

namespace testkit {

void RadioLink::SetDownlink3G(bool on, double mhz, double levelDbm, bool referenceChannel) {
  position_.Update([&](SimPositionState& s) {
    s.radio3g.downlinkOn = on;
    s.radio3g.downlinkMHz = mhz;
    s.radio3g.downlinkLevelDbm = on ? levelDbm : -200.0;
    s.radio3g.referenceChannel = on && referenceChannel;
  });
}

void RadioLink::SendPowerControl(int command) {
  position_.Update([&](SimPositionState& s) { s.radio3g.tpcCommands.push_back(command > 0 ? 1 : -1); });
}

RadioLink::Uplink3G RadioLink::Receive3G(double tunedMHz) {
  const SimPositionState s = position_.Snapshot();
  using Mode = SimPositionState::Radio3G::Mode;
  Uplink3G up;
  const SimPositionState::Radio3G& r = s.radio3g;
  if (!position_.Powered() || r.mode == Mode::Off || std::fabs(r.uplinkMHz - tunedMHz) > 0.1) return up;
  const double loss = CableLossAt(s.cableLossDb, r.uplinkMHz);
  up.present = true;
  up.carrierMHz = r.uplinkMHz;
  up.powerDbm = r.outputPowerDbm - loss + Noise(0.02);
  up.frequencyErrorHz = r.frequencyErrorHz + Noise(2.0);
  up.evmPercent = std::fabs(r.evmPercent + Noise(0.05));
  up.peakEvmPercent = up.evmPercent * 2.6;
  up.phaseErrorDeg = up.evmPercent * 0.4;
  up.magnitudeErrorPercent = up.evmPercent * 0.7;
  up.originOffsetDb = -40.0 + up.evmPercent + Noise(0.2);
  up.iqGainDb = 0.02 * up.evmPercent + Noise(0.005);
  // The adjacent channels leak what the phone's linearity leaves; the second
  // ones 12 dB less.
  const double aclr = r.aclrDb > 0 ? r.aclrDb : 48.0;
  up.aclrDb[0] = -(aclr + Noise(0.1));
  up.aclrDb[1] = -(aclr + Noise(0.1));
  up.aclrDb[2] = -(aclr + 12.0 + Noise(0.1));
  up.aclrDb[3] = -(aclr + 12.0 + Noise(0.1));
  // The mask follows the same linearity: a phone below 33 dB of ACLR breaks
  // the first band first.
  constexpr double kMaskSlack[4] = {0.0, 3.0, 6.0, 9.0};
  for (int band = 0; band < 4; ++band) up.maskMarginDb[band] = aclr - 33.0 + kMaskSlack[band] + Noise(0.1);
  up.occupiedBandwidthHz = 4.15e6 + std::max(0.0, 48.0 - aclr) * 12e3 + Noise(2e3);
  for (double slot : r.slotPowersDbm) up.slotPowersDbm.push_back(slot - loss + Noise(0.02));
  for (size_t i = 0; i < std::max<size_t>(r.slotPowersDbm.size(), 15); ++i)
    up.phaseDiscontinuityDeg.push_back(std::fabs(1.5 + up.evmPercent * 0.5 + Noise(0.2)));
  up.tpcAnswers = r.tpcAnswers;
  return up;
}

double RadioLink::BitErrorPercent3G() {
  const SimPositionState s = position_.Snapshot();
  using Mode = SimPositionState::Radio3G::Mode;
  const SimPositionState::Radio3G& r = s.radio3g;
  if (!position_.Powered() || !r.downlinkOn || !r.referenceChannel || r.mode != Mode::ReferenceChannel) return 50.0;
  const double atPhone = r.downlinkLevelDbm - CableLossAt(s.cableLossDb, r.downlinkMHz);
  // 0.1 % at the sensitivity, a decade for every 2 dB below it.
  const double ber = 0.1 * std::pow(10.0, (kSensitivity3GDbm - atPhone) / 2.0);
  return std::clamp(ber, 0.0, 50.0);
}

}  // namespace testkit
