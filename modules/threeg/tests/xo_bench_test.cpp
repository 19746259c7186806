// threegtrim's crystal exports over the real libraries on the simulated
// bench: handsetthreeg on a simulated phone behind the Vanto adapter
// stand-in, cellprobe3 on the simulated E5515 in its WCDMA application at
// GPIB address 14, both meeting in the position's radio model, where the
// frequency error the tester reads is the phone's crystal error.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>

#include "trim_bench.h"

namespace {

using testkit::SimPhoneHardware;
using trimbench::Logged;

constexpr int kUplink = 9750;  // band I, 1950 MHz

class XoBench : public trimbench::TrimBench {
 protected:
  // The phone in the jig with its crystal `offsetPpm` off at the centre. Its
  // frequency falls as either trim rises, as the calibration's windows take it.
  // A bench file's `fault` goes on top.
  void Jig(double offsetPpm, const char* fault = nullptr) {
    TrimBench::Jig([&](SimPhoneHardware& hw) {
      hw.xoOffsetPpm = offsetPpm;
      if (fault) trimbench::Plant(fault, hw);
      hw.xoPpmPerC = 0.0;
      hw.xoCoarsePpmPerStep = -std::fabs(hw.xoCoarsePpmPerStep);
      hw.xoFinePpmPerStep = -0.004;  // 4.1 ppm over the fine range: more than the coarse window
    });
  }
  double CrystalPpm() {
    return phone_.Firmware().Crystal().ErrorPpm(phone_.Firmware().Hardware(), position_->Snapshot().temperatureC);
  }
  static threegtrim::XoCalibrationIndata Calibration() {
    threegtrim::XoCalibrationIndata in{};
    in.MsTxChannel = kUplink;
    for (int k = 0; k < 5; ++k) in.CoarseCompensation[k] = 0;
    const int bounds[] = {-40, 0, 20, 40, 60, 100};
    for (int k = 0; k < 6; ++k) in.TemperatureBounds[k] = bounds[k];
    in.InitialCoarse = SimPhoneHardware::kXoCoarseCentre;
    in.ExpectedOutputPower = 10.0;
    in.CoarseTargetOffset = 0.5;   // the window: [0.5, 2.5] ppm with fine 0, which fine 512 pulls to 0
    in.CoarseGradient = 0.4;       // ppm the error falls per step
    in.FineUpperLimit = 0.05;
    in.FineLowerLimit = -0.05;
    in.MaxXOCoarseTuneSetting = SimPhoneHardware::kXoCoarseMax;
    in.MinXOCoarseTuneSetting = 0;
    in.NoOfBurstsForAvg = 10;
    return in;
  }
};

TEST_F(XoBench, ACrystalOffItsCentreIsTunedToZeroAndStored) {
  struct Case {
    double offsetPpm;
    int coarseMeasurements;  // at least
  } cases[] = {{-1.0, 1}, {-3.1, 2}, {6.7, 2}, {9.5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetPpm);
    Jig(c.offsetPpm);
    threegtrim::XoCalibrationIndata in = Calibration();
    threegtrim::XoCalibrationOutdata out{};
    ASSERT_EQ(Call("utmXOCalibration", &in, &out), 0)
        << params_.ErrorText << " coarse " << out.CoarseStored << " at " << out.ErrorAfterCoarse << " ppm, "
        << out.ErrorAtFine1023 << " ppm at fine 1023";
    EXPECT_GE(out.CoarseMeasurements, c.coarseMeasurements);
    EXPECT_GE(out.FineMeasurements, 2);
    EXPECT_NEAR(out.FinalError, 0.0, 0.05);
    EXPECT_NEAR(CrystalPpm(), out.FinalError, 0.02);  // what the tester read is the crystal
    EXPECT_NEAR(out.FineTuningRange, -phone_.Firmware().Hardware().xoFinePpmPerStep * 1023, 0.05);
    EXPECT_EQ(phone_.Firmware().Flash().Get("LVCT"), std::to_string(out.CoarseStored));
    EXPECT_EQ(phone_.Firmware().Flash().Get("LVFT"), std::to_string(out.FineStored));
    Unjig();
  }
}

TEST_F(XoBench, ASearchThatAimsAtItsWindowsEdgeStopsOnARepeatedSetting) {
  // The window [0, 2] ppm: the step lands 0.16 ppm below it, and the line
  // through both points leads back to the same setting. The search ends
  // there, and the fine trim cannot pull a crystal below 0 ppm to 0.
  Jig(6.7);
  threegtrim::XoCalibrationIndata in = Calibration();
  in.CoarseTargetOffset = 0.0;
  threegtrim::XoCalibrationOutdata out{};
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), threegtrim::kCodeSearchFailed);
  EXPECT_TRUE(Logged("Error: The algorithm for the calibration did not succeed, new XOCoarse dac setting already tried. "));
  EXPECT_NE(std::string(params_.ErrorText).find("XOFineT dac setting were out of range"), std::string::npos)
      << params_.ErrorText;
}

TEST_F(XoBench, ACrystalBeyondItsCoarseRangeFailsWith1020) {
  Jig(0.0, "xo_ppm:40");  // 40 ppm: more than the 63 coarse steps can pull
  threegtrim::XoCalibrationIndata in = Calibration();
  threegtrim::XoCalibrationOutdata out{};
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), threegtrim::kCodeSearchFailed);
  EXPECT_NE(std::string(params_.ErrorText).find("XOCoarseT dac setting were out of range"), std::string::npos)
      << params_.ErrorText;
  // A temperature in no range: no compensation, and the step leaves the range.
  Unjig();
  Jig(3.0);
  in = Calibration();
  for (int k = 0; k < 6; ++k) in.TemperatureBounds[k] = 100 + k;
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), threegtrim::kCodeSearchFailed);
  EXPECT_EQ(out.TemperatureCompensation, -2147483647);
  // A channel outside band I is refused before the phone is touched.
  in = Calibration();
  in.MsTxChannel = 1312;
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), threegtrim::kCodeBadArgument);
}

TEST_F(XoBench, CenteringAndTheGradientTest) {
  Jig(1.3);
  threegtrim::XoCenteringIndata centre{kUplink, 10, 70, 10, 0, 20, -20, 4};  // ppb; 4 ppb the error falls per step
  threegtrim::XoCenteringOutdata centred{};
  ASSERT_EQ(Call("utmXOCentering", &centre, &centred), 0) << params_.ErrorText;
  EXPECT_GE(centred.Measurements, 2);
  EXPECT_LE(std::fabs(centred.LastError), 20.0);
  EXPECT_NEAR(CrystalPpm() * 1000.0, centred.LastError, 5.0);
  centre.FineStep = 0;
  EXPECT_EQ(Call("utmXOCentering", &centre, &centred), threegtrim::kCodeBadArgument);
  EXPECT_NE(std::string(params_.ErrorText).find("Fine step must be larger than zero."), std::string::npos);

  threegtrim::XoTestRdIndata test{kUplink, 10, 0, 20, 40, 70, 10.0};
  threegtrim::XoTestRdOutdata gradient{};
  ASSERT_EQ(Call("utmXOTestRD", &test, &gradient), 0) << params_.ErrorText;
  const double perStep = phone_.Firmware().Hardware().xoCoarsePpmPerStep;
  EXPECT_NEAR(gradient.Gradient, perStep, 0.01);  // the crystal's own ppm per coarse step
  EXPECT_NEAR(gradient.ErrorHigh - gradient.ErrorLow, 20 * perStep, 0.1);
  // Equal settings: the division by zero of doubles, as it comes out.
  test.GradHighXOCoarseTuneSetting = test.GradLowXOCoarseTuneSetting;
  ASSERT_EQ(Call("utmXOTestRD", &test, &gradient), 0);
  EXPECT_FALSE(std::isfinite(gradient.Gradient));
}

}  // namespace
