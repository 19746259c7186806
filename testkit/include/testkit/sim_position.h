// What the far ends of one phone position share: the phone's feed from its
// supplies, what reaches the phone from outside (audio, headset sense,
// temperature) and what the phone puts out (the current it draws, the lines
// that the position's instruments read). One record per position; the
// simulated phone, the supplies and the instruments of the bench each hold it
// and read or write their side. Thread-safe.
//
//   auto position = std::make_shared<testkit::SimPosition>();
//   position->SetBattery(3.8);                 // V at the phone's battery pins
//   phone.Firmware().AttachPosition(position);
//   ... the phone switches a LED on ...
//   double amps = position->BatteryCurrent();  // what the battery supply delivers
//
// Feed: the phone runs while its battery feed is on with at least
// kMinimumRunVolts, or its charger feed is on with at least that. A phone
// without feed answers nothing and loses its working state (not its flash).
//
// Current: the phone's parts each write their own load (by name: "base" for
// the phone's state, "lights", "vibrator", ... ); the battery delivers their
// sum while the phone runs, less what the charger covers. A charging phone
// draws its charge current from the charger.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

enum class SimPhoneMode { Off, Booting, Idle, Sleep };

struct SimPositionState {
  // --- In: set by tests, the supplies (and the bench).
  struct Feed {
    double batteryVolts = 3.8;
    bool batteryOn = true;
    double chargerVolts = 0.0;
    bool chargerOn = false;
  } feed;
  struct Audio {
    double inputFrequencyHz = 1000.0;  // what reaches the phone's microphone input
    double inputLevelDbv = -40.0;
    bool inputOn = false;
  } audio;
  bool headsetPresent = false;
  double temperatureC = 25.0;

  // --- Out: written by the phone.
  SimPhoneMode mode = SimPhoneMode::Off;
  std::map<std::string, double> loads;  // A drawn, by the command set that draws it
  double chargeCurrentA = 0.0;          // the current the phone charges with (from the charger)
  // The charge switch: while it is on and the phone does not charge, the
  // phone runs from the battery and the charger input feeds the battery node
  // through chargeFetOhms (when it is above the battery's voltage).
  bool chargeFetOn = false;
  double chargeFetOhms = 2.5;
  struct Lines {
    int batteryDataMode = 0;      // the battery-data line: 0 normal, 1 and 2 the UART modes
    int batteryDataValue = 0;
    double micBiasVolts = 0.0;    // the microphone supply
    bool toneOn = false;          // the tone generator's output
    double toneFrequencyHz = 0.0;
    std::string toneOutput;       // "SPEAKER", "EARPHONE", ...
    int toneGainDb = 0;
    bool loopOn = false;          // an audio loop from an input to an output
    int loopInput = 0;
    int loopOutput = 0;
    int loopMode = 0;
  } lines;

  // --- GSM/EDGE: the phone's uplink (written by the phone) and the tester's
  // downlink (written by the tester), each at its own end of the cable.
  struct Radio2G {
    enum class Mode { Off, Switched, StaticBurst, FastCall };
    Mode mode = Mode::Off;
    int band = 0;            // 0 GSM900, 1 PCS, 2 DCS, 3 GSM850
    int modulation = 0;      // 0 GMSK, 1 8PSK
    int channel = 0;         // the uplink's ARFCN
    double uplinkMHz = 0.0;
    double frequencyErrorHz = 0.0;
    double outputPowerDbm = -100.0;  // at the phone's connector
    double phaseErrorDeg = 0.0;
    double evmPercent = 0.0;         // 8PSK modulation quality
    std::vector<double> ramp;        // the burst's ramp (RMPC), as the phone set it
    std::vector<std::pair<double, double>> amam;  // drive (dB) to output (dBm) of the burst
    std::vector<std::pair<double, double>> ampm;  // drive (dB) to phase (degrees)
    int powerLevel = -1;             // in a fast call
    double rssiReportDbm = -120.0;   // what the phone reports of the downlink
    double bitErrorPercent = 0.0;    // in loopback
    bool downlinkOn = false;
    double downlinkMHz = 0.0;
    double downlinkLevelDbm = -120.0;  // at the tester's connector
    int downlinkModulation = 0;
    // The tester's cell for a fast call: active, with its broadcast carrier.
    bool cellActive = false;
    double broadcastMHz = 0.0;
  } radio2g;
  // --- WCDMA: the phone's uplink (written by the phone) and the tester's
  // downlink (written by the tester), each at its own end of the cable.
  struct Radio3G {
    enum class Mode { Off, Continuous, OpenLoopPattern, ReferenceChannel };
    Mode mode = Mode::Off;
    int band = 1;                    // the system type + 3 of MODE
    int channel = 0;                 // the uplink's UARFCN
    double uplinkMHz = 0.0;
    int signal = -1;                 // WTXC's signal field: 0 sine, 1 WCDMA, 2 HSDPA, 3 square; -1 none
    double outputPowerDbm = -100.0;  // at the phone's connector
    double frequencyErrorHz = 0.0;
    double evmPercent = 0.0;         // modulation quality, worse in compression
    double aclrDb = 0.0;             // adjacent-channel leakage below the carrier, worse in compression
    std::vector<double> slotPowersDbm;  // of the open-loop pattern last run
    int tpcAnswers = 0;              // power-control commands obeyed in a reference channel
    bool downlinkOn = false;
    double downlinkMHz = 0.0;
    double downlinkLevelDbm = -120.0;  // at the tester's connector
    bool referenceChannel = false;     // the tester's reference measurement channel
    std::vector<int> tpcCommands;      // +1 up, -1 down, in the order the tester sent them
  } radio3g;
  // The cable between phone and tester: loss in dB at a frequency (MHz),
  // interpolated between the points, the nearest outside them; none: 0 dB.
  std::map<double, double> cableLossDb;
};

// The cable loss of a position at `mhz`.
double CableLossAt(const std::map<double, double>& points, double mhz);

class SimPosition {
 public:
  static constexpr double kMinimumRunVolts = 3.0;

  SimPosition() = default;
  SimPosition(const SimPosition&) = delete;
  SimPosition& operator=(const SimPosition&) = delete;

  // The feed.
  void SetBattery(double volts, bool on = true);
  void SetCharger(double volts, bool on = true);
  // Whether the feed lets the phone run.
  bool Powered() const;
  double BatteryVolts() const;   // 0 while the battery feed is off
  double ChargerVolts() const;   // 0 while the charger feed is off
  // Counts the times the feed went from running to not running.
  uint64_t PowerLosses() const;

  void SetTemperature(double celsius);
  double Temperature() const;
  void SetHeadsetPresent(bool present);
  bool HeadsetPresent() const;
  void SetAudioInput(double frequencyHz, double levelDbv, bool on = true);

  // The phone's side.
  void SetMode(SimPhoneMode mode);
  SimPhoneMode Mode() const;
  void SetLoad(const std::string& part, double amps);
  void SetChargeCurrent(double amps);
  // What the phone draws in all (0 while it does not run), and the shares of
  // it that the battery and the charger deliver.
  double DrawnCurrent() const;
  double BatteryCurrent() const;
  double ChargerCurrent() const;

  // Any field, read or changed as a whole under the record's lock.
  void Update(const std::function<void(SimPositionState&)>& change);
  SimPositionState Snapshot() const;

 private:
  bool PoweredLocked() const;
  double DrawnLocked() const;
  bool FetFeedsLocked() const;
  double FetAmpsLocked() const;
  void NoteFeedLocked(bool wasPowered);

  mutable std::mutex mutex_;
  SimPositionState state_;
  uint64_t losses_ = 0;
};

}  // namespace testkit
