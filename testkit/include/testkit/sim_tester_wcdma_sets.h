// The W-CDMA command sets of the simulated tester (testkit/sim_tester2g.h)
// that other makers speak (the Agilent applications: sim_tester_wcdma.h):
// the Anritsu MT8820A/B in its W-CDMA standard and the Rohde & Schwarz
// CMU200's W-CDMA and RF non-signalling groups. Each is a table of commands
// over a small state; both measure the phone's WCDMA radio state in the
// position (SimPositionState::Radio3G) through the position's cable loss and
// send their downlink into it.
//
//   testkit::SimTester2g mt8820(testkit::AnritsuMt8820Wcdma(), &link);
//   testkit::SimTester2g cmu(testkit::RohdeCmu200Wcdma("B21,K65"), &link);
//
// A reading is the phone's output less the cable's loss, plus the loss the
// instrument was told to compensate (its loss table, or the per-channel loss
// in force). The downlink at the tester's connector is the level asked for
// plus the compensated downlink loss, so the phone receives the level asked
// for when the compensation matches the cable. What was not measured reads
// 999999 (MT8820) or INV (CMU200). Frequencies in commands and replies are Hz.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testkit/radio_link.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

// The W-CDMA command set a configuration names (its wcdmaSet); null for none.
std::unique_ptr<SimTester2gCommandSet> MakeWcdmaCommandSet(const SimTester2gConfig& config, RadioLink* link);

// One instrument answering in both standards: an MT8820's or a CMU200's GSM
// set (sim_tester2g_sets.h; the set made is one of those, its state the GSM
// one) with the W-CDMA set the configuration's wcdmaSet names, each keeping
// its own state.
// - The MT8820: "STDSEL GSM" and "STDSEL WCDMA" choose which set the other
//   units go to ("STDSEL?" answers it); GSM from power-on.
// - The CMU200: the GSM function groups' addresses reach the GSM set, the
//   W-CDMA group's the W-CDMA set. The base, RF and audio addresses are the
//   W-CDMA set's first: it answers what it knows, and every command reaches
//   the GSM set too (both keep the user loss table, the RF generator and
//   analyser). A query the W-CDMA set does not know goes to the GSM set.
// Null unless the configuration is an MT8820's or a CMU200's naming its
// W-CDMA set.
std::unique_ptr<SimTester2gCommandSet> MakeBothStandardsSet(const SimTester2gConfig& config, RadioLink* link);
// The bench's MT8820 and CMU200 (model ".02" or ".30", with the options of
// "*OPT?"): GSM and W-CDMA on one instrument.
SimTester2gConfig Mt8820BothStandards(const std::string& identity = "ANRITSU,MT8820A,6200512345,12.03 #0031 003");
SimTester2gConfig Cmu200BothStandards(const std::string& model = ".02",
                                      const std::string& options = "B21,B41,K21,K22,K23,K24,K65");

// "MT8820A" or "MT8820B" (and the MT8815 of each), firmware as the
// identification reads it.
SimTester2gConfig AnritsuMt8820Wcdma(const std::string& model = "MT8820A");
// The CMU200 with the options of "*OPT?" ("B21" RF, "K65" W-CDMA, "B41"
// audio); `v30` the .30 hardware.
SimTester2gConfig RohdeCmu200Wcdma(const std::string& options = "B21,K65,B41", bool v30 = false);

// The phone's WCDMA uplink at the tester's connector, the analyser tuned to
// `tunedMHz`: nothing while the phone does not run or transmit, or transmits
// more than 100 kHz away.
struct WcdmaUplink {
  bool present = false;
  double powerDbm = -200.0;  // less the cable's loss
  double frequencyErrorHz = 0.0;
  double evmPercent = 0.0;
  double aclrDb = 0.0;
  std::vector<double> slotPowersDbm;  // of the open-loop pattern, less the cable
};
WcdmaUplink ReceiveWcdma(RadioLink& link, double tunedMHz);
// The tester's downlink at its connector.
void SendWcdmaDownlink(RadioLink& link, bool on, double mhz, double levelDbm);
// Whether the phone runs its firmware (registers with a cell it hears).
bool PhoneRunning(RadioLink& link);

// Field numbers (from 1) of the simulated CMU200's W-CDMA replies.
namespace cmu200 {
constexpr int kMfilFields = 23;       // FETC:SPEC:MFIL:ABS? and REL?
constexpr int kMfilFiltered = 2;      // the channel power through the RRC filter
constexpr int kMfilLow10 = 11, kMfilLow5 = 12, kMfilUp5 = 13, kMfilUp10 = 14;
constexpr int kMfilBroadband = 23;
constexpr int kMfilExtFields = 7;     // FETC:SPEC:MFIL:EXT:ABS?: the averages
constexpr int kMfilExtFiltered = 3, kMfilExtBroadband = 7;
constexpr int kModFields = 27;        // FETC:MOD:OVER:<text>?
constexpr int kModPeakEvm = 2, kModEvm = 5, kModMagnitude = 11, kModPhase = 17, kModOrigin = 20, kModIqDb = 23,
              kModFrequencyError = 27;
constexpr int kMfftFields = 19;       // FETC:SPEC:MFFT:ABS?
constexpr int kMfftObw = 16, kMfftLower = 18, kMfftUpper = 19;
}  // namespace cmu200

}  // namespace testkit
