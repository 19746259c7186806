// The Agilent E6601A model (GCAL) on the scripted bus: its start-up and
// reset, what it says differently from the 8960, the shared PMOD settings,
// its starts, the operations it does not support, its result fields and
// the pieced IQ text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "age6601a.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/report_capture.h"
#include "testkit/twog_script.h"
#include "testkit/virtual_clock.h"

namespace {

using cellprobe2::CAgE6601A;
using R = testkit::Reports<34>;
using Sends = std::vector<std::string>;

// Fixture for the tests below. A fake instrument sits on the scripted bus, and the model reaches
// it through a broker made in Bind or in the test itself. C++ destroys members in reverse order of
// declaration, so the model goes first, while the fake bus and the virtual clock still exist. Keep
// model_ last.
class AgE6601A : public ::testing::Test {
 protected:
  AgE6601A() {
    clock_.SetAutoAdvance(true);
    tester_ = bus_.AddInstrument("GSMT1", "AGE6601A");
    EXPECT_TRUE(bus_.Install());
    model_ = std::make_unique<CAgE6601A>();
    model_->RegisterErrorMessageCallback(this, R::Mode());
    R::Clear();
  }

  // Brings the model to the state most tests start from: GCAL already running, state tracking on
  // and, unless reset is false, the driver defaults sent. Tracking is switched on before the
  // start-up so that the caches are in force from the first command. Reset runs after a successful
  // start-up only, and the first non-zero code is returned. Calls and reports are dropped at the
  // end, so a test's transcript begins with its own first command.
  int Bind(bool reset = true) {
    tester_.On("*OPC?").Answer("1\n");
    tester_.On("SYST:APPL?").Answer("\"GCAL\"\n");
    auto* broker = new CBusBroker(nullptr);
    EXPECT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
    model_->SetStateTracking(1);
    int result = model_->InitializeWithoutReset(broker, "GSMT1", "AGE6601A");
    if (result == 0 && reset) result = model_->Reset();
    tester_.ClearCalls();
    R::Clear();
    return result;
  }
  Sends Sent() const { return tester_.Sent(); }
  // Gives the text of the newest report alone. When an inner method and its caller both report,
  // this is the caller's; a test that needs the inner text reads R::Take() itself.
  static std::string LastReport() {
    std::vector<testkit::Report> reports = R::Take();
    return reports.empty() ? "(no report)" : reports.back().text;
  }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::FakeInstrument tester_;
  std::unique_ptr<CAgE6601A> model_;
};

// Does not use Bind, because Bind answers "GCAL" to the application query and clears the start-up
// transcript that is under test here.
TEST_F(AgE6601A, StartUpSelectsGcalOnlyWhenItDoesNotRun) {
  tester_.On("*OPC?").Answer("1\n");
  tester_.On("SYST:APPL?").Answer("\"WCDMA\"\n");
  auto* broker = new CBusBroker(nullptr);
  ASSERT_EQ(broker->Initialize("GSMT1", nullptr, 0), 0);
  EXPECT_EQ(model_->InitializeWithoutReset(broker, "GSMT1", "AGE6601A"), 0);
  // The whole list is compared, so order counts too: the query precedes the selection, and the
  // status registers are set once GCAL has been selected.
  EXPECT_EQ(Sent(), (Sends{"*CLS", "*SRE 0", "*ESE 1", "STAT:OPER:ENAB 512", "SYST:APPL?", "SYST:APPL GCAL",
                           "STAT:OPER:NMRR:ENAB 4102", "STAT:OPER:NMRR:COMM:ENAB 10", "STAT:OPER:NMRR:GSM:PTR 1470",
                           "STAT:OPER:NMRR:GSM:ENAB 1470", "STAT:QUES:ENAB 3072", "RFG:POW:STAT ON"}));
  tester_.ClearCalls();
  ASSERT_EQ(model_->Reset(), 0);
  // *RST comes first, since a later one would undo the settings made before it. Where the 8960 has
  // separate PFER, PVT and TXP time-outs and trigger sources, this model has PMOD in each of the
  // three places. The same PMOD line therefore goes out three times, and dropping the repeats
  // would fail this comparison.
  EXPECT_EQ(Sent(), (Sends{"*RST", "TRAN:BAND EGSM", "RFG:POW:AMPL -127.0", "SET:ORFS:TIM:STIM 3.000000",
                           "SET:PMOD:TIM:STIM 3.000000", "SET:PMOD:TIM:STIM 3.000000", "SET:PMOD:TIM:STIM 3.000000",
                           "SET:DPOW:TIM:STIM 3.000000", "SET:PMOD:TRIG:SOUR RISE", "SET:PMOD:TRIG:SOUR RISE",
                           "SET:PMOD:TRIG:SOUR RISE", "SET:ORFS:TRIG:SOUR RISE", "RFAN:BURS:TYPE TSC0",
                           "SET:ORFS:SWIT:COUN 1", "SET:ORFS:MOD:COUN 1", "SET:PMOD:PVT:LIM:ETSI:PCS REL",
                           "RFG:POW:STAT ON", "RFAN:CONT:FREQ:AUTO ON"}));
}

TEST_F(AgE6601A, CellAndSetUpTranscripts) {
  ASSERT_EQ(Bind(), 0);
  // One call with its return code, its exact transcript and its report; a null text means that no
  // report may appear.
  struct Row {
    std::function<int()> call;
    int code;
    Sends sent;
    const char* text;
  } rows[] = {
      {[&] { return model_->SetTrafficChannel(10, 1); }, 0,
       {"TRAN:CHAN:EGSM 10", "RFAN:CONT:FREQ:AUTO OFF", "RFAN:MAN:FREQ 892000000.000000HZ", "CALL:TCH:TSL:SEQ 1",
        "*OPC?"},
       nullptr},
      {[&] { return model_->SetDownlinkPowerLevel(-70.0); }, 0, {"RFG:POW:AMPL -70.000000", "*OPC?"}, nullptr},
      {[&] { return model_->SetExpectedPowerLevel(20.0); }, 0, {"RFAN:MAN:MPOW:BURS 20.000000DBM"}, nullptr},
      {[&] { return model_->SetInstrumentMode(33); }, 0, {"RFG:MOD:GCAL CW"}, nullptr},
      {[&] { return model_->SetParameterInteger(1, 1); }, 0, {"DISP:MODE:TRAC ON"}, nullptr},
      {[&] { return model_->SetParameterInteger(3, 0); }, 0, {"RFG:POW:AMPL -127.0"}, nullptr},
      {[&] { return model_->SetParameterInteger(3, 1); }, 0,
       {"RFG:MOD:GCAL DSBS", "RFG:MOD:FREQ 100KHZ", "RFG:POW:AMPL -70.000000"}, nullptr},
      {[&] { return model_->SetTrigger(90, 0.0); }, 5, {}, "eMode == CGsmMobileTester::imPROTOCOL not suppoted for E6601."},
      {[&] { return model_->SetFrequencyReference(6, 10e6); }, 0, {}, nullptr},
      // One instrument setting for the three PMOD counts.
      {[&] { return model_->SetModulationMeasurementConditions(20); }, 0, {"SET:PMOD:COUN:SNUM 20"}, nullptr},
      {[&] { return model_->SetPowerMeasurementConditions(20); }, 0, {}, nullptr},
      {[&] { return model_->SetPowerMeasurementConditions(30); }, 0, {"SET:PMOD:COUN:SNUM 30"}, nullptr},
      {[&] { return model_->SetModulationMeasurementConditions(20); }, 0, {"SET:PMOD:COUN:SNUM 20"}, nullptr},
      {[&] { return model_->SetPowerVersusTimeMeasurementConditions(20, 9, nullptr, 0); }, 0,
       {"SET:PMOD:PVT:TIME -0.000028,-0.000018,-0.000010,0,0.0005428,0.0005528,0.0005608,0.0005708"}, nullptr},
      {[&] { return model_->SetUnmodulatedPowerMeasurementCondition(900e6); }, 7, {},
       "Invalid instrument state in method SetUnmodulatedPowerMeasurementCondition."},
  };
  // Calls and reports are cleared before each row, while the model's caches are kept on purpose.
  // That is why a power count of 20 sends nothing after a modulation count of 20, and why
  // modulation has to send 20 again once power has moved the shared count to 30.
  for (size_t k = 0; k < std::size(rows); ++k) {
    tester_.ClearCalls();
    R::Clear();
    EXPECT_EQ(rows[k].call(), rows[k].code) << k;
    EXPECT_EQ(Sent(), rows[k].sent) << k;
    EXPECT_EQ(LastReport(), rows[k].text ? rows[k].text : "(no report)") << k;
  }
}

TEST_F(AgE6601A, StartsAndWhatItCannotStart) {
  ASSERT_EQ(Bind(), 0);
  // 400 bursts bring the phase error time-out to 4.9 s, which fits 0.011 s a burst plus 0.5 s.
  // That is above the 3 s left by Reset, so the next start has to send it.
  ASSERT_EQ(model_->SetModulationMeasurementConditions(400), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x1 | 0x8), 0);
  // One PMOD time-out for both: the longer 4.9 s of the phase error, once.
  EXPECT_EQ(Sent(), (Sends{"SET:PMOD:TIM:STIM 4.900000", "*OPC?", "INIT:PMOD MACC,PFER;PMOD TXP"}));
  // The wait for completion is one second longer than the time-out sent: 4.9 s + 1 s = 5900 ms.
  EXPECT_NEAR(model_->CompletionWaitMs(), 5900.0, 1.0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x42), 0);
  EXPECT_EQ(Sent(), (Sends{"*OPC?", "INIT:ORFS MOD"}));
  tester_.ClearCalls();
  // The time-out step comes before the refusal of audio, so a failed start still leaves a trace:
  // the PMOD time-out falls from 4.9 s back to 3 s. Neither *OPC? nor INIT follows.
  EXPECT_EQ(model_->StartMeasurement(0x100 | 0x8), 5);
  EXPECT_EQ(LastReport(), "imAAUDIO not supported by E6601 in method StartMeasurement.");
  EXPECT_EQ(Sent(), (Sends{"SET:PMOD:TIM:STIM 3.000000"}));  // the power's 0.5 s: the base 3 s
  tester_.ClearCalls();
  // The bit error bit alone is refused with another text and sends nothing.
  EXPECT_EQ(model_->StartMeasurement(0x80), 5);
  EXPECT_EQ(LastReport(), "E6601 not supported in method StartMeasurement.");
  EXPECT_TRUE(Sent().empty());
  int count = 0;
  double rate = 0;
  // The sample count is the duration times 1.28 MHz: 0.004 s gives 5120, which is too many. The
  // count is written even though the call returns 2. 0.001 s gives 1280 and is accepted.
  EXPECT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.004, &count, &rate), 2);
  EXPECT_EQ(count, 5120);
  ASSERT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.001, &count, &rate), 0);
  tester_.ClearCalls();
  ASSERT_EQ(model_->StartMeasurement(0x400), 0);
  // 1280 samples: 1.33 s, under the base 3 s; no INIT text after it.
  EXPECT_EQ(Sent(), (Sends{"SET:RFCH:TIM 3.000000S", "INIT:RFCH", "*OPC?"}));
}

// The code for an unsupported operation differs between methods (1, 3 or 5), so callers can't test
// for a single value. The texts are compared letter for letter, double space included.
TEST_F(AgE6601A, NotSupportedOperationsSendNothing) {
  ASSERT_EQ(Bind(), 0);
  double d = 0;
  int n = 0;
  char text[32] = {};
  struct Row {
    std::function<int()> call;
    int code;
    const char* text;
  } rows[] = {
      {[&] { return model_->GetMeasuredBitErrorRate(&d, &d, &d, &d); }, 1,
       "E6601 not supported in method GetMeasuredBitErrorRate."},
      {[&] { return model_->GetMeasuredBitErrorRate2(&d, &d, &d, &d, &n); }, 3,
       "E6601 not supported in method GetMeasuredBitErrorRate."},
      {[&] { return model_->GetMeasuredFastBitErrorRate2(&d, &n); }, 3,
       "E6601 not supported  in method GetMeasuredFastBitErrorRate."},
      {[&] { return model_->GetMeasuredMultiBurstPower2(&d, &n, 1); }, 1,
       "E6601 not supported in instrument response in method GetMeasuredMultiBurstPower."},
      {[&] { return model_->GetMsIdentity(text, &n, nullptr, nullptr); }, 5,
       "Not supported by E6601 in method GetMsIdentity."},
      {[&] { return model_->HandOver(22, -60.0, 5, 10, 2); }, 5, "Not supported by E6601 in method HandOver."},
      {[&] { return model_->SetBerMeasurementConditions(-60.0, 10, 0, 0); }, 5,
       "Not supported by E6601 in method SetBerMeasurementConditions."},
      {[&] { return model_->GetMeasuredAFLevel2(&d, &n); }, 3, "Not supported by E6601 in method GetMeasuredAFLevel."},
      {[&] { return model_->ConnectionStatus(&n); }, 5, "Not supported by E6601 in method ConnectionStatus."},
      {[&] { return model_->ReleaseConnection(); }, 3, "Not supported by E6601 in method ReleaseConnection."},
  };
  for (const Row& row : rows) {
    testkit::TranscriptMark mark(tester_);
    R::Clear();
    EXPECT_EQ(row.call(), row.code) << row.text;
    EXPECT_TRUE(mark.NothingSince()) << row.text;
    EXPECT_EQ(LastReport(), row.text);
  }
}

TEST_F(AgE6601A, ResultFieldsByPosition) {
  ASSERT_EQ(Bind(), 0);
  // Offsets are listed as +200, -200, +400, -400, while the scripted answers hold them in rising
  // order: -400, -200, +200, +400. The results must come back in the caller's order.
  double offsets[] = {200, -200, 400, -400};
  ASSERT_EQ(model_->SetModulationSpectrumMeasurementConditions(1, offsets, 4), 0);
  tester_.On("FETC:ORFS:INT?").Answer("0\n");
  tester_.On("FETC:ORFS:MOD?").Answer("0,0,-1.0,0,-5.0,-6.0,-7.0,-8.0\n");
  double reference = 0;
  double results[6];
  int validity = 9;
  // The reference is the third field and the four levels are fields five to eight. Result 0 (+200)
  // is therefore the seventh field, -7.0, and result 3 (-400) is the fifth, -5.0.
  EXPECT_EQ(model_->GetMeasuredModulationSpectrum2(&reference, results, 5, &validity), 0);
  EXPECT_EQ(reference, -1.0);
  EXPECT_EQ(results[0], -7.0);
  EXPECT_EQ(results[1], -6.0);
  EXPECT_EQ(results[2], -8.0);
  EXPECT_EQ(results[3], -5.0);
  EXPECT_EQ(results[4], -999999.0);  // the instrument has four offsets
  // Here seven fields precede the four levels, so +200 is the tenth field, -10.0, and -400 the
  // eighth, -8.0.
  tester_.On("FETC:ORFS?").Answer("0,1,2,3,4,5,6,-8.0,-9.0,-10.0,-11.0\n");
  EXPECT_EQ(model_->GetMeasuredSwitchingSpectrum2(results, 4, &validity), 0);
  EXPECT_EQ(results[0], -10.0);
  EXPECT_EQ(results[3], -8.0);
  // 9.91E+37 is the SCPI number for "no value". With a validity output the call succeeds and the
  // power becomes -999999.0; without one the same answer is an error, code 3.
  tester_.On("FETC:PMOD:TXP?").Answer("0,9.91E+37\n");
  double power = 0;
  EXPECT_EQ(model_->GetMeasuredPower2(&power, &validity), 0);
  EXPECT_EQ(power, -999999.0);
  EXPECT_EQ(validity, 0);
  EXPECT_EQ(model_->GetMeasuredPower(&power), 3);
  EXPECT_EQ(R::Take().front().text, "Invalid value found for index 2 in instrument response in method "
                                    "GetMeasuredPower. Instrument response: 0,9.91E+37\n");
  // PVT needs the maximum statistic.
  tester_.On("FETC:PMOD:PVT:POW?").Answer("0,0,-1.5\n").Answer("0,0,-1.5\n").Answer("-1.0,-2.0,9.91E+37\n");
  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(1, 8, nullptr, 0), 0);
  double points[3];
  unsigned char mask = 7;
  R::Clear();
  // Statistic 8 is refused after the first of the three scripted answers has been read. The two
  // that remain serve the call with statistic 9.
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(points, 3, &mask, &power, &validity), 2);
  ASSERT_EQ(model_->SetPowerVersusTimeMeasurementConditions(1, 9, nullptr, 0), 0);
  EXPECT_EQ(model_->GetMeasuredPowerVersusTime2(points, 3, &mask, &power, &validity), 0);
  // The second field is 0 and the mask becomes 1. Starting it at 7 shows that it was really
  // written.
  EXPECT_EQ(mask, 1);
  EXPECT_EQ(points[1], -2.0);
  EXPECT_EQ(points[2], -999999.0);
  EXPECT_EQ(model_->PvtPoints().size(), 3u);
}

TEST_F(AgE6601A, IqTextInPieces) {
  ASSERT_EQ(Bind(), 0);
  int count = 0;
  double rate = 0;
  ASSERT_EQ(model_->SetIQVectorMeasurementConditions(0.0, 0.003, &count, &rate), 0);
  ASSERT_EQ(count, 3840);
  tester_.On("FETC:RFCH:IQC:TRAC:PAR?").Answer("0\n");
  // Three heading fields, then I,Q pairs; a text of exactly 6000 bytes ends
  // in its line feed and is read once.
  auto text = [](int pairs, size_t exact) {
    // Each pair takes ten characters, so 500 pairs and the heading make 5005. Padding adds zeros
    // up to 5999 and the line feed makes 6000. The zeros only lengthen the last decimal fraction,
    // so no value changes.
    std::string t = "0,0,0";
    for (int k = 0; k < pairs; ++k) t += "," + std::to_string(k % 7) + ".5,-" + std::to_string(k % 5) + ".25";
    if (exact) {
      while (t.size() + 1 < exact) t += "0";
    }
    return t + "\n";
  };
  const std::string exact = text(500, 6000);
  ASSERT_EQ(exact.size(), 6000u);
  tester_.On("FETC:RFCH:IQC:TRAC?").Answer(exact).Answer(text(2, 0));
  // One element more than the count asked for; the fourth must still hold 7.0 after the call,
  // which proves that nothing is written past the count.
  std::vector<double> i(4, 7.0), q(4, 7.0);
  int validity = 9;
  EXPECT_EQ(model_->GetMeasuredIQVector(i.data(), q.data(), 3, &validity), 0);
  EXPECT_DOUBLE_EQ(i[0], 0.5 / std::sqrt(20.0));
  EXPECT_EQ(q[0], -0.25);
  EXPECT_DOUBLE_EQ(i[2], 2.5 / std::sqrt(20.0));  // the last sample is written too
  EXPECT_EQ(q[2], -2.25);
  EXPECT_EQ(i[3], 7.0);
  // Two pairs answer a count of 3: too few samples.
  EXPECT_EQ(model_->GetMeasuredIQVector(i.data(), q.data(), 3, &validity), 5);
  EXPECT_EQ(LastReport(), "Not enough samples received in method GetMeasuredIQVector.");
}

}  // namespace
