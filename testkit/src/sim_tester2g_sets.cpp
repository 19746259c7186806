/*
 * Builds configurations for two tester types and turns a configuration into the command set that
 * answers for it, trying the set with both standards first.
 */
#include "testkit/sim_tester2g_sets.h"

#include "testkit/sim_tester_wcdma_sets.h"

namespace testkit {

SimTester2gConfig SimMt8820Config(const std::string& identity) {
  SimTester2gConfig config;
  config.commandSet = SimTester2gConfig::CommandSet::AnritsuMt8820;
  config.identity = identity;
  config.application.clear();
  config.taModel.clear();
  return config;
}

SimTester2gConfig SimCmu200Config(const std::string& model, const std::string& options) {
  SimTester2gConfig config;
  config.commandSet = SimTester2gConfig::CommandSet::RohdeCmu200;
  // Only ".30" picks the first identity; any other model string, an empty one included, gets the
  // second.
  config.identity = model == ".30" ? "Rohde&Schwarz,CMU 200-1100.0008.30,101235,V3.80x12.04"
                                   : "Rohde&Schwarz,CMU 200-1100.0008.02,101234,V5.04";
  config.options = options;
  config.application.clear();
  config.taModel.clear();
  return config;
}

std::unique_ptr<SimTester2gCommandSet> MakeSimTester2gCommandSet(const SimTester2gConfig& config, RadioLink* link) {
  // The same instrument with its W-CDMA software as well.
  if (std::unique_ptr<SimTester2gCommandSet> both = MakeBothStandardsSet(config, link)) return both;
  // Reached only when MakeBothStandardsSet gave nothing. A command set without a case here yields
  // a null pointer, so the caller has to check the result before use.
  switch (config.commandSet) {
    case SimTester2gConfig::CommandSet::AnritsuMt8820: return std::make_unique<SimMt8820Commands>(config, link);
    case SimTester2gConfig::CommandSet::RohdeCmu200: return std::make_unique<SimCmu200Commands>(config, link);
    default: return nullptr;
  }
}

}  // namespace testkit
