// Both WCDMA modules loaded as the station loads them (a copy per position),
// set up and cleaned up over the test-tree tester driver and phone library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_support.h"
#include "module_fixture.h"
#include "testkit/temp_root.h"
#include "testkit/virtual_clock.h"
#include "threegtrim.h"
#include "threegverify.h"

namespace fs = std::filesystem;

namespace {

using clienttest::FakeCalls;

using namespace threegtest;

// One loaded copy of a module.
struct Copy {
  // Copies the module to a file of its own before loading it. Loading one path twice gives the
  // same library with the same globals, so separate files are what give two copies separate
  // clients and flags. A failed copy or load is recorded as a test failure, and library stays
  // null.
  Copy(const fs::path& from, const fs::path& to) {
    EXPECT_TRUE(plat::CopyLibrary(from, to));
    library = plat::LoadLibrary(to.string());
    EXPECT_NE(library, nullptr) << plat::LastLoadError();
  }
  ~Copy() {
    if (library) plat::FreeLibrary(library);
  }
  // Looks the export up by name and calls it with fresh parameters, so ErrorText() tells about the
  // latest call and never about an earlier one. A missing export counts as a test failure and
  // gives -1 instead of a call through null. The two callbacks have to be set again after the
  // reset, which is why errorCallback is kept outside params.
  int Call(const char* name, void* in, void* out) {
    auto entry = reinterpret_cast<UtmFunction>(plat::GetProcAddress(library, name));
    EXPECT_NE(entry, nullptr) << name;
    params = SystemParams{};
    params.LogCallback = &RecordLine;
    params.ErrorCallback = errorCallback;
    return entry ? entry(in, out, &params) : -1;
  }
  std::string ErrorText() const { return params.ErrorText; }
  plat::LibraryHandle library = nullptr;
  SystemParams params{};
  UtmErrorCallback errorCallback = nullptr;
};

// Shared base of the module tests: a temporary station root, the call log inside it and numbered
// copies of the modules. The logged lines are kept for the whole process, so SetUp empties them;
// otherwise a test could find a line that an earlier test had logged.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeLines(); }
  // The running number gives each copy its own file, for example threegverify_1.so and
  // threegverify_2.so, so a test can hold several positions at once. The caller owns the copy, and
  // destroying it unloads the library.
  std::unique_ptr<Copy> Load(const char* module) {
    const std::string name = std::string(module) + "_" + std::to_string(++copies_) + ".so";
    return std::make_unique<Copy>(plat::LibraryFolder() / (std::string(module) + ".so"), root_.Path() / name);
  }
  void Set(const std::string& name, const std::string& value) {
    std::ofstream(root_.Path() / name, std::ios::trunc) << value;
  }
  // The tester set-up of either module (both records have the same fields).
  int SetupTester(Copy& copy, const char* reset, int externalReference = 0, char* type = nullptr) {
    threegtrim::Setup3gppMobileTesterIndata in{"3gppMobileTester1", "fakeprobe3_full.dll", reset, externalReference};
    threegtrim::TesterTypeOutdata out{};
    const int result = copy.Call("utmSetup3gppMobileTester", &in, &out);
    if (type) std::strcpy(type, out.TesterType);
    return result;
  }
  // The word in keep tells the module whether the next set-up may open the tester without a reset.
  // The verify module's record serves both modules here.
  int CleanupTester(Copy& copy, const char* keep) {
    threegverify::Cleanup3gppMobileTesterIndata in{keep};
    UtmNoData out{};
    return copy.Call("utmCleanup3gppMobileTester", &in, &out);
  }
  // The tester's opening calls of the log, in order.
  std::vector<std::string> Opens() {
    // The prefix takes in both Initialize and InitializeWithoutReset, while Reset has to match as
    // a whole line. The kind of opening and a reset after it can thus be compared as one ordered
    // list.
    std::vector<std::string> opens;
    for (const std::string& line : calls_.Lines())
      if (line.rfind("Initialize", 0) == 0 || line == "Reset") opens.push_back(line);
    return opens;
  }

  testkit::TempStationRoot root_;
  FakeCalls calls_{root_.Path()};
  int copies_ = 0;
};

// The steps of a case run on one copy, because the rules depend on what that copy remembers. The
// verify module resets at its first opening even for NO, by a separate Reset, and later obeys the
// word. The trim module opens with a reset for NO too. After a clean-up that keeps the tester, YES
// opens without a reset, and a later clean-up with NO does not take that back: the step after it
// still expects no reset.
TEST_F(ModulesTest, TheResetRulesOfBothModules) {
  struct Step {
    const char* reset;  // the set-up's word
    const char* keep;   // the clean-up's word after it
    std::vector<std::string> opens;
  };
  struct Case {
    const char* module;
    std::vector<Step> steps;
  };
  const std::string with = "Initialize 3gppMobileTester1", without = "InitializeWithoutReset 3gppMobileTester1";
  const Case cases[] = {
      {"threegverify", {{"NO", "NO", {without, "Reset"}}, {"YES", "NO", {with}}, {"NO", "NO", {without}}}},
      {"threegverify", {{"yes", "YES", {with}}, {"YES", "NO", {without}}, {"YES", "NO", {without}}}},
      {"threegtrim", {{"NO", "NO", {with}}, {"YES", "NO", {with}}}},
      {"threegtrim", {{"YES", "YES", {with}}, {"YES", "NO", {without}}, {"YES", "NO", {without}}, {"NO", "NO", {with}}}},
  };
  for (const Case& c : cases) {
    auto copy = Load(c.module);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(c.module) + " step " + std::to_string(++n));
      // The log is emptied per step, so the single Exit counted below belongs to this step's
      // clean-up and Opens() shows just this step's opening.
      calls_.Clear();
      ASSERT_EQ(SetupTester(*copy, step.reset), 0) << copy->ErrorText();
      EXPECT_EQ(Opens(), step.opens);
      ASSERT_EQ(CleanupTester(*copy, step.keep), 0);
      EXPECT_EQ(calls_.Count("Exit"), 1u);
    }
  }
}

TEST_F(ModulesTest, TheTesterSetUpLogsItsTypeAndReference) {
  for (const char* module : {"threegverify", "threegtrim"}) {
    SCOPED_TRACE(module);
    auto copy = Load(module);
    calls_.Clear();
    TakeLines();
    // The room matches what SetupTester copies into it with strcpy, which knows nothing of the
    // buffer's size.
    char type[1024] = {};
    ASSERT_EQ(SetupTester(*copy, "YES", 0, type), 0);
    EXPECT_STREQ(type, "AGE5515");
    const auto lines = TakeLines();
    EXPECT_TRUE(Logged(lines, "The type of 3Gpp mobile tester is AGE5515."));
    EXPECT_TRUE(Logged(lines, "Internal 10 MHz is used."));
    // A reference of 0 selects the internal 10 MHz and is sent as 32 0; a value such as 13 is sent
    // as 30 13. The further SetParameterInteger 4 0 comes from the trim module alone. It is the
    // command with which the verify module turns the display off.
    EXPECT_EQ(calls_.Count("SetFrequencyReference 32 0"), 1u);
    EXPECT_EQ(calls_.Count("SetStateTracking 1"), 1u);
    EXPECT_EQ(calls_.Count("SetParameterInteger 4 0"), std::string(module) == "threegtrim" ? 1u : 0u);
    // A second set-up only copies the stored type.
    calls_.Clear();
    std::memset(type, 0, sizeof type);
    // The changed reference, 13, is ignored because the tester is already open: the call gives the
    // stored type and sends nothing. To change the reference a station has to clean up first, as
    // the next step does. The buffer is zeroed before, so the type found in it must come from this
    // call.
    ASSERT_EQ(SetupTester(*copy, "YES", 13, type), 0);
    EXPECT_STREQ(type, "AGE5515");
    EXPECT_TRUE(calls_.Lines().empty());
    ASSERT_EQ(CleanupTester(*copy, "NO"), 0);
    // External reference.
    calls_.Clear();
    ASSERT_EQ(SetupTester(*copy, "YES", 13), 0);
    EXPECT_EQ(calls_.Count("SetFrequencyReference 30 13"), 1u);
    EXPECT_TRUE(Logged(TakeLines(), "External frequency is used."));
    // No name.
    threegtrim::Setup3gppMobileTesterIndata none{nullptr, nullptr, "NO", 0};
    threegtrim::TesterTypeOutdata out{};
    // The tester is closed first. With one still open the call would take the path of a repeated
    // set-up, and the missing name would not be what is tested.
    ASSERT_EQ(CleanupTester(*copy, "NO"), 0);
    EXPECT_EQ(copy->Call("utmSetup3gppMobileTester", &none, &out), 2050);
    EXPECT_EQ(copy->ErrorText(), "Missing name for 3Gpp mobile tester.\nutmSetup3gppMobileTester");
  }
}

// A tester whose opening fails must not stay behind as a client that looks usable. The failure's
// own code, 9, comes back, the half-opened session is closed again, hence the single Exit, and the
// next export finds no tester.
TEST_F(ModulesTest, AFailingTesterOpenLeavesNoTesterBehind) {
  auto copy = Load("threegverify");
  Set("result-Initialize", "9");
  EXPECT_EQ(SetupTester(*copy, "YES"), 9);
  // The driver would succeed from here on, so the 2060 below can come only from the missing client
  // and not from a second driver failure.
  Set("result-Initialize", "0");
  UtmNoData none{};
  EXPECT_EQ(copy->Call("utmResetInstrument", &none, &none), 2060);
  EXPECT_EQ(copy->ErrorText(),
            "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
            "errors.\nutmResetInstrument");
  EXPECT_EQ(calls_.Count("Exit"), 1u);
}

TEST_F(ModulesTest, DisplayCableTableAndCalibrationOfTheTestModule) {
  auto copy = Load("threegverify");
  ASSERT_EQ(SetupTester(*copy, "YES"), 0);
  UtmNoData none{};
  // States 0 and 1 are sent to the tester. 2 is merely logged as out of range: the export still
  // returns 0, and no command goes out.
  for (const auto& [state, line] : {std::pair{0, "3GPP Mobile Tester display is turned off."},
                                    {1, "3GPP Mobile Tester display is turned on."},
                                    {2, "ERROR: iNewState out of range: 2"}}) {
    calls_.Clear();
    TakeLines();
    threegverify::Toggle3gppMobileTesterDisplayIndata in{state};
    EXPECT_EQ(copy->Call("utmToggle3gppMobileTesterDisplay", &in, &none), 0);
    EXPECT_TRUE(Logged(TakeLines(), line)) << state;
    EXPECT_EQ(calls_.Count("SetParameterInteger 4 " + std::to_string(state)), state < 2 ? 1u : 0u);
  }

  auto table = std::make_unique<threegverify::StationCableCompensationIndata>();
  // The points are 1 MHz apart from 1900, so the last of 256 is 1900 + 255 = 2155 MHz. It appears
  // in the log in Hz, as 2.155e+09, which proves both the conversion and that the final point is
  // included.
  for (int i = 0; i < threegverify::kCompensationPoints; ++i) {
    table->frequencyMHz[i] = 1900 + i;
    table->lossDb[i] = 0.5;
  }
  // 256 points are the most the table takes. A count of 0 is valid and just clears the tester's
  // table; 257 and -1 are refused before that clearing, so a bad count leaves the tester's earlier
  // factors in place. A good count gives one line for the clearing and one per point.
  for (const auto& [count, result] : {std::pair{0, 0}, {256, 0}, {257, 2050}, {-1, 2050}}) {
    calls_.Clear();
    table->count = count;
    EXPECT_EQ(copy->Call("utmStationCableCompensation", table.get(), &none), result) << count;
    const auto lines = calls_.Lines();
    if (result != 0) {
      EXPECT_TRUE(lines.empty()) << count;  // the tester is not touched
      continue;
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(count) + 1);
    EXPECT_EQ(lines[0], "ClearCalibrationFactorTable");
    if (count > 0) {
      EXPECT_EQ(lines.back(), "SetCalibrationFactor2 2.155e+09 0.5 95");
    }
  }
  Set("result-SetCalibrationFactor2", "6");
  table->count = 3;
  calls_.Clear();
  EXPECT_EQ(copy->Call("utmStationCableCompensation", table.get(), &none), 6);
  EXPECT_EQ(calls_.Lines().size(), 2u);  // the first failing point ends the export
}

// The hours between the stored date and now are counted across a month's end: from 31 January to 1
// February, both at hour 0, is 24. An interval of 24 is therefore due and one of 30 has 6 hours
// left. A count made from the day numbers alone would go from 31 to 1 and come out negative.
TEST_F(ModulesTest, InstrumentCalibrationCountsHoursByTheCalendar) {
  testkit::VirtualClock clock;
  plat::Clock* previous = plat::SetClock(&clock);
  clock.SetTimeOfDay({.year = 2026, .month = 2, .day = 1, .hour = 0});
  Set("last-calibration", "2026 1 31 0");
  struct Case {
    const char* type;
    int interval;
    std::vector<std::string> calls;
    const char* line;
  };
  // InstrumentCalibration 0 goes out in both MT8820 cases, while InstrumentCalibration 1 follows
  // only when the interval has run out. The last case has MT88 in its text as well, yet its
  // AGE5515 decides, and nothing is sent.
  const Case cases[] = {
      {"MT8820", 24, {"InstrumentCalibration 0", "InstrumentCalibration 1"},
       "*****  Instrument full calibration execution, please wait...  *****"},
      {"MT8820", 30, {"InstrumentCalibration 0"}, "Hours left before next auto instrument calibration:  6"},
      {"AGE5515 MT88", 24, {}, "No auto instrument calibration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A fresh copy per case is needed because an open tester keeps the type it read at its set-up;
    // a new tester-type setting would not be noticed.
    auto copy = Load("threegverify");
    Set("tester-type", c.type);
    ASSERT_EQ(SetupTester(*copy, "YES"), 0);
    calls_.Clear();
    TakeLines();
    threegverify::InstrumentCalibrationIndata in{c.interval};
    UtmNoData none{};
    EXPECT_EQ(copy->Call("utmWCDMAInstrumentCalibration", &in, &none), 0);
    EXPECT_EQ(calls_.Lines(), c.calls);
    EXPECT_TRUE(Logged(TakeLines(), c.line));
  }
  plat::SetClock(previous);
}

TEST_F(ModulesTest, PhoneSetUpFailuresAndARepeatedSetUp) {
  auto copy = Load("threegverify");
  UtmNoData none{};
  // The library does not exist, so the set-up gives 100 with the loader's text and the wrapper's
  // text on separate lines. No phone client is left behind, which utmSetRFPath shows with its
  // 2060.
  threegverify::SetupIndata in{0, 0, "Zirovodur1-1", nullptr, "nosuch.dll", 0, "NO"};
  EXPECT_EQ(copy->Call("utmSetup", &in, &none), 100);
  EXPECT_EQ(copy->ErrorText(), "Unable to load file nosuch.dll.\nERROR in wrapper object for file nosuch.dll");
  threegverify::SetRFPathIndata path{"Main"};
  EXPECT_EQ(copy->Call("utmSetRFPath", &path, &none), 2060);

  in.phoneLibraryFile = "fakephone3_full.dll";
  ASSERT_EQ(copy->Call("utmSetup", &in, &none), 0);
  ASSERT_EQ(copy->Call("utmSetup", &in, &none), 0);  // the earlier phone client is closed first
  // The order matters: the first client is closed before the second is opened, so two sessions on
  // one phone never overlap. The fourth field of the record is null, and the phone is opened with
  // Tarquel.
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"uddutInitialize Zirovodur1-1 Tarquel 256", "uddutClose",
                                                       "uddutInitialize Zirovodur1-1 Tarquel 256"}));
  EXPECT_EQ(copy->Call("utmSetRFPath", &path, &none), 0);
  EXPECT_EQ(copy->Call("utmCleanup", &none, &none), 0);
  EXPECT_EQ(calls_.Count("uddutClose"), 2u);
  EXPECT_EQ(copy->Call("utmCleanup", &none, &none), 0);  // nothing left to close
  EXPECT_EQ(calls_.Count("uddutClose"), 2u);

  // A phone library that loads but is refused gives the same 100 as a missing file, and cleaning
  // up afterwards is still fine with nothing open. The trim module spells this export utmCleanUp,
  // the verify module utmCleanup, and the name must match because exports are looked up by it.
  auto trim = Load("threegtrim");
  threegtrim::SetupIndata trimIn{"Zirovodur1-1", "fakephone3_noinit.dll", 1};
  EXPECT_EQ(trim->Call("utmSetup", &trimIn, &none), 100);
  EXPECT_EQ(trim->Call("utmCleanUp", &none, &none), 0);
}

// Three copies are open together: two of the verify module, as for two positions, and one of the
// trim module. The test crosses their clean-ups to show that neither the keep flag nor the tester
// client is shared between them.
TEST_F(ModulesTest, PositionsKeepTheirOwnClientsAndModulesOfOnePositionTheirOwn) {
  auto verify1 = Load("threegverify"), verify2 = Load("threegverify"), trim1 = Load("threegtrim");
  ASSERT_EQ(SetupTester(*verify1, "YES"), 0);
  ASSERT_EQ(SetupTester(*verify2, "YES"), 0);
  ASSERT_EQ(SetupTester(*trim1, "YES"), 0);
  // The keep flag of one copy is its own.
  ASSERT_EQ(CleanupTester(*verify1, "YES"), 0);
  ASSERT_EQ(CleanupTester(*verify2, "NO"), 0);
  calls_.Clear();
  ASSERT_EQ(SetupTester(*verify1, "YES"), 0);
  ASSERT_EQ(SetupTester(*verify2, "YES"), 0);
  // The first copy was closed with YES and the second with NO, so with the same set-up word the
  // first opens without a reset and the second with one. A flag shared by the copies would give
  // two equal openings.
  EXPECT_EQ(Opens(), (std::vector<std::string>{"InitializeWithoutReset 3gppMobileTester1",
                                               "Initialize 3gppMobileTester1"}));
  // The clean-up of the tuning module leaves the test module's tester working.
  ASSERT_EQ(CleanupTester(*trim1, "NO"), 0);
  UtmNoData none{};
  calls_.Clear();
  EXPECT_EQ(verify1->Call("utmResetInstrument", &none, &none), 0);
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"Reset"});
  EXPECT_EQ(CleanupTester(*verify1, "NO"), 0);
  EXPECT_EQ(CleanupTester(*verify2, "NO"), 0);
}

}  // namespace

// The TX calibration of threegtrim over the test-tree libraries: the model's
// counts are checked before anything is sent, missing clients are named, and
// a phone whose table cannot be calibrated ends the export with 0, the text
// in the error text and the out-data still at -999.
class TxCalibrationTest : public ModulesTest {
 protected:
  // Fills in-data that passes the module's checks, so a test has to break just one field. Both
  // indices point at the middle one of three channels, and the three pointer settings are valid
  // table positions. The records live on the heap because the results hold large arrays.
  void SetUp() override {
    ModulesTest::SetUp();
    copy_ = Load("threegtrim");
    in_ = std::make_unique<threegtrim::TxCalibrationIndata>();
    out_ = std::make_unique<threegtrim::TxCalibrationOutdata>();
    auto& d = *in_;
    d.NumberOfChannels = 3;
    d.Channels[0] = 9612;
    d.Channels[1] = 9750;
    d.Channels[2] = 9888;
    d.CHfsrIndex = 1;
    d.ReferenceIndex = 1;
    d.NumberOfPointerSettings = 3;
    d.PointerSettings[0] = 0;
    d.PointerSettings[1] = 1;
    d.PointerSettings[2] = 2;
    d.RmPositionStep = 4;
    d.ApcMaximum = 1023;
    d.AdcMaximum = 1023;
  }
  int Run() { return copy_->Call("utmTXOutputPowerCalibration", in_.get(), out_.get()); }
  // Opens both clients and then clears the log, so a test that expects no calls is not disturbed
  // by those of the set-up. MissingClientsAreNamed leaves it out on purpose.
  void SetUpClients() {
    UtmNoData none{};
    threegtrim::SetupIndata phone{"Zirovodur1-1", "fakephone3_full.dll", 0};
    ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
    ASSERT_EQ(SetupTester(*copy_, "NO"), 0);
    calls_.Clear();
  }

  std::unique_ptr<Copy> copy_;
  std::unique_ptr<threegtrim::TxCalibrationIndata> in_;
  std::unique_ptr<threegtrim::TxCalibrationOutdata> out_;
};

TEST_F(TxCalibrationTest, CountsAndIndicesOfTheModelAreCheckedBeforeThePhoneIsTouched) {
  SetUpClients();
  using Change = void (*)(threegtrim::TxCalibrationIndata&);
  // Each function breaks one field of a good record. With three channels the index 3 is one past
  // the end and -1 one before the start; a pointer setting of 87 is one above the highest table
  // position, 86; a single pointer setting is too few.
  const Change changes[] = {
      [](threegtrim::TxCalibrationIndata& d) { d.NumberOfChannels = 0; },
      [](threegtrim::TxCalibrationIndata& d) { d.NumberOfChannels = 14; },  // the phone takes 13 offsets
      [](threegtrim::TxCalibrationIndata& d) { d.CHfsrIndex = 3; },
      [](threegtrim::TxCalibrationIndata& d) { d.ReferenceIndex = -1; },
      [](threegtrim::TxCalibrationIndata& d) { d.NumberOfPointerSettings = 1; },
      [](threegtrim::TxCalibrationIndata& d) { d.PointerSettings[2] = 87; },
      [](threegtrim::TxCalibrationIndata& d) { d.RmPositionStep = 0; },  // a sweep without end
  };
  const threegtrim::TxCalibrationIndata good = *in_;
  for (size_t i = 0; i < std::size(changes); ++i) {
    *in_ = good;
    changes[i](*in_);
    // The results still read -999 after a refusal, so a caller cannot take them for measured
    // values. The message's front() is evaluated only when the check fails, and then the list has
    // an entry.
    EXPECT_EQ(Run(), threegtrim::kCodeBadArgument) << i;
    EXPECT_EQ(out_->Pfsrcal, -999.0) << i;
    EXPECT_TRUE(calls_.Lines().empty()) << i << ": " << calls_.Lines().front();
  }
}

// The phone is checked before the tester: with neither client the text names the phone, and once
// the phone is set up it names the tester. The second line of the text is the method that noticed
// it, not the export.
TEST_F(TxCalibrationTest, MissingClientsAreNamed) {
  EXPECT_EQ(Run(), threegtrim::kCodeBadInput);
  EXPECT_EQ(copy_->ErrorText(),
            "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.\n"
            "CTxCalibration::InitializeAndStartTransmitter");
  UtmNoData none{};
  threegtrim::SetupIndata phone{"Zirovodur1-1", "fakephone3_full.dll", 0};
  ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
  EXPECT_EQ(Run(), threegtrim::kCodeBadInput);
  EXPECT_EQ(copy_->ErrorText(),
            "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
            "errors.\nCTxCalibration::InitializeAndStartTransmitter");
}

// A phone that cannot be calibrated is a result about the phone and not a failure of the station,
// so the export returns 0. The caller has to look at the error text and at the untouched -999
// values to tell it from a good run.
TEST_F(TxCalibrationTest, APhoneThatCannotBeCalibratedEndsWithZeroAndItsText) {
  SetUpClients();
  TakeLines();
  // The test-tree phone answers no PIA parameter: its top position reads 0.
  EXPECT_EQ(Run(), 0);
  const std::string text = "The phone's top table position 0 lies outside 1..86.\n"
                           "CTxCalibration::InitializeAndStartTransmitter";
  EXPECT_EQ(copy_->ErrorText(), text);
  const std::vector<std::string> lines = TakeLines();
  // The same text is also logged, under a heading that names the export and the stage, so the log
  // alone tells which phone failed and where.
  EXPECT_TRUE(Logged(lines, "DUT error, utmTXOutputPowerCalibration\nInitialize And Start Transmitter\n" + text))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(out_->Pfsrcal, -999.0);
  EXPECT_EQ(out_->APCfsrcal, -999);
  EXPECT_EQ(out_->ApcChannel[0], -999);
  EXPECT_EQ(out_->SwitchPointGain[5][1022], -999.0);
  EXPECT_EQ(out_->IntegrityCode, 0);
  EXPECT_EQ(out_->AdcTargetOutOfRange, 0);
  // The in-data belongs to the caller and must come back unchanged, even from a run that stopped
  // early.
  EXPECT_EQ(in_->NumberOfPointerSettings, 3);
  // Nothing was sent to the phone's transmitter.
  EXPECT_EQ(calls_.Count("uddutSetTxContinuousMode"), 0u);
  // Two parameter reads are made before the position is judged. None of them changes the phone,
  // and the transmitter is not started until the position is found valid.
  EXPECT_EQ(calls_.Count("uddutGetPIAParameters"), 2u);
}

// Holds the records of two receiver calibrations, the AGC one and the RSSI one, with values that
// pass the checks. The channel and the generator frequency have to agree: downlink 10700 / 5 is
// 2140 MHz.
class RxCalibrationTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    copy_ = Load("threegtrim");
    agcIn_ = std::make_unique<threegtrim::RxAgcIndata>();
    agcOut_ = std::make_unique<threegtrim::RxAgcOutdata>();
    rssiIn_ = std::make_unique<threegtrim::RssiFreqCompIndata>();
    rssiOut_ = std::make_unique<threegtrim::RssiFreqCompOutdata>();
    auto& a = *agcIn_;
    a.DownlinkUarfcn = 10700;  // 2140 MHz
    a.AgcMax = 90;
    a.GeneratorFrequencyMHz = 2140.0;
    a.ReadRssiTable = "NO";
    a.CalculateAgcGmax = "YES";
    // The order of the levels carries meaning. The last one, -30, is set apart for the AGC
    // maximum; -60 and -40 are also the lower and upper AGC level below; what remains, -25, -50
    // and -95, gives the Ak values. A test that changes the AGC levels changes how many Ak values
    // there are.
    const double levels[] = {-25, -50, -60, -95, -40, -30};
    for (size_t i = 0; i < std::size(levels); ++i) a.Levels[i] = levels[i];
    a.NumberOfLevels = static_cast<int>(std::size(levels));
    a.LowerAgcLevel = -60;
    a.UpperAgcLevel = -40;
    a.RxArgument = 3;
    auto& r = *rssiIn_;
    r.NumberOfChannels = 3;
    r.ReferenceIndex = 1;
    // Gives the channels 10562, 10700 and 10838, and their frequencies 2112.4, 2140 and 2167.6
    // MHz. The reference index 1 is the middle one.
    for (int i = 0; i < 3; ++i) {
      r.Channels[i] = 10562 + 138 * i;
      r.FrequenciesMHz[i] = r.Channels[i] / 5.0;
    }
    r.DownlinkLevel = -60;
    r.StepSize = 1.0;
    r.RxArgument = 2;
  }
  int RunAgc() { return copy_->Call("utmRXAGCDynamicsAndRSSITable", agcIn_.get(), agcOut_.get()); }
  int RunRssi() { return copy_->Call("utmRXRSSIFreqCompensation", rssiIn_.get(), rssiOut_.get()); }
  void SetUpClients() {
    UtmNoData none{};
    threegtrim::SetupIndata phone{"Zirovodur1-1", "fakephone3_full.dll", 0};
    ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
    ASSERT_EQ(SetupTester(*copy_, "NO"), 0);
    calls_.Clear();
  }
  // Selects by prefix and keeps the order. A trailing space in the prefix matters:
  // "SetDownlinkPowerLevel " leaves out SetDownlinkPowerLevel2, and "uddut" alone takes in the
  // phone's calls.
  std::vector<std::string> CallsOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : calls_.Lines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

  std::unique_ptr<Copy> copy_;
  std::unique_ptr<threegtrim::RxAgcIndata> agcIn_;
  std::unique_ptr<threegtrim::RxAgcOutdata> agcOut_;
  std::unique_ptr<threegtrim::RssiFreqCompIndata> rssiIn_;
  std::unique_ptr<threegtrim::RssiFreqCompOutdata> rssiOut_;
};

// The results read -99 after a refused run, a value that none of the measured results in these
// tests takes. The phone is checked before the tester here too, but this time the text's second
// line is the export itself.
TEST_F(RxCalibrationTest, MissingClientsAreNamedAndTheResultsKeepTheirPresets) {
  EXPECT_EQ(RunAgc(), threegtrim::kCodeBadInput);
  EXPECT_EQ(copy_->ErrorText(),
            "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.\n"
            "utmRXAGCDynamicsAndRSSITable");
  EXPECT_EQ(agcOut_->AGC_CR, -99);
  EXPECT_EQ(agcOut_->iAGC_MAX, -99);
  EXPECT_EQ(agcOut_->SmallestStep, -99.0);
  EXPECT_EQ(agcOut_->InterpolationResult, -99);
  UtmNoData none{};
  threegtrim::SetupIndata phone{"Zirovodur1-1", "fakephone3_full.dll", 0};
  ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
  EXPECT_EQ(RunRssi(), threegtrim::kCodeBadInput);
  EXPECT_EQ(copy_->ErrorText(),
            "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
            "errors.\nutmRXRSSIFreqCompensation");
}

TEST_F(RxCalibrationTest, CountsAndIndicesAreCheckedBeforeAnythingIsSent) {
  SetUpClients();
  using AgcChange = void (*)(threegtrim::RxAgcIndata&);
  const AgcChange agcChanges[] = {
      [](threegtrim::RxAgcIndata& d) { d.NumberOfLevels = 0; },
      [](threegtrim::RxAgcIndata& d) { d.NumberOfLevels = threegtrim::kRxAgcLevels + 1; },
      // 1025 Ak levels and the last one: more than the results hold.
      [](threegtrim::RxAgcIndata& d) {
        // The levels start at -30 and fall, so none is 0, and with both AGC levels at 0 no level
        // is set aside for them. That leaves 1025 Ak levels beside the last one, one too many for
        // the results.
        for (int i = 0; i < threegtrim::kRxAgcLevels; ++i) d.Levels[i] = -30 - 0.05 * i;
        d.NumberOfLevels = threegtrim::kRxAgcLevels;
        d.LowerAgcLevel = d.UpperAgcLevel = 0;
      },
  };
  const threegtrim::RxAgcIndata agc = *agcIn_;
  for (size_t i = 0; i < std::size(agcChanges); ++i) {
    *agcIn_ = agc;
    agcChanges[i](*agcIn_);
    EXPECT_EQ(RunAgc(), threegtrim::kCodeBadArgument) << i;
    EXPECT_TRUE(calls_.Lines().empty()) << i << ": " << calls_.Lines().front();
  }
  // 1024 Ak levels fit: two of the 1026 levels are the AGC levels.
  *agcIn_ = agc;
  // The AGC levels are copied from the list itself, so they compare equal as doubles without a
  // rounding difference. The phone is asked once for each of the 1026 levels except the last,
  // which gives the 1025 readings counted below, the two AGC levels among them.
  for (int i = 0; i < threegtrim::kRxAgcLevels; ++i) agcIn_->Levels[i] = -30 - 0.05 * i;
  agcIn_->LowerAgcLevel = agcIn_->Levels[5];
  agcIn_->UpperAgcLevel = agcIn_->Levels[6];
  agcIn_->NumberOfLevels = threegtrim::kRxAgcLevels;
  // These readings make the AGC_CR 40 - 20 = 20, inside its range 0..31. Without them the run
  // would fail on that value and tell nothing about the count of levels.
  Set("rx-calibrate", "40");
  Set("rx-power", "20");
  EXPECT_EQ(RunAgc(), 0) << copy_->ErrorText();
  EXPECT_EQ(CallsOf("uddutGetRxTableCalibrate").size(), 1025u);

  using RssiChange = void (*)(threegtrim::RssiFreqCompIndata&);
  // With three channels the indices 0..2 are valid, so 3 and -1 are the nearest bad ones. A step
  // size of 0 is refused as well, as it cannot move anything forward.
  const RssiChange rssiChanges[] = {
      [](threegtrim::RssiFreqCompIndata& d) { d.NumberOfChannels = 0; },
      [](threegtrim::RssiFreqCompIndata& d) { d.NumberOfChannels = threegtrim::kRssiChannels + 1; },
      [](threegtrim::RssiFreqCompIndata& d) { d.ReferenceIndex = 3; },
      [](threegtrim::RssiFreqCompIndata& d) { d.ReferenceIndex = -1; },
      [](threegtrim::RssiFreqCompIndata& d) { d.StepSize = 0; },
  };
  const threegtrim::RssiFreqCompIndata rssi = *rssiIn_;
  for (size_t i = 0; i < std::size(rssiChanges); ++i) {
    calls_.Clear();
    *rssiIn_ = rssi;
    rssiChanges[i](*rssiIn_);
    EXPECT_EQ(RunRssi(), threegtrim::kCodeBadArgument) << i;
    EXPECT_TRUE(calls_.Lines().empty()) << i << ": " << calls_.Lines().front();
  }
}

TEST_F(RxCalibrationTest, TheGeneratorMayLieOneMegahertzOffTheCarrier) {
  SetUpClients();
  Set("rx-calibrate", "40");
  Set("rx-power", "20");
  const struct {
    double offsetMHz;
    int code;
  } cases[] = {{1.0, 0}, {-1.0, 0}, {1.1, threegtrim::kCodeBadArgument}, {-1.1, threegtrim::kCodeBadArgument}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetMHz);
    calls_.Clear();
    agcIn_->GeneratorFrequencyMHz = 2140.0 + c.offsetMHz;
    EXPECT_EQ(RunAgc(), c.code) << copy_->ErrorText();
    if (c.code) {
      EXPECT_NE(copy_->ErrorText().find("Channel and Frequency don't match according to the test specification."),
                std::string::npos);
      EXPECT_TRUE(CallsOf("SetGeneratorFrequency").empty());
      EXPECT_TRUE(CallsOf("uddut").empty());
    } else {
      EXPECT_EQ(CallsOf("SetGeneratorFrequency").size(), 1u);
    }
  }
}

// AGC_CR is the Ak reading minus the power read with the AGC held: 40 - 40 = 0 and 40 - 9 = 31 are
// the ends of the allowed range, 40 - 8 = 32 and 40 - 41 = -1 lie just outside. In the two good
// cases the maximum is 71 plus AGC_CR, so 71 and 102. An impossible value is still stored in the
// results, with a maximum of 0.
TEST_F(RxCalibrationTest, AgcGmaxIsCalculatedFromAnAgcCrOf0To31) {
  SetUpClients();
  const struct {
    const char* reading;  // the RX power read with the AGC held; the Ak reading is 40
    int code, cr, gmax;
  } cases[] = {{"40", 0, 0, 71}, {"9", 0, 31, 102}, {"8", threegtrim::kCodeImpossibleValue, 32, 0},
               {"41", threegtrim::kCodeImpossibleValue, -1, 0}};
  Set("rx-calibrate", "40");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    Set("rx-power", c.reading);
    calls_.Clear();
    EXPECT_EQ(RunAgc(), c.code) << copy_->ErrorText();
    EXPECT_EQ(agcOut_->AGC_CR, c.cr);
    EXPECT_EQ(agcOut_->iAGC_LL, 40);
    EXPECT_EQ(agcOut_->iAGC_UL, 40);
    EXPECT_EQ(agcOut_->iAGC_MAX, c.gmax);
    // The Ak levels: the first, and those of the middle that are no AGC level.
    EXPECT_EQ(agcOut_->Ak[0], 40);
    EXPECT_EQ(agcOut_->Ak[1], 40);
    EXPECT_EQ(agcOut_->Ak[2], 40);
    EXPECT_EQ(agcOut_->Ak[3], 0) << "the last level is no Ak level";
    const std::string cr = std::to_string(c.cr);
    // The order shows the stages: the first two settings come before the reading, the third
    // carries the AGC_CR worked out from it. The last holds the lower and upper AGC values, 40 and
    // 40, and is sent only when the AGC_CR was possible.
    std::vector<std::string> agc = {"uddutSetAGCParametersDynamic 127 127 0", "uddutSetAGCParametersDynamic 0 0 0",
                                    "uddutSetAGCParametersDynamic 0 0 " + cr};
    if (c.code == 0) agc.push_back("uddutSetAGCParametersDynamic 40 40 " + cr);
    EXPECT_EQ(CallsOf("uddutSetAGCParametersDynamic"), agc);
    EXPECT_EQ(CallsOf("SetDownlinkPowerLevel2"),
              (c.code ? std::vector<std::string>{"SetDownlinkPowerLevel2 1"}
                      : std::vector<std::string>{"SetDownlinkPowerLevel2 1", "SetDownlinkPowerLevel2 0"}))
        << "a failed calibration leaves the downlink on";
  }
}

TEST_F(RxCalibrationTest, WithoutItsSpecialLevelsTheAgcValuesStayUnsetAndGmaxCannotBeCalculated) {
  SetUpClients();
  Set("rx-calibrate", "40");
  // Neither -61 nor -41 is in the list of levels, so nothing counts as an AGC level. Five levels
  // become Ak values, the three AGC results stay at -99, and a calculation that needs AGC_CR has
  // to fail and leave 0 in the maximum.
  agcIn_->LowerAgcLevel = -61;
  agcIn_->UpperAgcLevel = -41;
  EXPECT_EQ(RunAgc(), threegtrim::kCodeImpossibleValue);
  EXPECT_NE(copy_->ErrorText().find("Impossible value for AGC_CR, can not calculate the value for AGC_GMAX."),
            std::string::npos);
  EXPECT_EQ(agcOut_->AGC_CR, -99);
  EXPECT_EQ(agcOut_->iAGC_LL, -99);
  EXPECT_EQ(agcOut_->iAGC_UL, -99);
  EXPECT_EQ(agcOut_->iAGC_MAX, 0);
  EXPECT_EQ(CallsOf("uddutGetRxTableCalibrate").size(), 5u) << "every level but the last";
  EXPECT_EQ(agcOut_->Ak[4], 40);
  // Measured instead: at the last level, with the RX power read.
  agcIn_->CalculateAgcGmax = "NO";
  Set("rx-power", "77");
  calls_.Clear();
  TakeLines();
  EXPECT_EQ(RunAgc(), 0) << copy_->ErrorText();
  EXPECT_EQ(agcOut_->iAGC_MAX, 77);
  EXPECT_TRUE(Logged(TakeLines(), "Measurement of AGC_GMAX at level -30.0 dBm"));
  EXPECT_EQ(CallsOf("SetDownlinkPowerLevel ").back(), "SetDownlinkPowerLevel -30");
}

// The callback is a plain function without room for a context pointer, so what it receives is kept
// in a global. The fixture has to empty it for each test.
std::vector<std::string> g_errors;
// Joins the fields into one text, "type code title|message", so a test can compare the start of a
// report in one step. Null texts become empty ones, since adding a null pointer to a string is
// undefined.
void RecordError(int type, int code, const char* title, const char* message) {
  g_errors.push_back(std::to_string(type) + " " + std::to_string(code) + " " + (title ? title : "") + "|" +
                     (message ? message : ""));
}

// Tests the export that makes the transmitter table, either by formatting a file of decimal values
// or by measuring. The defaults select formatting from table.txt. The file is not written here, so
// a test can also start without it.
class DefaultTableTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    copy_ = Load("threegtrim");
    copy_->errorCallback = &RecordError;
    g_errors.clear();
    // in_ keeps a pointer into this string, so it must not change as long as the record is used.
    // The closing slash makes it a folder, and File() puts the same names under it that the export
    // uses.
    directory_ = (root_.Path() / "tables").string() + "/";
    in_.Uarfcn = 9750;
    in_.TopPower = 24.0;
    in_.Tolerance = 0.2;
    in_.FailureLimit = 1.0;
    in_.LowestApc = 100;
    in_.ApcMaximum = 400;
    in_.PosMax = 80;
    in_.PosTblMin = 0;
    in_.PiaParameter9 = 5;
    in_.SlopePoints = 4;
    in_.HighestPosition = 86;
    in_.MaxCorrections = 3;
    in_.OutputDirectory = directory_.c_str();
    in_.InputFile = "table.txt";
    in_.OnlyFormatDECtoHex = "YES";
    in_.ReadFromPhone = "NO";
    in_.ReadAPCSlopeTable = "NO";
  }
  int Run() { return copy_->Call("utmGenerateTxDefaultTable", &in_, &out_); }
  // Formatting a file needs just the phone. Passing false leaves the tester closed, which shows
  // that the export does not ask for it in that mode.
  void SetUpClients(bool tester = true) {
    UtmNoData none{};
    threegtrim::SetupIndata phone{"Zirovodur1-1", "fakephone3_full.dll", 0};
    ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
    if (tester) {
      ASSERT_EQ(SetupTester(*copy_, "NO"), 0);
    }
    calls_.Clear();
  }
  fs::path File(const std::string& name) const { return fs::path(directory_) / name; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A decimal table: position p has ADC 500 + p, APC 10 + 3p, DPC 40, CLDPC 1,
  // DPCPh 2, PaBias 200, DCDC 150, GPCtr 7, Gexp 1.234, Expansion 0.4567.
  void WriteTable() {
    // The rows run from 86 down to 0, the same order in which the export writes its own files. The
    // columns follow simple formulas, so a value can be recomputed from its position: 86 has ADC
    // 586 and APC 10 + 3 * 86 = 268.
    fs::create_directories(directory_);
    std::ofstream out(File("table.txt"));
    out << "Pos\tADC\tAPC\tDPC\tCLDPC\tDPCPh\tPaBias\tDCDC\tGPCtr\tGexp\tExpansion\n";
    for (int p = 86; p >= 0; --p)
      out << p << "\t" << 500 + p << "\t" << 10 + 3 * p << "\t40\t1\t2\t200\t150\t7\t1.234\t0.4567\n";
  }
  void WriteSlopes(const std::string& rows) {
    fs::create_directories(directory_);
    std::ofstream(File("APCSlope_9750.txt")) << "Pos\tAPC\tAPCslope\n" << rows;
  }
  std::vector<std::string> CallsOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : calls_.Lines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

  std::unique_ptr<Copy> copy_;
  std::string directory_;
  threegtrim::TxDefaultTableIndata in_{};
  // Starts at -7, a value that is no table position, so a refused run can be seen to leave it
  // alone.
  int out_ = -7;
};

// The conditions are met one after another: no phone, two modes that exclude each other, and
// measuring without a tester. The same code comes back for the three of them, so the first two are
// told apart by their texts, and the log stays empty throughout.
TEST_F(DefaultTableTest, RefusalsComeBeforeAnythingIsSent) {
  EXPECT_EQ(Run(), threegtrim::kCodeBadInput);
  EXPECT_NE(copy_->ErrorText().find("DUT driver object pointer was uninitialized."), std::string::npos);
  SetUpClients(false);
  in_.ReadAPCSlopeTable = "YES";
  EXPECT_EQ(Run(), threegtrim::kCodeBadInput);
  EXPECT_NE(copy_->ErrorText().find("Can not preform both OnlyFormatDECtoHex and ReadAPCSlopeTable."), std::string::npos);
  in_.ReadAPCSlopeTable = "NO";
  in_.OnlyFormatDECtoHex = "NO";
  EXPECT_EQ(Run(), threegtrim::kCodeBadInput) << "measuring needs the tester";
  EXPECT_TRUE(calls_.Lines().empty());

  // From here both clients are open and in_ selects measuring, so the refusals below are due to
  // the one changed field and not to a missing client.
  SetUpClients();
  const threegtrim::TxDefaultTableIndata good = in_;
  using Change = void (*)(threegtrim::TxDefaultTableIndata&);
  // Positions go up to 86, so 87 is refused for both upper limits, and a lowest position of 81
  // would lie above the PosMax of 80. Slope points are refused at 1 and at 43. The folder may be
  // neither empty nor /etc/, and the input must be a plain file name without a path in front.
  const Change changes[] = {
      [](threegtrim::TxDefaultTableIndata& d) { d.PosMax = 87; },
      [](threegtrim::TxDefaultTableIndata& d) { d.PosMax = -1; },
      [](threegtrim::TxDefaultTableIndata& d) { d.HighestPosition = 87; },
      [](threegtrim::TxDefaultTableIndata& d) { d.PosTblMin = 81; },
      [](threegtrim::TxDefaultTableIndata& d) { d.SlopePoints = 1; },
      [](threegtrim::TxDefaultTableIndata& d) { d.SlopePoints = 43; },
      [](threegtrim::TxDefaultTableIndata& d) { d.OutputDirectory = "/etc/"; },
      [](threegtrim::TxDefaultTableIndata& d) { d.OutputDirectory = ""; },
      [](threegtrim::TxDefaultTableIndata& d) { d.InputFile = "../table.txt"; },
      [](threegtrim::TxDefaultTableIndata& d) { d.InputFile = "sub/table.txt"; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    in_ = good;
    changes[i](in_);
    out_ = -7;
    EXPECT_EQ(Run(), threegtrim::kCodeBadArgument) << i << " " << copy_->ErrorText();
    EXPECT_TRUE(calls_.Lines().empty()) << i << ": " << calls_.Lines().front();
    EXPECT_EQ(out_, -7) << i;
  }
  // The refusal must come before a file is created: with channel 9750 this would have been the
  // name of the decimal output.
  EXPECT_FALSE(fs::exists("/etc/OutputFileDEC_9750.txt"));
}

// A missing input is replaced by a template with zeros in the columns, written where the input was
// expected. The same run then refuses that template, because a DPC of 0 at position 0 is no usable
// value. The file stays in the folder, and the phone gets no call.
TEST_F(DefaultTableTest, AMissingInputFileBecomesAZeroTemplateThatNeverReachesThePhone) {
  SetUpClients();
  EXPECT_EQ(Run(), threegtrim::kCodeBadArgument);
  EXPECT_NE(copy_->ErrorText().find("The DPC of table position 0 is 0"), std::string::npos) << copy_->ErrorText();
  const std::string text = Read(File("table.txt"));
  EXPECT_EQ(text.rfind("Pos\tADC\tAPC\tDPC\tCLDPC\tDPCPh\tPaBias\tDCDC\tGPCtr\tGexp\tExpansion\n86\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n85\t", 0), 0u);
  // One heading and the positions 86 down to 0 make 1 + 87 = 88 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 88);
  EXPECT_TRUE(CallsOf("uddut").empty()) << CallsOf("uddut").front();
}

// Follows one decimal table through to its outputs: ten columns written to the phone, three
// parameters, the slope table, the upload and two files. The tester is never opened, so the run
// also proves that formatting measures nothing.
TEST_F(DefaultTableTest, ADecimalTableIsFormattedIntoThePhoneAndItsFiles) {
  SetUpClients(false);
  WriteTable();
  WriteSlopes("0\t400\t12\n1\t300\t10\n2\t200\t8\n3\t100\t6\n");
  Set("gd-text", "GDTT 01 02 03");
  ASSERT_EQ(Run(), 0) << copy_->ErrorText();
  EXPECT_EQ(out_, 0) << "PosTblMin";
  const std::vector<std::string> writes = CallsOf("uddutSetTxTableAll");
  ASSERT_EQ(writes.size(), 10u);
  // The number after the command name selects the column, and the columns are not sent in numeric
  // order. Position 19 in the text is where that digit stands, right after "uddutSetTxTableAll "
  // with its 19 characters.
  const char types[] = {'0', '1', '3', '4', '5', '2', '7', '8', '6', '9'};
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i][19], types[i]) << writes[i];
  EXPECT_EQ(writes[1].rfind("uddutSetTxTableAll 1 10,13,16,", 0), 0u) << writes[1];
  // Rounding comes in the middle: 1.234 * 100 is rounded to 123 and then becomes 12300, while
  // 0.4567 * 1000 is rounded to 457 and becomes 45700. Scaling in one step would give 12340 and
  // 45670 instead.
  EXPECT_EQ(writes[8].rfind("uddutSetTxTableAll 6 12300,12300,", 0), 0u) << "Gexp x 100, rounded, x 100";
  EXPECT_EQ(writes[9].rfind("uddutSetTxTableAll 9 45700,45700,", 0), 0u) << "Expansion x 1000, rounded, x 100";
  // The three values are PosMax, PosTblMin and PiaParameter9 of the in-data, in that order.
  EXPECT_EQ(CallsOf("uddutSetPIAParameters"),
            (std::vector<std::string>{"uddutSetPIAParameters 7 80", "uddutSetPIAParameters 8 0",
                                      "uddutSetPIAParameters 9 5"}));
  ASSERT_EQ(CallsOf("uddutSetAPCSlopeTables").size(), 1u);
  // The file has four slopes, as many as SlopePoints asks for, and the place after them in the
  // phone's table is sent as 0.
  EXPECT_EQ(CallsOf("uddutSetAPCSlopeTables")[0].rfind("uddutSetAPCSlopeTables 12,10,8,6,0,", 0), 0u);
  EXPECT_EQ(calls_.Count("uddutSetGainTableUpload"), 1u);
  EXPECT_TRUE(CallsOf("Start").empty()) << "nothing measured";
  EXPECT_EQ(Read(File("GDFS_file_9750.txt")), "GDTT 01 02 03");
  const std::string dec = Read(File("OutputFileDEC_9750.txt"));
  // The decimal output keeps two places, so 1.234 appears as 1.23 and 0.4567 as 0.46. These are
  // shorter than what the phone was sent, because the file and the phone round separately.
  EXPECT_EQ(dec.rfind("Pos\tADC\tAPC\tDPC\tCLDPC\tDPCph\tPaBias\tDCDC\tGPCtr\tGexp\tExpansion\n"
                      "86\t586\t268\t40\t1\t2\t200\t150\t7\t 1.23\t 0.46\n",
                      0),
            0u)
      << dec;
  // In this mode the slope file is an input, and it has to be the same after the run as before.
  EXPECT_EQ(Read(File("APCSlope_9750.txt")), "Pos\tAPC\tAPCslope\n0\t400\t12\n1\t300\t10\n2\t200\t8\n3\t100\t6\n");
}

// Formatting without measuring needs the slopes from a file. A missing file gives the file code, a
// file with bad rows the argument code. In the refused cases no table column reaches the phone, so
// it never ends up with a new table beside old slopes.
TEST_F(DefaultTableTest, SlopeFilesThatCannotBeReadAreNamed) {
  SetUpClients(false);
  WriteTable();
  EXPECT_EQ(Run(), threegtrim::kCodeFileFailure);
  EXPECT_NE(copy_->ErrorText().find("necessary to be able to generate hex table without measuring"), std::string::npos);
  const struct {
    const char* rows;
    int code;
  } cases[] = {
      {"0\t400\t12\n1\t300\n2\t200\t8\n3\t100\t6\n", 0},  // a row of two numbers sets the APC only
      {"0\t400\t12\n1\n2\t200\t8\n3\t100\t6\n", threegtrim::kCodeBadArgument},
      {"0\t400\t12\n1\t300\t10\n", threegtrim::kCodeBadArgument},  // too few rows
      {"0\t400\t12\n1\tx\t10\n2\t200\t8\n3\t100\t6\n", threegtrim::kCodeBadArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    WriteSlopes(c.rows);
    calls_.Clear();
    EXPECT_EQ(Run(), c.code) << copy_->ErrorText();
    if (c.code) {
      EXPECT_NE(copy_->ErrorText().find("Reading error of file"), std::string::npos) << copy_->ErrorText();
      EXPECT_TRUE(CallsOf("uddutSetTxTableAll").empty());
    } else {
      EXPECT_EQ(CallsOf("uddutSetAPCSlopeTables")[0].rfind("uddutSetAPCSlopeTables 12,0,8,6,0,", 0), 0u);
    }
  }
}

// The power reads -20 whatever is set, so the first target cannot be met. That target is 24.50,
// half a dB above TopPower, and the search gives up after MaxCorrections, 3 attempts. The export
// returns 0 because the phone failed and not the station.
TEST_F(DefaultTableTest, APowerThatCannotBeReachedIsAPhoneFailure) {
  SetUpClients();
  in_.OnlyFormatDECtoHex = "NO";
  in_.ReadFromPhone = "YES";
  // With ReadFromPhone the starting table comes from the phone, and the four columns set here must
  // not be 0 for the run to get as far as the search.
  for (const char* type : {"1", "3", "7", "8"}) Set(std::string("tx-table-") + type, "40");
  Set("power", "-20");  // the phone's power never moves
  EXPECT_EQ(Run(), 0);
  const std::string text = copy_->ErrorText();
  EXPECT_NE(text.find("Couldn't reach Power target: 24.50 dBm.\nTarget limit +/- 0.20 dBm.\nlimit +/- 1.00 dBm.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Number of attempts 3"), std::string::npos) << text;
  EXPECT_NE(text.find("CGenerateTxDefaultTable::FindTargetPower"), std::string::npos) << text;
  // The failure also goes to the error callback, exactly once, with the export's name as the
  // title. A caller that looks at the return value alone would miss it.
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("1020 -3000 utmGenerateTxDefaultTable|", 0), 0u) << g_errors[0];
  EXPECT_TRUE(CallsOf("uddutSetTxTableAll").empty()) << "no table from a failed walk";
  // The slope table's breakpoints fall evenly from the APC maximum.
  std::vector<std::string> gains;
  for (const std::string& line : CallsOf("uddutSetTxGainControl")) gains.push_back(line);
  ASSERT_FALSE(gains.empty());
  // The first setting uses ApcMaximum, 400. DPC behaves as an amplitude, so one dB less is 40 *
  // 10^(-1/20) = 35.65, rounded to 36.
  EXPECT_EQ(gains[0], "uddutSetTxGainControl 400 36 40 40") << "DPC 40 one dB lower is 36";
}

// Runs the same measurement for two tester types. The type is read when the tester is opened, so
// each round sets it first and closes the tester at its end; on an open tester the second type
// would never be seen.
TEST_F(DefaultTableTest, ACmu200CapsTheSlopeLevelsAt26DecibelsAndAWalkStopsAtApc0) {
  for (const char* type : {"CMU200", "AGE5515"}) {
    SCOPED_TRACE(type);
    Set("tester-type", type);
    SetUpClients();
    in_.OnlyFormatDECtoHex = "NO";
    in_.ReadFromPhone = "YES";
    // The power stays at 30, far from the targets. A failure limit this wide lets the search
    // accept that and go on, so the walk over the positions is reached at all.
    in_.FailureLimit = 100;
    for (const char* column : {"1", "3", "7", "8"}) Set(std::string("tx-table-") + column, "40");
    Set("power", "30");
    EXPECT_EQ(Run(), 0) << copy_->ErrorText();
    // The slope points' own levels come just before their gain settings.
    const std::vector<std::string> lines = calls_.Lines();
    std::vector<std::string> levels;
    // The expected level is set in many places. A slope point's own level is known by the gain
    // setting that follows it directly, and the search stops after four, the number of slope
    // points.
    for (size_t i = 0; i + 1 < lines.size() && levels.size() < 4; ++i)
      if (lines[i].rfind("SetExpectedPowerLevel ", 0) == 0 && lines[i + 1].rfind("uddutSetTxGainControl", 0) == 0)
        levels.push_back(lines[i].substr(22));
    // The first point asks for 27 on both testers. The later ones ask for 30 on the AGE5515, while
    // the CMU200 is held at 26.
    const std::string later = std::string(type) == "CMU200" ? "26" : "30";
    EXPECT_EQ(levels, (std::vector<std::string>{"27", later, later, later}));
    // The power stays too high: the walk runs the APC down to 0 and stops
    // there, and the positions below take APC 0.
    EXPECT_GT(out_, 0);
    // out_ gives the position at which the walk ended: above PosTblMin 0, since the walk stopped
    // early, and below PosMax 80, since it did make progress.
    EXPECT_LT(out_, 80);
    const std::vector<std::string> apcWrites = CallsOf("uddutSetTxTableAll 1 ");
    ASSERT_EQ(apcWrites.size(), 1u);
    std::vector<int> apc;
    // 21 characters are the command, its column number and the space after it. What follows are
    // the comma-separated values from position 0 upward, 87 of them.
    std::stringstream values(apcWrites[0].substr(21));
    for (std::string value; std::getline(values, value, ',');) apc.push_back(std::stoi(value));
    ASSERT_EQ(apc.size(), 87u);
    // The border has to be exact: from position 0 up to out_ the APC is 0, and the next position
    // still has a positive value.
    for (int p = 0; p <= out_; ++p) EXPECT_EQ(apc[static_cast<size_t>(p)], 0) << p;
    EXPECT_GT(apc[static_cast<size_t>(out_ + 1)], 0);
    const std::vector<std::string> lines2 = TakeLines();
    EXPECT_TRUE(std::any_of(lines2.begin(), lines2.end(), [](const std::string& l) {
      return l.rfind("Couldn't calibrate down to PosTblMin 0.\nAPC value < 0 when try reach power target", 0) == 0;
    }));
    ASSERT_EQ(CleanupTester(*copy_, "NO"), 0);
  }
}

// threegverify's station steps over the test-tree tester driver and phone
// library: missing clients, argument checks, the calls sent and failures.
class VerifyStepsTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    copy_ = Load("threegverify");
  }
  // The parallel flag decides at the phone's set-up whether later exports use a worker thread, so
  // changing it takes a new set-up. The same goes for the verbose lines.
  void SetUpPhone(bool parallel = false, const char* verbose = "NO") {
    UtmNoData none{};
    threegverify::SetupIndata phone{0, 0, "Zirovodur1-1", nullptr, "fakephone3_full.dll",
                                    static_cast<uint8_t>(parallel ? 1 : 0), verbose};
    ASSERT_EQ(copy_->Call("utmSetup", &phone, &none), 0);
  }
  void SetUpClients(bool parallel = false, const char* verbose = "NO") {
    SetUpPhone(parallel, verbose);
    ASSERT_EQ(SetupTester(*copy_, "YES"), 0);
    calls_.Clear();
    TakeLines();
  }
  std::vector<std::string> Only(std::initializer_list<const char*> prefixes) { return OnlyCalls(calls_, prefixes); }
  // The channel array is filled up to its own size at most, while the count is stored as given. A
  // test can therefore pass 257 to see it refused without writing past the array here.
  std::unique_ptr<threegverify::MaximumOutputPowerIndata> MaxPowerIn(int count) {
    auto in = std::make_unique<threegverify::MaximumOutputPowerIndata>();
    for (int i = 0; i < count && i < threegverify::kMaxChannels; ++i) in->Channels[i] = 9612 + 10 * i;
    in->NumberOfChannels = count;
    in->TxPowerPosition = 3;
    in->ExpectedPowerLevel = 23;
    in->ModulationType = "WCDMA";
    in->MaxRefLevelAdjustments = 0;
    return in;
  }
  // The values can be followed into the calls: 1, 2, 3 and 4 arrive in uddutSetTxContinuousMode, 7
  // in uddutGetRxPower, and the 4 at the end in uddutGetPowerSense. -60 is the tester's output
  // level and 10 the input level it expects.
  threegverify::InputOutputPowerCheckIndata IoIn(const char* diversity) {
    return {0, 9612, 10700, 1, 2, 3, 4, 7, -60.0, 10.0, diversity, 4};
  }

  std::unique_ptr<Copy> copy_;
};

// Calls each export twice, first without clients and then with the phone alone. What is missing
// must be named before a command goes out. In this copy the tester is never opened.
TEST_F(VerifyStepsTest, MissingClientsAreNamedBeforeAnythingIsSent) {
  const std::string phone =
      "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.\n";
  const std::string tester =
      "Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
      "errors.\n";
  threegverify::SetSystemIndata band{1};
  auto maxIn = MaxPowerIn(2);
  threegverify::MaximumOutputPowerOutdata maxOut{};
  threegverify::InputOutputPowerCheckIndata ioIn = IoIn("NO");
  threegverify::InputOutputPowerCheckOutdata ioOut{};
  UtmNoData none{};
  threegverify::FirmwareCheckOutdata firmware{};
  auto minIn = std::make_unique<threegverify::MinimumOutputPowerIndata>();
  minIn->NumberOfChannels = 1;
  minIn->Channels[0] = 9612;
  auto openIn = std::make_unique<threegverify::OpenLoopIndata>();
  openIn->NumberOfChannels = 1;
  openIn->Channels[0] = 9612;
  auto openOut = std::make_unique<threegverify::OpenLoopOutdata>();
  threegverify::ReferenceSensitivityIndata berIn{0, 1, 0, "PN9", 0, "NO", 0};
  threegverify::ReferenceSensitivityOutdata berOut{};
  auto cpichIn = std::make_unique<threegverify::CPICHRSCPIndata>();
  auto cpichOut = std::make_unique<threegverify::CPICHRSCPOutdata>();
  threegverify::IAndQqualityIndata iqIn{10700, -60, 0, 0, 0, 0, 0};
  threegverify::IAndQqualityOutdata iqOut{};
  threegverify::WCDMACurrentConsumptionIndata currentIn{0, 10700, 0, "WCDMA"};
  threegverify::WCDMACurrentConsumptionOutdata currentOut{};
  threegverify::SendWCDMATestIndata sendIn{"*IDN?"};
  auto answer = std::make_unique<threegverify::ReceiveWCDMATestOutdata>();
  const std::string supply =
      "Power supply driver object pointer was uninitialized. Verify that utmSetup executed without errors.\n";
  // The two texts are references to the strings above, so those must outlive the table. Exports
  // that need both clients name the phone first and the tester once the phone is there. The
  // firmware and raw text exports need no phone, and the current measurement goes on to ask for
  // the power supply.
  struct Case {
    const char* exportName;
    void* in;
    void* out;
    const std::string& withoutAny;    // neither client
    const std::string& withoutTester;  // the phone client only
  } cases[] = {
      {"utmSetSystem", &band, &none, phone, phone},  // needs no tester
      {"utmMaximumOutputPower", maxIn.get(), &maxOut, phone, tester},
      {"utmInputOutputPowerCheck", &ioIn, &ioOut, phone, tester},
      {"utmFirmwareCheck", &none, &firmware, tester, tester},
      {"utmMinimumOutputPower", minIn.get(), &maxOut, phone, tester},
      {"utmOpenLoop", openIn.get(), openOut.get(), phone, tester},
      {"utmReferenceSensitivity", &berIn, &berOut, phone, tester},
      {"utmCPICHRSCP", cpichIn.get(), cpichOut.get(), phone, tester},
      {"utmIAndQquality", &iqIn, &iqOut, phone, tester},
      {"utmWCDMACurrentConsumption", &currentIn, &currentOut, phone, supply},
      {"utmSendWCDMATest", &sendIn, &none, tester, tester},
      {"utmReceiveWCDMATest", &none, answer.get(), tester, tester},
      {"utmSendReceiveWCDMATest", &sendIn, answer.get(), tester, tester},
  };
  for (bool withPhone : {false, true}) {
    if (withPhone) SetUpPhone();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.exportName) + (withPhone ? " with the phone" : ""));
      calls_.Clear();
      // The band goes to the phone alone, so this export succeeds as soon as the phone is there
      // and has no missing client left to name.
      if (withPhone && std::string(c.exportName) == "utmSetSystem") {
        EXPECT_EQ(copy_->Call(c.exportName, c.in, c.out), 0);
        continue;
      }
      EXPECT_EQ(copy_->Call(c.exportName, c.in, c.out), 2060);
      EXPECT_EQ(copy_->ErrorText(), (withPhone ? c.withoutTester : c.withoutAny) + c.exportName);
      EXPECT_TRUE(calls_.Lines().empty());
    }
  }
  // Null records are refused by the entry check.
  EXPECT_EQ(copy_->Call("utmSetSystem", nullptr, &none), 2050);
}

TEST_F(VerifyStepsTest, TheBandGoesToThePhoneAndItsFailureIsPassedOn) {
  SetUpClients();
  UtmNoData none{};
  threegverify::SetSystemIndata band{5};
  EXPECT_EQ(copy_->Call("utmSetSystem", &band, &none), 0);
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"uddutSetSystemType 5"});
  // The phone's code comes back as it is, not replaced by a code of the module, so the caller can
  // tell what the phone answered.
  Set("phone-result-uddutSetSystemType", "7");
  EXPECT_EQ(copy_->Call("utmSetSystem", &band, &none), 7);
}

// Power control is switched on (1 1) right before a reading and off (0 0) right after it, so the
// phone does not stay at full power while the channel changes. The first channel is reached by
// starting the transmitter, the second by uddutSetChannel. The phone is given downlink channels:
// 9612 becomes 10562 and 9622 becomes 10572.
TEST_F(VerifyStepsTest, MaximumOutputPowerMeasuresEachChannelAtFullPower) {
  SetUpClients();
  auto in = MaxPowerIn(2);
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  out->Power[2] = 99;  // beyond the count: left as it was
  Set("power", "21.5");
  ASSERT_EQ(copy_->Call("utmMaximumOutputPower", in.get(), out.get()), 0) << copy_->ErrorText();
  EXPECT_EQ(Only({"uddut", "SetChannel", "SetInstrumentMode", "GetMeasured"}),
            (std::vector<std::string>{"SetInstrumentMode 1301", "uddutSetCompensation 2",
                                      "uddutSetTxContinuousModePosition 10562 WCDMA 3", "SetChannel 10562 9612",
                                      "uddutSetPIARunTPC 1 1", "GetMeasuredBroadBandPower2 21.5 0",
                                      "uddutSetPIARunTPC 0 0", "SetChannel 10572 9622", "uddutSetChannel 10572",
                                      "uddutSetPIARunTPC 1 1", "GetMeasuredBroadBandPower2 21.5 0",
                                      "uddutSetPIARunTPC 0 0"}));
  // The expected level is sent directly after the instrument mode. It has to be checked on the
  // full log, because the selection above leaves these lines out.
  EXPECT_EQ(calls_.Lines()[1], "SetExpectedPowerLevel 23");
  EXPECT_EQ(out->Power[0], 21.5);
  EXPECT_EQ(out->Power[1], 21.5);
  EXPECT_EQ(out->Power[2], 99);
}

// Each reading's code takes one decimal digit, the first reading the lowest one, with eight digits
// to a word. Codes 1 to 8 give 87654321, and the ninth opens the next word. LastWord is the index
// of the last word in use, so eight readings give 0 and nine give 1.
TEST_F(VerifyStepsTest, MaximumOutputPowerPacksOneDigitPerResult) {
  SetUpClients();
  struct Case {
    int count;
    const char* integrity;  // one code per reading
    std::vector<int> words;
    int lastWord;
  } cases[] = {
      {9, "1,2,3,4,5,6,7,8,9", {87654321, 9}, 1},
      {8, "1,0,0,0,0,0,0,7", {70000001, 0}, 0},
      {9, "-1,12,0,0,0,0,0,0,12", {95, 9}, 1},  // a negative as 5, above 9 as 9
      {1, "0", {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.integrity);
    Set("integrity", c.integrity);
    auto in = MaxPowerIn(c.count);
    auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
    // Old values in the out-data must not mix with the new digits, so the record is filled with
    // leftovers that have to be gone after the run.
    out->IntegrityCodes[0] = 4444;  // zeroed first
    out->RefLevelAdjustments[3] = 4;
    out->LastWord = 12;
    ASSERT_EQ(copy_->Call("utmMaximumOutputPower", in.get(), out.get()), 0) << copy_->ErrorText();
    EXPECT_EQ(out->IntegrityCodes[0], c.words[0]);
    EXPECT_EQ(out->IntegrityCodes[1], c.words[1]);
    EXPECT_EQ(out->LastWord, c.lastWord);
    EXPECT_EQ(out->RefLevelAdjustments[0], 0);
    EXPECT_EQ(out->RefLevelAdjustments[3], 0);
  }
}

// The whole list is checked before the first command: the bad channel is the last of three, and
// still nothing is sent for the two good ones. LastWord is set to 0 even in a refused call.
TEST_F(VerifyStepsTest, MaximumOutputPowerRefusesBadCountsAndChannelsBeforeSending) {
  SetUpClients();
  struct Case {
    int count;
    int badIndex;  // a channel in no band at this index, or -1
    int result;
    std::string text;
  } cases[] = {
      {257, -1, 2050, "No of channels are greater than max 256"},
      {-1, -1, 2050, "Invalid inparameter value set to indata variable NumberOfChannels."},
      {3, 2, 2050, "The uplink channel 5000 lies in no band."},
      {0, -1, 0, ""},  // nothing to measure: nothing sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto in = MaxPowerIn(c.count);
    if (c.badIndex >= 0) in->Channels[c.badIndex] = 5000;
    auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
    out->LastWord = 3;
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmMaximumOutputPower", in.get(), out.get()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(copy_->ErrorText(), c.text + "\nutmMaximumOutputPower");
    }
    EXPECT_TRUE(calls_.Lines().empty());
    EXPECT_EQ(out->LastWord, 0);
  }
}

// Whatever step fails, the last command switches power control off, so the phone is not left
// transmitting under it, and the code of the failed step is the one returned. That closing command
// is sent even when power control was never switched on.
TEST_F(VerifyStepsTest, AFailedMaximumPowerStepSwitchesPowerControlOffAndKeepsItsCode) {
  SetUpClients();
  struct Case {
    const char* setting;
    int code;
    size_t powerControlOff;  // "uddutSetPIARunTPC 0 0" lines sent
  } cases[] = {
      {"result-GetMeasuredBroadBandPower2", 6, 1},
      {"phone-result-uddutSetTxContinuousModePosition", 4, 1},
      {"result-SetChannel", 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Set(c.setting, std::to_string(c.code));
    auto in = MaxPowerIn(3);
    auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmMaximumOutputPower", in.get(), out.get()), c.code);
    EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 0 0"), c.powerControlOff);
    EXPECT_EQ(calls_.Lines().back(), "uddutSetPIARunTPC 0 0");
    // Only a failing reading comes after power control was switched on, so one 1 1 is expected
    // there. The transmitter's start and the channel setting fail earlier, and none is expected.
    EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 1 1"),
              static_cast<size_t>(std::string(c.setting).find("Broad") != std::string::npos));
    // Put back, so that the next case fails at its own step and not at this one.
    Set(c.setting, "0");
  }
}

// Runs the check in line and with worker threads, each with and without the diversity branch.
// Results and calls must agree; just the order may differ, because the worker runs beside the
// tester's steps.
TEST_F(VerifyStepsTest, InputOutputPowerCheckGivesTheSameResultsWithAndWithoutTheParallelStep) {
  Set("power", "9.25");
  Set("power-sense", "517");
  Set("rx-power", "-65.5");
  Set("rx-power-diversity", "-70.6");
  std::vector<std::string> sequential;
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    SetUpClients(parallel);
    for (const char* diversity : {"yes", "NO"}) {
      SCOPED_TRACE(diversity);
      auto in = IoIn(diversity);
      threegverify::InputOutputPowerCheckOutdata out{};
      out.iAkAverageDiversity = 777;
      out.iIntegrityCode = 9;
      calls_.Clear();
      TakeLines();
      ASSERT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 0) << copy_->ErrorText();
      EXPECT_EQ(out.iPowerSense, 517);
      // The reading -65.5 gives floor(-65.0) = -65 and the diversity reading -70.6 gives
      // floor(-70.1) = -71. Without diversity the field is not written, so the 777 from before the
      // call is still there.
      EXPECT_EQ(out.iAkAverage, -65);  // floor(p + 0.5)
      EXPECT_EQ(out.iAkAverageDiversity, std::string(diversity) == "yes" ? -71 : 777);
      EXPECT_EQ(out.dOutputPower, 9.25);
      EXPECT_EQ(out.iIntegrityCode, 0);
      EXPECT_EQ(out.iNumberOfRefLevelTries, 0);
      const auto lines = TakeLines();
      EXPECT_TRUE(Logged(lines, "Power ADC value: 517 ."));
      EXPECT_EQ(Logged(lines, "Parallel Tx setup thread is used."), parallel);
      EXPECT_EQ(Logged(lines, "Parallel Tx measurement thread is used."), parallel);
      EXPECT_EQ(Logged(lines, "Parallel Rx setup thread is used."), parallel);
      std::vector<std::string> sent = calls_.Lines();
      ASSERT_FALSE(sent.empty());
      // The generator is the last thing to be switched off, in both modes.
      EXPECT_EQ(sent.back(), "SetDownlinkPowerLevel2 0");
      if (!parallel) {
        // The exact order can be asked for just without workers. The transmitter is set up first,
        // then the tester is tuned to the pair 10562 and 9612.
        const std::vector<std::string> expected{"uddutSetGainTableDownload 255",
                                                "uddutSetTxContinuousMode 10700 WCDMA 1 2 3 4",
                                                "SetInstrumentMode 1301",
                                                "SetChannel 10562 9612",
                                                "SetExpectedPowerLevel 10"};
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5), expected);
        std::vector<std::string> receiver = Only({"uddutSetRxContinuousMode", "uddutSetRFPath", "uddutGetRxPower",
                                                  "uddutGetPowerSense", "SetGeneratorFrequency", "SetInstrumentMode 1302"});
        // The generator is set to 10700 / 5 = 2140 MHz, and the phone receives on 10705, five
        // channels higher. After a diversity reading the antenna path goes back to Main, so the
        // next export does not measure on the wrong branch.
        std::vector<std::string> want{"uddutGetPowerSense 4", "SetInstrumentMode 1302",
                                      "SetGeneratorFrequency 50 2.14e+09", "uddutSetRxContinuousMode 10705",
                                      "uddutGetRxPower 7"};
        if (std::string(diversity) == "yes")
          want.insert(want.end(), {"uddutSetRFPath Diversity", "uddutSetRxContinuousMode 10705", "uddutGetRxPower 7",
                                   "uddutSetRFPath Main"});
        EXPECT_EQ(receiver, want);
      }
      // Sorting removes the order, so the comparison tells whether the same calls were made the
      // same number of times. The in-line rounds run first and store their lists one after the
      // other.
      std::sort(sent.begin(), sent.end());
      if (!parallel) {
        sequential.insert(sequential.end(), sent.begin(), sent.end());
      } else {
        // The same calls, in another order.
        std::vector<std::string> mine(sequential.begin(), sequential.begin() + static_cast<long>(sent.size()));
        EXPECT_EQ(sent, mine);
        // The matched part is removed, which brings the list for the next diversity setting to the
        // front. Both modes therefore have to go through the settings in the same order.
        sequential.erase(sequential.begin(), sequential.begin() + static_cast<long>(sent.size()));
      }
    }
  }
}

TEST_F(VerifyStepsTest, InputOutputPowerCheckRefusesChannelsInNoBandAndPassesFailuresOn) {
  SetUpClients();
  for (auto [tx, rx, text] : {std::tuple{5000, 10700, "The uplink channel 5000 lies in no band."},
                              std::tuple{9612, 5000, "The downlink channel 5000 lies in no band."}}) {
    auto in = IoIn("NO");
    in.TxChannel = tx;
    in.RxChannel = rx;
    threegverify::InputOutputPowerCheckOutdata out{};
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 2050);
    EXPECT_EQ(copy_->ErrorText(), std::string(text) + "\nutmInputOutputPowerCheck");
    EXPECT_TRUE(calls_.Lines().empty());
  }
  // A failing phone reading: its own code without the worker, 2000 from it.
  Set("phone-result-uddutGetPowerSense", "5");
  auto in = IoIn("NO");
  threegverify::InputOutputPowerCheckOutdata out{};
  // The same failing reading is seen twice. In line its own code, 5, comes back; from the worker
  // the caller gets 2000, and the text begins with the line about the parallel thread.
  EXPECT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 5);
  SetUpClients(true);
  EXPECT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 2000);
  EXPECT_EQ(copy_->ErrorText().rfind("Exception occured in paralell thread", 0), 0u) << copy_->ErrorText();
  Set("phone-result-uddutGetPowerSense", "0");
  // A failing tester step beside the worker is the one reported.
  Set("result-SetGeneratorFrequency", "11");
  // Here the worker succeeds while the tester step in the calling thread fails. Its code, 11, is
  // returned as it is, not the worker's general 2000.
  EXPECT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 11);
}

// The worker delays its reading by 20 seconds while the export waits 5 seconds at most. The
// virtual clock makes the test independent of real time. It is installed before the clients are
// set up and replaced at the end, while it still exists.
TEST_F(VerifyStepsTest, AParallelPowerSenseOverFiveSecondsTimesOut) {
  testkit::VirtualClock clock;
  plat::Clock* previous = plat::SetClock(&clock);
  SetUpClients(true);
  auto in = IoIn("NO");
  in.Delay = 20000;  // the worker waits this long before its reading
  threegverify::InputOutputPowerCheckOutdata out{};
  // The helper thread moves the clock once two parties wait on it, the sleeping worker and the
  // export's join. 5000 ms reach the join's deadline but not the worker's 20000.
  std::thread mover([&clock] {
    if (clock.WaitForWaiters(2)) clock.Advance(5000);
  });
  EXPECT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 2000);
  mover.join();
  EXPECT_EQ(copy_->ErrorText(), "Timeout occured when waitForSingleObject\nutmInputOutputPowerCheck");
  // Lets the worker finish its sleep. The clean-up has to wait for it before it closes the phone,
  // and the one uddutGetPowerSense in the log shows that the late reading was still made.
  clock.Advance(20000);
  UtmNoData none{};
  EXPECT_EQ(copy_->Call("utmCleanup", &none, &none), 0);  // waits for the worker
  EXPECT_EQ(calls_.Count("uddutGetPowerSense 4"), 1u);
  plat::SetClock(previous);
}

// Hands on the tester's verdict and both texts, and logs which version is in use. The texts are
// compared without case for that line, so A.01.02 and a.01.02 count as the same version.
TEST_F(VerifyStepsTest, FirmwareCheckReportsTheVerdictAndComparesTextsWithoutCase) {
  SetUpClients();
  struct Case {
    const char* used;
    const char* recommended;
    int verdict;
    std::string line;
  } cases[] = {
      {"A.01.02", "a.01.02", 0, "The recommended firmware \"a.01.02\" is used"},
      {"A.01.02", "A.02.00", 1, "Firmware used is \"A.01.02\" and recommended firmware is \"A.02.00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    Set("firmware-used", c.used);
    Set("firmware-recommended", c.recommended);
    Set("firmware-verdict", std::to_string(c.verdict));
    threegverify::FirmwareCheckOutdata out{};
    UtmNoData none{};
    TakeLines();
    ASSERT_EQ(copy_->Call("utmFirmwareCheck", &none, &out), 0);
    EXPECT_EQ(out.iFirmwareCheck, c.verdict);
    EXPECT_STREQ(out.UsedFirmware, c.used);
    EXPECT_STREQ(out.RecommendedFirmware, c.recommended);
    EXPECT_TRUE(Logged(TakeLines(), c.line));
  }
  // The longest text the field holds arrives whole and ended.
  const std::string longest(threegverify::kFirmwareTextSize - 1, 'F');
  Set("firmware-used", longest);
  threegverify::FirmwareCheckOutdata out{};
  std::memset(&out, 'x', sizeof out);
  UtmNoData none{};
  ASSERT_EQ(copy_->Call("utmFirmwareCheck", &none, &out), 0);
  EXPECT_EQ(std::string(out.UsedFirmware), longest);
  Set("result-VerifyFirmwareVersion", "3");
  EXPECT_EQ(copy_->Call("utmFirmwareCheck", &none, &out), 3);
}

// The setting is given in lower case and still turns the lines on.
TEST_F(VerifyStepsTest, VerboseLinesNameTheInputs) {
  SetUpClients(false, "yes");
  auto in = MaxPowerIn(2);
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  ASSERT_EQ(copy_->Call("utmMaximumOutputPower", in.get(), out.get()), 0);
  const auto lines = TakeLines();
  const std::vector<std::string> verbose{"Indata \n ", "RBSS expected power level: 23.00", "ModulationType: WCDMA",
                                         "Measurement performed at", "Channel: 9612", "Channel: 9622", " \n"};
  // The block must appear as one run of lines, in this order. The length of the range is limited
  // to what is left of the log, so a log that ends early gives a failed comparison and not a read
  // past the end.
  auto first = std::find(lines.begin(), lines.end(), verbose[0]);
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(std::min<size_t>(
                                                        verbose.size(), static_cast<size_t>(lines.end() - first)))),
            verbose);
  auto io = IoIn("NO");
  threegverify::InputOutputPowerCheckOutdata ioOut{};
  ASSERT_EQ(copy_->Call("utmInputOutputPowerCheck", &io, &ioOut), 0);
  const auto ioLines = TakeLines();
  for (const char* line : {"RBSS expected input level: 10.00", "RBSS output level: -60.00", "TX channel: 9612",
                           "RX channel: 10700", "APC value: 1", "DPC value: 2", "PABias: 3", "DCDCRef: 4",
                           "Diversity branch is not tested"})
    EXPECT_TRUE(Logged(ioLines, line)) << line;
}

// NaN, infinity and 1e300 have no int, so a fixed value, -2147483647, stands for them, and the
// export still returns 0. Ordinary readings use floor(p + 0.5): -0.5 gives 0, and -65.51 gives
// floor(-65.01) = -66.
TEST_F(VerifyStepsTest, AReceivedPowerThatIsNoNumberIsKeptApart) {
  SetUpClients();
  for (const auto& [reading, expected] : {std::pair{"nan", -2147483647}, {"inf", -2147483647}, {"1e300", -2147483647},
                                          {"-0.5", 0}, {"-65.51", -66}}) {
    SCOPED_TRACE(reading);
    Set("rx-power", reading);
    auto in = IoIn("NO");
    threegverify::InputOutputPowerCheckOutdata out{};
    ASSERT_EQ(copy_->Call("utmInputOutputPowerCheck", &in, &out), 0);
    EXPECT_EQ(out.iAkAverage, expected);
  }
}

// --- calls, the least and the open-loop power ---------------------------------

class VerifyCallsTest : public VerifyStepsTest {
 protected:
  // The fields are told apart by their values: 9 and 2 are the codes of physical channels 1011 and
  // 1006, 1 and 4 the downlink and uplink scrambling codes, 8 and 15 the beta factors. The five
  // levels differ from each other, so a mix-up would show in the call log.
  threegverify::SetupCallIndata CallIn(double rmc, int retries) {
    return {10700, rmc, -60.5, 9, 2, 1, 4, -10.1, -15.2, -12.3, -12.4, -16.5, 20.5, 8, 15, "PN9", retries};
  }
  // Channels run 9612, 9622 and so on, and the R&D targets -5, -15, -25 and so on, so the sixth is
  // -55. As with the other records, the arrays are filled up to their size while the counts are
  // stored unchecked.
  std::unique_ptr<threegverify::OpenLoopIndata> OpenLoopIn(int channels, int levels, const char* rnd) {
    auto in = std::make_unique<threegverify::OpenLoopIndata>();
    for (int i = 0; i < channels && i < threegverify::kMaxChannels; ++i) in->Channels[i] = 9612 + 10 * i;
    for (int j = 0; j < levels && j < threegverify::kMaxChannels; ++j) in->RndTargetPowers[j] = -10.0 * j - 5;
    in->NumberOfChannels = channels;
    in->NumberOfRndLevels = levels;
    in->RndChannel = 9800;
    in->TargetPower = -20;
    in->RndMeasurements = rnd;
    in->MaxRefLevelAdjustments = 0;
    return in;
  }
};

// The tester's cell is complete and its downlink switched on before the phone is told to connect;
// the phone would otherwise look for a signal that is not there. The uplink is derived from the
// channel given: 10700 - 950 = 9750. Disconnecting goes the other way round, the phone first and
// then the downlink.
TEST_F(VerifyCallsTest, ACallSetsTheCellUpThenActivatesTheRmc) {
  SetUpClients();
  auto in = CallIn(12.2, 0);
  threegverify::SetupCallOutdata out{77};
  ASSERT_EQ(copy_->Call("utmSetupCall", &in, &out), 0) << copy_->ErrorText();
  EXPECT_EQ(out.Result, 0);
  const std::vector<std::string> expected{
      "SetInstrumentMode 1301", "SetChannel 10700 9750", "SetDownlinkScramblingCodes 1 -1",
      "SetUplinkScramblingCodes 4 -1", "SetPhysicalChannel 1000 -10.1 1", "SetPhysicalChannel 1004 -12.3 1",
      "SetPhysicalChannel 1002 -12.4 1", "SetPhysicalChannel2 1006 2 -1 -1", "SetPhysicalChannel 1006 -15.2 1",
      "SetPhysicalChannel2 1011 9 101 -1", "SetPhysicalChannel 1011 -16.5 1", "SetPhysicalChannel 1005 0 0",
      "SetPhysicalChannel 1008 0 0", "SetBetaFactors 8 15", "SetExpectedPowerLevel 20.5",
      "SetTransmissionPowerControl 121 1 1", "SetDataPattern 112", "SetDownlinkPowerLevel -60.5",
      "SetDownlinkPowerLevel2 1", "uddutSetRMCCtrl 9 4", "uddutSetRMCActivate 10700 12.2 8 15 0"};
  EXPECT_EQ(calls_.Lines(), expected);

  UtmNoData none{};
  calls_.Clear();
  ASSERT_EQ(copy_->Call("utmDisconnectCall", &none, &none), 0);
  EXPECT_EQ(calls_.Lines(), (std::vector<std::string>{"uddutSetRMCDeactivate", "SetDownlinkPowerLevel2 0"}));
}

TEST_F(VerifyCallsTest, TheRmcRateSelectsTheTypeAndAnyOtherRateIsRefusedBeforeThePhone) {
  SetUpClients();
  // The four known rates select the types 101 to 104. Other numbers, among them a negative and a
  // huge one, are refused with no call to the phone.
  for (auto [rate, type] : {std::pair{12.2, 101}, {64.0, 102}, {144.0, 103}, {384.0, 104}, {100.0, 0}, {-1.0, 0},
                            {1e300, 0}}) {
    SCOPED_TRACE(rate);
    auto in = CallIn(rate, 0);
    threegverify::SetupCallOutdata out{};
    calls_.Clear();
    if (type == 0) {
      EXPECT_EQ(copy_->Call("utmSetupCall", &in, &out), 2060);
      EXPECT_EQ(copy_->ErrorText(), "Invalid inparameter value set to indata label RMC.\nutmSetupCall");
      EXPECT_TRUE(Only({"uddut"}).empty());
    } else {
      ASSERT_EQ(copy_->Call("utmSetupCall", &in, &out), 0);
      EXPECT_EQ(calls_.Count("SetPhysicalChannel2 1011 9 " + std::to_string(type) + " -1"), 1u);
    }
  }
  // An unknown pattern is the pattern's own failure.
  auto in = CallIn(12.2, 0);
  // The pattern is looked up by name while the cell is being set up. An unknown one stops the
  // export before the phone is asked to connect.
  in.DtchPattern = "PN11";
  threegverify::SetupCallOutdata out{};
  EXPECT_EQ(copy_->Call("utmSetupCall", &in, &out), 2060);
  EXPECT_TRUE(Only({"uddut"}).empty());
}

// The retries come on top of the first attempt, so two retries allow three attempts. Between two
// attempts the phone is deactivated and its link cleared, and both the refusal and "try again..."
// are logged, which is why these counts are one lower. A refusal at the end is a result: the
// export returns 0 and Result holds the phone's 9.
TEST_F(VerifyCallsTest, ARefusedActivationIsTriedAgainAndTheLastResultGoesOut) {
  SetUpClients();
  struct Case {
    int retries;
    int refusals;
    int result;
    size_t attempts;
  } cases[] = {
      {0, 99, 9, 1},  // one attempt, nothing logged
      {2, 99, 9, 3},  // never accepted: three attempts, returns 0 all the same
      {2, 1, 0, 2},   // accepted on the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.retries) + " retries, " + std::to_string(c.refusals) + " refusals");
    Set("phone-refusals", std::to_string(c.refusals));
    auto in = CallIn(64, c.retries);
    threegverify::SetupCallOutdata out{-1};
    calls_.Clear();
    TakeLines();
    ASSERT_EQ(copy_->Call("utmSetupCall", &in, &out), 0) << copy_->ErrorText();
    EXPECT_EQ(out.Result, c.result);
    EXPECT_EQ(calls_.Count("uddutSetRMCActivate 10700 64 8 15 0"), c.attempts);
    EXPECT_EQ(calls_.Count("uddutSetRMCDeactivate"), c.attempts - 1);
    EXPECT_EQ(calls_.Count("uddutDevClear"), c.attempts - 1);
    const auto lines = TakeLines();
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), "try again...")), c.attempts - 1);
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(),
                                             "The phone refused the RMC.\nuddutSetRMCActivate")),
              c.attempts - 1);
  }
  // A link clear that fails ends the export with its code.
  Set("phone-refusals", "99");
  Set("phone-result-uddutDevClear", "6");
  auto in = CallIn(64, 2);
  threegverify::SetupCallOutdata out{};
  calls_.Clear();
  // A link that cannot be cleared makes further attempts pointless. The export stops at the first
  // such failure with its code, 6, although a retry was still left.
  EXPECT_EQ(copy_->Call("utmSetupCall", &in, &out), 6);
  EXPECT_EQ(calls_.Count("uddutDevClear"), 1u);
}

// Unlike the measuring exports, these two do not look for their clients first. Without a tester
// the set-up fails at its first operation with 1, and disconnecting still releases the phone
// before it fails. Without a phone the cell is fully set up, so the generator is on when the error
// comes.
TEST_F(VerifyCallsTest, CallsCheckTheirClientsOnlyWhenTheyReachThem) {
  auto in = CallIn(12.2, 0);
  threegverify::SetupCallOutdata out{};
  UtmNoData none{};
  // No tester: its first operation fails with the tester client's code.
  SetUpPhone();
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmSetupCall", &in, &out), 1);
  EXPECT_TRUE(calls_.Lines().empty());
  EXPECT_EQ(copy_->Call("utmDisconnectCall", &none, &none), 1);
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"uddutSetRMCDeactivate"});
  // No phone: the cell is set up, then the phone is named.
  ASSERT_EQ(copy_->Call("utmCleanup", &none, &none), 0);
  ASSERT_EQ(SetupTester(*copy_, "YES"), 0);
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmSetupCall", &in, &out), 2060);
  EXPECT_EQ(copy_->ErrorText(),
            "DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.\nutmSetupCall");
  EXPECT_EQ(calls_.Lines().back(), "SetDownlinkPowerLevel2 1");
}

// Takes the same path as the maximum, with two differences: power control goes to the bottom (-1
// 1), and the filtered power is read in place of the broadband one. The results use the maximum's
// out-data.
TEST_F(VerifyCallsTest, TheLeastOutputPowerIsTheFilteredPowerAtTheBottomOfPowerControl) {
  SetUpClients();
  auto in = std::make_unique<threegverify::MinimumOutputPowerIndata>();
  in->Channels[0] = 9612;
  in->Channels[1] = 9622;
  in->NumberOfChannels = 2;  // where the maximum's record holds its position
  in->TxPowerPosition = 7;
  in->ExpectedPowerLevel = -50;
  in->MaxRefLevelAdjustments = 0;
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  Set("power", "-52.25");
  ASSERT_EQ(copy_->Call("utmMinimumOutputPower", in.get(), out.get()), 0) << copy_->ErrorText();
  EXPECT_EQ(Only({"uddut", "SetChannel", "GetMeasured"}),
            (std::vector<std::string>{"uddutSetCompensation 2", "uddutSetTxContinuousModePosition 10562 WCDMA 7",
                                      "SetChannel 10562 9612", "uddutSetPIARunTPC -1 1",
                                      "GetMeasuredFilterPower2 -52.25 0", "uddutSetPIARunTPC 0 0",
                                      "SetChannel 10572 9622", "uddutSetChannel 10572", "uddutSetPIARunTPC -1 1",
                                      "GetMeasuredFilterPower2 -52.25 0", "uddutSetPIARunTPC 0 0"}));
  EXPECT_EQ(out->Power[1], -52.25);
  // Its failures switch power control off as the maximum's do.
  Set("result-GetMeasuredFilterPower2", "5");
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmMinimumOutputPower", in.get(), out.get()), 5);
  EXPECT_EQ(calls_.Lines().back(), "uddutSetPIARunTPC 0 0");
  // The limit of 256 channels holds here as well, and the count is refused before the tester or
  // the phone gets a command.
  in->NumberOfChannels = 257;
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmMinimumOutputPower", in.get(), out.get()), 2050);
  EXPECT_TRUE(calls_.Lines().empty());
}

// The channels and the R&D levels share one sequence of packed digits, so the R&D results continue
// where the channels stopped. Three channels and six levels make nine readings and nine pairs of
// power control on and off.
TEST_F(VerifyCallsTest, OpenLoopMeasuresTheChannelsThenTheRndLevelsInOneSequence) {
  SetUpClients();
  Set("integrity", "1,2,3,4,5,6,7,8,9");
  Set("power", "-19.5");
  auto in = OpenLoopIn(3, 6, "yes");
  auto out = std::make_unique<threegverify::OpenLoopOutdata>();
  out->IntegrityCodes[1] = 5;
  ASSERT_EQ(copy_->Call("utmOpenLoop", in.get(), out.get()), 0) << copy_->ErrorText();
  // Three channel results and five R&D ones in word 0, the last in word 1.
  EXPECT_EQ(out->IntegrityCodes[0], 87654321);
  EXPECT_EQ(out->IntegrityCodes[1], 9);
  EXPECT_EQ(out->LastWord, 1);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(out->Power[j], -19.5);
    // A deviation is the reading minus its target: -19.5 - (-20) = 0.5 for the channels. For the
    // R&D levels the target falls by 10 each time, so -19.5 - (-5) = -14.5 grows by 10 per level.
    EXPECT_EQ(out->Deviation[j], 0.5);  // the channels' deviations are kept
  }
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(out->RndPower[j], -19.5);
    EXPECT_EQ(out->RndDeviation[j], -14.5 + 10.0 * j);
  }
  // The prefix "SetChannel 10" keeps the tester's channel pairs without the phone's own call. The
  // R&D levels are measured on one separate channel, 9800, whose downlink is 10750, so it is set
  // just once.
  EXPECT_EQ(Only({"SetChannel 10", "uddutSetChannel", "uddutSetPIAPowerOpenLoop -55"}),
            (std::vector<std::string>{"SetChannel 10562 9612", "SetChannel 10562 9612", "SetChannel 10572 9622",
                                      "uddutSetChannel 10572", "SetChannel 10582 9632", "uddutSetChannel 10582",
                                      "SetChannel 10750 9800", "uddutSetChannel 10750",
                                      "uddutSetPIAPowerOpenLoop -55 0"}));
  EXPECT_EQ(calls_.Count("uddutSetPIAPowerOpenLoop -20 0"), 3u);
  EXPECT_GE(calls_.Count("SetExpectedPowerLevel -55"), 1u);
  EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 0 1"), 9u);
  EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 0 0"), 9u);

  // Without "YES" no R&D pass.
  Set("integrity", "0");
  in = OpenLoopIn(3, 6, "NO");
  calls_.Clear();
  ASSERT_EQ(copy_->Call("utmOpenLoop", in.get(), out.get()), 0);
  EXPECT_EQ(calls_.Count("SetChannel 10750 9800"), 0u);
  EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 0 1"), 3u);
}

// The two counts and both kinds of channel are checked ahead of the first command. That includes
// the R&D channel, which is used after the normal channels are done; its error must not appear
// halfway through. With no channels the export ends with 0 and leaves the R&D pass out too.
TEST_F(VerifyCallsTest, OpenLoopRefusesCountsAndChannelsBeforeAnythingIsSent) {
  SetUpClients();
  struct Case {
    int channels, levels;
    const char* rnd;
    int badChannel;  // 0: none, 1: the first channel, 2: the R&D channel
    std::string text;
  } cases[] = {
      {257, 1, "YES", 0, "Number of channels are greater than max 256"},
      {2, 257, "YES", 0, "Number of power levels are greater than max 256"},
      {2, 1, "YES", 1, "The uplink channel 5000 lies in no band."},
      {2, 1, "YES", 2, "The uplink channel 5000 lies in no band."},
      {0, 1, "YES", 0, ""},  // nothing to measure: nothing sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = OpenLoopIn(c.channels, c.levels, c.rnd);
    if (c.badChannel == 1) in->Channels[0] = 5000;
    if (c.badChannel == 2) in->RndChannel = 5000;
    auto out = std::make_unique<threegverify::OpenLoopOutdata>();
    out->LastWord = 4;
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmOpenLoop", in.get(), out.get()), c.text.empty() ? 0 : 2050);
    if (!c.text.empty()) {
      EXPECT_EQ(copy_->ErrorText(), c.text + "\nutmOpenLoop");
    }
    EXPECT_TRUE(calls_.Lines().empty());
    EXPECT_EQ(out->LastWord, 0);
  }
  // A failing reading switches power control off.
  Set("result-GetMeasuredFilterPower2", "3");
  auto in = OpenLoopIn(2, 0, "NO");
  auto out = std::make_unique<threegverify::OpenLoopOutdata>();
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmOpenLoop", in.get(), out.get()), 3);
  EXPECT_EQ(calls_.Lines().back(), "uddutSetPIARunTPC 0 0");
}

// --- receiver, current and raw texts -------------------------------------------

class VerifyReceiverTest : public VerifyStepsTest {
 protected:
  threegverify::ReferenceSensitivityIndata BerIn(const char* confidence) {
    return {21.0, 10000, -106.7, "PN9", 0, confidence, 0.001};
  }
  threegverify::IAndQqualityIndata IqIn() { return {10700, -60.0, 0, 3, 4, 7, 90}; }
};

// With confidence testing the limit 0.001 goes to the tester and its verdict is read: 140 gives
// flag 0 and 141 gives flag 1. Without it the limit is sent as the lowest double, no verdict is
// read and the flag keeps the caller's -3, although the tester would have answered 141.
TEST_F(VerifyReceiverTest, TheBitErrorRatioWithAndWithoutConfidenceTesting) {
  SetUpClients();
  Set("ber", "0.0005");
  struct Case {
    const char* confidence;
    int verdict;
    int flag;
    std::string conditions;
    std::string read;
  } cases[] = {
      {"YES", 140, 0, "SetReceiverMeasurementConditions2 10000 0.001", "GetMeasuredBitErrorRate3 none"},
      {"yes", 141, 1, "SetReceiverMeasurementConditions2 10000 0.001", "GetMeasuredBitErrorRate3 none"},
      {"NO", 141, -3, "SetReceiverMeasurementConditions2 10000 -1.79769e+308", "GetMeasuredBitErrorRate3 integrity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.confidence) + " " + std::to_string(c.verdict));
    Set("ber-verdict", std::to_string(c.verdict));
    Set("ber-integrity", "2");
    auto in = BerIn(c.confidence);
    threegverify::ReferenceSensitivityOutdata out{0, -3, 0};
    calls_.Clear();
    ASSERT_EQ(copy_->Call("utmReferenceSensitivity", &in, &out), 0) << copy_->ErrorText();
    EXPECT_EQ(out.BitErrorRatio, 0.0005);
    EXPECT_EQ(out.VerdictFlag, c.flag);
    EXPECT_EQ(out.IntegrityCode, 2);
    std::vector<std::string> expected{"SetExpectedPowerLevel 21", "SetTransmissionPowerControl 121 1 1",
                                      "SetDataPattern 112", "SetDownlinkPowerLevel -106.7", c.conditions,
                                      "StartMeasurement 16", "WaitForMeasurementComplete 16"};
    if (std::string(c.confidence) != "NO") expected.push_back("GetMeasuredBitErrorRate4");
    expected.push_back(c.read);
    EXPECT_EQ(calls_.Lines(), expected);
  }
  // A ratio never read fails any upper limit.
  Set("result-WaitForMeasurementComplete", "4");
  auto in = BerIn("NO");
  threegverify::ReferenceSensitivityOutdata out{0, 0, 7};
  EXPECT_EQ(copy_->Call("utmReferenceSensitivity", &in, &out), 4);
  EXPECT_EQ(out.BitErrorRatio, DBL_MAX);
  EXPECT_EQ(out.IntegrityCode, 0);
}

TEST_F(VerifyReceiverTest, CpichReadingsPerLevelAndTheirPresets) {
  SetUpClients();
  Set("cpich", "-80,-70,5");
  auto in = std::make_unique<threegverify::CPICHRSCPIndata>();
  in->Levels[0] = -60;
  in->Levels[1] = -70;
  // Without levels just the first tester command is sent. Places beyond the count read -999, so a
  // caller can tell them from a reading.
  for (auto [count, readings] : {std::pair{0, 0}, {2, 2}}) {
    SCOPED_TRACE(count);
    in->NumberOfLevels = count;
    auto out = std::make_unique<threegverify::CPICHRSCPOutdata>();
    calls_.Clear();
    ASSERT_EQ(copy_->Call("utmCPICHRSCP", in.get(), out.get()), 0);
    EXPECT_EQ(calls_.Lines()[0], "SetTransmissionPowerControl 121 1 1");
    EXPECT_EQ(calls_.Count("uddutGetCPICHRSCP"), static_cast<size_t>(readings));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out->FirstValue[i], i < readings ? -80 : -999);
      EXPECT_EQ(out->SecondValue[i], i < readings ? -70 : -999);
    }
  }
  EXPECT_EQ(calls_.Count("SetDownlinkPowerLevel -70"), 1u);
  // The count is checked after the first tester command.
  in->NumberOfLevels = 257;
  auto out = std::make_unique<threegverify::CPICHRSCPOutdata>();
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmCPICHRSCP", in.get(), out.get()), 2050);
  // This export's error text carries "WCDMA Test" in front of its name, and the comparison covers
  // the whole text.
  EXPECT_EQ(copy_->ErrorText(), "Number of power levels are greater than max 256\nWCDMA Test utmCPICHRSCP");
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"SetTransmissionPowerControl 121 1 1"});
}

// The measurement changes the phone's digital gain, DC compensation, AGC and a control switch, and
// each has to be put back, after success as after failure. The restored 11, 12 and 33 are not
// among the inputs, whose gains are 3 and 4 and whose AGC value is 90.
TEST_F(VerifyReceiverTest, IqQualityPutsThePhoneBackOnEveryPath) {
  const std::vector<std::string> kRestores{"uddutSetRxDigitalGain 11 12", "uddutSetRxDigitalDCComp 1 1 10 0 0",
                                           "uddutSetAGCParameters 6 33", "uddutSetSystemControlSwitch 10 0",
                                           "SetDownlinkPowerLevel2 0"};
  auto restores = [&] {
    return Only({"uddutSetRxDigitalGain 11", "uddutSetRxDigitalDCComp 1 1", "uddutSetAGCParameters 6 33",
                 "uddutSetSystemControlSwitch 10 0", "SetDownlinkPowerLevel2 0"});
  };
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    SetUpClients(parallel);
    Set("rx-power", "-61.25");
    auto in = IqIn();
    threegverify::IAndQqualityOutdata out{};
    calls_.Clear();
    TakeLines();
    ASSERT_EQ(copy_->Call("utmIAndQquality", &in, &out), 0) << copy_->ErrorText();
    EXPECT_EQ(Logged(TakeLines(), "Parallel thread is used."), parallel);
    EXPECT_EQ(out.RxPower, -61.25);
    // The fake phone gives the same power for each reading, so both differences are exactly 0. The
    // generator stands at 2141 MHz, 1 MHz above the 2140 MHz of channel 10700.
    EXPECT_EQ(out.AMinusB, 0);
    EXPECT_EQ(out.AMinusC, 0);
    EXPECT_EQ(calls_.Count("SetGeneratorFrequency 50 2.141e+09"), 1u);
    EXPECT_EQ(Only({"uddutSetRxDigitalGain", "uddutSetAGCParameters", "uddutSetRxDigitalDCComp 0"}),
              (std::vector<std::string>{"uddutSetRxDigitalGain 3 4", "uddutSetRxDigitalGain 11 12",
                                        "uddutSetAGCParameters 6 90", "uddutSetRxDigitalDCComp 0 1 10 32767 0",
                                        "uddutSetRxDigitalDCComp 0 1 10 0 32767", "uddutSetAGCParameters 6 33"}));
    EXPECT_EQ(calls_.Lines().back(), "SetDownlinkPowerLevel2 0");
  }
  // A failure after each change puts back what was changed so far.
  SetUpClients();
  // What has to be restored grows with the progress made. A failing receiver start leaves just the
  // downlink to switch off, and a failing power reading comes before the AGC was changed. A
  // failing AGC setting counts as changed, since the phone may have taken it, so the whole list is
  // expected.
  struct Case {
    const char* setting;
    std::vector<std::string> restored;
  } cases[] = {
      {"phone-result-uddutSetRxContinuousMode", {"SetDownlinkPowerLevel2 0"}},
      {"phone-result-uddutGetRxPower",
       {"uddutSetRxDigitalGain 11 12", "uddutSetRxDigitalDCComp 1 1 10 0 0", "uddutSetSystemControlSwitch 10 0",
        "SetDownlinkPowerLevel2 0"}},
      {"phone-result-uddutSetAGCParameters", kRestores},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Set(c.setting, "8");
    auto in = IqIn();
    threegverify::IAndQqualityOutdata out{};
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmIAndQquality", &in, &out), 8);
    std::vector<std::string> got = restores();
    // The restoring calls come last, after the failed one.
    ASSERT_GE(got.size(), c.restored.size());
    // Compares the end of the selected calls, because calls with the same beginning may also occur
    // on the way in. The restoring ones must come last and in this order.
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(c.restored.size()), got.end()), c.restored);
    EXPECT_EQ(calls_.Lines().back(), "SetDownlinkPowerLevel2 0");
    Set(c.setting, "0");
  }
  // A channel in no band is refused before anything is sent.
  auto in = IqIn();
  in.RxChannel = 5000;
  threegverify::IAndQqualityOutdata out{};
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmIAndQquality", &in, &out), 2050);
  EXPECT_TRUE(calls_.Lines().empty());
}

// Both the phone and the tester are set up here, and still the export stops: it needs a power
// supply client as well, and this set-up gives it none.
TEST_F(VerifyReceiverTest, CurrentConsumptionNeedsTheSupply) {
  SetUpClients();
  threegverify::WCDMACurrentConsumptionIndata in{3, 10700, 0, "WCDMA"};
  threegverify::WCDMACurrentConsumptionOutdata out{};
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmWCDMACurrentConsumption", &in, &out), 2060);
  EXPECT_EQ(copy_->ErrorText(),
            "Power supply driver object pointer was uninitialized. Verify that utmSetup executed without "
            "errors.\nutmWCDMACurrentConsumption");
  EXPECT_TRUE(calls_.Lines().empty());
}

TEST_F(VerifyReceiverTest, RawTextsGoToTheTesterAndAnswersAreEnded) {
  SetUpClients();
  // A null text is refused, while an empty one is a valid command and is sent. The two cases have
  // to stay apart.
  threegverify::SendWCDMATestIndata send{nullptr};
  auto answer = std::make_unique<threegverify::ReceiveWCDMATestOutdata>();
  UtmNoData none{};
  for (const char* name : {"utmSendWCDMATest", "utmSendReceiveWCDMATest"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(copy_->Call(name, &send, name == std::string("utmSendWCDMATest") ? static_cast<void*>(&none)
                                                                               : answer.get()),
              2060);
    EXPECT_EQ(copy_->ErrorText(),
              std::string("Indata->szSendBuffer is empty. Please set input parameters correct.\n") + name);
  }
  EXPECT_TRUE(calls_.Lines().empty());
  // An empty text is sent; a "%" is only text.
  for (const char* text : {"", "*RST;%d"}) {
    send.szSendBuffer = text;
    calls_.Clear();
    TakeLines();
    ASSERT_EQ(copy_->Call("utmSendWCDMATest", &send, &none), 0);
    EXPECT_EQ(calls_.Lines(), std::vector<std::string>{std::string("Send [") + text + "]"});
    EXPECT_TRUE(Logged(TakeLines(), std::string("Command ") + text + " sent to WCDMA Tester"));
  }
  Set("answer", "E5515C,A.02.00");
  // Filling the record with x makes a missing end of text visible, since the string would run on
  // into the x characters.
  std::memset(answer.get(), 'x', sizeof *answer);
  TakeLines();
  ASSERT_EQ(copy_->Call("utmReceiveWCDMATest", &none, answer.get()), 0);
  EXPECT_STREQ(answer->szReceiveBuffer, "E5515C,A.02.00");
  EXPECT_TRUE(Logged(TakeLines(), "Received: E5515C,A.02.00"));
  send.szSendBuffer = "*IDN?";
  calls_.Clear();
  ASSERT_EQ(copy_->Call("utmSendReceiveWCDMATest", &send, answer.get()), 0);
  EXPECT_EQ(calls_.Lines(), std::vector<std::string>{"SendReceive [*IDN?] 1024"});
  EXPECT_STREQ(answer->szReceiveBuffer, "E5515C,A.02.00");
  // An answer that fills the room is ended at its last byte.
  Set("answer-fills", "1");
  ASSERT_EQ(copy_->Call("utmReceiveWCDMATest", &none, answer.get()), 0);
  EXPECT_EQ(std::string(answer->szReceiveBuffer), std::string(threegverify::kAnswerSize - 1, 'A'));
  Set("result-Receive", "5");
  EXPECT_EQ(copy_->Call("utmReceiveWCDMATest", &none, answer.get()), 5);
}

// --- modulation accuracy -------------------------------------------------------

class VerifyQualityTest : public VerifyStepsTest {
 protected:
  // The levels fall by 10 from 20, and the power control alternates, TPC_1 on even places and
  // INNER_LOOP on odd ones. Five levels therefore use TPC_1 three times and INNER_LOOP twice.
  std::unique_ptr<threegverify::ModulationAccuracyIndata> ModulationIn(int levels, const char* measureAll) {
    auto in = std::make_unique<threegverify::ModulationAccuracyIndata>();
    in->NumberOfLevels = levels;
    in->MultiMeasurementCount = 10;
    for (int i = 0; i < levels && i < threegverify::kMaxChannels; ++i) {
      in->UplinkPowerLevels[i] = 20.0 - 10 * i;
      in->szTransmitPowerControl[i] = i % 2 ? "INNER_LOOP" : "TPC_1";
    }
    in->TotalInputPower = -93;
    in->DtchPattern = "PN9";
    in->MeasureAll = measureAll;
    return in;
  }
};

// Each level takes two digits, the power code in the lower and the EVM code in the upper one, so a
// word holds four levels. With codes 1 and 2 that is 21 per level, 21212121 for four, and the
// fifth starts the second word with 21.
TEST_F(VerifyQualityTest, ModulationAccuracyPerLevelWithItsTwoCodesPacked) {
  SetUpClients();
  struct Case {
    const char* measureAll;
    const char* powerCodes;  // one per power reading
    std::vector<int> words;
  } cases[] = {
      {"YES", "1", {21212121, 21}},
      {"YES", "-1,12,0,0,0", {20202925, 20}},  // a negative as 5, above 9 as 9
      {"NO", "1", {20202020, 20}},             // no power readings
  };
  Set("evm-integrity", "2");
  Set("evm", "3.25");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.measureAll) + " " + c.powerCodes);
    Set("integrity", c.powerCodes);
    auto in = ModulationIn(5, c.measureAll);
    auto out = std::make_unique<threegverify::ModulationAccuracyOutdata>();
    calls_.Clear();
    ASSERT_EQ(copy_->Call("utmModulationAccuracy", in.get(), out.get()), 0) << copy_->ErrorText();
    EXPECT_EQ(out->IntegrityCodes[0], c.words[0]);
    EXPECT_EQ(out->IntegrityCodes[1], c.words[1]);
    EXPECT_EQ(out->LastWord, 1);
    const bool all = std::string(c.measureAll) != "NO";
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(out->Evm[i], 3.25);
      EXPECT_EQ(out->IqImbalance[i], all ? 0.75 : DBL_MAX);
      EXPECT_EQ(out->FrequencyError[i], all ? -12.5 : DBL_MAX);
      // When MeasureAll is NO the output power of the measured levels reads 0, while the other
      // values that were left out, and the places beyond the count, read DBL_MAX.
      EXPECT_EQ(out->OutputPower[i], all ? -10.0 : 0.0);  // the fake's default reading
    }
    // What was not measured reads the largest finite double.
    EXPECT_EQ(out->Evm[5], DBL_MAX);
    EXPECT_EQ(out->OutputPower[5], DBL_MAX);
    // The log line ends with the code handed out, and the cases use different codes, so the
    // readings are counted over their four possible endings.
    EXPECT_EQ(calls_.Count("GetMeasuredFilterPower2 -10 0") + calls_.Count("GetMeasuredFilterPower2 -10 1") +
                  calls_.Count("GetMeasuredFilterPower2 -10 -1") + calls_.Count("GetMeasuredFilterPower2 -10 12"),
              all ? 5u : 0u);
    EXPECT_EQ(calls_.Lines().front(), "SetDownlinkPowerLevel -93");
    // The average count is raised to 10 for the EVM and set back to 1 as the last command. A later
    // measurement would otherwise inherit it.
    EXPECT_EQ(calls_.Lines().back(), "SetAverageCount 1");
    EXPECT_EQ(calls_.Count("SetAverageCount 10"), 1u);
    EXPECT_EQ(calls_.Count("SetTransmissionPowerControl 121 1 1"), 3u);
    EXPECT_EQ(calls_.Count("SetTransmissionPowerControl 122 1 1"), 2u);
    EXPECT_EQ(calls_.Count("SetUplinkPowerLevel 10"), 1u);
    EXPECT_EQ(calls_.Count("StartMeasurement 2"), 5u);
  }
}

TEST_F(VerifyQualityTest, ModulationAccuracyRefusesCountsAndUnknownPowerControl) {
  SetUpClients();
  auto in = ModulationIn(2, "YES");
  auto out = std::make_unique<threegverify::ModulationAccuracyOutdata>();
  in->NumberOfLevels = 257;
  EXPECT_EQ(copy_->Call("utmModulationAccuracy", in.get(), out.get()), 2050);
  EXPECT_EQ(copy_->ErrorText(), "No of power levels are greater than max 256.\nutmModulationAccuracy");
  EXPECT_TRUE(calls_.Lines().empty());
  in->NumberOfLevels = 2;
  // The second level names a power control that is not known. The first level's name is valid, and
  // the bad one still leaves its own result at DBL_MAX.
  in->szTransmitPowerControl[1] = "TPC_0";
  EXPECT_EQ(copy_->Call("utmModulationAccuracy", in.get(), out.get()), 2060);
  EXPECT_EQ(copy_->ErrorText(), "Invalid inparameter value set in szTransmitPowerControl.\nutmModulationAccuracy");
  EXPECT_EQ(out->Evm[1], DBL_MAX);
  // Only the tester is needed.
  UtmNoData none{};
  // Closing the phone and measuring again proves that this export works with the tester alone.
  ASSERT_EQ(copy_->Call("utmCleanup", &none, &none), 0);
  in->szTransmitPowerControl[1] = "TPC_1";
  EXPECT_EQ(copy_->Call("utmModulationAccuracy", in.get(), out.get()), 0) << copy_->ErrorText();
}

// One measurement has five values, stored in two places: the first at 256 + 5m, the other four at
// 5m + 1 to 5m + 4. m runs over the types within each channel, so the second type on the second
// channel is m = 3. Places 0 and 276 belong to none of the four measurements and keep their 7.
TEST_F(VerifyQualityTest, AclrStoresEachMeasurementInItsPlaces) {
  SetUpClients();
  auto in = std::make_unique<threegverify::ACLRIndata>();
  in->Channels[0] = 9612;
  in->Channels[1] = 9750;
  in->NumberOfChannels = 2;
  in->TxPowerPosition = 80;
  in->ExpectedPowerLevel = 24;
  in->SignalTypes[0] = "WCDMA";
  in->SignalTypes[1] = "hsdpa";
  in->BetaC[1] = 5;
  in->BetaD[1] = 15;
  in->AhsIndex[1] = 6;
  in->NumberOfSignalTypes = 2;
  auto out = std::make_unique<threegverify::ACLROutdata>();
  out->Values[0] = 7;
  out->Values[256 + 20] = 7;
  out->IntegrityCode = 9;
  ASSERT_EQ(copy_->Call("utmACLR", in.get(), out.get()), 0) << copy_->ErrorText();
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(out->Values[256 + 5 * m], 21.5);
    EXPECT_EQ(out->Values[5 * m + 1], -45.5);
    EXPECT_EQ(out->Values[5 * m + 4], -51.5);
  }
  EXPECT_EQ(out->Values[0], 7);  // the first value lives in the upper half
  EXPECT_EQ(out->Values[256 + 20], 7);
  EXPECT_EQ(out->IntegrityCode, 0);
  // The tester's channel is set once per channel, while the phone's transmitter is started anew
  // for each signal type. The HSDPA type, matched here in lower case, uses the longer call, which
  // also carries the beta factors 5 and 15 and the index 6.
  EXPECT_EQ(Only({"SetChannel ", "uddutSetTxContinuousModePosition", "GetMeasuredAdjacent"}),
            (std::vector<std::string>{
                "SetChannel 10562 9612", "uddutSetTxContinuousModePosition 10562 WCDMA 80",
                "GetMeasuredAdjacentChannelLeakagePower2 5 5", "uddutSetTxContinuousModePosition2 10562 hsdpa 80 5 15 6",
                "GetMeasuredAdjacentChannelLeakagePower2 5 5", "SetChannel 10700 9750",
                "uddutSetTxContinuousModePosition 10700 WCDMA 80", "GetMeasuredAdjacentChannelLeakagePower2 5 5",
                "uddutSetTxContinuousModePosition2 10700 hsdpa 80 5 15 6",
                "GetMeasuredAdjacentChannelLeakagePower2 5 5"}));
  EXPECT_EQ(calls_.Count("SetChannelPowerMeasurementConditions 18 2"), 1u);
  EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 1 1"), 4u);
  // A code of the tester is a result; a failing read switches power control off.
  Set("aclr-integrity", "3");
  ASSERT_EQ(copy_->Call("utmACLR", in.get(), out.get()), 0);
  EXPECT_EQ(out->IntegrityCode, 3);
  Set("result-GetMeasuredAdjacentChannelLeakagePower2", "4");
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmACLR", in.get(), out.get()), 4);
  EXPECT_EQ(calls_.Lines().back(), "uddutSetPIARunTPC 0 0");
}

// 51 measurements are the limit because of the layout: the last one, m = 50, ends at 254. One more
// would put its second value at 5 * 51 + 1 = 256, which is where the first value of measurement 0
// lives. The limit is on channels times types, so 26 channels with two types, 52, are refused.
TEST_F(VerifyQualityTest, AclrRefusesWhatItsRecordCannotHoldBeforeAnythingIsSent) {
  SetUpClients();
  struct Case {
    int channels, types;
    bool badChannel;
    std::string text;
  } cases[] = {
      {257, 1, false, "No of channels are greater than max 256"},
      {26, 2, false, "No of measurements are greater than max 51"},
      {51, 1, true, "The uplink channel 5000 lies in no band."},
      {51, 1, false, ""},  // just fits
      {0, 1, false, ""},   // nothing to measure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.types));
    auto in = std::make_unique<threegverify::ACLRIndata>();
    for (int i = 0; i < threegverify::kMaxChannels; ++i) in->Channels[i] = 9612;
    // The bad channel is the last of the 51, so the check has to go through the whole list before
    // anything is sent.
    if (c.badChannel) in->Channels[50] = 5000;
    in->NumberOfChannels = c.channels;
    for (int j = 0; j < c.types; ++j) in->SignalTypes[j] = "WCDMA";
    in->NumberOfSignalTypes = c.types;
    auto out = std::make_unique<threegverify::ACLROutdata>();
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmACLR", in.get(), out.get()), c.text.empty() ? 0 : 2050);
    if (!c.text.empty()) {
      EXPECT_EQ(copy_->ErrorText(), c.text + "\nutmACLR");
      EXPECT_TRUE(calls_.Lines().empty());
    } else if (c.channels == 0) {
      EXPECT_TRUE(calls_.Lines().empty());
    } else {
      EXPECT_EQ(calls_.Count("GetMeasuredAdjacentChannelLeakagePower2 5 5"), 51u);
    }
  }
}

// The places are fixed per channel and type, whatever the number of bands in use: flags at 2i + j,
// margins at 8i + 4j + k. The third band of the second type on the second channel is 8 + 4 + 2 =
// 14 and reads 3.5. The fourth band is not measured here, so its place keeps the caller's 99.
TEST_F(VerifyQualityTest, TheMaskKeepsEachChannelAndTypeInItsPlaces) {
  SetUpClients();
  auto in = std::make_unique<threegverify::SpectrumEmissionMaskIndata>();
  in->NumberOfChannels = 2;
  in->Channels[0] = 9612;
  in->Channels[1] = 9750;
  in->NumberOfBands = 3;
  in->TxPowerPosition = 80;
  in->ExpectedPowerLevel = 24;
  in->ReadMargins = "yes";
  in->SignalTypes[0] = "WCDMA";
  in->SignalTypes[1] = "HSDPA";
  in->NumberOfSignalTypes = 2;
  // Only the byte 1 counts as passed. Another value that is not 0, such as 2, gives the flag 0.
  for (const auto& [byte, flag] : {std::pair{1, 1}, {2, 0}}) {
    SCOPED_TRACE(byte);
    Set("pass-byte", std::to_string(byte));
    auto out = std::make_unique<threegverify::SpectrumEmissionMaskOutdata>();
    out->Margins[3] = 99;  // the fourth band is not measured
    calls_.Clear();
    ASSERT_EQ(copy_->Call("utmSpectrumEmissionMask", in.get(), out.get()), 0) << copy_->ErrorText();
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(out->Pass[2 * i + j], flag);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out->Margins[8 * i + 4 * j + k], 1.5 + k);
      }
    EXPECT_EQ(out->Margins[3], 99);
    EXPECT_EQ(out->Pass[4], 0);
    EXPECT_EQ(calls_.Count("GetMeasuredSpectrumEmissionMask3 3"), 4u);
    EXPECT_EQ(calls_.Count("StartMeasurement 32"), 4u);
  }
  // Without "YES" only the flags are read.
  in->ReadMargins = "NO";
  auto out = std::make_unique<threegverify::SpectrumEmissionMaskOutdata>();
  calls_.Clear();
  ASSERT_EQ(copy_->Call("utmSpectrumEmissionMask", in.get(), out.get()), 0);
  EXPECT_EQ(calls_.Count("GetMeasuredSpectrumEmissionMask3 3"), 0u);
  EXPECT_EQ(out->Margins[0], 0);
}

// The record has room for 128 channels of 2 types, so 129 channels are refused even with a single
// type, and so are 3 types. Each case breaks one limit, and the texts tell which. At 256 channels
// the text about the count comes, before the one about the room.
TEST_F(VerifyQualityTest, TheMaskRefusesWhatItsRecordCannotHoldBeforeAnythingIsSent) {
  SetUpClients();
  struct Case {
    int channels, types, bands;
    std::string text;
  } cases[] = {
      {256, 1, 1, "Number of channels are greater than max 256"},
      {2, 1, 5, "Number of bands are greater than max 4"},
      {129, 1, 1, "The mask is measured on at most 128 channels of 2 signal types."},
      {2, 3, 1, "The mask is measured on at most 128 channels of 2 signal types."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = std::make_unique<threegverify::SpectrumEmissionMaskIndata>();
    for (int i = 0; i < threegverify::kMaxChannels; ++i) in->Channels[i] = 9612;
    for (int j = 0; j < 3; ++j) in->SignalTypes[j] = "WCDMA";
    in->NumberOfChannels = c.channels;
    in->NumberOfSignalTypes = c.types;
    in->NumberOfBands = c.bands;
    auto out = std::make_unique<threegverify::SpectrumEmissionMaskOutdata>();
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmSpectrumEmissionMask", in.get(), out.get()), 2050);
    EXPECT_EQ(copy_->ErrorText(), c.text + "\nutmSpectrumEmissionMask");
    EXPECT_TRUE(calls_.Lines().empty());
  }
}

// Of the markers of the sweeps the highest is kept: of -70, -41.5 and -55 that is -41.5. The
// search starts at the lowest double, so a run without sweeps returns -DBL_MAX, which stays below
// any upper limit. The transmitter is still switched off properly in such a run.
TEST_F(VerifyQualityTest, SpuriousEmissionsGiveTheHighestMarkerOfTheSweeps) {
  SetUpClients();
  auto in = std::make_unique<threegverify::SpuriousEmissionsIndata>();
  in->Channel = 9750;
  in->TxPowerPosition = 80;
  in->CarrierInfluenceLevel = 10;
  in->MaxSpuriousLevel = -30;
  in->MultiMeasurementCount = 4;
  // The three sweeps are centred at 1900, 1910 and 1920 MHz. The second, 1.91e+09 in Hz, is the
  // one the test looks for when it wants to know how many sweeps were made.
  for (int k = 0; k < 3; ++k) {
    in->CenterMHz[k] = 1900 + 10 * k;
    in->SpanKHz[k] = 5000;
    in->ResolutionBandwidthKHz[k] = 30;
  }
  struct Case {
    int sweeps;
    const char* markers;
    double highest;
  } cases[] = {{3, "-70,-41.5,-55", -41.5}, {0, "-70", -DBL_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweeps);
    in->NumberOfSweeps = c.sweeps;
    Set("marker", c.markers);
    Set("marker-integrity", c.sweeps ? "3" : "0");
    threegverify::SpuriousEmissionsOutdata out{0, 9};
    calls_.Clear();
    ASSERT_EQ(copy_->Call("utmSpuriousEmissions", in.get(), &out), 0) << copy_->ErrorText();
    EXPECT_EQ(out.HighestAmplitude, c.highest);
    EXPECT_EQ(out.IntegrityCode, c.sweeps ? 3 : 0);
    EXPECT_EQ(calls_.Count("StartMeasurement 128"), static_cast<size_t>(c.sweeps));
    EXPECT_EQ(calls_.Lines().back(), "SetAverageCount 1");
    EXPECT_EQ(calls_.Count("uddutSetPIARunTPC 0 0"), 1u);
  }
  // The log still holds the last case of the loop, the one without sweeps, so no centre frequency
  // may be found in it.
  EXPECT_EQ(calls_.Count("SetSpectrumCenterFrequency 1.91e+09"), 0u);
  in->NumberOfSweeps = 2;
  calls_.Clear();
  threegverify::SpuriousEmissionsOutdata out{};
  ASSERT_EQ(copy_->Call("utmSpuriousEmissions", in.get(), &out), 0);
  EXPECT_EQ(calls_.Count("SetSpectrumCenterFrequency 1.91e+09"), 1u);
  EXPECT_EQ(calls_.Count("SetSpectrumMeasurementConditions 5000 30 20"), 2u);
  // Refusals before anything is sent; a failing sweep switches power control off.
  in->NumberOfSweeps = 257;
  calls_.Clear();
  EXPECT_EQ(copy_->Call("utmSpuriousEmissions", in.get(), &out), 2050);
  EXPECT_EQ(copy_->ErrorText(), "Number of frequencies are greater than max 256\nutmSpuriousEmissions");
  in->NumberOfSweeps = 1;
  in->Channel = 5000;
  EXPECT_EQ(copy_->Call("utmSpuriousEmissions", in.get(), &out), 2050);
  EXPECT_TRUE(calls_.Lines().empty());
  in->Channel = 9750;
  // A failing peak search ends the export in the middle of the sweeps. Power control off is then
  // the last command, whereas a good run ends with the average count set back to 1.
  Set("result-FindPeak", "6");
  EXPECT_EQ(copy_->Call("utmSpuriousEmissions", in.get(), &out), 6);
  EXPECT_EQ(calls_.Lines().back(), "uddutSetPIARunTPC 0 0");
}

class MaskAndAclrTest : public VerifyQualityTest {
 protected:
  // Fills the whole channel array with channels from 9612 to 9802, which lie inside one band. A
  // test can ask for 52 channels and be refused for the number alone, not for a channel in no
  // band.
  std::unique_ptr<threegverify::SpectrumEmissionMaskAndACLRIndata> In(int channels, int types,
                                                                      std::vector<const char*> selected) {
    auto in = std::make_unique<threegverify::SpectrumEmissionMaskAndACLRIndata>();
    in->NumberOfSelected = static_cast<int>(selected.size());
    for (size_t n = 0; n < selected.size(); ++n) in->Selected[n] = selected[n];
    in->NumberOfChannels = channels;
    for (int i = 0; i < threegverify::kMaxChannels; ++i) in->Channels[i] = 9612 + 10 * (i % 20);
    in->NumberOfBands = 2;
    in->TxPowerPosition = 80;
    in->ExpectedPowerLevel = 24;
    in->ReadMargins = "YES";
    for (int j = 0; j < types; ++j) in->SignalTypes[j] = "WCDMA";
    in->NumberOfSignalTypes = types;
    return in;
  }
};

// Both kinds are measured for two types on two channels. The settings are consumed type by type:
// the first two values belong to the first type on channels 0 and 1, the last two to the second
// type. The flag of a channel is the combination of its types, and a margin is the smallest one
// seen.
TEST_F(MaskAndAclrTest, AChannelPassesOnlyWhenEveryTypePassedAndKeepsItsSmallestMargins) {
  SetUpClients();
  // Two types over two channels (type-major): channel 1 fails the second type.
  Set("mask-pass", "1,1,1,0");
  Set("mask-shift", "0,0,-1,2");
  auto in = In(2, 2, {"sem", "ACLR"});
  auto out = std::make_unique<threegverify::SpectrumEmissionMaskAndACLROutdata>();
  ASSERT_EQ(copy_->Call("utmSpectrumEmissionMaskAndACLR", in.get(), out.get()), 0) << copy_->ErrorText();
  EXPECT_EQ(out->Pass[0], 1);
  EXPECT_EQ(out->Pass[1], 0);  // not overwritten by a later pass
  // The bands start at 1.5 and 2.5 and are moved by the shift. Channel 0 sees 1.5 and then 0.5, so
  // 0.5 stays; channel 1 sees 1.5 and then 3.5, so the first stays. The margins of channel 1 start
  // at place 4.
  EXPECT_EQ(out->Margins[0], 0.5);   // channel 0: the second type's -1
  EXPECT_EQ(out->Margins[1], 1.5);
  EXPECT_EQ(out->Margins[4], 1.5);   // channel 1: the first type's, smaller than +2
  EXPECT_EQ(out->Margins[5], 2.5);
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(out->AclrFirstValues[5 * m], 21.5);
    EXPECT_EQ(out->AclrValues[5 * m + 1], -45.5);
  }
  // Not measured at once: each kind on its own.
  EXPECT_EQ(calls_.Count("StartMeasurement 4"), 4u);
  EXPECT_EQ(calls_.Count("StartMeasurement 32"), 4u);
  // 36 is 4 + 32, the two kinds together. The tester is asked for each measurement whether it can
  // do both at once, and without the parallel setting the kinds are started one after the other.
  EXPECT_EQ(calls_.Count("GetInstrumentPropertyParallelTest 36"), 4u);
}

TEST_F(MaskAndAclrTest, KindsAtOnceNothingSelectedAndTheRecordsRoom) {
  SetUpClients();
  Set("parallel", "1");
  auto in = In(2, 1, {"ACLR", "SEM"});
  auto out = std::make_unique<threegverify::SpectrumEmissionMaskAndACLROutdata>();
  calls_.Clear();
  ASSERT_EQ(copy_->Call("utmSpectrumEmissionMaskAndACLR", in.get(), out.get()), 0) << copy_->ErrorText();
  // One start with 36 replaces the separate starts of 4 and 32, so two channels with one type need
  // two starts.
  EXPECT_EQ(calls_.Count("StartMeasurement 36"), 2u);
  EXPECT_EQ(calls_.Count("StartMeasurement 4"), 0u);
  // Nothing selected: no reads, the ACLR values stay zero.
  in = In(2, 1, {"OBW"});
  out = std::make_unique<threegverify::SpectrumEmissionMaskAndACLROutdata>();
  calls_.Clear();
  TakeLines();
  ASSERT_EQ(copy_->Call("utmSpectrumEmissionMaskAndACLR", in.get(), out.get()), 0);
  EXPECT_EQ(calls_.Count("GetMeasuredAdjacentChannelLeakagePower2 5 5"), 0u);
  EXPECT_EQ(calls_.Count("GetMeasuredSpectrumEmissionMask3"), 0u);
  EXPECT_EQ(out->AclrFirstValues[0], 0);
  // 52 measurements do not fit: refused before anything is sent.
  for (auto [channels, types] : {std::pair{26, 2}, {52, 1}}) {
    in = In(channels, types, {"ACLR"});
    calls_.Clear();
    EXPECT_EQ(copy_->Call("utmSpectrumEmissionMaskAndACLR", in.get(), out.get()), 2050);
    EXPECT_EQ(copy_->ErrorText(), "No of measurements are greater than max 51\nutmSpectrumEmissionMaskAndACLR");
    EXPECT_TRUE(calls_.Lines().empty());
  }
  in = In(2, 1, {"ACLR"});
  in->NumberOfBands = 5;
  EXPECT_EQ(copy_->Call("utmSpectrumEmissionMaskAndACLR", in.get(), out.get()), 2050);
  EXPECT_EQ(copy_->ErrorText(), "Number of bands are greater than max 4\nutmSpectrumEmissionMaskAndACLR");
}
