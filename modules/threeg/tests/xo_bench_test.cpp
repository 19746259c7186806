// threegtrim's crystal exports over the real libraries on the simulated
// bench: handsetthreeg on a simulated phone behind the Vanto adapter
// stand-in, cellprobe3 on the simulated E5515 in its WCDMA application at
// GPIB address 14, both meeting in the position's radio model, where the
// frequency error the tester reads is the phone's crystal error.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma.h"
#include "threegtrim.h"

namespace {

constexpr const char* kPhoneId = "Zirovodur4-1";
constexpr int kAddress = 14;
constexpr int kUplink = 9750;  // band I, 1950 MHz

using testkit::SimPhoneHardware;

std::vector<std::string> g_log;
void RecordLine(const char* line) { g_log.emplace_back(line ? line : ""); }
bool Logged(const std::string& line) { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }

class XoBench : public ::testing::Test {
 protected:
  XoBench() {
    bus_.AddInstrument("VANTO1", "Vanto");
    bus_.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus_.AddInstrument("UMTS1");
    bus_.AddLogicalId("3gppMobileTester1", "UMTS1");
  }
  void SetUp() override {
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("UMTS1", 0, kAddress));
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    g_log.clear();
    params_.LogCallback = &RecordLine;
    position_->Update([](testkit::SimPositionState& s) { s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.8}}; });
  }
  void TearDown() override {
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanUp", &none_);
    if (module_) plat::FreeLibrary(module_);
    radio_.reset();
    baseband_.reset();
  }
  // The phone in the jig with its crystal `offsetPpm` off at the centre. Its
  // frequency falls as either trim rises, as the calibration's windows take it.
  void Jig(double offsetPpm) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (auto file = testkit::SimPhoneFlash::FileOf(name)) std::filesystem::remove(*file);
    SimPhoneHardware hw = SimPhoneHardware::Made(21, name);
    hw.xoOffsetPpm = offsetPpm;
    hw.xoPpmPerC = 0.0;
    hw.xoCoarsePpmPerStep = -std::fabs(hw.xoCoarsePpmPerStep);
    hw.xoFinePpmPerStep = -0.004;  // 4.1 ppm over the fine range: more than the coarse window
    phone_.Firmware().SetHardware(hw);
    ASSERT_TRUE(phone_.Firmware().SetIdentity(name, 21));
    phone_.Firmware().AttachPosition(position_);
    phone_.LinkAt(bus_.Root() / "vanto/VANTO1/channel4");
    radio_ = std::make_unique<testkit::SimPhoneThreeG>(phone_);
    if (!baseband_) baseband_ = std::make_unique<testkit::SimPhoneBaseband>(phone_);  // the temperature
    threegtrim::SetupIndata setup{kPhoneId, "handsetthreeg.dll", 0};
    ASSERT_EQ(Call("utmSetup", &setup), 0) << params_.ErrorText;
    threegtrim::Setup3gppMobileTesterIndata tester{"3gppMobileTester1", "cellprobe3.dll", "NO", 0};
    threegtrim::TesterTypeOutdata type{};
    ASSERT_EQ(Call("utmSetup3gppMobileTester", &tester, &type), 0) << params_.ErrorText;
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -1;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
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

  testkit::FakeBus bus_;
  std::shared_ptr<testkit::SimPosition> position_ = std::make_shared<testkit::SimPosition>();
  testkit::SimPhone phone_;
  std::unique_ptr<testkit::SimPhoneThreeG> radio_;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband_;
  testkit::RadioLink link_{*position_, 9};
  testkit::SimTesterWcdma tester_{[] {
                                    auto config = testkit::SimTesterWcdma::E5515();
                                    config.loaded = true;
                                    return config;
                                  }(),
                                  &link_};
  testkit::SimTesterWcdmaGpibModel served_{tester_};
  testkit::GpibSim address_{0, kAddress, testkit::GpibSim::kNoSecondary, &served_};
  plat::LibraryHandle module_ = plat::LoadLibrary("threegtrim.dll");
  SystemParams params_{};
  UtmNoData none_{};
  threegtrim::Cleanup3gppMobileTesterIndata keep_{"NO"};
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
    Call("utmCleanup3gppMobileTester", &keep_);
    Call("utmCleanUp", &none_);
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
  Jig(40.0);  // 40 ppm: more than the 63 coarse steps can pull
  threegtrim::XoCalibrationIndata in = Calibration();
  threegtrim::XoCalibrationOutdata out{};
  EXPECT_EQ(Call("utmXOCalibration", &in, &out), threegtrim::kCodeSearchFailed);
  EXPECT_NE(std::string(params_.ErrorText).find("XOCoarseT dac setting were out of range"), std::string::npos)
      << params_.ErrorText;
  // A temperature in no range: no compensation, and the step leaves the range.
  Call("utmCleanup3gppMobileTester", &keep_);
  Call("utmCleanUp", &none_);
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
