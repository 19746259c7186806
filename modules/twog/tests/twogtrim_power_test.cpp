// twogtrim's power calibration and predistortion over the test-tree tester
// and phone: the tester hands back captures of an ideal PA's ramped burst
// computed here, and the module's tables, stores and failures are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "trim_fixture.h"

namespace {

using twogtest::TrimModule;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTesterRate = 1083333.3333333333;  // 4 samples per symbol
constexpr double kTriggerDelay = -10e-6;
constexpr int kSamples = 2200;
constexpr double kRampPeriod = (8192.0 - 2 * 3096) / 3.25e6;

struct Captured {
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<std::string> errors;  // "<type> <code> <title>|<message>"
};
Captured& Seen() {
  static Captured seen;
  return seen;
}
void OnLog(const char* line) {
  std::lock_guard<std::mutex> guard(Seen().mutex);
  Seen().logs.push_back(line);
}
void OnError(int type, int code, const char* title, const char* message) {
  std::lock_guard<std::mutex> guard(Seen().mutex);
  Seen().errors.push_back(std::to_string(type) + " " + std::to_string(code) + " " + title + "|" + message);
}

double VoltsOf(double dbm) { return std::sqrt(std::pow(10.0, (dbm - 30) / 10) * 50); }

class TrimPower : public TrimModule {
 protected:
  void SetUp() override {
    TrimModule::SetUp();
    params_.LogCallback = &OnLog;
    params_.ErrorCallback = &OnError;
    root_ = std::filesystem::temp_directory_path() /
            ("twogtrim_power_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    plat::SetStationRoot(root_);
    Seen().logs.clear();
    Seen().errors.clear();
  }
  void TearDown() override {
    plat::SetStationRoot({});
    std::filesystem::remove_all(root_);
    TrimModule::TearDown();
  }
  int Setup(std::function<void(twogtrim::SetupPowerCalAndPreDistIndata&)> change = nullptr) {
    tester_.Queue("iq-samples", kSamples);
    tester_.Queue("iq-rate", kTesterRate);
    // Ramp 3096..4096, one period 615 us; the burst window is one symbol on
    // the first ramp top.
    twogtrim::SetupPowerCalAndPreDistIndata in{0, 3096, 1, 3, 2, kTriggerDelay, 1, -84};
    if (change) change(in);
    return Call("utmSetupPowerCalAndPreDist", &in);
  }
  // The zone maps of GSM900 (8PSK first, as the module reads them) and the
  // tester's captures of a PA that gives `topDbm` at the ramp top.
  void Script(double topDbm, double offsetHz, int captures) {
    const int pz8psk[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5};
    const int pzGmsk[32] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
    for (int v : pz8psk) phone_.Queue("pz-table", v);
    for (int v : pzGmsk) phone_.Queue("pz-table", v);
    for (int c = 0; c < captures; ++c) QueueCapture(topDbm, offsetHz);
  }
  void QueueCapture(double topDbm, double offsetHz) {
    const double top = VoltsOf(topDbm);
    for (int n = 0; n < kSamples; ++n) {
      const double t = n / kTesterRate + kTriggerDelay;  // 0 at the burst's start
      double x = 0;
      if (t >= 0) {
        const double phase = std::fmod(t, kRampPeriod) / (kRampPeriod / 2);
        x = phase <= 1 ? 3096 + 1000 * phase : 4096 - 1000 * (phase - 1);
      }
      tester_.Queue("iq-amplitude", x / 4096 * top);
    }
    for (int n = 0; n < kSamples; ++n) tester_.Queue("iq-phase", 360 * offsetHz * (n / kTesterRate));
  }
  static twogtrim::PowerCalAndPreDistIndata Indata() {
    twogtrim::PowerCalAndPreDistIndata in{};
    in.Band = 900;
    in.ExpectedPower = 30;
    in.StartAMGain = 200;
    in.Channel = 62;
    in.GdfsTableIndex = 3;
    in.ZoneCaptureDelay = 20;
    in.ReferenceCaptureDelay = 40;
    in.AMScale = 1;
    in.Debug = 1;
    in.MinBurstMagnitude = 1.0;
    in.BackOff = 1.0;
    const double zones[] = {30, 29.5, 29, 28.5, 28, 27.8};
    for (int a = 0; a < 6; ++a) in.ZoneTargets[a] = zones[a];
    for (int i = 0; i < 32; ++i) {
      in.GmskTargets[i] = 33 - 2 * std::max(0, i - 5);
      in.EpskTargets[i] = 27 - 2 * std::max(0, i - 8);
    }
    for (int k = 0; k < 12; ++k) {
      in.GmskMsTargets[k] = 33 - 2.5 * k;
      in.EpskMsTargets[k] = 27 - 2 * k;
    }
    return in;
  }
  std::vector<double> LutLine(int zone, const std::string& name) const {
    std::ifstream file(plat::MapPath("C:\\twogtrim") / ("LUT_PZ" + std::to_string(zone) + ".txt"));
    std::string line;
    std::vector<double> values;
    while (std::getline(file, line)) {
      if (line.rfind(name + "\t", 0) != 0) continue;
      std::stringstream in(line.substr(name.size() + 1));
      std::string item;
      while (std::getline(in, item, ',')) values.push_back(std::stod(item));
    }
    return values;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& seen : Seen().logs)
      if (seen == line) return true;
    return false;
  }

  std::filesystem::path root_;
};

TEST_F(TrimPower, SetupDerivesTheCaptureFromTheRamp) {
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  const std::vector<std::string> calls = tester_.Calls();
  EXPECT_EQ(Matching(calls, "SetInstrumentMode"), (std::vector<std::string>{"GsmMobileTester_SetInstrumentMode h 33"}));
  EXPECT_EQ(Matching(calls, "SetIQVector"),
            (std::vector<std::string>{"GsmMobileTester_SetIQVectorMeasurementConditions h -1e-05 0.00203 out out"}));
  EXPECT_TRUE(Logged("Number of IQMeasurements: 2200"));
  struct Case {
    const char* name;
    std::function<void(twogtrim::SetupPowerCalAndPreDistIndata&)> change;
    const char* text;
  };
  const Case cases[] = {
      {"a slope of zero", [](auto& in) { in.iRampSlope = 0; },
       "Error in Indata: iRampSlope is: 0. Can not be below or equal to zero."},
      {"a ramp top at 4096", [](auto& in) { in.RampTop = 4096; }, nullptr},
      {"no ramps", [](auto& in) { in.NumberOfRamps = 0; }, nullptr},
      {"no oversampling", [](auto& in) { in.OversamplingFactor = 0; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen().errors.clear();
    EXPECT_EQ(Setup(c.change), 1020);
    ASSERT_EQ(Seen().errors.size(), 1u);
    const std::string& report = Seen().errors[0];
    EXPECT_EQ(report.substr(0, report.find('|')), "1020 1020 utmSetupPowerCalAndPreDist");
    if (c.text) {
      EXPECT_EQ(report.substr(report.find('|') + 1),
                std::string(c.text) + "\nCPowerCalAndPreDist::SetupPowerCalAndPreDist\nutmSetupPowerCalAndPreDist");
    }
    EXPECT_STREQ(params_.ErrorText, "");  // emptied by the report
  }
  // A failed set-up leaves nothing to calibrate with.
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  twogtrim::PowerCalAndPreDistOutdata out{};
  EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 2050);
  EXPECT_EQ(Matching(phone_.Calls(), "EnableLUT").size(), 0u);
}

TEST_F(TrimPower, AnIdealPaGivesFlatTablesAndTheStoresInOrder) {
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  Script(30.0, 150.0, 6);
  phone_.Clear();
  tester_.Clear();
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  twogtrim::PowerCalAndPreDistOutdata out{};
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0) << (Seen().errors.empty() ? "" : Seen().errors.back());
  for (int k = 0; k < 25; ++k) EXPECT_EQ(out.ZoneFlags[k], 0) << k;  // no flag set
  for (int z = 0; z < 5; ++z) EXPECT_EQ(out.ZoneFlags[twogtrim::kZoneLutExponent + z], 0) << z;
  EXPECT_EQ(out.NegativeOverflowZone, 0);
  EXPECT_NEAR(out.ReferenceBurstPower, 30.0, 0.05);
  EXPECT_NEAR(out.Pz1BurstPower, 30.0, 0.05);
  EXPECT_GT(out.Pz1AMGain, 0);
  EXPECT_LE(out.Pz1AMGain, 200);
  for (int zone = 1; zone <= 5; ++zone) {
    SCOPED_TRACE(zone);
    const std::vector<double> am = LutLine(zone, "AM_LUT");
    const std::vector<double> pm = LutLine(zone, "PM_LUT");
    ASSERT_EQ(am.size(), 33u);
    ASSERT_EQ(pm.size(), 33u);
    // A one-symbol window on a triangle's peak reads 0.07 % low: up to 3 of 4096.
    for (double value : am) EXPECT_LE(std::fabs(value), 3.0) << ::testing::PrintToString(am);
    // The frequency offset is gone: the phase table stays within a degree.
    for (double value : pm) EXPECT_LE(value, 1.0 * 16384 / 360);
  }
  std::vector<std::string> stores;
  for (const std::string& line : phone_.Calls()) {
    if (line.find("Store") == std::string::npos && line.find("Write") == std::string::npos &&
        line.find("LUT") == std::string::npos && line.find("SetFrequencyBand") == std::string::npos)
      continue;
    stores.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(stores, (std::vector<std::string>{
                        "uddutSetFrequencyBandAndModulationType", "uddutSetFrequencyBandAndModulationType",
                        "uddutDisableLUT",
                        "uddutSetFrequencyBandAndModulationType", "uddutStoreGainScaleReferenceValuesToGDFS",
                        "uddutStoreAMGainValuesToGDFS", "uddutStoreAMRemapValuesToLocalTable",
                        "uddutWriteAMRemapValuesInLocalTableToGDFS", "uddutStoreAMOffsetValuesToGDFS",
                        "uddutStoreAMGainMSToGDFS", "uddutStoreAMOffsetMSToLocalTable",
                        "uddutWriteAMOffsetMSLocalTableToGDFS",
                        "uddutSetFrequencyBandAndModulationType", "uddutStoreAMOffsetValuesToGDFS",
                        "uddutStoreGainScaleReferenceValuesToGDFS", "uddutStoreAMGainValuesToGDFS",
                        "uddutStoreAMRemapValuesToLocalTable", "uddutWriteAMRemapValuesInLocalTableToGDFS",
                        "uddutStoreAMGainMSToGDFS", "uddutStoreAMOffsetMSToLocalTable",
                        "uddutWriteAMOffsetMSLocalTableToGDFS", "uddutStoreAMCoefficientsToGDFS",
                        "uddutStorePMCoefficientsToGDFS", "uddutEnableLUT"}));
  EXPECT_EQ(phone_.Last(), "uddutEnableLUT h 2");
  EXPECT_EQ(Matching(phone_.Calls(), "uddutStaticTX2").size(), 0u);
  EXPECT_EQ(Matching(phone_.Calls(), "uddutSetStaticTX2").size(), 6u);
  EXPECT_EQ(Matching(tester_.Calls(), "SetTrigger"),
            (std::vector<std::string>{"GsmMobileTester_SetTrigger2 h 98 35"}));
}

TEST_F(TrimPower, ABackOffPointBelowThePz1TargetTakesItsGainRoundedDown) {
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  Script(30.0, 0.0, 6);
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  in.BackOff = 1.0;          // the back-off point: 29 dBm
  in.ZoneTargets[1] = 29.5;  // above it
  twogtrim::PowerCalAndPreDistOutdata out{};
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0) << (Seen().errors.empty() ? "" : Seen().errors.back());
  const std::string prefix = "PA in compression, target for PZ1 from back-off point. New target: ";
  std::string line;
  for (const std::string& seen : Seen().logs)
    if (seen.rfind(prefix, 0) == 0) line = seen;
  ASSERT_FALSE(line.empty()) << ::testing::PrintToString(Seen().logs);
  // The reference burst less the back-off; the gain of that point rounded down
  // from code 200 (80.0): 80 x 10^(-1/20) = 71.3, code 195 (64 x (1 + 3/32) = 70.0).
  char expected[96];
  std::snprintf(expected, sizeof expected, "%.2f dBm, AMGain for PZ1: 195", out.ReferenceBurstPower - 1.0);
  EXPECT_EQ(line.substr(prefix.size()), expected);
  EXPECT_EQ(out.Pz1AMGain, 195);

  // With the back-off point above the target the gain of the target is rounded up.
  phone_.Reset();
  tester_.Reset();
  Seen().logs.clear();
  Script(30.0, 0.0, 6);
  in.ZoneTargets[1] = 28.0;  // 80 x 10^(-2/20) = 63.6, rounded up: 64.0, code 192
  ASSERT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 0);
  for (const std::string& seen : Seen().logs) EXPECT_NE(seen.rfind("PA in compression", 0), 0u) << seen;
  EXPECT_EQ(out.Pz1AMGain, 192);
}

TEST_F(TrimPower, CaptureIntegrities) {
  struct Case {
    const char* name;
    std::vector<int> integrities;
    const char* logLine;
    const char* text;  // the first line of the report, or null for the weak-burst stop
    size_t captures;
  };
  const Case cases[] = {
      {"an overflow, then a good capture", {2, 0}, "Overflow detected. Max power level increased.", nullptr, 2},
      {"a timeout, then a good capture", {4, 0}, "Timeout in WaitForMeasurementComplete ocurred. Retesting measurement",
       nullptr, 2},
      {"two timeouts", {4, 5}, nullptr, "Error in measurement: Integrity value = 5 received from GSM Mobile Tester", 2},
      {"two overflows: nothing clipped is used", {2, 2}, nullptr,
       "Error in measurement: Integrity value = 2 received from GSM Mobile Tester", 2},
      {"a good capture", {0}, nullptr, nullptr, 1},
  };
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.Reset();
    tester_.Reset();
    Seen().logs.clear();
    Seen().errors.clear();
    Script(30.0, 0.0, static_cast<int>(c.captures));
    for (int integrity : c.integrities) tester_.Queue("iq-integrity", integrity);
    twogtrim::PowerCalAndPreDistIndata in = Indata();
    in.MinBurstMagnitude = 100;  // every good reference capture stops here
    twogtrim::PowerCalAndPreDistOutdata out{};
    EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 1020);
    ASSERT_EQ(Seen().errors.size(), 1u);
    const std::string message = Seen().errors[0].substr(Seen().errors[0].find('|') + 1);
    if (c.text) {
      EXPECT_EQ(message, std::string(c.text) +
                             "\nCPowerCalAndPreDist::GetSamplesFromMobileTester\nCPowerCalAndPreDist::MeasurementAndCalc"
                             "\nCPowerCalAndPreDist::PowerCalAndPreDist\nutmPowerCalAndPreDist");
      EXPECT_EQ(out.ReferenceBurstPower, -999.0);
    } else {
      EXPECT_EQ(message, "Measured burst magnitude too low\nCPowerCalAndPreDist::MeasurementAndCalc"
                         "\nCPowerCalAndPreDist::PowerCalAndPreDist\nutmPowerCalAndPreDist");
      EXPECT_EQ(out.ReferenceBurstPower, -999.0);  // fails before the reference power is taken
    }
    if (c.logLine) {
      EXPECT_TRUE(Logged(c.logLine));
    }
    EXPECT_EQ(Matching(tester_.Calls(), "GetMeasuredIQVector").size(), c.captures);
    EXPECT_EQ(Matching(phone_.Calls(), "ToGDFS").size(), 0u);  // no table reaches the phone
    EXPECT_EQ(phone_.Last(), "uddutEnableLUT h 2");
    if (std::string(c.name) == "an overflow, then a good capture") {
      EXPECT_EQ(Matching(tester_.Calls(), "SetExpectedPowerLevel"),
                (std::vector<std::string>{"GsmMobileTester_SetExpectedPowerLevel h 31",
                                          "GsmMobileTester_SetExpectedPowerLevel h 35"}));
    }
  }
}

TEST_F(TrimPower, MissingClientsAndBands) {
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  twogtrim::PowerCalAndPreDistIndata in = Indata();
  in.Band = 1700;
  twogtrim::PowerCalAndPreDistOutdata out{};
  EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 2060);
  EXPECT_EQ(Seen().errors.back().substr(Seen().errors.back().find('|') + 1),
            "Invalid PreDist frequency band or could not get power zone map from GD.\n"
            "CPowerCalAndPreDist::SetupInstrumentsAndDut\nCPowerCalAndPreDist::PowerCalAndPreDist\nutmPowerCalAndPreDist");
  EXPECT_EQ(out.Pz1AMGain, -999);
  twogtrim::CleanupGSMMobileTesterIndata keep{"NO"};
  ASSERT_EQ(Call("utmCleanupGSMMobileTester", &keep), 0);
  UtmNoData none{};
  in.Band = 900;
  EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 2060);
  EXPECT_EQ(Seen().errors.back(), "1020 2060 utmPowerCalAndPreDist|Gsm Mobile Tester not initialized.\nutmPowerCalAndPreDist");
  ASSERT_EQ(Call("utmCleanup", &none), 0);
  EXPECT_EQ(Call("utmPowerCalAndPreDist", &in, &out), 2060);
  EXPECT_EQ(Seen().errors.back(), "1020 2060 utmPowerCalAndPreDist|No DUT initialized.\nutmPowerCalAndPreDist");
}

TEST_F(TrimPower, TwoModuleCopiesKeepTheirOwnAmOffsetTables) {
  std::filesystem::create_directories(root_);
  const std::filesystem::path copy = root_ / "twogtrim_2.so";
  ASSERT_TRUE(plat::CopyLibrary(plat::LibraryFolder() / "twogtrim.so", copy));
  plat::LibraryHandle second = plat::LoadLibrary(copy.string());
  ASSERT_NE(second, nullptr) << plat::LastLoadError();
  auto call = [&](plat::LibraryHandle module, const char* name, void* in, void* out) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name));
    return fn(in, out, &params_);
  };
  UtmNoData none{};
  twogtrim::SetupIndata phone{"Zirovodur2-2", "faketwog_full.dll"};
  ASSERT_EQ(call(second, "utmSetup", &phone, &none), 0);
  twogtrim::SetupGSMMobileTesterIndata testerIn{"GsmMobileTester2", "faketester_full.dll", "YES", 0};
  twogtrim::TesterTypeOutdata type{};
  ASSERT_EQ(call(second, "utmSetupGSMMobileTester", &testerIn, &type), 0);
  const plat::LibraryHandle copies[] = {module_, second};
  const int references[] = {40, 70};
  for (int c = 0; c < 2; ++c) {
    twogtrim::AMOffsetCalibrationIndata table{};
    table.AMOffsetRefValue = references[c];
    table.NoCalibration = 1;
    twogtrim::AMOffsetCalibrationOutdata tableOut{};
    ASSERT_EQ(call(copies[c], "utmAMOffsetCalibration", &table, &tableOut), 0);
  }
  for (int c = 1; c >= 0; --c) {
    SCOPED_TRACE(c);
    phone_.Reset();
    tester_.Reset();
    tester_.Queue("iq-samples", kSamples);
    tester_.Queue("iq-rate", kTesterRate);
    twogtrim::SetupPowerCalAndPreDistIndata setup{0, 3096, 1, 3, 2, kTriggerDelay, 1, -84};
    ASSERT_EQ(call(copies[c], "utmSetupPowerCalAndPreDist", &setup, &none), 0);
    Script(30.0, 0.0, 1);
    twogtrim::PowerCalAndPreDistIndata in = Indata();
    in.MinBurstMagnitude = 100;  // one capture is enough
    twogtrim::PowerCalAndPreDistOutdata out{};
    EXPECT_EQ(call(copies[c], "utmPowerCalAndPreDist", &in, &out), 1020);
    EXPECT_EQ(Matching(phone_.Calls(), "SetStaticTX2"),
              (std::vector<std::string>{"uddutSetStaticTX2 h 62 200 0 " + std::to_string(references[c]) + " 1970"}));
  }
  call(second, "utmCleanup", &none, &none);
  plat::FreeLibrary(second);
}

}  // namespace
