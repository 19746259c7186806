#include "driverframe/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/capture.h"

namespace {

struct Call {
  std::string which, text, caption;
};
std::vector<Call> g_calls;
void First(const char* text, const char* caption) { g_calls.push_back({"first", text, caption}); }
void Second(const char* text, const char* caption) { g_calls.push_back({"second", text, caption}); }

class DriverFrameCallbacks : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  std::vector<std::string> Order() const {
    std::vector<std::string> order;
    for (const Call& call : g_calls) order.push_back(call.which);
    return order;
  }
  testkit::ScriptedPrompts prompts;
  driverframe::CErrorCallbackList list;
  int owners[4] = {};
};

TEST_F(DriverFrameCallbacks, SameCallbackEntriesStayTogetherAndEachOwnerHasOne) {
  list.Register(&First, &owners[0]);
  list.Register(&Second, &owners[1]);
  list.Register(&First, &owners[2]);   // goes next to the other First
  list.Register(&Second, &owners[0]);  // owner 0 moves from First to Second
  list.Deliver("text", "caption");
  EXPECT_EQ(Order(), (std::vector<std::string>{"first", "second", "second"}));
  EXPECT_EQ(g_calls[0].text, "text");
  EXPECT_EQ(g_calls[0].caption, "caption");
  EXPECT_EQ(list.Count(), 3u);
}

TEST_F(DriverFrameCallbacks, NullRemovesTheOwnerOnlyAndBoxesComeOnePerEntry) {
  list.Register(&First, &owners[0]);
  list.Register(&First, &owners[1]);
  list.Register(BusErrorMode(-1), &owners[2]);
  list.Register(BusErrorMode(-1), &owners[3]);
  list.Register(nullptr, &owners[1]);  // removes owner 1, adds nothing
  list.Deliver("boom", "cap");
  EXPECT_EQ(Order(), (std::vector<std::string>{"first"}));
  ASSERT_EQ(prompts.Count(), 2u);
  auto prompt = prompts.Prompts()[0];
  EXPECT_EQ(prompt.text, "boom");
  EXPECT_EQ(prompt.caption, "cap");
  EXPECT_EQ(prompt.type & plat::kMbIconError, plat::kMbIconError);
  EXPECT_EQ(prompt.type & plat::kMbTaskModal, plat::kMbTaskModal);
  EXPECT_EQ(prompt.type & plat::kMbTopmost, plat::kMbTopmost);
}

driverframe::CErrorCallbackList* g_list = nullptr;
int g_owner = 0;
void Unregisters(const char*, const char*) {
  g_calls.push_back({"unregisters", "", ""});
  g_list->Register(nullptr, &g_owner);  // a callback that removes itself while being called
}

TEST_F(DriverFrameCallbacks, ACallbackMayChangeTheListWhileItIsWalked) {
  g_list = &list;
  list.Register(&Unregisters, &g_owner);
  list.Register(&Second, &owners[0]);
  list.Deliver("t", "c");
  EXPECT_EQ(Order(), (std::vector<std::string>{"unregisters", "second"}));
  g_calls.clear();
  list.Deliver("t", "c");
  EXPECT_EQ(Order(), (std::vector<std::string>{"second"}));
}

TEST_F(DriverFrameCallbacks, BoxesWaitForTheOutermostDeferralScope) {
  list.Register(BusErrorMode(-1), &owners[0]);
  list.Register(&First, &owners[1]);
  {
    driverframe::CDeferredBoxes outer;
    {
      driverframe::CDeferredBoxes inner;
      list.Deliver("one", "c");
    }
    list.Deliver("two", "c");
    EXPECT_EQ(prompts.Count(), 0u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"first", "first"}));  // callbacks at once
  }
  ASSERT_EQ(prompts.Count(), 2u);
  EXPECT_EQ(prompts.Prompts()[0].text, "one");
  EXPECT_EQ(prompts.Prompts()[1].text, "two");
  list.Deliver("three", "c");
  EXPECT_EQ(prompts.Count(), 3u);
}

TEST(DriverFrameFormat, CutsAtTheMessageSizeAndCopiesBounded) {
  std::string longText(3000, 'a');
  EXPECT_EQ(driverframe::FormatText("%s", longText.c_str()).size(), driverframe::kMessageSize - 1);
  EXPECT_EQ(driverframe::FormatText("Error code %d from busbroker", 21), "Error code 21 from busbroker");
  char buffer[5] = "xxxx";
  driverframe::CopyText(buffer, sizeof buffer, "abcdefgh");
  EXPECT_STREQ(buffer, "abcd");
  driverframe::CopyText(buffer, 0, "zz");  // nothing for a size below 1
  EXPECT_STREQ(buffer, "abcd");
}

TEST(DriverFrameFormat, EventWarningCarriesCodeCaptionAndMessage) {
  testkit::EventCapture events;
  driverframe::WriteEventWarning("voltsource", 5, "the caption", "the message");
  auto record = events.Find({.source = "voltsource", .type = plat::EventType::Warning, .id = 5u});
  ASSERT_TRUE(record);
  EXPECT_NE(record->text.find("the caption"), std::string::npos);
  EXPECT_NE(record->text.find("the message"), std::string::npos);
}

}  // namespace
