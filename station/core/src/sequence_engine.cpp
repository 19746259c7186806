// The sequence engine of a phone worker: the run of the worker's thread, the
// phone loop, one step with its pre- and post-step hooks, the step and item
// retries, the fatal-error limit, the clean-up and set-up chains and the
// sharing of one tester by the two positions of a pair.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "benchplat/clock.h"
#include "benchplat/prompts.h"
#include "sharedsteps.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"

namespace station {
namespace {

// These four steps also open kCleanupChain. They have a list of their own because
// RunTesterCleanups puts back just the testers, at the end of each phone and early in FatalStep,
// without touching the power supply or the phone's channel.
constexpr std::initializer_list<StepId> kTesterCleanups = {
    step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER, step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER,
    step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER, step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER};

// The order matters: testers first, then the phone's channel, then its power supply, then the
// radio clean-ups, with the common clean-up last. kSetupChain starts with the common set-up and
// brings the supply up before the channel, so the two lists mirror each other there.
constexpr std::initializer_list<StepId> kCleanupChain = {
    step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER,
    step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER,
    step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER,
    step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER,
    step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL,
    step::UTM_BASEBAND_CLEANUPPOWERSUPPLY,
    step::UTM_GSMEDGE_TEST_CLEANUP,
    step::UTM_GSMEDGE_TUNE_CLEANUP,
    step::UTM_WCDMA_TEST_CLEANUP,
    step::UTM_WCDMA_TUNE_CLEANUP,
    step::UTM_COMMON_CLEANUP,
};

// A pair's shared tester is taken at the first step of a phone that sets a
// tester up, whichever radio the model calibrates first, and kept until the
// phone's end: the other position's phone never measures on it in between.
bool TakesSharedTester(StepId id) {
  // RunOneStep asks this after the pre-step hook and before the runner, and only when one of the
  // separating options is on. A set-up step of another tester kind that is not named here would
  // run without waiting for the pair's other position.
  return id == step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER || id == step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER ||
         id == step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER || id == step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER;
}

// No tester set-up is in this chain. Those steps run from the sequence through RunOneStep, which
// takes the shared tester first, whereas a chain calls the runners directly and would bypass that
// wait.
constexpr std::initializer_list<StepId> kSetupChain = {
    step::UTM_COMMON_SETUP,      step::UTM_WCDMA_TUNE_SETUP,          step::UTM_WCDMA_TEST_SETUP,
    step::UTM_GSMEDGE_TUNE_SETUP, step::UTM_GSMEDGE_TEST_SETUP,       step::UTM_BASEBAND_SETUPPOWERSUPPLY,
    step::UTM_BASEBAND_SETUPDUTCOMCHANNEL,
};

// The texts of the equipment results.
const char* EquipmentErrorText(int result) {
  // EquipmentStage calls this only when the result is not kEquipReady, so the default covers each
  // remaining code and the window gets a text for an unexpected one too.
  switch (result) {
    case 1: return "ERR-PS_ERR";
    case 2: return "ERR-GPIB_ERR";
    case 3: return "ERR-GPIB_COMM_ERR";
    case 4: return "ERR-MSTS_ERR";
    default: return "Init ERR-EQUIP";
  }
}

// The banners of the measuring steps, written to the log file.
const char* MeasuringBanner(StepId id) {
  // A step named here gets its banner from BeforeStep and keeps the current band, since its runner
  // is called with that band index. BeforeStep returns straight after the banner, so a case for
  // the same id in its switch would not be reached.
  switch (id) {
    case step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION: return "//__3G_RX_RSSI_FREQ_COMPENSTATION_>>";
    case step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE: return "//__3G_RX_AGC_DYNAMICS_AND_RSSI_TABLE_>>";
    case step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION: return "//__3G_TX_OUTPUTPOWER_CALIBRATION_>>";
    case step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK: return "//__3G_INPUT_OUTPUT_POWER_CHECK_>>";
    case step::UTM_WCDMA_TEST_FIRMWARECHECK: return "//__3G_FIRMWARE_CHECK_>>";
    case step::UTM_WCDMA_TEST_MAXOUTPUTPOWER: return "//__3G_MAX_OUTPUT_POWER_>>";
    case step::UTM_GSMEDGE_TUNE_XOCALIBRATION: return "//__2G_XO_CALIBRATION_>>";
    case step::UTM_GSMEDGE_TUNE_XOTESTRD: return "//__2G_XO_TEST_R&D_>>";
    case step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION: return "//__2G_VCO_FULL_CALIBRATION_>>";
    case step::UTM_GSMEDGE_TUNE_VCOTESTRND: return "//__2G_VCO_FULL_TEST_R&D_>>";
    case step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC: return "//__2G_RSSI_CALIBRATION_AND_AGC_>>";
    case step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST: return "//__2G_SETUP_POWERCAL_AND_PREDIST_>>";
    case step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST: return "//__2G_POWERCAL_AND_PREDIST_>>";
    case step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION: return "//__2G_AM_OFFSET_CALIBRATION_>>";
    case step::UTM_GSMEDGE_TUNE_RESETRADIO: return "//__2G_RESETRADIO_>>";
    case step::UTM_GSMEDGE_TUNE_RESETRADIO_0: return "//__2G_RESETRADIO_0_>>";
    case step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK: return "//__2G_ROUGH_OUTPUT_POWER_CHECK_>>";
    default: return nullptr;
  }
}

// The banners of the baseband and common steps, written to the log file.
const char* PhoneBanner(StepId id) {
  // Unlike the measuring steps, the steps named here have their band index set to -1 by BeforeStep
  // before they run, so a following measuring step needs a new SET_BAND step.
  switch (id) {
    case step::UTM_BASEBAND_THERMISTOR_CHECK: return "//__THERMISTER_CHECK_>>";
    case step::UTM_COMMON_RTC_WRITE: return "//__RTC_WRITE_>>";
    case step::UTM_COMMON_RTC_READ: return "//__RTC_READ_>>";
    case step::UTM_COMMON_HWVERSION_WRITE: return "//__H/W_VERSION_WRITE_>>";
    case step::UTM_COMMON_HWVERSION_READ: return "//__H/W_VERSION_READ_>>";
    case step::UTM_COMMON_CALDATE_WRITE: return "//__CAL_DATE_WRITE_>>";
    default: return nullptr;
  }
}

// The banners of the tester clean-up steps (not written to the file).
const char* TesterCleanupBanner(StepId id) {
  switch (id) {
    case step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER: return "//__3G_TUNE_MSTS_CLEANUP";
    case step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER: return "//__3G_TEST_MSTS_CLEANUP";
    case step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER: return "//__2G_TUNE_MSTS_CLEANUP";
    case step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER: return "//__2G_TEST_MSTS_CLEANUP";
    default: return nullptr;
  }
}

// The steps whose pre-step hook clears the band and lets the runner run.
bool ClearsBandOnly(StepId id) {
  // The two TEST_SETUP mobile tester steps are absent although their TUNE counterparts are here:
  // they also set the supply voltage, which BeforeStep does in its switch. Listing them here would
  // return before that happens.
  switch (id) {
    case step::LOOP_END:
    case step::TEST_END:
    case step::TEST_START:
    case step::UTM_BASEBAND_SETUP:
    case step::UTM_BASEBAND_SETUPPOWERSUPPLY:
    case step::UTM_BASEBAND_SETUPDUTCOMCHANNEL:
    case step::UTM_BASEBAND_CLEANUPPOWERSUPPLY:
    case step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL:
    case step::UTM_COMMON_SETUP:
    case step::UTM_COMMON_CLEANUP:
    case step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT:
    case step::UTM_COMMON_CHANGE_TIMEOUTS:
    case step::UTM_WCDMA_TUNE_SETUP:
    case step::UTM_WCDMA_TUNE_CLEANUP:
    case step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER:
    case step::UTM_WCDMA_TEST_SETUP:
    case step::UTM_WCDMA_TEST_CLEANUP:
    case step::UTM_GSMEDGE_TUNE_SETUP:
    case step::UTM_GSMEDGE_TUNE_CLEANUP:
    case step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TEST_SETUP:
    case step::UTM_GSMEDGE_TEST_CLEANUP:
      return true;
    default:
      return false;
  }
}

// The steps whose pre-step hook does nothing.
bool HookFree(StepId id) {
  // These ids are named so that they do not fall to the default of the BeforeStep switch, which
  // reports a sequence error and fails the phone. The band, modulation and channel stay as the
  // earlier steps left them.
  switch (id) {
    case step::ENUM_FUNCTION_INDEX_NULL:
    case step::TEST_STEP_CHECK:
    case step::TEST_STEP_WRITE:
    case step::LOAD_DLL_FUNTION:
    case step::UTM_SET_RF_ATTENUATION:
    case step::CABLECHECK_RX:
    case step::CABLECHECK_TX:
    case step::UTM_WCDMA_TEST_SETSYSTEM:
    case step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION:
    case step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION:
      return true;
    default:
      return false;
  }
}

// A linear search of the step table, used by AfterStep for ids without a case of their own. An id
// that BeforeStep accepts but the table lacks therefore still ends the phone, after its runner has
// run.
bool KnownStep(StepId id) {
  for (const StepInfo& info : StepTable()) {
    if (info.id == id) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Waits

bool CTestPlan::Active() const {
  // Three things must hold together: the thread is not exiting, the position is active and no stop
  // is counted for the station. The waits and loops below test this again after they wake, so one
  // stop request unwinds them all.
  return !Exiting() && station_.PositionState(position_) == kPositionActive && station_.StopCount() < 1;
}

bool CTestPlan::WaitActive(plat::Event& event) {
  // The awaited event comes first, so kWaitObject0 means that event and nothing else. A signal of
  // wake_ gives another result and leads back to the Active() check. The wait has no timeout, so
  // whoever stops the position must also signal wake_ or this thread stays asleep.
  plat::Event* events[] = {&event, &wake_};
  for (;;) {
    if (!Active()) return false;
    const uint32_t result = plat::WaitForMultiple(events, false, plat::kInfinite);
    if (result == plat::kWaitObject0) return true;
    if (result == plat::kWaitFailed) return false;
  }
}

bool CTestPlan::IdleWait(uint32_t ms) {
  // The end time is fixed once, so an early wake only shortens the next wait and not the total.
  // With 3000 ms asked and a wake after 1000 ms, the loop waits for the remaining 2000 ms. True
  // means the time ran out while active, false means the position stopped.
  const uint64_t end = plat::GetTickCount64() + ms;
  while (Active()) {
    const uint64_t now = plat::GetTickCount64();
    if (now >= end) return true;
    // The remainder is capped one below kInfinite, because a value equal to it would turn a long
    // but finite wait into an endless one. The cap also keeps the cast to 32 bits from cutting off
    // high bits.
    wake_.Wait(static_cast<uint32_t>(std::min<uint64_t>(end - now, plat::kInfinite - 1)));
  }
  return false;
}

bool CTestPlan::WaitStationReady() {
  // Polled every 200 ms; a change of the word wakes the wait at once.
  while (station_.Ready() != kStationReady) {
    if (Exiting()) return false;
    wake_.Wait(200);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The run of the thread

void CTestPlan::Run() {
  // Each path ends in MessageLoop, also after a failed init or equipment stage, so the thread
  // keeps serving messages. RunCleanupChain follows RunPhones however the phone loop ended.
  if (WaitStationReady() && !Exiting()) {
    if (InitState() != 1) {
      SendPhoneMessage(msg::kInitError, "Thread Init Error", true);
      ShowStatus(0, "Init Error", kBlack);
      ShowStatus(1, "Error", kDarkRed);
      window_->SetProgressColour(position_, kDarkRed);
    } else if (SetupDone() || EquipmentStage(true)) {
      SendPhoneMessage(msg::kStatus, "Equip Setup OK", false);
      SendPhoneMessage(msg::kReady, "Ready...", false);
      RunPhones();
      RunCleanupChain();
      SendPhoneMessage(msg::kTestEnded, "Test Ended", false);
    }
  }
  MessageLoop();
}

void CTestPlan::FailInit(std::string_view line0) {
  // The init state -1 outlasts the messages shown here: OnRunStep refuses to run anything while
  // the state is not 1.
  SetInitState(-1);
  ShowStatus(0, line0, kDarkRed);
  ShowStatus(1, "Init.ERROR", kDarkRed);
}

// Brings the position's equipment to a usable state. It returns false with the init state at -1 as
// soon as one stage fails. OnRunStep passes false for the box check, while the run of the thread
// passes true.
bool CTestPlan::EquipmentStage(bool withSeparatingBox) {
  EquipmentAccess& equipment = Equipment();
  SendPhoneMessage(msg::kStatus, "Find Equipment...", false);
  const int found = equipment.IdentifyInstruments(position_);
  SendPhoneMessage(msg::kStatus, "", false);
  if (found != kEquipReady) {
    SetInitState(-1);
    SendPhoneMessage(msg::kEquipError, EquipmentErrorText(found), false);
    return false;
  }
  // The phone counters restart from zero only after the instruments were found, so a failed search
  // leaves the old figures in place. The recorder then gets the tester that the search has just
  // identified for this position.
  for (auto& counter : counters_) counter.store(0);
  recorder_->Tester() = equipment.Tester(position_);

  if (station_.options.sleepCurrent) {
    equipment.SupplyAction(kSupplyClear, position_, 0.0);
    equipment.SupplyAction(kSupplyStartLevel, position_, 4.0);
    equipment.SupplyAction(kSupplyOutputOn, position_, 0.0);
    ShowStatus(0, "Ref Curr...", kBlack);
    ShowStatus(1, "Testing", kGreen);
    const bool measured = Checks().ReferenceCurrent(*this) == kStepPassed;
    // The output goes off also when the check failed: a position that cannot
    // start keeps no supply switched on.
    equipment.SupplyAction(kSupplyOutputOff, position_, 0.0);
    if (!measured) {
      FailInit("Ref Curr FAIL");
      return false;
    }
  }
  return !withSeparatingBox || SeparatingBoxCheck();
}

bool CTestPlan::SeparatingBoxCheck() {
  const StationOptions& options = station_.options;
  EquipmentAccess& equipment = Equipment();
  // Two neighbouring positions share one box: positions 0 and 1 give pair 0, positions 2 and 3
  // give pair 1.
  const int pair = position_ / 2;
  const bool boxNeeded = options.separating && !options.separating2Port;
  // The order of the conditions matters: the port is opened here only if a box is needed and the
  // station is a block or 1P cell. In other set-ups SwitchBoxOpen is not called and cannot fail
  // the init.
  if (boxNeeded && options.BlockOr1PCell() && !equipment.SwitchBoxOpen(pair)) {
    FailInit("S/W Box port check");
    return false;
  }
  equipment.SwitchBoxPurge(pair);
  equipment.SwitchBoxWrite(pair, ":VER?\n");
  plat::Sleep(100);
  equipment.SwitchBoxWrite(pair, ":VER?\n");
  std::string answer;
  equipment.SwitchBoxRead(pair, answer);
  plat::Sleep(100);
  if (options.BlockOr1PCell()) {
    // A 'V' anywhere in the reply to the version query counts as a box that answered. The check
    // works both ways: a needed box must answer, and with the separating option off none may. With
    // both separating options on, either outcome passes.
    const bool boxAnswered = answer.find('V') != std::string::npos;
    if (boxNeeded && !boxAnswered) {
      FailInit("Check SeperatingBox");
      return false;
    }
    if (!options.separating && boxAnswered) {
      FailInit("Remove SeperatingBox");
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The phone loop

void CTestPlan::PowerPhone() {
  EquipmentAccess& equipment = Equipment();
  equipment.SupplyAction(kSupplyClear, position_, 0.0);
  equipment.SupplyAction(kSupplyStartLevel, position_, 4.0);
  equipment.SupplyAction(kSupplyOutputOn, position_, 0.0);
}

// Waits for the next phone and powers it.
CTestPlan::Feed CTestPlan::FeedPhone() {
  // Decides whether the loop may test now. Go starts the phone, Retry sends RunPhones back to its
  // top, where Active() is tested again, and Leave ends the loop. A calibration run goes at once,
  // without waiting and without switching the supply on.
  if (calibration_.load()) return Feed::Go;
  const StationOptions& options = station_.options;
  const int feed = station_.FeedMode();
  if (feed == kFeedRobot) {
    if (options.BlockOr1PCell()) {
      if (!WaitActive(finalStart_)) return Feed::Retry;
      SendPhoneMessage(msg::kStatus, "Final Start ack...", false);
      // RunPhones has just run the clean-up chain for this cell type, and RunSteps skips the steps
      // before the loop start once set-up is done. The set-up must therefore be restored here. For
      // the first phone the sequence's own set-up steps do that work.
      if (SetupDone()) RunSetupChain();
    } else {
      if (!loopTest_) {
        if (!WaitActive(robotStart_)) return Feed::Retry;
      } else {
        // Loop test has no robot to wait for, so it gives itself the acknowledgement that is
        // checked next. RunPhones clears startAck_ again for each phone it starts.
        startAck_.store(true);
      }
      if (!startAck_.load()) return Feed::Retry;
    }
    SendPhoneMessage(msg::kStatus, "Robot Start Ack...", false);
    plat::Sleep(1000);
    PowerPhone();
  } else if (feed == kFeedManual) {
    PowerPhone();
    if (!IdleWait(3000)) return Feed::Retry;
    // A manual start skips the whole search by current, including the phoneRemoved_ check, so the
    // phone in the jig can be tested again without being taken out.
    if (!manualStart_.load()) {
      // Phones that are put in by hand are found by their current; loop test
      // has no phone to find.
      if (!Active() || loopTest_) return Feed::Leave;
      EquipmentAccess& equipment = Equipment();
      if (equipment.SupplyAction(kSupplyMeasureCurrent, position_, 0.0) < 0) {
        IdleWait(500);
        return Feed::Retry;
      }
      const double current = ToDouble(equipment.SupplyAnswer(position_));
      // The supply's answer is multiplied by 1000 before it is compared with startCurrent. An
      // answer of 0.02 becomes 20, so with a startCurrent of 50 the jig counts as empty, while
      // 0.08 becomes 80 and counts as a phone.
      if (current * 1000.0 < station_.model.startCurrent) {
        // No phone in the jig.
        IdleWait(500);
        phoneRemoved_.store(true);
        ShowStatus(0, "Insert New Phone", kBlack);
        ShowStatus(1, "Ready..", kGreen);
        return Feed::Retry;
      }
      // phoneRemoved_ is set when the current drops below the limit and cleared when a phone is
      // accepted. Between two phones found by current the jig must be seen empty once, otherwise
      // the same phone would be tested over and over.
      if (!phoneRemoved_.load()) {
        // The phone just tested is still in place.
        IdleWait(200);
        return Feed::Retry;
      }
      phoneRemoved_.store(false);
    }
  }
  return Feed::Go;
}

void CTestPlan::RunPhones() {
  const StationOptions& options = station_.options;
  while (Active()) {
    PhoneResults& phone = recorder_->Phone();
    // What one phone leaves behind is reset here: the failed step, the step retries and the module
    // error. A Retry from FeedPhone passes through here again, which does no harm because no phone
    // has started yet.
    phone.lastFailedStep = step::ENUM_FUNCTION_INDEX_NULL;
    stepRetries_ = 0;
    SetModuleErrorType(0);

    if (options.BlockOr1PCell()) {
      // A block or 1P cell forces robot feeding in each round, so a feed mode chosen elsewhere
      // does not last. The clean-up chain also runs before each wait for the final start,
      // including a repeated one.
      station_.SetFeedMode(kFeedRobot);
      startAck_.store(true);
      RunCleanupChain();
      SendPhoneMessage(msg::kStatus, "Wait Final Ack...", false);
    }
    const Feed feed = FeedPhone();
    if (feed == Feed::Leave) break;
    if (feed == Feed::Retry) continue;
    // A stop can arrive while FeedPhone sleeps or powers the phone, after its last own check.
    // Leaving here avoids starting a phone that would only be booked as a stopped failure.
    if (!Active()) break;

    SendPhoneMessage(msg::kTestContinue, "Test Continue...", false);
    phone.runResult = kRunning;
    resultWord_.store(kRunning);
    testing_.store(true);
    startAck_.store(false);
    stepIndex_ = 0;

    RunSteps();
    FinishPhone();

    // The release must come after FinishPhone, which still runs the tester clean-ups. Released
    // earlier, the tester could be cleaned up by this position while the other one measures on it.
    // The flag test covers phones that never reached a tester set-up.
    if (holdsTester_) ReleaseTester();

    // A phone whose last entered step was TEST_END also ends the loop, even if the position is
    // still active.
    if (!Active() || recorder_->Phone().currentStep == step::TEST_END) break;
    if (fatalErrors_.load() > 3) {
      Prompt("Fatal Errors Occurs 3 times!! Restart Program");
      station_.SetPositionState(position_, kPositionStopped);
    }
    plat::Sleep(1000);
    if (loopTest_) {
      Equipment().SupplyAction(kSupplyOutputOff, position_, 0.0);
      IdleWait(30000);
    }
  }
}

void CTestPlan::RunSteps() {
  const TestSequence& sequence = station_.model.sequence;
  // The end index is exclusive and capped at the length of the table, so a loop end set too high
  // cannot read past the steps.
  const int end = std::min(loopEndIndex_, kSequenceLength);
  while (stepIndex_ < end) {
    const int index = stepIndex_;
    const StepId id = sequence.steps[static_cast<size_t>(index)];
    window_->SetProgress(position_, index);
    if (id == step::ENUM_FUNCTION_INDEX_NULL) {
      ++stepIndex_;
      continue;
    }
    // This check comes before each step and each repeat, and it is what ends a held or endlessly
    // repeated step. RunOneStep only returns Repeat, and the stop is noticed here.
    if (!Active()) {
      // A phone that a stop cut short fails, and its error code and failed
      // item say it was stopped (no step of it had failed, or the loop would
      // have ended there).
      window_->SetProgressColour(position_, kStoppedPurple);
      PhoneResults& phone = recorder_->Phone();
      phone.runResult = kRunFail;
      phone.lastFailedStep = step::TEST_STOP;
      if (phone.firstFailedItem.empty()) phone.firstFailedItem = "TEST_STOP";
      return;
    }
    // LOOP_START marks the set-up as done during the first phone. With loopStartIndex_ at 12, the
    // first phone runs from index 0, and later ones skip 0 to 11 and begin at 12.
    if (SetupDone() && index < loopStartIndex_) {
      ++stepIndex_;
      continue;
    }
    switch (RunOneStep(index, id)) {
      // Repeat leaves stepIndex_ as it is, so the same step is entered again from the top, with
      // its pre-step hook, runner and post-step hook.
      case StepOutcome::Repeat: break;
      case StepOutcome::Next: ++stepIndex_; break;
      case StepOutcome::EndLoop: return;
    }
  }
}

CTestPlan::StepOutcome CTestPlan::RunOneStep(int index, StepId id) {
  const std::string name(StepShortName(id));
  PhoneResults& phone = recorder_->Phone();
  phone.currentStep = id;
  window_->ShowStepName(position_, name);
  ShowStatus(1, "Testing..", kGreen);

  // The outcome is decided in a fixed order: pre-step hook, tester share, runner, post-step hook,
  // result code, and last the compare state. A hook that skips ends the step as done at its point,
  // so what follows in this order is not looked at.
  const int before = BeforeStep(id, index);
  if (before == kHookHold) {
    // A held step is entered again until the position stops.
    ShowStatus(1, "Retry..", kBlack);
    IdleWait(200);
    return StepOutcome::Repeat;
  }
  if (before == kHookFail) {
    phone.runResult = kRunFail;
    phone.lastFailedStep = id;
    SendPhoneMessage(msg::kErrorLine, "//_" + name + "_Step_Before_Error!", true);
    return StepOutcome::EndLoop;
  }
  if (before == kHookSkip) return StepOutcome::Next;

  const StationOptions& options = station_.options;
  if ((options.separating || options.separating2Port) && TakesSharedTester(id)) {
    // False means the position stopped while it waited. The tester may be held even then, if the
    // grant came at the last moment. RunPhones gives it back, so nothing is released here.
    if (!AcquireTester()) {
      window_->SetProgressColour(position_, kStoppedPurple);
      phone.runResult = kRunFail;
      return StepOutcome::EndLoop;
    }
  }

  const int result = CallRunner(id, true);

  const int after = AfterStep(result, id);
  if (after == kHookHold) {
    ShowStatus(1, "Retry..", kBlack);
    return StepOutcome::Repeat;
  }
  if (after == kHookFail) {
    phone.runResult = kRunFail;
    phone.lastFailedStep = id;
    SendPhoneMessage(msg::kErrorLine, "//_" + name + "_Step_After_Error!", true);
    return StepOutcome::EndLoop;
  }
  if (after == kHookSkip) return StepOutcome::Next;

  // A step can fail in two ways: by a negative result or by a module error set while the runner
  // returned normally. Both use the same retries, and the module error must be cleared before a
  // repeat or the next run would fail on the old one.
  if (result < 0 || ModuleErrorType() != 0) {
    // The count is reset per phone and not per step. If one step needs two retries and a later one
    // needs one, the next failure of any step of that phone is final.
    if (stepRetries_ <= 2) {
      // Three retries per phone, shared by all its steps. The retried run
      // starts with a clear compare state, so that its comparisons count.
      ++stepRetries_;
      SetModuleErrorType(0);
      phone.compareState = kCompareNone;
      ShowStatus(1, "Retry..", kBlack);
      return StepOutcome::Repeat;
    }
    ShowStatus(1, "Retry..FAIL", kDarkRed);
    // A start failure bypasses FatalStep: no clean-up and set-up chains run and fatalErrors_ does
    // not grow, so phones that do not start cannot bring the position to its fatal-error limit.
    if (id == step::UTM_COMMON_START_DUT_CTS_ON) {
      ShowStatus(1, "START FAIL..", kDarkRed);
      phone.runResult = kRunStartFailure;
      phone.lastFailedStep = step::UTM_COMMON_START_DUT_CTS_ON;
      SendPhoneMessage(msg::kErrorLine, "INSERT_PACK_ERROR", true);
      return StepOutcome::EndLoop;
    }
    FatalStep(id, name, result);
    return StepOutcome::EndLoop;
  }

  switch (phone.compareState) {
    // This repeat is separate from stepRetries_ and belongs to the step. The state kCompareRetry
    // is left in place so that the comparisons of the second run can be told from those of the
    // first.
    case kCompareFailedOnce:
      // One more run for a failed item.
      phone.compareState = kCompareRetry;
      ShowStatus(1, "Retry..", kBlack);
      return StepOutcome::Repeat;
    case kCompareFailed:
      ShowStatus(1, "FAIL..", kDarkRed);
      phone.lastFailedStep = id;
      // When the loop ends here, runResult is left alone and FinishPhone derives the failure from
      // kCompareFailed. When the phone goes on, the compare state is cleared for the next step, so
      // the failure must be kept in runResult or the phone would end as a pass.
      if (!failToContinue_) return StepOutcome::EndLoop;
      phone.compareState = kCompareNone;
      phone.runResult = kRunFail;
      return StepOutcome::Next;
    // This also takes kCompareRetry, which means that the second run of a failed item passed.
    // Clearing the state gives the next step its own repeat, and the flush saves the records up to
    // this step.
    default:
      ShowStatus(1, "PASS..", kGreen);
      phone.compareState = kCompareNone;
      recorder_->Flush();
      return StepOutcome::Next;
  }
}

// Handles a step whose retries are used up. It puts the equipment back, records the failure and
// sets the equipment up again, so the next phone finds it ready. Setting runResult here keeps
// FinishPhone from working out a verdict of its own.
void CTestPlan::FatalStep(StepId id, std::string_view name, int result) {
  const EngineModel& model = station_.model;
  PhoneResults& phone = recorder_->Phone();
  // The model's delay is raised to at least 0 before the cast. A value of -1 cast directly to
  // uint32_t would become 4294967295 ms, about 49 days.
  plat::Sleep(static_cast<uint32_t>(std::max(model.sleepTimeBeforeCleanup, 0)));
  RunTesterCleanups();
  plat::Sleep(static_cast<uint32_t>(std::max(model.sleepTimeAfterCleanup, 0)));
  RunCleanupChain();
  fatalErrors_.fetch_add(1);
  phone.runResult = kRunFail;
  const std::string text = std::string(name) + (result == kStepNotLoaded ? "_Load_DLL_Error!" : "_Step_Error!");
  SendPhoneMessage(msg::kErrorLine, text, false);
  phone.lastFailedStep = id;
  // The fatal step's record must reach the file even when an item of the step
  // failed before (the comparison would drop it then).
  if (!failToContinue_ && (phone.compareState == kCompareFailedOnce || phone.compareState == kCompareFailed)) {
    phone.compareState = kCompareNone;
  }
  // The value -1.0 lies below the limits 0.0 to 1.0 on purpose, so the error text is recorded as a
  // failed item like a measurement out of range.
  recorder_->CompareResult(text, -1.0, 0.0, 1.0);
  plat::Sleep(static_cast<uint32_t>(std::max(model.sleepTimeAfterCleanup, 0)));
  RunSetupChain();
  plat::Sleep(static_cast<uint32_t>(std::max(model.sleepTimeAfterCleanup, 0)));
}

void CTestPlan::FinishPhone() {
  const StationOptions& options = station_.options;
  PhoneResults& phone = recorder_->Phone();
  window_->SetProgress(position_, 200);
  RunTesterCleanups();
  // A failure already set by a stop, a hook or a fatal step is kept. Otherwise only kCompareFailed
  // makes the phone fail, and any other compare state counts as a pass.
  if (phone.runResult != kRunFail && phone.runResult != kRunStartFailure) {
    phone.runResult = phone.compareState == kCompareFailed ? kRunFail : kRunPass;
  }
  const bool pass = phone.runResult == kRunPass;
  // Both times are cut to whole seconds before the subtraction: a start at 100.9 and a last
  // comparison at 130.1 give 130 - 100 = 30. Only passed phones add this figure to the station's
  // test time.
  const int testTime = static_cast<int>(static_cast<long long>(phone.lastCompareSeconds) -
                                        static_cast<long long>(phone.runStartSeconds));
  // The counters must stay consistent: [0] runs equals [1] fails plus [2] passes, and [1] equals
  // [3] start failures plus [4] other failures. A phone cut short by a stop counts as a run and as
  // an other failure.
  counters_[0].fetch_add(1);
  if (pass) {
    counters_[2].fetch_add(1);
    station_.passes.fetch_add(1);
    station_.testTimeSeconds.fetch_add(testTime);
    if (options.failMonitor) {
      consecutiveFails_ = 0;
      SendPhoneMessage(msg::kGood, "GOOD", false);
    }
  } else {
    counters_[1].fetch_add(1);
    station_.fails.fetch_add(1);
    // The split follows the failed step and not runResult. A phone that did start but whose start
    // time was out of limits therefore counts as a start failure too, because the comparison is
    // booked on the same step.
    if (phone.lastFailedStep == step::UTM_COMMON_START_DUT_CTS_ON) {
      counters_[3].fetch_add(1);
    } else {
      counters_[4].fetch_add(1);
    }
    Checks().FailRecord(*this);
  }
  resultWord_.store(phone.runResult);

  // A block or 1P cell runs the whole clean-up chain before the verdict goes out, so whoever acts
  // on the verdict finds the supply and channel clean-ups already done.
  if (options.BlockOr1PCell()) {
    plat::Sleep(500);
    RunCleanupChain();
  }
  SendPhoneMessage(msg::kVerdict, pass ? "PASS" : "FAIL", false);
  testing_.store(false);

  // The figures are read after the counters were raised, so the footer includes this phone. With 3
  // failures in 40 runs the rate is 7.5, and the test for zero runs avoids a division by zero.
  const PhoneCounters counters = Counters();
  FooterFigures figures;
  figures.testCount = counters.run;
  figures.failCount = counters.failed;
  figures.failRate = counters.run > 0 ? static_cast<double>(counters.failed) / counters.run * 100.0 : 0.0;
  figures.stationPasses = station_.passes.load();
  figures.stationFails = station_.fails.load();
  figures.stationTestTime = station_.testTimeSeconds.load();
  figures.startFailures = counters.startFailures;
  figures.otherFailures = counters.otherFailures;
  recorder_->WriteDgsFooter();
  recorder_->WriteResultFooter(figures);
  if (!recorder_->IsOpen()) Prompt(Format("[%d]_시험완료 FILE CLOSE ERROR", position_));
  recorder_->Close();
}

// ---------------------------------------------------------------------------
// Tester sharing

bool CTestPlan::AcquireTester() {
  TesterShare& share = station_.Share();
  ShowStatus(1, Format("Wait for finishing Phone %d", PhoneNumber()), kBlack);
  // A position that holds the tester already (a retried step) does not ask
  // for it again: it would wait for itself.
  if (!holdsTester_) {
    share.Request(position_);
    plat::Event& granted = share.Granted(position_);
    if (!WaitActive(granted)) {
      if (share.Withdraw(position_)) {
        // The grant came meanwhile: the position holds the tester and gives
        // it back at the end of the phone.
        granted.Reset();
        holdsTester_ = true;
      }
      return false;
    }
    holdsTester_ = true;
  }
  // With one port per pair the box must be switched to this position. Positions 0 and 2 send
  // :PATH11, positions 1 and 3 send :PATH12, each to the box of their pair. This stands outside
  // the holdsTester_ test, so a retried step selects its path again.
  if (!station_.options.separating2Port) {
    EquipmentAccess& equipment = Equipment();
    const int pair = position_ / 2;
    const std::string path = Format(":PATH1%d\n", position_ % 2 == 0 ? 1 : 2);
    plat::Sleep(100);
    equipment.SwitchBoxPurge(pair);
    plat::Sleep(100);
    equipment.SwitchBoxWrite(pair, path);
    plat::Sleep(100);
    equipment.SwitchBoxWrite(pair, path);
  }
  return true;
}

// Call this only while holdsTester_ is set. Clearing the flag makes the next phone request the
// tester anew instead of measuring on one it no longer holds.
void CTestPlan::ReleaseTester() {
  station_.Share().Release(position_);
  holdsTester_ = false;
}

// ---------------------------------------------------------------------------
// Runners and chains

int CTestPlan::CallRunner(StepId id, bool report) {
  // The radio state is copied, so the runner gets the band, modulation and channel as they were at
  // the call, even if the phone's record changes while it runs.
  const RadioState radio = recorder_->Phone().radio;
  if (report && station_.runners.Missing(id)) {
    // The step's module is not there to run it: the step fails as one whose
    // module did not load, and never passes untested.
    SendPhoneMessage(msg::kErrorLine,
                     Format("//_%s_No_Runner! (step %d)", std::string(StepShortName(id)).c_str(), id), true);
  }
  try {
    return station_.runners.Run(id, *this, radio.bandIndex, radio.modulation, radio.channel);
  } catch (...) {
    // A runner that throws fails its step, and the position stops.
    Prompt("Critical Exception Occurs!! Restart Program");
    station_.SetPositionState(position_, kPositionStopped);
    return kStepFailed;
  }
}

void CTestPlan::RunTesterCleanups() {
  // The results are ignored on purpose: a clean-up that fails must not keep the others from
  // running, nor change the phone's verdict. The hooks are not called either, so no banner is
  // written and the band stays.
  for (StepId id : kTesterCleanups) {
    CallRunner(id);
    plat::Sleep(100);
  }
}

void CTestPlan::RunCleanupChain() {
  // With eleven steps the pauses alone add up to 11 * 100 + 1000 = 2100 ms, plus the runners' own
  // time. These sleeps do not watch wake_, so a stop waits until the chain is through.
  for (StepId id : kCleanupChain) {
    CallRunner(id);
    plat::Sleep(100);
  }
  plat::Sleep(500);
  plat::Sleep(500);
}

void CTestPlan::RunSetupChain() {
  // Runs without hooks, retries or a look at the results. A set-up that fails here does not change
  // the init state, as AfterStep would do for the same step in the sequence.
  for (StepId id : kSetupChain) {
    CallRunner(id);
    plat::Sleep(100);
  }
}

// ---------------------------------------------------------------------------
// Single steps

void CTestPlan::OnRunStep(StepId id, intptr_t mode) {
  PhoneResults& phone = recorder_->Phone();
  phone.currentStep = id;
  singleStepMode_ = mode;
  if (!WaitStationReady()) return;
  if (InitState() != 1) {
    SendPhoneMessage(msg::kInitError, "Thread Init Error", true);
    ShowStatus(0, "Init Error", kBlack);
    ShowStatus(1, "Error", kDarkRed);
    window_->SetProgressColour(position_, kDarkRed);
    return;
  }
  if (!SetupDone() && !EquipmentStage(false)) return;
  SendPhoneMessage(msg::kStatus, "Equip Setup OK", false);
  SendPhoneMessage(msg::kReady, "Ready...", false);
  if (mode == kRunCleanupChain) {
    RunCleanupChain();
    // START TEST on a stopped position: after the clean-up the phone loop
    // runs again (the window set the position active).
    if (id == kStepRunAgain && Active()) {
      SendPhoneMessage(msg::kReady, "Ready...", false);
      RunPhones();
      RunCleanupChain();
    }
  } else if (mode == kRunOneStep) {
    // The runner is called directly, so a single step has no hooks, no retry and no wait for a
    // shared tester. Its radio values are those left by whatever ran before.
    if (CallRunner(id, true) < 0) phone.runResult = kRunFail;
    phone.currentStep = step::UTM_COMMON_CLEANUP;
  } else {
    phone.runResult = kRunFail;
    return;
  }
  SendPhoneMessage(msg::kTestEnded, "Test Ended", false);
}

// ---------------------------------------------------------------------------
// Hooks

void CTestPlan::Banner(std::string_view text, bool toFile) { SendPhoneMessage(msg::kLogLine, text, toFile); }

void CTestPlan::ClearBand() { recorder_->Phone().radio.bandIndex = -1; }

// The tables are asked first and the switch last, and the first match returns. A new step needs an
// entry in one of them, otherwise it ends the phone with a sequence error before its runner is
// called.
int CTestPlan::BeforeStep(StepId id, int index) {
  PhoneResults& phone = recorder_->Phone();
  RadioState& radio = phone.radio;
  const EngineModel& model = station_.model;
  const StationOptions& options = station_.options;

  // The band index counts separately for each system: 0 is the 2100 band for WCDMA but the 900
  // band for GSM. Setting both fields together keeps an index from being read with the wrong
  // system.
  auto setBand = [&radio](int band, BandSystem system) {
    radio.bandIndex = band;
    radio.bandSystem = system;
    return kHookRun;
  };
  // The second command is sent only if the first was answered as expected. A false result makes
  // the hook fail, which ends the phone without the retries that a failed runner gets.
  auto phoneCommands = [this](const char* first, const char* second) {
    if (Checks().PhoneCommandCheck(*this, first, "OK") != 1) return false;
    plat::Sleep(500);
    if (Checks().PhoneCommandCheck(*this, second, "OK") != 1) return false;
    plat::Sleep(500);
    Checks().ClearDevice(*this);
    return true;
  };

  if (const char* banner = MeasuringBanner(id)) {
    Banner(banner);
    return kHookRun;
  }
  if (const char* banner = PhoneBanner(id)) {
    Banner(banner);
    ClearBand();
    return kHookRun;
  }
  if (const char* banner = TesterCleanupBanner(id)) {
    Banner(banner, false);
    ClearBand();
    return kHookRun;
  }
  if (ClearsBandOnly(id)) {
    ClearBand();
    return kHookRun;
  }
  if (HookFree(id)) return kHookRun;

  switch (id) {
    case step::LOOP_START:
      recorder_->StartRun();
      // From here on RunSteps skips the steps before the loop start, and Run and OnRunStep no
      // longer repeat the equipment stage.
      setupDone_.store(true);
      return kHookRun;
    case step::SET_BAND_WCDMA1_2100: return setBand(0, BandSystem::Wcdma);
    case step::SET_BAND_WCDMA2_1900: return setBand(1, BandSystem::Wcdma);
    case step::SET_BAND_WCDMA5_850: return setBand(3, BandSystem::Wcdma);
    case step::SET_BAND_WCDMA8_900: return setBand(4, BandSystem::Wcdma);
    case step::SET_BAND_GSM850: return setBand(3, BandSystem::Gsm);
    case step::SET_BAND_GSM900: return setBand(0, BandSystem::Gsm);
    case step::SET_BAND_DCS1800: return setBand(1, BandSystem::Gsm);
    case step::SET_BAND_PCS1900: return setBand(2, BandSystem::Gsm);
    case step::SET_MODULATION_GMSK: radio.modulation = 0; return kHookRun;
    case step::SET_MODULATION_8PSK: radio.modulation = 1; return kHookRun;
    case step::SET_CHANNEL_LB:
    case step::SET_CHANNEL_MB:
    case step::SET_CHANNEL_HB: {
      if (radio.bandSystem != BandSystem::Gsm) return kHookRun;
      // The subtraction relies on the three channel ids following each other in the order LB, MB,
      // HB. MB gives 1, which picks both the middle entry of the channel table and the middle
      // format. Inserting an id between them would break both.
      const int channel = id - step::SET_CHANNEL_LB;
      radio.channel = channel;
      // The band index is -1 after any step that clears the band, so it must be checked before it
      // is used as an index. In that case the banner shows 0, while the channel position is still
      // stored.
      const int number = radio.bandIndex >= 0 && radio.bandIndex < static_cast<int>(model.gsmTxChannels.size())
                             ? model.gsmTxChannels[static_cast<size_t>(radio.bandIndex)][static_cast<size_t>(channel)]
                             : 0;
      static constexpr const char* kFormats[] = {"//__2G_TX_Low_Channel Set : %d ",
                                                 "//__2G_TX_Middle_Channel Set : %d ",
                                                 "//__2G_TX_High_Channel Set : %d "};
      Banner(Format(kFormats[channel], number));
      return kHookRun;
    }
    case step::UTM_BASEBAND_BATTERY_CAL:
      Banner("//__BATTERY_VOLTAGE_CAL_>>");
      ClearBand();
      if (model.lcdOffBeforeBattCal && !phoneCommands("AT+KEYLIGHT=0,0\r\n", "AT+DISPTEST=0,4\r\n")) return kHookFail;
      return kHookRun;
    case step::UTM_COMMON_START_DUT_CTS_ON:
      ClearBand();
      if (options.workPosition == 0) {
        recorder_->WriteResultHeader();
      } else if (recorder_->Options().productionLog) {
        recorder_->OpenDgsLog();
      }
      ShowStatus(0, "Wait Phone Start", kBlack);
      ShowStatus(1, "Testing", kGreen);
      SendPhoneMessage(msg::kPowerOn, "", true);
      // FeedPhone may have switched the supply on. It goes off here and stays off for 500 ms
      // before the runner of the start step is called.
      Equipment().SupplyAction(kSupplyOutputOff, position_, 0.0);
      plat::Sleep(500);
      window_->SetStartCaption(position_, "STOP");
      return kHookRun;
    case step::UTM_COMMON_SYSSLEEP:
      // Skipping passes over the runner and the post-step hook, so a test that is switched off
      // counts neither as passed nor as failed and uses no retry.
      if (!options.sleepCurrent) return kHookSkip;
      Banner("//__SLEEP_TEST_>>");
      ClearBand();
      if (options.workPosition == 0) plat::Sleep(7000);
      return kHookRun;
    case step::UTM_COMMON_GPSTEST:
      if (!gpsTest_) return kHookSkip;
      Banner("//__GPS_TEST_>>");
      ClearBand();
      if (options.cellMode == CellMode::OnePCell) {
        SendPhoneMessage(msg::kOperatorAction, "DISCONNECT RF", false);
        plat::Sleep(3000);
      }
      return kHookRun;
    // The hook does the whole work of this step and then returns kHookSkip, so no runner is
    // called. AfterStep treats this id as a wrong sequence because it should not get that far.
    case step::UTM_COMMON_RFCAL_START: {
      UtmFunction send = entries_.common.utmSendReceiveItpCommand;
      if (send == nullptr) {
        SendPhoneMessage(msg::kErrorLine, "Invalid function pointer - utmSendReceiveItpCommand", true);
        return kHookFail;
      }
      sharedsteps::ItpCommandIndata in{PhoneNumber(), 1, "VERS"};
      sharedsteps::AnswerOutdata out{};
      send(&in, &out, &params_);
      plat::Sleep(500);
      return kHookSkip;
    }
    case step::UTM_COMMON_RFCAL_STOP:
      Checks().PhoneCommandCheck(*this, "VERS\r\n", "");
      plat::Sleep(500);
      return kHookSkip;
    case step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER:
    case step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER:
      ClearBand();
      // This runs before RunOneStep waits for the shared tester, so the new voltage is already on
      // during that wait.
      if (!model.powerSupplyQex) {
        Equipment().SupplyAction(kSupplySetVoltage, position_, model.testerStepVoltage);
        plat::Sleep(500);
      }
      return kHookRun;
    case step::TEST_STOP:
      // Holding makes RunOneStep return Repeat after a 200 ms wait, again and again, until the
      // position stops. RunSteps then books the phone as failed with TEST_STOP.
      return kHookHold;
    case step::TEST_SLEEP:
      // The time is looked up by the place in the sequence and not by the id, so two TEST_SLEEP
      // steps can wait for different times. A negative entry counts as 0, and a stop does not
      // shorten the sleep.
      plat::Sleep(static_cast<uint32_t>(std::max(model.sequence.sleepMs[static_cast<size_t>(index)], 0)));
      return kHookSkip;
    default:
      SendPhoneMessage(msg::kErrorLine, "// Sequence Error", false);
      return kHookFail;
  }
}

// Sees the runner's result before RunOneStep judges it. Returning kHookRun does not mean that the
// step passed: a negative result still goes on to the retries.
int CTestPlan::AfterStep(int result, StepId id) {
  PhoneResults& phone = recorder_->Phone();
  const EngineModel& model = station_.model;
  switch (id) {
    case step::UTM_BASEBAND_SETUP:
    case step::UTM_BASEBAND_SETUPPOWERSUPPLY:
    case step::UTM_BASEBAND_SETUPDUTCOMCHANNEL:
    case step::UTM_COMMON_SETUP:
    case step::UTM_WCDMA_TUNE_SETUP:
    case step::UTM_WCDMA_TEST_SETUP:
    case step::UTM_GSMEDGE_TUNE_SETUP:
    case step::UTM_GSMEDGE_TEST_SETUP:
      // A failed set-up step also marks the position as not initialised, which keeps OnRunStep
      // from running single steps on it. The retry itself is left to RunOneStep.
      if (result < 0) SetInitState(-1);
      return kHookRun;
    case step::UTM_BASEBAND_BATTERY_CAL:
      if (model.lcdOnAfterBattCal) {
        for (const char* command : {"AT+KEYLIGHT=0,1\r\n", "AT+DISPTEST=0,3\r\n"}) {
          if (Checks().PhoneCommandCheck(*this, command, "OK") != 1) return kHookFail;
          plat::Sleep(500);
        }
        Checks().ClearDevice(*this);
      }
      return kHookRun;
    case step::UTM_COMMON_START_DUT_CTS_ON:
      if (result == kStepPassed) {
        if (recorder_->Options().productionLog) {
          if (Checks().HeadInformation(*this) < 0) phone.lastFailedStep = step::UN_READ_ERR;
          recorder_->WriteDgsHeader();
        }
        // The start time is compared only if the step passed, so a failed run adds no record of
        // it. The comparison comes before RunOneStep looks at the compare state, so a time out of
        // limits is handled like any failed item of the step.
        recorder_->CompareResult("iStartTimeMs", phone.startDurationMs, model.startTimeLimits.low,
                                 model.startTimeLimits.high);
      }
      return kHookRun;
    case step::TEST_STOP:
      return kHookHold;
    case step::TEST_SLEEP:
      return kHookSkip;
    case step::UTM_COMMON_RFCAL_START:
    case step::UTM_COMMON_RFCAL_STOP:
    case step::UN_READ_ERR:
    case step::NO_STEP_FAILED:
      SendPhoneMessage(msg::kErrorLine, "Sequence Wrong...", false);
      return kHookFail;
    default:
      // The ids that need no work afterwards end here. Only ids in the step table get through,
      // while others fail the phone as a wrong sequence.
      if (KnownStep(id)) return kHookRun;
      SendPhoneMessage(msg::kErrorLine, "Sequence Wrong...", false);
      return kHookFail;
  }
}

}  // namespace station
