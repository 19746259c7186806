// Limit comparison and the result files of one phone position.
//
// Every measured item of a phone is compared with its lower and upper limit by
// CompareResult, which writes the item's result line to the phone's file and
// to the window and drives the item retry of the sequence engine through the
// compare state. Each phone run writes into one file: the per-phone result
// file (battery/GPS position) or the production log; both end with the same
// footers. Lines end in CR LF and keep the layout that the factory's tools
// read.
//
// One ResultRecorder belongs to one position's worker and is used on that
// worker's thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "stationcore/station_window.h"
#include "stationcore/steps.h"

namespace station {

// Step results.
inline constexpr int kStepPassed = 10;
inline constexpr int kStepFailed = -10;

// The compare state of a phone: what the engine does after a runner.
enum CompareState : int {
  kCompareNone = 0,        // nothing failed
  kCompareFailedOnce = 1,  // an item failed once: the step is to be run again
  kCompareRetry = 2,       // the retry is under way
  kCompareFailed = 3,      // an item failed on the retry
};

// The class of the last comparison.
enum ResultClass : int {
  kResultFirstFailure = 0,
  kResultPass = 1,
  kResultFinalFailure = 2,
  kResultNotCompared = 4,
};

// Run results of a phone.
enum RunResult : int { kRunning = 0, kRunPass = 1, kRunFail = -1, kRunStartFailure = -2 };

// Tester kinds found by identification.
enum TesterKind : int { kTesterUnknown = 0, kTester8960 = 1, kTesterCmu200 = 2, kTesterCmw = 4 };

struct TesterIdentity {
  int kind = kTesterUnknown;
  std::string serial;    // identification text of the production log
  std::string firmware;  // firmware text
};

// What the phone's header read fills.
struct PhoneHeaderInfo {
  std::string model;
  std::string partNumber;
  std::string softwareVersion;
};

// Per-phone state that the comparison and the engine share.
struct PhoneResults {
  StepId currentStep = step::ENUM_FUNCTION_INDEX_NULL;
  RadioState radio;
  int compareState = kCompareNone;
  std::string firstFailedItem;
  StepId lastFailedStep = step::NO_STEP_FAILED;
  int resultClass = kResultNotCompared;
  int runResult = kRunning;
  uint64_t runStartSeconds = 0;     // stored by LOOP_START
  uint64_t lastCompareSeconds = 0;  // time of the last comparison
  double powerOnTimeOfDay = 0.0;    // seconds since midnight, with milliseconds
  int startDurationMs = 0;          // the phone's start-up time
  PhoneHeaderInfo header;
};

struct ResultOptions {
  int position = 0;  // 0..7
  std::string modelName;
  bool failToContinue = false;
  bool saveMilliSecond = false;  // [COMMON] SaveMilliSecond of the model
  // The production log switch. On by default: without it an RF calibration
  // position would open no file at all and lose every result line. Opening
  // the result file (battery/GPS position) switches it off.
  bool productionLog = true;
  int programVersion = 129;
  std::string dataFolder = ".\\data";
  std::string logFolder = "C:\\DGS\\LOGS";
};

// Counts of the footer of the result file, kept by the worker and the window.
struct FooterFigures {
  int testCount = 0;        // phones run at this position
  int failCount = 0;        // phones failed at this position
  double failRate = 0.0;    // the position's fail rate in percent, as the window shows it
  int stationPasses = 0;
  int stationFails = 0;
  int stationTestTime = 0;  // seconds, summed by the window over the passed phones
  int startFailures = 0;    // phones whose power-on failed
  int otherFailures = 0;    // every other failed phone
};

class ResultRecorder {
 public:
  ResultRecorder(ResultOptions options, StationWindow& window);
  ~ResultRecorder();
  ResultRecorder(const ResultRecorder&) = delete;
  ResultRecorder& operator=(const ResultRecorder&) = delete;

  ResultOptions& Options() { return options_; }
  PhoneResults& Phone() { return phone_; }
  TesterIdentity& Tester() { return tester_; }

  // LOOP_START: clears the compare state and the first failed item, sets the
  // last failed step id to NO_STEP_FAILED and stores the run's start time.
  void StartRun();
  // The power-on step: stores the phone's power-on time of day.
  void MarkPowerOn();

  // Compares value with [low, high] (both inclusive; NaN fails) and writes the
  // result line. Returns kStepPassed or kStepFailed; the verdict that the
  // engine acts on is the compare state.
  int CompareResult(std::string_view name, double value, double low, double high);
  // Records a measured value without limits. Returns kStepPassed.
  int ReportValue(std::string_view name, double value);

  // Opens the per-phone result file ".\data\<model>_<date>_<nn>.csv" and
  // writes its header; switches the production log off.
  void WriteResultHeader();
  // Opens the production log "C:\DGS\LOGS\<model>_<date>_<nn>.csv".
  void OpenDgsLog();
  void WriteDgsHeader();
  // The footers at the end of every phone, in this order, into the open file.
  void WriteDgsFooter();
  void WriteResultFooter(const FooterFigures& figures);

  // A message to the window; with toFile also a line of the open file.
  void SendPhoneMessage(int code, std::string_view text, bool toFile);
  // One line of the open file (CR LF added); false when no file is open.
  bool WriteLine(std::string_view line);
  void Flush();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::filesystem::path& FilePath() const { return path_; }

 private:
  bool Open(const std::string& windowsPath);
  void ShowStatus(int line, std::string_view text, Rgb colour);
  void Message(const std::string& text);
  std::string SecondsField(uint64_t nowSeconds) const;

  ResultOptions options_;
  StationWindow& window_;
  PhoneResults phone_;
  TesterIdentity tester_;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

// An item name as it stands in a result line: commas become blanks, carriage
// returns and line feeds are removed.
std::string CleanItemName(std::string_view name);

// The text with every line end inside it (a bare line feed, a bare carriage
// return or both) written as CR LF, as the result file and the production log
// end their lines.
std::string WithCrLf(std::string_view text);

}  // namespace station
