// The Agilent E6601A command set of the simulated 2G tester (GCAL).
#include <string>

#include "sim_tester2g_scpi.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

using namespace tester2g;

void SimTester2g::AgilentE6601AUnit(const std::string& header, const std::string& args) {
  Agilent8960Unit(header, args);
}

std::string SimTester2g::AgilentE6601AFetch(const std::string& header) { return Agilent8960Fetch(header); }

}  // namespace testkit
