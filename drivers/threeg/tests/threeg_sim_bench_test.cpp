// The MT8820A/B and CMU200 models all the way down: the exports, the bus
// server's NI GPIB device, the board library stand-in and the simulated
// tester measuring a simulated phone position through its cable.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "cellprobe3.h"
#include "testkit/capture.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/report_capture.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester_wcdma_sets.h"
#include "testkit/virtual_clock.h"

namespace {

using R = testkit::Reports<62>;
constexpr int kAddress = 15;
constexpr int kDownlink = 10700, kUplink = 9750;  // 2140 and 1950 MHz

// A running phone sending 21 dBm on 1950 MHz through 1.5 dB of cable.
void Transmitting(testkit::SimPosition& position, double dbm = 21.0) {
  position.SetBattery(3.8);
  position.SetMode(testkit::SimPhoneMode::Idle);
  position.Update([&](testkit::SimPositionState& s) {
    s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Continuous;
    s.radio3g.channel = kUplink;
    s.radio3g.uplinkMHz = 1950.0;
    s.radio3g.outputPowerDbm = dbm;
    s.radio3g.frequencyErrorHz = 35.0;
    s.radio3g.evmPercent = 3.0;
    s.radio3g.aclrDb = 45.0;
    s.cableLossDb = {{1900.0, 1.5}, {2200.0, 1.5}};
  });
}

struct TModel {
  const char* name;
  const char* type;
  testkit::SimTester2gConfig config;
};

class WcdmaBench : public ::testing::Test {
 protected:
  WcdmaBench() { clock_.SetAutoAdvance(true); }
  ~WcdmaBench() override {
    if (handle_) ThreegppMobileTester_Exit(handle_);
  }

  static TModel Model(int k) {
    if (k == 0) return {"MT8820A", "ANMT8820A", testkit::AnritsuMt8820Wcdma("MT8820A")};
    if (k == 1) return {"MT8820B", "ANMT8820B", testkit::AnritsuMt8820Wcdma("MT8820B")};
    return {"CMU200", "RSCMU200", testkit::RohdeCmu200Wcdma()};
  }

  // Serves the tester and opens it through the exports (reset included).
  void Start(const testkit::SimTester2gConfig& config, const char* type) {
    cmu_ = std::string(type).find("CMU") != std::string::npos;
    bus_.AddInstrument("UMTS1", type);
    bus_.AddLogicalId("3gppMobileTester1", "UMTS1");
    ASSERT_TRUE(bus_.Install());
    ASSERT_TRUE(testkit::MoveOntoGpib("UMTS1", 0, kAddress));
    link_ = std::make_unique<testkit::RadioLink>(position_, 5);
    tester_ = std::make_unique<testkit::SimTester2g>(config, link_.get());
    served_ = std::make_unique<testkit::SimTester2gGpibModel>(*tester_);
    address_ = std::make_unique<testkit::GpibSim>(0, kAddress, testkit::GpibSim::kNoSecondary, served_.get());
    char room[imTYPE_ROOM3] = {};
    std::strcpy(room, type);
    ASSERT_EQ(ThreegppMobileTester_Initialize(&handle_, R::Mode(), "3gppMobileTester1", room), 0)
        << (R::Count() ? R::Last().text : "");
  }
  bool Cmu() const { return cmu_; }

  // One power measurement on the channel pair.
  double Power(int* validity) {
    double power = 0;
    EXPECT_EQ(ThreegppMobileTester_SetChannel(handle_, kDownlink, kUplink), 0) << LastText();
    EXPECT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 20.0), 0) << LastText();
    EXPECT_EQ(ThreegppMobileTester_StartMeasurement(handle_, 1), 0) << LastText();
    EXPECT_EQ(ThreegppMobileTester_WaitForMeasurementComplete(handle_, 1), 0) << LastText();
    EXPECT_EQ(ThreegppMobileTester_GetMeasuredPower2(handle_, &power, nullptr, validity), 0) << LastText();
    return power;
  }
  std::string Ask(const std::string& query) {
    tester_->Write(query);
    return tester_->Read();
  }
  // The instrument's errors since the last look: none.
  void NoInstrumentErrors() {
    if (Cmu()) {
      EXPECT_EQ(Ask("SYST:ERR?"), "0,\"No error\"\n");
    } else {
      EXPECT_EQ(Ask("*ESR?"), "0\n");
    }
  }
  std::string LastText() const { return R::Count() ? R::Last().text : std::string(); }

  testkit::ScopedVirtualClock clock_;
  testkit::EventCapture events_;
  testkit::FakeBus bus_;
  testkit::SimPosition position_;
  std::unique_ptr<testkit::RadioLink> link_;
  std::unique_ptr<testkit::SimTester2g> tester_;
  std::unique_ptr<testkit::SimTester2gGpibModel> served_;
  std::unique_ptr<testkit::GpibSim> address_;
  CIfc3gppMobileTester* handle_ = nullptr;
  bool cmu_ = false;
};

class WcdmaOnGpib : public WcdmaBench, public ::testing::WithParamInterface<int> {};

TEST_P(WcdmaOnGpib, PowerIsThePhonesOutputThroughTheCompensatedLoss) {
  const TModel model = Model(GetParam());
  Start(model.config, model.type);
  Transmitting(position_);
  ASSERT_EQ(ThreegppMobileTester_SetInstrumentMode(handle_, 1301), 0) << LastText();
  int validity = -1;
  // No compensation: the cable shows.
  EXPECT_NEAR(Power(&validity), 19.5, 0.05);
  EXPECT_EQ(validity, 0);

  struct Table {
    const char* name;
    int points;      // per direction
    double stepDb;   // alternate points differ by this
    double spanHz;
  } tables[] = {
      {"a few points, downloaded", 4, 0.0, 1e8},
      {"many points, per channel", 60, 0.002, 5e8},
      {"flat", 300, 0.0, 5e8},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(ThreegppMobileTester_ClearCalibrationFactorTable(handle_), 0);
    for (int i = 0; i < t.points; ++i) {
      const double hz = 1.9e9 + i * t.spanHz / t.points;
      const double loss = 1.5 + (i % 2) * t.stepDb;
      ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, hz, loss, 95), 0);
      ASSERT_EQ(ThreegppMobileTester_SetCalibrationFactor2(handle_, hz, loss, 96), 0);
    }
    EXPECT_NEAR(Power(&validity), 21.0, 0.05);
    EXPECT_EQ(validity, 0);
  }
  // Reset keeps the compensation in force (or applies it again).
  ASSERT_EQ(ThreegppMobileTester_Reset(handle_), 0) << LastText();
  ASSERT_EQ(ThreegppMobileTester_SetInstrumentMode(handle_, 1301), 0);
  EXPECT_NEAR(Power(&validity), 21.0, 0.05);
  NoInstrumentErrors();

  // The phone stops: no value, and the validity says so.
  position_.Update([](testkit::SimPositionState& s) { s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Off; });
  EXPECT_EQ(Power(&validity), -999999.0);
  EXPECT_NE(validity, 0);
}

TEST_P(WcdmaOnGpib, EveryKindOfMeasurementLeavesNoInstrumentError) {
  const TModel model = Model(GetParam());
  Start(model.config, model.type);
  Transmitting(position_);
  ASSERT_EQ(ThreegppMobileTester_SetInstrumentMode(handle_, 1301), 0) << LastText();
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, kDownlink, kUplink), 0);
  ASSERT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 20.0), 0);
  ASSERT_EQ(ThreegppMobileTester_SetSlotPowerMeasurementConditions(handle_, 15), 0);
  ASSERT_EQ(ThreegppMobileTester_SetChannelPowerMeasurementConditions(handle_, 16, 2), 0);
  NoInstrumentErrors();
  for (int bits : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}) {
    SCOPED_TRACE(bits);
    if (bits == 16 && !Cmu()) continue;  // the MT8820 measures the bit error rate in a call
    if (bits == 256) {
      ASSERT_EQ(ThreegppMobileTester_SetInnerLoopPowerMeasurementConditions(handle_, 134), 0) << LastText();
    } else if (bits == 2048) {
      ASSERT_EQ(ThreegppMobileTester_SetSlotModulationMeasurementConditions(handle_, 10, 134), 0) << LastText();
    } else if (bits == 128) {
      ASSERT_EQ(ThreegppMobileTester_SetFrequencyMarker(handle_, 1950e6), 0) << LastText();
    }
    ASSERT_EQ(ThreegppMobileTester_StartMeasurement(handle_, bits), 0) << LastText();
    ASSERT_EQ(ThreegppMobileTester_WaitForMeasurementComplete(handle_, bits), 0) << LastText();
    int validity = -1;
    double a = 0, values[5] = {};
    if (bits == 2) {
      double origin = 0, imbalance = 0;
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredFrequencyError2(handle_, &a, &validity), 0) << LastText();
      EXPECT_NEAR(a, 35.0, 0.5);
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredIQError2(handle_, &origin, &imbalance, &validity), 0);
      EXPECT_LT(imbalance, 1.0);
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredVectorError2(handle_, &a, nullptr, nullptr, nullptr, &validity), 0);
      EXPECT_NEAR(a, 3.0, 0.05);
    } else if (bits == 4) {
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredAdjacentChannelLeakagePower2(handle_, 5, values, 5, &validity), 0)
          << LastText();
      EXPECT_NEAR(values[1], -45.0, 0.05);
    } else if (bits == 8) {
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredOccupiedBandwidth2(handle_, &a, nullptr, nullptr, &validity), 0);
      EXPECT_NEAR(a, 4.15e6, 1.0);
    } else if (bits == 32) {
      char pass = 0;
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredSpectrumEmissionMask3(handle_, &pass, values, 4, &validity), 0)
          << LastText();
      EXPECT_EQ(pass, 1);
    } else if (bits == 64) {
      double slots[15] = {};
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredSlotPower2(handle_, slots, 15, &validity), 0) << LastText();
      EXPECT_NEAR(slots[14], 19.5, 0.05);
    } else if (bits == 16) {
      char pass = 0;
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredBitErrorRate2(handle_, &a, &pass, &validity), 0) << LastText();
      EXPECT_EQ(pass, 1);
    } else if (bits == 128) {
      ASSERT_EQ(ThreegppMobileTester_MarkerAmplitude2(handle_, &a, &validity), 0) << LastText();
      EXPECT_GT(a, -100.0);
    } else if (bits == 256) {
      double slots[60] = {};
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredInnerLoopPower2(handle_, slots, 60, &validity), 0) << LastText();
      EXPECT_NEAR(slots[0], 19.5, 0.05);
    } else if (bits == 2048) {
      double phase[9] = {};
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredPhaseDiscontinuity2(handle_, phase, 9, &validity), 0) << LastText();
      EXPECT_NEAR(phase[0], 1.5, 1e-9);
    } else {
      ASSERT_EQ(ThreegppMobileTester_GetMeasuredPower2(handle_, &a, nullptr, &validity), 0) << LastText();
      EXPECT_NEAR(a, 19.5, 0.05);
    }
    EXPECT_EQ(validity, 0);
    NoInstrumentErrors();
  }
}

TEST_P(WcdmaOnGpib, FirmwareOfTheSimulatedUnitIsTheReference) {
  const TModel model = Model(GetParam());
  Start(model.config, model.type);
  int result = 9;
  char installed[100] = {}, expected[100] = {};
  ASSERT_EQ(ThreegppMobileTester_VerifyFirmwareVersion(handle_, &result, installed, expected), 0) << LastText();
  EXPECT_EQ(result, 0) << installed << " / " << expected;
}

// The station's firmware check passes when the firmware text in use sorts at
// or before the recommended one: the bench's MT8820 (GSM and W-CDMA), whose
// firmware field holds a blank before its "#", reads as the reference itself.
TEST_F(WcdmaBench, TheBenchsMt8820ReportsTheRecommendedFirmwareText) {
  Start(testkit::Mt8820BothStandards(), "ANMT8820B");
  int result = 9;
  char installed[100] = {}, expected[100] = {};
  ASSERT_EQ(ThreegppMobileTester_VerifyFirmwareVersion(handle_, &result, installed, expected), 0) << LastText();
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(installed, "BASE 12.03 WCDMA 10.42");
  EXPECT_STREQ(installed, expected);
}

INSTANTIATE_TEST_SUITE_P(Models, WcdmaOnGpib, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "MT8820A" : info.param == 1 ? "MT8820B" : "CMU200");
                         });

class Mt8820OnGpib : public WcdmaBench {};

TEST_F(Mt8820OnGpib, ACallIsSetUpHeldAndReleasedWithAPoweredPhone) {
  Start(testkit::AnritsuMt8820Wcdma("MT8820A"), "ANMT8820A");
  position_.SetBattery(3.8);
  position_.SetMode(testkit::SimPhoneMode::Idle);
  ASSERT_EQ(ThreegppMobileTester_SetInstrumentMode(handle_, 1300), 0);
  ASSERT_EQ(ThreegppMobileTester_SetChannel(handle_, kDownlink, kUplink), 0);
  ASSERT_EQ(ThreegppMobileTester_SetDownlinkPowerLevel(handle_, -60.0), 0);
  ASSERT_EQ(ThreegppMobileTester_SetDownlinkPowerLevel2(handle_, 1), 0);
  EXPECT_TRUE(position_.Snapshot().radio3g.downlinkOn);
  int status = 0;
  ASSERT_EQ(ThreegppMobileTester_ConnectionStatus(handle_, &status), 0);
  EXPECT_EQ(status, 56);  // registered
  ASSERT_EQ(ThreegppMobileTester_SetupConnection(handle_, 61), 0) << LastText();
  ASSERT_EQ(ThreegppMobileTester_ConnectionStatus(handle_, &status), 0);
  EXPECT_EQ(status, 57);
  EXPECT_TRUE(position_.Snapshot().radio3g.referenceChannel);
  ASSERT_EQ(ThreegppMobileTester_ReleaseConnection(handle_), 0);
  EXPECT_FALSE(position_.Snapshot().radio3g.referenceChannel);

  // Without a running phone no call comes up.
  position_.SetBattery(0.0, false);
  EXPECT_EQ(ThreegppMobileTester_SetupConnection(handle_, 61), 6);
  EXPECT_EQ(LastText(), "Timeout waiting for connection in method SetupConnection.");
}

TEST_F(Mt8820OnGpib, InstrumentCalibrationFillsTheCalendarRecord) {
  Start(testkit::AnritsuMt8820Wcdma("MT8820A"), "ANMT8820A");
  struct tm when {};
  ASSERT_EQ(ThreegppMobileTester_InstrumentCalibration(handle_, &when, 0), 0) << LastText();
  std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_GE(when.tm_year, 100);
  EXPECT_GE(when.tm_mon, 0);
  EXPECT_LE(when.tm_mon, 11);
  EXPECT_GE(when.tm_mday, 1);
  EXPECT_EQ(when.tm_sec, 0);
  // A second calibration only checks the temperature drift.
  ASSERT_EQ(ThreegppMobileTester_InstrumentCalibration(handle_, &when, 0), 0);
  NoInstrumentErrors();
}

class CmuOnGpib : public WcdmaBench {};

TEST_F(CmuOnGpib, WithoutK65TheFirstWcdmaQueryFails) {
  Start(testkit::RohdeCmu200Wcdma("B21"), "RSCMU200");
  Transmitting(position_);
  ASSERT_EQ(ThreegppMobileTester_SetInstrumentMode(handle_, 1301), 0) << LastText();
  EXPECT_EQ(ThreegppMobileTester_SetExpectedPowerLevel(handle_, 20.0), 5);
  EXPECT_NE(Ask("SYST:ERR?"), "0,\"No error\"\n");
}

}  // namespace
