// The simulated MT8820 and CMU200 measuring a simulated phone position:
// directly (program messages in, answers out) and behind the bus server on
// the GPIB stand-in, driven by their models and found by the driver's
// identification, also as the simulated bench places them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "anmt8820.h"
#include "benchplat/paths.h"
#include "cellprobe2.h"
#include "rscmu200.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/report_capture.h"
#include "testkit/sim_bench.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "testkit/sim_tester2g_sets.h"
#include "testkit/virtual_clock.h"

namespace {

using R = testkit::Reports<35>;
constexpr int kAddress = 15;

// A powered phone sending a static burst on GSM 900 channel 10 (892.0 MHz),
// 1.5 dB of cable at 900 MHz.
void Transmitting(testkit::SimPosition& position, double dbm = 30.0, double frequencyErrorHz = 45.0) {
  position.SetBattery(3.8);
  position.Update([&](testkit::SimPositionState& s) {
    s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::StaticBurst;
    s.radio2g.channel = 10;
    s.radio2g.uplinkMHz = 892.0;
    s.radio2g.outputPowerDbm = dbm;
    s.radio2g.frequencyErrorHz = frequencyErrorHz;
    s.radio2g.phaseErrorDeg = 1.5;
    s.cableLossDb = {{800.0, 1.5}, {1000.0, 1.5}};
  });
}

std::string Ask(testkit::SimTester2g& tester, const std::string& query) {
  tester.Write(query);
  return tester.Read();
}

double Field(const std::string& answer, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = answer.find(',', start) + 1;
  return std::strtod(answer.c_str() + start, nullptr);
}

TEST(SimMt8820, ReadsThePhoneThroughTheLossAndTheTableInForce) {
  testkit::SimPosition position;
  Transmitting(position);
  testkit::RadioLink link(position, 7);
  testkit::SimTester2g tester(testkit::SimMt8820Config(), &link);
  auto* mt = dynamic_cast<testkit::SimMt8820Commands*>(tester.Commands());
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(Ask(tester, "*IDN?"), "ANRITSU,MT8820A,6200512345,12.03#0031 003\n");
  EXPECT_EQ(Ask(tester, "AVG_TXPWR? DBM"), "999999\n");  // nothing swept yet
  tester.Write("CHAN 10;OLVL -60.0DBM;LVL ON");
  tester.Write("SNGLS");
  EXPECT_EQ(Ask(tester, "SWP?"), "1\n");
  EXPECT_EQ(Ask(tester, "SWP?"), "0\n");
  EXPECT_NEAR(std::strtod(Ask(tester, "AVG_TXPWR? DBM").c_str(), nullptr), 28.5, 0.2);
  EXPECT_EQ(Ask(tester, "MSTAT?"), "0\n");
  // The loss table in force corrects the reading and raises the downlink.
  tester.Write("DELLOSSTBL;EXTLOSSW COMMON");
  tester.Write("LOSSTBLVAL 800000000,1.50,1.50,0");
  tester.Write("LOSSTBLVAL 1000000000,1.50,1.50,0");
  EXPECT_EQ(mt->LossTablePoints(), 2u);
  tester.Write("SNGLS");
  EXPECT_NEAR(std::strtod(Ask(tester, "AVG_TXPWR? DBM").c_str(), nullptr), 30.0, 0.2);
  EXPECT_NEAR(position.Snapshot().radio2g.downlinkLevelDbm, -58.5, 1e-9);
  EXPECT_NEAR(position.Snapshot().radio2g.downlinkMHz, 937.0, 1e-9);
  // Off the carrier: no result, the status and the register say so.
  tester.Write("ULFREQ 897000000");
  tester.Write("SNGLS");
  EXPECT_EQ(Ask(tester, "AVG_TXPWR? DBM"), "999999\n");
  EXPECT_NE(Ask(tester, "MSTAT?"), "0\n");
  EXPECT_EQ(Ask(tester, "ESR3?"), "4\n");
}

TEST(SimCmu200, RoutesByAddressAndReadsThroughTheUserTable) {
  testkit::SimPosition position;
  Transmitting(position);
  testkit::RadioLink link(position, 7);
  testkit::SimTester2g tester(testkit::SimCmu200Config(".02", "B21,K21"), &link);
  auto* cmu = dynamic_cast<testkit::SimCmu200Commands*>(tester.Commands());
  ASSERT_NE(cmu, nullptr);
  EXPECT_EQ(Ask(tester, "*IDN?"), "Rohde&Schwarz,CMU 200-1100.0008.02,101234,V5.04\n");
  EXPECT_EQ(Ask(tester, "0;*OPT?"), "B21,K21\n");
  tester.Write("0;SYST:REM:ADDR:SEC 7,\"GSM900MS_NSig\"");
  tester.Write("0;SYST:REM:ADDR:SEC 9,\"GSM1800MS_NSig\"");  // no K22: not registered
  EXPECT_EQ(cmu->FunctionAt(7), "GSM900MS_NSig");
  EXPECT_EQ(cmu->FunctionAt(9), "");
  tester.Write("9;INIT:POW");
  EXPECT_EQ(tester.Read(), "");
  tester.Write("7;RFAN:CHAN 10CH;SOUR:RFG:FREQ:CHAN 10CH");
  tester.Write("7;INIT:POW");
  const std::string raw = Ask(tester, "7;FETC:POW?");
  EXPECT_EQ(raw.substr(0, 18), "MATC,MATC,MATC,OK,");
  EXPECT_NEAR(Field(raw, 5), 28.5, 0.2);
  // The station's SET_LOSS table.
  tester.Write("0;CONF:USER:CORR:LOSS:TABL:LINE1 800000000.00,OFF,1.50,OFF,OFF");
  tester.Write("0;CONF:USER:CORR:LOSS:TABL:LINE2 1000000000.00,OFF,1.50,OFF,OFF");
  EXPECT_EQ(cmu->UserCorrectionPoints(), 2u);
  tester.Write("7;INIT:POW");
  EXPECT_NEAR(Field(Ask(tester, "7;FETC:POW?"), 5), 30.0, 0.2);
  // The generator reaches the phone's side raised by the table.
  tester.Write("7;SOUR:RFG:LEV:UTIM -70.0 dBm;INIT:RFG");
  EXPECT_NEAR(position.Snapshot().radio2g.downlinkLevelDbm, -68.5, 1e-9);
  EXPECT_NEAR(position.Snapshot().radio2g.downlinkMHz, 937.0, 1e-9);
  // The phone stops: the status word and "NAN".
  position.Update([](testkit::SimPositionState& s) { s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::Off; });
  tester.Write("7;INIT:POW");
  EXPECT_EQ(Ask(tester, "7;FETC:POW?"), "MATC,MATC,MATC,INV,NAN\n");
}

TEST(SimTester2gSets, TheSameSeedGivesTheSameNumbers) {
  auto readings = [](uint64_t seed, bool cmu) {
    testkit::SimPosition position;
    Transmitting(position, 27.0, -80.0);
    testkit::RadioLink link(position, seed);
    testkit::SimTester2g tester(cmu ? testkit::SimCmu200Config() : testkit::SimMt8820Config(), &link);
    if (cmu) tester.Write("0;SYST:REM:ADDR:SEC 7,\"GSM900MS_NSig\"");
    tester.Write(cmu ? "7;RFAN:CHAN 10CH" : "CHAN 10");
    std::string all;
    for (int i = 0; i < 5; ++i) {
      tester.Write(cmu ? "7;INIT:MOD;POW" : "SNGLS");
      all += cmu ? Ask(tester, "7;FETC:POW?") + Ask(tester, "7;FETC:MOD?")
                 : Ask(tester, "AVG_TXPWR? DBM") + Ask(tester, "AVG_CARRFERR? HZ");
    }
    return all;
  };
  for (bool cmu : {false, true}) {
    EXPECT_EQ(readings(11, cmu), readings(11, cmu));
    EXPECT_NE(readings(11, cmu), readings(12, cmu));
  }
}

// The models all the way down: the bus server's NI GPIB device, the board
// library stand-in and the simulated tester.
class AnritsuRsOnGpib : public ::testing::Test {
 protected:
  AnritsuRsOnGpib() {
    clock_.SetAutoAdvance(true);
    bus_.AddInstrument("GSMT1", "");
    bus_.AddLogicalId("GsmMobileTester1", "GSMT1");
    ok_ = bus_.Install() && testkit::MoveOntoGpib("GSMT1", 0, kAddress);
    R::Clear();
  }

  template <typename Model>
  std::unique_ptr<Model> Bind(const char* type) {
    auto model = std::make_unique<Model>();
    model->RegisterErrorMessageCallback(this, R::Mode());
    auto* broker = new CBusBroker(nullptr);
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    model->SetStateTracking(1);
    EXPECT_EQ(model->InitializeWithoutReset(broker, "GSMT1", type), 0);
    EXPECT_EQ(model->Reset(), 0);
    return model;
  }

  template <typename Model>
  double MeasuredPower(Model& model, int* validity) {
    double power = 0;
    EXPECT_EQ(model.StartMeasurement(0x8), 0);
    EXPECT_EQ(model.WaitForMeasurementComplete(0x8), 0);
    EXPECT_EQ(model.GetMeasuredPower2(&power, validity), 0);
    return power;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  bool ok_ = false;
};

TEST_F(AnritsuRsOnGpib, Mt8820MeasuresThroughTheTableTheDriverDownloaded) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Transmitting(position, 30.0, 45.0);
  testkit::RadioLink link(position, 3);
  testkit::SimTester2g tester(testkit::SimMt8820Config(), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  auto* mt = dynamic_cast<testkit::SimMt8820Commands*>(tester.Commands());

  std::unique_ptr<cellprobe2::CAnMt8820a> model = Bind<cellprobe2::CAnMt8820a>("ANMT8820A");
  ASSERT_EQ(model->SetNetworkParameters(22, -1, -1, -1, -1), 0);
  ASSERT_EQ(model->SetInstrumentMode(31), 0);
  // 0.5 dB less than the cable.
  for (double f : {850e6, 950e6}) {
    ASSERT_EQ(model->SetCalibrationFactor(f, 1.0, 95), 0);
    ASSERT_EQ(model->SetCalibrationFactor(f, 1.0, 96), 0);
  }
  ASSERT_EQ(model->SetDownlinkPowerLevel(-60.0), 0);
  ASSERT_EQ(model->SetTrafficChannel(10, 0), 0);
  EXPECT_EQ(mt->LossMode(), "COMMON");
  EXPECT_EQ(mt->LossTablePoints(), 2u);
  ASSERT_EQ(model->SetPowerMeasurementConditions(10), 0);
  int validity = -1;
  EXPECT_NEAR(MeasuredPower(*model, &validity), 29.5, 0.2);
  EXPECT_EQ(validity, 0);
  EXPECT_NEAR(position.Snapshot().radio2g.downlinkLevelDbm, -59.0, 1e-6);

  double rms = 0, peak = 0, frequency = 0;
  ASSERT_EQ(model->StartMeasurement(0x1), 0);
  ASSERT_EQ(model->WaitForMeasurementComplete(0x1), 0);
  EXPECT_EQ(model->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
  EXPECT_NEAR(frequency, 45.0, 10.0);
  EXPECT_NEAR(rms, 1.5, 0.3);

  // The IQ capture: 1 ms of samples, the amplitude of 29.5 dBm into 50 ohms.
  int samples = 0;
  double rate = 0;
  ASSERT_EQ(model->SetIQVectorMeasurementConditions(0.0, 0.001, &samples, &rate), 0);
  EXPECT_EQ(samples, 1625);
  ASSERT_EQ(model->SetTrigger(90, -10.0), 0);
  ASSERT_EQ(model->StartMeasurement(0x400), 0);
  ASSERT_EQ(model->WaitForMeasurementComplete(0x400), 0);
  std::vector<double> amplitude(100), phase(100);
  ASSERT_EQ(model->GetMeasuredIQVector(amplitude.data(), phase.data(), 100, &validity), 0);
  EXPECT_EQ(validity, 0);
  EXPECT_NEAR(amplitude[0], std::sqrt(std::pow(10.0, 29.5 / 10.0) / 1000.0 * 50.0), 0.05);
  EXPECT_NEAR(amplitude[99], amplitude[0], 1e-6);

  // The phone stops: no result, and without validity a failure.
  position.Update([](testkit::SimPositionState& s) { s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::Off; });
  EXPECT_EQ(MeasuredPower(*model, &validity), -999999.0);
  EXPECT_EQ(validity, 5);
  double power = 0;
  EXPECT_EQ(model->GetMeasuredPower(&power), 3);
  EXPECT_TRUE(R::Contains("Measurement failed in method GetMeasuredPower. (MSTAT = 6)"));
}

TEST_F(AnritsuRsOnGpib, TheIdentifiedCmu200MeasuresWithTheStationsTable) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Transmitting(position, 30.0, -60.0);
  testkit::RadioLink link(position, 4);
  testkit::SimTester2g tester(testkit::SimCmu200Config(".02", "B21,B41,K21,K22"), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  auto* cmu = dynamic_cast<testkit::SimCmu200Commands*>(tester.Commands());
  // The station's SET_LOSS step wrote the instrument's user table.
  tester.Write("0;CONF:USER:CORR:LOSS:TABL:LINE1 800000000.00,OFF,1.50,OFF,OFF");
  tester.Write("0;CONF:USER:CORR:LOSS:TABL:LINE2 1000000000.00,OFF,1.50,OFF,OFF");

  CIfcGsmMobileTester* handle = nullptr;
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_Initialize(&handle, R::Mode(), "GsmMobileTester1", type), 0) << R::Take()[0].text;
  EXPECT_STREQ(type, "RSCMU200");
  EXPECT_EQ(cmu->FunctionAt(7), "GSM900MS_NSig");
  EXPECT_EQ(cmu->FunctionAt(12), "AUDIO_NSig");
  ASSERT_EQ(GsmMobileTester_SetStateTracking(handle, 1), 0);
  ASSERT_EQ(GsmMobileTester_SetInstrumentMode(handle, 31), 0);
  ASSERT_EQ(GsmMobileTester_SetNetworkParameters(handle, 22, -1, -1, -1, -1), 0);
  ASSERT_EQ(GsmMobileTester_SetTrafficChannel(handle, 10, -1), 0);
  ASSERT_EQ(GsmMobileTester_SetPowerMeasurementConditions(handle, 10), 0);
  double power = 0;
  int validity = -1;
  ASSERT_EQ(GsmMobileTester_StartMeasurement(handle, 0x8 | 0x1), 0);
  ASSERT_EQ(GsmMobileTester_WaitForMeasurementComplete(handle, 0x8 | 0x1), 0);
  ASSERT_EQ(GsmMobileTester_GetMeasuredPower2(handle, &power, &validity), 0);
  EXPECT_NEAR(power, 30.0, 0.2);
  EXPECT_EQ(validity, 0);
  EXPECT_TRUE(cmu->UserCorrectionOn());
  double rms = 0, peak = 0, frequency = 0;
  ASSERT_EQ(GsmMobileTester_GetMeasuredPhaseAndFrequencyError2(handle, &rms, &peak, &frequency, &validity), 0);
  EXPECT_NEAR(frequency, -60.0, 10.0);

  // The driver's own tables after a clear: the per-frequency loss, 0.5 dB
  // less than the cable.
  ASSERT_EQ(GsmMobileTester_ClearCalibrationFactorTable(handle), 0);
  EXPECT_FALSE(cmu->UserCorrectionOn());
  for (double f : {850e6, 950e6}) {
    ASSERT_EQ(GsmMobileTester_SetCalibrationFactor(handle, f, 1.0, 95), 0);
    ASSERT_EQ(GsmMobileTester_SetCalibrationFactor(handle, f, 1.0, 96), 0);
  }
  ASSERT_EQ(GsmMobileTester_SetTrafficChannel(handle, 11, -1), 0);
  position.Update([](testkit::SimPositionState& s) { s.radio2g.uplinkMHz = 892.2; });
  ASSERT_EQ(GsmMobileTester_StartMeasurement(handle, 0x8), 0);
  ASSERT_EQ(GsmMobileTester_WaitForMeasurementComplete(handle, 0x8), 0);
  ASSERT_EQ(GsmMobileTester_GetMeasuredPower2(handle, &power, &validity), 0);
  EXPECT_NEAR(power, 29.5, 0.2);
  EXPECT_EQ(GsmMobileTester_Exit(handle), 0);
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

}  // namespace

namespace {

// The bench's own testers: a CMU200 and an MT8820 at their addresses, the
// station's SET_LOSS table written to the CMU200, the driver's start-up
// (identification, initialisation, reset) leaving it in force.
TEST(BenchTesters, StartUpIdentifiesTheTestersAndKeepsTheStationsTable) {
  // The bench's own threads run on the real clock; every answer here comes at once.
  testkit::EventCapture events;
  testkit::FakeBus bus;
  bus.AddInstrument("GSMT1", "");
  bus.AddInstrument("GSMT2", "");
  bus.AddLogicalId("GsmMobileTester1", "GSMT1");
  bus.AddLogicalId("GsmMobileTester2", "GSMT2");
  ASSERT_TRUE(bus.Install());
  ASSERT_TRUE(testkit::MoveOntoGpib("GSMT1", 0, 11));
  ASSERT_TRUE(testkit::MoveOntoGpib("GSMT2", 0, 12));
  const std::filesystem::path file = plat::StationRoot() / "bench.ini";
  std::ofstream(file) << "[BENCH]\nSEED=5\nROBOT_COM=COM1\n"
                         "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB001\nTESTER=GPIB011\nTESTER_MODEL=CMU200\n"
                         "TESTER_OPTIONS=B21,B41,K21,K22\n"
                         "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB002\nTESTER=GPIB012\nTESTER_MODEL=MT8820\n";
  std::string error;
  const auto setting = testkit::ReadBenchFile(file, error);
  ASSERT_TRUE(setting) << error;
  testkit::SimBench bench(*setting);
  ASSERT_NE(bench.Tester2g(1), nullptr);
  ASSERT_NE(bench.Tester2g(2), nullptr);
  auto* cmu = dynamic_cast<testkit::SimCmu200Commands*>(bench.Tester2g(1)->Commands());
  ASSERT_NE(cmu, nullptr);

  // The station's SET_LOSS step, as it writes to a CMU200 (no secondary address).
  for (const char* command : {"CONF:USER:CORR:LOSS:TABL:ENAB ON", "CONF:USER:CORR:LOSS:TABL:LINE1 800MHZ,0,1.5,0,0",
                              "CONF:USER:CORR:LOSS:TABL:LINE2 900MHZ,0,1.5,0,0",
                              "CONF:USER:CORR:LOSS:TABL:LINE3 1800MHZ,0,2.1,0,0", "SORT:USER:CORR:LOSS:TABL"})
    bench.Tester2g(1)->Write(command);
  ASSERT_EQ(cmu->UserCorrectionPoints(), 3u);

  R::Clear();
  CIfcGsmMobileTester* handles[2] = {};
  char type[256] = {};
  ASSERT_EQ(GsmMobileTester_Initialize(&handles[0], R::Mode(), "GsmMobileTester1", type), 0);
  EXPECT_STREQ(type, "RSCMU200");
  char mtType[256] = {};
  ASSERT_EQ(GsmMobileTester_Initialize(&handles[1], R::Mode(), "GsmMobileTester2", mtType), 0);
  EXPECT_STREQ(mtType, "ANMT8820A");
  ASSERT_EQ(GsmMobileTester_SetStateTracking(handles[0], 1), 0);
  ASSERT_EQ(GsmMobileTester_SetInstrumentMode(handles[0], 31), 0);
  ASSERT_EQ(GsmMobileTester_SetNetworkParameters(handles[0], 22, -1, -1, -1, -1), 0);
  ASSERT_EQ(GsmMobileTester_SetTrafficChannel(handles[0], 10, -1), 0);
  EXPECT_TRUE(cmu->UserCorrectionOn());
  EXPECT_EQ(cmu->UserCorrectionPoints(), 3u);
  EXPECT_NEAR(cmu->UserCorrectionAt(892.0), 1.5, 1e-9);
  for (const std::string& sent : bench.Tester2g(1)->Writes()) EXPECT_EQ(sent.find("CORR:LOSS:INP2"), std::string::npos) << sent;
  for (CIfcGsmMobileTester* handle : handles) EXPECT_EQ(GsmMobileTester_Exit(handle), 0);
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

}  // namespace
