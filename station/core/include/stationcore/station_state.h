// What the phone workers share: the station's options and test sequence, the
// step runners, the words through which the window steers the workers, the
// station's counters and the sharing of one tester by the two positions of a
// pair. One StationState belongs to the main window and outlives its workers.
//
// The options, the model values and the runner table are filled while no
// worker runs and only read afterwards. The state words, the counters and the
// tester sharing may be used from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "benchplat/threads.h"
#include "stationcore/model_file.h"
#include "stationcore/steps.h"

namespace station {

class CTestPlan;
class EquipmentAccess;

// Phone positions of the station.
inline constexpr int kPositions = 8;

// Position state words.
inline constexpr int kPositionIdle = 0;
inline constexpr int kPositionActive = 10;
inline constexpr int kPositionStopped = 20;
// The station-ready word once the window has finished its initialisation.
inline constexpr int kStationReady = 100;

// Feed modes (the window's robot-mode word).
inline constexpr int kFeedRobot = 1;
inline constexpr int kFeedManual = 2;

enum class CellMode { Auto = 0, Block = 1, OnePCell = 2 };

// Step results beyond kStepPassed and kStepFailed: the position's modules (or
// an entry point) are not loaded or not set up.
inline constexpr int kStepNotLoaded = -9;

// A step runner: the worker and its radio state (band index, modulation,
// channel); returns kStepPassed, kStepFailed or kStepNotLoaded. A runner that
// compares items returns kStepPassed and leaves the verdict in the compare
// state.
using StepRunnerFn = std::function<int(CTestPlan& plan, int band, int modulation, int channel)>;

// Step id -> runner. Only an id whose runner is the default one
// (StepRunnerFor gives StepRunner::Default) may go without a registered
// runner: it does nothing and passes. Any other id without a registered
// runner has its module missing and fails with kStepNotLoaded.
class StepRunnerTable {
 public:
  void Set(StepId id, StepRunnerFn runner);
  bool Has(StepId id) const;
  // An id that needs a runner of its own and has none.
  bool Missing(StepId id) const;
  int Run(StepId id, CTestPlan& plan, int band, int modulation, int channel) const;

 private:
  std::unordered_map<StepId, StepRunnerFn> runners_;
};

// The station-side checks that the engine calls around the steps: the
// reference current, the phone's head information, the fail record and the
// phone command check. They run on the calling worker's thread.
class StationChecks {
 public:
  virtual ~StationChecks() = default;
  // Measures the position's reference current: kStepPassed or kStepFailed.
  virtual int ReferenceCurrent(CTestPlan& plan) = 0;
  // Reads the phone's head information into the recorder's phone header: 1,
  // or -1 when it could not be read.
  virtual int HeadInformation(CTestPlan& plan) = 0;
  // Writes the fail record of a failed phone: 1, or -2 when it cannot be written.
  virtual int FailRecord(CTestPlan& plan) = 0;
  // Sends a phone command: 1 when the answer holds `expected` (any answer for
  // an empty one), 0 otherwise.
  virtual int PhoneCommandCheck(CTestPlan& plan, std::string_view command, std::string_view expected) = 0;
  // Empties the phone link's input: kStepPassed or kStepFailed.
  virtual int ClearDevice(CTestPlan& plan) = 0;
};

// Station options (shift dialog or station file).
struct StationOptions {
  std::string modelName;
  int workPosition = 1;  // 0: battery/GPS position (result file); other: RF calibration
  CellMode cellMode = CellMode::Auto;
  bool separating = false;       // two positions share a tester through the separating box
  bool separating2Port = false;  // ... on the tester's second RF port (no box switching)
  bool loopTest = false;
  bool sleepCurrent = false;
  bool failToContinue = false;
  bool gpsTest = false;
  bool failMonitor = false;  // the continuous-fail monitor
  std::string hwVersion;            // the hardware version written into the phone (HW_VER_WRITE, HW_VER_READ)
  bool pbaTestSkipCheck = false;    // "PBA Test Skip Check": TEST_STEP_CHECK reads the board test's step flag
  bool gpsWithCalEquipment = false;  // GPS test with calibration equipment: the station sets the tester's generator
  int programVersion = 129;
  std::string dataFolder = ".\\data";
  std::string logFolder = "C:\\DGS\\LOGS";

  bool BlockOr1PCell() const { return cellMode == CellMode::Block || cellMode == CellMode::OnePCell; }
};

// The model values that the engine itself reads.
struct EngineModel {
  TestSequence sequence;
  int sleepTimeBeforeCleanup = 0;  // ms
  int sleepTimeAfterCleanup = 0;   // ms
  double startCurrent = 0.0;       // phone-present threshold of manual feeding
  bool lcdOffBeforeBattCal = false;
  bool lcdOnAfterBattCal = false;
  bool powerSupplyQex = false;  // the modules drive the supply; the tester set-up steps leave it alone
  bool saveMilliSecond = false;
  Limits startTimeLimits{0, 10000};  // ms, item "iStartTimeMs"
  double testerStepVoltage = 3.65;   // V, supply voltage of the tester set-up steps
  // TX channel numbers by GSM band index and channel (low, middle, high), as
  // the channel steps print them.
  std::array<std::array<int, 3>, 4> gsmTxChannels{};
};

// The engine's values of a model file.
EngineModel EngineModelFrom(const ModelFile& model);

// Two positions of a pair (2k and 2k+1) share one tester and take it in turn.
class TesterShare {
 public:
  enum Request : int { kNone = 0, kGranted = 1, kWaiting = 2 };

  TesterShare();

  // Grants the tester at once when the pair's tester is free (the position's
  // granted event is set), else queues the position.
  void Request(int position);
  // Frees the tester of a position that holds it and grants it to the first
  // waiting position of the pair.
  void Release(int position);
  // A waiting position gives up. False when it had no grant; true when the
  // grant came meanwhile: the position then holds the tester (and releases it
  // as usual).
  bool Withdraw(int position);

  plat::Event& Granted(int position) { return *granted_[Index(position)]; }
  int State(int position) const;
  bool Busy(int pair) const;

 private:
  static size_t Index(int position);
  void GrantLocked(int position);

  mutable std::mutex mutex_;
  std::array<int, kPositions> state_{};
  std::array<bool, kPositions / 2> busy_{};
  std::array<std::unique_ptr<plat::Event>, kPositions> granted_;  // auto reset
};

class StationState {
 public:
  StationState();
  StationState(const StationState&) = delete;
  StationState& operator=(const StationState&) = delete;

  // Filled before the workers run.
  StationOptions options;
  EngineModel model;
  const ModelFile* modelFile = nullptr;  // for the step runners; may be null
  StepRunnerTable runners;
  EquipmentAccess* equipment = nullptr;
  StationChecks* checks = nullptr;

  // The position's state word (kPositionIdle, kPositionActive,
  // kPositionStopped). Setting it wakes the position's waits.
  int PositionState(int position) const;
  void SetPositionState(int position, int state);
  // The station-ready word; the workers wait for kStationReady.
  int Ready() const { return ready_.load(); }
  void SetReady(int value);
  // 1 or more makes every worker end its phone and its loop.
  int StopCount() const { return stopCount_.load(); }
  void SetStopCount(int count);
  int FeedMode() const { return feedMode_.load(); }
  void SetFeedMode(int mode) { feedMode_.store(mode); }
  // The switch for module messages to the window.
  bool ModuleMessages() const { return moduleMessages_.load(); }
  void SetModuleMessages(bool on) { moduleMessages_.store(on); }

  TesterShare& Share() { return share_; }

  // Station counters: passed and failed phones, and the summed test time of
  // the passed phones in seconds.
  std::atomic<int> passes{0};
  std::atomic<int> fails{0};
  std::atomic<int> testTimeSeconds{0};

  // A worker's wake-up event, set whenever a word that ends its waits changes.
  void AttachWake(int position, plat::Event* wake);
  void DetachWake(int position, plat::Event* wake);

 private:
  void WakeAll();
  void Wake(int position);

  std::array<std::atomic<int>, kPositions> positionState_{};
  std::atomic<int> ready_{0};
  std::atomic<int> stopCount_{0};
  std::atomic<int> feedMode_{kFeedRobot};
  std::atomic<bool> moduleMessages_{true};
  TesterShare share_;
  std::mutex wakeMutex_;
  std::array<std::vector<plat::Event*>, kPositions> wakes_;
};

}  // namespace station
