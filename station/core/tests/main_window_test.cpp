// The main window's model: the command line, the phone messages, the buttons,
// the exit and the manual panel; the initialisation on a station root with
// the fixture settings file, a plain model and positions that need no
// instrument.
#include "stationcore/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "window_test_support.h"
#include "stationcore/model_cipher.h"
#include "stationcore/model_file.h"
#include "stationcore/test_plan.h"
#include "stationcore/text.h"
#include "testkit/plain_models.h"
#include "testkit/virtual_clock.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::NoChecks;
using testing::PromptRecorder;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;
using windowtest::PromptsByText;
using windowtest::RecordingView;

// Packs the zero-based position and the code into one number, the position in the thousands:
// position 2 with code 18 gives 2018. Codes have to stay below 1000, or they would run into the
// position. The window's texts count from 1, so position 2 shows up as P3.
PhoneMessage Message(int position, int code, std::string text) {
  return PhoneMessage{static_cast<uint32_t>(position * 1000 + code), std::move(text)};
}

TEST(CommandLine, LineModeNeedsAHardwareVersionAndAPlainModelName) {
  struct Case {
    const char* line;
    bool lineMode;
    const char* hw;
    const char* model;
  } cases[] = {
      {"LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;", true, "MP 1.0", "ABC_X_V12"},
      {"-x LINE MFN:ABC_X_V12.mdl; HW:MP 2;", true, "MP 2", "ABC_X_V12"},
      {"HW:MP 1.0;MFN:ABC_X_V12.mdl;", false, "", ""},          // no LINE
      {"LINE MFN:ABC_X_V12.mdl;", false, "", ""},               // no HW:
      {"LINE HW:MP 1.0;", false, "MP 1.0", ""},                 // no MFN: (the version stays)
      {"LINE HW:MP 1.0;MFN:..\\..\\x.mdl;", false, "MP 1.0", ""},  // not a plain name
      {"LINE HW:MP 1.0;MFN:a/b;", false, "MP 1.0", ""},
      {"LINE HW:MP\"1;MFN:ABC_X_V12;", false, "", ""},          // a quote in the version
      {"LINE HW:MP\n1;MFN:ABC_X_V12;", false, "", ""},          // a control character
  };
  // All three fields are compared only for the lines that switch line mode on. For the others the
  // mode alone is checked, whatever parts of the line were read before the refusal.
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.line);
    EXPECT_EQ(line.lineMode, c.lineMode) << c.line;
    if (c.lineMode) {
      EXPECT_EQ(line.hwVersion, c.hw) << c.line;
      EXPECT_EQ(line.modelName, c.model) << c.line;
    }
  }
  // At most 127 characters of a field.
  const CommandLine longer = ParseCommandLine("LINE HW:" + std::string(300, 'v') + ";MFN:ABC;");
  // The 300 letters of the version are cut to 127 and the rest is dropped.
  EXPECT_EQ(longer.hwVersion.size(), 127u);
}

// An empty field in the middle is lost, so "a,,b" puts b in the second field and not in the third.
// Blanks inside a field stay, as in "RF Cable check - RX"; a newline at the end goes. Fields after
// the fifth are dropped and absent ones are empty strings.
TEST(MessageFields, TrimmedAtTheirEndsAndARunOfCommasCountsAsOne) {
  struct Case {
    const char* text;
    std::array<std::string, 5> fields;
  } cases[] = {
      {"a,,b", {"a", "b", "", "", ""}},
      {"", {"", "", "", "", ""}},
      {" RF Cable check - RX , -1.5 ,-3, 0 ,PASS\n", {"RF Cable check - RX", "-1.5", "-3", "0", "PASS"}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5"}},
      {"%s%n,%d", {"%s%n", "%d", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitMessageFields(c.text), c.fields) << c.text;
}

// The model without a station: the messages as the window shows them.
class WindowMessages : public ::testing::Test {
 protected:
  // The order of the members matters: the model is built from state_ and view_, so both must be
  // declared before it, and it is destroyed before them.
  TempStationRoot root_;
  PromptsByText prompts_;
  StationState state_;
  RecordingView view_;
  MainWindowModel model_{state_, view_};
};

TEST_F(WindowMessages, RowsOfTheListsAndPlacesNineToTwelveStayEmpty) {
  model_.OnPhoneMessage(Message(2, msg::kErrorLine, "a,,b"));
  // The reference is kept while more messages arrive. The checks below read the new rows through
  // it, so Place must give access to the live entry and not to a copy.
  const PlaceState& place = model_.Place(2);
  ASSERT_EQ(place.messages.size(), 1u);
  EXPECT_EQ(place.messages[0].columns, (std::array<std::string, 5>{"a", "b", "", "", ""}));
  EXPECT_EQ(place.statusColour, (Rgb{255, 0, 0}));

  model_.OnPhoneMessage(Message(2, msg::kLogLine, "Thermister Check, 903, 0, 512, FAIL"));
  model_.OnPhoneMessage(Message(2, msg::kLogLine, "second"));
  ASSERT_EQ(place.results.size(), 2u);
  EXPECT_EQ(place.results[0].columns[1], "903");
  EXPECT_EQ(place.results[1].columns[0], "second");
  // The counter follows the log lines alone: the error line above went to the other list and did
  // not raise it.
  EXPECT_EQ(place.rowCounter, 2);
  // Code 18 starts a phone: the result list is emptied.
  model_.OnPhoneMessage(Message(2, msg::kPowerOn, ""));
  EXPECT_TRUE(place.results.empty());
  EXPECT_EQ(place.rowCounter, 0);

  // Places 9 to 12, and positions beyond them, are drawn but never filled.
  for (int position : {8, 9, 10, 11, 40, 4294}) {
    // The text "PASS,x" would leave a trace in a list or a row if one of these codes were taken
    // for a place that is not in use. Positions count from 0, so 8 to 11 are places 9 to 12; 40
    // and 4294 lie outside the array and must not be used as an index.
    for (int code : {msg::kErrorLine, msg::kLogLine, msg::kVerdict, 56, 62, 68, 70}) {
      model_.OnPhoneMessage(Message(position, code, "PASS,x"));
    }
  }
  for (int i = 8; i < MainWindowModel::kPlaces; ++i) {
    const PlaceState& empty = model_.Place(i);
    EXPECT_TRUE(empty.results.empty() && empty.messages.empty()) << i;
    for (const std::string& row : empty.rows) EXPECT_EQ(row, "") << i;
  }
  // Position 2 got no verdict in this test, so the one test counted is its power-on. The verdicts
  // sent to the unused places added nothing.
  EXPECT_EQ(model_.StationTests(), 1);
}

TEST_F(WindowMessages, VerdictsShowTheirTextsAndCountTheTests) {
  // Two phones on position 3: a pass, then a fail.
  model_.OnPhoneMessage(Message(2, msg::kPowerOn, ""));
  // The verdict follows the power-on at once, so the elapsed time and the average are both 0 whole
  // seconds in the texts below.
  model_.OnPhoneMessage(Message(2, msg::kVerdict, "PASS"));
  const PlaceState& place = model_.Place(2);
  EXPECT_EQ(place.rows[0], "Change Phone");
  EXPECT_EQ(place.rows[1], "PASS");
  EXPECT_EQ(place.rowColours[1], kGreen);
  EXPECT_EQ(place.statusColour, (Rgb{0, 255, 0}));
  EXPECT_EQ(place.rows[2], "  0 sec. (Avg:  0 s)");
  EXPECT_EQ(place.rows[3], "T:1 F:0 (0.00%)");
  EXPECT_EQ(place.messages.at(0).columns[0], "PASS");
  EXPECT_EQ(model_.Texts().average.text, "0 s");
  EXPECT_EQ(model_.Texts().cellMode.text, "DGS OFF");
  EXPECT_EQ(place.startCaption, "START");
  EXPECT_TRUE(view_.Has("P3 verdict PASS 0 s"));

  model_.OnPhoneMessage(Message(2, msg::kPowerOn, ""));
  model_.OnPhoneMessage(Message(2, msg::kVerdict, "FAIL"));
  EXPECT_EQ(place.rows[1], "FAIL");
  EXPECT_EQ(place.rowColours[1], kDarkRed);
  EXPECT_EQ(place.statusColour, (Rgb{255, 0, 0}));
  // The time row is worded and spaced differently after a fail than after a pass. Both strings are
  // compared in full, so a change to either format has to be made here as well.
  EXPECT_EQ(place.rows[2], "  0 sec.(Avg   0)");
  // The rate is fails over tests of this position: 1 of 2 is 50.00%. The station's totals show the
  // same figures because no other position has tested yet.
  EXPECT_EQ(place.rows[3], "T:2 F:1 (50.00%)");
  EXPECT_EQ(model_.Texts().totals, "Test : 2    Fail : 1 (50.00%)");

  // A stopped position's phone: "Test Stopped".
  state_.SetPositionState(4, kPositionStopped);
  model_.OnPhoneMessage(Message(4, msg::kVerdict, "PASS"));
  EXPECT_EQ(model_.Place(4).rows[0], "Test Stopped");
  EXPECT_EQ(model_.Place(4).rows[1], "Testing");
  EXPECT_EQ(model_.Place(4).statusColour, kStoppedPurple);
  // The verdict on the stopped position adds no fail; the 1 is the FAIL of position 2 above.
  EXPECT_EQ(model_.StationFails(), 1);

  // RESET clears the position's counts.
  model_.PositionReset(2);  // no worker: nothing
  EXPECT_EQ(place.rows[3], "T:2 F:1 (50.00%)");
}

TEST_F(WindowMessages, PhoneTextsAreDataNeverAFormat) {
  const std::string korean = "\xEB\xAA\xA8\xEB\x8D\xB8 \xED\x8C\x8C\xEC\x9D\xBC \xEC\x97\x86\xEC\x9D\x8C %s%n";
  // If the text were used as a format, %s and %n would ask for arguments that nobody passes.
  // Getting exactly the same bytes back, multi-byte characters included, shows that it is only
  // copied.
  model_.OnPhoneMessage(Message(1, msg::kErrorLine, korean));
  model_.OnPhoneMessage(Message(1, 56, "%n%n%n%s"));
  EXPECT_EQ(model_.Place(1).messages.at(0).columns[0], korean);
  EXPECT_EQ(model_.Place(1).rows[0], "%n%n%n%s");
}

TEST_F(WindowMessages, AWrongDutNumberIsRefusedByEveryButtonThatTakesIt) {
  // The bounds are tried from both sides, 0 and 9, along with an empty text, a letter, a negative
  // number and one too large for 32 bits. Six texts times three buttons make the 18 prompts
  // expected below.
  for (const char* dut : {"0", "9", "", "x", "-1", "100000000000"}) {
    model_.SetDutText(dut);
    model_.StartTest();
    model_.LoadDll();
    model_.ClearUp();
  }
  EXPECT_EQ(prompts_.Count("Wrong Dut Number"), 18);
}

TEST_F(WindowMessages, TheMonitorLabels) {
  struct Case {
    int code;
    const char* text;
    // A pointer to member names the label that the message should change, so one loop can check
    // different labels. It is applied below with .* to the model's texts.
    const LabelState WindowTexts::*label;
    const char* shown;
    Rgb colour;
  } cases[] = {
      {60, "MON RUN", &WindowTexts::gps, "MON RUN", {0, 255, 0}},
      {60, "MON USE", &WindowTexts::gps, "MON USE", {0, 0, 255}},
      {60, "OTHER", &WindowTexts::gps, "OTHER", {255, 255, 0}},
      {64, "GOOD", &WindowTexts::continuousFail, "GOOD", {0, 255, 0}},
      {64, "RETRY", &WindowTexts::continuousFail, "FL : 1", {255, 255, 0}},
      {66, "BLOCK", &WindowTexts::cellMode, "BLOCK", {0, 255, 0}},
  };
  for (const Case& c : cases) {
    // The rows run one after another on the same model. RETRY shows a count instead of its text,
    // and it shows 1 because it is the only one sent.
    model_.OnPhoneMessage(Message(0, c.code, c.text));
    const LabelState& label = model_.Texts().*c.label;
    EXPECT_EQ(label.text, c.shown) << c.text;
    EXPECT_EQ(label.colour, c.colour) << c.text;
  }
  // A continuous fail asks; No goes on.
  prompts_.Answer(
      "Continuous Fail occured!!\n\nExit Program or Continue!!\n\n\n[Yes]:Exit Program\n\n[No]:Continue",
      plat::kIdNo);
  // The answer has to be registered before the message arrives, since the question is asked while
  // the message is handled. STOP with the answer No leaves no exit request behind.
  model_.OnPhoneMessage(Message(0, 64, "STOP"));
  EXPECT_EQ(model_.ExitRequests(), 0);
  EXPECT_FALSE(view_.closed);
}

// A panel object over a scripted instrument.
struct PanelScript {
  // The calls in the order in which the panel received them. The test clears the list before each
  // selection, so that one comparison covers the whole set-up sequence.
  std::vector<std::string> calls;
  int initResult = 0;
  std::string busType = "GPIB";
  int sendResult = 0;
  // The blanks and the newline around the answer are there on purpose: the list must show it
  // trimmed.
  std::string answer = "  HEWLETT-PACKARD,E3632A \n";
};

// Keeps a reference to the script and no data of its own. The model gets the panel from the hook
// and keeps it out of the test's reach, so the shared script is how the test reads the calls and
// changes results while a panel is open. The script must outlive the model.
class ScriptedPanel : public PanelBus {
 public:
  explicit ScriptedPanel(PanelScript& script) : s_(script) {}
  int Initialize(const std::string& id, std::string& busType) override {
    s_.calls.push_back("Initialize " + id);
    // The bus type goes back through the parameter, and the model picks its settings by it: a
    // serial bus gets the line settings, GPIB does not.
    busType = s_.busType;
    return s_.initResult;
  }
  int Setting(int id, int value) override {
    s_.calls.push_back(Format("Setting %d %d", id, value));
    return 0;
  }
  int DevClear() override {
    s_.calls.push_back("DevClear");
    return 0;
  }
  int Send(const std::string& text) override {
    s_.calls.push_back("Send " + text);
    return s_.sendResult;
  }
  // Always succeeds and records no call. A receive error in the test therefore means that the
  // model had no open panel to ask.
  int Receive(std::string& answer) override {
    answer = s_.answer;
    return 0;
  }
  int SendReceive(const std::string& text, std::string& answer) override {
    s_.calls.push_back("SendReceive " + text);
    answer = s_.answer;
    return s_.sendResult;
  }

 private:
  PanelScript& s_;
};

TEST(ManualPanel, OpensSetsUpSendsAndReceivesIntoPositionOnesLists) {
  TempStationRoot root;
  PromptsByText prompts;
  StationState state;
  RecordingView view;
  PanelScript script;
  MainWindowHooks hooks;
  hooks.panelBus = [&script] { return std::make_unique<ScriptedPanel>(script); };
  MainWindowModel model(state, view, hooks);

  // Nothing open: every action fails.
  model.PanelSend("*IDN?");
  EXPECT_EQ(model.Place(0).messages.at(0).columns[0], "busbroker Send Fail");

  struct Case {
    const char* id;
    const char* bus;
    int baud;
  } serial[] = {{"Zirovodur1", "Serial", 115200}, {"Fixture2", "Serial", 19200}, {"COM9", "Serial", 9600}};
  // The bus type is the same in all three rows, so the id alone decides the speed sent with
  // setting 4. The other settings are the same for each id. The vectors are compared in order,
  // which also pins that DevClear comes after the settings.
  for (const Case& c : serial) {
    script.calls.clear();
    script.busType = c.bus;
    model.PanelSelect(c.id);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Initialize " + std::string(c.id),
                                                      Format("Setting 4 %d", c.baud), "Setting 6 8", "Setting 7 0",
                                                      "Setting 5 0", "Setting 0 3000", "DevClear"}))
        << c.id;
  }
  script.calls.clear();
  script.busType = "GPIB";
  model.PanelSelect("PS1");
  EXPECT_EQ(script.calls, (std::vector<std::string>{"Initialize PS1", "Setting 0 3000", "DevClear"}));

  // A plain send lists the trimmed text without a mark. A received answer is marked with "<", and
  // the text of a combined send and receive with ">". The result rows are therefore four, in the
  // order of the actions.
  model.PanelSend("  *IDN?  ");
  model.PanelReceive();
  model.PanelSendReceive("MEAS:CURR?");
  std::vector<std::string> rows;
  for (const ListRow& row : model.Place(0).results) rows.push_back(row.columns[0]);
  EXPECT_EQ(rows, (std::vector<std::string>{"*IDN?", "< HEWLETT-PACKARD,E3632A", "> MEAS:CURR?",
                                            "< HEWLETT-PACKARD,E3632A"}));
  // Blanks alone are nothing to send after trimming, so this fails although a panel is open.
  model.PanelSend("   ");
  // Unlike the result rows, which are added at the end, the latest error is read at index 0 each
  // time.
  EXPECT_EQ(model.Place(0).messages.at(0).columns[0], "busbroker Send Fail");
  script.sendResult = 2;
  model.PanelSendReceive("X");
  EXPECT_EQ(model.Place(0).messages.at(0).columns[0], "busbroker Send And Receive Fail");

  // An id that a driver holds (the bus server answers 21).
  script.initResult = 21;
  model.PanelSelect("PS1");
  EXPECT_EQ(model.Place(0).messages.at(0).columns[0], "busbroker ID Error");
  // The scripted Receive would succeed, so the error shows that neither the panel that failed to
  // open nor the one before it is in use.
  model.PanelReceive();
  EXPECT_EQ(model.Place(0).messages.at(0).columns[0], "busbroker Receive Fail");
}

// --- the whole window on a station root ---

class BenchDevices : public StartupDevices {
 public:
  // Each device call succeeds without hardware, and the serial call hands out the value for no
  // port. The start-up can thus run through to the workers.
  bool LoadJigBox() override { return true; }
  bool JigSelfTest(int) override { return true; }
  bool OpenInstruments(PositionInstruments&) override { return true; }
  void CloseInstruments(PositionInstruments&) override {}
  SerialHandle OpenSerial(std::string_view) override { return kNoSerialPort; }
  void CloseSerial(SerialHandle) override {}
};

// PHONE05 of the fixture needs no instrument.
constexpr int kFree = 4;

// Runs the whole start-up in a temporary station root. SetUp lays out the files and hooks but
// creates no model, so a test can still change a file or a hook before Start, which builds the
// model and initialises it. From then on other threads hand work to the window, and the test's
// thread has to pump for it to happen. TearDown ends the station if a model exists.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetAutoAdvance(true);
    // The fixture without its separating box and in the automatic cell: the
    // free position runs alone.
    std::string settings = ReadFile(DataFile("setup/DTM_QEX_CAL.ini"));
    // The lengths 12 and 11 are those of the searched texts. If a key is missing from the fixture,
    // find returns npos and replace throws, so a changed settings file is noticed here and not as
    // an odd start-up later.
    settings.replace(settings.find("SEPERATING=1"), 12, "SEPERATING=0");
    settings.replace(settings.find("CELL_MODE=2"), 11, "CELL_MODE=0");
    WriteFile(root_.DriveC("Dist/CONFIG/DTM_QEX_CAL.ini"), settings);
    libraries_ = root_.Path() / "lib";
    fs::create_directories(libraries_);
    // Each library is a small text file holding its own name. That is enough for a file to be
    // found in the folder, but it cannot be loaded as a library.
    for (const char* name : kPositionLibraries) WriteFile(libraries_ / (std::string(name) + ".so"), name);
    work_ = root_.Path() / "work";
    fs::create_directories(work_ / "Model");
    // The fixture's sequence without its misspelt step (a model with one is
    // refused: its own test below).
    std::string sequences = ReadFile(DataFile("sequences.edl"));
    const std::string misspelt = "6=UTM_GSMEDGE_TUNE_XOCALIBRATON";
    ASSERT_NE(sequences.find(misspelt), std::string::npos);
    // The entry is replaced and not removed, so the numbers of the steps after it stay as they
    // are.
    sequences.replace(sequences.find(misspelt), misspelt.size(), "6=ENUM_FUNCTION_INDEX_NULL");
    WriteFile(work_ / "Model" / "ABC_X_V12.mdl", sequences);
    // The model folder lies under the working directory, which belongs to the whole process. The
    // old one is kept so that TearDown can put it back for the next test.
    previousWork_ = fs::current_path();
    fs::current_path(work_);
    state_.checks = &checks_;
    hooks_.devices = &devices_;
    hooks_.libraryFolder = libraries_;
    hooks_.decipher = [](std::string_view mdl, std::string_view edl) { return testkit::CopyPlainModel(mdl, edl); };
  }
  void TearDown() override {
    // The station is ended first, while its working directory and files are still in place. A test
    // that never got as far as a model has nothing to end.
    if (model_) End();
    fs::current_path(previousWork_);
  }

  void Pump() {
    // Both windows need pumping: the link and the model each have a queue of their own, and a
    // thread may be waiting on either.
    link_->Window().Pump();
    model_->Window().Pump();
  }
  // Pumps the window until the condition holds (false after 20 s).
  template <typename Condition>
  bool PumpUntil(Condition done) {
    // The limit is real time from steady_clock, not the test's virtual clock, which would not
    // bound a hang. The condition is tested before the time, so one that already holds returns
    // without pumping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool Start(const std::string& commandLine) {
    model_ = std::make_unique<MainWindowModel>(state_, view_, hooks_);
    // The link refers to the model, so the model has to exist first, and the command line must be
    // set before Initialise acts on it. The result is false when the start-up itself has closed
    // the window.
    link_ = std::make_unique<WindowLink>(*model_, false);
    model_->SetCommandLine(ParseCommandLine(commandLine));
    return model_->Initialise(*link_);
  }
  // Ends the station while the window goes on pumping.
  void End() {
    std::atomic<bool> done{false};
    // Shutdown runs on a thread of its own because the station's threads may still be waiting for
    // the window. Called from this thread, it would wait for them while nobody pumped.
    std::thread ender([&] {
      model_->Shutdown();
      done = true;
    });
    PumpUntil([&] { return done.load(); });
    // Join comes after the pumping. If the 20 seconds ran out, it still waits for Shutdown, since
    // the objects below must not go while that thread uses them.
    ender.join();
    link_.reset();
    model_.reset();
  }

  testkit::ScopedVirtualClock clock_;
  TempStationRoot root_;
  PromptsByText prompts_;
  fs::path libraries_, work_, previousWork_;
  BenchDevices devices_;
  NoChecks checks_;
  StationState state_;
  MainWindowHooks hooks_;
  RecordingView view_;
  // Model and link are declared last, so they are destroyed before the state, view, devices and
  // checks they were given, and the link before the model it refers to.
  std::unique_ptr<MainWindowModel> model_;
  std::unique_ptr<WindowLink> link_;
};

TEST_F(MainWindowTest, TheCommandLinesModelStartsWithoutTheShiftDialog) {
  bool asked = false;
  // The hook would accept the dialog and let the start go on, so an unwanted call shows in the
  // flag and not as a failed start.
  hooks_.shiftDialog = [&asked](ShiftDialogModel&) { return asked = true; };
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(model_->Line().lineMode);
  EXPECT_EQ(state_.options.modelName, "ABC_X_V12");
  EXPECT_EQ(model_->ShortName(), "ABC");
  EXPECT_EQ(model_->Version(), "12");
  EXPECT_EQ(state_.Ready(), kStationReady);
  EXPECT_EQ(model_->Texts().windowTitle, "ABC  RF_CAL (V129.12) ");
  // Searching backwards from index 0 can match only at the start, so this checks the beginning of
  // the title and leaves the rest open.
  EXPECT_EQ(model_->Texts().title.text.rfind("ABC  ", 0), 0u);
  EXPECT_EQ(model_->Tabs().size(), 8u);
  // The plain copy went after reading.
  EXPECT_FALSE(fs::exists(plat::MapPath(PlainCopyPath("ABC_X_V12"))));
  // The worker of the free position reports ready.
  EXPECT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); }))
      << ::testing::PrintToString(view_.lines);
}

TEST_F(MainWindowTest, AModelThatDoesNotDecipherShowsMdlErrAndDisablesThePositions) {
  hooks_.decipher = [](std::string_view, std::string_view) { return -4; };
  // A model that cannot be read is no failed start: Initialise returns true and the window stays
  // open to show the error, with the positions disabled.
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  EXPECT_TRUE(view_.Has("model MDL ERR"));
  for (int i = 0; i < kPositions; ++i) EXPECT_EQ(model_->Place(i).rows[0], "MDL ERR") << i;
  EXPECT_FALSE(model_->Place(kFree).enabled);
}

TEST_F(MainWindowTest, AModelThatNamesAStepNoModuleOffersIsRefusedBeforeAnyPhoneStarts) {
  // The fixture's own sequence, its misspelt step name at entry 6.
  WriteFile(work_ / "Model" / "ABC_X_V12.mdl", ReadFile(DataFile("sequences.edl")));
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  // The operator is told which entry, and every place shows the model's error.
  const std::string note = "[TEST_SEQUENCE] 6: \"UTM_GSMEDGE_TUNE_XOCALIBRATON\" names no step";
  EXPECT_TRUE(view_.Has("model " + note)) << ::testing::PrintToString(view_.lines);
  EXPECT_EQ(prompts_.Count(note), 1);
  EXPECT_TRUE(view_.Has("model MDL ERR"));
  for (int i = 0; i < kPositions; ++i) EXPECT_EQ(model_->Place(i).rows[0], "MDL ERR") << i;
  EXPECT_FALSE(model_->Place(kFree).enabled);
  // No position is started: the free one never reports ready.
  for (int k = 0; k < 200; ++k) Pump();
  // There is no event to wait for when something must not happen, so a fixed number of pump rounds
  // gives a worker the chance to report before this check.
  EXPECT_FALSE(view_.Has("P5 row1 Ready..."));
  EXPECT_FALSE(fs::exists(plat::MapPath(PlainCopyPath("ABC_X_V12"))));
}

TEST_F(MainWindowTest, AMissingModelFileTurnsLineModeOffAndCancelInTheShiftDialogEnds) {
  bool asked = false;
  hooks_.shiftDialog = [&asked](ShiftDialogModel&) {
    asked = true;
    return false;
  };
  // No such model file was written, so the name is dropped along with line mode and the dialog is
  // asked instead. Its false means cancel: the window closes with exit code 0, unlike a start-up
  // that fails.
  EXPECT_FALSE(Start("LINE HW:MP 1.0;MFN:NOPE_X_V01.mdl;"));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(model_->Line().lineMode);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.exitCode, 0);
}

TEST_F(MainWindowTest, AOnePCellFolderThatCannotBeMadeEndsWithExitCodeOne) {
  // A plain file with the folder's name keeps the directory from being created.
  WriteFile(root_.DriveC("1PCell"), "a file in the folder's place");
  EXPECT_FALSE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.exitCode, kStartupFailedExit);
}

TEST_F(MainWindowTest, StartTestInEachStateAndLoadDllOnAPositionWithAWorker) {
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  // Ready shows that the worker is running, so its pointer can be fetched next.
  ASSERT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); }));
  CTestPlan* worker = model_->TheStation()->Startup().Position(kFree).worker.get();
  ASSERT_NE(worker, nullptr);
  // The operator's number counts from 1: index 4 is entered as 5, and the prompts below use the
  // same number.
  model_->SetDutText(Format("%d", kFree + 1));

  // Idle with a worker: it runs again (clean-up, then the phone loop).
  state_.SetPositionState(kFree, kPositionIdle);
  model_->StartTest();
  EXPECT_EQ(state_.PositionState(kFree), kPositionActive);
  // Testing: the operator is asked while the worker runs; Cancel ends it.
  prompts_.Answer(Format("%d Phone Thread Running \n Yes:ReRun , No:Test End", kFree + 1), plat::kIdCancel);
  // An active position asks before anything is changed, and Cancel leads to the stopped state. The
  // prompt's text must match the registered one exactly for the answer to be found.
  model_->StartTest();
  EXPECT_EQ(prompts_.Count(Format("%d Phone Thread Running \n Yes:ReRun , No:Test End", kFree + 1)), 1);
  EXPECT_EQ(state_.PositionState(kFree), kPositionStopped);
  // Stopped: active again.
  model_->StartTest();
  EXPECT_EQ(state_.PositionState(kFree), kPositionActive);

  // Load DLL on a running position is refused; on a stopped one the same
  // worker loads.
  model_->LoadDll();
  EXPECT_EQ(prompts_.Count(Format("%d Phone Thread Already Running", kFree + 1)), 1);
  state_.SetPositionState(kFree, kPositionStopped);
  model_->LoadDll();
  // The same address as before shows that the position kept its worker and did not get a second
  // one.
  EXPECT_EQ(model_->TheStation()->Startup().Position(kFree).worker.get(), worker);
}

TEST_F(MainWindowTest, TheInstrumentLinePerKind) {
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  // A reference to the station's own data: the kinds set in the loop are what InstrumentLine
  // reads.
  PositionInstruments& in = model_->TheStation()->Startup().Position(kFree).instruments;
  struct Case {
    int tester;
    int supply;
    bool ready;
    const char* line;
  } cases[] = {
      {kTester8960, kSupplyE3632A, false, "# 5 8960 ( A.01 )   Power Supply ( 3632 )  H/W ( MP 1.0 )"},
      {kTesterCmu200, kSupplyUnknown, false, "# 5 CMU200 ( A.01 )   Power Supply ( UnKnown )  H/W ( MP 1.0 )"},
      {kTesterUnknown, kSupplyUnknown, false, "# 5 Unknown ( A.01 )   Power Supply ( UnKnown )  H/W ( MP 1.0 )"},
      {kTesterUnknown, kSupplyUnknown, true,
       "# 5 Unknown ( Unknown )  # 5 Power Supply ( UnKnown )  H/W ( MP 1.0 )"},
  };
  // The firmware is set in each round, yet the last row, with ready on, shows Unknown in its place
  // and repeats the position number. The hardware version comes from the command line.
  for (const Case& c : cases) {
    in.testerKind = c.tester;
    in.supplyKind = c.supply;
    in.testerFirmware = "A.01";
    EXPECT_EQ(model_->InstrumentLine(kFree, c.ready), c.line);
  }
}

TEST_F(MainWindowTest, ExitAsksAndEndsAtOnceWhenNoPositionIsSetUp) {
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  ASSERT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); }));
  // Cancel keeps the window.
  prompts_.Answer("Program Exit?", plat::kIdCancel);
  // A cancelled question does not count as an exit request, so the next call has to ask again.
  model_->Exit();
  EXPECT_EQ(model_->ExitRequests(), 0);
  EXPECT_FALSE(view_.closed);
  prompts_.Answer("Program Exit?", plat::kIdOk);
  model_->Exit();
  EXPECT_EQ(model_->ExitRequests(), 1);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.exitCode, 0);
  EXPECT_TRUE(view_.Has("exit"));
}

TEST_F(MainWindowTest, ExitWhileTheRobotLinkWaitsForTheWindowEndsAtOnce) {
  // The robot link's first event ("Robot : PORT INIT ERR": the fixture's
  // robot port does not exist) waits for the main window, which is not pumped
  // here: Exit on the window's thread must not wait for the link in turn.
  std::atomic<bool> queued{false};
  // Start is not used here, because the wake-up has to be installed between building the model and
  // initialising it; otherwise the first event could be missed.
  model_ = std::make_unique<MainWindowModel>(state_, view_, hooks_);
  link_ = std::make_unique<WindowLink>(*model_, false);
  model_->Window().SetWakeup([&queued] { queued = true; });
  model_->SetCommandLine(ParseCommandLine("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  ASSERT_TRUE(model_->Initialise(*link_));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Only the link's window is pumped. Pumping the model's would take the event off its queue and
  // remove the very wait that Exit has to cope with.
  while (!queued && std::chrono::steady_clock::now() < end) {
    link_->Window().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(queued);
  prompts_.Answer("Program Exit?", plat::kIdOk);
  model_->Exit();
  EXPECT_TRUE(view_.closed);
  // The wake-up refers to a local variable that ends with this test, while TearDown goes on using
  // the window, so it has to be removed first.
  model_->Window().SetWakeup({});
}

TEST_F(MainWindowTest, TestEndedEndsTheProgramOnlyAfterAnExit) {
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  ASSERT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); }));
  // A message 20 of a single step: the window stays.
  model_->OnPhoneMessage(Message(kFree, msg::kTestEnded, "Test Ended"));
  Pump();
  EXPECT_FALSE(view_.closed);
}

TEST_F(MainWindowTest, RobotManualSwitchesTheFeedModeOnceNoPhoneIsUnderTest) {
  ASSERT_TRUE(Start("LINE HW:MP 1.0;MFN:ABC_X_V12.mdl;"));
  ASSERT_TRUE(PumpUntil([&] { return view_.Has("P5 row1 Ready..."); }));
  // The free position stops testing phones.
  state_.SetPositionState(kFree, kPositionStopped);
  CTestPlan* worker = model_->TheStation()->Startup().Position(kFree).worker.get();
  // Setting the state does not stop the worker at once. The feed mode changes only when no phone
  // is under test, so the test waits until the worker's result is no longer the running one.
  ASSERT_TRUE(PumpUntil([&] { return worker->ResultWord() != kRunning; }));
  model_->RobotManual();
  EXPECT_EQ(state_.FeedMode(), kFeedManual);
  EXPECT_EQ(model_->Texts().robotMode.text, "MANUAL");
  EXPECT_TRUE(model_->StartAllEnabled());
  // The same button switches back. In robot mode the start buttons are disabled again, both the
  // common one and that of the position.
  model_->RobotManual();
  EXPECT_EQ(state_.FeedMode(), kFeedRobot);
  EXPECT_EQ(model_->Texts().robotMode.text, "ROBOT");
  EXPECT_FALSE(model_->StartAllEnabled());
  EXPECT_FALSE(model_->Place(kFree).startEnabled);
}

}  // namespace
}  // namespace station
