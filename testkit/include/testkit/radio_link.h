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

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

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
    double compressionDb = 0.0;     // how far the burst's top lies below the PA's linear output
  };
  Uplink Receive(double tunedMHz);

  // The phone's ramped burst (STTX=2) as the tester's IQ capture sees it at
  // its connector with the analyzer on `tunedMHz`: the ramp and the PA's
  // curve (output less the loss, with noise; phase) over the modulator's
  // amplitude, and the crystal's frequency error. A phone that sends on the
  // carrier but no ramped burst gives a steady carrier (empty curves);
  // nothing while it does not send there.
  struct Burst2G {
    bool present = false;
    double rampTop = 0.0, rampStart = 0.0, rampSlope = 0.0;  // as RMPC set them
    std::vector<double> outputDbm, phaseDeg;  // SimPositionState::Radio2G::kBurstCurvePoints each
    double powerDbm = -200.0;                 // the steady carrier's
    double frequencyErrorHz = 0.0;
  };
  Burst2G ReceiveBurst(double tunedMHz);

  // WCDMA (radio_link_threeg.cpp), for every 3GPP tester family alike.
  // What the tester sends at its connector: the carrier, its level, whether
  // it carries the reference measurement channel.
  void SetDownlink3G(bool on, double mhz, double levelDbm, bool referenceChannel);
  // A power-control command to the phone: +1 up, -1 down.
  void SendPowerControl(int command);

  // What reaches the tester's connector from the phone's WCDMA transmitter
  // with the analyser on `tunedMHz` (nothing while the phone does not send on
  // that carrier, within 0.1 MHz), and what the tester derives from it.
  struct Uplink3G {
    bool present = false;
    double carrierMHz = 0.0;
    double powerDbm = -200.0;        // the phone's output less the loss, with noise
    double frequencyErrorHz = 0.0;
    double evmPercent = 0.0;
    double peakEvmPercent = 0.0;
    double phaseErrorDeg = 0.0;
    double magnitudeErrorPercent = 0.0;
    double originOffsetDb = -200.0;
    double iqGainDb = 0.0;
    double aclrDb[4] = {0, 0, 0, 0};     // relative to the carrier: -5 MHz, +5 MHz, -10 MHz, +10 MHz
    double maskMarginDb[4] = {0, 0, 0, 0};  // the emission mask's four bands (negative: failed)
    double occupiedBandwidthHz = 0.0;
    std::vector<double> slotPowersDbm;   // the open-loop pattern, less the loss
    std::vector<double> phaseDiscontinuityDeg;
    int tpcAnswers = 0;
  };
  Uplink3G Receive3G(double tunedMHz);
  // The bit error rate of the reference channel in percent: from the level
  // that reaches the phone against its sensitivity; 50 % without the
  // reference channel or with a phone that does not loop it back.
  double BitErrorPercent3G();
  static constexpr double kSensitivity3GDbm = -110.0;  // the level where the BER passes 0.1 %

  // GSM/EDGE: the bit errors (%) of what the phone loops back in a call,
  // from the downlink at the phone's end of the cable against its
  // sensitivity, as the tester counts them now; nullopt while the phone
  // loops nothing back.
  std::optional<double> BitErrorPercent2G() const;

  // The position's cable loss at a frequency.
  double LossAt(double mhz) const;
  SimPosition& Position() const { return position_.Get(); }
  // The tester's cable switched to another position (a separating box that
  // gives one tester to the two positions of a pair).
  void Connect(SimPosition& position) { position_.Set(position); }
  // The noise starts over from `seed`: a run repeated measures alike.
  void Reseed(uint64_t seed) {
    std::lock_guard<std::mutex> guard(lock_);
    random_.seed(seed);
  }

 private:
  double Noise(double sigma);

  // The far end of the tester's cable: the position whose phone it meets.
  class CableEnd {
   public:
    explicit CableEnd(SimPosition& position) : at_(&position) {}
    SimPosition& Get() const { return *at_.load(); }
    void Set(SimPosition& position) { at_.store(&position); }
    void Update(const std::function<void(SimPositionState&)>& change) { Get().Update(change); }
    SimPositionState Snapshot() const { return Get().Snapshot(); }
    bool Powered() const { return Get().Powered(); }

   private:
    std::atomic<SimPosition*> at_;
  };

  CableEnd position_;
  std::mutex lock_;
  std::mt19937_64 random_;
};

}  // namespace testkit
