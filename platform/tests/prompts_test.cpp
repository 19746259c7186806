// Operator prompts: default buttons, the headless default and scripted answers.
#include "benchplat/prompts.h"

#include <gtest/gtest.h>

#include <thread>

#include "testkit/capture.h"

namespace {

// Checks which button a prompt returns when it is worked out from the type flags, shown headless,
// or answered by a script. While a testkit::ScriptedPrompts object lives, plat::MessageBox takes
// its answers from that object, on other threads too. Without one, the call logs caption and text
// and returns the default button. The object therefore stays in local scope, so that the next
// prompt after it is headless again.
TEST(Prompts, DefaultAnswerIsTheFirstButtonUnlessAnotherIsNamed) {
  struct Case {
    uint32_t type;
    int expected;
  };
  const Case cases[] = {
      {plat::kMbOk, plat::kIdOk},
      {plat::kMbOkCancel, plat::kIdOk},
      {plat::kMbOkCancel | plat::kMbDefButton2, plat::kIdCancel},
      {plat::kMbYesNo | plat::kMbIconQuestion, plat::kIdYes},
      {plat::kMbYesNo | plat::kMbDefButton2, plat::kIdNo},
      {plat::kMbYesNoCancel | plat::kMbDefButton3, plat::kIdCancel},
      {plat::kMbAbortRetryIgnore | plat::kMbDefButton2 | plat::kMbIconError, plat::kIdRetry},
      {plat::kMbRetryCancel | plat::kMbTaskModal, plat::kIdRetry},
      // A default button the box does not have falls back to the first.
      {plat::kMbOk | plat::kMbDefButton2, plat::kIdOk},
      {plat::kMbYesNo | plat::kMbDefButton3, plat::kIdYes},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::DefaultAnswer(c.type), c.expected) << "type 0x" << std::hex << c.type;
}

TEST(Prompts, HeadlessDefaultLogsThePromptAndTakesTheDefaultButton) {
  testkit::EventCapture events;
  testing::internal::CaptureStderr();
  // The text holds a percent sign and %s because it must come out unchanged; used as a format
  // string, it would read arguments that were not passed.
  int answer = plat::MessageBox("Insert phone 100% %s", "Position 1", plat::kMbOkCancel | plat::kMbDefButton2);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, plat::kIdCancel);
  EXPECT_EQ(written, "Position 1: Insert phone 100% %s\n");
  auto entry = events.Find({.type = plat::EventType::Information, .text = "Position 1: Insert phone 100% %s"});
  ASSERT_TRUE(entry);
}

TEST(Prompts, ScriptedAnswersComeInOrderThenTheDefault) {
  testkit::ScriptedPrompts prompts;
  prompts.AddAnswers({plat::kIdRetry, plat::kIdAbort});
  EXPECT_EQ(plat::MessageBox("Jig not ready", "Jig", plat::kMbAbortRetryIgnore), plat::kIdRetry);
  EXPECT_EQ(plat::MessageBox("Jig not ready", "Jig", plat::kMbAbortRetryIgnore), plat::kIdAbort);
  EXPECT_EQ(prompts.AnswersLeft(), 0u);
  // The script is used up, so the third box gives its own default: button 2 of Yes/No, which is
  // kIdNo. It is still recorded, hence the count of 3.
  EXPECT_EQ(plat::MessageBox("Program Exit?", "benchdesk", plat::kMbYesNo | plat::kMbDefButton2), plat::kIdNo);

  ASSERT_EQ(prompts.Count(), 3u);
  auto asked = prompts.Prompts();
  EXPECT_EQ(asked[0].text, "Jig not ready");
  EXPECT_EQ(asked[0].caption, "Jig");
  EXPECT_EQ(asked[0].type, plat::kMbAbortRetryIgnore);
  auto exit = prompts.Find("Program Exit?");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->type, plat::kMbYesNo | plat::kMbDefButton2);
  EXPECT_FALSE(prompts.Find("nothing like this"));
}

TEST(Prompts, SinkAnswersAskingThreadsAndGoesAway) {
  {
    testkit::ScriptedPrompts prompts;
    prompts.AddAnswer(plat::kIdNo);
    int answer = 0;
    std::thread asker([&] { answer = plat::MessageBox("Retest?", "Position 3", plat::kMbYesNo); });
    // Join before reading answer, which the other thread writes through a reference.
    asker.join();
    EXPECT_EQ(answer, plat::kIdNo);
    EXPECT_EQ(prompts.Count(), 1u);
  }
  // Back to the headless default.
  testing::internal::CaptureStderr();
  // The script said No, while the default of a plain Yes/No box is Yes, so the result shows which
  // source answered.
  EXPECT_EQ(plat::MessageBox("Retest?", "Position 3", plat::kMbYesNo), plat::kIdYes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Position 3: Retest?\n");
}

}  // namespace
