// twogverify's exports over the test-tree tester driver, phone library and
// supply driver, on the virtual clock.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_fixture.h"
#include "testkit/virtual_clock.h"
#include "twogverify.h"
#include "verify_numerics.h"

namespace {

using twogtest::FakeLibrary;
// The value an out field holds when its measurement gave nothing usable. Tests expect it after
// integrity 4 or 5, after the driver value -999999 and after a failed fetch, so an unmeasured
// result can't pass as a reading.
constexpr double kPreset = twogverify::kUnmeasured;
constexpr int kPresetInt = twogverify::kUnmeasuredInt;

// Holds what the module reported through the log and error callbacks. Null strings are stored as
// empty ones, because building a std::string from a null pointer is undefined.
struct Captured {
  std::vector<std::string> log;
  struct Error {
    int type, code;
    std::string title, message;
  };
  std::vector<Error> errors;
};
// The callbacks are plain function pointers without a user argument, so they reach their store
// through this static. It has no lock and keeps its content until a test assigns {} to it; Logged
// therefore looks at the lines since the last such reset.
Captured& Seen() {
  static Captured seen;
  return seen;
}
void LogLine(const char* line) { Seen().log.push_back(line ? line : ""); }
void ErrorLine(int type, int code, const char* title, const char* message) {
  Seen().errors.push_back({type, code, title ? title : "", message ? message : ""});
}

// Compares whole lines, so trailing spaces and odd spellings in an expected text must match the
// module's line exactly.
bool Logged(const std::string& line) {
  for (const std::string& l : Seen().log)
    if (l == line) return true;
  return false;
}

// True when `expected` appear in `calls` in this order (others between).
::testing::AssertionResult InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
  // Index of the expected call still waited for. One recorded call advances it by at most one:
  // with expected {A, B} and calls A, C, B it goes 1, 1, 2. A call listed twice in `expected` must
  // therefore occur twice. An empty list passes, and the size test keeps the index inside the
  // vector once everything was found.
  size_t next = 0;
  for (const std::string& call : calls)
    if (next < expected.size() && call == expected[next]) ++next;
  if (next == expected.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const std::string& call : calls) all += "  " + call + "\n";
  return ::testing::AssertionFailure() << "missing \"" << expected[next] << "\" in order; calls:\n" << all;
}

// Counts calls that begin with `prefix`: rfind with position 0 can match only at the start.
// Passing a bare function name counts its calls whatever their arguments were, and also counts
// functions whose longer name starts the same way.
size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0;
  return n;
}

class Verify : public ::testing::Test {
 public:
  // The array size used by Setup and the range TearDown cleans. A test that sets up an entry above
  // 2 has to clean that entry itself.
  static constexpr int kDuts = 2;

  void SetUp() override {
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    params_.LogCallback = &LogLine;
    params_.ErrorCallback = &ErrorLine;
    clock_.SetAutoAdvance(true);  // every wait of the module ends at its deadline
    // Identity and answer are set for each test because some tests change them. The frequency
    // adjustment measures with this maker but not with the other one tried below.
    setIdentity_("Agilent Technologies");
    setAnswer_("", 0);
  }
  void TearDown() override {
    // Entries are released while the module is still loaded. The results are ignored, since an
    // entry that was not set up, or an array already freed, makes utmCleanup return an error code
    // here.
    for (int dut = 1; dut <= kDuts; ++dut) {
      twogverify::DutIndata in{dut};
      Call("utmCleanup", &in);
    }
    // TearDown also runs after a fatal failure in SetUp, so the handle can be null at this point.
    if (module_) plat::FreeLibrary(module_);
  }
  // Finds the export by name and runs it on the shared params_. A missing export gives -1, which
  // differs from the codes the tests expect. The error text is emptied first so that Message can't
  // return the text of an earlier call, and callers without an out struct get none_ in its place.
  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -1;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
  }
  // The message line of the error text.
  std::string Message() const {
    // The text after the first line break is the message. Without a line break the result is
    // empty, which is also what a call without an error text gives.
    const char* text = std::strchr(params_.ErrorText, '\n');
    return text ? text + 1 : "";
  }
  // With the defaults this sets up entry 1 of 2 with a supply. `count` is the size of the whole
  // array, not of this entry, so it must be the same in each set-up while the array exists.
  int Setup(int dut = 1, int supply = 1, int count = kDuts, const char* phoneId = "Zirovodur2-1") {
    twogverify::SetupIndata in{dut, count, phoneId, "PowerSupply1", "faketwog_full.dll", supplyFile_, supply};
    return Call("utmSetup", &in);
  }
  // type_ is emptied before the call so a tester type from an earlier set-up can't satisfy a
  // check. The trailing 0 is the external reference frequency: 0 leads to the recorded "h 7
  // 1e+07", while 13000000 leads to "h 6 1.3e+07".
  int SetupTester(int dut = 1, const char* reset = "YES") {
    twogverify::SetupGSMMobileTesterIndata in{dut, "GsmMobileTester1", "faketester_full.dll", reset, 0};
    type_ = {};
    return Call("utmSetupGSMMobileTester", &in, &type_);
  }
  // The reset word matters later: after "YES" the next set-up opens the tester with reset even if
  // it says "NO" itself.
  int CleanupTester(int dut, const char* reset) {
    twogverify::CleanupGSMMobileTesterIndata in{dut, reset};
    return Call("utmCleanupGSMMobileTester", &in);
  }
  int Cleanup(int dut) {
    twogverify::DutIndata in{dut};
    return Call("utmCleanup", &in);
  }
  // Phone and tester of entry 1 up, the logs cleared.
  void Ready(int supply = 1) {
    // A failing ASSERT leaves only this helper, not the test that called it. The logs are cleared
    // after both set-ups, so exact comparisons of recorded calls in the tests start with the
    // export under test.
    ASSERT_EQ(Setup(1, supply), 0) << params_.ErrorText;
    ASSERT_EQ(SetupTester(1), 0) << params_.ErrorText;
    tester_.Clear();
    phone_.Clear();
    supply_.Clear();
    Seen() = {};
  }
  // Also serves utmBurstTiming, which takes the same struct. The numbers come back in the recorded
  // calls: channel 62 and level 5 as "h 5 62 -1", 10 in the measurement conditions, and -60 as the
  // downlink power when the control is "RS".
  static twogverify::OutputPowerIndata Power(const char* control = "TM", const char* modulation = "GMSK") {
    return {1, 62, 5, 10, 0, -60.0, "GSM900", modulation, control};
  }
  static twogverify::RoughOutputPowerCheckIndata Rough() { return {1, 62, 5, 10, 0, "GSM900", "GMSK"}; }
  // The values form one continuous queue from which a reading takes nine. The first of the nine
  // tells whether the call is up and the eighth is the receive level. Fewer than nine queued
  // values make a short read.
  void QueueCallData(std::vector<double> values) {
    for (double v : values) phone_.Queue("call-data", v);
  }

  // Members are built in the order written here and destroyed in reverse. The virtual clock is
  // thus in place before the module loads and outlives the other members, and tester_ exists
  // before the two function pointers below are looked up in it.
  testkit::ScopedVirtualClock clock_;
  plat::LibraryHandle module_ = plat::LoadLibrary("twogverify.dll");
  FakeLibrary tester_{"faketester_full.dll", "FakeTester"};
  FakeLibrary phone_{"faketwog_full.dll", "FakeTwog"};
  FakeLibrary supply_{"fakevolt_full.dll", "FakeVolt"};
  const char* supplyFile_ = "fakevolt_full.dll";
  void (*setIdentity_)(const char*) =
      reinterpret_cast<void (*)(const char*)>(tester_.Symbol("FakeTesterStandin_SetIdentity"));
  void (*setAnswer_)(const char*, int) =
      reinterpret_cast<void (*)(const char*, int)>(tester_.Symbol("FakeTesterStandin_SetAnswer"));
  // One parameter block for the calls of the fixture, holding the callbacks and the last error
  // text. Code that calls exports from several threads needs a block per call.
  SystemParams params_{};
  UtmNoData none_{};
  twogverify::TesterTypeOutdata type_{};
};

// --- helpers -------------------------------------------------------------------------------------

TEST(VerifyNumerics, ExpectedPowerFromPclByBandLevelAndModulation) {
  struct Case {
    int level;
    const char* band;
    const char* modulation;
    double dbm;
  };
  // In GSM900 a level is worth 2 dB: level 18 gives 43 - 36 = 7, and the tested levels below 2
  // stay at 39. In DCS and PCS, level 14 gives 30 - 28 = 2, levels 15, 20 and 28 give 0, and 29,
  // 30 and 31 give 36, 34 and 32. 8PSK adds 3, so GSM900 level 5 gives 33 + 3 = 36. The INT_MIN
  // and INT_MAX rows would overflow if the level were doubled before it is limited.
  const Case cases[] = {
      {5, "GSM900", "8PSK", 36},  {29, "DCS", "GMSK", 36},   {20, "PCS", "GMSK", 0},    {2, "GSM900", "GMSK", 39},
      {3, "GSM850", "GMSK", 37},  {18, "gsm900", "GMSK", 7}, {19, "GSM900", "GMSK", 5}, {14, "DCS", "GMSK", 2},
      {15, "DCS", "GMSK", 0},     {28, "PCS", "GMSK", 0},    {30, "DCS", "GMSK", 34},   {31, "PCS", "GMSK", 32},
      {45, "DCS", "GMSK", 32},    {INT_MAX, "PCS", "8PSK", 35}, {-2, "DCS", "GMSK", 34}, {-1, "GSM900", "GMSK", 39},
      {INT_MIN, "GSM900", "gmsk", 39},
  };
  // Exact comparison of doubles is fine here, because the expected powers are small whole numbers.
  for (const Case& c : cases)
    EXPECT_EQ(twogverify::ExpectedPowerFromPcl(c.level, c.band, c.modulation), c.dbm)
        << c.level << " " << c.band << " " << c.modulation;
}

// Two different refusals: 2060 while no array exists, and 2050 once it exists but the number lies
// outside it. The first utmSetup separates the two halves of the test.
TEST_F(Verify, DutNumbersOutsideTheArrayAndExportsBeforeTheFirstSetup) {
  auto rough = Rough();
  EXPECT_EQ(Call("utmRoughOutputPowerCheck", &rough, &none_), 2060);
  EXPECT_EQ(Message(), "DataArray is not initialized.");
  ASSERT_FALSE(Seen().log.empty());
  // The banner with the export's name is logged first, even when the call is then refused for the
  // missing array.
  EXPECT_EQ(Seen().log[0], "*** utmRoughOutputPowerCheck:twogverify.dll 1.0.0.0 ***");
  twogverify::DutIndata dut{1};
  EXPECT_EQ(Call("utmCleanup", &dut), 2060);
  ASSERT_EQ(Setup(), 0) << params_.ErrorText;
  // With two entries, 1 and 2 are valid, so 0 and 3 are the nearest numbers outside. INT_MIN is
  // there because subtracting 1 to get an index would overflow.
  for (int number : {0, 3, -1, INT_MIN, INT_MAX}) {
    rough.DutNo = number;
    twogverify::RoughOutputPowerCheckOutdata out{};
    EXPECT_EQ(Call("utmRoughOutputPowerCheck", &rough, &out), 2050) << number;
    EXPECT_EQ(Message(), "The given DutNo is not valid");
    twogverify::CallStateOutdata call{};
    twogverify::SetupCallIndata setupCall{number, 20, 5, 62, 3, 0, 3, -60.0, "GSM900"};
    EXPECT_EQ(Call("utmSetupCall", &setupCall, &call), 2050) << number;
    EXPECT_EQ(SetupTester(number), 2050) << number;
  }
  // The count is right in these two calls, so the refusal can only come from the entry number.
  EXPECT_EQ(Setup(INT_MIN), 2050);
  EXPECT_EQ(Setup(INT_MAX), 2050);
}

// --- set-up and clean-up -------------------------------------------------------------------------

TEST_F(Verify, SecondSetupWithAnotherCountFailsAndStripsThatEntryOnly) {
  ASSERT_EQ(Setup(1), 0) << params_.ErrorText;
  ASSERT_EQ(Setup(2), 0) << params_.ErrorText;
  supply_.Clear();
  phone_.Clear();
  // The array was made for 2 entries, so a count of 3 is refused. The refusal still cleans up
  // entry 1, which the next lines observe.
  EXPECT_EQ(Setup(1, 1, 3), 2050);
  EXPECT_EQ(Message(), "The total number of DUTs is different that it was when initialize.");
  // Compared with the whole call list: exactly one close shows that the phone of entry 2 was left
  // open.
  EXPECT_EQ(phone_.Calls(), std::vector<std::string>{"uddutClose h"});
  EXPECT_EQ(Count(supply_.Calls(), "dllDestructor"), 1u);
  // Entry 1 has no phone any more; entry 2 keeps its own.
  twogverify::StateTrackToggleIndata toggle{1, 1};
  EXPECT_EQ(Call("utmStateTrackToggle", &toggle), 1030);
  EXPECT_EQ(Message(), "No DUT initialized.");
  toggle.DutNo = 2;
  EXPECT_EQ(Call("utmStateTrackToggle", &toggle), 0) << params_.ErrorText;
  // The array kept its size: DutNo 3 is still outside it.
  EXPECT_EQ(Setup(3, 1, 2), 2050);
}

// Supply flag 0 leaves the entry without a supply object. The average current asked for here needs
// no tester, so the missing supply is what the call reports, with code 1030.
TEST_F(Verify, SetupWithoutSupplyMakesNoSupplyAndCurrentNeedsOne) {
  ASSERT_EQ(Setup(1, 0), 0) << params_.ErrorText;
  EXPECT_EQ(Count(supply_.Calls(), "dllConstructor"), 0u);
  twogverify::CurrentMeasureIndata in{1, 62, 5, 0, 4, 0, 0, 0.001, 0.001, 0.1, 0.0, "TX", "AVG", "GSM900", "GMSK"};
  twogverify::CurrentMeasureOutdata out{};
  EXPECT_EQ(Call("utmCurrentMeasure", &in, &out), 1030);
  EXPECT_EQ(Message(), "Power supply not initialized.");
}

TEST_F(Verify, SetupMakesPhoneAndSupplyOnceAndAFailureCleansOnlyAValidEntry) {
  ASSERT_EQ(Setup(1), 0) << params_.ErrorText;
  // The callback goes in with the constructor, before the supply is initialized, and state
  // tracking is switched on last.
  EXPECT_TRUE(InOrder(supply_.Calls(), {"dllConstructor callback", "dllInitialize h \"PowerSupply1\" null 0",
                                        "dllSetStateTracking h 1"}));
  ASSERT_EQ(Setup(1), 0) << params_.ErrorText;
  EXPECT_TRUE(Logged("DUT object already exists. No new object created."));
  EXPECT_TRUE(Logged("Power supply object already exists. No new object created."));
  EXPECT_EQ(Count(supply_.Calls(), "dllConstructor"), 1u);
  // A DutNo outside the array touches nothing.
  phone_.Clear();
  EXPECT_EQ(Setup(5), 2050);
  EXPECT_EQ(Count(phone_.Calls(), "uddutClose"), 0u);
  // A null phone id fails 2060 and strips the entry, also its earlier objects.
  EXPECT_EQ(Setup(1, 1, kDuts, nullptr), 2060);
  EXPECT_EQ(Message(), "Indata->szDutId is NULL, set input parameters correct.");
  EXPECT_EQ(Count(phone_.Calls(), "uddutClose"), 1u);
  EXPECT_EQ(Count(supply_.Calls(), "dllDestructor"), 1u);
  // A phone that does not open: its code, nothing left.
  phone_.SetResult("uddutInitialize", 600);
  EXPECT_EQ(Setup(1), 600);
  twogverify::StateTrackToggleIndata toggle{1, 1};
  EXPECT_EQ(Call("utmStateTrackToggle", &toggle), 1030);
  // A count of 0 before the array exists.
  Cleanup(1);
  // The clean-up above left no phone in the array and so freed it. With the array still there, the
  // count would have been compared with its size and a different message given. The count is
  // refused before the phone, which is still set to fail with 600, is reached.
  EXPECT_EQ(Setup(1, 1, 0), 2050);
  EXPECT_EQ(Message(), "The given number of DUTs is not correct");
}

TEST_F(Verify, TesterOpensWithResetUnlessSetUpBeforeAndNobodyAsks) {
  ASSERT_EQ(Setup(), 0);
  // Reduces the recorded calls to the way the tester was opened: both Initialize functions share
  // the prefix, while the reset must match as a whole line. Arguments are cut at the first blank.
  // Clearing the log at the end makes the next use cover just the set-up that follows.
  auto opening = [&] {
    std::vector<std::string> found;
    for (const std::string& line : tester_.Calls())
      if (line.rfind("GsmMobileTester_Initialize", 0) == 0 || line == "GsmMobileTester_Reset h")
        found.push_back(line.substr(0, line.find(' ')));
    tester_.Clear();
    return found;
  };
  // Right after utmSetup: with reset, though the caller says "NO".
  ASSERT_EQ(SetupTester(1, "NO"), 0) << params_.ErrorText;
  EXPECT_EQ(opening(), std::vector<std::string>{"GsmMobileTester_Initialize"});
  EXPECT_STREQ(type_.TesterType, "FAKE 8960");
  // Cleaned up with "NO", the same type: without reset.
  ASSERT_EQ(CleanupTester(1, "NO"), 0);
  // The lower-case "no" is accepted like "NO".
  ASSERT_EQ(SetupTester(1, "no"), 0) << params_.ErrorText;
  EXPECT_EQ(opening(), std::vector<std::string>{"GsmMobileTester_InitializeWithoutReset"});
  EXPECT_TRUE(Logged("GsmMobileTester1 has previously  been initialized, skipping reset of instrument."));
  // Another type: reset.
  ASSERT_EQ(CleanupTester(1, "NO"), 0);
  // The tester now reports another type than the one remembered. The module first opens it without
  // reset, finds the difference and then resets it, so two calls are expected.
  reinterpret_cast<void (*)(const char*)>(tester_.Symbol("FakeTesterStandin_SetType"))("FAKE CMU200");
  ASSERT_EQ(SetupTester(1, "NO"), 0) << params_.ErrorText;
  EXPECT_EQ(opening(), (std::vector<std::string>{"GsmMobileTester_InitializeWithoutReset", "GsmMobileTester_Reset"}));
  EXPECT_TRUE(Logged("Performing reset due to change of instrument."));
  // The caller asks, or the clean-up asked.
  ASSERT_EQ(CleanupTester(1, "NO"), 0);
  ASSERT_EQ(SetupTester(1, "YES"), 0);
  EXPECT_EQ(opening(), std::vector<std::string>{"GsmMobileTester_Initialize"});
  ASSERT_EQ(CleanupTester(1, "YES"), 0);
  ASSERT_EQ(SetupTester(1, "NO"), 0);
  EXPECT_EQ(opening(), std::vector<std::string>{"GsmMobileTester_Initialize"});
  // A second set-up keeps the client and registers the callback again.
  ASSERT_EQ(SetupTester(1, "NO"), 0);
  EXPECT_TRUE(Logged("Gsm mobile tester object already exists. No new object created."));
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_RegisterErrorMessageCallback h callback",
                                        "GsmMobileTester_SetFrequencyReference h 7 1e+07",
                                        "GsmMobileTester_SetInstrumentMode h 31",
                                        "GsmMobileTester_SetNetworkParameters h 22 -1 -1 -1 -1",
                                        "GsmMobileTester_SetStateTracking h 1"}));
  EXPECT_STREQ(type_.TesterType, "FAKE CMU200");
}

TEST_F(Verify, FailingTesterSetupLeavesNoTesterAndMissingIdIsRefused) {
  ASSERT_EQ(Setup(), 0);
  // State tracking is a late step of the set-up. Its failure code 4 is passed on and the tester
  // opened before it is closed with Exit, so that the later call finds no tester.
  tester_.SetResult("GsmMobileTester_SetStateTracking", 4);
  EXPECT_EQ(SetupTester(), 4);
  EXPECT_EQ(tester_.Last(), "GsmMobileTester_Exit h");
  twogverify::ToggleGsmMobileTesterDisplayIndata display{1, 1};
  EXPECT_EQ(Call("utmToggleGsmMobileTesterDisplay", &display), 1030);
  EXPECT_EQ(Message(), "Gsm Mobile Tester not initialized.");
  // A missing tester name gives 2050, unlike the null texts elsewhere that give 2060.
  twogverify::SetupGSMMobileTesterIndata in{1, nullptr, "faketester_full.dll", "YES", 13000000};
  EXPECT_EQ(Call("utmSetupGSMMobileTester", &in, &type_), 2050);
  EXPECT_EQ(Message(), "Missing name for GSM mobile tester.");
  // The result set above stays in force until it is changed, so the good set-up needs it put back
  // to 0.
  tester_.SetResult("GsmMobileTester_SetStateTracking", 0);
  in.szTesterId = "GsmMobileTester1";
  ASSERT_EQ(Call("utmSetupGSMMobileTester", &in, &type_), 0);
  EXPECT_TRUE(Logged("External frequency reference of 13 MHz is used."));
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetFrequencyReference h 6 1.3e+07"}));
}

TEST_F(Verify, LastCleanupFreesTheArrayWithTestersLeftInEntriesWithoutPhone) {
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(Setup(2), 0);
  ASSERT_EQ(SetupTester(2), 0);
  // Entry 2 loses its phone in a failed set-up; its tester stays.
  phone_.SetResult("uddutInitialize", 600);
  ASSERT_EQ(Setup(2), 600);
  phone_.SetResult("uddutInitialize", 0);
  tester_.Clear();
  ASSERT_EQ(Cleanup(1), 0);
  EXPECT_TRUE(Logged("Entering utmCleanup() for twogverify"));
  // Entry 1 had no tester, so this single Exit belongs to entry 2. The array is freed when its
  // last phone goes, and testers still in it must be closed at that moment.
  EXPECT_EQ(tester_.Calls(), std::vector<std::string>{"GsmMobileTester_Exit h"});
  EXPECT_EQ(SetupTester(2), 2060);
  EXPECT_EQ(Message(), "DataArray is not initialized.");
  // The next set-up allocates again, with its own count.
  EXPECT_EQ(Setup(3, 1, 3), 0) << params_.ErrorText;
  // TearDown cleans entries 1 and 2 only, so entry 3 is released here.
  EXPECT_EQ(Cleanup(3), 0);
}

TEST_F(Verify, StateTrackingAndDisplayToggles) {
  Ready();
  struct Case {
    int value;
    int code;
    const char* line;
    const char* call;  // nullptr: no phone call
  };
  const Case tracking[] = {{0, 0, "Disable State Tracking", "uddutStateTrackToggle h 0"},
                           {1, 0, "Enable State Tracking", "uddutStateTrackToggle h 1"},
                           {2, 0, "Reset all GSM State Tracking Parameters", "uddutStateTrackToggle h 2"},
                           {3, 200, "ERROR: Indata->iStateTrack out of range: 3", nullptr}};
  for (const Case& c : tracking) {
    phone_.Clear();
    Seen() = {};
    // Each value maps to one phone call with the same number. Value 3 is refused with 200 before
    // any phone call, which the empty call list proves.
    twogverify::StateTrackToggleIndata in{1, c.value};
    EXPECT_EQ(Call("utmStateTrackToggle", &in), c.code) << c.value;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(phone_.Calls(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  // Reads the text of the last row, the refused value 3, because each Call empties the error text
  // first.
  EXPECT_EQ(Message(), "Unavailable StateTracking Option in StateTrackToggle");
  phone_.SetResult("uddutStateTrackToggle", 7);
  twogverify::StateTrackToggleIndata failing{1, 1};
  EXPECT_EQ(Call("utmStateTrackToggle", &failing), 7);

  // Unlike the tracking toggle, an unknown display state is logged as an error but returns 0, and
  // the tester isn't called.
  const Case display[] = {{0, 0, "Gsm Mobile Tester display is turned OFF.", "GsmMobileTester_SetParameterInteger h 1 0"},
                          {1, 0, "Gsm Mobile Tester display is turned ON.", "GsmMobileTester_SetParameterInteger h 1 1"},
                          {5, 0, "ERROR: Indata->iNewState out of range: 5", nullptr}};
  for (const Case& c : display) {
    tester_.Clear();
    Seen() = {};
    twogverify::ToggleGsmMobileTesterDisplayIndata in{1, c.value};
    EXPECT_EQ(Call("utmToggleGsmMobileTesterDisplay", &in), c.code) << c.value;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(tester_.Calls(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
}

// --- transmitter tests ---------------------------------------------------------------------------

TEST_F(Verify, OutputPowerInTestModeAndInReducedSignalling) {
  Ready();
  tester_.Queue("power", 32.5);
  auto tm = Power("tm");
  twogverify::OutputPowerOutdata out{};
  ASSERT_EQ(Call("utmOutputPower", &tm, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Power, 32.5);
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"GMSK\"",
                                       "uddutSetSwitchedTx1 h 62 5"}));
  EXPECT_TRUE(InOrder(tester_.Calls(),
                      {"GsmMobileTester_SetInstrumentMode h 31", "GsmMobileTester_SetNetworkParameters h 22 -1 -1 -1 -1",
                       "GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel h 5 62 -1",
                       "GsmMobileTester_SetPowerMeasurementConditions h 10", "GsmMobileTester_StartMeasurement h 8",
                       "GsmMobileTester_WaitForMeasurementComplete h 8", "GsmMobileTester_GetMeasuredPower2 h out out"}));
  // In test mode there is no downlink, so the base station power of -60 from the input isn't sent
  // to the tester.
  EXPECT_EQ(Count(tester_.Calls(), "GsmMobileTester_SetDownlinkPowerLevel"), 0u);

  phone_.Clear();
  tester_.Clear();
  tester_.Queue("power", 31.0);
  // A null modulation is accepted here. The exact phone call list below holds no band and
  // modulation call, so that field isn't needed in this mode.
  auto rs = Power("RS", nullptr);
  // DCS is number 2 for the phone and 23 for the tester, where GSM900 is 0 and 22. The two drivers
  // number the bands differently.
  rs.SystemType = "DCS";
  ASSERT_EQ(Call("utmOutputPower", &rs, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Power, 31.0);
  EXPECT_EQ(phone_.Calls(), (std::vector<std::string>{"uddutSetFastCallSystemType h 2 null 0",
                                                      "uddutSetFastCallTrafficChannel h 62 null 0",
                                                      "uddutSetFastCallPowerLevel h 5 null 0"}));
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetNetworkParameters h 23 -1 -1 -1 -1",
                                        "GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel h 5 62 -1",
                                        "GsmMobileTester_SetDownlinkPowerLevel h -60"}));
  EXPECT_TRUE(Logged("BsPower: -60.000000"));
}

// Integrity 2 means the tester's input overflowed. The module answers by raising the expected
// level 3 dB and fetching again, and it must put the old level back whatever the outcome, or later
// measurements would run with the wrong range.
TEST_F(Verify, OverflowRaisesTheExpectedLevelUpToEachTestsLimitThenRestoresIt) {
  Ready();
  struct Case {
    const char* name;
    std::function<int(Verify&)> run;
    const char* fetch;
    int raises;
    std::vector<double> integrities;
    size_t fetches;
    std::vector<std::string> levels;  // SetExpectedPowerLevel arguments in order
  };
  // These runners give 1 for an unmeasured result and 0 for a measured one. An error code is
  // negated, so a failing export can't be mistaken for either.
  auto outputPower = [](Verify& v) {
    auto in = Power();
    twogverify::OutputPowerOutdata out{};
    const int code = v.Call("utmOutputPower", &in, &out);
    return code != 0 ? -code : out.Power == kPreset ? 1 : 0;
  };
  auto spectrum = [](Verify& v) {
    twogverify::ModulationSpectrumIndata in{1, 62, 5, 10, 0, 2, {100, 200}, -60, "GSM900", "GMSK", "TM"};
    twogverify::ModulationSpectrumOutdata out{};
    const int code = v.Call("utmModulationSpectrum", &in, &out);
    return code != 0 ? -code : out.Reference == kPreset ? 1 : 0;
  };
  auto switching = [](Verify& v) {
    twogverify::TXSwitchingTransientSpectrumIndata in{1, 62, 400, 5, 10, 0, -60, "GSM900", "GMSK", "TM"};
    twogverify::TXSwitchingTransientSpectrumOutdata out{};
    const int code = v.Call("utmTXSwitchingTransientSpectrum", &in, &out);
    return code != 0 ? -code : out.Minus == kPreset ? 1 : 0;
  };
  auto timing = [](Verify& v) {
    auto in = Power();
    twogverify::BurstTimingOutdata out{};
    const int code = v.Call("utmBurstTiming", &in, &out);
    return code != 0 ? -code : out.CarrierPower == kPreset ? 1 : 0;
  };
  // GSM900 level 5: 33 dBm expected. The run's result: 1 unmeasured, 0 measured.
  const Case cases[] = {
      {"power, overflow every time", outputPower, "GsmMobileTester_GetMeasuredPower2", 3, {2, 2, 2, 2}, 3,
       {"36", "39", "42", "33"}},
      {"power, overflow once", outputPower, "GsmMobileTester_GetMeasuredPower2", 3, {2, 0}, 2, {"36", "33"}},
      {"power, no overflow", outputPower, "GsmMobileTester_GetMeasuredPower2", 3, {0}, 1, {}},
      {"modulation spectrum", spectrum, "GsmMobileTester_GetMeasuredModulationSpectrum2", 3, {2, 2, 2, 2}, 3,
       {"36", "39", "42", "33"}},
      {"switching spectrum", switching, "GsmMobileTester_GetMeasuredSwitchingSpectrum2", 5, {2, 2, 2, 2, 2, 2}, 5,
       {"36", "39", "42", "45", "48", "33"}},
      {"switching, overflow twice", switching, "GsmMobileTester_GetMeasuredSwitchingSpectrum2", 5, {2, 2, 0}, 3,
       {"36", "39", "33"}},
      {"burst timing", timing, "GsmMobileTester_GetMeasuredPowerVersusTime2", 3, {2, 2, 2, 2}, 3,
       {"36", "39", "42", "33"}},
  };
  for (const Case& c : cases) {
    tester_.Clear();
    // The rows that always overflow queue one integrity more than the module may fetch, so it is
    // the limit that ends them and not an empty queue.
    for (double integrity : c.integrities) tester_.Queue("integrity", integrity);
    // Eight rounds of values cover the five fetches of the longest case. The two spectrum names
    // appear twice because one fetch reads two values of them. Plain readings from 20 up differ
    // from the preset, so an unmeasured result can't come from missing data.
    for (int k = 0; k < 8; ++k) {
      for (const char* name : {"power", "reference", "spectrum", "spectrum", "switching", "switching", "pvt", "carrier"})
        tester_.Queue(name, 20.0 + k);
    }
    const int result = c.run(*this);
    // The entry at fetches - 1 is the integrity of the last fetch, and that one decides whether a
    // value is kept.
    const bool overflowAtEnd = c.integrities[c.fetches - 1] == 2;
    EXPECT_EQ(result, overflowAtEnd ? 1 : 0) << c.name << ": an overflowed result is unmeasured";
    EXPECT_EQ(Count(tester_.Calls(), c.fetch), c.fetches) << c.name;
    std::vector<std::string> levels;
    // The compared prefix is 40 characters long, so substr(40) leaves the level alone, such as
    // "36".
    for (const std::string& call : tester_.Calls())
      if (call.rfind("GsmMobileTester_SetExpectedPowerLevel h ", 0) == 0) levels.push_back(call.substr(40));
    EXPECT_EQ(levels, c.levels) << c.name;
    // Whatever is left queued does not leak into the next case.
    tester_.Clear();
    FakeLibrary reset{"faketester_full.dll", "FakeTester"};
  }
  // The log isn't cleared between the cases, so the lines of the whole table are found here.
  // Raises of 3 dB add up to 9 after three, 15 after five and 6 after two.
  EXPECT_TRUE(Logged("RF owerflow was detected expected powerlevel increased 9 dB"));
  EXPECT_TRUE(Logged("An RF owerflow was detected expected powerlevel increased 15 dB"));
  EXPECT_TRUE(Logged("An RF overflow was detected, expected power level increased 6 dB"));
  EXPECT_TRUE(Logged("An RF overflow was detected, expected powerlevel increased 9 dBm"));
}

TEST_F(Verify, UnmeasuredFetchesKeepThePresetsAndUnderRangeKeepsItsValue) {
  Ready();
  struct Case {
    double integrity;
    double value;
    double expected;
  };
  // Integrity 0 and -1 keep the value. 3, under range, keeps it too, while 4 and 5 discard it. The
  // driver value -999999 counts as unmeasured even with integrity 0.
  const Case cases[] = {{0, 12.5, 12.5}, {3, -12.5, -12.5}, {4, 12.5, kPreset}, {5, 12.5, kPreset},
                        {0, -999999.0, kPreset}, {-1, 7.0, 7.0}};
  for (const Case& c : cases) {
    FakeLibrary reset{"faketester_full.dll", "FakeTester"};
    Seen() = {};
    tester_.Queue("integrity", c.integrity);
    tester_.Queue("power", c.value);
    auto in = Rough();
    twogverify::RoughOutputPowerCheckOutdata out{};
    EXPECT_EQ(Call("utmRoughOutputPowerCheck", &in, &out), 0) << c.integrity;
    EXPECT_EQ(out.Power, c.expected) << c.integrity << " " << c.value;
    // A positive integrity is logged as a problem even for 3, where the value is kept.
    if (c.integrity > 0) {
      EXPECT_TRUE(Logged(":Problem to measure OutputPower. cellprobe2 driver returned Integrity = " +
                         std::to_string(static_cast<int>(c.integrity))));
    }
  }
  // Phase error: each value on its own; a failed fetch keeps all three.
  tester_.Queue("rms-phase", 1.5);
  // The marker value spoils the peak only; the other two results of the same fetch stay usable.
  tester_.Queue("peak-phase", -999999.0);
  tester_.Queue("frequency-error", 40.0);
  tester_.Queue("integrity", 0);
  twogverify::PhaseAndFrequencyErrorIndata phase{1, 62, 5, 10, 0, -60, "GSM900", "TM"};
  twogverify::PhaseAndFrequencyErrorOutdata errors{};
  ASSERT_EQ(Call("utmPhaseAndFrequencyError", &phase, &errors), 0) << params_.ErrorText;
  EXPECT_EQ(errors.RmsPhaseError, 1.5);
  EXPECT_EQ(errors.PeakPhaseError, kPreset);
  EXPECT_EQ(errors.FrequencyError, 40.0);
  // The input has no modulation field, and the module sets the phone to GMSK on its own.
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"GMSK\""}));
  // A good value is queued on purpose. Since the fetch itself returns 3, it must not reach the
  // result, and the export passes the 3 on.
  tester_.Queue("rms-phase", 1.5);
  tester_.SetResult("GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2", 3);
  EXPECT_EQ(Call("utmPhaseAndFrequencyError", &phase, &errors), 3);
  EXPECT_EQ(errors.RmsPhaseError, kPreset);
}

TEST_F(Verify, EvmTakesTheAverageAndTheMaximumFetchIn8pskTestMode) {
  Ready();
  // Two fetches share one integrity queue, so the order matters. The average fetch comes first and
  // takes 0, which makes its five values valid. The maximum fetch then takes 5, which discards
  // 9.5.
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) tester_.Queue("vector", v);
  tester_.Queue("integrity", 0);
  tester_.Queue("vector-maximum", 9.5);
  tester_.Queue("integrity", 5);
  twogverify::EVMAndFrequencyErrorIndata in{1, 62, 5, 10, 0, "GSM900"};
  twogverify::EVMAndFrequencyErrorOutdata out{};
  ASSERT_EQ(Call("utmEVMAndFrequencyError", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Values[0], kPreset);  // its fetch failed
  // The five average values fill places 1 to 5 in the order queued, while place 0 is kept for the
  // maximum.
  for (int k = 1; k < 6; ++k) EXPECT_EQ(out.Values[k], k);
  EXPECT_TRUE(Logged(":Problem to measure EVM. cellprobe2 driver returned Integrity = 5"));
  // The input names no modulation here either; this test sets 8PSK, and the tester gets mode 32
  // where the GMSK tests use 31.
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"8PSK\""}));
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetInstrumentMode h 32",
                                        "GsmMobileTester_SetModulationMeasurementConditions h 10",
                                        "GsmMobileTester_StartMeasurement h 1",
                                        "GsmMobileTester_GetMeasuredVectorError2 h null out out out out out out",
                                        "GsmMobileTester_GetMeasuredVectorErrorMaximum2 h out null null null null null out"}));
}

// The texts and codes are compared as each export gives them: modulation spectrum answers an
// unknown mode with 2050, the others with 2060. A null mode gives 2060 and the same message in all
// five.
TEST_F(Verify, EachTestRefusesAnotherControlModeWithItsCode) {
  Ready();
  struct Case {
    const char* name;
    std::function<int(Verify&, const char*)> run;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"utmOutputPower",
       [](Verify& v, const char* mode) { auto in = Power(mode); twogverify::OutputPowerOutdata out{}; return v.Call("utmOutputPower", &in, &out); },
       2060, "Test can only handle Test Mode (TM) and Redused Signaling (RS). "},
      {"utmPhaseAndFrequencyError",
       [](Verify& v, const char* mode) {
         twogverify::PhaseAndFrequencyErrorIndata in{1, 62, 5, 10, 0, -60, "GSM900", mode};
         twogverify::PhaseAndFrequencyErrorOutdata out{};
         return v.Call("utmPhaseAndFrequencyError", &in, &out);
       },
       2060, "Test can only handle Test Mode (TM) and Reduced Signaling (RS)."},
      {"utmModulationSpectrum",
       [](Verify& v, const char* mode) {
         twogverify::ModulationSpectrumIndata in{1, 62, 5, 10, 0, 1, {200}, -60, "GSM900", "GMSK", mode};
         twogverify::ModulationSpectrumOutdata out{};
         return v.Call("utmModulationSpectrum", &in, &out);
       },
       2050, "Test can only handle Test Mode (TM) and Redused Signaling (RS). "},
      {"utmTXSwitchingTransientSpectrum",
       [](Verify& v, const char* mode) {
         twogverify::TXSwitchingTransientSpectrumIndata in{1, 62, 400, 5, 10, 0, -60, "GSM900", "GMSK", mode};
         twogverify::TXSwitchingTransientSpectrumOutdata out{};
         return v.Call("utmTXSwitchingTransientSpectrum", &in, &out);
       },
       2060, "Test can only handle Test Mode (TM) and Redused Signaling (RS)."},
      {"utmBurstTiming",
       [](Verify& v, const char* mode) { auto in = Power(mode); twogverify::BurstTimingOutdata out{}; return v.Call("utmBurstTiming", &in, &out); },
       2060, "Test can only handle Test Mode (TM) and Reduced Signaling (RS). "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(*this, "XX"), c.code) << c.name;
    EXPECT_EQ(Message(), c.text) << c.name;
    EXPECT_EQ(c.run(*this, nullptr), 2060) << c.name;
    EXPECT_EQ(Message(), "Indata->szDutControl is NULL, set input parameters correct.") << c.name;
  }
  auto rough = Rough();
  // Replaces the valid GMSK with a word the helper doesn't know.
  rough.ModulationType = "QPSK";
  twogverify::RoughOutputPowerCheckOutdata out{};
  // An unknown modulation: the band and modulation helper refuses it.
  EXPECT_EQ(Call("utmRoughOutputPowerCheck", &rough, &out), 2050);
}

TEST_F(Verify, ModulationSpectrumOffsetsAndBurstTimingFlag) {
  Ready();
  twogverify::ModulationSpectrumIndata in{1, 62, 5, 10, 0, 0, {}, -60, "GSM900", "GMSK", "TM"};
  twogverify::ModulationSpectrumOutdata out{};
  // The results are filled with 7 so that a write to them would show. With zero offsets the export
  // may fill in the reference alone.
  for (double& v : out.Results) v = 7.0;
  tester_.Queue("reference", 30.5);
  ASSERT_EQ(Call("utmModulationSpectrum", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Reference, 30.5);
  EXPECT_EQ(out.Results[0], 7.0);  // nothing but the reference
  // Counts outside the allowed range are refused with 2050. They must not be used to walk the
  // offset and result arrays.
  for (int count : {13, -1, INT_MAX}) {
    in.nOffsets = count;
    EXPECT_EQ(Call("utmModulationSpectrum", &in, &out), 2050) << count;
  }
  in.nOffsets = 2;
  in.FreqOffsetToMeas[0] = 200;
  in.FreqOffsetToMeas[1] = 400;
  // The 30 is the reference level and the other two are offset levels, so they go to two different
  // queues. They come back in the order of the offsets, 200 then 400.
  for (double v : {30.0, -35.0, -60.0}) tester_.Queue(v == 30.0 ? "reference" : "spectrum", v);
  Seen() = {};
  ASSERT_EQ(Call("utmModulationSpectrum", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.Results[0], -35.0);
  EXPECT_EQ(out.Results[1], -60.0);
  EXPECT_TRUE(Logged(":   200 kHz"));

  // A fetch that writes no flag never passes the mask; a measured one does.
  auto timing = Power();
  twogverify::BurstTimingOutdata pvt{};
  // Starts as true so that the false checked below proves the export wrote the flag itself.
  pvt.MaskPassed = true;
  ASSERT_EQ(Call("utmBurstTiming", &timing, &pvt), 0) << params_.ErrorText;
  EXPECT_FALSE(pvt.MaskPassed);
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetPowerVersusTimeMeasurementConditions h 10 8 null 0",
                                        "GsmMobileTester_StartMeasurement h 16"}));
  // Point k is queued as -k, so the last point reads -7 if the eight points keep their order.
  for (int k = 0; k < 8; ++k) tester_.Queue("pvt", -k);
  tester_.Queue("mask", 1);
  tester_.Queue("carrier", 32.0);
  ASSERT_EQ(Call("utmBurstTiming", &timing, &pvt), 0);
  EXPECT_TRUE(pvt.MaskPassed);
  EXPECT_EQ(pvt.Points[7], -7.0);
  EXPECT_EQ(pvt.CarrierPower, 32.0);
  // No integrity was queued for this fetch, and the -1 logged here still counts as measured.
  EXPECT_TRUE(Logged("Eintegrity: -1"));
  // A failing wait does not fail the test; its results are not taken.
  tester_.SetResult("GsmMobileTester_WaitForMeasurementComplete", 6);
  tester_.Queue("mask", 1);
  ASSERT_EQ(Call("utmBurstTiming", &timing, &pvt), 0);
  EXPECT_FALSE(pvt.MaskPassed);
}

TEST_F(Verify, FrequencyAdjustmentMovesTheCoarseTuneByRoundedStepsWithinItsLimits) {
  Ready();
  struct Case {
    const char* name;
    double errorHz;  // GSM900 channel 0: 890 MHz, so 890 Hz a ppm
    double integrity;
    int current, max, min;
    double step;
    bool changed;
    const char* set;  // the coarse tune written, nullptr: none
  };
  // First row: 1958 / 890 = 2.2 ppm, divided by a step of 0.5 gives 4.4, rounded to 4, so 64
  // becomes 68. Second row: -2.25 / 0.5 = -4.5 ends at -4, giving 60. From 126 the same 4 steps
  // reach 130 and are cut to 127; from 2 they reach -2 and are cut to 0. The tiny step gives about
  // 1e307 steps, which must be limited before it becomes an int.
  const Case cases[] = {
      {"+2.2 ppm: 4 steps up", 1958.0, 0, 64, 127, 0, 0.5, true, "uddutSetXoCoarseTune h 68"},
      {"-2.25 ppm: 4 steps down", -2002.5, 0, 64, 127, 0, 0.5, true, "uddutSetXoCoarseTune h 60"},
      {"1.5 ppm: nothing", 1335.0, 0, 64, 127, 0, 0.5, false, nullptr},
      {"beyond the maximum", 1958.0, 0, 126, 127, 0, 0.5, true, "uddutSetXoCoarseTune h 127"},
      {"below the minimum", -2002.5, 0, 2, 127, 0, 0.5, true, "uddutSetXoCoarseTune h 0"},
      {"a huge error with a tiny step", 8.9e9, 0, 64, 127, 0, 1e-300, true, "uddutSetXoCoarseTune h 127"},
      {"unmeasured: nothing", 1958.0, 5, 64, 127, 0, 0.5, false, nullptr},
  };
  for (const Case& c : cases) {
    phone_.Clear();
    Seen() = {};
    tester_.Queue("frequency-error", c.errorHz);
    tester_.Queue("integrity", c.integrity);
    phone_.Queue("coarse-tune", c.current);
    twogverify::FrequencyAdjustmentIndata in{1, 0, 5, 10, 0, "GSM900", "GMSK", c.step, c.max, c.min};
    // Starts as true, so the rows that change nothing also prove that the flag is cleared.
    twogverify::FrequencyAdjustmentOutdata out{true};
    ASSERT_EQ(Call("utmFrequencyAdjustment_Agilent", &in, &out), 0) << c.name << ": " << params_.ErrorText;
    EXPECT_EQ(out.CoarseTuneChanged, c.changed) << c.name;
    std::vector<std::string> sets;
    for (const std::string& call : phone_.Calls())
      if (call.rfind("uddutSetXoCoarseTune", 0) == 0) sets.push_back(call);
    EXPECT_EQ(sets, c.set ? std::vector<std::string>{c.set} : std::vector<std::string>{}) << c.name;
    if (c.set && c.current == 126) {
      EXPECT_TRUE(Logged("Calculated XoCoarseTune setting out of bounds -> Set to MaxXOCoarseTuneSetting "));
    }
    if (c.set && c.current == 2) {
      EXPECT_TRUE(Logged("Calculated XoCoarseTune setting out of bounds -> Set to MinXOCoarseTuneSetting "));
    }
    // Building another FakeLibrary on the same file starts the next row fresh. A coarse tune or
    // error value left in a queue would otherwise answer the wrong row.
    FakeLibrary reset{"faketwog_full.dll", "FakeTwog"};
    FakeLibrary resetTester{"faketester_full.dll", "FakeTester"};
  }
  // The ppm error is divided by the step, so a step of 0 is refused with 2050.
  twogverify::FrequencyAdjustmentIndata in{1, 0, 5, 10, 0, "GSM900", "GMSK", 0.0, 127, 0};
  twogverify::FrequencyAdjustmentOutdata out{};
  EXPECT_EQ(Call("utmFrequencyAdjustment_Agilent", &in, &out), 2050);
  EXPECT_EQ(Message(), "Illegal XOstep value. Check: Indata->dXOstep");
  // Another maker: nothing measured.
  setIdentity_("Rohde&Schwarz");
  tester_.Clear();
  in.dXOstep = 0.5;
  EXPECT_EQ(Call("utmFrequencyAdjustment_Agilent", &in, &out), 0);
  EXPECT_FALSE(out.CoarseTuneChanged);
  EXPECT_EQ(Count(tester_.Calls(), "GsmMobileTester_StartMeasurement"), 0u);
  EXPECT_TRUE(Logged("Frequency adjustment is not necessary"));
  // A channel outside its band.
  setIdentity_("Agilent Technologies");
  in.MsTxChannel = 600;
  EXPECT_EQ(Call("utmFrequencyAdjustment_Agilent", &in, &out), 200);
}

// --- fast call -----------------------------------------------------------------------------------

TEST_F(Verify, CallSetupConnectsPollsAndReleasesWhenNoDataComes) {
  Ready();
  twogverify::SetupCallIndata in{1, 20, 5, 62, 3, 0, 5, -60.0, "GSM900"};
  twogverify::CallStateOutdata out{};
  // Data on the third poll.
  QueueCallData({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 33, 0});
  const uint64_t start = clock_.NowMs();
  ASSERT_EQ(Call("utmSetupCall", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.CallState, 1);
  EXPECT_EQ(Count(phone_.Calls(), "uddutGetFastCallData"), 3u);
  // The virtual clock jumps to each deadline, so the three polls take exactly 600 ms on it and
  // hardly any real time.
  EXPECT_EQ(clock_.NowMs() - start, 600u);
  EXPECT_TRUE(Logged("Call connected."));
  // The system type appears twice: once before the connect and again after it. InOrder needs both
  // calls, so leaving out the second one fails here.
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetFastCallProcessingProgram h 1 null 0", "uddutSetFastCallSystemType h 0 null 0",
                                       "uddutSetFastCallBroadcastChannel h 20 null 0", "uddutSetFastCallLoopbackType h 2 null 0",
                                       "uddutSetFastCallTimeslot h 3 null 0", "uddutSetFastCallTrafficChannel h 62 null 0",
                                       "uddutSetFastCallPowerLevel h 5 null 0", "uddutSetConnectFastCall h null 0",
                                       "uddutSetFastCallSystemType h 0 null 0"}));
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetInstrumentMode h 34", "GsmMobileTester_SetNetworkParameters h 22 -1 -1 -1 -1",
                                        "GsmMobileTester_SetBroadcastPowerLevelAndChannel h -60 20",
                                        "GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel h 5 62 3",
                                        "GsmMobileTester_SetDownlinkPowerLevel h -60", "GsmMobileTester_SetLoopbackMode h 41 47",
                                        "GsmMobileTester_SetParameterInteger h 2 1", "GsmMobileTester_SetParameterInteger h 4 1"}));

  // A short read is no call, never the last one's data: released after the tries.
  phone_.Clear();
  tester_.Clear();
  QueueCallData({0});
  in.nMaxNoOfTries = 2;
  ASSERT_EQ(Call("utmSetupCall", &in, &out), 0);
  EXPECT_EQ(out.CallState, -2);
  EXPECT_TRUE(Logged("Could not get any data in FastCall mode, tried 2 times."));
  // The phone must drop the call before it returns to program 0, the normal test mode. The
  // tester's side of the connection is released as well.
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetReleaseFastCall h null 0", "uddutSetFastCallProcessingProgram h 0 null 0"}));
  EXPECT_EQ(tester_.Last(), "GsmMobileTester_ReleaseConnection h");

  // No tries: released at once.
  phone_.Clear();
  in.nMaxNoOfTries = 0;
  ASSERT_EQ(Call("utmSetupCall", &in, &out), 0);
  EXPECT_EQ(out.CallState, -2);
  EXPECT_EQ(Count(phone_.Calls(), "uddutGetFastCallData"), 0u);

  // A connect that fails: -1, back to normal test mode, still 0.
  phone_.Clear();
  Seen() = {};
  // The driver's code 3 shows up in the log line only.
  phone_.SetResult("uddutSetConnectFastCall", 3);
  ASSERT_EQ(Call("utmSetupCall", &in, &out), 0);
  EXPECT_EQ(out.CallState, -1);
  EXPECT_TRUE(Logged("Call could not be connected, Error code =3."));
  EXPECT_EQ(phone_.Last(), "uddutSetFastCallProcessingProgram h 0 null 0");

  // A set-up that fails earlier: 0 and the code.
  phone_.SetResult("uddutSetFastCallBroadcastChannel", 9);
  out.CallState = 5;
  EXPECT_EQ(Call("utmSetupCall", &in, &out), 9);
  EXPECT_EQ(out.CallState, 0);
  in.szSystemType = nullptr;
  EXPECT_EQ(Call("utmSetupCall", &in, &out), 2060);
}

TEST_F(Verify, ReleaseFailsWhileTheCallIsUpAndHandOverTakesTheFourBands) {
  Ready();
  twogverify::DutIndata dut{1};
  // One value is enough here: a leading 1 says the call is still up after the release, which makes
  // the export fail. The tester is put back to its test mode all the same. The second release
  // finds no such value and succeeds.
  QueueCallData({1});
  EXPECT_EQ(Call("utmReleaseCall", &dut), 1030);
  EXPECT_EQ(Message(), "Failed to release call.");
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_ReleaseConnection h", "GsmMobileTester_SetInstrumentMode h 31",
                                        "GsmMobileTester_SetNetworkParameters h 22 -1 -1 -1 -1"}));
  ASSERT_EQ(Call("utmReleaseCall", &dut), 0) << params_.ErrorText;
  EXPECT_TRUE(Logged("Call released."));

  struct Case {
    const char* band;
    int code;
    const char* handOver;
    const char* systemType;
  };
  // This export takes "GSM", not "GSM900", and ignores case. From the input 7, 40 and -70 the
  // tester gets band, power, level and channel in one call, while the phone gets its own band
  // number, channel and level in three.
  const Case cases[] = {{"GSM", 0, "GsmMobileTester_HandOver h 22 -70 7 40 -1", "uddutSetFastCallSystemType h 0 null 0"},
                        {"dcs", 0, "GsmMobileTester_HandOver h 23 -70 7 40 -1", "uddutSetFastCallSystemType h 2 null 0"},
                        {"PCS", 0, "GsmMobileTester_HandOver h 24 -70 7 40 -1", "uddutSetFastCallSystemType h 1 null 0"},
                        {"GSM850", 0, "GsmMobileTester_HandOver h 21 -70 7 40 -1", "uddutSetFastCallSystemType h 3 null 0"},
                        {"GSM900", 2060, nullptr, nullptr},
                        {nullptr, 2060, nullptr, nullptr}};
  for (const Case& c : cases) {
    tester_.Clear();
    phone_.Clear();
    twogverify::HandOverIndata in{1, 7, 40, -70.0, c.band};
    EXPECT_EQ(Call("utmHandOver", &in), c.code) << (c.band ? c.band : "null");
    if (c.code != 0) {
      EXPECT_EQ(Message(), c.band ? "Invalide Frequency band setting. "
                                  : "Indata->szDutControl is NULL, set input parameters correct.");
      EXPECT_EQ(Count(tester_.Calls(), "GsmMobileTester_HandOver"), 0u);
      continue;
    }
    // The full lists are compared, so a hand-over makes exactly one tester call and these three
    // phone calls.
    EXPECT_EQ(tester_.Calls(), std::vector<std::string>{c.handOver});
    EXPECT_EQ(phone_.Calls(), (std::vector<std::string>{c.systemType, "uddutSetFastCallTrafficChannel h 40 null 0",
                                                        "uddutSetFastCallPowerLevel h 7 null 0"}));
  }
}

// --- receiver ------------------------------------------------------------------------------------

TEST_F(Verify, RxLevelReadsUntilWithinTheLimitsAndAlwaysAtLeastOnce) {
  Ready();
  struct Case {
    const char* name;
    int low, high, expected, absolute, retries;
    std::vector<double> data;  // queued call data, 9 values a reading
    int rxLevel;
    size_t readings;
  };
  // Builds one full reading: the leading 1 is the call state and place 8 holds the receive level.
  auto reading = [](int level) { return std::vector<double>{1, 0, 0, 0, 0, 0, 0, static_cast<double>(level), 0}; };
  auto join = [](std::vector<std::vector<double>> parts) {
    std::vector<double> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Relative rows report the reading minus the expected level: 38 - 40 = -2. The absolute row
  // compares the reading itself, so 20 misses 30 to 40 and 35 ends the loop. Outside the limits
  // the last value is still returned with code 0. With INT_MIN expected, 38 - INT_MIN doesn't fit
  // an int and is held at INT_MAX.
  const Case cases[] = {
      {"relative, within at once", -3, 3, 40, 0, 5, reading(38), -2, 1},
      {"never within: all readings, still 0", 0, 1, 40, 0, 3, join({reading(38), reading(38), reading(38)}), -2, 3},
      {"within on the second", 30, 40, 0, 1, 4, join({reading(20), reading(35)}), 35, 2},
      {"no retries still reads once", 0, 1, 40, 0, 0, reading(38), -2, 1},
      {"a reading without value 8", -3, 3, 40, 0, 1, {1, 0, 0}, kPresetInt, 1},
      {"no overflow at the int limits", -3, 3, INT_MIN, 0, 1, reading(38), INT_MAX, 1},
  };
  for (const Case& c : cases) {
    // This object and phone_ address the same library: values queued through phone_ are used, and
    // the calls of this row are counted through `reset`.
    FakeLibrary reset{"faketwog_full.dll", "FakeTwog"};
    QueueCallData(c.data);
    twogverify::ReceiverRXLevelIndata in{1, 5, 62, 0, c.low, c.high, c.expected, c.absolute, c.retries, -60.0, "GSM900"};
    twogverify::ReceiverRXLevelOutdata out{};
    EXPECT_EQ(Call("utmReceiverRXLevel", &in, &out), 0) << c.name << ": " << params_.ErrorText;
    EXPECT_EQ(out.RxLevel, c.rxLevel) << c.name;
    EXPECT_EQ(Count(reset.Calls(), "uddutGetFastCallData"), c.readings) << c.name;
  }
  // The phone's read result is not looked at.
  phone_.SetResult("uddutGetFastCallData", 5);
  twogverify::ReceiverRXLevelIndata in{1, 5, 62, 0, -3, 3, 40, 0, 1, -60.0, "GSM900"};
  twogverify::ReceiverRXLevelOutdata out{};
  EXPECT_EQ(Call("utmReceiverRXLevel", &in, &out), 0);
  EXPECT_EQ(out.RxLevel, kPresetInt);
}

// The downlink is first set to -60 and the level of -104 goes into the error rate conditions
// together with the 100. Without a queued integrity the value counts as measured; with 4 it is
// replaced by the preset while the code stays 0.
TEST_F(Verify, SensitivityMeasuresTheFastBitErrorRate) {
  Ready();
  tester_.Queue("ber", 0.42);
  twogverify::ReceiverSensitivityIndata in{1, 62, 5, 100, 0, -104.0, -60.0, "GSM900"};
  twogverify::ReceiverSensitivityOutdata out{};
  ASSERT_EQ(Call("utmReceiverSensitivity", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.BitErrorRate, 0.42);
  EXPECT_TRUE(InOrder(tester_.Calls(), {"GsmMobileTester_SetDownlinkPowerLevel h -60",
                                        "GsmMobileTester_SetBerMeasurementConditions h -104 100 0 0",
                                        "GsmMobileTester_StartMeasurement h 128",
                                        "GsmMobileTester_WaitForMeasurementComplete h 128",
                                        "GsmMobileTester_GetMeasuredFastBitErrorRate2 h out out"}));
  tester_.Queue("ber", 0.1);
  tester_.Queue("integrity", 4);
  ASSERT_EQ(Call("utmReceiverSensitivity", &in, &out), 0);
  EXPECT_EQ(out.BitErrorRate, kPreset);
  EXPECT_TRUE(Logged(":Problem to measure FastBitErrorRate. cellprobe2 driver returned Integrity = 4"));
}

// --- current ---------------------------------------------------------------------------------

TEST_F(Verify, CurrentAverageWithoutTesterAndPeakWithThePulseSettingsInOrder) {
  ASSERT_EQ(Setup(1, 1), 0) << params_.ErrorText;
  supply_.Clear();
  supply_.Queue("current", 0.25);
  twogverify::CurrentMeasureIndata in{1, 62, 5, 0, 4, 0, 0, 0.0006, 0.004, 0.1, 0.0002, "TX", "AVG", "GSM900", "GMSK"};
  twogverify::CurrentMeasureOutdata out{};
  ASSERT_EQ(Call("utmCurrentMeasure", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.AverageCurrent, 0.25);
  // Fields that weren't asked for are set to the preset, so a caller can tell them from a measured
  // 0.
  EXPECT_EQ(out.OutputPower, kPreset);
  EXPECT_EQ(out.PeakCurrentHigh, kPreset);
  // The radio is reset after the measurement so the phone doesn't go on transmitting.
  EXPECT_TRUE(InOrder(phone_.Calls(), {"uddutSetSwitchedTx1 h 62 5", "uddutResetRadio h"}));
  EXPECT_EQ(supply_.Calls(), std::vector<std::string>{"dllMeasureCurrent h"});
  // Output power needs a tester.
  in.MeasureOutputPower = 1;
  EXPECT_EQ(Call("utmCurrentMeasure", &in, &out), 1030);
  EXPECT_EQ(Message(),
            "Gsm Mobile Tester not initialized. Set MeasureOutputPower to 0 to measure current without GSMMobileTester.");

  ASSERT_EQ(SetupTester(), 0);
  supply_.Clear();
  phone_.Clear();
  supply_.Queue("peak-high", 1.8);
  supply_.Queue("peak-low", 0.12);
  tester_.Queue("power", 32.0);
  in.szTxOrRx = "rx";
  in.szPeakOrAvg = "peak";
  ASSERT_EQ(Call("utmCurrentMeasure", &in, &out), 0) << params_.ErrorText;
  EXPECT_EQ(out.PeakCurrentHigh, 1.8);
  EXPECT_EQ(out.PeakCurrentLow, 0.12);
  EXPECT_EQ(out.OutputPower, 32.0);
  // The settings arrive as 0.1, 0.0006, 0.004, 4 and 0.0002 under numbers 8, 9, 10, 12 and 11. The
  // 4 goes through the integer function and the rest through the double one.
  EXPECT_EQ(supply_.Calls(), (std::vector<std::string>{
                                 "dllSetParameterDouble h 8 0.1 0", "dllSetParameterDouble h 9 0.0006 0",
                                 "dllSetParameterDouble h 10 0.004 0", "dllSetParameterInt h 12 4 0",
                                 "dllSetParameterDouble h 11 0.0002 0", "dllMeasurePeakCurrent h"}));
  // The radio is reset before the receiver is switched on, and once more at the end.
  EXPECT_EQ(phone_.Calls(), (std::vector<std::string>{"uddutSetFrequencyBandAndModulationType h \"GSM900\" \"GMSK\"",
                                                      "uddutResetRadio h", "uddutSetSwitchedRx h 62 2",
                                                      "uddutResetRadio h"}));
}

TEST_F(Verify, CurrentRefusesUnknownWordsAndReportsThePathAsData) {
  Ready();
  struct Case {
    const char* path;
    const char* kind;
    int code;
    const char* text;
  };
  // The row "%s%n" holds printf directives. The module has to treat it as a plain word: used as a
  // format it would read and write through arguments that don't exist.
  const Case cases[] = {{"XX", "AVG", 2050, "Please use TX or RX ). "},
                        {"%s%n", "AVG", 2050, "Please use TX or RX ). "},
                        {"TX", "MAX", 2050, "Unrecognised measurement type, please use PEAK or AVG ). "},
                        {nullptr, "AVG", 2060, "Indata->szTxOrRx is NULL, set input parameters correct."},
                        {"TX", nullptr, 2060, "Indata->szPeakOrAvg is NULL, set input parameters correct."}};
  for (const Case& c : cases) {
    Seen() = {};
    phone_.Clear();
    twogverify::CurrentMeasureIndata in{1, 62, 5, 0, 4, 0, 0, 0.0006, 0.004, 0.1, 0.0002, c.path, c.kind, "GSM900", "GMSK"};
    twogverify::CurrentMeasureOutdata out{};
    EXPECT_EQ(Call("utmCurrentMeasure", &in, &out), c.code);
    EXPECT_EQ(Message(), c.text);
    // A failure leaves the phone as it is.
    EXPECT_EQ(Count(phone_.Calls(), "uddutResetRadio"), 0u);
  }
  // The path's own report: the title completed with it, the path as message.
  Seen() = {};
  twogverify::CurrentMeasureIndata in{1, 62, 5, 0, 4, 0, 0, 0, 0, 0, 0, "%s%n", "AVG", "GSM900", "GMSK"};
  twogverify::CurrentMeasureOutdata out{};
  EXPECT_EQ(Call("utmCurrentMeasure", &in, &out), 2050);
  // Further reports may follow this one, so the size is tested as at least one and the first entry
  // is examined.
  ASSERT_GE(Seen().errors.size(), 1u);
  EXPECT_EQ(Seen().errors[0].type, 1020);
  EXPECT_EQ(Seen().errors[0].code, 2050);
  EXPECT_EQ(Seen().errors[0].title, "Unrecognised path %s%n (should be TX or RX)");
  EXPECT_EQ(Seen().errors[0].message, "%s%n");
}

// Works without the fixture because it needs another supply library, one whose driver has no peak
// measurement. It therefore loads the module, keeps its own parameter block and cleans up by
// itself.
TEST(VerifyNoPulse, PeakCurrentOnASupplyWithoutPulseMeasurementFailsWithTheDriversCode) {
  testkit::ScopedVirtualClock clock;
  plat::LibraryHandle module = plat::LoadLibrary("twogverify.dll");
  ASSERT_NE(module, nullptr);
  FakeLibrary phone{"faketwog_full.dll", "FakeTwog"};
  FakeLibrary supply{"fakevolt_nopulse.dll", "FakeVolt"};
  SystemParams params{};
  auto call = [&](const char* name, void* in, void* out) {
    return reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name))(in, out, &params);
  };
  twogverify::SetupIndata setup{1, 1, "Zirovodur2-1", "PowerSupply1", "faketwog_full.dll", "fakevolt_nopulse.dll", 1};
  UtmNoData none{};
  ASSERT_EQ(call("utmSetup", &setup, &none), 0) << params.ErrorText;
  twogverify::CurrentMeasureIndata in{1, 62, 5, 0, 4, 0, 0, 0.0006, 0.004, 0.1, 0.0002, "TX", "PEAK", "GSM900", "GMSK"};
  twogverify::CurrentMeasureOutdata out{};
  // The driver's code 1 becomes the export's result and its text lands in the error text. The
  // current field keeps the preset.
  EXPECT_EQ(call("utmCurrentMeasure", &in, &out), 1);
  EXPECT_NE(std::string(params.ErrorText).find("Method MeasurePeakCurrent is not implemented."), std::string::npos)
      << params.ErrorText;
  EXPECT_EQ(out.PeakCurrentHigh, kPreset);
  twogverify::DutIndata dut{1};
  // The entry is released before the module is unloaded, in the same order as TearDown.
  call("utmCleanup", &dut, &none);
  plat::FreeLibrary(module);
}

// --- cable calibration and raw tester access ---------------------------------------------------

TEST_F(Verify, CableCalibrationEntersAtMost512PointsAndStopsAtTheFirstFailure) {
  Ready();
  // Kept on the heap because the struct carries two arrays with a place for each calibration
  // point.
  auto in = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>();
  in->DutNo = 1;
  for (int k = 0; k < twogverify::kCableCalibrationPoints; ++k) {
    in->dFrequency[k] = 800e6 + k * 1e6;
    in->dLoss[k] = 0.5 + k * 0.001;
  }
  struct Case {
    const char* link;
    int points;
    int code;
    size_t entered;
    const char* first;
  };
  // Asking for 600 points enters 512, the size of the arrays, and still returns 0. Zero and
  // negative counts enter nothing and also return 0. The last number of the call tells the
  // direction: 95 for "Up", 96 for "down" in any case.
  const Case cases[] = {{"Up", 600, 0, 512, "GsmMobileTester_SetCalibrationFactor h 8e+08 0.5 95"},
                        {"down", 3, 0, 3, "GsmMobileTester_SetCalibrationFactor h 8e+08 0.5 96"},
                        {"Up", 0, 0, 0, nullptr},
                        {"Up", -5, 0, 0, nullptr},
                        {"Side", 3, 2050, 0, nullptr},
                        {nullptr, 3, 2060, 0, nullptr}};
  for (const Case& c : cases) {
    tester_.Clear();
    in->nPoints = c.points;
    in->szUpOrDownlink = c.link;
    EXPECT_EQ(Call("utmGSMMobileTesterCableCalibration", in.get()), c.code) << c.points;
    EXPECT_EQ(Count(tester_.Calls(), "GsmMobileTester_SetCalibrationFactor"), c.entered) << c.points;
    if (c.first) {
      EXPECT_EQ(tester_.Calls().front(), c.first);
    }
  }
  EXPECT_EQ(Message(), "Indata->szUpOrDownlink is NULL, set input parameters correct.");
  tester_.Clear();
  // The first point fails with 2, so the loop must stop there: one call is counted out of ten
  // requested.
  tester_.SetResult("GsmMobileTester_SetCalibrationFactor", 2);
  in->nPoints = 10;
  in->szUpOrDownlink = "Up";
  EXPECT_EQ(Call("utmGSMMobileTesterCableCalibration", in.get()), 2);
  EXPECT_EQ(Count(tester_.Calls(), "GsmMobileTester_SetCalibrationFactor"), 1u);
}

TEST_F(Verify, RawTesterAccessPassesRoomFor1023AndTerminatesTheAnswer) {
  Ready();
  const std::string longAnswer(1500, 'a');
  setAnswer_(longAnswer.data(), static_cast<int>(longAnswer.size()));
  twogverify::SendGSMTestIndata in{1, "*IDN?"};
  auto out = std::make_unique<twogverify::TesterAnswerOutdata>();
  // The buffer is filled with 'x' so that a missing terminator would make the string longer than
  // expected.
  std::memset(out->Answer, 'x', sizeof out->Answer);
  ASSERT_EQ(Call("utmSendReceiveGSMTest", &in, out.get()), 0) << params_.ErrorText;
  // The answer of 1500 characters is cut to 1023, leaving one place for the terminator.
  EXPECT_EQ(std::strlen(out->Answer), 1023u);
  EXPECT_EQ(tester_.Last(), "GsmMobileTester_SendReceive h \"*IDN?\" buffer out");
  // A one-character answer over the filled buffer checks that the terminator follows the received
  // length and isn't merely put at the end.
  setAnswer_("1", 1);
  std::memset(out->Answer, 'x', sizeof out->Answer);
  twogverify::DutIndata dut{1};
  ASSERT_EQ(Call("utmReceiveGSMTest", &dut, out.get()), 0);
  EXPECT_STREQ(out->Answer, "1");
  ASSERT_EQ(Call("utmSendGSMTest", &in), 0);
  EXPECT_EQ(tester_.Last(), "GsmMobileTester_Send h \"*IDN?\"");
  in.szSendBuffer = nullptr;
  EXPECT_EQ(Call("utmSendGSMTest", &in), 2060);
  EXPECT_EQ(Message(), "Indata->szSendBuffer is NULL, set input parameters correct.");
  EXPECT_EQ(Call("utmSendReceiveGSMTest", &in, out.get()), 2060);
  tester_.SetResult("GsmMobileTester_Receive", 6);
  EXPECT_EQ(Call("utmReceiveGSMTest", &dut, out.get()), 6);
}

// --- threads -------------------------------------------------------------------------------------

TEST_F(Verify, TwoThreadsOnTwoEntriesAndCleanupsAgainstTests) {
  ASSERT_EQ(Setup(1), 0);
  ASSERT_EQ(Setup(2), 0);
  ASSERT_EQ(SetupTester(1), 0);
  ASSERT_EQ(SetupTester(2), 0);
  // Captured has no lock, so no callback may reach it from the threads. The parameter blocks made
  // in the lambda below have no callbacks either.
  params_.LogCallback = nullptr;
  // A fresh block per call keeps the error text of one thread out of another's. params_ can't be
  // shared here.
  auto call = [&](const char* name, void* in, void* out) {
    SystemParams params{};
    return reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name))(in, out, &params);
  };
  constexpr int kRounds = 40;
  std::vector<int> unexpected;
  std::mutex lock;
  auto note = [&](int code) {
    std::lock_guard<std::mutex> guard(lock);
    unexpected.push_back(code);
  };
  // Entry 1 runs tests while its own set-up comes and goes; entry 2 only tests.
  std::thread tests1([&] {
    for (int k = 0; k < kRounds; ++k) {
      auto in = Rough();
      twogverify::RoughOutputPowerCheckOutdata out{};
      const int code = call("utmRoughOutputPowerCheck", &in, &out);
      // While entry 1 is being rebuilt a test may meet a missing object, 1030, or a missing array,
      // 2060. Another code would mean it ran on a half-built entry.
      if (code != 0 && code != 1030 && code != 2060) note(code);
    }
  });
  std::thread tests2([&] {
    for (int k = 0; k < kRounds; ++k) {
      auto in = Power();
      in.DutNo = 2;
      twogverify::OutputPowerOutdata out{};
      // Entry 2 isn't touched by the churn, so anything but 0 counts as unexpected.
      if (const int code = call("utmOutputPower", &in, &out); code != 0) note(code);
    }
  });
  std::thread churn([&] {
    // Ten rounds of clean-up and set-up against forty tests. The count passed is again kDuts, so
    // the size check holds while the array lives on. The results are ignored here; the two test
    // threads do the judging.
    for (int k = 0; k < kRounds / 4; ++k) {
      twogverify::DutIndata dut{1};
      call("utmCleanup", &dut, &none_);
      twogverify::SetupIndata setup{1, kDuts, "Zirovodur2-1", "PowerSupply1", "faketwog_full.dll", "fakevolt_full.dll", 1};
      call("utmSetup", &setup, &none_);
      twogverify::SetupGSMMobileTesterIndata tester{1, "GsmMobileTester1", "faketester_full.dll", "YES", 0};
      twogverify::TesterTypeOutdata type{};
      call("utmSetupGSMMobileTester", &tester, &type);
    }
  });
  tests1.join();
  tests2.join();
  churn.join();
  // All threads have been joined, so the vector is read without the lock. The message after the
  // macro is evaluated only on failure, which is when unexpected[0] exists.
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected results, first " << unexpected[0];
}

}  // namespace
