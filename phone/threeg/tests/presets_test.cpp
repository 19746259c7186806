// The TX continuous-mode presets: by mode text and export form, each command
// sequence in order; the case rules; a failing command ending the sequence.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "threeg_test_support.h"

using threegtest::Reports;

namespace {

class PresetsTest : public threegtest::ThreeGTest {
 protected:
  void SetUp() override {
    PhoneLibraryTest::SetUp();
    for (const char* mn : {"WTXC", "TX3E", "TX3C", "TX3H", "TX3R"}) phone_.On(mn).Payload("");
  }
};

const std::vector<std::string> kEul1 = {"TX3E=4,2,6,26\r", "TX3C=256,64,0,0,8,11,15\r", "TX3H=64,1,5,8\r", "TX3R=5\r"};
const std::vector<std::string> kEul2 = {"TX3E=4,2,8,18\r", "TX3C=256,64,0,0,8,6,15\r", "TX3H=64,1,5,8\r", "TX3R=5\r"};

std::vector<std::string> Then(std::string first, const std::vector<std::string>& rest) {
  std::vector<std::string> all = {std::move(first)};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST_F(PresetsTest, EachModeTextSendsItsSequence) {
  struct Case {
    const char* mode;
    std::vector<std::string> full;      // uddutSetTxContinuousMode(9750, mode, 1, 2, 3, 4)
    std::vector<std::string> fullLong;  // ...Mode2(..., 5, 6, 7)
    std::vector<std::string> position;  // uddutSetTxContinuousModePosition(10700, mode, 5)
    std::vector<std::string> positionLong;  // ...Position2(..., 5, 6, 7, 8)
  };
  const std::vector<Case> cases = {
      {"wcdma", {"WTXC=9750,1,1,2,3,4\r"}, {"WTXC=9750,1,1,2,3,4\r"}, {"WTXC=10700,1,5\r"}, {"WTXC=10700,1,5\r"}},
      {"SINUS", {"WTXC=9750,0,1,2,3,4\r"}, {"WTXC=9750,0,1,2,3,4\r"}, {"WTXC=10700,0,5\r"}, {"WTXC=10700,0,5\r"}},
      {"sQuare", {"WTXC=9750,3,1,2,3,4\r"}, {"WTXC=9750,3,1,2,3,4\r"}, {"WTXC=10700,3,5\r"}, {"WTXC=10700,3,5\r"}},
      {"", {"WTXC=9750,,1,2,3,4\r"}, {"WTXC=9750,,1,2,3,4\r"}, {"WTXC=10700,,5\r"}, {"WTXC=10700,,5\r"}},
      {"EUL_Case1", Then("WTXC=9750,1,1,2,3,4\r", kEul1), Then("WTXC=9750,1,1,2,3,4\r", kEul1),
       Then("WTXC=10700,1,5\r", kEul1), Then("WTXC=10700,1,5\r", kEul1)},
      {"EUL_Case2", Then("WTXC=9750,1,1,2,3,4\r", kEul2), Then("WTXC=9750,1,1,2,3,4\r", kEul2),
       Then("WTXC=10700,1,5\r", kEul2), Then("WTXC=10700,1,5\r", kEul2)},
      {"HSDPA", {"WTXC=9750,2,1,2,3,4\r", "TX3H=,,,-1\r", "TX3C=,,,,,-1,-1\r"},
       {"WTXC=9750,2,1,2,3,4\r", "TX3H=,,,7\r", "TX3C=,,,,,5,6\r"},
       {"WTXC=10700,2,5\r", "TX3H=,,,-1\r", "TX3C=,,,,,-1,-1\r"},
       {"WTXC=10700,2,5\r", "TX3H=,,,8\r", "TX3C=,,,,,6,7\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<std::pair<std::function<int()>, std::vector<std::string>>> forms = {
        {[&] { return uddutSetTxContinuousMode(handle_, 9750, c.mode, 1, 2, 3, 4); }, c.full},
        {[&] { return uddutSetTxContinuousMode2(handle_, 9750, c.mode, 1, 2, 3, 4, 5, 6, 7); }, c.fullLong},
        {[&] { return uddutSetTxContinuousModePosition(handle_, 10700, c.mode, 5); }, c.position},
        {[&] { return uddutSetTxContinuousModePosition2(handle_, 10700, c.mode, 5, 6, 7, 8); }, c.positionLong},
    };
    for (const auto& [call, sent] : forms) {
      phone_.ClearLog();
      EXPECT_EQ(call(), 0);
      EXPECT_EQ(phone_.Received(), sent);
    }
  }
  EXPECT_EQ(Reports<0>::Count(), 0u);
}

TEST_F(PresetsTest, ExactNamesKeepTheirCase) {
  for (const char* mode : {"eul_case1", "Eul_Case2", "hsdpa", " WCDMA", "WCDMA "}) {
    SCOPED_TRACE(mode);
    phone_.ClearLog();
    Reports<0>::Clear();
    EXPECT_EQ(uddutSetTxContinuousMode(handle_, 9750, mode, 1, 2, 3, 4), 200);
    EXPECT_TRUE(phone_.Received().empty());
    ASSERT_EQ(Reports<0>::Count(), 1u);
    EXPECT_EQ(Reports<0>::Last().text, Text("SetTxContinuousMode", "Invalid modulation type.", ""));
  }
}

TEST_F(PresetsTest, AFailingCommandEndsTheSequenceWithEarlierOnesDone) {
  phone_.ClearRules();
  phone_.On("WTXC").Payload("");
  phone_.On("TX3E").Payload("");
  phone_.On("TX3C").Error("ERR");
  phone_.ClearLog();
  EXPECT_EQ(uddutSetTxContinuousModePosition(handle_, 10700, "EUL_Case2", 5), 305);
  EXPECT_EQ(phone_.Received(),
            (std::vector<std::string>{"WTXC=10700,1,5\r", "TX3E=4,2,8,18\r", "TX3C=256,64,0,0,8,6,15\r"}));
  ASSERT_EQ(Reports<0>::Count(), 1u);
  EXPECT_NE(Reports<0>::Last().text.find("CudDutMethods::SetTxContinuousModePosition"), std::string::npos);
}

}  // namespace
