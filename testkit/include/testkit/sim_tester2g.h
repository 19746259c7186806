// A simulated 2G tester: the far end of the 2G tester driver's traffic.
//
// Free of any transport, as the simulated supply is: a program message goes
// in (Write), its answers come out (Read). SimTester2gGpibModel serves it on
// an address of the GPIB stand-in, SimTester2gOnBus (sim_tester2g_bus.h)
// behind the bus server.
//
// One simulator, several command sets: SimTester2gConfig::commandSet names
// the one a tester speaks, and Write hands each program message to it. Each
// command set is a source file of its own (sim_tester2g_<set>.cpp) with one
// member function of this class; they share the state below (cell, channels,
// analyzer, loss correction, kept settings, results) and the physics: every
// reading comes from the position's RadioLink.
//
// The command sets:
// - Agilent8960: the 8960 with its GSM test application (or the fast switch
//   or a GSM/GPRS/EDGE application the identification names);
// - AgilentE6601A: the E6601A with its GCAL application.
// Both speak SCPI: units split at ';' (a unit without a path continues the
// first keyword of the one before), keywords in short or long form, numbers
// with units (HZ, KHZ, MHZ, GHZ, MS, S, DBM, DB).
//
// What they model:
// - "*IDN?", the application queries, "*OPC?" ("1"), "*RST";
// - the cell: band, traffic and broadcast channels, cell power and its
//   on/off state, operating mode and downlink function, which set the
//   downlink of the position's RadioLink; "CALL:ACT:STAT ON" makes the cell
//   a signalling one that a phone can set up a fast call with, on the
//   broadcast carrier ("CALL:BCH:<band> <n>"), as does the EDGE
//   application's GSM BCH+TCH test mode ("CALL:OPER:MODE GBTT");
// - the analyzer's expected power ("RFAN:EXP:POW"): a burst more than 6 dB
//   above it overflows (integrity 5, the driver's 2);
// - the analyzer: manual frequency, expected power, counts, time-outs and
//   triggers (kept, not acting);
// - the loss correction: whatever correction is in force is applied to
//   readings and to the downlink, whoever wrote it;
// - INIT names the measurements; FETC answers their results with the
//   integrity first, and 9.91E+37 with integrity 1 where nothing was
//   measured (no start, or the phone off the analyzer's carrier);
// - the 8960's spectra (ORFS: modulation and switching, rising with the
//   PA's compression beyond its usual), power against time (PVT: eight
//   points at the set times and a mask verdict that a burst driven into
//   compression fails) and, in a call, the fast bit error rate (FBER) of
//   what the phone loops back, from the downlink at its end of the cable
//   against its sensitivity, as counted when the measurement started.
// A reading is the phone's output less the bench's loss, plus the loss the
// instrument was told to correct, with the link's seeded noise.
//
// Measurement duration: with `measurementMs` set, a measurement takes that
// long on the platform clock from its INIT; "*OPC?" answers once the last
// one has ended (the caller waits in Write).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/bench_time.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"

namespace testkit {

// A command set of another maker's instrument, served by the same tester on
// the same RadioLink (sim_tester2g_sets.h for GSM, sim_tester_wcdma_sets.h for
// W-CDMA); the set answers into `answers`.
namespace tester2g {
struct PcalRecord;  // sim_tester2g_pcal.h
}

class SimTester2gCommandSet {
 public:
  virtual ~SimTester2gCommandSet() = default;
  virtual void Write(const std::string& message, std::vector<std::string>& answers) = 0;
};

struct SimTester2gConfig {
  // The command set the tester speaks: the Agilent ones are this class's
  // (sim_tester2g_<set>.cpp), the others a SimTester2gCommandSet of their own.
  enum class CommandSet { Agilent8960, AgilentE6601A, AnritsuMt8820, RohdeCmu200 };
  CommandSet commandSet = CommandSet::Agilent8960;
  std::string options;  // "*OPT?" of a CMU200
  std::string identity = "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.07.15";
  std::string application = "GSM Mobile Test";  // "SYST:APPL:NAME?" / "SYST:APPL?"
  std::string taModel = "E1960A";               // "SYST:CURR:TA:MODEL?"
  uint32_t measurementMs = 0;                   // how long a measurement takes; 0: none
  // Another maker's W-CDMA command set in place of the Agilent ones
  // (sim_tester_wcdma_sets.h): "MT8820 WCDMA", "CMU200 WCDMA"; empty: none.
  std::string wcdmaSet;
  double measureSeconds = 0.06;  // how long one of its measurements runs
};

class SimTester2g {
 public:
  static SimTester2gConfig Agilent8960Gsm() { return {}; }
  static SimTester2gConfig Agilent8960FastSwitch() {
    SimTester2gConfig config;
    config.application = "Fast Switch Test App";
    return config;
  }
  static SimTester2gConfig Agilent8960Edge() {
    SimTester2gConfig config;
    config.identity = "Agilent Technologies,8960 Series 10 E5515C,GB46311234,A.09.13";
    config.application = "GSM/GPRS Mobile Test";
    config.taModel = "E1968A";
    return config;
  }
  static SimTester2gConfig AgilentE6601A() {
    SimTester2gConfig config;
    config.commandSet = SimTester2gConfig::CommandSet::AgilentE6601A;
    config.identity = "Agilent Technologies,E6601A,MY48101234,A.04.22";
    config.application = "GCAL";
    config.taModel.clear();
    return config;
  }

  // The link may be null: then nothing is ever measured.
  SimTester2g(SimTester2gConfig config, RadioLink* link);

  void Write(std::string_view message);
  std::string Read();  // the next answer with its line feed; empty: none
  uint8_t SerialPoll();
  void DeviceClear();

  // What a test reads.
  const SimTester2gConfig& Config() const { return config_; }
  std::vector<std::string> Writes() const;
  // The command set other than the 8960's, or null.
  SimTester2gCommandSet* Commands() { return commands_.get(); }
  double CellLevelDbm() const;
  bool CellOn() const;
  double AnalyzerMHz() const;
  // The loss correction in force at a frequency (dB, positive for a loss).
  double CorrectionLossAt(double mhz) const;
  size_t CorrectionPoints() const;
  // A kept setting by its short header ("SET:TXP:COUN:NUMB"); empty: never set.
  std::string Setting(const std::string& shortHeader) const;

 private:
  struct Result {
    bool present = false;
    RadioLink::Uplink up;
    std::optional<double> bitErrorPercent;  // what the phone looped back, in a call
    // The IQ capture (PCAL): armed by its start, taken on the first fetch
    // after it, when the phone's burst has triggered it.
    bool captured = false;
    RadioLink::Burst2G burst;
  };
  using UnitHandler = void (SimTester2g::*)(const std::string& header, const std::string& args);

  // Splits a SCPI program message into units and hands each to `handler`
  // with its header in short form.
  void ScpiUnits(const std::string& text, UnitHandler handler);
  // The command sets (one source file each).
  void Agilent8960Unit(const std::string& header, const std::string& args);
  void AgilentE6601AUnit(const std::string& header, const std::string& args);

  // Shared by the command sets (lock_ held).
  void Answer(std::string text);
  void UpdateDownlink();
  double CorrectionLossLocked(double mhz) const;
  double UplinkMHzLocked() const;
  void Measure(const std::string& name);  // a measurement's result, from the link
  // "*OPC?": "1", once the measurements started have ended.
  void OperationComplete();
  void ResetState();
  std::string Agilent8960Fetch(const std::string& header);
  std::string Agilent8960Burst(const std::string& header, const RadioLink::Uplink* up, double power,
                               const std::string& integrity);
  std::string AgilentE6601AFetch(const std::string& header);
  std::string RfchCapture(const std::string& header);
  std::string PcalBlock();
  // The armed IQ capture, taken now if it has not been, its samples as the
  // capture's settings ask and their integrity (lock_ held).
  const RadioLink::Burst2G& PcalCapture(const std::string& item = "PCAL");  // the E6601A's: "RFCH"
  tester2g::PcalRecord PcalSamples();
  std::string PcalIntegrity();

  mutable std::mutex lock_;
  SimTester2gConfig config_;
  RadioLink* link_;
  std::vector<std::string> writes_;
  std::vector<std::string> answers_;
  std::string band_ = "EGSM";
  std::map<std::string, int> channels_;  // traffic channel by band
  std::map<std::string, int> broadcast_;  // broadcast channel by band
  bool cellActive_ = false;               // "CALL:ACT:STAT"
  double cellLevel_ = -85.0;
  bool cellPower_ = true;
  std::string mode_ = "TEST", downlinkFunction_ = "BCHTCH";
  double analyzerHz_ = 0.0;
  std::vector<double> correctionHz_, correctionGain_;
  std::map<std::string, std::string> settings_;  // SET:... and other kept values
  std::map<std::string, Result> results_;        // by measurement name ("TXP", "PFER")
  uint64_t busyUntilMs_ = 0;                     // platform clock, when measurementMs is set
  std::unique_ptr<SimTester2gCommandSet> commands_;  // another maker's set, when the config names one
  uint64_t holdUntilMs_ = 0;                     // the Write running returns then
};

// Serves a SimTester2g on a GPIB stand-in address.
//
//   testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
//   testkit::SimTester2gGpibModel model(tester);
//   testkit::GpibSim address(0, 14, testkit::GpibSim::kNoSecondary, &model);
class SimTester2gGpibModel : public GpibSim::Model {
 public:
  explicit SimTester2gGpibModel(SimTester2g& tester) : tester_(tester) {}
  void Write(std::string_view message) override { time_.Message(message); tester_.Write(message); }
  std::string Read() override { time_.Answer(); return tester_.Read(); }
  uint8_t SerialPoll() override { return tester_.SerialPoll(); }
  void DeviceClear() override { tester_.DeviceClear(); }

 private:
  SimTester2g& tester_;
  bench_time::Instrument time_{bench_time::Instrument::Family::Tester};  // a real instrument's time
};

class FakeBus;

// Serves a SimTester2g behind the real bus server in a FakeBus tree: the
// instrument keeps its id, type and logical ids, its bus device hands every
// send, receive, device clear and serial poll to the simulated tester.
// Construct it after FakeBus::Install and before the first CBusBroker of the
// test. Needs the bus server: link `simtester2gbus`.
//
//   testkit::SimTester2gOnBus served(bus, "GSMT1", tester);
//   ASSERT_TRUE(served.Ok());
class SimTester2gOnBus {
 public:
  SimTester2gOnBus(FakeBus& bus, const std::string& instrumentId, SimTester2g& tester);
  ~SimTester2gOnBus();
  SimTester2gOnBus(const SimTester2gOnBus&) = delete;
  SimTester2gOnBus& operator=(const SimTester2gOnBus&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string id_;
  bool ok_ = false;
};

}  // namespace testkit
