// The bench's measuring testers as the WCDMA modules reach them: the station
// writes its bus tree, the 3GPP tester driver opens each position's tester by
// the station's logical id, identifies it and drives it; the tester's
// downlink reaches the position's phone through the cable, less the loss the
// driver was told to correct.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "busdevice.h"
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

#define BIND(name) auto name = reinterpret_cast<decltype(&ThreegppMobileTester_##name)>(Bind("ThreegppMobileTester_" #name))

class BenchWcdma : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    plat::LoadLibrary("GPIB-32.dll");
    WriteText(root_.Path() / "bench.ini",
              "[BENCH]\nSEED=5\n"
              "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB014\nTESTER_MODEL=E5515\nCABLE_LOSS=1.5\n"
              "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nTESTER=GPIB016\nTESTER_MODEL=E6601A\nCABLE_LOSS=2.0\n");
    std::string error;
    const auto file = testkit::ReadBenchFile(root_.Path() / "bench.ini", error);
    ASSERT_TRUE(file) << error;
    bench_ = std::make_unique<testkit::SimBench>(*file);
    const std::filesystem::path station = root_.Path() / "station.ini";
    WriteText(station,
              "[PHONE01]\nHHPP_COM=COM3\nMSTS_COM=GPIB014\nDCPS_COM=GPIB005\n"
              "[PHONE02]\nHHPP_COM=COM4\nMSTS_COM=GPIB016\nDCPS_COM=GPIB006\n");
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    ASSERT_EQ(station::WriteBusTree(station::ReadStationSettings(station, true), hklm), plat::RegStatus::Ok);
    ASSERT_TRUE(BusReattachForTests());
    library_ = plat::LoadLibrary("cellprobe3.dll");
    ASSERT_NE(library_, nullptr) << plat::LastLoadError();
  }
  void TearDown() override {
    if (library_) plat::FreeLibrary(library_);
  }
  void* Bind(const char* name) {
    void* entry = plat::GetProcAddress(library_, name);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }

  testkit::TempStationRoot root_;
  std::unique_ptr<testkit::SimBench> bench_;
  plat::LibraryHandle library_ = nullptr;
};

TEST_F(BenchWcdma, EachPositionsTesterAnswersTheDriverByTheStationsIds) {
  BIND(Initialize);
  BIND(Exit);
  BIND(SetCalibrationFactor2);
  BIND(SetChannel);
  BIND(SetDownlinkPowerLevel);
  BIND(SetDownlinkPowerLevel2);
  BIND(StartMeasurement);
  BIND(WaitForMeasurementComplete);
  BIND(GetMeasuredFilterPower2);
  struct Position {
    int number;
    const char* id;
    const char* type;
    double loss;
  } positions[] = {{1, "3gppMobileTester1", "AGE5515C", 1.5}, {2, "3gppMobileTester2", "AGE6601A", 2.0}};
  for (const Position& p : positions) {
    SCOPED_TRACE(p.id);
    CIfc3gppMobileTester* handle = nullptr;
    char type[256] = {};
    ASSERT_EQ(Initialize(&handle, nullptr, p.id, type), 0);
    EXPECT_STREQ(type, p.type);
    // The station's table equal to the bench's cable: the phone gets the
    // level asked for.
    for (double hz : {1.9e9, 2.2e9})
      for (int direction : {95, 96}) ASSERT_EQ(SetCalibrationFactor2(handle, hz, p.loss, direction), 0);
    ASSERT_EQ(SetChannel(handle, 10700, 9750), 0);
    ASSERT_EQ(SetDownlinkPowerLevel(handle, -70.0), 0);
    ASSERT_EQ(SetDownlinkPowerLevel2(handle, 1), 0);
    const testkit::SimPositionState s = bench_->Phone(p.number).Firmware().Position()->Snapshot();
    EXPECT_TRUE(s.radio3g.downlinkOn);
    EXPECT_NEAR(s.radio3g.downlinkMHz, 2140.0, 1e-6);
    EXPECT_NEAR(s.radio3g.downlinkLevelDbm - testkit::CableLossAt(s.cableLossDb, 2140.0), -70.0, 1e-6);
    // The phone is not sending: the driver says there is nothing to read.
    ASSERT_EQ(StartMeasurement(handle, 512), 0);
    ASSERT_EQ(WaitForMeasurementComplete(handle, 512), 0);
    double power = 0.0;
    int validity = -1;
    ASSERT_EQ(GetMeasuredFilterPower2(handle, &power, &validity), 0);
    EXPECT_EQ(power, -999999.0);
    EXPECT_EQ(validity, 5);
    EXPECT_EQ(Exit(handle), 0);
  }
}

}  // namespace
