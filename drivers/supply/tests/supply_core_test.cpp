// The driver's framework classes from the inside: the notification path, the
// status thread, pending errors, the record of settings and the type table.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base_supply.h"
#include "hpib_supply.h"
#include "ifc_power_supply.h"
#include "testkit/capture.h"

namespace voltsource {
namespace {

// Guards g_reports, which the test's thread and the status thread both append to: an error
// callback is a plain function without a context argument, so what it is told has to go through
// globals.
std::mutex g_lock;
std::vector<std::pair<std::string, std::string>> g_reports;
// Both pointers must be non-null, since each becomes a std::string here.
void RecordReport(const char* text, const char* caption) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_reports.emplace_back(text, caption);
}
std::vector<std::pair<std::string, std::string>> Reports() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_reports;
}

// A supply without a model: the base class with its status thread, whose
// decoding is recorded (and, when asked, reported as the models do).
class Probe : public CBasePowerSupply {
 public:
  // The id and type end up in the caption of each report ("instrument PS9 (HPTEST)"); the channel
  // count of 2 is what makes SetChannel(3) fail.
  Probe() : CBasePowerSupply(&RecordReport, this) {
    SetIdAndType("PS9", "HPTEST");
    SetChannelCount(2);
  }
  // The status thread calls DecodeStatus, which uses lock_, changed_ and decoded_. These members
  // are gone by the time the base destructor runs, so the thread has to be stopped here.
  ~Probe() override { StopSrqHandler(); }

  void Start() { StartSrqHandler(); }
  using CBasePowerSupply::Needs;
  using CBasePowerSupply::Record;

  // Runs on the status thread. The report is made before the status is stored, so once WaitDecoded
  // has seen the entry, the report and its pending error are already there.
  void DecodeStatus(uint8_t status) override {
    if (reportDecoded) ReportAsyncError(4, "decoded %d", status);
    std::lock_guard<std::mutex> guard(lock_);
    decoded_.push_back(status);
    changed_.notify_all();
  }
  // Gives up after ten seconds and returns what has come so far, so a lost status fails the
  // caller's comparison instead of hanging the test.
  std::vector<int> WaitDecoded(size_t count) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return decoded_.size() >= count; });
    return decoded_;
  }
  // Read by the status thread without the lock: set it before Start.
  bool reportDecoded = false;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> decoded_;
};

class SupplyCore : public ::testing::Test {
 protected:
  SupplyCore() {
    // The reports are global and outlive a test, and the tests below index them from 0.
    std::lock_guard<std::mutex> guard(g_lock);
    g_reports.clear();
  }
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
};

// Five notifications leave two entries. 0xD0 is 0x80 + 0x40 + 0x10 and arrives as -48; without RQS
// (0x40) and MAV (0x10), 0x80 is left. 0x28 has neither bit and stays whole. An entry wrongly
// queued by one of the first two calls would stand first in the list and break the comparison.
TEST_F(SupplyCore, NotificationQueuesWhatIsLeftAfterMavAndRqs) {
  Probe probe;
  probe.Start();
  auto user = reinterpret_cast<uintptr_t>(&probe);
  CBasePowerSupply::OnBusNotify(1, 0x50, user);                           // MAV and RQS only: nothing queued
  CBasePowerSupply::OnBusNotify(1, 0x40, user);                           // RQS only: nothing
  CBasePowerSupply::OnBusNotify(1, static_cast<int8_t>(0xD0), user);      // sign-extended: OPER summary left
  CBasePowerSupply::OnBusNotify(0x80, 0x28, user);                        // the event is not looked at
  CBasePowerSupply::OnBusNotify(1, 0x08, 0);                              // no object: ignored
  EXPECT_EQ(probe.WaitDecoded(2), (std::vector<int>{0x80, 0x28}));
  EXPECT_TRUE(probe.StatusThreadRunning());
}

// An error returned straight to its caller leaves nothing pending, while one found by the status
// thread has no caller: it is kept, given as 4 by the next CheckError and then forgotten.
TEST_F(SupplyCore, AStatusThreadErrorIsPendingOnceAndShownAgainInAlertMode) {
  Probe probe;
  probe.reportDecoded = true;
  probe.EnableErrorAlertInUserThread(true);
  probe.Start();
  EXPECT_EQ(probe.ReportError(2, "caller's own %s", "error"), 2);  // not kept for later
  EXPECT_EQ(probe.CheckError(), 0);
  // Any value other than 0 will do: it makes the invalidation visible below.
  probe.Record(1).voltage = 5;
  CBasePowerSupply::OnBusNotify(1, 0x08, reinterpret_cast<uintptr_t>(&probe));
  probe.WaitDecoded(1);

  EXPECT_EQ(probe.CheckError(), 4);
  EXPECT_EQ(probe.CheckError(), 0);
  EXPECT_EQ(probe.Settings(1).voltage, 0) << "the record is invalidated";
  auto reports = Reports();
  // The caller's error, the status thread's report, and its repetition with the "Offline error
  // detected" caption. The event log still holds a single warning with id 4.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].first, "caller's own error");
  EXPECT_EQ(reports[1].first, "decoded 8");
  EXPECT_EQ(reports[1].second, "ERROR in driver (voltsource.dll) for instrument PS9 (HPTEST)");
  EXPECT_EQ(reports[2].first, "decoded 8");
  EXPECT_EQ(reports[2].second, "Offline error detected: ERROR in driver (voltsource.dll) for instrument PS9 (HPTEST)");
  EXPECT_EQ(events.FindAll({.source = "voltsource", .type = plat::EventType::Warning, .id = 4u}).size(), 1u);
}

// Valid channels run from 1 to the channel count. The tolerance lies between 0.00001, which counts
// as unchanged, and 0.00002, which is sent.
TEST_F(SupplyCore, ChannelBoundsAndTrackingTolerance) {
  Probe probe;
  EXPECT_EQ(probe.SetChannel(0), 2);
  EXPECT_EQ(probe.SetChannel(3), 2);
  EXPECT_EQ(probe.SetChannel(2), 0);
  EXPECT_EQ(probe.Channel(), 2);
  EXPECT_EQ(Reports()[0].first, "The channel 0 is invalid for this instrument!\n");

  EXPECT_TRUE(probe.Needs(5.0, 5.0));  // tracking off: always sent
  probe.SetStateTracking(true);
  EXPECT_FALSE(probe.Needs(5.0, 5.0));
  EXPECT_FALSE(probe.Needs(5.00001, 5.0));
  EXPECT_FALSE(probe.Needs(0.0, -0.00001));
  EXPECT_TRUE(probe.Needs(5.00002, 5.0));
  EXPECT_TRUE(probe.Needs(2, 1));
  EXPECT_FALSE(probe.Needs(2, 2));
}

TEST_F(SupplyCore, InvalidatingTheRecordKeepsTheFilterCounts) {
  Probe probe;
  // Record hands out channel 3 although Probe has two channels. The reference stays good across
  // the invalidation, which resets the entry in place.
  ChannelSettings& ch = probe.Record(3);
  ch.voltage = 4;
  ch.outputState = 1;
  ch.plc = 10;
  ch.filterCount = 7;
  probe.InvalidateCachedState();
  EXPECT_EQ(ch.voltage, 0);
  // The reset values are not all zero: the output state goes to 2, the polarity to 5 and plc to
  // 1.0.
  EXPECT_EQ(ch.outputState, 2);
  EXPECT_EQ(ch.polarity, 5);
  EXPECT_EQ(ch.plc, 1.0);
  EXPECT_EQ(ch.filterCount, 7);
}

// Each call must return 1 and report exactly one text, without touching the pointers it was given.
// SetTimeout returns nothing that is checked, so its report is the only sign. The texts are
// compared in call order.
TEST_F(SupplyCore, BaseOperationsWithoutModelOrBus) {
  Probe probe;
  double value = 0;
  char answer[8];
  int length = sizeof answer;
  EXPECT_EQ(probe.SetVoltage(1, 0), 1);
  EXPECT_EQ(probe.MeasurePeakCurrent(&value, nullptr), 1);
  EXPECT_EQ(probe.SetParameter(19, true), 1);
  EXPECT_EQ(probe.SetParameter(12, 1, true), 1);
  EXPECT_EQ(probe.ResetOnCondition(), 1);
  EXPECT_EQ(probe.ShowWindow(1), 1);
  EXPECT_EQ(probe.Send("*CLS"), 1);
  EXPECT_EQ(probe.SendReceive("*IDN?", answer, &length), 1);
  probe.SetTimeout(1.0);
  std::vector<std::string> texts;
  for (const auto& report : Reports()) texts.push_back(report.first);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Method SetVoltage is not implemented.", "Method MeasurePeakCurrent is not implemented.",
                       "Method SetParameter (bool) is not implemented.",
                       "Method SetParameter (int) is not implemented.",
                       "Method Reset is not implemented.", "Invalid pointer in method ShowWindow.",
                       "Invalid pointer in method Send.", "Invalid pointer in method SendReceive.",
                       "Invalid pointer in method SetTimeout."}));
}

TEST(SupplyTypeTable, RowsAndChannelRules) {
  size_t count = 0;
  const TTypeRow* rows = TypeTable(&count);
  // A row added to or taken from the table changes this count and the last index below.
  ASSERT_EQ(count, 47u);
  EXPECT_STREQ(rows[0].name, "HP6621A");
  EXPECT_STREQ(rows[46].name, "E3648a");
  struct Case {
    const char* type;
    int classId;
    int channels;
  };
  // The class alone does not give the channels: class 0 has types with 2, 3 and 4, and in class 7
  // the KI2306 has 2 but the KI2308 has 1.
  const Case cases[] = {
      {"HP6621A", 0, 2},  {"hp6622a", 0, 2},  {"HP6623A", 0, 3}, {"HP6624A", 0, 4}, {"HP6627A", 0, 4},
      {"HP6632A", 1, 1},  {"HP66309D", 2, 2}, {"hp66309b", 2, 2}, {"HP66311B", 3, 1}, {"HP6642A", 4, 1},
      {"KI2303-PJ", 5, 1}, {"KI2304", 6, 1},  {"KI2306", 7, 2},  {"KI2308", 7, 1},  {"E3632A", 8, 1},
  };
  for (const Case& c : cases) {
    const TTypeRow* row = FindType(c.type);
    // Stops the test before a missing row is dereferenced.
    ASSERT_NE(row, nullptr) << c.type;
    EXPECT_EQ(row->classId, c.classId) << c.type;
    EXPECT_EQ(ChannelsOfType(c.type), c.channels) << c.type;
  }
  EXPECT_EQ(FindType("E3631A"), nullptr);
  EXPECT_EQ(FindType(""), nullptr);
}

// With false the last two characters are cut, with true the text ends at the carriage return; the
// leading HP goes in both. "HP6632A\r\n" has nine characters: two off each end leave "6632A".
TEST(HpibModel, NeverReadsOutsideTheAnswer) {
  struct Case {
    const char* answer;
    bool toCarriageReturn;
    const char* model;
  };
  const Case cases[] = {
      {"HP6632A\r\n", false, "6632A"},
      {"HP6632A\r\n", true, "6632A"},
      {"HP", false, ""},             // shorter than its line end
      {"HP6", false, ""},            // the two characters cut are the model's
      {"HP6\r", true, "6"},          // a carriage return: up to it
      {"\rHP6632A\n", true, ""},     // the carriage return before the P
      {"xx", true, ""},              // no HP at all
      {"HP66\r\n", true, "66"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HpibModelOf(c.answer, c.toCarriageReturn), c.model) << c.answer;
}

}  // namespace
}  // namespace voltsource
