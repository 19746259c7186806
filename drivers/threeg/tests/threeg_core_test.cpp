// The tester object's machinery: reports, asynchronous errors and their
// replay, notification and the status thread, calibration, numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

#include "base_tester.h"
#include "benchplat/clock.h"
#include "testkit/capture.h"
#include "testkit/report_capture.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe3::CBase3gppMobileTester;
using A = testkit::Reports<31>;
using B = testkit::Reports<32>;

// A tester that runs its status thread without a bus, decoding by a script.
class StatusTester : public CBase3gppMobileTester {
 public:
  StatusTester(const void* owner, ErrorMessageCallback callback) : CBase3gppMobileTester(owner, callback) {}
  // Ends the status thread while decode, seen and the DecodeStatus override still exist; left to
  // the base destructor, the thread could call into a derived part that is already gone.
  ~StatusTester() override { Shutdown(); }
  // Runs on the status thread and has no lock of its own, so a test sets it before Start.
  std::function<void(StatusTester&, int, int)> decode;
  // Written on the status thread and read by the tests, on both sides under seenLock.
  std::vector<int> seen;
  std::mutex seenLock;
  void Start() { StartStatusThread(); }
  using CBase3gppMobileTester::Shutdown;
  bool ResponseReady() { return responseReady_.IsSet(); }

 protected:
  // Records the status before the script runs and lets go of the lock first, so that a script that
  // blocks does not hold up a test looking at seen.
  void DecodeStatus(int event, int status) override {
    {
      std::lock_guard<std::mutex> guard(seenLock);
      seen.push_back(status);
    }
    if (decode) decode(*this, event, status);
  }
};

// Polls in real time, 2000 times 2 ms or at least about 4 s, whatever a virtual clock shows. The
// last look after the loop catches a change made during the final sleep.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class ThreegCore : public ::testing::Test {
 protected:
  // A and B record into static state, so without the clearing one test's reports would show up in
  // the counts of the next.
  void SetUp() override {
    A::Clear();
    B::Clear();
  }
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
  // Only the addresses matter: each is a separate owner key for one registered callback.
  int ownerA = 0, ownerB = 0, ownerBox1 = 0, ownerBox2 = 0;
};

TEST_F(ThreegCore, ReportsGoToTheLogAndEveryCallbackWithABoxPerEntry) {
  StatusTester tester(&ownerA, A::Mode());
  tester.RegisterErrorMessageCallback(&ownerB, B::Mode());
  tester.RegisterErrorMessageCallback(&ownerBox1, testkit::MessageBoxMode());
  tester.RegisterErrorMessageCallback(&ownerBox2, testkit::MessageBoxMode());
  {
    driverframe::CDeferredBoxes scope;  // as every export opens one
    EXPECT_EQ(tester.Reset(), 1);
    EXPECT_EQ(prompts.Count(), 0u);  // not while the call runs
  }
  // The boxes held back appear when the scope closes. One report and two box entries give two
  // prompts, although both entries were registered with the same mode.
  EXPECT_EQ(prompts.Count(), 2u);
  ASSERT_EQ(A::Count(), 1u);
  EXPECT_EQ(A::Last().text, "Method Reset is not implemented.");
  EXPECT_EQ(A::Last().caption, "ERROR in driver (cellprobe3.dll) for instrument  ()");
  EXPECT_EQ(B::Count(), 1u);
  EXPECT_TRUE(events.Find({.source = "cellprobe3", .type = plat::EventType::Warning, .id = 1u,
                           .text = "Method Reset is not implemented."}));
  // Stub texts of their own.
  struct Row {
    std::function<int(CBase3gppMobileTester&)> call;
    const char* text;
  };
  // The text cannot be derived from the method's name, hence a table: SetDownlinkPowerLevel2
  // answers with "SetDownlinkPowerLevel (enum)", SetParameterInteger with plain "SetParameter".
  const Row rows[] = {
      {[](auto& t) { return t.SetChannelPowerMeasurementConditions(18, 2); }, "Method SetDetectorMode is not implemented."},
      {[](auto& t) { return t.SetDownlinkPowerLevel2(1); }, "Method SetDownlinkPowerLevel (enum) is not implemented."},
      {[](auto& t) { return t.SetDownlinkPowerLevel(-60.0); }, "Method SetDownlinkPowerLevel (double) is not implemented."},
      {[](auto& t) { return t.GetMeasuredSpectrumEmissionMask(nullptr, nullptr, 0, nullptr); },
       "Method GetMeasuredSpectrumEmissionMask (MarginToMask) is not implemented."},
      {[](auto& t) { return t.SetReceiverMeasurementConditions2(1, 0.95); },
       "Method SetReceiverMeasurementConditions using Confidence level and BER requirement is not implemented."},
      {[](auto& t) { return t.SetParameterInteger(1, 1); }, "Method SetParameter is not implemented."},
      {[](auto& t) { return t.SetPhysicalChannel2(1, 2, 3, 4); }, "Method SetPhysicalChannel is not implemented."},
      {[](auto& t) { return t.GetMeasuredBitErrorRate4(nullptr, nullptr); }, "Method GetMeasuredBitErrorRate is not implemented."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(tester), 1) << row.text;
    EXPECT_EQ(A::Last().text, row.text);
  }
  // Parameter 0 gives 0, while 1 gives 2 with a parameter error; the integer form above is a stub
  // that gives 1 for the same number.
  EXPECT_EQ(tester.SetParameterDouble(0, 1.0), 0);
  EXPECT_EQ(tester.SetParameterDouble(1, 1.0), 2);
  EXPECT_EQ(A::Last().text, "Parameter error in method SetParameter (double).");
  // Starting from 'x' shows that the 0 found afterwards was written by the call.
  char property = 'x';
  EXPECT_EQ(tester.GetInstrumentPropertyParallelTest(1, &property), 0);
  EXPECT_EQ(property, 0);
}

TEST_F(ThreegCore, InstrumentTextsReachTheCallbackVerbatim) {
  StatusTester tester(&ownerA, A::Mode());
  // The percent signs are the point: if the finished text were used as a format a second time, %s,
  // %n and %d would take arguments that nobody passed.
  const std::string text = "instrument responded: 100%s%n%d";
  tester.ReportAsyncError(4, "%s", text.c_str());
  EXPECT_EQ(A::Last().text, text);
  // A message over 1023 characters is cut, and still reported with its code.
  events.Clear();
  // 22 characters of prefix and 2000 of x make 2022, of which the first 1023 arrive.
  tester.ReportAsyncError(4, "instrument responded: %s", std::string(2000, 'x').c_str());
  EXPECT_EQ(A::Last().text.size(), 1023u);
  EXPECT_TRUE(events.Find({.source = "cellprobe3", .id = 4u}));
}

TEST_F(ThreegCore, CheckErrorGivesFourOnceWithReplayOnlyWithAlerts) {
  for (bool alert : {false, true}) {
    SCOPED_TRACE(alert ? "alerts in the user thread" : "no alerts");
    A::Clear();
    StatusTester tester(&ownerA, A::Mode());
    tester.EnableErrorAlertInUserThread(alert);
    tester.decode = [](StatusTester& t, int, int status) { t.ReportAsyncError(4, "Status byte %d.", status); };
    tester.Start();
    EXPECT_EQ(tester.CheckError(), 0);
    // The bus callback is static and finds the tester through the user value. Bit 0x04 is queued
    // for the status thread, whose script then reports with code 4.
    CBase3gppMobileTester::OnBusNotify(1, 0x04, reinterpret_cast<uintptr_t>(&tester));
    ASSERT_TRUE(WaitUntil([] { return A::Count() == 1; }));
    EXPECT_EQ(A::Last().text, "Status byte 4.");
    // The code stays stored until the user asks: the first call hands out the 4 and clears it, the
    // second finds nothing.
    EXPECT_EQ(tester.CheckError(), 4);
    EXPECT_EQ(tester.CheckError(), 0);
    // With alerts on, the first CheckError sends the stored report through the callback again,
    // under the "Offline error detected" caption. The count is 2 and not 3 because the second
    // CheckError has nothing left to replay.
    if (alert) {
      ASSERT_EQ(A::Count(), 2u);
      EXPECT_EQ(A::Last().caption, "Offline error detected: ERROR in driver (cellprobe3.dll) for instrument  ()");
      EXPECT_EQ(A::Last().text, "Status byte 4.");
    } else {
      EXPECT_EQ(A::Count(), 1u);
    }
  }
}

TEST_F(ThreegCore, NotificationBits) {
  struct Row {
    int status;
    bool ready;
    int queued;  // -1: nothing queued
  };
  // Bit 0x10 sets the ready flag, and 0x10 and 0x40 are both taken out before queuing: 0x11 sets
  // the flag and queues 0x01, 0x41 queues 0x01 only. Bits above the low byte are dropped, so 0x140
  // becomes 0x40 and then 0. A status that ends up as 0 is not queued.
  const Row rows[] = {{0x10, true, -1}, {0x50, true, -1}, {0x40, false, -1}, {0x41, false, 0x01},
                      {0x11, true, 0x01}, {0x00, false, -1}, {0x140, false, -1}, {0x84, false, 0x84}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // A new tester for each row, as a ready flag set by one row would spoil the next.
    StatusTester tester(&ownerA, A::Mode());
    tester.Start();
    CBase3gppMobileTester::OnBusNotify(1, row.status, reinterpret_cast<uintptr_t>(&tester));
    // Statuses are decoded in order, so once the marker is seen the row's own status has either
    // been decoded or was never queued. Without it, a row that queues nothing would look the same
    // as a slow thread.
    CBase3gppMobileTester::OnBusNotify(1, 0x02, reinterpret_cast<uintptr_t>(&tester));  // a marker behind it
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> guard(tester.seenLock);
      return !tester.seen.empty() && tester.seen.back() == 0x02;
    }));
    EXPECT_EQ(tester.ResponseReady(), row.ready);
    std::lock_guard<std::mutex> guard(tester.seenLock);
    std::vector<int> expected;
    if (row.queued >= 0) expected.push_back(row.queued);
    expected.push_back(0x02);
    EXPECT_EQ(tester.seen, expected);
  }
  CBase3gppMobileTester::OnBusNotify(1, 0x10, 0);  // no object: ignored
}

TEST_F(ThreegCore, StatusThreadDrainsInOrderAndEmptyWakeUpsDoNothing) {
  StatusTester tester(&ownerA, A::Mode());
  std::atomic<bool> release{false};
  tester.decode = [&](StatusTester&, int, int status) {
    // Holds the thread inside the first status, so that the others pile up in the queue behind it.
    if (status == 1) WaitUntil([&] { return release.load(); });
  };
  tester.Start();
  const auto user = reinterpret_cast<uintptr_t>(&tester);
  // Status bytes without the message-available and request bits, so that
  // each one is queued as it is.
  std::vector<int> statuses;
  // Gives 1 to 15, 32 to 47 and 128 to 136, which is 15 + 16 + 9 = 40 values, all within one byte.
  for (int s = 1; statuses.size() < 40; ++s)
    if (!(s & 0x50)) statuses.push_back(s);
  CBase3gppMobileTester::OnBusNotify(1, statuses[0], user);
  // While the thread drains, more notifications come from another thread.
  std::thread notifier([&] {
    for (size_t i = 1; i < statuses.size(); ++i) CBase3gppMobileTester::OnBusNotify(1, statuses[i], user);
  });
  notifier.join();
  // Released only after the join, so all 39 later notifications have been made while the first
  // status was still held.
  release = true;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(tester.seenLock);
    return tester.seen.size() == statuses.size();
  }));
  {
    std::lock_guard<std::mutex> guard(tester.seenLock);
    EXPECT_EQ(tester.seen, statuses);
  }
  // The script reports nothing, so any code or report here would have come from the queue handling
  // itself.
  EXPECT_EQ(tester.CheckError(), 0);
  EXPECT_EQ(A::Count(), 0u);
}

TEST_F(ThreegCore, DestructionWaitsForTheStatusThread) {
  // Does not run by itself here: the time limit in Shutdown passes only when the test advances the
  // clock.
  testkit::ScopedVirtualClock clock;
  std::atomic<bool> inCall{false}, callDone{false}, release{false};
  auto tester = std::make_unique<StatusTester>(&ownerA, A::Mode());
  tester->decode = [&](StatusTester&, int, int) {
    inCall = true;
    // WaitUntil sleeps in real time, so advancing the virtual clock does not end this call early.
    WaitUntil([&] { return release.load(); });  // a bus call that takes its time
    callDone = true;
  };
  tester->Start();
  CBase3gppMobileTester::OnBusNotify(1, 0x04, reinterpret_cast<uintptr_t>(tester.get()));
  ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));
  std::atomic<bool> destroyed{false};
  // Shutdown blocks until the status thread is done, so it needs a thread of its own while the
  // test moves the clock and gives the release.
  std::thread destroyer([&] {
    tester->Shutdown();
    destroyed = true;
  });
  // Past the limit (21 s on the clock) the 6 is reported and the wait goes on.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // Only once Shutdown is waiting on the clock; time advanced before that would not count towards
  // its limit.
  clock.Advance(21000);
  ASSERT_TRUE(WaitUntil([] { return A::Contains("Unable to terminate the SRQ processor in the destructor method."); }));
  EXPECT_FALSE(destroyed.load());
  release = true;
  destroyer.join();
  EXPECT_TRUE(callDone.load());
  // Taken while the object still exists and used afterwards as a bare number. The late status 0x14
  // carries both the ready bit and a bit to queue, so neither path may touch the old address.
  const auto gone = reinterpret_cast<uintptr_t>(tester.get());
  tester.reset();
  // A notification the bus picked up before the end reaches nothing.
  CBase3gppMobileTester::OnBusNotify(1, 0x14, gone);
}

// ---------------------------------------------------------------------------
// Calibration and numbers

TEST_F(ThreegCore, CalibrationWithThisDriversRules) {
  StatusTester tester(&ownerA, A::Mode());
  EXPECT_EQ(tester.GetCalibrationFactor(1e9, 95), 0.0);
  EXPECT_EQ(tester.SetCalibrationFactor(1.0e9, 1.0, 95), 0);
  EXPECT_EQ(tester.SetCalibrationFactor(1.0e9 + 0.005, 1.000005, 95), 0);  // the same point
  EXPECT_EQ(tester.Table(95).Count(), 1);
  // Same frequency but a factor that differs by more than the tolerance: refused, and the first
  // value stays.
  EXPECT_EQ(tester.SetCalibrationFactor(1.0e9 + 0.005, 2.0, 95), 2);
  EXPECT_NE(A::Last().text.find("has already been set to (1.000000), new value (2.000000)."), std::string::npos);
  EXPECT_EQ(tester.SetCalibrationFactor(2.0e9, 3.0, 95), 0);
  // Linear between the points: halfway from 1 to 2 GHz gives halfway from 1.0 to 3.0.
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1.5e9, 95), 2.0);
  // Outside the points the nearest end value holds. Carrying the line on would give 0.0 at 0.5 GHz
  // and 5.0 at 3 GHz.
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(0.5e9, 95), 1.0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(3e9, 95), 3.0);
  // 96 holds once it has a first point, a 0.0 dB loss included.
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1.5e9, 96), 2.0);
  // Until this call 96 answered with the 2.0 of table 95. The test for an own value must therefore
  // ask whether points exist, not whether the factor is nonzero.
  EXPECT_EQ(tester.SetCalibrationFactor(1.5e9, 0.0, 96), 0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1.5e9, 96), 0.0);
  // Refused input.
  const double bad[] = {NAN, INFINITY, -INFINITY};
  // Each value is tried as the frequency and as the factor, since either would upset the
  // comparisons and the interpolation.
  for (double v : bad) {
    EXPECT_EQ(tester.SetCalibrationFactor(v, 1.0, 95), 2);
    EXPECT_EQ(A::Last().text, "Invalid calibration factor in method SetCalibrationFactor.");
    EXPECT_EQ(tester.SetCalibrationFactor(1e9, v, 95), 2);
  }
  EXPECT_EQ(tester.SetCalibrationFactor(1e9, 1.0, 94), 2);
  EXPECT_EQ(A::Last().text, "Invalid LinkDirection value in method SetCalibrationFactor.");
  // The result is a plain double, so a wrong direction is signalled by a thrown int instead of a
  // return code.
  EXPECT_THROW(tester.GetCalibrationFactor(1e9, 97), int);
  // Needed before the fill: its point at 1000 MHz has the factor 999 and would clash with the 1.0
  // stored above.
  EXPECT_EQ(tester.ClearCalibrationFactorTable(), 0);
  // 1023 points at the most.
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(tester.SetCalibrationFactor(1e6 * (i + 1), i, 95), 0) << i;
  // The table holds 1 to 1023 MHz. A point between the last two and one beyond the end are both
  // refused, so the limit does not depend on where the point would go.
  EXPECT_EQ(tester.SetCalibrationFactor(1022.5e6, 1.0, 95), 2);
  EXPECT_EQ(A::Last().text, "Data overflow in calibration factors array in method SetCalibrationFactor.");
  EXPECT_EQ(tester.SetCalibrationFactor(5000e6, 1.0, 95), 2);
}

TEST(ThreegNumbers, UarfcnAndParsing) {
  struct Row {
    int uarfcn;
    double downlinkMHz, uplinkMHz;
  };
  const Row rows[] = {
      {10562, 2112.4, 2112.4}, {9612, 1922.4, 1922.4}, {1537, 2112.4, 1687.5}, {687, 1987.5, 807.5},
      {688, 807.7, 807.7},     {4192, 765.5, 838.4},   {4193, 838.6, 838.6},   {3967, 738.5, 795.5},
      {3968, 738.7, 793.6},    {287, 1907.5, 1907.5},  {288, 1907.7, 727.7},
  };
  // The basis is a fifth of the number in MHz: 10562 gives 2112.4. Some ranges add an offset: 1537
  // gives 307.4, plus 1805.0 downlink and 1380.1 uplink. The neighbours 687 and 688, 4192 and
  // 4193, 3967 and 3968, 287 and 288 lie on either side of a range's edge, where an off-by-one
  // would show.
  for (const Row& row : rows) {
    EXPECT_NEAR(CBase3gppMobileTester::UarfcnToDownlinkHz(row.uarfcn) / 1e6, row.downlinkMHz, 1e-6) << row.uarfcn;
    EXPECT_NEAR(CBase3gppMobileTester::UarfcnToUplinkHz(row.uarfcn) / 1e6, row.uplinkMHz, 1e-6) << row.uarfcn;
  }

  // n counts from 1. A position that does not exist, or a field that is not a plain decimal
  // number, gives -999999; that includes nan, inf and 0x10, which strtod would accept.
  struct Parse {
    const char* text;
    int n;
    double value;
  };
  const Parse parses[] = {{"1.5,2.5", 2, 2.5}, {"1.5", 2, -999999}, {"abc", 1, -999999}, {"nan", 1, -999999},
                          {"inf,1", 1, -999999}, {"0x10", 1, -999999}, {"", 1, -999999}, {"7", 0, -999999}};
  for (const Parse& p : parses) EXPECT_EQ(CBase3gppMobileTester::ParseNthValue(p.text, p.n), p.value) << p.text;
}

}  // namespace
