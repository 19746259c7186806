// The Agilent WCDMA testers simulated: the applications on their own, and
// the models all the way down (the bus server's NI GPIB device, the board
// library stand-in, the simulated tester measuring the position's phone).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "agilent_wcdma.h"
#include "cellprobe3.h"
#include "ifc_tester.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/report_capture.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "testkit/sim_tester_wcdma.h"
#include "testkit/virtual_clock.h"

namespace {

using R = testkit::Reports<62>;
using Mode3G = testkit::SimPositionState::Radio3G::Mode;
// The fixture moves the tester to this primary address and each test serves its simulated tester
// there, so both must use this one constant for the model to reach the simulation.
constexpr int kAddress = 14;

// A powered phone sending WCDMA on band I channel 9750 (1950 MHz) with
// `dbm` at its connector; the cable loses 1.5 dB.
void Sending(testkit::SimPosition& position, double dbm = 20.0) {
  position.SetBattery(3.8);
  position.Update([&](testkit::SimPositionState& s) {
    s.radio3g.mode = Mode3G::Continuous;
    s.radio3g.channel = 9750;
    s.radio3g.uplinkMHz = 1950.0;
    s.radio3g.signal = 1;
    // With no correction set, the tester should read this less the loss at 1950 MHz, so 20.0 dBm
    // gives 20.0 - 1.5 = 18.5 dBm. The tests' expected readings rest on that sum.
    s.radio3g.outputPowerDbm = dbm;
    s.radio3g.frequencyErrorHz = 30.0;
    s.radio3g.evmPercent = 3.0;
    s.radio3g.aclrDb = 45.0;
    // The three slots fall by 1 dB each, which tells them apart in a slot power reading. For 15.0
    // dBm the third slot is 13.0.
    s.radio3g.slotPowersDbm = {dbm, dbm - 1, dbm - 2};
    // The loss is the same at both ends of the table, so the uplink at 1950 MHz and the downlink
    // at 2140 MHz both lose 1.5 dB.
    s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.5}};
  });
}

// Sends a query and takes the reply with its newline. A tester that has gone silent yields an
// empty string, which the tests compare against directly.
std::string Ask(testkit::SimTesterWcdma& tester, const std::string& query) {
  tester.Write(query);
  return tester.Read();
}

// Fields count from 1. The loop skips n - 1 commas and strtod stops at the next one: in "0,18.5,3"
// field 2 starts at position 2 and gives 18.5. The answer must hold at least n fields, because a
// failed find makes start wrap back to 0.
double Field(const std::string& answer, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = answer.find(',', start) + 1;
  return std::strtod(answer.c_str() + start, nullptr);
}

TEST(SimTesterWcdma, MeasuresThePhoneThroughTheLossAndTheCorrection) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::SimPosition position;
  Sending(position);
  testkit::RadioLink link(position, 7);
  auto config = testkit::SimTesterWcdma::E5515();
  // Starts with the WCDMA application already loaded, so the test can measure without switching
  // formats first.
  config.loaded = true;
  testkit::SimTesterWcdma tester(config, &link);

  EXPECT_EQ(Ask(tester, "FETC:WCP:ALL?"), "1,9.91E37\n");  // nothing started
  // Both settings matter to the result. The frequency must be the phone's 1950 MHz and the target
  // must lie near its power; the later steps change one at a time and get a different first field.
  tester.Write("RFAN:MAN:MEAS:FREQ 1950.000000MHZ;:CALL:MS:POW:TARG 20");
  tester.Write("INIT:WCP;WWQ");
  // The first field tells how far the reading can be used. In this test 0 is a good value, 1 means
  // no result, 5 over range and 6 under range.
  const std::string power = Ask(tester, "FETC:WCP:ALL?");
  EXPECT_EQ(power.substr(0, 2), "0,");
  EXPECT_NEAR(Field(power, 2), 18.5, 0.1);
  EXPECT_NEAR(std::strtod(Ask(tester, "FETCh:WWQ:FERR?").c_str(), nullptr), 30.0, 10.0);

  // A correction given per channel is applied to the reading and the downlink.
  tester.Write("SYST:CORR:FREQ 2140MHZ,1950MHZ;:SYST:CORR -1.7,-1.5");
  // The correction needs a fresh measurement to show. Frequencies and losses pair up by position,
  // so 1950 MHz gets -1.5 and the reading becomes 18.5 + 1.5 = 20.0.
  tester.Write("INIT:WCP");
  EXPECT_NEAR(Field(Ask(tester, "FETC:WCP:ALL?"), 2), 20.0, 0.1);
  tester.Write("CALL:RFG:FREQ 2140MHZ;:CALL:POW:AMPL -60;:CALL:POW:STAT ON");
  const testkit::SimPositionState s = position.Snapshot();
  EXPECT_TRUE(s.radio3g.downlinkOn);
  // The correction at 2140 MHz is -1.7, so the level is raised to -60 + 1.7 = -58.3. The cable's
  // 1.5 dB is not taken off in this field.
  EXPECT_NEAR(s.radio3g.downlinkLevelDbm, -58.3, 1e-9);
  EXPECT_TRUE(s.radio3g.referenceChannel);

  // Far from the expected level: over and under range.
  tester.Write("CALL:MS:POW:TARG -20");
  // The phone still sends 20 dBm, which reaches the tester far above the -20 dBm it now expects.
  tester.Write("INIT:WCP");
  EXPECT_EQ(Ask(tester, "FETC:WCP:ALL?").substr(0, 2), "5,");
  position.Update([](testkit::SimPositionState& st) { st.radio3g.outputPowerDbm = -50.0; });
  tester.Write("CALL:MS:POW:TARG 0");
  // Now the phone sends -50 dBm against a target of 0, so the reading fails on the low side.
  tester.Write("INIT:WCP");
  EXPECT_EQ(Ask(tester, "FETC:WCP:ALL?").substr(0, 2), "6,");
  // Off the phone's carrier: no signal.
  tester.Write("RFAN:MAN:MEAS:FREQ 1960MHZ");
  tester.Write("INIT:WCP");
  EXPECT_EQ(Ask(tester, "FETC:WCP:ALL?"), "1,9.91E37\n");
  // A switched-off item has no result.
  tester.Write("INIT:WCP:OFF");
  EXPECT_EQ(tester.Running().count("WCP"), 0u);
}

TEST(SimTesterWcdma, TheErrorQueueTakesWhatTheInstrumentCannotAccept) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  auto config = testkit::SimTesterWcdma::E5515();
  config.loaded = true;
  // This entry is in the queue before any command is written, so it must also be the first one
  // read back.
  config.queuedErrors = {"-350,\"Queue overflow\""};
  // No radio link is needed, as this test only exercises command parsing and the error queue.
  testkit::SimTesterWcdma tester(config, nullptr);
  tester.Write("FOO:BAR 1");
  // The doubled minus sign makes the number unreadable. The command is expected to queue -121 and
  // leave no correction point behind.
  tester.Write("SYST:CORR --0.50,-1.0");
  tester.Write("CALL:POW:AMPL 10");
  tester.Write("SET:WXYZ:TIM 2S");
  EXPECT_EQ(tester.CorrectionPoints(), 0u);
  // Bit 0x04 of the status byte signals that the error queue holds something, so it must be set
  // before the entries are read.
  EXPECT_EQ(tester.SerialPoll() & 0x04, 0x04);
  // Each SYST:ERR? removes the oldest entry, so the list follows the order in which the commands
  // were written. The read after the last entry gets the "No error" reply.
  for (const char* entry : {"-350,\"Queue overflow\"", "-113,\"Undefined header\"", "-121,\"Invalid character in number\"",
                            "-222,\"Data out of range\"", "-113,\"Undefined header\"", "+0,\"No error\""})
    EXPECT_EQ(Ask(tester, "SYST:ERR?"), std::string(entry) + "\n");
  // Queues a new error first, so that the empty queue below is the work of *CLS and not of the
  // reads above.
  tester.Write("FOO");
  tester.Write("*CLS");
  EXPECT_TRUE(tester.ErrorQueue().empty());
  EXPECT_EQ(Ask(tester, "SYST:ROSC?"), "INT\n");
}

TEST(SimTesterWcdma, TheE5515SwitchesBetweenItsApplications) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::SimPosition position;
  testkit::RadioLink link(position, 3);
  testkit::SimTester2g gsm(testkit::SimTester2g::Agilent8960Gsm(), &link);
  // The GSM simulation is handed in as the application that answers until WCDMA is loaded.
  testkit::SimTesterWcdma tester(testkit::SimTesterWcdma::E5515(), &link, &gsm);
  EXPECT_EQ(Ask(tester, "SYST:APPL:FORM?"), "\"GSM/GPRS\"\n");
  EXPECT_EQ(Ask(tester, "SYST:APPL:NAME?"), "\"GSM Mobile Test\"\n");  // the GSM application's answer
  tester.Write("SYSTem:APPLication:FORMat 'WCDMA'");
  EXPECT_EQ(Ask(tester, "*OPC?"), "1\n");  // once the application has loaded
  EXPECT_TRUE(tester.Loaded());
  EXPECT_EQ(Ask(tester, "SYST:APPL:FORM?"), "\"WCDMA\"\n");
  // Of the five messages sent, just the SYST:APPL:NAME? query was passed on to the GSM
  // application. The tester itself dealt with the two FORM? queries, the format change and *OPC?.
  EXPECT_EQ(gsm.Writes().size(), 1u);

  // Faults of the bench file: silent from a command on.
  auto config = testkit::SimTesterWcdma::E6601A();
  config.loaded = true;
  config.silentFrom = "FETC:WDPC";
  config.reference = "EXT";
  testkit::SimTesterWcdma silent(config, &link);
  EXPECT_EQ(Ask(silent, "SYST:APPL?"), "\"WCAL\"\n");
  EXPECT_EQ(Ask(silent, "SYST:ROSC?"), "EXT\n");
  // The query begins with the configured text, which sets the silence off. From here the tester
  // also leaves *IDN? unanswered, although that command has nothing to do with the trigger.
  EXPECT_EQ(Ask(silent, "FETC:WDPC:RRCP?"), "");
  EXPECT_EQ(Ask(silent, "*IDN?"), "");
}

// The E6601A's box: its GCAL application has every message until
// "SYST:APPL WCAL" loads WCAL, and "SYST:APPL GCAL" gives the box back.
TEST(SimTesterWcdma, TheE6601ASwitchesBetweenGcalAndWcal) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::SimPosition position;
  testkit::RadioLink link(position, 3);
  testkit::SimTester2g gcal(testkit::SimTester2g::AgilentE6601A(), &link);
  testkit::SimTesterWcdma tester(testkit::SimTesterWcdma::E6601A(), &link, &gcal);
  EXPECT_EQ(Ask(tester, "SYST:APPL?"), "\"GCAL\"\n");
  tester.Write("TRAN:BAND EGSM");
  // The application query and the band command both went to GCAL. Here even SYST:APPL? is passed
  // on, unlike the E5515's FORM? query.
  EXPECT_EQ(gcal.Writes().size(), 2u);
  tester.Write("SYST:APPL WCAL");
  EXPECT_EQ(Ask(tester, "*OPC?"), "1\n");
  EXPECT_TRUE(tester.Loaded());
  EXPECT_EQ(Ask(tester, "SYST:APPL?"), "\"WCAL\"\n");
  // Still two: the switch to WCAL, the *OPC? and the second application query stayed with the WCAL
  // side.
  EXPECT_EQ(gcal.Writes().size(), 2u);
  // The leading colon and the long header form must be recognised as the same command as
  // SYST:APPL.
  tester.Write(":SYSTem:APPLication GCAL");
  EXPECT_FALSE(tester.Loaded());
  EXPECT_EQ(Ask(tester, "SYST:APPL?"), "\"GCAL\"\n");
  // The switch back is not passed on, but the query after it is, which makes three.
  EXPECT_EQ(gcal.Writes().size(), 3u);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // queue.
  EXPECT_TRUE(tester.ErrorQueue().empty()) << tester.ErrorQueue().front();
}

// A slot power armed on a rising edge reads the pattern the phone runs after
// the arming, cut to the steps set: the E5515 through WDPA, the E6601A
// through DPOW, each with its own trigger and step settings.
TEST(SimTesterWcdma, ATriggeredSlotPowerReadsThePatternRunAfterArming) {
  struct Case {
    const char* name;
    testkit::SimTesterWcdmaConfig config;
    const char* subsystem;
    const char* fetch;
  } cases[] = {{"E5515", testkit::SimTesterWcdma::E5515(), "WDPA", "FETC:WDPA?"},
               {"E6601A", testkit::SimTesterWcdma::E6601A(), "DPOW", "FETC:DPOW:SPOW?"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScopedVirtualClock clock;
    clock.SetAutoAdvance(true);
    testkit::SimPosition position;
    Sending(position, 10.0);
    // Clears the pattern that Sending installed, so that the stepped powers can only come from the
    // update made after arming.
    position.Update([](testkit::SimPositionState& s) { s.radio3g.slotPowersDbm.clear(); });
    testkit::RadioLink link(position, 9);
    c.config.loaded = true;
    testkit::SimTesterWcdma tester(c.config, &link);
    const std::string sub = c.subsystem;
    tester.Write("RFAN:MAN:MEAS:FREQ 1950.000000MHZ;:CALL:MS:POW:TARG 10");
    tester.Write("SET:" + sub + ":TRIG:SOUR RISE");
    // Three steps are asked for while the phone runs four slots, so the fourth, at -50 dBm, must
    // not appear in the answer.
    tester.Write("SET:" + sub + ":STEP 3");
    tester.Write("INIT:" + sub);
    // The pattern runs once the measurement waits for its edge: 60 dB down in four slots.
    position.Update([](testkit::SimPositionState& s) { s.radio3g.slotPowersDbm = {10.0, -10.0, -30.0, -50.0}; });
    const std::string slots = Ask(tester, c.fetch);
    // The answer starts with a good result code and the number of slots, so the first slot power
    // is field 3.
    EXPECT_EQ(slots.substr(0, 4), "0,3,") << slots;
    // The slots are read through the cable: 10.0 - 1.5 = 8.5 for the first and -30.0 - 1.5 = -31.5
    // for the third, which is field 5.
    EXPECT_NEAR(Field(slots, 3), 8.5, 0.15);
    EXPECT_NEAR(Field(slots, 5), -31.5, 0.15);
    EXPECT_TRUE(tester.ErrorQueue().empty()) << tester.ErrorQueue().front();
  }
}

// ---------------------------------------------------------------------------
// The models on the GPIB stand-in

struct ModelCase {
  const char* name;
  testkit::SimTesterWcdmaConfig config;
};

// Runs each test for both models, with parameter 0 for the E5515 and 1 for the E6601A. A test
// builds its phone, link and GPIB simulation first and then calls Open, because opening the model
// already talks to the instrument.
class AgilentOnGpib : public ::testing::TestWithParam<int> {
 protected:
  AgilentOnGpib() {
    clock_.SetAutoAdvance(true);
    cellprobe3::RegisterTesterClass(0, &cellprobe3::CAgE5515x::Create);
    cellprobe3::RegisterTesterClass(4, &cellprobe3::CAgE6601A::Create);
    bus_.AddInstrument("UMTS1");
    bus_.AddLogicalId("3gppMobileTester1", "UMTS1");
    // A constructor cannot use the fatal ASSERT macros, so the outcome is kept here and each test
    // checks it first. The bus must be installed before the tester is moved onto GPIB.
    ok_ = bus_.Install() && testkit::MoveOntoGpib("UMTS1", 0, kAddress);
    R::Clear();
  }
  ~AgilentOnGpib() override {
    // The test body's locals, the simulated tester among them, are already destroyed when this
    // runs. The clock and the bus are members and still exist.
    if (handle_) ThreegppMobileTester_Exit(handle_);
  }
  bool E6601() const { return GetParam() == 1; }
  testkit::SimTesterWcdmaConfig Config() const {
    return E6601() ? testkit::SimTesterWcdma::E6601A() : testkit::SimTesterWcdma::E5515();
  }
  cellprobe3::CAgE5515x& Open() {
    // Passed in empty and filled by the call, so the check below shows which model was found.
    char type[256] = {};
    EXPECT_EQ(ThreegppMobileTester_Initialize(&handle_, R::Mode(), "3gppMobileTester1", type), 0) << R::Last().text;
    EXPECT_STREQ(type, E6601() ? "AGE6601A" : "AGE5515C");
    // The cast works for both parameters because the E6601A model can also be used as a CAgE5515x.
    // The tests rely on this to share one set of calls.
    auto* model = dynamic_cast<cellprobe3::CAgE5515x*>(handle_->Object());
    model->SetStateTracking(true);
    return *model;
  }
  // Measures in the required order of start, wait and fetch. Bit 512 selects the filtered power,
  // and the validity goes back through the pointer for the caller to judge.
  double FilteredPower(cellprobe3::CAgE5515x& model, int* validity) {
    double power = 0.0;
    EXPECT_EQ(model.StartMeasurement(512), 0) << R::Last().text;
    EXPECT_EQ(model.WaitForMeasurementComplete(512), 0);
    EXPECT_EQ(model.GetMeasuredFilterPower(&power, validity), 0) << R::Last().text;
    return power;
  }

  // Declared first and so destroyed last: the bus and the event capture go before the clock they
  // run under.
  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  bool ok_ = false;
  CIfc3gppMobileTester* handle_ = nullptr;
};

TEST_P(AgilentOnGpib, TheFilteredPowerIsThePhonesOutputWithTheLossesGiven) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Sending(position, 20.0);
  testkit::RadioLink link(position, 11);
  testkit::SimTesterWcdma tester(Config(), &link);
  testkit::SimTesterWcdmaGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  cellprobe3::CAgE5515x& model = Open();
  EXPECT_TRUE(tester.Loaded());

  // No losses given: the cable shows.
  ASSERT_EQ(model.SetChannel(10700, 9750), 0) << R::Last().text;
  ASSERT_EQ(model.SetUplinkPowerLevel(20.0), 0);
  int validity = -1;
  // The channel numbers count in steps of 0.2 MHz, so 9750 is 1950 MHz, the phone's carrier.
  // Without a loss table the reading stays 20.0 - 1.5 = 18.5.
  EXPECT_NEAR(FilteredPower(model, &validity), 18.5, 0.15);
  EXPECT_EQ(validity, 0);

  // Equal losses in both directions can be held by the instrument as a table. With 1.5 and 1.8 the
  // model applies the loss per channel instead, and the corrected reading must be the same either
  // way.
  struct Table {
    const char* name;
    double uplink, downlink;
    bool held;
  } tables[] = {{"held by the instrument", 1.5, 1.5, true}, {"per channel", 1.5, 1.8, false}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(model.ClearCalibrationFactorTable(), 0);
    for (double f : {1.9e9, 2.2e9}) {
      // Direction 95 takes the uplink loss and 96 the downlink loss. The points at 1.9 and 2.2 GHz
      // enclose both carriers.
      ASSERT_EQ(model.SetCalibrationFactor(f, t.uplink, 95), 0);
      ASSERT_EQ(model.SetCalibrationFactor(f, t.downlink, 96), 0);
    }
    // The model is already on 9750, so the detour through 9612 makes the return a real channel
    // change.
    ASSERT_EQ(model.SetChannel(10562, 9612), 0);
    ASSERT_EQ(model.SetChannel(10700, 9750), 0);
    EXPECT_EQ(model.LossTableHeld(), t.held);
    EXPECT_NEAR(tester.CorrectionLossAt(1950.0), 1.5, 1e-6);
    EXPECT_NEAR(FilteredPower(model, &validity), 20.0, 0.15);
    // After a reset the instrument still corrects.
    ASSERT_EQ(model.Reset(), 0);
    ASSERT_EQ(model.SetChannel(10700, 9750), 0);
    ASSERT_EQ(model.SetUplinkPowerLevel(20.0), 0);
    EXPECT_NEAR(FilteredPower(model, &validity), 20.0, 0.15);
    EXPECT_EQ(validity, 0);
  }

  // Far from the expected level.
  ASSERT_EQ(model.SetUplinkPowerLevel(-10.0), 0);
  // The phone's 20 dBm is 30 dB above the expected -10, giving validity 2. Further down, -40
  // against 10 is far below and gives 3.
  FilteredPower(model, &validity);
  EXPECT_EQ(validity, 2);
  position.Update([](testkit::SimPositionState& s) { s.radio3g.outputPowerDbm = -40.0; });
  ASSERT_EQ(model.SetUplinkPowerLevel(10.0), 0);
  FilteredPower(model, &validity);
  EXPECT_EQ(validity, 3);
  EXPECT_TRUE(tester.ErrorQueue().empty()) << tester.ErrorQueue().front();
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

TEST_P(AgilentOnGpib, EveryMeasurementRunsWithoutAnInstrumentError) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Sending(position, 15.0);
  testkit::RadioLink link(position, 5);
  testkit::SimTesterWcdma tester(Config(), &link);
  testkit::SimTesterWcdmaGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  cellprobe3::CAgE5515x& model = Open();
  ASSERT_EQ(model.Reset(), 0);
  // Checked right after start-up and reset, so an error found at the end belongs to the settings
  // or measurements below.
  EXPECT_TRUE(tester.ErrorQueue().empty()) << tester.ErrorQueue().front();
  for (double f : {1.9e9, 2.2e9}) {
    ASSERT_EQ(model.SetCalibrationFactor(f, 1.5, 95), 0);
    ASSERT_EQ(model.SetCalibrationFactor(f, 1.5, 96), 0);
  }
  ASSERT_EQ(model.SetChannel(10700, 9750), 0);
  ASSERT_EQ(model.SetUplinkPowerLevel(15.0), 0);
  ASSERT_EQ(model.SetDownlinkPowerLevel(-60.0), 0);
  ASSERT_EQ(model.SetDownlinkPowerLevel2(1), 0);
  ASSERT_EQ(model.SetChannelPowerMeasurementConditions(0, 2), 0);
  ASSERT_EQ(model.SetAverageCount(1), 0);
  ASSERT_EQ(model.SetParameterDouble(0, 5.0), 0);
  // Matches the three slot powers that Sending gives the phone.
  ASSERT_EQ(model.SetSlotPowerMeasurementConditions(3), 0);
  ASSERT_EQ(model.SetTrigger(33, 2, 0.0, 0.0), 0);
  ASSERT_EQ(model.SetSpectrumMeasurementConditions(5e6, 30e3, 20), 0);
  ASSERT_EQ(model.SetFrequencyMarker2(1), 0);
  ASSERT_EQ(model.SetFrequencyMarker(1950e6), 0);
  ASSERT_EQ(model.SetInnerLoopPowerMeasurementConditions(134), 0);
  int validity = -1;
  // The ASSERT macros return only from this lambda. A failed start or wait is recorded, but the
  // test body goes on to its next fetch.
  auto run = [&](int bits) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(model.StartMeasurement(bits), 0) << R::Last().text;
    ASSERT_EQ(model.WaitForMeasurementComplete(bits), 0);
  };
  double value = 0.0, values[5] = {}, slots[3] = {};
  run(512);
  EXPECT_NEAR(FilteredPower(model, &validity), 15.0, 0.15);
  run(1024);
  EXPECT_EQ(model.GetMeasuredBroadBandPower(&value, &validity), 0);
  // The broadband reading is expected 0.3 dB above the filtered 15.0.
  EXPECT_NEAR(value, 15.3, 0.15);
  run(4);
  EXPECT_EQ(model.GetMeasuredAdjacentChannelLeakagePower(5, values, 5, &validity), 0) << R::Last().text;
  // The phone's 45.0 dB leakage ratio comes back as a negative value in values[1], and values[3]
  // lies 12 dB lower.
  EXPECT_NEAR(values[1], -45.0, 0.5);
  EXPECT_NEAR(values[3], -57.0, 0.5);
  run(32);
  // Starts at a value that is not a verdict, so the 1 expected below must have been written by the
  // call.
  char pass = 7;
  double margins[4] = {};
  EXPECT_EQ(model.GetMeasuredSpectrumEmissionMask(&pass, margins, 4, &validity), 0) << R::Last().text;
  EXPECT_EQ(pass, 1);
  EXPECT_NEAR(margins[0], 12.0, 0.5);
  run(64);
  EXPECT_EQ(model.GetMeasuredSlotPower(slots, 3, &validity), 0) << R::Last().text;
  // The third slot is 15.0 - 2 = 13.0, with the cable loss corrected.
  EXPECT_NEAR(slots[2], 13.0, 0.15);
  run(128);
  EXPECT_EQ(model.MarkerAmplitude(&value, &validity), 0);
  run(256);
  EXPECT_EQ(model.GetMeasuredInnerLoopPower2(values, 5, &validity), 0) << R::Last().text;
  // Modulation, occupied bandwidth, bit error rate and slot modulation are run on the E5515 only.
  if (!E6601()) {
    run(2);
    double evm = 0, peak = 0, phase = 0, magnitude = 0, offset = 0, imbalance = 0;
    EXPECT_EQ(model.GetMeasuredVectorError(&evm, &peak, &phase, &magnitude, &validity), 0);
    EXPECT_NEAR(evm, 3.0, 0.3);
    EXPECT_EQ(model.GetMeasuredIQError(&offset, &imbalance, &validity), 0);
    EXPECT_EQ(model.GetMeasuredFrequencyError(&value, &validity), 0);
    EXPECT_NEAR(value, 30.0, 10.0);
    run(8);
    EXPECT_EQ(model.GetMeasuredOccupiedBandwidth(&value, nullptr, nullptr, &validity), 0);
    EXPECT_NEAR(value, 4.19e6, 0.05e6);
    run(16);
    EXPECT_EQ(model.GetMeasuredBitErrorRate(&value, &pass, &validity), 0);
    run(2048);
    EXPECT_EQ(model.GetMeasuredSlotVectorError(slots, 3, &validity), 0);
    EXPECT_EQ(model.GetMeasuredPhaseDiscontinuity(slots, 3, &validity), 0);
  }
  EXPECT_TRUE(tester.ErrorQueue().empty()) << tester.ErrorQueue().front();
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Models, AgilentOnGpib, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The name becomes part of the test name, so it must differ for each
                           // parameter and use only letters, digits and underscores.
                           return std::string(info.param == 0 ? "E5515" : "E6601A");
                         });

}  // namespace
