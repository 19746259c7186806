// The station's direct GPIB instruments against the board library stand-in
// and simulated supplies and testers: identification of every kind with the
// command sequence read from the simulator's log, the retry after a silent
// first query, supply actions, long and odd answers, boards out of range, and
// two positions on one board.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/paths.h"
#include "stationcore/instruments.h"
#include "testkit/capture.h"
#include "testkit/gpib_sim.h"
#include "testkit/virtual_clock.h"
#include "testkit/temp_root.h"

namespace {

using station::PositionInstruments;
using testkit::GpibModel;
using testkit::GpibSim;
using Kind = GpibSim::Entry::Kind;
using Texts = std::vector<std::string>;

// The error code the tests hand to GpibSim::Fail, whether the failing operation is a clear, a read
// or a write.
constexpr int kEnol = 2;
// Simulators and positions have to use the same pair of addresses and the same board, or the
// position talks to nobody.
constexpr int kSupply = 5, kTester = 14;

using TempRoot = testkit::TempStationRoot;

// A position opened and cleared the way the station start does it.
struct OpenPosition : PositionInstruments {
  // OpenAndClear takes no arguments, so the board and both addresses have to be in the members
  // before it runs. Its result is kept in `opened` rather than checked here, because some tests
  // need a position whose opening failed.
  OpenPosition(int supply, int tester, int onBoard = 0) {
    board = onBoard;
    supplyAddress = supply;
    testerAddress = tester;
    opened = OpenAndClear();
  }
  // A position is declared after the simulators it talks to, so it is destroyed first and closes
  // its devices while they still exist.
  ~OpenPosition() { CloseDevices(); }
  bool opened = false;
};

// Keeps the order in which the prompts were shown, so a test can compare the whole list at once
// and also notices a message too many.
Texts PromptTexts(const testkit::ScriptedPrompts& prompts) {
  Texts texts;
  for (const plat::Prompt& prompt : prompts.Prompts()) texts.push_back(prompt.text);
  return texts;
}

// Every wait (the library's time-outs, the station's pauses) runs on a
// virtual clock that jumps ahead.
class DirectGpib : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the virtual clock already exists. Without the
  // automatic advance a time-out or pause would last until the test moved the clock itself.
  DirectGpib() { clock.SetAutoAdvance(true); }

  // Members are destroyed in reverse order: the temporary root is made first and outlives the
  // clock and the prompts.
  TempRoot root;
  testkit::ScopedVirtualClock clock;
  testkit::ScriptedPrompts prompts;
};

// The counterpart of the next test: here the library has to be found, so the refusal there comes
// from the changed environment.
TEST_F(DirectGpib, TheStationLoadsTheBoardLibrary) { EXPECT_TRUE(station::GpibLibraryAvailable()); }

// A process of its own that finds no board library: nothing opens and the
// identification finds no answer.
TEST_F(DirectGpib, WithoutTheBoardLibraryNothingOpens) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so a
  // library that an earlier test loaded into this process is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library directory and the working directory both point at the temporary station root
  // before the first station call. The exit code tells what went wrong: 2 when the directory could
  // not be changed, 1 when one of the checks failed, 0 when all held. _Exit runs no destructors,
  // so the position is not closed here.
  EXPECT_EXIT(
      {
        const std::string empty = plat::StationRoot().string();
        ::setenv("BENCHDESK_LIBDIR", empty.c_str(), 1);
        if (::chdir(empty.c_str()) != 0) std::_Exit(2);
        OpenPosition position(kSupply, kTester);
        const bool ok = !station::GpibLibraryAvailable() && !position.opened &&
                        position.supplyDescriptor == station::kNoGpibDevice &&
                        position.IdentifyInstruments() == station::kEquipNoAnswer &&
                        position.SupplyCommand(false, "*RST") == 0 && position.TesterCommand("*RST", false) == -1;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The known supplies differ only in how the start level is written: one APPL command for the
// E3632A, VOLT and CURR joined by a semicolon for the 66311B. An unknown supply still gets *RST
// and *CLS, but level and output are then asked of the operator by two prompts, and the position
// counts as ready all the same.
TEST_F(DirectGpib, EachSupplyKindIsIdentifiedAndBroughtToItsStartLevel) {
  struct Case {
    GpibModel model;
    int kind;
    Texts writes;
    Texts messages;
  } cases[] = {
      {GpibModel::E3632A, station::kSupplyE3632A, {"*IDN?", "*RST", "*CLS", "APPL 4.00, 3.0", "OUTP OFF"}, {}},
      {GpibModel::Hp66311B, station::kSupply66311B, {"*IDN?", "*RST", "*CLS", "VOLT 4.00;CURR 3.0", "OUTP OFF"}, {}},
      {GpibModel::UnknownSupply,
       station::kSupplyUnknown,
       {"*IDN?", "*RST", "*CLS"},
       {"SET Power Supply 4.0V", "SET Power Supply OFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testkit::IdentityOf(c.model)));
    // One recorder for each case, so the messages of the unknown supply are not mixed with those
    // of the other cases.
    testkit::ScriptedPrompts scripted;
    // The simulator has to be at its address before the position opens, because the opening
    // already sends the device clear that is counted below.
    GpibSim supply(0, kSupply);
    testkit::ApplyModel(supply, c.model);
    OpenPosition position(kSupply, station::kNoTesterAddress);
    ASSERT_TRUE(position.opened);
    EXPECT_EQ(supply.Count(Kind::Clear), 1u);  // cleared at opening
    EXPECT_EQ(position.IdentifyInstruments(), station::kEquipReady);
    EXPECT_EQ(position.supplyKind, c.kind);
    EXPECT_EQ(supply.Writes(), c.writes);
    EXPECT_EQ(PromptTexts(scripted), c.messages);
  }
}

TEST_F(DirectGpib, APositionWithoutSupplyAnswers100AndIgnoresEverySupplyAction) {
  OpenPosition position(station::kNoSupplyAddress, station::kNoTesterAddress);
  ASSERT_TRUE(position.opened);
  EXPECT_EQ(position.supplyDescriptor, station::kNoGpibDevice);
  EXPECT_EQ(position.IdentifyInstruments(), station::kEquipReady);
  EXPECT_EQ(position.supplyKind, station::kSupplyNone);
  EXPECT_EQ(position.answer, "100");
  // The list includes 2, which a known supply refuses with -1 (see
  // SupplyActionsFollowTheSupplyKind). Without a supply it gives 1 like the others.
  for (int action : {1, 2, 4, 5, 6, 8}) EXPECT_EQ(position.SupplyAction(action, 3.8), 1) << action;
  // The identification has already left "100" in the answer. Overwriting it proves that the
  // measurement sets the text itself, so a caller does not take an old tester answer for a
  // current.
  position.answer = "the tester's last answer";
  EXPECT_EQ(position.SupplyAction(station::kSupplyMeasureCurrent), 1);
  EXPECT_EQ(position.answer, "100");
  EXPECT_EQ(prompts.Count(), 0u);
}

// A missing answer and one that is too short, such as "HP", are treated alike: *IDN? goes out a
// second time and no third time. Only after a usable answer do the reset and the start level
// follow, so a supply that fails twice has received nothing but the two queries.
TEST_F(DirectGpib, ASupplyThatMissesTheFirstQueryIsAskedOnceMore) {
  struct Case {
    const char* what;
    // Given out in order, with the last one repeated. That is why a single entry is enough for the
    // two cases in which both queries fail.
    std::vector<GpibSim::Reply> replies;
    int result;
    Texts writes;
  } cases[] = {
      {"silent, then an answer",
       {GpibSim::Reply::Silence(), "HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0"},
       station::kEquipReady,
       {"*IDN?", "*IDN?", "*RST", "*CLS", "APPL 4.00, 3.0", "OUTP OFF"}},
      {"too short, then an answer",
       {"HP", "HEWLETT-PACKARD,66311B,0,A.00.05"},
       station::kEquipReady,
       {"*IDN?", "*IDN?", "*RST", "*CLS", "VOLT 4.00;CURR 3.0", "OUTP OFF"}},
      {"silent twice", {GpibSim::Reply::Silence()}, station::kEquipNoAnswer, {"*IDN?", "*IDN?"}},
      {"short twice", {"HP"}, station::kEquipNoAnswer, {"*IDN?", "*IDN?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GpibSim supply(0, kSupply);
    // Only *IDN? gets an answer here. The commands that follow it expect none, so no complete
    // model has to be applied.
    supply.On("*IDN?", c.replies);
    OpenPosition position(kSupply, station::kNoTesterAddress);
    EXPECT_EQ(position.IdentifyInstruments(), c.result);
    EXPECT_EQ(supply.Writes(), c.writes);
  }
}

// A supply that is off at the start (or not there at all) fails the device
// clear; that is a warning, not the end of the position: the identification
// before a run finds the supply once it answers.
TEST_F(DirectGpib, AFailedDeviceClearIsAWarningAndThePositionStaysOpen) {
  {
    SCOPED_TRACE("nobody at the address");
    // The warning is raised while the position opens, so the capture has to be running before
    // that.
    testkit::EventCapture events;
    OpenPosition position(kSupply, station::kNoTesterAddress);
    EXPECT_TRUE(position.opened);
    // The descriptor stays valid although nobody answered the clear. A later identification needs
    // it to reach a supply that has been switched on since.
    EXPECT_NE(position.supplyDescriptor, station::kNoGpibDevice);
    // One warning, for the supply: the position has no tester address, so there is no second
    // device to clear.
    EXPECT_EQ(events.FindAll({.type = plat::EventType::Warning}).size(), 1u);
    EXPECT_TRUE(events.Contains("did not take the device clear"));
    EXPECT_EQ(position.IdentifyInstruments(), station::kEquipNoAnswer);
  }
  {
    SCOPED_TRACE("supply and tester switched off at the start, on at the run");
    testkit::EventCapture events;
    GpibSim supply(0, kSupply);
    testkit::ApplyModel(supply, GpibModel::E3632A);
    GpibSim tester(0, kTester);
    testkit::ApplyModel(tester, GpibModel::RsCmu200);
    // Only the clear is made to fail, while writes and reads still work. To the station this looks
    // like devices that were off at the opening and are on when the run begins.
    supply.Fail(GpibSim::Op::Clear, kEnol);
    tester.Fail(GpibSim::Op::Clear, kEnol);
    OpenPosition position(kSupply, kTester);
    EXPECT_TRUE(position.opened);
    // One warning for each of the two devices: the failed clear of the supply does not keep the
    // tester from being tried.
    EXPECT_EQ(events.FindAll({.type = plat::EventType::Warning}).size(), 2u);
    EXPECT_EQ(position.IdentifyInstruments(), station::kEquipReady);
    EXPECT_EQ(position.supplyKind, station::kSupplyE3632A);
    EXPECT_EQ(position.testerKind, station::kTesterCmu200);
  }
}

TEST_F(DirectGpib, EachTesterKindIsIdentifiedWithItsStartCommands) {
  struct Case {
    const char* what;
    std::string identity;  // empty: the model's
    GpibModel model;
    // The wrong application on an 8960 changes the result but not the kind, and the serial number
    // and firmware are filled in as well. DISPLAY:MODE FAST is then not sent.
    int result;
    int kind;
    Texts writes;
    // The serial number starts after the second comma and does not end at the next one:
    // "ACME,T1,77,1.0" gives the serial number "77,1.0", while the firmware is the field after the
    // third comma, "1.0". An answer with too few commas leaves both empty and is no error.
    std::string serial, firmware;
  } cases[] = {
      {"8960 with the fast switch application", "", GpibModel::Agilent8960FastSwitch, station::kEquipReady,
       station::kTester8960, {"*IDN?", "*CLS", "*RST", "SYST:APPL:NAME?", "DISPLAY:MODE FAST"}, "GB44051234",
       "A.07.15"},
      {"8960 with another application", "", GpibModel::Agilent8960, station::kEquipWrongTester,
       station::kTester8960, {"*IDN?", "*CLS", "*RST", "SYST:APPL:NAME?"}, "GB44051234", "A.07.15"},
      {"CMU 200", "", GpibModel::RsCmu200, station::kEquipReady, station::kTesterCmu200,
       {"*IDN?", "*CLS", "*RST", "*OPC?", "TRAC:REM:MODE:DISP OFF"}, "834567/012", "V5.10"},
      {"CMW", "", GpibModel::RsCmw, station::kEquipReady, station::kTesterCmw,
       {"*IDN?", "*CLS", "*RST", "*OPC?"}, "1201.0002K", "3.2.50"},
      {"an unknown tester", "ACME,T1,77,1.0", GpibModel::RsCmw, station::kEquipReady, station::kTesterUnknown,
       {"*IDN?"}, "77,1.0", "1.0"},
      {"an answer without commas", "Agilent Technologies", GpibModel::RsCmw, station::kEquipReady,
       station::kTesterUnknown, {"*IDN?"}, "", ""},
      {"an 8960 answer that stops after the model", "Agilent Technologies,8960", GpibModel::Agilent8960FastSwitch,
       station::kEquipReady, station::kTester8960,
       {"*IDN?", "*CLS", "*RST", "SYST:APPL:NAME?", "DISPLAY:MODE FAST"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GpibSim tester(0, kTester);
    testkit::ApplyModel(tester, c.model);
    // Replaces the identity alone. The model's other answers stay, which is how the 8960 with the
    // cut-off identity can still name its application.
    if (!c.identity.empty()) tester.On("*IDN?", {c.identity});
    OpenPosition position(station::kNoSupplyAddress, kTester);
    ASSERT_TRUE(position.opened);
    // With one tester both descriptors stand for the same device.
    EXPECT_EQ(position.testerDescriptor2, position.testerDescriptor);
    EXPECT_EQ(position.IdentifyInstruments(), c.result);
    EXPECT_EQ(position.testerKind, c.kind);
    // The whole log is compared, so the order counts too: a tester gets *CLS before *RST, the
    // reverse of the supplies. An unknown tester receives nothing after *IDN?, since its commands
    // are not known.
    EXPECT_EQ(tester.Writes(), c.writes);
    EXPECT_EQ(position.testerSerial, c.serial);
    EXPECT_EQ(position.testerFirmware, c.firmware);
    // The identity handed out as one value has to agree with the separate members checked above.
    const station::TesterIdentity identity = position.Tester();
    EXPECT_EQ(identity.kind, c.kind);
    EXPECT_EQ(identity.serial, c.serial);
    EXPECT_EQ(identity.firmware, c.firmware);
  }
}

TEST_F(DirectGpib, TheTesterIsLeftAloneWhenNoneIsNeeded) {
  GpibSim tester(0, kTester);
  testkit::ApplyModel(tester, GpibModel::RsCmu200);
  OpenPosition position(station::kNoSupplyAddress, kTester);
  // A kind that differs from the simulated CMU 200, so the change made by the second
  // identification below can be seen.
  position.testerKind = station::kTesterCmw;
  // A run for GPS alone without calibration equipment needs no tester: the position is ready and
  // nothing is written to the tester. With the second flag set, the same run identifies it as
  // usual.
  EXPECT_EQ(position.IdentifyInstruments({.gpsOnly = true, .gpsWithCalEquipment = false}), station::kEquipReady);
  EXPECT_TRUE(tester.Writes().empty());
  EXPECT_EQ(position.IdentifyInstruments({.gpsOnly = true, .gpsWithCalEquipment = true}), station::kEquipReady);
  EXPECT_EQ(position.testerKind, station::kTesterCmu200);

  OpenPosition without(station::kNoSupplyAddress, station::kNoTesterAddress);
  // A kind left over from earlier must not survive when the position has no tester. The
  // identification sets it back to unknown.
  without.testerKind = station::kTesterCmw;
  EXPECT_EQ(without.IdentifyInstruments(), station::kEquipReady);
  EXPECT_EQ(without.testerKind, station::kTesterUnknown);
}

TEST_F(DirectGpib, ASilentTesterGivesNoAnswerAndIsCleared) {
  GpibSim tester(0, kTester);
  tester.On("*IDN?", {GpibSim::Reply::Silence()});
  OpenPosition position(station::kNoSupplyAddress, kTester);
  // Drops the device clear of the opening from the log, so the one clear counted below is the one
  // that follows the failed identification.
  tester.ClearLog();
  EXPECT_EQ(position.IdentifyInstruments(), station::kEquipNoAnswer);
  EXPECT_EQ(position.testerKind, station::kTesterUnknown);
  EXPECT_EQ(tester.Count(Kind::Clear), 1u);
}

// The CMU 200 is given 5 s after its reset; a query that fails after that
// pause fails the identification and clears the tester.
TEST_F(DirectGpib, ATesterThatFailsAfterItsResetPauseGivesNoAnswer) {
  // The pause has to stay open until the fault is set, so this test moves the clock by hand.
  clock.SetAutoAdvance(false);
  GpibSim tester(0, kTester);
  testkit::ApplyModel(tester, GpibModel::RsCmu200);
  OpenPosition position(station::kNoSupplyAddress, kTester);
  tester.ClearLog();
  int result = -1;
  // `result` is written by this thread and read only after the join, so it needs no lock.
  std::thread identify([&] { result = position.IdentifyInstruments(); });
  // Returns once the identification is waiting on the clock. By then *RST has been sent and *OPC?
  // has not, which is the only moment at which the fault hits the right query.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // Set before the clock moves. Set afterwards, it would race with the thread that has just been
  // woken, and *OPC? might already have its answer.
  tester.Fail(GpibSim::Op::Read, kEnol);
  clock.Advance(5000);
  identify.join();
  EXPECT_EQ(result, station::kEquipNoAnswer);
  // *OPC? was still written and its read failed. The display command that ends a good CMU 200
  // identification is therefore missing.
  EXPECT_EQ(tester.Writes(), (Texts{"*IDN?", "*CLS", "*RST", "*OPC?"}));
  EXPECT_EQ(tester.Count(Kind::Clear), 1u);
}

// Each action gives 1 whether it was sent to the supply or shown to the operator. For an unknown
// supply even a measurement is only a message, so nothing is read back.
TEST_F(DirectGpib, SupplyActionsFollowTheSupplyKind) {
  struct Case {
    int kind;
    int action;
    // Matters only for the voltage action, which writes it with three decimals: 3.8 becomes
    // "3.800" and 4.1234 becomes "4.123". The current limit of 3.0 is sent again along with it.
    double value;
    const char* write;    // what the supply receives; "" nothing
    const char* message;  // what the operator is shown; "" nothing
  } cases[] = {
      {station::kSupplyE3632A, station::kSupplyClear, 0, "", ""},
      {station::kSupplyE3632A, station::kSupplyStartLevel, 0, "APPL 4.00, 3.0", ""},
      {station::kSupplyE3632A, station::kSupplyOutputOn, 0, "OUTP ON", ""},
      {station::kSupplyE3632A, station::kSupplyOutputOff, 0, "OUTP OFF", ""},
      {station::kSupplyE3632A, station::kSupplyMeasureCurrent, 0, "MEAS:CURR?", ""},
      {station::kSupplyE3632A, station::kSupplySetVoltage, 3.8, "APPL 3.800, 3.0", ""},
      {station::kSupply66311B, station::kSupplyClear, 0, "SYST:REM", ""},
      {station::kSupply66311B, station::kSupplyStartLevel, 0, "VOLT 4.00;CURR 3.0", ""},
      {station::kSupply66311B, station::kSupplyOutputOn, 0, "OUTP ON", ""},
      {station::kSupply66311B, station::kSupplyOutputOff, 0, "OUTP OFF", ""},
      {station::kSupply66311B, station::kSupplyMeasureCurrent, 0, "MEAS:CURR?", ""},
      {station::kSupply66311B, station::kSupplySetVoltage, 4.1234, "VOLT 4.123;CURR 3.0", ""},
      {station::kSupplyUnknown, station::kSupplyClear, 0, "", "SET Power Supply CLEAR"},
      {station::kSupplyUnknown, station::kSupplyStartLevel, 0, "", "SET Power Supply 4.0V"},
      {station::kSupplyUnknown, station::kSupplyOutputOn, 0, "", "SET Power Supply ON"},
      {station::kSupplyUnknown, station::kSupplyOutputOff, 0, "", "SET Power Supply OFF"},
      {station::kSupplyUnknown, station::kSupplyMeasureCurrent, 0, "", "Current Measure."},
      {station::kSupplyUnknown, station::kSupplySetVoltage, 3.8, "", "Set voltage 3.800"},
  };
  GpibSim supply(0, kSupply);
  supply.On("MEAS:CURR?", {"+1.20000000E-01"});
  OpenPosition position(kSupply, station::kNoTesterAddress);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.action));
    testkit::ScriptedPrompts scripted;
    supply.ClearLog();
    // The kind is set by hand instead of by an identification, so one simulator serves all three
    // kinds and the log holds nothing but the action's own command.
    position.supplyKind = c.kind;
    EXPECT_EQ(position.SupplyAction(c.action, c.value), 1);
    EXPECT_EQ(supply.Writes(), *c.write ? Texts{c.write} : Texts{});
    EXPECT_EQ(PromptTexts(scripted), *c.message ? Texts{c.message} : Texts{});
    if (c.action == station::kSupplyMeasureCurrent && *c.write) {
      // The answer of a supply keeps its line feed, whereas line feeds are removed from a tester's
      // answer (see LongAndOddAnswersStayWithinTheirLimits).
      EXPECT_EQ(position.answer, "+1.20000000E-01\n");
    }
  }
  // The last case left the unknown kind behind. The checks below need a kind whose commands really
  // go to the supply.
  position.supplyKind = station::kSupplyE3632A;
  EXPECT_EQ(position.SupplyAction(2), -1);  // no such action
  supply.Fail(GpibSim::Op::Write, kEnol);
  EXPECT_EQ(position.SupplyAction(station::kSupplyOutputOn), -1);
  supply.Fail(GpibSim::Op::Read, kEnol);
  EXPECT_EQ(position.SupplyAction(station::kSupplyMeasureCurrent), -1);
  // A failed measurement empties the answer, so the current measured earlier in this test cannot
  // pass for a new one.
  EXPECT_EQ(position.answer, "");
}

// A supply answer is cut at 50 bytes and a tester answer at 6144. Both texts are longer than that,
// 80 and 7000 bytes, and the cut is no error: the command still gives 1.
TEST_F(DirectGpib, LongAndOddAnswersStayWithinTheirLimits) {
  GpibSim supply(0, kSupply), tester(0, kTester);
  const std::string longSupply(80, 'S');
  std::string longTester(7000, 'T');
  // The length is given because the text contains a NUL, at which the plain constructor would
  // stop. Of the seven bytes two are line feeds, which leaves the five expected below.
  const std::string odd("a\nb\0c\xff\n", 7);
  supply.On("LONG?", {longSupply});
  tester.On("LONG?", {longTester});
  tester.On("ODD?", {odd});
  OpenPosition position(kSupply, kTester);

  ASSERT_EQ(position.SupplyCommand(true, "LONG?"), 1);
  EXPECT_EQ(position.answer, longSupply.substr(0, 50));
  ASSERT_EQ(position.TesterCommand("LONG?", true), 1);
  EXPECT_EQ(position.answer, longTester.substr(0, 6144));
  ASSERT_EQ(position.TesterCommand("ODD?", true), 1);
  EXPECT_EQ(position.answer, std::string("ab\0c\xff", 5));  // line feeds removed, other bytes kept

  // A command is a query only with the flag and a trailing '?'.
  tester.ClearLog();
  // One command has the '?' without the flag, the other the flag without the '?'. In both cases
  // the old answer has to stay and nothing may be read.
  position.answer = "kept";
  EXPECT_EQ(position.TesterCommand("ODD?", false), 1);
  EXPECT_EQ(position.TesterCommand("*RST", true), 1);
  EXPECT_EQ(position.answer, "kept");
  EXPECT_EQ(tester.Count(Kind::Read), 0u);
}

// The table has a lock for boards 0 to 11. A board without a lock cannot be used at all, so the
// opening is refused before any device is involved.
TEST_F(DirectGpib, BoardsOutsideTheLockTableAreRefused) {
  EXPECT_EQ(station::GpibBoardLock(-1), nullptr);
  EXPECT_EQ(station::GpibBoardLock(12), nullptr);
  EXPECT_NE(station::GpibBoardLock(11), nullptr);
  EXPECT_EQ(station::OpenGpibDevice(12, kSupply, station::kStationSecondaryAddress, station::kGpibTimeout10s),
            station::kNoGpibDevice);
  OpenPosition position(kSupply, kTester, 12);
  EXPECT_FALSE(position.opened);
  // Descriptors that look open make sure that the refusals below come from the board number and
  // not from a missing device.
  position.supplyDescriptor = position.testerDescriptor = 40;  // whatever the descriptors: no board, no call
  // The two commands report a failure differently: 0 for the supply, -1 for the tester. A caller
  // cannot use one test for both.
  EXPECT_EQ(position.SupplyCommand(true, "*IDN?"), 0);
  EXPECT_EQ(position.TesterCommand("*IDN?", true), -1);
  // The made-up descriptors have to go before the destructor runs, or CloseDevices would be handed
  // devices that were never opened.
  position.supplyDescriptor = position.testerDescriptor = station::kNoGpibDevice;
}

// Bytes pass unchanged in both directions, including those above 0x7F and the closing carriage
// return. Nothing is trimmed as it is with a tester's answer.
TEST_F(DirectGpib, TheRobotsRawTransfers) {
  GpibSim robot(1, 3);
  const int descriptor = station::OpenGpibDevice(1, 3, 0, station::kGpibTimeout1s);
  ASSERT_NE(descriptor, station::kNoGpibDevice);
  ASSERT_TRUE(station::ClearGpibDevice(1, descriptor));
  EXPECT_TRUE(station::GpibWrite(1, descriptor, "\xAD\r"));
  // Queues an answer that no query has asked for. The first read takes it, so the second finds
  // nothing and has to give nullopt rather than an empty text.
  robot.Push("\xBC\r");
  EXPECT_EQ(station::GpibRead(1, descriptor, 50), std::optional<std::string>("\xBC\r"));
  EXPECT_EQ(station::GpibRead(1, descriptor, 50), std::nullopt);  // nothing more: the time-out
  EXPECT_EQ(robot.Writes(), Texts{"\xAD\r"});
  // Opened without an OpenPosition, so no destructor closes it.
  station::CloseGpibDevice(descriptor);
}

// Two positions that share a tester on one board: each query's write and read
// stay together, so every thread reads its own answers.
TEST_F(DirectGpib, TwoThreadsOnOneBoardNeverInterleaveAWriteAndARead) {
  // If the lock covered only single transfers, "B?" could be written between "A?" and its read,
  // and the first thread would then read "bravo".
  GpibSim tester(0, kTester);
  tester.On("A?", {"alpha"});
  tester.On("B?", {"bravo"});
  OpenPosition first(station::kNoSupplyAddress, kTester), second(station::kNoSupplyAddress, kTester);
  ASSERT_TRUE(first.opened && second.opened);
  constexpr int kRounds = 200;
  // Both threads count their failed rounds here, hence the atomic.
  std::atomic<int> wrong{0};
  auto run = [&](PositionInstruments& position, const char* query, const char* expected) {
    for (int i = 0; i < kRounds; ++i)
      if (position.TesterCommand(query, true) != 1 || position.answer != expected) ++wrong;
  };
  std::thread a([&] { run(first, "A?", "alpha"); });
  std::thread b([&] { run(second, "B?", "bravo"); });
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  // 200 rounds from each of the two threads make 400 writes: no query was lost or sent twice. The
  // device clears of the two openings are not writes and do not count.
  EXPECT_EQ(tester.Writes().size(), 2u * kRounds);
}

}  // namespace
