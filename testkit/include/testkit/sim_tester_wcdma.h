// The WCDMA applications of the simulated Agilent testers: the E5515's
// WCDMA application and the E6601A's WCDMA calibration application (WCAL).
//
// The same simulated box: an E5515 made with the SimTester2g of its GSM
// application (an E6601A with that of its GSM calibration application, GCAL)
// hands that application every program message while WCDMA is not loaded;
// "SYST:APPL:FORM 'WCDMA'" (E5515) or "SYST:APPL WCAL" (E6601A) loads this
// one, which takes the config's load time (the next "*OPC?" answers once it
// has passed, on the platform clock); "SYST:APPL:FORM 'GSM'" or
// "SYST:APPL GCAL" gives the box back to the GSM application. The application's
// name ("SYST:APPL:NAME?") stays the GSM application's. Free of any transport;
// SimTesterWcdmaGpibModel serves it on the GPIB stand-in.
//
// What it models, as the 3GPP tester driver uses it:
// - SCPI units split at ';' (a unit without a path continues the first
//   keyword of the one before; ";:" starts afresh), long or short keywords,
//   numbers with units (HZ, KHZ, MHZ, GHZ, S, MS, US, DBM, DB);
// - "*IDN?", "*OPC?", "*OPC", "*CLS", "*RST" (the correction table stays),
//   "*ESE", "*SRE", "*ESR?", the STAT:OPER, NMRR, FDD, FDD2 and COMM
//   registers with their enable masks, the status byte (error queue bit 2,
//   MAV bit 4, standard event bit 5, operation bit 7);
// - an error queue ("SYST:ERR?") that takes every command it cannot accept:
//   an unknown header (-113), a number it cannot read such as "--0.50"
//   (-121), a value out of range (-222);
// - "SYST:ROSC?" and "SYST:ROSC:LOCK?" as the config says;
// - the generator (carrier, level, on/off, the reference channel in FDD test
//   and call mode) written to the position's downlink through RadioLink, the
//   analyser (carrier by frequency or UARFCN, expected level), markers,
//   power-control commands passed to the phone;
// - the correction table: "SYST:CORR:SFR" / "SYST:CORR:FREQ" (frequencies)
//   with "SYST:CORR" (gains, negative for a loss), "SYST:CORR:SGA" clears;
//   what is in force is applied to every reading and to the downlink;
// - "INIT:" items and their running state; each started item measures the
//   phone through RadioLink at once; "FETC:" answers integrity first, 1 and
//   "9.91E37" for what was not measured, 5 / 6 (over / under range) when the
//   reading is far above / below the expected level; the slot power (WDPA,
//   on the E6601A DPOW) with its trigger on a rising edge
//   ("SET:WDPA:TRIG:SOUR RISE", "SET:DPOW:TRIG:SOUR RISE") measures when it
//   is fetched, after the phone's open-loop pattern has run: its first
//   "SET:WDPA:STEP" ("SET:DPOW:STEP") slots, judged on the strongest;
// - faults of the bench file: silent from a given command on, errors queued
//   from the start.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/bench_time.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

struct SimTesterWcdmaConfig {
  enum class Model { E5515, E6601A };
  Model model = Model::E5515;
  std::string identity = "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.08.14";
  bool loaded = false;       // the WCDMA application is the one running at power-on
  uint32_t loadMs = 200;     // the time an application switch takes
  std::string reference = "INT";  // what "SYST:ROSC?" answers
  bool referenceLocked = true;
  std::string silentFrom;    // from the first message that starts with this on, nothing answers
  std::vector<std::string> queuedErrors;  // "-350,\"Queue overflow\"", in the queue from the start
};

class SimTesterWcdma {
 public:
  static SimTesterWcdmaConfig E5515() { return {}; }
  static SimTesterWcdmaConfig E6601A() {
    SimTesterWcdmaConfig config;
    config.model = SimTesterWcdmaConfig::Model::E6601A;
    config.identity = "Agilent Technologies,E6601A,MY12345678,A.05.11";
    return config;
  }

  // The link may be null (nothing is ever measured); gsm, the E5515's GSM
  // application or the E6601A's GCAL, may be null (the box then has no other
  // application).
  SimTesterWcdma(SimTesterWcdmaConfig config, RadioLink* link, SimTester2g* gsm = nullptr);

  void Write(std::string_view message);
  std::string Read();
  uint8_t SerialPoll();
  void DeviceClear();

  // What a test reads.
  bool Loaded() const;
  std::vector<std::string> Writes() const;        // the messages this application took
  std::vector<std::string> ErrorQueue() const;    // "<code>,\"<text>\"" in order
  double CorrectionLossAt(double mhz) const;      // dB, positive for a loss
  size_t CorrectionPoints() const;
  // The loss table as entered: "<MHz>:<dB loss>" per point in its order,
  // joined by commas; empty without one.
  std::string CorrectionTable() const;
  double DownlinkLevelDbm() const;                // as set, before the correction
  bool DownlinkOn() const;
  double AnalyserMHz() const;
  std::set<std::string> Running() const;          // the started items ("WCP", "WDPC RRCP", ...)

 private:
  struct Results {
    RadioLink::Uplink3G up;
    double berPercent = 50.0;
    bool measured = false;
    bool triggered = false;  // measured when fetched
  };
  void Unit(const std::string& header, const std::string& args);
  void Answer(std::string text);
  void Error(int code, const char* text);
  void UpdateDownlink();
  void Measure(const std::string& item);
  std::string Fetch(const std::string& header, const std::string& args);
  double CorrectionLossLocked(double mhz) const;
  int IntegrityLocked(const Results& results) const;
  void TriggeredSlotsLocked(Results& results);
  bool E6601() const { return config_.model == SimTesterWcdmaConfig::Model::E6601A; }
  bool ApplicationSwitch(const std::string& text) const;
  std::string Resolve(const std::string& header) const;
  bool Number(const std::string& args, double* value);

  mutable std::mutex lock_;
  SimTesterWcdmaConfig config_;
  RadioLink* link_;
  SimTester2g* gsm_;
  bool loaded_;
  bool silent_ = false;
  uint64_t readyAt_ = 0;  // an application load ends then (platform clock)
  std::vector<std::string> writes_;
  std::vector<std::string> answers_;
  std::vector<std::string> errors_;
  // Registers: event and enable.
  int esr_ = 0, ese_ = 0, sre_ = 0;
  std::map<std::string, int> events_, enables_;
  // Generator and analyser.
  double generatorHz_ = 2140e6, downlinkLevel_ = -60.0;
  bool downlinkOn_ = false;
  std::string mode_ = "FDDT";
  double analyserHz_ = 1950e6;
  double expectedDbm_ = std::numeric_limits<double>::quiet_NaN();  // none set
  std::string cwModulation_;
  double markerHz_ = 0.0;
  // Correction.
  std::vector<double> correctionHz_, correctionGain_;
  std::map<std::string, std::string> settings_;
  std::set<std::string> running_;
  std::map<std::string, Results> results_;  // by item
};

// Serves a SimTesterWcdma on a GPIB stand-in address.
class SimTesterWcdmaGpibModel : public GpibSim::Model {
 public:
  explicit SimTesterWcdmaGpibModel(SimTesterWcdma& tester) : tester_(tester) {}
  void Write(std::string_view message) override { time_.Message(message); tester_.Write(message); }
  std::string Read() override { time_.Answer(); return tester_.Read(); }
  uint8_t SerialPoll() override { return tester_.SerialPoll(); }
  void DeviceClear() override { tester_.DeviceClear(); }

 private:
  SimTesterWcdma& tester_;
  bench_time::Instrument time_{bench_time::Instrument::Family::Tester};  // a real instrument's time
};

}  // namespace testkit
