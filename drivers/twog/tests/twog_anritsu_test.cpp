// The Anritsu MT8815/MT8820 model on the scripted bus: modes with and
// without state tracking, the call-state map, the batched start over two
// calls, the polled wait and its limits on virtual time, validity and the
// error register, the spectrum list, the IQ block, loss compaction and
// download; and the model's pure pieces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anmt8820.h"
#include "cellprobe2.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe2::CAnMt8820a;
using R = testkit::Reports<33>;
using Sends = std::vector<std::string>;
namespace mt = cellprobe2::mt8820;

// ---------------------------------------------------------------------------
// Pure pieces

TEST(Mt8820Functions, StatusBecomesValidity) {
  // Several codes share one validity: 0 and 15 both give 0, and 1, 6 and 13 give 5. The
  // missing-value marker -999999 also maps to 5, while the other values outside 0 to 15 (16, -1,
  // 99) give -1.
  const std::pair<int, int> rows[] = {{0, 0},  {15, 0}, {1, 5},  {-999999, 5}, {2, 2},  {3, 3},  {4, 4},
                                      {5, 4},  {14, 4}, {6, 5},  {13, 5},      {16, -1}, {-1, -1}, {99, -1}};
  // The status is streamed into the failure text, since the loop would otherwise not show which
  // row failed.
  for (auto [status, validity] : rows) EXPECT_EQ(mt::StatusToValidity(status), validity) << status;
}

TEST(Mt8820Functions, LittleEndianFloatsWhateverTheHost) {
  // The length must be given: built from the bare literal, the string would end at its first zero
  // byte. 19 bytes are four whole floats plus three bytes that cannot form a fifth.
  const std::string block("\x00\x00\x80\x3F\x00\x00\x00\xC0\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x20", 19);
  EXPECT_EQ(mt::FloatFromBytes(block, 1), 1.0);
  EXPECT_EQ(mt::FloatFromBytes(block, 2), -2.0);
  EXPECT_EQ(mt::FloatFromBytes(block, 3), 0.0);
  // 2^-149 is the smallest positive float. It has a single bit set in the first byte, so a swapped
  // byte order or a flush to zero would show here.
  EXPECT_EQ(mt::FloatFromBytes(block, 4), std::ldexp(1.0, -149));
  // Past the block's end (three bytes left) or no value asked for.
  EXPECT_EQ(mt::FloatFromBytes(block, 5), -999999.0);
  // Positions count from 1, so 0 and negative numbers name no value and yield the same marker as a
  // read past the end.
  EXPECT_EQ(mt::FloatFromBytes(block, 0), -999999.0);
  EXPECT_EQ(mt::FloatFromBytes(block, -3), -999999.0);
}

TEST(Mt8820Functions, LossBandsAndPowerClassLevels) {
  // Band edges belong to no band: 800e6 gives -1 although 799999998 is still band 1 and 900e6 is
  // band 2. Half a hertz below the edge (799999999.5) is already outside.
  const std::pair<double, int> bands[] = {{30e6, -1},    {31e6, 1},         {450e6, 1},   {799999998.0, 1},
                                          {799999999.5, -1}, {800e6, -1},   {900e6, 2},   {1599999999.5, -1},
                                          {1.7e9, 3},    {2.7e9, -1},       {3e9, -1}};
  for (auto [hz, band] : bands) EXPECT_EQ(mt::LossBand(hz), band) << hz;
  // The rows for 22 fit 33 - 2 * (level - 5), held between 5 and 33: level 10 gives 23, level 2
  // stays at 33. Those for 23 fit 30 - 2 * level, held between 0 and 30, and the unknown network
  // -1 follows the same rule: level 5 gives 20.
  struct Row {
    int network, level;
    double dbm;
  } levels[] = {{22, 5, 33}, {22, 19, 5}, {22, 2, 33}, {22, -3, 33}, {21, 25, 5}, {22, 10, 23},
                {23, 0, 30}, {23, 15, 0}, {23, -3, 30}, {24, 20, 0},  {-1, 5, 20}, {20, 7, 16}};
  for (const Row& row : levels) EXPECT_EQ(mt::PowerClassLevelDbm(row.network, row.level), row.dbm) << row.network << " " << row.level;
}

TEST(Mt8820Functions, CompactionKeepsTheBreakPoints) {
  using P = std::vector<mt::TLossPoint>;
  // Reduces points to their frequencies in MHz, so a row can list what survives as plain whole
  // numbers. These divide exactly, which is why the vectors can be compared with ==.
  auto freqs = [](const P& points) {
    std::vector<double> f;
    for (const auto& p : points) f.push_back(p.frequency / 1e6);
    return f;
  };
  // A point survives where the loss changes on either side of it. With losses 1, 2, 2, 2, 3 only
  // the middle of the three equal points goes, because 900 and 1100 mark the start and end of the
  // flat stretch.
  struct Row {
    P in;
    std::vector<double> kept;
  } rows[] = {
      // Losses 1, 1, 1, 2: the first two add nothing.
      {{{800e6, 1}, {900e6, 1}, {1000e6, 1}, {1800e6, 2}}, {1000, 1800}},
      // A flat table keeps its last point only (it ends at a zero-loss point).
      {{{800e6, 1}, {900e6, 1}, {1000e6, 1}}, {1000}},
      {{{800e6, 1}, {900e6, 2}, {1000e6, 2}, {1100e6, 2}, {1800e6, 3}}, {800, 900, 1100, 1800}},
      // Two points stay as they are.
      {{{800e6, 1}, {900e6, 1}}, {800, 900}},
      {{}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(freqs(mt::CompactLosses(row.in)), row.kept);
}

TEST(Mt8820Functions, MergeSendsACommonFrequencyTwiceUplinkFirst) {
  // Both inputs are in rising frequency and share 900 MHz with different losses, so the result
  // shows both the order of the merge and that neither value replaces the other.
  const std::vector<mt::TLossPoint> up{{900e6, 1.0}, {1800e6, 2.0}}, down{{850e6, 0.5}, {900e6, 1.1}};
  const std::vector<mt::TLossPoint> merged = mt::MergeLosses(up, down);
  // This has to be an ASSERT, because the element accesses below would run past the end of a
  // shorter result.
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].loss, 0.5);
  EXPECT_EQ(merged[1].loss, 1.0);  // 900 MHz of the uplink table
  EXPECT_EQ(merged[2].loss, 1.1);  // then the downlink table's
  EXPECT_EQ(merged[3].frequency, 1800e6);
}

// ---------------------------------------------------------------------------
// The model on the scripted bus

class Mt8820 : public ::testing::Test {
 protected:
  // With auto-advance the model's waits consume virtual time, so time-out tests finish at once.
  // The checks in here are EXPECTs because a gtest ASSERT returns from the function, which a
  // constructor does not allow.
  Mt8820() {
    clock_.SetAutoAdvance(true);
    tester_ = bus_.AddInstrument("GSMT1", "ANMT8820A");
    EXPECT_TRUE(bus_.Install());
    model_ = std::make_unique<CAnMt8820a>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    R::Clear();
  }

  // Binds and initialises the model and forgets what that sent.
  int Bind(bool tracking = true) {
    // The answer has to be in place before the model initialises, since initialisation ends by
    // asking *OPC?.
    tester_.On("*OPC?").Answer("1\n");
    auto* broker = new CBusBroker(nullptr);
    // ASSERT macros need a void function, so this helper uses EXPECT and hands the initialisation
    // result back for the test to assert on.
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    // Tracking is chosen before initialisation, so whatever the model sends or remembers from then
    // on already follows the chosen mode.
    model_->SetStateTracking(tracking ? 1 : 0);
    const int result = model_->InitializeWithoutReset(broker, "GSMT1", "ANMT8820A");
    tester_.ClearCalls();
    R::Clear();
    return result;
  }
  Sends Sent() const { return tester_.Sent(); }
  template <typename Test>
  bool StartsWithOne(Test test) const {
    // Sent() returns a new vector on each call. Taking begin() and end() from two separate calls
    // would pair iterators of different containers, hence the local copy.
    const Sends sent = Sent();
    return std::any_of(sent.begin(), sent.end(), test);
  }
  static std::string LastReport() {
    std::vector<testkit::Report> reports = R::Take();
    // back() on an empty vector is undefined, and the placeholder makes a missing report readable
    // in the failed comparison.
    return reports.empty() ? "(no report)" : reports.back().text;
  }

  // Members are destroyed in reverse order of declaration. The model is declared last so that it
  // goes first, while the instrument, the bus and the virtual clock it may still use exist.
  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::FakeInstrument tester_;
  std::unique_ptr<CAnMt8820a> model_;
};

TEST_F(Mt8820, InitializeSetsTheClockFromThePlatformsLocalTime) {
  // Single-digit fields show that the commands pad with zeros, and the differing values would
  // reveal swapped fields. The fourth value, 6, appears in neither DATE nor TIME.
  clock_.SetTimeOfDay({2026, 7, 4, 6, 9, 8, 7, 0});
  tester_.On("*OPC?").Answer("1\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  ASSERT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "ANMT8820A"), 0);
  // The whole list is compared, so an added, missing or moved command fails the test. *OPC? stands
  // last, after the settings it has to confirm.
  EXPECT_EQ(Sent(), (Sends{"STDSEL GSM", "*CLS", "*SRE 0", "DELLOSSTBL", "DATE 2026,07,04", "TIME 09,08,07",
                           "CALLPROC OFF", "MEASOBJ MSNB",
                           "MOD_MEAS OFF;ORFSMD_MEAS OFF;PWR_MEAS OFF;VSTIME_MEAS OFF;TEMP_MEAS OFF;ORFSSW_MEAS "
                           "OFF;CONF_MEAS OFF",
                           "*OPC?"}));
  EXPECT_FALSE(tester_.NotifyRegistered());
  EXPECT_EQ(tester_.Settings()[0], 5000);
}

TEST_F(Mt8820, ModesWithAndWithoutStateTracking) {
  for (bool tracking : {true, false}) {
    SCOPED_TRACE(tracking);
    // A fresh model for each pass: caches left by the tracking pass would otherwise hide commands
    // in the second. The callback belongs to the model, so it is registered again.
    model_ = std::make_unique<CAnMt8820a>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    ASSERT_EQ(Bind(tracking), 0);
    ASSERT_EQ(model_->SetInstrumentMode(33), 0);
    const Sends first{"OSIGPAT TCH", "OPEMODE GSM", "NIDNCC 1", "NIDBCC 5", "CALLPROC OFF", "MOD OFF",
                      "ILVLCTRL MANUAL", "LVL ON", "*OPC?"};
    Sends expected = first;
    // Without tracking the model cannot know whether the level is on, so the same sequence is
    // preceded by switching it off.
    if (!tracking) expected.insert(expected.begin(), "LVL OFF");
    EXPECT_EQ(Sent(), expected);
    tester_.ClearCalls();
    ASSERT_EQ(model_->SetInstrumentMode(33), 0);
    // The mode is cached; the timeslot is not.
    ASSERT_EQ(model_->SetTrafficChannel(-1, 2), 0);
    ASSERT_EQ(model_->SetTrafficChannel(-1, 2), 0);
    // Of three repeated calls one command remains: the mode is unchanged, channel -1 sends no
    // CHAN, and the second request for timeslot 2 finds it already set.
    if (tracking) {
      EXPECT_EQ(Sent(), (Sends{"SLTNUM 2"}));
    } else {
      EXPECT_EQ(Sent().front(), "LVL OFF");
      // A named copy is needed here, as both iterators given to std::count must come from the same
      // vector.
      const Sends sent = Sent();
      EXPECT_EQ(std::count(sent.begin(), sent.end(), "SLTNUM 2"), 2);
    }
  }
}

TEST_F(Mt8820, TriggerParameterAndNetworkCaches) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetParameterInteger(6, 1), 0);
  ASSERT_EQ(model_->SetTrigger(91, -DBL_MAX), 0);
  // The level 5.0 appears in neither command. A level leaves with the start of an IQ measurement
  // instead, as the test of the sample block shows.
  ASSERT_EQ(model_->SetTrigger(90, 5.0), 0);
  EXPECT_EQ(Sent(), (Sends{"MEASTRG VIDEO", "MEASTRG TS"}));
  tester_.ClearCalls();
  // 23 sends its system; 22 after it only caches. Negative identities stay
  // as they are; the LAC goes out in hexadecimal.
  ASSERT_EQ(model_->SetNetworkParameters(23, 1, -2, -1, 4660), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, 1, 3, -2), 0);
  // 4660 is 0x1234, hence LAC 1234. The first call contributes the system, MCC and LAC; the
  // second, whose own MCC and LAC are negative, adds only MNC 1 and NIDNCC 3.
  EXPECT_EQ(Sent(), (Sends{"SYSCMB DCS1800", "MCC 1", "LAC 1234", "MNC 1", "NIDNCC 3"}));
  EXPECT_EQ(model_->SetNetworkParameters(25, 1, 1, 1, 1), 2);
  EXPECT_EQ(LastReport(), "Invalid network type in method SetNetworkParameters.");
}

TEST_F(Mt8820, CallStateMap) {
  struct Row {
    const char* answer;
    int code, state;
  } rows[] = {{"0\n", 0, 60},  {"2\n", 0, 60},  {"12\n", 0, 60}, {"3\n", 0, 61}, {"11\n", 0, 61},
              {"7\n", 0, 62},  {"10\n", 0, 62}, {"13\n", 0, 63}, {"15\n", 0, 63}, {"14\n", 0, 64},
              {"16\n", 3, 60}, {"-1\n", 3, 60}, {"\n", 3, 60},   {"*\n", 3, 60}};
  ASSERT_EQ(Bind(), 0);
  testkit::FakeRule& callstat = tester_.On("CALLSTAT?");
  // Answers are queued in row order and used up one per call, so the loop below must visit the
  // rows in the same order and ask once for each.
  for (const Row& row : rows) callstat.Answer(row.answer);
  for (const Row& row : rows) {
    // -5 is no state of the map, so a call that leaves the output unwritten is noticed. The
    // failing rows expect 60: the state is written even when the call returns 3.
    int state = -5;
    EXPECT_EQ(model_->ConnectionStatus(&state), row.code) << row.answer;
    EXPECT_EQ(state, row.state) << row.answer;
  }
  EXPECT_TRUE(R::Contains("Unknown Call Processing state 16 in method ConnectionStatus."));
  EXPECT_TRUE(R::Contains("Invalid sscanf-conversion in method ConnectionStatus. Instrument response: *"));
}

TEST_F(Mt8820, ConnectionAfterReleaseFollowsTracking) {
  for (bool tracking : {true, false}) {
    SCOPED_TRACE(tracking);
    model_ = std::make_unique<CAnMt8820a>();
    ASSERT_EQ(Bind(tracking), 0);
    ASSERT_EQ(model_->SetupConnection(54), 0);
    ASSERT_EQ(model_->ReleaseConnection(), 0);
    tester_.ClearCalls();
    ASSERT_EQ(model_->SetupConnection(54), 0);
    // ReleaseConnection does not clear what a tracking model remembers of the set-up, so repeating
    // it sends nothing. Without tracking, OPEMODE GSM and CALLSA go out again.
    EXPECT_EQ(Sent(), tracking ? Sends{} : (Sends{"OPEMODE GSM", "CALLSA"}));
  }
  EXPECT_EQ(model_->SetupConnection(55), 2);
}

TEST_F(Mt8820, IdentityTextsAreBoundedByTheirBuffers) {
  ASSERT_EQ(Bind(), 0);
  // One IMEI answer for each of the three calls. The refused first call uses one up as well, since
  // the model has to read the identity before it can quote it in its report.
  tester_.On("CALLIMEI?").Answer("1,354321098765432\n").Answer("1,354321098765432\n").Answer("1\n");
  tester_.On("CALLIMSI?").Answer("1,001010123456789 trailing\n");
  char imei[16], imsi[16];
  // Fifteen digits and the terminator need 16 characters, so a size of 15 is just one too small
  // and 16 just fits.
  int imeiSize = 15, imsiSize = 16;
  EXPECT_EQ(model_->GetMsIdentity(imei, &imeiSize, nullptr, nullptr), 2);
  EXPECT_EQ(LastReport(), "Undersized destination IMEI buffer in method GetMsIdentity. Would be contents: 354321098765432");
  imeiSize = 16;
  EXPECT_EQ(model_->GetMsIdentity(imei, &imeiSize, imsi, &imsiSize), 0);
  EXPECT_STREQ(imei, "354321098765432");
  // The leading field and its comma are removed, and the text ends at the blank, so "trailing" is
  // not copied.
  EXPECT_STREQ(imsi, "001010123456789");
  // The third answer has no second field, hence no identity, and counts as a bad response (3) and
  // not as a buffer problem (2).
  EXPECT_EQ(model_->GetMsIdentity(imei, &imeiSize, nullptr, nullptr), 3);
}

TEST_F(Mt8820, StartTextOverTwoCallsLeavesOutWhatIsOn) {
  ASSERT_EQ(Bind(), 0);
  tester_.On("OPEMODE?").Answer("GSM\n");
  // The first start spells out ON or OFF for seven items, even those that initialisation already
  // switched off. Later starts name only the items that change.
  ASSERT_EQ(model_->StartMeasurement(0x1 | 0x8), 0);
  EXPECT_EQ(Sent(), (Sends{"OSIGPAT TCH", "OPEMODE?",
                           "MOD_MEAS ON;ORFSMD_MEAS OFF;PWR_MEAS ON;VSTIME_MEAS OFF;TEMP_MEAS OFF;ORFSSW_MEAS "
                           "OFF;BER_MEAS OFF;",
                           "*OPC?", "SNGLS"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x1 | 0x8), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?", "SNGLS"}));
  tester_.ClearCalls();
  // Another set switches the power item off and the audio item on.
  ASSERT_EQ(model_->StartMeasurement(0x100), 0);
  // Items already off, such as ORFSMD_MEAS, are left out of the text. Modulation goes off along
  // with power, because neither is in the new set.
  EXPECT_EQ(Sent(), (Sends{"AF_MODE RXAUDIO;", "AF_LVLMEAS RMS", "MOD_MEAS OFF;PWR_MEAS OFF;AF_MEAS ON;", "*OPC?", "SNGLS"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x100), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?", "SNGLS"}));
}

TEST_F(Mt8820, WaitingTimesFollowTheCountsAndTheBaseTimeout) {
  ASSERT_EQ(Bind(), 0);
  tester_.On("OPEMODE?").Answer("EGPRS\n");
  ASSERT_EQ(model_->SetModulationMeasurementConditions(50), 0);
  ASSERT_EQ(model_->StartMeasurement(0x1), 0);
  EXPECT_DOUBLE_EQ(model_->TransmitterWait(), 3.0);  // 2.5 s raised to the base time-out
  EXPECT_DOUBLE_EQ(model_->ReceiverWait(), 15.0);
  // The base is lowered from 3.0 to 1.0 so that it no longer hides the computed time: 100 bursts
  // give 4.5, well above it.
  ASSERT_EQ(model_->SetParameterDouble(0, 1.0), 0);
  ASSERT_EQ(model_->SetModulationMeasurementConditions(100), 0);
  ASSERT_EQ(model_->StartMeasurement(0x1), 0);
  EXPECT_NEAR(model_->TransmitterWait(), 4.5, 1e-9);
  ASSERT_EQ(model_->SetMultiBurstMeasurementConditions(400, 0.0), 0);
  ASSERT_EQ(model_->StartMeasurement(0x4), 0);
  EXPECT_NEAR(model_->MultiBurstWait(), 6.9, 1e-9);
  // The multi-burst count 400, which also sets the waiting time above, is the last thing sent once
  // the start has returned.
  EXPECT_EQ(Sent().back(), "SWPMRFPWR 400");
}

TEST_F(Mt8820, WaitPollsTheSweepUntilItsLimit) {
  ASSERT_EQ(Bind(), 0);
  tester_.On("OPEMODE?").Answer("GSM\n");
  struct Row {
    int set;
    const char* kind;
  } rows[] = {{0x80 | 0x1, "TX"}, {0x80, "RX"}, {0x100, "audio"}, {0x20, ""}};
  // A single answer serves the many polls of all four waits, so the sweep never appears to end and
  // each wait runs to its limit in virtual time.
  tester_.On("SWP?").Answer("1\n");
  for (const Row& row : rows) {
    EXPECT_EQ(model_->WaitForMeasurementComplete(row.set), 6) << row.set;
    // The transmitter bit wins when both kinds are set: 0x81 reports TX, 0x80 alone RX. For 0x20
    // the kind is empty, which leaves two blanks in a row in the text.
    EXPECT_EQ(LastReport(), std::string("Timeout during wait for ") + row.kind +
                                " measurement complete in method WaitForMeasurementComplete.");
  }
}

TEST_F(Mt8820, WaitEndsWhenTheSweepHasEnded) {
  ASSERT_EQ(Bind(), 0);
  tester_.On("SWP?").Answer("1\n").Answer("1\n").Answer("0\n");
  EXPECT_EQ(model_->WaitForMeasurementComplete(0x8), 0);
  // Two busy answers and one finished answer make exactly three queries: polling stops at the
  // first 0.
  EXPECT_EQ(Sent(), (Sends{"SWP?", "SWP?", "SWP?"}));
}

TEST_F(Mt8820, MultiBurstAndIqNeedTheirConditions) {
  ASSERT_EQ(Bind(), 0);
  // Both sets are refused with 2, a wrong-use result, because this model was never given
  // multi-burst or IQ conditions.
  for (int set : {0x4, 0x400}) {
    EXPECT_EQ(model_->StartMeasurement(set), 2) << set;
    EXPECT_EQ(model_->WaitForMeasurementComplete(0x4), 2);
  }
  double powers[4];
  int status[4];
  EXPECT_EQ(model_->GetMeasuredMultiBurstPower(powers, status, 4), 2);
  double i[4], q[4];
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 4, nullptr), 2);
  // Nothing of a -1 count or a missing trigger level went out.
  for (const std::string& sent : Sent()) {
    EXPECT_EQ(sent.find("SWPMRFPWR"), std::string::npos);
    EXPECT_EQ(sent.find("SWPPREDISTE"), std::string::npos);
  }
}

TEST_F(Mt8820, IqConditionsAndTheSampleBlock) {
  ASSERT_EQ(Bind(), 0);
  int samples = 0;
  double rate = 0;
  EXPECT_EQ(model_->SetIQVectorMeasurementConditions(0, 0.005, &samples, &rate), 2);
  // 0.005 s at 1625000 samples per second is 8125, over the limit of 7999. The count is written
  // even though the call is refused, so the caller can see what was asked for.
  EXPECT_EQ(samples, 8125);
  EXPECT_EQ(LastReport(), "The Anritsu MT8820A can only handle 7999 IQ-samples in method GetMeasuredIQVector.");
  ASSERT_EQ(model_->SetIQVectorMeasurementConditions(0.0001, 0.004, &samples, &rate), 0);
  // 0.004 s at the same rate gives 6500 samples, which fits.
  EXPECT_EQ(samples, 6500);
  EXPECT_EQ(rate, 1625000.0);
  ASSERT_EQ(model_->SetTrigger(90, -12.5), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x400), 0);
  // 0.0001 s at 1625000 per second is 162.5 samples, sent as 162. The -12.5 is the level given to
  // SetTrigger above.
  EXPECT_EQ(Sent(), (Sends{"OSIGPAT TCH", "*OPC?", "SWPPREDISTE -12.5,162"}));
  EXPECT_NEAR(model_->IqWait(), 13.0, 1e-9);

  // Skipped first value, then pairs: second array value 2k+2, first 2k+3 / 1000.
  auto f = [](float v) { std::string b(4, '\0'); std::memcpy(b.data(), &v, 4); return b; };
  tester_.On("PREDISTE_STAT?").Answer("0\n");
  // The query carries the number of samples wanted. Two pairs plus the skipped value need five
  // floats, 20 bytes; the second answer holds three floats and is therefore too short.
  tester_.On("PREDISTE_BIN? 0,2").Answer(f(2) + f(1.5f) + f(2000) + f(-0.25f) + f(-3000)).Answer(f(2) + f(1.5f) + f(2000));
  double first[2] = {}, second[2] = {};
  int validity = -1;
  ASSERT_EQ(model_->GetMeasuredIQVector(first, second, 2, &validity), 0);
  EXPECT_EQ(validity, 0);
  EXPECT_EQ(second[0], 1.5);
  // 2000 divided by 1000. The value before it in the block, 1.5, goes unscaled into the second
  // array.
  EXPECT_EQ(first[0], 2.0);
  EXPECT_EQ(second[1], -0.25);
  EXPECT_EQ(first[1], -3.0);
  // A short block is refused, nothing read past it.
  EXPECT_EQ(model_->GetMeasuredIQVector(first, second, 2, &validity), 3);
  // One sample more than the 6500 the conditions allow is refused as a bad argument.
  EXPECT_EQ(model_->GetMeasuredIQVector(first, second, 6501, &validity), 2);
}

TEST_F(Mt8820, ResultsWithAndWithoutValidity) {
  ASSERT_EQ(Bind(), 0);
  struct Row {
    const char* power;
    const char* mstat;
    int code;      // without validity
    int validity;  // with
    double value;
  } rows[] = {
      {"28.50\n", "0\n", 0, 0, 28.5},
      {"999999\n", "3\n", 3, 3, -999999.0},
      {"999999\n", "0\n", 0, 0, -999999.0},
      // Nothing came: a missing result, whatever MSTAT says.
      {"", "0\n", 3, 5, -999999.0},
      {"*\n", "0\n", 3, 5, -999999.0},
      {"28.50\n", "14\n", 0, 4, 28.5},
  };
  tester_.On("OPEMODE?").Answer("GSM\n");
  // Three reads of each row; the status is asked again when the result
  // was flagged.
  testkit::FakeRule& power = tester_.On("AVG_TXPWR? DBM");
  testkit::FakeRule& mstat = tester_.On("MSTAT?");
  for (const Row& row : rows) {
    // The three calls per row use three power answers. MSTAT is asked once for the call with a
    // validity pointer and again after each flagged result, so a flagged row needs three. A wrong
    // count would shift the answers of the rows that follow.
    const bool flagged = row.value == -999999.0;
    for (int i = 0; i < 3; ++i) power.Answer(row.power);
    for (int i = 0; i < (flagged ? 3 : 1); ++i) mstat.Answer(row.mstat);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.power);
    ASSERT_EQ(model_->StartMeasurement(0x8), 0);
    double power = 0;
    int validity = -7;
    // With a validity pointer the call returns 0 even when the value is missing; the trouble shows
    // in the validity alone.
    EXPECT_EQ(model_->GetMeasuredPower2(&power, &validity), 0);
    EXPECT_EQ(validity, row.validity);
    EXPECT_EQ(power, row.value);
    // Without the pointer an ordinary value is returned without a look at the status: 28.50 with
    // MSTAT 14 gives 0 here, although the call above reported validity 4.
    EXPECT_EQ(model_->GetMeasuredPower2(&power, nullptr), row.code);
    EXPECT_EQ(model_->GetMeasuredPower(&power), row.code);
  }
}

TEST_F(Mt8820, ErrorRegisterReportsTheFirstBit) {
  ASSERT_EQ(Bind(), 0);
  // The power stays flagged for every row, so the register's answer alone decides the outcome.
  tester_.On("AVG_TXPWR? DBM").Answer("999999\n");
  struct Row {
    const char* esr3;
    int code;
    const char* text;
  } rows[] = {
      {"12\n", 4, "Transmission measurement error. Measurement error detected in method GetMeasuredUnmodulatedPower."},
      {"1\n", 4, "Synchronisation lost. Measurement error detected in method GetMeasuredUnmodulatedPower."},
      {"80\n", 4, "Call processing error. Measurement error detected in method GetMeasuredUnmodulatedPower."},
      {"64\n", 4, "Call drop error. Measurement error detected in method GetMeasuredUnmodulatedPower."},
      {"2\n", 0, ""},
      {"x\n", 3, "Response error in method GetMeasuredUnmodulatedPower. Instrument response: x\n."},
  };
  testkit::FakeRule& esr3 = tester_.On("ESR3?");
  for (const Row& row : rows) esr3.Answer(row.esr3);
  for (const Row& row : rows) {
    double power = 0;
    // The lowest error bit names the report: 80 is 16 + 64 and yields the text for 16, while 64
    // alone yields the call drop. A register value of 2 counts as no error.
    EXPECT_EQ(model_->GetMeasuredUnmodulatedPower(&power, nullptr), row.code) << row.esr3;
    if (row.code) {
      EXPECT_EQ(LastReport(), row.text);
    }
  }
}

TEST_F(Mt8820, DefaultSpectrumListSkipsTheCarrier) {
  ASSERT_EQ(Bind(), 0);
  // One pattern answers the queries for both sides of the carrier, whatever the offset.
  tester_.OnMatch("AVG_[LU]MODPWR\\? OF[0-9]+").Answer("-40.00\n");
  tester_.On("MSTAT?").Answer("0\n");
  double reference = 0, results[25];
  int validity = -1;
  ASSERT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, results, 25, &validity), 0);
  int queries = 0;
  // find() returns npos when the text is absent, so each comparison adds 1 for a spectrum query
  // and 0 for anything else.
  for (const std::string& sent : Sent()) queries += sent.find("MODPWR? OF") != std::string::npos;
  EXPECT_EQ(queries, 25);  // the reference and 24 offsets
  // The middle of the 25 slots stands for the carrier. It is filled with the marker and not
  // measured, while its neighbours keep their positions.
  EXPECT_EQ(results[12], -999999.0);
  EXPECT_EQ(results[0], -40.0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"AVG_LMODPWR? OF0", "AVG_LMODPWR? OF2000", "AVG_UMODPWR? OF100"}));
  double more[26];
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, more, 26, &validity), 2);
  // The report names the method without the trailing 2, although the longer one was called, so a
  // search for the message must use the shorter name.
  EXPECT_EQ(LastReport(), "Invalid spectrum power array length in method GetMeasuredModulationSpectrum.");
}

TEST_F(Mt8820, PowerVersusTimePointsAndTheMask) {
  ASSERT_EQ(Bind(), 0);
  // Times are given in seconds and sent in microseconds: -0.00001 becomes -10.00 and 0.0006
  // becomes 600.00. The negative one goes to the leading edge, the positive one to the trailing
  // edge, and each side counts from 1.
  double points[] = {-0.00001, 0.0006};
  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(5, 8, points, 2), 0);
  EXPECT_EQ(Sent(), (Sends{"PWR_COUNT 5", "PWR_LEADTM 1,-10.00", "PWR_TRAILTM 1,600.00"}));
  tester_.On("AVG_PTLEAD? 1").Answer("-30.0\n");
  tester_.On("AVG_PTTRAIL? 1").Answer("-31.0\n");
  tester_.On("AVG_TXPWR? DBM").Answer("30.0\n");
  tester_.On("MSTAT?").Answer("0\n");
  tester_.On("AVG_PWRTEMP?").Answer("PASS\n").Answer("fail\n").Answer("junk\n");
  for (auto [answer, code, mask] : {std::tuple{"PASS\n", 0, 1}, {"fail\n", 0, 0}, {"junk\n", 3, 7}}) {
    double powers[4], power = 0;
    // 7 is neither pass nor fail. For the unreadable answer it must still be there afterwards,
    // showing that the mask is not touched on failure.
    unsigned char pass = 7;
    EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(powers, 4, &pass, &power, nullptr), code) << answer;
    EXPECT_EQ(pass, mask);
    if (code == 0) {
      EXPECT_EQ(powers[0], -30.0);
      EXPECT_EQ(powers[1], -31.0);
      // Two points were set for an array of four, so the unused last slot must hold the marker and
      // not stay uninitialised.
      EXPECT_EQ(powers[3], -999999.0);
    }
  }
}

TEST_F(Mt8820, LossTableDownloadAndPerChannelLoss) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.On("OLVL?").Answer("-60.0\n");
  tester_.On("ILVL?").Answer("33.0\n");
  for (auto [mhz, loss] : {std::pair{880.0, 1.0}, {900.0, 1.0}, {920.0, 1.0}, {1800.0, 2.0}})
    ASSERT_EQ(model_->SetCalibrationFactor(mhz * 1e6, loss, 95), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(10, 0), 0);
  // Compaction drops 880 and 900 MHz, whose loss equals that at 920. The levels are read before
  // the table is replaced and sent again after it, so they are set with the new losses in force.
  EXPECT_EQ(Sent(), (Sends{"CHAN 10", "OLVL?", "ILVL?", "DELLOSSTBL", "EXTLOSSW COMMON", "LOSSTBLVAL 920000000,1.00,1.00,0",
                           "LOSSTBLVAL 1800000000,2.00,2.00,0", "OLVL -60.000000DBM", "ILVL 33.000000DBM", "*OPC?",
                           "SLTNUM 0"}));
  tester_.ClearCalls();
  // One table in the instrument: channel changes send no loss.
  ASSERT_EQ(model_->SetTrafficChannel(20, 0), 0);
  EXPECT_EQ(Sent(), (Sends{"CHAN 20"}));

  // Tables of more than 100 points after compaction: per-channel loss.
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // Neighbouring losses alternate, so compaction removes nothing. Neither table exceeds 100 points
  // alone, but 60 and 41 merge to 101.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(model_->SetCalibrationFactor(800e6 + i * 1e6, 1.0 + (i % 2) * 0.5, 95), 0);
  for (int i = 0; i < 41; ++i) ASSERT_EQ(model_->SetCalibrationFactor(900e6 + i * 1e6, 2.0 + (i % 2) * 0.5, 96), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(11, -1), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"CHAN 11", "EXTLOSSW ON"}));
  // Prefixes are compared because the loss value follows. The uplink command has a blank after its
  // comma and the downlink one does not.
  EXPECT_TRUE(StartsWithOne([](const std::string& s) { return s.rfind("DLEXTLOSS BAND2,", 0) == 0; }));
  EXPECT_TRUE(StartsWithOne([](const std::string& s) { return s.rfind("ULEXTLOSS BAND2, ", 0) == 0; }));
}

TEST_F(Mt8820, AFullTableIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.On("OLVL?").Answer("-60.0\n");
  tester_.On("ILVL?").Answer("10.0\n");
  for (int i = 0; i < 1022; ++i) ASSERT_EQ(model_->SetCalibrationFactor(100e6 + i * 1e6, 1.0 + (i % 3), 95), 0);
  // The points run from 100 to 1121 MHz, so 1120.5 belongs just before the last one, which moves
  // to index 1022. One more point, the end point, no longer fits.
  ASSERT_EQ(model_->SetCalibrationFactor(1120.5e6, 2.0, 95), 0);  // the 1023rd, between the last two
  const int before = model_->UplinkTable().Count();
  ASSERT_EQ(before, 1023);
  EXPECT_EQ(model_->SetTrafficChannel(10, -1), 3);
  EXPECT_TRUE(R::Contains("Data overflow in calibration factors array in method Initialize."));
  // The caller's table is untouched: no end point was written into it.
  EXPECT_EQ(model_->UplinkTable().Count(), before);
  EXPECT_EQ(model_->UplinkTable()[1022].frequency, 1121e6);
  // Index 1023 is the first unused entry. A frequency still at zero shows that the refused call
  // did not write there.
  EXPECT_EQ(model_->UplinkTable()[1023].frequency, 0.0);
}

TEST_F(Mt8820, Gsm450PerChannelLossGoesToTheFirstBand) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(20, -1, -1, -1, -1), 0);
  tester_.On("OLVL?").Answer("-60.0\n");
  tester_.On("ILVL?").Answer("10.0\n");
  // A table that will not fit the instrument's (more than 100 points).
  for (int i = 0; i < 101; ++i) ASSERT_EQ(model_->SetCalibrationFactor(400e6 + i * 1e6, (i % 2) ? 0.5 : 0.7, 95), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(260, -1), 0);
  // Frequencies around 450 MHz fall into the first loss band, so both directions must name BAND1.
  EXPECT_TRUE(StartsWithOne([](const std::string& s) { return s.rfind("DLEXTLOSS BAND1,", 0) == 0; }));
  EXPECT_TRUE(StartsWithOne([](const std::string& s) { return s.rfind("ULEXTLOSS BAND1, ", 0) == 0; }));
}

TEST_F(Mt8820, FrequencyReferenceLock) {
  ASSERT_EQ(Bind(), 0);
  struct Row {
    const char* answer;
    int code;
  } rows[] = {{"EXT\n", 0}, {"INT\n", 3}, {"INVALID\n", 3}, {"", 3}};
  testkit::FakeRule& extref = tester_.On("EXTREF?");
  for (const Row& row : rows) extref.Answer(row.answer);
  // Each row needs a fresh model, since a locked reference is remembered and would not be asked
  // for again. The queued answers belong to the instrument and survive the change of model.
  for (const Row& row : rows) {
    model_ = std::make_unique<CAnMt8820a>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    ASSERT_EQ(Bind(), 0);
    EXPECT_EQ(model_->SetFrequencyReference(6, 13e6), row.code) << row.answer;
    if (row.code == 0) {
      EXPECT_EQ(Sent(), (Sends{"REF 13MHZEXT", "*OPC?", "EXTREF?"}));
      tester_.ClearCalls();
      // The same reference again is answered from the cache: success with nothing sent.
      EXPECT_EQ(model_->SetFrequencyReference(6, 13e6), 0);
      EXPECT_TRUE(Sent().empty());
    }
  }
  EXPECT_EQ(model_->SetFrequencyReference(7, 13e6), 2);
}

TEST_F(Mt8820, FirmwareAndInternalCalibration) {
  ASSERT_EQ(Bind(), 0);
  model_->SetFirmware("12.03#0031", 12.03);
  tester_.On("MCMSV?").Answer("BASE 12.03,GSM 10.31\n").Answer("BASE 4.52,GSM 4.60\n");
  int result = 9;
  char installed[100] = {}, reference[100] = {};
  ASSERT_EQ(model_->VerifyFirmwareVersion(&result, installed, reference), 0);
  EXPECT_EQ(result, 0);
  // The installed text loses its comma without gaining a blank, whereas the reference text
  // separates the two parts by one. Equal versions thus still differ as strings.
  EXPECT_STREQ(installed, "BASE 12.03GSM 10.31");
  EXPECT_STREQ(reference, "BASE 12.03 GSM 10.31");
  // A firmware field without "#" ends at its blank, as the identification reads it.
  model_->SetFirmware("4.52 003", 4.52);
  ASSERT_EQ(model_->VerifyFirmwareVersion(&result, installed, reference), 0);
  EXPECT_STREQ(installed, "BASE 4.52GSM 4.60");
  EXPECT_STREQ(reference, "BASE 4.52 GSM 4.61");
  // The installed GSM part, 4.60, is below the reference 4.61, which gives -1.
  EXPECT_EQ(result, -1);

  tester_.On("FULLCAL_TM?").Answer("----,--,--,--,--\n").Answer("2026,12,30,11,45\n");
  tester_.On("TXPWRLVL?").Answer("-20.0\n").Answer("-45.0\n");
  TCalibrationTime time{};
  // The first power reading, -20, is above the limit of -30, so the call stops with a warning. The
  // second, -45, lets the forced run below go ahead.
  EXPECT_EQ(model_->InstrumentCalibration(&time, 0), 3);
  EXPECT_EQ(LastReport(), "Warning! Internal calibration of instrument could not be performed since input power to "
                          "instrument (-20.00 dBm) is > -30.0 dBm!");
  tester_.ClearCalls();
  EXPECT_EQ(model_->InstrumentCalibration(&time, 1), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"FULLCAL", "*OPC?", "BANDCAL", "*OPC?"}));
  // The year is counted from 1900 (2026 gives 126) and the month from 0 (12 gives 11), while hour
  // and minute are taken over as they come.
  EXPECT_EQ(time.yearsSince1900, 126);
  EXPECT_EQ(time.month, 11);
  EXPECT_EQ(time.hour, 11);
  EXPECT_EQ(time.minute, 45);
}

TEST_F(Mt8820, BusFailuresCarryTheirResult) {
  tester_.On("*OPC?").Answer("1\n").Answer("1\n").Answer("1\n").Answer("1");
  ASSERT_EQ(Bind(), 0);
  tester_.On("OLVL -50.000000DBM").NoAnswer().Fail(5).NoAnswer();
  // The bus server's own error number becomes the method's result and also appears in the report.
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-50.0), 5);
  EXPECT_EQ(LastReport(), "Bus server error 5 has occured in method SetDownlinkPowerLevel.");
  // The cache kept its old value: the level goes out again.
  tester_.ClearCalls();
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-50.0), 0);
  EXPECT_EQ(Sent().front(), "OLVL -50.000000DBM");
  // A completion reply that is not accepted gives 5 as well, so the result alone does not tell it
  // from the bus error above; the report text does.
  EXPECT_EQ(model_->SetDownlinkPowerLevel(-51.0), 5);
  EXPECT_EQ(LastReport(), "Did not get 1 as responce from *OPC? in method SetDownlinkPowerLevel.");
}

}  // namespace
