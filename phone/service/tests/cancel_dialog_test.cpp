// The wait dialog's model: the controller's operations and their failures,
// the window's texts, and the abort flag that its views set.
#include "cancel_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "dutskeleton/thread_error_store.h"
#include "service_test_support.h"

using handsetbasics::CCancelDialog;
using handsetbasics::CDialogWindow;
using handsetbasics::DialogState;
using servicetest::FakeViews;

namespace {

// The calling thread's stored failure, as "function: message".
std::string TakeStored() {
  char message[256] = {}, function[256] = {};
  dutskeleton::TakeThreadError(message, sizeof message, function, sizeof function);
  return std::string(function) + ": " + message;
}

TEST(CancelDialogTest, OperationsNeedAnInitializedControllerAndOneInitializeOnly) {
  FakeViews views;
  CCancelDialog dialog;
  EXPECT_EQ(dialog.Open(), 800);
  EXPECT_EQ(TakeStored(), "CCancelDialog::Open: Initialization of CancelDialog has not been done");
  EXPECT_EQ(dialog.Close(), 800);
  EXPECT_EQ(TakeStored(), "CCancelDialog::Close: Initialization of CancelDialog has not been done");
  EXPECT_EQ(dialog.SetDialogText(1, "t", "x", true), 800);
  EXPECT_EQ(TakeStored(), "CCancelDialog::SetDialogText: Initialization of CancelDialog has not been done");
  EXPECT_EQ(views.Made(), 0);

  EXPECT_EQ(dialog.Initialize(), 0);
  EXPECT_EQ(dialog.Initialize(), 800);
  EXPECT_EQ(TakeStored(), "CCancelDialog::Initialize: Initialization of CancelDialog has already been done");
  EXPECT_EQ(views.Made(), 1);
}

TEST(CancelDialogTest, TheCaptionNamesTheDutWhenItsNumberIsKnown) {
  FakeViews views;
  struct Case {
    bool known;
    const char* caption;
    const char* text;
  };
  for (const Case& c :
       {Case{true, "DUT3 Startup", "DUT3:\nWait for start symbol"}, Case{false, "Startup", "Wait for start symbol"}}) {
    CCancelDialog dialog;
    ASSERT_EQ(dialog.Initialize(), 0);
    ASSERT_EQ(dialog.SetDialogText(3, "Startup", "Wait for start symbol", c.known), 0);
    ASSERT_EQ(dialog.Open(), 0);  // sent after the posted texts, so they are in
    const DialogState state = dialog.Window()->State();
    EXPECT_EQ(state.caption, c.caption);
    EXPECT_EQ(state.text, c.text);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(dialog.Close(), 0);
    EXPECT_FALSE(dialog.Window()->State().visible);
  }
}

TEST(CancelDialogTest, AbortSetsTheFlagUntilTheNextOpen) {
  FakeViews views;
  CCancelDialog dialog;
  ASSERT_EQ(dialog.Initialize(), 0);
  EXPECT_TRUE(views.PressAbort());
  EXPECT_FALSE(dialog.IsAborted()) << "the window knows no flag before its texts are set";
  ASSERT_EQ(dialog.SetDialogText(1, "t", "x", true), 0);
  ASSERT_EQ(dialog.Open(), 0);
  EXPECT_TRUE(views.PressAbort());
  EXPECT_TRUE(dialog.IsAborted());
  EXPECT_TRUE(dialog.Window()->State().visible) << "the dialog stays open";
  ASSERT_EQ(dialog.Open(), 0);
  EXPECT_FALSE(dialog.IsAborted());
}

TEST(CancelDialogTest, TheWindowAnswersItsMessages) {
  CDialogWindow window;  // without a view
  EXPECT_EQ(window.OnMessage(handsetbasics::kDialogSetup, 0, 0), 1) << "no setup record";
  EXPECT_EQ(window.OnMessage(handsetbasics::kDialogPrepare, 0, 0), 0);
  EXPECT_EQ(window.State().caption, "Cancel");
  EXPECT_EQ(window.OnMessage(handsetbasics::kDialogShow, 1, 0), 0);
  EXPECT_TRUE(window.State().visible);
  EXPECT_EQ(window.OnMessage(handsetbasics::kDialogDestroy, 0, 0), 0);
  EXPECT_TRUE(window.Destroyed());
  EXPECT_EQ(window.OnMessage(handsetbasics::kDialogDestroy, 0, 0), 1) << "already gone";
  window.Cancel();  // nothing to set
}

TEST(CancelDialogTest, WithoutAViewTheDialogStillRuns) {
  auto previous = handsetbasics::SetDialogViewFactory(
      [](handsetbasics::DialogActions&) { return std::unique_ptr<handsetbasics::DialogView>(); });
  {
    CCancelDialog dialog;
    ASSERT_EQ(dialog.Initialize(), 0);
    ASSERT_EQ(dialog.SetDialogText(5, "Startup", "Wait", true), 0);
    ASSERT_EQ(dialog.Open(), 0);
    EXPECT_EQ(dialog.Window()->State().caption, "DUT5 Startup");
    dialog.Window()->Cancel();  // what a view would forward
    EXPECT_TRUE(dialog.IsAborted());
  }
  handsetbasics::SetDialogViewFactory(previous);
}

}  // namespace
