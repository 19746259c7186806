// What the W-CDMA command sets of the simulated tester share: the radio path
// to the position's phone and the table of command sets.
#include "testkit/sim_tester_wcdma_sets.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <utility>

#include "testkit/sim_tester2g_sets.h"

namespace testkit {

// These factories are defined in other source files and declared here by hand, so a change to a
// signature there has to be repeated here, or the program no longer links. The same holds for the
// GsmPartner alias.
std::unique_ptr<SimTester2gCommandSet> MakeAnritsuWcdmaSet(const SimTester2gConfig& config, RadioLink* link);
std::unique_ptr<SimTester2gCommandSet> MakeCmu200WcdmaSet(const SimTester2gConfig& config, RadioLink* link);
// The CMU200's W-CDMA set handing the GSM groups' traffic to `gsm`.
using GsmPartner = std::function<void(const std::string& message, std::vector<std::string>& answers)>;
std::unique_ptr<SimTester2gCommandSet> MakeCmu200BothSet(const SimTester2gConfig& config, RadioLink* link,
                                                         GsmPartner gsm);

namespace {

struct TCommandSetRow {
  const char* name;
  // A plain function pointer, so a factory must have exactly this signature. MakeCmu200BothSet,
  // which takes a partner as well, cannot be a row.
  std::unique_ptr<SimTester2gCommandSet> (*make)(const SimTester2gConfig&, RadioLink*);
};
constexpr TCommandSetRow kCommandSets[] = {
    {"MT8820 WCDMA", &MakeAnritsuWcdmaSet},
    {"CMU200 WCDMA", &MakeCmu200WcdmaSet},
};

// The MT8820 with both standards: the units of a message go to the set of
// the standard selected when they arrive.
class CMt8820Standards : public SimMt8820Commands {
 public:
  // Both sets exist from the start on the same link, so each keeps its own settings while the
  // other is selected.
  CMt8820Standards(const SimTester2gConfig& config, RadioLink* link)
      : SimMt8820Commands(config, link), wcdma_(MakeAnritsuWcdmaSet(config, link)) {}

  // Splits at semicolons and handles the units one by one, so a selection takes effect within its
  // own message: in "STDSEL WCDMA;*IDN?" the query already goes to the W-CDMA set.
  void Write(const std::string& message, std::vector<std::string>& answers) override {
    size_t start = 0;
    while (start <= message.size()) {
      size_t semi = message.find(';', start);
      if (semi == std::string::npos) semi = message.size();
      Unit(message.substr(start, semi - start), answers);
      start = semi + 1;
    }
  }

 private:
  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  void Unit(const std::string& text, std::vector<std::string>& answers) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    const std::string unit = text.substr(first);
    const size_t blank = unit.find(' ');
    // Only the copy used for comparison is put in upper case; the sets receive the unit as it was
    // written.
    const std::string mnemonic = Upper(unit.substr(0, blank));
    if (mnemonic == "STDSEL?") return answers.push_back(wcdmaSelected_ ? "WCDMA" : "GSM");
    if (mnemonic == "STDSEL") {
      const std::string standard = Upper(blank == std::string::npos ? "" : unit.substr(blank + 1));
      // A standard the instrument has no software for goes to the set in
      // charge, which refuses it.
      if (standard.find("WCDMA") != std::string::npos || standard.find("GSM") != std::string::npos) {
        // WCDMA wins if the argument contains both names. Selecting changes only where later units
        // go and resets neither set.
        wcdmaSelected_ = standard.find("WCDMA") != std::string::npos;
        return;
      }
    }
    if (wcdmaSelected_) return wcdma_->Write(unit, answers);
    SimMt8820Commands::Write(unit, answers);
  }

  std::unique_ptr<SimTester2gCommandSet> wcdma_;
  // GSM is in charge until the first STDSEL.
  bool wcdmaSelected_ = false;
};

// The CMU200 with its W-CDMA group: the W-CDMA set routes by address and
// hands the GSM groups' traffic (and what it does not know) to the GSM set.
class CCmu200Standards : public SimCmu200Commands {
 public:
  // The callback names the base class's Write explicitly. A plain Write would dispatch to the
  // override below and re-enter the W-CDMA set, whose mutex is already held. The callback captures
  // this, which holds because wcdma_ is a member and is destroyed before the base part.
  CCmu200Standards(const SimTester2gConfig& config, RadioLink* link)
      : SimCmu200Commands(config, link),
        wcdma_(MakeCmu200BothSet(config, link, [this](const std::string& message, std::vector<std::string>& answers) {
          SimCmu200Commands::Write(message, answers);
        })) {}

  void Write(const std::string& message, std::vector<std::string>& answers) override {
    wcdma_->Write(message, answers);
  }

 private:
  std::unique_ptr<SimTester2gCommandSet> wcdma_;
};

}  // namespace

// Both names in the configuration must belong to the same instrument. A mixed pair, such as the
// MT8820 command set with "CMU200 WCDMA", gives null, as does a configuration with one standard.
std::unique_ptr<SimTester2gCommandSet> MakeBothStandardsSet(const SimTester2gConfig& config, RadioLink* link) {
  using Set = SimTester2gConfig::CommandSet;
  if (config.commandSet == Set::AnritsuMt8820 && config.wcdmaSet == "MT8820 WCDMA")
    return std::make_unique<CMt8820Standards>(config, link);
  if (config.commandSet == Set::RohdeCmu200 && config.wcdmaSet == "CMU200 WCDMA")
    return std::make_unique<CCmu200Standards>(config, link);
  return nullptr;
}

SimTester2gConfig Mt8820BothStandards(const std::string& identity) {
  SimTester2gConfig config = SimMt8820Config(identity);
  // Must match the text compared in MakeBothStandardsSet and in kCommandSets.
  config.wcdmaSet = "MT8820 WCDMA";
  return config;
}

SimTester2gConfig Cmu200BothStandards(const std::string& model, const std::string& options) {
  SimTester2gConfig config = SimCmu200Config(model, options);
  config.wcdmaSet = "CMU200 WCDMA";
  return config;
}

// Gives null when no row has the configured name, so the caller has to check the result.
std::unique_ptr<SimTester2gCommandSet> MakeWcdmaCommandSet(const SimTester2gConfig& config, RadioLink* link) {
  for (const TCommandSetRow& row : kCommandSets)
    if (config.wcdmaSet == row.name) return row.make(config, link);
  return nullptr;
}

SimTester2gConfig AnritsuMt8820Wcdma(const std::string& model) {
  SimTester2gConfig config;
  // Any capital B in the model chooses the version text: "MT8820B" reports "12.03 #010", "MT8820A"
  // reports "4.52 #005".
  const bool b = model.find('B') != std::string::npos;
  config.identity = "ANRITSU," + model + ",6200123456," + (b ? "12.03 #010" : "4.52 #005");
  config.application.clear();
  config.taModel.clear();
  config.wcdmaSet = "MT8820 WCDMA";
  return config;
}

SimTester2gConfig RohdeCmu200Wcdma(const std::string& options, bool v30) {
  SimTester2gConfig config;
  config.identity = std::string("Rohde&Schwarz,CMU 200-1100.0008.") + (v30 ? "30" : "02") + ",100123,V5.04";
  config.application.clear();
  config.taModel.clear();
  config.wcdmaSet = "CMU200 WCDMA";
  // The options are more than the answer to "*OPT?": without K65 in them the set refuses to assign
  // the W-CDMA group.
  config.options = options;
  return config;
}

bool PhoneRunning(RadioLink& link) {
  const SimPhoneMode mode = link.Position().Mode();
  return link.Position().Powered() && (mode == SimPhoneMode::Idle || mode == SimPhoneMode::Sleep);
}

// Returns an untouched WcdmaUplink when the phone is off, its 3G radio is off or it sends more
// than 0.1 MHz from the tuned frequency. With the phone at 1950.0 MHz, a receiver at 1950.05 hears
// it and one at 1950.2 does not.
WcdmaUplink ReceiveWcdma(RadioLink& link, double tunedMHz) {
  const SimPositionState s = link.Position().Snapshot();
  WcdmaUplink up;
  using Mode = SimPositionState::Radio3G::Mode;
  if (!link.Position().Powered() || s.radio3g.mode == Mode::Off) return up;
  if (std::fabs(s.radio3g.uplinkMHz - tunedMHz) > 0.1) return up;
  const double loss = CableLossAt(s.cableLossDb, s.radio3g.uplinkMHz);
  up.present = true;
  // The power at the tester's end of the cable: 24 dBm sent over 6 dB of loss gives 18 dBm. The
  // slot powers below lose the same amount, so they stay comparable with it.
  up.powerDbm = s.radio3g.outputPowerDbm - loss;
  up.frequencyErrorHz = s.radio3g.frequencyErrorHz;
  up.evmPercent = s.radio3g.evmPercent;
  up.aclrDb = s.radio3g.aclrDb;
  for (double slot : s.radio3g.slotPowersDbm) up.slotPowersDbm.push_back(slot - loss);
  return up;
}

// Sets the three downlink fields in a single update. When off, the level is forced to -200 dBm
// whatever the caller passed. No cable loss is taken off here, unlike on the uplink.
void SendWcdmaDownlink(RadioLink& link, bool on, double mhz, double levelDbm) {
  link.Position().Update([&](SimPositionState& s) {
    s.radio3g.downlinkOn = on;
    s.radio3g.downlinkMHz = mhz;
    s.radio3g.downlinkLevelDbm = on ? levelDbm : -200.0;
  });
}

}  // namespace testkit
