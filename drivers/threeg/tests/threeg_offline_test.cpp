// One identification on the bus server's own offline simulation: the
// instrument's answers come from its simulation file beside the bus server's
// library, as on a station run without instruments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "benchplat/dynlib.h"
#include "benchplat/registry.h"
#include "busdevice.h"
#include "cellprobe3.h"
#include "ifc_tester.h"
#include "recording_tester.h"
#include "testkit/capture.h"
#include "testkit/report_capture.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"

namespace threegtest {
namespace {

namespace fs = std::filesystem;
using R = testkit::Reports<61>;

TEST(ThreegOffline, IdentifiesFromASimulationFile) {
  testkit::ScopedVirtualClock clock;
  clock.SetAutoAdvance(true);
  testkit::TempStationRoot root("threeg-offline");
  testkit::EventCapture events;
  testkit::ScriptedPrompts prompts;
  RecordingClasses classes;

  const std::string id = "O" + std::to_string(getpid()) + "_UMTS";
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  ASSERT_EQ(hklm.Edit([&](plat::RegKey& hive) {
              hive.Delete("SOFTWARE\\Valmorin\\busbroker");
              plat::RegKey& tree = hive.Create("SOFTWARE\\Valmorin\\busbroker");
              tree.Create("BusDevice").Create("Sim").SetValue(plat::RegValue::String("Type", "COffLine"));
              plat::RegKey& instrument = tree.Create("Instrument").Create(id);
              instrument.SetValue(plat::RegValue::String("Type", ""));
              instrument.SetValue(plat::RegValue::String("BusDevice", "Sim"));
              plat::RegKey& logical = tree.Create("LogicalId").Create("3gppMobileTester1");
              logical.SetValue(plat::RegValue::String("Instrument", id));
              return true;
            }),
            plat::RegStatus::Ok);
  ASSERT_TRUE(BusReattachForTests());
  const fs::path folder = plat::ModuleFileOf(reinterpret_cast<const void*>(&BusReattachForTests)).parent_path();
  const fs::path file = folder / (id + ".ini");
  std::ofstream(file, std::ios::binary) << "[General]\nDefaultResponse=\nDefaultStatus=16\n"
                                        << "[*IDN?]\nDefault=ANRITSU,MT8820A,6200000001,10.2 003\\n\n";

  CIfc3gppMobileTester* handle = nullptr;
  char type[256] = {};
  EXPECT_EQ(ThreegppMobileTester_InitializeWithoutReset(&handle, R::Mode(), "3gppMobileTester1", type), 0)
      << R::Last().text;
  EXPECT_STREQ(type, "ANMT8820B");
  EXPECT_EQ(ModelLog::Get().created, (std::vector<int>{2}));
  ASSERT_NE(handle->Object(), nullptr);
  EXPECT_EQ(handle->Object()->FirmwareText(), "10.2 003");
  EXPECT_DOUBLE_EQ(handle->Object()->FirmwareVersion(), 10.2);
  // The base query waits for the simulated answer's notification.
  char answer[400] = {};
  EXPECT_EQ(ThreegppMobileTester_GetIdentification(handle, answer), 0);
  EXPECT_STREQ(answer, "ANRITSU");
  EXPECT_STREQ(answer + 100, "MT8820A");
  EXPECT_EQ(ThreegppMobileTester_Exit(handle), 0);
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace
}  // namespace threegtest
