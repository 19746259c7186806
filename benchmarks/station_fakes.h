// What the station benchmarks put in place of the window's places, the
// equipment access and the station checks: nothing happens, everything
// passes.
#pragma once

#include <string>
#include <string_view>

#include "stationcore/equipment.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"

namespace benchfakes {

class NullWindow : public station::StationWindow {
 public:
  void OnPhoneMessage(const station::PhoneMessage&) override {}
  void ShowStatus(int, int, std::string_view, station::Rgb) override {}
  void ShowStepName(int, std::string_view) override {}
  void SetProgress(int, int) override {}
  void SetProgressColour(int, station::Rgb) override {}
  void SetStartCaption(int, std::string_view) override {}
};

// SwitchBoxRead reports 1 but leaves its output string as the caller passed it, and Tester hands
// back a value-initialized identity.
class NoEquipment : public station::EquipmentAccess {
 public:
  int IdentifyInstruments(int) override { return station::kEquipReady; }
  station::TesterIdentity Tester(int) override { return {}; }
  int SupplyAction(int, int, double) override { return 1; }
  std::string SupplyAnswer(int) override { return "0"; }
  bool SwitchBoxOpen(int) override { return true; }
  void SwitchBoxPurge(int) override {}
  int SwitchBoxWrite(int, std::string_view) override { return 1; }
  int SwitchBoxRead(int, std::string&) override { return 1; }
};

// Two conventions meet here: ReferenceCurrent and ClearDevice answer with the step code
// kStepPassed, the other checks with a plain 1.
class NoChecks : public station::StationChecks {
 public:
  int ReferenceCurrent(station::CTestPlan&) override { return station::kStepPassed; }
  int HeadInformation(station::CTestPlan&) override { return 1; }
  int FailRecord(station::CTestPlan&) override { return 1; }
  int PhoneCommandCheck(station::CTestPlan&, std::string_view, std::string_view) override { return 1; }
  int ClearDevice(station::CTestPlan&) override { return station::kStepPassed; }
};

}  // namespace benchfakes
