// The simulated 8960 measuring a simulated phone position: directly (program
// messages in, answers out) and behind the bus server on the GPIB stand-in,
// driven by the Agilent model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <string>

#include "ag8960.h"
#include "ag8968a.h"
#include "age6601a.h"
#include "benchplat/clock.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/report_capture.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "testkit/virtual_clock.h"

namespace {

using R = testkit::Reports<32>;
constexpr int kAddress = 14;

// A powered phone sending a static burst on E-GSM channel 10 (892.0 MHz),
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

TEST(SimTester2g, ReadsThePhoneThroughTheLossAndTheCorrectionInForce) {
  testkit::SimPosition position;
  Transmitting(position);
  testkit::RadioLink link(position, 7);
  testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);

  EXPECT_EQ(Ask(tester, "*IDN?"), "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.07.15\n");
  EXPECT_EQ(Ask(tester, "SYST:APPL:NAME?"), "\"GSM Mobile Test\"\n");
  // Nothing started yet: no result.
  EXPECT_EQ(Ask(tester, "FETC:TXP?"), "1,9.91E+37\n");

  // Long forms and units as the station's SET_LOSS step sends them.
  tester.Write("CALL:BAND EGSM;:CALL:TCH:EGSM:SEQ 10");
  tester.Write("SYSTem:CORRection:SFRequency 0.8GHZ,1000MHZ;:SYSTem:CORRection -1.5,-1.5");
  EXPECT_EQ(tester.CorrectionPoints(), 2u);
  tester.Write("RFANalyzer:MANual:FREQuency 892.0MHZ");
  tester.Write("INIT:PFER;TXP");
  const std::string power = Ask(tester, "FETCh:TXPower?");
  EXPECT_EQ(power.substr(0, 2), "0,");
  EXPECT_NEAR(Field(power, 2), 30.0, 0.2);  // 30 dBm - 1.5 dB cable + 1.5 dB corrected
  EXPECT_NEAR(std::strtod(Ask(tester, "FETC:PFER:FERR:AVER?").c_str(), nullptr), 45.0, 10.0);

  // Without correction the cable shows.
  tester.Write("SYST:CORR:SGAIN");
  tester.Write("INIT:TXP");
  EXPECT_NEAR(Field(Ask(tester, "FETC:TXP?"), 2), 28.5, 0.2);

  // The cell reaches the phone's side of the link.
  tester.Write("CALL:POW:AMPL -60.0");
  const testkit::SimPositionState s = position.Snapshot();
  EXPECT_TRUE(s.radio2g.downlinkOn);
  EXPECT_NEAR(s.radio2g.downlinkMHz, 937.0, 1e-9);
  EXPECT_NEAR(s.radio2g.downlinkLevelDbm, -60.0, 1e-9);

  // Off the phone's carrier: integrity 1 and no value.
  tester.Write("RFAN:MAN:FREQ 897000000HZ");
  tester.Write("INIT:TXP");
  EXPECT_EQ(Ask(tester, "FETC:TXP?"), "1,9.91E+37\n");
}

TEST(SimTester2g, TheSameSeedGivesTheSameNumbers) {
  auto readings = [](uint64_t seed) {
    testkit::SimPosition position;
    Transmitting(position, 27.0, -80.0);
    testkit::RadioLink link(position, seed);
    testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
    tester.Write("RFAN:MAN:FREQ 892MHZ");
    std::string all;
    for (int i = 0; i < 5; ++i) {
      tester.Write("INIT:PFER;TXP");
      all += Ask(tester, "FETC:TXP?") + Ask(tester, "FETC:PFER?");
    }
    return all;
  };
  EXPECT_EQ(readings(11), readings(11));
  EXPECT_NE(readings(11), readings(12));
}

// The driver all the way down: the bus server's NI GPIB device, the board
// library stand-in and the simulated tester on address 14.
class Ag8960OnGpib : public ::testing::Test {
 protected:
  Ag8960OnGpib() {
    clock_.SetAutoAdvance(true);
    bus_.AddInstrument("GSMT1", "AGE5515C E1960A");
    ok_ = bus_.Install() && testkit::MoveOntoGpib("GSMT1", 0, kAddress);
    R::Clear();
  }

  // The model bound to the tester, reset, on channel 10 of E-GSM.
  template <typename Model = cellprobe2::CAg8960x>
  std::unique_ptr<Model> Bind(const char* type = "AGE5515C E1960A") {
    auto model = std::make_unique<Model>();
    model->RegisterErrorMessageCallback(this, R::Mode());
    auto* broker = new CBusBroker(nullptr);
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    model->SetStateTracking(1);
    EXPECT_EQ(model->InitializeWithoutReset(broker, "GSMT1", type), 0);
    EXPECT_EQ(model->Reset(), 0);
    EXPECT_EQ(model->SetTrafficChannel(10, 0), 0);
    EXPECT_EQ(model->SetPowerMeasurementConditions(10), 0);
    return model;
  }

  double MeasuredPower(cellprobe2::CAg8960x& model, int* validity) {
    double power = 0;
    EXPECT_EQ(model.StartMeasurement(0x8 | 0x1), 0);
    EXPECT_EQ(model.WaitForMeasurementComplete(0x8 | 0x1), 0);
    EXPECT_EQ(model.GetMeasuredPower2(&power, validity), 0);
    return power;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  bool ok_ = false;
};

TEST_F(Ag8960OnGpib, PowerReadsBackThroughTheLossAndTheCorrectionInForce) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Transmitting(position, 30.0, 45.0);
  testkit::RadioLink link(position, 3);
  testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  // The station's SET_LOSS step wrote the instrument's own correction.
  tester.Write("SYST:CORR:SFR 800000000HZ,1000000000HZ;:SYST:CORR -1.5,-1.5");

  std::unique_ptr<cellprobe2::CAg8960x> model = Bind();
  int validity = -1;
  // The instrument's correction stays in force after start-up and reset.
  EXPECT_NEAR(MeasuredPower(*model, &validity), 30.0, 0.2);
  EXPECT_EQ(validity, 0);
  EXPECT_NEAR(tester.AnalyzerMHz(), 892.0, 1e-6);

  double rms = 0, peak = 0, frequency = 0;
  EXPECT_EQ(model->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
  EXPECT_NEAR(frequency, 45.0, 10.0);
  EXPECT_NEAR(rms, 1.5, 0.3);

  // The driver's own tables after a clear: 0.5 dB less than the cable.
  ASSERT_EQ(model->ClearCalibrationFactorTable(), 0);
  EXPECT_EQ(tester.CorrectionPoints(), 0u);
  for (double f : {850e6, 950e6}) {
    ASSERT_EQ(model->SetCalibrationFactor(f, 1.0, 95), 0);
    ASSERT_EQ(model->SetCalibrationFactor(f, 1.0, 96), 0);
  }
  ASSERT_EQ(model->SetTrafficChannel(11, 0), 0);
  EXPECT_NEAR(tester.CorrectionLossAt(892.2), 1.0, 1e-9);
  position.Update([](testkit::SimPositionState& s) { s.radio2g.uplinkMHz = 892.2; });
  EXPECT_NEAR(MeasuredPower(*model, &validity), 29.5, 0.2);

  // The phone stops: the result is gone, the validity says so.
  position.Update([](testkit::SimPositionState& s) { s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::Off; });
  EXPECT_EQ(MeasuredPower(*model, &validity), -999999.0);
  EXPECT_NE(validity, 0);
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

TEST_F(Ag8960OnGpib, FrequencyErrorFollowsThePhone) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  testkit::RadioLink link(position, 5);
  testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  std::unique_ptr<cellprobe2::CAg8960x> model = Bind();
  for (double error : {-250.0, 0.0, 180.0}) {
    Transmitting(position, 30.0, error);
    ASSERT_EQ(model->StartMeasurement(0x1), 0);
    ASSERT_EQ(model->WaitForMeasurementComplete(0x1), 0);
    double rms = 0, peak = 0, frequency = 0;
    int validity = -1;
    ASSERT_EQ(model->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
    EXPECT_NEAR(frequency, error, 10.0);
    EXPECT_EQ(validity, 0);
  }
}

TEST_F(Ag8960OnGpib, EdgeApplicationMeasuresPowerAndCapturesIq) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Transmitting(position, 27.0, 0.0);
  testkit::RadioLink link(position, 9);
  testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Edge(), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  tester.Write("SYST:CORR:SFR 800000000HZ,1000000000HZ;:SYST:CORR -1.5,-1.5");
  auto model = Bind<cellprobe2::CAg8968A>("AGE5515C E1968A");
  ASSERT_EQ(model->SetInstrumentMode(32), 0);
  ASSERT_EQ(model->SetPowerMeasurementConditions(5), 0);
  ASSERT_EQ(model->StartMeasurement(0x8), 0);
  ASSERT_EQ(model->WaitForMeasurementComplete(0x8), 0);
  double power = 0;
  int validity = -1;
  ASSERT_EQ(model->GetMeasuredPower2(&power, &validity), 0);
  EXPECT_NEAR(power, 27.0, 0.2);
  EXPECT_EQ(validity, 0);

  // The PCAL block: a carrier of the measured power, per sample its magnitude
  // (the driver's volts into 50 ohm) and phase in degrees, the phone on
  // frequency.
  int count = 0;
  double rate = 0;
  ASSERT_EQ(model->SetIQVectorMeasurementConditions(0.0, 0.0001, &count, &rate), 0);
  ASSERT_EQ(count, 108);
  ASSERT_EQ(model->StartMeasurement(0x400), 0);
  std::vector<double> i(108), q(108);
  ASSERT_EQ(model->GetMeasuredIQVector(i.data(), q.data(), 108, &validity), 0) << R::Take().back().text;
  EXPECT_NEAR(i[0], std::sqrt(std::pow(10.0, 2.7) / 20.0), 0.05);
  EXPECT_NEAR(i[107], i[0], 1e-4);
  EXPECT_NEAR(q[107], 0.0, 1.0);
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

TEST_F(Ag8960OnGpib, E6601aReadsThePhoneThroughTheCorrectionInForce) {
  ASSERT_TRUE(ok_);
  testkit::SimPosition position;
  Transmitting(position, 30.0, 60.0);
  testkit::RadioLink link(position, 4);
  testkit::SimTester2g tester(testkit::SimTester2g::AgilentE6601A(), &link);
  testkit::SimTester2gGpibModel served(tester);
  testkit::GpibSim address(0, kAddress, testkit::GpibSim::kNoSecondary, &served);
  tester.Write("SYST:CORR:SFR 800000000HZ,1000000000HZ;:SYST:CORR -1.5,-1.5");
  auto model = Bind<cellprobe2::CAgE6601A>("AGE6601A");
  EXPECT_NEAR(tester.AnalyzerMHz(), 892.0, 1e-6);
  ASSERT_EQ(model->StartMeasurement(0x1 | 0x8), 0);
  ASSERT_EQ(model->WaitForMeasurementComplete(0x9), 0);
  double power = 0, rms = 0, peak = 0, frequency = 0;
  int validity = -1;
  ASSERT_EQ(model->GetMeasuredPower2(&power, &validity), 0);
  EXPECT_NEAR(power, 30.0, 0.2);
  ASSERT_EQ(model->GetMeasuredPhaseAndFrequencyError2(&rms, &peak, &frequency, &validity), 0);
  EXPECT_NEAR(frequency, 60.0, 10.0);
  // The downlink reaches the phone through the cable at the level asked for.
  ASSERT_EQ(model->SetDownlinkPowerLevel(-65.0), 0);
  const testkit::SimPositionState s = position.Snapshot();
  EXPECT_NEAR(s.radio2g.downlinkLevelDbm - testkit::CableLossAt(s.cableLossDb, s.radio2g.downlinkMHz), -65.0, 1e-6);
  // The IQ text in pieces: 1280 samples make about 25 kB.
  int count = 0;
  double rate = 0;
  ASSERT_EQ(model->SetIQVectorMeasurementConditions(0.0, 0.001, &count, &rate), 0);
  ASSERT_EQ(model->StartMeasurement(0x400), 0);
  std::vector<double> i(1280), q(1280);
  ASSERT_EQ(model->GetMeasuredIQVector(i.data(), q.data(), 1280, &validity), 0);
  EXPECT_NEAR(i[0] * std::sqrt(20.0), std::sqrt(1000.0), 5.0);
  EXPECT_EQ(R::Count(), 0u) << R::Take()[0].text;
}

TEST(SimTester2g, AMeasurementTakesItsDurationOnThePlatformClock) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::SimPosition position;
  Transmitting(position);
  testkit::RadioLink link(position, 1);
  testkit::SimTester2gConfig config = testkit::SimTester2g::Agilent8960Gsm();
  config.measurementMs = 12000;
  testkit::SimTester2g tester(config, &link);
  const uint64_t start = plat::GetTickCount64();
  EXPECT_EQ(Ask(tester, "*OPC?"), "1\n");  // nothing running: at once
  EXPECT_EQ(plat::GetTickCount64(), start);
  tester.Write("INIT:BERR");
  EXPECT_EQ(Ask(tester, "*OPC?"), "1\n");
  EXPECT_GE(plat::GetTickCount64() - start, 12000u);
}

TEST(SimTester2gOnBus, TheModelMeasuresTheSimulatedTesterBehindTheBusServer) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::EventCapture events;
  testkit::FakeBus bus;
  bus.AddInstrument("GSMT1", "AGE5515C E1960A");
  ASSERT_TRUE(bus.Install());
  testkit::SimPosition position;
  Transmitting(position, 25.0, -30.0);
  testkit::RadioLink link(position, 8);
  testkit::SimTester2g tester(testkit::SimTester2g::Agilent8960Gsm(), &link);
  testkit::SimTester2gOnBus served(bus, "GSMT1", tester);
  ASSERT_TRUE(served.Ok());
  cellprobe2::CAg8960x model;
  model.RegisterErrorMessageCallback(&served, R::Mode());
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  model.SetStateTracking(1);
  ASSERT_EQ(model.InitializeWithoutReset(broker, "GSMT1", "AGE5515C E1960A"), 0);
  ASSERT_EQ(model.Reset(), 0);
  ASSERT_EQ(model.SetTrafficChannel(10, 0), 0);
  ASSERT_EQ(model.StartMeasurement(0x8), 0);
  ASSERT_EQ(model.WaitForMeasurementComplete(0x8), 0);
  double power = 0;
  int validity = -1;
  ASSERT_EQ(model.GetMeasuredPower2(&power, &validity), 0);
  EXPECT_NEAR(power, 23.5, 0.2);  // no correction in force: the 1.5 dB cable shows
  EXPECT_EQ(validity, 0);
  EXPECT_EQ(tester.Writes().front(), "*CLS");
}

}  // namespace
