/*
 * Drives a ResultRecorder through whole phone runs and single calls, then checks what reaches the
 * result file, the production log, the window messages and the prompts. Files are made under a
 * temporary root and time comes from a virtual clock, so file names, dates and elapsed seconds are
 * repeatable and whole files can be compared with stored golden ones. A file has to be opened
 * first, by WriteResultHeader or OpenDgsLog, before compared items can be read back from it. Much
 * of the rest turns on the compareState in Phone(), which decides whether an item is written,
 * dropped, retried or failed for good; the tests set it by hand where the engine would.
 */
#include "stationcore/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_test_support.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

using testing::DataFile;
using testing::PromptRecorder;
using testing::ReadFile;
using testing::RecordingWindow;
using testing::TempStationRoot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives each test its own disk root, clock, window and recorder. Tests call Recorder() first,
// since FileLines() dereferences recorder_, which is null until then.
class ResultsTest : public ::testing::Test {
 protected:
  // Starts at 14:07:09.250 on 2024-03-05; the date ends up in the file names as 20240305. Both
  // output folders are created here because the recorder reports an error when they are absent.
  ResultsTest() : clock_(1'000'000) {
    clock_.SetTimeOfDay({2024, 3, 5, 0, 14, 7, 9, 250});
    std::filesystem::create_directories(root_.DriveC("data"));
    std::filesystem::create_directories(root_.DriveC("DGS/LOGS"));
  }

  // Replaces any earlier recorder, so a reference from a previous call dangles afterwards.
  // Positions count from 0 but file names count from 1: position 1 writes
  // ABC_X_V12_20240305_02.csv.
  ResultRecorder& Recorder(int position = 0) {
    ResultOptions options;
    options.position = position;
    options.modelName = "ABC_X_V12";
    options.dataFolder = "C:\\data";
    recorder_ = std::make_unique<ResultRecorder>(options, window_);
    return *recorder_;
  }

  // Flushes, then rereads the whole file from disk, so it can be called repeatedly in a test and
  // returns everything written so far, not just the new lines.
  std::vector<std::string> FileLines() {
    std::vector<std::string> lines;
    recorder_->Flush();
    const std::string text = ReadFile(recorder_->FilePath());
    size_t start = 0;
    // Only text closed by CR LF counts as a line: "a\r\nb" yields just "a". A lone line feed stays
    // inside its line, so it would show up in a comparison.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Members are destroyed in reverse order: recorder_ goes first, while the window, the clock and
  // the folder holding its file still exist. Keep it declared last.
  TempStationRoot root_;
  testkit::ScopedVirtualClock clock_;
  PromptRecorder prompts_;
  RecordingWindow window_;
  std::unique_ptr<ResultRecorder> recorder_;
};

// One phone as the engine runs it: LOOP_START, power-on (file opened, phone
// header written), the start-time item, the measuring steps, the footers.
enum class FileKind { Result, ProductionLog };

// The golden files contain times taken from these clock steps, so changing an Advance or the order
// of calls means changing the expected files too. The result footer is left to the caller, which
// supplies its own counts.
void RunPhone(ResultRecorder& r, testkit::VirtualClock& clock, FileKind kind, bool passing) {
  r.StartRun();
  clock.Advance(1000);
  if (kind == FileKind::Result) {
    r.WriteResultHeader();
  } else {
    r.OpenDgsLog();
  }
  r.MarkPowerOn();
  clock.Advance(2500);
  if (kind == FileKind::ProductionLog) {
    // The phone's identity must be in place before WriteDgsHeader, which writes it into the log.
    r.Phone().header = {"SGH-Q705", "GH97-11871A", "Q705XXJA1"};
    r.WriteDgsHeader();
  }
  r.CompareResult("iStartTimeMs", 2480, 0, 10000);

  if (passing) {
    r.Phone().currentStep = step::UTM_GSMEDGE_TUNE_XOCALIBRATION;
    r.Phone().radio = {0, BandSystem::Gsm, 0, 0};
    clock.Advance(1000);
    r.CompareResult("GsmCXO TarFreqerr, XOFineT Min\r\n", -38, -100, 100);
    r.Phone().radio.bandIndex = -1;
    r.ReportValue("Battery Cal - dLowVBAT", 3.4012);
    r.Phone().runResult = kRunPass;
  } else {
    // The thermistor item has equal limits, so only exactly 512 would pass. The first failure
    // leaves kCompareFailedOnce; the same item failing again under kCompareRetry becomes
    // kCompareFailed.
    r.Phone().currentStep = step::UTM_BASEBAND_THERMISTOR_CHECK;
    clock.Advance(1000);
    r.CompareResult("Thermister Check", 501, 512, 512);
    EXPECT_EQ(r.Phone().compareState, kCompareFailedOnce);
    r.Phone().compareState = kCompareRetry;  // the engine runs the step again
    // This brings the time since MarkPowerOn to 2500 + 1000 + 1500 = 5000 ms, the 5.000000
    // expected on the error line.
    clock.Advance(1500);
    r.CompareResult("Thermister Check", 499, 512, 512);
    EXPECT_EQ(r.Phone().compareState, kCompareFailed);
    r.Phone().runResult = kRunFail;
  }
  clock.Advance(2000);
  r.WriteDgsFooter();
}

TEST_F(ResultsTest, GoldenResultFileOfPassingPhone) {
  ResultRecorder& r = Recorder(1);
  r.Tester() = {kTester8960, "GB46310412", "A.05.20"};
  RunPhone(r, clock_, FileKind::Result, true);
  // The third figure is the second as a percentage of the first: 1 of 5 is 20.0.
  r.WriteResultFooter({5, 1, 20.0, 12, 3, 300, 1, 0});
  r.Close();
  EXPECT_EQ(r.FilePath(), root_.DriveC("data/ABC_X_V12_20240305_02.csv"));
  EXPECT_EQ(ReadFile(r.FilePath()), ReadFile(DataFile("result_pass.csv")));
  EXPECT_FALSE(r.Options().productionLog);  // the result file replaces the production log
  EXPECT_TRUE(prompts_.Texts().empty());
}

TEST_F(ResultsTest, GoldenResultFileOfFailingPhone) {
  ResultRecorder& r = Recorder(0);
  // Elapsed time is then written with a fraction, such as 3.250000, where the default gives whole
  // seconds, such as 7. The option takes effect although the recorder already exists.
  r.Options().saveMilliSecond = true;
  r.Tester() = {kTesterCmu200, "101234", "V5.10"};
  RunPhone(r, clock_, FileKind::Result, false);
  r.WriteResultFooter({3, 2, 200.0 / 3, 10, 4, 250, 0, 2});
  r.Close();
  EXPECT_EQ(r.FilePath(), root_.DriveC("data/ABC_X_V12_20240305_01.csv"));
  EXPECT_EQ(ReadFile(r.FilePath()), ReadFile(DataFile("result_fail.csv")));
}

// The file has the same name as the result file of this position and day; only the folder,
// DGS/LOGS instead of data, tells them apart.
TEST_F(ResultsTest, GoldenProductionLogOfPassingPhone) {
  ResultRecorder& r = Recorder(1);
  r.Tester() = {kTester8960, "GB46310412", "A.05.20"};
  RunPhone(r, clock_, FileKind::ProductionLog, true);
  r.WriteResultFooter({5, 1, 20.0, 12, 3, 300, 1, 0});
  r.Close();
  EXPECT_EQ(r.FilePath(), root_.DriveC("DGS/LOGS/ABC_X_V12_20240305_02.csv"));
  EXPECT_EQ(ReadFile(r.FilePath()), ReadFile(DataFile("dgs_pass.csv")));
}

TEST_F(ResultsTest, GoldenProductionLogOfFailingPhone) {
  ResultRecorder& r = Recorder(0);
  r.Options().saveMilliSecond = true;
  r.Tester() = {kTesterCmu200, "101234", "V5.10"};
  RunPhone(r, clock_, FileKind::ProductionLog, false);
  r.WriteResultFooter({3, 2, 200.0 / 3, 10, 4, 250, 0, 2});
  r.Close();
  EXPECT_EQ(ReadFile(r.FilePath()), ReadFile(DataFile("dgs_fail.csv")));

  // The failing retry also reached the error list, with its percentage.
  EXPECT_EQ(window_.Texts(msg::kErrorLine),
            (std::vector<std::string>{"NONE)Thermister Check,499.00,512.00,512.00,5.000000"}));
  // With both limits at 512 the range is zero, so there is nothing to take a percentage of and 0
  // is logged.
  const auto log = window_.Texts(msg::kLogLine);
  EXPECT_NE(std::find(log.begin(), log.end(), "//__Spec Out_0Persent"), log.end());
  EXPECT_EQ(r.Phone().lastFailedStep, step::UTM_BASEBAND_THERMISTOR_CHECK);
  EXPECT_EQ(r.Phone().firstFailedItem, "Thermister Check");
}

// Every comparison with NaN is false, so a check that only looked for a value below low or above
// high would let NaN pass. It has to fail as a value or as either limit, even between minus and
// plus infinity.
TEST_F(ResultsTest, LimitsAreInclusiveAndNaNFails) {
  struct Case {
    double value, low, high;
    int result;
  } const cases[] = {
      {10, 10, 20, kStepPassed},   {20, 10, 20, kStepPassed},   {15, 10, 20, kStepPassed},
      {9.99, 10, 20, kStepFailed}, {20.01, 10, 20, kStepFailed}, {512, 512, 512, kStepPassed},
      {kNaN, 10, 20, kStepFailed}, {15, kNaN, 20, kStepFailed},  {15, 10, kNaN, kStepFailed},
      {kNaN, -kInf, kInf, kStepFailed}, {kInf, 0, 1, kStepFailed}, {1e300, 0, 1, kStepFailed},
  };
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  for (const Case& c : cases) {
    // Without this reset, the first failing case would leave kCompareFailedOnce and the cases
    // after it would be dropped as failures, whatever their values.
    r.Phone().compareState = kCompareNone;
    EXPECT_EQ(r.CompareResult("item", c.value, c.low, c.high), c.result)
        << c.value << " in [" << c.low << ", " << c.high << "]";
    EXPECT_EQ(r.Phone().resultClass, c.result == kStepPassed ? kResultPass : kResultFirstFailure);
  }
}

TEST_F(ResultsTest, ResultLineFields) {
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  r.StartRun();
  // A comma in the name would add a column, so it becomes a space, giving two spaces before the
  // 10, and the trailing line end is removed. Numbers are rounded to two decimals and padded to
  // six characters.
  r.CompareResult("Low, 10\r\n", 9.6, 10, 20);
  // Lets the second item be compared at all after the first one failed.
  r.Phone().compareState = kCompareNone;
  r.Phone().radio = {2, BandSystem::Wcdma, 0, 0};
  clock_.Advance(7000);
  r.CompareResult("Pmax", 23.456, 21, 25);
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "NONE)Low  10,  9.60, 10.00, 20.00,F");
  // A passing line ends with the elapsed seconds, here the 7000 ms the clock moved; a failing line
  // stops at F.
  EXPECT_EQ(lines[1], "WCDMA4_1700)Pmax, 23.46, 21.00, 25.00,P,7");
  EXPECT_EQ(window_.statuses.back().text, "PASS..");
  EXPECT_EQ(window_.statuses.back().line, 1);
  EXPECT_EQ(window_.statuses.back().colour, kGreen);
}

// Subtracting times of day gives 1.75 - 86398.5 = -86396.75 seconds; only with a day of 86400
// added does it come to the true 3.25.
TEST_F(ResultsTest, SecondsSincePowerOnWrapAtMidnight) {
  clock_.SetTimeOfDay({2024, 3, 5, 0, 23, 59, 58, 500});
  ResultRecorder& r = Recorder();
  r.Options().saveMilliSecond = true;
  r.OpenDgsLog();
  r.MarkPowerOn();
  clock_.Advance(3250);  // 00:00:01.750 next day
  r.CompareResult("item", 1, 0, 2);
  EXPECT_EQ(FileLines().back(), "NONE)item,  1.00,  0.00,  2.00,P,3.250000");
}

TEST_F(ResultsTest, OneFailurePerStepUnlessFailToContinue) {
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  r.StartRun();
  r.CompareResult("first", 5, 0, 1);
  EXPECT_EQ(r.CompareResult("second", 7, 0, 1), kStepFailed);
  EXPECT_EQ(r.CompareResult("third", 0.5, 0, 1), kStepFailed);  // even a passing item is dropped
  EXPECT_EQ(FileLines().size(), 1u);
  EXPECT_EQ(r.Phone().firstFailedItem, "first");

  // Lifts the block within the same step: "second", dropped a moment ago, is now compared and
  // written, and the state remains kCompareFailedOnce.
  r.Options().failToContinue = true;
  r.CompareResult("second", 7, 0, 1);
  EXPECT_EQ(r.Phone().compareState, kCompareFailedOnce);
  EXPECT_EQ(FileLines().size(), 2u);
  EXPECT_EQ(FileLines().back(), "NONE)second,  7.00,  0.00,  1.00,F");
}

// A retry belongs to the item that failed. Only "gain" passing ends it and returns the state to
// kCompareNone.
TEST_F(ResultsTest, RetryOfTheSameItemClearsTheFailure) {
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  r.StartRun();
  r.Phone().currentStep = 406;
  r.CompareResult("gain", 5, 0, 1);
  r.Phone().compareState = kCompareRetry;

  // Another item passing on the retry leaves the retry under way.
  EXPECT_EQ(r.CompareResult("other", 0.5, 0, 1), kStepPassed);
  EXPECT_EQ(r.Phone().compareState, kCompareRetry);
  EXPECT_EQ(r.Phone().lastFailedStep, step::NO_STEP_FAILED);

  // Overwritten so that the check below shows the pass itself storing NO_STEP_FAILED, not a value
  // left from before.
  r.Phone().lastFailedStep = 0;
  EXPECT_EQ(r.CompareResult("gain", 0.5, 0, 1), kStepPassed);
  EXPECT_EQ(r.Phone().compareState, kCompareNone);
  EXPECT_EQ(r.Phone().lastFailedStep, step::NO_STEP_FAILED);
}

// The expected figures drop the fraction of the distance past the limit before relating it to the
// range: 25.9 in [10, 20] is 5 over, so 50 and not 59, and 9.6 is 0 under. Below the low limit the
// sign is negative: -5 gives -15 of 10, or -150. Undefined results become 0, and huge ones stop at
// the ends of the int range.
TEST_F(ResultsTest, SpecOutPercentageNeverDividesByZero) {
  struct Case {
    double value, low, high;
    const char* text;
  } const cases[] = {
      {9.6, 10, 20, "//__Spec Out_0Persent"},
      {25.9, 10, 20, "//__Spec Out_50Persent"},
      {-5, 10, 20, "//__Spec Out_-150Persent"},
      {499, 512, 512, "//__Spec Out_0Persent"},
      {kNaN, 0, 1, "//__Spec Out_0Persent"},
      {1e300, 0, 1, "//__Spec Out_2147483647Persent"},
      {5, kInf, kInf, "//__Spec Out_0Persent"},
      {-kInf, 0, 1, "//__Spec Out_-2147483648Persent"},
  };
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  for (const Case& c : cases) {
    window_.messages.clear();
    // A retry under way plus the matching item name makes this failure final, and it is the final
    // failure whose percentage is expected here as the first message.
    r.Phone().compareState = kCompareRetry;
    r.Phone().firstFailedItem = "item";
    EXPECT_EQ(r.CompareResult("item", c.value, c.low, c.high), kStepFailed);
    ASSERT_FALSE(window_.messages.empty());
    EXPECT_EQ(window_.messages.front().text, c.text) << c.value << " in [" << c.low << ", " << c.high << "]";
    EXPECT_EQ(r.Phone().resultClass, kResultFinalFailure);
  }
}

// A reported value is outside the compare states: it is written even after a failure that would
// drop a compared item, and it leaves that state untouched. Its line starts with "//_" and carries
// neither limits nor a verdict.
TEST_F(ResultsTest, ValueWithoutLimits) {
  ResultRecorder& r = Recorder(3);
  r.OpenDgsLog();
  r.Phone().radio = {1, BandSystem::Gsm, 0, 0};
  r.Phone().compareState = kCompareFailedOnce;
  EXPECT_EQ(r.ReportValue("dHigh,VBAT\n", -0.126), kStepPassed);
  EXPECT_EQ(r.Phone().compareState, kCompareFailedOnce);
  EXPECT_EQ(r.Phone().resultClass, kResultNotCompared);
  EXPECT_EQ(FileLines().back(), "//_DCS1800)dHigh VBAT,-0.13");
  ASSERT_EQ(window_.messages.size(), 1u);
  // Message data is position times 1000 plus the code: 3 * 1000 + 14.
  EXPECT_EQ(window_.messages[0].data, 3014u);
}

TEST_F(ResultsTest, FileProblemsAreReportedAndDoNotStopTheRun) {
  // Takes away both folders the fixture made, so neither the result file nor the production log
  // can be opened.
  std::filesystem::remove_all(root_.DriveC("data"));
  std::filesystem::remove_all(root_.DriveC("DGS"));
  ResultRecorder& r = Recorder(4);
  r.WriteResultHeader();
  r.OpenDgsLog();
  r.WriteDgsHeader();
  // The verdict depends on the limits alone; a failed write raises a prompt but doesn't fail the
  // phone. ReportValue uses the same prompt text, which is why it is expected twice.
  EXPECT_EQ(r.CompareResult("item", 1, 0, 2), kStepPassed);
  EXPECT_EQ(r.ReportValue("value", 1), kStepPassed);
  r.WriteDgsFooter();
  r.WriteResultFooter({});
  EXPECT_EQ(prompts_.Texts(), (std::vector<std::string>{
                                  "[4]_PrintHeader FILE open ERROR",
                                  "[4]_EVT_MON_RESULT FILE CLOSE ERROR",
                                  "[4]_DGS PrintHeader FILE Write ERROR",
                                  "[4]_Compare Result FILE write ERROR",
                                  "[4]_Compare Result FILE write ERROR",
                              }));
  EXPECT_EQ(window_.Texts(msg::kErrorLine),
            (std::vector<std::string>{"Output File Not Opened", "Output File Not Opened"}));
}

TEST_F(ResultsTest, UnreadableHeaderLogsTheModelName) {
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  // With this step recorded, the phone's header strings are not used: the model comes from the
  // first part of ABC_X_V12, and the part number and software lines are left out, which moves DATE
  // up to index 3.
  r.Phone().lastFailedStep = step::UN_READ_ERR;
  r.Phone().header = {"junk", "junk", "junk"};
  r.WriteDgsHeader();
  const auto lines = FileLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "MODEL : ABC");
  EXPECT_EQ(lines[3], "DATE : 2024/03/05");  // no P/N and S/W lines
  EXPECT_EQ(lines[7], "INSTRUMENT : 0000000000/UNKNOWN");
  EXPECT_EQ(lines[11], "INIFILE : ABC_CAL_V12");

  r.Phone().runResult = kRunFail;
  r.Phone().lastFailedStep = 0;
  r.WriteDgsFooter();
  const auto after = FileLines();
  // The footer is appended to the same file, so its lines are counted from the end.
  EXPECT_EQ(after[after.size() - 4], "ERROR-CODE : 0");
}

// All counts are zero, so every rate and the average time must come out as 0 without a division by
// zero. Position 0 is shown as phone 1.
TEST_F(ResultsTest, FooterRatesWithNoPhonesCounted) {
  ResultRecorder& r = Recorder();
  r.OpenDgsLog();
  r.StartRun();
  r.Phone().runResult = kRunPass;
  r.WriteResultFooter({});
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[3], "//PHONE #1,Test Count : 0 ,,Fail Count : 0,,Fail Rate : 0.00% ");
  EXPECT_EQ(lines[4], "//Total Test Count : 0,,,Total Fail Count : 0 ,,Total Fail Rate:  0.00% ");
  EXPECT_EQ(lines[5], "//Test Time =   0 Sec,,,Avg Time = 0 Sec ");
  EXPECT_EQ(lines[6], "//Phone Error Count : 0,,,Fail Rate : 0.00 %");
}

// Both messages reach the window; the last argument decides whether the text is also written to
// the file, so only the second appears there.
TEST_F(ResultsTest, MessagesCarryThePositionAndGoToTheFileOnRequest) {
  ResultRecorder& r = Recorder(7);
  r.OpenDgsLog();
  r.SendPhoneMessage(msg::kErrorLine, "// Sequence Error", false);
  r.SendPhoneMessage(msg::kErrorLine, "Invalid function pointer - utmSetSystem", true);
  ASSERT_EQ(window_.messages.size(), 2u);
  EXPECT_EQ(window_.messages[0].data, 7012u);
  EXPECT_EQ(window_.messages[0].Position(), 7);
  EXPECT_EQ(window_.messages[0].Code(), 12);
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"Invalid function pointer - utmSetSystem"}));
}

// Module texts carry their own line ends ("function name, line feed,
// message"); in the file every line ends in CR LF, as in the rest of it.
TEST_F(ResultsTest, LineEndsInsideATextBecomeCrLf) {
  // CR LF, a lone CR and a lone LF each count as one line end. The recorder then adds its own, so
  // a text already ending in a line feed is followed by an empty line.
  struct Case {
    const char* text;
    const char* written;
  } const cases[] = {
      {"utmSetSystem\nscripted failure", "utmSetSystem\r\nscripted failure\r\n"},
      {"one\r\ntwo", "one\r\ntwo\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"ends in a line feed\n", "ends in a line feed\r\n\r\n"},
  };
  for (FileKind kind : {FileKind::Result, FileKind::ProductionLog}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      ResultRecorder& r = Recorder(kind == FileKind::Result ? 2 : 3);
      if (kind == FileKind::Result) {
        r.WriteResultHeader();
      } else {
        r.OpenDgsLog();
      }
      // Text already in the file, such as the result header, is cut off by its length, leaving
      // only what the message added.
      const std::string before = ReadFile(r.FilePath());
      r.SendPhoneMessage(msg::kErrorLine, c.text, true);
      r.Flush();
      EXPECT_EQ(ReadFile(r.FilePath()).substr(before.size()), c.written);
      r.Close();
      // The next case uses the same position and date, hence the same file name, and has to start
      // without this case's text. The file is closed first because an open one can't be removed on
      // every platform.
      std::filesystem::remove(r.FilePath());
    }
  }
}

}  // namespace
}  // namespace station
