/*
 * Judges measured values of a phone against their limits and records each verdict as a
 * comma-separated line in a file and as messages to the station window. The judging is a small
 * state machine in phone_: StartRun resets it, CompareResult moves it from a first failure to a
 * final one, and the footers read the failed step, failed item and last comparison time from it.
 * Both kinds of log share one file handle, so opening one closes the other. StartRun has to
 * precede a phone's first comparison, or the previous phone's state would still decide.
 */
#include "stationcore/results.h"

#include <climits>
#include <cmath>
#include <utility>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "stationcore/model_file.h"
#include "stationcore/text.h"

namespace station {
namespace {

constexpr const char* kCaption = "benchdesk";

// Whole seconds from a tick counter rather than the wall clock, so a clock adjustment does not
// distort a run time. Differences carry the rounding of both ends: ticks 1999 and 2000 give 1 and
// 2, a full second for one millisecond.
uint64_t NowSeconds() { return plat::GetTickCount64() / 1000; }

// Seconds since midnight, so 01:02:03.500 gives 3723.5. The date is lost, which is why
// SecondsField has to correct for midnight.
double TimeOfDaySeconds(const plat::LocalTime& t) {
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
}

// Truncation toward zero that never converts a NaN or an out-of-range value.
int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  // INT_MAX and INT_MIN are both exact as doubles, so these bounds are not blurred by rounding.
  // Infinities end here too; converting them to int would be undefined behaviour.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// The excess of a failing value over its limits, as a whole percentage of the
// limit range. A range of zero (or one that is not a finite number) has no
// percentage: 0 is printed.
int SpecOutPercent(double value, double low, double high) {
  // Stays 0 for a NaN, which is neither below nor above a limit.
  double excess = 0.0;
  if (value < low) {
    excess = value - low;
  } else if (value > high) {
    excess = value - high;
  }
  // The excess loses its fraction before the division. With limits 5 and 10, a value of 12.7
  // exceeds by 2.7, counts as 2 and gives 40; a value of 3.5 counts as -1 and gives -20. An excess
  // smaller than 1 therefore prints 0.
  const int d = TruncateToInt(excess);
  const double range = std::fabs(high - low);
  // Written as a negated comparison so that a NaN range is caught together with equal limits.
  if (!(range > 0.0) || !std::isfinite(range)) return 0;
  const double percent = d / range * 100.0;
  return std::isfinite(percent) ? TruncateToInt(percent) : 0;
}

// The name changes with the model, the day and the position, so later runs on the same day append
// to the same file. Positions count from 0 in the code and from 1 in the name: position 0 ends in
// _01.csv.
std::string FilePathText(const std::string& folder, const std::string& model, const plat::LocalTime& t,
                         int position) {
  return folder + Format("\\%s_%04d%02d%02d_%02d.csv", model.c_str(), t.year, t.month, t.day, position + 1);
}

// The cast keeps the division out of integers: 3 of 8 gives 37.5, not 0. A whole of 0 gives 0
// instead of dividing.
double Rate(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole * 100.0 : 0.0; }

}  // namespace

// Keeps an item in one column of one line: "TX,PWR" followed by a line end becomes "TX PWR".
// CompareResult also stores and compares names in this cleaned form, so a retry matches.
std::string CleanItemName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (char c : name) {
    if (c == '\r' || c == '\n') continue;
    clean.push_back(c == ',' ? ' ' : c);
  }
  return clean;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A pair is consumed as one line end; without skipping its second half it would come out as
    // two.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

ResultRecorder::ResultRecorder(ResultOptions options, StationWindow& window)
    : options_(std::move(options)), window_(window) {}

ResultRecorder::~ResultRecorder() { Close(); }

void ResultRecorder::StartRun() {
  phone_.compareState = kCompareNone;
  phone_.lastFailedStep = step::NO_STEP_FAILED;
  phone_.firstFailedItem.clear();
  phone_.runStartSeconds = NowSeconds();
  // A phone without any comparison has a test time of 0, not the time since
  // an earlier phone's last comparison.
  phone_.lastCompareSeconds = phone_.runStartSeconds;
}

void ResultRecorder::MarkPowerOn() { phone_.powerOnTimeOfDay = TimeOfDaySeconds(plat::GetLocalTime()); }

std::string ResultRecorder::SecondsField(uint64_t nowSeconds) const {
  if (options_.saveMilliSecond) {
    // The power-on time is from the wall clock. Power-on at 86390 and a comparison at 5 give
    // -86385, and adding one day makes 15 seconds; this covers a single midnight.
    double seconds = TimeOfDaySeconds(plat::GetLocalTime()) - phone_.powerOnTimeOfDay;
    if (seconds < 0) seconds += 86400.0;
    return Format("%f", seconds);
  }
  // Subtracted as signed numbers, so a start later than the given time gives a negative result
  // instead of a huge unsigned one.
  const long long seconds = static_cast<long long>(nowSeconds) - static_cast<long long>(phone_.runStartSeconds);
  return Format("%d", static_cast<int>(seconds));
}

// Works as a state machine: a failure in kCompareNone is a first failure, one in kCompareRetry is
// final. With failToContinue set nothing is dropped, so a failure in kCompareFailedOnce is again a
// first failure and one in kCompareFailed is again final.
int ResultRecorder::CompareResult(std::string_view rawName, double value, double low, double high) {
  const std::string name = CleanItemName(rawName);
  phone_.resultClass = kResultNotCompared;
  if ((phone_.compareState == kCompareFailedOnce || phone_.compareState == kCompareFailed) &&
      !options_.failToContinue) {
    // The first failing item of a step decides; the rest of the runner's
    // comparisons are dropped until the step runs again.
    return kStepFailed;
  }

  const uint64_t now = NowSeconds();
  // Both footers take the test time up to this moment, so whatever runs after the last comparison
  // does not count. Dropped comparisons do not move it.
  phone_.lastCompareSeconds = now;
  const std::string seconds = SecondsField(now);
  // The printed figures are rounded but the verdict uses the full value: 10.004 against an upper
  // limit of 10 prints as 10.00 and fails.
  const std::string line0 = std::string(BandName(phone_.radio)) + ")" + name + Format(",%6.2f,%6.2f,%6.2f", value, low, high);

  // Both limits belong to the passing range. A NaN fails both tests and is treated as a failure.
  if (low <= value && value <= high) {
    const std::string line = line0 + ",P," + seconds;
    phone_.resultClass = kResultPass;
    if (!WriteLine(line)) Message(Format("[%d]_Compare Result FILE write ERROR", options_.position));
    // Just the item that failed before can clear the failure. Other items passing earlier in the
    // retry leave the state alone, so a later failure is still final.
    if (phone_.compareState == kCompareRetry && name == phone_.firstFailedItem) {
      phone_.compareState = kCompareNone;
      phone_.lastFailedStep = step::NO_STEP_FAILED;
    }
    SendPhoneMessage(msg::kLogLine, line, false);
    ShowStatus(1, "PASS..", kGreen);
    return kStepPassed;
  }

  std::string line = line0 + ",F";
  // A first failure is logged without the seconds column and leaves lastFailedStep unset, since a
  // retry can still undo it.
  if (phone_.compareState == kCompareNone || phone_.compareState == kCompareFailedOnce) {
    phone_.resultClass = kResultFirstFailure;
    phone_.compareState = kCompareFailedOnce;
    phone_.firstFailedItem = name;
    SendPhoneMessage(msg::kLogLine, line, false);
    ShowStatus(1, "FAIL..", kDarkRed);
    if (!WriteLine(line)) Message(Format("[%d]_Compare Result FILE write ERROR", options_.position));
    return kStepFailed;
  }

  SendPhoneMessage(msg::kLogLine, Format("//__Spec Out_%dPersent", SpecOutPercent(value, low, high)), false);
  SendPhoneMessage(msg::kErrorLine, line0 + "," + seconds, false);
  line += "," + seconds;
  phone_.resultClass = kResultFinalFailure;
  phone_.compareState = kCompareFailed;
  // The footers derive the error code and the fail item from these fields. The item is replaced
  // even if another one failed first, so it names the final failure.
  phone_.lastFailedStep = phone_.currentStep;
  phone_.firstFailedItem = name;
  SendPhoneMessage(msg::kLogLine, line, false);
  ShowStatus(1, "FAIL..", kDarkRed);
  if (!WriteLine(line)) Message(Format("[%d]_Compare Result FILE write ERROR", options_.position));
  return kStepFailed;
}

// There are no limits to check, so the step passes even if the line could not be written. The
// comparison state and the test time stay as they were.
int ResultRecorder::ReportValue(std::string_view rawName, double value) {
  const std::string line =
      "//_" + std::string(BandName(phone_.radio)) + ")" + CleanItemName(rawName) + Format(",%.2f", value);
  phone_.resultClass = kResultNotCompared;
  SendPhoneMessage(msg::kLogLine, line, false);
  if (!WriteLine(line)) Message(Format("[%d]_Compare Result FILE write ERROR", options_.position));
  return kStepPassed;
}

bool ResultRecorder::Open(const std::string& windowsPath) {
  // Releases the earlier handle before file_ is overwritten, which would otherwise leak it.
  Close();
  path_ = plat::MapPath(windowsPath);
  file_ = std::fopen(path_.c_str(), "a+");
  return file_ != nullptr;
}

void ResultRecorder::WriteResultHeader() {
  options_.productionLog = false;
  const plat::LocalTime t = plat::GetLocalTime();
  // The model name is checked first because it becomes part of the path; a rejected name stops the
  // condition before Open is called.
  if (!IsModelName(options_.modelName) ||
      !Open(FilePathText(options_.dataFolder, options_.modelName, t, options_.position))) {
    Message(Format("[%d]_PrintHeader FILE open ERROR", options_.position));
    return;
  }
  const char* tester = "Unknown";
  switch (tester_.kind) {
    case kTester8960: tester = "8960"; break;
    case kTesterCmu200: tester = "CMU200"; break;
    case kTesterCmw: tester = "CMW500"; break;
    default: break;
  }
  const std::string rule(96, '=');
  WriteLine("");
  WriteLine(Format(",, <<<<<  %s #%d %s MAIN ADJ FUT  >>>>>", options_.modelName.c_str(), options_.position + 1,
                   tester));
  WriteLine("");
  WriteLine(Format("Date : %04d/%02d/%02d ", t.year, t.month, t.day));
  WriteLine(Format("Time : %02d:%02d:%02d ", t.hour, t.minute, t.second));
  WriteLine("");
  WriteLine(rule);
  WriteLine("Test Conditions ,,, Measured value ,, Lower Limit , Upper Limit , P/F , Sec");
  WriteLine(rule);
  // Pushes the header out of the stdio buffer at once. Measurement lines are not flushed one by
  // one; they follow with the footer or on closing.
  Flush();
}

void ResultRecorder::OpenDgsLog() {
  const plat::LocalTime t = plat::GetLocalTime();
  if (!IsModelName(options_.modelName) ||
      !Open(FilePathText(options_.logFolder, options_.modelName, t, options_.position))) {
    Message(Format("[%d]_EVT_MON_RESULT FILE CLOSE ERROR", options_.position));
  }
}

void ResultRecorder::WriteDgsHeader() {
  if (!IsOpen()) {
    Message(Format("[%d]_DGS PrintHeader FILE Write ERROR", options_.position));
    return;
  }
  const plat::LocalTime t = plat::GetLocalTime();
  // StartRun resets this step, so the choice works when the header is written after the step has
  // failed. The phone's own header fields are then left out and the model comes from the options.
  const bool unread = phone_.lastFailedStep == step::UN_READ_ERR;
  const std::string model = unread ? ModelShortName(options_.modelName) : phone_.header.model;

  WriteLine("");
  WriteLine(Format("#INIT %d", options_.position + 1));
  WriteLine("MODEL : " + model);
  if (!unread) {
    WriteLine("P/N : " + phone_.header.partNumber);
    WriteLine("S/W : " + phone_.header.softwareVersion);
  }
  WriteLine(Format("DATE : %04d/%02d/%02d", t.year, t.month, t.day));
  WriteLine(Format("TIME : %02d:%02d:%02d", t.hour, t.minute, t.second));
  WriteLine("TESTCODE : TOP03");
  WriteLine("LOGVERSION : Ver 1.5");
  switch (tester_.kind) {
    case kTester8960: WriteLine("INSTRUMENT : " + tester_.serial + "/AGILENT/8960"); break;
    case kTesterCmu200: WriteLine("INSTRUMENT : " + tester_.serial + "/ROHDE&SCHWARZ/CMU200"); break;
    case kTesterCmw: WriteLine("INSTRUMENT : " + tester_.serial + "/ROHDE&SCHWARZ/CMW500"); break;
    default: WriteLine("INSTRUMENT : 0000000000/UNKNOWN"); break;
  }
  WriteLine("FIRMWARE : " + tester_.firmware);
  WriteLine(Format("JIG : %d", options_.position + 1));
  WriteLine(Format("PROGRAM : QEX_CAL_V%d", options_.programVersion));
  WriteLine("INIFILE : " + model + "_CAL_V" + ModelVersion(options_.modelName));
  WriteLine("#TEST");
  // Opens a comment block that the second rule closes, so the column titles stand inside it.
  WriteLine("/*" + std::string(80, '='));
  WriteLine("Test Conditions, Measured Value, Lower Limit, Upper Limit, P/F, Sec, Code, Code Lsl, Code Usl");
  WriteLine(std::string(80, '=') + "*/");
  Flush();
}

void ResultRecorder::WriteDgsFooter() {
  if (!IsOpen()) {
    SendPhoneMessage(msg::kErrorLine, "Output File Not Opened", false);
    return;
  }
  WriteLine("#END");
  if (phone_.runResult == kRunPass) {
    WriteLine("RESULT : PASS");
    WriteLine("ERROR-CODE : ");
  } else {
    WriteLine("RESULT : FAIL");
    const StepId failed = phone_.lastFailedStep;
    // Code 0 is written bare and others get an E in front, so 7 becomes E7.
    WriteLine("ERROR-CODE : " + (failed == 0 ? Format("%d", failed) : Format("E%d", failed)));
  }
  const long long testTime =
      static_cast<long long>(phone_.lastCompareSeconds) - static_cast<long long>(phone_.runStartSeconds);
  WriteLine(Format("TEST-TIME : %d", static_cast<int>(testTime)));
  WriteLine("");
  WriteLine("\f");
  Flush();
}

void ResultRecorder::WriteResultFooter(const FooterFigures& figures) {
  if (!IsOpen()) {
    SendPhoneMessage(msg::kErrorLine, "Output File Not Opened", false);
    return;
  }
  const long long testTime =
      static_cast<long long>(phone_.lastCompareSeconds) - static_cast<long long>(phone_.runStartSeconds);
  const int stationTotal = figures.stationPasses + figures.stationFails;

  WriteLine("//" + std::string(92, '_'));
  WriteLine("// ,,,,,,, Printed in RF PRD. ");
  WriteLine("");
  WriteLine(Format("//PHONE #%d,Test Count : %d ,,Fail Count : %d,,Fail Rate : %.2f%% ", options_.position + 1,
                   figures.testCount, figures.failCount, figures.failRate));
  WriteLine(Format("//Total Test Count : %d,,,Total Fail Count : %d ,,Total Fail Rate: %5.2f%% ", stationTotal,
                   figures.stationFails, Rate(figures.stationFails, stationTotal)));
  std::string timeLine = Format("//Test Time = %3d Sec,,,", static_cast<int>(testTime));
  if (phone_.runResult == kRunPass) {
    // Whole seconds, rounded down: 400 over 6 passes gives 66. Without a pass the average is 0.
    const int average = figures.stationPasses > 0 ? figures.stationTestTime / figures.stationPasses : 0;
    timeLine += Format("Avg Time = %d Sec ", average);
  } else {
    // The item that failed the phone; a step that failed without a
    // comparison is named by its short name.
    const std::string item = !phone_.firstFailedItem.empty() ? phone_.firstFailedItem
                                                             : std::string(StepShortName(phone_.lastFailedStep));
    timeLine += "Fail Item : " + item + " ";
  }
  WriteLine(timeLine);
  WriteLine(Format("//Phone Error Count : %d,,,Fail Rate : %.2f %%", figures.otherFailures,
                   Rate(figures.otherFailures, figures.testCount)));
  WriteLine(Format("//Robot Error Count : %d,,,Fail Rate : %.2f %%", figures.startFailures,
                   Rate(figures.startFailures, figures.testCount)));
  WriteLine(Format("//NO Error Count : %d,,,Fail Rate : %.2f %%", 0, 0.0));
  WriteLine("");
  WriteLine("");
  WriteLine("");
  WriteLine("\f");
  Flush();
}

void ResultRecorder::SendPhoneMessage(int code, std::string_view text, bool toFile) {
  if (toFile) WriteLine(text);
  PhoneMessage message;
  // Packs position and code into one number: position 2 with code 5 gives 2005. Codes must stay
  // below 1000 or they would run into the position.
  message.data = static_cast<uint32_t>(options_.position * 1000 + code);
  message.text = std::string(text);
  window_.OnPhoneMessage(message);
}

// The result tells whether a file is open, which is what the callers' error messages depend on.
// Line ends inside the text are expanded before the closing one is added.
bool ResultRecorder::WriteLine(std::string_view line) {
  if (!file_) return false;
  const std::string text = WithCrLf(line);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputs("\r\n", file_);
  return true;
}

void ResultRecorder::Flush() {
  if (file_) std::fflush(file_);
}

void ResultRecorder::Close() {
  if (file_) std::fclose(file_);
  // Cleared so that a second call, such as the destructor's, does not close the same handle again.
  file_ = nullptr;
}

void ResultRecorder::ShowStatus(int line, std::string_view text, Rgb colour) {
  window_.ShowStatus(options_.position, line, text, colour);
}

void ResultRecorder::Message(const std::string& text) { plat::MessageBox(text, kCaption, plat::kMbOk); }

}  // namespace station
