// The step runners that measure, program and check the phone: the common and
// baseband steps, the WCDMA and GSM/EDGE checks and tuning steps (their band
// values: band_values.h), and the station's own steps; and the station-side
// checks that the engine calls around the steps.
//
// Every runner follows one pattern: check the bound entry point (missing:
// "Invalid function pointer - <name>" as an error row, also into the file,
// and kStepFailed), build the module's in-data zeroed from the model's values,
// call the export with the position's SystemParams (a failure returns
// kStepFailed at once: the module has reported through the position's
// callbacks), turn the out-data into result lines and return kStepPassed. A
// runner that compared items returns kStepPassed also when a comparison
// failed: the engine acts on the recorded comparison.
//
// Answers of the phone come through the common module's
// utmSendReceiveItpCommand, whose phone-side library has checked the echo and
// the closing "OK" and cut both off: the runners read their fields from that
// payload or from a whole answer line alike. An answer that does not parse
// fails the step with an error row; nothing unread is ever compared. Phone
// commands are handed to the module without their line end (the phone-side
// library adds it).
//
// Threads: every runner and check runs on its position's worker thread; the
// runners take no lock of their own (the GPIB board locks are inside the
// equipment access).
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "stationcore/station_state.h"
#include "stationcore/steps.h"
#include "stationcore/test_plan.h"

namespace station {

class Station;

// The fixed text that stands for the phone's model in the result header when
// the phone refused to give its head information.
inline constexpr const char* kHeadInfoRefused = "HEAD INFO ERROR";
// Widths of the head-information fields of the result header.
inline constexpr size_t kHeadFieldWidth = 30;

// The 1P-cell fail file of a position (index 0 to 7).
inline constexpr const char* kOnePCellFailFileFormat = "C:\\1PCell\\FailData_%d.txt";

// The station-side checks of the engine, and the phone answer check and the
// link clearing that the runners share. One object serves every position.
class StationSideChecks final : public StationChecks {
 public:
  int ReferenceCurrent(CTestPlan& plan) override;
  int HeadInformation(CTestPlan& plan) override;
  int FailRecord(CTestPlan& plan) override;
  int PhoneCommandCheck(CTestPlan& plan, std::string_view command, std::string_view expected) override;
  int ClearDevice(CTestPlan& plan) override;
};

// The runners of this header, bound to the station whose hand-over values
// (path marker, second-cell flag) and 1P-cell flag they read.
class StepRunners {
 public:
  explicit StepRunners(const Station& station) : station_(station) {}
  StepRunners(const StepRunners&) = delete;
  StepRunners& operator=(const StepRunners&) = delete;

  // The ids that have a runner here.
  static bool Serves(StepId id);
  // Enters a runner for each served id; the object must outlive the table's
  // use. Unregister takes them out again.
  void Register(StepRunnerTable& table);
  static void Unregister(StepRunnerTable& table);

  // Runs the runner of a served id: kStepPassed or kStepFailed (an id that is
  // not served passes).
  int Run(StepId id, CTestPlan& plan, int band, int modulation, int channel);

 private:
  bool OnePCell(CTestPlan& plan) const;
  int SetLoss(CTestPlan& plan);
  int WcdmaLoss(CTestPlan& plan);
  int GsmLoss(CTestPlan& plan);

  const Station& station_;
};

// What the runners read from a phone's answer (a payload or a whole line).
// Each gives false when the answer does not hold the fields.
namespace answer {
// "\r\nTEMP: %i, OK\r\n"
bool Temperature(std::string_view text, int& value);
// "\r\nLVBA: %i,%i,%i,%i, OK\r\n"
bool BatteryPoints(std::string_view text, std::array<int, 4>& values);
// The hour, minute and second of an RTC answer: fields 4, 5 and 6 of the
// comma-separated answer (the payload without the echo keeps the same
// places).
bool RtcTime(std::string_view text, int& hour, int& minute, int& second);
// "+GPSSTEST:1,%d"
bool GpsValue(std::string_view text, int& value);
}  // namespace answer

// The difference of two times of day in seconds (`pc` - `phone`), taken within
// plus or minus 12 hours: a phone one second behind at midnight gives 1.
int TimeOfDayDifference(int pcSeconds, int phoneSeconds);

// A hardware version that may go into a phone command: no double quote, no
// control character, no line end.
bool HardwareVersionIsClean(std::string_view version);

}  // namespace station
