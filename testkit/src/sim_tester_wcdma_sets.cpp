// What the W-CDMA command sets of the simulated tester share: the radio path
// to the position's phone and the table of command sets.
#include "testkit/sim_tester_wcdma_sets.h"

#include <cmath>

namespace testkit {

std::unique_ptr<SimTester2gCommandSet> MakeAnritsuWcdmaSet(const SimTester2gConfig& config, RadioLink* link);
std::unique_ptr<SimTester2gCommandSet> MakeCmu200WcdmaSet(const SimTester2gConfig& config, RadioLink* link);

namespace {

struct TCommandSetRow {
  const char* name;
  std::unique_ptr<SimTester2gCommandSet> (*make)(const SimTester2gConfig&, RadioLink*);
};
constexpr TCommandSetRow kCommandSets[] = {
    {"MT8820 WCDMA", &MakeAnritsuWcdmaSet},
    {"CMU200 WCDMA", &MakeCmu200WcdmaSet},
};

}  // namespace

std::unique_ptr<SimTester2gCommandSet> MakeWcdmaCommandSet(const SimTester2gConfig& config, RadioLink* link) {
  for (const TCommandSetRow& row : kCommandSets)
    if (config.wcdmaSet == row.name) return row.make(config, link);
  return nullptr;
}

SimTester2gConfig AnritsuMt8820Wcdma(const std::string& model) {
  SimTester2gConfig config;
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
  config.options = options;
  return config;
}

bool PhoneRunning(RadioLink& link) {
  const SimPhoneMode mode = link.Position().Mode();
  return link.Position().Powered() && (mode == SimPhoneMode::Idle || mode == SimPhoneMode::Sleep);
}

WcdmaUplink ReceiveWcdma(RadioLink& link, double tunedMHz) {
  const SimPositionState s = link.Position().Snapshot();
  WcdmaUplink up;
  using Mode = SimPositionState::Radio3G::Mode;
  if (!link.Position().Powered() || s.radio3g.mode == Mode::Off) return up;
  if (std::fabs(s.radio3g.uplinkMHz - tunedMHz) > 0.1) return up;
  const double loss = CableLossAt(s.cableLossDb, s.radio3g.uplinkMHz);
  up.present = true;
  up.powerDbm = s.radio3g.outputPowerDbm - loss;
  up.frequencyErrorHz = s.radio3g.frequencyErrorHz;
  up.evmPercent = s.radio3g.evmPercent;
  up.aclrDb = s.radio3g.aclrDb;
  for (double slot : s.radio3g.slotPowersDbm) up.slotPowersDbm.push_back(slot - loss);
  return up;
}

void SendWcdmaDownlink(RadioLink& link, bool on, double mhz, double levelDbm) {
  link.Position().Update([&](SimPositionState& s) {
    s.radio3g.downlinkOn = on;
    s.radio3g.downlinkMHz = mhz;
    s.radio3g.downlinkLevelDbm = on ? levelDbm : -200.0;
  });
}

}  // namespace testkit
