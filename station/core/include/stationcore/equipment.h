// What the phone workers need of the station's own instrument access: the
// identification of a position's supply and tester, the supply actions, and
// the separating box that switches one tester between the two positions of a
// pair. The station binds it to its direct GPIB and serial functions; tests
// use a fake.
//
// Every call may come from any worker at the same time; the binding
// serialises what shares a bus (one lock per GPIB board, one for the serial
// ports) and never holds a lock across a wait or an operator prompt.
#pragma once

#include <string>
#include <string_view>

#include "stationcore/results.h"

namespace station {

// Results of IdentifyInstruments.
inline constexpr int kEquipReady = 0;
inline constexpr int kEquipSupplyFailed = 1;  // a supply command failed
inline constexpr int kEquipNoAnswer = 3;      // no or short answer
inline constexpr int kEquipWrongTester = 4;   // the 8960 runs the wrong application

// Supply actions, by their number.
inline constexpr int kSupplyClear = 1;           // remote mode
inline constexpr int kSupplyStartLevel = 4;      // 4.0 V
inline constexpr int kSupplyOutputOn = 5;
inline constexpr int kSupplyOutputOff = 6;
inline constexpr int kSupplyMeasureCurrent = 7;  // the answer waits in SupplyAnswer
inline constexpr int kSupplySetVoltage = 8;      // the value in V

class EquipmentAccess {
 public:
  virtual ~EquipmentAccess() = default;

  // Identifies and prepares the position's supply and tester: kEquipReady or
  // one of the failures above.
  virtual int IdentifyInstruments(int position) = 0;
  // The tester found by the last identification (kind, identification and
  // firmware texts).
  virtual TesterIdentity Tester(int position) = 0;

  // One supply action by the supply's kind: 1 when done (or, for a supply the
  // station cannot drive, announced to the operator), -1 when a command failed.
  virtual int SupplyAction(int action, int position, double value) = 0;
  // The answer to the last query of the position's supply or tester (the
  // current of kSupplyMeasureCurrent, in A).
  virtual std::string SupplyAnswer(int position) = 0;

  // A command to the position's supply as it is written (no line end added);
  // with `query` the answer waits in SupplyAnswer. 1 done, 0 failed (also
  // for a position without a supply the station reaches).
  virtual int SupplyCommand(int position, bool query, std::string_view command) {
    (void)position, (void)query, (void)command;
    return 0;
  }
  // A command to the position's tester; with `query` and a command ending in
  // "?" the answer waits in SupplyAnswer. 1 done, -1 failed.
  virtual int TesterCommand(int position, std::string_view command, bool query) {
    (void)position, (void)command, (void)query;
    return -1;
  }

  // The separating box of pair k (positions 2k and 2k+1).
  virtual bool SwitchBoxOpen(int pair) = 0;
  virtual void SwitchBoxPurge(int pair) = 0;
  // 1 written, -1 failed.
  virtual int SwitchBoxWrite(int pair, std::string_view text) = 0;
  // Reads what the box sent within its wait: 1 (possibly nothing), -1 failed.
  virtual int SwitchBoxRead(int pair, std::string& answer) = 0;
};

}  // namespace station
