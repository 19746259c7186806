// The tester object's own machinery, without a bus: reports, stubs,
// calibration tables, channel numbers, number parsing, amplitude units.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "base_tester.h"
#include "testkit/capture.h"
#include "testkit/report_capture.h"

namespace {

using cellprobe2::CBaseGsmMobileTester;
using A = testkit::Reports<1>;
using B = testkit::Reports<2>;
using G = testkit::Reports<3>;

class TwogCore : public ::testing::Test {
 protected:
  void SetUp() override {
    A::Clear();
    B::Clear();
    G::Clear();
    tester.RegisterErrorMessageCallback(&owner, A::Mode());
  }
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
  CBaseGsmMobileTester tester;
  int owner = 0;
};

TEST_F(TwogCore, StubsReportTheirOwnTexts) {
  struct Row {
    std::function<int(CBaseGsmMobileTester&)> call;
    const char* text;
  };
  double d = 0;
  int i = 0;
  const Row rows[] = {
      {[](auto& t) { return t.Reset(); }, "Method Reset is not implemented."},
      {[&](auto& t) { return t.GetMeasuredBitErrorRate2(&d, &d, &d, &d, &i); },
       "Method GetMeasuredBitErrorRate is not implemented2."},
      {[&](auto& t) { return t.GetMeasuredSwitchingSpectrum(&d, 1); },
       "Method GetMeasuredSwitchingSpectrum2 is not implemented."},
      {[&](auto& t) { return t.GetMeasuredSwitchingSpectrum2(&d, 1, &i); },
       "Method GetMeasuredSwitchingSpectrum is not implemented."},
      {[&](auto& t) { return t.GetMeasuredMultiBurstPower2(&d, &i, 1); },
       "Method GetMeasuredMultiBurstPower is not implemented."},
      {[&](auto& t) { return t.GetMeasuredPhaseAndFrequencyMaximumError2(&d, &d, &d, &i); },
       "Method GetMeasuredPhaseAndFrequencyMaximumError is not implemented2."},
      {[](auto& t) { return t.GetMeasuredPhaseErrorVersusTime(1, 2, 3); },
       "Method GetMeasuredPhaseErrorVersusTime is not implemented."},
      {[](auto& t) { return t.SetDownlinkPowerLevel2(1, 2); }, "Method SetDownlinkPowerLevel is not implemented."},
      {[](auto& t) { return t.SetTrigger(90, -DBL_MAX); }, "Method SetTrigger is not implemented."},
      {[](auto& t) { return t.SetGeneratorTrigger(90, 0, 0, 0); }, "Method SetTrigger is not implemented. "},
      {[](auto& t) { return t.SetTimeslot(1, 2, 3, 4); }, "Method SetTimeslot is not implemented. "},
      {[](auto& t) { return t.SweepControl(1, 2); }, "Method SweepControl is not implemented. "},
      {[](auto& t) { return t.SetModulation2(1, 2, 3, 4); }, "Method SetModulation is not implemented."},
      {[](auto& t) { return t.SetGeneratorParameterDouble(1, 2.0); }, "Method SetParameter is not implemented."},
      {[](auto& t) { return t.SetParameterString(1, "x"); }, "Method SetParameter is not implemented."},
      {[](auto& t) { return t.SetAmplitude(0.5); }, "Method SetAmplitude is not implemented."},
      {[](auto& t) { return t.InstrumentCalibration(nullptr, 0); },
       "Method InstrumentCalibration is not implemented."},
      {[](auto& t) { return t.InitializeWithoutReset(nullptr, "GSMT1", "AGE5515C"); },
       "Method InitializeWithoutReset is not implemented."},
  };
  for (const Row& row : rows) {
    A::Clear();
    events.Clear();
    EXPECT_EQ(row.call(tester), 1) << row.text;
    ASSERT_EQ(A::Count(), 1u) << row.text;
    EXPECT_EQ(A::Last().text, row.text);
    EXPECT_TRUE(events.Find({.source = "cellprobe2", .type = plat::EventType::Warning, .id = 1u, .text = row.text}))
        << row.text;
  }
  // The last row set id and type: they name the instrument in the caption.
  EXPECT_EQ(A::Last().caption, "ERROR in driver (cellprobe2.dll) for instrument GSMT1 (AGE5515C)");
  EXPECT_EQ(prompts.Count(), 0u);
}

TEST_F(TwogCore, ReportsReachTesterThenGeneratorCallbacksWithOneBox) {
  std::vector<std::string> order;
  static std::vector<std::string>* sink;
  sink = &order;
  struct Cb {
    static void T(const char*, const char*) { sink->push_back("tester"); }
    static void Gen(const char*, const char*) { sink->push_back("generator"); }
  };
  int ownerB = 0, ownerG = 0, ownerG2 = 0, ownerBox = 0, ownerBox2 = 0;
  tester.RegisterErrorMessageCallback(&owner, nullptr);  // a null callback removes the entry
  tester.SetErrorMessageCallback(&Cb::Gen, &ownerG);     // the generator list first, still called last
  tester.RegisterErrorMessageCallback(&ownerB, &Cb::T);
  tester.RegisterErrorMessageCallback(&ownerBox, testkit::MessageBoxMode());
  tester.SetErrorMessageCallback(testkit::MessageBoxMode(), &ownerBox2);
  tester.SetErrorMessageCallback(&Cb::Gen, &ownerG2);  // the same callback once
  EXPECT_EQ(tester.Reset(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"tester", "generator"}));
  EXPECT_EQ(prompts.Count(), 1u);
  EXPECT_EQ(A::Count(), 0u);

  // The generator entry stays while one of the handles that registered it lives.
  order.clear();
  tester.RemoveErrorMessageCallback(&ownerG);
  tester.Reset();
  EXPECT_EQ(order, (std::vector<std::string>{"tester", "generator"}));
  order.clear();
  tester.RemoveErrorMessageCallback(&ownerG2);
  tester.Reset();
  EXPECT_EQ(order, (std::vector<std::string>{"tester"}));
}

TEST_F(TwogCore, CheckErrorIsInertAndBaseParametersAreChecked) {
  EXPECT_EQ(tester.CheckError(), 0);
  EXPECT_EQ(tester.SetParameterInteger(3, 1), 0);
  EXPECT_EQ(tester.SetParameterInteger(1, 0), 2);
  EXPECT_EQ(A::Last().text, "Parameter error in method SetParameter (integer).");
  EXPECT_EQ(tester.SetParameterDouble(0, 7.5), 0);
  EXPECT_EQ(tester.Timeout(), 7.5);
  EXPECT_EQ(tester.SetParameterDouble(1, 1.0), 2);
  EXPECT_EQ(A::Last().text, "Parameter error in method SetParameter (double).");
  // Without a bus object nothing is sent.
  char answer[8] = "keep";
  int length = sizeof answer;
  EXPECT_EQ(tester.Send("*SRE 0"), 7);
  EXPECT_EQ(tester.SendReceive("*IDN?", answer, &length), 7);
  EXPECT_STREQ(answer, "keep");
  EXPECT_EQ(tester.ShowWindow(1), 0);
}

// A tester whose "*IDN?" answer is scripted.
class AnsweringTester : public CBaseGsmMobileTester {
 public:
  std::string answer;
  int result = 0;
  int SendReceive(const char*, char* buffer, int* length) override {
    driverframe::CopyText(buffer, *length, answer);
    *length = static_cast<int>(strlen(buffer));
    return result;
  }
};

TEST(TwogIdentification, GetIdentificationSplitsAtTheFirstThreeCommas) {
  struct Row {
    const char* answer;
    const char* fields[4];
  };
  const Row rows[] = {
      {"Agilent Technologies,E5515C,GB1,A.09.13,extra\n", {"Agilent Technologies", "E5515C", "GB1", "A.09.13,extra\n"}},
      {"NoCommaAtAll", {"old", "old", "old", "old"}},
      {"Maker,Model", {"Maker", "old", "old", "old"}},
      {"Maker,Model,Serial", {"Maker", "Model", "old", "old"}},
      {",,,", {"", "", "", ""}},
  };
  for (const Row& row : rows) {
    AnsweringTester tester;
    tester.answer = row.answer;
    char info[400];
    for (int f = 0; f < 4; ++f) std::strcpy(info + 100 * f, "old");
    EXPECT_EQ(tester.GetIdentification(info), 0) << row.answer;
    for (int f = 0; f < 4; ++f) EXPECT_STREQ(info + 100 * f, row.fields[f]) << row.answer << " field " << f;
  }
}

TEST(TwogIdentification, GetIdentificationBusFailureIsCode5) {
  testkit::EventCapture events;
  AnsweringTester tester;
  tester.result = 2;
  char info[400] = {};
  EXPECT_EQ(tester.GetIdentification(info), 5);
  EXPECT_TRUE(events.Contains("Bus server error 2 has occured in method GetIdentification."));
}

// ---------------------------------------------------------------------------
// Calibration tables

TEST_F(TwogCore, LossTablesStoreOncePerFrequencyAndInterpolate) {
  EXPECT_EQ(tester.GetCalibrationFactor(900e6, 95), 0.0);  // empty
  EXPECT_EQ(tester.SetCalibrationFactor(900e6, 1.5, 95), 0);
  EXPECT_EQ(tester.SetCalibrationFactor(900e6, 1.5, 95), 0);
  EXPECT_EQ(tester.SetCalibrationFactor(900e6 + 1e-6, 1.500001, 95), 0);  // the same point
  EXPECT_EQ(tester.UplinkTable().Count(), 1);
  EXPECT_EQ(tester.SetCalibrationFactor(900e6, 2.0, 95), 2);
  EXPECT_EQ(A::Last().text,
            "Error in method SetCalibrationFactor. Calibration factor for frequency (900000000.000000) has already "
            "been set to (1.500000), new value (2.000000).");
  EXPECT_EQ(tester.SetCalibrationFactor(0.0, 1.0, 95), 0);  // 0 Hz ends the table and is not stored
  EXPECT_EQ(tester.UplinkTable().Count(), 1);
  EXPECT_EQ(tester.SetCalibrationFactor(900e6, 1.0, 97), 2);
  EXPECT_EQ(A::Last().text, "Invalid LinkDirection value in method SetCalibrationFactor.");

  tester.ClearCalibrationFactorTable();
  EXPECT_FALSE(tester.TablesChanged());
  ASSERT_EQ(tester.SetCalibrationFactor(1800e6, 3.0, 95), 0);
  ASSERT_EQ(tester.SetCalibrationFactor(900e6, 1.0, 95), 0);  // goes ahead of the higher point
  EXPECT_TRUE(tester.TablesChanged());
  struct Row {
    double frequency;
    int direction;
    double loss;
  };
  const Row rows[] = {{1350e6, 95, 2.0}, {800e6, 95, 1.0}, {900e6, 95, 1.0}, {2000e6, 95, 3.0},
                      {1350e6, 96, 2.0}};  // an empty downlink table reads the uplink
  for (const Row& row : rows)
    EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(row.frequency, row.direction), row.loss) << row.frequency;
  EXPECT_EQ(tester.GetCalibrationFactor(1e9, 97), -DBL_MAX);
  EXPECT_EQ(A::Last().text, "Invalid LinkDirection value in method GetCalibrationFactor.");

  // A downlink table whose first loss is 0.0 still reads the uplink.
  ASSERT_EQ(tester.SetCalibrationFactor(900e6, 0.0, 96), 0);
  ASSERT_EQ(tester.SetCalibrationFactor(1800e6, 9.0, 96), 0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1800e6, 96), 3.0);
  tester.ClearCalibrationFactorTable();
  ASSERT_EQ(tester.SetCalibrationFactor(900e6, 0.5, 96), 0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(900e6, 96), 0.5);
}

TEST_F(TwogCore, LossTablesAtTheirSize) {
  // 1023 points: only a point between the last two still goes in.
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(tester.SetCalibrationFactor(1e6 * (i + 1), i, 95), 0) << i;
  EXPECT_EQ(tester.SetCalibrationFactor(2000e6, 1.0, 95), 2);    // above all
  EXPECT_EQ(A::Last().text, "Data overflow in calibration factors array in method SetCalibrationFactor.");
  EXPECT_EQ(tester.SetCalibrationFactor(0.5e6, 1.0, 95), 2);     // below all
  EXPECT_EQ(tester.SetCalibrationFactor(1022.5e6, 1.0, 95), 0);  // between the last two
  EXPECT_EQ(tester.UplinkTable().Count(), 1024);
  EXPECT_EQ(tester.SetCalibrationFactor(1022.7e6, 1.0, 95), 2);  // full
  EXPECT_EQ(tester.SetCalibrationFactor(1e6, 0.0, 95), 0);       // a point it holds
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1022.5e6, 95), 1.0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1023e6, 95), 1022.0);
  EXPECT_DOUBLE_EQ(tester.GetCalibrationFactor(1e5, 95), 0.0);
  // Every point below the frequency: no last point to hold to.
  EXPECT_EQ(tester.GetCalibrationFactor(5000e6, 95), -DBL_MAX);
  EXPECT_EQ(A::Last().text, "Data overflow in calibration factors array in method GetCalibrationFactor.");
}

TEST_F(TwogCore, GeneratorTableKeepsRepeatsAndClamps) {
  EXPECT_EQ(tester.GetGeneratorCalibrationFactor(1000), 0.0);
  EXPECT_EQ(tester.SetGeneratorCalibrationFactor(1000, 1.0), 0);
  EXPECT_EQ(tester.SetGeneratorCalibrationFactor(3000, 3.0), 0);
  EXPECT_EQ(tester.SetGeneratorCalibrationFactor(1000, 5.0), 0);  // stored again, ahead of the older point
  EXPECT_EQ(tester.SetGeneratorCalibrationFactor(0.0, 9.0), 0);   // not stored
  EXPECT_DOUBLE_EQ(tester.GetGeneratorCalibrationFactor(500), 5.0);
  EXPECT_DOUBLE_EQ(tester.GetGeneratorCalibrationFactor(2000), 2.0);
  EXPECT_DOUBLE_EQ(tester.GetGeneratorCalibrationFactor(9000), 3.0);
  CBaseGsmMobileTester full;
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(full.SetGeneratorCalibrationFactor(i + 1, i), 0) << i;
  EXPECT_EQ(full.SetGeneratorCalibrationFactor(5000, 1.0), 2);
  EXPECT_EQ(full.SetGeneratorCalibrationFactor(0.5, 1.0), 0);  // the 1024th
  EXPECT_EQ(full.SetGeneratorCalibrationFactor(0.25, 1.0), 2);
  EXPECT_DOUBLE_EQ(full.GetGeneratorCalibrationFactor(5000), 1022.0);  // a full table gives its last factor
}

// ---------------------------------------------------------------------------
// Numbers

TEST(TwogNumbers, ArfcnToFrequency) {
  struct Row {
    int arfcn, band;
    double uplink, downlink;
  };
  const Row rows[] = {
      {259, 20, 450.6e6, 460.6e6},  {293, 20, 457.4e6, 467.4e6},   {306, 20, 479.0e6, 489.0e6},
      {300, 20, 0.0, 0.0},          {128, 21, 824.2e6, 869.2e6},   {251, 21, 848.8e6, 893.8e6},
      {0, 22, 890.0e6, 935.0e6},    {124, 22, 914.8e6, 959.8e6},   {125, 22, 0.0, 0.0},
      {955, 22, 876.2e6, 921.2e6},  {975, 22, 880.2e6, 925.2e6},   {1023, 22, 889.8e6, 934.8e6},
      {512, 23, 1710.2e6, 1805.2e6}, {885, 23, 1784.8e6, 1879.8e6}, {886, 23, 0.0, 0.0},
      {512, 24, 1850.2e6, 1930.2e6}, {810, 24, 1909.8e6, 1989.8e6}, {811, 24, 0.0, 0.0},
      {512, 25, 0.0, 0.0},          {-1, 22, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(CBaseGsmMobileTester::ArfcnToUplinkHz(row.arfcn, row.band), row.uplink, 1e-3)
        << row.arfcn << "/" << row.band;
    EXPECT_NEAR(CBaseGsmMobileTester::ArfcnToDownlinkHz(row.arfcn, row.band), row.downlink, 1e-3)
        << row.arfcn << "/" << row.band;
  }
}

TEST(TwogNumbers, ParseNthValue) {
  struct Row {
    const char* text;
    int n;
    double value;
  };
  const std::string longField = std::string(150, '1') + ",2";
  const Row rows[] = {
      {"1.5,2.5,3.5", 2, 2.5}, {"1.5,2.5,3.5", 3, 3.5}, {"1.5,2.5", 3, -999999}, {"", 1, -999999},
      {"abc,1", 1, -999999},   {"  7,8", 1, 7},         {"1.5", 0, -999999},     {"1.5", 1, 1.5},
      {"-2.5e3,x", 1, -2500},  {"+4", 1, 4},            {"nan,1", 1, -999999},   {"inf", 1, -999999},
      {"1e999", 1, -999999},   {"0x1A", 1, -999999},    {"9.91E37", 1, 9.91e37}, {",5", 1, -999999},
      {"1,,3", 2, -999999},    {"3.25 dBm,1", 1, 3.25}, {longField.c_str(), 2, 2},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CBaseGsmMobileTester::ParseNthValue(row.text, row.n), row.value) << row.text << " #" << row.n;
  EXPECT_EQ(CBaseGsmMobileTester::ParseNthValue(nullptr, 1), -999999);
  // A field longer than 99 characters is read from its first 99.
  EXPECT_DOUBLE_EQ(CBaseGsmMobileTester::ParseNthValue(longField.c_str(), 1), std::stod(std::string(99, '1')));
}

TEST(TwogNumbers, ReportsFormatNumbersWithAPointInAnyLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  testkit::Reports<4>::Clear();
  CBaseGsmMobileTester tester;
  int owner = 0;
  tester.RegisterErrorMessageCallback(&owner, testkit::Reports<4>::Mode());
  tester.SetCalibrationFactor(900.5, 1.25, 95);
  tester.SetCalibrationFactor(900.5, 2.5, 95);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(testkit::Reports<4>::Last().text.find("(900.500000) has already been set to (1.250000)"),
            std::string::npos)
      << testkit::Reports<4>::Last().text << (comma ? "" : " (no comma locale here)");
}

TEST_F(TwogCore, AmplitudeUnits) {
  EXPECT_EQ(tester.SelectedChannel(), 12);
  EXPECT_EQ(tester.SetAmplitudeUnit(71), 0);
  tester.SetChannel(5);
  EXPECT_EQ(tester.SetAmplitudeUnit(71), 2);
  EXPECT_EQ(A::Last().text, "Invalid channel for method SetAmplitudeUnit.");
  tester.SetChannel(11);
  EXPECT_EQ(tester.SetAmplitudeUnit(75), 2);
  EXPECT_EQ(A::Last().text, "Unsupported unit in method SetAmplitudeUnit.");

  struct Row {
    int unit;
    double amplitude, volts;
  };
  const Row rows[] = {{72, 0.5, 0.5}, {71, 0.0, 0.7746}, {73, 20.0, 7.746}, {74, 0.001, std::sqrt(0.6)}};
  for (const Row& row : rows) {
    tester.SetChannel(12);
    ASSERT_EQ(tester.SetAmplitudeUnit(row.unit), 0);
    EXPECT_NEAR(tester.AmplitudeUnitConversion(row.amplitude), row.volts, 1e-9) << row.unit;
  }
  // Through the generator calibration: +20 dB is a factor of ten.
  tester.SetGeneratorCalibrationFactor(1000, 20.0);
  tester.SetAmplitudeUnit(72);
  EXPECT_NEAR(tester.AmplitudeUnitConversion(0.5), 5.0, 1e-9);

  // No unit yet, or a negative power: refused, never a NaN.
  A::Clear();
  tester.SetChannel(11);
  EXPECT_EQ(tester.AmplitudeUnitConversion(0.5), -DBL_MAX);
  EXPECT_EQ(A::Last().text, "Unsupported unit in method AmplitudeUnitConversion.");
  tester.SetChannel(99);
  EXPECT_EQ(tester.AmplitudeUnitConversion(0.5), -DBL_MAX);
  tester.SetChannel(12);
  tester.SetAmplitudeUnit(74);
  EXPECT_EQ(tester.AmplitudeUnitConversion(-1.0), -DBL_MAX);
  EXPECT_EQ(A::Last().text, "Invalid power in method AmplitudeUnitConversion.");
}

}  // namespace
