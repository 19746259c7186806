// The demo's files agree with each other and with the station: the bench
// serves every port and address the station file names, and the demo model,
// sealed with the demo's public key, deciphers with the demo's key file and
// reads as a runnable model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "stationcore/band_values.h"
#include "stationcore/model_cipher.h"
#include "stationcore/model_file.h"
#include "stationcore/station_setup.h"
#include "testkit/sim_bench.h"
#include "testkit/temp_root.h"
#include "za30seal.h"

namespace {

const std::filesystem::path kDemo = DEMO_DIR;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoFiles, TheBenchServesEveryPositionOfTheStationFile) {
  const station::StationSettings settings = station::ReadStationSettings(kDemo / "DTM_QEX_CAL.ini", true);
  std::string error;
  const auto bench = testkit::ReadBenchFile(kDemo / "bench.ini", error);
  ASSERT_TRUE(bench) << error;
  ASSERT_EQ(bench->positions.size(), 8u);
  EXPECT_EQ(bench->robotPort, settings.robotPort);
  for (const testkit::BenchPosition& position : bench->positions) {
    const station::PositionSettings& p = settings.positions[static_cast<size_t>(position.number - 1)];
    EXPECT_TRUE(p.Complete()) << position.number;
    EXPECT_EQ(p.phonePort, position.comPort) << position.number;
    EXPECT_EQ(p.board, position.board) << position.number;
    EXPECT_EQ(p.supplyAddress, position.supplyAddress) << position.number;
    EXPECT_EQ(p.testerAddress, position.testerAddress) << position.number;
  }
  EXPECT_FALSE(bench->positions[2].faults.empty());

  // The station's multimeter: the tree's "Multimeter1" on the GPIB board of
  // the positions.
  plat::RegKey hive("HKEY_LOCAL_MACHINE");
  station::BuildBusTree(settings, hive);
  const plat::RegKey* bus = hive.Find(station::kBusTreeRoot);
  ASSERT_NE(bus, nullptr);
  const plat::RegKey* meter = bus->Find("Instrument\\Multimeter1");
  const plat::RegKey* gpib = bus->Find("BusDevice\\Gpib");
  ASSERT_TRUE(meter && gpib);
  EXPECT_EQ(bench->multimeterAddress, static_cast<int>(meter->Value("Address")->AsDword()));
  EXPECT_EQ(bench->multimeterBoard, static_cast<int>(gpib->Value("BoardId")->AsDword()));
}

// Each line mode's settings against its bench: every position a station
// sets up is on the bench with its ports and addresses, and the bench has
// what the mode needs (a pair's one tester and its box, the stations of a
// line on the line's two ends, the single robot).
TEST(DemoFiles, EachLineModeHasTheBenchItsSettingsName) {
  struct Mode {
    const char* bench;
    std::vector<const char*> stations;  // a line's first and second station
  };
  const std::vector<Mode> modes = {{"bench_separating.ini", {"DTM_QEX_CAL_SEPARATING.ini"}},
                                   {"bench_line.ini", {"DTM_QEX_CAL_BLOCKCELL_1.ini", "DTM_QEX_CAL_BLOCKCELL_2.ini"}},
                                   {"bench_line.ini", {"DTM_QEX_CAL_1PCELL_1.ini", "DTM_QEX_CAL_1PCELL_2.ini"}},
                                   {"bench_onerobot.ini", {"DTM_QEX_CAL_ONEROBOT.ini"}}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.stations.front());
    std::string error;
    const auto bench = testkit::ReadBenchFile(kDemo / mode.bench, error);
    ASSERT_TRUE(bench) << error;
    std::vector<std::vector<int>> worked;  // the positions each station sets up
    for (const char* file : mode.stations) {
      const station::StationSettings settings = station::ReadStationSettings(kDemo / file, true);
      std::vector<int> mine;
      for (int n = 1; n <= 8; ++n) {
        const station::PositionSettings& p = settings.positions[static_cast<size_t>(n - 1)];
        if (!p.Complete()) continue;
        mine.push_back(n);
        const auto on = std::find_if(bench->positions.begin(), bench->positions.end(),
                                     [n](const testkit::BenchPosition& b) { return b.number == n; });
        ASSERT_NE(on, bench->positions.end()) << n;
        EXPECT_EQ(p.phonePort, on->comPort) << n;
        EXPECT_EQ(p.supplyAddress, on->supplyAddress) << n;
        EXPECT_EQ(p.testerAddress, on->testerAddress) << n;
      }
      worked.push_back(mine);
      if (settings.separating) {
        for (int pair = 0; pair < 4; ++pair) {
          EXPECT_EQ(settings.switchPorts[static_cast<size_t>(pair)],
                    "COM" + std::to_string(bench->separatingBoxes[static_cast<size_t>(pair)]));
          EXPECT_EQ(settings.positions[static_cast<size_t>(2 * pair)].testerAddress,
                    settings.positions[static_cast<size_t>(2 * pair + 1)].testerAddress);
        }
      }
      if (settings.oneRobotMode) {
        EXPECT_TRUE(bench->oneByteRobot);
        EXPECT_EQ(settings.robotPort, bench->robotPort);
        EXPECT_EQ(mine, std::vector<int>{1});
      }
      if (mode.stations.size() == 2) {
        EXPECT_NE(settings.cellMode, station::CellMode::Auto);
      }
    }
    if (mode.stations.size() == 2) {
      ASSERT_EQ(bench->lines.size(), worked[0].size());
      for (size_t k = 0; k < bench->lines.size(); ++k) {
        EXPECT_EQ(bench->lines[k].first, worked[0][k]);
        EXPECT_EQ(bench->lines[k].second, worked[1][k]);
      }
    }
  }
}

// A demo model sealed with the demo's key, deciphered with the station's and
// read as the station reads it at a line start, under a station root of its own.
void ReadDemoModel(const std::string& name, station::ModelFile& model) {
  const std::filesystem::path config = plat::MapPath("C:\\Dist\\CONFIG");
  std::filesystem::create_directories(config);
  std::filesystem::copy_file(kDemo / "DTM_QEX_KEY.ini", config / "DTM_QEX_KEY.ini");
  ASSERT_EQ(::chmod((config / "DTM_QEX_KEY.ini").c_str(), 0600), 0);
  std::filesystem::copy_file(kDemo / "DTM_QEX_CAL.ini", config / "DTM_QEX_CAL.ini");

  const auto sealed = za30::SealModel(ReadText(kDemo / "demo_key.pub.pem"), ReadText(kDemo / (name + ".ini")));
  ASSERT_TRUE(sealed);
  const std::string mdl = "C:\\Dist\\Model\\" + name + ".mdl";
  std::filesystem::create_directories(plat::MapPath(mdl).parent_path());
  std::ofstream(plat::MapPath(mdl), std::ios::binary) << *sealed;
  const std::string edl = station::PlainCopyPath(name);
  ASSERT_EQ(station::DecipherModelFile(mdl, edl, "C:\\Dist\\CONFIG\\DTM_QEX_KEY.ini"), 1);

  station::ModelReadOptions options;
  options.modelName = name;
  options.lineMode = true;
  options.stationIni = "C:\\Dist\\CONFIG\\DTM_QEX_CAL.ini";
  options.workPosition = station::ReadStationSettings(config / "DTM_QEX_CAL.ini", true).workPosition;
  ASSERT_EQ(station::ReadModelFile(options, model), station::kModelRead) << model.Error();
}

TEST(DemoFiles, TheDemoModelSealsDeciphersAndReads) {
  testkit::TempStationRoot root;
  station::ModelFile model;
  ReadDemoModel("DEMO_X_V01", model);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(model.Notes().empty()) << model.Notes().front();
  EXPECT_TRUE(model.Sequence().Runnable());
  EXPECT_TRUE(model.Common().gsmBand);
  EXPECT_TRUE(model.Common().powerSupplyQex);  // the common module powers the phone from its supply
  EXPECT_EQ(model.Item(7).Double("Entry_2_Value_UL"), 512.0);
  EXPECT_EQ(model.Item(0).Value(4), 3.4);
  // The battery calibration names the board module's one phone (each
  // position has its own copy of the module).
  EXPECT_EQ(model.Item(0).IntValue(2), 1);
  EXPECT_FALSE(std::filesystem::exists(plat::MapPath(station::PlainCopyPath("DEMO_X_V01"))));  // the plain copy is gone

  // The GSM900 tuning values reach the module's records: a crystal whose
  // frequency falls as its trim rises, three temperature ranges with a
  // target each and one more, a ramp the capture can hold.
  const station::XoValues xo = station::GsmXoValues(model, 0, 0);
  EXPECT_EQ(xo.in.MsTxChannel, 62);
  EXPECT_LT(xo.in.Gradient, 0.0);
  EXPECT_EQ(xo.in.NumberOfTemperatures, 3);
  EXPECT_EQ(xo.in.PpmTargets[3], -0.3);
  EXPECT_EQ(xo.limits[7].low, 1.0);
  const twogtrim::SetupPowerCalAndPreDistIndata ramp = station::GsmPowerSetupValues(model, 0);
  EXPECT_LT(ramp.RampTop, 4096);
  EXPECT_LT(ramp.TriggerDelay, 0.0);
  const station::PowerCalValues power = station::GsmPowerCalValues(model, 0);
  EXPECT_EQ(power.in.Band, 900);
  EXPECT_EQ(power.in.ZoneTargets[5], 24.0);
  EXPECT_EQ(power.in.GmskMsTargets[11], 4.5);
  // The WCDMA TX calibration of band I: three channels, the AM sweep's 15
  // pointers; the PA planted at position 4 saturates below the Ppmax limit.
  const station::TxCalValues tx = station::WcdmaTxCalValues(model, 0);
  EXPECT_EQ(tx.in->NumberOfChannels, 3);
  EXPECT_EQ(tx.in->NumberOfPointerSettings, 15);
  EXPECT_EQ(tx.in->PpmaxTarget, 23.0);
  EXPECT_STREQ(tx.in->DoubleSweep, "NO");
  std::string error;
  const auto bench = testkit::ReadBenchFile(kDemo / "bench.ini", error);
  ASSERT_TRUE(bench) << error;
  const auto fault = bench->positions[3].faults.find(1);
  ASSERT_NE(fault, bench->positions[3].faults.end());
  EXPECT_EQ(fault->second.kind, testkit::BenchFault::Kind::WcdmaPaCeiling);
  EXPECT_LT(fault->second.value, tx.limits[3].low) << "TX_Calibration-dPmaxonCHfsr";
  EXPECT_GE(fault->second.value, tx.limits[0].low) << "TX_Calibration-dPfsr_cal passes: the maximum power fails";
}

// Position 2's second phone has the radio crystal that no trim reaches.
TEST(DemoFiles, TheBenchPlantsAFarOffCrystalAtPositionTwo) {
  std::string error;
  const auto bench = testkit::ReadBenchFile(kDemo / "bench.ini", error);
  ASSERT_TRUE(bench) << error;
  const testkit::BenchPosition& p2 = bench->positions[1];
  ASSERT_EQ(p2.faults.count(2), 1u);
  EXPECT_EQ(p2.faults.at(2).kind, testkit::BenchFault::Kind::XoPpm);
  EXPECT_GT(p2.faults.at(2).value, 12.8) << "beyond 32 coarse steps of 0.4 ppm";
}

// The verification model reads through the cipher as the calibration model
// does; between LOOP_START and LOOP_END it runs the WCDMA and GSM/EDGE test
// steps and nothing that tunes the phone or writes into it.
TEST(DemoFiles, TheVerificationModelTestsAndTunesNothing) {
  testkit::TempStationRoot root;
  station::ModelFile model;
  ReadDemoModel("DEMO_V_V01", model);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(model.Notes().empty()) << model.Notes().front();
  const station::TestSequence& sequence = model.Sequence();
  ASSERT_TRUE(sequence.Runnable());
  const std::vector<int> tests = {304, 305, 306, 307, 308, 504, 505};
  std::vector<int> run;
  for (int k = sequence.loopStartIndex + 1; k < sequence.loopEndIndex; ++k) {
    const int id = sequence.steps[static_cast<size_t>(k)];
    run.push_back(id);
    const bool tunes = (id >= 200 && id <= 206) || (id >= 400 && id <= 413) || id == 51 || id == 57 ||
                       (id >= 105 && id <= 109) || id == 19;
    EXPECT_FALSE(tunes) << "step " << k << " (id " << id << ")";
  }
  for (int id : tests) EXPECT_NE(std::find(run.begin(), run.end(), id), run.end()) << "id " << id;
  EXPECT_FALSE(std::filesystem::exists(plat::MapPath(station::PlainCopyPath("DEMO_V_V01"))));
}

}  // namespace
