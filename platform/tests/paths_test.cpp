// Windows-style paths on the station root: the root from the environment,
// drive and backslash mapping, case-insensitive lookup, and names from
// outside kept inside their folder.
#include "benchplat/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using plat::IsPlainFileName;
using plat::MapPath;
using plat::PathInFolder;

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paths_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    root_ = dir_ / "root";
    plat::SetStationRoot(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    plat::SetStationRoot({});
  }
  void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  fs::path dir_, root_;
};

TEST_F(PathsTest, RootFromTheEnvironment) {
  {
    EnvVar root("BENCHDESK_ROOT", "/srv/bench");
    EnvVar xdg("XDG_DATA_HOME", "/xdg");
    plat::SetStationRoot({});
    EXPECT_EQ(plat::StationRoot(), fs::path("/srv/bench"));
  }
  {
    EnvVar root("BENCHDESK_ROOT", nullptr);
    EnvVar xdg("XDG_DATA_HOME", "/xdg");
    plat::SetStationRoot({});
    EXPECT_EQ(plat::StationRoot(), fs::path("/xdg/benchdesk"));
  }
  {
    EnvVar root("BENCHDESK_ROOT", "");
    EnvVar xdg("XDG_DATA_HOME", "relative/xdg");  // ignored, as the XDG rules say
    EnvVar home("HOME", "/home/operator");
    plat::SetStationRoot({});
    EXPECT_EQ(plat::StationRoot(), fs::path("/home/operator/.local/share/benchdesk"));
  }
  {
    // A relative root is made absolute once, so a later chdir does not move it.
    EnvVar root("BENCHDESK_ROOT", "rel/root");
    plat::SetStationRoot({});
    EXPECT_EQ(plat::StationRoot(), fs::current_path() / "rel/root");
  }
  plat::SetStationRoot("/explicit");
  EXPECT_EQ(plat::StationRoot(), fs::path("/explicit"));
}

TEST_F(PathsTest, RootIsThreadSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        fs::path p = plat::StationRoot();
        ASSERT_TRUE(p == fs::path("/r/a") || p == fs::path("/r/b") || p == root_);
      }
    });
  for (int i = 0; i < 2000; ++i) plat::SetStationRoot(i % 2 ? "/r/a" : "/r/b");
  stop = true;
  for (auto& t : threads) t.join();
}

TEST_F(PathsTest, DrivesAndBackslashes) {
  EXPECT_EQ(MapPath("C:\\Dist\\CONFIG\\DTM_QEX_CAL.ini"), root_ / "drive_c/Dist/CONFIG/DTM_QEX_CAL.ini");
  EXPECT_EQ(MapPath("c:\\Program Files\\Win32\\x.edl"), root_ / "drive_c/Program Files/Win32/x.edl");
  EXPECT_EQ(MapPath("D:/data/x.csv"), root_ / "drive_d/data/x.csv");
  EXPECT_EQ(MapPath("C:"), root_ / "drive_c");
  EXPECT_EQ(MapPath("C:relative.txt"), root_ / "drive_c/relative.txt");
  EXPECT_EQ(MapPath("\\Dist\\x.ini"), root_ / "drive_c/Dist/x.ini");
  EXPECT_EQ(MapPath("\\\\host\\share\\x"), root_ / "unc/host/share/x");
  EXPECT_EQ(MapPath("C:\\Dist\\\\CONFIG\\.\\x.ini\\"), root_ / "drive_c/Dist/CONFIG/x.ini");
  // ".." never climbs above the drive's root.
  EXPECT_EQ(MapPath("C:\\..\\..\\etc\\passwd"), root_ / "drive_c/etc/passwd");
  EXPECT_EQ(MapPath("C:\\Dist\\..\\DGS\\LOGS"), root_ / "drive_c/DGS/LOGS");
  // Relative paths stay relative to the working folder.
  EXPECT_EQ(MapPath(".\\Model\\x.mdl"), fs::path("Model/x.mdl"));
  EXPECT_EQ(MapPath(".\\data"), fs::path("data"));
  EXPECT_EQ(MapPath("..\\up\\x"), fs::path("../up/x"));
  EXPECT_EQ(MapPath("."), fs::path("."));
  EXPECT_EQ(MapPath(""), fs::path(""));
  // POSIX paths keep their place.
  EXPECT_EQ(MapPath("/tmp/some/where"), fs::path("/tmp/some/where"));
  EXPECT_EQ(MapPath("/../etc"), fs::path("/etc"));
}

TEST_F(PathsTest, ExistingComponentsAreFoundWithoutRegardToCase) {
  Touch(root_ / "drive_c/Dist/CONFIG/DTM_QEX_CAL.ini");
  EXPECT_EQ(MapPath("C:\\DIST\\config\\dtm_qex_cal.INI"), root_ / "drive_c/Dist/CONFIG/DTM_QEX_CAL.ini");
  // Missing components keep the case given, below the found ones.
  EXPECT_EQ(MapPath("C:\\dist\\NewFolder\\New.txt"), root_ / "drive_c/Dist/NewFolder/New.txt");
  // An exact name wins over other spellings; otherwise the first in name order.
  Touch(root_ / "drive_c/Case/abc");
  Touch(root_ / "drive_c/Case/ABC");
  Touch(root_ / "drive_c/Case/Abc");
  EXPECT_EQ(MapPath("C:\\Case\\abc"), root_ / "drive_c/Case/abc");
  EXPECT_EQ(MapPath("C:\\Case\\aBC"), root_ / "drive_c/Case/ABC");
  // POSIX and relative paths are looked up the same way.
  EXPECT_EQ(MapPath((dir_ / "ROOT/DRIVE_C/dist").string()), root_ / "drive_c/Dist");
  const fs::path cwd = fs::current_path();
  fs::current_path(root_ / "drive_c");
  EXPECT_EQ(MapPath(".\\DIST\\Config"), fs::path("Dist/CONFIG"));
  fs::current_path(cwd);
}

TEST_F(PathsTest, PlainFileNames) {
  for (const char* good : {"SN123456", "MODEL_A_1.0.mdl", "a b", "...", "한국어.csv", "x-y+z=1"})
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "..\\x", "../x", "C:x", "x:y", "tab\there", "nl\n",
                          "\x7f"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_TRUE(IsPlainFileName(std::string(255, 'n')));
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'n')));
}

TEST_F(PathsTest, NamesFromOutsideStayInTheirFolder) {
  const fs::path folder = root_ / "drive_c/DGS/LOGS";
  EXPECT_EQ(PathInFolder(folder, "SN0001.txt"), folder / "SN0001.txt");
  for (const char* escape : {"../../etc/passwd", "..", "..\\..\\x", "/etc/passwd", "C:\\x", "a/../../b", ""})
    EXPECT_FALSE(PathInFolder(folder, escape)) << escape;
  // An existing file that differs in case is found.
  Touch(folder / "Model_X.mdl");
  EXPECT_EQ(PathInFolder(folder, "MODEL_x.MDL"), folder / "Model_X.mdl");
}

}  // namespace
