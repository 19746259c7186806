// imController, imFixture and imSwitch over the real jig library on a
// simulated jig, and over test-tree jig libraries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_support.h"
#include "moduleframe/jig_wrappers.h"
#include "testkit/sim_fixture.h"
#include "testkit/temp_root.h"

namespace {

using clienttest::FakeCalls;
using clienttest::Mapped;
using clienttest::Reports;
using clienttest::Texts;
using moduleframe::imController;
using moduleframe::imFixture;
using moduleframe::imSwitch;

class JigWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  testkit::TempStationRoot root_;
  FakeCalls calls_{root_.Path()};
};

TEST_F(JigWrappersTest, TheThreeWrappersDriveTheJigThroughTheLibrary) {
  testkit::SimFixture jig({"Controller1", "Fixture1", "Switch1"});
  ASSERT_TRUE(jig.Ok());
  imController controller(Reports<1>::Mode());
  imFixture fixture(Reports<1>::Mode());
  imSwitch matrix(Reports<1>::Mode());
  std::string description;
  ASSERT_EQ(controller.Initialize("Controller1", &description, "rigmate.dll"), 0) << Reports<1>::Last().text;
  EXPECT_EQ(description, "SimFixture jig");
  ASSERT_EQ(fixture.Initialize("Fixture1", nullptr, "rigmate.dll"), 0);
  ASSERT_EQ(matrix.Initialize("Switch1", nullptr, "rigmate.dll"), 0);
  EXPECT_EQ(controller.SetString("PowerChannel0", "On"), 0);
  EXPECT_EQ(controller.SetDouble("UartVoltage", 2.8), 0);
  EXPECT_TRUE(jig.Line("PowerChannel0"));
  EXPECT_DOUBLE_EQ(jig.Value("UartVoltage"), 2.8);
  double temperature = 0;
  EXPECT_EQ(fixture.GetDouble("TempSensor1", &temperature), 0);
  EXPECT_DOUBLE_EQ(temperature, 25.0);
  EXPECT_EQ(matrix.Connect("BDATA", "DMM"), 0);
  EXPECT_TRUE(jig.Connected("BDATA", "DMM"));
  EXPECT_EQ(matrix.Disconnect("BDATA", "DMM"), 0);
  EXPECT_TRUE(jig.Connections().empty());
  // The library's own failure passes through with its report.
  EXPECT_EQ(controller.SetString("PowerChannel7", "On"), 2);
  EXPECT_EQ(Reports<1>::Last().text, "Unknown line PowerChannel7 in udControllerSetString.");
  EXPECT_EQ(Reports<1>::Last().caption, "rigmate Controller1");
}

// Eight phones' controllers and switches on one library file: a clean-up
// (Release, then the destructor) frees it once, so the others go on and the
// file stays loaded until the last goes.
TEST_F(JigWrappersTest, EightControllersAndEightSwitchesShareOneLibraryUntilTheLastGoes) {
  std::vector<std::string> names;
  for (int i = 1; i <= 8; ++i) {
    names.push_back("Controller" + std::to_string(i));
    names.push_back("Switch" + std::to_string(i));
  }
  testkit::SimFixture jig(names);
  ASSERT_TRUE(jig.Ok());
  std::vector<std::unique_ptr<imController>> controllers;
  std::vector<std::unique_ptr<imSwitch>> switches;
  for (int i = 1; i <= 8; ++i) {
    controllers.push_back(std::make_unique<imController>(Reports<1>::Mode()));
    switches.push_back(std::make_unique<imSwitch>(Reports<1>::Mode()));
    ASSERT_EQ(controllers.back()->Initialize(("Controller" + std::to_string(i)).c_str(), nullptr, "rigmate.dll"), 0);
    ASSERT_EQ(switches.back()->Initialize(("Switch" + std::to_string(i)).c_str(), nullptr, "rigmate.dll"), 0);
  }
  for (size_t gone = 0; gone < 8; ++gone) {
    SCOPED_TRACE(gone);
    controllers[gone]->Release();
    controllers[gone].reset();
    switches[gone]->Release();
    switches[gone].reset();
    for (size_t i = gone + 1; i < 8; ++i) {
      EXPECT_EQ(controllers[i]->SetString("CTS_ON", gone % 2 ? "Off" : "On"), 0);
      EXPECT_EQ(switches[i]->Connect("SimCard", "SimConnector"), 0);
    }
    EXPECT_EQ(Mapped("/rigmate.so"), gone < 7);
  }
  EXPECT_EQ(Reports<1>::Count(), 0u);
}

TEST_F(JigWrappersTest, FailuresOfTheFileAndItsNamesGiveTheirCodesAndReports) {
  struct Case {
    const char* what;
    std::function<moduleframe::JigWrapper*(ErrorMessageCallback)> make;
    const char* file;
    int result;
    std::vector<std::string> reports;
  } cases[] = {
      {"no file", [](ErrorMessageCallback cb) { return new imController(cb); }, "nosuch.dll", 2060,
       {"Unable to load file nosuch.dll."}},
      {"no name", [](ErrorMessageCallback cb) { return new imController(cb); }, nullptr, 2060,
       {"Unable to load file ."}},
      {"no initialise", [](ErrorMessageCallback cb) { return new imFixture(cb); }, "fakerig_nofixtureinit.dll", 2060,
       {"Unable to get the address to function \"udFixtureInitialize\".",
        "Unable to initialize imFixture, the functionpointer is missing."}},
      {"initialise fails", [](ErrorMessageCallback cb) { return new imSwitch(cb); }, "fakerig_init3.dll", 3, {}},
      {"no connect", [](ErrorMessageCallback cb) { return new imSwitch(cb); }, "fakerig_noconnect.dll", 0,
       {"Unable to get the address to function \"udSwitchConnect\"."}},
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (silent ? " silent" : ""));
      std::unique_ptr<moduleframe::JigWrapper> wrapper(c.make(silent ? nullptr : Reports<1>::Mode()));
      EXPECT_EQ(wrapper->Initialize("Jig3", nullptr, c.file), c.result);
      EXPECT_EQ(Texts<1>(), silent ? std::vector<std::string>{} : c.reports);
      if (c.result != 0) {  // a failed Initialize has released
        EXPECT_EQ(wrapper->Handle(), 0);
        EXPECT_TRUE(wrapper->FileName().empty());
        EXPECT_FALSE(Mapped("/fakerig_"));
      }
    }
  }
  EXPECT_EQ(calls_.Count("udSwitchInitialize Jig3 1024"), 4u);  // also the library's buffer size

  // Without udSwitchConnect: Connect reports, Disconnect works; a second
  // Initialize is refused and keeps the handle.
  imSwitch matrix(Reports<1>::Mode());
  ASSERT_EQ(matrix.Initialize("Jig3", nullptr, "fakerig_noconnect.dll"), 0);
  const RigHandle handle = matrix.Handle();
  Reports<1>::Clear();
  EXPECT_EQ(matrix.Connect("BDATA", "Load"), 2060);
  EXPECT_EQ(matrix.Disconnect("BDATA", "Load"), 0);
  EXPECT_EQ(matrix.Initialize("Jig4", nullptr, "fakerig_full.dll"), 2060);
  EXPECT_EQ(matrix.Handle(), handle);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Invalid address to function \"SwitchConnect\".",
                                                  "imSwitch can only be Initialized once"}));
  calls_.Clear();
  matrix.Release();
  matrix.Release();
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"udSwitchCleanup"}));
  EXPECT_FALSE(Mapped("/fakerig_noconnect.so"));
  EXPECT_EQ(matrix.Connect("BDATA", "Load"), 2060);  // released: nothing calls into the freed library

  // A wrapper never initialised releases nothing.
  imController idle(Reports<1>::Mode());
  idle.Release();
  EXPECT_TRUE(idle.FileName().empty());
}

}  // namespace
