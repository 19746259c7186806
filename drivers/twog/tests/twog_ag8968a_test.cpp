// The Agilent 8968A model (8960 with a GSM/GPRS/EDGE application) on the
// scripted bus: what it says differently from the GSM application, the EDGE
// mode and its measurement set, segments, the PCAL IQ block and the
// firmware check.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ag8968a.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe2::CAg8968A;
using R = testkit::Reports<33>;
using Sends = std::vector<std::string>;

// Runs the real model against a scripted instrument and compares the exact command strings it
// sends, the codes it returns and the texts it reports. The constructor puts the fake bus in place
// and attaches the report callback; most tests then call Bind, which starts the model up and
// empties both records. From then on Sent shows just the commands since the last ClearCalls, and
// LastReport the latest error text. The model keeps its own memory of settings already sent, which
// clearing the records does not touch, so the order of calls within a test matters.
class Ag8968A : public ::testing::Test {
 protected:
  Ag8968A() {
    clock_.SetAutoAdvance(true);
    tester_ = bus_.AddInstrument("GSMT1", "AGE5515C E1968A");
    // EXPECT rather than ASSERT, because ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(bus_.Install());
    model_ = std::make_unique<CAg8968A>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    // Drops reports collected before this point, so a test does not see those of an earlier one.
    R::Clear();
  }

  // Brings the model to a known state and returns the first code that is not zero. With reset
  // false the model is started but has no band yet. With taModel null no application answer is
  // scripted, for tests that queue their own. Commands and reports from the start-up are wiped
  // before returning, so a test that wants to check them has to start the model by hand.
  int Bind(bool reset = true, bool tracking = true, const char* taModel = "\"E1968A\"\n") {
    tester_.On("*OPC?").Answer("1\n");
    if (taModel) tester_.On("SYST:CURR:TA:MODEL?").Answer(taModel);
    auto* broker = new CBusBroker(nullptr);
    // The broker is initialised for the same address as the scripted instrument before the model
    // receives it. The fixture does not delete it afterwards.
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    model_->SetStateTracking(tracking ? 1 : 0);
    int result = model_->InitializeWithoutReset(broker, "GSMT1", "AGE5515C E1968A");
    // Reset runs only after a successful start-up, so a start-up failure is the code the caller
    // sees.
    if (result == 0 && reset) result = model_->Reset();
    tester_.ClearCalls();
    R::Clear();
    return result;
  }
  Sends Sent() const { return tester_.Sent(); }
  // The placeholder text lets table rows compare a call without any report the same way as one
  // with a report.
  static std::string LastReport() {
    std::vector<testkit::Report> reports = R::Take();
    return reports.empty() ? "(no report)" : reports.back().text;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::FakeInstrument tester_;
  // Declared last and so destroyed first, while the fake bus, the instrument and the clock it may
  // still use exist.
  std::unique_ptr<CAg8968A> model_;
};

// Goes without Bind because Bind clears the recorded commands, and those are what is checked here.
// No *RST and no cell setting may appear before Reset is called.
TEST_F(Ag8968A, StartUpLeavesTheCellToReset) {
  tester_.On("*OPC?").Answer("1\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  EXPECT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "AGE5515C E1968A"), 0);
  EXPECT_EQ(Sent(), (Sends{"*CLS", "*SRE 0"}));
}

TEST_F(Ag8968A, ResetFiltersTheSpectrumOnlyForItsApplications) {
  // Two answers are queued, one for the Reset of each round, in the order of the loop below. Bind
  // gets a null taModel so that it does not add another.
  tester_.On("SYST:CURR:TA:MODEL?").Answer("\"E1968A\"\n").Answer("\"E1985A\"\n");
  for (const char* application : {"\"E1968A\"\n", "\"E1985A\"\n"}) {
    SCOPED_TRACE(application);
    // A fresh model in each round keeps anything remembered from the first application out of the
    // second; the callback has to be registered again with it.
    model_ = std::make_unique<CAg8968A>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    // Reset is kept out of Bind here, since Bind would wipe the commands that Reset sends.
    ASSERT_EQ(Bind(false, true, nullptr), 0);
    ASSERT_EQ(model_->Reset(), 0);
    const Sends sent = Sent();
    const bool filtered = std::find(sent.begin(), sent.end(), "SET:ORFS:FILT:TYPE DIG") != sent.end();
    // The digital filter command is expected for E1968A and must be absent for E1985A.
    EXPECT_EQ(filtered, std::string(application).find("E1968A") != std::string::npos);
    // This list holds for both applications and leaves out the filter command, so other commands
    // may stand between the listed ones; what counts is their order.
    EXPECT_TRUE(testkit::SentInOrder(
        tester_, {"*RST", "SYST:BEEP:STAT OFF", "CALL:BAND EGSM", "CALL:OPER:MODE GBTT", "SET:EMAC:TIM:STIM 3.000000",
                  "SET:EDP:TIM:STIM 3.000000", "SET:TXP:TRIG:SOUR AUTO", "CALL:BURS:TYPE TSC0",
                  "SET:EDP:INIT:POW:AUTO OFF", "SET:ORFS:SWIT:COUN:NUMB 1", "SET:ORFS:MOD:COUN:NUMB 1",
                  "SET:ETXP:ECP:STATE OFF", "SYST:CURR:TA:MODEL?", "SET:PVT:LIM:ETSI:PCS REL", "CALL:POW:STAT ON"}));
  }
}

// The same calls reach different measurements depending on the mode: in mode 32 power goes to ETXP
// and modulation to EMAC, in mode 31 to TXP and PFER. Each set keeps its own counts and timeouts.
TEST_F(Ag8968A, EdgeModeSelectsItsMeasurementSet) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(32), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:OPER:MODE EBPT", "CALL:MOD:CONT:AUTO OFF", "CALL:MOD:MAN:BURS1 EPSK",
                           "RFAN:CONT:POW:AUTO OFF", "RFAN:CONT:MEAS:FREQ:AUTO OFF"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetPowerMeasurementConditions(10), 0);
  ASSERT_EQ(model_->SetModulationMeasurementConditions(100), 0);
  // With -DBL_MAX as level no threshold command is expected, only the source for each of the four
  // measurements. Another test passes -20.0 and does get a threshold.
  ASSERT_EQ(model_->SetTrigger(91, -DBL_MAX), 0);
  EXPECT_EQ(Sent(), (Sends{"SET:ETXP:COUN:SNUM 10", "SET:EMAC:COUN:SNUM 100", "SET:ETXP:TRIG:SOUR RISE",
                           "SET:PVT:TRIG:SOUR RISE", "SET:EMAC:TRIG:SOUR RISE", "SET:ORFS:TRIG:SOUR RISE"}));
  tester_.ClearCalls();
  // EMAC's 2.0 s candidate is under the 3 s in force: its own cache holds 3 s.
  ASSERT_EQ(model_->StartMeasurement(9), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?", "INIT:EMAC:ON;ETXP"}));
  // The GSM set keeps its own counts and caches.
  ASSERT_EQ(model_->SetInstrumentMode(31), 0);
  // A count of 400 needs 4.9 s, above the 3 s in force, so StartMeasurement has to send the longer
  // timeout before INIT. The timeouts of the EDGE set have no say in this.
  ASSERT_EQ(model_->SetModulationMeasurementConditions(400), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(9), 0);
  EXPECT_EQ(Sent(), (Sends{"SET:PFER:TIM:STIM 4.900000", "*OPC?", "INIT:PFER;TXP"}));
}

TEST_F(Ag8968A, WithoutABandNoPowerVersusTimeAndNoChannel) {
  // Without Reset no CALL:BAND has been sent, so the model does not know a band.
  ASSERT_EQ(Bind(false), 0);
  tester_.On("*OPC?").Answer("1\n");
  // The call succeeds, but no INIT follows the *OPC?: the one measurement asked for is left out.
  EXPECT_EQ(model_->StartMeasurement(0x10), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?"}));
  // A channel without a band has no carrier: refused before the analyzer
  // is tuned to 0 Hz; a timeslot alone still goes.
  tester_.ClearCalls();
  EXPECT_EQ(model_->SetTrafficChannel(20, 1), 2);
  EXPECT_EQ(LastReport(), "Invalid channel in method SetTrafficChannel.");
  // The refusal comes before any command, so the valid timeslot passed in the same call is not
  // sent either.
  EXPECT_TRUE(Sent().empty());
  // A channel of -1 means leave it as it is, so no band is needed.
  EXPECT_EQ(model_->SetTrafficChannel(-1, 1), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:TCH:TSL 1"}));
}

// Runs a table of calls on one model, and the rows build on each other. The first loopback row
// sends the speech source although its mode is refused, so later rows with source 47 do not send
// it again; the level of -100 is sent once for two rows; the repeated trigger sends nothing.
// Moving or removing a row can therefore change what a later one is expected to send.
TEST_F(Ag8968A, WhatItSaysDifferently) {
  ASSERT_EQ(Bind(), 0);
  // A null text means that no report is expected. With zero bits given, the bit counts follow from
  // the frames: 132 and 78 per frame, so 10 frames give 1320 and 780, and 20 give 2640 and 1560.
  // Loopback mode 40 leads to the TYPE measurements and 42 to the RESTYPE ones. Channel 20 in EGSM
  // gives 890 MHz + 20 x 0.2 MHz = 894 MHz.
  struct Row {
    std::function<int()> call;
    int code;
    Sends sent;
    const char* text;
  } rows[] = {
      {[&] { return model_->SetTrafficChannel(20, 2); }, 0,
       {"CALL:TCH:EGSM 20", "RFAN:MAN:MEAS:FREQ 894000000.000000", "CALL:TCH:TSL 2", "*OPC?"}, nullptr},
      {[&] { return model_->SetExpectedPowerLevel(12.5); }, 0,
       {"RFAN:MAN:POW:BURS1 12.500000", "RFAN:CW:EXP:POW 12.500000"}, nullptr},
      {[&] { return model_->SetLoopbackMode(1, 47); }, 2, {"CALL:TCH:DOWN:SPE PRBS15"},
       "ON is not allowed in method SetLoopbackMode."},
      {[&] { return model_->SetLoopbackMode(40, 47); }, 0, {}, nullptr},
      {[&] { return model_->SetBerMeasurementConditions(-100.0, 10, 0, 0); }, 0,
       {"CALL:POW:AMPL -100.000000", "SET:BERR:COUN 1320", "SET:BERR:TYPE TYPEIB", "SET:BERR:COUN 780",
        "SET:BERR:TYPE TYPEII"},
       nullptr},
      {[&] { return model_->SetLoopbackMode(42, 47); }, 0, {}, nullptr},
      {[&] { return model_->SetBerMeasurementConditions(-100.0, 20, 0, 0); }, 0,
       {"SET:BERR:COUN 2640", "SET:BERR:TYPE RESTYPEIB", "SET:BERR:COUN 1560", "SET:BERR:TYPE RESTYPEII"}, nullptr},
      {[&] { return model_->SetLoopbackMode(0, 47); }, 0, {"CALL:TCH:LOOP OFF"}, nullptr},
      {[&] { return model_->SetGprsParameters(52, 74); }, 2, {}, "Invalid coding scheme in method SetGprsParameters."},
      {[&] { return model_->SetGprsParameters(53, 74); }, 0, {"CALL:SET:PDTC:MCSC MCS1,MCS1"}, nullptr},
      {[&] { return model_->SetGprsParameters(52, 73); }, 0, {"CALL:SET:PDTC:CSCH CS4"}, nullptr},
      {[&] { return model_->SetGprsParameters(54, 73); }, 2, {}, "Invalid test mode in method SetGprsParameters."},
      {[&] { return model_->SetMultiBurstMeasurementConditions(2500, 3.0); }, 0,
       {"SET:DPOW:COUN:NUMB 2500", "SET:DPOW:EMD 3.000000"}, nullptr},
      {[&] { return model_->SetTrigger(98, -20.0); }, 0, {"SET:PCAL:TRIG:SOUR RISE", "SET:PCAL:TRIG:THR 20.0"},
       nullptr},
      {[&] { return model_->SetTrigger(98, -20.0); }, 0, {}, nullptr},
      {[&] { return model_->SetTrigger(99, -20.0); }, 2, {}, "Invalid trigger source in method SetTrigger."},
      {[&] { return model_->SetRFAnalyzerFrequency(900e6); }, 0, {"RFAN:MAN:MEAS:FREQ 900000000.000000"}, nullptr},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Clears the traffic record between rows but not what the model remembers, which the later
    // rows rely on.
    tester_.ClearCalls();
    R::Clear();
    // The row index goes into each message, since all rows fail at the same source line.
    EXPECT_EQ(rows[i].call(), rows[i].code) << i;
    EXPECT_EQ(Sent(), rows[i].sent) << i;
    EXPECT_EQ(LastReport(), rows[i].text ? rows[i].text : "(no report)") << i;
  }
}

// Network identity settings are changed with the cell switched off, so the model has to send the
// operating mode again afterwards, together with the two settings that go with it.
TEST_F(Ag8968A, AnIdentityChangeEstablishesTheModeAgain) {
  ASSERT_EQ(Bind(), 0);
  // Arguments of -1 are left unchanged and send nothing. Band 22 is the one in force after Reset,
  // so no CALL:BAND appears either.
  EXPECT_EQ(model_->SetNetworkParameters(22, -1, -1, 3, -1), 0);
  EXPECT_EQ(Sent(), (Sends{"CALL:OPER:MODE OFF", "CALL:NCC 3", "CALL:OPER:MODE GBTT", "RFAN:CONT:POW:AUTO OFF",
                           "RFAN:CONT:MEAS:FREQ:AUTO OFF"}));
  // No mode known: the change is made, the mode cannot follow.
  model_->InvalidateCachedState();
  tester_.ClearCalls();
  // The forgotten cache makes the model send the same band again. It then switches the cell off
  // and sets the LAC, but has no mode to return to, so the call answers 5 and the cell stays off.
  EXPECT_EQ(model_->SetNetworkParameters(22, -1, -1, -1, 7), 5);
  const std::vector<testkit::Report> reports = R::Take();
  // ASSERT, because the lines below index the vector.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Invalid instrument state in method SetInstrumentMode.");
  EXPECT_EQ(reports[1].text, "Bus server error 2 has occured in method SetInstrumentMode.");
  EXPECT_EQ(Sent(), (Sends{"CALL:BAND EGSM", "CALL:OPER:MODE OFF", "CALL:LAC 7"}));
}

TEST_F(Ag8968A, IqCaptureConditions) {
  ASSERT_EQ(Bind(), 0);
  int count = 0;
  double rate = 0;
  // 0.005 s x 1083333.33 samples per second is 5416.67, cut down to 5416. That is above the limit
  // of 5000, so the call is refused, yet count and rate are still filled in.
  EXPECT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.005, &count, &rate), 2);
  EXPECT_EQ(count, 5416);
  EXPECT_NEAR(rate, 1083333.33, 0.01);
  EXPECT_EQ(LastReport(), "Orvenna can only handle 5000 IQ-samples in method GetMeasuredIQVector.");
  tester_.ClearCalls();
  // 0.004 s gives 4333.33, cut down to 4333 and within the limit.
  EXPECT_EQ(model_->SetIQVectorMeasurementConditions(0.001, 0.004, &count, &rate), 0);
  EXPECT_EQ(count, 4333);
  EXPECT_EQ(Sent(), (Sends{"SET:PCAL:MEAS:DEL 0.001000", "SET:PCAL:MEAS:COUNT 4333"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x400), 0);
  // 4333 x 0.65 ms + 0.5 s exceed the 3 s in force.
  EXPECT_EQ(Sent(), (Sends{"SET:PCAL:TIM:STIM 3.316450", "*OPC?", "INIT:PCAL"}));
  // The timeout of 3316.45 ms plus 1000 ms, cut to whole milliseconds.
  EXPECT_EQ(model_->CompletionWaitMs(), 4316u);
}

// A block of IQ samples: "#", digits, count, big-endian floats.
std::string Block(const std::string& data, const std::string& header = "") {
  // A given header replaces the computed one, so a test can declare a length that does not fit the
  // data or leave the block malformed.
  if (!header.empty()) return header + data;
  // For 16 bytes count is "16", which has two digits, so the block starts with "#216".
  const std::string count = std::to_string(data.size());
  return "#" + std::to_string(count.size()) + count + data;
}

// Feeds good and damaged blocks to the IQ reader and checks that a damaged one leaves the caller's
// arrays untouched. The length the block declares, the bytes that arrived and the samples asked
// for all have to fit together.
TEST_F(Ag8968A, IqSamplesComeFromACheckedBlock) {
  ASSERT_EQ(Bind(), 0);
  int count = 0;
  double rate = 0;
  // 0.000002 s x 1083333.33 is 2.17, so two samples are set up, which is also the most a later
  // read may ask for.
  ASSERT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.000002, &count, &rate), 0);
  ASSERT_EQ(count, 2);
  tester_.On("FETCH:PCAL:INT?").Answer("0\n");
  const std::string samples("\x3F\x80\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x00\x00", 16);
  struct Row {
    std::string answer;
    int count, code;
  } rows[] = {
      {Block(samples.substr(0, 8)), 1, 0},
      {Block(samples) + "\n", 2, 0},              // NUL bytes inside, the line feed after
      {Block(samples.substr(0, 8), "#0"), 1, 3},  // no digits
      {Block(samples, "#216"), 2, 0},
      {Block(samples, "#217"), 2, 3},             // more declared than sent
      {Block(samples.substr(0, 8), "#18"), 2, 3}, // fewer than asked for
      {Block(samples, "#2x6"), 2, 3},
      {"", 1, 3},
      {Block(samples, "16"), 2, 3},
  };
  // The rule is kept by reference so that more answers can be queued after the table has run.
  testkit::FakeRule& fetch = tester_.On("FETC:PCAL:SAMP:ALL:BIN?");
  // Answers are queued in row order before the first call, so each call, a failing one included,
  // has to fetch exactly one block for the rows to stay in step.
  for (const Row& row : rows) fetch.Answer(row.answer);
  for (size_t k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    // Filled with 7 and one element longer than the largest request, so both an unwanted write and
    // a write past the count show up.
    double i[3] = {7, 7, 7}, q[3] = {7, 7, 7};
    int validity = 9;
    R::Clear();
    EXPECT_EQ(model_->GetMeasuredIQVector(i, q, row.count, &validity), row.code) << k;
    if (row.code == 0) {
      EXPECT_DOUBLE_EQ(i[0], 1.0 / std::sqrt(20.0)) << k;
      EXPECT_EQ(q[0], 2.0) << k;
      if (row.count == 2) {
        EXPECT_EQ(i[1], 0.0) << k;
        EXPECT_EQ(q[1], -2.0) << k;
      }
      EXPECT_EQ(validity, 0);
    } else {
      EXPECT_EQ(LastReport(), "Invalid response from instrument in method GetMeasuredIQVector.") << k;
      EXPECT_EQ(i[0], 7.0) << k;  // nothing read from a block that does not hold
    }
    EXPECT_EQ(i[2], 7.0) << k;
  }
  EXPECT_EQ(model_->GetMeasuredIQVector(nullptr, nullptr, 1, nullptr), 0);
  // The block builder gives the instrument's byte order; a little-endian
  // block reads as other numbers, never past its data.
  EXPECT_EQ(testkit::FloatBlock({1.0f, 2.0f}), Block(samples.substr(0, 8)));
  fetch.Answer(testkit::FloatBlock({0.5f, -4.0f, 8.0f, 0.25f})).Answer(testkit::FloatBlock({1.0f, 2.0f}, false));
  double iq[2][2];
  ASSERT_EQ(model_->GetMeasuredIQVector(iq[0], iq[1], 2, nullptr), 0);
  EXPECT_DOUBLE_EQ(iq[0][1], 8.0 / std::sqrt(20.0));
  EXPECT_EQ(iq[1][1], 0.25);
  ASSERT_EQ(model_->GetMeasuredIQVector(iq[0], iq[1], 1, nullptr), 0);
  EXPECT_NE(iq[1][0], 2.0);
  double i[3], q[3];
  // Three samples are more than the two set up, so the call is refused with code 2 and the arrays,
  // which are not initialised, are not read here.
  EXPECT_EQ(model_->GetMeasuredIQVector(i, q, 3, nullptr), 2);
  EXPECT_EQ(LastReport(), "Number of array length in method GetMeasuredIQVector is too big. In method "
                          "SetIQVectorMeasurementConditions the array length is set to 2.");
}

TEST_F(Ag8968A, EdgeResultsAndFirmware) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(32), 0);
  // The first field is the integrity, the second the power.
  tester_.On("FETC:ETXP?").Answer("0,21.5\n");
  double power = 0;
  int validity = 9;
  EXPECT_EQ(model_->GetMeasuredPower2(&power, &validity), 0);
  EXPECT_EQ(power, 21.5);
  tester_.On("FETC:EMAC:INT?").Answer("0\n");
  tester_.On("FETC:EMAC:EVM:RMS:AVER?").Answer("2.5\n");
  tester_.On("FETC:EMAC:EVM:PEAK?").Answer("7.5\n");
  tester_.On("FETC:EMAC:PERR:RMS?").Answer("1.0\n");
  // 9.91E+37 is the SCPI value for not a number; the model passes it on as -999999.0.
  tester_.On("FETC:EMAC:MERR:RMS?").Answer("9.91E+37\n");
  tester_.On("FETC:EMAC:EVM:PERC?").Answer("4.0\n");
  tester_.On("FETC:EMAC:OOFF?").Answer("-40.0\n");
  double v[6] = {};
  // The outputs follow the order of the parameter list, so v[3] is the magnitude error that was
  // answered with not a number and v[5] the origin offset.
  EXPECT_EQ(model_->GetMeasuredVectorError2(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &validity), 0);
  EXPECT_EQ(v[0], 2.5);
  EXPECT_EQ(v[3], -999999.0);
  EXPECT_EQ(v[5], -40.0);
  R::Clear();
  // The variant without a validity output answers 3 here, where the one with it answered 0 and
  // marked the value.
  EXPECT_EQ(model_->GetMeasuredVectorError(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 3);
  EXPECT_EQ(LastReport(), "Invalid response from instrument in method GetMeasuredVectorError.");

  // The result compares the installed version with the reference: 9.13 against 9.13 gives 0, 8.20
  // against 8.14 gives 1, 9.01 against 9.13 gives -1. An application without a reference answers
  // 2, leaves the result at 99 and the reference text empty.
  struct Row {
    const char* application;
    double number;
    int code, result;
    const char* reference;
  } rows[] = {{"E1968A    A.09.13", 9.13, 0, 0, "E1968A    A.09.13"},
              {"E1987A    A.08.20", 8.20, 0, 1, "E1987A    A.08.14"},
              {"E1968A    A.09.01", 9.01, 0, -1, "E1968A    A.09.13"},
              {"E1985A    A.05.00", 5.00, 2, 99, ""}};
  for (const Row& row : rows) {
    // Sets the version directly, so the four cases need no new start-up with another identity.
    model_->SetFirmware(row.application, row.number);
    int result = 99;
    char installed[32] = {}, reference[32] = {};
    EXPECT_EQ(model_->VerifyFirmwareVersion(&result, installed, reference), row.code) << row.application;
    EXPECT_EQ(result, row.result) << row.application;
    EXPECT_STREQ(reference, row.reference);
  }
}

// Checks that segment settings are sent once and that results of more than 100 bursts are fetched
// range by range and joined in the caller's arrays.
TEST_F(Ag8968A, EdgeMultiBurstRanges) {
  ASSERT_EQ(Bind(), 0);
  ASSERT_EQ(model_->SetInstrumentMode(32), 0);
  // 60 and 70 make the 130 bursts that are read back below.
  int bursts[] = {60, 70};
  int groups[] = {1, 1};
  double deviations[] = {3, 3};
  double powers[] = {20, 10};
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetMultiBurstSegmentMeasurementConditions(2, bursts, groups, deviations, powers), 0);
  EXPECT_EQ(Sent(), (Sends{"SET:EDP:METH BURS", "SET:EDP:COUN:RSEG 2", "SET:EDP:COUN:NUMB 60, 70",
                           "SET:EDP:COUN:GRO:SIZE 1, 1", "SET:EDP:EMD 3.00, 3.00", "SET:EDP:INIT:POW 20.00, 10.00"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->SetMultiBurstSegmentMeasurementConditions(2, bursts, groups, deviations, powers), 0);
  // The unchanged lists are not sent again; the method and the number of segments are sent each
  // time.
  EXPECT_EQ(Sent(), (Sends{"SET:EDP:METH BURS", "SET:EDP:COUN:RSEG 2"}));

  // 130 bursts: a full range (others' powers at 102..200) and one of 30.
  std::string full = "0";
  // A full range carries 100 integrities followed by 100 powers, 200 fields in all.
  for (int k = 1; k < 100; ++k) full += ",0";
  // The first burst gets a power of its own, so a shift by one field in the parser would be
  // noticed.
  full += ",-1.0";
  for (int k = 1; k < 100; ++k) full += ",-2.0";
  std::string part = "2";  // the first burst failed: the others' integrities are not sent
  part += ",-3.0";
  // One integrity and 30 powers make 31 fields, so the powers start right after the first field
  // instead of after 30 integrities.
  for (int k = 1; k < 30; ++k) part += ",-4.0";
  tester_.On("FETC:EDP:RANGE1?").Answer(full + "\n");
  tester_.On("FETC:EDP:RANGE2?").Answer(part + "\n");
  // One element more than the 130 bursts, with a marker value, to catch a write past the end.
  std::vector<double> p(131, 5.0);
  std::vector<int> integrity(131, 9);
  tester_.ClearCalls();
  EXPECT_EQ(model_->GetMeasuredMultiBurstPower(p.data(), integrity.data(), 130), 0);
  // 130 bursts take two ranges, 1 to 100 and 101 to 130, and no third query may follow.
  EXPECT_EQ(Sent(), (Sends{"FETC:EDP:RANGE1?", "FETC:EDP:RANGE2?"}));
  EXPECT_EQ(p[0], -1.0);
  EXPECT_EQ(p[99], -2.0);
  // Index 100 is the first burst of the second range and keeps the integrity that was sent.
  EXPECT_EQ(integrity[100], 2);
  // Bursts whose integrity was not sent are marked -1, while their powers are still delivered.
  EXPECT_EQ(integrity[101], -1);
  EXPECT_EQ(p[100], -3.0);
  EXPECT_EQ(p[129], -4.0);
  EXPECT_EQ(p[130], 5.0);
  EXPECT_EQ(integrity[130], 9);
}

}  // namespace
