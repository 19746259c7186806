// The station's start-up: settings file, bus-server tree (read back by the
// bus server in a process of its own), positions, library copies.
#include "stationcore/station_setup.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "benchplat/prompts.h"
#include "benchplat/registry.h"
#include "core_test_support.h"
#include "stationcore/text.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::EventRecorder;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

// Keeps every box with its caption and type and answers with the default.
class PromptLog : public plat::PromptSink {
 public:
  PromptLog() : previous_(plat::SetPromptSink(this)) {}
  ~PromptLog() override { plat::SetPromptSink(previous_); }
  int Ask(const plat::Prompt& prompt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    prompts_.push_back(prompt);
    return plat::DefaultAnswer(prompt.type);
  }
  std::vector<plat::Prompt> Prompts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return prompts_;
  }

 private:
  plat::PromptSink* previous_;
  std::mutex mutex_;
  std::vector<plat::Prompt> prompts_;
};

class FakeDevices : public StartupDevices {
 public:
  bool LoadJigBox() override {
    log.push_back("load jig");
    return true;
  }
  bool JigSelfTest(int phonePort) override {
    log.push_back(Format("jig COM%d", phonePort));
    return failingJigPorts.count(phonePort) == 0;
  }
  bool OpenInstruments(PositionInstruments& instruments) override {
    log.push_back(Format("open board %d supply %d tester %d", instruments.board, instruments.supplyAddress,
                         instruments.testerAddress));
    return failingBoards.count(instruments.board) == 0;
  }
  void CloseInstruments(PositionInstruments& instruments) override {
    log.push_back(Format("close board %d supply %d", instruments.board, instruments.supplyAddress));
  }
  SerialHandle OpenSerial(std::string_view name) override {
    log.push_back("serial " + std::string(name));
    return nextHandle++;
  }
  void CloseSerial(SerialHandle handle) override { log.push_back(Format("close serial %d", handle)); }

  std::vector<std::string> log;
  std::set<int> failingJigPorts;
  std::set<int> failingBoards;
  SerialHandle nextHandle = 40;
};

// The tree below a key: "[path]" lines in enumeration order, each followed
// by its values in their order.
void Dump(const plat::RegKey& key, const std::string& path, std::string& out) {
  out += "[" + path + "]\n";
  for (const plat::RegValue& value : key.Values()) {
    out += value.name + "=";
    out += value.type == plat::RegType::Dword ? Format("dword:%u", value.AsDword()) : "sz:" + value.AsString();
    out += "\n";
  }
  for (const plat::RegKey* sub : key.SubKeys()) Dump(*sub, path.empty() ? sub->Name() : path + "\\" + sub->Name(), out);
}

std::string BusTree() {
  auto tree = plat::Registry("HKEY_LOCAL_MACHINE").Read(kBusTreeRoot);
  if (!tree) return "(none)";
  std::string out;
  Dump(*tree, "", out);
  return out;
}

class StationSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallSettings(DataFile("setup/DTM_QEX_CAL.ini")); }

  void InstallSettings(const fs::path& from) { WriteFile(StationFile(), ReadFile(from)); }
  fs::path StationFile() const { return root_.DriveC("Dist/CONFIG/DTM_QEX_CAL.ini"); }

  TempStationRoot root_;
  EventRecorder events_;
  FakeDevices devices_;
  StationState station_;
};

// ---------------------------------------------------------------------------
// Port values

TEST(StationPortsTest, PortTextsAreCheckedBeforeTheyAreUsed) {
  const std::pair<const char*, int> comPorts[] = {
      {"COM3", 3},  {"COM255", 255}, {"COM003", 3},     {"COM0", -1},     {"COM256", -1}, {"COM3 x", -1},
      {"COM3x", -1}, {"com3", -1},   {"COM", -1},       {"NONE", -1},     {"", -1},       {"COM-2", -1},
      {"COM99999999999999999999", -1},
  };
  for (const auto& [text, port] : comPorts) EXPECT_EQ(ParseComPort(text), port) << text;

  const std::pair<const char*, GpibPlace> supplies[] = {
      {"GPIB105", {1, 5}},  {"GPIB5", {0, 5}},     {"GPIB099", {0, 99}}, {"GPIB1130", {11, 30}},
      {"GPIB1205", {0, -1}}, {"GPIB131", {0, -1}}, {"GPIB-5", {0, -1}},  {"NONE", {0, -1}},
      {"GPIB10x", {0, -1}},
  };
  for (const auto& [text, place] : supplies) EXPECT_EQ(ParseSupplyPort(text), place) << text;

  const std::pair<const char*, int> testers[] = {
      {"GPIB114", 14}, {"GPIB1514", 14}, {"GPIB030", 30}, {"GPIB150", -1}, {"GPIB099", -1}, {"NONE", -1},
  };
  for (const auto& [text, address] : testers) EXPECT_EQ(ParseTesterPort(text), address) << text;

  const std::pair<const char*, const char*> robots[] = {
      {"COM1", "COM1"},    {"GPIB102", "GPIB102"}, {"GPIB131", ""}, {"GPIB12", ""}, {"GPIB1023", ""},
      {"COM1;rm -rf", ""}, {"COM12345678", ""},    {"", ""},
  };
  for (const auto& [text, port] : robots) EXPECT_EQ(RobotPortText(text), port) << text;
}

// ---------------------------------------------------------------------------
// Settings file

TEST_F(StationSetupTest, TheSettingsFileIsReadWithItsDefaults) {
  const StationSettings s = ReadStationSettings(StationFile(), false);
  EXPECT_EQ(s.robotPort, "COM1");
  EXPECT_FALSE(s.oneRobotMode);
  EXPECT_TRUE(s.monFailSignal);
  EXPECT_EQ(s.showBusbroker, 0);
  EXPECT_EQ(s.hwVersion, "REV 0.3");
  // The line-mode keys keep their defaults.
  EXPECT_EQ(s.workPosition, 0);
  EXPECT_EQ(s.endBand, "EGSM");
  EXPECT_FALSE(s.tolvunBootOn);
  EXPECT_EQ(s.cellMode, CellMode::OnePCell);
  EXPECT_TRUE(s.onePCell);
  EXPECT_FALSE(s.blockCell);
  EXPECT_TRUE(s.loopTest);
  EXPECT_TRUE(s.separating);
  EXPECT_FALSE(s.separating2Port);
  EXPECT_EQ(s.switchPorts, (std::array<std::string, 4>{"COM11", "", "", "COM14"}));

  struct Expected {
    int phone, tester, supply, board;
  };
  const Expected expected[kPositions] = {{3, 14, 5, 0},  {4, 15, 6, 0},  {-1, -1, -1, 0}, {6, 14, 5, 1},
                                         {7, -1, 99, 0}, {-1, 20, 21, 0}, {-1, -1, -1, 0}, {10, 18, 8, 2}};
  for (int i = 0; i < kPositions; ++i) {
    SCOPED_TRACE(i);
    const PositionSettings& p = s.positions[static_cast<size_t>(i)];
    EXPECT_EQ(p.phonePort, expected[i].phone);
    EXPECT_EQ(p.testerAddress, expected[i].tester);
    EXPECT_EQ(p.supplyAddress, expected[i].supply);
    EXPECT_EQ(p.board, expected[i].board);
  }
  EXPECT_DOUBLE_EQ(s.positions[0].gpsCellPower, -95.5);
  EXPECT_DOUBLE_EQ(s.positions[1].gpsCellPower, -90.0);

  // The rejected values are noted.
  std::vector<std::string> notes;
  for (const plat::EventRecord& record : events_.Records()) notes.push_back(record.text);
  EXPECT_EQ(notes, (std::vector<std::string>{"[COMMON] SWITCH_COM_02 \"COM12;x\" names no COM port",
                                             "[PHONE06] HHPP_COM \"COM999\" names no COM port"}));

  // Line mode reads its keys (the end band cut to 14 characters).
  const StationSettings line = ReadStationSettings(StationFile(), true);
  EXPECT_EQ(line.workPosition, 1);
  EXPECT_TRUE(line.sleepCurrent);
  EXPECT_EQ(line.monWorkCount, 50);
  EXPECT_EQ(line.monFailCount, 3);
  EXPECT_EQ(line.totalTestCount, 1000);
  EXPECT_DOUBLE_EQ(line.totalFailRate, 15.0);
  EXPECT_EQ(line.endBand, "GSM850 AND MOR");
  EXPECT_EQ(line.hwVersion, "MP 1.000");
}

// ---------------------------------------------------------------------------
// SetupStation

TEST_F(StationSetupTest, SetupStationBuildsThePositionsFromTheSettings) {
  devices_.failingJigPorts = {4};  // position 2
  devices_.failingBoards = {1};    // position 4
  station_.SetFeedMode(kFeedManual);
  {
    StationStartup startup(station_, devices_);
    EXPECT_EQ(startup.SetupStation(), std::nullopt);
    EXPECT_TRUE(startup.TreeWritten());
    EXPECT_TRUE(startup.JigBoxLoaded());
    EXPECT_EQ(devices_.log, (std::vector<std::string>{
                                "load jig",
                                "jig COM3", "open board 0 supply 5 tester 14",
                                "jig COM4", "open board 0 supply 6 tester 15",
                                "jig COM6", "open board 1 supply 5 tester 14",
                                "jig COM7", "open board 0 supply 99 tester -1",
                                "jig COM10", "open board 2 supply 8 tester 18",
                                "serial COM11", "serial COM14",
                            }));
    // Status by position: 3 and 7 have nothing, 2 failed its jig box, 4 its
    // instruments; 6 has no valid phone port but a supply, so it stays.
    const int status[kPositions] = {1, -1, -1, -1, 1, 1, -1, 1};
    for (int i = 0; i < kPositions; ++i) {
      SCOPED_TRACE(i);
      const PositionSetup& position = startup.Position(i);
      ASSERT_NE(position.worker, nullptr);
      EXPECT_EQ(position.worker->Position(), i);
      EXPECT_EQ(position.worker->InitState(), status[i]);
      EXPECT_NE(position.placeEvent, nullptr);
      EXPECT_EQ(station_.PositionState(i), kPositionActive);
    }
    EXPECT_EQ(startup.Position(3).instruments.board, 1);
    EXPECT_EQ(startup.Position(3).instruments.supplyAddress, 5);
    EXPECT_EQ(startup.Position(3).instruments.testerAddress, 14);
    // What the runners read of the settings file: the jig-box boot flag and
    // the GPS cell power go to every worker; a position that skips the GPIB
    // work keeps -1 for its board and addresses.
    struct Expected {
      int position, phonePort, testerAddress, supplyAddress, board;
      double gpsCellPower;
    } const handed[] = {
        {0, 3, 14, 5, 0, -95.5},
        {3, 6, 14, 5, 1, -90.0},
        {5, kNoPort, -1, -1, -1, -90.0},  // no valid phone port: no GPIB work
        {6, kNoPort, -1, -1, -1, -90.0},  // no section at all
    };
    for (const Expected& e : handed) {
      SCOPED_TRACE(e.position);
      const WorkerSettings& w = startup.Position(e.position).worker->Settings();
      EXPECT_EQ(w.phonePort, e.phonePort);
      EXPECT_EQ(w.testerAddress, e.testerAddress);
      EXPECT_EQ(w.supplyAddress, e.supplyAddress);
      EXPECT_EQ(w.board, e.board);
      EXPECT_DOUBLE_EQ(w.gpsCellPower, e.gpsCellPower);
      EXPECT_FALSE(w.tolvunBootOn);  // TOLVUN_BOOT_ON=0
    }
    EXPECT_EQ(startup.SetUpCount(), 5);
    EXPECT_EQ(startup.FirstUsablePosition(), 0);
    EXPECT_EQ(startup.SwitchPort(0), 40);
    EXPECT_EQ(startup.SwitchPort(1), kNoSerialPort);
    EXPECT_EQ(startup.SwitchPort(3), 41);

    EXPECT_EQ(station_.FeedMode(), kFeedRobot);
    EXPECT_EQ(station_.options.cellMode, CellMode::OnePCell);
    EXPECT_TRUE(station_.options.loopTest);
    EXPECT_TRUE(station_.options.separating);
    EXPECT_FALSE(station_.options.separating2Port);
    devices_.log.clear();
  }
  // The end of the start-up closes what it opened.
  EXPECT_EQ(devices_.log, (std::vector<std::string>{
                              "close board 0 supply 5", "close board 0 supply 6", "close board 1 supply 5",
                              "close board 0 supply 99", "close board 2 supply 8", "close serial 40",
                              "close serial 41",
                          }));
}

TEST_F(StationSetupTest, TheBusTreeIsRebuiltFromNothingInItsOrder) {
  // What an earlier start left: a position that is "NONE" now, and a key of
  // another program beside the tree.
  plat::Registry registry("HKEY_LOCAL_MACHINE");
  ASSERT_EQ(registry.Edit([](plat::RegKey& hive) {
    hive.Create(std::string(kBusTreeRoot) + "\\Instrument\\MobileTester3")
        .SetValue(plat::RegValue::Dword("Address", 7));
    hive.Create("SOFTWARE\\Other").SetValue(plat::RegValue::String("Keep", "me"));
    return true;
  }),
            plat::RegStatus::Ok);

  StationStartup startup(station_, devices_);
  ASSERT_EQ(startup.SetupStation(), std::nullopt);
  EXPECT_EQ(BusTree(), ReadFile(DataFile("setup/bus_tree.txt")));
  EXPECT_EQ(registry.GetValue("SOFTWARE\\Other", "Keep")->AsString(), "me");
}

TEST_F(StationSetupTest, TheBusServerOfANewProcessResolvesEveryPositionsIds) {
#ifndef SETUP_TREE_PROBE
  GTEST_SKIP() << "the bus server is not part of this build";
#else
  {
    StationStartup startup(station_, devices_);
    ASSERT_EQ(startup.SetupStation(), std::nullopt);
  }
  std::string command = "BENCHDESK_ROOT='" + root_.Path().string() + "' '" SETUP_TREE_PROBE "'";
  std::string expected;
  for (int n = 1; n <= kPositions; ++n) {
    const std::string ids[] = {Format("Zirovodur%d-1", n),       Format("Zirovodur%d-2", n),
                               Format("Zirovodur%d-3", n),       Format("3gppMobileTester%d", n),
                               Format("GsmMobileTester%d", n),   Format("PowerSupplyVbat%d", n),
                               Format("PowerSupplyDCIO%d", n)};
    const bool written = n == 1 || n == 2 || n == 4 || n == 5 || n == 8;
    const std::string answers[] = {
        Format("0 SerialZirovodur%d -1 -1 ", n), Format("0 SerialZirovodur%d -1 -1 ", n),
        Format("0 SerialZirovodur%d -1 -1 ", n), Format("0 MobileTester%d -1 0 ", n),
        Format("0 MobileTester%d -1 -1 ", n),    Format("0 PowerSupply%d -1 1 ", n),
        Format("0 PowerSupply%d -1 2 ", n)};
    for (size_t i = 0; i < std::size(ids); ++i) {
      command += " " + ids[i];
      expected += ids[i] + ": " + (written ? answers[i] : std::string("-1  -1 -1 ")) + "\n";
    }
  }
  for (const char* id : {"Controller1", "KormatGUI", "Switch1"}) {
    command += std::string(" ") + id;
    expected += std::string(id) + ": 0 Fixture1 -1 -1 \n";
  }
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, expected);
#endif
}

TEST_F(StationSetupTest, AMissingSettingsFileEndsTheStartWithAFailure) {
  fs::remove(StationFile());
  PromptLog prompts;
  StationStartup startup(station_, devices_);
  const StartupExit exit = startup.SetupStation();
  ASSERT_TRUE(exit.has_value());
  EXPECT_NE(*exit, 0);
  const std::vector<plat::Prompt> shown = prompts.Prompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "C:\\Dist\\Config\\DTM_QEX_CAL.ini file not found!");
  EXPECT_EQ(shown[0].caption, "File not found");
  EXPECT_EQ(shown[0].type & plat::kMbIconError, plat::kMbIconError);
  EXPECT_TRUE(devices_.log.empty());
  EXPECT_EQ(startup.Position(0).worker, nullptr);
  EXPECT_EQ(BusTree(), "(none)");
}

TEST_F(StationSetupTest, AFailedRegistryWriteEndsTheStartThereWithANote) {
  // A hive that the registry cannot read is left as it is.
  WriteFile(root_.Path() / "registry" / "HKLM.reg", "this is no registry\n");
  StationStartup startup(station_, devices_);
  EXPECT_EQ(startup.SetupStation(), std::nullopt);
  EXPECT_FALSE(startup.TreeWritten());
  EXPECT_EQ(devices_.log, std::vector<std::string>{"load jig"});
  for (int i = 0; i < kPositions; ++i) EXPECT_EQ(startup.Position(i).worker, nullptr) << i;
  EXPECT_EQ(startup.SwitchPort(0), kNoSerialPort);
  bool noted = false;
  for (const plat::EventRecord& record : events_.Records()) {
    noted = noted || (record.type == plat::EventType::Error &&
                      record.text.find("registry tree was not written") != std::string::npos);
  }
  EXPECT_TRUE(noted);
}

TEST_F(StationSetupTest, LineModeWritesTheHardwareVersionAndReadsItsKeys) {
  StationStartup startup(station_, devices_);
  StartupOptions options;
  options.lineMode = true;
  options.hwVersion = "LINE 2.0";
  ASSERT_EQ(startup.SetupStation(options), std::nullopt);
  EXPECT_EQ(plat::ProfileString(StationFile(), "PARAMETERS", "HW_VERSION"), "LINE 2.0");
  EXPECT_EQ(startup.Settings().hwVersion, "LINE 2.0");
  EXPECT_EQ(startup.Settings().monFailCount, 3);
  EXPECT_EQ(station_.options.workPosition, 1);
  EXPECT_TRUE(station_.options.sleepCurrent);
  // The rest of the file is as it was.
  EXPECT_EQ(plat::ProfileString(StationFile(), "PHONE04", "DCPS_COM"), "GPIB105");
}

// ---------------------------------------------------------------------------
// Library copies

class LibraryCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "library-copies-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  fs::path folder_;
};

TEST_F(LibraryCopyTest, EveryPositionGetsItsCopyOfTheTenLibraries) {
  for (const char* name : kPositionLibraries) WriteFile(folder_ / (std::string(name) + ".so"), name);
  WriteFile(folder_ / "twogtrim_3.so", "an old copy");
  EXPECT_EQ(CopyPositionLibraries(folder_), std::nullopt);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 10 + 80);  // no temporary file is left behind
  for (int i = 0; i < kPositions; ++i) {
    for (const char* name : kPositionLibraries) {
      EXPECT_EQ(ReadFile(folder_ / Format("%s_%d.so", name, i)), name) << name << i;
    }
  }
  // The shared libraries are not copied.
  EXPECT_FALSE(fs::exists(folder_ / "sharedsteps_0.so"));
}

TEST_F(LibraryCopyTest, AFailedCopyTellsTheOperatorAndEndsTheStart) {
  for (const char* name : kPositionLibraries) {
    if (std::string(name) != "cellprobe2") WriteFile(folder_ / (std::string(name) + ".so"), name);
  }
  PromptLog prompts;
  const StartupExit exit = CopyPositionLibraries(folder_);
  ASSERT_TRUE(exit.has_value());
  EXPECT_NE(*exit, 0);
  const std::vector<plat::Prompt> shown = prompts.Prompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, (folder_ / "cellprobe2.so").string() + " 파일 복사 실패");
  EXPECT_EQ(shown[0].caption, "파일 복사");
  EXPECT_EQ(shown[0].type & plat::kMbIconError, plat::kMbIconError);
  EXPECT_FALSE(fs::exists(folder_ / "cellprobe2_0.so"));
  EXPECT_FALSE(fs::exists(folder_ / "boardverify_0.so"));
}

TEST_F(LibraryCopyTest, TwoPositionsCopiesKeepSeparateGlobalsAndALoadedCopySurvivesTheNext) {
  for (const char* name : kPositionLibraries) {
    fs::copy_file(fs::path(FAKEBIND_DIR) / "fakebind_twogtrim.so", folder_ / (std::string(name) + ".so"));
  }
  ASSERT_EQ(CopyPositionLibraries(folder_), std::nullopt);
  plat::LibraryHandle first = plat::LoadLibrary((folder_ / "twogtrim_0.so").string());
  plat::LibraryHandle second = plat::LoadLibrary((folder_ / "twogtrim_1.so").string());
  ASSERT_NE(first, nullptr) << plat::LastLoadError();
  ASSERT_NE(second, nullptr) << plat::LastLoadError();
  ASSERT_NE(first, second);
  auto bump = [](plat::LibraryHandle library) {
    return reinterpret_cast<int (*)()>(plat::GetProcAddress(library, "fakeBump"))();
  };
  EXPECT_EQ(bump(first), 1);
  EXPECT_EQ(bump(first), 2);
  EXPECT_EQ(bump(second), 1);
  // The next start copies again while this process has the copies loaded:
  // the loaded ones keep working with their own state.
  ASSERT_EQ(CopyPositionLibraries(folder_), std::nullopt);
  EXPECT_EQ(bump(first), 3);
  EXPECT_EQ(bump(second), 2);
  EXPECT_TRUE(plat::FreeLibrary(first));
  EXPECT_TRUE(plat::FreeLibrary(second));
}

}  // namespace
}  // namespace station
