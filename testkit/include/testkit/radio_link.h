// The radio path of one phone position: the phone's side is the radio state
// of its SimPosition (what the phone's commands set), the tester's side is
// the downlink it sends; between them the position's cable loss by frequency
// and small noise from the bench seed. Every simulated tester of the
// position (2G and 3G) measures through the same link.
//
//   testkit::SimPosition position;
//   testkit::RadioLink link(position, 42);
//   link.SetDownlink(true, 947.4, -60.0, true);   // the tester's cell
//   testkit::RadioLink::Uplink up = link.Receive(902.4);
//   if (up.present) ... up.powerDbm is the phone's output less the cable loss
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "testkit/sim_position.h"

namespace testkit {

class RadioLink {
 public:
  RadioLink(SimPosition& position, uint64_t seed) : position_(position), random_(seed) {}
  RadioLink(const RadioLink&) = delete;
  RadioLink& operator=(const RadioLink&) = delete;

  // What the tester sends, at its connector.
  void SetDownlink(bool on, double mhz, double levelDbm, bool modulated);
  // The tester's signalling cell: active or not, and its broadcast carrier.
  void SetCell(bool active, double broadcastMHz);

  // What reaches the tester's connector from the phone, with the analyzer
  // tuned to `tunedMHz`: nothing while the phone does not transmit or off
  // its carrier (more than 100 kHz away).
  struct Uplink {
    bool present = false;
    double carrierMHz = 0.0;
    double powerDbm = -200.0;       // the phone's output less the loss, with noise
    double frequencyErrorHz = 0.0;  // from the phone's crystal, with noise
    double phaseErrorDeg = 0.0;
    double evmPercent = 0.0;
    int modulation = 0;             // 0 GMSK, 1 8PSK
  };
  Uplink Receive(double tunedMHz);

  // The position's cable loss at a frequency.
  double LossAt(double mhz) const;
  SimPosition& Position() { return position_; }

 private:
  double Noise(double sigma);

  SimPosition& position_;
  std::mutex lock_;
  std::mt19937_64 random_;
};

}  // namespace testkit
