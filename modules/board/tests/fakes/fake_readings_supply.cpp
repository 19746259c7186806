// A supply driver of the test tree whose current readings follow a script:
// the setting "supply-currents" lists them (A, comma-separated), one per
// reading, the last repeated; "supply-readings" counts the readings taken.
// Every other entry point is the logging supply's.
#define dllMeasureCurrent dllMeasureCurrentOfTheLoggingSupply
#include "fake_supply.cpp"
#undef dllMeasureCurrent

#include <sstream>
#include <vector>

extern "C" BENCHDESK_EXPORT int dllMeasureCurrent(CIfcPowerSupply*, double* current) {
  FakeLog("dllMeasureCurrent");
  std::vector<double> script;
  std::stringstream list(FakeSetting("supply-currents"));
  for (std::string item; std::getline(list, item, ',');) script.push_back(std::strtod(item.c_str(), nullptr));
  const int taken = FakeInt("supply-readings", 0);
  const char* path = std::getenv("FAKE_CALL_LOG");
  if (path != nullptr) std::ofstream(std::filesystem::path(path).parent_path() / "supply-readings", std::ios::trunc) << taken + 1;
  *current = script.empty() ? 0.0 : script[std::min<size_t>(static_cast<size_t>(taken), script.size() - 1)];
  return 0;
}
