// twogtrim's set-up and clean-up exports over the test-tree tester driver
// and phone library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "client_fixture.h"
#include "twogtrim.h"

namespace {

using twogtest::FakeLibrary;

std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
void LogLine(const char* line) { LogLines().push_back(line ? line : ""); }

bool Logged(const std::string& line) {
  for (const std::string& l : LogLines())
    if (l == line) return true;
  return false;
}

class TrimSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module_, nullptr) << plat::LastLoadError();
    params_.LogCallback = &LogLine;
    // Every test starts as from a fresh load: the next set-up resets.
    twogtrim::CleanupGSMMobileTesterIndata cleanup{"YES"};
    ASSERT_EQ(Call("utmCleanupGSMMobileTester", &cleanup), 0);
    ASSERT_EQ(Call("utmCleanup", &none_), 0);
    tester_.Clear();
    phone_.Clear();
    LogLines().clear();
  }
  void TearDown() override {
    Call("utmCleanup", &none_);
    if (module_) plat::FreeLibrary(module_);
  }
  int Call(const char* name, void* in, void* out = nullptr) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module_, name));
    if (fn == nullptr) return -1;
    params_.ErrorText[0] = '\0';
    return fn(in, out ? out : &none_, &params_);
  }
  int SetupTester(const char* reset, int reference = 0) {
    twogtrim::SetupGSMMobileTesterIndata in{"GsmMobileTester1", "faketester_full.dll", reset, reference};
    type_ = {};
    return Call("utmSetupGSMMobileTester", &in, &type_);
  }
  int CleanupTester(const char* reset) {
    twogtrim::CleanupGSMMobileTesterIndata in{reset};
    return Call("utmCleanupGSMMobileTester", &in);
  }
  int SetupPhone(const char* id = "Zirovodur2-1") {
    twogtrim::SetupIndata in{id, "faketwog_full.dll"};
    return Call("utmSetup", &in);
  }
  // The tester calls that name one of the initialisers or Reset, in order.
  std::vector<std::string> Opening() const {
    std::vector<std::string> found;
    for (const std::string& line : tester_.Calls())
      if (line.rfind("GsmMobileTester_Initialize", 0) == 0 || line == "GsmMobileTester_Reset h")
        found.push_back(line.substr(0, line.find(' ')));
    return found;
  }

  plat::LibraryHandle module_ = plat::LoadLibrary("twogtrim.dll");
  FakeLibrary tester_{"faketester_full.dll", "FakeTester"};
  FakeLibrary phone_{"faketwog_full.dll", "FakeTwog"};
  SystemParams params_{};
  UtmNoData none_{};
  twogtrim::TesterTypeOutdata type_{};
};

TEST_F(TrimSetup, TesterSetUpResetsOnlyWhenAskedOrTheTypeChanged) {
  auto setType = reinterpret_cast<void (*)(const char*)>(
      plat::GetProcAddress(plat::LoadLibrary("faketester_full.dll"), "FakeTesterStandin_SetType"));
  ASSERT_NE(setType, nullptr);
  struct Step {
    const char* cleanupWord;  // null: the first set-up after load
    const char* setupWord;
    const char* type;
    std::vector<std::string> opening;
    const char* logLine;
  };
  const std::string skip = "GsmMobileTester1 has previously  been initialized, skipping reset of instrument.";
  const Step steps[] = {
      {nullptr, "NO", "FAKE 8960", {"GsmMobileTester_Initialize"}, nullptr},
      {"NO", "NO", "fake 8960", {"GsmMobileTester_InitializeWithoutReset"}, skip.c_str()},
      {"NO", "NO", "FAKE E6601A",
       {"GsmMobileTester_InitializeWithoutReset", "GsmMobileTester_Reset"},
       "Performing reset due to change of instrument."},
      {"YES", "NO", "FAKE E6601A", {"GsmMobileTester_Initialize"}, nullptr},
      {"no", "Yes", "FAKE E6601A", {"GsmMobileTester_Initialize"}, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type);
    if (step.cleanupWord) {
      ASSERT_EQ(CleanupTester(step.cleanupWord), 0);
    }
    tester_.Clear();
    LogLines().clear();
    setType(step.type);
    ASSERT_EQ(SetupTester(step.setupWord), 0) << params_.ErrorText;
    EXPECT_EQ(Opening(), step.opening);
    if (step.logLine) {
      EXPECT_TRUE(Logged(step.logLine));
    }
    EXPECT_STREQ(type_.TesterType, step.type);
    EXPECT_TRUE(Logged(std::string("The type of GSM mobile tester is: ") + step.type + "."));
    const std::vector<std::string> calls = tester_.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"GsmMobileTester_SetFrequencyReference h 7 1e+07",
                                        "GsmMobileTester_SetInstrumentMode h 31",
                                        "GsmMobileTester_SetNetworkParameters h 22 -1 -1 -1 -1",
                                        "GsmMobileTester_SetStateTracking h 1"}));
  }
  setType("FAKE 8960");
}

TEST_F(TrimSetup, RepeatedTesterSetUpKeepsTheClient) {
  ASSERT_EQ(SetupTester("YES", 13000000), 0);
  EXPECT_TRUE(Logged("External frequency reference of 13 MHz is used."));
  EXPECT_EQ(tester_.Calls().at(1), "GsmMobileTester_SetFrequencyReference h 6 1.3e+07");
  tester_.Clear();
  LogLines().clear();
  ASSERT_EQ(SetupTester("YES"), 0);
  const std::vector<std::string> calls = tester_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "GsmMobileTester_RegisterErrorMessageCallback h callback");
  EXPECT_TRUE(Opening().empty());
  EXPECT_TRUE(Logged("Gsm mobile tester object already exists. No new object created."));
  EXPECT_STREQ(type_.TesterType, "FAKE 8960");
}

TEST_F(TrimSetup, AFailingTesterStepDropsTheClient) {
  tester_.SetResult("GsmMobileTester_SetInstrumentMode", 3);
  EXPECT_EQ(SetupTester("NO"), 3);
  // The client is gone: its handle was ended, and the next set-up opens anew
  // (without reset: the first initialisation had succeeded).
  EXPECT_EQ(tester_.Last(), "GsmMobileTester_Exit h");
  tester_.SetResult("GsmMobileTester_SetInstrumentMode", 0);
  tester_.Clear();
  EXPECT_EQ(SetupTester("NO"), 0);
  EXPECT_EQ(Opening(), std::vector<std::string>{"GsmMobileTester_InitializeWithoutReset"});

  twogtrim::SetupGSMMobileTesterIndata unnamed{nullptr, "faketester_full.dll", "YES", 0};
  EXPECT_EQ(Call("utmSetupGSMMobileTester", &unnamed, &type_), 2050);
  EXPECT_STREQ(params_.ErrorText, "utmSetupGSMMobileTester\nMissing name for GSM mobile tester.");
}

TEST_F(TrimSetup, ATypeThatFillsItsBufferIsRefused) {
  auto setType = reinterpret_cast<void (*)(const char*)>(
      plat::GetProcAddress(plat::LoadLibrary("faketester_full.dll"), "FakeTesterStandin_SetType"));
  setType(std::string(300, 'T').c_str());
  EXPECT_EQ(SetupTester("YES"), 2000);
  EXPECT_STREQ(params_.ErrorText, "utmSetupGSMMobileTester\nError handling string data :StringCchxxx failed.");
  setType("FAKE 8960");
}

TEST_F(TrimSetup, PhoneSetUpAndRadioResets) {
  twogtrim::ResetRadioIndata reset{0};
  EXPECT_EQ(Call("utmResetRadio", &reset), 2060);
  EXPECT_STREQ(params_.ErrorText, "utmResetRadio\nInvalid telephone object.");

  twogtrim::SetupIndata noId{nullptr, "faketwog_full.dll"};
  EXPECT_EQ(Call("utmSetup", &noId), 1030);
  EXPECT_STREQ(params_.ErrorText, "utmSetup\nIndata->szDutId == NULL, creation of the DUT object failed. ");

  // A failed initialisation leaves no phone client behind.
  phone_.SetResult("uddutInitialize", 303);
  EXPECT_EQ(SetupPhone(), 303);
  EXPECT_EQ(Call("utmResetRadio", &reset), 2060);
  phone_.SetResult("uddutInitialize", 0);

  ASSERT_EQ(SetupPhone(), 0);
  EXPECT_EQ(phone_.Last(), "uddutInitialize nohandle callback \"Zirovodur2-1\" \"Tarquel\" 256");
  struct Case {
    int mode;
    std::vector<std::string> calls;
    const char* log;
  };
  const Case cases[] = {
      {0, {"uddutSetInternalResets h 0"}, "SetInternalResets: 0 = Internal resets disabled"},
      {1, {"uddutSetInternalResets h 1"}, "SetInternalResets: 1 = Internal resets enabled"},
      {2, {"uddutSetInternalResets h 0", "uddutResetRadio h"},
       "SetInternalResets: 2 = Internal resets disabled, reset performed"},
      {5, {"uddutResetRadio h"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    phone_.Clear();
    LogLines().clear();
    reset.Mode = c.mode;
    EXPECT_EQ(Call("utmResetRadio", &reset), 0);
    EXPECT_EQ(phone_.Calls(), c.calls);
    if (c.log) {
      EXPECT_TRUE(Logged(c.log));
    }
    else EXPECT_EQ(LogLines().size(), 1u);  // the banner only
  }
  // The first failing phone operation ends the call with its code, unlogged.
  phone_.SetResult("uddutSetInternalResets", 301);
  LogLines().clear();
  reset.Mode = 2;
  EXPECT_EQ(Call("utmResetRadio", &reset), 301);
  EXPECT_FALSE(Logged("SetInternalResets: 2 = Internal resets disabled, reset performed"));

  // A repeated set-up keeps the client and opens the phone again.
  phone_.Clear();
  LogLines().clear();
  ASSERT_EQ(SetupPhone(), 0);
  EXPECT_TRUE(Logged("DUT object already exists. No new object created."));
  EXPECT_EQ(phone_.Calls().front(), "uddutClose h");
}

}  // namespace
