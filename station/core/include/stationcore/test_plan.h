// The per-phone worker: one CTestPlan, with a thread of its own, per phone
// position 0 to 7.
//
// The worker's thread starts suspended. The window binds the worker
// (BindToStation) and resumes it; the thread then waits for the station to be
// ready, identifies the position's instruments once, tests one phone after
// another while the position is active (the sequence engine), and finally
// serves the thread messages of the window: single steps, the clean-up chain
// and quit. It reports every event to the window with phone messages, and
// reaches the test modules through the entry points bound for its position
// with the position's SystemParams, whose callbacks are bound to the position.
//
// Threads: the engine and every step runner run on the worker's thread. The
// window steers the worker through the StationState words, the flags and
// events below and the thread messages; every wait without end of the worker
// (station ready, robot start, final start, tester grant) also ends when the
// position is stopped, the station stops or the worker is told to quit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "benchplat/dynlib.h"
#include "benchplat/threads.h"
#include "stationcore/equipment.h"
#include "stationcore/results.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"
#include "utm.h"

namespace station {

// Thread messages that the window posts to a worker.
inline constexpr uint32_t kWmApp = 0x8000;
// wParam: the step id; lParam: kRunOneStep or kRunCleanupChain (anything else
// does nothing).
inline constexpr uint32_t kWmRunStep = kWmApp + 100;
// Forget the bound entry points and end the thread.
inline constexpr uint32_t kWmQuitWorker = kWmApp + 110;
inline constexpr intptr_t kRunOneStep = 1;
inline constexpr intptr_t kRunCleanupChain = 2;
// START TEST's steps (mode kRunCleanupChain): clean up, then test phones
// again; clean up and end.
inline constexpr StepId kStepRunAgain = 801;
inline constexpr StepId kStepEndRun = 802;

// Results of the pre- and post-step hooks.
inline constexpr int kHookRun = 20;    // run the runner / go on
inline constexpr int kHookSkip = 0;    // next step
inline constexpr int kHookHold = 10;   // run the same step again
inline constexpr int kHookFail = -10;  // the phone fails

// The position's test-module files, in the order in which they are loaded.
enum ModuleSlot : int {
  kModuleCommon,
  kModuleWcdmaTest,
  kModuleWcdmaTune,
  kModuleGsmTest,
  kModuleGsmTune,
  kModuleBaseband,
  kModuleSlots
};

// The entry points bound for one position, by module and export name. Every
// slot is empty until the module binding fills it.
struct ModuleEntries {
  struct Common {  // sharedsteps
    UtmFunction utmSetup = nullptr;
    UtmFunction utmCleanup = nullptr;
    UtmFunction utmStartDutCtsOn = nullptr;
    UtmFunction utmShutdownAndPowerOffDut = nullptr;
    UtmFunction utmChangeTimeouts = nullptr;
    UtmFunction utmSendItpCommand = nullptr;
    UtmFunction utmSendReceiveItpCommand = nullptr;
    UtmFunction utmMeasureCurrent = nullptr;
    UtmFunction utmSetComSettings = nullptr;
    UtmFunction utmSetTimeout = nullptr;
    UtmFunction utmSetVbat = nullptr;
    UtmFunction utmSetVbatCurrentLimit = nullptr;
    UtmFunction utmSendReceiveDutRaw = nullptr;
    UtmFunction utmSendDutRaw = nullptr;
    UtmFunction utmReceiveDutRaw = nullptr;
    UtmFunction utmClearDevice = nullptr;
  } common;
  struct WcdmaTune {  // threegtrim
    UtmFunction utmSetup = nullptr;
    UtmFunction utmCleanUp = nullptr;
    UtmFunction utmSetup3gppMobileTester = nullptr;
    UtmFunction utmCleanup3gppMobileTester = nullptr;
    UtmFunction utmRXRSSIFreqCompensation = nullptr;
    UtmFunction utmRXAGCDynamicsAndRSSITable = nullptr;
    UtmFunction utmTXOutputPowerCalibration = nullptr;
  } wcdmaTune;
  struct WcdmaTest {  // threegverify
    UtmFunction utmSetup = nullptr;
    UtmFunction utmCleanup = nullptr;
    UtmFunction utmSetSystem = nullptr;
    UtmFunction utmStationCableCompensation = nullptr;
    UtmFunction utmSetup3gppMobileTester = nullptr;
    UtmFunction utmCleanup3gppMobileTester = nullptr;
    UtmFunction utmInputOutputPowerCheck = nullptr;
    UtmFunction utmMaximumOutputPower = nullptr;
    UtmFunction utmFirmwareCheck = nullptr;
    UtmFunction utmToggle3gppMobileTesterDisplay = nullptr;
  } wcdmaTest;
  struct GsmTune {  // twogtrim
    UtmFunction utmSetup = nullptr;
    UtmFunction utmCleanup = nullptr;
    UtmFunction utmSetupGSMMobileTester = nullptr;
    UtmFunction utmCleanupGSMMobileTester = nullptr;
    UtmFunction utmXOCalibration = nullptr;
    UtmFunction utmXOTestRD = nullptr;
    UtmFunction utmVCOFullCalibration = nullptr;
    UtmFunction utmVCOTestRnD = nullptr;
    UtmFunction utmRSSICalibrationAndAGC = nullptr;
    UtmFunction utmSetupPowerCalAndPreDist = nullptr;
    UtmFunction utmPowerCalAndPreDist = nullptr;
    UtmFunction utmAMOffsetCalibration = nullptr;
    UtmFunction utmResetRadio = nullptr;
  } gsmTune;
  struct GsmTest {  // twogverify
    UtmFunction utmSetup = nullptr;
    UtmFunction utmCleanup = nullptr;
    UtmFunction utmSetupGSMMobileTester = nullptr;
    UtmFunction utmCleanupGSMMobileTester = nullptr;
    UtmFunction utmGSMMobileTesterCableCalibration = nullptr;
    UtmFunction utmRoughOutputPowerCheck = nullptr;
    UtmFunction utmToggleGsmMobileTesterDisplay = nullptr;
  } gsmTest;
  struct Baseband {  // boardverify
    UtmFunction utmBatteryVoltageCalibration = nullptr;
    UtmFunction utmSetup = nullptr;
    UtmFunction utmSetupPowerSupply = nullptr;
    UtmFunction utmCleanupPowerSupply = nullptr;
    UtmFunction utmSetupDutComChannel = nullptr;
    UtmFunction utmCleanupDutComChannel = nullptr;
  } baseband;

  void Clear() { *this = ModuleEntries{}; }
};

// The module callbacks of a position (copy n is bound to position n, since
// the module interface passes no context). A callback for a position without
// a worker does nothing.
UtmErrorCallback ModuleErrorCallback(int position);
UtmLogCallback ModuleLogCallback(int position);

// The worker bound to a position, or null.
CTestPlan* WorkerAt(int position);

// What the start-up leaves in a worker from the station's settings file, for
// the step runners. A position that skips the GPIB work (a port not given)
// keeps -1 for its board and addresses.
struct WorkerSettings {
  int phonePort = -1;           // HHPP_COM
  int testerAddress = -1;       // MSTS_COM
  int supplyAddress = -1;       // DCPS_COM
  int board = -1;               // DCPS_COM
  double gpsCellPower = -90.0;  // GPS_CELL_PWR, dBm
  bool tolvunBootOn = true;     // TOLVUN_BOOT_ON: the jig box boots the phone
};

// A position's phone counters.
struct PhoneCounters {
  int run = 0;
  int failed = 0;
  int passed = 0;
  int startFailures = 0;
  int otherFailures = 0;
};

class CTestPlan {
 public:
  // The thread is created suspended; nothing runs before BindToStation and
  // Resume.
  CTestPlan(StationState& station, int position);
  // Tells the thread to end (as Quit does) and waits for it.
  ~CTestPlan();
  CTestPlan(const CTestPlan&) = delete;
  CTestPlan& operator=(const CTestPlan&) = delete;

  // Binds the worker to the window: takes its copies of the station options
  // and the sequence indexes, makes its result recorder, enters it into the
  // worker table and gives it the position's callbacks. Later calls only enter
  // it into the table again.
  void BindToStation(StationWindow& window);
  void Resume();
  // Posts a thread message (kWmRunStep with a step id and a mode).
  bool PostStep(StepId id, intptr_t mode);
  // Ends the thread once it is back in its message loop; every wait of the
  // phone loop ends at once.
  void Quit();
  // Waits up to timeoutMs for the thread to end (kWaitObject0 or kWaitTimeout).
  uint32_t WaitEnded(uint32_t timeoutMs);
  uint32_t ThreadId() const { return thread_->Id(); }

  // Events: set by the thread once it runs; the robot start and the line
  // partner's final start, set by the window (auto reset).
  plat::Event& Started() { return started_; }
  plat::Event& RobotStart() { return robotStart_; }
  plat::Event& FinalStart() { return finalStart_; }

  // The position's reference current in mA (the worker's thread).
  double ReferenceCurrentMa() const { return referenceCurrentMa_; }
  void SetReferenceCurrentMa(double milliamps) { referenceCurrentMa_ = milliamps; }

  // Set by the start-up while the thread is suspended; read by the runners.
  void SetSettings(const WorkerSettings& settings) { settings_ = settings; }
  const WorkerSettings& Settings() const { return settings_; }

  // Flags that the window sets.
  void SetCalibration(bool on) { calibration_.store(on); }
  void SetStartAcknowledged(bool on) { startAck_.store(on); }
  void SetManualStart(bool on) { manualStart_.store(on); }
  void SetPhoneRemoved(bool on) { phoneRemoved_.store(on); }
  // The robot timed out on the position ("TO"); its result report says so.
  void SetRobotTimeout(bool on) { robotTimeout_.store(on); }
  bool RobotTimeout() const { return robotTimeout_.load(); }

  // State that the window reads.
  int Position() const { return position_; }
  int PhoneNumber() const { return position_ + 1; }
  int InitState() const { return initState_.load(); }
  void SetInitState(int state) { initState_.store(state); }
  bool SetupDone() const { return setupDone_.load(); }
  bool Testing() const { return testing_.load(); }
  // The run result of the last phone (kRunning while one is under test).
  int ResultWord() const { return resultWord_.load(); }
  int FatalErrors() const { return fatalErrors_.load(); }
  PhoneCounters Counters() const;

  // For the step runners (the worker's thread).
  StationState& Station() { return station_; }
  ResultRecorder& Recorder() { return *recorder_; }
  SystemParams& Params() { return params_; }
  ModuleEntries& Entries() { return entries_; }
  std::array<plat::LibraryHandle, kModuleSlots>& ModuleHandles() { return modules_; }
  EquipmentAccess& Equipment() { return *station_.equipment; }
  StationChecks& Checks() { return *station_.checks; }
  int ModuleErrorType() const { return moduleErrorType_.load(); }
  void SetModuleErrorType(int type) { moduleErrorType_.store(type); }

  // A phone message: code 12 and 14 rows, status and verdict codes; with
  // toFile also a line of the position's open file.
  void SendPhoneMessage(int code, std::string_view text, bool toFile);
  // A number as an error row ("%d", code 12, also to the file).
  void SendNumber(int number);
  // A log row (code 14, not to the file).
  void SendLog(std::string_view text);
  void ShowStatus(int line, std::string_view text, Rgb colour);

  // The module callbacks of the position land here.
  void OnModuleError(int type, int code, const char* title, const char* message);
  void OnModuleLog(const char* text);

 private:
  enum class StepOutcome { Repeat, Next, EndLoop };
  // Go: a phone is in place and powered; Retry: back to the loop check;
  // Leave: the phone loop ends.
  enum class Feed { Go, Retry, Leave };

  void ThreadMain();
  void Run();
  void MessageLoop();
  void OnRunStep(StepId id, intptr_t mode);

  bool WaitStationReady();
  bool EquipmentStage(bool withSeparatingBox);
  bool SeparatingBoxCheck();
  void FailInit(std::string_view line0);
  void RunPhones();
  Feed FeedPhone();
  void PowerPhone();
  void RunSteps();
  StepOutcome RunOneStep(int index, StepId id);
  bool AcquireTester();
  void ReleaseTester();
  void FatalStep(StepId id, std::string_view shortName, int result);
  void FinishPhone();

  int BeforeStep(StepId id, int index);
  int AfterStep(int result, StepId id);
  // `report`: a step of the sequence or a single step, whose missing runner
  // is told (the chains' results are not examined).
  int CallRunner(StepId id, bool report = false);
  void RunTesterCleanups();
  void RunCleanupChain();
  void RunSetupChain();

  // True while the position may go on testing.
  bool Active() const;
  bool Exiting() const { return exiting_.load(); }
  // Waits for `event` without end; false when a stop, the station's stop or
  // quit came first.
  bool WaitActive(plat::Event& event);
  // Waits `ms`; returns early (false) when the position stops.
  bool IdleWait(uint32_t ms);
  void Banner(std::string_view text, bool toFile = true);
  void ClearBand();
  void Prompt(const std::string& text);

  StationState& station_;
  WorkerSettings settings_;
  double referenceCurrentMa_ = 0.0;
  const int position_;

  std::unique_ptr<ResultRecorder> recorder_;
  StationWindow* window_ = nullptr;
  SystemParams params_{};
  ModuleEntries entries_;
  std::array<plat::LibraryHandle, kModuleSlots> modules_{};

  // Copies taken at binding.
  bool loopTest_ = false;
  bool failToContinue_ = false;
  bool gpsTest_ = false;
  int loopStartIndex_ = 0;
  int loopEndIndex_ = 0;

  // Worker thread state.
  int stepIndex_ = 0;
  intptr_t singleStepMode_ = 0;
  int stepRetries_ = 0;
  bool holdsTester_ = false;
  int consecutiveFails_ = 0;

  std::atomic<int> moduleErrorType_{0};
  std::atomic<int> initState_{1};
  std::atomic<bool> setupDone_{false};
  std::atomic<bool> testing_{false};
  std::atomic<int> resultWord_{kRunPass};
  std::atomic<int> fatalErrors_{0};
  std::atomic<bool> calibration_{false};
  std::atomic<bool> startAck_{false};
  std::atomic<bool> manualStart_{false};
  std::atomic<bool> phoneRemoved_{false};
  std::atomic<bool> robotTimeout_{false};
  std::atomic<bool> exiting_{false};
  std::atomic<bool> bound_{false};
  std::array<std::atomic<int>, 5> counters_{};

  plat::Event started_{false, false};
  plat::Event robotStart_{false, false};
  plat::Event finalStart_{false, false};
  plat::Event wake_{false, false};      // a word that ends the waits changed
  plat::Event bindGate_{true, false};   // set by the first binding (or quit)

  // Last: the thread ends before the members it uses go.
  std::unique_ptr<plat::Thread> thread_;
};

}  // namespace station
