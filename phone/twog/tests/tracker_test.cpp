// The state tracker, read from what the phone received: repeated tracked
// commands are skipped, a new system type forgets channel and power, a fast
// call program clears it, the options of uddutStateTrackToggle, and a failed
// command is sent again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "twog_test_support.h"

using twogtest::Reports;

namespace {

class TrackerTest : public twogtest::TwoGTest {
 protected:
  void SetUp() override {
    PhoneLibraryTest::SetUp();
    for (const char* mnemonic : {"MODE", "FCCM", "ETPM"}) phone_.On(mnemonic).Payload("");
  }
};

TEST_F(TrackerTest, TrackedCommandsAreSentOnlyWhenTheirValueChanges) {
  using Step = std::function<int(CudDutInterface*)>;
  struct Case {
    const char* name;
    Step step;
    int code;
    std::vector<std::string> sent;  // by this step
  };
  const std::vector<Case> cases = {
      {"band", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "GMSK"); }, 0, {"MODE=0,0\r"}},
      {"band again, any case", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "gsm900", "gmsk"); }, 0, {}},
      {"new modulation only", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0,
       {"MODE=0,1\r"}},
      {"system type", [](auto h) { return uddutSetFastCallSystemType(h, 2, nullptr, 0); }, 0, {"FCCM=2,0,2\r"}},
      {"channel", [](auto h) { return uddutSetFastCallTrafficChannel(h, 700, nullptr, 0); }, 0, {"FCCM=2,2,700\r"}},
      {"power", [](auto h) { return uddutSetFastCallPowerLevel(h, 5, nullptr, 0); }, 0, {"FCCM=2,5,5\r"}},
      {"power again", [](auto h) { return uddutSetFastCallPowerLevel(h, 5, nullptr, 0); }, 0, {}},
      {"the same system type keeps channel and power", [](auto h) { return uddutSetFastCallSystemType(h, 2, nullptr, 0); },
       0, {}},
      {"channel still known", [](auto h) { return uddutSetFastCallTrafficChannel(h, 700, nullptr, 0); }, 0, {}},
      {"untracked commands always go", [](auto h) { return uddutSetFastCallTimeslot(h, 3, nullptr, 0); }, 0,
       {"FCCM=2,3,3\r"}},
      {"a new system type", [](auto h) { return uddutSetFastCallSystemType(h, 0, nullptr, 0); }, 0, {"FCCM=2,0,0\r"}},
      {"forgot the power", [](auto h) { return uddutSetFastCallPowerLevel(h, 5, nullptr, 0); }, 0, {"FCCM=2,5,5\r"}},
      {"forgot the channel", [](auto h) { return uddutSetFastCallTrafficChannel(h, 700, nullptr, 0); }, 0,
       {"FCCM=2,2,700\r"}},
      {"a program clears everything", [](auto h) { return uddutSetFastCallProcessingProgram(h, 0, nullptr, 0); }, 0,
       {"ETPM=0\r"}},
      {"band after the program", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0,
       {"MODE=0,1\r"}},
      {"option 0: off", [](auto h) { return uddutStateTrackToggle(h, 0); }, 0, {}},
      {"sent while off", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0,
       {"MODE=0,1\r"}},
      {"option 3 refused", [](auto h) { return uddutStateTrackToggle(h, 3); }, 200, {}},
      {"still off", [](auto h) { return uddutSetFastCallPowerLevel(h, 5, nullptr, 0); }, 0, {"FCCM=2,5,5\r"}},
      {"option 1: cleared and on", [](auto h) { return uddutStateTrackToggle(h, 1); }, 0, {}},
      {"first call after option 1", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0,
       {"MODE=0,1\r"}},
      {"recorded again", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0, {}},
      {"option 2: cleared", [](auto h) { return uddutStateTrackToggle(h, 2); }, 0, {}},
      {"sent after option 2", [](auto h) { return uddutSetFrequencyBandAndModulationType(h, "GSM900", "8PSK"); }, 0,
       {"MODE=0,1\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone_.ClearLog();
    EXPECT_EQ(c.step(handle_), c.code);
    EXPECT_EQ(phone_.Received(), c.sent);
  }
}

TEST_F(TrackerTest, AFailedCommandIsSentAgainAndASkippedOneLeavesTheAnswerAlone) {
  phone_.ClearRules();
  phone_.On("FCCM").Error("ERR").Payload("");
  EXPECT_EQ(uddutSetFastCallPowerLevel(handle_, 7, nullptr, 0), 305);
  phone_.ClearLog();
  char answer[8] = "stale";
  EXPECT_EQ(uddutSetFastCallPowerLevel(handle_, 7, answer, sizeof answer), 0);
  EXPECT_EQ(phone_.Received(), (std::vector<std::string>{"FCCM=2,5,7\r"})) << "nothing was recorded for the failure";
  std::strcpy(answer, "stale");
  EXPECT_EQ(uddutSetFastCallPowerLevel(handle_, 7, answer, sizeof answer), 0);
  EXPECT_STREQ(answer, "stale");
}

}  // namespace
