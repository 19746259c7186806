// Service requests and the status thread: trips, conditions and instrument
// errors reported once and returned as 4 on the next call.
#include "supply_bench.h"

#include <functional>

namespace supplytest {
namespace {

// After something the status thread reports: the call that was running when
// it came may already return 4; exactly one call returns it.
void ExpectPendingOnce(CIfcPowerSupply* handle, int resultOfTheTriggeringCall) {
  double voltage = 0;
  int next = dllMeasureVoltage(handle, &voltage);
  if (resultOfTheTriggeringCall == 4) {
    EXPECT_EQ(next, 0);
  } else {
    EXPECT_EQ(resultOfTheTriggeringCall, 0);
    EXPECT_EQ(next, 4);
  }
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
}

struct TripCase {
  const char* name;
  testkit::SimSupplyConfig (*model)();
  // Brings the supply to the trip; returns the result of the call that trips
  // (the calls before it cannot trip; on a second round any of them may
  // already return the pending 4).
  std::function<int(CIfcPowerSupply*, testkit::SimSupply&)> trip;
  const char* report;
  // Takes the cause away before the protection is cleared.
  std::function<int(CIfcPowerSupply*, testkit::SimSupply&)> removeCause;
  int output;
};
void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

class SupplyTrips : public SupplyTest, public ::testing::WithParamInterface<TripCase> {};

TEST_P(SupplyTrips, ReportedOnceThenClearedByTheProtectionReset) {
  const TripCase& c = GetParam();
  Bench bench(c.model());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);

  int result = c.trip(handle, bench.supply);
  ASSERT_TRUE(events.WaitFor({.source = "voltsource", .id = 4u, .text = c.report}));
  ASSERT_TRUE(A().WaitFor(c.report));
  ExpectPendingOnce(handle, result);
  EXPECT_EQ(A().Count(c.report), 1u);
  EXPECT_EQ(A().Count(), 1u) << A().All().back().text;
  auto output = bench.supply.Output(c.output);
  EXPECT_TRUE(output.overCurrentTripped || output.overVoltageTripped);

  ASSERT_EQ(c.removeCause(handle, bench.supply), 0);
  ASSERT_EQ(dllResetProtection(handle), 0);
  output = bench.supply.Output(c.output);
  EXPECT_FALSE(output.overCurrentTripped || output.overVoltageTripped);
  EXPECT_TRUE(output.on);
  EXPECT_GT(output.current, 0);

  // The same trip again is reported again and cleared again: the clear is
  // sent every time it is asked, not once per object.
  c.trip(handle, bench.supply);
  ASSERT_TRUE(A().WaitFor(c.report, 2));
  c.removeCause(handle, bench.supply);
  double voltage = 0;
  dllMeasureVoltage(handle, &voltage);  // the pending 4 is taken by now
  ASSERT_EQ(dllResetProtection(handle), 0);
  output = bench.supply.Output(c.output);
  EXPECT_FALSE(output.overCurrentTripped || output.overVoltageTripped);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SupplyTrips,
    ::testing::Values(
        TripCase{"OverCurrent66311B", &testkit::SimSupply::Hp66311B,
                 [](CIfcPowerSupply* h, testkit::SimSupply& s) {
                   s.SetLoad(1, 10.0);
                   dllSetVoltage(h, 5, 0);
                   dllSetCurrentLimit(h, 0.1, 0, imOn);
                   return dllSetOutput(h, imOn);
                 },
                 "Over current protection tripped.",
                 [](CIfcPowerSupply*, testkit::SimSupply& s) {
                   s.SetLoad(1, 1000.0);
                   return 0;
                 },
                 1},
        TripCase{"OverCurrent6642A", &testkit::SimSupply::Hp6642A,
                 [](CIfcPowerSupply* h, testkit::SimSupply& s) {
                   s.SetLoad(1, 10.0);
                   dllSetCurrentLimit(h, 0.1, 0, imOn);
                   dllSetOutput(h, imOn);
                   return dllSetVoltage(h, 5, 0);
                 },
                 "Over current protection tripped.",
                 [](CIfcPowerSupply*, testkit::SimSupply& s) {
                   s.SetLoad(1, 1000.0);
                   return 0;
                 },
                 1},
        TripCase{"OverVoltageE3632A", &testkit::SimSupply::E3632A,
                 [](CIfcPowerSupply* h, testkit::SimSupply& s) {
                   s.SetLoad(1, 1000.0);
                   dllSetOutput(h, imOn);
                   return dllSetVoltage(h, 10, 8);  // protection at 8.5 V
                 },
                 "The overvoltage protection circuit has tripped.",
                 [](CIfcPowerSupply* h, testkit::SimSupply&) { return dllSetVoltage(h, 5, 0); }, 1},
        TripCase{"OverCurrentOnTheSecondOutputOf66309D", []() { return testkit::SimSupply::Hp66309D(); },
                 [](CIfcPowerSupply* h, testkit::SimSupply& s) {
                   s.SetLoad(2, 10.0);
                   dllSetCurrentLimit(h, 1, 0, imOn);  // the protection, on channel 1
                   dllSetChannel(h, 2);
                   dllSetVoltage(h, 5, 0);
                   dllSetCurrentLimit(h, 0.1, 0, imNoChange);
                   return dllSetOutput(h, imOn);
                 },
                 "Over current protection tripped on channel 2.",
                 [](CIfcPowerSupply*, testkit::SimSupply& s) {
                   s.SetLoad(2, 1000.0);
                   return 0;
                 },
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupplyTest, ConstantCurrentModeIsReportedFromTheOperationRegister) {
  Bench bench(testkit::SimSupply::Hp6642A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.supply.SetLoad(1, 10.0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  ASSERT_EQ(dllSetCurrentLimit(handle, 0.1, -1, imOff), 0);
  int result = dllSetOutput(handle, imOn);
  ASSERT_TRUE(A().WaitFor("Constant current mode."));
  ExpectPendingOnce(handle, result);
  EXPECT_TRUE(Contains(bench.supply.Writes(), "STAT:OPER?"));
}

TEST_F(SupplyTest, InstrumentErrorsAreReadFromTheQueueAndNeverUsedAsFormats) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  int result = dllSend(handle, "BOGUS:CMD 1");
  EXPECT_EQ(result, 0);  // the raw send itself succeeds
  ASSERT_TRUE(A().WaitFor("Undefined header"));
  ExpectPendingOnce(handle, 0);

  // Two entries at once, one with conversions in it.
  bench.supply.PushError(-310, "System error %s %n 100%");
  bench.supply.PushError(-350, "Queue overflow");
  ASSERT_TRUE(A().WaitFor("Queue overflow"));
  auto reports = A().All();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[reports.size() - 2].text, "System error %s %n 100%");
  EXPECT_TRUE(events.Find({.source = "voltsource", .id = 4u, .text = "System error %s %n 100%"}));
  double voltage = 0;
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 4);
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
}

TEST_F(SupplyTest, AnAsyncErrorInvalidatesTheRecordOfSettings) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllSetStateTracking(handle, 1), 0);
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);
  bench.supply.PushError(-330, "Self-test failed");
  ASSERT_TRUE(A().WaitFor("Self-test failed"));
  double voltage = 0;
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 4);
  bench.Take();
  ASSERT_EQ(dllSetVoltage(handle, 5, 0), 0);  // the supply may have lost it: sent again
  EXPECT_EQ(bench.Take(), std::vector<std::string>{"VOLT 5.000000"});
}

TEST_F(SupplyTest, AlertModeShowsStatusThreadErrorsAgainOnTheCallersThread) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  ASSERT_EQ(dllEnableErrorAlertInUserThread(handle, true), 0);

  // An error of the caller's own thread is reported once, there.
  EXPECT_EQ(dllSetOutput(handle, 9), 2);
  bench.supply.PushError(-330, "Self-test failed");
  ASSERT_TRUE(A().WaitFor("Self-test failed"));
  double voltage = 0;
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 4);
  auto reports = A().All();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "Invalid output state in method SetOutput");
  EXPECT_EQ(reports[1].text, "Self-test failed");
  EXPECT_NE(reports[1].thread, std::this_thread::get_id());
  EXPECT_EQ(reports[2].text, "Self-test failed");
  EXPECT_EQ(reports[2].caption,
            "Offline error detected: ERROR in driver (voltsource.dll) for instrument PS1 (HP66311B)");
  EXPECT_EQ(reports[2].thread, std::this_thread::get_id());
  EXPECT_EQ(dllMeasureVoltage(handle, &voltage), 0);
  EXPECT_EQ(A().Count(), 3u);
}

TEST_F(SupplyTest, ASilentSupplyTimesOut) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  EXPECT_EQ(dllSetTimeout(handle, 0.2), 0);
  bench.supply.SetSilent(true);
  double current = 0;
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 5);
  EXPECT_TRUE(A().Has("Timeout during wait for message available in method SendReceive."));
  EXPECT_TRUE(A().Has("Error code 6 from busbroker"));
  char answer[16];
  int length = sizeof answer;
  EXPECT_EQ(dllSendReceive(handle, "*IDN?", answer, &length), 6);

  // A negative time-out is none, not a wait without end.
  EXPECT_EQ(dllSetTimeout(handle, -1), 0);
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 5);
  bench.supply.SetSilent(false);
  EXPECT_EQ(dllSetTimeout(handle, 0), 0);  // the answer's notification comes before the first look
  EXPECT_EQ(dllMeasureCurrent(handle, &current), 0);
}

// Every bit of a model's status tables is decoded, whether or not its reset
// enables it.
TEST_F(SupplyTest, StatusTablesDecodeEveryBitTheyName) {
  struct Case {
    const char* idn;
    const char* language;
    int status;
    const char* query;
    const char* bits;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"HEWLETT-PACKARD,6642A,0,A.00.04", "TMSL", 0x08, "STAT:QUES?", "1536",
       {"Remote inhibit state.", "Output unregulated."}},
      {"HEWLETT-PACKARD,6642A,0,A.00.04", "TMSL", 0x08, "STAT:QUES?", "19",
       {"Over voltage protection tripped.", "Over current protection tripped.", "Over temperature condition."}},
      {"HEWLETT-PACKARD,E3632A,0,1.7-5.0-1.0", nullptr, 0x80, "STAT:OPER?", "1024", {"Constant current mode."}},
  };
  clock.SetAutoAdvance(false);  // answers come by notification
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idn);
    A().Clear();
    Scripted s;
    ASSERT_TRUE(s.ok);
    s.ps.On("*IDN?").Answer(std::string(c.idn) + "\n");
    if (c.language) s.ps.On("SYST:LANG?").Answer(std::string(c.language) + "\n");
    s.Answer(c.query, c.bits);
    Handle handle;
    ASSERT_EQ(handle.Init("PS1"), 0);
    s.ps.RaiseServiceRequest(c.status | 0x40);
    ASSERT_TRUE(A().WaitFor(c.reports.back()));
    std::vector<std::string> texts;
    for (const Report& r : A().All()) texts.push_back(r.text);
    EXPECT_EQ(texts, c.reports);
  }
}

}  // namespace
}  // namespace supplytest
