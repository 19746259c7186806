// A simulated 2G tester: the far end of the 2G tester driver's traffic.
//
// Free of any transport, as the simulated supply is: a program message goes
// in (Write), its answers come out (Read). SimTester2gGpibModel serves it on
// an address of the GPIB stand-in.
//
// What it models: the Agilent 8960 with its GSM test application (or the
// fast switch application the station's identification asks for):
// - SCPI program messages: units split at ';' (a unit without a path
//   continues the first keyword of the one before), keywords in short or
//   long form, numbers with units (HZ, KHZ, MHZ, GHZ, MS, S, DBM, DB);
// - "*IDN?", the application queries, "*OPC?" ("1"), "*RST";
// - the cell: band, traffic and broadcast channels, cell power and its
//   on/off state, operating mode and downlink function, which set the
//   downlink of the position's RadioLink;
// - the analyzer: manual frequency, expected power, counts, time-outs and
//   triggers (kept, not acting);
// - the loss correction ("SYST:CORR:SGAIN", "SYST:CORR:SFR", "SYST:CORR"):
//   whatever correction is in force is applied to readings and to the
//   downlink, whoever wrote it;
// - INIT names the measurements; FETC answers their results with the
//   integrity first, and 9.91E+37 with integrity 1 where nothing was
//   measured (no start, or the phone off the analyzer's carrier).
// A reading is the phone's output less the bench's loss, plus the loss the
// instrument was told to correct, with the link's seeded noise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"

namespace testkit {

// A command set of another instrument family, served by the same tester on
// the same RadioLink (sim_tester2g_sets.h); the set answers into `answers`.
class SimTester2gCommandSet {
 public:
  virtual ~SimTester2gCommandSet() = default;
  virtual void Write(const std::string& message, std::vector<std::string>& answers) = 0;
};

struct SimTester2gConfig {
  enum class CommandSet { Agilent8960, AnritsuMt8820, RohdeCmu200 };
  CommandSet commandSet = CommandSet::Agilent8960;
  std::string options;  // "*OPT?" of a CMU200
  std::string identity = "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.07.15";
  std::string application = "GSM Mobile Test";  // "SYST:APPL:NAME?" / "SYST:APPL?"
  std::string taModel = "E1960A";               // "SYST:CURR:TA:MODEL?"
};

class SimTester2g {
 public:
  static SimTester2gConfig Agilent8960Gsm() { return {}; }
  static SimTester2gConfig Agilent8960FastSwitch() {
    SimTester2gConfig config;
    config.application = "Fast Switch Test App";
    return config;
  }

  // The link may be null: then nothing is ever measured.
  SimTester2g(SimTester2gConfig config, RadioLink* link);

  void Write(std::string_view message);
  std::string Read();  // the next answer with its line feed; empty: none
  uint8_t SerialPoll();
  void DeviceClear();

  // What a test reads.
  std::vector<std::string> Writes() const;
  // The command set other than the 8960's, or null.
  SimTester2gCommandSet* Commands() { return commands_.get(); }
  double CellLevelDbm() const;
  bool CellOn() const;
  double AnalyzerMHz() const;
  // The loss correction in force at a frequency (dB, positive for a loss).
  double CorrectionLossAt(double mhz) const;
  size_t CorrectionPoints() const;

 private:
  struct Result {
    bool present = false;
    RadioLink::Uplink up;
  };
  void Unit(const std::string& header, const std::string& args);
  void Answer(std::string text);
  void UpdateDownlink();
  double CorrectionLossLocked(double mhz) const;
  double UplinkMHzLocked() const;
  std::string Fetch(const std::string& header);

  mutable std::mutex lock_;
  SimTester2gConfig config_;
  RadioLink* link_;
  std::vector<std::string> writes_;
  std::vector<std::string> answers_;
  std::string band_ = "EGSM";
  std::map<std::string, int> channels_;  // traffic channel by band
  double cellLevel_ = -85.0;
  bool cellPower_ = true;
  std::string mode_ = "TEST", downlinkFunction_ = "BCHTCH";
  double analyzerHz_ = 0.0;
  std::vector<double> correctionHz_, correctionGain_;
  std::map<std::string, std::string> settings_;  // SET:... and other kept values
  std::map<std::string, Result> results_;        // by measurement name ("TXP", "PFER")
  std::unique_ptr<SimTester2gCommandSet> commands_;
};

// Serves a SimTester2g on a GPIB stand-in address.
//
//   testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
//   testkit::SimTester2gGpibModel model(tester);
//   testkit::GpibSim address(0, 14, testkit::GpibSim::kNoSecondary, &model);
class SimTester2gGpibModel : public GpibSim::Model {
 public:
  explicit SimTester2gGpibModel(SimTester2g& tester) : tester_(tester) {}
  void Write(std::string_view message) override { tester_.Write(message); }
  std::string Read() override { return tester_.Read(); }
  uint8_t SerialPoll() override { return tester_.SerialPoll(); }
  void DeviceClear() override { tester_.DeviceClear(); }

 private:
  SimTester2g& tester_;
};

}  // namespace testkit
