// The Anritsu MT8820A/B and Rohde & Schwarz CMU200 models on the scripted
// bus: what they send, what they make of the answers, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cellprobe3.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/virtual_clock.h"

namespace {

using R = testkit::Reports<61>;

// The *IDN? replies of the three instruments. The part after '#' counts: a test below uses a reply
// without it, and the firmware check then fails.
constexpr const char* kMt8820a = "ANRITSU,MT8820A,6200000001,4.52 #005\n";
constexpr const char* kMt8820b = "ANRITSU,MT8820B,6200000002,12.03 #010\n";
constexpr const char* kCmu = "Rohde&Schwarz,CMU 200-1100.0008.02,100001,V5.04\n";

class Models : public ::testing::Test {
 protected:
  Models() { clock_.SetAutoAdvance(true); }
  ~Models() override {
    // Runs before the members are destroyed, so the bus is still there for the exit. Tests that
    // close the tester themselves set the handle to null to avoid a second exit.
    if (handle_) ThreegppMobileTester_Exit(handle_);
  }

  // Opens the tester as `type`; `script` adds rules ahead of the defaults.
  void Open(const char* idn, const char* type, const char* options = "B21,K65,B41\n",
            const std::function<void(testkit::FakeInstrument&)>& first = {}) {
    // Each call builds a new bus, which lets a test open the tester several times, provided it has
    // exited the old handle and dropped the old bus.
    bus_ = std::make_unique<testkit::FakeBus>();
    tester_ = bus_->AddInstrument("UMTS1", type);
    bus_->AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus_->Install());
    // The test's own rules go in before the defaults so that they take effect: an ESR3? answer of
    // 4 given here is used in place of the 0 below.
    if (first) first(tester_);
    tester_.On("*IDN?").Answer(idn);
    tester_.On("*OPC?").Answer("1\n");
    tester_.On("*OPT?").Answer(options);
    tester_.On("*ESR?").Answer("0\n");
    tester_.On("MSTAT?").Answer("0\n");
    tester_.On("ESR3?").Answer("0\n");
    char room[imTYPE_ROOM3] = {};
    std::strcpy(room, type);
    // A failed ASSERT leaves only Open, not the calling test, which would go on with a null or
    // unusable handle.
    ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle_, R::Mode(), "3gppMobileTester1", room), 0)
        << (R::Count() ? R::Last().text : "");
    // Forgets the start-up traffic and reports, so Sent and LastText show only what the test
    // itself causes.
    tester_.ClearCalls();
    R::Clear();
  }
  std::vector<std::string> Sent() const { return tester_.Sent(); }
  // Looks for a whole message. Combined commands must be given exactly as sent, with their
  // semicolons.
  bool SentAny(const std::string& text) const {
    const std::vector<std::string> sent = Sent();
    return std::find(sent.begin(), sent.end(), text) != sent.end();
  }
  // Gives an empty string when nothing was reported, so it can be streamed into a failure message
  // at any time.
  std::string LastText() const { return R::Count() ? R::Last().text : std::string(); }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::ScriptedPrompts prompts_;
  std::unique_ptr<testkit::FakeBus> bus_;
  testkit::FakeInstrument tester_;
  CIfc3gppMobileTester* handle_ = nullptr;
};

// ---------------------------------------------------------------------------
// MT8820

TEST_F(Models, Mt8820StartUpSelectsWcdmaAndPollsOnly) {
  // Opened by hand because Open clears the recorded calls, and the start-up sequence is what is
  // tested here.
  bus_ = std::make_unique<testkit::FakeBus>();
  tester_ = bus_->AddInstrument("UMTS1", "ANMT8820A");
  bus_->AddLogicalId("3gppMobileTester1", "UMTS1");
  ASSERT_TRUE(bus_->Install());
  tester_.On("*IDN?").Answer(kMt8820a);
  tester_.On("*OPC?").Answer("1\n");
  char room[imTYPE_ROOM3] = "ANMT8820A";
  ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle_, R::Mode(), "3gppMobileTester1", room), 0);
  const std::vector<std::string> sent = Sent();
  ASSERT_GE(sent.size(), 10u);
  auto at = std::find(sent.begin(), sent.end(), "STDSEL WCDMA");
  ASSERT_NE(at, sent.end());
  EXPECT_EQ(*(at + 1), "DISPL OFF;SCREEN OFF");
  EXPECT_EQ(*(at + 2), "*CLS");
  EXPECT_EQ(*(at + 3), "*SRE 0;*ESE 189;ESE3 93;ESE2 1");
  // The date and time differ from run to run, so only the start of these two messages is compared.
  EXPECT_EQ((at + 4)->rfind("DATE ", 0), 0u);
  EXPECT_EQ((at + 5)->rfind("TIME ", 0), 0u);
  // Start-up ends by waiting for the instrument to finish its commands.
  EXPECT_EQ(sent.back(), "*OPC?");
  EXPECT_TRUE(tester_.NotifyRegistered());
}

TEST_F(Models, Mt8820CallStates) {
  struct Case {
    const char* name;
    std::vector<const char*> states;  // CALLSTAT? answers, the last repeating
    int call;                         // 0 ConnectionStatus, 1 ReleaseConnection, 2 SetupConnection(61)
    int result;
    // The status is set to -1 before the call, so -1 here means the call must leave it untouched.
    // 55 is connected and 54 idle.
    int status;
    const char* text;
  } cases[] = {
      {"status connected", {"1\n", "6\n"}, 0, 0, 55, ""},
      {"status idle", {"0\n"}, 0, 0, 54, ""},
      {"status stuck at 3", {"3\n"}, 0, 6, -1,
       "Timeout waiting for known states in method ConnectionStatus. State reported = 3."},
      {"status unreadable", {"X\n"}, 0, 3, -1, "Response error in method ConnectionStatus. Instrument response: X\n"},
      {"release reaches 2", {"6\n", "2\n"}, 1, 0, -1, ""},
      {"release ends at 0", {"0\n"}, 1, 0, -1, ""},
      {"release stuck at 6", {"6\n"}, 1, 6, -1, "Timeout waiting for release of connection in method ReleaseConnection."},
      {"setup connects", {"2\n", "7\n"}, 2, 0, -1, ""},
      {"setup never connects", {"2\n"}, 2, 6, -1, "Timeout waiting for connection in method SetupConnection."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kMt8820a, "ANMT8820A");
    testkit::FakeRule& rule = tester_.On("CALLSTAT?");
    // The answers are used in order and the last one repeats. A list such as {"3\n"} therefore
    // never changes, and the poll can end only by its timeout.
    for (const char* s : c.states) rule.Answer(s);
    int status = -1;
    const int result = c.call == 0   ? ThreegppMobileTester_ConnectionStatus(handle_, &status)
                       : c.call == 1 ? ThreegppMobileTester_ReleaseConnection(handle_)
                                     : ThreegppMobileTester_SetupConnection(handle_, 61);
    EXPECT_EQ(result, c.result);
    if (c.call == 0) {
      EXPECT_EQ(status, c.status);
    }
    if (*c.text) {
      EXPECT_EQ(LastText(), c.text);
    }
    if (c.call == 1) {
      // The release command must go out before the first state query. Otherwise the poll would
      // watch a call that nobody has ended.
      EXPECT_EQ(Sent().front(), "CALLSO");
    }
    if (c.call == 2) {
      // The test mode is set before anything else when a connection is made with 61.
      EXPECT_EQ(Sent()[0], "TESTMODE MODE1");
    }
    // The order matters: the exit still uses the bus, the null handle keeps the destructor from
    // exiting again, and only then may the bus go.
    ThreegppMobileTester_Exit(handle_);
    handle_ = nullptr;
    bus_.reset();
  }
}

TEST_F(Models, Mt8820FastPowerSendsOnlyWhatChanged) {
  Open(kMt8820a, "ANMT8820A");
  tester_.On("SCRSEL?").Answer("FMEAS\n");
  // With tracking on, the model remembers what it has sent. The three starts below rest on this.
  ASSERT_EQ(ThreegppMobileTester_SetStateTracking(handle_, 1), 0);
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 1024), 0) << LastText();
  // The first start knows nothing about the instrument, so it asks for the screen and sends every
  // measurement switch, the ones to be turned off included.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SCRSEL?",
                                              "FASTPWRMODE ON;FASTPWR_RRC OFF;PWR_MEAS ON;FREQ_MEAS OFF;MOD_MEAS OFF;"
                                              "ADJ_MEAS OFF;OBW_MEAS OFF;BER_MEAS OFF;SMASK_MEAS OFF",
                                              "*OPC?", "SNGLS"}));
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 1024), 0);
  // Nothing has changed since the first start, so neither the screen query nor the switches are
  // repeated.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"*OPC?", "SNGLS"}));
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 4), 0);
  // Only the two differences are sent. The power switch stays on from before, as it is not among
  // them.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"FASTPWRMODE OFF;ADJ_MEAS ON", "*OPC?", "SNGLS"}));
}

TEST_F(Models, Mt8820TimeDomainNeedsItsSlotCountFirst) {
  for (int bits : {64, 256, 2048}) {
    SCOPED_TRACE(bits);
    Open(kMt8820a, "ANMT8820A");
    // These three measurements need a slot count. Without one the call returns 7, and the empty
    // list below shows that it gives up before sending anything.
    EXPECT_EQ(ThreegppMobileTester_StartMeasurement(handle_, bits), 7);
    EXPECT_EQ(LastText(), "Number of slots has not been set in method StartMeasurement.");
    EXPECT_TRUE(Sent().empty());
    ThreegppMobileTester_Exit(handle_);
    handle_ = nullptr;
    bus_.reset();
  }
}

TEST_F(Models, Mt8820SlotPowerScreen) {
  Open(kMt8820a, "ANMT8820A");
  tester_.On("SCRSEL?").Answer("FMEAS\n");
  ASSERT_EQ(ThreegppMobileTester_SetSlotPowerMeasurementConditions(handle_, 15), 0);
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 64), 0) << LastText();
  // 15 slots of 2/3 ms last 10 ms, and the time span sent is 10.01. The slots are registered from
  // 0, so the list ends at 14.
  const std::vector<std::string> sent = Sent();
  for (const char* expected : {"SCRSEL TDMEAS", "MEASOBJ OTHER", "TIMSPAN 10.01", "TRGDELAY 0.000000MS", "SLOTLIST ON",
                               "DELSLOTLIST -15-164", "REGSLOTLIST 0-14", "TDM_RRC OFF", "VFILTLEN 0.1US", "SNGLS"})
    EXPECT_TRUE(SentAny(expected)) << expected;
  // The start synchronises with the instrument twice on this screen.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "*OPC?"), 2);
}

TEST_F(Models, Mt8820InnerLoopStepFCountsItsSlotsFromAFilteredPower) {
  Open(kMt8820a, "ANMT8820A");
  tester_.On("SCRSEL?").Answer("FMEAS\n");
  tester_.On("TFREQ?").Answer("1950000000\n");
  // Reports the sweep as finished at once, so the filtered power measured on the way can be
  // fetched without waiting.
  tester_.On("SWP?").Answer("0\n");
  tester_.On("AVG_FILTPWR?").Answer("-30.0\n");
  // 135 selects the power sequence that the refusal below calls F. Its slot count is not fixed but
  // worked out from a measured power.
  ASSERT_EQ(ThreegppMobileTester_SetInnerLoopPowerMeasurementConditions(handle_, 135), 0);
  ASSERT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 10.0), 0);
  ASSERT_EQ(ThreegppMobileTester_SetTransmissionPowerControl(handle_, 121, 1, 1), 0);
  // Pattern 121 is refused with code 7 and the text below. The same start succeeds once the
  // pattern is 120.
  EXPECT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 256), 7);
  EXPECT_EQ(LastText(),
            "When measuring a 3GPP power sequence F, the transmit power control pattern must be "
            "C3gppMobileTester::imMIN_POWER");
  ASSERT_EQ(ThreegppMobileTester_SetTransmissionPowerControl(handle_, 120, 1, 1), 0);
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 256), 0) << LastText();
  // The filtered power at -40 dBm expected, the level back, trunc(|-30 - 10| + 5) = 45 slots.
  EXPECT_TRUE(SentAny("ILVL -40.000000"));
  EXPECT_TRUE(SentAny("ILVL 10.000000"));
  EXPECT_TRUE(SentAny("MEASOBJ ILPC"));
  // The list starts one slot early: from -1 to 43 is 43 + 1 + 1 = 45 slots. The span of 30.68 is
  // just over 46 slots of 2/3 ms, which last 30.67.
  EXPECT_TRUE(SentAny("REGSLOTLIST -1-43"));
  EXPECT_TRUE(SentAny("TIMSPAN 30.68"));
}

TEST_F(Models, Mt8820WaitPollsSweepUntilItEnds) {
  Open(kMt8820a, "ANMT8820A");
  tester_.On("SWP?").Answer("1\n").Answer("1\n").Answer("0\n");
  EXPECT_EQ(ThreegppMobileTester_WaitForMeasurementComplete(handle_, 1), 0);
  // Two answers of 1 and one of 0 make three polls. The wait ends with the first 0.
  EXPECT_EQ(tester_.Matches("SWP?"), 3);
  ThreegppMobileTester_Exit(handle_);
  handle_ = nullptr;
  bus_.reset();
  Open(kMt8820a, "ANMT8820A");
  // The single answer repeats for ever, so this wait can end only by its timeout.
  tester_.On("SWP?").Answer("1\n");
  EXPECT_EQ(ThreegppMobileTester_WaitForMeasurementComplete(handle_, 1), 6);
  EXPECT_EQ(LastText(), "Timeout during wait for measurement complete in method WaitForMeasurementComplete.");
}

TEST_F(Models, Mt8820ExpectedLevelIsClampedAndRemembered) {
  Open(kMt8820a, "ANMT8820A");
  tester_.On("TFREQ?").Answer("1950000000\n");
  ASSERT_EQ(ThreegppMobileTester_SetStateTracking(handle_, 1), 0);
  ASSERT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 40.0), 0);
  // The request of 40 is held to 35 before it is sent. The uplink frequency is asked for first.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"TFREQ?", "ILVL 35.000000"}));
  // The clamped request comes back with the next channel in per-channel mode.
  ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor(handle_, 1.95e9, 2.0), 0);
  // The loss alternates between 2.0 and 2.5, so no point can be dropped as redundant. The 121
  // points are too many for the instrument's table, which puts the model into per-channel mode.
  for (int i = 0; i < 120; ++i)
    ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor(handle_, 2.0e9 + i * 1e6, 2.0 + (i % 2) * 0.5), 0);
  tester_.On("OLVL?").Answer("-60.0\n");
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10700, 9750), 0) << LastText();
  EXPECT_TRUE(SentAny("EXTLOSSW ON"));
  EXPECT_TRUE(SentAny("ULEXTLOSS 0.0;ILVL 25.0DBM"));
  tester_.ClearCalls();
  // A request within range replaces the remembered one. The calls are cleared so that the next
  // channel change can be looked at alone.
  ASSERT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 20.0), 0);
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10700, 9800), 0);
  EXPECT_FALSE(SentAny("ULEXTLOSS 0.0;ILVL 25.0DBM"));  // the memory went with the request of 20
}

TEST_F(Models, Mt8820LossTables) {
  struct Case {
    const char* name;
    // The two directions share the room in the instrument: 50 + 50 = 100 points are still
    // downloaded, while 60 + 41 = 101 go per channel.
    int upPoints, downPoints;
    // Flat tables have the same loss at every point, so 300 points shrink to one. The alternating
    // ones keep every point.
    bool flat;
    bool downloaded;
  } cases[] = {
      {"60 and 41 points go per channel", 60, 41, false, false},
      {"50 and 50 points go as a table", 50, 50, false, true},
      {"flat tables keep one point each", 300, 300, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kMt8820a, "ANMT8820A");
    // The level queries need answers because the per-channel path reads the output level and sends
    // it again with the loss.
    tester_.On("OLVL?").Answer("-60.0\n");
    tester_.On("ILVL?").Answer("10.0\n");
    // Alternating losses: nothing to compact.
    for (int i = 0; i < c.upPoints; ++i)
      ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, 1.9e9 + i * 2e5, c.flat ? 1.0 : 1.0 + (i % 2), 95), 0);
    for (int i = 0; i < c.downPoints; ++i)
      ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, 2.1e9 + i * 2e5, c.flat ? 1.5 : 1.5 + (i % 2), 96), 0);
    tester_.ClearCalls();
    ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10700, 9750), 0) << LastText();
    const std::vector<std::string> sent = Sent();
    // Counts the table lines sent: one for each point kept, so 2 for the flat tables and 50 + 50 =
    // 100 for the full ones.
    const auto lines = std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("LOSSTBLVAL ", 0) == 0; });
    if (c.downloaded) {
      EXPECT_TRUE(SentAny("DELLOSSTBL"));
      EXPECT_EQ(lines, c.flat ? 2 : c.upPoints + c.downPoints);
      EXPECT_FALSE(SentAny("EXTLOSSW ON"));
    } else {
      EXPECT_TRUE(SentAny("EXTLOSSW ON"));
      EXPECT_EQ(lines, 0);
      // Channel 10700 is 2140 MHz, above the last downlink point at 2100 + 40 * 0.2 = 2108 MHz.
      // That point has an even index and so a loss of 1.5, which is the value sent.
      EXPECT_TRUE(SentAny("DLEXTLOSS 1.500000;DLEXTLOSSW ON;OLVL -60.000000DBM"));
    }
    ThreegppMobileTester_Exit(handle_);
    handle_ = nullptr;
    bus_.reset();
  }
}

TEST_F(Models, Mt8820Fetches) {
  Open(kMt8820a, "ANMT8820A", "", [](testkit::FakeInstrument& t) { t.On("MSTAT?").Answer("2\n"); });
  // One answer for each of the three calls below: a clear extreme, a tie and a reply with too few
  // fields.
  tester_.On("TTL_CARRFERR?").Answer("0,10.0,-25.0\n").Answer("0,5,-5\n").Answer("0,5\n");
  double hz = 0;
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredFrequencyError(handle_, &hz), 0);
  // Of the two extremes, 10.0 and -25.0, the one with the larger size is returned with its sign.
  EXPECT_EQ(hz, -25.0);
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredFrequencyError(handle_, &hz), 0);
  // 5 and -5 are equally large, and the first one is kept.
  EXPECT_EQ(hz, 5.0);
  // Fields are counted from 0 here, so "0,5" has no index 2 and the call fails with 3.
  EXPECT_EQ(ThreegppMobileTester_GetMeasuredFrequencyError(handle_, &hz), 3);
  EXPECT_EQ(LastText(), "No value found in instrument response for index 2 in method GetMeasuredFrequencyError.");

  // The caller's array bounds what is asked for, whatever the pairs.
  ASSERT_EQ(ThreegppMobileTester_SetChannelPowerMeasurementConditions(handle_, 16, 2), 0);
  tester_.On("AVG_FILTPWR?").Answer("21.5\n");
  tester_.OnMatch("AVG_MODPWR\\? .*").Answer("-45.0\n");
  double one[1] = {0};
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower(handle_, 5, one, 1), 0);
  // Room for one value means only the filtered power is asked for, although two pairs are
  // configured.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AVG_FILTPWR?"}));
  EXPECT_EQ(one[0], 21.5);
  ASSERT_EQ(ThreegppMobileTester_SetChannelPowerMeasurementConditions(handle_, 16, 0), 0);
  double three[3] = {};
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower(handle_, 5, three, 3), 0);
  // The offsets are asked for because the array has room for them, although the conditions now
  // name 0 pairs.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AVG_FILTPWR?", "AVG_MODPWR? LOW5,DB", "AVG_MODPWR? UP5,DB"}));

  // An unmeasured value, and the validity the instrument gives.
  tester_.On("AVG_POWER?").Answer("999999\n");
  double broad = 0;
  int validity = -7;
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredBroadBandPower2(handle_, &broad, &validity), 0);
  // The instrument's 999999 is turned into -999999, the value the caller gets for something not
  // measured. The call itself still succeeds.
  EXPECT_EQ(broad, -999999.0);
  // The 2 comes from the MSTAT? answer given when the tester was opened.
  EXPECT_EQ(validity, 2);

  // A perfect modulator has no imbalance.
  tester_.On("AVG_ORGNOFS?").Answer("-40\n");
  tester_.On("AVG_IQIMB?").Answer("100\n");
  // Starts at -1, so the 0.0 expected below must have been written. It stands for an instrument
  // reading of 100.
  double origin = 0, imbalance = -1;
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredIQError(handle_, &origin, &imbalance), 0);
  EXPECT_EQ(imbalance, 0.0);
}

TEST_F(Models, Mt8820InnerLoopPowerFillsWhatWasNotMeasured) {
  Open(kMt8820a, "ANMT8820A");
  std::string fifty;
  // Builds fifty falling values, "-10,-11,...,-59", so each slot can be recognised by its number.
  for (int i = 0; i < 50; ++i) fifty += (i ? "," : "") + std::to_string(-10 - i);
  tester_.On("SLOT_PWR? ALL").Answer(fifty + "\n");
  ASSERT_EQ(ThreegppMobileTester_SetInnerLoopPowerMeasurementConditions(handle_, 134), 0);
  std::vector<double> values(60, 0.0);
  // Sixty values are asked for and fifty arrive. A null validity pointer is accepted.
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredInnerLoopPower2(handle_, values.data(), 60, nullptr), 0) << LastText();
  EXPECT_EQ(values[0], -10.0);
  EXPECT_EQ(values[49], -59.0);
  // The rest of the array is overwritten with the not-measured value, so the caller does not see
  // its own zeros as readings.
  for (int i = 50; i < 60; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], -999999.0);
}

TEST_F(Models, Mt8820MaskVerdictStarMarksAMeasurementError) {
  // The error bit in ESR3? is what lets the model name the cause when the verdict is only stars.
  Open(kMt8820a, "ANMT8820A", "", [](testkit::FakeInstrument& t) { t.On("ESR3?").Answer("4\n"); });
  tester_.On("SMASKPASS?").Answer("***\n");
  tester_.On("AVG_FILTPWR?").Answer("20\n");
  char pass = 9;
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredSpectrumEmissionMask(handle_, &pass), 4);
  // The verdict was preset to 9. Even a failed call writes it, and writes fail rather than pass.
  EXPECT_EQ(pass, 0);
  EXPECT_EQ(LastText(), "Transmission measurement error. Measurement error detected in method GetMeasuredSpectrumEmissionMask.");
}

TEST_F(Models, Mt8820UnsafeTextsAreRefused) {
  Open(kMt8820a, "ANMT8820A");
  // This text has the right length of 15 but is not all digits, and its semicolons would start
  // further commands on the instrument.
  EXPECT_EQ(ThreegppMobileTester_SetInternationalMobileSubscriberIdentity(handle_, "00101;*RST;1234"), 2);
  // Digits only, but 13 of them where 15 are needed.
  EXPECT_EQ(ThreegppMobileTester_SetInternationalMobileSubscriberIdentity(handle_, "0010112345678"), 2);
  // 32 characters long like a valid key, but the last one is not a hexadecimal digit.
  const char* secret = "0123456789abcdef0123456789ABCDE;";
  EXPECT_EQ(ThreegppMobileTester_SetSignallingSecurity(handle_, secret, 1), 2);
  // The error text must not repeat any of the key, since reports are passed on to callbacks.
  EXPECT_EQ(LastText().find("0123456789"), std::string::npos);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(ThreegppMobileTester_SetInternationalMobileSubscriberIdentity(handle_, "001012345678901"), 0);
  ASSERT_EQ(ThreegppMobileTester_SetSignallingSecurity(handle_, "0123456789abcdef0123456789ABCDEF", 1), 0);
  // The key goes out as four groups of eight digits, with the letter case left as given. The last
  // argument of 1 turns integrity on.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"IMSI 001012345678901",
                                              "AUTHENT_KEYALL 01234567,89abcdef,01234567,89ABCDEF", "INTEGRITY ON"}));
}

TEST_F(Models, Mt8820InstrumentCalibrationFillsTheCalendarRecord) {
  Open(kMt8820a, "ANMT8820A");
  // The first answer holds no date, so a calibration is due. The second is the date read after it.
  tester_.On("FULLCAL_TM?").Answer("--\n").Answer("2026,12,30,9,41\n");
  struct tm when {};
  ASSERT_EQ(ThreegppMobileTester_InstrumentCalibration(handle_, &when, 0), 0) << LastText();
  // Both calibrations are waited for with *OPC?, and the date is read again only after the second
  // one has finished.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"FULLCAL_TM?", "FULLCAL", "*OPC?", "BANDCAL", "*OPC?", "FULLCAL_TM?"}));
  // struct tm counts years from 1900 and months from 0, so 2026 becomes 126 and December becomes
  // 11.
  EXPECT_EQ(when.tm_year, 126);
  EXPECT_EQ(when.tm_mon, 11);
  EXPECT_EQ(when.tm_mday, 30);
  EXPECT_EQ(when.tm_hour, 9);
  EXPECT_EQ(when.tm_min, 41);
  // A negative value leaves it to the C library to decide whether daylight saving time applies.
  EXPECT_EQ(when.tm_isdst, -1);
}

TEST_F(Models, Mt8820FirmwareCheck) {
  Open(kMt8820a, "ANMT8820A");
  // One answer for each call below: a full reply, one with a name but no version, and one without
  // the BASE entry. They give 0, 1 and 3.
  tester_.On("MCMSV?").Answer("BASE 4.52,WCDMA 4.57\n").Answer("BASE\n").Answer("WCDMA\n");
  int result = 9;
  char installed[100] = {}, expected[100] = {};
  ASSERT_EQ(ThreegppMobileTester_VerifyFirmwareVersion(handle_, &result, installed, expected), 0) << LastText();
  EXPECT_EQ(result, 0);
  // The commas of the reply become spaces in the text handed to the caller.
  EXPECT_STREQ(installed, "BASE 4.52 WCDMA 4.57");
  EXPECT_STREQ(expected, "BASE 4.52 WCDMA 4.57");
  EXPECT_EQ(ThreegppMobileTester_VerifyFirmwareVersion(handle_, &result, installed, expected), 1);
  EXPECT_EQ(ThreegppMobileTester_VerifyFirmwareVersion(handle_, &result, installed, expected), 3);
}

TEST_F(Models, Mt8820bReceiverNeedsAReferenceChannel) {
  Open(kMt8820b, "ANMT8820B");
  // Refused because no reference channel has been chosen yet. SetPhysicalChannel2 with 1011
  // supplies it, and the next call goes through.
  EXPECT_EQ(ThreegppMobileTester_SetReceiverMeasurementConditions(handle_, 101, 10000), 2);
  EXPECT_EQ(LastText(), "RMC parameter error in method SetReceiverMeasurementConditions.");
  ASSERT_EQ(ThreegppMobileTester_SetPhysicalChannel2(handle_, 1011, 9, 101, -1), 0);
  ASSERT_EQ(ThreegppMobileTester_SetReceiverMeasurementConditions(handle_, -1, 12200), 0);
  // The calls were not cleared after the refusal, so this exact list also shows that the refused
  // call sent nothing.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CHCODING REFMEASCH;MAXRATE 12.2;DDPCHCODE 9;DDPCHSACODE 9",
                                              "BER_SAMPLE 12200", "RX_TIMEOUT 6", "CONF_MEAS OFF"}));
}

TEST_F(Models, Mt8820StatusThreadReportsOnTheNextCall) {
  // In the standard event register, 16 is the execution error bit. It has to be scripted before
  // the service request, which makes the status thread read the register.
  Open(kMt8820a, "ANMT8820A", "", [](testkit::FakeInstrument& t) { t.On("*ESR?").Answer("16\n"); });
  // 0x20 in the status byte says that the standard event register holds something, which leads the
  // model to read *ESR?.
  tester_.RaiseServiceRequest(0x20);
  ASSERT_TRUE(tester_.WaitNotified());
  int result = 0;
  // The status thread works on its own, so an unrelated call is repeated until it returns the
  // pending error. The sleeps are in real time, and the limit of 10000 keeps a failing test from
  // hanging.
  for (int i = 0; i < 10000 && (result = ThreegppMobileTester_SetBetaFactors(handle_, 8, 15)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(result, 4);
  // The report reaches the callbacks just after the error is left pending.
  for (int i = 0; i < 10000 && R::Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LastText(), "Execution error reported  from instrument in method SrqProcessor.");
}

// Refusals and unreadable replies: the code and text, and nothing sent that
// the refusal is about.
TEST_F(Models, RefusalsAndUnreadableReplies) {
  // Each case opens its own tester. The conversion errors come from values too large for an int: a
  // delay of 1e7 s is 1.5e10 slots of 2/3 ms, while an int ends near 2.1e9.
  struct Case {
    const char* name;
    bool cmu;
    std::function<void(testkit::FakeInstrument&)> script;
    std::function<int(CIfc3gppMobileTester*)> call;
    int result;
    const char* text;
  } cases[] = {
      {"MT8820 negative UARFCN", false, {}, [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetChannel(h, -1, 9750); },
       2, "Invalid UARFCN in method SetChannel."},
      {"CMU negative UARFCN", true, {}, [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetChannel(h, 10700, -5); },
       2, "Invalid UARFCN in method SetChannel."},
      {"MT8820 calibration start beyond an int", false, {},
       [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetParameterDouble(h, 2, 1e6); }, 3,
       "Conversion error in method SetParameter (double)."},
      {"CMU trigger delay beyond an int", true, {},
       [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetTrigger(h, 31, -1, -DBL_MAX, 1e7); }, 3,
       "Conversion error in method SetTrigger."},
      {"MT8820 mask margins under eight fields", false,
       [](testkit::FakeInstrument& t) {
         t.On("SMASKPASS?").Answer("PASS\n");
         // Seven fields reach only to index 6, so reading index 7 must fail rather than return a
         // wrong margin.
         t.On("TTL_WORST_SMASK?").Answer("1,2,3,4,5,6,7\n");
       },
       [](CIfc3gppMobileTester* h) {
         char pass = 0;
         double margins[4] = {};
         return ThreegppMobileTester_GetMeasuredSpectrumEmissionMask2(h, &pass, margins, 4);
       },
       3, "No value found in instrument response for index 7 in method GetMeasuredSpectrumEmissionMask."},
      {"MT8820 mask verdict unreadable", false, [](testkit::FakeInstrument& t) { t.On("SMASKPASS?").Answer("WHAT\n"); },
       [](CIfc3gppMobileTester* h) {
         char pass = 0;
         return ThreegppMobileTester_GetMeasuredSpectrumEmissionMask(h, &pass);
       },
       3, "Response error in method GetMeasuredSpectrumEmissionMask. Instrument response: WHAT\n"},
      {"CMU option reply without commas", true, [](testkit::FakeInstrument& t) { t.On("SYST:OPT:INFO:CURR?").Answer("K65\n"); },
       [](CIfc3gppMobileTester* h) {
         // The scripted reply is a single word, so the search for the first comma already fails.
         int result = 0;
         char installed[100], expected[100];
         return ThreegppMobileTester_VerifyFirmwareVersion(h, &result, installed, expected);
       },
       3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','."},
      {"CMU option reply without its quote", true,
       [](testkit::FakeInstrument& t) { t.On("SYST:OPT:INFO:CURR?").Answer("a,b,c,V5.02\n"); },
       [](CIfc3gppMobileTester* h) {
         // This reply has its commas, but the version does not stand in quotes. The call fails
         // with the same text as for a reply without commas.
         int result = 0;
         char installed[100], expected[100];
         return ThreegppMobileTester_VerifyFirmwareVersion(h, &result, installed, expected);
       },
       3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','."},
      {"MT8820 firmware without #", false, {},
       [](CIfc3gppMobileTester* h) {
         int result = 0;
         char installed[100], expected[100];
         return ThreegppMobileTester_VerifyFirmwareVersion(h, &result, installed, expected);
       },
       3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','."},
      {"MT8820 calibration date unreadable", false,
       [](testkit::FakeInstrument& t) {
         // Only the year and the month are given, so the day at index 2 is the first field that
         // cannot be read.
         t.On("FULLCAL_TM?").Answer("2026,12\n");
         t.On("CALCHK_TEMP?").Answer("0.1\n");
       },
       [](CIfc3gppMobileTester* h) {
         struct tm when {};
         return ThreegppMobileTester_InstrumentCalibration(h, &when, 0);
       },
       3, "No value found in instrument response for index 2 in method InstrumentCalibration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is picked out by its name to get an *IDN? reply without '#'. If the case is
    // renamed, this text must change with it.
    const bool noHash = std::string(c.name) == "MT8820 firmware without #";
    Open(c.cmu ? kCmu : (noHash ? "ANRITSU,MT8820A,6200000001,4.52 005\n" : kMt8820a), c.cmu ? "RSCMU200" : "ANMT8820A",
         "B21,K65,B41\n", c.script);
    EXPECT_EQ(c.call(handle_), c.result);
    EXPECT_EQ(LastText(), c.text);
    ThreegppMobileTester_Exit(handle_);
    handle_ = nullptr;
    bus_.reset();
  }
}

// ---------------------------------------------------------------------------
// CMU200

TEST_F(Models, CmuStartUpAssignsTheGroupsItsOptionsHold) {
  // The flags say which function groups must be assigned for the options given. They are compared
  // with EXPECT_EQ, so a group that is assigned without its option also fails the test.
  struct Case {
    const char* options;
    bool rf, wcdma, audio;
  } cases[] = {{"B21,K65,B41\n", true, true, true}, {"B21\n", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    bus_ = std::make_unique<testkit::FakeBus>();
    tester_ = bus_->AddInstrument("UMTS1", "RSCMU200");
    bus_->AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus_->Install());
    tester_.On("*IDN?").Answer(kCmu);
    tester_.On("*OPC?").Answer("1\n");
    tester_.On("*OPT?").Answer(c.options);
    char room[imTYPE_ROOM3] = "RSCMU200";
    ASSERT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle_, R::Mode(), "3gppMobileTester1", room), 0);
    // The number before the semicolon is the secondary address the message goes to. Address 0
    // assigns the groups, here RF to 1, WCDMA to 3 and audio to 12, which is why the later WCDMA
    // commands begin with "3;".
    EXPECT_EQ(SentAny("0;SYST:REM:ADDR:SEC 1,'RF_NSig'"), c.rf);
    EXPECT_EQ(SentAny("0;SYST:REM:ADDR:SEC 3,'WCDMA19UEFDD_NSig'"), c.wcdma);
    EXPECT_EQ(SentAny("0;SYST:REM:ADDR:SEC 12,\"AUDIO_NSig\""), c.audio);
    EXPECT_TRUE(SentAny("0;TRAC:REM:MODE:DISP OFF"));
    ThreegppMobileTester_Exit(handle_);
    handle_ = nullptr;
    bus_.reset();
  }
}

TEST_F(Models, CmuStartsOneMeasurementAfterTheOther) {
  Open(kCmu, "RSCMU200");
  tester_.ClearCalls();
  // Asks for three measurements in one call: 1 + 2 + 32 = 35.
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 1 + 2 + 32), 0) << LastText();
  const std::vector<std::string> sent = Sent();
  // A message that was not sent gets the index one past the end. The order checks alone would not
  // notice this for the last one, but the check of sent.back() does.
  auto index = [&](const std::string& s) { return std::find(sent.begin(), sent.end(), s) - sent.begin(); };
  const auto power = index("3;INIT:SPEC:MFIL"), modulation = index("3;INIT:MOD:OVER:WCDM:DPCH"),
             mask = index("3;INIT:SPEC:EMAS");
  ASSERT_LT(power, modulation);
  ASSERT_LT(modulation, mask);
  EXPECT_EQ(sent[static_cast<size_t>(power) + 1], "*OPC?");  // waited for
  EXPECT_EQ(sent.back(), "3;INIT:SPEC:EMAS");                 // left running
  EXPECT_TRUE(SentAny("3;CONF:SPEC:MFIL:CONT:UEPM ON"));

  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 512), 0);
  // Bits 1 and 512 use the same measurement command and differ in this switch, so it must be sent
  // as OFF after the earlier start turned it on.
  EXPECT_TRUE(SentAny("3;CONF:SPEC:MFIL:CONT:UEPM OFF"));
  EXPECT_EQ(Sent().back(), "3;INIT:SPEC:MFIL");
}

TEST_F(Models, CmuExpectedLevelAndLosses) {
  Open(kCmu, "RSCMU200");
  tester_.On("3;RFAN:FREQ?").Answer("1950000000\n");
  ASSERT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 30.0), 0);
  // The maximum level is set 9 dB above the expected one: 30 + 9 = 39.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"3;RFAN:FREQ?", "3;LEV:MAX 39.000000"}));

  // Directions 0.2 dB apart: per channel, and Reset leaves it so.
  for (int i = 0; i < 5; ++i) {
    // The uplink gets 1.0 dB and the downlink 1.2 dB at each frequency. One table cannot hold
    // both, so each channel change sends the two losses on its own.
    ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, 1.9e9 + i * 1e7, 1.0, 95), 0);
    ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, 1.9e9 + i * 1e7, 1.2, 96), 0);
  }
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10700, 9750), 0);
  EXPECT_TRUE(SentAny("3;CORR:LOSS:OUTP2:MAGN 1.200000"));
  EXPECT_TRUE(SentAny("3;SOUR:CORR:LOSS:INP2:MAGN 1.000000"));
  EXPECT_FALSE(SentAny("0;DEF:USER:CORR:LOSS ON"));
  ASSERT_EQ(ThreegppMobileTester_Reset(handle_), 0);
  tester_.ClearCalls();
  // A new channel is chosen after the reset, so the losses must be sent again and the per-channel
  // mode can be seen to have lasted.
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10712, 9762), 0);
  EXPECT_TRUE(SentAny("3;CORR:LOSS:OUTP2:MAGN 1.200000"));
}

TEST_F(Models, CmuSameTablesGoIntoTheInstrument) {
  Open(kCmu, "RSCMU200");
  for (int i = 0; i < 4; ++i)
    for (int direction : {95, 96})
      ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, 1.9e9 + i * 1e7, 1.0 + i * 0.05, direction), 0);
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, 10700, 9750), 0);
  EXPECT_TRUE(SentAny("0;DEF:USER:CORR:LOSS ON"));
  EXPECT_TRUE(SentAny("0;CONF:USER:CORR:LOSS:TABL:LINE1 1900000000.00,OFF,1.00,OFF,OFF"));
  EXPECT_FALSE(SentAny("3;CORR:LOSS:OUTP2:MAGN 1.000000"));
}

TEST_F(Models, CmuFetches) {
  Open(kCmu, "RSCMU200");
  // Field 20 the origin offset, field 23 the imbalance in dB.
  std::string modulation;
  // Fills 27 fields with 1.0, except for 0.0 in field 23 and -12.5 in field 27. A fetch that takes
  // a neighbouring field gives 1.0 and fails the check.
  for (int f = 1; f <= 27; ++f) modulation += (f > 1 ? "," : "") + std::string(f == 23 ? "0.0" : f == 27 ? "-12.5" : "1.0");
  tester_.On("3;FETC:MOD:OVER:WCDM:DPCH?").Answer(modulation + "\n");
  double origin = 0, imbalance = -1, hz = 0;
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredIQError(handle_, &origin, &imbalance), 0) << LastText();
  EXPECT_EQ(imbalance, 0.0);
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredFrequencyError(handle_, &hz), 0);
  EXPECT_EQ(hz, -12.5);

  // A field past the reply: the text without validity, the status with it.
  tester_.On("3;FETC:SPEC:MFFT:ABS?").Answer("1,2,3\n");
  tester_.On("3;STAT:OPER:SYMB?").Answer("RFIU\n");
  double obw = 0;
  // Without a validity argument the caller has no other way to learn of the short reply, so the
  // call fails with 3 and quotes it.
  EXPECT_EQ(ThreegppMobileTester_GetMeasuredOccupiedBandwidth(handle_, &obw, nullptr, nullptr), 3);
  EXPECT_EQ(LastText(),
            "Invalid value found for index 16 in instrument response in method GetMeasuredOccupiedBandwidth. "
            "Instrument response: 1,2,3\n");
  int validity = -7;
  // With a validity argument the same reply counts as success. The value is set to -999999 and the
  // status RFIU is passed on as validity 3.
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredOccupiedBandwidth2(handle_, &obw, nullptr, nullptr, &validity), 0);
  EXPECT_EQ(obw, -999999.0);
  EXPECT_EQ(validity, 3);

  // Slot power only after a slot measurement.
  double slots[4];
  // The array is left unset because the call is refused with 7 before there is anything to write.
  EXPECT_EQ(ThreegppMobileTester_GetMeasuredSlotPower(handle_, slots, 4), 7);
}

TEST_F(Models, CmuSlotModulationConditionsRefuseBadCounts) {
  Open(kCmu, "RSCMU200");
  // Zero, a negative count and one beyond the upper limit. All three are refused with 2, and none
  // may leave a command on the bus.
  for (int slots : {0, -3, 47}) {
    SCOPED_TRACE(slots);
    EXPECT_EQ(ThreegppMobileTester_SetSlotModulationMeasurementConditions(handle_, slots, 134), 2);
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Models, CmuPowerAveragedReadsTheExtendedResult) {
  Open(kCmu, "RSCMU200");
  tester_.On("3;FETC:SPEC:MFIL:EXT:ABS?").Answer("1,2,20.5,4,5,6,20.9\n");
  // An average count above one makes the fetch below use the extended result.
  ASSERT_EQ(ThreegppMobileTester_SetAverageCount(handle_, 3), 0);
  double filtered = 0, broadband = 0;
  tester_.ClearCalls();
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredPower(handle_, &filtered, &broadband), 0) << LastText();
  // One query serves both values: the filtered power is the third field, 20.5, and the broadband
  // power the seventh, 20.9.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"3;FETC:SPEC:MFIL:EXT:ABS?"}));
  EXPECT_EQ(filtered, 20.5);
  EXPECT_EQ(broadband, 20.9);
}

TEST_F(Models, CmuAclrWritesOnlyWhatTheArrayHolds) {
  Open(kCmu, "RSCMU200");
  std::string fields;
  // Field f holds -f, so each value in the result shows which field it was taken from.
  for (int f = 1; f <= 14; ++f) fields += (f > 1 ? "," : "") + std::to_string(-f);
  tester_.On("3;FETC:SPEC:MFIL:REL?").Answer(fields + "\n");
  ASSERT_EQ(ThreegppMobileTester_SetChannelPowerMeasurementConditions(handle_, 16, 2), 0);
  // The 7s mark entries that the call has not touched. With a count of 1, the last four must still
  // be there.
  double values[5] = {7, 7, 7, 7, 7};
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower(handle_, 5, values, 1), 0) << LastText();
  EXPECT_EQ(values[0], -2.0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(values[i], 7.0);
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower(handle_, 5, values, 5), 0);
  // Field 2 comes first, then fields 12 and 13, and then the pair around them, 11 and 14.
  EXPECT_EQ((std::vector<double>(values, values + 5)), (std::vector<double>{-2, -12, -13, -11, -14}));
}

TEST_F(Models, CmuConditionArithmetic) {
  struct Case {
    const char* name;
    std::function<int(CIfc3gppMobileTester*)> call;
    // The one message that must be among those sent. A slot has 10240 steps in the trigger cases:
    // 0.001 s is 1.5 slots, sent as 1 and 5120, and 0.0001 s is 0.15 slots, sent as 0 and 1536.
    // For the bit error rate, 10000 bits in blocks of 244 round up to 41.
    const char* sent;
  } cases[] = {
      {"BER blocks", [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetReceiverMeasurementConditions(h, 101, 10000); },
       "3;CONF:RXQ:BER:CONT:TBL 41"},
      {"trigger delay in slots and chips",
       [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetTrigger(h, 31, -1, -DBL_MAX, 0.001); },
       "3;TRIG:DEL 1, 5120"},
      {"trigger delay as a parameter", [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetParameterDouble(h, 2, 0.0001); },
       "3;TRIG:DEL 0, 1536"},
      {"spurious level is the second argument",
       [](CIfc3gppMobileTester* h) { return ThreegppMobileTester_SetSpuriousEmissionMeasurementConditions(h, 20.0, -30.0); },
       "1;LEV:REF -15.000000"},
      {"mask limits of five", [](CIfc3gppMobileTester* h) {
         // Five limits are given and six values are sent, the sixth being another -49.
         double limits[5] = {-35, -35, -39, -49, -49};
         return ThreegppMobileTester_SetSpectrumEmissionMaskLimits(h, limits, 5, 0);
       },
       "3;CONF:SPEC:EMAS:REL:AVER:LIM:LINE:SYMM:VAL -35.000000, -35.000000, -39.000000, -49.000000, -49.000000, -49.000000"},
  };
  Open(kCmu, "RSCMU200");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one open tester, so the calls are cleared to keep one case from passing on
    // the message of another.
    tester_.ClearCalls();
    ASSERT_EQ(c.call(handle_), 0) << LastText();
    EXPECT_TRUE(SentAny(c.sent)) << ::testing::PrintToString(Sent());
  }
}

TEST_F(Models, CmuSlotModulationFetchRestoresTheConditions) {
  Open(kCmu, "RSCMU200");
  tester_.On("3;FETC:ARR:MOD:PHD:PHD?").Answer("1.0,2.0,3.0\n");
  tester_.On("3;RFAN:FREQ?").Answer("1950000000\n");
  // This power control pattern and the trigger set next are the caller's conditions. The slot
  // measurement replaces both, and the fetch must bring them back.
  ASSERT_EQ(ThreegppMobileTester_SetTransmissionPowerControl(handle_, 121, 1, 1), 0);
  ASSERT_EQ(ThreegppMobileTester_SetTrigger(handle_, 33, 2, -20.0, 0.0), 0);
  ASSERT_EQ(ThreegppMobileTester_SetSlotModulationMeasurementConditions(handle_, 10, 135), 0) << LastText();
  // Ten slots give a pattern of ten alternating bits, and the trigger follows the power control
  // for as long as the measurement is set up.
  EXPECT_TRUE(SentAny("3;SOUR:RFG:TPC:PATT4 '1010101010'"));
  EXPECT_TRUE(SentAny("3;TRIG:SOUR TPC"));
  // The slot measurement has to be started before its result may be fetched.
  ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 2048), 0) << LastText();
  tester_.ClearCalls();
  double values[3] = {};
  ASSERT_EQ(ThreegppMobileTester_GetMeasuredPhaseDiscontinuity(handle_, values, 3), 0) << LastText();
  EXPECT_EQ(values[2], 3.0);
  const std::vector<std::string> sent = Sent();
  ASSERT_FALSE(sent.empty());
  // The result is read before anything is restored, as changing the conditions first could disturb
  // it.
  EXPECT_EQ(sent.front(), "3;FETC:ARR:MOD:PHD:PHD?");
  // The pattern set, the trigger source and the delay go back to what was in force before the slot
  // measurement.
  EXPECT_TRUE(SentAny("3;SOUR:RFG:TPC:PSET SET1"));
  EXPECT_TRUE(SentAny("3;TRIG:SOUR IFP;SLOP POS"));
  EXPECT_TRUE(SentAny("3;TRIG:DEL 0, 0"));
}

TEST_F(Models, CmuErrorQueueReadingEndsAfterAHundredEntries) {
  Open(kCmu, "RSCMU200");
  // The queue never reports its end, so only the model's own limit can stop the reading.
  tester_.On("SYST:ERR?").Answer("-350,\"Queue overflow\"\n");
  // Bit 0x04 of the status byte announces entries in the error queue, which makes the model read
  // SYST:ERR?.
  tester_.RaiseServiceRequest(0x04);
  ASSERT_TRUE(tester_.WaitNotified());
  int result = 0;
  for (int i = 0; i < 10000 && (result = ThreegppMobileTester_SetBetaFactors(handle_, 8, 15)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(result, 4);
  // The report reaches the callbacks just after the error is left pending.
  for (int i = 0; i < 10000 && R::Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Items are decoded in order: once the next one is read, the drain is over.
  tester_.RaiseServiceRequest(0x20);
  // The count below would be too early while the status thread is still reading. The *ESR? query
  // can only follow the finished drain, so its appearance marks the moment to count.
  ASSERT_TRUE(tester_.WaitNotified());
  for (int i = 0; i < 10000 && tester_.Matches("*ESR?") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Exactly a hundred, not at least: the limit must hold, and the second service request must not
  // start another round of reading.
  EXPECT_EQ(tester_.Matches("SYST:ERR?"), 100);
}

TEST_F(Models, CmuErrorQueueIsReadToItsEnd) {
  Open(kCmu, "RSCMU200");
  // One real entry, then the reply that ends the queue. Reading both makes the count of 2 expected
  // below, as the closing reply has to be fetched to be seen.
  tester_.On("SYST:ERR?").Answer("-113,\"Undefined header\"\n").Answer("0,\"No error\"\n");
  tester_.RaiseServiceRequest(0x04);
  ASSERT_TRUE(tester_.WaitNotified());
  int result = 0;
  for (int i = 0; i < 10000 && (result = ThreegppMobileTester_SetBetaFactors(handle_, 8, 15)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(result, 4);
  // The report reaches the callbacks just after the error is left pending.
  for (int i = 0; i < 10000 && R::Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Items are decoded in order: once the next one is read, the drain is over.
  tester_.RaiseServiceRequest(0x20);
  ASSERT_TRUE(tester_.WaitNotified());
  for (int i = 0; i < 10000 && tester_.Matches("*ESR?") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(tester_.Matches("SYST:ERR?"), 2);
  // The report takes the text between the quotes and drops the number. The closing "No error"
  // reply must not replace it.
  EXPECT_EQ(LastText(), "Error reported from instrument in method SrqProcessor: Undefined header");
}

}  // namespace
