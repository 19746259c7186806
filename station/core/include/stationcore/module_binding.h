// Binding of a phone position's test modules, and the steps that set the
// modules (and the testers, supplies and phone channels they drive) up and
// down.
//
// LOAD_DLL loads the position's six module files (the common module
// "sharedsteps.dll", shared by every position, and the position's own copies
// "threegverify_%d.dll", "threegtrim_%d.dll", "twogverify_%d.dll",
// "twogtrim_%d.dll", "boardverify_%d.dll" with the position index) into the
// worker's module handles and binds their exports into the worker's entry
// table (ModuleEntries). The other runners call one export each with the
// in-data record of its module (sharedsteps.h, boardverify.h, twogtrim.h,
// twogverify.h, threegtrim.h, threegverify.h) and the position's
// SystemParams.
//
// Marks: thirteen per position (ModuleMark). A set-up runner passes at once
// when its mark is set and sets it only when its set-up succeeded; its
// clean-up runner passes at once when the mark is clear. The module clean-ups
// clear their mark whatever the module answers; the tester and baseband
// clean-ups only when the module succeeded. CLEANUP clears the common and
// baseband set-up marks before it calls the module.
//
// A LOAD_DLL that fails (a file or an export missing) on a position whose
// modules were not yet loaded releases what it loaded and leaves the entry
// table empty, so a later LOAD_DLL loads the files again (after the files are
// put right) without a restart of the station.
//
// Threads: each runner runs on its position's worker thread. LOAD_DLL and
// every set-up and clean-up hold the station's module lock (ModuleLock() of
// instruments.h) for their whole run, so no two positions load or set up at
// the same time; the WCDMA test tester set-up (302) runs without it. Operator
// messages are asked for after the lock is released. The marks and the
// hand-over values may be read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "sharedsteps.h"
#include "stationcore/station_state.h"
#include "stationcore/steps.h"
#include "stationcore/test_plan.h"

namespace station {

enum ModuleMark : int {
  kMarkLoaded,
  kMarkCommonSetup,
  kMarkWcdmaTuneSetup,
  kMarkWcdmaTestSetup,
  kMarkGsmTuneSetup,
  kMarkGsmTestSetup,
  kMarkWcdmaTuneTester,
  kMarkWcdmaTestTester,
  kMarkGsmTuneTester,
  kMarkGsmTestTester,
  kMarkBasebandSetup,
  kMarkBasebandSupply,
  kMarkBasebandChannel,
  kModuleMarks
};

// The file that LOAD_DLL loads for a module of a position (index 0 to 7), as
// configured: "sharedsteps.dll", "twogtrim_3.dll", ...
std::string ModuleFileName(ModuleSlot module, int position);

// The phone's link id that the modules get: "Zirovodur%d-1" with the phone
// number (position index + 1).
std::string PhoneLinkId(int position);

// The common module's set-up that COMMON_SET makes for a phone number: no
// fixture, the phone service library on the phone's link, the battery supply
// through the module only when the model says so.
sharedsteps::SetupIndata CommonSetupIndata(int phoneNumber, bool powerSupplyQex);

class ModuleBinding {
 public:
  ModuleBinding() = default;
  ModuleBinding(const ModuleBinding&) = delete;
  ModuleBinding& operator=(const ModuleBinding&) = delete;

  // The step ids that this binding serves: LOAD_DLL (50), the baseband
  // set-ups and clean-ups (52 to 56), COMMON_SET and CLEANUP (100, 101), and
  // the set-ups and clean-ups of the four radio modules and their testers
  // (200 to 203, 300 to 303, 400 to 403, 500 to 503).
  static bool Serves(StepId id);

  // Enters a runner for each served id into the table. The binding must
  // outlive the table's use.
  void Register(StepRunnerTable& table);

  // Runs the runner of a served id for the worker: kStepPassed, kStepFailed
  // or kStepNotLoaded. An id that is not served passes.
  int Run(StepId id, CTestPlan& plan);

  bool Mark(int position, ModuleMark mark) const;
  // A new worker at the position starts with every mark clear.
  void ClearMarks(int position);

  // The line hand-over: the position (0 to 7) uses the tester of `partner`
  // (0 to 7) and the station's 1P-cell flag is raised. With the 1P-cell
  // option (the station's cell mode or this flag) on, the testers' logical
  // ids carry the partner's number; a position that has no partner keeps its
  // own number.
  void LendTester(int position, int partner);
  void SetOnePCell(bool on) { onePCell_.store(on); }
  bool OnePCell() const { return onePCell_.load(); }
  int Partner(int position) const;

  // The number of the "3gppMobileTester%d" and "GsmMobileTester%d" ids of the
  // worker's position.
  int TesterNumber(CTestPlan& plan) const;

 private:
  struct PositionState {
    std::array<std::atomic<bool>, kModuleMarks> marks{};
    std::atomic<int> partner{-1};
  };

  PositionState& State(const CTestPlan& plan);
  void SetMark(const CTestPlan& plan, ModuleMark mark, bool on);
  bool MarkOf(const CTestPlan& plan, ModuleMark mark) const;

  int LoadModules(CTestPlan& plan);
  int CommonSetup(CTestPlan& plan);
  int CommonCleanup(CTestPlan& plan);
  int RadioSetup(CTestPlan& plan, StepId id);
  int RadioCleanup(CTestPlan& plan, StepId id);
  int TesterSetup(CTestPlan& plan, StepId id);
  int TesterCleanup(CTestPlan& plan, StepId id);
  int BasebandStep(CTestPlan& plan, StepId id);

  std::array<PositionState, kPositions> positions_;
  std::atomic<bool> onePCell_{false};
};

}  // namespace station
