// What the step-runner tests share: the position's supply and tester as the
// station reaches them, and the result lines that went to the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_test_support.h"
#include "stationcore/equipment.h"
#include "stationcore/instruments.h"
#include "stationcore/station_window.h"

namespace station::testing {

class BenchEquipment : public EquipmentAccess {
 public:
  PositionInstruments instruments;

  int IdentifyInstruments(int) override { return instruments.IdentifyInstruments({}); }
  TesterIdentity Tester(int) override { return instruments.Tester(); }
  int SupplyAction(int action, int, double value) override { return instruments.SupplyAction(action, value); }
  std::string SupplyAnswer(int) override { return instruments.answer; }
  int SupplyCommand(int, bool query, std::string_view command) override {
    return instruments.SupplyCommand(query, command);
  }
  int TesterCommand(int, std::string_view command, bool query) override {
    return instruments.TesterCommand(command, query);
  }
  bool SwitchBoxOpen(int) override { return false; }
  void SwitchBoxPurge(int) override {}
  int SwitchBoxWrite(int, std::string_view) override { return -1; }
  int SwitchBoxRead(int, std::string&) override { return -1; }
};

// The compared result lines that went to the window, without their seconds.
inline std::vector<std::string> ResultLines(const RecordingWindow& window) {
  std::vector<std::string> lines;
  for (const std::string& text : window.Texts(msg::kLogLine)) {
    if (text.rfind("//", 0) == 0 || text.find(')') == std::string::npos) continue;
    const size_t pass = text.find(",P,");
    const size_t fail = text.find(",F");
    if (pass != std::string::npos) lines.push_back(text.substr(0, pass + 3));
    else if (fail != std::string::npos) lines.push_back(text.substr(0, fail + 2));
  }
  return lines;
}

}  // namespace station::testing
