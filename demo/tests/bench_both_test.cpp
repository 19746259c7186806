// The demo bench's MT8820 (position 7) and CMU200 (position 8) as the GSM and
// the WCDMA modules reach them: the station writes its bus tree, the 2G and
// the 3GPP tester drivers open the position's tester by the station's logical
// ids (GsmMobileTester<n>, 3gppMobileTester<n>: both the one MobileTester<n>),
// identify it and measure the phone's GSM and W-CDMA power through the
// position's cable, corrected by the loss they were given (on the CMU200 the
// station's SET_LOSS table for GSM).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "busdevice.h"
#include "cellprobe2.h"
#include "cellprobe3.h"
#include "stationcore/station_setup.h"
#include "testkit/sim_bench.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/temp_root.h"

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

#define BIND2(name) auto Gsm##name = reinterpret_cast<decltype(&GsmMobileTester_##name)>(Bind(gsm_, "GsmMobileTester_" #name))
#define BIND3(name) \
  auto Wcdma##name = reinterpret_cast<decltype(&ThreegppMobileTester_##name)>(Bind(wcdma_, "ThreegppMobileTester_" #name))

constexpr double kGsmDbm = 30.0, kWcdmaDbm = 21.0;

class BenchBothStandards : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    plat::LoadLibrary("GPIB-32.dll");
    // Positions 7 and 8 as demo/bench.ini and demo/DTM_QEX_CAL.ini have them.
    WriteText(root_.Path() / "bench.ini",
              "[BENCH]\nSEED=5\n"
              "[POSITION7]\nPHONE_COM=COM9\nSUPPLY=GPIB007\nTESTER=GPIB017\nTESTER_MODEL=MT8820\nCABLE_LOSS=1.5\n"
              "[POSITION8]\nPHONE_COM=COM10\nSUPPLY=GPIB008\nTESTER=GPIB018\nTESTER_MODEL=CMU200\n"
              "TESTER_OPTIONS=B21,B41,K21,K22,K23,K24,K65\nCABLE_LOSS=1.5\n");
    std::string error;
    const auto file = testkit::ReadBenchFile(root_.Path() / "bench.ini", error);
    ASSERT_TRUE(file) << error;
    bench_ = std::make_unique<testkit::SimBench>(*file);
    const std::filesystem::path station = root_.Path() / "station.ini";
    WriteText(station,
              "[PHONE07]\nHHPP_COM=COM9\nMSTS_COM=GPIB017\nDCPS_COM=GPIB007\n"
              "[PHONE08]\nHHPP_COM=COM10\nMSTS_COM=GPIB018\nDCPS_COM=GPIB008\n");
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    ASSERT_EQ(station::WriteBusTree(station::ReadStationSettings(station, true), hklm), plat::RegStatus::Ok);
    ASSERT_TRUE(BusReattachForTests());
    gsm_ = plat::LoadLibrary("cellprobe2.dll");
    ASSERT_NE(gsm_, nullptr) << plat::LastLoadError();
    wcdma_ = plat::LoadLibrary("cellprobe3.dll");
    ASSERT_NE(wcdma_, nullptr) << plat::LastLoadError();
  }
  void TearDown() override {
    if (wcdma_) plat::FreeLibrary(wcdma_);
    if (gsm_) plat::FreeLibrary(gsm_);
  }
  void* Bind(plat::LibraryHandle library, const char* name) {
    void* entry = plat::GetProcAddress(library, name);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }

  // The position's phone fed by its supply and sending on GSM 900 channel 10
  // (892.0 MHz) and on W-CDMA 1950 MHz, as the modules' test modes leave it.
  // The phone's firmware lets go of the position, so that its radio stays as
  // set here.
  void Transmitting(int position) {
    const std::shared_ptr<testkit::SimPosition> at = bench_->Phone(position).Firmware().Position();
    ASSERT_NE(at, nullptr);
    bench_->Phone(position).Firmware().AttachPosition(nullptr);
    bench_->Supply(position).Write("VOLT 3.8;CURR 1.0;OUTP ON");
    for (int k = 0; k < 1000 && !at->Powered(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(at->Powered());
    at->Update([](testkit::SimPositionState& s) {
      s.radio2g.mode = testkit::SimPositionState::Radio2G::Mode::StaticBurst;
      s.radio2g.channel = 10;
      s.radio2g.uplinkMHz = 892.0;
      s.radio2g.outputPowerDbm = kGsmDbm;
      s.radio3g.mode = testkit::SimPositionState::Radio3G::Mode::Continuous;
      s.radio3g.channel = 9750;
      s.radio3g.uplinkMHz = 1950.0;
      s.radio3g.outputPowerDbm = kWcdmaDbm;
    });
  }

  testkit::TempStationRoot root_;
  std::unique_ptr<testkit::SimBench> bench_;
  plat::LibraryHandle gsm_ = nullptr, wcdma_ = nullptr;
};

TEST_F(BenchBothStandards, EachTesterMeasuresGsmAndWcdmaPowerByTheStationsIds) {
  BIND2(Initialize);
  BIND2(Exit);
  BIND2(SetStateTracking);
  BIND2(ClearCalibrationFactorTable);
  BIND2(SetCalibrationFactor);
  BIND2(SetNetworkParameters);
  BIND2(SetInstrumentMode);
  BIND2(SetTrafficChannel);
  BIND2(SetPowerMeasurementConditions);
  BIND2(StartMeasurement);
  BIND2(WaitForMeasurementComplete);
  BIND2(GetMeasuredPower2);
  BIND3(Initialize);
  BIND3(Exit);
  BIND3(SetCalibrationFactor2);
  BIND3(SetInstrumentMode);
  BIND3(SetChannel);
  BIND3(SetExpectedPowerLevel);
  BIND3(StartMeasurement);
  BIND3(WaitForMeasurementComplete);
  BIND3(GetMeasuredPower2);
  // The MT8820 corrects by the table the GSM driver downloads; the CMU200 by
  // the user table the station's SET_LOSS step wrote, which the driver keeps.
  struct Position {
    int number;
    const char* gsmId;
    const char* gsmType;
    const char* wcdmaId;
    const char* wcdmaType;
    bool stationTable;
  } positions[] = {{7, "GsmMobileTester7", "ANMT8820A", "3gppMobileTester7", "ANMT8820B", false},
                   {8, "GsmMobileTester8", "RSCMU200", "3gppMobileTester8", "RSCMU200", true}};
  for (const Position& p : positions) {
    SCOPED_TRACE(p.gsmId);
    Transmitting(p.number);
    if (p.stationTable) {
      // SET_LOSS as the station writes it to a CMU200 (no secondary address).
      ASSERT_NE(bench_->Tester2g(p.number), nullptr);
      for (const char* command : {"CONF:USER:CORR:LOSS:TABL:ENAB ON", "CONF:USER:CORR:LOSS:TABL:LINE1 800MHZ,0,1.5,0,0",
                                  "CONF:USER:CORR:LOSS:TABL:LINE2 2200MHZ,0,1.5,0,0", "SORT:USER:CORR:LOSS:TABL"})
        bench_->Tester2g(p.number)->Write(command);
    }

    // GSM: the cable's 1.5 dB corrected.
    CIfcGsmMobileTester* gsm = nullptr;
    char type[256] = {};
    ASSERT_EQ(GsmInitialize(&gsm, nullptr, p.gsmId, type), 0);
    EXPECT_STREQ(type, p.gsmType);
    ASSERT_EQ(GsmSetStateTracking(gsm, 1), 0);
    if (!p.stationTable) {
      ASSERT_EQ(GsmClearCalibrationFactorTable(gsm), 0);
      for (double hz : {850e6, 950e6})
        for (int direction : {95, 96}) ASSERT_EQ(GsmSetCalibrationFactor(gsm, hz, 1.5, direction), 0);
    }
    ASSERT_EQ(GsmSetNetworkParameters(gsm, 22, -1, -1, -1, -1), 0);
    ASSERT_EQ(GsmSetInstrumentMode(gsm, 31), 0);
    ASSERT_EQ(GsmSetTrafficChannel(gsm, 10, -1), 0);
    ASSERT_EQ(GsmSetPowerMeasurementConditions(gsm, 10), 0);
    ASSERT_EQ(GsmStartMeasurement(gsm, 0x8), 0);
    ASSERT_EQ(GsmWaitForMeasurementComplete(gsm, 0x8), 0);
    double power = 0.0;
    int validity = -1;
    ASSERT_EQ(GsmGetMeasuredPower2(gsm, &power, &validity), 0);
    EXPECT_NEAR(power, kGsmDbm, 0.2);
    EXPECT_EQ(validity, 0);
    EXPECT_EQ(GsmExit(gsm), 0);

    // W-CDMA on the same instrument: the station's cable table, as its cable
    // compensation step gives it to the driver.
    CIfc3gppMobileTester* wcdma = nullptr;
    char wcdmaType[256] = {};
    ASSERT_EQ(WcdmaInitialize(&wcdma, nullptr, p.wcdmaId, wcdmaType), 0);
    EXPECT_STREQ(wcdmaType, p.wcdmaType);
    for (double hz : {1.9e9, 2.2e9})
      for (int direction : {95, 96}) ASSERT_EQ(WcdmaSetCalibrationFactor2(wcdma, hz, 1.5, direction), 0);
    ASSERT_EQ(WcdmaSetInstrumentMode(wcdma, 1301), 0);
    ASSERT_EQ(WcdmaSetChannel(wcdma, 10700, 9750), 0);
    ASSERT_EQ(WcdmaSetExpectedPowerLevel(wcdma, 20.0), 0);
    ASSERT_EQ(WcdmaStartMeasurement(wcdma, 1), 0);
    ASSERT_EQ(WcdmaWaitForMeasurementComplete(wcdma, 1), 0);
    power = 0.0;
    validity = -1;
    ASSERT_EQ(WcdmaGetMeasuredPower2(wcdma, &power, nullptr, &validity), 0);
    EXPECT_NEAR(power, kWcdmaDbm, 0.05);
    EXPECT_EQ(validity, 0);
    EXPECT_EQ(WcdmaExit(wcdma), 0);
  }
}

}  // namespace
