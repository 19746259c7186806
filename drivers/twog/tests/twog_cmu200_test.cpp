// The CMU200 models on the scripted bus: secondary addresses from the
// options, address switching with the active functions stopped first, the
// status words, the loss decision per address, the power-versus-time grid,
// the INIT composition, the IQ block and hostile answers; and the pure
// pieces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cellprobe2.h"
#include "rscmu200.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe2::CRsCmu200;
using cellprobe2::CRsCmu200v30;
using R = testkit::Reports<34>;
using Sends = std::vector<std::string>;
namespace cmu = cellprobe2::cmu200;

// ---------------------------------------------------------------------------
// Pure pieces

TEST(Cmu200Functions, StatusWordsOfAField) {
  // The number n counts comma-separated fields from 1, so "NONE,OFLW" gives 2 for its second field
  // and 0 for its first. A number past the last field still gets a verdict: "OK" asked for field 3
  // gives 0, "x,y" asked for field 5 gives -1. An empty field and an unknown word both give -1,
  // which keeps them apart from the valid verdict 0.
  struct Row {
    const char* answer;
    int n, validity;
  } rows[] = {
      {"NONE,OFLW", 2, 2}, {"NONE,OFLW", 1, 0}, {"MINV", 1, 5},  {"OK", 3, 0},       {"1.0,,3.0", 2, -1},
      {"1.0,UFLW", 2, 3},  {"RFIO,NRAM", 2, 4}, {"x,y", 5, -1},  {"12.5,PASS", 2, 0}, {"", 1, -1},
      {"SLOS", 1, 5},      {"NTSC", 1, 4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cmu::ClassifyStatusText(row.answer, row.n), row.validity) << row.answer << " " << row.n;
  }
  EXPECT_EQ(cmu::ClassifyStatusText("WHATEVER", 1), -1);
  EXPECT_EQ(cmu::ClassifyStatusText(nullptr, 1), -1);
  // A text of exactly its length, not terminated: nothing read past it.
  const std::string word = "OFLW";
  std::vector<char> exact(word.begin(), word.end());
  // The vector ends right at the terminating zero, five bytes in all, so a scan that ran beyond
  // the word would leave the allocation, where a memory checker can notice it.
  exact.push_back('\0');
  EXPECT_EQ(cmu::ClassifyStatusText(exact.data(), 1), 2);
}

TEST(Cmu200Functions, QuarterBitGrid) {
  // A result of 1 means the position lies on the quarter-bit grid and one sample is enough; 2
  // means it falls between two grid points. The lower point is rounded towards minus infinity, not
  // towards zero: -0.9 lies between -1.0 and -0.75. With a result of 1 the lower value is not
  // checked, so callers have to look at the result first.
  struct Row {
    double position;
    int result;
    double upper, lower;
  } rows[] = {
      {-7.083333, 2, -7.0, -7.25}, {0.5, 1, 0.5, 0},  {3.0, 1, 3.0, 0},      {3.1, 2, 3.25, 3.0},
      {3.9, 2, 4.0, 3.75},         {-0.9, 2, -0.75, -1.0}, {155.0916667, 2, 155.25, 155.0}, {147.5, 1, 147.5, 0},
  };
  for (const Row& row : rows) {
    double upper = -99, lower = -99;
    EXPECT_EQ(cmu::CalculateQuarterBit(row.position, &upper, &lower), row.result) << row.position;
    EXPECT_NEAR(upper, row.upper, 1e-9) << row.position;
    if (row.result == 2) {
      EXPECT_NEAR(lower, row.lower, 1e-9) << row.position;
    }
  }
  // Each power is weighted by the distance to the opposite grid point, and the factor 4 undoes the
  // spacing of 0.25. The first power belongs to the lower point: 4 * 0.083333 * 10 + 4 * 0.166667
  // * 20 = 3.33 + 13.33 = 16.67. Swapping the two powers would give 13.33.
  EXPECT_NEAR(cmu::InterpolatePvt(-7.083333, -7.0, -7.25, 10.0, 20.0), 4 * 0.083333 * 10 + 4 * 0.166667 * 20, 1e-4);
}

TEST(Cmu200Functions, FloatsAndPowerClasses) {
  // The bytes come lowest first: 00 00 80 3F is the IEEE pattern 0x3F800000, which is 1.0, and 00
  // 00 00 C0 is 0xC0000000, which is -2.0.
  EXPECT_EQ(cmu::FloatFromBytes(0x00, 0x00, 0x80, 0x3F), 1.0);
  EXPECT_EQ(cmu::FloatFromBytes(0x00, 0x00, 0x00, 0xC0), -2.0);
  EXPECT_EQ(cmu::FloatFromBytes(0, 0, 0, 0), 0.0);
  // Levels go in steps of 2 dB: in band 22 level 5 is 33 dBm, so level 10 is 33 - 2 * 5 = 23. The
  // ends leave that line: level 2 stops at 35 instead of 39, level 20 in band 21 at 5 instead of
  // 3, and level 17 in band 23 at 0 instead of -4.
  struct Row {
    int band, pcl;
    double dbm;
  } rows[] = {{22, 10, 23}, {22, 5, 33}, {22, 2, 35}, {21, 20, 5}, {23, 0, 30}, {24, 15, 0}, {23, 17, 0}};
  for (const Row& row : rows) {
    // Starts at a value that no row expects, so an output that was not written shows up as a
    // mismatch.
    double dbm = -1;
    ASSERT_TRUE(cmu::PowerClassLevelDbm(row.band, row.pcl, &dbm));
    EXPECT_EQ(dbm, row.dbm) << row.band << " " << row.pcl;
  }
  double dbm = 0;
  EXPECT_FALSE(cmu::PowerClassLevelDbm(20, 5, &dbm));
}

// ---------------------------------------------------------------------------
// The models on the scripted bus

template <typename Model>
class Cmu200Bench : public ::testing::Test {
 protected:
  // The clock moves on by itself, so polling loops and timeouts in the model run without real
  // waiting. Clearing the reports last lets a test start with none from the construction.
  Cmu200Bench() {
    clock_.SetAutoAdvance(true);
    tester_ = bus_.AddInstrument("GSMT1", "RSCMU200");
    EXPECT_TRUE(bus_.Install());
    model_ = std::make_unique<Model>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    R::Clear();
  }

  // Brings the model to the state most tests start from: the option list decides which secondary
  // addresses exist, and the default one covers bands 22 and 23 but not 24. State tracking is set
  // before the initialisation. The broker pointer goes to the model and is not deleted here.
  // Start-up traffic and reports are dropped at the end, so a test that looks at Sent() sees what
  // it caused itself.
  int Bind(const std::string& options = "B21,B41,K21,K22\n", bool tracking = true) {
    tester_.On("0;*OPT?").Answer(options);
    tester_.On("0;*OPC?").Answer("1\n");
    auto* broker = new CBusBroker(nullptr);
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    model_->SetStateTracking(tracking ? 1 : 0);
    const int result = model_->InitializeWithoutReset(broker, "GSMT1", "RSCMU200");
    tester_.ClearCalls();
    R::Clear();
    return result;
  }
  Sends Sent() const { return tester_.Sent(); }
  bool AnySent(const std::string& text) const {
    const Sends sent = Sent();
    return std::find(sent.begin(), sent.end(), text) != sent.end();
  }
  static std::string LastReport() {
    std::vector<testkit::Report> reports = R::Take();
    // The placeholder text makes a missing report readable in the failure message of a comparison.
    return reports.empty() ? "(no report)" : reports.back().text;
  }

  // Members are destroyed in reverse order of declaration: the model goes first, while the
  // instrument, the bus and the clock it works with still exist. Keep model_ last.
  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::FakeInstrument tester_;
  std::unique_ptr<Model> model_;
};

using Cmu200 = Cmu200Bench<CRsCmu200>;
using Cmu200v30 = Cmu200Bench<CRsCmu200v30>;

TEST_F(Cmu200, InitializeRegistersTheAddressesOfTheOptions) {
  // The fourth number, 3, is the day of the week and does not appear in the traffic; the rest
  // comes out as 2026,12,30 and 14,05,09, padded with zeros in the time command.
  clock_.SetTimeOfDay({2026, 12, 30, 3, 14, 5, 9, 0});
  tester_.On("0;*OPT?").Answer("1;B21,B52,K21\n");
  tester_.On("0;*OPC?").Answer("1\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  ASSERT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "RSCMU200"), 0);
  // The whole start-up is compared, order included. An address is registered first and its status
  // enable follows; the summary enables come after all addresses. The CMU number in the enable is
  // one above the address for 6 and 7 but equal to it for address 1. The completion query closes
  // the sequence.
  EXPECT_EQ(Sent(), (Sends{"0;SYST:NONV:DIS", "0;*CLS", "0;*SRE 0", "0;*OPT?",
                           "0;SYST:REM:ADDR:SEC 1,\"RF_NSig\"", "0;STAT:OPER:CMU:SUM1:CMU1:ENAB 64",
                           "0;SYST:REM:ADDR:SEC 6,\"GSM900MS_Sig\"", "0;STAT:OPER:CMU:SUM1:CMU7:ENAB 6148",
                           "0;SYST:REM:ADDR:SEC 7,\"GSM900MS_NSig\"", "0;STAT:OPER:CMU:SUM1:CMU8:ENAB 6144",
                           "0;STAT:OPER:ENAB 768", "0;STAT:OPER:CMU:SUM1:ENAB 384", "0;SYST:TIME:DATE 2026,12,30",
                           "0;SYST:TIME:TIME 14,05,09", "1;CONF:IQR:EREP SRQ", "0;*OPC?"}));
  EXPECT_TRUE(model_->AddressPresent(1));
  EXPECT_TRUE(model_->AddressPresent(7));
  EXPECT_FALSE(model_->AddressPresent(8));
  EXPECT_FALSE(model_->AddressPresent(12));
  EXPECT_EQ(tester_.Settings()[0], 5000);
}

TEST_F(Cmu200, WithoutTheRfOptionModes33And35StillSelectAddress1) {
  // K21 alone brings the band 22 addresses but not address 1. Modes 33 and 35 select address 1 all
  // the same, and both switches together send a single command.
  ASSERT_EQ(Bind("K21\n"), 0);
  EXPECT_FALSE(model_->AddressPresent(1));
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(35), 0);
  EXPECT_EQ(model_->CurrentAddress(), 1);
  ASSERT_EQ(model_->SetInstrumentMode(33), 0);
  EXPECT_EQ(model_->CurrentAddress(), 1);
  EXPECT_EQ(Sent(), (Sends{"1;INIT:RFG"}));
}

// An address needs both a mode and a band. With the mode alone nothing can be chosen, so it is
// remembered and the traffic stays empty; the band then selects address 7 and the set-up held back
// goes out. The -1 arguments stand for parameters that are not given.
TEST_F(Cmu200, ModeBeforeBandIsAppliedByTheNetwork) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  EXPECT_EQ(model_->CurrentAddress(), 7);
  const Sends sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "7;CONF:POW:FRAM:EREP SRQ");
  EXPECT_EQ(sent.back(), "7;RFAN:MOD GMSK");
  // A band outside 20 to 24 keeps the address.
  EXPECT_EQ(model_->SetInstrumentAddress(31, 25), 0);
  EXPECT_EQ(model_->CurrentAddress(), 7);
}

TEST_F(Cmu200, SwitchingStopsTheActiveFunctionsFirst) {
  ASSERT_EQ(Bind(), 0);
  // Modes 34 and 31 take different addresses within a band: 6 and 7 for band 22. Mode 31 in band
  // 23 is address 9.
  ASSERT_EQ(model_->SetInstrumentMode(34), 0);  // no band yet: remembered
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  EXPECT_EQ(model_->CurrentAddress(), 6);
  EXPECT_TRUE(model_->AddressActive(6));
  EXPECT_FALSE(AnySent("6;CONF:NETW:IDEN:NCC 0"));  // no identity was given
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetInstrumentAddress(31, 23), 0);
  const Sends sent = Sent();
  ASSERT_FALSE(sent.empty());
  // The signalling at address 6 has to be switched off before anything goes to address 9,
  // otherwise two functions would be active at once. That is why the test looks at the first
  // command and not just for its presence.
  EXPECT_EQ(sent.front(), "6;PROC:SIGN:ACT SOFF");
  EXPECT_EQ(model_->CurrentAddress(), 9);
  EXPECT_FALSE(model_->AddressActive(6));
  // A band without its option is refused.
  EXPECT_EQ(model_->SetNetworkParameters(24, -1, -1, -1, -1), 2);
  EXPECT_EQ(LastReport(), "No GSM1900 option found in instrument. Error in method SetNetworkParameters.");
}

TEST_F(Cmu200v30, RefusesCallProcessing) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  // The mode is refused as an argument, code 2, and the report names SetInstrumentAddress although
  // SetInstrumentMode was called, because the check sits in the inner method. The connection
  // methods below return 1 for not implemented.
  EXPECT_EQ(model_->SetInstrumentMode(30), 2);
  EXPECT_EQ(LastReport(), "Error in method SetInstrumentAddress. Signalling mode not supported with RsCmu200v30.");
  int status = 0;
  EXPECT_EQ(model_->ConnectionStatus(&status), 1);
  EXPECT_EQ(LastReport(), "Method ConnectionStatus is not implemented for RsCmu200v30.");
  EXPECT_EQ(model_->SetupConnection(54), 1);
  EXPECT_EQ(LastReport(), "Method SetupConnection is not implemented for RsCmu200v30.");
}

TEST_F(Cmu200, SignallingStateWords) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(30), 0);
  // The order of the rows matters. An unknown word gives status 60 but leaves the connected flag
  // as it was: "HUH" follows "CED" and therefore still reads as connected. Moved behind "SOFF" the
  // row would have to expect false.
  struct Row {
    const char* answer;
    int status;
    bool connected;
  } rows[] = {{"CEST\n", 62, true}, {"SYNC\n", 61, false}, {"CED\n", 62, true}, {"HUH\n", 60, true},
              {"SOFF\n", 60, false}, {"SON\n", 60, false}, {"\n", 60, false}};
  testkit::FakeRule& words = tester_.On("6;SIGN:STAT?");
  for (const Row& row : rows) words.Answer(row.answer);
  for (const Row& row : rows) {
    int status = 0;
    EXPECT_EQ(model_->ConnectionStatus(&status), 0);
    EXPECT_EQ(status, row.status) << row.answer;
    EXPECT_EQ(model_->Connected(), row.connected) << row.answer;
  }
}

TEST_F(Cmu200, CallSetUpRestoresTheLevelAndAWaitEndsAtItsLimit) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(34), 0);
  // The level does not read: nothing is sent for it, the call goes on.
  tester_.On("6;CONF:MSS:MS:PCL?").Answer("junk\n");
  tester_.ClearCalls();
  // The call is set up from a clean state: signalling off, on, then the call itself, with a
  // completion query after each step. The level query comes last, and since "junk" is not a number
  // no level command follows it.
  ASSERT_EQ(model_->SetupConnection(54), 0);
  EXPECT_EQ(Sent(), (Sends{"6;PROC:SIGN:ACT SOFF", "0;*OPC?", "6;PROC:SIGN:ACT SON", "0;*OPC?", "6;PROC:SIGN:ACT MTC",
                           "0;*OPC?", "6;CONF:MSS:MS:PCL?"}));
  // A call that never comes.
  tester_.On("6;SIGN:STAT?").Answer("SYNC\n");
  ASSERT_EQ(model_->SetParameterDouble(0, 2.0), 0);
  // The last scripted answer repeats, so the state stays at SYNC for as long as the model polls
  // and the wait can end by its limit alone. It returns 6, the timeout code, and the virtual clock
  // keeps the test short.
  EXPECT_EQ(model_->SetParameterInteger(4, 1), 6);
  EXPECT_EQ(LastReport(), "Timeout waiting for call established has occurred in method SetParameter.");
}

TEST_F(Cmu200, LossDecisionPerAddress) {
  // The loss tables 95 and 96 may be handled in two ways: as one table loaded into the instrument,
  // or as a correction computed for each frequency. The decision is taken when a channel is set
  // and is kept per address, and clearing the tables opens it again.
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  // After start-up the instrument's own table (the station's) is in force.
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(10, -1), 0);
  EXPECT_EQ(Sent(), (Sends{"7;SOUR:RFG:FREQ:CHAN 10CH", "7;RFAN:CHAN 10CH"}));

  // Tables within 0.1 dB: one user table for the address.
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // The tables differ by 0.05 dB, which is inside the limit. The line sent for 800 MHz carries
  // 1.00, the value of table 95, and not 1.05 or a mean of the two.
  for (auto [mhz, loss] : {std::pair{800.0, 1.0}, {1000.0, 1.5}}) {
    ASSERT_EQ(model_->SetCalibrationFactor(mhz * 1e6, loss, 95), 0);
    ASSERT_EQ(model_->SetCalibrationFactor(mhz * 1e6, loss + 0.05, 96), 0);
  }
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(11, -1), 0);
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"0;DEF:USER:CORR:LOSS ON", "0;CONF:USER:CORR:LOSS:TABL:ENAB ON",
                                             "0;CONF:USER:CORR:LOSS:TABL:LINE1 800000000.00,OFF,1.00,OFF,OFF"}));
  EXPECT_TRUE(model_->OneTableInInstrument(7));

  // Tables 0.2 dB apart: per-frequency correction, on this address only.
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  for (auto [mhz, loss] : {std::pair{800.0, 1.0}, {1000.0, 1.5}}) {
    ASSERT_EQ(model_->SetCalibrationFactor(mhz * 1e6, loss, 95), 0);
    ASSERT_EQ(model_->SetCalibrationFactor(mhz * 1e6, loss + 0.2, 96), 0);
  }
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(12, -1), 0);
  EXPECT_FALSE(model_->OneTableInInstrument(7));
  // Address 9 has not been used yet, so no decision exists for it; the one taken for address 7
  // does not carry over.
  EXPECT_FALSE(model_->TablesEvaluated(9));
  // Channel 12: 892.4 MHz up, 937.4 MHz down.
  EXPECT_TRUE(AnySent("7;SOUR:CORR:LOSS:INP2:MAGN 1.231000"));
  EXPECT_TRUE(AnySent("7;CORR:LOSS:OUTP2:MAGN 1.543500"));

  // Equal tables of 60 points: too many for the instrument's table.
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // The two tables are identical here, so the difference between them cannot be the reason for the
  // per-frequency way; the number of points decides on its own.
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(model_->SetCalibrationFactor(800e6 + i * 5e6, 1.0 + 0.01 * i, 95), 0);
    ASSERT_EQ(model_->SetCalibrationFactor(800e6 + i * 5e6, 1.0 + 0.01 * i, 96), 0);
  }
  ASSERT_EQ(model_->SetTrafficChannel(13, -1), 0);
  EXPECT_FALSE(model_->OneTableInInstrument(7));
}

TEST_F(Cmu200, ResetKeepsTheUserTableInForce) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->ClearCalibrationFactorTable(), 0);
  // The tables are cleared before the reset, and the factor is set after it. Setting the channel
  // then sends the two channel commands alone, without a loss command, since the decision made by
  // the reset still stands.
  ASSERT_EQ(model_->Reset(), 0);
  EXPECT_TRUE(model_->OneTableInInstrument(7));
  ASSERT_EQ(model_->SetCalibrationFactor(900e6, 2.0, 95), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetTrafficChannel(10, -1), 0);
  EXPECT_EQ(Sent(), (Sends{"7;SOUR:RFG:FREQ:CHAN 10CH", "7;RFAN:CHAN 10CH"}));
}

TEST_F(Cmu200, StartComposesOneInitAndTheAttenuations) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.ClearCalls();
  // The bits of one call are joined into a single INIT, so both measurements start together.
  // Attenuation commands precede the completion query, and the INIT comes after it.
  ASSERT_EQ(model_->StartMeasurement(0x1 | 0x8), 0);
  EXPECT_EQ(Sent(), (Sends{"7;LEV:ATT LDIS", "7;LEV:ATT LNO", "0;*OPC?", "7;INIT:MOD;POW"}));
  tester_.ClearCalls();
  // No attenuation goes out this time, because the one the power measurement needs is still set
  // from the start before.
  ASSERT_EQ(model_->StartMeasurement(0x8), 0);
  EXPECT_EQ(Sent(), (Sends{"0;*OPC?", "7;INIT:POW"}));
  tester_.ClearCalls();
  // With bit 0x400 the start goes to address 1 and carries IQR alone; the power bit given with it
  // adds nothing to the INIT.
  ASSERT_EQ(model_->StartMeasurement(0x400 | 0x8), 0);
  EXPECT_EQ(Sent(), (Sends{"1;LEV:ATT NORM", "0;*OPC?", "1;INIT:IQR"}));
  tester_.ClearCalls();
  // A multi-burst start sets the trigger it needs and checks completion twice.
  ASSERT_EQ(model_->SetTrigger(90, -DBL_MAX), 0);
  tester_.ClearCalls();
  // The caller's trigger is FRUN from SetTrigger(90). The multi-burst start replaces it with IFP,
  // and WaitForMeasurementComplete puts FRUN back. A start without its wait would therefore leave
  // the instrument on a trigger the caller did not choose.
  ASSERT_EQ(model_->StartMeasurement(0x4), 0);
  EXPECT_EQ(Sent(), (Sends{"7;TRIG:SOUR IFP", "0;*OPC?", "7;INIT:POW:FRAM", "0;*OPC?"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->WaitForMeasurementComplete(0x4), 0);
  EXPECT_EQ(Sent(), (Sends{"0;*OPC?", "7;TRIG:SOUR FRUN"}));
}

TEST_F(Cmu200, TriggerComposition) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetExpectedPowerLevel(20.0), 0);  // LEV:MAX 26
  // Rows build on each other, since parts already in force are left out: SLOP appears when the
  // slope changes, and a repeated setting sends nothing. The RFP word follows from the distance to
  // the 26 dBm of LEV:MAX: 22 is 4 dB below and gives HIGH, 14 is 12 below and gives MED, 5 is 21
  // below and gives LOW. The two blanks before 3.0 are the separator and the padding of a
  // four-character number.
  struct Row {
    int mode;
    double level;
    const char* sent;  // empty: nothing
  } rows[] = {
      {97, -20.0, ""},  // the set-up's trigger is the instrument's already
      {97, -DBL_MAX, ""},
      {98, -10.0, "7;TRIG:SOUR IFP;SLOP NEG;THR:IFP -10.0"},
      {91, 14.0, "7;TRIG:SOUR RFP;SLOP POS;THR:RFP MED"},
      {91, 22.0, "7;TRIG:SOUR RFP;THR:RFP HIGH"},
      {91, 5.0, "7;TRIG:SOUR RFP;THR:RFP LOW"},
      {91, -5.0, "7;TRIG:SOUR RFP"},  // 31 dB below the expected power: no threshold word
      {90, 3.0, "7;TRIG:SOUR FRUN;THR:FRUN  3.0"},
      {90, 3.0, ""},
  };
  for (const Row& row : rows) {
    tester_.ClearCalls();
    ASSERT_EQ(model_->SetTrigger(row.mode, row.level), 0) << row.mode;
    // An empty text in the row means an empty list, not a list with one empty command. The other
    // rows also require that source, slope and threshold go out as one command.
    EXPECT_EQ(Sent(), std::string(row.sent).empty() ? Sends{} : Sends{row.sent}) << row.mode << " " << row.level;
  }
  EXPECT_EQ(model_->SetTrigger(92, 0.0), 2);
}

TEST_F(Cmu200, PowerVersusTimeGridAndInterpolation) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.ClearCalls();
  // Times in seconds become bits by 13e6 / 48 plus half a bit: -28e-6 gives -7.5833 + 0.5 =
  // -7.0833, and 0.0 gives 0.5. The third entry is written backwards from this, so that it lands
  // on 3.9. The command then lists the lower grid point and the number of samples for each
  // position.
  double positions[] = {-28e-6, 0.0, 3.9 / 13e6 * 48 - 0.5 / 13e6 * 48};
  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(3, 8, positions, 3), 0);
  EXPECT_EQ(Sent(), (Sends{"7;CONF:POW:CONT ARR,3", "7;CONF:SUB:POW ALL, -7.25 ,2, 0.50 ,1, 3.75 ,2"}));
  // Samples 1 to 5: two for the first point, one for the second, two for the third.
  tester_.On("7;FETC:SUB:POW:AVER?").Answer("10.0,20.0,30.0,40.0,50.0\n");
  tester_.On("7;FETC:POW?").Answer("MATC,MATC,MATC,OK,29.5\n");
  double powers[4] = {}, power = 0;
  unsigned char mask = 0;
  int validity = -1;
  ASSERT_EQ(model_->GetMeasuredPowerVersusTime2(powers, 4, &mask, &power, &validity), 0);
  // The samples come back as one flat list and are dealt out by the counts of the set-up: 10 and
  // 20 make 16.67, 30 stands alone, 40 and 50 make 16 + 30 = 46. The array has room for four
  // values but three were asked for, so the fourth gets the no-value marker.
  EXPECT_NEAR(powers[0], 4 * (-7.0 - -7.083333) * 10 + 4 * (-7.083333 - -7.25) * 20, 1e-3);
  EXPECT_EQ(powers[1], 30.0);
  EXPECT_NEAR(powers[2], 4 * (4.0 - 3.9) * 40 + 4 * (3.9 - 3.75) * 50, 1e-6);
  EXPECT_EQ(powers[3], -999999.0);
  EXPECT_EQ(power, 29.5);
  EXPECT_EQ(mask, 1);
  EXPECT_EQ(validity, 0);

  // 32 positions: the command outgrows any fixed buffer and goes out whole.
  double many[32];
  for (int i = 0; i < 32; ++i) many[i] = -28e-6 + i * 17e-6;
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(3, 8, many, 32), 0);
  const Sends sent = Sent();
  // The array length was set by the earlier call and is not sent again, which leaves this one
  // command.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GT(sent[0].size(), 300u);
  // The list holds ALL followed by 32 pairs of start and count, 65 items and thus 64 commas. A cut
  // command would have fewer.
  EXPECT_EQ(std::count(sent[0].begin(), sent[0].end(), ','), 64);
  EXPECT_EQ(model_->SetPowerVersusTimeMeasurementConditions(3, 8, many, 33), 2);
}

TEST_F(Cmu200, SpectrumListsAndTheirEnables) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  tester_.ClearCalls();
  double offsets[] = {100, -400};
  ASSERT_EQ(model_->SetModulationSpectrumMeasurementConditions(10, offsets, 2), 0);
  // The offsets 100 and -400 switch on points 1 and 4, the negative sign making no difference to
  // the point. Points 2 and 11, which were not asked for, are switched off explicitly, so nothing
  // stays on from an earlier list.
  EXPECT_TRUE(testkit::SentInOrder(tester_, {"7;CONF:SPEC:MOD:CONT ARR,10", "7;CONF:SUB:SPEC:MOD ARIT,100kHz,1,-400kHz,1",
                                             "7;CONF:SPEC:MOD:CONT:MPO1:ENAB ON", "7;CONF:SPEC:MOD:CONT:MPO2:ENAB OFF",
                                             "7;CONF:SPEC:MOD:CONT:MPO4:ENAB ON", "7;CONF:SPEC:MOD:CONT:MPO11:ENAB OFF",
                                             "7;CONF:SPEC:IRDT MED"}));
  // The same list again sends only the detector.
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetModulationSpectrumMeasurementConditions(10, offsets, 2), 0);
  EXPECT_EQ(Sent(), (Sends{"7;CONF:SPEC:IRDT MED"}));
  // Lists up to 32 offsets are kept.
  double many[32];
  for (int i = 0; i < 32; ++i) many[i] = 100.0 * (i + 1);
  // A first call with the full 32 offsets fills the kept list; the second can be as short as it is
  // only when all 32 compare equal.
  ASSERT_EQ(model_->SetSwitchingSpectrumMeasurementConditions(1, many, 32), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetSwitchingSpectrumMeasurementConditions(1, many, 32), 0);
  EXPECT_EQ(Sent(), (Sends{"7;CONF:SPEC:IRDT MED"}));
}

TEST_F(Cmu200, IqBlockHeaderIsChecked) {
  ASSERT_EQ(Bind(), 0);
  int length = 0;
  double rate = 0;
  double i[2], q[2];
  // State and capture length come first.
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 7);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(35), 0);
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 2);
  tester_.On("1;FETC:SCAL:IQR:FSBW?").Answer("0,1000000\n");
  // The rate is read from the second field of the scripted answer, and the length follows from it:
  // 0.000004 s * 1000000 per second = 4 samples.
  ASSERT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.000004, &length, &rate), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(rate, 1e6);
  // Copies the float's bytes in the order of the host, which on a little-endian machine is the
  // lowest-first order of the block.
  auto f = [](float v) { std::string b(4, '\0'); std::memcpy(b.data(), &v, 4); return b; };
  const std::string data = f(0.5f) + f(1.5f) + f(-0.5f) + f(-1.5f);
  // In "#216" the 2 says that two digits of length follow and 16 is the length: two samples of two
  // floats with four bytes each. The rule hands out its answers in order, so the calls below must
  // keep the order of these lines.
  testkit::FakeRule& block = tester_.On("1;FETC:BIN:ARR:IQR:PL? ALT");
  block.Answer("OK,#216" + data + "\n")     // good: Q then I
      .Answer("OK,#18" + data.substr(0, 8) + "\n")  // 8 bytes for 2 samples
      .Answer("OK,216" + data + "\n")      // no "#"
      .Answer("OK,#9999" + data + "\n")    // a header longer than the answer
      .Answer("INV,#10\n");                // no result
  ASSERT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 0);
  EXPECT_EQ(q[0], 0.5);
  EXPECT_EQ(i[0], 1.5);
  EXPECT_EQ(q[1], -0.5);
  EXPECT_EQ(i[1], -1.5);
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 3);
  EXPECT_EQ(LastReport(), "Received binary array length in method GetMeasuredIQVector is too big. In method "
                          "SetIQVectorMeasurementConditions the array length is set to 4.");
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 3);
  EXPECT_EQ(LastReport(), "Received invalid response from instrument in method GetMeasuredIQVector.");
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, nullptr), 3);
  int validity = -1;
  // With a validity pointer a missing result is not an error: the call returns 0, the pointer gets
  // 5 and the arrays are filled with the marker.
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 2, &validity), 0);
  EXPECT_EQ(validity, 5);
  EXPECT_EQ(i[1], -999999.0);
  // Five samples exceed the capture length of 4. The arrays hold two elements each, so the refusal
  // has to come before anything is stored.
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 5, nullptr), 2);
}

TEST_F(Cmu200, HostileResultAnswers) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  // The code column is the return without a validity pointer. It depends on whether a value could
  // be read, not on the status word alone: "WEIRD,1.0" has validity -1 yet returns 0 with its 1.0,
  // while an answer cut short returns 3 and leaves the marker.
  struct Row {
    const char* answer;
    int code, validity;
    double power;
  } rows[] = {
      {"MATC,MATC,MATC,OK,28.25\n", 0, 0, 28.25},
      {"MATC,MATC,MATC,INV,NAN\n", 3, 5, -999999.0},
      {"MATC,MATC,MATC,WEIRD,1.0\n", 0, -1, 1.0},
      {"MATC,MATC\n", 3, -1, -999999.0},
      {"\n", 3, -1, -999999.0},
  };
  testkit::FakeRule& fetch = tester_.On("7;FETC:POW?");
  // Each answer is queued twice because every row fetches twice, once with and once without the
  // validity pointer.
  for (const Row& row : rows) fetch.Answer(row.answer).Answer(row.answer);
  for (const Row& row : rows) {
    double power = 0;
    int validity = 9;
    EXPECT_EQ(model_->GetMeasuredPower2(&power, &validity), 0) << row.answer;
    EXPECT_EQ(validity, row.validity) << row.answer;
    EXPECT_EQ(power, row.power) << row.answer;
    EXPECT_EQ(model_->GetMeasuredPower2(&power, nullptr), row.code) << row.answer;
  }
  // A result that is not valid stops the measurement.
  EXPECT_TRUE(AnySent("7;ABOR:POW"));

  // Missing phase errors stay the no-value marker.
  tester_.On("7;FETC:MOD?").Answer("OK,NAN,NAN,0,NAN,NAN,0,NAN,NAN\n");
  tester_.On("7;STAT:OPER:SYMB?").Answer("INV\n");
  double rms = 0, peak = 0, frequency = 0;
  int validity = 0;
  // The measurement answer itself begins with OK, but the validity is 5 and all three outputs hold
  // the marker. The variant without the validity output reports the same answers as code 3.
  ASSERT_EQ(model_->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
  EXPECT_EQ(rms, -999999.0);
  EXPECT_EQ(peak, -999999.0);
  EXPECT_EQ(frequency, -999999.0);
  EXPECT_EQ(validity, 5);
  EXPECT_EQ(model_->GetMeasuredPhaseAndFrequencyError(&rms, &peak, &frequency), 3);
}

TEST_F(Cmu200, OperationCompleteNeedsItsLineFeed) {
  // Bind uses up the first answer, and the one without a line feed meets the Reset. A digit that
  // arrives alone counts as an incomplete answer, code 5.
  tester_.On("0;*OPC?").Answer("1\n").Answer("1");
  ASSERT_EQ(Bind(), 0);
  EXPECT_EQ(model_->Reset(), 5);
  EXPECT_EQ(LastReport(), "Did not get 1 as responce from *OPC? in method Reset.");
}

TEST_F(Cmu200, ReferenceThatNeverLocks) {
  ASSERT_EQ(Bind(), 0);
  // The first call polls three times and stops at ON. The second finds OFF, which repeats as the
  // last answer, and gives up after 100 more polls, hence 103 in total. The 60 MHz reference is
  // refused as an argument.
  tester_.On("0;SYNC:FREQ:REF:LOCK?").Answer("OFF\n").Answer("OFF\n").Answer("ON\n").Answer("OFF\n");
  ASSERT_EQ(model_->SetFrequencyReference(6, 10e6), 0);
  EXPECT_EQ(tester_.Matches("0;SYNC:FREQ:REF:LOCK?"), 3);
  EXPECT_EQ(model_->SetFrequencyReference(6, 13e6), 7);
  EXPECT_EQ(LastReport(), "Instrument is not locked to frequency reference in method SetFrequencyReference.");
  EXPECT_EQ(tester_.Matches("0;SYNC:FREQ:REF:LOCK?"), 103);
  EXPECT_EQ(model_->SetFrequencyReference(6, 60e6), 2);
}

TEST_F(Cmu200, PhoneIdentityAsDigits) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(34), 0);
  tester_.On("6;SENS:MSS:IMEI:TAC?").Answer("\"351234\"\n");
  tester_.On("6;SENS:MSS:IMEI:FAC?").Answer("56\n");
  tester_.On("6;SENS:MSS:IMEI:SNR?").Answer("789012\n");
  tester_.On("6;SENS:MSS:IMSI:MCC?").Answer("001\n");
  tester_.On("6;SENS:MSS:IMSI:MNC?").Answer("01\n");
  tester_.On("6;SENS:MSS:IMSI:MSIN?").Answer("0123456789\n");
  char imei[20] = {}, imsi[20] = {};
  int imeiLength = 20, imsiLength = 20;
  // Each length goes in as the size of the buffer and comes back as the number of digits. The
  // equipment number is joined from 6 + 2 + 6 = 14 digits with the quotes removed, the subscriber
  // number from 3 + 2 + 10 = 15 with leading zeros kept.
  ASSERT_EQ(model_->GetMsIdentity(imei, &imeiLength, imsi, &imsiLength), 0);
  EXPECT_STREQ(imei, "35123456789012");
  EXPECT_EQ(imeiLength, 14);
  EXPECT_STREQ(imsi, "001010123456789");
  EXPECT_EQ(imsiLength, 15);
  // Fourteen digits and the terminating zero take 15 bytes, so a buffer of 14 is still too small.
  int small = 14;
  EXPECT_EQ(model_->GetMsIdentity(imei, &small, nullptr, nullptr), 2);
  small = 13;
  EXPECT_EQ(model_->GetMsIdentity(imei, &small, nullptr, nullptr), 2);
  EXPECT_EQ(LastReport(), "Invalid value of equipment length (13) in method GetMsIdentity.");
}

TEST_F(Cmu200, HandOverSendsNoKeptValue) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(30), 0);
  tester_.On("8;SENS:SIGN:STAT?").Answer("CED\n");
  tester_.ClearCalls();
  ASSERT_EQ(model_->HandOver(23, -DBL_MAX, -1, 600, -1), 0);
  // The arguments -1 and -DBL_MAX mean that a value is kept. Formatted by mistake they would show
  // up as "-1" or as the leading digits 179769. The search looks at plain text, so a genuine
  // negative value starting with 1 would trip it as well.
  for (const std::string& sent : Sent()) {
    EXPECT_EQ(sent.find("-1"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("179769"), std::string::npos) << sent;
  }
  EXPECT_TRUE(AnySent("8;CONF:BSS:CHAN 600"));
  EXPECT_TRUE(AnySent("6;CONF:HAND:TARG 'GSM1800MsDualBand'"));
  EXPECT_EQ(model_->CurrentAddress(), 8);
}

TEST_F(Cmu200, SettingsCacheOnlyWhatTheInstrumentTook) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model_->SetInstrumentMode(34), 0);
  // Fail applies to the step before it: the first send fails with code 5, the next one is taken.
  tester_.On("6;CONF:NETW:PDAT:CSCH CS2").NoAnswer().Fail(5).NoAnswer();
  EXPECT_EQ(model_->SetGprsParameters(52, 71), 5);
  tester_.ClearCalls();
  // The same values again must send the command once more. Had the failed value been remembered as
  // set, this call would send nothing and the instrument would keep its old coding scheme.
  EXPECT_EQ(model_->SetGprsParameters(52, 71), 0);
  EXPECT_EQ(Sent(), (Sends{"6;CONF:NETW:PDAT:CSCH CS2"}));
  // The loopback bits: a failure on the current address is reported; the
  // other signalling address is best effort.
  tester_.On("8;CONF:NETW:SMOD:BITS ECHO").NoAnswer().Fail(5);
  EXPECT_EQ(model_->SetLoopbackMode(40, 46), 0);
  tester_.On("6;CONF:NETW:SMOD:BITS PR15").NoAnswer().Fail(5);
  EXPECT_EQ(model_->SetLoopbackMode(40, 47), 5);
  EXPECT_EQ(LastReport(), "Bus server error 5 has occurred in method SetLoopbackMode.");
}

TEST_F(Cmu200, FirmwareVerdicts) {
  // The verdict combines two comparisons, the base with 5.04 and the GSM part with V5.03. Equal
  // gives 0, an older part -1, a newer one 1. A newer base with an older GSM part points both ways
  // and gives -2, as does a version that cannot be read.
  struct Row {
    double base;
    const char* gsm;
    int result;
  } rows[] = {{5.10, "V5.00", -2}, {5.10, "V5.03", 1}, {5.04, "V5.00", -1}, {5.04, "V5.03", 0}, {5.04, "V5x03", -2}};
  ASSERT_EQ(Bind(), 0);
  testkit::FakeRule& info = tester_.On("7;SYST:OPT:INFO:CURR?");
  for (const Row& row : rows) info.Answer(std::string("\"GSM900MS_NSig,1100.5005.02,K21,") + row.gsm + "\"\n");
  for (const Row& row : rows) {
    // Text and number are set separately: the text shown stays V5.04 in all rows while the
    // comparison uses row.base, so the expected installed string does not follow the base column.
    model_->SetFirmware("V5.04", row.base);
    int result = 9;
    char installed[100] = {}, reference[100] = {};
    EXPECT_EQ(model_->VerifyFirmwareVersion(&result, installed, reference), 0) << row.gsm;
    EXPECT_EQ(result, row.result) << row.base << " " << row.gsm;
    EXPECT_EQ(std::string(installed), std::string("BASE V5.04 GSM ") + row.gsm);
    EXPECT_STREQ(reference, "BASE V5.04 GSM V5.03");
  }
}

}  // namespace
