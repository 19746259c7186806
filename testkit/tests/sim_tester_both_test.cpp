// The simulated MT8820 and CMU200 with both standards: one instrument, its
// GSM and W-CDMA command sets each with its own state, measuring the same
// phone position through its cable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/radio_link.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "testkit/sim_tester2g_sets.h"
#include "testkit/sim_tester_wcdma_sets.h"

namespace {

// A powered phone sending 30 dBm on GSM 900 channel 10 (892.0 MHz) and
// 21 dBm of W-CDMA on 1950 MHz, through 1.5 dB of cable.
void Transmitting(testkit::SimPosition& position) {
  position.SetBattery(3.8);
  position.SetMode(testkit::SimPhoneMode::Idle);
  position.Update([](testkit::SimPositionState& s) {
    s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::StaticBurst;
    s.radio2g.channel = 10;
    s.radio2g.uplinkMHz = 892.0;
    s.radio2g.outputPowerDbm = 30.0;
    s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Continuous;
    s.radio3g.channel = 9750;
    s.radio3g.uplinkMHz = 1950.0;
    s.radio3g.outputPowerDbm = 21.0;
    s.cableLossDb = {{800.0, 1.5}, {2200.0, 1.5}};
  });
}

// Every answer the message brings.
std::vector<std::string> Answers(testkit::SimTester2g& tester, const std::string& message) {
  tester.Write(message);
  std::vector<std::string> answers;
  for (std::string answer = tester.Read(); !answer.empty(); answer = tester.Read()) {
    answer.pop_back();
    answers.push_back(answer);
  }
  return answers;
}

std::string Ask(testkit::SimTester2g& tester, const std::string& query) {
  const std::vector<std::string> answers = Answers(tester, query);
  EXPECT_EQ(answers.size(), 1u) << query;
  return answers.empty() ? "" : answers.front();
}

// The n-th comma-separated field (from 1).
double Field(const std::string& answer, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = answer.find(',', start) + 1;
  return std::strtod(answer.c_str() + start, nullptr);
}

class BothStandards : public ::testing::Test {
 protected:
  BothStandards() : link_(position_, 11) { Transmitting(position_); }

  testkit::SimPosition position_;
  testkit::RadioLink link_;
};

TEST_F(BothStandards, Mt8820SwitchesStandardsAndEachKeepsItsOwnSettings) {
  testkit::SimTester2g mt(testkit::Mt8820BothStandards(), &link_);
  ASSERT_NE(dynamic_cast<testkit::SimMt8820Commands*>(mt.Commands()), nullptr);
  EXPECT_EQ(Ask(mt, "STDSEL?"), "GSM");
  mt.Write("OLVL -70");
  mt.Write("STDSEL WCDMA");
  EXPECT_EQ(Ask(mt, "STDSEL?"), "WCDMA");
  EXPECT_EQ(Ask(mt, "OLVL?"), "-50.00");  // the W-CDMA set's own preset
  mt.Write("OLVL -55");
  // Units after a selection in the same message go to the standard chosen.
  EXPECT_EQ(Answers(mt, "STDSEL GSM;OLVL?;STDSEL WCDMA;OLVL?"), (std::vector<std::string>{"-70.00", "-55.00"}));
  // The W-CDMA set's queries are unknown to the GSM set and the other way round.
  EXPECT_EQ(Ask(mt, "MCMSV?"), "BASE 12.03,WCDMA 10.42,GSM 10.40");
  mt.Write("STDSEL GSM");
  EXPECT_EQ(Ask(mt, "MCMSV?"), "BASE 12.03,GSM 10.31,WCDMA 10.10");
  EXPECT_EQ(Ask(mt, "*IDN?"), testkit::Mt8820BothStandards().identity);
}

TEST_F(BothStandards, Mt8820MeasuresTheGsmAndTheWcdmaUplinkThroughItsLossTables) {
  testkit::SimTester2g mt(testkit::Mt8820BothStandards(), &link_);
  // GSM: the table in Hz, downlink and uplink loss; the result is the phone's output.
  for (const char* command : {"STDSEL GSM", "DELLOSSTBL", "LOSSTBLVAL 800000000,1.5,1.5",
                              "LOSSTBLVAL 1000000000,1.5,1.5", "EXTLOSSW COMMON", "CHAN 10", "PWR_MEAS ON", "SNGLS"})
    mt.Write(command);
  EXPECT_NEAR(std::strtod(Ask(mt, "AVG_TXPWR?").c_str(), nullptr), 30.0, 0.2);
  EXPECT_EQ(Ask(mt, "MSTAT?"), "0");
  // W-CDMA: its own table, none yet: the reading is the phone's output less the cable.
  for (const char* command : {"STDSEL WCDMA", "TFREQ 1950000000", "PWR_MEAS ON", "SNGLS"}) mt.Write(command);
  EXPECT_NEAR(std::strtod(Ask(mt, "AVG_FILTPWR?").c_str(), nullptr), 19.5, 1e-6);
  for (const char* command : {"LOSSTBLVAL 1900000000,1.5,1.5", "LOSSTBLVAL 2200000000,1.5,1.5", "EXTLOSSW COMMON", "SNGLS"})
    mt.Write(command);
  EXPECT_NEAR(std::strtod(Ask(mt, "AVG_FILTPWR?").c_str(), nullptr), 21.0, 1e-6);
  // Back in GSM the table and the result it measured are still there.
  mt.Write("STDSEL GSM");
  EXPECT_NEAR(std::strtod(Ask(mt, "AVG_TXPWR?").c_str(), nullptr), 30.0, 0.2);
  // The phone stops: nothing measured in either standard.
  position_.Update([](testkit::SimPositionState& s) {
    s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::Off;
    s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Off;
  });
  mt.Write("SNGLS");
  EXPECT_EQ(Ask(mt, "AVG_TXPWR?"), "999999");
  mt.Write("STDSEL WCDMA;SNGLS");
  EXPECT_EQ(Ask(mt, "AVG_FILTPWR?"), "999999");
  EXPECT_EQ(Ask(mt, "MSTAT?"), "5");
}

// The station's SET_LOSS table, as it writes it to a CMU200 (no address).
void StationTable(testkit::SimTester2g& cmu) {
  for (const char* command : {"CONF:USER:CORR:LOSS:TABL:ENAB ON", "CONF:USER:CORR:LOSS:TABL:LINE1 800MHZ,0,1.5,0,0",
                              "CONF:USER:CORR:LOSS:TABL:LINE2 2200MHZ,0,1.5,0,0", "SORT:USER:CORR:LOSS:TABL"})
    cmu.Write(command);
}

void RegisterGroups(testkit::SimTester2g& cmu) {
  for (const char* command : {"0;SYST:REM:ADDR:SEC 1,'RF_NSig'", "0;SYST:REM:ADDR:SEC 3,'WCDMA19UEFDD_NSig'",
                              "0;SYST:REM:ADDR:SEC 7,\"GSM900MS_NSig\"", "0;SYST:REM:ADDR:SEC 12,\"AUDIO_NSig\""})
    cmu.Write(command);
}

TEST_F(BothStandards, Cmu200RoutesEachAddressToItsStandardWithTheStationsTableOnBoth) {
  testkit::SimTester2g cmu(testkit::Cmu200BothStandards(".02", "B21,B41,K21,K65"), &link_);
  auto* gsm = dynamic_cast<testkit::SimCmu200Commands*>(cmu.Commands());
  ASSERT_NE(gsm, nullptr);
  EXPECT_EQ(Answers(cmu, "*OPT?"), (std::vector<std::string>{"B21,B41,K21,K65"}));
  EXPECT_EQ(Answers(cmu, "0;*IDN?").size(), 1u);
  StationTable(cmu);
  RegisterGroups(cmu);
  EXPECT_EQ(gsm->FunctionAt(7), "GSM900MS_NSig");
  EXPECT_EQ(gsm->FunctionAt(1), "RF_NSig");
  EXPECT_EQ(gsm->FunctionAt(3), "");
  EXPECT_EQ(gsm->UserCorrectionPoints(), 2u);
  EXPECT_TRUE(gsm->UserCorrectionOn());

  // GSM on its group's address, W-CDMA on its own: both the phone's output.
  cmu.Write("7;RFAN:CHAN 10");
  cmu.Write("7;INIT:POW");
  EXPECT_NEAR(Field(Ask(cmu, "7;FETC:POW?"), 5), 30.0, 0.2);
  cmu.Write("3;RFAN:FREQ 1950000000");
  cmu.Write("3;INIT:SPEC:MFIL");
  EXPECT_NEAR(Field(Ask(cmu, "3;FETC:SPEC:MFIL:ABS?"), testkit::cmu200::kMfilFiltered), 21.0, 1e-6);

  // The GSM driver's traffic on the shared RF and audio groups leaves the
  // W-CDMA side's error queue empty.
  for (const char* command : {"1;CONF:IQR:EREP SRQ", "1;ABOR:RFG", "1;CONF:RFAN:EREP SRQ", "12;CONF:AFAN:EREP SRQ"})
    cmu.Write(command);
  EXPECT_EQ(Ask(cmu, "0;SYST:ERR?"), "0,\"No error\"");
  // An address without a group: a command goes to the error queue, a query
  // is not answered.
  cmu.Write("5;INIT:RFG");
  EXPECT_TRUE(Answers(cmu, "5;FETC:POW?").empty());
  EXPECT_NE(Ask(cmu, "0;SYST:ERR?").rfind("-113,", 0), std::string::npos);
}

TEST_F(BothStandards, Cmu200WithoutK65HasNoWcdmaGroupButKeepsItsGsmOnes) {
  testkit::SimTester2g cmu(testkit::Cmu200BothStandards(".02", "B21,B41,K21"), &link_);
  auto* gsm = dynamic_cast<testkit::SimCmu200Commands*>(cmu.Commands());
  ASSERT_NE(gsm, nullptr);
  RegisterGroups(cmu);
  EXPECT_NE(Ask(cmu, "0;SYST:ERR?").rfind("-221,", 0), std::string::npos);
  EXPECT_EQ(Ask(cmu, "0;SYST:ERR?"), "0,\"No error\"");
  EXPECT_TRUE(Answers(cmu, "3;FETC:SPEC:MFIL:ABS?").empty());
  EXPECT_EQ(gsm->FunctionAt(7), "GSM900MS_NSig");
  cmu.Write("7;RFAN:CHAN 10;INIT:POW");
  EXPECT_NEAR(Field(Ask(cmu, "7;FETC:POW?"), 5), 28.5, 0.2);  // no table: less the cable
}

TEST_F(BothStandards, Cmu200GsmSpectraAndBitErrorRateFollowThePhone) {
  testkit::SimTester2g cmu(testkit::Cmu200BothStandards(".02", "B21,K21,K65"), &link_);
  RegisterGroups(cmu);
  cmu.Write("0;SYST:REM:ADDR:SEC 6,\"GSM900MS_Sig\"");
  // Before a measurement: no levels, an invalid reference.
  EXPECT_EQ(Ask(cmu, "7;FETC:SPEC:MOD?"), "NAN,INV");
  cmu.Write("7;RFAN:CHAN 10;INIT:SPEC:MOD");
  const std::string reference = Ask(cmu, "7;FETC:SPEC:SWIT?");
  EXPECT_NEAR(Field(reference, 1), 28.5, 0.2);
  EXPECT_NE(reference.find(",OK"), std::string::npos);
  const std::string levels = Ask(cmu, "7;FETC:SUB:SPEC:MOD?");
  EXPECT_EQ(std::count(levels.begin(), levels.end(), ','), 31);
  EXPECT_LT(Field(levels, 32), Field(levels, 1));

  // A call in loopback: the phone's bit error rate, its status word where
  // the kind of measurement puts it.
  position_.Update([](testkit::SimPositionState& s) {
    s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::FastCall;
    s.radio2g.bitErrorPercent = 1.25;
  });
  cmu.Write("6;PROC:SIGN:ACT SON;PROC:SIGN:ACT MTC");
  struct Case {
    const char* mode;
    int statusField;
  } cases[] = {{"BER", 5}, {"RFER", 6}, {"BBB", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    cmu.Write(std::string("6;CONF:RXQ:BER1:CONT ") + c.mode + ",100");
    cmu.Write("6;INIT:RXQ:BER");
    const std::string answer = Ask(cmu, "6;FETC:RXQ:BER?");
    EXPECT_NEAR(Field(answer, 2), 1.25, 1e-9);
    EXPECT_EQ(std::count(answer.begin(), answer.end(), ','), c.statusField - 1) << answer;
    EXPECT_EQ(answer.substr(answer.rfind(',') + 1), "OK");
  }
  // The call drops: nothing to read.
  cmu.Write("6;PROC:SIGN:ACT SOFF");
  const std::string dropped = Ask(cmu, "6;FETC:RXQ:BER?");
  EXPECT_EQ(dropped.substr(0, 4), "NAN,");
  EXPECT_EQ(dropped.substr(dropped.rfind(',') + 1), "INV");
}

// The IQ captures of the power calibration, on both instruments: the phone's
// ramped burst as the capture sees it, taken when it is read, since the
// phone starts its burst after the measurement was started.

// A ramped burst on GSM 900 channel 10: the ramp from 3096 to full scale at
// one step per 1/3.25 MHz (307.7 us a half period), the PA's curve from 10 to
// 30 dBm in dB with the modulator's amplitude, its phase from 0 to 10 degrees.
void RampedBurst(testkit::SimPosition& position) {
  position.Update([](testkit::SimPositionState& s) {
    using Radio = testkit::SimPositionState::Radio2G;
    s.radio2g.mode = Radio::Mode::StaticBurst;
    s.radio2g.channel = 10;
    s.radio2g.uplinkMHz = 892.0;
    s.radio2g.outputPowerDbm = 30.0;
    s.radio2g.ramp = {3096.0, 3096.0, 1.0};
    s.radio2g.burstOutputDbm.clear();
    s.radio2g.burstPhaseDeg.clear();
    for (int i = 0; i < Radio::kBurstCurvePoints; ++i) {
      const double f = static_cast<double>(i) / (Radio::kBurstCurvePoints - 1);
      s.radio2g.burstOutputDbm.push_back(10.0 + 20.0 * f);
      s.radio2g.burstPhaseDeg.push_back(10.0 * f);
    }
  });
}

void PhoneSilent(testkit::SimPosition& position) {
  position.Update([](testkit::SimPositionState& s) { s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::Off; });
}

float LittleEndianFloat(const std::string& data, size_t offset) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(data.at(offset + static_cast<size_t>(i)));
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Volts into 50 ohms of a power.
double Volts(double dbm) { return std::sqrt(std::pow(10.0, dbm / 10.0) / 1000.0 * 50.0); }

struct TCapture {
  std::vector<double> volts, degrees;
};

// What both captures show of the ramped burst, 16 samples before the
// trigger and 600 in all at 1.625 MHz, through 1.5 dB of uncorrected cable.
void ExpectTheRampedBurst(const TCapture& capture) {
  ASSERT_EQ(capture.volts.size(), 600u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(capture.volts[static_cast<size_t>(k)], 0.0) << "before the trigger: " << k;
  // The ramp's top, the curve's bottom (10 dBm), when the trigger comes.
  EXPECT_NEAR(capture.volts[16], Volts(8.5), Volts(8.5) * 0.05);
  EXPECT_NEAR(capture.degrees[16], 0.0, 0.5);
  // Full scale half a period later: 30 dBm less the cable, the curve's phase.
  const auto peak = std::max_element(capture.volts.begin(), capture.volts.end());
  const size_t at = static_cast<size_t>(peak - capture.volts.begin());
  EXPECT_NEAR(at, 16 + 500, 2u);
  EXPECT_NEAR(20 * std::log10(*peak / Volts(28.5)), 0.0, 0.3);
  EXPECT_NEAR(capture.degrees[at], 10.0, 0.5);
  // And down again.
  EXPECT_LT(capture.volts.back(), *peak * 0.8);
}

TEST_F(BothStandards, Cmu200CapturesTheRampedBurstItsIqRecorderWasStartedFor) {
  testkit::SimTester2g cmu(testkit::Cmu200BothStandards(), &link_);
  RegisterGroups(cmu);
  EXPECT_EQ(Field(Ask(cmu, "1;FETC:SCAL:IQR:FSBW?"), 2), 1625000.0);
  PhoneSilent(position_);
  // Started with nothing on the carrier: nothing to read.
  for (const char* command : {"7;RFAN:CHAN 10CH", "1;CONF:IQR:CONT:TDEL -16", "1;CONF:IQR:CONT:CLEN 600", "1;INIT:IQR"})
    cmu.Write(command);
  EXPECT_EQ(Ask(cmu, "1;FETC:BIN:ARR:IQR:PL? ALT").substr(0, 4), "INV,");
  // Started, then the phone bursts: the capture holds the burst.
  cmu.Write("1;INIT:IQR");
  RampedBurst(position_);
  const std::string answer = Ask(cmu, "1;FETC:BIN:ARR:IQR:PL? ALT");
  ASSERT_EQ(answer.substr(0, 9), "OK,#44800");
  ASSERT_EQ(answer.size(), 9u + 4800u);
  TCapture capture;
  for (size_t k = 0; k < 600; ++k) {
    capture.degrees.push_back(LittleEndianFloat(answer, 9 + 8 * k));  // the phase first
    capture.volts.push_back(LittleEndianFloat(answer, 9 + 8 * k + 4));
  }
  ExpectTheRampedBurst(capture);
}

TEST_F(BothStandards, Mt8820CapturesTheRampedBurstItsIqSweepWasStartedFor) {
  testkit::SimTester2g mt(testkit::Mt8820BothStandards(), &link_);
  PhoneSilent(position_);
  for (const char* command : {"STDSEL GSM", "CHAN 10", "SWPPREDISTE -10.0,-16"}) mt.Write(command);
  EXPECT_EQ(Ask(mt, "PREDISTE_STAT?"), "6");
  mt.Write("SWPPREDISTE -10.0,-16");
  RampedBurst(position_);
  EXPECT_EQ(Ask(mt, "PREDISTE_STAT?"), "0");
  const std::string block = Ask(mt, "PREDISTE_BIN? 0,600");
  ASSERT_EQ(block.size(), 4u + 4800u);
  EXPECT_EQ(LittleEndianFloat(block, 0), 600.0f);
  TCapture capture;
  for (size_t k = 0; k < 600; ++k) {
    capture.degrees.push_back(LittleEndianFloat(block, 4 + 8 * k));
    capture.volts.push_back(LittleEndianFloat(block, 4 + 8 * k + 4) / 1000.0);  // millivolts
  }
  ExpectTheRampedBurst(capture);
}

// The E6601A's RF channel capture (GCAL, unnormalized polar text at 1.28
// MHz): 16 samples before the trigger, 600 in all, each a magnitude (square
// root of mW) and a phase.
TEST_F(BothStandards, E6601aCapturesTheRampedBurstItsRfChannelWasStartedFor) {
  testkit::SimTester2g e6601a(testkit::SimTester2g::AgilentE6601A(), &link_);
  PhoneSilent(position_);
  for (const char* command : {"TRAN:BAND EGSM", "TRAN:CHAN:EGSM 10", "SET:RFCH:TRIG:DEL -0.0000125",
                              "SET:RFCH:INT:SEL 0.00046875", "INIT:RFCH"})
    e6601a.Write(command);
  EXPECT_EQ(Ask(e6601a, "FETC:RFCH:IQC:TRAC:PAR?"), "1");
  e6601a.Write("INIT:RFCH");
  RampedBurst(position_);
  EXPECT_EQ(Ask(e6601a, "FETC:RFCH:IQC:TRAC:PAR?"), "0");
  const std::string answer = Ask(e6601a, "FETC:RFCH:IQC:TRAC?");
  ASSERT_EQ(answer.substr(0, 8), "0,0,600,");
  std::vector<double> fields;
  for (size_t at = 0;; ++at) {
    fields.push_back(std::strtod(answer.c_str() + at, nullptr));
    if ((at = answer.find(',', at)) == std::string::npos) break;
  }
  ASSERT_EQ(fields.size(), 3u + 1200u);
  auto magnitude = [&](size_t k) { return fields[3 + 2 * k]; };
  auto degrees = [&](size_t k) { return fields[4 + 2 * k]; };
  auto root = [](double dbm) { return std::pow(10.0, dbm / 20.0); };
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(magnitude(k), 0.0) << "before the trigger: " << k;
  EXPECT_NEAR(magnitude(16), root(8.5), root(8.5) * 0.05);
  // Full scale half a period (307.7 us) later, 30 dBm less the cable.
  size_t peak = 0;
  for (size_t k = 0; k < 600; ++k)
    if (magnitude(k) > magnitude(peak)) peak = k;
  EXPECT_NEAR(peak, 16 + 394, 2u);
  EXPECT_NEAR(20 * std::log10(magnitude(peak) / root(28.5)), 0.0, 0.3);
  EXPECT_NEAR(degrees(peak), 10.0, 0.5);
  EXPECT_LT(magnitude(599), magnitude(peak) * 0.8);
}

}  // namespace
