// The window's own verdict broadcast of a line station, end to end: a real
// worker reports its verdict through the real window link, the window
// broadcasts "MergeCalFin" while the worker waits for it, and the station's
// hand-over drives the position's simulated jig box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "handover_test_support.h"
#include "stationcore/jigbox.h"
#include "testkit/sim_jigbox.h"

namespace station {
namespace {

using testing::Harness;


TEST(HandoverVerdictTest, TheWindowsOwnVerdictAlwaysDrivesTheJigBox) {
  Harness h;
  ASSERT_NE(h.module, nullptr) << plat::LastLoadError();
  testkit::SimJigBox box;
  box.LinkAsCom(4);
  JigBox jig;
  if (!jig.Load()) GTEST_SKIP() << "TolvunControl.so is not built: " << plat::LastLoadError();

  h.station.options.cellMode = CellMode::Block;
  h.equipment.boxAnswer = "";  // no separating box at a line station
  h.SetItems(step::UTM_GSMEDGE_TUNE_XOCALIBRATION, {{"XO", {5, 50}}});  // the first phone passes, the next fails
  h.UseSequence({step::LOOP_START, step::UTM_COMMON_START_DUT_CTS_ON, step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
                 step::LOOP_END});
  CTestPlan& worker = h.AddWorker(0);
  // The hand-over's view: position 0 has the real worker, its jig box is on COM4.
  testing::RecordingHandoverStation view;
  view.phonePort = [](int position) { return position == 0 ? 4 : -1; };
  view.underTest = [&worker](int position) { return position == 0 && worker.Testing(); };
  LineHandover handover(jig, view);
  handover.Listen();

  // The window of a line station broadcasts each verdict (lParam 1 pass, 0
  // fail) while it handles it, as the sending worker waits.
  std::atomic<size_t> broadcasts{0};
  std::mutex verdictMutex;
  std::vector<bool> testingAtVerdict;  // guarded by verdictMutex
  h.window.onMessage = [&](const PhoneMessage& message) {
    if (message.Code() != msg::kVerdict) return;
    {
      std::lock_guard<std::mutex> lock(verdictMutex);
      testingAtVerdict.push_back(worker.Testing());
    }
    const intptr_t verdict = message.text == "PASS" ? 1 : 0;
    ASSERT_TRUE(LineHandover::Broadcast(static_cast<uintptr_t>(message.Position()), verdict));
    EXPECT_TRUE(view.WaitHandled(++broadcasts));
  };
  h.Start();

  const std::vector<std::string> drive = {"SOL2", "JGON", "CFVL", "SOL?", "MU2F", "MUT?", "PAOF", "R1OF"};
  for (int phone = 1; phone <= 2; ++phone) {
    SCOPED_TRACE(phone);
    box.ClearLog();
    worker.FinalStart().Set();
    ASSERT_TRUE(h.window.WaitForCount(0, msg::kVerdict, {}, phone)) << [&] {
      std::string all;
      for (const auto& [code, text] : h.window.Sequence(0)) all += std::to_string(code) + " " + text + "\n";
      return all;
    }();
    ASSERT_TRUE(box.WaitReceived(drive.size()));
    ASSERT_TRUE(view.WaitHandled(static_cast<size_t>(phone)));  // the hand-over has finished with it
    EXPECT_EQ(box.Commands(), drive);
  }
  EXPECT_EQ(h.window.Texts(0, msg::kVerdict), (std::vector<std::string>{"PASS", "FAIL"}));
  // The worker still counted as testing when its verdict was broadcast.
  {
    std::lock_guard<std::mutex> lock(verdictMutex);
    EXPECT_EQ(testingAtVerdict, (std::vector<bool>{true, true}));
  }
  // The second hand-over may still be recording its call when the box has
  // heard its last command.
  ASSERT_TRUE(view.WaitHandled(2));
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"first -1", "first -1"}));
  ASSERT_TRUE(h.Stop(0));
  handover.StopListening();
}

}  // namespace
}  // namespace station
