// The station's main window as a Qt-free model: the command line, the
// window's initialisation, the phone messages of the workers (OnPhoneMessage,
// every code), the buttons as commands, the tab and the instrument line, the
// exit, the manual send-and-receive panel on the bus server and the robot
// link's window.
//
// The model is the StationWindow behind the workers' WindowLink, and the
// RobotWindow of the robot link. Everything runs on the window's thread: the
// host (the Qt view, or the headless loop) pumps the link's window and the
// model's own window (Window(), for the robot events and the timers) on one
// thread. A view draws the model's state and forwards the operator's actions.
// Handlers never sleep: code 20's wait is a timer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchplat/window.h"
#include "stationcore/calibration_run.h"
#include "stationcore/model_file.h"
#include "stationcore/panel_bus.h"
#include "stationcore/robot_link.h"
#include "stationcore/station.h"
#include "stationcore/station_state.h"
#include "stationcore/station_window.h"
#include "stationcore/window_link.h"

namespace station {

class ShiftDialogModel;

// --- command line ---

struct CommandLine {
  bool lineMode = false;
  std::string hwVersion;
  std::string modelName;
};

// "LINE" anywhere turns line mode on; "HW:" and "MFN:" must follow (text up
// to the next ";", at most 127 characters, ".mdl" removed from the model).
// A model name that is no plain name, or a hardware version with a quote or a
// control character, counts as missing. The model file's presence is checked
// by the window's initialisation.
CommandLine ParseCommandLine(std::string_view text);

// The five comma fields of a phone message: each trimmed at its ends, a run
// of commas counts as one, missing fields are empty.
std::array<std::string, 5> SplitMessageFields(std::string_view text);

// --- what the view shows ---

struct ListRow {
  std::array<std::string, 5> columns;
  int icon = -1;
};

struct PlaceState {
  std::array<std::string, 4> rows;  // S, R, T, F
  std::array<Rgb, 4> rowColours{};
  Rgb statusColour{192, 192, 192};
  std::string stepName;
  int progress = 0;
  Rgb progressColour{};
  std::string startCaption = "START";
  bool startEnabled = false;
  bool enabled = true;
  std::vector<ListRow> results;   // "Test Items" "Meas" "Low" "High" "P/F"
  std::vector<ListRow> messages;  // "Test Items" "Meas" "Low" "High" "SEC"
  int rowCounter = 0;
  // Counters of the place.
  int tests = 0, fails = 0, passes = 0;
  int totalSeconds = 0;
  uint64_t startTick = 0;
};

struct LabelState {
  std::string text;
  Rgb colour{};
  Rgb background{0, 0, 0};
};

// The window's labels and texts.
struct WindowTexts {
  LabelState title{"", {255, 255, 0}};
  LabelState robotMode{"ROBOT", {0, 0, 255}};
  LabelState average{"AVG", {0, 255, 0}};
  LabelState cellMode{"AUTO CELL", {239, 235, 222}};
  LabelState gps{"NO GPS", {239, 235, 222}};
  LabelState continuousFail{"", {255, 255, 128}};
  LabelState fdt{"FDT OFF", {127, 60, 255}};
  std::string totals;          // 1024
  std::string monitoring;      // 1155
  std::string instrumentLine;  // 1115
  std::string dateTime;        // 1063
  std::string robotStatus;     // 1023
  std::string windowTitle;
};

// The view over the model (the Qt window, the headless printer, tests).
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  // The state changed: draw it again.
  virtual void Changed() {}
  // One line per window action ("P3 verdict PASS 41 s").
  virtual void Action(std::string_view line) = 0;
  // The window ends; the program exits with the code.
  virtual void Close(int exitCode) = 0;
};

// The hooks of the initialisation: the shift dialog (true on OK), defaulting
// to its OK with the presets.
struct MainWindowHooks {
  std::function<bool(ShiftDialogModel&)> shiftDialog;
  PanelBusFactory panelBus;
  // Decipher of the line mode's model (DecipherModelFile unless given).
  std::function<int(std::string_view mdl, std::string_view edl)> decipher;
  std::filesystem::path libraryFolder = plat::LibraryFolder();
  StartupDevices* devices = nullptr;  // null: the station's own
  // The calibration dialog (null: the model's own, which prints its showing
  // and closing as window actions).
  CalibrationView* calibrationView = nullptr;
};

// A manual step button: its control, text and steps.
struct StepButton {
  int control;
  const char* text;
  std::vector<StepId> steps;
};
const std::vector<StepButton>& StepButtons();

// The steps that Exit posts to a position that is not testing, and those of
// Clear Up.
extern const std::array<StepId, 11> kExitCleanupSteps;

class MainWindowModel final : public StationWindow, public RobotWindow {
 public:
  // Number of places drawn (9 to 12 stay empty).
  static constexpr int kPlaces = 12;
  // Registered window messages of the model's own window.
  static constexpr uint32_t kWmRobotEvent = 0x0400 + 2;  // WM_USER+2
  static constexpr uintptr_t kExitTimer = 20;

  MainWindowModel(StationState& state, MainWindowView& view, MainWindowHooks hooks = {});
  ~MainWindowModel() override;
  MainWindowModel(const MainWindowModel&) = delete;
  MainWindowModel& operator=(const MainWindowModel&) = delete;

  // The command line (before Initialise).
  void SetCommandLine(const CommandLine& line) { commandLine_ = line; }
  const CommandLine& Line() const { return commandLine_; }

  // Start-up and the dialog's initialisation, in order. False: the window
  // does not run (the view has been told to close with the exit code).
  bool Initialise(WindowLink& link);
  // Ends the robot link and the station.
  void Shutdown();

  // --- the buttons ---
  void SetDutText(std::string_view text) { dutText_ = std::string(text); }
  const std::string& DutText() const { return dutText_; }
  void StartTest();                 // 1001
  void LoadDll();                   // 1041
  void ClearUp();                   // 1060
  void CommonSetup();               // 1059
  void StepButton(int control);     // a button of StepButtons()
  void ClearList();                 // 1062
  void PositionStart(int position); // START of a position (0..7)
  void PositionReset(int position); // RESET
  void RobotManual();               // 1042
  void Calibration();               // 1043
  // The calibration dialog's STOP.
  void StopCalibration();
  // 1044 and closing; without asking, the box's default (OK) is taken.
  void Exit(bool ask = true);
  void SelectTab(int position);
  // The manual panel.
  std::vector<std::string> PanelInstruments() const;
  void PanelSelect(const std::string& id);
  void PanelSend(std::string_view text);
  void PanelReceive();
  void PanelSendReceive(std::string_view text);

  // --- StationWindow ---
  void OnPhoneMessage(const PhoneMessage& message) override;
  void ShowStatus(int position, int line, std::string_view text, Rgb colour) override;
  void ShowStepName(int position, std::string_view name) override;
  void SetProgress(int position, int value) override;
  void SetProgressColour(int position, Rgb colour) override;
  void SetStartCaption(int position, std::string_view caption) override;

  // --- RobotWindow ---
  void RobotEvent(int position, int code, const std::string& statusText) override;
  void ShowRobotStatus(std::string_view text) override;
  void ShowPlaceRow(int position, int line, std::string_view text, Rgb colour) override;
  void SetStatusColour(int position, Rgb colour) override;
  void SetStartText(std::string_view text) override;
  int ShownPosition() const override { return shown_; }

  // --- state ---
  const PlaceState& Place(int index) const { return places_.at(static_cast<size_t>(index)); }
  const WindowTexts& Texts() const { return texts_; }
  int Tab() const { return tab_; }
  int ExitRequests() const { return exitRequests_; }
  int StationTests() const { return tests_; }
  int StationFails() const { return fails_; }
  bool Initialised() const { return initialised_; }
  bool StartAllEnabled() const { return startAllEnabled_; }
  bool RobotManualEnabled() const { return robotManualEnabled_; }
  const CalibrationRun& CalibrationState() const { return *calibration_; }
  const std::vector<std::string>& Tabs() const { return tabs_; }
  std::string ShortName() const { return shortName_; }
  std::string Version() const { return version_; }
  Station* TheStation() { return station_.get(); }
  RobotLink* Robot() { return robot_.get(); }
  // The model's own window (robot events, timers); pumped with the link's.
  plat::MessageWindow& Window() { return *window_; }
  // The instrument line of a position as the tab shows it.
  std::string InstrumentLine(int position, bool ready) const;

 private:
  intptr_t Handle(const plat::WindowMessage& message);
  PlaceState* Live(int position);
  CTestPlan* Worker(int position) const;
  // The position's worker has set its modules up (a set-up mark is on).
  bool ModulesSetUp(int position) const;
  int CurrentPosition();  // -1 after "Wrong Dut Number"
  void ResetPlace(int position);
  void OnVerdict(int position, const std::array<std::string, 5>& fields);
  void Row(int position, int line, std::string_view text, Rgb colour);
  void StopAll();
  void EndProgram();
  void Act(const std::string& line);
  void Changed() { view_.Changed(); }
  void PanelError(const char* text);
  void ShowTotals();

  StationState& state_;
  MainWindowView& view_;
  MainWindowHooks hooks_;
  CommandLine commandLine_;
  ModelFile modelFile_;
  std::unique_ptr<StationChecks> ownChecks_;
  std::unique_ptr<Station> station_;
  std::unique_ptr<RobotLink> robot_;
  WindowLink* link_ = nullptr;
  std::unique_ptr<plat::MessageWindow> window_;
  std::unique_ptr<PanelBus> panel_;
  std::unique_ptr<CalibrationView> ownCalibrationView_;
  std::unique_ptr<CalibrationRun> calibration_;

  std::array<PlaceState, kPlaces> places_{};
  WindowTexts texts_;
  std::vector<std::string> tabs_;
  std::string dutText_ = "1";
  std::string shortName_, version_, bandList_;
  bool gpsOnly_ = false, rfCalibration_ = true;
  int tab_ = 0;
  int shown_ = 0;
  int tests_ = 0, fails_ = 0, passes_ = 0, totalSeconds_ = 0;
  int exitRequests_ = 0;
  int monitorFails_ = 0;
  bool exitAsked_ = false;  // an Exit (or code 64's Yes) was asked for
  bool initialised_ = false;
  std::atomic<bool> ended_{false};
  bool startAllEnabled_ = false;
  bool robotManualEnabled_ = false;
};

}  // namespace station
