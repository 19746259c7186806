// The other command sets of the simulated 2G tester (testkit/sim_tester2g.h):
// the Anritsu MT8815/MT8820 (native commands) and the Rohde & Schwarz CMU200
// (SCPI behind secondary addresses). Each measures the position's RadioLink
// as the 8960's set does: a reading is the phone's output less the cable
// loss, plus the loss the instrument was told to correct, with the link's
// seeded noise; the downlink reaches the phone raised by the corrected loss.
//
//   testkit::SimTester2g tester(testkit::SimMt8820Config(), &link);
//   testkit::SimTester2g cmu(testkit::SimCmu200Config(".02", "B21,B41,K21,K22"), &link);
//   auto* mt = dynamic_cast<testkit::SimMt8820Commands*>(tester.Commands());
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/radio_link.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

// An MT8820A; the identity's firmware field carries the base version.
SimTester2gConfig SimMt8820Config(const std::string& identity = "ANRITSU,MT8820A,6200512345,12.03#0031 003");
// A CMU200 of model text ".02" (with call processing) or ".30", with the
// options its "*OPT?" lists.
SimTester2gConfig SimCmu200Config(const std::string& model = ".02", const std::string& options = "B21,B41,K21,K22,K23");

// The set named by the config, or null for the 8960's own.
std::unique_ptr<SimTester2gCommandSet> MakeSimTester2gCommandSet(const SimTester2gConfig& config, RadioLink* link);

// Native MT8820 commands: "MNEMONIC p1,p2" units split at ';'.
class SimMt8820Commands : public SimTester2gCommandSet {
 public:
  SimMt8820Commands(const SimTester2gConfig& config, RadioLink* link);
  void Write(const std::string& message, std::vector<std::string>& answers) override;

  // What a test reads (the tester's lock is held by the caller's Write only;
  // read these between writes).
  double OutputLevelDbm() const { return outputLevel_; }
  bool OutputOn() const { return outputOn_; }
  size_t LossTablePoints() const { return lossTable_.size(); }
  // The uplink loss the instrument corrects at a frequency (dB).
  double UplinkCorrectionAt(double mhz) const;
  double DownlinkCorrectionAt(double mhz) const;
  std::string LossMode() const { return lossMode_; }  // "OFF", "ON" (per band) or "COMMON" (table)

 private:
  void Unit(const std::string& mnemonic, const std::string& args, std::vector<std::string>& answers);
  double UplinkMHz() const;
  double DownlinkMHz() const;
  void UpdateDownlink();
  std::string ResultOf(const std::string& query, const std::string& args);

  struct TablePoint {
    double hz, downlink, uplink;
  };
  SimTester2gConfig config_;
  RadioLink* link_;
  std::string system_ = "GSM";  // SYSCMB
  std::string opeMode_ = "GSM";
  int channel_ = 1;
  double analyzerHz_ = 0.0;     // ULFREQ; 0: the channel's uplink
  double outputLevel_ = -60.0, inputLevel_ = 10.0;
  bool outputOn_ = false, modulationOn_ = true, callRequested_ = false;
  std::map<std::string, bool> items_;  // "PWR_MEAS" and the like
  std::vector<TablePoint> lossTable_;
  std::map<int, double> downlinkLoss_, uplinkLoss_;  // by loss band
  std::string lossMode_ = "OFF";
  int sweepPolls_ = 0;
  bool measured_ = false;
  RadioLink::Uplink result_;
  // The IQ capture ("SWPPREDISTE <trigger>,<delay in samples>"): armed at
  // the start, taken at the first read, as the phone bursts after the start.
  bool iqArmed_ = false;
  int iqDelaySamples_ = 0;
  RadioLink::Burst2G iqBurst_;
  std::map<std::string, std::string> settings_;
};

// The CMU200: "<address>;<command>", addresses registered on the base
// address, each routed to its function group.
class SimCmu200Commands : public SimTester2gCommandSet {
 public:
  SimCmu200Commands(const SimTester2gConfig& config, RadioLink* link);
  void Write(const std::string& message, std::vector<std::string>& answers) override;

  // What a test reads.
  std::string FunctionAt(int address) const;  // the registered name; empty: none
  size_t UserCorrectionPoints() const { return userTable_.size(); }
  bool UserCorrectionOn() const { return userTableOn_; }
  double UserCorrectionAt(double mhz) const;
  // Whether a call is established on the signalling function of an address.
  bool CallEstablished(int address) const;
  void SetReferenceLocks(bool locks) { referenceLocks_ = locks; }

 private:
  struct Function {
    std::string name;  // "GSM900MS_NSig" and the like
    int band = 22;     // of a GSM function
    bool signalling = false, rf = false, audio = false;
    int trafficChannel = 1, analyzerChannel = 1;
    double downlinkLevel = -60.0;
    bool generatorOn = false, signallingOn = false, callRequested = false;
    double inputLoss = 0.0, outputLoss = 0.0;  // "INP2"/"OUTP2" magnitudes
    double analyzerHz = 0.0, generatorHz = 0.0;
    int iqLength = 0, iqDelaySamples = 0;  // "CONF:IQR:CONT:CLEN" and "TDEL"
    bool iqArmed = false;                  // "INIT:IQR" until the first fetch takes the capture
    RadioLink::Burst2G iqBurst;
    std::string berMode = "BER";  // "CONF:RXQ:BER1:CONT": BER, RFER or BBB
    bool measured = false;
    RadioLink::Uplink result;
  };
  void Base(const std::string& header, const std::string& args, std::vector<std::string>& answers);
  void Command(int address, Function& f, const std::string& header, const std::string& args,
               std::vector<std::string>& answers);
  double UplinkMHz(const Function& f) const;
  double DownlinkMHz(const Function& f) const;
  double CorrectionLoss(const Function& f, double mhz) const;
  void UpdateDownlink();
  std::string Fetch(int address, Function& f, const std::string& header);
  std::string IqBlock(Function& f);

  SimTester2gConfig config_;
  RadioLink* link_;
  std::map<int, Function> functions_;
  int tunedAddress_ = 1;  // the function that tuned the one analyzer last
  std::vector<std::pair<double, double>> userTable_;  // Hz, dB
  bool userTableOn_ = false;
  bool referenceLocks_ = true, externalReference_ = false;
};

}  // namespace testkit
