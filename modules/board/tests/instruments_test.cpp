// The presence check, the generator, multimeter and JTAG clients over
// test-tree libraries, and two copies of the module keeping their own objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "benchplat/dynlib.h"
#include "board_bench.h"
#include "board_instruments.h"
#include "board_state.h"
#include "client_support.h"
#include "testkit/report_capture.h"
#include "testkit/temp_root.h"

namespace {

using boardverify::CheckInstruments;
using boardverify::State;
using clienttest::Reports;
using clienttest::Texts;

// Tests the instrument check, the library wrappers and the separation of module copies below the
// level of a full bench. StateTest fills the State() linked into the test by hand and reads the
// error that CheckInstruments stores. ClientTest runs the wrappers against fake libraries and
// compares the call log with the reports caught by Reports<n>, where the number keeps two
// callbacks apart. The last test loads two library files and works through looked-up addresses, so
// it does not touch the linked State().
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UtmNoData none{};
    SystemParams params{};
    utmSetup(&none, &none, &params);
  }
  // Assigning a fresh state destroys the wrappers a test put in, so the next test starts without
  // instruments.
  void TearDown() override { State() = boardverify::ModuleState{}; }
  // Joins function and message as "f|Invalid PSU object". The zeroed buffers make a bare "|" mean
  // that no error was stored.
  static std::string Stored() {
    char message[256] = {}, function[265] = {};
    moduleframe::TakeThreadError(message, sizeof message, function, sizeof function);
    return std::string(function) + "|" + message;
  }
  testkit::TempStationRoot root_;
};

TEST_F(StateTest, CheckInstrumentsTestsTheBitsInOrderAndTheDutNumberFirst) {
  auto& s = State();
  struct Case {
    const char* name;
    // The mask has one bit per object: 0x6 asks for the multimeter (0x2) and the VBAT supply
    // (0x4). When both are missing, the lower bit decides the message.
    int mask, dut;
    int result;
    const char* stored;
  } empty[] = {
      {"nothing asked", 0, 1, 0, "|"},
      {"meter before supply", 0x6, 1, 2060, "f|Invalid MultiMeter object"},
      {"vbat", 0x4, 1, 2060, "f|Invalid PSU object"},
      {"dcio", 0x8, 1, 2060, "f|Invalid PSU object"},
      {"no table", 0x10, 1, 2060, "f|Invalid DUT object"},
      {"fixture", 0x20, 1, 2060, "f|Invalid Fixture object"},
      {"controller", 0x40, 1, 2060, "f|Invalid Controller object"},
      {"switch", 0x80, 1, 2060, "f|Invalid Switch object"},
      {"audio", 0x100, 1, 2060, "f|Invalid Audio Source object"},
  };
  for (const Case& c : empty) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckInstruments(c.mask, c.dut, "f"), c.result);
    EXPECT_EQ(Stored(), c.stored);
  }
  // A table with an empty entry 2 and a filled entry 1; DUT 0 and 9 are
  // refused before the table is read.
  s.duts.reset(new std::unique_ptr<moduleframe::DutLibraryWrapper>[boardverify::kDutCount + 1]);
  // A wrapper without a loaded library is enough here, because the check looks at whether the
  // object is present and not at whether it works. The table has one entry more than kDutCount, so
  // a DUT number is used directly as its index.
  s.duts[1] = std::make_unique<moduleframe::DutLibraryWrapper>(nullptr);
  s.multimeter = std::make_unique<boardverify::imCMultiMeter>(nullptr);
  // The mask 0x6 comes back at the end of this table: the multimeter is now present, so the check
  // gets past it and stops at the supply.
  Case table[] = {
      {"entry", 0x12, 1, 0, "|"},
      {"empty entry", 0x10, 2, 2060, "f|Invalid DUT channel"},
      {"dut 0", 0x10, 0, 2060, "f|Invalid DUT channel"},
      {"dut 9", 0x10, 9, 2060, "f|Invalid DUT channel"},
      {"dut -1", 0x10, -1, 2060, "f|Invalid DUT channel"},
      {"meter present, supply not", 0x6, 1, 2060, "f|Invalid PSU object"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckInstruments(c.mask, c.dut, "f"), c.result);
    EXPECT_EQ(Stored(), c.stored);
  }
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports<1>::Clear(); }
  testkit::TempStationRoot root_;
  clienttest::FakeCalls calls_{root_.Path()};
};

TEST_F(ClientTest, TheGeneratorReportsMissingNamesAndFollowsANewCallback) {
  boardverify::CGenerator generator(Reports<1>::Mode());
  char type[32] = {};
  // A missing entry point is reported but does not fail the initialise, so the generator stays
  // usable for its other operations.
  ASSERT_EQ(generator.Initialize("Audio1", type, sizeof type, "fakegenerator_nophase.dll"), 0);
  EXPECT_STREQ(type, "SoundCard");
  EXPECT_EQ(Reports<1>::Last().text, "Unable to get the address to function 'CGenerator_SetPhase'.");
  EXPECT_EQ(Reports<1>::Last().caption, "ERROR in wrapper object of file fakegenerator_nophase.dll.");
  EXPECT_EQ(Reports<1>::Count(), 1u);
  // A second initialise keeps the handle.
  ASSERT_EQ(generator.Initialize("Audio1", type, sizeof type, nullptr), 0);
  generator.SetErrorMessageCallback(Reports<2>::Mode());
  // The second initialise came with a null file name and reused the loaded library: one
  // constructor call stands against two initialise calls.
  EXPECT_EQ(calls_.Count("CGenerator_Constructor"), 1u);
  EXPECT_EQ(calls_.Count("CGenerator_Initialize Audio1"), 2u);

  boardverify::CGenerator missing(Reports<1>::Mode());
  Reports<1>::Clear();
  // A library that does not load is a failure, unlike one that merely lacks a name. The generator
  // wrapper returns 1 for it.
  EXPECT_EQ(missing.Initialize("Audio1", type, sizeof type, "nosuch.dll"), 1);
  EXPECT_EQ(Texts<1>(), (std::vector<std::string>{"Unable to load \"nosuch.dll\""}));
  // Without a library the operations report with the new callback.
  Reports<2>::Clear();
  // The new callback is in force before the wrapper tries to pass it on to the library. That
  // attempt therefore already reports to Reports<2>, which explains the two texts there and the
  // count of 0 for Reports<1>.
  missing.SetErrorMessageCallback(Reports<2>::Mode());
  EXPECT_EQ(missing.Reset(), 1);
  EXPECT_EQ(Texts<2>(), (std::vector<std::string>{"Invalid address to function 'CGenerator_SetErrorMessageCallback'.",
                                                  "Invalid address to function 'CGenerator_Reset'."}));
  EXPECT_EQ(Reports<1>::Count(), 0u);
}

TEST_F(ClientTest, TheMultimeterReleasesWhenDeletedAndReportsItsOwnFailures) {
  {
    // The inner scope ends the wrapper's life before the log is read. A failed initialise must
    // still be followed by the driver's destructor, since its constructor had succeeded.
    boardverify::imCMultiMeter meter(Reports<1>::Mode());
    std::ofstream(root_.Path() / "meter-init", std::ios::trunc) << 3;
    char type[32] = {};
    EXPECT_EQ(meter.Initialize("Multimeter1", type, sizeof type, "fakemeter.dll"), 3);
  }
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"CMultiMeter_Constructor", "CMultiMeter_Initialize Multimeter1",
                                                      "CMultiMeter_Destructor"}));
  // The deleted wrapper has also unloaded the library. The file is asked for with a .dll name but
  // is mapped as .so.
  EXPECT_FALSE(clienttest::Mapped("/fakemeter.so"));
  Reports<1>::Clear();
  boardverify::imCMultiMeter meter(Reports<1>::Mode());
  char type[32] = {};
  // This library loads but has no multimeter functions. The lookup of each name is reported first,
  // and the call of the absent constructor then gives the last report and the result -1.
  EXPECT_EQ(meter.Initialize("Multimeter1", type, sizeof type, "fakegenerator_full.dll"), -1);
  const std::vector<std::string> texts = Texts<1>();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Unable to get the address to function \"CMultiMeter_Constructor\" in imCMultiMeter.");
  EXPECT_EQ(texts.back(), "Invalid address to function 'CMultiMeter_Constructor'.");
  double value = 0;
  // After the failed initialise an operation reports and returns -1 instead of calling through a
  // null address.
  EXPECT_EQ(meter.MeasureVoltageDc(&value, 8, 0.01), -1);
  EXPECT_EQ(Reports<1>::Last().text, "Invalid address to function 'CMultiMeter_MeasureVoltageDc'.");
  EXPECT_EQ(Reports<1>::Last().caption, "Error in wrapper object for file \"fakegenerator_full.dll\".");
}

TEST_F(ClientTest, TheJtagPlayerThatDoesNotLoadGivesOneFiftyFourLater) {
  boardverify::CimJTAG missing;
  // Initialise returns 0 even though nothing was loaded, so its result says nothing about the
  // player; the failure shows when a file is played.
  EXPECT_EQ(missing.Initialize("nosuch.dll"), 0);
  EXPECT_EQ(missing.SVFload("board.svf"), 154);
  boardverify::CimJTAG player;
  EXPECT_EQ(player.Initialize("fakejtag.dll"), 0);
  EXPECT_EQ(player.SVFload("flash.svf"), 0);
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"SVFload flash.svf"}));
}

// Two copies of the module, as the station loads them per position: each
// keeps its own objects and maps.
TEST(BoardCopiesTest, TwoCopiesKeepTheirOwnObjectsAndMaps) {
  testkit::TempStationRoot root;
  testkit::SimFixture jig({"Controller1"});
  ASSERT_TRUE(jig.Ok());
  const std::filesystem::path folder = plat::LibraryFolder();
  struct Copy {
    plat::LibraryHandle handle;
    UtmFunction setup, setupController, cleanupController;
    // utmResetController takes just the parameters, so it needs a pointer type of its own; a call
    // through UtmFunction would be undefined behaviour.
    int (*reset)(SystemParams*);
  } copies[2];
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path copy = root.Path() / ("boardverify_" + std::to_string(i) + ".so");
    // Each copy needs a file of its own, because the loader returns the image it already has when
    // the same file is opened twice, and both handles would then share one set of objects.
    ASSERT_TRUE(plat::CopyLibrary(folder / "boardverify.so", copy));
    copies[i].handle = plat::LoadLibrary(copy.string());
    ASSERT_NE(copies[i].handle, nullptr) << plat::LastLoadError();
    auto find = [&](const char* name) { return plat::GetProcAddress(copies[i].handle, name); };
    copies[i].setup = reinterpret_cast<UtmFunction>(find("utmSetup"));
    copies[i].setupController = reinterpret_cast<UtmFunction>(find("utmSetupController"));
    copies[i].cleanupController = reinterpret_cast<UtmFunction>(find("utmCleanupController"));
    copies[i].reset = reinterpret_cast<int (*)(SystemParams*)>(find("utmResetController"));
    ASSERT_TRUE(copies[i].setup && copies[i].setupController && copies[i].cleanupController && copies[i].reset);
  }
  // Different addresses for the same function prove that two separate images are loaded.
  EXPECT_NE(copies[0].reset, copies[1].reset);
  UtmNoData none{};
  SystemParams params = boardtest::Recorder::Params();
  for (Copy& c : copies) ASSERT_EQ(c.setup(&none, &none, &params), 0);
  boardverify::SetupJigIndata controller{"", "Controller1", true};
  ASSERT_EQ(copies[0].setupController(&controller, &none, &params), 0) << params.ErrorText;
  EXPECT_EQ(copies[0].reset(&params), 0);
  // The second copy went through utmSetup but never got a controller, so it must fail although the
  // first copy holds one. Both calls share params, so the text is that of the latest failure.
  EXPECT_EQ(copies[1].reset(&params), 2060);
  EXPECT_STREQ(params.ErrorText, "utmResetController\nInvalid Controller object");
  // The first copy's store was not touched by the second's failure.
  EXPECT_EQ(copies[0].reset(&params), 0);
  // The controller is released before the library is freed, because the code that destroys it
  // lives in that library.
  EXPECT_EQ(copies[0].cleanupController(&none, &none, &params), 0);
  for (Copy& c : copies) EXPECT_TRUE(plat::FreeLibrary(c.handle));
}

}  // namespace
