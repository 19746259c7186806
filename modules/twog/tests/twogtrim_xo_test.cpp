// twogtrim's crystal calibration over the test-tree tester and phone: each
// case scripts the tester's frequency errors and checks the DAC values the
// module writes, what it stores and its out-data.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_fixture.h"
#include "testkit/virtual_clock.h"
#include "twogtrim.h"

namespace {

using twogtest::FakeLibrary;

// Turns scripted ppm into the Hz the fake tester returns: 1 ppm is 902.4 Hz here. It has to match
// the channel in the indata, 62, or the module's ppm values would no longer equal the scripted
// ones.
constexpr double kUplinkHz = 902.4e6;  // GSM900 channel 62

// Loads the real twogtrim module but points it at two fake libraries, so a test queues readings,
// calls an exported function by name and then compares the recorded calls and the outdata. Both
// set-up calls must succeed before a test body runs, as they tell the module which phone and
// tester library to use.
class TrimXo : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);  // the waits before each measurement pass at once
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    twogtrim::SetupIndata phone{"Zirovodur2-1", "faketwog_full.dll"};
    ASSERT_EQ(Call("utmSetup", &phone), 0) << params_.ErrorText;
    twogtrim::SetupGSMMobileTesterIndata tester{"GsmMobileTester1", "faketester_full.dll", "YES", 0};
    twogtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetupGSMMobileTester", &tester, &type), 0) << params_.ErrorText;
    // Drops what the two set-up calls recorded, so that a test's call list starts with its own
    // calls.
    phone_.Clear();
    tester_.Clear();
  }
  void TearDown() override {
    UtmNoData none{};
    Call("utmCleanup", &none);
    if (module_) plat::FreeLibrary(module_);
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    UtmNoData none{};
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    // Emptied first, so a message left by an earlier call can't pass for this one's.
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none, &params_);
  }
  static twogtrim::XOCalibrationIndata Indata() {
    twogtrim::XOCalibrationIndata in{};
    in.MsTxChannel = 62;
    in.iPowTx = 10;
    in.VgaGain = 20;
    in.AmOffset = 30;
    in.NumberofBurstsForAveraging = 5;
    in.DelayTimeBeforeMeasure = 50;
    // Three boundaries enclose two intervals, each with its own target: 25 degrees lies between 0
    // and 60 and so takes PpmTargets[1], 1.0 ppm.
    in.TemperatureBoundaries[0] = -20;
    in.TemperatureBoundaries[1] = 0;
    in.TemperatureBoundaries[2] = 60;
    in.PpmTargets[0] = 0.5;
    in.PpmTargets[1] = 1.0;
    in.ExpectedPowerLevel = 5;
    in.FrequencyBand = "GSM900";
    in.ModulationType = "GMSK";
    in.XOFineTTolerance = 0.1;
    in.MaxXOCoarseTuneSetting = 127;
    in.MinXOCoarseTuneSetting = 0;
    in.XOCoarseTInit = 64;
    in.XOFineTInit = 512;
    // In ppm per coarse step; negative, so a higher coarse setting lowers the frequency error.
    in.Gradient = -0.5;
    in.TarFeXOFineTMin = 5;   // coarse target f + 5
    in.TarFeXOFineTMax = -5;  // limit at fine 1023: f - 5
    in.TarFeXOFineT = 0;
    in.NumberOfTemperatures = 3;
    return in;
  }
  // The DAC writes and stores the phone took, in order.
  std::vector<std::string> DacCalls() const {
    std::vector<std::string> found;
    // Both spellings are needed: the fine store is spelled "XOFineTune", the other DAC calls
    // "XoFineTune" or "XoCoarseTune".
    for (const std::string& line : phone_.Calls())
      if (line.find("Xo") != std::string::npos || line.find("XO") != std::string::npos) found.push_back(line);
    return found;
  }

  testkit::ScopedVirtualClock clock_;
  plat::LibraryHandle module_ = plat::LoadLibrary("twogtrim.dll");
  FakeLibrary tester_{"faketester_full.dll", "FakeTester"};
  FakeLibrary phone_{"faketwog_full.dll", "FakeTwog"};
  SystemParams params_{};
};

TEST_F(TrimXo, ScriptedErrorsLeadToTheseDacWritesAndOutdata) {
  struct Case {
    const char* name;
    // One entry for each measurement, so its length equals `steps`. The tester isn't cleared
    // between cases; a value left unread would still be queued for the next one.
    std::vector<double> errorsPpm;
    int temperature;
    std::function<void(twogtrim::XOCalibrationIndata&)> change;
    int code;
    std::vector<std::string> dacCalls;
    // Both settings stay at kUnset unless the calibration succeeds; `steps` still counts the
    // measurements taken before a failure.
    int coarse, fine, steps, ok;
    // The last error measured at fine 0, also when the coarse search fails; -DBL_MAX if nothing
    // was measured.
    double coarseError;
    const char* text;  // the error text's message line
  };
  const int kUnset = -2147483647;
  const auto same = [](twogtrim::XOCalibrationIndata&) {};
  // With target 1.0 the coarse search aims for 1 + 5 = 6 ppm at fine 0. From 16 ppm at 64 the
  // gradient gives (6 - 16) / -0.5 = 20 steps, so 84; 9 ppm there makes the slope -0.35, and 8.57
  // more steps round to 93. An error of 80 would need setting 212, above 127. At fine 1023 the
  // error must reach 1 - 5 = -4 ppm, so -3 clears the flag. At fine 512, 0.7 misses the 0.1
  // tolerance and interpolation leads to 483, while 1.05 is accepted.
  const Case cases[] = {
      {"inside below the target: straight to the step down",
       {5.5, 6.0, -4.5, 0.7, 1.0}, 25, same, 0,
       {"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64", "uddutSetXoCoarseTune h 63",
        "uddutStoreXoCoarseTuneToGDFS h 63", "uddutSetXoFineTune h 1023", "uddutSetXoFineTune h 512",
        "uddutSetXoFineTune h 483", "uddutStoreXOFineTuneToGDFS h 483"},
       63, 483, 5, 1, 6.0, nullptr},
      {"gradient step, then interpolation",
       {16, 9, 6.5, -4.5, 1.05}, 25, same, 0,
       {"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64", "uddutSetXoCoarseTune h 84",
        "uddutSetXoCoarseTune h 93", "uddutStoreXoCoarseTuneToGDFS h 93", "uddutSetXoFineTune h 1023",
        "uddutSetXoFineTune h 512", "uddutStoreXOFineTuneToGDFS h 512"},
       93, 512, 5, 1, 6.5, nullptr},
      {"weak fine pull: flag 0, still stored",
       {6.0, -3.0, 1.0}, 25, same, 0,
       {"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64", "uddutStoreXoCoarseTuneToGDFS h 64",
        "uddutSetXoFineTune h 1023", "uddutSetXoFineTune h 512", "uddutStoreXOFineTuneToGDFS h 512"},
       64, 512, 3, 0, 6.0, nullptr},
      {"crystal beyond the coarse range",
       {80}, 25, same, 1020,
       {"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64"},
       kUnset, kUnset, 1, 0, 80,
       ":The gradient algorithm for the calibration did not succeed, new XOCoarseT dac setting were out of range"},
      {"no change between two settings",
       {16, 16}, 25, same, 1020,
       {"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64", "uddutSetXoCoarseTune h 84"},
       kUnset, kUnset, 2, 0, 16, "Prevented division by zero for dFreqErrorDiff"},
      {"temperature at the top boundary",
       {}, 60, same, 1020, {}, kUnset, kUnset, kUnset, 0, -DBL_MAX,
       "Radio Temperature Interval out of limits. Current Temp = 60 degrees Celsius"},
      {"more boundaries than the table holds",
       {}, 25, [](auto& in) { in.NumberOfTemperatures = 31; }, 2050, {}, kUnset, kUnset, kUnset, 0, -DBL_MAX,
       nullptr},
      {"a gradient of zero",
       {}, 25, [](auto& in) { in.Gradient = 0; }, 2050, {}, kUnset, kUnset, kUnset, 0, -DBL_MAX, nullptr},
      {"an unknown band",
       {}, 25, [](auto& in) { in.FrequencyBand = nullptr; }, 2050, {}, kUnset, kUnset, kUnset, 0, -DBL_MAX,
       "Incorect Frequency Band, use GSM850, GSM900, DCS, PCS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Clear();
    for (double ppm : c.errorsPpm) tester_.Queue("frequency-error", ppm * kUplinkHz / 1e6);
    phone_.Queue("temperature", c.temperature);
    // Fresh indata for each case, so one case's change doesn't carry over.
    twogtrim::XOCalibrationIndata in = Indata();
    c.change(in);
    twogtrim::XOCalibrationOutdata out{};
    EXPECT_EQ(Call("utmXOCalibration", &in, &out), c.code) << params_.ErrorText;
    EXPECT_EQ(DacCalls(), c.dacCalls);
    EXPECT_EQ(out.CalibratedXOCoarseT, c.coarse);
    EXPECT_EQ(out.CalibratedXOFineT, c.fine);
    EXPECT_EQ(out.IterationSteps, c.steps);
    EXPECT_EQ(out.CalibrationOK, c.ok);
    EXPECT_NEAR(out.TarFreqErrXOFineTMin, c.coarseError, 1e-9);
    if (c.code == 0) {
      EXPECT_DOUBLE_EQ(out.PpmTarget, 1.0);
    }
    if (c.text) {
      const std::string text = params_.ErrorText;
      // Compares only what follows the first line, which names the failing function. Without a
      // newline, npos + 1 wraps to 0 and the whole text is compared.
      EXPECT_EQ(text.substr(text.find('\n') + 1), c.text);
    }
  }
}

// The frequency reading itself is plausible; the integrity of 3 alone must fail the call. Both
// DACs are already set by then, as they are written before the first measurement, but nothing is
// stored.
TEST_F(TrimXo, ABadIntegrityFailsTheMeasurement) {
  tester_.Queue("frequency-error", 100);
  tester_.Queue("integrity", 3);
  twogtrim::XOCalibrationIndata in = Indata();
  twogtrim::XOCalibrationOutdata out{};
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), 1020);
  EXPECT_STREQ(params_.ErrorText,
               "MeasFreqError\n:Problem to measure frequency error. cellprobe2 driver returned Integrity = 3");
  EXPECT_EQ(DacCalls(), (std::vector<std::string>{"uddutSetXoFineTune h 0", "uddutSetXoCoarseTune h 64"}));
}

TEST_F(TrimXo, GradientTestBetweenTwoCoarseSettings) {
  twogtrim::XOTestRDIndata in{62, 10, 20, 30, 5, 50, 5.0, "GSM900", "8PSK", 40, 80};
  twogtrim::XOTestRDOutdata out{};
  // Readings are taken low setting first: +10 ppm at 40 and -10 ppm at 80 give (-10 - 10) / (80 -
  // 40) = -0.5 ppm per step.
  tester_.Queue("frequency-error", 10 * kUplinkHz / 1e6);
  tester_.Queue("frequency-error", -10 * kUplinkHz / 1e6);
  ASSERT_EQ(Call("utmXOTestRD", &in, &out), 0) << params_.ErrorText;
  EXPECT_NEAR(out.FreqOffLowXOCoarseT, 10, 1e-9);
  EXPECT_NEAR(out.FreqOffHighXOCoarseT, -10, 1e-9);
  EXPECT_NEAR(out.Gradient, -0.5, 1e-12);
  EXPECT_EQ(tester_.Calls().front(), "GsmMobileTester_SetInstrumentMode h 32");
  // Equal low and high settings leave no span to divide by, so the indata is refused. `out` still
  // holds -0.5 from the first call, which shows that the module resets it on failure.
  in.GradHighXOCoarseTuneSetting = 40;
  EXPECT_EQ(Call("utmXOTestRD", &in, &out), 2050);
  EXPECT_EQ(out.Gradient, -DBL_MAX);
}

}  // namespace
